// What the quick order panel shares with the long-side, chart-embedded and three-key panels,
// without a window: the seven price words and each side's price under them, the price step,
// the volume step, the automatic split of one click into close-today, close and open parts
// and the confirmation text that lists the parts, and the price-kind map of the order
// forms' DefaultPrice.
#pragma once

#include <string>
#include <vector>

#include "marketdata/market.h"
#include "trade/traderrecords.h"

// The panels' price words, by price type 0..6; type 99 is a typed price.
constexpr int kPanelPriceWordCount = 7;
constexpr int kTypedPriceType = 99;
constexpr int kMarketPriceType = 4;
const char* PanelPriceWord(int type);  // "" for any other type
// The text begins with one of the seven words (a word, not a typed price).
bool BeginsWithPriceWord(const std::string& text);

// Each side's price under a price type from a quote (raw integers over scale) and the tick;
// typed: the number of a typed price. A side without a quote stays 0; 市价 gives 0 on both.
struct SidePrices {
    double buy = 0;
    double sell = 0;
};
SidePrices ComputeSidePrices(int type, const REALDATA& real, double scale, double tick, double typed);

// One tick up or down on the grid; never below one tick; a start of 0.0001 or less is
// returned unchanged.
double StepPanelPrice(double price, double tick, bool up);
// The start of a step: for a word the higher side when stepping up and the lower when
// stepping down, for a typed price its number.
double StepStartPrice(int type, const SidePrices& sides, double typed, bool up);
// The volume arrows (up at most 99999999, down only above 1); the keyboard and wheel step
// (an unreadable text counts as 0, the result at least 1).
int StepVolumeArrow(int volume, bool up);
int StepVolumeKey(const std::string& text, bool up);

// The volume of a panel's volume field: digits only (anything else, nothing, or a figure
// beyond any volume reads 0). The typed figure is never replaced by another.
int PanelVolumeFromText(const std::string& text);
// The largest volume one order of the contract carries: its largest volume of one order, and
// for a market price its largest volume of one market order when that is smaller; 0 when the
// contract sets no limit.
int OrderVolumeCap(const CContractInfo& contract, bool marketPrice);
// The refusal of a typed volume beyond that limit, naming both figures.
std::string UncarriedVolumeText(long long typed, int cap);

// The automatic split of one click: closable: what the direction can close in all, today:
// of that what was opened today (0 where close-today is no separate offset).
struct SplitPart {
    char offset;  // '3' close today, '1' close, '0' open
    int volume;
};
std::vector<SplitPart> SplitAutoOrder(int volume, int closable, int today);
// The largest volume among the parts (0 for none).
int LargestPart(const std::vector<SplitPart>& parts);
// The offset the automatic mode answers for a direction: '3', '1' or '0'.
char AutoOffset(int closable, int today);

// The confirmation of a click: one offset word for the whole volume, e.g.
// "rb2505 买入 平仓 3手 价格: 3500.000, 投机\r\n\r\n确认吗？" (市价: "价格: 市价").
std::string OrderConfirmText(const std::string& code, char direction, char offset, int volume, bool marketPrice,
                             double price, char hedge);
// The refusal of a click whose price is 0 under any word but 市价 (no price on that side, or
// a typed price that reads as 0).
extern const char kNoPriceText[];
bool RefusesForNoPrice(int type, double price);

// The order forms' price kind of the account's DefaultPrice (an index into the panels'
// words): 0, 1, 2 and 4 give 对手价 (0), 3 挂单价 (1), 5 涨停价 (3), 6 跌停价 (4); any other
// value 0. The word of a form price kind: 对手价, 挂单价, 最新价, 涨停价, 跌停价.
int DefaultPriceKind(int defaultPrice);
const char* FormPriceWord(int kind);
