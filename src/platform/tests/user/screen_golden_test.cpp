// The composed virtual screen: two overlapping top-level windows and a topmost pop-up, as a
// golden image and as the z-order seen pixel by pixel; window screenshots and the frame the
// headless display received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plat/backend.h"
#include "plat/gdi_surface.h"
#include "plat/plat_test.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "user/wm_internal.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kScreenGoldenTestEnv = plat::test::installEnv();

constexpr COLORREF kColorA = 0x0000C0;  // red
constexpr COLORREF kColorB = 0x00A000;  // green
constexpr COLORREF kColorC = 0xC06000;  // blue
const char kClass[] = "ScreenGoldenWindow";

// Each window fills its client area with the colour in its user data and crosses it with
// a black diagonal from its corner, so that a shifted or clipped copy shows.
void paintClient(HWND h, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH br = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrA(h, GWLP_USERDATA)));
    FillRect(dc, &rc, br);
    DeleteObject(br);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 40, 40);
}

LRESULT CALLBACK ScreenGoldenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ERASEBKGND) return 1;
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        paintClient(h, dc);
        EndPaint(h, &ps);
        return 0;
    }
    if (m == WM_PRINTCLIENT) {
        paintClient(h, reinterpret_cast<HDC>(w));
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class ScreenGolden : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        plat::test::setScreen(320, 240);
        WNDCLASSA wc{};
        wc.lpfnWndProc = ScreenGoldenProc;
        wc.lpszClassName = kClass;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        RegisterClassA(&wc);
        // The topmost pop-up comes first: the band, not the creation order, keeps it on top.
        c_ = make(WS_EX_TOPMOST, WS_POPUP | WS_BORDER, 150, 30, 100, 80, "C", kColorC);
        a_ = make(0, WS_OVERLAPPEDWINDOW, 20, 20, 160, 120, "A", kColorA);
        b_ = make(0, WS_OVERLAPPEDWINDOW, 90, 70, 160, 120, "B", kColorB);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        for (HWND h : {a_, b_, c_})
            if (IsWindow(h)) DestroyWindow(h);
        plat::test::pumpUntilIdle();
        UnregisterClassA(kClass, nullptr);
        plat::test::setScreen(1440, 900);
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    }
    HWND make(DWORD ex, DWORD style, int x, int y, int w, int h, const char* title, COLORREF color) {
        HWND hwnd = CreateWindowExA(ex, kClass, title, style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(hwnd);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(color));
        ShowWindow(hwnd, SW_SHOW);
        return hwnd;
    }
    // The colour on the composed screen at a screen point.
    static COLORREF at(const plat::test::Image& img, int x, int y) { return plat::test::pixel(img, x, y); }

    HWND a_ = nullptr, b_ = nullptr, c_ = nullptr;
};

TEST_F(ScreenGolden, TwoOverlappingWindowsUnderATopmostOne) {
    plat::test::Image img = plat::test::screenshot();
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    plat::test::expectGolden(img, "user/overlap_topmost");

    // The z-order, point by point (screen coordinates inside the client areas).
    struct {
        const char* where;
        int x, y;
        COLORREF want;
    } const points[] = {
        {"A alone", 60, 100, kColorA},
        {"A under B", 120, 130, kColorB},
        {"B alone", 200, 170, kColorB},
        {"B under C", 200, 100, kColorC},
        {"A under C", 170, 60, kColorC},
        {"desktop", 300, 230, GetSysColor(COLOR_BACKGROUND)},
    };
    for (const auto& p : points) EXPECT_EQ(at(img, p.x, p.y), p.want) << p.where;

    // A brought to the top covers B but stays under the topmost band.
    ASSERT_TRUE(SetWindowPos(a_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    plat::test::pumpUntilIdle();
    img = plat::test::screenshot();
    EXPECT_EQ(at(img, 120, 130), kColorA) << "A over B";
    EXPECT_EQ(at(img, 170, 60), kColorC) << "C over A";
    EXPECT_EQ(at(img, 200, 170), kColorB) << "B alone";
}

TEST_F(ScreenGolden, WindowScreenshotsShowTheWindowsOwnPixels) {
    RECT wr, cr;
    ASSERT_TRUE(GetWindowRect(b_, &wr));
    ASSERT_TRUE(GetClientRect(b_, &cr));
    plat::test::Image whole = plat::test::screenshot(b_);
    EXPECT_EQ(whole.width, wr.right - wr.left);
    EXPECT_EQ(whole.height, wr.bottom - wr.top);
    plat::test::Image client = plat::test::screenshot(b_, false);
    ASSERT_EQ(client.width, cr.right);
    ASSERT_EQ(client.height, cr.bottom);
    // The part of B under C shows B's colour, the diagonal runs from the client's corner.
    POINT underC{200, 100};
    ScreenToClient(b_, &underC);
    EXPECT_EQ(plat::test::pixel(client, underC.x, underC.y), kColorB);
    EXPECT_EQ(plat::test::pixel(client, 0, 0), 0u);
    EXPECT_EQ(plat::test::pixel(client, 10, 10), 0u);
    EXPECT_EQ(plat::test::pixel(client, 10, 0), kColorB);
    // The client area sits inside the window image where ClientToScreen puts it.
    POINT origin{0, 0};
    ClientToScreen(b_, &origin);
    int dx = origin.x - wr.left, dy = origin.y - wr.top;
    for (int y = 0; y < client.height; y += 7)
        for (int x = 0; x < client.width; x += 7)
            ASSERT_EQ(whole.at(x + dx, y + dy), client.at(x, y)) << x << "," << y;

    // Windows that are not shown, or no windows at all, give empty images.
    ShowWindow(c_, SW_HIDE);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(plat::test::screenshot(c_).width, 0);
    DestroyWindow(c_);
    EXPECT_EQ(plat::test::screenshot(c_).width, 0);
}

TEST_F(ScreenGolden, HeadlessDisplayReceivesTheComposedScreen) {
    plat::test::Image composed = plat::test::screenshot();
    plat::test::Image shown = plat::test::presentedScreen();
    ASSERT_EQ(shown.width, composed.width);
    ASSERT_EQ(shown.height, composed.height);
    EXPECT_EQ(shown.px, composed.px);
    EXPECT_FALSE(plat::test::isBlank(shown));

    // A window that moves away leaves the desktop behind it on the next frame.
    ASSERT_TRUE(MoveWindow(c_, 0, 180, 60, 40, TRUE));
    plat::test::pumpUntilIdle();
    composed = plat::test::screenshot();
    shown = plat::test::presentedScreen();
    EXPECT_EQ(shown.px, composed.px);
    EXPECT_EQ(plat::test::pixel(shown, 240, 60), GetSysColor(COLOR_BACKGROUND));
    EXPECT_EQ(plat::test::pixel(shown, 200, 100), kColorB);
}

// The screen capture's way: GetDC(NULL) and BitBlt into a bitmap read the composed screen,
// with drawing made a moment ago through a window DC already on it.
TEST_F(ScreenGolden, ScreenDCReadsTheComposedScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    HDC wdc = GetDC(a_);
    RECT spot{0, 0, 10, 10};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(wdc, &spot, white);
    DeleteObject(white);
    ReleaseDC(a_, wdc);
    POINT corner{0, 0};
    ClientToScreen(a_, &corner);

    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(screen);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 320, 240);
    HGDIOBJ old = SelectObject(mem, bmp);
    ASSERT_TRUE(BitBlt(mem, 0, 0, 320, 240, screen, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(GetPixel(mem, corner.x + 5, corner.y + 5), RGB(255, 255, 255)) << "drawn without a pump";
    EXPECT_EQ(GetPixel(mem, 60, 100), kColorA);
    EXPECT_EQ(GetPixel(mem, 200, 100), kColorC);
    EXPECT_EQ(GetPixel(mem, 300, 230), GetSysColor(COLOR_BACKGROUND));
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// A screen DC composes what was drawn since the last frame just before its pixels are first
// used, whatever that first use is; a screen or window DC that only measures text composes
// and presents nothing (the form builders and list boxes measure through many), and one drawn
// on gives the windows back at the next frame.
TEST_F(ScreenGolden, ScreenDCComposesOnItsFirstUse) {
    POINT corner{0, 0};
    ClientToScreen(a_, &corner);
    const POINT spot{corner.x + 5, corner.y + 5};
    struct Case {
        const char* name;
        COLORREF (*use)(HDC screen, POINT at);  // the colour at `at` as the first use sees it
    } const cases[] = {
        {"GetPixel", [](HDC s, POINT at) { return GetPixel(s, at.x, at.y); }},
        {"BitBlt from it",
         [](HDC s, POINT at) {
             HDC mem = CreateCompatibleDC(s);
             HBITMAP bmp = CreateCompatibleBitmap(s, 1, 1);
             HGDIOBJ old = SelectObject(mem, bmp);
             BitBlt(mem, 0, 0, 1, 1, s, at.x, at.y, SRCCOPY);
             COLORREF c = GetPixel(mem, 0, 0);
             SelectObject(mem, old);
             DeleteObject(bmp);
             DeleteDC(mem);
             return c;
         }},
        {"drawing beside it first",
         [](HDC s, POINT at) {
             RECT beside{at.x + 1, at.y, at.x + 2, at.y + 1};
             FillRect(s, &beside, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
             return GetPixel(s, at.x, at.y);
         }},
        {"its surface", [](HDC s, POINT at) { return plat::gdi::ColorOf(plat::gdi::SurfaceOfDC(s)->get(at.x, at.y)); }},
    };
    int n = 0;
    COLORREF fresh = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh = RGB(40 + 50 * n, 200 - 40 * n, 90 + 30 * n);
        ++n;
        HDC wdc = GetDC(a_);
        RECT area{0, 0, 10, 10};
        HBRUSH br = CreateSolidBrush(fresh);
        FillRect(wdc, &area, br);
        DeleteObject(br);
        ReleaseDC(a_, wdc);
        HDC screen = GetDC(nullptr);
        ASSERT_TRUE(screen);
        EXPECT_EQ(c.use(screen, spot), fresh) << "drawn without a pump";
        ReleaseDC(nullptr, screen);
    }

    // Measuring only, through the screen's DC or a window's: no frame.
    for (HWND owner : {static_cast<HWND>(nullptr), a_}) {
        SCOPED_TRACE(owner ? "window DC" : "screen DC");
        plat::test::screenshot();
        const uint64_t frames = plat::headlessScreen().frames;
        HDC measure = GetDC(owner);
        HGDIOBJ oldFont = SelectObject(measure, GetStockObject(DEFAULT_GUI_FONT));
        SIZE sz{};
        EXPECT_TRUE(GetTextExtentPoint32A(measure, "0", 1, &sz));
        EXPECT_GT(sz.cy, 0);
        RECT calc{0, 0, 0, 0};
        EXPECT_GT(DrawTextA(measure, "Ab", -1, &calc, DT_CALCRECT | DT_SINGLELINE), 0);
        TEXTMETRICA tm{};
        EXPECT_TRUE(GetTextMetricsA(measure, &tm));
        SelectObject(measure, oldFont);
        ReleaseDC(owner, measure);
        HDC look = GetDC(nullptr);
        EXPECT_EQ(GetPixel(look, 300, 230), GetSysColor(COLOR_BACKGROUND));
        ReleaseDC(nullptr, look);
        EXPECT_EQ(plat::headlessScreen().frames, frames) << "nothing changed, nothing composed";
    }

    // Drawn on: the window is back at the next use.
    HDC draw = GetDC(nullptr);
    RECT over{spot.x, spot.y, spot.x + 4, spot.y + 4};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(draw, &over, white);
    DeleteObject(white);
    EXPECT_EQ(GetPixel(draw, spot.x, spot.y), RGB(255, 255, 255));
    ReleaseDC(nullptr, draw);
    HDC again = GetDC(nullptr);
    EXPECT_EQ(GetPixel(again, spot.x + 2, spot.y + 2), fresh) << "the window composed over the drawing";
    ReleaseDC(nullptr, again);
}

// WM_PRINT into a memory bitmap draws a window as the screen shows it, even hidden; its
// children are drawn at their places.
TEST_F(ScreenGolden, RenderOffscreenMatchesTheScreenshot) {
    HWND child = CreateWindowExA(0, kClass, "", WS_CHILD | WS_VISIBLE, 30, 20, 50, 40, b_, nullptr, nullptr, nullptr);
    ASSERT_TRUE(child);
    SetWindowLongPtrA(child, GWLP_USERDATA, static_cast<LONG_PTR>(kColorC));
    RedrawWindow(b_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    plat::test::pumpUntilIdle();
    plat::test::Image shot = plat::test::screenshot(b_);
    plat::test::Image printed = plat::test::renderOffscreen(b_);
    ASSERT_EQ(printed.width, shot.width);
    ASSERT_EQ(printed.height, shot.height);
    EXPECT_EQ(printed.px, shot.px);

    // Hidden (and so inactive: its caption changes), it still renders its client area and
    // child; a larger image keeps black beyond the window.
    RECT wr, cr;
    GetWindowRect(b_, &wr);
    GetClientRect(b_, &cr);
    POINT origin{0, 0};
    ClientToScreen(b_, &origin);
    const int dx = origin.x - wr.left, dy = origin.y - wr.top;
    ShowWindow(b_, SW_HIDE);
    plat::test::Image hidden = plat::test::renderOffscreen(b_, SIZE{shot.width + 10, shot.height});
    ASSERT_EQ(hidden.width, shot.width + 10);
    EXPECT_EQ(hidden.at(shot.width + 5, 10), 0u);
    for (int y = dy; y < dy + cr.bottom; y += 3)
        for (int x = dx; x < dx + cr.right; x += 3) ASSERT_EQ(hidden.at(x, y), shot.at(x, y)) << x << "," << y;
    EXPECT_EQ(plat::test::renderOffscreen(nullptr).width, 0);
}

// The host window carries the caption of the program's main window (the root owner of the
// active window), in UTF-8.
class TitleDisplay : public plat::IBackend {
public:
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "title-recorder"; }
    void setTitle(const std::string& utf8) override { titles.push_back(utf8); }
    std::vector<std::string> titles;
};

TEST_F(ScreenGolden, HostTitleFollowsTheMainWindow) {
    TitleDisplay display;
    plat::setBackend(&display);
    SetActiveWindow(a_);
    plat::test::screenshot();
    ASSERT_FALSE(display.titles.empty());
    EXPECT_EQ(display.titles.back(), "A");
    const size_t n = display.titles.size();
    HWND owned = CreateWindowExA(0, kClass, "owned", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, a_, nullptr, nullptr,
                                 nullptr);
    ASSERT_EQ(GetActiveWindow(), owned);
    plat::test::screenshot();
    EXPECT_EQ(display.titles.size(), n) << "an owned window keeps its owner's title";
    SetWindowTextA(a_, "行情");
    plat::test::screenshot();
    EXPECT_EQ(display.titles.back(), "\xe8\xa1\x8c\xe6\x83\x85");
    DestroyWindow(owned);
    plat::setBackend(nullptr);
}

// A display is given the whole screen with its first frame, then only the part that
// changed.
class FrameDisplay : public plat::IBackend {
public:
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "frame-recorder"; }
    void present(const uint32_t*, int, int, int, int l, int t, int r, int b) override {
        dirty.push_back(RECT{l, t, r, b});
    }
    std::vector<RECT> dirty;
};

TEST_F(ScreenGolden, FramesCarryOnlyWhatChanged) {
    FrameDisplay display;
    plat::setBackend(&display);
    plat::test::screenshot();
    ASSERT_EQ(display.dirty.size(), 1u);
    EXPECT_EQ(display.dirty[0].right, 320);
    EXPECT_EQ(display.dirty[0].bottom, 240);

    HDC dc = GetDC(a_);
    RECT spot{3, 4, 13, 9};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &spot, white);
    DeleteObject(white);
    ReleaseDC(a_, dc);
    plat::test::screenshot();
    ASSERT_EQ(display.dirty.size(), 2u);
    POINT o{0, 0};
    ClientToScreen(a_, &o);
    EXPECT_EQ(display.dirty[1].left, o.x + 3);
    EXPECT_EQ(display.dirty[1].top, o.y + 4);
    EXPECT_EQ(display.dirty[1].right, o.x + 13);
    EXPECT_EQ(display.dirty[1].bottom, o.y + 9);

    // Nothing changed: an empty dirty part.
    plat::wm::composeNow();
    ASSERT_EQ(display.dirty.size(), 3u);
    EXPECT_GE(display.dirty[2].left, display.dirty[2].right);
    plat::setBackend(nullptr);
}

// A frame held back to keep to 60 a second reaches the display while the GUI thread sits in
// GetMessage with nothing else to wake it: on the host clock no timer slice ends the wait.
class CountingDisplay : public plat::IBackend {
public:
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "frame-counter"; }
    void present(const uint32_t*, int, int, int, int, int, int, int) override { ++frames; }
    std::atomic<int> frames{0};
};

TEST_F(ScreenGolden, HeldBackFrameReachesTheDisplayWhileTheLoopWaits) {
    CountingDisplay display;
    plat::setBackend(&display);
    plat::test::restoreHostClock();
    constexpr UINT kDone = WM_APP + 7;
    for (int round = 0; round < 3; ++round) {
        plat::wm::composeNow();  // just presented: the next frame waits out the rest of 16 ms
        const int before = display.frames.load();
        HDC dc = GetDC(a_);
        RECT spot{2 + round, 2, 12 + round, 8};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255 - round));
        FillRect(dc, &spot, white);
        DeleteObject(white);
        ReleaseDC(a_, dc);
        // Ends the loop once the frame is shown, or after 20 s so that a lost frame fails
        // instead of hanging.
        std::thread ender([&] {
            for (int i = 0; i < 20000 && display.frames.load() == before; ++i) usleep(1000);
            PostMessageA(a_, kDone, 0, 0);
        });
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != kDone) DispatchMessageA(&m);
        ender.join();
        ASSERT_GT(display.frames.load(), before) << "round " << round;
    }
    plat::test::useFakeClock(0, 0xFFFF0000u);
    plat::setBackend(nullptr);
}

}  // namespace
