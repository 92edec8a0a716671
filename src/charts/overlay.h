// One contract shown over a chart's own: an overlaid contract of the K-line chart (with its own
// copy of the main indicator), the K-line chart's arbitrage contract, or an overlaid trend line.
#pragma once

#include <cstdint>

#include "marketdata/market.h"
#include "win/base.h"

class CZqIndex2;

class COverlappedStock2 {
public:
    COverlappedStock2();
    ~COverlappedStock2();  // deletes the indicator and the rest of the chain
    COverlappedStock2(const COverlappedStock2&) = delete;
    COverlappedStock2& operator=(const COverlappedStock2&) = delete;

    // Unsubscribes the window from this record's agents and those of every record behind it
    // (the last record first); the indexes become -1.
    void ReleaseData(win::HWND window);

    char code[8];
    const IDS* nameRecord = nullptr;
    STKPTR contract;
    CZqIndex2* indicator = nullptr;
    uint8_t mode = 0;
    double rangeLow = 0, rangeHigh = 0;
    int32_t priceField = 0;
    int32_t agent = -1;
    int32_t trendAgent = -1;
    COverlappedStock2* next = nullptr;
};
