// Time of the tick chart's layout over a day of 50,000 ticks at a zoom of 0.25 pixels per tick
// in a 1920 x 1080 chart, following the newest ticks and panned to the start of the day. Run
// by hand; prints the medians in ms and never fails.
//
//   trend_tick_bench [runs]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "trend/tick.h"

namespace {

// Milliseconds from the monotonic clock, with the nanoseconds as the fraction, so even a layout
// far below 1 ms shows.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Sorts its own copy, so the caller's vector keeps the order of the runs. It needs at least one
// value, which main ensures by raising runs to 1 or more; of 20 values it returns the eleventh.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int count = 50000;
    DestroyAllMarkets();
    MARKETINFO info;
    std::memset(&info, 0, sizeof info);
    info.marketId = 2300;
    info.marketType = 1;
    std::snprintf(info.shortName, sizeof info.shortName, "TCK");
    info.capacity = 4;
    info.categoryCount = 1;
    info.closeMinute = 900;
    CATEGORYINFO& c = info.categories[0];
    c.sessionStart[0] = 540, c.sessionEnd[0] = 690;
    c.sessionStart[1] = 810, c.sessionEnd[1] = 900;
    c.sessionCount = 2;
    // The sum of the two sessions above, 150 + 90; it is written by hand and must follow them.
    c.totalMinutes = 240;
    g_MarketInfos[0] = info;
    g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
    g_MarketCount = 1;
    TMarketData* m = g_Markets[0];
    IDS& ids = m->contracts[0];
    std::memset(&ids, 0, sizeof ids);
    std::snprintf(ids.code, sizeof ids.code, "ag01");
    ids.priceScale = 1000;
    ids.decimals = 1;
    ids.unitsPerHand = 10;
    m->contractCount = 1;
    m->realData[0].prevClose = 3500000;
    const STKPTR stk(&ids);

    std::vector<TICK_REC> ticks(count);
    for (int i = 0; i < count; ++i) {
        std::memset(&ticks[i], 0, sizeof ticks[i]);
        ticks[i].direction = static_cast<uint8_t>(1 + i % 3);
        // Prices spread around the previous close of 3500000, from 3499000 to 3500999.
        ticks[i].price = 3500000 + ((i * 37) % 2000) - 1000;
        ticks[i].volume = 1 + i % 17;
        ticks[i].openInterest = 100000 + static_cast<uint32_t>(i % 500);
    }
    VIEW_ATTR_15 view;
    std::memset(static_cast<void*>(&view), 0, sizeof view);
    view.contract = StkRaw::From(stk);

    _Tick tick;
    // At 0.25 pixels per tick the 50,000 ticks would take 12,500 pixels, so only a part of the day
    // fits the chart and the two positions below show different ticks.
    tick.m_zoom = 0.25f;
    tick.m_avgInRange = 1;
    tick.SetRectAndInsets({0, 0, 1920, 1080}, 60, 50, 16, 20);
    std::vector<double> load, follow, panned;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        double t0 = NowMs();
        // The call stands before the && so that it runs even after an earlier failure; ok stays
        // false once any call has failed.
        ok = tick.LoadTicks(ticks.data(), count, &view) && ok;
        load.push_back(NowMs() - t0);
        // Set anew in each run, since the panned layout of the run before left 0 here: -1 follows
        // the newest ticks, 0 starts at the first.
        tick.m_first = -1;
        t0 = NowMs();
        ok = tick.Layout(&view) && ok;
        follow.push_back(NowMs() - t0);
        tick.m_first = 0;
        t0 = NowMs();
        ok = tick.Layout(&view) && ok;
        panned.push_back(NowMs() - t0);
    }
    if (!ok) std::printf("layout failed\n");
    // The visible count is that of the last layout, the one at the start of the day.
    std::printf("_Tick over %d ticks, zoom 0.25, 1920x1080 (%d visible of capacity %d), %d runs:\n", count,
                tick.GetVisibleCount(), tick.m_visibleCapacity, runs);
    std::printf("  LoadTicks           median %.3f ms\n", Median(load));
    std::printf("  Layout (following)  median %.3f ms\n", Median(follow));
    std::printf("  Layout (day start)  median %.3f ms\n", Median(panned));
    DestroyAllMarkets();
    return 0;
}
