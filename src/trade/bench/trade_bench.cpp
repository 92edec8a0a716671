// Benchmark (not a test): 10,000 order returns, each followed by its trade return, through the
// reply dispatcher into the stores and the list rows; prints replies per second.
#include <time.h>

#include <vector>
#include <cstdio>
#include <cstring>

#include "support/fake_hooks.h"
#include "trade/tradesession.h"

namespace {
// Seconds here, not milliseconds, as the result is a rate per second.
double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
}  // namespace

int main() {
    // The fakes and the window come before the session that uses them, so they are destroyed after
    // it.
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session(hooks, window);
    // Set directly, since no login is run here.
    session.loginStep = 12;
    constexpr int kOrders = 10000;
    std::vector<intptr_t> buffers;
    // Two buffers per order: the order return at 2 * i and its trade return at 2 * i + 1. All are
    // built before the clock starts, so only the dispatch is measured.
    buffers.reserve(kOrders * 2);
    for (int i = 0; i < kOrders; ++i) {
        CZorqOrderField o{};
        std::strcpy(o.ExchangeID, "SHFE");
        // Cycles through the twelve codes cu1701 to cu1712.
        std::snprintf(o.InstrumentID, sizeof o.InstrumentID, "cu17%02d", i % 12 + 1);
        std::snprintf(o.OrderRef, sizeof o.OrderRef, "%d", i + 1);
        o.Direction = i % 2 ? '1' : '0';
        o.Offset = '0';
        o.HedgeFlag = '1';
        o.OrderStatus = '0';
        o.SubmitStatus = '3';
        o.PriceType = '2';
        o.LimitPrice = 46000 + i % 50;
        // Ordered and traded volume are equal, 1 to 3 lots, and the one trade below carries the
        // same volume: each order is filled by a single trade.
        o.Volume = o.VolumeTraded = 1 + i % 3;
        std::strcpy(o.InsertTime, "10:00:00");
        buffers.push_back(lib.NewBuffer(&o, sizeof o));
        CZorqTradeField t{};
        std::memcpy(t.InstrumentID, o.InstrumentID, sizeof t.InstrumentID);
        // The shared order reference and contract code tie the trade to its order.
        std::memcpy(t.OrderRef, o.OrderRef, sizeof t.OrderRef);
        std::snprintf(t.TradeID, sizeof t.TradeID, "T%d", i + 1);
        t.Direction = o.Direction;
        t.Offset = '0';
        t.HedgeFlag = '1';
        t.Price = o.LimitPrice;
        t.Volume = o.Volume;
        std::strcpy(t.TradeTime, "10:00:01");
        buffers.push_back(lib.NewBuffer(&t, sizeof t));
    }
    const double start = Now();
    for (int i = 0; i < kOrders; ++i) {
        // The order goes in before its trade, so the trade finds its order already delivered.
        session.OnTraderReply(kReplyOrderReturn, buffers[static_cast<size_t>(2 * i)]);
        session.OnTraderReply(kReplyTradeReturn, buffers[static_cast<size_t>(2 * i + 1)]);
    }
    const double s = Now() - start;
    // The rate counts both kinds, 20,000 replies: 0.5 s would be 40,000 per second. The store and
    // row counts and the buffer check show whether the replies were really processed.
    std::printf("%d replies in %.3f s: %.0f replies/s; %d orders, %d trades, %d order rows, %d trade rows, buffers %s\n",
                2 * kOrders, s, 2 * kOrders / s, session.orders.GetSize(), session.trades.GetSize(),
                window.List(kOrderList).Count(), window.List(kTradeList).Count(),
                lib.everyBufferOnce() ? "all handed back once" : "NOT handed back once");
    return 0;
}
