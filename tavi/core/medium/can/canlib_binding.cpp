/*
 * Loads the CAN library on the first call and hands out one shared table of its entry points. The
 * table is filled in a local copy and published only once every name is found and the library is
 * initialised, so a later call can try again after a failure. One mutex covers the whole attempt,
 * so threads calling together load it once.
 */
#include "tavi/core/medium/can/canlib_binding.h"

#include <mutex>

namespace tavi::medium {

namespace {

template <class F> bool Bind(HMODULE module, const char *name, F &out)
{
    out = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return out != nullptr;
}

}  // namespace

const Canlib *LoadCanlib(DWORD *error)
{
    static std::mutex lock;
    static Canlib lib;
    static bool loaded = false;
    std::lock_guard<std::mutex> guard(lock);
    *error = 0;
    if (loaded)
        return &lib;
    HMODULE module = LoadLibraryExA(kCanlibName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        *error = GetLastError() ? GetLastError() : DWORD(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Canlib l = {};
    // Stops at the first name not found; the partly filled table is then dropped with the module.
    const bool all = Bind(module, "canInitializeLibrary", l.canInitializeLibrary) &&
                     Bind(module, "canOpenChannel", l.canOpenChannel) && Bind(module, "canBusOn", l.canBusOn) &&
                     Bind(module, "canBusOff", l.canBusOff) && Bind(module, "canClose", l.canClose) &&
                     Bind(module, "canSetBusParams", l.canSetBusParams) && Bind(module, "canWrite", l.canWrite) &&
                     Bind(module, "canReadSync", l.canReadSync) && Bind(module, "canRead", l.canRead) &&
                     Bind(module, "canReadSpecific", l.canReadSpecific) && Bind(module, "canIoCtl", l.canIoCtl) &&
                     Bind(module, "canReadErrorCounters", l.canReadErrorCounters) &&
                     Bind(module, "canGetErrorText", l.canGetErrorText);
    if (!all) {
        FreeLibrary(module);
        *error = ERROR_PROC_NOT_FOUND;
        // Set after FreeLibrary, which may itself change the thread's last error.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    l.canInitializeLibrary();
    lib = l;
    loaded = true;   // kept loaded for the life of the process
    return &lib;
}

}  // namespace tavi::medium
