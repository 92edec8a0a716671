#include "orderpanels/orderpanelmgr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "trade/traderapi.h"

void OrderPanelMgr::AddPanel(OrderPanel* panel) {
    if (!panel) return;
    panels_.insert(panel);
    if (!panel->IsEmbedded()) SetActivePanel(panel);
}

void OrderPanelMgr::RemovePanel(OrderPanel* panel) {
    panels_.erase(panel);
    if (active_ == panel) {
        active_ = nullptr;
        SelectActivePanel();
    }
}

void OrderPanelMgr::ClearPanels() {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all) RemovePanel(p);
    active_ = nullptr;
}

void OrderPanelMgr::SelectActivePanel() {
    OrderPanel* pick = nullptr;
    for (OrderPanel* p : panels_)
        if (!p->IsEmbedded() && p->shown && p->IsStandalone()) {
            pick = p;
            break;
        }
    if (!pick)
        for (OrderPanel* p : panels_)
            if (!p->IsEmbedded() && p->shown) {
                pick = p;
                break;
            }
    if (pick) SetActivePanel(pick);
}

void OrderPanelMgr::SetActivePanel(OrderPanel* panel) {
    if (!panel || panel->IsEmbedded()) return;
    active_ = panel;
    panel->FocusInput();
}

std::pair<int, int> OrderPanelMgr::GetDockedPanelExtent() const {
    int w = 0, h = 0;
    for (const OrderPanel* p : panels_) {
        if (!p->IsDocked()) continue;
        const auto s = p->GetPreferredSize();
        w = std::max(w, s.first);
        h = std::max(h, s.second);
    }
    return {w, h};
}

int OrderPanelMgr::BroadcastQuote(TradeHandle handle, const REALDATA& real, const OrderPanel* sender) {
    if (!q_.IsTradeReady()) return 0;
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (p != sender) p->OnQuote(handle, real);
    return 0;
}

int OrderPanelMgr::BroadcastPositionChange(TradeHandle handle, const OrderPanel* sender) {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (p != sender) p->OnPositionChanged(handle, true);
    return 0;
}

int OrderPanelMgr::BroadcastOrderChange(const CZorqOrderField& record, const OrderPanel* sender) {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (p != sender) p->OnOrderChanged(record);
    return 0;
}

bool OrderPanelMgr::QueryMaxOrderVolume(TradeHandle handle, char direction, char hedge, double price) {
    if (!q_.IsTradeReady()) return false;
    const CContractInfo* c = q_.GetTradeContract(handle);
    if (!c) return false;
    if (inFlight_) {
        parked_ = OrderPanelQuery{true, handle, direction, hedge, price};
        return true;
    }
    const TraderApi& api = GetTraderApi();
    if (!api.QueryMaxOrderVolume) return false;
    inFlight_ = true;
    const int r = api.QueryMaxOrderVolume(c->InstrumentID, c, price, direction, '0', hedge);
    // A refused call brings no reply: nothing is in flight then.
    if (r != 0) inFlight_ = false;
    return r == 0;
}

int OrderPanelMgr::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply, const OrderPanel* sender) {
    bool claimed = false;
    double sellPrice = 0;
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all) {
        if (p == sender) continue;
        if (p->OnMaxOrderVolume(reply) == 5) {
            sellPrice = p->GetOrderPrice('1');
            claimed = true;
        }
    }
    inFlight_ = false;
    if (reply && claimed && reply->Direction == '0') {
        char code[33] = {};
        std::memcpy(code, reply->InstrumentID, 32);
        QueryMaxOrderVolume(q_.FindTradeContract(code), '1', reply->HedgeFlag, sellPrice);
        return 0;
    }
    if (reply && !claimed && reply->Direction == '1') return 1;
    return 0;
}

void OrderPanelMgr::FlushVolumeQuery(int flag) {
    if (flag != 1 || inFlight_ || !parked_.parked) return;
    parked_.parked = false;
    QueryMaxOrderVolume(parked_.contract, parked_.direction, parked_.hedge, parked_.price);
}
