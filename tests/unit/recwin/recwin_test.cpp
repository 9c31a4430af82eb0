// The record sessions of a controller made on the demo configuration: the
// window that OpenRecord's request opens (once), a variable row typed and
// resolved with its name colour, a settings file that names a slave out of
// range, the tab container's "+" and "X" buttons, a session thread stopped
// while its session records, the state-change events, notices from other
// threads while windows close, the ".rcw" dialogs, the graph viewer's
// start, session threads that do not stop, closing every session as
// deleteRVX does, and a picture of the window.
#include "tavi/tools/recwin/rec_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "tavi/core/controller/rvx_int.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/file_dialog.h"
#include "tavi/core/util/settings.h"
#include "tavi/tools/record/record_exports.h"
#include "tavi/tools/recwin/graph_viewer.h"
#include "tavi/tools/recwin/rec_files.h"
#include "tavi/tools/recwin/rec_tab.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/common/win_files.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {

void InstallRecordWork();

namespace {

using test_files::ExampleConfig;
using test_files::ReadWholeFile;
using test_files::TempFolder;
using test_files::WriteWholeFile;
using testing_support::Pump;

// Where the library keeps a settings file: the "RVX_SAV" folder, else the
// current folder.
std::string SettingsPath(const char *name)
{
    char folder[kSettingSize];
    if (ReadSetting("Environment", "RVX_SAV", folder) != 1)
        return name;
    std::string s = folder;
    if (!s.empty() && s.back() != '\\')
        s += '\\';
    return s + name;
}

// The settings files the windows read and write; what was there is put back.
const char *const kFiles[] = {"rec_win0.sav", "rec_win1.sav", "rec_win2.sav", "rec_win3.sav", "rec_win4.sav",
                              "rec_win5.sav", "rec_win6.sav", "rec_win7.sav", "rec_win8.sav", "rectab.sav"};

class RecordSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string tmp = TempFolder();
        boxLog_ = tmp + "tavi_recwin_test_boxes.log";
        settingsFile_ = tmp + "tavi_recwin_test_com.sav";
        envFile_ = tmp + "tavi_recwin_test_env.sav";
        for (const std::string *f : {&boxLog_, &settingsFile_, &envFile_})
            DeleteFileA(f->c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", boxLog_.c_str());
        InitMessageBoxes();
        for (int i = 0; i < kFileCount; ++i) {
            const std::string p = SettingsPath(kFiles[i]);
            had_[i] = GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES;
            if (had_[i])
                saved_[i] = ReadWholeFile(p);
            DeleteFileA(p.c_str());
        }
        InstallRecordWork();
        com_ = new RvxInt(false, ExampleConfig().c_str(), nullptr, settingsFile_.c_str(), envFile_.c_str());
    }
    static void TearDownTestSuite()
    {
        if (com_) {
            com_->CloseRecordSessions();
            Pump();
            delete com_;
            com_ = nullptr;
        }
        Pump();
        for (int i = 0; i < kFileCount; ++i) {
            const std::string p = SettingsPath(kFiles[i]);
            if (had_[i])
                WriteWholeFile(p, saved_[i]);
            else
                DeleteFileA(p.c_str());
        }
        for (const std::string *f : {&boxLog_, &settingsFile_, &envFile_})
            DeleteFileA(f->c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", nullptr);
        InitMessageBoxes();
    }

    static RecWin *OpenSession(int session, bool show)
    {
        com_->OpenRecordSession(nullptr, show, false, 0xEAE6E4, session);
        Pump();
        return com_->RecordWindow(session);
    }

    static void Type(RecWin *w, int field, const char *text)
    {
        w->FocusField(field);
        for (const char *p = text; *p; ++p)
            w->SendMessage(WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*p)), 1);
        Pump();
    }

    static std::string Boxes() { return ReadWholeFile(boxLog_); }
    // A text as the box log writes it (its backslashes doubled).
    static std::string Logged(const std::string &text)
    {
        std::string out;
        for (char c : text)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    }

    // Takes this thread's messages until pred holds (false after the limit).
    template <class Pred> static bool PumpUntil(Pred pred, long limitMs = 60000)
    {
        return test_wait::WaitUntil(
            [&] {
                Pump();
                return pred();
            },
            limitMs);
    }

    static constexpr int kFileCount = sizeof kFiles / sizeof kFiles[0];
    static RvxInt *com_;
    static std::string boxLog_, settingsFile_, envFile_;
    static bool had_[kFileCount];
    static std::string saved_[kFileCount];
};

RvxInt *RecordSessions::com_ = nullptr;
std::string RecordSessions::boxLog_, RecordSessions::settingsFile_, RecordSessions::envFile_;
bool RecordSessions::had_[RecordSessions::kFileCount] = {};
std::string RecordSessions::saved_[RecordSessions::kFileCount];

TEST_F(RecordSessions, OpenRecordOpensSessionAOnce)
{
    ASSERT_NE(com_, nullptr);
    ExecuteGuiRequest(GuiOpenRecord, com_, 1);
    Pump();
    RecWin *w = com_->RecordWindow(0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindowVisible(w->GetHwnd()));
    EXPECT_TRUE(com_->recordSessions.slots[0].thread.Running());
    char caption[200] = {};
    GetWindowTextA(w->GetHwnd(), caption, sizeof caption);
    EXPECT_NE(std::strstr(caption, "Data collection ver 2.119"), nullptr) << caption;
    EXPECT_EQ(w->RowCount(), 16);   // no rvar_data or rvar_addr on slave 0

    ExecuteGuiRequest(GuiOpenRecord, com_, 1);
    Pump();
    EXPECT_EQ(com_->RecordWindow(0), w);

    // The sessions menu names the open session with its slave.
    HMENU m = com_->GetSessionsMenu();
    char item[80] = {};
    GetMenuStringA(m, 101000, item, sizeof item, MF_BYCOMMAND);
    EXPECT_STREQ(item, "Session A, slave=0.drive");
    EXPECT_EQ(GetMenuState(m, 101000, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    GetMenuStringA(m, 101001, item, sizeof item, MF_BYCOMMAND);
    EXPECT_STREQ(item, "Session B");
}

TEST_F(RecordSessions, TypedRowsResolveWithTheirColours)
{
    RecWin *w = OpenSession(0, true);
    ASSERT_NE(w, nullptr);
    struct Case {
        int row;
        const char *typed;
        const char *resolved;
        COLORREF colour;
    };
    const Case cases[] = {
        {0, "cou", "count", 0x02000000},   // a prefix takes the first full name
        {1, "nosuch", "nosuch", 255},       // unknown: red
        {2, "RUN", "RUN", 255},             // a state, but slave 0 has no status word to read it from
    };
    for (const Case &c : cases) {
        Type(w, RecWin::kFirstRowField + c.row, c.typed);
        w->SendMessage(kUmRowChanged);
        EXPECT_STREQ(w->RowText(c.row), c.resolved) << c.typed;
        EXPECT_EQ(w->RowColor(c.row), c.colour) << c.typed;
    }
    ASSERT_EQ(w->Recorded().size(), 1u);
    EXPECT_STREQ(w->Recorded()[0].name, "count");
    EXPECT_EQ(w->Recorded()[0].address, 0x100u);
    for (int k = 0; k < 3; ++k)
        w->SetRowText(k, "");
    w->SendMessage(kUmRowChanged);
}

TEST_F(RecordSessions, SettingsFileWithSlaveOutOfRangeOpensOnSlaveZero)
{
    recwin::RecWinFile f;
    f.placement.showCmd = SW_SHOWNORMAL;
    f.placement.normalPosition = {150, 160, 670, 530};
    recwin::PutSettingsInt(f.settings, 0, 777);
    recwin::PutSettingsInt(f.settings, 4, 3);
    std::strcpy(f.rows[0], "speed");
    f.slave = 40;
    const std::vector<std::uint8_t> bytes = recwin::EncodeRecWinFile(f);
    ASSERT_TRUE(WriteWholeFile(SettingsPath("rec_win1.sav"), std::string(bytes.begin(), bytes.end())));
    RecWin *w = OpenSession(1, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Slave(), 0);
    EXPECT_STREQ(w->RowText(0), "speed");
    record::RecSettings s;
    w->CollectSettings(&s);
    EXPECT_EQ(s.samples, 777);
    EXPECT_EQ(s.rate, 3);
    w->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(com_->RecordWindow(1), nullptr);
    EXPECT_FALSE(com_->recordSessions.slots[1].thread.Running());
    // Closing wrote the file again, with the slave it used.
    const std::string back = ReadWholeFile(SettingsPath("rec_win1.sav"));
    recwin::RecWinFile r;
    ASSERT_TRUE(recwin::DecodeRecWinFile(reinterpret_cast<const std::uint8_t *>(back.data()), back.size(), &r));
    EXPECT_EQ(r.slave, 0);
    EXPECT_STREQ(r.rows[0], "speed");
}

namespace {
// The visible "lbwin" list of this thread (the record window's slave list).
HWND VisibleListOfThisThread()
{
    struct Find {
        static BOOL CALLBACK Each(HWND h, LPARAM out)
        {
            char cls[16] = {};
            GetClassNameA(h, cls, sizeof cls);
            if (std::strcmp(cls, "lbwin") == 0 && IsWindowVisible(h)) {
                *reinterpret_cast<HWND *>(out) = h;
                return FALSE;
            }
            return TRUE;
        }
    };
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), Find::Each, reinterpret_cast<LPARAM>(&found));
    return found;
}
}  // namespace

// The slave list tells its owner only that a choice was made; the window
// must take the list's selected entry (slaves 0, 1 and 2 of the demo).
TEST_F(RecordSessions, SlaveListPickSelectsTheChosenSlave)
{
    RecWin *w = OpenSession(3, true);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Slave(), 0);
    const LPARAM extended = LPARAM(1) << 24;
    struct Step {
        WPARAM key;
        int presses;
        int slave;
    } const steps[] = {{VK_DOWN, 2, 2}, {VK_UP, 1, 1}, {VK_UP, 1, 0}};
    for (const Step &st : steps) {
        w->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 8));   // the slave field
        Pump();
        HWND list = VisibleListOfThisThread();
        ASSERT_NE(list, nullptr) << st.slave;
        for (int k = 0; k < st.presses; ++k)
            SendMessageA(list, WM_KEYDOWN, st.key, extended);
        SendMessageA(list, WM_CHAR, 13, 0);
        ASSERT_TRUE(PumpUntil([&] { return w->Slave() == st.slave; }, 30000)) << st.slave << " got " << w->Slave();
        EXPECT_EQ(VisibleListOfThisThread(), nullptr);
    }
    w->SendMessage(WM_CLOSE);
    Pump();
}

TEST_F(RecordSessions, StoppingARecordingSessionSetsTheUserStop)
{
    RecWin *w = OpenSession(2, false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(com_->recordSessions.slots[2].thread.Running());
    w->Job()->userStop.store(false);
    com_->recordSessions.slots[2].state.store(record::kRecSampling);
    EXPECT_TRUE(com_->StopRecordThread(2));
    EXPECT_TRUE(w->Job()->userStop.load());
    EXPECT_FALSE(com_->recordSessions.slots[2].thread.Running());
    com_->recordSessions.slots[2].state.store(record::kRecIdle);
    EXPECT_EQ(Boxes().find("Record thread"), std::string::npos) << Boxes();
    w->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(com_->RecordWindow(2), nullptr);
}

TEST_F(RecordSessions, StateChangesSetEverySessionsEvent)
{
    for (Event &e : com_->stateChangeEvents)
        e.ResetEvent();
    com_->SetStateBits(0, 0, 0x0001);
    for (int s = 0; s < COMHAND::kRecordSessions; ++s)
        EXPECT_TRUE(com_->stateChangeEvents[s].Wait(0)) << s;
}

TEST_F(RecordSessions, TabContainerButtonsFollowTheTabCount)
{
    OpenSession(0, true);
    ASSERT_EQ(com_->OpenRecordTab(nullptr, 0xEAE6E4), 1);
    Pump();
    RecTab *tab = com_->recordSessions.tab.load();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->TabCount(), 1);
    EXPECT_EQ(com_->RecordWindow(0)->Tab(), tab);
    EXPECT_FALSE(tab->CloseButtonShown());   // one tab: no "X"
    EXPECT_TRUE(tab->AddButtonShown());
    for (int n = 2; n <= 8; ++n) {
        tab->SendMessage(WM_COMMAND, kIdAddTab, 0);
        Pump();
        ASSERT_EQ(tab->TabCount(), n);
        EXPECT_TRUE(tab->CloseButtonShown()) << n;
        EXPECT_EQ(tab->AddButtonShown(), n < 8) << n;
    }
    // Opening a session that has a tab selects it.
    com_->OpenRecordSession(nullptr, true, false, 0xEAE6E4, 3);
    Pump();
    EXPECT_EQ(tab->CurrentSession(), 3);
    tab->SendMessage(WM_COMMAND, kIdCloseTab, 0);
    Pump();
    EXPECT_EQ(tab->TabCount(), 7);
    EXPECT_EQ(com_->RecordWindow(3), nullptr);
    EXPECT_TRUE(tab->AddButtonShown());

    // A picture of the container with its tabs.
    RECT rc;
    GetClientRect(tab->GetHwnd(), &rc);
    testing_support::Dib dib(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(tab->GetHwnd(), &dib));
    EXPECT_TRUE(testing_support::SaveArtifact(dib, "record_tabs.bmp"));

    tab->SendMessage(WM_CLOSE);
    Pump();
    EXPECT_EQ(com_->recordSessions.tab.load(), nullptr);
    // Its session windows went with it, their threads first.
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(com_->RecordWindow(s), nullptr) << s;
        EXPECT_FALSE(com_->recordSessions.slots[s].thread.Running()) << s;
    }
    // Its file names the tabs it had.
    const std::string bytes = ReadWholeFile(SettingsPath("rectab.sav"));
    const recwin::RecTabFile f =
        recwin::DecodeRecTabFile(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    EXPECT_EQ(f.count, 7);
}

TEST_F(RecordSessions, PictureOfTheWindow)
{
    RecWin *w = OpenSession(0, true);
    ASSERT_NE(w, nullptr);
    w->SetRowText(0, "count");
    w->SetRowText(1, "speed");
    w->SetRowText(2, "gain16");
    w->SendMessage(kUmRowChanged);
    RECT rc;
    GetClientRect(w->GetHwnd(), &rc);
    testing_support::Dib dib(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(w->GetHwnd(), &dib));
    EXPECT_TRUE(testing_support::SaveArtifact(dib, "record_window.bmp"));
    EXPECT_EQ(w->Recorded().size(), 3u);
}

// The controller's notices reach the session windows by post, so a caller
// on another thread never touches them: nothing changes until the windows'
// thread takes its messages.
TEST_F(RecordSessions, ResumedPollingRefreshesTheUpdVarsBoxOfSessionsNotEnded)
{
    RecWin *a = OpenSession(0, true);
    RecWin *e = OpenSession(4, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(e, nullptr);
    a->Job()->options.multiSession = false;
    e->Job()->options.multiSession = false;
    com_->recordSessions.slots[4].state.store(record::kRecEnded);
    com_->recordSessions.updateWhileRecording.store(1);
    std::thread([] { com_->ResumePolling(); }).join();
    EXPECT_FALSE(a->Checked(kIdUpdVars));
    Pump();
    EXPECT_TRUE(a->Checked(kIdUpdVars));
    EXPECT_TRUE(a->Job()->options.multiSession);
    EXPECT_FALSE(a->Checked(kIdMultiSession));   // the user's box still decides the next start
    EXPECT_FALSE(e->Checked(kIdUpdVars));        // its session ended: left alone
    EXPECT_FALSE(e->Job()->options.multiSession);

    com_->recordSessions.slots[4].state.store(record::kRecIdle);
    com_->recordSessions.updateWhileRecording.store(0);
    com_->ResumePolling();
    Pump();
    EXPECT_FALSE(a->Checked(kIdUpdVars));
    EXPECT_TRUE(e->Job()->options.multiSession);
    e->SendMessage(WM_CLOSE);
    Pump();
}

TEST_F(RecordSessions, ComStartedRefreshesEveryCaption)
{
    RecWin *a = OpenSession(0, true);
    RecWin *e = OpenSession(4, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(e, nullptr);
    SetWindowTextA(a->GetHwnd(), "stale");
    SetWindowTextA(e->GetHwnd(), "stale");
    std::thread([] { com_->OnComStarted(); }).join();
    char caption[200] = {};
    GetWindowTextA(a->GetHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, "stale");
    Pump();
    GetWindowTextA(a->GetHwnd(), caption, sizeof caption);
    EXPECT_STREQ(caption, "Session=A   slave=0.drive     Data collection ver 2.119");
    GetWindowTextA(e->GetHwnd(), caption, sizeof caption);
    EXPECT_EQ(std::strncmp(caption, "Session=E   slave=0.", 20), 0) << caption;
    e->SendMessage(WM_CLOSE);
    Pump();
}

TEST_F(RecordSessions, CtrlGOpensTheGraphViewerAsTheGraphButtonDoes)
{
    RecWin *w = OpenSession(0, true);
    ASSERT_NE(w, nullptr);
    auto viewerStarts = [] {
        const std::string log = Boxes();
        int n = 0;
        for (std::size_t at = log.find("curvelo"); at != std::string::npos; at = log.find("curvelo", at + 1))
            ++n;
        return n;
    };
    const LPARAM gDown = 1 | (0x22 << 16);
    w->SendMessage(WM_KEYDOWN, 'G', gDown);   // G alone: a key for the fields
    Pump();
    const int before = viewerStarts();
    w->SendMessage(WM_COMMAND, kIdGraph, 0);
    Pump();
    const int perStart = viewerStarts() - before;
    ASSERT_GT(perStart, 0) << Boxes();   // no viewer on this machine: its start is reported
    BYTE keys[256] = {}, saved[256] = {};
    GetKeyboardState(saved);
    std::memcpy(keys, saved, sizeof keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    w->SendMessage(WM_KEYDOWN, 'G', gDown);
    SetKeyboardState(saved);
    Pump();
    EXPECT_EQ(viewerStarts() - before, 2 * perStart) << Boxes();
}

TEST_F(RecordSessions, StopRecordFocusesSessionAOnItsOwnThread)
{
    RecWin *a = OpenSession(0, true);
    RecWin *b = OpenSession(1, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SetFocus(b->GetHwnd());
    Pump();
    ASSERT_EQ(GetFocus(), b->GetHwnd());
    a->Job()->userStop.store(false);
    // The stop runs on the windows' thread (here: while it takes its
    // messages); the focus follows by post.
    std::atomic<int> result{-2};
    std::thread stopper([&result] { result = record::StopRecordWorker(com_->RecordHost()); });
    EXPECT_TRUE(PumpUntil([&] { return result.load() != -2; }));
    stopper.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(a->Job()->userStop.load());
    Pump();
    EXPECT_EQ(GetFocus(), a->GetHwnd());
    a->Job()->userStop.store(false);
    b->SendMessage(WM_CLOSE);
    Pump();
}

// Other threads reach the session windows by their handles only: notices,
// the reload, the exports' stop and status run while the windows' thread
// closes and reopens sessions.
TEST_F(RecordSessions, CrossThreadNoticesWhileSessionsCloseAndReopen)
{
    std::atomic<bool> done{false}, finished{false};
    std::atomic<long> rounds{0}, steps{0};
    std::thread notifier([&] {
        while (!done.load()) {
            // One round per step of the windows' thread, so that its queue
            // never grows faster than it is taken.
            const long seen = steps.load();
            com_->ResumePolling();
            com_->OnComStarted();
            com_->PostToRecordWindows(kUmReloadRows, false);   // a database reload
            int samples = 0;
            record::GetRecordStatusWorker(com_->RecordHost(), &samples);
            record::StopRecordWorker(com_->RecordHost());
            ++rounds;
            test_wait::WaitUntil([&] { return steps.load() != seen || done.load(); });
        }
        finished.store(true);
    });
    for (int i = 0; i < 6; ++i) {
        for (int s : {0, 2, 3}) {
            OpenSession(s, s != 2);
            ++steps;
        }
        for (int s : {3, 0, 2})
            if (RecWin *w = com_->RecordWindow(s)) {
                w->SendMessage(WM_CLOSE);
                Pump();
                ++steps;
            }
    }
    EXPECT_TRUE(PumpUntil([&] { return rounds.load() > 0; }));
    done.store(true);
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    notifier.join();
    Pump();
    for (int s : {0, 2, 3}) {
        EXPECT_EQ(com_->RecordWindowHandle(s), nullptr) << s;
        EXPECT_FALSE(com_->recordSessions.slots[s].thread.Running()) << s;
    }
    EXPECT_EQ(Boxes().find("Record thread"), std::string::npos) << Boxes();
}

// The file dialogs of "&Save record settings..." and "&Load record
// settings...", with a chooser standing in for the user.
struct Chooser {
    static std::string path;   // empty: the user cancels
    static int calls;
    static bool save;
    static std::string filter, defExt, initialDir;
    static DWORD flags;
    static bool Choose(OPENFILENAMEA &ofn, bool saving)
    {
        ++calls;
        save = saving;
        filter.clear();
        for (const char *p = ofn.lpstrFilter; p && *p; p += std::strlen(p) + 1)
            filter += std::string(p) + "|";
        defExt = ofn.lpstrDefExt ? ofn.lpstrDefExt : "";
        initialDir = ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "";
        flags = ofn.Flags;
        if (path.empty() || path.size() >= ofn.nMaxFile)
            return false;
        std::strcpy(ofn.lpstrFile, path.c_str());
        return true;
    }
};
std::string Chooser::path, Chooser::filter, Chooser::defExt, Chooser::initialDir;
int Chooser::calls = 0;
bool Chooser::save = false;
DWORD Chooser::flags = 0;

TEST_F(RecordSessions, RcwFilesSavedAndLoadedThroughTheFileDialogs)
{
    const std::string rcw = TempFolder() + "tavi_recwin_test.rcw";
    const std::string bad = TempFolder() + "tavi_recwin_test_bad.rcw";
    DeleteFileA(rcw.c_str());
    ASSERT_TRUE(WriteWholeFile(bad, std::string(300, 'x')));
    SetFileChooserForTests(&Chooser::Choose);

    RecWin *a = OpenSession(1, true);
    ASSERT_NE(a, nullptr);
    a->SetRowText(0, "count");
    a->SetRowText(1, "speed");
    a->SendMessage(kUmRowChanged);
    a->SetSamplesRate(1234, 7, true);
    a->SetCheckBox(kIdStartEvent, true);
    a->SendMessage(WM_COMMAND, kIdStartEvent, 0);
    Type(a, RecWin::kFieldStart, "count>5");
    Chooser::path = rcw;
    a->SendMessage(WM_COMMAND, kIdSaveSettings, 0);
    EXPECT_EQ(Chooser::calls, 1);
    EXPECT_TRUE(Chooser::save);
    EXPECT_EQ(Chooser::filter, "Record window (*.rcw)|*.rcw|");
    EXPECT_EQ(Chooser::defExt, "rcw");
    EXPECT_EQ(Chooser::initialDir, ".");
    EXPECT_EQ(Chooser::flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT |
                                                 OFN_EXPLORER | OFN_ENABLESIZING));
    ASSERT_EQ(ReadWholeFile(rcw).size(), recwin::kRecWinFileSize);

    // Read back into another window, which stays where it is.
    RecWin *b = OpenSession(2, true);
    ASSERT_NE(b, nullptr);
    RECT before, after;
    GetWindowRect(b->GetHwnd(), &before);
    b->SendMessage(WM_COMMAND, kIdLoadSettings, 0);
    EXPECT_FALSE(Chooser::save);
    GetWindowRect(b->GetHwnd(), &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_STREQ(b->RowText(0), "count");
    EXPECT_STREQ(b->RowText(1), "speed");
    ASSERT_EQ(b->Recorded().size(), 2u);
    EXPECT_STREQ(b->Recorded()[1].name, "speed");
    EXPECT_EQ(b->Slave(), a->Slave());
    record::RecSettings s;
    b->CollectSettings(&s);
    EXPECT_EQ(s.samples, 1234);
    EXPECT_EQ(s.rate, 7);
    EXPECT_EQ(s.circular, 1);
    EXPECT_EQ(s.startEvent, 1);
    EXPECT_EQ(s.stopEvent, 0);
    EXPECT_STREQ(s.startCondition, "count>5");

    // A damaged file is reported and leaves the window's settings alone; so
    // does a cancelled dialog. A file that cannot be written is reported.
    b->SetRowText(1, "");
    b->SetSamplesRate(999, 3, false);
    b->SendMessage(kUmRowChanged);
    struct Case {
        const std::string path;
        UINT command;
        const char *box;   // null: none
    };
    const Case cases[] = {
        {bad, kIdLoadSettings, "is not a record window settings file"},
        {"", kIdLoadSettings, nullptr},
        {TempFolder() + "no such folder\\x.rcw", kIdSaveSettings, "Fail to write record settings to file '"},
    };
    for (const Case &c : cases) {
        const std::size_t boxesBefore = Boxes().size();
        Chooser::path = c.path;
        b->SendMessage(WM_COMMAND, c.command, 0);
        const std::string boxes = Boxes().substr(boxesBefore);
        if (c.box) {
            EXPECT_NE(boxes.find(c.box), std::string::npos) << boxes;
            EXPECT_NE(boxes.find(Logged(c.path)), std::string::npos) << boxes;
        } else {
            EXPECT_EQ(boxes, "");
        }
        b->CollectSettings(&s);
        EXPECT_EQ(s.samples, 999) << c.path;
        EXPECT_EQ(s.rate, 3) << c.path;
        EXPECT_EQ(s.circular, 0) << c.path;
        EXPECT_STREQ(b->RowText(0), "count") << c.path;
        EXPECT_STREQ(b->RowText(1), "") << c.path;
    }

    SetFileChooserForTests(nullptr);
    DeleteFileA(rcw.c_str());
    DeleteFileA(bad.c_str());
    for (RecWin *w : {a, b})
        w->SendMessage(WM_CLOSE);
    Pump();
}

// The graph viewer is started by its full path between quotes from the
// program folder ("HXP_PATH"), with the thread id and nothing else; a
// viewer that runs is not started twice; a missing one, or a folder no
// path can be made of, is reported. The stand-in viewer logs its command
// line.
class ProgramFolderSetting {
public:
    ProgramFolderSetting()
    {
        ok_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\olvanta", 0, KEY_READ | KEY_WRITE, &key_) == ERROR_SUCCESS;
        DWORD size = sizeof old_ - 1, type = 0;
        had_ = ok_ && RegQueryValueExA(key_, "HXP_PATH", nullptr, &type, reinterpret_cast<BYTE *>(old_), &size) ==
                          ERROR_SUCCESS;
    }
    ~ProgramFolderSetting()
    {
        if (!ok_)
            return;
        if (had_)
            Set(old_);
        else
            RegDeleteValueA(key_, "HXP_PATH");
        RegCloseKey(key_);
    }
    bool Ok() const { return ok_; }
    void Set(const std::string &folder)
    {
        RegSetValueExA(key_, "HXP_PATH", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
    }
    void Set(const char *folder) { Set(std::string(folder)); }

private:
    HKEY key_ = nullptr;
    bool ok_ = false, had_ = false;
    char old_[kSettingSize + 1] = {};
};

TEST_F(RecordSessions, GraphViewerStartsByItsQuotedPathOrIsReported)
{
    ProgramFolderSetting setting;
    ASSERT_TRUE(setting.Ok()) << "the test prefix has no HKLM software\\olvanta";
    const std::string folder = TempFolder() + "graph viewer " + std::to_string(GetCurrentProcessId()) + "\\";
    const std::string viewer = folder + "curvelo.exe";
    const std::string log = TempFolder() + "tavi_recwin_viewer.log";
    CreateDirectoryA(folder.c_str(), nullptr);
    DeleteFileA(log.c_str());
    ASSERT_TRUE(CopyFileA(TAVI_VIEWER_STUB, viewer.c_str(), FALSE)) << TAVI_VIEWER_STUB;
    SetEnvironmentVariableA("TAVI_PROG_LOG", log.c_str());
    setting.Set(folder);
    auto lines = [&](const std::string &head) {
        std::vector<std::string> out;
        const std::string text = ReadWholeFile(log);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            if (line.compare(0, head.size(), head) == 0)
                out.push_back(line);
            at = end + 1;
        }
        return out;
    };

    RecWin *w = OpenSession(0, true);
    ASSERT_NE(w, nullptr);
    w->SendMessage(WM_COMMAND, kIdGraph, 0);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return lines("exe ").size() == 1; })) << ReadWholeFile(log);
    const std::string expected =
        "\"" + viewer + "\" Process_id=" + std::to_string(GetCurrentThreadId());
    const std::string start = lines("start ")[0];
    const std::size_t bar = start.find('|');
    ASSERT_NE(bar, std::string::npos);
    EXPECT_EQ(start.substr(bar + 1, start.rfind('|') - bar - 1), expected);
    const std::string pid = start.substr(6, start.find(' ', 6) - 6);
    EXPECT_EQ(_stricmp(lines("exe ")[0].c_str(), ("exe " + pid + " " + viewer).c_str()), 0) << lines("exe ")[0];

    // Running: "Graph" only brings it forward.
    w->SendMessage(WM_COMMAND, kIdGraph, 0);
    Pump();
    EXPECT_EQ(lines("start ").size(), 1u);
    // Closing all sessions asks it to end (2033).
    StopGraphViewer();
    EXPECT_TRUE(test_wait::WaitUntil([&] { return lines("end ").size() == 1; })) << ReadWholeFile(log);
    EXPECT_EQ(lines("msg " + pid + " 2033").size(), 1u) << ReadWholeFile(log);
    ASSERT_TRUE(test_wait::WaitUntil([&] { return DeleteFileA(viewer.c_str()) != FALSE; }));

    struct Case {
        std::string folder;
        std::string box;
    };
    const Case cases[] = {
        {folder, "Fail to run '" + expected + "'"},         // missing
        {TempFolder() + "a\" b\\", "Fail to run '"},         // a quote: no path is made of it
    };
    for (const Case &c : cases) {
        setting.Set(c.folder);
        const std::size_t boxesBefore = Boxes().size();
        w->SendMessage(WM_COMMAND, kIdGraph, 0);
        const std::string boxes = Boxes().substr(boxesBefore);
        EXPECT_NE(boxes.find(Logged(c.box)), std::string::npos) << boxes;
        EXPECT_EQ(lines("start ").size(), 1u) << c.folder;
    }
    SetEnvironmentVariableA("TAVI_PROG_LOG", nullptr);
    DeleteFileA(log.c_str());
    RemoveDirectoryA(folder.c_str());
}

// A session thread that does not end when told: its window is reported,
// hidden and kept (never freed under the thread), and the session opens
// anew. "Does not respond" when the thread does not signal its end within
// 5 s; "does not want to die" when it signalled it but still runs after
// 251 x 20 ms (held here in the system's thread-exit path).
std::atomic<DWORD> g_holdAtExit{0};
HANDLE g_releaseHeld = nullptr;

void NTAPI HoldThreadAtExit(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_THREAD_DETACH && g_holdAtExit.load() != 0 && g_holdAtExit.load() == GetCurrentThreadId())
        WaitForSingleObject(g_releaseHeld, 30000);
}

extern "C" {
__attribute__((used, section(".CRT$XLF"))) PIMAGE_TLS_CALLBACK tavi_recwin_test_hold = HoldThreadAtExit;
}

TEST_F(RecordSessions, AStuckSessionThreadIsReportedAndItsWindowKept)
{
    struct Case {
        int session;
        bool ignoreStop;   // else: held at its exit
        bool closeAll;     // closed as deleteRVX closes the sessions, else by WM_CLOSE
        const char *box;
    };
    const Case cases[] = {
        {6, true, false, "\tRecord thread 6 does not respond\t0x00000000\n"},
        {7, false, false, "\tRecord thread 7 does not want to die\t0x00000000\n"},
        {5, true, true, "\tRecord thread 5 does not respond\t0x00000000\n"},
    };
    g_releaseHeld = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (const Case &c : cases) {
        ResetEvent(g_releaseHeld);
        RecWin *w = OpenSession(c.session, true);
        ASSERT_NE(w, nullptr);
        const HWND h = w->GetHwnd();
        // Made before the thread is held: a new thread waits for what it holds.
        std::thread releaser([&] {
            test_wait::WaitUntil([&] { return Boxes().find(c.box) != std::string::npos; }, 60000);
            SetEvent(g_releaseHeld);
        });
        if (c.ignoreStop)
            SetRecordThreadStopDelayForTests(8000);
        else
            g_holdAtExit.store(com_->recordSessions.slots[c.session].thread.ThreadId());
        if (c.closeAll)
            ExecuteGuiRequest(GuiCloseAnalysis, com_, 0);
        else
            w->SendMessage(WM_CLOSE);
        SetRecordThreadStopDelayForTests(0);
        releaser.join();
        g_holdAtExit.store(0);
        EXPECT_NE(Boxes().find(c.box), std::string::npos) << Boxes();
        EXPECT_TRUE(IsWindow(h));
        EXPECT_FALSE(IsWindowVisible(h));
        EXPECT_EQ(com_->RecordWindow(c.session), nullptr);
        EXPECT_EQ(com_->RecordWindowHandle(c.session), nullptr);
        SendMessageA(h, WM_CLOSE, 0, 0);   // a kept window takes no more commands
        EXPECT_TRUE(IsWindow(h));

        RecWin *again = OpenSession(c.session, false);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again->GetHwnd(), h);
        again->SendMessage(WM_CLOSE);
        Pump();
        EXPECT_EQ(com_->RecordWindowHandle(c.session), nullptr);
    }
    CloseHandle(g_releaseHeld);
    g_releaseHeld = nullptr;
}

// Last: every session closed as deleteRVX closes them, session 8 included.
TEST_F(RecordSessions, ZClosingAllSessionsEndsThreadsAndWindows)
{
    const std::size_t boxesBefore = Boxes().size();
    OpenSession(0, true);
    OpenSession(5, false);
    com_->OpenRecordSession(nullptr, false, true, 0xEAE6E4, 8);
    Pump();
    ASSERT_NE(com_->RecordWindow(8), nullptr);
    const HWND w8 = com_->RecordWindow(8)->GetHwnd();
    ExecuteGuiRequest(GuiCloseAnalysis, com_, 0);
    Pump();
    for (int s = 0; s < COMHAND::kRecordSessions; ++s) {
        EXPECT_EQ(com_->RecordWindow(s), nullptr) << s;
        EXPECT_FALSE(com_->recordSessions.slots[s].thread.Running()) << s;
    }
    EXPECT_FALSE(IsWindow(w8));
    EXPECT_EQ(Boxes().find("Record thread", boxesBefore), std::string::npos) << Boxes();
}

}  // namespace
}  // namespace tavi
