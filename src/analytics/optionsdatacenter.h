// Options data centre (data centre type 1): which contracts are options, their underlyings,
// the product and month lists, one OptionsData record per option, the code aliases the code
// mapping uses, and the parsed option.xml of each market holding underlyings.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "public/optionsxml.h"
#include "public/packedtime.h"

// The fields of OptionsData that the push client and the boards write (never by offset).
enum class OptField : uint8_t {
    ExpirySet,
    Ratio,
    Style,
    HistoricalVol,
    ImpliedVol,
    Delta,
    Gamma,
    Rho,
    Theta,
    Vega,
};

struct OptionsData {
    std::string ruleName;             // "Rule1" .. "Rule5"
    uint16_t underlyingMarketId = 0;  // market id of the option's contract calendar
    std::string codePrefix;
    std::string productCode;
    std::string seriesName;
    int32_t callPutSign = 0;   // -1 call, 1 put, 0 neither
    int32_t categoryType = 0;  // 110 futures, 111 stock, 112 index option
    uint8_t expirySet = 0;     // 1 once the push feed sent the expiry
    PACKED_DATETIME expiryDate = PACKED_DATETIME::FromValue(0);
    PACKED_DATETIME exerciseStart = PACKED_DATETIME::FromValue(0);
    PACKED_DATETIME exerciseEnd = PACKED_DATETIME::FromValue(0);
    int32_t exerciseRatio = 0;
    int32_t strikeRaw = 0;
    int32_t strikeDivisor = 0;
    int32_t exerciseStyle = 0;  // 0 European, 1 American, 2 Bermudan
    double historicalVolatility = 0;
    double impliedVolatility = 0;
    double delta = 0;
    double gamma = 0;
    double rho = 0;
    double theta = 0;
    double vega = 0;

    // Fields written since the load (bit 1 << OptField, and kPushedDates for the dates set by
    // SetExpiryDate); these survive the next Load.
    static constexpr uint32_t kPushedDates = 1u << 16;
    uint32_t pushedFields = 0;
};

class OptionsDataCenter : public CommonDataCenter {
public:
    OptionsDataCenter() = default;
    ~OptionsDataCenter() override;

    // Posts step 1 to the window (when not null), then rebuilds everything: Clear, BuildMaps,
    // LoadOptionXml, FillOptionsData. Fields written through SetDataBytes and SetExpiryDate are
    // carried over to the option of the same market id and code.
    void Load(win::HWND window) override;
    void Clear();

    bool IsOption(const STKPTR& stk) const;
    bool IsUnderlying(const STKPTR& stk) const;
    OptionsData* GetOptionsData(const STKPTR& stk);
    const OptionsData* GetOptionsData(const STKPTR& stk) const;
    IDS* GetUnderlying(const STKPTR& stk) const;
    std::vector<STKPTR> GetOptionsOf(const STKPTR& underlying) const;
    std::vector<STKPTR> GetUnderlyingList() const;
    std::vector<std::string> GetProductsOfCategory(int categoryType) const;
    std::vector<std::string> GetProducts() const;
    std::vector<std::string> GetMonthsOfProduct(const std::string& product) const;
    std::vector<STKPTR> GetOptionsOfMonthKey(const std::string& key) const;
    std::vector<STKPTR> GetOptionsOfMonth(const std::string& product, const std::string& month) const;
    IDS* GetUnderlyingOfMonthKey(const std::string& key) const;
    IDS* GetUnderlyingOfMonth(const std::string& product, const std::string& month) const;
    std::string GetMonthKeyOfOption(const STKPTR& stk) const;
    std::vector<std::string> GetCodeAliases(const STKPTR& stk) const;
    const UtilitySpace::OptionsXMLParser* GetParserOf(const STKPTR& stk) const;

    // Writes one field of the option's record, named by its identifier (Style and Ratio truncated toward zero; a value
    // that is not a finite number is not written); false when the contract is not an option.
    bool SetDataBytes(const STKPTR& stk, OptField field, double value);
    // Sets the dates by the record's exercise style; nothing for a non-option.
    void SetExpiryDate(const STKPTR& stk, PACKED_DATETIME date);
    // One pushed item (field id, value). 48 and 49 belong to the real-time record and are
    // passed over here; false for any other id outside the option table, which ends the record.
    bool ApplyPushedItem(const STKPTR& stk, uint16_t fieldId, double value);

    static std::string MonthKey(const std::string& product, const std::string& month) {
        return product + "|" + month;
    }

    // The load steps (public for the tests of each step).
    void BuildMaps();
    void LoadOptionXml();
    void FillOptionsData();

    std::map<int, std::set<std::string>> productsByCategory;
    std::map<STKPTR, STKPTR> underlyingOf;
    std::map<STKPTR, std::set<STKPTR>> optionsOf;
    std::map<std::string, std::set<std::string>> monthsOfProduct;
    std::map<std::string, std::set<STKPTR>> optionsOfMonth;
    std::map<STKPTR, OptionsData> optionsData;
    std::map<STKPTR, std::set<std::string>> codeAliases;
    std::map<std::string, UtilitySpace::OptionsXMLParser*> xmlParsers;

private:
    void LinkOption(const STKPTR& option, const STKPTR& underlying, uint16_t marketId, const char* rule,
                    int categoryType, std::set<STKPTR>& found);
};

// The centre of type 1 when it is an OptionsDataCenter; null otherwise.
OptionsDataCenter* GetOptionsDataCenter();

// The category entry of a contract in its market; null when the market is missing or the
// record's category byte is not below the market's category count.
const CATEGORYINFO* ContractCategory(const IDS* ids);
