// The one polling helper of the C++ tests: waits for a condition, not for a
// time. Give the limit seconds of room: a loaded machine stalls threads for
// hundreds of milliseconds.
#pragma once
#include <chrono>
#include <thread>

namespace test_wait {

// Polls condition() until it holds or `ms` milliseconds have passed;
// returns its last value.
template <class Condition>
bool WaitUntil(Condition condition, long ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return bool(condition());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace test_wait
