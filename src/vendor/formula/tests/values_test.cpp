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
constexpr double E = kEmpty;

struct HandRow {
    const char* label;
    const char* source;    // a formula of our own, or null for a built-in
    const char* builtin;   // name of the built-in
    std::vector<std::pair<int, double>> params;  // (parameter, value) at the daily period
    int line;
    std::vector<double> expected;
};

class FormulaHandTable : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

TEST_F(FormulaHandTable, EightBarsMatchTheHandComputedValues) {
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
    };
    const auto bars = formula_fixtures::F8();
    for (const HandRow& row : rows) {
        SCOPED_TRACE(row.label);
        const int no = row.source ? formula_fixtures::AddSource(row.source) : _QFCalc_GetIndexNo(row.builtin);
        ASSERT_GT(no, 0);
        for (const auto& [p, v] : row.params) formula_test::SetParam(no, p, 7, v);
        const std::vector<double> got = formula_fixtures::Compute(bars, no, row.line);
        ASSERT_EQ(got.size(), row.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(row.expected[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << "bar " << i + 1 << " is " << got[i];
            } else {
                EXPECT_NEAR(got[i], row.expected[i], 1e-6) << "bar " << i + 1;
            }
        }
        for (const auto& [p, v] : row.params) formula_test::RestoreParam(no, p, 7);
    }
}

}  // namespace

namespace {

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

bool Close(double got, long double want) {
    const long double tol = 1e-9L * std::max<long double>(1.0L, std::fabs(want));
    return std::fabs(static_cast<long double>(got) - want) <= tol;
}

TEST_F(FormulaReference, EveryBuiltinMatchesTheReferenceOnW15k) {
    const int n = formula_fixtures::kW15kBars;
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
        for (int p = 0; p < info->paramCount; ++p) params.push_back(static_cast<double>(info->params[p].defaultValue));
        if (!rc.params.empty()) {
            ASSERT_EQ(rc.params.size(), params.size()) << rc.name;
            params = rc.params;
            for (size_t p = 0; p < params.size(); ++p) formula_test::SetParam(no, static_cast<int>(p), rc.period, params[p]);
        }
        const auto want = formula_reference::Builtin(rc.name, params, bars);
        ASSERT_FALSE(want.empty()) << rc.name;
        formula_fixtures::Calculation calc(data, no, rc.period);
        ASSERT_EQ(calc.calcResult, 1) << rc.name;
        const bool ohlc = std::string(rc.name) == "K" || std::string(rc.name) == "BAR";
        ASSERT_EQ(static_cast<size_t>(ohlc ? 1 : info->lineCount), ohlc ? 1 : want.size()) << rc.name;
        for (size_t k = 0; k < want.size(); ++k) {
            const std::vector<double> got = ohlc ? calc.line(0, static_cast<int>(k)) : calc.line(static_cast<int>(k));
            ASSERT_EQ(got.size(), want[k].size());
            int mismatches = 0;
            for (size_t i = 0; i < got.size() && mismatches < 3; ++i) {
                const bool wantEmpty = formula_reference::na(want[k][i]);
                const bool ok = wantEmpty ? std::isnan(got[i]) : (!std::isnan(got[i]) && Close(got[i], want[k][i]));
                if (!ok) {
                    ++mismatches;
                    ADD_FAILURE() << rc.name << " line " << k << " bar " << i << ": engine " << got[i] << ", reference "
                                  << static_cast<double>(want[k][i]);
                }
            }
        }
        for (size_t p = 0; p < params.size() && !rc.params.empty(); ++p)
            formula_test::RestoreParam(no, static_cast<int>(p), rc.period);
    }
}

// ---------------------------------------------------------------- invariants

std::vector<CALC_HISDATA> Constant(int n, double v) {
    std::vector<formula_fixtures::Ohlcv> rows(static_cast<size_t>(n), {v, v, v, v, 100});
    return formula_fixtures::MakeBars(rows);
}

std::vector<CALC_HISDATA> Rising(int n) {
    std::vector<formula_fixtures::Ohlcv> rows;
    for (int i = 0; i < n; ++i) rows.push_back({100.0 + i, 101.5 + i, 99.5 + i, 100.5 + i, 100});
    return formula_fixtures::MakeBars(rows);
}

TEST_F(FormulaReference, InvariantsHold) {
    struct Inv {
        const char* label;
        std::vector<CALC_HISDATA> bars;
        const char* source;
        int line;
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
        ASSERT_FALSE(std::isnan(k[i]));
        EXPECT_EQ(k[i], k[kFlatStart + 7]) << "bar " << i;
    }
}

TEST_F(FormulaReference, SarStaysBelowTheLowsOfAnUpRunAndFlipsOnThePenetratingBar) {
    std::vector<formula_fixtures::Ohlcv> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({100.0 + 2 * i, 102.0 + 2 * i, 99.0 + 2 * i, 101.0 + 2 * i, 100});
    rows.push_back({150, 151, 120, 121, 100});  // bar 30 falls through the SAR
    const auto bars = formula_fixtures::MakeBars(rows);
    const int no = _QFCalc_GetIndexNo("SAR");
    const auto sar = formula_fixtures::Compute(bars, no, 0);
    for (int i = 9; i < 30; ++i) EXPECT_LE(sar[i], static_cast<double>(bars[i].low)) << "bar " << i;
    // The reversal puts the SAR at the up-run's extreme, above the bar.
    EXPECT_DOUBLE_EQ(sar[30], 160.0);
    EXPECT_GT(sar[30], static_cast<double>(bars[30].high));
}

// ---------------------------------------------------------------- validity rules

TEST_F(FormulaReference, ValidityRules) {
    // 20 bars, bar 10 unfilled (date bytes 0): its prices are invalid.
    std::vector<formula_fixtures::Ohlcv> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({10.0 + i, 12.0 + i, 9.0 + i, 11.0 + (i % 3), 100});
    auto bars = formula_fixtures::MakeBars(rows);
    bars[10].year = 0;
    bars[10].month = 0;
    bars[10].day = 0;
    struct Rule {
        const char* source;
        std::vector<int> emptyBars;  // every other bar holds a value
    };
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
    // A recursive filter holds its state over the invalid bar; CROSS with an invalid operand is 0.
    const auto ema = formula_fixtures::Compute(bars, formula_fixtures::AddSource("A:EMA(C,3);"), 0);
    EXPECT_EQ(ema[10], ema[9]);
    const auto cross = formula_fixtures::Compute(bars, formula_fixtures::AddSource("A:CROSS(C,MA(C,2));"), 0);
    EXPECT_EQ(cross[10], 0);
    EXPECT_EQ(cross[11], 0);
}

}  // namespace
