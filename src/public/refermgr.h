// Exchange time zones: the reference zones the user can show times in, the chosen one, and the
// daylight-saving rules of markets and reference zones; conversions between a market's zone,
// zone offset 0 (the base clock and file times) and the chosen reference zone.
//
// Offsets are whole hours east of UTC; -24 is "no zone" and a conversion from or to it leaves
// its value unchanged. Files: ..\cfg\TimeZone.ini and ..\cfg\daylight.ini; the chosen index is
// Setting.ini [Parameter] TimeZone in the configuration store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "public/packedtime.h"

// A daylight-saving rule: begin <= yyyymmdd < end, and only a bias of 60 minutes moves a time.
struct CDaylightInfo {
    int begin = 0;
    int end = 0;
    int bias = 0;

    void Clear() { begin = end = bias = 0; }
    void Read(const char* file, const char* section);
    bool Applies(int dateNumber) const { return bias == 60 && begin <= dateNumber && dateNumber < end; }

    // One hour later or earlier when the rule applies to the value's date.
    void AdjustPacked(PACKED_DATETIME& t, bool later) const;
    int AdjustHour(int hour, const CDateTime& date, bool later) const;
    void AdjustDateTime(CDateTime& t, bool later) const;
};

struct CReferInfo {
    int timeZone = -24;
    std::string name;
    CDaylightInfo daylight;

    int GetTimeZone() const { return timeZone; }
    const std::string& GetName() const { return name; }
};

class CReferMgr {
public:
    CReferMgr();
    virtual ~CReferMgr() = default;

    // Where the chosen index is kept: by default Setting.ini [Parameter] TimeZone through the
    // configuration store; tests put their own. Null restores the default.
    using ChoiceReader = int (*)();
    using ChoiceWriter = void (*)(int);
    static void SetChoiceStore(ChoiceReader reader, ChoiceWriter writer);

    void Load();
    int GetReferCount() const { return static_cast<int>(refers.size()); }
    const char* GetReferName(int i) const;
    int GetCurrentRefer() const { return currentRefer; }
    void SetCurrentRefer(int i);
    void SaveCurrentRefer() const;
    // TimeZone.ini [<short name>] Name (default "交易所") into the buffer; its length, 0 for an
    // out-of-range market. A null buffer only tests for a non-empty name (0 or 1).
    int GetMarketZoneName(unsigned char market, char* buffer, int size) const;
    const CDaylightInfo* GetMarketDaylight(unsigned char market) const;

    PACKED_DATETIME MarketToReferTime(unsigned char market, PACKED_DATETIME t) const;
    PACKED_DATETIME MarketToBaseTime(unsigned char market, PACKED_DATETIME t) const;
    PACKED_DATETIME BaseToMarketTime(unsigned char market, PACKED_DATETIME t) const;
    PACKED_DATETIME BaseToReferTime(PACKED_DATETIME t) const;
    PACKED_TICKTIME MarketToReferTickTime(unsigned char market, PACKED_TICKTIME t) const;
    PACKED_TICKTIME MarketToReferTickTime(unsigned char market, const PACKED_TICKTIME* t) const;
    int MarketToReferHour(unsigned char market, int hour) const;
    CDateTime MarketToReferDateTime(unsigned char market, const CDateTime& t) const;
    CDateTime ReferToMarketDateTime(unsigned char market, const CDateTime& t) const;
    CDateTime BaseToMarketDateTime(unsigned char market, const CDateTime& t) const;

    // The cores: from and to offsets, daylight direction and an optional rule.
    static PACKED_DATETIME ConvertPacked(PACKED_DATETIME t, int from, int to, bool later,
                                         const CDaylightInfo* rule);
    static int ConvertHour(int hour, int from, int to, const CDateTime& date, bool later,
                           const CDaylightInfo* rule);
    static PACKED_TICKTIME ConvertTickHour(PACKED_TICKTIME t, int from, int to, const CDateTime& date,
                                           bool later, const CDaylightInfo* rule);
    static CDateTime ConvertDateTime(const CDateTime& t, int from, int to, bool later,
                                     const CDaylightInfo* rule);

    int currentRefer = 0;
    std::vector<CReferInfo> refers;
    std::map<std::string, CDaylightInfo> marketDaylight;

private:
    const CReferInfo& Current() const;
};

// The program's one zone table.
extern CReferMgr g_ReferMgr;

// The base clock: the latest server time at zone offset 0 (the date stamp), written by the
// start-up code and the push client's market-time item; the market clocks start from it.
extern PACKED_DATETIME ServerBaseTime;
