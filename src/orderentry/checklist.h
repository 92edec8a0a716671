// The check list of the automatic orders shown after a trade login, before they are armed:
// opening-trigger orders, stop entries of the positions and condition orders, each deletable
// on its own or all at once. Every row keeps a key of its item (an order reference, a
// position's key with the entry's bytes, a condition order's serial), never a place in a
// store: replies that arrive while the list shows may re-sort the order store or rebuild the
// position array, and a deletion then finds the item again, or nothing when it is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orderentry/conditionorders.h"
#include "orderentry/pendingorders.h"
#include "trade/stoporders.h"
#include "trade/tradehooks.h"
#include "trade/tradesession.h"

struct CheckListKey {
    int kind = 0;  // 0 separator, 1 opening-trigger order, 2 stop entry, 3 condition order
    std::string orderRef;  // 1
    // 2: the position's code, direction and hedge, and the entry as stored.
    std::string code;
    char direction = 0;
    char hedge = 0;
    StopOrder entry{};
    uint32_t serial = 0;  // 3
};

struct CheckListRow {
    std::string caption;  // 类型; empty for a separator
    std::string cells[4];  // 合约, 数量, 触发条件, 操作 ("-": the 删除 link)
    CheckListKey key;
};

class PreActivationCheckList {
public:
    PreActivationCheckList(TradeSession& session, TradeHooks& hooks, ConditionOrderStore& conditions,
                           PendingOrders& pending);

    // The price decimals of a contract's name record (2 when it has none).
    std::function<int(TradeHandle)> decimalsOf;
    // The condition-order list's refill after the active set changed.
    std::function<void()> refreshConditionLists;
    // The list's rows changed (the view redraws them).
    std::function<void()> changed;

    // A condition order that is neither preset nor paused, an opening-trigger order or a
    // stop entry exists.
    bool HasAutoOrders() const;
    void Fill();
    const std::vector<CheckListRow>& Rows() const { return rows_; }
    // A click on the 删除 link of a row (or the menu's 删除): deletes the row's item when it
    // still exists and refills; false when nothing was deleted (separator, gone, out of range).
    bool DeleteRow(int row);
    // 全部删除: every opening-trigger order, every stop entry and every condition order,
    // paused and preset ones included, without a question.
    void DeleteAll();
    // The contract of a row's item; false for a separator or an item that is gone.
    bool ContractOfRow(int row, TradeHandle& out) const;
    void Clear() { rows_.clear(); }

    // Texts of the rows (shared with the tests).
    static std::string StopTriggerText(const StopOrder& entry);
    static std::string ConditionTriggerText(const ConditionOrder_Save_14& order, int decimals);

private:
    int FindPending(const std::string& ref) const;
    // The position whose stop list holds the entry, and the entry's place in it; false when
    // gone.
    bool FindStop(const CheckListKey& key, int& position, size_t& entry) const;

    TradeSession& s_;
    TradeHooks& hooks_;
    ConditionOrderStore& conditions_;
    PendingOrders& pending_;
    std::vector<CheckListRow> rows_;
};
