/*
 * Turns a list of ticks into volume per price and into totals by whether positions were opened,
 * closed or handed over. LoadTicks copies the ticks into a buffer owned by the object; Rebuild
 * then turns their open interest into changes, books each tick into its price bar and nature
 * totals, and finds the largest bar. The changes overwrite the open interest in the buffer, so
 * LoadTicks has to refill it before each Rebuild.
 */
#include "trend/distprice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "marketdata/market.h"
#include "public/guardedheap.h"
#include "views/viewattr.h"
#include "win/winapi.h"

namespace {

const char kDistNoMemory[] = "内存不足，图形无法显示。";

// A floating-point amount added to an unsigned counter, cut to an integer (a negative or
// too large sum keeps to the counter's range).
void AddCut(uint32_t& field, double amount) {
    const double sum = static_cast<double>(field) + amount;
    // Written as a negated test so that NaN also ends at 0. Both limits are checked before the
    // cast, which is undefined for a value outside the target's range.
    if (!(sum > 0)) {
        field = 0;
    } else if (sum >= 4294967295.0) {
        field = 0xFFFFFFFFu;
    } else {
        field = static_cast<uint32_t>(sum);
    }
}

// Books v by the tick's side: side 1 into a, side 2 into b, any other half into each.
void BookSide(uint8_t side, double v, uint32_t& a, uint32_t& b) {
    if (side == 1) {
        AddCut(a, v);
    } else if (side == 2) {
        AddCut(b, v);
    } else {
        // Each half is cut separately: a volume of 5 adds 2 to each counter.
        AddCut(a, v / 2);
        AddCut(b, v / 2);
    }
}

}  // namespace

CDistributePrice::CDistributePrice() { m_bars.reserve(42); }

CDistributePrice::~CDistributePrice() {
    if (m_ticks) GuardedFree(m_ticks);
}

bool CDistributePrice::LoadTicks(const TICK_REC* records, int n, const VIEW_ATTR_15* viewAttr) {
    if (!records || n < 0) n = 0;
    const IDS* ids = viewAttr ? GetNameRecord(viewAttr->contract.ToStk()) : nullptr;
    m_decimals = ids ? ids->decimals : 0;
    m_priceScale = ids ? static_cast<float>(ids->priceScale) : 0.0f;
    const int64_t need = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(TICK_REC));
    if (!m_ticks || GuardedSize(m_ticks) < need) {
        // Allocates a third more than needed, and at least 120 records, so a slowly growing list
        // doesn't reallocate each time: 1000 ticks get room for 1330. The old buffer can be freed
        // first because its contents are about to be replaced.
        int64_t room = static_cast<int64_t>(n) * 133 / 100;
        if (room < 120) room = 120;
        const int64_t bytes = room * static_cast<int64_t>(sizeof(TICK_REC));
        if (m_ticks) GuardedFree(m_ticks);
        m_ticks = nullptr;
        m_tickCount = 0;
        if (bytes <= INT32_MAX) m_ticks = static_cast<TICK_REC*>(GuardedAlloc(static_cast<int>(bytes)));
        if (!m_ticks) {
            win::MessageBoxA(nullptr, kDistNoMemory, "错误", win::MB_ICONERROR | win::MB_TOPMOST);
            return false;
        }
    }
    if (n > 0) std::memcpy(m_ticks, records, static_cast<size_t>(n) * sizeof(TICK_REC));
    m_tickCount = n;
    return true;
}

void CDistributePrice::PrepareTicks(const IDS* contract) {
    if (!m_ticks || m_tickCount <= 0) return;
    // Goes backwards so that each subtraction still sees its neighbour's original value. Open
    // interest 100, 105, 103 with a previous value of 98 becomes 2, 5, -2. Without a market record
    // the previous value is 0.
    for (int i = m_tickCount - 1; i >= 1; --i) m_ticks[i].openInterest -= m_ticks[i - 1].openInterest;
    uint32_t previous = 0;
    if (contract) {
        if (const REALDATA* real = GetRealRecord(STKPTR(contract))) previous = real->prevOpenInterest;
    }
    m_ticks[0].openInterest -= previous;
}

int32_t CDistributePrice::AddTick(const TICK_REC& tick, int32_t refPrice) {
    const double v = tick.volume;
    // Bars are kept in falling price order without duplicates. The walk stops just after the last
    // bar priced at or above the tick, so a match sits at at - 1 and a new bar goes in at at: 104
    // enters 105, 103, 102 at index 1.
    size_t at = m_bars.size();  // walk from the lowest price up
    while (at > 0 && m_bars[at - 1].m_price < tick.price) --at;
    if (at > 0 && m_bars[at - 1].m_price == tick.price) {
        PriceBar& b = m_bars[at - 1];
        BookSide(tick.direction, v, b.m_buyVolume, b.m_sellVolume);
    } else {
        PriceBar b{tick.price, 0, 0, static_cast<uint8_t>(tick.price > refPrice ? 1 : tick.price == refPrice ? 2 : 3)};
        BookSide(tick.direction, v, b.m_buyVolume, b.m_sellVolume);
        m_bars.insert(m_bars.begin() + static_cast<std::ptrdiff_t>(at), b);
    }
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : 0;
    return static_cast<int32_t>(v);
}

void CDistributePrice::ComputeMaxBar(uint32_t& maximum) const {
    maximum = 0;
    for (const PriceBar& b : m_bars) {
        // Added in 64 bits and then capped, so two large counters can't wrap round to a small sum.
        const uint64_t sum = static_cast<uint64_t>(b.m_buyVolume) + b.m_sellVolume;
        const uint32_t s = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
        if (s > maximum) maximum = s;
    }
}

void CDistributePrice::Rebuild(const VIEW_ATTR_15* viewAttr) {
    if (!m_ticks) return;
    const IDS* ids = viewAttr ? GetNameRecord(viewAttr->contract.ToStk()) : nullptr;
    m_decimals = ids ? ids->decimals : 0;
    m_priceScale = ids ? static_cast<float>(ids->priceScale) : 0.0f;
    const int32_t ref = ids ? GetRefPrice(ids) : 0;
    m_bars.clear();
    std::memset(m_natureVolume, 0, sizeof m_natureVolume);
    std::memset(m_natureRest, 0, sizeof m_natureRest);
    m_totalVolume = 0;
    const int64_t u = VolumeDivisor(ids);
    PrepareTicks(ids);
    for (int i = 0; i < m_tickCount; ++i) {
        const TICK_REC& t = m_ticks[i];
        m_totalVolume += static_cast<uint32_t>(AddTick(t, ref));
        const double v = t.volume;
        const int64_t c = static_cast<int32_t>(t.openInterest);  // the change, signed
        // Interest change and volume are compared in whole units of u, cut towards zero. With u =
        // 10 a change of 7 gives e = 0 and counts as a switch; this test comes first because h may
        // be 0 too.
        const int64_t e = c / u;
        const double hv = v / static_cast<double>(u);
        const int64_t h = (hv > -9.2e18 && hv < 9.2e18) ? static_cast<int64_t>(hv) : 0;
        const uint8_t side = t.direction;
        if (e == 0) {
            BookSide(side, v, m_natureVolume[kNatureLongSwitch], m_natureVolume[kNatureShortSwitch]);
        } else if (e == h) {
            AddCut(m_natureVolume[kNatureDoubleOpen], v);
        } else if (e == -h) {
            AddCut(m_natureVolume[kNatureDoubleClose], v);
        } else if (e > 0) {
            // The part of the volume not explained by the interest change. With u = 1, volume 10
            // and change +4, a side 1 tick adds 10 to long open and 6 to m_natureRest[0]; a change
            // larger than the volume leaves 0.
            const double rest = std::fabs(v) >= std::fabs(static_cast<double>(c)) ? v - static_cast<double>(c) : 0;
            BookSide(side, v, m_natureVolume[kNatureLongOpen], m_natureVolume[kNatureShortOpen]);
            BookSide(side, rest, m_natureRest[0], m_natureRest[1]);
        } else {
            const double rest = std::fabs(v) >= std::fabs(static_cast<double>(c)) ? v + static_cast<double>(c) : 0;
            // Falling interest means closing, so the sides cross over: side 1 buys back shorts and
            // side 2 sells out longs.
            BookSide(side, v, m_natureVolume[kNatureShortClose], m_natureVolume[kNatureLongClose]);
            BookSide(side, rest, m_natureRest[2], m_natureRest[3]);
        }
    }
    ComputeMaxBar(m_maxBarVolume);
}
