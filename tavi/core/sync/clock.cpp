/*
 * Supplies ticks, microseconds and waits from the platform, and wraps the tick in one shared Clock
 * object.
 */
#include "tavi/core/sync/clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace tavi {

#ifdef _WIN32

uint32_t TickCount() { return GetTickCount(); }

int64_t MicrosecondsNow()
{
    // Queried once, on the first call; the fallback also keeps the divisor below from being zero.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1000000;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    // Whole seconds and remainder are scaled apart so that a large count does not overflow: count
    // 25 at frequency 10 gives 2000000 + 500000.
    return c.QuadPart / frequency * 1000000 + c.QuadPart % frequency * 1000000 / frequency;
}

void SleepMs(uint32_t ms) { Sleep(ms); }
void YieldThread() { SwitchToThread(); }

#else

uint32_t TickCount()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

int64_t MicrosecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void YieldThread() { std::this_thread::yield(); }

#endif

namespace {
class PlatformClock final : public Clock {
public:
    uint32_t NowMs() override { return TickCount(); }
};
}  // namespace

Clock &SystemClock()
{
    // Built on the first call and shared by all callers.
    static PlatformClock clock;
    return clock;
}

}  // namespace tavi
