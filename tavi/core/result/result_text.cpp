/*
 * Turns result codes into text through one constant table and gives out colours from a fixed
 * palette. FormatResultText prepares the slave text and the cut name first, strips the flag bits
 * from the code, finds its row and lets the row's argument kind choose what is printed.
 * FormatTaskResultText handles a few codes itself and shifts the high ones into that same table.
 * The tables are never written, so the functions share no changing state and need no order of
 * calls.
 */
#include "tavi/core/result/result_text.h"

#include "tavi/core/text/text.h"

#include <cstdio>

namespace tavi {
namespace {

// How a text takes its arguments.
enum Args { None, Name, Slave, NameSlave, Bound31, Bound20, Code };

// One table row. The format goes straight to snprintf, so args must name exactly the conversions
// it contains, in order and type: "%s" with Name or Slave, two "%s" with NameSlave (name first). A
// mismatch is undefined behaviour that the compiler does not see through the table.
struct Entry {
    int code;
    const char *format;
    Args args;
};

const Entry kTexts[] = {
    {0, "OK", None},
    // Short names of the link results of one frame exchange.
    {1, "read Fail", None},
    {2, "Wait Fail", None},
    {3, "Frame Err", None},
    {4, "No Ans", None},
    {5, "Csum Err", None},
    {6, "Size Err", None},
    {7, "Parity Err", None},
    {8, "Over Run", None},
    {9, "Buf Ovf", None},
    {10, "Frm Err", None},
    {11, "Abort", None},
    {12, "Net sync err", None},
    {13, "Can Err", None},
    {14, "Byte err", None},
    {15, "start err", None},
    {16, "master boot", None},
    {17, "ecat err", None},
    {18, "ecat tst", None},
    {31, "Slave number out of range: 0...%d", Bound31},
    {101, "Read Fail", None},
    {102, "Wait Fail", None},
    {103, "Frame Error", None},
    {104, "No Ans", None},
    {105, "Check Sum Error", None},
    {106, "Size out range", None},
    {107, "Parity Error", None},
    {108, "Over Run error", None},
    {109, "Buffer over flow", None},
    {110, "Frame error", None},
    {111, "--Abort--", None},
    {112, "Net Sync Err", None},
    {113, "Can error", None},
    {114, "Answer size Error", None},
    {115, "Start byte err", None},
    {116, "Master Boot", None},
    {117, "ethercat err", None},
    {118, "ethercat in test mode", None},
    {151, "Communication Fifo Full", None},
    {152, "Size Transmite Error", None},
    {153, "Communication is not available", None},
    {154, "No connection to remote side", None},
    {155, "Local communication  blocked", None},
    {156, "Communication Fail", None},
    {157, "No connection to remote side via ethernet", None},
    {158, "Ethercat slave not respond", None},
    {159, "Synchronous call refused in a callback of the same controller", None},
    {201, "Unrecognized variable '%s' in %s", NameSlave},
    {202, "%s is not defined in cnf file", Slave},
    {203, "The list contain one or more unrecognized variable(s) in %s", Slave},
    {204, "variable '%s' is not short type", Name},
    {220, "Variable '%s' is not a 64 bit type", Name},
    {221, "Variable '%s' is a 64 bit type", Name},
    {251, "Unrecognized function '%s' in %s", NameSlave},
    {252, "%s is not defined in cnf file", Slave},
    {260, "'%s' not running in %s", NameSlave},
    {261, "%s is in BOOT mode", Slave},
    {262, "Task number out of range", None},
    {263, "%s is NOT in BOOT mode", Slave},
    {270, "Write buffer denied", None},
    {271, "Buffer size to set out of range", None},
    {272, "Read variable denied", None},
    {273, "Number of vars out of range: 1...%ld", Bound20},
    {274, "Expexted answer length too big", None},
    {275, "Support only array access type 16/32 bit", None},
    {300, "Scope restart", None},
    {301, "Scope support only 2 variables", None},
    {500, "Link Busy", None},
    {501, "No Support", None},
    {502, "Master Boot", None},
    {503, "No Slave", None},
    {504, "Link Error", None},
    {505, "Slave Error", None},
    {506, "Invalid addr", None},
    {525, "Server Busy", None},
    {600, "State number out of range ", None},
    {601, "Unrecognized state '%s' in %s", NameSlave},
    {602, "%s is not defined in cnf file", Slave},
    {651, "No support id Communication command", None},
    {801, "Extra parameters", None},
    {802, "Missing parameters", None},
    {803, "Unrecognized command '%s'", Name},
    {1000, "Communication driver is NULL", None},
};

// Searches from the top, so the first row wins if a code is entered twice. No row has a negative
// code, which is why negative results end up as "Error %d".
const Entry *FindText(int code)
{
    for (const Entry &e : kTexts)
        if (e.code == code)
            return &e;
    return nullptr;
}

const std::uint32_t kPalette[kMessagePaletteSize] = {
    0x02000000, 0x020000FF, 0x0200FF00, 0x02FF0000, 0x02C0C0C0, 0x02000064, 0x02B49696, 0x02646464,
    0x02A00000, 0x02FFFFFF, 0x0200C800, 0x02C800C8, 0x02DC8282, 0x0200FFAA, 0x02BEBEBE, 0x02003CBE,
    0x023C6464, 0x02FF00FF, 0x02646464, 0x023C6464, 0x0250645A, 0x02646464, 0x02640064, 0x02646400,
    0x02C0C0C0, 0x02FFFFFF, 0x02FFFFFF, 0x02646464, 0x02646464, 0x02FFFFFF, 0x02FFFFFF, 0x023C6464,
    0x0200FFFF, 0x02000096, 0x02006400, 0x02960000, 0x02008C8C, 0x02646400, 0x02640000, 0x02000000,
};

// Indexed by a value of 0 to 15. Every entry must stay below kMessagePaletteSize, because
// GetNibbleColour uses it without a range check.
const unsigned char kModeColourIndex[16] = {38, 33, 22, 33, 36, 36, 17, 17, 3, 15, 5, 33, 37, 37, 37, 37};

}  // namespace

void FormatResultText(int result, const char *name, int slave, char *out, std::size_t size,
                      const SlaveNameSource *names)
{
    if (out == nullptr || size == 0)
        return;

    // The slave text: with a controller, the slave's name from its table and
    // the number ("(5)" for a slave without a name); else the number alone.
    char slaveText[64];
    // Only slaves 0 to 31 are looked up. With a source, slave 5 named "X" gives "X(5)"; slave 40,
    // or a null source, gives "slave 40" or "slave 5".
    if (names && slave >= 0 && slave <= 31) {
        char slaveName[40] = "";
        // The buffer is cleared again on failure, in case the source wrote part of a name before
        // it returned false.
        if (!names->SlaveName(slave, slaveName, sizeof slaveName))
            slaveName[0] = '\0';
        std::snprintf(slaveText, sizeof slaveText, "%s(%ld)", slaveName, static_cast<long>(slave));
    } else {
        std::snprintf(slaveText, sizeof slaveText, "slave %ld", static_cast<long>(slave));
    }

    // The caller's name, cut.
    char nameText[kResultNameMax + 1];
    // Cut to 99 characters so that a long name leaves room for the rest of the message and the
    // slave text in a buffer of kResultTextSize.
    CopyText(nameText, sizeof nameText, name);

    // A relayed 0x40000005 is masked to 5 and finds "Csum Err". A negative result is kept whole,
    // since masking would turn -1 into 16777215.
    int code = result < 0 ? result : (result & kResultCodeMask);
    const Entry *e = FindText(code);
    if (e == nullptr) {
        std::snprintf(out, size, "Error %d", code);
    } else {
        switch (e->args) {
        // Copied rather than formatted, as these rows take no arguments.
        case None: CopyText(out, size, e->format); break;
        case Name: std::snprintf(out, size, e->format, nameText); break;
        case Slave: std::snprintf(out, size, e->format, slaveText); break;
        case NameSlave: std::snprintf(out, size, e->format, nameText, slaveText); break;
        case Bound31: std::snprintf(out, size, e->format, 31); break;
        // The row's format has "%ld", so the bound is passed as a long; Bound31 has "%d" and takes
        // an int.
        case Bound20: std::snprintf(out, size, e->format, 20L); break;
        case Code: std::snprintf(out, size, e->format, code); break;
        }
    }
    // The sign is tested first because small negative numbers also have bit 30 set: -5 would
    // otherwise be marked as relayed. 0x40000005 ends up as "Csum Err R".
    if (result >= 0 && (result & kRelayedResult))
        AppendText(out, size, " R");
}

void FormatTaskResultText(int result, int slave, char *out, std::size_t size)
{
    switch (result) {
    case 702: CopyText(out, size, "No task is in idle"); return;
    case 704: CopyText(out, size, "Can't run in BOOT mode"); return;
    case 705: CopyText(out, size, "Not supported yet"); return;
    default: break;
    }
    // Result 801 prints the text of 501, "No Support"; 902 prints that of 602 with "slave 3" for
    // slave 3, since no name source is passed. For 703 nothing is written, so the caller must have
    // put something in out beforehand.
    if (result >= 800)
        FormatResultText(result - 300, "", slave, out, size, nullptr);
}

std::uint32_t MessagePaletteColour(int index)
{
    // A bad index falls back to entry 0 instead of reading outside the table.
    if (index < 0 || index >= kMessagePaletteSize)
        index = 0;
    return kPalette[index];
}

// For byte 0x93 the high half is 9, the index table gives 15, and the result is palette entry 15;
// the low half has no effect.
std::uint32_t GetNibbleColour(unsigned char byte)
{
    return kPalette[kModeColourIndex[byte >> 4]];
}

}  // namespace tavi
