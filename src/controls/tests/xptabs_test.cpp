// The page control and the tab control: the blends of the parent's colour, the page border,
// inactive, hot and selected tabs pixel by pixel, and the tab a press hit.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "controls/xppagecontrol.h"
#include "controls/xptabcontrol.h"
#include "plat/gdi_surface.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Each row feeds a parent colour to XPTabColorsOf and compares all the blends with written
// constants. Black and white stand at the ends of the channel range, so a blend that ignored the
// parent or overflowed would show. COLORREF holds blue, green, red from the high byte down.
TEST(XPTabBlends, ParentColoursGiveTheSixBlends) {
    // P, then E1, E2, N1, N2, H1, H2 worked out by hand from the blend rule.
    struct Row { COLORREF p, e1, e2, n1, n2, h1, h2; };
    const Row rows[] = {{0xC8D0D4, 0xC1C8C9, 0xB9BEBD, 0xBAB4A7, 0xC1C2BD, 0x60A2DA, 0x94B9E0},
                        {0x000000, 0x84837B, 0x686760, 0x3C3730, 0x786F60, 0x0E2E4C, 0x1D5C99},
                        {0xFFFFFF, 0xF0F0EE, 0xDEDDDA, 0xCDC4B5, 0xE6E1DA, 0x72B1EE, 0xB8D8F6},
                        {0x102030, 0x878882, 0x6D7270, 0x464D50, 0x7D7A70, 0x19436C, 0x2267A9}};
    for (const Row& r : rows) {
        zqctl::XPTabColors k = zqctl::XPTabColorsOf(r.p);
        EXPECT_EQ(k.P, r.p);
        EXPECT_EQ(k.E1, r.e1) << std::hex << r.p;
        EXPECT_EQ(k.E2, r.e2) << std::hex << r.p;
        EXPECT_EQ(k.N1, r.n1) << std::hex << r.p;
        EXPECT_EQ(k.N2, r.n2) << std::hex << r.p;
        EXPECT_EQ(k.H1, r.h1) << std::hex << r.p;
        EXPECT_EQ(k.H2, r.h2) << std::hex << r.p;
    }
}

// Expected pixels, later steps over earlier ones, every line with both ends.
using Px = std::map<std::pair<int, int>, COLORREF>;
// Right and bottom are exclusive, as in a RECT, and a pixel already in the map is overwritten. The
// painters below depend on that: they lay down areas first and correct single pixels afterwards.
// An empty or reversed rectangle adds nothing.
void Fill(Px& m, int l, int t, int r, int b, COLORREF c) {
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) m[{x, y}] = c;
}
// Takes the ends in either order and adds one to the larger, since Fill leaves out its right side:
// from 9 to 3 gives x 3 to 9.
void HLine(Px& m, int y, int x0, int x1, COLORREF c) { Fill(m, std::min(x0, x1), y, std::max(x0, x1) + 1, y + 1, c); }
void VLine(Px& m, int x, int y0, int y1, COLORREF c) { Fill(m, x, std::min(y0, y1), x + 1, std::max(y0, y1) + 1, c); }

// Builds the expected look of a tab that is not selected. The outline's right side is at r - 2, so
// column r - 1 is left as Border filled it, in the parent's colour. Call it after Border, whose
// fill of the tab row would otherwise wipe the tab out.
void InactiveTab(Px& m, const vcl::TRect& t, bool hot, const zqctl::XPTabColors& k, COLORREF fill) {
    const int l = t.Left, tp = t.Top, r = t.Right, b = t.Bottom;
    Fill(m, l + 1, tp + 2, r - 2, b, fill);
    VLine(m, l, b - 1, tp + 1, 0xB4A791);
    HLine(m, tp + 1, l, r - 2, hot ? 0x2C8BE6 : 0xB4A791);
    VLine(m, r - 2, tp + 1, b - 1, 0xB4A791);
    // A hot tab gets two more rows under its top line, each inset further than the outline: tp + 2
    // from l + 3 and tp + 3 from l + 2.
    if (hot) {
        HLine(m, tp + 3, l + 2, r - 4, 0x3CC7FF);
        HLine(m, tp + 2, l + 3, r - 5, 0x3CC7FF);
    }
    // The corners come last because they replace the ends of the lines drawn above. Counted in
    // steps across and down from the corner (l, tp + 1), distance 0 takes the parent's colour, 1
    // the second blend, 2 the first blend and 3 a fixed colour, which rounds the corner. The right
    // side mirrors this from (r - 2, tp + 1).
    m[{l, tp + 1}] = m[{r - 2, tp + 1}] = k.P;
    m[{l + 1, tp + 1}] = m[{l, tp + 2}] = m[{r - 3, tp + 1}] = m[{r - 2, tp + 2}] = hot ? k.H2 : k.N2;
    m[{l + 2, tp + 1}] = m[{l + 1, tp + 2}] = m[{l, tp + 3}] = hot ? k.H1 : k.N1;
    m[{r - 4, tp + 1}] = m[{r - 3, tp + 2}] = m[{r - 2, tp + 3}] = hot ? k.H1 : k.N1;
    m[{l + 2, tp + 2}] = m[{l + 1, tp + 3}] = m[{r - 4, tp + 2}] = m[{r - 3, tp + 3}] = hot ? 0x38B9F9 : 0xECE9E3;
}

// The selected tab is drawn wider than its TabRect: two pixels further left, one higher, and with
// its right line on t.Right itself. A rectangle from x 60 to 100 with top 3 gives L 58, R 100 and
// T 2. It therefore covers edges of adjoining tabs and has to be laid down after them.
void SelectedTab(Px& m, const vcl::TRect& t, const zqctl::XPTabColors& k) {
    const int L = t.Left - 2, T = t.Top - 1, R = t.Right, B = t.Bottom;
    // The bottom is B + 1, so row B is filled too. That is the row where Border drew the page's
    // top line, and overwriting it opens the tab onto the page.
    Fill(m, L + 1, T + 3, R, B + 1, 0xFFFFFF);
    VLine(m, L, B - 1, T + 3, 0x9C9B91);
    VLine(m, R, T + 3, B - 1, 0x9C9B91);
    HLine(m, T + 2, L + 2, R - 2, 0x3CC7FF);
    HLine(m, T + 1, L + 3, R - 3, 0x3CC7FF);
    HLine(m, T, L + 3, R - 3, 0x2C8BE6);
    // Same rounding by distance as in InactiveTab, but with the hot blends, since the selected tab
    // carries the coloured top whether or not the cursor is on it.
    m[{L, T}] = m[{R, T}] = k.P;
    m[{L + 1, T}] = m[{L, T + 1}] = m[{R - 1, T}] = m[{R, T + 1}] = k.H2;
    m[{L + 2, T}] = m[{L + 1, T + 1}] = m[{L, T + 2}] = m[{R - 2, T}] = m[{R - 1, T + 1}] = m[{R, T + 2}] = k.H1;
    m[{L + 2, T + 1}] = m[{L + 1, T + 2}] = m[{R - 2, T + 1}] = m[{R - 1, T + 2}] = 0x38B9F9;
}

// The page border under the tab row t of a W x H control.
void Border(Px& m, int W, int H, int t, const zqctl::XPTabColors& k) {
    // The whole width above t takes the parent's colour, so this must run before the tabs are
    // drawn. Below it the lines nest from the outside in: for 160 x 100, E1 lies at x 159 and y
    // 99, E2 at 158 and 98, the frame at 157 and 97, and the white page ends at 156 and 96.
    Fill(m, 0, 0, W, t, k.P);
    HLine(m, t, 0, W - 3, 0x9C9B91);
    HLine(m, H - 3, 0, W - 3, 0x9C9B91);
    VLine(m, 0, t, H - 3, 0x9C9B91);
    VLine(m, W - 3, t, H - 3, 0x9C9B91);
    VLine(m, W - 1, t, H - 1, k.E1);
    HLine(m, H - 1, 0, W - 1, k.E1);
    VLine(m, W - 2, t, H - 2, k.E2);
    HLine(m, H - 2, 0, W - 2, k.E2);
    Fill(m, 1, t + 1, W - 3, H - 3, 0xFFFFFF);
}

class XPTabsTest : public ctltest::FormFixture {
protected:
    // Equal to the first parent in the blend table, so the blends that serve as expected values in
    // these tests are themselves checked there against constants.
    static constexpr COLORREF kParent = 0xC8D0D4;
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(320, 240);
        form->SetColor(static_cast<vcl::TColor>(kParent));
        form->Show();
        plat::test::vclPump();
    }
    plat::test::Image shot(vcl::TWinControl* c) {
        // Forces a new painting, because moving the cursor or changing the parent's colour is to
        // be judged by what a fresh paint shows.
        InvalidateRect(c->Handle(), nullptr, FALSE);
        plat::test::vclPump();
        return plat::test::screenshot(c->Handle(), false);
    }
    template <class T>
    T* place(int w, int h) {
        // The form is passed as owner and frees the control with itself, so the tests never delete
        // what they place.
        auto* c = new T(form);
        c->SetParent(form);
        c->SetBounds(10, 10, w, h);
        plat::test::vclPump();
        return c;
    }
    // Compares the expected pixels, skipping those inside skip (a child's area).
    static void Expect(const plat::test::Image& img, const Px& m, RECT skip = {0, 0, 0, 0}) {
        // Counts all mismatches but describes just the first five, so a shifted drawing does not
        // flood the log. Pixels absent from the map are not compared.
        int bad = 0;
        for (const auto& [p, c] : m) {
            POINT pt{p.first, p.second};
            // The default skip rectangle is empty, and PtInRect finds no point in an empty
            // rectangle, so then the whole map is compared.
            if (PtInRect(&skip, pt)) continue;
            if (plat::test::pixel(img, p.first, p.second) != c && ++bad <= 5)
                ADD_FAILURE() << p.first << "," << p.second << " is " << std::hex << plat::test::pixel(img, p.first, p.second)
                              << " want " << c;
        }
        EXPECT_EQ(bad, 0);
    }
    vcl::TForm* form = nullptr;
};

// Both controls report white as their own colour, yet without tabs their entire area has to show
// the form's colour. A painter that fell back on its own Color would fail here.
TEST_F(XPTabsTest, WithoutTabsOnlyTheParentsColourShows) {
    auto* pc = place<zqctl::TXPPageControl>(120, 80);
    auto* tc = place<zqctl::TXPTabControl>(120, 80);
    EXPECT_EQ(vcl::ColorToRGB(pc->Color()), 0xFFFFFFu);
    EXPECT_EQ(vcl::ColorToRGB(tc->Color()), 0xFFFFFFu);
    for (vcl::TWinControl* c : {static_cast<vcl::TWinControl*>(pc), static_cast<vcl::TWinControl*>(tc)}) {
        auto img = shot(c);
        Px m;
        Fill(m, 0, 0, 120, 80, kParent);
        Expect(img, m);
    }
}

TEST_F(XPTabsTest, PageControlBorderInactiveAndSelectedTabs) {
    auto* pc = place<zqctl::TXPPageControl>(160, 100);
    vcl::TTabSheet* pages[3];
    for (auto*& p : pages) {
        p = new vcl::TTabSheet(form);
        p->SetPageControl(pc);
    }
    pc->SetActivePageIndex(1);
    // Parks the cursor on the form, right of and below the 160 x 100 control at (10, 10), so that
    // no tab is hot in the first picture.
    plat::test::mouseMove(form->Handle(), 300, 220);
    auto img = shot(pc);
    const auto k = zqctl::XPTabColorsOf(kParent);
    // Layers the drawing in the order the helpers need: border, then the tabs at rest, then the
    // selected tab, which overlaps both neighbours.
    auto expected = [&](bool hot2) {
        Px m;
        Border(m, 160, 100, pc->TabRect(0).Bottom, k);
        InactiveTab(m, pc->TabRect(0), false, k, 0xFFFFFF);
        InactiveTab(m, pc->TabRect(2), hot2, k, 0xFFFFFF);
        SelectedTab(m, pc->TabRect(1), k);
        return m;
    };
    // The page area belongs to the active sheet, a child window with its own painting, so it is
    // left out.
    Expect(img, expected(false), pc->DisplayRect());

    // The tab under the cursor at paint time is hot.
    const vcl::TRect t2 = pc->TabRect(2);
    plat::test::mouseMove(pc->Handle(), t2.Left + 4, t2.Top + 6);
    img = shot(pc);
    Expect(img, expected(true), pc->DisplayRect());
}

TEST_F(XPTabsTest, TabControlGreyTabsCentredCaptionsAndTheHotOutline) {
    auto* tc = place<zqctl::TXPTabControl>(200, 90);
    for (const char* s : {"", "", ""}) tc->Tabs()->Add(s);
    tc->SetTabIndex(0);
    const vcl::TRect t1 = tc->TabRect(1);
    plat::test::mouseMove(tc->Handle(), t1.Left + 3, t1.Top + 5);
    auto img = shot(tc);
    const auto k = zqctl::XPTabColorsOf(kParent);
    Px m;
    Border(m, 200, 90, tc->TabRect(0).Bottom, k);
    // The tab control fills its inactive tabs with grey 0xEBEBEB where the page control uses
    // white; the outline and corner rules are shared.
    InactiveTab(m, t1, true, k, 0xEBEBEB);
    InactiveTab(m, tc->TabRect(2), false, k, 0xEBEBEB);
    SelectedTab(m, tc->TabRect(0), k);
    Expect(img, m);

    // Captions: the inactive ones in 0x656565 even when hot, the selected one in the font's
    // colour; disabled, all in 0x92A1A1.
    tc->Tabs()->Clear();
    for (const char* s : {"AAAA", "BBBB", "CCCC"}) tc->Tabs()->Add(s);
    tc->SetTabIndex(0);
    tc->Font()->SetColor(static_cast<vcl::TColor>(0x0000C0));
    // Adds one for each pixel that equals the colour exactly, so a smoothed edge pixel does not
    // count. Captions need at least one exact pixel.
    auto inkIn = [](const plat::test::Image& im, const vcl::TRect& r, COLORREF c) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x) n += plat::test::pixel(im, x, y) == c;
        return n;
    };
    // The rectangle is asked for again because the new captions may have changed the tab widths.
    const vcl::TRect hot = tc->TabRect(1);
    plat::test::mouseMove(tc->Handle(), hot.Left + 3, hot.Top + 5);
    img = shot(tc);
    EXPECT_GT(inkIn(img, tc->TabRect(1), 0x656565), 0);
    EXPECT_GT(inkIn(img, tc->TabRect(2), 0x656565), 0);
    EXPECT_GT(inkIn(img, tc->TabRect(0), 0x0000C0), 0);
    EXPECT_EQ(inkIn(img, tc->TabRect(0), 0x656565), 0);
    // Disabling overrides both caption colours, so the loop includes the selected tab as well.
    tc->SetEnabled(false);
    img = shot(tc);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(inkIn(img, tc->TabRect(i), 0x92A1A1), 0) << i;
        EXPECT_EQ(inkIn(img, tc->TabRect(i), 0x656565), 0) << i;
    }
}

TEST_F(XPTabsTest, TabsFollowTheParentsColour) {
    auto* tc = place<zqctl::TXPTabControl>(200, 90);
    for (const char* s : {"", "", ""}) tc->Tabs()->Add(s);
    tc->SetTabIndex(2);
    plat::test::mouseMove(form->Handle(), 300, 220);
    // The same three parents appear in the blend table. Only the form's colour changes between
    // rounds, so a control that kept blends from an earlier round would fail in the next.
    for (COLORREF parent : {0x000000u, 0xFFFFFFu, 0x102030u}) {
        SCOPED_TRACE(parent);
        form->SetColor(static_cast<vcl::TColor>(parent));
        auto img = shot(tc);
        const auto k = zqctl::XPTabColorsOf(parent);
        Px m;
        Border(m, 200, 90, tc->TabRect(0).Bottom, k);
        InactiveTab(m, tc->TabRect(0), false, k, 0xEBEBEB);
        InactiveTab(m, tc->TabRect(1), false, k, 0xEBEBEB);
        SelectedTab(m, tc->TabRect(2), k);
        Expect(img, m);
    }
}

TEST_F(XPTabsTest, CaptionPositionsOfBothControls) {
    auto* pc = place<zqctl::TXPPageControl>(160, 100);
    for (const char* c : {"AA", "BB"}) {
        auto* p = new vcl::TTabSheet(form);
        p->SetPageControl(pc);
        p->SetCaption(c);
    }
    pc->SetActivePageIndex(1);
    auto* tc = place<zqctl::TXPTabControl>(200, 90);
    for (const char* s : {"AA", "BB"}) tc->Tabs()->Add(s);
    tc->SetTabIndex(1);
    plat::test::vclPump();
    // Collects the text output of one painting. UpdateWindow sends the paint message directly
    // instead of leaving it in the queue, so the drawing is finished before the log is stopped.
    auto texts = [](vcl::TWinControl* c) {
        plat::test::GdiLog log;
        InvalidateRect(c->Handle(), nullptr, FALSE);
        UpdateWindow(c->Handle());
        log.stop();
        std::vector<plat::gdi::GdiRecord> out;
        for (const auto& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text) out.push_back(r);
        return out;
    };
    // The page control writes at (l + 5, tp + 4) and the raised tab's (L + 5, T + 3).
    auto pt = texts(pc);
    // Asserts instead of expecting, because the lines below index both records. They also rely on
    // the tabs being written in index order.
    ASSERT_EQ(pt.size(), 2u);
    const vcl::TRect p0 = pc->TabRect(0), p1 = pc->TabRect(1);
    EXPECT_EQ(pt[0].text, "AA");
    EXPECT_EQ(pt[0].rect.left, p0.Left + 5);
    EXPECT_EQ(pt[0].rect.top, p0.Top + 4);
    EXPECT_EQ(pt[1].text, "BB");
    // The raised tab starts at Left - 2 and Top - 1, the L and T of SelectedTab, so its caption is
    // measured from there.
    EXPECT_EQ(pt[1].rect.left, p1.Left - 2 + 5);
    EXPECT_EQ(pt[1].rect.top, p1.Top - 1 + 3);
    // The tab control centres each caption in its tab (the raised one in the widened tab).
    auto tt = texts(tc);
    ASSERT_EQ(tt.size(), 2u);
    const vcl::TRect t0 = tc->TabRect(0), t1 = tc->TabRect(1);
    const int w0 = tt[0].rect.right - tt[0].rect.left, w1 = tt[1].rect.right - tt[1].rect.left;
    // One pixel of tolerance allows for the halving: a text of 13 in a tab of 40 leaves 27, which
    // splits into 13 and 14.
    EXPECT_NEAR(tt[0].rect.left, t0.Left + (t0.Width() - w0) / 2, 1);
    // The raised tab is two pixels wider and starts two further left, hence + 2 inside the halving
    // and - 2 outside it.
    EXPECT_NEAR(tt[1].rect.left, t1.Left - 2 + (t1.Width() + 2 - w1) / 2, 1);
    EXPECT_EQ(tt[0].color, 0x656565u);
}

TEST_F(XPTabsTest, TabClickingIsTheTabTheLastPressHit) {
    auto* tc = place<zqctl::TXPTabControl>(200, 90);
    // Before any press there is no tab to report, which is -1.
    EXPECT_EQ(tc->TabClicking(), -1);
    for (const char* s : {"", "", "", ""}) tc->Tabs()->Add(s);
    tc->SetTabIndex(0);
    std::string seen;
    // The handlers write down TabClicking as they see it, so the strings prove that it is already
    // set when OnChanging runs, and not just after the change is complete.
    tc->OnChanging = [&](vcl::TObject*, bool&) { seen += "G" + std::to_string(tc->TabClicking()); };
    tc->OnChange = [&](vcl::TObject*) { seen += "C" + std::to_string(tc->TabClicking()); };
    struct Step { int x, y; int clicking; const char* events; };
    const vcl::TRect t2 = tc->TabRect(2), t1 = tc->TabRect(1), last = tc->TabRect(3);
    // The steps build on each other: the two presses that hit no tab expect the 2 left by the
    // first step and no events.
    const Step steps[] = {
        {t2.Left + 2, t2.Top + 3, 2, "G2C2"},
        {last.Right + 20, last.Top + 3, 2, ""},  // beside the tabs
        {100, 60, 2, ""},                        // on the page
        {t1.Right - 1, t1.Bottom - 1, 1, "G1C1"},  // the last pixel inside the second tab
    };
    for (const Step& s : steps) {
        seen.clear();
        plat::test::click(tc->Handle(), s.x, s.y);
        plat::test::vclPump();
        EXPECT_EQ(tc->TabClicking(), s.clicking) << s.x << "," << s.y;
        EXPECT_EQ(seen, s.events) << s.x << "," << s.y;
    }
}

// Both controls are painted a thousand times each, so a single brush, pen or font left behind per
// paint raises the count by 1000.
TEST_F(XPTabsTest, RepaintingLeavesNoGdiObjects) {
    auto* tc = place<zqctl::TXPTabControl>(200, 90);
    for (const char* s : {"AA", "BB"}) tc->Tabs()->Add(s);
    auto* pc = place<zqctl::TXPPageControl>(160, 100);
    (new vcl::TTabSheet(form))->SetPageControl(pc);
    // Lets the first painting finish before the count is taken, so objects created once and kept
    // do not look like a leak.
    plat::test::vclPump();
    size_t before = plat::gdi::LiveObjectCount();
    for (int i = 0; i < 1000; ++i) {
        // RDW_UPDATENOW paints within the call. Invalidating alone would merge the requests into a
        // few paints and test far less.
        RedrawWindow(tc->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RedrawWindow(pc->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    plat::test::vclPump();
    EXPECT_EQ(plat::gdi::LiveObjectCount(), before);
}

}  // namespace
