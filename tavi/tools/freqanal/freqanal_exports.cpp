// The frequency analyzer's exports and request 1036: the table of analyzer
// windows by controller, the window's opener, and the workers that hand the
// host's starts, status queries and stops to the window.
#define TAVI_BUILD
#include "tavi.h"

#include <map>
#include <mutex>
#include <string>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/freqanal/freq_anal.h"
#include "tavi/tools/freqanal/freqanal_work.h"

namespace tavi {
namespace {

// Stands for a handle that gives no controller, a controller that is no COMHAND, and a window that
// is missing or could not be made.
constexpr int kNoWindow = -1;

// Lock order: this table, then the analyzer lock of a window.
RecursiveLock &TableLock()
{
    // It has to be recursive: CloseFreqAnal holds it while destroying a window, and that window's
    // destructor calls ForgetFreqAnal, which locks again on the same thread.
    static RecursiveLock lock;
    return lock;
}

std::map<Controller *, FreqAnal *> &Table()
{
    static std::map<Controller *, FreqAnal *> table;
    return table;
}

// Takes no lock itself, so the caller must hold TableLock while the map is searched. Null means
// that the controller has no window.
FreqAnal *Find(Controller *c)
{
    auto it = Table().find(c);
    return it == Table().end() ? nullptr : it->second;
}

// Request 1036: mode 1 shows (and makes) the window, 0 hides it, 2 makes it hidden.
int OpenFreqAnalRequest(Controller *c, std::intptr_t param)
{
    const int mode = static_cast<int>(param);
    // A null controller fails this cast as well and ends in kNoWindow.
    auto *com = dynamic_cast<COMHAND *>(c);
    if (!com)
        return kNoWindow;
    FreqAnal *existing;
    {
        LockGuard g(TableLock());
        existing = Find(c);
    }
    if (existing) {
        // Mode 2 changes nothing on an existing window, so a start through StartWith neither hides
        // a visible analyzer nor raises a hidden one.
        if (mode == 1)
            BringToFront(existing->GetHwnd());
        else if (mode == 0)
            ::ShowWindow(existing->GetHwnd(), SW_HIDE);
        return mode;
    }
    auto *w = new FreqAnal(GetSysColor(COLOR_MENU), com, true);
    if (!w->Create("", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, RECT{100, 100, 680, 840})) {
        ShowOsError("Fail to open the FreqAnal window", MB_OK | MB_ICONERROR);
        // A window that already has its handle must go through DestroyWindow; one without a handle
        // can only be deleted as a plain object.
        if (w->GetHwnd())
            w->DestroyWindow();
        else
            delete w;
        return kNoWindow;
    }
    {
        LockGuard g(TableLock());
        // Entered only after Create succeeded, so a window that failed to open can never be found
        // by the workers.
        Table()[c] = w;
    }
    // The style has no WS_VISIBLE, so a new window needs this call to appear. Mode 0 without an
    // existing window therefore makes one and leaves it hidden.
    if (mode == 1)
        ::ShowWindow(w->GetHwnd(), SW_SHOW);
    return mode;
}

// Building a std::string from a null pointer is undefined, so a null argument from the host
// becomes empty text.
std::string Text(const char *s) { return s ? s : ""; }

// Gathers what both kinds of start have in common. The fields fmin, fmax and step are not set
// here: FreqAnalStart fills them in afterwards, while FreqAnalStartP gets its points from a file.
sweep::SweepStart StartOf(double amplitude, const char *signal, const char *input, const char *output, int slave,
                          int minCycles, double idleTime, double dataTime, const char *outputPath,
                          const char *comment)
{
    sweep::SweepStart s;
    s.amplitude = amplitude;
    s.signal = Text(signal), s.input = Text(input), s.output = Text(output);
    s.slave = slave, s.minCycles = minCycles;
    s.idleTime = idleTime, s.dataTime = dataTime;
    s.outputPath = Text(outputPath), s.comment = Text(comment);
    return s;
}

// Makes the window hidden when there is none, then runs fn with it.
int StartWith(void *handle, const std::function<int(FreqAnal &)> &fn)
{
    InstallFreqAnalWork();
    ControllerRef ref = Controllers().Acquire(handle);
    if (!ref)
        return kNoWindow;
    // The answer can be ignored: if the window could not be made, the table has no entry and the
    // next line returns kNoWindow.
    RunInGuiThread(GuiFreqAnalOpen, ref.get(), 2);
    return WithFreqAnal(ref.get(), fn, kNoWindow);
}

}  // namespace

void InstallFreqAnalWork()
{
    static std::once_flag once;
    // Exports may be called first from several threads at once; call_once makes the others wait
    // until the handler is in place, so none sends the request before that.
    std::call_once(once, [] { SetGuiRequestHandler(GuiFreqAnalOpen, OpenFreqAnalRequest); });
}

void CloseFreqAnal(Controller *controller)
{
    LockGuard g(TableLock());
    if (FreqAnal *w = Find(controller))
        w->DestroyWindow();
}

// The table lock is held for the whole of fn. This keeps the window from leaving the table on
// another thread meanwhile, but it also makes opens, closes and status queries of other
// controllers wait, so fn should be short.
int WithFreqAnal(Controller *controller, const std::function<int(FreqAnal &)> &fn, int none)
{
    LockGuard g(TableLock());
    FreqAnal *w = Find(controller);
    return w ? fn(*w) : none;
}

void ForgetFreqAnal(FreqAnal *window)
{
    LockGuard g(TableLock());
    // The map is keyed by controller and only the window is known here, so the values are
    // searched. Erasing invalidates the iterator, hence the immediate return.
    for (auto it = Table().begin(); it != Table().end(); ++it)
        if (it->second == window) {
            Table().erase(it);
            return;
        }
}

}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl FreqAnalOpen(int mode, void *handle)
{
    InstallFreqAnalWork();
    ControllerRef ref = Controllers().Acquire(handle);
    if (!ref)
        return kNoWindow;
    // Preset so that a request which never delivers a result still reads as kNoWindow.
    int result = kNoWindow;
    const int r = RunInGuiThread(GuiFreqAnalOpen, ref.get(), mode, &result);
    return r == kGuiRequestNotBuilt ? kNoWindow : result;
}

extern "C" int __cdecl FreqAnalStatusGet(double *frequency, double *percent, int *errorCode, char *status,
                                         void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    if (!ref)
        return kNoWindow;
    return WithFreqAnal(
        ref.get(),
        [&](FreqAnal &w) {
            // A local receives the code, so the host may pass a null errorCode; it starts at 0 in
            // case GetStatus leaves it alone.
            int32_t error = 0;
            const int r = w.GetStatus(frequency, percent, &error, status);
            if (errorCode)
                *errorCode = error;
            return r;
        },
        kNoWindow);
}

extern "C" int __cdecl FreqAnalStart(double fmin, double fmax, double step, double amplitude, const char *signal,
                                     const char *input, const char *output, int slave, int minCycles,
                                     double idleTime, double dataTime, const char *outputPath, const char *comment,
                                     void *handle)
{
    sweep::SweepStart s =
        StartOf(amplitude, signal, input, output, slave, minCycles, idleTime, dataTime, outputPath, comment);
    s.fmin = fmin, s.fmax = fmax, s.step = step;
    // Capturing s by reference is sound because StartWith runs the function before it returns.
    return StartWith(handle, [&](FreqAnal &w) { return w.StartSweep(s); });
}

extern "C" int __cdecl FreqAnalStartP(const char *pointsFile, double amplitude, const char *signal,
                                      const char *input, const char *output, int slave, int minCycles,
                                      double idleTime, double dataTime, const char *outputPath,
                                      const char *comment, void *handle)
{
    const sweep::SweepStart s =
        StartOf(amplitude, signal, input, output, slave, minCycles, idleTime, dataTime, outputPath, comment);
    return StartWith(handle, [&](FreqAnal &w) { return w.StartSweepFromFile(pointsFile, s); });
}

// Unlike the starts, this makes no window when there is none. The 0 says only that a window was
// found and the request was passed on.
extern "C" int __cdecl FreqAnalStop(void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    if (!ref)
        return kNoWindow;
    return WithFreqAnal(
        ref.get(),
        [](FreqAnal &w) {
            w.RequestStop();
            return 0;
        },
        kNoWindow);
}
