/*
 * Sends and receives raw Ethernet frames through a pcap library loaded at run time. LoadPcap has
 * to succeed before OpenAdapter, which sets handle_ only when the device is open and its filter
 * installed. Ready, Send and Receive then go by that handle, and the master's poll reports a
 * missing adapter while Ready is not 0. The destructor undoes the steps in reverse order.
 */
#include "tavi/core/medium/ecat/pcap_adapter.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/msgbox/msgbox.h"

namespace tavi::ecat {

namespace {

constexpr int kSnapshot = 65000;

// Fills one function pointer from the library; a missing function shows a message box and gives
// false.
template <class F> bool Bind(HMODULE module, const char *name, F &out)
{
    out = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    if (out)
        return true;
    char caption[160];
    std::snprintf(caption, sizeof caption, "Not found function '%s' in dll: ", name);
    ShowOsError(caption, MB_OK);
    return false;
}

}  // namespace

// Takes the captured length when it is plausible: at least a header, no more than the packet's
// length and the snapshot size. Otherwise the length comes from the frame's own header field, plus
// the Ethernet header. A result of 0 means there is no usable frame.
std::size_t TrustedFrameLength(const PcapHeader &header, const unsigned char *data)
{
    if (!data)
        return 0;
    const uint32_t captured = header.captured;
    if (captured >= kFrameHeader && captured <= header.length && captured <= static_cast<uint32_t>(kSnapshot))
        return captured;
    const std::size_t declared = DeclaredFrameLength(data, kFrameHeader);
    if (declared == 0 || declared > kMaxFrameDatagramBytes)
        return 0;
    return declared + kFrameHeader;
}

PcapAdapter::~PcapAdapter()
{
    // Closing calls into the library, so it must come before the library is freed.
    CloseAdapter();
    if (module_)
        FreeLibrary(module_);
}

bool PcapAdapter::LoadPcap()
{
    if (loaded_)
        return true;
    module_ = LoadLibraryA(kPcapName);
    if (!module_) {
        ShowOsError(kPcapName, MB_OK);
        master_.Print(kColourError, "Fail to load DLL : %s (probably need to install wincap)", kPcapName);
        return false;
    }
    Pcap p = {};
    // The &= does not stop at the first failure, so each missing function is named in its own
    // message.
    bool all = true;
    all &= Bind(module_, "pcap_lib_version", p.pcap_lib_version);
    all &= Bind(module_, "pcap_open_dead", p.pcap_open_dead);
    all &= Bind(module_, "pcap_sendpacket", p.pcap_sendpacket);
    all &= Bind(module_, "pcap_datalink", p.pcap_datalink);
    all &= Bind(module_, "pcap_open_live", p.pcap_open_live);
    all &= Bind(module_, "pcap_lookupdev", p.pcap_lookupdev);
    all &= Bind(module_, "pcap_geterr", p.pcap_geterr);
    all &= Bind(module_, "pcap_findalldevs", p.pcap_findalldevs);
    all &= Bind(module_, "pcap_lookupnet", p.pcap_lookupnet);
    all &= Bind(module_, "pcap_next", p.pcap_next);
    all &= Bind(module_, "pcap_compile", p.pcap_compile);
    all &= Bind(module_, "pcap_setfilter", p.pcap_setfilter);
    all &= Bind(module_, "pcap_close", p.pcap_close);
    all &= Bind(module_, "pcap_freealldevs", p.pcap_freealldevs);
    // Optional and left out of the check: Receive falls back to pcap_next when it is null.
    p.pcap_next_ex = reinterpret_cast<decltype(p.pcap_next_ex)>(
        reinterpret_cast<void *>(GetProcAddress(module_, "pcap_next_ex")));
    if (!all) {
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    // Taken over only when complete, so a failed load leaves the table unchanged and can be tried
    // again.
    pcap_ = p;
    loaded_ = true;
    master_.Print(kColourBanner, "%s", pcap_.pcap_lib_version ? pcap_.pcap_lib_version() : "");
    return true;
}

void PcapAdapter::CloseAdapter()
{
    if (handle_ && loaded_)
        pcap_.pcap_close(handle_);
    handle_ = nullptr;
}

// Returns 0 when open, -1 without the library and 1 for any failure on the way. The old adapter is
// closed first, so a failed call leaves none open.
int PcapAdapter::OpenAdapter(const char *name, const char *description)
{
    if (!loaded_)
        return -1;
    CloseAdapter();
    if (!description)
        description = "";
    if (!name || !*name) {
        master_.Print(kColourError, "not delected device atapter");
        return 1;
    }
    char error[kPcapErrorSize] = {};
    uint32_t net = 0, mask = 0;
    if (pcap_.pcap_lookupnet(name, &net, &mask, error) < 0) {
        master_.Print(kColourError, "Can't get netmask for device %s\n", description);
        return 1;
    }
    // The 1 asks for promiscuous mode, in which the card also passes on frames not addressed to
    // it.
    PcapHandle h = pcap_.pcap_open_live(name, kSnapshot, 1, -1, error);
    if (!h) {
        error[sizeof error - 1] = 0;
        master_.Print(kColourError, "Fail to open device: %s", description);
        master_.Print(kColourError, "%s", error);
        return 1;
    }
    master_.Print(kColourProgress, "Device name selected:");
    master_.Print(kColourProgress, "%s", description);
    master_.Print(kColourProgress, "ip net=%08x, mask=%08x", unsigned(net), unsigned(mask));
    char filter[160];
    // Lets through only EtherCAT frames whose source address starts with the master's first byte
    // plus kReturnedMacFirst. Frames carrying the master's plain address are not matched.
    std::snprintf(filter, sizeof filter,
                  "ether proto 0x%04x  and ether src host  %02x.%02x.%02x.%02x.%02x.%02x", kEtherType,
                  kMasterMac[0] + kReturnedMacFirst, kMasterMac[1], kMasterMac[2], kMasterMac[3], kMasterMac[4],
                  kMasterMac[5]);
    PcapProgram program = {};
    if (pcap_.pcap_compile(h, &program, filter, 1, mask) < 0 || pcap_.pcap_setfilter(h, &program) < 0) {
        const char *why = pcap_.pcap_geterr(h);
        master_.Print(kColourError, "%s %s", filter, why ? why : "");
        pcap_.pcap_close(h);
        return 1;
    }
    handle_ = h;
    return 0;
}

int PcapAdapter::Ready()
{
    if (!loaded_)
        return -1;
    return handle_ ? 0 : -2;
}

int PcapAdapter::Send(const uint8_t *frame, std::size_t length)
{
    if (!handle_)
        return -1;
    return pcap_.pcap_sendpacket(handle_, frame, static_cast<int>(length)) == 0 ? 0 : -1;
}

std::size_t PcapAdapter::Receive(uint8_t *buffer, std::size_t capacity)
{
    if (!handle_)
        return 0;
    PcapHeader *header = nullptr;
    const unsigned char *data = nullptr;
    PcapHeader plain = {};
    // Only a result of 1 means a packet; a timeout or an error counts as nothing received.
    if (pcap_.pcap_next_ex) {
        if (pcap_.pcap_next_ex(handle_, &header, &data) != 1 || !header || !data)
            return 0;
    } else {
        // May give null when no packet is there; the length function then returns 0 and nothing is
        // copied.
        data = pcap_.pcap_next(handle_, &plain);
        header = &plain;
    }
    std::size_t n = TrustedFrameLength(*header, data);
    if (n > capacity)
        n = capacity;
    // The data belongs to pcap and holds only until the next read, so it is copied out.
    if (n > 0)
        std::memcpy(buffer, data, n);
    return n;
}

std::string PcapAdapter::Error()
{
    if (!handle_)
        return std::string();
    const char *e = pcap_.pcap_geterr(handle_);
    return e ? std::string(e) : std::string();
}

}  // namespace tavi::ecat
