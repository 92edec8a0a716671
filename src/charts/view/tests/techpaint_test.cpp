// The K-line chart's picture: pane titles with the indicator values of the cursor
// bar, and a golden of K with MA, VOLUME and MACD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "analytics/optionsdatacenter.h"
#include "charts/view/drawview.h"
#include "charts/view/techpaintutil.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;

// Opens the K-line chart on generated wave bars, draws it, and checks what was drawn in one of two
// ways: as the list of recorded GDI calls, or as a screenshot compared with a stored picture.
// Chart() has to succeed before Titles() is of use, since Titles() draws through the handle of the
// chart that Chart() returned.
class TechPaint : public ChartViewTest {
protected:
    // Returns nullptr when the chart doesn't open, so callers assert on the result before using
    // it. The day file is written before the chart is opened, so that the bars are there to be
    // loaded, and the size is set before the calculation because the layout depends on it.
    TTechForm* Chart(int bars, int w, int h) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(bars));
        TTechForm* chart = OpenChart(world->futures());
        if (!chart) return nullptr;
        Resize(chart, w, h);
        chart->Recalculate();
        chart->PaintChart(true);
        Pump();
        return chart;
    }
    // Draws just the title row again and returns its texts in drawing order, which is what lets a
    // test address them by index. The log is stopped before the device context it listens to is
    // released.
    static std::vector<std::string> Titles(TTechForm* chart) {
        win::HDC dc = win::GetDC(chart->Handle());
        plat::test::GdiLog log(dc);
        chart->DrawPaneTitles(dc, false);
        log.stop();
        win::ReleaseDC(chart->Handle(), dc);
        return log.texts();
    }
};

// The value after "NAME:" in a title part.
double ValueOf(const std::vector<std::string>& texts, const std::string& name) {
    // The colon is part of the match, so "MACD" finds "MACD:" but not the heading "MACD(12,26,9)".
    // The first match wins: "MA5" gives the price average, never the later volume average of the
    // same name. A label without a number, such as "MA60:---", would make std::stod throw.
    for (const std::string& t : texts)
        if (t.compare(0, name.size() + 1, name + ":") == 0) return std::stod(t.substr(name.size() + 1));
    // This failure doesn't stop the test: the caller goes on with 0 and usually reports a second
    // mismatch as well.
    ADD_FAILURE() << "no " << name;
    return 0;
}

// Exponential average seeded with the first value, giving each new value the weight 2 / (n + 1).
// With n = 9 a step is (2 * x + 8 * previous) / 10, so a fifth of the new value and four fifths of
// the old. An empty input gives an empty result.
std::vector<double> Ema(const std::vector<double>& x, int n) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = i ? (2 * x[i] + (n - 1) * y[i - 1]) / (n + 1) : x[i];
    return y;
}

// The expected figures are worked out here from the raw bars, independently of the chart's own
// formulas, and then compared with the numbers parsed out of the titles.
TEST_F(TechPaint, PaneTitlesCarryMaVolumeAndMacdOfTheCursorBar) {
    const std::vector<KLINE_REC> bars = viewtest::WaveBars(120);
    TTechForm* chart = Chart(120, 600, 400);
    ASSERT_NE(chart, nullptr);
    std::vector<double> close, vol;
    // Prices are stored as integers at ten times their value, so a close of 45000 becomes 4500.0.
    // Volumes are taken unscaled.
    for (const KLINE_REC& b : bars) close.push_back(b.close / 10.0), vol.push_back(static_cast<double>(b.volume));
    const std::vector<double> e12 = Ema(close, 12), e26 = Ema(close, 26);
    std::vector<double> dif(close.size());
    for (size_t i = 0; i < close.size(); ++i) dif[i] = e12[i] - e26[i];
    const std::vector<double> dea = Ema(dif, 9);
    auto mean = [](const std::vector<double>& v, int at, int n) {
        double s = 0;
        for (int i = at - n + 1; i <= at; ++i) s += v[i];
        return s / n;
    };
    // -1 is the newest bar.
    for (int cursor : {-1, 70, 119}) {
        SCOPED_TRACE(cursor);
        chart->CursorBar = cursor;
        // Cursor -1 and cursor 119 both mean the last of the 120 bars, so the two passes must show
        // identical values.
        const int at = cursor < 0 ? 119 : cursor;
        const std::vector<std::string> t = Titles(chart);
        // The twelve texts are K, its four averages, VOLUME with two averages, then the MACD
        // heading with DIF, DEA and MACD. This has to be a fatal check because fixed indexes up to
        // 8 are read below.
        ASSERT_GE(t.size(), 12u);
        EXPECT_EQ(t[0], "K");
        EXPECT_EQ(t[8], "MACD(12,26,9)");
        // The margin of 0.006 admits a figure rounded to two decimals, which is off by 0.005 at
        // most.
        EXPECT_NEAR(ValueOf(t, "MA5"), mean(close, at, 5), 0.006);
        EXPECT_NEAR(ValueOf(t, "MA10"), mean(close, at, 10), 0.006);
        EXPECT_NEAR(ValueOf(t, "MA20"), mean(close, at, 20), 0.006);
        EXPECT_NEAR(ValueOf(t, "MA60"), mean(close, at, 60), 0.006);
        EXPECT_NEAR(ValueOf(t, "VOLUME"), vol[at], 0.5);
        // The volume's MA5 and MA10 follow VOLUME (the second MA5 of the list).
        EXPECT_NEAR(std::stod(t[6].substr(4)), mean(vol, at, 5), 1.0);
        // Read by index because ValueOf would stop at the price average. The five characters
        // skipped are "MA10:", as the four above are "MA5:".
        EXPECT_NEAR(std::stod(t[7].substr(5)), mean(vol, at, 10), 1.0);
        EXPECT_NEAR(ValueOf(t, "DIF"), dif[at], 0.006);
        EXPECT_NEAR(ValueOf(t, "DEA"), dea[at], 0.006);
        // The bar is twice the distance between DIF and DEA, and the margin is wider than theirs
        // to match.
        EXPECT_NEAR(ValueOf(t, "MACD"), 2 * (dif[at] - dea[at]), 0.011);
    }
    // Before its 60th bar MA60 has no value: the label says so instead of showing 0.
    chart->CursorBar = 30;
    const std::vector<std::string> early = Titles(chart);
    // The whole text is compared, trailing space included. mean() can't serve here: 60 bars ending
    // at bar 30 would start at index -29. MA20 does have its value, from bars 11 to 30.
    EXPECT_NE(std::find(early.begin(), early.end(), "MA60:--- "), early.end());
    EXPECT_NEAR(ValueOf(early, "MA20"), mean(close, 30, 20), 0.006);
}

TEST_F(TechPaint, GoldenKWithMaVolumeAndMacd) {
    TTechForm* chart = Chart(120, 400, 300);
    ASSERT_NE(chart, nullptr);
    plat::test::expectGolden(plat::test::screenshot(chart->Handle(), false), CHARTVIEW_GOLDEN_DIR, "kline_ma_vol_macd");
    // The cross-hair on bar 100 with its labels and the info window.
    const int x = chart->SlotCentre(100), y = 120;
    // The mouse position travels in one parameter, y in the high word and x in the low word. The
    // double click is what switches the cross-hair on, as the assertions below confirm.
    win::SendMessageA(chart->Handle(), win::WM_LBUTTONDBLCLK, 0, static_cast<win::LPARAM>(y << 16 | x));
    // The mouse moves on by a pixel: the labels follow it.
    chart->LeaveTracking = chart->HoverTracking = true;  // armed already (the test's mouse is elsewhere)
    // The handler is called directly, without a real mouse message. One pixel to the right is
    // still within the slot of bar 100, so the cursor bar must not change.
    chart->FormMouseMove(chart, vcl::TShiftState{}, x + 1, y);
    Pump();
    // These conditions are checked before the picture, so that a cross-hair that never appeared is
    // reported as such and not as a mere pixel difference.
    ASSERT_GT(chart->ValueLabelRect.right, chart->ValueLabelRect.left);
    ASSERT_TRUE(chart->CrossHairOn);
    ASSERT_EQ(chart->CursorBar, 100);
    plat::test::expectGolden(plat::test::screenshot(chart->Handle(), false), CHARTVIEW_GOLDEN_DIR, "kline_crosshair");
}

// The window's own paint and the chart's repaint put up the same picture, the selected sub
// pane's axis frame included: whichever painted last, the chart looks the same.
TEST_F(TechPaint, TheWindowsPaintShowsWhatTheRepaintShows) {
    TTechForm* chart = Chart(120, 400, 300);
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->PaneCount, 3);
    ASSERT_EQ(chart->SelectedPane, 2u);
    chart->PaintChart(true);
    const plat::test::Image repainted = plat::test::screenshot(chart->Handle(), false);
    // RDW_UPDATENOW makes the window paint before the call returns, so the second screenshot shows
    // the result of the window's own paint.
    win::RedrawWindow(chart->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
    Pump();
    const plat::test::Image painted = plat::test::screenshot(chart->Handle(), false);
    // The sizes must agree first, because the loop below reads both images with the bounds of one
    // of them.
    ASSERT_EQ(painted.width, repainted.width);
    ASSERT_EQ(painted.height, repainted.height);
    // Counting the pixels, instead of stopping at the first difference, shows in the failure how
    // far the pictures are apart.
    int differ = 0;
    for (int y = 0; y < painted.height; ++y)
        for (int x = 0; x < painted.width; ++x) differ += painted.at(x, y) != repainted.at(x, y);
    EXPECT_EQ(differ, 0);
    // The frame: the left edge of the selected pane's axis strip, halfway down the pane.
    const win::RECT& p = chart->PaneRects[2];
    // Equal pictures alone would also pass if both lacked the frame, so its colour is checked
    // separately. The mask drops the top byte, which is not part of the colour.
    EXPECT_EQ(painted.at(p.left, (p.top + p.bottom) / 2) & 0xFFFFFF, SystemColorTable[14] & 0xFFFFFF);
}

TEST_F(TechPaint, TimeLabelsKeepTheirDistanceAcrossMonthAndYearEnds) {
    // 600 weekdays from 2026-01-05 run into 2028.
    TTechForm* chart = Chart(600, 600, 400);
    ASSERT_NE(chart, nullptr);
    for (unsigned level : {28u, 16u, 8u, 0u}) {
        SCOPED_TRACE(level);
        chart->SetZoomLevel(level);
        plat::test::GdiLog log;
        chart->Recalculate();
        log.stop();
        // The labels' top is 2 pixels into the 16-pixel strip at the plot's bottom: with a bottom
        // of 400 that is 386. This row and the digits-only test below pick the time labels out of
        // all the recorded texts.
        const int row = chart->PlotRect.bottom - 16 + 2;
        std::vector<plat::gdi::GdiRecord> labels;
        for (const plat::gdi::GdiRecord& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text && r.rect.top == row && !r.text.empty() &&
                std::all_of(r.text.begin(), r.text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                labels.push_back(r);
        win::HDC dc = win::GetDC(chart->Handle());
        // Measures with a size 7 font, which has to stay the same as the one the labels are drawn
        // in, or the centres computed below would be wrong.
        auto width = [&](const std::string& t) {
            techpaint::Font font(dc, 7);
            return static_cast<int>(techpaint::TextSize(dc, t).cx);
        };
        ASSERT_GE(labels.size(), level == 28 ? 1u : 2u);
        int years = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            const std::string& t = labels[i].text;
            // A label names the year when it changes (the first one too), else the month.
            ASSERT_TRUE(t.size() == 6 || t.size() == 2) << t;
            if (t.size() == 6) ++years;
            if (i == 0) {
                EXPECT_EQ(t.size(), 6u);
                continue;
            }
            // The year shows when it differs from the previous label's.
            const std::string prevYear = labels[i - 1].text.size() == 6 ? labels[i - 1].text.substr(0, 4) : "";
            // Years are compared only between two neighbouring six-digit labels. After a month
            // label prevYear is empty and the check passes by itself.
            if (t.size() == 6) EXPECT_NE(t.substr(0, 4), prevYear);
            // Centres (the slot's) never closer to the previous label's left than its width + 10, or 70.
            const int centre = labels[i].rect.left + width(t) / 2;
            // A previous label 36 pixels wide needs max(46, 70) = 70, one of 64 pixels needs 74.
            // The + 1 lets a distance of exactly that size pass the strict comparison.
            EXPECT_GT(centre + 1 - labels[i - 1].rect.left, std::max(width(labels[i - 1].text) + 10, 70)) << t;
        }
        win::ReleaseDC(chart->Handle(), dc);
        EXPECT_GE(years, 1);
    }
}

TEST_F(TechPaint, ASubPaneWithoutValuesSaysSo) {
    TTechForm* chart = Chart(120, 400, 300);
    ASSERT_NE(chart, nullptr);
    // Cleared after the chart has been opened and painted, so the pane keeps its indicator and
    // just has nothing to show.
    chart->Panes[2]->valueCount = 0;
    plat::test::GdiLog log;
    chart->Recalculate();
    log.stop();
    const std::vector<std::string> texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "指标没有可显示的内容"), texts.end());
    // A formula that cannot be used at the period says so instead.
    auto* info = const_cast<QFCALC_INDEXINFO*>(chart->Panes[1]->GetIndexDesc());
    ASSERT_NE(info, nullptr);
    uint8_t saved[QFCALC_PERIOD_CODES];
    std::memcpy(saved, info->availability, sizeof saved);
    // Every period code gets the same value, so the test doesn't depend on which period the chart
    // is showing. The original bytes go back before the expectations run, and nothing in between
    // can leave the test early.
    std::memset(info->availability, 2, sizeof saved);
    plat::test::GdiLog log2;
    chart->Recalculate();
    log2.stop();
    std::memcpy(info->availability, saved, sizeof saved);
    const std::vector<std::string> texts2 = log2.texts();
    EXPECT_NE(std::find(texts2.begin(), texts2.end(), "本指标不适用于此K线周期"), texts2.end());
}

}  // namespace

namespace {

class TechZone : public ChartViewTest {};

TEST_F(TechZone, TheZoneBandBlendsOverPanesTallerThan41AndOnlyWhileTheDialogIsOpen) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    MakePage();
    // Set before the chart is opened, since the chart takes its number of panes from the page's
    // data.
    page->panes[0]->paneData->klinePaneCount = 1;
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    const uint32_t t1 = c->TimeAxis[10], t2 = c->TimeAxis[20];
    auto zone = [&]() {
        win::SendMessageA(c->Handle(), chartmsg::UM_HIGHLIGHT_ZONE, t1, t2);
        Pump();
    };
    // No dialog of this view: the notice is ignored.
    zone();
    EXPECT_EQ(c->ZoneStart, nullptr);
    struct Case {
        int height;
        uint32_t background;
        bool band;
        uint32_t colour;  // 0x00BBGGRR
    };
    // 41 and 42 are the two sides of the height limit. The last case shows that the band's colour
    // depends on the background: blue on black, yellow on white.
    const Case cases[] = {
        {41, 0x000000, false, 0}, {42, 0x000000, true, 0xFF0000}, {120, 0x000000, true, 0xFF0000},
        {120, 0xFFFFFF, true, 0x00FFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.height) + "/" + std::to_string(k.background));
        SystemColorTable[0] = k.background;
        // Each case begins without a band, so that the pixel read first is the plain picture the
        // blend is later calculated from.
        c->ZoneDialogOpen = false;
        c->ZoneStart = c->ZoneEnd = nullptr;
        c->PaneRects[0].bottom = c->PaneRects[0].top + k.height;
        auto render = [&]() { c->Recalculate(); };
        c->PaneRects[0].bottom = c->PaneRects[0].top + k.height;
        render();
        // A point inside the band: halfway between the two marked bars, and 26 pixels down, which
        // still lies within the lowest pane of 41.
        const int y = c->PaneRects[0].top + 26, x = (c->SlotCentre(10) + c->SlotCentre(20)) / 2;
        uint8_t r0, g0, b0;
        c->BackBitmap.GetPixel(x, y, &r0, &g0, &b0);
        c->ZoneDialogOpen = true;
        zone();
        ASSERT_NE(c->ZoneStart, nullptr);
        EXPECT_EQ(*c->ZoneStart, t1);
        // The height is forced once more right before the drawing, so that handling the message
        // can't have left the pane at another size.
        c->PaneRects[0].bottom = c->PaneRects[0].top + k.height;
        render();
        uint8_t r, g, b;
        c->BackBitmap.GetPixel(x, y, &r, &g, &b);
        if (!k.band) {
            EXPECT_EQ(r, r0);
            EXPECT_EQ(g, g0);
            EXPECT_EQ(b, b0);
            continue;
        }
        // The band covers with 85/255, one third, and lets two thirds of the old pixel through.
        // Full blue over black gives 255 * 85 / 255 = 85; a band channel of 0 over white gives 255
        // * 170 / 255 = 170.
        auto blend = [](int s, int d) { return (s * 85 + d * 170) / 255; };
        EXPECT_EQ(r, blend(k.colour & 0xFF, r0));
        EXPECT_EQ(g, blend((k.colour >> 8) & 0xFF, g0));
        EXPECT_EQ(b, blend((k.colour >> 16) & 0xFF, b0));
    }
}

}  // namespace

namespace {

class TechOverlayTitles : public ChartViewTest {};

TEST_F(TechOverlayTitles, TheSpreadOfAnOverlayAndTheLinkBesideTheQuoteLine) {
    // Two colours that can't be confused, so the colour of the recorded text tells which table
    // entry was used.
    SystemColorTable[18] = 0x00FF00;
    SystemColorTable[20] = 0x0000FF;
    struct Case {
        int32_t otherBase;
        const char* spread;
        uint32_t colour;
    };
    // The chart's base is 45000 (scale 10): the same bars give 0 in the down colour.
    const Case cases[] = {{45000, "0.00", 0x00FF00}, {44000, "100.00", 0x0000FF}, {46000, "-100.00", 0x00FF00}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.spread);
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
        // The bars differ only in their base, so the spread is the same on every bar: (45000 -
        // 44000) / 10 = 100.00, and -100.00 against 46000.
        world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(40, k.otherBase));
        // The page is made in the first pass only; later passes change its data and open the chart
        // anew.
        if (!page) MakePage();
        MVCDATA_17& d = *page->panes[0]->paneData;
        d.overlays[0] = StkRaw::From(world->futures2());
        d.overlays[1] = StkRaw::Terminator();
        d.overlayByte = 1;
        d.overlayWithoutIndicator = 0;
        TTechForm* c = OpenChart(world->futures());
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->OverlayCount(), 1);
        Resize(c, 600, 400);
        Pump();
        plat::test::GdiLog log;
        c->Recalculate();
        log.stop();
        const std::vector<plat::gdi::GdiRecord>& r = log.records();
        bool found = false;
        // The caption and its value are two texts drawn one after the other, so the value is
        // looked for in the next record. Writing the bound as i + 1 < size also keeps an empty log
        // from wrapping around below zero.
        for (size_t i = 0; i + 1 < r.size(); ++i)
            if (r[i].op == plat::gdi::GdiRecord::Text && r[i].text == "价差:") {
                EXPECT_EQ(r[i + 1].text, k.spread);
                EXPECT_EQ(r[i + 1].color & 0xFFFFFF, k.colour);
                found = true;
            }
        EXPECT_TRUE(found);
    }
    // The overlay link: shown on a wide chart, hidden (empty rectangle) where it would touch the quote line.
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    Resize(c, 1000, 300);
    c->Recalculate();
    EXPECT_GT(c->OverlayLinkRect.right, c->OverlayLinkRect.left);
    // The link has to start at least 180 pixels beyond the end of the quote line; the narrow chart
    // further down hasn't got that room.
    EXPECT_GE(c->OverlayLinkRect.left, c->PlotRect.left + c->QuoteLineWidth + 180);
    Resize(c, 330, 300);
    c->Recalculate();
    EXPECT_EQ(c->OverlayLinkRect.right - c->OverlayLinkRect.left, 0);
}

}  // namespace

namespace {

class TechCaption : public ChartViewTest {};

TEST_F(TechCaption, TheCaptionNamesTheContractThePeriodAndTheExRightsMode) {
    world->writeDayFile("SHA", "600000", viewtest::WaveBars(30, 1000));
    TTechForm* c = OpenChart(world->stock());
    ASSERT_NE(c, nullptr);
    Resize(c, 600, 400);
    const IDS* ids = GetNameRecord(world->stock());
    ASSERT_NE(ids, nullptr);
    // Name and code are fixed-size fields that may be filled to the last byte without a
    // terminator, hence the bounded length.
    const std::string head = std::string(ids->name, strnlen(ids->name, sizeof ids->name)) + "(" +
                             std::string(ids->code, strnlen(ids->code, sizeof ids->code)) + ")";
    struct Case {
        bool forward, backward;
        const char* tail;
    };
    for (const Case& k : {Case{false, false, "<日线>"}, Case{true, false, "<日线 前复权>"}, Case{false, true, "<日线 后复权>"}}) {
        SCOPED_TRACE(k.tail);
        c->N27->SetChecked(k.forward);
        c->N28->SetChecked(k.backward);
        plat::test::GdiLog log;
        c->Recalculate();
        log.stop();
        const std::vector<std::string> texts = log.texts();
        // The whole caption is compared as one text, so a missing or additional suffix fails too.
        EXPECT_NE(std::find(texts.begin(), texts.end(), head + k.tail), texts.end());
    }
}

}  // namespace

namespace {

class TechPercentAxis : public ChartViewTest {};

TEST_F(TechPercentAxis, ThePercentAxisLabelsThePricesAgainstTheFirstDrawnBar) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(60));
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    // Counts the texts ending in % that lie in the left axis column and above the main pane's
    // bottom, so percentages drawn elsewhere don't count.
    auto percentLabels = [&]() {
        plat::test::GdiLog log;
        c->Recalculate();
        log.stop();
        int n = 0;
        for (const plat::gdi::GdiRecord& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text && r.rect.left < c->PlotRect.left + c->LeftAxisColumn() &&
                r.rect.top < c->PaneRects[0].bottom && !r.text.empty() && r.text.back() == '%')
                ++n;
        return n;
    };
    // Without this zero, the check after switching the axis on could be satisfied by labels that
    // were there all along.
    EXPECT_EQ(percentLabels(), 0);
    c->P1->SetChecked(true);
    EXPECT_GT(percentLabels(), 0);
    c->P1->SetChecked(false);
}

// 查看期权 shows only on the chart of an underlying, right of the overlay link and clear of the
// quote line; a left click on it asks the page for the option board of this pane, another
// button does nothing.
TEST_F(TechOverlayTitles, TheOptionLinkOfAnUnderlyingOpensTheOptionBoard) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures());
    ASSERT_NE(c, nullptr);
    Resize(c, 1000, 300);
    c->Recalculate();
    EXPECT_EQ(c->OptionLinkRect.right - c->OptionLinkRect.left, 0);  // no options of cu1505
    const STKPTR option = chartworld::AddContract(1, "cu1505C45000", 0, 10);
    GetOptionsDataCenter()->optionsOf[world->futures()] = std::set<STKPTR>{option};
    // Clears the registration in the destructor, so it also happens when a failed ASSERT leaves
    // the test early. Otherwise later tests would find options on this contract.
    struct OptionsOff {
        ~OptionsOff() { GetOptionsDataCenter()->optionsOf.clear(); }
    } optionsOff;
    c->Recalculate();
    // A copy, because the chart is calculated again before the click position is derived from it.
    const win::RECT r = c->OptionLinkRect;
    ASSERT_GT(r.right, r.left);
    EXPECT_GT(r.left, c->OverlayLinkRect.right);
    EXPECT_GE(r.left, c->PlotRect.left + c->QuoteLineWidth + 180);
    plat::test::GdiLog log;
    c->Recalculate();
    log.stop();
    bool drawn = false;
    for (const plat::gdi::GdiRecord& g : log.records())
        drawn = drawn || (g.op == plat::gdi::GdiRecord::Text && g.text == "查看期权");
    EXPECT_TRUE(drawn);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    win::MSG m{};
    // The right button comes first, while no message can be waiting from a left click. The filter
    // accepts this one message only, and PM_REMOVE takes it out of the queue.
    c->FormMouseDown(c, vcl::mbRight, vcl::TShiftState(), x, y);
    EXPECT_FALSE(win::PeekMessageA(&m, c->page->Handle(), UM_SHOW_OPTION_BOARD, UM_SHOW_OPTION_BOARD, win::PM_REMOVE));
    c->FormMouseDown(c, vcl::mbLeft, vcl::TShiftState(), x, y);
    ASSERT_TRUE(win::PeekMessageA(&m, c->page->Handle(), UM_SHOW_OPTION_BOARD, UM_SHOW_OPTION_BOARD, win::PM_REMOVE));
    // The message carries the address of the TMultiViewChild base, which need not equal that of
    // the TTechForm, so the cast has to come before the conversion to an integer.
    EXPECT_EQ(m.lParam, reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(c)));
    // Too narrow: the link yields to the quote line and a click there is the chart's own.
    Resize(c, 420, 300);
    c->Recalculate();
    EXPECT_EQ(c->OptionLinkRect.right - c->OptionLinkRect.left, 0);
}

}  // namespace
