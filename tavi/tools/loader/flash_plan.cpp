/*
 * Turns image segments and flash ranges into work lists (write frames, page clears, compare
 * blocks) and checks bounds and sizes. Nothing here keeps state or does I/O. Image positions count
 * words while flash positions count addresses, and twoAddresses makes one word advance the address
 * by two, so both are tracked separately. WriteSegments gives an image without segments one
 * covering block, so that the frame planning and bounds check need no special case for it.
 */
#include "tavi/tools/loader/flash_plan.h"

namespace tavi::loader {

std::vector<FlashFrame> PlanFlashFrames(const std::vector<ImageSegment> &segments,
                                        int wordsPerFrame, bool twoAddresses)
{
    std::vector<FlashFrame> frames;
    // A count below 1 would never advance done, and the inner loop would not end.
    if (wordsPerFrame < 1)
        return frames;
    const uint32_t step = static_cast<uint32_t>(wordsPerFrame) * (twoAddresses ? 2u : 1u);
    long counted = 0;
    for (const ImageSegment &s : segments) {
        uint32_t offset = 0;
        for (uint32_t done = 0; done < s.count;) {
            FlashFrame f;
            const uint32_t left = s.count - done;
            f.count = static_cast<int>(left < uint32_t(wordsPerFrame) ? left : uint32_t(wordsPerFrame));
            f.address = s.start + offset;
            f.first = s.first + done;
            // Pre-incremented, so the check falls on frames 8, 16 and so on, not on the first.
            f.bootCheck = (++counted % kBootCheckEvery) == 0;
            frames.push_back(f);
            done += static_cast<uint32_t>(f.count);
            // A full step is right even after a short frame, because a short frame ends its
            // segment. 60 words at 28 per frame with two addresses give counts 28, 28, 4 at
            // offsets 0, 56, 112.
            offset += step;
        }
    }
    return frames;
}

std::vector<ImageSegment> WriteSegments(const ProgramImage &image, uint32_t address)
{
    if (!image.segments.empty())
        return image.segments;
    ImageSegment s;
    s.start = address;
    s.first = 0;
    s.count = static_cast<uint32_t>(image.words.size());
    return {s};
}

int FirstSegmentOutside(const std::vector<ImageSegment> &segments, uint32_t low, uint32_t high,
                        bool twoAddresses)
{
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ImageSegment &s = segments[i];
        // Summed in 64 bits so that a segment running past 0xFFFFFFFF cannot wrap to a small end
        // and pass. An end equal to high still fits.
        const uint64_t end = uint64_t(s.start) + uint64_t(s.count) * (twoAddresses ? 2u : 1u);
        if (s.start < low || end > high)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<PageClear> PlanPageClears(uint32_t address, int pageCount, uint32_t pageSize,
                                      uint32_t page0)
{
    std::vector<PageClear> pages;
    for (int i = pageCount - 1; i >= 0; --i) {
        PageClear p;
        p.address = address + static_cast<uint32_t>(i) * pageSize;
        // The signed difference gives a page below page0 a negative number; a zero page size gives
        // 0 instead of dividing by zero.
        p.number = pageSize ? (static_cast<long>(p.address) - static_cast<long>(page0)) /
                                  static_cast<long>(pageSize)
                            : 0;
        pages.push_back(p);
    }
    return pages;
}

int32_t LargestImageWords(uint32_t start, uint32_t end, bool twoAddresses)
{
    // Tested first because the unsigned difference would wrap to a huge span.
    if (end <= start)
        return 0;
    const uint32_t span = end - start;
    return static_cast<int32_t>(twoAddresses ? span / 2 : span);
}

std::vector<CompareBlock> PlanCompareBlocks(const std::vector<ImageSegment> &segments,
                                            uint32_t start, uint32_t lengthWords,
                                            bool twoAddresses)
{
    std::vector<ImageSegment> ranges = segments;
    if (ranges.empty()) {
        ImageSegment s;
        s.start = start;
        s.count = lengthWords;
        ranges.push_back(s);
    }
    std::vector<CompareBlock> blocks;
    for (const ImageSegment &r : ranges) {
        uint32_t address = r.start;
        for (uint32_t done = 0; done < r.count;) {
            const uint32_t left = r.count - done;
            CompareBlock b;
            b.words = static_cast<int>(left < uint32_t(kCompareBlockWords) ? left : uint32_t(kCompareBlockWords));
            // Without two addresses an element carries two words, so an odd count rounds up: 5
            // words need 3 elements.
            b.elements = twoAddresses ? b.words : (b.words + 1) / 2;
            b.address = address;
            b.first = r.first + done;
            blocks.push_back(b);
            done += static_cast<uint32_t>(b.words);
            address += static_cast<uint32_t>(b.words) * (twoAddresses ? 2u : 1u);
        }
    }
    return blocks;
}

uint16_t CompareWord(const uint32_t *elements, int i, bool twoAddresses)
{
    if (twoAddresses) {
        const uint32_t e = elements[i];
        // For example 0x00120034 gives 0x12 * 256 + 0x34 = 0x1234.
        return static_cast<uint16_t>((e >> 16) * 256u + (e & 0xFFFFu));
    }
    const uint32_t e = elements[i / 2];
    return static_cast<uint16_t>(i % 2 ? e >> 16 : e & 0xFFFFu);
}

int64_t CodeOnlyLength(const ProgramImage &image)
{
    // Word gives 0 past the data, so an image too short to hold these words yields length 0.
    const int32_t v = static_cast<int32_t>(image.Word(84) | (static_cast<uint32_t>(image.Word(85)) << 16));
    // Doubled in 64 bits, since twice a large 32-bit value would overflow.
    const int64_t length = 2 * int64_t(v);
    if (length <= 0)
        return 0;
    if (length > static_cast<int64_t>(image.words.size()))
        return -1;
    return length;
}

}  // namespace tavi::loader
