// A replay of quotes and trader replies through the trade session's dispatcher: the order
// returns, cancel errors and insert refusals arrive as reply records (as the simulator's
// stand-in library posts them), the session updates its stores and hands them to the order
// entry. Every OrderInsert / OrderAction and the task journal lines are checked in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "plat/test_msgbox.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

constexpr TradeHandle kTaskreplayRb{1, 2, 7};

class TaskReplayTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 15;
        session.autoOrdersArmed = true;
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kTaskreplayRb, 1, 0}});
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        hooks.forwardTrackTaskOrder = [this](const CZorqOrderField* o) { entry.TrackTaskOrder(o); };
        hooks.forwardTaskCancelError = [this](const char* b) { return entry.OnTaskCancelError(b); };
        hooks.forwardTaskInsertError = [this](const char* t) { entry.OnTaskInsertError(t); };
        script.Bind(entry.engine);
        entry.stops.settings.stopTrigger = 1;
        entry.engine.settings.timeOutS = 5;
        entry.engine.settings.reInputS = 1;
    }
    void TearDown() override {
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    int AddLong(int volume) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "rb2505");
        p.PosiDirection = '2';
        p.HedgeFlag = '1';
        p.Volume = volume;
        p.Handle = kTaskreplayRb;
        return session.positions.Add(p);
    }
    void Push(double last, double bid, double ask) {
        script.SetQuote(kTaskreplayRb, last, bid, ask, 3800, 3200);
        const auto& q = script.quotes[static_cast<uint32_t>(kTaskreplayRb.market) << 16 | kTaskreplayRb.contract];
        REALDATAEX none{};
        entry.CheckStopOrders(kTaskreplayRb, q.real, &none, q.ids);
    }
    // One order return (reply 21) as the library posts it.
    void Return(const char* ref, char status, char submit, int volume, int traded, const char* sys,
                const char* remark = "") {
        CZorqOrderField o = tradetest::MakeOrder(ref, "rb2505", '1', '1', volume, traded, status, submit, 3499);
        std::snprintf(o.OrderSysID, sizeof o.OrderSysID, "%s", sys);
        std::snprintf(o.Remark, sizeof o.Remark, "%s", remark);
        Reply(kReplyOrderReturn, 0, Rec(o));
    }
    void Second() {
        script.now += 1000;
        entry.OnTradeTimer();
    }
    std::vector<std::string> Events() const { return journal.Of(3015); }
    oetest::JournalSink journal;
    oetest::TaskScript script;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{4}; }};
};

TEST_F(TaskReplayTest, AStopClosedThroughATimeOutCancelAndAResend) {
    const int i = AddLong(3);
    session.PositionAddStop(i, 3, 3490, 0, 0, 0, 0);
    Push(3495, 3494, 3496);
    EXPECT_TRUE(script.calls.empty());
    Push(3490, 3489, 3491);  // the stop fires: a sell close at the bid
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].rfind("OrderInsert|rb2505|1|1|1|3489.000|3|2|对 rb2505(买,投) 执行止损", 0), 0u)
        << script.calls[0];
    Return("1", '3', '0', 3, 0, "");
    Return("1", '3', '3', 3, 0, "500001");
    Return("1", '1', '3', 3, 1, "500001");  // one lot traded
    for (int s = 0; s < 4; ++s) Second();
    EXPECT_EQ(script.calls.size(), 1u);
    Second();
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[1], "OrderAction|1|自动撤单");
    Push(3488, 3487, 3489);  // no second firing: the entry has left the stop list
    EXPECT_EQ(script.calls.size(), 2u);
    Return("1", '5', '1', 3, 1, "500001", "已撤单");
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[2].rfind("OrderInsert|rb2505|1|1|1|3487.000|2|2|", 0), 0u) << script.calls[2];
    Return("2", '0', '3', 2, 2, "500002");
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(journal.Of(3011), (std::vector<std::string>{"rb2505|1|1|1|3489.000|3|自动|1|0.000",
                                                          "rb2505|1|1|1|3487.000|2|自动|1|0.000"}));
    EXPECT_EQ(journal.Of(3013), (std::vector<std::string>{"1|自动"}));
    const std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].rfind("0|1|0|对 rb2505", 0), 0u);
    EXPECT_EQ(events[1], "0|1|0|5秒内未全部成交，撤单");
    EXPECT_EQ(events[2], "0|1|0|撤单成功");
    EXPECT_EQ(events[3].rfind("0|1|0|对 rb2505", 0), 0u);
    EXPECT_EQ(events[4], "0|1|0|全部成交");
    EXPECT_EQ(events[5], "0||0|所有任务均已结束");
    EXPECT_EQ(session.loginStep, 15);
}

TEST_F(TaskReplayTest, CancelErrorAndInsertRefusalRepliesReachTheTasks) {
    const int i = AddLong(2);
    session.PositionAddStop(i, 1, 3490, 0, 0, 0, 0);
    session.PositionAddStop(i, 1, 3480, 0, 0, 0, 0);
    Push(3480, 3479, 3481);  // both entries fire
    ASSERT_EQ(script.calls.size(), 2u);
    Return("1", '3', '3', 1, 0, "600001");
    // The second insert is refused after its acceptance (reply 6): its task fails.
    plat::test::expectMessageBox(plat::test::Match("平仓数量超过可平仓数量", "错误"), win::IDOK);
    const intptr_t refusal = lib.NewText("平仓数量超过可平仓数量");
    Reply(kReplyOrderInsertError, 1, refusal);
    EXPECT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(Events().back(), "0|1|2|平仓数量超过可平仓数量");
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);  // the dispatcher still reports it
    // The first one's cancel at the time-out is refused as all traded: swallowed.
    for (int s = 0; s < 5; ++s) Second();
    ASSERT_EQ(script.calls.size(), 3u);
    std::string buffer(13, '\0');
    buffer[0] = '1';
    buffer += "委托已全部成交，不可撤单";
    Reply(kReplyOrderActionError, 1, lib.NewBuffer(buffer.data(), buffer.size() + 1));
    EXPECT_EQ(hooks.count("OnTaskCancelError"), 1);
    EXPECT_TRUE(journal.Of(3014).empty());
    Return("1", '0', '3', 1, 1, "600001");
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(Events().back(), "0||1|所有任务均已结束，其中1个任务失败");
    EXPECT_TRUE(lib.everyBufferOnce());
}

}  // namespace
