// The order-task engine: the queue of orders the terminal places on the user's behalf (quick
// closes, reversals, fired stops and condition orders), priced from the live quote when
// sent, cancelled when unfilled after their time-out, sent again for the rest when the
// settings ask for it, and chained so that an opening task waits for its close task. Every
// step goes to the task log and the trade journal. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "orderentry/ordertask.h"
#include "trade/tradehooks.h"
#include "trade/tradesession.h"

class PendingOrders;

// Consign.ini [Script] settings of the tasks: the plain ones serve kinds 0 and 2, the "S"
// ones kind 1 (stop tasks).
struct TaskSettings {
    int priceOffset = 0, timeOut = 5, reInput = 1, actionOnLimit = 0;
    int priceOffsetS = 0, timeOutS = 5, reInputS = 1, actionOnLimitS = 0;
    static TaskSettings Load(const std::string& consignPath);
};

class OrderTaskEngine {
public:
    OrderTaskEngine(TradeSession& session, TradeHooks& hooks, std::vector<OrderScript>& queue,
                    PendingOrders& pending);

    TaskSettings settings;
    // The quote of a contract: its real-time record and name record (false when either is
    // missing). Defaults to the market data's records.
    std::function<bool(TradeHandle, REALDATA&, IDS&)> quote;
    // GetTickCount by default.
    std::function<uint32_t()> tick;
    // Path of the account's scriptorder.ini.
    std::function<std::string()> scriptOrderPath;
    // The time condition tasks of the one-second tick (FireTimedConditionOrders).
    std::function<void()> fireTimed;
    // An automatic task (stop, condition order) that never reached the broker back to the
    // order it came from, armed; false when that cannot be (its position is gone).
    std::function<bool(const OrderScript&)> giveBack;

    // ---- engine state ----
    std::vector<std::string> log;        // the task log (XPRichEdit1)
    std::function<void(const std::string&)> onLogLine;  // every line as it is added
    std::string buttonCaption = "确认";  // XPButton19
    int failures = 0;                    // XPButton19's Tag
    int keptState = 0;                   // Panel7's Tag
    bool locked = false;                 // the trade window's lock
    int requeryCounter = 0;

    // Settings of a task by its kind.
    int TaskPriceOffset(const OrderScript& t) const;
    int TaskTimeOut(const OrderScript& t) const;
    bool TaskReInputOrder(const OrderScript& t) const;
    bool TaskActionOnLimit(const OrderScript& t) const;

    void StartOrderTasks();
    void RunOrderTasks();
    void MonitorOrderTasks();
    void TrackTaskOrder(const CZorqOrderField* order);
    bool OnTaskCancelError(const char* buffer);
    // An insert refused after it was accepted (reply 6): the library answers its inserts in
    // order and a refused one never has an order return, so the refusal belongs to the task
    // sent first of those still waiting for their first order return. False when no task
    // waits.
    bool OnTaskInsertError(const char* text);
    // An order sent by another road (the panels, a resend) whose refusal may arrive as reply 6.
    void NoteInsert(const char* ref);
    // The reconnect's refresh listed the day's orders: sent tasks follow their orders as
    // listed (an order return missed while the link was down would have linked or ended them).
    void FollowRefreshedOrders();
    void OnTradeTimer();
    void RequeryFlaggedPositions();
    // The task panel's button in state 20: with tasks asks whether to abort them all.
    void XPButton19Click();
    std::function<int(const std::string& text, const char* caption, unsigned flags)> box;

private:
    enum class Price { Ok, NoBid, NoAsk, NoLast, NoUp, NoDown };
    Price TaskPrice(OrderScript& t, const REALDATA& real, double scale, double tick, double& price);
    // Removes the task at i after a failure: counted, and a chained task behind it dropped.
    void FailAt(size_t i);
    // Removes the finished task at i; true when a chained task moved into its place (its flag
    // is cleared).
    bool FinishAt(size_t i);
    void Log(const std::string& line);
    void Journal(const OrderScript& t, int level, const std::string& text);
    void JournalBatch(int level, const char* text);
    void StampTime();
    int Box(const std::string& text, const char* caption, unsigned flags);
    const CZorqOrderField* OrderOf(const OrderScript& t) const;
    void EndBatchIfEmpty();
    // While the automatic orders are held over a lost link: automatic tasks never sent go back
    // to their orders, the others wait.
    void HoldOverOutage();
    // What the positions of a close task's side still hold to close (after the refresh).
    int ClosableFor(const OrderScript& t) const;
    bool holdLogged_ = false;

    TradeSession& s_;
    TradeHooks& hooks_;
    std::vector<OrderScript>& q_;
    PendingOrders& pending_;
    std::string stamp_;
    std::vector<std::string> inserts_;  // accepted inserts still without an order return
};
