// The fast forms of the column kernels give the very bits of their plain one-pass forms: the
// moving sums (blocks of bars run side by side) on series with invalid stretches, sums that
// overflow, and bar counts on both sides of the block boundaries; filters run together; the
// deviation statistics of two windows at once; the elementwise operations, however wide the
// vectors the processor gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

class FormulaExactness : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// The moving sum as one pass over the bars: a compensated sum (TwoSum), a count of invalid
// values in the window, and the sum taken again from the window every 256 bars and whenever
// it stopped being finite.
std::vector<double> ExactOnePassSum(const std::vector<double>& x, long N, bool mean) {
    struct Sum {
        double sum = 0, comp = 0;
        void add(double v) {
            const double t = sum + v;
            const double bv = t - sum;
            comp += (sum - (t - bv)) + (v - bv);
            sum = t;
        }
    };
    const long n = static_cast<long>(x.size());
    std::vector<double> out(x.size(), std::nan(""));
    Sum s;
    long bad = 0;
    for (long i = 0; i < n; ++i) {
        if (std::isnan(x[i])) ++bad; else s.add(x[i]);
        if (i >= N) {
            if (std::isnan(x[i - N])) --bad; else s.add(-x[i - N]);
        }
        if (i + 1 < N || bad != 0) continue;
        if ((i & 255) == 0 || !std::isfinite(s.sum) || !std::isfinite(s.comp)) {
            s = Sum();
            for (long k = i - N + 1; k <= i; ++k) s.add(x[k]);
        }
        const double total = s.sum + s.comp;
        const double r = mean ? total / static_cast<double>(N) : total;
        if (std::isfinite(r)) out[i] = r;
    }
    return out;
}

bool SameBits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(FormulaExactness, MovingSumsEqualTheOnePassSumToTheBit) {
    // X is the input as the engine sees it (line 0), then MA and SUM of it.
    const char* inputs[] = {
        "C",
        "C/(MOD(BARPOS,500)>0)",                   // an invalid bar every 500
        "C/(BARPOS<2100 OR BARPOS>2103)",          // an invalid stretch inside a block group
        "IF(MOD(BARPOS,3000)<2,1E308,C)",          // two huge values: the sum overflows
        "IF(MOD(BARPOS,2000)<1,1E300,C)*1.000001",  // a huge value among small ones
        "REF(C,700)",                              // a long invalid start
    };
    const long lengths[] = {1, 10, 60, 256, 257, 3700};
    const auto& all = formula_fixtures::W15k();
    const size_t counts[] = {all.size(), 1023, 1025, 1281};
    for (const char* input : inputs) {
        for (long N : lengths) {
            const std::string source = std::string("X:") + input + ";A:MA(X," + std::to_string(N) + ");B:SUM(X," +
                                       std::to_string(N) + ");";
            const int no = formula_fixtures::AddSource(source);
            for (size_t count : counts) {
                SCOPED_TRACE(source + " over " + std::to_string(count) + " bars");
                formula_fixtures::FakeData data(std::vector<CALC_HISDATA>(all.begin(), all.begin() + count));
                formula_fixtures::Calculation calc(data, no);
                ASSERT_EQ(calc.calcResult, 1);
                const std::vector<double> x = calc.line(0);
                for (int k = 1; k <= 2; ++k) {
                    const std::vector<double> got = calc.line(k);
                    const std::vector<double> want = ExactOnePassSum(x, N, k == 1);
                    ASSERT_EQ(got.size(), want.size());
                    int mismatches = 0;
                    for (size_t i = 0; i < got.size() && mismatches < 3; ++i)
                        if (!SameBits(got[i], want[i])) {
                            ++mismatches;
                            ADD_FAILURE() << (k == 1 ? "MA" : "SUM") << " bar " << i << ": engine " << got[i]
                                          << ", one pass " << want[i];
                        }
                }
            }
        }
    }
}

// Each elementwise operation as one scalar operation per bar, invalid (NaN) where not finite.
TEST_F(FormulaExactness, ElementwiseOperationsEqualTheScalarOperationToTheBit) {
    const auto& bars = formula_fixtures::W15k();
    const double nan = std::nan("");
    auto fin = [nan](double v) { return std::isfinite(v) ? v : nan; };
    auto cmp = [nan](double x, double y, bool r) { return (std::isnan(x) || std::isnan(y)) ? nan : (r ? 1.0 : 0.0); };
    // X has invalid bars and zeros, Y crosses zero.
    const std::string inputs = "X:C/(MOD(BARPOS,31)>0)*(MOD(BARPOS,17)>0);Y:O-3000;";
    const struct {
        const char* op;
        std::function<double(double, double)> f;
    } ops[] = {
        {"X+Y", [&](double x, double y) { return fin(x + y); }},
        {"X-Y*1.5", [&](double x, double y) { return fin(x - fin(y * 1.5)); }},
        {"X*Y", [&](double x, double y) { return fin(x * y); }},
        {"X/Y", [&](double x, double y) { return y == 0 ? nan : fin(x / y); }},
        {"Y/X", [&](double x, double y) { return x == 0 ? nan : fin(y / x); }},
        {"7/X", [&](double x, double) { return x == 0 ? nan : fin(7 / x); }},
        {"X>Y", [&](double x, double y) { return cmp(x, y, x > y); }},
        {"X<=Y", [&](double x, double y) { return cmp(x, y, x <= y); }},
        {"X=Y+X", [&](double x, double y) { return cmp(x, fin(y + x), x == fin(y + x)); }},
        {"X AND Y", [&](double x, double y) { return cmp(x, y, x != 0 && y != 0); }},
        {"MAX(X,Y)", [&](double x, double y) { return (std::isnan(x) || std::isnan(y)) ? nan : x > y ? x : y; }},
        {"MIN(X,Y)", [&](double x, double y) { return (std::isnan(x) || std::isnan(y)) ? nan : x < y ? x : y; }},
        {"ABS(Y)", [&](double, double y) { return std::fabs(y); }},
        {"-Y", [&](double, double y) { return -y; }},
        {"IF(X,Y,2)", [&](double x, double y) { return std::isnan(x) ? nan : (x != 0 ? y : 2.0); }},
        {"IF(Y,-0.0,X)", [&](double x, double y) { return std::isnan(y) ? nan : (y != 0 ? -0.0 : x); }},
        {"IF(X,Y,X)", [&](double x, double y) { return std::isnan(x) ? nan : (x != 0 ? y : x); }},
        {"IF(X>Y,7,-1)", [&](double x, double y) { return (std::isnan(x) || std::isnan(y)) ? nan : (x > y ? 7.0 : -1.0); }},
    };
    // At most 16 lines to a formula: the operations in two formulas.
    const size_t half = 8;
    for (size_t from = 0; from < sizeof ops / sizeof ops[0]; from += half) {
        std::string src = inputs;
        const size_t to = std::min(from + half, sizeof ops / sizeof ops[0]);
        for (size_t k = from; k < to; ++k) src += "R" + std::to_string(k) + ":" + ops[k].op + ";";
        const int no = formula_fixtures::AddSource(src);
        for (size_t count : {bars.size(), size_t{1}, size_t{7}}) {  // odd counts leave a last bar alone
            formula_fixtures::FakeData data(std::vector<CALC_HISDATA>(bars.begin(), bars.begin() + count));
            formula_fixtures::Calculation calc(data, no);
            ASSERT_EQ(calc.calcResult, 1);
            const std::vector<double> x = calc.line(0), y = calc.line(1);
            for (size_t k = from; k < to; ++k) {
                SCOPED_TRACE(ops[k].op);
                const std::vector<double> got = calc.line(static_cast<int>(k - from) + 2);
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(SameBits(got[i], ops[k].f(x[i], y[i]))) << "bar " << i << " of " << count;
            }
        }
    }
}

// A window's deviation statistic as four interleaved sums (mean first, then the deviations).
double ExactDeviation(const std::vector<double>& x, long i, long N, const std::string& fn) {
    auto sum4 = [&](long s, long e, auto f) {
        double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        long k = s;
        for (; k + 3 <= e; k += 4) {
            a0 += f(x[k]);
            a1 += f(x[k + 1]);
            a2 += f(x[k + 2]);
            a3 += f(x[k + 3]);
        }
        for (; k <= e; ++k) a0 += f(x[k]);
        return (a0 + a1) + (a2 + a3);
    };
    if (i + 1 < N) return std::nan("");
    for (long k = i - N + 1; k <= i; ++k)
        if (std::isnan(x[k])) return std::nan("");
    if ((fn == "STD" || fn == "VAR") && N < 2) return std::nan("");
    const long s = i - N + 1;
    const double nn = static_cast<double>(N);
    const double mean = sum4(s, i, [](double v) { return v; }) / nn;
    double r;
    if (fn == "AVEDEV") {
        r = sum4(s, i, [mean](double v) { return std::fabs(v - mean); }) / nn;
    } else {
        const double ss = sum4(s, i, [mean](double v) { return (v - mean) * (v - mean); });
        r = fn == "STD" ? std::sqrt(ss / (nn - 1)) : fn == "STDP" ? std::sqrt(ss / nn) : fn == "VAR" ? ss / (nn - 1)
            : fn == "VARP" ? ss / nn : ss;
    }
    return std::isfinite(r) ? r : std::nan("");
}

TEST_F(FormulaExactness, DeviationsOfTwoWindowsAtOnceEqualOneWindowAtATime) {
    // Invalid bars here and there, so that some windows are taken two at a time and some alone.
    const char* input = "C/(MOD(BARPOS,37)>0 AND MOD(BARPOS,101)<>7)";
    const char* fns[] = {"STD", "STDP", "VAR", "VARP", "DEVSQ", "AVEDEV"};
    formula_fixtures::FakeData data(formula_fixtures::W15k());
    for (long N : {1L, 2L, 5L, 14L, 20L}) {
        std::string source = std::string("X:") + input + ";";
        for (const char* fn : fns) source += std::string("L") + fn + ":" + fn + "(X," + std::to_string(N) + ");";
        SCOPED_TRACE(source);
        const int no = formula_fixtures::AddSource(source);
        formula_fixtures::Calculation calc(data, no);
        ASSERT_EQ(calc.calcResult, 1);
        const std::vector<double> x = calc.line(0);
        for (int k = 0; k < 6; ++k) {
            const std::vector<double> got = calc.line(k + 1);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(SameBits(got[i], ExactDeviation(x, static_cast<long>(i), N, fns[k]))) << fns[k] << " bar " << i;
        }
    }
}

// Filters that run together (one loop over several EMAs and SMAs, or over a chain of them)
// give what each gives alone: "*1" between two filters keeps them apart and changes no value.
TEST_F(FormulaExactness, FiltersRunTogetherEqualEachFilterAlone) {
    // The inputs first, kept as lines of their own, so that the filters follow each other
    // with inputs that start at different bars.
    const std::string inputs = "X1:REF(C,5);X2:C/(MOD(BARPOS,77)>0);X3:REF(C,90);";
    const struct {
        const char* together;
        const char* apart;
    } pairs[] = {
        {"F0:EMA(X1,5);F1:EMA(X2,12);F2:SMA(X3,9,2);F3:EMA(C,26);F4:SMA(X3,3,1);F5:DMA(X1,0.3);",
         "F0:EMA(X1,5);F1:EMA(X2*1,12);F2:SMA(X3*1,9,2);F3:EMA(C*1,26);F4:SMA(X3*1,3,1);F5:DMA(X1*1,0.3);"},
        {"T:EMA(EMA(EMA(X2,12),12),12);", "T:EMA(EMA(EMA(X2,12)*1,12)*1,12);"},    // a chain, its slots reused
        {"K:SMA(X3,3,1);D:SMA(K,3,1);J:3*K-2*D;", "K:SMA(X3,3,1);D:SMA(K*1,3,1);J:3*K-2*D;"},
        {"A:EMA(X2,4);B:EMA(X1,7);D:EMA(A,3);", "A:EMA(X2,4);B:EMA(X1*1,7);D:EMA(A*1,3);"},  // a later start, then a chain
        // The later filter starts later and takes the first one's input column for its result.
        {"Y:=C/(MOD(BARPOS,61)>0);A:EMA(Y,4);B:EMA(X3,7);", "Y:=C/(MOD(BARPOS,61)>0);A:EMA(Y,4);B:EMA(X3*1,7);"},
    };
    formula_fixtures::FakeData data(formula_fixtures::W15k());
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.together);
        const int together = formula_fixtures::AddSource(inputs + pair.together);
        const int apart = formula_fixtures::AddSource(inputs + pair.apart);
        formula_fixtures::Calculation one(data, together), other(data, apart);
        ASSERT_EQ(one.calcResult, 1);
        ASSERT_EQ(other.calcResult, 1);
        for (int k = 3; k < 16 && one.out[k].values; ++k) {
            const std::vector<double> got = one.line(k), want = other.line(k);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(SameBits(got[i], want[i])) << "line " << k << " bar " << i;
        }
    }
}

}  // namespace
