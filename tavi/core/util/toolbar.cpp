/*
 * Creates a toolbar control, fills it from the button table and registers the tips with a separate
 * tool tip window. The sizes are sent before the images and buttons that depend on them. The
 * caller's window handle is cleared first and set last, so it stays null when 0 is returned.
 */
#include "tavi/core/util/toolbar.h"

#include <commctrl.h>

#include <vector>

#include "tavi/core/text/text.h"
#include "tavi/core/util/window_util.h"

namespace tavi {

int BuildToolbar(HWND frame, HWND *toolbar, const ToolbarButtonEntry *table, int count, int firstCommand,
                 HWND toolTip, int bitmapId, const char *title, int idOffset, int imageSize, DWORD extraStyle)
{
    if (toolbar)
        *toolbar = nullptr;
    // A null table is accepted with a count of 0, which gives a toolbar without buttons.
    if (!frame || count < 0 || (count > 0 && !table))
        return 0;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    const DWORD style = WS_CHILD | WS_VISIBLE | TBSTYLE_TRANSPARENT | TBSTYLE_TOOLTIPS | extraStyle;
    HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, title ? title : "", style, 0, 0, 0, 0, frame,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kToolbarIdBase + idOffset)),
                               LibraryInstance(), nullptr);
    if (!bar)
        return 0;
    // The control has to know the size of TBBUTTON before buttons are added.
    SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // The image size only takes effect when it is set before the bitmap is added.
    SendMessageA(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(imageSize, imageSize));
    SendMessageA(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(imageSize + 7, imageSize + 7));
    if (bitmapId != 0) {
        TBADDBITMAP bitmap = {LibraryInstance(), static_cast<UINT_PTR>(bitmapId)};
        SendMessageA(bar, TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&bitmap));
    }

    std::vector<TBBUTTON> buttons(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TBBUTTON &b = buttons[static_cast<std::size_t>(i)];
        b = TBBUTTON{};
        // With firstCommand 100, the third entry (i = 2) shows image 2 and sends command 102.
        b.iBitmap = i;
        b.idCommand = firstCommand + i;
        b.fsState = table[i].state;
        b.fsStyle = table[i].style;
        b.dwData = static_cast<DWORD_PTR>(i);
        b.iString = -1;
    }
    if (count > 0)
        SendMessageA(bar, TB_ADDBUTTONSA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons.data()));

    if (toolTip) {
        for (int i = 0; i < count; ++i) {
            char text[sizeof table[i].toolTip];  // the table's text may lack its terminator
            CopyText(text, sizeof text, table[i].toolTip);
            TOOLINFOA info = {};
            info.cbSize = sizeof info;
            info.hwnd = bar;
            // A tool is identified by window and id together, so the command number is enough to
            // tell the buttons of one bar apart.
            info.uId = static_cast<UINT_PTR>(firstCommand + i);
            info.rect = RECT{50, 50, 170, 170};
            info.hinst = nullptr;
            info.lpszText = text;
            SendMessageA(toolTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
        }
    }
    if (toolbar)
        *toolbar = bar;
    return 1;
}

}  // namespace tavi
