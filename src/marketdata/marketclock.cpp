/*
 * Keeps each market's clock as a date plus an hour that may run past 23, and derives from it the
 * minute of the day, each category's elapsed minutes and the trading date. UpdateClockFrom,
 * SetServerTime and AdvanceClock end in StoreClock, so those derived values move with the clock.
 * Questions about sessions read the stored minute, while questions about trading days go to
 * g_WorkdayMgr. That calendar in turn sees the loaded markets through a small adapter bound at
 * start-up. SetServerTime has to come before AdvanceClock, which counts on from the base time and
 * tick it stores.
 */
#include "marketdata/marketclock.h"

#include <cstring>
#include <string>

#include "marketdata/datafiles.h"
#include "public/filehelpers.h"
#include "public/refermgr.h"
#include "public/workday.h"
#include "win/kernel.h"

namespace {

int g_marketZones[kMaxMarkets];
bool g_zonesSet = false;

// Fills the table on first use, from the getter as well as the setter, so neither depends on
// start-up order. The flag keeps a later call from resetting zones already set.
void InitZones() {
    if (g_zonesSet) return;
    for (int& z : g_marketZones) z = 8;
    g_zonesSet = true;
}

// Reads the live market table on every call, so markets loaded or destroyed after binding are seen
// at once. A slot without a loaded market falls back to its g_MarketInfos record.
class MarketTableSource : public CalendarMarkets {
public:
    unsigned Count() const override { return g_MarketCount; }
    std::string ShortName(unsigned m) const override {
        if (m >= kMaxMarkets) return {};
        const MARKETINFO& info = g_Markets[m] ? g_Markets[m]->marketInfo : g_MarketInfos[m];
        // The length is bounded because a name that fills the whole array has no terminating NUL.
        return std::string(info.shortName, strnlen(info.shortName, sizeof info.shortName));
    }
    int CloseMinute(unsigned m) const override {
        if (m >= kMaxMarkets) return 0;
        return g_Markets[m] ? g_Markets[m]->marketInfo.closeMinute : g_MarketInfos[m].closeMinute;
    }
    int TimeZone(unsigned m) const override { return GetMarketTimeZone(m); }
    CDateTime Clock(unsigned m) const override {
        CDateTime t;
        t.Clear();
        if (m < kMaxMarkets && g_Markets[m]) t = g_Markets[m]->clock;
        return t;
    }
};

// Defined before kBound, whose initialiser hands out this object's address; objects of one source
// file are initialised in the order they are written.
const MarketTableSource kMarketTable;

// Binds at start-up in every program that uses the market clock.
const bool kBound = (BindCalendarToMarketTable(), true);

// Checks the index against the array size as well as the record's own count, since a count larger
// than the array would lead past its end. Callers must handle null.
const CATEGORYINFO* Category(const TMarketData& m, unsigned category) {
    if (category >= m.marketInfo.categoryCount || category >= static_cast<unsigned>(kMaxCategories)) return nullptr;
    return &m.marketInfo.categories[category];
}

unsigned SessionCount(const CATEGORYINFO& c) { return c.sessionCount > 4 ? 4u : c.sessionCount; }

// The one place that writes the clock, so minuteOfDay and the elapsed minutes cannot lag behind
// it. Hours above 23 are kept: 25:30 gives minute 1530, which compares directly with session
// bounds past midnight.
void StoreClock(TMarketData& m, const CDateTime& t) {
    m.clock = t;
    m.minuteOfDay = static_cast<uint16_t>(t.hour * 60 + t.minute);
    UpdateCategoryMinutes(m);
}

}  // namespace

void BindCalendarToMarketTable() {
    (void)kBound;
    SetCalendarMarkets(&kMarketTable);
}

void ReloadCalendars() {
    BindCalendarToMarketTable();
    g_ReferMgr.Load();
    LoadHolidayTables();
}

// An index outside the table gives -24 rather than a zone, so callers can tell it from a real
// offset.
int GetMarketTimeZone(unsigned marketIndex) {
    InitZones();
    return marketIndex < static_cast<unsigned>(kMaxMarkets) ? g_marketZones[marketIndex] : -24;
}

void SetMarketTimeZone(unsigned marketIndex, int zone) {
    InitZones();
    if (marketIndex < static_cast<unsigned>(kMaxMarkets)) g_marketZones[marketIndex] = zone;
}

// Minutes count on past midnight: a close of 1500 is 01:00 the next day, while 900 is 15:00 the
// same day.
bool CrossesMidnight(const TMarketData& m) { return m.marketInfo.closeMinute >= 1440; }

void UpdateClock(TMarketData& m) { UpdateClockFrom(m, ServerBaseTime); }

void UpdateClockFrom(TMarketData& m, PACKED_DATETIME stamp) {
    CDateTime t;
    t.Clear();
    t.FromPacked(stamp);
    t = g_ReferMgr.BaseToMarketDateTime(m.marketIndex, t);
    const unsigned minute = static_cast<unsigned>(t.hour * 60 + t.minute);
    // With a close of at least 1440, a minute outside the hours lies before the open and is
    // counted to the previous day. For hours 540 to 1500, 00:30 on the 15th is minute 30; 30 +
    // 1440 = 1470 is within the hours, so the clock reads 24:30 on the 14th. 03:00 gives 1620,
    // past the close, and becomes 27:00 on the 14th.
    if (CrossesMidnight(m) && !IsInMarketHours(m, minute)) {
        const unsigned late = minute + 1440;
        if (IsInMarketHours(m, late) || late >= m.marketInfo.closeMinute) {
            t.hour += 24;
            t.PrevDay();
        }
    }
    const int cutoff = GetFridayNightCutoff(m);
    // A negative cutoff switches the weekend rule off. The weekday is taken after the midnight
    // shift above, so early Monday arrives here as Sunday with an hour of 24 or more.
    if (CrossesMidnight(m) && cutoff >= 0) {
        const int hm = t.hour * 60 + t.minute;
        bool toCutoff = false;
        switch (t.DayOfWeek()) {
        // Sunday goes back two days to Friday. With a cutoff of 1470, Sunday 10:00 (600) stands at
        // Friday 24:30, but Monday 00:40, held as Sunday 24:40 (1480), carries Friday's night on
        // as Friday 24:40.
        case 0:
            t.PrevDay();
            t.PrevDay();
            toCutoff = hm < cutoff;
            break;
        case 6:
            t.PrevDay();
            toCutoff = true;
            break;
        case 5:
            toCutoff = hm >= cutoff;
            break;
        default:
            break;
        }
        // The cutoff may lie past midnight: 1470 gives hour 24 and minute 30 on Friday's date.
        if (toCutoff) {
            t.hour = cutoff / 60;
            t.minute = cutoff % 60;
            t.second = 0;
        }
    }
    StoreClock(m, t);
}

// Base time and tick are taken together, because AdvanceClock adds the ticks since this moment to
// this time. Unlike AdvanceClock, this may also set the clock back.
void SetServerTime(TMarketData& m, const CDateTime& t) {
    m.baseTime = t;
    m.baseTick = win::GetTickCount();
    StoreClock(m, t);
}

void AdvanceClock(TMarketData& m, uint32_t hhmmss) {
    if (m.status != 2) return;
    CDateTime t = m.baseTime;
    if (hhmmss != 0) {
        // Splits the decimal digits: 93015 becomes 9, 30 and 15. The date stays that of the base
        // time.
        t.hour = static_cast<int32_t>(hhmmss / 10000);
        t.minute = static_cast<int32_t>(hhmmss % 10000 / 100);
        t.second = static_cast<int32_t>(hhmmss % 100);
    } else {
        const uint32_t elapsed = win::GetTickCount() - m.baseTick;  // wraps with the tick count
        t.second += static_cast<int32_t>((elapsed / 1000) % 60);
        if (t.second >= 60) {
            t.second -= 60;
            ++t.minute;
        }
        if (t.minute >= 60) {
            t.minute -= 60;
            ++t.hour;
        }
        // Hours run up to 47, so 23:59:59 goes on to 24:00:00 under the same date. At 48 the hour
        // returns to 24 and the date moves on one day.
        if (t.hour >= 48) {
            t.hour -= 24;
            t.NextDay();
        }
    }
    // The clock moves forward only, so a quote that arrives late cannot turn it back.
    if (m.clock < t) StoreClock(m, t);
}

bool UpdateTradingDate(TMarketData& m) {
    CDateTime d = m.clock;
    d.ClearTime();
    // Before the open the current trading day still began on an earlier date. A night clock such
    // as 24:30 has minute 1470 and keeps its own date, which is already the one the night began
    // on.
    if (m.minuteOfDay < m.marketInfo.openMinute) d.PrevDay();
    bool trading = false;
    // Ten years of days at most: a calendar that lists every day, or a clock that is no date
    // (the steps leave it as it is), must not hold the loader here.
    for (int step = 0; step < 3660; ++step) {
        const CDateTime t = g_WorkdayMgr.GetTradingDate(m.marketIndex, d);
        trading = IsTradingDay(m, t);
        if (trading) break;
        const CDateTime before = d;
        d.PrevDay();
        if (d == before) break;
    }
    // Stores the calendar date that was tried, not the trading day it maps to;
    // GetTradingDayOfStored does that mapping. The date is stored even when no trading day was
    // found, so callers need the return value.
    m.tradingDate = d;
    return trading;
}

void UpdateCategoryMinutes(TMarketData& m) {
    // Clamped so that a count larger than the array cannot make the loop write past the
    // categories.
    const unsigned count = m.marketInfo.categoryCount > kMaxCategories ? kMaxCategories : m.marketInfo.categoryCount;
    for (unsigned k = 0; k < count; ++k)
        m.marketInfo.categories[k].elapsedMinutes = MinuteToBarIndex(m, m.minuteOfDay, k);
}

// Adds up the full sessions before the minute and the part of the running one. With sessions
// 540-600 and 630-690 and a total of 120, minute 540 gives 0, 570 gives 30 and 660 gives 60 + 30 =
// 90. A minute before the first session, an unknown category or a total of 0 gives 0.
uint16_t MinuteToBarIndex(const TMarketData& m, unsigned minute, unsigned category) {
    const CATEGORYINFO* c = Category(m, category);
    if (!c || c->totalMinutes == 0) return 0;
    const uint16_t min = static_cast<uint16_t>(minute);
    uint16_t sum = 0;
    const unsigned n = SessionCount(*c);
    for (unsigned i = 0; i < n; ++i) {
        const uint16_t start = c->sessionStart[i];
        const uint16_t end = c->sessionEnd[i];
        if (min <= start) break;
        if (min < end) {
            sum = static_cast<uint16_t>(sum + (min - start));
            break;
        }
        // A break is split at its middle. Between 600 and 630 the middle is 615, so 605 stays on
        // the last bar of the session before (59), while 620 counts that session in full and gives
        // 60, the first bar of the next.
        if (i + 1 < n && min < static_cast<uint16_t>((end + c->sessionStart[i + 1]) / 2)) {
            sum = static_cast<uint16_t>(sum + (end - 1 - start));
            break;
        }
        sum = static_cast<uint16_t>(sum + (end - start));
    }
    // After the close the sum equals the total, so it is held at the last valid index: 120 becomes
    // 119.
    return sum < c->totalMinutes ? sum : static_cast<uint16_t>(c->totalMinutes - 1);
}

// Inverse of MinuteToBarIndex: walks the sessions and takes off each length until the index falls
// inside one. With 540-600 and 630-690, index 59 gives 599 and index 60 gives 630. An index beyond
// the total is first held at the last bar.
uint16_t BarIndexToMinute(const TMarketData& m, unsigned index, unsigned category) {
    const CATEGORYINFO* c = Category(m, category);
    if (!c || SessionCount(*c) == 0) return 0;
    unsigned n = index;
    if (c->totalMinutes > 0 && n > c->totalMinutes - 1u) n = c->totalMinutes - 1u;
    const unsigned count = SessionCount(*c);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned length = static_cast<uint16_t>(c->sessionEnd[i] - c->sessionStart[i]);
        if (length > n) return static_cast<uint16_t>(c->sessionStart[i] + n);
        n -= length;
    }
    // Reached when the session lengths add up to no more than the index; the answer is then the
    // last minute of the last session.
    return static_cast<uint16_t>(c->sessionEnd[count - 1] - 1);
}

// The open minute counts as inside and the close minute as outside. The minute must use the same
// count past 1440 as the clock.
bool IsInMarketHours(const TMarketData& m, unsigned minute) {
    return m.marketInfo.openMinute <= minute && minute < m.marketInfo.closeMinute;
}

bool IsInCategorySession(const TMarketData& m, unsigned category) {
    const CATEGORYINFO* c = Category(m, category);
    if (!c) return false;
    for (unsigned i = 0; i < SessionCount(*c); ++i)
        if (c->sessionStart[i] <= m.minuteOfDay && m.minuteOfDay < c->sessionEnd[i]) return true;
    return false;
}

bool IsBeforeCategoryOpen(const TMarketData& m, unsigned category) {
    const CATEGORYINFO* c = Category(m, category);
    if (!c || SessionCount(*c) == 0) return false;
    return m.minuteOfDay < c->sessionStart[0];
}

// Covers the whole span from open to close, breaks included; IsInTradingSession also needs at
// least one category to be within a session.
bool IsOpenNow(const TMarketData& m) {
    return IsTradingDay(m, GetTradingDay(m)) && IsInMarketHours(m, m.minuteOfDay);
}

bool IsInTradingSession(const TMarketData& m) {
    if (!IsTradingDay(m, GetTradingDay(m))) return false;
    for (unsigned k = 0; k < m.marketInfo.categoryCount && k < static_cast<unsigned>(kMaxCategories); ++k)
        if (IsInCategorySession(m, k)) return true;
    return false;
}

bool IsTradingDay(const TMarketData& m, const CDateTime& date) {
    return g_WorkdayMgr.IsTradingDay(m.marketIndex, date);
}

CDateTime GetTradingDay(const TMarketData& m) { return g_WorkdayMgr.GetTradingDate(m.marketIndex, m.clock); }

CDateTime GetTradingDayOfStored(const TMarketData& m) {
    return g_WorkdayMgr.GetTradingDate(m.marketIndex, m.tradingDate);
}

CDateTime TradingDayOf(const TMarketData& m, const CDateTime& t) {
    return g_WorkdayMgr.GetTradingDate(m.marketIndex, t);
}

CDateTime SessionStartDateOf(unsigned marketIndex, const CDateTime& tradingDay) {
    // The calendar takes the index as one byte, so 256 would wrap to market 0 without this test.
    if (marketIndex > 255) return tradingDay;
    return g_WorkdayMgr.GetCalendarDate(static_cast<unsigned char>(marketIndex), tradingDay);
}

int GetFridayNightCutoff(const TMarketData& m) { return g_WorkdayMgr.GetFridayEx(m.marketIndex); }

// Expects a time in the clock's own form, with hours past 23 for the night. With a cutoff of 1470
// all of Saturday and Sunday 10:00 are in the break, but Sunday 24:40, which is early Monday, is
// not.
bool IsWeekendBreak(const TMarketData& m, const CDateTime& t) {
    const int cutoff = GetFridayNightCutoff(m);
    if (!CrossesMidnight(m) || cutoff < 0) return false;
    const int dow = t.DayOfWeek();
    return dow == 6 || (dow == 0 && t.hour * 60 + t.minute < cutoff);
}

void ResetRealData(TMarketData& m, bool withTrend) {
    const bool keepInterest = m.marketInfo.marketType == 1 || m.marketInfo.marketType == 5;
    for (unsigned i = 0; i < m.contractCount && i < m.capacity; ++i) {
        if (m.realData) {
            REALDATA& r = m.realData[i];
            const uint32_t interest = r.openInterest;
            memset(&r, 0, sizeof r);
            if (keepInterest) r.openInterest = interest;
        }
        if (m.realDataEx) memset(&m.realDataEx[i], 0, sizeof m.realDataEx[i]);
    }
    // An unsafe short name gives no path: nothing is written.
    const std::string path = MarketFilePath(m, "real");
    if (m.realData && m.capacity > 0 && !path.empty()) {
        MakeDirs(m.DataFolder().c_str());
        const int file = FileOpen(path.c_str(), "wb");
        if (file != kNoFile) {
            // The whole capacity is written, not just the contracts in use, so the file size
            // follows the table size. The file is cut to that length only after a complete write.
            const uint32_t bytes = static_cast<uint32_t>(m.capacity) * sizeof(REALDATA);
            if (FileWrite(file, m.realData, sizeof(REALDATA), m.capacity) == bytes) FileTruncate(file, bytes);
            FileClose(file);
        }
    }
    m.ClearTickFolders(withTrend);
}

void ResetForNewDay(TMarketData& m) {
    ResetRealData(m, true);
    m.InvalidateCodeIndex();  // a new day may bring a new table; never answer from the old one
}

// ---- TMarketData's clock members ---------------------------------------------------------

void TMarketData::UpdateClock() { ::UpdateClock(*this); }
// The leading :: selects the free function; without it the name would find the member itself.
bool TMarketData::UpdateTradingDate() { return ::UpdateTradingDate(*this); }
CDateTime TMarketData::GetTradingDay() const { return ::GetTradingDay(*this); }
CDateTime TMarketData::TradingDayOf(const CDateTime& t) const { return ::TradingDayOf(*this, t); }
bool TMarketData::IsTradingDay(const CDateTime& date) const { return ::IsTradingDay(*this, date); }
bool TMarketData::IsOpenNow() const { return ::IsOpenNow(*this); }
bool TMarketData::IsInTradingSession() const { return ::IsInTradingSession(*this); }
bool TMarketData::CrossesMidnight() const { return ::CrossesMidnight(*this); }
uint16_t TMarketData::MinuteToBarIndex(unsigned minute, unsigned category) const {
    return ::MinuteToBarIndex(*this, minute, category);
}
uint16_t TMarketData::BarIndexToMinute(unsigned index, unsigned category) const {
    return ::BarIndexToMinute(*this, index, category);
}
void TMarketData::ResetRealData(bool withTrend) { ::ResetRealData(*this, withTrend); }
void TMarketData::ResetForNewDay() { ::ResetForNewDay(*this); }
void TMarketData::SetServerTime(const CDateTime& t) { ::SetServerTime(*this, t); }
void TMarketData::AdvanceClock(uint32_t hhmmss) { ::AdvanceClock(*this, hhmmss); }
int TMarketData::GetFridayNightCutoff() const { return ::GetFridayNightCutoff(*this); }
CDateTime TMarketData::GetTradingDayOfStored() const { return ::GetTradingDayOfStored(*this); }
bool TMarketData::IsWeekendBreak(const CDateTime& t) const { return ::IsWeekendBreak(*this, t); }
void TMarketData::UpdateCategoryMinutes() { ::UpdateCategoryMinutes(*this); }
