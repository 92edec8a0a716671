// The condition-order area of the trade window: the active orders (list id 3) and the
// triggered log (list id 4) with their commands: pause and resume, edit, delete, fire at
// once, and the creation of an order from the order panels. Rows of the active list carry
// the order's serial (ConditionOrderStore::SerialOf); a command finds every order again by
// it after its question, so an order fired or deleted meanwhile is skipped, never another
// one hit. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orderentry/conditionfire.h"
#include "orderentry/conditionorders.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"

// Facade list ids of the two lists.
constexpr int kConditionList = 3;
constexpr int kFiredConditionList = 4;
// The row's image (0 active, 1 paused) is kept as this cell of the active list's rows.
constexpr int kConditionImageCell = -1;

class ConditionOrderList {
public:
    ConditionOrderList(TradeSession& session, ConditionOrderStore& store, ConditionOrderFirer& firer,
                       TradeWindowFacade& window);

    // Message boxes (text, caption, flags) -> answer.
    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<uint8_t()> rights;  // 8: condition orders
    std::function<int(TradeHandle)> decimalsOf;  // price decimals (2 when unknown)
    std::function<std::string(const char* code)> tradableName;
    // The condition-order dialog over an order: edits the copy, true when confirmed.
    std::function<bool(ConditionOrder& order)> editDialog;
    // The dialog for a new order (contract, direction, offset, price text, volume): true when
    // it confirmed and added the order to the store.
    std::function<bool(const CContractInfo&, int, int, const std::string&, int)> newDialog;
    // Around every modal dialog (the shell's modal marks).
    std::function<void()> beginModal, endModal;
    // Loads a code into the order form in use (contract box and its exit handler).
    std::function<void(const std::string& code)> loadContract;
    // The order-task store is not empty after firing: start the tasks.
    std::function<void()> startTasks;
    std::function<bool()> tasksPending;
    // The trade window's relayout after the state changed, and the focus on the list.
    std::function<void()> relayout, focusList;
    // The button whose question was just answered gets the focus: 5 删除, 29 立即下单.
    std::function<void(int button)> focusButton;

    int tab = 0;       // XPTabControl4's index
    int pauseTag = 0;  // 0 "暂停", 1 "启用"
    std::string PauseCaption() const { return pauseTag ? "启用" : "暂停"; }
    // Selected rows of the list of the current tab (kept in row order).
    std::vector<int> selected;

    // Fills the list of the current tab.
    void XPTabControl4Change();
    void SelectTab(int index) {
        tab = index == 1 ? 1 : 0;
        XPTabControl4Change();
    }
    // Selection changed: the pause button's state; a single active row loads its contract.
    void XPListViewConditionOrderSelectItem(int row, bool select);
    void XPButtonCOPauseClick();
    void Button6Click();  // 修改
    void Button5Click();  // 删除 / 全部删除
    void XPButton29Click();  // 立即下单
    // afterSave runs once the confirmed order is stored, before the list shows it (the order
    // form's reset after its 条件单 button).
    bool NewConditionOrder(const CContractInfo& contract, int direction, int offset, const std::string& price,
                           int volume, const std::function<void()>& afterSave = nullptr);

    // Cells of one order by column id (shared with the tests).
    static std::map<int, std::string> ActiveCells(const ConditionOrder_Save_14& o, int decimals,
                                                  const std::string& name);
    static std::map<int, std::string> FiredCells(const ConditionOrder_Save_14& o, const std::string& name);

private:
    TradeListRows& Active() { return w_.List(kConditionList); }
    TradeListRows& Fired() { return w_.List(kFiredConditionList); }
    TradeListRows& Current() { return tab == 1 ? Fired() : Active(); }
    std::vector<uint32_t> SelectedSerials();
    void UpdatePauseButton();
    int Box(const std::string& text, const char* caption, unsigned flags);

    TradeSession& s_;
    ConditionOrderStore& store_;
    ConditionOrderFirer& firer_;
    TradeWindowFacade& w_;
};
