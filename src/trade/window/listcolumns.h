// The trade window's seven lists as the column layouts see them: each list's design columns
// (caption, width, hidden by default), a view's adapter for TradeListMgr, and the cells of a
// row put into a list item in the display order of the layout in force.
#pragma once

#include <cstddef>

#include "orderpanels/tradelistmgr.h"
#include "trade/tradefacade.h"
#include "vcl/comctrls.h"

struct TradeListColumn {
    const char* caption;
    int width;
    bool hidden;  // not shown on an account without a stored layout
};
// The design columns of a list id (0-6); null and 0 for any other id.
const TradeListColumn* TradeListDesignColumns(int list, size_t& count);
// The view's columns back to its list's design (a hidden column's Tag 1), its rows removed.
void SetTradeListDesignColumns(vcl::TListView* view, int list);

class TradeListViewAdapter : public TradeListView {
public:
    TradeListViewAdapter(vcl::TListView* view, int list) : v_(view), list_(list) {}
    int ColumnCount() const override { return v_->Columns()->Count(); }
    std::string ColumnCaption(int i) const override { return v_->Columns()->Items(i)->Caption(); }
    int ColumnWidth(int i) const override { return v_->Columns()->Items(i)->Width(); }
    int ColumnTag(int i) const override { return static_cast<int>(v_->Columns()->Items(i)->Tag); }
    void DeleteAllItems() override { v_->Items()->Clear(); }
    void DeleteAllColumns() override { v_->Columns()->Clear(); }
    void AddColumn(const std::string& caption, int width) override;
    void RestoreDesignColumns() override { SetTradeListDesignColumns(v_, list_); }

private:
    vcl::TListView* v_;
    int list_;
};

// The cells of a row into a list item (its data the row's data), in the display order of the
// list's layout; every design column in design order while no layout is in force.
void FillTradeListItem(int list, vcl::TListItem* item, const TradeListRows::Row& row);

// The list's rows drawn by the trade lists' own rules (backgrounds, number font, the column
// colours of its list id).
void DrawTradeListRowsOf(vcl::TListView* view, int list);
