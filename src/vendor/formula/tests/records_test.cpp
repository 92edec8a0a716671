// The records as the chart code reads them: raw offsets of real catalogue and output records,
// the per-period parameter table, value comparisons and shared texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

// Copies the bytes out instead of casting the address, because the records are packed and many
// fields are misaligned: the first parameter's default is a double at 88 + 17 = 105. Dereferencing
// such an address as a double pointer would be undefined behaviour.
template <class T>
T At(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const char*>(base) + offset, sizeof v);
    return v;
}
// Returns a pointer into the record itself, so it is good only while the record lives and relies
// on a terminating zero in the field.
const char* TextAt(const void* base, size_t offset) { return static_cast<const char*>(base) + offset; }

class FormulaRecords : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// The arithmetic in the offsets is the layout under test: parameter entries are 50 bytes apart,
// with the name at +0 and the default at +17, so the third one starts at 188. Line names are 16
// bytes apart from 893.
TEST_F(FormulaRecords, CatalogueRecordFieldsSitAtTheirOffsets) {
    const QFCALC_INDEXINFO* macd = _QFCalc_GetIndexByName("MACD");
    ASSERT_NE(macd, nullptr);
    EXPECT_EQ(At<uint16_t>(macd, 2), 1);          // type: chart indicator
    EXPECT_EQ(At<uint16_t>(macd, 4), 15);         // number
    EXPECT_EQ(At<uint16_t>(macd, 6), 6);          // group
    EXPECT_STREQ(TextAt(macd, 8), "MACD");
    EXPECT_STREQ(TextAt(macd, 25), "PHYTPJX");
    EXPECT_STREQ(TextAt(macd, 34), "平滑异同平均线");
    EXPECT_EQ(At<uint16_t>(macd, 85), 1);         // sub-pane
    EXPECT_EQ(At<uint8_t>(macd, 87), 3);          // parameters
    EXPECT_STREQ(TextAt(macd, 88), "SHORT");
    EXPECT_EQ(At<uint8_t>(macd, 88 + 16), 0);
    EXPECT_EQ(At<double>(macd, 88 + 17), 12.0);
    EXPECT_STREQ(TextAt(macd, 88 + 2 * 50), "MID");
    EXPECT_EQ(At<double>(macd, 88 + 2 * 50 + 17), 9.0);
    // The distance in bytes from the start of the record to the per-period table; ChartParamValue
    // follows this stored number rather than a constant.
    EXPECT_EQ(At<int32_t>(macd, 888), 1928);
    EXPECT_EQ(At<uint8_t>(macd, 892), 3);         // DIF, DEA, MACD
    EXPECT_STREQ(TextAt(macd, 893 + 16), "DEA");
    EXPECT_EQ(At<uint8_t>(macd, 1149), 1);        // one divider at 0
    EXPECT_EQ(At<double>(macd, 1150), 0.0);
    EXPECT_EQ(At<uint8_t>(macd, 1271 + 7), 0);    // daily bars usable
    EXPECT_EQ(At<uint8_t>(macd, 1271 + 13), 2);   // never on the intraday trend
    EXPECT_EQ(At<uint8_t>(macd, 1271 + 16), 2);
    EXPECT_EQ(At<uint8_t>(macd, 1293), QFCALC_FLAG_SYSTEM);
    EXPECT_EQ(At<uint8_t>(macd, 1381), 0);        // no other contracts
    const QFCALC_INDEXINFO* kdj = _QFCalc_GetIndexByName("KDJ");
    EXPECT_EQ(At<uint8_t>(kdj, 1149), 3);
    EXPECT_EQ(At<double>(kdj, 1150 + 16), 80.0);
    const QFCALC_INDEXINFO* arb = _QFCalc_GetIndexByName("套利分析");
    ASSERT_NE(arb, nullptr);
    // Compares the whole byte, so an extra flag fails the test as surely as a missing one.
    EXPECT_EQ(At<uint8_t>(arb, 1293), QFCALC_FLAG_SYSTEM | QFCALC_FLAG_LOCKED | QFCALC_FLAG_INTERNAL);
    EXPECT_EQ(At<uint8_t>(arb, 892), 2);
    // The name starts at 34 and the next field at 85, which leaves 51 bytes; a length below 51
    // keeps room for the terminator.
    EXPECT_LT(std::strlen(TextAt(macd, 34)), 51u);
}

TEST_F(FormulaRecords, OutputRecordFieldsSitAtTheirOffsets) {
    formula_fixtures::FakeData data(formula_fixtures::F8());
    // Differs from the fake's default of 2, so a 3 in an output record can only have come from the
    // contract and a 2 from the sub-pane default.
    data.priceDecimals = 3;
    {
        formula_fixtures::Calculation c(data, _QFCalc_GetIndexNo("K"));
        ASSERT_EQ(c.calcResult, 1);
        const QFCALC_OUTLINE* r = c.out;
        EXPECT_EQ(At<int32_t>(r, 48), 8);          // n
        EXPECT_EQ(At<int32_t>(r, 52), 3);          // open, low, close
        EXPECT_EQ(At<uint8_t>(r, 20), 17);         // candlesticks
        EXPECT_EQ(At<int32_t>(r, 21), -1);
        EXPECT_EQ(At<uint8_t>(r, 25), 1);
        EXPECT_EQ(At<uint8_t>(r, 29), 3);          // the contract's decimals on the main chart
        auto* values = At<_qfvariant*>(r, 56);
        // The extra arrays lie one after another in a single block, so array k at bar i is extra[k
        // * 8 + i] for these eight bars. The checks use bar 2 of F8: 11.0, 12.3, 10.9, 12.0.
        auto* extra = At<_qfvariant*>(r, 64);
        EXPECT_EQ(values[2].type, 4);
        EXPECT_DOUBLE_EQ(values[2].asDouble(), 12.3);   // high
        EXPECT_DOUBLE_EQ(extra[0 * 8 + 2].asDouble(), 11.0);  // open
        EXPECT_DOUBLE_EQ(extra[1 * 8 + 2].asDouble(), 10.9);  // low
        EXPECT_DOUBLE_EQ(extra[2 * 8 + 2].asDouble(), 12.0);  // close
        // Array 0 of qfo_value is the main values and 1 to 3 are the extras, so 4 is one past the
        // end. Likewise bar 8 is one past the last bar, 7. Both must give null, not a neighbour's
        // value.
        EXPECT_EQ(qfo_value(r, 4, 0), nullptr);   // no fourth extra array
        EXPECT_EQ(qfo_value(r, 0, 8), nullptr);
        // Records beyond the line count stay zeroed.
        const QFCALC_OUTLINE* next = c.out + 1;
        EXPECT_EQ(At<int32_t>(next, 48), 0);
        EXPECT_EQ(At<uint8_t>(next, 25), 0);
        EXPECT_EQ(At<_qfvariant*>(next, 56), nullptr);
    }
    {
        formula_fixtures::Calculation c(data, _QFCalc_GetIndexNo("BAR"));
        EXPECT_EQ(At<uint8_t>(c.out, 20), 12);     // OHLC bars
        EXPECT_EQ(At<int32_t>(c.out, 52), 3);
        EXPECT_EQ(qfo_value(c.out, 3, 7)->number(), 15.0);  // close of the last bar
    }
    {
        formula_fixtures::Calculation c(data, _QFCalc_GetIndexNo("SAR"));
        EXPECT_EQ(At<uint8_t>(c.out, 20), 2);      // CIRCLEDOT
    }
    {
        formula_fixtures::Calculation c(data, _QFCalc_GetIndexNo("VOL"));
        ASSERT_EQ(c.calcResult, 1);
        EXPECT_STREQ(TextAt(c.out, 4), "VOLUME");
        EXPECT_EQ(At<uint8_t>(c.out, 20), 7);
        EXPECT_EQ(At<uint8_t>(c.out, 29), 0);      // PRECISION0
        EXPECT_STREQ(TextAt(c.out + 1, 4), "MA_M1_");
        EXPECT_EQ(At<int32_t>(c.out + 1, 0), 1);
    }
    {
        formula_fixtures::Calculation c(data, _QFCalc_GetIndexNo("MACD"));
        ASSERT_EQ(c.calcResult, 1);
        EXPECT_EQ(At<uint8_t>(c.out + 2, 20), 3);  // COLORSTICK
        // The contract still has 3 decimals here, so the 2 shows that a sub-pane line ignores
        // them.
        EXPECT_EQ(At<uint8_t>(c.out + 2, 29), 2);  // sub-pane default
        EXPECT_EQ(At<int32_t>(c.out + 2, 52), 0);
    }
    {
        formula_fixtures::Calculation c(data, _QFCalc_GetIndexNo("MA"));
        EXPECT_EQ(At<uint8_t>(c.out, 29), 3);      // main-chart addition: the contract's decimals
        EXPECT_EQ(c.out[0].values[0].type, 0);     // warm-up bars are empty
    }
}

// The indicator object's parameter read, written from its definition: the table at the offset
// stored at 888, entry p * 740 + c * 37, flag at +20, value at +24.
double ChartParamValue(const QFCALC_INDEXINFO* info, int p, int c) {
    // A parameter past the count, or one whose byte at +16 is not zero, reads as 0 before the
    // table is touched.
    if (!info || p >= At<uint8_t>(info, 87) || At<uint8_t>(info, 88 + 50 * p + 16) != 0) return 0;
    const char* table = reinterpret_cast<const char*>(info) + At<int32_t>(info, 888);
    // 740 is 20 entries of 37 bytes, one entry per period code. With the table at 1928, parameter
    // 1 at period 0 is at 1928 + 740 = 2668.
    const char* entry = table + p * 740 + c * 37;
    // A nonzero flag means the period has no value of its own and takes the default from the
    // catalogue entry; the number at +24 counts only when the flag is 0.
    return At<int32_t>(entry, 20) ? At<double>(info, 88 + 50 * p + 17) : At<double>(entry, 24);
}

TEST_F(FormulaRecords, PerPeriodParametersMatchTheChartsReading) {
    // The lines A and B just output the parameters, so line p of a calculation is the value the
    // engine used for parameter p. The defaults are 5 and 2.5.
    const int no = formula_fixtures::AddSource("A:N; B:M;", "N,5,1,100,1,0;M,2.5,0.1,10,0.1,1");
    // Fetched once and read again after each change, so the test also requires SetParam and
    // RestoreParam to update this same record.
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
    formula_fixtures::FakeData data(formula_fixtures::F8());
    // Runs a whole calculation for the period and takes the first bar, as the line is constant.
    auto engineValue = [&](int p, int period) {
        formula_fixtures::Calculation c(data, no, period);
        return c.out[p].values[0].asDouble();
    };
    // Compares engine and chart reading exactly, without a tolerance, at both ends of the settable
    // codes (0 and 15), at the changed code 7 and at some others.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int period : {0, 5, 7, 12, 14, 15})
            for (int p = 0; p < 2; ++p) EXPECT_EQ(engineValue(p, period), ChartParamValue(info, p, period));
    };
    check("defaults");
    EXPECT_EQ(ChartParamValue(info, 0, 7), 5);
    EXPECT_TRUE(formula_test::SetParam(no, 0, 7, 13));
    // The result tells whether anything changed, so setting 13 again returns false though the call
    // is valid.
    EXPECT_FALSE(formula_test::SetParam(no, 0, 7, 13));  // no change
    check("one period");
    EXPECT_EQ(ChartParamValue(info, 0, 7), 13);
    EXPECT_EQ(ChartParamValue(info, 0, 8), 5);
    // A period of -1 addresses all settable codes, 0 to 15.
    EXPECT_TRUE(formula_test::SetParam(no, 1, -1, 7.5));
    check("all periods");
    EXPECT_EQ(ChartParamValue(info, 1, 0), 7.5);
    EXPECT_EQ(ChartParamValue(info, 1, 15), 7.5);
    EXPECT_EQ(ChartParamValue(info, 1, 16), 2.5);        // codes above 15 are never set
    // Restores parameter 0 only; parameter 1 stays at 7.5, and the next check covers both.
    EXPECT_TRUE(formula_test::RestoreParam(no, 0, -1));
    check("restored");
    EXPECT_EQ(ChartParamValue(info, 0, 7), 5);
    // The first byte of an entry holds its own period code, also in entries 16 to 19, which
    // SetParam leaves alone.
    for (int c = 0; c < 20; ++c) EXPECT_EQ(At<uint8_t>(qfi_param_entry(info, 1, c), 0), c);
}

// The operators take a pointer on the right. Equal and unequal are tested separately because they
// are not opposites: for some pairs of types both are false.
TEST(FormulaValues, ComparisonsFollowTheTypeOfTheOtherValue) {
    _qfvariant empty, i5, d5, d5b, dx, t1, t2;
    i5.rawSetInt(5);
    d5.rawSetDouble(5.0);
    // Numbers compare with a tolerance: 5.000000005 must count as equal to 5, while 6 must not.
    d5b.rawSetDouble(5.0 + 5e-9);
    dx.rawSetDouble(6.0);
    // Two separate blocks with the same bytes, so equality has to come from the content and not
    // from the pointer.
    t1.rawSetText(qfv_text_new("ab", 2));
    t2.rawSetText(qfv_text_new("ab", 2));
    struct Row {
        const _qfvariant& a;
        const _qfvariant& b;
        bool eq, ne;
    };
    // The order of the operands matters. A number against an empty value is unequal, but an empty
    // value against a number is neither equal nor unequal, and the same goes for text against a
    // number either way round.
    const Row rows[] = {
        {empty, empty, true, false}, {d5, empty, false, true},  {empty, d5, false, false},
        {d5, i5, true, false},       {i5, d5, true, false},     {d5b, d5, true, false},
        {dx, d5, false, true},       {t1, t2, true, false},     {t1, d5, false, false},
        {d5, t1, false, false},      {empty, t1, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a == &r.b, r.eq);
        EXPECT_EQ(r.a != &r.b, r.ne);
    }
}

TEST(FormulaValues, CopiesShareATextThatLivesUntilTheLastRelease) {
    // Counts are compared with this starting point and not with zero, since other texts may be
    // alive already.
    const int before = qfv_live_text_blocks().load();
    {
        _qfvariant a;
        // The value takes over the reference that qfv_text_new returns; the count at the end would
        // not come back to its start otherwise.
        a.rawSetText(qfv_text_new("文字", 4));
        EXPECT_EQ(qfv_text_length(a.text()), 4);
        _qfvariant b(a);
        _qfvariant c;
        c = b;
        EXPECT_EQ(a.text(), c.text());
        // Three values hold the text, yet only one block was added: copying and assigning add
        // references, not blocks.
        EXPECT_EQ(qfv_live_text_blocks().load(), before + 1);
    }
    EXPECT_EQ(qfv_live_text_blocks().load(), before);
}

TEST_F(FormulaRecords, DestroyingTheOutputFreesEveryTextButACopyKeepsItsOwn) {
    const int no = formula_fixtures::AddSource("A:'甲乙'; B:C;");
    formula_fixtures::FakeData data(formula_fixtures::F8());
    const int before = qfv_live_text_blocks().load();
    // Declared outside the block so that it outlives the calculation and its output.
    _qfvariant kept;
    {
        formula_fixtures::Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);
        EXPECT_EQ(c.out[0].values[3].type, 5);
        EXPECT_STREQ(c.out[0].values[3].text(), "甲乙");
        EXPECT_EQ(c.out[0].valueKind[0], 2);
        // Line A is a text on each of the eight bars, and all of them share one block.
        EXPECT_EQ(qfv_live_text_blocks().load(), before + 1);
        kept = c.out[0].values[5];  // the chart's copy
    }
    // The output is gone, but the reference in kept holds the block alive.
    EXPECT_EQ(qfv_live_text_blocks().load(), before + 1);
    EXPECT_STREQ(kept.text(), "甲乙");
    // Assigning an empty value drops the last reference, which frees the block.
    kept = _qfvariant();
    EXPECT_EQ(qfv_live_text_blocks().load(), before);
}

// The 9-byte slots of series lines as the charts read them: Double and the value's 8 bytes,
// or nine zero bytes for an empty value, at every place of runs of every length (the values
// are packed several at a time where the processor allows).
TEST_F(FormulaRecords, SeriesSlotsHoldEachValueOrNineZeros) {
    // The three lines cover empties scattered by the data, empties only at the start, and no
    // empties at all.
    const int no = formula_fixtures::AddSource("A:IF(C>O,DRAWNULL,C);\nB:REF(H,5)+0.25;\nD:L;");
    const std::vector<CALC_HISDATA>& all = formula_fixtures::W15k();
    // The lengths sit on and around multiples of 8, such as 7, 8, 9 and 71, 72, 73, so full groups
    // and leftover bars are both exercised.
    for (int n : {1, 2, 5, 7, 8, 9, 15, 16, 17, 23, 64, 71, 72, 73, 200}) {
        SCOPED_TRACE(n);
        formula_fixtures::FakeData data(std::vector<CALC_HISDATA>(all.begin(), all.begin() + n));
        formula_fixtures::Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(c.out[k].count, n);
            for (int i = 0; i < n; ++i) {
                const CALC_HISDATA& b = all[static_cast<size_t>(i)];
                const bool empty = k == 0 ? b.close > b.open : k == 1 ? i < 5 : false;
                // Prices in this series are whole numbers, so adding 0.25 is exact and the values
                // can be compared with ==. Bar 5 is the first with a value on line B: the high of
                // bar 0 plus 0.25.
                const double want = k == 0 ? b.close : k == 1 ? (i >= 5 ? all[i - 5].high + 0.25 : 0) : b.low;
                unsigned char raw[9];
                std::memcpy(raw, &c.out[k].values[i], 9);
                if (empty) {
                    const unsigned char zeros[9] = {};
                    // All nine bytes are compared, so a number left behind a zero type byte fails
                    // too.
                    EXPECT_EQ(std::memcmp(raw, zeros, 9), 0) << "line " << k << " bar " << i;
                } else {
                    EXPECT_EQ(raw[0], _qfvariant::Double) << "line " << k << " bar " << i;
                    EXPECT_EQ(At<double>(raw, 1), want) << "line " << k << " bar " << i;
                }
            }
        }
    }
}

}  // namespace
