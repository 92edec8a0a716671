// The order-panel manager: the registry of open order panels and the active one, the
// broadcasts of trade-session and quote events to every panel, and the serialised
// maximum-volume queries (one in flight, one parked). The panels are driven through the
// virtual operations of OrderPanel; the manager does not own them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/market.h"
#include "orderpanels/panelqueries.h"
#include "trade/traderrecords.h"

class OrderPanel {
public:
    // placement: 1 stand-alone window owned by the main window, 2 docked in the trade
    // window's order area, 3 embedded in a chart.
    OrderPanel(void* owner, int placement) : owner_(owner), placement_(placement) {}
    virtual ~OrderPanel() = default;

    int Placement() const { return placement_; }
    bool IsEmbedded() const { return placement_ == 3; }
    bool IsDocked() const { return placement_ == 2; }
    bool IsStandalone() const { return placement_ == 1; }
    bool shown = false;
    TradeHandle contract{255, 255, 0xFFFF};

    virtual void OnContractLocked() {}
    virtual void OnContractUnlocked() {}
    virtual void SetContract(TradeHandle) {}
    virtual void ApplyMaxVolume(const CZorqMaxOrderVolumeField&) {}
    virtual void AttachToOwner() {}
    virtual void RefreshPriceAndVolume() {}
    virtual int GetKind() const = 0;
    virtual const char* GetCaption() const = 0;
    virtual std::pair<int, int> GetPreferredSize() const { return {0, 0}; }
    virtual double GetOrderPrice(char) const { return 0.0; }
    virtual bool IsAutoOffset() const { return false; }
    virtual void RefreshContractInfo(bool) {}
    virtual bool AcceptContract(TradeHandle) { return true; }
    virtual void ResetInputs() {}
    virtual int NotifyHost(int) { return 0; }
    virtual int FollowContract(TradeHandle, bool) { return 0; }
    virtual int OnQuote(TradeHandle, const REALDATA&) { return 0; }
    virtual int OnMaxOrderVolume(const CZorqMaxOrderVolumeField*) { return 0; }
    virtual int OnPositionChanged(TradeHandle, bool) { return 0; }
    virtual int OnOrderChanged(const CZorqOrderField&) { return 0; }
    virtual int AlignInOwner() { return 0; }
    virtual int FillOrder(TradeHandle, char, char, char, double, double, int) { return 0; }
    virtual int ShowLockMask(bool) { return 0; }
    virtual int FocusInput() { return 0; }
    virtual int ApplyColors() { return 0; }

protected:
    void* owner_;
    int placement_;
};

class OrderPanelMgr {
public:
    explicit OrderPanelMgr(const PanelQueries& queries) : q_(queries) {}

    // Registry and active panel.
    void AddPanel(OrderPanel* panel);
    void RemovePanel(OrderPanel* panel);
    // RemovePanel for every panel; no active panel afterwards.
    void ClearPanels();
    void SelectActivePanel();
    void SetActivePanel(OrderPanel* panel);
    OrderPanel* GetActivePanel() const { return active_; }
    const std::set<OrderPanel*>& Panels() const { return panels_; }
    // The largest preferred width and height of the docked panels; (0, 0) with none.
    std::pair<int, int> GetDockedPanelExtent() const;

    // Broadcasts (the sender is skipped). The invalid handle in a position change means every
    // contract: each panel then refreshes its closable volumes.
    int BroadcastQuote(TradeHandle handle, const REALDATA& real, const OrderPanel* sender = nullptr);
    int BroadcastPositionChange(TradeHandle handle, const OrderPanel* sender = nullptr);
    int BroadcastOrderChange(const CZorqOrderField& record, const OrderPanel* sender = nullptr);

    // Maximum-volume queries.
    bool QueryMaxOrderVolume(TradeHandle handle, char direction, char hedge, double price);
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply, const OrderPanel* sender = nullptr);
    void FlushVolumeQuery(int flag);
    bool QueryInFlight() const { return inFlight_; }
    bool QueryParked() const { return parked_.parked; }

    // Manual orders. SendOrder: false when nothing was attempted (not ready, not tradable).
    // A refusal on a closed market offers to keep the order as an opening-trigger order
    // (Consign.ini [Script] Autopending1: 0 ask, 1 keep without asking, 2 never).
    bool SendOrder(TradeHandle handle, char direction, char offset, char hedge, double price, int volume,
                   int timeCondition = 0);
    int autopending1 = 0;
    // Wiring of the order entry: journal records, message boxes (text, caption, flags) ->
    // answer, and the opening-trigger store (false when it could not take the order).
    std::function<void(int code, const char* prefix, const char* text)> journalPair;
    std::function<void(int code, const char* text)> journal;
    // An order the manager sent was accepted (its reference).
    std::function<void(const char* ref)> inserted;
    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<bool(const CContractInfo&, char, char, char, double, int)> keepPending;

    // Modifying a working order: cancel it, then send it again at the new price (negative:
    // its own) and volume (below 1: the unfilled volume) when its cancellation arrives.
    // Codes 0, 1, 2, 3, 4, 6, 7, 101, 104.
    int ModifyOrder(const CZorqOrderField* order, double newPrice, int newVolume);
    int OnOrderCancelled(const CZorqOrderField& order);
    bool IsChangingOrder(const CZorqOrderField& order) const;
    // Another cancel request of an order (not the modification's own).
    void NoteCancelRequest(const CZorqOrderField& order);
    std::function<bool(const CZorqOrderField&)> cancelOrder;
    std::function<bool(const CZorqOrderField&, double, int)> reinsertOrder;
    std::function<uint32_t()> tickMs;  // milliseconds (wrapping); GetTickCount by default

    // GetTradeDate, then QueryTradingAccount (that day, 0) while the session is ready; true
    // when the library took the request.
    bool RequestAccountFunds();
    // The name of a tradable contract from its name record; null when the code is not
    // tradable or has no name record.
    const char* GetTradableName(const char* code) const;
    // RefreshContractInfo(false) on the panels of the contract while the session is ready.
    int RefreshContractPanels(TradeHandle handle);
    void SetAvailableFunds(double v) { funds_ = v; }
    double GetAvailableFunds() const { return funds_; }

private:
    struct OrderPanelQuery {
        bool parked = false;
        TradeHandle contract{255, 255, 0xFFFF};
        char direction = 0;
        char hedge = 0;
        double price = 0;
    };
    struct ChangingOrder {
        CZorqOrderField order;
        double newPrice;
        int newVolume;
        // Kept after a refused cancel request: valid for 10 s, until the order's next
        // return that is not its cancellation, or until another cancel request of it.
        bool kept = false;
        uint32_t keptAt = 0;
    };
    std::vector<ChangingOrder>::iterator FindChanging(const CZorqOrderField& order);
    uint32_t Now() const;
    const PanelQueries& q_;
    std::vector<ChangingOrder> changing_;
    OrderPanel* active_ = nullptr;
    bool inFlight_ = false;
    std::set<OrderPanel*> panels_;
    double funds_ = 0;
    OrderPanelQuery parked_;
};
