// Message numbers private to the window layer. They lie in the WM_APP range
// (never in WM_USER's, which the system's numbered messages fill);
// applications take theirs from kAppMessageFirst upwards.
#pragma once
#include <windows.h>

namespace winlib {

// Reserved for the layer itself.
constexpr UINT kLayerMessageFirst = WM_APP + 0x3F00;
// First message number free for the application's own private messages.
constexpr UINT kAppMessageFirst = WM_APP + 0x0100;

}  // namespace winlib
