// The trend view's test world: a night-trading copper market (2000), an index-futures market
// (2300) with a stock-like category (type 10), installed with their series and market clocks an
// hour and a half into the session, and a page of the chart test main window with one pane.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "controls/shellstate.h"
#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trend/trendhooks.h"
#include "trend/view/trendform.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqfix/series.h"
#include "zqfix/world.h"

namespace trendtest {

// Session hours run on past 24 for the night market: 2500 is 01:00 and 3900 is 15:00 after
// midnight. The fixture's helpers look up the ids 2000 and 2300, so these must stay.
inline constexpr const char* kTrendViewWorld = R"([World]
Name=trendview  Seed=17  RefDay=2017-06-15  HistoryStart=2017-01-03  Revision=1
Version=50030002  BrokerID=8888  DemoUser=demo
[Holidays 2017]
Days=01-02,01-27..02-02,04-03,04-04,05-01,05-29,05-30,10-02..10-06
[Market 2000]
Short=SQ  Name=SHFE  Type=1  Zone=8  Capacity=64  Open=2100  Close=3900  Exchange=SHFE
[Category 2000 CU]
Type=100  Name=CU  Group=CU  Sessions=2100-2500,3300-3415,3430-3530,3730-3900
[Market 2300]
Short=ZJ  Name=CFFEX  Type=1  Zone=8  Capacity=64  Open=0930  Close=1515  Exchange=CFFEX
[Category 2300 GZQH]
Type=101  Name=GZQH  Group=GZQH  Sessions=0930-1130,1300-1500
[Category 2300 IDX]
Type=10  Name=IDX  Group=IDX  Sessions=0930-1130,1300-1500
[Product cu]
Market=2000 Category=CU Months=consecutive:12 Ltd=shfe15 Multiplier=5 Tick=10 Scale=1 Decimals=0
Limit=3% Anchor=46000 QuoteCode=CU{YYMM} ExtName=cu{YYMM} Name=CU{YYMM}
[Product IF]
Market=2300 Category=GZQH Months=near2+quarter2 Ltd=fri3 Multiplier=300 Tick=0.2 Scale=10 Decimals=1
Limit=10% Anchor=3550 QuoteCode=0401{MM} ExtName=IF{YYMM} Name=IF{YYMM}
[Product SZ]
Market=2300 Category=IDX Months=consecutive:1 Ltd=fri3 Multiplier=1 Tick=0.01 Scale=100 Decimals=2
Limit=10% Anchor=3300 QuoteCode=IX{MM} ExtName=IX{YYMM} Name=IX{YYMM}
[QuoteUser demo]
Password=demo Broker=-1 Protocols=1,2 Expiry=2099-12-31
)";

inline int TrendViewPresenceAll() { return 1; }
inline int TrendViewPresenceNone() { return 0; }

// Markets, data agents and configuration are process-wide, so SetUp and TearDown both clear them
// and no test sees another's. A derived class changes contractsPerMarket in its constructor,
// because SetUp already reads it.
class TrendViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        ClearDataAgents();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        SetMarketLoadSteps(MarketLoadSteps{});
        zqfix::InstallOptions opt;
        opt.series = true;
        opt.series_options.contracts_per_market = contractsPerMarket;
        // Ninety minutes of data, matching the hour and a half added to the market clocks below;
        // change both together.
        opt.series_options.elapsed = 90;
        opt.series_options.history_days = 6;
        opt.series_options.day_history_days = 6;
        opt.series_options.minute_days = 1;
        zqfix::install(world, tree.root(), opt);
        // Built only after the install has written the tree, so that there are files to load; a
        // load status other than 0 ends the set-up here.
        io = std::make_unique<TDataIO>(nullptr);
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        // Zones are paired by index, so the loaded markets must stand in the same order as those
        // in the world text.
        for (unsigned i = 0; i < GetMarketCount(); ++i) SetMarketTimeZone(i, world.markets[i].zone);
        for (unsigned i = 0; i < GetMarketCount(); ++i) {
            TMarketData& m = *g_Markets[i];
            // The clock is taken from the trend file of the market's first contract, whose header
            // holds the start time. The size check keeps the copy below from reading past a short
            // file.
            const std::string tr4 = tree.readFile("data/" + std::string(m.ShortName()) + "/trend/" + m.GetIds(0)->code + ".tr4");
            ASSERT_GE(tr4.size(), sizeof(TrendFileHeader)) << m.ShortName();
            TrendFileHeader head;
            std::memcpy(&head, tr4.data(), sizeof head);
            CDateTime now = head.started;
            // A start of 09:30 becomes 10:60 and then 11:00. The hour is not carried into the
            // date, so the start must lie before 22:30.
            now.hour += 1;
            now.minute += 30;
            if (now.minute >= 60) now.minute -= 60, now.hour += 1;
            m.status = 2;
            SetServerTime(m, now);
            UpdateTradingDate(m);
        }
        // The market load purged the day's files against the computer's clock: written again
        // for the clocks just set.
        zqfix::write_series(world, tree.root(), world.ref_day, opt.series_options);
        for (int i = 0; i < kUserColorCount; ++i) SystemColorTable[i] = 0xC0C0C0;
        SystemColorTable[0] = 0x000000;
        SystemColorTable[43] = 0xFFFFFF;
        // Zeroing the record first also supplies the terminator after the five letters of the face
        // name.
        for (UserFont& f : UserFontTable) {
            std::memset(&f, 0, sizeof f);
            std::memcpy(f.face, "Arial", 5);
            f.size = 12;
        }
        // Comes after the font table and font source are set; a test that changes the source calls
        // it again, as the benchmark does.
        CreateViewFonts();
        RegisterTrendViews();
        main = new viewtest::ChartTestMain(700, 460);
        // The main window is announced to the application, the pages, the charts and the trend
        // hooks before the page is built on it.
        vcl::Application->SetMainForm(main);
        SetPageMainWindow(main);
        SetChartMainWindow(main);
        trendhooks::SetMainWindow(main->Handle());
        page = new TMultiViewMain(main, 1, nullptr);
        Pump();
        // Cleared after the pump, so that neither an earlier test nor the page's own start leaves
        // anything remembered.
        LastTrendReload() = TrendReloadMemory{};
    }
    void TearDown() override {
        // The pointers are tested because TearDown also runs when an assertion stopped SetUp
        // before the windows existed. The page goes first, as it was built on the main window.
        if (page) {
            win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
            delete page;
            page = nullptr;
        }
        // These globals still point at the main window, so they are emptied before it is deleted
        // below.
        SetChartMainWindow(nullptr);
        SetPageMainWindow(nullptr);
        trendhooks::SetMainWindow(nullptr);
        trendhooks::SetRemoveOverlays(nullptr);
        SetClientPresenceReader(nullptr);
        if (main) {
            vcl::Application->SetMainForm(nullptr);
            delete main;
            main = nullptr;
        }
        // Messages still queued are handled while the markets and the data loader exist.
        Pump();
        plat::test::resetVcl();
        // Must come before DestroyAllMarkets, since the loop needs the market count; it puts back
        // zone 8 whatever zones the world used.
        for (unsigned i = 0; i < GetMarketCount(); ++i) SetMarketTimeZone(i, 8);
        ClearDataAgents();
        io.reset();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    void Pump() { plat::test::pumpUntilIdle(); }
    // The lookup is dereferenced unchecked, so the id must be that of a loaded market.
    TMarketData& Market(uint16_t id) { return *FindMarketById(id); }
    STKPTR Copper(int i = 0) { return STKPTR(Market(2000).marketIndex, 0, static_cast<uint16_t>(i)); }
    // The number counts through the whole market, stock-like contract included, so a caller
    // wanting only futures compares with StockLike(), as the benchmark does. It is not checked
    // against the contract count.
    STKPTR Index(int i = 0) { return STKPTR(Market(2300).marketIndex, 0, static_cast<uint16_t>(i)); }
    // The stock-like contract (category type 10).
    STKPTR StockLike() {
        TMarketData& m = Market(2300);
        // Takes the first contract whose category passes the test; without one the caller gets a
        // default STKPTR.
        for (unsigned c = 0; c < m.contractCount; ++c)
            if (m.IsCategory10_40_120(m.GetContractCategory(c))) return STKPTR(m.marketIndex, m.GetContractCategory(c), static_cast<uint16_t>(c));
        return STKPTR();
    }

    TRendForm* Open(const STKPTR& contract, int32_t flags = 0, int32_t paneCount = -1) {
        VIEW_ATTR_15 a;
        FillDefaultViewAttr(kViewTrend, a);
        a.contract = StkRaw::From(contract);
        a.viewFlags = flags;
        // The pane's settings are changed before the view is replaced, so that the new view starts
        // with them. A negative paneCount leaves the stored number alone.
        if (page->panes[0]->paneData) {
            page->panes[0]->paneData->infoPanelShown = 0;
            if (paneCount >= 0) page->panes[0]->paneData->trendPaneCount = paneCount;
        }
        page->ReplaceView(page->panes[0], a, 0, 1, 0);
        Pump();
        // Looked up again because ReplaceView may put another object into the pane; null when what
        // stands there is not a trend view.
        return View();
    }
    TRendForm* View() { return page ? dynamic_cast<TRendForm*>(page->panes[0]) : nullptr; }
    // Counts from the main window's creation, so a test after one action compares the numbers
    // before and after it.
    int Received(win::UINT msg) const { return static_cast<int>(std::count(main->received.begin(), main->received.end(), msg)); }

    // Pixels of the back buffer that differ from the background.
    static int Inked(TRendForm* v) {
        if (!v->m_backBitmap) return 0;
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        win::HGDIOBJ old = win::SelectObject(dc, v->m_backBitmap);
        int n = 0;
        // Steps of two both ways read about a quarter of the pixels, so the result serves for
        // comparison and a thin line may be missed. Black counts as background, the value SetUp
        // gives colour 0.
        for (int y = v->m_chartRect.top; y < v->m_chartRect.bottom; y += 2)
            for (int x = v->m_chartRect.left; x < v->m_chartRect.right; x += 2)
                if ((win::GetPixel(dc, x, y) & 0xFFFFFF) != 0) ++n;
        // The view's bitmap is taken out of the temporary DC before that is deleted; the bitmap
        // stays the view's own.
        win::SelectObject(dc, old);
        win::DeleteDC(dc);
        return n;
    }

    // Contracts written per market (a benchmark asks for more).
    int contractsPerMarket = 3;
    zqfix::World world = zqfix::World::parse(kTrendViewWorld);
    // Declared before io, so the files outlive the loader when the members are destroyed in
    // reverse order.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::unique_ptr<TDataIO> io;
    viewtest::ChartTestMain* main = nullptr;
    TMultiViewMain* page = nullptr;
};

}  // namespace trendtest
