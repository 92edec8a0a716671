/*
 * Works out coupon dates, accrued interest, present value, yield, duration and futures basis for
 * bonds. The calculations start from the previous coupon date, walked from the value date; the
 * next date and the number of payments left follow from it. FillCouponSchedule stores its results
 * in the bond, and SolveYield reads daysToMaturity from there, so the schedule has to be filled
 * before a yield is asked for. Coupon rates are in percent, yields are fractions (3 against 0.03),
 * and a yield or basis of 0 also stands for no result.
 */
#include "analytics/bondscalculator.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "analytics/bondsdatacenter.h"
#include "win/kernel.h"

namespace {

// February has 28 days in every year here, so the day counts built on this table leave leap days
// out.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Coupon walks end after this many steps whatever the dates (a 1,000-year monthly schedule).
constexpr int kMaxCouponSteps = 12000;
constexpr int kMaxDurationPeriods = 120;
// Bounds the doubling of the upper yield, so the search ends even if the price never falls to the
// target.
constexpr int kMaxBracketSteps = 200;

// 1 March is day 31 + 28 + 1 = 60 in any year, and 29 February is day 60 too.
int DayOfYear(PACKED_DATETIME d) {
    int days = static_cast<int>(d.day);
    for (unsigned m = 1; m < d.month && m <= 12; ++m) days += kMonthDays[m - 1];
    return days;
}

bool IsValidYmd(uint32_t ymd) {
    const int year = static_cast<int>(ymd / 10000), month = static_cast<int>(ymd / 100 % 100),
              day = static_cast<int>(ymd % 100);
    // The month is checked before MonthLength is called, so that call only gets months 1 to 12.
    return year >= 1 && year <= 4094 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month);
}

// The day of the month set to `day` and lowered until the date is valid.
uint32_t WithDay(uint32_t ymd, uint32_t day) {
    const int year = static_cast<int>(ymd / 10000), month = static_cast<int>(ymd / 100 % 100);
    int d = static_cast<int>(day);
    while (d > 1 && d > MonthLength(year, month)) --d;
    return ymd / 100 * 100 + static_cast<uint32_t>(d);
}

// The date `steps` coupon steps after the value date: the value date's day, or the month's last
// day where the month is shorter.
uint32_t ScheduleDate(uint32_t valueDate, int steps, unsigned couponsPerYear) {
    // Whole months per step, with 0 coupons a year counted as one. More than 12 a year gives 0
    // months, a date that does not advance; the walk in GetPrevCouponDate stops on that.
    const int months = (couponsPerYear ? 12 / static_cast<int>(couponsPerYear) : 12) * steps;
    // Months are counted from 0 so that division carries into the year. From 20230831 with two
    // coupons a year, step 1 gives index 7 + 6 = 13, hence month 2 of 2024, and the day is lowered
    // to 29.
    const int index = static_cast<int>(valueDate / 100 % 100) - 1 + months;
    const int year = static_cast<int>(valueDate / 10000) + index / 12;
    const int month = index % 12 + 1;
    if (year > 9999) return valueDate;  // ends the walk
    return WithDay(static_cast<uint32_t>(year * 10000 + month * 100 + 1), valueDate % 100);
}

}  // namespace

PACKED_DATETIME BondsCalculator::Today() {
    win::SYSTEMTIME now{};
    win::GetLocalTime(&now);
    return PACKED_DATETIME::Make(now.wYear, now.wMonth, now.wDay);
}

// Counts 365 days for each year plus the difference in day of year: 31 December 2023 to 1 January
// 2024 is 365 + 1 - 365 = 1. The result is never negative; equal or reversed dates and months out
// of range give 0.
int BondsCalculator::DaysBetweenPackedDates(PACKED_DATETIME a, PACKED_DATETIME b) const {
    if (a.Value() >= b.Value()) return 0;
    if (a.month < 1 || a.month > 12 || b.month < 1 || b.month > 12) return 0;
    return 365 * (static_cast<int>(b.year) - static_cast<int>(a.year)) + DayOfYear(b) - DayOfYear(a);
}

// Goes month by month, so the day can come back clamped after a short month. GetNextCouponDate
// restores it; CouponPeriodsToMaturity only counts the steps.
uint32_t BondsCalculator::StepCoupon(uint32_t ymd, unsigned couponsPerYear) const {
    const unsigned months = couponsPerYear ? 12 / couponsPerYear : 12;
    PACKED_DATETIME d = YmdToPacked(ymd);
    for (unsigned k = 0; k < months; ++k) AddOneMonth(d);
    return PackedToYmd(d);
}

int BondsCalculator::CouponPeriodsToMaturity(const BondData& bond, uint32_t from) const {
    if (from == 0) return 0;
    uint32_t x = from;
    int n = 0;
    while (x < bond.maturityDate && n < kMaxCouponSteps) {
        const uint32_t next = StepCoupon(x, bond.couponsPerYear);
        if (next <= x) break;  // a step that does not advance ends the count
        x = next;
        ++n;
    }
    // A last step that overshoots maturity is not counted, unless it is the only one. Half-yearly
    // from 20240315, a maturity of 20250315 gives 2; with 20250301 the second step overshoots and
    // the result is 1.
    if (n > 1 && x > bond.maturityDate) --n;
    return n;
}

// Returns the date as yyyymmdd with asDate, otherwise the days elapsed since it. A date before the
// value date gives 0 for a bond with periodic coupons, which callers take as not started.
int BondsCalculator::GetPrevCouponDate(const BondData& bond, PACKED_DATETIME date, bool asDate) const {
    // A session hour past midnight belongs to the next calendar day.
    const bool nextDay = date.hour >= 24;
    date.hour = 0;
    date.minute = 0;
    if (nextDay) AddOneDay(date);
    const uint32_t p = PackedToYmd(date);
    if (bond.couponsPerYear == 0) {
        if (asDate) return static_cast<int>(bond.valueDate);
        return DaysBetweenPackedDates(YmdToPacked(bond.valueDate), date);
    }
    uint32_t x = bond.valueDate;
    if (p < x) return 0;
    uint32_t y = x;
    // Each schedule date is counted from the value date, so that a day clamped to a short
    // month (31 August to 28 February) does not carry into the later dates.
    for (int step = 1; x < p && step < kMaxCouponSteps; ++step) {
        // y trails x by one step, so the walk ends with the last schedule date strictly before p.
        // With a value date of 20240115 and two coupons a year, 20240715 still gives 20240115, and
        // 20240716 gives 20240715.
        y = x;
        const uint32_t next = ScheduleDate(bond.valueDate, step, bond.couponsPerYear);
        // Also catches the value date that ScheduleDate returns past its last year.
        if (next <= x) break;
        x = next;
    }
    if (y % 100 < bond.valueDate % 100) y = WithDay(y, bond.valueDate % 100);
    if (asDate) return static_cast<int>(y);
    return DaysBetween(y, p);
}

// prev has to be a date from GetPrevCouponDate, not its day count. Without periodic coupons the
// next date is the maturity.
int BondsCalculator::GetNextCouponDate(uint32_t prev, const BondData& bond, PACKED_DATETIME date, bool asDate) const {
    if (bond.couponsPerYear == 0) {
        if (asDate) return static_cast<int>(bond.maturityDate);
        return DaysBetweenPackedDates(date, YmdToPacked(bond.maturityDate));
    }
    // No previous coupon (a bond that has not started): no next date to step to.
    if (prev == 0) return 0;
    uint32_t n = StepCoupon(prev, bond.couponsPerYear);
    // A date clamped to a short month returns to the schedule's day where the month has it:
    // the value date's day, not the previous coupon's, which may itself have been clamped.
    const uint32_t scheduleDay = bond.valueDate ? bond.valueDate % 100 : prev % 100;
    // With a value date of 20230831 and prev 20240229, six months on is 20240829; the wanted day
    // is 31, so the result becomes 20240831.
    const uint32_t wantDay = scheduleDay > prev % 100 ? scheduleDay : prev % 100;
    if (n % 100 < wantDay) n = WithDay(n, wantDay);
    if (asDate) return static_cast<int>(n);
    return DaysBetween(PackedToYmd(date), n);
}

// Rewrites the schedule fields of the bond by interest method: 2 pays periodic coupons, 1 pays
// once at maturity, and the remaining cases clear the coupon fields.
void BondsCalculator::FillCouponSchedule(BondData& bond, int year, int month, int day, int hour, int minute,
                                         bool bondFlag) const {
    const uint32_t t = static_cast<uint32_t>(year * 10000 + month * 100 + day);
    // Only d carries the hour, which can move the search for the previous coupon to the next day;
    // the day counts below use t.
    const PACKED_DATETIME d = PACKED_DATETIME::Make(year, month, day, hour, minute);
    // A periodic schedule needs a value date to step from and a step of at least one month.
    if (bondFlag && bond.interestMethod == 2 && IsValidYmd(bond.valueDate) && bond.couponsPerYear <= 12) {
        // Stored in the bond, so later calls see a yearly coupon as well.
        if (bond.couponsPerYear == 0) bond.couponsPerYear = 1;
        // The previous date comes first because the next one is stepped from it.
        bond.prevCouponDate = static_cast<uint32_t>(GetPrevCouponDate(bond, d, true));
        bond.nextCouponDate = static_cast<uint32_t>(GetNextCouponDate(bond.prevCouponDate, bond, d, true));
        bond.daysToMaturity = DaysBetween(t, bond.maturityDate);
        // True when GetPrevCouponDate returned 0, before the value date: nothing has accrued yet.
        if (bond.prevCouponDate < bond.valueDate) {
            bond.prevCouponDate = 0;
            bond.accruedDays = 0;
            bond.accruedInterest = 0;
        } else {
            // Accrual stops at maturity. Face 100 at rate 3 over 73 days gives 100 * 3 * 0.01 * 73
            // / 365 = 0.6.
            const uint32_t until = t < bond.maturityDate ? t : bond.maturityDate;
            bond.accruedDays = static_cast<uint32_t>(DaysBetween(bond.prevCouponDate, until));
            bond.accruedInterest = bond.couponRate == 0
                                       ? 0
                                       : bond.faceValue * bond.couponRate * 0.01 * bond.accruedDays / 365;
        }
        // No coupon date is left up to maturity, so there is nothing to count or discount.
        if (bond.nextCouponDate > bond.maturityDate) {
            bond.nextCouponDate = 0;
            bond.remainingCoupons = 0;
            bond.daysToNextCoupon = 0;
            bond.presentValue = 0;
        } else {
            bond.daysToNextCoupon = static_cast<uint32_t>(DaysBetween(t, bond.nextCouponDate));
            // Counted from the previous coupon, so the upcoming payment is included.
            bond.remainingCoupons = static_cast<uint32_t>(CouponPeriodsToMaturity(bond, bond.prevCouponDate));
            // Discounts at the bond's own coupon rate: a rate of 3 goes in as c = 3 and y = 0.03.
            bond.presentValue =
                PresentValue(bond.faceValue, bond.couponRate, bond.couponRate * 0.01,
                             static_cast<int>(bond.daysToNextCoupon), static_cast<int>(bond.couponsPerYear),
                             static_cast<int>(bond.remainingCoupons));
        }
    } else if (bondFlag && bond.interestMethod == 1) {
        if (bond.valueDate) {
            bond.prevCouponDate = bond.valueDate;
            bond.accruedDays = static_cast<uint32_t>(DaysBetween(bond.valueDate, t));
        }
        if (bond.maturityDate) {
            bond.nextCouponDate = bond.maturityDate;
            bond.daysToMaturity = DaysBetween(t, bond.maturityDate);
            bond.daysToNextCoupon = static_cast<uint32_t>(bond.daysToMaturity);
        }
        bond.remainingCoupons = 1;
        bond.accruedInterest =
            bond.couponRate == 0 ? 0 : bond.faceValue * bond.couponRate * bond.accruedDays / 365 * 0.01;
        bond.presentValue = 0;
    } else {
        bond.prevCouponDate = bond.nextCouponDate = 0;
        bond.accruedDays = bond.daysToNextCoupon = bond.remainingCoupons = 0;
        bond.accruedInterest = bond.presentValue = 0;
        // Kept even without coupons, because SolveYield needs it for interest method 0.
        bond.daysToMaturity = bond.maturityDate ? DaysBetween(t, bond.maturityDate) : 0;
    }
    // DaysBetween passes -1 on for an invalid date; no maturity counts as 0 days.
    if (bond.daysToMaturity < 0) bond.daysToMaturity = 0;
}

// Sums the discounted payments: a part coupon for the days to the next date, the full coupons
// between, then the last coupon with the face value. With c = 3, f = 1, n = 3 and 73 days, the
// amounts 0.6, 3 and 103 are discounted over 0.2, 1.2 and 2.2 periods.
double BondsCalculator::PresentValue(double face, double c, double y, int days, int f, int n) const {
    if (c < 0.0001) return 0;
    if (f <= 0) f = 1;
    const double q = 1 + y / f;
    const double t0 = days / 365.0;
    double v = c * t0 / std::pow(q, f * t0);
    for (int k = 1; k <= n - 2; ++k) v += (c / f) / std::pow(q, f * t0 + k);
    const int m = n >= 2 ? n - 2 : 0;
    v += (c / f + face) / std::pow(q, f * t0 + m + 1);
    return v;
}

// Five yearly coupons, with the face value added to the fifth. At face 100, c = 3 and y = 0.03 the
// price is 100.
double BondsCalculator::NotionalBondPrice(double face, double c, double y) const {
    const double q = 1 + y;
    return c / q + c / (q * q) + c / std::pow(q, 3) + c / std::pow(q, 4) + (c + face) / std::pow(q, 5);
}

// Bisects for the yield at which a five-year bond with coupon 3 costs p. The price falls as the
// yield rises, so lo is kept where the price is at least p and hi where it is lower. For p = 90,
// hi doubles once to 0.06 (price about 87.4), lo stays at 0.03 and the next midpoint is 0.045.
double BondsCalculator::SolveNotionalYield(const BondData*, double p) const {
    if (p < 0.00001) return 0;
    auto price = [&](double y) { return NotionalBondPrice(100, 3, y); };
    double hi = 0.03, lo = 0.03, mid = 0.03;
    for (int k = 0; k < kMaxBracketSteps && price(hi) > p; ++k) hi *= 2;
    for (;;) {
        if (price(lo) >= p) break;
        // At yield 0 the price is 115, so a higher p can never be met; the floor below ends the
        // halving.
        lo /= 2;
        if (lo < 0.0001) break;
    }
    double prev = 0;
    for (int iteration = 1;; ++iteration) {
        if (price(mid) >= p) lo = mid;
        else hi = mid;
        mid = (hi + lo) / 2;
        if (iteration > 100 || std::fabs(mid - prev) < 1e-6) return mid;
        prev = mid;
    }
}

double BondsCalculator::SolveYield(const BondData& bond, double p, PACKED_DATETIME date) const {
    if (p < 0.00001) return 0;
    date.hour = 0;
    date.minute = 0;
    const double dtm = bond.daysToMaturity;
    switch (bond.interestMethod) {
        // Annualises a single repayment: face 100 bought at 98 with 73 days left gives (100 /
        // 98)^5 - 1, about 0.106. On the maturity day the exponent is that of one day, which
        // avoids dividing by 0.
        case 0: return std::pow(bond.faceValue / p, dtm == 0 ? 365.0 : 365.0 / dtm) - 1;
        case 1: {
            if (bond.couponRate == 0) return 0;
            const double r = bond.faceValue + bond.couponRate * dtm / 365;
            return std::pow(r / p, dtm == 0 ? 365.0 : 365.0 / dtm) - 1;
        }
        case 2: {
            if (bond.couponRate == 0) return 0;
            const int rd = GetPrevCouponDate(bond, date, true);
            if (rd <= 0) return 0;
            const int n = CouponPeriodsToMaturity(bond, static_cast<uint32_t>(rd));
            const int d = GetNextCouponDate(static_cast<uint32_t>(rd), bond, date, false);
            // One payment left needs no search: the yield follows directly from the amount due in
            // d days.
            if (n == 1) {
                const double r = bond.faceValue + bond.couponRate * d / 365;
                return std::pow(r / p, d == 0 ? 365.0 : 365.0 / d) - 1;
            }
            if (n < 2) return 0;
            const int f = static_cast<int>(bond.couponsPerYear);
            // Only the yield varies here. The bisection relies on this value falling as y rises.
            auto value = [&](double y) { return PresentValue(bond.faceValue, bond.couponRate, y, d, f, n); };
            // Both ends start at the coupon rate, then hi doubles and lo halves until they enclose
            // the price or reach their limits.
            double hi = bond.couponRate * 0.01, lo = hi;
            for (int k = 0; k < kMaxBracketSteps && value(hi) > p; ++k) hi *= 2;
            for (;;) {
                if (value(lo) >= p) break;
                lo /= 2;
                if (lo < 1e-6) break;
            }
            double mid = (hi + lo) / 2, prev = 0;
            for (int iteration = 1;; ++iteration) {
                const double v = value(mid);
                if (std::fabs(mid - prev) < 1e-6 || iteration > 100) return mid;
                prev = mid;
                if (v >= p) lo = mid;
                else hi = mid;
                mid = (hi + lo) / 2;
            }
        }
        default: return 0;
    }
}

double BondsCalculator::GetYield(const BondData& bond, double price) const { return SolveYield(bond, price, Today()); }

// Use the outputs only after a true result, since some failing paths leave them unwritten.
bool BondsCalculator::GetDurationConvexity(const BondData& bond, double p, bool notional, double& duration,
                                           double& convexity) const {
    // Written as a negation so that NaN is refused too.
    if (!(p >= 0.00001)) return false;
    if (bond.couponRate == 0) {
        duration = convexity = 0;
        return false;
    }
    std::vector<std::pair<double, double>> flows;  // (time in years, amount)
    double y = 0;
    if (notional) {
        const double term = std::isfinite(bond.termYears) ? bond.termYears : 0;
        // The cap is tested before the cast, so a huge term cannot overflow int. A term of 5.9
        // gives 5 flows; one below 1 gives none, and the function then returns false.
        const int n = term <= 0 ? 0 : term >= kMaxDurationPeriods ? kMaxDurationPeriods : static_cast<int>(term);
        y = SolveNotionalYield(&bond, p);
        if (y < 0.00001) return false;
        for (int k = 1; k <= n; ++k) flows.emplace_back(k, k == n ? 103.0 : 3.0);
    } else {
        const PACKED_DATETIME today = Today();
        y = SolveYield(bond, p, today);
        if (!(y >= 0.00001)) return false;
        const int rd = GetPrevCouponDate(bond, today, true);
        if (rd <= 0) return false;
        int n = bond.couponsPerYear == 0 ? 1 : CouponPeriodsToMaturity(bond, static_cast<uint32_t>(rd));
        if (n > kMaxDurationPeriods) n = kMaxDurationPeriods;
        const double f = bond.couponsPerYear;
        const double d = GetNextCouponDate(static_cast<uint32_t>(rd), bond, today, false);
        double t = d / 365;
        // The flows follow the layout of PresentValue, starting with the part coupon.
        flows.emplace_back(t, bond.couponRate * d / 365);
        if (f > 0) {
            for (int k = 1; k <= n - 2; ++k) {
                t = (d + k * 365 / f) / 365;
                flows.emplace_back(t, bond.couponRate / f);
            }
            // t still holds the time of the last plain coupon, so the repayment falls one period
            // later. With d = 73, f = 1 and n = 3 the times are 0.2, 1.2 and 2.2.
            flows.emplace_back(t + 1 / f, bond.couponRate / f + bond.faceValue);
        }
    }
    std::vector<double> pv(flows.size());
    for (size_t i = 0; i < flows.size(); ++i) pv[i] = flows[i].second / std::pow(1 + y, flows[i].first);
    double s = 0, st = 0, stt = 0;
    for (size_t i = 0; i < flows.size(); ++i) {
        // Two negligible flows in a row end the sum. One alone does not: a coupon due today makes
        // the first flow 0, and the later ones still count.
        if (pv[i] <= 0.00001 && i + 1 < flows.size() && pv[i + 1] <= 0.00001) break;
        const double t = flows[i].first;
        s += pv[i];
        st += t * pv[i];
        stt += t * (t + 1) * pv[i];
    }
    if (s == 0) {
        duration = 0;
        return false;
    }
    // The time average is divided by 1 + y, which makes this the modified duration. A single flow
    // at t = 1 with y = 0.03 gives 1 / 1.03, about 0.971, and a convexity of 2 / 1.0609, about
    // 1.885.
    duration = st / (1 + y) / s;
    convexity = stt / ((1 + y) * (1 + y)) / s;
    return true;
}

double BondsCalculator::GetNetBasis(const STKPTR& bondStk, const STKPTR& futuresStk, int32_t price,
                                    int32_t fallback) const {
    const IDS* bond = GetNameRecord(bondStk);
    const IDS* futures = GetNameRecord(futuresStk);
    const EXTNAME* futuresExt = GetExtNameRecord(futuresStk);
    const BondsDataCenter* center = GetBondsDataCenter();
    if (!bond || !futures || !futuresExt || !center) return 0;
    const BondData* data = center->GetBondData(bondStk);
    if (!data) return 0;
    const double factor = center->GetConversionFactor(bondStk, futuresStk);
    if (factor == 0) return 0;
    // Market prices are looked up only if the caller gave neither value.
    if (price == 0 && fallback == 0) {
        const REALDATA* real = GetRealRecord(bondStk);
        price = real ? ValueOrZero(real->lastPrice) : 0;
        fallback = GetRefPrice(bond);
    }
    const REALDATA* futuresReal = GetRealRecord(futuresStk);
    int32_t futuresPrice = futuresReal ? ValueOrZero(futuresReal->lastPrice) : 0;
    if (futuresPrice == 0) futuresPrice = ValueOrZero(GetRefPrice(futures));
    if (futuresPrice == 0) return 0;
    const int32_t bondPrice = ValueOrZero(price != 0 ? price : fallback);
    if (bondPrice == 0) return 0;
    // Prices are integers scaled by priceScale, which is the divisor below.
    if (bond->priceScale == 0 || futures->priceScale == 0) return 0;
    const double b = static_cast<double>(bondPrice) / bond->priceScale;
    const double f = static_cast<double>(futuresPrice) / futures->priceScale;
    char code[sizeof futuresExt->code];
    std::memcpy(code, futuresExt->code, sizeof code);
    // Guarantees a terminated string even if the code fills its whole array.
    code[sizeof code - 1] = 0;
    const PACKED_DATETIME last = GetLastTradingDay(GetMarketId(futuresStk.marketIndex), code, false);
    if (!IsValidPackedDate(last)) return 0;
    const int days = DaysBetweenPackedDates(Today(), last);
    // With b = 101, f = 100, factor 0.98, rate 3.65 and 9 days left: 101 - 98 - 10 * 3.65 / 365 =
    // 2.9.
    return b - f * factor - (days + 1) * data->couponRate / 365;
}

double BondsCalculator::GetBasisReturn(const STKPTR& bondStk, const STKPTR& futuresStk, int32_t price,
                                       int32_t fallback) const {
    const double net = GetNetBasis(bondStk, futuresStk, price, fallback);
    if (net == 0) return 0;
    const EXTNAME* ext = GetExtNameRecord(futuresStk);
    if (!ext) return 0;
    char code[sizeof ext->code];
    std::memcpy(code, ext->code, sizeof code);
    code[sizeof code - 1] = 0;
    const PACKED_DATETIME last = GetLastTradingDay(GetMarketId(futuresStk.marketIndex), code, false);
    const int days = IsValidPackedDate(last) ? DaysBetweenPackedDates(Today(), last) : 0;
    // The sign turns, so a negative basis becomes a gain, scaled to a year in price units. A basis
    // of 2.9 with 9 days left gives -2.9 / 10 * 365 = -105.85. The added day keeps the divisor
    // above 0 on the last trading day.
    return -net / (days + 1) * 365;
}
