// The records the trader library and the terminal exchange, with their code values and the
// small tests and texts every trade list reads from them. Library records are packed and keep
// their exact sizes; Trade_Lite and InvestorPosition_Lite are the terminal's own, memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)

// The contract handle of the quote side as it sits in records: market byte, category byte,
// contract index (255, 255, 0xFFFF when the contract is unknown).
struct TradeHandle {
    uint8_t market;
    uint8_t category;
    uint16_t contract;
};
static_assert(sizeof(TradeHandle) == 4);

struct CZorqOrderField {
    char ExchangeID[8];
    char InstrumentID[32];
    uint8_t Carried40[8];
    uint8_t Carried48[16];
    char Remark[64];
    char OrderRef[13];
    char Direction;
    char Offset;
    char HedgeFlag;
    char OrderSysID[21];
    char SubmitStatus;
    char OrderStatus;
    char PriceType;
    double LimitPrice;
    int32_t Volume;
    int32_t VolumeTraded;
    int32_t VolumeLeft;
    int32_t QueueTick;
    int32_t Carried192;
    char InsertTime[9];
    char CancelTime[9];
    char TradeID[21];
    uint8_t Reserved235[5];
};
static_assert(sizeof(CZorqOrderField) == 240);
static_assert(offsetof(CZorqOrderField, OrderRef) == 128 && offsetof(CZorqOrderField, OrderSysID) == 144);
static_assert(offsetof(CZorqOrderField, LimitPrice) == 168 && offsetof(CZorqOrderField, InsertTime) == 196);
static_assert(offsetof(CZorqOrderField, TradeID) == 214);

struct CZorqInstrumentField {
    char ExchangeID[8];
    char InstrumentID[32];
    char Unused40[32];
    char Text72[32];
    char Text104[32];
    char Codes136[3];
    uint8_t Reserved139;
    int32_t Multiplier;
    int32_t Ints144[6];
    double PriceTick;
    double Double176;
    double Double184;
};
static_assert(sizeof(CZorqInstrumentField) == 192);
static_assert(offsetof(CZorqInstrumentField, Multiplier) == 140 && offsetof(CZorqInstrumentField, PriceTick) == 168);

struct CContractInfo {
    char ExchangeID[8];
    char InstrumentID[32];
    char Text40[32];
    char Text72[32];
    char Codes104[3];
    uint8_t Reserved107;
    int32_t Multiplier;
    int32_t Ints112[6];  // [0] largest volume of one order, [1] of one market order
    double PriceTick;
    double Double144;
    double Double152;
    int32_t DefVol;
    int32_t DefCloseVol;
    int32_t DefHedge;
    uint32_t BuyStopTicks;
    uint32_t SellStopTicks;
    uint32_t BuyProfitTicks;
    uint32_t SellProfitTicks;
    uint32_t BuyAutoValue;
    uint32_t SellAutoValue;
    uint8_t Reserved196[4];
    double BuyStopDistance;
    double SellStopDistance;
    double BuyProfitDistance;
    double SellProfitDistance;
    TradeHandle Handle;
    uint8_t Reserved236[4];
};
static_assert(sizeof(CContractInfo) == 240);
static_assert(offsetof(CContractInfo, DefVol) == 160 && offsetof(CContractInfo, BuyStopDistance) == 200);
static_assert(offsetof(CContractInfo, Handle) == 232);

struct CZorqExecOrderField {
    uint8_t Carried0[8];
    char InstrumentID[32];
    char ExecRef[16];
    char Remark[65];
    char HedgeFlag;
    uint8_t Carried122[2];
    char Result;
    uint8_t Carried125[3];
    char ExecTime[9];
    char CancelTime[9];
    uint8_t Carried146[22];
    uint32_t OrderNumber;
    int32_t Volume;
    uint8_t Carried176[16];
};
static_assert(sizeof(CZorqExecOrderField) == 192);
static_assert(offsetof(CZorqExecOrderField, Result) == 124 && offsetof(CZorqExecOrderField, OrderNumber) == 168);

struct CZorqTransferBankField {
    char BankID[4];
    char SecondID[5];
    char BankName[48];
    char BankAccount[32];
    char Extra[4];  // 89-92: its last byte is the record's last byte (93 bytes in all)
};
static_assert(sizeof(CZorqTransferBankField) == 93);
static_assert(offsetof(CZorqTransferBankField, BankAccount) == 57 && offsetof(CZorqTransferBankField, Extra) == 89);

struct CZorqTradeField {
    char InstrumentID[32];
    char OrderRef[13];
    char TradeID[21];
    char Direction;
    char OrderSysID[21];
    char Offset;
    char HedgeFlag;
    uint8_t Reserved90[6];
    double Price;
    int32_t Volume;
    char TradeTime[9];
    uint8_t Reserved117[3];
};
static_assert(sizeof(CZorqTradeField) == 120);
static_assert(offsetof(CZorqTradeField, OrderSysID) == 67 && offsetof(CZorqTradeField, Price) == 96);

// The leading 64 bytes of the library's position record (the part the terminal reads).
struct CZorqInvestorPositionField {
    char InstrumentID[32];
    char PosiDirection;
    char HedgeFlag;
    uint8_t PriceMode;
    uint8_t Reserved35;
    int32_t Volume;
    double OpenValue;
    double HoldingValue;
    double ReferencePrice;
};
static_assert(sizeof(CZorqInvestorPositionField) == 64);

// The funds record; when its first 136 bytes are zero the reply is a file reply whose path
// starts at byte 136.
struct CZorqTradingAccountField {
    uint8_t Head[88];
    double Available;
    uint8_t Middle[16];
    double Withdrawable;
    uint8_t Tail[16];
};
static_assert(sizeof(CZorqTradingAccountField) == 136 && offsetof(CZorqTradingAccountField, Withdrawable) == 112);

struct CZorqLoginField {
    char SettlementFlag;
    char ConfirmedFlag;
    uint8_t Carried2[30];
    char NoticePath[1];  // NUL-terminated path from byte 32 on
};
static_assert(offsetof(CZorqLoginField, NoticePath) == 32);

struct CZorqMaxOrderVolumeField {
    char InstrumentID[32];
    char Direction;
    char Offset;
    char HedgeFlag;
    uint8_t Reserved35;
    int32_t Volume;
};
static_assert(sizeof(CZorqMaxOrderVolumeField) == 40);

// 13 consecutive 32-bit words as the library hands them on.
#pragma pack(push, 1)
struct CZorqCFMMCField {
    char CompanyID[11];  // the broker's id at the centre
    char UserID[13];
    int32_t KeyID;
    char Password[24];  // the access password of this login
};
#pragma pack(pop)
static_assert(sizeof(CZorqCFMMCField) == 52 && offsetof(CZorqCFMMCField, KeyID) == 24 &&
              offsetof(CZorqCFMMCField, Password) == 28);

struct CZorqBankBalanceField {
    uint8_t Head[16];
    double Balance;
};
static_assert(sizeof(CZorqBankBalanceField) == 24);

#pragma pack(pop)

// The terminal's trade record (memory only).
struct Trade_Lite {
    char InstrumentID[32];
    char Direction;
    char Offset;
    char HedgeFlag;
    char OrderRef[13];
    char OrderSysID[21];
    char TradeID[21];
    char TradeTime[9];
    double Price;
    int32_t Volume;
};

struct StopOrderPointer;

// The terminal's position record (memory only).
struct InvestorPosition_Lite {
    char InstrumentID[32];
    char PosiDirection;
    char HedgeFlag;
    uint8_t Part;     // 0 whole, 1 older part, 2 today's part
    uint8_t Requery;  // 1 while the prices are to be asked again
    int32_t Volume;
    int32_t FrozenVolume;
    int32_t Reserved;
    double OpenPrice;
    double HoldingPrice;
    double OlderOpenPrice;
    double OlderHoldingPrice;
    StopOrderPointer* Stops;
    TradeHandle Handle;
};

// ---- codes and texts -------------------------------------------------------------------------

// Copies text into a fixed field of `width` bytes: at most width - 1 bytes and a NUL.
void CopyField(char* field, size_t width, const char* text);
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    CopyField(field, N, text);
}
// The field's text up to its NUL or its width.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::string(field, n);
}

// "买　" / "　卖" / "".
const char* DirectionText(char direction);
// "开　", "　平", "强平", "平今", "平昨" for '0'-'4'; "" otherwise.
const char* OffsetText(char offset);
// "投", "  套", "  保" for '1', '2', '3'; "" otherwise.
const char* HedgeFlagShortName(char hedge);
// The order list's status text (order status and submit status).
std::string OrderStatusText(const CZorqOrderField& order);
// True while the order can still trade or be cancelled.
bool IsOrderWorking(const CZorqOrderField& order);
// The exercise list's result text.
const char* ExecResultText(char result);
// True while the exercise order is pending (result 0, '0', 'a' or 'n').
bool IsExecOrderPending(const CZorqExecOrderField& order);
// The bank account with all but its last four characters replaced by '*'.
std::string MaskBankAccount(const char* account);
// True when a funds reply is a file reply (its first 136 bytes are zero).
bool IsFundsFileReply(const void* record);
// Prices of a position record: the multiplier is that of the contract's CContractInfo, or 0
// when the contract is not in the contract table.
void PositionPrices(const CZorqInvestorPositionField& rec, int32_t multiplier, bool inTable,
                    double& openPrice, double& holdingPrice);
// The order reference as a number (leading blanks skipped, digits only).
long long OrderRefValue(const char* ref);
// The reference with its blanks removed (the key of ordrtime.ini and eordrtime.ini).
std::string RefKey(const char* ref, size_t width);

// A cancel refusal (reply kind 7): the 13-byte order reference field, then the NUL-terminated
// error text (read up to kCancelRefusalTextMax bytes). A library may send the text alone: a
// first field that is no reference (not NUL-terminated within 13 bytes, empty, or holding
// anything but digits and spaces) is taken as the text itself, and nothing past its end is
// read. A text alone of digits and blanks only, shorter than 13 bytes, cannot be told from a
// reference: a library is taken to send a reference with its whole field. `ref` receives the
// reference (terminated; empty for a text alone).
constexpr size_t kCancelRefusalTextMax = 1024;
std::string CancelRefusalText(const char* buffer, char (&ref)[14]);
