/*
 * Polls the slaves of the open loader windows for their mode, a few requests at a time, and passes
 * the answers back to the windows. SendNextPollRequest takes the next entry in turn and gives it
 * to the handler's queue; the answer returns through OnPollAnswer, which finds the entry by tag,
 * classifies the bytes and delivers the report. Only the tag ties an answer to its entry, so the
 * entries stay packed from index 0 and the base changes whenever they may have shifted. Calls into
 * the handler are made with the list's lock released.
 */
#include "tavi/core/loader/loader_poll_list.h"

#include <cstring>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::loader {

namespace {
constexpr uint32_t kBootMarkerValue = 0xB00B0055u;
constexpr int kRefusalMasterBoot = 502;
}  // namespace

// The whole block of 16 tags must fit: 0x1FE0 moves to 0x1FF0, whose last tag is 0x1FFF, but from
// 0x1FF0 the next would be 0x2000, so it starts again at 0x1000.
uint32_t NextTagBase(uint32_t base)
{
    base += kPollTagStep;
    return base + kPollTagStep - 1 > kPollTagLast ? kPollTagFirst : base;
}

int LoaderPollList::Add(LoaderPollClient *client, int slave, const uint8_t *frame, std::size_t size,
                        bool newEntry)
{
    // Next copies size bytes into a buffer of the same fixed length without checking again, so an
    // oversized frame has to be refused here.
    if (!client || !frame || size > kPollFrameSize)
        return -1;
    std::lock_guard<std::mutex> guard(lock_);
    int index = -1;
    for (int i = 0; i < count_; ++i)
        if (entries_[i].client == client)
            index = i;
    if (index < 0) {
        if (!newEntry || count_ >= kPollEntries)
            return -1;
        index = count_++;
    }
    Entry &e = entries_[index];
    e.client = client;
    e.slave = slave;
    std::memcpy(e.frame, frame, size);
    e.size = size;
    return index;
}

int LoaderPollList::Remove(LoaderPollClient *client)
{
    std::lock_guard<std::mutex> guard(lock_);
    int index = -1;
    for (int i = 0; i < count_; ++i)
        if (entries_[i].client == client)
            index = i;
    if (index >= 0) {
        for (int i = index; i + 1 < count_; ++i)
            entries_[i] = entries_[i + 1];
        entries_[--count_] = Entry();
        if (sentLast_ >= count_)
            sentLast_ = -1;
    }
    // With the old base kept, removing entry 0 would let a late answer tagged 0x1000 reach the
    // window that moved down into its place; at base 0x1010 that tag names nothing.
    tagBase_ = NextTagBase(tagBase_);
    return index;
}

bool LoaderPollList::Next(PollRequest *request)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0)
        return false;
    // Three entries go out as 0, 1, 2, 0; the start value -1 makes entry 0 the first.
    sentLast_ = sentLast_ + 1 >= count_ ? 0 : sentLast_ + 1;
    const Entry &e = entries_[sentLast_];
    request->index = sentLast_;
    request->slave = e.slave;
    request->tag = tagBase_ + uint32_t(sentLast_);
    std::memcpy(request->frame, e.frame, e.size);
    request->size = e.size;
    return true;
}

bool LoaderPollList::CountStep(int divider)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0 || divider <= 0)
        return false;
    if (++step_ < divider)
        return false;
    step_ = 0;
    return true;
}

int LoaderPollList::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

uint32_t LoaderPollList::TagBase() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return tagBase_;
}

bool LoaderPollList::Contains(const LoaderPollClient *client) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < count_; ++i)
        if (entries_[i].client == client)
            return true;
    return false;
}

// The caller holds lock_, which is not recursive. The lower bound is tested first because the
// unsigned difference would wrap for a smaller tag.
int LoaderPollList::IndexOfTagLocked(uint32_t tag) const
{
    if (tag < tagBase_ || tag - tagBase_ >= uint32_t(count_))
        return -1;
    return int(tag - tagBase_);
}

int LoaderPollList::SlaveOfTag(uint32_t tag) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const int i = IndexOfTagLocked(tag);
    return i < 0 ? -1 : entries_[i].slave;
}

bool LoaderPollList::Deliver(uint32_t tag, int mode, int status, int code)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int i = IndexOfTagLocked(tag);
    if (i < 0)
        return false;
    // The lock is held during the call, so a Remove on another thread waits until the client has
    // returned; a client that called back into the list would deadlock.
    entries_[i].client->OnSlaveState(mode, status, code);
    return true;
}

void LoaderPollList::ForEach(const std::function<void(LoaderPollClient &)> &f)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < count_; ++i)
        f(*entries_[i].client);
}

PollAnswer ClassifyPollAnswer(int result, const uint8_t *frame, std::size_t size)
{
    PollAnswer a;
    if (result >= 1) {
        a.code = result + 100;
        return a;
    }
    // A frame too short for its length byte, or for a value: link error 6
    // (size).
    if (!frame || size < 4 || std::size_t(frame[1]) + 1 > size) {
        a.code = 106;
        return a;
    }
    a.status = frame[2];
    if (frame::IsErrorAnswer(frame)) {
        a.code = 400 + frame[3];
        return a;
    }
    // The value occupies bytes 3 to 6, so the length byte must be at least 7; the check further up
    // already ensured that size covers it.
    if (frame[1] < 7) {
        a.code = 106;
        return a;
    }
    const bool boot = (frame[2] & frame::kStatusBootBit) != 0 || frame::GetValue32(frame + 3) == kBootMarkerValue;
    a.mode = boot ? kModeBoot : kModeNormal;
    return a;
}

int QueueRefusalLinkError(int refusal) { return refusal == kRefusalMasterBoot ? 16 : 4; }

int SendNextPollRequest(LoaderPollList &list, PollHandler &handler)
{
    // Only tags of the current base are counted, so requests sent before a removal no longer use
    // up the limit.
    const uint32_t base = list.TagBase();
    if (handler.CountPendingPollTags(base, base + kPollTagStep) >= kPollInFlight)
        return 0;
    PollRequest request;
    if (!list.Next(&request))
        return 0;
    const int r = handler.EnqueuePollRequest(request);
    if (r == 0)
        return 1;
    // Refusals take the path of real answers: 502 becomes link error 16 and is reported as 116,
    // any other as 104.
    OnPollAnswer(list, handler, request.tag, QueueRefusalLinkError(r), nullptr, 0);
    return 0;
}

void OnPollAnswer(LoaderPollList &list, PollHandler &handler, uint32_t tag, int result, const uint8_t *frame,
                  std::size_t size)
{
    const int slave = list.SlaveOfTag(tag);
    if (slave < 0)
        return;
    const PollAnswer a = ClassifyPollAnswer(result, frame, size);
    if (a.mode != kModeError)
        handler.OnPollBootState(slave, a.mode == kModeBoot);
    // The lock was free since SlaveOfTag, so the window may have gone meanwhile; Deliver looks the
    // tag up again and then drops the report.
    list.Deliver(tag, a.mode, a.status, a.code);
}

}  // namespace tavi::loader
