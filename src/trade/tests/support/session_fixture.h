// A trade session on the in-process library, with the main window a message spy that hands
// every 2566 it receives back to the session, as the main window's hub does.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "support/fake_hooks.h"
#include "support/trade_tree.h"
#include "trade/tradesession.h"

namespace tradetest {

class SessionFixture {
public:
    SessionFixture();
    ~SessionFixture();
    TradeTree tree;
    FakeLibrary lib;
    FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;

    // Sends one reply to the dispatcher as the hub would.
    void Reply(int kind, int status, intptr_t lParam) {
        session.OnTraderReply(static_cast<win::WPARAM>(kind | status << 16), lParam);
    }
    template <class R>
    intptr_t Rec(const R& r) {
        return lib.NewBuffer(&r, sizeof r);
    }
    // Messages of `msg` posted to the main window so far (pumped first).
    int Posted(win::UINT msg, win::WPARAM w);
    // Logs in as far as the account folder.
    void Account();
};

// Empty markets 0 .. count-1 in the market table (ids 2300 and on, one category, room for one
// contract, no clock yet); DestroyAllMarkets frees them.
void MakeEmptyMarkets(unsigned count);

CZorqOrderField MakeOrder(const char* ref, const char* code, char dir, char offset, int volume, int traded,
                          char status, char submit, double price = 100, char ptype = '2');
CZorqTradeField MakeTrade(const char* ref, const char* code, char dir, char offset, int volume, double price,
                          const char* time, const char* tradeId);

}  // namespace tradetest
