// Stand-ins of the option and bond centres and calculators for the chart tests.
#include "support/fake_analytics.h"

#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"

namespace {

struct State {
    BondsDataCenter bonds;
    OptionsDataCenter options;
    CommonCalculator common;
    OptionsCalculator optionsCalc;
    BondsCalculator bondsCalc;
    std::map<std::string, PACKED_DATETIME> lastDays;
    std::map<std::string, STKPTR> futures;
    // Reset() sets the same date; change both together, or the first test would start on another
    // day than the later ones.
    PACKED_DATETIME today = PACKED_DATETIME::Make(2026, 12, 16);
    fakeanalytics::BondFigures figures;
};

State& S() {
    // Created on first use and kept until the program ends, so the pointers and references handed
    // out below stay good across tests.
    static State s;
    return s;
}

// Day number with 365-day years and no leap days.
int DayNumber(PACKED_DATETIME d) {
    // Days before each month. 28 February gives 31 + 28 = 59 and 1 March 59 + 1 = 60, one day
    // apart in every year. The month is used as an index unchecked, so callers test ValidDate
    // first.
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return static_cast<int>(d.year) * 365 + before[d.month - 1] + static_cast<int>(d.day);
}

// Checks ranges only, not the length of the month: 31 February passes and counts as 31 + 31 = 62,
// the same as 3 March.
bool ValidDate(PACKED_DATETIME d) { return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31; }

}  // namespace

namespace fakeanalytics {
void Reset() {
    S().bonds.bonds.clear();
    S().bonds.conversionFactors.clear();
    S().options.optionsData.clear();
    S().options.underlyingOf.clear();
    S().lastDays.clear();
    S().futures.clear();
    S().today = PACKED_DATETIME::Make(2026, 12, 16);
    // Assigns into the existing object, so a reference obtained earlier from Figures() stays valid
    // and sees the cleared values.
    S().figures = BondFigures{};
}
void SetLastTradingDay(const std::string& code, PACKED_DATETIME day) { S().lastDays[code] = day; }
void SetToday(PACKED_DATETIME day) { S().today = day; }
// Works in both directions: tests write the answers through the reference and read back the price
// and kind of the last question.
BondFigures& Figures() { return S().figures; }
void SetFuturesContract(const std::string& key, uint8_t market, uint16_t index) {
    S().futures[key] = STKPTR(market, 0, index);
}
}  // namespace fakeanalytics

CalcCenter* CalcCenter::GetInstance() {
    static CalcCenter centre;
    return &centre;
}

CommonCalculator* CalcCenter::GetCalculator(int8_t type) {
    switch (type) {
    case Common: return &S().common;
    case Options: return &S().optionsCalc;
    case Bonds: return &S().bondsCalc;
    default: return nullptr;
    }
}

// Market and flag are ignored. A code without an entry gives the date of value 0.
PACKED_DATETIME CommonCalculator::GetLastTradingDay(uint16_t, const char* code, bool) const {
    auto it = S().lastDays.find(code ? code : "");
    return it == S().lastDays.end() ? PACKED_DATETIME::FromValue(0) : it->second;
}

// Signed: from 16 to 10 December is -6. An invalid date gives -1, which looks the same as one day
// backwards.
int CommonCalculator::DaysBetweenPacked(PACKED_DATETIME a, PACKED_DATETIME b) const {
    if (!ValidDate(a) || !ValidDate(b)) return -1;
    return DayNumber(b) - DayNumber(a);
}

// Unlike DaysBetweenPacked, never negative: equal, reversed or invalid dates all give 0.
int BondsCalculator::DaysBetweenPackedDates(PACKED_DATETIME a, PACKED_DATETIME b) const {
    if (!ValidDate(a) || !ValidDate(b) || DayNumber(a) >= DayNumber(b)) return 0;
    return DayNumber(b) - DayNumber(a);
}

double BondsCalculator::GetNotionalYield(const BondData&, double price) const {
    // Noted in the shared state, which a const method may still change, so a test can see at which
    // price and through which of the two yield methods it was asked.
    S().figures.lastPrice = price;
    S().figures.lastNotional = true;
    return S().figures.notionalYield;
}

double BondsCalculator::GetYield(const BondData&, double price) const {
    S().figures.lastPrice = price;
    S().figures.lastNotional = false;
    return S().figures.yield;
}

bool BondsCalculator::GetDurationConvexity(const BondData&, double price, bool notional, double& duration,
                                           double& convexity) const {
    S().figures.lastPrice = price;
    S().figures.lastNotional = notional;
    duration = S().figures.duration;
    convexity = S().figures.convexity;
    return true;
}

PACKED_DATETIME BondsCalculator::Today() { return S().today; }

bool OptionsCalculator::IsOption(const STKPTR& stk) const { return S().options.IsOption(stk); }

double OptionsCalculator::GetStrikePrice(const STKPTR& stk) const {
    const OptionsData* d = S().options.GetOptionsData(stk);
    // A missing record or a zero divisor gives 0. The cast comes before the division to keep the
    // fraction: 25 over 10 is 2.5, not 2.
    return d && d->strikeDivisor ? static_cast<double>(d->strikeRaw) / d->strikeDivisor : 0.0;
}

bool OptionsCalculator::GetExerciseRatio(const STKPTR& stk, int& out) const {
    const OptionsData* d = S().options.GetOptionsData(stk);
    // Without a record the caller's value is left as it was, so the result has to be checked
    // before out is used.
    if (!d) return false;
    out = d->exerciseRatio;
    return true;
}

const BondData* BondsDataCenter::GetBondData(const STKPTR& stk) const {
    auto it = bonds.find(stk);
    // Points into the map itself, so the result is good only until the entry is removed, for
    // instance by Reset().
    return it == bonds.end() ? nullptr : &it->second;
}

double BondsDataCenter::GetConversionFactor(const STKPTR& bond, const STKPTR& fut) const {
    auto it = conversionFactors.find(bond);
    // Two lookups, first the bond and then the future; a miss in either gives 0.
    if (it == conversionFactors.end()) return 0;
    auto f = it->second.find(fut);
    return f == it->second.end() ? 0 : f->second;
}

STKPTR BondsDataCenter::FindFuturesContract(const char* product, const char* month) {
    // The key is the two parts joined, "TF" and "06" to "TF06", and must match the one given to
    // SetFuturesContract. A miss returns a contract with the highest value in each field instead
    // of an error.
    auto it = S().futures.find(std::string(product) + month);
    return it == S().futures.end() ? STKPTR(255, 255, 0xFFFF) : it->second;
}

BondsDataCenter* GetBondsDataCenter() { return &S().bonds; }

bool OptionsDataCenter::IsOption(const STKPTR& stk) const { return optionsData.count(stk) != 0; }

const OptionsData* OptionsDataCenter::GetOptionsData(const STKPTR& stk) const {
    auto it = optionsData.find(stk);
    return it == optionsData.end() ? nullptr : &it->second;
}

IDS* OptionsDataCenter::GetUnderlying(const STKPTR& stk) const {
    auto it = underlyingOf.find(stk);
    return it == underlyingOf.end() ? nullptr : GetNameRecord(it->second);
}

OptionsDataCenter* GetOptionsDataCenter() { return &S().options; }
