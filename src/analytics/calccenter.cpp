/*
 * Hands out calculators from one process-wide center that creates each type on its first request
 * and keeps it in a map keyed by the widened type. Access to the map goes through one mutex.
 * ReleaseInstance deletes the center, whose destructor deletes the calculators, so pointers
 * obtained earlier must not be used afterwards.
 */
#include "analytics/calccenter.h"

namespace {

CalcCenter* g_calcCenter = nullptr;

CommonCalculator* NewCalculator(uint32_t type) {
    switch (type) {
        case 0: return new CommonCalculator();
        case 1: return new OptionsCalculator();
        case 2: return new ArbitrageCalculator();
        case 3: return new BondsCalculator();
        default: return nullptr;
    }
}

}  // namespace

CalcCenter* CalcCenter::GetInstance() {
    if (!g_calcCenter) g_calcCenter = new CalcCenter();
    return g_calcCenter;
}

void CalcCenter::ReleaseInstance() {
    if (!g_calcCenter) return;
    delete g_calcCenter;
    g_calcCenter = nullptr;
}

CommonCalculator* CalcCenter::GetCalculator(int8_t type) {
    // The signed type widens to an unsigned 32-bit key: -1 becomes 0xFFFFFFFF.
    uint32_t key = static_cast<uint32_t>(static_cast<int32_t>(type));
    std::lock_guard<std::mutex> lock(mutex);
    auto it = calculators.find(key);
    if (it != calculators.end() && it->second) return it->second;
    // Creating under the lock means two threads asking for the same new type share one object.
    CommonCalculator* calculator = NewCalculator(key);
    // An unknown type leaves the map untouched, so Size does not count it.
    if (!calculator) return nullptr;
    calculators[key] = calculator;
    return calculator;
}

void CalcCenter::DeleteAll() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : calculators) {
        delete entry.second;
        entry.second = nullptr;
    }
    calculators.clear();
}

size_t CalcCenter::Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calculators.size();
}

CalcCenter::~CalcCenter() { DeleteAll(); }
