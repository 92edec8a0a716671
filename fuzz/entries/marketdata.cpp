// Market-data decoders: WMC15 bodies, a market's local data files, mkinfo.cfg, the news index
// and the code-mapping settings.
#include <cstring>
#include <string>
#include <vector>

#include "entries.h"
#include "marketdata/codemap.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/lcompress.h"
#include "marketdata/marketclock.h"
#include "marketdata/market.h"
#include "marketdata/newsindex.h"
#include "network/sync.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "public/refermgr.h"
#include "public/workday.h"

namespace zqfuzz {

void FuzzWmc15(const uint8_t* data, size_t size) {
    static LCompressLite decoder;  // 300 KB of tables: made once
    static uint8_t out[16384 + 2];
    const int n = static_cast<int>(size < 65536 ? size : 65536);
    int length = -1;
    // The reply body's room, and one far smaller.
    for (int cap : {16384, 100}) {
        if (decoder.Decompress(data, n, out, cap, &length) != 0) continue;
        if (length < 0 || length > cap) __builtin_trap();
        Reached();
    }
}

// The first byte picks the file of contract CU1501 (market SQ) that the rest becomes (low
// nibble) and the market status (bits 4-5); then
// everything that reads such a file runs over it.
void FuzzDataFiles(const uint8_t* data, size_t size) {
    InstallMarkets();
    TMarketData& m = *g_Markets[0];
    Reader in(data, size);
    const uint8_t pick = in.u8();
    CDateTime day{};
    day.Set(2017, 6, 13, 0, 0, 0);
    static const char* const kFiles[] = {
        "data/SQ/tick/CU1501.tk1", "data/SQ/tick/CU1501.nt2", "data/SQ/trend/CU1501.tr4",
        "data/SQ/htrend/CU1501/2017-06-13.ot4", "data/SQ/min1/CU1501.m12", "data/SQ/min5/CU1501.mi2",
        "data/SQ/min60/CU1501.hr2", "data/SQ/day/CU1501.da2", "data/SQ/nametbl.zq", "data/SQ/nametble.zq",
        "data/SQ/real.zq", "data/SQ/Finance.zq",
    };
    const size_t file = (pick & 0x0F) % (sizeof kFiles / sizeof kFiles[0]);
    ClearTreeFolder("data/SQ");
    WriteTreeFile(kFiles[file], in.rest(), in.left());
    m.status = static_cast<uint8_t>(pick >> 4 & 3);

    std::vector<uint8_t> buffer(2000 * 56);
    int count = 0;
    // Reached once a reader takes records (or a head) from the file.
    bool got = GetTk1Count(m, 0) > 0 || GetNt2Count(m, 0) > 0 || GetTrendCount(m, 0) > 0;
    count = static_cast<int>(buffer.size() / 21);
    got = (ReadTk1(m, buffer.data(), 0, count) && count > 0) || got;
    count = static_cast<int>(buffer.size() / 21);
    got = (ReadNt2(m, buffer.data(), 0, count) && count > 0) || got;
    TrendFileHeader head{};
    count = static_cast<int>(buffer.size() / 56);
    got = (ReadTrend(m, buffer.data(), 0, count, &head) && count > 0) || got;
    int32_t ref = 0;
    count = 1441;
    got = (ReadHisTrend(m, 0, day, buffer.data(), count, ref, &head) && count > 0) || got;
    count = 0;
    ReadHisTrend(m, 0, day, nullptr, count, ref, &head);
    got = ReadTrendHeader(m, "CU1501", day, &head) || got;
    for (int kind : {kBarMin1, kBarMin5, kBarMin60, kBarDay}) {
        for (int limit : {0, 400}) {
            KLINE_REC* bars = nullptr;
            count = 0;
            got = (ReadBarFile(m, bars, "CU1501", count, kind, limit) && count > 0) || got;
            if (bars) GuardedFree(bars);
        }
    }
    KLINE_REC pair[2];
    Reader date(in.rest(), in.left());
    got = FindDayRecords(m, "CU1501", PACKED_DATETIME::FromValue(date.u32()), pair) || got;
    got = (LoadNameTable(m) && m.contractCount > 0) || got;
    got = LoadOfflineTables(m) > 0 || got;
    if (got) Reached();
    RemoveMarkets();
}

// The input is the front of the file; the rest of its fixed size reads as zeros. Then the
// markets it describes are built as a load builds them.
void FuzzMkinfoCfg(const uint8_t* data, size_t size) {
    Prepare();
    RemoveMarkets();
    std::vector<uint8_t> file(data, data + (size < kMarketInfoFileSize ? size : kMarketInfoFileSize));
    file.resize(kMarketInfoFileSize, 0);
    WriteTreeFile("cfg/mkinfo.cfg", file.data(), file.size());
    unsigned count = 0;
    if (ReadMarketInfoFile(&count) && count <= kMaxMarkets) {
        if (count > 0) Reached();
        for (unsigned m = 0; m < count; ++m) g_Markets[m] = new TMarketData(m, g_MarketInfos[m]);
        g_MarketCount = static_cast<uint8_t>(count);
    }
    std::string spelling;
    IsKnownMarketShortName("sqs", &spelling);
    RemoveMarkets();
}

void FuzzNewsIndex(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("data/info/fuzz.ntl", data, size);
    TNewsIndex index;
    index.SetPath("..\\data\\info\\fuzz.ntl");
    index.Load();
    NEWSINDEXITEM found{};
    index.Find(0, "key", &found);
    index.Find(3, "", &found);
    std::vector<NEWSINDEXITEM> latest(64);
    if (index.GetLatest(0, latest.data(), static_cast<int>(latest.size())) > 0) Reached();
    index.GetLatest(1, latest.data(), 3);
    index.changed = 0;  // nothing written back
}

// The input becomes Trading.ini, spconfig.ini, Setting.ini and ShortName.ini at once (each
// reader takes its own sections); then codes are mapped, the configured lists built and the
// short names applied.
void FuzzCodeMap(const uint8_t* data, size_t size) {
    InstallMarkets();
    for (const char* name : {"cfg/Trading.ini", "cfg/spconfig.ini", "cfg/Setting.ini", "cfg/ShortName.ini"})
        WriteTreeFile(name, data, size);
    ConfigureMgr::GetInstance()->ClearCache();
    ClearMappedCodeCache();
    for (const char* code : {"CU1501", "cu1501", "SR1605", "600000", "IF05", ""})
        for (unsigned m = 0; m < 3; ++m) FindContractByMappedCode(code, m);
    LoadLxidxSet();
    // Reached once a setting of the files takes effect: a code mapped by a rule, a LXIDX
    // contract, a fast-overlap key or a short name.
    bool got = FindContractByMappedCode("SR1605", 0) != nullptr || FindContractByMappedCode("IF05", 1) != nullptr;
    got = IsLxidxContract(1, "600000") || got;
    for (const char* key : {"cu", "CU", "sr", "IF"}) {
        got = FindFastOverlapContract(key) != nullptr || got;
        got = !GetFastOverlapMarkets(key).empty() || got;
    }
    const std::string before = g_Markets[0]->GetIds(0)->name;
    for (unsigned m = 0; m < 2; ++m) ApplyShortNames(*g_Markets[m]);
    if (got || before != g_Markets[0]->GetIds(0)->name) Reached();
    // Rules and codes straight from the input's first line.
    const std::string line(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    const std::string text = line.c_str();
    MatchMappedCode(text.c_str(), "SR605", text.c_str());
    char buffer[32] = "CU1501 SR605";
    ReplaceAllInBuffer(buffer, sizeof buffer, text.empty() ? "x" : text.c_str(), "abcdefgh");
    ClearMappedCodeCache();
    RemoveMarkets();
}

// The calendar and time-zone files the server hands out: the input becomes holiday.ini,
// exwkday.ini, FridayEx.ini, TimeZone.ini and daylight.ini at once (each reader takes its own
// sections); then the calendar answers for every market and the zone table is listed.
void FuzzCalendars(const uint8_t* data, size_t size) {
    InstallMarkets();
    for (const char* name : {"cfg/holiday.ini", "cfg/exwkday.ini", "cfg/FridayEx.ini", "cfg/TimeZone.ini", "cfg/daylight.ini"})
        WriteTreeFile(name, data, size);
    CWorkdayMgr calendar;
    calendar.Load("..\\cfg\\holiday.ini", "..\\cfg\\exwkday.ini", "..\\cfg\\FridayEx.ini");
    bool got = !calendar.holidays.empty() || !calendar.extraWorkdays.empty() || !calendar.fridayEx.empty();
    CDateTime day{};
    for (unsigned char market = 0; market < 3; ++market) {
        for (int d : {1, 15, 31}) {
            day.Set(2017, 6, d, 0, 0, 0);
            calendar.IsTradingDay(market, day);
            calendar.GetTradingDate(market, day);
            calendar.GetCalendarDate(market, day);
        }
        calendar.GetFridayEx(market);
    }
    CReferMgr zones;
    zones.Load();
    if (got || zones.GetReferCount() > 1) Reached();
    for (int i = 0; i < zones.GetReferCount(); ++i) zones.GetReferName(i);
    char name[64];
    for (unsigned char market = 0; market < 3; ++market) zones.GetMarketZoneName(market, name, sizeof name);
    RemoveMarkets();
}

}  // namespace zqfuzz
