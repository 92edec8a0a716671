// The trade report of a statistics run: the close statistics per contract, the trading
// result, the equity chart's scale and points, and the HTML page (account summary with the
// chart, statistics by closes, positions at the end, close records, notes). Every text taken
// from a statement is escaped for HTML.
#pragma once

#include <string>
#include <vector>

#include "trade/statistics/statrecords.h"

// Fills closeStats from the trades (when they carry a close P/L) or from the close records.
void BuildCloseStatistics(StatisticsTables& t);
// Closing equity - opening equity - deposits and withdrawals.
double ComputeTradingResult(const StatisticsTables& t);

// The equity chart of a 400 x 220 picture: the scale, the five axis labels, the points of
// the curve and which of them carry a date label (right to left, as far as there is room).
struct EquityChart {
    double top = 0, bottom = 0;
    std::string axisLabels[5];  // k = 1..5, in units of 10,000
    struct Point {
        int x, y;
        bool labelled;
        std::string date;
    };
    std::vector<Point> points;  // in time order
};
// dateWidth: the text width of "20120101" in the chart's font.
EquityChart ComputeEquityChart(const StatisticsTables& t, int dateWidth);

// The number formats of the page.
std::string ReportGeneral(double v);  // six significant digits, %g
std::string ReportFixed2(double v);   // %.2f
// & < > " escaped.
std::string ReportEscape(const std::string& text);

// The whole page; layoutB: the position section's second layout (a trade system other than
// kind 0); chartPath: the picture's address in the page.
std::string WriteReportPage(const StatisticsTables& t, bool layoutB, const std::string& chartPath);
