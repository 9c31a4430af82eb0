// The commands of the EtherCAT test terminal without its window: the table
// (names, word counts, help texts) and what an entered line asks of the
// master, its numbers read and checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/windows/terminal/command_table.h"

namespace tavi::ecat {

enum EtcCommandId : std::int32_t {
    kEtcClw = 0,
    kEtcHelp = 1,
    kEtcDiagnostic = 2,
    kEtcSet = 3,
    kEtcSeti = 4,
    kEtcSetp = 5,
    kEtcGet = 6,
    kEtcGeti = 7,
    kEtcInit = 8,
    kEtcClrs = 9,
    kEtcTest = 10,
    kEtcEpromRead = 11,
    kEtcEpromWrite = 12,
    kEtcEpromComp = 13,
    kEtcSetb = 14,
    kEtcSetFrmw = 15,
    kEtcInitDclk = 16,
};

constexpr int kEtcCommandCount = 17;
constexpr std::uint32_t kEtcHelpColour = 0x640000;

// The table entries, in the order of their ids.
CommandEntry EtcCommandEntry(int id);

// The longest read of "get" and "geti" per slave; the set commands take at
// most 12 bytes (15 words).
constexpr int kEtcMaxReadLength = 1024;
constexpr int kEtcMaxFrmwLength = 100;

// What a line asks of the master. refusal: when not empty, the line is
// refused with this text (in red) and nothing is sent.
struct EtcCall {
    std::int32_t id = -1;
    int slave = 0;       // set, geti (position), epromread/write/comp, test
    int offset = 0;      // register offset (set, seti, get, geti, setb, setfrmw); EEPROM start address
    int length = 0;      // get, geti, setfrmw; EEPROM byte count; test packet size
    int first = 0, end = 1;  // get: slaves first..end-1
    int packets = 0;     // test
    bool compareOnly = false;
    std::vector<std::uint8_t> bytes;  // set, seti, setb
    std::string file;                 // epromwrite, epromcomp
    std::string refusal;
};

// The call for a command whose word count the terminal accepted.
EtcCall PlanEtcCommand(std::int32_t id, const CommandWords &words);

}  // namespace tavi::ecat
