// The condition orders' active set and its file DEALLIST.SET ("ZQDL30" and 128-byte saved
// forms). Records whose contract the trade contract table does not hold at load are kept
// whole, in their place, inactive, and written back unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

class ConditionOrderStore {
public:
    static constexpr char kMagic[7] = "ZQDL30";
    explicit ConditionOrderStore(TradeSession& session) : s_(session) {}

    std::vector<ConditionOrder> orders;
    std::string Path() const;
    // Drops expired day orders only; a file with another magic is moved aside to .bad.
    void Load(int tradeDate);
    // Written whole; nothing while the contract table is empty. False when the write failed.
    bool Save();

private:
    TradeSession& s_;
};
