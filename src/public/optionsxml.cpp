/*
 * Collects option parameters while the base parser reports the start tags of an XML document. The
 * Class element under the root supplies the market name and file time, and each Item of the list
 * is stored whole under its Code attribute, where GetValue later finds single attributes.
 */
#include "public/optionsxml.h"

#include <cstdlib>
#include <vector>

#include "public/calchelpers.h"

namespace UtilitySpace {

OptionsXMLParser::OptionsXMLParser() { fileTime.Clear(); }

void OptionsXMLParser::OnStartElement(const std::string& name, const AttributeMap& attributes, int line,
                                      int column) {
    // path must still name the parent element here, so these tests come before the call to the
    // base handler.
    if (path == "/Root" && name == "Class") {
        marketName = GetAttribute(attributes, "Market");
        const std::string text = GetAttribute(attributes, "DateTime");
        std::vector<std::string> parts, date, time;
        calc::SplitString(text.c_str(), " ", parts);
        if (parts.size() == 2) {
            calc::SplitString(parts[0].c_str(), "-", date);
            calc::SplitString(parts[1].c_str(), ":", time);
            // Accepts the shape "2024-01-05 09:30:00"; with any other number of parts fileTime
            // keeps its earlier value.
            if (date.size() == 3 && time.size() == 3) {
                fileTime.year = static_cast<int>(std::atol(date[0].c_str()));
                fileTime.month = static_cast<int>(std::atol(date[1].c_str()));
                fileTime.day = static_cast<int>(std::atol(date[2].c_str()));
                fileTime.hour = static_cast<int>(std::atol(time[0].c_str()));
                fileTime.minute = static_cast<int>(std::atol(time[1].c_str()));
                fileTime.second = static_cast<int>(std::atol(time[2].c_str()));
            }
        }
    } else if (path == "/Root/List" && name == "Item") {
        // A repeated code replaces the earlier item's attributes.
        items[GetAttribute(attributes, "Code")] = attributes;
    }
    CommonParser::OnStartElement(name, attributes, line, column);
}

std::string OptionsXMLParser::GetValue(const std::string& section, const std::string& key) const {
    auto item = items.find(section);
    if (item == items.end()) return std::string();
    auto value = item->second.find(key);
    return value == item->second.end() ? std::string() : value->second;
}

}  // namespace UtilitySpace
