/*
 * Sums up a chart's bars between two times and shows the figures in a dialog whose spinners move
 * either end by one bar. ComputeZoneStats snaps both times to bars through ZsFind, then makes one
 * pass over them and returns finished texts. The dialog takes times in the reference zone;
 * Recompute prints them, converts them to market time, stores them back, computes and posts the
 * range found to the chart. StepStart and StepEnd therefore turn market times back into reference
 * times before calling Recompute again. Between steps, result holds the bar indexes the next step
 * starts from.
 */
#include "trend/zonestat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "marketdata/barsearch.h"
#include "public/refermgr.h"
#include "win/user.h"

namespace {

constexpr win::UINT kZsZoneRange = win::WM_USER + 1531;

bool ZsValidTime(const PACKED_DATETIME& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.hour <= 23 && t.minute < 60;
}

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string ZsFormat(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Carries into the hour and the day: 23:59 becomes 00:00 of the next day.
void ZsMinuteForward(PACKED_DATETIME& t) {
    if (t.minute < 59) {
        ++t.minute;
    } else if (t.hour < 23) {
        t.minute = 0;
        ++t.hour;
    } else {
        t.minute = 0;
        t.hour = 0;
        AddOneDay(t);
    }
}

void ZsMinuteBack(PACKED_DATETIME& t) {
    if (t.minute > 0) {
        --t.minute;
    } else if (t.hour > 0) {
        t.minute = 59;
        --t.hour;
    } else {
        t.minute = 59;
        t.hour = 23;
        StepBackOneDay(t);
    }
}

// The bar of t, stepping while none is found and start < end; -1 when none. Day periods step
// at most 3,660 days, minute periods at most a month of minutes (a holiday break is shorter)
// or as many minutes as there are bars, whichever is more.
int ZsFind(const KLINE_REC* bars, int count, uint8_t kind, PACKED_DATETIME& t, const PACKED_DATETIME& other,
           bool forward) {
    // t is changed in place and ends at the last time tried. Both times must be valid, since other
    // bounds the stepping.
    if (!ZsValidTime(t) || !ZsValidTime(other)) return -1;
    int i = FindBarByTime(bars, count, t.Value());
    // 31 * 1440 is 44,640, so a chart of 500 bars still gets that many minute steps, and one of
    // 100,000 bars gets 100,000.
    const int limit = kind > 6 ? 3660 : std::max(count, 31 * 1440);
    for (int steps = 0; i < 0 && steps < limit; ++steps) {
        const PACKED_DATETIME& s = forward ? t : other;
        const PACKED_DATETIME& e = forward ? other : t;
        // Tested before the step, so t can still land on the other end and be looked up there.
        if (!(s < e)) break;
        if (kind > 6) {
            if (forward) AddOneDay(t);
            else StepBackOneDay(t);
        } else {
            if (forward) ZsMinuteForward(t);
            else ZsMinuteBack(t);
        }
        i = FindBarByTime(bars, count, t.Value());
    }
    return i;
}

}  // namespace

ZoneStatResult ComputeZoneStats(const STKPTR& contract, uint8_t kind, const KLINE_REC* bars, int count,
                                PACKED_DATETIME start, PACKED_DATETIME end) {
    ZoneStatResult r;
    r.countText = "共0个";
    const IDS* ids = GetNameRecord(contract);
    const TMarketData* m = FindMarket(contract.marketIndex);
    if (!bars || count <= 0 || !ids || !m) return r;
    PACKED_DATETIME s = start, e = end;
    // Each search moves its own copy and is bounded by the caller's original other end, so neither
    // result depends on which runs first.
    const int i = ZsFind(bars, count, kind, s, end, true);
    const int j = ZsFind(bars, count, kind, e, start, false);
    // Set before the check below, so a failed search still reports where it stopped.
    r.markStart = s;
    r.markEnd = e;
    // Reversed ends can each hit a bar at once without stepping, say 20 and 10; this rejects them.
    if (i < 0 || j < 0 || j < i) return r;
    r.found = true;
    r.first = i;
    r.last = j;
    // Bar prices are integers: 12345 with a scale of 100 shows as 123.45. A scale of zero counts
    // as 1 to avoid dividing by it.
    const double scale = ids->priceScale ? ids->priceScale : 1.0;
    char fmt[16];
    // Builds the price format itself: 2 decimals give "%.2f".
    std::snprintf(fmt, sizeof fmt, "%%.%df", std::min<int>(ids->decimals, 10));
    const uint8_t type = m->marketInfo.marketType;
    // The base of both percentages is the first bar's close, or its settlement in the case below,
    // not the opening price shown in value 0. It stays unscaled because the scale cancels out in
    // the ratios.
    double k = bars[i].close;
    if ((type == 1 || type == 5) && kind == 7 && bars[i].settlement != 0) k = bars[i].settlement;
    char buf[64];
    std::snprintf(buf, sizeof buf, "共%u个", static_cast<unsigned>(j - i + 1));
    r.countText = buf;
    int32_t hi = bars[i].high, lo = bars[i].low;
    double volume = 0, amount = 0, weighted = 0;
    for (int b = i; b <= j; ++b) {
        hi = std::max(hi, bars[b].high);
        lo = std::min(lo, bars[b].low);
        volume += bars[b].volume;
        amount += bars[b].amount;
        // Weights each close by its volume: closes 10 and 20 with volumes 1 and 3 give 70 / 4 =
        // 17.5.
        weighted += bars[b].close / scale * bars[b].volume;
    }
    r.values[0] = ZsFormat(fmt, bars[i].open / scale);
    r.values[1] = ZsFormat(fmt, hi / scale);
    r.values[2] = ZsFormat(fmt, lo / scale);
    r.values[3] = ZsFormat(fmt, bars[j].close / scale);
    if (type != 2) r.values[4] = ZsFormat("%.0f", volume);
    if (type == 1 || type == 4) {
        r.interestChange = true;
        // Converted before subtracting, so a fall from 1000 to 900 gives -100 even if the field is
        // unsigned.
        r.values[5] = ZsFormat("%.0f", static_cast<double>(bars[j].openInterest) - static_cast<double>(bars[i].openInterest));
    } else if (type == 5) {
        r.values[5] = ZsFormat("%.0f", amount);
    } else if (type != 2) {
        // Largest unit first, as each test also holds for bigger amounts: 250,000,000 shows as
        // 2.50亿.
        if (amount >= 1e12) r.values[5] = ZsFormat("%.2f万亿", amount * 1e-12);
        else if (amount >= 1e8) r.values[5] = ZsFormat("%.2f亿", amount * 1e-8);
        else if (amount >= 10000) r.values[5] = ZsFormat("%.2f万", amount * 1e-4);
        else r.values[5] = ZsFormat("%8.2f", amount);
    }
    if (type != 2 && volume != 0) r.values[6] = ZsFormat(fmt, weighted / volume);
    r.values[7] = ZsFormat("%+.2f%%", k != 0 ? (bars[j].close - k) * 100.0 / k : 0.0);
    // The cast keeps hi - lo from overflowing 32 bits. High 110, low 95 and base 100 give 15.00%.
    r.values[8] = ZsFormat("%.2f%%", k != 0 ? (static_cast<double>(hi) - lo) * 100.0 / k : 0.0);
    if (m->financeData)
        if (const FINANCEDATA* f = m->GetFinance(contract.contractIndex))
            if (f->circulatingShares != 0) {
                r.values[9] = ZsFormat("%.2f%%", volume / f->circulatingShares);
                r.turnoverSet = true;
            }
    return r;
}

// ---- the dialog ----------------------------------------------------------------------------------------

TZoneStatDlg::TZoneStatDlg(vcl::TComponent* owner, win::HWND chart, const STKPTR& contract, uint8_t kind,
                           Series series, PACKED_DATETIME start, PACKED_DATETIME end)
    : vcl::TForm(owner), m_startTime(start), m_endTime(end), chart_(chart), contract_(contract), kind_(kind),
      series_(std::move(series)) {
    const IDS* ids = GetNameRecord(contract);
    char caption[64];
    // strnlen stops at the array's end, so a name that fills it needs no terminator. The temporary
    // string lives until snprintf returns.
    std::snprintf(caption, sizeof caption, "%s 区间统计", ids ? std::string(ids->name, strnlen(ids->name, sizeof ids->name)).c_str() : "");
    SetCaption(caption);
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(308);
    SetClientHeight(308);
    static const char* const kZsLabels[12] = {"起始时间", "结束时间", "期初价",   "最高价",   "最低价",   "期末价",
                                              "成交量",   "成交额",   "加权均价", "区间涨幅", "区间振幅", "区间换手"};
    for (int k = 0; k < 12; ++k) {
        auto* l = new vcl::TLabel(this);
        l->SetParent(this);
        l->SetCaption(kZsLabels[k]);
        l->SetBounds(16, 12 + 22 * k, 70, 16);
        Labels[k] = l;
    }
    auto edit = [this](int row, int width) {
        auto* e = new vcl::TEdit(this);
        e->SetParent(this);
        e->SetReadOnly(true);
        e->SetBounds(96, 10 + 22 * row, width, 20);
        return e;
    };
    XPEdit1 = edit(0, 170);
    XPEdit2 = edit(1, 170);
    // Value k sits in row k + 2, beside Labels[k + 2]; hence Labels[11] goes with box 9 and
    // Labels[7] with box 5 below.
    for (int k = 0; k < 10; ++k) XPPriceEdit[k] = edit(k + 2, 190);
    auto spinner = [this](int row, bool startEnd) {
        auto* u = new vcl::TUpDown(this);
        u->SetParent(this);
        u->SetBounds(268, 10 + 22 * row, 18, 20);
        u->SetMin(-1);
        u->SetMax(1);
        u->SetPosition(0);
        u->OnChangingEx = [this, startEnd](vcl::TObject*, bool& allow, short, vcl::TUpDownDirection d) {
            // Refusing the change keeps the position at 0, so there is room to click in both
            // directions again and again.
            allow = false;
            if (d == vcl::updNone) return;
            if (startEnd) StepStart(d == vcl::updUp);
            else StepEnd(d == vcl::updUp);
        };
        return u;
    };
    XPUpDown1 = spinner(0, true);
    XPUpDown2 = spinner(1, false);
    Label13 = new vcl::TLabel(this);
    Label13->SetParent(this);
    Label13->SetCaption("分析周期");
    Label13->SetBounds(16, 278, 60, 16);
    Label14 = new vcl::TLabel(this);
    Label14->SetParent(this);
    Label14->SetBounds(96, 278, 80, 16);
    XPButton1 = new vcl::TButton(this);
    XPButton1->SetParent(this);
    XPButton1->SetCaption("关闭");
    XPButton1->SetBounds(220, 274, 72, 24);
    XPButton1->ModalResult = vcl::mrCancel;
    XPButton1->Cancel = true;
    const TMarketData* m = FindMarket(contract.marketIndex);
    const bool finance = m && m->financeData;
    Labels[11]->SetVisible(finance);
    XPPriceEdit[9]->SetVisible(finance);
    if (m && (m->marketInfo.marketType == 1 || m->marketInfo.marketType == 4)) Labels[7]->SetCaption("仓差");
    result.markStart = start;
    result.markEnd = end;
    // Must come last: it writes to the edits and to Label14 created above.
    Recompute();
}

// Expects m_startTime and m_endTime in the reference zone and leaves them in market time. A second
// call without converting them back would apply the conversion twice.
void TZoneStatDlg::Recompute() {
    char buf[32];
    const char* fmt = kind_ < 7 ? "%04d-%02d-%02d %02d:%02d" : "%04d-%02d-%02d";
    std::snprintf(buf, sizeof buf, fmt, m_startTime.year, m_startTime.month, m_startTime.day, m_startTime.hour,
                  m_startTime.minute);
    XPEdit1->SetText(buf);
    std::snprintf(buf, sizeof buf, fmt, m_endTime.year, m_endTime.month, m_endTime.day, m_endTime.hour, m_endTime.minute);
    XPEdit2->SetText(buf);
    // Reference zone to the market's.
    const TMarketData* m = FindMarket(contract_.marketIndex);
    const int cutoff = m ? m->GetFridayNightCutoff() : 0;
    auto toMarket = [&](PACKED_DATETIME t) {
        // An invalid time passes through unchanged, and ZsFind then rejects it, so nothing is
        // found.
        if (!ZsValidTime(t)) return t;
        CDateTime d;
        d.FromPacked(t);
        return CDateTime::FromSessionTime(g_ReferMgr.ReferToMarketDateTime(contract_.marketIndex, d), cutoff).ToPacked();
    };
    const PACKED_DATETIME s = toMarket(m_startTime), e = toMarket(m_endTime);
    m_startTime = s;
    m_endTime = e;
    const KLINE_REC* bars = series_.bars ? series_.bars() : nullptr;
    const int count = series_.count ? series_.count() : 0;
    const bool interest = result.interestChange;
    result = ComputeZoneStats(contract_, kind_, bars, count, s, e);
    (void)interest;
    Label14->SetCaption(result.countText.c_str());
    if (!result.found) {
        for (vcl::TEdit* x : XPPriceEdit) x->SetText("");
        return;
    }
    // Posting doesn't wait for the chart. The null check matters because PostMessage without a
    // window posts to the calling thread's own queue.
    if (chart_) win::PostMessageA(chart_, kZsZoneRange, result.markStart.Value(), result.markEnd.Value());
    for (int k = 0; k < 10; ++k)
        if (k != 9 || result.turnoverSet) XPPriceEdit[k]->SetText(result.values[k].c_str());
}

void TZoneStatDlg::StepStart(bool up) {
    const KLINE_REC* bars = series_.bars ? series_.bars() : nullptr;
    const int count = series_.count ? series_.count() : 0;
    // The bars are fetched anew, so the stored indexes may no longer fit; a last index beyond the
    // new count ends the step.
    if (!bars || !result.found || result.last >= count) return;
    int i = result.first;
    if (up) {
        // Keeps at least two bars: with first 10 and last 12, one step up reaches 11 and the next
        // is refused.
        if (i + 1 >= result.last) return;
        ++i;
    } else {
        if (i <= 0) return;
        --i;
    }
    m_startTime = g_ReferMgr.MarketToReferTime(contract_.marketIndex, PACKED_DATETIME::FromValue(bars[i].time));
    // The end goes back to the reference zone too, though it doesn't move, because Recompute
    // converts both.
    m_endTime = g_ReferMgr.MarketToReferTime(contract_.marketIndex, result.markEnd);
    Recompute();
}

void TZoneStatDlg::StepEnd(bool up) {
    const KLINE_REC* bars = series_.bars ? series_.bars() : nullptr;
    const int count = series_.count ? series_.count() : 0;
    if (!bars || !result.found || result.last >= count) return;
    int j = result.last;
    if (up) {
        if (j + 1 >= count) return;
        ++j;
    } else {
        // Mirrors the limit in StepStart: the end stays at least one bar after the start.
        if (result.first >= j - 1) return;
        --j;
    }
    m_startTime = g_ReferMgr.MarketToReferTime(contract_.marketIndex, result.markStart);
    m_endTime = g_ReferMgr.MarketToReferTime(contract_.marketIndex, PACKED_DATETIME::FromValue(bars[j].time));
    Recompute();
}
