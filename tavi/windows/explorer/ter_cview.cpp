#include "tavi/windows/explorer/ter_cview.h"

#include "tavi/windows/explorer/et_explor.h"

namespace tavi {

TerCview::TerCview(EtExplor &explorer, EternetOwner *owner)
    : Eternet(nullptr, owner, kRingSize, winlib::Lifetime::DeletedByOwner), explorer_(explorer)
{
}

HWND TerCview::CreatePane(HWND parent, const RECT &rect)
{
    // A child has no menu bar: the terminal's own create, without Eternet's.
    HWND h = ApplTer::Create("", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parent, WS_EX_CLIENTEDGE);
    if (!h)
        return h;
    KeepVerticalScrollBarOnly();
    SetDisplayMode(1);
    return h;
}

void TerCview::KeepVerticalScrollBarOnly()
{
    // The text window would show its horizontal bar again at every layout.
    SetScrollBars(true, false);
    HWND h = GetHwnd();
    ::SetWindowLongA(h, GWL_STYLE, ::GetWindowLongA(h, GWL_STYLE) & ~WS_HSCROLL);
    ::SetWindowPos(h, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TerCview::OnExplorerReply(const UdpPacketRecord &record) { explorer_.OnDescription(record); }

}  // namespace tavi
