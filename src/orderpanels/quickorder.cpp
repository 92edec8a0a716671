/*
 * Turns one click on an order panel into numbers and texts: a price for each side, a volume read
 * or stepped, a split into offset parts, and the wording that confirms or refuses the order.
 * ComputeSidePrices yields the pair that StepStartPrice picks from, and StepPanelPrice moves the
 * picked price along the tick grid. A price of 0 means no price from end to end, and
 * RefusesForNoPrice acts on it. The functions keep no state, so quote, position and contract
 * limits are passed in on each call.
 */
#include "orderpanels/quickorder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/calchelpers.h"

namespace {

// The index is the price type, so the order must match the cases of ComputeSidePrices and
// kMarketPriceType, which is index 4.
const char* const kQuickPriceWords[kPanelPriceWordCount] = {"对手价", "对手价超一", "对手价超二", "挂单价",
                                                            "市价",   "涨停价",     "跌停价"};

const char* QuickDirectionWord(char d) { return d == '0' ? "买入" : "卖出"; }
const char* QuickOffsetWord(char o) { return o == '0' ? "开仓" : o == '1' ? "平仓" : "平今"; }
const char* QuickHedgeWord(char h) { return h == '2' ? "套利" : h == '3' ? "保值" : "投机"; }

std::string QuickPriceText(bool marketPrice, double price) {
    if (marketPrice) return "市价";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", price);
    return buf;
}

}  // namespace

const char kNoPriceText[] = "无可用价格，未下单。  ";

const char* PanelPriceWord(int type) {
    return type >= 0 && type < kPanelPriceWordCount ? kQuickPriceWords[type] : "";
}

bool BeginsWithPriceWord(const std::string& text) {
    // A text shorter than the word compares unequal. The first word is also a prefix of the next
    // two, which does not matter because only yes or no is returned.
    for (const char* w : kQuickPriceWords)
        if (text.compare(0, std::strlen(w), w) == 0) return true;
    return false;
}

SidePrices ComputeSidePrices(int type, const REALDATA& real, double scale, double tick, double typed) {
    SidePrices p;
    // A scale of 0 or less would break the divisions below; with 1 the raw integers pass through
    // as prices.
    if (scale <= 0) scale = 1;
    const int32_t askRaw = calc::ValueOrZero(real.ask[0].price), bidRaw = calc::ValueOrZero(real.bid[0].price);
    const int32_t upRaw = calc::ValueOrZero(real.limitUp), downRaw = calc::ValueOrZero(real.limitDown);
    const double ask = askRaw / scale, bid = bidRaw / scale;
    switch (type) {
        case 0: case 1: case 2: {
            // The type doubles as the number of ticks to cross the spread by. With tick 1, ask
            // 3501 and bid 3500, type 2 buys at 3503 and sells at 3498.
            const double extra = type * tick;
            if (askRaw) p.buy = ask + extra;
            if (bidRaw) p.sell = bid - extra;
            break;
        }
        case 3:
            // Joins the queue on the own side, so bid and ask swap roles compared with types 0 to
            // 2.
            if (bidRaw) p.buy = bid;
            if (askRaw) p.sell = ask;
            break;
        case 5:
            if (upRaw) p.buy = p.sell = upRaw / scale;
            break;
        case 6:
            if (downRaw) p.buy = p.sell = downRaw / scale;
            break;
        case kTypedPriceType:
            p.buy = p.sell = typed;
            break;
        default:
            break;  // 市价 and unknown types: 0
    }
    return p;
}

double StepPanelPrice(double price, double tick, bool up) {
    if (price <= 0.0001 || tick <= 0) return price;
    // An off-grid price lands on the next grid line: with tick 0.2, 3500.1 goes up to 3500.2 and
    // down to 3500.0. The 1e-6 keeps a quotient just short of a whole number, or just above it,
    // from costing or adding a tick.
    if (up) return std::floor((price + tick) / tick + 1e-6) * tick;
    const double p = std::ceil((price - tick) / tick - 1e-6) * tick;
    return p < tick ? tick : p;
}

double StepStartPrice(int type, const SidePrices& sides, double typed, bool up) {
    if (type == kTypedPriceType) return typed;
    // With one side missing (0), stepping up starts from the quoted side, while stepping down
    // starts from 0, which StepPanelPrice returns unchanged.
    return up ? (sides.buy > sides.sell ? sides.buy : sides.sell) : (sides.buy < sides.sell ? sides.buy : sides.sell);
}

int StepVolumeArrow(int volume, bool up) {
    if (up) return volume < 99999999 ? volume + 1 : 99999999;
    return volume > 1 ? volume - 1 : volume;
}

int StepVolumeKey(const std::string& text, bool up) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    // An out-of-range figure becomes 0 before the step, so 150000000 stepped up gives 1, not the
    // maximum.
    if (v < 0 || v > 99999999) v = 0;
    v += up ? 1 : -1;
    if (v > 99999999) v = 99999999;
    return v < 1 ? 1 : static_cast<int>(v);
}

// Today's volume is tested first, so '3' wins whenever there is any; SplitAutoOrder relies on '0'
// meaning that neither figure is positive.
char AutoOffset(int closable, int today) { return today > 0 ? '3' : closable > 0 ? '1' : '0'; }

std::vector<SplitPart> SplitAutoOrder(int volume, int closable, int today) {
    std::vector<SplitPart> parts;
    if (volume <= 0) return parts;
    if (AutoOffset(closable, today) == '0') {
        parts.push_back({'0', volume});
        return parts;
    }
    // Volume 10 with closable 6 and today 4: 4 exceed the closable volume and open, leaving v = 6,
    // of which 4 close today's position and 2 close the rest.
    int open = 0, v = volume;
    if (closable < v) {
        open = v - (closable > 0 ? closable : 0);
        v = closable > 0 ? closable : 0;
    }
    int todayPart = 0, close = 0;
    if (today > 0 && today < v) {
        todayPart = today;
        close = v - today;
    } else if (today >= v && today > 0) {
        todayPart = v;
    } else {
        close = v;
    }
    // Closing parts come before the opening one and empty parts are left out; the volumes add up
    // to the requested volume.
    if (todayPart > 0) parts.push_back({'3', todayPart});
    if (close > 0) parts.push_back({'1', close});
    if (open > 0) parts.push_back({'0', open});
    return parts;
}

int LargestPart(const std::vector<SplitPart>& parts) {
    int largest = 0;
    for (const SplitPart& p : parts) largest = std::max(largest, p.volume);
    return largest;
}

std::string OrderConfirmText(const std::string& code, char direction, char offset, int volume, bool marketPrice,
                             double price, char hedge) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s %s %d手", QuickDirectionWord(direction), QuickOffsetWord(offset), volume);
    return code + buf + " 价格: " + QuickPriceText(marketPrice, price) + ", " + QuickHedgeWord(hedge) +
           "\r\n\r\n确认吗？";
}

int PanelVolumeFromText(const std::string& text) {
    if (text.empty()) return 0;
    long long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        v = v * 10 + (ch - '0');
        // Testing after each digit keeps v small enough that the next multiplication cannot
        // overflow, however long the text is.
        if (v > INT32_MAX) return 0;  // no volume at all, rather than some other one
    }
    return static_cast<int>(v);
}

int OrderVolumeCap(const CContractInfo& c, bool marketPrice) {
    // A limit of 0 or less counts as unset. Limits of 500 and 100 give 500 for a priced order and
    // 100 for a market order; 0 and 100 give 0 and 100.
    int cap = c.Ints112[0] > 0 ? c.Ints112[0] : 0;
    if (marketPrice && c.Ints112[1] > 0 && (cap == 0 || c.Ints112[1] < cap)) cap = c.Ints112[1];
    return cap;
}

std::string UncarriedVolumeText(long long typed, int cap) {
    char b[160];
    std::snprintf(b, sizeof b, "下单数量 %lld 手超过该合约单笔委托的最大数量 %d 手，未下单。  ", typed, cap);
    return b;
}

// Written as a negated comparison so that a NaN price is refused too.
bool RefusesForNoPrice(int type, double price) { return type != kMarketPriceType && !(price > 0); }

int DefaultPriceKind(int defaultPrice) {
    switch (defaultPrice) {
        case 3: return 1;
        case 5: return 3;
        case 6: return 4;
        default: return 0;  // 0, 1, 2, 4 and anything out of range: 对手价
    }
}

// An unknown kind falls back to the first word, unlike PanelPriceWord, which returns an empty
// text.
const char* FormPriceWord(int kind) {
    static const char* const kWords[] = {"对手价", "挂单价", "最新价", "涨停价", "跌停价"};
    return kind >= 0 && kind < 5 ? kWords[kind] : kWords[0];
}
