// An in-process medium for engine tests: written frames go to a scripted
// slave function whose reply bytes become readable; tests may also push
// bytes themselves. Read time-outs run on real time, or, when the medium is
// given a fake clock, on that clock: a read then ends by its time-out only
// once the test has advanced the clock far enough.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tavi/core/frame/frame_stream.h"
#include "tavi/core/medium/medium.h"
#include "tests/unit/link/fake_clock.h"

namespace tavi::test {

class FakeMedium : public medium::Medium, private FakeClock::Listener {
public:
    using Slave = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &written)>;

    explicit FakeMedium(Slave slave, FakeClock *clock = nullptr) : slave_(std::move(slave)), clock_(clock)
    {
        if (clock_)
            clock_->Listen(this);
    }
    ~FakeMedium() override
    {
        if (clock_)
            clock_->Forget(this);
    }

    // The engine may hand several queued frames over in one write: each
    // frame (cut by its length byte) is recorded and answered on its own.
    int Write(const uint8_t *bytes, std::size_t count) override
    {
        for (std::size_t at = 0; at < count;) {
            std::size_t size = count - at;
            if (size >= 2) {
                const std::size_t framed = frame::FrameSizeFor(bytes[at], bytes[at + 1], 0);
                if (framed >= 2 && framed < size)
                    size = framed;
            }
            std::vector<uint8_t> w(bytes + at, bytes + at + size);
            at += size;
            std::vector<uint8_t> reply = slave_ ? slave_(w) : std::vector<uint8_t>();
            std::lock_guard<std::mutex> g(m_);
            written_.push_back(w);
            rx_.insert(rx_.end(), reply.begin(), reply.end());
            cv_.notify_all();
        }
        return medium::kIoDone;
    }

    int Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got) override
    {
        std::unique_lock<std::mutex> l(m_);
        *got = 0;
        ++reads_;
        struct Done {   // counts the read as done however it returns
            int &n;
            ~Done() { ++n; }
        } done{readsDone_};
        if (holding_) {
            // A driver that ignores both the wake-up and the time-out.
            ++readsHeld_;
            cv_.notify_all();
            cv_.wait(l, [this] { return !holding_; });
            --readsHeld_;
            return medium::kIoTimeout;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 3600000 : timeoutMs);
        const uint32_t start = clock_ ? clock_->NowMs() : 0;
        while (rx_.empty() || failing_) {
            if (failing_)
                return medium::kIoFailed;
            if (woken_) {
                woken_ = false;
                return medium::kIoWoken;
            }
            if (clock_) {
                if (timeoutMs >= 0 && clock_->NowMs() - start >= uint32_t(timeoutMs))
                    return medium::kIoTimeout;
                cv_.wait(l);
            } else if (cv_.wait_until(l, deadline) == std::cv_status::timeout && rx_.empty() && !woken_) {
                return medium::kIoTimeout;
            }
        }
        Take(buffer, count, got);
        return medium::kIoDone;
    }

    void Purge() override
    {
        std::lock_guard<std::mutex> g(m_);
        rx_.clear();
        ++purges_;
    }
    void Wake() override
    {
        std::lock_guard<std::mutex> g(m_);
        woken_ = true;
        cv_.notify_all();
    }
    void Close() override
    {
        std::lock_guard<std::mutex> g(m_);
        closed_ = true;
    }

    // Bytes as if the slave sent them unasked.
    void Inject(const std::vector<uint8_t> &bytes)
    {
        std::lock_guard<std::mutex> g(m_);
        rx_.insert(rx_.end(), bytes.begin(), bytes.end());
        cv_.notify_all();
    }
    std::vector<std::vector<uint8_t>> Written()
    {
        std::lock_guard<std::mutex> g(m_);
        return written_;
    }
    // From now on every read fails at once, as a vanished port does.
    void FailReads()
    {
        std::lock_guard<std::mutex> g(m_);
        failing_ = true;
        cv_.notify_all();
    }
    int Reads()
    {
        std::lock_guard<std::mutex> g(m_);
        return reads_;
    }
    int Purges()
    {
        std::lock_guard<std::mutex> g(m_);
        return purges_;
    }
    // Reads that have returned.
    int ReadsDone()
    {
        std::lock_guard<std::mutex> g(m_);
        return readsDone_;
    }
    // From now on a read blocks, deaf to Wake() and to its time-out, until
    // ReleaseReads(); ReadsHeld() counts the reads blocked so.
    void HoldReads()
    {
        std::lock_guard<std::mutex> g(m_);
        holding_ = true;
    }
    void ReleaseReads()
    {
        std::lock_guard<std::mutex> g(m_);
        holding_ = false;
        cv_.notify_all();
    }
    int ReadsHeld()
    {
        std::lock_guard<std::mutex> g(m_);
        return readsHeld_;
    }
    bool Closed()
    {
        std::lock_guard<std::mutex> g(m_);
        return closed_;
    }

private:
    void ClockAdvanced() override
    {
        std::lock_guard<std::mutex> g(m_);
        cv_.notify_all();
    }
    void Take(uint8_t *buffer, std::size_t count, std::size_t *got)
    {
        while (!rx_.empty() && *got < count) {
            buffer[(*got)++] = rx_.front();
            rx_.pop_front();
        }
    }

    Slave slave_;
    FakeClock *const clock_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<uint8_t> rx_;
    std::vector<std::vector<uint8_t>> written_;
    bool woken_ = false;
    bool closed_ = false;
    int purges_ = 0;
    int reads_ = 0;
    int readsDone_ = 0;
    bool failing_ = false;
    bool holding_ = false;
    int readsHeld_ = 0;
};

}  // namespace tavi::test

namespace tavi::test {

// What the engine owns: forwards to a FakeMedium the test keeps.
class SharedMedium : public medium::Medium {
public:
    explicit SharedMedium(std::shared_ptr<FakeMedium> m) : m_(std::move(m)) {}
    int Write(const uint8_t *b, std::size_t n) override { return m_->Write(b, n); }
    int Read(uint8_t *b, std::size_t n, int32_t t, std::size_t *got) override { return m_->Read(b, n, t, got); }
    void Purge() override { m_->Purge(); }
    void Wake() override { m_->Wake(); }
    void Close() override { m_->Close(); }

private:
    std::shared_ptr<FakeMedium> m_;
};

}  // namespace tavi::test
