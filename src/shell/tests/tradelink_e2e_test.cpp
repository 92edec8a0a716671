// The trade lists of the running main window against the simulator's broker when the trade link
// fails: fills that happen while the link is down, a broker that forgot the session, an order
// the broker took without a word, a refusal after the take, the status line's 刷新, the automatic
// orders whose triggers the market crosses while the link is down, and a cancel pressed then.
// The broker's own records ("broker show") are the truth the lists must end equal to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "analytics/windows/execposlistform.h"
#include "controls/xpbutton.h"
#include "controls/xpcombobox.h"
#include "controls/xpedit.h"
#include "controls/xplistview.h"
#include "controls/xppushradiobutton.h"
#include "orderentry/orderentry.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "public/filehelpers.h"
#include "sim_trader.h"
#include "support/live_window.h"
#include "support/trade_login.h"
#include "trade/cfmmcform.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"

namespace {

using plat::test::Match;

// An account's records in one comparable form: funds, orders (reference:status:traded/volume),
// trades (count:volume) and positions (code:direction:hedge:volume), each sorted.
struct LinkBook {
    std::string available;
    std::map<long long, std::string> orders;
    int trades = 0, tradeVolume = 0;
    std::map<std::string, int> positions;
    std::string Line() const {
        std::string s = "available=" + available + " orders=";
        for (const auto& [ref, o] : orders) s += std::to_string(ref) + ":" + o + ",";
        s += " trades=" + std::to_string(trades) + ":" + std::to_string(tradeVolume) + " positions=";
        for (const auto& [k, v] : positions) s += k + ":" + std::to_string(v) + ",";
        return s;
    }
};

// The broker's line: "OK available=... withdrawable=... orders=r:s:t/v,... trades=n:v
// positions=c:d:h:v,...".
LinkBook BrokerBook(const std::string& line) {
    LinkBook b;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        std::istringstream items(value);
        std::string item;
        if (key == "available") {
            b.available = value;
        } else if (key == "orders") {
            while (std::getline(items, item, ',')) {
                const size_t c = item.find(':');
                if (c != std::string::npos) b.orders[std::atoll(item.c_str())] = item.substr(c + 1);
            }
        } else if (key == "trades") {
            b.trades = std::atoi(value.c_str());
            b.tradeVolume = std::atoi(value.c_str() + value.find(':') + 1);
        } else if (key == "positions") {
            while (std::getline(items, item, ',')) {
                const size_t c = item.rfind(':');
                if (c != std::string::npos) b.positions[item.substr(0, c)] += std::atoi(item.c_str() + c + 1);
            }
        }
    }
    return b;
}

class TradeLinkLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    bool Until(const std::function<bool()>& cond, uint32_t ms = 60000) { return plat::test::pumpUntil(cond, ms); }
    // Logged in as 00001234 through the chain, the library retrying a dropped link every 100 ms.
    bool Trading() {
        // The login dialog runs its own modal loop (a test before this one left the scripted
        // modal driver installed).
        vcl::SetModalDriver(nullptr);
        InstallTrading();
        tree_.writeFile("bin/RoroTrader.ini", tree_.readFile("bin/RoroTrader.ini") + "[Backend]\r\nReconnectMs=100\r\n");
        if (!StartOnline() || !frame_->TradeFrame) return false;
        v_ = frame_->TradeFrame->View();
        if (!v_ || !Until([&] { return v_->FrameVisible(); })) return false;
        plat::test::expectModal<TQueryCFMMCForm>([](TQueryCFMMCForm& f) { f.ModalResult = vcl::mrOk; });
        plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
        shelltest::PressTradeLogin(*frame_, *v_);
        TradeSession& s = *frame_->Trade;
        if (!shelltest::ConfirmTradeLoginMessages(*frame_, *v_, 12, kTradeLoginWaitMs)) return false;
        if (!Until([&] { return s.loginStep == 12; }, kTradeLoginWaitMs)) return false;
        // The orders list shows every order ("全部"), the finished ones too.
        v_->Lists->XPPushRadioButton4->SetChecked(true);
        v_->Lists->XPPushRadioButton4->Click();
        return !s.ordersWorkingOnly;
    }
    LinkBook Terminal() {
        TradeSession& s = *frame_->Trade;
        LinkBook b;
        char funds[32];
        std::snprintf(funds, sizeof funds, "%.2f", frame_->Entry->panels.GetAvailableFunds());
        b.available = funds;
        for (int i = 0; i < s.orders.GetSize(); ++i) {
            const CZorqOrderField& o = s.orders[i];
            if (o.OrderStatus == 'p') continue;
            b.orders[OrderRefValue(o.OrderRef)] =
                std::string(1, o.OrderStatus) + ":" + std::to_string(o.VolumeTraded) + "/" + std::to_string(o.Volume);
        }
        for (int i = 0; i < s.trades.GetSize(); ++i) {
            ++b.trades;
            b.tradeVolume += s.trades[i].Volume;
        }
        for (int i = 0; i < s.positions.GetSize(); ++i) {
            const InvestorPosition_Lite& p = s.positions[i];
            b.positions[FieldText(p.InstrumentID) + ":" + p.PosiDirection + ":" + p.HedgeFlag] += p.Volume;
        }
        return b;
    }
    LinkBook Broker() { return BrokerBook(sim_->command("broker show 00001234")); }
    // Trading (the link back, when it went) with every query of the refresh answered and the
    // lists as the broker's.
    bool SettledAtTheBroker(bool linkWentDown = true) {
        TradeSession& s = *frame_->Trade;
        return Until([&] {
            return s.loginStep >= 12 && (!linkWentDown || s.connectionState > 0) && s.refreshInFlight == 0 &&
                   Terminal().Line() == Broker().Line();
        });
    }
    // The lists on the screen hold what the stores hold.
    void ExpectListsShowTheStores() {
        TradeSession& s = *frame_->Trade;
        EXPECT_EQ(v_->Lists->XPListView1->Items()->Count(), frame_->TradeWindow->List(kOrderList).Count());
        EXPECT_EQ(v_->Lists->XPListView2->Items()->Count(), frame_->TradeWindow->List(kTradeList).Count());
        EXPECT_EQ(v_->Lists->XPListView3->Items()->Count(), s.positions.GetSize());
    }
    int BrokerCalls(int slot) { return static_cast<int>(sim_->requests("broker", slot).size()); }
    // The order entry's contract record of a code.
    CContractInfo Contract(const char* code) {
        const CContractInfo* c = frame_->Trade->FindTradeContract(code);
        EXPECT_NE(c, nullptr) << code;
        return c ? *c : CContractInfo{};
    }
    std::string Send(const CContractInfo& c, double price, int volume) {
        char ref[16] = {}, text[1024] = "手工下单";
        const int r = GetTraderApi().OrderInsert(c.InstrumentID, &c, price, volume, '0', '0', '1', '2', ref, text);
        EXPECT_EQ(r, 0) << text;
        return ref;
    }
    // The status text of an order's row in the orders list on the screen ("" when no row).
    std::string ShownStatus(const std::string& ref) {
        TradeSession& s = *frame_->Trade;
        const int at = s.FindOrder(ref.c_str());
        vcl::TListItems* rows = v_->Lists->XPListView1->Items();
        for (int i = 0; at >= 0 && i < rows->Count(); ++i) {
            if (rows->Item(i)->Data != at) continue;
            const std::string want = OrderStatusText(s.orders[at]);
            for (int k = 0; k < rows->Item(i)->SubItems()->Count(); ++k)
                if (rows->Item(i)->SubItems()->Strings(k) == want) return want;
        }
        return std::string();
    }
    // The link goes for ms (its once-a-day warning answered), the broker moves on meanwhile.
    void DropFor(int ms, const std::function<void()>& meanwhile) {
        TradeSession& s = *frame_->Trade;
        plat::test::expectMessageBox(Match("与交易服务器的网络连接已断开", "警告"), win::IDOK);
        ASSERT_EQ(sim_->command("broker drop 00001234 " + std::to_string(ms)), "OK");
        ASSERT_TRUE(Until([&] { return s.connectionState < 0; }));
        meanwhile();
    }
    // The trader library's calls of an entry point (15 OrderInsert, 16 OrderAction) so far.
    uint64_t LibraryCalls(int slot) {
        auto stats = reinterpret_cast<SimTraderGetStatsFn>(
            win::GetProcAddress(win::GetModuleHandleA("RoroTrader.dll"), "SimTrader_GetStats"));
        SimTraderStats st{};
        if (stats) stats(&st);
        return st.calls[slot];
    }
    TradeWindowView* v_ = nullptr;
};

class FaultTradeLink : public TradeLinkLive {};

TEST_F(FaultTradeLink, FillsWhileTheLinkIsDownAreListedOnceItIsBack) {
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    // Fills reported by notices, one lot a slot.
    ASSERT_EQ(sim_->command("broker set 00001234 report fillnotice"), "OK");
    ASSERT_EQ(sim_->command("broker fill 00001234 partial:1"), "OK");
    const CContractInfo m = Contract("m1707");
    const std::string ref = Send(m, 2700, 4);
    auto traded = [&] {
        const int at = s.FindOrder(ref.c_str());
        return at < 0 ? -1 : s.orders[at].VolumeTraded;
    };
    ASSERT_TRUE(Until([&] { return traded() == 1 && s.trades.GetSize() >= 1; }));
    sim_->advance(500);
    ASSERT_TRUE(Until([&] { return traded() == 2; }));
    const int tradesBefore = s.trades.GetSize();
    // Down between the second and the third notice; the last two fills happen meanwhile.
    DropFor(1500, [&] {
        sim_->advance(500);
        sim_->advance(500);
    });
    EXPECT_EQ(traded(), 2);
    EXPECT_EQ(s.trades.GetSize(), tradesBefore);
    ASSERT_TRUE(SettledAtTheBroker()) << "terminal " << Terminal().Line() << "\nbroker   " << Broker().Line();
    EXPECT_EQ(traded(), 4);
    EXPECT_EQ(ShownStatus(ref), "已成交");
    ExpectListsShowTheStores();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(FaultTradeLink, ABrokerThatForgetsTheSessionGetsANewLoginAndItsRecordsListed) {
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    ASSERT_EQ(sim_->command("broker fill 00001234 never"), "OK");
    const CContractInfo m = Contract("m1707");
    const std::string ref = Send(m, 2700, 2);
    ASSERT_TRUE(Until([&] { return s.FindOrder(ref.c_str()) >= 0 && s.orders[s.FindOrder(ref.c_str())].SubmitStatus == '3'; }));
    const int logins = BrokerCalls(5);
    // The order fills while the link is down; back, the broker asks for a new login, which
    // runs the whole chain without waiting for the user.
    ASSERT_EQ(sim_->command("broker fill 00001234 full"), "OK");
    // The chain arms the automatic orders again, with the exercisable options shown.
    plat::test::expectModal<TExecPosListDlg>([](TExecPosListDlg& d) { d.ModalResult = vcl::mrCancel; });
    plat::test::expectMessageBox(Match("与交易服务器的网络连接已断开", "警告"), win::IDOK);
    ASSERT_EQ(sim_->command("broker drop 00001234 relogin"), "OK");
    sim_->advance(500);
    ASSERT_TRUE(Until([&] { return BrokerCalls(5) > logins; })) << frame_->TradeWindow->Text("Label10");
    ASSERT_TRUE(Until([&] { return s.loginStep >= 12 && Terminal().Line() == Broker().Line(); }, kTradeLoginWaitMs))
        << "step " << s.loginStep << " " << frame_->TradeWindow->Text("Label10") << "\nterminal "
        << Terminal().Line() << "\nbroker   " << Broker().Line();
    EXPECT_EQ(ShownStatus(ref), "已成交");
    EXPECT_FALSE(s.autoRelogin);
    // The status line no longer says the link is down.
    EXPECT_GE(s.connectionState, 0);
    EXPECT_EQ(v_->StatusText().find("断开"), std::string::npos) << v_->StatusText();
    ExpectListsShowTheStores();
}

class FaultTradeOrders : public TradeLinkLive {};

TEST_F(FaultTradeOrders, AnInsertWithoutAnAnswerIsListedAtOnceAndSettledByTheReconnect) {
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    ASSERT_EQ(sim_->command("broker fill 00001234 never"), "OK");
    // The broker takes the next insert and says nothing more about it.
    ASSERT_EQ(sim_->add_rule("broker slot=15 times=1 -> mute"), "");
    const int sends = BrokerCalls(15);
    const CContractInfo m = Contract("m1707");
    const std::string ref = Send(m, 2701, 3);
    ASSERT_FALSE(ref.empty());
    // Listed from the moment it is sent, as a sent order.
    ASSERT_TRUE(Until([&] { return ShownStatus(ref) == "正在申报"; }, 60000));
    const int at = s.FindOrder(ref.c_str());
    EXPECT_EQ(s.orders[at].Volume, 3);
    EXPECT_EQ(s.orders[at].LimitPrice, 2701);
    // Its volume is frozen nowhere (an open), and it is working: 撤单 would reach it.
    EXPECT_TRUE(IsOrderWorking(s.orders[at]));
    DropFor(1000, [] {});
    ASSERT_TRUE(SettledAtTheBroker()) << "terminal " << Terminal().Line() << "\nbroker   " << Broker().Line();
    EXPECT_EQ(ShownStatus(ref), "已申报，未成交");
    // Sent once, never again.
    EXPECT_EQ(BrokerCalls(15) - sends, 1);
    ExpectListsShowTheStores();
}

TEST_F(FaultTradeOrders, TheStatusLineRefreshListsWhatTheBrokerDidUnseen) {
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    const CContractInfo m = Contract("m1707");
    // Refused after the take (no margin for 1,000 lots): the refusal names no order, it is the
    // one sent last without an answer.
    plat::test::expectMessageBox(Match("可用资金不足", "错误"), win::IDOK);
    const std::string refused = Send(m, 2700, 1000);
    ASSERT_TRUE(Until([&] { return ShownStatus(refused) == "拒绝申报"; })) << ShownStatus(refused);
    EXPECT_EQ(FieldText(s.orders[s.FindOrder(refused.c_str())].Remark), "可用资金不足");
    // Taken and filled at once, with none of its returns sent: the terminal knows it as sent.
    ASSERT_EQ(sim_->command("broker fill 00001234 full"), "OK");
    ASSERT_EQ(sim_->add_rule("broker slot=15 times=1 -> mute"), "");
    const std::string filled = Send(m, 2760, 2);
    ASSERT_TRUE(Until([&] { return ShownStatus(filled) == "正在申报"; }));
    const int queriesOf[] = {22, 21, 19, 18};  // orders, trades, positions, funds
    int before[4];
    for (int k = 0; k < 4; ++k) before[k] = BrokerCalls(queriesOf[k]);
    v_->XPButton4->Click();
    ASSERT_TRUE(SettledAtTheBroker(false)) << "terminal " << Terminal().Line() << "\nbroker   " << Broker().Line();
    for (int k = 0; k < 4; ++k) EXPECT_GT(BrokerCalls(queriesOf[k]), before[k]) << "slot " << queriesOf[k];
    EXPECT_EQ(ShownStatus(filled), "已成交");
    EXPECT_EQ(ShownStatus(refused), "拒绝申报");
    ExpectListsShowTheStores();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

// The automatic orders and the user's requests over a link that stays down until the test ends
// the drop ("broker drop <account> 0").
class FaultTradeAutoOrders : public TradeLinkLive {
protected:
    struct Watched {
        CContractInfo trade{};
        const REALDATA* real = nullptr;
        const IDS* ids = nullptr;
        std::string quoteCode;  // the simulator's
        uint16_t marketId = 0;
        double Last() const { return ids && ids->priceScale ? double(real->lastPrice) / ids->priceScale : 0; }
    };
    Watched Watch(const char* code, uint16_t marketId, const char* quoteCode) {
        Watched w;
        w.trade = Contract(code);
        const STKPTR stk(w.trade.Handle.market, w.trade.Handle.category, w.trade.Handle.contract);
        w.real = GetRealRecord(stk);
        w.ids = GetNameRecord(stk);
        w.marketId = marketId;
        w.quoteCode = quoteCode;
        EXPECT_TRUE(w.real && w.ids && w.ids->priceScale > 0) << code;
        return w;
    }
    // Quotes at `last` with new volume in `slots` publication slots, until the terminal shows
    // them.
    bool Trade(Watched& w, double last, int slots = 2) {
        for (int k = 0; k < slots; ++k) {
            volume_ += 7;
            char line[160];
            std::snprintf(line, sizeof line, "quote set %u:%s last=%.0f volume=%lld", w.marketId, w.quoteCode.c_str(),
                          last, volume_);
            if (sim_->command(line) != "OK") return false;
            sim_->advance(500);
            if (!Until([&] { return w.Last() == last && w.real->volume == double(volume_); })) return false;
        }
        return true;
    }
    void Drop() {
        TradeSession& s = *frame_->Trade;
        plat::test::expectMessageBox(Match("与交易服务器的网络连接已断开", "警告"), win::IDOK);
        // Longer than any test: the drop ends when the test says so.
        ASSERT_EQ(sim_->command("broker drop 00001234 1800000"), "OK");
        ASSERT_TRUE(Until([&] { return s.connectionState < 0; }));
    }
    void EndDrop() { ASSERT_EQ(sim_->command("broker drop 00001234 0"), "OK"); }
    // A condition order on the last price (at or above the level, `count` successive quotes):
    // buy one lot to open at the counter-side price.
    void AddCondition(const Watched& w, double level, int count) {
        ConditionOrder o{};
        CopyField(o.saved.Code, w.trade.InstrumentID);
        o.saved.Direction = '0';
        o.saved.Offset = '0';
        o.saved.Hedge = '1';
        o.saved.Consecutive = static_cast<uint8_t>(count);
        o.saved.TriggerKind = 0;
        o.saved.PriceKind = 1;
        o.saved.Volume = 1;
        o.saved.Trigger = level;
        o.Contract = w.trade.Handle;
        o.resolved = true;
        frame_->Entry->conditions.orders.push_back(o);
        ASSERT_TRUE(frame_->Entry->conditions.Save());
    }
    int PositionIndex(const char* code, char direction) {
        TradeSession& s = *frame_->Trade;
        for (int i = 0; i < s.positions.GetSize(); ++i)
            if (FieldText(s.positions[i].InstrumentID) == code && s.positions[i].PosiDirection == direction) return i;
        return -1;
    }
    static std::string FileBytes(const std::string& path) {
        std::string bytes;
        ReadWholeFile(path, bytes);
        return bytes;
    }
    long long volume_ = 1000000;
};

TEST_F(FaultTradeAutoOrders, AStopAndAConditionCrossedWhileTheLinkIsDownGoOnceAfterTheRefresh) {
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    OrderEntry& e = *frame_->Entry;
    ASSERT_TRUE(s.autoOrdersArmed);
    ASSERT_EQ(sim_->command("broker fill 00001234 full"), "OK");
    Watched m = Watch("m1707", 2100, "M1707"), cu = Watch("cu1707", 2000, "CU1707"), sr = Watch("SR709", 2200, "SR1709");
    ASSERT_TRUE(Until([&] { return m.Last() > 0 && cu.Last() > 0 && sr.Last() > 0; }));
    // A stop-loss of 2 of the 10 long soybean-meal lots; a condition order on copper that the
    // market will cross and stay beyond, and one on sugar that it will cross and leave again
    // (both need two successive prices, as does the stop).
    const int pm = PositionIndex("m1707", '2');
    ASSERT_GE(pm, 0);
    const double stop = m.Last() - 20 * m.trade.PriceTick;
    ASSERT_TRUE(s.PositionAddStop(pm, 2, stop, 0, 0, 0, 0));
    ASSERT_EQ(s.SaveStopOrders(pm, false), 0);
    const double cuLevel = cu.Last() + 10 * cu.trade.PriceTick, srLevel = sr.Last() + 10 * sr.trade.PriceTick;
    AddCondition(cu, cuLevel, 2);
    AddCondition(sr, srLevel, 2);
    const std::string stopPath = s.StopFilePath(s.positions[pm]), dealPath = e.conditions.Path();
    const std::string stopFile = FileBytes(stopPath), dealList = FileBytes(dealPath);
    ASSERT_GT(stopFile.size(), 8u);
    const LinkBook before = Broker();
    const uint64_t inserts = LibraryCalls(15);

    Drop();
    ASSERT_TRUE(Trade(m, stop - 5 * m.trade.PriceTick));
    ASSERT_TRUE(Trade(cu, cuLevel + 5 * cu.trade.PriceTick));
    ASSERT_TRUE(Trade(sr, srLevel + 5 * sr.trade.PriceTick));
    ASSERT_TRUE(Trade(sr, srLevel - 20 * sr.trade.PriceTick));
    // Nothing fired, nothing was used up, and nothing was put to the library.
    EXPECT_EQ(LibraryCalls(15), inserts);
    EXPECT_TRUE(e.tasks.empty());
    ASSERT_NE(s.positions[pm].Stops, nullptr);
    EXPECT_EQ(s.positions[pm].Stops->entries.size(), 1u);
    EXPECT_EQ(e.conditions.orders.size(), 2u);
    EXPECT_EQ(FileBytes(stopPath), stopFile);
    EXPECT_EQ(FileBytes(dealPath), dealList);

    // Back: once the refresh has the orders and positions, the stop and the copper condition
    // still hold on the prices as they stand and go, each once; the sugar one waits, armed.
    EndDrop();
    ASSERT_TRUE(Until([&] { return LibraryCalls(15) == inserts + 2 && e.tasks.empty(); }, 120000))
        << LibraryCalls(15) - inserts << " sent, " << e.tasks.size() << " tasks";
    ASSERT_TRUE(SettledAtTheBroker()) << "terminal " << Terminal().Line() << "\nbroker   " << Broker().Line();
    const LinkBook after = Broker();
    EXPECT_EQ(after.orders.size(), before.orders.size() + 2);
    auto held = [](const LinkBook& b, const std::string& key) {
        auto it = b.positions.find(key);
        return it == b.positions.end() ? 0 : it->second;
    };
    EXPECT_EQ(held(after, "m1707:2:1"), held(before, "m1707:2:1") - 2);
    EXPECT_EQ(held(after, "cu1707:2:1"), held(before, "cu1707:2:1") + 1);
    EXPECT_EQ(FileBytes(stopPath).size(), 8u);  // the fired entry left the file
    ASSERT_EQ(e.conditions.orders.size(), 1u);
    EXPECT_EQ(FieldText(e.conditions.orders[0].saved.Code), "SR709");
    EXPECT_EQ(FileBytes(dealPath).size(), 6u + 128u);
    // The market stays beyond both levels: nothing goes a second time.
    for (int k = 0; k < 4; ++k) sim_->advance(500);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(LibraryCalls(15), inserts + 2);
    EXPECT_EQ(Terminal().Line(), Broker().Line());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(FaultTradeAutoOrders, ACancelPressedWhileTheLinkIsDownSaysItWasNotSent) {
    ASSERT_TRUE(Trading()) << frame_->TradeWindow->Text("Label10");
    TradeSession& s = *frame_->Trade;
    ASSERT_EQ(sim_->command("broker fill 00001234 never"), "OK");
    const std::string ref = Send(Contract("m1707"), 2700, 2);
    ASSERT_TRUE(Until([&] { return ShownStatus(ref) == "已申报，未成交"; })) << ShownStatus(ref);
    Drop();
    // 撤单 on the order's row: the box says the cancel did not go; nothing was put to the
    // library and the order still works.
    plat::test::pumpUntilIdle();
    vcl::TListItems* rows = v_->Lists->XPListView1->Items();
    int row = -1;
    for (int i = 0; i < rows->Count(); ++i)
        if (rows->Item(i)->Data == s.FindOrder(ref.c_str())) row = i;
    ASSERT_GE(row, 0);
    rows->Item(row)->SetSelected(true);
    const uint64_t cancels = LibraryCalls(16);
    plat::test::expectMessageBox(Match("撤单未发送", "警告"), win::IDOK);
    v_->Lists->XPButton1->Click();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(LibraryCalls(16), cancels);
    EXPECT_EQ(ShownStatus(ref), "已申报，未成交");
    // Back, the list is the broker's: the order still works there; a cancel now goes.
    EndDrop();
    ASSERT_TRUE(SettledAtTheBroker()) << "terminal " << Terminal().Line() << "\nbroker   " << Broker().Line();
    EXPECT_EQ(ShownStatus(ref), "已申报，未成交");
    EXPECT_EQ(LibraryCalls(16), cancels);
    rows = v_->Lists->XPListView1->Items();
    for (int i = 0; i < rows->Count(); ++i) rows->Item(i)->SetSelected(rows->Item(i)->Data == s.FindOrder(ref.c_str()));
    v_->Lists->XPButton1->Click();
    ASSERT_TRUE(Until([&] { return ShownStatus(ref) == "未成交，已撤单"; })) << ShownStatus(ref);
    EXPECT_EQ(LibraryCalls(16), cancels + 1);
    ASSERT_TRUE(SettledAtTheBroker()) << "terminal " << Terminal().Line() << "\nbroker   " << Broker().Line();
    ExpectListsShowTheStores();
}

}  // namespace
