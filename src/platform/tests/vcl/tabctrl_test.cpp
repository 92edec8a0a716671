// The tab control: TabIndex by code firing nothing, a click asking OnChanging (which may
// refuse) and firing OnChange, hit testing, the display area for children, and a golden.
#include "vcl/comctrls.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

auto* const kTabctrlTestEnv = plat::test::installEnv();

class TabControlTest : public vcltest::VclFixture {
protected:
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
    EXPECT_EQ(t->IndexOfTabAt(250, 5), -1);
    plat::test::click(t->Handle(), r1.Left + 5, r1.Top + 5);
    vclPump();
    EXPECT_EQ(t->TabIndex(), 1);
    refuse = true;
    TRect r0 = t->TabRect(0);
    plat::test::click(t->Handle(), r0.Left + 5, r0.Top + 5);
    vclPump();
    EXPECT_EQ(t->TabIndex(), 1) << "OnChanging refused";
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
    EXPECT_GT(d.Top, t->TabRect(0).Bottom - 1);
    EXPECT_EQ(p->BoundsRect(), d);
    t->Tabs()->Delete(0);
    EXPECT_EQ(t->TabIndex(), 0);
    t->Tabs()->Clear();
    EXPECT_EQ(t->TabIndex(), -1);
}

TEST_F(TabControlTest, GoldenTabControl) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(200, 80);
    f->SetBorderStyle(bsNone);
    auto* t = new TTabControl(f);
    t->SetParent(f);
    t->SetBounds(0, 0, 200, 80);
    for (const char* s : {"AB", "CDE", "F"}) t->Tabs()->Add(s);
    t->SetTabIndex(1);
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/tab_control");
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
        sheets[i]->SetPageControl(pc);
        sheets[i]->SetCaption(names[i]);
    }
    std::vector<std::string> log;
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
    sheets[0]->SetTabVisible(false);
    EXPECT_EQ(pc->Tabs()->Count(), 2);
    EXPECT_EQ(pc->TabIndex(), 0) << "the second sheet's tab is now the first";
    TRect r = pc->TabRect(1);
    plat::test::click(pc->Handle(), r.Left + 5, r.Top + 5);
    vclPump();
    EXPECT_EQ(pc->ActivePage(), sheets[2]);
    EXPECT_EQ(vcltest::join(log), "change 2 shown");
    sheets[2]->Free();
    EXPECT_EQ(pc->PageCount(), 2);
    EXPECT_EQ(pc->ActivePage(), sheets[1]);
}

}  // namespace
