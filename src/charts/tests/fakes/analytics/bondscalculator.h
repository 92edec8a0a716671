// Stand-in (see README.md): calculator type 3 as far as the charts use it.
#pragma once

#include "analytics/commoncalculator.h"
#include "marketdata/market.h"

struct BondData;

class BondsCalculator : public CommonCalculator {
public:
    int DaysBetweenPackedDates(PACKED_DATETIME first, PACKED_DATETIME second) const;
    double GetNotionalYield(const BondData& bond, double price) const;
    double GetYield(const BondData& bond, double price) const;
    bool GetDurationConvexity(const BondData& bond, double price, bool notional, double& duration,
                              double& convexity) const;
    static PACKED_DATETIME Today();
};
