/*
 * Keeps dated session definitions read from a file and answers which trading hours a contract had
 * on a past day. Load fills byExpireDate with definitions that the centre then owns, and
 * NormalizeSessions puts their minutes on one rising axis. GetSessions asks FindDefinition first
 * and falls back to the current category table of the market. A pointer to a definition's sessions
 * lasts only until the next Load or the end of the centre.
 */
#include "marketdata/hisinfodatacenter.h"

#include "public/gbktext.h"
#include "win/user.h"

// One matching rule is enough; a definition without rules matches no contract.
bool HisInfoData::MatchesContract(const STKPTR& stk) const {
    for (const CUserMarketRule* rule : rules)
        if (rule && rule->Matches(stk)) return true;
    return false;
}

HisInfoDataCenter::~HisInfoDataCenter() { Clear(); }

// The map holds bare pointers, so the definitions are deleted before it is emptied.
void HisInfoDataCenter::Clear() {
    for (auto& entry : byExpireDate)
        for (HisInfoData* d : entry.second) delete d;
    byExpireDate.clear();
}

void HisInfoDataCenter::Load(win::HWND window) {
    if (window) win::PostMessageA(window, kDataInitProgressMsg, kHisInfoCenter, 0);
    Clear();
    UtilitySpace::HisInfoXMLParser reader;
    if (!reader.ParseFile(kHisInfoFile)) return;
    for (HisInfoData* d : reader.CopyItems()) {
        if (d) byExpireDate[d->expireDate].push_back(d);
    }
    NormalizeSessions();
}

void HisInfoDataCenter::NormalizeSessions() {
    for (auto& entry : byExpireDate) {
        for (HisInfoData* d : entry.second) {
            if (!d || !d->HasData(0)) continue;
            CATEGORYINFO& t = d->sessions;
            // The reader keeps at most four sessions; a count above that is never trusted.
            if (t.sessionCount > HisInfoData::kMaxSessions) t.sessionCount = HisInfoData::kMaxSessions;
            const unsigned n = t.sessionCount;
            bool crossed = false;
            // Once a session passes midnight, all later ones are moved too. For 1260-150 and
            // 540-690 the first becomes 1260-1590 and sets crossed, the second becomes 1980-2130,
            // and the total is 330 + 150 = 480. Values already at 1440 or above stay, so a second
            // run changes nothing.
            for (unsigned i = 0; i < n; ++i) {
                // Copies: the fields of the packed table are not aligned for references.
                uint16_t start = t.sessionStart[i];
                uint16_t end = t.sessionEnd[i];
                if (crossed) {
                    if (start < 1440) start = static_cast<uint16_t>(start + 1440);
                    if (end < 1440) end = static_cast<uint16_t>(end + 1440);
                } else if (i > 0 && start < t.sessionEnd[i - 1]) {
                    if (start < 1440) start = static_cast<uint16_t>(start + 1440);
                    if (end < 1440) end = static_cast<uint16_t>(end + 1440);
                    crossed = true;
                } else if (end < start) {
                    if (end < 1440) end = static_cast<uint16_t>(end + 1440);
                    crossed = true;
                }
                t.sessionStart[i] = start;
                t.sessionEnd[i] = end;
            }
            uint16_t total = 0;
            for (unsigned j = 0; j < n; ++j)
                total = static_cast<uint16_t>(total + (t.sessionEnd[j] - t.sessionStart[j]));
            t.totalMinutes = total;
        }
    }
}

const HisInfoData* HisInfoDataCenter::FindDefinition(const STKPTR& stk, const char* date, uint8_t kind) const {
    if (!date) return nullptr;
    // The map ascends by date, so the first match has the nearest later expiry.
    for (const auto& entry : byExpireDate) {
        if (GbkCompareNoCase(entry.first.c_str(), date) <= 0) continue;  // not after the day asked
        for (const HisInfoData* d : entry.second)
            if (d && d->MatchesContract(stk) && d->HasData(kind)) return d;
    }
    return nullptr;
}

const CATEGORYINFO* HisInfoDataCenter::GetSessions(const STKPTR& stk, const char* date, uint8_t kind) const {
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return nullptr;
    if (const HisInfoData* d = FindDefinition(stk, date, kind)) return &d->sessions;
    // The name record found above proves that the market index is in range, so GetMarket does not
    // fall back to market 0 here.
    const TMarketData* m = GetMarket(stk.marketIndex);
    return m ? m->GetCategoryInfo(ids) : nullptr;
}

CommonDataCenter* NewHisInfoDataCenter() { return new HisInfoDataCenter(); }
