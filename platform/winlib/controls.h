// Child controls of the system's classes, subclassed through the layer so
// that their objects see their messages (and the reflected WM_DRAWITEM and
// colour messages, messages.h).
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <map>
#include <string>

#include "platform/winlib/window.h"

namespace winlib {

// A push button, check box or radio button ("BUTTON" class). Deleted by its
// owner (the window that holds it); its window goes with its parent.
class Button : public Window {
public:
    Button() : Window(Lifetime::DeletedByOwner) {}
    HWND CreateButton(const char *text, DWORD style, const RECT &rect, HWND parent, UINT id)
    {
        return Create(0, "BUTTON", text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                      rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int state) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
    void SetFont(HFONT font, bool redraw) const
    {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? 1 : 0);
    }
};

// A tool tip control whose tools are child windows of its owner, named by
// their control ids. Texts are kept here and handed out on TTN_NEEDTEXTA
// (NeedText), cut to what the notification's buffer holds.
class ToolTip {
public:
    static constexpr std::size_t kMaxText = 79;

    ToolTip() = default;
    ~ToolTip() { Destroy(); }
    ToolTip(const ToolTip &) = delete;
    ToolTip &operator=(const ToolTip &) = delete;

    bool Create(HWND owner);
    void Destroy();
    HWND GetHwnd() const { return hwnd_; }
    // Registers a child window of the owner with a text; false without a
    // control or when the control has id 0.
    bool AddTool(HWND tool, const char *text);
    void Activate(bool on) const;
    // The text for a control id (empty when none was registered).
    std::string TextFor(int controlId) const;
    // Answers a TTN_NEEDTEXTA notification: for a tool with a control id
    // other than 0 copies its text (at most kMaxText characters and a NUL)
    // and returns true; false for id 0.
    bool NeedText(NMTTDISPINFOA *info) const;
    // The owner's WM_NOTIFY: true when it is a text request (answered, with
    // the window procedure's result in *result).
    bool OnNotify(LPARAM lParam, LRESULT *result) const
    {
        auto *hdr = reinterpret_cast<NMHDR *>(lParam);
        if (!hdr || hdr->code != TTN_NEEDTEXTA)
            return false;
        *result = NeedText(reinterpret_cast<NMTTDISPINFOA *>(lParam)) ? 1 : 0;
        return true;
    }

private:
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    std::map<int, std::string> texts_;
};

}  // namespace winlib
