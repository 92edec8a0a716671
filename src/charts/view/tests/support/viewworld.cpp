/*
 * Builds and takes down the surroundings in which a chart is tested: a main window, a page in it
 * and repeatable day bars. SetUp has to come first, as it resets the toolkit, creates the world
 * and fixes colours and fonts; OpenChart then makes a page if there is none and puts a K-line view
 * into its first pane, and Resize brings that chart to a wanted client size. The page and main
 * window are raw pointers that MakePage allocates; a second MakePage or TearDown deletes them, the
 * page before its main window.
 */
#include "support/viewworld.h"

#include <cstring>

#include "charts/draw/chartstate.h"
#include "marketdata/dataagent.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "win/user.h"

namespace viewtest {

ChartTestMain::ChartTestMain(int width, int height) : vcl::TForm(nullptr) {
    SetFormStyle(vcl::fsMDIForm);
    SetBorderStyle(vcl::bsNone);
    SetBounds(0, 0, width, height);
    SetVisible(true);
}

ChartTestMain::~ChartTestMain() = default;

// Made on first use, since it needs the window's handle; the form owns it.
EToolTip* ChartTestMain::SharedToolTip() {
    if (!tip) tip = std::make_unique<EToolTip>(Handle());
    return tip.get();
}

std::vector<KLINE_REC> WaveBars(int n, int32_t base) {
    std::vector<KLINE_REC> out;
    int y = 2026, m = 1, d = 5, weekday = 1;  // 2026-01-05 is a Monday
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int i = 0; i < n; ++i) {
        // A jitter from i * 37 % 23 rides on a triangle 40 bars long. With the default base, bar 0
        // has open 44940, close 45050, high 45130 and low 44870.
        const int32_t mid = base + static_cast<int32_t>(((i * 37) % 23) * 40 + (i % 40 < 20 ? i % 20 : 20 - i % 20) * 90);
        const int32_t open = mid - 60 + (i % 3) * 40, close = mid + 50 - (i % 4) * 35;
        const int32_t high = std::max(open, close) + 80 + (i % 5) * 10, low = std::min(open, close) - 70 - (i % 7) * 10;
        out.push_back(chartworld::DayBar(y, m, d, open, high, low, close, 1000 + (i * 53) % 900, 500 + i, 12345.5f));
        // Steps one day, then on past Saturday (6) and Sunday (0): bar 4 is Friday the 9th, bar 5
        // Monday the 12th.
        do {
            weekday = (weekday + 1) % 7;
            if (++d > kDays[m - 1]) {
                d = 1;
                if (++m > 12) m = 1, ++y;
            }
        } while (weekday == 0 || weekday == 6);
    }
    return out;
}

void ChartViewTest::SetUp() {
    plat::test::resetVcl();
    plat::test::resetInput();
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    world = std::make_unique<chartworld::World>();
    ConfigureMgr::SetUserFolder("..\\user\\");
    world->tree.makeDir("user");
    world->tree.makeDir("cfg");
    for (int i = 0; i < kUserColorCount; ++i) SystemColorTable[i] = 0xC0C0C0;
    SystemColorTable[0] = 0x000000;
    SystemColorTable[18] = 0x00E600;
    SystemColorTable[20] = 0x3939FF;
    SystemColorTable[3] = 0xFFFFFF;
    SystemColorTable[4] = 0x00FFFF;
    SystemColorTable[5] = 0xFF00FF;
    SystemColorTable[6] = 0x00FF00;
    for (UserFont& f : UserFontTable) {
        // Zeroing first supplies the terminator that the five copied letters lack.
        std::memset(&f, 0, sizeof f);
        std::memcpy(f.face, "Arial", 5);
        f.size = 12;
    }
    KLineMode = -1;
    CreateViewFonts();
}

void ChartViewTest::TearDown() {
    if (page) {
        win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
        delete page;
        page = nullptr;
    }
    delete TranspWnd;
    TranspWnd = nullptr;
    // Both registrations are withdrawn before main is deleted, so neither is left pointing to it.
    SetChartMainWindow(nullptr);
    SetPageMainWindow(nullptr);
    if (main) {
        vcl::Application->SetMainForm(nullptr);
        delete main;
        main = nullptr;
    }
    Pump();
    plat::test::resetVcl();
    world.reset();
    EXPECT_EQ(LivePagingLists(), 0);
    ConfigureMgr::ReleaseInstance();
}

void ChartViewTest::Pump() { plat::test::pumpUntilIdle(); }

void ChartViewTest::MakePage(int w, int h) {
    // A second page of the same test replaces the first (its window would outlive the world).
    if (page) {
        win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
        delete page;
        page = nullptr;
    }
    if (main) {
        vcl::Application->SetMainForm(nullptr);
        delete main;
        main = nullptr;
        Pump();
    }
    main = new ChartTestMain(w, h);
    vcl::Application->SetMainForm(main);
    SetPageMainWindow(main);
    SetChartMainWindow(main);
    page = new TMultiViewMain(main, 1, nullptr);
    Pump();
}

TTechForm* ChartViewTest::OpenChart(const STKPTR& contract, uint8_t period) {
    if (!page) MakePage();
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewKLine, a);
    a.contract = StkRaw::From(contract);
    a.period = period;
    // The side panel stays hidden unless a test shows it.
    if (page->panes[0]->paneData) page->panes[0]->paneData->infoPanelShown = 0;
    page->ReplaceView(page->panes[0], a, 0, 1, 0);
    Pump();
    return Chart();
}

void ChartViewTest::Resize(TTechForm* chart, int w, int h) {
    // The page lays its pane out inside its frames: the main window grows by what is missing.
    for (int round = 0; round < 3; ++round) {
        win::RECT c{};
        win::GetClientRect(chart->Handle(), &c);
        if (c.right == w && c.bottom == h) break;
        // If the chart is 580 by 360 and 700 by 400 is wanted, the main window grows by 120 and
        // 40. When three rounds do not get there, the chart's own bounds are set below.
        main->SetBounds(0, 0, main->Width() + w - c.right, main->Height() + h - c.bottom);
        Pump();
    }
    win::RECT c{};
    win::GetClientRect(chart->Handle(), &c);
    if (c.right != w || c.bottom != h) {
        chart->SetBounds(0, 0, w, h);
        Pump();
    }
    chart->FormResize(chart);
}

}  // namespace viewtest
