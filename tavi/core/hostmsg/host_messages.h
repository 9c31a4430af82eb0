// What a controller hands to its host: the message ring that waitOnMsgP
// empties, the table of host events, and the two host callbacks.
//
// Everything here is plain C++ (std::mutex, std::condition_variable), so the
// same code runs in the library and natively in tests. A host event handle is
// an opaque integer; signalling and closing it is left to the owner through
// EventHandleOps (SetEvent and CloseHandle in the library).
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tavi::hostmsg {

constexpr int kRingSize = 200;          // entries; at most 199 unread messages
constexpr int kEventSlotCount = 200;
constexpr std::size_t kHostTextSize = 152;      // 151 characters and the terminator
constexpr std::size_t kComposedTextSize = 300;  // 299 characters and the terminator
constexpr int kMaxDataWords = 8;

// Results of the host calls.
constexpr int kOk = 0;
constexpr int kEmpty = -2;          // waitOnMsgP: nothing to take
constexpr int kBadSlot = -2;        // event slot outside 0..199
constexpr int kCloseFailed = -3;    // closeEvent: the handle could not be closed
constexpr int kTimedOut = 5;        // waitOnMsgP: no message within the time-out

struct HostMessage {
    char text[kHostTextSize];
    int32_t colour;
    int32_t code;
    int32_t count;                  // 0..8 data words
    int32_t data[kMaxDataWords];
};
static_assert(sizeof(HostMessage) == 196, "host message entry is 196 bytes");

// The 9 words a host receives: the count, then the 8 data words.
struct HostWords {
    int32_t count;
    int32_t data[kMaxDataWords];
};
static_assert(sizeof(HostWords) == 36, "count and 8 data words");

// Host event handle as an integer wide enough for a pointer. 0 and -1 (the
// null handle and the process pseudo handle) are never signalled or closed.
using EventHandle = std::intptr_t;
inline bool IsUsableHandle(EventHandle h) { return h != 0 && h != -1; }

class EventHandleOps {
public:
    virtual void Signal(EventHandle h) = 0;
    virtual bool Close(EventHandle h) = 0;   // false when closing failed

protected:
    ~EventHandleOps() = default;
};

// Number of data words of a message frame of length byte L: (L - 6) / 4,
// limited to 0..8.
int FrameWordCount(int L);

// ---------------------------------------------------------------------------
// The message ring with its message event (auto-reset, not signalled at
// first). Writers push from any thread; a host thread waits and takes.
class MessageRing {
public:
    MessageRing();
    MessageRing(const MessageRing &) = delete;
    MessageRing &operator=(const MessageRing &) = delete;
    // Waits for any thread still inside Wait (see Shutdown).
    ~MessageRing();

    // Appends a message: text cut to 151 characters (null: empty), count
    // limited to 0..8 (words may be null when count is 0). When the ring is
    // full the oldest unread entry is dropped and the lost count grows.
    // Sets the message event. Returns true when an entry was dropped.
    bool Push(const char *text, int32_t colour, int32_t code, const int32_t *words, int count);

    // What waitOnMsgP does. A time-out other than 0 first waits for the
    // message event that long (a negative time-out waits until a message, a
    // Release or Shutdown comes); when it does not come: kTimedOut. Then takes
    // the oldest entry into the outputs (each may be null; text receives up
    // to 152 bytes) and hands out and clears the lost count: kOk; or kEmpty
    // when there is nothing to take. After Shutdown: kEmpty at once.
    int Take(int32_t *code, char *text, int32_t *colour, HostWords *words, int32_t *lost,
             long timeoutMs);

    // releaseWaitMessage: sets the message event, so that a waiting Take
    // wakes (and returns kEmpty when nothing came). True when the event was
    // set (false after Shutdown).
    bool Release();

    // For the controller's destruction: wakes every waiting Take, refuses new
    // waits, and returns only when no thread is inside Take any more. After it
    // the ring may be freed as soon as no new call can reach it.
    void Shutdown();

    int Unread() const;
    int32_t LostCount() const;

private:
    mutable std::mutex lock_;
    std::condition_variable cv_;
    HostMessage entries_[kRingSize];
    int write_ = 0;
    int read_ = 0;
    int32_t lost_ = 0;
    bool signalled_ = false;   // the message event
    bool closed_ = false;
    int inside_ = 0;           // threads inside Take
};

// ---------------------------------------------------------------------------
// The table of 200 host events: each slot keeps a host event handle and the
// text, count and data words of the last message routed to it.
class EventTable {
public:
    explicit EventTable(EventHandleOps *ops);
    EventTable(const EventTable &) = delete;
    EventTable &operator=(const EventTable &) = delete;
    // The table owns the handles it was given: closes each one still held.
    ~EventTable();

    // Clears every slot (handles are forgotten, not closed).
    void Clear();
    // Stores a handle: kOk, kBadSlot. A different handle that the slot held
    // before is closed unless another slot still holds it.
    int Insert(int slot, EventHandle h);
    // Closes the slot's handle (unless another slot holds it too) and clears
    // the slot: kOk, kBadSlot, kCloseFailed (the handle is then kept).
    int Close(int slot);
    // The handle, or kBadSlot.
    EventHandle Get(int slot) const;
    // Copies the slot's last text (152 bytes, may be null) and its count with
    // the data words (may be null): kOk, kBadSlot.
    int GetLastData(int slot, char *text, HostWords *words) const;
    // A routed message: slot 0..199 takes the text (151 characters), the
    // count (0..8) and the words, and its handle is signalled. False when the
    // slot is out of range.
    bool Deliver(int slot, const char *text, int count, const int32_t *words);
    // Closes every handle still held and clears the table.
    void CloseAll();

private:
    struct Slot {
        EventHandle handle;
        char text[kHostTextSize];
        int32_t count;
        int32_t data[kMaxDataWords];
    };
    bool HeldElsewhere(int slot, EventHandle h) const;

    EventHandleOps *ops_;
    mutable std::mutex lock_;
    Slot slots_[kEventSlotCount];
};

// ---------------------------------------------------------------------------
// The ring, the event table and the composed text of one controller.
class HostMessages {
public:
    explicit HostMessages(EventHandleOps *ops) : events_(ops) {}

    MessageRing &Ring() { return ring_; }
    EventTable &Events() { return events_; }

    // setEventCode. 1 at construction.
    void SetEventCode(int32_t code);
    int32_t EventCode() const;

    // The text that the next PushComposed takes: prefix followed by text,
    // 299 characters at most, and its colour.
    void Compose(const char *text, const char *prefix, int32_t colour);
    // Pushes the composed text with the code and words and forgets it, so a
    // later push without a composed text of its own carries an empty text.
    void PushComposed(int32_t code, const int32_t *words, int count);
    // Pushes a message. When the code equals the event code, the count is
    // above 0 and the first word is 0..199, the message also goes to that
    // event slot and its event is signalled.
    void Push(const char *text, int32_t colour, int32_t code, const int32_t *words, int count);

private:
    MessageRing ring_;
    EventTable events_;
    mutable std::mutex composeLock_;
    char composed_[kComposedTextSize] = {};
    int32_t composedColour_ = 0;
    int32_t eventCode_ = 1;
};

// ---------------------------------------------------------------------------
// The host callbacks: each under its own lock, so that a change takes effect
// between two calls. The lock is recursive: a callback may replace itself.
using StateEventCallback = void (*)(int code, int parameter);
using ProcessUpdateCallback = void (*)(const unsigned char *frame);

class HostCallbacks {
public:
    int SetStateCallback(StateEventCallback cb);     // returns 1
    int SetUpdateCallback(ProcessUpdateCallback cb); // returns 1
    // Call the callback when one is set; true when it was called.
    bool OnStateEvent(int code, int parameter);
    bool OnProcessUpdate(const unsigned char *frame);

private:
    std::recursive_mutex stateLock_;
    std::recursive_mutex updateLock_;
    StateEventCallback state_ = nullptr;
    ProcessUpdateCallback update_ = nullptr;
};

}  // namespace tavi::hostmsg
