// Goldens of the K-line chart's other pictures: two overlaid contracts, an arbitrage chart
// with its title, the percent price axis and the load progress bar.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "support/viewworld.h"
#include "vcl/menus.h"

namespace {

using viewtest::ChartViewTest;

// The bars mirrored around `around` (none when 0), each taking the prices of the bar `shift`
// later while keeping its own date.
std::vector<KLINE_REC> TechPicturesMirrored(const std::vector<KLINE_REC>& bars, int32_t around, int shift = 0) {
    std::vector<KLINE_REC> out(bars.begin(), bars.end() - shift);
    for (size_t i = 0; i < out.size(); ++i) {
        const KLINE_REC& from = bars[i + shift];
        const int32_t o = from.open, h = from.high, l = from.low, c = from.close;
        if (around) {
            out[i].open = 2 * around - o;
            out[i].high = 2 * around - l;
            out[i].low = 2 * around - h;
            out[i].close = 2 * around - c;
        } else {
            out[i].open = o;
            out[i].high = h;
            out[i].low = l;
            out[i].close = c;
        }
    }
    return out;
}

class TechPictures : public ChartViewTest {
protected:
    TTechForm* WaveChart() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(120));
        // The overlays move otherwise than the chart's contract (mirrored and shifted waves).
        world->writeDayFile("SQS", "cu1509", TechPicturesMirrored(viewtest::WaveBars(120), 46000));
        world->writeDayFile("SQS", "TF1509", TechPicturesMirrored(viewtest::WaveBars(127, 43800), 0, 7));
        TTechForm* chart = OpenChart(world->futures());
        if (!chart) return nullptr;
        Resize(chart, 400, 300);
        return chart;
    }
    void Repaint(TTechForm* chart) {
        chart->Recalculate();
        chart->PaintChart(true);
        Pump();
    }
};

TEST_F(TechPictures, GoldensOfOverlaysArbitragePercentAxisAndProgress) {
    struct Case {
        const char* golden;
        std::function<void(TTechForm*)> setUp;
    };
    const Case cases[] = {
        {"kline_two_overlays",
         [&](TTechForm* c) {
             c->AddOverlay(world->futures2(), false, true);
             c->AddOverlay(world->bondFutures(), false, true);
             ASSERT_EQ(c->OverlayCount(), 2);
         }},
        {"kline_arbitrage",
         [&](TTechForm* c) {
             c->SetArbitrage(world->futures2(), 3, 1, true);
             ASSERT_TRUE(c->InArbitrageMode());
         }},
        {"kline_percent_axis", [](TTechForm* c) { c->P1->SetChecked(true); }},
        {"kline_load_progress", [](TTechForm* c) { c->SetLoadProgress(40); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.golden);
        TTechForm* chart = WaveChart();
        ASSERT_NE(chart, nullptr);
        k.setUp(chart);
        Pump();
        Repaint(chart);
        plat::test::expectGolden(plat::test::screenshot(chart->Handle(), false), CHARTVIEW_GOLDEN_DIR, k.golden);
    }
}

// The arbitrage title: the formula's title with the second contract's price field, the two names
// joined by "-" for the difference and "/" for the ratio, the value at the cursor bar; for both
// kinds the ratio's names and value follow, while they start inside the band.
TEST_F(TechPictures, TheArbitrageTitleNamesBothContractsAndTheValueAtTheCursor) {
    struct Case {
        int width, field, mode;
        std::vector<std::string> texts;  // the first title texts
    };
    const Case cases[] = {
        {800, 3, 1, {"套利分析(收盘价) 沪铜1505-沪铜1509", "56", "VOLUME:1850 "}},
        {800, 0, 0, {"套利分析(开盘价) 沪铜1505/沪铜1509", "1.0140", "VOLUME:1850 "}},
        // The ratio of the lows mapped back from the difference's range, with the contracts' 2 decimals.
        {800, 2, 2, {"套利分析(最低价) 沪铜1505-沪铜1509", "60", "沪铜1505/沪铜1509", "1.01", "VOLUME:1850 "}},
        {400, 2, 2, {"套利分析(最低价) 沪铜1505-沪铜1509", "60", "沪铜1505/沪铜1509", "VOLUME:1850 "}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.texts[0] + " " + std::to_string(k.width));
        TTechForm* chart = WaveChart();
        ASSERT_NE(chart, nullptr);
        Resize(chart, k.width, 300);
        chart->SetArbitrage(world->futures2(), k.field, k.mode, true);
        Repaint(chart);
        chart->CursorBar = 50;
        win::HDC dc = win::GetDC(chart->Handle());
        plat::test::GdiLog log(dc);
        chart->DrawPaneTitles(dc, false);
        log.stop();
        win::ReleaseDC(chart->Handle(), dc);
        const std::vector<std::string> texts = log.texts();
        ASSERT_GE(texts.size(), k.texts.size());
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(k.texts.size())), k.texts);
    }
}

}  // namespace
