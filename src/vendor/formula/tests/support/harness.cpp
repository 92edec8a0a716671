/*
 * Adds formula text to the engine, runs a formula over bars and hands one output array back as
 * plain doubles. Compute chains the steps: it wraps the bars, a Calculation feeds them in and runs
 * the formula, and line copies the values out. The engine calls take no instance, so formulas and
 * settings are shared between callers, and InitBuiltinsOnly resets that state before initialising
 * it again.
 */
#include "support/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace formula_fixtures {

void InitBuiltinsOnly() {
    formula_test::Reset();
    _QFCalc_Init(15000, "", "", 0, 2);
}

Calculation::Calculation(CDataReadyBase& data, int no, int period, const char* code) {
    QFCalcHandle h = _QFCalc_NewCalcObject();
    out = _QFCalc_CreateOutObject();
    inputResult = _QFCalc_InputData(h, 0x0001, code, 0, period, &data, 0, 0, 0, 0, 0);
    if (inputResult) calcResult = _QFCalc_Calc1(h, no, out);
    // The calculation handle goes once the run is over; out stays until the destructor, so line
    // can still read it.
    _QFCalc_DeleteCalcObject(h);
}

Calculation::~Calculation() { _QFCalc_DestroyOutObject(&out); }

std::vector<double> Calculation::line(int k, int j) const {
    std::vector<double> v;
    const QFCALC_OUTLINE* r = out + k;
    for (int i = 0; i < r->count; ++i) {
        const _qfvariant* x = qfo_value(r, j, i);
        // A missing value still takes its slot, so index i stays bar i.
        v.push_back(!x || x->empty() ? kEmpty : x->number());
    }
    return v;
}

int AddSource(const std::string& source, const char* params) {
    static std::atomic<int> counter{0};
    char name[16];
    std::snprintf(name, sizeof name, "T%d", ++counter);
    const int no = formula_test::AddFormula(name, source.c_str(), params);
    EXPECT_GT(no, 0) << source;
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
    EXPECT_TRUE(info && !(info->flags & QFCALC_FLAG_BROKEN)) << source;
    return no;
}

int AddSourceUnchecked(const std::string& source) {
    static std::atomic<int> counter{0};
    char name[16];
    // The two counters run apart; the prefix keeps T1 and U1 different names.
    std::snprintf(name, sizeof name, "U%d", ++counter);
    return formula_test::AddFormula(name, source.c_str(), "");
}

std::string CompileMessage(int no) { return formula_test::CompileMessage(no); }

std::vector<double> Compute(const std::vector<CALC_HISDATA>& bars, int no, int k, int period) {
    FakeData data(bars);
    Calculation c(data, no, period);
    EXPECT_EQ(c.inputResult, 1);
    EXPECT_EQ(c.calcResult, 1);
    return c.line(k);
}

}  // namespace formula_fixtures
