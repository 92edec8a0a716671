// The tab control: TabIndex by code firing nothing, a click asking OnChanging (which may
// refuse) and firing OnChange, hit testing, the display area for children, a golden, and a
// row too wide for the control scrolled by its arrows and by the selection.
#include "vcl/comctrls.h"
#include "win/commctrl.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

auto* const kTabctrlTestEnv = plat::test::installEnv();

class TabControlTest : public vcltest::VclFixture {
protected:
    // The form is both owner and parent, so freeing it frees the control. No tab is selected here;
    // the tests rely on index 0 being current once the form is shown.
    TTabControl* make(TForm* f) {
        auto* t = new TTabControl(f);
        t->SetParent(f);
        t->SetBounds(10, 10, 260, 150);
        for (const char* s : {"委托", "成交", "持仓"}) t->Tabs()->Add(s);
        return t;
    }
};

TEST_F(TabControlTest, TabIndexByCodeFiresNothingAndAClickCanBeRefused) {
    TForm* f = makeForm(300, 200);
    TTabControl* t = make(f);
    std::vector<std::string> log;
    bool refuse = false;
    // TabIndex is still the old tab while OnChanging runs. The flag is captured by reference, so
    // the test can switch from allowing to refusing between clicks.
    t->OnChanging = [&](TObject*, bool& allow) {
        log.push_back("changing " + std::to_string(t->TabIndex()));
        allow = !refuse;
    };
    t->OnChange = [&](TObject*) { log.push_back("change " + std::to_string(t->TabIndex())); };
    f->Show();
    vclPump();
    EXPECT_EQ(t->TabIndex(), 0);
    t->SetTabIndex(2);
    EXPECT_EQ(t->TabIndex(), 2);
    EXPECT_TRUE(log.empty());
    TRect r1 = t->TabRect(1);
    ASSERT_FALSE(r1.IsEmpty());
    EXPECT_EQ(t->IndexOfTabAt(r1.Left + 3, r1.Top + 3), 1);
    // This point is near the control's right edge, past the last of the three tabs.
    EXPECT_EQ(t->IndexOfTabAt(250, 5), -1);
    plat::test::click(t->Handle(), r1.Left + 5, r1.Top + 5);
    vclPump();
    EXPECT_EQ(t->TabIndex(), 1);
    refuse = true;
    TRect r0 = t->TabRect(0);
    plat::test::click(t->Handle(), r0.Left + 5, r0.Top + 5);
    vclPump();
    EXPECT_EQ(t->TabIndex(), 1) << "OnChanging refused";
    // Setting index 2 by code logs nothing. The click on tab 1 logs "changing 2" and "change 1";
    // the refused click on tab 0 logs "changing 1" and no change after it.
    EXPECT_EQ(vcltest::join(log), "changing 2 change 1 changing 1");
}

TEST_F(TabControlTest, ChildrenLieInTheDisplayArea) {
    TForm* f = makeForm(300, 200);
    TTabControl* t = make(f);
    auto* p = new TPanel(f);
    p->SetParent(t);
    p->SetAlign(alClient);
    f->Show();
    vclPump();
    TRect d = t->DisplayRect();
    // Top may equal the tab's Bottom: the page can touch the row but not overlap it.
    EXPECT_GT(d.Top, t->TabRect(0).Bottom - 1);
    EXPECT_EQ(p->BoundsRect(), d);
    // Deleting the selected first tab leaves the index at 0, which now means the former second
    // tab. Only an empty row gives -1.
    t->Tabs()->Delete(0);
    EXPECT_EQ(t->TabIndex(), 0);
    t->Tabs()->Clear();
    EXPECT_EQ(t->TabIndex(), -1);
}

TEST_F(TabControlTest, GoldenTabControl) {
    // The font source is chosen before the tabs are made, because their widths depend on the
    // measured text.
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(200, 80);
    f->SetBorderStyle(bsNone);
    auto* t = new TTabControl(f);
    t->SetParent(f);
    t->SetBounds(0, 0, 200, 80);
    for (const char* s : {"AB", "CDE", "F"}) t->Tabs()->Add(s);
    // Selecting the middle tab puts an unselected neighbour on each side of it in the picture.
    t->SetTabIndex(1);
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/tab_control");
}

// The scroll arrows of a row wider than the control, or nullptr.
HWND scrollArrows(TTabControl* t) { return FindWindowExA(t->Handle(), nullptr, UPDOWN_CLASS, nullptr); }

// A missing arrow window and a hidden one both count as not shown, so the tests do not depend on
// which way the control removes them.
bool arrowsShown(TTabControl* t) {
    HWND a = scrollArrows(t);
    return a && IsWindowVisible(a);
}

const char* const kSchemeNames[] = {"上海期货", "大连期货", "郑州期货", "中金期货", "上海期权", "大连期权",
                                    "郑州期权", "上证50",   "沪深300",  "国外期货", "国外期货2", "国债期货",
                                    "国债现货", "上海能源", "自选一",   "自选二"};

// The tabs take the first names of the table, so the count must not exceed its 16 entries. With
// the control at the form's origin and no other placement, its right edge in its own coordinates
// is simply the width.
TTabControl* schemeTabs(TForm* f, int tabs, int width) {
    auto* t = new TTabControl(f);
    t->SetParent(f);
    t->SetBounds(0, 0, width, 120);
    for (int i = 0; i < tabs; ++i) t->Tabs()->Add(kSchemeNames[i]);
    return t;
}

TEST_F(TabControlTest, ArrowsShowOnlyWhileTheRowOverflows) {
    struct Case {
        const char* what;
        int tabs, width;
        bool arrows;
    } cases[] = {
        {"three tabs in a wide control", 3, 400, false},
        {"sixteen tabs in the same control", 16, 400, true},
        {"sixteen tabs with room for all", 16, 2000, false},
        {"one tab wider than the control", 1, 40, true},
        {"no tabs", 0, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm* f = makeForm(c.width + 20, 160);
        TTabControl* t = schemeTabs(f, c.tabs, c.width);
        f->Show();
        vclPump();
        EXPECT_EQ(arrowsShown(t), c.arrows);
        if (c.arrows) {
            RECT ar;
            GetWindowRect(scrollArrows(t), &ar);
            // Mapping from a null window converts from screen coordinates. The RECT is passed as
            // its two corner points, hence the 2, and can then be compared with TabRect and
            // DisplayRect.
            MapWindowPoints(nullptr, t->Handle(), reinterpret_cast<POINT*>(&ar), 2);
            EXPECT_EQ(ar.right, c.width) << "at the row's right end";
            EXPECT_LT(ar.bottom, t->DisplayRect().Top) << "above the page";
            EXPECT_EQ(t->IndexOfTabAt(ar.left + 2, t->TabRect(0).Top + 3), -1) << "no tab under the arrows";
        }
        // Each case frees its form, and the tab control it owns, before the next one builds its
        // own.
        f->Free();
        vclPump();
    }
    // The arrows go when the row comes to fit again, by fewer tabs or a wider control.
    TForm* f = makeForm(420, 160);
    TTabControl* t = schemeTabs(f, 16, 400);
    f->Show();
    vclPump();
    ASSERT_TRUE(arrowsShown(t));
    while (t->Tabs()->Count() > 2) t->Tabs()->Delete(t->Tabs()->Count() - 1);
    vclPump();
    EXPECT_FALSE(arrowsShown(t));
    // Tabs 0 and 1 were kept, so adding names 2 to 15 restores the full row of 16.
    for (int i = 2; i < 16; ++i) t->Tabs()->Add(kSchemeNames[i]);
    vclPump();
    EXPECT_TRUE(arrowsShown(t));
    t->SetBounds(0, 0, 2000, 120);
    vclPump();
    EXPECT_FALSE(arrowsShown(t));
}

TEST_F(TabControlTest, EachArrowClickScrollsTheRowByOneTab) {
    TForm* f = makeForm(420, 160);
    TTabControl* t = schemeTabs(f, 16, 400);
    int changes = 0;
    t->OnChange = [&](TObject*) { ++changes; };
    f->Show();
    vclPump();
    HWND a = scrollArrows(t);
    ASSERT_TRUE(a && IsWindowVisible(a));
    RECT ac;
    GetClientRect(a, &ac);
    // The two buttons lie side by side, so a quarter and three quarters of the width hit the
    // middle of each.
    const int leftX = ac.right / 4, rightX = ac.right * 3 / 4, y = ac.bottom / 2;
    // Taken before any scrolling, this marks the row's left end; later steps expect the first
    // shown tab to start exactly there.
    const TRect start0 = t->TabRect(0);
    const int rowY = start0.Top + 3;
    EXPECT_EQ(t->IndexOfTabAt(start0.Left + 3, rowY), 0);

    struct Step {
        const char* what;
        int x;          // where on the arrows
        int firstShown;  // the tab then at the row's left end
    } steps[] = {
        {"the left arrow at the start does nothing", leftX, 0},
        {"the right arrow scrolls by one tab", rightX, 1},
        {"and again", rightX, 2},
        {"the left arrow scrolls back one", leftX, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        plat::test::click(a, st.x, y);
        vclPump();
        EXPECT_EQ(t->IndexOfTabAt(start0.Left + 3, rowY), st.firstShown);
        EXPECT_EQ(t->TabRect(st.firstShown).Left, start0.Left);
    }
    EXPECT_EQ(t->TabIndex(), 0) << "scrolling selects nothing";
    EXPECT_EQ(changes, 0);

    // Pressed to the end, the last tab is shown whole left of the arrows and the row stops there.
    RECT ar;
    GetWindowRect(a, &ar);
    MapWindowPoints(nullptr, t->Handle(), reinterpret_cast<POINT*>(&ar), 2);
    // The row starts this loop at tab 1, so 14 clicks would be enough to reach even tab 15. The
    // surplus clicks check that the row does not run on past its end.
    for (int i = 0; i < 20; ++i) plat::test::click(a, rightX, y);
    vclPump();
    const TRect last = t->TabRect(15);
    EXPECT_LE(last.Right, ar.left);
    EXPECT_GT(t->TabRect(15).Left, t->TabRect(14).Left);
    const int firstAtEnd = t->IndexOfTabAt(start0.Left + 3, rowY);
    EXPECT_GT(firstAtEnd, 0);
    EXPECT_LE(t->TabRect(firstAtEnd - 1).Right, start0.Left) << "the tab before is scrolled out";
    // Scrolling back by one would put the previous tab at the left end, and the last tab must then
    // run under the arrows. Say the previous tab spans -58 to 2, the last ends at 340 and the
    // arrows start at 360: 2 + 398 = 400, which is over 360.
    EXPECT_GT(t->TabRect(firstAtEnd - 1).Right + (last.Right - t->TabRect(firstAtEnd - 1).Left), ar.left)
        << "one tab more would not fit";

    // A click on a scrolled-in tab selects that tab.
    plat::test::click(t->Handle(), last.Left + 4, last.Top + 4);
    vclPump();
    EXPECT_EQ(t->TabIndex(), 15);
    // The single change comes from this click; the arrow clicks before it added none.
    EXPECT_EQ(changes, 1);
}

TEST_F(TabControlTest, ASelectedTabIsScrolledIntoView) {
    TForm* f = makeForm(420, 160);
    TTabControl* t = schemeTabs(f, 16, 400);
    f->Show();
    vclPump();
    HWND a = scrollArrows(t);
    ASSERT_TRUE(a && IsWindowVisible(a));
    RECT ar;
    GetWindowRect(a, &ar);
    MapWindowPoints(nullptr, t->Handle(), reinterpret_cast<POINT*>(&ar), 2);
    // Read while tab 0 is still at the left end, because its Left moves once the row scrolls.
    const int leftEnd = t->TabRect(0).Left;
    auto expectShownWhole = [&](int i) {
        const TRect r = t->TabRect(i);
        EXPECT_GE(r.Left, leftEnd) << "tab " << i;
        EXPECT_LE(r.Right, ar.left) << "tab " << i;
    };
    // Keys go to the focused window, so the control needs the focus before the walk.
    t->SetFocus();
    vclPump();
    // Walk right to the last tab and back by key: the selected tab stays in view each step.
    struct Walk {
        UINT vk;
        int from, to;
    } walks[] = {{VK_RIGHT, 0, 15}, {VK_LEFT, 15, 0}};
    for (const Walk& w : walks) {
        // Here i is the tab selected before the key press and now the one expected after it.
        // Walking right, i runs from 0 to 14 and now from 1 to 15, which makes 15 presses each
        // way.
        for (int i = w.from; i != w.to; i += w.to > w.from ? 1 : -1) {
            plat::test::key(w.vk);
            vclPump();
            const int now = i + (w.to > w.from ? 1 : -1);
            ASSERT_EQ(t->TabIndex(), now);
            expectShownWhole(now);
        }
    }
    // Set by code (a dialog opening on one of the last tabs) it is shown too.
    t->SetTabIndex(13);
    vclPump();
    expectShownWhole(13);
    t->SetTabIndex(1);
    vclPump();
    expectShownWhole(1);
}

}  // namespace

namespace {

class PageControlTest : public vcltest::VclFixture {};

TEST_F(PageControlTest, ActivePageByCodeIsSilentAClickShowsThePageAndFiresOnChange) {
    TForm* f = makeForm(300, 200);
    auto* pc = new TPageControl(f);
    pc->SetParent(f);
    pc->SetBounds(0, 0, 280, 180);
    TTabSheet* sheets[3];
    const char* names[] = {"行情", "交易", "资讯"};
    for (int i = 0; i < 3; ++i) {
        sheets[i] = new TTabSheet(f);
        // Joining the page control is what adds the sheet to its pages; the owner remains the
        // form.
        sheets[i]->SetPageControl(pc);
        sheets[i]->SetCaption(names[i]);
    }
    std::vector<std::string> log;
    // The entry records whether the page is already visible when OnChange fires, so the log also
    // checks that the page is shown before the event.
    pc->OnChange = [&](TObject*) {
        log.push_back("change " + std::to_string(pc->ActivePageIndex()) +
                      (pc->ActivePage()->Visible() ? " shown" : " hidden"));
    };
    f->Show();
    vclPump();
    EXPECT_EQ(pc->PageCount(), 3);
    EXPECT_EQ(pc->ActivePage(), sheets[0]);
    EXPECT_TRUE(sheets[0]->Visible());
    pc->SetActivePage(sheets[1]);
    EXPECT_TRUE(sheets[1]->Visible());
    EXPECT_FALSE(sheets[0]->Visible());
    EXPECT_EQ(pc->TabIndex(), 1);
    EXPECT_TRUE(log.empty());
    // Hiding a tab removes it from the row but keeps the page, so tab and page numbers part: sheet
    // 1 is now tab 0 and sheet 2 is tab 1. The click on tab 1 below therefore logs page index 2.
    sheets[0]->SetTabVisible(false);
    EXPECT_EQ(pc->Tabs()->Count(), 2);
    EXPECT_EQ(pc->TabIndex(), 0) << "the second sheet's tab is now the first";
    TRect r = pc->TabRect(1);
    plat::test::click(pc->Handle(), r.Left + 5, r.Top + 5);
    vclPump();
    EXPECT_EQ(pc->ActivePage(), sheets[2]);
    EXPECT_EQ(vcltest::join(log), "change 2 shown");
    // Freeing the active sheet takes it out of the control, and the active page becomes sheet 1,
    // the one whose tab is still in the row.
    sheets[2]->Free();
    EXPECT_EQ(pc->PageCount(), 2);
    EXPECT_EQ(pc->ActivePage(), sheets[1]);
}

}  // namespace
