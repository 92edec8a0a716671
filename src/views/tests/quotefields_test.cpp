// Quote fields: the value table over its edge cases, the local row sorts, the packed-date check,
// stepping through a block, the price colour and the two cell painters on a memory DC.
#include "views/quotefields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "public/utildata.h"
#include "support/viewfix.h"
#include "win/gdi.h"

namespace {

using viewfix::Stk;

// Option and bond answers under the real calculators' names; options: SQ cu1205 only.
class FakeSources : public QuoteFieldSources {
public:
    // GetBondData writes the accrued interest whatever this flag says and returns the flag, so a
    // test turns the bond fields on by setting it and leaves the other answers alone.
    bool bond = false;
    double accrued = 1.5;
    bool GetBondData(const STKPTR&, double& a) override {
        a = accrued;
        return bond;
    }
    // The two yields are plain divisions with different divisors, so a result tells which one was
    // called. At a price of 100.0 this one gives 0.1 and the notional one 0.05, which field 62
    // shows as a percentage, 5.0.
    double GetYield(const STKPTR&, double price) override { return price / 1000.0; }
    double GetNotionalYield(const STKPTR&, double price) override { return price / 2000.0; }
    bool FindFuturesContract(const char*, const char*, STKPTR&) override { return false; }
    double GetNetBasis(const STKPTR&, const STKPTR&) override { return 0.0; }
    double GetBasisReturn(const STKPTR&, const STKPTR&) override { return 0.0; }
    // For a contract other than cu1205 the output is left untouched and false is returned, which
    // the value table expects to see as an empty field. The fractional strike 3500.7 shows that
    // the figure passes through without rounding or price scaling.
    bool GetOptionValue(OptionValue which, const STKPTR& s, double& out) override {
        if (s != Stk("SQ", "cu1205")) return false;
        out = which == Strike ? 3500.7 : 2.5;
        return true;
    }
    // An unset function means that no contract has a date. GetOptionDate tests it before calling,
    // because calling an empty std::function throws.
    std::function<bool(const STKPTR&, PACKED_DATETIME&)> date;
    bool GetOptionDate(OptionDate, const STKPTR& s, PACKED_DATETIME& out) override { return date && date(s, out); }
    bool GetExerciseStyle(const STKPTR&, int&) override { return false; }
    bool GetExerciseRatio(const STKPTR&, int&) override { return false; }
    // With no index to measure against, field 58 has to come out empty; the contribution test
    // overrides this to get a value.
    const IDS* ReferenceIndex() override { return nullptr; }
};

// Gives a test its own contract world and answer source. The quote fields reach the source through
// a registered pointer, so a test that registers a local source puts this one back before the
// local goes out of scope.
class QuoteFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetQuoteFieldSources(&sources);
        // The price records of both copper contracts start as zeros, so a test sets just the
        // members its field depends on and a reference price it leaves out is 0.
        for (const char* code : {"cu1101", "cu1205"}) std::memset(Real("SQ", code), 0, sizeof(REALDATA));
    }
    // Returns the live record, not a copy: what a test writes through it is what
    // GetQuoteFieldValue reads next.
    static REALDATA* Real(const char* m, const char* code) { return GetRealRecord(Stk(m, code)); }
    viewfix::World world;
    FakeSources sources;
};

// Runs one row per edge case: prepare the records, read one field, compare the return code and the
// value, put the records back. A new case needs just a new row as long as it changes no more than
// the loop restores.
TEST_F(QuoteFieldTest, ValueTable) {
    struct Case {
        const char* name;
        const char* market;
        const char* code;
        std::function<void(REALDATA&, IDS&)> setup;
        int field;
        // No value here means that the call must return 0, an empty field. That differs from a
        // value of 0.0, which must come with a return of 1.
        std::optional<double> value;
    };
    // The smallest 32-bit integer marks a price that is not there. The change and the percentage
    // are empty for it, while the last price itself is still shown, as 0.0.
    const int32_t kMarker = static_cast<int32_t>(0x80000000u);
    // Prices are stored as integers and divided by the contract's scale, 100 for cu1101: 12345
    // reads 123.45, and 1100 against a settlement of 1000 gives a change of 1.0 and 10 percent.
    // For 委比 the bids add up to 200 + 100 = 300 and the asks to 100, so (300 - 100) / (300 + 100)
    // is 50 percent. An open interest of 90 after 100 gives -10, and -10 percent of the previous
    // one. A scale of 0 leaves the price fields empty instead of dividing.
    const Case cases[] = {
        {"marker: 涨跌 empty", "SQ", "cu1101", [&](REALDATA& r, IDS&) { r.lastPrice = kMarker; r.prevSettlement = 100; }, 10, std::nullopt},
        {"marker: 幅度 empty", "SQ", "cu1101", [&](REALDATA& r, IDS&) { r.lastPrice = kMarker; r.prevSettlement = 100; }, 11, std::nullopt},
        {"marker: 最新 0.0", "SQ", "cu1101", [&](REALDATA& r, IDS&) { r.lastPrice = kMarker; }, 6, 0.0},
        {"最新", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 12345; }, 6, 123.45},
        {"涨跌 on settlement", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 1100; r.prevSettlement = 1000; }, 10, 1.0},
        {"幅度", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 1100; r.prevSettlement = 1000; }, 11, 10.0},
        {"振幅 ref 0", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 1100; r.highPrice = 1200; r.lowPrice = 900; }, 12, std::nullopt},
        {"量比 futures", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 1; r.volume = 10; r.baseVolume = 5; }, 13, std::nullopt},
        {"量比 stock base 0", "SH", "000001", [](REALDATA& r, IDS&) { r.lastPrice = 1; r.baseVolume = 0; }, 13, 1.0},
        {"委比 empty", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 1; }, 20, std::nullopt},
        {"委比 300/100", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.bid[0].volume = 200; r.bid[4].volume = 100; r.ask[2].volume = 100; }, 20, 50.0},
        {"强弱度 futures", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 1100; r.prevClose = 1000; r.prevSettlement = 1000; }, 14, std::nullopt},
        {"买价 category 40 on 1000", "SH", "600000", [](REALDATA& r, IDS&) { r.bid[0].price = 500; }, 25, std::nullopt},
        {"买量 category 40 on 1000", "SH", "600000", [](REALDATA& r, IDS&) { r.bid[0].volume = 5; }, 28, std::nullopt},
        {"买价", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.bid[0].price = 500; }, 25, 5.0},
        {"贡献度 without index", "SH", "000001", [](REALDATA& r, IDS&) { r.lastPrice = 1100; r.prevClose = 1000; }, 58, std::nullopt},
        {"仓差 falling", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.openInterest = 90; r.prevOpenInterest = 100; }, 30, -10.0},
        {"仓差 stock market", "SH", "000001", [](REALDATA& r, IDS&) { r.openInterest = 90; }, 30, std::nullopt},
        {"仓差比% falling", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.openInterest = 90; r.prevOpenInterest = 100; }, 88, -10.0},
        {"仓差比% no previous", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.openInterest = 90; }, 88, std::nullopt},
        {"scale 0 最新", "SQ", "cu1101", [](REALDATA& r, IDS& i) { r.lastPrice = 100; i.priceScale = 0; }, 6, std::nullopt},
        {"scale 0 涨跌", "SQ", "cu1101", [](REALDATA& r, IDS& i) { r.lastPrice = 100; r.prevSettlement = 90; i.priceScale = 0; }, 10, std::nullopt},
        {"scale 0 均价", "SQ", "cu1101", [](REALDATA&, IDS& i) { i.priceScale = 0; }, 60, std::nullopt},
        {"前成一", "SQ", "cu1101", [](REALDATA&, IDS&) { GetMarket(0)->GetRealEx(0)->recentPrices[0] = 1234; }, 34, 12.34},
        {"前成二 stored 0", "SQ", "cu1101", [](REALDATA&, IDS&) {}, 35, std::nullopt},
        {"快速涨跌 NaN", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.fastChange = std::numeric_limits<float>::quiet_NaN(); }, 21, std::nullopt},
        {"成交量", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.volume = 77; }, 7, 77.0},
        {"field 99", "SQ", "cu1101", [](REALDATA&, IDS&) {}, 99, std::nullopt},
        {"名称", "SQ", "cu1101", [](REALDATA&, IDS&) {}, 1, std::nullopt},
        {"利率% no bond", "SQ", "cu1101", [](REALDATA& r, IDS&) { r.lastPrice = 10000; }, 62, std::nullopt},
        {"TF03净基差 no futures", "SQ", "cu1101", [&](REALDATA& r, IDS&) { r.lastPrice = 10000; }, 66, std::nullopt},
        {"行权价格", "SQ", "cu1205", [](REALDATA&, IDS&) {}, 81, 3500.7},
        {"内在价值 no option", "SQ", "cu1101", [](REALDATA&, IDS&) {}, 74, std::nullopt},
        {"贡献度 no finance (futures)", "SQ", "cu1101", [](REALDATA&, IDS&) {}, 46, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const STKPTR s = Stk(c.market, c.code);
        REALDATA* r = GetRealRecord(s);
        IDS* ids = GetNameRecord(s);
        // Both records are dereferenced right below, so a missing one must end the test here and
        // not just count as a failure.
        ASSERT_TRUE(r && ids);
        // The rows share a few contracts, so the whole price record and the scale are saved before
        // the setup and written back after the checks. Nothing else is restored: a setup that
        // changes another member of the name record would leak into the rows after it.
        const REALDATA saved = *r;
        const uint32_t scale = ids->priceScale;
        c.setup(*r, *ids);
        // No row expects this start value, so a call that returns 1 without writing its output
        // fails the comparison.
        double out = -999.0;
        const int got = GetQuoteFieldValue(s, c.field, &out);
        if (c.value) {
            EXPECT_EQ(got, 1);
            EXPECT_NEAR(out, *c.value, 1e-9);
        } else {
            EXPECT_EQ(got, 0);
        }
        *r = saved;
        ids->priceScale = scale;
    }
    double out = -1;
    EXPECT_EQ(GetQuoteFieldValue(STKPTR(9, 0, 0), 6, &out), 0);  // invalid handle
    // An unknown field must give a real empty string: EXPECT_STREQ treats a null pointer as
    // different from "".
    EXPECT_STREQ(QuoteFieldName(99), "");
    EXPECT_STREQ(QuoteFieldName(11), "幅度%");
}

// The last price is set but the previous settlement is still 0 from SetUp, so these ratio fields
// have nothing to divide by. They return 0 and also overwrite the output with 0.0, so a caller
// that ignores the return code does not keep an old number.
TEST_F(QuoteFieldTest, RefZeroSetsOutputToZero) {
    const STKPTR s = Stk("SQ", "cu1101");
    Real("SQ", "cu1101")->lastPrice = 100;
    for (int f : {11, 12, 14}) {
        // Starts away from zero so that the check below proves a write and not just an untouched
        // variable.
        double out = 5.0;
        EXPECT_EQ(GetQuoteFieldValue(s, f, &out), 0) << f;
        EXPECT_EQ(out, 0.0) << f;
    }
}

// The contribution is the share's relative change times its weight times the index reference in
// points: (1100 - 1000) / 1000 = 0.1, times 0.05, times 300000 / 100 = 3000, gives 15 points.
TEST_F(QuoteFieldTest, ContributionAgainstTheReferenceIndex) {
    class WithIndex : public FakeSources {
    public:
        const IDS* ReferenceIndex() override { return GetNameRecord(Stk("SH", "000001")); }
    } withIndex;
    SetQuoteFieldSources(&withIndex);
    REALDATA* index = Real("SH", "000001");
    // Both previous figures get the same number, so the result does not depend on which of them
    // the index uses as its reference. The same holds for the two zeros further down.
    index->prevClose = index->prevSettlement = 300000;
    REALDATA* r = Real("SH", "600000");
    r->lastPrice = 1100;
    r->prevClose = 1000;
    GetMarket(2)->GetFinance(1)->indexWeight = 0.05f;
    double out = 0;
    ASSERT_EQ(GetQuoteFieldValue(Stk("SH", "600000"), 58, &out), 1);
    // The weight is stored as a float, and 0.05f is off by about 7e-10. Multiplied by 0.1 x 3000
    // that is about 2e-7, too much for the 1e-9 used in the value table but within this tolerance.
    EXPECT_NEAR(out, 0.1 * 0.05 * 300000 / 100, 1e-6);
    index->prevClose = index->prevSettlement = 0;
    EXPECT_EQ(GetQuoteFieldValue(Stk("SH", "600000"), 58, &out), 0);  // the index has no reference
    // withIndex is a local object and the quote fields still hold its address, so the fixture's
    // source has to be registered again before the test returns.
    SetQuoteFieldSources(&sources);
}

// Field 31 does not return a number in the double: it stores the raw 32-bit time in the first four
// bytes of the output buffer. A caller has to copy those four bytes out, since reading the
// variable as a double gives nonsense.
TEST_F(QuoteFieldTest, TimeFieldWritesFourBytes) {
    const STKPTR s = Stk("SQ", "cu1101");
    Real("SQ", "cu1101")->tickTime = 0x12345678u;
    double out;
    // A known pattern in all eight bytes makes it visible which of them the call touches; the last
    // four must still hold it afterwards.
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(GetQuoteFieldValue(s, 31, &out), 1);
    unsigned char bytes[8];
    std::memcpy(bytes, &out, 8);
    uint32_t low;
    std::memcpy(&low, bytes, 4);
    EXPECT_EQ(low, 0x12345678u);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(bytes[i], 0xAB);
}

TEST_F(QuoteFieldTest, BondFutureNotionalYieldOfZero) {
    sources.bond = true;
    // Type code 102 together with the bond flag makes field 62 take the notional yield instead of
    // the ordinary one.
    g_Markets[0]->marketInfo.categories[0].typeCode = 102;
    double out = -1;
    // A yield of 0 is a value here and not an empty field, so the call returns 1 even though there
    // is no price at all.
    EXPECT_EQ(GetQuoteFieldValue(Stk("SQ", "cu1101"), 62, &out), 1);  // last and ref both 0
    EXPECT_EQ(out, 0.0);
    Real("SQ", "cu1101")->lastPrice = 10000;
    EXPECT_EQ(GetQuoteFieldValue(Stk("SQ", "cu1101"), 62, &out), 1);
    // A raw price of 10000 is 100.0, so the fake notional yield is 0.05, shown as 5 percent. The
    // ordinary yield would have given 10.
    EXPECT_NEAR(out, 100.0 / 2000.0 * 100.0, 1e-9);
    EXPECT_EQ(GetQuoteFieldValue(Stk("SQ", "cu1101"), 64, &out), 1);
    // Field 64 is the price plus the accrued interest, 100.0 + 1.5.
    EXPECT_NEAR(out, 101.5, 1e-9);
    // The type code sits in the global market table and not in a member of the fixture, so it is
    // put back by hand.
    g_Markets[0]->marketInfo.categories[0].typeCode = 100;
}

// ---- sorts ------------------------------------------------------------------------------------

BLKSTKPTR Row(const STKPTR& s, uint16_t order) {
    // Zero-initialised, so the members not copied below have a defined value. The order number
    // serves as a tag by which the tests recognise a row after sorting.
    BLKSTKPTR r{};
    r.marketIndex = s.marketIndex;
    r.categoryIndex = s.categoryIndex;
    r.contractIndex = s.contractIndex;
    r.order = order;
    return r;
}

// Lists the tags from top to bottom: {1, 0, 2} means that the row tagged 1 now stands first.
std::vector<uint16_t> Orders(const std::vector<BLKSTKPTR>& rows) {
    std::vector<uint16_t> out;
    for (const auto& r : rows) {
        // The copy gives push_back an ordinary integer to bind its reference to, however the
        // member is laid out inside the row.
        const uint16_t order = r.order;
        out.push_back(order);
    }
    return out;
}

TEST_F(QuoteFieldTest, LocalSorts) {
    std::vector<BLKSTKPTR> rows = {Row(Stk("SQ", "cu1101"), 2), Row(Stk("SQ", "cu1205"), 0), Row(Stk("ZJ", "IF1101"), 1)};
    // The flag means the opposite of what it means in the name sort: here true puts the smallest
    // order first, while SortRowsByName with true starts from the end of the alphabet.
    SortRowsByOrder(rows.data(), 3, true);
    EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{0, 1, 2}));
    SortRowsByOrder(rows.data(), 3, false);
    EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{2, 1, 0}));

    // 名称: ASCII letters without case; equal names keep their order.
    std::snprintf(GetNameRecord(Stk("SQ", "cu1101"))->name, 21, "%s", "Apple");
    std::snprintf(GetNameRecord(Stk("SQ", "cu1205"))->name, 21, "%s", "banana");
    std::snprintf(GetNameRecord(Stk("ZJ", "IF1101"))->name, 21, "%s", "apple");
    rows = {Row(Stk("SQ", "cu1101"), 0), Row(Stk("SQ", "cu1205"), 1), Row(Stk("ZJ", "IF1101"), 2)};
    SortRowsByName(rows.data(), 3, true);
    // Apple and apple compare equal, so rows 0 and 2 keep the order they came in, behind banana.
    // Ascending they lead the list and are still 0 before 2, which a sort that simply reversed its
    // result would get wrong.
    EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{1, 0, 2}));
    SortRowsByName(rows.data(), 3, false);
    EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{0, 2, 1}));

    // A local key: rows without a date last in both directions, equal keys in order.
    sources.date = [](const STKPTR& s, PACKED_DATETIME& d) {
        if (s == Stk("SQ", "cu1101")) return false;
        d = PACKED_DATETIME::Make(2024, 3, 15);
        return true;
    };
    for (bool descending : {true, false}) {
        // The rows are sorted in place, so they are rebuilt for the second direction; otherwise it
        // would start from an already sorted list and prove little.
        rows = {Row(Stk("SQ", "cu1101"), 0), Row(Stk("SQ", "cu1205"), 1), Row(Stk("ZJ", "IF1101"), 2)};
        EXPECT_TRUE(SortRowsByLocalField(rows.data(), 3, descending, 76));
        // Rows 1 and 2 share one date and stay in order, and row 0 has none and goes to the end.
        // The expected list is therefore the same for both directions.
        EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{1, 2, 0})) << descending;
    }
    // The last price is not among the local sort keys. The false return tells the caller that this
    // function did not handle the field.
    EXPECT_FALSE(SortRowsByLocalField(rows.data(), 3, true, 6));

    // The contract index equals the key in every slot, so the checks can see that contracts and
    // keys are moved together. Of the keys 1, 5, 3, 4, 2 the best three must stand in front as 5,
    // 4, 3; the order of the other two slots is not checked.
    STKPTR contracts[5] = {STKPTR(0, 0, 1), STKPTR(0, 0, 5), STKPTR(0, 0, 3), STKPTR(0, 0, 4), STKPTR(0, 0, 2)};
    double keys[5] = {1, 5, 3, 4, 2};
    SelectTopContractsByKeys(contracts, keys, 5, 3, true);
    EXPECT_EQ(keys[0], 5);
    EXPECT_EQ(keys[1], 4);
    EXPECT_EQ(keys[2], 3);
    EXPECT_EQ(contracts[0].contractIndex, 5);

    std::vector<BLKSTKPTR> krows = {Row(STKPTR(), 0), Row(STKPTR(), 1), Row(STKPTR(), 2), Row(STKPTR(), 3)};
    double k2[4] = {2, 1, 2, 3};
    ShakerSortRowsByKeys(krows.data(), k2, 4, true);
    // Descending by key: 3 belongs to row 3, the two keys of 2 to rows 0 and 2 in that order, and
    // 1 to row 1. Equal keys must not swap.
    EXPECT_EQ(Orders(krows), (std::vector<uint16_t>{3, 0, 2, 1}));
    double k3[4] = {2, 1, 2, 3};
    // False sorts ascending, and the key array is rearranged along with the rows, so it can be
    // read as sorted afterwards.
    SortRowsByKeys(krows.data(), k3, 4, false);
    EXPECT_EQ(k3[0], 1);
    EXPECT_EQ(k3[3], 3);
}

// Every local key has a value except for SQ cu1101.
class LocalKeySources : public FakeSources {
public:
    // The one rule behind all the answers below. The overrides write their output before they
    // return it, so a false answer still leaves a plausible number behind, and a sort that ignores
    // the return value would put cu1101 in the wrong place.
    static bool Has(const STKPTR& s) { return s != Stk("SQ", "cu1101"); }
    bool GetBondData(const STKPTR& s, double& a) override {
        a = 1.0;
        return Has(s);
    }
    bool GetOptionValue(OptionValue, const STKPTR& s, double& out) override {
        out = 3500.0;
        return Has(s);
    }
    bool GetOptionDate(OptionDate, const STKPTR& s, PACKED_DATETIME& out) override {
        out = PACKED_DATETIME::Make(2024, 6, 1);
        return Has(s);
    }
    bool GetExerciseStyle(const STKPTR& s, int& out) override {
        out = 1;
        return Has(s);
    }
    bool GetExerciseRatio(const STKPTR& s, int& out) override {
        out = 10;
        return Has(s);
    }
};

TEST_F(QuoteFieldTest, EmptyLocalKeysLastInBothDirections) {
    LocalKeySources keys;
    SetQuoteFieldSources(&keys);
    for (int field : {63, 74, 76, 77, 78, 79, 80, 81}) {
        for (bool descending : {true, false}) {
            std::vector<BLKSTKPTR> rows = {Row(Stk("SQ", "cu1101"), 0), Row(Stk("SQ", "cu1205"), 1),
                                           Row(Stk("ZJ", "IF1101"), 2)};
            EXPECT_TRUE(SortRowsByLocalField(rows.data(), 3, descending, field));
            // The two contracts with a key have the same one and keep their order, and cu1101 goes
            // last whichever way the sort runs. A missing key must therefore be kept apart from a
            // very small or very large one, as either would change ends with the direction.
            EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{1, 2, 0})) << field << " " << descending;
        }
    }
    // Finance keys: a contract without the table gets 0, not the empty key.
    std::vector<BLKSTKPTR> rows = {Row(Stk("SQ", "cu1101"), 0), Row(Stk("SH", "000001"), 1)};
    // A negative figure tells the two treatments apart. Descending, 0 stands before -5 and gives
    // {0, 1}; if the contract without finance data had the empty key, it would go last and give
    // {1, 0}.
    GetMarket(2)->GetFinance(0)->netAssetsPerShare = -5.0f;
    EXPECT_TRUE(SortRowsByLocalField(rows.data(), 2, true, 46));
    EXPECT_EQ(Orders(rows), (std::vector<uint16_t>{0, 1}));
    SetQuoteFieldSources(&sources);
}

TEST(QuoteFieldHelpers, PackedTimeCheck) {
    struct Case {
        int y, m, d, h, mi;
        bool valid;
    };
    // The pair of 29 February dates covers the century rule: 2000 is divisible by 400 and a leap
    // year, 1900 is divisible by 100 but not by 400 and is not. The others cover day 0, month 13,
    // the 31st of a month with 30 days, and the last minute of a year.
    const Case cases[] = {{2000, 2, 29, 0, 0, true}, {1900, 2, 29, 0, 0, false}, {2024, 1, 0, 0, 0, false},
                          {2024, 13, 1, 0, 0, false}, {2024, 4, 31, 0, 0, false}, {2024, 12, 31, 23, 59, true}};
    for (const Case& c : cases) {
        PACKED_DATETIME d = PACKED_DATETIME::Make(c.y, c.m, c.d, c.h, c.mi);
        EXPECT_EQ(IsValidPackedTime(&d), c.valid) << c.y << "-" << c.m << "-" << c.d;
    }
    PACKED_DATETIME h24 = PACKED_DATETIME::Make(2024, 1, 1, 0, 0);
    // The hour is changed on a date that is otherwise valid, so nothing but the hour can be the
    // reason for the refusal. 24 is the first value out of range.
    h24.hour = 24;
    EXPECT_FALSE(IsValidPackedTime(&h24));
}

TEST_F(QuoteFieldTest, BlockSteppingAndPriceColor) {
    const int b = viewfix::MakeBlock("blk.x", "X", {Stk("SQ", "cu1101"), Stk("SQ", "cu1205"), Stk("ZJ", "IF1101")});
    // Stepping wraps around: after the last member comes the first, and before the first comes the
    // last. A contract that is not in the block, or a block number that does not exist, gives the
    // same contract back, so the caller stays where it is.
    EXPECT_EQ(NextContractInBlock(static_cast<uint16_t>(b), Stk("ZJ", "IF1101")), Stk("SQ", "cu1101"));
    EXPECT_EQ(PrevContractInBlock(static_cast<uint16_t>(b), Stk("SQ", "cu1101")), Stk("ZJ", "IF1101"));
    EXPECT_EQ(NextContractInBlock(static_cast<uint16_t>(b), Stk("SQ", "cu1101")), Stk("SQ", "cu1205"));
    EXPECT_EQ(NextContractInBlock(static_cast<uint16_t>(b), Stk("ZJ", "IF1102")), Stk("ZJ", "IF1102"));
    EXPECT_EQ(NextContractInBlock(999, Stk("ZJ", "IF1102")), Stk("ZJ", "IF1102"));

    // The colour table is global and counts from 0 while the colour names count from 1, so COLOR19
    // is entry 18. The three entries lie side by side and are written back with a single copy at
    // the end.
    const uint32_t saved[3] = {SystemColorTable[18], SystemColorTable[19], SystemColorTable[20]};
    SystemColorTable[18] = 0x00FF00;  // COLOR19 down
    SystemColorTable[19] = 0xFFFFFF;  // COLOR20 flat
    SystemColorTable[20] = 0x0000FF;  // COLOR21 up
    EXPECT_EQ(PriceColor(0, 100), 0xFFFFFFu);
    // As a plain number the marker is far below 100 and would get the falling colour. It has to be
    // recognised as no price before the comparison, as does 0.
    EXPECT_EQ(PriceColor(static_cast<int32_t>(0x80000000u), 100), 0xFFFFFFu);
    EXPECT_EQ(PriceColor(100, 100), 0xFFFFFFu);
    EXPECT_EQ(PriceColor(101, 100), 0x0000FFu);
    EXPECT_EQ(PriceColor(99, 100), 0x00FF00u);
    std::memcpy(&SystemColorTable[18], saved, sizeof saved);
}

TEST_F(QuoteFieldTest, AddContractToUserBlockOnceAndBroadcasts) {
    const int b = viewfix::MakeBlock("blk.mine", "自选", {Stk("SQ", "cu1101")});
    std::vector<std::pair<int, int>> broadcasts;
    SetViewBroadcast([&](int code, const STKPTR&, int p1) { broadcasts.emplace_back(code, p1); });
    SetUserBlockChooser([&](win::HWND) { return b; });
    EXPECT_TRUE(AddContractToUserBlock(nullptr, Stk("SQ", "cu1205")));
    // Adding a member again succeeds and is broadcast again, but the member list does not grow:
    // two calls give two broadcasts and still two members.
    EXPECT_TRUE(AddContractToUserBlock(nullptr, Stk("SQ", "cu1205")));  // already a member
    const BLOCK* blk = FindBlockById(static_cast<uint16_t>(b));
    // Ends the test when the count is wrong, because the second member is read right after.
    ASSERT_EQ(blk->memberCount, 2);
    EXPECT_EQ(blk->members[1].contractIndex, Stk("SQ", "cu1205").contractIndex);
    EXPECT_EQ(blk->members[1].order, 1);
    EXPECT_EQ(broadcasts, (std::vector<std::pair<int, int>>{{10, b}, {10, b}}));
    // A negative answer means that no block was chosen. The call then returns false and sends
    // nothing, so the count of broadcasts stays at two.
    SetUserBlockChooser([](win::HWND) { return -1; });
    EXPECT_FALSE(AddContractToUserBlock(nullptr, Stk("ZJ", "IF1101")));
    EXPECT_EQ(broadcasts.size(), 2u);
    // Both hooks live outside this test. The broadcast lambda holds a reference to the local
    // vector, so it must be gone before the vector is.
    SetUserBlockChooser(nullptr);
    SetViewBroadcast(nullptr);
}

// ---- painters ---------------------------------------------------------------------------------

class PainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        dc = win::CreateCompatibleDC(nullptr);
        bmp = win::CreateCompatibleBitmap(dc, 200, 40);
        old = win::SelectObject(dc, bmp);
        win::RECT all{0, 0, 200, 40};
        // The bitmap starts white and the text is drawn in black on a transparent background, so
        // any pixel that is not white afterwards comes from the painter.
        win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
        win::SetBkMode(dc, win::TRANSPARENT);
        win::SetTextColor(dc, 0);
    }
    void TearDown() override {
        // GDI does not delete a bitmap that is still selected into a device context, so the
        // original object goes back in first.
        win::SelectObject(dc, old);
        win::DeleteObject(bmp);
        win::DeleteDC(dc);
        plat::test::setFontSource(plat::test::FontSource::Real);
    }
    win::HDC dc{};
    win::HBITMAP bmp{};
    win::HGDIOBJ old{};
};

TEST_F(PainterTest, CellTextStarsAndClipping) {
    const win::RECT cell{10, 5, 60, 35};
    {
        plat::test::GdiLog log(dc);
        // The last argument chooses what happens to text wider than the cell: true replaces it
        // with stars, false draws it whole and leaves the clipping to cut it off.
        DrawCellText(dc, cell, "A very long cell text", 0, 0, true);
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"***"}));
    }
    {
        plat::test::GdiLog log(dc);
        DrawCellText(dc, cell, "A very long cell text", 2, 0, false);
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"A very long cell text"}));
    }
    // Nothing is painted outside the cell shrunk by 3 pixels.
    const plat::test::Image img = plat::test::ImageOfDC(dc);
    bool inked = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            // The cell 10..60 by 5..35 less 3 pixels on every side leaves x from 13 up to but not
            // including 57, and y from 8 up to 32.
            const bool inside = x >= 13 && x < 57 && y >= 8 && y < 32;
            const bool white = (img.at(x, y) & 0xFFFFFF) == 0xFFFFFF;
            if (!inside) ASSERT_TRUE(white) << x << "," << y;
            else if (!white) inked = true;
        }
    // Without this check a painter that draws nothing would pass the test for stray pixels.
    EXPECT_TRUE(inked);
}

TEST_F(PainterTest, TwoColourTextPlacement) {
    win::SIZE s1{}, s2{}, ss{};
    // The three parts are measured with the font that is current in the same device context, so
    // the expected positions hold without any fixed glyph widths.
    win::GetTextExtentPoint32A(dc, "12", 2, &s1);
    win::GetTextExtentPoint32A(dc, "34", 2, &s2);
    win::GetTextExtentPoint32A(dc, " / ", 3, &ss);
    const win::RECT cell{0, 0, 200, 40};
    for (int h : {0, 1, 2}) {
        plat::test::GdiLog log(dc);
        DrawTwoColorText(dc, cell, 0x0000FF, 0x00FF00, "12", "34", h, 1);
        ASSERT_EQ(log.texts(), (std::vector<std::string>{"12", " / ", "34"}));
        const int total = s1.cx + s2.cx + ss.cx;
        // Alignment 0 centres the three parts together, 2 puts them 3 pixels from the right edge
        // and 1 puts them 3 pixels from the left. With a total width of 50 in the 200 pixel cell x
        // would be 75, 147 and 3.
        const int x = h == 0 ? (200 - total) / 2 : h == 2 ? 200 - total - 3 : 3;
        std::vector<plat::gdi::GdiRecord> texts;
        for (const auto& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text) texts.push_back(r);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].rect.left, x) << h;
        EXPECT_EQ(texts[0].rect.top, 3);
        EXPECT_EQ(texts[0].color, 0x0000FFu);
        EXPECT_EQ(texts[2].rect.left, x + s1.cx + ss.cx);
        EXPECT_EQ(texts[2].color, 0x00FF00u);
    }
    plat::test::GdiLog log(dc);
    DrawTwoColorText(dc, win::RECT{0, 0, 10, 10}, 0, 0, "12", "34", 0, 0);
    // When the parts do not fit, a single run of stars replaces all three, not one run for each
    // part.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"***"}));
}

}  // namespace
