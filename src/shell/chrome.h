// The main window's chrome as plain rules: the captions and keys of the generated menus, the
// status bar's number texts and hit tests, the quote strip's price split and measures and the
// bars' gradients. The painters and handlers of the main window use them; tests check them
// without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/base.h"

#include <functional>

namespace vcl {
class TComponent;
class TMenuItem;
}
struct TickerLine;

// A trading entry's caption: the name, cut on a character boundary at min(length, 11), then
// twelve blanks and the key text; the name alone without a key text.
std::string TradingEntryCaption(const char* name, const char* keyText);
// The [WEB] key of item `index` (from 1) under prefix: "%s%d" at the top level, "%s_%d" below.
// False when it does not fit in size bytes (the level then ends).
bool WebMenuKey(char* out, size_t size, const char* prefix, int index, bool topLevel);
// The [WEB] key of a web-menu item from the Tags of its levels (Web3, Web2_3, ...); false for
// the web menu itself, an item outside it, or a key longer than size.
bool WebItemKeyOf(const vcl::TMenuItem* item, const vcl::TMenuItem* webMenu, char* out, size_t size);
// The [WEB] entries under prefix (usersetting.ini) as menu items of parent, Tag = index - 1,
// each level read until its first missing entry or a key that would not fit; leaf runs for
// each item without sub-items.
void AddWebMenuItemsTo(vcl::TComponent* owner, const char* prefix, vcl::TMenuItem* parent, bool topLevel,
                       const std::function<void(vcl::TMenuItem*)>& leaf);

// The index strip's value text: 万亿, 亿 and 万 with two decimals, else a whole number.
std::string StatusIndexValueText(double v);
// The index entry a double click at x of the index strip picks (0, 1 or 2).
int StatusIndexEntryAt(int x);
// The ticker line a click at x of the ticker panel hits (0 the head), or -1 for none.
int TickerLineAt(const TickerLine* head, int tickerOffset, int x, int panelWidth);

// A row of a vertical gradient: per channel top - trunc((top - bottom) * row / (rows - 1)); a
// single row (or none) is the top colour.
win::COLORREF GradientRowColor(win::COLORREF top, win::COLORREF bottom, int row, int rows);

// The quote strip's price text split into its leading and trailing parts: a text under three
// characters is all trailing; otherwise the trailing part is the last three characters with
// one decimal and the last two otherwise.
void SplitStripPrice(const std::string& text, int decimals, std::string& lead, std::string& trail);
// The strip's card height and width from the measured texts (h: heights, w: widths of the
// name, time, leading price, trailing price and low/high texts).
int StripCardHeight(int hName, int hTime, int hLead, int hTrail, int hLowHigh);
int StripCardWidth(int wName, int wTime, int wLead, int wTrail, int wLowHigh, int rowHeight);
// The strip's layout: columns for a grid width (fitWidth keeps `columns` and gives the grid's
// width), rows for a member count and a grid height. Column width and row height of 0 count
// as 1; a strip without a block, or an empty one, has one row (its hint cell).
struct StripLayout {
    int columns;
    int rows;
    int gridWidth;
};
StripLayout LayoutStrip(bool fitWidth, int columns, int gridWidth, int gridHeight, int colWidth, int rowHeight,
                        bool hasBlock, int members);
