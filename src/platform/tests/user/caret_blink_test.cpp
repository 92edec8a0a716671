// The caret: drawn by inverting its rectangle on the window, hidden and shown by count,
// moved, blinking on the clock, steady when blinking is off.
#include <gtest/gtest.h>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "win/gdi.h"
#include "win/user.h"

using namespace win;

namespace {

[[maybe_unused]] auto* const kCaretBlinkTestEnv = plat::test::installEnv();

class Caret : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::registerTestClass("CaretHost", DefWindowProcA, 0, nullptr,
                                      static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        plat::test::resetInput();
        w = CreateWindowExA(0, "CaretHost", "", WS_POPUP | WS_VISIBLE, 50, 50, 100, 40, nullptr, nullptr, nullptr,
                            nullptr);
        UpdateWindow(w);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        DestroyCaret();
        SetCaretBlinkTime(530);
        DestroyWindow(w);
        plat::test::pumpUntilIdle();
    }
    COLORREF at(int x, int y) {
        HDC dc = GetDC(w);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(w, dc);
        return c;
    }
    HWND w = nullptr;
};

TEST_F(Caret, ShownHiddenMovedAndBlinking) {
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 12));
    ASSERT_TRUE(SetCaretPos(10, 5));
    EXPECT_EQ(at(10, 5), white);  // a new caret is hidden
    ASSERT_TRUE(ShowCaret(w));
    EXPECT_EQ(at(10, 5), black);
    EXPECT_EQ(at(11, 16), black);
    EXPECT_EQ(at(12, 5), white);
    POINT p{};
    GetCaretPos(&p);
    EXPECT_EQ(p.x, 10);

    SetCaretPos(30, 5);
    EXPECT_EQ(at(10, 5), white);
    EXPECT_EQ(at(30, 5), black);

    EXPECT_EQ(GetCaretBlinkTime(), 530u);
    plat::test::advance(530);
    EXPECT_EQ(at(30, 5), white);  // blinked off
    plat::test::advance(530);
    EXPECT_EQ(at(30, 5), black);

    HideCaret(w);
    HideCaret(w);
    EXPECT_EQ(at(30, 5), white);
    ShowCaret(w);
    EXPECT_EQ(at(30, 5), white);  // hidden twice, shown once
    ShowCaret(w);
    EXPECT_EQ(at(30, 5), black);

    plat::test::setCaretBlink(false);
    plat::test::advance(2000);
    EXPECT_EQ(at(30, 5), black);  // steady
    ASSERT_TRUE(DestroyCaret());
    EXPECT_EQ(at(30, 5), white);
    EXPECT_FALSE(ShowCaret(w));
}

// The caret goes with its owner window: nothing is left to move, show or destroy.
TEST_F(Caret, GoesWithItsOwnerWindow) {
    HWND other = CreateWindowExA(0, "CaretHost", "", WS_POPUP | WS_VISIBLE, 200, 50, 60, 30, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(other);
    ASSERT_TRUE(CreateCaret(other, nullptr, 2, 12));
    ASSERT_TRUE(ShowCaret(other));
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_FALSE(SetCaretPos(3, 3));
    EXPECT_FALSE(ShowCaret(nullptr));
    EXPECT_FALSE(DestroyCaret());

    // Owned by a child: destroying the top-level takes it too.
    other = CreateWindowExA(0, "CaretHost", "", WS_POPUP | WS_VISIBLE, 200, 50, 60, 30, nullptr, nullptr, nullptr,
                            nullptr);
    HWND edit = CreateWindowExA(0, "CaretHost", "", WS_CHILD | WS_VISIBLE, 5, 5, 40, 20, other, nullptr, nullptr,
                                nullptr);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(CreateCaret(edit, nullptr, 2, 12));
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_FALSE(SetCaretPos(3, 3));
    EXPECT_FALSE(DestroyCaret());
}

// Painting the owner window over a drawn caret: BeginPaint takes the caret away first and
// EndPaint puts it back, so the caret stays visible and hiding it leaves nothing behind.
TEST_F(Caret, PaintingTheOwnerKeepsTheCaretWhole) {
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    plat::test::setCaretBlink(false);
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 12));
    ASSERT_TRUE(SetCaretPos(10, 5));
    ASSERT_TRUE(ShowCaret(w));
    ASSERT_EQ(at(10, 5), black);

    ASSERT_TRUE(InvalidateRect(w, nullptr, TRUE));
    ASSERT_TRUE(UpdateWindow(w));
    EXPECT_EQ(at(10, 5), black) << "the caret is drawn again after the paint";
    EXPECT_EQ(at(12, 5), white);

    HideCaret(w);
    EXPECT_EQ(at(10, 5), white) << "hiding leaves no caret behind";
    ShowCaret(w);
    EXPECT_EQ(at(10, 5), black);

    // The queued WM_PAINT erases inside BeginPaint.
    ASSERT_TRUE(InvalidateRect(w, nullptr, TRUE));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(at(10, 5), black);
    HideCaret(w);
    EXPECT_EQ(at(10, 5), white);
    ShowCaret(w);

    // A paint while the caret is hidden changes nothing of its state.
    HideCaret(w);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(at(10, 5), white);
    ShowCaret(w);
    EXPECT_EQ(at(10, 5), black);
    ASSERT_TRUE(DestroyCaret());
    EXPECT_EQ(at(10, 5), white);
}

}  // namespace
