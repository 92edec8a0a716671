// Runs formulas through the engine's real path (NewCalcObject ... DeleteCalcObject).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "support/fixtures.h"

namespace formula_fixtures {

constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

// A fresh engine with the built-ins only (no files).
void InitBuiltinsOnly();

// One calculation's output object, destroyed with the object.
class Calculation {
public:
    Calculation(CDataReadyBase& data, int no, int period = 7, const char* code = "cu1505");
    ~Calculation();
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    int inputResult = 0;
    int calcResult = 0;
    QFCALC_OUTLINE* out = nullptr;

    // Array j of line k as numbers; empty values as NaN.
    std::vector<double> line(int k, int j = 0) const;
};

// Adds source as a user formula and returns its number (fails the test when it does not compile).
int AddSource(const std::string& source, const char* params = "");

// Adds source as a user formula whether or not it compiles; its number.
int AddSourceUnchecked(const std::string& source);
// The formula's last compile error text.
std::string CompileMessage(int no);

// Line k of formula no over bars.
std::vector<double> Compute(const std::vector<CALC_HISDATA>& bars, int no, int k = 0, int period = 7);

}  // namespace formula_fixtures
