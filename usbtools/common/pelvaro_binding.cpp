/*
 * Makes and frees the device object; a failed allocation gives null.
 */
#include "usbtools/common/pelvaro_binding.h"

namespace usbtools {

CPelvaro *MakePelvaro()
{
    return new (std::nothrow) CPelvaro;
}

void FreePelvaro(CPelvaro *pelvaro)
{
    delete pelvaro;
}

}  // namespace usbtools
