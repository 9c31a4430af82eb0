// The loader engine: the dialogue with a slave's boot loader through its
// system variables. It switches the slave to boot mode, clears flash pages,
// writes words in unanswered frames with the boot status checked, writes the
// attribute block, has the slave sum what was written and compares the sum
// with the image, lifts the write protection of new cores for a write, and
// compares an image with the flash word by word.
//
// Every wait is bounded by time (the bounds are members, so tests can
// shorten them) and each operation ends at its first failure, which it shows
// in the status lines and returns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/tools/loader/flash_plan.h"
#include "tavi/tools/loader/image_file.h"
#include "tavi/tools/loader/loader_link.h"

namespace tavi::loader {

// Results of the engine beside the library's result codes.
constexpr int kLoaderOutOfRange = -1;     // image not inside its pages
constexpr int kLoaderClearFailed = -3;    // page clear refused (shown)
constexpr int kLoaderClearTimeout = -8;   // page clear did not end
constexpr int kLoaderSumPending = -9;     // the slave did not finish its sum
constexpr int kNotInBootMode = 263;

// Outcome of a compare.
enum CompareResult {
    kCompareEqual = 0,
    kCompareFileError = 1,
    kCompareUserStop = 2,
    kCompareReadFailure = 3,
    kCompareDifferent = 4,
};

// One prepared or plain flash write.
struct FlashWrite {
    uint32_t address = 0;                 // kind's start: the first page
    const uint16_t *words = nullptr;
    uint32_t count = 0;
    std::vector<ImageSegment> segments;   // empty: one block at address
    bool twoAddresses = false;
    bool prepare = true;                  // check, choose frame size, clear pages
    int pageCount = 1;
    std::string pageName;
    uint32_t end = 0;                     // the area ends here (0: the pages' end)
};

class LoaderEngine {
public:
    LoaderEngine(LoaderLink &link, LoaderUi &ui, int coreType)
        : link_(link), ui_(ui), coreType_(coreType) {}

    // Time bounds in ms.
    int bootWaitMs = 5000;        // boot mode to be reported
    int clearPollMs = 80;
    int clearLimitMs = 15000;
    int sumPollMs = 1;
    int sumLimitMs = 3000;        // the slave's checksum to be ready
    int oldCoreSumDelayMs = 50;
    int sharedLinkDelayMs = 200;

    int CoreType() const { return coreType_; }
    int WordsPerFrameNow() const { return wordsPerFrame_; }

    // Requests boot mode and waits for the loader poll to report it: 0 when
    // it did, kCompareUserStop on Esc, kNotInBootMode after the bound.
    int GoToBootMode();
    // Reads bootst: 0 when the slave answers in boot mode, 263 when it
    // answers in normal mode, else the read's result (shown in red).
    int ConfirmBootMode();

    // 0 when the page was cleared, kLoaderClearFailed or kLoaderClearTimeout.
    int ClearPage(uint32_t address, const std::string &pageName);
    // 0, kLoaderOutOfRange, a clear's failure, or the result of the access
    // that failed (263 when the slave left boot mode).
    int WriteFlash(const FlashWrite &w);
    int WriteAttributeBlock(uint32_t address, const ProgramAttributes &attrs);
    // 1 when the slave's sum over what was written equals fileChecksum and it
    // counted no write errors, else 0. kind -1 sums size words from the last
    // cleared page; other kinds sum the image's segments, or the size stored
    // in the attribute block at end + 2.
    int VerifyChecksum(int kind, uint32_t end, const std::vector<ImageSegment> &segments,
                       uint32_t fileChecksum, int32_t size);

    // 0 for a new core in boot mode, -2 for a new core in another mode, -1
    // for an old core; text (when not null) receives the message.
    int RequireBootMode(std::string *text, const char *prefix);
    int UnprotectTemporary(std::string *text);
    int RemoveTemporaryUnprotect(std::string *text);

    // Compares an image (read with its data) with the flash of an area from
    // start (attribute block at end); a CompareResult.
    int Compare(const ProgramImage &image, uint32_t start, uint32_t end, const char *kindName,
                bool twoAddresses, bool codeOnly, bool checkSize);

private:
    int Fail(int result, const char *name);
    int PollClearMode(uint32_t *waited);
    int AwaitSum();
    int ReadSum(uint32_t *sum);
    int SetProtection(int value, const char *prefix, const char *ok, std::string *text);

    LoaderLink &link_;
    LoaderUi &ui_;
    int coreType_;
    int wordsPerFrame_ = kWordsPerFrameSmall;
};

}  // namespace tavi::loader
