/*
 * Shows the active condition orders and the log of fired ones as two tabs of text cells, and
 * carries out the buttons that pause, edit, delete, fire and add orders. XPTabControl4Change
 * rebuilds the shown tab from the store, and the row selection drives the buttons. An active row
 * carries its order's serial, which is looked up again before the store is touched, because
 * dialogs and automatic firing can shift the indices. Changes go to the store first, are saved,
 * and then reach the list by a rebuild or, for pausing, by patching cells.
 */
#include "orderentry/conditionlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win/winapi.h"

namespace {

std::string ConlistCode(const ConditionOrder_Save_14& o) { return std::string(o.Code, strnlen(o.Code, sizeof o.Code)); }

std::string ConlistFixed(double v, int decimals) {
    char fmt[16], buf[64];
    std::snprintf(fmt, sizeof fmt, "%%.%if", decimals);
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The direction alone picks 向上 or 向下, and the tick count is printed as stored: kind 3, a buy and 2
// ticks give 挂单价 向上调整2个价位. A kind without its own case is shown as 对手价.
std::string ConlistPriceCell(const ConditionOrder_Save_14& o, int decimals) {
    char buf[96];
    const char* way = o.Direction == '0' ? "向上" : "向下";
    switch (o.PriceKind) {
        case 2: return ConlistFixed(o.FixedPrice, decimals);
        case 3:
            if (o.PriceTicks == 0) return "挂单价";
            std::snprintf(buf, sizeof buf, "%s %s调整%i个价位", "挂单价", way, o.PriceTicks);
            return buf;
        case 5: return "涨停价";
        case 6: return "跌停价";
        case 7: return "市价";
        default:
            if (o.PriceTicks == 0) return "对手价";
            std::snprintf(buf, sizeof buf, "%s %s调整%i个价位", "对手价", way, o.PriceTicks);
            return buf;
    }
}

}  // namespace

ConditionOrderList::ConditionOrderList(TradeSession& session, ConditionOrderStore& store, ConditionOrderFirer& firer,
                                       TradeWindowFacade& window)
    : s_(session), store_(store), firer_(firer), w_(window) {}

int ConditionOrderList::Box(const std::string& text, const char* caption, unsigned flags) {
    if (box) return box(text, caption, flags);
    return win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
}

std::map<int, std::string> ConditionOrderList::ActiveCells(const ConditionOrder_Save_14& o, int decimals,
                                                           const std::string& name) {
    // The number goes straight into a format string, so a value outside 0 to 9 falls back to 2.
    if (decimals < 0 || decimals > 9) decimals = 2;
    std::map<int, std::string> c;
    const std::string code = ConlistCode(o);
    char buf[256];
    c[0] = (o.Flags & 1) ? "暂停" : "正常";
    if (o.TriggerKind == 0 || o.TriggerKind == 1) {
        char run[32] = "";
        // A run is named from 2 on: kind 0 with a run of 2, the last price and trigger 3500 at 0
        // decimals reads 最新价 连续2笔 >= 3500 after the code.
        if (o.Consecutive >= 2) std::snprintf(run, sizeof run, " 连续%i笔 ", o.Consecutive);
        const char* source = o.PriceSource == 1 ? "买一价" : o.PriceSource == 2 ? "卖一价" : "最新价";
        std::snprintf(buf, sizeof buf, "%s %s%s%s %s", code.c_str(), source, run, o.TriggerKind == 0 ? ">=" : "<=",
                      ConlistFixed(o.Trigger, decimals).c_str());
    } else if (o.TriggerKind == 2) {
        std::snprintf(buf, sizeof buf, "%s 开盘时", code.c_str());
    } else if (o.TriggerKind == 3) {
        // The packed time sits in the double's first four bytes: seconds in bits 0 to 5, minutes
        // in 6 to 11, hours in 12 to 16. 38789 unpacks to 09:30:05.
        uint32_t t = 0;
        std::memcpy(&t, &o.Trigger, sizeof t);
        std::snprintf(buf, sizeof buf, "%s 时间到达 %02u:%02u:%02u", code.c_str(), (t >> 12) & 31u, (t >> 6) & 63u,
                      t & 63u);
    } else {
        std::snprintf(buf, sizeof buf, "%s 预埋", code.c_str());
    }
    c[1] = buf;
    c[2] = ConlistPriceCell(o, decimals);
    std::snprintf(buf, sizeof buf, "%s%s %i手", o.Direction == '0' ? "买" : "卖",
                  o.Offset == '0' ? "开仓" : o.Offset == '1' ? "平仓" : "平今", o.Volume);
    c[3] = buf;
    // Prices up to 0.0001 count as unset; a floating step without a stop or profit price leaves
    // the cell empty.
    if (o.StopPrice > 0.0001 || o.ProfitPrice > 0.0001)
        c[4] = ConlistFixed(o.StopPrice, decimals) + " / " + ConlistFixed(o.FloatStep, decimals) + " / " +
               ConlistFixed(o.ProfitPrice, decimals);
    else
        c[4] = "";
    c[5] = o.CancelSeconds >= 1 ? std::to_string(o.CancelSeconds) + "秒" : "";
    c[6] = o.CancelSeconds >= 1 ? (o.ReInput ? "√" : "×") : "";
    c[7] = o.ValidDate != 0 ? "当日" : "永久";
    c[8] = name;
    return c;
}

// Builds the active row first and then replaces column 0 with the record's time and column 7 with
// how it was fired, so the columns both tabs share keep one wording.
std::map<int, std::string> ConditionOrderList::FiredCells(const ConditionOrder_Save_14& o, const std::string& name) {
    std::map<int, std::string> c = ActiveCells(o, 2, name);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u-%02u-%02u %02u:%02u:%02u", o.SetTime[0], o.SetTime[1], o.SetTime[3],
                  o.SetTime[4], o.SetTime[5], o.SetTime[6]);
    c[0] = buf;
    c[7] = (o.Flags & 2) ? "手动" : "自动";
    return c;
}

void ConditionOrderList::XPTabControl4Change() {
    // Row numbers mean nothing after a rebuild, so the selection is dropped; a caller that wants
    // it kept must set it again, as Button6Click does.
    selected.clear();
    if (tab == 0) {
        pauseTag = 0;
        w_.SetVisible("XPButtonCOPause", true);
        w_.SetText("XPButtonCOPause", "暂停");
        w_.SetVisible("Button6", true);
        w_.SetText("Button5", "删除");
        w_.SetText("XPButton29", "立即下单");
        w_.SetVisible("XPButton29", true);
        w_.SetVisible("XPListViewConditionOrder", true);
        w_.SetVisible("XPListViewConditionOrder2", false);
        Active().Clear();
        // Walks backwards so that the last order of the set is on top. The test comes before the
        // decrement, which lets the unsigned index stop after 0 and copes with an empty set.
        for (size_t k = store_.orders.size(); k-- > 0;) {
            const ConditionOrder& o = store_.orders[k];
            const std::string code = ConlistCode(o.saved);
            auto cells = ActiveCells(o.saved, decimalsOf ? decimalsOf(o.Contract) : 2,
                                     tradableName ? tradableName(code.c_str()) : std::string());
            cells[kConditionImageCell] = (o.saved.Flags & 1) ? "1" : "0";
            // The serial goes into the row instead of k, since k belongs to another order once an
            // earlier one is erased.
            Active().Append(store_.SerialOf(k), std::move(cells));
        }
        return;
    }
    w_.SetVisible("XPButtonCOPause", false);
    w_.SetVisible("Button6", false);
    w_.SetVisible("XPButton29", false);
    w_.SetText("Button5", "全部删除");
    w_.SetVisible("XPListViewConditionOrder", false);
    w_.SetVisible("XPListViewConditionOrder2", true);
    Fired().Clear();
    // Read through the store: a log of more than 150 records is cut to its last 100 in one
    // replacing write.
    for (const ConditionOrder_Save_14& r : store_.ReadFiredLog()) {
        const std::string code = ConlistCode(r);
        Fired().InsertTop(0, FiredCells(r, tradableName ? tradableName(code.c_str()) : std::string()));
    }
}

// Called before a question opens, because a refill during the question clears selected and
// renumbers the rows, while serials still find their orders. Rows outside the list are left out.
std::vector<uint32_t> ConditionOrderList::SelectedSerials() {
    std::vector<uint32_t> out;
    if (tab != 0) return out;
    for (int row : selected)
        if (row >= 0 && row < Active().Count()) out.push_back(static_cast<uint32_t>(Active().At(row).data));
    return out;
}

void ConditionOrderList::UpdatePauseButton() {
    if (tab != 0) return;
    // One running order in the selection is enough to offer 暂停, and so is an empty selection.
    bool allPaused = !selected.empty();
    for (uint32_t serial : SelectedSerials()) {
        const int i = store_.IndexOfSerial(serial);
        if (i >= 0 && !(store_.orders[static_cast<size_t>(i)].saved.Flags & 1)) allPaused = false;
    }
    pauseTag = allPaused ? 1 : 0;
    w_.SetText("XPButtonCOPause", PauseCaption());
}

void ConditionOrderList::XPListViewConditionOrderSelectItem(int row, bool select) {
    auto it = std::find(selected.begin(), selected.end(), row);
    if (select && it == selected.end()) {
        selected.push_back(row);
        // Kept ascending, so that the front is the topmost selected row, the one Button6Click
        // edits.
        std::sort(selected.begin(), selected.end());
    } else if (!select && it != selected.end()) {
        selected.erase(it);
    }
    UpdatePauseButton();
    if (!select || tab != 0 || row < 0 || row >= Active().Count()) return;
    const int i = store_.IndexOfSerial(static_cast<uint32_t>(Active().At(row).data));
    if (i >= 0 && loadContract) loadContract(ConlistCode(store_.orders[static_cast<size_t>(i)].saved));
}

void ConditionOrderList::XPButtonCOPauseClick() {
    if (tab != 0) return;
    if (selected.empty()) {
        if (Active().Count() > 0) {
            Box(pauseTag ? "请先选中要启用的条件单，按住 Ctrl 键可进行多选。  "
                         : "请先选中要暂停的条件单，按住 Ctrl 键可进行多选。  ",
                "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            if (focusList) focusList();
        }
        return;
    }
    // Decided once for the whole selection: with tag 0, a mix of paused and running orders ends up
    // paused throughout instead of being flipped one by one.
    const bool resume = pauseTag == 1;
    for (int row : selected) {
        if (row < 0 || row >= Active().Count()) continue;
        const int i = store_.IndexOfSerial(static_cast<uint32_t>(Active().At(row).data));
        if (i < 0) continue;
        uint8_t& flags = store_.orders[static_cast<size_t>(i)].saved.Flags;
        flags = resume ? static_cast<uint8_t>(flags & ~1u) : static_cast<uint8_t>(flags | 1u);
        // The cells are patched in place, since a rebuild would drop the selection.
        Active().At(row).cells[kConditionImageCell] = (flags & 1) ? "1" : "0";
        Active().At(row).cells[0] = (flags & 1) ? "暂停" : "正常";
    }
    s_.WriteJournal(3010, resume ? "6|" : "5|");
    store_.Save();
    UpdatePauseButton();
}

void ConditionOrderList::Button6Click() {
    if (!rights || !(rights() & 8)) {
        Box("您没有使用条件单的权限。  ", "警告", win::MB_ICONWARNING | win::MB_TOPMOST);
        return;
    }
    if (tab != 0) return;
    if (selected.empty()) {
        if (Active().Count() > 0) {
            Box("请先选中要修改的条件单。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            if (focusList) focusList();
        }
        return;
    }
    const int row = selected.front();
    if (row < 0 || row >= Active().Count()) return;
    const uint32_t serial = static_cast<uint32_t>(Active().At(row).data);
    const int i = store_.IndexOfSerial(serial);
    if (i < 0) return;
    ConditionOrder& order = store_.orders[static_cast<size_t>(i)];
    // The dialog opens only for an order whose contract handle is in the session's present list.
    bool known = false;
    for (int k = 0; k < s_.contractCount && s_.contracts; ++k)
        if (s_.contracts[k].Handle.market == order.Contract.market &&
            s_.contracts[k].Handle.contract == order.Contract.contract)
            known = true;
    if (!known || !editDialog) return;
    // Paused while the dialog is open, so that no check fires it; the old flags come back.
    const uint8_t oldFlags = order.saved.Flags;
    order.saved.Flags |= 1;
    // The dialog gets a copy with the original flags, as the reference may dangle once the set
    // changes while the dialog is open.
    ConditionOrder copy = order;
    copy.saved.Flags = oldFlags;
    if (beginModal) beginModal();
    const bool ok = editDialog(copy);
    if (endModal) endModal();
    // The set may have changed while the dialog was open: the order is found again.
    const int again = store_.IndexOfSerial(serial);
    // An order that has left the set meanwhile is not brought back; the edit is dropped.
    if (again < 0) return;
    ConditionOrder& target = store_.orders[static_cast<size_t>(again)];
    if (!ok) {
        target.saved.Flags = oldFlags;
        return;
    }
    // Members are assigned singly, leaving the rest of the entry as it is. The flags are those
    // from before the dialog, which ends the temporary pause.
    target.saved = copy.saved;
    target.saved.Flags = oldFlags;
    target.Contract = copy.Contract;
    target.resolved = copy.resolved;
    store_.Save();
    XPTabControl4Change();
    if (row < Active().Count()) selected = {row};
    if (focusList) focusList();
}

void ConditionOrderList::Button5Click() {
    // The log tab needs no selection and asks no question: the whole file goes at once.
    if (tab == 1) {
        win::DeleteFileA(store_.LogPath().c_str());
        Fired().Clear();
        return;
    }
    if (selected.empty()) {
        if (Active().Count() > 0) {
            Box("请先选中要删除的条件单，按住 Ctrl 键可进行多选。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            if (focusList) focusList();
        }
        return;
    }
    const std::vector<uint32_t> serials = SelectedSerials();
    const int answer = Box("删除选中的条件单？  ", "提示", win::MB_ICONQUESTION | win::MB_YESNO | win::MB_TOPMOST);
    if (focusButton) focusButton(5);
    if (answer != win::IDYES) return;
    for (uint32_t serial : serials) {
        // Looked up anew for each serial, since an erase moves the later orders: when indices 1
        // and 2 are deleted, the second sits at 1 once the first is gone.
        const int i = store_.IndexOfSerial(serial);
        if (i >= 0) store_.orders.erase(store_.orders.begin() + i);
    }
    s_.WriteJournal(3010, "2|手动");
    store_.Save();
    XPTabControl4Change();
}

void ConditionOrderList::XPButton29Click() {
    if (tab != 0) return;
    if (selected.empty()) {
        if (Active().Count() > 0) {
            Box("请先选中要立即发出的条件单。按住 Ctrl 键可进行多选。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            if (focusList) focusList();
        }
        return;
    }
    const std::vector<uint32_t> serials = SelectedSerials();
    const int answer = Box("立即触发选中的条件单，根据其设定的参数（买卖、开平、投保、数量、价格）下单？  ", "提示",
                           win::MB_ICONQUESTION | win::MB_YESNO | win::MB_TOPMOST);
    if (focusButton) focusButton(29);
    if (answer != win::IDYES) return;
    // Each order once: one fired automatically during the question has left the set.
    for (uint32_t serial : serials) {
        const int i = store_.IndexOfSerial(serial);
        // The null contract makes it a firing by hand, with its own checks and boxes: an order
        // whose stop is already reached stays in the set, and the loop goes on to the next.
        if (i >= 0) firer_.FireConditionOrder(i, nullptr);
    }
    XPTabControl4Change();
    // Firing by hand appends tasks without starting them, so they are started here once, after the
    // whole selection.
    if (tasksPending && tasksPending() && startTasks) startTasks();
}

// Returns false and saves nothing when no dialog is set or it is cancelled; endModal runs in both
// outcomes of the dialog, so each beginModal is matched.
bool ConditionOrderList::NewConditionOrder(const CContractInfo& contract, int direction, int offset,
                                           const std::string& price, int volume,
                                           const std::function<void()>& afterSave) {
    if (!newDialog) return false;
    if (beginModal) beginModal();
    const bool ok = newDialog(contract, direction, offset, price, volume);
    if (endModal) endModal();
    if (!ok) return false;
    store_.Save();
    if (afterSave) afterSave();
    // Switches to the active tab before the rebuild, so that the new order shows even if the log
    // was open.
    tab = 0;
    XPTabControl4Change();
    s_.loginStep = 22;
    if (relayout) relayout();
    if (focusList) focusList();
    return true;
}
