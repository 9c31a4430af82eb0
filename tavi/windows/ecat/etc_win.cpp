/*
 * Runs the EtherCAT test terminal: command lines go out to the master, its output comes back as
 * printed lines, and a timer drives clock synchronisation and the clock view. RunCommand plans a
 * line and calls the master, whose texts reach the window through EtcTerminalSink, which may be
 * called from other threads and guards its window pointer with a mutex. The window attaches to the
 * sink on creation and detaches when destroyed. It holds the master weakly and locks it for each
 * use. The flags running_ and ticking_ keep timer work from overlapping a command or another tick.
 */
#include "tavi/windows/ecat/etc_win.h"

#include <algorithm>
#include <cstring>

#include "platform/winlib/gdi.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/ecat/etc_commands.h"

namespace tavi::ecat {

namespace {

// Registers of the clock view, and what the slave firmware takes at 0x0120
// as the command to latch its clock values.
constexpr uint16_t kRegFclk = 0x1770;
constexpr uint8_t kClockLatch = 0x78;
// Positions within one round of ten timer ticks: the latch command goes out at the fifth, the
// values are read at the tenth, which leaves the slaves five ticks in between.
constexpr int kTicksLatch = 5;
constexpr int kTicksRead = 10;
// Keyboard scan codes, not virtual key codes.
constexpr LPARAM kKeyF2 = 0x3C;
constexpr LPARAM kKeyF4 = 0x3E;

}  // namespace

// ---- the sink ---------------------------------------------------------------

EtcTerminalSink::EtcTerminalSink() = default;
EtcTerminalSink::~EtcTerminalSink() = default;

void EtcTerminalSink::Attach(EtcWin *window)
{
    std::lock_guard<std::mutex> g(lock_);
    window_ = window;
    hwnd_ = window ? window->GetHwnd() : nullptr;
    // Attach has to run on the window's own thread, since the other methods compare their caller
    // with this id.
    thread_ = GetCurrentThreadId();
}

void EtcTerminalSink::Detach(EtcWin *window)
{
    std::lock_guard<std::mutex> g(lock_);
    // A window that is no longer the attached one must not unhook its successor. This also makes
    // the second call, from the destructor after WM_DESTROY, do nothing.
    if (window_ != window)
        return;
    window_ = nullptr;
    hwnd_ = nullptr;
    progress_.reset();
}

HWND EtcTerminalSink::Window() const
{
    std::lock_guard<std::mutex> g(lock_);
    return hwnd_;
}

void EtcTerminalSink::CloseWindow()
{
    HWND h;
    bool own;
    {
        // The handle is copied and the lock released before the message is sent: on the same
        // thread the destruction runs inside SendMessage and ends in Detach, which takes this
        // mutex again and would deadlock.
        std::lock_guard<std::mutex> g(lock_);
        h = hwnd_;
        own = window_ && thread_ == GetCurrentThreadId();
    }
    if (!h)
        return;
    // Either way the window saves its settings file as it goes.
    if (own)
        ::SendMessageA(h, EtcWin::kDestroyMessage, 0, 0);
    else
        ::PostMessageA(h, EtcWin::kDestroyMessage, 0, 0);
}

void EtcTerminalSink::Print(uint32_t colour, const char *text, bool highlight)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!window_)
        return;
    // Inside a command on the window's thread the line is printed at once, in step with the
    // command; otherwise it is posted. The lock is held during the call, so printing must not come
    // back into the sink.
    if (thread_ == GetCurrentThreadId() && window_->RunningCommand())
        window_->CommandLine(text, colour, highlight);
    else if (highlight)
        window_->PostLine(text, colour, EtcWin::kHighlight, 0);
    else
        window_->PostLine(text, colour, 0);
}

void EtcTerminalSink::ProgressOpen(const char *title, int range)
{
    std::lock_guard<std::mutex> g(lock_);
    // Windows belong to the thread that creates them, so calls from other threads show no progress
    // window.
    if (!window_ || thread_ != GetCurrentThreadId())
        return;
    const int w = 300, h = 100;
    // Centred on the screen: at 1920 by 1080 the corner is at 810, 490.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    WinProgBarArgs args{{x, y, x + w, y + h}, title, range, 0xFFFFFF, EtcWin::kBackground, 0x640000, 100,
                        SharedArialFont()};
    progress_.reset(new WinProgBar(args));
}

void EtcTerminalSink::ProgressStep(int position)
{
    std::lock_guard<std::mutex> g(lock_);
    if (progress_ && thread_ == GetCurrentThreadId())
        progress_->Update(position);
}

void EtcTerminalSink::ProgressClose()
{
    std::lock_guard<std::mutex> g(lock_);
    if (thread_ == GetCurrentThreadId())
        progress_.reset();
}

// ---- the window -------------------------------------------------------------

EtcWin::EtcWin(std::shared_ptr<EtcTerminalSink> sink, std::weak_ptr<EcatMaster> master)
    : TermCom(kBackground, 400, 150, 100), sink_(std::move(sink)), master_(std::move(master))
{
    for (int id = 0; id < kEtcCommandCount; ++id)
        AddCommand(EtcCommandEntry(id));
}

EtcWin::~EtcWin()
{
    if (sink_)
        sink_->Detach(this);
}

HWND EtcWin::Create(bool show)
{
    if (!Terminal::Create(kTitle, WS_OVERLAPPEDWINDOW, RECT{40, 40, 760, 560}))
        return nullptr;
    // The ring is made before the master's lines can come.
    SetRingMode(true, 200, 50);
    // From here on lines from other threads can reach the window.
    if (sink_)
        sink_->Attach(this);
    LoadSettingsFile(kSettingsFile, show);
    menu_ = CreateMenu();
    HMENU options = CreatePopupMenu();
    AppendMenuA(options, MF_STRING, kMenuClockSync, "Enable distrbuted clock sync");
    AppendMenuA(options, MF_STRING, kMenuClockView, "Show distrbuted clock information(F2)");
    AppendMenuA(options, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(options, MF_STRING, kMenuResetDiff, "Reset clock diff (F4)");
    AppendMenuA(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(options), "&Options");
    ::SetMenu(GetHwnd(), menu_);
    // The menu starts unchecked, so the marks are set from the current flags, which SetMenuChecks
    // can only do once menu_ exists.
    SetMenuChecks();
    SetTimer(kClockTimer, kClockTimerMs);
    return GetHwnd();
}

BOOL EtcWin::DestroyWindow()
{
    // Saved first, while the window still exists; a second call without a window saves nothing.
    if (GetHwnd())
        SaveSettingsFile(kSettingsFile);
    return TermCom::DestroyWindow();
}

void EtcWin::SetMenuChecks()
{
    if (!menu_)
        return;
    CheckMenuItem(menu_, kMenuClockSync, MF_BYCOMMAND | (clockSync_ ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu_, kMenuClockView, MF_BYCOMMAND | (clockView_ ? MF_CHECKED : MF_UNCHECKED));
}

void EtcWin::CommandLine(const char *text, COLORREF colour, bool highlight)
{
    Print(text, 0, colour, highlight ? kHighlight : Screen().Background(), true, 0);
}

void EtcWin::RunCommand(std::int32_t id)
{
    if (id == kEtcClw) {
        ClearScreen();
        // Clearing the screen also affects the area of the clock view, which is drawn again at
        // once rather than at the next reading.
        if (clockView_ && GetHwnd()) {
            winlib::ClientDC dc(GetHwnd());
            DrawClockView(dc.Get());
        }
        return;
    }
    if (id == kEtcHelp) {
        PrintHelp(0, Commands().Count());
        return;
    }
    // The shared pointer keeps the master alive until the command returns. Clearing the screen and
    // help come before it, so they work without a master.
    std::shared_ptr<EcatMaster> m = master_.lock();
    if (!m)
        return;
    // While this is set, OnClockTick stays idle and the sink prints the master's lines directly.
    running_ = true;
    RunCall(*m, id);
    running_ = false;
}

void EtcWin::RunCall(EcatMaster &m, std::int32_t id)
{
    const EtcCall c = PlanEtcCommand(id, Words());
    if (!c.refusal.empty()) {
        CommandLine(c.refusal.c_str(), kColourError, false);
        return;
    }
    // The casts lose nothing, because the plan has already held offsets to 0...0xFFFF and the
    // lengths cast below to at most 1024.
    const auto offset = static_cast<uint16_t>(c.offset);
    const auto count = static_cast<uint16_t>(c.bytes.size());
    switch (id) {
    case kEtcDiagnostic: m.TestLink(); break;
    case kEtcSet: m.SetBuf(c.slave, offset, c.bytes.data(), count, kIdxSet); break;
    case kEtcSeti: m.SetBufI(c.slave, offset, c.bytes.data(), count, kIdxSet); break;
    case kEtcSetp: m.ConfigPhysAddr(); break;
    case kEtcInit: m.Start(); break;
    case kEtcClrs: m.ClearSyncMgr(); break;
    case kEtcInitDclk: m.InitDclk(); break;
    case kEtcGet: m.GetBuf(offset, static_cast<uint16_t>(c.length), c.first, c.end, kIdxGet); break;
    case kEtcGeti: m.GetBufI(offset, static_cast<uint16_t>(c.length), c.slave, kIdxGet); break;
    case kEtcTest: m.LoopTest(c.packets, c.length, c.slave); break;
    case kEtcEpromRead: m.ReadEprom(c.slave, c.offset, c.length, true); break;
    case kEtcEpromWrite:
    // Writing and comparing share one call; compareOnly tells them apart.
    case kEtcEpromComp: m.WriteEprom(c.slave, c.file.c_str(), c.compareOnly); break;
    case kEtcSetb: m.WriteBroadcast(offset, c.bytes.data(), count, 1); break;
    case kEtcSetFrmw: m.SetBufFRMW(offset, static_cast<uint16_t>(c.length), kIdxSet); break;
    default: break;
    }
}

void EtcWin::OnFunctionKey(LPARAM keyData)
{
    // Bits 16 to 23 of a key message's lParam hold the scan code: 0x003C0001 gives 0x3C, F2.
    const LPARAM scan = (keyData >> 16) & 0xFF;
    if (scan == kKeyF2)
        ToggleClockView();
    else if (scan == kKeyF4)
        ResetClockDifferences();
}

void EtcWin::PlaceTextArea()
{
    // The text begins below the clock view when that is shown, otherwise 2 pixels from the top.
    Screen().MarginsRef().top = clockView_ ? ClockViewHeight() + 23 : 2;
    UpdateLayout(true);
    if (GetHwnd())
        InvalidateRect(nullptr, TRUE);
}

void EtcWin::ToggleClockView()
{
    clockView_ = !clockView_;
    if (clockView_) {
        // Old values are dropped and the round restarts, so the first reading comes only after a
        // fresh latch.
        clocks_.Clear();
        ticks_ = 0;
    }
    PlaceTextArea();
    SetMenuChecks();
}

void EtcWin::ToggleClockSync()
{
    clockSync_ = !clockSync_;
    SetMenuChecks();
}

void EtcWin::ResetClockDifferences() { clocks_.ResetDifferences(); }

namespace {

// Reads `size` bytes at `offset` of every slave into values (little-endian);
// false when the read failed.
bool ReadFromAll(EcatMaster &m, uint16_t offset, uint16_t size, int count, int64_t *values)
{
    if (m.GetSetBufWaitAns(offset, size, 0, count, true, 1) != 0)
        return false;
    uint8_t data[kSlaveBufferSize];
    // Slaves past the view's capacity are skipped; values needs room for the smaller of count and
    // kClockSlaves.
    for (int s = 0; s < count && s < kClockSlaves; ++s) {
        m.SlaveBuffer(s, data);
        values[s] = static_cast<int64_t>(GetLe(data, size));
    }
    return true;
}

}  // namespace

void EtcWin::ReadClocks(EcatMaster &m)
{
    // Capped at 32, the size of the arrays here and in ClockView.
    const int count = std::min(m.SlaveCount(), kClockSlaves);
    if (count <= 0)
        return;
    int64_t read[kClockSlaves] = {};
    if (ReadFromAll(m, kRegFclk, 4, count, read)) {
        int32_t values[kClockSlaves] = {}, delays[kClockSlaves] = {};
        for (int s = 0; s < count; ++s) {
            // Keeps the low 32 bits as a signed number, so a counter of 0xFFFFFFFF becomes -1.
            values[s] = static_cast<int32_t>(read[s]);
            delays[s] = m.ClockDelay(s);
        }
        clocks_.SetFclk(values, delays, count);
    } else {
        clocks_.FclkFailed(count);
    }
    // Read even when the counters failed, so each group of rows shows its own result.
    if (ReadFromAll(m, kRegSystemTime, 8, count, read))
        clocks_.SetSystemTimes(read, count);
    else
        clocks_.SystemTimeFailed(count);
}

void EtcWin::OnClockTick()
{
    // A message box or progress window of a command (or of the tick) lets
    // timer messages in: the master's waits must not overlap.
    if (running_ || ticking_)
        return;
    std::shared_ptr<EcatMaster> m = master_.lock();
    if (!m)
        return;
    ticking_ = true;
    Tick(*m);
    ticking_ = false;
}

void EtcWin::Tick(EcatMaster &m)
{
    // Synchronisation runs on each tick, whether the view is shown or not; the latch and read
    // round below needs the view.
    if (clockSync_ && m.AdapterReady())
        m.SetBufFRMW(kRegSystemTime, 8, kIdxDrift);
    if (!clockView_)
        return;
    ++ticks_;
    if (ticks_ == kTicksLatch) {
        m.WriteBroadcast(kRegAlControl, &kClockLatch, 1, 1);
    } else if (ticks_ >= kTicksRead) {
        ticks_ = 0;
        ReadClocks(m);
        if (GetHwnd()) {
            winlib::ClientDC dc(GetHwnd());
            DrawClockView(dc.Get());
        }
    }
}

void EtcWin::DrawClockView(HDC dc)
{
    RECT rc;
    GetClientRect(&rc);
    const int height = ClockViewHeight();
    std::shared_ptr<EcatMaster> m = master_.lock();
    // With the master gone there are no columns, and only the titles and lines are drawn.
    const int slaves = m ? std::min(m->SlaveCount(), kClockSlaves) : 0;
    // The area is filled first because the text is drawn transparent; otherwise new digits would
    // lie over the old ones.
    winlib::FillSolid(dc, 0, 0, rc.right + 1, height + 2, Screen().Background());
    winlib::SelectObjectScope font(dc, SharedArialFont());
    SetBkMode(dc, TRANSPARENT);
    // Separators: at y = 19 and under the view.
    MoveToEx(dc, 0, kClockFirstRowY - 1, nullptr);
    LineTo(dc, rc.right, kClockFirstRowY - 1);
    MoveToEx(dc, 0, height + 1, nullptr);
    LineTo(dc, rc.right, height + 1);
    char number[16];
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, 0);
    // Goes one past the last slave to draw the closing line of the last column, which gets no
    // number.
    for (int s = 0; s <= slaves; ++s) {
        const int x = kClockColumnX + kClockColumnWidth * s;
        MoveToEx(dc, x, 0, nullptr);
        LineTo(dc, x, height + 1);
        if (s < slaves) {
            std::snprintf(number, sizeof number, "%ld", long(s));
            TextOutA(dc, x + 4, 2, number, static_cast<int>(std::strlen(number)));
        }
    }
    SetTextAlign(dc, TA_RIGHT | TA_TOP);
    for (int row = 0; row < kClockRows; ++row) {
        SetTextColor(dc, kClockRowStyles[row].colour);
        const char *t = kClockRowStyles[row].title;
        TextOutA(dc, kClockTitleRight, ClockRowTop(row), t, static_cast<int>(std::strlen(t)));
    }
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    // Rectangle fills with the selected brush; the null brush leaves only the outline. The old
    // brush is put back at the end, before the caller gives up the DC.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (int s = 0; s < slaves; ++s) {
        // For slave 2 the separator is at x = 260 and the frame runs from 261 to 338, as Rectangle
        // leaves out its right edge; the next separator is at 340.
        const int left = kClockColumnX + 1 + kClockColumnWidth * s;
        Rectangle(dc, left, kClockFirstRowY, left + 78, height);
        for (int row = 0; row < kClockRows; ++row) {
            SetTextColor(dc, kClockRowStyles[row].colour);
            const char *t = clocks_.Text(s, row);
            TextOutA(dc, left + 4, ClockRowTop(row), t, static_cast<int>(std::strlen(t)));
        }
    }
    SelectObject(dc, oldBrush);
}

LRESULT EtcWin::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Closing only hides the terminal, so its text and timer live on; kDestroyMessage is what
        // ends it.
        ShowWindow(SW_HIDE);
        return 0;
    case kDestroyMessage:
        DestroyWindow();
        return 0;
    case WM_TIMER:
        if (wParam == kClockTimer) {
            OnClockTick();
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kMenuClockSync: ToggleClockSync(); return 0;
        case kMenuClockView: ToggleClockView(); return 0;
        case kMenuResetDiff: ResetClockDifferences(); return 0;
        default: break;
        }
        break;
    case WM_PAINT: {
        // The base class paints first and finishes the paint cycle; the view then goes on top
        // through a DC of its own.
        const LRESULT r = TermCom::WindowProc(message, wParam, lParam);
        if (clockView_) {
            winlib::ClientDC dc(GetHwnd());
            DrawClockView(dc.Get());
        }
        return r;
    }
    case WM_PRINTCLIENT: {
        const LRESULT r = TermCom::WindowProc(message, wParam, lParam);
        // Here the caller supplies the DC in wParam, and the view must go to that one, not to the
        // screen.
        if (clockView_)
            DrawClockView(reinterpret_cast<HDC>(wParam));
        return r;
    }
    case WM_DESTROY:
        KillTimer(kClockTimer);
        // Detached before the handle becomes invalid, so no thread posts to a dead window through
        // the sink.
        if (sink_)
            sink_->Detach(this);
        break;
    default:
        break;
    }
    return TermCom::WindowProc(message, wParam, lParam);
}

void EtcWin::OnWindowGone()
{
    // Set before the base class runs, since that may delete this object.
    if (goneFlag_)
        *goneFlag_ = true;
    TermCom::OnWindowGone();
}

EtcWin *MakeEtcWin(const std::shared_ptr<EtcTerminalSink> &sink, const std::weak_ptr<EcatMaster> &master, bool show)
{
    EtcWin *w = new EtcWin(sink, master);
    // A window made and destroyed again within the creation took the
    // object with it.
    bool gone = false;
    // The flag lives on this stack frame and so outlasts the object, which can no longer be asked
    // once it is deleted.
    w->goneFlag_ = &gone;
    if (!w->Create(show)) {
        if (!gone)
            delete w;
        return nullptr;
    }
    // Cleared before the local flag goes out of scope; otherwise the later end of the window would
    // write through a dangling pointer.
    w->goneFlag_ = nullptr;
    return w;
}

}  // namespace tavi::ecat
