/*
 * Splits option codes into their parts, finds the underlying contract and computes figures such as
 * intrinsic value, leverage and premium. Each SplitCodeRule method accepts a code only if a
 * related contract exists in the markets configured for that rule, and the matching
 * FindUnderlyingRule method reruns the split before looking the underlying up. The accessors and
 * browsing lists ask the options data center on each call and give false, 0, null or an empty
 * result while there is none. The computed figures join its records with current prices.
 * Throughout, a negative callPutSign means a call and a positive one a put.
 */
#include "analytics/optionscalculator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analytics/optionsdatacenter.h"
#include "marketdata/codemap.h"
#include "public/configure.h"

namespace {


bool OptionscalculatorIsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsCallPutLetter(char c) { return c == 'C' || c == 'c' || c == 'P' || c == 'p'; }

// Reads at most width - 1 bytes, so a field without a terminator still ends inside its array.
std::string OptionscalculatorFieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width - 1)); }

// The extended name of a contract; empty when it has none.
std::string ExtNameOf(const STKPTR& stk) {
    const EXTNAME* ext = GetExtNameRecord(stk);
    return ext ? OptionscalculatorFieldText(ext->code, sizeof ext->code) : std::string();
}

// The smallest position i (2 <= i <= length - 3) of a call/put letter between two digits; npos
// when none.
size_t FindCallPutLetter(const std::string& text) {
    // Requiring a digit on both sides keeps product letters from being taken for the call/put
    // letter: in "SR405C5000" the match is at 5. The bound leaves at least two characters after
    // the letter.
    for (size_t i = 2; i + 3 <= text.size(); ++i)
        if (OptionscalculatorIsDigit(text[i - 1]) && IsCallPutLetter(text[i]) && OptionscalculatorIsDigit(text[i + 1])) return i;
    return std::string::npos;
}

// These lists apply when the setting gives none. Rule 1 has an empty default, so its markets have
// to come from the setting.
const char* RuleDefault(int rule) {
    switch (rule) {
        case 2: return "2100,2101";
        case 3: return "2000,2001,2200,2201";
        case 4: return "2300,2301,2390";
        case 5: return "1000";
        default: return "";
    }
}

// The contract of the code in the first market of the rule's list that holds it.
IDS* RuleMarketSearch(int rule, const std::string& code, bool mapped) {
    char key[8];
    std::snprintf(key, sizeof key, "Rule%d", rule);
    const std::vector<int32_t> ids =
        ConfigureMgr::GetInstance()->GetCachedIntList(kSettingIni, "OptionParseRule", key, RuleDefault(rule), ",");
    // List order is priority: when two markets hold the same code, the one listed first wins.
    for (int32_t item : ids) {
        const uint8_t mi = FindMarketIndex(static_cast<uint16_t>(item & 0xFFFF));
        // 255 is the index for an unknown market id; such an entry is skipped and the search goes
        // on.
        if (mi == 255) continue;
        IDS* found = mapped ? FindContractByMappedCode(code.c_str(), mi) : FindContractByCode(code.c_str(), mi);
        if (found) return found;
    }
    return nullptr;
}

// Product code and month of the first piece of an index option's code; false when none.
bool SplitProductMonth(const std::string& piece, std::string& product, std::string& month) {
    // Cuts at the first non-digit that is followed by a digit: "IO2403" gives product "IO" and
    // month "2403".
    for (size_t i = 0; i + 2 <= piece.size(); ++i) {
        if (!OptionscalculatorIsDigit(piece[i]) && OptionscalculatorIsDigit(piece[i + 1])) {
            product = piece.substr(0, i + 1);
            month = piece.substr(i + 1);
            return true;
        }
    }
    return false;
}

// The special entry of an index option's product: futures product, market id, index code.
std::vector<std::string> SpecialEntry(const std::string& product) {
    // The comparison is case-sensitive, and products other than IO and HO have an empty default.
    // Callers therefore check for three fields before using the entry.
    const char* def = product == "IO" ? "IF,1000,000300" : product == "HO" ? "IH,1000,000016" : "";
    return ConfigureMgr::GetInstance()->GetCachedStringList(kSettingIni, "SpecialOptionParseRule", product.c_str(),
                                                           def, ",");
}

OptionsDataCenter* Center() { return GetOptionsDataCenter(); }

// Null covers both a missing center and a contract without an option record, so callers need a
// single check.
const OptionsData* Record(const STKPTR& stk) {
    const OptionsDataCenter* center = Center();
    return center ? center->GetOptionsData(stk) : nullptr;
}

// A price of zero means that there is none, and it must not reach the divisions below.
bool IsZeroPrice(double v) { return v == 0.0 || std::isnan(v); }

}  // namespace

// ---- parse rules -----------------------------------------------------------------------------

std::vector<std::string> OptionsCalculator::SplitCodeRule1(const STKPTR& stk) const {
    // This rule expects the call/put letter first, then the number, then the underlying's code.
    // The parts are returned in the order shared by the rules: underlying, letter, number.
    const std::string ext = ExtNameOf(stk);
    if (ext.empty()) return {};
    std::string callPut;
    if (ext[0] == 'C' || ext[0] == 'c') callPut = "C";
    else if (ext[0] == 'P' || ext[0] == 'p') callPut = "P";
    else return {};
    // Finds the last digit of the number: in "C5000SR405", i = 4 gives "SR405", "C" and "5000".
    // Starting at 2 makes the number at least two characters long, and the bound leaves at least
    // two for the underlying.
    for (size_t i = 2; i + 3 <= ext.size(); ++i) {
        if (OptionscalculatorIsDigit(ext[i]) && !OptionscalculatorIsDigit(ext[i + 1])) {
            std::vector<std::string> parts{ext.substr(i + 1), callPut, ext.substr(1, i)};
            // A well-formed name is still rejected when no market of the rule holds the
            // underlying, so a non-empty result implies that the contract was found.
            if (!RuleMarketSearch(1, parts[0], true)) return {};
            return parts;
        }
    }
    return {};
}

std::vector<std::string> OptionsCalculator::SplitCodeRule2(const STKPTR& stk) const {
    const std::string ext = ExtNameOf(stk);
    if (ext.empty()) return {};
    std::vector<std::string> parts;
    SplitString(ext.c_str(), "-", parts);
    // Exactly three pieces are needed, as in "m2405-C-3000"; the middle one is passed on without
    // checking that it is a call/put letter.
    if (parts.size() != 3) return {};
    if (!RuleMarketSearch(2, parts[0], true)) return {};
    return parts;
}

std::vector<std::string> OptionsCalculator::SplitCodeRule3(const STKPTR& stk) const {
    const std::string ext = ExtNameOf(stk);
    if (ext.empty()) return {};
    const size_t i = FindCallPutLetter(ext);
    if (i == std::string::npos) return {};
    // "m2405C3000" becomes "m2405", "C" and "3000". The letter keeps its own case here, whereas
    // rule 1 returns it in upper case.
    std::vector<std::string> parts{ext.substr(0, i), ext.substr(i, 1), ext.substr(i + 1)};
    if (parts[0].size() > 18) return {};
    if (!RuleMarketSearch(3, parts[0], true)) return {};
    return parts;
}

std::vector<std::string> OptionsCalculator::SplitCodeRule4(const STKPTR& stk) const {
    const std::string ext = ExtNameOf(stk);
    if (ext.empty()) return {};
    std::vector<std::string> parts;
    SplitString(ext.c_str(), "-", parts);
    if (parts.empty()) return {};
    std::string product, month;
    if (!SplitProductMonth(parts[0], product, month)) return {};
    const std::vector<std::string> entry = SpecialEntry(product);
    if (entry.size() < 3) return {};
    // The check is made on the futures contract of the same month, not on the index: "IO2403" is
    // looked up as "IF2403". The index itself is found later, by FindUnderlyingRule4.
    if (!RuleMarketSearch(4, entry[0] + month, true)) return {};
    // The number of pieces is not checked here, so a caller that needs the letter and the number
    // has to test for three parts.
    return parts;
}

std::vector<std::string> OptionsCalculator::SplitCodeRule5(const STKPTR& stk) const {
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return {};
    // Unlike the other rules, this one parses the contract's name; the extended name serves only
    // to replace the number at the end.
    const std::string name = OptionscalculatorFieldText(ids->name, sizeof ids->name);
    if (name.empty()) return {};
    const size_t i = FindCallPutLetter(name);
    if (i == std::string::npos) return {};
    // Five parts are returned in every accepted case; the last two stay empty when the remainder
    // holds no second letter.
    std::vector<std::string> parts{name.substr(0, i), name.substr(i, 1), name.substr(i + 1), "", ""};
    const std::string rest = parts[2];
    // Splits the remainder at a letter between digits: "510050C2403M02500" leaves "2403M02500",
    // which gives "2403" in part 4, "M" in part 3 and "02500" in part 2.
    for (size_t j = 2; j + 3 <= rest.size(); ++j) {
        if (OptionscalculatorIsDigit(rest[j - 1]) && IsLetter(rest[j]) && OptionscalculatorIsDigit(rest[j + 1])) {
            parts[4] = rest.substr(0, j);
            parts[3] = rest.substr(j, 1);
            parts[2] = rest.substr(j + 1);
            break;
        }
    }
    // The underlying is looked up by its plain code here, not by the mapped code as in rules 1 to
    // 4.
    if (!RuleMarketSearch(5, parts[0], false)) return {};
    const std::string ext = ExtNameOf(stk);
    // Without a usable extended name, the number taken from the contract name stands.
    if (ext.size() < 2) return parts;
    // Searches from the right for the last non-digit followed by a digit, so an extended name
    // ending in "A3B2500" gives "2500". The decrement in the condition starts k at size - 2, which
    // keeps k + 1 in range, and ends the loop after k = 0.
    for (size_t k = ext.size() - 1; k-- > 0;) {
        if (!OptionscalculatorIsDigit(ext[k]) && OptionscalculatorIsDigit(ext[k + 1])) {
            parts[2] = ext.substr(k + 1);
            return parts;
        }
    }
    // An extended name with no such boundary, for example one made of digits alone, rejects the
    // whole contract.
    return {};
}

IDS* OptionsCalculator::FindUnderlyingRule1(const STKPTR& stk) const {
    const std::vector<std::string> p = SplitCodeRule1(stk);
    // A failed split returns no parts, so the size test covers every rejection. The second search
    // is needed because the split returns text, not the contract it found.
    return p.size() < 3 ? nullptr : RuleMarketSearch(1, p[0], true);
}

IDS* OptionsCalculator::FindUnderlyingRule2(const STKPTR& stk) const {
    const std::vector<std::string> p = SplitCodeRule2(stk);
    return p.size() < 3 ? nullptr : RuleMarketSearch(2, p[0], true);
}

IDS* OptionsCalculator::FindUnderlyingRule3(const STKPTR& stk) const {
    const std::vector<std::string> p = SplitCodeRule3(stk);
    return p.size() < 3 ? nullptr : RuleMarketSearch(3, p[0], true);
}

IDS* OptionsCalculator::FindUnderlyingRule4(const STKPTR& stk) const {
    const std::vector<std::string> p = SplitCodeRule4(stk);
    // The split can succeed with fewer than three pieces, so here the test also turns away
    // incomplete codes.
    if (p.size() < 3) return nullptr;
    std::string product, month;
    if (!SplitProductMonth(p[0], product, month)) return nullptr;
    const std::vector<std::string> entry = SpecialEntry(product);
    if (entry.size() < 3) return nullptr;
    // The index is looked up by plain code in the single market named by the entry: product "IO"
    // by default leads to code 000300 in market 1000. The rule's market list is not used for this
    // step.
    const uint8_t mi = FindMarketIndex(static_cast<uint16_t>(std::atol(entry[1].c_str())));
    return FindContractByCode(entry[2].c_str(), mi);
}

IDS* OptionsCalculator::FindUnderlyingRule5(const STKPTR& stk) const {
    const std::vector<std::string> p = SplitCodeRule5(stk);
    // Parts 3 and 4 may be empty strings, but they are present whenever the split succeeds.
    return p.size() < 5 ? nullptr : RuleMarketSearch(5, p[0], false);
}

// ---- record accessors ------------------------------------------------------------------------

bool OptionsCalculator::IsOption(const STKPTR& stk) const {
    const OptionsDataCenter* center = Center();
    return center && center->IsOption(stk);
}

bool OptionsCalculator::IsUnderlying(const STKPTR& stk) const {
    const OptionsDataCenter* center = Center();
    return center && center->IsUnderlying(stk);
}

IDS* OptionsCalculator::GetUnderlying(const STKPTR& stk) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetUnderlying(stk) : nullptr;
}

int OptionsCalculator::GetCallPutSign(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    // 0 stands for a missing record as well as for a record without a side, so callers cannot tell
    // the two apart.
    return d ? d->callPutSign : 0;
}

int OptionsCalculator::GetStrikeRaw(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    // This is the unscaled integer; GetStrikePrice applies the record's divisor.
    return d ? d->strikeRaw : 0;
}

double OptionsCalculator::GetStrikePrice(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    if (!d || d->strikeDivisor == 0) return 0.0;
    // A raw strike of 35000 with divisor 10 gives 3500.0. A missing record or a zero divisor gives
    // 0.0 instead.
    return static_cast<double>(d->strikeRaw) / static_cast<double>(d->strikeDivisor);
}

bool OptionsCalculator::IsExpirySet(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    return d && d->expirySet;
}

// Generates getters that copy one field of the record. On false, out is left as it was. True means
// only that the record exists; the getters do not consult expirySet or test whether the field
// holds a useful value.
#define ZQ_OPTION_GETTER(Name, Type, field)                            \
    bool OptionsCalculator::Name(const STKPTR& stk, Type& out) const { \
        const OptionsData* d = Record(stk);                            \
        if (!d) return false;                                          \
        out = d->field;                                                \
        return true;                                                   \
    }
ZQ_OPTION_GETTER(GetExpiryDate, PACKED_DATETIME, expiryDate)
ZQ_OPTION_GETTER(GetExerciseStartDate, PACKED_DATETIME, exerciseStart)
ZQ_OPTION_GETTER(GetExerciseEndDate, PACKED_DATETIME, exerciseEnd)
ZQ_OPTION_GETTER(GetExerciseStyle, int, exerciseStyle)
ZQ_OPTION_GETTER(GetExerciseRatio, int, exerciseRatio)
ZQ_OPTION_GETTER(GetHistoricalVolatility, double, historicalVolatility)
ZQ_OPTION_GETTER(GetImpliedVolatility, double, impliedVolatility)
ZQ_OPTION_GETTER(GetDelta, double, delta)
ZQ_OPTION_GETTER(GetGamma, double, gamma)
ZQ_OPTION_GETTER(GetRho, double, rho)
ZQ_OPTION_GETTER(GetTheta, double, theta)
ZQ_OPTION_GETTER(GetVega, double, vega)
#undef ZQ_OPTION_GETTER

std::string OptionsCalculator::GetSeriesName(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    return d ? d->seriesName : std::string();
}

// ---- computed figures ------------------------------------------------------------------------

bool OptionsCalculator::UnderlyingPrice(const STKPTR& stk, double& s) const {
    const IDS* under = GetUnderlying(stk);
    if (!under || under->priceScale == 0) return false;
    // The raw price is divided by the underlying's own scale, which can differ from the option's:
    // 35000 at scale 10 is 3500.
    s = static_cast<double>(GetCurrentPriceOfRecord(under)) / static_cast<double>(under->priceScale);
    // s has already been written at this point, so after a false result it may hold 0 and must not
    // be used.
    return !IsZeroPrice(s);
}

bool OptionsCalculator::OptionPrice(const STKPTR& stk, double& p) const {
    const IDS* own = GetNameRecord(stk);
    if (!own || own->priceScale == 0) return false;
    // The same steps as in UnderlyingPrice, but with the option's own record and scale.
    p = static_cast<double>(GetCurrentPriceOfRecord(own)) / static_cast<double>(own->priceScale);
    return !IsZeroPrice(p);
}

bool OptionsCalculator::GetSignedIntrinsicValue(const STKPTR& stk, double& out) const {
    double s = 0;
    if (!UnderlyingPrice(stk, s)) return false;
    const OptionsData* d = Record(stk);
    // The option's own name record must exist too, although its contents are not used in the
    // calculation.
    if (!d || d->strikeDivisor == 0 || !GetNameRecord(stk)) return false;
    // The strike price itself, whatever the option's own price scale.
    const double k = static_cast<double>(d->strikeRaw) / static_cast<double>(d->strikeDivisor);
    // With the underlying at 3520 and the strike at 3500, a call gives 20 and a put gives -20. The
    // sign is kept because GetMoneyness depends on it.
    if (d->callPutSign < 0) out = s - k;
    else if (d->callPutSign > 0) out = k - s;
    else return false;
    return true;
}

bool OptionsCalculator::GetIntrinsicValue(const STKPTR& stk, double& out) const {
    double v = 0;
    if (!GetSignedIntrinsicValue(stk, v)) return false;
    // An option that is out of the money has no intrinsic value, so a negative difference becomes
    // 0.
    out = v < 0 ? 0.0 : v;
    return true;
}

bool OptionsCalculator::GetTimeValue(const STKPTR& stk, double& out) const {
    double intrinsic = 0, p = 0;
    if (!GetIntrinsicValue(stk, intrinsic)) return false;
    if (!OptionPrice(stk, p)) return false;
    const double v = p - intrinsic;
    // A price of 50 with an intrinsic value of 20 leaves 30. When the option trades below its
    // intrinsic value the result is 0, not negative.
    out = (v < 0 || std::isnan(v)) ? 0.0 : v;
    return true;
}

bool OptionsCalculator::GetLeverage(const STKPTR& stk, double& out) const {
    double s = 0, p = 0;
    if (!UnderlyingPrice(stk, s)) return false;
    const OptionsData* d = Record(stk);
    if (!d || d->exerciseRatio == 0) return false;
    if (!OptionPrice(stk, p)) return false;
    // OptionPrice has ruled out a zero price and the ratio was tested above, so the divisor is not
    // zero. With s = 3500, p = 50 and ratio 1 the leverage is 70.
    out = s / (p * d->exerciseRatio);
    return true;
}

bool OptionsCalculator::GetPremiumRate(const STKPTR& stk, double& out) const {
    double s = 0, p = 0;
    if (!UnderlyingPrice(stk, s)) return false;
    const OptionsData* d = Record(stk);
    if (!d || d->strikeRaw == 0 || d->strikeDivisor == 0) return false;
    const double k = static_cast<double>(d->strikeRaw) / static_cast<double>(d->strikeDivisor);
    if (d->exerciseRatio == 0) return false;
    if (!OptionPrice(stk, p)) return false;
    const double perUnit = p / d->exerciseRatio;
    // The percentage by which the underlying must move to reach break-even. With s = 4000, p = 200
    // and ratio 1, a call struck at 3900 breaks even at 4100, giving 2.5; a put struck at 4100
    // breaks even at 3900, also giving 2.5.
    if (d->callPutSign < 0) out = ((k + perUnit) / s - 1) * 100;
    else if (d->callPutSign > 0) out = (1 - (k - perUnit) / s) * 100;
    else return false;
    return true;
}

bool OptionsCalculator::GetEffectiveLeverage(const STKPTR& stk, double& out) const {
    double leverage = 0, delta = 0;
    if (!GetLeverage(stk, leverage) || !GetDelta(stk, delta)) return false;
    // The stored delta is used with its sign, so a negative delta gives a negative result:
    // leverage 70 with delta -0.5 gives -35.
    out = leverage * delta;
    return true;
}

bool OptionsCalculator::GetMoneyness(const STKPTR& stk, int& out) const {
    double d = 0;
    if (!GetSignedIntrinsicValue(stk, d)) return false;
    // 1 is in the money and -1 out of it; 0 requires the price and the strike to be exactly equal,
    // with no tolerance.
    out = d > 0 ? 1 : d == 0 ? 0 : -1;
    return true;
}

std::string OptionsCalculator::GetShortCode(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    const IDS* own = GetNameRecord(stk);
    if (!d || !own || own->priceScale == 0) return std::string();
    // The strike in its own units: the raw strike is kept at the underlying's scale (its
    // divisor), which differs from the option's own scale for index options.
    const uint32_t divisor = d->strikeDivisor > 0 ? static_cast<uint32_t>(d->strikeDivisor) : own->priceScale;
    // Integer division keeps whole units only: 35000 / 10 is printed as 3500.
    const unsigned n = static_cast<uint32_t>(d->strikeRaw) / divisor;
    if (d->callPutSign == 0) return std::string();
    const char letter = d->callPutSign < 0 ? 'C' : 'P';
    char text[64];
    if (d->categoryType == 112) {
        const std::string& prefix = d->codePrefix;
        // Keeps the last two characters, so a prefix ending in "2403" contributes "03" and a call
        // at 3500 becomes "03C3500". With the prefix cut to two characters, the text fits well
        // within the buffer.
        const std::string m = prefix.size() > 2 ? prefix.substr(prefix.size() - 2) : prefix;
        std::snprintf(text, sizeof text, "%s%c%u", m.c_str(), letter, n);
    } else {
        std::snprintf(text, sizeof text, "%c%u", letter, n);
    }
    return text;
}

bool OptionsCalculator::IsExerciseDay(const STKPTR& stk, const CDateTime& date) const {
    const OptionsData* d = Record(stk);
    if (!d) return false;
    CDateTime start, end;
    start.FromPacked(d->exerciseStart);
    end.FromPacked(d->exerciseEnd);
    // Style 0 accepts the start date alone, while styles 1 and 2 accept the range with both ends
    // included. An unknown style has no exercise day.
    switch (d->exerciseStyle) {
        case 0: return date.IsSameDay(start);
        case 1:
        case 2: return start <= date && date <= end;
        default: return false;
    }
}

uint16_t OptionsCalculator::GetOrderMarketGroup(const STKPTR& stk) const {
    const OptionsData* d = Record(stk);
    const IDS* own = GetNameRecord(stk);
    if (!d || !own) return 0;
    const CATEGORYINFO* category = ContractCategory(own);
    if (!category) return 0;
    // The group follows the category of the contract: type 112 has a fixed group, type 110 takes
    // the market id of its underlying, and other types, 111 among them, give 0.
    if (category->typeCode == 112) return 2300;
    if (category->typeCode == 110) {
        const IDS* under = GetUnderlying(stk);
        // Without a known underlying there is no market to take the id from, so the result is 0,
        // as for an unsupported type.
        return under ? GetMarketId(under->marketIndex) : 0;
    }
    return 0;
}

// ---- browsing lists --------------------------------------------------------------------------

std::vector<std::string> OptionsCalculator::GetProductsOfCategory(int categoryType) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetProductsOfCategory(categoryType) : std::vector<std::string>();
}

std::vector<STKPTR> OptionsCalculator::GetOptionsOf(const STKPTR& underlying) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetOptionsOf(underlying) : std::vector<STKPTR>();
}

std::vector<std::string> OptionsCalculator::GetProducts() const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetProducts() : std::vector<std::string>();
}

std::vector<std::string> OptionsCalculator::GetMonthsOfProduct(const std::string& product) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetMonthsOfProduct(product) : std::vector<std::string>();
}

std::vector<STKPTR> OptionsCalculator::GetOptionsOfMonth(const std::string& product, const std::string& month) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetOptionsOfMonth(product, month) : std::vector<STKPTR>();
}

IDS* OptionsCalculator::GetUnderlyingOfMonth(const std::string& product, const std::string& month) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetUnderlyingOfMonth(product, month) : nullptr;
}

std::string OptionsCalculator::GetMonthKeyOfOption(const STKPTR& stk) const {
    const OptionsDataCenter* center = Center();
    return center ? center->GetMonthKeyOfOption(stk) : std::string();
}

bool OptionsCalculator::GetMonthExpiryDate(const std::string& product, const std::string& month,
                                           PACKED_DATETIME& out) const {
    const std::vector<STKPTR> options = GetOptionsOfMonth(product, month);
    if (options.empty()) return false;
    STKPTR chosen = options.front();
    // The first option whose expiry is marked as set speaks for the whole month. When none is
    // marked, the first option of the list is used, so a true result does not prove that the date
    // was marked as set.
    for (const STKPTR& stk : options) {
        if (IsExpirySet(stk)) {
            chosen = stk;
            break;
        }
    }
    // This can still be false for a non-empty month, when the fallback option has no record; out
    // is then unchanged.
    return GetExpiryDate(chosen, out);
}
