/*
 * Builds the global market table from the local files and, when a quote client exists, from
 * downloads run through callbacks held in one shared set of steps. A load checks the data folder's
 * version, reads the market-information file, creates the market objects, then fills each one's
 * tables. The order matters: the records must be converted before markets are built from them, and
 * the version is written only after the last table has loaded. The mapped-code cache is emptied
 * whenever markets are destroyed.
 */
#include "marketdata/dataio.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "marketdata/codemap.h"
#include "marketdata/datafiles.h"
#include "marketdata/marketclock.h"
#include "public/configure.h"
#include "public/refermgr.h"
#include "public/workday.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/user.h"

const char* const kMarketInfoPath = "..\\cfg\\mkinfo.cfg";
const char* const kDataVersionPath = "..\\data\\ver.id";
const char* const kLoadFailedText = "下载市场信息失败";

uint32_t g_MarketInfoStamp[2] = {0, 0};
std::atomic<int> g_DataLoading{0};
std::atomic<int> g_DataLoadStatus{0};

namespace {

// File layout: an 8-byte stamp, a 2-byte count, then 256 records of 1743 bytes, so 10 + 446208 =
// 446218. The assertion stops the build if MARKETINFO changes size.
constexpr size_t kStampBytes = 8;
constexpr size_t kCountOffset = 8;
constexpr size_t kRecordsOffset = 10;
static_assert(kRecordsOffset + sizeof(MARKETINFO) * kMaxMarkets == kMarketInfoFileSize);

MarketLoadSteps g_Steps;

// Reads at most limit bytes and drops the rest without an error. The vector is cut to the bytes
// that arrived, so callers must check its size; an empty file succeeds with an empty vector.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& out, uint32_t limit) {
    win::HANDLE h = win::CreateFileA(path, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    win::DWORD size = win::GetFileSize(h, nullptr);
    // GetFileSize's failure value has to be caught before the clamp below, which would turn it
    // into a plausible size.
    if (size == 0xFFFFFFFFu) {
        win::CloseHandle(h);
        return false;
    }
    if (size > limit) size = limit;
    out.assign(size, 0);
    win::DWORD got = 0;
    const bool ok = size == 0 || win::ReadFile(h, out.data(), size, &got, nullptr);
    win::CloseHandle(h);
    if (!ok) return false;
    out.resize(got);
    return true;
}

// Converts in place, so it may run only once on freshly copied records: 930 becomes 9 * 60 + 30 =
// 570, but a second pass would turn 570 into 370. The counts are clamped before they bound the
// loops.
void ConvertTimes(MARKETINFO& info) {
    info.openMinute = HhmmToMinutes(info.openMinute);
    info.closeMinute = HhmmToMinutes(info.closeMinute);
    if (info.categoryCount > kMaxCategories) info.categoryCount = kMaxCategories;
    for (unsigned c = 0; c < info.categoryCount; ++c) {
        CATEGORYINFO& cat = info.categories[c];
        if (cat.sessionCount > 4) cat.sessionCount = 4;
        for (unsigned s = 0; s < cat.sessionCount; ++s) {
            cat.sessionStart[s] = HhmmToMinutes(cat.sessionStart[s]);
            cat.sessionEnd[s] = HhmmToMinutes(cat.sessionEnd[s]);
        }
    }
}

void PostFailure(win::HWND window, const char* text) {
    LoginFailureRecord::Post(window, 0, LoginFailureRecord::Make(text));
}

}  // namespace

// Replaces the whole set: a step left empty here also drops one installed earlier.
void SetMarketLoadSteps(const MarketLoadSteps& steps) { g_Steps = steps; }
const MarketLoadSteps& GetMarketLoadSteps() { return g_Steps; }

int ReadMarketInfoFile(unsigned* count, const char* path) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path ? path : kMarketInfoPath, bytes, kMarketInfoFileSize)) return 0;
    // A short file is a broken download: treat it as missing so that it is fetched again.
    if (bytes.size() < kMarketInfoFileSize) return 0;
    // Globals change only from here on, after the size check, so a failed read keeps the previous
    // stamp and records.
    std::memcpy(g_MarketInfoStamp, bytes.data(), kStampBytes);
    uint16_t n = 0;
    std::memcpy(&n, bytes.data() + kCountOffset, sizeof(n));
    const unsigned markets = n > kMaxMarkets ? kMaxMarkets : n;
    // All 256 records are copied but only the first n are converted; those beyond the count keep
    // HHMM times.
    std::memcpy(g_MarketInfos, bytes.data() + kRecordsOffset, sizeof(MARKETINFO) * kMaxMarkets);
    for (unsigned m = 0; m < markets; ++m) ConvertTimes(g_MarketInfos[m]);
    if (count) *count = markets;
    return 1;
}

bool IsDataVersionOld(const char* path, uint32_t version) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, bytes, 4) || bytes.size() < 4) return true;
    uint32_t stored = 0;
    std::memcpy(&stored, bytes.data(), 4);
    return stored < version;
}

bool WriteDataVersion(const char* path, uint32_t version) {
    // OPEN_ALWAYS does not truncate, so bytes after the first four of an existing file stay.
    win::HANDLE h = win::CreateFileA(path, win::GENERIC_WRITE, 0, nullptr, win::OPEN_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    win::DWORD put = 0;
    const bool ok = win::WriteFile(h, &version, 4, &put, nullptr) && put == 4;
    win::CloseHandle(h);
    return ok;
}

bool SetAsideFolder(const char* path) {
    if (!path) return false;
    char target[300];
    for (unsigned n = 0; n <= 254; ++n) {
        std::snprintf(target, sizeof(target), "%s_%u", path, n);
        // A failed attribute query counts as a free name: with data_0 present, data_1 is taken.
        // The rename is tried once, on that name only.
        if (win::GetFileAttributesA(target) != win::INVALID_FILE_ATTRIBUTES) continue;
        return win::MoveFileA(path, target) != 0;
    }
    return false;
}

int LoadMarketTables(TMarketData& m, bool reload, bool allowDownload) {
    const bool online = g_Steps.hasQuoteClient && g_Steps.hasQuoteClient();
    if (reload) {
        const std::string table = MarketFilePath(m, "nametbl");
        const bool haveTable = !table.empty() && win::GetFileAttributesA(table.c_str()) != win::INVALID_FILE_ATTRIBUTES;
        // Online without a local table the download runs even when allowDownload is false; that
        // flag only decides whether an outdated table that exists is replaced.
        if (!online || (haveTable && (!allowDownload || !m.nameTableOutdated))) {
            LoadNameTable(m);  // also empties the mapped-code cache and applies the short names
        } else if (!g_Steps.downloadTables || !g_Steps.downloadTables(m)) {
            return 0;
        }
    }
    // Cleared only after the choice above has used it; a failed download returns earlier and
    // leaves the mark set.
    m.nameTableOutdated = 0;
    if (!online) {
        LoadOfflineTables(m);
        return 1;
    }
    // Online the push client fills the real-time records.
    if (ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "EnableBonds", 1) > 0 && m.HasBondCategory() &&
        g_Steps.downloadBondValues)
        g_Steps.downloadBondValues(m);
    return 1;
}

TDataIO::TDataIO(win::HWND window) {
    DataLoadingScope loading;
    // Set to 0 before the work starts, so the status tells the outcome only once loading has
    // ended.
    g_DataLoadStatus = 0;
    DestroyAllMarkets();
    ClearMappedCodeCache();
    std::memset(g_MarketInfos, 0, sizeof(g_MarketInfos));
    if (!LoadMarkets(true, window)) g_DataLoadStatus = -1;
}

TDataIO::~TDataIO() {
    DestroyAllMarkets();
    ClearMappedCodeCache();  // cached mappings point into the tables just freed
}

int TDataIO::LoadMarkets(bool destroyExisting, win::HWND window) {
    DataLoadingScope loading;
    if (IsDataVersionOld(kDataVersionPath, kCurrentDataVersion)) {
        // An older data folder survives as ..\data_<n>; a new one is started.
        if (SetAsideFolder("..\\data")) win::CreateDirectoryA("..\\data", nullptr);
    }
    if (destroyExisting) {
        DestroyAllMarkets();
        ClearMappedCodeCache();
    }
    ReloadCalendars();

    unsigned count = 0;
    if (!ReadMarketInfoFile(&count)) return 0;
    // The table's count is one byte wide: a 256th market cannot be held.
    if (count > 255) count = 255;
    g_MarketCount = static_cast<uint8_t>(count);
    ClearExtNameMarkets();
    LoadContractMapPriority();

    // Every market gets its clock and trading date before the second loop loads any tables.
    for (unsigned m = 0; m < count; ++m) {
        TMarketData* market = nullptr;
        try {
            market = new TMarketData(m, g_MarketInfos[m]);
        } catch (...) {
            PostFailure(window, nullptr);
            return 0;
        }
        g_Markets[m] = market;
        market->UpdateClock();
        market->UpdateTradingDate();
    }

    const bool online = g_Steps.hasQuoteClient && g_Steps.hasQuoteClient();
    if (online && g_Steps.downloadNameTableHeads) g_Steps.downloadNameTableHeads();

    const int downEach = ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "DownEach", 1);
    for (unsigned m = 0; m < count; ++m) {
        TMarketData* market = g_Markets[m];
        if (!market) continue;
        // DownEach limits only the Shanghai and Shenzhen markets, and any value but 1 turns it
        // off; those markets then post no progress message either.
        const bool allowDownload = market->IsShanghaiOrShenzhen() ? downEach == 1 : true;
        if (window && allowDownload) win::PostMessageA(window, kLoadMarketMsg, count, static_cast<win::LPARAM>(m));
        // One failed market ends the whole load: later markets keep their objects but get no
        // tables, and the version stays unwritten.
        if (!market->LoadTables(true, allowDownload)) {
            PostFailure(window, kLoadFailedText);
            return 0;
        }
    }

    WriteDataVersion(kDataVersionPath, kCurrentDataVersion);
    LoadLxidxSet();
    return 1;
}

int TMarketData::LoadTables(bool reload, bool allowDownload) { return LoadMarketTables(*this, reload, allowDownload); }

// Unlike LoadTables, this downloads unconditionally and does not itself clear nameTableOutdated;
// without an installed step it returns false.
bool TMarketData::DownloadTables() { return g_Steps.downloadTables && g_Steps.downloadTables(*this); }
