/*
 * Feeds trades to PositionTradeUpdater and checks the position records, their stops and the list
 * row that it updates. A trade is first added to the session's trades, because average prices are
 * worked out from the day's trades, and is then passed to the updater. The updater changes a
 * fitting record, adds one or removes one, and may attach stop levels, either preset for the order
 * or taken from the contract's defaults. The hook counts tell a row update from a rebuild of the
 * whole list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marketdata/market.h"
#include "network/login.h"
#include "orderentry/positionupdate.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "trade/stoporders.h"
#include "public/guardedheap.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;

// The same price fills the opening and holding fields, and older sets the price of the lots from
// before today. The handle isn't the one rb2505 has in the contract table, so these records can be
// found by their code but not by handle.
InvestorPosition_Lite PositionupdatePos(const char* code, char dir, uint8_t part, int vol, double open, double older = 0) {
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, code);
    p.PosiDirection = dir;
    p.HedgeFlag = '1';
    p.Part = part;
    p.Volume = vol;
    p.OpenPrice = p.HoldingPrice = open;
    p.OlderOpenPrice = p.OlderHoldingPrice = older;
    p.Handle = TradeHandle{255, 255, 0xFFFF};
    return p;
}

Trade_Lite Fill(const char* ref, const char* code, char dir, char offset, int vol, double price) {
    Trade_Lite t{};
    CopyField(t.InstrumentID, code);
    CopyField(t.OrderRef, ref);
    t.Direction = dir;
    t.Offset = offset;
    t.HedgeFlag = '1';
    t.Volume = vol;
    t.Price = price;
    return t;
}

class PositionOnTradeTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        tradetest::SetContracts(session, {{"SHFE", "rb2505", TradeHandle{1, 2, 7}, 1, 10},
                                          {"DCE", "m2509-C-3000", TradeHandle{255, 255, 0xFFFF}, 0.0001, 10}});
        // Marks the second contract as an option, which makes its stop distance a percentage.
        hooks.optionCodes = {"m2509-C-3000"};
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
    }
    void TearDown() override {
        // Stops go first, while the position records that point to them still exist. Several
        // records can share one stop object.
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.FreeContractTable();
    }
    // The dispatcher keeps the trade before it calls the hook.
    void Apply(const Trade_Lite& t) {
        session.trades.Add(t);
        updater.UpdatePositionOnTrade(t);
    }
    uint8_t rights = 0;
    oetest::JournalSink journal;
    // The rights are read through the callback at each use, so a test can change the field between
    // two trades.
    PositionTradeUpdater updater{session, hooks, window, [this] { return rights; }};
};

TEST_F(PositionOnTradeTest, OpenCloseAndCloseTodayByRecordKind) {
    struct Row {
        const char* name;
        uint8_t kind;
        char dir, offset;
        int wantVolume;
        double wantOpen;
        bool requery;
    };
    // The store holds one long record of the kind: 3 lots at 3500 (older part at 3490), and
    // today's opening trades 1 lot at 3510 and 1 at 3530.
    const Row rows[] = {
        {"open onto whole", 0, '0', '0', 4, (3 * 3500 + 3540) / 4.0, false},
        {"open onto today", 2, '0', '0', 4, (3 * 3500 + 3540) / 4.0, false},
        {"close older", 1, '1', '1', 2, 3500, true},
        {"close whole", 0, '1', '1', 2, (0 * 3490 + 2 * 3520) / 2.0, false},
        {"close today", 2, '1', '3', 2, 3530, false},
    };
    // An opening trade gives (3*3500+3540)/4 = 3510. Closing one of the whole record's 3 lots uses
    // up the single older lot, leaving today's two at (3510+3530)/2 = 3520. A close-today takes
    // the first trade of the day, which leaves 3530. The older record can't be priced from today's
    // trades, so it keeps 3500 and is marked for a new query.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both stores are emptied, since Apply adds to the trades and a leftover from the row
        // before would shift the averages.
        session.positions.RemoveAll();
        session.trades.RemoveAll();
        session.positions.Add(PositionupdatePos("rb2505", '2', r.kind, 3, 3500, 3490));
        session.trades.Add(Fill("1", "rb2505", '0', '0', 1, 3510));
        session.trades.Add(Fill("2", "rb2505", '0', '0', 1, 3530));
        Apply(Fill("9", "rb2505", r.dir, r.offset, 1, 3540));
        ASSERT_EQ(session.positions.GetSize(), 1);
        EXPECT_EQ(session.positions[0].Volume, r.wantVolume);
        EXPECT_NEAR(session.positions[0].OpenPrice, r.wantOpen, 1e-9);
        EXPECT_EQ(session.positions[0].Requery != 0, r.requery);
    }
    // Fits no record: a close-today against an older record, an open against the other side.
    session.positions.RemoveAll();
    session.positions.Add(PositionupdatePos("rb2505", '2', 1, 3, 3500));
    Apply(Fill("9", "rb2505", '1', '3', 1, 3540));
    EXPECT_EQ(session.positions[0].Volume, 3);
    EXPECT_EQ(session.positions.GetSize(), 1);
    // Six trades were applied, five from the table and the one that fits nothing, and each
    // refreshes the view. No record was added or removed, so the list is not rebuilt.
    EXPECT_EQ(hooks.count("XPPushRadioButton5Click"), 6);
    EXPECT_EQ(hooks.count("XPPushRadioButton1Click"), 0);
}

TEST_F(PositionOnTradeTest, NewRecordsAndRemovalRebuildTheList) {
    // With closeToday set, a new record is kept as today's part, Part 2. Without it the record is
    // a whole one, Part 0. A selling open creates side '3', a buying one side '2'.
    lib.closeToday = 1;
    Apply(Fill("9", "rb2505", '1', '0', 2, 3500));
    ASSERT_EQ(session.positions.GetSize(), 1);
    EXPECT_EQ(session.positions[0].PosiDirection, '3');
    EXPECT_EQ(session.positions[0].Part, 2);
    EXPECT_EQ(session.positions[0].Handle.contract, 0xFFFF);
    lib.closeToday = 0;
    Apply(Fill("10", "rb2505", '0', '0', 1, 3505));
    ASSERT_EQ(session.positions.GetSize(), 2);
    EXPECT_EQ(session.positions[0].PosiDirection, '2');  // sorted by direction
    EXPECT_EQ(session.positions[0].Part, 0);
    EXPECT_EQ(hooks.count("XPPushRadioButton1Click"), 2);
    EXPECT_EQ(hooks.count("UpdatePushSubscription:1"), 2);
    Apply(Fill("11", "rb2505", '0', '1', 2, 3490));  // a close of older lots: today's record does not fit
    EXPECT_EQ(session.positions.GetSize(), 2);
    Apply(Fill("11", "rb2505", '0', '3', 2, 3490));  // buy close-today of the whole short
    EXPECT_EQ(session.positions.GetSize(), 1);
    // Three rebuilds: two for the added records and one for the removal. Trades that match no
    // record cause none.
    EXPECT_EQ(hooks.count("XPPushRadioButton1Click"), 3);
    // A closing trade that matches nothing and an unknown contract change nothing.
    Apply(Fill("12", "rb2505", '0', '1', 1, 3490));
    Apply(Fill("13", "ag2506", '0', '0', 1, 5000));
    EXPECT_EQ(session.positions.GetSize(), 1);
    // Five broadcasts for six trades: one for each trade in rb2505, even where no record fits, and
    // none for the unknown contract.
    EXPECT_EQ(hooks.count("BroadcastPositionChange"), 5);
    EXPECT_EQ(hooks.count("BroadcastPositionChange:all"), 0);
}

TEST_F(PositionOnTradeTest, SoldOutRecordReleasesItsShareOfTheStops) {
    session.positions.Add(PositionupdatePos("rb2505", '2', 1, 2, 3500));
    session.positions.Add(PositionupdatePos("rb2505", '2', 2, 1, 3520));
    // One stop of 3 lots covers both records, 2 and 1 lots, so they point to the same object. When
    // the first record is sold out, its reference and its 2 lots go, leaving 3 - 2 = 1 for the
    // other.
    ASSERT_TRUE(session.PositionAddStop(0, 3, 3400, 0, 0, 0, 0));
    ASSERT_EQ(session.positions[0].Stops, session.positions[1].Stops);
    Apply(Fill("9", "rb2505", '1', '1', 2, 3510));
    ASSERT_EQ(session.positions.GetSize(), 1);
    ASSERT_NE(session.positions[0].Stops, nullptr);
    EXPECT_EQ(session.positions[0].Stops->refs, 1);
    EXPECT_EQ(session.positions[0].Stops->TotalVolume(), 1);
}

TEST_F(PositionOnTradeTest, PresetLevelsOfTheOrderComeFirstEvenWithoutTheStopRight) {
    ASSERT_TRUE(PositionTradeUpdater::WritePresetLevels(updater.ScriptOrderPath(), "77", 3480, 5, 0));
    ASSERT_TRUE(PositionTradeUpdater::WritePresetLevels(updater.ScriptOrderPath(), "78", 1, 2, 3));
    // Writes the same order again after another one, to show that the entry is replaced and that
    // 78 keeps its levels.
    ASSERT_TRUE(PositionTradeUpdater::WritePresetLevels(updater.ScriptOrderPath(), "77", 3480, 5, 0));
    char v[64] = {};
    win::GetPrivateProfileStringA("Order", "77", "", v, sizeof v, updater.ScriptOrderPath().c_str());
    EXPECT_STREQ(v, "3480.000,5.000,0.000");
    win::GetPrivateProfileStringA("Order", "78", "", v, sizeof v, updater.ScriptOrderPath().c_str());
    EXPECT_STREQ(v, "1.000,2.000,3.000");
    rights = 0;
    Apply(Fill("77", "rb2505", '0', '0', 1, 3500));
    ASSERT_EQ(session.positions.GetSize(), 1);
    ASSERT_NE(session.positions[0].Stops, nullptr);
    ASSERT_EQ(session.positions[0].Stops->entries.size(), 1u);
    const StopOrder& e = session.positions[0].Stops->entries[0];
    EXPECT_EQ(e.Volume, 1);
    // The three preset numbers are stop price, trailing step and profit price. They are applied
    // although rights is 0.
    EXPECT_DOUBLE_EQ(e.StopPrice, 3480);
    EXPECT_DOUBLE_EQ(e.TrailingStep, 5);
    EXPECT_DOUBLE_EQ(e.ProfitPrice, 0);
    EXPECT_EQ(journal.Of(3009), std::vector<std::string>{"0|条件单"});
}

TEST_F(PositionOnTradeTest, AutomaticDefaultsNeedTheStopRight) {
    // The defaults are keyed by product, rb, not by contract, and reach the contract only through
    // the load that follows. The order here is stop, profit, trailing step, unlike that of the
    // preset levels.
    win::WritePrivateProfileStringA("AutoBuyStop", "rb", "10,20,5", session.AccountConsignPath().c_str());
    updater.LoadAutoStopDefaults();
    EXPECT_EQ(session.contracts[0].BuyStopTicks, 10u);
    EXPECT_EQ(session.contracts[0].BuyAutoValue, 5u);
    const auto dump = journal.Of(3018);
    ASSERT_EQ(dump.size(), 2u);
    EXPECT_EQ(dump[0], "rb|2|10|20|5");
    EXPECT_EQ(dump[1], "");

    rights = 0;
    Apply(Fill("1", "rb2505", '0', '0', 1, 3500));
    EXPECT_EQ(session.positions[0].Stops, nullptr);
    EXPECT_TRUE(journal.Of(3009).empty());

    // Starts from an empty list again, so that the second trade creates a new record instead of
    // adding to the one without stops.
    session.positions.RemoveAll();
    rights = 4;
    Apply(Fill("2", "rb2505", '0', '0', 1, 3500));
    ASSERT_NE(session.positions[0].Stops, nullptr);
    const StopOrder& e = session.positions[0].Stops->entries[0];
    // The distances count ticks from the fill price: with a tick of 1, 3500 - 10 = 3490 and 3500 +
    // 20 = 3520.
    EXPECT_DOUBLE_EQ(e.StopPrice, 3490);
    EXPECT_DOUBLE_EQ(e.ProfitPrice, 3520);
    EXPECT_DOUBLE_EQ(e.TrailingStep, 5);
    EXPECT_DOUBLE_EQ(e.ReferencePrice, 3500);
    EXPECT_EQ(journal.Of(3009), std::vector<std::string>{"0|自动"});
}

TEST_F(PositionOnTradeTest, OptionStopIsAPercentRoundedToTheTick) {
    session.contracts[1].BuyStopDistance = 10;
    rights = 4;
    Apply(Fill("3", "m2509-C-3000", '0', '0', 1, 0.1234));
    ASSERT_EQ(session.positions.GetSize(), 1);
    ASSERT_NE(session.positions[0].Stops, nullptr);
    // 10 percent below 0.1234 is 0.11106, or 1110.6 ticks of 0.0001, which rounds to 1111. No
    // profit distance is set, so the profit price stays 0.
    EXPECT_NEAR(session.positions[0].Stops->entries[0].StopPrice, 0.1111, 1e-9);
    EXPECT_DOUBLE_EQ(session.positions[0].Stops->entries[0].ProfitPrice, 0);
}

// The row a trade rewrites shows its profits at the last price, at the previous close while
// the contract has no trade yet (its last price 0 or the no-value marker), and none without
// either.
TEST_F(PositionOnTradeTest, RewrittenRowProfitsAtTheLastPriceElseThePreviousClose) {
    // Sets up one market with one contract by hand, so that the handle {0, 0, 0} given to the
    // position below leads to a quote record. Quotes are integers scaled by 1000: 3520000 means
    // 3520.
    MARKETINFO& info = g_MarketInfos[0];
    std::memset(&info, 0, sizeof info);
    info.marketId = 2300;
    info.capacity = 1;
    info.categoryCount = 1;
    g_Markets[0] = new TMarketData(0, info);
    g_MarketCount = 1;
    g_Markets[0]->contracts[0].priceScale = 1000;
    g_Markets[0]->contractCount = 1;
    const struct {
        int32_t last, prevClose;
        const char *c7, *c8;
    } rows[] = {
        {3520000, 3490000, "400", "400"},  // 4 lots at 3510, multiplier 10
        {0, 3490000, "-800", "-800"},
        {static_cast<int32_t>(0x80000000u), 3490000, "-800", "-800"},
        {static_cast<int32_t>(0x80000000u), 0, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.last);
        session.positions.RemoveAll();
        session.positions.Add(PositionupdatePos("rb2505", '2', 0, 3, 3500));
        session.positions[0].Handle = TradeHandle{0, 0, 0};
        TradeListRows& list = window.List(kPositionList);
        list.Clear();
        // The old text shows that the cells are really written. Without a usable price they must
        // become empty rather than keep the former profit.
        list.Append(0, {{7, "stale"}, {8, "stale"}});
        REALDATA* real = g_Markets[0]->GetReal(0);
        ASSERT_NE(real, nullptr);
        real->lastPrice = r.last;
        real->prevClose = r.prevClose;
        // The trade brings the record to 4 lots at 3510, so a last price of 3520 gives 10*4*10 =
        // 400 and a previous close of 3490 gives -20*4*10 = -800.
        Apply(Fill("9", "rb2505", '0', '0', 1, 3540));
        ASSERT_EQ(session.positions.GetSize(), 1);
        EXPECT_EQ(list.At(0).cells[7], r.c7);
        EXPECT_EQ(list.At(0).cells[8], r.c8);
    }
    // The market lives in globals, so it is taken down here and later tests don't find it.
    DestroyAllMarkets();
}

// The fixture above supplies its own rights, so the function that reads the login data is checked
// here. The byte is global and is set back to 0 for other tests.
TEST(PositionUpdateRights, DefaultReadsTheLoginRightsByte) {
    g_LoginBlock5[0] = 12;
    EXPECT_EQ(UserRightsByte(), 12);
    g_LoginBlock5[0] = 0;
}

}  // namespace
