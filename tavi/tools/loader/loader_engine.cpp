/*
 * Drives a slave's boot loader by writing its system variables and polling them until they show
 * that a step has ended. A load runs in a fixed order: boot mode, page clears, flash frames,
 * attribute block, then the slave's own checksum. Frames go out unanswered, so WriteFlash can only
 * sample the boot status, and the proof that the words arrived comes from VerifyChecksum. State
 * carries over between calls: the frame size chosen by a prepared write serves the attribute
 * block, and the page selected last can be the one that is summed. Compare stands apart and only
 * reads.
 */
#include "tavi/tools/loader/loader_engine.h"

#include "tavi/core/database/sysvars.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/loader/attribute_block.h"

namespace tavi::loader {

// Hands the result back unchanged, so a caller can show a failure and return it in one statement.
// A null name is passed on where the failed access was not to a named variable.
int LoaderEngine::Fail(int result, const char *name)
{
    ui_.Print(ui_.ResultText(result, name), kColourError);
    return result;
}

// ---- boot mode ------------------------------------------------------------

int LoaderEngine::GoToBootMode()
{
    ui_.ClearStatus();
    ui_.Print("Go to boot mode ...", kColourBootWait);
    link_.SetSlaveMode(0);
    const uint64_t start = ui_.NowMs();
    // Two timers run inside the overall bound: lastPoll asks for a fresh status report every 10
    // ms, and lastRequest repeats the mode request every 500 ms. The reported mode can only change
    // through those reports, so the loop has to keep them coming.
    uint64_t lastPoll = start, lastRequest = start;
    for (long pass = 1;; ++pass) {
        if (ui_.SlaveMode() == 4)
            return 0;
        ui_.Sleep(1);
        if (ui_.EscPressed())
            return kCompareUserStop;
        const uint64_t now = ui_.NowMs();
        // Quick switches stay silent: the try count appears only after 120 ms, and then on every
        // 50th pass, so the line is not redrawn each millisecond.
        if (now - start > 120 && pass % 50 == 0)
            ui_.PrintOver(FormatString("Go to boot mode, try %ld ( Press Esc to abort)  ", pass), kColourBootWait);
        if (now - lastPoll >= 10) {
            lastPoll = now;
            link_.SendNextLoaderRequest();
        }
        // SetSlaveMode is not waited for, so a lost request would go unnoticed. With the default
        // bound of 5000 ms it is repeated at about 500, 1000, 1500 ms and so on.
        if (now - lastRequest >= 500) {
            lastRequest = now;
            link_.SetSlaveMode(0);
        }
        // The mode is read once more at the bound, because a report may have come in during this
        // last pass.
        if (now - start >= static_cast<uint64_t>(bootWaitMs))
            return ui_.SlaveMode() == 4 ? 0 : kNotInBootMode;
    }
}

int LoaderEngine::ConfirmBootMode()
{
    uint32_t value = 0;
    uint8_t status = 0;
    int r = link_.ReadSysVar(kSvBootSt, &value, &status);
    // A successful read only proves that the slave answered. Value and status must also look like
    // a boot loader's answer, otherwise the read is turned into kNotInBootMode.
    if (r == 0 && !IsBootAnswer(value, status))
        r = kNotInBootMode;
    return r ? Fail(r, "bootst") : 0;
}

// ---- page clear -------------------------------------------------------------

// Polls clrmode until it reads 0: 0, the failed read (core types above 5),
// or kLoaderClearTimeout.
int LoaderEngine::PollClearMode(uint32_t *waited)
{
    const uint64_t start = ui_.NowMs();
    for (int blink = 0;; ++blink) {
        ui_.ShowClearText("clear", blink % 2 ? 0x9B00FF : 0x9B0000);
        ui_.Sleep(clearPollMs);
        uint32_t mode = 1;
        uint8_t status = 0;
        const int r = link_.ReadSysVar(kSvClrMode, &mode, &status);
        if (r == 0 && mode == 0)
            return 0;
        // Core types up to 5 may miss reads while they clear, so a failed read there only costs
        // one poll and the time limit decides. On higher types it ends the wait.
        if (r != 0 && coreType_ > 5)
            return r;
        *waited = static_cast<uint32_t>(ui_.NowMs() - start);
        // The elapsed time includes the reads themselves, so the defaults of 80 ms and 15000 ms
        // allow at most about 188 polls. The limit is tested after a read, so at least one is
        // made.
        if (*waited >= static_cast<uint32_t>(clearLimitMs))
            return kLoaderClearTimeout;
    }
}

int LoaderEngine::ClearPage(uint32_t address, const std::string &pageName)
{
    // Only the low 24 bits select the page: address 0x01084000 gives 0x084000. VerifyChecksum
    // masks its segment starts in the same way.
    const uint32_t page = address & 0xFFFFFF;
    uint8_t status = 0;
    if (int r = link_.WriteSysVar(kSvPageNum, page, &status)) {
        Fail(r, "pagenum");
        return kLoaderClearFailed;
    }
    uint32_t back = 0;
    if (int r = link_.ReadSysVar(kSvPageNum, &back, &status)) {
        Fail(r, nullptr);
        return kLoaderClearFailed;
    }
    // The clear command below carries a guard value and no address, so the slave clears whatever
    // page pagenum holds. Reading it back first keeps a garbled number from erasing another page.
    if (back != page) {
        ui_.Print("Page number mismach", kColourError);
        return kLoaderClearFailed;
    }
    // Held from before the command until polling ends. Both ways out, the failed post and the end
    // of PollClearMode, must release it, or the terminal would stay busy.
    link_.SetLocalNetBusy(true);
    if (int r = link_.PostSysVar(kSvComClrPage, kPageClearGuard)) {
        link_.SetLocalNetBusy(false);
        Fail(r, "comclrpage");
        return kLoaderClearFailed;
    }
    ui_.Print(FormatString("Clear page: %s ,  start address: %x", pageName.c_str(), address), kColourProgress);
    uint32_t waited = 0;
    const int r = PollClearMode(&waited);
    link_.SetLocalNetBusy(false);
    ui_.ShowClearText(std::string(18, ' '), 0);
    if (r == kLoaderClearTimeout) {
        ui_.Print(FormatString("Clear page: %s not ended after %ld ms", pageName.c_str(), long(waited)), kColourError);
        return kLoaderClearTimeout;
    }
    if (r != 0) {
        Fail(r, "clrmode");
        return kLoaderClearFailed;
    }
    // clrmode at 0 only says that the clear is over, not that it took effect. A nonzero pagesafe
    // means the page was protected, and the write must not go on.
    uint32_t safe = 0;
    if (int rs = link_.ReadSysVar(kSvPageSafe, &safe, &status)) {
        Fail(rs, "pagesafe");
        return kLoaderClearFailed;
    }
    if (safe != 0) {
        ui_.Print("Page is protected", kColourError);
        return kLoaderClearFailed;
    }
    return 0;
}

// ---- flash write -------------------------------------------------------------

int LoaderEngine::WriteFlash(const FlashWrite &w)
{
    const bool two = TwoAddressKind(w.twoAddresses, coreType_);
    std::vector<ImageSegment> segments = w.segments;
    // Plain writes and images without segments become a single block at address, so the code below
    // deals with segments only.
    if (!w.prepare || segments.empty()) {
        ImageSegment s;
        s.start = w.address;
        s.count = w.count;
        segments.assign(1, s);
    }
    // The sum is taken in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass. Empty segments are let through since they send nothing, even when words is null.
    for (const ImageSegment &s : segments)
        if (uint64_t(s.first) + s.count > w.count || w.words == nullptr) {
            if (s.count == 0)
                continue;
            ui_.Print(FormatString("addr=%08x: %ld words beyond the image", s.start, long(s.count)), kColourError);
            return kLoaderOutOfRange;
        }

    if (w.prepare) {
        // Every segment must lie in the pages about to be cleared (and below
        // the attribute block), before anything is sent.
        const uint32_t pageSize = PageSize(coreType_);
        // Exclusive upper limit, also in 64 bits so that it cannot wrap. For address 0x1000 and
        // two pages of 0x4000 it is 0x9000; an end of 0x8FF0 lowers it to 0x8FF0, and the message
        // then shows 0x8FEF as the last address. A page count below 1 counts as 1.
        const uint64_t pagesEnd = uint64_t(w.address) + uint64_t(w.pageCount < 1 ? 1 : w.pageCount) * pageSize;
        uint64_t high = pagesEnd;
        if (w.end > w.address && w.end < high)
            high = w.end;
        if (high > 0xFFFFFFFFull)
            high = 0xFFFFFFFFull;
        const int bad = FirstSegmentOutside(segments, w.address, static_cast<uint32_t>(high), two);
        if (bad >= 0) {
            ui_.Print(FormatString("addr=%08x is out of range  %08x...%08x", segments[size_t(bad)].start, w.address,
                             static_cast<uint32_t>(high - 1)),
                      kColourError);
            return kLoaderOutOfRange;
        }
        // Nothing goes to the boot loader's variables of a slave that is
        // not running its boot loader.
        if (int r = ConfirmBootMode())
            return r;

        uint32_t ss2 = 0;
        uint8_t status = 0;
        // A failed read is not an error here; it is passed on as a fact that WordsPerFrame takes
        // into account.
        const bool ss2Read = link_.ReadSysVar(kSvSS2, &ss2, &status) == 0;
        // Kept in the member because the attribute block is written with prepare off and reuses
        // this size.
        wordsPerFrame_ = WordsPerFrame(coreType_, ss2Read, static_cast<int32_t>(ss2));

        if (w.pageCount > 1) {
            uint32_t page0 = 0;
            link_.SysVarAddress(kSvPage0, &page0);
            // Clears run one page at a time and stop at the first failure, with no way back: pages
            // cleared before it stay erased.
            for (const PageClear &p : PlanPageClears(w.address, w.pageCount, pageSize, page0)) {
                ui_.ClearStatus();
                if (int r = ClearPage(p.address, FormatString("Page %ld", p.number)))
                    return r;
            }
        } else if (int r = ClearPage(w.address, w.pageName)) {
            return r;
        }
        ui_.Progress(0, static_cast<int>(w.count));
    }

    // Counted across segments, so many short segments cannot put off the boot status check.
    long counted = 0;
    uint32_t sent = 0;
    for (const ImageSegment &s : segments) {
        ui_.Print(FormatString("Addrsses: %08x, Write %ld words", s.start, long(s.count)), kColourProgress);
        std::vector<ImageSegment> one(1, s);
        // Each segment is planned by itself, so no frame bridges the gap between two of them.
        for (const FlashFrame &f : PlanFlashFrames(one, wordsPerFrame_, two)) {
            ui_.PumpPaint();
            // Counting comes before the test, so the check precedes frame kBootCheckEvery and its
            // multiples, and the first frame goes out on the strength of ConfirmBootMode. Without
            // this check a slave that left boot mode would go unnoticed, since frames get no
            // answer.
            if (++counted % kBootCheckEvery == 0) {
                uint32_t value = 0;
                uint8_t status = 0;
                int r = link_.ReadSysVar(kSvBootSt, &value, &status);
                if (r == 0 && !(status & kBootStatusBit))
                    r = kNotInBootMode;
                if (r)
                    return Fail(r, "bootst");
            }
            if (int r = link_.SendFlashWords(f.address, w.words + f.first, f.count, two))
                return Fail(r, nullptr);
            sent += static_cast<uint32_t>(f.count);
            // Only prepared writes move the bar; the few words of the attribute block would
            // otherwise set it back.
            if (w.prepare)
                ui_.Progress(static_cast<int>(sent), static_cast<int>(w.count));
        }
    }
    return 0;
}

int LoaderEngine::WriteAttributeBlock(uint32_t address, const ProgramAttributes &attrs)
{
    const AttributeBlock block = BuildAttributeBlock(attrs);
    FlashWrite w;
    w.address = address;
    w.words = block.w;
    w.count = kAttributeBlockWords;
    // The block follows an image already in flash, so it must not trigger another page clear. This
    // also skips the range and boot mode checks, which the preceding prepared write has made.
    // Called without one, it uses the small default frame size.
    w.prepare = false;
    w.pageName = "***";
    return WriteFlash(w);
}

// ---- checksum -----------------------------------------------------------------

// Waits until the slave sets starchk back to 0. Failed reads end the wait on
// new cores (which answer while they sum); old cores may not answer then.
int LoaderEngine::AwaitSum()
{
    const uint64_t start = ui_.NowMs();
    for (;;) {
        uint32_t value = 1;
        uint8_t status = 0;
        int r = link_.ReadSysVar(kSvStarChk, &value, &status);
        // An answer in normal mode counts as a failure, even if it reads 0. Core types below 5
        // ride out such failures until sumLimitMs; from type 5 on the first one ends the wait.
        if (r == 0 && !(status & kBootStatusBit))
            r = kNotInBootMode;
        if (r == 0 && value == 0)
            return 0;
        if (r != 0 && coreType_ >= 5)
            return Fail(r, "starchk");
        if (ui_.NowMs() - start >= static_cast<uint64_t>(sumLimitMs)) {
            ui_.Print(FormatString("Checksum not ready after %d ms", sumLimitMs), kColourError);
            return kLoaderSumPending;
        }
        ui_.Sleep(sumPollMs);
    }
}

// Call it only after AwaitSum has returned 0. The value is stored before the mode is checked, so
// it means nothing when the result is not 0.
int LoaderEngine::ReadSum(uint32_t *sum)
{
    uint8_t status = 0;
    int r = link_.ReadSysVar(kSvCsumResult, sum, &status);
    if (r == 0 && !(status & kBootStatusBit))
        r = kNotInBootMode;
    return r ? Fail(r, "csumresult") : 0;
}

int LoaderEngine::VerifyChecksum(int kind, uint32_t end, const std::vector<ImageSegment> &segments,
                                 uint32_t fileChecksum, int32_t size)
{
    // ok and r are separate on purpose: r stops the dialogue, while ok only spoils the verdict.
    // The loop runs once, and its breaks all lead to the verdict below.
    bool ok = true;
    uint32_t sum = 0;
    int r = 0;
    do {
        uint32_t errors = 0;
        uint8_t status = 0;
        r = link_.ReadSysVar(kSvWrFlErrs, &errors, &status);
        if (r == 0 && !(status & kBootStatusBit))
            r = kNotInBootMode;
        if (r) {
            Fail(r, "wrflerrs");
            break;
        }
        ui_.Print(FormatString("Errors num: %ld", long(errors)), errors ? kColourError : kColourProgress);
        // Write errors do not end the check; the sum is still fetched and shown, but the result
        // stays 0 even if it matches.
        if (errors)
            ok = false;

        if (kind >= 0 && !segments.empty()) {
            for (const ImageSegment &s : segments) {
                struct Step { int index; uint32_t value; const char *name; };
                // The order matters: writing starchk starts the sum, so size and page have to be
                // in place before it.
                const Step steps[] = {{kSvSizeResult, s.count, "sizeresult"},
                                      {kSvPageNum, s.start & 0xFFFFFF, "pagenum"},
                                      {kSvStarChk, 1, "starchk"}};
                for (const Step &st : steps)
                    if ((r = link_.WriteSysVar(st.index, st.value, &status)) != 0) {
                        Fail(r, st.name);
                        break;
                    }
                // The break in the inner loop leaves only the three steps; this test carries the
                // failure out of the segment loop.
                if (r || (r = AwaitSum()) != 0)
                    break;
                uint32_t part = 0;
                if ((r = ReadSum(&part)) != 0)
                    break;
                // Parts add up modulo 2^32: 0xFFFFFFF0 and 0x20 give 0x10. The file's checksum has
                // to be formed the same way to match.
                sum += part;
            }
            break;
        }

        // This path does not write pagenum, so the sum depends on the page that ClearPage selected
        // last. With kind -1 the caller's size is used; otherwise the size comes from the
        // attribute block in flash.
        uint32_t words = static_cast<uint32_t>(size);
        if (kind >= 0) {
            r = link_.ReadLong(end + 2, &words, &status);
            if (r == 0 && !(status & kBootStatusBit))
                r = kNotInBootMode;
            if (r) {
                Fail(r, nullptr);
                break;
            }
        }
        // Old cores get both writes unanswered and are then left alone for 50 ms by default, or
        // 250 ms in all on a shared link, before the first read. Newer cores confirm each write.
        if (coreType_ <= 4) {
            if ((r = link_.PostSysVar(kSvSizeResult, words)) != 0) {
                Fail(r, "sizeresult");
                break;
            }
            if ((r = link_.PostSysVar(kSvStarChk, 1)) != 0) {
                Fail(r, "starchk");
                break;
            }
            ui_.Sleep(oldCoreSumDelayMs);
            if (link_.SharedLink()) {
                ui_.Sleep(sharedLinkDelayMs);
                link_.SendResyncFrame();
            }
        } else {
            if ((r = link_.WriteSysVar(kSvSizeResult, words, &status)) != 0) {
                Fail(r, "sizeresult");
                break;
            }
            // The second half of the condition also assigns r, so a start answered in normal mode
            // reaches the verdict as a failure rather than as 0.
            if ((r = link_.WriteSysVar(kSvStarChk, 1, &status)) != 0 ||
                (!(status & kBootStatusBit) && (r = kNotInBootMode) != 0)) {
                Fail(r, "starchk");
                break;
            }
        }
        // A sum read before the slave finished would be the previous one.
        if ((r = AwaitSum()) != 0)
            break;
        r = ReadSum(&sum);
    } while (false);

    if (r == 0) {
        const bool equal = sum == fileChecksum;
        ui_.Print(FormatString("Checksum verified: %08x,  File: %08x", sum, fileChecksum),
                  equal ? kColourProgress : kColourError);
        ok = ok && equal;
    } else {
        ok = false;
    }
    ui_.Print(ok ? "Loading ended successfully" : "Loading Fail !!! ", ok ? kColourProgress : kColourError);
    return ok ? 1 : 0;
}

// ---- write protection ------------------------------------------------------------

int LoaderEngine::RequireBootMode(std::string *text, const char *prefix)
{
    const long slave = link_.Slave();
    // The core type is tested first, so an old core gets -1 whatever its mode.
    if (!IsNewCore(coreType_)) {
        if (text)
            *text = FormatString("%sSlave %ld not defined as a new core", prefix, slave);
        return -1;
    }
    if (ui_.SlaveMode() != 4) {
        if (text)
            *text = FormatString("%sSlave %ld should be in boot mode", prefix, slave);
        return -2;
    }
    return 0;
}

int LoaderEngine::SetProtection(int value, const char *prefix, const char *ok, std::string *text)
{
    if (int r = RequireBootMode(text, prefix))
        return r;
    // Both directions use the same variable, and value picks which. The prefix appears only in the
    // refusals from RequireBootMode; a failed write shows the plain result text.
    if (int r = link_.WriteVarByName("fl_com", value)) {
        if (text)
            *text = ui_.ResultText(r, "fl_com");
        return r;
    }
    if (text)
        *text = ok;
    return 0;
}

int LoaderEngine::UnprotectTemporary(std::string *text)
{
    return SetProtection(5, "unprot tmp Error: ", "Unprotect temporary, ok", text);
}

int LoaderEngine::RemoveTemporaryUnprotect(std::string *text)
{
    // Counterpart of the 5 written by UnprotectTemporary. It needs boot mode as well, so it has to
    // come before the slave is asked back to normal mode.
    return SetProtection(6, "Remove unprot tmp Error: ", "Remove Unprotect temporary, ok", text);
}

// ---- compare ----------------------------------------------------------------------

int LoaderEngine::Compare(const ProgramImage &image, uint32_t start, uint32_t end, const char *kindName,
                          bool twoAddresses, bool codeOnly, bool checkSize)
{
    ui_.ClearStatus();
    const bool two = TwoAddressKind(twoAddresses, coreType_);
    int result = kCompareEqual;
    int64_t length = image.attrs.size;
    bool codeLength = false;
    if (codeOnly) {
        const int64_t code = CodeOnlyLength(image);
        if (code < 0) {
            ui_.Print(FormatString("%s: code size beyond the file's %ld words", kindName, long(image.words.size())),
                      kColourError);
            return kCompareFileError;
        }
        // A code length of 0 falls through to the ordinary compare, including the size check at
        // the end.
        if (code > 0) {
            uint32_t flash = 0;
            uint8_t status = 0;
            if (int r = link_.ReadLong(start + 84, &flash, &status)) {
                Fail(r, nullptr);
                return kCompareReadFailure;
            }
            // The flash value counts half as much as code does: 300 there matches a code length of
            // 600 words. Widening before doubling avoids overflow.
            const int64_t flashLength = 2 * int64_t(static_cast<int32_t>(flash));
            if (flashLength != code) {
                ui_.Print(FormatString("%s: code size different, File: %ld, flash %ld", kindName, long(code),
                                 long(flashLength)),
                          kColourError);
                return kCompareDifferent;
            }
            length = code;
            codeLength = true;
        }
    }
    // A negative size, or one larger than the file, falls back to the words actually read: a size
    // of 5000 with 4096 words gives 4096.
    if (length < 0 || length > static_cast<int64_t>(image.words.size()))
        length = static_cast<int64_t>(image.words.size());
    ui_.Print(FormatString("%s: %s, Size %ld ( %lx )", kindName, image.attrs.name, long(length),
                     static_cast<unsigned long>(length)),
              kColourCompare);
    ui_.Progress(0, static_cast<int>(length));

    std::vector<ImageSegment> ranges = image.segments;
    if (ranges.empty()) {
        ImageSegment s;
        s.start = start;
        s.count = static_cast<uint32_t>(length);
        ranges.push_back(s);
    }
    const uint32_t step = two ? 2 : 1;
    std::vector<uint32_t> elements(kCompareBlockWords);
    for (const ImageSegment &range : ranges) {
        if (range.count == 0)
            continue;
        // With two addresses per word, 16 words from 0x1000 cover 32 addresses, shown as
        // 0x1000...0x101F.
        const uint64_t addresses = uint64_t(range.count) * step;
        ui_.Print(FormatString("addresses: %08x...%08x, size=%ld", range.start,
                         static_cast<uint32_t>(range.start + addresses - 1), long(addresses)),
                  kColourCompare);
        for (const CompareBlock &b : PlanCompareBlocks({range}, range.start, range.count, two)) {
            // Esc is looked at between blocks, so a stop takes effect after the block being read.
            if (ui_.EscPressed()) {
                ui_.Print("User stop", kColourError);
                result = kCompareUserStop;
                break;
            }
            if (int r = link_.ReadElements(b.address, elements.data(), b.elements)) {
                Fail(r, nullptr);
                result = kCompareReadFailure;
                break;
            }
            // The first differing word ends the compare. Its address follows from step: word 5 of
            // a block at 0x2000 lies at 0x200A with two addresses per word, at 0x2005 with one.
            for (int i = 0; i < b.words; ++i) {
                if (CompareWord(elements.data(), i, two) != image.Word(b.first + uint32_t(i))) {
                    ui_.Print(FormatString("mismatch  in word %ld, address: %08x", long(b.first) + i,
                                     b.address + uint32_t(i) * step),
                              kColourError);
                    result = kCompareDifferent;
                    break;
                }
            }
            if (result)
                break;
            ui_.Progress(static_cast<int>(b.first) + b.words, static_cast<int>(length));
        }
        // The breaks above leave only the block loop; result ends the outer one.
        if (result)
            break;
    }
    // Skipped after a code compare, whose length was already checked against flash. The stored
    // size lies at end + 2, where VerifyChecksum reads it too.
    if (result == kCompareEqual && !codeLength && checkSize) {
        uint32_t stored = 0;
        uint8_t status = 0;
        if (int r = link_.ReadLong(end + 2, &stored, &status)) {
            Fail(r, nullptr);
            result = kCompareReadFailure;
        } else if (static_cast<int32_t>(stored) != image.attrs.size) {
            ui_.Print(FormatString("size different: flash:%ld file: %ld", long(static_cast<int32_t>(stored)),
                             long(image.attrs.size)),
                      kColourError);
            result = kCompareDifferent;
        }
    }
    if (result == kCompareEqual)
        ui_.Print("Compare ended successfully", kColourCompare);
    // Hides the bar whatever the result; the earlier returns come before it is shown.
    ui_.Progress(0, 0);
    return result;
}

}  // namespace tavi::loader
