// How the USB programs make and free the device library's object.
#pragma once
#include "platform/pelvaro/Pelvaro.h"

namespace usbtools {

// The device object on the heap; null when the library refuses it.
CPelvaro *MakePelvaro();
void FreePelvaro(CPelvaro *pelvaro);

}  // namespace usbtools
