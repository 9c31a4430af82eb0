/*
 * Splits an array transfer into blocks and steers their sending, answering and repeating, without
 * doing any I/O itself. PlanArray fixes element width, address step and block size once; the
 * encode and decode functions then convert single blocks between host memory and frame bytes by
 * that plan. ArrayTransfer is a state machine: Next names the next action, and the caller reports
 * back through Sent or Answered. After an error it lets the blocks in flight finish before it
 * resumes or gives up.
 */
#include "tavi/core/access/array_plan.h"

#include <algorithm>
#include <cstring>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/frame/frame_codec.h"

namespace tavi::access {

using namespace frame;

namespace {

// Each block size is a multiple of 4, so a block holds whole elements of either width: 56 bytes
// are 14 longs or 28 shorts.
constexpr int kHighBlockBytes = 20, kHighSlots = 10;
constexpr int kMidBlockBytes = 56, kMidSlots = 5;
constexpr int kBigBlockBytes = 248, kFastSlots = 5, kSlowSlots = 2;
constexpr int kMaxCount = 0x1FFFFFFF;  // elements whose byte count fits an int

}  // namespace

int PlanArray(const ArrayRequest &req, ArrayPlan *plan)
{
    *plan = ArrayPlan();
    plan->address = req.addressWord;
    plan->read = req.read;
    plan->bufferMode = req.bufferMode;
    plan->floatElements = (req.addressWord & kFloatBit) != 0;
    if (req.count < 1)
        return kOk;
    // Half the limit, because 8-byte elements double the count below: 0x0FFFFFFF becomes
    // 0x1FFFFFFE, and times 4 bytes that is 0x7FFFFFF8, which still fits an int.
    if (req.count > kMaxCount / 2)
        return kWriteSize;

    uint8_t type = 0, flags = 0;
    RvxDatabase::ClassifyAddress(req.addressWord, req.coreType, &type, &flags);
    bool special = (flags & kFlagAltSpace) != 0;
    if (special && !req.read)
        return kWriteDenied;
    int width = AccessSize(req.addressWord, req.coreType);
    int step = RvxDatabase::ElementSize(flags, type, req.boardKind);
    int count = req.count;
    // An 8-byte element goes as two raw 4-byte words: 10 elements become 20 words with address
    // step 2 instead of 4. The mode is forced to words, so no number conversion takes place.
    if (width == 8) {
        if (step != 4 || req.bufferMode < 0)
            return kArrayWidth;
        width = 4;
        count *= 2;
        step = 2;
        plan->bufferMode = kModeWord;
    } else if (width != 2 && width != 4) {
        return kArrayWidth;
    }
    // A 16-bit host buffer has no room for 4-byte elements.
    if (width == 4 && plan->bufferMode < 0)
        return kArrayWidth;
    plan->width = width;
    plan->step = step;
    plan->count = count;
    plan->rawWords = special;

    int total = count * width;
    // This case comes first and so covers both reads and writes.
    if (req.coreType >= 5 && (req.addressWord & kAltSpaceBit)) {
        plan->blockBytes = kHighBlockBytes;
        plan->slots = kHighSlots;
    } else if (!req.read || (total > kBigBlockBytes && !req.fastLink)) {
        plan->blockBytes = kMidBlockBytes;
        plan->slots = kMidSlots;
    } else {
        plan->blockBytes = kBigBlockBytes;
        plan->slots = req.fastLink ? kFastSlots : kSlowSlots;
    }
    plan->blockElements = plan->blockBytes / width;
    return kOk;
}

// Only the bits within kAddressMask move; the bits above them are kept. With step 2, element 14
// lies 28 above the start.
uint32_t ElementAddress(const ArrayPlan &plan, int index)
{
    uint32_t low = (plan.address + static_cast<uint32_t>(index) * static_cast<uint32_t>(plan.step)) &
                   kAddressMask;
    return (plan.address & ~kAddressMask) | low;
}

// host is the start of the whole array and is indexed by block.first, while out starts at the
// block and needs count * width bytes.
void EncodeArrayBlock(const ArrayPlan &plan, const ArrayBlock &block, const void *host,
                      uint8_t *out)
{
    for (int i = 0; i < block.count; ++i) {
        std::size_t e = static_cast<std::size_t>(block.first + i);
        uint8_t *p = out + i * plan.width;
        if (plan.bufferMode > 0) {
            double v = static_cast<const double *>(host)[e];
            if (plan.width == 2)
                PutValue16(p, DoubleToShort(v));
            else
                PutValue32(p, DoubleToWord(v, plan.address));
        } else if (plan.bufferMode == 0) {
            uint32_t w = static_cast<const uint32_t *>(host)[e];
            // Only the low 16 bits are sent, so 70000 goes out as 4464.
            if (plan.width == 2)
                PutValue16(p, static_cast<uint16_t>(w & 0xFFFFu));
            else
                PutValue32(p, w);
        } else {
            PutValue16(p, static_cast<const uint16_t *>(host)[e]);
        }
    }
}

int DecodeArrayAnswer(const uint8_t *answer, int linkResult, const ArrayPlan &plan,
                      const ArrayBlock &block, void *host, uint8_t *status, DecodeKind *kind)
{
    *kind = kDecodeOk;
    // Tested before any byte of the answer is read. The kind matters as much as the code: Next
    // repeats link failures but gives up on slave errors.
    if (linkResult != 0) {
        *kind = kDecodeLink;
        return linkResult;
    }
    if (status)
        *status = answer[2];
    if (!plan.read) {
        // Byte 3 holds the error code of a write, so a shorter answer cannot confirm it.
        if (answer[1] < 4) {
            *kind = kDecodeSlave;
            return kAnswerSize;
        }
        if (answer[3] != 0) {
            *kind = kDecodeSlave;
            return kSlaveErrorBase + answer[3];
        }
        return kOk;
    }
    if (IsErrorAnswer(answer)) {
        *kind = kDecodeSlave;
        return kSlaveErrorBase + answer[3];
    }
    // The length must match exactly; otherwise nothing is stored in host.
    if (AnswerDataLength(answer) != block.bytes) {
        *kind = kDecodeSlave;
        return kAnswerSize;
    }
    const uint8_t *d = answer + 3;
    for (int i = 0; i < block.count; ++i) {
        std::size_t e = static_cast<std::size_t>(block.first + i);
        const uint8_t *p = d + i * plan.width;
        if (plan.bufferMode > 0) {
            double *out = static_cast<double *>(host);
            out[e] = plan.width == 2 ? ShortToDouble(GetValue16(p))
                                     : WordToDouble(GetValue32(p), plan.address);
        } else if (plan.bufferMode == 0) {
            uint32_t *out = static_cast<uint32_t *>(host);
            // 16-bit values are sign-extended: 0xFFFE is stored as 0xFFFFFFFE, which is -2 in an
            // int32_t array. Raw words are copied byte for byte, without GetValue32.
            if (plan.width == 2)
                out[e] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(GetValue16(p))));
            else if (plan.rawWords)
                std::memcpy(&out[e], p, 4);
            else
                out[e] = GetValue32(p);
        } else {
            static_cast<uint16_t *>(host)[e] = GetValue16(p);
        }
    }
    return kOk;
}

ArrayTransfer::ArrayTransfer(const ArrayPlan &plan, int retryCount)
    : plan_(plan), retries_(retryCount < 1 ? 1 : retryCount)
{
    if (plan_.slots > kMaxSlots)
        plan_.slots = kMaxSlots;
    // With fewer than 2 slots no block could ever be sent, since one slot stays free.
    if (plan_.count < 1 || plan_.slots < 2 || plan_.blockElements < 1)
        done_ = true;
}

ArrayTransfer::Action ArrayTransfer::Next(ArrayBlock *block)
{
    for (;;) {
        if (done_)
            return kDone;
        // One slot is kept free, so 5 slots allow 4 blocks in flight. After an error stopped_
        // holds back new blocks.
        if (!stopped_ && queued_ < plan_.count && outstanding_ < plan_.slots - 1) {
            ArrayBlock b;
            b.slot = nextSlot_;
            b.first = queued_;
            // The last block may be shorter: 30 elements at 14 a block give 14, 14 and 2.
            b.count = std::min(plan_.blockElements, plan_.count - queued_);
            b.bytes = b.count * plan_.width;
            b.address = ElementAddress(plan_, queued_);
            // Nothing is counted yet; only Sent moves queued_ on, so a refused block is not passed
            // over.
            pending_ = b;
            *block = b;
            return kSend;
        }
        if (outstanding_ > 0)
            return kWait;
        // Nothing in flight and nothing more may be issued.
        if (error_ == 0) {
            done_ = true;
            result_ = 0;
            return kDone;
        }
        // The count is not reset by a resume, so it limits the failed rounds of the whole
        // transfer.
        ++tries_;
        if (tries_ >= retries_ || errorKind_ == kDecodeSlave) {
            done_ = true;
            result_ = error_;
            return kDone;
        }
        // Noted before error_ is cleared below.
        bool pause = error_ == kCommFail;
        // Resume a whole window of blocks back, never past the first block
        // that failed: blocks already accepted may go again, none is skipped.
        int back = queued_ - plan_.blockElements * plan_.slots;
        // With 14 elements and 5 slots, a failure at 84 with 140 queued resumes at min(140 - 70,
        // 84) = 70. Near the start the difference goes negative and 0 is used.
        queued_ = std::max(0, std::min(back, failedFirst_));
        error_ = 0;
        errorKind_ = kDecodeOk;
        stopped_ = false;
        if (pause)
            return kPause;
    }
}

void ArrayTransfer::Sent(int queueResult)
{
    if (queueResult != 0) {
        // Only the first error is kept, since it decides the result and the resume point.
        if (error_ == 0) {
            error_ = queueResult;
            errorKind_ = kDecodeLink;
            failedFirst_ = pending_.first;
        }
        stopped_ = true;
        return;
    }
    ring_[pending_.slot] = pending_;
    ++outstanding_;
    nextSlot_ = (nextSlot_ + 1) % plan_.slots;
    queued_ += pending_.count;
}

void ArrayTransfer::Answered(int result, DecodeKind kind)
{
    if (outstanding_ == 0)
        return;
    const ArrayBlock &b = ring_[oldest_];
    // Later answers still count down, but cannot replace the first error.
    if (result != 0 && error_ == 0) {
        error_ = result;
        errorKind_ = kind == kDecodeOk ? kDecodeLink : kind;
        failedFirst_ = b.first;
        stopped_ = true;
    }
    // Moves round the ring as nextSlot_ does, which keeps answers matched to blocks in sending
    // order.
    oldest_ = (oldest_ + 1) % plan_.slots;
    --outstanding_;
}

}  // namespace tavi::access
