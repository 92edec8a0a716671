/*
 * Exercises stop orders from the bare price comparison up to the order entry that queues the
 * closing orders. A quote passed to CheckStops moves trailing stops, is compared with the armed
 * entries, and adds a task for what can be closed, after which the fired entry leaves its list.
 * The tests put positions and stops into the session, run a quote, then look at the tasks, the
 * remaining entries and the journal. The gate fixture extends the basic one to reach the same
 * checks through OrderEntry, with its arming and rights conditions, and also covers the profit
 * cells and list refreshes there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstring>

#include "orderentry/stopchecker.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "trade/stoporders.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;
constexpr TradeHandle kStopcheckerRb{1, 2, 7};
constexpr int kScale = 1000;

// Rounds to the nearest unit, halves away from zero. The cast alone truncates, so a product that
// floating point leaves just under a whole number would lose one unit.
int32_t Scaled(double p) { return static_cast<int32_t>(p * kScale + (p >= 0 ? 0.5 : -0.5)); }

// A bid or ask left at 0 stands for a side without a price.
REALDATA Quote(double last, double bid = 0, double ask = 0) {
    REALDATA r{};
    r.lastPrice = Scaled(last);
    r.bid[0].price = Scaled(bid);
    r.ask[0].price = Scaled(ask);
    return r;
}

// Fills the slots from index 0, which is the price just before the current quote. Slots not given
// stay 0 and count as missing, not as a low price that reaches a level from above.
REALDATAEX History(std::initializer_list<double> lasts, std::initializer_list<double> bids = {},
                   std::initializer_list<double> asks = {}) {
    REALDATAEX h{};
    int k = 0;
    for (double v : lasts) h.recentPrices[k++] = Scaled(v);
    k = 0;
    for (double v : bids) h.recentBids[k++] = Scaled(v);
    k = 0;
    for (double v : asks) h.recentAsks[k++] = Scaled(v);
    return h;
}

TEST(StopLevelTest, SuccessivePrices) {
    struct Row {
        const char* name;
        double level;
        // count is the number of successive prices that must reach the level, the current quote
        // included, and is held within 1 to 6. Method 0 compares last prices; method 1 compares
        // the bid for a long and the ask for a short.
        int count, method;
        bool isLong, below;
        REALDATA real;
        REALDATAEX hist;
        bool want;
    };
    // With count 2, a last of 99 and a previous 101 do not reach 100 from above, while a previous
    // 100 does, as the level itself counts. Count 9 becomes 6, which the quote and five recorded
    // prices satisfy. In the first bid row the last of 101 would miss the level, but the bids 100
    // and 99 reach it. In the final row the last scales to 0 and equals the level, yet a level of
    // 0 means no stop.
    const Row rows[] = {
        {"N2 previous above", 100, 2, 0, true, true, Quote(99), History({101}), false},
        {"N2 both reached", 100, 2, 0, true, true, Quote(99), History({100}), true},
        {"N1 current only", 100, 1, 0, true, true, Quote(100), History({}), true},
        {"N0 acts as 1", 100, 0, 0, true, true, Quote(100), History({}), true},
        {"short inclusive", 100, 1, 0, false, false, Quote(100), History({}), true},
        {"short not reached", 100, 1, 0, false, false, Quote(99.999), History({}), false},
        {"N9 acts as 6: five recorded", 100, 9, 0, true, true, Quote(99), History({99, 98, 97, 96, 95}), true},
        {"N6 one missing", 100, 6, 0, true, true, Quote(99), History({99, 98, 97, 96}), false},
        {"fresh day, too few", 100, 3, 0, true, true, Quote(99), History({99}), false},
        {"bid for a long", 100, 2, 1, true, true, Quote(101, 100, 102), History({0}, {99}), true},
        {"bid row must reach too", 100, 2, 1, true, true, Quote(101, 100, 102), History({99}, {101}), false},
        {"ask for a short", 100, 1, 1, false, false, Quote(99, 98, 100), History({}), true},
        {"missing bid uses last", 100, 1, 1, true, true, Quote(100, 0, 0), History({}), true},
        {"level not set", 0, 1, 0, true, true, Quote(0.00001), History({}), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StopChecker::LevelReached(r.level, r.count, r.method, r.isLong, r.below, r.real, &r.hist, kScale),
                  r.want)
            << r.name;
}

class StopCheckTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        tradetest::SetContracts(session, {{"", "rb2505", kStopcheckerRb, 1, 0}});
        ids.priceScale = kScale;
        // One price is enough to fire, so Run can trigger a stop with an empty history.
        checker.settings.stopTrigger = 1;
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
    }
    void TearDown() override {
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.FreeContractTable();
    }
    // Direction '2' is a long and '3' a short. Part 0 is an undivided position, 1 the older part
    // and 2 today's part. The returned index is what PositionAddStop and List take.
    int AddPos(char dir, uint8_t part, int vol, int frozen = 0) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "rb2505");
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Part = part;
        p.Volume = vol;
        p.FrozenVolume = frozen;
        p.Handle = kStopcheckerRb;
        return session.positions.Add(p);
    }
    // Tasks pile up over successive calls, so a test either clears them or indexes past the
    // earlier ones. The return value counts only the tasks added by this call.
    int Run(double last, const REALDATAEX& h = REALDATAEX{}) {
        REALDATA r = Quote(last);
        return checker.CheckStops(kStopcheckerRb, r, &h, ids, tasks);
    }
    const StopOrderPointer* List(int i) { return session.positions[i].Stops; }

    oetest::JournalSink journal;
    StopChecker checker{session};
    IDS ids{};
    std::vector<OrderScript> tasks;
};

TEST_F(StopCheckTest, TrailingStopsFollowTheLastPrice) {
    const int i = AddPos('2', 0, 1);
    // After the index come volume, stop price, trailing step, take-profit price and reference
    // price. Here the stop is 95, the step 2 and the reference 100.
    session.PositionAddStop(i, 1, 95, 2, 0, 100, 0);
    // The last price is 5 above the reference, which holds two whole steps of 2. Reference and
    // stop both rise by 4, to 104 and 99, and the remaining 1 is not used.
    EXPECT_EQ(Run(105), 0);
    EXPECT_DOUBLE_EQ(List(i)->entries[0].ReferencePrice, 104);
    EXPECT_DOUBLE_EQ(List(i)->entries[0].StopPrice, 99);
    const size_t saves = journal.Of(3006).size();
    // 101 is under the reference of 104, so a long's stop must not follow it down, and it is still
    // above the stop at 99.
    Run(101);
    EXPECT_DOUBLE_EQ(List(i)->entries[0].StopPrice, 99);
    EXPECT_EQ(journal.Of(3006).size(), saves);  // nothing moved, nothing saved
    // A short one without a reference takes the last price and does not move its stop.
    session.ReleaseAllStopOrders();
    session.positions.RemoveAll();
    const int s = AddPos('3', 0, 1);
    session.PositionAddStop(s, 1, 110, 2, 0, 50, 0);
    session.positions[s].Stops->entries[0].ReferencePrice = 0;
    Run(101);
    EXPECT_DOUBLE_EQ(List(s)->entries[0].ReferencePrice, 101);
    EXPECT_DOUBLE_EQ(List(s)->entries[0].StopPrice, 110);
    // For a short the move is downwards: 101 - 96 = 5 gives two whole steps, so the reference
    // falls to 97 and the stop to 106.
    Run(96);
    EXPECT_DOUBLE_EQ(List(s)->entries[0].ReferencePrice, 97);
    EXPECT_DOUBLE_EQ(List(s)->entries[0].StopPrice, 106);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(StopCheckTest, SplitPositionClosesInTwoPasses) {
    const int older = AddPos('2', 1, 3);
    const int today = AddPos('2', 2, 2);
    session.PositionAddStop(older, 5, 3500, 0, 0, 0, 0);
    // Both parts of the position point to one shared list, so a stop added through either index
    // covers the two together.
    ASSERT_EQ(List(older), List(today));
    // The stop for 5 is spread over the parts: today's 2 go first with offset '3', then the
    // remaining 3 come from the older part with offset '1'.
    ASSERT_EQ(Run(3499), 2);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].offset, '3');
    EXPECT_EQ(tasks[0].volume, 2);
    EXPECT_EQ(tasks[1].offset, '1');
    EXPECT_EQ(tasks[1].volume, 3);
    EXPECT_EQ(tasks[0].direction, '1');
    EXPECT_EQ(tasks[0].kind, 1);
    EXPECT_EQ(tasks[0].description, "对 rb2505(买,投,今仓) 执行止损（止损触发: 3500.000，浮动: 0.000，方式: 0,0）");
    EXPECT_TRUE(List(older)->entries.empty());
    const auto lines = journal.Of(3009);
    ASSERT_EQ(lines.size(), 2u);
    // The prefix is 31 bytes long because each Chinese character takes two.
    EXPECT_EQ(lines[0].substr(0, 31), "7|自动|rb2505|2|1|2|2|3500.000|");
    // Each firing journals the whole trigger quote first (21 fields).
    const auto quotes = journal.Of(3003);
    ASSERT_EQ(quotes.size(), 2u);
    EXPECT_EQ(quotes[0].substr(0, 7), "rb2505|");
    EXPECT_EQ(std::count(quotes[0].begin(), quotes[0].end(), '|'), 20);
    // Nothing is left to fire on the next quote.
    EXPECT_EQ(Run(3490), 0);
}

TEST_F(StopCheckTest, WholePositionWithLessAvailableAndNoneAvailable) {
    const int i = AddPos('2', 0, 3, 1);
    session.PositionAddStop(i, 5, 3500, 0, 0, 0, 0);
    // Of the 3 held, 1 is frozen, so 2 are closed against a stop for 5. The entry is used up even
    // though its full volume was not reached.
    ASSERT_EQ(Run(3500), 1);
    EXPECT_EQ(tasks[0].volume, 2);
    EXPECT_EQ(tasks[0].offset, '1');
    EXPECT_TRUE(List(i)->entries.empty());
    EXPECT_EQ(journal.Of(0).back(), "1|可用数量（2）小于止损数量，以可用数量下单");

    // Nothing closable: the entry stays armed, one journal line per state change.
    tasks.clear();
    session.positions[i].FrozenVolume = 3;
    session.PositionAddStop(i, 3, 3500, 0, 0, 0, 0);
    // Both quotes reach the stop, but 3 held less 3 frozen leaves nothing to close. The entry must
    // survive this, or the position would lose its protection once the volume is released.
    EXPECT_EQ(Run(3499), 0);
    EXPECT_EQ(Run(3498), 0);
    int lines = 0;
    for (const auto& l : journal.Of(0)) lines += l == "1|可用数量为0，未能平仓";
    EXPECT_EQ(lines, 1);
    ASSERT_EQ(List(i)->entries.size(), 1u);
    session.positions[i].FrozenVolume = 0;
    EXPECT_EQ(Run(3497), 1);
    EXPECT_EQ(tasks[0].volume, 3);
}

TEST_F(StopCheckTest, TaskPriceRules) {
    session.contracts[0].PriceTick = 0.2;
    checker.settings.stopRule = 3;
    checker.settings.profitRule = 2;
    checker.settings.ticksSell = 2;
    checker.settings.ticksBuy = 3;
    const int l = AddPos('2', 0, 1);
    session.PositionAddStop(l, 1, 3501.37, 0, 0, 0, 0);
    // 3501.37 is not on the 0.2 grid; the sell price becomes the grid step below it, 3501.2.
    ASSERT_EQ(Run(3501), 1);
    EXPECT_EQ(tasks[0].priceKind, 2);
    EXPECT_NEAR(tasks[0].price, 3501.2, 1e-9);
    EXPECT_EQ(tasks[0].timeout, -1);
    // A long take-profit with the limit rule: limit-down; a short one: limit-up.
    tasks.clear();
    const int s = AddPos('3', 0, 1);
    session.PositionAddStop(l, 1, 0, 0, 3600, 0, 0);
    session.PositionAddStop(s, 1, 0, 0, 3400, 0, 0);
    // Only the long's target is reached at 3600; the short's take-profit at 3400 needs a falling
    // price and fires on the next run.
    ASSERT_EQ(Run(3600), 1);
    EXPECT_EQ(tasks[0].priceKind, 6);
    EXPECT_EQ(tasks[0].description, "对 rb2505(买,投) 执行止盈（止盈触发: 3600.000，方式: 2,2）");
    ASSERT_EQ(Run(3400), 1);
    EXPECT_EQ(tasks[1].priceKind, 5);
    EXPECT_EQ(tasks[1].direction, '0');
    // Queue and counterparty rules carry the ticks as a price offset.
    checker.settings.stopRule = 1;
    checker.settings.profitRule = 7;
    session.PositionAddStop(s, 1, 3500, 0, 0, 0, 0);
    ASSERT_EQ(Run(3500), 1);
    EXPECT_EQ(tasks[2].priceKind, 3);
    // Closing a short is a buy, so ticksBuy applies: 3 ticks of 0.2 make 0.6.
    EXPECT_NEAR(tasks[2].price, 0.6, 1e-9);
    EXPECT_EQ(tasks[2].timeout, 0);
}

TEST_F(StopCheckTest, PausedWhileTheDialogIsOpenAndSkippedWithoutAQuote) {
    const int i = AddPos('2', 0, 1);
    session.PositionAddStop(i, 1, 3500, 2, 0, 3400, 0);
    checker.dialogOpenFor = [](const InvestorPosition_Lite& p) { return p.PosiDirection == '2'; };
    // 3000 is well below the long's stop at 3500, so only the open dialog holds the order back.
    EXPECT_EQ(Run(3000), 0);
    EXPECT_DOUBLE_EQ(List(i)->entries[0].ReferencePrice, 3400);
    checker.dialogOpenFor = nullptr;
    EXPECT_EQ(Run(0), 0);  // no last price
    REALDATA r = Quote(3000);
    // No position has this handle, so the call ends without tasks, and no history is needed for
    // it.
    EXPECT_EQ(checker.CheckStops(TradeHandle{1, 2, 8}, r, nullptr, ids, tasks), 0);
    // Neither the pause nor the missing quote used up the entry, so it still fires.
    EXPECT_EQ(Run(3000), 1);
}

}  // namespace

#include "orderentry/orderentry.h"

namespace {

class StopGateTest : public StopCheckTest {
protected:
    uint8_t rights = 0;
    // The rights are read through the lambda on each call, so a test can change the byte after
    // entry has been built. This entry has its own checker and task list, apart from the fixture's
    // checker and tasks.
    OrderEntry entry{session, hooks, window, [this] { return rights; }};
    std::vector<bool> runs;
};

TEST_F(StopGateTest, StopsNeedArmingAndTheStopRightOnly) {
    const int i = AddPos('2', 0, 1);
    session.PositionAddStop(i, 1, 3500, 0, 0, 0, 0);
    entry.stops.settings.stopTrigger = 1;
    entry.runTasks = [this](bool wasEmpty) { runs.push_back(wasEmpty); };
    REALDATA r = Quote(3400);
    REALDATAEX hist{};
    session.autoOrdersArmed = true;
    // The price is below the stop in all of these calls, so only the gate decides. It needs the
    // bit of value 4 and an armed session together: 8 with arming, or 4 without it, adds nothing.
    entry.CheckStopOrders(kStopcheckerRb, r, &hist, ids);  // rights byte 0: no checks
    EXPECT_TRUE(entry.tasks.empty());
    rights = 8;
    entry.CheckStopOrders(kStopcheckerRb, r, &hist, ids);
    EXPECT_TRUE(entry.tasks.empty());
    rights = 4;
    session.autoOrdersArmed = false;
    entry.CheckStopOrders(kStopcheckerRb, r, &hist, ids);
    EXPECT_TRUE(entry.tasks.empty());
    session.autoOrdersArmed = true;
    entry.CheckStopOrders(kStopcheckerRb, r, &hist, ids);  // the stop right alone sends the close task
    ASSERT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(runs, std::vector<bool>{true});
    entry.CheckStopOrders(kStopcheckerRb, r, &hist, ids);  // fired once: no second order for the trigger
    EXPECT_EQ(entry.tasks.size(), 1u);
    EXPECT_EQ(entry.TrimPriceText("3500.000"), "3500");
}

}  // namespace

namespace {

TEST_F(StopGateTest, ProfitCellsOfThePositionsList) {
    session.contracts[0].Multiplier = 10;
    const int l = AddPos('2', 0, 3);
    const int s = AddPos('3', 0, 2);
    session.positions[l].OpenPrice = 3500;
    session.positions[l].HoldingPrice = 3510;
    session.positions[s].OpenPrice = 3500;
    session.positions[s].HoldingPrice = 0;  // not known yet
    // The row data is the position's index in the store, here 0 for the long and 1 for the short.
    window.List(kPositionList).Append(0, {});
    window.List(kPositionList).Append(1, {});
    auto cell = [&](int row, int id) { return window.List(kPositionList).At(row).cells[id]; };
    REALDATA r = Quote(3512);
    entry.RefreshPositionCells(kStopcheckerRb, r, ids);
    // Cell 7 counts from the open price: (3512 - 3500) x 3 x 10 = 360. Cell 8 counts from the
    // holding price: (3512 - 3510) x 3 x 10 = 60.
    EXPECT_EQ(cell(0, 7), "360");
    EXPECT_EQ(cell(0, 8), "60");
    r = Quote(3488.5);
    entry.RefreshPositionCells(kStopcheckerRb, r, ids);
    // A short gains as the price falls: (3500 - 3488.5) x 2 x 10 = 230. Its holding price of 0
    // leaves cell 8 empty instead of showing a profit counted from zero.
    EXPECT_EQ(cell(1, 7), "230");
    EXPECT_EQ(cell(1, 8), "");
    EXPECT_EQ(cell(0, 7), "-345");
    r = Quote(0);
    r.prevClose = Scaled(3501);
    entry.RefreshPositionCells(kStopcheckerRb, r, ids);
    // Without a last price the previous close is used: (3501 - 3500) x 3 x 10 = 30. With neither,
    // the cell is emptied so that no old profit stays on screen.
    EXPECT_EQ(cell(0, 7), "30");
    r.prevClose = 0;
    entry.RefreshPositionCells(kStopcheckerRb, r, ids);
    EXPECT_EQ(cell(0, 7), "");
    entry.positionsViewShown = false;  // the arbitrage view
    entry.RefreshPositionCells(kStopcheckerRb, Quote(3600), ids);
    // 3600 would have written 3000 here, so the empty cell shows that the hidden view is left
    // alone.
    EXPECT_EQ(cell(0, 7), "");
}

TEST_F(StopGateTest, OptionPositionCellsOnTheOptionAndOnItsUnderlying) {
    // rb2505 stands for an option here; kUnder is its underlying, kOther another option on it.
    constexpr TradeHandle kUnder{1, 2, 30}, kOther{1, 2, 31};
    session.contracts[0].Multiplier = 10;
    bool exerciseDay = false;
    bool otherValue = true;
    auto same = [](TradeHandle a, TradeHandle b) { return SameHandle(a, b); };
    entry.options.isOption = [&](TradeHandle h) { return same(h, kStopcheckerRb) || same(h, kOther); };
    entry.options.isUnderlying = [&](TradeHandle h) { return same(h, kUnder); };
    entry.options.underlyingOf = [&](TradeHandle h, TradeHandle& u) {
        u = kUnder;
        return same(h, kStopcheckerRb) || same(h, kOther);
    };
    entry.options.isExerciseDay = [&](TradeHandle) { return exerciseDay; };
    // A false return means that no value could be computed, which is different from a value of 0.
    entry.options.signedIntrinsicValue = [&](TradeHandle h, double& v) {
        if (same(h, kStopcheckerRb)) v = 12.5;
        else if (same(h, kOther) && otherValue) v = -3;
        else return false;
        return true;
    };
    const int l = AddPos('2', 0, 3);
    const int s = AddPos('3', 0, 2);
    session.positions[l].OpenPrice = 50;
    session.positions[l].HoldingPrice = 52;
    session.positions[s].OpenPrice = 50;
    session.positions[s].HoldingPrice = 50;
    InvestorPosition_Lite other{};
    CopyField(other.InstrumentID, "rb2505P");
    other.PosiDirection = '2';
    other.Volume = 4;
    other.Handle = kOther;
    const int o = session.positions.Add(other);
    // The rows carry their record index, in another order than the store.
    TradeListRows& rows = window.List(kOptionPositionList);
    rows.Append(o, {});
    rows.Append(s, {});
    rows.Append(l, {});
    auto cell = [&](int record, int id) { return rows.At(rows.FindByData(record)).cells[id]; };

    entry.RefreshOptionPositionCells(kStopcheckerRb, Quote(55.5), ids);
    EXPECT_EQ(cell(l, 7), "165");   // (55.5 - 50) x 3 x 10
    EXPECT_EQ(cell(l, 8), "105");
    // Cell 13 is the intrinsic value times the volume, 12.5 x 3, without the multiplier of 10. The
    // short's value keeps the same sign: 12.5 x 2 = 25.
    EXPECT_EQ(cell(l, 13), "37.5");
    EXPECT_EQ(cell(s, 7), "-110");  // a short loses as the option rises
    EXPECT_EQ(cell(s, 13), "25");
    EXPECT_TRUE(rows.At(rows.FindByData(o)).cells.empty());  // another contract's row untouched

    // The underlying's quote rewrites the value of every option on it and nothing else.
    rows.At(rows.FindByData(l)).cells[7] = "keep";
    entry.RefreshOptionPositionCells(kUnder, Quote(3600), ids);
    // -3 x 4 = -12: a negative value is shown as it is, not raised to 0.
    EXPECT_EQ(cell(o, 13), "-12");
    // The marker text would have been overwritten if the underlying's quote had touched the profit
    // cells.
    EXPECT_EQ(cell(l, 7), "keep");
    EXPECT_EQ(cell(l, 13), "37.5");
    otherValue = false;
    rows.At(rows.FindByData(o)).cells[13] = "old";
    entry.RefreshOptionPositionCells(kUnder, Quote(3600), ids);
    EXPECT_EQ(cell(o, 13), "old");  // no value computed: the cell stays

    // Filtered to the exercisable options, the option's own cells wait for its exercise day.
    entry.optionListShowsAll = false;
    entry.RefreshOptionPositionCells(kStopcheckerRb, Quote(60), ids);
    EXPECT_EQ(cell(l, 7), "keep");
    exerciseDay = true;
    entry.RefreshOptionPositionCells(kStopcheckerRb, Quote(60), ids);
    // (60 - 50) x 3 x 10 = 300, written now that the exercise day has come.
    EXPECT_EQ(cell(l, 7), "300");
    REALDATA none = Quote(0);
    entry.RefreshOptionPositionCells(kStopcheckerRb, none, ids);  // no price at all: profit cells emptied
    EXPECT_EQ(cell(l, 7), "");
    EXPECT_EQ(cell(l, 8), "");
    // This value comes from the intrinsic value hook, not from the option's own price, so it
    // outlasts a quote without prices.
    EXPECT_EQ(cell(l, 13), "37.5");
}

TEST_F(StopGateTest, TradeListsRefilledInOrderAndTheirViewsById) {
    // The condition lists are refreshed through a callback. Logging it among the hook calls lets
    // the comparison below check its place in the order.
    entry.refreshConditionLists = [&] { hooks.calls.push_back("XPTabControl4Change"); };
    hooks.calls.clear();
    entry.RefreshTradeLists();
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnOrderRadioClick", "OnTradeRadioClick", "XPPushRadioButton1Click",
                                                     "XPTabControl4Change", "XPPushRadioButton5Click",
                                                     "OnExecOrderRadioClick"}));
    std::vector<std::string> asked;
    entry.listViews.viewByName = [&](const char* name) -> TradeListView* {
        asked.push_back(name);
        return nullptr;
    };
    // Nine ids are tried but only seven names are asked for; the other ids give null without a
    // lookup.
    for (int id = -1; id <= 7; ++id) EXPECT_EQ(entry.GetTradeListView(id), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"XPListView1", "XPListView2", "XPListView3", "XPListViewConditionOrder",
                                               "XPListViewConditionOrder2", "XPListView6", "XPListView7"}));
    EXPECT_EQ(entry.GetOrder(0), nullptr);
}

}  // namespace

namespace {

TEST_F(StopCheckTest, SettingsFromTheAccount) {
    const std::string path = session.AccountConsignPath();
    // Nothing has been written under Script yet, so these are the defaults.
    StopSettings d = StopSettings::Load(path);
    EXPECT_EQ(d.stopTrigger, 2);
    EXPECT_EQ(d.profitTrigger, 1);
    EXPECT_EQ(d.stopMethod, 0);
    EXPECT_EQ(d.profitMethod, 1);
    win::WritePrivateProfileStringA("Script", "PriceOffset", "3", path.c_str());
    win::WritePrivateProfileStringA("Script", "PriceOffsetS", "1", path.c_str());
    win::WritePrivateProfileStringA("Script", "StopLPrice", "3", path.c_str());
    // The first result does not follow later writes; the file has to be loaded again. ticksBuy now
    // comes from PriceOffsetS.
    StopSettings s = StopSettings::Load(path);
    EXPECT_EQ(s.ticksBuy, 1);
    EXPECT_EQ(s.ticksSell, 3);  // falls back to PriceOffset
    EXPECT_EQ(s.stopRule, 3);
}

}  // namespace

namespace {

class StopCheckHostile : public StopCheckTest {};

// Entries whose prices no order could carry (set by hand, or in memory past the file's checks):
// the checker runs over them without undefined conversions; their keys are the refused key 0.
TEST_F(StopCheckHostile, PricesBeyondAnyKeyAreCheckedSafely) {
    const int i = AddPos('2', 0, 3);
    session.PositionAddStop(i, 1, 95, 0, 0, 0, 0);
    StopOrderPointer* list = session.positions[i].Stops;
    ASSERT_NE(list, nullptr);
    // Taken as a copy because adding to the list can move its entries, and so the fields not
    // overwritten below stay those of a normal stop.
    StopOrder e = list->entries[0];
    // 1e13 is an ordinary finite number but still too large for a key, so it is refused like the
    // infinite value and the NaN.
    for (double price : {1e300, -1e300, std::nan(""), HUGE_VAL, 1e13}) {
        e.StopPrice = price;
        e.ProfitPrice = price;
        e.TrailingStep = price;
        e.ReferencePrice = price;
        list->entries.push_back(e);
        EXPECT_EQ(PriceKey(price), 0) << price;
    }
    // 90 also reaches the ordinary stop at 95, while 100 and 200 do not. The results are ignored:
    // the test is that the checker gets through the whole list.
    for (double last : {90.0, 100.0, 200.0}) Run(last);
    SUCCEED();
}

}  // namespace
