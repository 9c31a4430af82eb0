// The byte stream of a line cut into frames: any bytes, in any split, with
// the line going quiet in between.
//
// Input: PCU start byte, idle limit, then chunks of [length, pause, bytes]:
// `pause` milliseconds pass before the chunk arrives (above 200: the line
// idles first and the reader asks CheckIdle, 255: the medium is purged).
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/frame/frame_stream.h"

using namespace tavi::frame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    FrameStream stream(in.Byte(), 1 + in.Byte());
    uint32_t now = in.Word();
    uint64_t pushed = 0;
    uint64_t cut = 0;
    uint64_t purged = 0;

    auto drain = [&]() {
        // Every event consumes at least one byte, so a drain ends.
        for (uint64_t guard = 0;; ++guard) {
            FUZZ_CHECK(guard <= pushed + 1);
            StreamEvent ev = stream.Poll();
            if (ev == StreamEvent::kNone)
                break;
            if (ev != StreamEvent::kFrame)
                continue;
            const std::size_t n = stream.FrameSize();
            const uint8_t *f = stream.Frame();
            FUZZ_CHECK(n >= 2 && n <= kMaxFrameSize);
            FUZZ_CHECK(stream.Kind() == Classify(f, stream.PcuByte()));
            FUZZ_CHECK(stream.Kind() != FrameKind::kUnknown);
            if (stream.Kind() != FrameKind::kPcu)
                FUZZ_CHECK(FrameIsSound(f, n));
            cut += n;
            if (n >= 3)
                TrackBootMode(f, stream.PcuByte());
        }
        const StreamCounters &c = stream.Counters();
        FUZZ_CHECK(cut + c.garbageBytes + c.checksumErrors + c.idleDrops + stream.Buffered() + purged == pushed);
        FUZZ_CHECK(stream.BytesWanted() >= 1);
        FUZZ_CHECK(stream.LikelyFrameSize() <= kMaxFrameSize);
    };

    while (in.Left() > 0) {
        std::size_t len = in.Byte();
        uint8_t pause = in.Byte();
        if (pause == 255) {
            purged += stream.Buffered();
            stream.Reset();
        } else if (pause > 200) {
            now += pause;
            long wait = stream.MillisUntilIdle(now);
            FUZZ_CHECK(wait >= -1);
            if (wait > 0)
                now += uint32_t(wait);
            if (stream.CheckIdle(now))
                drain();
        } else {
            now += pause;
        }
        if (len > in.Left())
            len = in.Left();
        stream.Push(in.Rest(), len, now);
        pushed += len;
        for (std::size_t i = 0; i < len; ++i)
            in.Byte();
        drain();
    }
    return 0;
}
