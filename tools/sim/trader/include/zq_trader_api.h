// The trader-library interface: the 40 entry points a broker's trader library exports, in the
// slot order of the terminal's binding table, with their export names and alternatives. Every
// answer is posted later to the window given at login as message 2566 (wParam = reply kind |
// status << 16). Function types only: no record layouts and no platform header.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The simulator's library answers with its own ZQ_TRADER_VERSION, which defaults to 30 as well but
// is not tied to this constant, so the two are changed separately.
#define ZQ_TRADER_API_VERSION 30
// WM_USER is 1024, and 1024 + 1542 = 2566. The number is also an argument of TradeInitialize, and
// the simulator's library posts with the number it was given there.
#define ZQ_TRADER_REPLY_MSG 2566u /* WM_USER + 1542 */
// Sizes both name tables below; an entry's index is its slot, so the order of the entries is part
// of the interface.
#define ZQ_TRADER_SLOT_COUNT 40
// A library may end at slot 27: the ZQ_TRADER_MIN build of the simulator's library leaves out
// GetExchangeID (28) and everything after it.
#define ZQ_TRADER_REQUIRED_SLOTS 28 /* slots 0..27 must all be bound */

/* Fixed results of TradeInitialize. */
#define ZQ_TRADER_ERR_LIBRARY 0x7ffffffa  /* library file VUZererU2V.dll missing or wrong */
// The simulator's library returns this when it finds no way to post messages or cannot connect to
// its back end.
#define ZQ_TRADER_ERR_INIT 0x7ffffffb     /* trade initialisation failed */
#define ZQ_TRADER_ERR_LOGIN 0x7ffffffc    /* login failed */
// In the simulator's library this covers a missing or overlong login text, and also a request
// whose result does not arrive in time.
#define ZQ_TRADER_ERR_INTERNAL 0x7ffffffd /* internal error */
#define ZQ_TRADER_ERR_MEMORY 0x7ffffffe   /* out of memory */

/* Texts are NUL-terminated GBK; flags are one ASCII byte; prices doubles; volumes ints;
   records are passed as pointers to the trader records; hwnd is the window handle. */
typedef int (*ZqGetTraderDllVersion)(void);                                      /* 0 */
typedef int (*ZqGetNameOfTradeSystem)(char* name);                               /* 1 */
// With NULL the return value is the kind itself: in the simulator's library that of the logged-in
// account, or the configured one when no account is logged in.
typedef int (*ZqGetShortNameOfTradeSystem)(char* shortName);                     /* 2: NULL -> kind */
typedef int (*ZqGetServerCount)(void);                                           /* 3 */
typedef int (*ZqGetServerName)(int index, char* name, int size);                 /* 4 */
// 0 means success. The simulator's library accepts at most 31 bytes of account, 47 of password and
// 15 of dynamic password, and a second login first closes the link of the one before.
typedef int (*ZqTradeInitialize)(void* hwnd, uint32_t msg, int server, const char* account,
                                 const char* password, const char* dynamicPassword,
                                 const char* consignIni);                        /* 5 */
// The simulator's library joins its posting thread before this returns, so no reply is posted
// afterwards until the next login.
typedef int (*ZqTradeFinalize)(void);                                            /* 6 */
// Takes the lParam pointer of a reply. The simulator's library hands out addresses 32 bytes inside
// its own blocks, so such a pointer must come back here and not go to free().
typedef void (*ZqTraderDllFree)(void* buffer);                                   /* 7 */
// The buffer needs 9 bytes: eight digits and the NUL.
typedef int (*ZqGetTradeDate)(char* yyyymmdd);                                   /* 8 */
// The simulator's library writes up to 64, 16 and 48 bytes, each with its NUL, and skips a field
// whose pointer is NULL.
typedef int (*ZqGetInvestor)(char* name, char* id, char* password);              /* 9 */
typedef int (*ZqQueryMoneyHistory)(const char* from, const char* to);            /* 10 */
typedef int (*ZqQuerySettlementInfo)(const char* date, int kind, int chain);     /* 11 */
typedef int (*ZqSettlementInfoConfirm)(void);                                    /* 12 */
typedef int (*ZqQueryContract)(void);                                            /* 13 */
typedef int (*ZqQueryMaxOrderVolume)(const char* code, const void* exchangeRecord, double price,
                                     char direction, char offset, char hedge);   /* 14 */
// The message buffer works both ways in the simulator's library: its text is sent with the order
// and may be replaced by the answer, so it must hold a terminated text on entry.
typedef int (*ZqOrderInsert)(const char* code, const void* exchangeRecord, double price, int volume,
                             char direction, char offset, char hedge, char priceType,
                             char* reference /* 16 bytes */, char* message /* 1024 bytes */); /* 15 */
typedef int (*ZqOrderAction)(const void* order, const char* note);               /* 16 */
typedef int (*ZqQueryTradeStatistics)(void);                                     /* 17 */
typedef int (*ZqQueryTradingAccount)(const char* tradingDay, int chain);         /* 18 */
typedef int (*ZqQueryInvestorPosition)(int chain);                               /* 19 */
typedef int (*ZqQuerySinglePosition)(const void* position, char direction, char hedge, int one); /* 20 */
typedef int (*ZqQueryTrade)(const char* from, const char* to, int chain);        /* 21 */
typedef int (*ZqQueryOrder)(int chain);                                          /* 22 */
typedef int (*ZqQuerySingleOrder)(void);                                         /* 23 */
typedef int (*ZqChangePassword)(int kind, const char* oldPassword, const char* newPassword); /* 24 */
// The simulator's library answers 1 for NULL, for an empty text and for a record that starts with
// the exchange "SHFE", and 0 for other records.
typedef int (*ZqProcessCloseToday)(const void* contractOrEmptyText);             /* 25 */
typedef int (*ZqQueryInvestorPositionDetail)(void);                              /* 26 */
typedef int (*ZqQueryBrokerNotice)(void);                                        /* 27 */
// A caller can count up from 0 until the result is not 0; the simulator's library then returns -1
// and an empty text.
typedef int (*ZqGetExchangeID)(int index, char* exchangeId);                     /* 28 */
typedef int (*ZqExecOrderInsert)(const char* code, const void* exchangeRecord, int volume, char offset,
                                 char hedge, char action, char side, char keepPosition,
                                 char closeFlag);                                /* 29 */
typedef int (*ZqExecOrderAction)(const void* execOrder);                         /* 30 */
typedef int (*ZqQueryExecOrder)(int chain);                                      /* 31 */
typedef int (*ZqQueryBank)(void);                                                /* 32 */
typedef int (*ZqQueryBankAccount)(void);                                         /* 33 */
typedef int (*ZqQueryBankBalance)(const void* bank, const char* account, const char* fundsPassword,
                                  const char* bankPassword, const char* extra);  /* 34 */
typedef int (*ZqQueryBankTransferDetail)(const void* bank, const char* account); /* 35 */
typedef int (*ZqQueryFutureToBankLimit)(const void* bank, const char* secondId); /* 36 */
typedef int (*ZqTransferBankToFuture)(const void* bank, const char* account, const char* fundsPassword,
                                      const char* bankPassword, double amount, const char* extra); /* 37 */
typedef int (*ZqTransferFutureToBank)(const void* bank, const char* account, const char* fundsPassword,
                                      const char* bankPassword, double amount, const char* extra); /* 38 */
typedef int (*ZqQueryCFMMC)(void);                                               /* 39 */

/* Export names by slot; the alternative is tried when the first name is missing (slots 4-6). */
static const char* const ZQ_TRADER_EXPORTS[ZQ_TRADER_SLOT_COUNT] = {
    "GetTraderDllVersion", "GetNameOfTradeSystem", "GetShortNameOfTradeSystem", "GetServerCount",
    "GetServerName", "TradeInitialize", "TradeFinalize", "TraderDllFree", "GetTradeDate", "GetInvestor",
    "QueryMoneyHistory", "QuerySettlementInfo", "SettlementInfoConfirm", "QueryContract",
    "QueryMaxOrderVolume", "OrderInsert", "OrderAction", "QueryTradeStatistics", "QueryTradingAccount",
    "QueryInvestorPosition", "QuerySinglePosition", "QueryTrade", "QueryOrder", "QuerySingleOrder",
    "ChangePassword", "ProcessCloseToday", "QueryInvestorPositionDetail", "QueryBrokerNotice",
    "GetExchangeID", "ExecOrderInsert", "ExecOrderAction", "QueryExecOrder", "QueryBank",
    "QueryBankAccount", "QueryBankBalance", "QueryBankTransferDetail", "QueryFutureToBankLimit",
    "TransferBankToFuture", "TransferFutureToBank", "QueryCFMMC"};
// Runs parallel to the table above, and 0 is a null pointer meaning no second name. For slot 5,
// "TradeInitialize" is looked up first and "Initialize" after it.
static const char* const ZQ_TRADER_ALTERNATIVES[ZQ_TRADER_SLOT_COUNT] = {
    0, 0, 0, 0, "GetTradeServerName", "Initialize", "Finalize", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

#ifdef __cplusplus
}
#endif
