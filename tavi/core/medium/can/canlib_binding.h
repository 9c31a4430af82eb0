// The CAN interface library, loaded when CAN is first opened: the rest of
// the library works on a machine without it.
#pragma once
#include <windows.h>

#include "platform/canlib32/canlib32.h"

namespace tavi::medium {

struct Canlib {
    canInitializeLibraryFn canInitializeLibrary;
    canOpenChannelFn canOpenChannel;
    canHandleFn canBusOn;
    canHandleFn canBusOff;
    canHandleFn canClose;
    canSetBusParamsFn canSetBusParams;
    canWriteFn canWrite;
    canReadSyncFn canReadSync;
    canReadFn canRead;
    canReadSpecificFn canReadSpecific;
    canIoCtlFn canIoCtl;
    canReadErrorCountersFn canReadErrorCounters;
    canGetErrorTextFn canGetErrorText;
};

constexpr const char *kCanlibName = "canlib32.dll";

// The library with every call it must offer, loaded once per process (from
// the program's folder and the system folders, never the current folder),
// initialised. Null when it cannot be loaded or lacks a call: *error is
// then the system error (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND).
const Canlib *LoadCanlib(DWORD *error);

}  // namespace tavi::medium
