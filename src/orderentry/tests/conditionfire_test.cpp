#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "public/packedtime.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

constexpr TradeHandle kRb{1, 2, 7};
constexpr TradeHandle kIf{1, 3, 4};

ConditionOrder Order(const char* code, TradeHandle h, int8_t trigger, double level, int priceKind = 1) {
    ConditionOrder o;
    std::memset(&o.saved, 0, sizeof o.saved);
    std::memcpy(o.saved.Code, code, std::strlen(code));
    o.saved.Direction = '0';
    o.saved.Offset = '0';
    o.saved.Hedge = '1';
    o.saved.Consecutive = 1;
    o.saved.TriggerKind = trigger;
    o.saved.PriceKind = static_cast<uint8_t>(priceKind);
    o.saved.Volume = 2;
    o.saved.PriceTicks = 1;
    o.saved.Trigger = level;
    o.saved.SetTime[0] = 2026;
    o.saved.SetTime[1] = 12;
    o.saved.SetTime[3] = 17;
    o.saved.SetTime[4] = 9;
    o.Contract = h;
    o.resolved = true;
    return o;
}

void AtTime(ConditionOrder& o, int h, int m, int s) {
    CTime32 t;
    t.Set(2026, 12, 17, h, m, s);
    const uint32_t v = t.Value();
    o.saved.Trigger = 0;
    std::memcpy(&o.saved.Trigger, &v, sizeof v);
}

class ConditionFireTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        session.autoOrdersArmed = true;
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kRb, 1, 0}, {"CFFEX", "IF2512", kIf, 0.2, 0}});
        script.Bind(entry.engine);
        script.SetQuote(kRb, 3500, 3499, 3501, 3800, 3200);
        script.SetQuote(kIf, 4000, 3999.8, 4000.2, 4400, 3600);
        entry.firer.box = [this](const std::string& text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ":" + text);
            return win::IDOK;
        };
        entry.firer.localTime = [this](win::SYSTEMTIME& st) { st = clock; };
        entry.firer.refillList = [this] { ++refills; };
        clock.wYear = 2026;
        clock.wMonth = 12;
        clock.wDay = 17;
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    void Quote(TradeHandle h, double last, double bid, double ask) {
        script.SetQuote(h, last, bid, ask, 3800, 3200);
        const auto& q = script.quotes[static_cast<uint32_t>(h.market) << 16 | h.contract];
        entry.CheckStopOrders(h, q.real, nullptr, q.ids);
    }
    void Clock(int h, int m, int s) {
        clock.wHour = static_cast<uint16_t>(h);
        clock.wMinute = static_cast<uint16_t>(m);
        clock.wSecond = static_cast<uint16_t>(s);
    }
    std::vector<std::string> Inserts() const {
        std::vector<std::string> v;
        for (const auto& c : script.calls)
            if (c.rfind("OrderInsert", 0) == 0) v.push_back(c);
        return v;
    }
    oetest::JournalSink journal;
    oetest::TaskScript script;
    uint8_t rights = 8;
    OrderEntry entry{session, hooks, window, [this] { return rights; }};
    std::vector<std::string> boxes;
    win::SYSTEMTIME clock{};
    int refills = 0;
};

TEST_F(ConditionFireTest, APriceOrderFiresIntoATaskAndTheTriggeredLog) {
    ConditionOrder o = Order("rb2505", kRb, 0, 3510);
    o.saved.CancelSeconds = 10;
    o.saved.PriceKind = 3;
    entry.conditions.orders = {o, Order("rb2505", kRb, 1, 3400), Order("IF2512", kIf, 0, 3000)};
    Quote(kRb, 3505, 3504, 3506);
    EXPECT_TRUE(Inserts().empty());
    Clock(9, 31, 5);
    Quote(kRb, 3510, 3509, 3511);
    ASSERT_EQ(entry.conditions.orders.size(), 2u);
    // Own side (bid 3509) plus one tick, watched 10 s.
    ASSERT_EQ(Inserts(), (std::vector<std::string>{"OrderInsert|rb2505|0|0|1|3510.000|2|2|条件单: rb2505(最新价) >= 3510"}));
    ASSERT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(entry.tasks[0].timeout, 10);
    EXPECT_EQ(entry.tasks[0].kind, 2);
    EXPECT_EQ(journal.Of(3010).back(),
              "7|自动|rb2505|0|0|1|3510.000|0|3|1|0.000|0|0|2|0|0|0.000|0.000|0.000|10|0|0|2026|12|17|9|0|0");
    EXPECT_EQ(journal.Of(3003).size(), 1u);
    EXPECT_EQ(refills, 1);
    const auto fired = entry.conditions.ReadFiredLog();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].Flags & 2, 0);
    EXPECT_EQ(fired[0].SetTime[4], 9);
    EXPECT_EQ(fired[0].SetTime[5], 31);
    EXPECT_EQ(session.loginStep, 20);  // the task batch shows
}

TEST_F(ConditionFireTest, NoAutomaticFiringWithoutTheRightOrArming) {
    entry.conditions.orders = {Order("rb2505", kRb, 0, 3000)};
    for (int k = 0; k < 2; ++k) {
        rights = k == 0 ? 4 : 8;
        session.autoOrdersArmed = k == 1 ? false : true;
        Quote(kRb, 3510, 3509, 3511);
        entry.firer.FireOpenConditionOrders("SHFE");
        EXPECT_EQ(entry.conditions.orders.size(), 1u);
    }
    // By hand it goes without either.
    EXPECT_TRUE(entry.FireConditionOrder(0, nullptr));
    EXPECT_TRUE(entry.conditions.orders.empty());
    EXPECT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(journal.Of(3010).back().rfind("7|手动|rb2505|0|", 0), 0u);
    EXPECT_EQ(entry.conditions.ReadFiredLog().at(0).Flags & 2, 2);
    EXPECT_TRUE(entry.FireConditionOrder(5, nullptr));  // out of range
}

TEST_F(ConditionFireTest, PausedPresetAndBidOfZero) {
    ConditionOrder paused = Order("rb2505", kRb, 0, 3000);
    paused.saved.Flags = 1;
    ConditionOrder preset = Order("rb2505", kRb, -1, 0);
    ConditionOrder onBid = Order("rb2505", kRb, 0, 3505);
    onBid.saved.PriceSource = 1;
    entry.conditions.orders = {paused, preset, onBid};
    Quote(kRb, 3504, 3503, 3506);
    EXPECT_EQ(entry.conditions.orders.size(), 3u);
    Quote(kRb, 3506, 0, 3507);  // bid 1 of 0: the last price counts
    ASSERT_EQ(entry.conditions.orders.size(), 2u);
    EXPECT_EQ(Inserts().size(), 1u);
    EXPECT_TRUE(entry.FireConditionOrder(1, nullptr));
    EXPECT_EQ(entry.tasks.back().description, "条件单: rb2505(预埋)");
    EXPECT_TRUE(entry.FireConditionOrder(0, nullptr));
    EXPECT_TRUE(entry.conditions.orders.empty());
}

TEST_F(ConditionFireTest, TimeWindowFiresOnceWithinTheMinute) {
    struct Row {
        int h, m, s;  // the clock
        bool fires;
    };
    const Row rows[] = {{9, 29, 59, false}, {9, 30, 0, true}, {9, 30, 59, true}, {9, 31, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.h * 10000 + r.m * 100 + r.s);
        ConditionOrder o = Order("rb2505", kRb, 3, 0, 2);
        AtTime(o, 9, 30, 0);
        o.saved.FixedPrice = 3490;
        entry.conditions.orders = {o};
        entry.tasks.clear();
        Clock(r.h, r.m, r.s);
        entry.firer.FireTimedConditionOrders();
        EXPECT_EQ(entry.conditions.orders.empty(), r.fires);
    }
    EXPECT_EQ(Inserts().size(), 2u);
    EXPECT_EQ(Inserts()[0], "OrderInsert|rb2505|0|0|1|3490.000|2|2|条件单: rb2505(09:30:00)");
}

TEST_F(ConditionFireTest, ExchangeOpenFiresOnlyItsOwnExchange) {
    entry.conditions.orders = {Order("rb2505", kRb, 2, 0), Order("IF2512", kIf, 2, 0)};
    entry.firer.FireOpenConditionOrders("cffex");
    ASSERT_EQ(entry.conditions.orders.size(), 1u);
    EXPECT_STREQ(entry.conditions.orders[0].saved.Code, "rb2505");
    ASSERT_EQ(Inserts().size(), 1u);
    // IF: counter side 4000.2 plus one tick of 0.2.
    EXPECT_EQ(Inserts()[0], "OrderInsert|IF2512|0|0|1|4000.400|2|2|条件单: IF2512(开盘时)");
}

TEST_F(ConditionFireTest, RefusedHandFiresKeepTheOrder) {
    ConditionOrder stop = Order("rb2505", kRb, -1, 0);
    stop.saved.StopPrice = 3500;  // the last price 3500 has reached it
    ConditionOrder profit = Order("rb2505", kRb, -1, 0);
    profit.saved.ProfitPrice = 3499;  // bid 1 (StopTriggerMethodP 1) has reached it
    ConditionOrder closing = stop;
    closing.saved.Offset = '1';
    ConditionOrder unknown = Order("zz9999", kRb, -1, 0);
    entry.conditions.orders = {stop, profit, closing, unknown};
    EXPECT_FALSE(entry.FireConditionOrder(0, nullptr));
    EXPECT_FALSE(entry.FireConditionOrder(1, nullptr));
    EXPECT_EQ(boxes, (std::vector<std::string>{"提示:最新价已达到或超过止损价，请先修改止损价。  ",
                                               "提示:最新价已达到或超过止盈价，请先修改止盈价。  "}));
    EXPECT_EQ(journal.Of(0), (std::vector<std::string>{"2|最新价已超过条件单的止损价", "2|最新价已超过条件单的止盈价"}));
    EXPECT_TRUE(entry.FireConditionOrder(2, nullptr));  // a close order is not tested
    EXPECT_TRUE(entry.FireConditionOrder(2, nullptr));  // unknown contract: dropped
    EXPECT_EQ(boxes.back(), "提示:合约 zz9999 不可交易。  ");
    EXPECT_EQ(journal.Of(0).back(), "2|合约zz9999不可交易");
    EXPECT_EQ(entry.conditions.orders.size(), 2u);
    EXPECT_EQ(entry.tasks.size(), 1u);
}

TEST_F(ConditionFireTest, TaskTimeOutsAndLevelsFromTheOrder) {
    struct Row {
        int priceKind, cancel;
        int timeout;
    };
    const Row rows[] = {{3, 10, 10}, {2, 10, -1}, {1, 0, -1}, {1, -1, -1}, {5, 10, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.priceKind * 100 + r.cancel);
        ConditionOrder o = Order("rb2505", kRb, -1, 0, r.priceKind);
        o.saved.CancelSeconds = r.cancel;
        o.saved.StopPrice = 3400;
        o.saved.FloatStep = 5;
        entry.conditions.orders = {o};
        entry.tasks.clear();
        ASSERT_TRUE(entry.FireConditionOrder(0, nullptr));
        ASSERT_EQ(entry.tasks.size(), 1u);
        EXPECT_EQ(entry.tasks[0].timeout, r.timeout);
        EXPECT_DOUBLE_EQ(entry.tasks[0].stopPrice, 3400);
        EXPECT_EQ(entry.tasks[0].description, "条件单: rb2505(预埋), 止损 3400 浮动 5 止盈 0");
    }
}

}  // namespace
