// The chart menu and the indicator commands: the indicator groups built once per opening, the
// table hiding 技术分析 and 视图组合, 删除指标 shown for a selected sub pane indicator only,
// the commands that need a selection saying so, K and BAR refused by 修改公式, arbitrage
// without parameters, 删除指标 acting as Delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "charts/dataready.h"
#include "charts/index2.h"
#include "charts/view/chartmain.h"
#include "controls/shelldialogs.h"
#include "formula/formula.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "support/viewworld.h"
#include "views/report.h"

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

// Where the chart's own items stand: the overlay, zone and drawing items on top, the main
// pane's scale and the reversal inside 技术分析, the period and ex-rights submenus before
// 视图组合, each with the radio items that hold its state.
TEST_F(TechMenu, TheChartsItemsStandInTheirSubmenus) {
    TTechForm* c = Chart4();
    ASSERT_NE(c, nullptr);
    vcl::TMenuItem* root = c->PopupMenu1->Items();
    const struct {
        vcl::TMenuItem* item;
        vcl::TMenuItem* parent;
        int index;  // -1: only its parent is checked
        const char* caption;
    } places[] = {
        {c->N29, root, 0, "商品叠加"},
        {c->N20, root, 1, "套利分析"},
        {c->D1, root, 2, "叠加坐标(&D)"},
        {c->NZoneStat, root, 3, "区间统计(&Q)"},
        {c->NLine, root, 4, "画线工具"},
        {c->C1, c->Nanaly, -1, "主图坐标(&C)"},
        {c->N36, c->Nanaly, -1, "坐标反转(&E)"},
        {c->V1, c->C1, 0, "数值坐标(&V)"},
        {c->P1, c->C1, 1, "百分比坐标(&P)"},
        {c->N37, c->N36, 0, "启用"},
        {c->N39, c->N36, 1, "反转副图(&S)"},
        {c->R1, c->D1, 0, "相对坐标(&R)"},
        {c->N1, root, root->IndexOf(c->N6) - 2, "变换周期(&C)"},
        {c->NWeight, root, root->IndexOf(c->N6) - 1, "除权状态(&W)"},
        {c->N25, c->NWeight, 0, "不除权(&R)"},
        {c->N27, c->NWeight, 1, "前复权"},
        {c->N28, c->NWeight, 2, "后复权"},
        {c->PeriodItems[8], c->N1, -1, "日线"},
        {c->PeriodItems[3], c->N1, -1, "任意分"},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.caption);
        ASSERT_NE(p.item, nullptr);
        ASSERT_NE(p.parent, nullptr);
        EXPECT_EQ(p.item->Parent(), p.parent);
        if (p.index >= 0) EXPECT_EQ(p.parent->IndexOf(p.item), p.index);
        EXPECT_EQ(p.item->Caption().rfind(p.caption, 0), 0u) << p.item->Caption();
    }
    // Inside 技术分析 the scale and the reversal come before the indicator commands.
    EXPECT_LT(c->Nanaly->IndexOf(c->C1), c->Nanaly->IndexOf(c->N36));
    EXPECT_LT(c->Nanaly->IndexOf(c->N36), c->Nanaly->IndexOf(c->EraseIdx));
    EXPECT_LT(c->Nanaly->IndexOf(c->EraseIdx), c->Nanaly->IndexOf(c->N15));
    EXPECT_LT(root->IndexOf(c->Nanaly), root->IndexOf(c->N1));
    // The groups built at an opening stay behind the separator.
    c->PopupMenu1Popup(c->PopupMenu1);
    EXPECT_LT(c->Nanaly->IndexOf(c->C1), c->Nanaly->IndexOf(c->N15));
    EXPECT_TRUE(c->V1->Checked());
    EXPECT_TRUE(c->N25->Checked());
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
    // The other main-chart formulas drawn by the engine itself stay locked too (the warning
    // names the indicator's title); the editor never opens for them.
    const struct {
        const char* name;
        const char* title;
    } locked[] = {{"OX", "点数图"}, {"TWR", "宝塔线"}, {"BAR", "美国线"}};
    for (const auto& k : locked) {
        SCOPED_TRACE(k.name);
        c->SetIndicatorByName(k.name, true);
        ASSERT_EQ(std::string(c->PaneNames[0], strnlen(c->PaneNames[0], 16)), k.name);
        Unselect(c);
        c->Panes[0]->selected = true;
        plat::test::expectMessageBox(
            {std::string("指标 ") + k.title + " 不可修改", "提示", win::MB_ICONWARNING, win::MB_ICONMASK}, win::IDOK);
        c->F1Click(nullptr);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
    c->SetIndicatorByName("K", true);
    // The arbitrage has no parameters and no formula to edit; it ends a percentage scale.
    c->V1Click(c->P1);
    ASSERT_TRUE(c->P1->Checked());
    c->SetArbitrage(world->futures2(), 0, 0, true);
    ASSERT_TRUE(c->InArbitrageMode());
    EXPECT_TRUE(c->V1->Checked());
    EXPECT_FALSE(c->P1->Checked());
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

// The engine's parameter, formula and manager dialogs as the chart meets them: scripted forms
// record what they were asked and answer; 0 changes nothing, a change recomputes and tells the
// main window (the parameters by view and period, the formula by its name).
struct TmFakeForms {
    static int answer, calls, no, period, modalOpen;
    static int Param(int n, int p) {
        ++calls;
        no = n;
        period = p;
        modalOpen = ModalDialogOpen;
        return answer;
    }
    static int Edit(int n) {
        ++calls;
        no = n;
        modalOpen = ModalDialogOpen;
        return answer;
    }
    static int Manage() {
        ++calls;
        modalOpen = ModalDialogOpen;
        return answer;
    }
};
int TmFakeForms::answer = 0, TmFakeForms::calls = 0, TmFakeForms::no = 0, TmFakeForms::period = 0,
    TmFakeForms::modalOpen = 0;

TEST_F(TechMenu, TheEnginesDialogsAnswerTheParameterFormulaAndManagerCommands) {
    TTechForm* c = Chart4();
    ASSERT_NE(c, nullptr);
    const QFCalcDialogForms fakes{&TmFakeForms::Param, &TmFakeForms::Edit, &TmFakeForms::Manage};
    _QFCalc_SetDialogForms(&fakes);
    struct FormsOff {
        ~FormsOff() { _QFCalc_SetDialogForms(nullptr); }
    } formsOff;
    const win::HWND mainWindow = main->Handle();
    win::MSG m{};
    auto posted = [&](win::UINT msg) { return win::PeekMessageA(&m, mainWindow, msg, msg, win::PM_REMOVE) != 0; };
    // 指标参数 on the MACD pane: cancelled, then changed.
    Unselect(c);
    CZqIndex2* macd = c->Panes[c->PaneCount - 1];
    ASSERT_NE(macd, nullptr);
    macd->selected = true;
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        TmFakeForms::answer = answer;
        TmFakeForms::calls = 0;
        c->N3Click(nullptr);
        EXPECT_EQ(TmFakeForms::calls, 1);
        EXPECT_EQ(TmFakeForms::no, macd->indexNo);
        EXPECT_EQ(TmFakeForms::period, ToEnginePeriod(7, 1));  // the day chart
        EXPECT_EQ(TmFakeForms::modalOpen, 1);
        EXPECT_EQ(ModalDialogOpen, 0);
        ASSERT_EQ(posted(chartmsg::UM_INDEX_PARAMS_CHANGED), answer != 0);
        if (answer) {
            EXPECT_EQ(m.wParam, reinterpret_cast<win::WPARAM>(static_cast<TMultiViewChild*>(c)));
            EXPECT_EQ(m.lParam, 8);
        }
    }
    // 修改公式 on "MA" chained on the main pane: the editor, then its name to the main window.
    Unselect(c);
    ASSERT_NE(c->Panes[0]->next, nullptr);
    c->Panes[0]->next->selected = true;
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        TmFakeForms::answer = answer;
        TmFakeForms::calls = 0;
        std::memset(CurrentFormulaName, 0, sizeof CurrentFormulaName);
        c->F1Click(nullptr);
        EXPECT_EQ(TmFakeForms::calls, 1);
        EXPECT_EQ(TmFakeForms::no, c->Panes[0]->next->indexNo);
        EXPECT_EQ(TmFakeForms::modalOpen, 1);
        ASSERT_EQ(posted(chartmsg::UM_FORMULA_EDITED), answer != 0);
        if (answer) {
            EXPECT_EQ(m.wParam, reinterpret_cast<win::WPARAM>(CurrentFormulaName));
            EXPECT_STREQ(CurrentFormulaName, "MA");
        } else {
            EXPECT_STREQ(CurrentFormulaName, "");
        }
    }
    // With an overlay, its selected indicator edits the main pane's formula.
    c->AddOverlay(world->futures2(), true, true);
    ASSERT_EQ(c->OverlayCount(), 1);
    Unselect(c);
    COverlappedStock2* overlay = static_cast<KLineModel*>(c)->Overlays;
    ASSERT_TRUE(overlay && overlay->indicator);
    overlay->indicator->selected = true;
    TmFakeForms::answer = 1;
    c->N3Click(nullptr);
    EXPECT_EQ(TmFakeForms::no, c->Panes[0]->indexNo);
    EXPECT_TRUE(posted(chartmsg::UM_INDEX_PARAMS_CHANGED));
    c->RemoveOverlays();
    // 指标管理: the manager, under the modal flags, whatever is selected.
    Unselect(c);
    TmFakeForms::calls = 0;
    TmFakeForms::modalOpen = 0;
    c->N30Click(nullptr);
    EXPECT_EQ(TmFakeForms::calls, 1);
    EXPECT_EQ(TmFakeForms::modalOpen, 1);
    EXPECT_EQ(ModalDialogOpen, 0);
}

// 属性(&O) opens the display settings of a K-line chart for its contract; confirmed, the main
// window is told to re-apply them to the K-line views, cancelled nothing.
TEST_F(TechMenu, ThePropertyItemOpensTheChartsDisplaySettings) {
    TTechForm* c = Chart4();
    ASSERT_NE(c, nullptr);
    struct Asked {
        win::HWND owner;
        int kind, market, category, index;
    };
    std::vector<Asked> asked;
    bool answer = false;
    ShellDialogs().chartDisplaySettings = [&](win::HWND owner, int kind, int market, int category, int index) {
        asked.push_back({owner, kind, market, category, index});
        EXPECT_EQ(ModalDialogOpen, 0);  // the dialog's own runner sets the flags
        return answer;
    };
    struct OpenerOff {
        ~OpenerOff() { ShellDialogs().chartDisplaySettings = nullptr; }
    } openerOff;
    ASSERT_NE(c->NProperty, nullptr);
    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        answer = confirmed;
        main->received.clear();
        c->NProperty->Click();
        ASSERT_EQ(asked.size(), confirmed ? 2u : 1u);
        const Asked& a = asked.back();
        EXPECT_EQ(a.owner, c->Handle());
        EXPECT_EQ(a.kind, 0x1002);
        EXPECT_EQ(a.market, world->futures().marketIndex);
        EXPECT_EQ(a.category, world->futures().categoryIndex);
        EXPECT_EQ(a.index, world->futures().contractIndex);
        const bool told = std::count(main->received.begin(), main->received.end(), UM_RECALC_KLINES) == 1;
        EXPECT_EQ(told, confirmed);
    }
}

}  // namespace
