// The order-panel manager's questions about a contract and the account: the trade record of a
// contract, rounding to its tick, closable and held volumes of the positions, and the words
// of direction, offset and hedge codes. They read the trade session's contract table and
// position store and change nothing.
#pragma once

#include <functional>

#include "marketdata/market.h"
#include "trade/tradesession.h"

class PanelQueries {
public:
    // Reads the session's tables as they are at each call.
    explicit PanelQueries(const TradeSession& session)
        : contracts_(&session.contracts), count_(&session.contractCount), positions_(&session.positions),
          loginStage_(&session.loginStep) {}
    PanelQueries(CContractInfo* const* contracts, const int* count, const EArray<InvestorPosition_Lite>* positions)
        : contracts_(contracts), count_(count), positions_(positions) {}

    // Ready for orders: the library names an investor and the login reached stage 12.
    // (The login stage read is the session's; a query object without one is never ready.)
    void SetLoginStage(const int* stage) { loginStage_ = stage; }
    bool IsTradeReady() const;
    // The quote side's records of a contract (the market data's by default).
    std::function<const IDS*(TradeHandle)> nameRecord;
    std::function<const REALDATA*(TradeHandle)> realtimeRecord;
    const IDS* GetNameRecord(TradeHandle handle) const;
    const REALDATA* GetRealtimeRecord(TradeHandle handle) const;
    // 0 passed; 1 not ready, 2 not tradable, 3 no name record, 4 no quote record, 101 price off
    // the tick (0, a market order, passes), 201 volume below 1.
    int CheckOrder(TradeHandle handle, double price, int volume) const;

    const CContractInfo* GetTradeContract(TradeHandle handle) const;
    const CContractInfo* GetTradeContractByCode(const char* code) const;
    TradeHandle FindTradeContract(const char* code) const;
    double GetPriceTick(TradeHandle handle) const;
    // tick * (int)(price / tick + 0.5); 0 when the contract is not tradable.
    double RoundToTick(TradeHandle handle, double price) const;
    int GetDefaultVolume(TradeHandle handle) const;
    int GetDefaultCloseVolume(TradeHandle handle) const;

    // Position direction '2' long, '3' short. Offset '1' counts every matching position, '3'
    // only today's, anything else none.
    int GetClosableVolume(TradeHandle handle, char posDirection, char hedge, char offset) const;
    // Side is the opening order's direction: '0' long positions, '1' short ones.
    int PositionVolume(TradeHandle handle, char side, char hedge) const;
    int ClosableVolumeBySide(TradeHandle handle, char side, char hedge) const;
    // Volume of the matching positions whose rounded average price is the price. `offset`
    // (when given) becomes '3' for exactly one match that is today's, '1' otherwise, 0 none.
    int PositionVolumeAtPrice(TradeHandle handle, char side, char hedge, double price, char* offset) const;
    int ClosableVolumeAtPrice(TradeHandle handle, char side, char hedge, double price, char* offset) const;
    // Profit at `price` (the caller's last price, or previous close while there is no last).
    double GetPositionProfit(TradeHandle handle, char posDirection, char hedge, double price) const;

    static const char* GetDirectionWord(char c);
    static const char* GetOffsetWord(char c);
    static const char* GetHedgeWord(char c);

private:
    int VolumeAtPrice(TradeHandle handle, char side, char hedge, double price, char* offset, bool closable) const;
    CContractInfo* const* contracts_;
    const int* count_;
    const EArray<InvestorPosition_Lite>* positions_;
    const int* loginStage_ = nullptr;
};

inline bool SameHandle(TradeHandle a, TradeHandle b) {
    return a.market == b.market && a.category == b.category && a.contract == b.contract;
}
