// The stop-loss, take-profit and trailing-stop watch of the positions: run for every pushed
// quote of a contract, it moves trailing stops, tests the levels against the current and the
// recently recorded prices, and queues close tasks for the entries that fire.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "orderentry/ordertask.h"
#include "trade/tradesession.h"

struct StopSettings {
    int stopTrigger = 2;    // [Script] StopTrigger
    int profitTrigger = 1;  // StopTriggerP
    int stopMethod = 0;     // StopTriggerMethodL: 1 bid/ask, else last
    int profitMethod = 1;   // StopTriggerMethodP
    int stopRule = 0;       // StopLPrice: 0 counterparty, 1 queue, 2 limit, 3 the level
    int profitRule = 0;     // StopPPrice
    int ticksBuy = 0;       // PriceOffsetS: closing a short
    int ticksSell = 0;      // PriceOffsetSSell: closing a long
    // Reads the account's Consign.ini [Script].
    static StopSettings Load(const std::string& consignPath);
};

class StopChecker {
public:
    explicit StopChecker(TradeSession& session) : s_(session) {}

    StopSettings settings;
    // A position whose stop dialog is open (its entries neither move nor fire).
    std::function<bool(const InvestorPosition_Lite&)> dialogOpenFor;
    // Records changed by a move or a firing (the stop cells of the list are refreshed).
    std::function<void(int index)> refreshStopCells;

    // The stop checks of one quote of `handle`; appends close tasks to `tasks`. Returns the
    // number of tasks queued.
    int CheckStops(TradeHandle handle, const REALDATA& real, const REALDATAEX* history, const IDS& ids,
                   std::vector<OrderScript>& tasks);

    // A close task of a fired entry that never reached the broker: the entry goes back to its
    // position's list as it stood (or its volume back onto what is left of it) and is saved.
    // False when the position is gone.
    bool GiveBack(const OrderScript& task);

    // The successive-price test of a level (exposed for the tables of the tests).
    static bool LevelReached(double level, int count, int method, bool isLong, bool atOrBelow, const REALDATA& real,
                             const REALDATAEX* history, double scale);

private:
    bool Visit(int index, const REALDATA& real, const REALDATAEX* history, const IDS& ids, const CContractInfo& c,
               std::vector<OrderScript>& tasks, bool& firstFiring, int& queued);
    // True when the entry was removed (its successor then sits at the same place).
    bool Fire(int index, size_t entryIndex, bool stop, const REALDATA& real, const REALDATAEX* history,
              const CContractInfo& c,
              std::vector<OrderScript>& tasks, bool& firstFiring, int& queued, bool& fired);
    std::string EntryKey(const InvestorPosition_Lite& p, const StopOrder& e) const;

    TradeSession& s_;
    std::vector<int> reserved_;        // stop-reserved volume per record, valid within one call
    std::set<std::string> noVolume_;   // entries whose "nothing closable" line is written
};
