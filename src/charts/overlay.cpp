/*
 * Keeps a linked chain of overlay records, where destruction frees memory only and ReleaseData
 * drops the agent subscriptions, so it must run while the chain still exists.
 */
#include "charts/overlay.h"

#include <cstring>
#include <vector>

#include "charts/index2.h"
#include "marketdata/dataagent.h"

COverlappedStock2::COverlappedStock2() : contract(0, 0, 0) { std::memset(code, 0, sizeof code); }

COverlappedStock2::~COverlappedStock2() {
    delete indicator;
    indicator = nullptr;
    // Each successor is unlinked before its delete, so its own destructor finds next null and a
    // long chain needs no deep recursion.
    COverlappedStock2* rest = next;
    next = nullptr;
    while (rest) {
        COverlappedStock2* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

void COverlappedStock2::ReleaseData(win::HWND window) {
    std::vector<COverlappedStock2*> chain;
    for (COverlappedStock2* o = this; o; o = o->next) chain.push_back(o);
    const uint32_t w = win::HandleValue(window);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        COverlappedStock2* o = *it;
        if (o->agent != -1) {
            UnsubscribeDataAgent(o->agent, w, kSubscriberWindow);
            o->agent = -1;
        }
        if (o->trendAgent != -1) {
            UnsubscribeDataAgent(o->trendAgent, w, kSubscriberWindow);
            o->trendAgent = -1;
        }
    }
}
