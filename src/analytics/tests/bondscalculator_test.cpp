// Bond analytics: yields, duration and convexity, coupon schedules, net basis and basis return.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "analytics/analytics.h"
#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "marketdata/datacenter.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"
#include "plat/test_clock.h"
#include "support/beijingclock.h"

namespace {

using testmarkets::Category;

// Noon of a Beijing date, as UTC milliseconds.

BondData Coupon(uint32_t value, uint32_t maturity, double rate, uint32_t perYear) {
    // Dates are yyyymmdd numbers and the rate is in percent of the face of 100. interestMethod 2
    // makes it a bond with periodic coupons.
    BondData b;
    b.valueDate = value;
    b.maturityDate = maturity;
    b.faceValue = 100;
    b.couponRate = rate;
    b.interestMethod = 2;
    b.couponsPerYear = perYear;
    return b;
}

// The calculator runs here without markets or a data centre, since each test passes in its own
// bonds and dates.
class BondsCalculatorTest : public ::testing::Test {
protected:
    void TearDown() override { plat::test::restoreHostClock(); }
    BondsCalculator calc;
};

// The notional bond is worked as five yearly coupons of 3 on a face of 100. Discounted at
// 0.033306, the coupons are worth 13.61 and the face 84.89, together the price of 98.5.
TEST_F(BondsCalculatorTest, NotionalYieldDurationAndConvexity) {
    BondData notional;
    EXPECT_DOUBLE_EQ(calc.SolveNotionalYield(&notional, 100), 0.03);
    EXPECT_NEAR(calc.SolveNotionalYield(&notional, 98.5), 0.033306, 2e-6);
    // Undiscounted, five coupons and the face add up to 115, so that price needs a yield of about
    // zero. At 150 no yield from zero up fits, and the solver returns the same small value.
    EXPECT_NEAR(calc.SolveNotionalYield(&notional, 115), 0.0000595, 2e-7);
    EXPECT_NEAR(calc.SolveNotionalYield(&notional, 150), 0.0000595, 2e-7);
    EXPECT_EQ(calc.SolveNotionalYield(&notional, 0.000001), 0);
    EXPECT_NEAR(calc.GetNotionalYield(notional, 98.5), 0.033306, 2e-6);
    EXPECT_NEAR(calc.NotionalBondPrice(100, 3, 0.03), 100.0, 1e-9);

    notional.couponRate = 3;
    notional.termYears = 5;
    double duration = 0, convexity = 0;
    // At par the yield is 3 percent and the modified duration equals the five-year annuity, (1 - 1
    // / 1.03^5) / 0.03 = 4.5797. Convexity sums t(t+1) times each payment discounted over t+2
    // years and divides by the price: 2615.2 / 100 = 26.152.
    ASSERT_TRUE(calc.GetDurationConvexity(notional, 100, true, duration, convexity));
    EXPECT_NEAR(duration, 4.5797, 1e-4);
    EXPECT_NEAR(convexity, 26.152, 1e-3);
    // No price, no coupon, a term that is no number.
    duration = convexity = 7;
    EXPECT_FALSE(calc.GetDurationConvexity(notional, 0, true, duration, convexity));
    EXPECT_EQ(duration, 7);
    notional.termYears = NAN;
    EXPECT_FALSE(calc.GetDurationConvexity(notional, 100, true, duration, convexity));
    notional.couponRate = 0;
    EXPECT_FALSE(calc.GetDurationConvexity(notional, 100, true, duration, convexity));
    // The marker 7 survived the zero price but is gone by now, so a refused call may or may not
    // overwrite its outputs. Callers have to go by the return value.
    EXPECT_EQ(duration, 0);
}

TEST_F(BondsCalculatorTest, YieldsByInterestMethod) {
    BondData discount;
    discount.faceValue = 100;
    discount.interestMethod = 0;
    discount.daysToMaturity = 182;
    const PACKED_DATETIME day = PACKED_DATETIME::Make(2015, 6, 4);
    // The gain is compounded to a year: (100 / 98) to the power 365 / 182, less 1, is 0.041348.
    // Scaling 2 / 98 in proportion would give 0.040928 and miss the tolerance.
    EXPECT_NEAR(calc.SolveYield(discount, 98, day), 0.041348, 1e-6);
    EXPECT_EQ(calc.SolveYield(discount, 0, day), 0);
    discount.interestMethod = 7;
    EXPECT_EQ(calc.SolveYield(discount, 98, day), 0);

    // The copy carries over the face of 100 but also method 7, so the method is set again. With
    // exactly 365 days left, 3.65 on a price of 100 gives 0.0365, compounded or not.
    BondData atMaturity = discount;
    atMaturity.interestMethod = 1;
    atMaturity.couponRate = 3.65;
    atMaturity.daysToMaturity = 365;
    EXPECT_NEAR(calc.SolveYield(atMaturity, 100, day), 0.0365, 1e-12);

    // A periodic bond priced at par yields its coupon.
    BondData periodic = Coupon(20140601, 20190601, 4, 1);
    // The tolerance is wide because the day lies three days into a coupon period, so the yield is
    // only near the coupon rate.
    EXPECT_NEAR(calc.SolveYield(periodic, 100, day), 0.04, 2e-3);
    EXPECT_GT(calc.SolveYield(periodic, 95, day), calc.SolveYield(periodic, 100, day));
    // Not started: no previous coupon date, no yield.
    BondData future = Coupon(20160101, 20210101, 4, 1);
    EXPECT_EQ(calc.SolveYield(future, 100, day), 0);
}

TEST_F(BondsCalculatorTest, CouponScheduleAsOfTheLoadDate) {
    // At 3.65 a year one day accrues 3.65 / 365 = 0.01, so the three days from 1 to 4 June give
    // 0.03. The last argument is the bond flag that asks for the full schedule.
    BondData b = Coupon(20140601, 20190601, 3.65, 1);
    calc.FillCouponSchedule(b, 2015, 6, 4, 10, 0, true);
    EXPECT_EQ(b.prevCouponDate, 20150601u);
    EXPECT_EQ(b.nextCouponDate, 20160601u);
    EXPECT_EQ(b.accruedDays, 3u);
    EXPECT_NEAR(b.accruedInterest, 0.03, 1e-12);
    EXPECT_EQ(b.daysToNextCoupon, 362u);
    // 1 June of 2016, 2017, 2018 and 2019 remain, so the payment on the maturity date is counted.
    // Days to maturity are the 362 to the next coupon plus three periods of 365.
    EXPECT_EQ(b.remainingCoupons, 4u);
    EXPECT_EQ(b.daysToMaturity, 3 * 365 + 362);
    EXPECT_GT(b.presentValue, 0);

    // A session hour past midnight counts for the next day.
    EXPECT_EQ(calc.GetPrevCouponDate(b, PACKED_DATETIME::Make(2016, 6, 1, 25, 30), true), 20160601);
    // Hour 25 of 1 June is 01:30 on 2 June, which puts the coupon date behind it. At 23:30 it is
    // still the coupon day itself.
    EXPECT_EQ(calc.GetPrevCouponDate(b, PACKED_DATETIME::Make(2016, 6, 1, 23, 30), true), 20150601);  // on a coupon date: the one before

    // A bond that has not started.
    BondData later = Coupon(20160101, 20210101, 3, 2);
    calc.FillCouponSchedule(later, 2015, 6, 4, 10, 0, true);
    EXPECT_EQ(later.prevCouponDate, 0u);
    EXPECT_EQ(later.accruedDays, 0u);
    EXPECT_EQ(later.accruedInterest, 0);
    // Without a previous coupon there is no next one to count from: no date, no days.
    EXPECT_EQ(later.nextCouponDate, 0u);
    EXPECT_EQ(later.daysToNextCoupon, 0u);
    EXPECT_EQ(later.remainingCoupons, 0u);

    // The next coupon date lies after maturity.
    BondData ending = Coupon(20140601, 20150901, 3, 1);
    // Counting on from 1 June 2015 gives 1 June 2016, nine months past maturity, so the next date
    // and what is derived from it stay 0.
    calc.FillCouponSchedule(ending, 2015, 6, 4, 10, 0, true);
    EXPECT_EQ(ending.nextCouponDate, 0u);
    EXPECT_EQ(ending.daysToNextCoupon, 0u);
    EXPECT_EQ(ending.remainingCoupons, 0u);
    EXPECT_EQ(ending.presentValue, 0);

    // Without the bond flag only the days to maturity are set.
    BondData notional = Coupon(0, 20150911, 3, 1);
    calc.FillCouponSchedule(notional, 2015, 6, 4, 10, 0, false);
    // 26 days of June, 31 of July, 31 of August and 11 of September make 99. The value date of 0
    // does not matter on this path.
    EXPECT_EQ(notional.daysToMaturity, 99);
    EXPECT_EQ(notional.prevCouponDate, 0u);
    EXPECT_EQ(notional.remainingCoupons, 0u);
    BondData past = Coupon(0, 20150101, 3, 1);
    calc.FillCouponSchedule(past, 2015, 6, 4, 10, 0, false);
    // A maturity already behind the load date is held at 0 and does not turn negative.
    EXPECT_EQ(past.daysToMaturity, 0);

    // 0 coupons a year counts as one.
    BondData zero = Coupon(20140601, 20190601, 3, 0);
    calc.FillCouponSchedule(zero, 2015, 6, 4, 10, 0, true);
    // The fill writes the 1 back into the caller's record, so later calculations on it see one
    // coupon a year too.
    EXPECT_EQ(zero.couponsPerYear, 1u);
    EXPECT_EQ(zero.prevCouponDate, 20150601u);
}

TEST_F(BondsCalculatorTest, AValueDateOnTheThirtyFirstKeepsItsDay) {
    // Half-yearly from 31 August: 28/29 February and 31 August.
    BondData b = Coupon(20130831, 20230831, 3, 2);
    // The day has to come from the value date at each step. Counting on from a shortened 28
    // February would give 28 August instead of the 31st.
    calc.FillCouponSchedule(b, 2015, 9, 10, 10, 0, true);
    EXPECT_EQ(b.prevCouponDate, 20150831u);
    EXPECT_EQ(b.nextCouponDate, 20160229u);
    BondData march = Coupon(20130831, 20230831, 3, 2);
    calc.FillCouponSchedule(march, 2016, 3, 10, 10, 0, true);
    EXPECT_EQ(march.prevCouponDate, 20160229u);
    EXPECT_EQ(march.nextCouponDate, 20160831u);
    // Days just before a 31 August coupon, once the schedule has passed a short February: the
    // previous coupon is still the February one, and on the coupon day itself (as on any coupon
    // date) the one before it.
    struct {
        // Accrued days run from 28 February 2015: 182 by 29 August and the full 184 on the 31st,
        // where the old period still holds. A day later the count starts again at 1.
        int month, day;
        uint32_t prev, next, accrued;
    } const nearCoupon[] = {
        {8, 29, 20150228, 20150831, 182},
        {8, 30, 20150228, 20150831, 183},
        {8, 31, 20150228, 20150831, 184},
        {9, 1, 20150831, 20160229, 1},
    };
    for (const auto& c : nearCoupon) {
        SCOPED_TRACE(c.month * 100 + c.day);
        BondData near = Coupon(20130831, 20230831, 3, 2);
        calc.FillCouponSchedule(near, 2015, c.month, c.day, 10, 0, true);
        EXPECT_EQ(near.prevCouponDate, c.prev);
        EXPECT_EQ(near.nextCouponDate, c.next);
        EXPECT_EQ(near.accruedDays, c.accrued);
    }
    // Quarterly from 31 January: 30 April, 31 July, 31 October.
    BondData q = Coupon(20150131, 20200131, 3, 4);
    calc.FillCouponSchedule(q, 2015, 8, 5, 10, 0, true);
    EXPECT_EQ(q.prevCouponDate, 20150731u);
    EXPECT_EQ(q.nextCouponDate, 20151031u);
    // The same record is filled again for an earlier day, and its dates move back from 31 July to
    // 30 April. A fill must not build on the results of the previous one.
    calc.FillCouponSchedule(q, 2015, 6, 5, 10, 0, true);
    EXPECT_EQ(q.prevCouponDate, 20150430u);
    EXPECT_EQ(q.nextCouponDate, 20150731u);
}

TEST_F(BondsCalculatorTest, RecordsWithoutAUsableScheduleEnd) {
    // The cases cover a missing value date, a 31 February, dates at the far ends of the range and
    // too many coupons a year. With 13 or 255, 12 / perYear is 0 whole months, and a schedule
    // stepping by that would never advance. The last case is an ordinary monthly bond.
    struct Case {
        uint32_t value, maturity, perYear;
    } cases[] = {
        {0, 20200101, 2},           {20150231, 20200101, 2},  {20140101, 20200101, 13},
        {20140101, 20200101, 255},  {20140101, 0xFFFFFFFFu, 12}, {20140101, 99991231, 1},
        {10101, 20200101, 12},      {20140101, 20200101, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.maturity) + " " + std::to_string(c.perYear));
        BondData b = Coupon(c.value, c.maturity, 3, c.perYear);
        calc.FillCouponSchedule(b, 2015, 6, 4, 10, 0, true);
        EXPECT_GE(b.daysToMaturity, 0);
        double d = 0, cx = 0;
        // The results are not checked: these calls only have to return, whatever the fill left in
        // the record.
        calc.GetDurationConvexity(b, 100, false, d, cx);
        calc.SolveYield(b, 99, PACKED_DATETIME::Make(2015, 6, 4));
    }
    BondData invalid = Coupon(0, 20200101, 3, 2);
    calc.FillCouponSchedule(invalid, 2015, 6, 4, 10, 0, true);
    EXPECT_EQ(invalid.prevCouponDate, 0u);
    EXPECT_EQ(invalid.remainingCoupons, 0u);
    EXPECT_EQ(invalid.couponsPerYear, 2u);
}

// Net basis and basis return of a bond of market 1000 against TF1509 of market 2300.
class NetBasisTest : public ::testing::Test {
protected:
    // State left by an earlier test is dropped before the new markets go in. The market list fixes
    // the indexes used below: 0 for the futures, 1 for the bond.
    void SetUp() override {
        DataCenter::ReleaseInstance();
        DestroyAllMarkets();
        testmarkets::Install({testmarkets::Info(2300, 1, "ZJ", 8, {Category(0x66)}),
                              testmarkets::Info(1000, 0, "SH", 8, {Category(202)})});
        futures = STKPTR(testmarkets::AddContract(0, "TF1509", 0, 1000));
        std::strcpy(GetExtNameRecord(futures)->code, "TF1509");
        bond = STKPTR(testmarkets::AddContract(1, "019566", 0, 100));
        // Prices are integers times the contract's scale: 97000 / 1000 is 97.00 for the futures
        // and 10150 / 100 is 101.50 for the bond.
        GetRealRecord(futures)->lastPrice = 97000;
        GetRealRecord(bond)->lastPrice = 10150;
        InstallOptionsAndBonds();
        center = GetBondsDataCenter();
        ASSERT_NE(center, nullptr);
        BondData& b = center->bonds[bond];
        b.stk = bond;
        b.couponRate = 3.5;
        // The centre is filled by hand instead of by Load. Conversion factors are keyed by the
        // bond first and the futures second.
        center->conversionFactors[bond][futures] = 1.04;
        center->deliverableBonds[futures].insert(bond);
        plat::test::useFakeClock(beijingclock::Noon(2015, 6, 4));  // 99 days before 11 September
    }
    void TearDown() override {
        plat::test::restoreHostClock();
        DataCenter::ReleaseInstance();
        UninstallOptionsAndBonds();
        DestroyAllMarkets();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    STKPTR futures, bond;
    BondsDataCenter* center = nullptr;
    // This reference is bound when the fixture is constructed, before SetUp runs, so the
    // calculator must stay the same object while SetUp installs the rest.
    BondsCalculator& calc = *CalcCenter::GetInstance()->GetBonds();
};

TEST_F(NetBasisTest, NetBasisAndBasisReturnAgree) {
    // The basis is 101.50 - 97.00 * 1.04 = 0.62. The coupon carried over 100 days, one more than
    // the 99 to the last trading day, is 3.5 * 100 / 365 = 0.958904, which leaves -0.338904. The
    // return turns the sign and scales to a year: 0.338904 / 100 * 365 = 1.237.
    EXPECT_NEAR(calc.GetNetBasis(bond, futures, 0, 0), -0.338904, 1e-6);
    EXPECT_NEAR(calc.GetBasisReturn(bond, futures, 0, 0), 1.237, 1e-3);
    // Given prices: the first when set, else the second.
    EXPECT_NEAR(calc.GetNetBasis(bond, futures, 10250, 10150), 0.661096, 1e-6);
    EXPECT_NEAR(calc.GetNetBasis(bond, futures, 0, 10250), 0.661096, 1e-6);
    EXPECT_NEAR(calc.GetBasisReturn(bond, futures, 10250, 0), -0.661096 / 100 * 365, 1e-6);
    // The reference price stands in for a missing last price.
    GetRealRecord(futures)->lastPrice = 0;
    // Both reference fields get the same price, so the check holds whichever of them is read.
    GetRealRecord(futures)->prevSettlement = 97000;
    GetRealRecord(futures)->prevClose = 97000;
    EXPECT_NEAR(calc.GetNetBasis(bond, futures, 0, 0), -0.338904, 1e-6);
}

TEST_F(NetBasisTest, MissingDataGivesZero) {
    EXPECT_EQ(calc.GetNetBasis(futures, bond, 0, 0), 0);  // the arguments swapped
    EXPECT_EQ(center->GetConversionFactor(futures, bond), 0);
    EXPECT_DOUBLE_EQ(center->GetConversionFactor(bond, futures), 1.04);
    // The bond has no reference price set in this fixture, so nothing can stand in for its last
    // price. Each input is restored before the next one is broken, which keeps a single cause per
    // check.
    GetRealRecord(bond)->lastPrice = 0;
    EXPECT_EQ(calc.GetNetBasis(bond, futures, 0, 0), 0);
    EXPECT_EQ(calc.GetBasisReturn(bond, futures, 0, 0), 0);
    GetRealRecord(bond)->lastPrice = 10150;
    GetNameRecord(bond)->priceScale = 0;
    EXPECT_EQ(calc.GetNetBasis(bond, futures, 0, 0), 0);
    GetNameRecord(bond)->priceScale = 100;
    std::strcpy(GetExtNameRecord(futures)->code, "TF15");  // no valid last trading day
    EXPECT_EQ(calc.GetNetBasis(bond, futures, 0, 0), 0);
    std::strcpy(GetExtNameRecord(futures)->code, "TF1509");
    center->conversionFactors[bond][futures] = 0;
    EXPECT_EQ(calc.GetNetBasis(bond, futures, 0, 0), 0);
    // The factor is put back after the bonds are cleared, so the missing bond record alone has to
    // produce the 0.
    center->bonds.clear();
    center->conversionFactors[bond][futures] = 1.04;
    EXPECT_EQ(calc.GetNetBasis(bond, futures, 0, 0), 0);
}

}  // namespace
