// Text on the clipboard (CF_TEXT). Both calls give up when the clipboard
// can't be opened (another program holds it): nothing is read or changed.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

namespace winlib {

// Reads the text, at most maxLength characters (cut at the first NUL and
// at the end of the clipboard's block, whichever comes first). False when
// the clipboard can't be opened or holds no text.
bool ReadClipboardText(HWND owner, std::string *text, std::size_t maxLength);
// Empties the clipboard and puts the text on it. False on failure.
bool WriteClipboardText(HWND owner, const std::string &text);

}  // namespace winlib
