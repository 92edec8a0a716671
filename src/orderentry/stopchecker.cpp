/*
 * Tests the stop entries of a contract's positions against a quote and turns reached levels into
 * closing tasks. CheckStops finds the contract and hands its records to Visit, which first moves
 * trailing stops, then asks LevelReached, and on a hit lets Fire append the task and remove or
 * reduce the entry. During one CheckStops call, reserved_ holds the volume already given to tasks,
 * so several entries cannot close the same lots twice. GiveBack goes the other way and puts a
 * task's volume back into the stop list.
 */
#include "orderentry/stopchecker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "trade/stoporders.h"
#include "win/winapi.h"

using calc::ValueOrZero;

namespace {

bool StopcheckerSameHandle(TradeHandle a, TradeHandle b) {
    return a.market == b.market && a.category == b.category && a.contract == b.contract;
}

bool Compare(double price, double level, bool atOrBelow) { return atOrBelow ? price <= level : price >= level; }

// The time is packed into 32 bits: from the top 6 bits for years since 2000, 4 for the month, 5
// for the day, 5 for the hour and 6 each for minute and second. A top field of 24 prints as 2024.
std::string TimeText(uint32_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u-%02u-%02u %02u:%02u:%02u", 2000u + (t >> 26), (t >> 22) & 15u, (t >> 17) & 31u,
                  (t >> 12) & 31u, (t >> 6) & 63u, t & 63u);
    return buf;
}

}  // namespace

StopSettings StopSettings::Load(const std::string& path) {
    StopSettings s;
    auto get = [&](const char* key, int def) {
        return static_cast<int>(win::GetPrivateProfileIntA("Script", key, def, path.c_str()));
    };
    s.stopTrigger = get("StopTrigger", 2);
    s.profitTrigger = get("StopTriggerP", 1);
    s.stopMethod = get("StopTriggerMethodL", 0);
    s.profitMethod = get("StopTriggerMethodP", 1);
    s.stopRule = get("StopLPrice", 0);
    s.profitRule = get("StopPPrice", 0);
    // PriceOffset is the fallback for both sides: with PriceOffset=2 and only PriceOffsetSSell=3
    // set, buys use 2 ticks and sells 3.
    const int offset = get("PriceOffset", 0);
    s.ticksBuy = get("PriceOffsetS", offset);
    s.ticksSell = get("PriceOffsetSSell", offset);
    return s;
}

// The level counts as reached only when the current price and the count - 1 recent ones before it
// all meet it. Example: a long stop at 3500 with count 2 does not fire at 3499 if the previous
// price was 3501. Raw prices are divided by scale before comparing.
bool StopChecker::LevelReached(double level, int count, int method, bool isLong, bool atOrBelow,
                               const REALDATA& real, const REALDATAEX* history, double scale) {
    if (!(level > 0.0001) || scale <= 0) return false;
    const double last = ValueOrZero(real.lastPrice) / scale;
    double current = last;
    const int32_t* row = history ? history->recentPrices : nullptr;
    // Method 1 compares the side a close would trade against: the bid for a long, the ask for a
    // short. If that side is empty the last price stands in for the current one, but the recent
    // prices still come from the bids or asks.
    if (method == 1) {
        const int32_t quote = ValueOrZero(isLong ? real.bid[0].price : real.ask[0].price);
        if (quote != 0) current = quote / scale;
        row = history ? (isLong ? history->recentBids : history->recentAsks) : nullptr;
    }
    if (!Compare(current, level, atOrBelow)) return false;
    // Count is held between 1 and 6, so at most five recent prices are read, row[0] to row[4].
    const int n = std::min(std::max(count, 1), 6);
    for (int k = 1; k < n; ++k) {
        const int32_t v = row ? ValueOrZero(row[k - 1]) : 0;
        // A missing history or a zero price breaks the run, so a count above 1 cannot fire without
        // enough recent prices.
        if (v == 0 || !Compare(v / scale, level, atOrBelow)) return false;
    }
    return true;
}

// Names an entry for noVolume_. The levels are part of the key, so a stop that has trailed to a
// new price counts as a new entry and may be reported again.
std::string StopChecker::EntryKey(const InvestorPosition_Lite& p, const StopOrder& e) const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.32s|%c|%c|%u|%lld|%lld", p.InstrumentID, p.PosiDirection, p.HedgeFlag, e.Time,
                  static_cast<long long>(PriceKey(e.StopPrice)), static_cast<long long>(PriceKey(e.ProfitPrice)));
    return buf;
}

int StopChecker::CheckStops(TradeHandle handle, const REALDATA& real, const REALDATAEX* history, const IDS& ids,
                            std::vector<OrderScript>& tasks) {
    const CContractInfo* c = nullptr;
    for (int i = 0; s_.contracts && i < s_.contractCount && !c; ++i)
        if (StopcheckerSameHandle(s_.contracts[i].Handle, handle)) c = &s_.contracts[i];
    // Without a last price or a scale no level can be compared, so nothing is trailed or fired.
    if (!c || ValueOrZero(real.lastPrice) == 0 || ids.priceScale == 0) return 0;
    const CContractInfo contract = *c;
    bool firstFiring = true;
    int queued = 0;
    // The first pass takes unsplit and today's records, the second yesterday's (Part 1). With a
    // shared entry of 4 lots, 3 held today and 2 yesterday, today's part closes 3 and yesterday's
    // the remaining 1.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < s_.positions.GetSize(); ++i) {
            const InvestorPosition_Lite& p = s_.positions[i];
            if ((pass == 0) == (p.Part == 1)) continue;
            if (!StopcheckerSameHandle(p.Handle, handle)) continue;
            Visit(i, real, history, ids, contract, tasks, firstFiring, queued);
        }
    return queued;
}

bool StopChecker::Visit(int index, const REALDATA& real, const REALDATAEX* history, const IDS& ids,
                        const CContractInfo& c, std::vector<OrderScript>& tasks, bool& firstFiring, int& queued) {
    InvestorPosition_Lite& p = s_.positions[index];
    if (!p.Stops || p.Stops->entries.empty() || p.Volume <= 0) return false;
    if (p.PosiDirection != '2' && p.PosiDirection != '3') return false;
    // While the dialog is open for a record, its stops are neither trailed nor tested.
    if (dialogOpenFor && dialogOpenFor(p)) return false;
    const double scale = ids.priceScale;
    const double last = ValueOrZero(real.lastPrice) / scale;
    const bool isLong = p.PosiDirection == '2';
    for (size_t e = 0; e < p.Stops->entries.size();) {
        StopOrder& entry = p.Stops->entries[e];
        bool moved = false;
        // The step must be positive here, or the loops below would not end.
        if (HasStop(entry) && entry.TrailingStep > 0.0001) {
            const double step = entry.TrailingStep;
            if (!(entry.ReferencePrice > 0.0001)) {
                entry.ReferencePrice = last;
                moved = true;
            } else if (isLong) {
                // Reference and stop move together in whole steps, and for a long only upwards:
                // reference 3500, stop 3480, step 5 and last price 3512 give 3510 and 3490. The
                // 1e-9 absorbs rounding from repeated additions.
                while (entry.ReferencePrice + step <= last + 1e-9) {
                    entry.ReferencePrice += step;
                    entry.StopPrice += step;
                    moved = true;
                }
            } else {
                while (entry.ReferencePrice - step >= last - 1e-9) {
                    entry.ReferencePrice -= step;
                    entry.StopPrice -= step;
                    moved = true;
                }
            }
        }
        // A long's stop is reached at or below its level and a short's at or above; for the profit
        // the sides are swapped. The stop is tested first and wins if both are reached.
        const bool stopHit = LevelReached(entry.StopPrice, settings.stopTrigger, settings.stopMethod, isLong, isLong,
                                          real, history, scale);
        const bool profitHit = !stopHit && LevelReached(entry.ProfitPrice, settings.profitTrigger,
                                                        settings.profitMethod, isLong, !isLong, real, history, scale);
        bool fired = false, removed = false;
        if (stopHit || profitHit)
            removed = Fire(index, e, stopHit, real, history, c, tasks, firstFiring, queued, fired);
        if (moved || fired) {
            if (refreshStopCells) refreshStopCells(index);
            s_.SaveStopOrders(index, true);
        }
        if (!removed) ++e;  // a removed entry's successor now sits at e
    }
    return true;
}

// Returns true only when the entry was taken out of the list, so Visit knows whether to step on.
// `fired` tells that a task was queued, which also happens when a shared entry is merely reduced.
bool StopChecker::Fire(int index, size_t e, bool stop, const REALDATA& real, const REALDATAEX* history,
                       const CContractInfo& c,
                       std::vector<OrderScript>& tasks, bool& firstFiring, int& queued, bool& fired) {
    InvestorPosition_Lite& p = s_.positions[index];
    StopOrderPointer* list = p.Stops;
    // Cleared at the first firing of each CheckStops call, as the reservations are indexed by
    // store position and belong to that call alone.
    if (firstFiring) {
        reserved_.assign(static_cast<size_t>(s_.positions.GetSize()), 0);
        firstFiring = false;
    }
    if (reserved_.size() < static_cast<size_t>(s_.positions.GetSize()))
        reserved_.resize(static_cast<size_t>(s_.positions.GetSize()), 0);
    // Lots held, less those frozen and those given to earlier tasks of this call: 5 held, 1 frozen
    // and 3 reserved leave 1.
    const int A = p.Volume - p.FrozenVolume - reserved_[static_cast<size_t>(index)];
    const bool shared = list->refs != 1;
    StopOrder& entry = list->entries[e];
    const std::string key = EntryKey(p, entry);
    if (A <= 0) {
        // Nothing closable now: the entry stays armed and is tested again on later quotes
        // (a shared list's other record may still close it). An unshared one says so once.
        if (!shared && noVolume_.insert(key).second) s_.WriteJournal(0, "1|可用数量为0，未能平仓");
        return false;
    }
    // Once there is volume again the entry is forgotten, so a later shortage is journaled anew.
    noVolume_.erase(key);
    char line[512];
    // With exactly two holders the other record may close the rest, so only this record's share is
    // logged.
    const int logged = list->refs == 2 ? std::min(entry.Volume, A) : entry.Volume;
    std::snprintf(line, sizeof line, stop ? "7|%s|%.32s|%c|%c|%i|%i|%.3f|%.3f|%.3f|%s" : "8|%s|%.32s|%c|%c|%i|%i|%.3f|%.3f|%.3f|%s",
                  "自动", p.InstrumentID, p.PosiDirection, p.HedgeFlag, p.Part, logged, stop ? entry.StopPrice : 0.0,
                  stop ? entry.TrailingStep : 0.0, stop ? 0.0 : entry.ProfitPrice, TimeText(entry.Time).c_str());
    s_.JournalTriggerQuote(c, real, history);
    s_.WriteJournal(3009, line);
    if (!shared && A < entry.Volume) {
        std::snprintf(line, sizeof line,
                      stop ? "1|可用数量（%i）小于止损数量，以可用数量下单" : "1|可用数量（%i）小于止盈数量，以可用数量下单", A);
        s_.WriteJournal(0, line);
    }
    const bool isLong = p.PosiDirection == '2';
    OrderScript t;
    t.kind = 1;
    t.hasOrigin = true;
    // Must be copied before the entry is reduced or erased below; GiveBack needs its volume and
    // levels from before the firing.
    t.originStop = entry;
    std::memcpy(t.code, p.InstrumentID, sizeof t.code);
    const int rule = stop ? settings.stopRule : settings.profitRule;
    // Closing a long is a sell and closing a short is a buy, hence the crossed choice of ticks.
    const int ticks = isLong ? settings.ticksSell : settings.ticksBuy;
    const char* part = p.Part == 1 ? ",昨仓" : p.Part == 2 ? ",今仓" : "";
    char desc[512];
    if (stop)
        std::snprintf(desc, sizeof desc, "对 %.32s(%s,%s%s) 执行止损（止损触发: %.3f，浮动: %.3f，方式: %d,%d）",
                      p.InstrumentID, isLong ? "买" : "卖", HedgeFlagShortName(p.HedgeFlag), part, entry.StopPrice,
                      entry.TrailingStep, rule, ticks);
    else
        std::snprintf(desc, sizeof desc, "对 %.32s(%s,%s%s) 执行止盈（止盈触发: %.3f，方式: %d,%d）", p.InstrumentID,
                      isLong ? "买" : "卖", HedgeFlagShortName(p.HedgeFlag), part, entry.ProfitPrice, rule, ticks);
    t.description = desc;
    t.direction = isLong ? '1' : '0';
    t.offset = p.Part == 2 ? '3' : '1';
    t.hedge = p.HedgeFlag;
    t.volume = std::min(A, entry.Volume);
    switch (rule) {
        case 1:
            t.priceKind = 3;
            // The price here is a distance, not a level: 2 ticks of 0.2 give 0.4.
            t.price = ticks * c.PriceTick;
            break;
        case 2:
            t.priceKind = isLong ? 6 : 5;
            t.timeout = -1;
            break;
        case 3: {
            const double level = stop ? entry.StopPrice : entry.ProfitPrice;
            t.priceKind = 2;
            // Rounds the level down to a whole tick: 3500.3 with tick 0.2 becomes 3500.2. The
            // small addend keeps a level already on a tick from dropping one through rounding
            // error. Without a tick size the level is used as it is.
            t.price = c.PriceTick > 0 ? std::floor(level / c.PriceTick + 0.000001) * c.PriceTick : level;
            t.timeout = -1;
            break;
        }
        default:
            t.priceKind = 1;
            t.price = ticks * c.PriceTick;
            break;
    }
    tasks.push_back(t);
    ++queued;
    reserved_[static_cast<size_t>(index)] += t.volume;
    // An unshared entry goes even if only part of it could be closed, since no other record can
    // take the rest. A shared one goes only when this record covers it whole.
    if (!shared || A >= entry.Volume) {
        // The flag is set on the queued copy, because `t` was already copied into the list.
        tasks.back().originStopRemoved = true;
        list->entries.erase(list->entries.begin() + static_cast<long>(e));
        fired = true;
        return true;
    }
    // What is left stays armed for the other record: an entry of 4 with 3 closed here keeps 1.
    entry.Volume -= A;
    fired = true;
    return false;
}

bool StopChecker::GiveBack(const OrderScript& t) {
    if (t.kind != 1 || !t.hasOrigin) return false;
    // A selling task closed a long, so its entry belongs back on side '2'; a buying task's goes to
    // '3'.
    const char side = t.direction == '1' ? '2' : '3';
    for (int i = 0; i < s_.positions.GetSize(); ++i) {
        InvestorPosition_Lite& p = s_.positions[i];
        if (p.PosiDirection != side || p.HedgeFlag != t.hedge || p.Volume <= 0 ||
            GbkCompareNoCaseN(p.InstrumentID, t.code, sizeof p.InstrumentID) != 0)
            continue;
        if (!p.Stops) {
            // The list went with its last entry: a new one, shared like the session's own.
            p.Stops = new StopOrderPointer();
            for (int k = 0; k < s_.positions.GetSize(); ++k) {
                InvestorPosition_Lite& o = s_.positions[k];
                if (k != i && !o.Stops && o.PosiDirection == side && o.HedgeFlag == t.hedge &&
                    GbkCompareNoCaseN(o.InstrumentID, t.code, sizeof o.InstrumentID) == 0) {
                    o.Stops = p.Stops;
                    // Each further holder is counted, so the list is not deleted while another
                    // record still points to it.
                    p.Stops->AddRef();
                }
            }
        }
        std::vector<StopOrder>& entries = p.Stops->entries;
        const StopOrder& was = t.originStop;
        // Volume is not compared, since firing changes it. A stop that has trailed since no longer
        // matches and the returned volume becomes an entry of its own.
        auto same = [&](const StopOrder& e) {
            return e.Time == was.Time && PriceKey(e.StopPrice) == PriceKey(was.StopPrice) &&
                   PriceKey(e.ProfitPrice) == PriceKey(was.ProfitPrice) &&
                   PriceKey(e.TrailingStep) == PriceKey(was.TrailingStep);
        };
        // A removed entry comes back whole, a reduced one gets the task's volume back; onto
        // what is left of the same entry when there is (the other part of a split position may
        // have given its share back first).
        const int32_t volume = t.originStopRemoved ? was.Volume : t.volume;
        auto kept = std::find_if(entries.begin(), entries.end(), same);
        if (kept != entries.end()) {
            // Example: an entry of 4 fired as 3 lots, leaving 1, then as that last 1. The two
            // tasks give back 3 and 1, so the entry is at 4 again in whichever order they return.
            kept->Volume += volume;
        } else {
            StopOrder back = was;
            back.Volume = volume;
            entries.push_back(back);
            p.Stops->Sort(side);
        }
        if (refreshStopCells) refreshStopCells(i);
        s_.SaveStopOrders(i, true);
        return true;
    }
    return false;  // the position is gone: nothing left to protect
}
