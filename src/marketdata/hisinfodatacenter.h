// Historical trading periods: the sessions a contract had on a past day, from the
// definitions of ..\cfg\HisInfos.xml, else today's sessions of its category. The data centre
// of type 4.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "public/hisinfosxml.h"

constexpr const char kHisInfoFile[] = "..\\cfg\\HisInfos.xml";

class HisInfoDataCenter : public CommonDataCenter {
public:
    HisInfoDataCenter() = default;
    ~HisInfoDataCenter() override;

    // Posts step 4 to the window (when not null), reads HisInfos.xml into byExpireDate and
    // normalises the session tables. A failed read leaves the centre empty.
    void Load(win::HWND window) override;
    // The first definition, in ascending order of expiry date after `date` (yyyy-mm-dd), that
    // covers the contract and has data of the kind; null when none.
    const HisInfoData* FindDefinition(const STKPTR& stk, const char* date, uint8_t kind) const;
    // The session table of that definition, else the contract's category entry in its market
    // (today's sessions); null when the contract has no name record.
    const CATEGORYINFO* GetSessions(const STKPTR& stk, const char* date, uint8_t kind) const;
    // Moves the sessions after midnight of every definition to 1440 and above and sets the
    // total minutes.
    void NormalizeSessions();

    // Definitions by expiry date (byte order), each list in file order; owned.
    std::map<std::string, std::vector<HisInfoData*>> byExpireDate;

private:
    void Clear();
};

// The factory of the type-4 centre (the registry's built-in choice for that type).
CommonDataCenter* NewHisInfoDataCenter();
