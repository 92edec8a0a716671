// The condition orders' active set and its file DEALLIST.SET ("ZQDL30" and 128-byte saved
// forms). Records whose contract the trade contract table does not hold at load are kept
// whole, in their place, inactive, and written back unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "trade/tradesession.h"

#pragma pack(push, 1)
struct ConditionOrder_Save_14 {
    char Code[32];
    char Direction;
    char Offset;
    char Hedge;
    uint8_t PriceSource;
    uint8_t Consecutive;
    int8_t TriggerKind;
    uint8_t PriceKind;
    uint8_t Reserved39;
    int32_t Volume;
    int32_t PriceTicks;
    int32_t CancelSeconds;
    uint8_t Reserved52[4];
    double Trigger;
    double FixedPrice;
    double StopPrice;
    double ProfitPrice;
    double FloatStep;
    int32_t ValidDate;
    uint8_t Reserved100[4];
    uint8_t ReInput;
    uint8_t Flags;
    uint8_t Reserved106[6];
    uint16_t SetTime[8];
};
#pragma pack(pop)
static_assert(sizeof(ConditionOrder_Save_14) == 128);
static_assert(offsetof(ConditionOrder_Save_14, Trigger) == 56 && offsetof(ConditionOrder_Save_14, ValidDate) == 96);
static_assert(offsetof(ConditionOrder_Save_14, ReInput) == 104 && offsetof(ConditionOrder_Save_14, SetTime) == 112);

struct ConditionOrder {
    ConditionOrder_Save_14 saved;
    TradeHandle Contract{255, 255, 0xFFFF};
    bool resolved = false;  // false: contract unknown at load, held as read and never armed
    // The order's identity while the program runs (never saved); 0 until first asked for.
    uint32_t serial = 0;
};

// The price trigger (kinds 0 at or above, 1 at or below) of an order on a quote: the watched
// series (last, bid 1 or ask 1; a missing bid or ask uses the last price) must meet the level
// on the current quote and on Consecutive - 1 earlier ones (at most 5; an earlier 0 fails).
bool PriceConditionHolds(const ConditionOrder_Save_14& order, const REALDATA& real, const REALDATAEX* history,
                         double scale);
// Seconds of the day as hhmmss numbers: a time trigger at g fires when e < g <= d, where d
// is now and e one minute before (-1 when that minute lies on the previous day).
bool TimeConditionHolds(int g, int d, int e);
// The hhmmss number of a CTime32 (its date ignored) and the window of `now` (e, d).
int Time32Hms(uint32_t t);
void TimeWindow(uint32_t now, int& e, int& d);

class ConditionOrderStore {
public:
    static constexpr char kMagic[7] = "ZQDL30";
    explicit ConditionOrderStore(TradeSession& session) : s_(session) {}

    std::vector<ConditionOrder> orders;
    // The serial of the order at an index (given on first use; 0 for an index out of range),
    // and the index of the order with a serial (-1 when it is gone). Rows of the lists keep
    // serials, so an order that moved or left the set while a list showed is found again or
    // not at all.
    uint32_t SerialOf(size_t index);
    int IndexOfSerial(uint32_t serial) const;
    std::string Path() const;
    // Drops expired day orders only; a file with another magic is moved aside to .bad.
    void Load(int tradeDate);
    // Written whole; nothing while the contract table is empty. A failed write is told
    // ("写文件失败，条件单无法保存。") and the file keeps what it held: false.
    bool Save();
    // Message boxes (text, caption, flags) -> answer; a top-most box of its own when empty.
    std::function<int(const std::string&, const char*, unsigned)> box;

    // The triggered log Dealed.dat ("ZQDD13"): a fired order (bytes 0-111, Flags bit 1 when
    // fired by hand, the moment of firing in SetTime) is appended; a file with another
    // beginning is moved aside first. Reading gives the last 100 records, oldest first, and
    // cuts a log of more than 150 records to those 100.
    static constexpr char kLogMagic[7] = "ZQDD13";
    std::string LogPath() const;
    bool AppendFired(const ConditionOrder_Save_14& order, bool byHand, const uint16_t (&firedAt)[8]);
    std::vector<ConditionOrder_Save_14> ReadFiredLog();
    // Takes the log's last record off when it is this order's firing at `firedAt` (an order
    // given back unsent); false otherwise.
    bool TakeBackFired(const ConditionOrder_Save_14& order, const uint16_t (&firedAt)[8]);

private:
    TradeSession& s_;
    uint32_t nextSerial_ = 1;
};
