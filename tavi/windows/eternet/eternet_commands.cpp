/*
 * Turns the words of a typed command into bytes and bounded numbers. FindSpec leads from a command
 * id to its table row with word counts and debug flag; the other functions keep no state and cut
 * or limit what was typed.
 */
#include "tavi/windows/eternet/eternet_commands.h"

#include "tavi/core/util/text_util.h"

namespace tavi::eternet {

// Word counts include the command itself: connect's 6 are its name and five arguments, and send's
// upper limit of 15 leaves 14 bytes.
const CommandSpec kCommands[kCommandCount] = {
    {"help", kHelp, 1, 1, "Print this message help", false},
    {"clw", kClw, 1, 1, "Clear command window", false},
    {"disconnect", kDisconnect, 1, 1, "stop - socket connection ", false},
    {"connect", kConnect, 6, 6, "connect - ip port localport protopcl(0=TCP/1=UDP), msgdec (1,2)", false},
    {"send", kSend, 2, 15, "send - byte1 [byte2,byte3....]", true},
    {"search", kSearch, 1, 1, "Search network for Ethernet devices", true},
    {"sendx", kSendx, 3, 15, "sendx - repeatcount byte1 [byte2,byte3....]", true},
    {"sendbuf", kSendbuf, 4, 4, "sendbuf - num statrtByte increment", true},
    {"setip", kSetip, 3, 3, " setip - ip, port. change the default destination ip:port", false},
    {"sendto", kSendto, 4, 15, "sendto - ipstr, port , byte1 [byte2,byte3....]", true},
    {"udpinit", kUdpinit, 3, 3, "udpinit  - ipstr, port. init udp socket in controller", true},
    {"udpclose", kUdpclose, 4, 4, "udpclose - ipstr, port, flag.  close udp socket in controller", true},
    {"setvar", kSetvar, 5, 5, "setvar - ipstr, varname, slave, value", true},
    {"getvar", kGetvar, 5, 5, "getvar - ipstr, varname, slave, num", true},
};

const CommandSpec *FindSpec(std::int32_t id)
{
    // Searched by id rather than indexed, because the rows do not stand in the order of the ids:
    // help has id 3 but comes first.
    for (const CommandSpec &c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::string DebugOnlyText(const char *command)
{
    return FormatString("'%s' avaliable only in ethernet debug mode", command ? command : "");
}

std::vector<std::uint8_t> WordBytes(const char *const *words, std::int32_t first, std::int32_t end)
{
    std::vector<std::uint8_t> bytes;
    // Values outside a byte keep their low 8 bits: 300 becomes 44 and -1 becomes 255.
    for (std::int32_t i = first; i < end; ++i)
        bytes.push_back(static_cast<std::uint8_t>(ParseInt(words[i])));
    return bytes;
}

std::int32_t RepeatCount(std::int32_t count)
{
    if (count <= 0)
        return 0;
    return count > kMaxRepeats ? kMaxRepeats : count;
}

std::vector<std::uint8_t> SendbufBytes(std::int32_t n, std::int32_t start, std::int32_t step)
{
    std::vector<std::uint8_t> bytes;
    if (n <= 0)
        return bytes;
    if (n > kMaxSendbuf)
        n = kMaxSendbuf;
    // Counted in unsigned arithmetic, where overflow wraps instead of being undefined. Start 250,
    // step 3 and n 4 give 250, 253, 0, 3.
    std::uint32_t v = static_cast<std::uint32_t>(start);
    for (std::int32_t i = 0; i < n; ++i, v += static_cast<std::uint32_t>(step))
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

std::int32_t ReaderModeOf(std::int32_t word)
{
    if (word > 2)
        return 2;
    return word <= 0 ? 1 : word;
}

}  // namespace tavi::eternet
