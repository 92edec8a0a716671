// Stand-in (see README.md): the calculator registry.
#pragma once

#include <cstdint>

#include "analytics/bondscalculator.h"
#include "analytics/commoncalculator.h"
#include "analytics/optionscalculator.h"

class CalcCenter {
public:
    // The values are the type numbers GetCalculator takes.
    enum : int8_t { Common = 0, Options = 1, Arbitrage = 2, Bonds = 3 };
    static CalcCenter* GetInstance();
    CommonCalculator* GetCalculator(int8_t type);
    CommonCalculator* GetCommon() { return GetCalculator(Common); }
    // The cast is unchecked, so GetCalculator must hand back an OptionsCalculator for this type;
    // GetBonds relies on the same match.
    OptionsCalculator* GetOptions() { return static_cast<OptionsCalculator*>(GetCalculator(Options)); }
    BondsCalculator* GetBonds() { return static_cast<BondsCalculator*>(GetCalculator(Bonds)); }
};
