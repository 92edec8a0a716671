/*
 * Finds quote contracts from codes written in another form and applies the configured lists and
 * names of the market data. A mapped lookup goes through FindContractByMappedCode, which answers
 * from a mutex-guarded cache or has ResolveMappedCode scan the market's contracts, comparing codes
 * by the numbered rules in MatchMappedCode. The LXIDX and fast-overlap functions read their
 * entries as market id and code, then search for the contract. Markets and contracts must be
 * loaded first, since entries that do not resolve are dropped or remembered as misses.
 */
#include "marketdata/codemap.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "public/configure.h"
#include "public/gbktext.h"

namespace {


std::mutex g_cacheMutex;  // guards g_mappedCodes
std::map<std::pair<uint16_t, std::string>, IDS*> g_mappedCodes;

std::mutex g_aliasMutex;
OptionAliasLookup g_optionAliases;

std::set<STKPTR> g_lxidx;

ConfigureMgr& Config() { return *ConfigureMgr::GetInstance(); }

// Index of the first ASCII digit; the length when there is none.
size_t FirstDigit(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] >= '0' && s[i] <= '9') return i;
    return s.size();
}

std::vector<std::string> Split(const std::string& text, char sep) {
    // Empty fields are kept so that later ones hold their position: "1,,2" gives three fields, and
    // a trailing separator gives an empty last one. Empty text gives no fields.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (text.empty()) out.clear();
    return out;
}

std::string Bounded(const char* text, size_t max) {
    return text ? std::string(text, strnlen(text, max)) : std::string();
}

const char* FastOverlapDefault(const char* key) {
    if (std::strcmp(key, "0401") == 0) return "1000,000300,0,21004,2300";
    if (std::strcmp(key, "0403") == 0) return "1000,000016,0,21004,2300";
    if (std::strcmp(key, "0404") == 0) return "1000,000905,0,21004,2300";
    return "";
}

}  // namespace

// ---- mapping rules --------------------------------------------------------------------------

bool CodeMatchCutAtDigit(const char* a, const char* b, int offset, int n, bool digitCheck) {
    // The codes may come in either order, but the longer must exceed the shorter by exactly n
    // characters. With offset 0 and n 1, "SR2401" against "SR401" has its first digit at index 2,
    // loses the "2" there and equals the other.
    if (!a || !b || n <= 0) return false;
    std::string sa(a), sb(b);
    const size_t un = static_cast<size_t>(n);
    if (sa.size() != sb.size() + un && sb.size() != sa.size() + un) return false;
    const std::string& s = sa.size() < sb.size() ? sa : sb;
    std::string l = sa.size() < sb.size() ? sb : sa;
    size_t at = FirstDigit(l);
    // With digitCheck the parts before the first digit must be equally long, so "SR2401" does not
    // pair with "S2401".
    if (digitCheck && FirstDigit(s) != at) return false;
    at += static_cast<size_t>(offset < 0 ? 0 : offset);
    if (at > l.size()) return false;
    l.erase(at, un);
    l.resize(std::min(l.size(), s.size()));
    return GbkEqualsNoCase(s, l);
}

// Counts from the end, where CodeMatchCutAtDigit counts from the first digit. With width 4 and
// tail 2, "SR2401" loses the two characters at index 2 and becomes "SR01".
bool CodeMatchCutBeforeTail(const char* a, const char* b, int width, int tail) {
    if (!a || !b || tail < 0 || tail >= width) return false;
    std::string sa(a), sb(b);
    const size_t cut = static_cast<size_t>(width - tail);
    if (sa.size() != sb.size() + cut && sb.size() != sa.size() + cut) return false;
    const std::string& s = sa.size() < sb.size() ? sa : sb;
    std::string l = sa.size() < sb.size() ? sb : sa;
    if (l.size() < static_cast<size_t>(width)) return false;
    l.erase(l.size() - static_cast<size_t>(width), cut);
    l.resize(std::min(l.size(), s.size()));
    return GbkEqualsNoCase(s, l);
}

bool MatchMappedCode(const char* candidate, const char* wanted, const char* rules) {
    if (!candidate || !wanted || !rules) return false;
    for (const std::string& field : Split(rules, ',')) {
        if (field.empty()) continue;
        char* end = nullptr;
        long rule = std::strtol(field.c_str(), &end, 10);
        // Text without a number would otherwise read as 0 and act as rule 0.
        if (end == field.c_str()) continue;
        bool hit = false;
        switch (rule) {
            case 0: hit = GbkEqualsNoCase(candidate, wanted); break;
            case 1: hit = CodeMatchCutAtDigit(candidate, wanted, 0, 1, true); break;
            case 2: hit = CodeMatchCutAtDigit(candidate, wanted, 0, 2, true); break;
            case 3: hit = CodeMatchCutBeforeTail(candidate, wanted, 4, 3); break;
            case 4: hit = CodeMatchCutBeforeTail(candidate, wanted, 4, 2); break;
            default: break;
        }
        if (hit) return true;
    }
    return false;
}

void SetOptionAliasLookup(OptionAliasLookup lookup) {
    std::lock_guard<std::mutex> lock(g_aliasMutex);
    g_optionAliases = std::move(lookup);
}

// ---- resolving and the cache ----------------------------------------------------------------

IDS* ResolveMappedCode(const char* code, unsigned marketIndex) {
    TMarketData* m = FindMarket(marketIndex);
    if (code == nullptr || *code == 0 || m == nullptr || m->extNames == nullptr ||
        m->contracts == nullptr)
        return nullptr;
    std::string wanted = Bounded(code, 255);
    std::string mapped = Config().GetString(kTradingIni, "CodeMapping", wanted.c_str(), "");
    // A [CodeMapping] entry replaces the code itself, cut to 31 characters; the rules then run on
    // the replacement.
    if (!mapped.empty()) wanted = mapped.substr(0, 31);

    char id[16];
    std::snprintf(id, sizeof id, "%d", m->marketId);
    // With "0,1" the code "SR401" also finds a contract whose trading code is "SR2401"; with "0"
    // alone only equality ignoring case counts.
    const char* defRules = (m->marketId == 2200 || m->marketId == 2201) ? "0,1" : "0";
    std::string rules = Config().GetString(kTradingIni, "MarketCodeMapRule", id, defRules);
    bool quoteCodes = false;
    for (const std::string& f :
         Split(Config().GetString(kTradingIni, "Option", "ContractMapByZQCode", ""), ','))
        if (!f.empty() && std::atol(f.c_str()) == m->marketId) quoteCodes = true;

    OptionAliasLookup aliases;
    {
        // Copied under the lock and called outside it, so a lookup that itself calls
        // SetOptionAliasLookup does not deadlock.
        std::lock_guard<std::mutex> lock(g_aliasMutex);
        aliases = g_optionAliases;
    }
    std::vector<std::string> names;
    // The first contract in table order that any rule accepts wins, so a cut match early in the
    // table comes before an exact match further on.
    for (unsigned c = 0; c < m->contractCount; ++c) {
        IDS& ids = m->contracts[c];
        // The vector is reused, and aliases left from the previous contract could match for the
        // wrong one.
        names.clear();
        if (aliases && aliases(ids, names)) {
            for (const std::string& alias : names)
                if (MatchMappedCode(alias.c_str(), wanted.c_str(), rules.c_str())) return &ids;
        } else {
            std::string trading = Bounded(m->extNames[c].code, sizeof(EXTNAME) - 1);
            if (MatchMappedCode(trading.c_str(), wanted.c_str(), rules.c_str())) return &ids;
        }
        if (quoteCodes) {
            std::string own = Bounded(ids.code, sizeof ids.code - 1);
            if (MatchMappedCode(own.c_str(), wanted.c_str(), rules.c_str())) return &ids;
        }
    }
    return nullptr;
}

IDS* FindContractByMappedCode(const char* code, unsigned marketIndex) {
    TMarketData* m = FindMarket(marketIndex);
    if (m == nullptr || code == nullptr) return nullptr;
    // Keyed by the code as passed in, before [CodeMapping] is applied, so ini changes reach a
    // cached code only after ClearMappedCodeCache.
    std::pair<uint16_t, std::string> key{m->marketId, Bounded(code, 255)};
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_mappedCodes.find(key);
        if (it != g_mappedCodes.end()) return it->second;
    }
    // Resolved without the lock, so other lookups are not held up by the scan. Two threads may
    // resolve the same key; emplace keeps the entry stored first.
    IDS* r = ResolveMappedCode(code, marketIndex);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_mappedCodes.emplace(std::move(key), r);
    return r;
}

void ClearMappedCodeCache() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_mappedCodes.clear();
}

size_t MappedCodeCacheSize() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    return g_mappedCodes.size();
}

// ---- LXIDX ------------------------------------------------------------------------------------

void LoadLxidxSet() {
    g_lxidx.clear();
    for (const auto& [key, value] : Config().GetSection(kSpconfigIni, "LXIDX")) {
        std::vector<std::string> f = Split(value, ',');
        if (f.size() < 2) continue;
        uint8_t mi = FindMarketIndex(static_cast<uint16_t>(std::atol(f[0].c_str())));
        if (FindMarket(mi) == nullptr || GetMarketId(mi) != static_cast<uint16_t>(std::atol(f[0].c_str())))
            continue;
        // An exact code is preferred to a mapped one. IsLxidxContract searches in the same order,
        // so the same code leads both to the same contract.
        IDS* ids = FindContractByCode(f[1].c_str(), mi);
        if (ids == nullptr) ids = FindContractByMappedCode(f[1].c_str(), mi);
        if (ids != nullptr) g_lxidx.insert(STKPTR(ids));
    }
}

bool IsLxidxContract(unsigned marketIndex, const char* code) {
    IDS* ids = FindContractByCode(code, marketIndex);
    if (ids == nullptr) ids = FindContractByMappedCode(code, marketIndex);
    return ids != nullptr && g_lxidx.count(STKPTR(ids)) != 0;
}

const std::set<STKPTR>& LxidxSet() { return g_lxidx; }

// ---- fast overlap ---------------------------------------------------------------------------

IDS* FindFastOverlapContract(const char* productKey) {
    if (productKey == nullptr) return nullptr;
    std::vector<std::string> f = Config().GetCachedStringList(
        kSettingIni, "FastOverlap", productKey, FastOverlapDefault(productKey), ",");
    if (f.size() < 2) return nullptr;
    // With the defaults, key "0401" looks for code 000300 in the market with id 1000.
    uint16_t id = static_cast<uint16_t>(std::atol(f[0].c_str()));
    uint8_t mi = FindMarketIndex(id);
    if (FindMarket(mi) == nullptr || GetMarketId(mi) != id) return nullptr;
    return FindContractByCode(f[1].c_str(), mi);
}

IDS* FindFastOverlapContractOf(const STKPTR& stk) {
    IDS* ids = GetNameRecord(stk);
    if (ids == nullptr) return nullptr;
    std::string code = Bounded(ids->code, sizeof ids->code - 1);
    // The first four characters form the product key, so "04012406" gives "0401"; codes of five
    // characters or fewer have none.
    if (code.size() <= 5) return nullptr;
    return FindFastOverlapContract(code.substr(0, 4).c_str());
}

std::vector<uint16_t> GetFastOverlapMarkets(const char* productKey) {
    std::vector<uint16_t> out;
    if (productKey == nullptr) return out;
    std::vector<std::string> f = Config().GetStringList(kSettingIni, "FastOverlap", productKey,
                                                        FastOverlapDefault(productKey), ",");
    for (size_t i = 2; i < f.size(); ++i) out.push_back(static_cast<uint16_t>(std::atol(f[i].c_str())));
    return out;
}

// ---- short names ----------------------------------------------------------------------------

bool ReplaceAllInBuffer(char* buffer, size_t size, const char* from, const char* to) {
    // An empty `from` is refused because it would match at every position without moving forward.
    if (!buffer || size == 0 || !from || !*from || !to) return false;
    std::string text = Bounded(buffer, size - 1);
    std::string out;
    const size_t flen = std::strlen(from);
    bool found = false;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, flen, from) == 0) {
            // The replacement goes to a separate string and is not searched again: "ABAB" with
            // "AB" to "B" gives "BB".
            out += to;
            i += flen;
            found = true;
        } else {
            // keep GBK characters whole so a match never starts on a trail byte
            size_t step = (IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
            out.append(text, i, step);
            i += step;
        }
    }
    if (!found || out.size() + 1 > size) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

void ApplyShortNames(TMarketData& m) {
    if (m.contracts == nullptr) return;
    if (Config().GetInt(kSettingIni, "Parameter", "ShowShortStockName", 0) == 0) return;
    if (!Config().HasSection(kShortNameIni, m.ShortName())) return;
    std::map<std::string, std::string> names = Config().GetSection(kShortNameIni, m.ShortName());
    for (unsigned c = 0; c < m.contractCount; ++c) {
        char* name = m.contracts[c].name;
        name[sizeof m.contracts[c].name - 1] = 0;
        // Pairs are tried in key order, so "AB" comes before "ABC", and the first that changes the
        // name ends the search. A result too long for the field leaves the name alone and lets the
        // next pair try.
        for (const auto& [key, value] : names)
            if (ReplaceAllInBuffer(name, sizeof m.contracts[c].name, key.c_str(), value.c_str())) break;
    }
}

// The leading :: reaches the free function; in class scope the plain name would find this member,
// which takes no argument.
void TMarketData::ApplyShortNames() { ::ApplyShortNames(*this); }
