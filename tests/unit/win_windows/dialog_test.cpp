// A code-built dialog driven by real messages: typing and editing keys in
// its drawn fields, focus moving between fields, the closing message to the
// owner, tool tip texts, coloured buttons and the picture it paints.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavi/core/entry/app_state.h"
#include "tavi/windows/controls/field_paint.h"
#include "tavi/windows/dialogs/base_dlg.h"
#include "tavi/windows/font/glyph_set.h"
#include "tavi/windows/font/text_font.h"
#include "tests/unit/win_windows/capture_dib.h"

namespace tavi {
namespace {

using testing_support::Dib;
using testing_support::Pump;

// COLORREF holds its bytes as blue, green, red from the top, so this is red F0, green F0, blue E0.
constexpr COLORREF kDialogBack = 0xE0F0F0;
// The two messages a field is given for Enter and Esc. They are distinct application messages, so
// a window procedure can tell them apart from system messages and from UM_DIALOG_CLOSED.
constexpr UINT kEnter = winlib::kAppMessageFirst + 0x41;
constexpr UINT kEscMsg = winlib::kAppMessageFirst + 0x42;

// The owner: records the messages the dialog sends it.
class Owner : public winlib::Window {
public:
    // Message and wParam in the order of arrival; lParam is not kept.
    std::vector<std::pair<UINT, WPARAM>> got;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // kEnter and kEscMsg are meant for the dialog. Recording them here as well lets a test
        // notice one that went to the owner by mistake: the list must stay empty after Enter and
        // hold just UM_DIALOG_CLOSED after Esc.
        if (message == UM_DIALOG_CLOSED || message == kEnter || message == kEscMsg) {
            got.emplace_back(message, wParam);
            return 0;
        }
        return DefWindowProc(message, wParam, lParam);
    }
};

class TestDialog : public DLG_BGCOLOR {
public:
    explicit TestDialog(HWND owner) : DLG_BGCOLOR(owner, kDialogBack) {}
    // Creates the window first, because each field needs its handle, then adds one label and three
    // fields. Returns null, with nothing added, if the window can't be made.
    HWND Build()
    {
        const RECT rc{30, 30, 30 + 320, 30 + 200};
        HWND h = Create(nullptr, "Test dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, rc, nullptr);
        if (!h)
            return nullptr;
        // The label and the fields are handed to the dialog by pointer; the test deletes none of
        // them itself.
        STRW *label = new STRW;
        InitLabel(label, "Address", 10, 20, 0x800000, 0, kDialogBack, 40, nullptr);
        AddLabel(label);
        for (int i = 0; i < 3; ++i) {
            // The dialog's own handle is the window the field draws into, so the field's kEnter
            // comes back to WindowProc below and not to the owner.
            TextButton *f = new TextButton(h, 0x000000, kEnter, kEscMsg, 0xFFFFFF, nullptr);
            // Fields span 80 to 180 across and have tops at 15, 40 and 65. Each is 17 high, which
            // leaves 8 free pixels between neighbours.
            f->Place(80, 15 + 25 * i, 80 + 100, 15 + 25 * i + 17, true);
            AddField(f);
        }
        return h;
    }
    std::vector<int> functionKeys;
    int enters = 0;

protected:
    // Keeps the whole key data, not just the scan code, so a test can tell a first key-down from a
    // repeat.
    void OnFunctionKey(LPARAM key) override { functionKeys.push_back(static_cast<int>(key)); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Counted and swallowed; everything else must go on to the base class, which does the work
        // under test.
        if (message == kEnter) {
            ++enters;
            return 0;
        }
        return DLG_BGCOLOR::WindowProc(message, wParam, lParam);
    }
};

class DialogTest : public ::testing::Test {
protected:
    // The static runs MakeAppState once per process, however many tests use the fixture. The owner
    // has to exist before the dialog, which takes its handle. A failed ASSERT here skips the test
    // body but TearDown still runs, with dlg_ possibly null.
    void SetUp() override
    {
        // What the library makes at load: its labels then draw in the
        // shared label font, as in the library's own dialogs.
        static const bool loaded = (MakeAppState(), true);
        (void)loaded;
        ASSERT_NE(SharedGlyphFont(), nullptr);
        ASSERT_NE(SharedLabelFont(), nullptr);
        ASSERT_NE(owner_.Create(0, nullptr, "owner", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50), nullptr);
        dlg_ = new TestDialog(owner_.GetHwnd());
        dlg_->dialogId = 7;
        ASSERT_NE(dlg_->Build(), nullptr);
        h_ = dlg_->GetHwnd();
    }
    void TearDown() override
    {
        // The dialog goes first, while owner_ is still alive as a member; the Pump after it
        // handles what is left in the queue.
        delete dlg_;
        Pump();
    }
    // Presses and releases 3 pixels inside the right edge and 5 below the top, in client
    // coordinates: (177, 20) for field 0. The bounds are read from the field, so the helper
    // follows a change of layout.
    void Click(int field)
    {
        const Rect &r = dlg_->Field(field)->Bounds();
        SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - 3, r.top + 5));
        SendMessageA(h_, WM_LBUTTONUP, 0, MAKELPARAM(r.right - 3, r.top + 5));
    }
    // SendMessage returns after the dialog has handled the character, so text and caret can be
    // checked at once; only posted results need a Pump. The cast keeps codes above 127 from being
    // sign-extended into wParam.
    void Type(const char *text)
    {
        for (const char *p = text; *p; ++p)
            SendMessageA(h_, WM_CHAR, static_cast<unsigned char>(*p), 1);
    }
    // The virtual key in wParam is always 0, so the dialog has to recognise keys by the scan code
    // in the key data.
    void Key(LPARAM keyData, bool up = false) { SendMessageA(h_, up ? WM_KEYUP : WM_KEYDOWN, 0, keyData); }

    Owner owner_;
    TestDialog *dlg_ = nullptr;
    HWND h_ = nullptr;
};

// Key data as Windows packs it: repeat count in the low word, scan code in bits 16 to 23,
// extended-key flag in bit 24. kLeft is thus count 1, scan code 4B, extended.
constexpr LPARAM kLeft = 0x014B0001, kHome = 0x01470001, kEnd = 0x014F0001, kDown = 0x01500001,
                 kUp = 0x01480001;
// The two Shift keys differ in their scan codes, 2A and 36, which is all the dialog gets to tell
// them apart.
constexpr LPARAM kLeftShift = 0x2A0001, kRightShift = 0x360001;

TEST_F(DialogTest, EditingKeysInAField)
{
    // Chars uses text and leaves key at 0; the two key kinds use key and pass a null text.
    struct Step {
        enum { Chars, KeyDown, KeyUp } kind;
        const char *text;
        LPARAM key = 0;
    };
    const struct {
        const char *what;
        std::vector<Step> steps;
        const char *text;
        // Caret column counted from 0. In the first case "abc" leaves it at 3, Left moves it to 2,
        // and the inserted X puts it back at 3.
        int caret;
        // The start is where selecting began and the end is where the caret went, so the start can
        // be the larger: Shift + Home after "hello" gives 5 and 0.
        int selStart, selEnd;  // equal: no selection
    } cases[] = {
        {"typing and an insertion", {{Step::Chars, "abc"}, {Step::KeyDown, nullptr, kLeft}, {Step::Chars, "X"}},
         "abXc", 3, 0, 0},
        {"backspace", {{Step::Chars, "12"}, {Step::Chars, "\b"}}, "1", 1, 0, 0},
        {"left Shift + Home selects",
         {{Step::Chars, "hello"}, {Step::KeyDown, nullptr, kLeftShift}, {Step::KeyDown, nullptr, kHome},
          {Step::KeyUp, nullptr, kLeftShift}},
         "hello", 0, 5, 0},
        {"typing replaces the selection",
         {{Step::Chars, "hello"}, {Step::KeyDown, nullptr, kLeftShift}, {Step::KeyDown, nullptr, kHome},
          {Step::KeyUp, nullptr, kLeftShift}, {Step::Chars, "Z"}},
         "Z", 1, 0, 0},
        {"right Shift does not select",
         {{Step::Chars, "hello"}, {Step::KeyDown, nullptr, kRightShift}, {Step::KeyDown, nullptr, kHome}},
         "hello", 0, 0, 0},
    };
    for (const auto &c : cases) {
        // All cases share field 0, so each begins by emptying it and clicking into it.
        TextButton *f = dlg_->Field(0);
        f->SetText("");
        Click(0);
        ASSERT_EQ(dlg_->FocusedField(), 0) << c.what;
        for (const Step &s : c.steps) {
            if (s.kind == Step::Chars)
                Type(s.text);
            else
                Key(s.key, s.kind == Step::KeyUp);
        }
        EXPECT_STREQ(f->Text(), c.text) << c.what;
        EXPECT_EQ(f->CaretColumn(), c.caret) << c.what;
        // Without a selection only the equality of both ends counts; the zeros in the table are
        // not compared with the field's values.
        if (c.selStart != c.selEnd) {
            EXPECT_EQ(f->SelectionStart(), c.selStart) << c.what;
            EXPECT_EQ(f->SelectionEnd(), c.selEnd) << c.what;
        } else {
            EXPECT_EQ(f->SelectionStart(), f->SelectionEnd()) << c.what << ": no selection";
        }
        // Releases left Shift even where a case never pressed it, so no held Shift leaks into the
        // next case or the Enter below.
        Key(kLeftShift, true);
    }
    // Enter is posted to the window the field draws into.
    Type("\r");
    // The count changes only when the posted message is dispatched, so it must not be checked
    // before this.
    Pump();
    EXPECT_EQ(dlg_->enters, 1);
    EXPECT_TRUE(owner_.got.empty());
}

TEST_F(DialogTest, UpAndDownMoveTheFocusWithWrapAndSkipDisabledFields)
{
    Click(0);
    Key(kDown);
    EXPECT_EQ(dlg_->FocusedField(), 1);
    // The dialog's caret underlines the first cell of the field.
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    // Both are client coordinates. Field 1 has its corner at (80, 40), so the caret is expected at
    // (84, 53).
    EXPECT_EQ(caret.x, dlg_->Field(1)->Bounds().left + 4);
    EXPECT_EQ(caret.y, dlg_->Field(1)->Bounds().top + 12 + 1);
    // With field 2 disabled, Down from 1 must pass it and reach 0, and Up from 0 must pass it and
    // reach 1.
    dlg_->Field(2)->SetEnabled(false);
    Key(kDown);
    EXPECT_EQ(dlg_->FocusedField(), 0) << "the disabled last field is skipped, the list wraps";
    Key(kUp);
    EXPECT_EQ(dlg_->FocusedField(), 1) << "up wraps to the last field that takes it";
    // Field 1 still has the focus when it is disabled; the click that follows must leave no field
    // focused.
    dlg_->Field(0)->SetEnabled(false);
    dlg_->Field(1)->SetEnabled(false);
    Click(1);
    EXPECT_EQ(dlg_->FocusedField(), -1) << "a disabled field takes no click";
    // A point right of the fields, which end at 180, and below the last one.
    SendMessageA(h_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 150));
    EXPECT_EQ(dlg_->FocusedField(), -1);
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, -10) << "no field: the caret is out of sight";
    EXPECT_EQ(caret.y, -10);
    // Function keys: only a first key-down.
    Key(0x3F0001);
    // The same key with bit 30 set, meaning it was already down: an auto-repeat, which must not
    // reach the hook. No field has the focus here, so the hook doesn't depend on one.
    Key(0x403F0001);
    ASSERT_EQ(dlg_->functionKeys.size(), 1u);
    EXPECT_EQ(dlg_->functionKeys[0], 0x3F0001);
}

TEST_F(DialogTest, EscPostsTheClosingMessageAndTheDialogStays)
{
    Click(0);
    Type("abc");
    Type("\x1b");
    // The closing message is posted, so the owner has recorded nothing before this.
    Pump();
    ASSERT_EQ(owner_.got.size(), 1u);
    EXPECT_EQ(owner_.got[0].first, UM_DIALOG_CLOSED);
    // SetUp gave the dialog the number 7; it travels in wParam.
    EXPECT_EQ(owner_.got[0].second, 7u) << "the dialog identifier";
    EXPECT_TRUE(IsWindow(h_)) << "the owner destroys it, not the dialog";
    EXPECT_STREQ(dlg_->Field(0)->Text(), "abc") << "the field never sees Esc";
    // DefWindowProc would destroy the window on WM_CLOSE, so the dialog has to handle it and ask
    // its owner instead, as with Esc.
    SendMessageA(h_, WM_CLOSE, 0, 0);  // the close box
    Pump();
    EXPECT_EQ(owner_.got.size(), 2u);
    EXPECT_TRUE(IsWindow(h_));

    // Without an owner the request is dropped.
    TestDialog orphan(nullptr);
    ASSERT_NE(orphan.Build(), nullptr);
    SendMessageA(orphan.GetHwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(IsWindow(orphan.GetHwnd()));
    // Still the two earlier messages: the orphan's request did not stray to this owner.
    EXPECT_EQ(owner_.got.size(), 2u);
}

TEST_F(DialogTest, ToolTipTextsAndColouredButtons)
{
    const RECT br{200, 120, 290, 145};
    // The results are 0 for a button made, 1 for an index out of range, such as 40 or -1, and 2
    // for an index already in use.
    EXPECT_EQ(dlg_->AddColorButton(40, 0x0000FF, "x", BS_PUSHBUTTON | WS_VISIBLE, br, nullptr, 101), 1);
    EXPECT_EQ(dlg_->AddColorButton(-1, 0x0000FF, "x", BS_PUSHBUTTON | WS_VISIBLE, br, nullptr, 101), 1);
    ASSERT_EQ(dlg_->AddColorButton(3, 0x0000FF, "Start", BS_PUSHBUTTON | WS_VISIBLE, br, nullptr, 101), 0);
    EXPECT_EQ(dlg_->AddColorButton(3, 0x0000FF, "again", BS_PUSHBUTTON | WS_VISIBLE, br, nullptr, 102), 2);
    CButtonColor *b = dlg_->ColorButton(3);
    ASSERT_NE(b, nullptr);
    // No background was passed to AddColorButton; the button takes over the dialog's.
    EXPECT_EQ(b->Background(), kDialogBack);

    // The colour message the button's parent gets is answered by the button.
    HDC dc = GetDC(h_);
    // wParam carries the device context and lParam the button. The handler sets the colours in
    // that context and returns the brush, so the colours must be read before the context is
    // released.
    const LRESULT brush = SendMessageA(h_, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(b->GetHwnd()));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), dlg_->Brush());
    EXPECT_EQ(GetTextColor(dc), 0x0000FFu);
    EXPECT_EQ(GetBkColor(dc), kDialogBack);
    ReleaseDC(h_, dc);

    // Longer than the 80-character buffer of NMTTDISPINFOA, which holds 79 characters and the
    // closing null.
    const std::string longText(100, 't');
    ASSERT_TRUE(dlg_->ToolTips().AddTool(b->GetHwnd(), longText.c_str()));
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = dlg_->ToolTips().GetHwnd();
    // With TTF_IDISHWND the identifier is the tool's window handle, the one given to AddTool
    // above.
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(b->GetHwnd());
    info.hdr.code = TTN_NEEDTEXTA;
    info.uFlags = TTF_IDISHWND;
    EXPECT_EQ(SendMessageA(h_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(std::string(info.lpszText), std::string(79, 't')) << "cut to 79 characters";
    info.hdr.idFrom = 0;
    info.uFlags = 0;
    EXPECT_EQ(SendMessageA(h_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info)), 0) << "id 0 has no text";
}

TEST_F(DialogTest, PictureOfTheDialog)
{
    // Leaves nine digits in field 1, which the glyph comparison at the end relies on.
    Click(1);
    Type("123456789");
    RECT rc;
    GetClientRect(h_, &rc);
    Dib dib(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::ScreenClient(h_, &dib));
    EXPECT_TRUE(testing_support::SaveArtifact(dib, "dialog.bmp"));
    Dib printed(rc.right, rc.bottom);
    ASSERT_TRUE(testing_support::PrintClient(h_, &printed));
    // Counts differing pixels instead of checking each one, so a mismatch gives one failure and
    // not thousands.
    int differ = 0;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x)
            differ += dib.Pixel(x, y) != printed.Pixel(x, y);
    EXPECT_EQ(differ, 0) << "painted on the screen as when printed";

    EXPECT_EQ(dib.Pixel(2, 2), kDialogBack) << "the background";
    EXPECT_EQ(dib.Pixel(rc.right - 2, rc.bottom - 2), kDialogBack);
    // The label "Address" in the label font, within its measured rectangle.
    const Rect lr = dlg_->Label(0)->GetRect();
    // Only columns 0 to 74 are searched, as the fields begin at 80. Every pixel of the label's
    // colour is sorted by whether it lies in the label's rectangle, whose right and bottom edges
    // are exclusive.
    int ink = 0, outside = 0;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < 75; ++x)
            if (dib.Pixel(x, y) == 0x800000u)
                (x >= lr.left && x < lr.right && y >= lr.top && y < lr.bottom ? ink : outside)++;
    EXPECT_GT(ink, 20) << "label glyphs";
    EXPECT_EQ(outside, 0);
    // The sunken frame of field 1: grey top and left edges.
    const Rect &r = dlg_->Field(1)->Bounds();
    EXPECT_EQ(dib.Pixel(r.left, r.top + 5), 0xA0A0A0u);
    EXPECT_EQ(dib.Pixel(r.left + 5, r.top), 0xA0A0A0u);
    // The field's glyph cells are drawn as the field's plan says.
    MemoryBitmap bm(rc.right, rc.bottom, 0x123456);
    // The bitmap starts in a colour the dialog doesn't use, so a cell the plan failed to draw
    // would show up as a difference.
    RenderFieldPaint(&bm, GlyphSet::Builtin(), PlanFieldPaint(*dlg_->Field(1), false));
    const int cells = dlg_->Field(1)->DrawnCount();
    ASSERT_EQ(cells, 9);
    // Compares just the glyph area: nine cells of 8 x 12, so 72 x 12 pixels. The frame is left
    // out.
    EXPECT_EQ(dib.Differences(bm, r.left + 6, r.top + 2, cells * 8, 12, "field glyphs"), 0);
}

// A dialog on a thread of its own with its own message loop reaches its
// owner in another thread, and is destroyed by the thread that made it.
TEST(DialogThreads, ClosingMessageCrossesToAnOwnerInAnotherThread)
{
    Owner owner;
    ASSERT_NE(owner.Create(0, nullptr, "owner", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50), nullptr);
    // Shared by both threads without a lock: the new thread writes built, and the test reads it
    // only after waiting for that thread to end.
    struct Ctx {
        HWND owner;
        bool built = false;
        static DWORD WINAPI Run(void *p)
        {
            auto *c = static_cast<Ctx *>(p);
            TestDialog d(c->owner);
            d.dialogId = 42;
            c->built = d.Build() != nullptr;
            if (c->built) {
                // Posted, not sent, so that Esc passes through this thread's own message loop.
                PostMessageA(d.GetHwnd(), WM_CHAR, 27, 1);  // Esc
                MSG m;
                // PeekMessage doesn't wait, so the loop ends as soon as the queue is empty, and
                // after 100 messages at the latest.
                for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
                    DispatchMessageA(&m);
            }
            return 0;
        }
    } ctx{owner.GetHwnd()};
    HANDLE t = CreateThread(nullptr, 0, &Ctx::Run, &ctx, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // This thread dispatches nothing while it waits. A closing message that was sent would block
    // the dialog's thread until the timeout; a posted one stays in the owner's queue until the
    // Pump below.
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
    ASSERT_TRUE(ctx.built);
    Pump();
    ASSERT_EQ(owner.got.size(), 1u);
    EXPECT_EQ(owner.got[0].first, UM_DIALOG_CLOSED);
    EXPECT_EQ(owner.got[0].second, 42u);
}

}  // namespace
}  // namespace tavi
