/*
 * Converts between the packed date-times and CDateTime, and steps dates and times forward and
 * back. The packers cut each field to its width instead of checking it, and the day steps share
 * MonthLength for the month ends. Borrows run upward: a minute step at 0 calls the hour step,
 * which at 0 calls the day step. Session hours from 24 to 47 are turned into calendar time and
 * back by FromSessionTime and ToSessionTime.
 */
#include "public/packedtime.h"

#include <type_traits>

// std::bit_cast, behind Value and FromValue, accepts only trivially copyable types.
static_assert(std::is_trivially_copyable_v<PACKED_DATETIME>);
static_assert(std::is_trivially_copyable_v<PACKED_TICKTIME>);
static_assert(std::is_trivially_copyable_v<PackedTime48>);
static_assert(std::is_trivially_copyable_v<CTime32>);
static_assert(std::is_trivially_copyable_v<CTime64>);
static_assert(std::is_trivially_copyable_v<CDateTime>);

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Looser than IsValid: 31 February passes, and NextDay takes it to 1 March.
bool StepGuard(const CDateTime& t) { return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31; }

// Gives the field value cut to `bits` bits, as the packers store it.
constexpr uint32_t Cut(int v, int bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1u); }

}  // namespace

bool IsLeapYearOf(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int MonthLength(int year, int month) {
    // Also keeps the table index in range for a bad month.
    if (month < 1 || month > 12) return 31;
    if (month == 2 && IsLeapYearOf(year)) return 29;
    return kMonthDays[month - 1];
}

// ---- PACKED_DATETIME -------------------------------------------------------------------------

PACKED_DATETIME PACKED_DATETIME::Make(int year, int month, int day, int hour, int minute) {
    PACKED_DATETIME p;
    p.minute = Cut(minute, 6);
    p.hour = Cut(hour, 5);
    p.day = Cut(day, 5);
    p.month = Cut(month, 4);
    p.year = Cut(year, 12);
    return p;
}

namespace {
// The day needs no upper test, as its five bits end at 31.
bool PackedDayGuard(const PACKED_DATETIME& t) {
    return t.month >= 1 && t.month <= 12 && t.day != 0 && t.hour <= 23 && t.minute <= 59;
}
}  // namespace

void AddOneDay(PACKED_DATETIME& t) {
    if (!PackedDayGuard(t)) return;
    const int year = static_cast<int>(t.year);
    const int month = static_cast<int>(t.month);
    if (static_cast<int>(t.day) < MonthLength(year, month)) {
        t.day = t.day + 1;
        return;
    }
    t.day = 1;
    if (month == 12) {
        t.month = 1;
        // The 12-bit year wraps from 4095 to 0.
        t.year = Cut(year + 1, 12);
    } else {
        t.month = Cut(month + 1, 4);
    }
}

void StepBackOneDay(PACKED_DATETIME& t) {
    if (!PackedDayGuard(t)) return;
    if (t.day > 1) {
        t.day = t.day - 1;
        return;
    }
    const int year = static_cast<int>(t.year);
    const int month = static_cast<int>(t.month);
    if (month == 1) {
        t.year = Cut(year - 1, 12);
        t.month = 12;
        t.day = 31;
    } else {
        t.month = Cut(month - 1, 4);
        // The length is that of the month being entered: 1 March 2024 goes back to 29 February.
        t.day = Cut(MonthLength(year, month - 1), 5);
    }
}

void TickTimeToPackedTime(PACKED_DATETIME& target, PACKED_TICKTIME source) {
    // Starting from zero leaves the year at 0, since a tick time carries none.
    PACKED_DATETIME r = PACKED_DATETIME::FromValue(0);
    r.minute = source.minute;
    uint32_t hour = source.hour;
    // Hour 25 becomes 1 while 24 stays 24; the day is copied unchanged.
    if (hour > 24) hour -= 24;
    r.hour = hour & 0x1Fu;
    r.day = source.day;
    r.month = source.month;
    target = r;
}

// ---- PackedTime48 ----------------------------------------------------------------------------

PackedTime48::PackedTime48(uint32_t packedDateTime) {
    // The low two bytes stay zero and the date-time fills the upper four, so Value orders by date
    // and time.
    bytes[0] = 0;
    bytes[1] = 0;
    for (int i = 0; i < 4; ++i) bytes[2 + i] = static_cast<uint8_t>(packedDateTime >> (8 * i));
}

PACKED_DATETIME PackedTime48::DateTime() const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[2 + i]) << (8 * i);
    return PACKED_DATETIME::FromValue(v);
}

uint64_t PackedTime48::Value() const {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return v;
}

// ---- CTime32 ---------------------------------------------------------------------------------

void CTime32::Set(int fullYear, int m, int d, int h, int mi, int s) {
    // Six bits hold 2000 to 2063; 2064 would read back as 2000.
    year = Cut(fullYear - 2000, 6);
    month = Cut(m, 4);
    day = Cut(d, 5);
    hour = Cut(h, 5);
    minute = Cut(mi, 6);
    second = Cut(s, 6);
}

void CTime32::DecDay() {
    if (day > 1) {
        day = day - 1;
        return;
    }
    // Months outside 2-12 (January, and the invalid 0 and 13-15) go back to December.
    if (month <= 1 || month > 12) {
        year = Cut(static_cast<int>(year) - 1, 6);
        month = 12;
        day = 31;
        return;
    }
    // The month changes first, so the length below belongs to the new month and year.
    month = month - 1;
    day = Cut(MonthLength(FullYear(), static_cast<int>(month)), 5);
}

void CTime32::DecHour() {
    if (hour > 0) {
        hour = hour - 1;
        return;
    }
    DecDay();
    hour = 23;
}

// The borrow can run through every field: 00:00 on 1 March 2024 becomes 23:59 on 29 February.
void CTime32::DecMinute() {
    if (minute > 0) {
        minute = minute - 1;
        return;
    }
    DecHour();
    minute = 59;
}

// ---- CTime64 ---------------------------------------------------------------------------------

CTime64::CTime64(short y, unsigned char m, unsigned char d) {
    year = Cut(y, 12);
    month = Cut(m, 4);
    day = Cut(d, 5);
}

// Starts from a blank value so that old reserved and sub-second bits cannot disturb comparisons,
// which use all 64 bits.
void CTime64::Set(int y, int m, int d, int h, int mi, int s) {
    *this = CTime64();
    year = Cut(y, 12);
    month = Cut(m, 4);
    day = Cut(d, 5);
    hour = Cut(h, 5);
    minute = Cut(mi, 6);
    second = Cut(s, 6);
}

void CTime64::NextDay() {
    const int y = static_cast<int>(year);
    const int m = static_cast<int>(month);
    if (static_cast<int>(day) == MonthLength(y, m)) {
        day = 1;
        // Months 13 to 15 count as 31 days long and roll into January like December.
        if (m >= 12) {
            month = 1;
            year = Cut(y + 1, 12);
        } else {
            month = Cut(m + 1, 4);
        }
    } else {
        day = Cut(static_cast<int>(day) + 1, 5);
    }
}

// ---- CDateTime -------------------------------------------------------------------------------

void CDateTime::Clear() { second = minute = hour = day = month = year = 0; }

void CDateTime::SetDate(int y, int m, int d) {
    year = y;
    month = m;
    day = d;
    hour = minute = second = 0;
}

void CDateTime::Set(int y, int m, int d, int h, int mi, int s) {
    year = y;
    month = m;
    day = d;
    hour = h;
    minute = mi;
    second = s;
}

void CDateTime::ClearTime() { second = minute = hour = 0; }

// Splits by decimal places: 20240315 gives 2024, 3, 15 and 93005 gives 9:30:05. Nothing is
// range-checked, so 253000 keeps its session hour 25.
void CDateTime::SetFromInts(int yyyymmdd, int hhmmss) {
    const uint32_t d = static_cast<uint32_t>(yyyymmdd);
    const uint32_t t = static_cast<uint32_t>(hhmmss);
    year = static_cast<int32_t>(d / 10000);
    month = static_cast<int32_t>(d % 10000 / 100);
    day = static_cast<int32_t>(d % 100);
    hour = static_cast<int32_t>(t / 10000);
    minute = static_cast<int32_t>(t % 10000 / 100);
    second = static_cast<int32_t>(t % 100);
}

void CDateTime::FromPacked(PACKED_DATETIME p) {
    second = 0;
    minute = static_cast<int32_t>(p.minute);
    hour = static_cast<int32_t>(p.hour);
    day = static_cast<int32_t>(p.day);
    month = static_cast<int32_t>(p.month);
    year = static_cast<int32_t>(p.year);
}

// Loses the seconds, and the five-bit hour holds no more than 31.
void CDateTime::ToPacked(PACKED_DATETIME& out) const { out = PACKED_DATETIME::Make(year, month, day, hour, minute); }

PACKED_DATETIME CDateTime::ToPacked() const { return PACKED_DATETIME::Make(year, month, day, hour, minute); }

// The tick form has no year; set one before using the weekday or comparing with full dates.
void CDateTime::FromPackedTick(PACKED_TICKTIME t) {
    second = static_cast<int32_t>(t.second);
    minute = static_cast<int32_t>(t.minute);
    hour = static_cast<int32_t>(t.hour);
    day = static_cast<int32_t>(t.day);
    month = static_cast<int32_t>(t.month);
    year = 0;
}

void CDateTime::ToPackedTick(PACKED_TICKTIME& out) const { out = ToPackedTick(); }

PACKED_TICKTIME CDateTime::ToPackedTick() const {
    PACKED_TICKTIME t = PACKED_TICKTIME::FromValue(0);
    t.second = Cut(second, 6);
    t.minute = Cut(minute, 6);
    // Six bits, unlike the five of PACKED_DATETIME, so session hours up to 47 survive.
    t.hour = Cut(hour, 6);
    t.day = Cut(day, 5);
    t.month = Cut(month, 4);
    t.reserved = 0;
    return t;
}

bool CDateTime::operator==(const CDateTime& o) const {
    return second == o.second && minute == o.minute && hour == o.hour && day == o.day && month == o.month &&
           year == o.year;
}

// Compares field by field without normalising: 25:30 on one day sorts before 01:30 on the next,
// though both name the same moment.
bool CDateTime::operator>(const CDateTime& o) const {
    if (year != o.year) return year > o.year;
    if (month != o.month) return month > o.month;
    if (day != o.day) return day > o.day;
    if (hour != o.hour) return hour > o.hour;
    if (minute != o.minute) return minute > o.minute;
    return second > o.second;
}

bool CDateTime::IsSameDay(const CDateTime& o) const { return year == o.year && month == o.month && day == o.day; }

// Zeller's congruence, with March as month 1 and January and February as months 11 and 12 of the
// year before. For 15 March 2024, c = 20 and r = 24, so w = 15 + 2 + 24 + 6 + 5 - 40 = 12, and 12
// modulo 7 is 5, Friday.
int CDateTime::DayOfWeek() const {
    int m = month;
    int y = year;
    if (m < 3) {
        m += 10;
        y -= 1;
    } else {
        m -= 2;
    }
    const int c = y / 100;
    const int r = y % 100;
    const int w = day + (13 * m - 1) / 5 + r + r / 4 + c / 4 - 2 * c;
    // w can be negative, and % keeps the sign: 1 March 2000 gives -32, then -4, then 3, Wednesday.
    return ((w % 7) + 7) % 7;
}

bool CDateTime::IsWeekend() const {
    const int w = DayOfWeek();
    return w == 0 || w == 6;
}

bool CDateTime::IsLeapYear() const { return IsLeapYearOf(year); }

// Session hours above 23 fail here, and the seconds are not looked at.
bool CDateTime::IsValid() const {
    if (month < 1 || month > 12) return false;
    if (day < 1 || day > MonthLength(year, month)) return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

void CDateTime::NextDay() {
    if (!StepGuard(*this)) return;
    if (day < MonthLength(year, month)) {
        ++day;
        return;
    }
    day = 1;
    if (month == 12) {
        month = 1;
        ++year;
    } else {
        ++month;
    }
}

void CDateTime::PrevDay() {
    if (!StepGuard(*this)) return;
    if (day > 1) {
        --day;
        return;
    }
    if (month == 1) {
        month = 12;
        day = 31;
        --year;
    } else {
        --month;
        day = MonthLength(year, month);
    }
}

void CDateTime::PrevMonth() {
    if (!StepGuard(*this)) return;
    if (month == 1) {
        month = 12;
        --year;
    } else {
        --month;
    }
    // Shortens the day to fit the new month: 31 March 2024 becomes 29 February.
    const int len = MonthLength(year, month);
    if (day > len) day = len;
}

void CDateTime::PrevHour() {
    if (!StepGuard(*this)) return;
    // Session hour 24 steps to 23 on the same date, which is right because 24:00 is that day's
    // midnight end.
    if (hour > 0) {
        --hour;
        return;
    }
    PrevDay();
    hour = 23;
}

void CDateTime::NextSessionHour() {
    if (!StepGuard(*this)) return;
    // 47:00 is 23:00 of the following day, so the next hour is written as 24 on that day.
    if (hour == 47) {
        NextDay();
        hour = 24;
    } else {
        ++hour;
    }
}

void CDateTime::PrevMinute() {
    // Tested before any change; otherwise PrevHour would refuse a bad date while the minute still
    // became 59.
    if (!StepGuard(*this) || hour < 0 || hour > 47) return;
    if (minute > 0) {
        --minute;
        return;
    }
    PrevHour();
    minute = 59;
}

CDateTime CDateTime::FromSessionTime(const CDateTime& src, int fridayCutoff) {
    CDateTime r = src;
    if (src.hour > 23) {
        r.NextDay();
        r.hour -= 24;
        // The weekday comes from src, as r has already moved. With a cutoff of 1500, Friday 25:30
        // is minute 1530, so Saturday 01:30 moves on two days to Monday 01:30.
        if (fridayCutoff > 0 && src.DayOfWeek() == 5 && src.hour * 60 + src.minute > fridayCutoff) {
            r.NextDay();
            r.NextDay();
        }
    }
    return r;
}

CDateTime CDateTime::ToSessionTime(const CDateTime& src, int fridayCutoff, bool crossesMidnight, int closeMinute) {
    CDateTime r = src;
    // Minutes on the session scale: 01:30 gives 90 + 1440 = 1530.
    const int m = src.hour * 60 + src.minute + 1440;
    // With closeMinute 1590, 01:30 becomes 25:30 of the day before; a time exactly at the close
    // stays as it is.
    if (src.hour < 24 && crossesMidnight && m < closeMinute) {
        r.PrevDay();
        r.hour += 24;
        // The first step back from Monday reached Sunday, so two more reach Friday.
        if (fridayCutoff > 0 && src.DayOfWeek() == 1 && m > fridayCutoff) {
            r.PrevDay();
            r.PrevDay();
        }
    }
    return r;
}
