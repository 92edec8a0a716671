// The series slots of the data callback: bars (slot 9), the unkept series (10), quotes (11),
// weights (13) and the alignment of a second series (21).
#include <cstring>
#include <string>

#include "charts/dataready.h"
#include "charts/dataready_guard.h"
#include "marketdata/dataagent.h"
#include "public/guardedheap.h"
#include "win/user.h"

namespace {

using dataready_detail::Guarded;

// Gives 1.0 for a null contract or a zero priceScale, so callers can divide by the result without
// a test of their own. With a priceScale of 100, a stored 1234 becomes 12.34.
double DatareadySeriesScaleOf(const IDS* ids) { return ids && ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0; }

// A 92-byte bar's first six bytes as a PACKED_DATETIME.
uint32_t RecordTime(const uint8_t* r) {
    // The year is copied bytewise because a record may start at any address; the other parts are
    // single bytes. AlignBars and AlignRecords compare the packed results as plain numbers, so
    // both series must be in ascending time order.
    uint16_t year;
    std::memcpy(&year, r, 2);
    return PACKED_DATETIME::Make(year, r[2], r[3], r[4], r[5]).Value();
}

// Bytes 8 to 11 of a bar hold its index in the series. A bar copied from another slot has to be
// renumbered with this.
void SetPosition(uint8_t* r, int32_t i) { std::memcpy(r + 8, &i, 4); }

// The bar's doubles sit at offsets such as 20 and 28 that are not multiples of 8, hence the copy
// instead of a cast pointer.
double GetDouble(const uint8_t* r, int at) {
    double v;
    std::memcpy(&v, r + at, 8);
    return v;
}
void DatareadySeriesPutDouble(uint8_t* r, int at, double v) { std::memcpy(r + at, &v, 8); }

// Converts one stored bar to the engine's layout: prices are divided by the contract's scale,
// volume, open interest and amount are not. Clearing the record first matters, since some market
// types below write only part of settle or none of it.
void FillBar(CALC_HISDATA& out, const KLINE_REC& bar, int32_t position, const IDS* ids, uint8_t marketType) {
    std::memset(&out, 0, sizeof out);
    const PACKED_DATETIME t = PACKED_DATETIME::FromValue(bar.time);
    out.year = static_cast<uint16_t>(t.year);
    out.month = static_cast<uint8_t>(t.month);
    out.day = static_cast<uint8_t>(t.day);
    out.hour = static_cast<uint8_t>(t.hour);
    out.minute = static_cast<uint8_t>(t.minute);
    out.position = position;
    const double scale = DatareadySeriesScaleOf(ids);
    out.open = bar.open / scale;
    out.high = bar.high / scale;
    out.low = bar.low / scale;
    out.close = bar.close / scale;
    out.volume = bar.volume;
    out.openInterest = static_cast<double>(bar.openInterest);
    // The bar's amount, so that the engine's AMOUNT shows turnover.
    out.amount = static_cast<double>(bar.amount);
    // What settle holds depends on the market type. Type 3 gets the four raw bytes of settlement
    // with the other bytes left zero, types 0 and 6 keep zeros, types 1 and 4 get a double scaled
    // like a price, and the rest get an unscaled double.
    switch (marketType) {
    case 3: std::memcpy(out.settle, &bar.settlement, 4); break;
    case 0:
    case 6: break;
    case 1:
    case 4: {
        const double v = bar.settlement / scale;
        std::memcpy(out.settle, &v, 8);
        break;
    }
    default: {
        const double v = static_cast<double>(bar.settlement);
        std::memcpy(out.settle, &v, 8);
        break;
    }
    }
    // Two floats lie in the bar's reserved bytes, and they cross over: the one at offset 4 goes to
    // extra1, the one at offset 0 to extra2.
    float f44, f40;
    std::memcpy(&f44, bar.reserved + 4, 4);
    std::memcpy(&f40, bar.reserved, 4);
    out.extra1 = f44;
    out.extra2 = f40;
}

// Reverses the field mapping GetWeight applies, so that the adjusting functions get their own
// record type back. word1 and word2 carry totalShares and floatShares; a field added to one
// mapping must be added to the other.
WEIGHT_REC FromCalcWeight(const CALC_WEIGHT& w) {
    WEIGHT_REC r;
    std::memset(&r, 0, sizeof r);
    r.date = PACKED_DATETIME::Make(w.year, w.month, w.day, w.hour, w.minute).Value();
    r.bonus = w.bonus;
    r.rights = w.rights;
    r.rightsPrice = w.rightsPrice;
    r.dividend = w.dividend;
    r.transfer = w.transfer;
    r.totalShares = w.word1;
    r.floatShares = w.word2;
    return r;
}

}  // namespace

// Subscribes to the series, takes its bars raw or adjusted, converts them into arr and
// unsubscribes. With a null arr it only counts, so the engine can ask for the size first. An
// unknown contract, a refused subscription or a failed allocation gives 0; an empty series gives 1
// with a count of 0.
int32_t CZqDataReady::GetHisDayData(uint16_t mkt, const char* code, uint16_t period, uint32_t, CALC_HISDATA* arr,
                                    int32_t* count, intptr_t capacity, intptr_t, uint8_t exRightsMode) {
    return Guarded(this, "GetHisDayData", 0, [&]() -> int32_t {
        IDS* ids = FindContract(static_cast<uint8_t>(mkt), code);
        if (!ids) return 0;
        uint8_t kind;
        int32_t n;
        // The engine's period code is split into a base kind and a multiple of it; a multiple
        // below 1 is raised to 1 before subscribing.
        FromEnginePeriod(period, periodCount, kind, n);
        if (n < 1) n = 1;
        const STKPTR stk(ids);
        const uint32_t window = win::HandleValue(ownerWindow);
        const int agent = SubscribeDataAgent(stk, kind, static_cast<uint32_t>(n), window, kSubscriberWindow);
        if (agent < 0) return 0;
        const int limit = MaxDataRecords();
        // A mode of 0 from the engine means the callback's own setting. Only 1 and 2 adjust; with
        // any other value the bars stay raw.
        const uint8_t mode = exRightsMode ? exRightsMode : CallbackExRightsMode;
        // Without adjustment the bars are converted straight from the series buffer; an
        // adjustment works on a copy, so that the buffer keeps the raw bars.
        void* records = nullptr;
        int got = 0;
        CDataAgent::GetData(agent, records, got);
        if (got > limit) got = limit;
        const KLINE_REC* source = static_cast<const KLINE_REC*>(records);
        KLINE_REC* bars = nullptr;
        if (mode == 1 || mode == 2) {
            bars = static_cast<KLINE_REC*>(GuardedAllocBytes(static_cast<size_t>(limit) * sizeof(KLINE_REC)));
            if (!bars) {
                UnsubscribeDataAgent(agent, window, kSubscriberWindow);
                return 0;
            }
            // This replaces the count from GetData, since the copy may hold a different number of
            // bars; from here on source and got must describe the same array.
            got = CDataAgent::CopyLast(agent, bars, limit);
            source = bars;
            int32_t wc = 0;
            // The first call passes no array and only asks for the number of weights. wc starts at
            // 0 because GetWeight also returns 1, without touching the count, when the weight file
            // can't be read. It refuses markets whose type is not 0, so their bars leave here
            // unadjusted.
            if (got > 0 && GetWeight(static_cast<uint8_t>(ids->marketIndex), code, nullptr, &wc) && wc > 0) {
                // The string serves as a zero-filled byte buffer that frees itself on every way
                // out, an exception included.
                std::string weights(static_cast<size_t>(wc) * sizeof(CALC_WEIGHT), '\0');
                int32_t again = wc;
                CALC_WEIGHT* w = reinterpret_cast<CALC_WEIGHT*>(weights.data());
                if (GetWeight(static_cast<uint8_t>(ids->marketIndex), code, w, &again) && again > 0) {
                    // The buffer has room for wc records, so a larger count from the second call
                    // must not be used for reading.
                    if (again > wc) again = wc;
                    std::string recs(static_cast<size_t>(again) * sizeof(WEIGHT_REC), '\0');
                    WEIGHT_REC* r = reinterpret_cast<WEIGHT_REC*>(recs.data());
                    for (int k = 0; k < again; ++k) {
                        CALC_WEIGHT one;
                        std::memcpy(&one, weights.data() + k * sizeof(CALC_WEIGHT), sizeof one);
                        r[k] = FromCalcWeight(one);
                    }
                    if (mode == 1) AdjustBarsForward(bars, got, r, again);
                    else AdjustBarsBackward(bars, got, r, again);
                }
            }
        }
        // A null buffer counts as an empty series, whatever number came with it.
        if (!source) got = 0;
        // The engine's room: the capacity it passes, else the bar limit it was initialised with.
        int room = capacity > 0 && capacity < limit ? static_cast<int>(capacity) : limit;
        const TMarketData* m = FindMarket(ids->marketIndex);
        const uint8_t type = m ? m->marketInfo.marketType : 0;
        int written = 0;
        // Without arr every bar is counted and room plays no part; with arr the loop stops at
        // room. With 800 bars, a limit of 1000 and a capacity of 300, the counting call reports
        // 800 and the filling call writes and reports 300.
        for (int i = 0; i < got; ++i) {
            if (arr) {
                if (written >= room) break;
                FillBar(arr[written], source[i], i, ids, type);
            }
            ++written;
        }
        if (count) *count = written;
        // Must come after the loop: in raw mode source points into the series buffer, and the
        // subscription is held for as long as that is read.
        UnsubscribeDataAgent(agent, window, kSubscriberWindow);
        if (bars) GuardedFree(bars);
        return 1;
    });
}

// Reports failure on every call, but first clears the room the engine offers, so that nothing left
// over there can be taken for data. A count of 10 clears 1720 bytes; the count itself is not
// changed.
int32_t CZqDataReady::GetHisZLData(uint16_t, const char*, uint16_t, uint32_t, void* arr172, int32_t* count, intptr_t,
                                   intptr_t) {
    return Guarded(this, "GetHisZLData", 0, [&]() -> int32_t {
        if (arr172 && count && *count > 0) std::memset(arr172, 0, static_cast<size_t>(*count) * 172);
        return 0;
    });
}

// Fills a quote from two sources: the real-time record gives prices, volume and depth, the
// contract's trend series gives the inner and outer volume. Either may be absent, and its fields
// then stay zero while the result is still 1.
int32_t CZqDataReady::GetReportData(uint8_t mkt, const char* code, CALC_REPORTDATA* out) {
    return Guarded(this, "GetReportData", 0, [&]() -> int32_t {
        IDS* ids = FindContract(mkt, code);
        if (!ids) return 0;
        const STKPTR stk(ids);
        realTime = stk;
        // The insert succeeds only for a contract not yet in the set, so repeated calls for the
        // same quote don't flood the main window with update messages.
        if (realTimeSet.insert(STKMS(stk)).second && MainWindow())
            win::PostMessageA(MainWindow(), UM_UPDATE_SUBSCRIPTION, 0, 0);
        // A call without a record still registers the contract above and counts as a success.
        if (!out) return 1;
        std::memset(out, 0, sizeof *out);
        const REALDATA* real = GetRealRecord(stk);
        const TMarketData* m = FindMarket(ids->marketIndex);
        const uint8_t type = m ? m->marketInfo.marketType : 0;
        const double scale = DatareadySeriesScaleOf(ids);
        const uint32_t window = win::HandleValue(ownerWindow);
        const int trend = SubscribeDataAgent(stk, 3, 0, window, kSubscriberWindow);
        if (real) {
            out->prevClose = real->prevClose / scale;
            out->prevSettle = real->prevSettlement / scale;
            out->open = real->openPrice / scale;
            out->high = real->highPrice / scale;
            out->low = real->lowPrice / scale;
            out->last = real->lastPrice / scale;
            out->volume = real->volume;
            out->lastVolume = real->currentHands;
            out->openInterest = static_cast<double>(real->openInterest);
            // Types 0 and 6 take their turnover from the record's openInterest field; the others
            // take it from the trend series' amountSum below, divided by the price scale.
            if (type == 0 || type == 6) out->turnover = static_cast<double>(real->openInterest);
        }
        if (const CDataAgent* a = GetDataAgent(trend)) {
            if (type != 0 && type != 6) out->turnover = a->amountSum / scale;
            out->innerVolume = a->volumeSideB;  // direction 2, seller-initiated
            out->outerVolume = a->volumeSideA;  // direction 1, buyer-initiated (外盘)
        }
        // The agent's sums are read before this, while the subscription is still held.
        if (trend >= 0) UnsubscribeDataAgent(trend, window, kSubscriberWindow);
        // Type 3 gets no depth, so its five levels stay zero. For the others the volumes are
        // divided down and lose their fraction: 12345 with a divisor of 100 shows as 123.
        if (real && type != 3) {
            const uint16_t divisor = VolumeDivisor(ids);
            for (int k = 0; k < 5; ++k) {
                out->bid[k] = static_cast<float>(real->bid[k].price / scale);
                out->bidVolume[k] = static_cast<int32_t>(real->bid[k].volume / divisor);
                out->ask[k] = static_cast<float>(real->ask[k].price / scale);
                out->askVolume[k] = static_cast<int32_t>(real->ask[k].volume / divisor);
            }
        }
        return 1;
    });
}

// Serves the engine and GetHisDayData alike, in two calls: a null arr yields the number of
// records, then an array of that size is filled. Contracts of markets whose type is not 0 give 0.
// If the file can't be read the result is 1 and count keeps its value, so a caller should set it
// to 0 beforehand.
int32_t CZqDataReady::GetWeight(uint8_t mkt, const char* code, CALC_WEIGHT* arr, int32_t* count) {
    return Guarded(this, "GetWeight", 0, [&]() -> int32_t {
        const IDS* ids = FindContract(mkt, code);
        if (!ids) return 0;
        const TMarketData* m = FindMarket(ids->marketIndex);
        if (!m || m->marketInfo.marketType != 0) return 0;
        WEIGHT_REC* records = nullptr;
        int n = 0;
        if (!ReadWeightFile(WeightFilePath(ids), &records, n, 31)) return 1;
        // The engine's array holds the count it was told by the first call.
        if (arr && count && *count >= 0 && n > *count) n = *count;
        if (count) *count = n;
        for (int k = 0; arr && k < n; ++k) {
            const WEIGHT_REC& w = records[k];
            const PACKED_DATETIME d = PACKED_DATETIME::FromValue(w.date);
            CALC_WEIGHT c;
            // The record is read from the array, changed and written back, so bytes not assigned
            // here keep what the engine had in them. Copying also spares arr any alignment.
            std::memcpy(&c, reinterpret_cast<const uint8_t*>(arr) + k * sizeof(CALC_WEIGHT), sizeof c);
            c.year = static_cast<uint16_t>(d.year);
            c.month = static_cast<uint8_t>(d.month);
            c.day = static_cast<uint8_t>(d.day);
            c.hour = static_cast<uint8_t>(d.hour);
            c.minute = static_cast<uint8_t>(d.minute);
            c.bonus = w.bonus;
            c.rights = w.rights;
            c.rightsPrice = w.rightsPrice;
            c.dividend = w.dividend;
            c.transfer = w.transfer;
            c.word1 = w.totalShares;
            c.word2 = w.floatShares;
            std::memcpy(reinterpret_cast<uint8_t*>(arr) + k * sizeof(CALC_WEIGHT), &c, sizeof c);
        }
        // The array from ReadWeightFile belongs to this method and is released here, after the
        // last record is copied.
        if (records) GuardedFree(records);
        return 1;
    });
}

// ---- alignment ----------------------------------------------------------------------------------

void CZqDataReady::AlignBars(const uint8_t* first, int32_t firstCount, int stride, uint8_t* second,
                             int32_t secondCount, uint8_t* out, bool equalPeriods) {
    // Puts the second series on the first one's time axis: one output bar for each first bar,
    // carrying its time and the second series' values. i and j walk both series; g remembers by
    // its sign how the last step compared: above 0 a second bar was older, below 0 it was newer, 0
    // means settled. Each pass advances i or j, so the walk ends.
    const int len = static_cast<int>(sizeof(CALC_HISDATA));
    int32_t i = 0, j = 0;
    int64_t g = 0;
    uint32_t s = 0;
    bool filled = false;  // out[i] holds a record already (a merge then widens it)
    while (i < firstCount) {
        const uint8_t* f = first + static_cast<size_t>(i) * stride;
        uint8_t* o = out + static_cast<size_t>(i) * len;
        const uint32_t t = RecordTime(f);
        const bool have = j < secondCount;
        const uint8_t* sec = have ? second + static_cast<size_t>(j) * len : nullptr;
        if (have) s = RecordTime(sec);
        if (i == 0) {
            // Only the sign is used later. The 64-bit subtraction keeps it right where unsigned
            // 32-bit values would wrap around.
            g = static_cast<int64_t>(t) - static_cast<int64_t>(s);
            o[7] = 1;
        }
        if (!have) {
            if (i > 0) {
                std::memcpy(o, o - len, len);
                SetPosition(o, i);
            }
            ++i, filled = false;
        } else if (t == s) {
            std::memcpy(o, sec, len);
            // Equal times settle both bars at once, and the second bar's copy replaces anything
            // merged into this slot before.
            ++i, ++j, g = 0, filled = false;
        } else if (t < s && g > 0) {
            // The slot has already taken its older bars and the next one lies beyond its time, so
            // it is finished and must not be overwritten by the carry-over further down.
            ++i, g = 0, filled = false;
        } else if (t > s && g < 0) {
            // The last step carried a value forward because this second bar was still ahead; now
            // it lies behind the current first bar and starts its slot. Bytes 0 to 6 come from the
            // first series, the rest from the second.
            std::memcpy(o + 7, sec + 7, len - 7);
            std::memcpy(o, f, 7);
            SetPosition(o, i);
            o[7] = 0;
            ++j, g = 0, filled = true;
        } else if (t < s) {
            if (i > 0) {
                // No second bar reaches this time yet, so the previous slot's values are repeated
                // under the current time. With first bars at 10:00 and 10:05 and second bars at
                // 10:00 and 10:10, the 10:05 slot repeats the 10:00 values. Byte 7 becomes 1 when
                // the periods differ, otherwise 0.
                std::memcpy(o + 7, o - len + 7, len - 7);
                std::memcpy(o, f, 7);
                SetPosition(o, i);
                o[7] = equalPeriods ? 0 : 1;
            }
            g = -1, ++i, filled = false;
        } else {
            // Several older second bars fall into one slot: the highest high, the lowest low and
            // the sum at offset 52 are worked out before the copy overwrites them, and everything
            // else comes from the latest bar. For a first bar at 10:00, second bars at 9:56 and
            // 9:58 with highs 12 and 15, lows 10 and 9 and sums 100 and 50 give 15, 9 and 150.
            if (filled) {
                const double high = GetDouble(o, 20) > GetDouble(sec, 20) ? GetDouble(o, 20) : GetDouble(sec, 20);
                const double low = GetDouble(o, 28) < GetDouble(sec, 28) ? GetDouble(o, 28) : GetDouble(sec, 28);
                const double sum = GetDouble(o, 52) + GetDouble(sec, 52);
                std::memcpy(o + 7, sec + 7, len - 7);
                DatareadySeriesPutDouble(o, 20, high);
                DatareadySeriesPutDouble(o, 28, low);
                DatareadySeriesPutDouble(o, 52, sum);
            } else {
                std::memcpy(o + 7, sec + 7, len - 7);
            }
            std::memcpy(o, f, 7);
            SetPosition(o, i);
            o[7] = 0;
            ++j, g = 1, filled = true;
        }
    }
}

void CZqDataReady::AlignRecords(const uint8_t* first, int32_t firstCount, int stride, const uint8_t* second,
                                int32_t secondCount, int recLen, uint8_t* out) {
    // The same walk as AlignBars for records of any other length, whose fields are unknown here:
    // nothing is merged, and neither a flag nor a position is written. Byte 7 onwards is plain
    // data.
    int32_t i = 0, j = 0;
    int64_t g = 0;
    uint32_t s = 0;
    while (i < firstCount) {
        const uint8_t* f = first + static_cast<size_t>(i) * stride;
        uint8_t* o = out + static_cast<size_t>(i) * recLen;
        const uint32_t t = RecordTime(f);
        const bool have = j < secondCount;
        const uint8_t* sec = have ? second + static_cast<size_t>(j) * recLen : nullptr;
        if (have) s = RecordTime(sec);
        if (i == 0) g = static_cast<int64_t>(t) - static_cast<int64_t>(s);
        if (!have) {
            if (i > 0) std::memcpy(o, o - recLen, recLen);
            ++i;
        } else if (t == s) {
            std::memcpy(o, sec, recLen);
            ++i, ++j, g = 0;
        } else if (t < s && g > 0) {
            ++i, g = 0;
        } else if (t > s && g < 0) {
            std::memcpy(o + 7, sec + 7, recLen - 7);
            std::memcpy(o, f, 7);
            ++j, g = 0;
        } else if (t < s) {
            if (i > 0) {
                std::memcpy(o + 7, o - recLen + 7, recLen - 7);
                std::memcpy(o, f, 7);
            }
            g = -1, ++i;
        } else {
            // Each later record replaces the one before, so of two at 9:56 and 9:58 the slot for
            // 10:00 keeps the 9:58 one.
            std::memcpy(o + 7, sec + 7, recLen - 7);
            std::memcpy(o, f, 7);
            ++j, g = 1;
        }
    }
}

// Replaces the second series in place with its aligned form. The buffer at second must have room
// for firstCount records, not just secondCount: 500 first bars and 200 second ones write back 500
// * 92 = 46000 bytes.
void CZqDataReady::AlignData(const void* first, int32_t firstCount, uint16_t stride, int32_t firstPeriod,
                             void* second, int32_t secondCount, int32_t recLen, int32_t secondPeriod, intptr_t) {
    Guarded(this, "AlignData", 0, [&]() -> int {
        // Seven bytes are copied from each first record, and the data of a second record starts at
        // byte 7, so shorter records can't be aligned.
        if (!first || !second || firstCount <= 0 || recLen < 12 || stride < 7) return 0;
        if (recLen == static_cast<int32_t>(sizeof(CALC_HISDATA)) && stride < 12) return 0;
        const size_t bytes = static_cast<size_t>(firstCount) * static_cast<size_t>(recLen);
        // The result is built apart from second, because a slot written early could otherwise
        // cover second records that have not been read yet.
        uint8_t* work = static_cast<uint8_t*>(GuardedAllocBytes(bytes));
        if (!work) return 0;  // the second series stays as it was
        const int32_t sc = secondCount < 0 ? 0 : secondCount;
        // The record length alone decides how the data is treated: anything as long as a
        // CALC_HISDATA is merged as bars.
        if (recLen == static_cast<int32_t>(sizeof(CALC_HISDATA)))
            AlignBars(static_cast<const uint8_t*>(first), firstCount, stride, static_cast<uint8_t*>(second), sc, work,
                      firstPeriod == secondPeriod);
        else
            AlignRecords(static_cast<const uint8_t*>(first), firstCount, stride, static_cast<const uint8_t*>(second),
                         sc, recLen, work);
        std::memcpy(second, work, bytes);
        GuardedFree(work);
        return 0;
    });
}
