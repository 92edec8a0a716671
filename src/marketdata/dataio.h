// Market loading: the market-information file ..\cfg\mkinfo.cfg, the data-version file
// ..\data\ver.id, and TDataIO, which builds the market table after a login (on the login
// thread) or at the start of offline browsing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "marketdata/market.h"
#include "public/postedrecord.h"
#include "win/base.h"

// Progress messages of the loading to the login window.
constexpr unsigned kLoadFailedMsg = 0x0400 + 1701;   // wParam a LoginFailureRecord or 0, lParam 0
constexpr unsigned kLoadMarketMsg = 0x0400 + 1702;   // wParam market count, lParam market index

// The failure text of WM_USER+1701 to the login window (the market loading's and the login's):
// a copy of the text in wParam, the login window's once posted; lParam the result code.
struct LoginTextStore {
    static char* Make(const char* text) {
        if (!text) return nullptr;
        const size_t n = std::strlen(text) + 1;
        char* copy = new (std::nothrow) char[n];
        if (copy) std::memcpy(copy, text, n);
        return copy;
    }
    static void Free(char* text) { delete[] text; }
};
using LoginFailureRecord = PostedRecord<kLoadFailedMsg, char, LoginTextStore, PostedIn::WParam>;

// ---- Market-information file ---------------------------------------------------------------

constexpr uint32_t kMarketInfoFileSize = 446218;  // 8 + 2 + 256 × 1743
constexpr uint32_t kCurrentDataVersion = 2;
extern const char* const kMarketInfoPath;  // "..\cfg\mkinfo.cfg"
extern const char* const kDataVersionPath; // "..\data\ver.id"

// Server stamp of the market information held (bytes 0..7 of the file), sent back unchanged
// in the next market-information request.
extern uint32_t g_MarketInfoStamp[2];

inline uint16_t HhmmToMinutes(uint16_t v) { return static_cast<uint16_t>((v / 100) * 60 + v % 100); }

// Reads the file into g_MarketInfos and converts its times to minutes of the day. The count
// (the uint16 at bytes 8..9) is clamped to 256, each market's categories to 32 and each
// category's sessions to 4; the clamped counts are stored back into the records. A file that
// cannot be opened or is shorter than the full size counts as missing (return 0, nothing
// changed). On success *count receives the clamped market count.
int ReadMarketInfoFile(unsigned* count = nullptr, const char* path = nullptr);

// ---- Data folder version ---------------------------------------------------------------------

// True when the file cannot be opened, holds fewer than 4 bytes, or its uint32 is below the
// version.
bool IsDataVersionOld(const char* path, uint32_t version);
// Writes the 4-byte version at the start of the file (created when missing).
bool WriteDataVersion(const char* path, uint32_t version);
// Renames the folder to the first free "<path>_<n>", n = 0..254; false when all exist or
// the rename fails.
bool SetAsideFolder(const char* path);

// ---- Loading state ---------------------------------------------------------------------------

// Raised while a load of the market table or the data centres runs (the login thread);
// the main window touches no market, block or centre table while it is raised.
extern std::atomic<int> g_DataLoading;
// 0 after a successful TDataIO construction, -1 after a failed one.
extern std::atomic<int> g_DataLoadStatus;
inline bool IsDataLoading() { return g_DataLoading.load() > 0; }

// Raises the loading flag for its lifetime; nests (the login sequence holds one around the
// market load and the data-centre reload).
class DataLoadingScope {
public:
    DataLoadingScope() { g_DataLoading.fetch_add(1); }
    ~DataLoadingScope() { g_DataLoading.fetch_sub(1); }
    DataLoadingScope(const DataLoadingScope&) = delete;
    DataLoadingScope& operator=(const DataLoadingScope&) = delete;
};

// ---- Loader -------------------------------------------------------------------------------

// The steps of a load that belong to the quote client (network), which the program installs
// once at start-up (InstallQuoteClientLoadSteps). Left empty the load runs offline: no heads
// are downloaded and a due download fails. The rest of the load (the time zones and the
// calendar, each market's clock and trading date, the local tables and the LXIDX set) is the
// market table's own.
struct MarketLoadSteps {
    // True while a quote client exists (online); offline otherwise.
    std::function<bool()> hasQuoteClient;
    // Download of every market's name-table head (online only).
    std::function<void()> downloadNameTableHeads;
    // Download of a market's name table (and finance data for 1000 and 1001); true when all
    // of it arrived. Left empty, a download that is due fails.
    std::function<bool(TMarketData&)> downloadTables;
    // Request of a market's bond values (online, EnableBonds above 0, a bond category).
    std::function<void(TMarketData&)> downloadBondValues;
};
void SetMarketLoadSteps(const MarketLoadSteps& steps);
const MarketLoadSteps& GetMarketLoadSteps();

// Brings a market's tables up to date. With the reload flag the local contract table is read
// when offline, or when it exists and (downloads are not allowed or it is not outdated);
// otherwise it is downloaded (0 when that fails). Offline the real-time and finance files are
// read too. 1 on success.
int LoadMarketTables(TMarketData& m, bool reload, bool allowDownload);

class TDataIO {
public:
    // Builds the market table; progress goes to the window (null for offline browsing).
    // g_DataLoadStatus tells the outcome.
    explicit TDataIO(win::HWND window);
    // Destroys every market (each writes its real-time and finance files).
    ~TDataIO();
    TDataIO(const TDataIO&) = delete;
    TDataIO& operator=(const TDataIO&) = delete;

    // The whole load sequence; 1 on success, 0 on failure.
    static int LoadMarkets(bool destroyExisting, win::HWND window);
};

// The text posted with a failed table load.
extern const char* const kLoadFailedText;  // "下载市场信息失败"
