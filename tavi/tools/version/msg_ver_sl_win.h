// MsgVerSlWin: the small progress window of a version check ("Verify RVX
// data base"), showing the slave being checked. It belongs to the thread
// that runs GUI requests; the check, which runs in its caller's thread,
// reaches it through VersionProgress.
#pragma once
#include <windows.h>

#include <string>

#include "platform/winlib/frame.h"

namespace tavi {

class COMHAND;

class MsgVerSlWin : public winlib::MiniFrameWindow {
public:
    explicit MsgVerSlWin(COMHAND *com) : winlib::MiniFrameWindow(winlib::Lifetime::DeletesItself), com_(com) {}
    // visible: the host allows message boxes.
    HWND Create(bool visible);
    // Draws slave s (into dc, or the window's own when null).
    void ShowSlave(int s, HDC dc);
    int Slave() const { return slave_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A window that failed while being made leaves its object to the maker.
    void OnWindowGone() override
    {
        if (!creating_)
            MiniFrameWindow::OnWindowGone();
    }

private:
    COMHAND *com_;
    int slave_ = -1;
    bool creating_ = true;
};

// The check's handle on its progress window: made on the thread that runs
// GUI requests (the GUI thread when one runs), told of each slave by posted
// messages, closed (WM_CLOSE with wParam 1) when the check ends. A window
// that could not be made is no failure of the check.
class VersionProgress {
public:
    explicit VersionProgress(COMHAND *com);
    ~VersionProgress();
    void ShowSlave(int s);
    HWND Hwnd() const { return hwnd_; }

private:
    void Deliver(UINT message, WPARAM wParam);
    COMHAND *com_;
    HWND hwnd_ = nullptr;
};

// The message that has the progress window draw slave wParam.
constexpr UINT kMsgShowVersionSlave = WM_APP + 0x0180;

}  // namespace tavi
