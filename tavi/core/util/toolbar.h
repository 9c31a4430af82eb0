// Toolbars of the library's frame windows, built from a button table.
#pragma once
#include <windows.h>

#include <cstdint>

namespace tavi {

// One button of a toolbar: the toolbar control's state and style flags and
// the button's tool tip (NUL-terminated).
struct ToolbarButtonEntry {
    std::uint8_t state;
    std::uint8_t style;
    char toolTip[80];
};
static_assert(sizeof(ToolbarButtonEntry) == 82, "button table entry layout");

// Control id of a toolbar: this base plus the caller's offset.
constexpr int kToolbarIdBase = 0xE820;

// Makes a toolbar child of frame (transparent, with tool tips and the extra
// style) and stores its window in *toolbar. Images are imageSize pixels
// square and buttons 7 pixels larger; the bitmap resource bitmapId of the
// library (0: none) holds the images. Button i shows image i, sends command
// firstCommand + i, takes state and style from table[i], carries i as its
// data and has no text; each gets its tool tip in toolTip (when given), with
// the tool id firstCommand + i. A title (when given) becomes the toolbar's
// window text. Returns 1, or 0 when the toolbar could not be made.
int BuildToolbar(HWND frame, HWND *toolbar, const ToolbarButtonEntry *table, int count, int firstCommand,
                 HWND toolTip, int bitmapId, const char *title, int idOffset, int imageSize, DWORD extraStyle);

}  // namespace tavi
