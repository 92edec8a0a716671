/*
 * Connects a trade session to a real message loop. The spy's window acts as the main window:
 * trader replies arriving there go straight into session.OnTraderReply, and log keeps the messages
 * for Posted to count. The free functions build market, order and trade records for tests to feed
 * in.
 */
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "marketdata/market.h"

namespace tradetest {

SessionFixture::SessionFixture() {
    // Created in the body, when session and log already exist, because the callback uses one and
    // the spy is given the other.
    spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& m) {
        if (m.msg == UM_TRADER_REPLY) session.OnTraderReply(m.wParam, m.lParam);
    });
    session.SetMainWindow(spy->hwnd());
}

SessionFixture::~SessionFixture() {
    // The session ends while its main window still exists; the library, declared before the
    // session, is also still bound.
    session.EndSession();
    spy.reset();
}

int SessionFixture::Posted(win::UINT msg, win::WPARAM w) {
    // Delivers what is queued first, since log fills only then. A failed pump marks the test as
    // failed, but the count is still returned.
    EXPECT_TRUE(plat::test::pumpPending());
    int n = 0;
    for (const auto& m : log)
        if (m.msg == msg && m.wParam == w) ++n;
    return n;
}

void SessionFixture::Account() { session.SetAccountFromLibrary(); }

void MakeEmptyMarkets(unsigned count) {
    for (unsigned m = 0; m < count && m < static_cast<unsigned>(kMaxMarkets); ++m) {
        std::memset(&g_MarketInfos[m], 0, sizeof g_MarketInfos[m]);
        g_MarketInfos[m].marketId = static_cast<uint16_t>(2300 + m);
        g_MarketInfos[m].capacity = 1;
        g_MarketInfos[m].categoryCount = 1;
        // Takes the info record filled just above, so that has to come first.
        g_Markets[m] = new TMarketData(m, g_MarketInfos[m]);
    }
    g_MarketCount = std::min(count, static_cast<unsigned>(kMaxMarkets));
}

// Nothing is derived: volume, traded and both states are stored as given, so the caller keeps them
// consistent. The texts are copied unbounded and must fit their fields with the terminator.
CZorqOrderField MakeOrder(const char* ref, const char* code, char dir, char offset, int volume, int traded,
                          char status, char submit, double price, char ptype) {
    CZorqOrderField o{};
    std::strcpy(o.ExchangeID, "SHFE");
    std::strcpy(o.InstrumentID, code);
    std::strcpy(o.OrderRef, ref);
    o.Direction = dir;
    o.Offset = offset;
    o.HedgeFlag = '1';
    o.Volume = volume;
    o.VolumeTraded = traded;
    o.OrderStatus = status;
    o.SubmitStatus = submit;
    o.LimitPrice = price;
    o.PriceType = ptype;
    std::strcpy(o.InsertTime, "09:30:00");
    return o;
}

CZorqTradeField MakeTrade(const char* ref, const char* code, char dir, char offset, int volume, double price,
                          const char* time, const char* tradeId) {
    // Zeroes the record, so fields not set below stay empty.
    CZorqTradeField t{};
    std::strcpy(t.InstrumentID, code);
    std::strcpy(t.OrderRef, ref);
    std::strcpy(t.TradeID, tradeId);
    t.Direction = dir;
    t.Offset = offset;
    t.HedgeFlag = '1';
    t.Price = price;
    t.Volume = volume;
    std::strcpy(t.TradeTime, time);
    return t;
}

}  // namespace tradetest
