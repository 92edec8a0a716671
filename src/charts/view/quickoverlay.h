// The quick overlay pop-up of the charts' "商品叠加" link: the contracts that the Setting.ini
// [FastOverlap] keys offer for the chart's contract (checked when already overlaid), else the
// overlays now shown, then "选择商品 (&S)" and "取消叠加 (&C)". The K-line and the trend chart
// both open it.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/overlay.h"
#include "marketdata/market.h"
#include "win/user.h"

bool QuickOverlayListHas(const COverlappedStock2* list, const STKPTR& stk);

// Inserts at `pos` the contracts of the market with `marketId` whose code begins with `key`
// (letters without case) as entries `pos + 1`, ...; returns the position after them. Nothing
// when no market has that id. Every match is listed: the table grows with the entries (a
// position without a contract, a separator's, holds an invalid one).
int QuickOverlayInsertProduct(win::HMENU menu, uint16_t marketId, const char* key, int pos, std::vector<STKPTR>& table,
                              const COverlappedStock2* overlays);

// Fills `menu` for a chart showing `own` with `overlays`. Returns the number of positions the
// contract entries and separators take (p): entries 1 .. p are `table[id - 1]`, p + 1 is
// "选择商品 (&S)", p + 2 "取消叠加 (&C)" (greyed without overlays).
int BuildQuickOverlayMenu(win::HMENU menu, const STKPTR& own, const COverlappedStock2* overlays,
                          std::vector<STKPTR>& table);
// The contract of entry `id` (1 ..), invalid for a separator or an id outside the table.
STKPTR QuickOverlayEntry(const std::vector<STKPTR>& table, int id);
