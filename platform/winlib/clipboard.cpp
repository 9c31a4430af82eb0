/*
 * Moves CF_TEXT between a std::string and a global memory block that the clipboard holds. Once the
 * clipboard is open, each path runs on to CloseClipboard, since other programs are shut out until
 * then.
 */
#include "platform/winlib/clipboard.h"

#include <cstring>

namespace winlib {

bool ReadClipboardText(HWND owner, std::string *text, std::size_t maxLength)
{
    if (!text || !OpenClipboard(owner))
        return false;
    bool ok = false;
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h) {
        const SIZE_T size = GlobalSize(h);
        if (const char *p = static_cast<const char *>(GlobalLock(h))) {
            std::size_t n = 0;
            // The block can be larger than its text: a 16-byte block holding "abc" gives n = 3, or
            // 2 when maxLength is 2.
            while (n < size && n < maxLength && p[n])
                ++n;
            text->assign(p, n);
            GlobalUnlock(h);
            ok = true;
        }
    }
    CloseClipboard();
    return ok;
}

bool WriteClipboardText(HWND owner, const std::string &text)
{
    if (!OpenClipboard(owner))
        return false;
    bool ok = false;
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    if (h) {
        if (char *p = static_cast<char *>(GlobalLock(h))) {
            std::memcpy(p, text.data(), text.size());
            GlobalUnlock(h);
            ok = SetClipboardData(CF_TEXT, h) != nullptr;
        }
        // After a successful SetClipboardData the system owns the block, so it is freed only when
        // that step was not reached or failed.
        if (!ok)
            GlobalFree(h);
    }
    CloseClipboard();
    return ok;
}

}  // namespace winlib
