// Our stand-in for the CAN interface library: each open channel is a node of
// the virtual CAN bus (virtual_bus.h). Safe for one thread writing while
// another reads on the same handle: the socket is only read under the
// channel's lock, and sending a datagram needs none.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/canlib32/canlib32.h"
#include "platform/canlib32/virtual_bus.h"

#define CANLIB_EXPORT extern "C" __declspec(dllexport)

namespace {

// Size of the handle table: valid handles are 0 to 15, and an open that finds no free slot is
// refused.
constexpr int kChannels = 16;
constexpr std::size_t kQueueLimit = 8192;   // messages a node keeps unread

struct Message {
    uint32_t id;
    uint32_t flags;
    uint32_t dlc;
    uint8_t data[8];
    DWORD time;
};

// One datagram to or from the hub, in memory. The type letter decides what the other fields mean:
// in an 'E' record, for instance, id, value and flags carry three error counters. Defaults are
// zero, so a request sets only the fields it needs.
struct Record {
    uint8_t type = 0;
    uint8_t dlc = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    int32_t value = 0;
    uint8_t data[8] = {};
};

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12. Get32
// is its inverse.
void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The top byte is widened to unsigned before the shift, because shifting a byte of 0x80 or more by
// 24 as an int would run into the sign bit.
uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// State of one handle. No background thread serves it: records wait in the socket until an API
// call drains them into the queue, the counters or pendingError. The lock guards all of that; used
// and busOn are atomic because canWrite tests them without the lock.
struct Channel {
    CRITICAL_SECTION lock;
    std::atomic<bool> used{false};
    std::atomic<bool> busOn{false};
    SOCKET sock = INVALID_SOCKET;
    sockaddr_in hub = {};
    std::deque<Message> queue;
    bool overrun = false;        // messages were dropped: the next one says so
    uint32_t txErrors = 0, rxErrors = 0, overruns = 0;
    int pendingError = 0;        // the next read fails with it
};

// Slots are reused and never destroyed while the library is loaded, so a slot's critical section
// stays valid after its channel closes, and a stale handle can still be locked and found unused.
Channel g_channels[kChannels];
// Guards the search for a free slot and the Winsock start-up. Where both are held, it is taken
// before a channel's lock; keep that order, or two threads can deadlock.
CRITICAL_SECTION g_tableLock;
bool g_winsock = false;

// Creates the locks during static initialisation, before any exported call can enter them. g_init
// must stay below g_channels and g_tableLock, since objects in one source file are constructed in
// order of definition.
struct Init {
    Init()
    {
        InitializeCriticalSection(&g_tableLock);
        for (Channel &c : g_channels)
            InitializeCriticalSection(&c.lock);
    }
} g_init;

// Lays the record out as type at byte 0, dlc at 1, id at 4, flags at 8, value at 12 and data at 16
// to 23; bytes 2 and 3 stay zero. Receive reads the same offsets, so change both together. True
// means that the datagram was handed to the network stack, not that the hub got it.
bool Send(Channel &c, const Record &r)
{
    uint8_t b[CANBUS_RECORD_SIZE] = {};
    b[0] = r.type;
    b[1] = r.dlc;
    Put32(b + 4, r.id);
    Put32(b + 8, r.flags);
    Put32(b + 12, uint32_t(r.value));
    std::memcpy(b + 16, r.data, 8);
    return sendto(c.sock, reinterpret_cast<const char *>(b), sizeof b, 0, reinterpret_cast<const sockaddr *>(&c.hub),
                  sizeof c.hub) == int(sizeof b);
}

// Takes one record from the socket without waiting; false when none.
bool Receive(Channel &c, Record &r)
{
    // Larger than a record, so that a somewhat longer datagram shows its real length and fails the
    // size check instead of passing as a cut-off record.
    uint8_t b[64];
    sockaddr_in from = {};
    int fromLen = sizeof from;
    const int n = recvfrom(c.sock, reinterpret_cast<char *>(b), sizeof b, 0, reinterpret_cast<sockaddr *>(&from),
                           &fromLen);
    // The socket is non-blocking, so an empty one ends up here at once, which is what stops the
    // loops in Drain and Ask.
    if (n == SOCKET_ERROR)
        return false;
    if (n != CANBUS_RECORD_SIZE || from.sin_port != c.hub.sin_port || from.sin_addr.s_addr != c.hub.sin_addr.s_addr) {
        // Returning true with a type that Take ignores keeps the caller's loop going, so a stray
        // datagram does not hide the records queued behind it.
        r.type = 0;   // not from the hub, or not a record: ignored
        return true;
    }
    r.type = b[0];
    // The clamp keeps dlc within the 8-byte data arrays; ReadOne later copies dlc bytes without
    // checking again.
    r.dlc = b[1] > 8 ? 8 : b[1];
    r.id = Get32(b + 4);
    r.flags = Get32(b + 8);
    r.value = int32_t(Get32(b + 12));
    std::memcpy(r.data, b + 16, 8);
    return true;
}

// Files what the hub sent; caller holds the channel's lock.
void Take(Channel &c, const Record &r)
{
    switch (r.type) {
    case 'M': {
        // Frames that arrive before bus-on succeeds or after bus-off are dropped here, not kept
        // for later.
        if (!c.busOn)
            return;
        // A full queue drops the newest frame and keeps the older ones. If three frames come while
        // 8192 are unread, overruns grows by three, and the next frame that fits carries the
        // overrun flag once.
        if (c.queue.size() >= kQueueLimit) {
            c.overrun = true;
            ++c.overruns;
            return;
        }
        // The time stamp is taken when the frame leaves the socket, so a frame that waited for the
        // next API call is stamped with the time of that call.
        Message m = {r.id, r.flags, r.dlc, {}, GetTickCount()};
        std::memcpy(m.data, r.data, 8);
        if (c.overrun) {
            m.flags |= CANLIB_MSG_SW_OVERRUN;
            c.overrun = false;
        }
        c.queue.push_back(m);
        break;
    }
    case 'E':
        // The hub's counters replace the local ones, including overruns, which travels in the
        // flags field.
        c.txErrors = r.id;
        c.rxErrors = uint32_t(r.value);
        c.overruns = r.flags;
        break;
    case 'X':
        c.pendingError = r.value;
        break;
    // Also swallows an answer that arrives after its Ask has given up.
    default:
        break;
    }
}

// Empties the socket into the channel; the caller holds the channel's lock. Calls that report
// state run this first, so that they see all that has arrived.
void Drain(Channel &c)
{
    Record r;
    while (Receive(c, r))
        Take(c, r);
}

// The channel of a handle, locked; null for a handle that is not open.
Channel *Lock(int handle)
{
    if (handle < 0 || handle >= kChannels)
        return nullptr;
    Channel &c = g_channels[handle];
    EnterCriticalSection(&c.lock);
    if (!c.used) {
        LeaveCriticalSection(&c.lock);
        return nullptr;
    }
    return &c;
}

void Unlock(Channel *c) { LeaveCriticalSection(&c->lock); }

bool WaitReadable(SOCKET s, DWORD ms)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. Winsock
    // ignores select's first argument, hence the 0.
    timeval tv = {long(ms / 1000), long(ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

// Sends a request and waits (bounded) for the hub's answer of type `answer`;
// other records that come meanwhile are filed. The hub's status, or a
// time-out.
int Ask(Channel &c, const Record &request, uint8_t answer)
{
    if (!Send(c, request))
        return CANLIB_ERR_NOBUS;
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. The limit covers the whole exchange, so unrelated records do not restart
        // it.
        const DWORD spent = GetTickCount() - start;
        if (spent >= CANBUS_ANSWER_MS || !WaitReadable(c.sock, CANBUS_ANSWER_MS - spent))
            return CANLIB_ERR_TIMEOUT;
        Record r;
        while (Receive(c, r)) {
            if (r.type == answer)
                return r.value;
            Take(c, r);
        }
    }
}

bool HubAddress(sockaddr_in &hub)
{
    char text[16];
    const DWORD n = GetEnvironmentVariableA(CANBUS_PORT_VARIABLE, text, sizeof text);
    // Zero means unset or empty; a value too long for the buffer returns the size needed, which is
    // at least sizeof text. Both mean that there is no hub.
    if (n == 0 || n >= sizeof text)
        return false;
    char *end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // Rejects trailing characters, such as "80x", and anything outside 1 to 65535. Digits too
    // large for a long saturate in strtol and fail the range test too.
    if (*end != '\0' || port <= 0 || port > 65535)
        return false;
    hub = {};
    hub.sin_family = AF_INET;
    hub.sin_port = htons(u_short(port));
    hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return true;
}

// Frees the slot for the next open; the caller holds the channel's lock and still has to leave it.
// Counters and pendingError are left as they are, because canOpenChannel resets them.
void Release(Channel &c)
{
    if (c.sock != INVALID_SOCKET)
        closesocket(c.sock);
    c.sock = INVALID_SOCKET;
    c.used = false;
    c.busOn = false;
    c.queue.clear();
}

// Shared by canRead (any) and canReadSpecific. The oldest matching frame is taken and the rest
// keep their order. Null output pointers are skipped, and outputs stay untouched unless a frame is
// returned.
int ReadOne(int handle, bool any, long wanted, long *id, void *data, unsigned *dlc, unsigned *flags,
            unsigned long *time)
{
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    Drain(*c);
    int status = CANLIB_ERR_NOMSG;
    // A failure sent by the hub comes before queued frames and is reported once; the frames remain
    // for the next call. Reads for a specific id leave it pending.
    if (any && c->pendingError) {
        status = c->pendingError;
        c->pendingError = 0;
    } else {
        for (auto it = c->queue.begin(); it != c->queue.end(); ++it) {
            if (!any && long(it->id) != wanted)
                continue;
            if (id)
                *id = long(it->id);
            // Copies only dlc bytes, so the rest of the caller's buffer keeps its old content.
            if (data)
                std::memcpy(data, it->data, it->dlc);
            if (dlc)
                *dlc = it->dlc;
            if (flags)
                *flags = it->flags;
            if (time)
                *time = it->time;
            // Erasing invalidates the iterator, so the copies come before this and the loop ends
            // right after.
            c->queue.erase(it);
            status = CANLIB_OK;
            break;
        }
    }
    Unlock(c);
    return status;
}

}  // namespace

CANLIB_EXPORT void CANLIB_CALL canInitializeLibrary(void)
{
    EnterCriticalSection(&g_tableLock);
    // Starts Winsock once however often this is called; after a failure the next call tries again.
    if (!g_winsock) {
        WSADATA data;
        g_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    LeaveCriticalSection(&g_tableLock);
}

CANLIB_EXPORT int CANLIB_CALL canOpenChannel(int channel, int flags)
{
    if (channel != 0)
        return CANLIB_ERR_PARAM;
    canInitializeLibrary();
    sockaddr_in hub;
    if (!g_winsock || !HubAddress(hub))
        return CANLIB_ERR_NOBUS;
    EnterCriticalSection(&g_tableLock);
    int handle = -1;
    for (int i = 0; i < kChannels && handle < 0; ++i) {
        EnterCriticalSection(&g_channels[i].lock);
        if (!g_channels[i].used) {
            g_channels[i].used = true;   // taken; set up below
            handle = i;
        }
        LeaveCriticalSection(&g_channels[i].lock);
    }
    LeaveCriticalSection(&g_tableLock);
    if (handle < 0)
        return CANLIB_ERR_REFUSED;

    Channel &c = g_channels[handle];
    EnterCriticalSection(&c.lock);
    c.hub = hub;
    c.queue.clear();
    c.overrun = false;
    c.txErrors = c.rxErrors = c.overruns = 0;
    c.pendingError = 0;
    c.sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    int status = CANLIB_ERR_NOBUS;
    if (c.sock != INVALID_SOCKET) {
        // The port stays zero, so bind picks a free one on the loopback address and each channel
        // gets its own. The hub can tell channels apart by it.
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        u_long nonBlocking = 1;
        // Asks for a 1 MiB receive buffer, as frames pile up in the socket between API calls. If
        // the request fails, the default size stays and the open goes on.
        int buffer = 1 << 20;
        setsockopt(c.sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&buffer), sizeof buffer);
        if (bind(c.sock, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 &&
            ioctlsocket(c.sock, FIONBIO, &nonBlocking) == 0) {
            Record open;
            open.type = 'O';
            open.value = flags;
            status = Ask(c, open, 'o');
        }
    }
    if (status != CANLIB_OK) {
        Release(c);
        LeaveCriticalSection(&c.lock);
        // Negative statuses pass through; a positive one from the hub becomes a refusal, so it
        // cannot be mistaken for a handle.
        return status < 0 ? status : CANLIB_ERR_REFUSED;
    }
    LeaveCriticalSection(&c.lock);
    return handle;
}

CANLIB_EXPORT int CANLIB_CALL canBusOn(int handle)
{
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    Record r;
    r.type = 'B';
    int status = Ask(*c, r, 'b');
    // busOn is set only after the hub agrees, so on a first bus-on the frames that come ahead of
    // the answer are dropped by Take.
    if (status == CANLIB_OK)
        c->busOn = true;
    else if (status > 0)
        status = CANLIB_ERR_BUSON;
    Unlock(c);
    return status;
}

// Tells the hub that the node leaves the bus ('F') or closes ('C').
static int Leave(int handle, char type)
{
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    Record r;
    r.type = uint8_t(type);
    // No answer is awaited and a failed send is ignored: the local side leaves or closes in any
    // case.
    Send(*c, r);
    if (type == 'C') {
        Release(*c);
    } else {
        c->busOn = false;
        c->queue.clear();
    }
    Unlock(c);
    return CANLIB_OK;
}

CANLIB_EXPORT int CANLIB_CALL canBusOff(int handle) { return Leave(handle, 'F'); }

CANLIB_EXPORT int CANLIB_CALL canClose(int handle) { return Leave(handle, 'C'); }

CANLIB_EXPORT int CANLIB_CALL canSetBusParams(int handle, long bitRate, unsigned, unsigned, unsigned, unsigned,
                                              unsigned)
{
    // Both limits are allowed. Only the bit rate is used; the unnamed timing arguments are
    // accepted and ignored.
    if (bitRate < CANLIB_BITRATE_83K || bitRate > CANLIB_BITRATE_1M)
        return CANLIB_ERR_PARAM;
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    Record r;
    r.type = 'R';
    r.value = int32_t(bitRate);
    // Success means only that the request went out; the hub's verdict is not awaited.
    const int status = Send(*c, r) ? CANLIB_OK : CANLIB_ERR_NOBUS;
    Unlock(c);
    return status;
}

// Sending takes no lock: the socket and the hub address do not change while
// the handle is open, and one datagram goes out whole.
CANLIB_EXPORT int CANLIB_CALL canWrite(int handle, long id, void *data, unsigned dlc, unsigned flags)
{
    // Null data is fine for an empty frame, dlc 0.
    if (dlc > 8 || (dlc > 0 && !data))
        return CANLIB_ERR_PARAM;
    if (handle < 0 || handle >= kChannels)
        return CANLIB_ERR_HANDLE;
    Channel &c = g_channels[handle];
    if (!c.used)
        return CANLIB_ERR_HANDLE;
    if (!c.busOn)
        return CANLIB_ERR_BUSOFF;
    Record r;
    r.type = 'M';
    r.dlc = uint8_t(dlc);
    r.id = uint32_t(id);
    r.flags = flags;
    if (dlc)
        std::memcpy(r.data, data, dlc);
    return Send(c, r) ? CANLIB_OK : CANLIB_ERR_NOBUS;
}

// Waits without the channel's lock, so that writers go on meanwhile.
CANLIB_EXPORT int CANLIB_CALL canReadSync(int handle, unsigned long timeoutMs)
{
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    Drain(*c);
    // A pending error counts as something to read, so that the caller goes on to canRead and gets
    // it.
    const bool waiting = !c->queue.empty() || c->pendingError != 0;
    const SOCKET s = c->sock;
    Unlock(c);
    if (waiting)
        return CANLIB_OK;
    // Success means that a datagram arrived, which need not be a frame: after a counter record,
    // canRead can still report that no message is waiting.
    return WaitReadable(s, DWORD(timeoutMs)) ? CANLIB_OK : CANLIB_ERR_TIMEOUT;
}

CANLIB_EXPORT int CANLIB_CALL canRead(int handle, long *id, void *data, unsigned *dlc, unsigned *flags,
                                      unsigned long *time)
{
    return ReadOne(handle, true, 0, id, data, dlc, flags, time);
}

CANLIB_EXPORT int CANLIB_CALL canReadSpecific(int handle, long id, void *data, unsigned *dlc, unsigned *flags,
                                              unsigned long *time)
{
    return ReadOne(handle, false, id, nullptr, data, dlc, flags, time);
}

CANLIB_EXPORT int CANLIB_CALL canIoCtl(int handle, unsigned function, void *, unsigned)
{
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    int status = CANLIB_ERR_PARAM;
    if (function == CANLIB_IOCTL_CLEAR_ERROR_COUNTERS) {
        // Otherwise an older 'E' record still in the socket would bring the old counts back on the
        // next drain.
        Drain(*c);   // counters the hub sent before are cleared too
        c->txErrors = c->rxErrors = c->overruns = 0;
        status = CANLIB_OK;
    }
    Unlock(c);
    return status;
}

CANLIB_EXPORT int CANLIB_CALL canReadErrorCounters(int handle, unsigned *txErrors, unsigned *rxErrors,
                                                   unsigned *overruns)
{
    Channel *c = Lock(handle);
    if (!c)
        return CANLIB_ERR_HANDLE;
    Drain(*c);
    if (txErrors)
        *txErrors = c->txErrors;
    if (rxErrors)
        *rxErrors = c->rxErrors;
    if (overruns)
        *overruns = c->overruns;
    Unlock(c);
    return CANLIB_OK;
}

CANLIB_EXPORT int CANLIB_CALL canGetErrorText(int status, char *text, unsigned size)
{
    static const struct {
        int status;
        const char *text;
    } kTexts[] = {
        {CANLIB_OK, "no error"},
        {CANLIB_ERR_PARAM, "bad parameter"},
        {CANLIB_ERR_NOMSG, "no message waiting"},
        {CANLIB_ERR_NOBUS, "no CAN bus to join (TAVI_CANBUS_PORT)"},
        {CANLIB_ERR_REFUSED, "the bus refused the channel"},
        {CANLIB_ERR_TIMEOUT, "time-out"},
        {CANLIB_ERR_HANDLE, "not an open channel"},
        {CANLIB_ERR_BUSOFF, "the channel is off the bus"},
        {CANLIB_ERR_READ, "the adapter failed a read"},
        {CANLIB_ERR_BUSON, "the bus refused bus-on"},
    };
    if (!text || size == 0)
        return CANLIB_ERR_PARAM;
    for (const auto &t : kTexts)
        if (t.status == status) {
            // Cuts the text to fit and always terminates it; size is at least 1 here.
            std::snprintf(text, size, "%s", t.text);
            return CANLIB_OK;
        }
    // An unknown status leaves an empty string, so the buffer can be printed even if the result is
    // ignored.
    text[0] = '\0';
    return CANLIB_ERR_PARAM;
}
