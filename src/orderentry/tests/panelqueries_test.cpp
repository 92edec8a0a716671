/*
 * Checks the lookups and sums that PanelQueries makes over a contract table and a position list.
 * The fixture puts one contract in the table and leaves the list empty, and each test then adds
 * the position records it needs through Pos. The query object was given the addresses of the
 * fixture's fields, so a test changes the table, the count or the list in place and the next query
 * sees it. The last tests cover the result codes of CheckOrder and sums that exceed 32 bits.
 */
#include <gtest/gtest.h>

#include "orderpanels/panelqueries.h"
#include "support/fake_hooks.h"

namespace {

// The two handles differ in the last number only, and just the first is put in the table. kOther
// thus serves both as an unlisted contract and as a near miss in the position filters.
constexpr TradeHandle kPanelqueriesRb{1, 2, 7};
constexpr TradeHandle kOther{1, 2, 8};

InvestorPosition_Lite Pos(TradeHandle h, char dir, char hedge, uint8_t part, int vol, int frozen, double price) {
    InvestorPosition_Lite p{};
    p.Handle = h;
    p.PosiDirection = dir;
    p.HedgeFlag = hedge;
    p.Part = part;
    p.Volume = vol;
    p.FrozenVolume = frozen;
    p.OpenPrice = price;
    return p;
}

class PanelQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        table[0] = CContractInfo{};
        CopyField(table[0].InstrumentID, "rb2505");
        table[0].Handle = kPanelqueriesRb;
        table[0].PriceTick = 1;
        table[0].Multiplier = 10;
        table[0].DefVol = 3;
        table[0].DefCloseVol = 0;
        contracts = table;
        count = 1;
    }
    CContractInfo table[1];
    CContractInfo* contracts = nullptr;
    int count = 0;
    EArray<InvestorPosition_Lite> positions{8, 8};
    // Built before SetUp runs, while contracts is still null and count is 0. This works because
    // the object takes the address of each, so the values set later reach it. It must stay
    // declared after the fields it points to.
    PanelQueries q{&contracts, &count, &positions};
};

// Offset '1' sums both parts net of frozen lots, (5-1)+(4-2)=6, while '3' takes the Part 2 record
// alone, 4-2=2. Offset '0' closes nothing and gives 0. The last two records differ in handle or
// hedge flag and must stay out of the first sums.
TEST_F(PanelQueriesTest, ClosableVolumeByOffset) {
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 1, 5, 1, 3500));
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 2, 4, 2, 3510));
    positions.Add(Pos(kPanelqueriesRb, '3', '1', 2, 9, 0, 3510));
    positions.Add(Pos(kOther, '2', '1', 2, 9, 0, 3510));
    positions.Add(Pos(kPanelqueriesRb, '2', '3', 2, 9, 0, 3510));
    const struct {
        char dir, hedge, offset;
        int want;
    } rows[] = {
        {'2', '1', '1', 6}, {'2', '1', '3', 2}, {'2', '1', '0', 0}, {'3', '1', '1', 9},
        {'3', '1', '3', 9}, {'2', '3', '1', 9}, {'2', '2', '1', 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(q.GetClosableVolume(kPanelqueriesRb, r.dir, r.hedge, r.offset), r.want) << r.dir << r.hedge << r.offset;
    // These calls take an order direction, not a position side: '0' reads the records with side
    // '2' and '1' those with '3'. PositionVolume includes frozen lots, 5+4=9. Another direction
    // gives 0.
    EXPECT_EQ(q.PositionVolume(kPanelqueriesRb, '0', '1'), 9);
    EXPECT_EQ(q.ClosableVolumeBySide(kPanelqueriesRb, '0', '1'), 6);
    EXPECT_EQ(q.PositionVolume(kPanelqueriesRb, '1', '1'), 9);
    EXPECT_EQ(q.PositionVolume(kPanelqueriesRb, '5', '1'), 0);
}

TEST_F(PanelQueriesTest, VolumeAtPriceAndItsOffset) {
    char off = 'x';
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 2, 2, 1, 3500.4));  // rounds to 3500
    EXPECT_EQ(q.PositionVolumeAtPrice(kPanelqueriesRb, '0', '1', 3500, &off), 2);
    EXPECT_EQ(off, '3');
    // 3499.6 also rounds to 3500, so both records now match. With a Part 1 record among them the
    // offset turns from '3' to '1'. The closable sum is (2-1)+(3-0)=4.
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 1, 3, 0, 3499.6));
    EXPECT_EQ(q.PositionVolumeAtPrice(kPanelqueriesRb, '0', '1', 3500, &off), 5);
    EXPECT_EQ(off, '1');
    EXPECT_EQ(q.ClosableVolumeAtPrice(kPanelqueriesRb, '0', '1', 3500, &off), 4);
    EXPECT_EQ(q.PositionVolumeAtPrice(kPanelqueriesRb, '0', '1', 3501, &off), 0);
    // Without a match the offset is overwritten with 0, so no value of an earlier call stays
    // behind.
    EXPECT_EQ(off, 0);
    EXPECT_EQ(q.PositionVolumeAtPrice(kPanelqueriesRb, '0', '1', 3500, nullptr), 5);
}

TEST_F(PanelQueriesTest, RoundToTickAndDefaults) {
    table[0].PriceTick = 0.2;
    EXPECT_NEAR(q.RoundToTick(kPanelqueriesRb, 0.5), 0.6, 1e-9);    // 2.5 ticks -> 3
    EXPECT_NEAR(q.RoundToTick(kPanelqueriesRb, 0.498), 0.4, 1e-9);  // 2.49 ticks -> 2
    // 3501.37 / 0.2 is 17506.85 ticks, which rounds to 17507 and gives 3501.4.
    EXPECT_NEAR(q.RoundToTick(kPanelqueriesRb, 3501.37), 3501.4, 1e-9);
    EXPECT_EQ(q.RoundToTick(kOther, 5), 0.0);
    EXPECT_EQ(q.GetDefaultVolume(kPanelqueriesRb), 3);
    // A listed contract's stored 0 is returned as it is; the fallback of 1 is for an unlisted
    // contract only.
    EXPECT_EQ(q.GetDefaultCloseVolume(kPanelqueriesRb), 0);
    EXPECT_EQ(q.GetDefaultVolume(kOther), 1);
    EXPECT_EQ(q.GetDefaultCloseVolume(kOther), 1);
    EXPECT_EQ(q.GetPriceTick(kOther), 0.0);
    // The lookup by code ignores case. A code without a match yields a handle whose contract is
    // 0xFFFF.
    const TradeHandle h = q.FindTradeContract("RB2505");
    EXPECT_TRUE(SameHandle(h, kPanelqueriesRb));
    EXPECT_EQ(q.FindTradeContract("ag").contract, 0xFFFF);
    count = 0;
    EXPECT_EQ(q.GetTradeContract(kPanelqueriesRb), nullptr);
}

TEST_F(PanelQueriesTest, ProfitAndWords) {
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 1, 2, 1, 3500));
    positions.Add(Pos(kPanelqueriesRb, '3', '1', 2, 1, 0, 3530));
    // (3518-3500) * 2 lots * multiplier 10 = 360. The short side below turns the difference round:
    // (3530-3507) * 1 * 10 = 230.
    EXPECT_DOUBLE_EQ(q.GetPositionProfit(kPanelqueriesRb, '2', '1', 3518), 360);  // frozen hands count too
    EXPECT_DOUBLE_EQ(q.GetPositionProfit(kPanelqueriesRb, '3', '1', 3507), 230);
    EXPECT_EQ(q.GetPositionProfit(kPanelqueriesRb, '2', '1', 0), 0);
    EXPECT_EQ(q.GetPositionProfit(kOther, '2', '1', 3518), 0);
    EXPECT_STREQ(PanelQueries::GetDirectionWord('0'), "买入");
    EXPECT_STREQ(PanelQueries::GetDirectionWord('1'), "卖出");
    EXPECT_STREQ(PanelQueries::GetDirectionWord('2'), "未知");
    EXPECT_STREQ(PanelQueries::GetOffsetWord('3'), "平今");
    EXPECT_STREQ(PanelQueries::GetOffsetWord('4'), "未知");
    EXPECT_STREQ(PanelQueries::GetHedgeWord('2'), "套利");
    EXPECT_STREQ(PanelQueries::GetHedgeWord(0), "未知");
}

TEST_F(PanelQueriesTest, CheckOrderCodes) {
    tradetest::FakeLibrary lib;
    int stage = 12;
    q.SetLoginStage(&stage);
    IDS name{};
    REALDATA real{};
    bool haveName = true, haveReal = true;
    // Both callbacks read the flags by reference at each call, so a row can take a record away
    // without installing them again.
    q.nameRecord = [&](TradeHandle) { return haveName ? &name : nullptr; };
    q.realtimeRecord = [&](TradeHandle) { return haveReal ? &real : nullptr; };
    table[0].PriceTick = 0.2;
    struct Row {
        const char* name;
        int stage;
        bool name_, real_;
        TradeHandle h;
        double price;
        int volume;
        int want;
    };
    const Row rows[] = {
        {"passes", 12, true, true, kPanelqueriesRb, 3500.2, 1, 0},
        {"market order", 12, true, true, kPanelqueriesRb, 0, 1, 0},
        {"3.9999999999 ticks is 4", 12, true, true, kPanelqueriesRb, 0.2 * 3.9999999999, 1, 0},
        {"off the tick", 12, true, true, kPanelqueriesRb, 3500.1, 1, 101},
        {"not ready", 11, true, true, kPanelqueriesRb, 3500.2, 1, 1},
        {"not tradable", 12, true, true, kOther, 3500.2, 1, 2},
        {"no name record", 12, false, true, kPanelqueriesRb, 3500.2, 1, 3},
        {"no quote record", 12, true, false, kPanelqueriesRb, 3500.2, 1, 4},
        {"volume 0", 12, true, true, kPanelqueriesRb, 3500.2, 0, 201},
        {"tick before volume", 12, true, true, kPanelqueriesRb, 3500.1, 0, 101},
    };
    // Each failing row but the last breaks one condition, which ties each code to its cause. The
    // last breaks two, tick and volume, and must report the tick. 3500.1 is 17500.5 ticks of 0.2.
    for (const Row& r : rows) {
        stage = r.stage;
        haveName = r.name_;
        haveReal = r.real_;
        EXPECT_EQ(q.CheckOrder(r.h, r.price, r.volume), r.want) << r.name;
    }
    // An empty investor gives the same code as a login stage of 11, even with the stage back at
    // 12.
    lib.investor.clear();
    stage = 12;
    EXPECT_EQ(q.CheckOrder(kPanelqueriesRb, 3500.2, 1), 1);
}

TEST_F(PanelQueriesTest, VolumeSumsSaturate) {
    // Volumes as a broker may report them: two near the 32-bit limit, one frozen far below 0.
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 2, 2147483647, -2147483647, 3500));
    positions.Add(Pos(kPanelqueriesRb, '2', '1', 1, 2147483647, 0, 3500));
    EXPECT_EQ(q.PositionVolume(kPanelqueriesRb, '0', '1'), 2147483647);
    EXPECT_EQ(q.ClosableVolumeBySide(kPanelqueriesRb, '0', '1'), 2147483647);
    // One record alone overflows here: 2147483647 - (-2147483647) = 4294967294. The subtraction
    // itself needs a wider type, not just the running sum, before the result is capped.
    EXPECT_EQ(q.GetClosableVolume(kPanelqueriesRb, '2', '1', '3'), 2147483647);
    EXPECT_EQ(q.PositionVolumeAtPrice(kPanelqueriesRb, '0', '1', 3500, nullptr), 2147483647);
    EXPECT_EQ(q.ClosableVolumeAtPrice(kPanelqueriesRb, '0', '1', 3500, nullptr), 2147483647);
}

}  // namespace
