/*
 * Turns codes into display names, trims number texts and derives stop-loss and take-profit prices,
 * without any state of its own. The price functions and the two Has functions fetch a distance
 * through the same helpers, so the test for a distance and the price computed from it read the
 * same contract field. With a distance of 0 a futures price comes back unmoved, so only the Has
 * functions tell that none is set.
 */
#include "orderentry/tradeutil.h"

#include <cmath>
#include <cstring>

const char* HedgeFlagName(char hedge) {
    if (hedge == '2') return "套利";
    if (hedge == '3') return "保值";
    // Any other code, '1' included, reads as 投机.
    return "投机";
}

const char* OffsetName(char offset) {
    if (offset == '1') return "平仓";
    if (offset == '3') return "平今";
    return "开仓";
}

const char* ExerciseStyleName(int style) {
    switch (style) {
        case 0: return "欧式";
        case 1: return "美式";
        case 2: return "百慕大";
        default: return "";
    }
}

namespace {
bool EndsWith(const char* text, size_t len, const char* tail) {
    const size_t n = std::strlen(tail);
    return len >= n && std::memcmp(text + len - n, tail, n) == 0;
}
}  // namespace

void TrimPriceText(char* text) {
    if (!text) return;
    size_t len = std::strlen(text);
    bool cut = false;
    if (len >= 5 && EndsWith(text, len, ".000")) {
        text[len - 4] = 0;
        cut = true;
    } else if (len >= 4 && EndsWith(text, len, ".00")) {
        text[len - 3] = 0;
        cut = true;
    }
    if (cut) {
        if (std::strcmp(text, "-0") == 0) std::strcpy(text, "0");
        return;
    }
    // Without a point the zeros belong to the number: 3500 must not become 35.
    if (!std::strchr(text, '.')) return;
    while (len > 0 && text[len - 1] == '0') text[--len] = 0;
}

std::string TrimPriceText(const std::string& text) {
    std::string copy = text;
    // The explicit zero ends the text for the char version; building the result from c_str then
    // drops everything after the cut.
    copy.push_back(0);
    TrimPriceText(copy.data());
    return std::string(copy.c_str());
}

namespace {
double StopDistance(char side, const CContractInfo& c, bool option) {
    if (option) return side == '0' ? c.BuyStopDistance : c.SellStopDistance;
    return side == '0' ? c.BuyStopTicks : c.SellStopTicks;
}
double ProfitDistance(char side, const CContractInfo& c, bool option) {
    if (option) return side == '0' ? c.BuyProfitDistance : c.SellProfitDistance;
    return side == '0' ? c.BuyProfitTicks : c.SellProfitTicks;
}
// An option price moved by a percentage, rounded to the tick: up on the buy side, down on the
// sell side. A tick of 0 leaves the price unrounded.
double OptionPrice(char side, double price, double percent, double tick) {
    // A buy stop of 5 percent at 100 with tick 2: 95 is 47.5 ticks, rounded up to 48, so 96. On
    // the sell side 105 is 52.5 ticks, rounded down to 52, so 104.
    const double raw = price * (1 + percent * 0.01);
    if (tick <= 0) return raw;
    // A tiny allowance keeps an exact multiple of the tick from moving a whole tick.
    const double ticks = raw / tick;
    return (side == '0' ? std::ceil(ticks - 1e-9) : std::floor(ticks + 1e-9)) * tick;
}
}  // namespace

double AutoStopPrice(char side, double price, const CContractInfo& c, bool option) {
    const double d = StopDistance(side, c, option);
    if (option) return OptionPrice(side, price, side == '0' ? -d : d, c.PriceTick);
    // With 10 ticks of 1, a buy at 3500 stops at 3490 and a sell at 3510.
    return side == '0' ? price - d * c.PriceTick : price + d * c.PriceTick;
}

double AutoProfitPrice(char side, double price, const CContractInfo& c, bool option) {
    const double d = ProfitDistance(side, c, option);
    if (option) return OptionPrice(side, price, side == '0' ? d : -d, c.PriceTick);
    return side == '0' ? price + d * c.PriceTick : price - d * c.PriceTick;
}

bool HasAutoStop(char side, const CContractInfo& c, bool option) { return StopDistance(side, c, option) != 0; }
bool HasAutoProfit(char side, const CContractInfo& c, bool option) { return ProfitDistance(side, c, option) != 0; }
