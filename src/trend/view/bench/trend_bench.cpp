// Times of the trend view (run by hand in the release build, never fails): the full relayout and
// paint of three days with seven overlaid contracts at 1920 x 1080; the tick chart over 50,000
// ticks at zoom level 0; one cross-hair move with its tags; a pushed trend record to its pixels (the data
// notice, the view's work for it once the queue has run dry, then the timer's relayout, the
// timer's wait excluded). Medians in ms, real glyphs.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "plat/test_screen.h"
#include "win/user.h"
#include "trend/view/tests/support/trendworld.h"

namespace {

double TrendBenchNowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double TrendBenchMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double TrendBenchQuantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size())))];
}

class TrendBench : public trendtest::TrendViewTest {
protected:
    TrendBench() { contractsPerMarket = 8; }

    // The view's window at exactly that client size.
    void Fit(TRendForm* v, int w, int h) {
        for (int round = 0; round < 3; ++round) {
            win::RECT c{};
            win::GetClientRect(v->Handle(), &c);
            if (c.right == w && c.bottom == h) break;
            main->SetBounds(0, 0, main->Width() + w - c.right, main->Height() + h - c.bottom);
            Pump();
        }
        win::RECT c{};
        win::GetClientRect(v->Handle(), &c);
        if (c.right != w || c.bottom != h) {
            v->SetBounds(0, 0, w, h);
            Pump();
        }
        v->FormResize(v);
    }
};

TEST_F(TrendBench, TrendView) {
    plat::test::setScreen(2000, 1200);
    plat::test::setFontSource(plat::test::FontSource::Real);
    CreateViewFonts();
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    Fit(v, 1920, 1080);
    // Seven overlays: the other index futures, then copper.
    std::vector<STKPTR> others;
    for (unsigned i = 1; i < Market(2300).contractCount; ++i)
        if (GetNameRecord(Index(static_cast<int>(i))) && Index(static_cast<int>(i)) != StockLike())
            others.push_back(Index(static_cast<int>(i)));
    for (unsigned i = 0; i < Market(2000).contractCount; ++i) others.push_back(Copper(static_cast<int>(i)));
    for (size_t i = 0; i < others.size() && v->OverlayCount() < kTrendMaxOverlays; ++i) v->AddOverlay(others[i], true);
    v->RecallDays(2);
    Pump();
    std::printf("trend: %zu days, %d overlays, %d minutes today, chart %ld x %ld\n", v->m_trend->m_days.size(),
                v->OverlayCount(), v->m_trend->m_days.back()->GetMinuteCount(),
                static_cast<long>(v->m_chartRect.right - v->m_chartRect.left),
                static_cast<long>(v->m_chartRect.bottom - v->m_chartRect.top));
    std::vector<double> full;
    for (int r = 0; r < 30; ++r) {
        const double t0 = TrendBenchNowMs();
        v->Relayout(true);
        full.push_back(TrendBenchNowMs() - t0);
    }
    std::printf("full relayout and paint, 3 days x 7 overlays at 1920 x 1080: %.2f ms median (target 10 ms)\n",
                TrendBenchMedian(full));

    // A pushed record: the newest minute changes and the agent's notice comes; the view's work
    // for it comes once the queue has run dry (the info panels painted), and the timer's
    // relayout draws the chart with it (the timer's wait excluded).
    CDataAgent* agent = GetDataAgent(v->TrendAgent);
    ASSERT_NE(agent, nullptr);
    ASSERT_GT(agent->count, 0);
    std::vector<double> pushed, panels, relayout;
    for (int r = 0; r < 100; ++r) {
        TREND_REC& last = static_cast<TREND_REC*>(agent->records)[agent->count - 1];
        last.price += r % 2 ? -2 : 2;
        const uint64_t frames = v->QuoteFrames();
        const double t0 = TrendBenchNowMs();
        win::SendMessageA(v->Handle(), UM_DATA_AGENT, 0, v->TrendAgent);
        // Messages until the view's work is done (its message comes before any timer's).
        win::MSG msg{};
        while (v->QuoteFrames() == frames && win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::TranslateMessage(&msg);
            win::DispatchMessageA(&msg);
        }
        const double t1 = TrendBenchNowMs();
        ASSERT_EQ(v->QuoteFrames(), frames + 1);
        ASSERT_TRUE(v->m_relayoutPending);
        v->Timer1Timer(nullptr);
        const double t2 = TrendBenchNowMs();
        panels.push_back(t1 - t0), relayout.push_back(t2 - t1), pushed.push_back(t2 - t0);
    }
    std::printf("pushed trend record to pixels (the notice, the view's work when the queue has run dry, the timer's"
                " relayout; the timer's wait excluded): %.2f ms median, p99 %.2f ms (target 10 ms); of which the"
                " notice and the info panels %.2f ms, the relayout %.2f ms; %.2fx the full relayout above\n",
                TrendBenchMedian(pushed), TrendBenchQuantile(pushed, 0.99), TrendBenchMedian(panels),
                TrendBenchMedian(relayout), TrendBenchMedian(pushed) / std::max(1e-9, TrendBenchMedian(full)));

    // Cross-hair moves over the minutes of the days: the XOR cross moved in the back buffer, the
    // old tags restored from it, both tags drawn again, the info labels filled.
    v->FormDblClick(v);
    std::vector<double> cross;
    const IntRect plot = v->m_trend->GetPlotRect();
    const _TickData* today = v->m_trend->m_days.back();
    const int lastX = today->GetMinuteCount() > 0 ? today->GetPoints()[today->GetMinuteCount() - 1].x : plot.right;
    const int span = std::max(1, lastX - plot.left - 2);
    for (int r = 0; r < 400; ++r) {
        const int x = plot.left + 1 + (r * 7) % span, y = plot.top + 60 + (r * 5) % 600;
        const double t0 = TrendBenchNowMs();
        v->FormMouseMove(v, vcl::TShiftState{}, x, y);
        cross.push_back(TrendBenchNowMs() - t0);
    }
    std::printf("one cross-hair move with tags and their restore: %.3f ms median (target 0.5 ms)\n",
                TrendBenchMedian(cross));
}

TEST_F(TrendBench, TickChart) {
    plat::test::setScreen(2000, 1200);
    plat::test::setFontSource(plat::test::FontSource::Real);
    CreateViewFonts();
    TRendForm* v = Open(Index(0), trendmode::kTick);
    ASSERT_NE(v, nullptr);
    Fit(v, 1920, 1080);
    ASSERT_GT(v->m_tick->GetTickCount(), 0);
    // 50,000 ticks of a wave around the first tick's price.
    const TICK_REC first = v->m_tick->GetTicks()[0];
    std::vector<TICK_REC> ticks(50000);
    double volume = first.volume;
    for (size_t i = 0; i < ticks.size(); ++i) {
        TICK_REC& t = ticks[i];
        t = first;
        t.price = first.price + static_cast<int32_t>((i * 37) % 400) - 200;
        volume += 1 + i % 7;
        t.volume = volume;
        t.openInterest = first.openInterest + static_cast<uint32_t>(i % 300);
        t.direction = static_cast<uint8_t>(1 + i % 3);
    }
    v->SetTickZoom(0);
    VIEW_ATTR_15 attr = v->viewAttr;
    ASSERT_TRUE(v->m_tick->LoadTicks(ticks.data(), static_cast<int>(ticks.size()), &attr));
    std::vector<double> paint;
    for (int r = 0; r < 30; ++r) {
        const double t0 = TrendBenchNowMs();
        v->Relayout(false);
        paint.push_back(TrendBenchNowMs() - t0);
    }
    std::printf("tick chart, %d ticks (%d visible) at zoom level 0: %.2f ms median (target 10 ms)\n",
                v->m_tick->GetTickCount(), v->m_tick->GetVisibleCount(), TrendBenchMedian(paint));
}

}  // namespace
