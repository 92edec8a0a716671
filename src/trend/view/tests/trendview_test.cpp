// The trend view in a page over a small installed world (a night-trading copper market, an
// index-futures market and a stock-like category): construction and data notices, the contract
// and reload commands, overlays, history recall, the pages and the tick chart's zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/shellstate.h"
#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "plat/test_files.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trend/trendhooks.h"
#include "trend/view/tests/support/trendworld.h"
#include "trend/view/trendform.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqfix/series.h"
#include "zqfix/world.h"

namespace {

using TrendView = trendtest::TrendViewTest;

int TrendViewPresenceAll() { return 1; }
int TrendViewPresenceNone() { return 0; }

// ---- construction and data ------------------------------------------------------------------------

TEST_F(TrendView, ChartCountsFromThePaneData) {
    const struct {
        int32_t stored;
        int32_t panes;
        double share;
    } cases[] = {{0, 2, 0.7}, {1, 1, 1.0}, {2, 2, 0.7}, {3, 2, 0.7}, {4, 2, 0.7}, {7, 1, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TRendForm* v = Open(Copper(), 0, c.stored);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->viewAttr.paneCount, c.panes);
        EXPECT_NEAR(v->m_paneShares[0], c.share, 1e-6);
        EXPECT_NEAR(v->m_trend->m_splitShare, c.share, 1e-6);
        EXPECT_NEAR(v->m_tick->m_splitShare, c.share, 1e-6);
        EXPECT_EQ(v->N7->Checked(), c.panes == 1);
        EXPECT_EQ(v->N8->Checked(), c.panes == 2);
    }
}

TEST_F(TrendView, LiveDayIsLaidOutAndPaintedOnActivation) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->TrendAgent, -1);
    ASSERT_NE(v->m_backBitmap, nullptr);
    ASSERT_EQ(v->m_trend->m_days.size(), 1u);
    EXPECT_GT(v->m_trend->m_days[0]->GetMinuteCount(), 60);
    EXPECT_EQ(v->m_trend->m_days[0]->m_isHistory, 0);
    EXPECT_GT(Inked(v), 500);
    // Input exists once a chart has been laid out.
    EXPECT_TRUE(static_cast<bool>(v->OnKeyDown));
    EXPECT_TRUE(static_cast<bool>(v->OnMouseDown));
    // Two charts under the title line: the price pane, then the volume pane above the axis.
    EXPECT_EQ(v->m_paneRects[0].top, kTrendTitleHeight);
    EXPECT_EQ(v->m_paneRects[1].bottom, v->m_chartRect.bottom - kTrendAxisHeight);
}

TEST_F(TrendView, TickFlagBecomesTheTickChartAfterActivation) {
    TRendForm* v = Open(Index(), trendmode::kTick);
    ASSERT_NE(v, nullptr);
    // Built as a trend view, it asked its page for the tick chart once.
    EXPECT_EQ(v->viewAttr.viewFlags & trendmode::kTickOnActivate, 0);
    EXPECT_EQ(v->viewAttr.viewFlags & trendmode::kTick, trendmode::kTick);
    EXPECT_NE(v->TicksAgent, -1);
    EXPECT_GT(v->m_tick->GetTickCount(), 0);
    EXPECT_GT(Inked(v), 300);
    // The pane menu's 分时图 switches back, and the menu command again to the tick chart.
    v->SwitchTrendMode();
    EXPECT_EQ(v->viewAttr.viewFlags, 0);
    v->N16Click(v->Tickfm);
    EXPECT_EQ(v->viewAttr.viewFlags, trendmode::kTick);
}

TEST_F(TrendView, StockLikeContractClearsEveryMode) {
    const STKPTR stock = StockLike();
    ASSERT_NE(GetNameRecord(stock), nullptr);
    TRendForm* v = Open(stock, trendmode::kTick | trendmode::kDetailPage);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->viewAttr.viewFlags, 0);
    v->OnPanelCommand(28);
    EXPECT_EQ(v->viewAttr.viewFlags, 0);
    v->N16Click(v->Tickfm);
    EXPECT_EQ(v->viewAttr.viewFlags, 0);
}

TEST_F(TrendView, DataNoticesMarkAndTheTimerRelaysOut) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    // A loading percentage draws only the bar.
    const int before = v->m_relayoutCount;
    win::SendMessageA(v->Handle(), UM_DATA_AGENT, 37, v->TrendAgent);
    EXPECT_EQ(v->m_loadPercent, 37u);
    EXPECT_FALSE(v->m_relayoutPending);
    // An index that is none of the view's agents does nothing at all.
    win::SendMessageA(v->Handle(), UM_DATA_AGENT, 0, 63);
    EXPECT_EQ(v->m_loadPercent, 37u);
    // Ten pushes mark once, when the queue has run dry; the timer relays out once.
    for (int i = 0; i < 10; ++i) win::SendMessageA(v->Handle(), UM_DATA_AGENT, 0, v->TrendAgent);
    EXPECT_EQ(v->m_loadPercent, 100u);
    EXPECT_TRUE(v->QuoteFrameWaiting());
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(v->QuoteFrameWaiting());
    EXPECT_TRUE(v->m_relayoutPending);
    EXPECT_EQ(v->m_relayoutCount, before);
    v->Timer1Timer(nullptr);
    v->Timer1Timer(nullptr);
    EXPECT_EQ(v->m_relayoutCount, before + 1);
    EXPECT_FALSE(v->m_relayoutPending);
    // In the trade-detail page the notices relay out without the timer: the notices of one
    // read (sent one after the other, the queue never looked at) once, when it has run dry.
    v->OnPanelCommand(28);
    plat::test::pumpUntilIdle();
    const int paged = v->m_relayoutCount;
    for (int i = 0; i < 3; ++i) win::SendMessageA(v->Handle(), UM_DATA_AGENT, 0, v->TrendAgent);
    EXPECT_EQ(v->m_relayoutCount, paged);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(v->m_relayoutCount, paged + 1);
    EXPECT_FALSE(v->QuoteFrameWaiting());
    EXPECT_FALSE(v->m_relayoutPending);
}

TEST_F(TrendView, ShowContractNotifiesTheMainWindowOnce) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    Pump();
    main->received.clear();
    v->UpdateQuote(1, Copper(), 0, 0);
    Pump();
    EXPECT_EQ(Received(UM_UPDATE_SUBSCRIPTION), 0);
    v->UpdateQuote(1, Copper(1), 0, 0);
    Pump();
    EXPECT_EQ(v->viewAttr.contract.ToStk(), Copper(1));
    EXPECT_EQ(Received(UM_UPDATE_SUBSCRIPTION), 1);
    EXPECT_EQ(Received(win::WM_USER + 1527), 1);
    // While Page Up / Page Down is held nothing is posted; the release posts once.
    main->received.clear();
    win::WORD key = win::VK_NEXT;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    v->FormKeyDown(v, (key = win::VK_NEXT), vcl::TShiftState{});
    Pump();
    EXPECT_EQ(Received(UM_UPDATE_SUBSCRIPTION), 0);
    v->FormKeyUp(v, (key = win::VK_NEXT), vcl::TShiftState{});
    Pump();
    EXPECT_EQ(Received(UM_UPDATE_SUBSCRIPTION), 1);
    EXPECT_FALSE(g_TrendContractStepping);
}

TEST_F(TrendView, PeriodicCodeEightStepsLikePageDown) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const STKPTR before = v->viewAttr.contract.ToStk();
    v->UpdateQuote(8, before, 1, 0);
    Pump();
    EXPECT_EQ(v->viewAttr.contract.ToStk(), before);
    v->UpdateQuote(8, before, 0, 0);
    Pump();
    EXPECT_NE(v->viewAttr.contract.ToStk(), before);
}

TEST_F(TrendView, ContractListOfThreeStepsBackToTheLast) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const STKPTR items[3] = {Copper(0), Copper(1), Copper(2)};
    PagingList* list = NewPagingList(items, 3);
    ASSERT_NE(list, nullptr);
    TakePagingList(list);
    v->paging = list;
    v->pagingIndex = 0;
    win::WORD key = win::VK_PRIOR;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_EQ(v->viewAttr.contract.ToStk(), Copper(2));
    EXPECT_EQ(v->pagingIndex, 2);
    v->FormKeyUp(v, (key = win::VK_PRIOR), vcl::TShiftState{});
}

TEST_F(TrendView, OverlaysRefuseTheEighthTheOwnAndARepeat) {
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    v->AddOverlay(Index(0), true);
    EXPECT_EQ(v->OverlayCount(), 0);
    std::vector<STKPTR> others;
    for (unsigned i = 0; i < Market(2000).contractCount && others.size() < 8; ++i) others.push_back(Copper(static_cast<int>(i)));
    ASSERT_GE(others.size(), 3u);
    v->AddOverlay(others[0], true);
    v->AddOverlay(others[0], true);
    EXPECT_EQ(v->OverlayCount(), 1);
    EXPECT_TRUE(v->HasOverlays());
    EXPECT_EQ(std::string(v->m_overlays->code, strnlen(v->m_overlays->code, 8)).substr(0, 2), "CU");
    EXPECT_NE(v->m_overlays->trendAgent, -1);
    // The remove-all command of the series reaches the view.
    trendhooks::RemoveOverlays(v);
    EXPECT_EQ(v->OverlayCount(), 0);
    EXPECT_FALSE(v->HasOverlays());
}

// An overlay's label fills its eight bytes: a longer code keeps its first eight, upper-cased,
// and the second byte of a two-byte character keeps its case.
TEST_F(TrendView, AnOverlaysLabelHoldsEightBytesOfALongerCode) {
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    TMarketData& m = Market(2000);
    ASSERT_NE(m.extNames, nullptr);
    ASSERT_GE(m.contractCount, 3u);
    struct Row {
        int contract;
        const char* code;
        const char* label;  // eight bytes
    };
    const Row rows[] = {
        {1, "cu1707c42000", "CU1707C4"},
        {2, "\x81\x61\x81\x62xy1", "\x81\x61\x81\x62XY1\0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        std::snprintf(m.extNames[r.contract].code, sizeof m.extNames[r.contract].code, "%s", r.code);
        v->AddOverlay(Copper(r.contract), true);
        const COverlappedStock2* last = v->m_overlays;
        while (last && last->next) last = last->next;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(std::string(last->code, 8), std::string(r.label, 8));
    }
}

TEST_F(TrendView, ReloadWithinTwoSecondsDeletesTheCacheFilesOnce) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    SetClientPresenceReader(TrendViewPresenceAll);
    const IDS* ids = GetNameRecord(Copper());
    const std::string code(ids->code);
    const std::string dir = "data/" + std::string(Market(2000).ShortName()) + "/";
    const std::vector<std::string> files = {dir + "tick/" + code + ".tk1", dir + "trend/" + code + ".tr4",
                                            dir + "tick/" + code + ".nt2"};
    for (const std::string& f : files) tree.writeFile(f, "x");
    main->received.clear();
    v->ReloadData();
    for (const std::string& f : files) EXPECT_FALSE(tree.exists(f)) << f;
    for (const std::string& f : files) tree.writeFile(f, "x");
    v->ReloadData();
    for (const std::string& f : files) EXPECT_TRUE(tree.exists(f)) << f;
    Pump();
    EXPECT_EQ(Received(UM_UPDATE_SUBSCRIPTION), 1);
    // Without the quote client nothing is deleted.
    LastTrendReload() = TrendReloadMemory{};
    SetClientPresenceReader(TrendViewPresenceNone);
    v->ReloadData();
    for (const std::string& f : files) EXPECT_TRUE(tree.exists(f)) << f;
}

TEST_F(TrendView, ReloadOfACodeThatIsNoFileNameDeletesNothing) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    SetClientPresenceReader(TrendViewPresenceAll);
    IDS* ids = GetNameRecord(Copper());
    const std::string dir = "data/" + std::string(Market(2000).ShortName()) + "/";
    tree.writeFile(dir + "x.tk1", "keep");
    tree.writeFile("data/x.tr4", "keep");
    std::strcpy(ids->code, "..\\x");
    v->ReloadData();
    EXPECT_TRUE(tree.exists(dir + "x.tk1"));
    EXPECT_TRUE(tree.exists("data/x.tr4"));
}

// ---- history recall --------------------------------------------------------------------------------

// Opened up by a double click, the side panel's detail list keeps Page Up/Down, Home/End and,
// while the panel is shown, Up/Down from the chart: the contract, the cross and the days stay.
TEST_F(TrendView, KeysOfAnOpenedDetailListLeaveTheChartAlone) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    const STKPTR before = v->viewAttr.contract.ToStk();
    v->GridCursorMode = true;
    v->Panel1->SetVisible(true);
    for (win::WORD k : {win::VK_NEXT, win::VK_PRIOR, win::VK_HOME, win::VK_END, win::VK_DOWN, win::VK_UP}) {
        win::WORD key = k;
        v->FormKeyDown(v, key, vcl::TShiftState{});
        EXPECT_EQ(key, k) << "the list gets key " << k;
        v->FormKeyUp(v, key, vcl::TShiftState{});
        EXPECT_EQ(v->viewAttr.contract.ToStk(), before) << k;
        EXPECT_FALSE(v->m_crossOn) << k;
        EXPECT_EQ(v->m_trend->m_days.size(), 1u) << k;
    }
    // With the panel hidden Up and Down are the chart's again; Page Down stays the list's.
    v->Panel1->SetVisible(false);
    win::WORD key = win::VK_DOWN;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_EQ(v->m_trend->m_days.size(), 2u);
    v->FormKeyDown(v, (key = win::VK_NEXT), vcl::TShiftState{});
    EXPECT_EQ(v->viewAttr.contract.ToStk(), before);
    // Closed again, Page Down steps to the next contract.
    v->GridCursorMode = false;
    v->FormKeyDown(v, (key = win::VK_NEXT), vcl::TShiftState{});
    v->FormKeyUp(v, (key = win::VK_NEXT), vcl::TShiftState{});
    EXPECT_NE(v->viewAttr.contract.ToStk(), before);
}

TEST_F(TrendView, RecallAddsTradingDaysAndTrimsOldOnes) {
    TRendForm* v = Open(Index());
    ASSERT_NE(v, nullptr);
    v->RecallDays(2);  // three days
    ASSERT_EQ(v->m_trend->m_days.size(), 3u);
    v->RecallDays(4);  // five: two more in front
    ASSERT_EQ(v->m_trend->m_days.size(), 5u);
    const CDateTime today = v->m_trend->m_days.back()->m_date;
    int ymd = today.year * 10000 + today.month * 100 + today.day;
    for (int i = 3; i >= 0; --i) {
        ymd = world.prev_trading_day(ymd, 2300);
        const _TickData* d = v->m_trend->m_days[static_cast<size_t>(i)];
        EXPECT_EQ(d->m_date.year * 10000 + d->m_date.month * 100 + d->m_date.day, ymd) << i;
        EXPECT_EQ(d->m_isHistory, 1);
    }
    // The recalled days have their minutes from their history files.
    EXPECT_GT(v->m_trend->m_days[3]->GetMinuteCount(), 100);
    v->RecallDays(1);
    EXPECT_EQ(v->m_trend->m_days.size(), 2u);
    EXPECT_EQ(v->m_trend->m_days.back()->m_isHistory, 0);
    // Up drops the oldest; with the live day alone it does nothing.
    win::WORD key = win::VK_UP;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_EQ(v->m_trend->m_days.size(), 1u);
    v->FormKeyDown(v, (key = win::VK_UP), vcl::TShiftState{});
    EXPECT_EQ(v->m_trend->m_days.size(), 1u);
    // Ignored in the tick chart and in a page.
    v->OnPanelCommand(30);
    v->RecallDays(4);
    EXPECT_EQ(v->m_trend->m_days.size(), 1u);
}

TEST_F(TrendView, ChosenDateSnapsToATradingDayAndAFutureDateIsLive) {
    TRendForm* v = Open(Index());
    ASSERT_NE(v, nullptr);
    const CDateTime live = v->m_trend->m_days[0]->m_date;
    const int today = live.year * 10000 + live.month * 100 + live.day;
    // 2017-06-10 is a Saturday: the Friday before shows.
    v->ShowHistoryDate(PACKED_DATETIME::Make(2017, 6, 10).Value());
    ASSERT_EQ(v->m_trend->m_days.size(), 1u);
    const _TickData* d = v->m_trend->m_days[0];
    EXPECT_EQ(d->m_isHistory, 1);
    EXPECT_EQ(d->m_date.year * 10000 + d->m_date.month * 100 + d->m_date.day, 20170609);
    // Down from the day before the trading day returns to the live day with the agent's data.
    const int before = world.prev_trading_day(today, 2300);
    v->ShowHistoryDate(PACKED_DATETIME::Make(before / 10000, before / 100 % 100, before % 100).Value());
    ASSERT_EQ(v->m_trend->m_days[0]->m_isHistory, 1);
    EXPECT_GT(v->m_trend->m_days[0]->GetMinuteCount(), 100);  // from its history file
    win::WORD key = win::VK_DOWN;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_EQ(v->m_trend->m_days[0]->m_isHistory, 0);
    EXPECT_GT(v->m_trend->m_days[0]->GetMinuteCount(), 60);
    // A future date shows the live day.
    v->ShowHistoryDate(PACKED_DATETIME::Make(2030, 1, 7).Value());
    EXPECT_EQ(v->m_trend->m_days[0]->m_isHistory, 0);
    // A date without a file: an empty day, no crash.
    v->ShowHistoryDate(PACKED_DATETIME::Make(2016, 3, 1).Value());
    EXPECT_EQ(v->m_trend->m_days[0]->m_isHistory, 1);
    EXPECT_LE(v->m_trend->m_days[0]->GetMinuteCount(), 0);
}

TEST(TrendViewGaps, EmptyMinutesTakeThePreviousAndTheFirstTheReference) {
    TREND_REC r[4];
    std::memset(r, 0, sizeof r);
    r[1].price = 500, r[1].volume = 10, r[1].amount = 100, r[1].average = 0, r[1].openInterest = 7;
    r[2].price = 0;
    r[3].price = 510, r[3].volume = 5, r[3].amount = -1;  // falling totals
    TrendFileHeader h{};
    h.prevClose = 480, h.prevSettle = 490, h.prevInterest = 9;
    TREND_REC a[4];
    std::memcpy(a, r, sizeof r);
    TRendForm::FillHistoryGaps(a, 4, h, false);
    // Packed fields are read into locals first.
    const int32_t p0 = a[0].price, avg0 = a[0].average, avg1 = a[1].average, p2 = a[2].price;
    const uint32_t oi0 = a[0].openInterest, oi2 = a[2].openInterest;
    const double v3 = a[3].volume, m3 = a[3].amount;
    EXPECT_EQ(p0, 480);
    EXPECT_EQ(oi0, 9u);
    EXPECT_EQ(avg0, 480);
    EXPECT_EQ(avg1, 480);  // no average: the previous one
    EXPECT_EQ(p2, 500);
    EXPECT_EQ(oi2, 7u);
    EXPECT_EQ(v3, 10);
    EXPECT_EQ(m3, 100);
    TREND_REC b[4];
    std::memcpy(b, r, sizeof r);
    TRendForm::FillHistoryGaps(b, 4, h, true);
    const int32_t settled = b[0].price;
    EXPECT_EQ(settled, 490);  // the settlement for futures-style categories
    h.prevSettle = 0;
    std::memcpy(b, r, sizeof r);
    TRendForm::FillHistoryGaps(b, 4, h, true);
    const int32_t closed = b[0].price;
    EXPECT_EQ(closed, 480);
}

// ---- rows, pages and the tick chart ---------------------------------------------------------------------

TEST(TrendViewRows, PriceToRowYOverTheGrid) {
    GridRow rows[3] = {};
    rows[0].value = 110, rows[0].y1 = 10;
    rows[1].value = 100, rows[1].y1 = 60;
    rows[2].value = 90, rows[2].y1 = 110;
    const struct {
        double v;
        int32_t y;
    } cases[] = {{110, 11}, {120, 11}, {105, 35}, {100, 60}, {90, 108}, {80, 108}, {95, 85}};
    for (const auto& c : cases) EXPECT_EQ(PriceToRowY(3, rows, c.v), c.y) << c.v;
    EXPECT_EQ(PriceToRowY(1, rows, 100), 0);
}

TEST(TrendViewPaging, TradeListPagesFromTheNewest) {
    const win::WORD up = win::VK_PRIOR, down = win::VK_NEXT, home = win::VK_HOME, end = win::VK_END;
    EXPECT_EQ(TRendForm::StepDetailPage(-1, 3, 20, 1000, up), 880);
    EXPECT_EQ(TRendForm::StepDetailPage(-1, 3, 20, 1000, home), 0);
    EXPECT_EQ(TRendForm::StepDetailPage(0, 3, 20, 1000, end), -1);
    EXPECT_EQ(TRendForm::StepDetailPage(0, 3, 20, 1000, down), 60);
    EXPECT_EQ(TRendForm::StepDetailPage(880, 3, 20, 1000, down), -1);
    EXPECT_EQ(TRendForm::StepDetailPage(0, 3, 20, 1000, up), 0);
    EXPECT_EQ(TRendForm::StepDetailPage(-1, 3, 20, 10, home), -1);  // everything fits
    EXPECT_EQ(TRendForm::StepDetailPage(-1, 1, 1, 0, up), 0);
}

TEST_F(TrendView, PagesShowTheirPanelsAndEscReturns) {
    TRendForm* v = Open(Index());
    ASSERT_NE(v, nullptr);
    v->OnPanelCommand(28);
    EXPECT_EQ(v->viewAttr.viewFlags, trendmode::kDetailPage);
    EXPECT_TRUE(v->Panel2->Visible());
    EXPECT_NE(v->TicksAgent, -1);
    EXPECT_EQ(v->OwnerDrawPanel1->Tag, -1);
    EXPECT_NE(std::string(v->Panel5->Caption()).find("PageUp"), std::string::npos);
    v->OnPanelCommand(30);
    EXPECT_EQ(v->viewAttr.viewFlags, trendmode::kPriceVolumePage);
    EXPECT_TRUE(v->Panel3->Visible());
    EXPECT_FALSE(v->Panel2->Visible());
    EXPECT_GT(v->DrawGrid2->RowCount(), 1);
    EXPECT_EQ(v->DrawGrid2->FixedRows(), 1);
    EXPECT_TRUE(v->DrawGrid3->Visible());  // futures: the natures
    EXPECT_EQ(v->DrawGrid3->RowCount(), 9);
    // Both grids show their first column (the prices, the nature names) at their left edge.
    for (vcl::TDrawGrid* g : {v->DrawGrid2, v->DrawGrid3}) {
        const vcl::TRect price = g->CellRect(0, 1);
        EXPECT_EQ(price.Left, 0);
        EXPECT_GT(price.Right, price.Left);
    }
    win::WORD key = win::VK_ESCAPE;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_EQ(v->viewAttr.viewFlags, 0);
    EXPECT_FALSE(v->Panel3->Visible());
    // Esc with nothing to leave goes back through the page.
    main->received.clear();
    v->FormKeyDown(v, (key = win::VK_ESCAPE), vcl::TShiftState{});
    Pump();
    EXPECT_NE(dynamic_cast<TRendForm*>(page->panes[0]), v);
}

// The ticks agent holds each trade's own volume: the list's 现手 is that volume in hands.
TEST_F(TrendView, TheTradeListShowsEachTradesOwnVolume) {
    TRendForm* v = Open(Copper());
    ASSERT_NE(v, nullptr);
    v->OnPanelCommand(28);
    Pump();
    ASSERT_NE(v->TicksAgent, -1);
    void* records = nullptr;
    int n = 0;
    CDataAgent::GetData(v->TicksAgent, records, n);
    const auto* ticks = static_cast<const TICK_REC*>(records);
    ASSERT_NE(ticks, nullptr);
    ASSERT_GT(n, 6);
    const double divisor = VolumeDivisor(GetNameRecord(Copper()));
    v->OwnerDrawPanel1->Tag = 0;  // from the first trade of the day
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(dc, v->OwnerDrawPanel1->Width(), v->OwnerDrawPanel1->Height());
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    win::RECT area{0, 0, v->OwnerDrawPanel1->Width(), v->OwnerDrawPanel1->Height()};
    std::vector<std::string> texts;
    {
        plat::test::GdiLog log;
        v->OwnerDrawPanel1Draw(v->OwnerDrawPanel1, dc, &area);
        texts = log.texts();
    }
    win::SelectObject(dc, old);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    // The first group: its header (时间 价格 涨跌 现手 开仓 平仓 性质), then seven texts a trade.
    const auto header = std::find(texts.begin(), texts.end(), std::string("性质"));
    ASSERT_NE(header, texts.end());
    const size_t base = static_cast<size_t>(header - texts.begin()) + 1;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(base + 7 * i + 3, texts.size());
        char want[32];
        std::snprintf(want, sizeof want, "%.0f", ticks[i].volume / divisor);
        EXPECT_EQ(texts[base + 7 * i + 3], want);
    }
}

// The average line is drawn at its own price: while it is shown the day's running average of
// every visible tick lies inside the price range (an average outside it would lie flat on the
// pane's edge row); with it hidden the range is the ticks' own.
TEST_F(TrendView, TheTickChartsRangeHoldsItsShownAverage) {
    TRendForm* v = Open(Copper(), trendmode::kTick);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->viewAttr.viewFlags & trendmode::kTick);
    // The day's last trades a long way above the rest: the day's average lies below them.
    void* records = nullptr;
    int n = 0;
    ASSERT_NE(v->TicksAgent, -1);
    CDataAgent::GetData(v->TicksAgent, records, n);
    ASSERT_GT(n, 400);
    auto* ticks = static_cast<TICK_REC*>(records);
    for (int i = n - 300; i < n; ++i) ticks[i].price = ticks[i].price + 2000;
    v->Relayout(true);
    Pump();
    const _Tick& tick = *v->m_tick;
    ASSERT_GT(tick.GetVisibleCount(), 10);
    ASSERT_LT(tick.GetVisibleCount(), 300);
    ASSERT_NE(tick.GetAvgPoints(), nullptr);
    auto averageOutside = [&tick] {
        int outside = 0;
        for (int i = 0; i < tick.GetVisibleCount(); ++i) {
            const double avg = tick.GetAvgPoints()[i].value;
            if (avg < tick.m_bottomPrice || avg > tick.m_topPrice) ++outside;
        }
        return outside;
    };
    EXPECT_EQ(averageOutside(), 0);
    // Hidden through the display settings: the range follows the visible ticks alone.
    ConfigureMgr::GetInstance()->WriteInt(6, "UI", "Property", static_cast<int>(v->viewAttr.property | ViewProperty::kTickNoAverage));
    v->ResetViewAttr();
    Pump();
    EXPECT_GT(averageOutside(), 0);
}

TEST_F(TrendView, TickZoomLevelsAndKeys) {
    TRendForm* v = Open(Index(), trendmode::kTick);
    ASSERT_NE(v, nullptr);
    const struct {
        int level;
        float zoom;
    } levels[] = {{0, 0.25f}, {1, 0.5f}, {2, 1.0f}, {6, 5.0f}};
    for (const auto& l : levels) {
        v->SetTickZoom(l.level);
        EXPECT_FLOAT_EQ(v->m_tick->m_zoom, l.zoom) << l.level;
    }
    v->SetTickZoom(0);
    const float expected[] = {0.5f, 1.0f, 2.0f};
    for (float z : expected) {
        win::WORD key = win::VK_UP;
        v->FormKeyDown(v, key, vcl::TShiftState{});
        EXPECT_FLOAT_EQ(v->m_tick->m_zoom, z);
    }
    win::WORD key = win::VK_DOWN;
    v->FormKeyDown(v, key, vcl::TShiftState{});
    EXPECT_FLOAT_EQ(v->m_tick->m_zoom, 1.0f);
}

}  // namespace

namespace {

// Answers the next pop-up menu of this thread: records its items as shown and presses the keys,
// one at each idle moment of the menu loop.
class TrendMenuKeys {
public:
    explicit TrendMenuKeys(std::vector<win::UINT> keys) : keys_(std::move(keys)) {
        current_ = this;
        hook_ = win::SetWindowsHookExA(win::WH_CALLWNDPROC, &TrendMenuKeys::Hook, nullptr, win::GetCurrentThreadId());
    }
    ~TrendMenuKeys() {
        win::UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    std::vector<std::string> captions;  // "*" in front of a checked item, "~" of a greyed one
    bool opened = false;

private:
    static win::LRESULT Hook(int code, win::WPARAM wp, win::LPARAM lp) {
        if (code == win::HC_ACTION && current_) current_->Seen(*reinterpret_cast<const win::CWPSTRUCT*>(lp));
        return win::CallNextHookEx(current_ ? current_->hook_ : nullptr, code, wp, lp);
    }
    void Seen(const win::CWPSTRUCT& c) {
        if (c.message == win::WM_INITMENUPOPUP && !opened) {
            opened = true;
            const auto menu = reinterpret_cast<win::HMENU>(c.wParam);
            for (int i = 0; i < win::GetMenuItemCount(menu); ++i) {
                char text[128] = {};
                win::GetMenuStringA(menu, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
                const win::UINT state = win::GetMenuState(menu, static_cast<win::UINT>(i), win::MF_BYPOSITION);
                std::string s = (state & win::MF_CHECKED) ? "*" : "";
                if (state & win::MF_GRAYED) s += "~";
                captions.push_back(s + text);
            }
        } else if (c.message == win::WM_ENTERIDLE && next_ < keys_.size()) {
            plat::test::key(keys_[next_++]);
        }
    }
    std::vector<win::UINT> keys_;
    size_t next_ = 0;
    win::HHOOK hook_ = nullptr;
    static inline TrendMenuKeys* current_ = nullptr;
};

std::string TrendMenuName(const STKPTR& stk) {
    const IDS* ids = GetNameRecord(stk);
    return ids ? std::string(ids->name, strnlen(ids->name, sizeof ids->name)) : "";
}

TEST_F(TrendView, TheOverlayButtonsMenuOffersTheProductAndTogglesItsContracts) {
    TRendForm* v = Open(Index(0));
    ASSERT_NE(v, nullptr);
    v->AddOverlay(Index(1), true);
    v->AddOverlay(Index(2), true);
    ASSERT_EQ(v->OverlayCount(), 2);
    // The default key 0401 applies to the index futures: every 0401 contract of market 2300,
    // the overlaid ones checked, then the picker and the cancel entries.
    std::vector<std::string> listed;
    {
        TrendMenuKeys run({win::VK_DOWN, win::VK_DOWN, win::VK_RETURN});  // the second entry: Index(1)
        v->OverlayPopup();
        ASSERT_TRUE(run.opened);
        listed = run.captions;
    }
    ASSERT_GE(listed.size(), 6u);
    EXPECT_EQ(listed[0], TrendMenuName(Index(0)));
    EXPECT_EQ(listed[1], "*" + TrendMenuName(Index(1)));
    EXPECT_EQ(listed[2], "*" + TrendMenuName(Index(2)));
    EXPECT_EQ(listed[listed.size() - 2], "选择商品 (&S)");
    EXPECT_EQ(listed.back(), "取消叠加 (&C)");
    // Choosing an overlaid contract removed it alone.
    ASSERT_EQ(v->OverlayCount(), 1);
    EXPECT_EQ(v->m_overlays->contract, Index(2));
    EXPECT_NE(v->m_overlays->trendAgent, -1);
    {
        TrendMenuKeys run({win::VK_DOWN, win::VK_DOWN, win::VK_RETURN});  // Index(1) again: added
        v->OverlayPopup();
    }
    ASSERT_EQ(v->OverlayCount(), 2);
    EXPECT_EQ(v->m_overlays->next->contract, Index(1));
    {
        TrendMenuKeys run({win::VK_UP, win::VK_RETURN});  // from the bottom: 取消叠加
        v->OverlayPopup();
    }
    EXPECT_EQ(v->OverlayCount(), 0);
    EXPECT_FALSE(v->HasOverlays());
    // Esc chooses nothing.
    {
        TrendMenuKeys run({win::VK_ESCAPE});
        v->OverlayPopup();
        EXPECT_TRUE(run.opened);
    }
    EXPECT_EQ(v->OverlayCount(), 0);
    // No key applies to copper and nothing is overlaid: the two commands, the cancel greyed.
    TRendForm* c = Open(Copper());
    ASSERT_NE(c, nullptr);
    TrendMenuKeys run({win::VK_ESCAPE});
    c->OverlayPopup();
    EXPECT_EQ(run.captions, (std::vector<std::string>{"选择商品 (&S)", "~取消叠加 (&C)"}));
}

}  // namespace
