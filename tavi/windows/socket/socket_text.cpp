/*
 * Turns IPv4 address words into dotted text and back, checks typed hosts and ports, and supplies
 * error texts and hex dump lines. The functions keep no state between calls; the error functions
 * read two constant tables. An error code is looked up first in the socket table, then in the
 * network table, and ends as a plain number when neither has it. The two Parse functions store a
 * result only on success, so a caller's old value survives bad input.
 */
#include "tavi/windows/socket/socket_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"

namespace tavi {

void IpToText(std::uint32_t word, char *text, std::size_t size)
{
    char buf[kIpTextSize];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF,
                  (word >> 24) & 0xFF);
    CopyText(text, size, buf);
}

std::string IpToText(std::uint32_t word)
{
    char buf[kIpTextSize];
    IpToText(word, buf, sizeof buf);
    return buf;
}

std::uint32_t TextToIp(const char *text)
{
    char buf[100];
    CopyText(buf, sizeof buf, text);
    // A blank in the sscanf format matches blanks but not a dot. Without this step the scan would
    // stop after the first number and give 0.
    ReplaceChar(buf, '.', ' ');
    long n[4] = {};
    if (std::sscanf(buf, "%ld %ld %ld %ld", &n[0], &n[1], &n[2], &n[3]) < 4)
        return 0;
    return static_cast<std::uint32_t>(n[0] & 0xFF) | static_cast<std::uint32_t>(n[1] & 0xFF) << 8 |
           static_cast<std::uint32_t>(n[2] & 0xFF) << 16 | static_cast<std::uint32_t>(n[3] & 0xFF) << 24;
}

bool ParseIpAddress(const char *text, std::uint32_t *word)
{
    if (!text)
        return false;
    std::uint32_t result = 0;
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        int digits = 0;
        unsigned value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            // Stops at the fourth digit, so value never exceeds 9999 and cannot overflow. Leading
            // zeros are read as decimal within the limit: "010" is 10, while "0010" is refused.
            if (++digits > 3)
                return false;
        }
        // No digits means an empty part, as in "1..2.3" or a text that ends after a dot.
        if (digits == 0 || value > 255)
            return false;
        result |= value << (8 * part);
    }
    // Refuses a fifth part, a trailing blank or other text after the fourth number.
    if (*p != '\0')
        return false;
    *word = result;
    return true;
}

bool IsValidHostText(const char *text)
{
    if (!text || !*text)
        return false;
    bool numeric = true;
    for (const char *p = text; *p; ++p) {
        // isdigit and isalnum are undefined for negative values other than EOF, which a plain char
        // above 127 can be.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isdigit(c) || c == '.'))
            numeric = false;
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_'))
            return false;
    }
    std::uint32_t word = 0;
    return numeric ? ParseIpAddress(text, &word) : true;
}

// Skips blanks at both ends but not between digits: " 4000 " gives 4000, "40 00" is refused. *port
// is written only on success.
bool ParsePortText(const char *text, std::int32_t *port)
{
    if (!text)
        return false;
    const char *p = text;
    while (*p == ' ')
        ++p;
    long value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
        // Five digits are enough for 65535, and the cap keeps value far below the limit of long.
        // Leading zeros count too, so "004000" is refused.
        if (++digits > 5)
            return false;
    }
    while (*p == ' ')
        ++p;
    if (*p != '\0' || digits == 0 || value < 1 || value > 65535)
        return false;
    *port = static_cast<std::int32_t>(value);
    return true;
}

namespace {

struct ErrorText {
    std::int32_t code;
    const char *text;
};

// Codes 10036, 10050 and 10093 also stand in kNetErrors with other texts. Which text appears
// depends on the function called, so the tables cannot simply be merged.
constexpr ErrorText kSocketErrors[] = {
    {10013, "The requested address is a broadcast address, but the appropriate flag was not set"},
    {10014, "The nSockAddrLen argument is too small"},
    {10022, "The socket is already bound to an address"},
    {10024, "No more file descriptors are available"},
    {10035, "The socket is marked as nonblocking and no connections are present to be accepted"},
    {10036, "A blocking Windows Sockets operation is in progress"},
    {10038, "The descriptor is not a socket"},
    {10039, "A destination address is required"},
    {10041, "The specified port is the wrong type for this socket"},
    {10043, "The specified port is not supported"},
    {10044, "The specified socket type is not supported in this address family"},
    {10045, "The referenced socket is not a type that supports connection-oriented service"},
    {10047, "The specified address family is not supported"},
    {10048, "The specified address is already in use"},
    {10049, "The specified address is not available from the local machine"},
    {10050, "The Windows Sockets implementation detected that the network subsystem failed"},
    {10051, "The network cannot be reached from this host at this time"},
    {10052, "The connection must be reset because the Windows Sockets implementation dropped it"},
    {10053, "The connection was aborted due to timeout or other failure"},
    {10054, "The connection was reset by the remote side"},
    {10055, "No buffer space is available. The socket cannot be created"},
    {10056, "The socket is already connected"},
    {10057, "The socket is not connected"},
    {10058, "The socket has been shut down; it is not possible to call Send on a socket after ShutDown has "
            "been invoked with nHow set to 1 or 2"},
    {10060, "Attempt to connect timed out without establishing a connection"},
    {10061, "The attempt to connect was rejected"},
    {10065, "No route to host"},
    {10093, "A successful AfxSocketInit must occur before using this API"},
};

constexpr ErrorText kNetErrors[] = {
    {10004, "A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall"},
    {10036, "The name parameter is not a valid part of the user address space"},
    {10042, "UDP: NO_DELAY,  SO_KEEPALIVE, SO_OOBINLINE,   TCP: SO_BROADCAST not supported"},
    {10050, "The network subsystem has failed"},
    {10093, "A successful WSAStartup must occur before using this function"},
    {11001, "Authoritative Answer Host not found"},
    {11002, "Non-Authoritative Host not found, or server failure"},
    {11003, "Nonrecoverable error occurred"},
    {11004, "Valid name, no data record of requested type"},
};

// Linear search in which the first match wins. N is taken from the array, so entries can be added
// to either table without changing a count.
template <std::size_t N> const char *Find(const ErrorText (&table)[N], std::int32_t code)
{
    for (const ErrorText &e : table)
        if (e.code == code)
            return e.text;
    return nullptr;
}

}  // namespace

// Code 10036 takes its text from kSocketErrors here, while 11001 is not in that table and goes on
// to NetErrorText.
std::string WinSockErrorText(std::int32_t code)
{
    if (const char *t = Find(kSocketErrors, code))
        return t;
    return NetErrorText(code);
}

// The last stop for both lookups; it gives a text for any code, for example "Net error code
// 12345".
std::string NetErrorText(std::int32_t code)
{
    if (const char *t = Find(kNetErrors, code))
        return t;
    return FormatString("Net error code  %ld", static_cast<long>(code));
}

// n may be the whole remaining length, as only the first 16 bytes are used; 0 gives an empty line.
// The bytes 01 AB 10 give "01 ab 10 ", and a full line has 16 * 3 + 2 = 50 characters.
std::string HexDumpLine(const std::uint8_t *bytes, std::size_t n)
{
    std::string line;
    for (std::size_t i = 0; i < n && i < 16; ++i) {
        // Holds two hex digits, a blank and the terminator.
        char item[4];
        std::snprintf(item, sizeof item, "%02x ", bytes[i]);
        line += item;
        if (i == 7)
            line += "  ";
    }
    return line;
}

}  // namespace tavi
