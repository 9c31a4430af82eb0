// The arithmetic of a flash load, free of any link: page sizes, words per
// frame, the frames of a write with their boot-status checks, the check that
// an image lies inside the area being cleared, the order of page clears, and
// the blocks of a compare with their decoding.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/tools/loader/image_file.h"

namespace tavi::loader {

// The value the slaves' boot loader expects in comclrpage before it clears
// a page; the same for every slave and core type. The simulator's boot
// loader uses the same value.
constexpr uint32_t kPageClearGuard = 0xC1EA5A5Au;

// Marker bootst reads in boot mode, and the boot bit of an answer's status.
constexpr uint32_t kBootMarker = 0xB00B0055u;
constexpr uint8_t kBootStatusBit = 0x40;
inline bool IsBootAnswer(uint32_t bootst, uint8_t status)
{
    return (status & kBootStatusBit) != 0 || bootst == kBootMarker;
}

constexpr int kWordsPerFrameSmall = 6;
constexpr int kWordsPerFrameLarge = 28;
// bootst is read before every 8th frame of a write.
constexpr int kBootCheckEvery = 8;

// Flash page size in address units.
inline uint32_t PageSize(int coreType) { return coreType >= 14 ? 0x4000u : 0x8000u; }
// Cores with flash write protection (lifted through fl_com during a write).
inline bool IsNewCore(int coreType) { return coreType != 0 && coreType != 2; }
// Each word takes two addresses only for the boot program kind on core
// types 0 to 4.
inline bool TwoAddressKind(bool twoAddresses, int coreType) { return twoAddresses && coreType < 5; }
// 28 words per frame on core types 11 and above or when SS2 reads above 0.
inline int WordsPerFrame(int coreType, bool ss2Read, int32_t ss2)
{
    return (coreType >= 11 || (ss2Read && ss2 > 0)) ? kWordsPerFrameLarge : kWordsPerFrameSmall;
}

// One flash write frame: count words from words[first] to address.
struct FlashFrame {
    uint32_t address = 0;
    uint32_t first = 0;
    int count = 0;
    bool bootCheck = false;  // read bootst before sending it
};

// The frames of a write of the given segments (an empty list: none). The
// address step per frame is the words per frame, doubled with two
// addresses; the frame count for the boot checks runs across segments.
std::vector<FlashFrame> PlanFlashFrames(const std::vector<ImageSegment> &segments,
                                        int wordsPerFrame, bool twoAddresses);

// The segments a write covers: the image's own, or one block of count words
// at address when it has none.
std::vector<ImageSegment> WriteSegments(const ProgramImage &image, uint32_t address);

// Index of the first segment that does not lie wholly in [low, high) (its
// words taking two addresses each with twoAddresses), or -1 when all do.
int FirstSegmentOutside(const std::vector<ImageSegment> &segments, uint32_t low, uint32_t high,
                        bool twoAddresses);

// The pages a prepared write clears, the highest first, each with its number
// counted from page0 (the address of the first flash data page).
struct PageClear {
    uint32_t address = 0;
    long number = 0;
};
std::vector<PageClear> PlanPageClears(uint32_t address, int pageCount, uint32_t pageSize,
                                      uint32_t page0);

// The largest image of an area from start to end (the attribute block's
// address), in words: half the addresses when each word takes two.
int32_t LargestImageWords(uint32_t start, uint32_t end, bool twoAddresses);

// ---- compare ------------------------------------------------------------

constexpr int kCompareBlockWords = 336;

// One block read of a compare: elements 32-bit elements from address, giving
// words image words from image position first.
struct CompareBlock {
    uint32_t address = 0;
    uint32_t first = 0;
    int words = 0;
    int elements = 0;
};

// The ranges to compare (one per segment, or one of lengthWords words at
// start) cut into blocks of at most 336 words; empty ranges give no block.
std::vector<CompareBlock> PlanCompareBlocks(const std::vector<ImageSegment> &segments,
                                            uint32_t start, uint32_t lengthWords,
                                            bool twoAddresses);

// Word i of a block from its elements: with two addresses element i gives
// (upper half x 256 + lower half) to 16 bits; else element i / 2 gives its
// lower half first.
uint16_t CompareWord(const uint32_t *elements, int i, bool twoAddresses);

// The code-only compare length: twice the signed 32-bit value of image
// words 84 (low) and 85 (high); 0 when that is not above 0 (the attribute
// line's size applies), -1 when it exceeds the words the image holds.
int64_t CodeOnlyLength(const ProgramImage &image);

}  // namespace tavi::loader
