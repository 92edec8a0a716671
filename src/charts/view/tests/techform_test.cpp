// The K-line chart's construction from its pane data, its geometry and zoom, and its page
// round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charts/draw/chartstate.h"
#include "public/configure.h"
#include "support/viewworld.h"
#include "views/pagefile.h"

namespace {

using viewtest::ChartViewTest;

// Follows the next links from the head of pane 0 and joins the names with commas, the head first,
// as in "K,BOLL,EMA,MA". An empty pane gives an empty string.
std::string ChainNames(const TTechForm* c) {
    std::string out;
    for (const CZqIndex2* i = c->Panes[0]; i; i = i->next) out += std::string(out.empty() ? "" : ",") + i->GetDescription();
    return out;
}

// Names the head indicator of each pane up to PaneCount, with "-" for a pane that has none.
// Indicators chained behind a head don't appear here; ChainNames shows those of the main pane.
std::string PaneNameList(const TTechForm* c) {
    std::string out;
    for (int p = 0; p < c->PaneCount; ++p) out += std::string(p ? "," : "") + (c->Panes[p] ? c->Panes[p]->GetDescription() : "-");
    return out;
}

// These tests fill in the pane record first and open the chart afterwards, because the chart takes
// its panes, shares, chained names and overlays from that record while it is being built.
class TechConstruct : public ChartViewTest {
protected:
    // Returns the record of whatever pane stands first in the page, making the page on first use.
    // OpenChart replaces that pane, so the tests ask again before they write for another chart
    // instead of keeping the old reference.
    MVCDATA_17& PlaceData() {
        if (!page) MakePage();
        return *page->panes[0]->paneData;
    }
};

TEST_F(TechConstruct, PaneCountsNamesAndSharesFromThePaneData) {
    struct Case {
        // The count is limited to 1 to 6 panes: 0 gives one, while 7 and 255 give six.
        int32_t count;
        std::vector<const char*> names;
        // The record holds shares for up to five panes, and the last pane gets what is left: 0.5
        // and 0.3 leave 0.2 for the third. If a needed share is zero, negative or NaN, or the sum
        // passes 1 (0.6 + 0.5), the default split for that pane count is used.
        std::vector<float> shares;
        int panes;
        const char* paneNames;
        // The default splits are 0.7 and 0.3 for two panes, 0.6, 0.16 and 0.24 for three, and 0.4
        // with five times 0.12 for six. A single pane takes everything, whatever share the record
        // gives.
        std::vector<double> expected;
        int tick;  // 1 ... 6 panes: N7 ... N19
    };
    const Case cases[] = {
        {0, {"K", "VOL"}, {}, 1, "K", {1.0}, 1},
        {1, {"K"}, {0.3f}, 1, "K", {1.0}, 1},
        {3, {"K", "VOL", "MACD"}, {}, 3, "K,VOL,MACD", {0.6, 0.16, 0.24}, 3},
        {6, {"K", "VOL", "MACD", "KDJ", "RSI", "WR"}, {}, 6, "K,VOL,MACD,KDJ,RSI,WR", {0.4, 0.12, 0.12, 0.12, 0.12, 0.12}, 6},
        {7, {"K", "VOL", "MACD", "KDJ", "RSI", "WR"}, {}, 6, "K,VOL,MACD,KDJ,RSI,WR", {0.4, 0.12, 0.12, 0.12, 0.12, 0.12}, 6},
        {255, {"K", "VOL"}, {}, 6, "K,VOL,VOL,VOL,VOL,VOL", {0.4, 0.12, 0.12, 0.12, 0.12, 0.12}, 6},
        // Shares: s0 = 0 ignored, NaN, negative, a sum above 1, then valid ones.
        {2, {"K", "VOL"}, {0.0f, 0.5f}, 2, "K,VOL", {0.7, 0.3}, 2},
        {2, {"K", "VOL"}, {std::nanf("")}, 2, "K,VOL", {0.7, 0.3}, 2},
        {2, {"K", "VOL"}, {-0.2f}, 2, "K,VOL", {0.7, 0.3}, 2},
        {3, {"K", "VOL", "MACD"}, {0.6f, 0.5f}, 3, "K,VOL,MACD", {0.6, 0.16, 0.24}, 3},
        {3, {"K", "VOL", "MACD"}, {0.5f, 0.3f}, 3, "K,VOL,MACD", {0.5, 0.3, 0.2}, 3},
        // Unknown names fall back to K and VOL.
        {2, {"NOSUCH", "NOSUCH2"}, {}, 2, "K,VOL", {0.7, 0.3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + c.paneNames);
        MVCDATA_17& d = PlaceData();
        d.klinePaneCount = c.count;
        // The record still holds the names of the previous case, so all six are cleared before the
        // new ones are copied in. A name has 16 bytes including its terminator.
        std::memset(d.indicators, 0, sizeof d.indicators);
        for (size_t i = 0; i < c.names.size(); ++i) std::strcpy(d.indicators[i], c.names[i]);
        // All five shares are written each time; those the case doesn't give become 0, which
        // counts as not set.
        for (int i = 0; i < 5; ++i) d.paneShares[i] = i < static_cast<int>(c.shares.size()) ? c.shares[i] : 0.0f;
        // Names past the count read as empty: VOL fills the rest.
        for (int i = static_cast<int>(c.names.size()); i < 6; ++i) std::memset(d.indicators[i], 0, 16);
        TTechForm* chart = OpenChart(world->futures());
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->PaneCount, c.panes);
        EXPECT_EQ(PaneNameList(chart), c.paneNames);
        // The record stores floats while the chart works in doubles, so 0.3f is not exactly 0.3
        // and the comparison needs a tolerance.
        for (int p = 0; p < c.panes; ++p) EXPECT_NEAR(chart->PaneShares[p], c.expected[p], 1e-6) << p;
        // Indexed by pane count, hence the empty entry 0. The menu items are not numbered in one
        // run: N10 for four panes is followed by N18 and N19.
        vcl::TMenuItem* ticks[7] = {nullptr, chart->N7, chart->N8, chart->N9, chart->N10, chart->N18, chart->N19};
        EXPECT_TRUE(ticks[c.tick]->Checked());
        // The last pane starts as the selected one; a single pane is number 0.
        EXPECT_EQ(chart->SelectedPane, c.panes >= 2 ? static_cast<unsigned>(c.panes - 1) : 0u);
    }
}

TEST_F(TechConstruct, ChainedNamesMaOnKAndTheChartWideSettings) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // These chart-wide settings must be written before the first chart of the test is opened,
    // because later charts don't load them again.
    cfg->WriteInt(5, "Parameter", "ZoomLevel", 99);
    cfg->WriteInt(5, "Parameter", "ReverseSub", 0);
    cfg->WriteInt(5, "Parameter", "KLineMode", 1);
    cfg->WriteInt(5, "Parameter", "MaOnK", 1);
    MVCDATA_17& d = PlaceData();
    d.klinePaneCount = 2;
    std::memset(d.indicators, 0, sizeof d.indicators);
    std::strcpy(d.indicators[0], "K");
    std::strcpy(d.indicators[1], "VOL");
    std::memset(d.mainIndicators, 0, sizeof d.mainIndicators);
    // An unknown name between two known ones shows that the gap is skipped and the order of the
    // others is kept. MA is not in the record; it comes from the MaOnK setting.
    std::strcpy(d.mainIndicators[0], "BOLL");
    std::strcpy(d.mainIndicators[1], "NOSUCH");
    std::strcpy(d.mainIndicators[2], "EMA");
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    // Unknown chained names are dropped; MA joins behind K.
    EXPECT_EQ(ChainNames(chart), "K,BOLL,EMA,MA");
    EXPECT_EQ(chart->ZoomLevel, 16u);  // 99 lies outside the tables
    EXPECT_FALSE(ReverseSub);
    EXPECT_EQ(KLineMode, 1);
    // A second chart of the process does not read them again (ApplyColors re-reads KLineMode).
    cfg->WriteInt(5, "Parameter", "ReverseSub", 1);
    TTechForm* second = OpenChart(world->futures2());
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(ReverseSub);
    // With an overlay in the first slot the chained names are not read.
    MVCDATA_17& d2 = PlaceData();
    // One overlay followed by the terminator that ends the list. Together with the two flags
    // below, this record opens in overlay mode.
    d2.overlays[0] = StkRaw::From(world->futures2());
    d2.overlays[1] = StkRaw::Terminator();
    d2.overlayByte = 1;
    d2.overlayWithoutIndicator = 0;
    TTechForm* overlaid = OpenChart(world->futures());
    ASSERT_NE(overlaid, nullptr);
    // MA is still there because it comes from the MaOnK setting and not from the chained names in
    // the record.
    EXPECT_EQ(ChainNames(overlaid), "K,MA");
    EXPECT_EQ(overlaid->OverlayCount(), 1);
    EXPECT_TRUE(overlaid->InOverlayMode());
}

TEST_F(TechConstruct, ArbitrageRecordAndABlankPlaceTakeTheirDefaults) {
    MVCDATA_17& d = PlaceData();
    d.klinePaneCount = 2;
    std::memset(d.indicators, 0, sizeof d.indicators);
    std::strcpy(d.indicators[0], "K");
    std::strcpy(d.indicators[1], "VOL");
    // The same overlay contract as in the overlay test, but with other flag values, opens in
    // arbitrage mode.
    d.overlays[0] = StkRaw::From(world->futures2());
    d.overlayWithoutIndicator = 1;
    d.overlaySetting = 3;
    d.overlayByte = 2;
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->InArbitrageMode());
    // A place that never held a chart (count 0, no names) takes the creation attributes.
    MVCDATA_17& blank = PlaceData();
    // Count 0 is treated differently with and without names. With K and VOL in the record it gives
    // the single pane K, as in the pane count test; with no names at all it gives the default
    // three panes.
    blank = MVCDATA_17(MVCDATA_17::Zero{});
    blank.overlays[0] = StkRaw::Terminator();
    TTechForm* fresh = OpenChart(world->futures());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(PaneNameList(fresh), "K,VOL,MACD");
}

// ---- geometry ---------------------------------------------------------------------------------

class TechGeometry : public ChartViewTest {
protected:
    // The day file is written before the chart is opened so that the chart finds its bars. The
    // size is set but nothing is calculated or painted explicitly here; tests that need that call
    // it themselves.
    TTechForm* Chart(int bars, int w, int h) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(bars));
        TTechForm* c = OpenChart(world->futures());
        if (c) Resize(c, w, h);
        return c;
    }
};

TEST_F(TechGeometry, FirstVisibleSlotAndVisibleCountByZoomAndSlots) {
    struct Case {
        unsigned level;
        int slots;
        // A fixed first bar is held within the slots: 50 with 10 slots becomes 9, leaving one
        // visible. Starting at 14990 of 15000 leaves 10. With -1 the first slot is the slot count
        // less the visible count, as in 15000 - 83.
        int firstBar;  // -1 follows the newest bar
        int first, count;
    };
    // Client 600 wide, no side panel: W = 600 - 61 = 539.
    const Case cases[] = {
        {16, 0, -1, 0, 0},       {16, 10, -1, 0, 10},       {16, 15000, -1, 15000 - 83, 83},
        {0, 10, -1, 0, 10},      {0, 15000, -1, 15000 - 1002, 1002},
        {8, 15000, -1, 15000 - 501, 501}, {28, 15000, -1, 15000 - 17, 17},
        {28, 15000, 100, 100, 19}, {16, 15000, 14990, 14990, 10}, {16, 10, 50, 9, 1},
    };
    // Ten real bars are enough, because the cases overwrite the slot count, up to 15000, and call
    // nothing but the two geometry methods. Painting inside the loop would ask for bars that were
    // not loaded.
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(10));
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    Resize(chart, 600, 400);
    ASSERT_EQ(chart->AxisCount, 10);
    ASSERT_EQ(chart->PlotWidth(), 539);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.slots) + "/" + std::to_string(c.firstBar));
        // The geometry reads only the slot count.
        chart->AxisCount = c.slots;
        chart->ZoomLevel = c.level;
        chart->FirstBar = c.firstBar;
        EXPECT_EQ(chart->GetFirstVisibleBar(), c.first);
        EXPECT_EQ(chart->GetVisibleBarCount(), c.count);
    }
    // Brings the slot count back to the ten loaded bars, and zoom and position to their usual
    // values, before the chart is used for anything else.
    chart->AxisCount = 10;
    chart->ZoomLevel = 16;
    chart->FirstBar = -1;
}

TEST_F(TechGeometry, PanesBandsAxisFlagsAndZoomBounds) {
    TTechForm* chart = Chart(120, 400, 400);
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->PaneCount, 3);
    // Two panes: 18-274 and 274-384.
    chart->PaneCount = 2;
    chart->PaneShares[0] = 0.7;
    chart->PaneShares[1] = 0.3;
    chart->LayoutPanes(false);
    EXPECT_EQ(chart->PaneRects[0].top, 18);
    EXPECT_EQ(chart->PaneRects[0].bottom, 274);
    EXPECT_EQ(chart->PaneRects[1].top, 274);
    EXPECT_EQ(chart->PaneRects[1].bottom, 384);
    EXPECT_EQ(chart->PaneRects[1].right, 400);
    // Axis flags: 0x20 no column, 0x40 on the right, else on the left.
    struct Flag {
        uint32_t property;
        int left, right;
    };
    for (const Flag& f : {Flag{0, 61, 0}, Flag{0x20, 0, 0}, Flag{0x40, 0, 61}}) {
        chart->viewAttr.property = f.property;
        EXPECT_EQ(chart->LeftAxisColumn(), f.left);
        EXPECT_EQ(chart->RightAxisColumn(), f.right);
        // At zoom level 16 the first visible slot has its centre three pixels right of the axis
        // column, so the slots move along when the column changes side or disappears.
        EXPECT_EQ(chart->SlotCentre(chart->GetFirstVisibleBar()), f.left + 1 + 2) << f.property;
    }
    // Puts the axis column back on the left. The SlotAt check at the end counts its 61 pixels from
    // the plot's left edge.
    chart->viewAttr.property = 0;
    // Zoom: 29 and beyond change nothing; a valid level renders again.
    chart->SetZoomLevel(29);
    EXPECT_EQ(chart->ZoomLevel, 16u);
    chart->SetZoomLevel(0);
    EXPECT_EQ(chart->ZoomLevel, 0u);
    // Level 0 puts two slots on a pixel.
    EXPECT_EQ(chart->SlotAt(chart->PlotRect.left + 61 + 10), chart->GetFirstVisibleBar() + 20);
}

TEST_F(TechGeometry, DegenerateClientsRenderOnlyTheBackground) {
    struct Size {
        int w, h;
    };
    // Sizes too small for the fixed parts: 60 is narrower than the 61 pixels of the axis column,
    // and a height of 30 is less than the 18 above the panes plus the 16 below them. Zero and
    // one-pixel clients are included as well.
    for (const Size& s : {Size{0, 0}, Size{1, 1000}, Size{60, 300}, Size{400, 30}, Size{1000, 1}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        TTechForm* chart = Chart(50, s.w, s.h);
        ASSERT_NE(chart, nullptr);
        chart->Recalculate();
        chart->PaintChart(true);
        for (int k = 0; k < chart->PaneCount; ++k)
            EXPECT_GE(chart->PaneRects[k].bottom, chart->PaneRects[k].top) << k;
        EXPECT_GE(chart->GetFirstVisibleBar(), 0);
        // With no bars the limit becomes 1, so slot 0 is still accepted as the first one.
        EXPECT_LT(chart->GetFirstVisibleBar(), std::max(1, chart->AxisCount));
    }
}

// ---- page data --------------------------------------------------------------------------------------

TEST_F(TechGeometry, PaneDataGoesBackIntoTheRecordAsItCame) {
    MakePage();
    MVCDATA_17& d = *page->panes[0]->paneData;
    d.klinePaneCount = 3;
    std::memset(d.indicators, 0, sizeof d.indicators);
    std::strcpy(d.indicators[0], "K");
    std::strcpy(d.indicators[1], "VOL");
    std::strcpy(d.indicators[2], "MACD");
    std::memset(d.mainIndicators, 0, sizeof d.mainIndicators);
    std::strcpy(d.mainIndicators[0], "MA");
    d.paneShares[0] = 0.5f;
    d.paneShares[1] = 0.2f;
    d.overlays[0] = StkRaw::Terminator();
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(chart->Panes[1], nullptr);
    chart->Panes[1]->AddRefValue(1.5, 1);
    page->StorePaneData(chart);
    // A copy, so that the checks look at what was stored and not at a record that later calls may
    // change.
    MVCDATA_17 saved = *page->panes[0]->paneData;
    EXPECT_EQ(saved.klinePaneCount, 3);
    EXPECT_STREQ(saved.indicators[2], "MACD");
    // The record keeps the names chained behind the main indicator, without K itself. ChainNames
    // of the chart opened again puts K back in front.
    EXPECT_STREQ(saved.mainIndicators[0], "MA");
    EXPECT_FLOAT_EQ(saved.paneShares[0], 0.5f);
    EXPECT_FLOAT_EQ(saved.paneShares[1], 0.2f);
    // Opened again from the stored record: the same chart.
    TTechForm* again = OpenChart(world->futures());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PaneNameList(again), "K,VOL,MACD");
    EXPECT_EQ(ChainNames(again), "K,MA");
    EXPECT_NEAR(again->PaneShares[0], 0.5, 1e-6);
    // The third share is not set in the record but worked out on opening: 1 - 0.5 - 0.2 = 0.3.
    EXPECT_NEAR(again->PaneShares[2], 0.3, 1e-6);
}

// The page file: a chart of three panes with "MA" chained, one overlay, its own shares and a
// reference line of the main pane, saved by the page writer and opened again, is the same chart.
TEST_F(TechGeometry, APageFileSavedAndOpenedAgainGivesTheSameChart) {
    MakePage();
    MVCDATA_17& d = *page->panes[0]->paneData;
    d.klinePaneCount = 3;
    std::memset(d.indicators, 0, sizeof d.indicators);
    std::strcpy(d.indicators[0], "K");
    std::strcpy(d.indicators[1], "VOL");
    std::strcpy(d.indicators[2], "MACD");
    std::memset(d.mainIndicators, 0, sizeof d.mainIndicators);
    std::strcpy(d.mainIndicators[0], "MA");
    d.paneShares[0] = 0.55f;
    d.paneShares[1] = 0.15f;
    d.overlays[0] = StkRaw::Terminator();
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    chart->AddOverlay(world->futures2(), true, true);
    ASSERT_EQ(chart->OverlayCount(), 1);
    ASSERT_NE(chart->Panes[0], nullptr);
    // The line is added to the main pane and then saved through SaveRefLines, a separate call from
    // SavePage. Both come before the page is opened again, where the line is expected back.
    ASSERT_TRUE(chart->Panes[0]->AddRefValue(45010.5, 1));
    chart->SaveRefLines();
    const std::string path = "..\\user\\zqpage0.ppg";
    // SavePage takes no path, so the target is set here. The backslash path ends up as
    // user/zqpage0.ppg in the test's directory tree, which is what the check below looks for.
    page->pagePath = path;
    ASSERT_TRUE(page->SavePage(2));
    ASSERT_TRUE(world->tree.exists("user/zqpage0.ppg"));
    chart->Tag = 4711;  // the old chart's mark, not saved (a new one may take its address)
    // Opening the page replaces its panes, so the old chart pointer must not be used after this
    // call. Everything below goes through the pane found in the page.
    page->OpenPage(path.c_str(), 0);
    Pump();
    ASSERT_EQ(page->panes.GetSize(), 1);
    // Gives null if the first pane is not a K-line chart, so the assertion also checks that the
    // right kind of view was opened.
    TTechForm* again = dynamic_cast<TTechForm*>(page->panes[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->Tag, 4711);
    EXPECT_EQ(GetNameRecord(again->contract), GetNameRecord(world->futures()));
    EXPECT_EQ(again->PaneCount, 3);
    EXPECT_EQ(PaneNameList(again), "K,VOL,MACD");
    EXPECT_EQ(ChainNames(again), "K,MA");
    EXPECT_NEAR(again->PaneShares[0], 0.55, 1e-6);
    EXPECT_NEAR(again->PaneShares[1], 0.15, 1e-6);
    EXPECT_NEAR(again->PaneShares[2], 0.30, 1e-6);
    const std::vector<PaneDataSource::Overlay> overlays = static_cast<PaneDataSource*>(again)->Overlays();
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(GetNameRecord(overlays[0].contract), GetNameRecord(world->futures2()));
    EXPECT_TRUE(overlays[0].hasIndicator);
    ASSERT_NE(again->Panes[0], nullptr);
    ASSERT_EQ(again->Panes[0]->refLineCount, 1u);
    EXPECT_DOUBLE_EQ(again->Panes[0]->GetRefLine(0)->value, 45010.5);
}

}  // namespace
