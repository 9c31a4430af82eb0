// The loader poll list of a communication handler: the open loader windows,
// each with the status read request of its slave's `bootst`, sent in turn
// with the tag base + the entry's index and answered on the reader thread.
//
// Entries live from a window's creation until its window goes, whatever
// ends it: the window removes itself, and since answers are delivered under
// the list's lock, no answer reaches a window once it is out of the list.
// Every removal moves the tag base on, so that an answer to a request sent
// before it no longer names an entry.
//
// The lock is a leaf for its users: the reader thread takes it inside
// comLock; nothing that takes comLock (queueing, counting pending tags) is
// ever done while it is held. A client's OnSlaveState runs under it and must
// only store and post.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tavi::loader {

constexpr int kPollEntries = 16;
constexpr std::size_t kPollFrameSize = 16;
constexpr uint32_t kPollTagFirst = 0x1000;   // 4096: the first tag base
constexpr uint32_t kPollTagLast = 0x1FFF;    // 8191
constexpr uint32_t kPollTagStep = 16;
// At most this many status requests of the list wait for their answers.
constexpr int kPollInFlight = 2;

// Slave modes of the reports (also the mode masks of the loader windows'
// buttons).
constexpr int kModeError = 1;
constexpr int kModeNormal = 2;
constexpr int kModeBoot = 4;
constexpr int kModeRefresh = 8;

// A window of the list.
class LoaderPollClient {
public:
    // A mode report: mode, the answer's status byte (0..255, -1 for a
    // refresh) and the result code of an error report.
    virtual void OnSlaveState(int mode, int status, int code) = 0;
    // The handler's polling was resumed.
    virtual void OnPollResumed() {}

protected:
    ~LoaderPollClient() = default;
};

// One request to send.
struct PollRequest {
    int index = -1;
    int slave = 0;
    uint32_t tag = 0;
    uint8_t frame[kPollFrameSize] = {};
    std::size_t size = 0;
};

// The base after base (moved on by 16, 8191 wraps to 4096).
uint32_t NextTagBase(uint32_t base);

class LoaderPollList {
public:
    // Enters the request of a client: a new entry (refused with -1 when the
    // list is full; a client that has an entry already gets it rewritten),
    // or the client's existing entry (-1 when it has none). size is at most
    // kPollFrameSize. Returns the entry's index.
    int Add(LoaderPollClient *client, int slave, const uint8_t *frame, std::size_t size, bool newEntry);
    // Removes the client's entry (the entries after it move down) and moves
    // the tag base on, found or not. Returns the former index or -1.
    int Remove(LoaderPollClient *client);
    // The next entry after the one sent last (round robin); false when the
    // list is empty.
    bool Next(PollRequest *request);
    // The poll step's count: true when the step count reached the divider
    // (it starts again then); never with the divider 0 or an empty list.
    bool CountStep(int divider);

    int Count() const;
    uint32_t TagBase() const;
    bool Contains(const LoaderPollClient *client) const;
    // The slave of the entry a tag names at the current base; -1 when the
    // tag names none (a late answer, or one of a removed entry).
    int SlaveOfTag(uint32_t tag) const;
    // Hands a report to the entry the tag names, under the lock; false when
    // the tag names no entry any more.
    bool Deliver(uint32_t tag, int mode, int status, int code);
    // Calls f for every client, under the lock.
    void ForEach(const std::function<void(LoaderPollClient &)> &f);

private:
    struct Entry {
        LoaderPollClient *client = nullptr;
        int slave = 0;
        uint8_t frame[kPollFrameSize] = {};
        std::size_t size = 0;
    };
    int IndexOfTagLocked(uint32_t tag) const;

    mutable std::mutex lock_;
    Entry entries_[kPollEntries];
    int count_ = 0;
    int sentLast_ = -1;
    int step_ = 0;
    uint32_t tagBase_ = kPollTagFirst;
};

// What a status answer says (the reader's frame, size its bytes): link
// result 1 or more gives mode 1 with result + 100; an error answer mode 1
// with 400 + its error byte; the boot marker or the status byte's boot bit
// boot mode (4); anything else normal mode (2) with code 0. A frame too
// short for a value is shown as link error 6 (106).
struct PollAnswer {
    int mode = kModeError;
    int code = 0;
    int status = 0;
};
PollAnswer ClassifyPollAnswer(int result, const uint8_t *frame, std::size_t size);
// The link error shown for a status request the queue refused: 16 ("Master
// Boot") for 502, else 4 ("No Ans").
int QueueRefusalLinkError(int refusal);

// What sending and answering the list's requests needs of the
// communication handler.
class PollHandler {
public:
    // Requests with tags in [low, high) still waiting for their answers.
    virtual int CountPendingPollTags(uint32_t low, uint32_t high) = 0;
    // Queues the request in callback mode with its tag: 0 or the refusal.
    virtual int EnqueuePollRequest(const PollRequest &request) = 0;
    // An answer said the slave runs in boot mode, or in normal mode.
    virtual void OnPollBootState(int slave, bool boot) {}

protected:
    ~PollHandler() = default;
};

// Sends the next entry's request unless kPollInFlight of the list's
// requests are waiting already: 1 when sent, else 0. A request the queue
// refuses is answered at once as link error 16 or 4, so that its window
// shows it.
int SendNextPollRequest(LoaderPollList &list, PollHandler &handler);
// The answer (frame of size bytes, null for none) or link error of the
// request with the tag: classified, the slave's boot state told to the
// handler, the report handed to the entry's window. Tags that name no entry
// at the current base are ignored.
void OnPollAnswer(LoaderPollList &list, PollHandler &handler, uint32_t tag, int result, const uint8_t *frame,
                  std::size_t size);

}  // namespace tavi::loader
