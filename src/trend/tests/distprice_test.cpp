// The price-volume distribution: bars by price with their sides, and the volumes by tick
// nature from the open-interest changes.
#include "trend/distprice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "marketdata/market.h"
#include "views/viewattr.h"

namespace {

// Feeds hand-made ticks for one contract through CDistributePrice and checks the bars, totals and
// nature counters that come out. SetUp builds a market whose reference prices and previous open
// interest give the ticks something to be measured against. run turns short tuples into tick
// records, loads them and rebuilds, after which the tests read the results straight from d. A
// divisor has to be set before run, and one test may call run several times, since each load and
// rebuild replaces the earlier result.
class PriceDistribution : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = 2301;
        info.marketType = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "DST");
        info.capacity = 4;
        info.categoryCount = 1;
        info.openMinute = 540;
        info.closeMinute = 690;
        info.categories[0].sessionStart[0] = 540;
        info.categories[0].sessionEnd[0] = 690;
        info.categories[0].sessionCount = 1;
        info.categories[0].totalMinutes = 150;
        g_MarketInfos[0] = info;
        g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
        g_MarketCount = 1;
        TMarketData* m = g_Markets[0];
        IDS& ids = m->contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "rb01");
        ids.priceScale = 1;
        ids.unitsPerHand = 10;
        m->contractCount = 1;
        // 3495 lies between the 3500 and 3490 used below, so the bars fall on both sides of it.
        // Close and settlement are equal, so the expectations hold whichever of them serves as the
        // reference.
        m->realData[0].prevClose = 3495;
        m->realData[0].prevSettlement = 3495;
        // The first tick has no tick before it, so its change is taken from this figure: an open
        // interest of 1010 after it counts as +10.
        m->realData[0].prevOpenInterest = 1000;
        std::memset(static_cast<void*>(&view), 0, sizeof view);
        view.contract = StkRaw::From(STKPTR(&ids));
    }
    void TearDown() override { DestroyAllMarkets(); }
    void setDivisor(uint16_t u) { g_Markets[0]->contracts[0].volumeDivisor = u; }

    // Ticks of (price, side, volume, open interest after the tick).
    struct T {
        int32_t price;
        uint8_t side;
        double volume;
        uint32_t oi;
    };
    // ASSERT_TRUE leaves only run itself: after a failed load Rebuild is skipped, but the calling
    // test goes on. An empty list is passed on with a count of 0 and must load successfully too.
    void run(const std::vector<T>& ticks) {
        std::vector<TICK_REC> recs;
        for (const T& t : ticks) {
            // Zeroes the fields that T does not carry.
            TICK_REC r{};
            r.price = t.price;
            r.direction = t.side;
            r.volume = t.volume;
            r.openInterest = t.oi;
            recs.push_back(r);
        }
        ASSERT_TRUE(d.LoadTicks(recs.data(), static_cast<int>(recs.size()), &view));
        d.Rebuild(&view);
    }
    VIEW_ATTR_15 view;
    CDistributePrice d;
};

TEST_F(PriceDistribution, BarsByPriceHighestFirstWithTheirSidesAndRelation) {
    run({{3500, 1, 10, 1000}, {3490, 2, 5, 1000}});
    ASSERT_EQ(d.m_bars.size(), 2u);
    EXPECT_EQ(d.m_bars[0].m_price, 3500);
    EXPECT_EQ(d.m_bars[0].m_buyVolume, 10u);
    // Relation to the reference of 3495: 3500 is above it and gives 1, 3490 is below it and gives
    // 3; the bar at 3495 itself gives 2 further down.
    EXPECT_EQ(d.m_bars[0].m_relation, 1);
    EXPECT_EQ(d.m_bars[1].m_price, 3490);
    EXPECT_EQ(d.m_bars[1].m_sellVolume, 5u);
    EXPECT_EQ(d.m_bars[1].m_relation, 3);
    EXPECT_EQ(d.m_maxBarVolume, 10u);
    EXPECT_EQ(d.m_totalVolume, 15u);

    // A price between two bars goes between them; a repeated price adds to its bar; a tick of
    // neither side books half to each.
    run({{3490, 2, 5, 1000}, {3500, 1, 10, 1000}, {3495, 3, 7, 1000}, {3500, 2, 4.9, 1000}});
    std::vector<int32_t> prices;
    for (const PriceBar& b : d.m_bars) prices.push_back(b.m_price);
    EXPECT_EQ(prices, (std::vector<int32_t>{3500, 3495, 3490}));
    // 4.9 counts as 4: the fraction is dropped before the volume is added.
    EXPECT_EQ(d.m_bars[0].m_sellVolume, 4u);
    EXPECT_EQ(d.m_bars[1].m_relation, 2);
    // Half of 7 is booked as 3 on each side. The odd unit is missing from the bar, while the total
    // below still takes the full 7.
    EXPECT_EQ(d.m_bars[1].m_buyVolume, 3u);
    EXPECT_EQ(d.m_bars[1].m_sellVolume, 3u);
    // A bar's volume is both sides together: 10 bought and 4 sold at 3500. The 10 is this run's
    // alone, so nothing was carried over from the first run.
    EXPECT_EQ(d.m_maxBarVolume, 14u);
    EXPECT_EQ(d.m_totalVolume, 26u);  // 5 + 10 + 7 + 4
}

TEST_F(PriceDistribution, TickNaturesFromTheOpenInterestChange) {
    struct Row {
        const char* what;
        // The divisor affects how the change is judged, not the volume that is booked: both rows
        // with divisor 2 still expect 10.
        uint16_t divisor;
        T tick;  // after a previous open interest of 1000
        int nature;
        uint32_t volume;
        int rest;  // index into m_natureRest, -1 none
        // The part of the volume the change does not cover: 1004 is +4 against 1000, so a volume
        // of 10 leaves 10 - 4 = 6.
        uint32_t restVolume;
    } rows[] = {
        {"change equal to the volume: double open", 1, {3500, 1, 10, 1010}, kNatureDoubleOpen, 10, -1, 0},
        {"the negative volume: double close", 1, {3500, 1, 10, 990}, kNatureDoubleClose, 10, -1, 0},
        {"side 1, +4 of 10: long open, 6 unexplained", 1, {3500, 1, 10, 1004}, kNatureLongOpen, 10, 0, 6},
        {"side 2, +4 of 10: short open", 1, {3500, 2, 10, 1004}, kNatureShortOpen, 10, 1, 6},
        {"side 1, -4 of 10: short close", 1, {3500, 1, 10, 996}, kNatureShortClose, 10, 2, 6},
        {"side 2, -4 of 10: long close", 1, {3500, 2, 10, 996}, kNatureLongClose, 10, 3, 6},
        {"no change, side 1: long switch", 1, {3500, 1, 10, 1000}, kNatureLongSwitch, 10, -1, 0},
        {"no change, side 2: short switch", 1, {3500, 2, 10, 1000}, kNatureShortSwitch, 10, -1, 0},
        {"divisor 2, volume 10, change -10: double close", 2, {3500, 1, 10, 990}, kNatureDoubleClose, 10, -1, 0},
        {"divisor 2, change +1: no change in hands, a switch", 2, {3500, 1, 10, 1001}, kNatureLongSwitch, 10, -1, 0},
    };
    for (const Row& r : rows) {
        setDivisor(r.divisor);
        run({r.tick});
        // All eight counters are compared, so a volume booked under a second nature, or left over
        // from the row before in the same d, fails as well.
        for (int n = 0; n < 8; ++n) EXPECT_EQ(d.m_natureVolume[n], n == r.nature ? r.volume : 0u) << r.what << " " << n;
        // A rest of -1 matches no k, so such a row demands four zeros.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d.m_natureRest[k], k == r.rest ? r.restVolume : 0u) << r.what << " " << k;
    }
    // A tick of neither side halves both the nature and its rest.
    setDivisor(1);
    run({{3500, 3, 10, 1004}});
    EXPECT_EQ(d.m_natureVolume[kNatureLongOpen], 5u);
    EXPECT_EQ(d.m_natureVolume[kNatureShortOpen], 5u);
    EXPECT_EQ(d.m_natureRest[0], 3u);
    EXPECT_EQ(d.m_natureRest[1], 3u);
    // Changes are taken tick to tick: 1000 -> 1010 (double open 10) -> 1010 (switch 4).
    run({{3500, 1, 10, 1010}, {3501, 2, 4, 1010}});
    EXPECT_EQ(d.m_natureVolume[kNatureDoubleOpen], 10u);
    // The second tick is compared with 1010, not with the day's 1000; measured from 1000 it would
    // show +10 and not be a switch.
    EXPECT_EQ(d.m_natureVolume[kNatureShortSwitch], 4u);
}

TEST_F(PriceDistribution, NothingWithoutTicksAndALoadPerRebuild) {
    CDistributePrice empty;
    empty.Rebuild(&view);  // no buffer: nothing, no crash
    EXPECT_TRUE(empty.m_bars.empty());
    run({{3500, 1, 10, 1010}});
    EXPECT_EQ(d.m_natureVolume[kNatureDoubleOpen], 10u);
    d.Rebuild(&view);  // without a new load the changes are taken again: not the same result
    const uint32_t changeOfAChange = d.m_ticks[0].openInterest;  // packed record: read by value
    // The first Rebuild overwrote 1010 with its change of 10 in the loaded ticks. The second takes
    // 10 - 1000 = -990 from that, which wraps to 4294966306 in the unsigned field. Hence a
    // LoadTicks before every Rebuild.
    EXPECT_EQ(changeOfAChange, static_cast<uint32_t>(10 - 1000));
    // Loading no ticks must also clear the bars and totals of the run before.
    run({});
    EXPECT_TRUE(d.m_bars.empty());
    EXPECT_EQ(d.m_totalVolume, 0u);
    EXPECT_EQ(d.m_maxBarVolume, 0u);
    // A contract without a name record: no reference price, bars below it are "above".
    VIEW_ATTR_15 none;
    std::memset(static_cast<void*>(&none), 0, sizeof none);
    none.contract = StkRaw::Terminator();
    std::vector<TICK_REC> one(1);
    one[0].price = 5;
    one[0].direction = 1;
    one[0].volume = 2;
    // run passes the fixture's view, so the two calls are made here directly with the view that
    // has no contract. The load must succeed even then.
    ASSERT_TRUE(d.LoadTicks(one.data(), 1, &none));
    d.Rebuild(&none);
    ASSERT_EQ(d.m_bars.size(), 1u);
    EXPECT_EQ(d.m_bars[0].m_relation, 1);
    EXPECT_EQ(d.m_decimals, 0u);
}

}  // namespace
