// The trade session of the main window: the trader-reply dispatcher and the stores it keeps
// current (orders, trades, exercise orders, positions, banks, the contract table), the trade
// journal, and the session flags the trade Parts share. The main window owns one and forwards
// its TMFrame members to it; everything runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "public/earray.h"
#include "trade/loopcall.h"
#include "trade/optionshortcuts.h"
#include "trade/sessionfiles.h"
#include "trade/tradefacade.h"
#include "trade/stoporders.h"
#include "trade/tradehooks.h"
#include "trade/traderapi.h"
#include "trade/traderrecords.h"
#include "win/base.h"

struct IDS;
struct REALDATA;
struct REALDATAEX;

constexpr win::UINT UM_TRADER_REPLY = 0x0400 + 1542;
constexpr win::UINT UM_ORDER_LINES = 0x0400 + 1541;
constexpr win::UINT UM_END_ORDER_DRAG = 0x0400 + 1609;
constexpr win::UINT UM_STATEMENT_ERROR = 0x0400 + 2501;

// The reply kinds of message 2566.
enum TraderReply : int {
    kReplyConnectionState = 2, kReplyLoginProgress = 3, kReplySettlementInfo = 4,
    kReplySettlementConfirmed = 5, kReplyOrderInsertError = 6, kReplyOrderActionError = 7,
    kReplyInstrument = 8, kReplyLoginDone = 9, kReplyTradingAccount = 10, kReplyInvestorPosition = 11,
    kReplyTrade = 12, kReplyOrder = 13, kReplyPasswordChanged = 14, kReplyMaxOrderVolume = 15,
    kReplySinglePosition = 16, kReplyMoneyHistory = 17, kReplyOrderReturn = 21, kReplyTradeReturn = 22,
    kReplyBank = 23, kReplyBankBalance = 24, kReplyBankTransferDetail = 25, kReplyBankToFuture = 26,
    kReplyFutureToBank = 27, kReplyBrokerNotice = 28, kReplySystemMessage = 29, kReplyExchangeStatus = 30,
    kReplyCFMMC = 35, kReplyFutureToBankLimit = 36, kReplyBankAccount = 37, kReplyBankAccountUpdate = 38,
    kReplyExecOrderInsertError = 45, kReplyExecOrderActionError = 46, kReplyExecOrder = 47,
    kReplyExecOrderReturn = 48,
};

// What the terminal says when the broker link is down and a request of the user's was not sent
// (a warning box; nothing reached the broker): an order, a modification, a cancel.
inline constexpr char kLinkDownOrderText[] = "交易服务器已断开，委托未发送。正在自动重连，请等待...  ";
inline constexpr char kLinkDownModifyText[] = "交易服务器已断开，改单未发送。正在自动重连，请等待...  ";
inline constexpr char kLinkDownCancelText[] = "交易服务器已断开，撤单未发送。正在自动重连，请等待...  ";
// The trader library's refusal of a request it could not put on the link at all ("未登录"):
// the broker never saw it, so it may be made again once the link is back.
bool RefusedUnsentByLink(const char* text);

// The trading settings the session reads (filled from the account's Consign.ini by the trade
// window set-up, or by a test).
struct TradeSettings {
    int simpleUI = 1;
    bool playDealSound = false;
    std::string dealSound = ".\\成交.wav";
    bool resortTrade = true;  // ..\cfg\NightTrade.ini [Option] ResortTrade
    int beginMinute = 1200;   // [Option] BeginMinute
    // The account's Consign.ini trading keys the journal's settings line records (code 3004),
    // with their defaults.
    int expressOrder = 0, directCancelOrder = 1, resetToNow = 0, resetToOpen = 1, autopending1 = 0;
    int defaultPrice = 0, autoAdjustPrice = 0;
    char hedgeFlag = '1';  // hedge flag of new orders
    int priceOffset = 0, timeOut = 5, reInputOrder = 1;
    int stopTriggerMethodL = 0, stopTrigger = 2, stopLPrice = 0, priceOffsetS = 0, timeOutS = 5, reInputOrderS = 1;
    int stopTriggerMethodP = 1, stopTriggerP = 1, stopPPrice = 0, priceOffsetSSell = 0;
    int stopExpiredDefault = 1;
    // The rest of the account's trading keys, read with the ones above when the logged-in
    // window is set up.
    int clickOrderToClose = 1, fastClosePosition = 0, resetUI = 1, useLastClose = 0;
    int actionOnLimit = 0, actionOnLimitS = 0;
    int syncContract = 1, manualOffset = 0, focusInputOrder = 3, refreshPrice = 0;
    int autoCancleOrder = 0, orderColor = 0;
    int showEmbeddedOrderPanel = 1, autoLongOrderPanel = 1, autoHideOrderPanelWhenCallUp = 1;
    int priceOffsetReInOrder = 0, priceOffsetReInOrderS = 0;
};

#pragma pack(push, 1)
struct ContractNameList {
    char name[32];
    uint8_t isOption;
};
#pragma pack(pop)
static_assert(sizeof(ContractNameList) == 33);

struct ShortContractName {
    char code[8];
    char name[32];
};
static_assert(sizeof(ShortContractName) == 40);

class TradeSession {
public:
    TradeSession(TradeHooks& hooks, TradeWindowFacade& window);
    ~TradeSession();
    TradeSession(const TradeSession&) = delete;
    TradeSession& operator=(const TradeSession&) = delete;

    // The main window (replies are posted to it, WM_USER+1541 goes to it).
    void SetMainWindow(win::HWND hwnd) { mainWnd_ = hwnd; }
    TradeSettings& Settings() { return settings_; }

    // ---- the dispatcher ----
    // TMFrame::OnTraderReply: one message 2566; always 0.
    int OnTraderReply(win::WPARAM wParam, win::LPARAM lParam);

    // ---- the login chain ----
    // "确认" (also "认可") of the trade window's message area: the chain's steps 1, 2, 7 and 8;
    // step 20 belongs to the order tasks.
    void XPButton19Click();

    // ---- session state ----
    int loginStep = 0;           // Panel11's Tag
    // The two digit flags of the login-done record: first in the low 16 bits, second in the
    // high 16 bits (XPRichEdit1's Tag).
    int settlementFlags = 0;
    // The program's version number, major * 10000000 + minor * 10000 + build.
    unsigned programVersion = 0;
    bool autoRelogin = false;
    bool autoOrdersArmed = false;
    int refreshInFlight = 0;     // XPButton4's Tag
    // The refresh has reached its last step and asked for the funds: only that answer ends it.
    // Funds asked for by an order panel while the refresh walks the lists answer too, and must
    // not end it before its trades and positions have been asked for.
    bool refreshFundsAsked = false;
    // The tick of the last user query of the lists or the query page (0: none yet; the
    // reconnect clears it).
    uint32_t lastQueryTick = 0;
    int connectionState = 0;     // Splitter2's Tag
    // The broker link is down (a lost-link report, until the library says it is back): what
    // would go to the broker is refused or waits.
    bool LinkDown() const { return connectionState < 0; }
    // The automatic orders wait: from a lost link until the reconnect's refresh has brought the
    // day's orders and the positions again, so that they are tested and sent only against the
    // account as the broker holds it. Their end calls TradeHooks::OnLinkRestored.
    bool AutoOrdersHeld() const { return linkPause_ != LinkPause::None; }
    int withdrawalFloor = 0;     // PanelBank's Tag
    int orderEntryMode = 1;      // 0 order-panel tabs, 1 embedded order area
    int queryFileFlag = 0;       // XPButton27's Tag
    win::HWND statisticsDialog = nullptr;  // the statistics dialog while it is open
    bool cfmmcFormOpen = false;
    bool tradeWindowVisible = true;
    int queryTab = 0;            // XPTabControl2's index on the query page
    // List filters and modes: "可撤" on the order and exercise lists; trade list mode
    // 0 "成交明细", 1 "按委托汇总", 2 "按合约汇总".
    bool ordersWorkingOnly = false;
    bool execPendingOnly = false;
    int tradeListMode = 0;

    // ---- stores ----
    EArray<CZorqOrderField> orders{128, 128};
    EArray<Trade_Lite> trades{256, 256};
    EArray<CZorqExecOrderField> execOrders{128, 128};
    EArray<InvestorPosition_Lite> positions{16, 16};
    EArray<CZorqTransferBankField> banks{4, 4};
    EArray<ContractNameList> productNames{64, 64};
    EArray<ShortContractName> shortcuts{32, 32};
    bool orderMemFail = false, tradeMemFail = false, execMemFail = false, positionMemFail = false;
    std::vector<CZorqInstrumentField> instrumentsFilling;
    std::vector<CZorqInstrumentField> instruments;  // TMFrame::Instruments
    CContractInfo* contracts = nullptr;             // the contract table, sorted by quote handle
    int contractCount = 0;

    // Store operations.
    int AddOrder(const CZorqOrderField& record);
    void FindOrderSysID(const char* orderRef, char* out) const;
    int FindOrder(const char* orderRef) const;
    // The volume of the stored trades of an order reference.
    int TradedVolumeOf(const char* orderRef) const;
    const CContractInfo* FindTradeContract(const char* code) const;
    // The contract record of a trader contract found on the quote side (name record `hit`):
    // its texts and figures, the account's per-product defaults and automatic stops.
    void ContractFromInstrument(const CZorqInstrumentField& instrument, const IDS* hit, CContractInfo& out);
    // The records of the listed trader contracts that the markets with extended names hold,
    // in list order (a code found in none is left out).
    std::vector<CContractInfo> BuildContractTable(const std::vector<CZorqInstrumentField>& list);
    bool NeedsCloseToday(const CContractInfo& c) const;
    std::string ProductCodeOf(const CContractInfo& c);
    // The account's automatic stop of a contract's product (Consign.ini [AutoBuyStop] and
    // [AutoSellStop], "stop,profit,auto"): tick counts for futures, price distances for
    // options; the other kind's fields are cleared, an entry without a stop is not automatic.
    void ApplyAutoStopSetting(CContractInfo& c, bool option);
    std::string FormatProductName(const CContractInfo& c);
    int ClosableVolume(const char* code, char direction, int& part, int& frozen) const;
    void FreeContractTable();
    void ClearStores();
    void LoadContractShortcuts();
    // The shortcut array to the account's [ShortCut], the section emptied first.
    void SaveContractShortcuts();
    // The quick-operation keys of the account (read at every login, defaults when none).
    OptionShortcuts optionShortcuts;
    void LoadOptionShortcuts();

    // Positions and frozen volumes.
    void SumTodayTrades(const char* code, char direction, char hedge, int mode, int positionVolume,
                        int& volume, double& price) const;
    void RecalcFrozenVolumes();
    void RecalcFrozenForOrder(const CZorqOrderField& order);
    void RecalcFrozenForExecOrder(const CZorqExecOrderField& exec);
    void ApplySinglePosition(const CZorqInvestorPositionField& rec);

    // Stop lists and stop files (account folder\stoporder\<code><direction><hedge>.sto).
    bool PositionAddStop(int index, int volume, double stop, double trailing, double profit, double reference,
                         int dayFlag);
    bool TrimStops(int index);
    void ReleaseAllStopOrders();
    int SaveStopOrders(int index, bool journal);  // index -1: every position
    // complete: the position query ended without a lost record (only then are the files of
    // positions that are gone deleted).
    int LoadStopOrders(int tradeDay, bool complete);
    void JournalStopOrders();
    std::string StopFilePath(const InvestorPosition_Lite& p) const;
    double LastPriceOf(TradeHandle h) const;
    // The last price, else the previous close before the first trade (0: neither).
    double ReferencePriceOf(TradeHandle h) const;

    // Trade time order (night-session trades first when ResortTrade is on).
    bool TradeTimeLess(const char* a, const char* b) const;

    // ---- the trade journal ----
    int journalHandle = 0;  // TMFrame::JournalHandle
    bool OpenJournal(const char* investorId, int day);
    void CloseJournal();
    void DeleteOldJournals(unsigned tradingDay);
    void JournalDiskFree();
    void WriteJournal(int code, const char* text);
    void WriteJournalPair(int code, const char* prefix, const char* text);
    void JournalDump(int code, const std::vector<std::string>& lines);
    // Snapshots: the trading settings (3004); the quote at a trigger (3003: last, bid 1 with
    // its volume, ask 1 with its volume, then the recent last, bid and ask prices position by
    // position; history may be null); the condition orders in their 128-byte stored form,
    // written from the last to the first (3007); one product's automatic stop default (3018,
    // side '3' for the short side, '2' for the long side).
    void JournalTradeSettings();
    void JournalTriggerQuote(const CContractInfo& contract, const REALDATA& real, const REALDATAEX* history);
    void JournalConditionOrders(const std::vector<const void*>& stored);
    static std::string ConditionOrderLine(const void* stored);
    void JournalAutoStopTicks(const char* code, bool shortSide, unsigned stop, unsigned profit, unsigned trail);
    void JournalAutoStopPrices(const char* code, bool shortSide, double stop, double profit, unsigned trail);
    // The journal and daily-file steps of login done: old journals cleared and the trading
    // day's journal opened (false, with the journal's own box, when it cannot be), the push
    // link state and the disk space, the day's ordrtime.ini and scriptorder.ini started
    // afresh, the margin-monitoring-centre query once per trading day, the version and the
    // "loaded" marks of the automatic orders. `version` is major * 10000000 + minor * 10000 +
    // build.
    bool LoginDoneJournal(bool pushClient, unsigned version);
    bool CancelOrderFromPanel(const CZorqOrderField& order);
    // refOut: the new order's reference when it was accepted.
    bool ReinsertOrder(const CZorqOrderField& order, double newPrice, int newVolume, std::string* refOut = nullptr);

    // ---- orders sent ----
    // An order the library took (its reference came back from OrderInsert): it goes into the
    // order store as a sent order ("正在申报") before any reply about it is handled, so that it
    // is listed even when no answer ever comes; its returns and the next order query settle
    // it. Stored when the next message 2566 is handled (the session posts one of kind 0,
    // which the dispatcher otherwise ignores), never inside the sender's own call.
    void OnOrderSent(const SentOrderCall& call);
    void ApplySentOrders();
    // The sent orders not stored yet (see OnOrderSent).
    const std::vector<CZorqOrderField>& SentOrdersWaiting() const { return sentOrders_; }
    // The order store is emptied for a query: what the query brings settles the sent orders.
    void ForgetSentOrders();

    // ---- the session's files ----
    // Hands the insert times and stop files collected from the replies to their writer (at
    // most every 200 ms while replies come, once they stop, at logout and when the session
    // goes); with `wait`, until they are written.
    void FlushSessionFiles(bool wait = false);
    // SaveStopOrders for the reply path: the stop files of the position (index -1 every one)
    // are written with the next flush.
    void QueueStopOrders(int index, bool journal);

    // The account folder of the logged-in investor (set from the login-done reply), and the
    // end of the session (logout).
    bool SetAccountFromLibrary();
    void EndSession();
    std::string AccountConsignPath() const;

    // The Contract.dat handle of the contract query in progress (-1 none).
    int contractFile = -1;

private:
    TraderApi& api() const { return GetTraderApi(); }
    void HandBack(win::LPARAM lParam);
    void Post(win::WPARAM wParam, win::LPARAM lParam);
    void PostOrderLinesChanged();
    int Box(const std::string& text, const char* caption, win::UINT flags);
    std::string TakeFileText(const char* path);
    // False (no text) for a file above 16 MB or one that cannot be read; deleted either way.
    bool TakeFileText(const char* path, std::string& out);
    bool InChain() const { return loginStep <= 10; }

    void OnConnectionState(int state);
    void OnOrderInsertError(int status, const char* text, bool execOrder);
    void OnOrderActionError(int status, win::LPARAM lParam);
    void OnInstrument(int status, win::LPARAM lParam);
    void OnInstrumentRecord(const CZorqInstrumentField& rec);
    void OnInstrumentEnd();
    void OnTradingAccount(int status, win::LPARAM lParam);
    void OnPositionReply(int status, win::LPARAM lParam);
    void OnPositionRecord(const CZorqInvestorPositionField& rec);
    void OnPositionEnd();
    void OnTradeQueryReply(int status, win::LPARAM lParam);
    void OnOrderQueryReply(int status, win::LPARAM lParam);
    void OnPasswordChanged(int status, win::LPARAM lParam);
    void OnMaxOrderVolume(int status, win::LPARAM lParam);
    void OnOrderReturn(CZorqOrderField& r);
    bool OnTradeRecord(const CZorqTradeField& rec, bool query);
    void OnExecQueryReply(int status, win::LPARAM lParam);
    void OnExecReturn(CZorqExecOrderField& e);
    void OnBank(int status, win::LPARAM lParam);
    void BankLimitQuery();
    void OnBankAccount(int status, win::LPARAM lParam);
    void OnBankAccountUpdate(win::LPARAM lParam);
    void OnExchangeStatus(win::LPARAM lParam);
    void OnLoginDone(int status, win::LPARAM lParam);
    void ChainCloseAndReset(const std::string& text);
    void ChainProgress(const char* text);
    void ShowMessageText(const std::string& text);
    bool StatementNeeded() const;
    int TradeSystemKind() const;
    void OnChainBrokerNotice(int status);
    void OnChainStatement(bool haveFile, const std::string& fileText, const char* failure);
    void OnChainSettlementConfirmed(int status, const char* failure);
    void ChainBankSteps();
    void OnChainWithdrawalFloor();
    void ForcedRelogin();

    void CopyOrder(CZorqOrderField& target, const CZorqOrderField& source) const;
public:
    // The list cells of a record by column id (the lists' refills use them too).
    std::map<int, std::string> OrderCells(const CZorqOrderField& o);
    std::map<int, std::string> TradeCells(const Trade_Lite& t);
    std::map<int, std::string> ExecCells(const CZorqExecOrderField& e);
private:
    void UpdateTradeList(int index);
    void ApplyFrozen(const CZorqOrderField& o, const std::vector<int>& entries);
    char CloseClass(const CZorqOrderField& o) const;
    void WriteAvailableCells(const std::vector<int>& entries);
    std::string IniTime(const char* file, const std::string& key);
    void WriteIniTime(const char* file, const std::string& key, const char* time);
    std::string AccountFile(const char* name) const;

    // The stop file of a position as it stands.
    std::string StopFileBytes(const InvestorPosition_Lite& p) const;
    void NoteFileChange();
    bool InsertRefused(const char* text);
    void ForgetUnanswered(const char* orderRef);

    // The automatic orders' pause over a lost link: down, then refreshing until both the orders
    // and the positions came complete after the reconnect.
    enum class LinkPause { None, Down, Refreshing };
    LinkPause linkPause_ = LinkPause::None;
    bool ordersBack_ = false, positionsBack_ = false;
    void NoteRefreshed(bool orders);

    TradeHooks& hooks_;
    TradeWindowFacade& window_;
    SessionFileWrites files_;
    LoopCall filesCall_{[this] { FlushSessionFiles(); }};
    // Sent orders waiting to be stored, and the references of stored ones that no reply has
    // answered yet (oldest first: a refused insert's reply names no order).
    std::vector<CZorqOrderField> sentOrders_;
    std::deque<std::string> unansweredRefs_;
    TradeSettings settings_;
    win::HWND mainWnd_ = nullptr;
    std::string account_;  // investor id of the account folder
    // Lookups over the stores (checked against the store on every use, rebuilt when stale):
    // the first order of each reference (upper case), and the trades by exchange, direction
    // and trade id.
    mutable std::unordered_map<std::string, int> orderIndex_;
    mutable int orderIndexSize_ = -1;
    std::set<std::string> tradeKeys_;
    // The trades a fill notice without a trade id brought (store indexes), waiting for the
    // trade return that names the same fill.
    std::vector<int> idlessNoticeTrades_;
    bool fromNotice_ = false;
    std::string TradeKey(const Trade_Lite& t) const;
    void RebuildOrderIndex() const;
    std::string productCode_;
};
