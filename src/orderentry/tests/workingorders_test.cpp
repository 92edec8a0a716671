/*
 * Checks how an order entry object counts, cancels and moves the working orders of one contract,
 * looks up contract names, asks for the account funds and closes positions. The fixture fills the
 * session with a fixed set of orders, and the entry under test shares that session, so a test can
 * compare the stored orders with the calls a script records and the lines a journal sink collects.
 * The orders are saved as pending before a test body runs, which lets a cancel test reload them.
 */
#include <gtest/gtest.h>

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

constexpr TradeHandle kWorkingordersRb{1, 2, 7};
constexpr TradeHandle kWorkingordersCu{1, 5, 7};  // another category, same indexes: the same contract

class WorkingOrdersTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
        // cu2506 gets contract index 9, so it stays apart from both handles above, which share
        // market 1 and index 7.
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kWorkingordersRb, 1, 0}, {"SHFE", "cu2506", TradeHandle{1, 2, 9}, 10, 0}});
        // ref, code, dir, volume, traded, status, submit, price
        Add("1", "rb2505", '0', 5, 2, '1', '3', 3500);         // working, 3 unfilled
        Add("2", "rb2505", '0', 1, 0, '3', '3', 3500.00001);   // 0.00001 away
        Add("3", "rb2505", '1', 4, 0, '3', '3', 3510);
        Add("4", "rb2505", '0', 2, 0, '0', '3', 3500);         // all traded
        Add("5", "zz9999", '0', 9, 0, '3', '3', 3500);         // not tradable
        Add("10000001", "rb2505", '0', 2, 0, 'p', '0', 3500);  // opening-trigger order
        Add("6", "cu2506", '0', 1, 0, '3', '3', 70000);
        // Cancel skips a library order that has neither a system number nor a reference. Each
        // order gets a number here: S0 for order 1, S1 for order 2.
        for (int i = 0; i < session.orders.GetSize(); ++i)
            std::snprintf(session.orders[i].OrderSysID, sizeof session.orders[i].OrderSysID, "S%d", i);
        // The trigger order must already be among the saved pending orders, or the later reload
        // could not show that cancelling removed it.
        entry.pending.SavePendingOrders();
        entry.queries.nameRecord = [this](TradeHandle) { return &name; };
        entry.queries.realtimeRecord = [this](TradeHandle) { return &real; };
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    void Add(const char* ref, const char* code, char dir, int volume, int traded, char status, char submit,
             double price) {
        session.orders.Add(tradetest::MakeOrder(ref, code, dir, '0', volume, traded, status, submit, price));
    }
    std::vector<std::string> Refs() const {
        std::vector<std::string> v;
        for (int i = 0; i < session.orders.GetSize(); ++i) v.push_back(session.orders[i].OrderRef);
        return v;
    }
    oetest::JournalSink journal;
    oetest::TaskScript script;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{0}; }};
    IDS name{};
    REALDATA real{};
};

TEST_F(WorkingOrdersTest, Counting) {
    WorkingOrders& w = entry.working;
    // Hedge 0 counts every hedge flag. Order 4 is fully traded, order 5 has an unknown code and
    // order 6 is another contract, so 10 lots remain.
    EXPECT_EQ(w.WorkingVolume(kWorkingordersRb, 0), 3 + 1 + 4 + 2);
    EXPECT_EQ(w.WorkingVolume(kWorkingordersCu, '1'), 3 + 1 + 4 + 2);  // the category is not compared
    EXPECT_EQ(w.WorkingVolume(kWorkingordersRb, '3'), 0);
    EXPECT_EQ(w.WorkingVolumeBySide(kWorkingordersRb, '0', '1'), 3 + 1 + 2);
    EXPECT_EQ(w.WorkingVolumeBySide(kWorkingordersRb, '1', '1'), 4);
    // Order 2 is off by 0.00001, more than the tolerance of 0.000001, and drops out; orders 1 and
    // 10000001 give 3 + 2. The 0.0000005 on the next line is inside the tolerance.
    EXPECT_EQ(w.WorkingVolumeAtPrice(kWorkingordersRb, '0', '1', 3500), 3 + 2);
    EXPECT_EQ(w.WorkingVolumeAtPrice(kWorkingordersRb, '0', '1', 3500.0000005), 3 + 2);
    EXPECT_EQ(w.GetOrder(session.orders.GetSize()), nullptr);
    EXPECT_EQ(w.GetOrder(-1), nullptr);
    EXPECT_EQ(w.GetOrder(0), &session.orders[0]);
}

TEST_F(WorkingOrdersTest, TradableNamesAndTheFundsQuery) {
    std::snprintf(name.name, sizeof name.name, "螺纹钢2505");
    // The lookup ignores case: the contract table holds this code in lower case.
    EXPECT_EQ(entry.GetTradableName("RB2505"), "螺纹钢2505");
    EXPECT_EQ(entry.GetTradableName("zz9999"), "");
    entry.queries.nameRecord = [](TradeHandle) { return static_cast<const IDS*>(nullptr); };
    EXPECT_EQ(entry.GetTradableName("rb2505"), "");
    EXPECT_TRUE(entry.panels.RequestAccountFunds());
    EXPECT_EQ(lib.requests.back(), "QueryTradingAccount:20261217:0");
    session.loginStep = 11;
    EXPECT_FALSE(entry.panels.RequestAccountFunds());
    EXPECT_EQ(lib.requests.size(), 1u);
}

TEST_F(WorkingOrdersTest, CancellingASideTakesItsOpeningTriggerOrderOutWithoutTheLibrary) {
    script.actionAnswers = {9};  // the first cancel is refused, the side goes on
    entry.working.CancelOrdersBySide(kWorkingordersRb, '0', '1');
    // Order 10000001 is on the same side but has no call here: status 'p' makes Cancel mark it and
    // leave its removal to the pending orders.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"OrderAction|1|手工撤单", "OrderAction|2|手工撤单"}));
    EXPECT_EQ(journal.Of(3013), (std::vector<std::string>{"1|手动", "2|手动"}));
    // The 1 is a fixed prefix, not an order reference; 9 is the library's answer.
    EXPECT_EQ(journal.Of(3014), (std::vector<std::string>{"1|9"}));
    EXPECT_EQ(Refs(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    entry.pending.LoadPendingOrders();
    EXPECT_FALSE(entry.pending.HasPendingOrders());
}

TEST_F(WorkingOrdersTest, CancellingAContractStopsAtTheFirstRefusal) {
    // The first cancel is accepted and the second is answered with 7, so order 3 and the trigger
    // order are not reached.
    script.actionAnswers = {0, 7};
    entry.working.CancelContractOrders(kWorkingordersRb, 0);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"OrderAction|1|手工撤单", "OrderAction|2|手工撤单"}));
    EXPECT_EQ(journal.Of(3014), (std::vector<std::string>{"1|7"}));
    script.calls.clear();
    entry.working.CancelOrdersAtPrice(kWorkingordersRb, '1', '1', 3510);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"OrderAction|3|手工撤单"}));
}

TEST_F(WorkingOrdersTest, MovingModifiesEachWorkingOrderOfTheSide) {
    int shown = 0;
    entry.working.showCheckError = [&](int) { ++shown; };
    EXPECT_FALSE(entry.working.MoveOrdersAtPrice(kWorkingordersRb, '0', '1', 3500, 3500));
    EXPECT_TRUE(script.calls.empty());
    // Side move to 3500: orders already there stay (order 2 is 0.00001 away and moves).
    EXPECT_TRUE(entry.working.MoveOrdersBySide(kWorkingordersRb, '0', '1', 3500));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"OrderAction|2|手工撤单"}));
    EXPECT_TRUE(entry.panels.IsChangingOrder(session.orders[1]));
    script.calls.clear();
    EXPECT_TRUE(entry.working.MoveOrdersAtPrice(kWorkingordersRb, '0', '1', 3500, 3502.5));  // off the tick
    EXPECT_TRUE(script.calls.empty());
    // Orders 1 and 10000001 both match 3500, yet the error shows once, because Move stops at the
    // first refusal. The result above is still true, as it only says that something matched.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(entry.working.MoveOrdersAtPrice(kWorkingordersRb, '1', '1', 3400, 3420));
}

}  // namespace

namespace {

class CloseAllTest : public WorkingOrdersTest {};

TEST_F(CloseAllTest, CloseTasksForEveryClosablePosition) {
    session.orders.RemoveAll();
    std::vector<std::string> boxes;
    int answer = win::IDYES;
    entry.box = [&](const std::string& text, const char*, unsigned) {
        boxes.push_back(text);
        return answer;
    };
    entry.XPButton60Click();  // no positions: nothing asked
    EXPECT_TRUE(boxes.empty());
    auto add = [&](const char* code, char dir, uint8_t part, int volume, int frozen) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Part = part;
        p.Volume = volume;
        p.FrozenVolume = frozen;
        session.positions.Add(p);
    };
    // 3 lots with 1 frozen leave 2 to close, while the 2 lots of the next position are all frozen
    // and get no task.
    add("rb2505", '2', 2, 3, 1);
    add("cu2506", '3', 0, 2, 2);
    answer = win::IDNO;
    entry.XPButton60Click();
    EXPECT_TRUE(entry.tasks.empty());
    answer = win::IDYES;
    entry.engine.settings.timeOut = 5;
    script.Bind(entry.engine);
    script.SetQuote(kWorkingordersRb, 3500, 3499, 3501);
    entry.XPButton60Click();
    ASSERT_EQ(script.calls.size(), 1u);
    // The buy position is closed by a sell ('1') with offset '3', at 3499 for the 2 lots that are
    // not frozen. Only the start of the call is compared.
    EXPECT_EQ(script.calls[0].rfind("OrderInsert|rb2505|1|3|1|3499.000|2|", 0), 0u) << script.calls[0];
    ASSERT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(entry.tasks[0].description, "对 rb2505(买,投) 执行全部平仓");
    // Only frozen volume left: the frozen message.
    entry.tasks.clear();
    session.positions[0].FrozenVolume = 3;
    entry.XPButton60Click();
    EXPECT_EQ(boxes.back(), "现有的平仓委托还未成交，持仓被冻结，不可平仓。");
    session.positions.RemoveAll();
}

TEST_F(WorkingOrdersTest, VolumeSumsSaturate) {
    Add("20", "rb2505", '1', 2147483647, 0, '3', '3', 3600);
    // Order 21 alone has 2147483647 + 5 lots open, more than an int holds. With order 20 and the 4
    // lots of order 3 the sell side comes to 4294967303, and the sums must stop at 2147483647.
    Add("21", "rb2505", '1', 2147483647, -5, '3', '3', 3600);
    WorkingOrders& w = entry.working;
    EXPECT_EQ(w.WorkingVolume(kWorkingordersRb, 0), 2147483647);
    EXPECT_EQ(w.WorkingVolumeBySide(kWorkingordersRb, '1', '1'), 2147483647);
    EXPECT_EQ(w.WorkingVolumeAtPrice(kWorkingordersRb, '1', '1', 3600), 2147483647);
}

}  // namespace
