/*
 * Keeps shared record buffers for contracts and tells their windows when the data changes.
 * SubscribeDataAgent finds or fills a slot for one contract, kind and period; a bar slot also
 * subscribes to a kind 3 slot, whose records supply today's part. Quotes enter through
 * FeedRealDataToAgents and arriving history through NotifyAgentsHistory; both update slots and
 * then call Notify, which can rebuild dependent bars before telling their windows. Slots are
 * addressed by index, since adding one can move the array, so pointers must be fetched again after
 * a subscription or a message.
 */
#include "marketdata/dataagent.h"

#include <cstring>

#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/marketclock.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "win/user.h"

bool g_KLineHistoryOnly = false;
bool g_KLineHalfCount = false;

namespace {

uint32_t g_NextRequestId = 1;

int RecordSizeOf(uint8_t kind) {
    if (kind == 1 || kind == 2) return kTickRecordSize;
    if (kind == 3) return kTrendRecordSize;
    if (kind >= 5 && kind <= 11) return kBarRecordSize;
    return 0;
}

void FreeRecords(CDataAgent& a) {
    if (a.records) GuardedFree(a.records);
    if (a.todayBars) GuardedFree(a.todayBars);
    a.records = nullptr;
    a.todayBars = nullptr;
    a.count = 0;
}

// Drops the buffer pointers without freeing them, so a used slot needs FreeRecords first.
// baseAgent becomes -1 because 0 is a valid index.
void ZeroSlot(CDataAgent& a) {
    std::memset(static_cast<void*>(&a), 0, sizeof(a));
    a.contract = STKPTR();
    a.baseAgent = -1;
}

// Removes the first match only, so a subscriber entered twice has to leave twice. Taking 9 from 7,
// 9, 4 leaves 7, 4 and a zeroed third place.
bool RemoveEntry(uint32_t* list, uint32_t& count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] != value) continue;
        std::memmove(list + i, list + i + 1, (count - i - 1) * sizeof(uint32_t));
        list[--count] = 0;
        return true;
    }
    return false;
}

// Sends the notice to a snapshot of the buffer's windows: a window may subscribe or leave while
// it handles the message, which can move the array or change the list.
void SendToWindows(int agent, uint32_t code) {
    const CDataAgent* a = GetDataAgent(agent);
    if (!a || !a->IsLive()) return;
    uint32_t windows[kAgentMaxWindows];
    const uint32_t n = a->windowCount <= kAgentMaxWindows ? a->windowCount : kAgentMaxWindows;
    std::memcpy(windows, a->windows, n * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i)
        win::SendMessageA(win::HandleFromValue<win::HWND>(windows[i]), UM_DATA_AGENT, code,
                          static_cast<win::LPARAM>(agent));
}

}  // namespace

// BuildBars sizes a buffer with this when it allocates it, so a changed BarLimit reaches only
// buffers allocated later.
int MaxDataRecords() { return BarLimit > 0 ? BarLimit : 15000; }

EArray<CDataAgent>& DataAgents() {
    static EArray<CDataAgent> agents(64, 64);
    return agents;
}

CDataAgent* GetDataAgent(int agent) {
    EArray<CDataAgent>& all = DataAgents();
    if (agent < 0 || agent >= all.GetCount()) return nullptr;
    return &all[agent];
}

void CDataAgent::GetData(int agent, void*& records, int& count) {
    records = nullptr;
    count = 0;
    CDataAgent* a = GetDataAgent(agent);
    if (!a || !a->IsLive() || !a->records) return;
    count = static_cast<int>(a->count);
    records = a->records;
    // Kind 2 hands out no more than its last 50 records: with 120 held, the pointer starts at
    // record 70.
    if (a->kind == 2 && count > 50) {
        records = static_cast<char*>(a->records) + static_cast<size_t>(count - 50) * a->recordSize;
        count = 50;
    }
}

// The destination needs room for n records of this agent's size. With 10 held and n = 3, records 7
// to 9 are copied in their order and 3 is returned.
int CDataAgent::CopyLast(int agent, void* destination, int n) {
    CDataAgent* a = GetDataAgent(agent);
    if (!destination || !a || !a->records || n <= 0 || a->recordSize <= 0) return 0;
    const int count = static_cast<int>(a->count);
    const int k = n < count ? n : count;
    if (k <= 0) return 0;
    std::memcpy(destination,
                static_cast<const char*>(a->records) + static_cast<size_t>(count - k) * a->recordSize,
                static_cast<size_t>(k) * a->recordSize);
    return k;
}

double CDataAgent::GetAvgPrice(int agent, double divisor) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a || !(a->volumeSum > 0) || divisor == 0) return 0;
    const IDS* ids = GetNameRecord(a->contract);
    if (!ids || ids->unitsPerHand == 0) return 0;
    // With priceScale 100, amount 1000000, volume 200, 100 units per hand and divisor 100 the
    // result is 50.
    return static_cast<double>(ids->priceScale) * a->amountSum / a->volumeSum / ids->unitsPerHand / divisor;
}

// Reaches one level of dependents, not theirs in turn. A bar dependent is rebuilt before its
// windows hear of the change, so they read the new bars; codes other than 0 and 100 pass on
// without a rebuild.
void CDataAgent::Notify(int agent, uint32_t code, bool dependents) {
    SendToWindows(agent, code);
    if (!dependents) return;
    const CDataAgent* a = GetDataAgent(agent);
    if (!a) return;
    uint32_t deps[kAgentMaxDependents];
    const uint32_t n = a->dependentCount <= kAgentMaxDependents ? a->dependentCount : kAgentMaxDependents;
    std::memcpy(deps, a->dependents, n * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i) {
        const int dep = static_cast<int>(deps[i]);
        if (dep == agent) continue;
        const CDataAgent* d = GetDataAgent(dep);
        if (d && d->kind >= 5 && d->kind <= 11 && (code == 0 || code == 100)) CDataAgent::BuildBars(dep, false);
        SendToWindows(dep, code);
    }
}

namespace {

// Minute periods below an hour may show today's bars only (defui.ini [UI] TodayMinOnly). The
// setting is read with the history file; today's recomputations on every push reuse it.
bool TodayOnly(CDataAgent& a, int code, int n, const TMarketData& m, bool readFile) {
    const bool shortMinutes = code == kPeriod1Min || code == kPeriod3Min || code == kPeriod5Min ||
                              code == kPeriod15Min || code == kPeriod30Min || (code == kPeriodNMin && n < 60);
    if (!shortMinutes) return false;
    if (readFile) a.todayOnly = ConfigureMgr::GetInstance()->GetInt(6, "UI", "TodayMinOnly", 0) != 0;
    return a.todayOnly != 0 && m.IsStatus0Or2();
}

}  // namespace

// Lays history at the front of the buffer, puts today's bars behind it and passes the whole to
// NormaliseBars. The history fields persist between calls, so a call without readFile reuses the
// stored history and redoes only today's part. False means no slot, no memory or a kind that gets
// no bars here; a contract without a name record or market gives true with a count of 0.
bool CDataAgent::BuildBars(int agent, bool readFile, bool older, bool force) {
    CDataAgent* p = GetDataAgent(agent);
    if (!p) return false;
    CDataAgent& a = *p;
    // Zeroed first so that an early return leaves the agent empty rather than showing old bars.
    a.count = 0;
    if (!a.records) {
        const int limit = MaxDataRecords();
        a.records = GuardedAllocBytes(static_cast<size_t>(limit) * sizeof(KLINE_REC));
        a.capacity = a.records ? static_cast<uint32_t>(limit) : 0;
        // A new buffer holds no history to reuse.
        readFile = true;
    }
    if (!a.todayBars)
        a.todayBars = static_cast<KLINE_REC*>(GuardedAllocBytes(kTodayBarCapacity * sizeof(KLINE_REC)));
    if (!a.records || !a.todayBars) {
        FreeRecords(a);
        a.capacity = 0;
        return false;
    }
    int n = 1;
    const int code = ChartPeriodOfKind(a.kind, a.period, n);
    if (code == 0 || a.kind == 5 || a.kind == 11) return false;
    const IDS* ids = GetNameRecord(a.contract);
    TMarketData* market = FindMarket(a.contract.marketIndex);
    if (!ids || !market) return true;
    TMarketData& m = *market;
    const uint16_t divisor = VolumeDivisor(ids);
    const uint8_t marketType = m.marketInfo.marketType;
    KLINE_REC* bars = static_cast<KLINE_REC*>(a.records);
    const int capacity = static_cast<int>(a.capacity);
    const bool intraday = IsIntradayPeriod(code);

    if (TodayOnly(a, code, n, m, readFile)) {
        a.historyClosed = 1;
        a.historyCount = 0;
        a.historyVolume = 0;
        a.historyAmount = 0;
    } else if (readFile) {
        a.historyCount = 0;
        a.historyVolume = 0;
        a.historyAmount = 0;
        a.historyClosed = 1;
        int delivered = 0;
        KLINE_REC* into = bars;
        // Code 3 and 12 take their multiplier from the period; the others ignore it.
        if (ReadHistoryBars(&into, a.contract.marketIndex, ids->code, delivered, static_cast<uint8_t>(code),
                            static_cast<int>(a.period), capacity, older, a.requestId, &a.historyClosed, force))
            a.historyCount = delivered > 0 ? delivered : 0;
        if (a.historyCount > 0) {
            ApplyVolumeDivisor(bars, a.historyCount, divisor, marketType);
            // Kept as the base for today's totals when today falls into the last history bar;
            // taken after the divisor is applied, so the units agree.
            a.historyVolume = bars[a.historyCount - 1].volume;
            a.historyAmount = bars[a.historyCount - 1].amount;
        }
    }

    CDateTime todayDate = GetTradingDayOfStored(m);
    todayDate.ClearTime();
    const uint32_t today = todayDate.ToPacked().Value();
    int added = 0;
    const CDataAgent* base = GetDataAgent(a.baseAgent);
    // today is the trading day without a time of day. A last bar later than that means the history
    // already reaches into it, and today's part is not added.
    const bool historyBeforeToday = a.historyCount == 0 || bars[a.historyCount - 1].time <= today;
    if (base && base->records && base->count > 0 && m.IsStatus0Or2() && !g_KLineHistoryOnly && historyBeforeToday) {
        if (intraday) {
            const int m1 = TrendToMinuteBars(ids, static_cast<const TrendRecord*>(base->records),
                                             static_cast<int>(base->count), a.todayBars);
            const CATEGORYINFO* cat = m.GetCategoryInfo(ids);
            // Reserves the category's total minutes, not just the bars so far, so later pushes
            // find room without shifting again. With capacity 15000, 14900 history bars and 240
            // needed, keep is 14760 and the oldest 140 go.
            int need = cat ? cat->totalMinutes : 0;
            if (m1 > need) need = m1;
            if (a.historyCount + need > capacity) {
                const int keep = capacity - need > 0 ? capacity - need : 0;
                const int drop = a.historyCount - keep;
                std::memmove(bars, bars + drop, static_cast<size_t>(keep) * sizeof(KLINE_REC));
                a.historyCount = keep;
            }
            if (m1 > 0) AggregateTodayBars(code, n, a.todayBars, m1, bars + a.historyCount, &added, &m);
        } else {
            const REALDATA* real = GetRealRecord(a.contract);
            if (real && real->lastPrice != 0) {
                const int32_t last = real->lastPrice;
                // A price still at zero falls back to the last price; without a last price there
                // is no bar for today.
                const int32_t open = real->openPrice ? real->openPrice : last;
                const int32_t high = real->highPrice ? real->highPrice : last;
                const int32_t low = real->lowPrice ? real->lowPrice : last;
                const PACKED_DATETIME lastTime =
                    PACKED_DATETIME::FromValue(a.historyCount > 0 ? bars[a.historyCount - 1].time : 0);
                const PACKED_DATETIME todayTime = PACKED_DATETIME::FromValue(today);
                // Decides whether today extends the last history bar or opens a new one. A week
                // bar dated Wednesday takes in Thursday of that week; a day bar is not extended;
                // the remaining periods go by historyClosed.
                bool sameBar = false;
                if (code != kPeriodDay && a.historyCount > 0) {
                    if (code == kPeriodWeek) sameBar = IsSameWeek(lastTime, todayTime);
                    else if (code == kPeriodMonth) sameBar = IsSameMonth(lastTime, todayTime);
                    else if (code == kPeriodQuarter) sameBar = IsSameQuarter(lastTime, todayTime);
                    else sameBar = a.historyClosed == 0;
                }
                if (sameBar) {
                    KLINE_REC& b = bars[a.historyCount - 1];
                    b.time = today;
                    if (high > b.high) b.high = high;
                    if (low < b.low) b.low = low;
                    b.close = last;
                    // Added to the saved base, not to the bar's own volume, so repeated pushes do
                    // not count today twice: volume 20000, divisor 100 and a base of 500 give 700
                    // each time.
                    b.volume = real->volume / divisor + a.historyVolume;
                    b.openInterest = real->openInterest / divisor;
                    b.amount = static_cast<float>(real->amount + a.historyAmount);
                } else {
                    if (a.historyCount >= capacity) {
                        std::memmove(bars, bars + 1, static_cast<size_t>(capacity - 1) * sizeof(KLINE_REC));
                        a.historyCount = capacity - 1;
                    }
                    KLINE_REC& b = bars[a.historyCount];
                    std::memset(static_cast<void*>(&b), 0, sizeof(b));
                    b.time = today;
                    b.open = open;
                    b.high = high;
                    b.low = low;
                    b.close = last;
                    b.settlement = real->averagePrice ? real->averagePrice : last;
                    // Left undivided, unlike in the extended bar above: added is 1 here, so
                    // ApplyVolumeDivisor below handles this bar.
                    b.volume = real->volume;
                    b.openInterest = real->openInterest;
                    b.amount = static_cast<float>(real->amount);
                    added = 1;
                }
            }
        }
        ApplyVolumeDivisor(bars + a.historyCount, added, divisor, marketType);
    }

    // The history fields go through NormaliseBars and are stored back, so the next call without
    // readFile starts from the counts that match the buffer.
    BarHistoryState state{a.historyCount, a.historyClosed, a.historyVolume, a.historyAmount};
    const int total = NormaliseBars(bars, a.historyCount + added, intraday, state);
    a.historyCount = state.historyCount;
    a.historyClosed = state.historyClosed;
    a.historyVolume = state.historyVolume;
    a.historyAmount = state.historyAmount;
    // Halving only lowers the reported count: 101 bars show as the first 50.
    a.count = static_cast<uint32_t>(g_KLineHalfCount ? total / 2 : total);
    return true;
}

// Returns the slot index, or -1 when none can be added. A matching slot is shared while its list
// has room; once that is full, another slot for the same data is opened. The subscriber is a
// window value or, for kSubscriberAgent, the index of the slot that depends on this one.
int SubscribeDataAgent(const STKPTR& contract, uint8_t kind, uint32_t period, uint32_t subscriber,
                       int subscriberType) {
    EArray<CDataAgent>& all = DataAgents();
    const bool window = subscriberType == kSubscriberWindow;
    for (int i = 0; i < all.GetCount(); ++i) {
        CDataAgent& a = all[i];
        if (!a.IsLive()) continue;
        if (a.contract.marketIndex != contract.marketIndex || a.contract.contractIndex != contract.contractIndex ||
            a.kind != kind || a.period != period)
            continue;
        if (window && a.windowCount < kAgentMaxWindows) {
            a.windows[a.windowCount++] = subscriber;
            return i;
        }
        if (!window && a.dependentCount < kAgentMaxDependents) {
            a.dependents[a.dependentCount++] = subscriber;
            return i;
        }
    }
    int agent = -1;
    // Idle slots are reused in place rather than removed, which keeps the indices held by windows
    // and other slots valid.
    for (int i = 0; i < all.GetCount(); ++i)
        if (!all[i].IsLive()) {
            agent = i;
            break;
        }
    if (agent < 0) {
        CDataAgent fresh;
        ZeroSlot(fresh);
        agent = all.Add(fresh);
        if (agent < 0) return -1;
    } else {
        FreeRecords(all[agent]);
        ZeroSlot(all[agent]);
    }
    CDataAgent& a = all[agent];
    a.contract.Assign(contract);
    a.kind = kind;
    a.period = period;
    a.requestId = g_NextRequestId++;
    a.recordSize = RecordSizeOf(kind);
    // Entered before the base subscription: with empty lists this slot would look idle, and the
    // nested call could take it for the base.
    if (window) {
        a.windows[0] = subscriber;
        a.windowCount = 1;
    } else {
        a.dependents[0] = subscriber;
        a.dependentCount = 1;
    }
    if (kind >= 5 && kind <= 11) {
        // The recursion ends here, since a kind 3 slot subscribes to nothing further. The base
        // comes before BuildBars because today's bars are made from its records.
        const int base = SubscribeDataAgent(contract, 3, 0, static_cast<uint32_t>(agent), kSubscriberAgent);
        all[agent].baseAgent = base;  // the array may have grown: reach the slot again
        CDataAgent::BuildBars(agent, true);
    } else if (kind == 3) {
        CDataAgent::BuildTrend(agent, true);
    } else if (kind == 1) {
        CDataAgent::BuildTicks(agent, true);
    } else if (kind == 2) {
        CDataAgent::BuildTickDetails(agent, true);
    }
    return agent;
}

// When the last subscriber leaves, the buffers are freed; the slot first leaves its own base,
// which may free that one too. The slot itself stays in the array for reuse.
void UnsubscribeDataAgent(int agent, uint32_t subscriber, int subscriberType) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a || !a->IsLive()) return;
    const bool removed = subscriberType == kSubscriberWindow
                             ? RemoveEntry(a->windows, a->windowCount, subscriber)
                             : RemoveEntry(a->dependents, a->dependentCount, subscriber);
    if (!removed || a->IsLive()) return;
    const int base = a->baseAgent;
    a->baseAgent = -1;
    if (base >= 0 && base != agent) UnsubscribeDataAgent(base, static_cast<uint32_t>(agent), kSubscriberAgent);
    a = GetDataAgent(agent);
    if (!a) return;
    FreeRecords(*a);
    ZeroSlot(*a);
}

namespace {

bool IsBarKind(uint8_t kind) { return kind >= 5 && kind <= 11; }

// Kind 6 periods fall into the same three groups that RequestHistory asks by: a 120-minute agent
// answers to 60, a 15-minute one to 5 and a 3-minute one to 1. Kind 7 reaches every kind above 6,
// so day data also refreshes the week, month and quarter agents.
bool MatchesHistory(const CDataAgent& a, uint8_t kind, uint32_t period) {
    if (kind == 6) {
        if (a.kind != 6) return false;
        const uint32_t p = a.period;
        if (period == 60) return p % 60 == 0;
        if (period == 5) return p % 5 == 0 && p % 60 != 0;
        if (period == 1) return p % 5 != 0;
        return false;
    }
    if (kind == 7) return a.kind > 6;
    if (a.kind != kind) return false;
    return kind == 1 || kind == 2 || kind == 4 || a.period == period;
}

}  // namespace

void NotifyAgentsHistory(const STKPTR& contract, uint8_t kind, uint32_t period, int code, bool ask) {
    EArray<CDataAgent>& all = DataAgents();
    for (int i = 0; i < all.GetCount(); ++i) {
        // Fetched anew each round because Notify sends messages that can move the array.
        CDataAgent* a = GetDataAgent(i);
        if (!a || !a->IsLive() || a->contract.marketIndex != contract.marketIndex ||
            a->contract.contractIndex != contract.contractIndex || !MatchesHistory(*a, kind, period))
            continue;
        int sent = code;
        if (code == 100 || ask) {
            if (IsBarKind(a->kind)) CDataAgent::BuildBars(i, true, ask, false);
            else if (a->kind == 3) CDataAgent::BuildTrend(i, ask);
            else if (a->kind == 1) CDataAgent::BuildTicks(i, ask);
            else if (a->kind == 2) CDataAgent::BuildTickDetails(i, ask);
        } else if (code == 255 && IsBarKind(a->kind)) {
            // Passes force on to ReadHistoryBars and reports 0 in place of 255; for other kinds
            // 255 goes out unchanged.
            CDataAgent::BuildBars(i, true, false, true);
            sent = 0;
        }
        CDataAgent::Notify(i, static_cast<uint32_t>(sent), true);
    }
}

void CDataAgent::Reload(int agent) {
    CDataAgent* a = GetDataAgent(agent);
    if (!a || !a->IsLive()) return;
    if (IsBarKind(a->kind)) {
        const int base = a->baseAgent;
        // The base goes first so the bars are built from its new records.
        if (base >= 0 && base != agent) Reload(base);
        BuildBars(agent, true);
    } else if (a->kind == 3) {
        BuildTrend(agent, true);
    } else if (a->kind == 1) {
        BuildTicks(agent, true);
    } else if (a->kind == 2) {
        BuildTickDetails(agent, true);
    }
    Notify(agent, 100, true);
}

void ReloadDataAgents(uint8_t market, uint8_t category) {
    for (int i = 0; i < DataAgents().GetCount(); ++i) {
        const CDataAgent* a = GetDataAgent(i);
        if (!a || !a->IsLive()) continue;
        if (market != 255 && a->contract.marketIndex != market) continue;
        if (category != 255 && a->contract.categoryIndex != category) continue;
        CDataAgent::Reload(i);
    }
}

// Sends no notice, and every index handed out before stops being valid, so subscribers have to
// subscribe again.
void ClearDataAgents() {
    EArray<CDataAgent>& all = DataAgents();
    for (int i = 0; i < all.GetCount(); ++i) FreeRecords(all[i]);
    all.RemoveAll();
}

void CDataAgent::RequestHistory(int agent) {
    const CDataAgent* a = GetDataAgent(agent);
    QuoteDataRequests* client = GetQuoteDataRequests();
    if (!a || !a->IsLive() || !client) return;
    const int limit = MaxDataRecords();
    if (a->count >= static_cast<uint32_t>(limit)) return;
    uint8_t code = 0;
    int n = 1;
    const uint32_t p = a->period;
    switch (a->kind) {
    case 6:
        // Asks for the coarsest data that divides the period: 120 becomes 60-minute with n 2, 15
        // becomes 5-minute with n 3, and 7 becomes 1-minute with n 7.
        if (p != 0 && p % 60 == 0) code = kPeriod60Min, n = static_cast<int>(p / 60);
        else if (p != 0 && p % 5 == 0) code = kPeriod5Min, n = static_cast<int>(p / 5);
        else code = kPeriod1Min, n = static_cast<int>(p);
        break;
    case 7: code = kPeriodDay, n = static_cast<int>(p); break;
    case 8: code = kPeriodWeek; break;
    case 9: code = kPeriodMonth; break;
    case 10: code = kPeriodQuarter; break;
    default: return;
    }
    client->RequestHistory(a->contract.marketIndex, a->contract.contractIndex, false, code, n, true, a->requestId);
}

void FeedRealDataToAgents(const STKPTR& contract, const REALDATA* real, uint32_t flags) {
    if (!real) return;
    // The quote lands in the contract's own record first, whole and at its exact size.
    REALDATA* own = GetRealRecord(contract);
    // BuildBars reads this record for day and longer bars, so it must be current before any
    // Notify.
    if (own && own != real) std::memmove(own, real, sizeof(REALDATA));
    const REALDATA* quote = own ? own : real;
    for (int i = 0; i < DataAgents().GetCount(); ++i) {
        const CDataAgent* a = GetDataAgent(i);
        if (!a || !a->IsLive() || a->contract.marketIndex != contract.marketIndex ||
            a->contract.contractIndex != contract.contractIndex)
            continue;
        switch (a->kind) {
        case 1:
            if (CDataAgent::AppendTick(i, quote, flags)) CDataAgent::Notify(i, 0, true);
            break;
        case 2:
            if (CDataAgent::AppendTickDetail(i, quote, flags)) CDataAgent::Notify(i, 0, true);
            break;
        case 3: {
            int code = 0;
            // Bar agents have no case in this switch; they are rebuilt as dependents of the trend
            // agent, and only when UpdateTrend returns true. Otherwise just the trend's own
            // windows are told.
            if (CDataAgent::UpdateTrend(i, quote, flags, code)) CDataAgent::Notify(i, static_cast<uint32_t>(code), true);
            else CDataAgent::Notify(i, static_cast<uint32_t>(code), false);
            break;
        }
        default:
            break;
        }
    }
}
