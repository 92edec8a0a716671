// Indicators built by hand for the drawing tests: output line records filled from tables,
// bound to the lines of a CZqIndex2 as the engine would bind them, and a bar series whose
// chart bars are the indicator's own bars.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "charts/index2.h"
#include "formula/records.h"
#include "marketdata/market.h"

namespace drawtest {

// A value left empty in the tables.
inline const double kEmpty = std::nan("");

class TestIndicator {
public:
    TestIndicator();
    ~TestIndicator();
    TestIndicator(const TestIndicator&) = delete;
    TestIndicator& operator=(const TestIndicator&) = delete;

    // A line of the style with value arrays (the first is the main array; kEmpty leaves a
    // value empty). Every array has the length of the first.
    CZqIndexLine* AddLine(int style, const std::vector<std::vector<double>>& arrays, int width = 1);
    // Integer values in the main array instead of doubles.
    CZqIndexLine* AddIntLine(int style, const std::vector<int>& values);
    void AddRef(double value, uint32_t decimals);
    // Puts other behind this one (not owned; unlinked again on destruction).
    void Chain(TestIndicator& other) { ind.next = &other.ind; }

    CZqIndex2 ind;

private:
    void Bind(CZqIndexLine* line, QFCALC_OUTLINE* rec, int count);
    std::vector<std::unique_ptr<QFCALC_OUTLINE>> records_;
    std::vector<std::unique_ptr<std::vector<_qfvariant>>> arrays_;
    CZqIndexLine** tail_ = nullptr;
};

// Bars at times 1000, 1001, ... with the given lows and highs (integers), and the chart's
// time array equal to them.
struct Series {
    explicit Series(int n);
    std::vector<KLINE_REC> bars;
    std::vector<uint32_t> times;
};

}  // namespace drawtest
