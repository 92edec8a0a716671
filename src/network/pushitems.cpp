// Push items that change a contract's data: quotes with depth (types 1 to 6), the index
// quote (10), the daily reference record (11) and option values (12). Each finds the
// contract, builds the change flags against its real-time record, keeps the short trade
// history, classifies new trades, writes the values in place and sends a class-1 notice.
#include <cmath>
#include <cstring>

#include "analytics/optionsdatacenter.h"
#include "network/itemcontractcache.h"
#include "network/pushclient.h"
#include "network/wirebytes.h"
#include "public/timerecorder.h"

namespace {

using wirebytes::Get16;

int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
double F64(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Whole part, truncated toward zero, of a volume (values beyond the 64-bit range compare by
// their saturated whole part).
int64_t Whole(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The contract of an item: the market by id and the code (terminated copy of the 21 bytes).
struct ItemContract {
    TMarketData* market = nullptr;
    unsigned marketIndex = 0;
    IDS* ids = nullptr;
    REALDATA* real = nullptr;
    REALDATAEX* realEx = nullptr;
};

// The market of a kept entry, while the entry's contract is inside the market's table.
TMarketData* MarketOfSlot(const ItemContractCache::Slot& slot) {
    TMarketData* market = FindMarket(slot.marketIndex);
    return market && slot.contractIndex < market->contractCount && market->realData ? market : nullptr;
}

// `stamped`: the item was stamped in the latency recorder, whose entry gets the contract.
bool FindItemContract(ItemContractCache& cache, uint16_t marketId, const uint8_t* codeField, ItemContract& out,
                      bool stamped = true) {
    const uint32_t epoch = ContractTablesEpoch();
    const ItemContractCache::Key key = ItemContractCache::MakeKey(marketId, codeField);
    ItemContractCache::Slot& slot = cache.Probe(key, epoch);
    TMarketData* market = slot.used ? MarketOfSlot(slot) : nullptr;
    unsigned index = slot.marketIndex;
    IDS* ids = market ? &market->contracts[slot.contractIndex] : nullptr;
    // The slot's tag matched: the contract it names must carry the item's market id and code.
    if (ids && !(ItemContractCache::MakeKey(market->marketId, ids->code) == key)) ids = nullptr;
    if (!ids) {
        index = FindMarketIndex(marketId);
        if (index >= GetMarketCount()) return false;
        market = FindMarket(index);
        if (!market) return false;
        char code[21];
        std::memcpy(code, codeField, sizeof(code));
        code[20] = 0;
        ids = FindContractByCode(code, index);
        // Kept for the next items when the record is the one at the contract's own place (as
        // every table has it) and the item spells the code as the record does (the index
        // ignores letter case, a kept slot is confirmed byte for byte); the epoch was read
        // before the look-up, so a change meanwhile drops it.
        if (ids && ids == market->contracts + ids->contractIndex && market->GetReal(ids->contractIndex) &&
            ItemContractCache::MakeKey(marketId, ids->code) == key)
            cache.Store(slot, key, epoch, static_cast<uint8_t>(index), ids->contractIndex);
    }
    if (stamped) TimeRecorder::GetInstance()->AttachValue(0, ids);
    if (!ids) return false;
    REALDATA* real = market->GetReal(ids->contractIndex);
    if (!real) return false;
    out = ItemContract{market, index, ids, real, market->GetRealEx(ids->contractIndex)};
    return true;
}

// Where an item of a type holds its code; -1 for items of no contract.
int ItemCodeAt(int type, int itemLength) {
    switch (type) {
    case 1: case 2: case 3: case 4: return itemLength >= 63 ? 42 : -1;
    case 5: case 6: return itemLength >= 67 ? 46 : -1;
    case 10: return itemLength >= 71 ? 50 : -1;
    case 11: return itemLength >= 55 ? 34 : -1;
    case 12: return itemLength >= 23 ? 2 : -1;
    default: return -1;
    }
}

// Buyer- or seller-initiated, from the last price and a bid/ask pair.
uint32_t TradeSide(int32_t last, int32_t bid, int32_t ask) {
    if (ask != 0 && ask <= last) return kChangeBuyerInitiated;
    if (bid != 0 && bid >= last) return kChangeSellerInitiated;
    if (ask == 0 && last != 0) return kChangeSellerInitiated;
    if (bid == 0 && last != 0) return kChangeBuyerInitiated;
    if (ask != 0 && bid != 0) {
        const int64_t mid = (static_cast<int64_t>(ask) + bid) / 2;
        return mid < last ? kChangeBuyerInitiated : kChangeSellerInitiated;
    }
    return 0;
}

// The market's clock after a quote, as the record's change time.
void StampChangeTime(ItemContract& c, uint32_t hhmmss) {
    c.market->AdvanceClock(hhmmss);
    const CDateTime& clock = c.market->clock;
    c.real->tickTime = static_cast<uint32_t>(clock.second & 0x3F) | static_cast<uint32_t>(clock.minute & 0x3F) << 6 |
                       static_cast<uint32_t>(clock.hour & 0x3F) << 12;
}

}  // namespace

void TRealDataClnt::PrefetchItem(const uint8_t* item, int type, int itemLength, bool records) const {
    const int codeAt = ItemCodeAt(type, itemLength);
    if (codeAt < 0) return;
    const ItemContractCache::Key key = ItemContractCache::MakeKey(Get16(item), item + codeAt);
    if (!records) {
        contractCache_.Prefetch(key);
        return;
    }
    const ItemContractCache::Slot* slot = contractCache_.Peek(key, ContractTablesEpoch());
    const TMarketData* market = slot ? MarketOfSlot(*slot) : nullptr;
    if (!market) return;
    const char* real = reinterpret_cast<const char*>(&market->realData[slot->contractIndex]);
    for (size_t at = 0; at < sizeof(REALDATA); at += 64) __builtin_prefetch(real + at, 1);
    __builtin_prefetch(real + sizeof(REALDATA) - 1, 1);
    if (market->realDataEx) {
        const char* ex = reinterpret_cast<const char*>(&market->realDataEx[slot->contractIndex]);
        __builtin_prefetch(ex, 1);
        __builtin_prefetch(ex + sizeof(REALDATAEX) - 1, 1);
    }
    const char* ids = reinterpret_cast<const char*>(&market->contracts[slot->contractIndex]);
    __builtin_prefetch(ids);
    __builtin_prefetch(ids + sizeof(IDS) - 1);
}

int TRealDataClnt::OnQuoteItem(const uint8_t* item, int depth, int type) {
    return QuoteCommon(item, depth, type, false);
}

int TRealDataClnt::OnSettledQuoteItem(const uint8_t* item, int depth, int type) {
    return QuoteCommon(item, depth, type, true);
}

int TRealDataClnt::QuoteCommon(const uint8_t* item, int depth, int, bool settled) {
    TimeRecorder::GetInstance()->Record(0, 1, 0);
    // Offsets of the two layouts: the settled one has the settlement price at 18 and every
    // later field 4 bytes further on.
    const int shift = settled ? 4 : 0;
    const int volumeAt = 18 + shift, interestAt = 26 + shift, amountAt = 30 + shift, tradeAt = 38 + shift;
    const int codeAt = 42 + shift, averageAt = 63 + shift, levelsAt = 67 + shift;
    const int length = levelsAt + 16 * depth;

    ItemContract c;
    if (!FindItemContract(contractCache_, Get16(item), item + codeAt, c)) return -2;
    QuoteLogs(item, depth, settled, *c.ids, Get16(item));

    REALDATA& r = *c.real;
    const int32_t high = I32(item + 6), low = I32(item + 10), last = I32(item + 14);
    const double volume = F64(item + volumeAt);
    const float tradeVolume = F32(item + tradeAt);
    const uint8_t* bids = item + levelsAt;
    const uint8_t* asks = item + levelsAt + 8 * depth;
    const int32_t bid1 = I32(bids), ask1 = I32(asks);
    const unsigned category = c.ids->category;

    uint32_t flags = 0;
    if (r.currentHands != 0 && Whole(tradeVolume) != Whole(r.currentHands)) flags |= kChangeTradeVolume;
    const bool lastChanged = last != r.lastPrice;
    if (lastChanged) flags |= kChangeLast;
    if (r.volume != 0 && Whole(volume) != Whole(r.volume)) flags |= kChangeVolume;
    if (settled && I32(item + 18) != r.settlementPrice) flags |= kChangeSettlement;
    if (!c.market->IsCategory10_40_120(category)) {
        if (bid1 != r.bid[0].price) flags |= kChangeBid1;
        if (ask1 != r.ask[0].price) flags |= kChangeAsk1;
        if (r.bid[0].volume != 0 && U32(bids + 4) != r.bid[0].volume) flags |= kChangeBid1Volume;
        if (r.ask[0].volume != 0 && U32(asks + 4) != r.ask[0].volume) flags |= kChangeAsk1Volume;
        for (int n = 1; n < depth; ++n) {
            if (I32(bids + 8 * n) != r.bid[n].price) flags |= kChangeBidPrices;
            if (I32(asks + 8 * n) != r.ask[n].price) flags |= kChangeAskPrices;
            if (r.bid[n].volume != 0 && U32(bids + 8 * n + 4) != r.bid[n].volume) flags |= kChangeBidVolumes;
            if (r.ask[n].volume != 0 && U32(asks + 8 * n + 4) != r.ask[n].volume) flags |= kChangeAskVolumes;
        }
    }

    if (volume > r.volume || (lastChanged && c.market->IsCategory10_130_131_200_201(category))) {
        if (c.realEx) ShiftRealDataEx(*c.realEx, r);
        flags |= kChangeNewTrade;
        // The book before this quote when it had one, else the quote's own.
        const bool oldBook = r.bid[0].price != 0 || r.ask[0].price != 0;
        flags |= oldBook ? TradeSide(last, r.bid[0].price, r.ask[0].price) : TradeSide(last, bid1, ask1);
    }

    for (int n = 0; n < depth; ++n) {
        std::memcpy(&r.bid[n], bids + 8 * n, 8);
        std::memcpy(&r.ask[n], asks + 8 * n, 8);
    }
    if (high != r.highPrice || low != r.lowPrice || lastChanged || flags != 0) StampChangeTime(c, U32(item + 2));

    r.highPrice = high;
    r.lowPrice = low;
    r.lastPrice = last;
    if (settled) r.settlementPrice = I32(item + 18);
    r.volume = volume;
    r.openInterest = U32(item + interestAt);
    r.amount = F64(item + amountAt);
    r.currentHands = tradeVolume;
    r.averagePrice = I32(item + averageAt);

    SendQuoteNotice(kPushKindQuote, STKPTR(c.ids), flags);
    return length;
}

int TRealDataClnt::OnLiteQuoteItem(const uint8_t* item) {
    TimeRecorder::GetInstance()->Record(0, 1, 0);
    ItemContract c;
    if (!FindItemContract(contractCache_, Get16(item), item + 50, c)) return -2;
    REALDATA& r = *c.real;
    const int32_t high = I32(item + 6), low = I32(item + 10), last = I32(item + 14);
    const double volume = F64(item + 18);
    const bool lastChanged = last != r.lastPrice;
    if (high != r.highPrice || low != r.lowPrice || lastChanged) StampChangeTime(c, U32(item + 2));

    uint32_t flags = 0;
    if (lastChanged) flags |= kChangeLast;
    if (r.volume != 0 && Whole(volume) != Whole(r.volume)) flags |= kChangeVolume;
    bool newTrade = false;
    if (volume > r.volume || (lastChanged && c.market->IsCategory10_130_131_200_201(c.ids->category))) {
        if (c.realEx) ShiftRealDataEx(*c.realEx, r);
        flags |= kChangeNewTrade;
        newTrade = true;
    }
    double tradeVolume = volume - r.volume;
    if (tradeVolume < -0.000001 || r.volume == 0) tradeVolume = 0;
    if (newTrade && r.currentHands != 0 && Whole(tradeVolume) != Whole(r.currentHands)) flags |= kChangeTradeVolume;

    r.highPrice = high;
    r.lowPrice = low;
    r.lastPrice = last;
    r.volume = volume;
    if (newTrade && static_cast<float>(tradeVolume) != r.currentHands) r.currentHands = static_cast<float>(tradeVolume);
    r.amount = F64(item + 26);
    std::memcpy(r.staticValues, item + 40, sizeof(r.staticValues));

    SendQuoteNotice(kPushKindQuote, STKPTR(c.ids), flags);
    return 71;
}

int TRealDataClnt::OnReferenceItem(const uint8_t* item) {
    TimeRecorder::GetInstance()->Record(0, 1, 0);
    ItemContract c;
    if (!FindItemContract(contractCache_, Get16(item), item + 34, c)) return -2;
    REALDATA& r = *c.real;
    std::memcpy(&r, item + 2, 32);
    if (r.prevSettlement == 0) r.prevSettlement = r.prevClose;
    r.baseVolume = F64(item + 55);
    SendQuoteNotice(kPushKindReference, STKPTR(c.ids), kChangeSettlement);
    return 71;
}

namespace {

// Field ids of the option record that the options data centre takes.
bool IsOptionFieldId(uint16_t id) {
    switch (id) {
    case 6:
    case 3003:
    case 3005:
    case 3006:
    case 3008:
    case 3009:
    case 3010:
    case 3011:
    case 3012:
    case 3013:
        return true;
    default:
        return false;
    }
}

}  // namespace

int TRealDataClnt::OnOptionItem(const uint8_t* item, int length) {
    ItemContract c;
    if (length < 23 || !FindItemContract(contractCache_, Get16(item), item + 2, c, false)) return -2;
    const STKPTR stock(c.ids);
    OptionsDataCenter* options = GetOptionsDataCenter();
    const int entries = (length - 23) / 10;
    for (int n = 0; n < entries; ++n) {
        const uint8_t* entry = item + 23 + 10 * n;
        const uint16_t field = Get16(entry);
        const double value = F64(entry + 2);
        if (field == 48) {
            std::memcpy(&c.real->activity, entry + 2, 8);
        } else if (field == 49) {
            std::memcpy(c.real->reserved262, entry + 2, 8);
        } else if (!IsOptionFieldId(field)) {
            return -2;  // an unknown field ends the record; nothing is sent
        } else if (options) {
            options->ApplyPushedItem(stock, field, value);
        }
    }
    SendQuoteNotice(kPushKindQuote, stock, kChangeOption);
    return length;
}
