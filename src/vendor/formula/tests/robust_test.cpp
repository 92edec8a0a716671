// Re-entrant calculations and resource balance over many calculations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "pool.h"
#include "support/harness.h"

namespace {

using formula_fixtures::Calculation;
using formula_fixtures::FakeData;

class FormulaRobust : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// Copies the values out, so they can still be compared after the calculation and its output are
// destroyed.
std::vector<std::vector<double>> Lines(const Calculation& c, int lines) {
    std::vector<std::vector<double>> v;
    for (int k = 0; k < lines; ++k) v.push_back(c.line(k));
    return v;
}

// Exact comparison without a tolerance. NaN is not equal to itself, so two NaNs at the same place
// are accepted explicitly; the sizes are checked first, which keeps the indexing in range.
bool SameLines(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].size() != b[k].size()) return false;
        for (size_t i = 0; i < a[k].size(); ++i)
            if (!(a[k][i] == b[k][i] || (std::isnan(a[k][i]) && std::isnan(b[k][i])))) return false;
    }
    return true;
}

// The two calculations differ in both data and indicator, so any state leaking between them would
// change one of the results.
TEST_F(FormulaRobust, ACalculationStartedFromInsideTheBarFetchEqualsAStandAloneOne) {
    const int kdj = _QFCalc_GetIndexNo("KDJ"), macd = _QFCalc_GetIndexNo("MACD");
    FakeData inner(formula_fixtures::F8());
    std::vector<std::vector<double>> standAloneInner, standAloneOuter;
    {
        Calculation c(inner, kdj);
        standAloneInner = Lines(c, 3);
    }
    FakeData outer(formula_fixtures::W15k());
    {
        Calculation c(outer, macd);
        standAloneOuter = Lines(c, 3);
    }
    // Market information, the bar fetch and the extended query: three different points at which
    // the outer calculation is interrupted.
    for (int slot : {1, 9, 28}) {
        SCOPED_TRACE(slot);
        std::vector<std::vector<double>> nested;
        int depth = 0;
        outer.hook = [&](int s) {
            // The depth count blocks a second start while one is running. A later call of the same
            // slot starts again and overwrites nested.
            if (s != slot || depth) return;
            ++depth;
            Calculation c(inner, kdj);  // another handle and output, while the outer one is inside InputData
            nested = Lines(c, 3);
            --depth;
        };
        Calculation c(outer, macd);
        // The hook refers to variables of this loop pass, so it must go before they do, and before
        // a failed assertion can leave the test.
        outer.hook = nullptr;
        ASSERT_EQ(c.calcResult, 1);
        // If the slot was never called, nested is empty and this fails, so it also proves that the
        // hook ran.
        EXPECT_TRUE(SameLines(nested, standAloneInner));
        EXPECT_TRUE(SameLines(Lines(c, 3), standAloneOuter));
    }
}

// Both inputs are loaded before either is calculated. With shared input the second load would
// replace the first, and the counts would not be 8 and 15,000.
TEST_F(FormulaRobust, InterleavedCalculationsKeepTheirOwnInput) {
    FakeData a(formula_fixtures::F8()), b(formula_fixtures::W15k());
    const int ma = _QFCalc_GetIndexNo("MA");
    QFCalcHandle ha = _QFCalc_NewCalcObject(), hb = _QFCalc_NewCalcObject();
    QFCALC_OUTLINE* oa = _QFCalc_CreateOutObject();
    QFCALC_OUTLINE* ob = _QFCalc_CreateOutObject();
    ASSERT_EQ(_QFCalc_InputData(ha, 1, "a", 0, 7, &a, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(_QFCalc_InputData(hb, 1, "b", 0, 7, &b, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(_QFCalc_Calc1(ha, ma, oa), 1);
    ASSERT_EQ(_QFCalc_Calc1(hb, ma, ob), 1);
    EXPECT_EQ(oa[0].count, 8);
    EXPECT_EQ(ob[0].count, formula_fixtures::kW15kBars);
    _QFCalc_DeleteCalcObject(ha);
    _QFCalc_DeleteCalcObject(hb);
    _QFCalc_DestroyOutObject(&oa);
    _QFCalc_DestroyOutObject(&ob);
}

TEST_F(FormulaRobust, TenThousandCalculationsLeaveThePoolConstantAndEveryTextFreed) {
    const int text = formula_fixtures::AddSource("T:'文字'; A:MA(C,3);");
    const int numbers[] = {text, _QFCalc_GetIndexNo("KDJ"), _QFCalc_GetIndexNo("MACD"), _QFCalc_GetIndexNo("K")};
    FakeData data(formula_fixtures::F8());
    const int texts = qfv_live_text_blocks().load();
    // Two rounds of the four indicators let the pool grow to its working size before the baseline
    // is taken.
    for (int k = 0; k < 8; ++k) Calculation warm(data, numbers[k % 4]);
    const size_t pool = formula_test::PoolBuffers();
    for (int k = 0; k < 10000; ++k) {
        Calculation c(data, numbers[k % 4]);
        if (c.calcResult != 1) FAIL() << k;
        // The fake logs each slot call, so without this the log would grow through all 10,000
        // rounds.
        data.calls.clear();
    }
    EXPECT_EQ(formula_test::PoolBuffers(), pool);
    EXPECT_EQ(qfv_live_text_blocks().load(), texts);
}

TEST_F(FormulaRobust, AZeroedLeaseIsZeroEvenWhenAnEarlierBorrowerOfItsBufferAskedForLess) {
    formula::BufferPool& pool = formula::BufferPool::Get();
    // Starts from an empty pool, so the later leases meet the buffer dirtied below and not some
    // other one.
    pool.clear();
    const size_t bytes = 4096;
    {
        formula::Lease dirty(bytes, false);
        std::memset(dirty.data(), 0xAB, bytes);
    }
    {
        formula::Lease small(16, true);  // the same buffer, large and dirty
        for (size_t i = 0; i < 16; ++i) ASSERT_EQ(small.data()[i], 0) << i;
        // Bytes 16 to 4095 still hold 0xAB. Reporting nothing written must not make the pool
        // forget them, or the next zeroed lease would skip them.
        small.setDirty(0);  // wrote nothing
    }
    formula::Lease all(bytes, true);
    size_t nonzero = 0;
    // Counts the bad bytes, so a failure gives one message and not thousands.
    for (size_t i = 0; i < bytes; ++i) nonzero += all.data()[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

}  // namespace
