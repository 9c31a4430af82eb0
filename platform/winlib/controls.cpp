/*
 * Keeps tool texts in a map by control id and lets the tool tip control ask for them when it needs
 * them. AddTool stores the text and registers the tool with a callback marker instead of a string;
 * the control's later request goes to the owner window, which has NeedText look the text up.
 * Create has to come before AddTool.
 */
#include "platform/winlib/controls.h"

#include <commctrl.h>

#include <cstring>

namespace winlib {

bool ToolTip::Create(HWND owner)
{
    // A second Create drops the old window and its texts, so tools must be added again.
    Destroy();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    hwnd_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
    owner_ = owner;
    return hwnd_ != nullptr;
}

void ToolTip::Destroy()
{
    if (hwnd_ && IsWindow(hwnd_))
        DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    texts_.clear();
}

bool ToolTip::AddTool(HWND tool, const char *text)
{
    const int id = tool ? GetDlgCtrlID(tool) : 0;
    if (!hwnd_ || id == 0)
        return false;
    std::string t = text ? text : "";
    if (t.size() > kMaxText)
        t.resize(kMaxText);
    texts_[id] = t;
    TTTOOLINFOA ti{};
    // The V1 size ends at lpszText, which older common controls accept too.
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner_;
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.lpszText = LPSTR_TEXTCALLBACKA;
    return SendMessageA(hwnd_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
}

void ToolTip::Activate(bool on) const
{
    if (hwnd_)
        SendMessageA(hwnd_, TTM_ACTIVATE, on ? TRUE : FALSE, 0);
}

std::string ToolTip::TextFor(int controlId) const
{
    auto it = texts_.find(controlId);
    return it == texts_.end() ? std::string() : it->second;
}

bool ToolTip::NeedText(NMTTDISPINFOA *info) const
{
    if (!info)
        return false;
    int id = 0;
    // With TTF_IDISHWND idFrom is a window handle, while the map is keyed by control id.
    if (info->uFlags & TTF_IDISHWND)
        id = GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom));
    else
        id = static_cast<int>(info->hdr.idFrom);
    if (id == 0)
        return false;
    const std::string t = TextFor(id);
    // szText holds 80 characters, so 79 leave room for the NUL. An id without a text gives an
    // empty string.
    const std::size_t n = t.size() < kMaxText ? t.size() : kMaxText;
    std::memcpy(info->szText, t.data(), n);
    info->szText[n] = '\0';
    info->lpszText = info->szText;
    return true;
}

}  // namespace winlib
