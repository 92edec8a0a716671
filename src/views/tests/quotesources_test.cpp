// The quote fields over the landed option and bond calculators: a bond with its accrued
// interest, net basis and basis return against the treasury future of its month, an option's
// figures, and the fields that stay empty where the calculators have nothing.
#include "views/quotesources.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "../../../marketdata/tests/support/testmarkets.h"
#include "analytics/analytics.h"
#include "analytics/bondscalculator.h"
#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/datacenter.h"
#include "plat/plat_test.h"
#include "support/viewfix.h"

namespace {

using testmarkets::Category;

// Beijing is eight hours ahead of UTC without summer time, so noon there is 04:00 UTC. timegm
// reads the fields as UTC whatever time zone the machine is set to, and the result is turned into
// milliseconds. The tm fields count years from 1900 and months from 0.
uint64_t BeijingNoon(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 4;
    return uint64_t(timegm(&t)) * 1000;
}

// Reads a field for a direct comparison. An empty field becomes NaN, which is equal to nothing, so
// a check against a number fails without a separate look at the return code; tests that expect an
// empty field use the flag instead.
double Field(const STKPTR& c, int field, bool* present = nullptr) {
    double v = -12345;
    const int got = GetQuoteFieldValue(c, field, &v);
    if (present) *present = got != 0;
    return got ? v : NAN;
}

// Market 2300 holds TF1509 (treasury futures), 1000 the bond 019566, 2000 an option O on U.
class CalcSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewfix::Reset();
        DataCenter::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        // The position in this list is the market index that AddContract takes below: 0 for the
        // futures, 1 for the bond, 2 for the option and its underlying. The third market has two
        // categories, and the option goes into the second.
        testmarkets::Install({testmarkets::Info(2300, 1, "ZJ", 8, {Category(0x66)}),
                              testmarkets::Info(1000, 0, "SH", 8, {Category(202)}),
                              testmarkets::Info(2000, 1, "SQ", 8, {Category(100), Category(110)})});
        futures = STKPTR(testmarkets::AddContract(0, "TF1509", 0, 1000));
        std::strcpy(GetExtNameRecord(futures)->code, "TF1509");
        bond = STKPTR(testmarkets::AddContract(1, "019566", 0, 100));
        under = STKPTR(testmarkets::AddContract(2, "U", 0, 1));
        option = STKPTR(testmarkets::AddContract(2, "O", 1, 1));
        // The raw prices are divided by the scale given when the contract was added: 97000 over
        // 1000 is 97.0 for the future and 10150 over 100 is 101.5 for the bond.
        GetRealRecord(futures)->lastPrice = 97000;
        GetRealRecord(bond)->lastPrice = 10150;
        GetRealRecord(under)->lastPrice = 105;
        GetRealRecord(option)->lastPrice = 7;
        InstallOptionsAndBonds();
        BondsDataCenter* bonds = GetBondsDataCenter();
        ASSERT_NE(bonds, nullptr);
        BondData& b = bonds->bonds[bond];
        b.stk = bond;
        b.couponRate = 3.5;
        b.accruedInterest = 1.25;
        // The two tables are keyed the opposite way round: the factor by bond and then future, the
        // deliverable set by future and then bond. Both need their entry for the pair.
        bonds->conversionFactors[bond][futures] = 1.04;
        bonds->deliverableBonds[futures].insert(bond);
        OptionsDataCenter* options = GetOptionsDataCenter();
        ASSERT_NE(options, nullptr);
        options->underlyingOf[option] = under;
        options->optionsOf[under].insert(option);
        OptionsData& d = options->optionsData[option];
        d.categoryType = 110;
        // With this sign the intrinsic value is the underlying less the strike, 105 - 100 = 5, so
        // -1 stands for a call here.
        d.callPutSign = -1;
        d.strikeRaw = 100;
        d.strikeDivisor = 1;
        d.exerciseRatio = 1;
        // The basis figures depend on the number of days left, so the clock is fixed before any
        // field is read. With the real date the expected numbers would change from day to day.
        plat::test::setFakeWallClock(BeijingNoon(2015, 6, 4));  // 99 days before 11 September
        InstallCalcQuoteFieldSources();
    }
    void TearDown() override {
        // The quote fields let go of the calculators first, before the calculators and their data
        // are taken down.
        SetQuoteFieldSources(nullptr);
        plat::test::setFakeWallClock(0);
        DataCenter::ReleaseInstance();
        UninstallOptionsAndBonds();
        viewfix::Reset();
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    STKPTR futures, bond, under, option;
};

TEST_F(CalcSourcesTest, BondFieldsComeFromTheBondCentreAndCalculator) {
    BondsCalculator& calc = *CalcCenter::GetInstance()->GetBonds();
    const BondData& b = *GetBondsDataCenter()->GetBondData(bond);
    EXPECT_DOUBLE_EQ(Field(bond, 63), 1.25);
    EXPECT_DOUBLE_EQ(Field(bond, 64), 101.5 + 1.25);
    bool present = false;
    const double y = Field(bond, 62, &present);
    // The comparison is made just for a finite yield, since an infinite or undefined one is not
    // shown. The field is the calculator's figure times 100, a percentage.
    if (std::isfinite(calc.GetYield(b, 101.5))) {
        EXPECT_TRUE(present);
        EXPECT_DOUBLE_EQ(y, calc.GetYield(b, 101.5) * 100.0);
    }
    // TF of month 09 is TF1509: fields 68 (net basis) and 72 (basis return).
    EXPECT_NEAR(Field(bond, 68), -0.338904, 1e-6);
    EXPECT_NEAR(Field(bond, 72), 1.237, 1e-3);
    EXPECT_NEAR(Field(bond, 68), calc.GetNetBasis(bond, futures, 0, 0), 1e-12);
    // No TF of month 03 and no T contract at all: empty.
    for (int f : {66, 67, 69, 70, 91, 93, 95, 97}) {
        Field(bond, f, &present);
        EXPECT_FALSE(present) << f;
    }
    // The option's fields on a bond: empty.
    for (int f : {74, 75, 81, 82, 85, 86}) {
        Field(bond, f, &present);
        EXPECT_FALSE(present) << f;
    }
    // Without the conversion factor the basis is missing: empty.
    GetBondsDataCenter()->conversionFactors[bond][futures] = 0;
    Field(bond, 68, &present);
    EXPECT_FALSE(present);
}

TEST_F(CalcSourcesTest, OptionFieldsComeFromTheOptionCalculator) {
    const OptionsCalculator& calc = *CalcCenter::GetInstance()->GetOptions();
    EXPECT_DOUBLE_EQ(Field(option, 74), 5.0);    // intrinsic value: 105 - 100
    EXPECT_DOUBLE_EQ(Field(option, 75), 2.0);    // time value: 7 - 5
    EXPECT_DOUBLE_EQ(Field(option, 81), 100.0);  // strike
    struct Case {
        int field;
        std::function<bool(double&)> get;
    };
    // The expected values come from the calculator itself, so this table checks that a field
    // number is wired to the right figure, not that the figure is correct.
    const Case cases[] = {{82, [&](double& v) { return calc.GetLeverage(option, v); }},
                          {83, [&](double& v) { return calc.GetPremiumRate(option, v); }},
                          {84, [&](double& v) { return calc.GetHistoricalVolatility(option, v); }},
                          {85, [&](double& v) { return calc.GetImpliedVolatility(option, v); }},
                          {86, [&](double& v) { return calc.GetDelta(option, v); }},
                          {87, [&](double& v) { return calc.GetEffectiveLeverage(option, v); }}};
    double leverage = 0;
    // The loop below also accepts fields that are empty on both sides. This call makes sure that
    // at least the leverage has a value, so the loop cannot pass on empty fields alone.
    ASSERT_TRUE(calc.GetLeverage(option, leverage));  // at least one of them is shown
    EXPECT_DOUBLE_EQ(Field(option, 82), leverage);
    for (const Case& c : cases) {
        double expect = 0;
        // A calculator may report success with an infinite or undefined number. The field must be
        // empty then, so success alone is not enough.
        const bool has = c.get(expect) && std::isfinite(expect);
        bool present = false;
        const double v = Field(option, c.field, &present);
        EXPECT_EQ(present, has) << c.field;
        if (has) {
            EXPECT_DOUBLE_EQ(v, expect) << c.field;
        }
    }
    // The bond fields on an option: empty.
    bool present = true;
    Field(option, 63, &present);
    EXPECT_FALSE(present);

    CalcQuoteFieldSources sources;
    int ratio = 0, style = -1;
    EXPECT_TRUE(sources.GetExerciseRatio(option, ratio));
    EXPECT_EQ(ratio, 1);
    EXPECT_EQ(sources.GetExerciseStyle(option, style), calc.GetExerciseStyle(option, style));
    EXPECT_FALSE(sources.GetExerciseRatio(bond, ratio));
    double v = 0;
    // The underlying is a known contract but not an option, so asking for its strike must fail and
    // not return 0.
    EXPECT_FALSE(sources.GetOptionValue(QuoteFieldSources::Strike, under, v));  // no option
    STKPTR found;
    // The lookup takes the product code and a two-digit month, and finds TF1509 for month 09. The
    // code must match as a whole: asking for T must not return the TF contract.
    EXPECT_TRUE(sources.FindFuturesContract("TF", "09", found));
    EXPECT_EQ(found, futures);
    EXPECT_FALSE(sources.FindFuturesContract("T", "09", found));
    // Out of the money: intrinsic value 0, still shown; the strike of 0 is empty.
    GetRealRecord(under)->lastPrice = 95;
    // 95 - 100 is negative and is cut off at 0. Field returns NaN for an empty field, so this
    // comparison also proves that the 0 is shown.
    EXPECT_DOUBLE_EQ(Field(option, 74), 0.0);
    GetOptionsDataCenter()->optionsData[option].strikeRaw = 0;
    Field(option, 81, &present);
    EXPECT_FALSE(present);
}

}  // namespace
