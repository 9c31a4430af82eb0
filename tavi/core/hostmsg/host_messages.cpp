/*
 * Carries messages from writer threads to host threads through a fixed ring, and copies those that
 * carry the event code into a table slot whose host event is then signalled. HostMessages::Push
 * does this in order: ring first, then table. Ring, table and composed text each have their own
 * lock, taken one after the other and never nested. Texts and words are copied under these locks,
 * so no pointer into shared storage leaves.
 */
#include "tavi/core/hostmsg/host_messages.h"

#include <chrono>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi::hostmsg {

// Integer division drops a partial word: L = 17 gives 11 / 4 = 2. L = 2 gives -1 and so 0, and L =
// 42 gives 9, cut to 8.
int FrameWordCount(int L)
{
    int n = (L - 6) / 4;
    if (n < 0)
        return 0;
    return n > kMaxDataWords ? kMaxDataWords : n;
}

// Bounds the memcpy calls that follow in Push and Deliver: null words count as 0 whatever count
// says, and 12 becomes 8.
static int ClampCount(int count, const int32_t *words)
{
    if (!words || count < 0)
        return 0;
    return count > kMaxDataWords ? kMaxDataWords : count;
}

// ---- MessageRing ----------------------------------------------------------

MessageRing::MessageRing()
{
    std::memset(entries_, 0, sizeof entries_);
}

MessageRing::~MessageRing()
{
    Shutdown();
}

bool MessageRing::Push(const char *text, int32_t colour, int32_t code, const int32_t *words,
                       int count)
{
    std::lock_guard<std::mutex> g(lock_);
    HostMessage &e = entries_[write_];
    CopyText(e.text, sizeof e.text, text);
    e.colour = colour;
    e.code = code;
    e.count = ClampCount(count, words);
    // Take copies all 8 words, so words left from the entry's previous use must not show behind a
    // shorter message.
    std::memset(e.data, 0, sizeof e.data);
    if (e.count > 0)
        std::memcpy(e.data, words, sizeof(int32_t) * std::size_t(e.count));
    write_ = (write_ + 1) % kRingSize;
    bool dropped = false;
    // Equal indexes mean an empty ring, so a full one gives up its oldest entry. With read_ 0 and
    // write_ 199, this push wraps write_ to 0 and moves read_ to 1: still 199 unread.
    if (write_ == read_) {
        read_ = (read_ + 1) % kRingSize;
        ++lost_;
        dropped = true;
    }
    signalled_ = true;
    // Takers and Shutdown wait on the same cv_, so waking a single thread could wake the wrong
    // one.
    cv_.notify_all();
    return dropped;
}

int MessageRing::Take(int32_t *code, char *text, int32_t *colour, HostWords *words, int32_t *lost,
                      long timeoutMs)
{
    std::unique_lock<std::mutex> g(lock_);
    if (closed_)
        return kEmpty;
    if (timeoutMs != 0) {
        // The wait gives up lock_, so Shutdown can run meanwhile; this count tells it that a
        // thread still has to come back.
        ++inside_;
        auto ready = [this] { return signalled_ || closed_; };
        bool got;
        if (timeoutMs < 0) {
            cv_.wait(g, ready);
            got = true;
        } else {
            got = cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
        }
        --inside_;
        if (closed_) {
            cv_.notify_all();   // Shutdown waits for inside_ to reach 0
            return kEmpty;
        }
        if (!got)
            return kTimedOut;
        signalled_ = false;     // an auto-reset event is consumed by the wait
    }
    // Reached after a wait too: Release sets the event without adding a message.
    if (read_ == write_)
        return kEmpty;
    const HostMessage &e = entries_[read_];
    if (code)
        *code = e.code;
    if (text)
        std::memcpy(text, e.text, sizeof e.text);
    if (colour)
        *colour = e.colour;
    if (words) {
        words->count = e.count;
        std::memcpy(words->data, e.data, sizeof e.data);
    }
    if (lost)
        *lost = lost_;
    lost_ = 0;
    read_ = (read_ + 1) % kRingSize;
    // Several pushes leave just one signal, so the event stays set while entries remain. After two
    // pushes, two waiting calls in a row each get a message.
    signalled_ = read_ != write_;
    return kOk;
}

bool MessageRing::Release()
{
    std::lock_guard<std::mutex> g(lock_);
    if (closed_)
        return false;
    // The flag stays set when nobody waits, so a later Take with a time-out does not block on it.
    signalled_ = true;
    cv_.notify_all();
    return true;
}

// The final wait gives up lock_, which lets woken takers leave and lower inside_. A second call,
// such as the destructor's, finds inside_ at 0 and returns.
void MessageRing::Shutdown()
{
    std::unique_lock<std::mutex> g(lock_);
    closed_ = true;
    cv_.notify_all();
    cv_.wait(g, [this] { return inside_ == 0; });
}

int MessageRing::Unread() const
{
    std::lock_guard<std::mutex> g(lock_);
    // Adding kRingSize keeps the sum from going negative after a wrap: write_ 3 and read_ 198 give
    // 5.
    return (write_ - read_ + kRingSize) % kRingSize;
}

int32_t MessageRing::LostCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lost_;
}

// ---- EventTable -----------------------------------------------------------

EventTable::EventTable(EventHandleOps *ops) : ops_(ops)
{
    std::memset(slots_, 0, sizeof slots_);
}

EventTable::~EventTable()
{
    CloseAll();
}

void EventTable::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    std::memset(slots_, 0, sizeof slots_);
}

// The caller must already hold lock_, which is not recursive.
bool EventTable::HeldElsewhere(int slot, EventHandle h) const
{
    for (int i = 0; i < kEventSlotCount; ++i)
        if (i != slot && slots_[i].handle == h)
            return true;
    return false;
}

int EventTable::Insert(int slot, EventHandle h)
{
    if (slot < 0 || slot >= kEventSlotCount)
        return kBadSlot;
    std::lock_guard<std::mutex> g(lock_);
    EventHandle old = slots_[slot].handle;
    // Storing the same handle again must not close it, hence the test against h.
    if (old != h && IsUsableHandle(old) && !HeldElsewhere(slot, old) && ops_)
        ops_->Close(old);
    slots_[slot].handle = h;
    return kOk;
}

int EventTable::Close(int slot)
{
    if (slot < 0 || slot >= kEventSlotCount)
        return kBadSlot;
    std::lock_guard<std::mutex> g(lock_);
    EventHandle h = slots_[slot].handle;
    if (IsUsableHandle(h) && !HeldElsewhere(slot, h) && ops_ && !ops_->Close(h))
        return kCloseFailed;
    // Only the handle goes; the last text, count and words stay readable through GetLastData.
    slots_[slot].handle = 0;
    return kOk;
}

EventHandle EventTable::Get(int slot) const
{
    if (slot < 0 || slot >= kEventSlotCount)
        return kBadSlot;
    std::lock_guard<std::mutex> g(lock_);
    return slots_[slot].handle;
}

int EventTable::GetLastData(int slot, char *text, HostWords *words) const
{
    if (slot < 0 || slot >= kEventSlotCount)
        return kBadSlot;
    std::lock_guard<std::mutex> g(lock_);
    const Slot &s = slots_[slot];
    if (text)
        std::memcpy(text, s.text, sizeof s.text);
    if (words) {
        words->count = s.count;
        std::memcpy(words->data, s.data, sizeof s.data);
    }
    return kOk;
}

bool EventTable::Deliver(int slot, const char *text, int count, const int32_t *words)
{
    if (slot < 0 || slot >= kEventSlotCount)
        return false;
    std::lock_guard<std::mutex> g(lock_);
    Slot &s = slots_[slot];
    CopyText(s.text, sizeof s.text, text);
    s.count = ClampCount(count, words);
    std::memset(s.data, 0, sizeof s.data);
    if (s.count > 0)
        std::memcpy(s.data, words, sizeof(int32_t) * std::size_t(s.count));
    // Signalled after the data is stored and still under lock_, so a woken host that calls
    // GetLastData sees this message or a newer one, and Close cannot take the handle away in
    // between.
    if (IsUsableHandle(s.handle) && ops_)
        ops_->Signal(s.handle);
    return true;
}

// When slots 3 and 7 share a handle, the pass at 3 zeroes both and closes it, and the pass at 7
// skips.
void EventTable::CloseAll()
{
    std::lock_guard<std::mutex> g(lock_);
    for (int i = 0; i < kEventSlotCount; ++i) {
        EventHandle h = slots_[i].handle;
        if (!IsUsableHandle(h))
            continue;
        // Close each handle once, however many slots hold it.
        for (int j = i; j < kEventSlotCount; ++j)
            if (slots_[j].handle == h)
                slots_[j].handle = 0;
        if (ops_)
            ops_->Close(h);
    }
    std::memset(slots_, 0, sizeof slots_);
}

// ---- HostMessages ---------------------------------------------------------

void HostMessages::SetEventCode(int32_t code)
{
    std::lock_guard<std::mutex> g(composeLock_);
    eventCode_ = code;
}

int32_t HostMessages::EventCode() const
{
    std::lock_guard<std::mutex> g(composeLock_);
    return eventCode_;
}

void HostMessages::Compose(const char *text, const char *prefix, int32_t colour)
{
    std::lock_guard<std::mutex> g(composeLock_);
    CopyText(composed_, sizeof composed_, prefix);
    AppendText(composed_, sizeof composed_, text);
    composedColour_ = colour;
}

void HostMessages::PushComposed(int32_t code, const int32_t *words, int count)
{
    char text[kComposedTextSize];
    int32_t colour;
    {
        // The lock ends with this block because Push calls EventCode, which takes composeLock_
        // again and would deadlock. The colour is not reset, unlike the text.
        std::lock_guard<std::mutex> g(composeLock_);
        std::memcpy(text, composed_, sizeof text);
        colour = composedColour_;
        composed_[0] = '\0';
    }
    Push(text, colour, code, words, count);
}

void HostMessages::Push(const char *text, int32_t colour, int32_t code, const int32_t *words,
                        int count)
{
    ring_.Push(text, colour, code, words, count);
    // The same clamp as in the ring makes n > 0 prove that words[0] can be read. With event code
    // 1, code 1 and words {5, 70}, slot 5 receives both words, its own number included.
    int n = ClampCount(count, words);
    if (code == EventCode() && n > 0 && words[0] >= 0 && words[0] < kEventSlotCount)
        events_.Deliver(words[0], text, n, words);
}

// ---- HostCallbacks --------------------------------------------------------

int HostCallbacks::SetStateCallback(StateEventCallback cb)
{
    // OnStateEvent holds this lock during the call, so a change from another thread waits until a
    // running callback returns. A null cb turns the calls off.
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    state_ = cb;
    return 1;
}

int HostCallbacks::SetUpdateCallback(ProcessUpdateCallback cb)
{
    std::lock_guard<std::recursive_mutex> g(updateLock_);
    update_ = cb;
    return 1;
}

bool HostCallbacks::OnStateEvent(int code, int parameter)
{
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    if (!state_)
        return false;
    state_(code, parameter);
    return true;
}

bool HostCallbacks::OnProcessUpdate(const unsigned char *frame)
{
    std::lock_guard<std::recursive_mutex> g(updateLock_);
    if (!update_)
        return false;
    update_(frame);
    return true;
}

}  // namespace tavi::hostmsg
