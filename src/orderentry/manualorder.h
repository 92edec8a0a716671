// The two order tickets of the trade window: the keyboard order form (six numbered buttons,
// [Script] SimpleUI other than 1) and the hidden express ticket (SimpleUI 1) that the
// positions list arms and a chart's double click sends. Their texts live in the trade
// window's facade under the controls' names (the controls write typed input there before an
// action reads it); this class holds the rest of their state and sends the manual orders.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"

class OrderPanelMgr;
class PanelQueries;
class PendingOrders;
class OrderTaskEngine;

// Parsing of the tickets' texts: a volume saturates at 32767, the most its up-down holds
// (negative and empty give 0), the typed figure itself saturates at 10^12; a price is a
// number only with at most 15 characters, finite and above 0.0001 (else 0).
int ManualOrderVolume(const std::string& text);
int64_t ManualOrderTypedVolume(const std::string& text);
constexpr int kManualOrderMaxVolume = 32767;
double ManualOrderPrice(const std::string& text);
// The price word's index (0 对手价, 1 挂单价, 2 最新价, 3 涨停价, 4 跌停价) from the text's first
// seven bytes; -1 for any other text.
int ManualOrderWordIndex(const std::string& text);
extern const char* const kManualOrderWords[5];

class ManualOrderForms {
public:
    ManualOrderForms(TradeSession& session, TradeWindowFacade& window, OrderPanelMgr& panels, PanelQueries& queries,
                     PendingOrders& pending, OrderTaskEngine& engine);

    // ---- wiring ----
    // The quote of a contract (its real-time and name records; false when either is missing).
    std::function<bool(TradeHandle, REALDATA&, IDS&)> quote;
    // The order contract (255, 255, 0xFFFF: none).
    std::function<TradeHandle()> orderContract;
    // Modal boxes (text, caption, flags) -> answer; the session's box by default.
    std::function<int(const std::string&, const char*, unsigned)> box;
    // Focus returns of the keyboard form (the Part's simulated clicks): the control the form
    // remembers (its Tag; empty: the contract box), the button group, the trade window.
    std::function<void(const std::string& control)> focusControl;
    std::function<void()> focusButtonGroup;
    std::function<void()> refocusTradeWindow;
    std::function<bool()> tradeWindowVisible;
    // The trade window returns to its order view (ResetUI) and is laid out again.
    std::function<void()> showOrderView;
    std::function<uint32_t()> tickMs;  // GetTickCount by default
    // [UI] QueryInterval of the system Consign.ini in milliseconds.
    uint32_t queryIntervalMs = 10000;

    // ---- state ----
    int priceKind = 0;         // keyboard form: 0 对手价 .. 4 跌停价
    int expressPriceKind = 0;  // express ticket
    // The current hedge character of every form; published to the facade as "OrderHedgeFlag".
    char Hedge() const;
    void SetHedge(char hedge);
    // The keyboard form's six order buttons (Tag 1..6) and the express ticket's two sides.
    bool buttonEnabled[7] = {true, true, true, true, true, true, true};
    bool buyEnabled = true, sellEnabled = true;
    bool ExpressArmed() const { return buyEnabled != sellEnabled; }
    // The control the keyboard form focuses on its next click (empty: the contract box).
    std::string focusTarget;
    uint32_t lastQueryTick = 0;
    std::string lastQueryCode;
    // A submit is between its first box and its end: presses arriving meanwhile do nothing.
    bool Busy() const { return busy_; }

    // ---- the shared routines ----
    // 1 when the order was sent or kept as an opening-trigger order, 0 otherwise.
    int SubmitManualOrder(bool buy, char offset);
    // The price texts follow a quote of the order contract (real null: the market table's).
    void RefreshOrderPrice(TradeHandle contract, const REALDATA* real);
    void QueryOpenableVolume(bool byUser, char direction);

    // ---- the keyboard form ----
    // An order button by its Tag (1 买开仓, 2 卖平今, 3 卖平仓, 4 卖开仓, 5 买平今, 6 买平仓).
    int XPButton32Click(int tag);
    void XPButton39Click();  // 查可开
    void ComboBox5Change();
    void XPEdit2Exit();
    // A word of the price word list chosen.
    void XPListBox2Click(int index);
    // A click on a price label (its text).
    void Label20Click(const std::string& labelText);

    // ---- the keyboard form's contract box ----
    // Drill-down state (the box's Tag): 0 free text, 1 product names listed, 3 an option
    // product's series listed, 2 codes listed; the items the box lists.
    int contractBoxStage = 0;
    std::vector<std::string> contractBoxItems;
    // The drop-down opens: the product names.
    void ComboBox1DropDown();
    // The box's text (facade "ComboBox1") changed by typing or by choosing item `chosen` (-1:
    // none). All six buttons are enabled; a chosen product or series lists the next level (1:
    // the caller opens the list again with the items); a typed shortcut becomes its code; a
    // complete trade contract's code gives 2 (the focus moves on to the volume box, whose
    // entry resolves the box); any other text gives 3 (the volume back to 1; the caller
    // empties the order contract and the prices); 0 nothing more.
    int ComboBox1Change(int chosen, bool focusInBox);
    std::function<void()> caretToEnd;

    // ---- the express ticket ----
    void XPButton1002Click();  // reset
    void ComboBox1005Change();
    void UpdateExpressPanel();
    // Sends the ticket on one side (true: 买入).
    int XPButton1032Click(bool buy);
    void ExpressOrderFromChart();
    // The positions list's arming: the close offset of the position and its closing side
    // alone enabled (both stay enabled while the trade window is collapsed).
    void ArmExpress(char posDirection, bool today, bool collapsed);

    // A double click on the positions list loads the position into the ticket in use: its
    // hedge, the close offset, the code resolved, the price word back, only the closing
    // button(s) enabled while the order area shows, the default volume of the position.
    void LoadPosition(const InvestorPosition_Lite& position);
    // A double click on a filled opening order loads its close: into the keyboard form the
    // code resolved with the order's hedge, the price word back, the price box focused and
    // the cursor on the matching close button while the order area shows; into either ticket
    // the order's closable volume.
    void LoadFilledOrder(const CZorqOrderField& order, bool closeToday);
    // The cursor onto the middle of the keyboard form's order button of this Tag.
    std::function<void(int tag)> pointAtOrderButton;
    // The contract box of the ticket in use left as a list leaves it (no sender), after the
    // list wrote the code into it: the order contract follows without resetting the ticket.
    std::function<void(const std::string& code)> boxExit;
    // The order area shows (not collapsed).
    std::function<bool()> orderAreaShown;

    // A listed position's hedge imposed on the hedge boxes: the items of the code's product
    // (套利 for arbitrage products), the item of the hedge (0 '1', 1 '3', 2 '2') when the boxes
    // offer it, the express and exercise change handlers, and both boxes marked held.
    void SelectHedgeFlag(char hedge, const char* code);
    // The express hedge box's position flag: the next resolution of a listed code leaves the
    // hedge items and the hedge alone, and clears it (and the exercise box's).
    bool expressHedgeHeld = false;
    // The exercise panel's hedge box: an item chosen through its change handler with its hold
    // flag set, and the hold flag cleared.
    std::function<void(int item)> holdExerciseHedge;
    std::function<void()> releaseExerciseHedge;
    // The position of a double click moved the cursor onto a chart's price (Trading.ini
    // [Option] GrapPriceMode 1): the hook puts the cursor on the best bid (a long position) or
    // the best ask (a short one) of the active chart when it shows the contract.
    std::function<int()> grabPriceMode;
    std::function<void(TradeHandle contract, bool bestBid)> pointAtChartPrice;

    // After the positions changed, with the express ticket in use and armed: a label "可平今: %i"
    // or "可平: %i" (Label1005) of the ticket's contract shows the closable volume (volume -
    // frozen) of the position the ticket closes. Anything else stays.
    void ShowClosableVolume();

    // ---- the steps of a contract load ----
    // The hedge items of the keyboard form's and the ticket's hedge boxes ("ComboBoxHedge",
    // "ComboBoxHedge2"; 套利 for arbitrage products) and the contract's default hedge item;
    // null: not a trade contract (套利 removed, 投机 selected first).
    void ApplyHedgeItems(const CContractInfo* contract);
    void LoadForms(const CContractInfo& contract);
    void ClearForms();
    void SetFormPriceKind(int kind, const char* word);
    // The default volume into the active ticket: cause 1 SimpleUI switched, 2 contract, hedge
    // or reset, 3 a position loaded, 4 a filled opening order loaded.
    void SetDefaultVolume(int cause);
    void SetChartPrice(double price);
    // A hedge box's item chosen (item 0 '1', 1 '3', 2 '2'); true when the hedge changed.
    bool ComboBoxHedgeChange(int item);
    // The lists' chosen position and order (null: none chosen).
    std::function<const InvestorPosition_Lite*()> chosenPosition;
    std::function<const CZorqOrderField*()> chosenOrder;
    // [Script] ClickOrderToClose.
    bool clickOrderToClose = true;

private:
    struct Ticket {
        const char *code, *type, *volume, *price;
        int kind;
    };
    Ticket Current() const;
    bool Keyboard() const { return s_.Settings().simpleUI != 1; }
    int Box(const std::string& text, const char* caption, unsigned flags);
    void FocusForm();
    void FocusGroup();
    // The contract of the ticket found again by its code while the session is ready for
    // orders; null otherwise.
    const CContractInfo* Refind(const std::string& code) const;
    double WordPrice(int word, bool buy, const REALDATA& real, const IDS& ids, bool useLastClose) const;
    void ResetPriceWord(const char* priceBox, int kind);
    void AfterOrder();
    int CappedClose(int closable, const CContractInfo& c) const;
    int FirstPositionClose(const CContractInfo& c, char hedge, bool today, char posDirection) const;
    // The contract box's resolution of a code a list wrote (no sender: no box, no query).
    void ResolveListedCode(const char* code);

    TradeSession& s_;
    TradeWindowFacade& w_;
    OrderPanelMgr& panels_;
    PanelQueries& q_;
    PendingOrders& pending_;
    OrderTaskEngine& engine_;
    bool busy_ = false;
};
