// The option T-board and the option screener in the running main window against the
// simulator: on the cu1707 row of the 上海期货 board the pane menu's "期权报价(&O)" shows the
// chain of its first option month as the world lists it, with the exercise styles the world's
// option.xml gives; the push subscription holds the shown options and the underlying; a header
// double click is asked of the simulator's sort engine and the rows follow its reply; the
// screener ("期权筛选") run at one level around the money stores its picks in a user block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "analytics/windows/optionfilterform.h"
#include "analytics/windows/repttstlform.h"
#include "analytics/windows/tstlboard.h"
#include "controls/shelldialogs.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "orderentry/orderentry.h"
#include "plat/test_msgbox.h"
#include "public/configure.h"
#include "plat/test_vcl.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "views/report.h"
#include "views/reportmodel.h"

namespace {

std::string OptBoardCode(const STKPTR& s) {
    const IDS* ids = GetNameRecord(s);
    return ids ? std::string(ids->code, strnlen(ids->code, sizeof ids->code)) : std::string();
}

class OptionBoardLive : public shelltest::LiveWindowTest {
protected:
    void SetUp() override {
        LiveWindowTest::SetUp();
        // Each case starts as a new process does: the shared column table comes from the file.
        TStlBoard::FreeColumnStore();
    }
    TReportTStl* OpenOnCu1707() {
        if (!StartOnline()) return nullptr;
        auto* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
        if (!board) return nullptr;
        const STKPTR cu = STKPTR(FindContractByCode("CU1707", FindMarketIndex(2000)));
        int row = -1;
        ReportModel& m = board->Model();
        for (int i = 0; i + 1 < m.GridRowCount() && row < 0; ++i)
            if (m.RowContract(i).marketIndex == cu.marketIndex && m.RowContract(i).contractIndex == cu.contractIndex)
                row = i + 1;
        if (row < 1) return nullptr;
        board->Model().SelectRow(row);
        // The pane's contract is its selected row's (as the pane menu's popup leaves it).
        board->viewAttr.contract = StkRaw::From(cu);
        frame_->T5Click(nullptr);
        TReportTStl* t = nullptr;
        plat::test::pumpUntil([&] { return (t = dynamic_cast<TReportTStl*>(frame_->Page->panes[0])) != nullptr; }, 60000);
        return t;
    }
};

TEST_F(OptionBoardLive, ThePaneMenuShowsTheChainTheSubscriptionHoldsItAndTheServerSorts) {
    TReportTStl* t = OpenOnCu1707();
    ASSERT_NE(t, nullptr);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(shelltest::PressedCycleButtons(*frame_), "报价");  // the T-board presses its own
    TStlBoard& b = t->Board();
    ASSERT_TRUE(b.HasUnderlying);
    EXPECT_EQ(OptBoardCode(b.Underlying), "CU1707");
    ASSERT_EQ(b.StrikeList.size(), 11u);
    EXPECT_EQ(b.StrikeList.front(), 41000);
    EXPECT_EQ(b.StrikeList.back(), 51000);
    for (int r = 1; r <= 11; ++r) {
        const TStlStk* s = b.RowAt(r);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->HasCall && s->HasPut) << r;
    }
    // The world's option.xml: cu1708 European, cu1709 Bermudan, the rest American.
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    int style = -1;
    const uint8_t opt = FindMarketIndex(2001);
    ASSERT_TRUE(calc->GetExerciseStyle(STKPTR(FindContractByCode("CU1708C46000", opt)), style));
    EXPECT_EQ(style, 0);
    ASSERT_TRUE(calc->GetExerciseStyle(STKPTR(FindContractByCode("CU1709C46000", opt)), style));
    EXPECT_EQ(style, 2);
    ASSERT_TRUE(calc->GetExerciseStyle(STKPTR(FindContractByCode("CU1707C46000", opt)), style));
    EXPECT_EQ(style, 1);

    // The push subscription holds the shown options and the underlying.
    auto held = [&] { return shelltest::HeldAtTheSimulator(sim_->requests("push", 105)); };
    const TStlStk* first = b.RowAt(1);
    const std::string call = OptBoardCode(TStlEntryContract(first->Call));
    EXPECT_TRUE(plat::test::pumpUntil(
        [&] {
            const auto h = held();
            return h.count({2001, call}) && h.count({2000, "CU1707"});
        },
        60000))
        << call;

    // A published quote of a shown option flashes its 最新 (within 20 s of the simulator's
    // publication slots; the flash is brief, so on a loaded machine more slots may pass before
    // one is seen: up to a minute of them).
    bool flashed = false;
    const uint32_t flashFrom = win::GetTickCount();
    for (int slot = 0; !flashed && (slot < 40 || win::GetTickCount() - flashFrom < 60000); ++slot) {
        sim_->advance(500);
        plat::test::pumpUntil(
            [&] {
                for (int r = 1; r <= 11 && !flashed; ++r) {
                    TStlStk* s = b.RowAt(r);
                    flashed = (s->HasCall && b.IsFieldFlashing(6, s->Call)) || (s->HasPut && b.IsFieldFlashing(6, s->Put));
                }
                return flashed;
            },
            300);
    }
    EXPECT_TRUE(flashed);

    // The options calculator's figures reach the board's cells: 内在价值 and 杠杆比率 of the
    // first row's call (struck below the underlying: in the money), once the quotes are in.
    {
        const STKPTR call = TStlEntryContract(b.RowAt(1)->Call);
        double intrinsic = 0;
        ASSERT_TRUE(plat::test::pumpUntil([&] { return calc->GetIntrinsicValue(call, intrinsic); }, 60000));
        ASSERT_GT(intrinsic, 0);
        const int32_t kept = b.ColumnIds[0];
        b.ColumnIds[0] = 74;
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", intrinsic);
        EXPECT_EQ(b.LookOfCell(0, 0, 1).text, text);
        b.ColumnIds[0] = 82;
        EXPECT_NE(b.LookOfCell(0, 0, 1).text, "---");
        b.ColumnIds[0] = kept;
    }

    // A header double click on the calls' 最新: the simulator's sort engine answers and the
    // rows follow the calls' last prices.
    const size_t asked = sim_->requests("info", 101).size();
    int column = -1;
    for (int c = 0; c < b.ColumnCount; ++c)
        if (b.ColumnIds[c] == 6) column = c;
    ASSERT_GE(column, 0);
    const std::vector<int32_t> before = b.StrikeList;
    b.HeaderDoubleClick(0, column);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("info", 101).size() > asked; }, 60000));
    // By strike the calls' last prices fall; ordered by them the rows turn round.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return b.StrikeList != before; }, 60000));
    EXPECT_EQ(b.AppliedSortFieldId, 6);
    std::vector<int32_t> lasts;
    for (int r = 1; r <= 11; ++r) lasts.push_back(int32_t(GetRealRecord(TStlEntryContract(b.RowAt(r)->Call))->lastPrice));
    if (b.AppliedSortDescending) EXPECT_TRUE(std::is_sorted(lasts.rbegin(), lasts.rend()));
    else EXPECT_TRUE(std::is_sorted(lasts.begin(), lasts.end()));

    // Enter opens a chart of the selected option holding the board's contracts for paging.
    const STKPTR selected = b.Contract();
    b.KeyDown(win::VK_RETURN, 0);
    TMultiViewChild* chart = nullptr;
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] {
            chart = frame_->Page->panes[0];
            return dynamic_cast<TReportTStl*>(chart) == nullptr;
        },
        60000));
    EXPECT_NE(chart->viewAttr.kind, kViewOptionBoard);
    EXPECT_EQ(OptBoardCode(chart->viewAttr.contract.ToStk()), OptBoardCode(selected));
    ASSERT_NE(chart->paging, nullptr);
    EXPECT_EQ(chart->paging->count, 22);
}

// A column moved and a server sort chosen come back after the program is closed and started
// again: the layout and the sort word live in Setting.ini [OpCTableDef].
TEST_F(OptionBoardLive, AColumnMovedAndTheSortComeBackAfterARestart) {
    TReportTStl* t = OpenOnCu1707();
    ASSERT_NE(t, nullptr);
    TStlBoard& b = t->Board();
    ASSERT_GE(b.ColumnCount, 3);
    std::vector<int32_t> moved(b.ColumnIds, b.ColumnIds + b.ColumnCount);
    std::rotate(moved.begin(), moved.begin() + 1, moved.begin() + 3);  // column 0 dragged to 2
    t->DrawGrid1ColumnMoved(t->DrawGrid1, 0, 2);
    ASSERT_EQ(std::vector<int32_t>(b.ColumnIds, b.ColumnIds + b.ColumnCount), moved);
    int column = -1;
    for (int c = 0; c < b.ColumnCount; ++c)
        if (b.ColumnIds[c] == 6) column = c;
    ASSERT_GE(column, 0);
    ASSERT_EQ(b.AppliedSortFieldId, 0);  // by strike
    const size_t asked = sim_->requests("info", 101).size();
    b.HeaderDoubleClick(0, column);
    // The sort asked (the applied field is set at once) and its answer taken (the board's own
    // field follows with the rows): only then is it the board's, and kept.
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] { return sim_->requests("info", 101).size() > asked && b.AppliedSortFieldId == 6 && b.SortFieldId == 6; },
        60000));
    const bool descending = b.AppliedSortDescending != 0;
    const std::vector<int32_t> sorted = b.StrikeList;

    // Closed and started again, as a trader quits and comes back.
    frame_->Quitting = true;
    vcl::Application->SetMainForm(nullptr);
    delete frame_;
    frame_ = nullptr;
    DestroyAllMarkets();
    ASSERT_TRUE(plat::test::pumpPending());
    // A new process starts with nothing in memory: the table and the sort come from the file.
    TStlBoard::FreeColumnStore();
    ConfigureMgr::GetInstance()->ClearCache();
    const std::string setting = tree_.readFile("user/Setting.ini");
    EXPECT_NE(setting.find("[OpCTableDef]"), std::string::npos);
    vcl::SetModalDriver(nullptr);  // the login dialog runs its own loop, as at the first start
    TReportTStl* again = OpenOnCu1707();
    ASSERT_NE(again, nullptr);
    TStlBoard& b2 = again->Board();
    EXPECT_EQ(std::vector<int32_t>(b2.ColumnIds, b2.ColumnIds + b2.ColumnCount), moved);
    EXPECT_EQ(b2.SortFieldId, 6);
    EXPECT_EQ(b2.SortDescending != 0, descending);
    // The saved sort is asked of the server again and the rows follow it.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return b2.AppliedSortFieldId == 6 && b2.StrikeList == sorted; }, 60000));

    // The order entry's contract followed on the active T-board: an option of the chain becomes
    // its current option; a futures contract, which it does not know, turns the pane into a
    // quote board of that contract.
    ASSERT_NE(frame_->Entry, nullptr);
    const auto follow = frame_->Entry->contractLoader.syncView;
    ASSERT_TRUE(follow);
    ASSERT_EQ(frame_->ActiveView(), again);
    const STKPTR option = TStlEntryContract(b2.RowAt(3)->Call);
    follow(TradeHandle{option.marketIndex, option.categoryIndex, option.contractIndex});
    EXPECT_EQ(frame_->Page->panes[0], again);
    EXPECT_EQ(OptBoardCode(b2.Contract()), OptBoardCode(option));
    const STKPTR cu = STKPTR(FindContractByCode("CU1707", FindMarketIndex(2000)));
    follow(TradeHandle{cu.marketIndex, cu.categoryIndex, cu.contractIndex});
    TMultiViewChild* pane = nullptr;
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] {
            pane = frame_->Page->panes[0];
            return pane && pane->viewAttr.kind == 0x2001;
        },
        60000));
    EXPECT_EQ(OptBoardCode(pane->viewAttr.contract.ToStk()), "CU1707");
    // The express ticket's contract on that board: a futures contract is located on it; an
    // option brings back the T-board the pane showed before, on that option.
    frame_->OrderContract = cu;
    frame_->ShowOrderContractOnBoard();
    EXPECT_EQ(frame_->Page->panes[0], pane);
    frame_->OrderContract = option;
    frame_->ShowOrderContractOnBoard();
    TReportTStl* back = nullptr;
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] { return (back = dynamic_cast<TReportTStl*>(frame_->Page->panes[0])) != nullptr; }, 60000));
    EXPECT_EQ(OptBoardCode(back->viewAttr.contract.ToStk()), OptBoardCode(option));
    frame_->Quitting = true;
}

TEST_F(OptionBoardLive, TheScreenerAtOneLevelStoresItsPicksInAUserBlock) {
    ASSERT_TRUE(StartOnline());
    ASSERT_TRUE(ShellDialogs().optionScreener);
    frame_->OptionFiltClick(nullptr);
    TOptionFilterForm* f = nullptr;
    for (int i = 0; i < vcl::Screen->FormCount() && !f; ++i) f = dynamic_cast<TOptionFilterForm*>(vcl::Screen->Forms(i));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Visible());
    f->XPCheckBox7->SetChecked(true);
    f->XPCheckBox7Click(nullptr);
    f->XPEdit3->SetText("1");
    f->XPComboBox1->SetText("平值期权");
    // The progress window stays up while the simulator answers the underlyings' prices.
    plat::test::expectModal<TZQProgressForm>([](TZQProgressForm& p) {
        plat::test::pumpUntil([&] { return p.ModalResult != vcl::mrNone; }, 60000);
    });
    plat::test::expectMessageBox(plat::test::Match("并成功存储到平值期权板块", "提示"), win::IDOK);
    f->XPButton1Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_TRUE(plat::test::unmetModals().empty());
    const BLOCK* block = FindBlockByName("平值期权");
    ASSERT_NE(block, nullptr);
    EXPECT_GT(int(block->memberCount), 0);
    EXPECT_EQ(std::string(block->identity).rfind("CustomBlk_", 0), 0u);
}

}  // namespace
