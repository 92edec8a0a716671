// The reference-data slots of the data callback: bond records (slot 27) and the extended
// queries (slot 28) over the option and bond centres and calculators.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"
#include "charts/dataready.h"
#include "public/configure.h"

namespace {

// A missing contract or a zero scale gives 1, so callers can divide by the result without a test.
double ScaleOf(const IDS* ids) { return ids && ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0; }

// Gives -1 when the contract, its market or its category can't be resolved, so callers can compare
// with a type code directly.
int CategoryCodeOf(const IDS* ids) {
    const TMarketData* m = ids ? FindMarket(ids->marketIndex) : nullptr;
    if (!m || ids->category >= m->marketInfo.categoryCount || ids->category >= kMaxCategories) return -1;
    return m->marketInfo.categories[ids->category].typeCode;
}

std::string ExtNameOf(const IDS* ids) {
    const EXTNAME* e = GetExtNameRecord(STKPTR(ids));
    return e ? std::string(e->code, strnlen(e->code, sizeof e->code)) : std::string();
}

// Addresses arrive from the engine as integers. Both helpers write through memcpy, so the target
// needs no alignment, but it must have room for 4 or 8 bytes and must not be null; callers test
// that first.
void PutInt(intptr_t out, int32_t v) { std::memcpy(reinterpret_cast<void*>(out), &v, 4); }
void PutDouble(intptr_t out, double v) { std::memcpy(reinterpret_cast<void*>(out), &v, 8); }

// The contract's last trading day from its extended name (0 without such a table or name).
PACKED_DATETIME LastTradingDayOf(const IDS* ids) {
    const TMarketData* m = FindMarket(ids->marketIndex);
    if (!m || !m->extNames) return PACKED_DATETIME::FromValue(0);
    const std::string ext = ExtNameOf(ids);
    CommonCalculator* calc = CalcCenter::GetInstance()->GetCommon();
    if (ext.empty() || !calc) return PACKED_DATETIME::FromValue(0);
    // The calculator works from the name, not from stored dates, and is told whether the contract
    // is an option.
    return calc->GetLastTradingDay(m->marketId, ext.c_str(), m->IsOptionCategory(ids->category));
}

}  // namespace

int32_t CZqDataReady::GetBondInfo(uint8_t mkt, const char* code, CALC_BONDINFO* out) {
    const IDS* ids = FindContract(mkt, code);
    if (!ids || !out) return 0;
    // Cleared before the bond is looked up, so a known contract that isn't a bond returns 0 with a
    // zeroed record.
    std::memset(out, 0, sizeof *out);
    BondsDataCenter* centre = GetBondsDataCenter();
    const BondData* bond = centre ? centre->GetBondData(STKPTR(ids)) : nullptr;
    const int category = CategoryCodeOf(ids);
    // Both conditions must hold: a bond record exists, and the contract's category is 102,
    // reported below as a future, or 202.
    if (!bond || (category != 102 && category != 202)) return 0;
    const TMarketData* m = FindMarket(ids->marketIndex);
    out->marketId = m ? m->marketId : 0;
    std::memcpy(out->code, ids->code, sizeof out->code);
    std::memcpy(out->name, bond->name, sizeof out->name);
    out->name[sizeof out->name - 1] = 0;
    out->issueDate = static_cast<int32_t>(bond->issueDate);
    out->valueDate = static_cast<int32_t>(bond->valueDate);
    out->maturityDate = static_cast<int32_t>(bond->maturityDate);
    out->termYears = static_cast<float>(bond->termYears);
    out->issuePrice = static_cast<float>(bond->issuePrice);
    out->price2 = static_cast<float>(bond->faceValue);
    out->couponRate = static_cast<float>(bond->couponRate);
    out->couponType = static_cast<uint8_t>(bond->interestMethod);
    out->couponsPerYear = static_cast<uint8_t>(bond->couponsPerYear);
    out->daysToMaturity = bond->daysToMaturity;
    out->daysSinceCoupon = static_cast<int32_t>(bond->accruedDays);
    out->isFuture = category == 102 ? 1 : 0;
    return 1;
}

// The meaning of a1 to a6 depends on the type. Most types take field, market, code and output in
// that order, but the risk-free rate names no contract and has its output address in a2.
int32_t CZqDataReady::QueryExtended(uint32_t type, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                                    intptr_t a6, intptr_t) {
    switch (type) {
    case 1: return QueryBond(a1, a2, a3, a4, a5, a6);
    case 2: return QueryDates(a1, a2, a3, a4, a5, a6);
    case 3: return QueryOption(a1, a2, a3, a4);
    case 4: return QueryRiskFreeRate(a2);
    case 5: return QueryContractField(a1, a2, a3, a4);
    default: return 0;
    }
}

int32_t CZqDataReady::QueryBond(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out, intptr_t futuresCode,
                                intptr_t factorOut) {
    const IDS* ids = FindContract(static_cast<uint8_t>(mkt & 0xFF), reinterpret_cast<const char*>(code));
    // Field 45 answers into factorOut; its a4 is the futures contract's market index, 0 included.
    if (!ids || (field != 45 && !out)) return 0;
    const REALDATA* real = GetRealRecord(STKPTR(ids));
    BondsDataCenter* centre = GetBondsDataCenter();
    const BondData* bond = centre ? centre->GetBondData(STKPTR(ids)) : nullptr;
    BondsCalculator* calc = CalcCenter::GetInstance()->GetBonds();
    // The quote record is required for every field, even for those that read only the bond record,
    // such as its name or dates.
    if (!real || !bond || !calc) return 0;
    const int category = CategoryCodeOf(ids);
    const double scale = ScaleOf(ids);
    // Before the first trade of the day the last price is zero and the reference price stands in.
    // raw stays 0 if that is missing too, which field 22 tests for.
    const int32_t raw = real->lastPrice ? real->lastPrice : GetRefPrice(ids);
    const double p = calc->ValueOrZero(raw) / scale;
    switch (field) {
    case 1: std::memcpy(reinterpret_cast<void*>(out), bond->name, sizeof bond->name); return 1;
    case 2: PutInt(out, static_cast<int32_t>(bond->issueDate)); return 1;
    case 3: PutInt(out, static_cast<int32_t>(bond->valueDate)); return 1;
    case 4: PutInt(out, static_cast<int32_t>(bond->maturityDate)); return 1;
    case 5: PutDouble(out, bond->termYears); return 1;
    case 6: PutDouble(out, bond->issuePrice); return 1;
    case 7: PutDouble(out, bond->faceValue); return 1;
    case 8: PutDouble(out, bond->couponRate); return 1;
    case 9: PutDouble(out, static_cast<double>(bond->daysToMaturity)); return 1;
    case 10: PutInt(out, static_cast<int32_t>(bond->interestMethod)); return 1;
    case 11: PutInt(out, static_cast<int32_t>(bond->couponsPerYear)); return 1;
    // The price with accrued interest; field 21 gives the same price without it.
    case 20: PutDouble(out, p + bond->accruedInterest); return 1;
    case 21: PutDouble(out, p); return 1;
    case 22: {
        // A yield can't be derived from a zero price, so the query fails instead of returning a
        // number.
        if (raw == 0) return 0;
        // Category 102 is valued by its notional yield, other bonds by their own. The result is
        // multiplied by 100, so a yield of 0.035 is returned as 3.5.
        const double y = category == 102 ? calc->GetNotionalYield(*bond, p) : calc->GetYield(*bond, p);
        PutDouble(out, y * 100.0);
        return 1;
    }
    case 23:
    case 24: {
        double duration = 0, convexity = 0;
        // One call computes both values and the field picks which is returned. The flag tells the
        // calculator to treat the bond as a future.
        calc->GetDurationConvexity(*bond, raw / scale, category == 102, duration, convexity);
        PutDouble(out, field == 23 ? duration : convexity);
        return 1;
    }
    case 25: PutDouble(out, bond->presentValue); return 1;
    case 33:
    case 34:
    // Fields 33 to 35 read elements 1 to 3 of the array.
    case 35: PutDouble(out, bond->bondValue[field - 32]); return 1;
    case 40:
    case 41:
    case 42:
    case 43: {
        static const char* const kMonths[] = {"03", "06", "09", "12"};
        // Fields 40 to 43 select the delivery months 03, 06, 09 and 12 of product TF, so field 41
        // gives the factor against the June contract.
        const STKPTR futures = BondsDataCenter::FindFuturesContract("TF", kMonths[field - 40]);
        PutDouble(out, centre->GetConversionFactor(STKPTR(ids), futures));
        return 1;
    }
    case 45: {
        // For this field out is no address but a market index. Its low byte goes to FindContract,
        // so 255 searches all markets.
        const IDS* fut = FindContract(static_cast<uint8_t>(out & 0xFF), reinterpret_cast<const char*>(futuresCode));
        if (!fut || !factorOut) return 0;
        PutDouble(factorOut, centre->GetConversionFactor(STKPTR(ids), STKPTR(fut)));
        return 1;
    }
    default:
        // These field numbers are accepted and answer 0.0 with success; any other unlisted number
        // fails.
        if ((field >= 26 && field <= 32) || (field >= 36 && field <= 39)) {
            PutDouble(out, 0.0);
            return 1;
        }
        return 0;
    }
}

uint32_t CZqDataReady::RollingLastTradingDay(const IDS* ids, const CALC_HISDATA& bar) {
    const TMarketData* m = ids ? FindMarket(ids->marketIndex) : nullptr;
    if (!m || !m->extNames) return 0;
    const std::string ext = ExtNameOf(ids);
    // The name must hold a product prefix of one or two characters, checked below, and end in a
    // two-digit month, so three characters or fewer can't be enough.
    if (ext.size() <= 3) return 0;
    const PACKED_DATETIME own = LastTradingDayOf(ids);
    const int month = std::atoi(ext.substr(ext.size() - 2).c_str());
    size_t digit = 0;
    while (digit < ext.size() && !(ext[digit] >= '0' && ext[digit] <= '9')) ++digit;
    if (digit != 1 && digit != 2) return 0;
    const int barYear = bar.year, barMonth = bar.month, barDay = bar.day;
    if (barYear < 2000) return 0;
    int year = barYear;
    // The bar belongs to the next delivery that had not yet expired. For "cu1505", a bar of March
    // 2014 gives cu1405, and one of August 2014 gives cu1505 because May has passed. Within the
    // delivery month, the day of the contract's own last trading day decides, as an approximation
    // for the other years.
    if (month < barMonth || (month == barMonth && static_cast<int>(own.day) < barDay)) ++year;
    char code[32];
    std::snprintf(code, sizeof code, "%s%02d%s", ext.substr(0, digit).c_str(), (year - 2000) % 100,
                  ext.substr(ext.size() - 2).c_str());
    CommonCalculator* calc = CalcCenter::GetInstance()->GetCommon();
    return calc ? calc->GetLastTradingDay(m->marketId, code, m->IsOptionCategory(ids->category)).Value() : 0;
}

int32_t CZqDataReady::QueryDates(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out, intptr_t bars,
                                 intptr_t result) {
    const IDS* ids = FindContract(static_cast<uint8_t>(mkt & 0xFF), reinterpret_cast<const char*>(code));
    if (!ids || !FindMarket(ids->marketIndex)) return 0;
    BondsDataCenter* centre = GetBondsDataCenter();
    const BondData* bond = centre ? centre->GetBondData(STKPTR(ids)) : nullptr;
    BondsCalculator* calc = CalcCenter::GetInstance()->GetBonds();
    if (!calc) return 0;
    // Contracts without a bond record and bond futures take their last day from the contract name.
    // For the remaining bonds the stored maturity is used.
    const bool dated = !bond || CategoryCodeOf(ids) == 102;
    switch (field) {
    case 1:
    case 2: {
        if (!out) return 0;
        if (!dated) {
            PutInt(out, field == 1 ? bond->daysToMaturity : static_cast<int32_t>(bond->maturityDate));
            return 1;
        }
        const PACKED_DATETIME last = LastTradingDayOf(ids);
        if (last.Value() == 0) return 0;
        // One is added to the distance in days, so the last trading day itself is counted.
        PutInt(out, field == 1 ? calc->DaysBetweenPackedDates(BondsCalculator::Today(), last) + 1
                               : static_cast<int32_t>(PackedToYmd(last)));
        return 1;
    }
    case 3:
    case 4: {
        // Here out is the input, an array of bars, and the answers go to result, one 32-bit value
        // for each bar.
        if (!out || !result || bars <= 0) return 0;
        const int n = bars > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bars);
        int32_t* values = reinterpret_cast<int32_t*>(result);
        // Cleared first because bars without a last trading day are skipped below and must read as
        // 0.
        std::memset(values, 0, static_cast<size_t>(n) * 4);
        for (int k = 0; k < n; ++k) {
            CALC_HISDATA bar;
            // Each bar is copied out before use, so the engine's array may start at any address.
            std::memcpy(&bar, reinterpret_cast<const uint8_t*>(out) + static_cast<size_t>(k) * sizeof bar, sizeof bar);
            const uint32_t day = RollingLastTradingDay(ids, bar);
            if (!day) continue;
            const PACKED_DATETIME d = PACKED_DATETIME::FromValue(day);
            // The days are counted from the bar's own date, not from today, so each bar shows the
            // time left as it stood then: 10 May with a last day of 15 May gives 5 + 1 = 6.
            const int32_t v = field == 3
                                  ? calc->DaysBetweenPackedDates(PACKED_DATETIME::Make(bar.year, bar.month, bar.day), d) + 1
                                  : static_cast<int32_t>(PackedToYmd(d));
            std::memcpy(values + k, &v, 4);
        }
        return 1;
    }
    default: return 0;
    }
}

int32_t CZqDataReady::QueryOption(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out) {
    const IDS* ids = FindContract(static_cast<uint8_t>(mkt & 0xFF), reinterpret_cast<const char*>(code));
    TMarketData* m = ids ? FindMarket(ids->marketIndex) : nullptr;
    if (!m || !out) return 0;
    const STKPTR stk(ids);
    OptionsDataCenter* centre = GetOptionsDataCenter();
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    // The contract must be known to the centre as an option; every field, the underlying included,
    // also needs its data record, tested next.
    if (!centre || !calc || !centre->IsOption(stk)) return 0;
    const OptionsData* data = centre->GetOptionsData(stk);
    if (!data) return 0;
    switch (field) {
    case 0: {
        const IDS* u = centre->GetUnderlying(stk);
        if (!u) return 0;
        char* text = reinterpret_cast<char*>(out);
        std::memcpy(text, u->code, sizeof u->code);
        // The copy takes the whole code field, and overwriting its last byte ensures a terminated
        // text. The caller's buffer must hold the full field.
        text[sizeof u->code - 1] = 0;
        return 1;
    }
    case 1:
        switch (data->categoryType) {
        case 110: PutInt(out, 2); return 1;  // futures option ("n")
        case 111: PutInt(out, 0); return 1;  // stock option ("o")
        case 112: PutInt(out, 1); return 1;  // index option ("p")
        default: return 0;
        }
    case 2: PutInt(out, data->exerciseStyle); return 1;
    // The sign is reduced to a flag: zero or positive gives 1, negative gives 0.
    case 3: PutInt(out, data->callPutSign >= 0 ? 1 : 0); return 1;
    case 4: PutDouble(out, calc->GetStrikePrice(stk)); return 1;
    case 5: {
        // Starts at 0, which is the answer if the calculator leaves the ratio unset.
        int ratio = 0;
        calc->GetExerciseRatio(stk, ratio);
        PutDouble(out, static_cast<double>(ratio));
        return 1;
    }
    case 6: PutInt(out, static_cast<int32_t>(PackedToYmd(data->expiryDate))); return 1;
    case 7: {
        // Counted from the market's trading day, which can differ from the calendar date, and
        // without the extra day that QueryDates adds. The result is narrowed to a signed 16-bit
        // number before it is stored.
        const PACKED_DATETIME today = m->GetTradingDay().ToPacked();
        PutInt(out, static_cast<int16_t>(calc->DaysBetweenPacked(today, data->expiryDate)));
        return 1;
    }
    case 8: PutInt(out, static_cast<int32_t>(PackedToYmd(data->exerciseStart))); return 1;
    default: return 0;
    }
}

int32_t CZqDataReady::QueryRiskFreeRate(intptr_t out) {
    // A null output counts as success here, unlike in the other queries.
    if (!out) return 1;
    const std::string text = ConfigureMgr::GetInstance()->GetString(15, "FOREX", "RISKFREE", "0");
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Text that doesn't start with a number gives a rate of 0. Anything after the number is
    // ignored, so "3.5 x" is read as 3.5.
    if (end == text.c_str()) v = 0;
    PutDouble(out, v);
    return 1;
}

int32_t CZqDataReady::QueryContractField(intptr_t field, intptr_t mkt, intptr_t code, intptr_t out) {
    const IDS* ids = FindContract(static_cast<uint8_t>(mkt & 0xFF), reinterpret_cast<const char*>(code));
    // The field is checked before anything is written, so an unknown one leaves the output
    // untouched.
    if (!ids || !out || (field != 0 && field != 1)) return 0;
    PutInt(out, field == 0 ? static_cast<int32_t>(ids->unitsPerHand) : static_cast<int32_t>(ids->decimals));
    return 1;
}
