/*
 * Holds the rules for slave messages that need no connection: decoding and building frames,
 * deciding which messages to drop, and preparing texts for display. Decoded frames pass
 * PollDamping or MessageIdFilter, which keep state between calls. PrepareMessage then combines the
 * table record with its data: it derives a plan from the flags, expands the text through the
 * functions of message_format and fills in colour and captions. The Format functions at the end
 * write fixed report lines into bounded buffers.
 */
#include "tavi/core/slavemsg/slave_message.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "tavi/core/result/result_text.h"
#include "tavi/core/slavemsg/message_format.h"
#include "tavi/core/text/text.h"

namespace tavi::slavemsg {

// The length byte L counts all bytes but one, hence size == L + 1. L = 5 is a frame without an id,
// L = 6 adds the id, and each word adds 4: L = 14 carries (14 - 6) / 4 = 2 words. Surplus words
// and an incomplete last one are ignored.
bool DecodeMessageFrame(const uint8_t *frame, std::size_t size, MessageFrame *out)
{
    if (!frame || !out || size < 6 || frame[0] != frame::kStartMessage)
        return false;
    const int L = frame[1];
    if (L < 5 || std::size_t(L) + 1 != size)
        return false;
    *out = MessageFrame();
    out->slave = frame[2] & frame::kSlaveMask;
    // Low byte first: the bytes 0x2C and 0x01 give 300.
    out->number = frame[3] | (frame[4] << 8);
    if (L >= 6) {
        out->hasId = true;
        out->id = frame[5];
    }
    int n = L >= 6 ? (L - 6) / 4 : 0;
    out->wordCount = n > kMaxWords ? kMaxWords : n;
    for (int i = 0; i < out->wordCount; ++i)
        out->words[i] = frame::GetLE32(frame + 6 + 4 * i);
    return true;
}

void BuildMessageFrame(frame::ControllerFrame &f, int slave, int number, uint8_t sequence,
                       const uint32_t *words, int count)
{
    if (count < 0)
        count = 0;
    if (count > kMaxWords)
        count = kMaxWords;
    f = frame::ControllerFrame();
    f.b[0] = frame::kStartMessage;
    // The counterpart of the length rule in DecodeMessageFrame: 2 words give 14.
    f.b[1] = static_cast<uint8_t>(4 * count + 6);
    f.b[2] = static_cast<uint8_t>(slave & frame::kSlaveMask);
    f.b[3] = static_cast<uint8_t>(number & 0xFF);
    f.b[4] = static_cast<uint8_t>((number >> 8) & 0xFF);
    f.b[5] = sequence;
    // Null words with a count above 0 send zeros.
    for (int i = 0; i < count; ++i)
        frame::PutLE32(f.b + 6 + 4 * i, words ? words[i] : 0);
    // Must stay last, once all bytes are set.
    frame::FrameChecksum(f);
}

// True means only that the answer could be read, not that it holds a message: with a zero number,
// kind keeps its default.
bool DecodePollAnswer(const uint8_t *answer, std::size_t size, PollAnswer *out)
{
    if (!answer || !out || size < 8 || answer[1] < 7)
        return false;
    *out = PollAnswer();
    const uint16_t low = static_cast<uint16_t>(answer[5] | (answer[6] << 8));
    // Tested before the number, because bits that are all zero are still a valid state change.
    if (answer[4] == 0x80) {
        out->kind = PollAnswer::kStateChange;
        out->group = answer[3];
        out->bits = low;
    } else if (low != 0) {
        out->kind = PollAnswer::kMessage;
        out->number = low;
    }
    return true;
}

bool PollDamping::Skip(int slave)
{
    // Only answers of the slave armed last are skipped and counted; another slave passes and
    // leaves the countdown alone.
    if (countdown_ != 0 && slave == last_) {
        --countdown_;
        return true;
    }
    return false;
}

void PollDamping::Arm(int slave)
{
    // The next three calls of Skip for this slave return true and the fourth returns false. Arming
    // another slave ends the damping of this one.
    countdown_ = 3;
    last_ = slave;
}

MessageIdFilter::MessageIdFilter(int historySize)
{
    SetHistorySize(historySize);
}

void MessageIdFilter::SetHistorySize(int size)
{
    // 0xFFFF marks a free place and cannot equal an id, which has 8 bits. At least one place is
    // needed, since Check divides by the size.
    history_.assign(std::size_t(size < 1 ? 1 : size), 0xFFFF);
    Reset();
}

void MessageIdFilter::Reset()
{
    std::fill(history_.begin(), history_.end(), uint16_t(0xFFFF));
    write_ = 0;
    lastStored_ = -1;
    // Has no effect until an id is stored, because Check accepts any id while the history is
    // empty.
    expected_ = 0;
    gaps_ = 0;
    // No 8-bit id equals -1, so the first frame after a reset is not taken for a repeat.
    lastId_ = -1;
}

// Uses one of two schemes. From kIdAckProtocolLevel on, frames are acknowledged and only a repeat
// of the id just before is dropped. Below it, an id must be absent from the history and follow
// directly on the last accepted one.
IdDecision MessageIdFilter::Check(uint8_t id, int protocolLevel, bool remoteNetOpen)
{
    IdDecision d;
    if (protocolLevel >= kIdAckProtocolLevel) {
        d.sendAck = !remoteNetOpen;
        if (lastId_ == id) {
            d.countStatistics = true;
            return d;
        }
        lastId_ = id;
        d.deliver = true;
        return d;
    }
    bool empty = true;
    for (uint16_t h : history_) {
        if (h == id)
            return d;   // seen before: dropped silently
        if (h != 0xFFFF)
            empty = false;
    }
    // After id 7 the filter expects 8. If 9 comes instead, a repeat is requested and 9 is not
    // stored, so it can still be accepted after 8. The fifth gap without an accepted frame between
    // gives up and empties the history; that frame is dropped too, but the next one is accepted
    // whatever its id.
    if (!empty && id != expected_) {
        if (++gaps_ < 5) {
            d.requestRepeat = true;
        } else {
            d.countStatistics = true;
            d.giveUp = true;
            Reset();
        }
        return d;
    }
    lastStored_ = write_;
    history_[std::size_t(write_)] = id;
    // The oldest id is overwritten once the history is full.
    write_ = (write_ + 1) % int(history_.size());
    // Wraps with the 8-bit id: 0 follows 255.
    expected_ = (id + 1) & 0xFF;
    gaps_ = 0;
    d.deliver = true;
    return d;
}

DeliveryPlan PlanDelivery(uint32_t flags)
{
    DeliveryPlan p;
    // Saving wins when both flags are set.
    if (flags & kFlagSaveParams)
        p.paramFile = DeliveryPlan::kSave;
    else if (flags & kFlagLoadParams)
        p.paramFile = DeliveryPlan::kLoad;
    p.colourIndex = int(flags & kFlagColourMask);
    if (p.paramFile != DeliveryPlan::kNoParamFile)
        return p;   // a parameter file operation is all that happens
    p.compose = (flags & kFlagCompose) != 0;
    p.messageBox = (flags & kFlagMessageBox) != 0;
    p.beep = (flags & kFlagBeepMask) != 0;
    p.timeInCaption = (flags & kFlagTimeInCaption) != 0;
    return p;
}

void ExpandMessage(const RvxMessage &msg, DataKind kind, const uint32_t *words, char *out,
                   std::size_t size)
{
    char format[sizeof msg.text + 1];
    // The text in the record may fill its field without a terminator, so it is copied into a
    // buffer one byte longer.
    std::size_t n = BoundedLength(msg.text, sizeof msg.text);
    std::memcpy(format, msg.text, n);
    format[n] = '\0';
    if (kind == kFrameWords) {
        uint32_t w[kMaxWords] = {};
        // Copies the whole array, so words must point to kMaxWords values even if the frame
        // carried fewer.
        if (words)
            std::memcpy(w, words, sizeof w);
        FormatSlaveMessage(format, out, size, w, kMaxWords);
    } else if (kind == kReadValues) {
        double v[6] = {};
        // Limits the count to the size of v. Places beyond it stay 0 and print as such.
        int count = msg.paramCount < 0 ? 0 : msg.paramCount > 6 ? 6 : msg.paramCount;
        for (int i = 0; i < count; ++i)
            v[i] = words ? ParameterValue(words[i], msg.params[i]) : 0.0;
        ExpandMessageValues(format, out, size, v, 6);
    } else {
        const double zeros[4] = {};
        ExpandMessageValues(format, out, size, zeros, 4);
    }
}

void PrepareMessage(const RvxMessage &msg, int slave, DataKind kind, const uint32_t *words,
                    const char *errorText, const char *nowText, PreparedMessage *out)
{
    out->plan = PlanDelivery(msg.flags);
    out->colourIndex = out->plan.colourIndex;
    if (errorText) {
        CopyText(out->text, sizeof out->text, errorText);
        // An error text replaces the message and its colour, but the plan still follows the
        // message's flags.
        out->colourIndex = 1;
    } else {
        ExpandMessage(msg, kind, words, out->text, sizeof out->text);
    }
    out->colour = MessagePaletteColour(out->colourIndex);
    // Without the caption flag both captions are built with an empty time.
    const char *time = out->plan.timeInCaption && nowText ? nowText : "";
    FormatCaption(kind, time, slave, out->caption, sizeof out->caption);
    FormatBoxCaption(slave, time, out->boxCaption, sizeof out->boxCaption);
}

void FormatTimeStamp(const std::tm &t, char *out, std::size_t size)
{
    if (!size)
        return;
    // strftime returns 0 when the result does not fit and leaves the buffer undefined, so it is
    // emptied. The text takes 18 characters and a terminator; its last blank separates it from
    // what callers put behind it.
    if (std::strftime(out, size, "%d/%m/%y %H:%M:%S ", &t) == 0)
        out[0] = '\0';
}

void FormatCaption(DataKind kind, const char *timeText, int slave, char *out, std::size_t size)
{
    // The first character shows where the data came from. Without data and time, slave 3 gives "
    // 3:".
    const char marker = kind == kFrameWords ? char(0x10) : kind == kReadValues ? char(0x13) : ' ';
    std::snprintf(out, size, "%c%s%d:", marker, timeText ? timeText : "", slave);
}

void FormatBoxCaption(int slave, const char *timeText, char *out, std::size_t size)
{
    std::snprintf(out, size, "Message from slave %d, %s", slave, timeText ? timeText : "");
}

void FormatSlaveStopped(const char *timeText, int slave, const char *linkErrorName, bool relayed,
                        char *out, std::size_t size)
{
    // Null strings are replaced by empty ones, since "%s" with a null pointer is undefined. The
    // same holds for the other reports.
    std::snprintf(out, size, "%s: Slave %d stop responding: %s%s", timeText ? timeText : "",
                  slave, linkErrorName ? linkErrorName : "", relayed ? " R" : "");
}

void FormatParameterStopped(const char *timeText, int slave, int parameter,
                            const char *linkErrorName, bool relayed, char *out, std::size_t size)
{
    // The parameter is printed as passed; MessageReceiver counts it from 0.
    std::snprintf(out, size, "%s: Slave %d stop responding when reading parameter %d: %s%s",
                  timeText ? timeText : "", slave, parameter,
                  linkErrorName ? linkErrorName : "", relayed ? " R" : "");
}

void FormatOutOfRange(const char *timeText, int number, int slave, char *out, std::size_t size)
{
    std::snprintf(out, size, "%s: message number %d is out of range in slave %d",
                  timeText ? timeText : "", number, slave);
}

void FormatOverrun(int slave, char *out, std::size_t size)
{
    std::snprintf(out, size, "%d: Msg  Overrun", slave);
}

}  // namespace tavi::slavemsg
