/*
 * Runs the network explorer window: a tree of devices and their sockets, a list with details of
 * the selected item, and a pane through which variables and commands are sent. Datagrams handled
 * in OnDescription on the reader thread update table_ under tableLock_ and post a message; the
 * window thread then takes the lock and brings tree and list up to date. Posted messages carry a
 * generation or a tag, so a late one can be recognised and dropped. A one-second timer ages the
 * devices and queries the selected socket. The window thread can take tableLock_ again while
 * holding it, for example when a tree call sends a selection notice back, so the lock must be
 * re-entrant.
 */
#include "tavi/windows/explorer/et_explor.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/ethservice/service_frames.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/text_util.h"
#include "tavi/core/util/toolbar.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/comstatus/status_view.h"
#include "tavi/windows/explorer/new_ip_dlg.h"
#include "tavi/windows/explorer/ter_cview.h"
#include "tavi/windows/socket/my_socket.h"
#include "tavi/windows/socket/socket_text.h"

namespace tavi {

namespace {

using namespace explorer;
using ethservice::kServicePort;

// A COLORREF holds blue, green and red from the high byte down, so 255 is pure red.
constexpr COLORREF kRed = 255;
constexpr int kImageSize = 16;
// The highest index in use is 30, the selected form of kImageSocketConnected (29 + 1), hence 31
// images.
constexpr int kImageCount = 31;
constexpr int kToolbarImage = 20;
// Cannot be mistaken for a device item, whose low word is a table index and not 0xFFFF.
constexpr LPARAM kRootData = -1;

// The explorer's pane looks variables up in its controller's database and
// is no link: the link's hooks do nothing.
class PaneOwner : public EternetOwner {
public:
    // Keeps a reference, so the target must outlive this object and the pane that uses it.
    explicit PaneOwner(ExplorerTarget &target) : target_(target) {}
    void OnLinkUp() override {}
    void OnLinkDown() override {}
    void ForgetMessageIds() override {}
    bool LookupVariable(const char *name, std::int32_t slave, std::uint32_t *addressWord) override
    {
        // The slave id is checked first, so the target is not asked about a slave outside 0..31.
        return ValidSlaveId(slave) && target_.LookupVariable(name, slave, addressWord);
    }
    void LinkSettings(char *ip, std::size_t ipSize, std::int32_t *port, std::int32_t *noDelay,
                      std::int16_t *localPort, std::int16_t *protocol) override
    {
        // With ipSize 0 there is no room even for a terminator, so ip is then left alone.
        if (ipSize)
            ip[0] = '\0';
        *port = 0;
        *noDelay = 0;
        *localPort = 0;
        *protocol = 0;
    }

private:
    ExplorerTarget &target_;
};

// Entry i belongs to command kRefresh + i: the tooltip lookup in WindowProc and the colours in
// ToolbarColor both count on this order. A new button has to be added at the matching place in all
// of them.
const ToolbarButtonEntry kButtons[] = {
    {TBSTATE_ENABLED, BTNS_BUTTON, "Refresh devices list on the network"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Send/recive test message"},
    {TBSTATE_ENABLED, BTNS_CHECK, "Boot holding"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Reset controller to boot mode"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Put controller in normal mode"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Connect this apllication to selected device port"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Connect + switch to the appropriate data base"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Break the slected connection"},
    {TBSTATE_ENABLED, BTNS_BUTTON, "Set temporary new IP+port to selected device..."},
};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

// Colours of the images drawn for the tree (by image index) and the toolbar.
COLORREF ImageColor(int index)
{
    // A normal and a selected form share one colour, which is why the cases come in pairs. Indexes
    // the tree does not use come out white.
    switch (index) {
    case kImageComputer: return 0xA05000;
    case kImageDeviceServer: case kImageDeviceServer + 1: return 0x0080E0;
    case kImageBootController: case kImageBootController + 1: return 0x2020D0;
    case kImageController: case kImageController + 1: return 0x20A020;
    case kImageSocketFree: case kImageSocketFree + 1: return 0xA0A0A0;
    case kImageSocketConnected: case kImageSocketConnected + 1: return 0x006000;
    default: return 0xFFFFFF;
    }
}

// A strip of count square images of size pixels drawn by colour(i): a
// filled square, framed, the selected forms (odd tree indexes) with a white
// centre.
template <class Colour> HBITMAP DrawStrip(int count, int size, Colour colour, bool markSelected)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made compatible with the screen and not with dc, because a new memory DC holds a monochrome
    // bitmap and would yield a bitmap without colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size * count, size);
    ::ReleaseDC(nullptr, screen);
    // Either call can fail alone, so whichever object was made is released before null is
    // returned.
    if (!dc || !bitmap) {
        if (dc)
            ::DeleteDC(dc);
        if (bitmap)
            ::DeleteObject(bitmap);
        return nullptr;
    }
    // The former bitmap is kept so it can be selected back at the end. The new one must be out of
    // the DC before the DC is deleted and the caller, who then owns the bitmap, uses it.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, size * count, size};
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::FillRect(dc, &all, white);
    for (int i = 0; i < count; ++i) {
        // Leaves a margin of two pixels on each side: with size 16, image 1 covers 18 to 30 across
        // and 2 to 14 down.
        RECT r{i * size + 2, 2, i * size + size - 2, size - 2};
        HBRUSH b = ::CreateSolidBrush(colour(i));
        ::FillRect(dc, &r, b);
        ::DeleteObject(b);
        ::FrameRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        // The even indexes 22 to 30 are the selected forms, each one above its normal image. Index
        // 20, the computer, uses the same image for both states and gets no mark.
        if (markSelected && (i % 2) == 0 && i > kImageComputer) {
            RECT c{i * size + size / 2 - 2, size / 2 - 2, i * size + size / 2 + 2, size / 2 + 2};
            ::FillRect(dc, &c, white);
        }
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return bitmap;
}

COLORREF ToolbarColor(int i)
{
    static const COLORREF colours[kButtonCount] = {0x00A000, 0xC08000, 0x0080C0, 0x0000C0, 0x00C000,
                                                   0xC00000, 0xC000C0, 0x000080, 0x808000};
    // An index outside the table gives black instead of reading past the array.
    return i >= 0 && i < kButtonCount ? colours[i] : 0;
}

}  // namespace

// Stores its arguments only; the window is made by Create. With Lifetime::DeletesItself the object
// goes when its window does, so nobody may hold on to it after that.
EtExplor::EtExplor(std::unique_ptr<ExplorerTarget> target, std::uint32_t broadcast)
    : winlib::FrameWindow(winlib::Lifetime::DeletesItself), target_(std::move(target)), broadcast_(broadcast)
{
}

EtExplor::~EtExplor()
{
    // Set only while Create is inside CreateFrame: it points to a flag on Create's stack and tells
    // it that this object no longer exists.
    if (gone_)
        *gone_ = true;
    // The tree does not free its image list and the toolbar does not free the bitmap added to it,
    // so both are released here.
    if (images_)
        ImageList_Destroy(images_);
    if (toolbarImages_)
        ::DeleteObject(toolbarImages_);
}

HWND EtExplor::Create(const char *className, const RECT &rect, bool *frameMade)
{
    char title[128];
    std::snprintf(title, sizeof title, "(%s) %s", kApplicationName, kTitleName);
    // A window that fails after its first message is destroyed inside
    // CreateWindowEx, and this object with it: then nothing of it may be
    // touched any more.
    bool gone = false;
    gone_ = &gone;
    HWND h = CreateFrame(className, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, rect);
    // Also true when the object is already gone. MakeNetExplorer relies on this to know that it
    // must not delete the object a second time.
    if (frameMade)
        *frameMade = h != nullptr || gone;
    if (gone)
        return nullptr;
    // The flag is about to go out of scope; leaving the pointer set would make the destructor
    // write to a dead stack location.
    gone_ = nullptr;
    if (!h)
        return nullptr;
    if (!MakeChildren()) {
        DestroyWindow();  // this object goes with it
        return nullptr;
    }
    // The order matters from here: Layout needs the child windows, Refresh needs the tree and the
    // socket, and the window is shown last so that it appears already filled.
    SizeClientTo(h, kClientWidth, kClientHeight, true);
    Layout();
    Refresh();
    // Every 1000 ms WM_TIMER ages the devices and repeats the query for the selected socket.
    SetTimer(kTimer, 1000);
    UpdateToolbar();
    ShowWindow(SW_SHOW);
    return h;
}

void EtExplor::MakeImages()
{
    images_ = ImageList_Create(kImageSize, kImageSize, ILC_COLOR24, kImageCount, 0);
    // One strip of 31 images, 496 pixels wide, fills the list in a single call. ImageList_Add
    // copies the pixels, so the strip can be deleted right afterwards.
    HBITMAP strip = DrawStrip(kImageCount, kImageSize, ImageColor, true);
    if (images_ && strip)
        ImageList_Add(images_, strip, nullptr);
    if (strip)
        ::DeleteObject(strip);
}

bool EtExplor::MakeChildren()
{
    // The tree, list and bar classes must be registered before windows of these classes can be
    // created.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    HWND h = GetHwnd();
    if (!BuildToolbar(h, &toolbar_, kButtons, kButtonCount, kRefresh, nullptr, 0, nullptr, 0, kToolbarImage,
                      CCS_TOP))
        return false;
    toolbarImages_ = DrawStrip(kButtonCount, kToolbarImage, ToolbarColor, false);
    if (toolbarImages_) {
        // A null instance tells the toolbar that the second member is a bitmap handle and not a
        // resource id. The bitmap stays in toolbarImages_ because the toolbar goes on using it.
        TBADDBITMAP bitmap = {nullptr, reinterpret_cast<UINT_PTR>(toolbarImages_)};
        ::SendMessageA(toolbar_, TB_ADDBITMAP, kButtonCount, reinterpret_cast<LPARAM>(&bitmap));
    }
    CreateStatusBar();
    if (winlib::StatusBar *bar = GetStatusBar()) {
        // The first part ends at 300 pixels; -1 lets the second run to the right edge.
        const int parts[2] = {300, -1};
        bar->SetParts(2, parts);
    }
    MakeImages();
    // Tree and list start with no size, as Layout gives them their places once every child exists.
    tree_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                              WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                                  TVS_SHOWSELALWAYS,
                              0, 0, 0, 0, h, reinterpret_cast<HMENU>(1), LibraryInstance(), nullptr);
    list_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                              WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 0, 0, h,
                              reinterpret_cast<HMENU>(2), LibraryInstance(), nullptr);
    if (!tree_ || !list_)
        return false;
    if (images_)
        ::SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 180;
    column.pszText = const_cast<char *>("Name");
    ::SendMessageA(list_, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = 500;
    column.pszText = const_cast<char *>("Value");
    ::SendMessageA(list_, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
    ClearList();

    // Built in order of dependence: the pane is given the owner, and the socket below is given the
    // pane. Close deletes the socket before the pane for the same reason.
    paneOwner_.reset(new PaneOwner(*target_));
    pane_ = new TerCview(*this, paneOwner_.get());
    pane_->SetBroadcastAddress(broadcast_);
    if (!pane_->CreatePane(h, RECT{0, 0, 100, 100}))
        return false;
    socket_ = new MySocket("dlgsocwin", pane_, 1);
    pane_->LoadSettingsFile(kPaneFile, true);
    socket_->Connect("255.255.255.255", kServicePort, 0, 0, 1, MySocket::kUdpRecords);
    return true;
}

winlib::Box EtExplor::SplitArea(int index) const
{
    // Below the toolbar, above the status bar.
    RECT tb{};
    if (toolbar_)
        ::GetWindowRect(toolbar_, &tb);
    // The toolbar rectangle is in screen coordinates, so only its height is used below.
    const RECT client = ClientAboveStatusBar();
    winlib::Box area;
    area.top = tb.bottom - tb.top;
    area.right = client.right;
    // In a very small window the bottom is held at the top edge: a toolbar 30 high and a client
    // bottom of 20 give an empty area at 30, not a negative height.
    area.bottom = client.bottom > area.top ? client.bottom : area.top;
    // Index 0 is the whole area, split into rows. Any other index gives the upper row, which is
    // the area the columns divide.
    return index == 0 ? area : rows_.Layout(area).first;
}

void EtExplor::Layout()
{
    // WM_SIZE already arrives while the frame is being created, before the children exist; there
    // is nothing to place then.
    if (!toolbar_ || !tree_ || !list_ || !pane_ || !pane_->GetHwnd())
        return;
    ::SendMessageA(toolbar_, TB_AUTOSIZE, 0, 0);
    // The toolbar has just been resized, and SplitArea measures it, so this must follow
    // TB_AUTOSIZE. The upper row holds tree and list side by side, the lower one the pane.
    const winlib::SplitLayout::Panes rows = rows_.Layout(SplitArea(0));
    const winlib::SplitLayout::Panes columns = columns_.Layout(rows.first);
    auto place = [](HWND h, const winlib::Box &b) {
        ::MoveWindow(h, b.left, b.top, b.right - b.left, b.bottom - b.top, TRUE);
    };
    place(tree_, columns.first);
    place(list_, columns.second);
    place(pane_->GetHwnd(), rows.second);
    // The bars show the frame's own background.
    for (const winlib::Box &b : {rows.bar, columns.bar}) {
        const RECT r{b.left, b.top, b.right, b.bottom};
        InvalidateRect(&r, TRUE);
    }
}

void EtExplor::ReadLocalAddresses(char *hostName, std::size_t size)
{
    // Reset first, so a failed lookup leaves no addresses from the previous refresh.
    localCount_ = 0;
    if (::gethostname(hostName, static_cast<int>(size)) != 0) {
        CopyText(hostName, size, "localhost");
        return;
    }
    hostName[size - 1] = '\0';
    hostent *entry = ::gethostbyname(hostName);
    // Only four-byte IPv4 entries are accepted, since each is copied below into a 32-bit word.
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list)
        return;
    // The list ends with a null pointer; at most ten addresses are kept. The bytes are copied
    // unchanged and so stay in network order.
    for (int i = 0; entry->h_addr_list[i] && localCount_ < 10; ++i)
        std::memcpy(&localAddresses_[localCount_++], entry->h_addr_list[i], 4);
}

// ---- the reader thread

void EtExplor::OnDescription(const UdpPacketRecord &record)
{
    // A negative length becomes 0; converted directly to size_t it would turn into a huge length
    // and defeat the parsers' length checks.
    const std::size_t n = record.length > 0 ? static_cast<std::size_t>(record.length) : 0;
    HWND h = GetHwnd();
    if (!h)
        return;
    EtDevice d;
    if (ParseDescription(record.data, n, record.source, &d)) {
        // The lock covers the table update alone. Messages are posted, not sent: the reader then
        // does not wait for the window thread, which may itself be waiting for the lock.
        DeviceTable::Update u;
        {
            LockGuard g(tableLock_);
            u = table_.UpdateDevice(d);
        }
        // The generation goes along with the index, so the window thread can tell whether the slot
        // still holds this device. An update that is neither new nor changed posts nothing.
        if (u.change == DeviceTable::Change::kNew)
            ::PostMessageA(h, UM_DEVICE_NEW, static_cast<WPARAM>(u.index), static_cast<LPARAM>(u.generation));
        else if (u.change == DeviceTable::Change::kChanged)
            ::PostMessageA(h, UM_DEVICE_CHANGED, static_cast<WPARAM>(u.index), static_cast<LPARAM>(u.generation));
        return;
    }
    ethservice::PortStatus status;
    if (!ethservice::ParsePortStatus(record.data, n, &status))
        return;
    bool stored;
    {
        LockGuard g(tableLock_);
        // An answer the table does not accept is dropped without a message. Otherwise device and
        // socket travel in one value: device 3, socket 2 is sent as 0x20003.
        stored = table_.UpdatePortStatus(status);
    }
    if (stored)
        ::PostMessageA(h, UM_PORT_STATUS, static_cast<WPARAM>(status.tag),
                       static_cast<LPARAM>(status.deviceIndex | (status.portIndex << 16)));
}

// ---- tree and list

EtExplor::Data EtExplor::Decode(LPARAM data)
{
    // Cutting to 32 bits removes any sign extension of a 64-bit LPARAM. Both halves are then read
    // as signed: 0x00020003 is device 3, socket 2, and 0xFFFF0005 is device 5, socket -1, a device
    // item.
    const std::uint32_t v = static_cast<std::uint32_t>(data);
    return Data{static_cast<std::int16_t>(v & 0xFFFF), static_cast<std::int16_t>(v >> 16)};
}

void EtExplor::Refresh()
{
    {
        // Held until the new root is in place, so the reader cannot add a device between clearing
        // the table and emptying the tree.
        LockGuard g(tableLock_);
        table_.Clear();
        // The selection indexes the table and has to go with it. Tag 0 makes OnPortStatus ignore
        // answers still on their way.
        selectedDevice_ = selectedSocket_ = -1;
        selectedAddress_ = selectedTag_ = 0;
        ::SendMessageA(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        char host[256];
        ReadLocalAddresses(host, sizeof host);
        TVINSERTSTRUCTA in = {};
        in.hParent = TVI_ROOT;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        in.item.pszText = host;
        in.item.lParam = kRootData;
        in.item.iImage = kImageComputer;
        in.item.iSelectedImage = kImageComputer;
        root_ = reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in)));
    }
    // Sent after the lock is released. Devices that answer come in through OnDescription and fill
    // the tree again as new entries.
    if (socket_)
        socket_->SendToAddress(ethservice::kRefreshQuery, sizeof ethservice::kRefreshQuery, broadcast_, kServicePort);
    AgeDevices();
    UpdateToolbar();
}

void EtExplor::AgeDevices()
{
    {
        LockGuard g(tableLock_);
        // Age hands back the tree items of devices it dropped, and deleting them keeps tree and
        // table in step.
        for (std::uintptr_t item : table_.Age())
            ::SendMessageA(tree_, TVM_DELETEITEM, 0, static_cast<LPARAM>(item));
    }
    if (pane_)
        pane_->Search();
    // Checked only after the deletions, because removing the selected item can change the
    // selection at once through WM_NOTIFY.
    if (selectedSocket_ >= 0)
        QueryPortStatus();
}

void EtExplor::OnDeviceNew(int index, std::uint32_t generation)
{
    bool stop = false;
    EtDevice copy;
    {
        LockGuard g(tableLock_);
        // A refresh may have emptied or reused the slot since the message was posted; the
        // generation shows that. An item already present means the device must not be inserted
        // twice.
        if (!table_.Current(index, generation) || table_.Item(index) != 0 || !root_)
            return;  // stale, or shown already
        EtDevice &d = table_.At(index);
        std::uint32_t word = 0;
        // A source address that is not numeric leaves 0, and both QueryPortStatus and
        // SendToSelected send nothing to address 0.
        d.addressWord = ParseIpAddress(d.address, &word) ? word : 0;
        TVINSERTSTRUCTA in = {};
        in.hParent = root_;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT | TVIF_PARAM;
        in.item.pszText = d.address;
        // The high word 0xFFFF is what Decode reads as socket -1, marking a device item.
        in.item.lParam = static_cast<LPARAM>(static_cast<std::uint32_t>(index) | 0xFFFF0000u);
        const HTREEITEM item =
            reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in)));
        if (!item)
            return;
        // Must come before ShowDeviceLabel, which fetches the item from the table and does nothing
        // without it.
        table_.SetItem(index, reinterpret_cast<std::uintptr_t>(item));
        stop = ShowDeviceLabel(index);
        // Copied so that the stop command can be sent after the lock is released, when the slot
        // may already have changed. The tree is then sorted again, as the label is now complete.
        copy = d;
        ::SendMessageA(tree_, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(root_));
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root_));
    }
    if (stop)
        StopCounter(copy.address, copy.slaveId);
    UpdateToolbar();
}

void EtExplor::OnDeviceChanged(int index, std::uint32_t generation)
{
    bool stop = false;
    EtDevice copy;
    HTREEITEM item = nullptr;
    {
        LockGuard g(tableLock_);
        // Without an item the device has not been shown yet; OnDeviceNew will read the current
        // record, so this change is not lost.
        if (!table_.Current(index, generation) || table_.Item(index) == 0)
            return;
        stop = ShowDeviceLabel(index);
        copy = table_.At(index);
        item = reinterpret_cast<HTREEITEM>(table_.Item(index));
    }
    // Selecting the item that is already selected sends no notice. Dropping the selection and
    // setting it again forces ShowSelection to run and redraw the list with the new data.
    if (item && reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0)) == item) {
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, 0);
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    }
    if (stop)
        StopCounter(copy.address, copy.slaveId);
    UpdateToolbar();
}

// The caller must hold tableLock_. The result says whether to send the stop command, which is left
// to the caller to do after unlocking.
bool EtExplor::ShowDeviceLabel(int index)
{
    EtDevice &d = table_.At(index);
    const HTREEITEM item = reinterpret_cast<HTREEITEM>(table_.Item(index));
    if (!item)
        return false;
    std::string label = DeviceLabel(d);
    TVITEMA it = {};
    it.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    it.hItem = item;
    it.pszText = &label[0];
    it.iImage = d.image;
    // The selected form of an image is the next index, for example 25 and 26 for a controller.
    it.iSelectedImage = d.image + 1;
    ::SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    ::SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
    ShowSocketItems(index);
    return bootHolding_ && WantsStopCounter(d);
}

void EtExplor::ShowSocketItems(int index)
{
    EtDevice &d = table_.At(index);
    const HTREEITEM item = reinterpret_cast<HTREEITEM>(table_.Item(index));
    if (!item)
        return;
    // The count came from the network, so it is limited to the size of the socket arrays before it
    // drives any loop.
    const int count = d.socketCount > kMaxSockets ? kMaxSockets : d.socketCount;
    // Items are rebuilt only when their number changes. Otherwise just their texts and images are
    // updated, which keeps the user's selection on a socket.
    if (count != d.shownSockets) {
        for (int s = 0; s < kMaxSockets; ++s) {
            if (std::uintptr_t old = table_.SocketItem(index, s))
                ::SendMessageA(tree_, TVM_DELETEITEM, 0, static_cast<LPARAM>(old));
            table_.SetSocketItem(index, s, 0);
        }
        for (int s = 0; s < count; ++s) {
            TVINSERTSTRUCTA in = {};
            in.hParent = item;
            in.hInsertAfter = TVI_LAST;
            in.item.mask = TVIF_TEXT | TVIF_PARAM;
            in.item.pszText = const_cast<char *>("");
            // The socket number goes into the high word, so Decode finds 0 or more there instead
            // of the device item's -1.
            in.item.lParam = static_cast<LPARAM>(index | (s << 16));
            const HTREEITEM si =
                reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&in)));
            table_.SetSocketItem(index, s, reinterpret_cast<std::uintptr_t>(si));
            // A new item gets a new tag. ShowSelection copies it into selectedTag_, and the port
            // status query carries it.
            if (si)
                table_.NewSocketTag(index, s);
        }
        d.shownSockets = count;
        ::SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    }
    for (int s = 0; s < count; ++s) {
        const HTREEITEM si = reinterpret_cast<HTREEITEM>(table_.SocketItem(index, s));
        if (!si)
            continue;
        std::string text = SocketLabel(d, s);
        TVITEMA sit = {};
        sit.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        sit.hItem = si;
        sit.pszText = &text[0];
        sit.iImage = d.sockets[s].image;
        sit.iSelectedImage = d.sockets[s].image + 1;
        ::SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&sit));
        // The peer shown in the list may have changed with the description, so the selected
        // socket's rows are redrawn too.
        if (selectedDevice_ == index && selectedSocket_ == s)
            ShowPortStatus(index, s);
    }
}

void EtExplor::StopCounter(const char *address, int slaveId)
{
    // The slave id came from the network and is checked before it addresses a slave; an invalid
    // one sends nothing.
    if (pane_ && ValidSlaveId(slaveId))
        pane_->SetVar(address, "stopcnt", 1, slaveId);
}

void EtExplor::OnPortStatus(std::uint32_t tag, int device, int socket)
{
    // Tag 0 stands for no selected socket. A different tag belongs to a socket that is no longer
    // selected, so its answer must not replace the rows on view.
    if (tag == 0 || tag != selectedTag_)
        return;
    LockGuard g(tableLock_);
    if (!DeviceTable::ValidIndex(device) || !DeviceTable::ValidSocket(socket) || !table_.InUse(device))
        return;
    // The reader thread has already stored the answer in the table; what remains is to end the
    // count of unanswered queries and redraw.
    table_.At(device).status[socket].unanswered = 0;
    ShowPortStatus(device, socket);
}

void EtExplor::ClearList()
{
    // Besides the rows, the colours are reset here, because ShowPortStatus may have left the list
    // white on red.
    noResponseShown_ = false;
    ::SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
    ::SendMessageA(list_, LVM_SETBKCOLOR, 0, kListBackground);
    ::SendMessageA(list_, LVM_SETTEXTBKCOLOR, 0, kListBackground);
    ::SendMessageA(list_, LVM_SETTEXTCOLOR, 0, 0);
}

void EtExplor::AddRow(const char *name, const char *value)
{
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    // The current count is the index after the last row, so rows appear in the order they are
    // added.
    item.iItem = static_cast<int>(::SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char *>(name);
    const int row = static_cast<int>(::SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0)
        return;
    item.iSubItem = 1;
    item.pszText = const_cast<char *>(value);
    ::SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void EtExplor::ShowSelection(LPARAM data)
{
    ClearList();
    // Cleared before anything else, so each early return leaves the state of "nothing selected".
    selectedDevice_ = selectedSocket_ = -1;
    selectedAddress_ = selectedTag_ = 0;
    if (data == kRootData) {
        for (int i = 0; i < localCount_; ++i)
            AddRow(FormatString("ip[%ld] = ", static_cast<long>(i)).c_str(), IpToText(localAddresses_[i]).c_str());
        UpdateToolbar();
        return;
    }
    const Data d = Decode(data);
    bool query = false;
    {
        LockGuard g(tableLock_);
        // The item may outlive its table entry for a moment. UpdateToolbar then takes the lock
        // again within this block, which depends on the lock being re-entrant.
        if (!table_.InUse(d.device)) {
            UpdateToolbar();
            return;
        }
        const EtDevice &dev = table_.At(d.device);
        selectedDevice_ = d.device;
        selectedAddress_ = dev.addressWord;
        // Socket -1 means the device item itself was chosen: it shows the description rows and
        // sends no query.
        if (d.socket < 0) {
            for (const auto &row : DeviceRows(dev))
                AddRow(row.first.c_str(), row.second.c_str());
            ShowSocketItems(d.device);
        } else if (DeviceTable::ValidSocket(d.socket)) {
            selectedSocket_ = d.socket;
            selectedTag_ = table_.SocketTag(d.device, d.socket);
            ShowPortStatus(d.device, d.socket);
            query = true;
        }
    }
    // Done outside the block, since the query goes out on the network and needs the lock only
    // while it is built.
    if (query)
        QueryPortStatus();
    UpdateToolbar();
}

void EtExplor::ShowPortStatus(int device, int socket)
{
    ClearList();
    bool noResponse = false;
    // Reads the table entry by reference, so the caller must hold tableLock_.
    const Rows rows = SocketRows(table_.At(device), socket, localAddresses_, localCount_, &noResponse);
    if (noResponse) {
        noResponseShown_ = true;
        ::SendMessageA(list_, LVM_SETTEXTBKCOLOR, 0, kRed);
        ::SendMessageA(list_, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
    }
    for (const auto &row : rows)
        AddRow(row.first.c_str(), row.second.c_str());
}

void EtExplor::QueryPortStatus()
{
    std::uint8_t frame[ethservice::kPortStatusQuerySize];
    {
        LockGuard g(tableLock_);
        if (!table_.InUse(selectedDevice_) || !DeviceTable::ValidSocket(selectedSocket_) || selectedAddress_ == 0)
            return;
        // Socket, device and tag are put into the query; the parsed answer has the same three, and
        // that is how OnDescription and OnPortStatus match it.
        ethservice::EncodePortStatusQuery(static_cast<std::uint16_t>(selectedSocket_),
                                          static_cast<std::uint16_t>(selectedDevice_), selectedTag_, frame);
        // Counted before sending, so a query is unanswered until OnPortStatus sets the count back
        // to 0. Two in a row without an answer bring it to 2, where SocketRows shows "No
        // Response!".
        ++table_.At(selectedDevice_).status[selectedSocket_].unanswered;
    }
    if (socket_)
        socket_->SendToAddress(frame, sizeof frame, selectedAddress_, kServicePort);
}

bool EtExplor::SelectedDevice(EtDevice *out)
{
    LockGuard g(tableLock_);
    // With nothing selected the index is -1, and InUse has to answer false for it. The caller gets
    // a copy and can open message boxes without holding the lock.
    if (!table_.InUse(selectedDevice_))
        return false;
    *out = table_.At(selectedDevice_);
    return true;
}

void EtExplor::UpdateToolbar()
{
    Selection s;
    s.controller = target_ != nullptr;
    EtDevice d;
    if (SelectedDevice(&d)) {
        s.device = true;
        s.deviceInBoot = InBootMode(d);
        if (DeviceTable::ValidSocket(selectedSocket_)) {
            s.socket = true;
            s.socketHasPeer = d.sockets[selectedSocket_].peerAddress != 0;
        }
    }
    const ToolbarState t = ToolbarStateOf(s);
    // Refresh and "Boot holding" are missing from this table because they need no selection and
    // stay enabled.
    const struct {
        int id;
        bool on;
    } states[] = {{kTest, t.test},       {kBoot, t.boot},           {kNormal, t.normal}, {kConnect, t.connect},
                  {kConnectSwitch, t.connectSwitch}, {kBreak, t.breakLink}, {kNewIp, t.newIp}};
    for (const auto &st : states)
        ::SendMessageA(toolbar_, TB_ENABLEBUTTON, static_cast<WPARAM>(st.id), MAKELPARAM(st.on ? TRUE : FALSE, 0));
}

// ---- commands

void EtExplor::SendToSelected(const void *data, int n)
{
    // Address 0 means that no device is selected or that its address was not numeric.
    if (socket_ && selectedAddress_)
        socket_->SendToAddress(data, n, selectedAddress_, kServicePort);
}

void EtExplor::SetBootHolding(bool on)
{
    // Sets both the flag and the button, as a check made from code does not pass through
    // RunCommand.
    bootHolding_ = on;
    ::SendMessageA(toolbar_, TB_CHECKBUTTON, kBootHolding, MAKELPARAM(on ? TRUE : FALSE, 0));
}

void EtExplor::RunCommand(int id)
{
    // The command works on this copy, so the texts and addresses stay the same even if the table
    // changes while a confirmation box is open.
    EtDevice d;
    const bool have = SelectedDevice(&d);
    const int socket = selectedSocket_;
    // Sockets occupy consecutive ports: base port 5000 with socket 2 gives 5002. Without a
    // selected socket the port is 0.
    const long port = have && socket >= 0 ? static_cast<long>(d.basePort) + socket : 0;
    switch (id) {
    case kRefresh:
        Refresh();
        return;
    case kBootHolding:
        // The toolbar toggles a check button itself before it sends the command, so the new state
        // is read back here.
        bootHolding_ = ::SendMessageA(toolbar_, TB_ISBUTTONCHECKED, kBootHolding, 0) != 0;
        return;
    case kTest: {
        if (!have)
            return;
        std::uint8_t frame[ethservice::kTestSize];
        ethservice::EncodeTest(250, frame);
        for (int i = 0; i < 2; ++i)
            SendToSelected(frame, sizeof frame);
        return;
    }
    case kBoot: {
        if (!have)
            return;
        const std::string text = FormatString("Are you sure you want to Boot: %s, ip=%s", d.firmware, d.address);
        // The second button, Cancel, is the default, so pressing Enter by accident does not reset
        // a controller.
        if (ShowBox(text.c_str(), "Confirm", MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST,
                    GetHwnd()) == IDOK &&
            pane_ && ValidSlaveId(d.slaveId))
            pane_->SetVar(d.address, "sw_reset", 1, d.slaveId);
        return;
    }
    case kNormal:
        if (have && InBootMode(d) && pane_ && ValidSlaveId(d.slaveId))
            pane_->SetVar(d.address, "comreboot", 1, d.slaveId);
        return;
    case kConnectSwitch: {
        // The toolbar already disables this case, but the peer may have appeared since, so it is
        // checked again.
        if (!have || socket < 0 || d.sockets[socket].peerAddress)
            return;
        const std::string folder = target_->ConfigurationFolder();
        char path[kMaxPathText + 1];
        if (!ConfigurationFileFor(d, folder.c_str(), path, sizeof path)) {
            // The name came from the network: it never leaves the folder.
            if (pane_)
                pane_->PrintMessage(
                    FormatString("'%s' is no configuration file name: not switched", d.firmware).c_str(), kRed, 0);
            return;
        }
        // A missing file does not end the command: after Yes it goes on to connect and keeps the
        // configuration now loaded.
        if (::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            char file[sizeof d.firmware + 8];
            std::snprintf(file, sizeof file, "%s.rvx", IsController(d) ? d.firmware : d.company);
            const std::string ask = FormatString(
                "Not found configuration file '%s' in directory '%s'\n Continue?", file, folder.c_str());
            if (ShowBox(ask.c_str(), "No found configuration file", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                        GetHwnd()) != IDYES)
                return;
        } else {
            target_->LoadConfiguration(path);
        }
        // Runs the whole command again, so the selection is read and checked afresh after a box
        // that may have been open for some time.
        RunCommand(kConnect);
        return;
    }
    case kConnect:
        if (!have || socket < 0 || d.sockets[socket].peerAddress)
            return;
        target_->ReconnectEthernet(d.address, port, 0, port == kDeviceServerPort ? 0 : 1, 0);
        // Ages and queries at once, so the new connection can show up before the next timer tick.
        AgeDevices();
        return;
    case kBreak: {
        if (!have || socket < 0 || !d.sockets[socket].peerAddress)
            return;
        const EtSocket &s = d.sockets[socket];
        const std::string text = FormatString("Are you sure you want to break connection:\n %s:%ld <--> %s:%hu",
                                              d.address, port, IpToText(s.peerAddress).c_str(), s.peerPort);
        if (ShowBox(text.c_str(), "Confirm", MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST,
                    GetHwnd()) != IDOK)
            return;
        if (pane_)
            pane_->SendPortCommand(ethservice::kUdpClose, d.address, port, 1);
        AgeDevices();
        return;
    }
    case kNewIp:
        // At most one dialog exists; a second request brings the open one to the front.
        if (newIpDialog_ && newIpDialog_->GetHwnd()) {
            BringToFront(newIpDialog_->GetHwnd());
            return;
        }
        if (!have)
            return;
        newIpDialog_ = new DLGsetNewIp(*this, selectedDevice_);
        // If creation fails, no closing message will come, so the dialog is deleted here. After
        // success the frame is disabled, which makes the dialog modal until UM_DIALOG_CLOSED
        // enables the frame again.
        if (!newIpDialog_->Create(d.address, d.basePort)) {
            delete newIpDialog_;
            newIpDialog_ = nullptr;
            ShowOsError("Fail to open the DLGsetNewIp window", MB_OK);
            return;
        }
        ::EnableWindow(GetHwnd(), FALSE);
        return;
    default:
        return;
    }
}

void EtExplor::ApplyNewIp(int device, const char *newAddress, const char *basePort)
{
    std::int32_t port = 0;
    std::uint32_t word = 0;
    EtDevice d;
    {
        LockGuard g(tableLock_);
        // The device may have been dropped while the dialog was open, and its index is all the
        // dialog passed on.
        if (!table_.InUse(device))
            return;
        d = table_.At(device);
    }
    // Both addresses numeric, the port a port: a command to a device of
    // address 0 or to a port beyond 65535 would reach nobody it should.
    if (!ParseIpAddress(newAddress, &word) || !ParsePortText(basePort, &port) || d.addressWord == 0) {
        if (pane_)
            pane_->PrintMessage(FormatString("Set new IP refused: '%s', port '%s'", newAddress, basePort).c_str(),
                                kRed, 0);
        return;
    }
    if (pane_)
        pane_->SendNewIp(d.address, newAddress, port);
    {
        LockGuard g(tableLock_);
        // Records are keyed by address, so the old entry is removed now. When the device answers
        // from its new address it is added as a new one.
        for (std::uintptr_t item : table_.Forget(device))
            ::SendMessageA(tree_, TVM_DELETEITEM, 0, static_cast<LPARAM>(item));
    }
    AgeDevices();
}

HTREEITEM EtExplor::DeviceItem(const char *address)
{
    LockGuard g(tableLock_);
    const int i = table_.Find(address);
    // An address not in the table gives null, as does a device whose tree item has not been
    // inserted yet.
    return i < 0 ? nullptr : reinterpret_cast<HTREEITEM>(table_.Item(i));
}

HTREEITEM EtExplor::SocketItem(const char *address, int socket)
{
    LockGuard g(tableLock_);
    const int i = table_.Find(address);
    return i < 0 ? nullptr : reinterpret_cast<HTREEITEM>(table_.SocketItem(i, socket));
}

// ---- the window

void EtExplor::Close()
{
    // WM_CLOSE calls this and then destroys the window, whose WM_DESTROY calls it again; the
    // second call does nothing.
    if (closing_)
        return;
    closing_ = true;
    // Stopped first, so no tick finds the explorer half taken down.
    KillTimer(kTimer);
    if (newIpDialog_) {
        delete newIpDialog_;
        newIpDialog_ = nullptr;
    }
    if (target_)
        target_->ForgetExplorer(GetHwnd());
    if (socket_) {
        // The socket works on the pane, so it is disconnected and deleted while the pane still
        // exists. The settings go to the file MakeChildren loads them from.
        socket_->DisconnectAll();
        socket_->SaveAndClose(true, kPaneFile);
        delete socket_;
        socket_ = nullptr;
    }
    if (pane_) {
        delete pane_;
        pane_ = nullptr;
    }
}

LRESULT EtExplor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT handled = 0;
    // The split bars see each message first; one that belongs to a drag ends here.
    if (splitDrag_.Handle(GetHwnd(), message, wParam, lParam, &handled))
        return handled;
    switch (message) {
    case WM_SIZE: {
        // The base class handles the new size first, and Layout then measures the space above the
        // status bar.
        const LRESULT r = winlib::FrameWindow::WindowProc(message, wParam, lParam);
        Layout();
        return r;
    }
    case WM_TIMER:
        if (wParam == kTimer) {
            AgeDevices();
            bool again = false;
            {
                LockGuard g(tableLock_);
                if (table_.InUse(selectedDevice_) && DeviceTable::ValidSocket(selectedSocket_)) {
                    EtPortStatus &st = table_.At(selectedDevice_).status[selectedSocket_];
                    // AgeDevices has just counted one more query. Without answers the count is 1
                    // after one tick and 2 after the next; then "No Response!" is shown and the
                    // count starts again from 0.
                    if (st.unanswered > 1) {
                        ShowPortStatus(selectedDevice_, selectedSocket_);
                        st.unanswered = 0;
                        again = true;
                    }
                }
            }
            (void)again;
            return 0;
        }
        break;
    case WM_COMMAND:
        // The range test requires the command ids from kRefresh to kNewIp to be consecutive.
        if (LOWORD(wParam) >= kRefresh && LOWORD(wParam) <= kNewIp) {
            RunCommand(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_NOTIFY: {
        const NMHDR *n = reinterpret_cast<const NMHDR *>(lParam);
        if (n->hwndFrom == tree_ && n->code == TVN_SELCHANGEDA) {
            const NMTREEVIEWA *tv = reinterpret_cast<const NMTREEVIEWA *>(lParam);
            if (tv->itemNew.hItem)
                ShowSelection(tv->itemNew.lParam);
            else {
                // No new item means the selection was removed, as OnDeviceChanged does for a
                // moment, so list, selection and buttons are emptied.
                ClearList();
                selectedDevice_ = selectedSocket_ = -1;
                selectedAddress_ = selectedTag_ = 0;
                UpdateToolbar();
            }
            return 0;
        }
        if (n->code == TTN_GETDISPINFOA) {
            NMTTDISPINFOA *info = reinterpret_cast<NMTTDISPINFOA *>(lParam);
            const int i = static_cast<int>(n->idFrom) - kRefresh;
            if (i >= 0 && i < kButtonCount) {
                // The text is copied into the notice's own buffer, cut to its size, and lpszText
                // is pointed at that copy.
                CopyText(info->szText, sizeof info->szText, kButtons[i].toolTip);
                info->lpszText = info->szText;
            }
            return 0;
        }
        break;
    }
    case UM_DEVICE_NEW:
        OnDeviceNew(static_cast<int>(wParam), static_cast<std::uint32_t>(lParam));
        return 0;
    case UM_DEVICE_CHANGED:
        OnDeviceChanged(static_cast<int>(wParam), static_cast<std::uint32_t>(lParam));
        return 0;
    case UM_PORT_STATUS:
        OnPortStatus(static_cast<std::uint32_t>(wParam), static_cast<int>(lParam & 0xFFFF),
                     static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case UM_DIALOG_CLOSED:
        ::EnableWindow(GetHwnd(), TRUE);
        // The dialog asks for its end by message, so it is deleted here and not from within its
        // own code.
        if (newIpDialog_) {
            delete newIpDialog_;
            newIpDialog_ = nullptr;
        }
        return 0;
    case WM_CLOSE:
        Close();
        // This object is deleted along with its window, so nothing of it may be used after this
        // call.
        DestroyWindow();
        return 0;
    case WM_DESTROY:
        // Covers a window destroyed without WM_CLOSE, such as when MakeChildren fails in Create.
        Close();
        break;
    default:
        break;
    }
    return winlib::FrameWindow::WindowProc(message, wParam, lParam);
}

HWND MakeNetExplorer(std::unique_ptr<ExplorerTarget> target, std::uint32_t broadcast)
{
    // After success the window owns the object and the caller keeps only the handle.
    EtExplor *e = new EtExplor(std::move(target), broadcast);
    bool frameMade = false;
    HWND h = e->Create(nullptr, RECT{0, 0, 550, 400}, &frameMade);
    if (!h) {
        // A frame that was made deleted itself with its window; one that
        // was not is ours to delete.
        if (!frameMade)
            delete e;
        ShowOsError("Fail to open the Network Explorer window", MB_OK);
        return nullptr;
    }
    return h;
}

}  // namespace tavi
