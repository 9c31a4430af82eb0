// A clock for engine tests that stands still until the test advances it:
// answer time-outs then pass when the test says so, not after real waiting.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tavi/core/sync/clock.h"

namespace tavi::test {

class FakeClock final : public Clock {
public:
    // Told when the time moved on (a fake medium waiting for its time-out).
    class Listener {
    public:
        virtual void ClockAdvanced() = 0;

    protected:
        ~Listener() = default;
    };

    uint32_t NowMs() override { return now_.load(); }

    void Advance(uint32_t ms)
    {
        now_.fetch_add(ms);
        std::lock_guard<std::mutex> g(m_);
        for (Listener *l : listeners_)
            l->ClockAdvanced();
    }

    void Listen(Listener *l)
    {
        std::lock_guard<std::mutex> g(m_);
        listeners_.push_back(l);
    }
    void Forget(Listener *l)
    {
        std::lock_guard<std::mutex> g(m_);
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
    }

private:
    std::atomic<uint32_t> now_{1000};
    std::mutex m_;
    std::vector<Listener *> listeners_;
};

}  // namespace tavi::test
