// Times of the chart side panel (run by hand, never fails): one info-panel repaint after a
// pushed quote, the tick grid of a 1080-pixel side panel over 20,000 ticks with the big-order
// filter (layout and repaint), the price-volume statistics over 50,000 ticks, and a K-line
// repaint with ten order and four position lines against one without. Medians in ms.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "charts/view/techfm.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataagent.h"
#include "plat/test_screen.h"
#include "public/packedtime.h"
#include "support/viewworld.h"
#include "win/user.h"

namespace {

// The monotonic clock is not moved by changes of the system time, so differences between two calls
// are real durations.
double SpNowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Sorts its own copy and leaves the caller's samples in order. For an even count it takes the
// upper of the two middle values: element 100 of 200. A few slow outliers hardly move the result.
double SpMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Gives the same ticks on every run, one per second from 9:00. After six hours (21,600 ticks) the
// time starts again at 9:00, so the first 20,000 are in time order but the full 50,000 are not.
std::vector<TickRecord> SpTicks(int n) {
    std::vector<TickRecord> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TickRecord& t = out[static_cast<size_t>(i)];
        std::memset(&t, 0, sizeof t);
        PACKED_TICKTIME p{};
        p.hour = static_cast<uint32_t>(9 + (i / 3600) % 6);
        p.minute = static_cast<uint32_t>((i / 60) % 60);
        p.second = static_cast<uint32_t>(i % 60);
        t.time = p.Value();
        t.direction = static_cast<uint8_t>(1 + i % 3);
        // Runs from 44800 to 45199 and meets all 400 prices before repeating, since 37 and 400
        // share no factor. The volumes likewise cover 1 to 20 evenly, so a limit of 10 splits the
        // ticks about in half.
        t.price = 45000 + (i * 37) % 400 - 200;
        t.volume = 1 + (i * 13) % 20;
        t.openInterest = 100000 + static_cast<uint32_t>((i * 7) % 50);
    }
    return out;
}

class SidePanelBench : public viewtest::ChartViewTest {};

TEST_F(SidePanelBench, InfoPanelTickGridAndPriceVolume) {
    // The screen is made larger than the 1920 by 1080 page, and the font source is chosen before
    // CreateViewFonts makes the fonts.
    plat::test::setScreen(2000, 1200);
    plat::test::setFontSource(plat::test::FontSource::Real);
    CreateViewFonts();
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(300));
    MakePage(1920, 1080);
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 1920, 1080);
    // Clicked only if the panel is hidden, since the timings below are about a visible panel.
    if (!c->Panel1->Visible()) c->N5Click(c->N5);
    // Handles the messages left by opening and resizing now, so that work does not end up in the
    // first samples.
    Pump();
    REALDATA& r = *GetRealRecord(world->futures());
    std::memset(&r, 0, sizeof r);
    r.prevSettlement = r.prevClose = 45000;
    r.lastPrice = 45100, r.openPrice = 44900, r.highPrice = 45200, r.lowPrice = 44800;
    r.volume = 123456, r.openInterest = 654321, r.amount = 1.2e9;
    for (int i = 0; i < 10; ++i) r.bid[i] = QUOTE_LEVEL{45090 - 10 * i, 10u + i}, r.ask[i] = QUOTE_LEVEL{45110 + 10 * i, 20u + i};
    std::vector<double> info;
    for (int k = 0; k < 200; ++k) {
        // Switches between 45090 and 45110, so each repaint has a price that differs from the one
        // before.
        r.lastPrice = 45100 + (k % 2 ? 10 : -10);
        const double t0 = SpNowMs();
        c->DrawInfoPanel();
        info.push_back(SpNowMs() - t0);
    }
    std::printf("info panel repaint after a pushed quote: %.3f ms (target 1 ms)\n", SpMedian(info));

    // The tick grid: 20,000 ticks through a larger buffer swapped into the ticks agent.
    if (c->TicksAgent == -1)
        c->TicksAgent = SubscribeDataAgent(world->futures(), 1, 0, win::HandleValue(c->Handle()), kSubscriberWindow);
    CDataAgent* a = GetDataAgent(c->TicksAgent);
    ASSERT_NE(a, nullptr);
    // Kept to be put back at the end: the agent is about to point at a local vector, which it must
    // not do once the test has returned. No assertion that could leave the test early may stand
    // between the swap and the restore.
    void* const savedRecords = a->records;
    const uint32_t savedCount = a->count, savedCapacity = a->capacity;
    // Built once at the larger size; the grid uses the first 20,000, and the statistics later see
    // all of them by raising count alone.
    std::vector<TickRecord> ticks = SpTicks(50000);
    a->records = ticks.data();
    a->count = 20000;
    a->capacity = 50000;
    std::memset(c->viewAttr.detailItems, 0, sizeof c->viewAttr.detailItems);
    c->viewAttr.detailItems[0] = 1;
    c->DrawInfoPanel();
    c->BigVol = 10;
    std::vector<double> grid;
    for (int k = 0; k < 50; ++k) {
        const double t0 = SpNowMs();
        // Naming the class calls exactly that version of the method, even if a derived class
        // overrides it.
        c->TDrawView::LayoutDetailGrid(false);
        c->StringGrid1->Repaint();
        grid.push_back(SpNowMs() - t0);
    }
    std::printf("tick grid, %d-pixel panel, 20,000 ticks, big-order filter (%d rows): %.3f ms (target 2 ms)\n",
                c->Panel1->Height(), c->StringGrid1->RowCount() - 1, SpMedian(grid));

    a->count = 50000;
    std::vector<double> stats;
    for (int k = 0; k < 30; ++k) {
        const double t0 = SpNowMs();
        c->BuildPriceVolumeStats();
        stats.push_back(SpNowMs() - t0);
    }
    std::printf("price-volume statistics over 50,000 ticks (%zu prices): %.3f ms (target 5 ms)\n",
                c->TotalVolumeAtPrice.size(), SpMedian(stats));
    a->records = savedRecords;
    a->count = savedCount;
    a->capacity = savedCapacity;
}

// A K-line repaint with ten order lines and four position lines against one without.
TEST_F(SidePanelBench, KLineRepaintWithOrderAndPositionLines) {
    plat::test::setScreen(2000, 1200);
    plat::test::setFontSource(plat::test::FontSource::Real);
    CreateViewFonts();
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(300));
    MakePage(1920, 1080);
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 1920, 1080);
    c->Redraw();
    Pump();
    // Read after the redraw and the pumped messages, so that the lines added below can be placed
    // within the range the pane now shows.
    const double lo = c->PaneRanges[0][0], hi = c->PaneRanges[0][1];
    // Both states are timed by the same code with the same number of samples, so their difference
    // comes from the lines.
    auto repaint = [&] {
        std::vector<double> times;
        for (int k = 0; k < 60; ++k) {
            const double t0 = SpNowMs();
            c->Redraw();  // the back bitmap rendered again, then shown
            times.push_back(SpNowMs() - t0);
        }
        return SpMedian(times);
    };
    // The baseline must start with no orders and no positions.
    c->PendingOrders.clear();
    std::memset(c->PositionMarks, 0, sizeof c->PositionMarks);
    const double without = repaint();
    for (int i = 0; i < 10; ++i) {
        ORDER_LINE_REC r{};
        std::memcpy(r.code, "cu1505", 6);
        r.orderNo = 100 + i;
        r.side = i % 2 ? '1' : '0';
        r.offset = '0';
        r.totalVolume = 1 + i;
        // Places the orders at 1/12 to 10/12 of the pane's range, so none lies on or beyond an
        // edge. The positions below go to 1/9, 3/9, 5/9 and 7/9 for the same reason.
        r.limitPrice = OrderLinePriceField(lo + (hi - lo) * (i + 1) / 12.0);
        r.storeIndex = i;
        c->PendingOrders.push_back(r);
    }
    for (int i = 0; i < 4; ++i) {
        POSITION_LINE_REC& p = c->PositionMarks[i];
        p.side = i % 2 ? '1' : '0';
        p.volume = 2 + i;
        p.averagePrice = OrderLinePriceField(lo + (hi - lo) * (2 * i + 1) / 9.0);
        p.multiplier = 5;
    }
    const double with = repaint();
    {
        // Times the line drawing by itself as well, because the difference between two full
        // repaints is small and easily lost in their variation.
        win::RECT plot{0, 0, 0, 0};
        c->GetMainPlotRect(plot, false);
        win::HDC dc = win::GetDC(c->Handle());
        std::vector<double> o, p;
        for (int k = 0; k < 60; ++k) {
            double t0 = SpNowMs();
            c->DrawOrderLines(dc, plot, 0, 0);
            o.push_back(SpNowMs() - t0);
            // Restarted between the two calls, so the position lines are not charged with the time
            // of the order lines.
            t0 = SpNowMs();
            c->DrawPositionLines(dc, plot, 0, 0, lo);
            p.push_back(SpNowMs() - t0);
        }
        win::ReleaseDC(c->Handle(), dc);
        std::printf("drawing the lines alone: ten order lines %.3f ms, four position lines %.3f ms\n", SpMedian(o), SpMedian(p));
    }
    // The counts of lines drawn are printed too, so a small difference can be told apart from
    // lines that never appeared.
    std::printf("K-line repaint: %.3f ms without lines, %.3f ms with 10 order and 4 position lines (%zu, %zu drawn): "
                "difference %.3f ms (target under 1 ms)\n",
                without, with, c->OrderLines.size(), c->PositionLines.size(), with - without);
}

}  // namespace
