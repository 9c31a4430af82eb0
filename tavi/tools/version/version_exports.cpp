// The version check's exports: the check of slaves 0 to 31 in the caller's
// thread, the version error count and a slave's version error mask.
#define TAVI_BUILD
#include "tavi.h"

#include "tavi/core/controller/comhand.h"
#include "tavi/core/registry/controller_registry.h"

using namespace tavi;

namespace {

COMHAND *Handler(const ControllerRef &ref) { return ref ? dynamic_cast<COMHAND *>(ref.get()) : nullptr; }

}  // namespace

extern "C" int __cdecl compareFw(int mode, void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = Handler(ref);
    if (!com)
        return -1;
    return com->VerifyVersions(0, kMaxSlaves - 1, mode);
}

extern "C" int __cdecl getFwErr(void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = Handler(ref);
    return com ? com->FirmwareErrors() : -1;
}

extern "C" int __cdecl gerVerErrCodeSl(int slave, void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = Handler(ref);
    if (!com || slave < 0 || slave >= kMaxSlaves)
        return -1;
    return static_cast<int>(com->VersionErrorMaskOf(slave));
}
