// OptionsCalculator: calculator type 1. The option code parse rules (which split an option's
// code and find its underlying) and the option figures read from the options data centre and
// the current quotes. It keeps no data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/commoncalculator.h"
#include "marketdata/market.h"

class OptionsCalculator : public CommonCalculator {
public:
    OptionsCalculator() = default;
    ~OptionsCalculator() override = default;

    // ---- code parse rules: parts of the code, empty when it does not fit the rule or the
    // underlying the parts name is not in one of the rule's markets ----
    std::vector<std::string> SplitCodeRule1(const STKPTR& stk) const;
    std::vector<std::string> SplitCodeRule2(const STKPTR& stk) const;
    std::vector<std::string> SplitCodeRule3(const STKPTR& stk) const;
    std::vector<std::string> SplitCodeRule4(const STKPTR& stk) const;
    std::vector<std::string> SplitCodeRule5(const STKPTR& stk) const;
    IDS* FindUnderlyingRule1(const STKPTR& stk) const;
    IDS* FindUnderlyingRule2(const STKPTR& stk) const;
    IDS* FindUnderlyingRule3(const STKPTR& stk) const;
    IDS* FindUnderlyingRule4(const STKPTR& stk) const;
    IDS* FindUnderlyingRule5(const STKPTR& stk) const;

    // ---- record accessors ----
    bool IsOption(const STKPTR& stk) const;
    bool IsUnderlying(const STKPTR& stk) const;
    IDS* GetUnderlying(const STKPTR& stk) const;
    int GetCallPutSign(const STKPTR& stk) const;
    int GetStrikeRaw(const STKPTR& stk) const;
    // strikeRaw / strikeDivisor; 0.0 when not an option or the divisor is 0.
    double GetStrikePrice(const STKPTR& stk) const;
    bool IsExpirySet(const STKPTR& stk) const;
    bool GetExpiryDate(const STKPTR& stk, PACKED_DATETIME& out) const;
    bool GetExerciseStartDate(const STKPTR& stk, PACKED_DATETIME& out) const;
    bool GetExerciseEndDate(const STKPTR& stk, PACKED_DATETIME& out) const;
    bool GetExerciseStyle(const STKPTR& stk, int& out) const;
    bool GetExerciseRatio(const STKPTR& stk, int& out) const;
    bool GetHistoricalVolatility(const STKPTR& stk, double& out) const;
    bool GetImpliedVolatility(const STKPTR& stk, double& out) const;
    bool GetDelta(const STKPTR& stk, double& out) const;
    bool GetGamma(const STKPTR& stk, double& out) const;
    bool GetRho(const STKPTR& stk, double& out) const;
    bool GetTheta(const STKPTR& stk, double& out) const;
    bool GetVega(const STKPTR& stk, double& out) const;
    std::string GetSeriesName(const STKPTR& stk) const;

    // ---- computed figures: false (out untouched) when they cannot be computed ----
    bool GetSignedIntrinsicValue(const STKPTR& stk, double& out) const;
    bool GetIntrinsicValue(const STKPTR& stk, double& out) const;
    bool GetTimeValue(const STKPTR& stk, double& out) const;
    bool GetLeverage(const STKPTR& stk, double& out) const;
    // In percent.
    bool GetPremiumRate(const STKPTR& stk, double& out) const;
    bool GetEffectiveLeverage(const STKPTR& stk, double& out) const;
    // 1 in the money, 0 at the money, -1 out of the money.
    bool GetMoneyness(const STKPTR& stk, int& out) const;
    std::string GetShortCode(const STKPTR& stk) const;
    bool IsExerciseDay(const STKPTR& stk, const CDateTime& date) const;
    uint16_t GetOrderMarketGroup(const STKPTR& stk) const;

    // ---- browsing lists of the options data centre ----
    std::vector<std::string> GetProductsOfCategory(int categoryType) const;
    std::vector<STKPTR> GetOptionsOf(const STKPTR& underlying) const;
    std::vector<std::string> GetProducts() const;
    std::vector<std::string> GetMonthsOfProduct(const std::string& product) const;
    std::vector<STKPTR> GetOptionsOfMonth(const std::string& product, const std::string& month) const;
    IDS* GetUnderlyingOfMonth(const std::string& product, const std::string& month) const;
    std::string GetMonthKeyOfOption(const STKPTR& stk) const;
    bool GetMonthExpiryDate(const std::string& product, const std::string& month, PACKED_DATETIME& out) const;

private:
    // S, P and the strike price of an option (false when a record, a price or a divisor is
    // missing or zero).
    bool UnderlyingPrice(const STKPTR& stk, double& s) const;
    bool OptionPrice(const STKPTR& stk, double& p) const;
};
