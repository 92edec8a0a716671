#include "marketdata/dataagent.h"

#include <cstring>

#include "public/guardedheap.h"
#include "win/user.h"

namespace {

uint32_t g_NextRequestId = 1;

int RecordSizeOf(uint8_t kind) {
    if (kind == 1 || kind == 2) return 21;
    if (kind == 3) return 56;
    if (kind >= 5 && kind <= 11) return 48;
    return 0;
}

void FreeRecords(CDataAgent& a) {
    if (a.records) GuardedFree(a.records);
    if (a.todayBars) GuardedFree(a.todayBars);
    a.records = nullptr;
    a.todayBars = nullptr;
    a.count = 0;
}

void ZeroSlot(CDataAgent& a) {
    std::memset(static_cast<void*>(&a), 0, sizeof(a));
    a.contract = STKPTR();
    a.baseAgent = -1;
}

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
    if (a->kind == 2 && count > 50) {
        records = static_cast<char*>(a->records) + static_cast<size_t>(count - 50) * a->recordSize;
        count = 50;
    }
}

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
    return static_cast<double>(ids->priceScale) * a->amountSum / a->volumeSum / ids->unitsPerHand / divisor;
}

void CDataAgent::Notify(int agent, uint32_t code, bool dependents) {
    SendToWindows(agent, code);
    if (!dependents) return;
    const CDataAgent* a = GetDataAgent(agent);
    if (!a) return;
    uint32_t deps[kAgentMaxDependents];
    const uint32_t n = a->dependentCount <= kAgentMaxDependents ? a->dependentCount : kAgentMaxDependents;
    std::memcpy(deps, a->dependents, n * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i)
        if (static_cast<int>(deps[i]) != agent) SendToWindows(static_cast<int>(deps[i]), code);
}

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
    if (window) {
        a.windows[0] = subscriber;
        a.windowCount = 1;
    } else {
        a.dependents[0] = subscriber;
        a.dependentCount = 1;
    }
    if (kind >= 5 && kind <= 11) {
        const int base = SubscribeDataAgent(contract, 3, 0, static_cast<uint32_t>(agent), kSubscriberAgent);
        all[agent].baseAgent = base;  // the array may have grown: reach the slot again
    }
    return agent;
}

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

void ClearDataAgents() {
    EArray<CDataAgent>& all = DataAgents();
    for (int i = 0; i < all.GetCount(); ++i) FreeRecords(all[i]);
    all.RemoveAll();
}
