// Option figures from hand-made option records, and the pushed-field writers.
#include <gtest/gtest.h>

#include "marketdata/codemap.h"

#include <cmath>
#include <string>

#include "analytics/analytics.h"
#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"

namespace {

using testmarkets::Category;

// Fixture with one market holding an underlying U and an option O on it, linked by hand in the
// options centre. O starts as a call with strike 100 / 1 and ratio 1; the tests change its record
// through Data() and the quotes through Prices(), then ask calc or the centre. Throughout, a
// callPutSign of -1 is a call, 1 a put, and 0 neither.
class OptionAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Left-over centres and markets go first, then the market and contracts are made, and only
        // then is the options centre fetched, as its maps are keyed by those contracts.
        DataCenter::ReleaseInstance();
        DestroyAllMarkets();
        testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 8, {Category(100), Category(110), Category(112)})});
        // U goes into category 0, the futures, and O into category 1, the futures options.
        under = STKPTR(testmarkets::AddContract(0, "U", 0, 1));
        option = STKPTR(testmarkets::AddContract(0, "O", 1, 1));
        InstallOptionsAndBonds();
        center = GetOptionsDataCenter();
        ASSERT_NE(center, nullptr);
        // The link is kept in both directions, and both entries have to be written.
        center->underlyingOf[option] = under;
        center->optionsOf[under].insert(option);
        // The subscript creates the record; it is what makes the contract an option, and U has
        // none.
        OptionsData& d = center->optionsData[option];
        d.categoryType = 110;
        d.callPutSign = -1;
        d.strikeRaw = 100;
        d.strikeDivisor = 1;
        d.exerciseRatio = 1;
    }
    void TearDown() override {
        DataCenter::ReleaseInstance();
        UninstallOptionsAndBonds();
        DestroyAllMarkets();
    }
    // Needs a live centre: once center is null, as in the alias test, it must not be called.
    OptionsData& Data() { return center->optionsData[option]; }
    // Quotes are stored as integers, price times scale. Rounding matters: 0.29 * 100 is slightly
    // below 29 in floating point and a plain cast would store 28. Each call also sets both scales
    // again, to 1 by default, which undoes a scale that a test has set to 0.
    void Prices(double s, double p, uint32_t underScale = 1, uint32_t optionScale = 1) {
        GetNameRecord(under)->priceScale = underScale;
        GetNameRecord(option)->priceScale = optionScale;
        GetRealRecord(under)->lastPrice = static_cast<int32_t>(std::lround(s * underScale));
        GetRealRecord(option)->lastPrice = static_cast<int32_t>(std::lround(p * optionScale));
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    STKPTR under, option;
    OptionsDataCenter* center = nullptr;
    // Bound when the fixture is constructed, before SetUp. The fixture does not release the
    // calculator registry, so the reference holds for the whole test.
    OptionsCalculator& calc = *CalcCenter::GetInstance()->GetOptions();
};

TEST_F(OptionAnalyticsTest, IntrinsicValueAndMoneynessUseTheStrikePrice) {
    double v = 0;
    // Starts at a value that is no moneyness result (-1, 0 or 1), so a call that wrote nothing
    // would show.
    int m = 9;
    Prices(105, 7);
    // A call is worth underlying less strike, 105 - 100 = 5, and the time value is what the
    // option's price of 7 has beyond that, 2.
    ASSERT_TRUE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_DOUBLE_EQ(v, 5.0);
    ASSERT_TRUE(calc.GetMoneyness(option, m));
    EXPECT_EQ(m, 1);
    ASSERT_TRUE(calc.GetTimeValue(option, v));
    EXPECT_DOUBLE_EQ(v, 2.0);
    Prices(95, 7);
    // Out of the money the signed value goes negative, 95 - 100 = -5, while the plain intrinsic
    // value stops at 0.
    ASSERT_TRUE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_DOUBLE_EQ(v, -5.0);
    ASSERT_TRUE(calc.GetIntrinsicValue(option, v));
    EXPECT_DOUBLE_EQ(v, 0.0);
    ASSERT_TRUE(calc.GetMoneyness(option, m));
    EXPECT_EQ(m, -1);
    Prices(100, 7);
    ASSERT_TRUE(calc.GetMoneyness(option, m));
    EXPECT_EQ(m, 0);
    // A put.
    Data().callPutSign = 1;
    // The put turns the difference round: 100 - 95 = 5.
    Prices(95, 7);
    ASSERT_TRUE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_DOUBLE_EQ(v, 5.0);

    // An index strike of 3,400 kept as 340,000 / 100 on an option whose own scale is 10: the
    // strike is 3,400 whatever the option's scale.
    Data().callPutSign = -1;
    Data().strikeRaw = 340000;
    Data().strikeDivisor = 100;
    // The quotes are stored as 345000 and 600. Each is divided by its own scale, giving 3450 and
    // 60, so the intrinsic value is 50 and the time value 10.
    Prices(3450, 60, 100, 10);
    ASSERT_TRUE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_DOUBLE_EQ(v, 50.0);
    ASSERT_TRUE(calc.GetTimeValue(option, v));
    EXPECT_DOUBLE_EQ(v, 10.0);

    // A strike of 0.9 computes.
    Data().strikeRaw = 9;
    Data().strikeDivisor = 10;
    Prices(1.0, 0.15, 100, 100);
    ASSERT_TRUE(calc.GetSignedIntrinsicValue(option, v));
    // 1.0 - 0.9 is not exactly 0.1 in binary, so a tolerance is needed.
    EXPECT_NEAR(v, 0.1, 1e-12);
    ASSERT_TRUE(calc.GetMoneyness(option, m));
    EXPECT_EQ(m, 1);
    EXPECT_DOUBLE_EQ(calc.GetStrikePrice(option), 0.9);
}

TEST_F(OptionAnalyticsTest, FiguresThatCannotBeComputedAreFalse) {
    // 42 marks the outputs: a figure that returns false must leave the caller's variable alone.
    double v = 42;
    int m = 42;
    // Neither call nor put: only the leverage is still computed.
    Data().callPutSign = 0;
    Prices(105, 7);
    EXPECT_FALSE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_FALSE(calc.GetIntrinsicValue(option, v));
    EXPECT_FALSE(calc.GetTimeValue(option, v));
    EXPECT_FALSE(calc.GetPremiumRate(option, v));
    EXPECT_FALSE(calc.GetMoneyness(option, m));
    EXPECT_EQ(calc.GetShortCode(option), "");
    // Leverage needs no strike and no direction, so it succeeds here and overwrites v.
    EXPECT_TRUE(calc.GetLeverage(option, v));
    EXPECT_EQ(m, 42);
    // No prices.
    Data().callPutSign = -1;
    Prices(0, 0);
    // The leverage above has written v, so the marker is set again before the next check.
    v = 42;
    EXPECT_FALSE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_FALSE(calc.GetLeverage(option, v));
    EXPECT_EQ(v, 42);
    GetRealRecord(under)->lastPrice = static_cast<int32_t>(0x80000000u);  // the no-value marker
    EXPECT_FALSE(calc.GetIntrinsicValue(option, v));
    // Zero divisors.
    Prices(105, 7);
    // With a zero divisor the figures that need the strike return false, while GetStrikePrice,
    // which has no flag to return, gives 0.
    Data().strikeDivisor = 0;
    EXPECT_FALSE(calc.GetSignedIntrinsicValue(option, v));
    EXPECT_FALSE(calc.GetPremiumRate(option, v));
    EXPECT_EQ(calc.GetStrikePrice(option), 0.0);
    Data().strikeDivisor = 1;
    GetNameRecord(under)->priceScale = 0;
    EXPECT_FALSE(calc.GetSignedIntrinsicValue(option, v));
    // Brings the underlying's scale back from 0, so that the option's scale is the only bad value
    // in the next checks.
    Prices(105, 7);
    GetNameRecord(option)->priceScale = 0;
    EXPECT_FALSE(calc.GetTimeValue(option, v));
    EXPECT_FALSE(calc.GetLeverage(option, v));
    EXPECT_EQ(calc.GetShortCode(option), "");
    // A ratio of 0.
    Prices(105, 7);
    // The ratio enters the leverage, and through it the effective leverage, and the premium rate
    // as well.
    Data().exerciseRatio = 0;
    EXPECT_FALSE(calc.GetLeverage(option, v));
    EXPECT_FALSE(calc.GetEffectiveLeverage(option, v));
    EXPECT_FALSE(calc.GetPremiumRate(option, v));
    // Not an option at all.
    EXPECT_FALSE(calc.IsOption(under));
    // U is an existing contract without an option record; each getter answers with its own empty
    // result: false, null, an empty string or 0.
    EXPECT_FALSE(calc.GetDelta(under, v));
    EXPECT_EQ(calc.GetUnderlying(under), nullptr);
    EXPECT_EQ(calc.GetSeriesName(under), "");
    EXPECT_EQ(calc.GetOrderMarketGroup(under), 0);
}

TEST_F(OptionAnalyticsTest, TimeValueLeverageAndPremiumRate) {
    double v = 0;
    // 3 - 5 would be -2; a time value is cut off at 0.
    Prices(105, 3);  // below the intrinsic value of 5
    ASSERT_TRUE(calc.GetTimeValue(option, v));
    EXPECT_DOUBLE_EQ(v, 0.0);

    Data().strikeRaw = 45;
    // Leverage is 50 / 0.5 = 100. The call's premium rate is in percent of the underlying: (45 +
    // 0.5 - 50) / 50 = -9.
    Prices(50, 0.5, 100, 100);
    ASSERT_TRUE(calc.GetLeverage(option, v));
    EXPECT_DOUBLE_EQ(v, 100.0);
    ASSERT_TRUE(calc.GetPremiumRate(option, v));
    EXPECT_NEAR(v, -9.0, 1e-12);
    Data().callPutSign = 1;
    // For the put the distance is counted the other way: (50 - 45 + 0.5) / 50 = 11 percent.
    ASSERT_TRUE(calc.GetPremiumRate(option, v));
    EXPECT_NEAR(v, 11.0, 1e-12);
    // The premium rate's strike is the strike price too (45.00 kept as 4,500 / 100).
    Data().strikeRaw = 4500;
    Data().strikeDivisor = 100;
    ASSERT_TRUE(calc.GetPremiumRate(option, v));
    EXPECT_NEAR(v, 11.0, 1e-12);
    // The effective leverage takes the stored delta.
    Data().delta = -0.4;
    ASSERT_TRUE(calc.GetEffectiveLeverage(option, v));
    EXPECT_DOUBLE_EQ(v, -40.0);
}

// The short code's strike is the strike itself: the raw strike over its divisor (the
// underlying's scale), whatever the option's own price scale.
TEST_F(OptionAnalyticsTest, ShortCodesOfIndexAndCommodityOptions) {
    struct Row {
        const char* what;
        uint8_t categoryType;
        const char* prefix;
        int sign;  // -1 call, 1 put
        int32_t strikeRaw, divisor;
        uint32_t optionScale;
        const char* code;
    };
    // Type 112 puts the last two characters of the prefix, the month, in front: IO1707 with 35500
    // / 10 gives 07C3550. Type 110 has no month. The HO and m rows have an option scale that
    // differs from the divisor, so using the wrong one would change the code. In the last row the
    // divisor is 0 and the option's scale steps in, 2800 / 10 = 280, unlike GetStrikePrice, which
    // gives 0 then.
    const Row rows[] = {
        {"IO", 112, "IO1707", -1, 35500, 10, 1, "07C3550"},
        {"HO", 112, "HO2306", 1, 26000, 10, 5, "06P2600"},
        {"MO", 112, "MO2309", -1, 61000, 10, 1, "09C6100"},
        {"cu", 110, "cu1707", -1, 46000, 1, 1, "C46000"},
        {"SR", 110, "SR709", 1, 6500, 1, 1, "P6500"},
        {"m, option scale 10", 110, "m1709", -1, 2800, 1, 10, "C2800"},
        {"no divisor: the option's scale", 110, "m1709", 1, 2800, 0, 10, "P280"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Data().categoryType = r.categoryType;
        Data().codePrefix = r.prefix;
        Data().callPutSign = r.sign;
        Data().strikeRaw = r.strikeRaw;
        Data().strikeDivisor = r.divisor;
        GetNameRecord(option)->priceScale = r.optionScale;
        EXPECT_EQ(calc.GetShortCode(option), r.code);
    }
}

// A code looked up through the option aliases while no options centre exists creates none.
TEST_F(OptionAnalyticsTest, TheAliasLookupNeverCreatesACentre) {
    ASSERT_NE(FindMarket(0)->extNames, nullptr);  // the lookup runs for this market
    DataCenter::ReleaseInstance();
    // ReleaseInstance has taken the centre away, so the pointer is cleared to keep it from being
    // used.
    center = nullptr;
    EXPECT_EQ(ResolveMappedCode("nosuch", 0), nullptr);
    // GetInstance may make a new, empty data centre; an entry in it could only come from the
    // lookup above.
    EXPECT_EQ(DataCenter::GetInstance()->EntryCount(), 0u);
    EXPECT_EQ(DataCenter::GetInstance()->FindCenter(kOptionsCenter), nullptr);
}

TEST_F(OptionAnalyticsTest, ShortCodesAndOrderGroups) {
    Data().strikeRaw = 340000;
    Data().strikeDivisor = 100;  // the underlying's scale, here the option's too
    Data().codePrefix = "IO1707";
    GetNameRecord(option)->priceScale = 100;
    EXPECT_EQ(calc.GetShortCode(option), "C3400");
    Data().categoryType = 112;
    EXPECT_EQ(calc.GetShortCode(option), "07C3400");
    Data().callPutSign = 1;
    EXPECT_EQ(calc.GetShortCode(option), "07P3400");
    // A prefix shorter than two characters is used whole.
    Data().codePrefix = "7";
    EXPECT_EQ(calc.GetShortCode(option), "7P3400");
    // The order group follows the option's own category.
    EXPECT_EQ(calc.GetOrderMarketGroup(option), 2000);  // category 1: futures options
    // Category 2 of this market is type 112, and its orders go to group 2300 although the market
    // itself is 2000.
    GetNameRecord(option)->category = 2;
    EXPECT_EQ(calc.GetOrderMarketGroup(option), 2300);
    // Category 0 holds plain futures, which have no option order group.
    GetNameRecord(option)->category = 0;
    EXPECT_EQ(calc.GetOrderMarketGroup(option), 0);
    GetNameRecord(option)->category = 31;  // beyond the market's categories
    EXPECT_EQ(calc.GetOrderMarketGroup(option), 0);
}

TEST_F(OptionAnalyticsTest, ExerciseDaysByStyle) {
    CDateTime day;
    auto at = [&](int y, int mo, int d, int h, int mi) {
        day.Set(y, mo, d, h, mi, 0);
        return calc.IsExerciseDay(option, day);
    };
    // Style 0 has a single exercise day, and the time of day does not matter: 14:30 counts.
    Data().exerciseStyle = 0;
    Data().exerciseStart = PACKED_DATETIME::Make(2015, 6, 19);
    EXPECT_TRUE(at(2015, 6, 19, 14, 30));
    EXPECT_FALSE(at(2015, 6, 18, 0, 0));
    Data().exerciseStyle = 1;
    // Style 1 runs from any earlier time up to the end. The end is compared with its time, 00:00,
    // so midnight of the 19th passes and 10:00 does not.
    Data().exerciseStart = PACKED_DATETIME::FromValue(0);
    Data().exerciseEnd = PACKED_DATETIME::Make(2015, 6, 19);
    EXPECT_TRUE(at(2014, 1, 2, 9, 0));
    EXPECT_TRUE(at(2015, 6, 19, 0, 0));
    EXPECT_FALSE(at(2015, 6, 19, 10, 0));
    // Style 2 has a lower bound too; the end set for style 1 still applies.
    Data().exerciseStyle = 2;
    Data().exerciseStart = PACKED_DATETIME::Make(2015, 6, 1);
    EXPECT_FALSE(at(2015, 5, 31, 0, 0));
    EXPECT_TRUE(at(2015, 6, 1, 0, 0));
    Data().exerciseStyle = 5;
    // The 10th lies between start and end, so only the unknown style can make this false.
    EXPECT_FALSE(at(2015, 6, 10, 0, 0));
}

TEST_F(OptionAnalyticsTest, MonthExpiryPrefersTheOptionWithAPushedExpiry) {
    // A second option of the same month, with an expiry of its own, the 24th against the 19th.
    const STKPTR second(testmarkets::AddContract(0, "O2", 1, 1));
    center->underlyingOf[second] = under;
    center->optionsData[second].expiryDate = PACKED_DATETIME::Make(2015, 6, 24);
    Data().expiryDate = PACKED_DATETIME::Make(2015, 6, 19);
    // A month key is the product and the underlying's code joined by a bar, the two arguments of
    // GetMonthExpiryDate.
    center->optionsOfMonth["cu|cu1506"] = {option, second};
    PACKED_DATETIME d{};
    ASSERT_TRUE(calc.GetMonthExpiryDate("cu", "cu1506", d));
    // No expiry is marked as pushed yet, so the first option's date is taken.
    EXPECT_EQ(d.day, 19u);
    // Marks the 24th as pushed; it now wins over the earlier 19th.
    center->optionsData[second].expirySet = 1;
    ASSERT_TRUE(calc.GetMonthExpiryDate("cu", "cu1506", d));
    EXPECT_EQ(d.day, 24u);
    EXPECT_FALSE(calc.GetMonthExpiryDate("cu", "cu1507", d));
    // The underlying is reached through the month's options and underlyingOf; the code inside the
    // key, cu1506, is not the contract's code, which is U.
    EXPECT_EQ(center->GetUnderlyingOfMonthKey("cu|cu1506"), GetNameRecord(under));
    EXPECT_EQ(center->GetMonthKeyOfOption(second), "cu|cu1506");
    // The option is now listed under two keys, and the answer is the one that sorts first, as a
    // comes before c.
    center->optionsOfMonth["cu|a"] = {second};
    EXPECT_EQ(center->GetMonthKeyOfOption(second), "cu|a");
}

TEST_F(OptionAnalyticsTest, ExpiryDatesFollowTheExerciseStyle) {
    const PACKED_DATETIME old = PACKED_DATETIME::Make(2015, 1, 2);
    const PACKED_DATETIME date = PACKED_DATETIME::Make(2015, 6, 24);
    // Expected dates after a pushed expiry of 24 June. Style 0 sets all three dates, style 1 opens
    // the start with 0, style 2 keeps the old start, and style 3 keeps all the old dates, though
    // the expiry is still marked as pushed.
    struct Case {
        int style;
        uint32_t expiry, start, end;
    } cases[] = {
        {0, date.Value(), date.Value(), date.Value()},
        {1, date.Value(), 0, date.Value()},
        {2, date.Value(), old.Value(), date.Value()},
        {3, old.Value(), old.Value(), old.Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Data().exerciseStyle = c.style;
        // Put back for each case, so that dates left by the previous style cannot pass for new
        // ones.
        Data().expiryDate = Data().exerciseStart = Data().exerciseEnd = old;
        Data().expirySet = 0;
        ASSERT_TRUE(center->ApplyPushedItem(option, 3005, 20150624.0));
        EXPECT_EQ(Data().expiryDate.Value(), c.expiry);
        EXPECT_EQ(Data().exerciseStart.Value(), c.start);
        EXPECT_EQ(Data().exerciseEnd.Value(), c.end);
        EXPECT_EQ(Data().expirySet, 1);
    }
}

TEST_F(OptionAnalyticsTest, PushedItemsApplyInOrderUntilAnUnknownId) {
    Data().exerciseStyle = 0;
    // The order is part of the test: 3003 changes the style from 0 to 1 (1.9 loses its fraction)
    // before 3005 brings the date. The other way round, style 0 would have set the start as well.
    const std::pair<uint16_t, double> items[] = {{3003, 1.9}, {3005, 20150624.0}, {48, 1.0},
                                                 {777, 0.0},  {3009, 0.7}};
    // The caller does the stopping: ApplyPushedItem reports an unknown id with false, and the loop
    // then drops the remaining items.
    for (const auto& [id, value] : items)
        if (!center->ApplyPushedItem(option, id, value)) break;
    EXPECT_EQ(Data().exerciseStyle, 1);
    EXPECT_EQ(Data().exerciseStart.Value(), 0u);  // style 1 was in force when 3005 came
    EXPECT_EQ(Data().exerciseEnd.Value(), PACKED_DATETIME::Make(2015, 6, 24).Value());
    EXPECT_EQ(Data().delta, 0.0);  // after the unknown id: dropped
    // Pairs each pushed id with the record field it must reach, by pointer to member.
    struct Field {
        uint16_t id;
        double OptionsData::*member;
    } fields[] = {{6, &OptionsData::historicalVolatility}, {3008, &OptionsData::impliedVolatility},
                  {3009, &OptionsData::delta},             {3010, &OptionsData::gamma},
                  {3011, &OptionsData::rho},               {3012, &OptionsData::theta},
                  {3013, &OptionsData::vega}};
    // Each field gets a different number, 0.125, 1.125 and so on, so a repeated old value cannot
    // pass. These are exact in binary and can be compared directly.
    double value = 0.125;
    for (const Field& f : fields) {
        ASSERT_TRUE(center->ApplyPushedItem(option, f.id, value));
        EXPECT_EQ(Data().*f.member, value) << f.id;
        value += 1;
    }
    ASSERT_TRUE(center->ApplyPushedItem(option, 3006, 10000.0));
    EXPECT_EQ(Data().exerciseRatio, 10000);
    ASSERT_TRUE(center->ApplyPushedItem(option, 3003, -2.7));
    // The fraction is cut towards zero: -2.7 becomes -2, not -3.
    EXPECT_EQ(Data().exerciseStyle, -2);
    // Values that are no numbers are not written as integers.
    EXPECT_FALSE(center->SetDataBytes(option, OptField::Ratio, std::nan("")));
    // Converting NaN or infinity to an integer is undefined in C++, so such values are refused and
    // the old field stays.
    EXPECT_FALSE(center->SetDataBytes(option, OptField::Style, INFINITY));
    EXPECT_EQ(Data().exerciseRatio, 10000);
    // A finite value beyond the integer range is accepted but held at the largest int.
    ASSERT_TRUE(center->SetDataBytes(option, OptField::Ratio, 1e12));
    EXPECT_EQ(Data().exerciseRatio, 2147483647);
    // A contract that is no option takes nothing.
    EXPECT_FALSE(center->SetDataBytes(under, OptField::Delta, 1.0));
    // Setting a date must not create an option record as a side effect, or U would count as an
    // option from then on.
    center->SetExpiryDate(under, PACKED_DATETIME::Make(2015, 6, 24));
    EXPECT_FALSE(center->IsOption(under));
    // True here means that the id is known, not that anything was stored; a loop like the one
    // above goes on to its next item.
    EXPECT_TRUE(center->ApplyPushedItem(under, 3009, 1.0));
}

}  // namespace
