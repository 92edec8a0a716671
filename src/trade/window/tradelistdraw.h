// The drawing of the trade window's report lists: alternating row grounds, a number font for
// figures, and text colours tied to column ids (buy red, sell green, profit red, loss green,
// today and yesterday positions, open and close offsets), wherever the user moved a column.
#pragma once

#include <string>

#include "vcl/comctrls.h"

// The rule colour (RGB as COLORREF) of a cell of a list's column, or -1 for the plain colour.
long TradeListRuleColour(int list, int column, const std::string& text);
// A figure: its leading number is not 0, or it is "0", "0.0", "0.00" or "0.000".
bool TradeListNumberText(const std::string& text);
// At most 255 bytes, cut on a character boundary.
std::string TradeListCellText(const std::string& text);
// The custom drawing of one row (DefaultDraw false afterwards). rules: the caption cell too
// (the orders list colours its sub-items only).
void DrawTradeListRow(int list, vcl::TCustomListView* view, vcl::TListItem* item, vcl::TCustomDrawState state,
                      bool captionRules);
