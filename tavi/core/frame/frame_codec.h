// Controller frames: layout, checksum, value encodings, the frame builders and
// the decoders of answers.
//
// A frame is [start, L, slave|status, code or first answer byte, payload...,
// checksum], L + 1 bytes in all, the checksum being the 8-bit sum of bytes 0
// to L-1 and standing at index L. Every builder here writes a complete frame
// with its checksum into a ControllerFrame (never past its capacity) and
// returns 0, or a result code when the request cannot be expressed as a frame.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi::frame {

// ---- layout -----------------------------------------------------------

constexpr uint8_t kStartByte = 0xAA;          // plain request / answer
constexpr uint8_t kSequenceBit = 0x80;        // start bytes 0x80..0xFF carry a sequence number
constexpr uint8_t kStartProcessUpdate = 0x33; // '3'
constexpr uint8_t kStartStateFirst = 0x44;    // 'D'
constexpr uint8_t kStartStateLast = 0x47;     // 'G'
constexpr uint8_t kStartMessage = 0x55;       // 'U'
constexpr uint8_t kStartRemoteError = 0x77;   // 'w', error frame of a remote library instance

constexpr uint8_t kStatusBootBit = 0x40;      // byte 2 of an answer: slave runs its boot loader
constexpr uint8_t kSlaveMask = 0x1F;
constexpr int kSlaveCount = 32;

constexpr std::size_t kMaxFrameSize = 256;    // L is one byte: at most 255 + 1
// Room for a whole frame plus the sequence byte of a remote link and a spare.
constexpr std::size_t kFrameCapacity = 258;
constexpr std::size_t kRs485MaxFrame = 66;    // longest frame an RS485 ring entry holds
constexpr uint8_t kMinL = 3;                  // start, L, status, checksum

// Address word of a variable: bits 0..23 the address, bit 24 the alternate
// space, bit 29 a float variable. Only the low 24 bits travel in frames.
constexpr uint32_t kAddressMask = 0x00FFFFFF;
constexpr uint32_t kAltSpaceBit = 0x01000000;
constexpr uint32_t kFloatBit = 0x20000000;

constexpr uint32_t kProbeAddress = 0x28000;   // read by the stored-error probe

// Result codes the builders and decoders give.
constexpr int kResultOk = 0;
constexpr int kResultSizeErr = 6;             // frame does not fit where it must go
constexpr int kResultAnswerSize = 114;        // answer carries the wrong number of bytes
constexpr int kResultRs485TooLong = 152;      // also: frame too long for the link
constexpr int kResultBootMode = 261;
constexpr int kResultWriteDenied = 270;
constexpr int kResultWriteSize = 271;         // write buffer size out of range
constexpr int kResultReadDenied = 272;
constexpr int kResultVarCount = 273;          // number of variables out of range
constexpr int kResultAnswerTooBig = 274;
constexpr int kResultScopeRestart = 300;
constexpr int kResultSlaveErrorBase = 400;    // 400 + the slave's error byte

enum MessageCode : uint8_t {
    kCodeRead32 = 0,
    kCodeWrite32Answered = 1,
    kCodeWrite16 = 2,
    kCodeWrite32 = 3,
    kCodeFlashBoot = 4,
    kCodeFlash = 5,
    kCodeStateSwitch = 6,
    kCodeCall = 7,
    kCodeReadList = 9,
    kCodeBlockRead = 10,
    kCodeBlockWrite = 11,
    kCodeRead32Alt = 12,
    kCodeBlockReadAlt = 13,
    kCodeRead64 = 14,
    kCodeWrite64 = 15,
    kCodePackedRead = 16,
    kCodeMessageRequest = 17,
    kCodeGetAndSet = 18,
    kCodeWordAndData = 24,
};

// Limits that follow from L being one byte, and from the slave's buffers.
constexpr int kMaxPackedCount = 20;           // packed read: 1..20 addresses
constexpr int kMaxListCount = 83;             // read list: 3n + 4 <= 255
constexpr int kMaxBlockBytes = 248;           // block read / write data bytes
constexpr int kMaxGetBytes = 248;             // get-and-set: bytes read
constexpr int kMaxSetBytes = 240;             // get-and-set: bytes written
constexpr int kMaxWordData = 249;             // word-and-data: n + 6 <= 255
constexpr int kMaxFlashWords = 124;           // flash words: 2n + 7 <= 255
constexpr int kMaxCallArgBytes = 160;         // call with an argument array

struct ControllerFrame {
    uint8_t b[kFrameCapacity] = {};

    uint8_t Start() const { return b[0]; }
    uint8_t L() const { return b[1]; }
    std::size_t Size() const { return std::size_t(b[1]) + 1; }
    int Slave() const { return b[2] & kSlaveMask; }
    uint8_t Code() const { return b[3]; }
    uint8_t *data() { return b; }
    const uint8_t *data() const { return b; }
};

// ---- checksum ---------------------------------------------------------

uint8_t SumBytes(const uint8_t *bytes, std::size_t count);
// Writes the sum of bytes 0..L-1 into byte L. The caller guarantees L + 1
// bytes of room.
void FrameChecksum(uint8_t *frame);
inline void FrameChecksum(ControllerFrame &f) { FrameChecksum(f.b); }
// True when size >= 4, size == L + 1 and byte L is the sum of bytes 0..L-1.
bool FrameIsSound(const uint8_t *frame, std::size_t size);

// ---- value encodings --------------------------------------------------

// 24-bit address, high byte first.
void PutAddress24(uint8_t *p, uint32_t address);
uint32_t GetAddress24(const uint8_t *p);
// 16-bit value, low byte first.
void PutValue16(uint8_t *p, uint16_t value);
uint16_t GetValue16(const uint8_t *p);
// 32-bit value: the high 16-bit word first, then the low word, each word low
// byte first (bytes 16-23, 24-31, 0-7, 8-15).
void PutValue32(uint8_t *p, uint32_t value);
uint32_t GetValue32(const uint8_t *p);
void PutFloat32(uint8_t *p, float value);
float GetFloat32(const uint8_t *p);
// 64-bit value as written: low 32 bits, then high 32 bits, each as above.
void PutValue64(uint8_t *p, uint32_t low, uint32_t high);
// 64-bit value as read: eight bytes little-endian.
uint64_t GetValue64Read(const uint8_t *p);
// Plain little-endian 32-bit word (parameter words of message frames).
uint32_t GetLE32(const uint8_t *p);
void PutLE32(uint8_t *p, uint32_t value);

// ---- builders ---------------------------------------------------------
// The slave number is masked to bits 0..4. Addresses are address words; only
// bits 0..23 travel, bit 24 selects the alternate-space code where one exists.

// Read 32-bit: code 0, or 12 with address bit 24. L 7.
void BuildReadFrame(ControllerFrame &f, uint32_t address, int slave);
// Read 64-bit: code 14. L 7.
void BuildRead64Frame(ControllerFrame &f, uint32_t address, int slave);
// Probe read of the stored-error short cut (address 0x28000).
void BuildProbeReadFrame(ControllerFrame &f, int slave);
// Block read of byteCount bytes: code 10, or 13 with address bit 24. L 8.
// byteCount 1..248, else kResultAnswerTooBig.
int BuildBlockReadFrame(ControllerFrame &f, uint32_t address, int slave, int byteCount);
// Write 32-bit: code 1 when an answer is wanted, else code 3. L 11.
void BuildWrite32Frame(ControllerFrame &f, uint32_t address, int slave, uint32_t value,
                       bool answered);
// Write 64-bit: code 15, low half then high half. L 15.
void BuildWrite64Frame(ControllerFrame &f, uint32_t address, int slave, uint32_t low,
                       uint32_t high);
// Write 16-bit (no answer): code 2. L 9.
void BuildWrite16Frame(ControllerFrame &f, uint32_t address, int slave, uint16_t value);
// Read list: code 9, n addresses. L 3n + 4. n 1..83, else kResultVarCount.
int BuildReadListFrame(ControllerFrame &f, int slave, const uint32_t *addresses, int count);
// Packed read: code 16. n 1..20 (else kResultVarCount); an address with bit
// 24 gives kResultReadDenied.
int BuildPackedReadFrame(ControllerFrame &f, int slave, const uint32_t *addresses, int count);
// State switch: code 6, L 6. Byte 4: bits 8..13 of the state number in bits
// 0..5 and the mode in bits 6..7; byte 5: bits 0..7 of the state number.
void BuildStateSwitchFrame(ControllerFrame &f, int slave, int state, int mode);
// Message request: code 17 with a 16-bit value, L 6 (state-list request,
// acknowledgements of state frames and of slave messages).
void BuildMessageRequestFrame(ControllerFrame &f, int slave, uint16_t value);
// Call a function at a label address: code 7, L 7.
void BuildCallFrame(ControllerFrame &f, int slave, uint32_t labelAddress);
// Call with an argument array: code 7, L = elementSize * count + 10: the
// array's address, the arguments, the label address. elementSize 2: values
// points to count 16-bit values, copied as they stand; elementSize 4: values
// points to count int32 values, each in the 32-bit encoding. A count below 1
// or above 160 / elementSize, or another element size: kResultWriteSize.
int BuildCallWithArgsFrame(ControllerFrame &f, int slave, uint32_t arrayAddress,
                           const void *values, int count, int elementSize,
                           uint32_t labelAddress);
// Adds a call counter c to a built call frame: bits 5..7 of byte 2 carry its
// low three bits; the checksum is corrected.
void ApplyCallCounter(ControllerFrame &f, uint32_t counter);
// Block write: code 11, L = n + 7, data bytes already encoded. n 1..248, else
// kResultWriteSize.
int BuildBlockWriteFrame(ControllerFrame &f, uint32_t address, int slave,
                         const uint8_t *data, int byteCount);
// Get and set: code 18, L = writeCount + 11. Read count 0..248 (else
// kResultAnswerTooBig), write count 0..240 (else kResultWriteSize).
int BuildGetAndSetFrame(ControllerFrame &f, int slave, uint32_t readAddress, int readCount,
                        uint32_t writeAddress, const uint8_t *writeData, int writeCount);
// Word and data (no answer): code 24, a 16-bit word then n bytes, L n + 6.
// n 0..249, else kResultWriteSize.
int BuildWordAndDataFrame(ControllerFrame &f, int slave, uint16_t word, const uint8_t *data,
                          int count);
// Flash words (no answer): code 4 for the boot program kind, else 5; n words
// as stored in the image (2n raw bytes). L 2n + 7. n 1..124, else
// kResultWriteSize.
int BuildFlashWordsFrame(ControllerFrame &f, int slave, uint32_t address,
                         const uint8_t *wordBytes, int wordCount, bool bootKind);
// Re-synchronisation frame: a read of address 0 whose checksum is inverted,
// so that the slave discards it and re-aligns.
void BuildResyncFrame(ControllerFrame &f, int slave);

// ---- start bytes and sequence numbers ---------------------------------

// Next start byte of a slave's 8-bit sequence counter: the counter grows by
// one and the start byte is the counter with bit 7 set; a start byte equal to
// the PCU start byte is skipped by growing the counter once more.
uint8_t NextSequenceStart(uint8_t &counter, uint8_t pcuByte);
// Replaces byte 0 and corrects the checksum by the difference.
void SetStartByte(uint8_t *frame, uint8_t start);

// The sequence byte of a link to a remote library instance travels just
// before the checksum. Insert: L grows by 1, checksum = old + seq + 1. A frame
// with L above 254, or a buffer without room for L + 2 bytes, is refused with
// kResultRs485TooLong and left unchanged.
int InsertLinkSequence(uint8_t *frame, std::size_t capacity, uint8_t seq);
// Remove: the byte before the checksum is taken out into *seq and L shrinks
// by 1; the checksum is rebuilt (old - seq - 1) so the frame stays sound.
// Needs size == L + 1 and L >= 4 (else kResultSizeErr, frame unchanged).
int RemoveLinkSequence(uint8_t *frame, std::size_t size, uint8_t *seq);

// ---- answers ----------------------------------------------------------

inline bool IsErrorAnswer(const uint8_t *answer) { return answer[1] == 4; }
inline bool HasBootStatus(const uint8_t *answer) { return (answer[2] & kStatusBootBit) != 0; }
inline uint8_t StatusByte(const uint8_t *answer) { return answer[2]; }

// Checks a received answer against the start byte its request was sent with
// and the frame rules: 15 start byte mismatch, 5 checksum error, 6 size
// (shorter than 4 bytes or L + 1 other than size), else 0.
int CheckAnswerFrame(const uint8_t *answer, std::size_t size, uint8_t expectedStart);

// Answer of a write that wants one (codes 1, 6, 15): an L = 4 frame whose
// byte 3 is 0, or the slave's error number (400 + it). Other lengths carry
// byte 3 the same way.
int WriteAnswerResult(const uint8_t *answer);
// Answer of a 32-bit read: an error answer gives 400 + byte 3; an answer too
// short for the value gives kResultAnswerSize; else 0 and *value.
int DecodeRead32Answer(const uint8_t *answer, uint32_t *value);
// Answer of a 64-bit read: bytes 3..10 little-endian.
int DecodeRead64Answer(const uint8_t *answer, uint64_t *value);
// Answer of a read whose data length must be exactly `expected` bytes
// (packed read, get-and-set, block read): error answer 400 + byte 3; another
// length kResultAnswerSize; else 0.
int CheckDataAnswer(const uint8_t *answer, int expected);
inline int AnswerDataLength(const uint8_t *answer) { return int(answer[1]) - 3; }
// Answer of a read list: error code 3 gives 300, 252 gives 261, others 400 +
// code. Success: the 16-bit word of bytes 3..4 and `count` values from byte
// 5 on; an answer too short for them gives kResultAnswerSize.
int DecodeListAnswer(const uint8_t *answer, int count, int32_t *values, int16_t *word);
// Run result of a function call from answer byte 3 (signed b): b < 0 gives
// 700 - b, 0..99 gives 1000 + b (the task number), 100..127 gives 700 + b.
int DecodeRunResult(const uint8_t *answer);
// Link result relayed in an error frame of a remote instance (bytes 3..6).
uint32_t DecodeRemoteErrorValue(const uint8_t *frame);

}  // namespace tavi::frame
