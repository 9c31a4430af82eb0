// The EtherCAT adapter over the packet capture library ("wpcap.dll",
// loaded at run time): its functions bound by name, one network device
// opened with the filter for the frames the slaves return, raw frames sent
// and taken without waiting.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "tavi/core/medium/ecat/ecat_master.h"

namespace tavi::ecat {

constexpr const char *kPcapName = "wpcap.dll";

// The library's calls, as its documentation describes them; the handle and
// filter program are opaque to us.
struct PcapHeader {
    long seconds;
    long microseconds;
    uint32_t captured;
    uint32_t length;
};
struct PcapDevice {
    PcapDevice *next;
    char *name;
    char *description;
    void *addresses;
    uint32_t flags;
};
struct PcapProgram {
    unsigned int count;
    void *instructions;
};
using PcapHandle = void *;

struct Pcap {
    const char *(__cdecl *pcap_lib_version)();
    PcapHandle(__cdecl *pcap_open_dead)(int, int);
    int(__cdecl *pcap_sendpacket)(PcapHandle, const unsigned char *, int);
    int(__cdecl *pcap_datalink)(PcapHandle);
    PcapHandle(__cdecl *pcap_open_live)(const char *, int, int, int, char *);
    char *(__cdecl *pcap_lookupdev)(char *);
    char *(__cdecl *pcap_geterr)(PcapHandle);
    int(__cdecl *pcap_findalldevs)(PcapDevice **, char *);
    int(__cdecl *pcap_lookupnet)(const char *, uint32_t *, uint32_t *, char *);
    const unsigned char *(__cdecl *pcap_next)(PcapHandle, PcapHeader *);
    int(__cdecl *pcap_compile)(PcapHandle, PcapProgram *, const char *, int, uint32_t);
    int(__cdecl *pcap_setfilter)(PcapHandle, PcapProgram *);
    void(__cdecl *pcap_close)(PcapHandle);
    void(__cdecl *pcap_freealldevs)(PcapDevice *);
    // Not one of the names the master needs, but the only reliable read
    // under Wine (its pcap_next returns garbage when nothing waits).
    int(__cdecl *pcap_next_ex)(PcapHandle, PcapHeader **, const unsigned char **);
};

constexpr std::size_t kPcapErrorSize = 256;

// The frame length to trust of a received frame: the header's captured
// length when it is sane, else the length the EtherCAT header gives (some
// libraries misplace the capture header's fields); 0 when neither is.
std::size_t TrustedFrameLength(const PcapHeader &header, const unsigned char *data);

class PcapAdapter : public FrameIo {
public:
    // master: where the lines go (its terminal).
    explicit PcapAdapter(EcatMaster &master) : master_(master) {}
    ~PcapAdapter() override;

    // Loads the library and binds its names; false (shown, and a red line)
    // when the library or one of its names is missing.
    bool LoadPcap();
    // 0 opened, 1 failed, -1 no library.
    int OpenAdapter(const char *name, const char *description);
    void CloseAdapter();
    const Pcap *Library() const { return loaded_ ? &pcap_ : nullptr; }

    int Ready() override;
    int Send(const uint8_t *frame, std::size_t length) override;
    std::size_t Receive(uint8_t *buffer, std::size_t capacity) override;
    std::string Error() override;

private:
    EcatMaster &master_;
    HMODULE module_ = nullptr;
    bool loaded_ = false;
    Pcap pcap_ = {};
    PcapHandle handle_ = nullptr;
};

}  // namespace tavi::ecat
