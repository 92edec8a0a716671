// The stop-loss/take-profit dialog on screen: its looks, opened from the positions list's
// 止损止盈 command and stop cells, the in-place editors, 保存 with its journal, and trades that
// arrive while it is shown (the position cut or closed inside the modal loop).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/shellstate.h"
#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xppushradiobutton.h"
#include "marketdata/market.h"
#include "public/packedtime.h"
#include "orderpanels/forms/stopdialogform.h"
#include "plat/test_env.h"
#include "public/logger.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "trade/window/stopdialoghost.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"

namespace {

static auto* const kSdfGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

// The journal lines of code 3009 while a test runs.
std::vector<std::string>* g_sdfJournal = nullptr;
void SdfLog(int, int code, const char* text, int, int) {
    if (g_sdfJournal && code == 3009) g_sdfJournal->push_back(text ? text : "");
}

class StopDialogForm : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        Quote(kRb, 3500, 3499, 3501);
        // Two markets; the contracts' market runs its clock at 2026-01-01 08:00, the stamp of
        // new entries.
        tradetest::MakeEmptyMarkets(2);
        g_Markets[1]->clock.Set(2026, 1, 1, 8, 0, 0);
        rights = 4;
        host.owner = mainForm;
        host.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return answer;
        };
        host.refocusOrderInput = [this] { ++refocused; };
        savedLogger_ = GetTradeLoggerApi();
        GetTradeLoggerApi().Log = SdfLog;
        g_sdfJournal = &journal;
        mainForm->Show();
    }
    void TearDown() override {
        session.ReleaseAllStopOrders();
        GetTradeLoggerApi() = savedLogger_;
        g_sdfJournal = nullptr;
        DestroyAllMarkets();
        plat::test::vclPump(100);
    }
    Trade_Lite Fill(char dir, char offset, int vol) {
        Trade_Lite t{};
        CopyField(t.InstrumentID, "rb2505");
        t.Direction = dir;
        t.Offset = offset;
        t.HedgeFlag = '1';
        t.Volume = vol;
        t.Price = 3500;
        session.trades.Add(t);
        return t;
    }
    // The trade window over the session with one long position of two lots listed, its stop
    // dialog answering through the fixture's boxes.
    std::unique_ptr<TradeWindow> ListTwoLongLots() {
        listShell_.mainWindow = [this] { return mainForm->Handle(); };
        listShell_.shown = [] { return true; };
        auto frame = std::make_unique<TradeWindow>(session, window, hooks, entry.get(), listShell_);
        frame->Create(mainForm);
        TradeListsPage* lists = frame->View()->Lists;
        if (!lists || !frame->View()->StopDialog) return nullptr;
        lists->MakeDockedPanels();
        AddPosition(kRb, '2', '1', 0, 2, 0, 3480);
        entry->fills.FillPositions(true);
        lists->SyncLists();
        frame->View()->StopDialog->box = host.box;
        return frame;
    }
    // The stop cell (column 9) of the positions list's first row ("?" without the column).
    static std::string StopCell(TradeWindow& frame) {
        const int position = TradeListMgr::GetInstance()->GetColumnPosition(2, 9);
        vcl::TListItem* item = frame.View()->Lists->XPListView3->Items()->Item(0);
        if (!item || position < 1) return "?";
        return position - 1 < item->SubItems()->Count() ? item->SubItems()->Strings(position - 1) : std::string();
    }
    TradeWindowShell listShell_;
    StopDialogHost host{*entry, session};
    std::vector<std::string> boxes;
    int answer = win::IDYES;
    int refocused = 0;
    std::vector<std::string> journal;
    TradeLoggerApi savedLogger_;
};

TEST_F(StopDialogForm, LooksOfALongPositionWithOneLevel) {
    InvestorPosition_Lite& p = AddPosition(kRb, '2', '1', 0, 5, 0, 3480);
    (void)p;
    session.PositionAddStop(0, 2, 3490, 0, 3530, 0, 0);
    CTime32 set;
    set.Set(2026, 1, 1, 8, 0, 0);
    session.positions[0].Stops->entries[0].Time = set.Value();
    host.showModal = [](TSetStopOrderDlg& d) -> int {
        d.Show();
        plat::test::pumpUntilIdle();
        EXPECT_EQ(d.Label1->Caption(), "为 rb2505 （买入,投机）设置止损止盈。");
        EXPECT_EQ(d.XPListView1->Items()->Count(), 2);
        if (d.XPListView1->Items()->Count() != 2) return vcl::mrCancel;
        EXPECT_EQ(d.XPListView1->Items()->Item(0)->SubItems()->Strings(1), "3490");
        EXPECT_EQ(d.XPListView1->Items()->Item(1)->SubItems()->Strings(0), "3");
        // The stop editor opens over row 0's stop cell with the focus.
        EXPECT_TRUE(d.XPPriceEdit1->Visible());
        d.CloseEditors();
        plat::test::pumpUntilIdle();
        plat::test::Image img = plat::test::screenshot(d.Handle(), false);
        plat::test::Image crop;
        crop.width = std::min(img.width, 400);
        crop.height = std::min(img.height, 300);
        for (int y = 0; y < crop.height; ++y)
            for (int x = 0; x < crop.width; ++x) crop.px.push_back(img.at(x, y));
        plat::test::expectGolden(crop, TRADE_GOLDEN_DIR, "sd_stop_dialog");
        d.Hide();
        return vcl::mrCancel;
    };
    host.OpenStopDialog(0);
}

TEST_F(StopDialogForm, CommandChecksThenEditAndSave) {
    // Without the right, without a selection, a position of another market.
    rights = 0;
    host.XPButton31Click(0, 1);
    rights = 4;
    host.XPButton31Click(-1, 1);
    host.XPButton31Click(-1, 0);
    InvestorPosition_Lite& far = AddPosition(kRb, '2', '1', 0, 1, 0, 3480);
    far.Handle.market = 9;
    host.XPButton31Click(0, 1);
    EXPECT_EQ(boxes, (std::vector<std::string>{"警告:您没有使用止损止盈的权限。  ",
                                               "提示:请先选中需要修改止损止盈价的合约。  ",
                                               "提示:该合约不存在或不可交易。  "}));
    session.positions.RemoveAll();
    boxes.clear();

    AddPosition(kRb, '3', '1', 0, 3, 0, 3520);
    bool pausedInside = false;
    plat::test::expectModal<TSetStopOrderDlg>([&](TSetStopOrderDlg& d) {
        pausedInside = entry->stops.dialogOpenFor && entry->stops.dialogOpenFor(session.positions[0]);
        EXPECT_EQ(ModalDialogOpen, 1);
        // A short's stop at the last price is refused (warning 2 shown by the window).
        d.OpenEditor(0, 2);
        d.XPPriceEdit1->SetText("3500");
        d.XPEdit1Exit(d.XPPriceEdit1);
        plat::test::vclPump();
        EXPECT_EQ(d.XPListView1->Items()->Item(0)->SubItems()->Strings(1), "");
        d.OpenEditor(0, 2);
        // One step up from the empty editor lands on the last price.
        d.StepEditor(d.XPPriceEdit1, 1);
        EXPECT_EQ(d.XPPriceEdit1->Text(), "3500");
        d.XPPriceEdit1->SetText("3510");
        d.XPEdit1Exit(d.XPPriceEdit1);
        EXPECT_EQ(d.XPListView1->Items()->Item(0)->SubItems()->Strings(1), "3510");
        d.XPButton4->Click();
    });
    host.XPButton31Click(0, 1);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(pausedInside);
    EXPECT_EQ(ModalDialogOpen, 0);
    EXPECT_EQ(host.Dialog(), nullptr);
    EXPECT_FALSE(entry->stops.dialogOpenFor(session.positions[0]));
    EXPECT_EQ(boxes, (std::vector<std::string>{"警告:止损价必须高于该合约的最新价，请重新设置。  "}));
    ASSERT_NE(session.positions[0].Stops, nullptr);
    ASSERT_EQ(session.positions[0].Stops->entries.size(), 1u);
    EXPECT_DOUBLE_EQ(session.positions[0].Stops->entries[0].StopPrice, 3510);
    EXPECT_EQ(refocused, 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"3|手动修改|rb2505|3|1", "1|", "4|手动修改|rb2505|3|1"}));
}

TEST_F(StopDialogForm, AQuoteWithoutATradeYetChecksNothing) {
    // Before the first trade the quote's last price holds the no-value marker: like a price of
    // 0 it checks nothing and takes no trailing step (warning 5), it is no price far below.
    Quote(kRb, 0, 3499, 3501);
    real[0].lastPrice = static_cast<int32_t>(0x80000000u);
    AddPosition(kRb, '2', '1', 0, 1, 0, 3480);
    plat::test::expectModal<TSetStopOrderDlg>([&](TSetStopOrderDlg& d) {
        d.OpenEditor(0, 2);
        d.XPPriceEdit1->SetText("3460");
        d.XPEdit1Exit(d.XPPriceEdit1);
        EXPECT_EQ(d.XPListView1->Items()->Item(0)->SubItems()->Strings(1), "3460");
        d.OpenEditor(0, 3);
        d.XPPriceEdit2->SetText("5");
        d.XPEdit1Exit(d.XPPriceEdit2);
        plat::test::vclPump();
        EXPECT_EQ(d.XPListView1->Items()->Item(0)->SubItems()->Strings(2), "");
        d.XPButton4->Click();
    });
    host.OpenStopDialog(0);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(boxes, (std::vector<std::string>{"警告:最新价为 0 时，浮动止损无效。  "}));
    ASSERT_NE(session.positions[0].Stops, nullptr);
    ASSERT_EQ(session.positions[0].Stops->entries.size(), 1u);
    EXPECT_DOUBLE_EQ(session.positions[0].Stops->entries[0].StopPrice, 3460);
    EXPECT_DOUBLE_EQ(session.positions[0].Stops->entries[0].TrailingStep, 0);
}

TEST_F(StopDialogForm, PositionClosedInsideTheModalLoopClosesUnsaved) {
    AddPosition(kRb, '2', '1', 0, 2, 0, 3480);
    session.PositionAddStop(0, 2, 3490, 0, 0, 0, 0);
    plat::test::expectModal<TSetStopOrderDlg>([&](TSetStopOrderDlg& d) {
        d.OpenEditor(0, 4);
        d.XPPriceEdit3->SetText("3600");
        // A closing trade of one lot: the level is cut to one lot, warning 6.
        entry->UpdatePositionOnTrade(Fill('1', '1', 1));
        plat::test::vclPump();
        EXPECT_FALSE(d.XPPriceEdit3->Visible());
        ASSERT_EQ(d.XPListView1->Items()->Count(), 1);
        EXPECT_EQ(d.XPListView1->Items()->Item(0)->SubItems()->Strings(0), "1");
        // The last lot: the dialog closes by itself, nothing saved.
        entry->UpdatePositionOnTrade(Fill('1', '1', 1));
    });
    host.OpenStopDialog(0);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "警告:平仓成交导致持仓数量变化，最接近现价的止损止盈已被修改数量或删除。  "}));
    EXPECT_EQ(session.positions.GetSize(), 0);
    EXPECT_EQ(host.Dialog(), nullptr);
    // A trade after the dialog closed reaches no dialog.
    AddPosition(kRb, '2', '1', 0, 1, 0, 3480);
    entry->UpdatePositionOnTrade(Fill('0', '0', 1));
    EXPECT_EQ(session.positions[0].Volume, 2);
}

TEST_F(StopDialogForm, PositionsListMenuAndStopCellsOpenIt) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    TradeListsPage* lists = frame.View()->Lists;
    ASSERT_NE(lists, nullptr);
    ASSERT_NE(frame.View()->StopDialog, nullptr);
    EXPECT_TRUE(static_cast<bool>(lists->stopButton));
    EXPECT_TRUE(static_cast<bool>(lists->openStopDialog));
    AddPosition(kRb, '2', '1', 0, 1, 0, 3480);
    entry->fills.FillPositions(true);
    lists->SyncLists();
    frame.View()->StopDialog->box = host.box;
    frame.View()->StopDialog->showModal = [](TSetStopOrderDlg& d) {
        EXPECT_EQ(d.model.code, "rb2505");
        return vcl::mrCancel;
    };
    // The menu's 止损止盈 without a selected row, then the stop cell's hook on row 0.
    lists->stopButton();
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:请先选中需要修改止损止盈价的合约。  "}));
    lists->openStopDialog(0);
    EXPECT_EQ(journal, (std::vector<std::string>{"3|手动修改|rb2505|2|1", "4|手动修改|rb2505|2|1"}));
    EXPECT_EQ(frame.View()->StopDialog->Dialog(), nullptr);
    // The panel's own 止损止盈 button on the selected row, and 全部平仓 beside it asking first;
    // both belong to the 持仓 view and leave with it.
    ASSERT_NE(lists->XPButton31, nullptr);
    ASSERT_NE(lists->XPButton60, nullptr);
    EXPECT_EQ(lists->XPButton31->Caption(), "止损止盈");
    EXPECT_EQ(lists->XPButton60->Caption(), "全部平仓");
    EXPECT_TRUE(lists->XPButton31->Visible() && lists->XPButton60->Visible());
    EXPECT_LT(lists->XPButton60->Left() + lists->XPButton60->Width(), lists->XPButton28->Left()) << "导出 after them";
    journal.clear();
    lists->XPListView3->Items()->Item(0)->SetSelected(true);
    lists->XPButton31->Click();
    EXPECT_EQ(journal, (std::vector<std::string>{"3|手动修改|rb2505|2|1", "4|手动修改|rb2505|2|1"}));
    std::vector<std::string> asked;
    entry->box = [&](const std::string& text, const char*, unsigned) {
        asked.push_back(text);
        return win::IDNO;
    };
    lists->XPButton60->Click();
    EXPECT_EQ(asked, (std::vector<std::string>{"对所有持仓执行平仓操作，是否确认？  "}));
    EXPECT_TRUE(entry->tasks.empty());
    lists->XPPushRadioButton2->SetChecked(true);  // checking clicks
    EXPECT_FALSE(lists->XPButton31->Visible() || lists->XPButton60->Visible());
    EXPECT_LT(lists->XPButton22->Left() + lists->XPButton22->Width(), lists->XPButton28->Left());
    lists->XPPushRadioButton1->SetChecked(true);
    EXPECT_TRUE(lists->XPButton31->Visible() && lists->XPButton60->Visible());
}

// Typed into a cell and Enter: the cell is committed, then 保存 runs, so the stop file holds the
// typed stop and the position's row shows it. A typed price the cell refuses keeps the dialog
// open with its warning, whatever Enter or a click on 保存 would close.
TEST_F(StopDialogForm, EnterInACellCommitsItThenSaves) {
    std::unique_ptr<TradeWindow> frame = ListTwoLongLots();
    ASSERT_NE(frame, nullptr);
    auto cell = [](TSetStopOrderDlg& d, int column) { return d.XPListView1->Items()->Item(0)->SubItems()->Strings(column); };
    plat::test::expectModal<TSetStopOrderDlg>([&](TSetStopOrderDlg& d) {
        // The stop editor opens with the focus; a stop at the last price and Enter.
        ASSERT_TRUE(d.XPPriceEdit1->Focused());
        plat::test::typeUtf8("3500");
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_EQ(boxes, (std::vector<std::string>{"警告:止损价必须低于该合约的最新价，请重新设置。  "}));
        EXPECT_EQ(cell(d, 1), "");
        // Typed again, the profit too, and Enter in the profit cell.
        d.OpenEditor(0, 2);
        plat::test::typeUtf8("3460");
        plat::test::key(win::VK_TAB);  // leaving the editor commits it as well
        plat::test::vclPump();
        EXPECT_EQ(cell(d, 1), "3460");
        d.OpenEditor(0, 4);
        plat::test::typeUtf8("3530");
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        EXPECT_EQ(cell(d, 3), "3530");
        EXPECT_EQ(d.ModalResult, vcl::mrOk);
    });
    frame->View()->Lists->openStopDialog(0);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_NE(session.positions[0].Stops, nullptr);
    ASSERT_EQ(session.positions[0].Stops->entries.size(), 1u);
    const std::string file = tree.tree().readFile("user/00001234/stoporder/rb250521.sto");
    ASSERT_EQ(file.size(), 8u + sizeof(StopOrder));
    StopOrder stored{};
    std::memcpy(&stored, file.data() + 8, sizeof stored);
    EXPECT_DOUBLE_EQ(stored.StopPrice, 3460);
    EXPECT_DOUBLE_EQ(stored.ProfitPrice, 3530);
    EXPECT_EQ(stored.Volume, 2);
    EXPECT_EQ(StopCell(*frame), "3460/2");
}

// A stop saved in the dialog shows in its position's row as the dialog closes, and a stop the
// watch fires leaves its row at once: no 刷新 needed either way.
TEST_F(StopDialogForm, StopCellsFollowTheDialogAndTheWatch) {
    std::unique_ptr<TradeWindow> frame = ListTwoLongLots();
    ASSERT_NE(frame, nullptr);
    TradeListsPage* lists = frame->View()->Lists;
    auto stopCell = [&] { return StopCell(*frame); };
    EXPECT_EQ(stopCell(), "");
    plat::test::expectModal<TSetStopOrderDlg>([&](TSetStopOrderDlg& d) {
        d.OpenEditor(0, 2);
        d.XPPriceEdit1->SetText("3460");
        d.XPEdit1Exit(d.XPPriceEdit1);
        d.XPButton4->Click();
    });
    lists->openStopDialog(0);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(stopCell(), "3460/2");  // the contract's prices have no decimals
    // A closing trade of one lot cuts the stop to what is left: the row says so at once.
    entry->UpdatePositionOnTrade(Fill('1', '1', 1));
    entry->mirrorLists();
    EXPECT_EQ(stopCell(), "3460/1");
    // Armed, two last prices below the stop fire it: the task is queued and the cell empties.
    session.autoOrdersArmed = true;
    entry->runTasks = nullptr;
    Quote(kRb, 3455, 3454, 3456);
    const IDS* ids = entry->queries.GetNameRecord(kRb);
    const REALDATA* real = entry->queries.GetRealtimeRecord(kRb);
    ASSERT_TRUE(ids && real);
    REALDATAEX history{};
    history.recentPrices[0] = history.recentBids[0] = history.recentAsks[0] = 3456 * 1000;
    entry->CheckStopOrders(kRb, *real, &history, *ids);
    EXPECT_FALSE(entry->tasks.empty());
    entry->mirrorLists();
    EXPECT_EQ(stopCell(), "");
}

}  // namespace
