// The order entry's services as the main window wires them: the trade session's hooks that
// this subsystem answers (trade returns, opening-trigger orders, automatic stop defaults,
// price texts) and the per-quote stop watch with its gates.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "orderentry/checklist.h"
#include "orderentry/conditionbutton.h"
#include "orderentry/conditionfire.h"
#include "orderentry/conditionlist.h"
#include "orderentry/contractload.h"
#include "orderentry/exercise.h"
#include "orderentry/conditionorders.h"
#include "orderentry/listcommands.h"
#include "orderentry/manualorder.h"
#include "orderentry/ordertask.h"
#include "orderentry/ordertasks.h"
#include "orderentry/pendingorders.h"
#include "orderentry/positionupdate.h"
#include "orderentry/stopchecker.h"
#include "orderentry/tradelistfills.h"
#include "orderentry/workingorders.h"
#include "orderpanels/orderpanelmgr.h"
#include "orderpanels/panelqueries.h"
#include "orderpanels/tradelistmgr.h"

// The main window's report lists by list id, as the trade-list layouts reach them.
class TradeListViews : public TradeListFrame {
public:
    // 0 XPListView1 (orders), 1 XPListView2 (trades), 2 XPListView3 (positions),
    // 3 XPListViewConditionOrder, 4 XPListViewConditionOrder2, 5 XPListView6 (option
    // positions), 6 XPListView7 (exercise orders); null for any other id.
    static const char* ViewName(int list);
    TradeListView* GetTradeListView(int list) override;
    // The main window's list view of a published name; null when it has none.
    std::function<TradeListView*(const char* name)> viewByName;
};

// What the option-position cells need of the options data (the options calculator's by
// default).
struct OptionFigures {
    std::function<bool(TradeHandle)> isOption;
    std::function<bool(TradeHandle)> isUnderlying;
    // The option's underlying; false when it has none.
    std::function<bool(TradeHandle option, TradeHandle& underlying)> underlyingOf;
    // Today (the trading day of the contract's market) is an exercise day of the option.
    std::function<bool(TradeHandle)> isExerciseDay;
    std::function<bool(TradeHandle, double&)> signedIntrinsicValue;
    static OptionFigures FromCalculator();
};

// A long option position with a free volume, in an option whose exercise days hold the
// trading day of its market: what the exercisable-options list and the exercise panel show.
// False for no position.
bool IsPositionExercisable(const InvestorPosition_Lite* position,
                           const OptionFigures& figures = OptionFigures::FromCalculator());

class OrderEntry {
public:
    // rights: the user's rights byte (4 stops, 8 condition orders); the login's by default.
    OrderEntry(TradeSession& session, TradeHooks& hooks, TradeWindowFacade& window,
               std::function<uint8_t()> rights = {});
    ~OrderEntry();
    OrderEntry(const OrderEntry&) = delete;
    OrderEntry& operator=(const OrderEntry&) = delete;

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
    // The check list of the automatic orders before they are armed, and the condition-order
    // area (its refill is `refreshConditionLists`).
    PreActivationCheckList checkList;
    ConditionOrderList conditionList;
    // The order contract and its loading into the order entry.
    OrderContractLoader contractLoader;
    // The contract of the main window's active view (none without one; the order contract
    // until the main window sets it): a panel opened from the order area follows it.
    std::function<TradeHandle()> activeViewContract;
    // The keyboard order form and the hidden express ticket.
    ManualOrderForms forms;
    // The 条件单 button of the two order forms.
    ConditionOrderButton conditionButton;
    // Price decimals of a contract's name record (2 when it has none).
    int DecimalsOf(TradeHandle handle) const;
    TradeListFills fills;
    TradeListCommandsCore listCommands;
    // The 行权 page: the exercise panel and the option position and exercise-order lists.
    OptionExercise exercise;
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
    // An exchange's open report. While the automatic orders are held over a lost link the
    // exchange is remembered and its condition orders fire after the reconnect's refresh.
    void FireOpenConditionOrders(const char* exchangeId);
    bool FireConditionOrder(int index, const CContractInfo* contract) { return firer.FireConditionOrder(index, contract); }
    void LoadPendingOrders() { pending.LoadPendingOrders(); }
    // The reconnect's refresh brought the orders and positions back after a lost link: while
    // armed, the sent tasks follow their listed orders, every stop and price condition is
    // tested on its contract's quote as it stands, the opening-trigger orders are submitted and
    // the tasks that waited go.
    void OnLinkRestored();
    // The recent prices of a contract (the market data's by default; null when none).
    std::function<const REALDATAEX*(TradeHandle)> quoteHistory;
    // The day's orders came complete from a query: the opening-trigger orders whose send the
    // program did not see answered, and the modifications left waiting for a cancellation
    // return that will not come.
    void OnOrderListComplete();
    // The user's rights byte (4 stops, 8 condition orders).
    uint8_t Rights() const { return rights_ ? rights_() : 0; }
    bool HasPendingOrders() { return pending.HasPendingOrders(); }
    void SubmitPendingOrders(const char* exchangeId) { pending.SubmitPendingOrders(exchangeId); }
    void LoadAutoStopDefaults() { positions.LoadAutoStopDefaults(); }
    // The task and stop settings of the account's Consign.ini [Script] (read when the trade
    // window is set up after login and after the trade settings dialog wrote them).
    void LoadTradeSettings();
    std::string TrimPriceText(const std::string& text);

    // "全部平仓" of the positions list: a close task for the closable volume of every
    // position, after the user's yes; the frozen message when nothing could be closed.
    void XPButton60Click();
    std::function<int(const std::string&, const char*, unsigned)> box;

    // One pushed quote of a contract: while the automatic orders are armed the stop checks
    // with the stop right; then the profit cells of the position lists; then, armed, the
    // condition-order price check with the condition-order right; the tasks either queued are
    // then started (or run when some were queued before).
    void CheckStopOrders(TradeHandle handle, const REALDATA& real, const REALDATAEX* history, const IDS& ids);

    // The profit cells (7 "浮动盈亏", 8 "持仓盈亏") of the positions list rows of the pushed
    // contract, while the list shows positions (not the arbitrage view).
    bool positionsViewShown = true;
    void RefreshPositionCells(TradeHandle handle, const REALDATA& real, const IDS& ids);
    // The option-positions list: the profit cells (7, 8) and "价值" (13) of the rows of a
    // pushed option while the list shows all options or today is an exercise day of it, and
    // "价值" of every option row on a pushed underlying. Rows carry their record index.
    bool optionListShowsAll = true;  // "全部" (XPPushRadioButton5) down
    OptionFigures options = OptionFigures::FromCalculator();
    void RefreshOptionPositionCells(TradeHandle handle, const REALDATA& real, const IDS& ids);

    // ---- services of the main window ----
    // The order store's record at an index; null when out of range.
    const CZorqOrderField* GetOrder(int index) const { return working.GetOrder(index); }
    TradeListViews listViews;
    TradeListView* GetTradeListView(int list) { return listViews.GetTradeListView(list); }
    // Refills the order, trade and position lists, the condition-order lists, the option
    // positions and the exercise orders, in that order.
    void RefreshTradeLists();
    std::function<void()> refreshConditionLists;  // XPTabControl4Change
    // The stop and take-profit cells of every position row (the positions list's), then the
    // trade window's lists mirror their rows.
    void RefreshPositionStopCells();
    // The trade window's list views take the rows that changed (set by the window's controls;
    // empty without them).
    std::function<void()> mirrorLists;
    // A long option position with volume above its frozen volume whose exercise day is
    // today.
    bool HasExercisablePosition() const;

private:
    TradeSession& s_;
    TradeHooks& hooks_;
    TradeWindowFacade& window_;
    std::function<uint8_t()> rights_;
    std::vector<std::string> openedWhileHeld_;
};
