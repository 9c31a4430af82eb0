// The checks a load makes against the controller itself before it writes:
// the controller's real core type from the name of the boot program in its
// flash, and the protected firmware name that may lock a controller to one
// slave's firmware.
#pragma once
#include <string>

#include "tavi/tools/loader/loader_link.h"

namespace tavi::loader {

// 0 when the controller fits the slave's core type c; 1, 2, 4, 5 for the
// mismatches; 3 for an unknown boot program name; -1 when the name could not
// be read. found (may be null) receives the controller's type or -1; text
// the message.
int CheckCoreType(LoaderLink &link, LoaderUi &ui, int c, int *found, std::string *text);

// kNameLockProceed, kNameLockRefuse (text: why) or kNameLockAsk (text: the
// question to put to the user) for a load of slaveName's firmware.
int FirmwareNameLock(LoaderLink &link, LoaderUi &ui, const char *slaveName, std::string *text);

}  // namespace tavi::loader
