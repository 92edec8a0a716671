// Packed date-times of the data files, wire records and trading records, and CDateTime,
// the unpacked form the market clocks, trading days and series buffers compute with.
//
// Every packed form is a little-endian unsigned integer whose fields run from the smallest
// unit (least significant bits) to the year, so two values of one form compare in time
// order as unsigned integers. The fields are declared as bit-fields of a 32- or 64-bit
// unsigned integer; GCC on x86-64 allocates them from bit 0 upwards, which the
// static_asserts in packedtime.cpp pin down.
//
// The unit needs nothing of the platform layer: the SYSTEMTIME operations take any structure
// with SYSTEMTIME's field names (wYear, wMonth, wDay, wHour, wMinute, wSecond).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>


// ---- PACKED_DATETIME: minute 0-5, hour 6-10, day 11-15, month 16-19, year 20-31 -------------
struct PACKED_DATETIME {
    uint32_t minute : 6;
    uint32_t hour : 5;
    uint32_t day : 5;
    uint32_t month : 4;
    uint32_t year : 12;

    uint32_t Value() const { return std::bit_cast<uint32_t>(*this); }
    static PACKED_DATETIME FromValue(uint32_t v) { return std::bit_cast<PACKED_DATETIME>(v); }
    // Date and time fields at once; each value is cut to its field width.
    static PACKED_DATETIME Make(int year, int month, int day, int hour = 0, int minute = 0);

    friend bool operator==(const PACKED_DATETIME& a, const PACKED_DATETIME& b) { return a.Value() == b.Value(); }
    friend bool operator!=(const PACKED_DATETIME& a, const PACKED_DATETIME& b) { return a.Value() != b.Value(); }
    friend bool operator<(const PACKED_DATETIME& a, const PACKED_DATETIME& b) { return a.Value() < b.Value(); }
    friend bool operator>(const PACKED_DATETIME& a, const PACKED_DATETIME& b) { return a.Value() > b.Value(); }
    friend bool operator<=(const PACKED_DATETIME& a, const PACKED_DATETIME& b) { return a.Value() <= b.Value(); }
    friend bool operator>=(const PACKED_DATETIME& a, const PACKED_DATETIME& b) { return a.Value() >= b.Value(); }
};
static_assert(sizeof(PACKED_DATETIME) == 4);

// ---- PACKED_TICKTIME: second 0-5, minute 6-11, hour 12-17 (0-47), day 18-22, month 23-26 ---
struct PACKED_TICKTIME {
    uint32_t second : 6;
    uint32_t minute : 6;
    uint32_t hour : 6;
    uint32_t day : 5;
    uint32_t month : 4;
    uint32_t reserved : 5;  // zero when packed here, ignored when unpacked

    uint32_t Value() const { return std::bit_cast<uint32_t>(*this); }
    static PACKED_TICKTIME FromValue(uint32_t v) { return std::bit_cast<PACKED_TICKTIME>(v); }
};
static_assert(sizeof(PACKED_TICKTIME) == 4);

// ---- PackedTime48: the 6-byte time of history requests --------------------------------------
// Bits 0-9 sub-second and 10-15 second (always zero here); bytes 2-5 hold a PACKED_DATETIME.
struct PackedTime48 {
    uint8_t bytes[6] = {};

    PackedTime48() = default;
    explicit PackedTime48(uint32_t packedDateTime);
    explicit PackedTime48(const PACKED_DATETIME& t) : PackedTime48(t.Value()) {}

    // The PACKED_DATETIME held in bytes 2 to 5.
    PACKED_DATETIME DateTime() const;
    // All 48 bits as an unsigned integer (for ordering).
    uint64_t Value() const;
};
static_assert(sizeof(PackedTime48) == 6);

// ---- CTime32: second 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25, year-2000 26-31 --
struct CTime32 {
    uint32_t second : 6 = 0;
    uint32_t minute : 6 = 0;
    uint32_t hour : 5 = 0;
    uint32_t day : 5 = 0;
    uint32_t month : 4 = 0;
    uint32_t year : 6 = 0;  // years 2000 to 2063

    CTime32() = default;
    CTime32(const CTime32&) = default;
    CTime32& operator=(const CTime32&) = default;
    template <class SystemTime>
    explicit CTime32(const SystemTime& st) {
        Assign(st);
    }

    // Year minus 2000, month, day, hour, minute and second, each cut to its width; milliseconds
    // and day of week are ignored.
    template <class SystemTime>
    void Assign(const SystemTime& st) {
        Set(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    }
    void Set(int fullYear, int month, int day, int hour, int minute, int second);
    void DecDay();
    void DecHour();
    void DecMinute();

    int FullYear() const { return 2000 + static_cast<int>(year); }
    uint32_t Value() const { return std::bit_cast<uint32_t>(*this); }
    static CTime32 FromValue(uint32_t v) { return std::bit_cast<CTime32>(v); }
    friend bool operator==(const CTime32& a, const CTime32& b) { return a.Value() == b.Value(); }
    friend bool operator!=(const CTime32& a, const CTime32& b) { return a.Value() != b.Value(); }
    friend bool operator<(const CTime32& a, const CTime32& b) { return a.Value() < b.Value(); }
    friend bool operator>(const CTime32& a, const CTime32& b) { return a.Value() > b.Value(); }
};
static_assert(sizeof(CTime32) == 4);

// ---- CTime64: bits 0-15 reserved, 16-25 sub-second, 26-31 second; upper word PACKED_DATETIME
struct CTime64 {
    uint64_t reserved : 16 = 0;
    uint64_t subsecond : 10 = 0;
    uint64_t second : 6 = 0;
    uint64_t minute : 6 = 0;
    uint64_t hour : 5 = 0;
    uint64_t day : 5 = 0;
    uint64_t month : 4 = 0;
    uint64_t year : 12 = 0;

    CTime64() = default;
    // Date set; every time field (bits 0-42) zero.
    CTime64(short year, unsigned char month, unsigned char day);

    // Year, month, day, hour, minute and second; bits 0-25 zero (milliseconds are not kept).
    template <class SystemTime>
    void Assign(const SystemTime& st) {
        Set(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    }
    void Set(int year, int month, int day, int hour, int minute, int second);
    // One calendar day on; the time fields are untouched.
    void NextDay();

    uint64_t Value() const { return std::bit_cast<uint64_t>(*this); }
    static CTime64 FromValue(uint64_t v) { return std::bit_cast<CTime64>(v); }
    // The upper 32 bits as a PACKED_DATETIME.
    PACKED_DATETIME DateTime() const { return PACKED_DATETIME::FromValue(static_cast<uint32_t>(Value() >> 32)); }
    friend bool operator==(const CTime64& a, const CTime64& b) { return a.Value() == b.Value(); }
    friend bool operator!=(const CTime64& a, const CTime64& b) { return a.Value() != b.Value(); }
    friend bool operator<(const CTime64& a, const CTime64& b) { return a.Value() < b.Value(); }
    friend bool operator>(const CTime64& a, const CTime64& b) { return a.Value() > b.Value(); }
};
static_assert(sizeof(CTime64) == 8);

// ---- CDateTime -------------------------------------------------------------------------------
// Six int32 in this order; 24 bytes, copied whole and embedded in file headers. It has no
// constructor: callers clear it or set it before use.
//
// An hour from 24 to 47 is a session hour: a time past midnight written on the previous
// calendar day (day D at 25:30 is 01:30 of day D+1).
struct CDateTime {
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t day;
    int32_t month;
    int32_t year;

    void Clear();
    void SetDate(int year, int month, int day);
    void Set(int year, int month, int day, int hour, int minute, int second);
    void ClearTime();
    // yyyymmdd and hhmmss as integers.
    void SetFromInts(int yyyymmdd, int hhmmss);

    void FromPacked(PACKED_DATETIME p);
    void ToPacked(PACKED_DATETIME& out) const;
    PACKED_DATETIME ToPacked() const;
    void FromPackedTick(PACKED_TICKTIME t);
    void ToPackedTick(PACKED_TICKTIME& out) const;
    PACKED_TICKTIME ToPackedTick() const;

    bool operator==(const CDateTime& o) const;
    bool operator!=(const CDateTime& o) const { return !(*this == o); }
    bool operator>(const CDateTime& o) const;
    bool operator<(const CDateTime& o) const { return o > *this; }
    bool operator>=(const CDateTime& o) const { return *this == o || *this > o; }
    bool operator<=(const CDateTime& o) const { return *this == o || *this < o; }
    bool IsSameDay(const CDateTime& o) const;

    // 0 = Sunday to 6 = Saturday.
    int DayOfWeek() const;
    bool IsWeekend() const;
    bool IsLeapYear() const;
    // Month 1-12, day within the month, hour at most 23, minute at most 59.
    bool IsValid() const;

    // Steps in place; each leaves a value with month outside 1-12 or day outside 1-31 as it is.
    void NextDay();
    void PrevDay();
    void PrevMonth();
    void PrevHour();
    void NextSessionHour();
    void PrevMinute();  // also needs hour 0-47

    // Session form to calendar form: an hour above 23 moves to the next day; a Friday night
    // past fridayCutoff (minutes of the session day; <= 0 for none) moves on to Monday.
    static CDateTime FromSessionTime(const CDateTime& src, int fridayCutoff);
    // Calendar form to session form for a market whose session crosses midnight and closes
    // at closeMinute (1440 or more); a Monday early morning past fridayCutoff goes back to Friday.
    static CDateTime ToSessionTime(const CDateTime& src, int fridayCutoff, bool crossesMidnight,
                                   int closeMinute);
};
static_assert(sizeof(CDateTime) == 24);

// ---- calendar helpers shared by every form -----------------------------------------------
// Divisible by 400, or by 4 and not by 100.
bool IsLeapYearOf(int year);
// Days of a month (1-12) in a year; 31 for a month outside 1-12.
int MonthLength(int year, int month);

// Minute, hour, day and month of a tick time; year 0. An hour above 24 loses 24 (24 stays).
void TickTimeToPackedTime(PACKED_DATETIME& target, PACKED_TICKTIME source);

// One calendar day on / back in place; hour and minute stay. A value whose month is not
// 1-12, whose day is 0, or whose hour is above 23 or minute above 59 is left unchanged.
void AddOneDay(PACKED_DATETIME& t);
void StepBackOneDay(PACKED_DATETIME& t);
