// Stop-loss and take-profit entries of positions: the shared lists of equal positions and the
// per-account stop files (*.sto, "zqstop2" records; the older "zqstop1" is read too).
#pragma once

#include <cstdint>
#include <vector>

#include "trade/traderrecords.h"

#pragma pack(push, 1)
struct StopOrder {
    uint32_t Reserved0;
    uint32_t Time;  // CTime32 of the last change
    int32_t Volume;
    uint32_t Link;  // written as 0; the list keeps its own order
    double StopPrice;
    double TrailingStep;
    double ProfitPrice;
    double ReferencePrice;
    int32_t ExpiryDay;  // yyyymmdd of a day-valid entry, 0 until triggered
    uint32_t Reserved52;
};
#pragma pack(pop)
static_assert(sizeof(StopOrder) == 56);

// Prices a stop entry may hold: finite and within +-1e12 (a file's other values are dropped).
constexpr double kMaxStopPrice = 1e12;
bool IsStopPriceInRange(double price);
// Largest volume one stop entry of a file may hold, and the entries one stop file may hold.
constexpr int32_t kMaxStopVolume = 1000000;
constexpr size_t kMaxStopFileEntries = 4096;
// The key prices are compared by: the integer part of price * 1000 + 0.01; 0 for a price out
// of range (not finite, beyond +-1e12).
int64_t PriceKey(double price);
inline bool HasStop(const StopOrder& s) { return s.StopPrice > 0.0001; }
inline bool HasProfit(const StopOrder& s) { return s.ProfitPrice > 0.0001; }
inline bool IsActiveStop(const StopOrder& s) { return s.Volume > 0 && (HasStop(s) || HasProfit(s)); }
int CompareStopOrders(char direction, const StopOrder& a, const StopOrder& b);
// The time a new or changed entry of the contract's positions is stamped with (a CTime32): its
// market's clock, which follows the server's time as the broker's own records do; the
// computer's local time while that market has no clock yet.
uint32_t StopEntryTime(TradeHandle contract);

struct StopOrderPointer {
    std::vector<StopOrder> entries;  // in list order
    int refs = 1;

    void AddRef() { ++refs; }
    // True when the count reached 0 (the caller frees the list).
    bool Release();
    // lastPrice: the contract's last price for a trailing stop without a reference (0: none);
    // tradeDay: the trading day for a day-valid entry.
    bool AddStop(int volume, double stop, double trailing, double profit, double reference, int dayFlag,
                 double lastPrice, int tradeDay, uint32_t now);
    void Compact(int keep);
    void Sort(char direction);
    int64_t StopVolume() const;
    int64_t ProfitVolume() const;
    int64_t ActiveVolume() const;
    int64_t TotalVolume() const;
    // Cuts the stop and then the take-profit volume down to q hands; true when it cut.
    bool TrimTo(int64_t q);
};

struct StopSummaryResult {
    double stopPrice = 0;
    int64_t stopVolume = 0;
    double profitPrice = 0;
    int64_t profitVolume = 0;
};
StopSummaryResult StopSummary(const InvestorPosition_Lite& p);
