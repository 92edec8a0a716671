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
#include "win/base.h"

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
    // The panel's form window (WM_CLOSE goes to it); null while it has none.
    win::HWND window = nullptr;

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
    ~OrderPanelMgr();
    OrderPanelMgr(const OrderPanelMgr&) = delete;
    OrderPanelMgr& operator=(const OrderPanelMgr&) = delete;

    // The one manager of the program. The order entry installs its own (Install); without
    // one, the first call creates a manager that is never ready (no session behind it).
    static OrderPanelMgr* GetInstance();
    static void Install(OrderPanelMgr* mgr);
    // The manager when there is one (never creates it).
    static OrderPanelMgr* PeekInstance();
    // Forgets the manager (deleting the one GetInstance created): the registry is emptied
    // without closing a panel and the modify list dropped.
    static void DestroyInstance();
    // Empties the registry; true.
    bool Reset();

    // The session-side questions the panels ask through the manager.
    const PanelQueries& Queries() const { return q_; }
    bool IsTradeReady() const { return q_.IsTradeReady(); }
    int CheckOrder(TradeHandle handle, double price, int volume) const { return q_.CheckOrder(handle, price, volume); }
    TradeHandle FindTradeContract(const char* code) const { return q_.FindTradeContract(code); }
    double GetPriceTick(TradeHandle handle) const { return q_.GetPriceTick(handle); }
    int GetClosableVolume(TradeHandle handle, char posDirection, char hedge, char offset) const {
        return q_.GetClosableVolume(handle, posDirection, hedge, offset);
    }
    const CContractInfo* GetTradeContract(TradeHandle handle) const { return q_.GetTradeContract(handle); }
    const CContractInfo* GetTradeContractByCode(const char* code) const { return q_.GetTradeContractByCode(code); }
    const IDS* GetNameRecord(TradeHandle handle) const { return q_.GetNameRecord(handle); }
    const REALDATA* GetRealtimeRecord(TradeHandle handle) const { return q_.GetRealtimeRecord(handle); }
    double RoundToTick(TradeHandle handle, double price) const { return q_.RoundToTick(handle, price); }
    int GetDefaultVolume(TradeHandle handle) const { return q_.GetDefaultVolume(handle); }
    int GetDefaultCloseVolume(TradeHandle handle) const { return q_.GetDefaultCloseVolume(handle); }
    bool HasCloseToday(TradeHandle handle) const { return q_.HasCloseToday(handle); }
    void GetHedgeChoices(TradeHandle handle, PanelQueries::HedgeChoices& out) const { q_.GetHedgeChoices(handle, out); }
    char GetDefaultHedge(TradeHandle handle) const { return q_.GetDefaultHedge(handle); }
    int GetDefaultPriceMode() const { return q_.GetDefaultPriceMode(); }
    int GetContractList(int level, const char* text, PanelQueries::ContractList& out) const {
        return q_.GetContractList(level, text, out);
    }
    static bool IsMarketIdIn2000s(TradeHandle handle) { return PanelQueries::IsMarketIdIn2000s(handle); }
    int PositionVolume(TradeHandle h, char side, char hedge) const { return q_.PositionVolume(h, side, hedge); }
    int ClosableVolumeBySide(TradeHandle h, char side, char hedge) const {
        return q_.ClosableVolumeBySide(h, side, hedge);
    }
    int PositionVolumeAtPrice(TradeHandle h, char side, char hedge, double price, char* offset) const {
        return q_.PositionVolumeAtPrice(h, side, hedge, price, offset);
    }
    int ClosableVolumeAtPrice(TradeHandle h, char side, char hedge, double price, char* offset) const {
        return q_.ClosableVolumeAtPrice(h, side, hedge, price, offset);
    }
    static const char* GetDirectionWord(char c) { return PanelQueries::GetDirectionWord(c); }
    static const char* GetOffsetWord(char c) { return PanelQueries::GetOffsetWord(c); }
    static const char* GetHedgeWord(char c) { return PanelQueries::GetHedgeWord(c); }

    // The working orders of the trade window (wired by the order entry; 0 and nothing
    // without). The cancels and moves act only when the asked volume is above 0.
    int WorkingVolume(TradeHandle h, char hedge) const { return workingVolume ? workingVolume(h, hedge) : 0; }
    int WorkingVolumeBySide(TradeHandle h, char side, char hedge) const {
        return workingVolumeBySide ? workingVolumeBySide(h, side, hedge) : 0;
    }
    int WorkingVolumeAtPrice(TradeHandle h, char side, char hedge, double price) const {
        return workingVolumeAtPrice ? workingVolumeAtPrice(h, side, hedge, price) : 0;
    }
    void CancelContractOrders(TradeHandle h, char hedge) {
        if (cancelContractOrders) cancelContractOrders(h, hedge);
    }
    void CancelOrdersAtPrice(TradeHandle h, char side, char hedge, double price);
    void CancelOrdersBySide(TradeHandle h, char side, char hedge);
    int MoveOrdersAtPrice(TradeHandle h, char side, char hedge, double oldPrice, double newPrice);
    int MoveOrdersBySide(TradeHandle h, char side, char hedge, double newPrice);
    std::function<int(TradeHandle, char)> workingVolume;
    std::function<int(TradeHandle, char, char)> workingVolumeBySide;
    std::function<int(TradeHandle, char, char, double)> workingVolumeAtPrice;
    std::function<void(TradeHandle, char)> cancelContractOrders;
    std::function<void(TradeHandle, char, char, double)> cancelOrdersAtPrice;
    std::function<void(TradeHandle, char, char)> cancelOrdersBySide;
    std::function<bool(TradeHandle, char, char, double, double)> moveOrdersAtPrice;
    std::function<bool(TradeHandle, char, char, double)> moveOrdersBySide;
    // A condition order from a panel: 0 when the contract is not tradable; else the dialog's
    // answer (direction 0 buy, 1 sell, 255 other; offset 0 open, 1 close today, 2 close, 255).
    int NewConditionOrder(TradeHandle h, char direction, char offset, const char* priceText, int volume);
    std::function<int(const CContractInfo&, int direction, int offset, const char* priceText, int volume)>
        newConditionOrder;

    // The box of a check code over the owner window; 0 for a code without a box. Besides the
    // check and modify codes, 10: a cancel not sent, the broker link being down.
    int ShowCheckError(win::HWND owner, int code);
    bool LinkDown() const { return q_.LinkDown(); }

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
    // A docked panel is brought up in the trade window's order area (WM_USER+5001 to the main
    // window); the panel is returned.
    OrderPanel* SelectDockedPanel(OrderPanel* panel);
    // The first docked panel of a kind, selected; null when none.
    OrderPanel* FindDockedPanel(int kind, TradeHandle contract);
    // A new stand-alone panel of kind 0, 1 or 2 (null for any other kind or when no form
    // could be made), reset, shown and following the contract.
    OrderPanel* OpenStandalonePanel(int kind, TradeHandle contract);
    // WM_CLOSE to every stand-alone panel.
    void CloseStandalonePanels();
    // The tradable contracts of the panels that are not embedded.
    struct HandleLess {
        bool operator()(const TradeHandle& a, const TradeHandle& b) const {
            if (a.market != b.market) return a.market < b.market;
            if (a.category != b.category) return a.category < b.category;
            return a.contract < b.contract;
        }
    };
    std::set<TradeHandle, HandleLess> GetPanelContracts() const;

    // Broadcasts (the sender is skipped). The invalid handle in a position change means every
    // contract: each panel then refreshes its closable volumes.
    // A contract to follow: a contract not in the trade table reaches the panels as the
    // invalid handle; only the first panel that changes and queries may query. A null sender
    // is the main window; for any other the main window's views follow the contract too.
    int BroadcastContract(TradeHandle handle, const OrderPanel* sender);
    // The active panel takes an order (offset, direction, hedge, reference price, price,
    // volume); its answer 2 (a long-only panel asked to close a short) is told to the user.
    int FillActivePanel(TradeHandle handle, char offset, char direction, char hedge, double refPrice, double price,
                        int volume);
    int ResetShownPanels();
    int NotifyEmbeddedPanels(int flag);
    int AlignChildPanels();
    int ShowLockMask(bool show);
    int ApplyColors();
    int BroadcastQuote(TradeHandle handle, const REALDATA& real, const OrderPanel* sender = nullptr);
    int BroadcastPositionChange(TradeHandle handle, const OrderPanel* sender = nullptr);
    int BroadcastOrderChange(const CZorqOrderField& record, const OrderPanel* sender = nullptr);

    // Maximum-volume queries.
    bool QueryMaxOrderVolume(TradeHandle handle, char direction, char hedge, double price);
    int OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply, const OrderPanel* sender = nullptr);
    void FlushVolumeQuery(int flag);
    bool QueryInFlight() const { return inFlight_; }
    bool QueryParked() const { return parked_.parked; }

    // Manual orders. SendOrder: false when nothing was attempted (not ready, not tradable);
    // with the broker link down it says the order was not sent.
    // A refusal on a closed market offers to keep the order as an opening-trigger order
    // (Consign.ini [Script] Autopending1: 0 ask, 1 keep without asking, 2 never).
    bool SendOrder(TradeHandle handle, char direction, char offset, char hedge, double price, int volume,
                   int timeCondition = 0);
    // -1: the account's Consign.ini [Script] Autopending1 (0 when unset).
    int autopending1 = -1;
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
    // Codes 0, 1, 2, 3, 4, 6, 7, 9 (the broker link is down), 101, 104.
    int ModifyOrder(const CZorqOrderField* order, double newPrice, int newVolume);
    // The same for the order at an index of the order store (1 not ready, 6 no such order).
    int ModifyOrderAt(int index, double newPrice, int newVolume);
    std::function<const CZorqOrderField*(int)> getOrder;
    int OnOrderCancelled(const CZorqOrderField& order);
    // After the orders came from a query (a re-login or reconnect brings no cancellation
    // return): a modification whose order shows cancelled is sent once, one whose order is all
    // traded is dropped, one whose order still works is kept. find gives the stored order of a
    // reference or nullptr.
    void ReconcileChangingOrders(const std::function<const CZorqOrderField*(const char* ref)>& find);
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
    // The trade password of the lock mask: true when the session was not locked or is now
    // unlocked.
    bool UnlockTrade(const char* password) { return unlockTrade ? unlockTrade(password) : false; }
    std::function<bool(const char*)> unlockTrade;
    // An int of the account's Consign.ini (the default without an account).
    int ReadAccountSetting(const char* section, const char* key, int def) const { return AccountSetting(section, key, def); }

    // Wiring of the main window: its handle (posts), its views following a panel's contract,
    // the docked order area's hide button (hidden?, toggle), the account's Consign.ini, and
    // the stand-alone panel forms (made of a kind; shown).
    win::HWND mainWindow = nullptr;
    std::function<void(TradeHandle)> syncViewToOrderContract;
    // Whether the push subscription holds a contract's quotes (unset: never asked).
    std::function<bool(TradeHandle)> inPushSubscription;
    std::function<bool()> dockedAreaHidden;
    std::function<void()> toggleDockedArea;
    std::function<std::string()> consignPath;
    std::function<OrderPanel*(int kind)> createStandalonePanel;
    std::function<void(OrderPanel&)> showPanel;

    // The modify list, keyed by the order reference (case-insensitive).
    struct OrderPanelChangingOrder {
        CZorqOrderField order;
        double newPrice;
        int newVolume;
        // Kept after a refused cancel request: valid for 10 s, until the order's next
        // return that is not its cancellation, or until another cancel request of it.
        bool kept = false;
        uint32_t keptAt = 0;
    };
    void AddChangingOrder(const OrderPanelChangingOrder& entry);
    const OrderPanelChangingOrder* FindChangingOrder(const CZorqOrderField& order) const;
    void EraseChangingOrder(const CZorqOrderField& order);

private:
    using ChangingOrder = OrderPanelChangingOrder;
    struct OrderPanelQuery {
        bool parked = false;
        TradeHandle contract{255, 255, 0xFFFF};
        char direction = 0;
        char hedge = 0;
        double price = 0;
    };
    std::vector<ChangingOrder>::iterator FindChanging(const CZorqOrderField& order);
    uint32_t Now() const;
    int Box(const std::string& text, const char* caption, unsigned flags);
    int AccountSetting(const char* section, const char* key, int def) const;
    const PanelQueries& q_;
    std::vector<ChangingOrder> changing_;
    OrderPanel* active_ = nullptr;
    bool inFlight_ = false;
    std::set<OrderPanel*> panels_;
    double funds_ = 0;
    OrderPanelQuery parked_;
};
