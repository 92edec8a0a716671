// The day's price-volume distribution of one contract: one bar per traded price with the
// buying and the selling volume at that price, and the volumes by tick nature (opening or
// closing positions on which side), derived from each tick's change of open interest.
#pragma once

#include <cstdint>
#include <vector>

#include "trend/tickdata.h"

struct VIEW_ATTR_15;
struct IDS;

struct PriceBar {
    int32_t m_price;        // integer price
    uint32_t m_sellVolume;  // volume of side-2 ticks
    uint32_t m_buyVolume;   // volume of side-1 ticks
    uint8_t m_relation;     // 1 above the reference price, 2 equal, 3 below
};

// The volumes by nature, in the order of m_natureVolume.
enum TickNature {
    kNatureLongSwitch = 0,   // 多换
    kNatureShortSwitch = 1,  // 空换
    kNatureDoubleOpen = 2,   // 双开
    kNatureDoubleClose = 3,  // 双平
    kNatureLongOpen = 4,     // 多开
    kNatureShortOpen = 5,    // 空开
    kNatureShortClose = 6,   // 空平
    kNatureLongClose = 7,    // 多平
};

class CDistributePrice {
public:
    CDistributePrice();
    ~CDistributePrice();
    CDistributePrice(const CDistributePrice&) = delete;
    CDistributePrice& operator=(const CDistributePrice&) = delete;

    // Copies n ticks of the view's contract; false (with the error box) when memory fails,
    // the old ticks then being gone.
    bool LoadTicks(const TICK_REC* records, int n, const VIEW_ATTR_15* viewAttr);
    // The bars and the nature volumes from the loaded ticks (nothing without any). The tick
    // buffer's open interest is turned into changes: load again before the next rebuild.
    void Rebuild(const VIEW_ATTR_15* viewAttr);
    // Books one tick's volume at its price; the volume cut to an integer.
    int32_t AddTick(const TICK_REC& tick, int32_t refPrice);
    // Each tick's open interest as its change to the tick before (the first: to 昨持仓).
    void PrepareTicks(const IDS* contract);
    void ComputeMaxBar(uint32_t& maximum) const;

    uint32_t m_decimals = 0;
    float m_priceScale = 0;
    std::vector<PriceBar> m_bars;  // highest price first
    uint32_t m_maxBarVolume = 0;
    uint32_t m_totalVolume = 0;
    uint32_t m_natureVolume[8] = {};
    // Beside long open, short open, short close and long close: the part of those ticks'
    // volume the open-interest change does not explain.
    uint32_t m_natureRest[4] = {};
    TICK_REC* m_ticks = nullptr;
    int32_t m_tickCount = 0;
};
