// Painting: the order of WM_NCPAINT, WM_ERASEBKGND and WM_PAINT, update regions with
// InvalidateRect/ValidateRect/UpdateWindow/RedrawWindow, BeginPaint's rectangle, clip and
// erase flag, WM_SETREDRAW, and DCs outside WM_PAINT clipped by WS_CLIPCHILDREN and
// WS_CLIPSIBLINGS.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_windows.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kPaintTestEnv = plat::test::installEnv();

struct PaintRec {
    HWND hwnd;
    UINT msg;
    int depth;  // nesting: 1 for a message sent from inside another recorded one
};

struct PaintSeen {
    RECT rcPaint;
    BOOL fErase;
    RECT clipBox;
    int clipKind;
    int clipRgn;      // GetClipRgn of the paint DC
    RECT clipRgnBox;  // the region given to it afterwards (left unchanged when 0)
};

struct PaintWorld {
    std::vector<PaintRec> log;
    std::map<HWND, std::vector<PaintSeen>> paints;
    std::map<HWND, LRESULT> eraseAnswer;  // WM_ERASEBKGND answered without the default
    std::map<HWND, bool> silent;          // paints nothing at all (an overlay)
    std::map<HWND, LRESULT> hitAnswer;    // WM_NCHITTEST
    std::vector<std::pair<HWND, UINT>> clicks;
    int depth = 0;
};
PaintWorld* g_w = nullptr;

bool painting(UINT m) { return m == WM_NCPAINT || m == WM_ERASEBKGND || m == WM_PAINT; }

LRESULT CALLBACK PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_w && m == WM_NCHITTEST && g_w->hitAnswer.count(h)) return g_w->hitAnswer[h];
    if (g_w && m == WM_LBUTTONDOWN) g_w->clicks.push_back({h, m});
    if (g_w && g_w->silent.count(h)) {
        if (m == WM_ERASEBKGND) return 1;
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
            return 0;
        }
    }
    if (!g_w || !painting(m)) return DefWindowProcA(h, m, w, l);
    PaintWorld& W = *g_w;
    W.log.push_back({h, m, W.depth});
    ++W.depth;
    LRESULT r = 0;
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        PaintSeen seen{ps.rcPaint, ps.fErase, {}, 0, 0, {}};
        seen.clipKind = GetClipBox(dc, &seen.clipBox);
        HRGN probe = CreateRectRgn(1, 2, 3, 4);
        seen.clipRgn = GetClipRgn(dc, probe);
        GetRgnBox(probe, &seen.clipRgnBox);
        DeleteObject(probe);
        W.paints[h].push_back(seen);
        // Each window fills what it may paint with the colour in its user data.
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH br = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrA(h, GWLP_USERDATA)));
        FillRect(dc, &rc, br);
        DeleteObject(br);
        EndPaint(h, &ps);
    } else if (m == WM_ERASEBKGND && W.eraseAnswer.count(h)) {
        r = W.eraseAnswer[h];
    } else {
        r = DefWindowProcA(h, m, w, l);
    }
    --W.depth;
    return r;
}

constexpr COLORREF kRed = RGB(200, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 200),
                   kYellow = RGB(220, 220, 0);

class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::test::registerTestClass("PaintSpy", PaintProc, 0, nullptr,
                                                  reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1))));
        g_w = &world;
    }
    void TearDown() override {
        plat::test::destroyWindows(made);
        g_w = nullptr;
    }
    HWND make(DWORD style, int x, int y, int w, int h, COLORREF color, HWND parent = nullptr) {
        if (!parent && !(style & WS_CHILD)) style |= WS_POPUP;
        HWND hwnd = CreateWindowExA(0, "PaintSpy", "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        EXPECT_TRUE(hwnd);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(color));
        made.push_back(hwnd);
        return hwnd;
    }
    void settle() {
        plat::test::pumpUntilIdle();
        world.log.clear();
        world.paints.clear();
    }
    std::vector<UINT> msgs(HWND h) const {
        std::vector<UINT> v;
        for (auto& r : world.log)
            if (r.hwnd == h) v.push_back(r.msg);
        return v;
    }
    std::vector<int> depths(HWND h) const {
        std::vector<int> v;
        for (auto& r : world.log)
            if (r.hwnd == h) v.push_back(r.depth);
        return v;
    }
    static COLORREF at(HWND h, int x, int y) { return plat::test::pixel(plat::test::screenshot(h, false), x, y); }

    PaintWorld world;
    std::vector<HWND> made;
};

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Shown: the frame and the background at once, WM_PAINT from the queue later. From the
// queue, BeginPaint sends WM_NCPAINT and WM_ERASEBKGND inside WM_PAINT.
TEST_F(Paint, ShowPaintsFrameAndBackgroundAtOnceAndTheClientFromTheQueue) {
    HWND h = make(WS_BORDER, 10, 10, 100, 80, kRed);
    world.log.clear();
    ShowWindow(h, SW_SHOWNA);
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_NCPAINT, WM_ERASEBKGND}));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_NCPAINT, WM_ERASEBKGND, WM_PAINT}));
    ASSERT_EQ(world.paints[h].size(), 1u);
    EXPECT_FALSE(world.paints[h][0].fErase);
    EXPECT_TRUE(same(world.paints[h][0].rcPaint, RECT{0, 0, 98, 78}));
    EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));

    // Frame and background invalidated again: everything is sent from inside WM_PAINT.
    settle();
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    EXPECT_TRUE(msgs(h).empty()) << "nothing before the queue is looked at";
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}));
    EXPECT_EQ(depths(h), (std::vector<int>{0, 1, 1}));
    // The client was painted in its colour, over the background.
    EXPECT_EQ(at(h, 50, 40), kRed);
}

TEST_F(Paint, UpdateRegionGrowsWithInvalidationAndShrinksWithValidation) {
    HWND h = make(WS_VISIBLE, 10, 10, 100, 80, kRed);
    settle();
    RECT a{10, 10, 20, 20}, b{30, 30, 40, 40};
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    RECT u{};
    EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_TRUE(same(u, RECT{10, 10, 40, 40}));
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(h, rgn, FALSE), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(rgn, 15, 15));
    EXPECT_FALSE(PtInRegion(rgn, 25, 25));
    // Validating one part leaves the other; validating everything leaves nothing to paint.
    ValidateRect(h, &a);
    EXPECT_EQ(GetUpdateRgn(h, rgn, FALSE), SIMPLEREGION);
    EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_TRUE(same(u, b));
    ValidateRect(h, nullptr);
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));
    EXPECT_EQ(GetUpdateRgn(h, rgn, FALSE), NULLREGION);
    DeleteObject(rgn);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(msgs(h).empty());

    // Without erase there is no WM_ERASEBKGND; the paint rectangle and clip are the update.
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, FALSE);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_PAINT}));
    ASSERT_EQ(world.paints[h].size(), 1u);
    const PaintSeen& p = world.paints[h][0];
    EXPECT_TRUE(same(p.rcPaint, RECT{10, 10, 40, 40}));
    EXPECT_EQ(p.clipKind, COMPLEXREGION);
    EXPECT_TRUE(same(p.clipBox, RECT{10, 10, 40, 40}));
    EXPECT_FALSE(p.fErase);
}

TEST_F(Paint, EraseAnsweredZeroLeavesTheEraseToWMPaint) {
    HWND h = make(WS_VISIBLE, 10, 10, 60, 40, kRed);
    settle();
    world.eraseAnswer[h] = 0;
    InvalidateRect(h, nullptr, TRUE);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    ASSERT_EQ(world.paints[h].size(), 1u);
    EXPECT_TRUE(world.paints[h][0].fErase);
    settle();
    world.eraseAnswer[h] = 1;
    InvalidateRect(h, nullptr, TRUE);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(world.paints[h].size(), 1u);
    EXPECT_FALSE(world.paints[h][0].fErase);
}

TEST_F(Paint, UpdateWindowAndRedrawWindowFlags) {
    HWND h = make(WS_VISIBLE | WS_BORDER, 10, 10, 100, 80, kRed);
    settle();
    // UpdateWindow paints at once, and only when something is invalid.
    UpdateWindow(h);
    EXPECT_TRUE(msgs(h).empty());
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_PAINT}));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_PAINT})) << "nothing left for the queue";

    struct Case {
        const char* name;
        UINT flags;
        std::vector<UINT> atOnce;     // before RedrawWindow returns
        std::vector<UINT> fromQueue;  // then, pumping
        bool validateAfter = false;   // RDW_VALIDATE | RDW_NOERASE right after
    } const cases[] = {
        {"invalidate", RDW_INVALIDATE, {}, {WM_PAINT}},
        {"invalidate and erase", RDW_INVALIDATE | RDW_ERASE, {}, {WM_PAINT, WM_ERASEBKGND}},
        {"erase now", RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW, {WM_ERASEBKGND}, {WM_PAINT}},
        {"frame, erase, update now", RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW,
         {WM_NCPAINT, WM_ERASEBKGND, WM_PAINT}, {}},
        {"frame only", RDW_FRAME | RDW_INVALIDATE | RDW_ERASENOW, {WM_NCPAINT}, {WM_PAINT}},
        {"internal paint", RDW_INTERNALPAINT, {}, {WM_PAINT}},
        {"invalidate then validate", RDW_INVALIDATE | RDW_ERASE, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        RedrawWindow(h, nullptr, nullptr, c.flags);
        if (c.validateAfter) RedrawWindow(h, nullptr, nullptr, RDW_VALIDATE | RDW_NOERASE);
        EXPECT_EQ(msgs(h), c.atOnce);
        world.log.clear();
        plat::test::pumpUntilIdle();
        EXPECT_EQ(msgs(h), c.fromQueue);
    }
    // WM_PAINT for an internal paint has nothing to paint.
    settle();
    RedrawWindow(h, nullptr, nullptr, RDW_INTERNALPAINT);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(world.paints[h].size(), 1u);
    EXPECT_TRUE(IsRectEmpty(&world.paints[h][0].rcPaint));
}

// Which children an invalidated parent takes along: all of them without WS_CLIPCHILDREN or
// with RDW_ALLCHILDREN, none with WS_CLIPCHILDREN or RDW_NOCHILDREN.
TEST_F(Paint, ChildrenFollowTheirParentsInvalidation) {
    struct Case {
        const char* name;
        DWORD parentStyle;
        UINT flags;
        bool childPainted;
        bool childErased;  // painted over by its parent, the child's background is erased again
    } const cases[] = {
        {"plain parent", 0, RDW_INVALIDATE, true, true},
        {"plain parent, no children", 0, RDW_INVALIDATE | RDW_NOCHILDREN, true, true},
        {"clipping parent", WS_CLIPCHILDREN, RDW_INVALIDATE, false, false},
        {"clipping parent, all children", WS_CLIPCHILDREN, RDW_INVALIDATE | RDW_ALLCHILDREN, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND p = make(WS_VISIBLE | c.parentStyle, 10, 10, 120, 90, kRed);
        HWND child = make(WS_CHILD | WS_VISIBLE, 20, 20, 40, 30, kGreen, p);
        settle();
        RedrawWindow(p, nullptr, nullptr, c.flags);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(msgs(p), (std::vector<UINT>{WM_PAINT}));
        const std::vector<UINT> childMsgs = !c.childPainted ? std::vector<UINT>{}
                                            : c.childErased ? std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}
                                                            : std::vector<UINT>{WM_PAINT};
        EXPECT_EQ(msgs(child), childMsgs);
        EXPECT_EQ(at(p, 30, 30), kGreen);
        // Parents are painted before their children.
        if (c.childPainted) {
            EXPECT_EQ(world.log.front().hwnd, p);
        }
        // A part of the parent away from the child leaves the child alone.
        settle();
        RECT away{80, 60, 100, 80};
        RedrawWindow(p, &away, nullptr, c.flags);
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(msgs(child).empty());
        DestroyWindow(p);
    }
}

// A window that does not clip its children paints over all of its descendants, so all of them
// under the invalid area are painted again, also those inside a child that clips its own:
// a frame without WS_CLIPCHILDREN holding a panel that holds a button.
TEST_F(Paint, GrandchildrenUnderAParentThatPaintsOverThemArePaintedAgain) {
    struct Case {
        const char* name;
        bool whole;  // the whole frame, else only a rectangle over the button
        int x, y;    // the rectangle's corner in the frame (20 x 20)
        bool buttonPainted;
    } const cases[] = {
        {"whole frame", true, 0, 0, true},
        {"over the button", false, 45, 40, true},
        {"beside the button", false, 130, 90, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = make(WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 220, 160, kYellow);
        HWND frame = make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 5, 5, 200, 140, kRed, top);
        HWND panel = make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 10, 10, 180, 120, kGreen, frame);
        HWND button = make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 30, 25, 40, 30, kBlue, panel);
        settle();
        // The button's middle in the top-level window: 5 + 10 + 30 + 20, 5 + 10 + 25 + 15.
        ASSERT_EQ(at(top, 65, 55), kBlue);
        if (c.whole) {
            InvalidateRect(frame, nullptr, TRUE);
        } else {
            RECT r{c.x, c.y, c.x + 20, c.y + 20};
            InvalidateRect(frame, &r, TRUE);
        }
        plat::test::pumpUntilIdle();
        EXPECT_EQ(msgs(frame), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
        EXPECT_EQ(!msgs(button).empty(), c.buttonPainted);
        EXPECT_EQ(at(top, 65, 55), kBlue) << "the button is drawn over the frame's paint";
        EXPECT_EQ(at(top, 25, 25), kGreen) << "the panel is drawn over the frame's paint";
        DestroyWindow(top);
    }
}

// SetParent of a shown child: the place it left is painted by its old parent, and the child
// is painted in its new parent (the same rectangle, now in the new parent's coordinates).
TEST_F(Paint, AReparentedChildLeavesItsOldPlaceAndShowsInTheNew) {
    HWND top = make(WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 300, 120, kYellow);
    HWND left = make(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 140, 120, kRed, top);
    HWND right = make(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 160, 0, 140, 120, kBlue, top);
    HWND child = make(WS_CHILD | WS_VISIBLE, 20, 20, 40, 30, kGreen, left);
    settle();
    ASSERT_EQ(at(top, 30, 30), kGreen);
    ASSERT_EQ(at(top, 190, 30), kBlue);
    EXPECT_EQ(SetParent(child, right), left);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(at(top, 30, 30), kRed) << "the old place";
    EXPECT_EQ(at(top, 190, 30), kGreen) << "the new place";
    // Taken out to the top level it draws on a surface of its own, on the screen's place.
    SetParent(child, nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(at(top, 190, 30), kBlue);
    EXPECT_EQ(at(child, 5, 5), kGreen);
    DestroyWindow(child);
    DestroyWindow(top);
}

TEST_F(Paint, SetRedrawFalseHoldsPaintingBack) {
    HWND h = make(WS_VISIBLE, 10, 10, 60, 40, kRed);
    settle();
    SendMessageA(h, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(h, nullptr, TRUE);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(msgs(h).empty());
    SendMessageA(h, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(h, nullptr, TRUE);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(msgs(h), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
}

// Drawing through GetDC outside WM_PAINT changes the pixels at once, clipped to what the
// window may draw on.
TEST_F(Paint, WindowDCsClipChildrenAndSiblingsByStyle) {
    struct Case {
        const char* name;
        DWORD parentStyle;
        DWORD childStyle;
        COLORREF lowerAfterParentFill;  // a point of the lower child only
        COLORREF upperAfterParentFill;  // a point of the upper child only
        COLORREF overlapAfterLowerFill; // where the upper child covers the lower one
    } const cases[] = {
        {"no clipping", 0, 0, kYellow, kYellow, kYellow},
        {"parent clips children", WS_CLIPCHILDREN, 0, kGreen, kBlue, kYellow},
        {"children clip siblings", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, kGreen, kBlue, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND p = make(WS_VISIBLE | c.parentStyle, 10, 10, 160, 120, kRed);
        HWND lower = make(WS_CHILD | WS_VISIBLE | c.childStyle, 20, 20, 60, 50, kGreen, p);
        HWND upper = make(WS_CHILD | WS_VISIBLE | c.childStyle, 60, 40, 60, 50, kBlue, p);
        settle();
        ASSERT_EQ(GetWindow(p, GW_CHILD), upper) << "the newer child is on top";
        EXPECT_EQ(at(p, 5, 5), kRed);
        EXPECT_EQ(at(p, 30, 30), kGreen);
        EXPECT_EQ(at(p, 110, 80), kBlue);
        EXPECT_EQ(at(p, 70, 50), kBlue);
        HBRUSH yellow = CreateSolidBrush(kYellow);

        // The parent fills its whole client area.
        HDC dc = GetDC(p);
        RECT rc{0, 0, 160, 120};
        FillRect(dc, &rc, yellow);
        ReleaseDC(p, dc);
        EXPECT_EQ(at(p, 5, 5), kYellow) << "parent alone";
        EXPECT_EQ(at(p, 30, 30), c.lowerAfterParentFill);
        EXPECT_EQ(at(p, 110, 80), c.upperAfterParentFill);

        // Repainted, everything shows its own colour again.
        RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_EQ(at(p, 5, 5), kRed);
        EXPECT_EQ(at(p, 30, 30), kGreen);
        EXPECT_EQ(at(p, 110, 80), kBlue);

        // The lower child fills its whole client area.
        dc = GetDC(lower);
        rc = RECT{0, 0, 60, 50};
        FillRect(dc, &rc, yellow);
        ReleaseDC(lower, dc);
        EXPECT_EQ(at(p, 30, 30), kYellow) << "lower child, uncovered";
        EXPECT_EQ(at(p, 70, 50), c.overlapAfterLowerFill) << "lower child under the upper one";
        EXPECT_EQ(at(p, 5, 5), kRed) << "the parent outside the child";
        DeleteObject(yellow);
        DestroyWindow(p);
    }
}

// GetWindowDC starts at the window's corner (the frame), GetDC at the client's; a child
// draws into its top-level window's pixels.
TEST_F(Paint, WindowAndClientOrigins) {
    HWND h = make(WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 10, 10, 160, 120, kRed);
    HWND child = make(WS_CHILD | WS_VISIBLE, 30, 20, 40, 30, kGreen, h);
    settle();
    RECT wr;
    GetWindowRect(h, &wr);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    const int dx = origin.x - wr.left, dy = origin.y - wr.top;
    ASSERT_GT(dx, 0);
    ASSERT_GT(dy, dx) << "a caption above the client area";

    HDC wdc = GetWindowDC(h);
    SetPixel(wdc, 0, 0, kYellow);
    ReleaseDC(h, wdc);
    HDC cdc = GetDC(h);
    SetPixel(cdc, 0, 0, kBlue);
    ReleaseDC(h, cdc);
    HDC kdc = GetDC(child);
    SetPixel(kdc, 1, 1, kYellow);
    ReleaseDC(child, kdc);
    plat::test::Image whole = plat::test::screenshot(h, true);
    EXPECT_EQ(plat::test::pixel(whole, 0, 0), kYellow);
    EXPECT_EQ(plat::test::pixel(whole, dx, dy), kBlue);
    EXPECT_EQ(plat::test::pixel(whole, dx + 31, dy + 21), kYellow);
    // The client DC cannot reach the frame.
    cdc = GetDC(h);
    SetPixel(cdc, -1, -1, kGreen);
    ReleaseDC(h, cdc);
    whole = plat::test::screenshot(h, true);
    EXPECT_NE(plat::test::pixel(whole, dx - 1, dy - 1), kGreen);
}

// GetClipRgn answers 0 for a DC without an application clip region, whatever the DC (the
// visible region of a window or the screen is no clip region) and whatever the region handle
// (NULL too), and leaves the region given to it alone; 1 once a region is selected (-1 then
// for a NULL handle: nothing to copy into), 0 again after SelectClipRgn(NULL); -1 for no DC.
TEST_F(Paint, ClipRegionOfWindowScreenAndPaintDCs) {
    HWND h = make(WS_VISIBLE | WS_CAPTION, 10, 10, 160, 120, kRed);
    HWND child = make(WS_CHILD | WS_VISIBLE, 30, 20, 40, 30, kGreen, h);
    settle();
    struct Case {
        const char* name;
        HWND owner;
        HDC (*get)(HWND);
    } const cases[] = {
        {"screen DC", nullptr, [](HWND) { return GetDC(nullptr); }},
        {"desktop window DC", nullptr, [](HWND) { return GetDC(GetDesktopWindow()); }},
        {"client DC", h, [](HWND w) { return GetDC(w); }},
        {"window DC", h, [](HWND w) { return GetWindowDC(w); }},
        {"child DC", child, [](HWND w) { return GetDC(w); }},
        {"DC with a clipping region of the system", h,
         [](HWND w) { return GetDCEx(w, CreateRectRgn(0, 0, 50, 50), DCX_INTERSECTRGN); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HDC dc = c.get(c.owner);
        ASSERT_TRUE(dc);
        HRGN r = CreateRectRgn(1, 2, 3, 4);
        SetLastError(0);
        EXPECT_EQ(GetClipRgn(dc, r), 0);
        EXPECT_EQ(GetClipRgn(dc, nullptr), 0);
        RECT box{};
        GetRgnBox(r, &box);
        EXPECT_TRUE(same(box, RECT{1, 2, 3, 4})) << "the region is left as it was";
        HRGN sel = CreateRectRgn(5, 5, 25, 15);
        SelectClipRgn(dc, sel);
        EXPECT_EQ(GetClipRgn(dc, r), 1);
        EXPECT_EQ(GetClipRgn(dc, nullptr), -1) << "no region to fill";
        GetRgnBox(r, &box);
        EXPECT_TRUE(same(box, RECT{5, 5, 25, 15}));
        SelectClipRgn(dc, nullptr);
        EXPECT_EQ(GetClipRgn(dc, r), 0);
        EXPECT_EQ(GetClipRgn(dc, nullptr), 0);
        DeleteObject(sel);
        DeleteObject(r);
        ReleaseDC(c.owner, dc);
    }
    // BeginPaint's DC is clipped to the update region, which is no clip region either.
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    ASSERT_FALSE(world.paints[h].empty());
    EXPECT_EQ(world.paints[h].back().clipRgn, 0);
    EXPECT_TRUE(same(world.paints[h].back().clipRgnBox, RECT{1, 2, 3, 4}));
    HRGN r = CreateRectRgn(0, 0, 1, 1);
    EXPECT_EQ(GetClipRgn(reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7FFC)), r), -1) << "no such DC";
    DeleteObject(r);
}

// An overlay child that never paints shows what its parent drew beneath it; an XOR line
// drawn twice through its DC leaves those pixels as they were, and a child answering
// HTTRANSPARENT lets the click through to the window below.
TEST_F(Paint, OverlayChildShowsWhatLiesBeneath) {
    HWND p = make(WS_VISIBLE, 10, 10, 160, 120, kRed);
    settle();
    HWND overlay = CreateWindowExA(WS_EX_TRANSPARENT, "PaintSpy", "", WS_CHILD, 20, 20, 100, 60, p, nullptr, nullptr,
                              nullptr);
    ASSERT_TRUE(overlay);
    made.push_back(overlay);
    world.silent[overlay] = true;
    ShowWindow(overlay, SW_SHOWNA);
    plat::test::pumpUntilIdle();
    plat::test::Image before = plat::test::screenshot(p, false);
    EXPECT_EQ(plat::test::pixel(before, 50, 50), kRed) << "under the overlay";

    auto xorLine = [&] {
        HDC dc = GetDC(overlay);
        SetROP2(dc, R2_NOT);
        MoveToEx(dc, 0, 30, nullptr);
        LineTo(dc, 100, 30);
        ReleaseDC(overlay, dc);
    };
    xorLine();
    plat::test::Image drawn = plat::test::screenshot(p, false);
    EXPECT_EQ(plat::test::pixel(drawn, 50, 50), RGB(255, 255, 255) ^ kRed) << "the line is the inverse";
    xorLine();
    EXPECT_EQ(plat::test::screenshot(p, false).px, before.px);

    world.clicks.clear();
    world.hitAnswer[overlay] = HTTRANSPARENT;
    plat::test::injectClick(p, 50, 50);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(world.clicks.size(), 1u);
    EXPECT_EQ(world.clicks[0].first, p);
    world.clicks.clear();
    world.hitAnswer.erase(overlay);
    plat::test::injectClick(p, 50, 50);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(world.clicks.size(), 1u);
    EXPECT_EQ(world.clicks[0].first, overlay);
}

}  // namespace
