// TerCview, the network explorer's terminal pane: an Ethernet terminal in
// debug mode whose UDP socket sends the explorer's requests and broadcasts;
// the device descriptions and port statuses that reach it go to the
// explorer's device table (on the socket's reader thread).
#pragma once
#include <windows.h>

#include "tavi/windows/eternet/eternet.h"

namespace tavi {

class EtExplor;

class TerCview : public Eternet {
public:
    static constexpr std::int32_t kRingSize = 8192;

    // owner: the explorer's view of its controller (variables by name).
    TerCview(EtExplor &explorer, EternetOwner *owner);

    // The pane as a child of parent, vertical scroll bar only, debug mode on.
    HWND CreatePane(HWND parent, const RECT &rect);

    void OnExplorerReply(const UdpPacketRecord &record) override;

private:
    void KeepVerticalScrollBarOnly();

    EtExplor &explorer_;
};

}  // namespace tavi
