/*
 * Checks a tooltip window's text measuring, placement, focus handling and painting. Two borderless
 * popup windows serve as parents, the second being the target when a tip is moved to another
 * window. CalcSize splits and stores the text and returns the size with its margin; ShowAt takes a
 * text and a position and shows or hides the window. Expected sizes are measured with the tip's
 * own font, so the tests do not depend on particular glyph widths.
 */
#include "controls/tooltip.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "win/winapi.h"

using namespace win;

namespace {

class ParentWnd : public EWnd {};

class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixed metrics keep text extents the same on each machine; TearDown puts the real fonts
        // back for the tests that follow.
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
        ASSERT_EQ(parent.Create(0, WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, nullptr), 1);
        ASSERT_EQ(other.Create(0, WS_POPUP | WS_VISIBLE, 400, 20, 200, 200, nullptr), 1);
    }
    void TearDown() override { plat::test::setFontSource(plat::test::FontSource::Real); }

    // Extent of a text with the tip's own font.
    SIZE Measure(EToolTip& tip, const char* s) { return tip.GetTextExtent(s, nullptr, tip.GetFont()); }

    ParentWnd parent;
    ParentWnd other;
};

TEST_F(ToolTipTest, LinesAreSplitAtLineBreaks) {
    EToolTip tip(parent.GetHandle());
    ASSERT_NE(tip.GetHandle(), nullptr);
    EXPECT_FALSE(IsWindowVisible(tip.GetHandle()));
    SIZE a = Measure(tip, "A"), blank = Measure(tip, " "), wide = Measure(tip, "BBBB");
    ASSERT_GT(a.cy, 0);

    SIZE s = tip.CalcSize("A\r\n\r\nBBBB");
    EXPECT_TRUE(tip.IsMultiLine());
    // Three lines are stacked, the empty one counting as high as a single space, and 5 is added
    // once for the whole tip. The width is that of the widest line plus the same 5.
    EXPECT_EQ(s.cy, a.cy + blank.cy + wide.cy + 5);
    EXPECT_EQ(s.cx, wide.cx + 5);
    EXPECT_EQ(tip.GetLineHeight(), wide.cy);

    // A trailing break adds no line for the empty rest.
    s = tip.CalcSize("BBBB\r\n");
    EXPECT_EQ(s.cy, wide.cy + 5);
    EXPECT_EQ(s.cx, wide.cx + 5);

    s = tip.CalcSize("A");
    EXPECT_FALSE(tip.IsMultiLine());
    EXPECT_EQ(s.cx, a.cx + 5);
    EXPECT_EQ(s.cy, a.cy + 5);

    // An empty text measures nothing and keeps the stored one.
    s = tip.CalcSize("");
    EXPECT_EQ(s.cx, 0);
    EXPECT_EQ(s.cy, 0);
    EXPECT_STREQ(tip.GetText(), "A");
}

TEST_F(ToolTipTest, LongTextsAreCutOnACharacterBoundary) {
    EToolTip tip(parent.GetHandle());
    std::string ascii(1500, 'x');
    tip.CalcSize(ascii.c_str());
    // The stored text is limited to 1023 bytes, so 1500 characters lose their last 477.
    EXPECT_EQ(std::string(tip.GetText()).size(), 1023u);

    // 1022 ASCII bytes then a two-byte character: the character would be split, so it goes.
    std::string mixed(1022, 'y');
    // Two double-byte characters follow byte 1022. A plain cut at 1023 would keep the lead byte D6
    // without its D0, so the text has to end at 1022.
    mixed += "\xD6\xD0\xCE\xC4";
    tip.CalcSize(mixed.c_str());
    EXPECT_EQ(std::string(tip.GetText()), std::string(1022, 'y'));
}

TEST_F(ToolTipTest, ShowAtPlacesHidesAndReparents) {
    EToolTip tip(parent.GetHandle());
    HWND h = tip.GetHandle();
    EXPECT_EQ(tip.ShowAt(POINT{30, 40}, "Hello"), 1);
    EXPECT_TRUE(IsWindowVisible(h));
    RECT rc{};
    GetWindowRect(h, &rc);
    RECT pr{};
    GetWindowRect(parent.GetHandle(), &pr);
    SIZE text = Measure(tip, "Hello");
    // The position is relative to the parent. Comparing window rectangles works because the parent
    // is a popup without a border, so its client area starts at its window corner.
    EXPECT_EQ(rc.left - pr.left, 30);
    EXPECT_EQ(rc.top - pr.top, 40);
    EXPECT_EQ(rc.right - rc.left, text.cx + 5);
    EXPECT_EQ(rc.bottom - rc.top, text.cy + 5);

    // An empty text hides the tip, yet the call still reports 1, and a null text is accepted in
    // the same way.
    EXPECT_EQ(tip.ShowAt(POINT{0, 0}, ""), 1);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(tip.ShowAt(POINT{0, 0}, nullptr), 1);

    tip.ShowAt(POINT{5, 5}, "x", other.GetHandle());
    EXPECT_EQ(GetParent(h), other.GetHandle());
    EXPECT_TRUE(IsWindowVisible(h));

    // The pointer moving over it hides it.
    SendMessageA(h, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(ToolTipTest, FocusGoesBackToTheWindowThatLostIt) {
    EToolTip tip(parent.GetHandle());
    tip.ShowAt(POINT{10, 10}, "tip");
    SetFocus(parent.GetHandle());
    ASSERT_EQ(GetFocus(), parent.GetHandle());
    // Focus is first put on the parent so that the tip has a window to give it back to.
    SetFocus(tip.GetHandle());
    EXPECT_EQ(GetFocus(), parent.GetHandle());
}

TEST_F(ToolTipTest, PaintsYellowGroundBlackFrameAndEveryLine) {
    EToolTip tip(parent.GetHandle());
    tip.ShowAt(POINT{10, 10}, "ab\r\n\r\ncd");
    // Recording starts after ShowAt; the pump and UpdateWindow then bring out the pending paint
    // before the log is stopped.
    plat::test::GdiLog log;
    plat::test::pumpUntilIdle();
    UpdateWindow(tip.GetHandle());
    log.stop();
    std::vector<std::string> texts = log.texts();
    // The empty middle line produces no text call but keeps its height, so the second text starts
    // two line heights below the first.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "ab");
    EXPECT_EQ(texts[1], "cd");
    int lineHeight = tip.GetLineHeight();
    int y0 = -1, y1 = -1;
    // The first text record fills y0 while it is still negative; a later one goes to y1.
    for (const auto& r : log.records())
        if (r.op == plat::gdi::GdiRecord::Text) (y0 < 0 ? y0 : y1) = r.rect.top;
    EXPECT_EQ(y0, 3);
    EXPECT_EQ(y1, 3 + 2 * lineHeight);

    plat::test::Image img = plat::test::screenshot(tip.GetHandle(), false);
    // Guards the pixel reads below, which index from the right edge.
    ASSERT_GT(img.width, 4);
    EXPECT_EQ(plat::test::pixel(img, 0, 0), 0u);
    EXPECT_EQ(plat::test::pixel(img, img.width - 1, img.height - 1), 0u);
    EXPECT_EQ(plat::test::pixel(img, 1, img.height - 2), 0xE7FFFFu);
    EXPECT_EQ(plat::test::pixel(img, img.width - 2, 1), 0xE7FFFFu);
}

}  // namespace
