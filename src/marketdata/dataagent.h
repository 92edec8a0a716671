// Series buffers: one shared buffer per (contract, kind, period) that chart windows and
// dependent buffers subscribe to. A subscriber keeps only the agent number (the index of the
// buffer in the global array) and reads the records through CDataAgent::GetData; the buffer
// tells its windows of every change with UM_DATA_AGENT (wParam = code, lParam = agent number).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "marketdata/barbuild.h"
#include "marketdata/market.h"
#include "public/earray.h"

// Notice to subscriber windows: 0 new data, 1-99 download progress, 100 rebuilt.
constexpr uint32_t UM_DATA_AGENT = 0x0400 + 1535;
static_assert(UM_DATA_AGENT == 0x9FF);

constexpr int kAgentMaxWindows = 64;
constexpr int kAgentMaxDependents = 32;

// Subscriber types.
constexpr int kSubscriberWindow = 0;
constexpr int kSubscriberAgent = 1;

// Buffer kinds: 1 ticks, 2 tick details, 3 trend, 5-11 K-lines (6 minutes, 7 days, 8 weeks,
// 9 months, 10 quarters).
struct CDataAgent {
    STKPTR contract;
    uint8_t kind;
    uint32_t period;
    void* records;
    KLINE_REC* todayBars;
    int32_t recordSize;
    uint32_t count;
    float volumeSideA;
    float volumeSideB;
    double amountSum;
    double volumeSum;
    int32_t historyCount;
    uint8_t historyClosed;
    double historyVolume;
    double historyAmount;
    uint32_t requestId;
    int32_t baseAgent;
    uint32_t windows[kAgentMaxWindows];  // window handles as 32-bit values
    uint32_t windowCount;
    uint32_t dependents[kAgentMaxDependents];
    uint32_t dependentCount;
    uint32_t capacity;  // records the record buffer holds
    uint8_t todayOnly;  // K-line kinds: defui.ini [UI] TodayMinOnly as read at the last file read

    bool IsLive() const { return windowCount != 0 || dependentCount != 0; }

    // The records and their count; for kind 2 at most the last 50. Null and 0 for a free slot
    // or an agent number out of range.
    static void GetData(int agent, void*& records, int& count);
    // Copies the last min(n, count) whole records; returns how many (0 without a destination).
    static int CopyLast(int agent, void* destination, int n);
    // Price scale x amountSum / volumeSum / units per hand / divisor; 0 without volume.
    static double GetAvgPrice(int agent, double divisor);
    // Sends UM_DATA_AGENT with the code to every subscriber window; with the flag also passes
    // the code on to the dependent buffers' windows.
    // K-line buffers recompute today's bars first.
    static void Notify(int agent, uint32_t code, bool dependents);
    // Rebuilds a K-line buffer: with readFile the history bars from the contract's bar file
    // (aggregated to the period), then today's bars from the base trend buffer (minute periods)
    // or the real-time record (day-based periods). False when a buffer cannot be allocated or
    // the kind holds no bars (5 and 11).
    // older and force go with the history request the file read sends: force asks for the
    // bars after the file's last bar, older for the bars before its first bar.
    static bool BuildBars(int agent, bool readFile, bool older = false, bool force = false);
    // Rebuild a tick (kind 1) or tick-detail (kind 2) buffer from the contract's tick file;
    // the ticks pushed since the last build that the file does not hold yet are appended
    // again. With ask the loader also asks the server (tick details: the latest 50). False
    // only when the record buffer cannot be allocated (records is then null).
    static bool BuildTicks(int agent, bool ask);
    static bool BuildTickDetails(int agent, bool ask);
    // Apply one pushed quote (the contract's real-time record and the push flags). False when
    // the market is not trading now or the buffer has no records: nobody is told then.
    static bool AppendTick(int agent, const REALDATA* real, uint32_t flags);
    static bool AppendTickDetail(int agent, const REALDATA* real, uint32_t flags);
    // code becomes 100 when the trend had to be rebuilt from its file.
    static bool UpdateTrend(int agent, const REALDATA* real, uint32_t flags, int& code);
    // Asks the quote server for older history of a K-line buffer (nothing once it holds
    // MaxDataRecords bars, or without a quote client).
    static void RequestHistory(int agent);
    // Rebuilds a trend buffer (kind 3) from the contract's trend file, filling minutes without
    // data and repairing out-of-order sums; with ask the loader also asks the server. False
    // only when the record buffer cannot be allocated.
    static bool BuildTrend(int agent, bool ask);
    // Rebuilds the buffer from its files (a K-line buffer reloads its base trend buffer first)
    // and notifies with code 100.
    static void Reload(int agent);
};
static_assert(std::is_trivially_destructible_v<CDataAgent>);

constexpr int kTrendCapacity = 1505;
constexpr int kTickSpareRecords = 516;
constexpr int kTickMinCapacity = 12800;
constexpr int kTickDetailMinCapacity = 566;
// A tick or trend buffer this close to its capacity rebuilds from its file.
constexpr int kAgentRebuildMargin = 64;

// Push flags of FeedRealDataToAgents: a new trade, and its side when known.
constexpr uint32_t kPushNewTrade = 0x100;
constexpr uint32_t kPushBuyerTrade = 0x200;
constexpr uint32_t kPushSellerTrade = 0x400;

// The main window's test switches of the K-line buffers: history bars only (no today's part),
// and only the older half of the bars exposed.
extern bool g_KLineHistoryOnly;
extern bool g_KLineHalfCount;
// Trend index of now: record 0 the opening auction, record k + 1 the k-th trading minute.
int TrendIndexOfNow(const TMarketData& m, unsigned category);

// The bars a K-line buffer holds and the most a history request fills it to: Setting.ini
// [Parameter] MaxDataRecords as read at start-up, 15000 when unset.
int MaxDataRecords();

// The global buffer array (room for 64 at first).
EArray<CDataAgent>& DataAgents();
// The buffer of an agent number; null out of range.
CDataAgent* GetDataAgent(int agent);

// Adds a subscriber to the live buffer of the key (a full buffer is passed over), else takes
// the first free slot or appends one. Returns the agent number, -1 when the array cannot grow.
int SubscribeDataAgent(const STKPTR& contract, uint8_t kind, uint32_t period, uint32_t subscriber,
                       int subscriberType);
// Removes the first entry equal to the subscriber; a buffer left without subscribers leaves its
// base trend buffer, frees its records and becomes a free slot.
void UnsubscribeDataAgent(int agent, uint32_t subscriber, int subscriberType);
// After downloaded data reached a file: rebuilds and notifies the matching buffers. Data kind 6
// (minute data of base period b) matches minute buffers built from that file, data kind 7 (day
// data) every day-based buffer, any other kind the buffers of that kind (kinds 1, 2 and 4 of any
// period, others of the given period). Code 100 or ask rebuilds from the file; 255 rebuilds a
// K-line buffer in forced mode and is passed on as 0.
void NotifyAgentsHistory(const STKPTR& contract, uint8_t kind, uint32_t period, int code, bool ask);
// Hands one pushed quote to every live buffer of the contract, in index order: tick and
// tick-detail buffers append it (code 0 on success), the trend buffer updates its current
// minute (code 0, or 100 when it was rebuilt) and its K-line dependents recompute today's
// bars. When `real` is not the contract's own record it is first copied into the market table.
void FeedRealDataToAgents(const STKPTR& contract, const REALDATA* real, uint32_t flags);
// Rebuilds every live buffer whose market and category match (255 matches any) and notifies
// with code 100.
void ReloadDataAgents(uint8_t market, uint8_t category);
// Frees every buffer and empties the array (shutdown and tests).
void ClearDataAgents();
