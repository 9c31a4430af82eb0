// The one way the USB programs show a message box. When the environment
// variable USBTOOLS_MSGBOX_LOG names a file, the box is not shown: a line
// "caption<TAB>text<TAB>style" is appended to that file instead (an empty
// caption for none) and the box's default answer returned, so that unattended
// runs never wait for a click.
#pragma once
#include <windows.h>

namespace usbtools {

int UsbMessageBox(HWND owner, const char *text, const char *caption, UINT style);

}  // namespace usbtools
