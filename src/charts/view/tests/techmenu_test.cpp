// The chart menu and the indicator commands: the indicator groups built once per opening, the
// table hiding 技术分析 and 视图组合, 删除指标 shown for a selected sub pane indicator only,
// the commands that need a selection saying so, K and BAR refused by 修改公式, arbitrage
// without parameters, 删除指标 acting as Delete.
#include <gtest/gtest.h>

#include <string>

#include "charts/index2.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;

class TechMenu : public ChartViewTest {
protected:
    void SetUp() override {
        ChartViewTest::SetUp();
        plat::test::useScriptedMessageBoxes();
    }
    TTechForm* Chart4() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(60));
        TTechForm* c = OpenChart(world->futures(), 8);
        if (!c) return nullptr;
        Resize(c, 600, 400);
        c->Recalculate();
        return c;
    }
    static void Unselect(TTechForm* c) {
        for (int p = 0; p < c->PaneCount; ++p)
            for (CZqIndex2* i = c->Panes[p]; i; i = i->next) i->selected = false;
    }
};

TEST_F(TechMenu, GroupsOnceAndItemsByState) {
    TTechForm* c = Chart4();
    ASSERT_NE(c, nullptr);
    c->PopupMenu1Popup(c->PopupMenu1);
    const int count = c->Nanaly->Count();
    c->PopupMenu1Popup(c->PopupMenu1);
    EXPECT_EQ(c->Nanaly->Count(), count);  // not doubled
    EXPECT_TRUE(c->PeriodItems[8]->Checked());
    // 删除指标 only for a selected indicator off the main pane's own.
    Unselect(c);
    c->Panes[0]->selected = true;
    c->PopupMenu1Popup(c->PopupMenu1);
    EXPECT_FALSE(c->EraseIdx->Visible());
    Unselect(c);
    c->Panes[1]->selected = true;
    c->PopupMenu1Popup(c->PopupMenu1);
    EXPECT_TRUE(c->EraseIdx->Visible());
    // With the bar table shown: no 技术分析, no 视图组合.
    c->OnPanelCommand(28);
    c->PopupMenu1Popup(c->PopupMenu1);
    EXPECT_FALSE(c->Nanaly->Visible());
    EXPECT_FALSE(c->N6->Visible());
    win::WORD esc = win::VK_ESCAPE;
    c->FormKeyDown(c, esc, vcl::TShiftState());
    c->PopupMenu1Popup(c->PopupMenu1);
    EXPECT_TRUE(c->Nanaly->Visible());
}

TEST_F(TechMenu, CommandsThatNeedASelectionOrRefuse) {
    TTechForm* c = Chart4();
    ASSERT_NE(c, nullptr);
    Unselect(c);
    const struct {
        const char* what;
        int pane;  // -1: none selected
        void (TTechForm::*command)(vcl::TObject*);
        const char* text;
    } cases[] = {
        {"参数 without a selection", -1, &TTechForm::N3Click, "请先选中要修改参数的指标"},
        {"公式 without a selection", -1, &TTechForm::F1Click, "请先选中要修改的指标"},
        {"公式 of K", 0, &TTechForm::F1Click, "不可修改"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Unselect(c);
        if (k.pane >= 0) c->Panes[k.pane]->selected = true;
        plat::test::expectMessageBox({k.text, "提示"}, win::IDOK);
        (c->*k.command)(nullptr);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
    // The arbitrage has no parameters and no formula to edit.
    c->SetArbitrage(world->futures2(), 0, 0, true);
    ASSERT_TRUE(c->InArbitrageMode());
    Unselect(c);
    c->Panes[0]->selected = true;
    plat::test::expectMessageBox({"套利分析无需设置参数", "提示"}, win::IDOK);
    c->N3Click(nullptr);
    plat::test::expectMessageBox({"套利分析的公式不可修改", "提示"}, win::IDOK);
    c->F1Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    c->CancelArbitrage();
    c->Recalculate();
    // 删除指标 is the Delete key: a selected chained indicator of a sub pane goes.
    Unselect(c);
    c->PopupMenu1Popup(c->PopupMenu1);
    const int panes = c->PaneCount;
    c->Panes[panes - 1]->selected = true;
    plat::test::expectMessageBox({"删除副图", ""}, win::IDNO);
    c->EraseIdxClick(nullptr);
    Pump();
    EXPECT_EQ(c->PaneCount, panes);  // answered No
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

}  // namespace
