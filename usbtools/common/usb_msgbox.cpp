/*
 * Shows a message box, or logs it and answers at once when the environment asks for that.
 */
#include "usbtools/common/usb_msgbox.h"

#include <cstdio>
#include <cstdlib>

namespace usbtools {

int UsbMessageBox(HWND owner, const char *text, const char *caption, UINT style)
{
    const char *log = std::getenv("USBTOOLS_MSGBOX_LOG");
    if (log && *log) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\t%s\t0x%x\n", caption ? caption : "", text ? text : "",
                         static_cast<unsigned>(style));
            std::fclose(f);
        }
        // Reached even if the log could not be opened; anything but a plain OK box answers
        // IDCANCEL.
        return (style & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    }
    return MessageBoxA(owner, text, caption, style);
}

}  // namespace usbtools
