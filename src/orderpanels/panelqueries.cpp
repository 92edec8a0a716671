#include "orderpanels/panelqueries.h"

#include <cmath>

#include "public/gbktext.h"
#include "trade/traderapi.h"

const CContractInfo* PanelQueries::GetTradeContract(TradeHandle handle) const {
    if (!*contracts_) return nullptr;
    for (int i = 0; i < *count_; ++i)
        if (SameHandle((*contracts_)[i].Handle, handle)) return &(*contracts_)[i];
    return nullptr;
}

const CContractInfo* PanelQueries::GetTradeContractByCode(const char* code) const {
    if (!*contracts_ || !code) return nullptr;
    for (int i = 0; i < *count_; ++i)
        if (GbkCompareNoCaseN((*contracts_)[i].InstrumentID, code, 32) == 0) return &(*contracts_)[i];
    return nullptr;
}

TradeHandle PanelQueries::FindTradeContract(const char* code) const {
    const CContractInfo* c = GetTradeContractByCode(code);
    return c ? c->Handle : TradeHandle{255, 255, 0xFFFF};
}

double PanelQueries::GetPriceTick(TradeHandle handle) const {
    const CContractInfo* c = GetTradeContract(handle);
    return c ? c->PriceTick : 0.0;
}

double PanelQueries::RoundToTick(TradeHandle handle, double price) const {
    const double tick = GetPriceTick(handle);
    if (tick <= 0) return 0.0;
    return tick * static_cast<double>(static_cast<long long>(price / tick + 0.5));
}

int PanelQueries::GetDefaultVolume(TradeHandle handle) const {
    const CContractInfo* c = GetTradeContract(handle);
    return c ? c->DefVol : 1;
}

int PanelQueries::GetDefaultCloseVolume(TradeHandle handle) const {
    const CContractInfo* c = GetTradeContract(handle);
    return c ? c->DefCloseVol : 1;
}

int PanelQueries::GetClosableVolume(TradeHandle handle, char posDirection, char hedge, char offset) const {
    if (offset != '1' && offset != '3') return 0;
    int sum = 0;
    for (int i = 0; i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (!SameHandle(p.Handle, handle) || p.PosiDirection != posDirection || p.HedgeFlag != hedge) continue;
        if (offset == '3' && p.Part != 2) continue;
        sum += p.Volume - p.FrozenVolume;
    }
    return sum;
}

namespace {
char PositionSide(char side) { return side == '0' ? '2' : side == '1' ? '3' : 0; }
}  // namespace

int PanelQueries::PositionVolume(TradeHandle handle, char side, char hedge) const {
    const char dir = PositionSide(side);
    int sum = 0;
    for (int i = 0; dir && i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (SameHandle(p.Handle, handle) && p.PosiDirection == dir && p.HedgeFlag == hedge) sum += p.Volume;
    }
    return sum;
}

int PanelQueries::ClosableVolumeBySide(TradeHandle handle, char side, char hedge) const {
    const char dir = PositionSide(side);
    int sum = 0;
    for (int i = 0; dir && i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (SameHandle(p.Handle, handle) && p.PosiDirection == dir && p.HedgeFlag == hedge)
            sum += p.Volume - p.FrozenVolume;
    }
    return sum;
}

int PanelQueries::VolumeAtPrice(TradeHandle handle, char side, char hedge, double price, char* offset,
                                bool closable) const {
    if (offset) *offset = 0;
    const char dir = PositionSide(side);
    int sum = 0;
    bool first = true;
    for (int i = 0; dir && i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (!SameHandle(p.Handle, handle) || p.PosiDirection != dir || p.HedgeFlag != hedge) continue;
        if (std::fabs(RoundToTick(handle, p.OpenPrice) - price) > 1e-6) continue;
        sum += closable ? p.Volume - p.FrozenVolume : p.Volume;
        if (offset) *offset = first && p.Part == 2 ? '3' : '1';
        first = false;
    }
    return sum;
}

int PanelQueries::PositionVolumeAtPrice(TradeHandle handle, char side, char hedge, double price,
                                        char* offset) const {
    return VolumeAtPrice(handle, side, hedge, price, offset, false);
}

int PanelQueries::ClosableVolumeAtPrice(TradeHandle handle, char side, char hedge, double price,
                                        char* offset) const {
    return VolumeAtPrice(handle, side, hedge, price, offset, true);
}

double PanelQueries::GetPositionProfit(TradeHandle handle, char posDirection, char hedge, double price) const {
    if (price == 0) return 0;
    const CContractInfo* c = GetTradeContract(handle);
    if (!c) return 0;
    double sum = 0;
    for (int i = 0; i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (!SameHandle(p.Handle, handle) || p.PosiDirection != posDirection || p.HedgeFlag != hedge) continue;
        if (posDirection == '2') sum += (price - p.OpenPrice) * p.Volume * c->Multiplier;
        else if (posDirection == '3') sum += (p.OpenPrice - price) * p.Volume * c->Multiplier;
    }
    return sum;
}

const char* PanelQueries::GetDirectionWord(char c) { return c == '0' ? "买入" : c == '1' ? "卖出" : "未知"; }

const char* PanelQueries::GetOffsetWord(char c) {
    return c == '0' ? "开仓" : c == '1' ? "平仓" : c == '3' ? "平今" : "未知";
}

const char* PanelQueries::GetHedgeWord(char c) {
    return c == '1' ? "投机" : c == '2' ? "套利" : c == '3' ? "保值" : "未知";
}

bool PanelQueries::IsTradeReady() const {
    const TraderApi& api = GetTraderApi();
    if (!api.GetInvestor || !loginStage_) return false;
    char id[16] = {};
    api.GetInvestor(nullptr, id, nullptr);
    id[sizeof id - 1] = 0;
    return id[0] != 0 && *loginStage_ >= 12;
}

const IDS* PanelQueries::GetNameRecord(TradeHandle h) const {
    if (nameRecord) return nameRecord(h);
    return ::GetNameRecord(STKPTR(h.market, h.category, h.contract));
}

const REALDATA* PanelQueries::GetRealtimeRecord(TradeHandle h) const {
    if (realtimeRecord) return realtimeRecord(h);
    TMarketData* m = FindMarket(h.market);
    if (!m || h.contract >= m->contractCount) return nullptr;
    return m->GetReal(h.contract);
}

int PanelQueries::CheckOrder(TradeHandle handle, double price, int volume) const {
    if (!IsTradeReady()) return 1;
    const CContractInfo* c = GetTradeContract(handle);
    if (!c) return 2;
    if (!GetNameRecord(handle)) return 3;
    if (!GetRealtimeRecord(handle)) return 4;
    const double tick = c->PriceTick;
    if (tick > 0) {
        const double n = std::floor(price / tick + 1e-7);
        if (std::fabs(price - n * tick) > 0.0001) return 101;
    }
    if (volume < 1) return 201;
    return 0;
}
