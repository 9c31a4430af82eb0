// What the Ethernet terminal's commands mean, without a window: the command
// table with its help texts and word counts, which commands need the debug
// mode, and the bytes and values the commands take from their words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavi::eternet {

enum CommandId : std::int32_t {
    kClw = 0,
    kDisconnect = 1,
    kConnect = 2,
    kHelp = 3,
    kSend = 4,
    kSearch = 5,
    kSendx = 6,
    kSendbuf = 7,
    kSetip = 8,
    kSendto = 9,
    kUdpinit = 10,
    kUdpclose = 11,
    kSetvar = 12,
    kGetvar = 13,
};

struct CommandSpec {
    const char *name;
    CommandId id;
    std::int32_t minWords, maxWords;  // with the command word
    const char *help;
    bool needsDebug;
};
constexpr std::size_t kCommandCount = 14;
extern const CommandSpec kCommands[kCommandCount];
const CommandSpec *FindSpec(std::int32_t id);

// "'%s' avaliable only in ethernet debug mode"
std::string DebugOnlyText(const char *command);

// The most repeats of sendx and the longest sendbuf.
constexpr std::int32_t kMaxRepeats = 500;
constexpr std::int32_t kMaxSendbuf = 2000;

// The words first..end-1 as bytes (each number cut to 8 bits).
std::vector<std::uint8_t> WordBytes(const char *const *words, std::int32_t first, std::int32_t end);
// sendx's count: at most 500 (0 or less sends nothing).
std::int32_t RepeatCount(std::int32_t count);
// sendbuf: n bytes start, start + step, ... cut to 8 bits (nothing for n
// <= 0, at most 2000).
std::vector<std::uint8_t> SendbufBytes(std::int32_t n, std::int32_t start, std::int32_t step);
// connect's reader mode: above 2 gives 2, 0 or less gives 1.
std::int32_t ReaderModeOf(std::int32_t word);

}  // namespace tavi::eternet
