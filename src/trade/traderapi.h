// The binding of the broker's trader library: 40 entry points looked up by name into one
// process-wide table. Slots 0-27 are required, 28-39 optional (callers test them).
#pragma once

#include "zq_trader_api.h"

struct TraderApi {
    ZqGetTraderDllVersion GetTraderDllVersion;
    ZqGetNameOfTradeSystem GetNameOfTradeSystem;
    ZqGetShortNameOfTradeSystem GetShortNameOfTradeSystem;
    ZqGetServerCount GetServerCount;
    ZqGetServerName GetServerName;
    ZqTradeInitialize TradeInitialize;
    ZqTradeFinalize TradeFinalize;
    ZqTraderDllFree TraderDllFree;
    ZqGetTradeDate GetTradeDate;
    ZqGetInvestor GetInvestor;
    ZqQueryMoneyHistory QueryMoneyHistory;
    ZqQuerySettlementInfo QuerySettlementInfo;
    ZqSettlementInfoConfirm SettlementInfoConfirm;
    ZqQueryContract QueryContract;
    ZqQueryMaxOrderVolume QueryMaxOrderVolume;
    ZqOrderInsert OrderInsert;
    ZqOrderAction OrderAction;
    ZqQueryTradeStatistics QueryTradeStatistics;
    ZqQueryTradingAccount QueryTradingAccount;
    ZqQueryInvestorPosition QueryInvestorPosition;
    ZqQuerySinglePosition QuerySinglePosition;
    ZqQueryTrade QueryTrade;
    ZqQueryOrder QueryOrder;
    ZqQuerySingleOrder QuerySingleOrder;
    ZqChangePassword ChangePassword;
    ZqProcessCloseToday ProcessCloseToday;
    ZqQueryInvestorPositionDetail QueryInvestorPositionDetail;
    ZqQueryBrokerNotice QueryBrokerNotice;
    ZqGetExchangeID GetExchangeID;
    ZqExecOrderInsert ExecOrderInsert;
    ZqExecOrderAction ExecOrderAction;
    ZqQueryExecOrder QueryExecOrder;
    ZqQueryBank QueryBank;
    ZqQueryBankAccount QueryBankAccount;
    ZqQueryBankBalance QueryBankBalance;
    ZqQueryBankTransferDetail QueryBankTransferDetail;
    ZqQueryFutureToBankLimit QueryFutureToBankLimit;
    ZqTransferBankToFuture TransferBankToFuture;
    ZqTransferFutureToBank TransferFutureToBank;
    ZqQueryCFMMC QueryCFMMC;

    // Slot i as an untyped address (0 <= i < 40).
    void* Slot(int i) const;
    void SetSlot(int i, void* address);
    void Clear();
    bool Bound() const { return GetTraderDllVersion != nullptr; }
};
static_assert(sizeof(TraderApi) == ZQ_TRADER_SLOT_COUNT * sizeof(void*));

// The process-wide table (zero at start).
TraderApi& GetTraderApi();

// An order the bound library took: OrderInsert returned 0 with a reference. The call's own
// arguments, valid during the observer's call only.
struct SentOrderCall {
    const char* code;
    const void* exchangeRecord;  // begins with the exchange id (8 bytes)
    double price;
    int volume;
    char direction, offset, hedge, priceType;
    const char* orderRef;
};
using OrderSentObserver = void (*)(void* context, const SentOrderCall& call);
// The observer of every order the library bound by LoadTraderApi takes, called on the
// sending thread as OrderInsert returns, before its caller goes on; null stops it.
void SetOrderSentObserver(OrderSentObserver observer, void* context);
// The current observer's context (null when none).
void* OrderSentObserverContext();

// The seat index the main frame holds (the seat chosen in the login panel); -1 at start.
int& TradeSeatIndex();

// True when `path`, a file the trader library names in a reply, lies inside the program folder
// (the library's own folder, or a folder below it): only such files are deleted once read.
bool InTraderLibraryFolder(const char* path);

// Binds ZaVidezo.dll and then the trader library of the seat in TradeSeatIndex(), both from
// the program folder. False without a message (table unchanged) when a library cannot be
// loaded or the seat's library name is not a plain file name; false with a box and a cleared
// table when a required entry point is missing or the version is not 30.
bool LoadTraderApi();
