// Trade-side files of the account folder: the quick-operation keys.
#include <cstdint>
#include <cstdlib>

#include "entries.h"
#include "trade/optionshortcuts.h"

namespace zqfuzz {

// The bytes as OptionShortcut.dat; the keys are read, each action's key looked up, one key
// changed (the file rewritten) and the file read back.
void FuzzOptionShortcutFile(const uint8_t* data, size_t size) {
    Prepare();
    ClearTreeFolder("users/fuzzacct");
    WriteTreeFile("users/fuzzacct/OptionShortcut.dat", data, size);
    OptionShortcuts keys;
    keys.Load("..\\users\\fuzzacct\\");
    if (keys.Count() > OptionShortcuts::kMaxRecords) std::abort();
    if (keys.Count() > 0) Reached();
    for (int action = 0; action < 16; ++action) {
        char key = 0;
        int value = 0;
        keys.Get(action, key, value);
    }
    keys.Set(size > 0 ? data[0] % 16 : 0, 'K', static_cast<int>(size));
    const int before = keys.Count();
    keys.Load("..\\users\\fuzzacct\\");
    if (keys.Count() != before) std::abort();
    ClearTreeFolder("users/fuzzacct");
}

}  // namespace zqfuzz
