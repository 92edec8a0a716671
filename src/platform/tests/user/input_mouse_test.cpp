// Mouse input through the router: double clicks, hover and leave, the wheel, capture with
// coordinates outside the window, click activation, disabled windows, cursors, injection.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "plat/backend.h"
#include "plat/plat_test.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "plat/test_windows.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;
using plat::test::MouseButton;

namespace {

// Initialising this pointer runs installEnv before the tests start. Nothing reads the pointer
// afterwards, hence maybe_unused.
[[maybe_unused]] auto* const kInputMouseTestEnv = plat::test::installEnv();

using Rec = plat::test::SpyMessage;

// State shared by the fixture and the window procedure during one test. The log keeps messages in
// the order they arrived, for all windows together. The maps hold prepared replies by window; a
// window with no entry gets the default handling, so a missing entry differs from an entry of 0.
struct World {
    std::vector<Rec> log;
    std::map<HWND, LRESULT> hitAnswer;        // WM_NCHITTEST
    std::map<HWND, LRESULT> activateAnswer;   // WM_MOUSEACTIVATE
    std::map<HWND, LRESULT> setCursorAnswer;  // WM_SETCURSOR answered without the default
    HWND dragDetectIn = nullptr;              // calls DragDetect from its WM_LBUTTONDOWN
    std::vector<BOOL> dragDetected;
};
// A window procedure receives no context argument, so it finds the running test's World here. It
// is set in SetUp and cleared in TearDown; while it is null, InputMouseProc passes everything
// straight to DefWindowProcA.
World* g_world = nullptr;

// Picks what goes into the log. The two ranges cover client mouse messages and their nonclient
// counterparts; the listed messages are the questions and side effects that go with them.
bool logged(UINT m) {
    switch (m) {
        case WM_NCHITTEST: case WM_SETCURSOR: case WM_MOUSEACTIVATE: case WM_ACTIVATE:
        case WM_MOUSEHOVER: case WM_MOUSELEAVE: case WM_MOUSEWHEEL: case WM_CONTEXTMENU:
            return true;
        default:
            return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
    }
}

// Logs a message before deciding how to answer it, so messages given a prepared reply show up in
// the log too. Whatever is not answered here reaches DefWindowProcA, whose behaviour (passing
// messages to the parent, setting cursors, opening context menus) several tests depend on.
LRESULT CALLBACK InputMouseProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_world) {
        World& W = *g_world;
        if (logged(m)) W.log.push_back({h, m, w, l});
        // The count check comes first because operator[] would insert a 0 for an unknown window,
        // and that 0 would then be returned as its answer from the next message on.
        if (m == WM_NCHITTEST && W.hitAnswer.count(h)) return W.hitAnswer[h];
        if (m == WM_MOUSEACTIVATE && W.activateAnswer.count(h)) return W.activateAnswer[h];
        if (m == WM_SETCURSOR && W.setCursorAnswer.count(h)) return W.setCursorAnswer[h];
        // The message carries client coordinates while DragDetect takes a screen point, hence the
        // conversion. DragDetect runs its own message loop inside this handler, so its result is
        // stored only when the gesture has been decided.
        if (m == WM_LBUTTONDOWN && h == W.dragDetectIn) {
            POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ClientToScreen(h, &pt);
            W.dragDetected.push_back(DragDetect(h, pt));
            return 0;
        }
        // Presses on a frame are only recorded: no move or size loop here.
        if (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONDBLCLK) return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

void registerClasses() {
    // The two classes share one procedure and differ in what the tests compare: this one has
    // CS_DBLCLKS and an I-beam class cursor, the other asks for neither.
    plat::test::registerTestClass("InMouseDbl", InputMouseProc, CS_DBLCLKS, LoadCursorA(nullptr, IDC_IBEAM));
    plat::test::registerTestClass("InMousePlain", InputMouseProc);
}

class Mouse : public ::testing::Test {
protected:
    // g_world is set before the first pump so that the procedure already has its state when
    // messages arrive. The fixture object is new for each test, so log and answers start out
    // empty.
    void SetUp() override {
        registerClasses();
        g_world = &world;
        plat::test::resetInput();
        plat::test::pumpUntilIdle();
    }
    // Windows are destroyed while g_world is still set, because destruction sends messages to
    // InputMouseProc. Clearing the pointer last keeps it from outliving the World member it refers
    // to.
    void TearDown() override {
        ReleaseCapture();
        plat::test::destroyWindows(made);
        g_world = nullptr;
    }
    // A visible frameless window at screen (x, y).
    HWND make(const char* cls, int x, int y, int w, int h, HWND parent = nullptr, DWORD style = 0,
              HWND owner = nullptr) {
        // A window with a parent becomes a child placed in the parent's client coordinates;
        // otherwise it is a popup at screen coordinates, and the same CreateWindowExA argument
        // then names its owner. With no frame, client (0, 0) is the window's corner: client (50,
        // 50) of a window at (100, 100) is screen (150, 150).
        DWORD s = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE | style;
        HWND hwnd = CreateWindowExA(0, cls, "", s, x, y, w, h, parent ? parent : owner, nullptr, nullptr, nullptr);
        made.push_back(hwnd);
        return hwnd;
    }
    // Creating and activating windows produces messages of its own. Tests call this after their
    // setup and before injecting, so that the log holds just what the injected input caused.
    void settle() {
        plat::test::pumpUntilIdle();
        world.log.clear();
    }
    // Gives the message numbers for one window in arrival order, for comparing whole sequences.
    // Use records when wParam or lParam matter.
    std::vector<UINT> messages(HWND h, bool (*pick)(UINT)) const {
        std::vector<UINT> v;
        for (auto& r : world.log)
            if (r.hwnd == h && pick(r.msg)) v.push_back(r.msg);
        return v;
    }
    // Returns copies, so the result stays valid when the log grows or is cleared later.
    std::vector<Rec> records(HWND h, UINT msg) const {
        std::vector<Rec> v;
        for (auto& r : world.log)
            if (r.hwnd == h && r.msg == msg) v.push_back(r);
        return v;
    }
    World world;
    std::vector<HWND> made;
};

// Leaves out moves and the wheel, which would otherwise sit between the presses and releases being
// compared. Each range is contiguous: down, up and double click for left, right and middle.
bool isButton(UINT m) {
    return (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) || (m >= WM_NCLBUTTONDOWN && m <= WM_NCMBUTTONDBLCLK);
}

// ---- double clicks -----------------------------------------------------------------------------

struct DblCase {
    // gapMs is the clock time between the two clicks, and dx, dy is the second click's offset from
    // the first at (50, 50).
    const char* name;
    bool dblClass;
    uint32_t gapMs;
    int dx, dy;
    MouseButton second;
    std::vector<UINT> expect;
};

TEST_F(Mouse, DoubleClickNeedsClassStyleTimeAndPlace) {
    const UINT D = WM_LBUTTONDOWN, U = WM_LBUTTONUP, DBL = WM_LBUTTONDBLCLK;
    // The rows sit on both sides of each limit: 500 ms against 501 ms, and 2 px against 3 px on
    // either axis. When a limit is missed the second press is a plain WM_LBUTTONDOWN, never lost,
    // and the release is the same in both outcomes.
    const DblCase cases[] = {
        {"at once", true, 0, 0, 0, MouseButton::Left, {D, U, DBL, U}},
        {"500 ms is still a double click", true, 500, 0, 0, MouseButton::Left, {D, U, DBL, U}},
        {"501 ms is two presses", true, 501, 0, 0, MouseButton::Left, {D, U, D, U}},
        {"2 px away both ways", true, 100, 2, -2, MouseButton::Left, {D, U, DBL, U}},
        {"3 px to the right", true, 100, 3, 0, MouseButton::Left, {D, U, D, U}},
        {"3 px up", true, 100, 0, -3, MouseButton::Left, {D, U, D, U}},
        {"class without CS_DBLCLKS", false, 0, 0, 0, MouseButton::Left, {D, U, D, U}},
        {"other button second", true, 0, 0, 0, MouseButton::Right, {D, U, WM_RBUTTONDOWN, WM_RBUTTONUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make(c.dblClass ? "InMouseDbl" : "InMousePlain", 100, 100, 200, 100);
        settle();
        plat::test::injectClick(w, 50, 50);
        // The gap is made on the test clock, which makes the 1 ms difference between 500 and 501
        // exact.
        plat::test::advanceClock(c.gapMs);
        plat::test::injectClick(w, 50 + c.dx, 50 + c.dy, c.second);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(messages(w, isButton), c.expect);
        DestroyWindow(w);
        plat::test::advanceClock(1000);  // no memory of this press in the next case
        plat::test::pumpUntilIdle();
    }
}

TEST_F(Mouse, ThirdPressIsAPressAgainAndRightButtonDoubleClicks) {
    HWND w = make("InMouseDbl", 100, 100, 200, 100);
    settle();
    // All three clicks have the same place and time, so the third would also be within the limits
    // of the second. It still arrives as WM_LBUTTONDOWN, because a double click uses up the
    // remembered press and counting starts again.
    for (int i = 0; i < 3; ++i) plat::test::injectClick(w, 10, 10);
    plat::test::advanceClock(1000);
    plat::test::injectDoubleClick(w, 10, 10, MouseButton::Right);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(messages(w, isButton),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                 WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP}));
}

TEST_F(Mouse, CaptionDoubleClickNeedsNoClassStyle) {
    HWND w = make("InMousePlain", 100, 100, 200, 100);
    // The hit-test answer turns presses anywhere in this frameless window into nonclient messages,
    // which give double clicks without CS_DBLCLKS. Their lParam is a screen point: client (20, 5)
    // in a window at (100, 100) gives (120, 105).
    world.hitAnswer[w] = HTCAPTION;
    settle();
    plat::test::injectDoubleClick(w, 20, 5);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(messages(w, isButton),
              (std::vector<UINT>{WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONUP}));
    auto downs = records(w, WM_NCLBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(120, 105));  // screen coordinates
}

// ---- hover and leave -----------------------------------------------------------------------------

struct Step {
    int dx, dy;      // from the starting point (50, 50); 300 leaves the window
    uint32_t waitMs;
};

// hovers and leaves are the totals expected after all steps have run, not per step. The request is
// made once, before the first step, and is not renewed.
struct TrackCase {
    const char* name;
    DWORD flags;
    DWORD hoverMs;
    std::vector<Step> steps;
    size_t hovers, leaves;
};

TEST_F(Mouse, HoverAndLeaveArePostedOnceEach) {
    // Hovering needs 400 ms of rest, and moves of up to 2 px do not interrupt it: 200 ms, a move
    // by (2, 2) and 200 ms more add up to 400 and give a hover. A 3 px move restarts the count, so
    // the 399 ms after it are too short although 599 ms have passed in total.
    const TrackCase cases[] = {
        {"rest 399 ms", TME_HOVER, HOVER_DEFAULT, {{0, 0, 399}}, 0, 0},
        {"rest 400 ms", TME_HOVER, HOVER_DEFAULT, {{0, 0, 400}}, 1, 0},
        {"small moves keep the time", TME_HOVER, HOVER_DEFAULT, {{0, 0, 200}, {2, 2, 200}}, 1, 0},
        {"a larger move starts again", TME_HOVER, HOVER_DEFAULT, {{0, 0, 200}, {3, 0, 399}}, 0, 0},
        {"and then rests long enough", TME_HOVER, HOVER_DEFAULT, {{0, 0, 200}, {3, 0, 400}}, 1, 0},
        {"own hover time", TME_HOVER, 100, {{0, 0, 100}}, 1, 0},
        {"hover ends after it was posted", TME_HOVER, HOVER_DEFAULT, {{0, 0, 400}, {10, 10, 1000}}, 1, 0},
        {"leave once", TME_LEAVE, HOVER_DEFAULT, {{300, 0, 0}}, 0, 1},
        {"leave not re-armed", TME_LEAVE, HOVER_DEFAULT, {{300, 0, 0}, {0, 0, 0}, {300, 0, 0}}, 0, 1},
        {"moving inside is no leave", TME_LEAVE, HOVER_DEFAULT, {{40, 40, 0}, {-40, -40, 0}}, 0, 0},
        {"leaving cancels the hover", TME_HOVER | TME_LEAVE, HOVER_DEFAULT, {{300, 0, 0}, {0, 0, 500}}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make("InMousePlain", 100, 100, 200, 100);
        settle();
        // The cursor has to be inside the window before tracking starts; a leave request made from
        // outside is answered at once and would spoil the counts.
        plat::test::injectMouseMove(w, 50, 50);
        plat::test::pumpUntilIdle();
        TRACKMOUSEEVENT tme{sizeof tme, c.flags, w, c.hoverMs};
        ASSERT_TRUE(TrackMouseEvent(&tme));
        for (const auto& s : c.steps) {
            plat::test::injectMouseMove(w, 50 + s.dx, 50 + s.dy);
            plat::test::pumpUntilIdle();
            plat::test::advance(s.waitMs);
        }
        plat::test::pumpUntilIdle();
        EXPECT_EQ(records(w, WM_MOUSEHOVER).size(), c.hovers);
        EXPECT_EQ(records(w, WM_MOUSELEAVE).size(), c.leaves);
        // Every case puts its window at the same place, so the old one is removed before the next
        // is made, and the messages from its removal are dropped from the log.
        DestroyWindow(w);
        plat::test::pumpUntilIdle();
        world.log.clear();
    }
}

TEST_F(Mouse, HoverCarriesClientPointAndMovingOntoAChildIsALeave) {
    HWND parent = make("InMousePlain", 100, 100, 200, 100);
    // The child covers x 100 to 149 and y 0 to 49 of the parent. Parent point (110, 10) is
    // therefore still inside the parent's rectangle but belongs to the child, which counts as
    // leaving the parent.
    HWND child = make("InMousePlain", 100, 0, 50, 50, parent);
    settle();
    plat::test::injectMouseMove(parent, 30, 40);
    plat::test::pumpUntilIdle();
    TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, parent, HOVER_DEFAULT};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // The hover is delivered and used up here, while the leave half of the same request stays
    // armed for the move onto the child.
    plat::test::advance(400);
    auto hover = records(parent, WM_MOUSEHOVER);
    ASSERT_EQ(hover.size(), 1u);
    EXPECT_EQ(hover[0].lParam, MAKELPARAM(30, 40));
    EXPECT_TRUE(records(parent, WM_MOUSELEAVE).empty());

    plat::test::injectMouseMove(parent, 110, 10);  // over the child
    plat::test::pumpUntilIdle();
    EXPECT_EQ(records(parent, WM_MOUSELEAVE).size(), 1u);
    EXPECT_FALSE(records(child, WM_MOUSEMOVE).empty());
}

TEST_F(Mouse, LeaveAskedForOutsideTheWindowComesAtOnce) {
    HWND w = make("InMousePlain", 100, 100, 200, 100);
    settle();
    // With a null window the point is in screen coordinates. (10, 10) is outside the window, which
    // starts at (100, 100).
    plat::test::injectMouseMove(nullptr, 10, 10);
    plat::test::pumpUntilIdle();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, w, HOVER_DEFAULT};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(records(w, WM_MOUSELEAVE).size(), 1u);

    // A cbSize that does not match the structure makes the call fail.
    TRACKMOUSEEVENT bad{sizeof bad - 1, TME_LEAVE, w, 0};
    EXPECT_FALSE(TrackMouseEvent(&bad));
}

// ---- wheel -----------------------------------------------------------------------------------------

TEST_F(Mouse, WheelGoesToTheFocusInScreenCoordinatesAndUpToTheParent) {
    HWND a = make("InMousePlain", 100, 100, 200, 100);
    HWND child = make("InMousePlain", 10, 10, 50, 50, a);
    HWND other = make("InMousePlain", 400, 100, 100, 100);
    SetActiveWindow(a);
    // The wheel follows the keyboard focus, not the cursor, so the focus is put on a window the
    // cursor never touches in this test.
    SetFocus(child);
    struct Case {
        // One notch is 120 units and the sign gives the direction, so -2 notches become -240. The
        // modifiers held during the turn come back in the low word of wParam.
        int notches;
        plat::test::Mods mods;
        short delta;
        WORD keys;
    } cases[] = {
        {1, {}, 120, 0},
        {-1, {}, -120, 0},
        {3, {}, 360, 0},
        {-2, {false, true, false}, -240, MK_CONTROL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notches);
        settle();
        // The other window starts at (400, 100), so this rests the cursor at screen (420, 130).
        // The message reaches the child with exactly that point, not translated to the child's
        // client area.
        plat::test::injectMouseMove(other, 20, 30);  // the cursor is over another window
        plat::test::injectWheel(c.notches, c.mods);
        plat::test::pumpUntilIdle();
        auto got = records(child, WM_MOUSEWHEEL);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), c.delta);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(got[0].wParam), c.keys);
        EXPECT_EQ(got[0].lParam, MAKELPARAM(420, 130));
        EXPECT_EQ(records(a, WM_MOUSEWHEEL).size(), 1u);  // passed up by DefWindowProc
        EXPECT_TRUE(records(other, WM_MOUSEWHEEL).empty());
    }
    // The short form rests the cursor in the middle of the window named first.
    settle();
    // The window covers 400 to 499 by 100 to 199, which puts its middle at (450, 150). Naming it
    // does not make it the receiver: the focus still does.
    plat::test::wheel(other, -1);
    plat::test::pumpUntilIdle();
    auto got = records(child, WM_MOUSEWHEEL);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(450, 150));
}

// ---- capture ---------------------------------------------------------------------------------------

TEST_F(Mouse, CaptureGivesClientCoordinatesOutsideTheWindowAs16BitValues) {
    HWND w = make("InMousePlain", 100, 100, 200, 100);
    HWND other = make("InMousePlain", 0, 0, 90, 90);
    settle();
    SetCapture(w);
    struct Case {
        POINT screen;
        // Screen x 90 is client -10 in a window at x 100, stored in 16 bits as 0xFFF6. LOWORD
        // reads that as 65526, while GET_X_LPARAM extends the sign and gives -10 again.
        WORD lo, hi;  // what callers reading unsigned 16-bit values see
        int x, y;     // what GET_X_LPARAM / GET_Y_LPARAM give
    } cases[] = {
        {{90, 95}, 0xFFF6, 0xFFFB, -10, -5},
        {{0, 0}, 0xFF9C, 0xFF9C, -100, -100},
        {{100, 100}, 0, 0, 0, 0},
        {{450, 300}, 350, 200, 350, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        world.log.clear();
        plat::test::injectButton(nullptr, c.screen.x, c.screen.y, MouseButton::Left, true);
        plat::test::injectButton(nullptr, c.screen.x, c.screen.y, MouseButton::Left, false);
        plat::test::pumpUntilIdle();
        // A move before each button message, then the button message itself.
        for (UINT m : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
            auto got = records(w, m);
            ASSERT_EQ(got.size(), m == WM_MOUSEMOVE ? 2u : 1u) << m;
            for (auto& r : got) {
                EXPECT_EQ(LOWORD(static_cast<uintptr_t>(r.lParam)), c.lo);
                EXPECT_EQ(HIWORD(static_cast<uintptr_t>(r.lParam)), c.hi);
                EXPECT_EQ(GET_X_LPARAM(r.lParam), c.x);
                EXPECT_EQ(GET_Y_LPARAM(r.lParam), c.y);
            }
        }
        // Screen (0, 0) lies inside the other window, yet capture sends the press to w.
        EXPECT_TRUE(records(other, WM_LBUTTONDOWN).empty());
        EXPECT_TRUE(records(w, WM_SETCURSOR).empty());  // no cursor question under capture
    }
}

// ---- click activation --------------------------------------------------------------------------------

bool isClickStep(UINT m) {
    // The steps whose order is compared. WM_MOUSEMOVE is left out, which the filtering in the next
    // test relies on: a move's hit test and cursor question end up next to each other.
    return m == WM_NCHITTEST || m == WM_MOUSEACTIVATE || m == WM_ACTIVATE || m == WM_SETCURSOR ||
           m == WM_LBUTTONDOWN || m == WM_LBUTTONUP;
}

TEST_F(Mouse, ClickOnAnInactiveWindowFollowsTheMouseActivateAnswer) {
    struct Case {
        const char* name;
        LRESULT answer;
        bool activated;
        std::vector<UINT> expect;
    } cases[] = {
        {"activate", MA_ACTIVATE, true,
         {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_NCHITTEST, WM_SETCURSOR,
          WM_LBUTTONUP}},
        {"no activate", MA_NOACTIVATE, false,
         {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONUP}},
        {"activate and eat", MA_ACTIVATEANDEAT, true,
         {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONUP}},
        {"eat only", MA_NOACTIVATEANDEAT, false,
         {WM_NCHITTEST, WM_MOUSEACTIVATE, WM_SETCURSOR, WM_NCHITTEST, WM_SETCURSOR, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND a = make("InMousePlain", 0, 0, 90, 90);
        HWND b = make("InMousePlain", 100, 100, 200, 100);
        // Makes a the active window so that the click finds b inactive; WM_MOUSEACTIVATE is about
        // that situation.
        SetActiveWindow(a);
        world.activateAnswer[b] = c.answer;
        // The cursor is already over b: the press itself is what is looked at.
        plat::test::injectMouseMove(b, 10, 10);
        settle();
        plat::test::injectButton(b, 10, 10, MouseButton::Left, true);
        plat::test::injectButton(b, 10, 10, MouseButton::Left, false);
        plat::test::pumpUntilIdle();
        // injectButton moves to the point first: take out those moves' own steps.
        std::vector<UINT> got;
        for (auto& r : world.log)
            if (r.hwnd == b && isClickStep(r.msg)) {
                // The high word of WM_SETCURSOR names the mouse message that caused it. For a
                // move, the entry pushed just before is that move's WM_NCHITTEST, so dropping the
                // last entry and skipping this one removes the move completely.
                if (r.msg == WM_SETCURSOR && HIWORD(static_cast<uintptr_t>(r.lParam)) == WM_MOUSEMOVE) {
                    got.pop_back();  // its WM_NCHITTEST
                    continue;
                }
                got.push_back(r.msg);
            }
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(GetActiveWindow() == b, c.activated);
        // Activation by a click is told apart from activation by a call through WA_CLICKACTIVE. In
        // the cases without activation there are no records and the loop checks nothing.
        for (auto& r : records(b, WM_ACTIVATE)) EXPECT_EQ(LOWORD(r.wParam), WA_CLICKACTIVE);
        for (auto& r : records(b, WM_SETCURSOR)) {
            if (HIWORD(static_cast<uintptr_t>(r.lParam)) != WM_LBUTTONDOWN) continue;
            EXPECT_EQ(LOWORD(static_cast<uintptr_t>(r.lParam)), HTCLIENT);
            EXPECT_EQ(reinterpret_cast<HWND>(r.wParam), b);
        }
        DestroyWindow(a);
        DestroyWindow(b);
        plat::test::pumpUntilIdle();
        world.log.clear();
    }
}

TEST_F(Mouse, MouseActivateAsksTheParentFirst) {
    HWND a = make("InMousePlain", 0, 0, 90, 90);
    HWND b = make("InMousePlain", 100, 100, 200, 100);
    HWND child = make("InMousePlain", 10, 10, 50, 50, b);
    SetActiveWindow(a);
    // The child has no prepared answer, so its default handling asks the parent, and b's reply
    // decides for both. MA_NOACTIVATE leaves a active but lets the press through to the child.
    world.activateAnswer[b] = MA_NOACTIVATE;
    settle();
    plat::test::injectClick(child, 5, 5);
    plat::test::pumpUntilIdle();
    auto asked = records(b, WM_MOUSEACTIVATE);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(asked[0].wParam), b);  // the top-level to activate
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(asked[0].lParam)), WM_LBUTTONDOWN);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(records(child, WM_LBUTTONDOWN).size(), 1u);
}

// ---- disabled windows ------------------------------------------------------------------------------

TEST_F(Mouse, DisabledWindowsGetNoInput) {
    HWND owner = make("InMousePlain", 100, 100, 200, 100);
    // The null argument is the parent and the last one the owner, so this is a separate top-level
    // window tied to the disabled one.
    HWND popup = make("InMousePlain", 400, 100, 100, 100, nullptr, 0, owner);
    HWND other = make("InMousePlain", 0, 300, 100, 100);
    SetActiveWindow(other);
    EnableWindow(owner, FALSE);
    settle();
    plat::test::injectClick(owner, 20, 20);
    plat::test::pumpUntilIdle();
    for (auto& r : world.log) EXPECT_FALSE(r.hwnd == owner && r.msg >= WM_MOUSEFIRST && r.msg <= WM_MOUSELAST) << r.msg;
    // A press on a disabled window is reported to it as WM_SETCURSOR with HTERROR and the button
    // message, not as mouse input. HTERROR is negative, so the low word is cast to SHORT first;
    // unsigned, it would never compare equal.
    bool beepCursor = false;
    for (auto& r : records(owner, WM_SETCURSOR))
        if (static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(r.lParam))) == HTERROR &&
            HIWORD(static_cast<uintptr_t>(r.lParam)) == WM_LBUTTONDOWN)
            beepCursor = true;
    EXPECT_TRUE(beepCursor);
    EXPECT_EQ(GetActiveWindow(), popup);  // the window it owns comes forward
    EnableWindow(owner, TRUE);
}

TEST_F(Mouse, DisabledChildLetsItsParentHaveTheClick) {
    HWND a = make("InMousePlain", 100, 100, 200, 100);
    HWND child = make("InMousePlain", 20, 20, 50, 50, a, WS_DISABLED);
    SetActiveWindow(a);
    settle();
    // The disabled child is passed over in the search for a target. Its point (5, 6) lies at (25,
    // 26) in the parent, since the child starts at (20, 20), and the parent gets the click with
    // that point.
    plat::test::injectClick(child, 5, 6);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(records(child, WM_LBUTTONDOWN).empty());
    auto got = records(a, WM_LBUTTONDOWN);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(25, 26));
}

// ---- cursors ---------------------------------------------------------------------------------------

TEST_F(Mouse, DefaultSetCursorUsesClassCursorSizingCursorsAndTheParentsAnswer) {
    HWND a = make("InMouseDbl", 100, 100, 200, 100);  // class cursor IDC_IBEAM
    HWND b = make("InMousePlain", 400, 100, 100, 100);
    HWND child = make("InMouseDbl", 10, 10, 50, 50, b);
    world.hitAnswer[b] = HTLEFT;
    settle();
    // Starts from a cursor that none of the windows would choose, so finding the I-beam afterwards
    // shows that the move changed it.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    plat::test::injectMouseMove(a, 5, 5);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_IBEAM));

    plat::test::injectMouseMove(b, 80, 80);  // b says HTLEFT everywhere outside the child
    plat::test::pumpUntilIdle();
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEWE));

    // The default WM_SETCURSOR handling of a child asks its parent first, and TRUE stops it there.
    // Without this answer the child's own I-beam would replace the cross. wParam still names the
    // child, the window the cursor is over.
    world.setCursorAnswer[b] = TRUE;  // the parent keeps its cursor over the child
    SetCursor(LoadCursorA(nullptr, IDC_CROSS));
    plat::test::injectMouseMove(child, 5, 5);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_CROSS));
    auto asked = records(b, WM_SETCURSOR);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(reinterpret_cast<HWND>(asked.back().wParam), child);
}

TEST_F(Mouse, SetCursorPosMovesTheVirtualCursorWithinTheClip) {
    HWND w = make("InMousePlain", 100, 100, 200, 100);
    settle();
    ASSERT_TRUE(SetCursorPos(150, 120));
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 120);
    plat::test::pumpUntilIdle();
    // Placing the cursor from the program also gives the window under it a move message: screen
    // (150, 120) is client (50, 20).
    auto moves = records(w, WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lParam, MAKELPARAM(50, 20));

    // Right and bottom lie just outside the allowed area, so the largest reachable point is (159,
    // 129). Asking for (500, 0) gives (159, 110), each axis being limited on its own.
    RECT clip{120, 110, 160, 130};
    ClipCursor(&clip);
    SetCursorPos(500, 0);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 159);
    EXPECT_EQ(p.y, 110);
    RECT got{};
    GetClipCursor(&got);
    EXPECT_EQ(got.left, 120);
    EXPECT_EQ(got.bottom, 130);
    // With no clip set, GetClipCursor reports the whole screen, and the next call is limited to
    // that rectangle instead.
    ClipCursor(nullptr);
    GetClipCursor(&got);
    EXPECT_EQ(got.left, 0);
    EXPECT_EQ(got.top, 0);
    SetCursorPos(-50, 5000);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, got.bottom - 1);  // the screen's edge
}

// The display is told where the program put the cursor and where it is confined; the
// confinement ends with ClipCursor(NULL), the end of a capture and the host's focus loss.
class CursorDisplay : public plat::IBackend {
public:
    // Waiting and waking are handed to the headless backend so that pumping still works while this
    // recorder is installed.
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "cursor-recorder"; }
    void warpCursor(int x, int y) override { warps.push_back(POINT{x, y}); }
    void confineCursor(const int* r) override {
        // A null pointer means the confinement has ended. It is recorded as a rectangle of -1s,
        // which keeps releases in the same list and in order with the real clips.
        confines.push_back(r ? RECT{r[0], r[1], r[2], r[3]} : RECT{-1, -1, -1, -1});
    }
    std::vector<POINT> warps;
    std::vector<RECT> confines;
};

TEST_F(Mouse, CursorMovesAndClipsReachTheDisplay) {
    CursorDisplay display;
    plat::setBackend(&display);
    SetCursorPos(30, 40);
    RECT clip{10, 10, 50, 60};
    ClipCursor(&clip);
    // The display is told the limited position, (49, 10), not the requested (100, 5). The earlier
    // point (30, 40) is already inside the clip, so setting the clip causes no warp and two are
    // expected in total.
    SetCursorPos(100, 5);
    ClipCursor(nullptr);
    ASSERT_EQ(display.warps.size(), 2u);
    EXPECT_EQ(display.warps[0].x, 30);
    EXPECT_EQ(display.warps[0].y, 40);
    EXPECT_EQ(display.warps[1].x, 49) << "inside the clip";
    EXPECT_EQ(display.warps[1].y, 10);
    ASSERT_EQ(display.confines.size(), 2u);
    EXPECT_EQ(display.confines[0].left, 10);
    EXPECT_EQ(display.confines[0].bottom, 60);
    EXPECT_EQ(display.confines[1].left, -1);

    HWND w = make("InMousePlain", 100, 100, 200, 100);
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "capture ends" : "host focus lost");
        // Each pass should record two entries: the clip being set, then its release with no
        // ClipCursor(NULL) from the program.
        display.confines.clear();
        SetCapture(w);
        ClipCursor(&clip);
        if (way == 0) {
            ReleaseCapture();
        } else {
            plat::test::injectHostFocus(false);
            plat::test::pumpUntilIdle();
        }
        RECT now{};
        GetClipCursor(&now);
        EXPECT_EQ(now.left, 0) << "free again";
        ASSERT_EQ(display.confines.size(), 2u);
        EXPECT_EQ(display.confines[1].left, -1);
        // Restores the host focus and drops any capture left over, so both passes begin from the
        // same state.
        plat::test::injectHostFocus(true);
        plat::test::pumpUntilIdle();
        ReleaseCapture();
    }
    plat::setBackend(nullptr);
}

TEST_F(Mouse, DragDetectWaitsForAMoveOutOfTheDragRectangle) {
    HWND w = make("InMousePlain", 100, 100, 200, 100);
    world.dragDetectIn = w;
    settle();
    // The three gestures give one result each, in order. A move to 3 px from the press ends
    // DragDetect with TRUE; a release while still within 2 px gives FALSE.
    plat::test::injectDrag(w, POINT{50, 50}, POINT{53, 50}, 3);  // 3 px: a drag
    plat::test::injectDrag(w, POINT{50, 50}, POINT{52, 52}, 2);  // within 2 px: a click
    // Esc arrives before the 40 px move, so the gesture has already ended as no drag when the
    // cursor leaves the rectangle.
    plat::test::injectButton(w, 50, 50, MouseButton::Left, true);
    plat::test::injectKeyPress(VK_ESCAPE);                        // Esc: no drag
    plat::test::injectMouseMove(w, 90, 90);
    plat::test::injectButton(w, 90, 90, MouseButton::Left, false);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(world.dragDetected, (std::vector<BOOL>{TRUE, FALSE, FALSE}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// ---- injected input --------------------------------------------------------------------------------

TEST_F(Mouse, MouseEventClicksThroughTheRouterAndCountsAsInput) {
    HWND w = make("InMousePlain", 0, 0, 200, 100);
    settle();
    plat::test::advanceClock(1234);
    // The divisions below round up so that scaling back lands on the intended pixel: x is 2276,
    // and 2276 * 1440 / 65536 is just over 50. Rounded down, 2275 would scale back to 49.99 and
    // could end on pixel 49.
    LASTINPUTINFO li{sizeof li, 0};
    // Absolute coordinates run 0..65535 across the 1440 x 900 screen.
    mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP,
                (50 * 65536 + 1439) / 1440, (30 * 65536 + 899) / 900, 0, 0);
    ASSERT_TRUE(GetLastInputInfo(&li));
    // The clock does not move between the injection and this check, so the recorded input time has
    // to equal the current tick exactly.
    EXPECT_EQ(li.dwTime, GetTickCount());
    plat::test::pumpUntilIdle();
    auto downs = records(w, WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(50, 30));
    EXPECT_EQ(records(w, WM_LBUTTONUP).size(), 1u);
    // GetKeyState follows the messages a thread has taken from its queue, so it shows the button
    // as released only after the pump.
    EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);

    world.log.clear();
    INPUT in[2]{};
    in[0].type = INPUT_MOUSE;
    // Without MOUSEEVENTF_ABSOLUTE the values are offsets from the current position: (50, 30) plus
    // (5, 7) is (55, 37). The second entry has no move flag and clicks wherever the first one left
    // the cursor.
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE;
    in[0].mi.dx = 5;
    in[0].mi.dy = 7;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP;
    EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    // A wrong structure size is refused as a whole, and the return value 0 says that no event was
    // inserted.
    EXPECT_EQ(SendInput(1, in, sizeof(INPUT) - 1), 0u);
    plat::test::pumpUntilIdle();
    auto rdown = records(w, WM_RBUTTONDOWN);
    ASSERT_EQ(rdown.size(), 1u);
    EXPECT_EQ(rdown[0].lParam, MAKELPARAM(55, 37));
    auto menu = records(w, WM_CONTEXTMENU);  // the default reply to the right button's release
    ASSERT_EQ(menu.size(), 1u);
    // WM_CONTEXTMENU carries a screen point and WM_RBUTTONDOWN a client point. They are equal here
    // because the window sits at (0, 0).
    EXPECT_EQ(menu[0].lParam, MAKELPARAM(55, 37));
}

}  // namespace
