/*
 * Turns incoming frames into calls on the sink. Message frames and poll answers meet in
 * HandleMessage, which filters repeated ids, looks the message up and either delivers it at once
 * or lets ReadParameters queue reads of its parameters. OnParameterAnswer fills the oldest waiting
 * entry and delivers it after its last answer. This relies on the answers of a slave coming in the
 * order in which its reads were queued. The ring of waiting messages is kept per slave, the poll
 * damping is shared by all of them.
 */
#include "tavi/core/slavemsg/message_receiver.h"

#include <cstring>

namespace tavi::slavemsg {

namespace {
bool ValidSlave(int s) { return s >= 0 && s < frame::kSlaveCount; }
}  // namespace

MessageReceiver::MessageReceiver(MessageSink *sink) : sink_(sink)
{
    for (SlaveState &s : slaves_)
        std::memset(s.ring, 0, sizeof s.ring);
}

void MessageReceiver::SetHistorySize(int slave, int size)
{
    // Setting a size also forgets the stored ids, because the filter resets itself.
    if (ValidSlave(slave))
        slaves_[slave].ids.SetHistorySize(size < 1 ? 1 : size > 256 ? 256 : size);
}

void MessageReceiver::ResetIdHistory(int slave)
{
    // The loop compares instead of indexing, so a slave number beyond the table changes nothing.
    for (int s = 0; s < frame::kSlaveCount; ++s)
        if (slave < 0 || s == slave)
            slaves_[s].ids.Reset();
}

int MessageReceiver::PendingCount(int slave) const
{
    if (!ValidSlave(slave))
        return 0;
    const SlaveState &s = slaves_[slave];
    // Adding the ring size keeps the result positive after a wrap: write 2 and read 250 give 8.
    return (s.write - s.read + kPendingPerSlave) % kPendingPerSlave;
}

void MessageReceiver::OnMessageFrame(const uint8_t *frame, std::size_t size)
{
    MessageFrame m;
    if (!DecodeMessageFrame(frame, size, &m))
        return;
    // Numbers count from 1 in the frame and from 0 in the table. A number 0 becomes index -1,
    // which HandleMessage reports as out of range.
    HandleMessage(m.number - 1, m.slave, frame, size, false);
    damping_.SetLastSlave(m.slave);
}

void MessageReceiver::OnPollAnswer(int linkError, int slave, const uint8_t *answer,
                                   std::size_t size)
{
    if (!ValidSlave(slave))
        return;
    char time[40], name[40], text[kExpandedTextSize];
    if (linkError != 0) {
        // Only the change from present to absent is reported, so a slave that stays silent does
        // not fill the log at each poll.
        if (sink_->IsPresent(slave)) {
            sink_->SetPresent(slave, false);
            sink_->TimeText(time, sizeof time);
            sink_->LinkErrorName(linkError, name, sizeof name);
            FormatSlaveStopped(time, slave, name, (linkError & 0x40000000) != 0, text,
                               sizeof text);
            sink_->Report(text);
            sink_->OnSlaveStopped(slave);
        }
        return;
    }
    PollAnswer a;
    if (!answer || !DecodePollAnswer(answer, size, &a) || frame::HasBootStatus(answer))
        return;
    // From here on the slave named in the answer counts, not the argument.
    const int h = answer[2] & frame::kSlaveMask;
    if (!sink_->IsPresent(h)) {
        sink_->AskAllStates(h);
        sink_->SetPresent(h, true);
    }
    if (a.kind == PollAnswer::kNone)
        return;
    // Comes after the test for kNone, so empty answers do not use up the countdown. A skipped
    // answer neither clears the message number nor reaches HandleMessage.
    if (damping_.Skip(h))
        return;
    sink_->ClearMessageNumber(h);
    damping_.Arm(h);
    if (a.kind == PollAnswer::kStateChange) {
        int groups = sink_->StateGroupCount(h);
        // A group beyond the last one is stored in the last: group 9 of 4 goes to index 3. Without
        // any groups the bits are dropped.
        if (groups > 0)
            sink_->SetStateBits(h, a.group < groups ? a.group : groups - 1, a.bits);
        return;
    }
    HandleMessage(a.number - 1, h, answer, size, true);
    damping_.SetLastSlave(h);
}

void MessageReceiver::HandleMessage(int index, int slave, const uint8_t *frame, std::size_t size,
                                    bool fromPoll)
{
    int count = 0;
    const RvxMessage *table = sink_->MessageTable(slave, &count);
    const bool inTable = table && index >= 0 && index < count;
    const bool rs485 = sink_->IsRs485();
    // Runs before the id check, so repeated frames are forwarded too.
    if (inTable && !rs485 && !fromPoll)
        sink_->ForwardToLocalNet(frame, size);

    // Duplicates and gaps: only frames with an id, on full-duplex media.
    if (!rs485 && !fromPoll && frame[1] >= 6) {
        IdDecision d = slaves_[slave].ids.Check(frame[5], sink_->ProtocolLevel(slave),
                                                sink_->RemoteNetOpen());
        // A frame can be acknowledged and still be dropped below, as happens with a repeat of the
        // last id.
        if (d.sendAck)
            sink_->SendIdAck(slave, frame[5]);
        if (d.countStatistics)
            sink_->CountStatistics(kStatDuplicate);
        if (d.requestRepeat)
            sink_->RequestRepeat(slave);
        if (d.giveUp)
            sink_->GiveUpRepeat(slave);
        if (!d.deliver)
            return;
    }

    char time[40], text[kExpandedTextSize];
    if (!inTable) {
        sink_->TimeText(time, sizeof time);
        // Adding 1 restores the number as the slave sent it.
        FormatOutOfRange(time, index + 1, slave, text, sizeof text);
        sink_->Report(text);
        return;
    }
    const RvxMessage &msg = table[index];
    if (msg.paramCount > 0 && sink_->AcceptParameters()) {
        // A message frame with words carries the parameters; a poll answer
        // never does (its bytes after the number are no parameters).
        if (!fromPoll && frame[1] > 6) {
            MessageFrame m;
            DecodeMessageFrame(frame, size, &m);
            sink_->Deliver(index, slave, kFrameWords, m.words, 0);
        } else {
            ReadParameters(index, slave, msg, fromPoll ? 0 : frame[5]);
        }
        return;
    }
    sink_->Deliver(index, slave, kNoData, nullptr, 0);
}

void MessageReceiver::ReadParameters(int index, int slave, const RvxMessage &msg, uint8_t id)
{
    SlaveState &s = slaves_[slave];
    // values has kMaxWords places, so further parameters are not read. The caller has checked that
    // paramCount is above 0.
    const int n = msg.paramCount > kMaxWords ? kMaxWords : msg.paramCount;
    char text[kExpandedTextSize];
    const int next = (s.write + 1) % kPendingPerSlave;
    // Checked before anything is queued, so a refusal leaves the ring as it was. One slot always
    // stays free, otherwise a full ring would look like an empty one.
    if (sink_->UnansweredRequests(slave) > kOverrunLimit || next == s.read) {
        FormatOverrun(slave, text, sizeof text);
        sink_->Report(text);
        return;
    }
    Pending &p = s.ring[s.write];
    std::memset(&p, 0, sizeof p);
    p.index = index;
    p.id = id;
    int queued = 0;
    // Reads go out from the last parameter to the first, to match the countdown of remaining: with
    // 3 parameters the answers fill values[2], values[1] and then values[0].
    for (int i = n - 1; i >= 0; --i) {
        const uint32_t address = msg.params[i];
        const bool boot = address < 256 || (address & 0x4000000u) != 0;
        if (sink_->QueueParameterRead(slave, address, boot) != 0)
            break;
        ++queued;
    }
    if (queued == 0) {
        FormatOverrun(slave, text, sizeof text);
        sink_->Report(text);
        return;   // the entry is not kept
    }
    p.remaining = n;
    if (queued < n) {
        // The answers of the reads that went out still come and count down
        // this entry, so they are not taken for the next message's; nothing
        // is delivered for it.
        p.remaining = queued;
        p.discard = true;
        FormatOverrun(slave, text, sizeof text);
        sink_->Report(text);
    }
    // Only now does the entry count as waiting. The returns above leave write alone, so the next
    // message reuses the slot.
    s.write = next;
}

void MessageReceiver::OnParameterAnswer(int linkError, int slave, const uint8_t *answer,
                                        std::size_t size)
{
    if (!ValidSlave(slave))
        return;
    SlaveState &s = slaves_[slave];
    if (s.read == s.write)
        return;   // no message waits for a parameter
    // Answers are matched by order alone: the oldest entry is the one being filled, and remaining
    // tells which of its values comes next.
    Pending &p = s.ring[s.read];
    const int k = p.remaining;
    if (linkError == 0) {
        if (answer && size >= 5 && frame::IsErrorAnswer(answer)) {
            // The first slave error of a message is kept; later ones do not replace it. An error
            // answer counts down like any other.
            if (s.errorCode == 0)
                s.errorCode = frame::kResultSlaveErrorBase + answer[3];
        } else if (answer && size >= 8 && k >= 1 && k <= kMaxWords) {
            p.values[k - 1] = frame::GetValue32(answer + 3);
        }
    } else {
        char time[40], name[40], text[kExpandedTextSize];
        sink_->TimeText(time, sizeof time);
        sink_->LinkErrorName(linkError, name, sizeof name);
        FormatParameterStopped(time, slave, k - 1, name, (linkError & 0x40000000) != 0, text,
                               sizeof text);
        sink_->Report(text);
        sink_->OnSlaveStopped(slave);
    }
    if (k <= 1) {
        // Cleared before the next entry starts, so an error does not pass to the following
        // message.
        const int error = s.errorCode;
        s.errorCode = 0;
        if (linkError == 0 && !p.discard)
            sink_->Deliver(p.index, slave, kReadValues, p.values, error);
        // Freed after Deliver, which gets a pointer into this slot.
        s.read = (s.read + 1) % kPendingPerSlave;
    } else {
        p.remaining = k - 1;
    }
}

}  // namespace tavi::slavemsg
