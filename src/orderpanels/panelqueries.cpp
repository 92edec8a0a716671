/*
 * Answers an order panel's questions by scanning the trade session's contract table and position
 * store afresh on each call, with no cached results. A handle is first resolved to its contract
 * record, and tick, default volumes, multiplier and hedge index are read from there; volume and
 * profit queries then walk the positions and add up those that match. CheckOrder chains the
 * readiness, record, tick and limit tests and returns the first code that fails. Quote records,
 * name records and product or series names come through replaceable hooks, some of which fall back
 * to the market data or configuration. Unknown contracts give neutral answers such as null, 0 or
 * 1, so callers must tell these from real values.
 */
#include "orderpanels/panelqueries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "marketdata/marketclock.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "trade/traderapi.h"

// Linear search that returns a pointer into the session's own table, not a copy, so the result
// must not be kept across a change of that table. The contracts member points to the table
// pointer, which is why an unloaded table is tested on each call.
const CContractInfo* PanelQueries::GetTradeContract(TradeHandle handle) const {
    if (!*contracts_) return nullptr;
    for (int i = 0; i < *count_; ++i)
        if (SameHandle((*contracts_)[i].Handle, handle)) return &(*contracts_)[i];
    return nullptr;
}

const CContractInfo* PanelQueries::GetTradeContractByCode(const char* code) const {
    if (!*contracts_ || !code) return nullptr;
    // The code field is compared without regard to case over at most 32 characters, and the first
    // match in table order wins.
    for (int i = 0; i < *count_; ++i)
        if (GbkCompareNoCaseN((*contracts_)[i].InstrumentID, code, 32) == 0) return &(*contracts_)[i];
    return nullptr;
}

TradeHandle PanelQueries::FindTradeContract(const char* code) const {
    const CContractInfo* c = GetTradeContractByCode(code);
    // All fields at 255, 255 and 0xFFFF mean not found; test for this value before using the
    // handle.
    return c ? c->Handle : TradeHandle{255, 255, 0xFFFF};
}

double PanelQueries::GetPriceTick(TradeHandle handle) const {
    const CContractInfo* c = GetTradeContract(handle);
    return c ? c->PriceTick : 0.0;
}

double PanelQueries::RoundToTick(TradeHandle handle, double price) const {
    const double tick = GetPriceTick(handle);
    // Covers both an unknown contract, whose tick reads as 0, and a record without a tick; either
    // would otherwise divide by zero.
    if (tick <= 0) return 0.0;
    // The cast drops the fraction, so adding 0.5 first rounds a positive price to the nearest
    // tick: 10.13 with tick 0.2 gives 50.65, then 51.15, cut to 51, which is 10.2.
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

namespace {
// A sum of volumes in 64 bits, kept inside the int range.
int PqSaturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}
}  // namespace

int PanelQueries::GetClosableVolume(TradeHandle handle, char posDirection, char hedge, char offset) const {
    if (offset != '1' && offset != '3') return 0;
    int64_t sum = 0;
    for (int i = 0; i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (!SameHandle(p.Handle, handle) || p.PosiDirection != posDirection || p.HedgeFlag != hedge) continue;
        // Part 2 marks today's positions, the only ones offset '3' may count; offset '1' takes
        // every part.
        if (offset == '3' && p.Part != 2) continue;
        // Frozen volume is taken off what is held. Widening before the subtraction keeps both it
        // and the running sum from overflowing int; the result is clamped only at the end.
        sum += int64_t{p.Volume} - p.FrozenVolume;
    }
    return PqSaturate(sum);
}

namespace {
// Turns an opening order's side into the position direction it creates: '0' to '2', '1' to '3'.
// Any other side gives 0, which stops the callers' loops before the first position, so they return
// 0.
char PositionSide(char side) { return side == '0' ? '2' : side == '1' ? '3' : 0; }
}  // namespace

int PanelQueries::PositionVolume(TradeHandle handle, char side, char hedge) const {
    const char dir = PositionSide(side);
    int64_t sum = 0;
    for (int i = 0; dir && i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (SameHandle(p.Handle, handle) && p.PosiDirection == dir && p.HedgeFlag == hedge) sum += p.Volume;
    }
    return PqSaturate(sum);
}

int PanelQueries::ClosableVolumeBySide(TradeHandle handle, char side, char hedge) const {
    const char dir = PositionSide(side);
    int64_t sum = 0;
    for (int i = 0; dir && i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (SameHandle(p.Handle, handle) && p.PosiDirection == dir && p.HedgeFlag == hedge)
            sum += int64_t{p.Volume} - p.FrozenVolume;
    }
    return PqSaturate(sum);
}

// Shared body of the two public at-price queries; closable only decides whether frozen volume is
// subtracted. The offset is reported for a matching position even if its closable volume is 0.
int PanelQueries::VolumeAtPrice(TradeHandle handle, char side, char hedge, double price, char* offset,
                                bool closable) const {
    if (offset) *offset = 0;
    const char dir = PositionSide(side);
    int64_t sum = 0;
    bool first = true;
    for (int i = 0; dir && i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (!SameHandle(p.Handle, handle) || p.PosiDirection != dir || p.HedgeFlag != hedge) continue;
        // Only the open price is rounded, so the caller's price must already lie on the tick. For
        // a contract without a tick the rounded value is 0 and no real price matches.
        if (std::fabs(RoundToTick(handle, p.OpenPrice) - price) > 1e-6) continue;
        sum += closable ? int64_t{p.Volume} - p.FrozenVolume : int64_t{p.Volume};
        // Rewritten at each match: a single position of today leaves '3', but a second match of
        // whatever part turns it to '1', since first is then false.
        if (offset) *offset = first && p.Part == 2 ? '3' : '1';
        first = false;
    }
    return PqSaturate(sum);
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
    // A price of 0 stands for no price yet; without this test a long position would show its whole
    // value as a loss.
    if (price == 0) return 0;
    const CContractInfo* c = GetTradeContract(handle);
    if (!c) return 0;
    double sum = 0;
    for (int i = 0; i < positions_->GetSize(); ++i) {
        const InvestorPosition_Lite& p = (*positions_)[i];
        if (!SameHandle(p.Handle, handle) || p.PosiDirection != posDirection || p.HedgeFlag != hedge) continue;
        // Long positions gain as the price rises, short ones as it falls. Two long lots opened at
        // 3500 with multiplier 10 show 10 * 2 * 10 = 200 at 3510; the same lots held short show
        // -200.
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
    // The library's entry is a function pointer that may be unset, and a query object built from
    // bare tables has no login stage; both count as not ready.
    if (!api.GetInvestor || !loginStage_) return false;
    char id[16] = {};
    api.GetInvestor(nullptr, id, nullptr);
    // Forces an end to the text, so the test below reads a terminated string however the library
    // filled the buffer.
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
    // The contract index is checked against the market's count before it is used to fetch the
    // record.
    if (!m || h.contract >= m->contractCount) return nullptr;
    return m->GetReal(h.contract);
}

// The order of tests decides which code the trader sees when several fail: session and link first,
// then the records, then price, and volume last. The contract must be found before its tick is
// read.
int PanelQueries::CheckOrder(TradeHandle handle, double price, int volume) const {
    if (!IsTradeReady()) return 1;
    if (LinkDown()) return 8;
    const CContractInfo* c = GetTradeContract(handle);
    if (!c) return 2;
    if (!GetNameRecord(handle)) return 3;
    if (!GetRealtimeRecord(handle)) return 4;
    const double tick = c->PriceTick;
    if (tick > 0) {
        // The small addition absorbs division error: 0.6 / 0.2 comes out just under 3, and a plain
        // floor would give 2 and reject a valid price. A price of 0.5 gives 2 ticks, is 0.1 away
        // from 0.4 and returns 101.
        const double n = std::floor(price / tick + 1e-7);
        if (std::fabs(price - n * tick) > 0.0001) return 101;
    }
    // Beyond the day's limits the exchange refuses it anyway: the trader hears it first.
    if (price != 0) {
        const int limit = LimitTest(handle, price);
        if (limit) return limit;
    }
    if (volume < 1) return 201;
    return 0;
}

int PanelQueries::LimitTest(TradeHandle handle, double price) const {
    const IDS* ids = GetNameRecord(handle);
    const REALDATA* real = GetRealtimeRecord(handle);
    // A zero scale would divide by zero below, so it is treated like a missing record: no limits
    // known, the price passes.
    if (!ids || !real || ids->priceScale == 0) return 0;
    const double scale = ids->priceScale;
    // The record holds limits multiplied by the scale: a raw 385000 with scale 100 is 3850.0. A
    // limit of 0 counts as absent, and the 0.0001 margin lets a price exactly at the limit pass.
    const double up = calc::ValueOrZero(real->limitUp) / scale, down = calc::ValueOrZero(real->limitDown) / scale;
    if (up > 0 && price > up + 0.0001) return 102;
    if (down > 0 && price < down - 0.0001) return 103;
    return 0;
}

// A false answer means either in session or not known, so it must not be read as proof that the
// market is open.
bool PanelQueries::KnownOutOfSession(TradeHandle handle) const {
    if (handle.market >= GetMarketCount()) return false;
    const TMarketData* m = FindMarket(handle.market);
    if (!m || m->clock.year <= 0) return false;
    // The category is held to both the market's own count and the fixed maximum before it indexes
    // the categories.
    if (handle.category >= m->marketInfo.categoryCount || handle.category >= static_cast<unsigned>(kMaxCategories))
        return false;
    if (m->marketInfo.categories[handle.category].sessionCount == 0) return false;
    return !IsInCategorySession(*m, handle.category);
}

bool PanelQueries::HasCloseToday(TradeHandle handle) const {
    const CContractInfo* c = GetTradeContract(handle);
    const TraderApi& api = GetTraderApi();
    return c && api.ProcessCloseToday && api.ProcessCloseToday(c) != 0;
}

void PanelQueries::GetHedgeChoices(TradeHandle handle, HedgeChoices& out) const {
    out.clear();
    const EXTNAME* ext = extNameRecord ? extNameRecord(handle)
                                       : ::GetExtNameRecord(STKPTR(handle.market, handle.category, handle.contract));
    if (!ext) return;
    // One byte longer than the code field and zeroed, so the copy is terminated even when the
    // field is completely filled.
    char text[sizeof ext->code + 1] = {};
    std::memcpy(text, ext->code, sizeof ext->code);
    std::string letters;
    calc::GetLeadingLetters(text, letters);
    // The order of these entries matters: GetDefaultHedge uses the contract's DefHedge as an index
    // into them. Index 0 is '1', index 1 is '3', and index 2 is '2', present only where arbitrage
    // is allowed.
    out.emplace_back('1', "投机");
    out.emplace_back('3', "保值");
    const bool arbitrage = allowsArbitrage ? allowsArbitrage(letters)
                                           : ConfigureMgr::GetInstance()->IsInStringList(
                                                 9, "Business", "AllowArbitrageFlag", "IF,IH,IC,TF,T",
                                                 letters.c_str(), ",", false);
    if (arbitrage) out.emplace_back('2', "套利");
}

char PanelQueries::GetDefaultHedge(TradeHandle handle) const {
    const CContractInfo* c = GetTradeContract(handle);
    if (!c) return 0;
    HedgeChoices choices;
    GetHedgeChoices(handle, choices);
    // The list may be empty or have two or three entries, so the index is checked against its
    // actual size; a DefHedge of 2 gives 0 for a product without arbitrage.
    if (c->DefHedge < 0 || c->DefHedge >= static_cast<int>(choices.size())) return 0;
    return choices[static_cast<size_t>(c->DefHedge)].first;
}

int PanelQueries::GetDefaultPriceMode() const { return settings_ ? settings_->defaultPrice : 0; }

// Fills one step of a product, series, contract selection and returns the level to ask for next,
// with the chosen value passed back as text. The list is cleared first, so a 0 result always comes
// with an empty one.
int PanelQueries::GetContractList(int level, const char* text, ContractList& out) const {
    out.clear();
    const std::string want = text ? text : "";
    auto contractAt = [this](int i) -> const CContractInfo& { return (*contracts_)[i]; };
    const int count = *contracts_ ? *count_ : 0;
    // The field may fill all 32 characters without a terminator, so its length is bounded.
    auto code = [](const CContractInfo& c) { return std::string(c.InstrumentID, strnlen(c.InstrumentID, 32)); };
    auto option = [this](const CContractInfo& c) { return isOption && isOption(c.Handle); };
    auto product = [this](const CContractInfo& c) { return productName ? productName(c) : std::string(); };
    auto series = [this](const CContractInfo& c) { return seriesName ? seriesName(c.Handle) : std::string(); };
    if (level == 1) {
        if (!productNames_) return 2;
        for (int i = 0; i < productNames_->GetSize(); ++i) {
            const ContractNameList& e = (*productNames_)[i];
            const std::string name(e.name, strnlen(e.name, sizeof e.name));
            out.emplace_back(name, name);
        }
        return 2;
    }
    if (level == 2) {
        const ContractNameList* hit = nullptr;
        for (int i = 0; productNames_ && i < productNames_->GetSize() && !hit; ++i) {
            const ContractNameList& e = (*productNames_)[i];
            if (std::string(e.name, strnlen(e.name, sizeof e.name)) == want) hit = &e;
        }
        if (!hit) return 0;
        if (hit->isOption) {
            // Many options share one series; the set keeps each name once and in sorted order.
            std::set<std::string> names;
            for (int i = 0; i < count; ++i) {
                const CContractInfo& c = contractAt(i);
                if (!option(c) || product(c) != want) continue;
                const std::string s = series(c);
                if (!s.empty()) names.insert(s);
            }
            for (const std::string& s : names) out.emplace_back(s, s);
            return 3;
        }
        for (int i = 0; i < count; ++i)
            if (product(contractAt(i)) == want) out.emplace_back(code(contractAt(i)), code(contractAt(i)));
        return 1;
    }
    if (level == 3) {
        for (int i = 0; i < count; ++i) {
            const CContractInfo& c = contractAt(i);
            if (series(c) == want) out.emplace_back(code(c), code(c));
        }
        return 1;
    }
    return 0;
}

bool PanelQueries::IsMarketIdIn2000s(TradeHandle handle) {
    const uint16_t id = GetMarketId(handle.market);
    // The lower bound is included and the upper is not: 2000 and 2099 pass, 2100 does not.
    return id >= 2000 && id < 2100;
}
