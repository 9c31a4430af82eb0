// The application object of a library: one instance, whose hooks run when
// the library is loaded into a process and when it is unloaded.
//
// The library's DllMain calls Application::ProcessAttach and
// Application::ProcessDetach. Both run under the system's loader lock: the
// hooks make and free objects only; they start no thread at load, and
// whatever they wait for at unload they wait for with a bound.
#pragma once
#include <windows.h>

namespace winlib {

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // The one application object (null when none was made).
    static Application *Get();
    HINSTANCE Instance() const { return instance_; }

    // DllMain's hooks. ProcessAttach returns the load hook's result.
    static BOOL ProcessAttach(HINSTANCE instance);
    // processExit: the process is ending (DllMain's reserved argument was
    // not null): every other thread is gone already, nothing is waited for.
    static void ProcessDetach(bool processExit);

protected:
    // At load, after static initialisation. False fails the load.
    virtual bool InitInstance() { return true; }
    // At unload.
    virtual void ExitInstance(bool processExit) {}

private:
    HINSTANCE instance_;
};

}  // namespace winlib
