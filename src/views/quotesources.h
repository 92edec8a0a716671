// The quote fields' option and bond figures from the landed calculators: the bond data centre
// (bond data, accrued interest, the treasury futures of a month), the bond calculator (yields,
// net basis, basis return) and the option calculator.
#pragma once

#include "views/quotefields.h"

class CalcQuoteFieldSources : public QuoteFieldSources {
public:
    bool GetBondData(const STKPTR& bond, double& accruedInterest) override;
    double GetYield(const STKPTR& bond, double price) override;
    double GetNotionalYield(const STKPTR& bond, double price) override;
    bool FindFuturesContract(const char* product, const char* month, STKPTR& out) override;
    double GetNetBasis(const STKPTR& bond, const STKPTR& futures) override;
    double GetBasisReturn(const STKPTR& bond, const STKPTR& futures) override;
    bool GetOptionValue(OptionValue which, const STKPTR& option, double& out) override;
    bool GetOptionDate(OptionDate which, const STKPTR& option, PACKED_DATETIME& out) override;
    bool GetExerciseStyle(const STKPTR& option, int& out) override;
    bool GetExerciseRatio(const STKPTR& option, int& out) override;
    const IDS* ReferenceIndex() override;
};

// Registers the one adapter as the quote fields' sources (start-up, after the option and bond
// centres are installed).
void InstallCalcQuoteFieldSources();
