// EtExplor, the network explorer: finds the controllers and device servers
// on the network through the Ethernet service frames on UDP port 30718,
// shows them in a tree with their sockets and the selection's details in a
// Name/Value list, and acts on a selection (test, boot and normal mode,
// connect the controller's Ethernet link, optionally after switching to the
// configuration named after the firmware, break a connection, a temporary
// new IP address). Its lower pane (TerCview) owns the UDP socket.
//
// Threads: descriptions and port statuses are parsed on the pane's reader
// thread and stored in the device table under its lock; the reader only
// posts. Tree, list, timer, commands and dialogs run on the window's thread.
// The table lock is a leaf: nothing that takes another lock (the slave
// database's, through the pane's SetVar) runs while it is held.
//
// Lifetime: the frame deletes itself when destroyed; closing it lets go of
// the controller, closes the socket (saving the pane's settings into
// "Et_contr.sav") and deletes the pane.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <memory>

#include "platform/winlib/frame.h"
#include "platform/winlib/split_drag.h"
#include "tavi/core/sync/lock.h"
#include "tavi/windows/dialogs/base_dlg.h"
#include "tavi/windows/explorer/device_table.h"
#include "tavi/windows/explorer/explorer_target.h"

namespace tavi {

class DLGsetNewIp;
class MySocket;
class TerCview;
struct UdpPacketRecord;

class EtExplor : public winlib::FrameWindow, private winlib::SplitterOwner {
public:
    // Posted by the pane's reader thread: wParam the device index, lParam
    // the entry's generation (UM_PORT_STATUS: wParam the tag, lParam device
    // | socket << 16).
    static constexpr UINT UM_DEVICE_CHANGED = 9024;
    static constexpr UINT UM_DEVICE_NEW = 9034;
    static constexpr UINT UM_PORT_STATUS = 9044;

    enum Command {
        kRefresh = 7024,
        kTest,
        kBootHolding,
        kBoot,
        kNormal,
        kConnect,
        kConnectSwitch,
        kBreak,
        kNewIp,
    };
    static constexpr int kClientWidth = 750;
    static constexpr int kClientHeight = 400;
    static constexpr int kUpperHeight = 250;
    static constexpr int kTreeWidth = 330;
    // The bars between the rows and between the tree and the list.
    static constexpr int kSplitterBar = 6;
    static constexpr COLORREF kListBackground = 0xBEFFF5;
    static constexpr UINT_PTR kTimer = 0;
    static constexpr const char *kTitleName = "Olvantrix Network Explorer 0.18";
    static constexpr const char *kPaneFile = "Et_contr.sav";

    // broadcast: where the explorer's broadcasts go (the limited broadcast
    // address; tests name a loopback address instead).
    explicit EtExplor(std::unique_ptr<ExplorerTarget> target, std::uint32_t broadcast = INADDR_BROADCAST);
    ~EtExplor() override;

    // The frame (outer rectangle, then its client area 750 x 400), the
    // toolbar, the tree, list and pane, the socket; then Refresh, the
    // 1000 ms timer and show. Null on failure: when the frame was made,
    // even if only for its first messages (*frameMade), the object went
    // with it, else the caller deletes it.
    HWND Create(const char *className, const RECT &rect, bool *frameMade = nullptr);

    // ---- the pane's reader thread
    void OnDescription(const UdpPacketRecord &record);

    // ---- the window's thread
    void Refresh();
    // The ageing pass (each timer tick runs one).
    void AgeDevices();
    void RunCommand(int id);
    void SetBootHolding(bool on);

    // The splitters: 0 the rows (upper row, then the pane), 1 the upper
    // row's columns (tree, then list).
    int SplitCount() const override { return 2; }
    winlib::SplitLayout &SplitAt(int index) override { return index == 0 ? rows_ : columns_; }
    winlib::Box SplitArea(int index) const override;

    HWND Tree() const { return tree_; }
    HWND List() const { return list_; }
    HWND Toolbar() const { return toolbar_; }
    TerCview *Pane() const { return pane_; }
    MySocket *Socket() const { return socket_; }
    DLGsetNewIp *NewIpDialog() const { return newIpDialog_; }
    // The tree item of a device (0 none) and of its socket.
    HTREEITEM DeviceItem(const char *address);
    HTREEITEM SocketItem(const char *address, int socket);
    // A new IP dialog's Apply (the dialog calls it): the service command,
    // the device's item goes, an ageing pass.
    void ApplyNewIp(int device, const char *newAddress, const char *basePort);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Data {
        int device;
        int socket;
    };
    static Data Decode(LPARAM data);
    void Layout();
    void OnSplitMoved() override { Layout(); }
    bool MakeChildren();
    void MakeImages();
    void ReadLocalAddresses(char *hostName, std::size_t size);
    void OnDeviceNew(int index, std::uint32_t generation);
    void OnDeviceChanged(int index, std::uint32_t generation);
    void OnPortStatus(std::uint32_t tag, int device, int socket);
    // Label and socket items of a device (table lock held); true when the
    // device wants its counter stopped.
    bool ShowDeviceLabel(int index);
    // The socket items of a device as its record tells (table lock held).
    void ShowSocketItems(int index);
    void ShowSelection(LPARAM data);
    void ShowPortStatus(int device, int socket);
    void QueryPortStatus();
    void UpdateToolbar();
    void ClearList();
    void AddRow(const char *name, const char *value);
    void SendToSelected(const void *data, int n);
    void StopCounter(const char *address, int slaveId);
    bool SelectedDevice(explorer::EtDevice *out);
    void Close();

    std::unique_ptr<ExplorerTarget> target_;
    std::unique_ptr<class EternetOwner> paneOwner_;
    std::uint32_t broadcast_;
    TerCview *pane_ = nullptr;
    MySocket *socket_ = nullptr;
    HWND toolbar_ = nullptr;
    HWND tree_ = nullptr;
    HWND list_ = nullptr;
    HTREEITEM root_ = nullptr;
    winlib::SplitLayout rows_{winlib::SplitAxis::kRows, kUpperHeight, kSplitterBar};
    winlib::SplitLayout columns_{winlib::SplitAxis::kColumns, kTreeWidth, kSplitterBar};
    winlib::SplitDrag splitDrag_{*this};
    HIMAGELIST images_ = nullptr;
    HBITMAP toolbarImages_ = nullptr;
    bool noResponseShown_ = false;
    bool bootHolding_ = false;
    // The selection.
    int selectedDevice_ = -1;
    int selectedSocket_ = -1;
    std::uint32_t selectedAddress_ = 0;
    std::uint32_t selectedTag_ = 0;
    std::uint32_t localAddresses_[10] = {};
    int localCount_ = 0;
    RecursiveLock tableLock_;
    explorer::DeviceTable table_;
    DLGsetNewIp *newIpDialog_ = nullptr;
    bool closing_ = false;
    bool *gone_ = nullptr;  // set when this object is deleted while its frame is being made
};

// Makes and shows the explorer of a controller (COMHAND::OpenNetExplorer);
// null when it could not be made (reported).
HWND MakeNetExplorer(std::unique_ptr<ExplorerTarget> target, std::uint32_t broadcast = INADDR_BROADCAST);

}  // namespace tavi
