// Stand-in (see README.md): the bonds data centre (type 3) as far as the charts use it.
#pragma once

#include <cstdint>
#include <map>

#include "marketdata/datacenter.h"
#include "marketdata/market.h"

// All members have defaults, so a test can set just the figures its query reads. Dates are
// yyyymmdd numbers, with 0 for not set.
struct BondData {
    STKPTR stk;
    char name[64] = {};
    uint32_t issueDate = 0;
    uint32_t valueDate = 0;
    uint32_t maturityDate = 0;
    double termYears = 0;
    double issuePrice = 0;
    double faceValue = 0;
    double couponRate = 0;
    uint32_t interestMethod = 0;
    uint32_t couponsPerYear = 0;
    uint32_t prevCouponDate = 0;
    uint32_t nextCouponDate = 0;
    int32_t daysToMaturity = 0;
    uint32_t accruedDays = 0;
    uint32_t daysToNextCoupon = 0;
    uint32_t remainingCoupons = 0;
    double accruedInterest = 0;
    double presentValue = 0;
    double bondValue[4] = {};
};

class BondsDataCenter : public CommonDataCenter {
public:
    // Loads nothing, so the maps hold only what a test puts in them.
    void Load(win::HWND) override {}
    const BondData* GetBondData(const STKPTR& stk) const;
    double GetConversionFactor(const STKPTR& bond, const STKPTR& futures) const;
    static STKPTR FindFuturesContract(const char* product, const char* month);

    // Keyed by the bond first and the futures contract second; swapping the two looks up a
    // different pair.
    std::map<STKPTR, std::map<STKPTR, double>> conversionFactors;
    // A bond futures contract has its notional bond stored under its own key.
    std::map<STKPTR, BondData> bonds;
};

BondsDataCenter* GetBondsDataCenter();
