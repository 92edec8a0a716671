/*
 * Loads reference zones and market daylight rules from two INI files and converts times between
 * market zones, offset 0 and the chosen reference zone. Load fills the tables that the conversions
 * read. Each conversion looks up the two offsets and a daylight rule and hands them to a static
 * core, which applies the daylight hour first and the offset difference second. The constructor
 * and Load both put a "no zone" entry at index 0, and Current falls back on it when the chosen
 * index is out of range.
 */
#include "public/refermgr.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "public/configure.h"
#include "public/gbktext.h"
#include "public/workday.h"
#include "plat/profile_batch.h"
#include "win/profile.h"

namespace {

const char kZoneFile[] = "..\\cfg\\TimeZone.ini";
const char kDaylightFile[] = "..\\cfg\\daylight.ini";
const char kExchangeName[] = "交易所";

// Setting.ini [Parameter] TimeZone: read as file id 4, written as file id 0 (both Setting.ini).
int ReadStoredChoice() { return ConfigureMgr::GetInstance()->GetInt(4, "Parameter", "TimeZone", 0); }
void WriteStoredChoice(int i) { ConfigureMgr::GetInstance()->WriteInt(0, "Parameter", "TimeZone", i); }

// The numbers n from 1 to total of the file's "Refer<n>" sections (as "Refer%d" names them,
// any case), in increasing order. Sections 1 to TotalNum that the file lacks have no Name and
// would be skipped anyway: going by the sections present keeps a hostile TotalNum from
// costing a file lookup per number up to 2^31.
std::vector<int> ReferSectionNumbers(int total) {
    // The set sorts the numbers and drops repeats, such as "Refer2" and "REFER2", which name the
    // same section.
    std::set<int> numbers;
    for (const std::string& name : ReadIniSectionNames(kZoneFile)) {
        // Six to 15 characters means "refer" plus one to ten digits: enough for the largest int
        // and too few to overflow the int64_t below. A leading zero is refused because "Refer%d"
        // never writes one, so "Refer07" could not be found again as "Refer7".
        if (name.size() < 6 || name.size() > 15 || !StartsWithNoCase(name, "refer") || name[5] == '0') continue;
        int64_t n = 0;
        bool digits = true;
        for (size_t i = 5; i < name.size() && digits; ++i) {
            digits = name[i] >= '0' && name[i] <= '9';
            // A non-digit is added in too, but `digits` is false by then and the sum is thrown
            // away.
            n = n * 10 + (name[i] - '0');
        }
        if (digits && n >= 1 && n <= total) numbers.insert(static_cast<int>(n));
    }
    return std::vector<int>(numbers.begin(), numbers.end());
}

// Shared by all CReferMgr objects, not kept per object; neither pointer is ever null, as
// SetChoiceStore replaces null with the default.
CReferMgr::ChoiceReader g_choiceReader = ReadStoredChoice;
CReferMgr::ChoiceWriter g_choiceWriter = WriteStoredChoice;

// 31 March 2024 becomes 20240331, so comparing two numbers compares the dates.
int DateNumber(int year, int month, int day) { return year * 10000 + month * 100 + day; }

// A value with month or day 0 fails, so AdjustPacked leaves an unset date alone.
bool PackedValid(const PACKED_DATETIME& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.hour <= 23 && t.minute <= 59;
}

// With offset -24 the cores return their input, so under this entry a market's times stay in the
// market's own zone.
CReferInfo DefaultEntry() {
    CReferInfo info;
    info.timeZone = -24;
    info.name = kExchangeName;
    info.daylight.Clear();
    return info;
}

// Guards the calendar lookups: methods that take a market number test it here before asking for
// its name, offset or clock.
bool ValidMarket(unsigned char market) { return market < GetCalendarMarkets().Count(); }

}  // namespace

CReferMgr g_ReferMgr;
PACKED_DATETIME ServerBaseTime = PACKED_DATETIME::FromValue(0);

// ---- CDaylightInfo -----------------------------------------------------------------------

void CDaylightInfo::Read(const char* file, const char* section) {
    // Missing keys read as 0, and a bias of 0 never applies, so a section without daylight keys is
    // a rule that changes nothing.
    begin = static_cast<int>(win::GetPrivateProfileIntA(section, "begin", 0, file));
    end = static_cast<int>(win::GetPrivateProfileIntA(section, "end", 0, file));
    bias = static_cast<int>(win::GetPrivateProfileIntA(section, "bias", 0, file));
}

// The rule is tested on the date before the shift. Crossing midnight carries the day: 23:30 made
// later is 00:30 on the next day, and 00:30 made earlier is 23:30 on the day before.
void CDaylightInfo::AdjustPacked(PACKED_DATETIME& t, bool later) const {
    if (!PackedValid(t)) return;
    if (!Applies(DateNumber(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day)))) return;
    if (later) {
        if (t.hour == 23) {
            t.hour = 0;
            AddOneDay(t);
        } else {
            t.hour = t.hour + 1;
        }
    } else {
        if (t.hour == 0) {
            t.hour = 23;
            StepBackOneDay(t);
        } else {
            t.hour = t.hour - 1;
        }
    }
}

// The date only decides whether the rule applies. The hour wraps (23 made later is 0) and the
// change of day is not reported.
int CDaylightInfo::AdjustHour(int hour, const CDateTime& date, bool later) const {
    if (!Applies(DateNumber(date.year, date.month, date.day))) return hour;
    hour += later ? 1 : -1;
    if (hour > 23) hour -= 24;
    else if (hour < 0) hour += 24;
    return hour;
}

void CDaylightInfo::AdjustDateTime(CDateTime& t, bool later) const {
    if (!Applies(DateNumber(t.year, t.month, t.day))) return;
    if (later) t.NextSessionHour();
    else t.PrevHour();
}

// ---- CReferMgr ---------------------------------------------------------------------------

CReferMgr::CReferMgr() { refers.push_back(DefaultEntry()); }

// Call this before Load for the new reader to supply the chosen index; a table already loaded
// keeps the index it has.
void CReferMgr::SetChoiceStore(ChoiceReader reader, ChoiceWriter writer) {
    g_choiceReader = reader ? reader : ReadStoredChoice;
    g_choiceWriter = writer ? writer : WriteStoredChoice;
}

// Rebuilds both tables from scratch, so names from GetReferName and rules from GetMarketDaylight
// obtained earlier must not be used after a new call.
void CReferMgr::Load() {
    // Several reads a section: each file's path is resolved and checked once.
    plat::ProfileReadBatch batch;
    // TotalNum is the highest section number accepted, not the number of entries that result; 0 or
    // less leaves just the default entry.
    const int total = static_cast<int>(win::GetPrivateProfileIntA("Parameter", "TotalNum", 0, kZoneFile));
    refers.clear();
    refers.push_back(DefaultEntry());
    for (int i : ReferSectionNumbers(total)) {
        char section[32];
        snprintf(section, sizeof(section), "Refer%d", i);
        char name[32] = {};
        win::GetPrivateProfileStringA(section, "Name", "", name, sizeof(name), kZoneFile);
        // Skipped sections leave no gap: with only Refer1 and Refer3 named, Refer3 lands at index
        // 2. The stored choice is an index into this list, not a section number.
        if (!name[0]) continue;
        CReferInfo info;
        // A named section without a TimeZone key gets offset 0, which does convert, unlike -24.
        info.timeZone = static_cast<int>(win::GetPrivateProfileIntA(section, "TimeZone", 0, kZoneFile));
        info.name = name;
        info.daylight.Read(kZoneFile, section);
        refers.push_back(std::move(info));
    }
    // Kept as stored even when the list is now shorter; Current then uses entry 0 while
    // GetCurrentRefer still returns the stored number.
    currentRefer = g_choiceReader();

    marketDaylight.clear();
    // Each section name is a market's short name, which GetMarketDaylight later looks up without
    // regard to case.
    for (const std::string& section : ReadIniSectionNames(kDaylightFile)) {
        CDaylightInfo rule;
        rule.Read(kDaylightFile, section.c_str());
        marketDaylight[section] = rule;
    }
}

const CReferInfo& CReferMgr::Current() const {
    if (currentRefer >= 0 && currentRefer < GetReferCount()) return refers[static_cast<size_t>(currentRefer)];
    return refers[0];
}

// The pointer belongs to the entry in `refers` and lasts only as long as that entry is unchanged.
const char* CReferMgr::GetReferName(int i) const {
    if (i < 0 || i >= GetReferCount()) return refers[0].name.c_str();
    return refers[static_cast<size_t>(i)].name.c_str();
}

// An index outside the list selects entry 0, and that 0 is what gets saved.
void CReferMgr::SetCurrentRefer(int i) {
    currentRefer = (i >= 0 && i < GetReferCount()) ? i : 0;
    SaveCurrentRefer();
}

void CReferMgr::SaveCurrentRefer() const { g_choiceWriter(currentRefer); }

int CReferMgr::GetMarketZoneName(unsigned char market, char* buffer, int size) const {
    if (!ValidMarket(market)) return 0;
    const std::string section = GetCalendarMarkets().ShortName(market);
    if (!buffer) {
        // Two bytes hold one character and the NUL, so the count that comes back is 1 for any
        // non-empty name.
        char probe[2] = {};
        return static_cast<int>(win::GetPrivateProfileStringA(section.c_str(), "Name", kExchangeName, probe,
                                                              sizeof(probe), kZoneFile));
    }
    if (size <= 0) return 0;
    buffer[0] = 0;
    return static_cast<int>(win::GetPrivateProfileStringA(section.c_str(), "Name", kExchangeName, buffer,
                                                          static_cast<win::DWORD>(size), kZoneFile));
}

// Null means no rule, which the cores accept as "no daylight shift". The pointer refers into
// `marketDaylight`.
const CDaylightInfo* CReferMgr::GetMarketDaylight(unsigned char market) const {
    if (!ValidMarket(market)) return nullptr;
    auto it = FindNameNoCase(marketDaylight, GetCalendarMarkets().ShortName(market));
    return it != marketDaylight.end() ? &it->second : nullptr;
}

// ---- cores -------------------------------------------------------------------------------

PACKED_DATETIME CReferMgr::ConvertPacked(PACKED_DATETIME t, int from, int to, bool later,
                                         const CDaylightInfo* rule) {
    if (from == -24 || to == -24) return t;
    // Done before the offset is added, so the rule's dates are compared with the date in the
    // `from` zone.
    if (rule) rule->AdjustPacked(t, later);
    // 02:00 from offset 8 to 0 gives -6, which becomes 18:00 on the day before. Only one day is
    // carried, which is enough while the offsets differ by at most 24 hours.
    int h = static_cast<int>(t.hour) + to - from;
    if (h >= 24) {
        AddOneDay(t);
        h -= 24;
    } else if (h < 0) {
        StepBackOneDay(t);
        h += 24;
    }
    t.hour = static_cast<uint32_t>(h) & 0x1Fu;
    return t;
}

// Like ConvertPacked but without a day to carry: hour 22 from 0 to 8 with a rule applied later
// goes to 23, then 31, and returns 7.
int CReferMgr::ConvertHour(int hour, int from, int to, const CDateTime& date, bool later,
                           const CDaylightInfo* rule) {
    if (from == -24 || to == -24) return hour;
    if (rule) hour = rule->AdjustHour(hour, date, later);
    hour += to - from;
    if (hour > 23) hour -= 24;
    else if (hour < 0) hour += 24;
    return hour;
}

PACKED_TICKTIME CReferMgr::ConvertTickHour(PACKED_TICKTIME t, int from, int to, const CDateTime& date,
                                           bool later, const CDaylightInfo* rule) {
    const int h = ConvertHour(static_cast<int>(t.hour), from, to, date, later, rule);
    t.hour = static_cast<uint32_t>(h) & 0x3Fu;
    return t;
}

// Expects a calendar time with an hour of 0 to 23, since a single day is carried: 20:00 from 0 to
// 8 gives 28, so 04:00 on the next day.
CDateTime CReferMgr::ConvertDateTime(const CDateTime& src, int from, int to, bool later,
                                     const CDaylightInfo* rule) {
    CDateTime t = src;
    if (from == -24 || to == -24) return t;
    if (rule) rule->AdjustDateTime(t, later);
    int h = t.hour + to - from;
    if (h > 23) {
        t.NextDay();
        h -= 24;
    } else if (h < 0) {
        t.PrevDay();
        h += 24;
    }
    t.hour = h;
    return t;
}

// ---- conversions -------------------------------------------------------------------------

PACKED_DATETIME CReferMgr::MarketToReferTime(unsigned char market, PACKED_DATETIME t) const {
    if (!ValidMarket(market)) return t;
    return ConvertPacked(t, GetCalendarMarkets().TimeZone(market), Current().timeZone, false,
                         GetMarketDaylight(market));
}

// Leaving a market's zone takes the daylight hour off (`later` false). At offset -5 with the rule
// in force, 10:00 becomes 09:00 and then 14:00 at offset 0.
PACKED_DATETIME CReferMgr::MarketToBaseTime(unsigned char market, PACKED_DATETIME t) const {
    if (!ValidMarket(market)) return t;
    return ConvertPacked(t, GetCalendarMarkets().TimeZone(market), 0, false, GetMarketDaylight(market));
}

// Entering a market's zone adds the daylight hour (`later` true), the reverse of MarketToBaseTime:
// 14:00 becomes 15:00 and then 10:00 at offset -5.
PACKED_DATETIME CReferMgr::BaseToMarketTime(unsigned char market, PACKED_DATETIME t) const {
    if (!ValidMarket(market)) return t;
    return ConvertPacked(t, 0, GetCalendarMarkets().TimeZone(market), true, GetMarketDaylight(market));
}

// Uses the daylight rule of the chosen reference zone; no market is involved.
PACKED_DATETIME CReferMgr::BaseToReferTime(PACKED_DATETIME t) const {
    const CReferInfo& ref = Current();
    return ConvertPacked(t, 0, ref.timeZone, true, &ref.daylight);
}

// Hours past 23 are folded first (25 becomes 1), even for an out-of-range market.
PACKED_TICKTIME CReferMgr::MarketToReferTickTime(unsigned char market, PACKED_TICKTIME t) const {
    while (t.hour > 23) t.hour = t.hour - 24;
    if (!ValidMarket(market)) return t;
    const CalendarMarkets& markets = GetCalendarMarkets();
    // A tick time has no date, so the trading date for the market's clock decides whether the
    // daylight rule applies.
    const CDateTime tradingDay = g_WorkdayMgr.GetTradingDate(market, markets.Clock(market));
    return ConvertTickHour(t, markets.TimeZone(market), Current().timeZone, tradingDay, false,
                           GetMarketDaylight(market));
}

PACKED_TICKTIME CReferMgr::MarketToReferTickTime(unsigned char market, const PACKED_TICKTIME* t) const {
    if (!t) return PACKED_TICKTIME::FromValue(0);
    return MarketToReferTickTime(market, *t);
}

// The hour should be 0 to 23: unlike the tick version, nothing folds it first, and ConvertHour
// wraps only once.
int CReferMgr::MarketToReferHour(unsigned char market, int hour) const {
    if (!ValidMarket(market)) return hour;
    const CalendarMarkets& markets = GetCalendarMarkets();
    const CDateTime tradingDay = g_WorkdayMgr.GetTradingDate(market, markets.Clock(market));
    return ConvertHour(hour, markets.TimeZone(market), Current().timeZone, tradingDay, false,
                       GetMarketDaylight(market));
}

CDateTime CReferMgr::MarketToReferDateTime(unsigned char market, const CDateTime& t) const {
    // Even without a valid market the session time is resolved to a calendar time, using market 0;
    // the two methods below return their input instead.
    if (!ValidMarket(market)) return CDateTime::FromSessionTime(t, g_WorkdayMgr.GetFridayEx(0));
    const CDateTime calendar = CDateTime::FromSessionTime(t, g_WorkdayMgr.GetFridayEx(market));
    return ConvertDateTime(calendar, GetCalendarMarkets().TimeZone(market), Current().timeZone, false,
                           GetMarketDaylight(market));
}

CDateTime CReferMgr::ReferToMarketDateTime(unsigned char market, const CDateTime& t) const {
    if (!ValidMarket(market)) return t;
    // Session time is resolved before the zone shift, because the rule and the day carry both work
    // on the calendar date.
    const CDateTime calendar = CDateTime::FromSessionTime(t, g_WorkdayMgr.GetFridayEx(market));
    return ConvertDateTime(calendar, Current().timeZone, GetCalendarMarkets().TimeZone(market), true,
                           GetMarketDaylight(market));
}

CDateTime CReferMgr::BaseToMarketDateTime(unsigned char market, const CDateTime& t) const {
    if (!ValidMarket(market)) return t;
    const CDateTime calendar = CDateTime::FromSessionTime(t, g_WorkdayMgr.GetFridayEx(market));
    return ConvertDateTime(calendar, 0, GetCalendarMarkets().TimeZone(market), true,
                           GetMarketDaylight(market));
}
