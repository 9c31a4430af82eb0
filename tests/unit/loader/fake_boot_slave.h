// A slave's boot loader and NOR flash behind the loader engine's link and
// window interfaces, on a virtual clock: sleeping advances time, so bounded
// waits of seconds run at once. Fault switches make each step fail the way a
// real slave can.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tavi/core/database/sysvars.h"
#include "tavi/tools/loader/flash_plan.h"
#include "tavi/tools/loader/loader_link.h"

// Simulates a slave's boot loader and flash in memory, so loader code can run against it without
// hardware. Requests arrive through the link methods, change the flash cells or start a clear or a
// checksum, and leave entries in the log that tests inspect. Nothing runs in the background: Sleep
// moves the virtual clock, and Advance, called at the start of most requests, finishes whatever
// has come due. Tests set the public fields first, to choose the starting mode, timing and faults,
// and read the state back afterwards.
class FakeBootSlave : public tavi::loader::LoaderLink, public tavi::loader::LoaderUi {
public:
    explicit FakeBootSlave(int coreType) : coreType(coreType)
    {
        // A variable missing from this set answers 201, so code that touches another variable
        // fails visibly. kSvSS2 is left out because the ss2 field decides whether it exists.
        for (int i : {tavi::kSvBootSt, tavi::kSvStarChk, tavi::kSvCsumResult, tavi::kSvSizeResult,
                      tavi::kSvPageSafe, tavi::kSvPageNum, tavi::kSvComClrPage, tavi::kSvComReboot,
                      tavi::kSvWrFlErrs, tavi::kSvClrMode, tavi::kSvSwReset, tavi::kSvPage0})
            defined.insert(i);
    }

    // ---- slave state
    int coreType;
    bool boot = true;
    std::set<int> defined;                     // system variables the slave has
    std::map<uint32_t, uint16_t> cells;        // flash; absent cells read 0xFFFF
    uint32_t pagenum = 0, sizeresult = 0, csumresult = 0, wrflerrs = 0;
    bool clearing = false, summing = false, protectedOff = false;
    uint64_t clearEnds = 0, sumEnds = 0;
    // Holds page start addresses, not page numbers, because lookups use pagenum rounded down to a
    // page boundary.
    std::set<uint32_t> protectedPages;
    uint32_t page0 = 0x400000;
    int ss2 = -1;                              // -1: undefined

    // ---- timing and faults
    uint64_t clearMs = 200, sumMs = 5, bootDelayMs = 20;
    bool neverBoot = false;
    bool clearStuck = false;
    bool sumStuck = false;
    bool pagenumEcho = false;                  // pagenum reads back another value
    // With 2 here, two frames are programmed and the third finds the slave out of boot mode, so it
    // is dropped and counted as an error. A negative value turns this off.
    int leaveBootAfterFrames = -1;
    // Added only when the counter is read, so wrflerrs itself still shows the errors that really
    // occurred.
    uint32_t extraWriteErrors = 0;
    uint32_t sumOffset = 0;
    int postResult = 0;                        // queue result of unanswered writes
    bool silent = false;                       // every answered request fails with 4
    int escAfterReads = -1;                    // Esc waits once this many element reads ran
    std::map<uint32_t, int> readErrors;        // element reads at these addresses fail so
    std::map<int, uint32_t> addresses;         // system variable addresses beside page0

    // ---- records
    std::vector<std::string> log;
    int flashFrames = 0, elementReads = 0;
    std::vector<std::string> lines;
    bool esc = false;
    uint64_t now = 0;
    // The largest value means that no switch to boot mode is pending.
    uint64_t bootAt = UINT64_MAX;

    // Characters into flash, two a cell, the first in the low byte.
    void PutName(uint32_t a, const char *name, bool swapHalves = false)
    {
        // This local array hides the member of the same name, hence this->cells below. It starts
        // zeroed, so a name shorter than 16 characters is padded with zeros: "dsp0" becomes
        // 0x7364, 0x3070 and six zero cells.
        uint16_t cells[8] = {};
        for (int i = 0; i < 16 && name[i]; ++i)
            cells[i / 2] |= static_cast<uint16_t>(static_cast<unsigned char>(name[i]) << (8 * (i % 2)));
        // Flipping the lowest index bit exchanges neighbouring cells, so a swapped "dsp0" starts
        // with 0x3070. The cells are replaced outright, with no erase needed first and no write
        // error counted.
        for (int i = 0; i < 8; ++i)
            this->cells[(a + uint32_t(swapHalves ? i ^ 1 : i)) & 0xFFFFFF] = cells[i];
    }
    uint16_t Cell(uint32_t a) const
    {
        // Only 24 address bits select a cell, so 0x1007F0C and 0x007F0C are the same one.
        auto it = cells.find(a & 0xFFFFFF);
        return it == cells.end() ? 0xFFFF : it->second;
    }
    bool Logged(const std::string &prefix) const
    {
        // This is a prefix match: "write 5" also finds an entry for variable 50. Add the following
        // space to pin the index.
        for (const std::string &l : log)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    bool Printed(const std::string &text) const
    {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    // ---- time passes
    void Advance()
    {
        if (bootAt != UINT64_MAX && now >= bootAt) {
            boot = true;
            bootAt = UINT64_MAX;
        }
        // The clear takes effect only here, once its time is up, so cells keep their old contents
        // until then. It is handled before the checksum, so when one long sleep passes both
        // deadlines the sum sees the erased page.
        if (clearing && !clearStuck && now >= clearEnds) {
            clearing = false;
            const uint32_t size = tavi::loader::PageSize(coreType);
            // The mask needs a page size that is a power of two; with 0x8000, 0x407F0C gives page
            // 0x400000. A protected page ends its clear like any other but keeps its cells.
            const uint32_t page = pagenum & ~(size - 1);
            if (!protectedPages.count(page))
                for (uint32_t a = page; a < page + size; ++a)
                    cells.erase(a);
        }
        if (summing && !sumStuck && now >= sumEnds) {
            summing = false;
            // The boot program's page of core types 0 to 4 holds a word in
            // two cells, low byte first.
            const bool two = coreType < 5 && (pagenum & 0xFFFFFF) >= 0x400000 && (pagenum & 0xFFFFFF) < 0x408000;
            // sizeresult counts words, not addresses, so the two-cell form covers twice as many
            // cells: 0x34 followed by 0x12 adds 0x1234. The sum wraps at 32 bits.
            uint32_t sum = 0;
            for (uint32_t i = 0; i < sizeresult; ++i)
                sum += two ? uint16_t((Cell(pagenum + 2 * i) & 0xFF) | (Cell(pagenum + 2 * i + 1) << 8))
                           : Cell(pagenum + i);
            csumresult = sum + sumOffset;
        }
    }

    // ---- LoaderLink
    int Access(int index)
    {
        Advance();
        // Silence is tested first, so a silent slave answers 4 even for a variable it does not
        // have.
        if (silent)
            return 4;
        if (!defined.count(index) && !(index == tavi::kSvSS2 && ss2 >= 0))
            return 201;
        return 0;
    }
    uint8_t Status() const { return boot ? 0x40 : 0; }

    int ReadSysVar(int index, uint32_t *value, uint8_t *status) override
    {
        // A failed access returns before the outputs are touched and before anything is logged, so
        // the log lists successful reads only.
        if (int r = Access(index))
            return r;
        *status = Status();
        switch (index) {
        case tavi::kSvBootSt: *value = boot ? tavi::loader::kBootMarker : 0; break;
        case tavi::kSvPageNum: *value = pagenumEcho ? pagenum + 1 : pagenum; break;
        case tavi::kSvClrMode: *value = clearing ? 1 : 0; break;
        case tavi::kSvPageSafe: *value = protectedPages.count(pagenum & ~(tavi::loader::PageSize(coreType) - 1)) ? 1 : 0; break;
        case tavi::kSvStarChk: *value = summing ? 1 : 0; break;
        case tavi::kSvCsumResult: *value = csumresult; break;
        case tavi::kSvWrFlErrs: *value = wrflerrs + extraWriteErrors; break;
        case tavi::kSvSS2: *value = static_cast<uint32_t>(ss2); break;
        default: *value = 0;
        }
        log.push_back("read " + std::to_string(index));
        return 0;
    }
    void Store(int index, uint32_t value)
    {
        // Logged before the value is acted on, so a write that has no effect, such as a clear
        // request outside boot mode, still appears.
        log.push_back("write " + std::to_string(index) + " " + std::to_string(value));
        switch (index) {
        case tavi::kSvPageNum: pagenum = value; break;
        case tavi::kSvSizeResult: sizeresult = value; break;
        case tavi::kSvStarChk:
            if (value == 1 && boot) {
                summing = true;
                sumEnds = now + sumMs;
            }
            break;
        case tavi::kSvComClrPage:
            // Both the guard value and boot mode are required; otherwise no clear starts and
            // kSvClrMode goes on reading 0.
            if (value == tavi::loader::kPageClearGuard && boot) {
                clearing = true;
                clearEnds = now + clearMs;
            }
            break;
        default: break;
        }
    }
    int WriteSysVar(int index, uint32_t value, uint8_t *status) override
    {
        if (int r = Access(index))
            return r;
        *status = Status();
        Store(index, value);
        return 0;
    }
    int PostSysVar(int index, uint32_t value) override
    {
        if (postResult)
            return postResult;
        // Nobody waits for an answer to this kind of write, so a refused access is dropped and the
        // caller still gets 0. Only postResult makes the call itself fail.
        if (Access(index) == 0)
            Store(index, value);
        return 0;
    }
    bool SysVarAddress(int index, uint32_t *address) override
    {
        if (index == tavi::kSvPage0) {
            *address = page0;
            return true;
        }
        auto it = addresses.find(index);
        if (it == addresses.end())
            return false;
        *address = it->second;
        return true;
    }
    int WriteVarByName(const char *name, int32_t value) override
    {
        Advance();
        if (silent)
            return 4;
        log.push_back(std::string("name ") + name + " " + std::to_string(value));
        // The value 5 lifts the protection and any other value restores it.
        if (std::string(name) == "fl_com")
            protectedOff = value == 5;
        return 0;
    }
    int ReadLong(uint32_t address, uint32_t *value, uint8_t *status) override
    {
        Advance();
        if (silent)
            return 4;
        *status = Status();
        *value = Cell(address) | (static_cast<uint32_t>(Cell(address + 1)) << 16);
        return 0;
    }
    int SendFlashWords(uint32_t address, const uint16_t *words, int count, bool twoAddresses) override
    {
        Advance();
        log.push_back("flash " + std::to_string(address) + " " + std::to_string(count));
        ++flashFrames;
        if (leaveBootAfterFrames >= 0 && flashFrames > leaveBootAfterFrames)
            boot = false;
        // A refused frame adds one error whatever its word count, and the call still returns 0, so
        // the sender learns of it only from the error counter.
        if (!boot || (tavi::loader::IsNewCore(coreType) && !protectedOff)) {
            ++wrflerrs;
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            // Each word is split over two addresses, low byte first: 0x1234 at 0x400000 stores
            // 0x34 there and 0x12 at 0x400001.
            if (twoAddresses) {
                Program(address + 2 * uint32_t(i), words[i] & 0xFF);
                Program(address + 2 * uint32_t(i) + 1, words[i] >> 8);
            } else {
                Program(address + uint32_t(i), words[i]);
            }
        }
        return 0;
    }
    void Program(uint32_t a, uint16_t v)
    {
        const uint16_t old = Cell(a);
        // Programming can only turn one bits into zeros. Writing 0x0F0F over 0x00FF leaves 0x000F,
        // which is not the value asked for, so it counts as an error.
        if ((old & v) != v)
            ++wrflerrs;
        cells[a & 0xFFFFFF] = old & v;
    }
    int ReadElements(uint32_t address, uint32_t *elements, int count) override
    {
        Advance();
        if (silent)
            return 4;
        // Only the start address of a request is looked up, so an error placed inside a longer
        // read does not trigger.
        auto err = readErrors.find(address);
        if (err != readErrors.end())
            return err->second;
        for (int i = 0; i < count; ++i)
            ReadLong(address + 2 * uint32_t(i), &elements[i], &scratch_);
        if (++elementReads == escAfterReads)
            esc = true;
        return 0;
    }
    int SetSlaveMode(int mode) override
    {
        log.push_back("mode " + std::to_string(mode));
        // Boot mode comes after a delay, not at once: asked at 100 with a delay of 20, it starts
        // at 120. Asking again while one is pending does not postpone it.
        if (mode == 0 && !boot && !neverBoot && bootAt == UINT64_MAX)
            bootAt = now + bootDelayMs;
        if (mode == 1)
            boot = false;
        return 0;
    }
    int Slave() override { return 3; }

    // ---- LoaderUi
    void Print(const std::string &text, uint32_t) override { lines.push_back(text); }
    bool EscPressed() override
    {
        // A key press is reported once and then forgotten.
        const bool e = esc;
        esc = false;
        return e;
    }
    int SlaveMode() override
    {
        Advance();
        return boot ? 4 : 2;
    }
    void Sleep(int ms) override
    {
        // At least one millisecond passes, so a polling loop that sleeps for 0 still reaches its
        // deadline.
        now += static_cast<uint64_t>(ms < 1 ? 1 : ms);
        Advance();
    }
    uint64_t NowMs() override { return now; }
    std::string ResultText(int result, const char *name) override
    {
        return "result " + std::to_string(result) + (name ? std::string(" ") + name : std::string());
    }

private:
    uint8_t scratch_ = 0;
};
