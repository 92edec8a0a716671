// The trend view's history recall (the last 2 to 10 trading days, back to today, a chosen date),
// the loading of a past day's minutes from its history file, the overlay commands, the display
// properties, the new-day reset and the tool states.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "charts/trendcopy.h"
#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "public/detailitems.h"
#include "public/guardedheap.h"
#include "trend/datepick.h"
#include "trend/selstock.h"
#include "trend/trendhooks.h"
#include "trend/view/trendform.h"
#include "vcl/sysutils.h"
#include "views/mvmain.h"
#include "views/pagemanager.h"
#include "views/report.h"
#include "win/user.h"

namespace {

// Decides which previous price opens a day that starts with a gap, by the same type-code test the
// title line uses for its caption. Where the market, name record or category is not found the
// answer is false, and the close is used.
bool TrendHistorySettlementFirst(const STKPTR& stk) {
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    const CATEGORYINFO* cat = m && ids ? m->GetCategoryInfo(ids) : nullptr;
    return cat && cat->typeCode >= 100 && cat->typeCode <= 199 && cat->typeCode != 130;
}

}  // namespace

// Reads one contract's past day into target, or only fetches its count and reference price when
// target is null. The result is -1 for a null day, lack of memory or a failed load, and callers
// store it as the day's minute count.
int LoadTrendHistorySeries(_TickData* day, const STKPTR& contract, TREND_REC* target, bool main, uint32_t requester) {
    if (!day) return -1;
    auto* raw = static_cast<HisTrendRecord*>(GuardedAllocBytes(kMaxHisTrendRecords * sizeof(HisTrendRecord)));
    if (!raw) {
        win::MessageBoxA(nullptr, "内存不足，无法显示更多历史回忆。  ", "提示", win::MB_ICONERROR | win::MB_TOPMOST);
        return -1;
    }
    // The history file is looked up by the date on which the session starts, which is derived from
    // the day's date and need not equal it.
    const CDateTime start = SessionStartDateOf(contract.marketIndex, day->m_date);
    int count = 0;
    int32_t ref = 0;
    TrendFileHeader header{};
    if (!LoadHisTrend(contract, start, raw, count, ref, requester, &header, kMaxHisTrendRecords)) count = -1;
    // Only the main contract may set the day's reference price; an overlay load would otherwise
    // replace it with the price of another contract.
    if (main) day->m_histRefPrice = ref;
    auto* records = static_cast<TREND_REC*>(GuardedAllocBytes(kTrendMinuteBytes));
    if (!records) {
        GuardedFree(raw);
        win::MessageBoxA(nullptr, "内存不足，无法显示更多历史回忆。  ", "提示", win::MB_ICONERROR | win::MB_TOPMOST);
        return -1;
    }
    std::memset(records, 0, kTrendMinuteBytes);
    // A failed load's -1 becomes 0 here, so the copy and the gap filling do nothing, while count
    // itself still carries the failure to the caller.
    const int n = std::clamp(count, 0, kTrendMaxMinutes);
    for (int i = 0; i < n; ++i) {
        TREND_REC& r = records[i];
        const HisTrendRecord& h = raw[i];
        r.price = h.price;
        r.average = h.average;
        r.openInterest = h.openInterest;
        r.volume = h.volume;
        r.amount = h.amount;
        r.server1 = h.server1;
        r.server2[0] = h.server2[0];
        r.server2[1] = h.server2[1];
    }
    GuardedFree(raw);
    TrendFileHeader fileHeader{};
    if (const IDS* ids = GetNameRecord(contract)) {
        // The extra zero byte ends the string even when the code fills its whole field. If the
        // header cannot be read separately, the one returned with the records stands in.
        char code[sizeof ids->code + 1] = {};
        std::memcpy(code, ids->code, sizeof ids->code);
        if (!ReadTrendHeader(contract.marketIndex, code, start, &fileHeader)) fileHeader = header;
    }
    // Gaps are filled while the figures are still running totals. Only then does the next step
    // turn them into increments, so a missing minute becomes no change instead of a drop to zero
    // and a jump back.
    TRendForm::FillHistoryGaps(records, n, fileHeader, TrendHistorySettlementFirst(contract));
    if (target && n > 0) CopyTrendRecordsAsIncrements(contract, records, n, target);
    GuardedFree(records);
    return count;
}

// ---- loading a past day ------------------------------------------------------------------------------

// A past day whose file is not here yet is asked of the quote server (its arrival reloads the
// day, code 18), except by that reload itself: a day the server has not either stays empty.
uint32_t TRendForm::HistoryRequester() const { return m_reloadingArrival ? 0 : kTrendHistoryRequester; }

// The contract is taken from viewAttr, not from the code argument, and is recorded on the day. A
// failed load leaves the minute count at -1.
int TRendForm::LoadHistoryMain(_TickData* day, const char*) {
    if (!day) return -1;
    const STKPTR stk = viewAttr.contract.ToStk();
    day->m_contract = stk;
    const int n = LoadTrendHistorySeries(day, stk, day->GetMinutes(), true, HistoryRequester());
    day->SetMinuteCount(n);
    return n;
}

int TRendForm::LoadHistoryOverlay(_TickData* day, const char*, const STKPTR& contract, int slot) {
    if (!day || slot < 0 || slot >= kTrendMaxOverlays) return -1;
    const int n = LoadTrendHistorySeries(day, contract, day->m_overlayMinutes[slot], false, HistoryRequester());
    day->SetOverlayMinuteCount(slot, n);
    return n;
}

// Works forward in place, so each record leans on one already repaired. With prices 0, 0, 510 and
// a previous close of 500, the result is 500, 500, 510.
void TRendForm::FillHistoryGaps(TREND_REC* r, int count, const TrendFileHeader& header, bool settlementFirst) {
    for (int i = 0; r && i < count; ++i) {
        TREND_REC& cur = r[i];
        if (cur.price == 0) {
            if (i > 0) {
                const TREND_REC& p = r[i - 1];
                cur.price = p.price;
                cur.volume = p.volume;
                cur.openInterest = p.openInterest;
                cur.amount = p.amount;
                cur.server2[0] = p.server2[0];
                cur.server2[1] = p.server2[1];
                cur.server1 = p.server1;
                cur.average = p.average;
            } else {
                const int32_t close = static_cast<int32_t>(header.prevClose);
                const int32_t settle = static_cast<int32_t>(header.prevSettle);
                // The first minute has no predecessor, so it takes the previous settlement where
                // that is preferred and not zero, else the previous close. Its zero average is
                // replaced by this price at the end of the loop.
                cur.price = settlementFirst && settle != 0 ? settle : close;
                cur.openInterest = header.prevInterest;
                cur.volume = 0;
                cur.amount = 0;
                cur.server1 = 0;
                cur.server2[0] = cur.server2[1] = 0;
                cur.average = 0;
            }
        }
        const double prevVolume = i > 0 ? r[i - 1].volume : 0.0;
        const double prevAmount = i > 0 ? r[i - 1].amount : 0.0;
        // Totals may not fall within a day: 100 followed by 80 becomes 100. The negated comparison
        // also catches a NaN, and the finite tests below catch infinities, so no bad number is
        // carried on.
        if (!(cur.volume >= prevVolume) && i > 0) cur.volume = prevVolume;
        if (!std::isfinite(cur.volume)) cur.volume = prevVolume;
        if (!std::isfinite(cur.amount)) cur.amount = prevAmount;
        if (i > 0 && cur.amount < prevAmount) cur.amount = prevAmount;
        if (cur.average == 0) cur.average = i > 0 ? r[i - 1].average : cur.price;
    }
}

// ---- history recall ----------------------------------------------------------------------------------

void TRendForm::HistoryRecall(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    // A sender that is not a menu item counts as tag 0, which asks for a single day. Tag 10 opens
    // the date picker, and the other tags go to RecallDays.
    const int tag = item ? static_cast<int>(item->Tag) : 0;
    if (tag != 10) {
        RecallDays(tag);
        return;
    }
    if (Flags() != 0) return;
    TDatePickerDlg dlg(this);
    bool ok;
    {
        ModalDialogScope modal;
        ok = dlg.ShowModal() == vcl::mrOk;
    }
    if (!ok || !dlg.MonthCalendar1) return;
    const vcl::TDateTime when = dlg.MonthCalendar1->Date();
    win::WORD y = 0, m = 0, d = 0;
    vcl::DecodeDate(when, y, m, d);
    CDateTime date;
    date.Clear();
    date.SetDate(y, m, d);
    ShowHistoryDate(date.ToPacked().Value());
}

// A tag from 0 to 9 asks for tag + 1 days. The list runs from oldest to newest, so shrinking drops
// days at the front: with 5 days and tag 2, the two oldest go.
void TRendForm::RecallDays(int tag) {
    if (Flags() != 0 || tag < 0 || tag > 9) return;
    std::vector<_TickData*>& days = m_trend->m_days;
    const int n = static_cast<int>(days.size());
    const int w = tag + 1;
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* market = FindMarket(stk.marketIndex);
    auto backToToday = [&]() -> bool {
        _TickData* day = days.back();
        const CDateTime today = market ? market->TradingDayOf(market->tradingDate) : day->m_date;
        // A day that is already live and dated today reports no change, which spares the caller a
        // relayout.
        if (day->m_date.IsSameDay(today) && !day->m_isHistory) return false;
        day->m_date = today;
        day->m_isHistory = 0;
        LoadTodayIntoDays();
        return true;
    };
    if (w == 1 && n == 1) {
        if (backToToday()) Relayout(false);
        return;
    }
    if (n == 0 || w == n) return;
    if (w < n) {
        for (int i = 0; i < n - w; ++i) m_trend->RemoveOldestDay();
        Relayout(false);
        return;
    }
    // A single day recalled by date is first returned to today, so the days added before it lead
    // up to the present.
    if (n == 1 && days[0]->m_isHistory) backToToday();
    // New days go in at the front, and adding may stop short of w. The number really added tells
    // where the former oldest day now stands.
    int added = 0;
    while (static_cast<int>(days.size()) < w && m_trend->AddHistoryDay(nullptr, 0, &viewAttr)) ++added;
    if (added == 0) return;
    // Dates are walked backwards from the former oldest day. Growing from 2 days to 5 gives added
    // = 3, so the walk starts at the date of entry 3 and fills entries 2, 1 and 0; date carries
    // over from one pass to the next.
    CDateTime date = days[static_cast<size_t>(added)]->m_date;
    for (int i = added - 1; i >= 0; --i) {
        _TickData* day = days[static_cast<size_t>(i)];
        TrendWalkToTradingDay(stk, date, false, false);
        day->m_date = date;
        day->m_date.second = day->m_date.minute = day->m_date.hour = 0;
        day->m_isHistory = 1;
        day->m_view = this;
        // The count stays at -1 until the load below stores the real one, or at 0 when the day has
        // no buffer to load into.
        day->SetMinuteCount(day->GetMinutes() ? -1 : 0);
        for (int s = 0; s < kTrendMaxOverlays; ++s) day->SetOverlayMinuteCount(s, day->GetOverlayMinutes(s) ? -1 : 0);
        if (day->GetMinutes()) {
            LoadHistoryMain(day, m_code);
            int slot = 0;
            for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot)
                LoadHistoryOverlay(day, o->code, o->contract, slot);
        }
    }
    Relayout(false);
}

// Leaves exactly one day in the view, dated as asked or moved to a trading day, and fills it from
// the history file or from the live data. An unknown market changes nothing.
void TRendForm::ShowHistoryDate(uint32_t packed) {
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* market = FindMarket(stk.marketIndex);
    if (!market) return;
    CDateTime date;
    date.Clear();
    date.FromPacked(PACKED_DATETIME::FromValue(packed));
    date.second = date.minute = date.hour = 0;
    const CDateTime today = market->TradingDayOf(market->tradingDate);
    // A date after the trading day shows the live day.
    if (date > today) date = today;
    else TrendWalkToTradingDay(stk, date, false, true);
    std::vector<_TickData*>& days = m_trend->m_days;
    bool dropped = false;
    if (days.empty()) {
        // From push_back on, the day belongs to the list. It is set up with null records first, so
        // its minutes and overlay slots are prepared before any real data arrives.
        auto* day = new (std::nothrow) _TickData;
        if (!day) {
            win::MessageBoxA(nullptr, "内存不足，图形无法显示。", "错误", win::MB_ICONERROR | win::MB_TOPMOST);
            return;
        }
        day->m_view = this;
        day->LoadMinutes(nullptr, 0, &viewAttr);
        int slot = 0;
        for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot)
            day->LoadOverlayMinutes(nullptr, 0, o->contract, slot);
        days.push_back(day);
    } else if (days.size() > 1) {
        m_trend->KeepLastDay();
        // Remembered because the picture must be redrawn after days were removed, even when the
        // one that remains already has the wanted date.
        dropped = true;
    }
    _TickData* day = days.back();
    const bool history = !date.IsSameDay(today);
    // The date alone is not enough: today's date shown as history still has to be switched to the
    // live data, so the kind must match as well.
    if (day->m_date.IsSameDay(date) && !dropped && (day->m_isHistory != 0) == history) return;
    day->m_date = date;
    day->m_isHistory = history ? 1 : 0;
    if (history) {
        // Zeroed before loading, so a day without a buffer shows no minutes left over from the
        // previous date.
        day->SetMinuteCount(0);
        if (day->GetMinutes()) LoadHistoryMain(day, m_code);
        int slot = 0;
        for (COverlappedStock2* o = m_overlays; o && slot < kTrendMaxOverlays; o = o->next, ++slot) {
            day->SetOverlayMinuteCount(slot, 0);
            if (day->GetOverlayMinutes(slot)) LoadHistoryOverlay(day, o->code, o->contract, slot);
        }
    } else {
        LoadTodayIntoDays();
    }
    Relayout(false);
}

// ---- overlays -----------------------------------------------------------------------------------------

void TRendForm::N13Click(vcl::TObject*) {
    // The global pointer allows one selection dialog at a time, and overlays apply only to the
    // trend view, not to ticks or the pages.
    if (g_activeSelStockDlg || (Flags() & (trendmode::kTick | trendmode::kPages))) return;
    TSelStockDlg* dlg = new TSelStockDlg(this, 3, viewAttr.currentBlock);
    bool ok;
    STKPTR picked;
    {
        SelStockOpenMark open(dlg);
        dlg->SelectContract(viewAttr.contract.ToStk());
        {
            ModalDialogScope modal;
            ok = dlg->ShowModal() == vcl::mrOk;
        }
        // The choice is copied while the dialog still exists. The open mark also ends with this
        // block, before the dialog it refers to is deleted.
        picked = dlg->m_selected;
    }
    delete dlg;
    if (ok && GetNameRecord(picked)) AddOverlay(picked, true);
}

void TRendForm::N15Click(vcl::TObject*) {
    // The overlays are released before the subscription is renewed, so the new request no longer
    // includes them. The main window is told by a posted message, which does not wait for its
    // answer.
    ReleaseOverlays();
    SubscribeData(0);
    Relayout(true);
    if (win::HWND main = trendhooks::MainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

// ---- display properties, new day, tool states --------------------------------------------------------

void TRendForm::NPropertyClick(vcl::TObject*) {
    const auto& open = ShellDialogs().displaySettings;
    if (!open || !HandleAllocated()) return;
    const STKPTR stk = viewAttr.contract.ToStk();
    // The message is sent, not posted, so the main window has finished handling it when this
    // returns.
    if (open(Handle(), 2, false, stk.marketIndex, stk.categoryIndex, stk.contractIndex))
        if (win::HWND main = trendhooks::MainWindow()) win::SendMessageA(main, UM_RECALC_KLINES, 0, 0);
}

void TRendForm::ResetViewAttr() {
    // The old values are saved before the reload, and the exclusive or leaves a bit set only where
    // a property differs, so each step below runs just for what has changed.
    const uint32_t oldProperty = viewAttr.property;
    uint8_t oldItems[sizeof viewAttr.detailItems];
    std::memcpy(oldItems, viewAttr.detailItems, sizeof oldItems);
    viewAttr.LoadProperty();
    LoadDetailItems(viewAttr.contract.ToStk(), viewAttr.detailItems, false);
    const uint32_t changed = oldProperty ^ viewAttr.property;
    if (changed & ViewProperty::kInfoLeft) {
        Panel1->SetAlign((viewAttr.property & ViewProperty::kInfoLeft) ? vcl::alLeft : vcl::alRight);
        // Moving the panel to the other side leaves the chart as wide as before, so FormResize
        // would see no change; the empty rectangle forces it to place the chart again and rebuild
        // the buffer.
        m_chartRect = win::RECT{0, 0, 0, 0};
        FormResize(nullptr);
    }
    if (changed & ViewProperty::kTickNoAverage) {
        m_tickShowAverage = (viewAttr.property & ViewProperty::kTickNoAverage) == 0;
        m_tick->m_avgInRange = m_tickShowAverage ? 1 : 0;
    }
    if (changed & (0x8u | ViewProperty::kTickNoAverage | ViewProperty::kVolumeRedGreen | ViewProperty::kOpenInterestFlat))
        Relayout(false);
    if (changed & 0x8u) PriceVolumePaint();
    if (std::memcmp(oldItems, viewAttr.detailItems, sizeof oldItems) != 0) {
        MsgPagePaint();
        PriceVolumePaint();
    }
    if (changed & ViewProperty::kDetailsBottomUp) {
        // The grid is arranged in its new order before the page is painted from it.
        LayoutDetailGrid(true);
        PriceVolumePaint();
    }
    if (changed & ViewProperty::kHidePositionLines) Relayout(true);
}

void TRendForm::ApplyBoardBlocks() {
    TDrawView::ApplyBoardBlocks();
    STKPTR stk = viewAttr.contract.ToStk();
    // The contract is looked up again by its code, because its indices may differ once the blocks
    // have been applied. If the code is not found, the old contract stays.
    if (m_code[0])
        if (const IDS* ids = FindContractByCode(m_code, stk.marketIndex)) viewAttr.contract = StkRaw::From(STKPTR(ids));
    m_tick->m_first = -1;
    // The contract must be settled before subscribing, and the subscription renewed before
    // LoadTodayIntoDays reads from the agents. Only the last day is kept, and it is marked live so
    // that it can take today's data.
    SubscribeData(0);
    m_trend->KeepLastDay();
    if (!m_trend->m_days.empty()) m_trend->m_days.back()->m_isHistory = 0;
    LoadTodayIntoDays();
    Relayout(true);
    MsgPagePaint();
    PriceVolumePaint();
}
