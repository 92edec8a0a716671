// The working-order services of the order panels: unfilled volume of a contract's working
// orders (per side, at a price), cancelling them all, one side or one price, and moving one
// side's orders to another price (a modification: cancel, then send again). Opening-trigger
// orders count as working; cancelling one only flags it, and the flagged ones are taken out
// of the store and Pending.dat afterwards.
#pragma once

#include <functional>

#include "orderpanels/orderpanelmgr.h"
#include "orderpanels/panelqueries.h"
#include "trade/tradesession.h"

class PendingOrders;

class WorkingOrders {
public:
    WorkingOrders(TradeSession& session, const PanelQueries& queries, OrderPanelMgr& panels, PendingOrders& pending)
        : s_(session), q_(queries), panels_(panels), pending_(pending) {}

    // hedge 0: any hedge flag.
    int WorkingVolume(TradeHandle contract, char hedge) const;
    int WorkingVolumeBySide(TradeHandle contract, char direction, char hedge) const;
    int WorkingVolumeAtPrice(TradeHandle contract, char direction, char hedge, double price) const;
    void CancelContractOrders(TradeHandle contract, char hedge);
    void CancelOrdersBySide(TradeHandle contract, char direction, char hedge);
    void CancelOrdersAtPrice(TradeHandle contract, char direction, char hedge, double price);
    bool MoveOrdersAtPrice(TradeHandle contract, char direction, char hedge, double oldPrice, double newPrice);
    bool MoveOrdersBySide(TradeHandle contract, char direction, char hedge, double newPrice);
    const CZorqOrderField* GetOrder(int index) const;
    // A failed modification of a move (ShowCheckError over the main window).
    std::function<void(int code)> showCheckError;

private:
    bool SameContract(const CZorqOrderField& o, TradeHandle contract) const;
    // Which orders one cancel walk takes; stopAtError: the walk ends at the first refusal.
    void Cancel(const std::function<bool(const CZorqOrderField&)>& match, bool stopAtError);
    bool Move(const std::function<bool(const CZorqOrderField&)>& match, double newPrice);

    TradeSession& s_;
    const PanelQueries& q_;
    OrderPanelMgr& panels_;
    PendingOrders& pending_;
};
