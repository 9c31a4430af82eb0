// The rules of queueing one request, without locks, threads or media: which
// refusal applies, whether the frame takes a ring entry, which start byte or
// link sequence byte it carries, and what the owner must do next (send now,
// arm the answer timer). The owner calls Enqueue under its communication lock
// and carries out the returned action before leaving the lock, so frames
// leave in ring order.
#pragma once
#include <cstdint>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/queue/request_ring.h"

namespace tavi::queue {

// Refusals of the queue (none of them is an error of the slave).
constexpr int kRefuseRingFull = 151;
constexpr int kRefuseTooLong = 152;     // RS485 frame above 66 bytes; frame too long for the link
constexpr int kRefuseClosed = 153;      // medium closed or communication off
constexpr int kRefuseRemoteDown = 154;  // remote-instance socket not connected
constexpr int kRefuseNoLocal = 155;     // local sending not allowed
constexpr int kRefuseReloadBusy = 156;  // database reload or link recovery in progress
constexpr int kRefuseEthernetDown = 157;
constexpr int kRefuseNotOnEcat = 158;   // slave is not one of the EtherCAT master's
constexpr int kRefuseLinkedStation = 502;
// A synchronous request made on the controller's own reader thread (from a
// host callback): it could never be answered, so it is refused at once.
constexpr int kRefuseOnReader = 159;

inline bool IsQueueRefusal(int code) { return code >= 151 && code <= 159; }

// What the refusals depend on, as the owner sees it when a request comes.
struct QueueGate {
    bool mediumOpen = false;
    bool communicationOn = false;
    bool ethernetSocket = false, ethernetConnected = false;
    bool remoteSocket = false, remoteConnected = false;
    bool localSendingAllowed = false;
    bool reloadBusy = false;
    bool ecatMaster = false, slaveOnEcat = false;
    // The slave is above 0 and the slave before it is in boot mode and
    // defines the linked-station variable: it cannot be reached.
    bool linkedStationInBoot = false;
};
// 0, or the first refusal in the order 153, 157, 154, 155, 156, 158, 502.
// For 502 the owner also writes 502 into the request's result word and sets
// its event (each only when given) and wakes the record sessions.
int CheckRefusal(const QueueGate &gate, bool privileged);

enum class LinkKind {
    kRs485,       // half duplex: the reader drives the line from the rings
    kFullDuplex,  // serial RS232/USB, CAN, Ethernet, EtherCAT
    kRemoteNet,   // another library instance: a sequence byte before the checksum
};

struct RequestSpec {
    uint32_t tag = kTagPlain;
    int32_t mode = kModeNoAnswer;
    int32_t *resultWord = nullptr;
    uint8_t *answerBuffer = nullptr;
    std::size_t answerCapacity = 0;   // bytes the answer buffer holds
    void *event = nullptr;
    bool batch = false;               // more frames follow at once
    const uint16_t *context = nullptr;// 16-bit count, then that many words
};

// How an answer relates to the oldest pending request of its slave.
enum class AnswerMatch {
    kNothingPending,  // nothing to complete: the frame is dropped
    kComplete,        // complete the oldest entry with the frame
    kFailNoAnswer,    // RS485, start byte differs: complete the entry with link result 4
    kLateAnswer,      // outside the window of pending requests: ignore (statistics 22)
    kRecover,         // statistics 9: recover the link with link error 15
    kLinkSyncError,   // remote link, sequence byte differs: statistics 7, recover with
                      // link error 12, complete with link result 4
};

// On a remote link: how far (in sequence numbers, of 128) an answer's
// sequence byte may lie behind the oldest pending request's and still be
// taken for the late answer of a request that has already ended.
constexpr uint8_t kRemoteLateWindow = 64;

// Time-out scan of the reader after an unsolicited frame.
struct TimeoutScan {
    bool all = false;         // no answer for longer than the answer time-out: recover all slaves
    uint32_t slaves = 0;      // else: bit s for each slave whose request has waited too long
};

struct EnqueueAction {
    int result = 0;               // 0, 151 or 152
    bool send = false;            // send the frame (as changed by Enqueue) now
    bool batch = false;           // with the batch flag
    bool armTimer = false;        // the line was idle: set the answer timer and wake the reader
    bool storeAnswerTick = false; // also take the time as the last answer tick
    bool ringFull = false;        // count statistics code 16 and tell the status window
    bool tookEntry = false;
    uint8_t entryIndex = 0;       // the entry, when taken
};

// Holds the rings of all slaves (about 1.3 MB): keep it inside a heap object.
class RequestQueue {
public:
    RequestRings &Rings() { return rings_; }
    const RequestRings &Rings() const { return rings_; }

    void SetLink(LinkKind kind) { link_ = kind; }
    LinkKind Link() const { return link_; }
    void SetSequenceNumbering(bool on) { sequenceOn_ = on; }
    bool SequenceNumbering() const { return sequenceOn_; }
    void SetPcuByte(uint8_t pcu) { pcu_ = pcu; }

    // Queues `frame` for its slave (byte 2). lineIdle: no request is in
    // flight (the answer timer is -1). The frame is changed in place: its
    // sequence start byte, or on a remote link the inserted sequence byte.
    // Full-duplex frames without answer are sent at once, unchanged, and take
    // no entry; a full ring gives 151; an RS485 frame above 66 bytes, or a
    // frame with no room for a remote link's sequence byte, 152.
    EnqueueAction Enqueue(frame::ControllerFrame &frame, const RequestSpec &spec, bool lineIdle,
                          uint32_t nowMs);

    // Matches a received answer of `slave` against its oldest pending entry.
    // `marker` is the answer's start byte, or on a remote link the sequence
    // byte taken out of it.
    AnswerMatch MatchAnswer(int slave, uint8_t marker) const;

    // With a request in flight (answerTimerMs not -1): has the line been
    // silent since lastAnswerTick, or has a slave's newest request waited,
    // for longer than the answer time-out? Ticks are free-running (they wrap).
    TimeoutScan ScanTimeouts(uint32_t nowMs, uint32_t lastAnswerTick, int32_t answerTimerMs) const;

    uint32_t LastEnqueueTick(int slave) const { return lastEnqueue_[slave & frame::kSlaveMask]; }
    uint8_t LinkSequence() const { return linkSeq_; }
    uint8_t SequenceCounter(int slave) const { return seq_[slave & frame::kSlaveMask]; }

    // Empties all rings (the sequence counters go on counting).
    void ClearRingIndexes() { rings_.Clear(); }

private:
    RequestRings rings_;
    LinkKind link_ = LinkKind::kFullDuplex;
    bool sequenceOn_ = false;
    uint8_t pcu_ = 0;
    uint8_t seq_[frame::kSlaveCount] = {};
    uint8_t linkSeq_ = 0;
    uint32_t lastEnqueue_[frame::kSlaveCount] = {};
};

}  // namespace tavi::queue
