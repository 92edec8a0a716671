// The long-side panel "多头下单" (buys open, sells close, never opens by a sell) and the
// three-key panel "三键下单" (captions by the position, the close key capped at the closable
// volume), both on the in-process library with the order entry's panel manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/xpeditex.h"
#include "orderpanels/forms/embeddedorderpanel.h"
#include "orderpanels/forms/longorderpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "orderpanels/forms/tripleorderpanel.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/panel_fixture.h"
#include "trade/traderapi.h"

namespace {

static auto* const kSidePanelsEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::PanelFixture;
using SpLines = std::vector<std::string>;

SpLines* gSpInserts = nullptr;
int gSpCloseToday = 1;

int SpInsert(const char* code, const void*, double price, int volume, char d, char o, char h, char type, char* ref,
             char*) {
    char line[128];
    std::snprintf(line, sizeof line, "%s|%c|%c|%c|%.3f|%d|%c", code, d, o, h, price, volume, type);
    if (gSpInserts) gSpInserts->push_back(line);
    std::snprintf(ref, 16, "%d", 200 + static_cast<int>(gSpInserts ? gSpInserts->size() : 0));
    return 0;
}

// A panel of one kind over rb2505 (bid 3499, ask 3501), close-today a separate offset unless
// the test says otherwise.
template <class Panel>
class SpFixture : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        savedInsert_ = GetTraderApi().OrderInsert;
        savedToday_ = GetTraderApi().ProcessCloseToday;
        GetTraderApi().OrderInsert = SpInsert;
        GetTraderApi().ProcessCloseToday = [](const void*) { return gSpCloseToday; };
        gSpCloseToday = 1;
        gSpInserts = &inserts;
        Quote(kRb, 3500, 3499, 3501);
        panel = new Panel(mainForm, 1);
        panel->ResetInputs();
        panel->FollowContract(kRb, false);
        entry->panels.BroadcastQuote(kRb, real[0]);
        Express(true);
    }
    void TearDown() override {
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        gSpInserts = nullptr;
        GetTraderApi().OrderInsert = savedInsert_;
        GetTraderApi().ProcessCloseToday = savedToday_;
        plat::test::vclPump(100);
    }
    void Express(bool on) { ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", on ? 1 : 0); }
    void Refresh() { panel->RefreshPriceAndVolume(); }
    void MaxVolume(char d, int volume) {
        CZorqMaxOrderVolumeField r{};
        std::snprintf(r.InstrumentID, sizeof r.InstrumentID, "rb2505");
        r.Direction = d;
        r.Offset = '0';
        r.HedgeFlag = '1';
        r.Volume = volume;
        panel->OnMaxOrderVolume(&r);
    }

    SpLines inserts;
    Panel* panel = nullptr;
    ZqOrderInsert savedInsert_ = nullptr;
    ZqProcessCloseToday savedToday_ = nullptr;
};

using LongPanel = SpFixture<TLongOrderPanel>;
using TriplePanel = SpFixture<TTripleOrderPanel>;

// ---- the long-side panel ----------------------------------------------------------------------

TEST_F(LongPanel, SellBeyondTheLongPositionAsksAndNeverOpens) {
    EXPECT_EQ(panel->GetKind(), 2);
    EXPECT_STREQ(panel->GetCaption(), "多头下单");
    EXPECT_EQ(panel->XPButton2->Caption(), "买开");
    EXPECT_EQ(panel->XPButton6->Caption(), "卖平");
    AddPosition(kRb, '2', '1', 1, 2, 0, 3400);  // two older long lots
    AddPosition(kRb, '2', '1', 2, 1, 0, 3450);  // one of today
    Refresh();
    struct Row {
        int answer;
        SpLines sent;
    };
    const Row rows[] = {
        {win::IDNO, {"rb2505|1|3|1|3499.000|1|2", "rb2505|1|1|1|3499.000|2|2"}},  // only what is held
        {0, {}},
        {win::IDCANCEL, {}},
        {win::IDYES, {"rb2505|1|3|1|3499.000|1|2", "rb2505|1|1|1|3499.000|4|2"}},  // all as closes
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        inserts.clear();
        panel->XPEditVol->SetText("5");
        plat::test::expectMessageBox(
            Match("rb2505 在 投机, 买入 方向仅有 3 手持仓，当前下单数量为 5 手，持仓数量可能不足。", "持仓不足"),
            r.answer);
        panel->BuySellButtonClick(panel->XPButton6);
        EXPECT_EQ(inserts, r.sent);
    }
    // No position at all: the other box; "no" sends nothing.
    session.positions.Clear();
    Refresh();
    inserts.clear();
    panel->XPEditVol->SetText("2");
    plat::test::expectMessageBox(Match("rb2505 在 投机, 买入 方向无持仓，当前下单数量为 2 手", "持仓不足"), win::IDNO);
    panel->BuySellButtonClick(panel->XPButton6);
    EXPECT_TRUE(inserts.empty());
}

TEST_F(LongPanel, BuyOpensAfterItsConfirmationWithoutAPositionCheck) {
    Express(false);
    panel->XPEditVol->SetText("3");
    plat::test::expectMessageBox(Match("rb2505 买入 开仓 3手 价格: 3501.000, 投机\r\n\r\n确认吗？", "下单提示"),
                                 win::IDOK);
    panel->BuySellButtonClick(panel->XPButton2);
    EXPECT_EQ(inserts, SpLines{"rb2505|0|0|1|3501.000|3|2"});
    // Refused: nothing. One double click on 买开 (express): one order.
    inserts.clear();
    plat::test::expectMessageBox(Match("确认吗？", "下单提示"), win::IDCANCEL);
    panel->BuySellButtonClick(panel->XPButton2);
    EXPECT_TRUE(inserts.empty());
    Express(true);
    panel->Show();
    plat::test::pumpUntilIdle();
    plat::test::injectDoubleClick(panel->XPButton2->Handle(), 20, 20);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(inserts, SpLines{"rb2505|0|0|1|3501.000|3|2"});
    // An empty ask side under 对手价: refused, never a market order.
    inserts.clear();
    Quote(kRb, 3500, 3499, 0);
    entry->panels.BroadcastQuote(kRb, real[0]);
    plat::test::expectMessageBox(Match(kNoPriceText, "提示"), win::IDOK);
    panel->BuySellButtonClick(panel->XPButton2);
    EXPECT_TRUE(inserts.empty());
}

TEST_F(LongPanel, FillsFromOutsideAndLabels) {
    entry->panels.SetActivePanel(panel);
    // A buy to close: refused with the manager's message; a sell to open: refused silently.
    plat::test::expectMessageBox(Match("此下单板仅支持平多", "提示"), win::IDOK);
    EXPECT_EQ(panel->FillOrder(kRb, '1', '0', '1', 0, 0, 4), 2);
    entry->panels.FillActivePanel(kRb, '1', '0', '1', 0, 0, 4);
    EXPECT_EQ(panel->FillOrder(kRb, '0', '1', '1', 0, 0, 4), 1);
    EXPECT_EQ(entry->panels.FillActivePanel(kRb, '0', '1', '1', 0, 0, 4), 1);
    EXPECT_EQ(panel->XPEditVol->Text(), "1");
    // Seven long lots, two of today: no today figure on this panel.
    AddPosition(kRb, '2', '1', 1, 5, 0, 3400);
    AddPosition(kRb, '2', '1', 2, 2, 0, 3450);
    Refresh();
    EXPECT_EQ(panel->LabelSellClose->Caption(), "可平 7");
    // The active panel's buy reply asks for the sell side; the labels follow both.
    MaxVolume('0', 12);
    MaxVolume('1', 3);
    EXPECT_EQ(panel->LabelBuyOpen->Caption(), "可开<= 12");
    // A sell to close fills and restricts the buttons to the sell.
    panel->LabelDblClick(panel->LabelSellClose);
    EXPECT_EQ(panel->XPEditVol->Text(), "7");
    EXPECT_EQ(panel->GetAllowedDirection(), '1');
    MaxVolume('0', 12);
    panel->LabelDblClick(panel->LabelBuyOpen);
    EXPECT_EQ(panel->XPEditVol->Text(), "12");
    EXPECT_TRUE(panel->XPButton2->Enabled());
}

TEST_F(LongPanel, VolumeFieldReadsStrictDigitsAsTyped) {
    struct Row {
        const char* text;
        int volume;
    };
    const Row rows[] = {{"3", 3},           {"", 0},          {"12a", 0},         {" 5", 0},
                        {"-2", 0},          {"32768", 32768}, {"99999999", 99999999},
                        {"2147483647", 2147483647},           {"2147483648", 0},  {"00000007", 7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        panel->XPEditVol->SetText(r.text);
        EXPECT_EQ(panel->GetVolume(), r.volume);
    }
    // A volume that reads 0 goes to the check, which refuses it: nothing is sent.
    panel->XPEditVol->SetText("1x");
    plat::test::expectMessageBox(Match("", ""), win::IDOK);
    panel->BuySellButtonClick(panel->XPButton2);
    EXPECT_TRUE(inserts.empty());
}

// ---- the three-key panel ----------------------------------------------------------------------

TEST_F(TriplePanel, CaptionsFollowThePosition) {
    EXPECT_EQ(panel->GetKind(), 5);
    EXPECT_STREQ(panel->GetCaption(), "三键下单");
    struct Row {
        int longs, shorts;
        int state;
        const char *buy, *sell, *band, *closeLabel;
        bool closeEnabled;
    };
    const Row rows[] = {
        {3, 0, 1, "加多", "锁仓", "3499", "可平/今 3/0", true},
        {0, 2, 2, "锁仓", "加空", "3501", "可平/今 2/0", true},
        {2, 2, 3, "买入", "卖出", "锁仓中", "", true},
        {0, 0, 0, "买入", "卖出", "无持仓", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        session.positions.Clear();
        if (r.longs) AddPosition(kRb, '2', '1', 1, r.longs, 0, 3400);
        if (r.shorts) AddPosition(kRb, '3', '1', 1, r.shorts, 0, 3600);
        Refresh();
        EXPECT_EQ(panel->PositionState(), r.state);
        EXPECT_EQ(panel->XPButtonBuy->Caption(), r.buy);
        EXPECT_EQ(panel->XPButtonSell->Caption(), r.sell);
        EXPECT_EQ(panel->XPButtonClose->Enabled(), r.closeEnabled);
        EXPECT_EQ(panel->LabelClose->Caption(), r.closeLabel);
        // The close key's band: the price of the close direction, or the state's word.
        EXPECT_EQ(panel->BandText(panel->XPButtonClose), r.band);
    }
}

TEST_F(TriplePanel, CloseKeyByStateAndSelection) {
    // Locked (2 + 2): the close key explains, then a position picked in the list closes.
    AddPosition(kRb, '2', '1', 1, 2, 0, 3400);
    AddPosition(kRb, '3', '1', 1, 2, 0, 3600);
    Refresh();
    plat::test::expectMessageBox(Match(TTripleOrderPanel::kLockedText, "提示"), win::IDOK);
    panel->BuySellButtonClick(panel->XPButtonClose);
    EXPECT_TRUE(inserts.empty());
    entry->panels.SetActivePanel(panel);
    entry->panels.FillActivePanel(kRb, '1', '1', '1', 0, 0, 2);  // the long position double-clicked
    EXPECT_TRUE(panel->HasSelection());
    EXPECT_FALSE(panel->XPButtonBuy->Enabled());
    EXPECT_FALSE(panel->XPButtonSell->Enabled());
    EXPECT_EQ(panel->LabelClose->Caption(), "可平/今 2/0");
    panel->BuySellButtonClick(panel->XPButtonBuy);  // only the close key acts
    EXPECT_TRUE(inserts.empty());
    panel->BuySellButtonClick(panel->XPButtonClose);
    EXPECT_EQ(inserts, SpLines{"rb2505|1|1|1|3499.000|2|2"});
    // The close drops the selection (ResetToOpen): buy and sell act again, and open.
    EXPECT_FALSE(panel->HasSelection());
    inserts.clear();
    panel->XPEditVol->SetText("1");
    panel->BuySellButtonClick(panel->XPButtonSell);
    EXPECT_EQ(inserts, SpLines{"rb2505|1|0|1|3499.000|1|2"});
    // No position: the key is disabled, and a click explains.
    session.positions.Clear();
    Refresh();
    inserts.clear();
    plat::test::expectMessageBox(Match(TTripleOrderPanel::kNoPositionText, "提示"), win::IDOK);
    panel->BuySellButtonClick(panel->XPButtonClose);
    EXPECT_TRUE(inserts.empty());
}

TEST_F(TriplePanel, CloseIsCappedAtTheClosableVolume) {
    AddPosition(kRb, '3', '1', 1, 1, 0, 3600);  // short: one older lot
    AddPosition(kRb, '3', '1', 2, 2, 0, 3610);  // and two of today
    Refresh();
    ASSERT_EQ(panel->GetCloseDirection(), '0');
    // Confirmed: the box reads the capped close and says why.
    Express(false);
    panel->XPEditVol->SetText("5");
    plat::test::expectMessageBox(
        Match("rb2505 买入 平仓 3手 价格: 3501.000, 投机\r\n可平数量不足\r\n\r\n确认吗？", "下单提示"),
        win::IDOK);
    panel->BuySellButtonClick(panel->XPButtonClose);
    EXPECT_EQ(inserts, (SpLines{"rb2505|0|3|1|3501.000|2|2", "rb2505|0|1|1|3501.000|1|2"}));
    // Express: the capped orders go, then the notice.
    Express(true);
    inserts.clear();
    panel->XPEditVol->SetText("5");
    plat::test::expectMessageBox(Match(TTripleOrderPanel::kShortText, "提示"), win::IDOK);
    panel->BuySellButtonClick(panel->XPButtonClose);
    EXPECT_EQ(inserts, (SpLines{"rb2505|0|3|1|3501.000|2|2", "rb2505|0|1|1|3501.000|1|2"}));
    // All of it frozen: only the notice.
    session.positions.Clear();
    AddPosition(kRb, '3', '1', 1, 1, 0, 3600);
    Refresh();
    for (int i = 0; i < session.positions.GetSize(); ++i) session.positions[i].FrozenVolume = 1;
    panel->OnPositionChanged(kRb, false);
    inserts.clear();
    // The state now reads no position: the close key says so.
    plat::test::expectMessageBox(Match(TTripleOrderPanel::kNoPositionText, "提示"), win::IDOK);
    panel->BuySellButtonClick(panel->XPButtonClose);
    EXPECT_TRUE(inserts.empty());
}

TEST_F(TriplePanel, ConditionKeyPreparesABuyToOpenAndMakersMakeBothKinds) {
    AddPosition(kRb, '2', '1', 1, 3, 0, 3400);
    Refresh();
    struct Seen {
        char d = 0, o = 0;
        int volume = 0;
    } seen;
    entry->panels.newConditionOrder = [&seen](const CContractInfo&, int d, int o, const char*, int v) {
        seen = {static_cast<char>('0' + d), static_cast<char>('0' + o), v};
        return 1;
    };
    panel->XPEditVol->SetText("4");
    panel->XPButton5Click();
    EXPECT_EQ(seen.d, '0');  // a buy
    EXPECT_EQ(seen.o, '0');  // to open
    EXPECT_EQ(seen.volume, 4);
    for (int kind : {2, 5}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(HasOrderPanelMaker(kind));
        auto* p = dynamic_cast<TOrderPanel*>(MakeOrderPanel(kind, mainForm, 2));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetKind(), kind);
        EXPECT_TRUE(p->IsDocked());
        delete p;
    }
}

// ---- the chart-embedded panel ----------------------------------------------------------------

// The chart view's window as the panel sees it: it records the show/hide posts.
class SpHostForm : public vcl::TForm {
public:
    explicit SpHostForm(vcl::TComponent* owner) : vcl::TForm(owner) {}
    void WndProc(vcl::TMessage& m) override {
        if (m.Msg == UM_SHOW_EMBEDDED_PANEL) posts.push_back(static_cast<int>(m.WParam));
        vcl::TForm::WndProc(m);
    }
    std::vector<int> posts;
};

class EmbeddedPanel : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        savedInsert_ = GetTraderApi().OrderInsert;
        savedToday_ = GetTraderApi().ProcessCloseToday;
        GetTraderApi().OrderInsert = SpInsert;
        GetTraderApi().ProcessCloseToday = [](const void*) { return 1; };
        gSpInserts = &inserts;
        Quote(kRb, 3500, 3499, 3501);
        host = new SpHostForm(mainForm);
        host->SetBounds(0, 0, 400, 300);
        host->Show();
        panel = new TEmbeddedOrderPanel(host, host->Handle());
        panel->FillOrder(kRb, 0, 0, 0, 0, 0, 0);
        panel->ResetInputs();
        panel->SetShown(true);
        panel->Show();
        entry->panels.BroadcastQuote(kRb, real[0]);
        ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 0);
    }
    void TearDown() override {
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        gSpInserts = nullptr;
        GetTraderApi().OrderInsert = savedInsert_;
        GetTraderApi().ProcessCloseToday = savedToday_;
        plat::test::vclPump(100);
    }
    SpLines inserts;
    SpHostForm* host = nullptr;
    TEmbeddedOrderPanel* panel = nullptr;
    ZqOrderInsert savedInsert_ = nullptr;
    ZqProcessCloseToday savedToday_ = nullptr;
};

TEST_F(EmbeddedPanel, CloseAllClosesEachSideOnceCloseTodayFirst) {
    EXPECT_EQ(panel->GetKind(), 3);
    EXPECT_TRUE(panel->IsEmbedded());
    EXPECT_TRUE(panel->IsContractLocked());
    EXPECT_EQ(panel->XPButtonAllClose->Caption(), "全平     ");
    AddPosition(kRb, '3', '1', 1, 2, 0, 3600);  // two short lots
    AddPosition(kRb, '2', '1', 1, 2, 0, 3400);  // three long lots, one of today
    AddPosition(kRb, '2', '1', 2, 1, 0, 3450);
    panel->RefreshPriceAndVolume();
    EXPECT_EQ(panel->XPButtonAllClose->Caption(), "全平(5)  ");
    EXPECT_EQ(panel->LabelSellClose->Caption(), "可平/今 3/1");
    // One offset word and the whole volume in each confirmation, the split in the orders.
    plat::test::expectMessageBox(Match("rb2505 买入 平仓 2手 价格: 3501.000\r\n\r\n投机, 确认吗？", "下单提示"),
                                 win::IDOK);
    plat::test::expectMessageBox(Match("rb2505 卖出 平仓 3手 价格: 3499.000\r\n\r\n投机, 确认吗？", "下单提示"),
                                 win::IDOK);
    panel->XPButtonAllCloseClick();
    EXPECT_EQ(inserts, (SpLines{"rb2505|0|1|1|3501.000|2|2", "rb2505|1|3|1|3499.000|1|2", "rb2505|1|1|1|3499.000|2|2"}));
    // One double click on 全平 (express): each side once.
    ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 1);
    session.positions.Clear();
    AddPosition(kRb, '3', '1', 1, 2, 0, 3600);
    AddPosition(kRb, '2', '1', 1, 3, 0, 3400);
    panel->RefreshPriceAndVolume();
    inserts.clear();
    plat::test::pumpUntilIdle();
    plat::test::injectDoubleClick(panel->XPButtonAllClose->Handle(), 10, 10);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(inserts, (SpLines{"rb2505|0|1|1|3501.000|2|2", "rb2505|1|1|1|3499.000|3|2"}));
    ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 0);
    session.positions.Clear();
    AddPosition(kRb, '3', '1', 1, 2, 0, 3600);
    AddPosition(kRb, '2', '1', 1, 2, 0, 3400);
    AddPosition(kRb, '2', '1', 2, 1, 0, 3450);
    panel->RefreshPriceAndVolume();
    // The first side refused: the second still asks on its own.
    inserts.clear();
    plat::test::expectMessageBox(Match("买入", "下单提示"), win::IDCANCEL);
    plat::test::expectMessageBox(Match("卖出", "下单提示"), win::IDOK);
    panel->XPButtonAllCloseClick();
    EXPECT_EQ(inserts, (SpLines{"rb2505|1|3|1|3499.000|1|2", "rb2505|1|1|1|3499.000|2|2"}));
    // The session ends while the first box is open: the second side is not asked.
    inserts.clear();
    plat::test::expectMessageBox(Match("买入", "下单提示"), win::IDOK, [this] { session.loginStep = 0; });
    plat::test::expectMessageBox(Match("尚未登录疾风令", "警告"), win::IDOK);
    panel->XPButtonAllCloseClick();
    EXPECT_TRUE(inserts.empty());
    session.loginStep = 12;
}

TEST_F(EmbeddedPanel, CancelAllCaptionsAndTheCancel) {
    int working = 125, cancels = 0;
    entry->panels.workingVolume = [&working](TradeHandle, char) { return working; };
    entry->panels.cancelContractOrders = [&](TradeHandle h, char hedge) {
        EXPECT_TRUE(SameHandle(h, kRb));
        EXPECT_EQ(hedge, '1');
        ++cancels;
        working = 0;
    };
    panel->RefreshPriceAndVolume();
    EXPECT_EQ(panel->XPButtonAllCancel->Caption(), "全撤(125)");
    // The store's notice for every contract reaches the panel too.
    working = 3;
    AddPosition(kRb, '2', '1', 1, 4, 0, 3400);
    EXPECT_EQ(panel->OnPositionChanged(TradeHandle{255, 255, 0xFFFF}, false), 1);
    EXPECT_EQ(panel->XPButtonAllCancel->Caption(), "全撤(3)  ");
    EXPECT_EQ(panel->XPButtonAllClose->Caption(), "全平(4)  ");
    EXPECT_EQ(panel->OnPositionChanged(kCu, false), 0);
    working = 125;
    panel->RefreshPriceAndVolume();
    panel->XPButtonAllCancelClick();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(panel->XPButtonAllCancel->Caption(), "全撤     ");
    struct Row {
        int n;
        const char* caption;
    };
    for (const Row& r : {Row{7, "全平(7)  "}, Row{45, "全平(45) "}, Row{123, "全平(123)"}, Row{0, "全平     "}})
        EXPECT_EQ(TEmbeddedOrderPanel::BulkCaption("全平", r.n), r.caption);
}

TEST_F(EmbeddedPanel, HostPostsContractAndColours) {
    // The trade window hidden: wParam 1 (show the panel); shown: 0.
    entry->panels.NotifyEmbeddedPanels(0);
    entry->panels.NotifyEmbeddedPanels(1);
    plat::test::pumpUntil([this] { return host->posts.size() >= 2; });
    EXPECT_EQ(host->posts, (std::vector<int>{1, 0}));
    // A panel that is not shown posts nothing.
    panel->SetShown(false);
    entry->panels.NotifyEmbeddedPanels(0);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(host->posts.size(), 2u);
    // Another panel's contract change leaves this one.
    auto* quick = new TZorqOrderPanel(mainForm, 1);
    quick->ResetInputs();
    quick->SetContract(kCu);
    EXPECT_TRUE(SameHandle(panel->GetContractPtr(), kRb));
    EXPECT_EQ(panel->FollowContract(kCu, true), 0);
    EXPECT_TRUE(SameHandle(panel->GetContractPtr(), kRb));
    // Before any reply the stored maximum is 0, and the double click writes it.
    panel->LabelDblClick(panel->LabelBuyOpen);
    EXPECT_EQ(panel->XPEditVol->Text(), "0");
    // Colours of the scheme.
    const uint32_t saved[5] = {SystemColorTable[68], SystemColorTable[69], SystemColorTable[70], SystemColorTable[71],
                               SystemColorTable[13]};
    SystemColorTable[68] = 0x112233;
    SystemColorTable[69] = 0x0000FF;
    SystemColorTable[70] = 0x00FF00;
    SystemColorTable[71] = 0xFF0000;
    panel->ApplyColors();
    EXPECT_EQ(static_cast<uint32_t>(panel->Color()), 0x112233u);
    EXPECT_EQ(static_cast<uint32_t>(panel->Label4->Font()->Color()), 0x0000FFu);
    EXPECT_EQ(static_cast<uint32_t>(panel->Label5->Font()->Color()), 0x00FF00u);
    EXPECT_EQ(static_cast<uint32_t>(panel->LabelSellClose->Font()->Color()), 0xFF0000u);
    for (int i = 0; i < 4; ++i) SystemColorTable[68 + i] = saved[i];
    SystemColorTable[13] = saved[4];
}

// ---- looks ------------------------------------------------------------------------------------

class SidePanelLooks : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        savedToday_ = GetTraderApi().ProcessCloseToday;
        GetTraderApi().ProcessCloseToday = [](const void*) { return 1; };
        Quote(kRb, 3500, 3499, 3501);
        mainForm->Show();
    }
    void TearDown() override {
        GetTraderApi().ProcessCloseToday = savedToday_;
        plat::test::vclPump(100);
    }
    template <class Panel>
    Panel* Make() {
        auto* p = new Panel(mainForm, 2);
        p->SetBounds(0, 0, 330, 204);
        p->ResetInputs();
        p->FollowContract(kRb, false);
        p->Show();
        return p;
    }
    void Shot(win::HWND h, const char* name) {
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(h, false), TRADE_GOLDEN_DIR, name);
    }
    ZqProcessCloseToday savedToday_ = nullptr;
};

TEST_F(SidePanelLooks, LongSidePanel) {
    AddPosition(kRb, '2', '1', 1, 3, 0, 3400);
    auto* p = Make<TLongOrderPanel>();
    p->RefreshPriceAndVolume();
    Shot(p->Handle(), "sp_long");
}

TEST_F(SidePanelLooks, ThreeKeyPanelInThreeStates) {
    auto* p = Make<TTripleOrderPanel>();
    Shot(p->Handle(), "sp_triple_none");
    AddPosition(kRb, '2', '1', 1, 3, 0, 3400);
    p->RefreshPriceAndVolume();
    Shot(p->Handle(), "sp_triple_long");
    AddPosition(kRb, '3', '1', 1, 2, 0, 3600);
    p->RefreshPriceAndVolume();
    Shot(p->Handle(), "sp_triple_locked");
}

TEST_F(SidePanelLooks, EmbeddedPanel) {
    AddPosition(kRb, '3', '1', 1, 2, 0, 3600);
    AddPosition(kRb, '2', '1', 1, 3, 0, 3400);
    // A light scheme: background, 买 / 卖 titles, the figures, the bottom line.
    const int slots[5] = {69, 70, 71, 72, 14};
    const uint32_t colors[5] = {0xF0F0F0, 0x0000C0, 0x008000, 0x743E00, 0x808080};
    uint32_t saved[5];
    for (int i = 0; i < 5; ++i) {
        saved[i] = SystemColorTable[slots[i] - 1];
        SystemColorTable[slots[i] - 1] = colors[i];
    }
    auto* host = new vcl::TForm(mainForm);
    host->SetBounds(0, 0, 300, 200);
    host->Show();
    auto* p = new TEmbeddedOrderPanel(host, host->Handle());
    p->SetBounds(0, 0, 241, 133);
    p->FillOrder(kRb, 0, 0, 0, 0, 0, 0);
    p->ResetInputs();
    p->Show();
    Shot(p->Handle(), "sp_embedded");
    for (int i = 0; i < 5; ++i) SystemColorTable[slots[i] - 1] = saved[i];
}

}  // namespace
