/*
 * Unpacks process value and state frames from a slave and builds the frames of a keep-alive round.
 * Both decoders first require the length byte plus one to equal the frame size, which puts the
 * checksum at index L and lets them stop before it. DecodeStateFrame also reports which
 * acknowledgement is due but sends nothing, and KeepAliveRound likewise just returns its frames.
 */
#include "tavi/core/procdata/proc_frames.h"

namespace tavi::procdata {

// Values are packed without gaps in mask order. With mask bits 0 and 2 set, values[0] comes from
// byte 5 and values[2] from byte 9. Elements whose bit is clear are left as the caller had them.
int DecodeProcessUpdate(const uint8_t *frame, std::size_t size,
                        int32_t values[kProcessValueCount])
{
    if (!frame || size < 6 || frame[0] != frame::kStartProcessUpdate)
        return -1;
    const std::size_t L = frame[1];
    if (L + 1 != size)
        return -1;
    const uint32_t mask = uint32_t(frame[2]) | (uint32_t(frame[3]) << 8) | (uint32_t(frame[4]) << 16);
    std::size_t pos = 5;
    int count = 0;
    for (int i = 0; i < kProcessValueCount; ++i) {
        if (!(mask & (1u << i)))
            continue;
        if (pos + 4 > L)
            break;   // the frame holds no more values
        values[i] = int32_t(frame::GetValue32(frame + pos));
        pos += 4;
        ++count;
    }
    return count;
}

bool DecodeStateFrame(const uint8_t *frame, std::size_t size, const SlaveFacts &facts,
                      bool remoteNetLink, StateFrameInfo *out)
{
    if (!frame || !out || size < 4)
        return false;
    const uint8_t start = frame[0];
    const int L = frame[1];
    if (start < frame::kStartStateFirst || start > frame::kStartStateLast ||
        std::size_t(L) + 1 != size)
        return false;
    *out = StateFrameInfo();
    // Without a groupCount callback each slave has 0 groups, so no updates are produced.
    auto groups = [&](int slave) { return facts.groupCount ? facts.groupCount(slave) : 0; };

    if (start == 0x47 || start == 0x46) {   // 'G', 'F': one slave, triples
        const int slave = frame[2] & frame::kSlaveMask;
        std::size_t first;
        if (start == 0x47) {
            // Byte 3 holds a flag in its top bit and a count below: 0x85 sets countAckRequest and
            // gives the acknowledge value 0x8005.
            out->countAckRequest = (frame[3] & 0x80) != 0;
            if (!remoteNetLink) {
                out->acknowledge = true;
                out->ackValue = uint16_t(0x8000 + (frame[3] & 0x7F));
            }
            first = 4;
        } else {
            if (!remoteNetLink && facts.protocolLevel && facts.protocolLevel(slave) >= 16) {
                out->acknowledge = true;
                out->ackValue = 0x1001;
            }
            first = 3;
        }
        out->ackSlave = slave;
        const int n = groups(slave);
        // Triples standing wholly before the checksum.
        const int fit = L > int(first) ? (L - int(first)) / 3 : 0;
        // With L 10 and first 4, two triples fit, at bytes 4 to 9. A group number the slave does
        // not have ends the list, but the updates before it are kept.
        for (int i = 0; i < n && i < fit; ++i) {
            const uint8_t *p = frame + first + 3 * i;
            if (p[0] >= n)
                break;
            out->updates.push_back({slave, p[0], uint16_t(p[1] | (p[2] << 8))});
        }
        return true;
    }
    if (start == 0x45) {   // 'E': quadruples of several slaves
        const int fit = (L - 2) / 4;
        for (int i = 0; i < fit && i < 32; ++i) {
            const uint8_t *p = frame + 2 + 4 * i;
            // An impossible slave number ends the list, whereas a slave without groups is only
            // skipped.
            if (p[0] > 31)
                break;
            const int n = groups(p[0]);
            if (n <= 0)
                continue;
            // A group beyond the last is reported as the last one: with 4 groups, 9 becomes 3.
            const int group = p[1] < n ? p[1] : n - 1;
            out->updates.push_back({p[0], group, uint16_t(p[2] | (p[3] << 8))});
        }
        return true;
    }
    // 'D': triples, slave in bits 0..4 and group in bits 4..7 of the first byte.
    const int fit = (L - 2) / 3;
    for (int i = 0; i < fit && i < 16; ++i) {
        const uint8_t *p = frame + 2 + 3 * i;
        const int slave = p[0] & frame::kSlaveMask;
        const int n = groups(slave);
        if (n <= 0)
            continue;
        int group = p[0] >> 4;
        if (group > n - 1)
            group = n - 1;
        out->updates.push_back({slave, group, uint16_t(p[1] | (p[2] << 8))});
    }
    return true;
}

// A flag other than exactly 1 leaves its slave out. The frames come in rising slave order and
// carry the word with no data after it.
std::vector<frame::ControllerFrame> KeepAliveRound(const int copyFlags[frame::kSlaveCount],
                                                   bool remoteNetLink, uint16_t word)
{
    std::vector<frame::ControllerFrame> frames;
    if (remoteNetLink || !copyFlags)
        return frames;
    for (int s = 0; s < frame::kSlaveCount; ++s) {
        if (copyFlags[s] != 1)
            continue;
        frame::ControllerFrame f;
        frame::BuildWordAndDataFrame(f, s, word, nullptr, 0);
        frames.push_back(f);
    }
    return frames;
}

}  // namespace tavi::procdata
