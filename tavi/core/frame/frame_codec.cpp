/*
 * Builds the controller's request frames and checks and decodes its answers. Byte 1 of a frame, L,
 * is the index of its checksum byte, so a frame is L + 1 bytes long; a builder writes the head,
 * then the payload, and calls FrameChecksum last because the sum covers everything before it.
 * Functions that alter a finished frame correct the checksum by the difference instead of summing
 * again. The answer decoders take no size, so CheckAnswerFrame has to accept an answer before they
 * read it. Addresses, values and 64-bit answers each have their own byte order, so the Put and Get
 * helpers are not interchangeable.
 */
#include "tavi/core/frame/frame_codec.h"

#include <cstring>

namespace tavi::frame {

namespace {

// Bits of the slave number outside the mask are dropped, so an oversized number cannot spill into
// the rest of byte 2, where ApplyCallCounter puts its count.
uint8_t SlaveByte(int slave) { return uint8_t(slave & kSlaveMask); }

// Starts a plain request: start byte, L, slave, code.
void Head(ControllerFrame &f, uint8_t L, int slave, uint8_t code)
{
    f.b[0] = kStartByte;
    f.b[1] = L;
    f.b[2] = SlaveByte(slave);
    f.b[3] = code;
}

}  // namespace

uint8_t SumBytes(const uint8_t *bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return uint8_t(sum);
}

// L must already be set. With L = 7 the bytes 0 to 6 are summed modulo 256 and the result is
// stored in byte 7.
void FrameChecksum(uint8_t *frame)
{
    const uint8_t L = frame[1];
    frame[L] = SumBytes(frame, L);
}

bool FrameIsSound(const uint8_t *frame, std::size_t size)
{
    // The minimum size is tested first, before frame[1] is read; the second test then guarantees
    // that the checksum index lies inside the buffer.
    if (size < std::size_t(kMinL) + 1 || size != std::size_t(frame[1]) + 1)
        return false;
    return SumBytes(frame, frame[1]) == frame[frame[1]];
}

// High byte first: 0x123456 becomes 12 34 56. Bits 24 to 31 are not sent, so whatever they mean
// has to be expressed by the frame's code.
void PutAddress24(uint8_t *p, uint32_t address)
{
    p[0] = uint8_t(address >> 16);
    p[1] = uint8_t(address >> 8);
    p[2] = uint8_t(address);
}

uint32_t GetAddress24(const uint8_t *p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void PutValue16(uint8_t *p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

uint16_t GetValue16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The high word goes first but each word is low byte first: 0x11223344 becomes 22 11 44 33. A
// plain memory copy would give another order.
void PutValue32(uint8_t *p, uint32_t value)
{
    PutValue16(p, uint16_t(value >> 16));
    PutValue16(p + 2, uint16_t(value));
}

uint32_t GetValue32(const uint8_t *p)
{
    return uint32_t(GetValue16(p)) << 16 | GetValue16(p + 2);
}

void PutFloat32(uint8_t *p, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutValue32(p, bits);
}

float GetFloat32(const uint8_t *p)
{
    const uint32_t bits = GetValue32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The low half comes first, yet inside each half the words keep the swapped order of PutValue32.
void PutValue64(uint8_t *p, uint32_t low, uint32_t high)
{
    PutValue32(p, low);
    PutValue32(p + 4, high);
}

// 64-bit answers are plain little-endian across all eight bytes, so this does not undo PutValue64,
// which serves the write request.
uint64_t GetValue64Read(const uint8_t *p)
{
    return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32;
}

uint32_t GetLE32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift; as an int, a top byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLE32(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// ---- builders ---------------------------------------------------------

void BuildReadFrame(ControllerFrame &f, uint32_t address, int slave)
{
    // Four head bytes and three address bytes put the checksum at index 7. The alternate space is
    // chosen through the code, by a bit of the address.
    Head(f, 7, slave, (address & kAltSpaceBit) ? kCodeRead32Alt : kCodeRead32);
    PutAddress24(f.b + 4, address);
    FrameChecksum(f);
}

void BuildRead64Frame(ControllerFrame &f, uint32_t address, int slave)
{
    Head(f, 7, slave, kCodeRead64);
    PutAddress24(f.b + 4, address);
    FrameChecksum(f);
}

void BuildProbeReadFrame(ControllerFrame &f, int slave) { BuildReadFrame(f, kProbeAddress, slave); }

int BuildBlockReadFrame(ControllerFrame &f, uint32_t address, int slave, int byteCount)
{
    // The range is checked before anything is written, so a refused request leaves the frame as it
    // was; the other builders that return a result do the same.
    if (byteCount < 1 || byteCount > kMaxBlockBytes)
        return kResultAnswerTooBig;
    Head(f, 8, slave, (address & kAltSpaceBit) ? kCodeBlockReadAlt : kCodeBlockRead);
    PutAddress24(f.b + 4, address);
    f.b[7] = uint8_t(byteCount);
    FrameChecksum(f);
    return kResultOk;
}

void BuildWrite32Frame(ControllerFrame &f, uint32_t address, int slave, uint32_t value,
                       bool answered)
{
    // The layout is the same either way; only the code tells the controller whether to answer.
    Head(f, 11, slave, answered ? kCodeWrite32Answered : kCodeWrite32);
    PutAddress24(f.b + 4, address);
    PutValue32(f.b + 7, value);
    FrameChecksum(f);
}

void BuildWrite64Frame(ControllerFrame &f, uint32_t address, int slave, uint32_t low,
                       uint32_t high)
{
    Head(f, 15, slave, kCodeWrite64);
    PutAddress24(f.b + 4, address);
    PutValue64(f.b + 7, low, high);
    FrameChecksum(f);
}

void BuildWrite16Frame(ControllerFrame &f, uint32_t address, int slave, uint16_t value)
{
    Head(f, 9, slave, kCodeWrite16);
    PutAddress24(f.b + 4, address);
    PutValue16(f.b + 7, value);
    FrameChecksum(f);
}

namespace {

void PutAddressList(ControllerFrame &f, const uint32_t *addresses, int count)
{
    for (int i = 0; i < count; ++i)
        PutAddress24(f.b + 4 + 3 * i, addresses[i]);
}

}  // namespace

int BuildReadListFrame(ControllerFrame &f, int slave, const uint32_t *addresses, int count)
{
    if (count < 1 || count > kMaxListCount || !addresses)
        return kResultVarCount;
    // Each address takes 3 bytes after the 4-byte head: two addresses lie at 4 and 7, and L = 10
    // is the checksum's index.
    Head(f, uint8_t(3 * count + 4), slave, kCodeReadList);
    PutAddressList(f, addresses, count);
    FrameChecksum(f);
    return kResultOk;
}

int BuildPackedReadFrame(ControllerFrame &f, int slave, const uint32_t *addresses, int count)
{
    if (count < 1 || count > kMaxPackedCount || !addresses)
        return kResultVarCount;
    // One code serves the whole packed list and there is no alternate-space form of it, so a
    // single such address refuses the request.
    for (int i = 0; i < count; ++i)
        if (addresses[i] & kAltSpaceBit)
            return kResultReadDenied;
    Head(f, uint8_t(3 * count + 4), slave, kCodePackedRead);
    PutAddressList(f, addresses, count);
    FrameChecksum(f);
    return kResultOk;
}

void BuildStateSwitchFrame(ControllerFrame &f, int slave, int state, int mode)
{
    Head(f, 6, slave, kCodeStateSwitch);
    // The state has 14 bits: the upper six share byte 4 with the two mode bits, the lower eight
    // fill byte 5. State 0x123 with mode 2 gives 81 23.
    f.b[4] = uint8_t(((unsigned(state) >> 8) & 0x3F) | (unsigned(mode) & 3) << 6);
    f.b[5] = uint8_t(state);
    FrameChecksum(f);
}

void BuildMessageRequestFrame(ControllerFrame &f, int slave, uint16_t value)
{
    Head(f, 6, slave, kCodeMessageRequest);
    PutValue16(f.b + 4, value);
    FrameChecksum(f);
}

void BuildCallFrame(ControllerFrame &f, int slave, uint32_t labelAddress)
{
    Head(f, 7, slave, kCodeCall);
    PutAddress24(f.b + 4, labelAddress);
    FrameChecksum(f);
}

int BuildCallWithArgsFrame(ControllerFrame &f, int slave, uint32_t arrayAddress,
                           const void *values, int count, int elementSize,
                           uint32_t labelAddress)
{
    // The element size is tested first, so the division below it cannot be by zero. Comparing
    // count with a quotient also keeps a huge count from overflowing a product.
    if ((elementSize != 2 && elementSize != 4) || count < 1 ||
        count > kMaxCallArgBytes / elementSize || !values)
        return kResultWriteSize;
    const int bytes = elementSize * count;
    // The 10 is the head (4), the array address (3) and the label address (3). Two 4-byte values
    // make bytes 8 and L 18, with the label address at 15 to 17.
    Head(f, uint8_t(bytes + 10), slave, kCodeCall);
    PutAddress24(f.b + 4, arrayAddress);
    // 16-bit values on this little-endian platform already lie in PutValue16's order and are
    // copied as a block; 32-bit values need their words swapped. The memcpy in the loop also
    // allows an unaligned source array.
    if (elementSize == 2) {
        std::memcpy(f.b + 7, values, std::size_t(bytes));
    } else {
        const uint8_t *raw = static_cast<const uint8_t *>(values);
        for (int i = 0; i < count; ++i) {
            int32_t v;
            std::memcpy(&v, raw + 4 * i, sizeof v);
            PutValue32(f.b + 7 + 4 * i, uint32_t(v));
        }
    }
    PutAddress24(f.b + 7 + bytes, labelAddress);
    FrameChecksum(f);
    return kResultOk;
}

void ApplyCallCounter(ControllerFrame &f, uint32_t counter)
{
    // Multiplying by 32 moves the low three bits of the counter to bits 5 to 7: counter 5 adds
    // 160, and 9 adds 32, the same as 1. The checksum grows by the same amount, which matches the
    // OR only while those bits of byte 2 are clear, so apply this once to a freshly built frame.
    const uint8_t add = uint8_t((counter * 32) & 0xFF);
    f.b[2] = uint8_t(f.b[2] | add);
    f.b[f.L()] = uint8_t(f.b[f.L()] + add);
}

int BuildBlockWriteFrame(ControllerFrame &f, uint32_t address, int slave,
                         const uint8_t *data, int byteCount)
{
    if (byteCount < 1 || byteCount > kMaxBlockBytes || !data)
        return kResultWriteSize;
    Head(f, uint8_t(byteCount + 7), slave, kCodeBlockWrite);
    PutAddress24(f.b + 4, address);
    std::memcpy(f.b + 7, data, std::size_t(byteCount));
    FrameChecksum(f);
    return kResultOk;
}

int BuildGetAndSetFrame(ControllerFrame &f, int slave, uint32_t readAddress, int readCount,
                        uint32_t writeAddress, const uint8_t *writeData, int writeCount)
{
    if (readCount < 0 || readCount > kMaxGetBytes)
        return kResultAnswerTooBig;
    // A write part of zero bytes is allowed with a null pointer; the memcpy is then skipped and
    // the checksum sits at index 11.
    if (writeCount < 0 || writeCount > kMaxSetBytes || (writeCount > 0 && !writeData))
        return kResultWriteSize;
    Head(f, uint8_t(writeCount + 11), slave, kCodeGetAndSet);
    PutAddress24(f.b + 4, readAddress);
    f.b[7] = uint8_t(readCount);
    PutAddress24(f.b + 8, writeAddress);
    if (writeCount > 0)
        std::memcpy(f.b + 11, writeData, std::size_t(writeCount));
    FrameChecksum(f);
    return kResultOk;
}

int BuildWordAndDataFrame(ControllerFrame &f, int slave, uint16_t word, const uint8_t *data,
                          int count)
{
    if (count < 0 || count > kMaxWordData || (count > 0 && !data))
        return kResultWriteSize;
    Head(f, uint8_t(count + 6), slave, kCodeWordAndData);
    PutValue16(f.b + 4, word);
    if (count > 0)
        std::memcpy(f.b + 6, data, std::size_t(count));
    FrameChecksum(f);
    return kResultOk;
}

int BuildFlashWordsFrame(ControllerFrame &f, int slave, uint32_t address,
                         const uint8_t *wordBytes, int wordCount, bool bootKind)
{
    if (wordCount < 1 || wordCount > kMaxFlashWords || !wordBytes)
        return kResultWriteSize;
    Head(f, uint8_t(2 * wordCount + 7), slave, bootKind ? kCodeFlashBoot : kCodeFlash);
    PutAddress24(f.b + 4, address);
    // The words are sent in the byte order the caller supplies; nothing is swapped here.
    std::memcpy(f.b + 7, wordBytes, std::size_t(2 * wordCount));
    FrameChecksum(f);
    return kResultOk;
}

void BuildResyncFrame(ControllerFrame &f, int slave)
{
    BuildReadFrame(f, 0, slave);
    // Index 7 is the checksum of the read frame just built. An inverted byte never equals the
    // original, so this frame fails the sum test on purpose; calling FrameChecksum afterwards
    // would undo that.
    f.b[7] = uint8_t(~f.b[7]);
}

// ---- start bytes and sequence numbers ---------------------------------

uint8_t NextSequenceStart(uint8_t &counter, uint8_t pcuByte)
{
    ++counter;
    uint8_t start = uint8_t(counter | kSequenceBit);
    // A start byte equal to pcuByte is passed over. The counter itself moves on too, so the next
    // call continues after the skipped number.
    if (start == pcuByte) {
        ++counter;
        start = uint8_t(counter | kSequenceBit);
    }
    return start;
}

void SetStartByte(uint8_t *frame, uint8_t start)
{
    const uint8_t L = frame[1];
    // Only the difference is applied: going from 0x10 to 0x90 raises the checksum by 0x80. A frame
    // with a deliberately wrong checksum, such as the resync frame, therefore stays wrong.
    frame[L] = uint8_t(frame[L] + start - frame[0]);
    frame[0] = start;
}

int InsertLinkSequence(uint8_t *frame, std::size_t capacity, uint8_t seq)
{
    const unsigned L = frame[1];
    if (L > 254 || capacity < std::size_t(L) + 2)
        return kResultRs485TooLong;
    const uint8_t sum = frame[L];
    frame[L] = seq;
    // The sequence byte takes the checksum's old place and the checksum moves up one. The extra 1
    // accounts for L itself growing: L 7, sum 0x40 and seq 5 become L 8, byte 7 = 5 and byte 8 =
    // 0x46.
    frame[L + 1] = uint8_t(sum + seq + 1);
    frame[1] = uint8_t(L + 1);
    return kResultOk;
}

int RemoveLinkSequence(uint8_t *frame, std::size_t size, uint8_t *seq)
{
    const unsigned L = frame[1];
    if (L < 4 || size != std::size_t(L) + 1)
        return kResultSizeErr;
    const uint8_t s = frame[L - 1];
    const uint8_t sum = frame[L];
    // Reverses InsertLinkSequence: L 8, sequence 5 and sum 0x46 give back sum 0x40 and L 7. The
    // sum is not verified here, so a damaged frame remains detectable afterwards. The caller's
    // size has to drop by one before CheckAnswerFrame sees the frame.
    frame[L - 1] = uint8_t(sum - s - 1);
    frame[1] = uint8_t(L - 1);
    if (seq)
        *seq = s;
    return kResultOk;
}

// ---- answers ----------------------------------------------------------

int CheckAnswerFrame(const uint8_t *answer, std::size_t size, uint8_t expectedStart)
{
    if (size < std::size_t(kMinL) + 1 || size != std::size_t(answer[1]) + 1)
        return kResultSizeErr;
    // The sum is judged before the start byte, so a damaged answer gives 5 even if its start byte
    // differs as well.
    if (SumBytes(answer, answer[1]) != answer[answer[1]])
        return 5;
    if (answer[0] != expectedStart)
        return 15;
    return kResultOk;
}

int WriteAnswerResult(const uint8_t *answer)
{
    return answer[3] ? kResultSlaveErrorBase + answer[3] : kResultOk;
}

int DecodeRead32Answer(const uint8_t *answer, uint32_t *value)
{
    // The error form is tested before the length, so the slave's own code is reported rather than
    // a size result.
    if (IsErrorAnswer(answer))
        return kResultSlaveErrorBase + answer[3];
    // The value fills bytes 3 to 6, so the checksum cannot lie before index 7; a longer answer is
    // accepted and its extra bytes ignored.
    if (answer[1] < 7)
        return kResultAnswerSize;
    *value = GetValue32(answer + 3);
    return kResultOk;
}

int DecodeRead64Answer(const uint8_t *answer, uint64_t *value)
{
    if (IsErrorAnswer(answer))
        return kResultSlaveErrorBase + answer[3];
    if (answer[1] < 11)
        return kResultAnswerSize;
    *value = GetValue64Read(answer + 3);
    return kResultOk;
}

int CheckDataAnswer(const uint8_t *answer, int expected)
{
    if (IsErrorAnswer(answer))
        return kResultSlaveErrorBase + answer[3];
    // The length must match exactly here, while the value decoders accept longer answers.
    return AnswerDataLength(answer) == expected ? kResultOk : kResultAnswerSize;
}

int DecodeListAnswer(const uint8_t *answer, int count, int32_t *values, int16_t *word)
{
    if (IsErrorAnswer(answer)) {
        switch (answer[3]) {
        case 3: return kResultScopeRestart;
        case 252: return kResultBootMode;
        default: return kResultSlaveErrorBase + answer[3];
        }
    }
    // Three leading bytes, the 16-bit word and 4 bytes per value: two values need L of at least
    // 13. On refusal neither values nor word is written.
    if (count < 0 || int(answer[1]) < 5 + 4 * count)
        return kResultAnswerSize;
    if (word)
        *word = int16_t(GetValue16(answer + 3));
    for (int i = 0; i < count; ++i)
        values[i] = int32_t(GetValue32(answer + 5 + 4 * i));
    return kResultOk;
}

int DecodeRunResult(const uint8_t *answer)
{
    // The byte is taken as signed and mapped by range: 0xFB is -5 and gives 705, 7 gives 1007, and
    // 100 gives 800.
    const int b = int8_t(answer[3]);
    if (b < 0)
        return 700 - b;
    if (b < 100)
        return 1000 + b;
    return 700 + b;
}

// No length is checked; the frame must hold at least 7 bytes.
uint32_t DecodeRemoteErrorValue(const uint8_t *frame) { return GetValue32(frame + 3); }

}  // namespace tavi::frame
