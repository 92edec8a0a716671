// The condition-order dialog on screen: its two modes (goldens), a new order from the
// condition-order list's hook through 确定 into the store and DEALLIST.SET, the controls that
// follow the price word, offset and trigger, the contract box's shortcuts and product lists,
// and the change of an order that fires inside the modal loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/shellstate.h"
#include "controls/xpbutton.h"
#include "controls/xpradiobutton.h"
#include "vcl/stdctrls.h"
#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/logger.h"
#include "public/packedtime.h"
#include "vcl/sysutils.h"
#include "support/panel_fixture.h"
#include "trade/window/conditiondialogform.h"
#include "trade/window/conditiondialoghost.h"
#include "trade/window/expressformview.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "win/winapi.h"

namespace {

static auto* const kCdfGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

std::vector<std::string>* g_cdfJournal = nullptr;
void CdfLog(int, int code, const char* text, int, int) {
    if (g_cdfJournal && code == 3010) g_cdfJournal->push_back(text ? text : "");
}

void CdfCropGolden(win::HWND hwnd, const char* name) {
    plat::test::Image img = plat::test::screenshot(hwnd, false);
    plat::test::Image crop;
    crop.width = std::min(img.width, 400);
    crop.height = std::min(img.height, 300);
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) crop.px.push_back(img.at(x, y));
    plat::test::expectGolden(crop, TRADE_GOLDEN_DIR, name);
}

class ConditionDialogForm : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        Quote(kRb, 5000, 5000, 5002);
        rights = 8;
        host.owner = mainForm;
        host.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return answer;
        };
        savedLogger_ = GetTradeLoggerApi();
        GetTradeLoggerApi().Log = CdfLog;
        g_cdfJournal = &journal;
        win::WritePrivateProfileStringA("UI", "SetCO", "1", session.AccountConsignPath().c_str());
        mainForm->Show();
    }
    void TearDown() override {
        GetTradeLoggerApi() = savedLogger_;
        g_cdfJournal = nullptr;
        plat::test::vclPump(100);
    }
    bool NewOrder(const std::string& price, int offset = -1) {
        return entry->conditionList.NewConditionOrder(session.contracts[0], -1, offset, price, 3);
    }
    ConditionDialogHost host{*entry, session, window};
    std::vector<std::string> boxes;
    std::vector<std::string> journal;
    int answer = win::IDOK;
    TradeLoggerApi savedLogger_;
};

TEST_F(ConditionDialogForm, LooksOfBothModes) {
    win::WritePrivateProfileStringA("UI", "SetCO", "0", session.AccountConsignPath().c_str());
    host.showModal = [](TSetConditionOrderDlg& d) -> int {
        d.Show();
        plat::test::pumpUntilIdle();
        EXPECT_EQ(d.XPButton3->Caption(), "高级");
        EXPECT_FALSE(d.Panel3->Visible());
        EXPECT_EQ(d.Label2->Caption(), "rb2505，价格 对手价，数量 3");
        CdfCropGolden(d.Handle(), "cd_condition_simple");
        d.XPButton3->Click();
        plat::test::pumpUntilIdle();
        EXPECT_EQ(d.XPButton3->Caption(), "简化");
        EXPECT_TRUE(d.Panel3->Visible());
        EXPECT_EQ(d.XPButton1->Top(), 405);
        CdfCropGolden(d.Handle(), "cd_condition_advanced");
        d.Hide();
        return vcl::mrCancel;
    };
    EXPECT_FALSE(NewOrder("对手价"));
    EXPECT_TRUE(entry->conditions.orders.empty());
}

TEST_F(ConditionDialogForm, NewOrderThroughTheListIsStoredAndSaved) {
    bool modalMarks = false;
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        modalMarks = ModalDialogOpen == 1 && HotKeysSuspended == 1;
        // 挂单价 in the advanced mode: the time-out is offered, checked, 5 seconds.
        EXPECT_TRUE(d.XPCheckBox8->Visible());
        EXPECT_TRUE(d.XPCheckBox8->Checked());
        EXPECT_EQ(d.XPEdit14->Text(), "5");
        EXPECT_TRUE(d.XPCheckBox3->Checked());
        // The condition price: empty, so 确定 is refused and the box focused.
        d.XPButton1->Click();
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_EQ(d.ActiveControl(), d.XPPriceEdit2);
        // A first step up takes ask 1.
        d.StepBox(2, 1);
        EXPECT_EQ(d.XPPriceEdit2->Text(), "5002");
        d.XPPriceEdit3->SetText("4990");
        d.XPEdit3->SetText("20000");
        d.XPButton1->Click();
    });
    ASSERT_TRUE(NewOrder("挂单价"));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(modalMarks);
    EXPECT_EQ(ModalDialogOpen, 0);
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:请指定条件价格。  "}));
    ASSERT_EQ(entry->conditions.orders.size(), 1u);
    const ConditionOrder_Save_14 o = entry->conditions.orders[0].saved;
    const int volume = o.Volume, kind = o.PriceKind, seconds = o.CancelSeconds;
    const double trigger = o.Trigger, stop = o.StopPrice;
    EXPECT_EQ(volume, 9999);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(seconds, 5);
    EXPECT_DOUBLE_EQ(trigger, 5002);
    EXPECT_DOUBLE_EQ(stop, 4990);
    EXPECT_EQ(journal, (std::vector<std::string>{"0|"}));
    // The list saved the set and shows the order.
    EXPECT_EQ(win::GetFileAttributesA(entry->conditions.Path().c_str()) != win::INVALID_FILE_ATTRIBUTES, true);
    EXPECT_EQ(window.List(kConditionList).Count(), 1);
    EXPECT_EQ(win::GetPrivateProfileIntA("UI", "SetCO", 9, session.AccountConsignPath().c_str()), 1u);
}

// Enter in the price box commits it before 确定 acts, as leaving the box would: a text that is
// no price becomes the default price word, never a fixed price of 0 (sent as a market order).
TEST_F(ConditionDialogForm, EnterInThePriceBoxCommitsItBeforeOk) {
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        d.StepBox(2, 1);  // the condition price: ask 1
        d.XPPriceEdit1->SetText("abc");
        d.XPPriceEdit1->SetFocus();
        plat::test::vclPump();
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        EXPECT_EQ(d.XPPriceEdit1->Text(), "对手价");
        EXPECT_EQ(d.ModalResult, vcl::mrOk);
    });
    ASSERT_TRUE(NewOrder("挂单价"));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    ASSERT_EQ(entry->conditions.orders.size(), 1u);
    const ConditionOrder_Save_14 o = entry->conditions.orders[0].saved;
    const int kind = o.PriceKind;
    const double fixed = o.FixedPrice;
    EXPECT_EQ(kind, 1);
    EXPECT_DOUBLE_EQ(fixed, 0);
}

TEST_F(ConditionDialogForm, AnEmptySideOfTheQuoteSeedsNoStep) {
    // The ask holding the no-value marker counts as no ask: a first step up lands on bid 1,
    // a step down too; with both sides empty the box starts from nothing.
    real[0].ask[0].price = static_cast<int32_t>(0x80000000u);
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        d.StepBox(2, 1);
        EXPECT_EQ(d.XPPriceEdit2->Text(), "5000");
        d.XPPriceEdit2->SetText("");
        d.StepBox(2, -1);
        EXPECT_EQ(d.XPPriceEdit2->Text(), "5000");
        real[0].bid[0].price = static_cast<int32_t>(0x80000000u);
        d.XPPriceEdit2->SetText("");
        d.StepBox(2, 1);
        EXPECT_EQ(d.XPPriceEdit2->Text(), "1");
        d.XPButton2->Click();
    });
    EXPECT_FALSE(NewOrder("挂单价"));
    EXPECT_TRUE(plat::test::unmetModals().empty());
}

TEST_F(ConditionDialogForm, ControlsFollowPriceOffsetAndTrigger) {
    std::vector<std::string> opened;
    host.openURL = [&opened](const std::string& address) { opened.push_back(address); };
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        // A fixed price: no time-out, the validity 当日.
        EXPECT_FALSE(d.XPCheckBox8->Visible());
        EXPECT_EQ(d.XPComboBox3->ItemIndex(), 1);
        // The wheel steps the focused price box: down from empty lands on bid 1.
        d.XPPriceEdit5->SetFocus();
        plat::test::vclPump();
        bool handled = false;
        if (d.OnMouseWheel) d.OnMouseWheel(&d, vcl::TShiftState{}, -120, vcl::TPoint{0, 0}, handled);
        EXPECT_TRUE(handled);
        EXPECT_EQ(d.XPPriceEdit5->Text(), "5000");
        // 查看帮助 goes to the shell's opener with the help address.
        d.Label46Click(nullptr);
        EXPECT_EQ(opened, (std::vector<std::string>{"https://www.zorq.cn/help/conditionorder.html"}));
        // The price words from the list; 对手价超一 offers the time-out.
        d.XPPriceEdit1Click(nullptr);
        EXPECT_TRUE(d.XPListBox1->Visible());
        d.XPListBox1->SetItemIndex(1);
        d.XPListBox1Click(nullptr);
        EXPECT_FALSE(d.XPListBox1->Visible());
        EXPECT_EQ(d.XPPriceEdit1->Text(), "对手价超一");
        EXPECT_TRUE(d.XPCheckBox8->Visible());
        // Unchecked 如果 disables its seconds.
        d.XPCheckBox8->SetChecked(false);
        EXPECT_FALSE(d.XPEdit14->Enabled());
        // An invalid price text becomes 对手价 on leaving the box.
        d.XPPriceEdit1->SetText("abc");
        d.XPPriceEdit1Exit(nullptr);
        EXPECT_EQ(d.XPPriceEdit1->Text(), "对手价");
        // 平仓 hides the stop levels; the time trigger enables only the picker.
        d.XPRadioButton5->SetChecked(true);
        EXPECT_FALSE(d.XPPriceEdit3->Visible());
        d.XPRadioButton8->SetChecked(true);
        EXPECT_TRUE(d.DateTimePicker1->Enabled());
        EXPECT_FALSE(d.XPPriceEdit2->Enabled());
        // The volume picker puts its Tag into the box.
        d.XPEdit3Click(nullptr);
        EXPECT_TRUE(d.PanelVolumePicker1->Visible());
        d.XPButtonVolumePickerClick(d.PanelVolumePicker1->Controls(5));
        EXPECT_EQ(d.XPEdit3->Text(), "10");
        EXPECT_FALSE(d.PanelVolumePicker1->Visible());
        d.XPButton2->Click();
    });
    EXPECT_FALSE(NewOrder("5000"));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(entry->conditions.orders.empty());
}

TEST_F(ConditionDialogForm, ContractBoxShortcutsAndProducts) {
    ShortContractName sc{};
    CopyField(sc.code, "LW");
    CopyField(sc.name, "cu1707");
    session.shortcuts.Add(sc);
    ContractNameList product{};
    CopyField(product.name, "rb");
    session.productNames.Add(product);
    entry->queries.productName = [](const CContractInfo& c) {
        return std::string(c.InstrumentID, 2) == "rb" ? std::string("rb") : std::string("cu");
    };
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        d.XPComboBox4->SetText("lw");
        d.XPComboBox4Change(nullptr);
        EXPECT_EQ(d.XPComboBox4->Text(), "cu1707");
        EXPECT_EQ(d.Label2->Caption(), "cu1707，价格 对手价，数量 3");
        // The product list, then its contracts.
        d.XPComboBox4DropDown(nullptr);
        EXPECT_EQ(d.XPComboBox4->Tag, 1);
        ASSERT_EQ(d.XPComboBox4->Items()->Count(), 1);
        d.XPComboBox4->SetItemIndex(0);
        d.XPComboBox4Change(nullptr);
        EXPECT_EQ(d.XPComboBox4->Tag, 2);
        ASSERT_EQ(d.XPComboBox4->Items()->Count(), 1);
        EXPECT_EQ(d.XPComboBox4->Items()->Strings(0), "rb2505");
        // A code nobody trades: no contract, 确定 refused on the contract box.
        d.XPComboBox4->SetDroppedDown(false);
        d.XPComboBox4->SetText("zz9999");
        d.XPComboBox4Change(nullptr);
        EXPECT_EQ(d.Label2->Caption(), "指定的合约不可交易");
        d.XPPriceEdit2->SetText("5000");
        d.XPButton1->Click();
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        d.XPButton2->Click();
    });
    win::WritePrivateProfileStringA("UI", "SetCO", "0", session.AccountConsignPath().c_str());
    EXPECT_FALSE(NewOrder("对手价"));
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:指定的合约不可交易。  "}));
}

TEST_F(ConditionDialogForm, EditedOrderFiredInsideTheModalLoopIsNotWritten) {
    // One stored order, edited twice: first confirmed, then gone while the dialog is open.
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        d.XPPriceEdit2->SetText("5010");
        d.XPButton1->Click();
    });
    ASSERT_TRUE(NewOrder("对手价"));
    journal.clear();
    entry->conditionList.XPListViewConditionOrderSelectItem(0, true);
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        EXPECT_EQ(d.XPPriceEdit2->Text(), "5010");
        EXPECT_EQ(d.edited != nullptr, true);
        d.XPEdit3->SetText("7");
        d.XPButton1->Click();
    });
    entry->conditionList.Button6Click();
    ASSERT_EQ(entry->conditions.orders.size(), 1u);
    const int v1 = entry->conditions.orders[0].saved.Volume;
    EXPECT_EQ(v1, 7);
    EXPECT_EQ(journal, (std::vector<std::string>{"1|"}));
    entry->conditionList.XPListViewConditionOrderSelectItem(0, true);
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        d.XPEdit3->SetText("9");
        entry->conditions.orders.clear();  // fired meanwhile
        d.XPButton1->Click();
        EXPECT_EQ(d.ModalResult, vcl::mrCancel);
    });
    entry->conditionList.Button6Click();
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(entry->conditions.orders.empty());
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:该条件单已触发或已删除，修改未保存。  "}));
}

TEST_F(ConditionDialogForm, TimeOrderKeepsItsTimeThroughThePicker) {
    ConditionOrder o{};
    CopyField(o.saved.Code, "rb2505");
    o.saved.Direction = '1';
    o.saved.Offset = '1';
    o.saved.Volume = 2;
    o.saved.TriggerKind = 3;
    CTime32 t;
    t.Set(2026, 12, 1, 21, 5, 30);
    const uint32_t at = t.Value();
    std::memcpy(&o.saved.Trigger, &at, sizeof at);
    o.saved.PriceKind = 3;
    o.Contract = kRb;
    o.resolved = true;
    entry->conditions.orders = {o};
    ConditionOrder copy = entry->conditions.orders[0];
    copy.serial = entry->conditions.SerialOf(0);
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        EXPECT_TRUE(d.XPRadioButton8->Checked());
        EXPECT_TRUE(d.DateTimePicker1->Enabled());
        EXPECT_TRUE(d.XPRadioButton2->Checked());
        EXPECT_TRUE(d.XPRadioButton5->Checked());
        win::WORD h = 0, m = 0, sec = 0, ms = 0;
        vcl::DecodeTime(d.DateTimePicker1->Time(), h, m, sec, ms);
        EXPECT_EQ(h * 10000 + m * 100 + sec, 210530);
        d.model.localTime = [](win::SYSTEMTIME& st) {
            st = win::SYSTEMTIME{};
            st.wYear = 2026, st.wMonth = 12, st.wDay = 18, st.wHour = 9;
        };
        d.XPButton1->Click();
    });
    ASSERT_TRUE(host.EditOrder(copy));
    uint32_t raw = 0;
    std::memcpy(&raw, &copy.saved.Trigger, sizeof raw);
    const CTime32 when = CTime32::FromValue(raw);
    EXPECT_EQ(when.day, 18u);
    EXPECT_EQ(when.hour * 10000u + when.minute * 100u + when.second, 210530u);
    const int kind = copy.saved.TriggerKind;
    const char offset = copy.saved.Offset;
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(offset, '1');
    EXPECT_EQ(journal, (std::vector<std::string>{"1|"}));
}

TEST_F(ConditionDialogForm, ReloginInsideTheModalLoopStoresNothing) {
    // The contract table is rebuilt while the dialog is open: 确定 finds no contract.
    const CContractInfo contract = session.contracts[0];
    plat::test::expectModal<TSetConditionOrderDlg>([&](TSetConditionOrderDlg& d) {
        d.XPPriceEdit2->SetText("5010");
        session.FreeContractTable();
        d.XPButton1->Click();
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        d.XPButton2->Click();
    });
    EXPECT_FALSE(entry->conditionList.NewConditionOrder(contract, 1, 2, "对手价", 1));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(entry->conditions.orders.empty());
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:指定的合约不可交易。  "}));
}

TEST_F(ConditionDialogForm, TradeWindowGivesTheListItsDialogs) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    shell.tick = [] { return 4242u; };
    shell.today = [] { return 20261217; };
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    ASSERT_NE(frame.View()->ConditionDialog, nullptr);
    frame.View()->ConditionDialog->showModal = [](TSetConditionOrderDlg& d) {
        EXPECT_EQ(d.model.in.code, "rb2505");
        return vcl::mrCancel;
    };
    // The order panels' call reaches the window's dialog.
    EXPECT_EQ(entry->panels.NewConditionOrder(kRb, '0', '0', "对手价", 1), 0);
    EXPECT_EQ(frame.View()->ConditionDialog->Dialog(), nullptr);
}

// The express ticket is a hidden panel of the trade window whose 条件单 button (XPButton128)
// opens the condition-order dialog on the ticket's contract, price and volume.
TEST_F(ConditionDialogForm, TheExpressTicketsConditionButtonOpensTheDialog) {
    TradeWindowShell shell;
    shell.mainWindow = [this] { return mainForm->Handle(); };
    shell.shown = [] { return true; };
    TradeWindow frame(session, window, hooks, entry.get(), shell);
    frame.Create(mainForm);
    ExpressFormView* ticket = frame.View()->ExpressForm;
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->Panel1012->Name, "Panel1012");
    EXPECT_EQ(ticket->XPButton128->Name, "XPButton128");
    session.Settings().simpleUI = 1;
    session.loginStep = 12;
    frame.View()->ShowFrame(true);
    frame.Panel7Resize();
    EXPECT_FALSE(ticket->Panel1012->Visible());
    // Armed to sell: the dialog presets 卖.
    window.SetText("ComboBox1001", "rb2505");
    window.SetText("XPEdit1001", "2");
    window.SetText("XPEdit1002", "对手价");
    entry->forms.buyEnabled = false;
    ticket->Sync();
    EXPECT_EQ(ticket->ComboBox1001->Text(), "rb2505");
    EXPECT_FALSE(ticket->XPButton1032->Enabled());
    ticket->conditionOrder = [this] { entry->conditionButton.XPButton128Click(); };
    std::string shown;
    frame.View()->ConditionDialog->showModal = [&shown](TSetConditionOrderDlg& d) {
        shown = d.model.in.code + (d.model.in.buy ? " 买 " : " 卖 ") + d.model.in.volume;
        return vcl::mrCancel;
    };
    ticket->XPButton128->Click();
    EXPECT_EQ(shown, "rb2505 卖 2");
}

}  // namespace
