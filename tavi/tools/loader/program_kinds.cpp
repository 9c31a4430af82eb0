/*
 * Describes where each program kind lives in a slave's flash and decides whether a load may go
 * ahead. The constant area rows are expanded once, on first use, into a table of records that
 * FindProgramKind hands out by pointer. The decision functions keep no state: they work on their
 * arguments, answer with a code and write a message when the caller passes a string for it. The
 * type number found by FindFirmwareType is the first argument DecideCoreType expects, while the
 * two name locks work on 16 raw bytes already read from the slave.
 */
#include "tavi/tools/loader/program_kinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tavi::loader {

namespace {

// Rows of page name, start, end and page count per kind; the per-kind flags
// are the same for every core type except where noted below.
struct Area {
    const char *page;
    // The end is where the attribute block begins, not the last address: page0 of type 0 ends at
    // 0x407F00, 0x100 before page1 starts at 0x408000.
    uint32_t start, end;
    int pages;
};
// Start 0 is the mark for a missing area that HasArea and ReadAttributeBlock test; the page name
// stays usable for display.
constexpr Area kNone(const char *page) { return {page, 0, 0, 0}; }

// The row is the core type and the column follows ProgramKindIndex, so the order inside a row
// carries meaning. Equal rows can't be merged, since the core type indexes them directly. Types 12
// to 15 have no AL_Boot, AL_Core or AL_Appl area.
const Area kAreas[kCoreTypes][kProgramKinds] = {
    /* 0 */ {{"page0", 0x400000, 0x407F00, 1}, {"page4", 0x420000, 0x427F00, 1}, {"page1", 0x408000, 0x40FF00, 1},
             {"page10", 0x43E000, 0x43FF00, 1}, {"page5", 0x428000, 0x42FF00, 1}, {"page7", 0x438000, 0x43BF00, 1}},
    /* 1 */ {{"page0", 0x400000, 0x407F00, 1}, {"page7", 0x438000, 0x43FF00, 1}, {"page1", 0x408000, 0x40FF00, 1},
             {"page3", 0x418000, 0x41FF00, 1}, {"page9", 0x448000, 0x457F00, 2}, {"page5", 0x428000, 0x42FF00, 1}},
    /* 2 */ {{"page0", 0x400000, 0x407F00, 1}, {"page4", 0x420000, 0x427F00, 1}, {"page1", 0x408000, 0x40FF00, 1},
             {"page10", 0x43E000, 0x43FF00, 1}, {"page5", 0x428000, 0x42FF00, 1}, {"page3", 0x418000, 0x41FF00, 1}},
    /* 3 */ {{"page0", 0x400000, 0x407F00, 1}, {"page7", 0x438000, 0x43FF00, 1}, {"page1", 0x408000, 0x40FF00, 1},
             {"page3", 0x418000, 0x41FF00, 1}, {"page9", 0x448000, 0x457F00, 2}, {"page5", 0x428000, 0x42FF00, 1}},
    /* 4 */ {{"page0", 0x400000, 0x407F00, 1}, {"page7", 0x438000, 0x43FF00, 1}, {"page1", 0x408000, 0x40FF00, 1},
             {"page3", 0x418000, 0x41FF00, 1}, {"page9", 0x448000, 0x457F00, 2}, {"page5", 0x428000, 0x42FF00, 1}},
    /* 5 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page7", 0x1038000, 0x103FF00, 1}, {"page1", 0x1008000, 0x100FF00, 1},
             {"page3", 0x1018000, 0x101FF00, 1}, {"page9", 0x1048000, 0x104FF00, 1}, {"page5", 0x1028000, 0x102FF00, 1}},
    /* 6 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page20-21", 0x10A0000, 0x10AFF00, 2}, {"page1-5", 0x1008000, 0x102FF00, 5},
             {"page6-10", 0x1030000, 0x1057F00, 5}, {"page24-25", 0x10C0000, 0x10C8F00, 2}, {"page11-15", 0x1058000, 0x107FF00, 1}},
    /* 7 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page20-21", 0x10A0000, 0x10AFF00, 2}, {"page1-5", 0x1008000, 0x102FF00, 5},
             {"page6-10", 0x1030000, 0x1057F00, 5}, {"page24-25", 0x10C0000, 0x10C8F00, 2}, {"page11-15", 0x1058000, 0x107FF00, 1}},
    /* 8 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page20-21", 0x10A0000, 0x10AFF00, 2}, {"page1-5", 0x1008000, 0x102FF00, 5},
             {"page8-12", 0x1040000, 0x1067F00, 5}, {"page24-25", 0x10C0000, 0x10C8F00, 2}, {"page11-15", 0x1058000, 0x107FF00, 1}},
    /* 9 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page20-21", 0x10A0000, 0x10AFF00, 2}, {"page1-5", 0x1008000, 0x102FF00, 5},
             {"page8-12", 0x1040000, 0x1067F00, 5}, {"page24-25", 0x10C0000, 0x10C8F00, 2}, {"page11-15", 0x1058000, 0x107FF00, 1}},
    /* 10 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page20-21", 0x10A0000, 0x10AFF00, 2}, {"page1-5", 0x1008000, 0x102FF00, 5},
              {"page8-12", 0x1040000, 0x1067F00, 5}, {"page24-25", 0x10C0000, 0x10CFF00, 2}, {"page11-15", 0x1058000, 0x107FF00, 1}},
    /* 11 */ {{"page0", 0x1000000, 0x1007F00, 1}, {"page20-21", 0x10A0000, 0x10AFF00, 2}, {"page1-5", 0x1008000, 0x102FF00, 5},
              {"page8-12", 0x1040000, 0x1067F00, 5}, {"page24-25", 0x10C0000, 0x10CFF00, 2}, {"page11-15", 0x1058000, 0x107FF00, 1}},
    /* 12 */ {{"page7", 0x338000, 0x33FF00, 1}, {"page6", 0x330000, 0x337F00, 1}, kNone("page1-5"),
              kNone("page8-12"), {"page4", 0x320000, 0x327F00, 1}, kNone("page11-15")},
    /* 13 */ {{"page7", 0x338000, 0x33FF00, 1}, {"page5", 0x328000, 0x337F00, 2}, kNone("page1-5"),
              kNone("page8-12"), {"page4", 0x320000, 0x327F00, 1}, kNone("page11-15")},
    /* 14 */ {{"page7", 0x3F4000, 0x3F7F00, 1}, {"page5-6", 0x3EC000, 0x3F3F00, 2}, kNone("page1-5"),
              kNone("page8-12"), {"page4", 0x3E8000, 0x3EBF00, 1}, kNone("page11-15")},
    /* 15 */ {{"page7", 0x3F4000, 0x3F7F00, 1}, {"page3-4", 0x3E4000, 0x3EBF00, 2}, kNone("page1-5"),
              kNone("page8-12"), {"page0", 0x3D8000, 0x3DBF00, 1}, kNone("page11-15")},
};

// Same order as ProgramKindIndex, which differs from the record order in kVersionRecordKinds.
const char *const kKindNames[kProgramKinds] = {"BDP", "MDP", "AL_Boot", "AL_Core", "Vexa", "AL_Appl"};

struct Table {
    ProgramKind kinds[kCoreTypes][kProgramKinds];
    Table()
    {
        for (int c = 0; c < kCoreTypes; ++c)
            for (int k = 0; k < kProgramKinds; ++k) {
                const Area &a = kAreas[c][k];
                ProgramKind &p = kinds[c][k];
                p.pageName = a.page;
                p.kindName = kKindNames[k];
                p.start = a.start;
                p.end = a.end;
                p.pageCount = a.pages;
                p.protectedPage = k == kKindBdp;
                // Vexa files need the slave's name up to core type 11 and no longer from 12 on.
                // BDP and AL_Boot are exempt on every type.
                p.nameCheck = k == kKindMdp || k == kKindAlCore || k == kKindAlAppl || (k == kKindVexa && c <= 11);
                // ChooseBaseNameTable acts on this word. AL_Boot on type 5 gets 2, a fixed table,
                // and on type 6 gets 3, a table picked by the slave's boot variables.
                p.kindWord = k == kKindBdp ? 1 : k == kKindAlBoot ? (c <= 5 ? 2 : 3) : k == kKindVexa ? -1 : 0;
                p.suffix = k == kKindAlCore ? "_c" : k == kKindAlAppl ? "_a" : "";
            }
    }
};

const Table &Kinds()
{
    // A local static is built on the first call, once even with several threads, and lives until
    // exit, so pointers into it stay valid.
    static const Table table;
    return table;
}

std::string Format(const char *format, const char *a, const char *b)
{
    // The result is cut at 199 characters; the format must take exactly two strings.
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The name in 16 bytes, ended at its first zero byte.
std::string Name16(const uint8_t bytes[16])
{
    // A name of the full 16 characters has no zero byte, so the count has to stop at 16 by itself.
    std::size_t n = 0;
    while (n < 16 && bytes[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(bytes), n);
}

}  // namespace

// Placeholders until the deployment's board list is filled in: row t must
// be the boot program name of controllers of core type t.
const char *const kFirmwareBaseNames[kCoreTypes] = {
    "boot_ct00", "boot_ct01", "boot_ct02", "boot_ct03", "boot_ct04", "boot_ct05", "boot_ct06", "boot_ct07",
    "boot_ct08", "boot_ct09", "boot_ct10", "boot_ct11", "boot_ct12", "boot_ct13", "boot_ct14", "boot_ct15",
};
const char *const kCoreTypeNames[kCoreTypes] = {
    "core type 0",  "core type 1",  "core type 2",  "core type 3",  "core type 4",  "core type 5",
    "core type 6",  "core type 7",  "core type 8",  "core type 9",  "core type 10", "core type 11",
    "core type 12", "core type 13", "core type 14", "core type 15",
};

// A non-null result doesn't prove that the area exists: type 12 has an AL_Boot record too, with
// start 0.
const ProgramKind *FindProgramKind(int coreType, int kind)
{
    if (coreType < 0 || coreType >= kCoreTypes || kind < 0 || kind >= kProgramKinds)
        return nullptr;
    return &Kinds().kinds[coreType][kind];
}

int FindFirmwareType(const char *name16)
{
    if (name16 == nullptr)
        return -1;
    // The 17th byte stays zero, so a name that fills all 16 characters is still terminated for
    // strcmp. The comparison minds case, and the first equal row wins, so the base names must be
    // unique.
    char name[17] = {};
    std::memcpy(name, name16, strnlen(name16, 16));
    for (int t = 0; t < kCoreTypes; ++t)
        if (std::strcmp(name, kFirmwareBaseNames[t]) == 0)
            return t;
    return -1;
}

int DecideCoreType(int t, int c, std::string *text)
{
    // The text is written on every outcome, also as an empty string for 0, so a message from an
    // earlier call doesn't linger.
    auto say = [&](const std::string &s, int r) {
        if (text)
            *text = s;
        return r;
    };
    if ((t == 0 || t == 2) && (c == 1 || c == 3))
        return say("ERROR: try load core software, to old core(ATD)", 1);
    if ((t == 1 || t == 3 || t == 4) && (c == 0 || c == 2))
        return say("ERROR: try load old core software(ATD), to new core", 2);
    // Type 5 is the border between two families, as in kAreas, where the start addresses move from
    // 0x400000 to 0x1000000. The pair tests above concern types below 5 only.
    if (t >= 5 && c < 5)
        return say("ERROR: try load core(21061) software, to core(21262)", 4);
    if (t < 5 && c >= 5)
        return say("ERROR: try load core(21262) software, to core(21061)", 5);
    // Types 9 to 11 accept nothing but themselves: 9 with 10 is refused, while 6 with 8 passes.
    auto late = [](int x) { return x >= 9 && x <= 11; };
    // The range tests keep both indexes inside kCoreTypeNames. Code 5 is shared with the family
    // test above, so only the text tells the two cases apart.
    if ((late(t) || late(c)) && t != c && t >= 0 && t < kCoreTypes && c >= 0 && c < kCoreTypes)
        return say(Format("Mismach: firmware type: %s, core type: %s", kCoreTypeNames[c], kCoreTypeNames[t]), 5);
    return say("", 0);
}

// The text is written on a refusal only; when the load may proceed it keeps its old content.
int DecideApplNameLock(const uint8_t bytes[16], const char *slaveName, uint32_t address, std::string *text)
{
    char t[200];
    // Erased flash reads as 0xFF, and here one such byte is enough to count as no name, where
    // DecideFirmNameLock wants four.
    if (bytes[0] == 0xFF) {
        std::snprintf(t, sizeof t, "Not define firm name '%s' in page %08x", slaveName, address);
        if (text)
            *text = t;
        return kNameLockRefuse;
    }
    const std::string stored = Name16(bytes);
    // Exact and case-sensitive. A slave name longer than 16 characters can't match, because the
    // stored one ends there.
    if (stored == slaveName)
        return kNameLockProceed;
    std::snprintf(t, sizeof t, "Only firmware '%s' can load to this contr'", stored.c_str());
    if (text)
        *text = t;
    return kNameLockRefuse;
}

// This lock never refuses: a different name leaves the choice to the user.
int DecideFirmNameLock(const uint8_t bytes[16], const char *slaveName, std::string *text)
{
    if (bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF)
        return kNameLockProceed;
    // A leading zero byte isn't erased flash. It gives an empty stored name, which leads to the
    // question unless the slave's name is empty too.
    const std::string stored = Name16(bytes);
    if (stored == slaveName)
        return kNameLockProceed;
    if (text)
        *text = Format("Try to load firmware of type %s to controller with different firmware type (%s)\n"
                       "Are you sure you want to continue?",
                       slaveName, stored.c_str());
    return kNameLockAsk;
}

// A pure prefix test: "AXIS1_c.etf" fits slave "axis1", but so does "axis10.edb". An empty slave
// name fits everything.
bool NameBeginsWithSlave(const char *name, const char *slaveName)
{
    // The end of the name is tested first, so a name shorter than the slave's stops the loop
    // before it reads past the terminator. The casts matter because tolower is undefined for
    // negative char values.
    for (; *slaveName; ++name, ++slaveName)
        if (*name == '\0' ||
            std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(*slaveName)))
            return false;
    return true;
}

bool NameHasSuffix(const char *name, const char *suffix, std::string *found)
{
    const std::size_t n = std::strlen(name);
    // Cleared before the length test, so a name that is too short leaves no old suffix behind.
    if (found)
        found->clear();
    // The two characters before the last four (".etf") need six in all.
    if (n < 6)
        return false;
    // "axis1_c.etf" has 11 characters, so the two at offset 5 are "_c". The last four are skipped
    // without being compared with ".etf".
    const std::string two(name + n - 6, 2);
    // Stored before the comparison, so a caller can show the suffix found when it doesn't match.
    if (found)
        *found = two;
    return EqualNoCase(two.c_str(), suffix);
}

}  // namespace tavi::loader
