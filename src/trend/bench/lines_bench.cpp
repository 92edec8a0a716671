// Time of laying out and drawing 128 drawn figures (every kind in turn) on a chart of 15,000
// bars, 1920 x 1080, into a memory DC. Run by hand; prints the median in ms and never fails.
//
//   trend_lines_bench [runs]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "controls/dibbitmap.h"
#include "trend/linekinds.h"
#include "win/gdi.h"

namespace {

// Reads the monotonic clock in ms; only the difference of two readings has a meaning.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int count = 15000;
    DestroyAllMarkets();
    MARKETINFO info;
    std::memset(&info, 0, sizeof info);
    info.marketId = 2300;
    info.capacity = 4;
    info.categoryCount = 1;
    std::snprintf(info.shortName, sizeof info.shortName, "BNC");
    g_MarketInfos[0] = info;
    g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
    g_MarketCount = 1;
    IDS& ids = g_Markets[0]->contracts[0];
    std::memset(&ids, 0, sizeof ids);
    std::snprintf(ids.code, sizeof ids.code, "cu01");
    ids.priceScale = 100;
    ids.decimals = 2;
    g_Markets[0]->contractCount = 1;
    const STKPTR stk(&ids);

    std::vector<uint32_t> times(count);
    std::vector<KLINE_REC> bars(count);
    for (int i = 0; i < count; ++i) {
        times[i] = 100000u + 60u * static_cast<uint32_t>(i);
        std::memset(&bars[i], 0, sizeof bars[i]);
        bars[i].time = times[i];
        // 37 and 500 share no factor, so the closes run through all values from 10000 to 10499
        // before they repeat after 500 bars.
        bars[i].close = 10000 + (i * 37) % 500;
        bars[i].high = bars[i].close + 80;
        bars[i].low = bars[i].close - 80;
    }
    // 25 kinds for 128 figures: five full turns and three more, so kinds 1, 2 and 3 come up six
    // times and the others five. A kind that yields no object is skipped, which is why the result
    // line prints lines.size() and not 128.
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27, 29};
    const win::RECT plot{60, 20, 1860, 1040};
    std::vector<std::unique_ptr<TLine>> lines;
    for (int k = 0; k < 128; ++k) {
        TLine* l = CreateLineObject(kinds[k % (sizeof kinds / sizeof kinds[0])]);
        if (!l) continue;
        l->m_ctx.Assign(0, stk, times.data(), count, bars.data(), count, count - 300, 300, plot, 90, 110, 4, 2);
        l->m_state = 1;
        for (unsigned a = 0; a < l->m_anchorCount; ++a) {
            // Anchors spread over the whole series: the time scan is the cost that grows.
            const int bar = (k * 97 + static_cast<int>(a) * 40) % count;
            // The time is copied from a bar, so an exact match exists in the series. Figure 10 has
            // its first anchors on bars 970 and 1010. Prices run from 95 to 104, between the 90
            // and 110 given to Assign.
            l->m_anchors[a].time = times[bar];
            l->m_anchors[a].price = 95.0f + static_cast<float>((k + a * 7) % 10);
        }
        // From here the vector owns the figure and deletes it.
        lines.emplace_back(l);
    }
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    EDibBitmap dib;
    dib.Create(dc, 1920, 1080);
    win::HGDIOBJ old = dib.SelectInto(dc);
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const double t0 = NowMs();
        for (auto& l : lines) l->Relayout(dc, false);
        t.push_back(NowMs() - t0);
    }
    std::sort(t.begin(), t.end());
    std::printf("TLine::Relayout of %zu figures on %d bars, 1920x1080: median %.3f ms over %d runs\n", lines.size(),
                count, t[t.size() / 2], runs);
    // The old bitmap goes back into the DC first, because GDI does not delete a bitmap that is
    // still selected.
    dib.Deselect(old);
    dib.Free();
    win::DeleteDC(dc);
    // The figures were given the contract, so they go before the market that holds it.
    lines.clear();
    DestroyAllMarkets();
    return 0;
}
