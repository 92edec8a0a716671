/*
 * Turns stored condition orders into order tasks, either when a trigger holds or when one is fired
 * by hand. The price, time and exchange-open checks filter the shared set, then hand an index to
 * FireConditionOrder, which journals the firing, builds the task, logs it and erases the order.
 * Firing appends to the shared task list without starting it: AfterFiring does that for the time
 * and open checks, while the price check leaves it to its caller. GiveBack reverses a firing from
 * the copy kept in the task.
 */
#include "orderentry/conditionfire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "public/packedtime.h"
#include "win/winapi.h"

namespace {

// A time trigger keeps its packed 32-bit time in the first four bytes of the double Trigger, so
// raw bytes are copied; converting the double's value would give a meaningless number.
uint32_t TriggerTime(const ConditionOrder_Save_14& o) {
    uint32_t t = 0;
    std::memcpy(&t, &o.Trigger, sizeof t);
    return t;
}

std::string CodeOf(const ConditionOrder_Save_14& o) { return std::string(o.Code, strnlen(o.Code, sizeof o.Code)); }

}  // namespace

ConditionOrderFirer::ConditionOrderFirer(TradeSession& session, ConditionOrderStore& store,
                                         std::vector<OrderScript>& tasks, OrderTaskEngine& engine,
                                         std::function<uint8_t()> rights)
    : s_(session), store_(store), tasks_(tasks), engine_(engine), rights_(std::move(rights)) {
    localTime = [](win::SYSTEMTIME& st) { win::GetLocalTime(&st); };
}

bool ConditionOrderFirer::Allowed() const {
    return s_.autoOrdersArmed && !s_.AutoOrdersHeld() && rights_ && (rights_() & 8);
}

int ConditionOrderFirer::Box(const std::string& text, const char* caption, unsigned flags) {
    if (box) return box(text, caption, flags);
    return win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
}

// The pause bit is not looked at here: the automatic scans skip paused orders before calling, so a
// paused order can still be fired by hand. With a contract passed, none of the refusals below
// apply.
bool ConditionOrderFirer::FireConditionOrder(int index, const CContractInfo* contract) {
    if (index < 0 || index >= static_cast<int>(store_.orders.size())) return true;
    const bool byHand = contract == nullptr;
    // A copy, since the erase at the end would leave a reference pointing at the next order or
    // past the end.
    ConditionOrder_Save_14 o = store_.orders[static_cast<size_t>(index)].saved;
    const std::string code = CodeOf(o);
    if (byHand && s_.LinkDown()) {
        // Its order could not go: the order stays as it is.
        Box(kLinkDownOrderText, "警告", win::MB_ICONWARNING);
        return false;
    }
    if (byHand) {
        contract = s_.FindTradeContract(code.c_str());
        if (!contract) {
            s_.WriteJournal(0, ("2|合约" + code + "不可交易").c_str());
            // The order goes and the set is saved before the box opens: a message box runs its own
            // message loop, during which the set could change and make index stale.
            store_.orders.erase(store_.orders.begin() + index);
            store_.Save();
            Box("合约 " + code + " 不可交易。  ", "提示", win::MB_ICONERROR);
            return true;
        }
    }
    const CContractInfo c = *contract;
    REALDATA real{};
    IDS ids{};
    const bool haveQuote = engine_.quote && engine_.quote(c.Handle, real, ids);
    const double scale = haveQuote && ids.priceScale ? static_cast<double>(ids.priceScale) : 1.0;
    if (byHand && o.Offset == '0') {
        const TradeSettings& set = s_.Settings();
        // Method 1 takes the side at which the new position could be closed, bid for a buy and ask
        // for a sell; other methods take the last price. Quotes are scaled integers: raw 35005
        // with scale 10 gives 3500.5.
        auto reference = [&](int method) {
            int32_t raw = calc::ValueOrZero(real.lastPrice);
            if (method == 1) raw = calc::ValueOrZero(o.Direction == '0' ? real.bid[0].price : real.ask[0].price);
            return raw / scale;
        };
        const bool buy = o.Direction == '0';
        if (o.StopPrice > 0.0001) {
            const double ref = reference(set.stopTriggerMethodL);
            // Equality counts as reached: a buy with stop 3500 is refused at a reference of 3500
            // and passes at 3501; a sell is the mirror image.
            if (buy ? ref <= o.StopPrice : ref >= o.StopPrice) {
                s_.WriteJournal(0, "2|最新价已超过条件单的止损价");
                Box("最新价已达到或超过止损价，请先修改止损价。  ", "提示", win::MB_ICONERROR);
                return false;
            }
        }
        if (o.ProfitPrice > 0.0001) {
            const double ref = reference(set.stopTriggerMethodP);
            if (buy ? ref >= o.ProfitPrice : ref <= o.ProfitPrice) {
                s_.WriteJournal(0, "2|最新价已超过条件单的止盈价");
                Box("最新价已达到或超过止盈价，请先修改止盈价。  ", "提示", win::MB_ICONERROR);
                return false;
            }
        }
    }

    // The fire line.
    const bool priceTrigger = o.TriggerKind == 0 || o.TriggerKind == 1;
    const bool ticksKind = o.PriceKind == 1 || o.PriceKind == 3;
    const uint32_t when = TriggerTime(o);
    char line[1024];
    // Fields the order's kind does not use are written as 0, such as Trigger, whose bytes are a
    // packed time for kind 3. SetTime follows the SYSTEMTIME order, so index 2, the day of week,
    // is left out.
    std::snprintf(line, sizeof line,
                  "7|%s|%s|%i|%i|%i|%.3f|%i|%i|%i|%.3f|%c|%c|%i|%i|%i|%.3f|%.3f|%.3f|%i|%i|%i|%u|%u|%u|%u|%u|%u",
                  byHand ? "手动" : "自动", code.c_str(), o.TriggerKind, priceTrigger ? o.PriceSource : 0,
                  priceTrigger ? o.Consecutive : 0, priceTrigger ? o.Trigger : 0.0,
                  o.TriggerKind == 3 ? Time32Hms(when) : 0, o.PriceKind, ticksKind ? o.PriceTicks : 0,
                  o.PriceKind == 2 ? o.FixedPrice : 0.0, o.Direction, o.Offset, o.Volume, o.ValidDate, 0,
                  o.StopPrice, o.FloatStep, o.ProfitPrice, ticksKind ? o.CancelSeconds : 0,
                  o.ReInput && ticksKind ? 1 : 0, 0, o.SetTime[0], o.SetTime[1], o.SetTime[3], o.SetTime[4],
                  o.SetTime[5], o.SetTime[6]);
    s_.WriteJournal(3010, line);

    // The order task.
    OrderScript t;
    std::memcpy(t.code, o.Code, sizeof t.code);
    t.code[sizeof t.code - 1] = 0;
    t.direction = o.Direction;
    t.offset = o.Offset;
    t.hedge = o.Hedge;
    const int decimals = haveQuote ? ids.decimals : 2;
    char fmt[128], desc[512];
    if (priceTrigger) {
        // The first pass puts the decimals into the format, so %%.%if with 2 becomes %.2f; the
        // second fills in the values.
        std::snprintf(fmt, sizeof fmt, "条件单: %%s(%%s) %%s %%.%if", decimals);
        const char* source = o.PriceSource == 1 ? "买一价" : o.PriceSource == 2 ? "卖一价" : "最新价";
        std::snprintf(desc, sizeof desc, fmt, code.c_str(), source, o.TriggerKind == 0 ? ">=" : "<=", o.Trigger);
    } else if (o.TriggerKind == 2) {
        std::snprintf(desc, sizeof desc, "条件单: %s(开盘时)", code.c_str());
    } else if (o.TriggerKind == 3) {
        const CTime32 tt = CTime32::FromValue(when);
        std::snprintf(desc, sizeof desc, "条件单: %s(%02u:%02u:%02u)", code.c_str(), static_cast<unsigned>(tt.hour),
                      static_cast<unsigned>(tt.minute), static_cast<unsigned>(tt.second));
    } else {
        std::snprintf(desc, sizeof desc, "条件单: %s(预埋)", code.c_str());
    }
    t.description = desc;
    if (o.StopPrice > 0.0001 || o.ProfitPrice > 0.0001) {
        std::snprintf(fmt, sizeof fmt, ", 止损 %%.%if 浮动 %%.%if 止盈 %%.%if", decimals, decimals, decimals);
        std::snprintf(desc, sizeof desc, fmt, o.StopPrice, o.FloatStep, o.ProfitPrice);
        t.description += desc;
    }
    t.chained = false;
    t.priceKind = o.PriceKind;
    t.kind = 2;
    t.reInput = o.ReInput != 0;
    t.volume = o.Volume;
    t.timeout = o.CancelSeconds == 0 ? -1 : o.CancelSeconds;
    // Kinds 2, 5 and 6 drop the seconds whatever the record holds: 5 seconds stay 5 for kind 1 but
    // become -1 for kind 2, as 0 seconds do.
    if (o.PriceKind == 2 || o.PriceKind == 5 || o.PriceKind == 6) t.timeout = -1;
    // For the tick kinds this is a distance, not a price: 2 ticks of 0.5 give 1.0.
    t.price = ticksKind ? o.PriceTicks * c.PriceTick : o.PriceKind == 2 ? o.FixedPrice : 0;
    if (o.Offset == '0') {
        t.stopPrice = o.StopPrice;
        t.profitPrice = o.ProfitPrice;
        t.trailStep = o.FloatStep;
    }
    // The triggered log.
    win::SYSTEMTIME st{};
    localTime(st);
    const uint16_t firedAt[8] = {st.wYear, st.wMonth, st.wDayOfWeek, st.wDay,
                                 st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    // The task keeps the whole record, its place and the firing time for GiveBack, which passes
    // the same firedAt to TakeBackFired that AppendFired gets here.
    t.hasOrigin = true;
    t.originCondition = o;
    t.originIndex = index;
    std::memcpy(t.originFiredAt, firedAt, sizeof firedAt);
    tasks_.push_back(t);
    store_.AppendFired(o, byHand, firedAt);

    store_.orders.erase(store_.orders.begin() + index);
    store_.Save();
    return true;
}

int ConditionOrderFirer::CheckPrices(TradeHandle handle, const REALDATA& real, const REALDATAEX* history,
                                     const IDS& ids) {
    if (!Allowed()) return 0;
    // Without a last price nothing is checked, as a price of 0 would meet a <= condition.
    if (calc::ValueOrZero(real.lastPrice) == 0) return 0;
    const double scale = ids.priceScale ? static_cast<double>(ids.priceScale) : 1.0;
    int fired = 0;
    for (int i = 0; i < static_cast<int>(store_.orders.size()); ++i) {
        const ConditionOrder& o = store_.orders[static_cast<size_t>(i)];
        if (o.saved.TriggerKind != 0 && o.saved.TriggerKind != 1) continue;
        if (o.saved.Flags & 1 || !o.resolved) continue;
        if (o.Contract.market != handle.market || o.Contract.contract != handle.contract) continue;
        const CContractInfo* c = s_.FindTradeContract(CodeOf(o.saved).c_str());
        if (!c || !PriceConditionHolds(o.saved, real, history, scale)) continue;
        s_.JournalTriggerQuote(*c, real, history);
        if (FireConditionOrder(i, c)) {
            ++fired;
            // The next order has moved into slot i, so the step back keeps it from being skipped:
            // after firing index 1, the former index 2 is checked as 1.
            --i;
        }
    }
    if (fired && firstTabShown && refillList) refillList();
    return fired;
}

// tasksWereEmpty must be read before firing, since firing appends: a list that was empty needs
// starting, a filled one another run. Tasks already waiting get that run even when nothing fired.
void ConditionOrderFirer::AfterFiring(int fired, bool tasksWereEmpty) {
    if (fired && firstTabShown && refillList) refillList();
    if (tasks_.empty()) return;
    if (tasksWereEmpty) engine_.StartOrderTasks();
    else engine_.RunOrderTasks();
}

void ConditionOrderFirer::FireTimedConditionOrders() {
    const bool wasEmpty = tasks_.empty();
    if (!Allowed()) return;
    win::SYSTEMTIME st{};
    localTime(st);
    const CTime32 now(st);
    int e = 0, d = 0;
    // The window is computed once, so one pass judges its orders against the same moment.
    TimeWindow(now.Value(), e, d);
    int fired = 0;
    for (int i = 0; i < static_cast<int>(store_.orders.size()); ++i) {
        const ConditionOrder& o = store_.orders[static_cast<size_t>(i)];
        if (o.saved.TriggerKind != 3 || (o.saved.Flags & 1) || !o.resolved) continue;
        const CContractInfo* c = s_.FindTradeContract(CodeOf(o.saved).c_str());
        if (!c || !TimeConditionHolds(Time32Hms(TriggerTime(o.saved)), d, e)) continue;
        if (FireConditionOrder(i, c)) {
            ++fired;
            --i;
        }
    }
    AfterFiring(fired, wasEmpty);
}

void ConditionOrderFirer::FireOpenConditionOrders(const char* exchangeId) {
    const bool wasEmpty = tasks_.empty();
    if (!Allowed() || !exchangeId) return;
    int fired = 0;
    for (int i = 0; i < static_cast<int>(store_.orders.size()); ++i) {
        const ConditionOrder& o = store_.orders[static_cast<size_t>(i)];
        if (o.saved.TriggerKind != 2 || (o.saved.Flags & 1) || !o.resolved) continue;
        const CContractInfo* c = s_.FindTradeContract(CodeOf(o.saved).c_str());
        if (!c) continue;
        char exchange[9] = {};
        std::memcpy(exchange, c->ExchangeID, 8);
        if (GbkCompareNoCase(exchange, exchangeId) != 0) continue;
        if (FireConditionOrder(i, c)) {
            ++fired;
            --i;
        }
    }
    AfterFiring(fired, wasEmpty);
}

// The record goes back with the flags it had when fired. If its contract can no longer be found,
// the order returns unresolved, and the automatic scans skip it.
bool ConditionOrderFirer::GiveBack(const OrderScript& t) {
    if (t.kind != 2 || !t.hasOrigin) return false;
    const CContractInfo* c = s_.FindTradeContract(CodeOf(t.originCondition).c_str());
    ConditionOrder back;
    back.saved = t.originCondition;
    if (c) {
        back.Contract = c->Handle;
        back.resolved = true;
    }
    // The set may have shrunk since the firing, so the place is clamped: index 5 in a set of 3
    // becomes 3, the end, and a negative index becomes 0.
    const size_t at = std::min(static_cast<size_t>(std::max(t.originIndex, 0)), store_.orders.size());
    store_.orders.insert(store_.orders.begin() + static_cast<long>(at), back);
    store_.TakeBackFired(t.originCondition, t.originFiredAt);
    store_.Save();
    if (firstTabShown && refillList) refillList();
    return true;
}
