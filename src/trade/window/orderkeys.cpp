// The order entry's key table (see orderkeys.h).
#include "trade/window/orderkeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns one virtual-key code and a description of the focus into an OrderKeyAction, and works out
// the price text for a step of one tick. It touches no control and keeps nothing between calls, so
// the caller has to carry the action out. The layout picks one of two functions, and both test
// Enter first, then the arrows, then the digits, returning at the first match. The six-button
// layout reads its arrows from a table whose cells OkCell decodes; the express layout spells its
// moves out in code.
constexpr unsigned kOkReturn = 0x0D, kOkLeft = 0x25, kOkUp = 0x26, kOkRight = 0x27, kOkDown = 0x28;
constexpr unsigned kOkAdd = 0x6B, kOkDecimal = 0x6E, kOkOemPlus = 0xBB, kOkOemPeriod = 0xBE;

OrderKeyAction OkMake(OrderKeyAction::Kind kind, const char* target = "", int step = 0) {
    OrderKeyAction a;
    a.kind = kind;
    a.target = target;
    a.step = step;
    return a;
}
OrderKeyAction OkFocus(const char* target) { return OkMake(OrderKeyAction::kFocus, target); }
OrderKeyAction OkConsume() { return OkMake(OrderKeyAction::kConsume); }

// The digit of a main-keyboard or numeric-pad key, -1 for any other key.
int OkDigit(unsigned key) {
    if (key >= '0' && key <= '9') return static_cast<int>(key - '0');
    if (key >= 0x60 && key <= 0x69) return static_cast<int>(key - 0x60);
    return -1;
}

// One row of the six-button entry's arrow table; "!" consumes, "" leaves alone, "a|b" is a
// when the price box is enabled and b when it is not.
struct OkArrowRow {
    const char* focus;
    const char* left;
    const char* right;
    const char* up;
    const char* down;
};

// The signed cells are commands, not control names: OkCell turns them into a step of the volume or
// the price. A focus without a row, such as XPButton58, leaves the arrows alone.
const OkArrowRow kOkSixButtonArrows[] = {
    {"ComboBox1", "", "", "!", "XPEdit1"},
    {"XPEdit1", "-vol", "+vol", "ComboBox1", "XPEdit2|ComboBox5"},
    {"XPEdit2", "-tick", "+tick", "XPEdit1", "XPButton39"},
    {"ComboBox5", "!", "!", "XPEdit1", "XPEdit2|XPButton39"},
    {"XPEdit6", "!", "!", "ComboBox1", "ComboBox1"},
    {"XPButton33", "!", "XPButton34", "XPEdit2|ComboBox5", "XPButton32"},
    {"XPButton34", "XPButton33", "XPButton37", "XPEdit2|ComboBox5", "XPButton2"},
    {"XPButton37", "XPButton34", "!", "XPEdit2|ComboBox5", "XPButton35"},
    {"XPButton32", "!", "XPButton2", "XPButton33", "XPButton38"},
    {"XPButton2", "XPButton32", "XPButton35", "XPButton34", "XPButton39"},
    {"XPButton35", "XPButton2", "!", "XPButton37", "XPButton39"},
    {"XPButton38", "!", "XPButton39", "XPButton32", "!"},
    {"XPButton39", "XPButton38", "!", "XPButton2", "!"},
};

// Decodes one table cell. The fixed words are tested before the search for a bar, so whatever
// remains is a control name or a pair of names.
OrderKeyAction OkCell(const char* cell, bool priceEnabled, const char* volume, const char* tick) {
    if (!*cell) return OrderKeyAction{};
    if (std::strcmp(cell, "!") == 0) return OkConsume();
    if (std::strcmp(cell, "-vol") == 0) return OkMake(OrderKeyAction::kVolume, volume, -1);
    if (std::strcmp(cell, "+vol") == 0) return OkMake(OrderKeyAction::kVolume, volume, 1);
    if (std::strcmp(cell, "-tick") == 0) return OkMake(OrderKeyAction::kTick, tick, -1);
    if (std::strcmp(cell, "+tick") == 0) return OkMake(OrderKeyAction::kTick, tick, 1);
    const char* bar = std::strchr(cell, '|');
    if (!bar) return OkFocus(cell);
    OrderKeyAction a = OkMake(OrderKeyAction::kFocus);
    // For "XPEdit2|ComboBox5" an enabled price box gives XPEdit2, a disabled one ComboBox5, so the
    // focus is not sent to a disabled box.
    a.target = priceEnabled ? std::string(cell, bar) : std::string(bar + 1);
    return a;
}

OrderKeyAction OkSixButton(const OrderKeyContext& c, unsigned key) {
    const std::string& f = c.focus;
    if (key == kOkReturn) {
        if (f == "ComboBox1") return OkFocus("XPEdit1");
        if (f == "XPEdit1") return OkFocus(c.priceEnabled ? "XPEdit2" : "ComboBox5");
        if (f == "ComboBox5") return OkFocus(c.priceEnabled ? "XPEdit2" : "XPButton39");
        if (f == "XPEdit2") return OkFocus("XPButton39");
        if (f == "XPEdit6") return OkFocus("ComboBox1");
        // Enter on a control outside the chain, such as an order button, goes on untouched.
        return OrderKeyAction{};
    }
    // The four arrow codes run without a gap from 0x25 to 0x28, so this range holds the arrows and
    // nothing else.
    if (key >= kOkLeft && key <= kOkDown) {
        for (const OkArrowRow& row : kOkSixButtonArrows) {
            if (f != row.focus) continue;
            const char* cell = key == kOkLeft ? row.left : key == kOkRight ? row.right : key == kOkUp ? row.up : row.down;
            return OkCell(cell, c.priceEnabled, "XPEdit1", "XPUpDown3");
        }
        return OrderKeyAction{};
    }
    // The digits and signs run with the shortcuts on, in the button area unless a row names
    // its own focus.
    if (!c.shortcuts) return OrderKeyAction{};
    // The plus keys work as a toggle, which is why they are tested before the button-area check:
    // inside the area they lead to ComboBox1, from elsewhere to XPButton39.
    if (key == kOkAdd || key == kOkOemPlus) return OkFocus(c.inButtonArea ? "ComboBox1" : "XPButton39");
    const int d = OkDigit(key);
    if (d == 1 && f == "ComboBox5") {
        // Item 0 is selected only when it is not current, because kSelect also runs the change
        // handler; otherwise the key is just swallowed.
        if (c.comboIndex != 0) return OkMake(OrderKeyAction::kSelect, "ComboBox5", 0);
        return OkConsume();
    }
    if (d == 3 && f == "ComboBox5") return OkConsume();
    if (!c.inButtonArea) return OrderKeyAction{};
    if (key == kOkDecimal || key == kOkOemPeriod) return OkMake(OrderKeyAction::kPress, "XPButton39");
    // 7, 9 and the -1 of a key that is no digit fall to the default and go on.
    switch (d) {
        case 0: return OkMake(OrderKeyAction::kPress, "XPButton38");
        case 1: return OkMake(OrderKeyAction::kPress, "XPButton32");
        case 2: return OkMake(OrderKeyAction::kPress, "XPButton2");
        case 3: return OkMake(OrderKeyAction::kPress, "XPButton35");
        case 4: return OkMake(OrderKeyAction::kPress, "XPButton33");
        case 5: return OkMake(OrderKeyAction::kPress, "XPButton34");
        case 6: return OkMake(OrderKeyAction::kPress, "XPButton37");
        case 8: return OkMake(OrderKeyAction::kPress, "XPButton58");
        default: return OrderKeyAction{};
    }
}

// Unlike the six-button layout, this one reads neither shortcuts nor inButtonArea: what a digit
// does depends on the focused control alone.
OrderKeyAction OkExpress(const OrderKeyContext& c, unsigned key) {
    const std::string& f = c.focus;
    if (key == kOkReturn) {
        if (f == "ComboBox1001") return OkFocus("ComboBox1002");
        if (f == "ComboBox1002") return OkFocus("XPEdit1001");
        if (f == "XPEdit1001") return OkFocus("ComboBox1005");
        if (f == "ComboBox1005") return OkFocus(c.priceEnabled ? "XPEdit1002" : "XPButton1032");
        if (f == "XPEdit1002") return OkFocus("XPButton1032");
        return OrderKeyAction{};
    }
    if (key == kOkUp) {
        if (f == "ComboBox1002") return OkFocus("ComboBox1001");
        if (f == "XPEdit1001") return OkFocus("ComboBox1002");
        if (f == "XPEdit1002") return OkFocus("ComboBox1005");
        if (f == "ComboBox1005") return OkFocus("XPEdit1001");
        if (f == "XPButton1032") return OkFocus(c.priceEnabled ? "XPEdit1002" : "ComboBox1005");
        if (f == "XPButton1033") return OkFocus("XPButton1032");
        // An arrow with no move for the focus is consumed here, even for an unnamed control,
        // whereas the six-button layout lets it go on when the focus has no row.
        return OkConsume();
    }
    if (key == kOkDown) {
        if (f == "ComboBox1001") return OkFocus("ComboBox1002");
        if (f == "ComboBox1002") return OkFocus("XPEdit1001");
        if (f == "XPEdit1001") return OkFocus("ComboBox1005");
        if (f == "ComboBox1005") return OkFocus(c.priceEnabled ? "XPEdit1002" : "XPButton1032");
        if (f == "XPEdit1002") return OkFocus("XPButton1032");
        if (f == "XPButton1032") return OkFocus("XPButton1033");
        return OkConsume();
    }
    if (key == kOkLeft || key == kOkRight) {
        const int s = key == kOkLeft ? -1 : 1;
        if (f == "XPEdit1001") return OkMake(OrderKeyAction::kVolume, "XPEdit1001", s);
        if (f == "XPEdit1002") return OkMake(OrderKeyAction::kTick, "XPUpDown1003", s);
        return OkConsume();
    }
    const int d = OkDigit(key);
    // A selection already current is not set again; the key goes nowhere either way.
    auto select = [&](const char* box, int item) {
        return c.comboIndex == item ? OkConsume() : OkMake(OrderKeyAction::kSelect, box, item);
    };
    if (f == "ComboBox1005") {
        if (d == 1) return select("ComboBox1005", 0);
        if (d == 3) return OkConsume();
    } else if (f == "ComboBox1002") {
        // Items count from 0, so key 2 selects item 1.
        if (d >= 1 && d <= 3) return select("ComboBox1002", d - 1);
    } else if (f == "XPButton1033") {
        // On these two buttons a digit only moves the focus to the other one; it presses nothing.
        if (d == 1) return OkFocus("XPButton1032");
    } else if (f == "XPButton1032") {
        if (d == 3) return OkFocus("XPButton1033");
    }
    return OrderKeyAction{};
}

}  // namespace

OrderKeyAction OrderEntryKeyAction(const OrderKeyContext& context, unsigned key) {
    return context.layout == 0 ? OkExpress(context, key) : OkSixButton(context, key);
}

// Picks a start price from the text, moves it one tick and cuts the result down to a whole number
// of ticks. With a tick of 1, "3512.3" becomes 3513 going up and 3511 going down.
std::string StepOrderPrice(const std::string& text, int direction, double tick, int decimals,
                           const OrderStepQuote& q) {
    // Written as a negation so that a NaN tick is refused as well as zero or a negative one.
    if (!(tick > 0) || (direction != 1 && direction != -1)) return std::string();
    double base = 0;
    char* end = nullptr;
    const double typed = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // strtod must have used up the whole text. "12a" stops at the letter, so its 12 is dropped and
    // the text is handled as a word; an empty text takes the same way.
    if (!text.empty() && end && *end == 0) {
        base = typed;
    } else if (text == "最新价" || text == "涨停价" || text == "跌停价") {
        base = text == "最新价" ? q.last : text == "涨停价" ? q.limitUp : q.limitDown;
        if (base == 0) base = q.prevClose;
    } else if (direction == 1) {
        // The start is set one tick short so that the common step below lands on the quote itself:
        // ask 100 with tick 1 starts at 99 and ends at 100. Without an ask the bid serves, and
        // with neither the start is 0 and nothing happens.
        base = q.ask1 != 0 ? q.ask1 - tick : q.bid1 != 0 ? q.bid1 - tick : 0;
    } else {
        base = q.bid1 != 0 ? q.bid1 + tick : q.ask1 != 0 ? q.ask1 + tick : 0;
    }
    if (!(base > 0.0001)) return std::string();
    // The small addition keeps a quotient such as 17562.9999999 from being cut to 17562 when the
    // true value is 17563.
    const double n = std::trunc((base + direction * tick) / tick + 0.000001);
    double price = n * tick;
    // Going down from one tick gives 0, which is raised back to one tick.
    if (direction == -1 && price <= tick) price = tick;
    char out[64];
    // The nudge makes a tie round up: 0.25 at one decimal prints 0.3. The number of decimals is
    // held between 0 and 10.
    std::snprintf(out, sizeof out, "%.*f", std::min(std::max(decimals, 0), 10), price + 0.00001);
    return out;
}
