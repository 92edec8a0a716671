// Time of one full repaint of a K-line chart's panes into a 1920 x 1080 EDibBitmap: value
// ranges, axis labels and drawing of a K pane with MA, a VOL pane and a MACD pane over a
// 15,000-bar series. Run by hand (release build); prints the median and never fails.
//
//   charts_repaint_bench [runs]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charts/draw/chartstate.h"
#include "charts/index2.h"
#include "controls/dibbitmap.h"
#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/testindicator.h"

using win::RECT;

namespace {

constexpr int kBars = 15000;

// Reads the monotonic clock, which setting the system time does not move, so that differences
// between two calls are valid durations; only such differences have a meaning.
double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// One generated price series with the three indicators computed from it. The constructor fills
// everything once, so that Repaint times range finding and drawing and not the calculation.
struct Chart {
    drawtest::Series series{kBars};
    drawtest::TestIndicator k, vol, macd;
    IDS contract{};

    Chart() {
        contract.priceScale = 1;
        contract.decimals = 0;
        std::vector<double> high(kBars), open(kBars), low(kBars), close(kBars), ma(kBars), volume(kBars),
            dif(kBars), dea(kBars), bar(kBars);
        double price = 3000;
        // A fixed seed gives the same bars in every run, without which the picture hashes of two
        // builds could not be compared.
        uint32_t state = 12345;
        for (int i = 0; i < kBars; ++i) {
            state = state * 1664525u + 1013904223u;
            double o = price;
            // The top four bits give 0 to 15, so the price moves by -7.5 to 7.5 and has no
            // built-in trend.
            price += static_cast<int>(state >> 28) - 7.5;
            high[i] = std::max(o, price) + 3;
            low[i] = std::min(o, price) - 3;
            open[i] = o;
            close[i] = price;
            volume[i] = 100 + (state >> 22);
            series.bars[i].open = static_cast<int32_t>(o);
            series.bars[i].close = static_cast<int32_t>(price);
            series.bars[i].high = static_cast<int32_t>(high[i]);
            series.bars[i].low = static_cast<int32_t>(low[i]);
        }
        double sum = 0;
        for (int i = 0; i < kBars; ++i) {
            sum += close[i];
            // Running sum over five closes: at bar 5 the close of bar 0 leaves. Bars 0 to 3 have
            // fewer than five closes and get the empty value.
            if (i >= 5) sum -= close[i - 5];
            ma[i] = i >= 4 ? sum / 5 : drawtest::kEmpty;
        }
        // Both averages start at the first close, so dif and dea are 0 at bar 0. The factors are 2
        // / (n + 1) for periods 12, 26 and 9.
        double e12 = close[0], e26 = close[0], d9 = 0;
        for (int i = 0; i < kBars; ++i) {
            e12 += (close[i] - e12) * 2 / 13;
            e26 += (close[i] - e26) * 2 / 27;
            dif[i] = e12 - e26;
            d9 += (dif[i] - d9) * 2 / 10;
            dea[i] = d9;
            bar[i] = 2 * (dif[i] - dea[i]);
        }
        k.AddLine(17, {high, open, low, close});
        k.AddLine(0, {ma});
        vol.AddLine(7, {volume});
        macd.AddLine(0, {dif});
        macd.AddLine(0, {dea});
        macd.AddLine(3, {bar});
    }

    // Clears the bitmap, then takes each pane through range, axis labels and drawing. The range
    // comes first because lo and hi scale both the labels and the lines.
    void Repaint(EDibBitmap& dib, int firstBar, int barCount, double barWidth, double gap) {
        struct Pane { drawtest::TestIndicator* t; RECT rect; };
        const Pane panes[] = {{&k, {0, 0, 1800, 600}}, {&vol, {0, 600, 1800, 840}}, {&macd, {0, 840, 1800, 1080}}};
        std::memset(dib.GetBits(), 0, dib.GetImageSize());
        for (const Pane& p : panes) {
            double lo, hi;
            p.t->ind.GetValueRange(p.rect, firstBar, barCount, series.times.data(), kBars, series.bars.data(), kBars,
                                   &lo, &hi, false, &contract);
            RECT axis{1800, p.rect.top, 1920, p.rect.bottom};
            p.t->ind.DrawAxisLabels(dib, p.rect, axis, lo, hi, 0, 0, true, false, 1.0);
            // Points at this object's own member, so the Chart must stay in place while its
            // indicators are used.
            p.t->ind.contract = &contract;
            p.t->ind.Draw(dib, p.rect, firstBar, barCount, series.times.data(), kBars, series.bars.data(), kBars,
                          &contract, barWidth, gap, lo, hi, false, 1.0, true, true, std::nan(""));
        }
    }
};

// Takes a copy, so the caller's times keep their order. The vector must not be empty; with an even
// count the upper of the two middle values is returned.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, which the lower bound turns into one run; Median
    // and min_element therefore have a value to work on.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    plat::test::setFontSource(plat::test::FontSource::Real);
    std::strcpy(UserFontTable[5].face, "Arial");
    UserFontTable[5].size = 12;
    KLineMode = 0;
    AntiAlias = 1;
    Chart chart;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    EDibBitmap dib;
    dib.Create(dc, 1920, 1080);
    win::HGDIOBJ old = dib.SelectInto(dc);
    // Zoom level 0 shows about 3,700 bars (pitch 1800 / 3700 pixels); the default level 16
    // is taken here as 7-pixel bars with 3-pixel gaps (180 bars).
    struct Zoom { const char* name; int count; double width, gap; };
    // The gap is what the width leaves of the pitch: 1800 / 3700 is about 0.486, less 0.35 gives
    // 0.136. The other level fills the same 1800 pixels with 180 bars of 10.
    const Zoom zooms[] = {{"level 0 (3,700 bars)", 3700, 0.35, 1800.0 / 3700 - 0.35},
                          {"level 16 (180 bars)", 180, 7, 3}};
    for (const Zoom& z : zooms) {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            double t0 = NowMs();
            // Shows the last z.count bars of the series, for example bars 11300 to 14999 at level
            // 0.
            chart.Repaint(dib, kBars - z.count, z.count, z.width, z.gap);
            times.push_back(NowMs() - t0);
        }
        // FNV-1a over the bitmap: the same figure before and after a change means the same picture.
        uint32_t hash = 2166136261u;
        for (int k = 0; k < dib.GetImageSize(); ++k) hash = (hash ^ dib.GetBits()[k]) * 16777619u;
        std::printf("repaint %-22s median %.2f ms, min %.2f ms over %d runs (target 4 ms); picture %08x\n", z.name,
                    Median(times), *std::min_element(times.begin(), times.end()), runs, hash);
    }
    // The bitmap leaves the DC before it is freed, since GDI does not delete a bitmap that is
    // still selected.
    dib.Deselect(old);
    dib.Free();
    win::DeleteDC(dc);
    return 0;
}
