/*
 * Holds the built-in columns of seven trade lists and puts them, the row cells and the row drawing
 * into list views. A column's index in its table is its id, and the same id keys the cells of a
 * row. SetTradeListDesignColumns empties a view and builds its columns; FillTradeListItem then
 * writes each row in the order the TradeListMgr layout gives, or in table order while there is no
 * layout.
 */
#include "trade/window/listcolumns.h"

#include <iterator>
#include <string>

#include "trade/window/tradelistdraw.h"

namespace {

// Each entry is caption, width and hidden flag. Position is the column id, so 成交均价 is id 7 here;
// inserting or moving an entry shifts the ids after it and the row cells must follow.
const TradeListColumn kLcOrders[] = {{"委托时间", 100, false}, {"合约", 120, false}, {"买卖", 40, false},
                                     {"开平", 40, false},      {"委托价格", 75, false}, {"委手", 47, false},
                                     {"成手", 47, false},      {"成交均价", 90, true}, {"状态", 140, false},
                                     {"撤单时间", 75, true},   {"备注", 105, false},   {"投保", 40, false},
                                     {"委托号", 80, false},    {"名称", 120, false}};
const TradeListColumn kLcTrades[] = {{"成交时间", 100, false}, {"合约", 120, false}, {"买卖", 40, false},
                                     {"开平", 40, false},      {"成交价格", 75, false}, {"手数", 47, false},
                                     {"投保", 40, false},      {"委托号", 80, false},  {"名称", 120, false}};
const TradeListColumn kLcPositions[] = {{"合约", 120, false},      {"方向", 40, false},      {"属性", 40, false},
                                        {"持仓", 47, false},       {"可用", 47, false},      {"开仓均价", 90, false},
                                        {"持仓均价", 90, true},    {"浮动盈亏", 90, false},  {"持仓盈亏", 90, true},
                                        {"止损/数量", 75, false},  {"止盈/数量", 75, false}, {"投保", 40, false},
                                        {"名称", 120, false}};
const TradeListColumn kLcConditions[] = {{"状态", 60, false},     {"条件", 206, false},
                                         {"下单价格", 156, false}, {"下单数量", 100, false},
                                         {"止损 / 浮动 / 止盈", 162, false}, {"自动撤单", 60, false},
                                         {"重新下单", 60, false},  {"有效期", 60, false},
                                         {"名称", 120, false}};
// Shares its ids with the conditions table except 0 (触发时间 for 状态) and 7 (触发方式 for 有效期).
const TradeListColumn kLcFired[] = {{"触发时间", 132, false}, {"条件", 210, false},
                                    {"下单价格", 156, false}, {"下单数量", 100, false},
                                    {"止损 / 浮动 / 止盈", 168, false}, {"自动撤单", 60, false},
                                    {"重新下单", 60, false},  {"触发方式", 60, false},
                                    {"名称", 120, false}};
// Ids 0 to 8 match the positions table, but later ones do not: 投保 is 9 here and 11 there, so ids
// can't be carried from one list to the other.
const TradeListColumn kLcOptionPositions[] = {
    {"合约", 120, false},    {"方向", 40, false},     {"属性", 40, false},     {"持仓", 47, false},
    {"可用", 47, false},     {"开仓均价", 90, false}, {"持仓均价", 90, true},  {"浮动盈亏", 90, false},
    {"持仓盈亏", 90, true},  {"投保", 40, false},     {"类型", 40, false},     {"到期日", 90, false},
    {"到期天数", 75, false}, {"价值", 90, false},     {"名称", 120, false}};
const TradeListColumn kLcExec[] = {{"行权时间", 75, false}, {"合约", 120, false}, {"数量", 47, false},
                                   {"状态", 140, false},    {"撤销时间", 75, true}, {"备注", 105, false},
                                   {"委托号", 80, false},   {"名称", 120, false}};

}  // namespace

// The tables are static and must not be freed. An unknown list gives null with a count of 0, so a
// loop over the count does nothing.
const TradeListColumn* TradeListDesignColumns(int list, size_t& count) {
    switch (list) {
        case 0: count = std::size(kLcOrders); return kLcOrders;
        case 1: count = std::size(kLcTrades); return kLcTrades;
        case 2: count = std::size(kLcPositions); return kLcPositions;
        case 3: count = std::size(kLcConditions); return kLcConditions;
        case 4: count = std::size(kLcFired); return kLcFired;
        case 5: count = std::size(kLcOptionPositions); return kLcOptionPositions;
        case 6: count = std::size(kLcExec); return kLcExec;
        default: count = 0; return nullptr;
    }
}

void SetTradeListDesignColumns(vcl::TListView* v, int list) {
    if (!v) return;
    size_t n = 0;
    const TradeListColumn* cols = TradeListDesignColumns(list, n);
    // Rows go before the columns they were filled for, so the caller has to fill the view again
    // afterwards.
    v->Items()->Clear();
    v->Columns()->Clear();
    for (size_t i = 0; i < n; ++i) {
        vcl::TListColumn* c = v->Columns()->Add();
        c->SetCaption(cols[i].caption);
        c->SetWidth(cols[i].width);
        // A hidden column is still created with its full width; only Tag marks it, which keeps
        // column index and id equal.
        c->Tag = cols[i].hidden ? 1 : 0;
    }
}

void TradeListViewAdapter::AddColumn(const std::string& caption, int width) {
    vcl::TListColumn* c = v_->Columns()->Add();
    c->SetCaption(caption);
    c->SetWidth(width);
}

namespace {

// Lets TradeListMgr write into a list view row through the TradeListItem interface. It doesn't own
// the row. Sub-item 0 is the second column, since the caption is the first.
class LcItemAdapter : public TradeListItem {
public:
    explicit LcItemAdapter(vcl::TListItem* it) : it_(it) {}
    std::string Caption() const override { return it_->Caption(); }
    void SetCaption(const std::string& t) override { it_->SetCaption(t); }
    int SubItemCount() const override { return it_->SubItems()->Count(); }
    std::string SubItem(int i) const override { return it_->SubItems()->Strings(i); }
    void SetSubItem(int i, const std::string& t) override { it_->SubItems()->SetStrings(i, t); }
    void AddSubItem(const std::string& t) override { it_->SubItems()->Add(t); }

private:
    vcl::TListItem* it_;
};

}  // namespace

void FillTradeListItem(int list, vcl::TListItem* item, const TradeListRows::Row& row) {
    TradeListMgr* mgr = TradeListMgr::GetInstance();
    item->Data = static_cast<intptr_t>(row.data);
    // The row's cells reach the control together, once the last is in.
    vcl::TStrings* sub = item->SubItems();
    sub->BeginUpdate();
    sub->Clear();
    // A cell the row lacks becomes an empty string rather than being skipped, so the later cells
    // stay under their own columns.
    auto cell = [&row](int id) {
        auto it = row.cells.find(id);
        return it == row.cells.end() ? std::string() : it->second;
    };
    const int n = mgr->GetVisibleColumnCount(list);
    if (n < 0) {
        // No layout in force yet: every design column in design order.
        size_t design = 0;
        TradeListDesignColumns(list, design);
        // Id 0 is the caption and the rest are sub-items: the orders list's 14 columns give a
        // caption and 13 sub-items, hidden columns included.
        item->SetCaption(cell(0));
        for (int id = 1; id < static_cast<int>(design); ++id) sub->Add(cell(id));
    } else {
        LcItemAdapter a(item);
        for (int p = 0; p < n; ++p) {
            // p is the place on screen and id the cell shown there: if place 0 holds id 1, cell 1
            // is written first. A layout with no visible columns adds nothing.
            const int id = mgr->GetColumnAt(list, p);
            mgr->AddCellText(list, a, id, cell(id));
        }
    }
    // Pairs with BeginUpdate above, so any new exit in between must also end the update.
    sub->EndUpdate();
}

void DrawTradeListRowsOf(vcl::TListView* view, int list) {
    if (!view) return;
    // The list number is captured by value because the handler runs long after this call returns.
    // Calling again for the same view replaces the handler.
    view->OnCustomDrawItem = [list](vcl::TCustomListView* sender, vcl::TListItem* item, vcl::TCustomDrawState state,
                                    bool& defaultDraw) {
        DrawTradeListRow(list, sender, item, state, true);
        // Tells the control not to paint its own version of the row over the one just drawn.
        defaultDraw = false;
    };
}
