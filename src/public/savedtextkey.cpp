/*
 * Installs the configured key, or puts the default back when it is refused.
 */
#include "public/savedtextkey.h"

#include <string>

#include "public/configure.h"
#include "public/savedtext.h"

bool LoadSavedTextKeySetting() {
    std::string key = ConfigureMgr::GetInstance()->GetString(0, "Security", "SafePwdKey", DefaultSavedTextKey());
    const bool ok = SetSavedTextKey(key.c_str());
    if (!ok) SetSavedTextKey(nullptr);
    // The key text is no longer needed here.
    volatile char* p = key.data();
    // Volatile stops the compiler from dropping these writes to a dying string.
    for (size_t i = 0; i < key.size(); ++i) p[i] = 0;
    return ok;
}
