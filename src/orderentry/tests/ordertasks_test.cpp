/*
 * Drives the engine that works through a list of order tasks, with scripted quotes, order
 * references and clock in place of a live trading connection. A test fills entry.tasks and calls
 * StartOrderTasks, which prices and sends what can go out at once; Return then feeds order returns
 * back, and Second moves the clock and runs a monitoring pass. Results are read from the recorded
 * API calls, the log and the journal entries. Login step 15 is the idle state and 20 a running
 * batch or one whose failure summary is still showing, so a test that starts another batch after a
 * failure presses the button first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;
// SetUp uses these handles both in the contract table and for the quotes; the two must agree for a
// task's code to lead to its price.
constexpr TradeHandle kOrdertasksRb{1, 2, 7};
constexpr TradeHandle kCu{1, 2, 9};

// Builds a task from CTP-style characters: direction '0' buys and '1' sells, offset '0' opens and
// '1' closes. The mode picks the pricing rule. Price, timeout, chained and the stop levels keep
// the defaults of OrderScript unless the test sets them afterwards.
OrderScript Task(const char* code, char dir, char offset, int volume, int mode = 0, int kind = 0,
                 const char* desc = "任务") {
    OrderScript t;
    std::snprintf(t.code, sizeof t.code, "%s", code);
    t.description = desc;
    t.direction = dir;
    t.offset = offset;
    t.hedge = '1';
    t.volume = volume;
    t.priceKind = mode;
    t.kind = kind;
    return t;
}

// Joins the session fixture to an OrderEntry whose calls, log lines and message boxes are all
// recorded, so each test can compare exact text.
class TaskEngineTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 15;
        // The 1 and the 10 are the price ticks, which is why one tick of offset moves rb by 1 and
        // cu by 10 in the expected prices.
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kOrdertasksRb, 1, 0}, {"SHFE", "cu2506", kCu, 10, 0}});
        script.Bind(entry.engine);
        // The prices are last, bid, ask, upper limit and lower limit.
        script.SetQuote(kOrdertasksRb, 3500, 3499, 3501, 3800, 3200);
        script.SetQuote(kCu, 70000, 69990, 70010, 75000, 65000);
        // One tick beyond the opposite side: an rb buy goes out at 3501 + 1 = 3502, a cu buy at
        // 70010 + 10 = 70020.
        entry.engine.settings.priceOffset = 1;
        entry.engine.onLogLine = [this](const std::string& l) { allLog.push_back(l); };
        // The answer is read when the box is shown, so a test can change it between two button
        // presses.
        entry.engine.box = [this](const std::string& text, const char*, unsigned) {
            boxes.push_back(text);
            return answer;
        };
    }
    // Positions are not cleared here; the test that adds some removes them itself.
    void TearDown() override {
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    // A recorded insert reads code, direction, offset, hedge, price, volume, price type (1 market,
    // 2 limit) and description. Cancels and queries are left out, so use script.calls where those
    // matter too.
    std::vector<std::string> Inserts() const {
        std::vector<std::string> v;
        for (const auto& c : script.calls)
            if (c.rfind("OrderInsert", 0) == 0) v.push_back(c);
        return v;
    }
    // The log without its time prefixes.
    std::vector<std::string> Log() const {
        std::vector<std::string> v;
        for (const auto& l : entry.engine.log) {
            // A line without the "> " separator is kept whole, and so is an empty one.
            const size_t at = l.find("> ");
            v.push_back(l.empty() || at == std::string::npos ? l : l.substr(at + 2));
        }
        return v;
    }
    // Any line written since the case began (the log itself is cleared when a batch ends).
    bool Logged(const std::string& line) const {
        for (const auto& l : allLog) {
            const size_t at = l.find("> ");
            if ((l.empty() || at == std::string::npos ? l : l.substr(at + 2)) == line) return true;
        }
        return false;
    }
    // Filled by the onLogLine hook and not emptied between the rounds of a looping test, unlike
    // script.calls, which those loops clear.
    std::vector<std::string> allLog;
    // Status follows CTP: '0' all traded, '1' partly traded, '3' queued without a trade, '5'
    // cancelled. The traded count is the order's running total, and an empty sys means that the
    // exchange has not numbered the order yet.
    void Return(const char* ref, const char* code, char status, int volume, int traded, const char* sys = "",
                const char* remark = "") {
        oetest::OrderReturn(entry, session, ref, code, status, volume, traded, sys, remark);
    }
    // The clock moves before the pass, so the nth call after sending sees exactly n seconds gone.
    void Second() {
        script.now += 1000;
        entry.engine.MonitorOrderTasks();
    }
    // The journal and the script are declared before the entry, so they are built first and
    // outlive it.
    oetest::JournalSink journal;
    oetest::TaskScript script;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{12}; }};
    std::vector<std::string> boxes;
    int answer = win::IDYES;
};

TEST_F(TaskEngineTest, ReversingTwoPositionsSendsEachOpenAfterItsClose) {
    OrderScript a = Task("rb2505", '1', '1', 2, 0, 0, "反手A");
    OrderScript b = Task("cu2506", '0', '1', 1, 0, 0, "反手B");
    OrderScript a2 = Task("rb2505", '1', '0', 2, 0, 0, "开A");
    OrderScript b2 = Task("cu2506", '0', '0', 1, 0, 0, "开B");
    // A chained task waits for the one just before it in the list, so each open must directly
    // follow its own close.
    a2.chained = b2.chained = true;
    entry.tasks = {a, a2, b, b2};
    entry.engine.StartOrderTasks();
    EXPECT_EQ(session.loginStep, 20);
    EXPECT_EQ(entry.engine.buttonCaption, "中止");
    // Both closes leave in the first pass. The rb sell is priced 3499 - 1 = 3498 and the cu buy
    // 70010 + 10 = 70020; the two opens are held back.
    ASSERT_EQ(Inserts(), (std::vector<std::string>{"OrderInsert|rb2505|1|1|1|3498.000|2|2|反手A",
                                                   "OrderInsert|cu2506|0|1|1|70020.000|1|2|反手B"}));
    // B's close fills first: B's open goes, A's stays back.
    Return("2", "cu2506", '0', 1, 1, "100002");
    // References count up in sending order, so "2" is the cu close and its open becomes "3".
    ASSERT_EQ(Inserts().size(), 3u);
    EXPECT_EQ(Inserts()[2], "OrderInsert|cu2506|0|0|1|70020.000|1|2|开B");
    // Being queued with nothing traded is no fill, so the chained open must still wait.
    Return("1", "rb2505", '3', 2, 0, "100001");
    EXPECT_EQ(Inserts().size(), 3u);
    Return("1", "rb2505", '0', 2, 2, "100001");
    ASSERT_EQ(Inserts().size(), 4u);
    EXPECT_EQ(Inserts()[3], "OrderInsert|rb2505|1|0|1|3498.000|2|2|开A");
    Return("3", "cu2506", '0', 1, 1, "100003");
    Return("4", "rb2505", '0', 2, 2, "100004");
    // A batch without failures cleans up by itself: the last fill empties the list and the log and
    // restores step and caption with no button press.
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(session.loginStep, 15);
    EXPECT_EQ(entry.engine.buttonCaption, "确认");
    EXPECT_TRUE(entry.engine.log.empty());
    // Entries follow the order of sending, not of the list, so the cu open comes before the rb
    // open.
    EXPECT_EQ(journal.Of(3011), (std::vector<std::string>{
                                    "rb2505|1|1|1|3498.000|2|自动|0|0.000", "cu2506|0|1|1|70020.000|1|自动|0|0.000",
                                    "cu2506|0|0|1|70020.000|1|自动|0|0.000", "rb2505|1|0|1|3498.000|2|自动|0|0.000"}));
    // Each accepted insert gives error code 0 and its reference; a refused one gives 1, no
    // reference and the text.
    EXPECT_EQ(journal.Of(3012), (std::vector<std::string>{"0|1", "0|2", "0|3", "0|4"}));
    const std::vector<std::string> events = journal.Of(3015);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "0|0|0|反手A");
    EXPECT_EQ(events.back(), "0||0|所有任务均已结束");
    EXPECT_EQ(std::count(events.begin(), events.end(), "0|0|0|全部成交"), 4);
}

TEST_F(TaskEngineTest, AFailedCloseDropsItsChainedOpen) {
    OrderScript close = Task("rb2505", '1', '1', 1, 0, 0, "平A");
    OrderScript open = Task("rb2505", '1', '0', 1, 0, 0, "开A");
    open.chained = true;
    entry.tasks = {close, open};
    // This refusal is used up by the next insert. The log and journal keep only the words before
    // "Server message:".
    script.insertAnswers.push_back({4, "报单数量不合法Server message: x"});
    entry.engine.StartOrderTasks();
    EXPECT_EQ(Inserts().size(), 1u);
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_TRUE(Logged("错误: 任务无法完成。报单数量不合法"));
    EXPECT_TRUE(Logged("由于前一任务未能完成，[开A]已被撤销。"));
    // Just the refused close counts as failed; the open withdrawn with it does not add to the
    // number.
    EXPECT_TRUE(Logged("所有任务均已结束，其中 1 个任务失败。"));
    EXPECT_EQ(entry.engine.buttonCaption, "确定");
    EXPECT_EQ(session.loginStep, 20);  // the summary stays until the button is pressed
    EXPECT_EQ(journal.Of(3012), (std::vector<std::string>{"1||报单数量不合法"}));
    const std::vector<std::string> tail = {"0|0|2|报单数量不合法", "0|0|0|开A", "0|0|2|因前置任务未完成而撤销",
                                           "0||1|所有任务均已结束，其中1个任务失败"};
    const std::vector<std::string> events = journal.Of(3015);
    ASSERT_GE(events.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()), tail);
    // Once the batch is over the button only dismisses the summary, so no question is asked.
    entry.engine.XPButton19Click();
    EXPECT_EQ(session.loginStep, 15);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TaskEngineTest, TimeOutCancelAfterAPartialFillWithAndWithoutReInput) {
    for (int reInput = 1; reInput >= 0; --reInput) {
        SCOPED_TRACE(reInput);
        script.calls.clear();
        entry.engine.settings.reInput = reInput;
        entry.tasks = {Task("rb2505", '0', '1', 3, 0, 0, "平空")};
        entry.engine.StartOrderTasks();
        // nextRef keeps rising over both rounds, so the reference of the order just sent is worked
        // out rather than fixed.
        const std::string ref = std::to_string(script.nextRef - 1);
        // One of three lots is filled, which leaves two for a possible second order.
        Return(ref.c_str(), "rb2505", '1', 3, 1, "200001");
        for (int s = 0; s < 4; ++s) Second();
        EXPECT_EQ(script.calls.size(), 1u);
        Second();  // 5 s: cancelled
        ASSERT_EQ(script.calls.size(), 2u);
        EXPECT_EQ(script.calls[1], "OrderAction|" + ref + "|自动撤单");
        EXPECT_EQ(journal.Of(3013).back(), ref + "|自动");
        Second();  // a cancel asked for is not asked again
        EXPECT_EQ(script.calls.size(), 2u);
        // The quote moves before the cancel is confirmed, which proves that the new order is
        // priced afresh: 3511 + 1 = 3512, for the 3 - 1 = 2 lots left.
        script.SetQuote(kOrdertasksRb, 3510, 3509, 3511);
        Return(ref.c_str(), "rb2505", '5', 3, 1, "200001");
        if (reInput) {
            EXPECT_TRUE(Logged("委托 " + ref + " 撤单成功。"));
            ASSERT_EQ(script.calls.size(), 3u);
            EXPECT_EQ(script.calls[2], "OrderInsert|rb2505|0|1|1|3512.000|2|2|平空");
            const std::string again = std::to_string(script.nextRef - 1);
            Return(again.c_str(), "rb2505", '0', 2, 2, "200002");
        } else {
            // Without re-input a confirmed timeout cancel completes the task even though only one
            // lot was filled, and the batch ends with no failure.
            EXPECT_TRUE(Logged("委托 " + ref + " 撤单成功，任务完成。"));
            EXPECT_EQ(script.calls.size(), 2u);
        }
        EXPECT_TRUE(entry.tasks.empty());
        EXPECT_EQ(journal.Of(3015).back(), "0||0|所有任务均已结束");
    }
}

TEST_F(TaskEngineTest, NoExchangeOrderNumberFailsAtTwentySecondsAcrossTheTickWrap) {
    struct Row {
        int timeout;
        int warnings;   // passes that only warn
        int failAfter;  // seconds after sending
        const char* log;
    };
    // The task fails at the later of 20 seconds and its own timeout. With 5, the passes at seconds
    // 5 to 19 each warn, which makes 15, and the pass at 20 fails it; with 30 the first pass past
    // the timeout is already the failing one.
    const Row rows[] = {
        {5, 15, 20, "错误: 由于委托号为空，20 秒内未能撤单。[任务]无法完成。"},
        {30, 0, 30, "错误: 由于委托号为空，30 秒内未能撤单。[任务]无法完成。"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.timeout);
        // This is 4096 ms below the 32-bit limit, so the fifth pass reads a small clock value.
        // Elapsed time must come from an unsigned difference; comparing the raw values would break
        // here.
        script.now = 0xFFFFF000u;  // the wrap comes 4 s after sending
        script.calls.clear();
        entry.engine.log.clear();
        OrderScript t = Task("rb2505", '1', '1', 1);
        t.timeout = r.timeout;
        entry.tasks = {t};
        entry.engine.StartOrderTasks();
        const std::string ref = std::to_string(script.nextRef - 1);
        // The order is known to be queued but has no exchange number, so there is nothing a cancel
        // could name.
        Return(ref.c_str(), "rb2505", '3', 1, 0, "");
        for (int s = 1; s <= r.failAfter && !entry.tasks.empty(); ++s) {
            Second();
            if (s < r.failAfter) {
                EXPECT_FALSE(entry.tasks.empty()) << s;
            }
        }
        EXPECT_TRUE(entry.tasks.empty());
        EXPECT_TRUE(Logged(r.log));
        int warnings = 0;
        // The engine's own log still holds the lines because a failed batch keeps them until the
        // button is pressed; it was emptied above, so the count covers this row alone.
        for (const auto& l : Log()) warnings += l.rfind("异常: ", 0) == 0;
        EXPECT_EQ(warnings, r.warnings);
        EXPECT_EQ(script.calls.size(), 1u);  // nothing to cancel
        // The last event is the batch summary, so the task's own failure is the one before it.
        EXPECT_EQ(journal.Of(3015)[journal.Of(3015).size() - 2],
                  "0|0|2|委托号为空，" + std::to_string(r.failAfter) + "秒内未能撤单，任务失败");
        entry.engine.XPButton19Click();
    }
}

TEST_F(TaskEngineTest, ASentTaskWithoutAnyOrderReturnFailsAfterTwentySeconds) {
    // 1024 ms below the limit: the clock wraps on the second pass. No order return is ever fed in,
    // yet the same 20-second rule applies.
    script.now = 0xFFFFFC00u;
    entry.tasks = {Task("rb2505", '1', '1', 1)};
    entry.engine.StartOrderTasks();
    for (int s = 1; s < 20; ++s) Second();
    EXPECT_EQ(entry.tasks.size(), 1u);
    Second();
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_TRUE(Logged("错误: 由于委托号为空，20 秒内未能撤单。[任务]无法完成。"));
    EXPECT_TRUE(Logged("所有任务均已结束，其中 1 个任务失败。"));
}

TEST_F(TaskEngineTest, LimitFallbackSendsAtTheOtherSideUnwatched) {
    // The market sits at its lower limit with no bid, so a sell has no opposite side to price
    // from.
    script.SetQuote(kOrdertasksRb, 3200, 0, 3200, 3800, 3200);
    for (int onLimit = 1; onLimit >= 0; --onLimit) {
        SCOPED_TRACE(onLimit);
        script.calls.clear();
        entry.engine.settings.actionOnLimitS = onLimit;
        entry.tasks = {Task("rb2505", '1', '1', 1, 0, 1, "止损")};
        entry.engine.StartOrderTasks();
        // With the setting on, the task ends as soon as the order is accepted, although no fill
        // has come; with it off, it ends as a failure.
        EXPECT_TRUE(entry.tasks.empty());
        if (onLimit) {
            // The ask is used as it stands, without the usual tick of offset: 3200, not 3199.
            ASSERT_EQ(Inserts(), (std::vector<std::string>{"OrderInsert|rb2505|1|1|1|3200.000|1|2|止损"}));
            EXPECT_TRUE(Logged("警告: 没有买盘，可能为跌停状态。使用卖一价下单（可能无法成交）。"));
            EXPECT_TRUE(Logged("完成: 下单完毕，委托号-" + std::to_string(script.nextRef - 1) + "。"));
        } else {
            EXPECT_TRUE(Inserts().empty());
            EXPECT_TRUE(Logged("错误: 没有买盘，任务无法完成。"));
            EXPECT_EQ(journal.Of(3015)[journal.Of(3015).size() - 2], "0|1|2|没有买盘，任务无法完成");
            entry.engine.XPButton19Click();
        }
    }
}

TEST_F(TaskEngineTest, LimitFallbackNeedsAPriceOnTheOtherSide) {
    // The empty bid and an ask holding only the no-value marker: no fallback (which would go
    // out at price 0, a market order); the task fails for the missing bid.
    script.SetQuote(kOrdertasksRb, 3200, 0, 0, 3800, 3200);
    // Quotes are keyed by market in the high 16 bits and contract in the low ones. The marker is
    // the lowest 32-bit integer and is written over the ask that SetQuote put there.
    script.quotes[static_cast<uint32_t>(kOrdertasksRb.market) << 16 | kOrdertasksRb.contract].real.ask[0].price =
        static_cast<int32_t>(0x80000000u);
    entry.engine.settings.actionOnLimitS = 1;
    entry.tasks = {Task("rb2505", '1', '1', 1, 0, 1, "止损")};
    entry.engine.StartOrderTasks();
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_TRUE(Inserts().empty());
    EXPECT_FALSE(Logged("警告: 没有买盘，可能为跌停状态。使用卖一价下单（可能无法成交）。"));
    EXPECT_TRUE(Logged("错误: 没有买盘，任务无法完成。"));
}

TEST_F(TaskEngineTest, PricesByModeAndMissingQuotes) {
    struct Row {
        int mode;
        char dir;
        double value;
        const char* insert;  // price or the failure log
    };
    // rb: last 3500, bid 3499, ask 3501, limits 3800 / 3200, tick 1, PriceOffset 1.
    const Row rows[] = {
        {0, '0', 0, "3502.000|1|2"},  {0, '1', 0, "3498.000|1|2"},  {1, '0', 2, "3503.000|1|2"},
        {1, '1', 2, "3497.000|1|2"},  {2, '0', 3456, "3456.000|1|2"}, {3, '0', 1, "3500.000|1|2"},
        {3, '1', 1, "3500.000|1|2"},  {4, '1', 5, "3495.000|1|2"},   {5, '1', 0, "3800.000|1|2"},
        {6, '0', 0, "3200.000|1|2"},  {7, '0', 9, "0.000|1|1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        script.calls.clear();
        OrderScript t = Task("rb2505", r.dir, '1', 1, r.mode);
        t.price = r.value;
        t.timeout = -1;
        entry.tasks = {t};
        entry.engine.StartOrderTasks();
        ASSERT_EQ(Inserts().size(), 1u);
        // The prefix is cut by length alone, so the buy digit in it serves for sells as well.
        EXPECT_EQ(Inserts()[0].substr(std::strlen("OrderInsert|rb2505|0|1|1|")),
                  std::string(r.insert) + "|任务");
    }
    struct Missing {
        int mode;
        char dir;
        const char* log;
    };
    script.SetQuote(kOrdertasksRb, 0, 0, 0, 0, 0);
    // Mode 0 lacks the opposite side and mode 3 the own side, so the same direction reports a
    // different missing quote in each.
    const Missing missing[] = {
        {0, '1', "错误: 没有买盘，任务无法完成。"}, {0, '0', "错误: 没有卖盘，任务无法完成。"},
        {3, '0', "错误: 没有买盘，任务无法完成。"}, {3, '1', "错误: 没有卖盘，任务无法完成。"},
        {4, '0', "错误: 最新价为 0，任务无法完成。"}, {5, '0', "错误: 涨停价为 0，任务无法完成。"},
        {6, '1', "错误: 跌停价为 0，任务无法完成。"},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.log);
        script.calls.clear();
        entry.tasks = {Task("rb2505", m.dir, '1', 1, m.mode)};
        entry.engine.StartOrderTasks();
        EXPECT_TRUE(Inserts().empty());
        EXPECT_TRUE(Logged(m.log));
        // Each failure leaves its summary up; this brings the engine back to idle for the next
        // row.
        entry.engine.XPButton19Click();
    }
}

TEST_F(TaskEngineTest, AcceptedWithoutTimeOutEndsAtOnceAndOpeningLevelsAreSaved) {
    // A timeout of 0 means that the order is not watched: the task is done once the insert is
    // accepted, filled or not.
    entry.engine.settings.timeOut = 0;
    OrderScript t = Task("rb2505", '0', '0', 1, 0, 2, "条件单");
    t.stopPrice = 3480;
    t.trailStep = 5;
    entry.tasks = {t};
    entry.engine.StartOrderTasks();
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_TRUE(Logged("完成: 下单完毕（不保证成交），委托号-1。"));
    char value[64] = {};
    // The levels are stored under the order reference as stop price, trailing step and a third
    // level, which this task leaves unset and which is written as 0.000. The empty default makes a
    // missing key fail the comparison.
    win::GetPrivateProfileStringA("Order", "1", "", value, sizeof value, entry.positions.ScriptOrderPath().c_str());
    EXPECT_STREQ(value, "3480.000,5.000,0.000");
}

TEST_F(TaskEngineTest, AKindSixRefusalFailsTheTaskWaitingForIt) {
    entry.tasks = {Task("rb2505", '0', '0', 1, 0, 0, "甲"), Task("cu2506", '0', '0', 1, 0, 0, "乙")};
    entry.engine.StartOrderTasks();
    ASSERT_EQ(Inserts().size(), 2u);
    Return("1", "rb2505", '3', 1, 0, "300001");  // the first was accepted by the exchange
    // The refusal carries no reference, so the engine has to choose a task. The first already has
    // an exchange number, which leaves the second as the one still waiting.
    EXPECT_TRUE(entry.engine.OnTaskInsertError("可用资金不足"));
    ASSERT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(entry.tasks[0].description, "甲");
    EXPECT_TRUE(Logged("错误: 任务无法完成。可用资金不足"));
    EXPECT_EQ(journal.Of(3015).back(), "0|0|2|可用资金不足");
    // A refusal of a panel order sent before the task belongs to that order.
    entry.tasks.clear();
    // The panel order goes out before the new task and is still unanswered when the refusal comes,
    // so the engine declines it and keeps the task.
    ASSERT_TRUE(entry.panels.SendOrder(kOrdertasksRb, '0', '0', '1', 3500, 1));
    entry.tasks = {Task("rb2505", '0', '0', 1, 0, 0, "丙")};
    entry.engine.RunOrderTasks();
    EXPECT_FALSE(entry.engine.OnTaskInsertError("可用资金不足"));
    EXPECT_EQ(entry.tasks.size(), 1u);
}

TEST_F(TaskEngineTest, ARefusedStopTaskOnAClosedMarketBecomesAnOpeningTriggerOrder) {
    struct Row {
        int kind, shortName;
        bool pending;
    };
    // Only a task of kind 1 or 2 is turned into a trigger order, and then only while the short
    // name kind is 0 or 1. A plain task, or short name kind 2, fails as usual.
    const Row rows[] = {{1, 0, true}, {2, 1, true}, {0, 0, false}, {1, 2, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind * 10 + r.shortName);
        // Emptied for each row so that the size checked below counts this row's trigger order
        // alone.
        session.orders.RemoveAll();
        entry.engine.log.clear();
        script.shortNameKind = r.shortName;
        script.insertAnswers.push_back({3, "不是交易时间"});
        // Mode 3 with a value of 0 puts the sell right at the ask, which gives the trigger order
        // its price of 3501.
        OrderScript t = Task("rb2505", '1', '1', 2, 3, r.kind, "止损");
        t.price = 0;
        entry.tasks = {t};
        entry.engine.StartOrderTasks();
        EXPECT_TRUE(entry.tasks.empty());
        ASSERT_EQ(session.orders.GetSize(), r.pending ? 1 : 0);
        if (r.pending) {
            const CZorqOrderField& o = session.orders[0];
            EXPECT_EQ(o.OrderStatus, 'p');
            EXPECT_DOUBLE_EQ(o.LimitPrice, 3501);
            EXPECT_EQ(o.Volume, 2);
            const std::string ref = o.OrderRef;
            EXPECT_TRUE(Logged("下单出错，已添加为开盘触发单 " + ref + "。不是交易时间"));
            EXPECT_EQ(journal.Of(3008).back(), "0|自动|" + ref + "|rb2505|3501.000|1|1|1|2");
            // Becoming a trigger order counts as success, so there is no summary to dismiss,
            // unlike in the other branch.
            EXPECT_EQ(journal.Of(3015).back(), "0||0|所有任务均已结束");
        } else {
            EXPECT_TRUE(Logged("错误: 任务无法完成。不是交易时间"));
            entry.engine.XPButton19Click();
        }
    }
}

TEST_F(TaskEngineTest, CancelErrorsOfTasks) {
    entry.tasks = {Task("rb2505", '0', '1', 1), Task("cu2506", '0', '1', 1)};
    entry.engine.StartOrderTasks();
    Return("1", "rb2505", '3', 1, 0, "1");
    Return("2", "cu2506", '3', 1, 0, "2");
    // Lays out the message as the engine reads it: the reference padded with zero bytes to 13,
    // then the text. The zeros end the reference as a C string, so the text is reached only by its
    // fixed position.
    auto buffer = [](const char* ref, const char* text) {
        std::string b(13, '\0');
        std::memcpy(b.data(), ref, std::strlen(ref));
        return b + text;
    };
    // A refusal because the order is already filled is accepted as handled but leaves the task in
    // the list. An unknown reference or a null buffer is not handled, while "order not found" for
    // a held reference fails its task.
    EXPECT_TRUE(entry.engine.OnTaskCancelError(buffer("1", "委托已全部成交，不可撤单").c_str()));
    EXPECT_EQ(entry.tasks.size(), 2u);
    EXPECT_FALSE(entry.engine.OnTaskCancelError(buffer("9", "找不到该委托").c_str()));
    EXPECT_FALSE(entry.engine.OnTaskCancelError(nullptr));
    EXPECT_TRUE(entry.engine.OnTaskCancelError(buffer("2", "找不到该委托").c_str()));
    EXPECT_EQ(entry.tasks.size(), 1u);
    EXPECT_TRUE(Logged("错误: 撤单出错，找不到该委托，[任务]无法完成。"));
    EXPECT_EQ(journal.Of(3014).back(), "1|找不到该委托");
    // An order return for a reference no task holds changes nothing.
    Return("55", "rb2505", '0', 1, 1, "55");
    EXPECT_EQ(entry.tasks.size(), 1u);
    // Suspended and system-cancelled orders fail their task.
    Return("1", "rb2505", '5', 1, 0, "1", "收盘撤单");
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_TRUE(Logged("收盘撤单"));
    EXPECT_TRUE(Logged("错误: 委托 1 被系统撤销，[任务]无法完成。"));
    EXPECT_TRUE(Logged("所有任务均已结束，其中 2 个任务失败。"));
}

TEST_F(TaskEngineTest, EmptyStartAbortAndLockedWindow) {
    // Starting an empty list changes neither the step nor the log.
    entry.engine.StartOrderTasks();
    EXPECT_EQ(session.loginStep, 15);
    EXPECT_TRUE(entry.engine.log.empty());
    entry.tasks = {Task("rb2505", '0', '1', 1)};
    entry.engine.StartOrderTasks();
    answer = win::IDNO;
    entry.engine.XPButton19Click();
    EXPECT_EQ(entry.tasks.size(), 1u);
    answer = win::IDYES;
    entry.engine.XPButton19Click();
    // The question appears on both presses, but only the second answer, yes, ends the batch. An
    // abort returns straight to step 15 with no summary to dismiss.
    EXPECT_EQ(boxes, (std::vector<std::string>{"中止所有的任务吗？  ", "中止所有的任务吗？  "}));
    EXPECT_TRUE(entry.tasks.empty());
    EXPECT_EQ(journal.Of(3015).back(), "0||1|用户中止了所有任务");
    EXPECT_EQ(session.loginStep, 15);
    EXPECT_EQ(script.calls.size(), 1u);  // the order sent stays at the exchange
    // While the window is locked, a start must leave the login step as it was, even with a task in
    // the list.
    entry.engine.locked = true;
    session.loginStep = 13;
    entry.tasks = {Task("rb2505", '0', '1', 1)};
    entry.engine.StartOrderTasks();
    EXPECT_EQ(session.loginStep, 13);
}

TEST_F(TaskEngineTest, FlaggedPositionsAreAskedForEveryThirdSecond) {
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, "rb2505");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Requery = 1;
    session.positions.Add(p);
    p.Requery = 0;
    CopyField(p.InstrumentID, "cu2506");
    session.positions.Add(p);
    // Six ticks give two queries, both for rb; cu has no flag and is passed over. No answer clears
    // the flag, so the same position is asked for again.
    for (int s = 0; s < 6; ++s) entry.engine.OnTradeTimer();
    EXPECT_EQ(script.calls, (std::vector<std::string>{"QuerySinglePosition|rb2505|2|1|1",
                                                      "QuerySinglePosition|rb2505|2|1|1"}));
    // At step 10 the flag is still set, but the timer sends no query.
    session.loginStep = 10;
    for (int s = 0; s < 6; ++s) entry.engine.OnTradeTimer();
    EXPECT_EQ(script.calls.size(), 2u);
    session.positions.RemoveAll();
}

}  // namespace
