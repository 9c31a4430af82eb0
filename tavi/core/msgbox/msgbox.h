// The message-box gateway: every message box, beep and system-error box of
// the library goes through here.
//
// By default boxes are shown as asked. When the environment variable
// TAVI_MSGBOX_LOG names a file when the library loads, each box is instead
// appended to that file as one line (caption, text, style; see box_log.h)
// and answered with its default button, and beeps are logged (caption
// "(beep)") instead of sounded: unattended runs never wait for a click.
#pragma once
#include <windows.h>

namespace tavi {

// Reads TAVI_MSGBOX_LOG; called once when the library loads.
void InitMessageBoxes();
// True when boxes are being logged instead of shown.
bool MessageBoxesLogged();

// A message box; returns the button pressed (or the default button).
int ShowBox(const char *text, const char *caption, UINT style, HWND owner = nullptr);
// A message box with a user icon (MB_USERICON is added by the caller).
int ShowBoxIndirect(const MSGBOXPARAMSA &params);
// MessageBeep.
void Beep(UINT type);

// Shows the system's text for the calling thread's last error: a beep, then
// a box with the caption and style plus MB_TOPMOST | MB_TASKMODAL.
// Returns 0 without a box when the system has no text for the error, else
// the button pressed.
int ShowOsError(const char *caption, UINT style);

// The box of a caught exception: a beep, then its text with the caption
// "Error" and the exception's style plus MB_TOPMOST.
int ShowExceptionBox(const char *text, UINT style);

}  // namespace tavi
