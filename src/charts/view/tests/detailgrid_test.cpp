// The side panel's tick-detail grid: columns by market, the big-order filter and the growth of
// its index, following new ticks with the row cursor off and on, the time column, newest-first
// order, the tick nature words and the cursor toggle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "public/guardedheap.h"
#include "public/packedtime.h"
#include "plat/test_screen.h"
#include "support/viewworld.h"
#include "win/user.h"

namespace {

using viewtest::ChartViewTest;

// Feeds hand-made ticks to a chart and checks the rows, columns and texts of the side panel's tick
// grid. Ticks go from DgTick or DgTicks through Fill straight into the view's data agent, past the
// normal data path, so LayoutDetailGrid has to be called before the grid knows of them. It builds
// the row count, the big-order index and the scroll position, which DetailRowToRecord and
// DetailCellText then rely on. Market type, volume divisor and quote record are shared by the
// views of a contract and are set by the tests that need them.
TickRecord DgTick(int h, int m, int s, uint8_t dir, int32_t price, double volume, uint32_t oi) {
    TickRecord t;
    std::memset(&t, 0, sizeof t);
    PACKED_TICKTIME p{};
    p.hour = static_cast<uint32_t>(h);
    p.minute = static_cast<uint32_t>(m);
    p.second = static_cast<uint32_t>(s);
    t.time = p.Value();
    t.direction = dir;
    t.price = price;
    t.volume = volume;
    t.openInterest = oi;
    return t;
}

// n ticks a second apart from 10:00:00, each of the volume.
std::vector<TickRecord> DgTicks(int n, double volume = 1) {
    std::vector<TickRecord> out;
    // Tick 75 falls on 10:01:15 with price 45005, as 75 % 7 is 5.
    for (int i = 0; i < n; ++i) out.push_back(DgTick(10 + i / 3600, (i / 60) % 60, i % 60, 1, 45000 + i % 7, volume, 100));
    return out;
}

class DetailGridTest : public ChartViewTest {
protected:
    TTechForm* Open(const STKPTR& c, int height = 500) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(c);
        if (!chart) return nullptr;
        Resize(chart, 700, height);
        // N5Click toggles the panel, so it is called only when the panel is hidden.
        if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
        // A short info panel leaves the grid most of the side panel.
        std::memset(chart->viewAttr.detailItems, 0, sizeof chart->viewAttr.detailItems);
        chart->viewAttr.detailItems[0] = 1;
        // Redrawn after the item list was cut down, so that the panel's new height is in force
        // before a test lays out the grid.
        chart->DrawInfoPanel();
        Pump();
        return chart;
    }
    // The ticks into the view's ticks agent (subscribed when it holds none).
    void Fill(TDrawView* v, const std::vector<TickRecord>& ticks) {
        if (v->TicksAgent == -1)
            v->TicksAgent = SubscribeDataAgent(v->viewAttr.contract.ToStk(), 1, 0, win::HandleValue(v->Handle()),
                                               kSubscriberWindow);
        CDataAgent* a = GetDataAgent(v->TicksAgent);
        ASSERT_NE(a, nullptr);
        // The copy below does not grow the agent's buffer, so the ticks have to fit in what the
        // subscription allocated.
        ASSERT_GE(a->capacity, ticks.size());
        if (!ticks.empty()) std::memcpy(a->records, ticks.data(), ticks.size() * sizeof(TickRecord));
        a->count = static_cast<uint32_t>(ticks.size());
    }
    int Visible(TDrawView* v) {
        // Counts the rows that fit whole, the header included. Both limits of 1 keep the result
        // usable for a grid without height and avoid a division by zero.
        return std::max(1, v->StringGrid1->Height() / std::max(1, v->StringGrid1->DefaultRowHeight()));
    }
};

TEST_F(DetailGridTest, ColumnsAndHeadersByMarketAndCategory) {
    // Type 5 keeps five columns but hides the fourth by giving it width 0, though its heading text
    // is still there. Where there are only three columns, asking for the fourth heading gives an
    // empty text.
    const struct {
        int which;  // 0 futures, 1 stock, 2 index
        uint8_t type;
        int cols;
        bool col3Hidden;
        const char* head2;
        const char* head3;
    } table[] = {{0, 1, 5, false, "现手", "仓差"}, {0, 5, 5, true, "现量", "订差"}, {0, 4, 3, false, "现手", ""},
                 {1, 0, 3, false, "现手", ""},     {2, 0, 3, false, "", ""}};
    for (const auto& t : table) {
        const STKPTR c = t.which == 0 ? world->futures() : (t.which == 1 ? world->stock() : world->otherStock());
        // Set before the chart is opened and put back at the end of the round, because the market
        // record is shared with the later rounds and tests.
        GetMarket(c.marketIndex)->marketInfo.marketType = t.type;
        TTechForm* chart = Open(c);
        ASSERT_NE(chart, nullptr);
        // The qualified call runs TDrawView's own layout, whatever the form class may override.
        chart->TDrawView::LayoutDetailGrid(true);
        vcl::TDrawGrid* g = chart->StringGrid1;
        EXPECT_EQ(g->ColCount(), t.cols) << t.which << "/" << int(t.type);
        if (t.cols == 5) {
            EXPECT_EQ(g->ColWidths(3) == 0, t.col3Hidden);
            if (!t.col3Hidden) EXPECT_EQ(g->ColWidths(3), g->ColWidths(2));
            EXPECT_EQ(chart->DetailCellText(4, 0).text, "性质");
        } else {
            // The time column and 2 pixels are taken off and the rest is halved: a panel of 202
            // pixels with a time column of 40 gives 80 for each of the other two.
            EXPECT_EQ(g->ColWidths(1), (chart->Panel1->Width() - g->ColWidths(0) - 2) / 2);
            EXPECT_EQ(g->ColWidths(2), g->ColWidths(1));
        }
        EXPECT_EQ(chart->DetailCellText(1, 0).text, "价格");
        EXPECT_EQ(chart->DetailCellText(2, 0).text, t.head2);
        EXPECT_EQ(chart->DetailCellText(3, 0).text, t.head3);
        GetMarket(c.marketIndex)->marketInfo.marketType = t.which == 0 ? 1 : 0;
    }
}

TEST_F(DetailGridTest, TheBigOrderFilterKeepsTicksOfAtLeastTheThresholdTimesTheDivisor) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    IDS* ids = GetNameRecord(world->futures());
    // With threshold 3 and divisor 10 the limit is 30, so of 29, 30, 31 and 5 the records 1 and 2
    // remain; the limit itself counts as big. Thresholds 0 and 1 filter nothing and leave the
    // plain heading.
    const struct {
        int bigVol;
        uint16_t divisor;
        std::vector<double> volumes;
        std::vector<int> shown;  // record indices, oldest first
        const char* header;
    } table[] = {{3, 1, {1, 2, 3, 4}, {2, 3}, "√大单"},
                 {3, 10, {29, 30, 31, 5}, {1, 2}, "√大单"},
                 {1, 1, {1, 2}, {0, 1}, "现手"},
                 {0, 1, {1, 2, 3}, {0, 1, 2}, "现手"},
                 {5, 1, {1, 2}, {}, "√大单"}};
    for (const auto& t : table) {
        std::vector<TickRecord> ticks;
        for (size_t i = 0; i < t.volumes.size(); ++i) ticks.push_back(DgTick(10, 0, int(i), 1, 45000, t.volumes[i], 10));
        Fill(chart, ticks);
        chart->BigVol = t.bigVol;
        ids->volumeDivisor = t.divisor;
        chart->TDrawView::LayoutDetailGrid(true);
        ASSERT_EQ(chart->StringGrid1->RowCount(), int(t.shown.size()) + 1) << t.bigVol << "/" << t.divisor;
        // A grid must keep at least one row that is not fixed, so with no tick to show the single
        // row left cannot be a fixed header.
        EXPECT_EQ(chart->StringGrid1->FixedRows(), t.shown.empty() ? 0 : 1);
        // Row 0 is the header, so the first tick shown is in row 1.
        for (size_t r = 0; r < t.shown.size(); ++r) EXPECT_EQ(chart->DetailRowToRecord(int(r) + 1), t.shown[r]);
        EXPECT_EQ(chart->DetailCellText(2, 0).text, t.header);
    }
    ids->volumeDivisor = 0;
}

TEST_F(DetailGridTest, TheIndexDoublesUpToTheTickCountAndAFailedDoublingKeepsTheRows) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->TickIndexCapacity, 1024u);
    // Each volume of 5 is above the threshold of 2, so all 3000 ticks need a place in the index.
    Fill(chart, DgTicks(3000, 5));
    chart->BigVol = 2;
    // The limit is just the size of the present 1024 entries, so the first doubling, to 2048,
    // fails. The layout then goes on with the 1024 matches that fit, the oldest ones, plus the
    // header row.
    SetGuardedAllocLimit(1024 * sizeof(int32_t));
    chart->TDrawView::LayoutDetailGrid(true);
    SetGuardedAllocLimit(0);
    EXPECT_EQ(chart->TickIndexCapacity, 1024u);
    EXPECT_EQ(chart->StringGrid1->RowCount(), 1025);
    EXPECT_EQ(chart->DetailRowToRecord(1024), 1023);
    // With the limit lifted the same call starts over and reaches the ticks left out before.
    chart->TDrawView::LayoutDetailGrid(true);
    EXPECT_EQ(chart->TickIndexCapacity, 3000u);  // 1024, 2048, then the 3000 ticks (not 4096)
    EXPECT_EQ(chart->StringGrid1->RowCount(), 3001);
    EXPECT_EQ(chart->DetailRowToRecord(3000), 2999);
}

TEST_F(DetailGridTest, NewTicksMoveTheGridOnlyWhileTheCursorIsOff) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    std::vector<TickRecord> ticks = DgTicks(60);
    Fill(chart, ticks);
    chart->TDrawView::LayoutDetailGrid(true);
    vcl::TDrawGrid* g = chart->StringGrid1;
    const int v = Visible(chart);
    ASSERT_GT(v, 3);
    EXPECT_EQ(g->Row(), 60);
    // The last page is shown. If 20 rows fit, the top row is 42, and rows 42 to 60 with the header
    // fill the grid.
    EXPECT_EQ(g->TopRow(), 61 + 1 - std::min(61, v));
    Fill(chart, DgTicks(80));
    chart->TDrawView::LayoutDetailGrid(false);
    EXPECT_EQ(g->Row(), 80);
    EXPECT_EQ(g->TopRow(), 81 + 1 - std::min(81, v));
    // Cursor on: the rows grow, top and selected row stay.
    chart->GridCursorMode = true;
    g->SetTopRow(5);
    g->SetRow(7);
    Fill(chart, DgTicks(90));
    chart->TDrawView::LayoutDetailGrid(false);
    EXPECT_EQ(g->RowCount(), 91);
    EXPECT_EQ(g->TopRow(), 5);
    EXPECT_EQ(g->Row(), 7);
    // Reset scrolls even with the cursor on.
    chart->TDrawView::LayoutDetailGrid(true);
    EXPECT_EQ(g->Row(), 90);
}

TEST_F(DetailGridTest, TheAnchorRowAndANewMinuteShowHourAndMinuteOthersTheSeconds) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    // Three ticks cover the three cases of the time column: the top row, a tick in the same minute
    // and the first tick of a new minute.
    Fill(chart, {DgTick(10, 30, 1, 1, 45000, 1, 10), DgTick(10, 30, 5, 2, 45010, 2, 12),
                 DgTick(10, 31, 0, 3, 44990, 3, 12)});
    chart->TDrawView::LayoutDetailGrid(true);
    ASSERT_EQ(chart->StringGrid1->TopRow(), 1);
    const struct {
        int row;
        const char* text;
        bool seconds;
    } rows[] = {{1, "10:30", false}, {2, ":05", true}, {3, "10:31", false}};
    for (const auto& r : rows) {
        const DetailCell c = chart->DetailCellText(0, r.row);
        EXPECT_EQ(c.text, r.text);
        EXPECT_EQ(c.secondsFont, r.seconds);
        EXPECT_EQ(c.align, r.seconds ? 2 : 1);
    }
    // The price against the reference and the volume by side.
    REALDATA& real = *GetRealRecord(world->futures());
    // Cleared first so that just the reference prices and the previous open interest set below can
    // influence the cells.
    std::memset(&real, 0, sizeof real);
    real.prevSettlement = real.prevClose = 45000;
    real.prevOpenInterest = 7;
    // The stored 45010 is shown as a tenth of it with two decimals.
    EXPECT_EQ(chart->DetailCellText(1, 2).text, "4501.00");
    // The colour slot of a price depends on the reference of 45000: 45010 above it gets 20, 44990
    // below it gets 18. For the volume the direction decides: 1 gives 20, 2 gives 18 and 3 gives
    // 19.
    EXPECT_EQ(chart->DetailCellText(1, 2).slot, 20);
    EXPECT_EQ(chart->DetailCellText(1, 3).slot, 18);
    EXPECT_EQ(chart->DetailCellText(2, 1).slot, 20);
    EXPECT_EQ(chart->DetailCellText(2, 2).slot, 18);
    EXPECT_EQ(chart->DetailCellText(2, 3).slot, 19);
    // The first record's change is against the previous open interest.
    EXPECT_EQ(chart->DetailCellText(3, 1).text, "+3");
    // Later rows are compared with the record before them: 12 - 10, then 12 - 12, where the zero
    // keeps its sign.
    EXPECT_EQ(chart->DetailCellText(3, 2).text, "+2");
    EXPECT_EQ(chart->DetailCellText(3, 3).text, "+0");
    // Scrolled by one: the top row is the anchor and shows its minute.
    chart->StringGrid1->SetTopRow(2);
    EXPECT_EQ(chart->DetailCellText(0, 2).text, "10:30");
}

TEST_F(DetailGridTest, NewestFirstPutsTheNewestTickInRowOneAndTheAnchorAtTheBottom) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    chart->viewAttr.property |= ViewProperty::kDetailsBottomUp;
    Fill(chart, DgTicks(100));
    chart->TDrawView::LayoutDetailGrid(true);
    vcl::TDrawGrid* g = chart->StringGrid1;
    EXPECT_EQ(g->TopRow(), 1);
    EXPECT_EQ(g->Row(), 1);
    // With the order reversed the record is the tick count less the row: 100 - 1 is 99, and row
    // 100 holds the oldest tick, record 0.
    EXPECT_EQ(chart->DetailRowToRecord(1), 99);
    EXPECT_EQ(chart->DetailRowToRecord(100), 0);
    const int anchor = chart->DetailAnchorRow();
    // Time runs upwards here, so the full hour and minute belong in the lowest visible row. With
    // 20 rows visible from row 1 that is row 20.
    EXPECT_EQ(anchor, g->TopRow() + g->VisibleRowCount() - 1);
    EXPECT_FALSE(chart->DetailCellText(0, anchor).secondsFont);
    // Row 2 (record 98, same minute as record 99 in the shown order) shows only seconds.
    EXPECT_TRUE(chart->DetailCellText(0, 2).secondsFont);
}

TEST_F(DetailGridTest, TickNatureWordsByOpenInterestChangeAndSide) {
    // Here k is the change in open interest and m the volume. No change means a change of hands, a
    // change as large as the volume means both sides opened or closed, and a smaller one names the
    // side by direction. Direction 3 without a change reads like 2. Type 5 has its own words
    // except for the change of hands. In the last row 2.9 against 2.2 reads like an equal pair;
    // cut to whole numbers both are 2.
    const struct {
        int dir;
        double k, m;
        const char* one;
        const char* five;
    } table[] = {{1, 0, 3, "多换", "多换"},  {2, 0, 3, "空换", "空换"},  {3, 0, 3, "空换", "空换"},
                 {1, 4, 4, "双开", "双订"},  {2, -4, 4, "双平", "双转"}, {1, -2, 6, "空平", "空转"},
                 {2, -2, 6, "多平", "多转"}, {1, 4, 6, "多开", "多订"},  {2, 4, 6, "空开", "空订"},
                 {1, 2.9, 2.2, "双开", "双订"}};
    for (const auto& t : table) {
        EXPECT_STREQ(TDrawView::TickNatureText(1, t.dir, t.k, t.m), t.one) << t.dir << " " << t.k << " " << t.m;
        EXPECT_STREQ(TDrawView::TickNatureText(5, t.dir, t.k, t.m), t.five) << t.dir << " " << t.k << " " << t.m;
    }
}

TEST_F(DetailGridTest, DoubleClickTogglesTheCursorAndSubscribesTheTicks) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    // Without an agent beforehand, the one found after the double click must come from the
    // handler.
    if (chart->TicksAgent != -1) {
        UnsubscribeDataAgent(chart->TicksAgent, win::HandleValue(chart->Handle()), kSubscriberWindow);
        chart->TicksAgent = -1;
    }
    chart->StringGrid1DblClick(chart->StringGrid1);
    EXPECT_TRUE(chart->GridCursorMode);
    EXPECT_NE(chart->TicksAgent, -1);
    // Kept to show that switching the cursor off later leaves the subscription in place.
    const int agent = chart->TicksAgent;
    Fill(chart, DgTicks(50));
    chart->TDrawView::LayoutDetailGrid(true);
    vcl::TDrawGrid* g = chart->StringGrid1;
    // The selection offset from the top row follows a scroll in cursor mode.
    g->SetTopRow(10);
    bool ok = false;
    // Row 13 under a top row of 10 stores the offset 3 in the grid's Tag; scrolling the top to 20
    // then selects row 23.
    chart->StringGrid1SelectCell(g, 0, 13, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(g->Tag, 3);
    g->SetTopRow(20);
    EXPECT_EQ(g->Row(), 23);
    chart->StringGrid1DblClick(chart->StringGrid1);
    EXPECT_FALSE(chart->GridCursorMode);
    // Leaving cursor mode jumps back to the newest tick, here the last of 50.
    EXPECT_EQ(g->Row(), 50);
    EXPECT_EQ(chart->TicksAgent, agent);
    // Any tab change switches it off too.
    chart->GridCursorMode = true;
    chart->ScrollDetailsToEnd();
    EXPECT_FALSE(chart->GridCursorMode);
    EXPECT_EQ(g->Row(), 50);
}

}  // namespace

namespace {

TEST_F(DetailGridTest, GoldenTickGridWithTheBigOrderFilter) {
    // The low height keeps the stored image small, within the bounds asserted before the
    // comparison.
    TTechForm* chart = Open(world->futures(), 300);
    ASSERT_NE(chart, nullptr);
    REALDATA& real = *GetRealRecord(world->futures());
    std::memset(&real, 0, sizeof real);
    real.prevSettlement = real.prevClose = 45000;
    real.prevOpenInterest = 100;
    std::vector<TickRecord> ticks;
    // Ticks come five seconds apart, so a new minute starts at every twelfth. Prices run from
    // 44980 to 45020 around the reference of 45000, directions go through 1 to 3, and volumes
    // repeat 1, 4, 7, 10, one of them equal to the threshold of 4.
    for (int i = 0; i < 40; ++i)
        ticks.push_back(DgTick(10, 30 + i / 12, (i * 5) % 60, uint8_t(1 + i % 3), 44980 + (i % 5) * 10, 1 + (i % 4) * 3,
                               100 + uint32_t(i % 6)));
    Fill(chart, ticks);
    chart->BigVol = 4;
    chart->TDrawView::LayoutDetailGrid(true);
    Pump();
    // A grid scrolled sideways would change the picture, so this is checked before the screenshot.
    EXPECT_EQ(chart->StringGrid1->LeftCol(), 0);
    const plat::test::Image img = plat::test::screenshot(chart->Panel1->Handle(), false);
    ASSERT_LE(img.width, 400);
    ASSERT_LE(img.height, 300);
    plat::test::expectGolden(img, CHARTVIEW_GOLDEN_DIR, "tick_grid_big_orders");
}

}  // namespace
