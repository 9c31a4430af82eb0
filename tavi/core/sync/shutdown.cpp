/*
 * Holds one unload flag shared by all threads.
 */
#include "tavi/core/sync/shutdown.h"

#include <windows.h>

namespace tavi {
namespace {
volatile LONG g_inShutdown = 0;
}

bool InLoaderShutdown()
{
    // Exchanging 0 for 0 reads the flag atomically without changing it.
    return InterlockedCompareExchange(&g_inShutdown, 0, 0) != 0;
}

void SetLoaderShutdown(bool on)
{
    InterlockedExchange(&g_inShutdown, on ? 1 : 0);
}

}  // namespace tavi
