// The tab set: the row laid out from StartMargin, hit testing, selection by a click and by
// code through OnChange with its veto.
#include "vcl/tabs.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

auto* const kTabsTestEnv = plat::test::installEnv();

class TabSetTest : public vcltest::VclFixture {
protected:
    // The form owns the tab set, so a test may leave it to the form or free it earlier. The four
    // captions are the same length, two characters each.
    TTabSet* makeTabs(TForm* f, int startMargin) {
        auto* t = new TTabSet(f);
        t->SetParent(f);
        t->SetBounds(0, 0, 300, 21);
        t->SetStartMargin(startMargin);
        for (const char* s : {"自选", "上期", "大商", "郑商"}) t->Tabs()->Add(s);
        return t;
    }
};

TEST_F(TabSetTest, TabsStartAtStartMargin) {
    TForm* f = makeForm(400, 100);
    for (int margin : {0, 5, 37}) {
        TTabSet* t = makeTabs(f, margin);
        TRect r0 = t->ItemRect(0);
        EXPECT_EQ(r0.Left, margin);
        EXPECT_EQ(r0.Width(), t->TabWidth(0));
        EXPECT_EQ(t->ItemRect(1).Left, r0.Right - TTabSet::EdgeWidth) << "neighbours share a slanted edge";
        EXPECT_EQ(t->ItemAtPos(TPoint(margin + 2, 5)), 0);
        // With margin 0 there is no point left of the first tab inside the control, so only 5 and
        // 37 are probed.
        if (margin > 0) EXPECT_EQ(t->ItemAtPos(TPoint(margin - 1, 5)), -1);
        t->Free();
    }
}

TEST_F(TabSetTest, EndMarginCutsTheRowAndFirstIndexScrollsIt) {
    TForm* f = makeForm(400, 100);
    TTabSet* t = makeTabs(f, 5);
    int w = t->TabWidth(0);
    // The second tab adds only w - EdgeWidth because it overlaps the first by one edge. This
    // relies on both captions being equally wide, and it leaves no room for a third tab.
    t->SetWidth(5 + w + (w - TTabSet::EdgeWidth) + 5);  // two tabs and the end margin
    EXPECT_EQ(t->VisibleTabs(), 2);
    EXPECT_TRUE(t->ItemRect(2).IsEmpty());
    t->SetFirstIndex(2);
    EXPECT_EQ(t->ItemRect(2).Left, 5);
    EXPECT_TRUE(t->ItemRect(0).IsEmpty());
    EXPECT_EQ(t->ItemAtPos(TPoint(300, 5)), -1);
}

TEST_F(TabSetTest, ClickAndCodeSelectThroughOnChangeWhichMayRefuse) {
    TForm* f = makeForm(400, 100);
    TTabSet* t = makeTabs(f, 5);
    std::vector<std::string> log;
    t->OnChange = [&](TObject*, int newTab, bool& allow) {
        // The attempt is logged before the veto, so a refused change still shows in the log.
        log.push_back("change " + std::to_string(newTab));
        if (newTab == 3) allow = false;
    };
    t->OnClick = [&](TObject*) { log.push_back("click"); };
    f->Show();
    vclPump();
    TRect r = t->ItemRect(2);
    // The middle of the tab keeps clear of the slanted edges it shares with its neighbours.
    plat::test::click(t->Handle(), (r.Left + r.Right) / 2, 8);
    vclPump();
    EXPECT_EQ(t->TabIndex(), 2);
    t->SetTabIndex(3);
    EXPECT_EQ(t->TabIndex(), 2) << "refused";
    t->SetTabIndex(1);
    t->SetTabIndex(1);
    // Tab 3 was refused, so it has a change but no click. Tab 1 was set by code and still fires
    // OnClick, and setting it a second time adds nothing.
    EXPECT_EQ(vcltest::join(log), "change 2 click change 3 change 1 click");
    t->Tabs()->Clear();
    EXPECT_EQ(t->TabIndex(), -1);
}

}  // namespace
