// The quick overlay pop-up of the charts' "商品叠加" link: the contracts that the Setting.ini
// [FastOverlap] keys offer for the chart's contract (checked when already overlaid), else the
// overlays now shown, then "选择商品 (&S)" and "取消叠加 (&C)". The K-line and the trend chart
// both open it.
#pragma once

#include <cstdint>

#include "charts/overlay.h"
#include "marketdata/market.h"
#include "win/user.h"

// Room of the pop-up's contract table; a separator takes a position too.
constexpr int kQuickOverlayEntries = 20;

bool QuickOverlayListHas(const COverlappedStock2* list, const STKPTR& stk);

// Inserts at `pos` the contracts of the market with `marketId` whose code begins with `key`
// (letters without case) as entries `pos + 1`, ...; returns the position after them. Nothing
// when no market has that id; never past the table's room.
int QuickOverlayInsertProduct(win::HMENU menu, uint16_t marketId, const char* key, int pos, STKPTR* table,
                              const COverlappedStock2* overlays);

// Fills `menu` for a chart showing `own` with `overlays`. Returns the number of positions the
// contract entries and separators take (p): entries 1 .. p are `table[id - 1]`, p + 1 is
// "选择商品 (&S)", p + 2 "取消叠加 (&C)" (greyed without overlays).
int BuildQuickOverlayMenu(win::HMENU menu, const STKPTR& own, const COverlappedStock2* overlays,
                          STKPTR table[kQuickOverlayEntries]);
