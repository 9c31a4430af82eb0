// The receiving side of slave messages, fed with frames by the reader thread:
// unsolicited message frames, answers to the polling of the message number,
// and answers to the reads of message parameters. It keeps the per-slave
// message state (id checks, poll damping, messages waiting for their
// parameters) and tells the controller what to do through MessageSink.
//
// Everything runs on the reader thread of the medium; the receiver has no
// lock of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tavi/core/database/db_records.h"
#include "tavi/core/slavemsg/slave_message.h"

namespace tavi::slavemsg {

constexpr int kPendingPerSlave = 256;
constexpr int kOverrunLimit = 192;   // unanswered requests before messages are dropped

// What the receiver needs from the controller and asks it to do. The
// controller answers the database questions under its database lock.
class MessageSink {
public:
    // ---- facts
    // The slave's message table (null when none) and its size.
    virtual const RvxMessage *MessageTable(int slave, int *count) = 0;
    virtual int ProtocolLevel(int slave) = 0;
    virtual int StateGroupCount(int slave) = 0;
    virtual bool IsPresent(int slave) = 0;
    virtual void SetPresent(int slave, bool present) = 0;
    virtual bool IsRs485() = 0;
    virtual bool RemoteNetOpen() = 0;
    virtual bool AcceptParameters() = 0;       // the switch "Accept msg with parameters"
    virtual int UnansweredRequests(int slave) = 0;
    // "%d/%m/%y %H:%M:%S " of now.
    virtual void TimeText(char *out, std::size_t size) = 0;
    // Short name of a link error (codes above 14 use name 4).
    virtual void LinkErrorName(int linkError, char *out, std::size_t size) = 0;

    // ---- actions
    virtual void SendIdAck(int slave, uint8_t id) = 0;        // message request with the id
    virtual void ClearMessageNumber(int slave) = 0;           // 16-bit write of 0, no answer
    virtual void AskAllStates(int slave) = 0;                 // -1 to the state list enable
    virtual void SetStateBits(int slave, int group, uint16_t bits) = 0;
    virtual void ForwardToLocalNet(const uint8_t *frame, std::size_t size) = 0;
    virtual void CountStatistics(int code) = 0;
    virtual void RequestRepeat(int slave) = 0;
    virtual void GiveUpRepeat(int slave) = 0;                 // -1 to the repeat variable
    // Queues the read of one parameter (tag 0x4000 + slave, privileged);
    // useBootState: read the slave's boot state variable in its place.
    // Returns 0, or the queue's refusal.
    virtual int QueueParameterRead(int slave, uint32_t parameterAddress, bool useBootState) = 0;
    // A report of the library's own (composed with colour 1).
    virtual void Report(const char *text) = 0;
    virtual void OnSlaveStopped(int slave) = 0;
    // Delivers message `index` (0-based) of `slave` expanded with the data of
    // `kind`. errorCode: a slave error met while reading its parameters (the
    // text of that result replaces the message's), else 0.
    virtual void Deliver(int index, int slave, DataKind kind, const uint32_t *words,
                         int errorCode) = 0;

protected:
    ~MessageSink() = default;
};

class MessageReceiver {
public:
    explicit MessageReceiver(MessageSink *sink);

    // The print id buffer size of a slave (1..256): the size of its id history.
    void SetHistorySize(int slave, int size);
    // Forgets the id histories of one slave (0..31) or of all (-1).
    void ResetIdHistory(int slave);

    // An unsolicited message frame (sound, size == L + 1).
    void OnMessageFrame(const uint8_t *frame, std::size_t size);
    // The answer (or link error, then answer may be null) of the poll of a
    // slave's message number.
    void OnPollAnswer(int linkError, int slave, const uint8_t *answer, std::size_t size);
    // The answer (or link error) of one parameter read of a slave.
    void OnParameterAnswer(int linkError, int slave, const uint8_t *answer, std::size_t size);

    int PendingCount(int slave) const;

private:
    struct Pending {
        int index;
        uint32_t values[kMaxWords];
        int remaining;
        uint8_t id;
        bool discard;      // its reads could not all be queued: nothing is delivered
    };
    struct SlaveState {
        MessageIdFilter ids{20};
        Pending ring[kPendingPerSlave];
        int write = 0;
        int read = 0;
        int errorCode = 0;
    };

    void HandleMessage(int index, int slave, const uint8_t *frame, std::size_t size,
                       bool fromPoll);
    void ReadParameters(int index, int slave, const RvxMessage &msg, uint8_t id);

    MessageSink *sink_;
    PollDamping damping_;
    SlaveState slaves_[frame::kSlaveCount];
};

}  // namespace tavi::slavemsg
