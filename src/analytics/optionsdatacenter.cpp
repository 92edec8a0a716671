/*
 * Links option contracts to their underlyings and answers lookups by option, underlying, product
 * and month. Load drives the work in a fixed order: BuildMaps matches contracts and creates one
 * bare record per option, LoadOptionXml opens the option.xml of the markets those underlyings
 * belong to, and FillOptionsData completes the records from the split codes, the XML and the
 * trading calendar. The queries read the maps these steps fill and copy their lists out. The
 * writers change single records between loads and mark what they wrote in pushedFields, which lets
 * Load put those values back after a rebuild.
 */
#include "analytics/optionsdatacenter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "analytics/calccenter.h"
#include "marketdata/codemap.h"
#include "marketdata/datafiles.h"
#include "public/gbktext.h"
#include "public/timerecorder.h"
#include "win/user.h"

namespace {

constexpr uint32_t kOptionTimingKey = 5;

// A fixed-width text field read up to its last byte, which is never trusted as text.
std::string OptionsdatacenterFieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width - 1)); }

// The decimal value of a text (leading blanks and a sign allowed), cut to 32 bits.
int32_t DecimalValue(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Matches a single letter exactly, so "C" gives -1 while "CALL" or an empty part gives 0.
int32_t CallPutSign(const std::string& part) {
    if (part == "C" || part == "c") return -1;
    if (part == "P" || part == "p") return 1;
    return 0;
}

// Truncated toward zero and clamped to 32 bits; false for a value that is not finite.
bool ToInt32(double value, int32_t& out) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    // On false, out keeps its old value.
    if (!std::isfinite(value)) return false;
    // The limits are tested before the cast because converting an out-of-range double is
    // undefined. For example 3e9 becomes 2147483647, and -0.9 becomes 0.
    if (value >= 2147483647.0) {
        out = std::numeric_limits<int32_t>::max();
    } else if (value <= -2147483648.0) {
        out = std::numeric_limits<int32_t>::min();
    } else {
        out = static_cast<int32_t>(value);
    }
    return true;
}

// ExpirySet (0) gives 1 and Vega (9) gives 512. Bit 16 is taken by kPushedDates, so the enum can
// grow to 16 fields before the two collide.
uint32_t FieldBit(OptField f) { return 1u << static_cast<unsigned>(f); }

// The key under which pushed fields are carried across a load.
std::pair<uint16_t, std::string> CarryKey(const STKPTR& stk) {
    // The key uses the market id and code text rather than marketIndex, which is only a position
    // in the market list.
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return {0, std::string()};
    return {GetMarketId(stk.marketIndex), OptionsdatacenterFieldText(ids->code, sizeof ids->code)};
}

// Copies only the fields whose bit is set, so values freshly computed by the load stay in place
// wherever nothing was pushed. A new OptField needs a line here as well as a case in SetDataBytes,
// or its value is lost at the next load.
void CopyPushed(const OptionsData& from, OptionsData& to) {
    const uint32_t mask = from.pushedFields;
    if (mask & FieldBit(OptField::ExpirySet)) to.expirySet = from.expirySet;
    if (mask & FieldBit(OptField::Ratio)) to.exerciseRatio = from.exerciseRatio;
    if (mask & FieldBit(OptField::Style)) to.exerciseStyle = from.exerciseStyle;
    if (mask & FieldBit(OptField::HistoricalVol)) to.historicalVolatility = from.historicalVolatility;
    if (mask & FieldBit(OptField::ImpliedVol)) to.impliedVolatility = from.impliedVolatility;
    if (mask & FieldBit(OptField::Delta)) to.delta = from.delta;
    if (mask & FieldBit(OptField::Gamma)) to.gamma = from.gamma;
    if (mask & FieldBit(OptField::Rho)) to.rho = from.rho;
    if (mask & FieldBit(OptField::Theta)) to.theta = from.theta;
    if (mask & FieldBit(OptField::Vega)) to.vega = from.vega;
    // One bit covers the three dates because SetExpiryDate decides them together.
    if (mask & OptionsData::kPushedDates) {
        to.expiryDate = from.expiryDate;
        to.exerciseStart = from.exerciseStart;
        to.exerciseEnd = from.exerciseEnd;
    }
    // The bits travel with the values, so the carried fields also survive the load after this one.
    to.pushedFields |= mask;
}

// The aliases of a futures or index option: its parts joined by dashes, and its own trading
// code when that differs.
void AddDashedAliases(const STKPTR& stk, const std::vector<std::string>& p, std::set<std::string>& aliases) {
    // Needs at least three parts, which the callers check first. Parts "AB2401", "C" and "3000"
    // give "AB2401-C-3000".
    const std::string alias = p[0] + "-" + p[1] + "-" + p[2];
    aliases.insert(alias);
    const std::string own = CommonDataCenter::GetExtName(stk);
    if (own != alias) aliases.insert(own);
}

}  // namespace

const CATEGORYINFO* ContractCategory(const IDS* ids) {
    if (!ids) return nullptr;
    const TMarketData* market = FindMarket(ids->marketIndex);
    if (!market) return nullptr;
    // The count is capped at kMaxCategories, so a larger count in the market data cannot let the
    // index run beyond that limit.
    unsigned count = market->marketInfo.categoryCount;
    if (count > static_cast<unsigned>(kMaxCategories)) count = kMaxCategories;
    if (ids->category >= count) return nullptr;
    return &market->marketInfo.categories[ids->category];
}

OptionsDataCenter* GetOptionsDataCenter() {
    return dynamic_cast<OptionsDataCenter*>(DataCenter::GetInstance()->GetCenter(kOptionsCenter));
}

// The map holds owning raw pointers to the parsers, which its own destructor would not delete.
OptionsDataCenter::~OptionsDataCenter() { Clear(); }

// Ends the life of every record and parser, so pointers obtained earlier from GetOptionsData or
// GetParserOf must not be used afterwards.
void OptionsDataCenter::Clear() {
    productsByCategory.clear();
    underlyingOf.clear();
    optionsOf.clear();
    monthsOfProduct.clear();
    optionsOfMonth.clear();
    optionsData.clear();
    for (auto& entry : xmlParsers) {
        delete entry.second;
        entry.second = nullptr;
    }
    xmlParsers.clear();
    codeAliases.clear();
}

void OptionsDataCenter::Load(win::HWND window) {
    if (window) win::PostMessageA(window, kDataInitProgressMsg, kOptionsCenter, 0);
    // What the push feed and the boards wrote survives the rebuild, by market id and code.
    std::map<std::pair<uint16_t, std::string>, OptionsData> carried;
    // Copies are taken by value because Clear destroys the records. A record with no pushed field
    // is left out, as the rebuild produces its values anew.
    for (const auto& [stk, data] : optionsData)
        if (data.pushedFields) carried[CarryKey(stk)] = data;
    Clear();
    BuildMaps();
    LoadOptionXml();
    FillOptionsData();
    // This has to come after FillOptionsData, which assigns style, ratio and dates and would
    // overwrite the pushed values if they were restored earlier.
    if (!carried.empty()) {
        for (auto& [stk, data] : optionsData) {
            auto it = carried.find(CarryKey(stk));
            if (it != carried.end()) CopyPushed(it->second, data);
        }
    }
    // The code mapping answers option codes through the aliases, which have just changed.
    ClearMappedCodeCache();
}

// ---- matching (BuildMaps) --------------------------------------------------------------------

void OptionsDataCenter::LinkOption(const STKPTR& option, const STKPTR& underlying, uint16_t marketId,
                                   const char* rule, int categoryType, std::set<STKPTR>& found) {
    // The links are kept in both directions and must stay in step: underlyingOf answers
    // GetUnderlying, while the keys of optionsOf define what counts as an underlying.
    underlyingOf[option] = underlying;
    optionsOf[underlying].insert(option);
    OptionsData& data = optionsData[option];
    // Starts from a blank record, so nothing stays from an earlier match, including pushed fields;
    // Load is what saves and restores those. The rule name and category type set below tell
    // FillOptionsData how to split the code again.
    data = OptionsData();
    data.underlyingMarketId = marketId;
    data.ruleName = rule;
    data.categoryType = categoryType;
    found.insert(underlying);
}

// Adds to the maps without emptying them, so a full rebuild calls Clear first. Without an options
// calculator no option is recorded.
void OptionsDataCenter::BuildMaps() {
    const OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    if (!calc) return;
    TimeRecorder* timer = TimeRecorder::GetInstance();
    // Many options share one underlying; the set makes the product tree below visit each
    // underlying once.
    std::set<STKPTR> found;
    for (unsigned mi = 0; mi < GetMarketCount(); ++mi) {
        const TMarketData* market = GetMarket(mi);
        if (!market || !market->contracts) continue;
        if (!calc->MarketHasOptions(market->marketId)) continue;
        for (unsigned c = 0; c < market->contractCount; ++c) {
            const IDS* ids = &market->contracts[c];
            // A category byte that is not below the category count names no category.
            const CATEGORYINFO* category = ContractCategory(ids);
            if (!category) continue;
            const int type = category->typeCode;
            if (type != 110 && type != 111 && type != 112) continue;
            const STKPTR option(ids);
            timer->Record(kOptionTimingKey, 1, 0);
            timer->AttachValue(kOptionTimingKey, ids);
            // Only Rule4 applies to this type. The option is linked after its parts and product
            // letters have been checked, so a contract that fails either check is not treated as
            // an option at all.
            if (type == 112) {
                const IDS* under = calc->FindUnderlyingRule4(option);
                timer->Record(kOptionTimingKey, 0, 1);
                if (!under) {
                    timer->Record(kOptionTimingKey, 0, 2);
                    continue;
                }
                const std::vector<std::string> parts = calc->SplitCodeRule4(option);
                if (parts.size() < 3) continue;
                std::string product;
                if (!calc->GetLeadingLetters(parts[0].c_str(), product) || product.empty()) continue;
                // The calendar market is the fixed id 2300 here, whereas the other two types use
                // the market of the underlying. FillOptionsData passes this id to
                // GetLastTradingDay.
                LinkOption(option, STKPTR(under), 2300, "Rule4", 112, found);
                productsByCategory[112].insert(product);
                timer->Record(kOptionTimingKey, 0, 2);
            } else if (type == 110) {
                // The rules are tried in the order 2, 3, 1 and the first to find an underlying
                // wins, so changing the order can change the match. The winner's name is stored
                // because FillOptionsData must split the code by the same rule.
                const char* rule = "Rule2";
                const IDS* under = calc->FindUnderlyingRule2(option);
                timer->Record(kOptionTimingKey, 0, 1);
                if (!under) {
                    rule = "Rule3";
                    under = calc->FindUnderlyingRule3(option);
                }
                if (!under) {
                    rule = "Rule1";
                    under = calc->FindUnderlyingRule1(option);
                }
                if (!under) {
                    timer->Record(kOptionTimingKey, 0, 2);
                    continue;
                }
                LinkOption(option, STKPTR(under), GetMarketId(under->marketIndex), rule, 110, found);
                timer->Record(kOptionTimingKey, 0, 2);
            } else {
                const IDS* under = calc->FindUnderlyingRule5(option);
                timer->Record(kOptionTimingKey, 0, 1);
                if (!under) {
                    timer->Record(kOptionTimingKey, 0, 2);
                    continue;
                }
                // FillOptionsData reads the fifth part as the month, so a code with fewer parts is
                // not linked.
                if (calc->SplitCodeRule5(option).size() < 5) continue;
                LinkOption(option, STKPTR(under), GetMarketId(under->marketIndex), "Rule5", 111, found);
                // The product of this type is the name of the underlying, the same text
                // FillOptionsData uses as the key of monthsOfProduct.
                productsByCategory[111].insert(OptionsdatacenterFieldText(under->name, sizeof under->name));
                timer->Record(kOptionTimingKey, 0, 2);
            }
        }
    }

    // Product tree of the underlyings of type 100: name prefix -> name -> options.
    for (const STKPTR& under : found) {
        const IDS* ids = GetNameRecord(under);
        if (!ids) continue;
        const CATEGORYINFO* category = ContractCategory(ids);
        if (!category || category->typeCode != 100) continue;
        const std::string name = OptionsdatacenterFieldText(ids->name, sizeof ids->name);
        // The prefix is the text before the first digit: "AB2401" gives "AB". A name with no
        // digit, or one that starts with a digit, gives an empty prefix and adds no month.
        size_t digit = 0;
        while (digit < name.size() && !(name[digit] >= '0' && name[digit] <= '9')) ++digit;
        const std::string prefix = digit < name.size() ? name.substr(0, digit) : std::string();
        if (!prefix.empty()) {
            monthsOfProduct[prefix].insert(name);
            // The month entry is the full name of the underlying, so "AB2401" is filed under the
            // key "AB|AB2401". The options come from optionsOf, which is why this loop runs after
            // the scan of the markets has finished.
            std::set<STKPTR>& month = optionsOfMonth[MonthKey(prefix, name)];
            for (const STKPTR& option : GetOptionsOf(under)) month.insert(option);
        }
        productsByCategory[110].insert(prefix);
    }
}

// ---- option.xml and the records (LoadOptionXml, FillOptionsData) ------------------------------

void OptionsDataCenter::LoadOptionXml() {
    // Collecting the short names in a set means each market's file is parsed once, however many of
    // its contracts are underlyings. The list comes from optionsOf, so BuildMaps must have run.
    std::set<std::string> names;
    for (const STKPTR& under : GetUnderlyingList()) {
        const TMarketData* market = GetMarket(under.marketIndex);
        if (market) names.insert(OptionsdatacenterFieldText(market->marketInfo.shortName, sizeof market->marketInfo.shortName));
    }
    // Frees the parsers of a previous call, so this step can be repeated without Clear and without
    // leaking them.
    for (auto& entry : xmlParsers) delete entry.second;
    xmlParsers.clear();
    for (const std::string& name : names) {
        // The short name names the market's data folder: a plain folder name only.
        if (!SafePathComponent(name, sizeof(MARKETINFO::shortName) - 1)) continue;
        const std::string path = std::string(kDataRoot) + "data\\" + name + "\\option.xml";
        auto* parser = new UtilitySpace::OptionsXMLParser();
        // Only a parsed file enters the map, which then owns the parser. A market without one has
        // no entry, and FillOptionsData keeps its default style and ratio there.
        if (parser->ParseFile(path)) {
            xmlParsers[name] = parser;
        } else {
            delete parser;
        }
    }
}

// Completes the records BuildMaps created and adds none. A record skipped by one of the checks
// keeps its initial values for the fields not yet reached; before the strike is set, that means a
// divisor of 0.
void OptionsDataCenter::FillOptionsData() {
    const OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    if (!calc) return;
    for (auto& [stk, data] : optionsData) {
        // The subscript creates an empty set even for a record that is skipped further on; the
        // sweep at the end removes those.
        std::set<std::string>& aliases = codeAliases[stk];
        const IDS* under = GetUnderlying(stk);
        if (!under) continue;
        const STKPTR underStk(under);
        if (data.categoryType == 110) {
            const EXTNAME* underExt = GetExtNameRecord(underStk);
            if (!underExt) continue;
            const std::string underCode = OptionsdatacenterFieldText(underExt->code, sizeof underExt->code);
            // The parser is looked up by the market of the underlying, as LoadOptionXml keys them,
            // and not by the market of the option.
            const UtilitySpace::OptionsXMLParser* parser = GetParserOf(underStk);
            std::vector<std::string> p;
            if (data.ruleName == "Rule1") p = calc->SplitCodeRule1(stk);
            else if (data.ruleName == "Rule2") p = calc->SplitCodeRule2(stk);
            else if (data.ruleName == "Rule3") p = calc->SplitCodeRule3(stk);
            if (p.size() < 3) continue;
            AddDashedAliases(stk, p, aliases);
            data.codePrefix = p[0];
            data.callPutSign = CallPutSign(p[1]);
            // The strike is scaled by the underlying's priceScale and the same scale is kept as
            // divisor, so the quotient gives back the number in the code: "3000" with a scale of
            // 100 is stored as 300000 over 100. The product is formed in 64 bits before it is cut
            // to 32.
            data.strikeRaw = static_cast<int32_t>(static_cast<int64_t>(DecimalValue(p[2])) * under->priceScale);
            data.strikeDivisor = static_cast<int32_t>(under->priceScale);
            // American style and a ratio of 1 hold unless option.xml has a non-empty value for
            // this underlying. The keys T3003 and T3006 carry the same numbers as the pushed
            // fields for style and ratio in ApplyPushedItem.
            data.exerciseStyle = 1;
            data.exerciseRatio = 1;
            if (parser) {
                const std::string style = parser->GetValue(underCode, "T3003");
                const std::string ratio = parser->GetValue(underCode, "T3006");
                if (!style.empty()) data.exerciseStyle = DecimalValue(style);
                if (!ratio.empty()) data.exerciseRatio = DecimalValue(ratio);
            }
            // Only a code of exactly three parts gets a product code and a series name; with more
            // parts both stay empty.
            if (p.size() == 3) {
                calc->GetLeadingLetters(p[0].c_str(), data.productCode);
                data.seriesName = p[0] + "-" + p[1];
            }
            // The calendar is asked for the underlying's own code here, while the other two types
            // ask for the option's code prefix.
            const PACKED_DATETIME d = calc->GetLastTradingDay(GetMarketId(under->marketIndex), underCode.c_str(), true);
            // A European option is exercised on its expiry day, so the three dates are equal. An
            // American one gets a start of 0, meaning no first day is set. Any other style read
            // from option.xml gets no dates here, and they stay 0 until SetExpiryDate is called.
            if (data.exerciseStyle == 0) {
                data.expiryDate = data.exerciseStart = data.exerciseEnd = d;
            } else if (data.exerciseStyle == 1) {
                data.expiryDate = data.exerciseEnd = d;
                data.exerciseStart = PACKED_DATETIME::FromValue(0);
            }
        } else if (data.categoryType == 112) {
            const std::vector<std::string> p = calc->SplitCodeRule4(stk);
            if (p.size() < 3) continue;
            // The aliases are added before the product letters are checked, so they exist even
            // when the rest of the record is left unfilled.
            AddDashedAliases(stk, p, aliases);
            data.codePrefix = p[0];
            std::string letters;
            if (!calc->GetLeadingLetters(p[0].c_str(), letters) || letters.empty()) continue;
            data.productCode = letters;
            data.seriesName = p[0] + "-" + p[1];
            // For this type and the stock options the months are entered here, one option at a
            // time, whereas BuildMaps enters those of type 110 by underlying. The product lists
            // are therefore complete only after both steps.
            monthsOfProduct[letters].insert(p[0]);
            optionsOfMonth[MonthKey(letters, p[0])].insert(stk);
            data.callPutSign = CallPutSign(p[1]);
            data.strikeRaw = static_cast<int32_t>(static_cast<int64_t>(DecimalValue(p[2])) * under->priceScale);
            data.strikeDivisor = static_cast<int32_t>(under->priceScale);
            data.exerciseStyle = 0;
            data.exerciseRatio = 1;
            const PACKED_DATETIME d = calc->GetLastTradingDay(data.underlyingMarketId, data.codePrefix.c_str(), true);
            data.expiryDate = data.exerciseStart = data.exerciseEnd = d;
        } else if (data.categoryType == 111) {
            const std::vector<std::string> p = calc->SplitCodeRule5(stk);
            if (p.size() < 5) continue;
            // The month, the fifth part, moves to second place. Parts "X", "C", "2500", "N" and
            // "M" give the alias "X-M-C-2500", and the fourth part is not used.
            aliases.insert(p[0] + "-" + p[4] + "-" + p[1] + "-" + p[2]);
            data.codePrefix = p[0];
            const std::string name = OptionsdatacenterFieldText(under->name, sizeof under->name);
            data.productCode = name;
            data.seriesName = p[0] + "-" + p[4] + "-" + p[1];
            monthsOfProduct[name].insert(p[4]);
            optionsOfMonth[MonthKey(name, p[4])].insert(stk);
            data.callPutSign = CallPutSign(p[1]);
            // The strike in the code is already a scaled integer, so it is not multiplied as in
            // the other types. With three decimals "2500" is stored as 2500 over 1000, a strike of
            // 2.5.
            data.strikeRaw = DecimalValue(p[2]);
            // More than nine decimals do not occur; the power stays within 32 bits.
            const int decimals = under->decimals > 9 ? 9 : under->decimals;
            data.strikeDivisor = static_cast<int32_t>(std::pow(10.0, decimals));
            data.exerciseStyle = 0;
            data.exerciseRatio = 1;
            const PACKED_DATETIME d = calc->GetLastTradingDay(data.underlyingMarketId, data.codePrefix.c_str(), true);
            data.expiryDate = data.exerciseStart = data.exerciseEnd = d;
        }
    }
    // Options without an alias leave no empty set behind.
    for (auto it = codeAliases.begin(); it != codeAliases.end();) {
        if (it->second.empty()) it = codeAliases.erase(it);
        else ++it;
    }
}

// ---- queries ---------------------------------------------------------------------------------

bool OptionsDataCenter::IsOption(const STKPTR& stk) const { return optionsData.count(stk) != 0; }

bool OptionsDataCenter::IsUnderlying(const STKPTR& stk) const { return optionsOf.count(stk) != 0; }

// The pointer leads into the map and stays valid while other records are added, but not past the
// next Clear or Load.
OptionsData* OptionsDataCenter::GetOptionsData(const STKPTR& stk) {
    auto it = optionsData.find(stk);
    return it == optionsData.end() ? nullptr : &it->second;
}

const OptionsData* OptionsDataCenter::GetOptionsData(const STKPTR& stk) const {
    auto it = optionsData.find(stk);
    return it == optionsData.end() ? nullptr : &it->second;
}

// Null for a contract that is not an option, and also when the underlying no longer has a name
// record.
IDS* OptionsDataCenter::GetUnderlying(const STKPTR& stk) const {
    if (!IsOption(stk)) return nullptr;
    auto it = underlyingOf.find(stk);
    return it == underlyingOf.end() ? nullptr : GetNameRecord(it->second);
}

std::vector<STKPTR> OptionsDataCenter::GetOptionsOf(const STKPTR& underlying) const {
    auto it = optionsOf.find(underlying);
    if (it == optionsOf.end()) return {};
    return std::vector<STKPTR>(it->second.begin(), it->second.end());
}

std::vector<STKPTR> OptionsDataCenter::GetUnderlyingList() const {
    std::vector<STKPTR> out;
    out.reserve(optionsOf.size());
    for (const auto& entry : optionsOf) out.push_back(entry.first);
    return out;
}

std::vector<std::string> OptionsDataCenter::GetProductsOfCategory(int categoryType) const {
    auto it = productsByCategory.find(categoryType);
    if (it == productsByCategory.end()) return {};
    return std::vector<std::string>(it->second.begin(), it->second.end());
}

// Lists the products that have at least one month, across the category types.
// GetProductsOfCategory reads a different map, so the two need not agree.
std::vector<std::string> OptionsDataCenter::GetProducts() const {
    std::vector<std::string> out;
    for (const auto& entry : monthsOfProduct) out.push_back(entry.first);
    return out;
}

std::vector<std::string> OptionsDataCenter::GetMonthsOfProduct(const std::string& product) const {
    auto it = monthsOfProduct.find(product);
    if (it == monthsOfProduct.end()) return {};
    return std::vector<std::string>(it->second.begin(), it->second.end());
}

std::vector<STKPTR> OptionsDataCenter::GetOptionsOfMonthKey(const std::string& key) const {
    auto it = optionsOfMonth.find(key);
    if (it == optionsOfMonth.end()) return {};
    return std::vector<STKPTR>(it->second.begin(), it->second.end());
}

std::vector<STKPTR> OptionsDataCenter::GetOptionsOfMonth(const std::string& product, const std::string& month) const {
    return GetOptionsOfMonthKey(MonthKey(product, month));
}

// The first option in set order stands for the whole month. An unknown key gives null.
IDS* OptionsDataCenter::GetUnderlyingOfMonthKey(const std::string& key) const {
    auto it = optionsOfMonth.find(key);
    if (it == optionsOfMonth.end() || it->second.empty()) return nullptr;
    return GetUnderlying(*it->second.begin());
}

IDS* OptionsDataCenter::GetUnderlyingOfMonth(const std::string& product, const std::string& month) const {
    return GetUnderlyingOfMonthKey(MonthKey(product, month));
}

// Searches the months one after another and returns the first that holds the option, so the cost
// grows with the number of months. Empty when the option is in none.
std::string OptionsDataCenter::GetMonthKeyOfOption(const STKPTR& stk) const {
    for (const auto& entry : optionsOfMonth)
        if (entry.second.count(stk)) return entry.first;
    return std::string();
}

std::vector<std::string> OptionsDataCenter::GetCodeAliases(const STKPTR& stk) const {
    auto it = codeAliases.find(stk);
    if (it == codeAliases.end()) return {};
    return std::vector<std::string>(it->second.begin(), it->second.end());
}

// The centre keeps ownership of the parser. Null when the market is missing or its option.xml was
// not loaded.
const UtilitySpace::OptionsXMLParser* OptionsDataCenter::GetParserOf(const STKPTR& stk) const {
    const TMarketData* market = GetMarket(stk.marketIndex);
    if (!market) return nullptr;
    auto it = xmlParsers.find(OptionsdatacenterFieldText(market->marketInfo.shortName, sizeof market->marketInfo.shortName));
    return it == xmlParsers.end() ? nullptr : it->second;
}

// ---- writers ---------------------------------------------------------------------------------

bool OptionsDataCenter::SetDataBytes(const STKPTR& stk, OptField field, double value) {
    OptionsData* data = GetOptionsData(stk);
    if (!data) return false;
    int32_t whole = 0;
    switch (field) {
        case OptField::ExpirySet:
            data->expirySet = value != 0 ? 1 : 0;
            break;
        case OptField::Ratio:
            // Returning before the bit is set below leaves the old number in place and keeps a
            // failed write from being carried across a load.
            if (!ToInt32(value, whole)) return false;
            data->exerciseRatio = whole;
            break;
        case OptField::Style:
            if (!ToInt32(value, whole)) return false;
            data->exerciseStyle = whole;
            break;
        case OptField::HistoricalVol: data->historicalVolatility = value; break;
        case OptField::ImpliedVol: data->impliedVolatility = value; break;
        case OptField::Delta: data->delta = value; break;
        case OptField::Gamma: data->gamma = value; break;
        case OptField::Rho: data->rho = value; break;
        case OptField::Theta: data->theta = value; break;
        case OptField::Vega: data->vega = value; break;
        default: return false;
    }
    // Without this bit CopyPushed would skip the field and the next load would replace it.
    data->pushedFields |= FieldBit(field);
    return true;
}

void OptionsDataCenter::SetExpiryDate(const STKPTR& stk, PACKED_DATETIME date) {
    OptionsData* data = GetOptionsData(stk);
    if (!data) return;
    // The dates follow the style held at this moment; writing a different style later through
    // SetDataBytes does not rearrange them.
    switch (data->exerciseStyle) {
        case 0: data->expiryDate = data->exerciseStart = data->exerciseEnd = date; break;
        case 1:
            data->expiryDate = data->exerciseEnd = date;
            data->exerciseStart = PACKED_DATETIME::FromValue(0);
            break;
        // A Bermudan option keeps the exercise start it already has; only the expiry and the end
        // move.
        case 2: data->expiryDate = data->exerciseEnd = date; break;
        // An unknown style changes no date and sets no bit, so the dates from the load remain.
        default: return;
    }
    data->pushedFields |= OptionsData::kPushedDates;
}

// The result says whether the id belongs to the table, not whether a value was stored. A known id
// for a contract that is not an option still returns true, so the caller goes on to the next item.
bool OptionsDataCenter::ApplyPushedItem(const STKPTR& stk, uint16_t fieldId, double value) {
    switch (fieldId) {
        case 6: SetDataBytes(stk, OptField::HistoricalVol, value); return true;
        case 3003: SetDataBytes(stk, OptField::Style, value); return true;
        case 3005: {
            int32_t ymd = 0;
            // The date arrives as one decimal number: 20240315 splits into 2024, 3 and 15. A
            // negative or non-finite value leaves the dates as they are.
            if (ToInt32(value, ymd) && ymd >= 0)
                SetExpiryDate(stk, PACKED_DATETIME::Make(ymd / 10000, ymd / 100 % 100, ymd % 100));
            SetDataBytes(stk, OptField::ExpirySet, 1);
            return true;
        }
        case 3006: SetDataBytes(stk, OptField::Ratio, value); return true;
        case 3008: SetDataBytes(stk, OptField::ImpliedVol, value); return true;
        case 3009: SetDataBytes(stk, OptField::Delta, value); return true;
        case 3010: SetDataBytes(stk, OptField::Gamma, value); return true;
        case 3011: SetDataBytes(stk, OptField::Rho, value); return true;
        case 3012: SetDataBytes(stk, OptField::Theta, value); return true;
        case 3013: SetDataBytes(stk, OptField::Vega, value); return true;
        case 48:
        case 49: return true;  // real-time record fields, written by the push client itself
        default: return false;
    }
}
