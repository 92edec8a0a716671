// An order task: one order the task engine prices, sends and follows (close tasks of fired
// stops, reversals, quick closes, the orders of fired condition orders). Memory only.
#pragma once

#include <cstdint>
#include <string>

#include "orderentry/conditionorders.h"
#include "trade/stoporders.h"

struct OrderScript {
    int kind = 0;            // 0 quick task from the lists, 1 stop task, 2 condition-order task
    char code[32] = {};
    std::string description;
    char direction = 0;      // '0' buy, '1' sell
    char offset = 0;         // '0' open, '1' close, '3' close today
    char hedge = 0;
    bool cancelRequested = false;
    char orderRef[16] = {};  // written by OrderInsert; empty while not sent
    bool chained = false;    // may go only once the task in front of it has finished
    int priceKind = 0;       // price mode 0-7
    bool reInput = false;    // kind 2: send the unfilled rest again after a time-out cancel
    int volume = 0;
    uint32_t sendTick = 0;   // 0 not sent
    int timeout = 0;         // seconds; 0 the engine's setting, negative not watched
    double price = 0;        // mode 2 the price; modes 1, 3, 4 an offset (buy +, sell -)
    double stopPrice = 0;    // levels for the position an opening order creates
    double profitPrice = 0;
    double trailStep = 0;
    // Linked to its order (an order return with its reference arrived). The order itself is
    // always looked up in the order store by the reference.
    bool linked = false;
    // An insert of the task was taken once (the rest of a cancelled order is still this task).
    bool placed = false;
    // It waited over a lost link: a close it still makes is cut to what the refreshed
    // positions hold.
    bool heldOverOutage = false;
    // What an automatic task came from, so that one the link refused before it reached the
    // broker goes back armed instead of being used up: the stop entry as it stood before it
    // fired (kind 1; `originStopRemoved`: it left its list, else the task's volume came off it),
    // or the condition order with its place in the set and the moment logged as its firing
    // (kind 2).
    bool hasOrigin = false;
    StopOrder originStop{};
    bool originStopRemoved = false;
    ConditionOrder_Save_14 originCondition{};
    int originIndex = -1;
    uint16_t originFiredAt[8] = {};
};
