/*
 * Reads the market tables afresh on each call to find a contract's current price or a market's
 * option categories, keeping no copy of either.
 */
#include "analytics/commoncalculator.h"

#include "marketdata/market.h"

// The result is a raw integer; callers divide it by the contract's priceScale to get a price.
int32_t CommonCalculator::GetCurrentPrice(const STKPTR& stk) const {
    const TMarketData* market = FindMarket(stk.marketIndex);
    if (!market) return 0;
    const REALDATA* real = market->GetReal(stk.contractIndex);
    if (!real) return 0;
    // The no-value marker is no price: like 0 it means that nothing has traded yet.
    const int32_t last = ValueOrZero(real->lastPrice);
    if (last != 0) return last;
    return GetRefPriceOf(stk);
}

int32_t CommonCalculator::GetCurrentPriceOfRecord(const IDS* ids) const {
    if (!ids) return 0;
    return GetCurrentPrice(STKPTR(ids));
}

bool CommonCalculator::MarketHasOptions(uint16_t marketId) const {
    const TMarketData* market = FindMarketById(marketId);
    if (!market) return false;
    unsigned count = market->marketInfo.categoryCount;
    // A count beyond the array's capacity is cut down, so the loop cannot read past the last
    // entry.
    if (count > static_cast<unsigned>(kMaxCategories)) count = kMaxCategories;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t type = market->marketInfo.categories[i].typeCode;
        if (type == 110 || type == 111 || type == 112) return true;
    }
    return false;
}
