/*
 * Runs the check list of an OrderEntry against a session filled by hand and checks its rows,
 * deletions and contract lookups. Three stores feed the list: pending orders in session.orders,
 * the stop lists hanging on session.positions, and entry.conditions.orders. Fill turns them into
 * rows in that order, with separator rows setting the stops off from their neighbours. A row keeps
 * a key by which DeleteRow and ContractOfRow find its item in the store again, so rows stay usable
 * after the stores have moved. Direct changes to a store show in the rows after the next Fill.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "support/task_script.h"
#include "win/winapi.h"

namespace {

constexpr TradeHandle kCheckRb{1, 2, 7};
constexpr TradeHandle kCheckIf{1, 3, 4};

// Builds a buy-to-open order of volume 2. Trigger kind 0 shows as last price >= level, 1 as <=,
// and -1 is a preset that gets no row; flag 1 pauses the order. Contract and resolved are set by
// hand, so the order needs no lookup by code.
ConditionOrder CheckCond(const char* code, TradeHandle h, int8_t trigger, double level, uint8_t flags = 0) {
    ConditionOrder o;
    std::memset(&o.saved, 0, sizeof o.saved);
    std::memcpy(o.saved.Code, code, std::strlen(code));
    o.saved.Direction = '0';
    o.saved.Offset = '0';
    o.saved.Hedge = '1';
    o.saved.Consecutive = 1;
    o.saved.TriggerKind = trigger;
    o.saved.PriceKind = 1;
    o.saved.Volume = 2;
    o.saved.Trigger = level;
    o.saved.Flags = flags;
    o.Contract = h;
    o.resolved = true;
    return o;
}

class CheckListTest : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kCheckRb, 1, 0}, {"CFFEX", "IF2512", kCheckIf, 0.2, 0}});
        script.Bind(entry.engine);
        script.SetQuote(kCheckRb, 3500, 3499, 3501, 3800, 3200);
        script.SetQuote(kCheckIf, 4000, 3999.8, 4000.2, 4400, 3600);
        win::CreateDirectoryA((ConfigureMgr::GetUserFolder() + "00001234\\stoporder").c_str(), nullptr);
    }
    void TearDown() override {
        // Stop lists are reached through the positions, so they are released before the positions
        // go.
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    // Status 'p' makes this a pending order that the list shows and deletes; one with status '3'
    // is a working order and has to survive DeleteAll.
    void AddPending(const char* ref, const char* code, char dir, char offset, int volume, double price) {
        CZorqOrderField o = tradetest::MakeOrder(ref, code, dir, offset, volume, 0, 'p', '0', price);
        session.orders.Add(o);
    }
    int AddPosition(const char* code, char dir, uint8_t part, int volume, TradeHandle h) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Part = part;
        p.Volume = volume;
        p.Handle = h;
        return session.positions.Add(p);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> v;
        for (const CheckListRow& r : entry.checkList.Rows())
            v.push_back(r.caption + "|" + r.cells[0] + "|" + r.cells[1] + "|" + r.cells[2] + "|" + r.cells[3]);
        return v;
    }

    oetest::JournalSink journal;
    oetest::TaskScript script;
    // Declared last and so destroyed first, while the session and the script bound to its engine
    // still exist.
    OrderEntry entry{session, hooks, window, [] { return uint8_t{12}; }};
};

// Each source is tried alone: a condition order that would arm, then a pending order, then a stop
// with nothing but a take-profit. The stores are emptied in between, since a leftover would hide a
// source that is not counted.
TEST_F(CheckListTest, HasAutoOrdersOnlyForWhatWouldArm) {
    entry.conditions.orders = {CheckCond("rb2505", kCheckRb, 0, 3600, 1), CheckCond("rb2505", kCheckRb, -1, 0)};
    EXPECT_FALSE(entry.checkList.HasAutoOrders());  // a paused and a preset order only
    entry.conditions.orders.push_back(CheckCond("rb2505", kCheckRb, 3, 0));
    EXPECT_TRUE(entry.checkList.HasAutoOrders());
    entry.conditions.orders.clear();
    AddPending("10000001", "rb2505", '0', '0', 1, 3500);
    EXPECT_TRUE(entry.checkList.HasAutoOrders());
    session.orders.RemoveAll();
    const int i = AddPosition("rb2505", '2', 0, 3, kCheckRb);
    ASSERT_TRUE(session.PositionAddStop(i, 1, 0, 0, 5012.5, 0, 0));
    EXPECT_TRUE(entry.checkList.HasAutoOrders());
}

TEST_F(CheckListTest, RowsSeparatorsAndTexts) {
    AddPending("10000001", "rb2505", '0', '1', 3, 3500);
    entry.conditions.orders = {CheckCond("rb2505", kCheckRb, 0, 3600), CheckCond("IF2512", kCheckIf, 1, 3999.8),
                               CheckCond("rb2505", kCheckRb, 0, 3600, 1), CheckCond("rb2505", kCheckRb, -1, 0)};
    // These fields shape the expected text: price source 1 gives 买一价, price kind 3 with 2 ticks
    // gives 挂单价 调整2价位, and direction '1' with offset '3' gives 卖平今.
    entry.conditions.orders[1].saved.PriceKind = 3;
    entry.conditions.orders[1].saved.PriceTicks = 2;
    entry.conditions.orders[1].saved.Direction = '1';
    entry.conditions.orders[1].saved.Offset = '3';
    entry.conditions.orders[1].saved.PriceSource = 1;
    // The decimals apply to the trigger level, giving 3999.8 for IF2512 and 3600 for rb2505. The
    // pending price and the stop levels show three decimals whatever this returns.
    entry.checkList.decimalsOf = [](TradeHandle h) { return h.contract == kCheckIf.contract ? 1 : 0; };
    entry.checkList.Fill();
    // No stops: the condition rows follow without a separator, newest first.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "开盘触发|rb2505|3|开盘后, 以价格 3500.000 买平仓|-",
                           "价格触发|IF2512|2|当 买一价<=3999.8 时以 挂单价 调整2价位 卖平今|-",
                           "价格触发|rb2505|2|当 最新价>=3600 时以 对手价 买开仓|-",
                       }));
    // A take-profit only stop: a separator before it and another before the conditions.
    const int i = AddPosition("rb2505", '2', 0, 3, kCheckRb);
    ASSERT_TRUE(session.PositionAddStop(i, 1, 0, 0, 5012.5, 0, 0));
    entry.checkList.Fill();
    const auto rows = Texts();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1], "||||");
    EXPECT_EQ(rows[2], "止损止盈|rb2505|1|止损: ---       浮动止损: ---       止盈: 5012.500  |-");
    EXPECT_EQ(rows[3], "||||");
    EXPECT_EQ(entry.checkList.Rows()[1].key.kind, 0);
}

TEST_F(CheckListTest, EqualPositionsShareOneStopListShownOnce) {
    const int a = AddPosition("rb2505", '2', 1, 2, kCheckRb);
    ASSERT_TRUE(session.PositionAddStop(a, 1, 3400, 0, 0, 0, 0));
    ASSERT_TRUE(session.PositionAddStop(a, 1, 3300, 2, 3700, 0, 0));
    const int b = AddPosition("rb2505", '2', 2, 1, kCheckRb);
    // Both positions now point at one reference-counted list, so the second holder needs its own
    // AddRef, or the first release would free the list under the other. Were the sharing not
    // recognised, the two entries would make four rows.
    session.positions[b].Stops = session.positions[a].Stops;
    session.positions[a].Stops->AddRef();
    entry.checkList.Fill();
    ASSERT_EQ(entry.checkList.Rows().size(), 2u);
    // The 16 counts bytes and fits a character set with two bytes per Chinese character: 4 for 止损,
    // 2 for colon and blank, 8 for 3300.000 and 2 for the closing blanks.
    EXPECT_EQ(entry.checkList.Rows()[1].cells[2].substr(0, 16), "止损: 3300.000  ");
}

TEST_F(CheckListTest, DeletionHitsTheShownItemAfterTheStoresMoved) {
    AddPending("10000001", "rb2505", '0', '0', 1, 3500);
    AddPending("10000002", "IF2512", '1', '0', 2, 4000);
    const int a = AddPosition("rb2505", '2', 0, 3, kCheckRb);
    ASSERT_TRUE(session.PositionAddStop(a, 1, 3400, 0, 0, 0, 0));
    const int b = AddPosition("IF2512", '3', 0, 2, kCheckIf);
    ASSERT_TRUE(session.PositionAddStop(b, 2, 4100, 0, 0, 0, 0));
    entry.conditions.orders = {CheckCond("rb2505", kCheckRb, 0, 3600), CheckCond("IF2512", kCheckIf, 1, 3900)};
    entry.checkList.Fill();
    auto rowOf = [&](const std::string& caption, const std::string& code) {
        const auto& rows = entry.checkList.Rows();
        for (size_t k = 0; k < rows.size(); ++k)
            if (rows[k].caption == caption && rows[k].cells[0] == code) return static_cast<int>(k);
        return -1;
    };
    // The rows of IF2512 as the user sees them.
    const int pendingRow = rowOf("开盘触发", "IF2512");
    const int stopRow = rowOf("止损止盈", "IF2512");
    const int condRow = rowOf("价格触发", "IF2512");
    ASSERT_GE(pendingRow, 0);
    ASSERT_GE(stopRow, 0);
    ASSERT_GE(condRow, 0);
    const CheckListRow shownStop = entry.checkList.Rows()[static_cast<size_t>(stopRow)];
    const CheckListRow shownCond = entry.checkList.Rows()[static_cast<size_t>(condRow)];
    const CheckListRow shownPending = entry.checkList.Rows()[static_cast<size_t>(pendingRow)];

    // Replies while the list shows: the order store re-sorted, the position array rebuilt
    // in another order, a new condition order in front.
    CZorqOrderField first = session.orders[0];
    session.orders.RemoveAt(0, 1);
    session.orders.Add(first);
    InvestorPosition_Lite pa = session.positions[0], pb = session.positions[1];
    // The copies carry the Stops pointers over RemoveAll; no AddRef is needed, since each list
    // keeps a single holder. IF2512 ends at index 0 and rb2505 at 1.
    session.positions.RemoveAll();
    session.positions.Add(pb);
    session.positions.Add(pa);
    // Pushes the shown IF2512 condition from index 1 to 2; deleting by the old index would hit the
    // rb2505 order.
    entry.conditions.orders.insert(entry.conditions.orders.begin(), CheckCond("rb2505", kCheckRb, 2, 0));

    // The deletions still use the rows' keys (the rows were not refilled).
    auto deleteShown = [&](const CheckListRow& shown) {
        // Looked up anew for each deletion, because an earlier one may have shifted the row
        // numbers; stopRow is good for the first deletion only.
        const auto& rows = entry.checkList.Rows();
        for (size_t k = 0; k < rows.size(); ++k)
            if (rows[k].caption == shown.caption && rows[k].cells[0] == shown.cells[0])
                return entry.checkList.DeleteRow(static_cast<int>(k));
        return false;
    };
    ASSERT_TRUE(entry.checkList.DeleteRow(stopRow));
    EXPECT_TRUE(session.positions[1].Stops->entries.size() == 1);  // rb2505's stop stays
    EXPECT_TRUE(session.positions[0].Stops == nullptr || session.positions[0].Stops->entries.empty());
    ASSERT_TRUE(deleteShown(shownCond));
    ASSERT_EQ(entry.conditions.orders.size(), 2u);
    EXPECT_EQ(std::string(entry.conditions.orders[1].saved.Code), "rb2505");
    EXPECT_EQ(entry.conditions.orders[0].saved.TriggerKind, 2);
    ASSERT_TRUE(deleteShown(shownPending));
    ASSERT_EQ(session.orders.GetSize(), 1);
    EXPECT_EQ(FieldText(session.orders[0].OrderRef), "10000001");
    // One journal line per deletion, each under its own number; 3008, for the pending order, also
    // names its reference.
    EXPECT_EQ(journal.Of(3008), (std::vector<std::string>{"2|登录前|10000002"}));
    EXPECT_EQ(journal.Of(3009), (std::vector<std::string>{"2|登录前"}));
    EXPECT_EQ(journal.Of(3010), (std::vector<std::string>{"2|登录前"}));
    // The item of a stale row is gone: nothing happens; separators and bad rows do nothing.
    ASSERT_FALSE(entry.checkList.Rows().empty());
    (void)shownStop;
    const size_t before = entry.conditions.orders.size();
    for (size_t k = 0; k < entry.checkList.Rows().size(); ++k)
        if (entry.checkList.Rows()[k].key.kind == 0) {
            EXPECT_FALSE(entry.checkList.DeleteRow(static_cast<int>(k)));
        }
    EXPECT_FALSE(entry.checkList.DeleteRow(-1));
    EXPECT_FALSE(entry.checkList.DeleteRow(1000));
    EXPECT_EQ(entry.conditions.orders.size(), before);
}

// Paused and preset orders have no row, so DeleteAll must clear the condition store itself and not
// just the shown items.
TEST_F(CheckListTest, DeleteAllEmptiesPausedAndPresetOrdersToo) {
    AddPending("10000001", "rb2505", '0', '0', 1, 3500);
    session.orders.Add(tradetest::MakeOrder("77", "rb2505", '0', '0', 1, 0, '3', '0'));
    const int a = AddPosition("rb2505", '2', 0, 3, kCheckRb);
    ASSERT_TRUE(session.PositionAddStop(a, 1, 3400, 0, 0, 0, 0));
    entry.conditions.orders = {CheckCond("rb2505", kCheckRb, 0, 3600, 1), CheckCond("rb2505", kCheckRb, -1, 0),
                               CheckCond("rb2505", kCheckRb, 0, 3600)};
    int refills = 0;
    entry.refreshConditionLists = [&] { ++refills; };
    entry.checkList.Fill();
    entry.checkList.DeleteAll();
    EXPECT_TRUE(entry.checkList.Rows().empty());
    EXPECT_TRUE(entry.conditions.orders.empty());
    ASSERT_EQ(session.orders.GetSize(), 1);  // the working order stays
    // The list object stays attached to the position with no entries, so the pointer can be
    // followed here.
    EXPECT_TRUE(session.positions[0].Stops->entries.empty());
    EXPECT_EQ(journal.Of(3008).front(), "2|登录前|");
    EXPECT_EQ(refills, 1);
    EXPECT_FALSE(entry.checkList.HasAutoOrders());
    // DEALLIST.SET holds the magic only.
    entry.conditions.Load(20261217);
    EXPECT_TRUE(entry.conditions.orders.empty());
}

TEST_F(CheckListTest, RowsNameTheirContract) {
    AddPending("10000001", "IF2512", '0', '0', 1, 4000);
    entry.conditions.orders = {CheckCond("rb2505", kCheckRb, 0, 3600)};
    entry.checkList.Fill();
    TradeHandle h{};
    // Without stops there is no separator, so the condition directly follows the pending order as
    // row 1.
    ASSERT_TRUE(entry.checkList.ContractOfRow(0, h));
    EXPECT_EQ(h.contract, kCheckIf.contract);
    ASSERT_TRUE(entry.checkList.ContractOfRow(1, h));
    EXPECT_EQ(h.contract, kCheckRb.contract);
    entry.conditions.orders.clear();
    // Row 1 is still listed, but the lookup goes through the store, where its order is gone.
    EXPECT_FALSE(entry.checkList.ContractOfRow(1, h));
}

// The check list of many items fills at once (no per-store limit on the rows).
TEST_F(CheckListTest, ThousandsOfItems) {
    for (int k = 0; k < 10001; ++k) entry.conditions.orders.push_back(CheckCond("rb2505", kCheckRb, 0, 3600 + k));
    entry.checkList.Fill();
    ASSERT_EQ(entry.checkList.Rows().size(), 10001u);
    // Newest first puts order k in row 10000 - k, so the last row is the 3600 order at the front
    // of the vector, and 3601 takes its place there after the deletion.
    ASSERT_TRUE(entry.checkList.DeleteRow(10000));  // the oldest order
    const double oldest = entry.conditions.orders.front().saved.Trigger;
    EXPECT_DOUBLE_EQ(oldest, 3601);
}

}  // namespace
