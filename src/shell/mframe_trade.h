// What the main window answers for the trade session: the order entry's services, the order
// panels and the shell's own steps. The trade window's controls come with their own frame;
// until then their operations are the empty ones below.
#pragma once

#include <string>

#include "trade/tradehooks.h"

class TMFrame;

class MainTradeHooks : public TradeHooks {
public:
    explicit MainTradeHooks(TMFrame& frame) : f_(frame) {}

    // ---- order entry and automatic orders ----
    void TrackTaskOrder(const CZorqOrderField* order) override;
    void UpdatePositionOnTrade(const Trade_Lite& trade) override;
    bool OnTaskCancelError(const char* buffer) override;
    void OnTaskInsertError(const char* text) override;
    void LoadPendingOrders() override;
    void OnLinkRestored() override;
    bool HasPendingOrders() override;
    void SubmitPendingOrders(const char* exchangeId) override;
    void FireOpenConditionOrders(const char* exchangeId) override;
    void LoadConditionOrders(int tradeDay) override;
    void LoadAutoStopDefaults() override;
    bool IsOptionContract(const CContractInfo& contract) override;
    bool OptionProductCode(const CContractInfo& contract, std::string& product) override;
    std::string TrimPriceText(const std::string& text) override;
    void ShowClosableVolume() override;
    void ResetRefreshThrottle() override {}
    // With a sender: the user's full refresh (the lists' own feature); without: the chain's
    // order query.
    void XPButton4Click(bool withSender) override;
    void XPButton20Click() override;
    void OnExecOrderRefreshClick() override;
    void OnPositionRefreshClick() override;
    void OnOrderRadioClick() override;
    void OnOrderListComplete() override;
    void OnTradeRadioClick() override;
    void OnExecOrderRadioClick() override;
    void XPPushRadioButton1Click() override;
    void XPPushRadioButton5Click() override;

    // ---- order panels ----
    void BroadcastOrderChange(const CZorqOrderField& order) override;
    void OnOrderCancelled(const CZorqOrderField& order) override;
    void RequestAccountFunds() override;
    void SetAvailableFunds(double funds) override;
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* record) override;
    void BroadcastPositionChange(TradeHandle handle) override;
    std::string GetTradableName(const char* code) override;

    // ---- the trade window and the shell ----
    void OnTradeCloseClick() override;
    void CloseTradeWithButton() override;
    void InitTradeWindow(int mode) override;
    void Panel7Resize() override;
    void Panel14Resize() override;
    void RefocusTradeWindow() override;
    void RefocusOrderInput() override;
    void RepaintTradeStatus() override;
    void UpdatePushSubscription(int mode) override;
    void StartServiceClient(const char* investorId) override;
    void SetApplicationTitle(const std::string& title) override;
    void LoadOptionShortcuts() override;
    bool PushClientExists() override;
    bool HasAutoOrders() override;
    void FillCheckList() override;
    void XPButton50Click() override;
    bool TradeMenuChecked() override;
    void N37Click() override;
    void ConfirmOrderTasks() override;
    void BeginModalDialog() override;
    void EndModalDialog() override;
    void OnStatementReply(int status, const char* text) override;
    bool OnHistoryQueryReply(int status, const char* text, intptr_t lParam) override;
    bool UnlockTrade(const char* password) override;
    void OnTradeLockClick() override;
    void OnTradeHideClick() override;
    void XPButton5Click() override;
    void PanelTradeStatusResize() override;
    void EnsureChartAreaHeight(bool flag) override;
    std::string QuoteContractName(TradeHandle handle) override;
    win::HWND ActiveViewWindow() override;

private:
    TMFrame& f_;
};
