// The main window's timers: the one-second housekeeping, the subscription debounce and news
// ticker, and the bound of a re-login attempt; the reload after a market's code table.
#include <cstdlib>
#include <cstring>
#include <string>

#include "analytics/calccenter.h"
#include "analytics/commoncalculator.h"
#include "charts/view/drawview.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "marketdata/dataagent.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/marketclock.h"
#include "marketdata/sbstockdatacenter.h"
#include "marketdata/usermarket.h"
#include "network/normalclnt.h"
#include "network/relogin.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "shell/mframe.h"
#include "controls/shellstate.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace vcl;

// Runs the window's periodic work from three timers and reloads dependent data when a market's
// code table arrives. Timer1Timer counts seconds in HousekeepingTicks and derives the slower jobs
// from it: heartbeats, re-login attempts, view notices and code-table requests. Timer2Timer delays
// subscription updates and moves the news ticker, and Timer3Timer ends a re-login attempt that
// took too long. OnCodeTableLoaded saves what refers to the old tables, rebuilds them in a fixed
// order and then restores it.
uint32_t UpdateCheckTicks = 0;
uint32_t HousekeepingTicks = 0;
uint32_t LastSortBroadcast = 0;
uint32_t LastPageBroadcast = 0;
uint32_t LastRefreshBroadcast = 0;
// Seconds left until a market's code table is requested, indexed by market; 0 means nothing is
// scheduled.
int32_t CodeTableCountdown[256] = {};
bool CodeTableFastRearm = false;
int32_t SortTime = 30;
int32_t PageTime = 15;
int32_t RefreshTime = 30;
std::vector<TCustomForm*> PopupDialogs;
bool TradeCloseDeferred = false;

namespace {

constexpr unsigned kStatusIndexCentre = 2;
constexpr unsigned kMframeTimersOptionsCentre = 1;
constexpr unsigned kBondsCentre = 3;

// Stands in the contract argument of notices that concern no single contract.
const STKPTR kNoContract(0, 0, 0);

}  // namespace

// The three values are compared with HousekeepingTicks and so count seconds. A value of 0 or less
// makes its notice due on each tick.
void TMFrame::LoadRefreshIntervals() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    SortTime = cfg->GetInt(kSettingIni, "Parameter", "SortTime", 30);
    PageTime = cfg->GetInt(kSettingIni, "Parameter", "PageTime", 15);
    RefreshTime = cfg->GetInt(kSettingIni, "Parameter", "RefreshTime", 30);
}

void TMFrame::Timer1Timer(TObject*) {
    ++ticks_;
    if (startupDone_ && onStarted) {
        // The callback is moved out and cleared before it runs, so it cannot run twice, even if it
        // leads back into this timer.
        std::function<void()> once = std::move(onStarted);
        onStarted = nullptr;
        once();
    }
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // Update check; an interval below one minute switches the periodic check off.
    ++UpdateCheckTicks;
    if (cfg->GetCachedInt(kSettingIni, "LiveUpdate", "AutoCheckUpdate", 1) != 0) {
        const int minutes = cfg->GetCachedInt(kSettingIni, "LiveUpdate", "AutoCheckUpdateInterval", 15);
        // With 15 minutes this is true at each 900th tick. The test for at least 1 has to come
        // first, as it also keeps the modulo from dividing by zero.
        if (minutes >= 1 && UpdateCheckTicks % (static_cast<uint32_t>(minutes) * 60u) == 0) LaunchUpdater("-TimingStartup");
    }
    const uint32_t now = win::GetTickCount();
    // A disabled active window: a property sheet is enabled again, anything else gives way.
    if (win::HWND active = win::GetActiveWindow(); active && !win::IsWindowEnabled(active)) {
        char text[8] = {};
        char cls[16] = {};
        win::GetWindowTextA(active, text, sizeof text);
        win::GetClassNameA(active, cls, sizeof cls);
        if (!std::strcmp(text, "属性") && !std::strcmp(cls, "#32770")) win::EnableWindow(active, 1);
        else if (win::HWND next = win::GetWindow(active, win::GW_HWNDNEXT)) win::SetActiveWindow(next);
    }
    ++HousekeepingTicks;
    // The trade window's idle lock.
    OnTradeIdleCheck();
    // Heartbeats.
    const bool info = HasInfoClient();
    const bool push = HasPushClient();
    bool pushSent = false;
    // Sent once the push link has been quiet for 10 seconds. pushSent keeps the 57-second round
    // below from sending a second one in the same tick.
    if (push && IsTickElapsed(PushLastActivity(), now, 10000)) {
        SendPushHeartbeat();
        pushSent = true;
    }
    if (HousekeepingTicks % 57 == 0) {
        if (info) SendInfoHeartbeat();
        if (push && !pushSent) SendPushHeartbeat();
    }
    // The clock read again: a keep-alive just sent is younger than `now`.
    WatchLinks(win::GetTickCount());
    // Staggered code-table requests.
    for (int i = 0; i < 256; ++i)
        if (CodeTableCountdown[i] != 0 && --CodeTableCountdown[i] == 0 && HasInfoClient()) RequestCodeTable(i);
    // The connection light runs along the brand text.
    if (info && push) {
        const bool slow = PushSlow();
        // The sign of the light state tells the link's condition, negative for a slow push, and
        // its size is the position along the brand text. A change of condition keeps the light
        // moving: 3 becomes -4 when the push turns slow, and -3 becomes 4 when it recovers. 0
        // means not yet connected.
        int& t = LightState;
        if (t == 0) {
            LightHint = slow ? "已联机，行情堵塞" : "已联机，网络正常";
            t = slow ? -1 : 1;
        } else if (t > 0) {
            if (slow) {
                LightHint = "已联机，行情堵塞";
                t = -(t + 1);
            } else {
                t = t + 1;
            }
        } else {
            if (slow) {
                t = t - 1;
            } else {
                LightHint = "已联机，网络正常";
                t = 1 - t;
            }
        }
        const int len = static_cast<int>(BrandText.size());
        // Positions run from 1 to the text length: with 4 characters, 5 wraps to 1 and -5 to -1.
        if (t == len + 1) t = 1;
        else if (t == -(len + 1)) t = -1;
    }
    // The light, its hint and the clock show the new second.
    if (Panel5) {
        Panel5->Hint = LightHint;
        Panel5->Invalidate();
    }
    if (Panel6) Panel6->Invalidate();
    // Re-login supervision while a client is missing.
    if (!info || !push) {
        win::SYSTEMTIME utc{};
        win::GetSystemTime(&utc);
        // Minutes since midnight in UTC, so 13:45 gives 825.
        ServerTime = utc.wHour * 60 + utc.wMinute;
        const bool held = ReconnectHoldMs() != 0 && !IsTickElapsed(reconnectHoldFrom_, now, ReconnectHoldMs());
        // The hold applies just to a sequence that has not used an attempt yet; one already under
        // way goes on.
        if (held && ReconnectLeft == ArmedReconnectCount()) {
            // The links keep closing soon after each login: the next sequence waits.
        } else if (ReconnectJustArmed()) {
            LaunchSpeedTester();
            FailoverLeft = cfg->GetCachedInt(kServerIni, "Option", "BackupServerCount", 5);
            --ReconnectLeft;
            LightState = 0;
            LightHint = "未联机";
            StartReLoginAttempt();
        } else if (HousekeepingTicks % 5 == 0) {
            // One attempt per five-second mark. With 2 left, two marks start attempts and the
            // third gives up: it stops the bound timer, drops the attempt and posts UM_LINK_LOST.
            // The -1 set there matches neither branch, so the message is posted once per sequence.
            if (ReconnectLeft > 0) {
                --ReconnectLeft;
                StartReLoginAttempt();
            } else if (ReconnectLeft == 0) {
                Timer3->SetEnabled(false);
                DropReLogin();
                ReconnectLeft = -1;
                win::PostMessageA(Handle(), UM_LINK_LOST, 1, 0);
            }
        }
    }
    // Periodic notices to the views.
    if (static_cast<int32_t>(HousekeepingTicks - LastSortBroadcast) >= SortTime) {
        LastSortBroadcast = HousekeepingTicks;
        BroadcastToViews(8, kNoContract, 1, 0);
    }
    // LastPageBroadcast stands still while CycleQuotes is off, so after a long pause the first
    // page change comes with the next tick.
    if (CycleQuotes && static_cast<int32_t>(HousekeepingTicks - LastPageBroadcast) >= PageTime) {
        LastPageBroadcast = HousekeepingTicks;
        BroadcastToViews(8, kNoContract, 0, 0);
    }
    if (static_cast<int32_t>(HousekeepingTicks - LastRefreshBroadcast) >= RefreshTime) {
        LastRefreshBroadcast = HousekeepingTicks;
        BroadcastToViews(8, kNoContract, 2, 0);
    }
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
            TMultiViewChild* pane = Page->panes[i];
            if (pane->viewAttr.kind == kViewKLine || pane->viewAttr.kind == kViewTrend)
                pane->UpdateQuote(8, kNoContract, 3, 0);
        }
    // Re-arm of the code-table countdowns.
    if (HousekeepingTicks % 60 == 0 || CodeTableFastRearm) {
        std::srand(now);
        for (unsigned i = 0; i < GetMarketCount() && i < 256; ++i) {
            TMarketData* m = GetMarket(i);
            if (!m || !m->CodeTableDue) continue;
            // A random wait of 1 to 300 seconds spreads the requests of several due markets. The
            // fast flag gives 3 seconds to the first due market found and is then cleared; with no
            // market due it stays set for the next tick.
            CodeTableCountdown[i] = CodeTableFastRearm ? 3 : std::rand() % 300 + 1;
            CodeTableFastRearm = false;
            // Clearing the mark keeps the next re-arm from restarting a countdown that is already
            // running.
            m->CodeTableDue = 0;
        }
    }
    if (AlarmEngine) AlarmEngine->OnTimer();
    OnTradeTimer();
    // The idle lock and the order-entry focus belong to a logged-in trade window; no trader
    // library is bound yet, so neither applies.
}

void TMFrame::Timer2Timer(TObject*) {
    if (SubscriptionPendingTick != 0 && IsTickElapsed(SubscriptionPendingTick, win::GetTickCount(), 350)) {
        // Cleared before the message is sent: SendMessageA returns after the handler has run, and
        // a request noted by that handler must not be wiped out.
        SubscriptionPendingTick = 0;
        win::SendMessageA(Handle(), UM_UPDATE_SUBSCRIPTION, 0, 0);
    }
    if (TickerLines) {
        ++TickerOffset;
        // A line is done when it has crossed the panel and left it completely: with a panel of 400
        // and a line of 250, after 650 steps. If another line follows, the finished one is freed
        // and the next begins at offset 370; the last line starts again from 0.
        if (TickerOffset >= TickerLines->width + TickerPanelWidth) {
            TickerOffset = 0;
            if (TickerLines->next) {
                TickerLine* head = TickerLines;
                TickerLines = head->next;
                GuardedFree(head);
                TickerOffset = TickerPanelWidth - 30;
            }
        }
        if (Panel1) Panel1->Invalidate();
    }
}

// Works as a one-shot bound: it switches itself off before dropping the attempt.
void TMFrame::Timer3Timer(TObject*) {
    Timer3->SetEnabled(false);
    DropReLogin();
}

// ---- the reload after a market's code table ---------------------------------------------------

void TMFrame::ReloadStatusIndexes(int market) {
    Hub("ReloadStatusIndexes " + std::to_string(market));
    if (market < 0 || static_cast<unsigned>(market) >= GetMarketCount()) return;
    CommonDataCenter* c = DataCenter::GetInstance()->GetCenter(kStatusIndexCentre);
    if (!c) return;
    // Only a market the status bar shows (or names) changes its entries.
    if (const auto* entries = dynamic_cast<const SBStockDataCenter*>(c);
        entries && !entries->RefersToMarket(static_cast<unsigned>(market)))
        return;
    c->Load(nullptr);
    Hub("status indexes reloaded");
}

// The order of the steps matters: the strip's block title and the alarms are saved before the day
// reset and the block rebuild, and the views are refreshed after the data they read. The Hub lines
// carry the step numbers, so a trace shows how far a reload got.
void TMFrame::OnCodeTableLoaded(int market) {
    Hub("OnCodeTableLoaded " + std::to_string(market));
    if (market < 0 || static_cast<unsigned>(market) >= GetMarketCount()) return;
    TMarketData* m = GetMarket(static_cast<unsigned>(market));
    if (!m) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // Read once at the start, so that saving and restoring the strip's block go together.
    const bool strip = Q1->Checked();
    // 1: the strip's block is kept by its title, the block objects are rebuilt below.
    if (strip) {
        cfg->WriteString(kSettingIni, "Parameter", "QuoteBlock", StripBlock ? StripBlock->title : "");
        Hub("1 strip block saved");
    }
    if (AlarmEngine && m->marketId == 2000) {
        AlarmEngine->Save();
        Hub("2 alarms saved");
    }
    ResetForNewDay(*m);
    Hub("3 new day");
    if (CommonDataCenter* c = DataCenter::GetInstance()->GetCenter(kBondsCentre)) c->Load(nullptr);
    Hub("4 bonds");
    CUserMarketMgr::GetInstance()->RefreshAll();
    Hub("5 user markets");
    if (HasInfoClient()) RequestMarketInfoUpdate();
    ClearMappedCodeCache();
    Hub("7 code cache");
    // Options are reloaded just when the calculator reports some for this market's id.
    if (CommonCalculator* calc = CalcCenter::GetInstance()->GetCalculator(1); calc && calc->MarketHasOptions(m->marketId)) {
        if (CommonDataCenter* c = DataCenter::GetInstance()->GetCenter(kMframeTimersOptionsCentre)) c->Load(nullptr);
        Hub("8 options");
    }
    // 9: the charts keep their boards' block tabs by title across the rebuild.
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
            if (auto* chart = dynamic_cast<TDrawView*>(Page->panes[i])) chart->LoadBoardBlocks();
    ReloadAllBlocks();
    Hub("10 blocks");
    // The open picker is filled after the block reload, so its tree shows the new data.
    if (ActiveContractPicker) {
        ActiveContractPicker->FillMarketTree();
        Hub("11 picker");
    }
    // The category count comes from the market's data and is capped at 32.
    for (unsigned c = 0; c < m->marketInfo.categoryCount && c < 32; ++c) ReloadDataAgents(static_cast<uint8_t>(market), static_cast<uint8_t>(c));
    Hub("12 agents");
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
            TMultiViewChild* pane = Page->panes[i];
            const int kind = pane->viewAttr.kind;
            if (kind == kViewBoard || kind == 0x2006) {
                // The option boards rebuild for the market that was reloaded.
                pane->UpdateQuote(10, kNoContract, kind == 0x2006 ? int32_t(market) : 0, 0);
                if (kind == kViewBoard) win::InvalidateRect(pane->Handle(), nullptr, 0);
            } else if (kind == kViewTrend || kind == kViewKLine) {
                RefreshChartPane(pane);
            }
        }
    Hub("13 panes");
    if (strip) {
        std::string name = cfg->GetString(kSettingIni, "Parameter", "QuoteBlock", "");
        // The old pointer must not be used after the rebuild, so the block is looked up again by
        // its saved title. If the title is gone, the strip has no block, its id is -1, and
        // PaintStripCard shows the hint.
        StripBlock = name.empty() ? nullptr : FindBlockByName(name.c_str());
        StripBlockId = StripBlock ? StripBlock->id : -1;
        LayoutQuoteStrip(1);
        if (DrawGrid1 && DrawGrid1->HandleAllocated()) win::InvalidateRect(DrawGrid1->Handle(), nullptr, 1);
        Hub("14 strip block");
    }
    if (AlarmEngine && m->marketId == 2000) {
        AlarmEngine->Load();
        Hub("15 alarms loaded");
    }
    UpdatePushSubscription(false);
}
