/*
 * Decides whether a market trades on a date, and converts between the calendar date a session
 * starts on and the trading day it counts for. LoadHolidayTables fills the three tables of
 * g_WorkdayMgr from ini files; the queries then look up a market's section in the day tables and
 * its short name in the Friday table. Market names and closing minutes come through the pointer
 * set by SetCalendarMarkets and are read at query time, so tables and market source can be set up
 * in either order. Until a source is installed, every market index is out of range.
 */
#include "public/workday.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/calchelpers.h"
#include "public/configure.h"
#include "plat/profile_batch.h"
#include "win/profile.h"

namespace {

// With a count of 0 the calendar's range checks turn every index away before a name or closing
// minute is asked for.
class NoMarkets : public CalendarMarkets {
public:
    unsigned Count() const override { return 0; }
    std::string ShortName(unsigned) const override { return {}; }
    int CloseMinute(unsigned) const override { return 0; }
    int TimeZone(unsigned) const override { return -24; }
    CDateTime Clock(unsigned) const override {
        CDateTime t;
        t.Clear();
        return t;
    }
};

const NoMarkets kNoMarkets;
// Borrowed pointer that null never reaches: SetCalendarMarkets puts kNoMarkets in its place, so
// GetCalendarMarkets can dereference it unchecked.
const CalendarMarkets* g_calendarMarkets = &kNoMarkets;

}  // namespace

// Until LoadHolidayTables runs the tables are empty, and IsTradingDay goes by weekends alone.
CWorkdayMgr g_WorkdayMgr;

void LoadHolidayTables() {
    g_WorkdayMgr.Load("..\\cfg\\holiday.ini", "..\\cfg\\exwkday.ini", "..\\cfg\\FridayEx.ini");
}

void SetCalendarMarkets(const CalendarMarkets* markets) {
    g_calendarMarkets = markets ? markets : &kNoMarkets;
}

const CalendarMarkets& GetCalendarMarkets() { return *g_calendarMarkets; }

bool SplitQuotedList(const char* text, const char* delimiters, std::vector<std::string>& out) {
    return calc::SplitString(text ? text : "", delimiters ? delimiters : "", out);
}

std::vector<std::string> ReadIniSectionNames(const char* file) {
    std::vector<std::string> names;
    std::vector<char> buffer(1024);
    for (;;) {
        const win::DWORD got = win::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<win::DWORD>(buffer.size()), file);
        // The API returns size - 2 when the list does not fit. A list of exactly that length looks
        // cut too, which below the bound costs just one more round.
        const bool cut = got == buffer.size() - 2;
        if (!cut || buffer.size() >= kMaxNameListBytes) {
            // The list is a run of terminated names ending with an empty one; a list still cut
            // at the bound loses its last, partial name.
            const char* p = buffer.data();
            const char* end = buffer.data() + (got < buffer.size() ? got : buffer.size() - 1);
            // Steps back to just after the last terminator, so only whole names remain.
            if (cut)
                while (end > p && end[-1] != 0) --end;
            while (p < end && *p) {
                std::string name(p, strnlen(p, size_t(end - p)));
                p += name.size() + 1;
                names.push_back(std::move(name));
            }
            return names;
        }
        buffer.assign(buffer.size() * 2, 0);  // doubled: the section list is read a few times, not once a kilobyte
    }
}

// ---- CXDayInfo ---------------------------------------------------------------------------

void CXDayInfo::LoadSection(const char* file, const char* section) {
    char value[1024];
    for (int month = 1; month <= 12; ++month) {
        char key[4];
        snprintf(key, sizeof(key), "%02d", month);
        value[0] = 0;
        win::GetPrivateProfileStringA(section, key, "", value, sizeof(value), file);
        std::vector<std::string> pieces;
        SplitQuotedList(value, ",", pieces);  // an unclosed quote still gives its pieces
        for (const std::string& piece : pieces) {
            // Leading digits as atol reads them (none gives 0, which never matches a date);
            // strtol keeps an overlong number defined.
            long n = strtol(piece.c_str(), nullptr, 10);
            // The limit also keeps the key below within its 16 bytes: two month digits and at most
            // eight characters for -1000000.
            if (n > 1000000 || n < -1000000) n = 0;
            const int day = static_cast<int>(n);
            char dayKey[16];
            // Day 5 of month 01 is stored as "0105" -> 5. A day above 99 makes a key longer than
            // four characters, which HasDay never looks up.
            snprintf(dayKey, sizeof(dayKey), "%s%02d", key, day);
            days[dayKey] = day;
        }
    }
}

bool CXDayInfo::HasDay(const CDateTime& date) const {
    // A stored 0 (a piece without digits) is no day of any date.
    if (date.month < 1 || date.month > 99 || date.day < 1 || date.day > 99) return false;
    // The range check above holds the key to four digits. The format must stay the same as the one
    // in LoadSection, or no day is found.
    char key[8];
    snprintf(key, sizeof(key), "%02d%02d", date.month, date.day);
    auto it = days.find(key);
    return it != days.end() && it->second == date.day;
}

// ---- CWorkdayMgr -------------------------------------------------------------------------

void CWorkdayMgr::LoadDayFile(const char* file, std::map<std::string, CXDayInfo>& out) {
    out.clear();
    for (const std::string& section : ReadIniSectionNames(file)) {
        CXDayInfo info;
        info.LoadSection(file, section.c_str());
        out[section] = std::move(info);
    }
}

void CWorkdayMgr::LoadFridayEx(const char* file, std::map<std::string, int>& out) {
    out.clear();
    for (const std::string& section : ReadIniSectionNames(file)) {
        const int flag = static_cast<int>(win::GetPrivateProfileIntA(section.c_str(), "Flag", 0, file));
        const int value = static_cast<int>(win::GetPrivateProfileIntA(section.c_str(), "Value", -1, file));
        // Value is read as hours and minutes: 230 gives 30 + 2 * 60 + 1440 = 1590, which is 2:30
        // of the next day. A zero or absent Flag, or a negative or absent Value, leaves the market
        // without an entry.
        if (flag != 0 && value >= 0) out[section] = value % 100 + (value / 100) * 60 + 1440;
    }
}

void CWorkdayMgr::Load(const char* holidayFile, const char* extraWorkdayFile, const char* fridayExFile) {
    // Some two dozen reads a section: each file's path is resolved and checked once.
    plat::ProfileReadBatch batch;
    LoadDayFile(holidayFile, holidays);
    LoadDayFile(extraWorkdayFile, extraWorkdays);
    LoadFridayEx(fridayExFile, fridayEx);
}

bool CWorkdayMgr::IsInDayList(unsigned char market, const CDateTime& date,
                              const std::map<std::string, CXDayInfo>& list) const {
    const CalendarMarkets& markets = GetCalendarMarkets();
    if (market >= markets.Count()) return false;
    char key[64];
    // Sections are named by market and four-digit year, such as "<short name>-2024"; a year
    // without a section has no listed days.
    snprintf(key, sizeof(key), "%s-%04d", markets.ShortName(market).c_str(), date.year);
    auto it = FindNameNoCase(list, key);
    return it != list.end() && it->second.HasDay(date);
}

bool CWorkdayMgr::IsHoliday(unsigned char market, const CDateTime& date) const {
    return IsInDayList(market, date, holidays);
}

bool CWorkdayMgr::IsExtraWorkday(unsigned char market, const CDateTime& date) const {
    return IsInDayList(market, date, extraWorkdays);
}

bool CWorkdayMgr::IsTradingDay(unsigned char market, const CDateTime& date) const {
    // Order matters: a date in both lists is a holiday, and an extra working day overrides only
    // the weekend rule.
    if (IsHoliday(market, date)) return false;
    if (IsExtraWorkday(market, date)) return true;
    return !date.IsWeekend();
}

CDateTime CWorkdayMgr::GetTradingDate(unsigned char market, const CDateTime& date) const {
    const CalendarMarkets& markets = GetCalendarMarkets();
    if (market >= markets.Count()) return date;
    CDateTime d = date;
    d.ClearTime();
    // Only a day that closes at or after midnight belongs to the next date. With a Friday entry
    // the weekend is skipped as well: Friday 1 March 2024 and Saturday 2 March both give Monday 4
    // March. Without one, that Friday gives Saturday. The holiday lists are not consulted.
    if (markets.CloseMinute(market) >= 1440) {
        d.NextDay();
        if (GetFridayEx(market) >= 0) {
            const int dow = date.DayOfWeek();
            if (dow == 5) {
                d.NextDay();
                d.NextDay();
            } else if (dow == 6) {
                d.NextDay();
            }
        }
    }
    return d;
}

CDateTime CWorkdayMgr::GetCalendarDate(unsigned char market, const CDateTime& tradingDay) const {
    const CalendarMarkets& markets = GetCalendarMarkets();
    if (market >= markets.Count()) return tradingDay;
    CDateTime d = tradingDay;
    d.ClearTime();
    // Mirrors GetTradingDate: with a Friday entry, Monday 4 March 2024 goes back to Friday 1
    // March. It is no exact inverse, since a Saturday start maps to Monday and comes back as
    // Friday.
    if (markets.CloseMinute(market) >= 1440) {
        d.PrevDay();
        if (GetFridayEx(market) >= 0) {
            // The weekday is that of the argument, not of d, which has already moved back a day.
            const int dow = tradingDay.DayOfWeek();
            if (dow == 1) {
                d.PrevDay();
                d.PrevDay();
            } else if (dow == 0) {
                d.PrevDay();
            }
        }
    }
    return d;
}

int CWorkdayMgr::GetFridayEx(unsigned char market) const {
    const CalendarMarkets& markets = GetCalendarMarkets();
    // This 0 would pass the callers' >= 0 test for an entry, so both date conversions check the
    // market range first.
    if (market >= markets.Count()) return 0;
    auto it = FindNameNoCase(fridayEx, markets.ShortName(market));
    return it != fridayEx.end() ? it->second : -1;
}
