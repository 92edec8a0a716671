// The order entry's services as the main window wires them: the trade session's hooks that
// this subsystem answers (trade returns, opening-trigger orders, automatic stop defaults,
// price texts) and the per-quote stop watch with its gates.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "orderentry/conditionfire.h"
#include "orderentry/conditionorders.h"
#include "orderentry/ordertask.h"
#include "orderentry/ordertasks.h"
#include "orderentry/pendingorders.h"
#include "orderentry/positionupdate.h"
#include "orderentry/stopchecker.h"
#include "orderentry/workingorders.h"
#include "orderpanels/orderpanelmgr.h"
#include "orderpanels/panelqueries.h"

class OrderEntry {
public:
    // rights: the user's rights byte (4 stops, 8 condition orders); the login's by default.
    OrderEntry(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
               std::function<uint8_t()> rights = {});

    PanelQueries queries;
    OrderPanelMgr panels;  // keeps closed-market refusals through `pending`
    PositionTradeUpdater positions;
    PendingOrders pending;
    StopChecker stops;
    std::vector<OrderScript> tasks;  // the order-task queue
    OrderTaskEngine engine;
    ConditionOrderStore conditions;
    ConditionOrderFirer firer;
    WorkingOrders working;
    // Starts the task engine on a queue that was empty, or runs it on one that was not (the
    // engine's by default).
    std::function<void(bool wasEmpty)> runTasks;

    // ---- hooks of the trade session ----
    void UpdatePositionOnTrade(const Trade_Lite& trade) { positions.UpdatePositionOnTrade(trade); }
    void TrackTaskOrder(const CZorqOrderField* order) { engine.TrackTaskOrder(order); }
    bool OnTaskCancelError(const char* buffer) { return engine.OnTaskCancelError(buffer); }
    void OnTaskInsertError(const char* text) { engine.OnTaskInsertError(text); }
    void OnTradeTimer() { engine.OnTradeTimer(); }
    void RequestAccountFunds() { panels.RequestAccountFunds(); }
    void SetAvailableFunds(double funds) { panels.SetAvailableFunds(funds); }
    std::string GetTradableName(const char* code) const {
        const char* name = panels.GetTradableName(code);
        return name ? std::string(name, strnlen(name, 21)) : std::string();
    }
    void LoadConditionOrders(int tradeDate) { conditions.Load(tradeDate); }
    void FireOpenConditionOrders(const char* exchangeId) { firer.FireOpenConditionOrders(exchangeId); }
    bool FireConditionOrder(int index, const CContractInfo* contract) { return firer.FireConditionOrder(index, contract); }
    void LoadPendingOrders() { pending.LoadPendingOrders(); }
    bool HasPendingOrders() { return pending.HasPendingOrders(); }
    void SubmitPendingOrders(const char* exchangeId) { pending.SubmitPendingOrders(exchangeId); }
    void LoadAutoStopDefaults() { positions.LoadAutoStopDefaults(); }
    std::string TrimPriceText(const std::string& text);

    // "全部平仓" of the positions list: a close task for the closable volume of every
    // position, after the user's yes; the frozen message when nothing could be closed.
    void XPButton60Click();
    std::function<int(const std::string&, const char*, unsigned)> box;

    // The automatic part of one pushed quote, while the automatic orders are armed: the stop
    // checks with the stop right, the condition-order price check with the condition-order
    // right; the tasks either queued are then started (or run when some were queued before).
    void CheckStopOrders(TradeHandle handle, const REALDATA& real, const REALDATAEX* history, const IDS& ids);

    // The profit cells (7 "浮动盈亏", 8 "持仓盈亏") of the positions list rows of the pushed
    // contract, while the list shows positions (not the arbitrage view).
    bool positionsViewShown = true;
    void RefreshPositionCells(TradeHandle handle, const REALDATA& real, const IDS& ids);

private:
    TradeSession& s_;
    TradeWindowFacade& window_;
    std::function<uint8_t()> rights_;
};
