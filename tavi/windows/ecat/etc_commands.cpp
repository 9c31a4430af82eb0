/*
 * Turns an entered terminal line into a checked request, without touching the window or the
 * master. EtcCommandEntry hands out the rows of a fixed table, and PlanEtcCommand reads the words
 * of an accepted line through a Reader that fills an EtcCall. The Reader keeps the first range
 * error as the call's refusal and lets the plan run on, so a caller must look at refusal before it
 * uses the other fields.
 */
#include "tavi/windows/ecat/etc_commands.h"

#include <cstdio>

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"

namespace tavi::ecat {

namespace {

struct Row {
    const char *name;
    std::int32_t minWords, maxWords;
    const char *help;
};

// A row's position is its command id, so the order must follow EtcCommandId. The word counts
// include the command name: 15 words of "set" are the name, slave, offset and 12 bytes.
const Row kRows[kEtcCommandCount] = {
    {"clw", 1, 1, "Clear screen"},
    {"help", 1, 1, "Print this message help"},
    {"diagnostic", 1, 1, "Test network and number of slaves"},
    {"set", 4, 15, "set,  slave, offs_addr, byet0, byte1, byte2, ..."},
    {"seti", 4, 15, "seti, slave, offs_addr, byet0, byte1, byte2, ..."},
    {"setp", 1, 1, "configure all phisical addr"},
    {"get", 3, 5, "get,  offs_addr, len,  [startSlave , endSlave]"},
    {"geti", 4, 4, "geti, offs_addr, len,  slave"},
    {"init", 1, 1, "Init"},
    {"clrs", 1, 1, "Clear sync meneger"},
    {"test", 4, 4, "test , num of packet, size of packet, slave. (slave need to be loopback mode)"},
    {"epromread", 4, 4, "epromread , slave startAddr numBytes"},
    {"epromwrite", 3, 3, "epromwrite, slave file-name"},
    {"epromcomp", 3, 3, "epromcomp, slave file-name ( cmpare eprom and file)"},
    {"setb", 3, 15, "setb(broadcast),  offs_addr, byet0, byte1, byte2, ..."},
    {"setfrmw", 3, 3, "setfrmw(copy slave to slaves),  offs_addr, len"},
    {"initdclk", 1, 1, "Init distrebuted clock"},
};

constexpr int kMaxSlaves = 32;

// Reads the numbers of a line and refuses the first one out of its range.
class Reader {
public:
    Reader(const CommandWords &w, EtcCall &call) : w_(w), call_(call) {}

    // Returns the value even when it is out of range, and a later failure does not replace the
    // first text. With "get 0 4 40 41" slave 40 is refused against 0...31; the end slave is then
    // checked against 41...32, but the text about slave 40 stays.
    int Number(int index, int low, int high, const char *what)
    {
        const int v = ParseInt(w_.word[index]);
        if (call_.refusal.empty() && (v < low || v > high)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s %ld out of range [%ld...%ld]", what, long(v), long(low), long(high));
            call_.refusal = text;
        }
        return v;
    }
    void Bytes(int from)
    {
        // The kKept bound keeps the index inside the stored words. A value of 300 is stored cut to
        // 44, but the refusal is set by then.
        for (int i = from; i < w_.count && i < CommandWords::kKept; ++i)
            call_.bytes.push_back(static_cast<std::uint8_t>(Number(i, 0, 255, "Byte")));
    }

private:
    const CommandWords &w_;
    EtcCall &call_;
};

}  // namespace

CommandEntry EtcCommandEntry(int id)
{
    CommandEntry e;
    // An unknown id gets a default entry instead of a read outside kRows.
    if (id < 0 || id >= kEtcCommandCount)
        return e;
    const Row &r = kRows[id];
    CopyText(e.name, sizeof e.name, r.name);
    CopyText(e.help, sizeof e.help, r.help);
    e.id = id;
    e.minWords = r.minWords;
    e.maxWords = r.maxWords;
    e.helpColor = kEtcHelpColour;
    return e;
}

EtcCall PlanEtcCommand(std::int32_t id, const CommandWords &w)
{
    EtcCall c;
    c.id = id;
    Reader r(w, c);
    switch (id) {
    case kEtcSet:
    case kEtcSeti:
        c.slave = r.Number(1, 0, kMaxSlaves - 1, id == kEtcSet ? "Slave" : "Position");
        c.offset = r.Number(2, 0, 0xFFFF, "Offset");
        r.Bytes(3);
        break;
    case kEtcSetb:
        c.offset = r.Number(1, 0, 0xFFFF, "Offset");
        r.Bytes(2);
        break;
    case kEtcGet:
        c.offset = r.Number(1, 0, 0xFFFF, "Offset");
        c.length = r.Number(2, 1, kEtcMaxReadLength, "Length");
        // Three words mean slave 0 alone, from the defaults first 0 and end 1. "get 0 4 5" gives 5
        // and 6; a fifth word replaces the end, which is exclusive and so may be 32.
        if (w.count >= 4) {
            c.first = r.Number(3, 0, kMaxSlaves - 1, "Slave");
            c.end = c.first + 1;
        }
        if (w.count >= 5)
            c.end = r.Number(4, c.first + 1, kMaxSlaves, "End slave");
        break;
    case kEtcGeti:
        c.offset = r.Number(1, 0, 0xFFFF, "Offset");
        c.length = r.Number(2, 1, kEtcMaxReadLength, "Length");
        c.slave = r.Number(3, 0, kMaxSlaves - 1, "Position");
        break;
    case kEtcTest:
        c.packets = r.Number(1, 1, 0x7FFFFFFF, "Number of packets");
        c.length = r.Number(2, 1, 800, "Packet size");
        c.slave = r.Number(3, 0, kMaxSlaves - 1, "Slave");
        break;
    case kEtcEpromRead:
        c.slave = r.Number(1, 0, kMaxSlaves - 1, "Slave");
        c.offset = r.Number(2, 0, 2047, "Start address");
        c.length = r.Number(3, 1, 0x7FFFFFFF, "Number of bytes");
        break;
    case kEtcEpromWrite:
    case kEtcEpromComp:
        c.slave = r.Number(1, 0, kMaxSlaves - 1, "Slave");
        c.file = w.word[2];
        c.compareOnly = id == kEtcEpromComp;
        break;
    case kEtcSetFrmw: {
        c.offset = r.Number(1, 0, 0xFFFF, "Offset");
        const int length = r.Number(2, 1, 0x7FFFFFFF, "Length");
        // A length above the limit is shortened, not refused: 250 becomes 100, while 0 is still
        // refused.
        c.length = length > kEtcMaxFrmwLength ? kEtcMaxFrmwLength : length;
        break;
    }
    default:
        break;
    }
    return c;
}

}  // namespace tavi::ecat
