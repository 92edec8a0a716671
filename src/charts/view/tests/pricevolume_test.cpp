// The side panel's price-volume box: the maps by side, the volume and time limits, the tick
// nature shares with their remainders, the cursor's nearest price, the ratio and the compare
// switch, and a golden of the box in compare mode with its cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "charts/view/drawview.h"
#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "plat/test_screen.h"
#include "public/packedtime.h"
#include "support/viewworld.h"
#include "win/user.h"

namespace {

using viewtest::ChartViewTest;

// Feeds hand-made ticks to the chart and checks the volumes per price, averages and nature shares
// it builds from them, then how the cursor and the ratio map onto the price axis. Each test opens
// a chart on a cleared quote record, writes its ticks straight into the data agent's buffer and
// asks for the statistics to be rebuilt, as nothing rebuilds them by itself here. Tick prices are
// whole numbers in tenths, and their date matches the market clock the fixture sets. The last test
// compares the painted panel with a stored picture.
TickRecord PvTick(int h, int m, uint8_t dir, int32_t price, double volume, uint32_t oi) {
    TickRecord t;
    std::memset(&t, 0, sizeof t);
    PACKED_TICKTIME p{};
    p.hour = static_cast<uint32_t>(h);
    p.minute = static_cast<uint32_t>(m);
    p.day = 5;
    p.month = 1;
    t.time = p.Value();
    t.direction = dir;
    t.price = price;
    t.volume = volume;
    t.openInterest = oi;
    return t;
}

// Open must come before Fill, since Fill needs the chart and its contract. Changing the ticks or
// limits has no effect on the results until the statistics are built again.
class PriceVolumeTest : public ChartViewTest {
protected:
    TTechForm* Open() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(world->futures());
        if (!chart) return nullptr;
        Resize(chart, 700, 300);
        // The click toggles the side panel, so it is sent only while the panel is hidden.
        if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
        REALDATA& r = *GetRealRecord(world->futures());
        std::memset(&r, 0, sizeof r);
        // The first tick has no tick before it, so its change in open interest is taken from this
        // figure: 104 open after 100 is 4 more.
        r.prevOpenInterest = 100;
        GetMarket(1)->clock.Set(2026, 1, 5, 14, 0, 0);
        return chart;
    }
    void Fill(TDrawView* v, const std::vector<TickRecord>& ticks) {
        // An agent of -1 means none yet. Later calls reuse the same one and only replace its
        // ticks.
        if (v->TicksAgent == -1)
            v->TicksAgent = SubscribeDataAgent(v->viewAttr.contract.ToStk(), 1, 0, win::HandleValue(v->Handle()),
                                               kSubscriberWindow);
        CDataAgent* a = GetDataAgent(v->TicksAgent);
        ASSERT_NE(a, nullptr);
        // The copy below writes straight into the agent's buffer, so the room is checked first.
        ASSERT_GE(a->capacity, ticks.size());
        // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes. The
        // count alone then makes the old records invisible.
        if (!ticks.empty()) std::memcpy(a->records, ticks.data(), ticks.size() * sizeof(TickRecord));
        a->count = static_cast<uint32_t>(ticks.size());
    }
    // A price that is absent reads as 0, and looking it up adds no entry to the map.
    static int At(const std::map<int, int>& m, int price) {
        const auto it = m.find(price);
        return it == m.end() ? 0 : it->second;
    }
};

TEST_F(PriceVolumeTest, SidesLimitsAndTimeRanges) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    // Direction 1 counts as bought, and both 2 and 3 as sold. That is why the second tick's 2 lots
    // are on the sell side at 45000.
    const std::vector<TickRecord> ticks = {PvTick(10, 0, 1, 45000, 3, 100), PvTick(10, 10, 3, 45000, 2, 100),
                                           PvTick(10, 20, 2, 45010, 9, 100), PvTick(10, 40, 1, 45020, 10, 100),
                                           PvTick(10, 50, 1, 45020, 12.7, 100)};
    Fill(chart, ticks);
    const struct {
        // With time limit 1 the first parameter is a number of minutes counted back from the last
        // tick. With 2 both are minutes of the day, so 605 is 10 x 60 + 5, or 10:05.
        int volLimit, timeLimit, p1, p2;
        int buy45000, sell45000, total45000, sell45010, total45020;
    } table[] = {
        {0, 0, 0, 0, 3, 2, 5, 9, 22},    // every tick; 12.7 lots count 12
        {10, 0, 0, 0, 0, 0, 0, 0, 22},   // 9 lots left out, 10 counted
        {0, 1, 30, 0, 0, 0, 0, 9, 22},   // the last 30 minutes before 10:50 (10:20 counts)
        {0, 2, 605, 625, 0, 2, 2, 9, 0}, // 10:05 to 10:25
    };
    for (const auto& t : table) {
        chart->VolLimit = t.volLimit;
        chart->TimeLimit = t.timeLimit;
        chart->TimeParam1 = t.p1;
        chart->TimeParam2 = t.p2;
        chart->BuildPriceVolumeStats();
        EXPECT_EQ(At(chart->BuyVolumeAtPrice, 45000), t.buy45000) << t.volLimit << "/" << t.timeLimit;
        EXPECT_EQ(At(chart->SellVolumeAtPrice, 45000), t.sell45000) << t.volLimit << "/" << t.timeLimit;
        EXPECT_EQ(At(chart->TotalVolumeAtPrice, 45000), t.total45000) << t.volLimit << "/" << t.timeLimit;
        EXPECT_EQ(At(chart->SellVolumeAtPrice, 45010), t.sell45010) << t.volLimit << "/" << t.timeLimit;
        EXPECT_EQ(At(chart->TotalVolumeAtPrice, 45020), t.total45020) << t.volLimit << "/" << t.timeLimit;
    }
    // Averages of the whole day.
    chart->VolLimit = chart->TimeLimit = 0;
    chart->BuildPriceVolumeStats();
    // The side totals keep the fraction, 25.7 lots, though the map by price counts 12.7 as 12.
    EXPECT_DOUBLE_EQ(chart->BuyVolume, 3 + 10 + 12.7);
    EXPECT_DOUBLE_EQ(chart->SellVolume, 11);
    // The average is weighted by the uncut volumes, then divided by 10 to turn tenths into a
    // price: about 4501.77.
    EXPECT_NEAR(chart->BuyAvgPrice, (45000 * 3 + 45020 * 22.7) / 25.7 / 10, 1e-9);
    EXPECT_EQ(chart->MaxSideVolume, 22);
    EXPECT_EQ(chart->MaxTotalVolume, 22);
    // No ticks: everything 0.
    Fill(chart, {});
    chart->BuildPriceVolumeStats();
    EXPECT_TRUE(chart->TotalVolumeAtPrice.empty());
    EXPECT_EQ(chart->MaxTotalVolume, 0);
    EXPECT_DOUBLE_EQ(chart->BuyAvgPrice, 0);
}

TEST_F(PriceVolumeTest, NatureSharesWithTheirRemainders) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    // 4 lots with 4 more open: 双开. 6 lots by a buyer with 4 more: 多开, remainder 2.
    // 5 lots by a seller with 3 fewer: 多平, remainder 2. 5 lots, no change, buyer: 多换.
    Fill(chart, {PvTick(10, 0, 1, 45000, 4, 104), PvTick(10, 1, 1, 45000, 6, 108), PvTick(10, 2, 2, 45000, 5, 105),
                 PvTick(10, 3, 1, 45000, 5, 105)});
    chart->BuildPriceVolumeStats();
    const float total = 20;
    EXPECT_FLOAT_EQ(chart->NatureShares[2], 4 / total * 100);  // 双开
    EXPECT_FLOAT_EQ(chart->NatureShares[4], 6 / total * 100);  // 多开
    // Remainders are counted on top: all 6 lots are already in the share above. The four main
    // shares alone make 20 + 30 + 25 + 25 = 100.
    EXPECT_FLOAT_EQ(chart->NatureShares[8], 2 / total * 100);  // remainder of 多开
    EXPECT_FLOAT_EQ(chart->NatureShares[6], 5 / total * 100);  // 多平
    EXPECT_FLOAT_EQ(chart->NatureShares[9], 2 / total * 100);  // remainder of 多平
    EXPECT_FLOAT_EQ(chart->NatureShares[0], 5 / total * 100);  // 多换
    // Other markets keep no shares.
    GetMarket(1)->marketInfo.marketType = 5;
    chart->BuildPriceVolumeStats();
    // The market is shared, so its type is put back before the checks.
    GetMarket(1)->marketInfo.marketType = 1;
    for (float s : chart->NatureShares) EXPECT_EQ(s, 0.0f);
}

TEST_F(PriceVolumeTest, TheCursorTakesTheNearestPriceAndTheLowerOnATie) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    Fill(chart, {PvTick(10, 0, 1, 100, 1, 100), PvTick(10, 1, 2, 200, 1, 100)});
    chart->BuildPriceVolumeStats();
    chart->PriceAxisTop = 300;
    chart->PriceAxisBottom = 0;
    const struct {
        float level;
        int price;
    } table[] = {{0.5f, 100}, {0.0f, 200}, {1.0f, 100}, {0.45f, 200}, {0.55f, 100}};
    // Level 0 is the top of the axis and 1 the bottom. Level 0.5 is price 150, equally far from
    // both, and takes 100; level 0.45 is 165, nearer to 200.
    for (const auto& t : table) {
        chart->CursorLevel = t.level;
        EXPECT_EQ(chart->PriceVolumeCursorTarget(), t.price) << t.level;
    }
    chart->SetPriceVolumeRatio(0.7);
    EXPECT_FLOAT_EQ(chart->PriceVolumeRatio, 0.7f);
    // A new ratio moves the prices on the panel, so the cursor is dropped, with -1 for none.
    EXPECT_EQ(chart->CursorLevel, -1.0f);
    // The band: the top price at 36, the bottom at (H - 52) x r + 35.
    const int H = chart->Panel1->Height();
    EXPECT_EQ(chart->PriceVolumeY(300), 36);
    EXPECT_EQ(chart->PriceVolumeY(0), static_cast<int>((H - 52) * 0.7f + 35.0));
}

TEST_F(PriceVolumeTest, GoldenCompareModeWithTheCursor) {
    TTechForm* chart = Open();
    ASSERT_NE(chart, nullptr);
    std::vector<TickRecord> ticks;
    // The ticks follow a fixed formula, so the picture is the same on each run. The prices cover
    // all 11 steps from 44950 to 45050, and the axis leaves one step free at both ends.
    for (int i = 0; i < 60; ++i)
        ticks.push_back(PvTick(10, i / 2, uint8_t(1 + i % 3), 44950 + (i * 7 % 11) * 10, 1 + i % 5, 100 + uint32_t(i % 4)));
    Fill(chart, ticks);
    chart->PriceAxisTop = 45060;
    chart->PriceAxisBottom = 44940;
    chart->TabChooser->Tabs()->Add("价");
    chart->TabChooser->SetTabIndex(1);
    chart->ApplyTabChoice(1);
    chart->SetPriceVolumeRatio(0.6);
    Pump();
    ASSERT_TRUE(chart->PriceVolume->Visible());
    // The compare switch toggles on a click in its box.
    chart->PriceVolumeMouseDown(chart->PriceVolume, vcl::mbLeft, {}, 20, 10);
    EXPECT_FALSE(chart->CompareMode);
    chart->PriceVolumeMouseDown(chart->PriceVolume, vcl::mbLeft, {}, 20, 10);
    EXPECT_TRUE(chart->CompareMode);
    Pump();
    chart->PriceVolumeMouseMove(chart->PriceVolume, {}, 40, 80);
    // 44950 is the lowest traded price, so the cursor has landed on a real one.
    EXPECT_GE(chart->CursorPrice, 44950);
    const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "price_volume_compare");
}

}  // namespace
