#include "tavi/core/link/link_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace tavi::link {

using frame::ControllerFrame;
using queue::AnswerMatch;
using queue::Completion;
using queue::RequestSpec;

namespace {

// Longest single wait of the reader while no answer is due: it looks at its
// stop word and the time-outs at least this often.
constexpr int32_t kReaderSliceMs = 100;
// Pause of the reader after its medium failed.
constexpr uint32_t kFailurePauseMs = 20;
// A frame candidate whose bytes stop coming for this long is given up.
constexpr uint32_t kStalledFrameMs = 50;
// Longest single wait while part of a frame is held. A read that waits for
// the rest of a frame hands over what it got only when it ends: ending it
// this often keeps the time the stream stamps on those bytes (the end of
// the read) at most this late, so a stalled candidate is still given up
// about kStalledFrameMs after its last byte.
constexpr int32_t kPartialFrameSliceMs = 5;
// Longest wait of a read that asks for a whole answer of the likely size
// (see ReaderLoop): a shorter frame leaves it waiting for bytes that are
// not due, so it is ended soon and the next read asks for less.
constexpr int32_t kGuessedReadMs = 3;

// Auto-reset events of answer waiters, kept for the next waiter: making and
// closing one costs two system calls. An event goes back only when no
// signal can be left on it.
class WaiterEventPool {
public:
    ~WaiterEventPool()
    {
        for (std::size_t i = 0; i < count_; ++i)
            delete free_[i];
    }
    Event *Take()
    {
        lock_.Enter();
        Event *e = count_ > 0 ? free_[--count_] : nullptr;
        lock_.Leave();
        if (e)
            return e;
        e = new Event(Event::Auto);
        if (e->Valid())
            return e;
        delete e;
        return nullptr;
    }
    void Give(Event *e)
    {
        if (!e)
            return;
        lock_.Enter();
        const bool kept = count_ < kKept;
        if (kept)
            free_[count_++] = e;
        lock_.Leave();
        if (!kept)
            delete e;
    }

private:
    static constexpr std::size_t kKept = 64;
    ShortLock lock_;
    Event *free_[kKept] = {};
    std::size_t count_ = 0;
};

WaiterEventPool &WaiterEvents()
{
    static WaiterEventPool pool;
    return pool;
}

// A waiter travels in a ring entry's event pointer with its lowest bit set
// (plain event handles are passed as they are).
constexpr std::uintptr_t kWaiterBit = 1;
// Longest watch before the caller sleeps on the event.
constexpr int64_t kWatchMicroseconds = 2000;

// Tells whoever waits on a completed entry's event pointer. Runs under the
// link lock, so a caller that gave up (and detached its entries under the
// same lock) is never touched.
bool SignalCompletion(void *event)
{
    const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(event);
    if (!(v & kWaiterBit))
        return SetEventHandle(static_cast<EventHandle>(event));
    return reinterpret_cast<AnswerWaiter *>(v & ~kWaiterBit)->Complete();
}

}  // namespace

LinkConfig LinkConfigFrom(const CommSettings &s)
{
    LinkConfig c;
    c.rs485 = s.medium == kMediumRs485;
    c.answerTimeoutMs = s.answerTimeout < 1 ? 1 : s.answerTimeout;
    c.retries = s.retries;
    c.retryPauseMs = s.retryPause < 0 ? 0 : s.retryPause;
    c.sequenceNumbering = s.seqNumbering != 0;
    c.communicationOn = s.comOn != 0;
    c.localSending = s.localSending != 0;
    return c;
}

LinkEngine::LinkEngine(RecursiveLock &comLock, LinkHandler &handler, queue::RequestQueue *rings, Clock *clock)
    : lock_(comLock), handler_(handler), clock_(clock ? *clock : SystemClock()),
      ownQueue_(rings ? nullptr : new queue::RequestQueue),
      queue_(rings ? rings : ownQueue_.get()),
      stream_(new frame::FrameStream(0, kStalledFrameMs))
{
}

namespace {
std::atomic<int> g_abandonedEngines{0};
}

LinkEngine::~LinkEngine()
{
    // Dispose frees an engine only once its threads ended: a medium left
    // to a reader that has stopped since goes with it.
    if (abandonedMedium_) {
        abandonedMedium_->Close();
        delete abandonedMedium_;
    }
}

bool LinkEngine::ThreadsEnded() const
{
    if (readerLive_.load())
        return false;
    // A thread that holds the lock may be writing or about to; the owner's
    // own hold (the lock is recursive) does not count.
    if (!lock_.TryEnter())
        return false;
    const bool idle = !writerBusy_;
    lock_.Leave();
    return idle;
}

void LinkEngine::Dispose(LinkEngine *engine)
{
    if (!engine)
        return;
    engine->Stop(500, 25);
    if (!engine->ThreadsEnded()) {
        // Left on purpose: freeing it would hand its memory to whatever the
        // stray thread writes when it returns.
        g_abandonedEngines.fetch_add(1);
        return;
    }
    delete engine;
}

int LinkEngine::AbandonedCount() { return g_abandonedEngines.load(); }

void LinkEngine::Configure(const LinkConfig &config)
{
    LockGuard guard(lock_);
    const bool rs485 = config_.rs485, remoteNet = config_.remoteNet;
    config_ = config;
    if (medium_) {
        config_.rs485 = rs485;
        config_.remoteNet = remoteNet;
    }
    if (config_.answerTimeoutMs < 1)
        config_.answerTimeoutMs = 1;
    commOn_.store(config.communicationOn);
    queue_->SetSequenceNumbering(config.sequenceNumbering);
    queue_->SetPcuByte(config.pcuByte);
    if (answerTimer_.load() != -1)
        answerTimer_.store(config_.answerTimeoutMs);
}

LinkConfig LinkEngine::Config() const
{
    LockGuard guard(lock_);
    return config_;
}

void LinkEngine::SetCommunicationOn(bool on) { commOn_.store(on); }
void LinkEngine::SetReloadBusy(bool busy) { reloadBusy_.store(busy); }

uint32_t LinkEngine::Statistic(int code) const
{
    return (code >= 0 && code < kStatCount) ? stats_[code].load() : 0;
}

void LinkEngine::Count(int code)
{
    if (code >= 0 && code < kStatCount)
        stats_[code].fetch_add(1);
    handler_.Notify(kMsgCounterChanged, code);
}

// ---- open and close ----------------------------------------------------

bool LinkEngine::Start(std::unique_ptr<medium::Medium> medium)
{
    if (!medium)
        return false;
    {
        LockGuard guard(lock_);
        if (medium_ || reader_.Running() || readerAbandoned_) {
            medium->Close();
            return false;
        }
        readerLive_.store(true);
        queue_->SetLink(config_.remoteNet ? queue::LinkKind::kRemoteNet
                        : config_.rs485 ? queue::LinkKind::kRs485
                                        : queue::LinkKind::kFullDuplex);
        queue_->ClearRingIndexes();
        queue_->Rings().SetRoundRobinSlave(0);
        answerTimer_.store(-1);
        stream_->Reset();
        outgoing_.clear();
        medium_ = std::move(medium);
        readerMedium_ = medium_.get();
    }
    if (!reader_.Start(&LinkEngine::ReaderBody, this)) {
        LockGuard guard(lock_);
        readerLive_.store(false);
        medium_->Close();
        medium_.reset();
        return false;
    }
    open_.store(true);
    errors_.OnMediumOpened();
    return true;
}

bool LinkEngine::Stop(uint32_t respondMs, int polls)
{
    {
        LockGuard guard(lock_);
        if (!medium_)
            return !readerAbandoned_;
        open_.store(false);  // new requests are refused from here on
    }
    reader_.RequestStop();
    medium_->Wake();
    const WorkerThread::StopTexts quiet = {nullptr, nullptr, nullptr};
    const bool stopped = reader_.Stop(quiet, respondMs, 20, polls) == WorkerThread::Stopped;

    // A caller may still be writing its frame outside the lock; the write
    // is bounded (a second and the bytes' time on the line). Frames queued
    // before the close (the keep-alive's last words among them) still go
    // out: requests are refused from here on, so nothing new comes.
    const bool writerIdle = stopped ? DrainOutgoing(respondMs + 2000) : WaitWriterIdle(respondMs + 2000);

    LockGuard guard(lock_);
    Recover(Recovery::EndRequests(kLinkClosed));
    answerTimer_.store(-1);
    outgoing_.clear();
    if (!stopped || !writerIdle) {
        // The reader may still be inside a read or a handler, or a caller
        // inside a write: the medium is left to them (unfreed), and this
        // engine takes no new one.
        readerAbandoned_ = true;
        abandonedMedium_ = medium_.release();
        return false;
    }
    medium_->Close();
    medium_.reset();
    return true;
}

// ---- queueing ------------------------------------------------------------

void LinkEngine::SendBytes(const uint8_t *bytes, std::size_t count)
{
    if (!medium_)
        return;
    bytesSent_.fetch_add(count);
    handler_.OnFrameSent(bytes, count);
    outgoing_.insert(outgoing_.end(), bytes, bytes + count);
}

void LinkEngine::FlushOutgoing()
{
    for (;;) {
        medium::Medium *m = nullptr;
        {
            LockGuard guard(lock_);
            if (writerBusy_ || outgoing_.empty())
                return;
            if (!medium_) {
                outgoing_.clear();
                return;
            }
            writerBusy_ = true;
            writing_.swap(outgoing_);
            m = medium_.get();   // stays: Stop waits for this write
        }
        const int r = m->Write(writing_.data(), writing_.size());
        writing_.clear();
        LockGuard guard(lock_);
        writerBusy_ = false;
        if (r != medium::kIoDone)
            Count(kStatDriver);  // shows up as a missing answer on the reader's side
    }
}

bool LinkEngine::DrainOutgoing(uint32_t ms)
{
    const uint32_t start = TickCount();
    for (;;) {
        FlushOutgoing();
        {
            LockGuard guard(lock_);
            if (!writerBusy_ && outgoing_.empty())
                return true;
        }
        if (TickCount() - start >= ms)
            return false;
        SleepMs(1);
    }
}

bool LinkEngine::WaitWriterIdle(uint32_t ms)
{
    const uint32_t start = TickCount();
    for (;;) {
        {
            LockGuard guard(lock_);
            if (!writerBusy_)
                return true;
        }
        if (TickCount() - start >= ms)
            return false;
        SleepMs(1);
    }
}

int LinkEngine::EnqueueRequest(ControllerFrame &f, const RequestSpec &spec, bool privileged)
{
    int result = 0;
    {
        LockGuard guard(lock_);
        queue::QueueGate gate;
        gate.mediumOpen = open_.load() && medium_ != nullptr;
        gate.communicationOn = commOn_.load();
        gate.localSendingAllowed = config_.localSending;
        gate.reloadBusy = reloadBusy_.load();
        handler_.AdjustGate(gate, f.Slave());
        result = queue::CheckRefusal(gate, privileged);
        if (result == queue::kRefuseLinkedStation) {
            if (spec.resultWord)
                *spec.resultWord = result;
            if (spec.event)
                SignalCompletion(spec.event);
            handler_.OnLinkedStationRefused();
        }
        if (result != 0)
            return result;

        const uint32_t now = clock_.NowMs();
        const queue::EnqueueAction a = queue_->Enqueue(f, spec, answerTimer_.load() == -1, now);
        if (a.ringFull) {
            Count(kStatRingFull);
            return a.result;
        }
        if (a.result != 0)
            return a.result;
        TapQueued(f, spec, a);
        if (a.send)
            SendBytes(f.b, f.Size());
        if (a.armTimer) {
            answerTimer_.store(config_.answerTimeoutMs);
            lastAnswerTick_.store(now);
        }
        if (a.storeAnswerTick)
            lastAnswerTick_.store(now);
    }
    FlushOutgoing();
    handler_.Notify(kMsgQueueChanged, 0);
    return result;
}

void LinkEngine::QueueProbeRead(int slave)
{
    {
        LockGuard guard(lock_);
        if (config_.rs485 || queue_->Rings().PendingProbes(slave) >= queue::SlaveErrors::kMaxPendingProbes)
            return;
    }
    ControllerFrame f;
    frame::BuildProbeReadFrame(f, slave);
    RequestSpec spec;
    spec.tag = queue::kTagPlain;
    spec.mode = queue::kModeCallback;
    EnqueueRequest(f, spec, false);
}

int LinkEngine::CancelRequestsOfEvent(void *event)
{
    LockGuard guard(lock_);
    return queue_->Rings().CancelEvent(event);
}

void LinkEngine::Recover(const Recovery &r)
{
    LockGuard guard(lock_);
    if (r.purge) {
        if (medium_)
            medium_->Purge();
        stream_->Reset();
    }
    // Counted before any waiter wakes, so that a caller whose request this
    // run ends already sees the run.
    lastRecovery_ = r;
    recoveries_.fetch_add(1);
    if (r.first < r.end)
        queue_->Rings().FailPending(r.first, r.end, r.linkResult,
                                    [this](const Completion &c) { Dispatch(c, nullptr, 0); });
    AfterCompletion();
    if (r.tellOwner)
        handler_.OnLinkRecovered(r.linkResult, r.first, r.end);
}

Recovery LinkEngine::LastRecovery() const
{
    LockGuard guard(lock_);
    return lastRecovery_;
}

int LinkEngine::CountPendingTags(uint32_t low, uint32_t high, int first, int end)
{
    LockGuard guard(lock_);
    return queue_->Rings().CountPendingTags(low, high, first, end);
}

int LinkEngine::CountPendingByMode(int32_t mode)
{
    LockGuard guard(lock_);
    return queue_->Rings().CountPendingByMode(mode);
}

void LinkEngine::GetQueueLevels(int32_t levels[frame::kSlaveCount]) const
{
    queue_->Rings().GetQueueLevels(levels);
}

// ---- answer waiters ---------------------------------------------------------

AnswerWaiter::AnswerWaiter() : event_(WaiterEvents().Take()) {}

AnswerWaiter::~AnswerWaiter() { WaiterEvents().Give(event_); }

void *AnswerWaiter::Tag() { return reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(this) | kWaiterBit); }

void AnswerWaiter::Arm(queue::RequestSpec &spec, int32_t *resultWord, uint8_t *answer, std::size_t capacity)
{
    spec.resultWord = resultWord;
    spec.answerBuffer = answer;
    spec.answerCapacity = answer ? capacity : 0;
    spec.event = Tag();
    state_.store(kWaiting);
}

bool AnswerWaiter::Complete()
{
    Event *const e = event_;   // read first: a caller that sees kDone may leave at once
    if (state_.exchange(kDone) != kSleeping)
        return true;
    return e->Set();
}

bool LinkEngine::AwaitAnswer(AnswerWaiter &w, uint32_t ms)
{
    const int64_t start = MicrosecondsNow();
    for (unsigned i = 0;; ++i) {
        if (w.state_.load() == AnswerWaiter::kDone)
            return true;
        if ((i & 7) == 7 && MicrosecondsNow() - start >= kWatchMicroseconds)
            break;
        YieldThread();
    }
    if (w.state_.exchange(AnswerWaiter::kSleeping) == AnswerWaiter::kDone)
        return true;   // completed just now: no signal was given
    if (w.event_->Wait(std::min<uint32_t>(ms, syncWaitLimit_.load())))
        return true;
    // Time-out: the request is detached under the link lock, after which
    // nothing completes it. An answer that completed it just before still
    // counts; the signal it gave after the wait ended is taken back.
    LockGuard guard(lock_);
    queue_->Rings().CancelEvent(w.Tag());
    if (w.state_.load() != AnswerWaiter::kDone)
        return false;
    w.event_->ResetEvent();
    return true;
}

void LinkEngine::CancelWaiter(AnswerWaiter &w)
{
    LockGuard guard(lock_);
    queue_->Rings().CancelEvent(w.Tag());
}

// ---- synchronous requests ----------------------------------------------

class LinkEngine::SyncPortsImpl : public queue::SyncPorts {
public:
    SyncPortsImpl(LinkEngine &e, const ControllerFrame &f, int32_t mode, uint8_t *answer,
                  std::size_t capacity, const LinkConfig &config)
        : e_(e), frame_(f), mode_(mode), answer_(answer), capacity_(capacity), config_(config)
    {
    }

    bool Valid() const { return waiter_.Valid(); }
    void AcquirePermit() override
    {
        if (e_.permitsFree_.fetch_sub(1) <= 0)
            e_.permitWaits_.Acquire(kWaitForever);
    }
    void ReleasePermit() override
    {
        if (e_.permitsFree_.fetch_add(1) < 0)
            e_.permitWaits_.Release();
    }
    int Enqueue(int32_t *resultWord) override
    {
        ControllerFrame f = frame_;  // each try starts from the caller's frame
        RequestSpec spec;
        spec.mode = mode_;
        waiter_.Arm(spec, resultWord, answer_, capacity_);
        return e_.EnqueueRequest(f, spec, false);
    }
    bool WaitAnswer(uint32_t ms) override { return e_.AwaitAnswer(waiter_, ms); }
    void OnTimeout() override
    {
        LockGuard guard(e_.lock_);
        e_.handler_.ReportLinkFailure(1);
    }
    void RetryPause() override { SleepMs(uint32_t(config_.retryPauseMs)); }
    int PendingProbes() override
    {
        LockGuard guard(e_.lock_);
        return e_.queue_->Rings().PendingProbes(frame_.Slave());
    }
    void QueueProbe() override { e_.QueueProbeRead(frame_.Slave()); }

private:
    LinkEngine &e_;
    const ControllerFrame &frame_;
    int32_t mode_;
    uint8_t *answer_;
    std::size_t capacity_;
    LinkConfig config_;
    AnswerWaiter waiter_;
};

int LinkEngine::SyncRequest(const ControllerFrame &f, int32_t mode, int32_t *resultWord, uint8_t *answer,
                            std::size_t capacity)
{
    int32_t local = 0;
    int32_t *word = resultWord ? resultWord : &local;
    if (IsReaderThread()) {
        *word = queue::kRefuseOnReader;
        return queue::kRefuseOnReader;
    }
    const LinkConfig config = Config();
    SyncPortsImpl ports(*this, f, mode < queue::kModeRead ? int32_t(queue::kModeRead) : mode, answer, capacity,
                        config);
    if (!ports.Valid()) {
        *word = medium::kIoFailed;
        return 0;
    }
    const queue::SyncResult r =
        queue::RunSyncRequest(ports, errors_, f.Slave(), config.rs485, config.retries, word);
    return r.returned;
}

// ---- completion ------------------------------------------------------------

void LinkEngine::Dispatch(const Completion &c, const uint8_t *frame, std::size_t size)
{
    if (c.unanswered)
        handler_.OnRequestUnanswered(c.trafficMark);
    switch (c.kind) {
    case Completion::kNothing:
        break;
    case Completion::kTagged:
        if (queue::RouteTag(c.tag) == queue::TagRoute::kPlain) {
            errors_.OnProbeAnswer(c.slave, c.result);  // a probe read
            handler_.OnProbeAnswer(c.slave, c.result);
        }
        else
            handler_.OnTaggedAnswer(c.result, c.tag, c.slave, c.context, c.result == 0 ? frame : nullptr,
                                    c.result == 0 ? size : 0);
        break;
    case Completion::kStateList:
        handler_.OnStateListAnswer(c.slave, frame, size);
        break;
    case Completion::kWaiter:
        if (c.event && !SignalCompletion(c.event))
            handler_.ReportLinkFailure(2);
        break;
    }
}

void LinkEngine::Complete(int slave, int linkResult, const uint8_t *frame, std::size_t size)
{
    const Completion c = queue_->Rings()[slave].CompleteOldest(slave, linkResult, frame, size);
    Dispatch(c, frame, size);
}

void LinkEngine::AfterCompletion()
{
    queue_->Rings().SkipUnanswered();
    if (queue_->Rings().AllIdle() && answerTimer_.load() != -1) {
        answerTimer_.store(-1);
        handler_.Notify(kMsgQueueChanged, 0);
    }
}

void LinkEngine::TrackBoot(const uint8_t *frame)
{
    const frame::BootTrack t = frame::TrackBootMode(frame, config_.pcuByte);
    if (!t.applies)
        return;
    handler_.OnBootMode(t.slave, t.boot);
}

// ---- reader thread ---------------------------------------------------------

void LinkEngine::ReaderBody(WorkerControl &control, void *self)
{
    LinkEngine *engine = static_cast<LinkEngine *>(self);
    engine->readerThreadId_.store(CurrentThreadId());
    engine->ReaderLoop(control);
    engine->readerThreadId_.store(0);
    engine->readerLive_.store(false);   // the last touch of the engine
}

void LinkEngine::ReaderLoop(WorkerControl &control)
{
    uint8_t chunk[512];
    bool backOff = false;
    bool guessFailed = false;   // the last read of a likely size got nothing
    while (!control.StopRequested()) {
        FlushOutgoing();   // what the last round queued (RS485: the next request)
        if (backOff) {
            backOff = false;
            control.Sleep(kFailurePauseMs);
            continue;
        }
        if (!commOn_.load()) {
            control.Sleep(1);
            continue;
        }
        uint8_t pcu;
        {
            LockGuard guard(lock_);
            pcu = config_.pcuByte;
        }
        stream_->SetPcuByte(pcu);

        // How long to wait for bytes: a slice, shortened to what is left of
        // the answer time-out and to the moment a stalled frame candidate
        // must be given up. Past the time-out the medium is still read once,
        // without waiting: the answer may have come while this thread was
        // held (preempted, or waiting for the communication lock), and only
        // a read that began after the time-out and found nothing declares it.
        uint32_t now = clock_.NowMs();
        int32_t wait = kReaderSliceMs;
        const int32_t timer = answerTimer_.load();
        if (timer != -1)
            wait = std::max<int32_t>(0, std::min<int32_t>(wait, timer - SinceAnswerTick(now)));
        const long idle = stream_->MillisUntilIdle(now);
        if (idle >= 0)
            wait = std::min<int32_t>({wait, int32_t(idle), kPartialFrameSliceMs});

        // The read ends the moment the frame (or its first two bytes) is
        // in, not after a quiet gap on the line. Each read costs a round
        // trip through the system (under Wine even when the bytes are
        // there), so while an answer is due and nothing of it is held, the
        // read asks for a whole frame of the likely size: a link busy with
        // like requests then takes one read per answer instead of two. A
        // shorter frame ends such a read only at its short wait; when it
        // got nothing, the next read asks for the header alone.
        std::size_t want = stream_->BytesWanted();
        bool guessed = false;
        if (timer == -1)
            guessFailed = false;
        else if (stream_->Buffered() == 0 && !guessFailed && stream_->LikelyFrameSize() > want) {
            want = stream_->LikelyFrameSize();
            wait = std::min(wait, kGuessedReadMs);
            guessed = true;
        }

        const uint32_t readStart = now;
        std::size_t got = 0;
        readerMedium_->ExpectBytes(want);
        const int result = readerMedium_->Read(chunk, sizeof chunk, wait, &got);
        if (control.StopRequested())
            break;
        now = clock_.NowMs();
        guessFailed = guessed && got == 0;
        if (got > 0) {
            bytesReceived_.fetch_add(got);
            stream_->Push(chunk, got, now);
        } else {
            stream_->CheckIdle(now);
        }

        LockGuard guard(lock_);
        if (!commOn_.load())
            continue;
        if (result != medium::kIoDone && result != medium::kIoTimeout && result != medium::kIoWoken) {
            // The medium failed or saw a line error: what it held is gone.
            if (result == medium::kIoFailed)
                Count(kStatDriver);
            stream_->Reset();
            HandleResult(result, nullptr, 0);
            // A port that fails at once (an adapter pulled out) must not
            // keep this thread spinning: pause before the next read.
            backOff = result == medium::kIoFailed;
            continue;
        }
        for (frame::StreamEvent e; (e = stream_->Poll()) != frame::StreamEvent::kNone;) {
            if (e == frame::StreamEvent::kChecksumError) {
                Count(kStatChecksum);
                HandleResult(5, nullptr, 0);
            } else {
                HandleResult(0, stream_->Frame(), stream_->FrameSize());
            }
        }
        // Unsolicited frames were handled: the per-slave time-outs are
        // looked at once every frame of this read has been, so that an
        // answer behind them completes its request first.
        if (scanDue_) {
            scanDue_ = false;
            ScanTimeouts();
        }
        // No answer within the answer time-out since the line last spoke,
        // and a read that began after it found nothing.
        const int32_t t = answerTimer_.load();
        if (got == 0 && t != -1 && SinceAnswerTick(readStart) >= t) {
            Count(kStatTimeout);
            HandleResult(queue::kLinkNoAnswer, nullptr, 0);
        } else if (got == 0 && t == -1 && config_.rs485) {
            // An idle half-duplex line is polled by the owner's poll step.
            handler_.AfterFrame();
        }
    }
}

void LinkEngine::HandleResult(int result, const uint8_t *frame, std::size_t size)
{
    TapReceived(result, frame, size);
    if (config_.rs485)
        HandleRs485(result, frame, size);
    else
        HandleFullDuplex(result, frame, size);
    // The owner's poll step after each frame; on RS485 after each read.
    if (result == 0 || config_.rs485)
        handler_.AfterFrame();
}

void LinkEngine::HandleFullDuplex(int result, const uint8_t *f, std::size_t size)
{
    if (result != 0) {
        Recover(Recovery::OfLinkError(result));
        return;
    }
    TrackBoot(f);
    const frame::FrameKind kind = frame::ClassifyStart(f[0], config_.pcuByte);
    if (config_.remoteNet && (kind == frame::FrameKind::kAnswer || kind == frame::FrameKind::kRemoteError)) {
        HandleRemoteNet(f, size);
        AfterCompletion();
        return;
    }
    if (kind != frame::FrameKind::kAnswer) {
        handler_.OnUnsolicitedFrame(kind, f, size);
        scanDue_ = true;   // see ReaderLoop
        AfterCompletion();
        return;
    }
    const int slave = f[2] & frame::kSlaveMask;
    switch (queue_->MatchAnswer(slave, f[0])) {
    case AnswerMatch::kNothingPending:
        break;
    case AnswerMatch::kComplete:
        lastAnswerTick_.store(clock_.NowMs());
        Complete(slave, 0, f, size);
        break;
    case AnswerMatch::kLateAnswer:
        handler_.OnAnswerMismatch(lastTrafficMark_, true);
        Count(kStatLateAnswer);
        break;
    default:  // a start byte that belongs to no pending request
        handler_.OnAnswerMismatch(lastTrafficMark_, false);
        Count(kStatStartError);
        Recover(Recovery::OfLinkError(queue::kLinkStartErr));
        break;
    }
    AfterCompletion();
}

// An answer or error frame of a remote instance: the sequence byte before
// its checksum names the request it belongs to (the start byte is the
// server's own). An error frame completes that request with the relayed
// result; the answer of a request that has already ended is ignored; any
// other sequence byte than the oldest pending request's means the two sides
// lost step: that request ends with 4, the others with 12.
void LinkEngine::HandleRemoteNet(const uint8_t *f, std::size_t size)
{
    const bool error = f[0] == frame::kStartRemoteError;
    if (error)
        Count(kStatRemoteError);
    uint8_t frameCopy[frame::kFrameCapacity];
    std::memcpy(frameCopy, f, size);
    uint8_t seq = 0;
    if (size < 5 || frame::RemoveLinkSequence(frameCopy, size, &seq) != frame::kResultOk)
        return;   // too short to carry a sequence byte: no request of ours
    const std::size_t shortened = size - 1;
    const int slave = f[2] & frame::kSlaveMask;
    switch (queue_->MatchAnswer(slave, seq)) {
    case AnswerMatch::kNothingPending:
        break;
    case AnswerMatch::kComplete:
        lastAnswerTick_.store(clock_.NowMs());
        if (error) {
            const uint32_t value = frame::DecodeRemoteErrorValue(f);
            Complete(slave, int32_t(value), nullptr, 0);
            handler_.OnRelayedError(slave, value);
        } else {
            Complete(slave, 0, frameCopy, shortened);
        }
        break;
    case AnswerMatch::kLateAnswer:
        Count(kStatLateAnswer);
        break;
    default:
        Count(kStatNetSync);
        Complete(slave, queue::kLinkNoAnswer, nullptr, 0);
        Recover(Recovery::OfLinkError(queue::kLinkNetSync));
        break;
    }
}

// A line busy with unsolicited frames is never silent for the answer
// time-out: the requests that waited too long are ended here.
void LinkEngine::ScanTimeouts()
{
    const queue::TimeoutScan scan = queue_->ScanTimeouts(clock_.NowMs(), lastAnswerTick_.load(), answerTimer_.load());
    if (scan.all) {
        Count(kStatTimeout);
        Recover(Recovery::OfLinkError(queue::kLinkNoAnswer));
    } else {
        for (int s = 0; s < frame::kSlaveCount; ++s)
            if (scan.slaves & (1u << s)) {
                Count(kStatTimeout);
                Recover(Recovery::OfLinkError(queue::kLinkNoAnswer, s, s + 1));
            }
    }
    AfterCompletion();
}

int32_t LinkEngine::SinceAnswerTick(uint32_t now) const
{
    // Another thread may store a tick later than the caller's now.
    const int32_t since = int32_t(now - lastAnswerTick_.load());
    return since < 0 ? 0 : since;
}

void LinkEngine::SendNextRs485()
{
    queue::RequestRings &rings = queue_->Rings();
    rings.SendUnansweredBursts([this](int, const queue::RingEntry &e) { SendBytes(e.frame, e.frameSize); });
    int slave = 0;
    if (const queue::RingEntry *e = rings.NextRoundRobin(&slave)) {
        SendBytes(e->frame, e->frameSize);
        if (e->mode != queue::kModeNoAnswer) {
            answerTimer_.store(config_.answerTimeoutMs);
            lastAnswerTick_.store(clock_.NowMs());
        }
    }
}

void LinkEngine::HandleRs485(int result, const uint8_t *f, std::size_t size)
{
    // A failed read purges the line; the request in flight ends with the
    // failure below, the others wait their turn.
    if (result != 0)
        Recover(Recovery::PurgeOnly(result));
    const int previous = queue_->Rings().RoundRobinSlave();
    const bool inFlight = queue_->Rings()[previous].InFlight();
    // The line is free: the next request goes out before this answer is
    // handled, so the half-duplex line does not idle meanwhile.
    SendNextRs485();
    if (inFlight) {
        if (result != 0)
            Complete(previous, result, nullptr, 0);
        else if (queue_->MatchAnswer(previous, f[0]) == AnswerMatch::kComplete)
            Complete(previous, 0, f, size);
        else {
            Count(kStatStartError);
            Complete(previous, queue::kLinkNoAnswer, nullptr, 0);
        }
    }
    AfterCompletion();
}

// ---- traffic taps ------------------------------------------------------------

void LinkEngine::TapQueued(const ControllerFrame &f, const RequestSpec &spec, const queue::EnqueueAction &a)
{
    const int slave = f.Slave();
    const int position = a.tookEntry ? int(a.entryIndex) : int(queue_->Rings()[slave].EnqueueIndex());
    const int mark =
        handler_.OnRequestQueued(slave, position, spec.tag, spec.mode, f.b, f.Size(), queue_->SequenceNumbering());
    if (a.tookEntry)
        queue_->Rings()[slave].At(a.entryIndex).trafficMark = mark;
}

void LinkEngine::TapReceived(int result, const uint8_t *frame, std::size_t size)
{
    int slave = 0;
    if (result == 0 && frame && size > 2)
        slave = frame[2] & frame::kSlaveMask;
    else if (config_.rs485)
        slave = queue_->Rings().RoundRobinSlave();
    queue::SlaveRing &ring = queue_->Rings()[slave];
    const uint32_t tag = ring.HasPending() ? ring.Oldest().tag : 0;
    lastTrafficMark_ = handler_.OnTraffic(result, slave, ring.AnswerIndex(), tag, result == 0 ? frame : nullptr,
                                          result == 0 ? size : 0, queue_->SequenceNumbering());
}

}  // namespace tavi::link
