/*
 * Turns short texts of the form "name,market id,code,kind" into a name, a contract handle and a
 * field number for each status-bar entry. Load sizes the parallel vectors first, because
 * ParseEntry writes into them by index, and then parses the entries one by one. Handles depend on
 * the market table as it stands at that moment, so RefersToMarket tells whether a changed market
 * calls for another Load.
 */
#include "marketdata/sbstockdatacenter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "public/calchelpers.h"
#include "public/configure.h"
#include "win/user.h"

namespace {


}  // namespace

const char* const SBStockDataCenter::kDefaultEntries[4] = {
    "沪,1000,000001,2",
    "深,1001,399001,2",
    "300,1000,000300,2",
    "300,1000,000300,2",
};

SBStockDataCenter::~SBStockDataCenter() = default;

IDS* SBStockDataCenter::GetNameRecord(int i) const { return ::GetNameRecord(contracts[i]); }

void SBStockDataCenter::Load(win::HWND window) {
    if (window) win::PostMessageA(window, kDataInitProgressMsg, kSBStockCenter, 0);
    count = 4;
    names.resize(4);
    contracts.resize(4);
    fields.resize(4, 0);
    texts.resize(4);
    // The first three entries go through the settings; the fourth is parsed straight from its
    // fixed text.
    for (int i = 0; i < 3; ++i) LoadEntry(i, kDefaultEntries[i]);
    ParseEntry(3, kDefaultEntries[3]);
}

bool SBStockDataCenter::RefersToMarket(unsigned marketIndex) const {
    const TMarketData* market = GetMarket(marketIndex);
    const int n = std::min<int>(count, static_cast<int>(std::min(contracts.size(), texts.size())));
    for (int i = 0; i < n; ++i) {
        // A marketIndex of 255 marks an entry without a contract. Such an entry is matched by the
        // market id in its text, so a market loaded later can still be recognised as its own.
        if (contracts[i].marketIndex != 255) {
            if (contracts[i].marketIndex == marketIndex) return true;
            continue;
        }
        std::vector<std::string> pieces;
        calc::SplitString(texts[i].c_str(), ",", pieces);
        if (market && pieces.size() == 4 && std::atol(pieces[1].c_str()) == static_cast<long>(market->marketId)) return true;
    }
    return false;
}

void SBStockDataCenter::LoadEntry(int i, const char* defaultText) {
    char key[24];
    std::snprintf(key, sizeof(key), "Stock%d", i + 1);
    std::string text = ConfigureMgr::GetInstance()->GetString(kSettingIni, "StatusBar", key, defaultText);
    std::vector<std::string> pieces;
    calc::SplitString(text.c_str(), ",", pieces);
    // A setting that does not split into exactly four pieces is replaced as a whole by the
    // default, never mixed with it.
    ParseEntry(i, pieces.size() == 4 ? text.c_str() : defaultText);
}

void SBStockDataCenter::ParseEntry(int i, const char* text) {
    std::vector<std::string> pieces;
    calc::SplitString(text, ",", pieces);
    // Returns before anything is written, so the entry keeps its former values.
    if (pieces.size() != 4) return;
    names[i] = pieces[0];
    texts[i] = text;
    // A market id outside 16 bits names no market (rather than wrapping onto another id).
    const long id = std::atol(pieces[1].c_str());
    TMarketData* market = (id >= 0 && id <= 0xFFFF) ? FindMarketById(static_cast<uint16_t>(id)) : nullptr;
    IDS* ids = market ? FindContractByCode(pieces[2].c_str(), market->marketIndex) : nullptr;
    // An entry that does not resolve has no contract: a handle kept from an earlier contract
    // table would name whatever contract now sits at its index.
    contracts[i] = ids ? STKPTR(ids) : STKPTR();
    const long kind = std::atol(pieces[3].c_str());
    // Kind 0 selects field 7 and kind 1 field 59; any other number selects 8, as the 2 in the
    // default texts does.
    fields[i] = kind == 0 ? 7 : (kind == 1 ? 59 : 8);
}
