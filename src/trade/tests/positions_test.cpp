// Positions: split positions with today's FIFO average, the older prices of whole positions,
// frozen volumes of working close orders and pending exercise orders, single positions.
#include <gtest/gtest.h>

#include "marketdata/market.h"
#include "plat/test_env.h"
#include "support/session_fixture.h"

namespace {

// The initializer runs during static initialization, so the environment is registered before the
// first test starts. The pointer is kept only to give the call a place at namespace scope.
static auto* const kPositionsTestEnv = plat::test::installEnv();
using tradetest::MakeOrder;
using tradetest::MakeTrade;

// The tests feed broker records through Reply and then read session.positions. The order is trades
// first, then the position records, then a reply with an empty record that ends the list. The
// split into older and today's parts and the average prices are checked only after that end.
// lib.closeToday chooses between one entry per position (part 0) and two (part 1 older, part 2
// today's).
class Positions : public ::testing::Test, public tradetest::SessionFixture {
protected:
    // Step 12 is for tests of positions alone; the test that wants the follow-up funds query sets
    // step 5 itself. The table is zeroed first because only the exchange, the code and the
    // multiplier are filled in below.
    void SetUp() override {
        Account();
        session.loginStep = 12;
        std::memset(table, 0, sizeof table);
        std::strcpy(table[0].ExchangeID, "SHFE");
        std::strcpy(table[0].InstrumentID, "cu1707");
        table[0].Multiplier = 5;
        std::strcpy(table[1].ExchangeID, "DCE");
        std::strcpy(table[1].InstrumentID, "m1709");
        table[1].Multiplier = 10;
        // The session gets a pointer to the fixture's own array, not a copy, and the count must
        // match the two rows filled above.
        session.contracts = table;
        session.contractCount = 2;
    }
    // The table is a member of this class and is destroyed before the base that holds the session,
    // so the pointer is taken back here and the session never sees a dead array.
    void TearDown() override {
        session.contracts = nullptr;
        session.contractCount = 0;
    }
    // All trades carry the same time, so what is first in and first out in a test follows from the
    // order of these calls.
    void Trade(const char* code, char dir, char offset, int vol, double price) {
        Reply(kReplyTrade, 0, Rec(MakeTrade("1", code, dir, offset, vol, price, "09:00:00", "")));
    }
    // Sends one record of the position list; the caller sends the empty record that ends it.
    // OpenValue and HoldingValue carry prices per lot here, not totals: 10 lots at 100.5 are
    // passed as 100.5. Direction '2' is long and '3' is short.
    void Position(const char* code, char dir, int vol, double open, double hold) {
        CZorqInvestorPositionField p{};
        std::strcpy(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Volume = vol;
        p.OpenValue = open;
        p.HoldingValue = hold;
        Reply(kReplyInvestorPosition, 0, Rec(p));
    }
    // A pending exercise order of the code (speculation).
    static CZorqExecOrderField PendingExec(const char* code, int number, int volume) {
        // Result 'n' makes the exercise pending, so it freezes volume; the tests send the same
        // record again with 'c' to release it. The number identifies the order across both
        // returns, and fields not set here stay zero.
        CZorqExecOrderField e{};
        std::strcpy(e.InstrumentID, code);
        e.HedgeFlag = '1';
        e.Result = 'n';
        e.OrderNumber = number;
        e.Volume = volume;
        return e;
    }
    // Orders are loaded as a list: one record, then the empty reply that closes it.
    void StoreOrderAndEnd(const CZorqOrderField& o) {
        Reply(kReplyOrder, 0, Rec(o));
        Reply(kReplyOrder, 0, 0);
    }
    // Finds the first entry with this code and part and ignores the direction, so a test should
    // keep one direction per code. The pointer leads into the session's array and must not be used
    // after the positions are cleared or reloaded. Null means there is no such entry.
    const InvestorPosition_Lite* Entry(const char* code, uint8_t part) {
        for (int i = 0; i < session.positions.GetSize(); ++i)
            if (std::strcmp(session.positions[i].InstrumentID, code) == 0 && session.positions[i].Part == part)
                return &session.positions[i];
        return nullptr;
    }
    CContractInfo table[2];
};

// Seven lots are opened and the close of 2 takes the oldest, at 100. What remains is 2 at 100 and
// 3 at 101, that is 503 / 5 = 100.6. The position of 10 at 100.5 leaves 5 older lots at (1005 -
// 503) / 5 = 100.4.
TEST_F(Positions, SplitPositionWithTodaysFifoAverage) {
    lib.closeToday = 1;  // every contract separates close-today here
    Trade("cu1707", '0', '0', 4, 100);
    Trade("cu1707", '0', '0', 3, 101);
    Trade("cu1707", '1', '3', 2, 102);
    Position("cu1707", '2', 10, 100.5, 100.5);
    // The empty record ends the list; the entries are looked up only after it.
    Reply(kReplyInvestorPosition, 0, 0);
    const InvestorPosition_Lite* today = Entry("cu1707", 2);
    const InvestorPosition_Lite* older = Entry("cu1707", 1);
    ASSERT_TRUE(today && older);
    EXPECT_EQ(today->Volume, 5);
    EXPECT_DOUBLE_EQ(today->OpenPrice, 100.6);
    EXPECT_EQ(older->Volume, 5);
    EXPECT_DOUBLE_EQ(older->OpenPrice, (10 * 100.5 - 5 * 100.6) / 5);
    // One finished list gives one broadcast and one subscription update, although it produced two
    // entries.
    EXPECT_EQ(hooks.count("BroadcastPositionChange:all"), 1);
    EXPECT_EQ(hooks.count("UpdatePushSubscription:1"), 1);
    // Today's opens beyond the position: no older entry.
    session.ClearStores();
    // Eight lots opened today against a position of 6: today's part is capped at 6, and the 6 - 6
    // = 0 lots left over must not create an empty older entry.
    Trade("m1709", '0', '0', 8, 2800);
    Position("m1709", '2', 6, 2800, 2800);
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_EQ(session.positions.GetSize(), 1);
    ASSERT_TRUE(Entry("m1709", 2));
    EXPECT_EQ(Entry("m1709", 2)->Volume, 6);
    EXPECT_EQ(Entry("m1709", 1), nullptr);
    // The funds query follows the end of the positions while the chain runs.
    session.loginStep = 5;
    // An end without new records is enough to move the chain on. The emptiness check comes first
    // because back() on an empty vector is undefined.
    Reply(kReplyInvestorPosition, 0, 0);
    ASSERT_FALSE(lib.requests.empty());
    EXPECT_EQ(lib.requests.back(), "QueryTradingAccount:20261217:1");
    EXPECT_EQ(window.Text("Label10"), "正在查询可用资金...");
    EXPECT_TRUE(lib.everyBufferOnce());
}

// Without separate close-today there is one entry with part 0, and the price of its older lots is
// kept beside it. Today's 8 opens already cover the position of 6, so no older lots can be worked
// out and the older price is the position's own 101.5.
TEST_F(Positions, WholePositionOlderPrices) {
    lib.closeToday = 0;
    Trade("m1709", '0', '0', 4, 100);
    Trade("m1709", '0', '0', 4, 102);
    Position("m1709", '2', 6, 101.5, 101.5);
    Position("m1709", '3', 0, 1, 1);  // volume below 1: not stored
    Reply(kReplyInvestorPosition, 0, 0);
    // The size of 1 also proves that the short record with volume 0 was dropped.
    ASSERT_EQ(session.positions.GetSize(), 1);
    const InvestorPosition_Lite& p = session.positions[0];
    EXPECT_EQ(p.Part, 0);
    EXPECT_DOUBLE_EQ(p.OlderOpenPrice, 101.5);
    int t;
    double a;
    // Of the 8 lots opened today only 6 are still held, and FIFO drops the oldest 2. That leaves 2
    // at 100 and 4 at 102, so 608 / 6 = 101.33. Both results come back through the last two
    // arguments, which hold no value before the call.
    session.SumTodayTrades("m1709", '2', '1', 0, 6, t, a);
    EXPECT_EQ(t, 6);
    EXPECT_DOUBLE_EQ(a, (2 * 100 + 4 * 102) / 6.0);
    // A position above today's opens gets older prices of its own.
    session.ClearStores();
    Trade("m1709", '0', '0', 2, 100);
    // Four lots at 101 with 2 of them opened today at 100 leave 2 older lots at (404 - 200) / 2 =
    // 102.
    Position("m1709", '2', 4, 101, 101);
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_DOUBLE_EQ(session.positions[0].OlderOpenPrice, 102);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// Each row starts from 15 long lots with 10 opened today, so the older part holds 5 and today's
// part 10. One sell order is then returned and the frozen volume of both parts is compared.
TEST_F(Positions, FrozenVolumes) {
    lib.closeToday = 1;
    // A working order freezes its volume less what has traded: 5 - 2 = 3 in the first row. Offset
    // '1' takes the older part and '3' today's. For '5' with 7 lots and 1 older lot already
    // frozen, the older part has 4 free and becomes 5, and the remaining 3 go to today's. Status
    // '0' and '5' freeze nothing.
    struct Row {
        const char* name;
        char offset;
        int volume, traded;
        char status;
        int olderFrozenBefore;
        int older, today;  // frozen afterwards
    } rows[] = {
        {"close holds the older part", '1', 5, 2, '1', 0, 3, 0},
        {"close today holds today's part", '3', 4, 0, '3', 0, 0, 4},
        {"offset 5 fills the older part first", '5', 7, 0, '3', 1, 5, 3},
        {"a traded order holds nothing", '1', 5, 5, '0', 0, 0, 0},
        {"a cancelled order holds nothing", '1', 5, 0, '5', 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Without this the orders of the previous row would still freeze volume in the next one.
        session.ClearStores();
        Trade("cu1707", '0', '0', 10, 100);
        Position("cu1707", '2', 15, 100, 100);
        Reply(kReplyInvestorPosition, 0, 0);
        // The earlier order has number 1 and is loaded through the order list, so the return of
        // order 2 below has to be added to it and cannot replace it.
        if (r.olderFrozenBefore) {
            StoreOrderAndEnd(MakeOrder("1", "cu1707", '1', '1', r.olderFrozenBefore, 0, '3', '3'));
        }
        Reply(kReplyOrderReturn, 0, Rec(MakeOrder("2", "cu1707", '1', r.offset, r.volume, r.traded, r.status, '3')));
        ASSERT_TRUE(Entry("cu1707", 1) && Entry("cu1707", 2));
        EXPECT_EQ(Entry("cu1707", 1)->FrozenVolume, r.older);
        EXPECT_EQ(Entry("cu1707", 2)->FrozenVolume, r.today);
        // The full recomputation agrees with the one of the order.
        session.RecalcFrozenVolumes();
        // Running the recomputation on top of frozen values must give the same numbers again. If
        // it added instead of starting over, the first row would show 6 rather than 3.
        EXPECT_EQ(Entry("cu1707", 1)->FrozenVolume, r.older);
        EXPECT_EQ(Entry("cu1707", 2)->FrozenVolume, r.today);
    }
}

// The 4 lots of the exercise take both older lots first and then 2 of today's 3.
TEST_F(Positions, PendingExerciseIsAllocatedOlderEntryFirst) {
    lib.closeToday = 1;
    Trade("cu1707", '0', '0', 3, 100);
    Position("cu1707", '2', 5, 100, 100);  // older 2, today 3
    Reply(kReplyInvestorPosition, 0, 0);
    CZorqExecOrderField e = PendingExec("cu1707", 1, 4);
    Reply(kReplyExecOrderReturn, 0, Rec(e));
    EXPECT_EQ(Entry("cu1707", 1)->FrozenVolume, 2);
    EXPECT_EQ(Entry("cu1707", 2)->FrozenVolume, 2);
    // The record keeps its order number, so the return updates the stored exercise, and both parts
    // are released together.
    e.Result = 'c';
    Reply(kReplyExecOrderReturn, 0, Rec(e));
    EXPECT_EQ(Entry("cu1707", 1)->FrozenVolume, 0);
    EXPECT_EQ(Entry("cu1707", 2)->FrozenVolume, 0);
    int part = -1, frozen = -1;
    // The upper-case code must still find cu1707. The result is today's entry alone, 3 lots, not
    // the 5 of both parts. The part starts at -1, so the 2 below can only have been written by the
    // call.
    EXPECT_EQ(session.ClosableVolume("CU1707", '2', part, frozen), 3);
    EXPECT_EQ(part, 2);
}

TEST_F(Positions, DuplicatedPendingExerciseReturnFreezesOnce) {
    lib.closeToday = 0;
    Position("cu1707", '2', 5, 100, 100);
    Reply(kReplyInvestorPosition, 0, 0);
    CZorqExecOrderField e{};
    std::strcpy(e.InstrumentID, "cu1707");
    std::strcpy(e.ExecRef, "3");
    e.HedgeFlag = '1';
    e.Result = 'n';
    e.OrderNumber = 3;
    e.Volume = 2;
    // The second return has the same reference and order number, so it must update the stored
    // exercise and its list row. Appending it would freeze 4 lots instead of 2.
    Reply(kReplyExecOrderReturn, 0, Rec(e));
    Reply(kReplyExecOrderReturn, 0, Rec(e));  // the broker repeats the same return
    ASSERT_EQ(session.execOrders.GetSize(), 1);
    EXPECT_EQ(window.List(kExecList).Count(), 1);
    int frozen = 0;
    // Summing over the entries catches a double freeze wherever it landed.
    for (int i = 0; i < session.positions.GetSize(); ++i) frozen += session.positions[i].FrozenVolume;
    EXPECT_EQ(frozen, 2);
    e.Result = 'c';
    Reply(kReplyExecOrderReturn, 0, Rec(e));
    frozen = 0;
    for (int i = 0; i < session.positions.GetSize(); ++i) frozen += session.positions[i].FrozenVolume;
    EXPECT_EQ(frozen, 0);
    // The cancelled exercise keeps its row in the list; only the frozen volume goes.
    EXPECT_EQ(window.List(kExecList).Count(), 1);
}

// 可用 follows every change of the frozen volumes in both lists, found by each row's entry: a
// position list filtered to fewer rows than entries, and the option list, stay current.
TEST_F(Positions, AvailableCellsFollowFilteredLists) {
    lib.closeToday = 0;
    Position("cu1707", '2', 5, 100, 100);
    Position("m1709", '2', 4, 10, 10);
    Reply(kReplyInvestorPosition, 0, 0);
    ASSERT_EQ(session.positions.GetSize(), 2);
    // The list rows refer to positions by their index, so the indexes are taken from the entries
    // instead of assuming the order of arrival. They hold only as long as the positions are not
    // reloaded.
    const int cu = Entry("cu1707", 0) - &session.positions[0], m = Entry("m1709", 0) - &session.positions[0];
    TradeListRows& list = window.List(kPositionList);
    TradeListRows& options = window.List(kOptionPositionList);
    // The lists are rebuilt by hand: m1709 is row 0 in both and cu1707 appears only in the option
    // list, as row 1. Code that used the row number as the entry index would write to the wrong
    // row.
    list.Clear();
    list.Append(m, {});
    options.Clear();
    options.Append(m, {});
    options.Append(cu, {});
    // Reads column 4 with find, because indexing would create the missing cell. The "-" keeps a
    // cell never written apart from one that is empty.
    auto available = [](TradeListRows& rows, int row) {
        const TradeListRows& r = rows;
        auto it = r.At(row).cells.find(4);
        return it == r.At(row).cells.end() ? std::string("-") : it->second;
    };
    // A working close order of m1709 (the order's own recomputation).
    Reply(kReplyOrderReturn, 0, Rec(MakeOrder("2", "m1709", '1', '1', 3, 0, '3', '3')));
    // 4 lots less the 3 of the order leave 1.
    EXPECT_EQ(available(list, 0), "1");
    EXPECT_EQ(available(options, 0), "1");
    EXPECT_EQ(available(options, 1), "-");  // cu1707 did not change
    // A pending exercise of cu1707 (the exercise's recomputation).
    Reply(kReplyExecOrderReturn, 0, Rec(PendingExec("cu1707", 1, 2)));
    // 5 lots less the 2 of the exercise leave 3.
    EXPECT_EQ(available(options, 1), "3");
    // The full recomputation writes every row of both.
    list.At(0).cells.erase(4);
    options.At(0).cells.erase(4);
    options.At(1).cells.erase(4);
    session.RecalcFrozenVolumes();
    EXPECT_EQ(available(list, 0), "1");
    EXPECT_EQ(available(options, 0), "1");
    EXPECT_EQ(available(options, 1), "3");
}

TEST_F(Positions, SinglePositionOnlyWhenTheVolumeMatches) {
    lib.closeToday = 0;
    Position("m1709", '2', 10, 2800, 2800);
    Reply(kReplyInvestorPosition, 0, 0);
    // Set by hand to show which reply clears it.
    session.positions[0].Requery = 1;
    CZorqInvestorPositionField p{};
    std::strcpy(p.InstrumentID, "m1709");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Volume = 9;
    p.OpenValue = 2900;
    p.HoldingValue = 2900;
    // The entry holds 10 lots and the reply says 9, so it describes another state of the position:
    // the price stays and the entry remains marked. The reply with 10 below is taken and clears
    // the mark.
    Reply(kReplySinglePosition, 0, Rec(p));
    EXPECT_EQ(session.positions[0].OpenPrice, 2800);
    EXPECT_EQ(session.positions[0].Requery, 1);
    p.Volume = 10;
    Reply(kReplySinglePosition, 0, Rec(p));
    EXPECT_EQ(session.positions[0].OpenPrice, 2900);
    EXPECT_EQ(session.positions[0].Requery, 0);
    EXPECT_TRUE(lib.everyBufferOnce());
}

// The profit columns of a single-position reply: at the latest price, at the first price
// field when there is no latest price yet, emptied without either; short entries count the
// other way; column 8 is empty without a holding price.
class PositionProfitCells : public Positions {
protected:
    void SetUp() override {
        // The base comes first because the session and its contract table must be ready before the
        // market is added.
        Positions::SetUp();
        MARKETINFO& info = g_MarketInfos[0];
        // The market is constructed from this global record, so the record is cleared and filled
        // before the constructor runs.
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.capacity = 2;
        info.categoryCount = 1;
        g_Markets[0] = new TMarketData(0, info);
        g_MarketCount = 1;
        // Raw prices are divided by this scale: 2850000 reads as 2850.
        g_Markets[0]->contracts[0].priceScale = 1000;
        g_Markets[0]->contractCount = 1;
    }
    void TearDown() override {
        // The market list is global and outlives the fixture, so it is emptied before the next
        // test starts.
        DestroyAllMarkets();
        Positions::TearDown();
    }
};

TEST_F(PositionProfitCells, ColumnsSevenAndEight) {
    lib.closeToday = 0;
    // Prices last and first are raw integers at scale 1000. Column 7 compares the price with the
    // open price of 2800 and column 8 with hold, both times the multiplier of 10. With 2790 they
    // give -100 and -200; with 2850.5 column 7 gives 505. 0 and 0x80000000 both mean that there is
    // no last price.
    struct Row {
        char dir;
        int32_t last, first;
        double hold;
        const char *c7, *c8;
    } rows[] = {
        {'2', 2850000, 0, 2810, "500", "400"},       // (2850 - 2800) * 1 * 10, (2850 - 2810) * 10
        {'3', 2850000, 0, 2810, "-500", "-400"},     // short
        {'2', 0, 2790000, 2810, "-100", "-200"},     // before the first trade: the first price field
        {'2', static_cast<int32_t>(0x80000000u), 2790000, 2810, "-100", "-200"},
        {'2', 2850500, 0, 0, "505", ""},             // no holding price
        {'2', 0, 0, 2810, "", ""},                   // no price at all
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dir << " " << r.last << " " << r.first);
        // Entries and rows go together, since the rows refer to entries by index and the next case
        // may have the other direction.
        session.positions.RemoveAll();
        window.List(kPositionList).Clear();
        Position("m1709", r.dir, 1, 2800, 2800);
        Reply(kReplyInvestorPosition, 0, 0);
        ASSERT_EQ(session.positions.GetSize(), 1);
        // Links the entry to market 0, contract 0, which is where the reply looks for the price.
        session.positions[0].Handle = TradeHandle{0, 0, 0};
        // If the list has no row yet, one is added with old text in both columns, so the empty
        // results show that the cells were really emptied.
        TradeListRows& list = window.List(kPositionList);
        while (list.Count() < 1) list.Append(0, {{7, "stale"}, {8, "stale"}});
        REALDATA* real = g_Markets[0]->GetReal(0);
        ASSERT_NE(real, nullptr);
        // The prices are set after the list has ended, so the columns checked below come from the
        // single-position reply.
        real->lastPrice = r.last;
        real->prevClose = r.first;
        CZorqInvestorPositionField p{};
        std::strcpy(p.InstrumentID, "m1709");
        p.PosiDirection = r.dir;
        p.HedgeFlag = '1';
        p.Volume = 1;
        p.OpenValue = 2800;
        p.HoldingValue = r.hold;
        Reply(kReplySinglePosition, 0, Rec(p));
        EXPECT_EQ(list.At(0).cells[7], r.c7);
        EXPECT_EQ(list.At(0).cells[8], r.c8);
    }
}

// A trailing stop attached without a reference takes the contract's last price, which the
// no-value marker of a quote without a trade yet is not: the stop then keeps no trailing step
// (a reference far below the market would ratchet the stop up to it on the next quote).
TEST_F(PositionProfitCells, AnAttachedTrailingStopTakesTheLastPriceAsReference) {
    // The reference is the raw price over 1000. Both the marker and 0 give no reference, and the
    // requested step of 5 is then stored as 0.
    const struct {
        int32_t last;
        double reference, step;
    } rows[] = {{2850000, 2850, 5}, {static_cast<int32_t>(0x80000000u), 0, 0}, {0, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.last);
        // The stops are released while the positions that point to them still exist.
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        Position("m1709", '2', 1, 2800, 2800);
        Reply(kReplyInvestorPosition, 0, 0);
        ASSERT_EQ(session.positions.GetSize(), 1);
        session.positions[0].Handle = TradeHandle{0, 0, 0};
        g_Markets[0]->GetReal(0)->lastPrice = r.last;
        EXPECT_DOUBLE_EQ(session.LastPriceOf(TradeHandle{0, 0, 0}), r.reference);
        // A step of 5 is requested with the stop at 2790 and no reference is given, so the session
        // has to supply one itself.
        ASSERT_TRUE(session.PositionAddStop(0, 1, 2790, 5, 0, 0, 0));
        ASSERT_NE(session.positions[0].Stops, nullptr);
        ASSERT_EQ(session.positions[0].Stops->entries.size(), 1u);
        const StopOrder& e = session.positions[0].Stops->entries[0];
        EXPECT_DOUBLE_EQ(e.ReferencePrice, r.reference);
        EXPECT_DOUBLE_EQ(e.TrailingStep, r.step);
    }
    // The last case leaves a stop attached, so it is released before TearDown removes the market.
    session.ReleaseAllStopOrders();
}

}  // namespace
