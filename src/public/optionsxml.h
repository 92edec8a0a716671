// Reader of a market's option.xml: the header (market name, file time) and the parameters of
// each underlying contract's options by its trading code.
#pragma once

#include <map>
#include <string>

#include "public/packedtime.h"
#include "public/xmlparser.h"

namespace UtilitySpace {

class OptionsXMLParser : public CommonParser {
public:
    OptionsXMLParser();
    ~OptionsXMLParser() override = default;

    void OnStartElement(const std::string& name, const AttributeMap& attributes, int line, int column) override;

    // The stored value (UTF-8, as in the file) of attribute key of the item whose code is
    // section; "" when either is missing.
    std::string GetValue(const std::string& section, const std::string& key) const;

    std::string marketName;
    CDateTime fileTime;
    std::map<std::string, AttributeMap> items;
};

}  // namespace UtilitySpace
