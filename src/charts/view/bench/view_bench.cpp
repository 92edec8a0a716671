// Times of the K-line chart (run by hand, never fails): the panes' rendering (Recalculate) and
// the copy to the window (PaintChart) of 15,000 day bars with K + MA, VOLUME and MACD at
// 1920 x 1080, zoom levels 16 and 0, each with a hash of the window's picture (the same hash
// before and after a change of the drawing code: the same picture); a pushed quote (the
// series' code 0 notice, the chart's work for it once the queue has run dry) to the end of
// the copy to the window, p50 and p99; one cross-hair step. Medians in ms, real glyphs.
//
// Beside the window at each zoom level, its drawing alone: value ranges, axis labels and lines
// of the same indicators over the same bars into a bitmap of the same size, alternated round
// by round with the window, and the window's time as a ratio to it.
//
//   charts_view_bench [--gtest_filter=*KLineChart]   (VIEW_BENCH_ROUNDS=n: n rounds a level)
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "charts/view/linefile.h"
#include "charts/view/techfm.h"
#include "controls/dibbitmap.h"
#include "charts/draw/chartstate.h"
#include "marketdata/dataagent.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "support/viewworld.h"
#include "trend/linekinds.h"
#include "trend/tline.h"
#include "trend/zonestat.h"
#include "win/user.h"

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// FNV-1a over the window's pixels: the same figure before and after a change of the drawing
// code means the same picture.
uint32_t PictureHash(win::HWND w) {
    const plat::test::Image img = plat::test::screenshot(w, false);
    uint32_t h = 2166136261u;
    for (uint32_t p : img.px) h = (h ^ p) * 16777619u;
    return h;
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// The chart's drawing without the window: every pane's value range, axis labels and lines
// (its chain too), as the window renders them, into dib (the size of the chart's bitmap).
void DrawPanes(TTechForm* c, EDibBitmap& dib) {
    std::memset(dib.GetBits(), 0, static_cast<size_t>(dib.GetImageSize()));
    const int first = c->GetFirstVisibleBar(), count = c->GetVisibleBarCount();
    const int aw = c->AxisColumnWidth(), al = c->LeftAxisColumn(), ar = c->RightAxisColumn();
    for (int k = 0; k < c->PaneCount; ++k) {
        CZqIndex2* ind = c->Panes[k];
        if (!ind || ind->valueCount == 0) continue;
        win::RECT pane = c->PaneRects[k];
        pane.left += al;
        pane.right -= ar;
        pane.bottom -= 3;
        win::RECT axis = c->PaneRects[k];
        axis.right = axis.left + aw;
        axis.bottom -= 3;
        double lo = 0, hi = 0;
        ind->GetValueRange(pane, first, count, c->TimeAxis, c->AxisCount, c->Bars, c->BarCount, &lo, &hi, false,
                           c->NameRecord);
        if (!(std::isfinite(lo) && std::isfinite(hi) && hi > lo)) lo = 0, hi = 1;
        ind->DrawAxisLabels(dib, pane, axis, lo, hi, 0, 0, false, false, 1.0);
        ind->Draw(dib, pane, first, count, c->TimeAxis, c->AxisCount, c->Bars, c->BarCount, c->NameRecord,
                  c->BarWidth(), c->BarGap(), lo, hi, false, 1.0, true, AntiAlias != 0, std::nan(""));
    }
}

int Rounds(int fallback) {
    const char* v = std::getenv("VIEW_BENCH_ROUNDS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

class ViewBench : public viewtest::ChartViewTest {};

TEST_F(ViewBench, KLineChart) {
    plat::test::setScreen(2000, 1200);
    plat::test::setFontSource(plat::test::FontSource::Real);
    CreateViewFonts();
    const int n = 15000;
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(n));
    MakePage(1920, 1080);
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 1920, 1080);
    ASSERT_GT(c->AxisCount, n - 500);  // the day table may merge a few dates
    const int rounds = Rounds(30);
    EDibBitmap dib;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    dib.Create(dc, c->BackBitmap.GetWidth(), c->BackBitmap.GetHeight());
    win::HGDIOBJ old = dib.SelectInto(dc);
    for (unsigned level : {16u, 0u}) {
        c->SetZoomLevel(level);
        c->Recalculate();
        c->PaintChart(true);
        DrawPanes(c, dib);
        std::vector<double> render, paint, both, drawing;
        for (int r = 0; r < rounds; ++r) {
            const double t0 = NowMs();
            c->Recalculate();
            const double t1 = NowMs();
            c->PaintChart(true);
            const double t2 = NowMs();
            DrawPanes(c, dib);
            const double t3 = NowMs();
            render.push_back(t1 - t0), paint.push_back(t2 - t1), both.push_back(t2 - t0), drawing.push_back(t3 - t2);
        }
        const double window = Quantile(both, 0.5), own = Quantile(drawing, 0.5);
        std::printf("level %2u (%d bars visible): panes (Recalculate) %.2f ms, PaintChart %.2f ms, both %.2f ms "
                    "(targets: %s); picture %08x\n",
                    level, c->GetVisibleBarCount(), Quantile(render, 0.5), Quantile(paint, 0.5), window,
                    level == 16 ? "panes < 4 ms, both < 16 ms" : "both < 8 ms", PictureHash(c->Handle()));
        std::printf("  its drawing alone %.2f ms: the window (both) takes %.2fx its drawing (target <= 1.50x)\n", own,
                    own > 0 ? window / own : 0.0);
    }
    dib.Deselect(old);
    dib.Free();
    win::DeleteDC(dc);
    c->SetZoomLevel(16);
    // A pushed quote: the newest bar changes and the series sends its code 0 notice; the chart
    // follows once the queue has run dry, to the end of the copy to the window.
    CDataAgent* agent = GetDataAgent(c->BarAgent);
    ASSERT_NE(agent, nullptr);
    ASSERT_GT(agent->count, 0);
    std::vector<double> quote;
    for (int r = 0; r < 200; ++r) {
        KLINE_REC& last = static_cast<KLINE_REC*>(agent->records)[agent->count - 1];
        last.close += r % 2 ? -10 : 10;
        const uint64_t frames = c->QuoteFrames();
        const double t0 = NowMs();
        win::SendMessageA(c->Handle(), UM_DATA_AGENT, 0, c->BarAgent);
        // Messages until the chart's work is done (the screen's composition after it is not).
        win::MSG msg{};
        while (c->QuoteFrames() == frames && win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::TranslateMessage(&msg);
            win::DispatchMessageA(&msg);
        }
        quote.push_back(NowMs() - t0);
        ASSERT_EQ(c->QuoteFrames(), frames + 1);
    }
    std::vector<double> both;
    for (int r = 0; r < 30; ++r) {
        const double t0 = NowMs();
        c->Recalculate();
        c->PaintChart(true);
        both.push_back(NowMs() - t0);
    }
    std::printf("pushed quote to pixels: p50 %.2f ms, p99 %.2f ms (target p99 < 10 ms); %.2fx the panes and the copy"
                " (Recalculate + PaintChart, %.2f ms median)\n",
                Quantile(quote, 0.5), Quantile(quote, 0.99), Quantile(quote, 0.5) / std::max(1e-9, Quantile(both, 0.5)),
                Quantile(both, 0.5));
    // Its parts: the quick recalculation of the main indicator, the panes, the copy to the window.
    std::vector<double> quick, panes, copy;
    for (int r = 0; r < 30; ++r) {
        const double t0 = NowMs();
        c->CalculateIndicatorsFor(&c->contract, true);
        const double t1 = NowMs();
        c->Recalculate();
        const double t2 = NowMs();
        c->PaintChart(true);
        quick.push_back(t1 - t0), panes.push_back(t2 - t1), copy.push_back(NowMs() - t2);
    }
    std::printf("  of which: main indicator %.2f ms, panes %.2f ms, PaintChart %.2f ms (medians)\n", Quantile(quick, 0.5),
                Quantile(panes, 0.5), Quantile(copy, 0.5));
    // Cross-hair steps over the visible bars.
    c->CrossHairOn = true;
    c->CrossPoint = win::POINT{-1, -1};
    std::vector<double> step;
    const int first = c->GetFirstVisibleBar();
    for (int r = 0; r < 200; ++r) {
        const int slot = first + r % std::max(1, c->GetVisibleBarCount());
        const double t0 = NowMs();
        c->MoveCursor(slot, win::POINT{c->SlotCentre(slot), 300 + r % 200});
        step.push_back(NowMs() - t0);
    }
    std::printf("one cross-hair step: %.3f ms median (target < 2 ms)\n", Quantile(step, 0.5));
}

// The interaction: Right with the cross-hair, Up zooming in, SaveLines of 128 lines into a
// file of 20,000 other records, the zone statistics over 15,000 bars.
TEST_F(ViewBench, KLineInteraction) {
    plat::test::setScreen(2000, 1200);
    plat::test::setFontSource(plat::test::FontSource::Real);
    CreateViewFonts();
    const int n = 15000;
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(n));
    MakePage(1920, 1080);
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 1920, 1080);
    c->Recalculate();
    c->PaintChart(true);
    auto press = [c](win::WORD k) {
        win::WORD key = k;
        c->FormKeyDown(c, key, vcl::TShiftState());
    };
    c->CrossHairOn = true;
    c->CursorBar = c->GetFirstVisibleBar();
    std::vector<double> right, up;
    for (int r = 0; r < 200; ++r) {
        const double t0 = NowMs();
        press(win::VK_RIGHT);
        right.push_back(NowMs() - t0);
    }
    c->CrossHairOn = false;
    for (int r = 0; r < 30; ++r) {
        c->SetZoomLevel(4);
        c->Recalculate();
        const double t0 = NowMs();
        press(win::VK_UP);
        up.push_back(NowMs() - t0);
    }
    std::printf("Right with the cross-hair: %.3f ms median, p99 %.3f ms; Up (zoom in, repaint): %.2f ms median\n",
                Quantile(right, 0.5), Quantile(right, 0.99), Quantile(up, 0.5));
    // 20,000 records of other contracts, then this chart's 128 lines saved.
    {
        linefile::LKEEPER other{};
        std::memcpy(other.indicator, "K", 1);
        other.period = 8;
        std::memcpy(other.market, "SQS", 3);
        std::memcpy(other.code, "cu9999", 6);
        other.type = 2;
        std::vector<linefile::LKEEPER> recs(20000, other);
        std::string file = linefile::BuildLineFile(recs);
        std::ofstream(world->tree.host("user/linerec.dat"), std::ios::binary) << file;
    }
    for (int i = 0; i < 128 && c->LineCount < 128; ++i) {
        TLine* l = CreateLineObject(2);
        l->m_state = 1;
        l->m_anchors[0].time = c->TimeAxis[i];
        l->m_anchors[1].time = c->TimeAxis[i + 10];
        c->Lines[c->LineCount++] = l;
    }
    std::vector<double> save;
    for (int r = 0; r < 10; ++r) {
        const double t0 = NowMs();
        c->SaveLines();
        save.push_back(NowMs() - t0);
    }
    std::printf("SaveLines of 128 lines beside 20,000 records: %.2f ms median\n", Quantile(save, 0.5));
    std::vector<double> zone;
    for (int r = 0; r < 10; ++r) {
        const double t0 = NowMs();
        const ZoneStatResult z = ComputeZoneStats(c->contract, 7, c->Bars, c->BarCount,
                                                  PACKED_DATETIME::FromValue(c->Bars[0].time),
                                                  PACKED_DATETIME::FromValue(c->Bars[c->BarCount - 1].time));
        zone.push_back(NowMs() - t0);
        ASSERT_TRUE(z.found);
    }
    std::printf("zone statistics over %d bars: %.3f ms median\n", c->BarCount, Quantile(zone, 0.5));
}

}  // namespace
