// The steps of a load that belong to the controller and the library's
// message boxes: the questions as top-most, task-modal boxes through the
// message-box gateway, the block transfer lock of the controller's array
// transfers, the loader poll's pause and the database rebuild. A loader
// window adds what only it has (caret, file history, its compare).
#pragma once
#include <windows.h>

#include <string>

#include "tavi/core/controller/comhand.h"
#include "tavi/tools/loader/load_kind.h"

namespace tavi::loader {

// While one lives on a thread, the loads on that thread put no question to
// anybody: each counts as declined, and its text goes to the sink instead
// (the host's unattended runs).
class UnattendedLoads {
public:
    using Sink = void (*)(void *context, const std::string &caption, const std::string &text);
    UnattendedLoads(Sink sink, void *context);
    ~UnattendedLoads();
    UnattendedLoads(const UnattendedLoads &) = delete;
    UnattendedLoads &operator=(const UnattendedLoads &) = delete;
    // True while one lives on the calling thread.
    static bool Active();

    Sink sink;
    void *context;

private:
    UnattendedLoads *previous_;
};

class ControllerLoadWindow : public LoadWindow {
public:
    ControllerLoadWindow(COMHAND &com, HWND owner) : com_(com), owner_(owner) {}

    bool Ask(LoadQuestion question, const std::string &caption, const std::string &text) override;
    void Beep() override;
    void LockBlockTransfer() override;
    void UnlockBlockTransfer() override;
    void PausePolling() override { com_.PausePolling(); }
    void ResumePolling() override { com_.ResumePolling(); }
    void ReloadDatabase() override { com_.ReloadDatabase(0); }

protected:
    COMHAND &com_;
    HWND owner_;
};

}  // namespace tavi::loader
