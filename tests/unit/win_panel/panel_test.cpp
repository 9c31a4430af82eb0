// A widget panel with one of each widget, driven by window messages: the
// commands its buttons and fields fire, the focus moving with Tab, the
// shared completion list, its settings files and the picture it paints.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tavi/core/entry/app_state.h"
#include "tavi/core/text/text.h"
#include "tavi/windows/controls/color_button.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/panel/base_wnd.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// COLORREF holds its bytes as 0x00BBGGRR, so kGridFill is a blue, not a red, and the label colour
// 0x800000 used in Build is a dark blue. Fill, rest and background differ, which lets the picture
// test tell from one pixel which part of a widget it hit.
constexpr COLORREF kBack = 0xE8F0F0;
constexpr COLORREF kBarFill = 0x00A000;
constexpr COLORREF kGridFill = 0xC00000;
constexpr COLORREF kBarRest = 0xFFFFFF;

// Builds the lParam of a first press of an extended key: repeat count 1 in the low word, the scan
// code in bits 16 to 23 and the extended-key flag in bit 24. Extended(0x50) gives 0x01500001, the
// Down arrow; without bit 24 the same scan code is the 2 of the number pad.
LPARAM Extended(int scan) { return (static_cast<LPARAM>(scan) << 16) | 1 | (1 << 24); }

// Panel under test, with its protected hooks overridden to write down what reaches them. Build
// lays out the widgets; the vectors then collect command calls, key hooks and tab clicks for the
// tests to compare and clear.
class TestPanel : public baseWnd {
public:
    struct Call {
        int index;
        std::intptr_t argument;
        bool operator==(const Call &o) const { return index == o.index && argument == o.argument; }
    };
    // The default lifetime suits a panel held by a unique_ptr or on the stack. A panel made with
    // DeletesItself must come from new, and nobody else may delete it.
    explicit TestPanel(winlib::Lifetime lifetime = winlib::Lifetime::DeletedByOwner) : baseWnd(kBack, lifetime) {}
    ~TestPanel() override
    {
        // Tells a test that the panel is gone through a flag outside the object, since a panel
        // that deletes itself leaves only a dangling pointer behind. The flag has to outlive the
        // panel.
        if (deleted)
            *deleted = true;
    }

    static void Record(void *panel, std::intptr_t argument)
    {
        // The cast goes through baseWnd because a void pointer may only be turned back into the
        // type it was made from. The callback therefore relies on the panel handing itself over as
        // a baseWnd pointer.
        auto *p = static_cast<TestPanel *>(static_cast<baseWnd *>(panel));
        // LastCommandIndex is read during the callback, while it still names the entry being run.
        // The pair shows both which entry fired and that it got its own argument.
        p->calls.push_back({p->LastCommandIndex(), argument});
    }

    // The order of the Add calls fixes the command indexes the tests use. A button takes three
    // entries (command, press, release) and a field two (Enter, Esc): Go has 0 to 2, Check 3 to 5,
    // and the fields start at 6, 8, 10, 12 and 14. A widget added in between shifts every later
    // index.
    HWND Build(CompletionNames names, HWND parent = nullptr)
    {
        const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
        // A child panel starts at its parent's corner, a popup at 40,40 on the screen; both are
        // 420 by 250. The picture test measures in client coordinates, so the offset doesn't
        // matter to it.
        if (!Create("panel", style, RECT{parent ? 0 : 40, parent ? 0 : 40, (parent ? 0 : 40) + 420, (parent ? 0 : 40) + 250},
                    parent))
            return nullptr;
        go = AddButton(10, 10, 70, 24, "Go", Record, BS_PUSHBUTTON, "Start it", 11, 12, 13);
        // kNoCommand leaves entries 4 and 5 without a callback, but they still take up their
        // indexes, so the first field begins at 6.
        check = AddButton(90, 10, 80, 24, "Check", Record, BS_AUTOCHECKBOX, nullptr, 21, kNoCommand, kNoCommand);
        AddLabel(10, 47, "Value", 0x800000, 0, kBack, 20);
        AddEditField(60, 45, 100, 17, 0, Record, 31, 0, CompletionNames{}, 0, 0xFFFFFF);
        // This field and the next differ, besides place and argument, in the value before the
        // colour: with 0 the panel makes a VarList, with 7 a FuncList that keeps the 7 as its
        // listValue.
        AddEditField(60, 67, 150, 17, 0, Record, 41, 1, names, 0, 0xFFFFFF);
        AddEditField(60, 89, 150, 17, 0, Record, 51, 1, names, 7, 0xFFFFFF);
        // The disabled field is number 3. It keeps its place in the numbering and in the settings
        // file, while Tab and the arrow keys pass over it.
        AddEditField(60, 111, 100, 17, 0, Record, 61, 0, CompletionNames{}, 0, 0xFFFFFF)->SetEnabled(false);
        AddEditField(60, 133, 100, 17, 0, Record, 71, 0, CompletionNames{}, 0, 0xFFFFFF);
        AddFrame(5, 40, 215, 118, -1);
        bar = AddProgressBar(10, 170, 150, 14, -1, kBarRest, kBarFill, 0);
        bar->SetValue(50);
        // With 30 as the last argument, where the first bar has 0, the panel makes a ProgBarGrid,
        // whose ticks and labels the picture test looks for.
        grid = AddProgressBar(60, 200, 200, 14, -1, kBarRest, kGridFill, 30);
        grid->SetValue(25);
        // The strip spans x 240 to 400 with tabs 50 wide and 40 high, so the three tabs cover 240
        // to 390. The click test and the picture test compute their points from these numbers.
        tabStrips_.push_back(std::make_unique<PropPageBase>(GetHwnd(), Rect{240, 10, 400, 150}, 50, 40, kBack));
        strip = tabStrips_.back().get();
        strip->page = currentPage;
        strip->SetFont(SharedArialFont());
        strip->AddTab("A", "one");
        strip->AddTab("B", "two");
        strip->AddTab("C", "");
        // The middle tab is made current so that a closed tab lies on either side of it, and a
        // click on the third is a real change.
        strip->SelectTab(1);
        return GetHwnd();
    }

    std::vector<Call> calls;
    std::vector<std::string> keys;
    std::vector<std::pair<int, int>> tabClicks;
    bool *deleted = nullptr;
    winlib::Button *go = nullptr;
    winlib::Button *check = nullptr;
    ProgBar *bar = nullptr;
    ProgBar *grid = nullptr;
    PropPageBase *strip = nullptr;

protected:
    // Records the flag as the hook finds it, which checks that the panel updates its Shift state
    // before it calls the hook.
    void OnShiftKey() override { keys.push_back(ShiftFlag() ? "shift on" : "shift off"); }
    // Derives the number from the scan code in bits 16 to 23: F5 has 0x3F, and 0x3F - 0x3A is 5.
    // The sum holds for F1 to F10 only, because the scan codes of F11 and F12 do not follow on;
    // F12's 0x58 comes out as 30.
    void OnFunctionKey(LPARAM keyData) override { keys.push_back("F" + std::to_string(((keyData >> 16) & 0xFF) - 0x3A)); }
    bool OnControlKey(WPARAM virtualKey, LPARAM) override
    {
        keys.push_back(std::string("ctrl ") + static_cast<char>(virtualKey));
        // Only S is answered with true. The letter is recorded before that, so Ctrl+A appears in
        // keys as well although its answer is false.
        return virtualKey == 'S';
    }
    void OnTabClick(int s, int tab) override { tabClicks.emplace_back(s, tab); }
};

class PanelTest : public ::testing::Test {
protected:
    // The demo configuration's names, read once for all the tests.
    static const RvxDatabase *Demo()
    {
        // The lambda runs on the first call only, and the database is never deleted, so pointers
        // to it stay valid for panels in every later test.
        static RvxDatabase *db = [] {
            auto *d = new RvxDatabase();
            d->Build((std::string(TAVI_SOURCE_DIR) + "/examples/config").c_str(), nullptr, nullptr);
            return d;
        }();
        return db;
    }
    void SetUp() override
    {
        // The comma expression makes a static initialiser out of a call whose result isn't needed:
        // MakeAppState runs once per process, before the first test builds a panel, and not again
        // for later tests.
        static const bool loaded = (MakeAppState(), true);
        (void)loaded;
        // A failed ASSERT here skips the test body, but TearDown still runs, which is why it must
        // cope with a panel that was never made. Resetting an empty unique_ptr does nothing.
        ASSERT_NE(SharedGlyphFont(), nullptr);
        ASSERT_NE(SharedLabelFont(), nullptr);
        // Hidden: the display server then has no focus of its own to give it.
        ASSERT_NE(other_.Create(0, nullptr, "other", WS_POPUP, 600, 500, 100, 60), nullptr);
        panel_ = std::make_unique<TestPanel>();
        ASSERT_NE(panel_->Build(Names()), nullptr);
        h_ = panel_->GetHwnd();
        Pump();
    }
    void TearDown() override
    {
        // The panel goes before the other members, while lock_ still exists, and the pump
        // afterwards clears messages that its windows left in the queue so that the next test
        // starts without them.
        panel_.reset();
        Pump();
    }
    // The names carry the address of lock_, so a panel built with them must not outlive the
    // fixture. lock_ is declared before panel_ and is thus destroyed after it.
    CompletionNames Names() { return CompletionNames{Demo(), &lock_}; }
    void ClickField(TestPanel *p, int i)
    {
        // Clicks 10 right of and 5 below the field's top left corner. SendMessage has run the
        // panel's handler by the time it returns; the pump then delivers whatever that handler
        // posted.
        const Rect &r = p->Field(i)->Bounds();
        SendMessageA(p->GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 10, r.top + 5));
        SendMessageA(p->GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(r.left + 10, r.top + 5));
        Pump();
    }
    void Type(HWND to, const char *text)
    {
        // Sends WM_CHAR alone, with no key-down before it, so the hooks for keys see nothing. The
        // cast to unsigned char keeps a character above 0x7F from being sign-extended into a huge
        // wParam.
        for (const char *c = text; *c; ++c)
            SendMessageA(to, WM_CHAR, static_cast<unsigned char>(*c), 1);
        Pump();
    }
    int Count(int index) const
    {
        return static_cast<int>(std::count_if(panel_->calls.begin(), panel_->calls.end(),
                                              [&](const TestPanel::Call &c) { return c.index == index; }));
    }
    // True only for a list that exists, has a window and is visible. The null checks let a test
    // ask before any completion has been opened.
    bool ListShows() const
    {
        ListCol *l = panel_->CompletionList();
        return l && l->GetHwnd() && IsWindowVisible(l->GetHwnd());
    }

    RecursiveLock lock_;
    winlib::Window other_;
    std::unique_ptr<TestPanel> panel_;
    HWND h_ = nullptr;
};

TEST_F(PanelTest, ButtonsAndFieldsFireTheirCommandsWithTheirArguments)
{
    // AddButton picks the class from the style: BS_PUSHBUTTON gives a DrCButtonA, BS_AUTOCHECKBOX
    // a CButtonColor.
    ASSERT_NE(dynamic_cast<DrCButtonA *>(panel_->go), nullptr) << "a plain push button";
    ASSERT_NE(dynamic_cast<CButtonColor *>(panel_->check), nullptr) << "a check box is coloured";
    // A control's id is 1024 plus the index of its first command entry, so Go has 1024 + 0 and
    // Check, whose entries begin at 3, has 1027.
    EXPECT_EQ(GetDlgCtrlID(panel_->go->GetHwnd()), 1024);
    EXPECT_EQ(GetDlgCtrlID(panel_->check->GetHwnd()), 1027);
    // Two buttons with three entries each and five fields with two each: 6 + 10 = 16. Labels, the
    // frame, bars and tabs add none.
    ASSERT_EQ(panel_->Commands().Count(), 16);

    // A click: the button's own command and its press and release.
    const HWND go = panel_->go->GetHwnd();
    SendMessageA(go, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(go, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Pump();
    EXPECT_EQ(Count(0), 1);
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(Count(2), 1);
    // Sorted by index, because the test requires each entry to fire once with its argument but
    // does not fix the order of press, release and command.
    std::vector<TestPanel::Call> sorted = panel_->calls;
    std::sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.index < b.index; });
    EXPECT_EQ(sorted, (std::vector<TestPanel::Call>{{0, 11}, {1, 12}, {2, 13}})) << "each with its argument";

    // A double click presses twice.
    panel_->calls.clear();
    // This is how Windows reports a double click: the second press arrives as WM_LBUTTONDBLCLK in
    // place of a second WM_LBUTTONDOWN. A button that ignored it would show only one press here.
    SendMessageA(go, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(go, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageA(go, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(go, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Pump();
    EXPECT_EQ(Count(1), 2);
    EXPECT_EQ(Count(2), 2);
    EXPECT_EQ(Count(0), 2);

    // The check box has no press or release commands.
    panel_->calls.clear();
    const HWND check = panel_->check->GetHwnd();
    SendMessageA(check, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(check, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Pump();
    EXPECT_EQ(panel_->calls, (std::vector<TestPanel::Call>{{3, 21}}));
    // Names entry 4, the check box's empty press entry, with notification code 0 in the high word.
    // Dispatch moves LastCommandIndex there, yet calls stays at one because there is no callback
    // to run.
    EXPECT_EQ(SendMessageA(h_, WM_COMMAND, 1024 + 4, 0), 0);
    EXPECT_EQ(panel_->LastCommandIndex(), 4) << "an entry without callback is still dispatched";
    EXPECT_EQ(panel_->calls.size(), 1u);
    // The low word names entry 0, which does have a callback, so only the nonzero code in the high
    // word can keep it from running.
    SendMessageA(h_, WM_COMMAND, MAKEWPARAM(1024, BN_DBLCLK), reinterpret_cast<LPARAM>(go));
    EXPECT_EQ(panel_->calls.size(), 1u) << "only notification code 0 is a command";

    // Enter in the first field runs its callback; its Esc has none.
    panel_->calls.clear();
    ClickField(panel_.get(), 0);
    EXPECT_EQ(panel_->FocusedField(), 0);
    // The \r is Enter. It runs entry 6 and must not end up in the text itself, which stays "12".
    Type(h_, "12\r");
    EXPECT_STREQ(panel_->Field(0)->Text(), "12");
    EXPECT_EQ(panel_->calls, (std::vector<TestPanel::Call>{{6, 31}}));
    Type(h_, "\x1b");
    EXPECT_EQ(panel_->LastCommandIndex(), 7);
    EXPECT_EQ(panel_->calls.size(), 1u);
    // The fifth field's Enter message names its own entry.
    EXPECT_EQ(SendMessageA(h_, 6024 + 14, 0, 0), 0);
    // Message 6024 + n runs entry n directly. The fifth field has number 4, so its Enter entry is
    // 6 + 2 * 4 = 14.
    EXPECT_EQ(panel_->calls.back(), (TestPanel::Call{14, 71}));

    // The completion fields share the panel's one list.
    auto *names = dynamic_cast<VarList *>(panel_->Field(1));
    auto *functions = dynamic_cast<FuncList *>(panel_->Field(2));
    ASSERT_NE(names, nullptr);
    ASSERT_NE(functions, nullptr);
    // A VarList must not pass as a FuncList, otherwise the two kinds could not be told apart by a
    // cast.
    EXPECT_EQ(dynamic_cast<FuncList *>(panel_->Field(1)), nullptr);
    EXPECT_EQ(functions->listValue, 7);
    ASSERT_NE(panel_->CompletionList(), nullptr);
    EXPECT_EQ(names->List(), panel_->CompletionList());
    EXPECT_EQ(functions->List(), panel_->CompletionList());
}

TEST_F(PanelTest, TabMovesTheFocusAroundTheFieldsAndEntersAnEdit)
{
    ClickField(panel_.get(), 0);
    ASSERT_EQ(GetFocus(), h_);
    // Each step starts from the state the previous one left, so the rows can't be reordered.
    // Forward the focus goes 0, 1, 2, 4, 0, past the disabled 3; with Shift held it goes back 0,
    // 4, 2. The arrow keys follow the same order. In the key-up row bits 30 and 31 mark a key that
    // was down and is being released.
    const struct {
        const char *what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int focused;
    } steps[] = {
        {"Tab", WM_CHAR, 9, 0x0F0001, 1},
        {"Tab", WM_CHAR, 9, 0x0F0001, 2},
        {"Tab over the disabled field", WM_CHAR, 9, 0x0F0001, 4},
        {"Tab from the last wraps", WM_CHAR, 9, 0x0F0001, 0},
        {"left Shift down", WM_KEYDOWN, VK_SHIFT, 0x2A0001, 0},
        {"Shift+Tab from the first wraps", WM_CHAR, 9, 0x0F0001, 4},
        {"Shift+Tab", WM_CHAR, 9, 0x0F0001, 2},
        {"left Shift up", WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC02A0001u), 2},
        {"Down", WM_KEYDOWN, VK_DOWN, Extended(0x50), 4},
        {"Up", WM_KEYDOWN, VK_UP, Extended(0x48), 2},
    };
    for (const auto &s : steps) {
        SendMessageA(h_, s.message, s.wParam, s.lParam);
        Pump();
        EXPECT_EQ(panel_->FocusedField(), s.focused) << s.what;
        TextButton *f = panel_->Field(s.focused);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->HasFocus()) << s.what;
        // The system caret has to stand where the field itself says it belongs; a field that got
        // the focus flag but left the caret in the old field would fail here. POINT's members are
        // 32 bits wide, which allows the casts for CaretPoint.
        POINT caret{}, expected{};
        GetCaretPos(&caret);
        f->CaretPoint(reinterpret_cast<std::int32_t *>(&expected.x), reinterpret_cast<std::int32_t *>(&expected.y));
        EXPECT_EQ(caret.x, expected.x) << s.what;
        EXPECT_EQ(caret.y, expected.y) << s.what;
    }
    EXPECT_EQ(panel_->keys, (std::vector<std::string>{"shift on", "shift off"}));
    EXPECT_TRUE(panel_->calls.empty()) << "no edit was made";

    // An edited field gets its Enter before the focus leaves it.
    ClickField(panel_.get(), 4);
    // One typed character marks the field as edited, which shows in its background. That mark
    // decides whether leaving the field fires its Enter entry; the moves above, without typing,
    // fired nothing.
    Type(h_, "5");
    EXPECT_EQ(PlainColor(panel_->Field(4)->Background()), baseWnd::kEditedColor);
    // Tab alone has to do three things: run entry 14 with the new text in place, take back the
    // edited colour and wrap the focus to field 0.
    SendMessageA(h_, WM_CHAR, 9, 0x0F0001);
    Pump();
    EXPECT_EQ(panel_->calls, (std::vector<TestPanel::Call>{{14, 71}}));
    EXPECT_STREQ(panel_->Field(4)->Text(), "5");
    EXPECT_NE(PlainColor(panel_->Field(4)->Background()), baseWnd::kEditedColor) << "entered";
    EXPECT_EQ(panel_->FocusedField(), 0);

    // A click outside every field leaves none focused.
    SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 200));
    // The widest fields end at x = 210, so the click at 300,200 hits none of them; -1 stands for
    // no focused field.
    EXPECT_EQ(panel_->FocusedField(), -1);
}

TEST_F(PanelTest, KeysReachTheirHooks)
{
    // Bit 30 of lParam says that the key was already down, which is how 0x403F0001 is a repeat of
    // F5. Ctrl has to be taken from the key messages themselves, as sent messages don't change the
    // keyboard state of the system. F12 reports 30 because of the subtraction in OnFunctionKey.
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char *got;  // null: nothing
    } keys[] = {
        {WM_KEYDOWN, VK_F5, 0x3F0001, "F5"},
        {WM_KEYDOWN, VK_F5, 0x403F0001, nullptr},  // held down: repeated
        {WM_KEYDOWN, VK_F12, 0x580001, "F30"},    // F12's scan code 0x58
        {WM_KEYDOWN, 'S', 0x1F0001, nullptr},      // no Ctrl yet
        {WM_KEYDOWN, VK_CONTROL, 0x1D0001, nullptr},
        {WM_KEYDOWN, 'S', 0x1F0001, "ctrl S"},
        {WM_KEYDOWN, 'A', 0x1E0001, "ctrl A"},
        {WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC01D0001u), nullptr},
        {WM_KEYDOWN, 'S', 0x1F0001, nullptr},
    };
    for (const auto &k : keys) {
        // Emptied before each step, so that a hook firing at the wrong step is caught there and
        // not covered up by earlier entries. The panel's Ctrl state does carry over from row to
        // row.
        panel_->keys.clear();
        SendMessageA(h_, k.message, k.wParam, k.lParam);
        if (k.got) {
            EXPECT_EQ(panel_->keys, std::vector<std::string>{k.got}) << std::hex << k.lParam;
        } else {
            EXPECT_TRUE(panel_->keys.empty()) << std::hex << k.lParam;
        }
    }
    // Losing the focus clears Shift and Ctrl.
    SetFocus(h_);
    SendMessageA(h_, WM_KEYDOWN, VK_CONTROL, 0x1D0001);
    SendMessageA(h_, WM_KEYDOWN, VK_SHIFT, 0x2A0001);
    EXPECT_TRUE(panel_->CtrlFlag());
    EXPECT_TRUE(panel_->ShiftFlag());
    // The panel was given the focus first; without it this call would send it no WM_KILLFOCUS and
    // the flags would stay set. Clearing them matters because the key-up goes to whichever window
    // has the focus by then.
    SetFocus(other_.GetHwnd());
    Pump();
    EXPECT_FALSE(panel_->CtrlFlag());
    EXPECT_FALSE(panel_->ShiftFlag());
}

TEST_F(PanelTest, CompletionListHidesWhenTheFocusLeavesPanelAndList)
{
    ClickField(panel_.get(), 1);
    Type(h_, "t");
    ASSERT_TRUE(ListShows());
    const HWND list = panel_->CompletionList()->GetHwnd();
    EXPECT_EQ(GetFocus(), list);
    // Three names of the demo configuration match "t"; a change to that configuration can change
    // this count.
    EXPECT_EQ(panel_->CompletionList()->Model().Count(), 3);
    // A move in the list writes the entry into the field, through the panel.
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    EXPECT_STREQ(panel_->Field(1)->Text(), "table");
    EXPECT_EQ(panel_->FocusedField(), 1) << "the field keeps the focus while the list has it";

    // The focus moves from the list's window, not the panel's, so the panel has to learn of it
    // through the list in order to let go of its field.
    SetFocus(other_.GetHwnd());
    Pump();
    EXPECT_FALSE(ListShows()) << "the focus went from the list to another window";
    EXPECT_EQ(panel_->FocusedField(), -1);
    EXPECT_FALSE(panel_->Field(1)->HasFocus());

    // The list goes when the panel itself loses the focus to another window.
    ClickField(panel_.get(), 2);
    Type(h_, "ru");
    ASSERT_TRUE(ListShows()) << "the function field uses the same list";
    EXPECT_STREQ(panel_->CompletionList()->Model().At(0), "run_test");
    // Sent by hand to choose its wParam, the window that receives the focus. For the list the
    // panel must keep everything open; for any other window it hides the list and unfocuses the
    // field.
    SendMessageA(h_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(panel_->CompletionList()->GetHwnd()), 0);
    EXPECT_TRUE(ListShows()) << "the focus went to the list";
    SendMessageA(h_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(other_.GetHwnd()), 0);
    EXPECT_FALSE(ListShows());
    EXPECT_EQ(panel_->FocusedField(), -1);
}

TEST_F(PanelTest, PanelInAParentHidesItsListAndKeepsItsField)
{
    winlib::Window container;
    ASSERT_NE(container.Create(0, nullptr, "container", WS_POPUP | WS_VISIBLE, 30, 30, 440, 280), nullptr);
    // Declared after the container and so destroyed before it. The other way round, destroying the
    // parent window would destroy the child's window under a live panel object.
    TestPanel child;
    ASSERT_NE(child.Build(Names(), container.GetHwnd()), nullptr);
    const Rect &r = child.Field(1)->Bounds();
    SendMessageA(child.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 10, r.top + 5));
    Type(child.GetHwnd(), "t");
    ListCol *list = child.CompletionList();
    ASSERT_TRUE(list && IsWindowVisible(list->GetHwnd()));
    SetFocus(other_.GetHwnd());
    Pump();
    EXPECT_FALSE(IsWindowVisible(list->GetHwnd())) << "the focus went from the list to another window";

    // The list's word that it lost the focus comes by post; when the focus
    // is back in the panel by then, the field keeps it.
    SendMessageA(child.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - 3, r.top + 5));
    // The click has put the focus back into field 1, which is the state the late message must not
    // undo.
    ASSERT_EQ(child.FocusedField(), 1);
    // The last argument carries the list's handle and marks the message as news from the list. The
    // panel's own loss of focus, sent at the end of the test, has 0 there and must unfocus the
    // field.
    PostMessageA(child.GetHwnd(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(container.GetHwnd()),
                 reinterpret_cast<LPARAM>(list->GetHwnd()));
    Pump();
    if (GetFocus() == child.GetHwnd()) {  // the display server may move the focus on its own
        EXPECT_EQ(child.FocusedField(), 1) << "a late word of the list unfocused the field";
    }
    // The panel's own loss of the focus lets the field go.
    SendMessageA(child.GetHwnd(), WM_KILLFOCUS, reinterpret_cast<WPARAM>(other_.GetHwnd()), 0);
    EXPECT_EQ(child.FocusedField(), -1);
}

std::string TempFile(const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    // GetTempPathA returns a path with a trailing backslash, so the name can follow directly. The
    // process id keeps two runs of the tests at the same time from sharing files.
    return std::string(dir) + std::to_string(GetCurrentProcessId()) + "_" + name;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An ASSERT in a helper returns from the helper only; the calling test goes on and fails
    // later, at its own checks. CREATE_ALWAYS drops any older content.
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(f);
}

std::string ReadBytes(const std::string &path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file reads as an empty string, so callers see a size of 0 where the file was never
    // written. At most 4096 bytes are read; the files here have 44 and 600.
    if (f == INVALID_HANDLE_VALUE)
        return {};
    char buf[4096];
    DWORD got = 0;
    ReadFile(f, buf, sizeof buf, &got, nullptr);
    CloseHandle(f);
    return std::string(buf, got);
}

HANDLE Open(const std::string &path, bool write)
{
    // Share mode 0 keeps the file from being opened a second time while this handle is open, so
    // each test step closes it before the next one reads or writes. Writing starts from an empty
    // file.
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

TEST_F(PanelTest, PlacementAndFieldTextsAreSavedAndRestored)
{
    const std::string placement = TempFile("tavi_panel_place.sav");
    const std::string texts = TempFile("tavi_panel_texts.sav");
    DeleteFileA(placement.c_str());

    // A panel the user closes deletes itself and leaves its placement.
    bool deleted = false;
    // Made with new and never deleted here: the WM_CLOSE below destroys it, and closing must not
    // be used after that. The leftover placement file was removed first, so the one read later can
    // only come from this close.
    auto *closing = new TestPanel(winlib::Lifetime::DeletesItself);
    closing->deleted = &deleted;
    ASSERT_NE(closing->Build(Names()), nullptr);
    CopyText(closing->placementFile, sizeof closing->placementFile, placement.c_str());
    SetWindowPos(closing->GetHwnd(), nullptr, 123, 77, 430, 260, SWP_NOZORDER | SWP_NOACTIVATE);
    const char *values[] = {"1.5", "2^speed", "run_test", ""};
    // 119 characters plus the NUL fill a record of 120 bytes exactly. The loop takes this text for
    // field 4, because values has no fifth entry.
    const std::string longest(119, 'w');
    for (int i = 0; i < 5; ++i)
        closing->Field(i)->SetText(i == 4 ? longest.c_str() : values[i]);
    HANDLE f = Open(texts, true);
    closing->SaveFieldTexts(f);
    CloseHandle(f);
    SendMessageA(closing->GetHwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ReadBytes(placement).size(), 44u);
    const std::string saved = ReadBytes(texts);
    ASSERT_EQ(saved.size(), 5u * 120u);
    // The second record begins at byte 120. The explicit length 8 makes the comparison include the
    // NUL after the seven characters.
    EXPECT_EQ(saved.substr(120, 8), std::string("2^speed\0", 8));

    // Another panel takes them back: placed but hidden, the texts in order.
    f = Open(placement, false);
    EXPECT_TRUE(panel_->LoadSettings(f));
    CloseHandle(f);
    EXPECT_FALSE(IsWindowVisible(h_)) << "the owner shows it";
    RECT wr;
    GetWindowRect(h_, &wr);
    // The fixture's panel was built at 40,40 with a width of 420, so 123, 77 and 430 can only have
    // come from the file.
    EXPECT_EQ(wr.left, 123);
    EXPECT_EQ(wr.top, 77);
    EXPECT_EQ(wr.right - wr.left, 430);
    f = Open(texts, false);
    panel_->LoadFieldTexts(f);
    CloseHandle(f);
    EXPECT_STREQ(panel_->Field(0)->Text(), "1.5");
    EXPECT_STREQ(panel_->Field(1)->Text(), "2^speed");
    EXPECT_STREQ(panel_->Field(2)->Text(), "run_test");
    EXPECT_EQ(std::string(panel_->Field(4)->Text()), longest);

    // A file written with fewer fields sets only the first ones; a record
    // without its NUL is cut to 119 characters.
    for (int i = 0; i < 5; ++i)
        panel_->Field(i)->SetText("old");
    // The file has 245 bytes: a record of 120 without a NUL, a second one of 6 + 114, and 5 bytes
    // of a third. The first is cut, the second is taken whole, and the incomplete third must leave
    // its field at "old".
    WriteBytes(texts, std::string(120, 'x') + std::string("second", 6) + std::string(114, '\0') + "short");
    f = Open(texts, false);
    panel_->LoadFieldTexts(f);
    CloseHandle(f);
    EXPECT_EQ(std::string(panel_->Field(0)->Text()), std::string(119, 'x'));
    EXPECT_STREQ(panel_->Field(1)->Text(), "second");
    EXPECT_STREQ(panel_->Field(2)->Text(), "old") << "a short record sets nothing";
    EXPECT_STREQ(panel_->Field(4)->Text(), "old");
    panel_->LoadFieldTexts(INVALID_HANDLE_VALUE);

    // A damaged placement moves nothing.
    std::string bad = ReadBytes(placement);
    bad[8] = 99;  // show command
    WriteBytes(placement, bad);
    // Moves the window away from the stored 123, so that the left edge of 10 checked below proves
    // that the refused record wasn't applied.
    SetWindowPos(h_, nullptr, 10, 20, 430, 260, SWP_NOZORDER | SWP_NOACTIVATE);
    f = Open(placement, false);
    EXPECT_FALSE(panel_->LoadSettings(f));
    CloseHandle(f);
    GetWindowRect(h_, &wr);
    EXPECT_EQ(wr.left, 10);
    DeleteFileA(placement.c_str());
    DeleteFileA(texts.c_str());
}

TEST_F(PanelTest, ToolTipTextsAreCutTo79Characters)
{
    // NMTTDISPINFOA has room for 80 characters, NUL included, which leaves 79 for the text. One
    // tip of 100 and one short tip show that only the long one is cut.
    const std::string longTip(100, 't');
    winlib::Button *b = panel_->AddButton(10, 220, 40, 20, "x", nullptr, BS_PUSHBUTTON, longTip.c_str(), 0, -1, -1);
    for (const auto &c : {std::make_pair(panel_->go, std::string("Start it")), std::make_pair(b, std::string(79, 't'))}) {
        // Filled in the way a tooltip control asks for its text. With TTF_IDISHWND the idFrom
        // member is the button's window handle rather than a number, and the answer 1 means that a
        // text was supplied.
        NMTTDISPINFOA info{};
        info.hdr.hwndFrom = panel_->ToolTips().GetHwnd();
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(c.first->GetHwnd());
        info.hdr.code = TTN_NEEDTEXTA;
        info.uFlags = TTF_IDISHWND;
        EXPECT_EQ(SendMessageA(h_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)), 1);
        EXPECT_EQ(std::string(info.lpszText), c.second);
    }
    NMTTDISPINFOA none{};
    none.hdr.code = TTN_NEEDTEXTA;
    EXPECT_EQ(SendMessageA(h_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&none)), 0) << "id 0 has no text";
}

TEST_F(PanelTest, ClickOnATabSelectsIt)
{
    SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(240 + 120, 20));
    // The click lies 120 right of the strip's left edge, and 120 / 50 is tab 2. The first number
    // is the strip, 0 being the only one on the panel.
    EXPECT_EQ(panel_->tabClicks, (std::vector<std::pair<int, int>>{{0, 2}}));
    SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(240 + 120, 20));
    EXPECT_EQ(panel_->tabClicks.size(), 1u) << "the current tab";
    EXPECT_EQ(panel_->strip->State().Current(), 2);
}

TEST_F(PanelTest, PictureOfThePanel)
{
    RECT rc;
    GetClientRect(h_, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "panel.bmp"));
    // The point 230,180 lies right of the first bar, above the second and below the tab strip,
    // where no widget draws.
    EXPECT_EQ(shot.Pixel(230, 180), kBack) << "the background";

    // The tab strip: every pixel of its outline as the memory drawing has it.
    const Rect &s = panel_->strip->State().Bounds();
    // Draws the expected outline in memory for the same bounds, with three tabs and tab 1 current.
    // The fill 0x123456 is none of the stroke colours, so the loop can skip everything that isn't
    // part of the outline.
    MemoryBitmap outline(rc.right, rc.bottom, 0x123456);
    PaintTabStrip(&outline, TabStripStrokes(TabStripGeometry{s.left, s.top, s.right, s.bottom, 50, 40, 3, 1},
                                            PropPageBase::kDark, PropPageBase::kLight, kBack));
    int edges = 0, wrong = 0;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x) {
            const Color c = outline.Pixel(x, y);
            if (c != PropPageBase::kDark && c != PropPageBase::kLight)
                continue;
            ++edges;
            // The count goes up on each mismatch, but only the first five are reported one by one;
            // a shifted strip would otherwise flood the log.
            if (shot.Pixel(x, y) != c && ++wrong <= 5)
                ADD_FAILURE() << "tab strip pixel " << x << "," << y << " is " << std::hex << shot.Pixel(x, y);
        }
    // Guards the comparison itself: an empty outline would have no wrong pixels either.
    EXPECT_GT(edges, 500);
    EXPECT_EQ(wrong, 0);
    // Row 41 is just below the 40 high tabs. 50 + 20 falls under tab 1, the current one, where the
    // border is left out, and 100 + 20 under tab 2, where it is drawn.
    EXPECT_EQ(shot.Pixel(s.left + 50 + 20, s.top + 41), kBack) << "open under the current tab";
    EXPECT_EQ(shot.Pixel(s.left + 100 + 20, s.top + 41), PropPageBase::kLight) << "closed under the others";

    // The bars: filled up to the value, the rest in the rest colour.
    const Rect &in = panel_->bar->Geometry().Inner();
    const int mid = (in.top + in.bottom) / 2;
    EXPECT_EQ(shot.Pixel(in.left + 5, mid), kBarFill);
    // The points stay 2 and 3 pixels away from the edge of the fill, so the test doesn't depend on
    // which side the edge pixel itself belongs to.
    EXPECT_EQ(shot.Pixel(panel_->bar->Geometry().FillPosition() - 2, mid), kBarFill);
    EXPECT_EQ(shot.Pixel(panel_->bar->Geometry().FillPosition() + 3, mid), kBarRest);
    EXPECT_EQ(shot.Pixel(in.right - 2, mid), kBarRest);
    auto *grid = dynamic_cast<ProgBarGrid *>(panel_->grid);
    ASSERT_NE(grid, nullptr);
    ASSERT_GT(grid->TickCount(), 2);
    const Rect &gi = grid->Geometry().Inner();
    // The expected positions come from the grid's own ticks rather than from fixed numbers, so the
    // test follows a change of the bar's size. &Tick(0) is used as the start of an array of
    // TickCount ticks.
    const auto ticks = GridTickLines(&grid->Tick(0), grid->TickCount(), gi, false, 0);
    for (const GridTickLine &t : ticks)
        EXPECT_EQ(shot.Pixel(t.x, t.bottom - 3), ProgBarGrid::kTickColor) << "tick at " << t.x;
    EXPECT_EQ(shot.Pixel(ticks.back().x - 3, gi.bottom - 4), kBarRest) << "between the ticks";
    int labelInk = 0;
    for (int y = gi.top - 5; y < gi.bottom + 5; ++y)
        for (int x = 0; x < grid->Bounds().left - 1; ++x)
            labelInk += shot.Pixel(x, y) == ProgBarGrid::kLabelColor;
    EXPECT_GT(labelInk, 5) << "the minimum left of the bar";
    // The outer rectangle has to reach past the bar on both sides, since it must also cover the
    // labels that stand beyond its ends.
    EXPECT_LT(grid->OuterRect().left, grid->Bounds().left - 2);
    EXPECT_GT(grid->OuterRect().right, grid->Bounds().right + 2);

    // A button's face.
    RECT br;
    GetWindowRect(panel_->go->GetHwnd(), &br);
    // GetWindowRect answers in screen coordinates, while the picture has the panel's client area
    // at 0,0, hence the conversion. The point near the lower left corner keeps clear of the border
    // and of the caption in the middle.
    POINT at{br.left + 4, br.bottom - 5};
    ScreenToClient(h_, &at);
    EXPECT_EQ(shot.Pixel(at.x, at.y), GetSysColor(COLOR_BTNFACE)) << "the push button's face";
    // The label and the frame.
    int ink = 0;
    // Counts pixels in exactly the label's colour around its place at 10,47. Only a minimum is
    // asked for, because the number depends on the font.
    for (int y = 45; y < 62; ++y)
        for (int x = 10; x < 55; ++x)
            ink += shot.Pixel(x, y) == 0x800000u;
    EXPECT_GT(ink, 10) << "the label's text";
}

}  // namespace
}  // namespace tavi
