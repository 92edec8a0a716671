// Benchmark (not a test): the stop checks of one pushed quote over 200 position records of
// the contract with 5 stop entries each, then the price check of 100 condition orders of the
// contract (none reached), repeated; prints quotes per second.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "orderentry/conditionfire.h"
#include "orderentry/pendingorders.h"
#include "orderentry/stopchecker.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/stoporders.h"

namespace {
// Seconds as a double from the monotonic clock.
double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
}  // namespace

int main() {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session(hooks, window);
    const TradeHandle h{1, 2, 7};
    tradetest::SetContracts(session, {{"", "rb2505", h, 1, 0}});
    for (int i = 0; i < 200; ++i) {
        InvestorPosition_Lite p{};
        std::snprintf(p.InstrumentID, sizeof p.InstrumentID, "rb2505");
        p.PosiDirection = i % 2 ? '3' : '2';
        // Hedge flag and part change together with i % 3 and the direction with i % 2, so the 200
        // records share six combinations.
        p.HedgeFlag = static_cast<char>('1' + i % 3);
        p.Part = static_cast<uint8_t>(i % 3);
        p.Volume = 10;
        p.Handle = h;
        // Allocated here and freed by the loop at the end of main.
        p.Stops = new StopOrderPointer();
        for (int k = 0; k < 5; ++k) {
            StopOrder e{};
            e.Volume = 1;
            // Direction '2' has its stops at 2996 to 3000 and its profits at 4000 to 4004; the
            // other direction has them the other way round. The quotes stay at 3500 to 3509, so no
            // entry is reached and the work per quote stays the same.
            e.StopPrice = p.PosiDirection == '2' ? 3000 - k : 4000 + k;
            e.ProfitPrice = p.PosiDirection == '2' ? 4000 + k : 3000 - k;
            p.Stops->entries.push_back(e);
        }
        session.positions.Add(p);
    }
    StopChecker checker(session);
    IDS ids{};
    ids.priceScale = 1000;
    REALDATA real{};
    REALDATAEX hist{};
    std::vector<OrderScript> tasks;
    ConditionOrderStore store(session);
    for (int k = 0; k < 100; ++k) {
        ConditionOrder o;
        // Clears the saved record before its fields are filled, so the fields not set below are
        // zero.
        std::memset(&o.saved, 0, sizeof o.saved);
        std::strcpy(o.saved.Code, "rb2505");
        o.saved.TriggerKind = static_cast<int8_t>(k % 2);
        o.saved.Consecutive = static_cast<uint8_t>(1 + k % 3);
        // Even k waits at 4000 to 4098 and odd k at 2901 to 2999, with the trigger kind
        // alternating to match. The quotes lie between the two groups.
        o.saved.Trigger = k % 2 ? 3000 - k : 4000 + k;
        // The handle is given directly and marked as resolved, so the code need not be looked up
        // first.
        o.Contract = h;
        o.resolved = true;
        store.orders.push_back(o);
    }
    PendingOrders pending(session, hooks);
    OrderTaskEngine engine(session, hooks, tasks, pending);
    ConditionOrderFirer firer(session, store, tasks, engine, [] { return uint8_t{12}; });
    session.autoOrdersArmed = true;
    constexpr int kQuotes = 20000;
    const double t0 = Now();
    for (int q = 0; q < kQuotes; ++q) {
        // Ten prices in turn, 3500000 to 3509000 at scale 1000, so each quote differs from the one
        // before.
        real.lastPrice = (3500 + q % 10) * 1000;
        checker.CheckStops(h, real, &hist, ids, tasks);
        firer.CheckPrices(h, real, &hist, ids);
    }
    const double dt = Now() - t0;
    // The two counts at the end show whether the run stayed a pure check: with nothing reached,
    // there are 0 tasks and all 100 condition orders are left.
    std::printf("stop and condition checks: %d quotes x 200 positions x 5 entries + 100 condition orders in %.3f s: "
                "%.0f quotes/s (%zu tasks, %zu orders left)\n",
                kQuotes, dt, kQuotes / dt, tasks.size(), store.orders.size());
    // The stop entries are reached through the position records, so they must be deleted before
    // RemoveAll drops those records.
    for (int i = 0; i < session.positions.GetSize(); ++i) delete session.positions[i].Stops;
    session.positions.RemoveAll();
    session.FreeContractTable();
    return 0;
}
