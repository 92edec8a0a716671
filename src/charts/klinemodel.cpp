/*
 * Keeps the data of one K-line chart: the contract's bars, the time axis, the ex-rights records,
 * the pane indicators and the overlaid or compared contracts. SubscribeAgents opens the data
 * sources, LoadBars copies and adjusts the bars and builds the axis, and CalculateIndicators then
 * runs the formulas. The adjustment uses weights that LoadWeights must have read before. Slots
 * count positions on the time axis and bars count entries of Bars; BarOfSlot converts between
 * them. Change notices that arrive during an operation wait in a queue and lead to one common
 * reload afterwards.
 */
#include "charts/klinemodel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charts/dataready.h"
#include "marketdata/barbuild.h"
#include "marketdata/barsearch.h"
#include "marketdata/dataagent.h"
#include "marketdata/loaders.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "win/user.h"

// Set by LoadBars and copied by CZqIndex2::Calculate for the engine's callbacks, so indicators
// have to be calculated after the bars were loaded.
uint8_t ExRightsMode = 0;

namespace {

constexpr char kNoMemoryText[] = "内存不足，无法显示指标。  ";
constexpr char kErrorTitle[] = "错误";
// A packed time holds the minute in its low 6 bits and the hour in the 5 above, 11 bits in all.
// Masked values still compare in date order.
constexpr uint32_t kDateMask = ~0x7FFu;  // hour and minute cleared

void NoMemory(win::HWND owner) {
    win::MessageBoxA(owner, kNoMemoryText, kErrorTitle, win::MB_ICONERROR | win::MB_TOPMOST);
}

bool IsDayTag(int tag) { return tag >= 8 && tag <= 12; }

// Index of the first element not below the key.
int LowerBound(const uint32_t* a, int count, uint32_t key) {
    return static_cast<int>(std::lower_bound(a, a + count, key) - a);
}

bool ValidTime(PACKED_DATETIME t) {
    // The day is checked against 31 only, not against the length of the month.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59;
}

// The time one minute on (minute 59 rolls into the next hour, hour 23 into the next day);
// an invalid time is used unchanged.
uint32_t NextMinute(uint32_t v) {
    PACKED_DATETIME t = PACKED_DATETIME::FromValue(v);
    if (!ValidTime(t)) return v;
    if (t.minute < 59) {
        t.minute = t.minute + 1;
    } else {
        t.minute = 0;
        if (t.hour < 23) {
            t.hour = t.hour + 1;
        } else {
            t.hour = 0;
            AddOneDay(t);
        }
    }
    // Example: 10:59 becomes 11:00, and 23:59 becomes 00:00 of the following day.
    return t.Value();
}

void CodeText(const IDS* ids, char* out, size_t width) {
    std::memset(out, 0, width);
    std::memcpy(out, ids->code, std::min(width - 1, sizeof ids->code));
    out[width - 1] = 0;
}

// The display code of a contract: its extended name when the market has one and it is not
// empty, else its code; upper-cased, cut to width bytes (not terminated when full).
void DisplayCodeOf(const IDS* ids, char* out, size_t width) {
    const EXTNAME* e = GetExtNameRecord(STKPTR(ids));
    const char* src = (e && e->code[0]) ? e->code : ids->code;
    const size_t srcWidth = (e && e->code[0]) ? sizeof e->code : sizeof ids->code;
    std::memset(out, 0, width);
    for (size_t k = 0; k < width && k < srcWidth && src[k]; ++k) {
        const char c = src[k];
        out[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

int32_t PriceOf(const KLINE_REC& bar, int field) {
    switch (field) {
    case 0: return bar.open;
    case 1: return bar.high;
    case 2: return bar.low;
    // Any code other than 0, 1 and 2 selects the close.
    default: return bar.close;
    }
}

// Prices are divided by this, so a missing record or a zero scale gives 1.0 rather than a division
// by zero.
double KlinemodelScaleOf(const IDS* ids) { return ids && ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0; }

void PostSubscriptionUpdate() {
    if (win::HWND main = CZqDataReady::MainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

_qfvariant DoubleValue(double v) {
    _qfvariant x;
    x.rawSetDouble(v);
    return x;
}

}  // namespace

KLineModel::KLineModel(win::HWND w) : window(w), contract(255, 255, 0xFFFF) {}

KLineModel::~KLineModel() {
    // A queued drain task holds the address of this model, so it is withdrawn before anything is
    // torn down.
    CZqIndex2::CancelAfterCalculation(this);
    ReleaseAll();
    for (CZqIndex2*& p : Panes) {
        delete p;
        p = nullptr;
    }
    if (Bars) GuardedFree(Bars);
    if (TimeAxis) GuardedFree(TimeAxis);
    if (Weights) GuardedFree(Weights);
}

void KLineModel::ReleaseAll() {
    const uint32_t w = win::HandleValue(window);
    for (int* a : {&BarAgent, &TrendAgent, &TickDetailAgent, &TicksAgent}) {
        // Setting the number to -1 marks the agent as gone, so a second call does not unsubscribe
        // it again.
        if (*a != -1) UnsubscribeDataAgent(*a, w, kSubscriberWindow);
        *a = -1;
    }
    if (Overlays) {
        Overlays->ReleaseData(window);
        delete Overlays;
        Overlays = nullptr;
    }
}

void KLineModel::GetAgentKind(uint8_t& kind, int32_t& n) const {
    // A custom period below 1 is treated as 1.
    uint32_t period = 1;
    MapChartPeriod(periodTag, customN < 1 ? 1 : customN, kind, period);
    n = static_cast<int32_t>(period);
}

// ---- series buffers ---------------------------------------------------------------------------

void KLineModel::SubscribeAgents(int mode, bool overlays) {
    // Mode 0 drops the old subscriptions and opens new ones for the current contract and period;
    // any other mode keeps them and reloads their data. Both end in ResetForContract, while an
    // unknown contract changes nothing.
    const IDS* ids = GetNameRecord(contract);
    if (!ids) return;
    NameRecord = ids;
    DisplayCodeOf(ids, DisplayCode, 32);
    // DisplayCodeOf leaves a full 32-byte code unterminated, so the byte behind it is set here.
    DisplayCode[32] = 0;
    const uint32_t w = win::HandleValue(window);
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    if (mode == 0) {
        CodeText(ids, ContractCode, sizeof ContractCode);
        if (BarAgent != -1) UnsubscribeDataAgent(BarAgent, w, kSubscriberWindow);
        BarAgent = -1;
        if (TrendAgent != -1) UnsubscribeDataAgent(TrendAgent, w, kSubscriberWindow);
        TrendAgent = SubscribeDataAgent(contract, 3, 0, w, kSubscriberWindow);
        if (TickDetailAgent != -1) UnsubscribeDataAgent(TickDetailAgent, w, kSubscriberWindow);
        TickDetailAgent = SubscribeDataAgent(contract, 2, 0, w, kSubscriberWindow);
        if (TicksAgent != -1) UnsubscribeDataAgent(TicksAgent, w, kSubscriberWindow);
        // The ticks are subscribed only while bigVol is at least 2; otherwise the agent number
        // stays at -1 and later code skips it.
        TicksAgent = bigVol >= 2 ? SubscribeDataAgent(contract, 1, 0, w, kSubscriberWindow) : -1;
        BarAgent = SubscribeDataAgent(contract, kind, static_cast<uint32_t>(n), w, kSubscriberWindow);
        LayoutDetailGrid();
        if (overlays)
            for (COverlappedStock2* o = Overlays; o; o = o->next) {
                if (o->agent != -1) UnsubscribeDataAgent(o->agent, w, kSubscriberWindow);
                // Overlays follow the chart's own period, so they are subscribed again whenever
                // the main contract is.
                o->agent = SubscribeDataAgent(o->contract, kind, static_cast<uint32_t>(n), w, kSubscriberWindow);
            }
    } else {
        if (TickDetailAgent != -1) CDataAgent::Reload(TickDetailAgent);
        if (TicksAgent != -1) CDataAgent::Reload(TicksAgent);
        // The trend data is reloaded only when there is no bar agent.
        if (BarAgent != -1) CDataAgent::Reload(BarAgent);
        else if (TrendAgent != -1) CDataAgent::Reload(TrendAgent);
        if (overlays)
            for (COverlappedStock2* o = Overlays; o; o = o->next)
                if (o->agent != -1) CDataAgent::Reload(o->agent);
    }
    ResetForContract();
}

void KLineModel::RequestHistoryOf(int agent, int historyMode) {
    // Mode 2 never asks for more history and mode 1 asks at once. Any other mode asks only when
    // the chart's first bar is older than the first bar of this agent, so that an overlay can
    // reach back as far as the chart.
    if (agent < 0 || historyMode == 2) return;
    if (historyMode == 1) {
        CDataAgent::RequestHistory(agent);
        return;
    }
    void* records = nullptr;
    int count = 0;
    CDataAgent::GetData(agent, records, count);
    if (!records || count <= 0 || BarCount <= 0) return;
    uint32_t first = static_cast<const KLINE_REC*>(records)[0].time;
    // Day and longer bars are compared by date: a chart bar of the same day is then not below the
    // overlay's midnight and triggers no request.
    if (IsDayTag(periodTag)) first &= kDateMask;
    if (Bars[0].time < first) CDataAgent::RequestHistory(agent);
}

bool KLineModel::LoadBars(bool reloadFiles, bool resetView, int historyMode) {
    Busy hold(*this);
    // Notices raised while the buffers are being replaced are queued and handled once this and
    // every enclosing operation has ended.
    BarCount = 0;
    const int limit = MaxDataRecords();
    if (!Bars) {
        // Allocated once for the full bar limit and reused by every later load.
        Bars = static_cast<KLINE_REC*>(GuardedAllocBytes(static_cast<size_t>(limit) * sizeof(KLINE_REC)));
        if (!Bars) {
            CursorBar = FirstBar = -1;
            NoMemory(window);
            return false;
        }
    }
    if (BarAgent != -1) {
        void* records = nullptr;
        int count = 0;
        CDataAgent::GetData(BarAgent, records, count);
        const int room = GuardedSize(Bars) / static_cast<int>(sizeof(KLINE_REC));
        // The agent's count is cut to both the bar limit and the real size of the block, so the
        // copy cannot run past Bars.
        count = std::min({count, limit, room});
        // The chart works on its own copy, because the ex-rights adjustment below rewrites prices
        // in place.
        if (records && count > 0) std::memcpy(Bars, records, static_cast<size_t>(count) * sizeof(KLINE_REC));
        BarCount = records ? std::max(count, 0) : 0;
    }
    if (historyMode == 1 && BarAgent != -1) CDataAgent::RequestHistory(BarAgent);
    if (exRightsChoice == 1) {
        // The mode is set even when there are no weights to apply; indicators calculated later
        // take it from here.
        ExRightsMode = 1;
        AdjustForward();
    } else if (exRightsChoice == 2) {
        ExRightsMode = 2;
        AdjustBackward();
    } else {
        ExRightsMode = 0;
    }
    if (InArbitrageMode()) {
        BuildTimeAxis();
        RequestHistoryOf(Overlays->agent, historyMode);
    } else {
        // Runs after the chart's own bars are in place, since RequestHistoryOf compares against
        // Bars[0].
        for (COverlappedStock2* o = Overlays; o; o = o->next) RequestHistoryOf(o->agent, historyMode);
        BuildTimeAxis();
    }
    if (resetView) {
        FirstBar = CursorBar = -1;
    } else {
        // A position beyond the new axis falls back to -1, the unset value; positions that still
        // fit are kept as slot numbers.
        if (FirstBar != -1 && FirstBar >= AxisCount) FirstBar = -1;
        if (CursorBar != -1 && CursorBar >= AxisCount) CursorBar = -1;
    }
    if (reloadFiles) {
        LoadLines();
        LoadRefLines();
    }
    return true;
}

bool KLineModel::BuildTimeAxis() {
    // The axis starts as the times of the chart's bars, and each overlay time not yet present is
    // inserted in order. It stays ascending and free of duplicate overlay times, which the binary
    // searches rely on.
    AxisCount = 0;
    if (!TimeAxis) {
        int capacity = std::max(BarCount, MaxDataRecords());
        if (!InArbitrageMode())
            for (COverlappedStock2* o = Overlays; o; o = o->next) {
                void* r = nullptr;
                int c = 0;
                CDataAgent::GetData(o->agent, r, c);
                // Room for the longest single series is only a first guess; the union of several
                // series can be longer and is grown below.
                capacity = std::max(capacity, c);
            }
        TimeAxis = static_cast<uint32_t*>(GuardedAllocBytes(static_cast<size_t>(capacity) * 4));
        if (!TimeAxis) {
            NoMemory(window);
            return false;
        }
        AxisCapacity = capacity;
    }
    // An axis kept from an earlier call may have another size, so the capacity is read back from
    // the block itself.
    AxisCapacity = GuardedSize(TimeAxis) / 4;
    const int n = std::min(BarCount, AxisCapacity);
    for (int i = 0; i < n; ++i) TimeAxis[i] = Bars[i].time;
    AxisCount = n;
    // Arbitrage compares the second contract with the chart's bars, so its times add no slots.
    if (InArbitrageMode()) return true;
    for (COverlappedStock2* o = Overlays; o; o = o->next) {
        void* records = nullptr;
        int count = 0;
        CDataAgent::GetData(o->agent, records, count);
        const KLINE_REC* bars = static_cast<const KLINE_REC*>(records);
        for (int k = 0; bars && k < count; ++k) {
            const uint32_t t = bars[k].time;
            // With slots 100 and 102, time 101 gets i = 1: 102 moves to slot 2 and 101 takes its
            // place.
            const int i = LowerBound(TimeAxis, AxisCount, t);
            if (i < AxisCount && TimeAxis[i] == t) continue;
            if (AxisCount >= AxisCapacity) {
                // The extra one lets even a capacity of 0 grow; 4 becomes 9.
                const size_t grown = static_cast<size_t>(AxisCapacity) * 2 + 1;
                uint32_t* bigger = static_cast<uint32_t*>(GuardedAllocBytes(grown * 4));
                if (!bigger) {
                    // When growing fails the whole axis is given up, count and capacity included,
                    // so that no slot refers to the freed block. The next call allocates it
                    // afresh.
                    AxisCount = 0;
                    GuardedFree(TimeAxis);
                    TimeAxis = nullptr;
                    AxisCapacity = 0;
                    NoMemory(window);
                    return false;
                }
                std::memcpy(bigger, TimeAxis, static_cast<size_t>(AxisCount) * 4);
                GuardedFree(TimeAxis);
                TimeAxis = bigger;
                AxisCapacity = GuardedSize(TimeAxis) / 4;
            }
            std::memmove(TimeAxis + i + 1, TimeAxis + i, static_cast<size_t>(AxisCount - i) * 4);
            TimeAxis[i] = t;
            ++AxisCount;
        }
    }
    return true;
}

int KLineModel::BarOfSlot(int slot) const {
    if (slot < 0 || slot >= AxisCount) return -1;
    // Without overlay times in the axis, slot and bar numbers are the same. With them, a slot may
    // belong to an overlay only, so the bar is looked up by time.
    if (!Overlays || InArbitrageMode()) return slot < BarCount ? slot : -1;
    return FindBarByTime(Bars, BarCount, TimeAxis[slot]);
}

// ---- ex-rights ----------------------------------------------------------------------------------

bool KLineModel::LoadWeights() {
    // Cleared first, so each early return leaves no weights and the adjustments get an empty list.
    WeightCount = 0;
    const IDS* ids = GetNameRecord(contract);
    const TMarketData* m = FindMarket(contract.marketIndex);
    if (!m || !ids || m->marketInfo.marketType != 0) return false;
    const CATEGORYINFO* c = m->GetCategoryInfo(ids);
    if (!c || c->typeCode != 20) return false;
    if (QuoteDataRequests* client = GetQuoteDataRequests())
        client->RequestWeight(contract.marketIndex, contract.contractIndex, requestTag);
    int count = 0;
    // An unsafe code or short name gives no path: as if no file existed.
    ReadWeightFile(WeightFilePath(ids), &Weights, count, 31);
    // True means that the contract is of the kind that can have weights, not that any were found.
    WeightCount = count;
    return true;
}

void KLineModel::ApplyLaterWeights(KLINE_REC& bar, const WEIGHT_REC* records, int count) const {
    ApplyLaterWeightsTo(bar, records, count);
}

void KLineModel::ApplyWeightsUpTo(KLINE_REC& bar, const WEIGHT_REC* records, int n) const {
    ApplyWeightsUpToOn(bar, records, n);
}

// Both directions rewrite Bars in place, so they may run only once per fresh copy, as LoadBars
// does.
void KLineModel::AdjustForward() { AdjustBarsForward(Bars, BarCount, Weights, WeightCount); }
void KLineModel::AdjustBackward() { AdjustBarsBackward(Bars, BarCount, Weights, WeightCount); }

bool KLineModel::HasWeightBetween(uint32_t start, uint32_t end) const {
    if (WeightCount <= 0 || !Weights) return false;
    // Both ends of the range are inclusive, and the records must be in ascending date order for
    // this test and the search below.
    if (end < Weights[0].date || start > Weights[WeightCount - 1].date) return false;
    int lo = 0, hi = WeightCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Weights[mid].date < start) lo = mid + 1;
        else hi = mid;
    }
    // lo is the first record not before start. With dates 10, 20, 30 and the range 12 to 18 it
    // stops at 20, which is past the end, so the answer is false.
    return lo < WeightCount && Weights[lo].date <= end;
}

bool KLineModel::FormatWeightText(char* buffer, int size, uint32_t start, uint32_t end) const {
    if (!buffer || size <= 0) return false;
    buffer[0] = 0;
    if (WeightCount <= 0 || !Weights || !HasWeightBetween(start, end)) return false;
    // HasWeightBetween has already found a record in the range, so both scans stop on a valid
    // index and i1 is not above i2.
    int i1 = 0;
    while (i1 < WeightCount && Weights[i1].date < start) ++i1;
    int i2 = WeightCount - 1;
    while (i2 >= 0 && Weights[i2].date > end) --i2;
    const int decimals = NameRecord ? NameRecord->decimals : (GetNameRecord(contract) ? GetNameRecord(contract)->decimals : 2);
    const double scale = KlinemodelScaleOf(NameRecord ? NameRecord : GetNameRecord(contract));
    std::string text;
    bool full = false;
    // Only whole pieces are added, and the first that does not fit ends the text, so no multi-byte
    // character is split. The strict comparison leaves one byte for the terminator.
    auto add = [&](const std::string& piece) {
        if (full) return;
        if (static_cast<int>(text.size() + piece.size()) < size) text += piece;
        else full = true;
    };
    char piece[128], format[32];
    // At most three records are listed, however many the range holds.
    for (int k = i1; k <= std::min(i2, i1 + 2) && !full; ++k) {
        const WEIGHT_REC& w = Weights[k];
        // Each entry already ends its line, so this puts an empty line between two records.
        if (k > i1) add("\r\n");
        const PACKED_DATETIME d = PACKED_DATETIME::FromValue(w.date);
        std::snprintf(piece, sizeof piece, "除权日 %04d-%02d-%02d\r\n", static_cast<int>(d.year),
                      static_cast<int>(d.month), static_cast<int>(d.day));
        add(piece);
        if (w.bonus) {
            // The stored number counts ten-thousandths of a share per ten shares: 30000 prints as
            // 3.000.
            std::snprintf(piece, sizeof piece, "每10股送%.3f股\r\n", w.bonus * 0.0001);
            add(piece);
        }
        if (w.rights) {
            std::snprintf(piece, sizeof piece, "每10股配%.3f股\r\n", w.rights * 0.0001);
            add(piece);
        }
        if (w.rightsPrice) {
            // The number format is itself built first: with 2 decimals it becomes %-.2f.
            std::snprintf(format, sizeof format, "配股价%%-.%df元\r\n", decimals);
            std::snprintf(piece, sizeof piece, format, w.rightsPrice / scale);
            add(piece);
        }
        if (w.dividend) {
            std::snprintf(format, sizeof format, "每10股送红利%%-.%df元\r\n", decimals);
            std::snprintf(piece, sizeof piece, format, w.dividend / scale);
            add(piece);
        }
        if (w.transfer) {
            std::snprintf(piece, sizeof piece, "每10股转增%.3f股\r\n", w.transfer * 0.0001);
            add(piece);
        }
        // The share capital is shown only for records that carry none of the five items above.
        if (!w.bonus && !w.rights && !w.rightsPrice && !w.dividend && !w.transfer) {
            if (w.floatShares) {
                std::snprintf(piece, sizeof piece, "上市后流通股本%u万股\r\n", w.floatShares);
                add(piece);
            }
            if (w.totalShares) {
                std::snprintf(piece, sizeof piece, "上市后总股本%u万股\r\n", w.totalShares);
                add(piece);
            }
        }
    }
    // Drops the line break behind the last entry.
    if (text.size() >= 2) text.resize(text.size() - 2);
    else text.clear();
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return !text.empty();
}

// Gives the span of time a slot stands for, both ends inclusive. Neighbouring slots join without
// gap or overlap, so a weight dated between two bars belongs to the later one.
void KLineModel::SlotRange(int slot, uint32_t& start, uint32_t& end) const {
    start = end = 0;
    if (slot < 0 || slot >= AxisCount) return;
    if (IsDayTag(periodTag)) {
        if (slot == 0) {
            start = TimeAxis[0] & kDateMask;
        } else {
            PACKED_DATETIME t = PACKED_DATETIME::FromValue(TimeAxis[slot - 1] & kDateMask);
            // If the previous bar is dated the 5th and this one the 12th, the slot runs from 00:00
            // on the 6th to 23:59 on the 12th.
            AddOneDay(t);
            start = t.Value();
        }
        end = (TimeAxis[slot] & kDateMask) | (23u << 6) | 59u;
    } else {
        // After a bar at 10:05, the bar at 10:10 covers 10:06 to 10:10. The first slot has no
        // predecessor and covers its own minute only.
        start = slot == 0 ? TimeAxis[0] : NextMinute(TimeAxis[slot - 1]);
        end = TimeAxis[slot];
    }
}

// Joins the slots lo to hi into one span, from the start of the first to the end of the last,
// after limiting them to the axis. The buffer is emptied first, so a false result leaves no old
// text in it.
bool KLineModel::WeightTooltip(int lo, int hi, char* buffer, int size) const {
    if (buffer && size > 0) buffer[0] = 0;
    lo = std::max(lo, 0);
    hi = std::min(hi, AxisCount - 1);
    if (lo > hi) return false;
    uint32_t start, end, s2, e2;
    SlotRange(lo, start, e2);
    SlotRange(hi, s2, end);
    return FormatWeightText(buffer, size, start, end);
}

std::vector<int> KLineModel::ExRightsSignSlots(int first, int count) const {
    std::vector<int> slots;
    if (WeightCount <= 0) return slots;
    // Uses the same slot spans as the tooltip, so a sign stands exactly where the tooltip has a
    // weight to report.
    for (int i = std::max(first, 0); i < first + count && i < AxisCount; ++i) {
        uint32_t s, e;
        SlotRange(i, s, e);
        if (HasWeightBetween(s, e)) slots.push_back(i);
    }
    return slots;
}

// Seven vertical strokes from a common base at b - 3, each pair nearer the centre reaching higher.
// With x = 10 and b = 100, columns 7 and 13 end at 96, 8 and 12 at 94, 9 and 11 at 92, and the
// centre at 91.
std::vector<KLineModel::Segment> KLineModel::ExRightsSignStrokes(int x, int b) {
    std::vector<Segment> strokes;
    for (int j = 0; j < 3; ++j) {
        strokes.push_back({x - 3 + j, b - 3, x - 3 + j, b - 4 - 2 * j});
        strokes.push_back({x + 3 - j, b - 3, x + 3 - j, b - 4 - 2 * j});
    }
    strokes.push_back({x, b - 3, x, b - 9});
    return strokes;
}

// ---- indicators -----------------------------------------------------------------------------------

bool KLineModel::SetPaneIndicator(int pane, const char* name) {
    if (pane < 0 || pane >= kKLinePanes || !name) return false;
    // The name is stored even when the engine does not know it; only the return value tells.
    std::snprintf(PaneNames[pane], sizeof PaneNames[pane], "%s", name);
    // Takes the indicators chained behind the old one along.
    delete Panes[pane];
    Panes[pane] = new CZqIndex2;
    return Panes[pane]->SetIndex(_QFCalc_GetIndexNo(name));
}

void KLineModel::ColourChain(CZqIndex2* head) {
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    int c = 3;
    // The palette index is handed from one indicator to the next, so their lines continue one
    // colour sequence. The loop ends at the first indicator without this period, where Calculate
    // ends the chain too.
    for (CZqIndex2* ind = head; ind && ind->IsPeriodSupported(kind, n); ind = ind->next) c = ind->AssignLineColors(c);
}

void KLineModel::CalculateIndicators() {
    // Recalculates the panes first and the overlays last. A notice raised by the engine meanwhile
    // is queued instead of starting a second calculation inside this one.
    Busy hold(*this);
    CZqIndex2::SharedInputScope sharedBars;  // the panes fetch the chart's bars once
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const IDS* ids = GetNameRecord(contract);
    if (InArbitrageMode()) {
        // Pane 0 then shows the comparison of two contracts, which needs its own steps after the
        // formula has run.
        ComputeArbitrage();
    } else if (Panes[0] && Panes[0]->indexNo > 0) {
        Panes[0]->Calculate(window, kind, n, ids, true);
        ColourChain(Panes[0]);
    }
    for (int p = 1; p < kKLinePanes; ++p)
        if (Panes[p] && Panes[p]->indexNo > 0) {
            Panes[p]->Calculate(window, kind, n, ids, true);
            ColourChain(Panes[p]);
        }
    if (InOverlayMode()) {
        int c = 4;
        for (COverlappedStock2* o = Overlays; o; o = o->next) {
            // An overlay is calculated over its own contract, so the bars shared by the panes do
            // not match and its own are fetched.
            if (o->indicator->indexNo > 0) o->indicator->Calculate(window, kind, n, o->nameRecord, true);
            if (o->indicator->IsPeriodSupported(kind, n))
                for (CZqIndexLine* l = o->indicator->lines; l; l = l->next) l->SetColor(SystemColorTable[c]);
            // Each overlay has one colour for all its lines, from entries 4 to 10; the eighth
            // overlay starts again at 4. AddOverlay repeats this rule and must stay in step with
            // it.
            if (++c > 10) c = 4;
        }
    }
}

KLineModel::Busy::Busy(KLineModel& m) : model(m) { ++model.busy; }

KLineModel::Busy::~Busy() {
    // Only the end of the outermost operation schedules the queued notices. AfterCalculation
    // delays them further if a calculation is still running.
    if (--model.busy == 0 && !model.pending.empty()) {
        KLineModel* self = &model;
        CZqIndex2::AfterCalculation(self, [self]() { self->DrainNotices(); });
    }
}

void KLineModel::OnSeriesNotice(int agent, uint32_t code) {
    pending.emplace_back(agent, code);
    if (busy) return;  // handled when the operation under way ends
    KLineModel* self = this;
    // A notice may come from inside an engine callback, where a new calculation must not start.
    // Several notices share the one task kept for this owner.
    CZqIndex2::AfterCalculation(this, [self]() { self->DrainNotices(); });
}

void KLineModel::DrainNotices() {
    // Notices handled by an earlier drain, or an operation that has begun since, leave nothing to
    // do here; in the second case Busy schedules a new drain.
    if (busy || pending.empty()) return;
    {
        Busy hold(*this);
        // Notices raised meanwhile (by buffers the calculation reaches) come round once more.
        for (int round = 0; round < 4 && !pending.empty(); ++round) {
            // The entries themselves are not looked at: one full reload answers them all. Emptying
            // the queue first lets the loop see what arrives during the reload.
            pending.clear();
            // History mode 2 asks for no further data, so a reload does not cause the next notice
            // by its own request.
            LoadBars(false, false, 2);
            CalculateIndicators();
        }
        // What is still queued after four rounds is dropped before Busy ends, since its destructor
        // would otherwise schedule another drain, possibly without end.
        pending.clear();
    }
    Recalculate();
}

// ---- overlays and arbitrage --------------------------------------------------------------------

int KLineModel::OverlayCount() const {
    int n = 0;
    for (const COverlappedStock2* o = Overlays; o; o = o->next) ++n;
    return n;
}

std::vector<STKPTR> KLineModel::PaneDataOverlays() const {
    std::vector<STKPTR> out;
    if (!InOverlayMode()) return out;
    // The list is cut at kPaneDataOverlays; overlays further back are left out.
    for (const COverlappedStock2* o = Overlays; o && static_cast<int>(out.size()) < kPaneDataOverlays; o = o->next)
        out.push_back(o->contract);
    return out;
}

// The view is remembered as a time, because slot numbers shift when overlay times enter or leave
// the axis. Call it before the axis is rebuilt and RestoreFirstVisible after.
uint32_t KLineModel::FirstVisibleTime() const {
    if (AxisCount <= 0) return 0;
    const int f = FirstBar >= 0 && FirstBar < AxisCount ? FirstBar : GetFirstVisibleBar();
    return TimeAxis[std::clamp(f, 0, AxisCount - 1)];
}

void KLineModel::RestoreFirstVisible(uint32_t time) {
    FirstBar = FindPackedTime(TimeAxis, AxisCount, time);
    // A position at or right of the default start goes back to -1, so the view follows the default
    // again.
    if (FirstBar >= GetFirstVisibleBar()) FirstBar = -1;
}

bool KLineModel::RebindPaneZero(const char* name, bool calculate) {
    CZqIndex2* head = Panes[0];
    if (!head) return false;
    // Only the head changes its formula; the indicators behind it are set aside and put back
    // whatever the result. They are not recalculated here.
    CZqIndex2* chain = head->next;
    head->next = nullptr;
    const bool ok = head->SetIndex(_QFCalc_GetIndexNo(name));
    if (ok && calculate) {
        uint8_t kind;
        int32_t n;
        GetAgentKind(kind, n);
        head->Calculate(window, kind, n, GetNameRecord(contract), false);
    }
    head->next = chain;
    return ok;
}

void KLineModel::AddOverlay(const STKPTR& stk, bool relative, bool refresh) {
    Busy hold(*this);
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return;
    COverlappedStock2* record = nullptr;
    // Adding an overlay ends arbitrage: its single record is taken out of the list and reused for
    // the new contract, and pane 0 returns to its named formula, or to "K" if it has none.
    if (InArbitrageMode()) {
        record = Overlays;
        Overlays = nullptr;
        record->ReleaseData(window);
        record->mode = 1;
        record->rangeLow = record->rangeHigh = 0;
        if (Panes[0]) {
            if (!PaneNames[0][0]) std::snprintf(PaneNames[0], sizeof PaneNames[0], "K");
            RebindPaneZero(PaneNames[0], refresh);
            ColourChain(Panes[0]);
        }
    } else {
        for (const COverlappedStock2* o = Overlays; o; o = o->next)
            if (o->contract.marketIndex == stk.marketIndex && o->contract.contractIndex == stk.contractIndex) return;
        record = new COverlappedStock2;
    }
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    delete record->indicator;
    record->indicator = new CZqIndex2;
    record->nameRecord = ids;
    DisplayCodeOf(ids, record->code, sizeof record->code);
    record->contract = STKPTR(ids);
    record->agent =
        SubscribeDataAgent(record->contract, kind, static_cast<uint32_t>(n), win::HandleValue(window), kSubscriberWindow);
    record->mode = relative ? 1 : 0;
    record->priceField = 0;
    record->next = nullptr;
    // An overlay is drawn with the formula of pane 0, so the two can be compared.
    record->indicator->SetIndex(_QFCalc_GetIndexNo(PaneNames[0]));
    COverlappedStock2** tail = &Overlays;
    while (*tail) {
        (*tail)->mode = record->mode;
        tail = &(*tail)->next;
    }
    *tail = record;

    if (refresh) {
        // Taken before the reload, which resets the view and merges the new contract's times into
        // the axis.
        const uint32_t t = FirstVisibleTime();
        LoadBars(false, true, 0);
        RestoreFirstVisible(t);
    }
    const IDS* own = GetNameRecord(contract);
    CZqIndex2::SharedInputScope sharedBars;  // after the bars were loaded: the panes fetch them once
    for (int p = 0; p < kKLinePanes; ++p) {
        if (refresh && Panes[p] && Panes[p]->indexNo > 0) {
            Panes[p]->Calculate(window, kind, n, own, true);
            ColourChain(Panes[p]);
        }
        // The selection is cleared with or without a refresh.
        for (CZqIndex2* ind = Panes[p]; ind; ind = ind->next) ind->selected = false;
    }
    int c = 4;
    for (COverlappedStock2* o = Overlays; o; o = o->next) {
        o->indicator->selected = false;
        if (refresh && o->indicator->indexNo > 0) o->indicator->Calculate(window, kind, n, o->nameRecord, true);
        if (o->indicator->IsPeriodSupported(kind, n))
            for (CZqIndexLine* l = o->indicator->lines; l; l = l->next) l->SetColor(SystemColorTable[c]);
        if (++c > 10) c = 4;
    }
    if (refresh) {
        Recalculate();
        PostSubscriptionUpdate();
    }
}

void KLineModel::SetArbitrage(const STKPTR& stk, int priceField, int mode, bool refresh) {
    Busy hold(*this);
    if (!Panes[0]) return;
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return;
    // Arbitrage needs exactly one second contract: the head record is reused and the overlays
    // behind it are deleted.
    if (Overlays) {
        Overlays->ReleaseData(window);
        delete Overlays->next;
        Overlays->next = nullptr;
        delete Overlays->indicator;
        Overlays->indicator = nullptr;
    } else {
        Overlays = new COverlappedStock2;
    }
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    COverlappedStock2* head = Overlays;
    head->nameRecord = ids;
    DisplayCodeOf(ids, head->code, sizeof head->code);
    head->contract = STKPTR(ids);
    head->agent =
        SubscribeDataAgent(head->contract, kind, static_cast<uint32_t>(n), win::HandleValue(window), kSubscriberWindow);
    head->priceField = priceField;
    // ComputeArbitrage reads this as 0 for the ratio, 1 for the difference and any other value for
    // both lines.
    head->mode = static_cast<uint8_t>(mode);
    head->rangeLow = head->rangeHigh = 0;
    uint32_t t = 0;
    if (refresh) t = FirstVisibleTime();
    for (int p = 0; p < kKLinePanes; ++p)
        for (CZqIndex2* ind = Panes[p]; ind; ind = ind->next) ind->selected = false;
    // Binds only; the values need the reloaded bars and the axis, so they are computed after
    // LoadBars.
    RebindPaneZero("套利分析", false);
    ColourChain(Panes[0]);
    if (refresh) {
        LoadBars(false, true, 0);
        RestoreFirstVisible(t);
        ComputeArbitrage();
    }
    ShowValueScale();
    if (refresh) {
        const IDS* own = GetNameRecord(contract);
        CZqIndex2::SharedInputScope sharedBars;
        // Pane 0 is left out, as ComputeArbitrage has already filled it.
        for (int p = 1; p < kKLinePanes; ++p)
            if (Panes[p] && Panes[p]->indexNo > 0) {
                Panes[p]->Calculate(window, kind, n, own, true);
                ColourChain(Panes[p]);
            }
        Recalculate();
        PostSubscriptionUpdate();
    }
}

void KLineModel::ComputeArbitrage() {
    Busy hold(*this);
    if (!Panes[0] || !InArbitrageMode()) return;
    const COverlappedStock2* arb = Overlays;
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    // Running the formula over the second contract provides output arrays with one value per bar
    // of that contract. The loop below overwrites them with the comparison.
    Panes[0]->Calculate(window, kind, n, arb->nameRecord, true);
    void* records = nullptr;
    int count = 0;
    CDataAgent::GetData(arb->agent, records, count);
    const KLINE_REC* second = static_cast<const KLINE_REC*>(records);
    // Limited to the shorter of the output and the bar series; no bars means no values are
    // written.
    const int m = std::min<int>(static_cast<int>(Panes[0]->valueCount), second ? count : 0);
    CZqIndexLine* line1 = Panes[0]->lines;
    CZqIndexLine* line2 = line1 ? line1->next : nullptr;
    if (!line1) return;
    const IDS* own = GetNameRecord(contract);
    const double ownScale = KlinemodelScaleOf(own), arbScale = KlinemodelScaleOf(arb->nameRecord);
    const int mode = arb->mode;
    // The second line shows the ratio in mode 2 only; style 1 hides it otherwise.
    if (line2) line2->SetStyle(mode == 2 ? 0 : 1);
    double dLow = 0, dHigh = 0, rLow = 0, rHigh = 0;
    for (int i = 0; i < m; ++i) {
        // Where the chart has no bar for this time, the values stay at ratio 1 and difference 0.
        double a = 1.0, b = 1.0;
        const int slot = FindPackedTime(TimeAxis, AxisCount, second[i].time);
        const int bar = BarOfSlot(slot);
        if (bar >= 0) {
            // Each price is divided by the scale of its own contract, so contracts stored with
            // different scales become comparable.
            a = PriceOf(Bars[bar], arb->priceField) / ownScale;
            b = PriceOf(second[i], arb->priceField) / arbScale;
        }
        // A zero price in the second contract gives ratio 0 instead of a division by zero.
        const double ratio = b != 0 ? a / b : 0.0;
        const double diff = a - b;
        if (mode == 0) {
            line1->SetValue(0, i, DoubleValue(ratio));
        } else if (mode == 1) {
            line1->SetValue(0, i, DoubleValue(diff));
        } else {
            line1->SetValue(0, i, DoubleValue(diff));
            if (line2) line2->SetValue(0, i, DoubleValue(ratio));
            if (i == 0) {
                dLow = dHigh = diff;
                rLow = rHigh = ratio;
            } else {
                dLow = std::min(dLow, diff), dHigh = std::max(dHigh, diff);
                rLow = std::min(rLow, ratio), rHigh = std::max(rHigh, ratio);
            }
        }
    }
    if (mode == 2) {
        // A flat series gets a small height, so the mapping below never divides by zero.
        dHigh = std::max(dHigh, dLow + 0.0001);
        rHigh = std::max(rHigh, rLow + 0.0001);
        // The true ranges are kept, because the ratio line is rewritten in units of the difference
        // and no longer shows its own.
        ArbitrageRanges[0] = dLow, ArbitrageRanges[1] = dHigh;
        ArbitrageRanges[2] = rLow, ArbitrageRanges[3] = rHigh;
        for (int i = 0; line2 && i < m; ++i) {
            const double v = line2->GetValue(0, i)->number();
            // Stretches the ratio over the range of the difference so both lines fit one axis.
            // With differences 10 to 20 and ratios 1.0 to 1.5, ratio 1.25 is stored as 15.
            line2->SetValue(0, i, DoubleValue(dLow + (v - rLow) / (rHigh - rLow) * (dHigh - dLow)));
        }
    }
    // Done last, as hidden lines get no colour and the second line's style was set only above.
    ColourChain(Panes[0]);
}

void KLineModel::CancelArbitrage() {
    Busy hold(*this);
    if (Overlays) {
        Overlays->ReleaseData(window);
        delete Overlays;
        Overlays = nullptr;
    }
    if (!Panes[0]) return;
    CZqIndex2* head = Panes[0];
    CZqIndex2* chain = head->next;
    head->next = nullptr;
    if (!PaneNames[0][0]) std::snprintf(PaneNames[0], sizeof PaneNames[0], "K");
    if (head->SetIndex(_QFCalc_GetIndexNo(PaneNames[0]))) {
        // The chain is attached again before the calculation, so the one call covers the
        // indicators behind the head as well.
        head->next = chain;
        uint8_t kind;
        int32_t n;
        GetAgentKind(kind, n);
        head->Calculate(window, kind, n, GetNameRecord(contract), true);
        ColourChain(head);
    } else {
        // If the formula is unknown the chain is deleted, unlike in RebindPaneZero, and the head
        // stays without lines.
        delete chain;
    }
}

void KLineModel::RemoveOverlays() {
    Busy hold(*this);
    // Read while the axis still holds the overlay times that the current slot number refers to.
    const uint32_t t = FirstVisibleTime();
    if (Overlays) {
        Overlays->ReleaseData(window);
        delete Overlays;
        Overlays = nullptr;
    }
    CalculateIndicators();
    // The bars are unchanged, but the axis must lose the slots that only the overlays had. The
    // cursor's slot number has no meaning on the new axis and is dropped.
    BuildTimeAxis();
    CursorBar = -1;
    RestoreFirstVisible(t);
}
