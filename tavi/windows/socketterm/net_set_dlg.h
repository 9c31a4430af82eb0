// NetSetDlg, the network setup dialog of a socket: server or client,
// address (with a history of 50 entries) and port, the buttons Connect,
// Disconnect, Cancel and Close, and a coloured status text. It keeps its
// place, history and port in "socdlg.sav". Typed addresses and ports are
// checked before a connect or listen (a port of 1 to 65535, a dotted
// address of four numbers of 0 to 255, or a host name).
//
// Lifetime: one per socket (MySocket::ShowSetupDialog). Its Close button or
// window close saves the file, tells the socket to forget it and deletes
// the object with the window; the socket deletes it otherwise.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/windows/dialogs/base_dlg.h"
#include "tavi/windows/lists/list_window.h"

namespace tavi {

class MySocket;

class NetSetDlg : public DLG_BGCOLOR {
public:
    enum Command {
        kConnect = 2024, kDisconnect = 2025, kCancel = 2026, kClose = 2027,
        kServer = 2124, kClient = 2125, kHistoryButton = 14024, kHistoryChoice = 15024,
    };
    enum Slot { kSlotConnect, kSlotDisconnect, kSlotCancel, kSlotClose, kSlotServer, kSlotClient, kSlotHistory };
    enum FieldIndex { kFieldAddress, kFieldPort };

    NetSetDlg(MySocket *socket, COLORREF background);
    ~NetSetDlg() override;

    // Builds the controls, sets the radios from the process-wide server
    // mode, shows the connection state, loads "socdlg.sav", shows itself
    // when the owner is visible and fills blank fields with "localhost" and
    // "4000". Null (after "Fail to create net setup dialog") on failure.
    HWND Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND parent,
                DWORD exStyle = 0) override;

    void SetStatus(int index);
    void ShowConnectionState(bool connected);
    void ShowConnecting();
    void ShowResult();
    void SelectServer();
    void SelectClient();
    void SaveSettings();
    void LoadSettings();

    // The commands of the buttons (also what WM_COMMAND runs).
    void OnConnect();
    void OnDisconnect();

    bool ServerChecked() const;
    const char *StatusText() const;
    ListBox &History() { return history_; }
    static std::int32_t ServerMode();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnWindowGone() override;

private:
    void Enable(int slot, bool on) const;
    void SetAddressEditable(bool on);
    void PushHistory(const char *address);
    void Refuse(const char *what, const char *text);

    MySocket *socket_;
    ListBox history_;
    STRW *status_ = nullptr;
    bool closing_ = false;
};

}  // namespace tavi
