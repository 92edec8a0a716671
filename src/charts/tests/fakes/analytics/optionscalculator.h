// Stand-in (see README.md): calculator type 1 as far as the charts use it.
#pragma once

#include "analytics/commoncalculator.h"
#include "marketdata/market.h"

class OptionsCalculator : public CommonCalculator {
public:
    bool IsOption(const STKPTR& stk) const;
    double GetStrikePrice(const STKPTR& stk) const;
    bool GetExerciseRatio(const STKPTR& stk, int& out) const;
};
