// The trend series buffer: built from the contract's trend file.
#include <cmath>
#include <cstring>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "public/calchelpers.h"
#include "public/guardedheap.h"
#include "public/utildata.h"

namespace {

// The average-price method of a market's trend: the test tools' choice when one is made,
// else the market's own.
int32_t TsAvgMethodOf(const TMarketData& m) {
    // A negative AveragePriceOverride means no choice was made; 0 and above replace the market's
    // method. BuildTrend and UpdateTrend both ask here, so the sums that one seeds and the other
    // extends follow the same formula.
    return AveragePriceOverride >= 0 ? AveragePriceOverride : m.GetAvgPriceMethod();
}

}  // namespace

// Index of the trend record that belongs to the market's current minute; UpdateTrend writes there
// and BuildTrend keeps nothing past it. Status 0 gives the category's full minute count, and any
// status other than 0 or 2 gives 0.
int TrendIndexOfNow(const TMarketData& m, unsigned category) {
    if (m.status == 0) return m.GetCategoryTotalMinutes(category);
    if (m.status != 2) return 0;
    // The second test guards the fixed-size categories array in case categoryCount exceeds it.
    if (category >= m.marketInfo.categoryCount || category >= kMaxCategories) return 0;
    const CATEGORYINFO& c = m.marketInfo.categories[category];
    // Minutes since midnight, the unit of sessionStart: 9:31 becomes 9 * 60 + 31 = 571.
    const unsigned now = static_cast<unsigned>(m.clock.hour * 60 + m.clock.minute);
    if (c.sessionCount == 0 || c.sessionStart[0] > now) return 0;
    // A started session gives one more than the bar index, while 0 is the answer before the first
    // session start.
    return MinuteToBarIndex(m, now, category) + 1;
}

// Rebuilds the series in one forward pass, repairing each record from the already repaired one
// before it, then seeds amountSum and volumeSum so that UpdateTrend can carry the average price
// on. False means no agent or no buffer; no loaded records, or an unknown contract or market,
// still gives true with count 0.
bool CDataAgent::BuildTrend(int agent, bool ask) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a) return false;
    a->count = 0;
    a->volumeSideA = a->volumeSideB = 0;
    a->amountSum = a->volumeSum = 0;
    // GuardedSize is compared in bytes, so a buffer that is already large enough is reused and a
    // smaller one is replaced.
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
    // The agent is looked up again after the load, and its buffer pointer is read afresh, because
    // LoadTrend received the pointer's address and can replace or clear it.
    a = GetDataAgent(agent);
    if (!a->records) {
        a->capacity = 0;
        return false;
    }
    // Capacity follows the buffer's actual size, not kTrendCapacity, since the loader may have
    // changed the buffer.
    a->capacity = static_cast<uint32_t>(GuardedSize(a->records)) / sizeof(TrendRecord);
    const IDS* ids = GetNameRecord(a->contract);
    const TMarketData* market = FindMarket(a->contract.marketIndex);
    if (count <= 0 || !ids || !market) return true;
    const TMarketData& m = *market;
    REALDATA* real = GetRealRecord(a->contract);

    a->volumeSideA = header.sideVolume1;
    a->volumeSideB = header.sideVolume2;
    const int32_t refPrice = static_cast<int32_t>(IsSettlementPriceCategory(ids) ? header.prevSettle : header.prevClose);
    // An index becomes a count here: with the current minute at index 45, records 0 to 45 stay,
    // which is 46. Later records would lie in the future.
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
            // The contract's stored quote is widened to cover the file's extremes. A zero on
            // either side means no value and must not take part, or a low of 0 would win every
            // comparison.
            if (t.high != 0 && real->highPrice != 0 && real->highPrice < t.high) real->highPrice = t.high;
            if (t.low != 0 && real->lowPrice != 0 && real->lowPrice > t.low) real->lowPrice = t.low;
            if (real->lastPrice == 0) real->lastPrice = t.price;
        }
        // Noted before the gap filling below, which would otherwise give an entirely empty series
        // prices of its own.
        if (t.price != 0) anyPrice = true;
        // A record without a price is a minute without data. It repeats the cumulative values of
        // the record before it; the first one starts from the reference price with zero totals. A
        // lone record is left alone, as there is nothing to bridge.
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
            // The first and last filled records keep zero open, high and low. For the last one
            // this lets UpdateTrend recognise that the minute has had no trade yet and take the
            // next trade's price for all three.
            const bool edge = i == 0 || last;
            t.open = t.high = t.low = edge ? 0 : t.price;
            t.volumeRest = t.volumePart = 0;
        }
        // Inner records get missing prices from their neighbours: with a previous price of 1050, a
        // price of 1056 and the rest zero, open and low become 1050 and high 1056. Open must come
        // first, as low and high are derived from it. The last record is skipped because its
        // minute may still be running.
        if (prev && !last) {
            if (t.open == 0) t.open = prev->price;
            if (t.low == 0) t.low = t.open < t.price ? t.open : t.price;
            if (t.high == 0) t.high = t.open > t.price ? t.open : t.price;
        }
        // Volume and amount are running totals, so neither may fall from one record to the next. A
        // non-finite amount is handled first because comparisons with NaN are false and would let
        // it through.
        if (prev && t.volume < prev->volume) t.volume = prev->volume;
        if (!std::isfinite(t.amount)) t.amount = prev ? prev->amount : 0;
        else if (prev && t.amount < prev->amount) t.amount = prev->amount;
        // For the first record the average starts at its price; later ones inherit, so a gap does
        // not pull the average line to zero.
        if (t.average == 0) t.average = prev ? prev->average : t.price;
        t.price = calc::ValueOrZero(t.price);
        t.open = calc::ValueOrZero(t.open);
        t.high = calc::ValueOrZero(t.high);
        t.low = calc::ValueOrZero(t.low);
        t.average = calc::ValueOrZero(t.average);
    }
    // Without one real price, or with a single record that has no open, the series counts as empty
    // and UpdateTrend starts it anew.
    if (!anyPrice || (count == 1 && r[0].open == 0)) count = 0;
    a->count = static_cast<uint32_t>(count);
    if (count == 0) {
        a->volumeSideA = a->volumeSideB = 0;
        return true;
    }
    const TrendRecord& lastRec = r[count - 1];
    const double units = ids->unitsPerHand;
    const double scale = ids->priceScale ? ids->priceScale : 1;
    // The sums are seeded so that UpdateTrend's formula gives the last average back. For method 2
    // with average 1050, volume 200, 10 units and scale 100, amountSum is 1050 * 200 * 10 / 100 =
    // 21000, and 100 * 21000 / (200 * 10) is 1050 again.
    switch (TsAvgMethodOf(m)) {
    case 1:
        a->amountSum = lastRec.amount;
        a->volumeSum = lastRec.volume;
        break;
    case 2:
        a->amountSum = lastRec.average * lastRec.volume * units / scale;
        a->volumeSum = lastRec.volume;
        // The stored quote may lag behind the file; raising its volume keeps it level with the sum
        // just seeded.
        if (real && real->volume < a->volumeSum) real->volume = a->volumeSum;
        break;
    default:
        // Here volumeSum counts updates, not volume: the average is the plain mean of trade
        // prices, each weighing the same.
        a->volumeSum = header.updates;
        a->amountSum = header.updates * static_cast<double>(lastRec.average) * units / scale;
        break;
    }
    return true;
}

namespace {

bool IsStockLikeMarket(const TMarketData& m) {
    return m.marketInfo.marketType == 0 || m.marketInfo.marketType == 6;
}

void TakeRealValues(TrendRecord& t, const REALDATA& real) {
    t.server2[0] = real.staticValues[0];
    t.server2[1] = real.staticValues[1];
    t.server1 = real.staticValues[2];
}

// Cumulative volume and amount of the current minute e from the real-time totals, where an
// earlier record may have overshot them.
void TakeTotals(TrendRecord* r, int e, const REALDATA& real) {
    // The usual case: the totals do not fall below the previous record, so they can be stored as
    // they are.
    if (e == 0 || r[e - 1].volume <= real.volume) {
        r[e].volume = real.volume;
        r[e].amount = real.amount;
    } else if (e == 1) {
        r[1].volume = r[0].volume;
        r[1].amount = r[0].amount;
    } else if (r[e - 2].volume <= real.volume) {
        // Example: totals of 500 after records of 480 and 520. The 520 is pulled back to 480 and
        // the current record gets 500, so the series rises again. If even the record two back
        // exceeds the totals, nothing is changed.
        r[e - 1].volume = r[e - 2].volume;
        r[e - 1].amount = r[e - 2].amount;
        r[e].volume = real.volume;
        r[e].amount = real.amount;
    }
}

}  // namespace

// Applies one quote to the series: it updates the current minute's record or appends it after
// filling the gap, then advances the side volumes, sums and average. True means the quote was
// examined, not that a record changed; code is set only when the series was rebuilt for want of a
// first price.
bool CDataAgent::UpdateTrend(int agent, const REALDATA* realIn, uint32_t flags, int& code) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a || !a->records || !realIn) return false;
    TMarketData* market = FindMarket(a->contract.marketIndex);
    if (!market) return false;
    TMarketData& m = *market;
    const IDS* ids = GetNameRecord(a->contract);
    if (!ids || !IsOpenNow(m)) return false;
    // A copy, because BuildTrend adjusts the contract's stored quote and realIn may point to it.
    const REALDATA real = *realIn;
    const unsigned category = a->contract.categoryIndex;
    const bool special = m.IsCategory10_130_131_200_201(category);
    const bool stockLike = IsStockLikeMarket(m);
    const int capacity = static_cast<int>(a->capacity);
    TrendRecord* r = static_cast<TrendRecord*>(a->records);
    const int n = static_cast<int>(a->count);

    // A push counts as a trade only if total volume has grown past the last record, which drops
    // repeated quotes. The special categories are let through without that growth.
    if ((flags & kPushNewTrade) && (n == 0 || r[n - 1].volume < real.volume || special)) {
        const int e = TrendIndexOfNow(m, category);
        double oiChange = 0;
        bool updated = false;
        if (e == n - 1) {
            TrendRecord& t = r[e];
            oiChange = static_cast<double>(real.openInterest) - static_cast<double>(t.openInterest);
            t.price = real.lastPrice;
            t.openInterest = real.openInterest;
            TakeRealValues(t, real);
            // TakeTotals may leave the record untouched, so a missing amount first falls back to
            // the previous total.
            if (e > 0 && t.amount <= 0.000001) t.amount = r[e - 1].amount;
            TakeTotals(r, e, real);
            if (t.open == 0) t.open = real.lastPrice;
            t.high = t.high == 0 ? real.lastPrice : (t.high > real.lastPrice ? t.high : real.lastPrice);
            t.low = t.low == 0 ? real.lastPrice : (t.low < real.lastPrice ? t.low : real.lastPrice);
            updated = true;
        } else if (e >= n && e < capacity) {
            // Minutes without trades between the last record and now become flat records, so that
            // the index keeps matching the minute. With n = 10 and e = 13, records 10 to 12 are
            // filled and 13 takes the trade.
            for (int i = n; i < e; ++i) {
                TrendRecord& f = r[i];
                std::memset(static_cast<void*>(&f), 0, sizeof f);
                if (i == 0) {
                    // The opening price serves as the first record only when the trade falls in
                    // the record right after it; otherwise the reference price does, with
                    // priceScale as the last resort for a zero.
                    int32_t price = (e == 1 && real.openPrice != 0) ? real.openPrice : GetRefPrice(ids);
                    if (price == 0) price = static_cast<int32_t>(ids->priceScale);
                    f.price = f.open = f.high = f.low = price;
                    f.openInterest = stockLike ? 0 : real.prevOpenInterest;
                    f.average = price;
                } else {
                    const TrendRecord& p = r[i - 1];
                    f.price = f.open = f.high = f.low = p.price;
                    std::memcpy(f.server2, p.server2, sizeof f.server2);
                    f.server1 = p.server1;
                    f.volume = p.volume;
                    f.amount = p.amount;
                    f.openInterest = stockLike ? 0 : p.openInterest;
                    f.average = p.average;
                }
            }
            TrendRecord& t = r[e];
            std::memset(static_cast<void*>(&t), 0, sizeof t);
            if (e > 0) {
                // Filled records repeat the earlier open interest, so this difference spans the
                // whole gap.
                oiChange = static_cast<double>(real.openInterest) - static_cast<double>(r[e - 1].openInterest);
                t.volume = r[e - 1].volume;
                t.amount = r[e - 1].amount;
            }
            t.price = real.lastPrice;
            t.openInterest = real.openInterest;
            TakeRealValues(t, real);
            TakeTotals(r, e, real);
            t.open = t.high = t.low = real.lastPrice;
            a->count = static_cast<uint32_t>(e + 1);
            updated = true;
        }
        if (updated && e >= static_cast<int>(a->count) - 1) {
            const double lastTrade = real.currentHands;
            if (m.marketInfo.marketType == 1 && e != 0 && std::fabs(oiChange) > lastTrade) {
                // The open interest moved by more than the trade: minutes were missed.
                if (QuoteDataRequests* client = GetQuoteDataRequests())
                    client->RequestTrend(a->contract.marketIndex, a->contract.contractIndex, a->requestId);
            }
            if (lastTrade > 0) {
                if (flags & kPushBuyerTrade) a->volumeSideA += static_cast<float>(lastTrade);
                else if (flags & kPushSellerTrade) a->volumeSideB += static_cast<float>(lastTrade);
                else {
                    // A trade with neither side flag is split evenly: 7 hands add 3.5 to each
                    // side.
                    a->volumeSideA += static_cast<float>(lastTrade / 2);
                    a->volumeSideB += static_cast<float>(lastTrade / 2);
                }
            }
            const double units = ids->unitsPerHand;
            const double scale = ids->priceScale ? ids->priceScale : 1;
            switch (TsAvgMethodOf(m)) {
            case 1:
                a->amountSum = real.amount;
                a->volumeSum = real.volume;
                break;
            case 2:
                // Only the volume added since the last update is valued, at the last price. Going
                // from 200 to 230 at 1060, with 10 units and scale 100, adds 1060 * 10 * 30 / 100
                // = 3180.
                if (real.volume > a->volumeSum) {
                    a->amountSum += real.lastPrice * units * (real.volume - a->volumeSum) / scale;
                    a->volumeSum = real.volume;
                }
                break;
            default:
                a->amountSum += units * real.lastPrice / scale;
                a->volumeSum += 1;
                break;
            }
            TrendRecord& t = r[e];
            if (a->volumeSum > 0 && units > 0) {
                const double avg = static_cast<double>(ids->priceScale) * a->amountSum / (a->volumeSum * units);
                // The range test comes before the cast because converting a double outside int32_t
                // is undefined. From sums of 24180 and 230, with 10 units and scale 100, the
                // result 1051.3 is cut to 1051.
                t.average = std::isfinite(avg) && std::fabs(avg) < 2147483647.0 ? static_cast<int32_t>(avg) : 0;
            } else {
                t.average = e > 0 ? r[e - 1].average : r[0].price;
            }
            // The series is rebuilt before the buffer runs full. The first test excludes buffers
            // no larger than the margin, which would otherwise be rebuilt on every trade.
            if (capacity > kAgentRebuildMargin && static_cast<int>(a->count) >= capacity - kAgentRebuildMargin) {
                BuildTrend(agent, true);
                // BuildTrend can replace or lose the buffer, so both pointers must be fetched
                // again before further use.
                a = GetDataAgent(agent);
                r = static_cast<TrendRecord*>(a->records);
            }
        }
    }
    // A first record without price can be repaired once a previous close or settlement is known.
    // The code of 100 tells the caller that the whole series was replaced, not just its last
    // record.
    if (a->records && a->count > 0 && r[0].price == 0 && (real.volume > 0 || special) &&
        (real.prevClose != 0 || real.prevSettlement != 0)) {
        BuildTrend(agent, false);
        code = 100;
    }
    return true;
}
