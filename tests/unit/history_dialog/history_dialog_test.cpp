// The history logger dialog on a controller made on the demo configuration:
// its fields filled from "hisparam.sav", Apply writing the file, Start and
// Stop running the controller's logger with the enable rules following,
// Close asking the owner, the placement beside the owner, a failed opening,
// and its picture.
#include "tavi/windows/history_dialog/history_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavi/core/controller/rvx_int.h"
#include "tavi/core/history/history_params.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/settings.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/win_windows/capture_dib.h"
#include "tests/unit/common/win_files.h"

namespace tavi {
namespace {

using test_files::ExampleConfig;

using test_files::TempFolder;
using test_files::ReadWholeFile;
using test_files::WriteWholeFile;

using testing_support::Dib;
using testing_support::Pump;

// Where the library keeps "hisparam.sav": the "RVX_SAV" folder, else the
// current folder.
std::string ParamsFilePath()
{
    char folder[kSettingSize];
    if (ReadSetting("Environment", "RVX_SAV", folder) != 1)
        return kHistoryParamsFileName;
    std::string s = folder;
    // The separator is added only where it is missing. An empty folder gets none, because a
    // leading backslash would name the root of the drive instead of the current folder.
    if (!s.empty() && s.back() != '\\')
        s += '\\';
    return s + kHistoryParamsFileName;
}

// The owner: records the closing messages it gets.
class Owner : public winlib::Window {
public:
    std::vector<WPARAM> closed;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The message is recorded and answered here without destroying the dialog, so the suite's
        // shared dialog lives on after its Close button is tested.
        if (message == UM_DIALOG_CLOSED) {
            closed.push_back(wParam);
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
};

// The right edge at 350 leaves room for the dialog's 440 pixels beside it, so the shared dialog
// opens on the right and ends at 790.
constexpr RECT kOwnerRect{10, 20, 350, 600};

// One controller and one dialog serve the whole suite: a shown window takes
// Wine about two seconds to go away when no window manager runs. Each test
// starts from the same settings with the logger stopped.
class HistoryDialog : public ::testing::Test {
protected:
    // Any step that fails returns early and leaves dlg_ null, which SetUp then turns into a
    // failure of each test. The settings file has to be written before the controller is made, and
    // the controller and the owner must exist before the dialog opens.
    static void SetUpTestSuite()
    {
        const std::string tmp = TempFolder();
        boxLog_ = tmp + "tavi_hisdlg_test_boxes.log";
        settingsFile_ = tmp + "tavi_hisdlg_test_com.sav";
        envFile_ = tmp + "tavi_hisdlg_test_env.sav";
        logFile_ = tmp + "tavi_hisdlg_test.log";
        for (const std::string *f : {&boxLog_, &settingsFile_, &envFile_, &logFile_})
            DeleteFileA(f->c_str());
        // The variable is set before InitMessageBoxes is called, and the teardown clears it before
        // calling that again, so the log is in force only for this suite.
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", boxLog_.c_str());
        InitMessageBoxes();
        if (!SharedGlyphFont())
            return;

        // The settings the controller reads when it is made; the file found
        // there is put back afterwards.
        paramsPath_ = ParamsFilePath();
        // Whether the file existed is kept apart from its contents, so the teardown can tell a
        // file to write back from one to delete.
        hadParams_ = GetFileAttributesA(paramsPath_.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (hadParams_)
            savedParams_ = ReadWholeFile(paramsPath_);
        SetHistoryDefaults(initial_);
        SetHistoryFileName(initial_, logFile_.c_str());
        initial_.maximum = 5000;
        initial_.linesPerUpdate = 20;
        initial_.updateOnDisk = 1;
        if (!WriteHistoryParamsFile(paramsPath_.c_str(), initial_))
            return;

        com_ = new RvxInt(false, ExampleConfig().c_str(), nullptr, settingsFile_.c_str(), envFile_.c_str());
        owner_ = new Owner;
        // Create takes a width and a height, so the edges of the rectangle are turned into 340 by
        // 580.
        if (!owner_->Create(0, nullptr, "owner", WS_OVERLAPPEDWINDOW, kOwnerRect.left, kOwnerRect.top,
                            kOwnerRect.right - kOwnerRect.left, kOwnerRect.bottom - kOwnerRect.top))
            return;
        dlg_ = OpenHistoryDialog(*com_, owner_->GetHwnd(), kOwnerRect);
        h_ = dlg_ ? dlg_->GetHwnd() : nullptr;
    }
    static void TearDownTestSuite()
    {
        // The dialog was opened on the controller and on the owner's window, so it goes before
        // both of them. The logger is stopped before its controller is deleted.
        delete dlg_;
        dlg_ = nullptr;
        if (com_)
            com_->StopHistoryRecorder();
        delete com_;
        com_ = nullptr;
        delete owner_;
        owner_ = nullptr;
        Pump();
        // An existing settings file gets its old contents back; where there was none, the one made
        // by the tests is removed.
        if (hadParams_)
            WriteWholeFile(paramsPath_, savedParams_);
        else
            DeleteFileA(paramsPath_.c_str());
        for (const std::string *f : {&boxLog_, &settingsFile_, &envFile_, &logFile_})
            DeleteFileA(f->c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", nullptr);
        InitMessageBoxes();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use dlg_
        // without checking it.
        ASSERT_NE(dlg_, nullptr) << "the dialog did not open";
        // The logger is stopped first, since an earlier test may have left it running, and only
        // then is its log file deleted.
        com_->StopHistoryRecorder();
        DeleteFileA(logFile_.c_str());
        // The starting settings go to the file and to the controller before LoadFields runs, so
        // file, memory and fields agree when a test begins.
        ASSERT_TRUE(WriteHistoryParamsFile(paramsPath_.c_str(), initial_));
        com_->history.Params() = initial_;
        dlg_->LoadFields();
        Pump();
        // The list is emptied after the pump, so a closing message still queued from an earlier
        // test is not counted in this one.
        owner_->closed.clear();
        DeleteFileA(boxLog_.c_str());
    }

    HWND Control(int slot) const { return dlg_->Control(slot)->GetHwnd(); }
    bool Enabled(int slot) const { return IsWindowEnabled(Control(slot)) != FALSE; }
    void Click(int slot)
    {
        // SendMessageA returns once the click has been handled; the pump then delivers whatever
        // the handler posted, such as the closing message to the owner.
        SendMessageA(Control(slot), BM_CLICK, 0, 0);
        Pump();
    }
    TextButton *Field(int i) const { return dlg_->Field(i); }
    // This reads the file and not the controller's memory, so it shows what was really written.
    // The two can differ after a failed write or after a start has limited a value.
    HistoryParams StoredParams() const
    {
        HistoryParams p;
        ReadHistoryParamsFile(paramsPath_.c_str(), p);
        return p;
    }
    std::string Boxes() const { return ReadWholeFile(boxLog_); }

    // The enable rules as seen on the controls.
    void ExpectRules(bool running, bool checked, const char *when)
    {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Field(i)->Locked(), running) << when << ": field " << i;
            EXPECT_EQ(Field(i)->Enabled(), i != hisDlg::kFieldLines || checked) << when << ": field " << i;
        }
        EXPECT_EQ(Enabled(hisDlg::kSlotOnLine), !running) << when;
        EXPECT_EQ(Enabled(hisDlg::kSlotApply), !running) << when;
        EXPECT_EQ(Enabled(hisDlg::kSlotStart), !running) << when;
        EXPECT_EQ(Enabled(hisDlg::kSlotStop), running) << when;
        EXPECT_TRUE(Enabled(hisDlg::kSlotClose)) << when;
    }

    // The members are static because the test library makes a new fixture object for each test,
    // while the controller, owner and dialog must last for the whole suite.
    static std::string boxLog_, settingsFile_, envFile_, logFile_, paramsPath_, savedParams_;
    static bool hadParams_;
    static HistoryParams initial_;
    static RvxInt *com_;
    static Owner *owner_;
    static hisDlg *dlg_;
    static HWND h_;
};

std::string HistoryDialog::boxLog_, HistoryDialog::settingsFile_, HistoryDialog::envFile_, HistoryDialog::logFile_,
    HistoryDialog::paramsPath_, HistoryDialog::savedParams_;
bool HistoryDialog::hadParams_ = false;
HistoryParams HistoryDialog::initial_;
RvxInt *HistoryDialog::com_ = nullptr;
Owner *HistoryDialog::owner_ = nullptr;
hisDlg *HistoryDialog::dlg_ = nullptr;
HWND HistoryDialog::h_ = nullptr;

TEST_F(HistoryDialog, OpensBesideItsOwnerFilledFromTheSettingsFile)
{
    char text[100];
    GetWindowTextA(h_, text, sizeof text);
    EXPECT_STREQ(text, "History logger configuration");
    GetClassNameA(h_, text, sizeof text);
    EXPECT_STREQ(text, "dlgsocwin");
    EXPECT_TRUE(IsWindowVisible(h_));
    RECT wr, cr;
    GetWindowRect(h_, &wr);
    GetClientRect(h_, &cr);
    EXPECT_EQ(wr.left, kOwnerRect.right) << "at the owner's right edge";
    EXPECT_EQ(wr.top, kOwnerRect.top);
    EXPECT_EQ(cr.right, 440);
    // The four buttons start at 45 and stand 31 apart, so the last one begins at 138 and, being 25
    // high, ends at 163; the client area is then 169 high.
    EXPECT_EQ(cr.bottom, 45 + 3 * 31 + 25 + 6) << "down to the last button plus 6";

    EXPECT_STREQ(Field(hisDlg::kFieldName)->Text(), logFile_.c_str());
    EXPECT_STREQ(Field(hisDlg::kFieldMaximum)->Text(), "5000");
    EXPECT_STREQ(Field(hisDlg::kFieldLines)->Text(), "20");
    EXPECT_EQ(SendMessageA(Control(hisDlg::kSlotOnLine), BM_GETCHECK, 0, 0), BST_CHECKED);
    ExpectRules(false, true, "stopped");

    const struct {
        int slot;
        int id;
        const char *text;
        const char *tip;
        RECT rect;
    } controls[] = {
        {hisDlg::kSlotOnLine, 8024, "Save to file on line", "Update the log file on disk while colecting log data",
         {20, 80, 220, 100}},
        {hisDlg::kSlotApply, 8124, "Apply", "Apply setting", {320, 45, 430, 70}},
        {hisDlg::kSlotStart, 8125, "Start", "Apply setting and start logger", {320, 76, 430, 101}},
        {hisDlg::kSlotStop, 8126, "Stop", "stop logger", {320, 107, 430, 132}},
        {hisDlg::kSlotClose, 8127, "Close", "Close this dialog", {320, 138, 430, 163}},
    };
    for (const auto &c : controls) {
        HWND b = Control(c.slot);
        EXPECT_EQ(GetDlgCtrlID(b), c.id) << c.text;
        GetWindowTextA(b, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(dlg_->ToolTips().TextFor(c.id), c.tip);
        RECT r;
        GetWindowRect(b, &r);
        // GetWindowRect gives screen coordinates. The rectangle is passed as two points and moved
        // into the dialog's client area, where the table's positions are counted.
        MapWindowPoints(nullptr, h_, reinterpret_cast<POINT *>(&r), 2);
        EXPECT_TRUE(EqualRect(&r, &c.rect)) << c.text << " at " << r.left << "," << r.top << "," << r.right << ","
                                            << r.bottom;
    }
    const char *labels[] = {"Log file name:", "Maximum Size:", "Lines", "each:", "Lines"};
    // A wrong count ends the test here, before the loop asks for a label that is not there.
    ASSERT_EQ(dlg_->LabelCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(dlg_->Label(i)->Text(), labels[i]);
    // Labels before a field end where the field begins.
    EXPECT_LE(dlg_->Label(1)->GetRect().right, Field(hisDlg::kFieldMaximum)->Bounds().left);
    EXPECT_LE(dlg_->Label(3)->GetRect().right, Field(hisDlg::kFieldLines)->Bounds().left);
}

TEST_F(HistoryDialog, ApplyWritesTheSettingsAndRefusesWhatCannotBeValid)
{
    // The starting settings have the box checked, so one click clears it.
    Click(hisDlg::kSlotOnLine);  // memory mode
    EXPECT_FALSE(Field(hisDlg::kFieldLines)->Enabled()) << "lines only count on line";
    Field(hisDlg::kFieldName)->SetText("other.log");
    Field(hisDlg::kFieldMaximum)->SetText(" 7000.9");
    // SetText works on the disabled field too. This good value is taken although the mode is off
    // line; only a bad text would be passed over there.
    Field(hisDlg::kFieldLines)->SetText("5");
    Click(hisDlg::kSlotApply);
    HistoryParams p = StoredParams();
    EXPECT_STREQ(p.fileName, "other.log");
    EXPECT_EQ(p.maximum, 7000);
    EXPECT_EQ(p.linesPerUpdate, 5);
    EXPECT_EQ(p.updateOnDisk, 0);
    EXPECT_STREQ(Field(hisDlg::kFieldMaximum)->Text(), "7000") << "fields show the settings again";
    EXPECT_EQ(Boxes(), "");

    // A value that is no count keeps the stored one, and a box says so.
    Field(hisDlg::kFieldMaximum)->SetText("7k");
    // This good value goes in together with the bad maximum, to show that one refusal does not
    // hold back the other fields.
    Field(hisDlg::kFieldLines)->SetText("40");
    Click(hisDlg::kSlotApply);
    p = StoredParams();
    EXPECT_EQ(p.maximum, 7000);
    EXPECT_EQ(p.linesPerUpdate, 40);
    EXPECT_STREQ(Field(hisDlg::kFieldMaximum)->Text(), "7000");
    // A logged box holds its title and its text with a tab between them. The value named as kept
    // is the 7000 from the first Apply, not the 5000 the test began with.
    EXPECT_NE(Boxes().find("History logger configuration\tMaximum Size: \"7k\" is not a number; 7000 is kept."),
              std::string::npos)
        << Boxes();

    // A settings file that cannot be written is reported; the settings are
    // still taken.
    DeleteFileA(paramsPath_.c_str());
    // A folder with the file's own name makes the write fail. The file has to be deleted first,
    // because a folder cannot be made while that name is taken.
    ASSERT_TRUE(CreateDirectoryA(paramsPath_.c_str(), nullptr));
    Field(hisDlg::kFieldLines)->SetText("60");
    Click(hisDlg::kSlotApply);
    // The folder is removed straight after the click, before the checks, so that later writes can
    // succeed again.
    RemoveDirectoryA(paramsPath_.c_str());
    EXPECT_NE(Boxes().find("Fail to save the history logger settings\t"), std::string::npos) << Boxes();
    EXPECT_EQ(com_->history.Params().linesPerUpdate, 60);

    // Start refuses to start on a refused value.
    Field(hisDlg::kFieldName)->SetText("");
    // Start takes the fields first, as Apply does, and the refused empty name stops it before the
    // logger runs.
    Click(hisDlg::kSlotStart);
    EXPECT_FALSE(com_->history.Running());
    // The settings file was deleted above, so finding the name in it shows that a refused Start
    // still saves the settings it kept.
    EXPECT_STREQ(StoredParams().fileName, "other.log");
    EXPECT_STREQ(Field(hisDlg::kFieldName)->Text(), "other.log");
}

TEST_F(HistoryDialog, StartAndStopRunTheLoggerAndTheRulesFollow)
{
    // 5 is a valid count but below the start's limit of 10. The file is saved before that limit is
    // applied, so it keeps 5 while the field then shows 10.
    Field(hisDlg::kFieldLines)->SetText("5");
    Click(hisDlg::kSlotStart);
    ASSERT_TRUE(com_->history.Running());
    EXPECT_NE(GetFileAttributesA(logFile_.c_str()), INVALID_FILE_ATTRIBUTES) << "on line: the file is made at once";
    EXPECT_STREQ(Field(hisDlg::kFieldLines)->Text(), "10") << "the start's limit is shown";
    EXPECT_EQ(StoredParams().linesPerUpdate, 5) << "the file holds what was applied";
    ExpectRules(true, true, "running");

    // A locked field takes no input; commands of disabled buttons do nothing.
    RECT r{Field(0)->Bounds().left, Field(0)->Bounds().top, Field(0)->Bounds().right, Field(0)->Bounds().bottom};
    // The click lands inside the name field, 3 pixels from its right edge, so the character sent
    // next would go into that field if it accepted input.
    SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - 3, r.top + 5));
    SendMessageA(h_, WM_CHAR, 'x', 1);
    EXPECT_STREQ(Field(hisDlg::kFieldName)->Text(), logFile_.c_str());
    // SetText gets past the lock on purpose: if the command below were obeyed, the maximum would
    // become 9999 instead of staying 5000.
    Field(hisDlg::kFieldMaximum)->SetText("9999");
    // The command goes straight to the dialog because a disabled button would not send it. The
    // dialog itself has to check the state.
    SendMessageA(h_, WM_COMMAND, MAKEWPARAM(kHisCmdApply, BN_CLICKED), LPARAM(Control(hisDlg::kSlotApply)));
    EXPECT_EQ(com_->history.Params().maximum, 5000);

    Click(hisDlg::kSlotStop);
    EXPECT_FALSE(com_->history.Running());
    ExpectRules(false, true, "stopped");
    // The status window refreshes the dialog when the logger starts elsewhere.
    ASSERT_EQ(com_->StartHistoryRecorder(), 0);
    // Starting on the controller does not pass through the dialog's button, so the controls are
    // checked after this update call. The logger is left running, and the next SetUp or the
    // teardown stops it.
    dlg_->OnUpdateCheck();
    ExpectRules(true, true, "started elsewhere");
    EXPECT_EQ(Boxes(), "");
}

TEST_F(HistoryDialog, CloseAsksTheOwnerToDestroyIt)
{
    Click(hisDlg::kSlotClose);
    Pump();
    ASSERT_EQ(owner_->closed.size(), 1u);
    EXPECT_EQ(owner_->closed[0], 0u) << "the history dialog's identifier";
    EXPECT_TRUE(IsWindow(h_)) << "the owner destroys it";
}

TEST_F(HistoryDialog, OpensLeftOfAnOwnerNearTheRightAndReportsAFailure)
{
    // The owner's right edge at 800: the dialog opens to its left.
    const RECT owner{460, 30, 800, 610};
    // This is a second dialog on the same controller. An owner edge at 800 is the first that sends
    // it left, to 460 - 440 = 20.
    std::unique_ptr<hisDlg> d(OpenHistoryDialog(*com_, owner_->GetHwnd(), owner));
    ASSERT_NE(d, nullptr);
    RECT wr;
    GetWindowRect(d->GetHwnd(), &wr);
    EXPECT_EQ(wr.left, 20);
    EXPECT_EQ(wr.top, 30);
    EXPECT_STREQ(d->Field(hisDlg::kFieldMaximum)->Text(), "5000") << "filled from the same settings";
    d.reset();

    Owner gone;
    ASSERT_NE(gone.Create(0, nullptr, "gone", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50), nullptr);
    // The handle is copied while the window still exists; after the destruction it names no
    // window, which makes the opening fail with a null result and a box.
    HWND stale = gone.GetHwnd();
    gone.DestroyWindow();
    EXPECT_EQ(OpenHistoryDialog(*com_, stale, kOwnerRect), nullptr);
    EXPECT_NE(Boxes().find("Fail to open the history config window\t"), std::string::npos) << Boxes();
}

TEST_F(HistoryDialog, Picture)
{
    RECT rc;
    GetClientRect(h_, &rc);
    Dib dib(rc.right, rc.bottom);
    // As it stands on the screen, buttons included.
    RedrawWindow(h_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    HDC screen = GetDC(h_);
    ASSERT_TRUE(BitBlt(dib.dc(), 0, 0, rc.right, rc.bottom, screen, 0, 0, SRCCOPY));
    ReleaseDC(h_, screen);
    // The picture is saved before any pixel is compared, so it can be looked at when a comparison
    // fails.
    EXPECT_TRUE(testing_support::SaveArtifact(dib, "history_dialog.bmp"));

    EXPECT_EQ(dib.Pixel(2, 2), hisDlg::kBackground) << "background";
    EXPECT_EQ(dib.Pixel(rc.right - 2, rc.bottom - 2), hisDlg::kBackground);
    EXPECT_EQ(dib.Pixel(300, 150), hisDlg::kBackground);
    // This point lies inside the check box control, which spans 20 to 220 across and 80 to 100
    // down, but to the right of its text.
    EXPECT_EQ(dib.Pixel(210, 90), hisDlg::kBackground) << "the check box on the dialog's colour";
    // "Log file name:" in its colour.
    int ink = 0;
    // Pixels that match the label colour exactly are counted instead of testing single points, so
    // the check does not depend on the exact shape of the letters.
    for (int y = 5; y < 19; ++y)
        for (int x = 5; x < 100; ++x)
            ink += dib.Pixel(x, y) == hisDlg::kLabelColor;
    EXPECT_GT(ink, 20) << "label pixels";
    // Inside the fields: white, the lines field too (on line).
    EXPECT_EQ(dib.Pixel(420, 30), hisDlg::kFieldBackground);
    EXPECT_EQ(dib.Pixel(170, 116), hisDlg::kFieldBackground);
    // The etched frame around the check box: its dark line at the top.
    EXPECT_EQ(dib.Pixel(150, 74), 0xA0A0A0u);
}

}  // namespace
}  // namespace tavi
