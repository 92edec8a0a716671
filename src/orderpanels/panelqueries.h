// The order-panel manager's questions about a contract and the account: the trade record of a
// contract, rounding to its tick, closable and held volumes of the positions, and the words
// of direction, offset and hedge codes. They read the trade session's contract table and
// position store and change nothing.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/market.h"
#include "trade/tradesession.h"

class PanelQueries {
public:
    // Reads the session's tables as they are at each call.
    explicit PanelQueries(const TradeSession& session)
        : contracts_(&session.contracts), count_(&session.contractCount), positions_(&session.positions),
          loginStage_(&session.loginStep), linkState_(&session.connectionState), productNames_(&session.productNames), shortcuts_(&session.shortcuts),
          settings_(&const_cast<TradeSession&>(session).Settings()) {}
    PanelQueries(CContractInfo* const* contracts, const int* count, const EArray<InvestorPosition_Lite>* positions)
        : contracts_(contracts), count_(count), positions_(positions) {}

    // Ready for orders: the library names an investor and the login reached stage 12.
    // (The login stage read is the session's; a query object without one is never ready.)
    void SetLoginStage(const int* stage) { loginStage_ = stage; }
    bool IsTradeReady() const;
    // The broker link is down (the session's lost-link report): nothing can be sent.
    bool LinkDown() const { return linkState_ && *linkState_ < 0; }
    // The quote side's records of a contract (the market data's by default).
    std::function<const IDS*(TradeHandle)> nameRecord;
    std::function<const REALDATA*(TradeHandle)> realtimeRecord;
    const IDS* GetNameRecord(TradeHandle handle) const;
    const REALDATA* GetRealtimeRecord(TradeHandle handle) const;
    // 0 passed; 1 not ready, 8 the broker link is down, 2 not tradable, 3 no name record, 4 no quote record, 101 price off
    // the tick (0, a market order, passes), 102 above the day's upper limit, 103 below its
    // lower limit (limits the quote record gives), 201 volume below 1.
    int CheckOrder(TradeHandle handle, double price, int volume) const;
    // 102 or 103 for a price beyond the day's limits of the contract's quote record, 0 inside
    // them or without limits.
    int LimitTest(TradeHandle handle, double price) const;
    // The contract's category is outside its trading sessions by its market's clock; false
    // when that is not known (no market, no clock yet, no sessions).
    bool KnownOutOfSession(TradeHandle handle) const;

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

    // The contract's exchange tells closing today's positions from older ones (the trader
    // library's rule); false when the contract is not tradable.
    bool HasCloseToday(TradeHandle handle) const;
    // (hedge char, text) choices of a contract: "投机", "保值", and "套利" for the products of
    // Trading.ini [Business] AllowArbitrageFlag; none without an extended name record.
    using HedgeChoices = std::vector<std::pair<char, std::string>>;
    void GetHedgeChoices(TradeHandle handle, HedgeChoices& out) const;
    // The choice at the trade record's default hedge index; 0 when not tradable or out of range.
    char GetDefaultHedge(TradeHandle handle) const;
    // Consign.ini [Script] DefaultPrice as the session read it.
    int GetDefaultPriceMode() const;
    // The contract box's lists: level 1 the products (next 2); level 2 a product's contracts
    // (next 1) or an option product's series (next 3); level 3 a series' options (next 1);
    // 0 for an unknown product or level. Entries are (value, shown text).
    using ContractList = std::vector<std::pair<std::string, std::string>>;
    int GetContractList(int level, const char* text, ContractList& out) const;
    // Options and their series on the quote side, the product name of a trade record (the
    // session's by default, wired by the order entry).
    std::function<bool(TradeHandle)> isOption;
    std::function<std::string(TradeHandle)> seriesName;
    std::function<std::string(const CContractInfo&)> productName;
    // The extended name record of a contract (the market data's by default) and the
    // arbitrage-product test (Trading.ini's list by default).
    std::function<const EXTNAME*(TradeHandle)> extNameRecord;
    std::function<bool(const std::string& letters)> allowsArbitrage;
    // The account's contract shortcuts ([ShortCut]); empty without a session.
    const EArray<ShortContractName>* Shortcuts() const { return shortcuts_; }
    // The market id of the contract's market lies in 2000..2099 (FOK and FAK allowed).
    static bool IsMarketIdIn2000s(TradeHandle handle);

    static const char* GetDirectionWord(char c);
    static const char* GetOffsetWord(char c);
    static const char* GetHedgeWord(char c);

private:
    int VolumeAtPrice(TradeHandle handle, char side, char hedge, double price, char* offset, bool closable) const;
    CContractInfo* const* contracts_;
    const int* count_;
    const EArray<InvestorPosition_Lite>* positions_;
    const int* loginStage_ = nullptr;
    const int* linkState_ = nullptr;
    const EArray<ContractNameList>* productNames_ = nullptr;
    const EArray<ShortContractName>* shortcuts_ = nullptr;
    const TradeSettings* settings_ = nullptr;
};

inline bool SameHandle(TradeHandle a, TradeHandle b) {
    return a.market == b.market && a.category == b.category && a.contract == b.contract;
}
