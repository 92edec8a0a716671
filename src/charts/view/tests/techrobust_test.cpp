// The K-line chart under hostile input: random pane data, degenerate contracts and bars, and
// values that are not finite. Nothing may crash, hang or leave a text with "nan" or "inf".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;

// Exercise is the shared check: it drives one chart through recalculation, painting, cursor moves
// and title drawing, then searches label captions and drawn texts for "nan" and "inf". The tests
// differ in the damaged data they feed the chart before calling it; a crash or hang shows up as
// the run itself ending or stalling.
class TechRobust : public ChartViewTest {
protected:
    // Renders, paints, moves the cursor over every slot kind and fills the info window.
    void Exercise(TTechForm* c) {
        Resize(c, 400, 300);
        // Logging starts before the first paint and is stopped before the texts are read, so the
        // drawing of every step in between is covered.
        plat::test::GdiLog log;
        c->Recalculate();
        c->PaintChart(true);
        c->CrossHairOn = true;
        c->Panel2->SetVisible(true);
        // One slot before the axis, one just past its end and one far beyond; with 40 slots the
        // loop adds 0 to 39, 43 moves in all.
        std::vector<int> slots{-1, c->AxisCount, 1 << 20};
        for (int s = 0; s < c->AxisCount && s < 64; ++s) slots.push_back(s);
        for (int slot : slots) {
            // Only the pixel position is clamped to slot 0; the slot itself still arrives as -1.
            c->MoveCursor(slot, win::POINT{c->SlotCentre(std::max(0, slot)), 100});
            c->UpdateInfoWindow();
            // Checked after each move, since a later move may overwrite a bad caption before the
            // final check below.
            for (vcl::TLabel* l : {c->Label18, c->Label19, c->Label12, c->Label13}) {
                const std::string s = l->Caption();
                EXPECT_EQ(s.find("nan"), std::string::npos) << slot << " " << s;
                EXPECT_EQ(s.find("inf"), std::string::npos) << slot << " " << s;
            }
        }
        c->MoveCursor(-1, win::POINT{-1, -1});
        c->DrawPaneTitles(nullptr, true);
        log.stop();
        for (const std::string& t : log.texts()) {
            EXPECT_EQ(t.find("nan"), std::string::npos) << t;
            EXPECT_EQ(t.find("inf"), std::string::npos) << t;
        }
        for (vcl::TLabel* l : {c->Label11, c->Label12, c->Label13, c->Label14, c->Label15, c->Label16, c->Label17,
                               c->Label18, c->Label19, c->Label20}) {
            const std::string s = l->Caption();
            EXPECT_EQ(s.find("nan"), std::string::npos) << s;
            EXPECT_EQ(s.find("inf"), std::string::npos) << s;
        }
    }
};

TEST_F(TechRobust, RandomPaneDataOpensAChart) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    // The fixed seed repeats the same bytes on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        if (!page) MakePage();
        MVCDATA_17& d = *page->panes[0]->paneData;
        auto* bytes = reinterpret_cast<uint8_t*>(&d);
        // The counts, names, overlays, shares and reference lines: random bytes.
        for (size_t i = offsetof(MVCDATA_17, klinePaneCount); i < offsetof(MVCDATA_17, entries); ++i)
            bytes[i] = static_cast<uint8_t>(rng());
        for (size_t i = offsetof(MVCDATA_17, overlayWithoutIndicator); i < offsetof(MVCDATA_17, property); ++i)
            bytes[i] = static_cast<uint8_t>(rng());
        // Rounds 0, 3, 6 and 9 get the readable name "K", its zero byte cutting off the random
        // rest; rounds 1, 5 and 9 start the overlays with the terminator, so round 9 has both.
        if (round % 3 == 0) std::memcpy(d.indicators[0], "K\0", 2);
        if (round % 4 == 1) d.overlays[0] = StkRaw::Terminator();
        d.infoPanelShown = 0;
        TTechForm* c = OpenChart(world->futures());
        ASSERT_NE(c, nullptr);
        // Whatever the random count bytes say, the opened chart must end up with 1 to 6 panes.
        EXPECT_GE(c->PaneCount, 1);
        EXPECT_LE(c->PaneCount, 6);
        Exercise(c);
    }
}

TEST_F(TechRobust, DegenerateContractsAndBars) {
    // No bars at all.
    TTechForm* empty = OpenChart(world->futures());
    ASSERT_NE(empty, nullptr);
    // This has to run before the cu1505 day file is written further down.
    EXPECT_EQ(empty->AxisCount, 0);
    Exercise(empty);
    empty->DoubleClickAt(100, 100);
    EXPECT_FALSE(empty->CrossHairOn && empty->AxisCount == 0 && empty->CursorBar >= 0);
    // A price scale of 0 and bars with values that are not finite.
    const STKPTR zero = chartworld::AddContract(1, "zz1505", 0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::vector<KLINE_REC> bars = viewtest::WaveBars(30);
    bars[3].volume = nan;
    bars[4].volume = inf;
    bars[5].amount = std::numeric_limits<float>::quiet_NaN();
    bars[6].amount = std::numeric_limits<float>::infinity();
    bars[7].volume = -inf;
    bars[8].close = bars[8].open = bars[8].high = bars[8].low = 0;
    bars[9].high = INT32_MAX;
    // The lowest value whose negation still fits in 32 bits.
    bars[10].low = INT32_MIN + 1;
    world->writeDayFile("SQS", "zz1505", bars);
    TTechForm* c = OpenChart(zero);
    ASSERT_NE(c, nullptr);
    Exercise(c);
    // The same bars again under the ordinary contract, so the bad values also meet a price scale
    // other than 0.
    world->writeDayFile("SQS", "cu1505", bars);
    TTechForm* d = OpenChart(world->futures());
    ASSERT_NE(d, nullptr);
    Exercise(d);
    // Tiny and huge clients with these bars.
    for (const win::SIZE s : {win::SIZE{1, 1000}, win::SIZE{1000, 1}, win::SIZE{0, 0}}) {
        // Exercise would set the size back to 400 by 300, so these sizes are painted directly;
        // returning is all that is asked.
        Resize(d, s.cx, s.cy);
        d->Recalculate();
        d->PaintChart(true);
    }
}

}  // namespace
