/*
 * Handles the button that turns an order form's current contents into a condition order. The
 * simpleUI setting selects one of two forms, and the control names in its ConditionButtonForm are
 * used to read the contract, price and volume. The click checks the rights and the form's
 * contents, then hands over to the condition list's NewConditionOrder with ResetForm as a
 * callback. The direction and offset passed along come from the form's disabled buttons or, for
 * the express form's offset, from a selection.
 */
#include "orderentry/conditionbutton.h"

#include <cstdio>

#include "orderentry/conditiondialog.h"
#include "orderentry/conditionlist.h"
#include "orderentry/manualorder.h"
#include "orderpanels/quickorder.h"
#include "win/winapi.h"

const ConditionButtonForm kConditionButtonKeyboard{"ComboBox1", "XPEdit1", "XPEdit2", "ComboBox5", "Panel12"};
const ConditionButtonForm kConditionButtonExpress{"ComboBox1001", "XPEdit1001", "XPEdit1002", "ComboBox1005",
                                                  "Panel1012"};

namespace {

// The price words the dialog takes as they are (compared whole).
bool CobtnPriceWord(const std::string& text) {
    static const char* const kWords[] = {"对手价", "挂单价", "涨停价", "跌停价"};
    for (const char* w : kWords)
        if (text == w) return true;
    return false;
}

// The keyboard form's order buttons by Tag: 1 买开仓, 2 卖平今, 3 卖平仓, 4 卖开仓, 5 买平今, 6 买平仓.
bool CobtnAllDisabled(const bool (&enabled)[7], std::initializer_list<int> tags) {
    // The array is indexed by Tag, so slot 0 is unused and tags must lie between 1 and 6.
    for (int t : tags)
        if (enabled[t]) return false;
    return true;
}

}  // namespace

ConditionOrderButton::ConditionOrderButton(TradeSession& session, TradeWindowFacade& window, ConditionOrderList& list,
                                           ManualOrderForms& forms)
    : s_(session), w_(window), list_(list), forms_(forms) {}

int ConditionOrderButton::Box(const std::string& text, const char* caption, unsigned flags) {
    if (box) return box(text, caption, flags);
    return win::MessageBoxA(nullptr, text.c_str(), caption, flags | win::MB_TOPMOST);
}

const ConditionButtonForm& ConditionOrderButton::Form() const {
    return s_.Settings().simpleUI == 1 ? kConditionButtonExpress : kConditionButtonKeyboard;
}

// A side is preset once the other side is fully disabled: in the keyboard form tags 1, 5 and 6 are
// the buys, so all three off gives 1, sell. If both sides are off, the first test wins and the
// answer is 1.
int ConditionOrderButton::DirectionPreset() const {
    if (s_.Settings().simpleUI == 1) {
        if (!forms_.buyEnabled) return 1;
        if (!forms_.sellEnabled) return 0;
        return -1;
    }
    const bool(&e)[7] = forms_.buttonEnabled;
    if (CobtnAllDisabled(e, {1, 5, 6})) return 1;
    if (CobtnAllDisabled(e, {4, 2, 3})) return 0;
    return -1;
}

int ConditionOrderButton::OffsetPreset() const {
    if (s_.Settings().simpleUI == 1) {
        const int item = w_.Selection("ComboBox1002");
        return item >= 0 && item <= 2 ? item : -1;
    }
    const bool(&e)[7] = forms_.buttonEnabled;
    // With 4, 1, 5 and 2 off only the plain close buttons 3 and 6 can remain, giving 2; the next
    // test leaves only 2 and 5, close today, giving 1.
    if (CobtnAllDisabled(e, {4, 1, 5, 2})) return 2;
    if (CobtnAllDisabled(e, {4, 1, 6, 3})) return 1;
    return -1;
}

bool ConditionOrderButton::Refuse(const std::string& text) {
    Box(text, "提示", win::MB_ICONWARNING | win::MB_TOPMOST);
    if (focusControl) focusControl(Form().priceBox);
    return false;
}

bool ConditionOrderButton::XPButton128Click() {
    // A missing rights callback counts as having no rights.
    if (!rights || !(rights() & 8)) {
        Box("您没有使用条件单的权限。  ", "警告", win::MB_ICONWARNING | win::MB_TOPMOST);
        return false;
    }
    const ConditionButtonForm& f = Form();
    const int direction = DirectionPreset();
    const int offset = OffsetPreset();
    const std::string code = w_.Text(f.contractBox).substr(0, 31);
    if (code.empty()) return Refuse("请先选择合约。  ");
    const std::string priceText = w_.Text(f.priceBox);
    const double price = ManualOrderPrice(priceText);
    // A price word passes without a number. If it parses to 0, the grid test below lets it through
    // too, as ConditionPriceOffGrid accepts 0.
    if (price <= 0.0001 && !CobtnPriceWord(priceText)) return Refuse("请填入正确的下单价格。  ");
    const CContractInfo* found = s_.FindTradeContract(code.c_str());
    if (!found) return Refuse("指定的合约不存在或不可交易。  ");
    // The dialog below runs a message loop: the record is copied, never held.
    const CContractInfo contract = *found;
    if (ConditionPriceOffGrid(price, contract.PriceTick)) {
        int decimals = decimalsOf ? decimalsOf(contract.Handle) : 2;
        if (decimals < 0 || decimals > 9) decimals = 2;
        char format[64], text[128];
        std::snprintf(format, sizeof format, "下单价格应为 %%.%if 的倍数。  ", decimals);
        std::snprintf(text, sizeof text, format, contract.PriceTick);
        return Refuse(text);
    }
    const int volume = ManualOrderVolume(w_.Text(f.volumeBox));
    // The callback refers to the local contract copy, so it is valid only until this call returns.
    return list_.NewConditionOrder(contract, direction, offset, priceText, volume, [&] { ResetForm(contract); });
}

void ConditionOrderButton::ResetForm(const CContractInfo& contract) {
    const TradeSettings& set = s_.Settings();
    const int kind = DefaultPriceKind(set.defaultPrice);
    const TradeHandle order = forms_.orderContract ? forms_.orderContract() : TradeHandle{255, 255, 0xFFFF};
    if (set.simpleUI != 1) {
        for (bool& b : forms_.buttonEnabled) b = true;
        // A price type chosen beyond the first entry is kept; only selection 0 or none is set back
        // to the default price word.
        if (set.resetToNow == 1 && w_.Selection("ComboBox5") <= 0) {
            w_.SetText("XPEdit2", FormPriceWord(kind));
            forms_.priceKind = kind;
            forms_.RefreshOrderPrice(order, nullptr);
        }
        return;
    }
    forms_.buyEnabled = forms_.sellEnabled = true;
    if (set.resetToOpen == 1) {
        w_.Selection("ComboBox1002") = 0;
        w_.SetText("ComboBox1002", "1.开仓");
        forms_.UpdateExpressPanel();
        const int item = contract.DefHedge;
        // DefHedge comes from the contract record and is used only when the hedge box has an item
        // at that index.
        if (item >= 0 && item < static_cast<int>(w_.Items("ComboBoxHedge2").size())) forms_.ComboBoxHedgeChange(item);
        forms_.SetDefaultVolume(2);
    }
    if (set.resetToNow == 1 && w_.Selection("ComboBox1005") <= 0) {
        w_.SetText("XPEdit1002", FormPriceWord(kind));
        forms_.expressPriceKind = kind;
        forms_.RefreshOrderPrice(order, nullptr);
    }
}
