/*
 * Holds the edited column layouts of the trade lists apart from the manager until they are saved.
 * The maps order, enable and widths are the working copy by list id, while rows is the editable
 * form of the one list named by shown. FillColumnList turns the copy into rows and
 * CollectColumnList turns rows back, so a collect must come before another list is filled,
 * validated or saved. SaveColumnSettings compares the copy with the manager and writes the
 * differences to the configuration; the manager has to be reloaded afterwards by the caller.
 */
#include "shell/dialogs/tradecolumns.h"

#include <cstdlib>

#include "orderpanels/tradelistmgr.h"
#include "public/configure.h"

namespace {

constexpr uint8_t kTcConsignSetting = 12;

// Gives {3, 1, 2} as "3,1,2" and an empty list as "". SaveColumnSettings compares this text with
// the manager's own, so the format must match it exactly.
std::string TcJoin(const std::vector<int>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

std::vector<int> TcList(const char* section, const char* key, const std::string& def) {
    const std::vector<int32_t> v =
        ConfigureMgr::GetInstance()->GetIntList(kTcConsignSetting, section, key, def.c_str(), ",", true);
    return std::vector<int>(v.begin(), v.end());
}

// An empty field counts as 0, so "80,,60" gives 80, 0, 60. A comma at the end adds nothing: "80,"
// gives just 80.
std::vector<int> TcParse(const std::string& text) {
    std::vector<int> out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(',', from);
        out.push_back(static_cast<int>(std::strtol(text.c_str() + from, nullptr, 10)));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

void TcWrite(const char* section, const char* key, const std::vector<int>& values) {
    ConfigureMgr::GetInstance()->WriteIntList(kTcConsignSetting, section, key,
                                              std::vector<int32_t>(values.begin(), values.end()), ",");
}

}  // namespace

const char* TradeColumnModel::ListCaption(int list) {
    static const char* const kNames[TradeListMgr::kListCount] = {"当日委托",       "当日成交", "持仓",    "条件单",
                                                                 "已触发的条件单", "期权持仓", "行权宣告"};
    return list >= 0 && list < TradeListMgr::kListCount ? kNames[list] : "";
}

// Order and enable are matched by position, widths by column id. With order {2, 0, 1} and enable
// {1, 0, 1}, the first row is column 2, checked, and the second is column 0, unchecked. A part the
// copy lacks comes from the manager, so a list not edited yet shows its current layout.
void TradeColumnModel::FillColumnList(int L) {
    const TradeListMgr* mgr = TradeListMgr::GetInstance();
    rows.clear();
    const auto o = order.find(L);
    const auto e = enable.find(L);
    const auto w = widths.find(L);
    const int n = mgr->GetDefinedColumnCount(L);
    for (int p = 0; p < n; ++p) {
        TradeColumnRow row;
        const int c = o != order.end() && p < static_cast<int>(o->second.size()) ? o->second[p]
                                                                                  : mgr->GetOrderedColumnAt(L, p);
        row.id = c;
        const char* caption = mgr->GetColumnCaption(L, c);
        row.caption = caption ? caption : "";
        int width;
        if (w != widths.end() && c < static_cast<int>(w->second.size())) {
            const auto f = w->second.find(c);
            width = f == w->second.end() ? 10 : f->second;
        } else {
            width = mgr->GetColumnWidth(L, c);
        }
        row.width = std::to_string(width);
        int at = -1;
        if (o != order.end())
            for (size_t i = 0; i < o->second.size(); ++i)
                if (o->second[i] == c) {
                    at = static_cast<int>(i);
                    break;
                }
        if (at >= 0 && e != enable.end() && at < static_cast<int>(e->second.size())) row.checked = e->second[at] != 0;
        else row.checked = !mgr->IsColumnHidden(L, c);
        rows.push_back(row);
    }
    shown = L;
}

// Overwrites the copy of the list completely. Order and enable are filled in step, so index i
// means the same column in both. Width text that is no number is stored as 0.
void TradeColumnModel::CollectColumnList(int L) {
    std::vector<int>& o = order[L];
    std::vector<int>& e = enable[L];
    std::map<int, int>& w = widths[L];
    o.clear();
    e.clear();
    w.clear();
    for (const TradeColumnRow& row : rows) {
        o.push_back(row.id);
        e.push_back(row.checked ? 1 : 0);
        w[row.id] = static_cast<int>(std::strtol(row.width.c_str(), nullptr, 10));
    }
}

void TradeColumnModel::SelectList(int L) {
    if (L == shown) return;
    if (shown >= 0) CollectColumnList(shown);
    FillColumnList(L);
}

// Stops at the first list whose flags are all 0, going by ascending id, and names it in the
// message. Lists without an entry or with no flags are passed over. On success the message is left
// alone.
bool TradeColumnModel::ValidateColumnSettings(std::string& message) const {
    for (const auto& [list, flags] : enable) {
        if (flags.empty()) continue;
        bool any = false;
        for (int f : flags) any = any || f != 0;
        if (!any) {
            message = std::string("表格“") + ListCaption(list) + "”至少要显示1个字段";
            return false;
        }
    }
    return true;
}

bool TradeColumnModel::CollectAndValidate(std::string& message) {
    if (shown >= 0) CollectColumnList(shown);
    return ValidateColumnSettings(message);
}

// Writes a key just when its text differs from the manager's, so unchanged lists leave the
// configuration untouched. Widths are gone through by the order map because they are stored in the
// sequence of the column ids. The result tells the caller whether a reload is needed.
bool TradeColumnModel::SaveColumnSettings() {
    const TradeListMgr* mgr = TradeListMgr::GetInstance();
    bool wrote = false;
    for (const auto& [list, ids] : order)
        if (TcJoin(ids) != mgr->FormatColumnOrder(list)) {
            TcWrite(TradeListMgr::GetListName(list), "ColumnOrder", ids);
            wrote = true;
        }
    for (const auto& [list, flags] : enable)
        if (TcJoin(flags) != mgr->FormatColumnEnable(list)) {
            TcWrite(TradeListMgr::GetListName(list), "ColumnEnable", flags);
            wrote = true;
        }
    for (const auto& [list, ids] : order) {
        std::vector<int> w;
        const auto f = widths.find(list);
        TradeListMgr::GetWidthsOfColumns(f == widths.end() ? std::map<int, int>() : f->second, ids, w);
        if (TcJoin(w) != mgr->FormatColumnWidth(list)) {
            TcWrite(TradeListMgr::GetListName(list), "ColumnWidth", w);
            wrote = true;
        }
    }
    return wrote;
}

// Changes the working copy alone; nothing is written until a save. The maps are cleared first so
// that no earlier edit survives.
void TradeColumnModel::LoadDefaultColumns() {
    const TradeListMgr* mgr = TradeListMgr::GetInstance();
    order.clear();
    enable.clear();
    widths.clear();
    for (int L = 0; L < TradeListMgr::kListCount; ++L) {
        const char* section = TradeListMgr::GetListName(L);
        const std::vector<int> o = TcList(section, "ColumnOrder", mgr->DefaultColumnOrder(L));
        const std::vector<int> e = TcList(section, "ColumnEnable", mgr->DefaultColumnEnable(L));
        const std::vector<int> w = TcList(section, "ColumnWidth", mgr->DefaultColumnWidth(L));
        const std::vector<int> design = TcParse(mgr->DefaultColumnWidth(L));
        std::map<int, int> byId;
        for (size_t i = 0; i < o.size(); ++i) {
            const int id = o[i];
            // Configured widths follow the order list: with order 2,0,1 and widths 50,60,70,
            // column 2 gets 50. Where that list is too short, the built-in width at index id is
            // used, and 0 if there is none either.
            byId[id] = i < w.size() ? w[i] : id >= 0 && id < static_cast<int>(design.size()) ? design[id] : 0;
        }
        order[L] = o;
        enable[L] = e;
        widths[L] = byId;
    }
    if (shown >= 0) FillColumnList(shown);
}

// Swaps the row with its neighbour and returns its new index; at either end, or with -1, the index
// comes back unchanged. The collect before the swap records each column's check, so that the loop
// below can find it again by id.
int TradeColumnModel::MoveColumn(int selected, bool up) {
    const int n = static_cast<int>(rows.size());
    if (selected >= 0 && selected < n && shown >= 0) {
        const int other = up ? selected - 1 : selected + 1;
        if (other >= 0 && other < n) {
            CollectColumnList(shown);
            std::swap(rows[selected], rows[other]);
            selected = other;
        }
    }
    // Every column keeps its own check.
    if (shown >= 0) {
        const std::vector<int>& o = order[shown];
        const std::vector<int>& e = enable[shown];
        for (TradeColumnRow& row : rows)
            for (size_t i = 0; i < o.size() && i < e.size(); ++i)
                if (o[i] == row.id) row.checked = e[i] != 0;
    }
    return selected;
}

// Called after the row has already been unchecked; checking a row is not refused. The rules run in
// order and the first that fails gives the text. In lists whose caption lacks 条件单, 合约 and 名称 may
// not both be hidden, but this applies just when both columns exist. On refusal the row is checked
// again here, and the view is left to the caller.
const char* TradeColumnModel::CheckChanged(int r) {
    if (r < 0 || r >= static_cast<int>(rows.size()) || rows[r].checked) return nullptr;
    bool any = false;
    for (const TradeColumnRow& row : rows) any = any || row.checked;
    const char* refusal = nullptr;
    if (!any) refusal = "表格至少要显示1个字段";
    else if (shown == 0 && rows[r].caption == "委托价格") refusal = "不能隐藏委托价格";
    else if (shown == 0 && rows[r].caption == "委手") refusal = "不能隐藏委手";
    else if (std::string(ListCaption(shown)).find("条件单") == std::string::npos &&
             (rows[r].caption == "合约" || rows[r].caption == "名称")) {
        int contract = -1, name = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].caption == "合约") contract = static_cast<int>(i);
            if (rows[i].caption == "名称") name = static_cast<int>(i);
        }
        if (contract >= 0 && name >= 0 && !rows[contract].checked && !rows[name].checked)
            refusal = "合约和名称需至少显示一个";
    }
    if (refusal) rows[r].checked = true;
    return refusal;
}

// Changes the first row with this id and leaves rows alone if there is none. The text is reduced
// to its leading number, so "" becomes "0".
void TradeColumnModel::SetWidthText(int id, const std::string& text) {
    for (TradeColumnRow& row : rows)
        if (row.id == id) {
            row.width = std::to_string(std::strtol(text.c_str(), nullptr, 10));
            return;
        }
}
