// The local cache of a market's data files under ..\data\<short name>\: file records, paths
// and the readers of the contract table, tick, trend, history-trend, bar and day files.
// Writers (the reply dispatcher) use "%sData\"; readers use "%sdata\"; the file layer folds
// case, so both reach one folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "marketdata/market.h"
#include "public/packedtime.h"

#pragma pack(push, 1)

// Header of tick\<code>.tk1 and tick\<code>.nt2 (28 bytes).
struct TickFileHeader {
    CDateTime started;      // 0: market clock when the file was started
    uint32_t serverTicks;   // 24: .tk1: ticks the server reported at the start; .nt2: 0
};
static_assert(sizeof(TickFileHeader) == 28);

// One tick (21 bytes), as in the tick files and the tick series buffers.
struct TickRecord {
    uint32_t time;          // 0: PACKED_TICKTIME
    uint8_t direction;      // 4: 1 or 2 the two sides, 3 neither
    int32_t price;          // 5
    double volume;          // 9: cumulative volume of the day
    uint32_t openInterest;  // 17: a cumulative float32 in markets of type 0 and 6
};
static_assert(sizeof(TickRecord) == 21);

// Header of trend\<code>.tr4 and htrend\<code>\<day>.ot4 (49 bytes).
struct TrendFileHeader {
    CDateTime started;      // 0: .tr4 the market clock at the start; .ot4 the day
    uint8_t format;         // 24: 2 second format, else first format
    uint32_t prevClose;     // 25
    uint32_t prevSettle;    // 29
    uint32_t prevInterest;  // 33
    float sideVolume2;      // 37
    float sideVolume1;      // 41
    uint32_t updates;       // 45: 0 in .ot4
};
static_assert(sizeof(TrendFileHeader) == 49);
static_assert(offsetof(TrendFileHeader, prevClose) == 25 && offsetof(TrendFileHeader, updates) == 45);

// One trading minute of the current day (56 bytes), as in .tr4 and the trend series buffer.
struct TrendRecord {
    int32_t price;          // 0
    double volume;          // 4
    uint32_t openInterest;  // 12: first format
    double amount;          // 16
    int32_t open;           // 24
    int32_t high;           // 28
    int32_t low;            // 32
    float volumeRest;       // 36: first format
    float volumePart;       // 40: first format
    uint16_t server2[2];    // 44: second format
    int32_t server1;        // 48: second format
    int32_t average;        // 52
};
static_assert(sizeof(TrendRecord) == 56);
static_assert(offsetof(TrendRecord, server2) == 44 && offsetof(TrendRecord, average) == 52);

// One trading minute of a past day (52 bytes, .ot4).
struct HisTrendRecord {
    int32_t price;          // 0
    int32_t average;        // 4
    uint32_t openInterest;  // 8
    double volume;          // 12
    double amount;          // 20
    int32_t server1;        // 28
    uint16_t server2[2];    // 32
    double volumeRest;      // 36
    double volumePart;      // 44
};
static_assert(sizeof(HisTrendRecord) == 52);
static_assert(offsetof(HisTrendRecord, volume) == 12 && offsetof(HisTrendRecord, volumePart) == 44);

#pragma pack(pop)

constexpr int kTickHeaderSize = 28;
constexpr int kTickRecordSize = 21;
constexpr int kTrendHeaderSize = 49;
constexpr int kTrendRecordSize = 56;
constexpr int kHisTrendRecordSize = 52;
constexpr int kBarRecordSize = 48;
constexpr int kWeightRecordSize = 36;

// The data root every data path starts with.
extern const char kDataRoot[];
// The same root under the name the views use.
inline const char* const DataRootPath = kDataRoot;

// Format texts of the data paths (data root, market short name, then the contract code or the
// file suffix), for callers that build or delete a path themselves.
constexpr const char kNameTablePathFormat[] = "%sdata\\%s\\nametbl.%s";
constexpr const char kExtNamePathFormat[] = "%sdata\\%s\\nametble.%s";
constexpr const char kRealPathFormat[] = "%sdata\\%s\\real.%s";
constexpr const char kFinancePathFormat[] = "%sdata\\%s\\Finance.%s";
constexpr const char kTk1PathFormat[] = "%sdata\\%s\\tick\\%s.tk1";
constexpr const char kNt2PathFormat[] = "%sdata\\%s\\tick\\%s.nt2";
constexpr const char kTrendPathFormat[] = "%sdata\\%s\\trend\\%s.tr4";
constexpr const char kHisTrendPathFormat[] = "%sdata\\%s\\htrend\\%s\\%s.ot4";  // then the day text
constexpr const char kHisTrendDayFormat[] = "%04d-%02d-%02d";
constexpr const char kMin1PathFormat[] = "%sdata\\%s\\min1\\%s.m12";
constexpr const char kMin5PathFormat[] = "%sdata\\%s\\min5\\%s.mi2";
constexpr const char kMin60PathFormat[] = "%sdata\\%s\\min60\\%s.hr2";
constexpr const char kDayPathFormat[] = "%sdata\\%s\\day\\%s.da2";
constexpr const char kWeightPathFormat[] = "%sdata\\%s\\weight\\%s.wgt";
constexpr const char kTickFolderFormat[] = "%sdata\\%s\\tick";
constexpr const char kTrendFolderFormat[] = "%sdata\\%s\\trend";
constexpr const char kHisTrendFolderFormat[] = "%sdata\\%s\\htrend\\%s";

// The PACKED_DATETIME of a tick (hours above 24 lose 24; the year is not carried).
PACKED_DATETIME TickTimeToPackedTime(const TickRecord& tick);

// Bar file kinds of ReadBarFile.
enum BarFileKind : int { kBarMin1 = 1, kBarMin5 = 4, kBarMin60 = 7, kBarDay = 8 };

// Paths of a market's files ("" when the contract code or a name is not a plain path part).
std::string MarketFilePath(const TMarketData& m, const char* file);  // e.g. "nametbl"
std::string ContractFilePath(const TMarketData& m, const char* code, const char* folder,
                             const char* ext);  // "%sdata\%s\<folder>\<code>.<ext>"
std::string HisTrendFolder(const TMarketData& m, const char* code);
std::string HisTrendPath(const TMarketData& m, const char* code, const CDateTime& day);
// The bar file of a kind; "" for another kind.
std::string BarFilePath(const TMarketData& m, const char* code, int kind);

// ---- readers of one market (contract index c) -----------------------------------------------

// Reads nametbl.<suffix> (at most the capacity, whole records only) and, for markets with a
// trading-code array, nametble.<suffix>; then empties the mapped-code cache and applies the
// short names. False (count unchanged) when the table cannot be opened.
bool LoadNameTable(TMarketData& m);
// The offline real-time and finance tables: read only when the size is a whole number of
// records. Returns how many of the two files were read.
int LoadOfflineTables(TMarketData& m);

// Stale check: deletes the file when its header is not of the market clock's day, or (status 0
// or 2) was started before the opening minute. True when the file was deleted.
bool PurgeStaleTk1(TMarketData& m, unsigned c);
bool PurgeStaleNt2(TMarketData& m, unsigned c);
bool PurgeStaleTrend(TMarketData& m, unsigned c);

int GetTk1Count(TMarketData& m, unsigned c);
int GetNt2Count(TMarketData& m, unsigned c);
int GetTrendCount(TMarketData& m, unsigned c);

// Copy min(file records, count) records into buffer; count becomes the number read.
bool ReadTk1(TMarketData& m, void* buffer, unsigned c, int& count);
bool ReadNt2(TMarketData& m, void* buffer, unsigned c, int& count);
bool ReadTrend(TMarketData& m, void* buffer, unsigned c, int& count, TrendFileHeader* header);

// A past day's trend; with a buffer, count is its room in records on entry (the number read
// on return), without one the file's record count. A file of the wrong size or with a short read is emptied (cut to 0) so
// that the next download rewrites it.
bool ReadHisTrend(TMarketData& m, unsigned c, const CDateTime& day, void* buffer, int& count,
                  int32_t& refPrice, TrendFileHeader* header);
bool ClearHisTrend(TMarketData& m, unsigned c);

// Reads the newest bars of a kind. With limit 0 the whole file; otherwise limit - (longest day
// + 16) bars, leaving room for the current day. `buffer` is allocated (GuardedAlloc) when null;
// a buffer handed in must come from the guarded heap and takes the newest bars that fit.
bool ReadBarFile(TMarketData& m, KLINE_REC*& buffer, const char* code, int& count, int kind,
                 int limit);
bool ReadTrendHeader(TMarketData& m, const char* code, const CDateTime& day,
                     TrendFileHeader* header);
// Day bar of a date in out[1], the bar before it in out[0] (for the first bar, out[0]'s close
// and settlement take its open).
bool FindDayRecords(TMarketData& m, const char* code, PACKED_DATETIME date, KLINE_REC* out);

// ---- by handle or market index ----------------------------------------------------------------
bool ClearHisTrend(const STKPTR& stk);
bool ReadDayRecords(unsigned marketIndex, const char* code, PACKED_DATETIME date, KLINE_REC* out);
bool ReadTrendHeader(unsigned marketIndex, const char* code, const CDateTime& day,
                     TrendFileHeader* header);
