/*
 * Merges 16-bit state groups into the caller's tables, clears stored bits, and unpacks state-list
 * answers into group words, keeping no state between calls.
 */
#include "tavi/core/statebits/state_bits.h"

namespace tavi::statebits {

std::vector<StateChange> ApplyStateGroup(RvxStateBits *bits, const RvxState *states, int count, int group,
                                         uint16_t value)
{
    std::vector<StateChange> changes;
    if (!bits || !states || group < 0 || count <= 0)
        return changes;
    for (int k = 0; k < kStatesPerGroup; ++k) {
        const long number = long(group) * kStatesPerGroup + k;
        // With group 2 and count 34, only states 32 and 33 are handled; the remaining bits of
        // value are ignored.
        if (number >= count)
            break;
        RvxStateBits &b = bits[number];
        const int bit = (value >> k) & 1;
        if (b.value == bit && !(b.flags & kFlagChanged))
            continue;
        b.value = bit;
        // The edge flags survive the mask, so the report test below still sees them: flags 0x07
        // become 0x03, and an equal value next time is skipped.
        b.flags = uint8_t(b.flags & ~kFlagsClearedOnStore);
        const bool report = (bit == 1 && (b.flags & kFlagRising)) || (bit == 0 && (b.flags & kFlagFalling));
        changes.push_back({int(number), bit, report, states[number].type, states[number].value});
    }
    return changes;
}

void ClearStateBits(RvxStateBits *bits, int count)
{
    if (!bits)
        return;
    for (int i = 0; i < count; ++i)
        bits[i].value = 0;
}

int DecodeStateList(const uint8_t *frame, std::size_t size, int groupCount, std::vector<uint16_t> *words,
                    int *error)
{
    if (words)
        words->clear();
    if (!frame || size < 5 || std::size_t(frame[1]) + 1 != size)
        return -2;
    const int L = frame[1];
    if (L == 4) {
        if (error)
            *error = frame[3];
        return -1;
    }
    // Words from byte 3 up to the checksum at byte L.
    const int fit = (L - 3) / 2;
    // L = 8 gives fit 2: bytes 3 to 6 are read and the odd byte 7 is dropped.
    int n = 0;
    for (; n < groupCount && n < fit; ++n) {
        if (words)
            words->push_back(uint16_t(frame[3 + 2 * n] | (frame[4 + 2 * n] << 8)));
    }
    return n;
}

}  // namespace tavi::statebits
