#include "orderpanels/orderpanelmgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "public/gbktext.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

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
    // A kept modification ends at the order's next return other than its cancellation.
    auto it = FindChanging(record);
    if (it != changing_.end() && it->kept && record.OrderStatus != '5') changing_.erase(it);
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

namespace {
bool ContainsAny(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}
}  // namespace

bool OrderPanelMgr::SendOrder(TradeHandle handle, char direction, char offset, char hedge, double price,
                              int volume, int timeCondition) {
    (void)timeCondition;  // the library's insert takes no time condition
    if (!q_.IsTradeReady()) return false;
    const CContractInfo* found = q_.GetTradeContract(handle);
    if (!found) return false;
    const CContractInfo c = *found;
    const TraderApi& api = GetTraderApi();
    if (!api.OrderInsert) return false;
    char text[1024] = {};
    std::snprintf(text, sizeof text, "%s", "手工下单");
    char ref[16] = {};
    char code[33] = {};
    std::memcpy(code, c.InstrumentID, 32);
    const int r = api.OrderInsert(code, &c, price, volume, direction, offset, hedge, price == 0 ? '1' : '2', ref, text);
    text[sizeof text - 1] = 0;
    ref[sizeof ref - 1] = 0;
    auto pair = [&](const char* prefix, const char* t) {
        if (journalPair) journalPair(3012, prefix, t);
    };
    auto ask = [&](const std::string& t, const char* caption, unsigned flags) {
        return box ? box(t, caption, flags) : win::MessageBoxA(nullptr, t.c_str(), caption, flags | win::MB_TOPMOST);
    };
    if (r == 0) {
        pair("0|", ref);
        if (inserted) inserted(ref);
        return true;
    }
    std::string msg = text;
    const size_t cut = msg.find("Server message:");
    if (cut != std::string::npos) msg.erase(cut);
    pair("1||", msg.c_str());
    if (offset != '0' && ContainsAny(msg, {"过平仓", "超过可平仓数量", "超过可平今数量", "大于可平仓数量", "超过可平数量"}))
        msg += "\r\n\r\n\r\n解决方法：\r\n\t\t\t\t\t\t\t 1. 如持仓数量显示不正确，请在持仓列表中点击鼠标右键，选择“刷新”；"
               "\r\n\t\t\t\t\t\t\t 2. 对于上海期货交易所合约，今仓请使用“平今”，昨仓请使用“平仓”；"
               "\r\n\t\t\t\t\t\t\t 3. 登录交易时，电信用户请选择电信站点，联通用户请选择联通站点。";
    if (autopending1 == 2 || !ContainsAny(msg, {"未处于开盘状态", "不是交易时间", "交易状态是", "不在交易状态"})) {
        ask(msg, "错误", win::MB_ICONWARNING);
        return true;
    }
    msg += "\r\n\r\n是否将该委托保存，待开盘后自动发出？";
    if (autopending1 != 1 && ask(msg, "下单出错", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) return true;
    if (!keepPending || !keepPending(c, direction, offset, hedge, price, volume))
        ask("内存不足，保存委托失败。  ", "错误", win::MB_ICONERROR);
    return true;
}

uint32_t OrderPanelMgr::Now() const { return tickMs ? tickMs() : win::GetTickCount(); }

std::vector<OrderPanelMgr::ChangingOrder>::iterator OrderPanelMgr::FindChanging(const CZorqOrderField& order) {
    return std::find_if(changing_.begin(), changing_.end(), [&](const ChangingOrder& e) {
        return GbkCompareNoCaseN(e.order.OrderRef, order.OrderRef, sizeof order.OrderRef) == 0;
    });
}

bool OrderPanelMgr::IsChangingOrder(const CZorqOrderField& order) const {
    return const_cast<OrderPanelMgr*>(this)->FindChanging(order) != changing_.end();
}

int OrderPanelMgr::ModifyOrder(const CZorqOrderField* order, double newPrice, int newVolume) {
    if (!order) return 6;
    if (!q_.IsTradeReady()) return 1;
    char code[33] = {};
    std::memcpy(code, order->InstrumentID, 32);
    const TradeHandle h = q_.FindTradeContract(code);
    const CContractInfo* c = q_.GetTradeContract(h);
    if (!c) return 2;
    if (!q_.GetNameRecord(h)) return 3;
    if (!q_.GetRealtimeRecord(h)) return 4;
    if (newPrice >= 0) {
        const double tick = c->PriceTick;
        if (tick > 0) {
            const double n = std::floor(newPrice / tick + 1e-7);
            if (std::fabs(newPrice - n * tick) > 0.0001) return 101;
        }
        if (!(newPrice > 0)) return 104;
    }
    // One modification per order: a newer one replaces an older entry.
    auto old = FindChanging(*order);
    if (old != changing_.end()) changing_.erase(old);
    ChangingOrder e{*order, newPrice, newVolume};
    const bool accepted = cancelOrder && cancelOrder(*order);
    changing_.push_back(e);
    if (accepted) return 0;
    const int answer = box ? box("需要修改的委托撤单失败。是否继续修改？  ", " 确认", win::MB_ICONERROR | win::MB_YESNO)
                           : win::MessageBoxA(nullptr, "需要修改的委托撤单失败。是否继续修改？  ", " 确认",
                                              win::MB_ICONERROR | win::MB_YESNO | win::MB_TOPMOST);
    auto it = FindChanging(*order);
    if (answer == win::IDYES) {
        it->kept = true;
        it->keptAt = Now();
        return 0;
    }
    changing_.erase(it);
    return 7;
}

void OrderPanelMgr::NoteCancelRequest(const CZorqOrderField& order) {
    auto it = FindChanging(order);
    if (it != changing_.end() && it->kept) changing_.erase(it);
}

int OrderPanelMgr::OnOrderCancelled(const CZorqOrderField& order) {
    auto it = FindChanging(order);
    if (it == changing_.end()) return 0;
    const ChangingOrder e = *it;
    changing_.erase(it);
    if (e.kept && Now() - e.keptAt >= 10000u) return 0;  // expired: the cancellation was not ours
    if (reinsertOrder) reinsertOrder(e.order, e.newPrice, e.newVolume);
    return 0;
}

bool OrderPanelMgr::RequestAccountFunds() {
    if (!q_.IsTradeReady()) return false;
    const TraderApi& api = GetTraderApi();
    if (!api.GetTradeDate || !api.QueryTradingAccount) return false;
    char day[64] = {};
    api.GetTradeDate(day);
    day[sizeof day - 1] = 0;
    return api.QueryTradingAccount(day, 0) == 0;
}

const char* OrderPanelMgr::GetTradableName(const char* code) const {
    if (!code) return nullptr;
    const CContractInfo* c = q_.GetTradeContractByCode(code);
    if (!c) return nullptr;
    const IDS* ids = q_.GetNameRecord(c->Handle);
    return ids ? ids->name : nullptr;
}

int OrderPanelMgr::RefreshContractPanels(TradeHandle handle) {
    if (!q_.IsTradeReady()) return 0;
    for (auto it = panels_.begin(); it != panels_.end(); ++it) {
        OrderPanel* p = *it;
        if (p->contract.market == handle.market && p->contract.contract == handle.contract)
            p->RefreshContractInfo(false);
    }
    return 0;
}
