// The 条件单 button of the two order forms (the keyboard form's XPButton58, key "8", and the
// express ticket's XPButton128): a new condition order of the form's contract, price and
// volume, with the side and offset the form's disabled buttons preset; its checks, the
// condition-order dialog of the condition list, and afterwards the form reset the way a sent
// order resets it. The forms' texts are the trade window facade's. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "trade/tradefacade.h"
#include "trade/tradesession.h"

class ConditionOrderList;
class ManualOrderForms;

// The controls of one form by their names.
struct ConditionButtonForm {
    const char* contractBox;
    const char* volumeBox;
    const char* priceBox;
    const char* priceTypeBox;
    const char* panel;
};
// The keyboard form (ComboBox1, XPEdit1, XPEdit2, ComboBox5, Panel12) and the express ticket
// (ComboBox1001, XPEdit1001, XPEdit1002, ComboBox1005, Panel1012).
extern const ConditionButtonForm kConditionButtonKeyboard;
extern const ConditionButtonForm kConditionButtonExpress;

class ConditionOrderButton {
public:
    ConditionOrderButton(TradeSession& session, TradeWindowFacade& window, ConditionOrderList& list,
                         ManualOrderForms& forms);

    // Message boxes (text, caption, flags) -> answer; a topmost box without owner by default.
    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<uint8_t()> rights;             // 8: condition orders
    std::function<int(TradeHandle)> decimalsOf;  // price decimals (2 when unknown)
    // The focus back into the form's control of that name (its price box after a refusal).
    std::function<void(const std::string& control)> focusControl;

    // The form in use: the express ticket with [Script] SimpleUI 1, else the keyboard form.
    const ConditionButtonForm& Form() const;
    // The presets the form's disabled buttons give: direction 0 buy, 1 sell, -1 none; offset
    // 0 open, 1 close today, 2 close, -1 none.
    int DirectionPreset() const;
    int OffsetPreset() const;

    // The button: true when a condition order was stored. A refusal shows its box and puts
    // the focus back into the price box; a cancelled dialog changes nothing.
    bool XPButton128Click();

private:
    int Box(const std::string& text, const char* caption, unsigned flags);
    bool Refuse(const std::string& text);
    // The form's reset after the stored order (contract: the form's).
    void ResetForm(const CContractInfo& contract);

    TradeSession& s_;
    TradeWindowFacade& w_;
    ConditionOrderList& list_;
    ManualOrderForms& forms_;
};
