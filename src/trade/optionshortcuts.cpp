/*
 * Maps option actions to a key and a value, held in records_ and stored as raw record bytes in a
 * file in the given folder. Load sets the file path and fills the records from it or from the
 * defaults; Get looks an action up, and Set changes one and saves at once.
 */
#include "trade/optionshortcuts.h"

#include <algorithm>
#include <cstring>

#include "plat/atomic_file.h"
#include "public/filehelpers.h"

namespace {

constexpr OptionShortcut kDefaults[] = {
    {0, '1', {0, 0}, 0}, {1, '3', {0, 0}, 1}, {2, '1', {0, 0}, 0}, {3, '3', {0, 0}, 1}, {4, '2', {0, 0}, 2},
    {5, '1', {0, 0}, 0}, {6, '2', {0, 0}, 0}, {7, '3', {0, 0}, 0}, {8, '4', {0, 0}, 0},
};

}  // namespace

void OptionShortcuts::ParseFile(const std::string& bytes) {
    records_.RemoveAll();
    // Whole records only: the division drops a partial one at the end of the file.
    const size_t n = std::min<size_t>(bytes.size() / sizeof(OptionShortcut), kMaxRecords);
    for (size_t i = 0; i < n; ++i) {
        OptionShortcut r;
        std::memcpy(&r, bytes.data() + i * sizeof r, sizeof r);
        if (records_.Add(r) < 0) break;  // no memory: that record and the rest are left out
    }
}

void OptionShortcuts::Defaults() {
    records_.RemoveAll();
    for (const OptionShortcut& r : kDefaults)
        if (records_.Add(r) < 0) break;
}

void OptionShortcuts::Load(const std::string& folder) {
    file_ = folder + "OptionShortcut.dat";
    std::string bytes;
    // A file that cannot be read is replaced by the defaults, written straight back.
    if (ReadWholeFile(file_, bytes, kMaxRecords * sizeof(OptionShortcut))) {
        ParseFile(bytes);
        return;
    }
    Defaults();
    Save();
}

int OptionShortcuts::Save() const {
    // Before Load there is no path, so nothing is written and the result is 0.
    if (file_.empty()) return 0;
    const int n = records_.GetSize();
    std::string bytes(static_cast<size_t>(n) * sizeof(OptionShortcut), '\0');
    for (int i = 0; i < n; ++i) std::memcpy(&bytes[static_cast<size_t>(i) * sizeof(OptionShortcut)], &records_[i], sizeof(OptionShortcut));
    return plat::AtomicWriteFile(file_.c_str(), bytes) ? 1 : 0;
}

void OptionShortcuts::Get(int action, char& key, int& value) const {
    // An unknown action leaves both outputs at 0.
    key = 0;
    value = 0;
    for (int i = 0; i < records_.GetSize(); ++i)
        if (records_[i].action == action) {
            key = records_[i].key;
            value = records_[i].value;
            return;
        }
}

void OptionShortcuts::Set(int action, char key, int value) {
    OptionShortcut r{static_cast<uint8_t>(action), key, {0, 0}, value};
    int i = 0;
    while (i < records_.GetSize() && records_[i].action != action) ++i;
    // Replacing in place keeps one record per action.
    if (i < records_.GetSize())
        records_[i] = r;
    else
        records_.Add(r);
    Save();
}
