/*
 * Turns frames, link errors and state changes into fixed-size records, keeps them in a ring and
 * moves them to the history file. Each Record call fills a local record and passes it to Append
 * under the mutex; Append stamps it, advances the ring and, in continuous mode, lets Flush write a
 * block once enough is pending. An answer is decoded by the code of its request, which is searched
 * backwards in the same ring, so the request must have been recorded first. In memory mode the
 * file is written by Save alone, which then restarts the ring at position 0.
 */
#include "tavi/core/history/history_recorder.h"

#include "tavi/core/history/history_params.h"
#include "tavi/core/text/text.h"

#include <chrono>
#include <ctime>
#include <new>

namespace tavi {

namespace {

constexpr uint32_t kMinRing = 8192;      // the ring never holds fewer records
// Bounds the time an answer without a request can hold the mutex.
constexpr uint32_t kSearchLimit = 8192;  // records searched back for an answer's request

// Frame bytes with a bound: bytes past the end read as 0, so a short frame
// gives a record, never a read past its buffer.
struct Frame {
    const unsigned char *bytes;
    std::size_t length;
    uint32_t operator[](std::size_t i) const { return i < length ? bytes[i] : 0u; }
    // Highest byte first, unlike Le16 and Le32: the bytes 01 02 03 give 0x010203.
    uint32_t Address(std::size_t i) const { return (*this)[i] << 16 | (*this)[i + 1] << 8 | (*this)[i + 2]; }
    uint32_t Le16(std::size_t i) const { return (*this)[i] | (*this)[i + 1] << 8; }
    uint32_t Le32(std::size_t i) const { return Le16(i) | Le16(i + 2) << 16; }
    // A 32-bit value sent as two 16-bit words, high word first, each low byte first.
    uint32_t Split32(std::size_t i) const { return Le16(i) << 16 | Le16(i + 2); }
};

HistoryRecord Blank()
{
    HistoryRecord r{};
    r.id = -1;
    return r;
}

// Slave 3 at ring position 260 gives 3 * 256 + 4 = 772. The largest id is 31 * 256 + 255 = 8191,
// so a request id never equals the -1 of Blank. The low byte repeats after 256 entries, so an id
// alone is not unique in the ring.
int16_t RequestId(int slave, int ringPosition, const Frame &f, bool sequenceNumbering)
{
    int low = sequenceNumbering ? int(f[0]) : (ringPosition & 0xFF);
    return int16_t((slave & 0x1F) * 256 + low);
}

void DecodeRequest(const Frame &f, HistoryRecord &r)
{
    const uint32_t code = f[3];
    // This is the length the frame states, not the bytes available; Frame still bounds each read
    // if the two differ.
    const uint32_t length = f[1];
    r.kind = uint16_t(code);
    switch (code) {
    case 0: case 4: case 5: case 14: case 16:
        r.address = f.Address(4);
        break;
    case 1: case 3: case 11:
        r.address = f.Address(4);
        r.value1 = f.Split32(7);
        break;
    case 2:
        r.address = f.Address(4);
        r.value1 = f.Le16(7);
        break;
    case 6:
        r.address = f[5];
        r.value1 = f[4];
        break;
    case 7:
        // The function's address is the last three bytes before the checksum.
        r.address = length >= 3 ? f.Address(length - 3) : 0;
        r.value1 = length > 7 ? 1 : 0;
        break;
    case 10:
        r.address = f.Address(4);
        r.value1 = f[7];
        break;
    case 12:
        r.address = f.Address(4) | 0x1000000u;
        break;
    case 13:
        r.address = f.Address(4) | 0x1000000u;
        r.value1 = f[7];
        break;
    case 15:
        // The low half of a 64-bit value, then its high half.
        r.address = f.Address(4);
        r.value1 = f.Split32(7);
        r.value2 = f.Split32(11);
        break;
    case 17:
        r.value1 = f.Le16(4);
        break;
    case 24:
        r.address = f.Le16(4);
        r.value1 = f.Le32(6);
        r.value2 = length;
        break;
    default:
        // All ones stands for a code whose fields are not decoded here; the kind still keeps the
        // code.
        r.address = 0xFFFFFFFFu;
        break;
    }
}

// An answer to a request of code c; the kind gets 0x100 + c and its flags.
void DecodeAnswer(const Frame &f, uint32_t c, HistoryRecord &r)
{
    const uint32_t length = f[1];
    uint32_t kind = kHistoryAnswer + c;
    // The lengths that carry a value are tested first, so that a 4-byte reply to the same codes
    // falls through to the error branch. For code 0, length 7 gives a value, length 4 an error
    // code, and length 6 the kind 0x100 + 1024 = 1280.
    if (((c == 0 || c == 12) && length == 7) || ((c == 10 || c == 13) && length > 4)) {
        r.value1 = f[4] << 24 | f[3] << 16 | f[6] << 8 | f[5];
    } else if ((c == 14 && length == 11) || (c == 16 && length > 4)) {
        r.value1 = f.Le32(3);
        r.value2 = f.Le32(7);
    } else if (c == 8) {
        r.address = length % 2 == 0 ? f[3] : 0;
    } else if (c == 9) {
        if (length == 4)
            r.address = f[3];
        else if (length == 13 || length == 14)
            r.value1 = f[4] * 256 + f[3];
        else
            kind += kHistoryAnswerBadLength;
    } else if (c == 17) {
        r.value1 = length;
        r.address = f[3];
    } else if ((c >= 2 && c <= 5) || (c >= 18 && c <= 31)) {
        // Tested before the length 4 branch, so these codes get the flag whatever the answer's
        // length.
        kind += kHistoryAnswerUnexpected;
    } else if (length == 4) {
        r.address = f[3];  // an error answer: the slave's error code
    } else {
        kind += kHistoryAnswerBadLength;
    }
    r.kind = uint16_t(kind);
}

}  // namespace

HistoryTimeStamp SystemHistoryClock::Now()
{
    using namespace std::chrono;
    std::time_t now = system_clock::to_time_t(system_clock::now());
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    const auto counter = steady_clock::now().time_since_epoch().count();
    // period is the length of one count in seconds, so its inverse is the counts per second:
    // 1/1000000000 gives 1000000000.
    const uint64_t frequency = uint64_t(steady_clock::period::den) / uint64_t(steady_clock::period::num);
    HistoryTimeStamp t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.ticks = HistoryTicks(uint64_t(counter), frequency);
    return t;
}

int HistoryRecorder::Create(const HistoryRecorderConfig &config, HistoryClock *clock, HistoryEvents *events,
                            std::unique_ptr<HistoryRecorder> &out, RingAllocator allocate)
{
    out.reset();
    std::unique_ptr<HistoryRecorder> r(new (std::nothrow) HistoryRecorder());
    if (!r)
        return kHistoryNoMemory;
    HistoryParams limits{};
    limits.maximum = config.maximum;
    limits.linesPerUpdate = config.linesPerUpdate;
    LimitHistoryParams(limits);
    r->clock_ = clock;
    r->events_ = events;
    r->continuous_ = config.updateOnDisk;
    r->maximum_ = uint32_t(limits.maximum);
    r->pcuStartByte_ = config.pcuStartByte;
    // The extra slot is needed because equal read and write positions mean nothing pending: a ring
    // of exactly lines_ slots could never show lines_ records as pending.
    if (r->continuous_) {
        r->lines_ = uint32_t(limits.linesPerUpdate);
        r->capacity_ = r->lines_ + 1 > kMinRing ? r->lines_ + 1 : kMinRing;
    } else {
        r->capacity_ = r->maximum_ > kMinRing ? r->maximum_ : kMinRing;
        r->lines_ = r->capacity_;
    }
    HistoryRecord *ring = allocate ? allocate(r->capacity_) : new (std::nothrow) HistoryRecord[r->capacity_];
    // r is destroyed on this return and out is already empty, so the caller gets no half-built
    // recorder.
    if (ring == nullptr)
        return kHistoryNoMemory;
    r->ring_.reset(ring);
    r->pathOk_ = config.path != nullptr && config.path[0] != '\0' &&
                 CopyText(r->path_, sizeof r->path_, config.path);
    if (!r->pathOk_)
        r->path_[0] = '\0';
    if (r->continuous_ && r->pathOk_) {
        // Created anew; others may read it while it grows.
        r->file_ = std::fopen(r->path_, "w+b");
        if (r->file_ != nullptr) {
            unsigned char header[kHistoryHeaderSize] = {0, 0, 0, 0};
            for (std::size_t i = 0; i < kHistoryTagSize; ++i)
                header[4 + i] = static_cast<unsigned char>(kHistoryTag[i]);
            // The header is flushed at once so that a reader finds it before the first block. If
            // this fails, failed_ makes later saves return kHistoryWriteFailed, whereas a file
            // that could not be opened gives kHistoryNoFile.
            if (std::fwrite(header, 1, sizeof header, r->file_) != sizeof header || std::fflush(r->file_) != 0) {
                r->CloseFile();
                r->failed_ = true;
            }
        }
    }
    out = std::move(r);
    return kHistoryOk;
}

HistoryRecorder::~HistoryRecorder()
{
    CloseFile();
}

void HistoryRecorder::CloseFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        // Null tells Flush and Save that no file takes records, and makes a second call harmless.
        file_ = nullptr;
    }
}

// Adding capacity_ first keeps the unsigned difference from going below zero: write_ 5, read_ 8190
// and capacity_ 8192 give 7.
uint32_t HistoryRecorder::Pending() const
{
    return (write_ + capacity_ - read_) % capacity_;
}

// The caller must hold mutex_. Without stamp the record's own time and date stay; with stamp but
// no clock both words become 0.
int HistoryRecorder::Append(const HistoryRecord &record, bool stamp)
{
    const uint32_t position = write_;
    HistoryRecord &slot = ring_[position];
    slot = record;
    if (stamp) {
        HistoryTimeStamp t{};
        if (clock_ != nullptr)
            t = clock_->Now();
        slot.time = PackHistoryTime(t);
        slot.date = PackHistoryDate(t);
    }
    // Once wrapped_ is set every slot holds a record, and write_ points at the oldest one, which
    // is overwritten next.
    if (++write_ == capacity_) {
        write_ = 0;
        wrapped_ = true;
    }
    savedUnchanged_ = false;
    if (continuous_)
        Flush(lines_);
    return int(position);
}

int HistoryRecorder::RecordRequest(int slave, int ringPosition, uint32_t tag, uint32_t mode,
                                   const unsigned char *frame, std::size_t length, bool sequenceNumbering)
{
    // Four bytes are the least that hold the message code at index 3; missing later bytes read as
    // 0.
    if (frame == nullptr || length < 4)
        return -1;
    const Frame f{frame, length};
    HistoryRecord r = Blank();
    r.mode = mode;
    r.tag = tag;
    r.id = RequestId(slave, ringPosition, f, sequenceNumbering);
    r.slave = f[2] & 0x1F;
    DecodeRequest(f, r);
    std::lock_guard<std::mutex> lock(mutex_);
    return Append(r, true);
}

// Goes from the newest record to older ones, because ids repeat and the latest request is the one
// meant. The caller must hold mutex_.
int HistoryRecorder::FindRequest(int16_t id, uint32_t before) const
{
    // Records older than `before`: all of them past the ring's start only
    // once it wrapped.
    uint32_t older = before;
    // With capacity_ 8192, write_ 100 and before 50, the older records are 100 to 8191 and 0 to
    // 49, 8142 in all.
    if (wrapped_)
        older = before == write_ ? capacity_ : (before + capacity_ - write_) % capacity_;
    uint32_t limit = capacity_ - 1 < kSearchLimit ? capacity_ - 1 : kSearchLimit;
    if (older < limit)
        limit = older;
    uint32_t position = before;
    for (uint32_t i = 0; i < limit; ++i) {
        position = position == 0 ? capacity_ - 1 : position - 1;
        const HistoryRecord &r = ring_[position];
        // Request records that wait for an answer: a frame without answer
        // (mode 0) may carry the same start byte as a sequenced request.
        if (r.kind < kHistoryAnswer && r.id == id && r.mode != 0)
            return int(position);
    }
    return -1;
}

int HistoryRecorder::RecordAnswer(uint32_t errorCode, int slave, int ringPosition, uint32_t tag,
                                  const unsigned char *frame, std::size_t length, bool sequenceNumbering)
{
    HistoryRecord r = Blank();
    // A link error is recorded without reading the frame, so its id stays -1 and MarkLateAnswer
    // passes over it.
    if (errorCode != 0) {
        r.kind = kHistoryLinkError;
        r.value1 = errorCode;
        r.slave = uint32_t(slave) & 0x1F;
        std::lock_guard<std::mutex> lock(mutex_);
        return Append(r, true);
    }
    if (frame == nullptr || length < 2)
        return -1;
    const Frame f{frame, length};
    const uint32_t start = f[0];
    // start lies between 0 and 255, so a pcuStartByte_ of -1 matches no frame.
    if (start == '3' || int(start) == pcuStartByte_)
        return -1;
    r.slave = f[2] & 0x1F;
    if (start >= 'D' && start <= 'G') {
        r.kind = kHistoryStateFrame;
        r.address = start;
        r.value1 = f[3];
        std::lock_guard<std::mutex> lock(mutex_);
        return Append(r, true);
    }
    // Taken before the rest because lastMessageByte_ is shared, and because the search and the
    // append must see the same ring: another thread's record in between could overwrite the
    // request found.
    std::lock_guard<std::mutex> lock(mutex_);
    if (start == 'U') {
        r.kind = kHistoryMessageFrame;
        r.value1 = f.Le16(3);
        r.value2 = f[5] << 8 | f[1];
        // Bit 31 marks a message whose byte 5 equals that of the previous one: 7 with length 9
        // gives 0x0709, and repeated 0x80000709. The initial -1 never matches.
        if (int(f[5]) == lastMessageByte_)
            r.value2 |= 0x80000000u;
        lastMessageByte_ = int(f[5]);
        return Append(r, true);
    }
    r.tag = tag;
    r.id = RequestId(slave, ringPosition, f, sequenceNumbering);
    int request = FindRequest(r.id, write_);
    // Without the request its code is unknown, and with it the meaning of the answer's bytes, so
    // none of them is decoded.
    if (request < 0)
        r.kind = kHistoryAnswerUnmatched;
    else
        DecodeAnswer(f, ring_[request].kind, r);
    return Append(r, true);
}

int HistoryRecorder::RecordStateChange(int slave, uint32_t address, uint32_t value)
{
    HistoryRecord r = Blank();
    r.kind = kHistoryStateChange;
    r.slave = uint32_t(slave);
    r.address = address;
    r.value1 = value;
    r.time = 0;
    // UnpackHistoryTimeStamp reads this value as "no time stamp"; Append must not stamp over it.
    r.date = 0xFFFFFFFFu;
    std::lock_guard<std::mutex> lock(mutex_);
    return Append(r, false);
}

bool HistoryRecorder::HoldsRecord(int position) const
{
    // The sign is tested before the cast, so the -1 of a call that recorded nothing is refused.
    // Before the first wrap, slots from write_ on hold no record.
    return position >= 0 && uint32_t(position) < capacity_ && (wrapped_ || uint32_t(position) < write_);
}

void HistoryRecorder::MarkRequest(int position, bool flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!HoldsRecord(position))
        return;
    HistoryRecord &r = ring_[position];
    if (r.kind >= kHistoryAnswer || r.mode == 0)
        return;   // only a request that waits for an answer carries a mode
    // The upper 24 bits stay: 0x123405 becomes 0x123402. The mode remains nonzero, so FindRequest
    // still finds a marked request and a later call can turn 1 into 2.
    r.mode = (r.mode & ~0xFFu) | (flag ? 2u : 1u);
}

void HistoryRecorder::MarkLateAnswer(int answerPosition)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!HoldsRecord(answerPosition))
        return;
    const HistoryRecord &a = ring_[answerPosition];
    if (a.kind < kHistoryAnswer || a.id == -1)
        return;
    // Searching from the answer's own position keeps a newer request with the same id from being
    // marked.
    const int request = FindRequest(a.id, uint32_t(answerPosition));
    if (request >= 0)
        ring_[request].mode = (ring_[request].mode & ~0xFFu) | 2u;
}

// Needs an open file_ and a count of at most capacity_. A range over the ring's end takes two
// writes: first 8000, count 500 and capacity_ 8192 write 192 records, then 308 from slot 0. A
// count of 0 only flushes.
bool HistoryRecorder::WriteRange(uint32_t first, uint32_t count)
{
    while (count > 0) {
        uint32_t run = capacity_ - first < count ? capacity_ - first : count;
        if (std::fwrite(&ring_[first], kHistoryRecordSize, run, file_) != run)
            return false;
        count -= run;
        first = (first + run) % capacity_;
    }
    return std::fflush(file_) == 0;
}

void HistoryRecorder::Flush(uint32_t n)
{
    if (!continuous_ || file_ == nullptr || written_ >= maximum_)
        return;
    const uint32_t room = maximum_ - written_;
    // Near the maximum a smaller block is enough, or the last records would wait for a full one:
    // with room for 500 and n 1000, writing starts at 500 pending.
    const uint32_t wanted = n < room ? n : room;
    const uint32_t pending = Pending();
    if (pending == 0 || pending < wanted)
        return;
    // Never past the maximum: what does not fit stays in the ring.
    const uint32_t count = pending < room ? pending : room;
    // On failure read_ and written_ keep their values, and the closed file ends all further
    // attempts.
    if (!WriteRange(read_, count)) {
        CloseFile();
        failed_ = true;
        if (events_)
            events_->OnProgress(written_, true);
        return;
    }
    written_ += count;
    read_ = (read_ + count) % capacity_;
    if (events_)
        events_->OnProgress(written_, false);
    if (written_ >= maximum_) {
        std::fflush(file_);
        if (events_)
            events_->OnFileComplete();
        CloseFile();
        if (events_)
            events_->OnProgress(written_, true);
    }
}

int HistoryRecorder::Save()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (continuous_) {
        if (file_ != nullptr) {
            // A block size of 1 writes whatever is pending. Flush may close the file, on failure
            // or at the maximum, so file_ is tested again.
            Flush(1);
            if (file_ != nullptr) {
                if (std::fflush(file_) != 0) {
                    CloseFile();
                    failed_ = true;
                    if (events_)
                        events_->OnProgress(written_, true);
                    return kHistoryWriteFailed;
                }
                if (events_)
                    events_->OnProgress(written_, false);
            }
        }
        if (failed_)
            return kHistoryWriteFailed;
        // A closed file is a success only when it reached the maximum; with room left it was never
        // opened.
        if (file_ == nullptr && written_ < maximum_)
            return kHistoryNoFile;
        return kHistoryOk;
    }
    if (!pathOk_)
        return kHistoryNoFile;
    // A save with nothing recorded since the last one (a save and then a
    // stop) keeps that file instead of replacing its records by none.
    if (savedUnchanged_ && write_ == 0 && !wrapped_)
        return kHistoryOk;
    std::FILE *f = std::fopen(path_, "wb");
    if (f == nullptr)
        return kHistoryNoFile;
    const uint32_t count = wrapped_ ? capacity_ : write_;
    unsigned char header[kHistoryHeaderSize];
    header[0] = uint8_t(count);
    header[1] = uint8_t(count >> 8);
    header[2] = uint8_t(count >> 16);
    header[3] = uint8_t(count >> 24);
    for (std::size_t i = 0; i < kHistoryTagSize; ++i)
        header[4 + i] = static_cast<unsigned char>(kHistoryTag[i]);
    // WriteRange writes to file_, so the file is lent to it for this one call. Once wrapped, the
    // oldest record lies at write_, otherwise at 0.
    file_ = f;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
              WriteRange(wrapped_ ? write_ : 0, count);
    file_ = nullptr;
    // fclose stands first so that the file is closed even after a failed write; its own failure
    // counts too, as buffered data may be lost there.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        return kHistoryWriteFailed;  // the ring keeps its records
    // Reached only after a complete write, so records leave the ring only once they are in the
    // file.
    written_ = count;
    write_ = 0;
    read_ = 0;
    wrapped_ = false;
    savedUnchanged_ = true;
    return kHistoryOk;
}

HistoryRecorderStatus HistoryRecorder::Status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    HistoryRecorderStatus s;
    s.continuous = continuous_;
    s.fileOpen = file_ != nullptr;
    s.written = written_;
    s.maximum = maximum_;
    s.capacity = capacity_;
    s.linesPerUpdate = lines_;
    // After the file is closed nothing is pending any more, so the whole content of the ring is
    // counted, as in memory mode.
    if (continuous_ && file_ != nullptr)
        s.inRing = Pending();
    else
        s.inRing = wrapped_ ? capacity_ : write_;
    return s;
}

}  // namespace tavi
