// Status-bar indexes: the data centre (type 2) that turns the configured status-bar entries
// (Setting.ini [StatusBar] Stock1..Stock3 and a fixed fourth entry) into contract handles.
#pragma once

#include <string>
#include <vector>

#include "marketdata/datacenter.h"

class SBStockDataCenter : public CommonDataCenter {
public:
    SBStockDataCenter() = default;
    ~SBStockDataCenter() override;

    // Posts step 2 to the window (when not null) and rebuilds the four entries.
    void Load(win::HWND window) override;

    // Accessors; callers keep to 0 <= i < count.
    const char* GetEntryName(int i) const { return names[i].c_str(); }
    // The IDS of the entry's contract, or null when the entry has no resolvable contract.
    IDS* GetNameRecord(int i) const;
    int GetEntryField(int i) const { return fields[i]; }
    // The text the entry was last parsed from ("name,market id,code,kind"); an entry whose
    // contract did not resolve keeps it, so that nothing of the setting is lost.
    const std::string& GetEntryText(int i) const { return texts[i]; }
    const STKPTR& GetEntryContract(int i) const { return contracts[i]; }
    // Whether an entry's contract lies in the market of this index, or an entry that found no
    // contract names that market by its id: what a new code table of the market can change.
    bool RefersToMarket(unsigned marketIndex) const;

    int count = 0;
    std::vector<std::string> names;
    std::vector<STKPTR> contracts;
    std::vector<int> fields;

    // Defaults of the three configurable entries and the fixed fourth entry.
    static const char* const kDefaultEntries[4];

private:
    void LoadEntry(int i, const char* defaultText);
    void ParseEntry(int i, const char* text);

    std::vector<std::string> texts;
};
