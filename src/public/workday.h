// Trading calendar: per-market holiday lists, extra working days (weekend days on which a
// market trades) and the Friday-night cut-off of markets whose night session runs past
// midnight, read from ..\cfg\holiday.ini, ..\cfg\exwkday.ini and ..\cfg\FridayEx.ini.
//
// The calendar and the exchange time zones address a market by its index in the market
// table; what they need of a market comes through CalendarMarkets, which the market table
// installs (the foundation itself does not link the market table).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "public/gbktext.h"
#include "public/packedtime.h"

// What the calendar and the time zones read of the loaded markets.
class CalendarMarkets {
public:
    virtual ~CalendarMarkets() = default;
    // Number of loaded markets; indexes at or above it are out of range.
    virtual unsigned Count() const = 0;
    // Short name (data folder name and key of per-market settings) of a valid index.
    virtual std::string ShortName(unsigned market) const = 0;
    // Closing minute of the trading day; 1440 or more when the day runs past midnight.
    virtual int CloseMinute(unsigned market) const = 0;
    // Zone offset in whole hours east of UTC; -24 = no zone.
    virtual int TimeZone(unsigned market) const = 0;
    // The market's clock (session form).
    virtual CDateTime Clock(unsigned market) const = 0;
};

// Installs the market source (null restores the empty default: no markets). The object must
// outlive its use; it is not owned.
void SetCalendarMarkets(const CalendarMarkets* markets);
// Never null.
const CalendarMarkets& GetCalendarMarkets();

// Splits a day list at any byte of the delimiters outside quotes (quotes removed, a backslash
// before a quote gives the quote, empty pieces dropped). False when the text ends inside quotes;
// the pieces gathered are kept.
bool SplitQuotedList(const char* text, const char* delimiters, std::vector<std::string>& out);

// The days of one market in one year: "MMDD" -> day number.
class CXDayInfo {
public:
    virtual ~CXDayInfo() = default;

    // Reads keys "01" to "12" of a section of an ini file.
    void LoadSection(const char* file, const char* section);
    // Only year-independent month and day are compared.
    bool HasDay(const CDateTime& date) const;

    std::map<std::string, int> days;
};

class CWorkdayMgr {
public:
    virtual ~CWorkdayMgr() = default;

    // Empties and refills the three tables.
    void Load(const char* holidayFile, const char* extraWorkdayFile, const char* fridayExFile);

    bool IsTradingDay(unsigned char market, const CDateTime& date) const;
    bool IsHoliday(unsigned char market, const CDateTime& date) const;
    bool IsExtraWorkday(unsigned char market, const CDateTime& date) const;
    // The trading day a session starting on that calendar date belongs to (time 0:00:00);
    // an out-of-range market gives the argument unchanged.
    CDateTime GetTradingDate(unsigned char market, const CDateTime& date) const;
    // The calendar date on which a trading day's session starts.
    CDateTime GetCalendarDate(unsigned char market, const CDateTime& tradingDay) const;
    // The stored cut-off minute (1440 + minute of the next day); -1 without an entry, 0 for an
    // out-of-range market.
    int GetFridayEx(unsigned char market) const;

    static void LoadDayFile(const char* file, std::map<std::string, CXDayInfo>& out);
    static void LoadFridayEx(const char* file, std::map<std::string, int>& out);
    bool IsInDayList(unsigned char market, const CDateTime& date,
                     const std::map<std::string, CXDayInfo>& list) const;

    std::map<std::string, CXDayInfo> holidays;
    std::map<std::string, CXDayInfo> extraWorkdays;
    std::map<std::string, int> fridayEx;
};

// The program's one calendar.
extern CWorkdayMgr g_WorkdayMgr;

// Reloads the program's calendar from ..\cfg\holiday.ini, ..\cfg\exwkday.ini and
// ..\cfg\FridayEx.ini (relative to the current folder, the program folder).
void LoadHolidayTables();

// All section names of an ini file in file order (the buffer grows while the list is cut).
std::vector<std::string> ReadIniSectionNames(const char* file);

// An entry of a name-keyed table: exact match first, else the first key (in key order) equal
// ignoring ASCII case (two-byte characters compare exactly).
template <class Map>
typename Map::const_iterator FindNameNoCase(const Map& map, const std::string& name) {
    auto it = map.find(name);
    if (it != map.end()) return it;
    for (it = map.begin(); it != map.end(); ++it)
        if (GbkEqualsNoCase(it->first, name)) return it;
    return map.end();
}
