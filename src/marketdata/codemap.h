// Mapping of trading-system contract codes to quote contracts, and the small configured
// contract lists and name rules of the market data: the LXIDX set, the fast-overlap contracts
// of a product and the short names that replace contract names.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"

// ---- code mapping ---------------------------------------------------------------------------

// Cached ResolveMappedCode: a (market id, code) pair is resolved once (a miss is kept too)
// until ClearMappedCodeCache.
IDS* FindContractByMappedCode(const char* code, unsigned marketIndex);
// Empties the mapped-code cache. Called whenever the market table or a market's contract
// table is rebuilt, since the cache holds pointers into those tables.
void ClearMappedCodeCache();
// Number of cached pairs (for inspection).
size_t MappedCodeCacheSize();

// The contract of the market whose option aliases, trading code or (markets listed in
// Trading.ini [Option] ContractMapByZQCode) own code match the code by the market's rules.
IDS* ResolveMappedCode(const char* code, unsigned marketIndex);

// True when a rule of the comma-separated list matches (rules 0 to 4; others never match).
bool MatchMappedCode(const char* candidate, const char* wanted, const char* rules);
// Rules 1 (n = 1) and 2 (n = 2).
bool CodeMatchCutAtDigit(const char* a, const char* b, int offset, int n, bool digitCheck);
// Rules 3 (tail 3) and 4 (tail 2): the longer code loses the (width - tail) characters before
// its last `tail`.
bool CodeMatchCutBeforeTail(const char* a, const char* b, int width, int tail);

// The option data centre answers through this seam: true when the contract is an option, with
// its code aliases filled in. Unset, no contract counts as an option.
using OptionAliasLookup = std::function<bool(const IDS& ids, std::vector<std::string>& aliases)>;
void SetOptionAliasLookup(OptionAliasLookup lookup);

// ---- configured lists -----------------------------------------------------------------------

// Rebuilds the LXIDX set from spconfig.ini [LXIDX] ("market id,code" per value).
void LoadLxidxSet();
bool IsLxidxContract(unsigned marketIndex, const char* code);
const std::set<STKPTR>& LxidxSet();

// Fast-overlap contract of a product key (Setting.ini [FastOverlap]); null when none.
IDS* FindFastOverlapContract(const char* productKey);
IDS* FindFastOverlapContractOf(const STKPTR& stk);
// The numbers from the third field on.
std::vector<uint16_t> GetFastOverlapMarkets(const char* productKey);

// Replaces contract names by ShortName.ini [<short name>] when Setting.ini [Parameter]
// ShowShortStockName is on; run after each load of a contract table.
void ApplyShortNames(TMarketData& m);

// Replaces every occurrence of `from` by `to` in the NUL-terminated text of a buffer of `size`
// bytes. False (buffer unchanged) when nothing was found or the result would not fit.
bool ReplaceAllInBuffer(char* buffer, size_t size, const char* from, const char* to);
