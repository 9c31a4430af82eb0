/*
 * Finds the flash pages named by a slave's variables, converts the firmware name page between text
 * and words, and writes a page whole. The table supplies the start address, the packing functions
 * supply the words, and WriteDataPage takes both as a DataPage. Its steps are strictly ordered:
 * type check, boot mode, unprotect, write, protect again, verify, and then the undoing of the
 * locks and the mode.
 */
#include "tavi/tools/loader/flash_data_page.h"

#include <cctype>
#include <cstring>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/text/text.h"
#include "tavi/tools/loader/controller_checks.h"
#include "tavi/tools/loader/flash_plan.h"

namespace tavi::loader {

namespace {

constexpr uint32_t kAddressBits = 0x01FFFFFF;   // the address and its space bit

bool IsPageName(const char *name)
{
    return std::strncmp(name, "page", 4) == 0 && std::isdigit(static_cast<unsigned char>(name[4]));
}

}  // namespace

std::vector<PAGEITEM> BuildPageTable(const std::vector<PageVariable> &variables)
{
    std::vector<PAGEITEM> table;
    for (const PageVariable &v : variables) {
        if (!IsPageName(v.name.c_str()))
            continue;
        PAGEITEM item;
        item.start = v.address;
        CopyText(item.name, sizeof item.name, v.name.c_str());
        auto at = table.begin();
        // Passing over equal starts keeps variables with the same address in their original order.
        while (at != table.end() && at->start <= item.start)
            ++at;
        table.insert(at, item);
    }
    return table;
}

std::vector<PAGEITEM> BuildPageTable(const RvxDatabase &db, int slave)
{
    std::vector<PageVariable> vars;
    int count = 0;
    const RvxVariable *table = db.GetVarTable(slave, &count);
    // The name's length is bounded by its field, since it may fill the field without a closing
    // zero.
    for (int i = 0; table && i < count; ++i)
        vars.push_back({std::string(table[i].name, BoundedLength(table[i].name, sizeof table[i].name)),
                        table[i].address & kAddressBits});
    return BuildPageTable(vars);
}

int FindPage(const std::vector<PAGEITEM> &table, uint32_t address)
{
    // Both sides are masked, so bits above the space bit do not prevent a match. Among equal
    // starts the first entry wins.
    for (std::size_t i = 0; i < table.size(); ++i)
        if ((table[i].start & kAddressBits) == (address & kAddressBits))
            return static_cast<int>(i);
    return -1;
}

void PackFirmName(const char *name, uint16_t words[kFirmNameWords])
{
    uint8_t chars[kFirmNameChars] = {};
    for (int i = 0; name && i < kFirmNameChars && name[i]; ++i)
        chars[i] = static_cast<uint8_t>(name[i]);
    // "ABC" gives 0x4241, 0x0043 and then zeros. Longer names are cut at 16 characters without a
    // terminator.
    for (int w = 0; w < kFirmNameWords; ++w)
        words[w] = w < kFirmNameChars / 2 ? uint16_t(chars[2 * w] | chars[2 * w + 1] << 8) : 0;
}

void PackClearedFirmName(uint16_t words[kFirmNameWords])
{
    for (int w = 0; w < kFirmNameWords; ++w)
        words[w] = w < kFirmNameChars / 2 ? 0xFFFF : 0;
}

std::string UnpackFirmName(const uint16_t words[kFirmNameWords])
{
    char chars[kFirmNameChars + 1] = {};
    for (int i = 0; i < kFirmNameChars; ++i)
        chars[i] = static_cast<char>(i % 2 ? words[i / 2] >> 8 : words[i / 2] & 0xFF);
    // A cleared page does not come back as an empty string but as 16 characters 0xFF, because only
    // a zero ends the name early.
    return std::string(chars, BoundedLength(chars, kFirmNameChars));
}

void WordsFromElements(const uint32_t *elements, int elementCount, uint16_t *words)
{
    // Element 0x00424241 yields 0x4241, then 0x0042; words must have room for twice elementCount.
    for (int i = 0; i < elementCount; ++i) {
        words[2 * i] = static_cast<uint16_t>(elements[i] & 0xFFFF);
        words[2 * i + 1] = static_cast<uint16_t>(elements[i] >> 16);
    }
}

// Carries are kept beyond 16 bits: 0xFFFF and 0x0002 sum to 0x10001.
uint32_t PageWordSum(const uint16_t *words, int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += words[i];
    return sum;
}

int WriteDataPage(LoaderEngine &engine, LoaderLink &link, LoaderUi &ui, LoadWindow &window, const DataPage &page,
                  int coreType, bool windowInNormalMode)
{
    window.BringToTop();
    window.LockBlockTransfer();
    ui.ClearStatus();

    // The controller must be of the slave's type before its protection is
    // lifted or its mode changed.
    std::string text;
    if (CheckCoreType(link, ui, coreType, nullptr, &text) != 0) {
        ui.ClearStatus();
        ui.Print(text, kColourError);
        window.UnlockBlockTransfer();
        return kPageNotWritten;
    }

    uint32_t value = 0;
    uint8_t status = 0;
    const int read = link.ReadSysVar(kSvBootSt, &value, &status);
    // The window's view or the slave's answer can each demand the switch. If the read fails, the
    // window's view decides alone.
    const bool switchToBoot = windowInNormalMode || (read == 0 && !(status & 0x40));
    window.PutFileFirst();
    window.RedrawNow();
    // The poll is paused first: the boot mode the engine waits for is the
    // one it asks the poll for itself.
    window.PausePolling();
    int result = kPageNotWritten;
    if (switchToBoot && engine.GoToBootMode() != 0) {
        ui.Print("Loading Fail !!! ", kColourError);
    } else {
        const bool newCore = IsNewCore(engine.CoreType());
        int r = 0;
        // If lifting the protection fails, r stays nonzero and nothing is written.
        if (newCore && (r = engine.UnprotectTemporary(&text)) != 0)
            ui.Print(text, kColourError);
        if (r == 0) {
            FlashWrite w;
            w.address = page.start;
            w.words = page.words.data();
            w.count = static_cast<uint32_t>(page.words.size());
            w.twoAddresses = false;
            w.prepare = true;
            w.pageCount = 1;
            w.pageName = page.name;
            r = engine.WriteFlash(w);
            // Runs after a failed write too, so the protection lifted above does not stay off.
            if (newCore && engine.RemoveTemporaryUnprotect(&text) != 0)
                ui.Print(text, kColourError);
            // The expected sum comes from the words in memory and is compared with the slave's
            // own, so success means more than a write without errors.
            if (r == 0)
                result = engine.VerifyChecksum(-1, 0, {}, PageWordSum(page.words.data(), int(page.words.size())),
                                               int32_t(page.words.size()));
            else
                ui.Print("Loading Fail !!! ", kColourError);
        }
    }
    window.ResumePolling();
    window.UnlockBlockTransfer();
    ui.Progress(0, 0);
    // Also done when entering boot mode failed, since the request may have taken effect. A slave
    // that was already in boot mode is left there.
    if (switchToBoot)
        link.SetSlaveMode(1);
    return result == kPageWritten ? kPageWritten : kPageNotWritten;
}

}  // namespace tavi::loader
