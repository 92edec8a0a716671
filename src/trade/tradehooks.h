// What the trade session asks of its neighbours: the order entry and automatic orders, the
// order panels, the views and the trade window's own later operations. The main window
// supplies the real ones; until those land, tests supply recording fakes.
#pragma once

#include <cstdint>
#include <string>

#include "trade/traderrecords.h"
#include "win/base.h"

class TradeHooks {
public:
    virtual ~TradeHooks() = default;

    // ---- order entry and automatic orders ----
    virtual void TrackTaskOrder(const CZorqOrderField* order) = 0;
    // Gives the position of a trade return (or fill-notice trade) its stops.
    virtual void UpdatePositionOnTrade(const Trade_Lite& trade) = 0;
    // True when an order task claims the refused cancellation (13-byte reference, then text).
    virtual bool OnTaskCancelError(const char* buffer) = 0;
    // An accepted insert refused afterwards (reply 6, its text): the order task waiting for it
    // fails. The dispatcher still reports the refusal itself.
    virtual void OnTaskInsertError(const char* text) { (void)text; }
    // The reconnect's refresh brought the day's orders and the positions after a lost link:
    // the automatic orders that waited meanwhile are tested and sent again.
    virtual void OnLinkRestored() {}
    virtual void LoadPendingOrders() = 0;
    virtual bool HasPendingOrders() = 0;
    virtual void SubmitPendingOrders(const char* exchangeId) = 0;
    virtual void FireOpenConditionOrders(const char* exchangeId) = 0;
    virtual void LoadConditionOrders(int tradeDay) = 0;
    virtual void LoadAutoStopDefaults() = 0;
    virtual bool IsOptionContract(const CContractInfo& contract) = 0;
    // The option's product code (false when the contract has no option data).
    virtual bool OptionProductCode(const CContractInfo& contract, std::string& product) = 0;
    virtual std::string TrimPriceText(const std::string& text) = 0;
    virtual void ShowClosableVolume() = 0;
    virtual void ResetRefreshThrottle() = 0;
    // Refresh handlers: all lists ("刷新"), trades, exercise orders, positions.
    virtual void XPButton4Click(bool withSender) = 0;
    virtual void XPButton20Click() = 0;
    virtual void OnExecOrderRefreshClick() = 0;
    virtual void OnPositionRefreshClick() = 0;
    // Full list refills.
    virtual void OnOrderRadioClick() = 0;
    virtual void OnTradeRadioClick() = 0;
    virtual void OnExecOrderRadioClick() = 0;
    virtual void XPPushRadioButton1Click() = 0;
    virtual void XPPushRadioButton5Click() = 0;

    // ---- order panels ----
    virtual void BroadcastOrderChange(const CZorqOrderField& order) = 0;
    virtual void OnOrderCancelled(const CZorqOrderField& order) = 0;
    // The day's orders have come complete from a query.
    virtual void OnOrderListComplete() {}
    virtual void RequestAccountFunds() = 0;
    virtual void SetAvailableFunds(double funds) = 0;
    virtual int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* record) = 0;
    // An invalid handle (255, 255, 0xFFFF) means every contract.
    virtual void BroadcastPositionChange(TradeHandle handle) = 0;
    virtual std::string GetTradableName(const char* code) = 0;

    // ---- trade window (part of the window built later) and shell ----
    virtual void OnTradeCloseClick() = 0;
    // The close with the close button as sender (the forced re-login): the window hides and
    // the login screen is set up again.
    virtual void CloseTradeWithButton() { OnTradeCloseClick(); }
    virtual void InitTradeWindow(int mode) = 0;
    virtual void Panel7Resize() = 0;
    virtual void Panel14Resize() = 0;
    virtual void RefocusTradeWindow() = 0;
    virtual void RefocusOrderInput() = 0;
    virtual void RepaintTradeStatus() = 0;
    virtual void UpdatePushSubscription(int mode) = 0;
    // ---- what the login chain asks of the shell, the order entry and the trade window ----
    // Starts the service client for the investor id (the shell keeps its start-up data).
    virtual void StartServiceClient(const char* investorId) = 0;
    virtual void SetApplicationTitle(const std::string& title) = 0;
    // The quick-operation keys of the trade settings dialog, read at every login.
    virtual void LoadOptionShortcuts() = 0;
    virtual bool PushClientExists() = 0;
    // The pre-activation check list of the automatic orders and its "确认" (login step 12,
    // automatic orders armed, re-login flag cleared).
    virtual bool HasAutoOrders() = 0;
    virtual void FillCheckList() = 0;
    virtual void XPButton50Click() = 0;
    // The trade window's menu entry ("澄岳终端交易  F12"): ticked while the window shows.
    virtual bool TradeMenuChecked() = 0;
    virtual void N37Click() = 0;
    // "确认" of the message area while the order-task progress shows (login step 20).
    virtual void ConfirmOrderTasks() = 0;
    // Shows a modal dialog with the shell's two modal-dialog flags set around it.
    virtual void BeginModalDialog() = 0;
    virtual void EndModalDialog() = 0;
    // The statistics dialog's statement handler (status, the file path or the text).
    virtual void OnStatementReply(int status, const char* text) = 0;
    // A text reply for the query page (the history, or a statement while the page is shown):
    // the window loads the file into its memo, deletes it and hands the buffer back. False
    // when no window took the reply; the session then drops the file and the buffer itself.
    virtual bool OnHistoryQueryReply(int status, const char* text, intptr_t lParam) {
        (void)status;
        (void)text;
        (void)lParam;
        return false;
    }
    // Operations of the trade window built with its frame (declared here for it).
    virtual bool UnlockTrade(const char* password) = 0;
    virtual void OnTradeLockClick() = 0;
    virtual void OnTradeHideClick() = 0;
    virtual void XPButton5Click() = 0;
    virtual void PanelTradeStatusResize() = 0;
    virtual void EnsureChartAreaHeight(bool flag) = 0;
    // The name of an option's underlying on the quote side (for product names), "" when
    // unknown (the options calculator's).
    virtual std::string QuoteContractName(TradeHandle handle) = 0;
    // The window of the active view of the main window's page container (the view of its
    // active pane), null when there is none: a trade return tells it (WM_USER+1609).
    virtual win::HWND ActiveViewWindow() = 0;
};
