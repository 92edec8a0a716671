// The trend series buffer: built from the contract's trend file.
#include <cmath>
#include <cstring>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "public/calchelpers.h"
#include "public/guardedheap.h"

int TrendIndexOfNow(const TMarketData& m, unsigned category) {
    if (m.status == 0) return m.GetCategoryTotalMinutes(category);
    if (m.status != 2) return 0;
    if (category >= m.marketInfo.categoryCount || category >= kMaxCategories) return 0;
    const CATEGORYINFO& c = m.marketInfo.categories[category];
    const unsigned now = static_cast<unsigned>(m.clock.hour * 60 + m.clock.minute);
    if (c.sessionCount == 0 || c.sessionStart[0] > now) return 0;
    return MinuteToBarIndex(m, now, category) + 1;
}

bool CDataAgent::BuildTrend(int agent, bool ask) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a) return false;
    a->count = 0;
    a->volumeSideA = a->volumeSideB = 0;
    a->amountSum = a->volumeSum = 0;
    if (!a->records || GuardedSize(a->records) < kTrendCapacity * static_cast<int>(sizeof(TrendRecord))) {
        if (a->records) GuardedFree(a->records);
        a->records = GuardedAllocBytes(kTrendCapacity * sizeof(TrendRecord));
        if (!a->records) return false;
        std::memset(a->records, 0, kTrendCapacity * sizeof(TrendRecord));
    }
    a->recordSize = static_cast<int32_t>(sizeof(TrendRecord));
    TrendFileHeader header;
    std::memset(&header, 0, sizeof(header));
    int count = 0;
    LoadTrend(&a->records, a->contract, count, &header, ask ? a->requestId : 0);
    a = GetDataAgent(agent);
    if (!a->records) {
        a->capacity = 0;
        return false;
    }
    a->capacity = static_cast<uint32_t>(GuardedSize(a->records)) / sizeof(TrendRecord);
    const IDS* ids = GetNameRecord(a->contract);
    if (count <= 0 || !ids || a->contract.marketIndex >= GetMarketCount()) return true;
    const TMarketData& m = *GetMarket(a->contract.marketIndex);
    REALDATA* real = GetRealRecord(a->contract);

    a->volumeSideA = header.sideVolume1;
    a->volumeSideB = header.sideVolume2;
    const int32_t refPrice = static_cast<int32_t>(IsSettlementPriceCategory(ids) ? header.prevSettle : header.prevClose);
    const int cap = TrendIndexOfNow(m, a->contract.categoryIndex) + 1;
    if (count > cap) count = cap;
    if (count > static_cast<int>(a->capacity)) count = static_cast<int>(a->capacity);

    TrendRecord* r = static_cast<TrendRecord*>(a->records);
    bool anyPrice = false;
    for (int i = 0; i < count; ++i) {
        TrendRecord& t = r[i];
        const TrendRecord* prev = i > 0 ? &r[i - 1] : nullptr;
        const bool last = i == count - 1;
        if (real) {
            if (t.high != 0 && real->highPrice != 0 && real->highPrice < t.high) real->highPrice = t.high;
            if (t.low != 0 && real->lowPrice != 0 && real->lowPrice > t.low) real->lowPrice = t.low;
            if (real->lastPrice == 0) real->lastPrice = t.price;
        }
        if (t.price != 0) anyPrice = true;
        if (t.price == 0 && count > 1) {
            if (prev) {
                t.price = prev->price;
                t.volume = prev->volume;
                t.amount = prev->amount;
                t.openInterest = prev->openInterest;
                std::memcpy(t.server2, prev->server2, sizeof(t.server2));
                t.server1 = prev->server1;
                t.average = prev->average;
            } else {
                t.price = refPrice != 0 ? refPrice : GetRefPrice(ids);
                t.volume = 0;
                t.amount = 0;
                t.openInterest = header.prevInterest != 0 ? header.prevInterest : (real ? real->prevOpenInterest : 0);
                std::memset(t.server2, 0, sizeof(t.server2));
                t.server1 = 0;
                t.average = 0;
            }
            const bool edge = i == 0 || last;
            t.open = t.high = t.low = edge ? 0 : t.price;
            t.volumeRest = t.volumePart = 0;
        }
        if (prev && !last) {
            if (t.open == 0) t.open = prev->price;
            if (t.low == 0) t.low = t.open < t.price ? t.open : t.price;
            if (t.high == 0) t.high = t.open > t.price ? t.open : t.price;
        }
        if (prev && t.volume < prev->volume) t.volume = prev->volume;
        if (!std::isfinite(t.amount)) t.amount = prev ? prev->amount : 0;
        else if (prev && t.amount < prev->amount) t.amount = prev->amount;
        if (t.average == 0) t.average = prev ? prev->average : t.price;
        t.price = calc::ValueOrZero(t.price);
        t.open = calc::ValueOrZero(t.open);
        t.high = calc::ValueOrZero(t.high);
        t.low = calc::ValueOrZero(t.low);
        t.average = calc::ValueOrZero(t.average);
    }
    if (!anyPrice || (count == 1 && r[0].open == 0)) count = 0;
    a->count = static_cast<uint32_t>(count);
    if (count == 0) {
        a->volumeSideA = a->volumeSideB = 0;
        return true;
    }
    const TrendRecord& lastRec = r[count - 1];
    const double units = ids->unitsPerHand;
    const double scale = ids->priceScale ? ids->priceScale : 1;
    switch (m.GetAvgPriceMethod()) {
    case 1:
        a->amountSum = lastRec.amount;
        a->volumeSum = lastRec.volume;
        break;
    case 2:
        a->amountSum = lastRec.average * lastRec.volume * units / scale;
        a->volumeSum = lastRec.volume;
        if (real && real->volume < a->volumeSum) real->volume = a->volumeSum;
        break;
    default:
        a->volumeSum = header.updates;
        a->amountSum = header.updates * static_cast<double>(lastRec.average) * units / scale;
        break;
    }
    return true;
}
