// IPv4 addresses as the sockets keep them (an address word with the first
// number of the dotted form in its low byte) and as text, the checks of
// addresses and ports that a user types, and the texts of WinSock errors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavi {

// Room for a dotted address with its terminator.
constexpr std::size_t kIpTextSize = 16;

// "a.b.c.d" from the bytes of word, the low byte first.
void IpToText(std::uint32_t word, char *text, std::size_t size);
std::string IpToText(std::uint32_t word);
// The lenient reading: up to 99 characters, dots read as blanks, four
// numbers each cut to 8 bits; 0 when fewer than four are read.
std::uint32_t TextToIp(const char *text);
// The strict reading of a typed address: exactly four decimal numbers of
// 0..255 joined by dots, nothing else. False (word unchanged) otherwise.
bool ParseIpAddress(const char *text, std::uint32_t *word);
// A typed host: a dotted address (checked strictly when the text is only
// digits and dots) or a name of letters, digits, '-', '_' and '.'.
bool IsValidHostText(const char *text);
// A typed port: 1 to 65535 in decimal digits (blanks around allowed).
bool ParsePortText(const char *text, std::int32_t *port);

// The texts the socket terminal prints for WinSock errors: socket calls
// (anything not listed there goes on to NetErrorText) and name lookups.
std::string WinSockErrorText(std::int32_t code);
std::string NetErrorText(std::int32_t code);

// The hex dump of a received block: lines of up to 16 "%02x " items, two
// more blanks after the eighth.
std::string HexDumpLine(const std::uint8_t *bytes, std::size_t n);

}  // namespace tavi
