// Benchmark (not a test): the refill of 2,000 orders into the orders list, a trade return
// through the dispatcher to its trades-list row, and a panel's send (express, no question) to
// the library's OrderInsert; prints the median and p99 of each in microseconds.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"

namespace {
// Seconds as a double; the callers multiply a difference by 1e6 to get microseconds.
double LbNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
// Sorts its own copy of the samples. The p99 index is size * 99 / 100: element 396 of 400, but
// element 59 of 60, so for the refill the p99 is the slowest run. An empty vector is not allowed,
// since size() - 1 would wrap.
void LbReport(const char* what, std::vector<double> us, const char* target) {
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    std::printf("%-44s median %9.1f us   p99 %9.1f us   (target %s)\n", what, median, p99, target);
}
}  // namespace

int main() {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session(hooks, window);
    session.SetAccountFromLibrary();
    session.loginStep = 12;
    const TradeHandle h{1, 2, 7};
    tradetest::SetContracts(session, {{"SHFE", "rb2505", h, 1, 10}});
    IDS ids{};
    std::strcpy(ids.code, "rb2505");
    ids.priceScale = 1000;
    REALDATA real{};
    // Raw prices are the price times priceScale: 3500 * 1000 = 3500000, the same 3500 that the
    // trades and sends below use.
    real.lastPrice = real.bid[0].price = real.ask[0].price = 3500000;
    OrderEntry entry(session, hooks, window, [] { return uint8_t{0}; });
    // Both hooks hand out pointers to the locals above. These are declared before entry and so are
    // destroyed after it.
    entry.queries.nameRecord = [&](TradeHandle) { return &ids; };
    entry.queries.realtimeRecord = [&](TradeHandle) { return &real; };
    for (int i = 0; i < 2000; ++i) {
        CZorqOrderField o{};
        std::strcpy(o.ExchangeID, "SHFE");
        std::strcpy(o.InstrumentID, "rb2505");
        std::snprintf(o.OrderRef, sizeof o.OrderRef, "%d", 1000 + i);
        std::strcpy(o.InsertTime, "09:30:00");
        o.Direction = i % 2 ? '0' : '1';
        o.Offset = '0';
        o.HedgeFlag = '1';
        o.Volume = 1 + i % 5;
        // Each third order (i = 0, 3, 6 and so on) is all traded, and the next line gives it a
        // traded volume equal to its volume; the others stay at 0 traded.
        o.OrderStatus = i % 3 ? '3' : '0';
        o.VolumeTraded = o.OrderStatus == '0' ? o.Volume : 0;
        o.LimitPrice = 3400 + i % 100;
        session.orders.Add(o);
    }
    std::vector<double> refill, trade, send;
    for (int k = 0; k < 60; ++k) {
        const double t0 = LbNow();
        entry.fills.FillOrders();
        refill.push_back((LbNow() - t0) * 1e6);
    }
    for (int k = 0; k < 400; ++k) {
        CZorqTradeField t{};
        std::strcpy(t.InstrumentID, "rb2505");
        // The reference names order i = 3k, one of those stored above with status '0'. The last, k
        // = 399, is 2197 and still lies inside the stored range of 1000 to 2999.
        std::snprintf(t.OrderRef, sizeof t.OrderRef, "%d", 1000 + k * 3);
        std::snprintf(t.TradeID, sizeof t.TradeID, "T%d", k);
        std::strcpy(t.OrderSysID, "S");
        std::strcpy(t.TradeTime, "10:00:00");
        t.Direction = '0';
        t.Offset = '0';
        t.HedgeFlag = '1';
        t.Price = 3500;
        t.Volume = 1;
        // The reply buffer is made before the clock starts, so building it does not count as part
        // of the trade return.
        const intptr_t buffer = lib.NewBuffer(&t, sizeof t);
        const double t0 = LbNow();
        // The reply goes straight into the dispatcher with no window message between, so the span
        // is the handling alone, without queueing or painting.
        session.OnTraderReply(static_cast<win::WPARAM>(kReplyTradeReturn), buffer);
        trade.push_back((LbNow() - t0) * 1e6);
    }
    for (int k = 0; k < 400; ++k) {
        const double t0 = LbNow();
        // The span runs to the return of SendOrder, and its result is not looked at here. Whether
        // the sends got through is seen from the count of inserts printed at the end, to be
        // compared with the 400 sent.
        entry.panels.SendOrder(h, '0', '0', '1', 3500, 1);
        send.push_back((LbNow() - t0) * 1e6);
    }
    LbReport("refill of 2,000 orders", refill, "under 50 ms");
    LbReport("trade return to its trades-list row", trade, "under 16 ms to pixels");
    LbReport("panel send to OrderInsert (in-process library)", send, "under 5 ms on the wire");
    std::printf("sends that reached OrderInsert: %zu of %zu\n", lib.inserts.size(), send.size());
    session.orders.RemoveAll();
    session.FreeContractTable();
    return 0;
}
