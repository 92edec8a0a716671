// The 行权 page of the trade window headless: the exercise panel (contract box with its
// product / series / code drill-down, hedge and side boxes, volume, the two flags, 行权 and
// 放弃), the option positions list (list 5, "全部"/"可行") and the exercise-order list (list 6,
// "全部"/"可撤") with their row handlers, cancels and the modify path. The controls mirror the
// public state below and call the handlers; the lists' rows go to the facade. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "trade/tradefacade.h"
#include "trade/tradesession.h"

class OrderEntry;
class TradeHooks;

// What the page needs of the options data (the options calculator's by default).
struct ExerciseOptionData {
    std::function<bool(TradeHandle)> isOption;
    std::function<int(TradeHandle)> marketGroup;  // GetOrderMarketGroup; 0 without data
    std::function<std::string(TradeHandle)> seriesName;
    std::function<bool(TradeHandle, int& style)> exerciseStyle;
    // The expiry date (yyyymmdd) and the days from the market's trading day to it.
    std::function<bool(TradeHandle, int& yyyymmdd, int& days)> expiry;
    std::function<bool(TradeHandle, double&)> signedIntrinsic;
    // The price for the profits: the last price, else the previous settlement (0: none).
    std::function<double(TradeHandle)> quotePrice;
    static ExerciseOptionData FromCalculator();
};

// The rules of a market group: -1 for a group the panel leaves alone.
struct ExerciseGroupRule {
    bool sideToLong;  // the side box becomes "权利方" on exit
    bool enabled;     // both check boxes enabled
    bool reserve, close;  // the states the rule (or the reset) sets
    bool setOnExit;   // the states are set on exit too (else only by the reset)
};
bool ExerciseRuleOf(int marketGroup, ExerciseGroupRule& rule);

class OptionExercise {
public:
    OptionExercise(OrderEntry& entry, TradeSession& session, TradeWindowFacade& window, TradeHooks& hooks);

    // ---- wiring ----
    ExerciseOptionData data = ExerciseOptionData::FromCalculator();
    std::function<int(const std::string&, const char*, unsigned)> box;  // the session's by default
    std::function<bool(const CContractInfo&)> isOptionContract;         // the hooks' by default
    std::function<std::string(const CContractInfo&)> productName;       // the session's by default
    std::function<bool()> panelVisible, tradeWindowVisible, pageActive;
    // Focus returns: the contract box, the volume edit, the trade window, the order input.
    std::function<void()> focusContractBox, focusVolume, refocusTradeWindow, refocusOrderInput;
    // The contract box's list opened from code (without the drop-down handler) and the End key
    // that leaves the caret after a replaced shortcut.
    std::function<void()> openList, caretToEnd;
    // The option-position rows of a contract scrolled into view (row indexes).
    std::function<void(const std::vector<int>& rows)> ensureVisible;
    // 刷新 of the option positions list (the positions refresh) and of the exercise-order list
    // menu (the trade window's full refresh).
    std::function<void()> positionRefresh, fullRefresh;

    // ---- the panel's controls ----
    std::string code;                // ComboBox2001
    int stage = 0;                   // drill-down: 0 text, 1 products, 3 series, 2 codes
    std::vector<std::string> items;  // the box's list
    int hedgeItem = 0;               // ComboBoxHedge2002: 投机, 保值
    bool holdHedge = false;          // its tag: a listed row imposed the hedge flag
    int sideItem = 0;                // ComboBox2002: 0 权利方, 1 义务方
    std::string volumeText = "1";    // XPEdit2001
    bool reserve = true, reserveEnabled = true;  // XPCheckBox4 有反向持仓时保留头寸
    bool closeFlag = false, closeEnabled = true;  // XPCheckBox5 自动平仓
    std::string message;             // Label2005
    bool messageRed = false, messageVisible = true;
    bool padShown = false;           // Panel29
    // 行权 and 放弃 (the library has the exercise entry point); the list's cancels and modify
    // (it has the cancel entry point).
    bool CommandsEnabled() const;
    bool CancelEnabled() const;
    // A declaration is between its first box and its end: presses meanwhile do nothing.
    bool Busy() const { return busy_; }

    // ---- the panel's handlers ----
    void ComboBox2001DropDown();
    // chosen: the list item picked (-1 none); focusInBox: the input focus is inside the box.
    void ComboBox2001Change(int chosen, bool focusInBox);
    // withSender: the box lost the focus (focusInLists: to the option positions or positions
    // list); without: a list applied a code.
    void ComboBox2001Exit(bool withSender, bool focusInLists = false);
    void XPButton2002Click(bool withSender = true);
    // 1 when the declaration went to the library (accepted or not), else 0.
    int OnExecBtnClick() { return Declare('1'); }
    int OnGiveupBtnClick() { return Declare('2'); }
    void ComboBoxHedge2002Change(int item);
    void XPEdit2001Click() { padShown = true; }
    void XPEdit2001Change() { padShown = false; }
    void Panel2012MouseMove() { padShown = false; }
    void OnExecVolBtnClick(const char* caption);
    void Panel2012Click();

    // ---- the lists ----
    bool positionsAll = true;   // XPPushRadioButton5 "全部" (else "可行")
    void XPPushRadioButton5Click();
    std::map<int, std::string> OptionPositionCells(const InvestorPosition_Lite& p) const;
    void OnExecOrderRadioClick();  // by the session's execPendingOnly ("可撤")
    void XPListView6SelectItem(int row);
    void XPListView6LButtonDblClk(int row);
    void XPListView7SelectItem(int row);
    void XPListView7LButtonDblClk(int row);
    // The selected rows of the exercise-order list, in list order.
    void OnExecOrderCancelClick(const std::vector<int>& rows);
    void OnExecOrderCancelAllClick();
    void XPButton95Click(int row);  // -1: no row selected
    void EnsureOptionPositionVisible(TradeHandle contract);
    // The strip "行权委托": a click in its upper half (全部) or lower half (可撤); the menu's
    // choice 1 当日行权 or 2 可撤单.
    void ChooseExecView(bool pendingOnly);
    // The menus of the lists: ids 1 刷新, 2 撤单, 3 全部撤单, 4 改单 (0 separator).
    void RunExecMenu(int id, const std::vector<int>& rows);

private:
    int Declare(char action);
    int Box(const std::string& text, const char* caption, unsigned flags);
    const CContractInfo* Find(const std::string& text) const;
    // A code of the tradable-contract table longer than `text` begins with it (any case).
    bool LongerCodeStartsWith(const std::string& text) const;
    void ApplyRow(const InvestorPosition_Lite& p);
    // One cancel: journal 3013, the request; 0 or the library's error code.
    int CancelOne(const CZorqExecOrderField& e, const char* note);
    void CancelError(int code);
    const CZorqExecOrderField* ExecAtRow(int row) const;
    const InvestorPosition_Lite* PositionAtRow(int row) const;
    OrderEntry& e_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    bool busy_ = false;
};

// Numbered: a reference or a second identifier.
bool IsExecOrderNumbered(const CZorqExecOrderField& e);
