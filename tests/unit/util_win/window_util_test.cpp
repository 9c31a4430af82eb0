/*
 * Runs the drawing, window class, client size and toolbar helpers against real GDI objects and
 * windows, created without WS_VISIBLE. The tests build what they need, call the helper and read
 * the outcome back through Win32 itself: pixels, rectangles, button records and tooltip texts.
 * Refusals are tested too: a missing DC, a class name already in use and a null parent must give
 * 0, and the last two must also clear the handle the caller passed in. Handles, classes and
 * windows are released at the end of a test.
 */
#include "tavi/core/util/draw.h"
#include "tavi/core/util/toolbar.h"
#include "tavi/core/util/window_util.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace tavi;

TEST(FillRectSolid, FillsWithoutOutlineAndRefusesNoDc)
{
    EXPECT_EQ(FillRectSolid(nullptr, 0, 0, 10, 10, RGB(255, 0, 0)), 0);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC because a new memory DC holds a 1 x 1 monochrome
    // bitmap; one compatible with that couldn't store blue.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 20, 20);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    // A new bitmap has undefined content, so it is painted white first; otherwise the checks at
    // (4, 4) and (16, 16) would prove nothing.
    FillRectSolid(dc, 0, 0, 20, 20, RGB(255, 255, 255));
    EXPECT_NE(FillRectSolid(dc, 5, 5, 15, 15, RGB(0, 0, 255)), 0);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255)) << "no outline in another colour";
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 16, 16), RGB(255, 255, 255));
    // GDI doesn't delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(RegisterWindowClass, SecondRegistrationFailsAndFreesTheLock)
{
    WNDCLASSA cls = {};
    cls.hInstance = GetModuleHandleA(nullptr);
    HBRUSH brush = nullptr;
    ATOM first = RegisterWindowClass(cls, ClassBackground::Solid(RGB(1, 2, 3), &brush), "found_test_class",
                                     DefWindowProcA, 0, 0, CS_HREDRAW);
    EXPECT_NE(first, 0);
    EXPECT_NE(brush, nullptr);

    WNDCLASSA again = {};
    again.hInstance = GetModuleHandleA(nullptr);
    // A non-null start value shows that the failing call itself writes null.
    HBRUSH brush2 = reinterpret_cast<HBRUSH>(1);
    EXPECT_EQ(RegisterWindowClass(again, ClassBackground::Solid(RGB(1, 2, 3), &brush2), "found_test_class",
                                  DefWindowProcA, 0, 0, 0),
              0);
    EXPECT_EQ(brush2, nullptr) << "the brush of a failed registration is not left behind";

    std::atomic<bool> free{false};
    // The lock is tried from another thread, since a recursive lock would let this thread in again
    // even if the failed registration still held it.
    std::thread other([&] {
        free = RegistrationLock().TryEnter();
        if (free)
            RegistrationLock().Leave();
    });
    other.join();
    EXPECT_TRUE(free);

    WNDCLASSA sys = {};
    sys.hInstance = GetModuleHandleA(nullptr);
    EXPECT_NE(RegisterSystemWindowClass(sys, ClassBackground::System(COLOR_WINDOW), "found_test_sys",
                                        DefWindowProcA, reinterpret_cast<LPCSTR>(IDI_APPLICATION),
                                        reinterpret_cast<LPCSTR>(IDC_ARROW), 0),
              0);
    // A window class stores a system colour as its index plus one, because index 0 would look like
    // no brush at all.
    EXPECT_EQ(sys.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    // A class name left registered would make the first registration fail if the test ran again in
    // the same process.
    UnregisterClassA("found_test_class", GetModuleHandleA(nullptr));
    UnregisterClassA("found_test_sys", GetModuleHandleA(nullptr));
    DeleteObject(brush);
}

TEST(SizeClientTo, GivesTheClientAreaAsked)
{
    HWND w = CreateWindowExA(0, "STATIC", "s", WS_OVERLAPPEDWINDOW, 10, 20, 200, 150, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    SizeClientTo(w, 300, 0, false);  // 0: the height stays
    RECT before;
    GetClientRect(w, &before);
    EXPECT_EQ(before.right, 300);
    SizeClientTo(w, 120, 80, false);
    RECT rc, outer;
    GetClientRect(w, &rc);
    GetWindowRect(w, &outer);
    EXPECT_EQ(rc.right, 120);
    EXPECT_EQ(rc.bottom, 80);
    // Resizing must keep the window at the (10, 20) it was created with; only the size may change.
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    DestroyWindow(w);
}

TEST(BuildToolbar, ButtonsCommandsAndToolTipsFromTheTable)
{
    HWND frame = CreateWindowExA(0, "STATIC", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(frame, nullptr);
    HWND tips = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, 0, 0, 0, 0, frame, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(tips, nullptr);
    ToolbarButtonEntry table[3] = {{TBSTATE_ENABLED, BTNS_BUTTON, "Refresh"},
                                   {0, BTNS_CHECK, "Boot mode"},
                                   {TBSTATE_ENABLED, BTNS_BUTTON, {}}};
    std::memset(table[2].toolTip, 'x', sizeof table[2].toolTip);  // no terminator: cut, never overrun

    HWND bar = nullptr;
    ASSERT_EQ(BuildToolbar(frame, &bar, table, 3, 7024, tips, 0, "Explorer", 2, 20, 0), 1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetParent(bar), frame);
    EXPECT_EQ(GetDlgCtrlID(bar), kToolbarIdBase + 2);
    char title[32] = {};
    GetWindowTextA(bar, title, sizeof title);
    EXPECT_STREQ(title, "Explorer");
    ASSERT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 3);
    for (int i = 0; i < 3; ++i) {
        TBBUTTON b = {};
        ASSERT_TRUE(SendMessageA(bar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b)));
        EXPECT_EQ(b.idCommand, 7024 + i);
        EXPECT_EQ(b.iBitmap, i);
        // Just the enabled bit is compared, so other state bits may differ. Entry 1 has state 0
        // and must come back disabled.
        EXPECT_EQ(b.fsState & TBSTATE_ENABLED, table[i].state & TBSTATE_ENABLED);
        EXPECT_EQ(b.fsStyle, table[i].style);
        EXPECT_EQ(b.dwData, static_cast<DWORD_PTR>(i));
    }
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 3);
    char text[100] = {};
    TOOLINFOA info = {};
    info.cbSize = sizeof info;
    info.hwnd = bar;
    // A tool is found by window and id together. The ids are the command ids, so 7025 is 7024 + 1,
    // the second table entry.
    info.uId = 7025;
    info.lpszText = text;
    SendMessageA(tips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, "Boot mode");
    info.uId = 7026;
    SendMessageA(tips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    // The buffer holds 100 bytes, so the cut to 79 characters doesn't come from its size.
    EXPECT_EQ(std::string(text), std::string(79, 'x'));

    // bar still holds the first toolbar here, which makes the null check below meaningful.
    EXPECT_EQ(BuildToolbar(nullptr, &bar, table, 3, 7024, tips, 0, nullptr, 0, 20, 0), 0);
    EXPECT_EQ(bar, nullptr);
    // Destroying the frame also destroys its child toolbar and the tooltip window it owns.
    DestroyWindow(frame);
}
