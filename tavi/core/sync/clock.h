// Time for the threaded core: the millisecond tick and short waits of the
// platform (GetTickCount and Sleep under Windows, the steady clock and the
// standard library's sleep elsewhere), and Clock, through which the link
// engine reads the tick, so that tests can give it a clock they advance.
#pragma once
#include <cstdint>

namespace tavi {

// Milliseconds since some start; wraps after 49.7 days (compare differences).
uint32_t TickCount();
// Microseconds since some start, for measuring short spans.
int64_t MicrosecondsNow();
void SleepMs(uint32_t ms);
// Gives the rest of the calling thread's time slice to another thread.
void YieldThread();

class Clock {
public:
    virtual uint32_t NowMs() = 0;

protected:
    ~Clock() = default;
};

// The platform's tick (TickCount).
Clock &SystemClock();

}  // namespace tavi
