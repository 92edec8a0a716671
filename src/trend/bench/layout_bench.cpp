// Time of the trend chart's multi-day layout: three days (two recalled, the live one with seven
// overlays from a night market) in a 1920 x 1080 chart. Run by hand; prints the median in ms
// and never fails.
//
//   trend_layout_bench [runs]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "trend/multitrend.h"

namespace {

// Milliseconds on a clock that setting the system time does not move, so a difference of two
// readings is a true duration. 2 s and 500,000 ns give 2000.5.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Fills one market slot with a single category, whose total is the sum of its session lengths:
// market 0 gets 75 + 60 + 90 = 225 minutes, market 1 gets 240 + 75 + 60 + 90 = 465. Main passes
// the same two numbers as record counts, so they change together with the sessions. Minutes above
// 1440 run on past midnight: 1980 is 1440 + 540.
void Install(unsigned index, uint16_t id, uint16_t close, std::initializer_list<std::pair<int, int>> sessions) {
    MARKETINFO info;
    std::memset(&info, 0, sizeof info);
    info.marketId = id;
    info.marketType = 1;
    std::snprintf(info.shortName, sizeof info.shortName, "M%u", id);
    info.capacity = 16;
    info.categoryCount = 1;
    info.closeMinute = close;
    CATEGORYINFO& c = info.categories[0];
    int total = 0;
    for (auto [s, e] : sessions) {
        c.sessionStart[c.sessionCount] = static_cast<uint16_t>(s);
        c.sessionEnd[c.sessionCount] = static_cast<uint16_t>(e);
        ++c.sessionCount;
        total += e - s;
    }
    c.totalMinutes = static_cast<uint16_t>(total);
    g_MarketInfos[index] = info;
    g_Markets[index] = new TMarketData(index, g_MarketInfos[index]);
}

// Takes the next free contract slot of a market that Install has already made. The count is raised
// while the index is stored, so the price lines below must use ids.contractIndex and not the
// count.
STKPTR Add(unsigned market, const char* code) {
    TMarketData* m = g_Markets[market];
    IDS& ids = m->contracts[m->contractCount];
    std::memset(&ids, 0, sizeof ids);
    std::snprintf(ids.code, sizeof ids.code, "%s", code);
    ids.priceScale = 100;
    ids.decimals = 2;
    ids.unitsPerHand = 10;
    ids.marketIndex = static_cast<uint8_t>(market);
    ids.contractIndex = m->contractCount++;
    m->realData[ids.contractIndex].lastPrice = 350000;
    m->realData[ids.contractIndex].prevClose = 350000;
    return STKPTR(&ids);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    DestroyAllMarkets();
    Install(0, 2300, 900, {{540, 615}, {630, 690}, {810, 900}});
    Install(1, 2301, 2340, {{1260, 1500}, {1980, 2055}, {2070, 2130}, {2250, 2340}});
    g_MarketCount = 2;
    const STKPTR main = Add(0, "ag01");
    std::vector<STKPTR> overlays;
    for (int k = 0; k < 7; ++k) {
        char code[8];
        std::snprintf(code, sizeof code, "rb%02d", k);
        overlays.push_back(Add(1, code));
    }
    std::vector<TREND_REC> mins(465);
    for (size_t i = 0; i < mins.size(); ++i) {
        std::memset(&mins[i], 0, sizeof mins[i]);
        // Prices climb in steps of 10 and start again every 37 records, from 350000 up to 350360,
        // while volume and amount grow through the whole day.
        mins[i].price = 350000 + static_cast<int32_t>(i % 37) * 10;
        mins[i].volume = 10.0 * (i + 1);
        mins[i].amount = 1000.0 * (i + 1);
        mins[i].openInterest = 5000 + static_cast<uint32_t>(i);
    }
    VIEW_ATTR_15 view;
    std::memset(&view, 0, sizeof view);
    view.contract = StkRaw::From(main);

    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        // A new chart object for each run, so no run profits from a layout left by the one before.
        CMultiTrend m;
        m.SetTodayData(mins.data(), 225, &view);
        for (int k = 0; k < 7; ++k) m.SetOverlayData(mins.data(), 465, overlays[k], k);
        for (int h = 0; h < 2; ++h) {
            m.AddHistoryDay(mins.data(), 225, &view);
            m.m_days[0]->m_histRefPrice = 350000;
            m.m_days[0]->m_date.SetDate(2026, 12, 10 + h);
        }
        m.SetChartRect({0, 0, 1920, 1080});
        // Only Layout stands between the two clock readings; loading the days and overlays is not
        // counted.
        const double t0 = NowMs();
        const bool ok = m.Layout(&view, 60, 50, 16, 36, 20);
        times.push_back(NowMs() - t0);
        if (!ok) std::printf("layout failed\n");
    }
    std::sort(times.begin(), times.end());
    std::printf("CMultiTrend::Layout, 3 days, 7 overlays, 1920x1080: median %.3f ms over %d runs\n",
                times[times.size() / 2], runs);
    DestroyAllMarkets();
    return 0;
}
