#include "public/hisinfosxml.h"

#include <cstdlib>
#include <cstring>

#include "public/calchelpers.h"

HisInfoData::HisInfoData() { std::memset(&sessions, 0, sizeof sessions); }

HisInfoData::~HisInfoData() {
    for (CUserMarketRule* rule : rules) delete rule;
}

void HisInfoData::AddRule(CUserMarketRule* rule) {
    if (rule) rules.push_back(rule);
}

bool HisInfoData::HasData(uint8_t kind) const { return kind == 0 && sessions.sessionCount > 0; }

namespace UtilitySpace {

HisInfoXMLParser::~HisInfoXMLParser() {
    delete currentRule;
    delete currentRecord;
    for (HisInfoData* record : records) delete record;
}

void HisInfoXMLParser::OnStartElement(const std::string& name, const AttributeMap& attributes, int line,
                                      int column) {
    const std::string parent = LastPathName();
    if (path == "/Root/FileInfo" || name == "MenuName" || name == "Name" || name == "Code") text.clear();

    if (path == "/Root" && name == "HisInfo") {
        const std::string date = GetAttribute(attributes, "ExpireDate");
        if (!date.empty()) {
            currentRecord = new HisInfoData;
            currentRecord->expireDate = date;
        }
    } else if (path == "/Root/HisInfo" && name == "TradeFields") {
        sessionCounter = 0;
    } else if (name == "TradeField" && currentRecord) {
        // The table has four slots: later sessions of one record are not kept.
        if (sessionCounter < HisInfoData::kMaxSessions) {
            const std::string start = GetAttribute(attributes, "Start");
            const std::string end = GetAttribute(attributes, "End");
            if (!start.empty() && !end.empty()) {
                currentRecord->sessions.sessionStart[sessionCounter] = static_cast<uint16_t>(ParseTime(start));
                currentRecord->sessions.sessionEnd[sessionCounter] = static_cast<uint16_t>(ParseTime(end));
            }
            ++sessionCounter;
        }
    } else if (parent == "Rules" && name == "Rule" && currentRecord) {
        delete currentRule;
        currentRule = nullptr;
        currentRule = NewRuleFromAttributes(attributes);
    } else if (parent == "Rule" && name == "Code" && currentRule && currentRecord) {
        ApplyCodeCategory(*currentRule, attributes);
    }
    CommonParser::OnStartElement(name, attributes, line, column);
}

void HisInfoXMLParser::OnEndElement(const std::string& name, int line, int column) {
    CommonParser::OnEndElement(name, line, column);
    const std::string parent = LastPathName();

    if (path == "/Root/FileInfo") {
        fileInfo[name] = GetText();
    } else if (name == "TradeFields" && currentRecord) {
        currentRecord->sessions.sessionCount = static_cast<uint8_t>(sessionCounter);
    } else if (name == "HisInfo") {
        // Only a HisInfo directly under Root starts a record, so only its end finishes one.
        if (path == "/Root" && currentRecord) {
            // A rule still open belongs to the record it was read in, never to the next.
            delete currentRule;
            currentRule = nullptr;
            records.push_back(currentRecord);
            currentRecord = nullptr;
        }
    } else if (parent == "Rule" && currentRule) {
        if (name == "Code") currentRule->pattern = GetText();
    } else if (name == "Rule" && currentRecord && currentRule) {
        currentRecord->AddRule(currentRule);
        currentRule = nullptr;
    }
}

void HisInfoXMLParser::OnCharacterData(const std::string& piece, int, int) { text += piece; }

std::vector<HisInfoData*> HisInfoXMLParser::CopyItems() {
    std::vector<HisInfoData*> taken;
    taken.swap(records);
    return taken;
}

std::string HisInfoXMLParser::GetText() const { return Utf8ToAnsi(text); }

int HisInfoXMLParser::ParseTime(const std::string& value) {
    std::vector<std::string> parts;
    if (!calc::SplitString(value.c_str(), ":", parts) || parts.size() < 2) return 0;
    return static_cast<int>(std::atol(parts[0].c_str()) * 60 + std::atol(parts[1].c_str()));
}

}  // namespace UtilitySpace
