// The model of the condition-order dialog: the dialog's inputs as the controls hold them
// (texts, indices, checks), prepared for a new order or from a stored one (every field of a
// record clamped to what the controls can show), the mode switch with its settings, the price
// spins, the contract box with its shortcuts, the summary line, and 确定: the checks in their
// order and the 128-byte record, appended to the active set or written over the edited copy.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orderentry/conditionorders.h"
#include "trade/tradesession.h"

// The seven price words of the price box, in the list's order.
extern const char* const kConditionPriceWords[7];

struct ConditionDialogInputs {
    std::string code;  // XPComboBox4
    // 0 price condition (XPRadioButton6), 1 交易所开盘时, 2 时间到达, 3 预埋，手动发出
    int trigger = 0;
    int source = 0;          // XPComboBox1: 最新价, 买一价, 卖一价
    std::string count = "2"; // XPEdit2
    int compare = 0;         // XPComboBox2: ">=", "<="
    std::string triggerPrice;  // XPPriceEdit2
    int hour = 0, minute = 0, second = 0;  // DateTimePicker1 (today's date)
    bool buy = true;          // XPRadioButton1 / 2
    int offset = 0;           // 0 开仓, 1 平今, 2 平仓
    std::string price;        // XPPriceEdit1
    std::string volume = "1"; // XPEdit3
    int validity = 0;         // XPComboBox3: 0 永久, 1 当日
    bool timeout = false;     // XPCheckBox8 如果
    std::string seconds = "5";  // XPEdit14
    bool reinput = true;        // XPCheckBox3
    std::string stop, floatStep, profit;  // XPPriceEdit3, 4, 5
    bool advanced = false;      // XPButton3's Tag
};

class ConditionDialogModel {
public:
    ConditionDialogModel(TradeSession& session, ConditionOrderStore& store);

    // Message boxes (text, caption, flags) -> answer.
    std::function<int(const std::string&, const char*, unsigned)> box;
    // The order entry's current hedge character ('1' by default: the session's).
    std::function<char()> hedge;
    std::function<int()> tradeDate;  // yyyymmdd; the trader library's by default
    // Local time now (GetLocalTime by default).
    std::function<void(win::SYSTEMTIME&)> localTime;
    // Bid 1 and ask 1 of a contract (0 when missing); false without a quote.
    std::function<bool(TradeHandle, double& bid, double& ask)> quote;
    int decimals = 2;  // the contract's price decimals
    // The settings file of SetCO and COExpiredDefault (the account's Consign.ini) and the
    // install's default of COExpiredDefault (..\cfg\Consign.ini); Trading.ini's AllowConOrdTime.
    std::string consignPath, defaultConsignPath;
    bool allowTime = true;

    ConditionDialogInputs in;
    bool hasContract = false;
    CContractInfo contract{};
    bool editing = false;

    void InitNewOrder(const CContractInfo& c, int direction, int offset, const std::string& priceText, int volume);
    void LoadOrder(const CContractInfo* c, const ConditionOrder& order);
    // The mode button: the Tag inverted (advanced <-> simple).
    void XPButton3Click();
    // 如果 and its seconds are offered for the 对手价 words and 挂单价 in the advanced mode.
    bool TimeoutOffered() const;
    bool PriceWordShowsTimeout(const std::string& text) const;
    // Leaving the price box: an invalid text becomes the default word.
    void PriceExit();
    // The contract box's text changed (typing or a chosen code): shortcuts, then the contract.
    void ContractChanged(const std::string& text);
    std::string Summary() const;
    // One step of a price box (which: 1 price, 2 condition price, 3 stop, 4 float, 5 profit).
    void Step(int which, int d);
    std::string* Box(int which);

    // 确定: true when stored (the dialog closes with OK; for an edit `order` got the record);
    // false keeps it open (focus names the control to focus) or, with cancelled set, closes
    // it with Cancel.
    bool XPButton1Click(ConditionOrder* order);
    std::string focus;
    bool cancelled = false;

private:
    std::string Price(double v) const;
    TradeSession& s_;
    ConditionOrderStore& store_;
};

// The number of a box's text (at most 15 characters, finite, else 0).
double ConditionDialogNumber(const std::string& text);
// A price off the tick grid: |price - floor(price / tick + 1e-7) * tick| > 0.0001 (never for
// price 0 or a tick not above 0).
bool ConditionPriceOffGrid(double price, double tick);
