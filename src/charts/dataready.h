// The formula engine's data callback: through its 29 slots the engine reads markets,
// contracts, blocks, sessions, bar series, quotes, ex-rights weights and the option and bond
// reference data. Every slot reads the market data model afresh; a slot that subscribes a
// series buffer for the owner window unsubscribes it before it returns.
//
// Main thread only; the engine calls the slots synchronously inside its data input and
// calculation.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "charts/weights.h"
#include "formula/calc_records.h"
#include "marketdata/market.h"
#include "win/base.h"

// Engine period codes and the series buffers' (kind, n).
uint16_t ToEnginePeriod(uint8_t kind, int32_t n);
// n of codes 6 and 10 is periodCount; unknown codes give (0, 1).
void FromEnginePeriod(uint16_t code, int32_t periodCount, uint8_t& kind, int32_t& n);
bool IsEnginePeriodValid(uint16_t code);
constexpr uint16_t kNoEnginePeriod = 13;

// The ex-rights mode the bar slot applies when the engine passes 0: the chart's mode at the
// last indicator calculation (0 none, 1 forward, 2 backward).
extern uint8_t CallbackExRightsMode;

class CZqDataReady : public CDataReadyBase {
public:
    explicit CZqDataReady(win::HWND ownerWindow);
    virtual ~CZqDataReady();
    CZqDataReady(const CZqDataReady&) = delete;
    CZqDataReady& operator=(const CZqDataReady&) = delete;

    // ---- slots ----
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

    // ---- inner operations ----
    IDS* FindContract(uint8_t mkt, const char* code);
    IDS* FindInMarket(unsigned marketIndex, const char* code);
    void Trace(const char* text);

    // Extended queries by type.
    int32_t QueryBond(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out, intptr_t futuresCode,
                      intptr_t factorOut);
    int32_t QueryDates(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out, intptr_t bars, intptr_t result);
    int32_t QueryOption(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out);
    int32_t QueryRiskFreeRate(intptr_t out);
    int32_t QueryContractField(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out);
    // The last trading day of the same product and month in the bar's year (0: none).
    uint32_t RollingLastTradingDay(const IDS* contract, const CALC_HISDATA& bar);

    // Alignment of a second series to the first one's dates (92-byte bars / other records).
    static void AlignBars(const uint8_t* first, int32_t firstCount, int stride, uint8_t* second,
                          int32_t secondCount, uint8_t* out, bool equalPeriods);
    static void AlignRecords(const uint8_t* first, int32_t firstCount, int stride, const uint8_t* second,
                             int32_t secondCount, int recLen, uint8_t* out);

    win::HWND ownerWindow;
    int32_t periodCount = 1;
    // The contracts GetReportData was asked for (the push subscription includes them); the
    // last one asked for first in realTime.
    STKPTR realTime;
    std::set<STKMS> realTimeSet;

    // ---- the live objects (the push subscription builder walks them) ----
    static const std::set<CZqDataReady*>& LiveObjects();
    // Calls f with every real-time contract of every live object.
    static void ForEachRealTimeContract(const std::function<void(const STKMS&)>& f);
    // The main window that receives UM_UPDATE_SUBSCRIPTION (set at start-up).
    static void SetMainWindow(win::HWND window);
    static win::HWND MainWindow();
};
