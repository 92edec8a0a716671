// Benchmark (not a test): a chart's question for its marks over a store of 200 orders (half
// of them working orders of the chart's contract) and 50 positions of the contract, as the
// chart asks (4 position markers) and with room for every position; prints median and p99.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "orderentry/chartmarks.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/tradesession.h"

namespace {

// Milliseconds as a double, from the monotonic clock, so that setting the wall clock during a run
// cannot bend a difference.
double CmbNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The samples come by value because they are sorted here. With 2000 of them the median is element
// 1000 and the p99 element 1980. The vector must not be empty: size() - 1 would wrap.
void CmbPrint(const char* what, std::vector<double> ms, double target) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s median %8.4f ms  p99 %8.4f ms  (target under %g ms, %zu runs)\n", what, ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], target, ms.size());
}

}  // namespace

int main() {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session(hooks, window);
    // Any step above 0 makes GetChartOrderMarks read this session's stores; at 0 or below it would
    // ask the local link instead.
    session.loginStep = 12;
    const TradeHandle h{1, 2, 7};
    tradetest::SetContracts(session, {{"", "rb2505", h, 1, 10}});
    for (int i = 0; i < 50; ++i) {
        InvestorPosition_Lite p{};
        std::strcpy(p.InstrumentID, "rb2505");
        p.PosiDirection = i % 2 ? '3' : '2';
        p.HedgeFlag = '1';
        p.Volume = 1 + i;
        p.OpenPrice = 3500 + i;
        p.Handle = h;
        session.positions.Add(p);
    }
    for (int i = 0; i < 200; ++i) {
        CZorqOrderField o{};
        std::strcpy(o.InstrumentID, i % 2 ? "rb2505" : "cu2506");
        std::snprintf(o.OrderRef, sizeof o.OrderRef, "%d", 1000 + i);
        o.Direction = i % 4 < 2 ? '0' : '1';
        o.Offset = '0';
        // Status '0' falls on i = 1, 11, 21 and so on, which are odd, so these 20 orders are of
        // rb2505 and the other 80 of that contract keep '3'.
        o.OrderStatus = i % 10 == 1 ? '0' : '3';  // a few all traded
        o.SubmitStatus = '3';
        o.LimitPrice = 3400 + i;
        o.Volume = 2;
        session.orders.Add(o);
    }
    LocalPositionRecord marks[64];
    std::vector<LocalOrderRecord> orders;
    orders.reserve(256);
    const STKPTR stk(h.market, h.category, h.contract);
    // With room for 4 the position loop stops early; 64 is more than the 50 positions, so the
    // whole store is written.
    for (int capacity : {4, 64}) {
        std::vector<double> ms;
        int n = 0;
        for (int i = 0; i < 2000; ++i) {
            // GetChartOrderMarks appends and counts what is already in the vector against its
            // capacity, so the vector is emptied before each run. The reserved memory stays, which
            // keeps allocation out of the measured span.
            orders.clear();
            const double t0 = CmbNow();
            n = GetChartOrderMarks(&session, "rb2505", "", marks, capacity, &orders, 429496729u, stk);
            ms.push_back(CmbNow() - t0);
        }
        char what[96];
        std::snprintf(what, sizeof what, "chart marks: 200 orders, 50 positions (%d markers, %zu orders)", n,
                      orders.size());
        CmbPrint(what, ms, 0.1);
    }
    session.orders.RemoveAll();
    session.positions.RemoveAll();
    session.FreeContractTable();
    return 0;
}
