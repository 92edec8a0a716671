/*
 * Builds historical session definitions from the events of an XML parser. A HisInfo start opens a
 * record, the elements inside fill its session table and rules, and the HisInfo end moves it to
 * the finished list, which CopyItems hands to the caller. Elements under FileInfo go to a separate
 * name-to-text map. The handlers share the element path, the collected text and the open record
 * and rule, so events must arrive in document order.
 */
#include "public/hisinfosxml.h"

#include <cstdlib>
#include <cstring>

#include "public/calchelpers.h"

HisInfoData::HisInfoData() { std::memset(&sessions, 0, sizeof sessions); }

// The record owns its rules through raw pointers; copying is deleted, so no second record can free
// them again.
HisInfoData::~HisInfoData() {
    for (CUserMarketRule* rule : rules) delete rule;
}

void HisInfoData::AddRule(CUserMarketRule* rule) {
    if (rule) rules.push_back(rule);
}

bool HisInfoData::HasData(uint8_t kind) const { return kind == 0 && sessions.sessionCount > 0; }

namespace UtilitySpace {

// An open rule or record is in no list yet, so it is freed separately; this covers a document that
// stops halfway.
HisInfoXMLParser::~HisInfoXMLParser() {
    delete currentRule;
    delete currentRecord;
    for (HisInfoData* record : records) delete record;
}

void HisInfoXMLParser::OnStartElement(const std::string& name, const AttributeMap& attributes, int line,
                                      int column) {
    const std::string parent = LastPathName();
    // Text is gathered over several events, so it is emptied where an element whose text matters
    // begins.
    if (path == "/Root/FileInfo" || name == "MenuName" || name == "Name" || name == "Code") text.clear();

    if (path == "/Root" && name == "HisInfo") {
        const std::string date = GetAttribute(attributes, "ExpireDate");
        // Without an expiry date no record is opened, and the session and rule branches below then
        // skip the contents of that HisInfo.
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
            // A time that does not read as one (see ReadTime) counts as absent.
            int startMinutes = 0, endMinutes = 0;
            if (ReadTime(start, &startMinutes) && ReadTime(end, &endMinutes)) {
                currentRecord->sessions.sessionStart[sessionCounter] = static_cast<uint16_t>(startMinutes);
                currentRecord->sessions.sessionEnd[sessionCounter] = static_cast<uint16_t>(endMinutes);
            }
            // The slot is used up even when its times were unreadable. It then keeps the zeros
            // from the constructor and later sessions stay in their own positions.
            ++sessionCounter;
        }
    } else if (parent == "Rules" && name == "Rule" && currentRecord) {
        delete currentRule;
        // Cleared before the call, so that an exception from it cannot leave the destructor a
        // pointer already deleted.
        currentRule = nullptr;
        currentRule = NewRuleFromAttributes(attributes);
    } else if (parent == "Rule" && name == "Code" && currentRule && currentRecord) {
        ApplyCodeCategory(*currentRule, attributes);
    }
    // The base call comes last here and first in OnEndElement, so in both handlers the path is
    // compared as that of the enclosing element.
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
        // The pattern is known only at the end of Code, after its text has arrived; the attributes
        // were applied at its start.
        if (name == "Code") currentRule->pattern = GetText();
    } else if (name == "Rule" && currentRecord && currentRule) {
        currentRecord->AddRule(currentRule);
        currentRule = nullptr;
    }
}

void HisInfoXMLParser::OnCharacterData(const std::string& piece, int, int) { text += piece; }

std::vector<HisInfoData*> HisInfoXMLParser::CopyItems() {
    std::vector<HisInfoData*> taken;
    // The swap leaves the reader's list empty, so its destructor does not free what the caller now
    // owns, and a second call returns only records finished since.
    taken.swap(records);
    return taken;
}

std::string HisInfoXMLParser::GetText() const { return Utf8ToAnsi(text); }

namespace {

// One or two decimal digits, at most `max`.
bool ReadField(const std::string& text, int max, int* out) {
    if (text.empty() || text.size() > 2) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

}  // namespace

// "09:15:00" gives 9 * 60 + 15 = 555, its third part being ignored, and "25:30" gives 1530. The
// largest result, 47:59, is 2879, which fits the 16-bit session fields. On failure the output is
// left unchanged.
bool HisInfoXMLParser::ReadTime(const std::string& value, int* minutes) {
    std::vector<std::string> parts;
    if (!calc::SplitString(value.c_str(), ":", parts) || parts.size() < 2) return false;
    int hour = 0, minute = 0;
    if (!ReadField(parts[0], 47, &hour) || !ReadField(parts[1], 59, &minute)) return false;
    *minutes = hour * 60 + minute;
    return true;
}

// A result of 0 can mean midnight or unreadable text; ReadTime tells the two apart.
int HisInfoXMLParser::ParseTime(const std::string& value) {
    int minutes = 0;
    return ReadTime(value, &minutes) ? minutes : 0;
}

}  // namespace UtilitySpace
