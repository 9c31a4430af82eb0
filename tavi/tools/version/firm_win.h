// FirmWin: the firmware window of a communication handler. On the left a
// tree of the slaves, each with an icon for the state its last version
// check left; on the right the view MsgVersionWin, which lists for the
// selected slave, kind by kind, the attributes in the slave's flash beside
// those of the files of the configuration folder, coloured by agreement,
// with "Close", "Load software" (the automatic loading) and "Refresh" (a
// new check). A bar between them is dragged (left column 140, minimum 20);
// a status bar of three panes names the slave's folders.
//
// Made, used and destroyed on the thread that runs GUI requests; the
// handler reaches it from other threads by posting (1124 to the front, 1134
// check again). It deletes itself when its window goes and clears the
// handler's pointers then.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "platform/winlib/controls.h"
#include "platform/winlib/frame.h"
#include "platform/winlib/split_drag.h"
#include "tavi/tools/loader/version_check.h"

namespace tavi {

class COMHAND;
class FirmWin;

class MsgVersionWin : public winlib::Window {
public:
    static constexpr UINT kCmdClose = 1024;
    static constexpr UINT kCmdLoadSoftware = 1025;
    static constexpr UINT kCmdRefresh = 1026;

    MsgVersionWin(FirmWin *owner, COMHAND *com);
    HWND Create(HWND parent);
    // Shows the slave's records (a copy taken now); -1 shows nothing.
    void ShowSlave(int slave);
    int Slave() const { return slave_; }
    // The boot note only.
    void RedrawBootNote();
    const loader::SlaveVersionRecords &Records() const { return records_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    int DrawKind(HDC dc, int record, int y);
    void DrawBootNote(HDC dc);
    FirmWin *owner_;
    COMHAND *com_;
    int slave_ = -1;
    loader::SlaveVersionRecords records_{};
    bool language_ = false, applBoard_ = false;
    winlib::Button buttons_[3];
};

class FirmWin : public winlib::FrameWindow, public winlib::SplitterOwner {
public:
    static constexpr int kLeftColumn = 140;
    static constexpr int kLeftMinimum = 20;

    explicit FirmWin(COMHAND *com);
    ~FirmWin() override;
    // Null on failure; *gone then tells whether the object went with its
    // window (else its owner deletes it).
    HWND Create(const char *className, const char *title, DWORD style, const RECT &rect, bool *gone);
    // The tree built anew from the handler's results.
    void FillSlaveTree();
    void ShowSlave(int slave);

    // For the handler and tests: a slave's icon in the tree (-1 when it has
    // no item), the tree, the view.
    int SlaveIcon(int slave) const;
    HWND Tree() const { return tree_; }
    MsgVersionWin *View() const { return view_.get(); }
    int SlaveCounts(int slave, int *missing, int *different) const;

    // SplitterOwner
    int SplitCount() const override { return 1; }
    winlib::SplitLayout &SplitAt(int) override { return split_; }
    winlib::Box SplitArea(int) const override;
    void OnSplitMoved() override { Layout(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnWindowGone() override;

private:
    bool OnCreateClient();
    void Layout();
    int StateIcon(int slave, bool boot) const;
    void OnTimer();
    LRESULT OnNotify(NMHDR *header);

    COMHAND *com_;
    HWND tree_ = nullptr;
    HIMAGELIST images_ = nullptr;
    bool creating_ = true;   // a frame that failed while being made is its maker's to delete
    std::unique_ptr<MsgVersionWin> view_;
    winlib::SplitLayout split_{winlib::SplitAxis::kColumns, kLeftColumn, 4, kLeftMinimum, 0};
    winlib::SplitDrag drag_{*this};
    HTREEITEM root_ = nullptr;
    HTREEITEM items_[32] = {};
    int icons_[32] = {};
    loader::SlaveResultCounts counts_[32] = {};
    int32_t bootCopy_[32] = {};
    HWND labelEdit_ = nullptr;
};

// The 16 x 16 pictures of the tree, drawn in code: a strip of 25 (0 to 4
// the media, 9 Remote Net, 10 to 14 a slave's states, 20 to 24 the same in
// boot mode), 4-bit colour.
HIMAGELIST MakeVersionImages();

}  // namespace tavi
