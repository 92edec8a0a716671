// Loading a contract into the order entry: the order contract of the main window, the local
// link told the code, the order panels told the contract, the order forms following it (their
// controls are the forms'; every step whose control is missing does nothing), the view
// following a panel's choice, and the chart's contract with a picked price. A pick makes one
// local-link send and one broadcast: a call for the contract being loaded (a synced chart
// handing it back) returns at once.
#pragma once

#include <functional>
#include <string>

#include "orderpanels/orderpanelmgr.h"
#include "trade/tradesession.h"

class OrderContractLoader {
public:
    OrderContractLoader(TradeSession& session, OrderPanelMgr& panels) : s_(session), panels_(panels) {}

    TradeHandle orderContract{255, 255, 0xFFFF};

    // The local link's "COD|" (extended name, short code, price); the extended name of a
    // contract whose market keeps extended names and whose category shows them (false: none).
    std::function<void(const std::string& name, const std::string& shortCode, double price)> sendCode;
    std::function<bool(TradeHandle, std::string& name, std::string& shortCode)> extName;
    // [Script] SimpleUI (1: the express ticket is the order entry), SyncContract, DefaultPrice
    // and Trading.ini [Option] GrapPriceMode.
    std::function<int()> simpleUI, syncContract, defaultPrice, grabPriceMode;
    // The forms' steps (empty until the forms exist): the hedge items of a contract (null:
    // not a trade contract), a trade contract loaded into the entry in use, the entry emptied,
    // the price kind and word of the embedded form, the default volume (cause), the positions
    // list scrolled to the contract, the chart price written into the entry, the express
    // ticket's reset after a chart pick (byUser).
    std::function<void(const CContractInfo*)> applyHedgeItems;
    std::function<void(const CContractInfo&)> loadForms;
    std::function<void()> clearForms;
    std::function<void(int kind, const char* word)> setFormPriceKind;
    std::function<void(int cause)> setDefaultVolume;
    std::function<void(TradeHandle)> showContractPositions;
    std::function<void(double price)> setChartPrice;
    std::function<void(bool byUser)> resetExpressTicket;
    std::function<bool()> expressTicketArmed;  // one side disabled
    // The current view follows the contract (charts, boards, T-boards); the express
    // ticket's own resolution shows it on a board its own way (null: as syncView).
    std::function<void(TradeHandle)> syncView, syncViewFromTicket;
    // The express ticket's 买入 and 卖出 enabled; its price text emptied and refreshed for
    // the order contract (the price word back, or nothing without a contract).
    std::function<void()> enableExpressSides, refreshExpressPrice;

    // 1 when the contract is a trade contract (and now the order contract), else 0.
    // toLink: tell the local link; leavePanels: the order panels started the change.
    int SetOrderContract(TradeHandle contract, bool toLink, bool leavePanels);
    bool SetOrderContractFromChart(TradeHandle contract, double price);
    // A panel's own contract choice: the view follows, then the order entry.
    void SyncViewToOrderContract(TradeHandle contract);
    // With SyncContract on, the current view follows the contract (a contract box left; the
    // express ticket's through syncViewFromTicket when it has one): a view handing the
    // contract back meanwhile loads nothing again.
    void FollowView(TradeHandle contract, bool fromTicket = false);
    // A contract box left (the keyboard form's, or with express the hidden ticket's), also as
    // the lists run it after writing a code into the box (byUser false: no openable-volume
    // query). A trade contract other than the order contract gets its hedge items (unless a
    // listed position's hedge is held), the form's buttons or sides enabled, becomes the order
    // contract (the panels told), gets its price word back, the view follows and the default
    // volume is set; any trade contract then scrolls the positions list to its rows (1). Any
    // other text: no order contract, the prices emptied (0).
    int BoxExit(const std::string& text, bool express, bool byUser);
    void ExpressBoxExit(const std::string& text) { BoxExit(text, true, false); }
    // The steps of a box exit that belong to the forms: the held hedge taken (true when a
    // listed position's hedge was imposed; the hold is cleared), the keyboard form's six
    // buttons enabled, its price box emptied for the price word ("可 开: " back), the
    // openable-volume query of a user's exit.
    std::function<bool()> takeHedgeHold;
    std::function<void()> enableKeyboardButtons, refreshKeyboardPrice, queryOpenable;
    const CContractInfo* FindByHandle(TradeHandle contract) const;
    int sends = 0, broadcasts = 0;  // counted for the tests and the benchmark

private:
    void TellLink(TradeHandle contract, double price);
    TradeSession& s_;
    OrderPanelMgr& panels_;
    bool loading_ = false;
    TradeHandle loadingContract_{255, 255, 0xFFFF};
};
