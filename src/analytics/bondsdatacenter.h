// Bonds data centre (data centre type 3): the treasury bonds of ..\cfg\BondsInfo.dat with
// their coupon schedules as of the load date and the values of ..\cfg\BondValue.dat, the
// notional bonds of the current treasury futures, the deliverable bonds and conversion
// factors of ..\cfg\ChangeFactor.csv, and one built-in block of deliverable bonds per futures
// contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "marketdata/datacenter.h"
#include "marketdata/market.h"

struct BondData {
    STKPTR stk;
    char name[64] = {};
    uint32_t issueDate = 0;     // yyyymmdd, 0 = not given
    uint32_t valueDate = 0;     // interest accrues from this date
    uint32_t maturityDate = 0;  // for a futures contract its last trading day
    double termYears = 0;
    double issuePrice = 0;
    double faceValue = 0;
    double couponRate = 0;        // percent a year
    uint32_t interestMethod = 0;  // 0 discount, 1 at maturity, 2 periodic coupons
    uint32_t couponsPerYear = 0;
    uint32_t prevCouponDate = 0;
    uint32_t nextCouponDate = 0;
    int32_t daysToMaturity = 0;  // 0 when there is no maturity or it is not later
    uint32_t accruedDays = 0;
    uint32_t daysToNextCoupon = 0;
    uint32_t remainingCoupons = 0;
    double accruedInterest = 0;
    double presentValue = 0;
    double bondValue[4] = {};
};

#pragma pack(push, 1)
// One record of ..\cfg\BondsInfo.dat.
struct BondInfoRecord {
    int16_t marketId;
    char code[21];
    char name[64];
    uint32_t issueDate;
    uint32_t valueDate;
    uint32_t maturityDate;
    float termYears;
    float issuePrice;
    float faceValue;
    float couponRate;
    uint8_t interestMethod;
    uint8_t couponsPerYear;
};
// One record of ..\cfg\BondValue.dat.
struct BondValueRecord {
    int16_t marketId;
    char code[25];
    float values[4];
    uint8_t reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(BondInfoRecord) == 117);
static_assert(offsetof(BondInfoRecord, name) == 23 && offsetof(BondInfoRecord, issueDate) == 87);
static_assert(offsetof(BondInfoRecord, termYears) == 99 && offsetof(BondInfoRecord, interestMethod) == 115);
static_assert(sizeof(BondValueRecord) == 59);
static_assert(offsetof(BondValueRecord, values) == 27 && offsetof(BondValueRecord, reserved) == 43);

constexpr const char kBondsInfoFile[] = "..\\cfg\\BondsInfo.dat";
constexpr const char kBondValueFile[] = "..\\cfg\\BondValue.dat";
constexpr const char kChangeFactorFile[] = "..\\cfg\\ChangeFactor.csv";

// Identity prefix of the deliverable-bond blocks (the identity is stored in page files).
constexpr const char kDeliverableBlockPrefix[] = "BuildIn_Bond_";

class BondsDataCenter : public CommonDataCenter {
public:
    BondsDataCenter() = default;
    ~BondsDataCenter() override;

    // Posts step 3 to the window (when not null), then rebuilds everything from the three
    // files and the market tables, and publishes the deliverable-bond blocks.
    void Load(win::HWND window) override;
    void Clear();

    const BondData* GetBondData(const STKPTR& stk) const;
    // The factor of the bond for the futures contract; 0 when either is absent.
    double GetConversionFactor(const STKPTR& bond, const STKPTR& futures) const;

    // The load steps.
    void LoadBondsInfo();
    void LoadCurrentFutures();
    void LoadBondValues();
    void LoadConversionFactors();

    // The treasury futures (category type 0x66) of the financial-futures markets of Setting.ini
    // [MarketCollect] ZJS, market by market in list order.
    static std::vector<STKPTR> ListBondFutures();
    // The contract of a product and two-digit month ("TF", "09"): among the matches, the
    // nearest whose last trading day is today or later, else the first; the empty handle when
    // none matches.
    static STKPTR FindFuturesContract(const char* product, const char* month);
    // The first contract of the financial-futures markets with the code (then by mapped code).
    static IDS* FindFuturesByCode(const char* code);
    // "TF1509" -> "TF09"; empty for a name shorter than four characters.
    static std::string BlockKey(const std::string& extName);
    // One block of deliverable bonds per futures contract (through AddOrUpdateBlock).
    void BuildDeliverableBlocks() const;

    std::map<STKPTR, std::set<STKPTR>> deliverableBonds;
    std::map<STKPTR, std::map<STKPTR, double>> conversionFactors;
    std::map<STKPTR, BondData> bonds;

private:
    void StoreRecord(const BondInfoRecord& record, bool bondFlag, const PACKED_DATETIME& today, int hour,
                     int minute);
};

// The centre of type 3 when it is a BondsDataCenter; null otherwise.
BondsDataCenter* GetBondsDataCenter();
