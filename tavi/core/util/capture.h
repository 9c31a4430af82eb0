// Window capture into BMP files, and the two file dialogs of the library.
#pragma once
#include <windows.h>

#include <cstddef>

namespace tavi {

// Size of the program name buffer that ChooseProgramFile fills.
constexpr std::size_t kProgramNameSize = 200;

// Open-file dialog (explorer style, read-only box hidden, current folder
// kept). When the user confirms a path that fits in kProgramNameSize bytes
// it replaces programName and true is returned; a longer path is refused
// (false, buffer unchanged). filter is in the system's form (pairs of
// terminated texts, ending in an empty one).
bool ChooseProgramFile(const char *filter, const char *defaultExt, char *programName);

// A device-independent bitmap (header, palette, pixel rows) of a bitmap, in
// movable global memory; null on failure. A null palette means the default.
HGLOBAL BitmapToDib(HBITMAP bitmap, HPALETTE palette);

// Writes a DIB made by BitmapToDib as a BMP file. 0 on success; 20 without
// a bitmap; 3 when the memory cannot be locked; 4 when the file cannot be
// made or written in full, or the bitmap is not one this writer knows (its
// header is not the 40-byte one, or its memory is smaller than it says).
// No file is left behind on failure.
int WriteDibFile(HGLOBAL dib, const char *path);

// Captures a window (its whole rectangle on screen), or width x height at
// 0,0 of the given device context, or the whole screen, into a BMP file.
// Failures are shown in message boxes; returns 0 or WriteDibFile's code.
int CaptureWindowToFile(const char *path, HWND window, HDC dc, int width, int height);

// Asks for a file name (save dialog) and captures the window into it.
void SaveWindowBitmap(HWND window);

}  // namespace tavi
