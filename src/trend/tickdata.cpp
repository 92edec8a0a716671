/*
 * Keeps the day's minute records of a main contract and its overlays, and turns them into the
 * pixel geometry of a price pane above a volume pane. The load methods fill guarded heap buffers.
 * Layout then splits m_chartRect, builds the grid rows and maps each record through those rows to
 * points. The price pane has to come before the volume pane, which borrows the x of m_points, and
 * with overlays the merged minute axis comes before any point gets its x. The range fields such as
 * m_topPrice and m_maxVolume, like the insets, are inputs here: set them before Layout. The
 * reverse mappings from y read the same rows, so they answer for the latest layout only.
 */
#include "trend/tickdata.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/trendcopy.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"
#include "marketdata/hisinfodatacenter.h"
#include "marketdata/marketclock.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/refermgr.h"
#include "trend/trendhooks.h"
#include "win/winapi.h"

using namespace win;

namespace {

const char kTickdataNoMemory[] = "内存不足，图形无法显示。";
const char kNoMemoryAxis[] = "内存不足，图形无法显示。  ";
const char kTickdataErrorTitle[] = "错误";

void TickdataShowNoMemory(const char* text) { MessageBoxA(nullptr, text, kTickdataErrorTitle, MB_ICONERROR | MB_TOPMOST); }

// Makes buf a minute buffer of at least 1441 records; false (with the error box) when the
// heap refuses.
bool EnsureMinuteBuffer(TREND_REC*& buf) {
    // A buffer that is already large enough is kept, so its address and old records survive. A
    // smaller one is freed before the new one is requested, and its records are not carried over.
    // After a failure buf is null, not dangling.
    if (buf && GuardedSize(buf) >= kTrendMinuteBytes) return true;
    if (buf) GuardedFree(buf);
    buf = static_cast<TREND_REC*>(GuardedAlloc(kTrendMinuteBytes));
    if (!buf) {
        TickdataShowNoMemory(kTickdataNoMemory);
        return false;
    }
    return true;
}

// A real coordinate as a pixel: truncated, kept within +-2^30; NaN leaves out unchanged.
void ToPixelClamped(double v, int32_t& out) {
    // The caller puts its fallback into out beforehand, which is what a NaN leaves standing. The
    // limits come before the cast because converting a double outside the int32_t range is
    // undefined.
    if (std::isnan(v)) return;
    if (v > 1073741824.0) v = 1073741824.0;
    if (v < -1073741824.0) v = -1073741824.0;
    out = static_cast<int32_t>(std::trunc(v));
}

// Cuts the upper end only; callers deal with zero and negative counts themselves.
int CutCount(int n) { return n > kTrendMaxMinutes ? kTrendMaxMinutes : n; }

// Orders times by hour first, although each pair is passed as minute, then hour. The hour is
// signed because the time zone shift of an overlay can take it below 0.
bool AxisLess(uint32_t m1, int32_t h1, uint32_t m2, int32_t h2) { return h1 != h2 ? h1 < h2 : m1 < m2; }

const IDS* IdsOf(const STKPTR& stk) { return GetNameRecord(stk); }

// An unknown market counts as not crossing midnight.
bool MarketCrossesMidnight(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    return m && m->CrossesMidnight();
}

}  // namespace

// Gives the factor between raw prices and display units, the units of GridRow::value. A priceScale
// of 1000 has 4 digits; with 2 decimals the power is 4 - 2 - 1 = 1 and the divisor 10, so raw
// 12345 shows as 1234 units of 0.01. The result is at least 1, so callers may divide by it without
// a test.
int32_t GetPriceDisplayDivisorOf(const IDS* ids) {
    if (!ids) return 1;
    int digits = 1;
    for (uint32_t s = ids->priceScale; s >= 10; s /= 10) ++digits;
    int power = digits - static_cast<int>(ids->decimals) - 1;
    int32_t d = 1;
    // Nine steps at most, since 10^9 still fits an int32_t and 10^10 does not.
    for (int i = 0; i < power && i < 9; ++i) d *= 10;
    return d;
}

int32_t GetPriceDisplayDivisor(const VIEW_ATTR_15* viewAttr) {
    if (!viewAttr) return 1;
    return GetPriceDisplayDivisorOf(GetNameRecord(viewAttr->contract.ToStk()));
}

_TickData::_TickData() {
    for (auto& c : m_overlayContracts) c = STKPTR();
}

// The object owns these buffers. They come from GuardedAlloc and so have to go back through
// GuardedFree.
_TickData::~_TickData() {
    auto freeBuf = [](void* p) {
        if (p) GuardedFree(p);
    };
    freeBuf(m_minutes);
    for (auto* p : m_overlayMinutes) freeBuf(p);
    freeBuf(m_axis);
    freeBuf(m_points);
    for (auto* p : m_overlayPoints) freeBuf(p);
    freeBuf(m_volumePoints);
    freeBuf(m_avgPoints);
    freeBuf(m_refLinePoints);
    freeBuf(m_oiPoints);
}

// The count drops to 0 before anything can fail, so a refused buffer leaves an empty day, not a
// stale one. Null or empty input is a success with no minutes, and the contract and scale then
// stay as they were.
bool _TickData::LoadMinutes(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr) {
    m_minuteCount = 0;
    if (!EnsureMinuteBuffer(m_minutes)) return false;
    if (!records || n <= 0) return true;
    m_minuteCount = CopyTrendRecordsAsIncrements(m_contract, records, CutCount(n), m_minutes);
    if (viewAttr) m_contract.Assign(viewAttr->contract.ToStk());
    // The range queries need the scale before the first layout takes it.
    if (const IDS* ids = IdsOf(m_contract)) {
        m_decimals = ids->decimals;
        m_priceScale = ids->priceScale;
    }
    return true;
}

// Fills one overlay slot, converted to increments like the main minutes. An empty load only zeroes
// the slot's count; the overlay flag, the overlay count and the slot's contract are not touched.
bool _TickData::LoadOverlayMinutes(const TREND_REC* records, int n, const STKPTR& contract, int slot) {
    if (slot < 0 || slot >= kTrendMaxOverlays) return false;
    m_overlayMinuteCounts[slot] = 0;
    if (!EnsureMinuteBuffer(m_overlayMinutes[slot])) return false;
    if (!records || n <= 0) return true;
    m_hasOverlays = 1;
    // The slot loaded last sets the count, so slots are to be filled in ascending order. Loading
    // slot 0 after slot 2 would leave a count of 1 and drop slots 1 and 2 from the loops.
    m_overlayCount = slot + 1;
    m_overlayMinuteCounts[slot] =
        CopyTrendRecordsAsIncrements(contract, records, CutCount(n), m_overlayMinutes[slot]);
    m_overlayContracts[slot].Assign(contract);
    return true;
}

// Takes the records exactly as given, without the conversion to increments that LoadMinutes does.
// m_isHistory and m_date have to be set first, because the session length behind m_axisCount is
// looked up with them. m_contract is not changed.
bool _TickData::LoadHistoryDay(const TREND_REC* records, int n, const VIEW_ATTR_15* viewAttr) {
    STKPTR stk = viewAttr ? viewAttr->contract.ToStk() : m_contract;
    if (const IDS* ids = IdsOf(stk)) {
        m_decimals = ids->decimals;
        m_priceScale = ids->priceScale;
    }
    m_axisCount = GetSessionMinutes(stk) + 1;
    m_minuteCount = 0;
    if (!EnsureMinuteBuffer(m_minutes)) return false;
    // Each overlay slot gets a buffer here even without data, since SetOverlayMinuteCount accepts
    // a count only for a slot that has one.
    for (auto*& buf : m_overlayMinutes)
        if (!EnsureMinuteBuffer(buf)) return false;
    if (records && n > 0) {
        n = CutCount(n);
        std::memmove(m_minutes, records, static_cast<size_t>(n) * sizeof(TREND_REC));
        m_minuteCount = n;
    }
    return true;
}

// For records written straight into the buffer. The count is held between 0 and kTrendMaxMinutes,
// and is 0 without a buffer, so loops bounded by it stay inside the records.
void _TickData::SetMinuteCount(int n) {
    if (n < 0) n = 0;
    m_minuteCount = m_minutes ? CutCount(n) : 0;
}

void _TickData::SetOverlayMinuteCount(int slot, int n) {
    if (slot < 0 || slot >= kTrendMaxOverlays) return;
    if (n < 0) n = 0;
    m_overlayMinuteCounts[slot] = m_overlayMinutes[slot] ? CutCount(n) : 0;
}

// Reports 0 for slots at or past m_overlayCount even when a buffer exists there, whereas
// GetOverlayMinutes hands out the buffer of any valid slot.
int _TickData::GetOverlayMinuteCount(int slot) const {
    if (slot < 0 || slot >= kTrendMaxOverlays || slot >= m_overlayCount) return 0;
    if (!m_overlayMinutes[slot]) return 0;
    return m_overlayMinuteCounts[slot];
}

TREND_REC* _TickData::GetOverlayMinutes(int slot) const {
    if (slot < 0 || slot >= kTrendMaxOverlays) return nullptr;
    return m_overlayMinutes[slot];
}

// Only the bookkeeping is reset; the minute and point buffers stay allocated for the next
// overlays. With the flag at 0 the next layout takes its axis from the main contract's sessions
// alone.
void _TickData::ClearOverlays() {
    m_hasOverlays = 0;
    m_overlayCount = 0;
    for (int k = 0; k < kTrendMaxOverlays; ++k) {
        m_overlayContracts[k] = STKPTR();
        m_overlayMinuteCounts[k] = 0;
    }
}

// ---- sessions -------------------------------------------------------------------------------

const CATEGORYINFO* _TickData::SessionsOf(const STKPTR& contract) const {
    // A history day needs the sessions as they were on m_date, so it asks the data centre by date.
    if (m_isHistory) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", m_date.year, m_date.month, m_date.day);
        // The cast fails when centre 4 is absent or of another kind, and the market's own session
        // table below then serves. Once the cast succeeds, the centre's answer is final, even a
        // null one.
        if (auto* centre = dynamic_cast<HisInfoDataCenter*>(DataCenter::GetInstance()->GetCenter(4)))
            return centre->GetSessions(contract, date, 0);
    }
    const IDS* ids = IdsOf(contract);
    TMarketData* m = FindMarket(contract.marketIndex);
    return (ids && m) ? m->GetCategoryInfo(ids) : nullptr;
}

// Without sessions this is 0, which leaves an axis of a single position.
uint16_t _TickData::GetSessionMinutes(const STKPTR& contract) const {
    const CATEGORYINFO* c = SessionsOf(contract);
    return c ? c->totalMinutes : 0;
}

// Maps the n-th trading minute to a minute of the day by walking through the sessions, each
// running from its start up to but not including its end. With sessions 570-690 and 780-900, n =
// 119 gives 689 and n = 120 gives 780.
uint16_t _TickData::IndexToMinute(const STKPTR& contract, int n) const {
    const CATEGORYINFO* c = SessionsOf(contract);
    if (!c) return 0;
    int sessions = c->sessionCount > 4 ? 4 : c->sessionCount;
    if (sessions <= 0) return 0;  // no sessions: minute 0
    // Callers ask for one index past the last minute and get the last minute again. The upper
    // limit goes first, so that a total of 0 gives -1, which the next line raises to 0.
    if (n > c->totalMinutes - 1) n = c->totalMinutes - 1;
    if (n < 0) n = 0;
    for (int s = 0; s < sessions; ++s) {
        int length = static_cast<int>(c->sessionEnd[s]) - static_cast<int>(c->sessionStart[s]);
        if (length < 0) length = 0;
        if (n < length) return static_cast<uint16_t>(c->sessionStart[s] + n);
        n -= length;
    }
    // Reached when totalMinutes exceeds the sum of the session lengths: the last minute of the
    // last session stands in.
    return static_cast<uint16_t>(c->sessionEnd[sessions - 1] > 0 ? c->sessionEnd[sessions - 1] - 1 : 0);
}

// ---- the merged axis ------------------------------------------------------------------------

int _TickData::FindAxisIndex(const AxisMinute* axis, int count, uint32_t minute, int32_t hour) {
    // Binary search for an exact time, -1 when it is not on the axis. The axis has to be sorted by
    // hour and minute without duplicates, as BuildMinuteAxis leaves it.
    if (!axis || count <= 0) return -1;
    if (AxisLess(minute, hour, axis[0].minute, axis[0].hour)) return -1;
    if (AxisLess(axis[count - 1].minute, axis[count - 1].hour, minute, hour)) return -1;
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const AxisMinute& a = axis[mid];
        if (a.minute == minute && a.hour == hour) return mid;
        if (AxisLess(a.minute, a.hour, minute, hour)) {
            // The time falls between two neighbours, so it cannot be on the axis and the search
            // stops early.
            if (mid + 1 < count && AxisLess(minute, hour, axis[mid + 1].minute, axis[mid + 1].hour)) return -1;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

// Gives the position that keeps the axis sorted: count when the time is past the end, otherwise
// the first entry not below it. That entry may equal the time, so the caller has to test for it
// before inserting. For 9:32 in an axis of 9:30, 9:31, 9:33 the result is 2.
int _TickData::FindAxisInsertPos(const AxisMinute* axis, int count, uint32_t minute, int32_t hour) {
    if (!axis || count <= 0) return 0;
    if (!AxisLess(axis[0].minute, axis[0].hour, minute, hour)) return 0;
    if (AxisLess(axis[count - 1].minute, axis[count - 1].hour, minute, hour)) return count;
    int lo = 0, hi = count - 1;  // first entry not below the value
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (AxisLess(axis[mid].minute, axis[mid].hour, minute, hour))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Lays down the main contract's minutes plus one closing position, then inserts the overlay
// minutes that are not there yet, in the main market's time zone. On the way it writes hour and
// minute into the main and overlay points. LayoutPricePane later looks these up to find each x, so
// the point buffers have to exist before the call.
bool _TickData::BuildMinuteAxis(const STKPTR& contract) {
    const int total = GetSessionMinutes(contract);
    m_axisCount = total + 1;
    // The buffer is reused only when its capacity matches exactly. One that grew for overlays is
    // therefore replaced on the next build.
    if (!m_axis || m_axisCapacity != m_axisCount) {
        if (m_axis) GuardedFree(m_axis);
        m_axis = static_cast<AxisMinute*>(GuardedAlloc(m_axisCount * static_cast<int>(sizeof(AxisMinute))));
        m_axisCapacity = m_axis ? m_axisCount : 0;
        if (!m_axis) {
            m_axisCount = 0;
            TickdataShowNoMemory(kNoMemoryAxis);
            return false;
        }
    } else {
        std::memset(m_axis, 0, static_cast<size_t>(m_axisCount) * sizeof(AxisMinute));
    }

    m_axisShift = 0;
    // When one of the markets crosses midnight, those that do not are moved a day later so that
    // all lie on one running clock. 9:30 is minute 570 and becomes 2010, which is hour 33, minute
    // 30. m_axisShift turns -1 only when the main contract is the one moved.
    const bool mainCrosses = MarketCrossesMidnight(contract);
    bool shift = mainCrosses;
    if (!shift) {
        for (int k = 0; k < m_overlayCount && k < kTrendMaxOverlays; ++k)
            if (MarketCrossesMidnight(m_overlayContracts[k])) {
                shift = true;
                m_axisShift = -1;
                break;
            }
    }

    const int add = (shift && !mainCrosses) ? 1440 : 0;
    int prev = IndexToMinute(contract, 0) + add;
    for (int i = 0; i <= total; ++i) {
        int m = IndexToMinute(contract, i) + add;
        int shown = (i == total) ? m + 1 : m;
        // Inside a session the previous minute plus one is the minute itself. At the start of a
        // later session it is smaller, so the position shows the close of the session before. With
        // sessions 570-690 and 780-900, position 120 has prev 689 and m 780 and becomes 690, or
        // 11:30. The final position repeats minute 899, and its shown value of 900 gives 15:00.
        int time = (prev + 1 < shown) ? prev + 1 : shown;
        int32_t hour = time / 60;
        uint32_t minute = static_cast<uint32_t>(time % 60);
        if (i < m_minuteCount && m_points) {
            m_points[i].hour = hour;
            m_points[i].minute = static_cast<int32_t>(minute);
        }
        prev = m;
        m_axis[i].minute = minute;
        m_axis[i].hour = hour;
    }

    const int mainZone = GetMarketTimeZone(contract.marketIndex);
    for (int k = 0; k < m_overlayCount && k < kTrendMaxOverlays; ++k) {
        if (!m_overlayMinutes[k] || m_overlayMinuteCounts[k] <= 0) continue;
        const STKPTR& ov = m_overlayContracts[k];
        // Zone difference in whole hours, taken off each overlay hour below. An overlay one zone
        // ahead has dz = 1, so its 9:00 lands on 8:00 of the main axis.
        const int dz = GetMarketTimeZone(ov.marketIndex) - mainZone;
        const int tk = GetSessionMinutes(ov);
        const int addK = (shift && !MarketCrossesMidnight(ov)) ? 1440 : 0;
        int prevK = IndexToMinute(ov, 0) + addK;
        for (int j = 0; j <= tk; ++j) {
            int m = IndexToMinute(ov, j) + addK;
            int shown = (j == tk) ? m + 1 : m;
            // prevK holds the overlay's previous minute, so after the increment this is the same
            // rule as for the main minutes. Both need it, or equal closing times would not meet on
            // one position.
            ++prevK;
            int time = prevK < shown ? prevK : shown;
            int32_t hour = time / 60 - dz;
            uint32_t minute = static_cast<uint32_t>(time % 60);
            if (j < m_overlayMinuteCounts[k] && m_overlayPoints[k]) {
                m_overlayPoints[k][j].hour = hour;
                m_overlayPoints[k][j].minute = static_cast<int32_t>(minute);
            }
            int pos = FindAxisInsertPos(m_axis, m_axisCount, minute, hour);
            bool present = pos < m_axisCount && m_axis[pos].minute == minute && m_axis[pos].hour == hour;
            // The merged axis may hold 1441 positions, a day of minutes plus the close. A time
            // that would exceed this ends the build: the overlays are removed from the view, the
            // main window is told by a posted message, which does not wait for it, and the layout
            // fails.
            if (pos > 1440 || m_axisCount > 1441 || (!present && m_axisCount >= 1441)) {
                trendhooks::RemoveOverlays(m_view);
                if (HWND main = trendhooks::MainWindow()) PostMessageA(main, UM_OVERLAY_AXIS_TOO_LONG, 0, 0);
                return false;
            }
            if (!present) {
                if (m_axisCount >= m_axisCapacity) {
                    int capacity = m_axisCapacity > 0 ? m_axisCapacity * 2 : 16;
                    auto* grown =
                        static_cast<AxisMinute*>(GuardedAlloc(capacity * static_cast<int>(sizeof(AxisMinute))));
                    if (!grown) {
                        // The old axis is given up as well, with count and capacity at 0, so the
                        // next build starts from a fresh allocation.
                        m_axisCount = 0;
                        GuardedFree(m_axis);
                        m_axis = nullptr;
                        m_axisCapacity = 0;
                        TickdataShowNoMemory(kNoMemoryAxis);
                        return false;
                    }
                    std::memcpy(grown, m_axis, static_cast<size_t>(m_axisCount) * sizeof(AxisMinute));
                    GuardedFree(m_axis);
                    m_axis = grown;
                    m_axisCapacity = capacity;
                }
                // The tail moves up one place to open the gap. Source and target overlap, which is
                // why this is memmove and not memcpy.
                if (pos < m_axisCount)
                    std::memmove(m_axis + pos + 1, m_axis + pos,
                                 static_cast<size_t>(m_axisCount - pos) * sizeof(AxisMinute));
                m_axis[pos].minute = minute;
                m_axis[pos].hour = hour;
                ++m_axisCount;
            }
            prevK = m;
        }
    }
    return true;
}

// ---- range queries --------------------------------------------------------------------------

int32_t _TickData::ExtremePrice(int32_t reference, bool high) const {
    // Finds the highest or lowest price of the day across the main contract and the overlays, as a
    // raw price in the main contract's scale. No minutes or a scale of 0 give 0.
    if (!m_minutes || m_minuteCount <= 0 || m_priceScale == 0) return 0;
    int32_t h = m_minutes[0].price;
    for (int i = 1; i < m_minuteCount; ++i) {
        int32_t p = m_minutes[i].price;
        h = high ? (p > h ? p : h) : (p < h ? p : h);
        // A reference of 0 switches this part off. server1 counts ten-thousandths of the
        // reference: with a reference of 3000 and server1 = 50 the value is about 3015, and it
        // widens the range like a traded price.
        if (reference != 0) {
            // The server's ratio may put the price beyond any 32-bit price: such a value (like
            // a non-finite one) takes no part in the range.
            double v = reference * (1.0 + 0.0001 * m_minutes[i].server1);
            if (std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0 && (high ? v > h : v < h))
                h = static_cast<int32_t>(std::trunc(v));
        }
    }
    // Contracts may have different scales, so they are compared as real prices. An overlay at raw
    // 2500 with scale 100 is 25.0, which is raw 25000 for a main contract with scale 1000.
    double r = static_cast<double>(h) / m_priceScale;
    if (m_hasOverlays) {
        for (int k = 0; k < m_overlayCount && k < kTrendMaxOverlays; ++k) {
            const TREND_REC* mins = m_overlayMinutes[k];
            int n = m_overlayMinuteCounts[k];
            const IDS* ids = IdsOf(m_overlayContracts[k]);
            if (!mins || n <= 0 || !ids || ids->priceScale == 0) continue;  // a slot without a scale has no points
            int32_t e = mins[0].price;
            for (int i = 1; i < n; ++i) e = high ? (mins[i].price > e ? mins[i].price : e)
                                                 : (mins[i].price < e ? mins[i].price : e);
            double v = static_cast<double>(e) / ids->priceScale;
            r = high ? (v > r ? v : r) : (v < r ? v : r);
        }
    }
    // h / scale * scale must give h back: 1003 / 100 * 100 is 1002.9999... in binary.
    double v = m_priceScale * r;
    double nearest = std::round(v);
    if (std::fabs(v - nearest) < 1e-6) v = nearest;
    return static_cast<int32_t>(std::trunc(v));
}

int32_t _TickData::GetHighPrice(int32_t reference) const { return ExtremePrice(reference, true); }
int32_t _TickData::GetLowPrice(int32_t reference) const { return ExtremePrice(reference, false); }

// Gives 0 for a day without minutes or without volume, a case LayoutVolumePane handles apart from
// the others.
double _TickData::GetMaxMinuteVolume() const {
    double v = 0;
    for (int i = 0; m_minutes && i < m_minuteCount; ++i)
        if (m_minutes[i].volume > v) v = m_minutes[i].volume;
    return v;
}

uint32_t _TickData::GetMaxOpenInterest() const {
    uint32_t v = 0;
    for (int i = 0; m_minutes && i < m_minuteCount; ++i)
        if (m_minutes[i].openInterest > v) v = m_minutes[i].openInterest;
    return v;
}

// A 0 counts as a value here, so FillMissingOpenInterest has to run first, or one minute without a
// figure pulls the minimum down to 0.
uint32_t _TickData::GetMinOpenInterest() const {
    if (!m_minutes || m_minuteCount <= 0) return 0;
    uint32_t v = m_minutes[0].openInterest;
    for (int i = 1; i < m_minuteCount; ++i)
        if (m_minutes[i].openInterest < v) v = m_minutes[i].openInterest;
    return v;
}

// Changes the records in place. Going backwards lets a run of zeros take the next known figure: 0,
// 0, 500 becomes 500, 500, 500. Zeros at the end of the day have nothing after them and remain.
void _TickData::FillMissingOpenInterest() {
    if (!m_minutes) return;
    for (int i = m_minuteCount - 2; i >= 0; --i)
        if (m_minutes[i].openInterest == 0) m_minutes[i].openInterest = m_minutes[i + 1].openInterest;
}

// Looks for the overlay slot that holds the contract FindFastOverlapContractOf names for the
// view's contract, and only when the market's id is in the configured list. LayoutLines draws the
// reference line from that slot's minutes; -1 means there is no such slot.
int _TickData::FindFastOverlapSlot(const VIEW_ATTR_15* viewAttr) const {
    if (!viewAttr) return -1;
    STKPTR stk = viewAttr->contract.ToStk();
    if (!IdsOf(stk)) return -1;
    const int32_t marketId = GetMarketId(stk.marketIndex);
    if (!ConfigureMgr::GetInstance()->IsInIntList(4, "MarketCollect", "ZJS", "2300,2390,21004", marketId, ","))
        return -1;
    const IDS* spot = FindFastOverlapContractOf(stk);
    if (!spot) return -1;
    for (int k = 0; k < m_overlayCount && k < kTrendMaxOverlays; ++k)
        if (m_overlayContracts[k].marketIndex == spot->marketIndex &&
            m_overlayContracts[k].contractIndex == spot->contractIndex)
            return k;
    return -1;
}

// ---- mapping over the grid rows -------------------------------------------------------------

int32_t _TickData::PriceToY(double v) const {
    // Takes v in display units, that is raw price over the display divisor. Values fall from row
    // to row while y grows, so the first band enclosing v is interpolated. Between 110 at y 100
    // and 100 at y 160, the price 105 is 60 * 5 / 10 = 30 pixels above the lower row, at y 130.
    // Going band by band matters because the halves above and below the reference can have
    // different scales.
    const int n = m_priceRowCount > 61 ? 61 : m_priceRowCount;
    if (n <= 0) return 0;
    for (int i = 0; i + 1 < n; ++i) {
        const GridRow &a = m_priceRows[i], &b = m_priceRows[i + 1];
        if (!(a.value >= v && v >= b.value)) continue;
        const int32_t distance = b.y1 - a.y1;
        int32_t c = 0;
        if (a.value != b.value) {
            double cc = distance * (v - b.value) / (static_cast<double>(a.value) - b.value);
            c = std::isfinite(cc) ? static_cast<int32_t>(std::trunc(cc)) : 0;
        }
        if (i == 0 && distance > 0 && c == distance) c -= 1;  // never below coinciding rows
        // A price on the last row is lifted 2 pixels, as one on the first row is lowered by 1, so
        // the curve does not run along the border rows.
        if (i + 2 == n && c == 0) c = 2;
        return b.y1 - c;
    }
    // Prices beyond the range stick to the edges with the same offsets. A NaN fails all the
    // comparisons and ends at the bottom edge.
    if (v > m_priceRows[0].value) return m_priceRows[0].y1 + 1;
    return m_priceRows[n - 1].y1 - 2;
}

// Same interpolation as PriceToY, on value2 of the volume rows. value2 is stored signed but
// compared as unsigned, so figures above 2^31 keep their order. A figure that fits no band goes to
// the last row.
int32_t _TickData::OpenInterestToY(uint32_t v) const {
    const int n = m_volumeRowCount > 61 ? 61 : m_volumeRowCount;
    if (n <= 0) return 0;
    for (int i = 0; i + 1 < n; ++i) {
        const GridRow &a = m_volumeRows[i], &b = m_volumeRows[i + 1];
        const uint32_t va = static_cast<uint32_t>(a.value2), vb = static_cast<uint32_t>(b.value2);
        if (!(va >= v && v >= vb)) continue;
        const int32_t distance = b.y1 - a.y1;
        int32_t c = va == vb ? 0 : static_cast<int32_t>(static_cast<double>(distance) * (v - vb) / (va - vb));
        if (i == 0 && distance > 0 && c == distance) c -= 1;  // never below coinciding rows
        return b.y1 - c;
    }
    return m_volumeRows[n - 1].y1;
}

// The inverse of the row mapping, false when y lies outside the rows. Between 110 at y 100 and 100
// at y 160, y 140 gives 100 + 20 * 10 / 60 = 103, because the division is in whole numbers.
bool TrendRowValueAtY(const GridRow* rows, int count, int32_t y, double& out) {
    if (count > 61) count = 61;
    for (int i = 0; i + 1 < count; ++i) {
        const GridRow &a = rows[i], &b = rows[i + 1];
        if (!(a.y1 <= y && y <= b.y1)) continue;
        const int64_t distance = static_cast<int64_t>(b.y1) - a.y1;
        // Rows that coincide have no height to divide by, so the lower row's value is the answer.
        if (distance == 0) {
            out = b.value;
            return true;
        }
        const double span = std::trunc(static_cast<double>(a.value) - b.value);
        // A span too large for int64_t, or a NaN, counts as 0 so that the cast stays defined.
        const int64_t spanInt = std::fabs(span) < 9e18 ? static_cast<int64_t>(span) : 0;
        out = b.value + static_cast<double>((static_cast<int64_t>(b.y1) - y) * spanInt / distance);
        return true;
    }
    return false;
}

float _TickData::YToPrice(int32_t y) const {
    double v = 0;
    return TrendRowValueAtY(m_priceRows, m_priceRowCount, y, v) ? static_cast<float>(v) : -1.0f;
}

// Gives -1 outside the rows.
int32_t _TickData::YToVolume(int32_t y) const {
    double v = 0;
    if (!TrendRowValueAtY(m_volumeRows, m_volumeRowCount, y, v)) return -1;
    // The negated test also catches a NaN, which ends as INT32_MIN. Large values are capped before
    // the cast.
    if (!(std::fabs(v) < 2e9)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(std::trunc(v));
}

// ---- the volume pane ------------------------------------------------------------------------

namespace {

// Works like EnsureMinuteBuffer, with the size set by the caller. A reused buffer still holds
// points of the previous layout, so only entries below the current count mean anything.
bool EnsurePointBuffer(PlotPoint*& buf, int count) {
    const int bytes = count * static_cast<int>(sizeof(PlotPoint));
    if (buf && GuardedSize(buf) >= bytes) return true;
    if (buf) GuardedFree(buf);
    buf = static_cast<PlotPoint*>(GuardedAlloc(bytes));
    if (!buf) {
        TickdataShowNoMemory(kTickdataNoMemory);
        return false;
    }
    return true;
}

// Decides whether the volume pane carries an open interest scale and line. A missing market or
// name record counts as no.
bool TickdataIsFuturesLike(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (!m || !ids) return false;
    const uint8_t type = m->marketInfo.marketType;
    return (type == 1 || type == 5) && !m->IsCategory10_40_120(ids->category);
}

}  // namespace

// Layout may set m_labelHeight and m_bottomInset to 0 when the chart is small and does not always
// put them back, so call this again before each Layout.
void _TickData::SetInsets(int32_t left, int32_t right, int32_t labelHeight, int32_t timeLabelWidth, int32_t bottom) {
    m_leftInset = left;
    m_rightInset = right;
    m_labelHeight = labelHeight;
    m_timeLabelWidth = timeLabelWidth;
    m_bottomInset = bottom;
}

// A split share above 0.9 means there is no volume pane to label, and -1 in both values says so.
void _TickData::GetVolumeLabelBand(int32_t& top, int32_t& bottom) const {
    if (m_splitShare > 0.9f) {
        top = bottom = -1;
        return;
    }
    top = m_volumeRect.top + m_labelHeight;
    bottom = m_volumeRect.bottom - m_bottomInset;
}

// Leaves out the strip at the bottom where AddTimeLine places the time labels.
IntRect _TickData::GetVolumeRect() const {
    IntRect r = m_volumeRect;
    r.bottom -= m_bottomInset;
    return r;
}

// Builds the volume rows and points and, for futures-like contracts, the open interest line. It
// reads m_priceRect and the x of m_points, so LayoutPricePane has to run first.
void _TickData::LayoutVolumePane(const VIEW_ATTR_15* viewAttr) {
    const int32_t L = m_labelHeight, B = m_bottomInset;
    const int32_t vh = m_volumeRect.bottom - m_volumeRect.top - L - B;
    // No room for a plot: with a row count of 0 the mapping functions report nothing, and the
    // points are not touched.
    if (vh < 1) {
        m_volumeRowCount = 0;
        return;
    }
    const int32_t x0 = m_priceRect.left + m_leftInset;
    m_labelAnchors[2] = {x0 + 2, m_volumeRect.top + 4};
    // Two bands for each full 60 pixels, so 150 pixels give n = 4 and 5 rows. n is always even,
    // which makes n / 2 a real row for the half-height scale below.
    int n = 2 * (vh / 60);
    if (n < 2) n = 2;
    if (n > 60) n = 60;  // the table holds 61 rows
    m_volumeRowCount = n + 1;

    const bool futures = TickdataIsFuturesLike(m_contract);
    const bool fullScale = viewAttr && (viewAttr->property & 0x2000u) != 0;
    // Open interest is scaled over the upper half of the rows, or over all of them when the view
    // has the 0x2000 property. With n = 4, a minimum of 1000 and a maximum of 1400, the upper rows
    // carry 1400, 1200 and 1000, and the rest 0.
    const int m = fullScale ? n : n / 2;
    for (int k = 0; k <= n; ++k) {
        GridRow& r = m_volumeRows[k];
        r.x1 = m_volumeRect.left + m_leftInset;
        r.x2 = m_priceRect.right - m_rightInset;
        r.y1 = r.y2 = static_cast<int32_t>(static_cast<int64_t>(vh) * k / n + m_volumeRect.top + L);
        r.percent = static_cast<float>(100 - k * (100 / n));
        // Without any volume the rows still get falling values n to 0, so no band collapses to a
        // single value.
        r.value = m_maxVolume == 0 ? static_cast<float>(n - k)
                                   : static_cast<float>(m_maxVolume - k * (m_maxVolume / n));
        r.value2 = 0;
        if (futures && k <= m && m > 0) {
            uint32_t span = m_maxOpenInterest - m_minOpenInterest;
            r.value2 = static_cast<int32_t>(m_minOpenInterest +
                                            static_cast<uint32_t>(static_cast<uint64_t>(span) * (m - k) / m));
        }
        r.kind = 0;
        r.show = 1;
    }
    // The bottom row closes the pane and so ignores the insets.
    m_volumeRows[n].x1 = m_priceRect.left;
    m_volumeRows[n].x2 = m_priceRect.right;
    // Rows less than 18 pixels apart are only hidden; their values still serve the mapping.
    if (m_volumeRows[1].y1 - m_volumeRows[0].y1 < 18)
        for (int k = 0; k <= n; ++k) m_volumeRows[k].show = 0;

    if (!EnsurePointBuffer(m_volumePoints, kTrendPointCount)) return;
    float f = 0;
    // The largest volume uses vh - 2 pixels and so stops 2 pixels below the top row. With f at 0
    // all points lie on the bottom line.
    if (m_maxVolume != 0 && vh - 2 > 0) f = static_cast<float>(vh - 2) / static_cast<float>(m_maxVolume);
    const int32_t volumeBottom = m_volumeRect.bottom - B;
    const int count = m_minutes ? (m_minuteCount < kTrendPointCount ? m_minuteCount : kTrendPointCount) : 0;
    for (int i = 0; i < count; ++i) {
        PlotPoint& p = m_volumePoints[i];
        int32_t y = volumeBottom;
        ToPixelClamped(volumeBottom - m_minutes[i].volume * f, y);
        p.y = y;
        p.x = m_points ? m_points[i].x : x0;
        p.value = static_cast<float>(m_minutes[i].volume);
        p.volume = m_minutes[i].volume;
    }
    // Rows and volume points are complete at this point; the rest concerns open interest only.
    if (!futures) return;
    if (!EnsurePointBuffer(m_oiPoints, kTrendPointCount)) return;
    const int32_t rightLimit = m_volumeRect.right - m_rightInset - 1;
    for (int i = 0; i < count; ++i) {
        PlotPoint& p = m_oiPoints[i];
        p.y = OpenInterestToY(m_minutes[i].openInterest);
        p.x = m_points ? m_points[i].x : x0;
        if (p.x > rightLimit) p.x = rightLimit;
        p.openInterest = m_minutes[i].openInterest;
        p.value = static_cast<float>(m_minutes[i].openInterest);
    }
}

// ---- the price pane -------------------------------------------------------------------------

int32_t _TickData::ClampX(int32_t x) const {
    // The last axis position falls exactly on the right edge of the plot, and this pulls it back
    // to the last column inside.
    const int32_t limit = m_priceRect.right - m_rightInset;
    return x >= limit ? limit - 1 : x;
}

namespace {

// x of axis position p on a plot of width w from x0; x0 when the axis has a single position.
int32_t AxisX(int p, int n, int w, int x0) {
    // n positions span n - 1 gaps: with n = 241 and w = 480, position 120 lies 240 pixels right of
    // x0. A single position would divide by 0.
    if (n <= 1) return x0;
    int32_t x = x0;
    ToPixelClamped(static_cast<double>(p) * w / (n - 1) + x0, x);
    return x;
}

}  // namespace

// Adds a vertical line and its label under the same index. Both counts are reset and raised
// together, so the limit of 50 labels is the one reached first. False tells the caller to stop.
bool _TickData::AddTimeLine(int position, int hour, int minute, int plotWidth, int x0) {
    if (m_timeLineCount >= 97 || m_timeLabelCount >= 50) return false;
    const int j = m_timeLineCount;
    TimeLine& line = m_timeLines[j];
    line.x1 = line.x2 = AxisX(position, m_axisCount, plotWidth, x0);
    // With m_dayPosition 1 or 2 the first line reaches up to the pane's top line; the others begin
    // one label height lower.
    line.y1 = (j == 0 && (m_dayPosition == 1 || m_dayPosition == 2)) ? m_priceRect.top + m_labelHeight
                                                                       : m_priceRect.top + 2 * m_labelHeight;
    line.y2 = m_priceRect.bottom;
    // The minutes are stored as hundredths of an hour, so 9:30 becomes 950 and not 930.
    line.hhmm = hour * 100 + minute * 100 / 60;
    TimeLabel& label = m_timeLabels[m_timeLabelCount];
    label.x = line.x1 - m_timeLabelWidth / 2;
    label.y = m_volumeRect.bottom - m_bottomInset + 2;
    // Hours past 23 come from times moved a day later on the merged axis and are brought back
    // first. The remainder arithmetic below keeps the hour at two digits even if the conversion
    // gives a negative one.
    int shown = g_ReferMgr.MarketToReferHour(m_contract.marketIndex, hour > 23 ? hour - 24 : hour);
    std::snprintf(label.text, sizeof label.text, "%02d:%02d", ((shown % 100) + 100) % 100, minute % 60);
    label.minute = minute;
    // Labels start hidden; the thinning in LayoutPricePane decides which ones show once all
    // positions are known.
    label.show = 0;
    ++m_timeLineCount;
    ++m_timeLabelCount;
    return true;
}

// Builds the axis, the price rows, the time lines and the points in that order, since each step
// uses the one before. It fails without a name record, without memory, or when the merged axis
// grows too long.
bool _TickData::LayoutPricePane(const VIEW_ATTR_15* viewAttr, int halfRowCount) {
    if (viewAttr) m_contract.Assign(viewAttr->contract.ToStk());
    const IDS* ids = GetNameRecord(m_contract);
    if (!ids) return false;
    m_decimals = ids->decimals;
    m_priceScale = ids->priceScale;
    // The point buffers come before the axis because BuildMinuteAxis writes the hour and minute of
    // each point into them.
    if (!EnsurePointBuffer(m_points, kTrendPointCount)) return false;
    for (auto*& buf : m_overlayPoints)
        if (!EnsurePointBuffer(buf, kTrendPointCount)) return false;

    if (!m_hasOverlays) {
        m_axisCount = GetSessionMinutes(m_contract) + 1;
    } else if (!BuildMinuteAxis(m_contract)) {
        return false;
    }
    const int N = m_axisCount;
    const int32_t D = GetPriceDisplayDivisorOf(ids);
    const int32_t R = m_refPrice, top = m_topPrice, bottom = m_bottomPrice;
    const bool lx = IsLxidxContract(m_contract.marketIndex, ids->code);
    const int32_t L = m_labelHeight;
    const int32_t P = m_priceRect.bottom - m_priceRect.top;
    // Two label heights are kept free above the first price row, so H is the height the rows
    // share.
    const int32_t H = P - 2 * L;
    const int32_t W = m_priceRect.right - m_priceRect.left - m_leftInset - m_rightInset;
    const int32_t X0 = m_priceRect.left + m_leftInset;

    m_labelAnchors[0] = {m_chartRect.left + 2, m_chartRect.top + 2};
    m_labelAnchors[1] = {X0 + 2, m_chartRect.top + L + 4};
    const int32_t lineTop[4] = {m_priceRect.left - 1, m_priceRect.top + L, m_priceRect.right + 1, m_priceRect.top + L};
    const int32_t lineBottom[4] = {m_priceRect.left - 1, m_priceRect.bottom, m_priceRect.right + 1, m_priceRect.bottom};
    std::memcpy(m_priceTopLine, lineTop, sizeof lineTop);
    std::memcpy(m_priceBottomLine, lineBottom, sizeof lineBottom);
    // At a share above 0.9 the divider position is moved off the chart.
    m_volumeTop = m_splitShare > 0.9f ? -10 : m_priceRect.bottom;

    // Rows. Price differences in 64 bits: the reference and the range come from the day's file
    // and may lie at the two ends of the 32-bit prices.
    int n = halfRowCount > 0 ? 2 * halfRowCount : 2 * (H / 60);
    if (n < 2) n = 2;
    if (n > 60) n = 60;  // the table holds 61 rows
    const int h = n / 2;
    m_priceRowCount = n + 1;
    const int32_t refUnits = R / D;
    for (int k = 0; k <= n; ++k) {
        GridRow& r = m_priceRows[k];
        r.x1 = X0;
        r.x2 = m_priceRect.right - m_rightInset;
        r.y1 = r.y2 = static_cast<int32_t>(static_cast<int64_t>(H) * k / n + m_priceRect.top + 2 * L);
        double value;
        if (k == h) {
            r.kind = 2;
            value = refUnits;
        } else if (k < h) {
            r.kind = 1;
            // Without a step each half is spread over its own range. Reference 1000, top 1100,
            // bottom 960, h = 2 and divisor 1 give 1100, 1050, 1000, 980, 960. A step of 5 gives
            // 1010, 1005, 1000, 995, 990 instead; the step is in display units.
            value = m_priceStep == 0
                        ? (R + std::trunc(static_cast<double>(int64_t{top} - R) * (h - k) / h)) / D
                        : static_cast<double>(R) / D + static_cast<double>(m_priceStep) * (h - k);
        } else {
            r.kind = 3;
            value = m_priceStep == 0
                        ? static_cast<double>(R) / D - std::trunc(static_cast<double>(int64_t{R} - bottom) * (k - h) / h / D)
                        : static_cast<double>(refUnits - static_cast<int64_t>(k - h) * m_priceStep);
        }
        r.value = static_cast<float>(value);
        // The percentage is relative to the reference in display units. A reference of 0, or one
        // that divides down to 0, gives 0 here and avoids the division.
        r.percent = (R == 0 || refUnits == 0) ? 0.0f : static_cast<float>((value - refUnits) * 100 / refUnits);
        r.value2 = 0;
        r.show = 1;
    }
    if (m_priceRows[1].y1 - m_priceRows[0].y1 < 18)
        for (int k = 0; k <= n; ++k) m_priceRows[k].show = 0;

    // Time lines and labels.
    m_timeLineCount = m_timeLabelCount = 0;
    if (!m_hasOverlays) {
        // Point times follow the same rule as in BuildMinuteAxis: the first position of a later
        // session shows the previous session's close.
        int prev = IndexToMinute(m_contract, 0);
        for (int k = 0; k < N; ++k) {
            int t = IndexToMinute(m_contract, k);
            if (k < m_minuteCount) {
                int shown = (k == N - 1) ? t + 1 : t;
                int time = prev + 1 < shown ? prev + 1 : shown;
                m_points[k].hour = time / 60;
                m_points[k].minute = time % 60;
            }
            prev = t;
            int p = k;
            // A line marks the end of a minute, so minute t draws as t + 1 at the next position.
            // With sessions 570-690 and 780-900, k = 59 has minute 629 and draws 10:30 at position
            // 60. k = N - 2 is left out of this, or 15:00 would be added there and again at N - 1.
            if (k != 0 && k != N - 2) {
                t += 1;
                p = (k == N - 1) ? k : k + 1;
            }
            if ((t % 30 == 0 || k == 0 || k == N - 1) && !AddTimeLine(p, t / 60, t % 60, W, X0)) break;
        }
    } else {
        // The merged axis already holds the shown times, so full and half hours and both ends can
        // be read off directly.
        for (int p = 0; p < N; ++p) {
            const AxisMinute& a = m_axis[p];
            if ((p == 0 || a.minute == 0 || a.minute == 30 || p == N - 1) &&
                !AddTimeLine(p, a.hour, static_cast<int>(a.minute), W, X0))
                break;
        }
    }
    if (m_timeLineCount > 0) {
        m_timeLines[0].x1 -= 1;
        m_timeLines[0].x2 -= 1;
        m_timeLabels[0].x -= 1;
    }
    // Label thinning.
    int s = 1;
    for (int i = s; i < m_timeLineCount; i += s) {
        if (m_timeLines[i].x1 - m_timeLines[i - s].x1 < m_timeLabelWidth + 5) {
            ++s;
            i = 0;  // restart at i = s
        }
    }
    // Prefers labels on the same minute as the first. From 9:30 in half hours, a stride of 3 would
    // show 11:00 next; 4 shows 11:30.
    if (s != 1 && s < m_timeLabelCount && m_timeLabels[s].minute != m_timeLabels[0].minute) ++s;
    for (int i = 0; i < m_timeLabelCount; ++i) m_timeLabels[i].show = (i % s == 0) ? 1 : 0;
    // With m_dayPosition 1 or 3 the last line also reaches the top line, as the first one does for
    // 1 or 2.
    if ((m_dayPosition == 1 || m_dayPosition == 3) && m_timeLineCount > 0)
        m_timeLines[m_timeLineCount - 1].y1 = m_priceRect.top + L;

    // Price points.
    const int count = m_minuteCount < kTrendPointCount ? m_minuteCount : kTrendPointCount;
    const bool scaled = m_priceScale != 0;
    for (int i = 0; scaled && m_minutes && i < count; ++i) {
        PlotPoint& pt = m_points[i];
        const TREND_REC& m = m_minutes[i];
        // Adding half a divisor rounds to the nearest display unit: raw 12345 with D = 10 becomes
        // 1235. The sum is 64-bit, so a price near the int32_t limit does not overflow.
        pt.y = PriceToY(static_cast<double>((static_cast<int64_t>(m.price) + D * 5 / 10) / D));
        // Without overlays the minute index is the axis position. With them other minutes may lie
        // between, so the position is looked up by the time written earlier; a time that is not
        // found goes to position 0.
        int position = m_hasOverlays ? FindAxisIndex(m_axis, m_axisCount, static_cast<uint32_t>(pt.minute), pt.hour) : i;
        pt.x = ClampX(AxisX(position < 0 ? 0 : position, N, W, X0));
        pt.value = static_cast<float>(static_cast<double>(m.price) / m_priceScale);
        pt.rawPrice = m.price;
        pt.volume = m.volume;
        pt.openInterest = m.openInterest;
        pt.amount = m.amount;
    }
    // Overlay points.
    for (int k = 0; scaled && m_hasOverlays && k < m_overlayCount && k < kTrendMaxOverlays; ++k) {
        const IDS* oids = GetNameRecord(m_overlayContracts[k]);
        if (!oids || oids->priceScale == 0 || !m_overlayMinutes[k]) continue;  // no scale: no points
        const uint32_t sk = oids->priceScale;
        const int oc = m_overlayMinuteCounts[k] < kTrendPointCount ? m_overlayMinuteCounts[k] : kTrendPointCount;
        for (int l = 0; l < oc; ++l) {
            PlotPoint& pt = m_overlayPoints[k][l];
            const TREND_REC& m = m_overlayMinutes[k][l];
            // Converts the overlay price to the main contract's scale, then to display units. Raw
            // 2500 at scale 100 against a main scale of 1000 and D = 10 gives (25000 + 5) / 10 =
            // 2500.5.
            const double v = (m_priceScale * (static_cast<double>(m.price) / sk) + D * 0.5) / D;
            pt.y = PriceToY(v);
            int position = FindAxisIndex(m_axis, m_axisCount, static_cast<uint32_t>(pt.minute), pt.hour);
            pt.x = ClampX(AxisX(position < 0 ? 0 : position, N, W, X0));
            pt.value = static_cast<float>(static_cast<double>(m.price) / sk);
            pt.rawPrice = static_cast<int32_t>(m.price / static_cast<int64_t>(sk) * m_priceScale);
            pt.volume = m.volume;
            pt.openInterest = m.openInterest;
            pt.amount = m.amount;
        }
    }

    // Comes last because the lines are mapped through the finished price rows and take their x
    // from the points.
    LayoutLines(viewAttr, D, R, top, bottom, lx);
    return true;
}

// Fills the average line in m_avgPoints and the reference line in m_refLinePoints. Contracts
// without such lines, and days without minutes or scale, end with both buffers freed and null.
void _TickData::LayoutLines(const VIEW_ATTR_15* viewAttr, int32_t D, int32_t R, int32_t top, int32_t bottom, bool lx) {
    auto freeLines = [this] {
        if (m_avgPoints) GuardedFree(m_avgPoints);
        if (m_refLinePoints) GuardedFree(m_refLinePoints);
        m_avgPoints = m_refLinePoints = nullptr;
    };
    if (!EnsurePointBuffer(m_avgPoints, kTrendPointCount)) return;
    // One entry more than the 1450 minutes the overlay loop allows: entry 0 holds the height of
    // the reference price and minute l goes to entry l + 1.
    if (!m_refLinePoints || GuardedSize(m_refLinePoints) < 1451 * static_cast<int>(sizeof(PlotPoint))) {
        if (m_refLinePoints) GuardedFree(m_refLinePoints);
        m_refLinePoints = static_cast<PlotPoint*>(GuardedAlloc(1451 * static_cast<int>(sizeof(PlotPoint))));
        if (!m_refLinePoints) {
            MessageBoxA(nullptr, "内存不足, 图形无法显示。", kTickdataErrorTitle, MB_ICONERROR | MB_TOPMOST);
            return;
        }
    }
    const IDS* ids = GetNameRecord(m_contract);
    TMarketData* market = FindMarket(m_contract.marketIndex);
    const CATEGORYINFO* cat = (ids && market) ? market->GetCategoryInfo(ids) : nullptr;
    const uint8_t type = cat ? cat->typeCode : 0;
    if (type == 0xCD || (type == 10 && !lx) || (market && ids && market->IsCategoryD3(ids->category))) {
        freeLines();
        return;
    }
    if (!m_minutes || m_minuteCount <= 0 || m_priceScale == 0) {
        freeLines();
        return;
    }
    const int count = m_minuteCount < kTrendPointCount ? m_minuteCount : kTrendPointCount;
    const int fast = FindFastOverlapSlot(viewAttr);
    m_refLinePoints[0].y = PriceToY(static_cast<double>(R / D));
    auto countDiff = [&](const TREND_REC& m) {
        // A difference of 300 between the two server2 counts equals the full price range. With top
        // 3100, bottom 3000 and a difference of 150 the line lies 50 above the reference, in raw
        // units.
        const int d = static_cast<int>(m.server2[0]) - static_cast<int>(m.server2[1]);
        return R + static_cast<double>(int64_t{top} - bottom) * d / 300;
    };
    if (!lx && fast >= 0 && m_overlayMinutes[fast]) {
        const int oc = m_overlayMinuteCounts[fast] < 1450 ? m_overlayMinuteCounts[fast] : 1450;
        for (int l = 0; l < oc; ++l) {
            const double v = countDiff(m_overlayMinutes[fast][l]);
            PlotPoint& pt = m_refLinePoints[l + 1];
            pt.y = PriceToY(v / D);
            pt.x = ClampX(m_overlayPoints[fast][l].x);
            pt.value = static_cast<float>(v);
        }
    }
    // For these contracts the m_avgPoints line is not an average: it is the reference price moved
    // by server1 ten-thousandths. The reference is the previous close, or on a history day
    // m_histRefPrice when that is not 0. The return skips the averaging below.
    if (lx) {
        double rr = 0;
        if (const REALDATA* real = GetRealRecord(m_contract)) rr = real->prevClose;
        if (m_isHistory && m_histRefPrice != 0) rr = m_histRefPrice;
        for (int k = 0; k < count; ++k) {
            const double v = rr * (1 + 0.0001 * m_minutes[k].server1);
            m_avgPoints[k].y = PriceToY(v / D);
            m_avgPoints[k].x = ClampX(m_points[k].x);
            m_avgPoints[k].value = static_cast<float>(v);
            const double c = countDiff(m_minutes[k]);
            m_refLinePoints[k + 1].y = PriceToY(c / D);
            m_refLinePoints[k + 1].x = m_points[k].x;
            m_refLinePoints[k + 1].value = static_cast<float>(c);
        }
        return;
    }
    // The average-price line.
    const auto mode = trendhooks::GetAveragePriceMode();
    // Except in ServerFirst mode, which takes the record's own average, this is a running sum of
    // money over a running weight. With price times volume, U = 10 and S = 100, minutes of 2000 x
    // 3 and 2100 x 1 sum to 600 + 210 = 810. The average is 100 * 810 / (10 * 4) = 2025. The last
    // mode weighs each minute as 1.
    const double U = ids ? ids->unitsPerHand : 0;
    const double S = m_priceScale;
    double sa = 0;
    float sv = 0;
    for (int k = 0; k < count; ++k) {
        const TREND_REC& m = m_minutes[k];
        double a;
        if (mode == trendhooks::AveragePriceMode::ServerFirst) {
            a = m.average;
        } else {
            if (mode == trendhooks::AveragePriceMode::Amount) {
                sa += m.amount;
                sv = static_cast<float>(sv + m.volume);
            } else if (mode == trendhooks::AveragePriceMode::CumulativeAmount) {
                sa += U * m.price * m.volume / S;
                sv = static_cast<float>(sv + m.volume);
            } else {
                sa += U * m.price / S;
                sv = static_cast<float>(sv + 1);
            }
            // A multiplier of 0 would divide by 0: the minute's price then.
            a = (sv > 0 && U > 0) ? S * sa / (U * sv) : m.price;
        }
        m_avgPoints[k].y = PriceToY(a / D);
        m_avgPoints[k].x = ClampX(m_points[k].x);
        m_avgPoints[k].value = static_cast<float>(a);
    }
}

// ---- the whole layout -----------------------------------------------------------------------

void _TickData::ClearGeometry() {
    // Clears only the fixed tables. The point buffers on the heap keep their content and are
    // overwritten by the pane layouts.
    std::memset(m_priceRows, 0, sizeof m_priceRows);
    std::memset(m_volumeRows, 0, sizeof m_volumeRows);
    std::memset(m_timeLines, 0, sizeof m_timeLines);
    std::memset(m_timeLabels, 0, sizeof m_timeLabels);
    for (auto& a : m_labelAnchors) a = {0, 0};
}

// Splits the chart by splitShare and lays out the price pane, then the volume pane, trading label
// and inset space for plot height when the chart is small. False comes from the price pane alone.
bool _TickData::Layout(const VIEW_ATTR_15* viewAttr, float splitShare, int halfRowCount) {
    m_splitShare = splitShare;
    if (m_minutes)
        std::snprintf(m_dateLabel, sizeof m_dateLabel, "%02d/%02d", m_date.month % 100, m_date.day % 100);
    ClearGeometry();
    // With the counts at 0, a layout that fails before building rows leaves none, and the mapping
    // functions return their empty results.
    m_timeLabelCount = m_priceRowCount = m_timeLineCount = m_volumeRowCount = 0;

    const IntRect C = m_chartRect;
    const int32_t L0 = m_labelHeight, B0 = m_bottomInset;
    // The share applies to the height left after two label heights and the bottom inset; the label
    // heights are then added to the price pane. A chart 500 high with L0 and B0 of 20 and a share
    // of 0.75 splits at 440 * 0.75 + 40 = 370.
    double split = C.top + (static_cast<double>(C.bottom) - C.top - 2 * L0 - B0) * splitShare + 2 * L0;
    // Stands as the result if the share is NaN: the price pane then takes the whole chart.
    int32_t priceBottom = C.bottom;
    ToPixelClamped(split, priceBottom);
    m_priceRect = {C.left, C.top, C.right, priceBottom};
    m_volumeRect = {C.left, priceBottom, C.right, C.bottom};
    auto P = [this] { return m_priceRect.bottom - m_priceRect.top; };
    auto V = [this] { return m_volumeRect.bottom - m_volumeRect.top; };

    // The usual case, with room for labels and at least a small plot in both panes. Above a share
    // of 0.9 the size of the volume pane does not matter.
    if (splitShare > 0.9f || (2 * L0 + 1 < P() && L0 + B0 + 1 < V())) {
        if (!LayoutPricePane(viewAttr, halfRowCount)) return false;
        LayoutVolumePane(viewAttr);
        return true;
    }
    if (2 * L0 + 1 < P()) {
        // The volume pane is too small: it takes what its labels need from the bottom.
        int32_t top;
        // With a price pane taller than four label heights, the volume pane gets two label heights
        // and the bottom inset. Otherwise it gets one, and the inset is turned into plot height.
        if (4 * L0 + 1 < P()) {
            top = C.bottom - (2 * L0 + B0 + 1);
        } else {
            top = C.bottom - (B0 + L0 + 1);
            m_bottomInset = 0;
        }
        m_priceRect.bottom = m_volumeRect.top = top;
        // Checked again because the price pane has just changed size. Without the label height its
        // rows keep a positive height.
        if (P() <= 2 * m_labelHeight + 1) m_labelHeight = 0;
        if (!LayoutPricePane(viewAttr, halfRowCount)) return false;
        if (V() <= m_labelHeight + m_bottomInset + 1) m_labelHeight = 0;
        LayoutVolumePane(viewAttr);
    } else {
        // The price pane is too small.
        if (3 * L0 + B0 + 1 < V()) m_priceRect.bottom = C.top + 3 * L0 + 1;
        // The panes have to share this edge, so it follows the bottom of the price pane, moved or
        // not.
        m_volumeRect.top = m_priceRect.bottom;
        if (P() <= 2 * L0 + 1) m_labelHeight = 0;
        if (V() <= m_labelHeight + B0 + 1) m_bottomInset = 0;
        if (!LayoutPricePane(viewAttr, halfRowCount)) return false;
        // The label height may have been dropped for the price pane alone, so the volume pane gets
        // it back when it has the room.
        if (L0 + m_bottomInset + 1 < V()) m_labelHeight = L0;
        LayoutVolumePane(viewAttr);
    }
    // The pane layouts set the anchors themselves, so this has to follow them. A pane too low for
    // its labels at their original size gets its anchors off the chart.
    if (P() <= 2 * L0 + 1) m_labelAnchors[0] = m_labelAnchors[1] = {-16, -16};
    if (V() <= L0 + B0 + 1) m_labelAnchors[2] = {-16, -16};
    return true;
}
