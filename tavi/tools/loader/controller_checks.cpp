/*
 * Reads 16-byte names out of the controller and turns them into a verdict on whether a load may go
 * on. Both checks fetch the name through ReadName and leave the decision to a separate function
 * that sees only the bytes. A name that cannot be read counts against the load: CheckCoreType
 * returns -1 and FirmwareNameLock refuses.
 */
#include "tavi/tools/loader/controller_checks.h"

#include <cstring>

#include "tavi/core/database/sysvars.h"
#include "tavi/tools/loader/program_kinds.h"

namespace tavi::loader {

namespace {

constexpr uint32_t kAltSpace = 0x1000000;
constexpr int kNoSupport = 501;
constexpr int kInvalidAddress = 506;

// 16 bytes as four 32-bit elements, copied as words (flash is read word for
// word, the name's characters in memory order).
int ReadName(LoaderLink &link, uint32_t address, uint8_t bytes[16], bool swapHalves)
{
    uint32_t e[4] = {};
    if (int r = link.ReadElements(address, e, 4))
        return r;
    // Bytes are taken from the low end up: 0x64636261 gives "abcd". With swapHalves, 0x62616463
    // first becomes 0x64636261 and gives the same text.
    for (int i = 0; i < 4; ++i) {
        uint32_t v = swapHalves ? (e[i] << 16) | (e[i] >> 16) : e[i];
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    return 0;
}

// The name starts 12 past the end of the kind's range. A core type without such a kind yields
// address 12.
uint32_t BootNameAddress(int coreType)
{
    const ProgramKind *bdp = FindProgramKind(coreType, kKindBdp);
    return (bdp ? bdp->end : 0) + 12;
}

std::string ComFail(LoaderUi &ui, int r) { return "Com fail: " + ui.ResultText(r, nullptr); }

}  // namespace

int CheckCoreType(LoaderLink &link, LoaderUi &ui, int c, int *found, std::string *text)
{
    std::string dummy;
    std::string &out = text ? *text : dummy;
    if (found)
        *found = -1;
    uint8_t name[16] = {};
    int r = ReadName(link, BootNameAddress(c), name, false);
    // The first error picks one fallback, and the fallback's own error is final. If the variable
    // is missing, the original error stays in r and is reported.
    if (r == kNoSupport) {
        uint32_t store = 0;
        if (link.SysVarAddress(kSvStoreVer, &store))
            r = ReadName(link, store + 6, name, false);
    } else if (r == kInvalidAddress) {
        r = ReadName(link, BootNameAddress(8), name, false);
    }
    if (r) {
        out = ComFail(ui, r);
        return -1;
    }
    int t = FindFirmwareType(reinterpret_cast<const char *>(name));
    if (t < 0) {
        // Boards of the 16-bit-word kind keep it in the alternate space with
        // the halves of each element swapped.
        if ((r = ReadName(link, BootNameAddress(12) | kAltSpace, name, true)) != 0) {
            out = ComFail(ui, r);
            return -1;
        }
        t = FindFirmwareType(reinterpret_cast<const char *>(name));
    }
    if (t < 0) {
        out = "ERROR: Unknown core type";
        return 3;
    }
    if (found)
        *found = t;
    return DecideCoreType(t, c, &out);
}

int FirmwareNameLock(LoaderLink &link, LoaderUi &ui, const char *slaveName, std::string *text)
{
    std::string dummy;
    std::string &out = text ? *text : dummy;
    uint32_t address = 0;
    uint8_t bytes[16] = {};
    // The first variable that exists decides alone; the second is looked up only when the first is
    // absent. With neither there is no lock to respect, and the load proceeds.
    if (link.SysVarAddress(kSvApplNameAddr, &address)) {
        if (int r = ReadName(link, address, bytes, false)) {
            out = ComFail(ui, r);
            return kNameLockRefuse;
        }
        return DecideApplNameLock(bytes, slaveName, address, &out);
    }
    if (link.SysVarAddress(kSvFirmName, &address)) {
        if (int r = ReadName(link, address, bytes, false)) {
            out = ComFail(ui, r);
            return kNameLockRefuse;
        }
        return DecideFirmNameLock(bytes, slaveName, &out);
    }
    return kNameLockProceed;
}

}  // namespace tavi::loader
