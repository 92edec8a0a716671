/*
 * Plays the trader library and the market for the order-task tests. The constructor binds plain
 * functions into the trader table; they reach the script through TaskScript::current, log the call
 * and take the next scripted answer. Bind gives the engine the script's clock and quotes, and
 * OrderReturn feeds order states back. A script must therefore be alive whenever the trader table
 * is called.
 */
#include "support/task_script.h"

#include <cstdio>
#include <cstring>

#include "trade/traderapi.h"

namespace oetest {

TaskScript* TaskScript::current = nullptr;

namespace {

// Market 1 and contract 2 give 0x10002. The handle's other part is left out, so handles that
// differ only there share a quote.
uint32_t Key(TradeHandle h) { return static_cast<uint32_t>(h.market) << 16 | h.contract; }

int Insert(const char* code, const void*, double price, int volume, char d, char o, char h, char type, char* ref,
           char* msg) {
    TaskScript& s = *TaskScript::current;
    char line[1400];
    // On entry msg holds the note of the order. It has to be logged first, because a refusal below
    // writes its text into the same buffer.
    std::snprintf(line, sizeof line, "OrderInsert|%s|%c|%c|%c|%.3f|%d|%c|%s", code, d, o, h, price, volume, type, msg);
    s.calls.push_back(line);
    TaskScript::Answer a;
    if (!s.insertAnswers.empty()) {
        a = s.insertAnswers.front();
        s.insertAnswers.pop_front();
    }
    // Only an accepted order uses up a reference number; a refused one leaves ref as it was.
    if (a.result == 0) {
        std::snprintf(ref, 16, "%d", s.nextRef++);
    } else {
        std::snprintf(msg, 1024, "%s", a.text.c_str());
    }
    return a.result;
}

int TaskScriptAction(const void* order, const char* note) {
    TaskScript& s = *TaskScript::current;
    const auto* o = static_cast<const CZorqOrderField*>(order);
    s.calls.push_back(std::string("OrderAction|") + o->OrderRef + "|" + note);
    int r = 0;
    if (!s.actionAnswers.empty()) {
        r = s.actionAnswers.front();
        s.actionAnswers.pop_front();
    }
    return r;
}

int TaskScriptShortName(char* out) {
    if (out) std::strcpy(out, "TEST");
    return TaskScript::current->shortNameKind;
}

int Single(const void* pos, char d, char h, int one) {
    TaskScript::current->calls.push_back(std::string("QuerySinglePosition|") + static_cast<const char*>(pos) + "|" +
                                         d + "|" + h + "|" + std::to_string(one));
    return 0;
}

}  // namespace

TaskScript::TaskScript() {
    current = this;
    TraderApi& api = GetTraderApi();
    api.OrderInsert = Insert;
    api.OrderAction = TaskScriptAction;
    api.GetShortNameOfTradeSystem = TaskScriptShortName;
    api.QuerySinglePosition = Single;
}

TaskScript::~TaskScript() { current = nullptr; }

void TaskScript::SetQuote(TradeHandle h, double last, double bid, double ask, double up, double down) {
    Quote& q = quotes[Key(h)];
    q.ids.priceScale = 1000;
    q.ids.decimals = 0;
    // The cast cuts towards zero, so half a unit is added away from zero first: 3500.2 * 1000
    // becomes 3500200 even if the product falls slightly short.
    auto raw = [](double v) { return static_cast<int32_t>(v * 1000 + (v >= 0 ? 0.5 : -0.5)); };
    q.real.lastPrice = raw(last);
    q.real.bid[0].price = raw(bid);
    q.real.ask[0].price = raw(ask);
    q.real.limitUp = raw(up);
    q.real.limitDown = raw(down);
}

void TaskScript::Bind(OrderTaskEngine& engine) {
    engine.tick = [this] { return now; };
    engine.quote = [this](TradeHandle h, REALDATA& real, IDS& ids) {
        auto it = quotes.find(Key(h));
        // Without a quote for the contract, real and ids are left as they were.
        if (it == quotes.end()) return false;
        real = it->second.real;
        ids = it->second.ids;
        return true;
    };
}

void OrderReturn(OrderEntry& entry, TradeSession& s, const char* ref, const char* code, char status, int volume, int traded,
                 const char* sysId, const char* remark) {
    int i = s.FindOrder(ref);
    if (i < 0) {
        CZorqOrderField o{};
        std::snprintf(o.ExchangeID, sizeof o.ExchangeID, "SHFE");
        std::snprintf(o.InstrumentID, sizeof o.InstrumentID, "%s", code);
        std::snprintf(o.OrderRef, sizeof o.OrderRef, "%s", ref);
        o.Direction = '0';
        o.Offset = '0';
        o.HedgeFlag = '1';
        o.PriceType = '2';
        i = s.orders.Add(o);
    }
    CZorqOrderField& o = s.orders[i];
    o.OrderStatus = status;
    // Status '5' comes with submit status '1', any other with '3'.
    o.SubmitStatus = status == '5' ? '1' : '3';
    o.Volume = volume;
    o.VolumeTraded = traded;
    std::snprintf(o.OrderSysID, sizeof o.OrderSysID, "%s", sysId);
    std::snprintf(o.Remark, sizeof o.Remark, "%s", remark);
    // Comes last, so that the engine sees the record with all its new values.
    entry.TrackTaskOrder(&o);
}

}  // namespace oetest
