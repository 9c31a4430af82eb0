/*
 * Tests windows, frames and the GUI thread against real Win32 windows. A small window class
 * records its own deletion in a flag held by the test, so the tests can ask what happened to an
 * object without touching it once it may be gone. The window tests cover the map from handle to
 * object and the two lifetime policies, the frame test covers docking of the status bar, and the
 * thread tests pass a factory function that builds the main window on the new thread.
 */
#include "platform/winlib/frame.h"
#include "platform/winlib/gui_thread.h"
#include "platform/winlib/window.h"

#include <windows.h>

#include <gtest/gtest.h>

using winlib::GuiThread;
using winlib::Lifetime;
using winlib::Window;

namespace {

// Counts its deletion and the messages it handled.
class Probe : public Window {
public:
    Probe(Lifetime lifetime, bool *deleted) : Window(lifetime), deleted_(deleted) {}
    ~Probe() override { *deleted_ = true; }
    int creates = 0;

protected:
    // Counts first and then passes the message on, so WM_CREATE still gets its default handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CREATE)
            ++creates;
        // DefWindowProc returns 0 for messages in the WM_APP range, so 1234 can only have come
        // from this override.
        if (message == WM_APP + 7)
            return 1234;
        return DefWindowProc(message, wParam, lParam);
    }

private:
    // Points at a flag owned by the test, which must outlive the probe because the destructor
    // writes through it.
    bool *deleted_;
};

HWND MakeProbe(Probe *p)
{
    return p->Create(0, nullptr, "probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
}

}  // namespace

TEST(Window, MapFindsTheObjectFromItsFirstMessage)
{
    bool deleted = false;
    Probe *p = new Probe(Lifetime::DeletedByOwner, &deleted);
    HWND h = MakeProbe(p);
    ASSERT_NE(h, nullptr);
    // WM_CREATE is sent before the creating call returns, so a count of 1 shows that the object
    // was already tied to its handle at that time.
    EXPECT_EQ(p->creates, 1) << "WM_CREATE reached WindowProc";
    EXPECT_EQ(Window::FromHandle(h), p);
    EXPECT_EQ(p->SendMessage(WM_APP + 7), 1234);
    // The desktop window belongs to the system, so no Window object stands behind its handle.
    EXPECT_EQ(Window::FromHandle(GetDesktopWindow()), nullptr);
    delete p;  // an owner deleting a live window destroys it
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(Window::FromHandle(h), nullptr);
}

TEST(Window, LifetimePolicyOnDestroy)
{
    struct Case {
        Lifetime lifetime;
        bool deletedByDestroy;
    };
    const Case cases[] = {{Lifetime::DeletesItself, true}, {Lifetime::DeletedByOwner, false}};
    for (const Case &c : cases) {
        bool deleted = false;
        Probe *p = new Probe(c.lifetime, &deleted);
        HWND h = MakeProbe(p);
        ASSERT_NE(h, nullptr);
        DestroyWindow(h);
        EXPECT_EQ(deleted, c.deletedByDestroy);
        EXPECT_EQ(Window::FromHandle(h), nullptr);
        // With DeletesItself, p is dangling by now, so the flag decides whether p may be used at
        // all.
        if (!deleted) {
            EXPECT_EQ(p->GetHwnd(), nullptr);
            delete p;
            EXPECT_TRUE(deleted);
        }
    }
}

// A frame's status bar keeps to the bottom edge of the client area through
// resizes, and the client area above it ends where the bar begins.
TEST(FrameWindow, StatusBarStaysDockedAtTheBottom)
{
    winlib::FrameWindow frame(Lifetime::DeletedByOwner);
    ASSERT_NE(frame.CreateFrame(nullptr, "frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}), nullptr);
    EXPECT_EQ(frame.GetStatusBar(), nullptr);
    ASSERT_TRUE(frame.CreateStatusBar());
    ASSERT_NE(frame.GetStatusBar(), nullptr);
    // Starts at the created size, then grows, then shrinks, so the bar has to follow in both
    // directions.
    const SIZE sizes[] = {{300, 200}, {460, 320}, {220, 150}};
    for (const SIZE &s : sizes) {
        SetWindowPos(frame.GetHwnd(), nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client;
        frame.GetClientRect(&client);
        RECT bar;
        GetWindowRect(frame.GetStatusBar()->GetHwnd(), &bar);
        // GetWindowRect gives screen coordinates; the RECT is converted as two points so that it
        // can be compared with the client rectangle.
        MapWindowPoints(nullptr, frame.GetHwnd(), reinterpret_cast<POINT *>(&bar), 2);
        EXPECT_GT(bar.bottom - bar.top, 0) << s.cx;
        EXPECT_EQ(bar.bottom, client.bottom) << s.cx;
        EXPECT_EQ(bar.left, 0) << s.cx;
        EXPECT_EQ(bar.right, client.right) << s.cx;
        EXPECT_EQ(frame.ClientAboveStatusBar().bottom, bar.top) << s.cx;
    }
}

namespace {
Window *MakeMain(void *context)
{
    bool *deleted = static_cast<bool *>(context);
    Probe *p = new Probe(Lifetime::DeletedByOwner, deleted);
    // No window means nobody else receives the probe, so it is deleted here before null reports
    // the failure.
    if (!MakeProbe(p)) {
        delete p;
        return nullptr;
    }
    return p;
}

Window *FailMain(void *)
{
    return nullptr;
}
}  // namespace

TEST(GuiThread, StartsWithItsWindowAndStops)
{
    // Declared before gui and therefore destroyed after it, so the flag is still there if the
    // thread deletes its probe late.
    bool deleted = false;
    GuiThread gui;
    ASSERT_TRUE(gui.Start(&MakeMain, &deleted));
    HWND main = gui.MainHwnd();
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(gui.Running());
    EXPECT_FALSE(gui.IsCurrent());
    // The window belongs to the new thread, which shows that MakeMain ran there and not on the
    // test's thread.
    EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), gui.ThreadId());
    EXPECT_FALSE(gui.Start(&MakeMain, &deleted)) << "runs already";
    EXPECT_TRUE(gui.Stop(30000));
    EXPECT_FALSE(gui.Running());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(deleted) << "the thread deletes its main window";
    EXPECT_TRUE(gui.Stop(10)) << "nothing to stop";

    deleted = false;
    ASSERT_TRUE(gui.Start(&MakeMain, &deleted)) << "a new thread after a stop";
    EXPECT_TRUE(gui.Stop(30000));
}

TEST(GuiThread, StartFailsWhenNoWindowIsMade)
{
    GuiThread gui;
    EXPECT_FALSE(gui.Start(&FailMain, nullptr));
    EXPECT_FALSE(gui.Running());
}
