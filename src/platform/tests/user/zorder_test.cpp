// Z-order with the topmost band and owned windows, SetWindowPos and its flags, maximising
// through WM_GETMINMAXINFO, capture and EnableWindow.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "plat/backend.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_spy.h"
#include "plat/test_windows.h"
#include "win/user.h"

using namespace win;

namespace {

// Each test makes windows of one spy class, drives them through window calls or injected input,
// and compares the stack, rectangles, styles and messages with literal values. ZorderProc logs
// chosen messages into the ZorderWorld behind g_zorderW and can change the answer for windows
// entered in its maps. The fixture sets that pointer before a test makes windows and clears it
// after they are destroyed, so creation and teardown are logged too. Tests therefore empty the log
// just before a step they check, and pump after injected input before reading the result.
[[maybe_unused]] auto* const kZorderTestEnv = plat::test::installEnv();

using Rec = plat::test::SpyMessage;

// Lives in the fixture, so each test starts with an empty log and no overrides. Both maps are
// keyed by window: a handle without an entry gets the default handling.
struct ZorderWorld {
    std::vector<Rec> log;
    std::map<HWND, MINMAXINFO> minMax;  // WM_GETMINMAXINFO answers
    std::map<HWND, int> forceWidth;     // WM_WINDOWPOSCHANGING changes the width
};
// Null outside a test; ZorderProc then only passes messages on to DefWindowProcA.
ZorderWorld* g_zorderW = nullptr;

// Logging comes before the overrides, so a message answered here, such as WM_CLOSE, is recorded as
// well. The log keeps the raw lParam; for the position messages it points to a structure that is
// valid only while the message is handled, so it must not be followed later.
LRESULT CALLBACK ZorderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_zorderW) {
        ZorderWorld& W = *g_zorderW;
        switch (m) {
            // The tests compare whole message lists, so adding a message here changes what they
            // must expect. WM_SHOWWINDOW, WM_NCACTIVATE and WM_DESTROY are not listed, which is
            // why hiding a window shows up as the two position messages alone.
            case WM_WINDOWPOSCHANGING:
            case WM_WINDOWPOSCHANGED:
            case WM_MOVE:
            case WM_SIZE:
            case WM_ACTIVATE:
            case WM_ENABLE:
            case WM_CAPTURECHANGED:
            case WM_CANCELMODE:
            case WM_KILLFOCUS:
            case WM_SETFOCUS:
            case WM_CLOSE:
            case WM_DISPLAYCHANGE:
            case WM_SYSCOMMAND:
            case WM_LBUTTONDOWN: W.log.push_back({h, m, w, l}); break;
            default: break;
        }
        // The count test keeps operator[] from adding a zeroed entry for windows that want the
        // default. Only the maximised position and size are overwritten; the track sizes stay as
        // the sender filled them in.
        if (m == WM_GETMINMAXINFO && W.minMax.count(h)) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMaxPosition = W.minMax[h].ptMaxPosition;
            mmi->ptMaxSize = W.minMax[h].ptMaxSize;
            return 0;
        }
        // DefWindowProcA would destroy the window. Stopping here lets a test ask for a close and
        // go on using the same windows.
        if (m == WM_CLOSE) return 0;  // asked, not closed
        if (m == WM_WINDOWPOSCHANGING && W.forceWidth.count(h)) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(l);
            // With SWP_NOSIZE the width is not in use, so it is left alone. There is no return:
            // the changed structure still goes through DefWindowProcA, and the height stays as
            // asked for.
            if (!(pos->flags & SWP_NOSIZE)) pos->cx = W.forceWidth[h];
        }
    }
    return DefWindowProcA(h, m, w, l);
}

class ZOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::test::registerTestClass("ZOrderSpy", ZorderProc));
        plat::test::resetInput();
        g_zorderW = &world;
    }
    // The windows go while g_zorderW still points to a living world, because their last messages
    // pass through ZorderProc. The list may hold handles a test has already destroyed.
    void TearDown() override {
        ReleaseCapture();
        plat::test::destroyWindows(made);
        g_zorderW = nullptr;
    }
    // The parent argument becomes the parent with WS_CHILD and the owner without it. A failed
    // creation is reported but does not stop the test, and its null handle is still added to made.
    HWND make(DWORD ex, DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
        HWND hwnd = CreateWindowExA(ex, "ZOrderSpy", "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_TRUE(hwnd);
        made.push_back(hwnd);
        return hwnd;
    }
    // Our top-level windows from the top down.
    std::vector<HWND> stack() const {
        std::vector<HWND> v;
        // Walks all top-level windows and keeps those made by this test, so others on the desktop
        // cannot disturb the comparison. Hidden windows are kept, children are never reached.
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
            if (std::find(made.begin(), made.end(), h) != made.end()) v.push_back(h);
        return v;
    }
    // Keeps the order within one window but drops how its messages interleave with those of the
    // others; for that a test has to read world.log itself.
    std::vector<UINT> msgs(HWND h) const {
        std::vector<UINT> v;
        for (auto& r : world.log)
            if (r.hwnd == h) v.push_back(r.msg);
        return v;
    }
    // Reads the style bit, not the place in the stack, so a window in the right position with the
    // wrong bit is still caught.
    static bool topmost(HWND h) { return (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

    ZorderWorld world;
    std::vector<HWND> made;
};

TEST_F(ZOrder, TopmostBandStaysAboveNormalWindows) {
    const DWORD shown = WS_POPUP | WS_VISIBLE;
    HWND t = make(WS_EX_TOPMOST, shown, 0, 0, 50, 50);
    HWND a = make(0, shown, 10, 10, 50, 50);
    HWND b = make(0, shown, 20, 20, 50, 50);
    // T was made first and yet stays in front, while B, made last, goes above A.
    EXPECT_EQ(stack(), (std::vector<HWND>{t, b, a})) << "newer normal windows under the topmost one";
    EXPECT_EQ(GetActiveWindow(), b);

    // The steps build on each other: each starts from the stack the previous one left. "A made
    // topmost" turns {t, b, a} into {a, t, b}; HWND_TOP then lifts T only within the band both now
    // share, giving {t, a, b}. B has no flag column since no step moves it into the band.
    struct Step {
        const char* what;
        HWND h;
        HWND after;
        std::vector<HWND> want;
        bool aTopmost, tTopmost;
    } const steps[] = {
        {"A to the top of the normal band", a, HWND_TOP, {t, a, b}, false, true},
        {"B below A", b, a, {t, a, b}, false, true},
        {"A below B", a, b, {t, b, a}, false, true},
        {"A made topmost", a, HWND_TOPMOST, {a, t, b}, true, true},
        {"T to the top of its band", t, HWND_TOP, {t, a, b}, true, true},
        {"A back to the normal band", a, HWND_NOTOPMOST, {t, a, b}, false, true},
        {"T to the bottom loses the band", t, HWND_BOTTOM, {a, b, t}, false, false},
        {"B to the top of the normal band", b, HWND_TOP, {b, a, t}, false, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // SWP_NOACTIVATE matters here: an activation would raise the window by itself and hide the
        // effect of the insert-after argument. The zeros are ignored because of SWP_NOMOVE and
        // SWP_NOSIZE.
        ASSERT_TRUE(SetWindowPos(s.h, s.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        EXPECT_EQ(stack(), s.want);
        EXPECT_EQ(topmost(a), s.aTopmost);
        EXPECT_EQ(topmost(t), s.tTopmost);
    }
    // Without SWP_NOACTIVATE the window is activated and put on top of its band.
    ASSERT_TRUE(SetWindowPos(t, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    // T came from the very bottom, {b, a, t}, where HWND_BOTTOM had left it.
    EXPECT_EQ(stack(), (std::vector<HWND>{t, b, a}));
    EXPECT_EQ(GetActiveWindow(), t);
    // BringWindowToTop and an activation keep the band.
    BringWindowToTop(a);
    EXPECT_EQ(stack(), (std::vector<HWND>{t, a, b}));
    SetActiveWindow(b);
    EXPECT_EQ(stack(), (std::vector<HWND>{t, b, a}));
}

TEST_F(ZOrder, OwnedWindowsStayAboveTheirOwner) {
    const DWORD shown = WS_POPUP | WS_VISIBLE;
    HWND owner = make(0, shown, 0, 0, 100, 100);
    HWND owned = make(0, shown, 10, 10, 50, 50, owner);
    HWND other = make(0, shown, 20, 20, 100, 100);
    ASSERT_EQ(GetWindow(owned, GW_OWNER), owner);
    EXPECT_EQ(stack(), (std::vector<HWND>{other, owned, owner}));
    // The owner brought up takes its owned window along, above itself.
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(stack(), (std::vector<HWND>{owned, owner, other}));
    SetActiveWindow(other);
    EXPECT_EQ(stack(), (std::vector<HWND>{other, owned, owner}));
    SetActiveWindow(owner);
    EXPECT_EQ(stack(), (std::vector<HWND>{owned, owner, other}));
    // The owned window can go under another window, but not under its owner.
    SetWindowPos(owned, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The order after the push to the bottom is not checked; raising the owner from there must put
    // the owned window back above it.
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(stack(), (std::vector<HWND>{owned, owner, other}));
    // Hiding the active owner gives the activation to a window it does not own.
    SetActiveWindow(owner);
    ShowWindow(owner, SW_HIDE);
    // The owned window is next to its owner in the stack but is passed over, so the activation
    // reaches the third window.
    EXPECT_EQ(GetActiveWindow(), other);
    // Destroying the owner destroys what it owns.
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(owned));
}

// A window owned by a topmost window (a box over a stay-on-top panel) is topmost itself and
// opens above its owner; the owner leaving or joining the band takes it along.
TEST_F(ZOrder, OwnedWindowsOfATopmostWindowStayAboveIt) {
    const DWORD shown = WS_POPUP | WS_VISIBLE;
    HWND below = make(0, shown, 0, 0, 100, 100);
    HWND panel = make(WS_EX_TOPMOST, shown, 0, 0, 100, 100);
    HWND other = make(0, shown, 20, 20, 100, 100);
    // Made without WS_EX_TOPMOST: the band comes from the owner alone.
    HWND box = make(0, shown, 10, 10, 50, 50, panel);
    EXPECT_TRUE(topmost(box));
    EXPECT_EQ(stack(), (std::vector<HWND>{box, panel, other, below}));
    SetActiveWindow(other);
    // Activating a normal window raises it only to the top of the normal band, where it already
    // was.
    EXPECT_EQ(stack(), (std::vector<HWND>{box, panel, other, below}));
    SetWindowPos(panel, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(topmost(panel));
    EXPECT_FALSE(topmost(box));
    // Leaving the band puts the pair at the top of the normal windows, so the order is unchanged
    // and only the bits show the difference. The next step proves it, as the other window can now
    // pass them.
    EXPECT_EQ(stack(), (std::vector<HWND>{box, panel, other, below}));
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(stack(), (std::vector<HWND>{other, box, panel, below}));
    SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(topmost(box));
    EXPECT_EQ(stack(), (std::vector<HWND>{box, panel, other, below}));
    // A window made topmost by itself does not take its owner into the band.
    HWND owned = make(0, shown, 30, 30, 40, 40, below);
    SetWindowPos(owned, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(topmost(below));
}

TEST_F(ZOrder, SetWindowPosFlags) {
    HWND h = make(0, WS_POPUP | WS_VISIBLE, 10, 20, 100, 80);
    HWND other = make(0, WS_POPUP | WS_VISIBLE, 200, 200, 50, 50);
    // The other window has to be active: hiding h then moves no activation, and the last case has
    // a real change of activation to report.
    ASSERT_EQ(GetActiveWindow(), other);
    // The cases share one window and run in order, each starting from the rectangle before. From
    // {10, 20, 110, 100} the move gives {30, 40, 130, 120}, the size 60 by 50 gives right 30 + 60
    // = 90 and bottom 40 + 50 = 90, and the width 70 later gives right 100. Coordinates that a
    // flag switches off often differ from the current ones, so a flag that was ignored would show
    // in the rectangle.
    struct Case {
        const char* name;
        int x, y, cx, cy;
        UINT flags;
        RECT want;
        std::vector<UINT> sent;  // to h
    } const cases[] = {
        {"move only", 30, 40, 1, 1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, {30, 40, 130, 120},
         {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}},
        {"size only", 1, 1, 60, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE, {30, 40, 90, 90},
         {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE}},
        {"same place and size", 30, 40, 60, 50, SWP_NOZORDER | SWP_NOACTIVATE, {30, 40, 90, 90},
         {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
        {"no WM_WINDOWPOSCHANGING", 0, 0, 70, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING,
         {30, 40, 100, 90}, {WM_WINDOWPOSCHANGED, WM_SIZE}},
        {"hide", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW, {30, 40, 100, 90},
         {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
        {"show without activating", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW,
         {30, 40, 100, 90}, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
        {"activating", 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE, {30, 40, 100, 90},
         {WM_WINDOWPOSCHANGING, WM_ACTIVATE, WM_SETFOCUS, WM_WINDOWPOSCHANGED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.log.clear();
        // A null insert-after is the same as HWND_TOP, so the cases without SWP_NOZORDER also ask
        // for the top of the band.
        ASSERT_TRUE(SetWindowPos(h, nullptr, c.x, c.y, c.cx, c.cy, c.flags));
        RECT r;
        GetWindowRect(h, &r);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
        // An exact match, so it also proves what is not sent: the same place and size gives
        // neither WM_MOVE nor WM_SIZE.
        EXPECT_EQ(msgs(h), c.sent);
    }
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetActiveWindow(), h);

    // WM_WINDOWPOSCHANGING may change the position asked for.
    world.forceWidth[h] = 33;
    // Asks for 80 by 60; the handler replaces the width and the window ends up 33 by 60.
    MoveWindow(h, 0, 0, 80, 60, TRUE);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 33);
    EXPECT_EQ(r.bottom - r.top, 60);
    // A dead window is refused.
    HWND gone = make(0, WS_POPUP, 0, 0, 10, 10);
    DestroyWindow(gone);
    EXPECT_FALSE(SetWindowPos(gone, nullptr, 0, 0, 1, 1, SWP_NOZORDER));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A frameless main window that maximises to the work area plus 2 pixels on each side through
// its WM_GETMINMAXINFO answer, and an ordinary window with the default answer.
TEST_F(ZOrder, MaximiseFollowsTheMinMaxInfo) {
    plat::test::setScreen(800, 600);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // The work area is the full screen here; no taskbar is taken off.
    EXPECT_EQ(work.right, 800);
    EXPECT_EQ(work.bottom, 600);

    HWND main = make(0, WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, 100, 100, 300, 200);
    MINMAXINFO mmi{};
    mmi.ptMaxPosition = POINT{-2, -2};
    // Starting at -2, a width of 800 + 4 ends at 802 and a height of 600 + 4 at 602, two pixels
    // over on each side.
    mmi.ptMaxSize = POINT{work.right + 4, work.bottom + 4};
    world.minMax[main] = mmi;
    ShowWindow(main, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(main));
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, -2);
    EXPECT_EQ(r.top, -2);
    EXPECT_EQ(r.right, 802);
    EXPECT_EQ(r.bottom, 602);
    ShowWindow(main, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(main));
    GetWindowRect(main, &r);
    // Back to the rectangle from before the maximising: left 100, right 100 + 300.
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 400);

    HWND framed = make(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
    ShowWindow(framed, SW_SHOWMAXIMIZED);
    GetWindowRect(framed, &r);
    // By default the sizing frame hangs over the screen edges, so the window is larger than the
    // screen by one frame on each side and the client area is exactly as wide as the screen.
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    EXPECT_EQ(r.left, -fx);
    EXPECT_EQ(r.top, -fy);
    EXPECT_EQ(r.right, 800 + fx);
    EXPECT_EQ(r.bottom, 600 + fy);
    RECT client;
    GetClientRect(framed, &client);
    EXPECT_EQ(client.right, 800);
    // Maximised windows follow a new screen size, and every top-level hears of it.
    world.log.clear();
    // The new rectangle is read before any pumping, so the resize must have happened by the time
    // setScreen returns; WM_DISPLAYCHANGE is counted only after the queue has run.
    plat::test::setScreen(1024, 768);
    GetWindowRect(framed, &r);
    EXPECT_EQ(r.right, 1024 + fx);
    EXPECT_EQ(r.bottom, 768 + fy);
    plat::test::pumpUntilIdle();
    for (HWND h : {main, framed}) {
        auto got = msgs(h);
        ASSERT_EQ(std::count(got.begin(), got.end(), static_cast<UINT>(WM_DISPLAYCHANGE)), 1);
    }
    for (auto& rec : world.log)
        if (rec.msg == WM_DISPLAYCHANGE) {
            // wParam carries the colour depth in bits per pixel, lParam the width in the low word
            // and the height in the high word.
            EXPECT_EQ(rec.wParam, 32u);
            EXPECT_EQ(rec.lParam, MAKELPARAM(1024, 768));
        }
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1024);
    // The screen size is not part of the fixture and TearDown leaves it alone, so the test sets it
    // again before it ends.
    plat::test::setScreen(1440, 900);
}

TEST_F(ZOrder, CaptureChangesAreAnnounced) {
    HWND a = make(0, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND b = make(0, WS_POPUP | WS_VISIBLE, 60, 0, 50, 50);
    world.log.clear();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(GetCapture(), b);
    // The window losing the capture is told, with the new holder in lParam; the one gaining it
    // gets no message. The ASSERT also guards the index into the log below.
    ASSERT_EQ(msgs(a), (std::vector<UINT>{WM_CAPTURECHANGED}));
    EXPECT_EQ(world.log[0].lParam, reinterpret_cast<LPARAM>(b));
    world.log.clear();
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_EQ(msgs(b), (std::vector<UINT>{WM_CAPTURECHANGED}));
    EXPECT_EQ(world.log[0].lParam, 0);
    // Destroying the capture window releases the capture.
    SetCapture(a);
    world.log.clear();
    DestroyWindow(a);
    EXPECT_EQ(GetCapture(), nullptr);
    // The window is hidden first, which gives the two position messages, and loses the capture
    // after that. B was made last and is active, so no activation or focus messages mix in.
    EXPECT_EQ(msgs(a), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_CAPTURECHANGED}));
}

TEST_F(ZOrder, EnableWindowTakesTheFocusAndTheClicksAway) {
    HWND top = make(0, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND child = make(0, WS_CHILD | WS_VISIBLE, 10, 10, 50, 30, top);
    SetFocus(child);
    world.log.clear();
    // EnableWindow returns whether the window was disabled before the call, not whether it
    // succeeded.
    EXPECT_FALSE(EnableWindow(child, FALSE)) << "it was enabled";
    EXPECT_FALSE(IsWindowEnabled(child));
    // The focus is taken away before WM_ENABLE arrives, and it goes to no window, not to the
    // parent.
    EXPECT_EQ(msgs(child), (std::vector<UINT>{WM_CANCELMODE, WM_KILLFOCUS, WM_ENABLE}));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(EnableWindow(child, FALSE)) << "already disabled: nothing sent";
    // A click on the disabled child goes to nobody but activates nothing new either.
    world.log.clear();
    plat::test::injectClick(child, 5, 5);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(msgs(child).empty());
    world.log.clear();
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_EQ(msgs(child), (std::vector<UINT>{WM_ENABLE}));
    EXPECT_EQ(world.log[0].wParam, static_cast<WPARAM>(TRUE));
    plat::test::injectClick(child, 5, 5);
    plat::test::pumpUntilIdle();
    // The log was not cleared after enabling, so WM_ENABLE still leads the list.
    EXPECT_EQ(msgs(child), (std::vector<UINT>{WM_ENABLE, WM_LBUTTONDOWN}));
}

// Minimising the program's main window (an unowned top-level) minimises the host window;
// an owned window only becomes iconic. The user restoring the host window restores it.
class HostWindowDisplay : public plat::IBackend {
public:
    // Waiting and waking are passed on to the headless backend, so pumpUntilIdle works while this
    // one is installed.
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "host-window-recorder"; }
    // Only counts the request; the host state is changed separately through injectHostMinimized.
    void minimizeHost() override { ++minimized; }
    int minimized = 0;
};

TEST_F(ZOrder, MainWindowMinimisesTheHostWindow) {
    HostWindowDisplay display;
    // The backend is a local, so it has to be taken out before the test returns. The checks below
    // are all EXPECT, which lets a failing one still reach the setBackend(nullptr) at the end.
    plat::setBackend(&display);
    HWND main = make(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
    HWND owned = make(0, WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 100, 80, main);
    ShowWindow(owned, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(owned));
    EXPECT_EQ(display.minimized, 0);
    // Restored first, so that the last check can tell that minimising the main window leaves it
    // alone.
    ShowWindow(owned, SW_RESTORE);
    ShowWindow(main, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(main));
    EXPECT_EQ(display.minimized, 1);

    world.log.clear();
    plat::test::injectHostMinimized(false);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(IsIconic(main));
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 310);
    // The user minimising the host window minimises the main window the Windows way.
    plat::test::injectHostMinimized(true);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(IsIconic(main));
    EXPECT_FALSE(IsIconic(owned));
    plat::setBackend(nullptr);
}

// Closing the host window asks the program's main window to close: the root owner of the
// active window, else the first visible top-level, else the program is told to quit.
TEST_F(ZOrder, ClosingTheHostWindowAsksTheMainWindow) {
    HWND main = make(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
    HWND owned = make(0, WS_POPUP | WS_VISIBLE, 40, 40, 100, 80, main);
    // The owned window must be active, so that the close has to climb from it to its owner.
    ASSERT_EQ(GetActiveWindow(), owned);
    world.log.clear();
    plat::test::injectHostClose();
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(main), (std::vector<UINT>{WM_CLOSE}));
    EXPECT_TRUE(msgs(owned).empty());

    // With no active window the search goes down the stack, where the owned window stands above
    // its owner and is found first. Both are still alive because ZorderProc refuses to close them.
    SetActiveWindow(nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr);

    world.log.clear();
    plat::test::injectHostClose();
    plat::test::pumpUntilIdle();
    ASSERT_EQ(world.log.size(), 1u);
    EXPECT_EQ(world.log[0].msg, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(world.log[0].hwnd, owned) << "the first visible top-level";

    // With both hidden no visible top-level is left, which leaves only the request to quit.
    ShowWindow(owned, SW_HIDE);
    ShowWindow(main, SW_HIDE);
    plat::test::injectHostClose();
    plat::test::pumpUntilIdle();
    MSG m;
    // The filter picks out WM_QUIT alone, and PM_REMOVE takes it off the queue so that it does not
    // reach a later test.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

}  // namespace
