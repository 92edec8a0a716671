// An order task: one order the task engine prices, sends and follows (close tasks of fired
// stops, reversals, quick closes, the orders of fired condition orders). Memory only.
#pragma once

#include <cstdint>
#include <string>

struct OrderScript {
    int kind = 0;            // 0 ordinary, 1 stop task, ...
    char code[32] = {};
    std::string description;
    char direction = 0;      // '0' buy, '1' sell
    char offset = 0;         // '0' open, '1' close, '3' close today
    char hedge = 0;
    int volume = 0;
    int priceKind = 0;       // 1 counterparty + ticks, 2 fixed, 3 queue + ticks, 5 limit-up, 6 limit-down
    double price = 0;        // the tick offset (kinds 1, 3) or the fixed price (kind 2)
    int timeout = 0;         // seconds; 0 the engine's setting, -1 none
};
