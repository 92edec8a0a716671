// Time of one recalculation of a K-line chart with K on the main pane and MA, VOL and MACD in
// three further panes, over 15,000 day bars, through the real data callback (each indicator
// fetches its bars by the bar slot, converting them from the series buffer). Run by hand;
// prints the times beside the 10 ms that all chart formulas together may take with this
// conversion, and never fails.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charts/dataready.h"
#include "charts/klinemodel.h"
#include "formula/formula.h"
#include "marketdata/dataagent.h"
#include "plat/plat_test.h"
#include "public/guardedheap.h"
#include "win/winapi.h"

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main() {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    MARKETINFO info;
    std::memset(&info, 0, sizeof info);
    info.marketId = 2300;
    info.marketType = 1;
    std::snprintf(info.shortName, sizeof info.shortName, "SQS");
    info.capacity = 4;
    info.categoryCount = 1;
    std::memcpy(info.suffix, "zq", 3);
    g_MarketInfos[0] = info;
    g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
    g_MarketCount = 1;
    IDS& ids = g_Markets[0]->contracts[0];
    std::memset(&ids, 0, sizeof ids);
    std::snprintf(ids.code, sizeof ids.code, "cu1505");
    ids.priceScale = 10;
    g_Markets[0]->contractCount = 1;
    _QFCalc_Init(15000, "", "", 0, 2);

    win::HWND window = win::CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, win::HWND_MESSAGE, nullptr, nullptr,
                                            nullptr);
    KLineModel model(window);
    model.contract = STKPTR(0, 0, 0);
    model.periodTag = 8;
    model.SubscribeAgents(0, false);
    CDataAgent* agent = GetDataAgent(model.BarAgent);
    const int n = 15000;
    if (agent->records) GuardedFree(agent->records);
    KLINE_REC* bars = static_cast<KLINE_REC*>(GuardedAllocBytes(n * sizeof(KLINE_REC)));
    PACKED_DATETIME day = PACKED_DATETIME::Make(1980, 1, 1);
    for (int i = 0; i < n; ++i) {
        const int32_t c = 10000 + (i * 37 % 500) - 250;
        bars[i].time = day.Value();
        bars[i].close = c, bars[i].open = c - 3, bars[i].high = c + 20, bars[i].low = c - 20;
        bars[i].volume = 1000 + i % 97;
        bars[i].openInterest = 5000;
        AddOneDay(day);
    }
    agent->records = bars;
    agent->count = n;
    agent->capacity = n;
    model.LoadBars(false, true, 2);
    const char* names[] = {"K", "MA", "VOL", "MACD"};
    for (int p = 0; p < 4; ++p) model.SetPaneIndicator(p, names[p]);
    model.CalculateIndicators();  // warm-up
    const int rounds = 20;
    double best = 1e9, total = 0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = NowMs();
        model.CalculateIndicators();
        const double t = NowMs() - t0;
        total += t;
        if (t < best) best = t;
    }
    // The callback's own share: one bar fetch into an engine-sized buffer.
    CZqDataReady data(window);
    static CALC_HISDATA buffer[15000];
    int32_t count = 0;
    double fetch = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = NowMs();
        data.GetHisDayData(0, "cu1505", 7, 0, buffer, &count, 15000, 0, 0);
        fetch = std::min(fetch, NowMs() - t0);
    }
    std::printf("one bar fetch of %d bars by the data callback: %.2f ms (best)\n", count, fetch);
    std::printf("K + MA + VOL + MACD over %d bars through the data callback: %.2f ms a recalculation "
                "(best %.2f ms; %d values each); target for all chart formulas: 10 ms\n",
                n, total / rounds, best, static_cast<int>(model.Panes[1]->valueCount));
    return 0;
}
