// A scripted trader for the order-task tests: the library's OrderInsert and OrderAction
// record every call as one text line and answer from a script; quotes of the contracts and a
// tick counter the test moves; order returns written into the session's order store and
// handed to the engine as the reply dispatcher would.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "orderentry/orderentry.h"

namespace oetest {

class TaskScript {
public:
    TaskScript();  // binds the library's insert and cancel (after the in-process library)
    ~TaskScript();
    static TaskScript* current;

    // "OrderInsert|code|dir|offset|hedge|price|volume|type|note" and "OrderAction|ref|note".
    std::vector<std::string> calls;
    struct Answer {
        int result = 0;
        std::string text;
    };
    std::deque<Answer> insertAnswers;  // empty: accepted
    std::deque<int> actionAnswers;     // empty: 0
    int nextRef = 1;
    int shortNameKind = 0;  // GetShortNameOfTradeSystem(null)

    uint32_t now = 0xFFFF0000u;  // the tick counter (the platform's start value)
    struct Quote {
        REALDATA real{};
        IDS ids{};
    };
    std::map<uint32_t, Quote> quotes;
    // Prices in units (scale 1000); 0 leaves the field 0.
    void SetQuote(TradeHandle h, double last, double bid, double ask, double up = 0, double down = 0);
    void Bind(OrderTaskEngine& engine);
};

// One order return: the store's record of `ref` created or updated, then TrackTaskOrder.
void OrderReturn(OrderEntry& entry, TradeSession& s, const char* ref, const char* code, char status, int volume, int traded,
                 const char* sysId, const char* remark = "");

}  // namespace oetest
