// BondsCalculator: calculator type 3. Coupon schedules, accrued interest, yields, duration and
// convexity of treasury bonds, the notional bond of treasury futures, and net basis and basis
// return of a deliverable bond against a futures contract.
#pragma once

#include <cstdint>

#include "analytics/commoncalculator.h"
#include "marketdata/market.h"

struct BondData;

class BondsCalculator : public CommonCalculator {
public:
    BondsCalculator() = default;
    ~BondsCalculator() override = default;

    // Days from the first packed date to the second (365-day years); 0 when the first is not
    // earlier or a month is outside 1..12.
    int DaysBetweenPackedDates(PACKED_DATETIME first, PACKED_DATETIME second) const;

    // Fills the schedule fields of the record as of the given local date and time. Periodic
    // coupons need the bond flag, a valid value date and at most 12 coupons a year; any other
    // record gets only its days to maturity.
    void FillCouponSchedule(BondData& bond, int year, int month, int day, int hour, int minute,
                            bool bondFlag) const;
    // yyyymmdd of the latest coupon date before the date (asDate), or the days from it.
    int GetPrevCouponDate(const BondData& bond, PACKED_DATETIME date, bool asDate) const;
    // yyyymmdd of the coupon date after prev (asDate), or the days from the date to it.
    int GetNextCouponDate(uint32_t prev, const BondData& bond, PACKED_DATETIME date, bool asDate) const;
    // Coupon periods from a coupon date to maturity.
    int CouponPeriodsToMaturity(const BondData& bond, uint32_t from) const;

    double PresentValue(double face, double couponRate, double yield, int daysToNextCoupon, int couponsPerYear,
                        int count) const;
    // Five annual periods whatever the term of the futures contract.
    double NotionalBondPrice(double face, double coupon, double yield) const;
    double SolveNotionalYield(const BondData* bond, double price) const;
    double GetNotionalYield(const BondData& bond, double price) const { return SolveNotionalYield(&bond, price); }
    double SolveYield(const BondData& bond, double price, PACKED_DATETIME date) const;
    double GetYield(const BondData& bond, double price) const;
    bool GetDurationConvexity(const BondData& bond, double price, bool notional, double& duration,
                              double& convexity) const;

    // Prices are raw integers of the bond's quote (0 = not given): the first when given, else
    // the second; with neither, the bond's last and reference prices. 0 when data is missing.
    double GetNetBasis(const STKPTR& bond, const STKPTR& futures, int32_t price, int32_t fallback) const;
    // The annualised basis return of the same net basis: -N / (days + 1) x 365.
    double GetBasisReturn(const STKPTR& bond, const STKPTR& futures, int32_t price, int32_t fallback) const;

    // The local date (time cleared), packed.
    static PACKED_DATETIME Today();

private:
    // Moves a yyyymmdd date one coupon step on (12 / couponsPerYear months).
    uint32_t StepCoupon(uint32_t ymd, unsigned couponsPerYear) const;
};
