// The tick and tick-detail series buffers: built from the contract's tick files and kept
// current by the pushed quotes of the contract.
#include <cmath>
#include <cstring>
#include <vector>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "public/calchelpers.h"
#include "public/guardedheap.h"

namespace {

// For these market types the tick's openInterest field carries the bits of a float that is kept
// from falling, and no amount and volume sums are built.
bool IsStockLike(const TMarketData& m) { return m.marketInfo.marketType == 0 || m.marketInfo.marketType == 6; }

// Null if the market is unknown, has no contract table, or the agent's contract index lies beyond
// the table, so a caller with a result can index the contract.
TMarketData* MarketOfAgent(const CDataAgent& a) {
    TMarketData* m = FindMarket(a.contract.marketIndex);
    if (!m || !m->contracts || a.contract.contractIndex >= m->contractCount) return nullptr;
    return m;
}

// Copies the bits instead of casting the pointer, which the aliasing rules forbid.
float ReadFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The market clock in calendar form as a tick time.
uint32_t NowAsTickTime(const TMarketData& m) {
    // The same conversion and cutoff as BuildTickSeries applies to the file's ticks, so pushed and
    // loaded ticks share one time scale.
    return CDateTime::FromSessionTime(m.clock, GetFridayNightCutoff(m)).ToPackedTick().Value();
}

// Makes the buffer hold `need` records; a buffer too small is freed and made again, zeroed.
bool EnsureTickRoom(CDataAgent& a, int need) {
    // Computed in 64 bits so that a large count cannot wrap before the range check. A need of 0 is
    // refused here too, which the caller uses to signal a size that is too large.
    const int64_t bytes = static_cast<int64_t>(need) * kTickRecordSize;
    if (bytes <= 0 || bytes > 0x7FFFFFFF) return false;
    // The old records are not carried over, so whatever must survive has to be copied out first.
    if (a.records && GuardedSize(a.records) < bytes) {
        GuardedFree(a.records);
        a.records = nullptr;
    }
    if (!a.records) {
        a.records = GuardedAllocBytes(static_cast<size_t>(bytes));
        if (!a.records) return false;
        std::memset(a.records, 0, static_cast<size_t>(bytes));
    }
    // Taken from the real size of the block, so a reused larger buffer keeps its full room.
    a.capacity = static_cast<uint32_t>(GuardedSize(a.records) / kTickRecordSize);
    return true;
}

bool BuildTickSeries(int agent, bool ask, bool details) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a) return false;
    a->recordSize = kTickRecordSize;
    // The ticks appended from pushes since the last build.
    std::vector<TickRecord> pushed;
    // For tick series, period counts the pushed ticks at the end of the buffer. With count 100 and
    // period 3, records 97 to 99 are saved. This must come before the buffer is replaced or loaded
    // over.
    if (a->period != 0 && a->records && a->count > 0) {
        const uint32_t n = a->period < a->count ? a->period : a->count;
        pushed.resize(n);
        std::memcpy(static_cast<void*>(pushed.data()),
                    static_cast<const char*>(a->records) + static_cast<size_t>(a->count - n) * kTickRecordSize,
                    static_cast<size_t>(n) * kTickRecordSize);
    }
    a->count = 0;
    a->period = 0;
    a->volumeSideA = a->volumeSideB = 0;
    a->amountSum = a->volumeSum = 0;

    TMarketData* m = MarketOfAgent(*a);
    int fileCount = 0;
    if (m) fileCount = details ? GetNt2Count(*m, a->contract.contractIndex) : GetTk1Count(*m, a->contract.contractIndex);
    if (fileCount < 0) fileCount = 0;
    // Room for the file, the pushed ticks that may come back and the spare records: a buffer
    // sized for the file alone would drop the newest pushed ticks and rebuild at every push.
    const int minimum = details ? kTickDetailMinCapacity : kTickMinCapacity;
    const int64_t wanted = static_cast<int64_t>(fileCount) + static_cast<int64_t>(pushed.size()) + kTickSpareRecords;
    // A count whose bytes would not fit in an int becomes 0, which EnsureTickRoom refuses.
    const int need = wanted > minimum ? (wanted > 0x7FFFFFFF / kTickRecordSize ? 0 : static_cast<int>(wanted)) : minimum;
    if (!EnsureTickRoom(*a, need)) {
        // A refused size can leave the old buffer in place; it is freed so that the pointer and
        // the capacity agree.
        if (a->records) GuardedFree(a->records);
        a->records = nullptr;
        a->capacity = 0;
        return false;
    }

    int read = 0;
    const uint32_t requester = ask ? a->requestId : 0;
    if (details) LoadNt2Ticks(&a->records, a->contract, read, requester);
    else LoadTk1Ticks(&a->records, a->contract, read, requester);
    // The loader was given the address of the buffer pointer and may change it, so the agent, the
    // pointer and the capacity are all read afresh.
    a = GetDataAgent(agent);
    if (!a->records) {
        a->capacity = 0;
        a->count = 0;
        return false;
    }
    a->capacity = static_cast<uint32_t>(GuardedSize(a->records) / kTickRecordSize);
    if (read > static_cast<int>(a->capacity)) read = static_cast<int>(a->capacity);
    // No ticks in the file is still a success, with a count of 0. The steps below need at least
    // one record.
    if (read <= 0 || !m) return true;

    TickRecord* t = static_cast<TickRecord*>(a->records);
    const IDS* ids = GetNameRecord(a->contract);
    REALDATA* real = GetRealRecord(a->contract);
    const bool stockLike = IsStockLike(*m);
    const int cutoff = GetFridayNightCutoff(*m);
    for (int i = 0; i < read; ++i) {
        TickRecord& r = t[i];
        CDateTime when;
        when.FromPackedTick(PACKED_TICKTIME::FromValue(r.time));
        // The year is taken from the market clock, and must be set before the conversion back to
        // calendar time.
        when.year = m->clock.year;
        r.time = CDateTime::FromSessionTime(when, cutoff).ToPackedTick().Value();
        // Widens the day's high and low to cover the file's prices, but leaves a high or low of 0,
        // not yet set, alone.
        if (r.price != 0 && real) {
            if (real->highPrice != 0 && real->highPrice < r.price) real->highPrice = r.price;
            if (real->lowPrice != 0 && real->lowPrice > r.price) real->lowPrice = r.price;
        }
        // A missing price takes that of the tick before, which this loop has already filled. The
        // first tick falls back on the reference price and then on the price scale.
        if (r.price == 0) {
            if (i > 0) r.price = t[i - 1].price;
            else {
                r.price = GetRefPriceOf(a->contract);
                if (r.price == 0 && ids) r.price = static_cast<int32_t>(ids->priceScale);
            }
        }
        if (i > 0) {
            // The file's volumes are running totals and must not fall. Totals of 100, 90 and 120
            // become 100, 100 and 120, which later give ticks of 100, 0 and 20.
            if (r.volume < t[i - 1].volume) r.volume = t[i - 1].volume;
            if (stockLike && ReadFloat(r.openInterest) < ReadFloat(t[i - 1].openInterest))
                r.openInterest = t[i - 1].openInterest;
        }
        r.price = calc::ValueOrZero(r.price);
    }
    int count = read;

    // Pushed ticks the file does not hold yet, each with its own volume.
    if (!pushed.empty() && real && real->lastPrice != 0 && t[count - 1].volume < real->volume) {
        // Walks back from the newest pushed tick while the total stays within the quote's volume.
        // If the file ends at 1000, the quote says 1030 and the pushed ticks are 5, 10 and 20,
        // then 20 and 10 fit and 5 does not; the last two are appended.
        const double base = t[count - 1].volume;
        double sum = base;
        size_t first = pushed.size();
        while (first > 0 && sum + pushed[first - 1].volume <= real->volume) {
            sum += pushed[first - 1].volume;
            --first;
        }
        for (size_t k = first; k < pushed.size() && count < static_cast<int>(a->capacity); ++k) {
            TickRecord r = pushed[k];
            // Stored as a running total like the file's ticks, because the loop below turns the
            // whole series into single volumes.
            r.volume = t[count - 1].volume + pushed[k].volume;
            t[count++] = r;
            // Counted as pushed again, so the next build saves them too.
            ++a->period;
        }
    }

    // Cumulative volumes to the volume of each tick.
    for (int i = count - 1; i >= 1; --i) {
        // Runs from the end so that the record before still holds its running total. The first
        // tick keeps its total as its own volume.
        const double v = t[i].volume - t[i - 1].volume;
        t[i].volume = v > 0 ? v : 0;
    }
    if (!details) {
        // Direction 1 is the buyer's side and 2 the seller's, as the pushed ticks count them.
        double sideA = 0, sideB = 0, neutral = 0;
        const bool sums = !stockLike && real && real->volume > 0;
        for (int i = count - 1; i >= 0; --i) {
            const TickRecord& r = t[i];
            if (r.direction == 1) sideA += r.volume;
            else if (r.direction == 2) sideB += r.volume;
            else neutral += r.volume;
            if (sums) {
                a->amountSum += static_cast<double>(r.price) * r.volume;
                a->volumeSum += r.volume;
            }
        }
        // Volume of neither side is split evenly between the two, as AppendTickRecord does for its
        // direction 3.
        a->volumeSideA = static_cast<float>(sideA + neutral / 2);
        a->volumeSideB = static_cast<float>(sideB + neutral / 2);
    }
    a->count = static_cast<uint32_t>(count);
    return true;
}

// False means the tick could not be taken: no buffer, no quote or a closed market. True also
// covers a quote that adds nothing, such as one without a new trade or one that meets a full
// buffer.
bool AppendTickRecord(int agent, const REALDATA* real, uint32_t flags, bool details) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a || !a->records || !real) return false;
    TMarketData* m = MarketOfAgent(*a);
    if (!m || !IsOpenNow(*m)) return false;
    if (a->count >= a->capacity || !(flags & kPushNewTrade)) return true;
    TickRecord* t = static_cast<TickRecord*>(a->records);
    const uint32_t n = a->count;
    if (n > 0 && !(t[n - 1].volume < real->volume) && !m->IsCategory10_130_131_200_201(a->contract.categoryIndex))
        return true;

    TickRecord r;
    std::memset(&r, 0, sizeof r);
    r.time = NowAsTickTime(*m);
    r.price = real->lastPrice;
    r.volume = real->currentHands;
    r.openInterest = real->openInterest;
    bool again = false;
    if (m->marketInfo.marketType == 1 && n > 0) {
        // For market type 1, if the open interest moves from 5000 to 5030 on a trade of 10, the
        // change of 30 becomes the tick's volume and the ticks are requested again.
        const double change = std::fabs(static_cast<double>(r.openInterest) - static_cast<double>(t[n - 1].openInterest));
        if (change > r.volume) {
            r.volume = change;
            again = true;
        }
    }
    // The first tick of an empty series, or one without volume, keeps direction 0 and enters no
    // sums.
    if (n > 0 && r.volume > 0) {
        if (!details && !IsStockLike(*m)) {
            a->amountSum += static_cast<double>(r.price) * r.volume;
            a->volumeSum += r.volume;
        }
        if (flags & kPushBuyerTrade) {
            r.direction = 1;
            if (!details) a->volumeSideA += static_cast<float>(r.volume);
        } else if (flags & kPushSellerTrade) {
            r.direction = 2;
            if (!details) a->volumeSideB += static_cast<float>(r.volume);
        } else {
            r.direction = 3;
            if (!details) {
                a->volumeSideA += static_cast<float>(r.volume / 2);
                a->volumeSideB += static_cast<float>(r.volume / 2);
            }
        }
    }
    t[n] = r;
    ++a->count;
    // Marks the record as pushed, so that a rebuild can carry it over.
    ++a->period;
    // Copied out first, so that nothing after the request or the rebuild reads the agent through
    // this pointer.
    const uint32_t requester = a->requestId;
    const STKPTR contract = a->contract;
    // The first comparison keeps the unsigned subtraction from wrapping in a small buffer.
    // Rebuilding starts before the buffer is full, since a full one takes no more ticks.
    const bool rebuild = a->capacity > static_cast<uint32_t>(kAgentRebuildMargin) &&
                         a->count >= a->capacity - kAgentRebuildMargin;
    if (again) {
        // The open interest moved by more than the trade: ticks were missed.
        if (QuoteDataRequests* client = GetQuoteDataRequests()) {
            if (details) client->RequestNt2Ticks(contract.marketIndex, contract.contractIndex, 50, requester);
            else client->RequestTicks(contract.marketIndex, contract.contractIndex, requester);
        }
    }
    // The rebuild saves the pushed ticks and sizes the buffer for the file, those ticks and the
    // spare records.
    if (rebuild) {
        if (details) CDataAgent::BuildTickDetails(agent, true);
        else CDataAgent::BuildTicks(agent, true);
    }
    return true;
}

}  // namespace

bool CDataAgent::BuildTicks(int agent, bool ask) { return BuildTickSeries(agent, ask, false); }
bool CDataAgent::BuildTickDetails(int agent, bool ask) { return BuildTickSeries(agent, ask, true); }

bool CDataAgent::AppendTick(int agent, const REALDATA* real, uint32_t flags) {
    return AppendTickRecord(agent, real, flags, false);
}

bool CDataAgent::AppendTickDetail(int agent, const REALDATA* real, uint32_t flags) {
    return AppendTickRecord(agent, real, flags, true);
}
