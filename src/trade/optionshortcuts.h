// The quick-operation keys of the trade settings dialog: one 8-byte record per operation,
// kept per account in OptionShortcut.dat (a plain sequence of records, no header).
#pragma once

#include <cstdint>
#include <string>

#include "public/earray.h"

#pragma pack(push, 1)
struct OptionShortcut {
    uint8_t action;   // 0 买入 ... 14 全部平仓
    char key;         // the key's character, 0 = none
    uint8_t pad[2];   // 0 when written by SetOptionShortcut
    int32_t value;    // the operation's parameter, the settings dialog's
};
#pragma pack(pop)
static_assert(sizeof(OptionShortcut) == 8);

class OptionShortcuts {
public:
    static constexpr int kMaxRecords = 4096;

    // Empties the keys and reads folder + "OptionShortcut.dat" (at most kMaxRecords records;
    // a short last record is ignored); when the file cannot be opened, the nine defaults are
    // taken and saved. folder is a DOS path ending in a backslash.
    void Load(const std::string& folder);
    // Every record in order to the file, through an atomic rewrite; 0 when the file cannot
    // be written (the keys in memory stay), 1 otherwise.
    int Save() const;
    // The key and value of the first record of action; 0 and 0 when there is none.
    void Get(int action, char& key, int& value) const;
    // Changes the first record of action, or appends one; then saves.
    void Set(int action, char key, int value);

    int Count() const { return records_.GetSize(); }
    const OptionShortcut& operator[](int i) const { return records_[i]; }
    const std::string& File() const { return file_; }

    // The records of a file's bytes (the loader's own step; fuzzed).
    void ParseFile(const std::string& bytes);

private:
    void Defaults();
    EArray<OptionShortcut> records_{16, 16};
    std::string file_;
};
