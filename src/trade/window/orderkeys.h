// The keys of the two order-entry layouts of the logged-in trade window: Enter and the arrows
// move the focus through the entry's controls, Left and Right step the volume or the price,
// the digits press the order buttons. One table answers what a key does; the main window's
// key hook carries it out on the controls of those names.
#pragma once

#include <string>

// Where the focus is and what the entry looks like.
struct OrderKeyContext {
    // 1: the six-button entry (Panel12); 0: the express entry (Panel1012).
    int layout = 1;
    // The named control holding the focus ("ComboBox1", "XPEdit2", "XPButton33", ...; empty:
    // another control of the panel).
    std::string focus;
    // The price box is enabled (limit price).
    bool priceEnabled = true;
    // The digit shortcuts of the button area are on (keyboard orders).
    bool shortcuts = false;
    // The focus lies inside the button area OwnerDrawPanel1.
    bool inButtonArea = false;
    // The selected item of the focused combo box (price type or offset), -1 none.
    int comboIndex = -1;
};

struct OrderKeyAction {
    enum Kind {
        kLeftAlone,  // the key goes on
        kConsume,    // the key goes nowhere
        kFocus,      // the focus moves to `target`
        kVolume,     // the volume box `target` steps by its up-down's increment, `step` -1 or +1
        kTick,       // the price moves one tick through the up-down `target`, `step` -1 or +1
        kPress,      // the button `target` is pressed
        kSelect,     // the combo box `target` selects item `step` and runs its change handler
    };
    Kind kind = kLeftAlone;
    std::string target;
    int step = 0;
};

// What a key (virtual-key code) does; every action but kLeftAlone consumes the key.
OrderKeyAction OrderEntryKeyAction(const OrderKeyContext& context, unsigned key);

// The quote prices a price step starts from (0: none).
struct OrderStepQuote {
    double last = 0, limitUp = 0, limitDown = 0, bid1 = 0, ask1 = 0, prevClose = 0;
};
// The price box's text one tick (`tick`, `decimals`) up (direction +1) or down (-1) from its
// text: a number steps onto the tick grid; "最新价", "涨停价", "跌停价" start from that price
// (the previous close when it is 0); any other word lands on ask 1 (up) or bid 1 (down).
// Never below one tick. Empty when nothing happens (no start above 0.0001, no tick).
std::string StepOrderPrice(const std::string& text, int direction, double tick, int decimals,
                           const OrderStepQuote& quote);
