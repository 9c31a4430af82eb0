/*
 * Drives the popup list windows and the completion fields with real window messages, then checks
 * the model state, the messages that reach the owner and the pixels drawn. A fixture creates a
 * visible owner window, and the list or field under test is given its handle. Input goes in
 * through SendMessageA, usually followed by Pump so that queued messages have arrived before
 * results are read. Owner only records what it is told, while FieldOwner feeds it back into a
 * VarList, which closes the loop from list to owner to field. Colours are COLORREF values, blue in
 * the high byte, so 0x00FFFF is yellow.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavi/windows/font/glyph_render.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/lists/completion.h"
#include "tavi/windows/lists/list_window.h"
#include "tavi/windows/lists/var_list.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// Records what a list posts to its owner.
class Owner : public winlib::Window {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Messages in order of arrival. Tests clear it before the action they measure, so its size is
    // the number of messages that action caused.
    std::vector<Got> got;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Bit 24 of lParam marks an extended key, so a plain key press such as lParam 0x1E0001
        // goes to the base class and is not recorded. WM_KILLFOCUS counts only when both
        // parameters are nonzero; the system's own message does not use lParam.
        if (message == UM_LIST_ENTER || message == UM_LIST_CHOICE || message == WM_CHAR ||
            (message == WM_KEYDOWN && (lParam & (1 << 24))) || (message == WM_KILLFOCUS && lParam != 0 && wParam)) {
            got.push_back({message, wParam, lParam});
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
};

// Builds the lParam of an extended key press: the scan code in bits 16 to 23, a repeat count of 1
// and the extended bit 24. Extended(0x48) gives 0x1480001.
LPARAM Extended(int scan) { return (static_cast<LPARAM>(scan) << 16) | 1 | (1 << 24); }

// Holds six entries in a list four rows high, so both scrolling and the two ends can be reached
// with a few keys.
class ListColTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(SharedGlyphFont(), nullptr);
        ASSERT_NE(owner_.Create(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200), nullptr);
        list_ = std::make_unique<ListCol>(ListCol::kDefaultBackground, 100, 40, false);
        // Four rows: 2 + 4 x 13 + 1 pixels of client height.
        ASSERT_NE(list_->CreateList(RECT{0, 0, 160, 2 + 4 * 13 + 1}, owner_.GetHwnd(), UM_LIST_ENTER, WS_POPUP),
                  nullptr);
        h_ = list_->GetHwnd();
        for (const char *t : {"2^speed", "2^spe_max", "2^spe_min", "2^spe_ref", "2^spe_x [8]", "2^spe_y"})
            list_->Model().AddItem(t, 0x02000000);
        // Each entry begins with "2^", so a grey length of 2 covers exactly that prefix in every
        // row.
        list_->SetGreyLength(2);
        list_->Model().Select(-1);
        list_->SetPlace(10, 30, 160, 2 + 4 * 13 + 1);
        list_->Popup();
        RECT rc;
        GetClientRect(h_, &rc);
        if (rc.bottom != 2 + 4 * 13 + 1) {  // a border or bars took room: make the client four rows
            RECT w;
            GetWindowRect(h_, &w);
            // The window grows by just what the client lacks: a client 51 pixels high adds 55 - 51
            // = 4 to the window height. Width, position and activation are left alone.
            SetWindowPos(h_, nullptr, 0, 0, w.right - w.left, (w.bottom - w.top) + (2 + 4 * 13 + 1 - rc.bottom),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        Pump();
        // Creating and showing the list may already have told the owner something; dropping it
        // lets each test count from zero.
        owner_.got.clear();
    }
    void Key(int vk, int scan)
    {
        SendMessageA(h_, WM_KEYDOWN, vk, Extended(scan));
        Pump();
    }
    // Members are destroyed in reverse order, so the list goes before the owner window whose
    // handle it was given.
    Owner owner_;
    std::unique_ptr<ListCol> list_;
    HWND h_ = nullptr;
};

TEST_F(ListColTest, MovesPostTheChoiceOnceEach)
{
    ASSERT_EQ(list_->Model().VisibleRows(), 4);
    EXPECT_TRUE(IsWindowVisible(h_));
    RECT w;
    GetWindowRect(h_, &w);
    POINT origin{0, 0};
    ClientToScreen(owner_.GetHwnd(), &origin);
    EXPECT_EQ(w.left, origin.x + 10) << "placed from the owner's client origin";
    EXPECT_EQ(w.top, origin.y + 30);

    // Each step starts from the state the previous one left, so the order matters. With six
    // entries and four rows the top can reach 6 - 4 = 2, which is why the first Page Down stops
    // there and the second moves only the selection. Page Up then returns the top to 0 and pulls
    // selection 5 back to 3, the last row in view.
    const struct {
        int vk, scan;
        int selection, top;
    } steps[] = {
        {VK_UP, 0x48, 3, 0},     // no selection: the last visible row
        {VK_DOWN, 0x50, 4, 1},   // scrolls
        {VK_NEXT, 0x51, 4, 2},   // the selection stays in view
        {VK_NEXT, 0x51, 5, 2},   // at the end: the last entry
        {VK_PRIOR, 0x49, 3, 0},
        {VK_UP, 0x48, 2, 0},
    };
    for (const auto &s : steps) {
        owner_.got.clear();
        Key(s.vk, s.scan);
        EXPECT_EQ(list_->Model().Selection(), s.selection) << s.vk;
        EXPECT_EQ(list_->Model().Top(), s.top) << s.vk;
        ASSERT_EQ(owner_.got.size(), 1u) << s.vk;
        EXPECT_EQ(owner_.got[0].message, UM_LIST_CHOICE);
        EXPECT_EQ(static_cast<int>(owner_.got[0].wParam), s.selection);
        EXPECT_EQ(owner_.got[0].lParam, 2) << "the grey length";
        // The marker row counts from the top of the window, not of the model: selection 4 with top
        // 1 is row 3.
        EXPECT_EQ(list_->MarkerRow(), s.selection - s.top);
    }

    // A click selects the row under it; a click below the last entry does
    // nothing; a double-click acts as Enter in the field.
    owner_.got.clear();
    // The height is 2 + 26 + 5 = 33, and (33 - 2) / 13 gives row 2, which is entry 2 because the
    // top is 0. Entry 2 was already selected by the last step, so a click posts the choice even
    // when the selection does not change.
    SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 2 + 2 * 13 + 5));
    Pump();
    EXPECT_EQ(list_->Model().Selection(), 2);
    ASSERT_EQ(owner_.got.size(), 1u);
    EXPECT_EQ(owner_.got[0].wParam, 2u);
    owner_.got.clear();
    // The double-click arrives at the owner as the character 13, the same message as a typed
    // Enter, and no further choice message comes with it.
    SendMessageA(h_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(30, 2 + 2 * 13 + 5));
    Pump();
    ASSERT_EQ(owner_.got.size(), 1u);
    EXPECT_EQ(owner_.got[0].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(owner_.got[0].wParam, 13u);
}

TEST_F(ListColTest, FieldKeysGoToTheOwnerAndEscHides)
{
    // Characters and editing keys belong to the field even while the list has the input, so the
    // list has to hand them on with message and wParam unchanged.
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool toOwner;
    } cases[] = {
        {WM_CHAR, 'x', 1, true},
        {WM_CHAR, 8, 1, true},
        {WM_KEYDOWN, VK_HOME, Extended(0x47), true},
        {WM_KEYDOWN, VK_LEFT, Extended(0x4B), true},
        {WM_KEYDOWN, VK_DELETE, Extended(0x53), true},
        {WM_KEYDOWN, 'A', 0x1E0001, false},
    };
    for (const auto &c : cases) {
        owner_.got.clear();
        SendMessageA(h_, c.message, c.wParam, c.lParam);
        Pump();
        if (c.toOwner) {
            ASSERT_EQ(owner_.got.size(), 1u) << c.wParam;
            EXPECT_EQ(owner_.got[0].message, c.message);
            EXPECT_EQ(owner_.got[0].wParam, c.wParam);
        } else {
            EXPECT_TRUE(owner_.got.empty()) << c.wParam;
        }
    }
    EXPECT_EQ(list_->Model().Count(), 6) << "removal is disabled";
    // No Pump is needed here, since the list must already be hidden when SendMessageA returns.
    SendMessageA(h_, WM_CHAR, 27, 1);
    EXPECT_FALSE(IsWindowVisible(h_));
}

// Counts the pixels that match a colour exactly. The right and bottom edges are excluded, so
// neighbouring rows can be measured without counting a pixel twice, and an empty rectangle gives
// 0.
int PixelsIn(const Dib &d, int x0, int y0, int x1, int y1, COLORREF c)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += d.Pixel(x, y) == c;
    return n;
}

TEST_F(ListColTest, PictureOfACompletionList)
{
    Key(VK_UP, 0x48);  // the fourth row selected
    RECT rc;
    GetClientRect(h_, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "completion_list.bmp"));
    // Text starts after a 2 pixel margin and a 10 pixel marker column. Glyphs are 8 pixels wide,
    // so the grey "2^" fills x 12 to 27 and the five letters of "speed" fill x 28 to 67.
    const int textX = 2 + 10;
    const auto rowTop = [](int row) { return 2 + row * 13; };
    EXPECT_EQ(shot.Pixel(1, 1), 0xFFF5E6u) << "the list's background";
    EXPECT_GT(PixelsIn(shot, textX, rowTop(0), textX + 16, rowTop(1), 0x808080), 0) << "the grey 2^";
    EXPECT_EQ(PixelsIn(shot, textX + 16, rowTop(0), textX + 56, rowTop(1), 0x808080), 0) << "the name is not grey";
    EXPECT_GT(PixelsIn(shot, textX + 16, rowTop(0), textX + 56, rowTop(1), 0x000000), 0) << "the name in black";
    // Sampled close to the right edge, past the end of the text, so that the pixel shows the row's
    // paper and not part of a glyph.
    EXPECT_EQ(shot.Pixel(rc.right - 3, rowTop(3) + 6), 0x00FFFFu) << "the selected row is yellow";
    EXPECT_EQ(shot.Pixel(rc.right - 3, rowTop(2) + 6), 0xFFF5E6u) << "the others are not";
    // The marker colour is the background subtracted from white: 0xFFFFFF - 0xFFF5E6 = 0x000A19.
    EXPECT_GT(PixelsIn(shot, 2, rowTop(3), 10, rowTop(4), 0x000A19), 0) << "the marker, inverted background";
    EXPECT_EQ(PixelsIn(shot, 2, rowTop(2), 10, rowTop(3), 0x000A19), 0) << "on the selected row only";
    // Rows are 13 pixels apart but glyphs are 12 high. The last pixel row must still be painted in
    // the row's own colour, or a selected row would show a stripe of the normal background.
    EXPECT_EQ(PixelsIn(shot, textX, rowTop(0) + 12, rc.right, rowTop(0) + 13, 0xFFF5E6), rc.right - textX)
        << "the pixel row below the glyphs is the row's paper";
    EXPECT_EQ(PixelsIn(shot, textX, rowTop(3) + 12, rc.right, rowTop(3) + 13, 0x00FFFF), rc.right - textX);
}

// ---- completion fields over the demo configuration

namespace field_test {

constexpr UINT kAddAll = WM_APP + 0x200;

// Stands in for a window that holds a completion field: it turns keys into OnKey calls and list
// choices into AcceptListChoice calls. The field pointer is used without a null test, so it must
// be set before a key, choice or paint message is handled.
class FieldOwner : public winlib::Window {
public:
    VarList *field = nullptr;
    int shiftResets = 0;
    int addAlls = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_CHAR:
            field->OnKey(static_cast<int>(wParam), false, false);
            return 0;
        case WM_KEYDOWN:
            // Unpacks what Extended packs: lParam 0x14F0001 becomes scan code 0x4F with the
            // extended flag set. Characters take the branch above and pass their code with the
            // flag false.
            field->OnKey(static_cast<int>((lParam >> 16) & 0xFF), (lParam & (1 << 24)) != 0, false);
            return 0;
        case WM_KEYUP:
            // Counts only key-up messages with exactly scan code 0x2A and a repeat count of 1;
            // other key-ups are swallowed without being counted.
            shiftResets += lParam == 0x2A0001;
            return 0;
        case kAddAll:
            ++addAlls;
            return 0;
        case UM_LIST_CHOICE:
            // The pair is the same as the one the ListCol tests check: the selected entry in
            // wParam and the grey length in lParam.
            field->AcceptListChoice(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also validates the update region. Without it Windows would keep
            // generating WM_PAINT and the message queue would never run empty.
            HDC dc = BeginPaint(GetHwnd(), &ps);
            field->Draw(dc, true);
            EndPaint(GetHwnd(), &ps);
            return 0;
        }
        default:
            return Window::WindowProc(message, wParam, lParam);
        }
    }
};

class CompletionFieldTest : public ::testing::Test {
protected:
    // The database is built once from the example configuration and shared by all tests of the
    // suite, so a test must not change it. The lock and the owner window are new for each test.
    static void SetUpTestSuite()
    {
        db_ = new RvxDatabase();
        db_->Build((std::string(TAVI_SOURCE_DIR) + "/examples/config").c_str(), nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(SharedGlyphFont(), nullptr);
        ASSERT_NE(owner_.Create(0, nullptr, "fields", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300), nullptr);
    }
    // Creates a field, places it and makes it the owner's current one. A later call redirects the
    // keys to the newer field, which lets one test use several in turn; the caller keeps
    // ownership.
    template <typename Field>
    std::unique_ptr<Field> Make()
    {
        auto f = std::make_unique<Field>(owner_.GetHwnd(), 0x02000000, 0, 0, 40, CompletionNames{db_, &lock_});
        f->Place(20, 20, 220, 36, true);
        owner_.field = f.get();
        return f;
    }
    void Type(const char *text)
    {
        for (const char *p = text; *p; ++p)
            SendMessageA(owner_.GetHwnd(), WM_CHAR, static_cast<unsigned char>(*p), 1);
        Pump();
    }
    std::vector<std::string> Listed(const VarList &f) const
    {
        std::vector<std::string> v;
        // A field may have no list yet. The null test in the loop condition then gives an empty
        // result, the same as for a list without entries.
        for (int i = 0; f.List() && i < f.List()->Model().Count(); ++i)
            v.push_back(f.List()->Model().At(i));
        return v;
    }
    static RvxDatabase *db_;
    RecursiveLock lock_;
    FieldOwner owner_;
};
RvxDatabase *CompletionFieldTest::db_ = nullptr;

TEST_F(CompletionFieldTest, PartlyTypedVariableNameIsCompletedFromTheList)
{
    auto f = Make<VarList>();
    Type("t");
    ASSERT_NE(f->ListWindow(), nullptr);
    EXPECT_TRUE(IsWindowVisible(f->ListWindow()));
    EXPECT_EQ(Listed(*f), (std::vector<std::string>{"table [100]", "task_st [8]", "tmask [8]"}));
    EXPECT_GE(owner_.shiftResets, 1) << "the owner's Shift state is cleared after a completion key";
    RECT list, owner;
    GetWindowRect(f->ListWindow(), &list);
    GetWindowRect(owner_.GetHwnd(), &owner);
    // The owner is a borderless popup, so its window corner is also its client origin. The field
    // was placed with left 20 and bottom 36; the list starts one pixel further left and one below.
    EXPECT_EQ(list.left, owner.left + 20 - 1) << "under the field";
    EXPECT_EQ(list.top, owner.top + 36 + 1);

    Type("a");
    EXPECT_EQ(Listed(*f), (std::vector<std::string>{"table [100]", "task_st [8]"}));
    // Down in the list: the first entry; its name without the size goes
    // into the field.
    SendMessageA(f->ListWindow(), WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    EXPECT_STREQ(f->Text(), "table");
    SendMessageA(f->ListWindow(), WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    EXPECT_STREQ(f->Text(), "task_st");

    // The caret stays where it was; End and typing go to the field through
    // the list.
    EXPECT_EQ(f->CaretColumn(), 2);
    // The key travels from the list to the owner and from there into OnKey. The caret moves from
    // 2, after the typed "ta", to 7, the length of "task_st".
    SendMessageA(f->ListWindow(), WM_KEYDOWN, VK_END, Extended(0x4F));
    Pump();
    EXPECT_EQ(f->CaretColumn(), 7);
    SendMessageA(f->ListWindow(), WM_CHAR, 'x', 1);
    Pump();
    EXPECT_STREQ(f->Text(), "task_stx");
    EXPECT_FALSE(IsWindowVisible(f->ListWindow())) << "nothing begins with it";
}

TEST_F(CompletionFieldTest, SlaveAndIndexAreKeptAroundTheChosenName)
{
    auto f = Make<VarList>();
    Type("2^wa");
    // The typed slave prefix is part of the listed name and is greyed, so choosing the entry must
    // not put "2^" into the field twice.
    EXPECT_EQ(Listed(*f), std::vector<std::string>{"2^wave64 [8]"});
    EXPECT_EQ(f->List()->GreyLength(), 2);
    SendMessageA(f->ListWindow(), WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    EXPECT_STREQ(f->Text(), "2^wave64");

    auto g = Make<VarList>();
    Type("tab[3]");
    // Only "tab" is matched and replaced. The index typed after it is put back behind the chosen
    // name, while the listed size [100] is dropped.
    EXPECT_EQ(Listed(*g), std::vector<std::string>{"table [100]"});
    SendMessageA(g->ListWindow(), WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    EXPECT_STREQ(g->Text(), "table[3]");

    auto h = Make<VarList>();
    Type("40^sp");
    EXPECT_TRUE(Listed(*h).empty()) << "no slave 40";
    // A field that never had a match may not have created its window at all, so both a null handle
    // and a hidden window are accepted.
    EXPECT_TRUE(h->ListWindow() == nullptr || !IsWindowVisible(h->ListWindow()));
}

TEST_F(CompletionFieldTest, FunctionNamesAndAPictureOfThePopup)
{
    auto f = Make<FuncList>();
    Type("ru");
    ASSERT_EQ(Listed(*f), std::vector<std::string>{"run_test"});
    SendMessageA(f->ListWindow(), WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    EXPECT_STREQ(f->Text(), "run_test");

    auto g = Make<VarList>();
    Type("s");
    ASSERT_GE(Listed(*g).size(), 3u);
    SendMessageA(g->ListWindow(), WM_KEYDOWN, VK_DOWN, Extended(0x50));
    Pump();
    RECT rc;
    GetClientRect(g->ListWindow(), &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(g->ListWindow(), &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "completion_popup.bmp"));
    // Row 0 is sampled at y 2 + 6 = 8 and row 1 at 2 + 13 + 6 = 21, about the middle of each row
    // and near the right edge, away from short names.
    EXPECT_EQ(shot.Pixel(rc.right - 2, 2 + 6), 0x00FFFFu) << "the first row is selected";
    EXPECT_EQ(shot.Pixel(rc.right - 2, 2 + 13 + 6), 0xFFF5E6u);
    EXPECT_GT(PixelsIn(shot, 12, 2, 12 + 8 * 5, 2 + 12, 0x000000), 0) << "a name in black";
}

TEST_F(CompletionFieldTest, AddAllButtonUnderListsOfTwoOrMore)
{
    // Built directly because Make does not pass the last arguments; kAddAll is the message the
    // owner counts when the button is used.
    VarList f(owner_.GetHwnd(), 0x02000000, 0, 0, 40, CompletionNames{db_, &lock_}, nullptr, 0x02FFFFFF, kAddAll);
    f.Place(20, 20, 220, 36, true);
    owner_.field = &f;
    Type("t");
    auto *list = dynamic_cast<ListColAddAll *>(f.List());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->Button(), nullptr);
    EXPECT_TRUE(IsWindowVisible(list->Button()));
    RECT client, button;
    GetClientRect(list->GetHwnd(), &client);
    GetWindowRect(list->Button(), &button);
    // GetWindowRect gives screen coordinates, so the corner is converted to the list's client area
    // before it is compared with the fixed offsets.
    POINT at{button.left, button.top};
    ScreenToClient(list->GetHwnd(), &at);
    EXPECT_EQ(at.x, 2);
    EXPECT_EQ(at.y, client.bottom - 23);
    EXPECT_EQ(list->Model().VisibleRows(), 3) << "the rows keep above the button";

    // Sends what a real button click would send to its parent. There is no Pump afterwards, so
    // kAddAll must reach the owner before SendMessageA returns.
    SendMessageA(list->GetHwnd(), WM_COMMAND, MAKEWPARAM(ListColAddAll::kButtonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(list->Button()));
    EXPECT_EQ(owner_.addAlls, 1);
    EXPECT_FALSE(IsWindowVisible(list->GetHwnd()));

    // The hidden list does not clear the field: "t" is still there, so the text becomes "tab" and
    // one name is left.
    Type("ab");
    ASSERT_EQ(Listed(f), std::vector<std::string>{"table [100]"});
    EXPECT_FALSE(IsWindowVisible(list->Button())) << "one entry: no button";
}

// A reload on another thread replaces the name tables: a field reads them
// only under the controller's database lock.
TEST_F(CompletionFieldTest, NamesAreReadUnderTheDatabaseLock)
{
    // Carries the data to and from the typing thread. That thread creates its own owner and field
    // because a window's messages are handled by the thread that created it.
    struct Typing {
        RvxDatabase *db;
        RecursiveLock *lock;
        HANDLE started, done;
        // Starts at -1 so that a thread which never got this far can be told from one that found
        // no names.
        int listed = -1;
        static DWORD WINAPI Run(void *p)
        {
            auto *t = static_cast<Typing *>(p);
            FieldOwner owner;
            owner.Create(0, nullptr, "typing", WS_POPUP | WS_VISIBLE, 60, 60, 300, 200);
            VarList f(owner.GetHwnd(), 0x02000000, 0, 0, 40, CompletionNames{t->db, t->lock});
            f.Place(20, 20, 220, 36, true);
            owner.field = &f;
            // Signalled only once the windows are ready, so the short wait in the test measures
            // OnKey and not window creation.
            SetEvent(t->started);
            f.OnKey('t', false, false);
            t->listed = f.List() ? f.List()->Model().Count() : 0;
            SetEvent(t->done);
            return 0;
        }
    } typing{db_, &lock_, CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    // The lock is taken before the thread starts; otherwise OnKey could finish before the test had
    // locked anything.
    lock_.Enter();
    HANDLE thread = CreateThread(nullptr, 0, &Typing::Run, &typing, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(typing.started, 30000), WAIT_OBJECT_0);
    // A timeout is the wanted result here: OnKey has to be blocked. After Leave the same event
    // must be set and all three names starting with "t" counted.
    EXPECT_EQ(WaitForSingleObject(typing.done, 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the field listed names while the database was locked";
    lock_.Leave();
    EXPECT_EQ(WaitForSingleObject(typing.done, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(typing.listed, 3);
    // The done event is set before the thread destroys its field and owner. Waiting for the thread
    // itself keeps the lock and the data on this stack alive until it has finished with them.
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(typing.started);
    CloseHandle(typing.done);
}

}  // namespace field_test

// ---- the plain list of the histories

class ListBoxTest : public ::testing::Test {
protected:
    static constexpr UINT kNotify = UM_LIST_ENTER;
    void SetUp() override
    {
        ASSERT_NE(SharedGlyphFont(), nullptr);
        ASSERT_NE(owner_.Create(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200), nullptr);
        list_ = std::make_unique<ListBox>(0x000000, 50, 0xFFFFFF, 40);
        ASSERT_NE(list_->CreatePopup(10, 20, 120, 80, owner_.GetHwnd(), kNotify), nullptr);
        h_ = list_->GetHwnd();
        for (const char *t : {"first", "a history entry longer than the list is wide", "third", "fourth", "fifth",
                              "sixth", "seventh", "eighth"})
            list_->Model().InsertAt(0, t);
        list_->Model().Select(-1);
        list_->Popup();
        Pump();
        owner_.got.clear();
    }
    // The same send-then-Pump sequence for any message, so checks can follow directly.
    void Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        SendMessageA(h_, message, wParam, lParam);
        Pump();
    }
    SCROLLINFO Bar(int which) const
    {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(h_, which, &si);
        return si;
    }
    Owner owner_;
    std::unique_ptr<ListBox> list_;
    HWND h_ = nullptr;
};

TEST_F(ListBoxTest, KeysWheelAndClicks)
{
    ListModel &m = list_->Model();
    EXPECT_TRUE(IsWindowVisible(h_));
    EXPECT_EQ(GetFocus(), h_) << "a popped-up list takes the focus";
    const int rows = m.VisibleRows();
    ASSERT_GE(rows, 2);
    ASSERT_LT(rows, 8);
    RECT w;
    GetWindowRect(h_, &w);
    POINT origin{0, 0};
    ClientToScreen(owner_.GetHwnd(), &origin);
    EXPECT_EQ(w.left, origin.x + 10);
    EXPECT_EQ(w.top, origin.y + 20);
    EXPECT_EQ(w.right - w.left, 120);

    Send(WM_KEYDOWN, VK_DOWN, Extended(0x50));
    EXPECT_EQ(m.Selection(), 0) << "Down without a selection: the first entry";
    Send(WM_KEYDOWN, VK_DOWN, Extended(0x50));
    EXPECT_EQ(m.Selection(), 1);
    Send(WM_KEYDOWN, VK_DOWN, 0x500001);
    EXPECT_EQ(m.Selection(), 1) << "only extended keys move it";
    Send(WM_KEYDOWN, VK_NEXT, Extended(0x51));
    EXPECT_EQ(m.Top(), rows);
    // The high word holds the signed wheel distance, and a negative one moves down. The selection
    // is read after this first turn because Page Down's effect on it is not checked, then compared
    // with the turn back.
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA));
    const int afterWheel = m.Selection();
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA));
    EXPECT_EQ(m.Selection(), afterWheel - 1) << "one entry per wheel message";
    const SCROLLINFO v = Bar(SB_VERT);
    // The scroll range is counted in entries from 0, so eight entries give a maximum of 7. With
    // the page set to the visible rows, Windows limits the position to 7 - rows + 1.
    EXPECT_EQ(v.nMax, 7);
    EXPECT_EQ(static_cast<int>(v.nPage), rows);
    EXPECT_EQ(v.nPos, m.Top());

    // Delete removes the selected entry.
    Send(WM_KEYDOWN, VK_HOME, Extended(0x47));
    m.Select(2);
    // Copied into a string because At returns a pointer into the model, whose contents change with
    // the removal.
    const std::string removed = m.At(2);
    Send(WM_KEYDOWN, VK_DELETE, Extended(0x53));
    EXPECT_EQ(m.Count(), 7);
    EXPECT_NE(std::string(m.At(2)), removed);
    list_->SetDeleteAllowed(false);
    Send(WM_KEYDOWN, VK_DELETE, Extended(0x53));
    EXPECT_EQ(m.Count(), 7);

    // Enter and a click tell the owner; Esc hides the list.
    Send(WM_CHAR, 13);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 5));
    // Nothing has been cleared since SetUp, so a total of 2 also shows that the moves, the wheel
    // and both Delete presses sent the owner nothing it records.
    ASSERT_EQ(owner_.got.size(), 2u) << "the notify message for each";
    EXPECT_EQ(owner_.got[0].message, kNotify);
    EXPECT_EQ(owner_.got[1].message, kNotify);
    EXPECT_TRUE(IsWindowVisible(h_));
    Send(WM_CHAR, 27);
    EXPECT_FALSE(IsWindowVisible(h_));
}

TEST_F(ListBoxTest, LongEntriesScrollSideways)
{
    ListModel &m = list_->Model();
    m.Select(-1);
    list_->UpdateLayout();
    const int chars = m.VisibleChars();
    ASSERT_GT(chars, 5);
    ASSERT_LT(chars, 45);
    // The long entry is below the first rows: scroll it into view.
    while (m.EntryAtRow(m.VisibleRows() - 1) >= 0 && std::strlen(m.At(m.EntryAtRow(m.VisibleRows() - 1))) < 20 &&
           m.Top() + m.VisibleRows() < m.Count())
        Send(WM_VSCROLL, SB_LINEDOWN);
    const int longest = m.LongestShown();
    // The text has 44 characters and the list was made with an entry width of 40, which leaves 39.
    ASSERT_EQ(longest, 39) << "cut to the entry width";
    SCROLLINFO hs = Bar(SB_HORZ);
    EXPECT_EQ(hs.nMax, longest - 1);
    EXPECT_EQ(static_cast<int>(hs.nPage), chars);
    EXPECT_EQ(hs.nPos, 0);

    Send(WM_HSCROLL, SB_LINERIGHT);
    Send(WM_HSCROLL, SB_LINERIGHT);
    EXPECT_EQ(m.FirstChar(), 2);
    EXPECT_EQ(Bar(SB_HORZ).nPos, 2);
    // Sixty steps are more than the 39 - chars positions there are, so the loop is bound to run
    // into the limit. With 12 visible characters it would be 27.
    for (int i = 0; i < 60; ++i)
        Send(WM_HSCROLL, SB_LINERIGHT);
    EXPECT_EQ(m.FirstChar(), longest - chars) << "stops with the end of the longest entry in view";
    Send(WM_HSCROLL, SB_LINELEFT);
    EXPECT_EQ(m.FirstChar(), longest - chars - 1);
    Send(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 5));
    EXPECT_EQ(m.FirstChar(), 5);

    // The picture: the long entry's sixth character first.
    const int row = [&] {
        for (int r = 0; r < m.VisibleRows(); ++r)
            if (m.EntryAtRow(r) >= 0 && std::strlen(m.At(m.EntryAtRow(r))) == 39)
                return r;
        return -1;
    }();
    ASSERT_GE(row, 0);
    RECT rc;
    GetClientRect(h_, &rc);
    Dib shot(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &shot));
    ASSERT_TRUE(testing_support::SaveArtifact(shot, "history_list.bmp"));
    MemoryBitmap expected(rc.right, rc.bottom, 0xFFFFFF);
    const char *shown = m.At(m.EntryAtRow(row)) + 5;
    // Draws the expected row glyph by glyph, 8 pixels apart, from the sixth character on. The text
    // cannot run out, because a first character of 5 is only allowed when 5 + chars is at most 39.
    for (int i = 0; i < chars; ++i)
        RenderGlyph(&expected, GlyphSet::Builtin(), static_cast<unsigned char>(shown[i]), 2 + i * 8,
                    2 + row * list_->RowHeight(), 0x000000, 0xFFFFFF);
    // Compares just the 12 pixel rows of the glyphs and the width of the visible characters, so
    // scroll bars and other rows do not matter.
    EXPECT_EQ(shot.Differences(expected, 2, 2 + row * list_->RowHeight(), chars * 8, 12, "scrolled row"), 0);

    // A vertical scroll starts the rows at their first character again.
    Send(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(m.FirstChar(), 0);
    m.Clear();
    EXPECT_EQ(m.FirstChar(), 0);
}

}  // namespace
}  // namespace tavi
