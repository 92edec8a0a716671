#include "orderpanels/orderpanelmgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "public/gbktext.h"
#include "trade/traderapi.h"
#include "win/winapi.h"

namespace {
OrderPanelMgr* g_instance = nullptr;
bool g_owned = false;
// The backing of a manager made without a session: no contracts, no positions, never ready.
CContractInfo* const g_noContracts = nullptr;
const int g_noCount = 0;
const EArray<InvestorPosition_Lite> g_noPositions;
const PanelQueries g_noSession(&g_noContracts, &g_noCount, &g_noPositions);
}  // namespace

OrderPanelMgr::~OrderPanelMgr() {
    if (g_instance == this) {
        g_instance = nullptr;
        g_owned = false;
    }
}

OrderPanelMgr* OrderPanelMgr::GetInstance() {
    if (!g_instance) {
        g_instance = new OrderPanelMgr(g_noSession);
        g_owned = true;
    }
    return g_instance;
}

OrderPanelMgr* OrderPanelMgr::PeekInstance() { return g_instance; }

void OrderPanelMgr::Install(OrderPanelMgr* mgr) {
    if (g_instance == mgr) return;
    if (g_owned) delete g_instance;
    g_instance = mgr;
    g_owned = false;
}

void OrderPanelMgr::DestroyInstance() {
    OrderPanelMgr* m = g_instance;
    if (!m) return;
    const bool owned = g_owned;
    g_instance = nullptr;
    g_owned = false;
    if (owned) {
        delete m;
        return;
    }
    m->panels_.clear();
    m->active_ = nullptr;
    m->changing_.clear();
}

bool OrderPanelMgr::Reset() {
    panels_.clear();
    active_ = nullptr;
    return true;
}

int OrderPanelMgr::Box(const std::string& text, const char* caption, unsigned flags) {
    // A box of what the user does in a stand-alone panel (its order refused, a closed market's
    // question) belongs to that panel: it opens above it and holds it until answered.
    win::HWND owner = mainWindow;
    if (active_ && active_->IsStandalone() && active_->window && win::GetActiveWindow() == active_->window)
        owner = active_->window;
    return box ? box(text, caption, flags) : win::MessageBoxA(owner, text.c_str(), caption, flags | win::MB_TOPMOST);
}

int OrderPanelMgr::AccountSetting(const char* section, const char* key, int def) const {
    if (!consignPath) return def;
    const std::string path = consignPath();
    if (path.empty()) return def;
    return static_cast<int>(win::GetPrivateProfileIntA(section, key, def, path.c_str()));
}

int OrderPanelMgr::ShowCheckError(win::HWND owner, int code) {
    struct Entry {
        int code;
        const char* text;
        const char* caption;
        unsigned icon;
    };
    static const Entry kBoxes[] = {
        {1, "尚未登录疾风令", "警告", win::MB_ICONWARNING},
        {2, "非可交易品种", "错误", win::MB_ICONERROR},
        {3, "内部错误: 未找到合约", "错误", win::MB_ICONERROR},
        {4, "内部错误: 合约没有行情", "错误", win::MB_ICONERROR},
        {6, "内部错误: 改单数据错误", "错误", win::MB_ICONERROR},
        {8, kLinkDownOrderText, "警告", win::MB_ICONWARNING},
        {9, kLinkDownModifyText, "警告", win::MB_ICONWARNING},
        {10, kLinkDownCancelText, "警告", win::MB_ICONWARNING},
        {101, "下单价格不符合该合约的最小变动价位", "错误", win::MB_ICONERROR},
        {102, "下单价格高于当日涨停价", "错误", win::MB_ICONERROR},
        {103, "下单价格低于当日跌停价", "错误", win::MB_ICONERROR},
        {104, "下单价格低于当日跌停价", "错误", win::MB_ICONERROR},
        {105, "现在不是交易时间，不能改单：改单要先撤销原委托再重新报单，而此时重新报单会被拒绝。", "提示",
         win::MB_ICONWARNING},
        {201, "下单数量不能小于1", "错误", win::MB_ICONERROR},
    };
    for (const Entry& e : kBoxes) {
        if (e.code != code) continue;
        // Over the given window, not topmost.
        return box ? box(e.text, e.caption, e.icon) : win::MessageBoxA(owner, e.text, e.caption, e.icon);
    }
    return 0;
}

void OrderPanelMgr::AddPanel(OrderPanel* panel) {
    if (!panel) return;
    panels_.insert(panel);
    if (!panel->IsEmbedded()) SetActivePanel(panel);
}

void OrderPanelMgr::RemovePanel(OrderPanel* panel) {
    const bool standalone = panel && panel->IsStandalone();
    panels_.erase(panel);
    if (active_ == panel) {
        active_ = nullptr;
        SelectActivePanel();
    }
    // The docked order area was hidden because a stand-alone panel was called up: with the
    // last such panel (the mouse panel does not count) gone it comes back. Docked panels
    // going (a new set-up, the end of the session) leave the user's fold alone.
    if (!standalone || !dockedAreaHidden || !toggleDockedArea) return;
    if (AccountSetting("UI", "AutoHideOrderPanelWhenCallUp", 1) == 0 || !dockedAreaHidden()) return;
    for (OrderPanel* p : panels_)
        if (p->IsStandalone() && p->GetKind() != 4) return;
    toggleDockedArea();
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

OrderPanel* OrderPanelMgr::SelectDockedPanel(OrderPanel* panel) {
    if (panel && panel->IsDocked() && mainWindow)
        win::PostMessageA(mainWindow, win::WM_USER + 5001, reinterpret_cast<win::WPARAM>(panel), 0);
    return panel;
}

OrderPanel* OrderPanelMgr::FindDockedPanel(int kind, TradeHandle) {
    for (OrderPanel* p : panels_)
        if (p->IsDocked() && p->GetKind() == kind) return SelectDockedPanel(p);
    return nullptr;
}

OrderPanel* OrderPanelMgr::OpenStandalonePanel(int kind, TradeHandle contract) {
    if (kind < 0 || kind > 2 || !createStandalonePanel) return nullptr;
    OrderPanel* p = createStandalonePanel(kind);
    if (!p) return nullptr;
    p->ResetInputs();
    p->shown = true;
    if (showPanel) showPanel(*p);
    p->FollowContract(contract, true);
    return p;
}

void OrderPanelMgr::CloseStandalonePanels() {
    // Closing a panel takes it (and a partner it closes) out of the registry: walk a copy and
    // skip what is no longer registered.
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (panels_.count(p) && p->IsStandalone() && p->window) win::SendMessageA(p->window, win::WM_CLOSE, 0, 0);
}

void OrderPanelMgr::CancelOrdersAtPrice(TradeHandle h, char side, char hedge, double price) {
    if (WorkingVolumeAtPrice(h, side, hedge, price) > 0 && cancelOrdersAtPrice) cancelOrdersAtPrice(h, side, hedge, price);
}

void OrderPanelMgr::CancelOrdersBySide(TradeHandle h, char side, char hedge) {
    if (WorkingVolumeBySide(h, side, hedge) > 0 && cancelOrdersBySide) cancelOrdersBySide(h, side, hedge);
}

int OrderPanelMgr::MoveOrdersAtPrice(TradeHandle h, char side, char hedge, double oldPrice, double newPrice) {
    if (WorkingVolumeAtPrice(h, side, hedge, oldPrice) <= 0 || !moveOrdersAtPrice) return 0;
    return moveOrdersAtPrice(h, side, hedge, oldPrice, newPrice) ? 1 : 0;
}

int OrderPanelMgr::MoveOrdersBySide(TradeHandle h, char side, char hedge, double newPrice) {
    if (WorkingVolumeBySide(h, side, hedge) <= 0 || !moveOrdersBySide) return 0;
    return moveOrdersBySide(h, side, hedge, newPrice) ? 1 : 0;
}

int OrderPanelMgr::NewConditionOrder(TradeHandle h, char direction, char offset, const char* priceText, int volume) {
    const CContractInfo* c = q_.GetTradeContract(h);
    if (!c || !newConditionOrder) return 0;
    const int dir = direction == '0' ? 0 : direction == '1' ? 1 : 255;
    const int off = offset == '0' ? 0 : offset == '3' ? 1 : offset == '1' ? 2 : 255;
    return newConditionOrder(*c, dir, off, priceText, volume);
}

std::set<TradeHandle, OrderPanelMgr::HandleLess> OrderPanelMgr::GetPanelContracts() const {
    std::set<TradeHandle, HandleLess> out;
    for (const OrderPanel* p : panels_)
        if (!p->IsEmbedded() && q_.GetTradeContract(p->contract)) out.insert(p->contract);
    return out;
}

int OrderPanelMgr::BroadcastContract(TradeHandle handle, const OrderPanel* sender) {
    if (!q_.IsTradeReady()) return 0;
    const TradeHandle target = q_.GetTradeContract(handle) ? handle : TradeHandle{255, 255, 0xFFFF};
    bool mayQuery = true;
    // A long-only panel may hand over to a new panel inside FollowContract: the walk keeps to
    // the panels registered when it began.
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all) {
        if (p == sender || !panels_.count(p)) continue;
        if (p->FollowContract(target, mayQuery) == 2) mayQuery = false;
    }
    if (sender && syncViewToOrderContract) syncViewToOrderContract(handle);
    return 0;
}

int OrderPanelMgr::FillActivePanel(TradeHandle handle, char offset, char direction, char hedge, double refPrice,
                                   double price, int volume) {
    if (!q_.IsTradeReady() || !active_) return 0;
    const int r = active_->FillOrder(handle, offset, direction, hedge, refPrice, price, volume);
    if (r != 2) return r;
    const char* text = "此下单板仅支持平多，如需平空，请换其它下单板。\r\n或者您也可以直接使用“快捷平仓”功能。";
    if (box) box(text, "提示", win::MB_ICONINFORMATION);
    else win::MessageBoxA(active_->window, text, "提示", win::MB_ICONINFORMATION);
    return 0;
}

int OrderPanelMgr::ResetShownPanels() {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (p->shown) p->FillOrder(p->contract, 0, 0, 0, 0, 0, 0);
    return 0;
}

int OrderPanelMgr::NotifyEmbeddedPanels(int flag) {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (p->IsEmbedded() && p->shown) p->NotifyHost(flag);
    return 0;
}

int OrderPanelMgr::AlignChildPanels() {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all)
        if (!p->IsStandalone()) p->AlignInOwner();
    return 0;
}

int OrderPanelMgr::ShowLockMask(bool show) {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all) p->ShowLockMask(show);
    return 0;
}

int OrderPanelMgr::ApplyColors() {
    const std::vector<OrderPanel*> all(panels_.begin(), panels_.end());
    for (OrderPanel* p : all) p->ApplyColors();
    return 0;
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
    if (q_.LinkDown()) {
        ShowCheckError(mainWindow, 8);
        return true;
    }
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
    auto ask = [&](const std::string& t, const char* caption, unsigned flags) { return Box(t, caption, flags); };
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
    const int autopending = autopending1 >= 0 ? autopending1 : AccountSetting("Script", "Autopending1", 0);
    if (autopending == 2 || !ContainsAny(msg, {"未处于开盘状态", "不是交易时间", "交易状态是", "不在交易状态"})) {
        ask(msg, "错误", win::MB_ICONWARNING);
        return true;
    }
    msg += "\r\n\r\n是否将该委托保存，待开盘后自动发出？";
    if (autopending != 1 && ask(msg, "下单出错", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) return true;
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

void OrderPanelMgr::AddChangingOrder(const OrderPanelChangingOrder& entry) { changing_.push_back(entry); }

const OrderPanelMgr::OrderPanelChangingOrder* OrderPanelMgr::FindChangingOrder(const CZorqOrderField& order) const {
    auto it = const_cast<OrderPanelMgr*>(this)->FindChanging(order);
    return it == changing_.end() ? nullptr : &*it;
}

void OrderPanelMgr::EraseChangingOrder(const CZorqOrderField& order) {
    auto it = FindChanging(order);
    if (it != changing_.end()) changing_.erase(it);
}

int OrderPanelMgr::ModifyOrderAt(int index, double newPrice, int newVolume) {
    if (!q_.IsTradeReady()) return 1;
    if (q_.LinkDown()) return 9;
    const CZorqOrderField* o = getOrder ? getOrder(index) : nullptr;
    if (!o) return 6;
    return ModifyOrder(o, newPrice, newVolume);
}

void OrderPanelMgr::ReconcileChangingOrders(const std::function<const CZorqOrderField*(const char* ref)>& find) {
    if (!find) return;
    const std::vector<ChangingOrder> entries = changing_;
    for (const ChangingOrder& e : entries) {
        char ref[sizeof e.order.OrderRef + 1] = {};
        std::memcpy(ref, e.order.OrderRef, sizeof e.order.OrderRef);
        const CZorqOrderField* o = find(ref);
        if (!o) continue;
        if (o->OrderStatus == '5') OnOrderCancelled(*o);  // erased before the send
        else if (o->OrderStatus == '0') EraseChangingOrder(*o);
    }
}

bool OrderPanelMgr::IsChangingOrder(const CZorqOrderField& order) const {
    return const_cast<OrderPanelMgr*>(this)->FindChanging(order) != changing_.end();
}

int OrderPanelMgr::ModifyOrder(const CZorqOrderField* order, double newPrice, int newVolume) {
    if (!order) return 6;
    if (!q_.IsTradeReady()) return 1;
    // The cancel could not go, nor the new order after it: the order stays as it is.
    if (q_.LinkDown()) return 9;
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
        if (const int limit = q_.LimitTest(h, newPrice)) return limit;
    }
    // Outside the trading session the cancel would go through and the new order be refused:
    // the working order is kept.
    if (q_.KnownOutOfSession(h)) return 105;
    // One modification per order: a newer one replaces an older entry.
    auto old = FindChanging(*order);
    if (old != changing_.end()) changing_.erase(old);
    ChangingOrder e{*order, newPrice, newVolume};
    const bool accepted = cancelOrder && cancelOrder(*order);
    changing_.push_back(e);
    if (accepted) return 0;
    const int answer = Box("需要修改的委托撤单失败。是否继续修改？  ", " 确认", win::MB_ICONERROR | win::MB_YESNO);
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
    char code[33] = {};
    std::memcpy(code, e.order.InstrumentID, 32);
    const TradeHandle h = q_.FindTradeContract(code);
    const CContractInfo* c = q_.GetTradeContract(h);
    if (c && q_.KnownOutOfSession(h) && keepPending) {
        // The session ended while the cancellation was on its way: the order is kept for the
        // open with its new price and volume rather than sent to be refused.
        const double price = e.newPrice >= 0 ? e.newPrice : e.order.LimitPrice;
        const int volume = e.newVolume >= 1 ? e.newVolume : e.order.Volume - e.order.VolumeTraded;
        const CContractInfo contract = *c;
        if (keepPending(contract, e.order.Direction, e.order.Offset, e.order.HedgeFlag, price, volume))
            Box("改单时已不是交易时间：原委托已撤销，新委托已保存为开盘触发单，开盘后自动发出。  ", "提示",
                win::MB_ICONINFORMATION);
        else
            Box("内存不足，保存委托失败。  ", "错误", win::MB_ICONERROR);
        return 0;
    }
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
