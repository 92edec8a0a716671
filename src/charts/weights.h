// Ex-rights weight records of stock contracts (data\<market>\weight\<code>.wgt) and the price
// adjustment they drive, shared by the K-line model and the formula engine's data callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "marketdata/market.h"

#pragma pack(push, 1)
// One ex-rights event (36 bytes, the file record). Share fields are per 10 shares x 10000;
// the rights price and the dividend are scaled like the bar prices.
struct WEIGHT_REC {
    uint32_t date;         // 0: PACKED_DATETIME of the event
    uint32_t bonus;        // 4: 送股
    uint32_t rights;       // 8: 配股
    uint32_t rightsPrice;  // 12: 配股价
    uint32_t dividend;     // 16: 红利 per 10 shares
    uint32_t transfer;     // 20: 转增
    uint32_t totalShares;  // 24: 上市后总股本, x 10000 shares
    uint32_t floatShares;  // 28: 上市后流通股本, x 10000 shares
    uint8_t reserved[4];   // 32
};
#pragma pack(pop)
static_assert(sizeof(WEIGHT_REC) == 36);
static_assert(offsetof(WEIGHT_REC, rightsPrice) == 12 && offsetof(WEIGHT_REC, totalShares) == 24);

// The weight file of a contract: "" when the market or the contract is unknown, or when the
// market's short name or the code is not a plain path part.
std::string WeightFilePath(const IDS* ids);

// Most records read from a weight file: a contract has a few events a year; a file beyond
// this is damaged or foreign, and only its last kMaxWeightRecords records are read.
constexpr int kMaxWeightRecords = 512;

// Reads the file's whole records (size / 36, a trailing fragment ignored; at most the last
// kMaxWeightRecords). Returns false when the file cannot be opened; *records (GuardedAlloc,
// grown when smaller than needed, with `spare` records of room) and count are set otherwise.
bool ReadWeightFile(const std::string& path, WEIGHT_REC** records, int& count, int spare);

// The price after the event: (R x P + 10 x p - D) / N, truncated.
int32_t WeightExRightsPrice(int32_t price, const WEIGHT_REC& w);
// The price before the event: (N x p - R x P + D) x 0.1, truncated.
int32_t WeightRestorePrice(int32_t price, const WEIGHT_REC& w);

// -1 when the bar lies on an earlier day than the event, 1 on a later day, 0 on the same day.
int CompareBarToWeight(uint32_t barTime, uint32_t weightDate);

// Forward: every event later than a bar's day lowers it, in file order. Backward: every event
// on or before a bar's day raises it, the latest first. Open, high, low and close only. With
// the events in ascending days (as the file keeps them) each bar touches only the events that
// apply to it.
void AdjustBarsForward(KLINE_REC* bars, int barCount, const WEIGHT_REC* weights, int weightCount);
void AdjustBarsBackward(KLINE_REC* bars, int barCount, const WEIGHT_REC* weights, int weightCount);
// One bar: every event of the list later than its day (forward) / the first n events, from the
// latest, while they are not later than its day (backward).
void ApplyLaterWeightsTo(KLINE_REC& bar, const WEIGHT_REC* weights, int count);
void ApplyWeightsUpToOn(KLINE_REC& bar, const WEIGHT_REC* weights, int n);
