// The order entry over a lost broker link: the stops, condition orders, opening-trigger
// orders and order tasks wait (armed, nothing used up) until the reconnect's refresh has
// brought the orders and positions back and then act on the prices as they stand; an
// automatic order the library refused because the link had gone goes back armed; what the
// user sends meanwhile is refused with a box saying it was not sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

[[maybe_unused]] auto* const kLinkOutageTestEnv = plat::test::installEnv();

using tradetest::MakeOrder;
using tradetest::SessionFixture;
constexpr TradeHandle kLoRb{1, 2, 7};

class LinkOutageTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        session.autoOrdersArmed = true;
        LoadContracts();
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
        script.Bind(entry.engine);
        script.SetQuote(kLoRb, 3500, 3499, 3501, 3800, 3200);
        entry.quoteHistory = [this](TradeHandle) { return &history; };
        entry.stops.settings.stopTrigger = 1;
        entry.queries.nameRecord = [this](TradeHandle h) { return SameHandle(h, kLoRb) ? &Quote().ids : nullptr; };
        entry.queries.realtimeRecord = [this](TradeHandle h) { return SameHandle(h, kLoRb) ? &Quote().real : nullptr; };
        entry.engine.onLogLine = [this](const std::string& l) {
            const size_t at = l.find("> ");
            log.push_back(l.empty() || at == std::string::npos ? l : l.substr(at + 2));
        };
        auto keep = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return win::IDYES;
        };
        entry.listCommands.box = entry.panels.box = entry.firer.box = entry.engine.box = entry.box = keep;
        entry.listCommands.setting = [](const char* key) { return std::strcmp(key, "DirectCancelOrder") == 0 ? 1 : 0; };
        // The refresh of the reconnect as the trade window starts it: the positions and their
        // stops go, to come back from the query and the stop files.
        hooks.actions["XPButton4Click:sender"] = [this] {
            session.ReleaseAllStopOrders();
            session.positions.RemoveAll();
        };
        hooks.actions["OnLinkRestored"] = [this] { entry.OnLinkRestored(); };
    }
    void TearDown() override {
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    void LoadContracts() {
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kLoRb, 1, 10}});
    }
    oetest::TaskScript::Quote& Quote() { return script.quotes.begin()->second; }
    int AddLong(int volume) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "rb2505");
        p.PosiDirection = '2';
        p.HedgeFlag = '1';
        p.Volume = volume;
        p.Handle = kLoRb;
        return session.positions.Add(p);
    }
    // A condition order on rb2505's last price (at or above the level), fixed-price buy open.
    void AddCondition(double level, double price) {
        ConditionOrder o{};
        CopyField(o.saved.Code, "rb2505");
        o.saved.Direction = '0';
        o.saved.Offset = '0';
        o.saved.Hedge = '1';
        o.saved.Consecutive = 1;
        o.saved.TriggerKind = 0;
        o.saved.PriceKind = 2;
        o.saved.Volume = 1;
        o.saved.Trigger = level;
        o.saved.FixedPrice = price;
        o.Contract = kLoRb;
        o.resolved = true;
        entry.conditions.orders.push_back(o);
        ASSERT_TRUE(entry.conditions.Save());
    }
    void Push(double last) {
        script.SetQuote(kLoRb, last, last - 1, last + 1, 3800, 3200);
        entry.CheckStopOrders(kLoRb, Quote().real, &history, Quote().ids);
    }
    void Drop() {
        if (!warned_)
            plat::test::expectMessageBox(plat::test::Match("与交易服务器的网络连接已断开", "警告"), win::IDOK);
        warned_ = true;
        Reply(kReplyConnectionState, 0, -1);
        ASSERT_TRUE(session.LinkDown());
    }
    // Back: the refresh's order query ends, then its position query with these long lots.
    void Reconnect(int longVolume) {
        Reply(kReplyConnectionState, 0, 1);
        Reply(kReplyOrder, 0, 0);
        if (longVolume > 0) AddLong(longVolume);
        Reply(kReplyInvestorPosition, 0, 0);
    }
    std::vector<std::string> Inserts() const {
        std::vector<std::string> v;
        for (const auto& c : script.calls)
            if (c.rfind("OrderInsert", 0) == 0) v.push_back(c);
        return v;
    }
    int Actions() const {
        return static_cast<int>(std::count_if(script.calls.begin(), script.calls.end(),
                                              [](const std::string& c) { return c.rfind("OrderAction", 0) == 0; }));
    }
    std::string StopFile() {
        std::string bytes;
        ReadWholeFile(session.StopFilePath(session.positions[0]), bytes);
        return bytes;
    }
    std::string ConditionFile() {
        std::string bytes;
        ReadWholeFile(entry.conditions.Path(), bytes);
        return bytes;
    }
    bool Logged(const std::string& part) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    oetest::JournalSink journal;
    oetest::TaskScript script;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{12}; }};
    REALDATAEX history{};
    std::vector<std::string> boxes, log;
    bool warned_ = false;
};

TEST_F(LinkOutageTest, TriggersCrossedWhileTheLinkIsDownWaitArmedAndGoOnThePricesAfterTheRefresh) {
    const int i = AddLong(3);
    ASSERT_TRUE(session.PositionAddStop(i, 2, 3400, 0, 0, 0, 0));
    ASSERT_EQ(session.SaveStopOrders(i, false), 0);
    AddCondition(3600, 3601);
    CZorqOrderField pending = MakeOrder("10000001", "rb2505", '1', '1', 1, 0, 'p', '0', 3450);
    session.orders.Add(pending);
    const std::string stops = StopFile(), conditions = ConditionFile();
    ASSERT_GT(stops.size(), 8u);

    Drop();
    // The condition's level and then the stop's are crossed: nothing fires, nothing is used up.
    Push(3650);
    Push(3390);
    entry.pending.SubmitPendingOrders(nullptr);
    entry.OnTradeTimer();
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_TRUE(journal.Of(3009).empty());  // no stop fired
    EXPECT_TRUE(entry.conditions.ReadFiredLog().empty());
    EXPECT_FALSE(Logged("任务暂停"));
    EXPECT_EQ(StopFile(), stops);
    EXPECT_EQ(ConditionFile(), conditions);
    ASSERT_EQ(entry.conditions.orders.size(), 1u);
    EXPECT_EQ(session.orders[0].OrderStatus, 'p');

    // "Connecting" on the way is still down; once connected the refresh starts, and until its
    // orders and positions are in the automatic orders still wait.
    Reply(kReplyConnectionState, 0, 0);
    Reply(kReplyConnectionState, 0, 1);
    EXPECT_EQ(hooks.count("XPButton4Click:sender"), 1);
    EXPECT_TRUE(session.AutoOrdersHeld());
    Push(3650);
    Reply(kReplyOrder, 0, 0);
    Push(3650);
    EXPECT_TRUE(script.calls.empty());
    ASSERT_EQ(entry.conditions.orders.size(), 1u);

    // The positions come back with their stop from its file; on the prices as they stand now
    // the stop still holds and goes, the condition no longer does and stays armed; the
    // opening-trigger order is submitted as after a login.
    Push(3390);
    AddLong(3);
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_FALSE(session.AutoOrdersHeld());
    EXPECT_EQ(hooks.count("OnLinkRestored"), 1);
    const std::vector<std::string> sent = Inserts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("OrderInsert|rb2505|1|1|1|3389.000|2|2|对 rb2505(买,投) 执行止损", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind("OrderInsert|rb2505|1|1|1|3450.000|1|2|", 0), 0u) << sent[1];
    EXPECT_EQ(StopFile().size(), 8u);  // the fired entry left it
    EXPECT_EQ(ConditionFile(), conditions);
    EXPECT_EQ(session.orders.GetSize(), 0);  // the opening-trigger order went
    // Armed as ever: the condition's level reached again fires it, once.
    Push(3650);
    ASSERT_EQ(Inserts().size(), 3u);
    EXPECT_EQ(Inserts()[2].rfind("OrderInsert|rb2505|0|0|1|3601.000|1|2|条件单: rb2505(最新价) >= 3600", 0), 0u);
    EXPECT_TRUE(entry.conditions.orders.empty());
    Push(3650);
    EXPECT_EQ(Inserts().size(), 3u);
}

TEST_F(LinkOutageTest, AnExchangeOpenReportedDuringTheHoldFiresItsConditionOrdersAfterTheRefresh) {
    AddCondition(3600, 3601);
    entry.conditions.orders[0].saved.TriggerKind = 2;  // on the exchange's open
    ASSERT_TRUE(entry.conditions.Save());
    const std::string conditions = ConditionFile();
    Drop();
    entry.FireOpenConditionOrders("SHFE");
    // Connected again, the refresh still running: the report comes twice, another exchange's too.
    Reply(kReplyConnectionState, 0, 1);
    entry.FireOpenConditionOrders("shfe");
    entry.FireOpenConditionOrders("DCE");
    EXPECT_TRUE(script.calls.empty());
    ASSERT_EQ(entry.conditions.orders.size(), 1u);
    EXPECT_EQ(ConditionFile(), conditions);
    Reply(kReplyOrder, 0, 0);
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_FALSE(session.AutoOrdersHeld());
    ASSERT_EQ(Inserts().size(), 1u);
    EXPECT_EQ(Inserts()[0].rfind("OrderInsert|rb2505|0|0|1|3601.000|1|2|", 0), 0u) << Inserts()[0];
    EXPECT_TRUE(entry.conditions.orders.empty());
    EXPECT_EQ(entry.conditions.ReadFiredLog().size(), 1u);
    // A later hold that its session ended remembers nothing for the next one.
    AddCondition(3600, 3601);
    entry.conditions.orders[0].saved.TriggerKind = 2;
    Drop();
    entry.FireOpenConditionOrders("SHFE");
    session.EndSession();
    Account();
    LoadContracts();
    session.loginStep = 12;
    session.autoOrdersArmed = true;
    entry.FireOpenConditionOrders("DCE");
    entry.OnLinkRestored();
    EXPECT_EQ(Inserts().size(), 1u);
    EXPECT_EQ(entry.conditions.orders.size(), 1u);
}

TEST_F(LinkOutageTest, AnAutomaticOrderTheLinkRefusedUnsentGoesBackArmed) {
    // Two entries of a split position (today's lot first, then yesterday's) and a whole stop.
    const int today = AddLong(1), older = AddLong(1);
    session.positions[today].Part = 2;
    session.positions[older].Part = 1;
    ASSERT_TRUE(session.PositionAddStop(today, 2, 3400, 0, 0, 0, 0));
    ASSERT_EQ(session.positions[older].Stops, session.positions[today].Stops);
    ASSERT_EQ(session.SaveStopOrders(today, false), 0);
    AddCondition(99999, 1);  // never reached: the fired one is the second
    AddCondition(3600, 3601);
    const std::string stops = StopFile(), conditions = ConditionFile();

    // The link goes before the library could send: both close tasks and the condition's task
    // are refused unsent ("未登录"), and each goes back to what it came from, saved.
    for (int k = 0; k < 3; ++k) script.insertAnswers.push_back({-1, "未登录"});
    Push(3390);
    ASSERT_EQ(Inserts().size(), 2u);
    Push(3650);
    ASSERT_EQ(Inserts().size(), 3u);
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(entry.engine.failures, 0);
    EXPECT_TRUE(Logged("未发出，已恢复为等待触发。"));
    ASSERT_NE(session.positions[today].Stops, nullptr);
    ASSERT_EQ(session.positions[today].Stops->entries.size(), 1u);
    EXPECT_EQ(session.positions[today].Stops->entries[0].Volume, 2);
    EXPECT_EQ(StopFile(), stops);
    ASSERT_EQ(entry.conditions.orders.size(), 2u);
    EXPECT_DOUBLE_EQ(entry.conditions.orders[1].saved.Trigger, 3600);
    EXPECT_EQ(ConditionFile(), conditions);
    EXPECT_TRUE(entry.conditions.ReadFiredLog().empty());

    // Sent when the library can: each once.
    Push(3390);
    Push(3650);
    const std::vector<std::string> sent = Inserts();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].rfind("OrderInsert|rb2505|1|3|1|3389.000|1|2|", 0), 0u) << sent[3];
    EXPECT_EQ(sent[4].rfind("OrderInsert|rb2505|1|1|1|3389.000|1|2|", 0), 0u) << sent[4];
    EXPECT_EQ(sent[5].rfind("OrderInsert|rb2505|0|0|1|3601.000|1|2|", 0), 0u) << sent[5];
    EXPECT_EQ(entry.conditions.ReadFiredLog().size(), 1u);
    EXPECT_EQ(entry.conditions.orders.size(), 1u);
    // A refusal for any other reason uses the stop up as before.
    session.ReleaseAllStopOrders();
    ASSERT_TRUE(session.PositionAddStop(older, 1, 3400, 0, 0, 0, 0));
    script.insertAnswers.push_back({-1, "平仓数量超过可平仓数量"});
    Push(3390);
    EXPECT_TRUE(Logged("错误: 任务无法完成。平仓数量超过可平仓数量"));
    EXPECT_TRUE(session.positions[older].Stops->entries.empty());
}

TEST_F(LinkOutageTest, WhatTheUserSendsWhileTheLinkIsDownIsRefusedSayingItWasNotSent) {
    AddLong(3);
    CZorqOrderField working = MakeOrder("1", "rb2505", '0', '0', 2, 0, '3', '3', 3490);
    CopyField(working.OrderSysID, "100001");
    session.orders.Add(working);
    session.orders.Add(MakeOrder("10000001", "rb2505", '1', '1', 1, 0, 'p', '0', 3450));
    AddCondition(3600, 3601);
    window.SetText("ComboBox1001", "rb2505");
    Drop();
    const std::string order = std::string("警告:") + kLinkDownOrderText;
    const std::string modify = std::string("警告:") + kLinkDownModifyText;
    const std::string cancel = std::string("警告:") + kLinkDownCancelText;
    struct Row {
        const char* what;
        std::function<void()> press;
        std::string box;
    };
    const Row rows[] = {
        {"撤单", [&] { entry.listCommands.OnOrderCancelClick({0}); }, cancel},
        {"全部撤单", [&] { entry.listCommands.OnOrderCancelAllClick(); }, cancel},
        {"double click", [&] { entry.listCommands.XPListView1LButtonDblClk(0); }, cancel},
        {"a panel's cancel", [&] { entry.working.CancelContractOrders(kLoRb, 0); }, cancel},
        {"in-place price", [&] { entry.listCommands.ModifyPrice("1", 3495); }, modify},
        {"a panel's modify", [&] { entry.working.MoveOrdersBySide(kLoRb, '0', '1', 3495); }, modify},
        {"a panel's order", [&] { entry.panels.SendOrder(kLoRb, '0', '0', '1', 3500, 1); }, order},
        {"the ticket", [&] { entry.forms.SubmitManualOrder(true, '0'); }, order},
        {"快捷平仓", [&] { entry.listCommands.PositionQuick(0, {0}, 1, true); }, order},
        {"全部平仓", [&] { entry.XPButton60Click(); }, order},
        {"a condition by hand", [&] { entry.firer.FireConditionOrder(0, nullptr); }, order},
    };
    for (const Row& r : rows) {
        boxes.clear();
        r.press();
        EXPECT_EQ(boxes, std::vector<std::string>{r.box}) << r.what;
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(entry.panels.CheckOrder(kLoRb, 3500, 1), 8);
    EXPECT_EQ(entry.panels.ModifyOrder(&session.orders[0], 3495, 0), 9);
    EXPECT_EQ(session.orders[0].OrderStatus, '3');
    EXPECT_EQ(entry.conditions.orders.size(), 1u);
    // An opening-trigger order needs no broker to be cancelled.
    boxes.clear();
    entry.listCommands.OnOrderCancelClick({1});
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(session.orders.GetSize(), 1);
    EXPECT_TRUE(script.calls.empty());

    // Back (the refresh still running): what the user sends goes again.
    Reply(kReplyConnectionState, 0, 1);
    boxes.clear();
    EXPECT_EQ(entry.listCommands.OnOrderCancelClick({0}), 1);
    EXPECT_EQ(Actions(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(entry.panels.CheckOrder(kLoRb, 3500, 1), 0);
}

TEST_F(LinkOutageTest, TasksWaitOverTheOutageAndFollowTheRefreshedOrdersAndPositions) {
    AddLong(3);
    // A reverse: its close goes and works at the exchange, its open waits behind it.
    OrderScript close, open;
    CopyField(close.code, "rb2505");
    close.description = "反手（平仓）";
    close.direction = '1';
    close.offset = '1';
    close.hedge = '1';
    close.volume = 2;
    open = close;
    open.description = "反手（开仓）";
    open.offset = '0';
    open.chained = true;
    entry.tasks = {close, open};
    entry.engine.StartOrderTasks();
    ASSERT_EQ(Inserts().size(), 1u);
    oetest::OrderReturn(entry, session, "1", "rb2505", '3', 2, 0, "100001");
    Drop();
    // Its time-out passes over the outage: no cancel can go, none is tried.
    for (int k = 0; k < 10; ++k) {
        script.now += 1000;
        entry.OnTradeTimer();
    }
    EXPECT_EQ(Actions(), 0);
    EXPECT_EQ(entry.tasks.size(), 2u);
    // A close of three lots queued meanwhile waits too.
    OrderScript more = close;
    more.description = "快捷平仓";
    more.volume = 3;
    entry.tasks.push_back(more);
    entry.engine.RunOrderTasks();
    EXPECT_EQ(Inserts().size(), 1u);
    EXPECT_TRUE(Logged("交易服务器已断开，任务暂停，重新连接后继续。"));

    // The refresh lists the close all traded (its return was lost) and one lot left: the open
    // goes, and the waiting close only for the lot the positions still hold.
    hooks.actions["XPButton4Click:sender"] = [this] {
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.orders[session.FindOrder("1")].OrderStatus = '0';
        session.orders[session.FindOrder("1")].VolumeTraded = 2;
    };
    Reconnect(1);
    const std::vector<std::string> sent = Inserts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].rfind("OrderInsert|rb2505|1|0|1|3499.000|2|2|反手（开仓）", 0), 0u) << sent[1];
    EXPECT_EQ(sent[2].rfind("OrderInsert|rb2505|1|1|1|3499.000|1|2|快捷平仓", 0), 0u) << sent[2];
    EXPECT_EQ(Actions(), 0);
    // A held close whose position the refresh shows gone is not sent.
    Drop();
    OrderScript gone = close;
    gone.description = "平空";
    gone.direction = '0';
    entry.tasks.push_back(gone);
    entry.engine.RunOrderTasks();
    Reconnect(1);
    EXPECT_EQ(Inserts().size(), 3u);
    EXPECT_TRUE(Logged("错误: 持仓已不存在，[平空]无法完成。"));
}

}  // namespace
