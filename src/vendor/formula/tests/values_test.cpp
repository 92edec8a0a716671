// Known values: the hand table on eight bars, the built-ins against an independent reference
// on 15,000 bars, invariants and the validity rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/reference.h"

namespace {

using formula_fixtures::kEmpty;
// NaN stands for "no value" in the tables. It is not equal even to itself, so it has to be checked
// with isnan rather than compared.
constexpr double E = kEmpty;

// A row runs its own source when that is set and otherwise the built-in named. The expected list
// needs one entry per bar, since its length is compared with the engine's output.
struct HandRow {
    const char* label;
    const char* source;    // a formula of our own, or null for a built-in
    const char* builtin;   // name of the built-in
    std::vector<std::pair<int, double>> params;  // (parameter, value) at the daily period
    int line;
    std::vector<double> expected;
};

// The engine's state outlives a test, so each one starts from the built-ins alone and resets again
// afterwards, even when an assertion ended it early.
class FormulaHandTable : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// Runs each row over the same eight bars and compares bar by bar. Empty bars must match too: a
// number where the row has E fails just as a wrong number does.
TEST_F(FormulaHandTable, EightBarsMatchTheHandComputedValues) {
    // The closes are 10 11 12 11 13 14 12 15. MA(C,3) at the fourth bar is (11 + 12 + 11) / 3 =
    // 11.333333. MACD DIF with periods 2 and 4 at the second bar is (2 * 11 + 10) / 3 - (2 * 11 +
    // 3 * 10) / 5 = 10.666667 - 10.4 = 0.266667. ZIG(C,20) finds no fall of 20 %, so it runs
    // straight from 10 to 15 in steps of 5 / 7.
    const std::vector<HandRow> rows = {
        {"MA(C,3)", "A:MA(C,3);", nullptr, {}, 0, {E, E, 11, 11.333333, 12, 12.666667, 13, 13.666667}},
        {"EMA(C,3)", "A:EMA(C,3);", nullptr, {}, 0, {10, 10.5, 11.25, 11.125, 12.0625, 13.03125, 12.515625, 13.7578125}},
        {"SMA(C,3,1)", "A:SMA(C,3,1);", nullptr, {}, 0,
         {10, 10.333333, 10.888889, 10.925926, 11.617284, 12.411523, 12.274348, 13.182899}},
        {"HHV(H,3)", "A:HHV(H,3);", nullptr, {}, 0, {10.5, 11.2, 12.3, 12.3, 13.2, 14.4, 14.4, 15.3}},
        {"LLV(L,3)", "A:LLV(L,3);", nullptr, {}, 0, {9.5, 9.5, 9.5, 9.8, 10.8, 10.8, 10.9, 11.7}},
        {"STD(C,3)", "A:STD(C,3);", nullptr, {}, 0, {E, E, 1, 0.577350, 1, 1.527525, 1, 1.527525}},
        {"BOLL(3,2) UPPER", nullptr, "BOLL", {{0, 3}, {1, 2}}, 1, {E, E, 13, 12.488034, 14, 15.721717, 15, 16.721717}},
        {"RSI(3)", nullptr, "RSI", {{0, 3}}, 0, {E, 100, 100, 66.666667, 83.333333, 87.878788, 48.333333, 74.327122}},
        {"KDJ K", nullptr, "KDJ", {{0, 3}, {1, 3}, {2, 3}}, 0,
         {50, 62.745098, 71.591970, 63.727980, 73.040876, 78.323547, 62.691888, 72.350148}},
        {"KDJ D", nullptr, "KDJ", {{0, 3}, {1, 3}, {2, 3}}, 1,
         {50, 54.248366, 60.029567, 61.262372, 65.188540, 69.566875, 67.275213, 68.966858}},
        {"KDJ J", nullptr, "KDJ", {{0, 3}, {1, 3}, {2, 3}}, 2,
         {50, 79.738562, 94.716776, 68.659197, 88.745548, 95.836889, 53.525239, 79.116727}},
        {"MACD DIF", nullptr, "MACD", {{0, 2}, {1, 4}, {2, 2}}, 0,
         {0, 0.266667, 0.515556, 0.161185, 0.580662, 0.776381, 0.075156, 0.714870}},
        {"MACD MACD", nullptr, "MACD", {{0, 2}, {1, 4}, {2, 2}}, 2,
         {0, 0.177778, 0.225185, -0.161185, 0.225923, 0.205787, -0.398887, 0.293513}},
        {"CROSS(C,MA(C,3))", "A:CROSS(C,MA(C,3));", nullptr, {}, 0, {0, 0, 0, 0, 1, 0, 0, 1}},
        {"BARSLAST(C<O)", "A:BARSLAST(C<O);", nullptr, {}, 0, {E, E, E, 0, 1, 2, 0, 1}},
        // Closes 10 11 12 11 13 14 12 15: with 5 % every swing turns the zigzag.
        {"ZIG(3,5)", "A:ZIG(3,5);", nullptr, {}, 0, {10, 11, 12, 11, 12.5, 14, 12, 15}},
        {"ZIG(C,20)", "A:ZIG(C,20);", nullptr, {}, 0, {10, 10.714286, 11.428571, 12.142857, 12.857143, 13.571429, 14.285714, 15}},
        {"PEAK(3,5,1)", "A:PEAK(3,5,1);", nullptr, {}, 0, {E, E, 12, 12, 12, 14, 14, 14}},
        {"PEAK(3,5,2)", "A:PEAK(3,5,2);", nullptr, {}, 0, {E, E, E, E, E, 12, 12, 12}},
        {"TROUGH(3,5,1)", "A:TROUGH(3,5,1);", nullptr, {}, 0, {E, E, E, 11, 11, 11, 12, 12}},
        {"BACKSET(C>13,2)", "A:BACKSET(C>13,2);", nullptr, {}, 0, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"CONST(C)", "A:CONST(C);", nullptr, {}, 0, {15, 15, 15, 15, 15, 15, 15, 15}},
    };
    const auto bars = formula_fixtures::F8();
    for (const HandRow& row : rows) {
        SCOPED_TRACE(row.label);
        // AddSource gives a new number, while a built-in is looked up by name and shared by every
        // row that uses it.
        const int no = row.source ? formula_fixtures::AddSource(row.source) : _QFCalc_GetIndexNo(row.builtin);
        ASSERT_GT(no, 0);
        // Parameters belong to a period. They are set for period 7, the one Compute uses when none
        // is given; another period here would leave the run on other values.
        for (const auto& [p, v] : row.params) formula_test::SetParam(no, p, 7, v);
        const std::vector<double> got = formula_fixtures::Compute(bars, no, row.line);
        ASSERT_EQ(got.size(), row.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(row.expected[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << "bar " << i + 1 << " is " << got[i];
            } else {
                // The table holds six decimals, so rounding alone can account for up to 5e-7.
                EXPECT_NEAR(got[i], row.expected[i], 1e-6) << "bar " << i + 1;
            }
        }
        // Several rows use the same built-in, so the changed parameters go back before the next
        // row runs.
        for (const auto& [p, v] : row.params) formula_test::RestoreParam(no, p, 7);
    }
}

}  // namespace

namespace {

// An empty params list means the defaults the engine reports. A filled one must name every
// parameter, and period is both where the values are set and what the calculation runs on.
struct RefCase {
    const char* name;
    std::vector<double> params;  // empty: the defaults
    int period;
};

class FormulaReference : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// The tolerance is relative above 1 and absolute below: 3000 allows 3e-6, while 0.001 still allows
// 1e-9. NaN on either side gives false, so callers sort out empty values first.
bool Close(double got, long double want) {
    const long double tol = 1e-9L * std::max<long double>(1.0L, std::fabs(want));
    return std::fabs(static_cast<long double>(got) - want) <= tol;
}

// Runs each built-in with its defaults and with parameters at the edges, feeding the same numbers
// to the engine and to the reference, then compares every line.
TEST_F(FormulaReference, EveryBuiltinMatchesTheReferenceOnW15k) {
    const int n = formula_fixtures::kW15kBars;
    // The values built on n probe windows about as long as the data. A mean over n bars can have a
    // value only at the last bar, and one over n + 5000 bars has none. The periods 0 and 15 check
    // that parameters are kept apart by period.
    const std::vector<RefCase> cases = {
        {"K", {}, 7}, {"BAR", {}, 7}, {"MA", {}, 7}, {"MA", {1, n, n + 5000, 7}, 0},
        {"EMA", {}, 7}, {"EMA", {1, 2, n, n + 1}, 15}, {"EXPMA", {}, 7}, {"EXPMA", {1, 20000}, 7},
        {"BBI", {}, 7}, {"BBI", {1, 2, 3, n}, 7}, {"BOLL", {}, 7}, {"BOLL", {5, 2.5}, 7}, {"BOLL", {2, 0.1}, 7},
        {"ENE", {}, 7}, {"ENE", {1, 100, 1}, 7}, {"SAR", {}, 7}, {"SAR", {1, 1, 1}, 7}, {"SAR", {100, 10, 50}, 7},
        {"VOL", {}, 7}, {"VOL", {1, n}, 7}, {"AMOUNT", {}, 7}, {"AMOUNT", {1, 1}, 7}, {"OBV", {}, 7},
        {"OBV", {1}, 7}, {"VR", {}, 7}, {"VR", {1, 1}, 7}, {"MACD", {}, 7}, {"MACD", {2, 200, 2}, 0},
        {"DMI", {}, 7}, {"DMI", {2, 100}, 7}, {"DMA", {}, 7}, {"DMA", {1, n, 2}, 7}, {"TRIX", {}, 7},
        {"TRIX", {1, 1}, 7}, {"KDJ", {}, 7}, {"KDJ", {1, 2, 30}, 7}, {"KDJ", {n, 3, 3}, 7}, {"RSI", {}, 7},
        {"RSI", {1, 2, 100}, 7}, {"WR", {}, 7}, {"WR", {1, n}, 7}, {"BIAS", {}, 7}, {"BIAS", {1, n, n + 1}, 7},
        {"CCI", {}, 7}, {"CCI", {2}, 7}, {"ROC", {}, 7}, {"ROC", {1, 1}, 7}, {"MTM", {}, 7}, {"MTM", {n, 1}, 7},
        {"PSY", {}, 7}, {"PSY", {1, 20000}, 7}, {"ASI", {}, 7}, {"ASI", {1, 1}, 7}, {"ARBR", {}, 7},
        {"ARBR", {n}, 7},
    };
    const auto& bars = formula_fixtures::W15k();
    formula_fixtures::FakeData data(bars);
    for (const RefCase& rc : cases) {
        const int no = _QFCalc_GetIndexNo(rc.name);
        ASSERT_GT(no, 0) << rc.name;
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        std::vector<double> params;
        // Defaults come from the engine's own description of the formula, so the reference always
        // computes with the numbers the engine starts from.
        for (int p = 0; p < info->paramCount; ++p) params.push_back(static_cast<double>(info->params[p].defaultValue));
        if (!rc.params.empty()) {
            // Parameters are set by position and the reference reads them by index, so a short
            // list would mix defaults with the case's values or read past the end.
            ASSERT_EQ(rc.params.size(), params.size()) << rc.name;
            params = rc.params;
            for (size_t p = 0; p < params.size(); ++p) formula_test::SetParam(no, static_cast<int>(p), rc.period, params[p]);
        }
        const auto want = formula_reference::Builtin(rc.name, params, bars);
        ASSERT_FALSE(want.empty()) << rc.name;
        formula_fixtures::Calculation calc(data, no, rc.period);
        ASSERT_EQ(calc.calcResult, 1) << rc.name;
        // K and BAR give one line carrying four arrays; the others give one line per series. This
        // decides whether k below selects an array or a line.
        const bool ohlc = std::string(rc.name) == "K" || std::string(rc.name) == "BAR";
        // Checked before comparing, so that every line the engine has is compared and none is read
        // past the last.
        ASSERT_EQ(static_cast<size_t>(ohlc ? 1 : info->lineCount), ohlc ? 1 : want.size()) << rc.name;
        for (size_t k = 0; k < want.size(); ++k) {
            const std::vector<double> got = ohlc ? calc.line(0, static_cast<int>(k)) : calc.line(static_cast<int>(k));
            ASSERT_EQ(got.size(), want[k].size());
            int mismatches = 0;
            // Three mismatches per line are enough to see a pattern; a line that is wrong
            // throughout would otherwise report thousands of bars.
            for (size_t i = 0; i < got.size() && mismatches < 3; ++i) {
                const bool wantEmpty = formula_reference::na(want[k][i]);
                // Emptiness has to agree both ways. An infinite reference value counts as empty
                // and asks for NaN from the engine.
                const bool ok = wantEmpty ? std::isnan(got[i]) : (!std::isnan(got[i]) && Close(got[i], want[k][i]));
                if (!ok) {
                    ++mismatches;
                    ADD_FAILURE() << rc.name << " line " << k << " bar " << i << ": engine " << got[i] << ", reference "
                                  << static_cast<double>(want[k][i]);
                }
            }
        }
        // Nothing was set when the case uses the defaults, so nothing is restored. Without this
        // step the next case of the same formula and period would start from these values.
        for (size_t p = 0; p < params.size() && !rc.params.empty(); ++p)
            formula_test::RestoreParam(no, static_cast<int>(p), rc.period);
    }
}

// ---------------------------------------------------------------- invariants

std::vector<CALC_HISDATA> Constant(int n, double v) {
    // Open, high, low and close are all v, so each deviation and each change from bar to bar is
    // zero.
    std::vector<formula_fixtures::Ohlcv> rows(static_cast<size_t>(n), {v, v, v, v, 100});
    return formula_fixtures::MakeBars(rows);
}

// Every close lies exactly 1 above the one before, so there are no falls.
std::vector<CALC_HISDATA> Rising(int n) {
    std::vector<formula_fixtures::Ohlcv> rows;
    for (int i = 0; i < n; ++i) rows.push_back({100.0 + i, 101.5 + i, 99.5 + i, 100.5 + i, 100});
    return formula_fixtures::MakeBars(rows);
}

// Checks properties that follow from the shape of the input, without the reference: each row gives
// a formula, the bars and a rule that every bar's value must meet.
TEST_F(FormulaReference, InvariantsHold) {
    struct Inv {
        const char* label;
        std::vector<CALC_HISDATA> bars;
        const char* source;
        int line;
        // Takes the bar counted from 0 and the value; the leading empty bars are part of the rule.
        std::function<bool(int i, double v)> holds;
    };
    const std::vector<Inv> table = {
        {"MA of a constant", Constant(50, 7.3), "A:MA(C,5);", 0,
         [](int i, double v) { return i < 4 ? std::isnan(v) : std::fabs(v - 7.3) < 1e-12; }},
        {"MACD of a constant", Constant(80, 3210.5), "DIF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIF,9);M:(DIF-DEA)*2;", 2,
         [](int, double v) { return std::fabs(v) < 1e-9; }},
        {"RSI of a rising series", Rising(60),
         "LC:=REF(CLOSE,1);R:SMA(MAX(CLOSE-LC,0),6,1)/SMA(ABS(CLOSE-LC),6,1)*100;", 0,
         [](int i, double v) { return i == 0 ? std::isnan(v) : std::fabs(v - 100) < 1e-9; }},
        {"BOLL bandwidth of a constant", Constant(60, 55.5), "W:(MA(C,20)+2*STD(C,20))-(MA(C,20)-2*STD(C,20));", 0,
         [](int i, double v) { return i < 19 ? std::isnan(v) : std::fabs(v) < 1e-9; }},
    };
    for (const Inv& inv : table) {
        SCOPED_TRACE(inv.label);
        const int no = formula_fixtures::AddSource(inv.source);
        const auto got = formula_fixtures::Compute(inv.bars, no, inv.line);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(inv.holds(static_cast<int>(i), got[i])) << "bar " << i << ": " << got[i];
    }
}

TEST_F(FormulaReference, KdjHoldsItsKOverTheFlatStretch) {
    const auto k = formula_fixtures::Compute(formula_fixtures::W15k(), _QFCalc_GetIndexNo("KDJ"), 0);
    using formula_fixtures::kFlatStart;
    // With N = 9 the window is flat from the ninth flat bar on: HHV = LLV, K keeps its value.
    for (int i = kFlatStart + 8; i < kFlatStart + formula_fixtures::kFlatLength; ++i) {
        // Stops at the first empty bar, since the equality below cannot hold for NaN.
        ASSERT_FALSE(std::isnan(k[i]));
        // The comparison is exact because a held K is carried over, not computed again. The value
        // to hold is that of the eighth flat bar, the last whose window of nine still reaches a
        // bar before the stretch.
        EXPECT_EQ(k[i], k[kFlatStart + 7]) << "bar " << i;
    }
}

TEST_F(FormulaReference, SarStaysBelowTheLowsOfAnUpRunAndFlipsOnThePenetratingBar) {
    std::vector<formula_fixtures::Ohlcv> rows;
    // Highs climb by 2 from 102 to 102 + 2 * 29 = 160 at bar 29. That is the extreme the SAR must
    // take when the run breaks.
    for (int i = 0; i < 30; ++i) rows.push_back({100.0 + 2 * i, 102.0 + 2 * i, 99.0 + 2 * i, 101.0 + 2 * i, 100});
    // Its high of 151 stays below 160, so this bar cannot move the extreme itself.
    rows.push_back({150, 151, 120, 121, 100});  // bar 30 falls through the SAR
    const auto bars = formula_fixtures::MakeBars(rows);
    const int no = _QFCalc_GetIndexNo("SAR");
    const auto sar = formula_fixtures::Compute(bars, no, 0);
    // The SAR has to have a value from bar 9 on, as NaN would fail the comparison.
    for (int i = 9; i < 30; ++i) EXPECT_LE(sar[i], static_cast<double>(bars[i].low)) << "bar " << i;
    // The reversal puts the SAR at the up-run's extreme, above the bar.
    EXPECT_DOUBLE_EQ(sar[30], 160.0);
    EXPECT_GT(sar[30], static_cast<double>(bars[30].high));
}

// ---------------------------------------------------------------- validity rules

TEST_F(FormulaReference, ValidityRules) {
    // 20 bars, bar 10 unfilled (date bytes 0): its prices are invalid.
    std::vector<formula_fixtures::Ohlcv> rows;
    // Closes repeat 11, 12, 13 while opens rise by 1 a bar, so C>O holds on the first three bars
    // and then no longer.
    for (int i = 0; i < 20; ++i) rows.push_back({10.0 + i, 12.0 + i, 9.0 + i, 11.0 + (i % 3), 100});
    auto bars = formula_fixtures::MakeBars(rows);
    // The prices stay filled in, so only the zero date can make the engine treat the bar as
    // invalid.
    bars[10].year = 0;
    bars[10].month = 0;
    bars[10].day = 0;
    struct Rule {
        const char* source;
        // The list is exact: a bar named here must be empty, and any bar left out must hold a
        // value.
        std::vector<int> emptyBars;  // every other bar holds a value
    };
    // Functions that need a full window are empty wherever bar 10 falls into it: MA(C,3) on bars
    // 10 to 12, SUM(C,4) on 10 to 13. HHV skips the invalid value, EMA holds its last result, and
    // COUNT takes it as false. REF(C,2) has a value at bar 10, taken from bar 8, but none at bar
    // 12, which looks back to bar 10. BARSLAST is empty at bar 0 because the close of 11 is not
    // above 11.5, while bar 1 closes at 12.
    const std::vector<Rule> rules = {
        {"A:MA(C,3);", {0, 1, 10, 11, 12}},
        {"A:SUM(C,4);", {0, 1, 2, 10, 11, 12, 13}},
        {"A:STD(C,3);", {0, 1, 10, 11, 12}},
        {"A:WMA(C,2);", {0, 10, 11}},
        {"A:HHV(C,3);", {}},
        {"A:EMA(C,3);", {}},
        {"A:COUNT(C>O,3);", {0, 1}},
        {"A:REF(C,2);", {0, 1, 12}},
        {"A:C+1;", {10}},
        {"A:IF(C>O,C,O);", {10}},
        {"A:CROSS(C,O);", {}},
        {"A:BARSLAST(C>11.5);", {0}},
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.source);
        const auto got = formula_fixtures::Compute(bars, formula_fixtures::AddSource(r.source), 0);
        for (int i = 0; i < 20; ++i) {
            const bool wantEmpty = std::find(r.emptyBars.begin(), r.emptyBars.end(), i) != r.emptyBars.end();
            EXPECT_EQ(std::isnan(got[i]), wantEmpty) << "bar " << i << ": " << got[i];
        }
    }
    // A window sum that overflows is empty while the huge values are in it, and exact after.
    const auto big = formula_fixtures::Compute(
        bars, formula_fixtures::AddSource("A:SUM(IF(BARPOS=5 OR BARPOS=6,1E308,1),2);"), 0);
    // BARPOS counts from 1, so the huge values sit on bars 4 and 5. Their sum of 2E308 is beyond
    // the range of a double.
    EXPECT_TRUE(std::isnan(big[5]));
    // The window holds bars 7 and 8, so the result is 1 + 1 with no trace of the huge values. A
    // running total that had overflowed or lost digits would show here.
    EXPECT_EQ(big[8], 2);
    // A recursive filter holds its state over the invalid bar; CROSS with an invalid operand is 0.
    const auto ema = formula_fixtures::Compute(bars, formula_fixtures::AddSource("A:EMA(C,3);"), 0);
    // Equality is exact, since the state is kept and not computed again.
    EXPECT_EQ(ema[10], ema[9]);
    const auto cross = formula_fixtures::Compute(bars, formula_fixtures::AddSource("A:CROSS(C,MA(C,2));"), 0);
    EXPECT_EQ(cross[10], 0);
    // Bar 11 has a valid close, but its two-bar mean still includes bar 10. The answer must be 0
    // there, not empty.
    EXPECT_EQ(cross[11], 0);
}

}  // namespace

namespace {

namespace ref = formula_reference;
using ref::LD;
using ref::S;

// Direct per-bar reference: f(i) gives bar i's value (NaN for invalid).
S PerBar(size_t n, const std::function<LD(long)>& f) {
    S s(n);
    // Bars are visited once each, in rising order. Several callers pass lambdas that carry state
    // from bar to bar and give right values only in this order; each call works on its own copy,
    // so the state starts fresh.
    for (long i = 0; i < static_cast<long>(n); ++i) s[i] = f(i);
    return s;
}

// The window [i - N + 1, i] when it fits and holds only valid values.
bool Full(const S& x, long i, long N) {
    // Must come before the loop, which would otherwise read in front of bar 0.
    if (N < 1 || i + 1 < N) return false;
    for (long k = i - N + 1; k <= i; ++k)
        if (ref::na(x[k])) return false;
    return true;
}

// Does no checks of its own: call it only after Full has accepted the same window.
LD Mean(const S& x, long i, long N) {
    LD m = 0;
    for (long k = i - N + 1; k <= i; ++k) m += x[k];
    return m / N;
}

// Compares single functions, each as a one-line formula, with a plain computation per bar. The
// shared helpers cover the extremes, statistics and regression; the rest is written next to the
// formula it checks.
TEST_F(FormulaReference, FunctionsMatchTheReferenceOnW15k) {
    const auto& bars = formula_fixtures::W15k();
    const size_t n = bars.size();
    const S O = ref::Col(bars, ref::kOpen), H = ref::Col(bars, ref::kHigh), L = ref::Col(bars, ref::kLow);
    const S C = ref::Col(bars, ref::kClose), V = ref::Col(bars, ref::kVol);
    const LD na = ref::kNa;
    // Gives -1 when no bar meets the condition.
    auto firstTrue = [&](const std::function<bool(long)>& cond) {
        long f = -1;
        for (long i = 0; i < static_cast<long>(n) && f < 0; ++i)
            if (cond(i)) f = i;
        return f;
    };
    // Counts the bars since the extreme. Comparing with >= and <= lets a later equal value win, so
    // highs 5, 7, 7 give 0 at the third bar and not 1.
    auto extremeBars = [&](const S& x, long N, bool high) {
        return PerBar(n, [&, N, high, cumulative = -1L](long i) mutable -> LD {
            if (cumulative < 0 || (high ? x[i] >= x[cumulative] : x[i] <= x[cumulative])) cumulative = i;
            // With N = 0, or before N bars exist, the extreme of all bars so far is used, so even
            // the first bars have a value.
            if (N == 0 || N > i + 1) return static_cast<LD>(i - cumulative);
            long best = -1;
            for (long k = i - N + 1; k <= i; ++k)
                if (best < 0 || (high ? x[k] >= x[best] : x[k] <= x[best])) best = k;
            return static_cast<LD>(i - best);
        });
    };
    auto stat = [&](const S& x, long N, int kind) {  // 0 STDP 1 VAR 2 VARP 3 DEVSQ 4 SLOPE 5 FORCAST 6 WMA
        return PerBar(n, [&, N, kind](long i) -> LD {
            // Every kind is empty until a complete valid window is there.
            if (!Full(x, i, N)) return na;
            const LD m = Mean(x, i, N);
            LD ss = 0;
            for (long k = i - N + 1; k <= i; ++k) ss += (x[k] - m) * (x[k] - m);
            switch (kind) {
            case 0: return std::sqrt(ss / N);
            // VAR divides by N - 1 and VARP by N; DEVSQ leaves the sum of squares undivided.
            case 1: return ss / (N - 1);
            case 2: return ss / N;
            case 3: return ss;
            case 6: {
                LD w = 0;
                // Weights run from 1 for the oldest value to N for the newest and add up to N * (N
                // + 1) / 2, which is 15 for N = 5.
                for (long k = 1; k <= N; ++k) w += k * x[i - N + k];
                return w / (N * (N + 1) / 2.0L);
            }
            default: {
                // Positions run from 0 to N - 1 and kb is their mean, 4.5 for N = 10. Centring
                // both sides gives the least-squares slope as sxy / sxx.
                const LD kb = (N - 1) / 2.0L;
                LD sxy = 0, sxx = 0;
                for (long k = 0; k < N; ++k) {
                    sxy += (k - kb) * (x[i - N + 1 + k] - m);
                    sxx += (k - kb) * (k - kb);
                }
                // FORCAST is the fitted line's value at the window's last bar. For 1, 2, 4 the
                // slope is 3 / 2 = 1.5, and the value is 2.333333 + 1.5 * (2 - 1) = 3.833333.
                return kind == 4 ? sxy / sxx : m + sxy / sxx * (N - 1 - kb);
            }
            }
        });
    };
    auto gt = [&](const S& a, const S& b) { return ref::Gt(a, b); };
    // Holds 1 or 0 per bar. The lambdas below test it without looking for missing values, and NaN
    // would pass as true, so they need bars that are all filled.
    const S up = gt(C, O);
    struct Case {
        const char* source;
        S want;
    };
    const S ma10 = ref::Ma(C, 10);
    // The limit equals the 4997 written in the BARSSINCE formula; change both together. The data
    // must contain such a volume, since -1 would turn the expected count into one from before the
    // first bar.
    const long bigVol = firstTrue([&](long i) { return V[i] > 5000 - 3; });
    // A start value in a lambda's capture, such as y for DMA, lives on from bar to bar. DMA is
    // seeded with the first close and then mixes 0.3 of the new close with 0.7 of the last result.
    const std::vector<Case> cases = {
        {"A:WMA(C,5);", stat(C, 5, 6)},
        {"A:DMA(C,0.3);", PerBar(n, [&, y = LD(0)](long i) mutable { y = i == 0 ? C[0] : 0.3L * C[i] + 0.7L * y; return y; })},
        {"A:MEMA(C,7);", ref::Sma(C, 7, 1)},
        {"A:EXPMA(C,9);", ref::Ema(C, 9)},
        {"A:REFX(C,3);", PerBar(n, [&](long i) { return i + 3 < static_cast<long>(n) ? C[i + 3] : na; })},
        {"A:HHVBARS(H,10);", extremeBars(H, 10, true)},
        {"A:LLVBARS(L,10);", extremeBars(L, 10, false)},
        {"A:HHVBARS(H,0);", extremeBars(H, 0, true)},
        {"A:HHV(H,0);", ref::Hhv(H, 0)},
        {"A:LLV(L,0);", ref::Llv(L, 0)},
        {"A:SUM(V,0);", ref::Sum(V, 0)},
        {"A:COUNT(C>O,0);", ref::Count(up, 0)},
        {"A:EVERY(C>O,3);", PerBar(n, [&](long i) -> LD { return i < 2 ? na : (up[i] && up[i - 1] && up[i - 2]) ? 1 : 0; })},
        {"A:EXIST(C>O,5);", PerBar(n, [&](long i) -> LD {
             // Five bars are needed before there is an answer, so bars 0 to 3 are empty and not 0.
             if (i < 4) return na;
             for (long k = i - 4; k <= i; ++k)
                 if (up[k] != 0) return 1;
             return 0;
         })},
        {"A:STDP(C,10);", stat(C, 10, 0)},
        {"A:VAR(C,10);", stat(C, 10, 1)},
        {"A:VARP(C,10);", stat(C, 10, 2)},
        {"A:DEVSQ(C,10);", stat(C, 10, 3)},
        {"A:SLOPE(C,10);", stat(C, 10, 4)},
        {"A:FORCAST(C,10);", stat(C, 10, 5)},
        {"A:LONGCROSS(C,MA(C,10),3);", PerBar(n, [&](long i) -> LD {
             // A missing mean gives 0 here, not an empty value. MA(C,10) starts at bar 9 and three
             // bars below it must come first, so the earliest possible signal is bar 12.
             if (i < 3 || ref::na(ma10[i]) || !(C[i] > ma10[i])) return 0;
             // All three bars before must close strictly below the mean; touching it breaks the
             // run.
             for (long k = i - 3; k < i; ++k)
                 if (ref::na(ma10[k]) || !(C[k] < ma10[k])) return 0;
             return 1;
         })},
        {"A:FILTER(C>O,3);", PerBar(n, [&, block = 0L](long i) mutable -> LD {
             // After a signal at bar 4, bars 5, 6 and 7 give 0 whatever the condition says, and
             // bar 8 may signal again. Conditions met during the block do not extend it.
             if (block > 0) {
                 --block;
                 return 0;
             }
             if (up[i] != 0) {
                 block = 3;
                 return 1;
             }
             return 0;
         })},
        {"A:BARSSINCE(V>4997);", PerBar(n, [&](long i) -> LD { return i < bigVol ? na : i - bigVol; })},
        {"A:BARSCOUNT(REF(C,5));", PerBar(n, [&](long i) -> LD { return i < 5 ? na : i - 5 + 1; })},
        {"A:BETWEEN(C,H,L);", PerBar(n, [&](long i) -> LD { return C[i] >= L[i] && C[i] <= H[i]; })},
        {"A:RANGE(C,O,H);", PerBar(n, [&](long i) -> LD { return O[i] < C[i] && C[i] < H[i]; })},
        {"A:ROUND2(C/7,2);", PerBar(n, [&](long i) { return std::round(C[i] / 7 * 100) / 100; })},
        {"A:MOD(C,7);", PerBar(n, [&](long i) { return std::fmod(C[i], 7.0L); })},
        {"A:POW(C/1000,3);", PerBar(n, [&](long i) { return std::pow(C[i] / 1000, 3); })},
        {"A:SQRT(C)+LN(C)+LOG(C)+EXP(C/1000);",
         PerBar(n, [&](long i) { return std::sqrt(C[i]) + std::log(C[i]) + std::log10(C[i]) + std::exp(C[i] / 1000); })},
        {"A:SIGN(C-O)*10+INTPART(-C/7);", PerBar(n, [&](long i) {
             // INTPART cuts toward zero: -10 / 7 = -1.43 gives -1, where rounding down would give
             // -2.
             return (C[i] > O[i] ? 10 : C[i] < O[i] ? -10 : 0) + std::trunc(-C[i] / 7);
         })},
        {"A:FLOOR(C/7)+CEILING(C/7)+ROUND(C/8);",
         PerBar(n, [&](long i) { return std::floor(C[i] / 7) + std::ceil(C[i] / 7) + std::round(C[i] / 8); })},
        {"A:MAX(C,O)-MIN(H,L)+NOT(C>O);", PerBar(n, [&](long i) {
             return std::max(C[i], O[i]) - std::min(H[i], L[i]) + (C[i] > O[i] ? 0 : 1);
         })},
        {"A:REF(C,BARSLAST(C>O));", PerBar(n, [&, last = -1L](long i) mutable -> LD {
             // Updated before it is read, so a bar that meets the condition refers to itself.
             // Until the first such bar the look-back has no length and the result is empty.
             if (up[i] != 0) last = i;
             return last < 0 ? na : C[last];
         })},
        {"A:MA(C,MOD(BARPOS,5)+1);", PerBar(n, [&](long i) -> LD {
             // BARPOS is i + 1, so the window changes with every bar: bar 0 asks for 2 values and
             // is empty, bar 4 asks for 5 % 5 + 1 = 1 and gives its own close.
             const long N = (i + 1) % 5 + 1;
             return Full(C, i, N) ? Mean(C, i, N) : na;
         })},
        {"A:HHV(H,MOD(BARPOS,4));", PerBar(n, [&, cumulative = LD(0)](long i) mutable -> LD {
             // Kept up to date on every bar, even those that use a short window, because each
             // fourth bar has N = 0 and needs the highest value since the start.
             cumulative = i == 0 ? H[0] : std::max(cumulative, H[i]);
             const long N = (i + 1) % 4;
             if (N == 0 || N > i + 1) return cumulative;
             LD best = H[i - N + 1];
             for (long k = i - N + 1; k <= i; ++k) best = std::max(best, H[k]);
             return best;
         })},
        {"A:SUM(V,IF(C>O,0,3));", PerBar(n, [&, cum = LD(0)](long i) mutable -> LD {
             // The total must grow before the branch; otherwise volume of bars that use the short
             // window would be lacking at the next bar with length 0.
             cum += V[i];
             if (up[i] != 0) return cum;
             // Bars with a length of 3 need three volumes, so bars 0 and 1 are empty unless they
             // close above their open.
             return Full(V, i, 3) ? V[i] + V[i - 1] + V[i - 2] : na;
         })},
    };
    formula_fixtures::FakeData data(bars);
    for (const Case& c : cases) {
        // Names the formula in each failure below, as the bar number alone would not tell which
        // case broke.
        SCOPED_TRACE(c.source);
        const int no = formula_fixtures::AddSource(c.source);
        formula_fixtures::Calculation calc(data, no);
        ASSERT_EQ(calc.calcResult, 1);
        const std::vector<double> got = calc.line(0);
        ASSERT_EQ(got.size(), c.want.size());
        int mismatches = 0;
        for (size_t i = 0; i < got.size() && mismatches < 3; ++i) {
            const bool wantEmpty = ref::na(c.want[i]);
            const bool ok = wantEmpty ? std::isnan(got[i]) : (!std::isnan(got[i]) && Close(got[i], c.want[i]));
            if (!ok) {
                ++mismatches;
                ADD_FAILURE() << "bar " << i << ": engine " << got[i] << ", reference " << static_cast<double>(c.want[i]);
            }
        }
    }
}

}  // namespace
