// The commands on the rows of the orders and positions lists: cancel the selected orders or
// all of them, the double clicks (close from a filled order, cancel a working one, close or
// load a position) and the quick close, reverse and lock through order tasks. Rows name store
// indexes; a question keeps the order's reference and finds the order again after it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orderentry/ordertask.h"
#include "orderpanels/orderpanelmgr.h"
#include "trade/tradehooks.h"
#include "trade/tradesession.h"

class OrderTaskEngine;
class PendingOrders;

class TradeListCommandsCore {
public:
    TradeListCommandsCore(TradeSession& session, TradeHooks& hooks, OrderPanelMgr& panels, std::vector<OrderScript>& tasks,
                          OrderTaskEngine& engine, PendingOrders& pending)
        : s_(session), hooks_(hooks), panels_(panels), tasks_(tasks), engine_(engine), pending_(pending) {}

    // "撤单": the orders at these store indexes, in that order. The number of cancel requests.
    int OnOrderCancelClick(const std::vector<int>& indexes);
    // "全部撤单": every working order of the store.
    int OnOrderCancelAllClick();
    // Double click on the orders list row of a store index.
    void XPListView1LButtonDblClk(int index);
    // Double click on the positions list row of an array index.
    void XPListView3LButtonDblClk(int index);
    // Quick commands: 0 close, 1 reverse, 2 lock; the positions at these indexes (close only
    // in the "持仓" view) or the filled opening orders at these store indexes.
    void PositionQuick(int command, std::vector<int> indexes, int rowCount, bool positionsView);
    void OrderQuick(int command, const std::vector<int>& indexes);
    // In-place changes of a working order, named by its reference (the store may be re-sorted
    // while the question is up): the new price (volume kept) or the new unfilled volume (price
    // kept). Nothing is sent for an order gone, traded or no longer working, a price of 0 or
    // less or equal to the order's, a volume below 1 or equal to the unfilled one. 0 when a
    // modification went out.
    int ModifyPrice(const std::string& orderRef, double newPrice);
    int ModifyVolume(const std::string& orderRef, int newVolume);
    // Whether the order at this store index may be changed in place: not all traded or
    // cancelled, with an exchange number or a reference, working.
    bool CanModifyInPlace(int index) const;
    // The price editor's decimals for an order's contract; -1 when it has no name record (no
    // price editor then).
    int PriceDecimals(const CZorqOrderField& o) const;
    // One up-down step of the price editor (direction 1 up, 2 down): one tick, then held within
    // the limit-up and limit-down prices (a limit of 0 or 0x80000000 is none). The value
    // unchanged when the order has no exchange, name record or market.
    double StepPrice(const CZorqOrderField& o, double value, int direction) const;
    // One step of the volume editor: +1 up to 10^maxLength - 1, -1 down to 1.
    static int StepVolume(int value, int direction, int maxLength);
    // The message-box library's question (box name, caption, text) -> 1 confirmed.
    std::function<int(const char* name, const char* caption, const std::string& text)> confirm;
    // The lots of a position that close tasks not yet answered by an order return hold.
    int PendingCloseVolume(const InvestorPosition_Lite& p) const;

    std::function<int(const std::string&, const char*, unsigned)> box;
    // Starts (queue was empty) or runs the task engine; the engine's own by default.
    std::function<void(bool wasEmpty)> runTasks;
    // The position of a double click loaded into the order entry in use (after the panels).
    std::function<void(const InvestorPosition_Lite&)> loadPosition;
    // A filled opening order of a double click (ClickOrderToClose) loaded as its close into
    // the order entry in use (after the panels); closeToday: the close offset is 平今.
    std::function<void(const CZorqOrderField&, bool closeToday)> loadOrder;
    // Account settings ([Script] DirectCancelOrder, ClickOrderToClose, FastClosePosition,
    // ResetToOpen), the session's by default.
    std::function<int(const char* key)> setting;

private:
    // 0 cancelled or flagged, 1 cannot be cancelled, 2 OrderAction refused (code in error), 3
    // not sent: the broker link is down.
    int CancelOne(CZorqOrderField& o, int& error);
    // A walk of cancels that stopped at a cancel that did not go (CancelOne's 2 or 3): the
    // opening-trigger orders flagged so far are removed, and the user is told, in every state
    // of the trade window (a cancel the user believes sent must not fail unseen).
    void CancelStopped(int result, int error);
    // A command that would send orders while the broker link is down: told, true.
    bool RefusedOffline();
    int FindWorking(const std::string& ref) const;
    int Modify(const std::string& ref, double price, int volume);
    int Box(const std::string& text, const char* caption, unsigned flags);
    int Setting(const char* key) const;
    void Run(bool wasEmpty);
    bool AddTasks(int command, const char* code, char sideWord, char hedge, char closeDirection, char closeOffset,
                  int volume);
    TradeSession& s_;
    TradeHooks& hooks_;
    OrderPanelMgr& panels_;
    std::vector<OrderScript>& tasks_;
    OrderTaskEngine& engine_;
    PendingOrders& pending_;
};
