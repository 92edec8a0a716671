// The sloped title tab strip: layout of the tabs, the 128-title tables, scrolling by the spin
// buttons, the arrow keys and the program's selection, and what each setter repaints.
#include "controls/zqpagetab.h"

#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Holds a strip 188 wide and 24 high, narrow enough for a few titles to overflow. Each
// OnTitleChange index is appended to changes, so tests can check both which changes were raised
// and that none were.
class ZQPageTabTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(500, 100);
        strip = new zqctl::TZQPageTab(form);
        strip->SetParent(form);
        strip->SetBounds(0, 0, 188, 24);
        strip->OnTitleChange = [this](vcl::TObject*, int i) { changes.push_back(i); };
        form->Show();
        plat::test::vclPump();
    }
    // Titles are the stem followed by their index. The list is destroyed on return, so the titles
    // that tests read back later are those the strip keeps itself.
    void fill(int n, const char* stem = "T") {
        vcl::TStringList list;
        for (int i = 0; i < n; ++i) list.Add(std::string(stem) + std::to_string(i));
        strip->SetTitles(&list);
        plat::test::vclPump();
    }
    void clickTab(int i) {
        // Aims at the middle of the rectangle the strip reports, so it also works for a title that
        // is cut or scrolled, and at y 12, half the usual height.
        RECT r = strip->TitleRect(i);
        plat::test::click(strip->Handle(), (r.left + r.right) / 2, 12);
        plat::test::vclPump();
    }
    // Counts the GDI calls made while f runs. Messages are not pumped here, so a setter that
    // merely invalidated would count as zero; painting has to happen inside the call.
    size_t drawsOf(const std::function<void()>& f) {
        plat::test::GdiLog log;
        f();
        log.stop();
        return log.records().size();
    }
    vcl::TForm* form = nullptr;
    zqctl::TZQPageTab* strip = nullptr;
    std::vector<int> changes;
};

TEST_F(ZQPageTabTest, TabRectanglesFollowTheSlopeAndTheTextWidths) {
    fill(3);
    const int s = strip->Slope(), L = strip->LeftSpinRect().right;
    EXPECT_EQ(L, 12);  // Tahoma 9: 12 pixels
    EXPECT_EQ(strip->RightSpinRect().left, 188 - 12);
    RECT r0 = strip->TitleRect(0), r1 = strip->TitleRect(1);
    EXPECT_EQ(r0.left, L + s);
    // A tab takes its text plus four slopes and 8 pixels. If the slope were 5 and the text 12
    // wide, tab 0 would run from 12 + 5 = 17 to 17 + 12 + 20 + 8 = 57, where tab 1 begins.
    EXPECT_EQ(r0.right, r0.left + strip->TitleWidth(0) + 4 * s + 8);
    EXPECT_EQ(r1.left, r0.right);
    EXPECT_EQ(r0.top, 0);
    EXPECT_EQ(r0.bottom, 24);
}

TEST_F(ZQPageTabTest, TwoHundredTitlesBySetTitlesKeepTheFirst128) {
    fill(200);
    EXPECT_EQ(strip->Titles()->Count(), 128);
    EXPECT_EQ(strip->Titles()->Strings(127), "T127");
    // With the table full, a further title is dropped and the count stays.
    strip->AddTitle("more");
    EXPECT_EQ(strip->Titles()->Count(), 128);
    // The last title can be selected and drawn; the end index stays in the table.
    strip->SetActiveTabItem(127);
    EXPECT_EQ(changes, (std::vector<int>{127}));
    EXPECT_GT(strip->FirstIndex(), 0);
    EXPECT_EQ(strip->EndIndex(), 128);
    // One past the last title: the call is ignored and 127 stays active.
    strip->SetActiveTabItem(128);
    EXPECT_EQ(strip->ActiveIndex(), 127);
    // Paints with the end index equal to the table size, the case in which a loop running one too
    // far would read past the table.
    RedrawWindow(strip->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

TEST_F(ZQPageTabTest, The129thAddTitleAndNullAreIgnored) {
    for (int i = 0; i < 130; ++i) strip->AddTitle("x");
    strip->AddTitle(nullptr);
    EXPECT_EQ(strip->Titles()->Count(), 128);
}

TEST_F(ZQPageTabTest, ClearTitleLeavesActiveZeroAndReselectingZeroRaisesNothing) {
    fill(5);
    strip->SetActiveTabItem(3);
    // Takes the active index from 3 back to 0, although no title 0 exists until one is added.
    strip->ClearTitle();
    EXPECT_EQ(strip->ActiveIndex(), 0);
    EXPECT_EQ(strip->Titles()->Count(), 0);
    strip->AddTitle("a");
    strip->AddTitle("b");
    // Drops the entry made by selecting title 3, so the checks below see later events alone.
    changes.clear();
    strip->SetActiveTabItem(0);
    EXPECT_TRUE(changes.empty());
    // -1 and 2 lie just outside the two titles, so neither may raise the event.
    strip->SetActiveTabItem(-1);
    strip->SetActiveTabItem(2);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ZQPageTabTest, ClickingTheActiveTabRaisesNothingAndAnotherRaisesItsIndex) {
    fill(3);
    clickTab(0);
    EXPECT_TRUE(changes.empty());
    clickTab(1);
    EXPECT_EQ(changes, (std::vector<int>{1}));
    EXPECT_EQ(strip->ActiveIndex(), 1);
    // Only the left button chooses.
    RECT r = strip->TitleRect(2);
    plat::test::click(strip->Handle(), (r.left + r.right) / 2, 12, plat::test::MouseButton::Right);
    plat::test::vclPump();
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ZQPageTabTest, SpinButtonsScrollAndShowPressedUntilRelease) {
    fill(10, "Title");
    // Some titles must be out of view, or the spin button would have nothing to scroll.
    ASSERT_LT(strip->EndIndex(), 10);
    clickTab(1);
    RECT rs = strip->RightSpinRect();
    // Press and release are sent apart so that the pressed state between them can be read. The
    // scroll is expected on the press already.
    plat::test::injectButton(strip->Handle(), rs.left + 3, 12, plat::test::MouseButton::Left, true);
    plat::test::vclPump();
    EXPECT_EQ(strip->PressedSpin(), zqctl::TZQPageTab::kSpinRight);
    EXPECT_EQ(strip->FirstIndex(), 1);
    plat::test::injectButton(strip->Handle(), rs.left + 3, 12, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
    EXPECT_EQ(strip->PressedSpin(), zqctl::TZQPageTab::kNoSpin);
    // Title 0 is now the sliver left of title 1: a click on it makes 0 active and shows it.
    clickTab(0);
    EXPECT_EQ(strip->ActiveIndex(), 0);
    EXPECT_EQ(strip->FirstIndex(), 0);
    // x 3 is on the left spin button. The first title is already 0, so the index must not go below
    // it.
    plat::test::click(strip->Handle(), 3, 12);
    plat::test::vclPump();
    EXPECT_EQ(strip->FirstIndex(), 0);
    // Two entries for the two tab clicks; scrolling by the spin buttons does not count as a title
    // change.
    EXPECT_EQ(changes, (std::vector<int>{1, 0}));
}

TEST_F(ZQPageTabTest, ClickOnACutLastTabMovesTheFirstIndexRight) {
    fill(4, "Title_Name_");  // 12 characters: the second tab is cut at the right spin button
    // The end index is one past the last drawn title, so 2 means titles 0 and 1 are drawn.
    ASSERT_EQ(strip->EndIndex(), 2);
    clickTab(1);
    EXPECT_EQ(strip->ActiveIndex(), 1);
    EXPECT_EQ(strip->FirstIndex(), 1);
    // After the scroll title 1 starts where the first drawn tab always stands, one slope right of
    // the left spin button.
    EXPECT_EQ(strip->TitleRect(1).left, strip->LeftSpinRect().right + strip->Slope());
    EXPECT_EQ(changes, (std::vector<int>{1}));
}

TEST_F(ZQPageTabTest, SpinButtonAndRightKeyUseDifferentMargins) {
    // Find a strip width where the last drawn tab passes R with 9 slopes but not with 5.
    fill(12, "Tab");
    int found = 0;
    // The width is searched for, not fixed, because it depends on measured text and on the slope.
    for (int w = 100; w < 480 && !found; ++w) {
        strip->SetBounds(0, 0, w, 24);
        plat::test::vclPump();
        const int e = strip->EndIndex() - 1;
        // Skips widths where no tab is drawn, or where the last title is already in view and there
        // is nothing to scroll to.
        if (e < 0 || strip->EndIndex() >= 12) continue;
        const int edge = strip->TitleRect(e).left + strip->TitleWidth(e), R = strip->RightSpinRect().left;
        // The right key asks for 5 slopes after the text and the spin button for 9. With slope 5,
        // R 200 and edge 170, the key sees 195 and stays, while the button sees 215 and scrolls.
        if (edge + 5 * strip->Slope() <= R && edge + 9 * strip->Slope() > R) found = w;
    }
    ASSERT_NE(found, 0);
    strip->SetFocus();
    plat::test::key(VK_RIGHT);
    plat::test::vclPump();
    EXPECT_EQ(strip->FirstIndex(), 0);
    RECT rs = strip->RightSpinRect();
    plat::test::click(strip->Handle(), rs.left + 3, 12);
    plat::test::vclPump();
    EXPECT_EQ(strip->FirstIndex(), 1);
    plat::test::key(VK_LEFT);
    plat::test::vclPump();
    EXPECT_EQ(strip->FirstIndex(), 0);
    // Without this answer a dialog would take the arrow keys to move the focus and the strip would
    // never see them.
    EXPECT_EQ(SendMessageA(strip->Handle(), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(ZQPageTabTest, SlopeZeroDrawsNoSliverAndShadesTheActiveTabFromTheMiddle) {
    strip->SetBounds(0, 0, 188, 30);
    strip->SetSlope(0);
    strip->SetButtonColor(static_cast<vcl::TColor>(0x404040));
    fill(8, "Title");
    strip->SetActiveTabItem(2);
    RECT rs = strip->RightSpinRect();
    plat::test::click(strip->Handle(), rs.left + 3, 12);  // first = 1: title 0 is the sliver
    plat::test::vclPump();
    ASSERT_EQ(strip->FirstIndex(), 1);
    // One shape per drawn tab, none for the sliver.
    plat::test::GdiLog log;
    // A changed colour repaints within the setter, so the log catches one full painting without
    // pumping.
    strip->SetColor(static_cast<vcl::TColor>(0x0000FF));
    log.stop();
    size_t shapes = 0;
    for (const auto& r : log.records())
        if (r.op == plat::gdi::GdiRecord::Shape) ++shapes;
    // Titles from first to end - 1 give one shape each; a sliver drawn for title 0 would add one
    // more.
    EXPECT_EQ(shapes, static_cast<size_t>(strip->EndIndex() - strip->FirstIndex()));
    auto img = plat::test::screenshot(strip->Handle(), false);
    RECT a = strip->TitleRect(2);
    const int m = (a.top + a.bottom) / 2, h = a.bottom - a.top;
    const int x = a.left + 1;
    EXPECT_EQ(plat::test::pixel(img, x, m), 0x404040u);
    // The lightening grows with the distance from the middle row, scaled by 80 over the height.
    // For a tab from 0 to 30, m is 15, and both row 1 and row 29 are 14 away: 14 * 80 / 30 = 37.
    EXPECT_EQ(plat::test::pixel(img, x, a.top + 1), zqctl::LightenColor(0x404040, (m - a.top - 1) * 80 / h));
    EXPECT_EQ(plat::test::pixel(img, x, a.bottom - 1), zqctl::LightenColor(0x404040, (a.bottom - 1 - m) * 80 / h));
}

TEST_F(ZQPageTabTest, SettersWithTheCurrentValueRepaintNothingButFontColorAlways) {
    fill(3);
    EXPECT_EQ(drawsOf([&] { strip->SetColor(strip->Color()); }), 0u);
    EXPECT_EQ(drawsOf([&] { strip->SetBorderColor(strip->BorderColor()); }), 0u);
    EXPECT_EQ(drawsOf([&] { strip->SetButtonColor(strip->ButtonColor()); }), 0u);
    EXPECT_EQ(drawsOf([&] { strip->SetArrowColor(strip->ArrowColor()); }), 0u);
    EXPECT_EQ(drawsOf([&] { strip->SetActiveFontColor(strip->ActiveFontColor()); }), 0u);
    EXPECT_EQ(drawsOf([&] { strip->SetActiveButtonColor(strip->ActiveButtonColor()); }), 0u);
    EXPECT_EQ(drawsOf([&] { strip->SetSlope(strip->Slope()); }), 0u);
    // The font colour is the exception: setting it to its present value still repaints.
    EXPECT_GT(drawsOf([&] { strip->SetFontColor(strip->Font()->Color()); }), 0u);
    EXPECT_GT(drawsOf([&] { strip->SetArrowColor(static_cast<vcl::TColor>(0x00FF00)); }), 0u);
    // The setter drew on screen at once: the active title in its new colour.
    strip->SetActiveButtonColor(static_cast<vcl::TColor>(0x00FF00));
    auto img = plat::test::screenshot(strip->Handle(), false);
    RECT a = strip->TitleRect(0);
    EXPECT_EQ(plat::test::pixel(img, a.left + 1, 2), 0x00FF00u);
}

TEST_F(ZQPageTabTest, LightenMovesEachChannelTowardsWhite) {
    // Half of 255 is 127.5, cut to 127. An amount above 100 acts as 100 and gives white, and a
    // negative one leaves the colour as it was.
    EXPECT_EQ(zqctl::LightenColor(0x000000, 50), RGB(127, 127, 127));
    EXPECT_EQ(zqctl::LightenColor(RGB(100, 0, 255), 150), RGB(255, 255, 255));
    EXPECT_EQ(zqctl::LightenColor(RGB(100, 0, 255), -5), RGB(100, 0, 255));
}

}  // namespace

namespace {

TEST_F(ZQPageTabTest, TheStripMatchesTheGolden) {
    strip->SetBounds(0, 0, 300, 24);
    strip->SetColor(static_cast<vcl::TColor>(0x603010));
    strip->SetActiveButtonColor(static_cast<vcl::TColor>(0xF0F0F0));
    fill(8, "News");
    // Title 2 is active while title 0 is scrolled out, so the picture holds the sliver, the active
    // tab and plain tabs together.
    strip->SetActiveTabItem(2);
    RECT rs = strip->RightSpinRect();
    plat::test::click(strip->Handle(), rs.left + 3, 12);
    plat::test::vclPump();
    // Stops here if the scroll went wrong, so the golden picture is compared in the intended
    // position alone.
    ASSERT_EQ(strip->FirstIndex(), 1);
    RedrawWindow(strip->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    plat::test::vclPump();
    plat::test::expectGolden(plat::test::screenshot(strip->Handle(), false), CONTROLS_GOLDEN_DIR, "zqpagetab_scrolled");
}

}  // namespace
