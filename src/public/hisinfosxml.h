// Reader of the historical trading periods ..\cfg\HisInfos.xml: each definition gives the date
// until which it applies, the sessions of the trading day then and the contracts it covers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "public/usermarketxml.h"
#include "public/xmlparser.h"

// One historical definition: it applies to days before expireDate (yyyy-mm-dd) and to the
// contracts that any of its rules selects.
class HisInfoData {
public:
    static constexpr int kMaxSessions = 4;

    HisInfoData();
    virtual ~HisInfoData();
    HisInfoData(const HisInfoData&) = delete;
    HisInfoData& operator=(const HisInfoData&) = delete;

    // Takes the rule over; a null rule is ignored.
    void AddRule(CUserMarketRule* rule);
    // Kind 0: whether the definition has sessions; other kinds hold nothing.
    bool HasData(uint8_t kind) const;
    // Whether any rule matches the contract; false without rules (defined with the data
    // centre, marketdata/hisinfodatacenter.cpp).
    bool MatchesContract(const STKPTR& stk) const;

    std::string expireDate;
    std::vector<CUserMarketRule*> rules;  // owned
    CATEGORYINFO sessions;                // session count, starts and ends; the rest zero
};

namespace UtilitySpace {

class HisInfoXMLParser : public CommonParser {
public:
    HisInfoXMLParser() = default;
    ~HisInfoXMLParser() override;

    void OnStartElement(const std::string& name, const AttributeMap& attributes, int line, int column) override;
    void OnEndElement(const std::string& name, int line, int column) override;
    void OnCharacterData(const std::string& text, int line, int column) override;

    // Hands the definitions over in document order; from then on they belong to the caller.
    // Definitions not taken are freed with the reader.
    std::vector<HisInfoData*> CopyItems();
    // The collected element text in the ANSI code page.
    std::string GetText() const;
    // "HH:MM" (further parts ignored) in minutes of the day; hours past 23 stay as they are
    // (session hours). 0 when the text is no such time.
    static int ParseTime(const std::string& text);
    // The same, false when the text is no time: fewer than two parts, a part that is not one
    // or two digits, an hour above 47 or a minute above 59.
    static bool ReadTime(const std::string& text, int* minutes);

    const std::map<std::string, std::string>& FileInfo() const { return fileInfo; }

private:
    std::string text;
    int sessionCounter = 0;
    CUserMarketRule* currentRule = nullptr;  // not attached yet: owned here
    HisInfoData* currentRecord = nullptr;    // not finished yet: owned here
    std::vector<HisInfoData*> records;
    std::map<std::string, std::string> fileInfo;
};

}  // namespace UtilitySpace
