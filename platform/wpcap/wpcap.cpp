// Our stand-in for the packet capture library, for tests: the adapters it
// lists are simulated, and an opened one exchanges raw frames, one UDP
// datagram each, with the slave chain simulator on 127.0.0.1 at the port
// that TAVI_ECAT_PORT gives. Filters are accepted as they are: the
// simulator sends nothing but the frames the slaves return.
//
// TAVI_WPCAP_ADAPTERS: how many adapters to list (default 1).
// TAVI_WPCAP_LONG_NAMES=1: adapter names and descriptions of over 300 characters.
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define PCAP_EXPORT extern "C" __declspec(dllexport)

namespace {

// Error buffers passed in must hold this many bytes, as libpcap's PCAP_ERRBUF_SIZE asks; SetError
// may write up to it.
constexpr int kErrorSize = 256;
constexpr int kFrameLimit = 2048;

// The caller reads this through its own pcap_pkthdr, so order and sizes are fixed: long has 32
// bits on Windows, which makes 16 bytes.
struct Header {
    long seconds;
    long microseconds;
    uint32_t captured;
    uint32_t length;
};

// Laid out as libpcap's pcap_if, whose list the caller walks itself; fields can't be moved.
struct Device {
    Device *next;
    char *name;
    char *description;
    void *addresses;
    uint32_t flags;
};

// What the void handles point at. The header and frame handed to callers live in here, so the next
// frame overwrites them and pcap_close frees them.
struct Capture {
    SOCKET sock = INVALID_SOCKET;
    sockaddr_in peer = {};
    Header header = {};
    unsigned char frame[kFrameLimit] = {};
    char error[kErrorSize] = {};
};

void SetError(char *out, const char *text)
{
    if (out)
        std::snprintf(out, kErrorSize, "%s", text);
}

int EnvironmentNumber(const char *name, int fallback)
{
    char v[32] = {};
    const DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
    // The call returns 0 for an unset variable and the needed size for one that doesn't fit, so 32
    // or more characters give the fallback. Text that is no number gives 0, not the fallback.
    return n > 0 && n < sizeof v ? std::atoi(v) : fallback;
}

// 0 stands for no usable port: unset, not a number or out of range, such as 70000.
int SimulatorPort()
{
    const int port = EnvironmentNumber("TAVI_ECAT_PORT", 0);
    return port > 0 && port < 65536 ? port : 0;
}

bool StartWinsock()
{
    static bool started = false;
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return started;
}

// Takes one datagram without waiting; false when none.
bool Take(Capture *c)
{
    sockaddr_in from = {};
    int fromLength = sizeof from;
    const int n = recvfrom(c->sock, reinterpret_cast<char *>(c->frame), sizeof c->frame, 0,
                           reinterpret_cast<sockaddr *>(&from), &fromLength);
    // A datagram from any other sender is consumed and reported as none. One longer than the frame
    // buffer makes recvfrom fail and is dropped the same way.
    if (n <= 0 || from.sin_port != c->peer.sin_port || from.sin_addr.s_addr != c->peer.sin_addr.s_addr)
        return false;
    // Time since the system started, not a calendar time: 12345 ms becomes 12 seconds and 345000
    // microseconds.
    const DWORD ms = GetTickCount();
    c->header.seconds = static_cast<long>(ms / 1000);
    c->header.microseconds = static_cast<long>(ms % 1000 * 1000);
    c->header.captured = c->header.length = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

PCAP_EXPORT const char *pcap_lib_version() { return "tavi test packet capture (UDP to the slave simulator)"; }

// Has no socket, so sending and reading on it return failure; pcap_close still has to free it.
PCAP_EXPORT void *pcap_open_dead(int, int)
{
    return new Capture;
}

// 1 is DLT_EN10MB, Ethernet.
PCAP_EXPORT int pcap_datalink(void *) { return 1; }

PCAP_EXPORT char *pcap_lookupdev(char *error)
{
    // Static and writable because the return type is a plain char pointer; the caller must not
    // free it.
    static char name[] = "\\Device\\NPF_{TAVI-SIM-0}";
    SetError(error, "");
    return name;
}

PCAP_EXPORT int pcap_findalldevs(Device **list, char *error)
{
    if (!list)
        return -1;
    int count = EnvironmentNumber("TAVI_WPCAP_ADAPTERS", 1);
    // 0 is allowed and gives a null list with success; -1 or 65 falls back to one adapter.
    if (count < 0 || count > 64)
        count = 1;
    // Longer than any field that keeps them, when asked.
    const int padding = EnvironmentNumber("TAVI_WPCAP_LONG_NAMES", 0) ? 300 : 0;
    Device *head = nullptr;
    // Runs backwards because each device goes in front: with 3 adapters 2, 1 and 0 are made, and
    // the list starts at 0.
    for (int i = count - 1; i >= 0; --i) {
        Device *d = new Device{};
        // The longest fixed text, with a two-digit number, has 29 characters, so 64 leaves room
        // for it and the terminator beside the padding.
        const int size = 64 + padding;
        d->name = new char[size];
        d->description = new char[size];
        std::snprintf(d->name, size, "\\Device\\NPF_{TAVI-SIM-%d}%s", i, std::string(padding, 'n').c_str());
        std::snprintf(d->description, size, "Simulated EtherCAT adapter %d%s", i, std::string(padding, 'd').c_str());
        d->next = head;
        head = d;
    }
    *list = head;
    SetError(error, "");
    return 0;
}

// Lists must come back here, since the memory is from this module's new.
PCAP_EXPORT void pcap_freealldevs(Device *list)
{
    while (list) {
        Device *next = list->next;
        delete[] list->name;
        delete[] list->description;
        delete list;
        list = next;
    }
}

PCAP_EXPORT int pcap_lookupnet(const char *name, uint32_t *net, uint32_t *mask, char *error)
{
    if (!name || !net || !mask) {
        SetError(error, "no device");
        return -1;
    }
    *net = 0x000200C0;   // 192.0.2.0
    *mask = 0x00FFFFFF;
    return 0;
}

// Any name that isn't null opens the simulator; it is not compared with the listed adapters. The
// capture length, mode and time-out are ignored.
PCAP_EXPORT void *pcap_open_live(const char *name, int, int, int, char *error)
{
    const int port = SimulatorPort();
    if (!name || port == 0 || !StartWinsock()) {
        SetError(error, "no slave simulator (TAVI_ECAT_PORT)");
        return nullptr;
    }
    Capture *c = new Capture;
    c->sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local = {};
    // The port stays 0, so the system picks a free one and several captures can be open at once.
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Take relies on this: on a blocking socket recvfrom would wait for a frame.
    u_long nonBlocking = 1;
    int buffer = 1 << 20;
    if (c->sock == INVALID_SOCKET || bind(c->sock, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ioctlsocket(c->sock, FIONBIO, &nonBlocking) != 0) {
        SetError(error, "socket failed");
        if (c->sock != INVALID_SOCKET)
            closesocket(c->sock);
        delete c;
        return nullptr;
    }
    // The result is not checked, as a refusal only leaves the default buffer size.
    setsockopt(c->sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&buffer), sizeof buffer);
    c->peer.sin_family = AF_INET;
    c->peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    c->peer.sin_port = htons(static_cast<u_short>(port));
    return c;
}

// Writes nothing to program; pcap_setfilter in turn tests only the pointer.
PCAP_EXPORT int pcap_compile(void *, void *program, const char *filter, int, uint32_t)
{
    return program && filter ? 0 : -1;
}

PCAP_EXPORT int pcap_setfilter(void *, void *program) { return program ? 0 : -1; }

// The text belongs to the handle: a later error replaces it, and it ends with pcap_close.
PCAP_EXPORT char *pcap_geterr(void *handle)
{
    Capture *c = static_cast<Capture *>(handle);
    return c ? c->error : nullptr;
}

PCAP_EXPORT int pcap_sendpacket(void *handle, const unsigned char *frame, int length)
{
    Capture *c = static_cast<Capture *>(handle);
    if (!c || c->sock == INVALID_SOCKET || !frame || length <= 0) {
        if (c)
            SetError(c->error, "not open");
        return -1;
    }
    const int n = sendto(c->sock, reinterpret_cast<const char *>(frame), length, 0,
                         reinterpret_cast<const sockaddr *>(&c->peer), sizeof c->peer);
    if (n != length) {
        std::snprintf(c->error, kErrorSize, "send failed (%d)", WSAGetLastError());
        return -1;
    }
    return 0;
}

// Returns 1 with a frame, 0 when none is there now and -1 for unusable arguments. It never waits,
// so the caller has to poll.
PCAP_EXPORT int pcap_next_ex(void *handle, Header **header, const unsigned char **data)
{
    Capture *c = static_cast<Capture *>(handle);
    if (!c || c->sock == INVALID_SOCKET || !header || !data)
        return -1;
    if (!Take(c))
        return 0;
    *header = &c->header;
    *data = c->frame;
    return 1;
}

PCAP_EXPORT const unsigned char *pcap_next(void *handle, Header *header)
{
    Capture *c = static_cast<Capture *>(handle);
    if (!c || c->sock == INVALID_SOCKET || !header || !Take(c))
        return nullptr;
    *header = c->header;
    return c->frame;
}

PCAP_EXPORT void pcap_close(void *handle)
{
    Capture *c = static_cast<Capture *>(handle);
    if (!c)
        return;
    if (c->sock != INVALID_SOCKET)
        closesocket(c->sock);
    delete c;
}
