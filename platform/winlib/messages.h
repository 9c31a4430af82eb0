// Message numbers private to the window layer. They lie in the WM_APP range
// (never in WM_USER's, which the system's numbered messages fill);
// applications take theirs from kAppMessageFirst upwards.
#pragma once
#include <windows.h>

namespace winlib {

// Reserved for the layer itself.
constexpr UINT kLayerMessageFirst = WM_APP + 0x3F00;
// First message number free for the application's own private messages.
// kAppMessageFirst + 0x40 .. + 0x7F belong to the library's window classes
// (the dialogs' "closed" message to their owner lies there).
constexpr UINT kAppMessageFirst = WM_APP + 0x0100;

// Reflected to a child of this layer by its parent's default processing:
// kReflectedDrawItem carries WM_DRAWITEM's arguments; kReflectedCtlColor
// carries the colour message's wParam (device context) and, in lParam, the
// child's handle. A child that does not handle them returns 0 and the parent
// goes on with its own default processing.
constexpr UINT kReflectedDrawItem = kLayerMessageFirst + 1;
constexpr UINT kReflectedCtlColor = kLayerMessageFirst + 2;

}  // namespace winlib
