// Benchmark (not a test): the keyboard form's key 1 (买开仓) with ExpressOrder on, from the
// press to the library's OrderInsert call and to its return; the order price refresh for one
// pushed quote of the order contract. Prints the median and p99 in microseconds.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/traderapi.h"

namespace {
double MbNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
void MbReport(const char* what, std::vector<double> us, const char* target) {
    std::sort(us.begin(), us.end());
    const double median = us[us.size() / 2];
    const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    std::printf("%-44s median %9.2f us   p99 %9.2f us   (target %s)\n", what, median, p99, target);
}
double g_mbInsertAt = 0;
int MbInsert(const char*, const void*, double, int, char, char, char, char, char* ref, char*) {
    g_mbInsertAt = MbNow();
    std::strcpy(ref, "1");
    return 0;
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
    session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
    std::memset(session.contracts, 0, sizeof(CContractInfo));
    std::strcpy(session.contracts[0].ExchangeID, "SHFE");
    std::strcpy(session.contracts[0].InstrumentID, "rb2505");
    session.contracts[0].PriceTick = 1;
    session.contracts[0].Handle = h;
    session.contractCount = 1;
    IDS ids{};
    std::strcpy(ids.code, "rb2505");
    ids.priceScale = 1000;
    ids.decimals = 0;
    REALDATA real{};
    real.lastPrice = real.bid[0].price = 3499000;
    real.ask[0].price = 3500000;
    OrderEntry entry(session, hooks, window, [] { return uint8_t{0}; });
    ManualOrderForms& f = entry.forms;
    f.quote = [&](TradeHandle, REALDATA& r, IDS& i) {
        r = real;
        i = ids;
        return true;
    };
    f.orderContract = [&] { return h; };
    session.Settings().simpleUI = 0;
    session.Settings().expressOrder = 1;
    session.Settings().resetUI = 0;
    window.SetText("ComboBox1", "rb2505");
    window.SetText("XPEdit1", "1");
    window.SetText("XPEdit2", "对手价");
    GetTraderApi().OrderInsert = MbInsert;
    std::vector<double> toInsert, toReturn, refresh;
    for (int k = 0; k < 2000; ++k) {
        const double t0 = MbNow();
        f.XPButton32Click(1);
        const double t1 = MbNow();
        toInsert.push_back((g_mbInsertAt - t0) * 1e6);
        toReturn.push_back((t1 - t0) * 1e6);
    }
    for (int k = 0; k < 20000; ++k) {
        real.ask[0].price = 3500000 + (k % 7) * 1000;
        const double t0 = MbNow();
        f.RefreshOrderPrice(h, &real);
        refresh.push_back((MbNow() - t0) * 1e6);
    }
    MbReport("key 1 (ExpressOrder) to OrderInsert", toInsert, "1 ms");
    MbReport("key 1 (ExpressOrder) through OrderInsert", toReturn, "-");
    MbReport("RefreshOrderPrice, one pushed quote", refresh, "0.1 ms");
    session.FreeContractTable();
    return 0;
}
