// Array and block transfer without the threads: the plan of a transfer
// (element width and step, block size, slot count), the encoding of block
// data from the host buffer, the decoding of block answers into it, and the
// state machine that issues blocks, keeps several in flight and resumes
// after a failed block. The threaded layer only sends what the machine asks
// for, waits for the slot it names and reports what came back.
//
// Driver loop (one transfer, under the array transfer lock):
//   ArrayPlan plan; if (int r = PlanArray(req, &plan)) return r;
//   ArrayTransfer t(plan, retries);
//   for (ArrayBlock b;;) switch (t.Next(&b)) {
//     case kSend: build the block (BuildBlockReadFrame, or EncodeArrayBlock +
//                 BuildBlockWriteFrame) into slot b.slot, queue it, then
//                 t.Sent(queueResult);
//     case kWait: wait (bounded) for slot t.Oldest().slot; then
//                 r = DecodeArrayAnswer(answer, resultWord, plan, t.Oldest(),
//                 host, &status, &kind); t.Answered(r, kind);
//     case kPause: sleep the retry pause;
//     case kDone: store t.LastErrorToStore(); return t.Result();
//   }
#pragma once
#include <cstdint>

#include "tavi/core/access/value_convert.h"

namespace tavi::access {

// Buffer modes of the host buffer: doubles (any mode above 0), raw 32-bit
// words (0), 16-bit values (below 0).
constexpr int kModeDouble = 1;
constexpr int kModeWord = 0;
constexpr int kModeShort = -1;

struct ArrayRequest {
    uint32_t addressWord = 0;
    int count = 0;          // elements in the host buffer
    int bufferMode = kModeWord;
    bool read = true;
    int coreType = 0;
    int boardKind = 0;
    bool fastLink = false;  // Ethernet socket link open and protocol level above 15
};

struct ArrayPlan {
    uint32_t address = 0;   // address word of element 0
    int count = 0;          // elements on the wire
    int width = 4;          // 2 or 4 bytes per element on the wire
    int step = 1;           // slave address advance per element
    int bufferMode = kModeWord;
    bool read = true;
    bool floatElements = false;
    bool rawWords = false;  // reads in the special (alternate) space copy words unchanged
    int blockBytes = 0;
    int slots = 0;          // at most slots - 1 blocks outstanding
    int blockElements = 0;
};

// Plans a transfer: 0 with the plan, or the result the transfer returns at
// once: 270 a write into the special (alternate) space, 275 an element width
// the block frames cannot carry (8-byte elements go as twice as many 32-bit
// words in word mode when their step is 4; never in short mode, whose 16-bit
// host buffer could not hold them; 32-bit elements never in short mode), 271
// a count so large its bytes overflow. A count below 1 plans nothing
// (count 0): the transfer returns 0.
int PlanArray(const ArrayRequest &req, ArrayPlan *plan);

// The slave address word of element i (flag bits kept, the address wraps in
// 24 bits).
uint32_t ElementAddress(const ArrayPlan &plan, int index);

struct ArrayBlock {
    int slot = 0;
    int first = 0;          // first element
    int count = 0;          // elements
    int bytes = 0;          // count * width
    uint32_t address = 0;   // address word of the first element
};

// Encodes block.count elements from the host buffer (of the plan's mode)
// into out (block.bytes bytes) in the frame encodings.
void EncodeArrayBlock(const ArrayPlan &plan, const ArrayBlock &block, const void *host,
                      uint8_t *out);

// How a block ended.
enum DecodeKind { kDecodeOk = 0, kDecodeLink = 1, kDecodeSlave = 2 };

// Decodes one block answer (or its link result) into the host buffer:
// a non-zero link result is returned as it stands (kind 1, may be retried);
// writes: byte 3 non-zero gives 400 + it (kind 2); reads: an error answer
// (L = 4) gives 400 + byte 3, a data length other than the block's bytes 114
// (both kind 2). The status byte goes out whenever an answer was looked at.
int DecodeArrayAnswer(const uint8_t *answer, int linkResult, const ArrayPlan &plan,
                      const ArrayBlock &block, void *host, uint8_t *status, DecodeKind *kind);

class ArrayTransfer {
public:
    enum Action { kSend, kWait, kPause, kDone };

    // retryCount: tries in all (below 1 counts as 1).
    ArrayTransfer(const ArrayPlan &plan, int retryCount);

    // The next step. kSend fills *block: send it in its slot, then Sent().
    // kWait: wait for Oldest()'s slot, then Answered(). kPause: sleep the
    // retry pause, then Next() again. kDone: Result().
    Action Next(ArrayBlock *block);
    void Sent(int queueResult);
    void Answered(int result, DecodeKind kind);

    const ArrayBlock &Oldest() const { return ring_[oldest_]; }
    int Outstanding() const { return outstanding_; }
    int Tries() const { return tries_; }
    int Result() const { return result_; }
    // The slave's last error after the transfer: 0 after a slave or answer
    // error (the slave answered), else the result.
    int LastErrorToStore() const { return errorKind_ == kDecodeSlave ? 0 : result_; }
    // Whether a decoded answer is still wanted (no error recorded yet).
    bool Decoding() const { return error_ == 0; }

    static constexpr int kMaxSlots = 10;

private:
    ArrayPlan plan_;
    int retries_;
    ArrayBlock ring_[kMaxSlots];
    ArrayBlock pending_;    // handed out by kSend, waiting for Sent()
    int oldest_ = 0;
    int outstanding_ = 0;
    int nextSlot_ = 0;
    int queued_ = 0;        // elements issued so far
    int error_ = 0;
    DecodeKind errorKind_ = kDecodeOk;
    int failedFirst_ = 0;   // first element of the first failed block
    int tries_ = 0;
    bool stopped_ = false;  // issuing ended by an error
    bool done_ = false;
    int result_ = 0;
};

}  // namespace tavi::access
