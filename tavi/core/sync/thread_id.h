// A number for the calling thread, never 0: the system's thread id under
// Windows, elsewhere one handed out in turn when a thread first asks.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#endif

namespace tavi {

#ifdef _WIN32
inline uint32_t CurrentThreadId() { return uint32_t(GetCurrentThreadId()); }
#else
inline uint32_t CurrentThreadId()
{
    static std::atomic<uint32_t> next{1};
    thread_local const uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}
#endif

}  // namespace tavi
