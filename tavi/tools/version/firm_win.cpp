/*
 * Shows the program versions of the slaves in a frame window: a tree of slaves on the left, the
 * details of the selected one on the right. FillSlaveTree reads each present slave's records,
 * derives its icon from them and selects the first slave; the tree's selection notification then
 * leads through ShowSlave to the view, which fetches its own copy of the records and repaints.
 * Between refills a timer compares the handler's boot flags with the copies kept here and updates
 * just the icon and the boot note. The handler's firmWin and firmWindow point to the open window
 * and are cleared as it closes.
 */
#include "tavi/tools/version/firm_win.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/core/util/window_util.h"
#include "tavi/tools/loader/program_kinds.h"

namespace tavi {

namespace {

// COLORREF holds blue in the high byte and red in the low one: 0x0000FF is red, 0x9B0000 a dark
// blue and 0x6400 a dark green.
constexpr COLORREF kViewBackground = 0xEBEBEB;
constexpr COLORREF kRowLabelColour = 0xC86432;
constexpr COLORREF kValueColour = 0x9B0000;
constexpr COLORREF kErrorColour = 0x0000FF;
constexpr COLORREF kBootNoteColour = 0xAAAA;
constexpr COLORREF kCoreColour = 0x6400;
constexpr UINT kTreeId = 100;
constexpr UINT kViewId = 101;
constexpr UINT_PTR kTimerId = 0;
constexpr int kClientWidth = 885;
constexpr int kClientHeight = 540;
// Indices 0 to 24, the last five being the boot mode discs. DrawImage must fill every cell the
// tree refers to.
constexpr int kImages = 25;
// Indexed by the position of the record, as DrawKind does, and not by the kind number found in
// kVersionRecordKinds.
const char *const kKindLabels[loader::kProgramKinds] = {"Boot Dsp Program", "Altera Boot", "Main Dsp Program",
                                                        "Vexa", "Altera Core", "Altera Appl"};

void Text(HDC dc, int x, int y, const std::string &text, COLORREF colour)
{
    SetTextColor(dc, colour);
    TextOutA(dc, x, y, text.c_str(), int(text.size()));
}

// The length is bounded by 16, the size of the field, so a name that fills it without a
// terminating zero can be taken too.
std::string NameOf(const ProgramAttributes &a) { return std::string(a.name, BoundedLength(a.name, 16)); }

// The order is checksum, size, name, date, time. The row labels and the comparison flags in
// DrawKind rely on the same order.
void Values(const ProgramAttributes &a, std::string out[5])
{
    out[0] = FormatString("%08x", a.checksum);
    out[1] = FormatString("%ld", long(a.size));
    out[2] = NameOf(a);
    out[3] = FormatString("%d/%d/%d", a.date1, a.date2, a.date3);
    out[4] = FormatString("%d:%d:%d", a.hour, a.minute, a.second);
}

// A path without a backslash counts as a bare file name: it is returned whole here, and Folder
// gives an empty string for it.
std::string FileName(const char *path)
{
    const char *cut = std::strrchr(path, '\\');
    return cut ? cut + 1 : path;
}

// Keeps the trailing backslash, so folder and file name joined give the path again.
std::string Folder(const char *path)
{
    const char *cut = std::strrchr(path, '\\');
    return cut ? std::string(path, cut + 1) : std::string();
}

// A picture of the strip: the media and network pictures a plain coloured
// square, the slave states a disc whose colour tells the state, with a
// small "B" bar beneath in boot mode.
void DrawImage(HDC dc, int index)
{
    const int x = index * 16;
    RECT cell{x, 0, x + 16, 16};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &cell, white);
    DeleteObject(white);
    COLORREF colour = 0x808080;
    // Pictures 0 to 4 and 9 are the squares, which the tree's root uses: the medium number, or 9
    // for an open remote net.
    if (index <= 4 || index == 9) {
        static const COLORREF kMedia[5] = {0x008080, 0x800000, 0x008000, 0x800080, 0x000080};
        colour = index == 9 ? 0x808000 : kMedia[index];
        HBRUSH b = CreateSolidBrush(colour);
        RECT r{x + 2, 3, x + 14, 13};
        FillRect(dc, &r, b);
        DeleteObject(b);
        return;
    }
    // The last digit selects the disc colour: 12 and 22 are both state 2, and only 22 gets the
    // bar.
    const int state = index % 10;
    static const COLORREF kStates[5] = {0x00C000, 0x0000FF, 0x00FFFF, 0x0080FF, 0xFF00FF};
    // Cells such as 5 to 8 and 15 to 19 have no state and stay white, which the image list turns
    // transparent.
    if (state > 4)
        return;
    colour = kStates[state];
    HBRUSH b = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, b);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Ellipse(dc, x + 2, 1, x + 14, 13);
    // The brush has to leave the DC before it is deleted, as GDI does not delete a selected object
    // properly.
    SelectObject(dc, oldBrush);
    DeleteObject(b);
    if (index >= 20) {
        RECT bar{x + 1, 13, x + 15, 16};
        HBRUSH blue = CreateSolidBrush(0xFF0000);
        FillRect(dc, &bar, blue);
        DeleteObject(blue);
    }
    SelectObject(dc, oldPen);
}

}  // namespace

// The caller owns the returned list and must destroy it; null when the list cannot be created.
HIMAGELIST MakeVersionImages()
{
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, kImages, 0);
    if (!list)
        return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours.
    HBITMAP strip = CreateCompatibleBitmap(screen, 16 * kImages, 16);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, strip);
    for (int i = 0; i < kImages; ++i)
        DrawImage(dc, i);
    // The strip must be out of the DC before ImageList_AddMasked uses it. That call copies the
    // pixels, so the strip can be deleted afterwards.
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_AddMasked(list, strip, 0xFFFFFF);
    DeleteObject(strip);
    return list;
}

// ---- MsgVersionWin ---------------------------------------------------------------

MsgVersionWin::MsgVersionWin(FirmWin *owner, COMHAND *com)
    : winlib::Window(winlib::Lifetime::DeletedByOwner), owner_(owner), com_(com)
{
}

// The size of 100 by 100 is a placeholder until FirmWin::Layout places the view.
HWND MsgVersionWin::Create(HWND parent)
{
    HWND w = winlib::Window::Create(0, "firmclassname", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100,
                                    parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kViewId)));
    if (!w)
        return nullptr;
    static const char *const kTexts[3] = {"Close", "Load software", "Refresh"};
    for (int i = 0; i < 3; ++i) {
        const int x = 5 + 110 * i;
        // The command ids count up from kCmdClose in the order of kTexts, so the texts and the ids
        // handled in WindowProc must stay in step.
        buttons_[i].CreateButton(kTexts[i], WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                 RECT{x, 2, x + 100, 30}, w, kCmdClose + i);
        if (com_ && com_->labelFont)
            buttons_[i].SetFont(com_->labelFont, false);
    }
    return w;
}

// A negative slave means nothing is selected: the records stay zeroed and Paint stops after the
// background.
void MsgVersionWin::ShowSlave(int slave)
{
    slave_ = slave;
    std::memset(&records_, 0, sizeof records_);
    if (slave >= 0 && com_) {
        com_->VersionRecordsOf(slave, &records_);
        language_ = com_->SupportsLanguage(slave) != 0;
        applBoard_ = com_->HasApplFpga(slave);
    }
    InvalidateRect(nullptr, TRUE);
}

// Draws straight to the window instead of invalidating it, so a changed boot flag does not repaint
// all the version blocks.
void MsgVersionWin::RedrawBootNote()
{
    if (slave_ < 0 || !com_)
        return;
    // Stored in the records as well, so that a later full Paint shows the same state.
    records_.bootFlag = com_->bootFlag[slave_].load();
    HDC dc = GetDC(GetHwnd());
    if (!dc)
        return;
    // A DC from GetDC starts with the system font, so the label font has to be selected here as in
    // Paint.
    HGDIOBJ old = com_->labelFont ? SelectObject(dc, com_->labelFont) : nullptr;
    DrawBootNote(dc);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(GetHwnd(), dc);
}

// Called both from Paint and on its own. Opaque mode matters for the second case: in transparent
// mode the blanks would leave the old pixels untouched.
void MsgVersionWin::DrawBootNote(HDC dc)
{
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kViewBackground);
    // The note gives way to a message that the slave does not respond or to a result text.
    const bool boot = records_.bootFlag && !records_.notRespond[0] && !records_.resultText[0];
    Text(dc, 454, 60, boot ? "Slave detect in BOOT mode" : std::string(25, ' '), kBootNoteColour);
}

// Draws one program block and returns the y at which the next one starts. A skipped block returns
// y unchanged, so the blocks below move up without a gap.
int MsgVersionWin::DrawKind(HDC dc, int k, int y)
{
    const ProgramAttributes &block = records_.slave[k];
    const int kind = loader::kVersionRecordKinds[k];
    if (loader::BlockIsZero(block) || (kind == loader::kKindVexa && !language_) ||
        (kind == loader::kKindAlAppl && !applBoard_))
        return y;
    // For y = 30 the title is at 47 and the five rows are at 66, 78, 90, 102 and 114.
    const int top = y + 17;
    Text(dc, 54, top, kKindLabels[k], 0);
    static const char *const kRows[5] = {"Csum", "Size", "Name", "Date", "Time"};
    std::string slaveText[5];
    Values(block, slaveText);
    for (int r = 0; r < 5; ++r) {
        Text(dc, 6, top + 19 + 12 * r, kRows[r], kRowLabelColour);
        Text(dc, 54, top + 19 + 12 * r, slaveText[r], kValueColour);
    }
    const loader::KindFiles files = loader::kRecordFiles[k];
    for (int f = 0; f < files.count; ++f) {
        const int i = files.first + f;
        // File columns are 136 pixels apart: 182, 318 and so on.
        const int x = 182 + 136 * f;
        const loader::VersionFileEntry &e = records_.entry[i];
        // The folder is written once, above the first file's column; the other columns show file
        // names only.
        if (f == 0)
            Text(dc, x, top - 12, Folder(e.path), 0);
        Text(dc, x, top + 2, FileName(e.path), 0);
        // A negative result leaves nothing to compare, so the reason takes the place of the third
        // row and the column ends there.
        if (e.result < 0) {
            const char *why = e.result == -1 ? "File missing" : e.result == -2 ? "Rev line err" : "No rev line";
            Text(dc, x, top + 19 + 24, why, kErrorColour);
            continue;
        }
        const ProgramAttributes &a = records_.file[i];
        std::string fileText[5];
        Values(a, fileText);
        // Checksum and size are compared as numbers, the name without regard to case, date and
        // time by their formatted text.
        const bool same[5] = {a.checksum == block.checksum, a.size == block.size,
                              EqualNoCase(NameOf(a).c_str(), NameOf(block).c_str()), fileText[3] == slaveText[3],
                              fileText[4] == slaveText[4]};
        // A difference is marked red on the file's side only; the slave's own column keeps its
        // colour.
        for (int r = 0; r < 5; ++r)
            Text(dc, x, top + 19 + 12 * r, fileText[r], same[r] ? kValueColour : kErrorColour);
    }
    // Three frames with the same left edge: the right edges at 46 and 174 form the dividing lines
    // after the labels and after the slave's values.
    const int rights[3] = {731, 46, 174};
    for (int right : rights) {
        RECT frame{2, y + 6, right, y + 100};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    }
    // The step of 94 makes neighbouring frames share an edge: from y = 30 the frame spans 36 to
    // 130, and the next block starts at 124 with its frame top at 130.
    return y + 94;
}

void MsgVersionWin::Paint(HDC dc)
{
    RECT rc{};
    GetClientRect(&rc);
    HBRUSH bg = CreateSolidBrush(kViewBackground);
    // The whole client area is filled here because WM_ERASEBKGND does nothing.
    FillRect(dc, &rc, bg);
    DeleteObject(bg);
    if (slave_ < 0 || !com_)
        return;
    HGDIOBJ old = com_->labelFont ? SelectObject(dc, com_->labelFont) : nullptr;
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kViewBackground);
    // Starts at the lower edge of the buttons.
    int y = 30;
    for (int k = 0; k < loader::kProgramKinds; ++k) {
        const int before = y;
        y = DrawKind(dc, k, y);
        (void)before;
        // A small gap sets the first two records apart from the rest, provided at least one of
        // them holds data.
        if (k == 1 && (!loader::BlockIsZero(records_.slave[0]) || !loader::BlockIsZero(records_.slave[1])))
            y += 5;
    }
    // Messages go 10 below the last block but never above 50: without blocks y is 30, and 40 is
    // raised to 50.
    int ty = y + 10 > 50 ? y + 10 : 50;
    if (records_.notRespond[0]) {
        Text(dc, 10, ty, records_.notRespond, kErrorColour);
        ty += 20;
    }
    if (records_.resultText[0])
        Text(dc, 10, ty, records_.resultText, kErrorColour);
    DrawBootNote(dc);
    // The type is checked against the table's range before it is used as an index; outside it the
    // name stays empty.
    const int core = com_->CoreTypeOf(slave_);
    Text(dc, 470, 12, FormatString("Core type:  %s", core >= 0 && core < loader::kCoreTypes ? loader::kCoreTypeNames[core] : ""),
         kCoreColour);
    if (old)
        SelectObject(dc, old);
}

LRESULT MsgVersionWin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased, which avoids a flash before Paint fills it.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(GetHwnd(), &ps);
        Paint(dc);
        EndPaint(GetHwnd(), &ps);
        return 0;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kCmdClose:
            // Posted, not sent: closing destroys this view along with its owner, and that must
            // wait until the button's handler has returned.
            if (owner_)
                owner_->PostMessage(WM_CLOSE);
            return 0;
        case kCmdLoadSoftware:
            if (com_)
                com_->OpenAutolDlg(0);
            return 0;
        case kCmdRefresh:
            if (com_)
                com_->VerifyAllVersions();
            return 0;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

// ---- FirmWin ---------------------------------------------------------------------

FirmWin::FirmWin(COMHAND *com) : winlib::FrameWindow(winlib::Lifetime::DeletesItself), com_(com) {}

// A tree view does not destroy the image list it was given, so it is released here.
FirmWin::~FirmWin()
{
    if (images_)
        ImageList_Destroy(images_);
}

// On failure gone tells the caller who owns the object: false means it must delete it, true means
// destroying the window has already dealt with it. OpenFirmWinHere depends on this.
HWND FirmWin::Create(const char *className, const char *title, DWORD style, const RECT &rect, bool *gone)
{
    *gone = false;
    if (!CreateFrame(className, title, style, rect))
        return nullptr;
    // Until now OnWindowGone held back the base class's handling, so a failed CreateFrame leaves
    // the object to the caller. From here on the window's end takes the normal path.
    creating_ = false;
    if (!OnCreateClient()) {
        *gone = true;
        // The object may no longer exist after this call, so no member may be used below it.
        DestroyWindow();
        return nullptr;
    }
    SizeClientTo(GetHwnd(), kClientWidth, kClientHeight, true);
    Layout();
    ShowWindow(SW_SHOW);
    SetTimer(kTimerId, 500);
    return GetHwnd();
}

// The order matters: FillSlaveTree comes last because selecting the first slave calls back into
// ShowSlave, which needs the view and the status bar.
bool FirmWin::OnCreateClient()
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    tree_ = CreateWindowExA(0, WC_TREEVIEWA, "",
                            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN | TVS_HASBUTTONS | TVS_HASLINES |
                                TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_EDITLABELS,
                            0, 0, kLeftColumn, 100, GetHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kTreeId)),
                            nullptr, nullptr);
    if (!tree_)
        return false;
    if (com_ && com_->labelFont)
        ::SendMessageA(tree_, WM_SETFONT, WPARAM(com_->labelFont), 0);
    images_ = MakeVersionImages();
    if (images_)
        ::SendMessageA(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images_));
    view_.reset(new MsgVersionWin(this, com_));
    if (!view_->Create(GetHwnd()))
        return false;
    if (!CreateStatusBar())
        return false;
    FillSlaveTree();
    return true;
}

winlib::Box FirmWin::SplitArea(int) const
{
    RECT rc = ClientAboveStatusBar();
    return winlib::Box{rc.left, rc.top, rc.right, rc.bottom};
}

void FirmWin::Layout()
{
    // A WM_SIZE can arrive while the frame is still being created, before the panes exist.
    if (!tree_ || !view_)
        return;
    const winlib::SplitLayout::Panes p = split_.Layout(SplitArea(0));
    MoveWindow(tree_, p.first.left, p.first.top, p.first.right - p.first.left, p.first.bottom - p.first.top, TRUE);
    MoveWindow(view_->GetHwnd(), p.second.left, p.second.top, p.second.right - p.second.left,
               p.second.bottom - p.second.top, TRUE);
    if (winlib::StatusBar *bar = GetStatusBar()) {
        // Three panes that stretch with the window, in the ratio 10:390:800.
        RECT rc{};
        GetClientRect(&rc);
        const int width = rc.right > 0 ? rc.right : 1;
        // These are right edges, not widths: a width of 1200 gives 10 and 400, and -1 extends the
        // last pane to the window's edge.
        const int edges[3] = {width * 10 / 1200, width * 400 / 1200, -1};
        bar->SetParts(3, edges);
        ::SendMessageA(bar->GetHwnd(), SB_SETMINHEIGHT, 20, 0);
    }
    InvalidateRect(nullptr, TRUE);
}

// Uses the stored counts, so counts_[slave] must be current before the call. OnTimer relies on
// this to change the icon without reading the records again.
int FirmWin::StateIcon(int slave, bool boot) const { return loader::ChooseSlaveIcon(counts_[slave], boot); }

void FirmWin::FillSlaveTree()
{
    if (!tree_ || !com_)
        return;
    ::SendMessageA(tree_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    // The deleted items' handles are invalid now. Clearing them makes OnTimer and SlaveIcon pass
    // over slaves that get no new item.
    for (HTREEITEM &i : items_)
        i = nullptr;
    const int rootIcon = com_->RemoteNetOpen() ? 9 : com_->Settings().medium;
    TVINSERTSTRUCTA ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = const_cast<char *>("");
    ins.item.iImage = ins.item.iSelectedImage = rootIcon;
    // Marks the root as no slave; OnNotify clears the view when it is selected.
    ins.item.lParam = -1;
    root_ = reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_INSERTITEMA, 0, LPARAM(&ins)));
    HTREEITEM first = nullptr;
    for (int s = 0; s < kMaxSlaves; ++s) {
        // Reset before the presence check, so an absent slave does not keep counts from an earlier
        // fill.
        counts_[s] = loader::SlaveResultCounts{};
        if (!com_->SlavePresent(s))
            continue;
        loader::SlaveVersionRecords records{};
        com_->VersionRecordsOf(s, &records);
        counts_[s] = loader::CountSlaveResults(records, com_->SupportsLanguage(s) != 0, com_->HasApplFpga(s));
        // The starting point for OnTimer, which acts only when the flag differs from this copy.
        bootCopy_[s] = records.bootFlag;
        icons_[s] = StateIcon(s, records.bootFlag != 0);
        char name[kSlaveNameLen + 1] = {};
        com_->SlaveName(s, name, sizeof name);
        const std::string text = FormatString("%ld. %s", long(s), name);
        ins.hParent = root_;
        // The tree copies the text during the insert, so the local string only has to live until
        // SendMessageA returns.
        ins.item.pszText = const_cast<char *>(text.c_str());
        ins.item.iImage = ins.item.iSelectedImage = icons_[s];
        ins.item.lParam = s;
        items_[s] = reinterpret_cast<HTREEITEM>(::SendMessageA(tree_, TVM_INSERTITEMA, 0, LPARAM(&ins)));
        if (!first)
            first = items_[s];
    }
    ::SendMessageA(tree_, TVM_EXPAND, TVE_EXPAND, LPARAM(root_));
    // Selecting the item sends the notification that fills the view and the status bar.
    if (first)
        ::SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(first));
}

void FirmWin::ShowSlave(int slave)
{
    if (!view_ || !com_)
        return;
    view_->ShowSlave(slave);
    if (winlib::StatusBar *bar = GetStatusBar()) {
        // The calls also fill cnf and file, but only the folder, the name and dir are shown.
        char folder[kFolderSize] = "", cnf[kFolderSize] = "", name[kSlaveNameLen + 1] = {};
        com_->DatabaseNames(folder, cnf);
        com_->SlaveName(slave, name, sizeof name);
        char file[400] = "", dir[400] = "";
        com_->SlaveProgramPaths(slave, "txt", file, sizeof file, dir, sizeof dir);
        bar->SetText(1, FormatString("MDP dir: %s%s\\", folder, name).c_str());
        bar->SetText(2, FormatString("Vexa dir: %s", dir).c_str());
    }
}

// Asks the tree itself rather than icons_, so the result is the picture the item really has; -1
// for a slave without an item.
int FirmWin::SlaveIcon(int slave) const
{
    if (slave < 0 || slave >= kMaxSlaves || !items_[slave])
        return -1;
    TVITEMA item{};
    item.mask = TVIF_IMAGE | TVIF_HANDLE;
    item.hItem = items_[slave];
    ::SendMessageA(tree_, TVM_GETITEMA, 0, LPARAM(&item));
    return item.iImage;
}

// Returns the error count. For a slave out of range it returns -1 and leaves both outputs
// unwritten.
int FirmWin::SlaveCounts(int slave, int *missing, int *different) const
{
    if (slave < 0 || slave >= kMaxSlaves)
        return -1;
    *missing = counts_[slave].missing;
    *different = counts_[slave].different;
    return counts_[slave].errors;
}

void FirmWin::OnTimer()
{
    if (!com_)
        return;
    for (int s = 0; s < kMaxSlaves; ++s) {
        if (!items_[s])
            continue;
        const int32_t boot = com_->bootFlag[s].load();
        if (boot == bootCopy_[s])
            continue;
        bootCopy_[s] = boot;
        icons_[s] = StateIcon(s, boot != 0);
        TVITEMA item{};
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        item.hItem = items_[s];
        // Both pictures are set, or the icon would go back to the old state while the slave is
        // selected.
        item.iImage = item.iSelectedImage = icons_[s];
        ::SendMessageA(tree_, TVM_SETITEMA, 0, LPARAM(&item));
        // Only the slave on display has a note to redraw.
        if (view_ && view_->Slave() == s)
            view_->RedrawBootNote();
    }
}

LRESULT FirmWin::OnNotify(NMHDR *h)
{
    if (h->hwndFrom != tree_)
        return 0;
    switch (h->code) {
    case TVN_BEGINLABELEDITA: {
        labelEdit_ = HWND(::SendMessageA(tree_, TVM_GETEDITCONTROL, 0, 0));
        if (labelEdit_)
            ::SendMessageA(labelEdit_, EM_LIMITTEXT, 30, 0);
        return TRUE;   // names are not edited here
    }
    case TVN_ENDLABELEDITA:
        labelEdit_ = nullptr;
        return FALSE;
    case TVN_SELCHANGEDA: {
        const NMTREEVIEWA *tv = reinterpret_cast<const NMTREEVIEWA *>(h);
        // FillSlaveTree stored the slave number in lParam. The root's -1 fails the range test and
        // empties the view, while the status bar keeps its texts.
        const int slave = int(tv->itemNew.lParam);
        if (slave >= 0 && slave < kMaxSlaves)
            ShowSlave(slave);
        else if (view_)
            view_->ShowSlave(-1);
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT FirmWin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The splitter's drag handling sees each message first and can consume it.
    if (drag_.Handle(GetHwnd(), message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_SIZE:
        // The base class handles the new size before Layout measures the area above the status
        // bar.
        FrameWindow::WindowProc(message, wParam, lParam);
        Layout();
        return 0;
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR *>(lParam));
    case WM_TIMER:
        OnTimer();
        return 0;
    case WM_CHAR:
        if (wParam == VK_ESCAPE)
            PostMessage(WM_CLOSE);
        return 0;
    case kMsgFirmToFront:
        BringToFront(GetHwnd());
        return 0;
    case kMsgFirmRecheck: {
        MSG drop;
        // Takes further recheck requests out of the queue, so three waiting ones lead to a single
        // verification. One posted after this loop is still handled on its own.
        while (PeekMessageA(&drop, GetHwnd(), kMsgFirmRecheck, kMsgFirmRecheck, PM_REMOVE)) {
        }
        if (com_)
            com_->VerifyAllVersions();
        return 0;
    }
    case WM_CLOSE:
        KillTimer(kTimerId);
        if (com_) {
            // Cleared before the base class handles the close, so that OpenFirmWinHere creates a
            // new window instead of bringing forward one that is going away.
            com_->firmWin = nullptr;
            com_->firmWindow.store(nullptr);
        }
        break;
    default:
        break;
    }
    return FrameWindow::WindowProc(message, wParam, lParam);
}

void FirmWin::OnWindowGone()
{
    // Covers a window destroyed without WM_CLOSE. The comparison keeps an object from clearing the
    // registration of another window.
    if (com_ && com_->firmWin == this) {
        com_->firmWin = nullptr;
        com_->firmWindow.store(nullptr);
    }
    if (!creating_)
        FrameWindow::OnWindowGone();
}

}  // namespace tavi
