// Calculator centre: the registry through which every part of the program reaches a
// calculator. Each calculator type is created on its first request and owned here until
// shutdown.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "analytics/bondscalculator.h"
#include "analytics/commoncalculator.h"
#include "analytics/optionscalculator.h"

// Type 1 (OptionsCalculator) and type 3 (BondsCalculator) have their own headers.

// Type 2: nothing beyond type 0.
class ArbitrageCalculator : public CommonCalculator {
public:
    ArbitrageCalculator() = default;
    ~ArbitrageCalculator() override = default;
};

class CalcCenter {
public:
    enum : int8_t { Common = 0, Options = 1, Arbitrage = 2, Bonds = 3 };

    static CalcCenter* GetInstance();
    static void ReleaseInstance();

    // The calculator of a type (0 common, 1 options, 2 arbitrage, 3 bonds), created on the
    // first request; null for any other type. Safe to call from the login thread while the
    // main thread looks calculators up.
    CommonCalculator* GetCalculator(int8_t type);
    void DeleteAll();

    // Typed accessors for the types that are always available.
    CommonCalculator* GetCommon() { return GetCalculator(Common); }
    OptionsCalculator* GetOptions() { return static_cast<OptionsCalculator*>(GetCalculator(Options)); }
    BondsCalculator* GetBonds() { return static_cast<BondsCalculator*>(GetCalculator(Bonds)); }

    size_t Size() const;

    CalcCenter() = default;
    ~CalcCenter();
    CalcCenter(const CalcCenter&) = delete;
    CalcCenter& operator=(const CalcCenter&) = delete;

private:
    mutable std::mutex mutex;
    std::map<uint32_t, CommonCalculator*> calculators;
};
