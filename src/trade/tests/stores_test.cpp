// The order, trade and exercise stores: fill notices, stale returns, queue ticks, the trade
// normalisation, night-session order, the summing list modes and exercise rows.
#include <gtest/gtest.h>

#include "plat/test_env.h"
#include "public/utildata.h"
#include "support/session_fixture.h"

namespace {

// Feeds a session with order, trade and exercise messages one at a time and checks three results:
// the stores, the rows of the window's lists and the calls counted by the hooks. Query rows
// (kReplyOrder, kReplyTrade) set up what is already known, and returns (kReplyOrderReturn,
// kReplyTradeReturn) bring the news that must be matched against it. A fill can arrive as an
// ordinary order return, as a fill notice and as a trade return, so most cases vary their order
// and repetition and check that it is counted once. Stores append new records, while the lists put
// the newest row at the top.
static auto* const kStoresTestEnv = plat::test::installEnv();
using tradetest::MakeOrder;
using tradetest::MakeTrade;

class TradeStores : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
    }
    // Stores the order as a query row rather than as a return, which gives a test its starting
    // state.
    void StoreOrder(const CZorqOrderField& o) {
        Reply(kReplyOrder, 0, Rec(o));
    }
    // A fill notice is an order return with Volume 0. Its VolumeTraded is the size of this one
    // fill, not the order's running total, and VolumeLeft is what remains open afterwards. The
    // price of 101 becomes the price of the trade made from it.
    CZorqOrderField Notice(const char* ref, int traded, int left, char status, const char* tradeId) {
        CZorqOrderField n = MakeOrder(ref, "cu1707", '0', '0', 0, traded, status, '3', 101);
        n.VolumeLeft = left;
        std::strcpy(n.TradeID, tradeId);
        std::strcpy(n.InsertTime, "10:01:02");
        return n;
    }
    int TradeVolume() const {
        int v = 0;
        for (int i = 0; i < session.trades.GetSize(); ++i) v += session.trades[i].Volume;
        return v;
    }
};

// For an order of 10, a notice with 5 left means 5 are traded; the stored figure rises to that but
// never falls. The new trade gets the notice's volume, limited to what the store lacks. With 6
// traded and trades of 4 stored, a notice of 3 adds 6 - 4 = 2. In the last row, three sendings add
// 3, then 5 - 3 = 2, then nothing.
TEST_F(TradeStores, FillNotices) {
    struct Row {
        const char* name;
        int storedTraded;     // of an order of 10
        int storedTrades;     // volume of its trades already in the trade store (one trade)
        int noticeTraded, noticeLeft;
        int repeat;           // the same notice again
        int traded;           // stored traded volume afterwards
        int tradeVolume;      // volume of the trades added from notices
    } rows[] = {
        {"normal", 2, 2, 3, 5, 0, 5, 3},
        {"normal, earlier trades not stored", 2, 0, 3, 5, 0, 5, 3},
        {"behind (missed fills): the notice's own volume", 0, 0, 3, 5, 0, 5, 3},
        {"ahead, its fill counted by an ordinary return", 6, 3, 3, 5, 0, 6, 3},
        {"ahead, the trade already stored", 6, 6, 3, 5, 0, 6, 0},
        {"ahead by less than the notice", 6, 4, 3, 5, 0, 6, 2},
        {"repeated: no phantom trade", 2, 2, 3, 5, 1, 5, 3},
        {"repeated, earlier trades not stored", 2, 0, 3, 5, 2, 5, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        session.ClearStores();
        StoreOrder(MakeOrder("11", "cu1707", '0', '0', 10, r.storedTraded, '1', '3'));
        if (r.storedTrades) {
            // Priced 100, so the check for 101 below can tell the notice's trade from this one.
            Reply(kReplyTrade, 0, Rec(MakeTrade("11", "cu1707", '0', '0', r.storedTrades, 100, "09:01:02", "T0")));
            Reply(kReplyTrade, 0, 0);
        }
        // The loop runs repeat + 1 times, so 0 means the notice is sent once. Its trade id is
        // empty, which leaves volumes as the means of recognising a repeat.
        for (int k = 0; k <= r.repeat; ++k) Reply(kReplyOrderReturn, 0, Rec(Notice("11", r.noticeTraded, r.noticeLeft, '1', "")));
        ASSERT_EQ(session.orders.GetSize(), 1);
        EXPECT_EQ(session.orders[0].VolumeTraded, r.traded);
        // The notice's own Volume of 0 and its left volume of 5 serve the calculation and must not
        // be copied over the stored order.
        EXPECT_EQ(session.orders[0].Volume, 10);
        EXPECT_EQ(session.orders[0].VolumeLeft, 0);
        EXPECT_EQ(TradeVolume() - r.storedTrades, r.tradeVolume);
        if (r.tradeVolume) {
            const Trade_Lite& t = session.trades[session.trades.GetSize() - 1];
            EXPECT_EQ(t.Price, 101);
            EXPECT_STREQ(t.TradeTime, "10:01:02");
        }
    }
    EXPECT_TRUE(lib.everyBufferOnce());
}

// A broker that reports its fills only by notice: an ordinary return that already raised the
// traded volume does not swallow the notice's trade; the notice again, or a trade return of
// the same fill, adds nothing.
TEST_F(TradeStores, AFillCountedByAnOrdinaryReturnStillBringsItsNoticesTrade) {
    StoreOrder(MakeOrder("13", "cu1707", '0', '0', 10, 0, '3', '3'));
    // An ordinary return carries the order's full volume and its running total. It raises the
    // traded volume to 3 but creates no trade, so the store now lacks 3 hands that the notice may
    // still supply.
    Reply(kReplyOrderReturn, 0, Rec(MakeOrder("13", "cu1707", '0', '0', 10, 3, '1', '3')));
    EXPECT_EQ(session.trades.GetSize(), 0);
    for (int k = 0; k < 2; ++k) Reply(kReplyOrderReturn, 0, Rec(Notice("13", 3, 7, '1', "T5")));
    ASSERT_EQ(session.trades.GetSize(), 1);
    EXPECT_EQ(session.trades[0].Volume, 3);
    EXPECT_STREQ(session.trades[0].TradeID, "T5");
    EXPECT_EQ(session.orders[0].VolumeTraded, 3);
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("13", "cu1707", '0', '0', 3, 101, "10:01:02", "T5")));
    EXPECT_EQ(session.trades.GetSize(), 1);
    EXPECT_EQ(hooks.count("UpdatePositionOnTrade"), 1);
    // The next fill, by notice only, adds its own trade.
    Reply(kReplyOrderReturn, 0, Rec(Notice("13", 2, 5, '1', "T6")));
    EXPECT_EQ(session.orders[0].VolumeTraded, 5);
    EXPECT_EQ(TradeVolume(), 5);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// A trade is recognised by its id together with its direction. The second return shares T9 but has
// direction '1', so it must be added and must update the position again.
TEST_F(TradeStores, ATradeReturnAfterItsFillNoticeIsNotAddedTwice) {
    StoreOrder(MakeOrder("12", "cu1707", '0', '0', 3, 0, '3', '3'));
    Reply(kReplyOrderReturn, 0, Rec(Notice("12", 3, 0, '0', "T9")));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("12", "cu1707", '0', '0', 3, 101, "10:01:02", "T9")));
    EXPECT_EQ(session.trades.GetSize(), 1);
    // The same trade id in the other direction is another trade.
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("12", "cu1707", '1', '1', 3, 101, "10:01:03", "T9")));
    EXPECT_EQ(session.trades.GetSize(), 2);
    EXPECT_EQ(hooks.count("UpdatePositionOnTrade"), 2);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// A trade return tells the main window's active view, asked at that moment, the number of
// its order (a chart dragging that order's line ends the drag); the day's trade query does not.
TEST_F(TradeStores, ATradeReturnTellsTheActiveViewItsOrderNumber) {
    // Declared before the spy, which writes into it, so that it outlives the spy.
    std::vector<plat::test::SpyMessage> heard;
    plat::test::MessageSpy view(heard);
    StoreOrder(MakeOrder("12", "cu1707", '0', '0', 3, 0, '3', '3'));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("12", "cu1707", '0', '0', 1, 101, "10:01:02", "T1")));
    hooks.activeView = view.hwnd();
    // The same trade T1 comes again as a query row, now with a view in place. The view must stay
    // silent, so a message heard later can only come from a trade return.
    Reply(kReplyTrade, 0, Rec(MakeTrade("12", "cu1707", '0', '0', 1, 101, "10:01:02", "T1")));
    EXPECT_TRUE(heard.empty());
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("12", "cu1707", '0', '0', 1, 101, "10:01:03", "T2")));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msg, UM_END_ORDER_DRAG);
    // The order's reference is the text "12"; the message carries it as a number.
    EXPECT_EQ(heard[0].wParam, 12u);
    // A view gone meanwhile hears nothing.
    hooks.activeView = reinterpret_cast<win::HWND>(static_cast<intptr_t>(0x7ffe));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("12", "cu1707", '0', '0', 1, 101, "10:01:04", "T3")));
    EXPECT_EQ(heard.size(), 1u);
    // The spy's window ends with this test, so the hooks are left without a view.
    hooks.activeView = nullptr;
    EXPECT_TRUE(lib.everyBufferOnce());
}

// A notice without an id creates a trade that later takes its identity from the matching trade
// return. Volume 3 and price 101 agree, so the return fills in T21 and its time of 10:01:05
// instead of adding a trade, and the position is not updated a second time.
TEST_F(TradeStores, AnIdlessNoticeAndItsTradeReturnCountOnce) {
    StoreOrder(MakeOrder("16", "cu1707", '0', '0', 3, 0, '3', '3'));
    Reply(kReplyOrderReturn, 0, Rec(Notice("16", 3, 0, '0', "")));
    ASSERT_EQ(session.trades.GetSize(), 1);
    EXPECT_EQ(hooks.count("UpdatePositionOnTrade"), 1);
    // Another volume or price is another fill.
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("16", "cu1707", '0', '0', 3, 101, "10:01:05", "T21")));
    EXPECT_EQ(session.trades.GetSize(), 1);
    EXPECT_STREQ(session.trades[0].TradeID, "T21");
    EXPECT_STREQ(session.trades[0].TradeTime, "10:01:05");
    EXPECT_EQ(hooks.count("UpdatePositionOnTrade"), 1);
    EXPECT_EQ(TradeVolume(), 3);
    // Its repeat is known by the id now.
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("16", "cu1707", '0', '0', 3, 101, "10:01:05", "T21")));
    EXPECT_EQ(session.trades.GetSize(), 1);
    // The trades list row shows the id-filled trade once.
    EXPECT_EQ(window.List(kTradeList).Count(), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// The counterpart of the case above: 2 hands from the notice and 3 from the return cannot be the
// same fill. Both are kept, 5 hands in total for an order of 5, and the position is updated for
// each.
TEST_F(TradeStores, AnIdlessNoticeKeepsATradeOfOtherVolume) {
    StoreOrder(MakeOrder("17", "cu1707", '0', '0', 5, 0, '3', '3'));
    Reply(kReplyOrderReturn, 0, Rec(Notice("17", 2, 3, '1', "")));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("17", "cu1707", '0', '0', 3, 101, "10:01:05", "T22")));
    EXPECT_EQ(session.trades.GetSize(), 2);
    EXPECT_EQ(hooks.count("UpdatePositionOnTrade"), 2);
}

TEST_F(TradeStores, StaleReturnsAndQueueTicks) {
    // Status '3' with submit status '0' gives the order a queue tick, and the cancellation has to
    // clear it again.
    CZorqOrderField o = MakeOrder("21", "cu1707", '0', '0', 2, 0, '3', '0');
    Reply(kReplyOrderReturn, 0, Rec(o));
    ASSERT_EQ(session.orders.GetSize(), 1);
    EXPECT_NE(session.orders[0].QueueTick, 0);
    o.OrderStatus = '5';
    o.SubmitStatus = '3';
    Reply(kReplyOrderReturn, 0, Rec(o));
    EXPECT_EQ(session.orders[0].QueueTick, 0);
    EXPECT_EQ(session.orders[0].OrderStatus, '5');
    EXPECT_EQ(hooks.count("OnOrderCancelled"), 1);
    // An older state after the cancellation is replaced by the stored state.
    o.OrderStatus = '3';
    o.SubmitStatus = '0';
    Reply(kReplyOrderReturn, 0, Rec(o));
    EXPECT_EQ(session.orders[0].OrderStatus, '5');
    EXPECT_EQ(hooks.ordersSeen.back().OrderStatus, '5');
    // The late return still runs the cancel hook, because its state is replaced by the stored '5'
    // before the hooks see it. A listener must therefore cope with hearing of one cancellation
    // twice.
    EXPECT_EQ(hooks.count("OnOrderCancelled"), 2);
    // The list row follows: the one row shows the cancelled state.
    ASSERT_EQ(window.List(kOrderList).Count(), 1);
    EXPECT_EQ(window.List(kOrderList).At(0).cells[8], "未成交，已撤单");
    // One message was posted for each of the three returns, the outdated one included.
    EXPECT_EQ(Posted(UM_ORDER_LINES, 0), 3);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(TradeStores, MarketPriceOrdersAndPriceKeeping) {
    // Type '2' with a price of 0 is stored as type '1' and shown as a market order. The second
    // order shows the limit of this rule: once 46010 is stored, a later 0 neither erases the price
    // nor changes the type.
    CZorqOrderField o = MakeOrder("31", "cu1707", '1', '0', 1, 0, '3', '3', 0, '2');
    Reply(kReplyOrderReturn, 0, Rec(o));
    EXPECT_EQ(session.orders[0].PriceType, '1');
    EXPECT_EQ(window.List(kOrderList).At(0).cells[4], "市价");
    // A return with price 0 and type '2' does not overwrite a stored price.
    CZorqOrderField p = MakeOrder("32", "cu1707", '1', '0', 1, 0, '3', '3', 46010, '2');
    Reply(kReplyOrderReturn, 0, Rec(p));
    p.LimitPrice = 0;
    Reply(kReplyOrderReturn, 0, Rec(p));
    EXPECT_EQ(session.orders[1].LimitPrice, 46010);
    EXPECT_EQ(session.orders[1].PriceType, '2');
    EXPECT_EQ(window.List(kOrderList).At(0).cells[4], "46010");
}

TEST_F(TradeStores, InsertTimesAreKeptInOrdrtime) {
    CZorqOrderField o = MakeOrder("41", "cu1707", '0', '0', 1, 0, '3', '3');
    std::strcpy(o.InsertTime, "09:15:16");
    Reply(kReplyOrderReturn, 0, Rec(o));
    // Clearing the stores removes the order itself, so the time found below must come from a
    // record kept outside them. The second row arrives with an empty time to show that the gap is
    // filled.
    session.ClearStores();
    o.InsertTime[0] = 0;
    StoreOrder(o);
    EXPECT_STREQ(session.orders[0].InsertTime, "09:15:16");
}

// Offset '3' becomes '1' for a contract that is in the table when closeToday is 0. The table's
// m1709 matches the trade's M1709, so letter case does not matter. Offset '4' becomes '1' even for
// cu1707, which is not in the table.
TEST_F(TradeStores, CloseTodayNormalisedWhereTheContractDoesNotSeparateIt) {
    CContractInfo c{};
    std::strcpy(c.InstrumentID, "m1709");
    session.contracts = &c;  // a one-contract table for this case
    session.contractCount = 1;
    lib.closeToday = 0;
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("1", "M1709", '1', '3', 1, 2800, "10:00:00", "A")));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("2", "cu1707", '1', '3', 1, 46000, "10:00:01", "B")));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("3", "cu1707", '1', '4', 1, 46000, "10:00:02", "C")));
    // The table is a local variable, so the session must let go of it before the test returns.
    // This comes ahead of the ASSERT, which would leave the function early on failure.
    session.contracts = nullptr;
    session.contractCount = 0;
    ASSERT_EQ(session.trades.GetSize(), 3);
    EXPECT_EQ(session.trades[0].Offset, '1');
    EXPECT_EQ(session.trades[1].Offset, '3');  // not in the table: kept
    EXPECT_EQ(session.trades[2].Offset, '1');
    // Row 2 is the oldest of the three trades, the normalised M1709 one.
    EXPECT_EQ(window.List(kTradeList).At(2).cells[3], "　平");
}

TEST_F(TradeStores, NightSessionTradesSortFirst) {
    // Sent out of order on purpose, with the time doubling as the trade id so that the four trades
    // stay distinct.
    for (const char* t : {"09:30:00", "21:05:00", "14:00:00", "20:00:00"}) {
        CZorqTradeField tr = MakeTrade("1", "cu1707", '0', '0', 1, 1, t, t);
        Reply(kReplyTrade, 0, Rec(tr));
    }
    // The end of the query is what sorts the store. It also refreshes the view once, as the hook
    // count at the end shows, and not once per row.
    Reply(kReplyTrade, 0, 0);
    std::vector<std::string> got;
    for (int i = 0; i < session.trades.GetSize(); ++i) got.push_back(session.trades[i].TradeTime);
    EXPECT_EQ(got, (std::vector<std::string>{"20:00:00", "21:05:00", "09:30:00", "14:00:00"}));
    // With the setting off, times compare as they read and 09:30:00 comes before 21:05:00. With it
    // on, the evening trade belongs to the start of the trading day and the answer turns round.
    session.Settings().resortTrade = false;
    EXPECT_TRUE(session.TradeTimeLess("09:30:00", "21:05:00"));
    session.Settings().resortTrade = true;
    EXPECT_FALSE(session.TradeTimeLess("09:30:00", "21:05:00"));
    EXPECT_EQ(hooks.count("OnTradeRadioClick"), 1);
}

// NightTrade.ini [Option] ResortTrade and BeginMinute, read at start-up, decide which trades
// count as the night session's in every session made afterwards.
TEST_F(TradeStores, NightTradeIniDecidesWhichTradesAreTheNightSessions) {
    // Both settings are globals that later tests share, so they are saved here and put back at the
    // end. The EXPECT inside the loop does not leave the function, so a failing row still reaches
    // the restore.
    const bool savedResort = NightResortTrade;
    const int savedBegin = NightBeginMinute;
    // begin is in minutes after midnight: 1200 is 20:00 and 1260 is 21:00. 20:59:00 is minute
    // 1259, so it counts as a night trade for the first and as a day trade for the second.
    struct Row {
        bool resort;
        int begin;
        const char *a, *b;
        bool aFirst;
    } const rows[] = {
        {true, 1200, "20:59:00", "09:30:00", true},
        {true, 1260, "20:59:00", "09:30:00", false},  // before 21:00: a day trade
        {true, 1260, "21:05:00", "09:30:00", true},
        {false, 1200, "21:05:00", "09:30:00", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " begin " + std::to_string(r.begin) + (r.resort ? "" : " off"));
        NightResortTrade = r.resort;
        NightBeginMinute = r.begin;
        // Made inside the loop, after the globals are set, because a session takes the values that
        // hold when it is created.
        TradeSession other(hooks, window);
        EXPECT_EQ(other.TradeTimeLess(r.a, r.b), r.aFirst);
    }
    NightResortTrade = savedResort;
    NightBeginMinute = savedBegin;
}

// In mode 1 two trades of order 7 share a row, with the average weighted by volume: (1 * 100 + 2 *
// 101) / 3 = 100.667, and the time of the later trade. Mode 2 also joins order 8 because contract,
// direction and offset agree, while the opposite direction gets its own row. Changing the mode
// here does not rebuild existing rows; it decides where the next trade goes.
TEST_F(TradeStores, SummingTradeListModes) {
    session.tradeListMode = 1;
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("7", "cu1707", '0', '0', 1, 100, "10:00:00", "a")));
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("7", "CU1707", '0', '0', 2, 101, "10:00:05", "b")));
    ASSERT_EQ(window.List(kTradeList).Count(), 1);
    EXPECT_EQ(window.List(kTradeList).At(0).cells[5], "3");
    EXPECT_EQ(window.List(kTradeList).At(0).cells[4], "100.667");
    EXPECT_EQ(window.List(kTradeList).At(0).cells[0], "10:00:05");
    session.tradeListMode = 2;
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("8", "cu1707", '0', '0', 1, 103, "10:01:00", "c")));
    EXPECT_EQ(window.List(kTradeList).Count(), 1);
    EXPECT_EQ(window.List(kTradeList).At(0).cells[5], "4");
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("9", "cu1707", '1', '0', 1, 103, "10:02:00", "d")));
    EXPECT_EQ(window.List(kTradeList).Count(), 2);
    session.tradeListMode = 0;
    Reply(kReplyTradeReturn, 0, Rec(MakeTrade("9", "cu1707", '1', '0', 1, 103, "10:03:00", "e")));
    EXPECT_EQ(window.List(kTradeList).Count(), 3);
    // The row's data is the trade's index in the store, 4 for the fifth trade. Mode 0 gives this
    // trade a row of its own although one with the same order and direction exists.
    EXPECT_EQ(window.List(kTradeList).At(0).data, 4);
}

// With the pending filter on, result 'a' is listed and result 'c' removes the row. The store still
// keeps the record, and the second return updates it in place. Its empty time does not erase the
// stored 14:00:00.
TEST_F(TradeStores, ExerciseReturnsLeaveTheFilteredList) {
    session.execPendingOnly = true;
    CZorqExecOrderField e{};
    std::strcpy(e.InstrumentID, "m1709-C-2800");
    std::strcpy(e.ExecRef, " 5");
    e.OrderNumber = 5;
    e.Volume = 2;
    e.Result = 'a';
    std::strcpy(e.ExecTime, "14:00:00");
    Reply(kReplyExecOrderReturn, 0, Rec(e));
    ASSERT_EQ(window.List(kExecList).Count(), 1);
    EXPECT_EQ(window.List(kExecList).At(0).cells[6], "5");
    e.Result = 'c';
    e.ExecTime[0] = 0;
    Reply(kReplyExecOrderReturn, 0, Rec(e));
    EXPECT_EQ(window.List(kExecList).Count(), 0);
    ASSERT_EQ(session.execOrders.GetSize(), 1);
    EXPECT_STREQ(session.execOrders[0].ExecTime, "14:00:00");
    EXPECT_TRUE(lib.everyBufferOnce());
}

}  // namespace

namespace {

class TradeStoresHostile : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
    }
};

// Returns with volumes near 2^31 or below 0: taken, computed in 64 bits, and never a negative
// open volume or a trade the order cannot hold.
TEST_F(TradeStoresHostile, VolumesNearTheLimitsOfTheirField) {
    // The lowest int is written as a subtraction because 0x80000000 does not fit an int and would
    // be an unsigned literal.
    constexpr int kMax = 0x7fffffff, kMin = -0x7fffffff - 1;
    // Values that cannot be true leave the stored total alone. In the first row the order stays at
    // 2 traded, and since no trades are stored, the notice may bring those 2. A negative traded
    // volume brings no trade at all. A stored total below 0 counts as 0, so the last row ends at
    // 10 - 5 = 5 traded with the notice's own 3 as its trade.
    struct Row {
        const char* name;
        int volume, traded;          // the stored order
        int noticeTraded, noticeLeft;
        int storedTraded;            // afterwards
        int tradeVolume;             // of the notice's trade: at most what the store lacks
    } rows[] = {
        {"traded and left overflow their sum", 10, 2, kMax, kMax, 2, 2},
        {"a left volume below 0", 10, 2, 3, kMin, 2, 2},
        {"a traded volume below 0", 10, 2, kMin, 5, 2, 0},
        {"an order of 2^31 - 1 filled at once", kMax, 0, kMax, 0, kMax, kMax},
        {"a stored order traded below 0", 10, kMin, 3, 5, 5, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        session.ClearStores();
        Reply(kReplyOrder, 0, Rec(tradetest::MakeOrder("11", "cu1707", '0', '0', r.volume, r.traded, '1', '3')));
        CZorqOrderField n = tradetest::MakeOrder("11", "cu1707", '0', '0', 0, r.noticeTraded, '1', '3', 101);
        n.VolumeLeft = r.noticeLeft;
        Reply(kReplyOrderReturn, 0, Rec(n));
        ASSERT_EQ(session.orders.GetSize(), 1);
        const CZorqOrderField& o = session.orders[0];
        EXPECT_GE(o.Volume, 0);
        EXPECT_GE(o.VolumeTraded, 0);
        EXPECT_LE(o.VolumeTraded, o.Volume);
        EXPECT_EQ(o.VolumeTraded, std::min(r.storedTraded, o.Volume));
        // Summed in 64 bits because a single trade here can already hold 2^31 - 1 hands.
        int64_t traded = 0;
        for (int i = 0; i < session.trades.GetSize(); ++i) traded += session.trades[i].Volume;
        EXPECT_EQ(traded, r.tradeVolume);
    }
    // Ordinary returns of any volumes are stored within them.
    const int pairs[][2] = {{-5, 3}, {10, kMax}, {10, -3}, {kMin, kMin}, {kMax, kMax}};
    // The expected values are not spelled out; what must hold is 0 <= traded <= volume. For {10,
    // 2^31 - 1} that means at most 10 traded, and for {-5, 3} a volume of at least 0. The inner
    // loop also accepts a return that leaves no order in the store.
    for (const auto& p : pairs) {
        session.ClearStores();
        Reply(kReplyOrderReturn, 0, Rec(tradetest::MakeOrder("12", "cu1707", '0', '0', p[0], p[1], '3', '3')));
        for (int i = 0; i < session.orders.GetSize(); ++i) {
            EXPECT_GE(session.orders[i].Volume, 0) << p[0] << " " << p[1];
            EXPECT_GE(session.orders[i].VolumeTraded, 0) << p[0] << " " << p[1];
            EXPECT_LE(session.orders[i].VolumeTraded, session.orders[i].Volume) << p[0] << " " << p[1];
        }
    }
    EXPECT_TRUE(lib.everyBufferOnce());
}

}  // namespace
