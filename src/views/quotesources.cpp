/*
 * Answers the quote fields' questions about bonds and options by forwarding them to a data centre
 * or calculator that is looked up at the moment of the call. Nothing is cached here, so a provider
 * that appears later counts from the next call on. A missing provider comes out as false, 0.0 or a
 * null pointer, depending on the return type, and callers treat that as an empty field. The
 * install function hands one long-lived adapter to the quote fields.
 */
#include "views/quotesources.h"

#include "analytics/bondscalculator.h"
#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "marketdata/datacenter.h"
#include "marketdata/sbstockdatacenter.h"

namespace {

const BondData* BondOf(const STKPTR& bond) {
    const BondsDataCenter* centre = GetBondsDataCenter();
    return centre ? centre->GetBondData(bond) : nullptr;
}

BondsCalculator* Bonds() { return CalcCenter::GetInstance()->GetBonds(); }
OptionsCalculator* Options() { return CalcCenter::GetInstance()->GetOptions(); }

}  // namespace

// accruedInterest is written on success only; when the bond has no data the caller's variable
// keeps its old value.
bool CalcQuoteFieldSources::GetBondData(const STKPTR& bond, double& accruedInterest) {
    const BondData* b = BondOf(bond);
    if (!b) return false;
    accruedInterest = b->accruedInterest;
    return true;
}

// 0.0 is the answer when either the bond data or the calculator is missing, so it has to be read
// as "no yield".
double CalcQuoteFieldSources::GetYield(const STKPTR& bond, double price) {
    const BondData* b = BondOf(bond);
    BondsCalculator* calc = Bonds();
    return b && calc ? calc->GetYield(*b, price) : 0.0;
}

double CalcQuoteFieldSources::GetNotionalYield(const STKPTR& bond, double price) {
    const BondData* b = BondOf(bond);
    BondsCalculator* calc = Bonds();
    return b && calc ? calc->GetNotionalYield(*b, price) : 0.0;
}

// out is overwritten even when the result is false; whether the contract has a name record decides
// the result.
bool CalcQuoteFieldSources::FindFuturesContract(const char* product, const char* month, STKPTR& out) {
    out = BondsDataCenter::FindFuturesContract(product, month);
    return GetNameRecord(out) != nullptr;
}

double CalcQuoteFieldSources::GetNetBasis(const STKPTR& bond, const STKPTR& futures) {
    BondsCalculator* calc = Bonds();
    return calc ? calc->GetNetBasis(bond, futures, 0, 0) : 0.0;
}

double CalcQuoteFieldSources::GetBasisReturn(const STKPTR& bond, const STKPTR& futures) {
    BondsCalculator* calc = Bonds();
    return calc ? calc->GetBasisReturn(bond, futures, 0, 0) : 0.0;
}

bool CalcQuoteFieldSources::GetOptionValue(OptionValue which, const STKPTR& option, double& out) {
    const OptionsCalculator* calc = Options();
    // The option check comes first because Strike below reports success without a test of its own.
    if (!calc || !calc->IsOption(option)) return false;
    switch (which) {
    case Intrinsic: return calc->GetIntrinsicValue(option, out);
    case TimeValue: return calc->GetTimeValue(option, out);
    case Strike: out = calc->GetStrikePrice(option); return true;
    case Leverage: return calc->GetLeverage(option, out);
    case Premium: return calc->GetPremiumRate(option, out);
    case HistVol: return calc->GetHistoricalVolatility(option, out);
    case ImpliedVol: return calc->GetImpliedVolatility(option, out);
    case Delta: return calc->GetDelta(option, out);
    case EffLeverage: return calc->GetEffectiveLeverage(option, out);
    }
    return false;
}

// There is no IsOption test here; the calculator's own result tells whether the date exists.
bool CalcQuoteFieldSources::GetOptionDate(OptionDate which, const STKPTR& option, PACKED_DATETIME& out) {
    const OptionsCalculator* calc = Options();
    if (!calc) return false;
    switch (which) {
    case Expiry: return calc->GetExpiryDate(option, out);
    case ExerciseStart: return calc->GetExerciseStartDate(option, out);
    case ExerciseEnd: return calc->GetExerciseEndDate(option, out);
    }
    return false;
}

bool CalcQuoteFieldSources::GetExerciseStyle(const STKPTR& option, int& out) {
    const OptionsCalculator* calc = Options();
    return calc && calc->GetExerciseStyle(option, out);
}

bool CalcQuoteFieldSources::GetExerciseRatio(const STKPTR& option, int& out) {
    const OptionsCalculator* calc = Options();
    return calc && calc->GetExerciseRatio(option, out);
}

const IDS* CalcQuoteFieldSources::ReferenceIndex() {
    if (!g_DataCenter) return nullptr;
    // dynamic_cast turns a centre of another type, or a null one, into null, so the next line
    // covers both.
    auto* centre = dynamic_cast<SBStockDataCenter*>(g_DataCenter->GetCenter(2));
    return centre ? centre->GetNameRecord(3) : nullptr;
}

void InstallCalcQuoteFieldSources() {
    // The static lives until the program ends, which keeps the registered pointer valid; a second
    // call registers the same object again.
    static CalcQuoteFieldSources sources;
    SetQuoteFieldSources(&sources);
}
