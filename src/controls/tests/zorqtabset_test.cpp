/*
 * Checks the tab set's layout, hit testing, scrolling and events, and the scroll bar's owner
 * drawing. The fixture puts five tabs of known width on a strip too narrow for them, so the arrows
 * show, and its draw handler writes each item down as text instead of painting it. Tests move or
 * click the mouse, or resize the strip, pump the messages and compare item codes, rectangles and
 * the recorded drawing with worked numbers.
 */
#include "controls/zorqtabset.h"

#include <string>
#include <vector>

#include "controls/zorqscrollbar.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TZorqTabSet;

namespace {

class ZorqTabSetTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(400, 120);
        set = new TZorqTabSet(form);
        set->SetParent(form);
        set->SetBounds(0, 0, 200, 20);
        set->SetStartMargin(4);
        // Widths 6 x bytes + 24: "AB" 36, "ABCD" 48, four double-byte characters 72.
        for (const char* t : {"AB", "ABCD", "上海期货", "AB", "ABCD"}) set->Tabs()->Add(t);
        set->OnDrawBackGround = [](vcl::TObject*, HDC dc, RECT* r) {
            HBRUSH b = CreateSolidBrush(0x808080);
            FillRect(dc, r, b);
            DeleteObject(b);
        };
        // Records caption, left edge and the selected and hot flags, such as "AB@4" for a plain
        // tab at x 4. The arrows come through the same handler as "<" and ">".
        set->OnDrawItem = [this](vcl::TObject*, HDC, RECT* r, const vcl::String& s, bool sel, bool hot) {
            drawn.push_back(std::string(s.c_str()) + "@" + std::to_string(r->left) + (sel ? "S" : "") + (hot ? "H" : ""));
        };
        form->Show();
        paint();
    }
    void paint() {
        // Emptied before the repaint, so drawn does not keep items from an earlier layout.
        drawn.clear();
        set->Invalidate();
        plat::test::vclPump();
    }
    vcl::TForm* form = nullptr;
    TZorqTabSet* set = nullptr;
    std::vector<std::string> drawn;
};

TEST_F(ZorqTabSetTest, FourChineseCharactersMakeA72PixelTab) {
    EXPECT_EQ(set->TabWidth(2), 72);
    EXPECT_EQ(set->TabWidth(0), 36);
}

TEST_F(ZorqTabSetTest, HitCodesAndOffsetsWithArrowsShown) {
    // 36 + 48 + 72 + 36 + 48 = 240 > 200: arrows; usable width 172, so tabs 0..2 fit (right 160).
    ASSERT_TRUE(set->ArrowsShown());
    // The offset is the distance from x to the tab's right edge: tab 0 covers 4 to 39, so x 4
    // gives 40 - 4 = 36 and x 39 gives 1. Code -1 means no item, -2 the left arrow at 172 to 185
    // and -3 the right arrow at 186 to 199. x 165 falls in the gap after the last whole tab, and y
    // 20 is already below the strip.
    struct Case { int x, y, code, offset; };
    const Case cases[] = {{2, 5, -1, -1},   {4, 5, 0, 36},    {39, 5, 0, 1},   {40, 5, 1, 48},
                          {159, 5, 2, 1},  {165, 5, -1, -1}, {172, 5, -2, -1}, {185, 5, -2, -1}, {186, 5, -3, -1},
                          {199, 5, -3, -1}, {50, 20, -1, -1}, {50, -1, -1, -1}};
    for (const Case& c : cases) {
        int off = -1;
        EXPECT_EQ(set->ItemAtPosI(c.x, c.y, &off), c.code) << c.x << "," << c.y;
        if (c.code >= 0) EXPECT_EQ(off, c.offset) << c.x;
    }
    RECT r{};
    EXPECT_TRUE(set->GetItemRect(2, &r));
    EXPECT_EQ(r.left, 88);
    EXPECT_EQ(r.right, 160);
    EXPECT_EQ(r.bottom, 20);
    // Tab 3 would end at 160 + 36 = 196, past the usable 172, so it has no rectangle although tabs
    // 0 to 2 do.
    EXPECT_FALSE(set->GetItemRect(3, &r));  // cut off at the right
    EXPECT_EQ(drawn, (std::vector<std::string>{"AB@4", "ABCD@40", "上海期货@88", "<@172", ">@186"}));
}

TEST_F(ZorqTabSetTest, ArrowsScrollAndWideningBringsEarlierTabsBack) {
    int presses = 0;
    // Counts presses to show that clicks on the arrows never reach this event.
    set->OnLButtonDown = [&](vcl::TObject*, int, int) { ++presses; return true; };
    HWND h = set->Handle();
    plat::test::click(h, 190, 5);  // right arrow
    plat::test::vclPump();
    // From tab 1 on the tabs need 4 + 48 + 72 + 36 + 48 = 208, more than 172, so the next click
    // can still scroll.
    EXPECT_EQ(set->FirstVisible(), 1);
    RECT r{};
    EXPECT_FALSE(set->GetItemRect(0, &r));  // scrolled out to the left
    plat::test::resetInput();
    plat::test::click(h, 190, 5);
    plat::test::vclPump();
    EXPECT_EQ(set->FirstVisible(), 2);  // from tab 2 on: 4 + 72 + 36 + 48 = 160 fits in 172
    plat::test::resetInput();
    plat::test::click(h, 190, 5);  // the last tab is in full: nothing changes
    plat::test::vclPump();
    EXPECT_EQ(set->FirstVisible(), 2);
    EXPECT_EQ(presses, 0);

    set->SetWidth(230);  // from tab 2 on 160 fits in 202, but tab 1 would need 208: stays
    paint();
    EXPECT_EQ(set->FirstVisible(), 2);
    set->SetWidth(240);  // 244 > 240: arrows stay, and 208 fits in 212: tab 1 comes back
    paint();
    EXPECT_EQ(set->FirstVisible(), 1);
    // All tabs with the margin take 244, which is below 300.
    set->SetWidth(300);  // everything fits: no arrows, back to tab 0
    paint();
    EXPECT_FALSE(set->ArrowsShown());
    EXPECT_EQ(set->FirstVisible(), 0);
}

TEST_F(ZorqTabSetTest, APressOnATabGoesToTheEventAndNotToTheVcl) {
    std::vector<std::pair<int, int>> got;
    int changes = 0;
    set->OnChange = [&](vcl::TObject*, int, bool&) { ++changes; };
    set->OnLButtonDown = [&](vcl::TObject*, int item, int off) {
        got.push_back({item, off});
        return false;
    };
    // x 50 is inside tab 1, which covers 40 to 87, so the event gets item 1 and offset 88 - 50 =
    // 38.
    plat::test::click(set->Handle(), 50, 5);
    plat::test::vclPump();
    plat::test::resetInput();
    plat::test::click(set->Handle(), 1, 5);  // left of the margin: no event
    plat::test::vclPump();
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 38}}));
    // A plain VCL tab set would select the pressed tab. Here the press must leave TabIndex at -1
    // and OnChange silent.
    EXPECT_EQ(set->TabIndex(), -1);  // the VCL set selected nothing
    EXPECT_EQ(changes, 0);
}

TEST_F(ZorqTabSetTest, HotTabFollowsTheMouse) {
    plat::test::mouseMove(set->Handle(), 50, 5);
    plat::test::vclPump();
    EXPECT_EQ(set->HotItem(), 1);
    // HotItem uses the codes of ItemAtPosI, so over the left arrow it is -2, and off the strip it
    // returns to -1.
    plat::test::mouseMove(set->Handle(), 180, 5);
    plat::test::vclPump();
    EXPECT_EQ(set->HotItem(), -2);
    plat::test::mouseMove(form->Handle(), 300, 80);
    plat::test::vclPump();
    EXPECT_EQ(set->HotItem(), -1);
}

TEST_F(ZorqTabSetTest, ScrollBarOnDrawPaintsTheWholeBar) {
    auto* sb = new zqctl::TZorqScrollBar(form);
    sb->SetParent(form);
    sb->SetBounds(10, 40, 120, 17);
    RECT seen{};
    sb->OnDraw = [&](vcl::TObject*, HDC dc, RECT* r) {
        seen = *r;
        HBRUSH b = CreateSolidBrush(0x00FF00);
        FillRect(dc, r, b);
        DeleteObject(b);
    };
    plat::test::vclPump();
    sb->Invalidate();
    plat::test::vclPump();
    // The handler has to get the full 120 x 17 client area, and the two pixels read further down
    // lie near opposite ends to show that nothing is painted over its fill.
    EXPECT_EQ(seen.right, 120);
    EXPECT_EQ(seen.bottom, 17);
    auto img = plat::test::screenshot(sb->Handle(), false);
    EXPECT_EQ(plat::test::pixel(img, 5, 5), 0x00FF00u);
    EXPECT_EQ(plat::test::pixel(img, 115, 12), 0x00FF00u);
    // The handler refers to the local variable seen, so it is detached before that goes out of
    // scope; the form and the bar outlive this function.
    sb->OnDraw = nullptr;
}

}  // namespace
