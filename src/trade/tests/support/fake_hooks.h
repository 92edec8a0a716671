// Recording fakes of the order entry, order panels and trade-window operations the session
// calls, and an in-process trader library whose buffers are counted.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "trade/tradehooks.h"
#include "trade/traderapi.h"
#include "trade/traderrecords.h"

class TradeSession;

namespace tradetest {

// One contract of a session's table as the trade tests and benchmarks set it up.
struct ContractRow {
    const char* exchange;  // "" leaves it empty
    const char* code;
    TradeHandle handle;
    double tick;
    int32_t multiplier;
};

// Gives `session` a contract table of `rows` in their order, every other field zero for the
// test to set after. The session frees the table as it frees one it has loaded.
void SetContracts(TradeSession& session, const std::vector<ContractRow>& rows);

class FakeHooks : public TradeHooks {
public:
    std::vector<std::string> calls;  // "Name" or "Name:arg" in call order
    // What a recorded call does besides being recorded (the real handlers' requests, in
    // runs against the simulator).
    std::map<std::string, std::function<void()>> actions;
    void Do(const std::string& name) {
        calls.push_back(name);
        auto it = actions.find(name);
        if (it != actions.end()) it->second();
    }
    int count(const std::string& name) const;
    bool claimCancelError = false;
    bool pendingOrders = false;
    int maxVolumeResult = 0;
    std::vector<std::string> optionCodes;  // contracts the fake order entry calls options
    std::map<std::string, std::string> names;
    std::vector<Trade_Lite> tradesSeen;
    std::vector<CZorqOrderField> ordersSeen;

    // Optional forwarding of the order-task calls to a real order entry (after recording).
    std::function<void(const CZorqOrderField*)> forwardTrackTaskOrder;
    std::function<bool(const char*)> forwardTaskCancelError;
    std::function<void(const char*)> forwardTaskInsertError;
    std::function<void(const Trade_Lite&)> forwardTrade;
    void TrackTaskOrder(const CZorqOrderField* o) override;
    void OnTaskInsertError(const char* text) override {
        calls.push_back("OnTaskInsertError");
        if (forwardTaskInsertError) forwardTaskInsertError(text);
    }
    void UpdatePositionOnTrade(const Trade_Lite& t) override;
    bool OnTaskCancelError(const char*) override;
    void LoadPendingOrders() override { calls.push_back("LoadPendingOrders"); }
    void OnLinkRestored() override { Do("OnLinkRestored"); }
    bool HasPendingOrders() override { return pendingOrders; }
    void SubmitPendingOrders(const char* e) override { calls.push_back(std::string("SubmitPendingOrders:") + e); }
    void FireOpenConditionOrders(const char* e) override { calls.push_back(std::string("FireOpenConditionOrders:") + e); }
    void LoadConditionOrders(int day) override { calls.push_back("LoadConditionOrders:" + std::to_string(day)); }
    void LoadAutoStopDefaults() override { calls.push_back("LoadAutoStopDefaults"); }
    bool IsOptionContract(const CContractInfo& c) override;
    bool OptionProductCode(const CContractInfo& c, std::string& product) override;
    std::string TrimPriceText(const std::string& text) override;
    void ShowClosableVolume() override { calls.push_back("ShowClosableVolume"); }
    void ResetRefreshThrottle() override { calls.push_back("ResetRefreshThrottle"); }
    void XPButton4Click(bool s) override { Do(s ? "XPButton4Click:sender" : "XPButton4Click"); }
    void XPButton20Click() override { Do("XPButton20Click"); }
    void OnExecOrderRefreshClick() override { Do("OnExecOrderRefreshClick"); }
    void OnPositionRefreshClick() override { Do("OnPositionRefreshClick"); }
    void OnOrderRadioClick() override { calls.push_back("OnOrderRadioClick"); }
    void OnTradeRadioClick() override { calls.push_back("OnTradeRadioClick"); }
    void OnExecOrderRadioClick() override { calls.push_back("OnExecOrderRadioClick"); }
    void XPPushRadioButton1Click() override { calls.push_back("XPPushRadioButton1Click"); }
    void XPPushRadioButton5Click() override { calls.push_back("XPPushRadioButton5Click"); }
    void BroadcastOrderChange(const CZorqOrderField& o) override;
    void OnOrderCancelled(const CZorqOrderField&) override { calls.push_back("OnOrderCancelled"); }
    void RequestAccountFunds() override { calls.push_back("RequestAccountFunds"); }
    void SetAvailableFunds(double f) override { calls.push_back("SetAvailableFunds:" + std::to_string(f)); }
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* r) override;
    void BroadcastPositionChange(TradeHandle h) override;
    std::string GetTradableName(const char* code) override;
    void OnTradeCloseClick() override { Do("OnTradeCloseClick"); }
    void InitTradeWindow(int mode) override { calls.push_back("InitTradeWindow:" + std::to_string(mode)); }
    void Panel7Resize() override { calls.push_back("Panel7Resize"); }
    void Panel14Resize() override { calls.push_back("Panel14Resize"); }
    void RefocusTradeWindow() override { calls.push_back("RefocusTradeWindow"); }
    void RefocusOrderInput() override { calls.push_back("RefocusOrderInput"); }
    void RepaintTradeStatus() override { calls.push_back("RepaintTradeStatus"); }
    void UpdatePushSubscription(int m) override { calls.push_back("UpdatePushSubscription:" + std::to_string(m)); }
    void StartServiceClient(const char* id) override { calls.push_back(std::string("StartServiceClient:") + id); }
    void SetApplicationTitle(const std::string& t) override { calls.push_back("SetApplicationTitle:" + t); }
    void LoadOptionShortcuts() override { calls.push_back("LoadOptionShortcuts"); }
    bool PushClientExists() override { return pushClient; }
    bool HasAutoOrders() override { return autoOrders; }
    void FillCheckList() override { calls.push_back("FillCheckList"); }
    void XPButton50Click() override { Do("XPButton50Click"); }
    bool TradeMenuChecked() override { return tradeMenuChecked; }
    void N37Click() override { calls.push_back("N37Click"); }
    void ConfirmOrderTasks() override { calls.push_back("ConfirmOrderTasks"); }
    void BeginModalDialog() override { calls.push_back("BeginModalDialog"); }
    void EndModalDialog() override { calls.push_back("EndModalDialog"); }
    bool pushClient = false;
    bool autoOrders = false;
    bool tradeMenuChecked = true;
    std::string underlyingName;  // every option's underlying name
    std::string QuoteContractName(TradeHandle) override { return underlyingName; }
    win::HWND ActiveViewWindow() override { return activeView; }
    win::HWND activeView = nullptr;
    void OnStatementReply(int status, const char*) override { calls.push_back("OnStatementReply:" + std::to_string(status)); }
    // The query page's text replies: recorded, and given to historyReply when a test sets it.
    std::function<void(int, const char*, intptr_t)> historyReply;
    bool OnHistoryQueryReply(int status, const char* text, intptr_t lParam) override {
        calls.push_back("OnHistoryQueryReply:" + std::to_string(status));
        if (!historyReply) return false;
        historyReply(status, text, lParam);
        return true;
    }
    bool UnlockTrade(const char*) override {
        calls.push_back("UnlockTrade");
        return true;
    }
    void OnTradeLockClick() override { calls.push_back("OnTradeLockClick"); }
    void OnTradeHideClick() override { calls.push_back("OnTradeHideClick"); }
    void XPButton5Click() override { Do("XPButton5Click"); }
    void PanelTradeStatusResize() override { calls.push_back("PanelTradeStatusResize"); }
    void EnsureChartAreaHeight(bool) override { calls.push_back("EnsureChartAreaHeight"); }
};

// An in-process trader library: every slot bound to a local function; buffers made with
// NewBuffer are counted when handed back.
struct FakeLibrary {
    FakeLibrary();
    ~FakeLibrary();
    static FakeLibrary* current;
    // A buffer holding `bytes`, owned by the library until it is handed back.
    intptr_t NewBuffer(const void* bytes, size_t size);
    intptr_t NewText(const std::string& text);
    std::map<intptr_t, int> freed;  // buffer -> times handed back
    std::vector<intptr_t> issued;
    std::set<intptr_t> issuedSet;
    int unknownFrees = 0;
    int frees(intptr_t p) const;
    bool everyBufferOnce() const;
    // Scripted results and what the requests received.
    int initResult = 0;  // TradeInitialize's answer
    int orderActionResult = 0;
    std::vector<std::string> actionRefs;  // the order reference of every OrderAction
    int orderInsertResult = 0;
    std::string orderInsertMessage;
    int queryResult = 0;
    std::map<std::string, int> results;  // by request name, before queryResult
    int tradeSystemKind = 0;
    int closeToday = 0;
    std::string tradeDate = "20261217";
    std::string investor = "00001234";
    std::vector<std::string> requests;
    struct Insert {
        std::string code;
        double price;
        int volume;
        char dir, offset, hedge, priceType;
        std::string note;
    };
    std::vector<Insert> inserts;
    // Called inside every OrderInsert, before it answers (what the caller has saved by then).
    std::function<void()> duringInsert;
};

}  // namespace tradetest
