// Builders of the market table the market-data tests (and the tests of the areas above them)
// set up: a category with its sessions, a market's information, installed markets and
// contracts added to them.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "marketdata/market.h"

namespace testmarkets {

// A category of a type code and group code with sessions of (start, end) minutes.
inline CATEGORYINFO Category(uint8_t type, const char* group = "",
                             std::initializer_list<std::pair<int, int>> sessions = {}) {
    CATEGORYINFO c;
    std::memset(&c, 0, sizeof c);
    c.typeCode = type;
    std::snprintf(c.groupCode, sizeof c.groupCode, "%s", group);
    for (const auto& s : sessions) {
        c.sessionStart[c.sessionCount] = static_cast<uint16_t>(s.first);
        c.sessionEnd[c.sessionCount] = static_cast<uint16_t>(s.second);
        ++c.sessionCount;
    }
    return c;
}

// A market's information with file suffix "zq"; everything not given is zero.
inline MARKETINFO Info(uint16_t id, uint8_t type, const char* shortName, uint16_t capacity,
                       std::initializer_list<CATEGORYINFO> categories) {
    MARKETINFO info;
    std::memset(&info, 0, sizeof info);
    info.marketId = id;
    info.marketType = type;
    std::snprintf(info.shortName, sizeof info.shortName, "%s", shortName);
    info.capacity = capacity;
    for (const CATEGORYINFO& c : categories) info.categories[info.categoryCount++] = c;
    std::memcpy(info.suffix, "zq", 3);
    return info;
}

// Markets 0, 1, ... built from these informations (kept in g_MarketInfos too); the count set.
inline void Install(std::initializer_list<MARKETINFO> infos) {
    unsigned m = 0;
    for (const MARKETINFO& info : infos) {
        g_MarketInfos[m] = info;
        g_Markets[m] = new TMarketData(m, g_MarketInfos[m]);
        ++m;
    }
    g_MarketCount = static_cast<uint8_t>(m);
}

// Appends a contract of a code and category to a market's table.
inline IDS* AddContract(unsigned market, const char* code, uint8_t category = 0, uint32_t priceScale = 100) {
    TMarketData* m = g_Markets[market];
    IDS& ids = m->contracts[m->contractCount];
    std::memset(&ids, 0, sizeof ids);
    ids.category = category;
    std::snprintf(ids.code, sizeof ids.code, "%s", code);
    ids.priceScale = priceScale;
    ids.marketIndex = static_cast<uint8_t>(market);
    ids.contractIndex = m->contractCount;
    ++m->contractCount;
    return &ids;
}

}  // namespace testmarkets
