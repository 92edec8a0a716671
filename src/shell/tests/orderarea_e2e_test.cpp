// The order area in the running main window against the simulator's broker: account 00001234
// with two condition orders stops at the check list; deleting one keeps the other; "确认"
// reaches trading; the panel tabs show "疾风令下单" first; a contract loaded as a board click
// loads it reaches the quick panel with its hedges; a buy at 对手价 is confirmed and reaches
// the broker once, a buy of 2 in automatic offset against a short lot sends a close and an open; "立即下单" fires the remaining condition order once;
// the three-key tab closes a position picked in the list with one order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analytics/windows/execposlistform.h"
#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xpeditex.h"
#include "controls/xpcombobox.h"
#include "controls/xplistview.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/tripleorderpanel.h"
#include "orderpanels/forms/zorqorderpanel.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/tradesession.h"
#include "trade/window/checklistpanel.h"
#include "trade/window/conditiondialogform.h"
#include "trade/window/orderareaview.h"
#include "trade/window/orderformview.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "views/report.h"
#include "views/reportmodel.h"

namespace {

using plat::test::Match;

// One condition order's record: buy 1 to open when the price reaches the level (never
// reached here) or at the open (kind 1).
std::string OaeRecord(const char* code, int8_t triggerKind, double level) {
    ConditionOrder_Save_14 r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.Code, code, std::strlen(code));
    r.Direction = '0';
    r.Offset = '0';
    r.Hedge = '1';
    r.Consecutive = 1;
    r.TriggerKind = triggerKind;
    r.PriceKind = 1;
    r.Volume = 1;
    r.CancelSeconds = -1;
    r.Trigger = level;
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

class OrderAreaLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    int Inserts() { return static_cast<int>(sim_->requests("broker", 15).size()); }  // OrderInsert
};

TEST_F(OrderAreaLive, CheckListConfirmQuickPanelAndFire) {
    InstallTrading();
    tree_.writeFile("user/00001234/DEALLIST.SET",
                    "ZQDL30" + OaeRecord("cu1707", 0, 99999) + OaeRecord("al1707", 0, 99999));
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->TradeFrame, nullptr);
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    // The day's first login opens the centre's form.
    plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
    shelltest::PressTradeLogin(*frame_, *v);
    TradeSession& s = *frame_->Trade;
    OrderEntry& e = *frame_->Entry;
    // Through the notices and the statement to the check list.
    ASSERT_TRUE(shelltest::ConfirmTradeLoginMessages(*frame_, *v, 9, kTradeLoginWaitMs));
    ASSERT_TRUE(Until([&] { return s.loginStep == 9; }, kTradeLoginWaitMs)) << s.loginStep;
    ASSERT_NE(v->CheckList, nullptr);
    EXPECT_TRUE(v->CheckList->Panel21->Visible());
    ASSERT_EQ(e.checkList.Rows().size(), 2u);
    EXPECT_EQ(v->CheckList->XPListView5->Items()->Count(), 2);
    // Deleting the newest condition order keeps the other.
    ASSERT_TRUE(e.checkList.DeleteRow(0));
    ASSERT_EQ(e.conditions.orders.size(), 1u);
    EXPECT_EQ(v->CheckList->XPListView5->Items()->Count(), 1);
    // 确认: trading, pressed twice arms once; the list of the long m1707-C-2800 exercisable
    // today shows once.
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    v->CheckList->XPButton50->Click();
    v->CheckList->XPButton50->Click();
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs));
    EXPECT_TRUE(s.autoOrdersArmed);
    EXPECT_FALSE(v->CheckList->Panel21->Visible());
    EXPECT_TRUE(plat::test::unmetModals().empty());

    // The panel tabs: the quick panel first, shown.
    ASSERT_NE(v->OrderArea, nullptr);
    ASSERT_FALSE(v->OrderArea->model.tabs.empty());
    EXPECT_EQ(v->OrderArea->model.tabs[0], "疾风令下单");
    auto* quick = dynamic_cast<TZorqOrderPanel*>(v->OrderArea->shownPanel);
    ASSERT_NE(quick, nullptr);

    // IF1707 loaded as a board click loads it: the quick panel follows, 套利 among its hedges.
    const CContractInfo* ifc = s.FindTradeContract("IF1707");
    ASSERT_NE(ifc, nullptr);
    EXPECT_EQ(frame_->SetOrderContract(STKPTR(ifc->Handle.market, ifc->Handle.category, ifc->Handle.contract), 1,
                                       nullptr),
              1);
    EXPECT_TRUE(SameHandle(quick->contract, ifc->Handle));
    bool arbitrage = false;
    for (int i = 0; i < quick->XPComboBox2->Items()->Count(); ++i)
        if (quick->XPComboBox2->Items()->Strings(i) == "套利") arbitrage = true;
    EXPECT_TRUE(arbitrage);

    // Buy 1 at 对手价: confirmed, one OrderInsert at the broker.
    ASSERT_TRUE(Until([&] { return quick->GetSidePrice('0') > 0; }, 60000));
    const int before = Inserts();
    plat::test::expectMessageBox(Match("IF1707 买入 开仓 1手", "下单提示"), win::IDOK);
    quick->BuySellButtonClick(quick->XPButton2);
    ASSERT_TRUE(Until([&] { return Inserts() == before + 1; }, 60000));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Inserts(), before + 1);

    // Buy 2 in automatic offset against the account's short IF1707 lot: confirmed as one 平仓
    // of 2, then 平仓 1 and 开仓 1, exactly those two at the broker.
    quick->XPCheckBox3->SetChecked(true);
    quick->XPCheckBox3Click();
    quick->RefreshPriceAndVolume();
    ASSERT_TRUE(Until([&] { return quick->GetCloseVolume('0', '1') == 1; }, 60000));
    quick->XPEditVol->SetText("2");
    plat::test::expectMessageBox(Match("IF1707 买入 平仓 2手 价格: ", "下单提示"), win::IDOK);
    quick->BuySellButtonClick(quick->XPButton2);
    ASSERT_TRUE(Until([&] { return Inserts() == before + 3; }, 60000));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Inserts(), before + 3);
    auto inserts = sim_->requests("broker", 15);
    ASSERT_GE(inserts.size(), 2u);
    auto& closing = inserts[inserts.size() - 2].fields;
    auto& opening = inserts[inserts.size() - 1].fields;
    EXPECT_EQ(closing["arg0"] + closing["arg3"] + closing["arg4"] + closing["arg5"], "IF1707101");
    EXPECT_EQ(opening["arg0"] + opening["arg3"] + opening["arg4"] + opening["arg5"], "IF1707100");
    quick->XPCheckBox3->SetChecked(false);
    quick->XPCheckBox3Click();

    // 立即下单 on the remaining condition order: fired once.
    e.conditionList.tab = 0;
    e.conditionList.XPTabControl4Change();
    e.conditionList.XPListViewConditionOrderSelectItem(0, true);
    // The selected row's contract went into the express ticket and is the order contract.
    ASSERT_EQ(e.conditions.orders.size(), 1u);
    const std::string remaining = FieldText(e.conditions.orders[0].saved.Code);
    EXPECT_EQ(frame_->TradeWindow->Text("ComboBox1001"), remaining);
    const CContractInfo* selectedContract = s.FindTradeContract(remaining.c_str());
    ASSERT_NE(selectedContract, nullptr);
    EXPECT_EQ(e.contractLoader.orderContract.contract, selectedContract->Handle.contract);
    plat::test::expectMessageBox(Match("立即触发选中的条件单", "提示"), win::IDYES);
    e.conditionList.XPButton29Click();
    ASSERT_TRUE(Until([&] { return Inserts() == before + 4; }, 60000));
    // Nothing is selected any more: nothing fires.
    plat::test::expectMessageBox(Match("请先选中要立即发出的条件单", "提示"), win::IDOK);
    e.conditionList.XPButton29Click();
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Inserts(), before + 4);
    EXPECT_TRUE(e.conditions.orders.empty());

    // The three-key tab: the account's three older cu1707 long lots picked in the position
    // list (the fill the list's double click makes); 平仓 sells exactly those 3 to close, once.
    OrderAreaView& area = *v->OrderArea;
    int tripleTab = -1;
    for (size_t i = 0; i < area.model.tabs.size(); ++i)
        if (area.model.tabs[i] == "三键下单") tripleTab = static_cast<int>(i);
    ASSERT_GE(tripleTab, 0);
    area.model.selected = tripleTab;
    area.XPTabControl6Change(true);
    auto* triple = dynamic_cast<TTripleOrderPanel*>(area.shownPanel);
    ASSERT_NE(triple, nullptr);
    const CContractInfo* cu = s.FindTradeContract("cu1707");
    ASSERT_NE(cu, nullptr);
    e.panels.FillActivePanel(cu->Handle, '1', '1', '1', 0, 0, 3);
    EXPECT_TRUE(triple->HasSelection());
    EXPECT_EQ(triple->PositionState(), 1);
    EXPECT_EQ(triple->XPButtonSell->Caption(), "锁仓");
    ASSERT_TRUE(Until([&] { return triple->GetSidePrice('1') > 0; }, 60000));
    plat::test::expectMessageBox(Match("cu1707 卖出 平仓 3手", "下单提示"), win::IDOK);
    triple->BuySellButtonClick(triple->XPButtonClose);
    ASSERT_TRUE(Until([&] { return Inserts() == before + 5; }, 60000));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Inserts(), before + 5);
    const auto all = sim_->requests("broker", 15);
    auto close = all.back().fields;
    EXPECT_EQ(close["arg0"] + close["arg3"] + close["arg4"] + close["arg5"], "cu1707311");  // 3 lots, sell, close

    // 条件单 with the express ticket (SimpleUI 1) armed from a position: the dialog opens on the
    // ticket's contract with the closing side and the ticket's offset; confirmed, the order is
    // stored and the ticket is disarmed and back on 开仓 (ResetToOpen).
    const InvestorPosition_Lite* held = nullptr;
    for (int i = 0; i < s.positions.GetSize() && !held; ++i)
        if ((s.positions[i].PosiDirection == '2' || s.positions[i].PosiDirection == '3') &&
            s.FindTradeContract(FieldText(s.positions[i].InstrumentID).c_str()))
            held = &s.positions[i];
    ASSERT_NE(held, nullptr);
    const InvestorPosition_Lite position = *held;
    const std::string heldCode = FieldText(position.InstrumentID);
    const bool heldLong = position.PosiDirection == '2';
    const int heldOffset = position.Part == 2 ? 1 : 2;
    e.forms.LoadPosition(position);
    ASSERT_TRUE(e.forms.ExpressArmed());
    EXPECT_EQ(frame_->TradeWindow->Text("ComboBox1001"), heldCode);
    const CContractInfo* heldContract = s.FindTradeContract(heldCode.c_str());
    ASSERT_NE(heldContract, nullptr);
    char level[32];
    std::snprintf(level, sizeof level, "%g", heldContract->PriceTick * 10000);
    const size_t storedBefore = e.conditions.orders.size();
    ConditionDialogInputs shown;
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        shown = d.model.in;
        d.XPPriceEdit2->SetText(level);
        d.XPButton1Click(nullptr);
    });
    const size_t boxesBefore = plat::test::shownBoxes().size();
    frame_->XPButton128Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(plat::test::shownBoxes().size(), boxesBefore);
    EXPECT_EQ(shown.code, heldCode);
    EXPECT_EQ(shown.buy, !heldLong);
    EXPECT_EQ(shown.offset, heldOffset);
    EXPECT_EQ(shown.price, frame_->TradeWindow->Text("XPEdit1002"));
    ASSERT_EQ(e.conditions.orders.size(), storedBefore + 1);
    EXPECT_EQ(FieldText(e.conditions.orders.back().saved.Code), heldCode);
    EXPECT_EQ(e.conditions.orders.back().saved.Direction, heldLong ? '1' : '0');
    EXPECT_FALSE(e.forms.ExpressArmed());
    EXPECT_TRUE(e.forms.buyEnabled && e.forms.sellEnabled);
    EXPECT_EQ(frame_->TradeWindow->Selection("ComboBox1002"), 0);
    EXPECT_EQ(e.conditionList.tab, 0);
    EXPECT_EQ(s.loginStep, 22);
    plat::test::pumpUntilIdle();
}

// With [Script] SimpleUI 0 the 交易 page shows the keyboard form: a typed code loads the
// contract and its prices, key 1 (买开仓) asks once, and one order reaches the broker and the
// order list; a press while the question is open sends nothing more.
TEST_F(OrderAreaLive, KeyboardFormTypedCodeAndKeyOne) {
    // The login dialog runs its own modal loop (a test before this one left the scripted
    // modal driver installed).
    vcl::SetModalDriver(nullptr);
    InstallTrading();
    tree_.writeFile("user/00001234/Consign.ini", "[Script]\r\nSimpleUI=0\r\n");
    ASSERT_TRUE(StartOnline());
    TradeWindowView* v = frame_->TradeFrame->View();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(Until([&] { return v->FrameVisible(); }));
    plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    shelltest::PressTradeLogin(*frame_, *v);
    TradeSession& s = *frame_->Trade;
    ASSERT_TRUE(shelltest::ConfirmTradeLoginMessages(*frame_, *v, 9, kTradeLoginWaitMs));
    ASSERT_TRUE(Until([&] { return s.loginStep == 9 || s.loginStep == 12; }, kTradeLoginWaitMs)) << s.loginStep;
    if (s.loginStep == 9) v->CheckList->XPButton50->Click();
    ASSERT_TRUE(Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs));
    ASSERT_NE(v->OrderForm, nullptr);
    OrderFormView& form = *v->OrderForm;
    EXPECT_TRUE(form.Panel12->Visible());
    EXPECT_FALSE(v->OrderArea && v->OrderArea->Panel10->Visible());
    // Left for the positions list, the box resolves nothing: no box for a code that is none.
    form.FocusControl("ComboBox1");
    plat::test::vclPump();
    form.ComboBox1->SetText("zz9999");
    if (form.ComboBox1->OnChange) form.ComboBox1->OnChange(form.ComboBox1);
    ASSERT_NE(v->Lists, nullptr);
    ASSERT_TRUE(v->Lists->XPListView3->CanFocus());
    v->Lists->XPListView3->SetFocus();
    plat::test::vclPump();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(form.ComboBox1->Text(), "zz9999");
    // The code typed and the box left: the contract loads with its quote.
    form.ComboBox1->SetText("cu1707");
    if (form.ComboBox1->OnChange) form.ComboBox1->OnChange(form.ComboBox1);
    if (form.ComboBox1->OnExit) form.ComboBox1->OnExit(form.ComboBox1);
    ASSERT_TRUE(Until([&] { return !form.Label36->Caption().empty() && form.Label36->Caption() != "0"; }, 60000));
    EXPECT_EQ(form.XPEdit2->Text(), "对手价");
    // The active quote board follows the contract the box resolved.
    auto* board = dynamic_cast<TReport*>(frame_->ActiveView());
    ASSERT_NE(board, nullptr);
    const int selectedRow = board->Model().SelectedRow();
    ASSERT_GE(selectedRow, 1);
    const IDS* shown = GetNameRecord(board->Model().RowContract(selectedRow - 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown->code, strnlen(shown->code, sizeof shown->code)), "CU1707");
    // The contract's load asks the openable volume at once.
    EXPECT_TRUE(Until([&] { return form.Label9->Caption().rfind("可买开: ", 0) == 0; }, 60000))
        << form.Label9->Caption() << " / " << frame_->TradeWindow->Text("Label9");
    const int before = Inserts();
    const int rows = static_cast<int>(s.orders.GetSize());
    ASSERT_NE(form.OrderButtons[1], nullptr);
    plat::test::expectMessageBox(Match("cu1707 买入 开仓 1手", "确认"), win::IDYES,
                                 [&] { form.OrderButtons[1]->Click(); });
    EXPECT_EQ(form.OrderButtons[1]->Tag, 1);
    form.OrderButtons[1]->Click();
    ASSERT_TRUE(Until([&] { return Inserts() == before + 1; }, 60000));
    ASSERT_TRUE(Until([&] { return static_cast<int>(s.orders.GetSize()) == rows + 1; }, 60000));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(Inserts(), before + 1);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    // Key 1 in the button group: a held key's repeat presses nothing, a fresh press asks
    // (declined here: nothing sent).
    form.FocusControl("XPButton39");
    ASSERT_TRUE(form.XPButton39->HandleAllocated());
    ASSERT_EQ(win::GetFocus(), form.XPButton39->Handle());
    win::PostMessageA(form.XPButton39->Handle(), win::WM_KEYDOWN, '1', 1L << 30);
    plat::test::vclPump();
    plat::test::expectMessageBox(Match("cu1707 买入 开仓 1手", "确认"), win::IDNO);
    win::PostMessageA(form.XPButton39->Handle(), win::WM_KEYDOWN, '1', 0);
    plat::test::vclPump();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(Inserts(), before + 1);
    // The group is coloured while it has the focus and white once the focus left it.
    form.FocusControl("XPButton35");
    plat::test::vclPump();
    EXPECT_EQ(form.OwnerDrawPanel1->Color(), static_cast<vcl::TColor>(0x008BDEFC));
    form.FocusControl("XPButton39");
    plat::test::vclPump();
    EXPECT_EQ(form.OwnerDrawPanel1->Color(), static_cast<vcl::TColor>(0x008BDEFC));
    form.FocusControl("ComboBox1");
    plat::test::vclPump();
    EXPECT_EQ(form.OwnerDrawPanel1->Color(), static_cast<vcl::TColor>(0x00FFFFFF));
    // Key 8 in the button group: the condition-order dialog of the form's contract and price
    // (cancelled: no order stored).
    const size_t conditions = frame_->Entry->conditions.orders.size();
    std::string prefilled;
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        prefilled = d.model.in.code + "|" + d.model.in.price;
        d.ModalResult = vcl::mrCancel;
    });
    form.FocusControl("XPButton39");
    win::PostMessageA(form.XPButton39->Handle(), win::WM_KEYDOWN, '8', 0);
    plat::test::vclPump();
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(prefilled, "cu1707|对手价");
    EXPECT_EQ(frame_->Entry->conditions.orders.size(), conditions);
    // The box emptied and left: 条件单 asks for a contract and gives the price box the focus.
    form.ComboBox1->SetText("");
    if (form.ComboBox1->OnChange) form.ComboBox1->OnChange(form.ComboBox1);
    if (form.ComboBox1->OnExit) form.ComboBox1->OnExit(form.ComboBox1);
    plat::test::expectMessageBox(Match("请先选择合约。  ", "提示"), win::IDOK);
    form.XPButton58->Click();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    ASSERT_TRUE(form.XPEdit2->HandleAllocated());
    EXPECT_EQ(win::GetFocus(), form.XPEdit2->Handle());
    // A condition-order row selected loads its contract into the emptied form, silently.
    const CContractInfo* cu = s.FindTradeContract("cu1707");
    ASSERT_NE(cu, nullptr);
    ConditionOrder o;
    const std::string record = OaeRecord("cu1707", 0, 99999);
    std::memcpy(&o.saved, record.data(), sizeof o.saved);
    o.Contract = cu->Handle;
    o.resolved = true;
    OrderEntry& entry = *frame_->Entry;
    entry.conditions.orders.push_back(o);
    entry.conditionList.SelectTab(0);
    entry.conditionList.XPListViewConditionOrderSelectItem(0, true);
    EXPECT_EQ(form.ComboBox1->Text(), "cu1707");
    EXPECT_EQ(entry.contractLoader.orderContract.contract, cu->Handle.contract);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    entry.conditions.orders.pop_back();
    entry.conditionList.SelectTab(0);
}

}  // namespace
