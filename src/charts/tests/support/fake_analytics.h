// Control of the option and bond stand-ins (see ../fakes/analytics/README.md).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "public/packedtime.h"

namespace fakeanalytics {

// Empties both centres and the tables below.
void Reset();
// The last trading day GetLastTradingDay answers for a code (any market).
void SetLastTradingDay(const std::string& code, PACKED_DATETIME day);
// The local date BondsCalculator::Today answers.
void SetToday(PACKED_DATETIME day);
// The yield, duration and convexity the bond calculator answers (the price it was asked at is
// kept in lastPrice).
struct BondFigures {
    double yield = 0, notionalYield = 0, duration = 0, convexity = 0, lastPrice = 0;
    bool lastNotional = false;
};
BondFigures& Figures();
// The futures contract FindFuturesContract answers for product + month ("TF06").
void SetFuturesContract(const std::string& key, uint8_t market, uint16_t index);

}  // namespace fakeanalytics
