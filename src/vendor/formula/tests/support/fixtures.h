// Bar series and a recording data callback for the engine's tests and benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formula/calc_records.h"

namespace formula_fixtures {

struct Ohlcv {
    double open, high, low, close, volume;
};

// Daily bars from 2015-01-05 on, one calendar day apart; open interest and amount derived.
std::vector<CALC_HISDATA> MakeBars(const std::vector<Ohlcv>& rows);

// The eight hand-checked bars.
std::vector<CALC_HISDATA> F8();

// 15,000 bars of a random walk from a fixed-seed 64-bit LCG, with a flat stretch
// (kFlatStart ... kFlatStart + kFlatLength - 1: O = H = L = C) and one bar of volume 0.
constexpr int kW15kBars = 15000;
constexpr int kFlatStart = 5000;
constexpr int kFlatLength = 40;
constexpr int kZeroVolumeBar = 7000;
const std::vector<CALC_HISDATA>& W15k();

// Our own generator (independent of the standard library's distributions).
class Lcg {
public:
    explicit Lcg(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_;
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return static_cast<int>((next() >> 33) % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};

struct SlotCall {
    int slot;
    std::vector<long long> args;  // numeric arguments in order
    std::string text;             // a code argument, when there is one
};

// A data callback serving one bar series. Every slot call is logged; any slot can be told to
// fail (answer 0), and a hook can run inside any slot (re-entrancy tests).
class FakeData : public CDataReadyBase {
public:
    FakeData() = default;
    explicit FakeData(std::vector<CALC_HISDATA> b) : bars(std::move(b)) {}
    virtual ~FakeData() = default;

    std::vector<CALC_HISDATA> bars;
    int marketType = 1;
    int priceDecimals = 2;
    std::vector<SlotCall> calls;
    std::set<int> failing;
    std::function<void(int slot)> hook;
    // Converts bars from 48-byte KLINE_REC-like rows on every fetch (the callback's own cost).
    std::function<int(CALC_HISDATA* out, int capacity)> producer;

    int32_t GetMarketCount() override;
    int32_t GetMarketInfo(uint16_t mktCat, CALC_MARKETINFO* out) override;
    uint32_t GetSysColor(uint32_t index) override;
    int32_t GetCode(uint8_t mkt, CALC_CODEINFO* arr, int32_t capacity) override;
    int32_t GetSerial(uint8_t mkt, const char* code) override;
    int32_t GetName(uint8_t mkt, const char* code, char out[21]) override;
    int32_t GetSysBlockCount(uint8_t mkt) override;
    int32_t GetSysBlock(uint8_t mkt, CALC_BLOCKINFO* arr, int32_t capacity) override;
    int32_t GetBlockContent(uint16_t blockId, uint32_t* arr, int32_t capacity) override;
    int32_t GetHisDayData(uint16_t mkt, const char* code, uint16_t period, uint32_t date, CALC_HISDATA* arr,
                          int32_t* count, intptr_t capacity, intptr_t unused, uint8_t exRightsMode) override;
    int32_t GetHisZLData(uint16_t mkt, const char* code, uint16_t period, uint32_t date, void* arr172,
                         int32_t* count, intptr_t, intptr_t) override;
    int32_t GetReportData(uint8_t mkt, const char* code, CALC_REPORTDATA* out) override;
    int32_t GetStockInfo(uint8_t mkt, const char* code, CALC_STOCKINFO* out) override;
    int32_t GetWeight(uint8_t mkt, const char* code, CALC_WEIGHT* arr, int32_t* count) override;
    int32_t GetDataDate(uint8_t mkt, uint64_t* out) override;
    int32_t GetMarketStatus(uint16_t mkt) override;
    int32_t GetStkGruopName(uint8_t mkt, const char* code, char out[21], int32_t* cat) override;
    int32_t GetStkInfo(uint8_t mkt, const char* code, int32_t* inout, char out[21]) override;
    int32_t GetTotalMinute(uint16_t mktCat) override;
    int32_t GetCulMinute(uint16_t mktCat) override;
    int32_t TimeToPoint(uint16_t mktCat, int32_t hhmm) override;
    void AlignData(const void* first, int32_t firstCount, uint16_t stride, int32_t firstPeriod, void* second,
                   int32_t secondCount, int32_t recLen, int32_t secondPeriod, intptr_t unused) override;
    int32_t MarketIDConversion(uint16_t mkt) override;
    int32_t IndexMarketIDConversion(int32_t engineMarketCode) override;
    int32_t GetCodeInfo(const char* code, int32_t* mkt, char* codeOut32, int32_t* type) override;
    int32_t IsContract(uint8_t mkt, const char* code, const char* text) override;
    int32_t GetStockType(uint8_t mkt, const char* code) override;
    int32_t GetBondInfo(uint8_t mkt, const char* code, CALC_BONDINFO* out) override;
    int32_t QueryExtended(uint32_t type, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                          intptr_t a6, intptr_t a7) override;

private:
    // Logs the call and runs the hook; false when the slot is told to fail.
    bool enter(int slot, std::vector<long long> args, const char* text = nullptr);
};

}  // namespace formula_fixtures
