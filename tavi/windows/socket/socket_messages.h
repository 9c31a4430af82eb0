// The window messages a socket posts to its terminal, and the colours of
// what they print. They are private
// messages of the library, so they lie in the window library's block of the
// WM_APP range (kAppMessageFirst + 0x40 ..) and not at WM_USER + 1000 and up,
// where a system control's own numbered messages may lie.
#pragma once
#include <windows.h>

#include "platform/winlib/messages.h"

namespace tavi {

// wParam the Winsock error.
constexpr UINT UM_SOCKET_ERROR = winlib::kAppMessageFirst + 0x50;
// wParam the client's address word (0 when none), lParam its index or -1
// when it was refused (no free index).
constexpr UINT UM_SOCKET_ACCEPTED = winlib::kAppMessageFirst + 0x51;
constexpr UINT UM_SOCKET_CONNECTED = winlib::kAppMessageFirst + 0x52;
constexpr UINT UM_SOCKET_OOB = winlib::kAppMessageFirst + 0x53;
constexpr UINT UM_SOCKET_LISTEN = winlib::kAppMessageFirst + 0x54;
// wParam the closing socket's client index, lParam its connection's
// generation: a close that arrives after the index or the socket was given
// to a newer connection names nothing and is ignored.
constexpr UINT UM_SOCKET_CLOSED = winlib::kAppMessageFirst + 0x55;
// wParam the Winsock error of a host lookup.
constexpr UINT UM_NET_ERROR = winlib::kAppMessageFirst + 0x56;
// Winsock's notifications of a listening socket to its notify window.
constexpr UINT UM_SOCKET_NOTIFY = winlib::kAppMessageFirst + 0x57;

// The colours of the lines a socket and its terminal print.
namespace socket_colors {
constexpr COLORREF kEvent = 100;           // dark red: connecting, accept, close, listen
constexpr COLORREF kState = 0x640000;      // dark blue: connected
constexpr COLORREF kThread = 0x640064;     // purple: reader start and end
constexpr COLORREF kText = 0xFF0000;       // blue: text messages, thread failures
constexpr COLORREF kError = 0xFF;          // red
constexpr COLORREF kDump = 0x6400;         // dark green: hex dump
}  // namespace socket_colors

}  // namespace tavi
