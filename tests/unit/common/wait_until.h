// The one polling helper of the C++ tests: waits for a condition instead of
// for a time, with a limit generous enough for a loaded machine.
#pragma once
#include <chrono>
#include <thread>

namespace test_wait {

// Polls pred every millisecond until it holds (true) or limitMs have passed
// (false, after one last look).
template <class Pred> bool WaitUntil(Pred pred, long limitMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test_wait
