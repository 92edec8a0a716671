// Firing of condition orders: the price check of every pushed quote, the time check of the
// one-second tick and the exchange-open check, each acting only while the automatic orders
// are armed and the condition-order right (value 8) is held, and the firing step itself,
// which turns an order into an order task (kind 2), appends it to the triggered log and
// takes it out of the active set. Firing by hand needs neither the right nor the arming.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orderentry/conditionorders.h"
#include "orderentry/ordertasks.h"
#include "win/base.h"

class ConditionOrderFirer {
public:
    ConditionOrderFirer(TradeSession& session, ConditionOrderStore& store, std::vector<OrderScript>& tasks,
                        OrderTaskEngine& engine, std::function<uint8_t()> rights);

    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<void(win::SYSTEMTIME&)> localTime;  // GetLocalTime by default
    // Refill of the condition-order list (XPTabControl4Change) while its first tab shows.
    std::function<void()> refillList;
    bool firstTabShown = true;

    // Fires order `index`; a null contract fires it by hand. True when the order left the
    // set (or the index is out of range), false when a check kept it.
    bool FireConditionOrder(int index, const CContractInfo* contract);
    // The condition-order step of a pushed quote (no task start: the caller starts them).
    int CheckPrices(TradeHandle handle, const REALDATA& real, const REALDATAEX* history, const IDS& ids);
    void FireTimedConditionOrders();
    void FireOpenConditionOrders(const char* exchangeId);
    // Armed, not held over a lost link, and the condition-order right held.
    bool Allowed() const;
    // The task of a fired order that never reached the broker: the order goes back to its place
    // in the set, armed, and leaves the triggered log again.
    bool GiveBack(const OrderScript& task);

private:
    void AfterFiring(int fired, bool tasksWereEmpty);
    int Box(const std::string& text, const char* caption, unsigned flags);

    TradeSession& s_;
    ConditionOrderStore& store_;
    std::vector<OrderScript>& tasks_;
    OrderTaskEngine& engine_;
    std::function<uint8_t()> rights_;
};
