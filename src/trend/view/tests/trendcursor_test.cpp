// The trend view's cursor over the installed world: the cross-hair and its tags drawn over the
// finished chart and restored without a trace, the tags' colours on dark and light schemes, the
// time tag held inside the right edge, the info labels of a live and a history day, the tick
// chart's split drag and pan, and the delivery-estimate line of the index futures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "marketdata/codemap.h"
#include "plat/test_screen.h"
#include "charts/view/techpaintutil.h"
#include "public/configure.h"
#include "trend/view/tests/support/trendworld.h"
#include "trend/view/trendform.h"
#include "win/user_controls.h"

namespace {

class TrendCursor : public trendtest::TrendViewTest {
protected:
    // The view's client area as the window shows it.
    static plat::test::Image Shown(TRendForm* v) { return plat::test::screenshot(v->Handle(), false); }
    // The back buffer over the chart area.
    static plat::test::Image Back(TRendForm* v) { return plat::test::ImageOf(v->m_backBitmap); }
    // Pixels of one colour (0x00RRGGBB) inside a rectangle of an image.
    static int CountColour(const plat::test::Image& img, uint32_t rgb, int l, int t, int r, int b) {
        int n = 0;
        for (int y = std::max(0, t); y < std::min(img.height, b); ++y)
            for (int x = std::max(0, l); x < std::min(img.width, r); ++x)
                if ((img.at(x, y) & 0xFFFFFF) == rgb) ++n;
        return n;
    }
    static int Differing(const plat::test::Image& a, const plat::test::Image& b, const win::RECT& area) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (x < a.width && y < a.height && x < b.width && y < b.height && a.at(x, y) != b.at(x, y)) ++n;
        return n;
    }
    // A point of the plot's price pane, well inside it.
    static win::POINT Inside(TRendForm* v, int dx) {
        const IntRect plot = v->m_trend->GetPlotRect();
        const _TickData* day = v->m_trend->m_days.front();
        return win::POINT{plot.left + dx, (day->m_priceRect.top + 40 + day->m_priceRect.bottom) / 2};
    }
    // The mouse moved to p of the view, as real input (the view relays out at the cursor).
    void Move(TRendForm* v, const win::POINT& p) {
        win::POINT s = p;
        win::ClientToScreen(v->Handle(), &s);
        win::SetCursorPos(s.x, s.y);
        Pump();
    }
    void Move(TRendForm* v, int x, int y) { Move(v, win::POINT{x, y}); }
    // The chart area below the title line, right of the info panel (a child window over it).
    static win::RECT Area(TRendForm* v) {
        const win::RECT& c = v->m_chartRect;
        return win::RECT{v->WatchPage->Left() + v->WatchPage->Width() + 1, c.top + kTrendTitleHeight, c.right, c.bottom};
    }
};

// The tag box colours: blue box with white text on a dark background, else the reverse.
constexpr uint32_t kTagBlueRgb = 0x0061FF;  // COLORREF 0xFF6100

TEST_F(TrendCursor, ACrossMovedTwiceLeavesNoTraceOfItsFirstPlace) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const plat::test::Image clean = Back(v);
    const win::RECT chart = Area(v);
    Move(v, Inside(v, 10));
    v->FormDblClick(v);
    ASSERT_TRUE(v->m_crossOn);
    const win::POINT a = Inside(v, 40), b = Inside(v, 100);
    // Straight to b.
    Move(v, b);
    const plat::test::Image direct = Shown(v);
    EXPECT_TRUE(v->WatchPage->Visible());
    EXPECT_EQ(v->m_crossX, b.x);
    EXPECT_EQ(v->m_crossY, b.y);
    // Erased: the window and the back buffer are the clean chart again.
    v->FormDblClick(v);
    EXPECT_FALSE(v->WatchPage->Visible());
    EXPECT_EQ(Differing(Back(v), clean, chart), 0);
    EXPECT_EQ(Differing(Shown(v), clean, chart), 0);
    // Through a (higher and left of b) to b: the same picture as straight to b.
    v->FormDblClick(v);
    Move(v, win::POINT{a.x, a.y - 30});
    Move(v, b);
    EXPECT_EQ(Differing(Shown(v), direct, chart), 0);
    // The chart itself only carries the cross lines; the tags live in the window.
    EXPECT_GT(Differing(Back(v), clean, chart), 0);
    EXPECT_EQ(CountColour(Back(v), kTagBlueRgb, chart.left, chart.top, chart.right, chart.bottom), 0);
    EXPECT_GT(CountColour(direct, kTagBlueRgb, chart.right - v->m_trend->m_rightInset, b.y - 30, chart.right, b.y), 10);
    EXPECT_GT(CountColour(direct, kTagBlueRgb, b.x, chart.bottom - kTrendAxisHeight, chart.right, chart.bottom), 10);
    // A relayout forgets the cross and draws it again at the cursor: erasing the cross that the
    // repaint took away would leave its XOR image behind.
    v->Relayout(false);
    EXPECT_EQ(Differing(Shown(v), direct, chart), 0);
    Move(v, a);
    Move(v, b);
    EXPECT_EQ(Differing(Shown(v), direct, chart), 0);
    // Erasing with no cross drawn only refreshes the chart area.
    v->Relayout(false);
    v->FormDblClick(v);
    EXPECT_EQ(Differing(Shown(v), clean, chart), 0);
    EXPECT_EQ(Differing(Back(v), clean, chart), 0);
}

TEST_F(TrendCursor, TagsAloneFollowTheMouseWithoutTouchingTheChart) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const plat::test::Image clean = Back(v);
    const win::RECT chart = Area(v);
    ASSERT_FALSE(v->m_crossOn);
    const win::POINT a = Inside(v, 30), b = Inside(v, 90);
    Move(v, a);
    Move(v, win::POINT{b.x, b.y + 20});
    EXPECT_EQ(Differing(Back(v), clean, chart), 0);
    const plat::test::Image shown = Shown(v);
    // Only the two tags differ from the chart: the price tag at the right, the time tag below.
    const int timeTop = chart.bottom - kTrendAxisHeight;
    const int tagged = Differing(shown, clean, chart);
    EXPECT_GT(tagged, 0);
    const win::RECT priceTag{chart.right - v->m_trend->m_rightInset, b.y + 20 - 30, chart.right, b.y + 21};
    const win::RECT timeTag{b.x, timeTop, chart.right, chart.bottom};
    EXPECT_EQ(Differing(shown, clean, priceTag) + Differing(shown, clean, timeTag), tagged);
    EXPECT_FALSE(v->WatchPage->Visible());
    // Leaving the window takes the tags away.
    win::SendMessageA(v->Handle(), win::WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Differing(Shown(v), clean, chart), 0);
    EXPECT_EQ(v->m_crossX, 0);
}

TEST_F(TrendCursor, TagTextsOfThePriceAndTheVolumePane) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const _TickData* day = v->m_trend->m_days.front();
    ASSERT_GT(day->GetMinuteCount(), 30);
    const PlotPoint p = day->GetPoints()[20];
    const int volumeY = day->GetVolumeRect().top + 30;
    const struct {
        bool cross;
        bool volumePane;
        char dateSeparator;
    } cases[] = {{true, false, '-'}, {true, true, '-'}, {false, false, '/'}, {false, true, '/'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cross ? "cross " : "tags ") + (c.volumePane ? "volume" : "price"));
        if (v->m_crossOn != c.cross) v->FormDblClick(v);
        const int y = c.volumePane ? volumeY : p.y;
        char price[32];
        if (c.volumePane) {
            const int32_t vol = v->m_trend->YToVolume(y);
            ASSERT_GE(vol, 0);
            // Copper is of a futures market: the cross-hair divides by the volume unit, the tags do not.
            const unsigned shown = c.cross ? vol / std::max<uint16_t>(1, VolumeDivisor(GetNameRecord(Copper()))) : vol;
            std::snprintf(price, sizeof price, "%u", shown);
        } else {
            std::snprintf(price, sizeof price, "%6.0f", static_cast<double>(v->m_trend->YToPrice(y)));
        }
        Move(v, p.x + 30, y);  // away first, so the move to the point draws
        plat::test::GdiLog log;
        Move(v, p.x, y);
        const std::vector<std::string> texts = log.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(price)), texts.end()) << price;
        char time[32];
        std::snprintf(time, sizeof time, "%c%02d:%02d", ' ', p.hour % 24, p.minute);
        bool found = false;
        for (const std::string& t : texts)
            if (t.size() == 11 && t[2] == c.dateSeparator && t.substr(5) == time) found = true;
        EXPECT_TRUE(found) << time;
    }
}

TEST_F(TrendCursor, TagColoursFollowTheBackgroundsLuminance) {
    const struct {
        uint32_t background;
        uint32_t fill, ink;  // 0x00RRGGBB
    } schemes[] = {{0x000000, kTagBlueRgb, 0xFFFFFF}, {0x7F7F7F, kTagBlueRgb, 0xFFFFFF}, {0xFFFFFF, 0xFFFFFF, kTagBlueRgb}};
    for (const auto& s : schemes) {
        SCOPED_TRACE(s.background);
        SystemColorTable[0] = s.background;
        TRendForm* v = Open(Copper());
        ASSERT_NE(v, nullptr);
        const win::RECT chart = v->m_chartRect;
        const int right = chart.right, timeY = chart.bottom - kTrendAxisHeight - 1;
        v->DrawCursorTags(200, 120, "46000", "06/15 10:45", right, timeY);
        const plat::test::Image shown = Shown(v);
        const int x0 = right - v->m_trend->m_rightInset;
        // Frame in the ink colour, the inside filled, the glyph boxes in ink.
        EXPECT_EQ(shown.at(x0, 119) & 0xFFFFFF, s.ink);
        EXPECT_EQ(shown.at(x0 + 1, 118) & 0xFFFFFF, s.fill);
        EXPECT_GT(CountColour(shown, s.ink, x0 + 2, 100, x0 + 30, 118), 10);
        EXPECT_GT(CountColour(shown, s.ink, 202, timeY + 3, 260, timeY + 14), 10);
    }
}

TEST_F(TrendCursor, ATimeTagNearTheRightEdgeStaysInside) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const win::RECT chart = v->m_chartRect;
    const int right = chart.right, timeY = chart.bottom - kTrendAxisHeight - 1;
    for (int x : {right - 3, right - 40, 150}) {
        SCOPED_TRACE(x);
        v->DrawCrossHair(x, 120, "46000", "06-15 10:45", right, timeY);
        const plat::test::Image shown = Shown(v);
        // The filled row of the tag, its extent.
        int first = -1, last = -1;
        for (int px = chart.left; px < std::min(right, shown.width); ++px)
            if ((shown.at(px, timeY + 4) & 0xFFFFFF) == kTagBlueRgb) {
                if (first < 0) first = px;
                last = px;
            }
        ASSERT_GE(first, 0);
        EXPECT_GT(last - first, 30);      // whole, never cut at the edge
        EXPECT_LE(last, right - 2);       // the frame is the last column inside
        EXPECT_LE(first, std::max(x + 1, chart.left)); // it starts at x or is moved left of it
        v->EraseCrossHair();
    }
}

TEST_F(TrendCursor, InfoLabelsOfALiveAndAHistoryDay) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const _TickData* day = v->m_trend->m_days.front();
    ASSERT_GT(day->GetMinuteCount(), 10);
    const PlotPoint& p = day->GetPoints()[10];
    const struct {
        bool history;
        int tops[6];  // Label4, 9, 5, 10, 11, 12
    } cases[] = {{false, {132, 145, 161, 174, 190, 203}}, {true, {74, 87, 103, 116, 132, 145}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        v->UpdateWatchPanel(p.x, &p, nullptr, 0, true, c.history);
        const int numbers[6] = {4, 9, 5, 10, 11, 12};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(v->WatchLabels[numbers[i]]->Top(), c.tops[i]) << numbers[i];
        for (int n : {3, 8, 16, 17}) EXPECT_EQ(v->WatchLabels[n]->Visible(), !c.history) << n;
        EXPECT_EQ(v->WatchPage->Height(), v->WatchLabels[12]->Top() + v->WatchLabels[12]->Height() + 2);
    }
    // Copper: scale 1, no decimals; a futures market shows the open interest.
    char want[32];
    std::snprintf(want, sizeof want, "%-8.0f", static_cast<double>(p.rawPrice));
    EXPECT_EQ(v->WatchLabels[7]->Caption(), std::string() + want);
    std::snprintf(want, sizeof want, "%u", p.openInterest);
    EXPECT_EQ(v->WatchLabels[12]->Caption(), std::string() + want);
    EXPECT_EQ(v->WatchLabels[11]->Caption(), std::string() + "持仓");
    EXPECT_EQ(v->WatchLabels[5]->Caption(), std::string() + "均价");
    EXPECT_EQ(v->WatchLabels[6]->Caption().size(), 8u);  // yyyymmdd
    // No point: dashes, the time empty.
    v->UpdateWatchPanel(p.x, nullptr, nullptr, 0, true, false);
    for (int n : {6, 7, 8, 17, 9, 10, 12}) EXPECT_EQ(v->WatchLabels[n]->Caption(), std::string() + "------") << n;
    EXPECT_EQ(v->WatchLabels[13]->Caption(), std::string() + "");
}

TEST_F(TrendCursor, TickChartSplitDragAndPanByItsTimeAxis) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    v->N16Click(v->Tickfm);
    ASSERT_TRUE(v->viewAttr.viewFlags & trendmode::kTick);
    v->m_tick->m_zoom = 2;
    v->m_tick->m_first = 0;
    v->Relayout(true);
    ASSERT_GT(v->m_tick->GetTickCount(), v->m_tick->GetVisibleCount() + 10);
    ASSERT_EQ(v->m_tick->m_first, 0);
    // Pan: 7 pixels to the left at 2 pixels a tick moves the first tick 3 towards the newer.
    const IntRect axis = v->m_tick->GetTimeAxisRect();
    const int ay = (axis.top + axis.bottom) / 2, ax = (axis.left + axis.right) / 2;
    Move(v, ax, ay);
    v->FormMouseDown(v, vcl::mbLeft, vcl::TShiftState{}, ax, ay);
    ASSERT_TRUE(v->m_tick->m_panning);
    Move(v, ax - 7, ay);
    EXPECT_EQ(v->m_tick->m_first, 3);
    EXPECT_EQ(v->m_cursorIndex, 2);
    // Back to the right beyond the start: held at the first tick.
    Move(v, ax + 40, ay);
    EXPECT_EQ(v->m_tick->m_first, 0);
    v->FormMouseUp(v, vcl::mbLeft, vcl::TShiftState{}, ax + 40, ay);
    EXPECT_FALSE(v->m_tick->m_panning);
    // The split: a press 3 above it, a ghost while moving, the release at the top gives 0.1.
    const int split = v->m_tick->m_volumeTop;
    ASSERT_GT(split, 0);
    const IntRect plot = v->m_tick->GetPlotRect();
    Move(v, 200, split - 3);
    v->FormMouseDown(v, vcl::mbLeft, vcl::TShiftState{}, 200, split - 3);
    ASSERT_TRUE(v->m_tick->m_splitDragging);
    const plat::test::Image before = Back(v);
    Move(v, 200, split - 40);
    EXPECT_EQ(v->m_cursorIndex, 1);
    EXPECT_EQ(v->m_splitDragY, split - 40);
    EXPECT_GT(Differing(Back(v), before, win::RECT{plot.left, split - 41, plot.right, split - 38}), 0);
    v->FormMouseUp(v, vcl::mbLeft, vcl::TShiftState{}, 200, plot.top - 20);
    EXPECT_FALSE(v->m_tick->m_splitDragging);
    EXPECT_FLOAT_EQ(v->m_tick->m_splitShare, 0.1f);
    EXPECT_EQ(v->m_splitDragY, 0);
}

TEST_F(TrendCursor, HomeAndEndPutTheCrossOnTheFirstAndLastMinute) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const _TickData* day = v->m_trend->m_days.front();
    const int minutes = day->GetMinuteCount();
    ASSERT_GT(minutes, 2);
    for (win::WORD key : {win::VK_END, win::VK_HOME}) {
        win::WORD k = key;
        v->FormKeyDown(v, k, vcl::TShiftState{});
        const PlotPoint& want = day->GetPoints()[key == win::VK_HOME ? 0 : minutes - 1];
        EXPECT_TRUE(v->m_crossOn);
        EXPECT_EQ(v->m_crossX, want.x);
        EXPECT_EQ(v->m_crossY, want.y);
        EXPECT_EQ(v->m_trend->m_cursorMinute, key == win::VK_HOME ? 0 : minutes - 1);
        win::POINT p{0, 0};
        win::GetCursorPos(&p);
        win::ScreenToClient(v->Handle(), &p);
        EXPECT_EQ(p.x, want.x);
        EXPECT_TRUE(v->WatchPage->Visible());
    }
}

TEST_F(TrendCursor, DeliveryEstimateLineOnlyForAnEstimateThatIsNoHundred) {
    // The index futures' spot contract: the stock-like index of the same market.
    const IDS* spot = GetNameRecord(StockLike());
    ASSERT_NE(spot, nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteString(kSettingIni, "FastOverlap", "0401", (std::string("2300,") + spot->code).c_str());
    cfg->ClearCache();
    ASSERT_EQ(FindFastOverlapContractOf(Index(0)), spot);
    REALDATA* real = GetRealRecord(Index(0));
    ASSERT_NE(real, nullptr);
    const struct {
        int32_t estimate;
        bool drawn;
    } cases[] = {{35551, true}, {35500, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.estimate);
        real->settlementPrice = c.estimate;
        TRendForm* v = Open(Index(0));
        ASSERT_NE(v, nullptr);
        plat::test::GdiLog log;
        v->Relayout(true);
        const std::vector<std::string> texts = log.texts();
        const bool label = std::find(texts.begin(), texts.end(), std::string("交割(估)")) != texts.end();
        const bool value = std::find(texts.begin(), texts.end(), std::string("3555.10")) != texts.end();
        EXPECT_EQ(label, c.drawn);
        EXPECT_EQ(value, c.drawn);
    }
}

}  // namespace
namespace {

// Goldens at 400 x 300 at most, glyphs drawn as boxes.
class TrendGoldens : public TrendCursor {
protected:
    TRendForm* OpenSmall(const STKPTR& contract) {
        main->SetBounds(0, 0, 408, 308);
        Pump();
        TRendForm* v = Open(contract);
        if (v) {
            EXPECT_LE(v->m_chartRect.right - v->m_chartRect.left, 400);
            EXPECT_LE(v->m_chartRect.bottom - v->m_chartRect.top, 300);
        }
        return v;
    }
    // The view as the screen shows it, children (the info panel, the pages) included.
    static plat::test::Image Screen(TRendForm* v) {
        plat::test::Image all = plat::test::screenshot(nullptr);
        win::POINT o{0, 0};
        win::ClientToScreen(v->Handle(), &o);
        win::RECT c{};
        win::GetClientRect(v->Handle(), &c);
        plat::test::Image out;
        out.width = std::min<int>(c.right, 400);
        out.height = std::min<int>(c.bottom, 300);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.px.push_back(o.x + x < all.width && o.y + y < all.height ? all.at(o.x + x, o.y + y) : 0);
        return out;
    }
};

TEST_F(TrendGoldens, CrossHairWithTagsOnADarkScheme) {
    SystemColorTable[15] = 0x00FFFF;  // the XOR pen: yellow over the black chart
    TRendForm* v = OpenSmall(Copper());
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(techpaint::IsDark(SystemColorTable[0]));
    const IntRect plot = v->m_trend->GetPlotRect();
    Move(v, plot.left + 40, plot.top + 60);
    v->FormDblClick(v);
    Move(v, plot.left + 50, plot.top + 70);
    ASSERT_TRUE(v->WatchPage->Visible());
    plat::test::expectGolden(Screen(v), TRENDVIEW_GOLDEN_DIR, "trend_cross_dark");
}

TEST_F(TrendGoldens, TwoOverlaysAndTheTickChart) {
    SystemColorTable[5] = 0x0000FF;  // overlay slots 0 and 1: red and green
    SystemColorTable[6] = 0x00FF00;
    TRendForm* v = OpenSmall(Copper());
    ASSERT_NE(v, nullptr);
    v->AddOverlay(Copper(1), false);
    v->AddOverlay(Copper(2), true);
    Pump();
    ASSERT_EQ(v->OverlayCount(), 2);
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_two_overlays");
    v->N15Click(nullptr);
    v->N16Click(v->Tickfm);
    Pump();
    ASSERT_TRUE(v->viewAttr.viewFlags & trendmode::kTick);
    ASSERT_GT(v->m_tick->GetVisibleCount(), 50);
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_tick_chart");
}

TEST_F(TrendGoldens, ThreeRecalledDaysThenPricesOverTheWholeHeight) {
    TRendForm* v = OpenSmall(Index());
    ASSERT_NE(v, nullptr);
    // Two past days from the world's history files in front of today.
    v->RecallDays(2);
    Pump();
    ASSERT_EQ(v->m_trend->m_days.size(), 3u);
    EXPECT_TRUE(v->m_trend->m_days[0]->m_isHistory);
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_three_days");
    // A split share of 1.0: the prices take the whole height.
    v->m_trend->SetSplitShare(1.0f);
    v->Relayout(false);
    Pump();
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_split_share_one");
}

TEST_F(TrendGoldens, OverlaysOfThinlyTradedMonthsStepOverTheirGaps) {
    SystemColorTable[5] = 0x0000FF;
    SystemColorTable[6] = 0x00FF00;
    TRendForm* v = OpenSmall(Index(0));
    ASSERT_NE(v, nullptr);
    v->AddOverlay(Index(2), false);
    v->AddOverlay(Index(1), true);
    Pump();
    ASSERT_EQ(v->OverlayCount(), 2);
    plat::test::expectGolden(plat::test::ImageOf(v->m_backBitmap), TRENDVIEW_GOLDEN_DIR, "trend_overlays_stepped_gap");
}

TEST_F(TrendGoldens, TheTradeDetailAndPriceVolumePages) {
    TRendForm* v = OpenSmall(Copper());
    ASSERT_NE(v, nullptr);
    const struct {
        uint8_t command;
        const char* golden;
    } pages[] = {{28, "trend_page_trades"}, {30, "trend_page_price_volume"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.golden);
        v->OnPanelCommand(p.command);
        Pump();
        ASSERT_TRUE(v->viewAttr.viewFlags & trendmode::kPages);
        plat::test::expectGolden(Screen(v), TRENDVIEW_GOLDEN_DIR, p.golden);
    }
}

}  // namespace
namespace {

TEST_F(TrendCursor, ArrowKeysMoveTheDrawnCrossAMinute) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const plat::test::Image clean = Back(v);
    const _TickData* day = v->m_trend->m_days.front();
    const PlotPoint p = day->GetPoints()[20], next = day->GetPoints()[21];
    ASSERT_GT(next.x, p.x);
    Move(v, p.x, p.y + 10);
    v->FormDblClick(v);
    Move(v, p.x, p.y + 10);
    ASSERT_EQ(v->m_crossX, p.x);
    // The view keeps the arrow keys (a form would move the focus to its next control with them).
    EXPECT_NE(win::SendMessageA(v->Handle(), win::WM_GETDLGCODE, 0, 0) & win::DLGC_WANTARROWS, 0);
    win::WORD k = win::VK_RIGHT;
    v->FormKeyDown(v, k, vcl::TShiftState{});
    Pump();
    EXPECT_EQ(v->m_crossX, next.x);
    EXPECT_EQ(v->m_crossY, p.y + 10);
    // The window shows the vertical line at the new minute only.
    const plat::test::Image shown = Shown(v);
    const IntRect plot = v->m_trend->GetPlotRect();
    auto columnDiffers = [&](int x) {
        return Differing(shown, clean, win::RECT{x, plot.top + 5, x + 1, plot.top + 60});
    };
    EXPECT_GT(columnDiffers(next.x), 20);
    if (next.x - p.x > 1) EXPECT_EQ(columnDiffers(p.x), 0);
}

}  // namespace
