// Quote-detail layouts by contract and the price colour slot. These read the market table,
// so they are compiled into the callers that link it.
#pragma once

#include <cstdint>

#include "analytics/commoncalculator.h"
#include "marketdata/market.h"
#include "public/utildata.h"

// The quote-detail layout kind 0 to 8 of a contract, from its category's type code and its
// market's type; 0 for a handle that names no contract.
inline int GetDetailItemKind(const STKPTR& stk) {
    const TMarketData* market = GetMarket(stk.marketIndex);
    if (!market) return 0;
    const IDS* ids = market->GetIds(stk.contractIndex);
    const CATEGORYINFO* category = ids ? market->GetCategoryInfo(ids) : nullptr;
    const int typeCode = category ? category->typeCode : -1;
    const int marketType = market->marketInfo.marketType;
    if (typeCode == 202) return 7;
    if (typeCode == 102) return 8;
    if (typeCode == 204) return 6;
    if (marketType == 6) return 4;
    if (marketType == 0 && typeCode != 100 && typeCode != 201) return 1;
    if (typeCode == 201 || marketType == 2) return 2;
    if (marketType == 3) return 3;
    if (marketType == 4) return 5;
    return 0;
}

inline void LoadDetailItems(const STKPTR& stk, uint8_t* items, bool systemOnly) {
    LoadDetailItemsOfKind(GetDetailItemKind(stk), items, systemOnly);
}

inline void SaveDetailItems(const STKPTR& stk, const uint8_t* items) {
    SaveDetailItemsOfKind(GetDetailItemKind(stk), items);
}

// Colour slot of a price against its reference: 19 when absent (0 or the no-value marker) or
// equal, 20 above, 18 below.
inline int PriceColorIndex(int32_t value, int32_t reference) {
    const CommonCalculator calc;
    value = calc.ValueOrZero(value);
    reference = calc.ValueOrZero(reference);
    if (value == 0 || value == reference) return 19;
    return value > reference ? 20 : 18;
}
