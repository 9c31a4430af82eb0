/*
 * Builds a fixed-size window with two labelled text fields and two buttons, and passes the typed
 * text on unparsed together with the device index given at construction. Create makes the fields,
 * so it has to run before SetFields or Apply can have an effect. Both reach the fields by index, 0
 * for the address and 1 for the port, and skip one that is missing.
 */
#include "tavi/windows/explorer/new_ip_dlg.h"

#include <cstdio>
#include <string>

#include "tavi/core/text/text.h"
#include "tavi/windows/explorer/et_explor.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kLabelColor = 0x646464;

}  // namespace

DLGsetNewIp::DLGsetNewIp(EtExplor &explorer, int device)
    : DLG(explorer.GetHwnd(), kBackground), explorer_(explorer), device_(device)
{
}

HWND DLGsetNewIp::Create(const char *address, std::uint16_t basePort)
{
    owner_ = explorer_.GetHwnd();
    HWND h = DLG::Create(nullptr, "Set new IP", WS_CAPTION | WS_SYSMENU, RECT{300, 300, 600, 450}, owner_);
    if (!h)
        return nullptr;
    const struct {
        const char *text;
        int y;
    } labels[] = {{"New IP:", 10}, {"New base port:", 35}};
    for (const auto &l : labels) {
        STRW *label = new STRW;
        // Right-aligned at x 118: the label's width from its text.
        const int x = 118 - 8 * static_cast<int>(std::char_traits<char>::length(l.text));
        // At 8 units a character, "New IP:" (7) starts at x 62 and "New base port:" (14) at 6;
        // from 15 characters on, x is held at 0.
        InitLabel(label, l.text, x > 0 ? x : 0, l.y, kLabelColor, 0, Background(), 20, nullptr);
        // A refused label still belongs to this function, so it is released here.
        if (!AddLabel(label)) {
            label->Free();
            delete label;
        }
    }
    const RECT fields[] = {{120, 10, 270, 26}, {120, 35, 270, 51}};
    for (const RECT &r : fields) {
        TextButton *f = new TextButton(h, 0, 0, 0, kWhite, nullptr);
        f->Place(r.left, r.top, r.right, r.bottom, true);
        if (!AddField(f))
            delete f;
    }
    // A 16-bit port prints as at most five digits (65535), which fits with its terminator.
    char port[12];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(basePort));
    SetFields(address, port);
    buttons[0].CreateButton("Apply", BS_PUSHBUTTON | WS_VISIBLE, RECT{10, 90, 110, 120}, h, kApply);
    buttons[1].CreateButton("Cancel", BS_PUSHBUTTON | WS_VISIBLE, RECT{130, 90, 230, 120}, h, kCancel);
    for (int i = 0; i < 2; ++i)
        buttons[i].SetFont(DialogFont(), false);
    ShowWindow(SW_SHOW);
    return h;
}

void DLGsetNewIp::SetFields(const char *address, const char *port)
{
    if (TextButton *f = Field(0))
        f->SetText(address);
    if (TextButton *f = Field(1))
        f->SetText(port);
}

void DLGsetNewIp::Apply()
{
    // Zeroed, so a missing field is passed on as an empty string.
    char address[64] = {}, port[16] = {};
    if (TextButton *f = Field(0))
        CopyText(address, sizeof address, f->Text());
    if (TextButton *f = Field(1))
        CopyText(port, sizeof port, f->Text());
    explorer_.ApplyNewIp(device_, address, port);
    // Posted, not sent: the close is handled after this call has returned, so the dialog is not
    // deleted while its own method is still running.
    PostMessage(WM_CLOSE);
}

LRESULT DLGsetNewIp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case kApply:
            Apply();
            return 0;
        case kCancel:
            PostMessage(WM_CLOSE);
            return 0;
        default:
            break;
        }
    }
    return DLG::WindowProc(message, wParam, lParam);
}

}  // namespace tavi
