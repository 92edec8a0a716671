// The quick order panel "疾风令下单": side prices under the price words, the typed price, the
// one-click send (once per click, nothing without a price), the automatic split with its
// confirmation, the label double-clicks and the automatic-offset setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/xpcheckbox.h"
#include "controls/xpeditex.h"
#include "controls/xplistbox.h"
#include "controls/xppriceeditex.h"
#include "orderpanels/forms/panelmakers.h"
#include "orderpanels/forms/zorqorderpanel.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "support/panel_fixture.h"
#include "trade/traderapi.h"

namespace {

static auto* const kZorqPanelEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::PanelFixture;

std::vector<std::string>* gZorqInserts = nullptr;

int ZorqInsert(const char* code, const void*, double price, int volume, char d, char o, char h, char type, char* ref,
               char*) {
    char line[128];
    std::snprintf(line, sizeof line, "%s|%c|%c|%c|%.3f|%d|%c", code, d, o, h, price, volume, type);
    if (gZorqInserts) gZorqInserts->push_back(line);
    std::snprintf(ref, 16, "%d", 100 + static_cast<int>(gZorqInserts ? gZorqInserts->size() : 0));
    return 0;
}

class ZorqPanel : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        saved_ = GetTraderApi().OrderInsert;
        GetTraderApi().OrderInsert = ZorqInsert;
        gZorqInserts = &inserts;
        Quote(kRb, 3500, 3499, 3501);
        real[0].limitUp = 3800 * 1000;
        real[0].limitDown = 3200 * 1000;
        Quote(kCu, 10, 9.8, 10.0);
        session.contracts[1].PriceTick = 0.2;
        panel = new TZorqOrderPanel(mainForm, 1);
        panel->ResetInputs();
        panel->FollowContract(kRb, false);
        entry->panels.BroadcastQuote(kRb, real[0]);
    }
    void TearDown() override {
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        gZorqInserts = nullptr;
        GetTraderApi().OrderInsert = saved_;
        plat::test::vclPump(100);
    }
    void Express(bool on) {
        ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", on ? 1 : 0);
    }
    void Click(TOrderButton* b) { panel->BuySellButtonClick(b); }

    std::vector<std::string> inserts;
    TZorqOrderPanel* panel = nullptr;
    ZqOrderInsert saved_ = nullptr;
};

TEST_F(ZorqPanel, SidePricesFollowTheWordAndTheQuote) {
    EXPECT_EQ(panel->GetKind(), 1);
    EXPECT_STREQ(panel->GetCaption(), "疾风令下单");
    EXPECT_EQ(panel->XPEditPrice->Text(), "对手价");
    EXPECT_EQ(panel->GetSidePrice('0'), 3501);
    EXPECT_EQ(panel->GetSidePrice('1'), 3499);
    panel->SetPriceType(3);
    EXPECT_EQ(panel->GetSidePrice('0'), 3499);  // 挂单价
    panel->SetPriceType(5);
    EXPECT_EQ(panel->GetSidePrice('1'), 3800);
    // A pushed quote moves both sides.
    panel->SetPriceType(0);
    Quote(kRb, 3510, 3509, 3511);
    entry->panels.BroadcastQuote(kRb, real[0]);
    EXPECT_EQ(panel->GetOrderPrice('0'), 3511);
    // 对手价超二 with tick 0.2: ask 10.0 -> 10.4, bid 9.8 -> 9.4.
    panel->FollowContract(kCu, false);
    panel->SetPriceType(2);
    EXPECT_NEAR(panel->GetSidePrice('0'), 10.4, 1e-9);
    EXPECT_NEAR(panel->GetSidePrice('1'), 9.4, 1e-9);
    // Typing a number makes it a typed price on both sides; a word from the list goes back.
    panel->XPEditPrice->SetText("3560");
    EXPECT_EQ(panel->PriceType(), 99);
    EXPECT_EQ(panel->GetSidePrice('0'), 3560);
    EXPECT_EQ(panel->GetSidePrice('1'), 3560);
    panel->XPListBox1->SetItemIndex(0);
    panel->XPListBox1Click();
    EXPECT_EQ(panel->PriceType(), 0);
    EXPECT_EQ(panel->XPEditPrice->Text(), "对手价");
}

TEST_F(ZorqPanel, OneClickSendsOnceAndNothingWithoutAPrice) {
    Express(true);
    panel->Show();
    plat::test::pumpUntilIdle();
    plat::test::injectDoubleClick(panel->XPButton2->Handle(), 20, 20);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(inserts, (std::vector<std::string>{"rb2505|0|0|1|3501.000|1|2"}));
    // The ask side empties: 对手价 has no buy price, and nothing goes (no market order).
    Quote(kRb, 3500, 3499, 0);
    entry->panels.BroadcastQuote(kRb, real[0]);
    plat::test::expectMessageBox(Match("无可用价格，未下单。  ", "提示"), win::IDOK);
    Click(panel->XPButton2);
    EXPECT_EQ(inserts.size(), 1u);
    // 市价 sends price 0 as a market order.
    panel->SetPriceType(4);
    Click(panel->XPButton2);
    ASSERT_EQ(inserts.size(), 2u);
    EXPECT_EQ(inserts[1], "rb2505|0|0|1|0.000|1|1");
    // A typed price that reads as 0 refuses too.
    panel->XPEditPrice->SetText("0x");
    plat::test::expectMessageBox(Match("无可用价格，未下单。  ", "提示"), win::IDOK);
    Click(panel->XPButton6);
    EXPECT_EQ(inserts.size(), 2u);
}

// A typed price beyond the day's limits (3200 .. 3800) is refused with its reason before
// anything reaches the trader library; the limits themselves pass.
TEST_F(ZorqPanel, APriceBeyondTheDaysLimitsIsRefusedBeforeSending) {
    Express(true);
    struct Row {
        const char* typed;
        const char* box;  // null: sent
    };
    const Row rows[] = {{"3900", "下单价格高于当日涨停价"}, {"3100", "下单价格低于当日跌停价"}, {"3800", nullptr},
                        {"3200", nullptr}};
    size_t sent = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        panel->XPEditPrice->SetText(r.typed);
        if (r.box) plat::test::expectMessageBox(Match(r.box, "错误"), win::IDOK);
        Click(panel->XPButton2);
        if (!r.box) ++sent;
        EXPECT_EQ(inserts.size(), sent);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
}

// A typed volume is never replaced by another: without a limit of the contract 40000 is
// confirmed and sent as typed; beyond the contract's largest volume of one order (of one
// market order at 市价) it is refused with a box naming the typed figure, the field keeping it.
TEST_F(ZorqPanel, ATypedVolumeGoesAsTypedOrIsRefusedNeverCut) {
    Express(false);
    panel->XPEditVol->SetText("40000");
    plat::test::expectMessageBox(Match("rb2505 买入 开仓 40000手 价格: 3501.000, 投机\r\n\r\n确认吗？", "下单提示"),
                                 win::IDOK);
    Click(panel->XPButton2);
    EXPECT_EQ(inserts, (std::vector<std::string>{"rb2505|0|0|1|3501.000|40000|2"}));
    Express(true);
    session.contracts[0].Ints112[0] = 1000;
    session.contracts[0].Ints112[1] = 500;
    struct Row {
        int type;  // 0 对手价, 4 市价
        const char* typed;
        const char* box;  // null: sent
    } const rows[] = {
        {0, "40000", "下单数量 40000 手超过该合约单笔委托的最大数量 1000 手，未下单。  "},
        {0, "1000", nullptr},
        {4, "501", "下单数量 501 手超过该合约单笔委托的最大数量 500 手，未下单。  "},
        {4, "500", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        inserts.clear();
        panel->SetPriceType(r.type);
        panel->XPEditVol->SetText(r.typed);
        if (r.box) plat::test::expectMessageBox(Match(r.box, "提示", win::MB_ICONWARNING, win::MB_ICONMASK), win::IDOK);
        Click(panel->XPButton2);
        EXPECT_EQ(inserts.size(), r.box ? 0u : 1u);
        if (!r.box && !inserts.empty()) EXPECT_NE(inserts[0].find(std::string("|") + r.typed + "|"), std::string::npos);
        EXPECT_EQ(panel->XPEditVol->Text(), r.typed);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
}

TEST_F(ZorqPanel, AutomaticSplitConfirmedAndSentPartByPart) {
    Express(false);
    AddPosition(kRb, '3', '1', 2, 1, 0, 3400);  // one short lot
    panel->XPCheckBox3->SetChecked(true);
    panel->XPCheckBox3Click();
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(11, "UI", "ZorqOrderPanelAuto", 0), 1);
    panel->RefreshPriceAndVolume();
    panel->XPEditVol->SetText("2");
    // Close-today is no separate offset here: close 1, then open 1; the box names one offset
    // (平仓) for the whole volume.
    plat::test::expectMessageBox(Match("rb2505 买入 平仓 2手 价格: 3501.000, 投机\r\n\r\n确认吗？", "下单提示"),
                                 win::IDOK);
    Click(panel->XPButton2);
    EXPECT_EQ(inserts, (std::vector<std::string>{"rb2505|0|1|1|3501.000|1|2", "rb2505|0|0|1|3501.000|1|2"}));
    // Refused: nothing goes.
    inserts.clear();
    plat::test::expectMessageBox(Match("确认吗？", "下单提示"), win::IDCANCEL);
    Click(panel->XPButton2);
    EXPECT_TRUE(inserts.empty());
    // The session stops being ready while the box is open: nothing goes, the box says why.
    plat::test::expectMessageBox(Match("确认吗？", "下单提示"), win::IDOK, [this] { session.loginStep = 0; });
    plat::test::expectMessageBox(Match("尚未登录疾风令", "警告"), win::IDOK);
    Click(panel->XPButton2);
    EXPECT_TRUE(inserts.empty());
    session.loginStep = 12;
    panel->XPCheckBox3->SetChecked(false);
    panel->XPCheckBox3Click();
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(11, "UI", "ZorqOrderPanelAuto", 1), 0);
}

TEST_F(ZorqPanel, LabelDoubleClicksFillThePanel) {
    AddPosition(kRb, '2', '1', 0, 7, 0, 3400);  // seven long lots
    panel->RefreshPriceAndVolume();
    EXPECT_EQ(panel->LabelSellClose->Caption(), "可平 7");
    panel->LabelDblClick(panel->LabelSellClose);
    EXPECT_EQ(panel->XPEditVol->Text(), "7");
    EXPECT_EQ(panel->GetOffset('1'), '1');
    EXPECT_EQ(panel->GetAllowedDirection(), '1');
    panel->OffsetRadioClick();  // any offset radio enables both sides again
    EXPECT_EQ(panel->GetAllowedDirection(), 0);
}

TEST_F(ZorqPanel, MakerTableMakesKindOne) {
    RegisterZorqOrderPanel();
    EXPECT_TRUE(HasOrderPanelMaker(1));
    EXPECT_EQ(MakeOrderPanel(7, mainForm, 1), nullptr);  // a kind without a maker
    auto* p = dynamic_cast<TOrderPanel*>(MakeOrderPanel(1, mainForm, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetKind(), 1);
    EXPECT_TRUE(p->IsDocked());
}

}  // namespace
