/*
 * Reads and writes INI settings in layers: a memory override comes first, then the user's file,
 * the shared system file and the caller's default. A small numeric id picks the file, and the path
 * functions turn it into the system, backup or user path. Writes go to the user's file, which
 * keeps only values that differ from the system's. MigrateUserSettings brings user files in line
 * after the system files change. The cached getters keep their first answer, so a write, an
 * override or a folder change shows through them only after ClearCache.
 */
#include "public/configure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "public/gbktext.h"
#include "win/winapi.h"
#include "public/calchelpers.h"
#include "public/filehelpers.h"

using namespace win;

namespace {

ConfigureMgr* g_instance = nullptr;

// The user folder belongs to the process, not to the instance, so it has its own lock and outlives
// ReleaseInstance.
std::mutex g_userFolderMutex;
std::string g_userFolder;

// The index is the file id. Some ids share a file: 0 and 4 are both Setting.ini. Cache and
// override keys are built from the path, so such ids share those entries too.
const char* const kFileNames[16] = {
    "Setting.ini",    "clrfont.ini",        "clrfont.ini", "defui.ini",
    "Setting.ini",    "clrfont.ini",        "defui.ini",   "usersetting.ini",
    "spconfig.ini",   "Trading.ini",        "TraderSeat.ini", "Consign.ini",
    "ConsignSetting.ini", "Server.ini",     "ShortName.ini",  "forex.ini",
};

// Must equal the length of kFileNames, since it is the bound checked before each lookup in that
// table.
constexpr uint8_t kIdCount = 16;
// Ids 11 and 12 have user files per account; id 13 has its system file in the current directory.
constexpr uint8_t kConsignId = 11;
constexpr uint8_t kConsignSettingId = 12;
constexpr uint8_t kServerId = 13;

// Building a std::string from a null pointer is undefined, so optional texts pass through here
// first.
const char* Safe(const char* text) { return text ? text : ""; }

// Number of characters of [section] key in `file`, read into a 20-byte probe buffer with an
// empty default: non-zero when the key is present with a non-empty value.
DWORD ProbeKey(const char* section, const char* key, const std::string& file) {
    // A longer value is cut to 19 characters, which does no harm because callers only compare the
    // count with 0.
    char probe[20];
    probe[0] = 0;
    return GetPrivateProfileStringA(section, key, "", probe, sizeof(probe), file.c_str());
}

// Reads a NUL-separated name list; `getter` fills the buffer and returns the count. The
// buffer doubles while the list comes back cut (count == size - 2), up to kMaxNameListBytes;
// a list still cut there loses its last, partial name.
template <typename Getter>
void ReadNameList(Getter getter, std::vector<std::string>& out) {
    out.clear();
    std::vector<char> buffer(1024);
    DWORD count = 0;
    bool cut = false;
    for (;;) {
        buffer[0] = 0;
        count = getter(buffer.data(), static_cast<DWORD>(buffer.size()));
        // The API reports a cut list by returning the size less 2, here 1022 for the first 1024
        // bytes. A complete list of just that length looks the same and costs one more read.
        cut = count == buffer.size() - 2;
        if (!cut || buffer.size() >= kMaxNameListBytes) break;
        buffer.assign(buffer.size() * 2, 0);
    }
    // Keeps the scan below inside the buffer whatever count the getter returned.
    if (count > buffer.size() - 1) count = static_cast<DWORD>(buffer.size() - 1);
    // Walks back to the last NUL: from one, two and a partial thr, only one and two remain.
    if (cut) {
        // Only the names before the cut one.
        while (count > 0 && buffer[count - 1] != 0) --count;
    }
    size_t pos = 0;
    while (pos < count) {
        const char* name = buffer.data() + pos;
        size_t len = strnlen(name, count - pos);
        // An empty name is the second NUL that closes the list.
        if (len == 0) break;
        out.emplace_back(name, len);
        pos += len + 1;
    }
}

// The rules of SplitString apply: quotes protect delimiters and empty items vanish, so 1,,2 gives
// two items.
std::vector<std::string> SplitList(const std::string& text, const char* delimiter) {
    std::vector<std::string> items;
    calc::SplitString(text.c_str(), Safe(delimiter), items);
    return items;
}

// atol reading of one list item, cut to 32 bits on purpose.
int32_t ItemToInt(const std::string& item) {
    // Text without a leading number gives 0, and 12ab gives 12.
    return static_cast<int32_t>(std::atol(item.c_str()));
}

}  // namespace

ConfigureMgr* ConfigureMgr::GetInstance() {
    if (!g_instance) g_instance = new ConfigureMgr();
    return g_instance;
}

// Goes through the clearing method so that override values are wiped from memory, not just freed.
ConfigureMgr::~ConfigureMgr() { ClearMemoryOverrides(); }

// Pointers obtained earlier become invalid. The next GetInstance builds a new object with empty
// caches, no overrides and no account folder.
void ConfigureMgr::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
}

// The folder must end with a backslash, because UserPath appends the next part directly.
void ConfigureMgr::SetUserFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(g_userFolderMutex);
    g_userFolder = Safe(folder);
}

std::string ConfigureMgr::GetUserFolder() {
    std::lock_guard<std::mutex> lock(g_userFolderMutex);
    return g_userFolder;
}

// The parent comes before its subfolder. The account folders below the user folder are not made
// here.
void ConfigureMgr::MakeFolders() {
    MakeDirs("..\\cfg");
    MakeDirs("..\\cfg\\backup");
    MakeDirs(GetUserFolder().c_str());
}

std::string ConfigureMgr::FileName(uint8_t id) {
    return id < kIdCount ? kFileNames[id] : std::string();
}

// An empty result means an id out of range; MigrateUserSettings relies on that to end its loop.
std::string ConfigureMgr::SystemPath(uint8_t id) {
    if (id >= kIdCount) return std::string();
    if (id == kServerId) return std::string(".\\") + kFileNames[id];
    return std::string("..\\cfg\\") + kFileNames[id];
}

std::string ConfigureMgr::BackupPath(uint8_t id) {
    if (id >= kIdCount) return std::string();
    return std::string("..\\cfg\\backup\\") + kFileNames[id];
}

std::string ConfigureMgr::UserPath(uint8_t id) const {
    if (id >= kIdCount) return std::string();
    std::string path = GetUserFolder();
    if (id == kConsignId || id == kConsignSettingId) {
        path += GetAccountFolder();
        path += "\\";
    }
    path += kFileNames[id];
    return path;
}

// Gives for example ..\cfg\Setting.ini\Parameter\NtpServer. The user and account folders are not
// part of it, so cached values survive a change of account until ClearCache. Case counts here,
// although INI lookups ignore it, so an override must be spelled as its reader spells it.
std::string ConfigureMgr::CacheKey(uint8_t id, const char* section, const char* key) {
    std::string cacheKey = SystemPath(id);
    cacheKey += "\\";
    cacheKey += Safe(section);
    cacheKey += "\\";
    cacheKey += Safe(key);
    return cacheKey;
}

int32_t ConfigureMgr::GetInt(uint8_t id, const char* section, const char* key, int32_t def,
                             bool systemOnly) const {
    if (id >= kIdCount) return def;
    std::string overridden;
    // Overrides win even when systemOnly is set; that flag skips only the user's file.
    if (FindOverride(id, section, key, overridden))
        return static_cast<int32_t>(std::atol(overridden.c_str()));
    if (!systemOnly) {
        std::string user = UserPath(id);
        // The integer call cannot tell a missing key from a stored value, so presence is probed
        // first. An empty user value counts as missing and falls through to the system file.
        if (ProbeKey(section, key, user) != 0)
            return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, user.c_str()));
    }
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, SystemPath(id).c_str()));
}

std::string ConfigureMgr::GetString(uint8_t id, const char* section, const char* key,
                                    const char* def, bool systemOnly) const {
    if (id >= kIdCount) return Safe(def);
    std::string overridden;
    // An override set to empty text still counts, and the default is not used.
    if (FindOverride(id, section, key, overridden)) return overridden;
    if (!systemOnly) {
        std::string user = UserPath(id);
        if (ProbeKey(section, key, user) != 0) return ReadString(section, key, def, user);
    }
    return ReadString(section, key, def, SystemPath(id));
}

std::string ConfigureMgr::ReadString(const char* section, const char* key, const char* def,
                                     const std::string& file) {
    if (file.empty()) return Safe(def);
    std::vector<char> buffer(1024);
    for (;;) {
        buffer[0] = 0;
        DWORD count = GetPrivateProfileStringA(section, key, Safe(def), buffer.data(),
                                               static_cast<DWORD>(buffer.size()), file.c_str());
        // A count of size - 1 means the value was cut, so the read is repeated with twice the
        // room: 1024, 2048 and so on.
        if (count != buffer.size() - 1) break;
        buffer.resize(buffer.size() * 2);
    }
    buffer.back() = 0;
    return std::string(buffer.data());
}

void ConfigureMgr::WriteInt(uint8_t id, const char* section, const char* key, int32_t value) {
    if (id >= kIdCount) return;
    std::string system = SystemPath(id);
    // Presence is tested separately because a missing key would read as 0 and look equal to a
    // written 0.
    if (ProbeKey(section, key, system) != 0) {
        int32_t systemValue =
            static_cast<int32_t>(GetPrivateProfileIntA(section, key, 0, system.c_str()));
        if (systemValue == value) {
            // Dropping the user's copy lets later changes of the system value through. With 5 in
            // the system file, writing 5 deletes the user's key and writing 6 stores it.
            DeleteKey(section, key, UserPath(id));
            return;
        }
    }
    char text[16];
    // The longest value, -2147483648, takes 11 characters and a NUL, so 16 bytes are enough.
    snprintf(text, sizeof(text), "%d", value);
    WritePrivateProfileStringA(section, key, text, UserPath(id).c_str());
}

void ConfigureMgr::WriteString(uint8_t id, const char* section, const char* key,
                               const char* value) {
    if (id >= kIdCount) return;
    // Unlike in WriteInt, a missing system key reads as empty, so writing empty text then deletes
    // the user's key.
    std::string systemValue = ReadString(section, key, "", SystemPath(id));
    if (systemValue == Safe(value)) {
        DeleteKey(section, key, UserPath(id));
        return;
    }
    WritePrivateProfileStringA(section, key, Safe(value), UserPath(id).c_str());
}

void ConfigureMgr::DeleteKey(const char* section, const char* key, const std::string& file) {
    // A key is needed: a null key would remove the whole section.
    if (file.empty() || !section || !key) return;
    // A null value is how the API is told to delete the key.
    WritePrivateProfileStringA(section, key, nullptr, file.c_str());
}

void ConfigureMgr::GetSectionNamesOf(const std::string& file, std::vector<std::string>& out) {
    out.clear();
    if (file.empty()) return;
    ReadNameList(
        [&](char* buffer, DWORD size) {
            return GetPrivateProfileSectionNamesA(buffer, size, file.c_str());
        },
        out);
}

void ConfigureMgr::GetKeyNamesOf(const std::string& file, const char* section,
                                 std::vector<std::string>& out) {
    out.clear();
    // A null section would make the API list sections instead of keys.
    if (file.empty() || !section) return;
    ReadNameList(
        [&](char* buffer, DWORD size) {
            // A null key asks for the names of all keys in the section.
            return GetPrivateProfileStringA(section, nullptr, "", buffer, size, file.c_str());
        },
        out);
}

// The user's sections come first in file order, then those found only in the system file: B, A and
// A, C give B, A, C.
std::vector<std::string> ConfigureMgr::GetSectionNames(uint8_t id, bool systemOnly) const {
    std::vector<std::string> result;
    if (id >= kIdCount) return result;
    std::set<std::string> seen;
    std::vector<std::string> names;
    if (!systemOnly) {
        GetSectionNamesOf(UserPath(id), names);
        for (const std::string& name : names) {
            if (seen.insert(name).second) result.push_back(name);
        }
    }
    GetSectionNamesOf(SystemPath(id), names);
    for (const std::string& name : names) {
        if (seen.insert(name).second) result.push_back(name);
    }
    return result;
}

std::vector<std::string> ConfigureMgr::GetKeyNames(uint8_t id, const char* section,
                                                   const char* defaultList,
                                                   bool systemOnly) const {
    // Collecting in a set merges both files and returns the keys sorted, not in file order.
    std::set<std::string> keys;
    std::vector<std::string> names;
    if (id < kIdCount) {
        if (!systemOnly) {
            GetKeyNamesOf(UserPath(id), section, names);
            keys.insert(names.begin(), names.end());
        }
        GetKeyNamesOf(SystemPath(id), section, names);
        keys.insert(names.begin(), names.end());
    }
    // The default list is used only when neither file has a key, or the id is out of range, and it
    // keeps its own order.
    if (keys.empty()) return SplitList(Safe(defaultList), ",");
    return std::vector<std::string>(keys.begin(), keys.end());
}

bool ConfigureMgr::HasSection(uint8_t id, const char* name, bool systemOnly) const {
    if (!name) return false;
    for (const std::string& section : GetSectionNames(id, systemOnly)) {
        // The comparison is exact, so a name in other case is not found, although the INI calls
        // themselves would accept it.
        if (section == name) return true;
    }
    return false;
}

// Merges the section from both files, with the user's values taking precedence. Memory overrides
// are not consulted here.
std::map<std::string, std::string> ConfigureMgr::GetSection(uint8_t id, const char* section,
                                                            bool systemOnly) const {
    std::map<std::string, std::string> result;
    if (id >= kIdCount || !section) return result;
    std::vector<std::string> names;
    if (!systemOnly) {
        std::string user = UserPath(id);
        GetKeyNamesOf(user, section, names);
        for (const std::string& key : names) {
            std::string value = ReadString(section, key.c_str(), "", user);
            // An empty user value is left out, so the system's value can still fill that key
            // below.
            if (!value.empty()) result.emplace(key, value);
        }
    }
    std::string system = SystemPath(id);
    GetKeyNamesOf(system, section, names);
    for (const std::string& key : names) {
        if (result.count(key)) continue;
        std::string value = ReadString(section, key.c_str(), "", system);
        if (!value.empty()) result.emplace(key, value);
    }
    return result;
}

void ConfigureMgr::SetAccountFolder(const char* folder) {
    // Null leaves the current folder as it is; ClearAccountFolder is the way to empty it.
    if (!folder) return;
    std::lock_guard<std::mutex> lock(folderMutex);
    accountFolder = folder;
}

void ConfigureMgr::ClearAccountFolder() {
    std::lock_guard<std::mutex> lock(folderMutex);
    accountFolder.clear();
}

// Returns a copy made under the lock, so the caller's text is unaffected by a later change.
std::string ConfigureMgr::GetAccountFolder() const {
    std::lock_guard<std::mutex> lock(folderMutex);
    return accountFolder;
}

void ConfigureMgr::CopyToBuffer(char* buffer, size_t size, const char* text) {
    if (!buffer || size == 0) return;
    const char* source = Safe(text);
    size_t length = strlen(source);
    if (length > size - 1) {
        // Zeroing first supplies the NUL, since only size - 1 bytes are copied: abcdef into 4
        // bytes gives abc. In the short case the bytes after the NUL keep their old content.
        memset(buffer, 0, size);
        memcpy(buffer, source, size - 1);
    } else {
        memcpy(buffer, source, length + 1);
    }
}

// The backup is the system file as last seen, which shows what has changed since. The user files
// of ids 11 and 12 are those of the current account, so the account folder has to be set before
// the call.
void ConfigureMgr::MigrateUserSettings() {
    for (uint8_t id = 0;; ++id) {
        std::string system = SystemPath(id);
        if (system.empty()) break;
        std::string backup = BackupPath(id);
        std::string user = UserPath(id);
        bool refresh = false;
        // With no backup there is nothing to compare, so one is made and the user's values are
        // left alone.
        if (AccessPath(backup.c_str(), 0) != 0) {
            refresh = true;
        } else {
            std::vector<std::string> sections;
            std::vector<std::string> keys;
            GetSectionNamesOf(system, sections);
            // Only keys now in the system file are visited; keys found solely in the backup or the
            // user's file are not touched.
            for (const std::string& section : sections) {
                GetKeyNamesOf(system, section.c_str(), keys);
                for (const std::string& key : keys) {
                    std::string s = ReadString(section.c_str(), key.c_str(), "", system);
                    std::string b = ReadString(section.c_str(), key.c_str(), "", backup);
                    std::string u = ReadString(section.c_str(), key.c_str(), "", user);
                    // A changed system value displaces the user's: system 2, backup 1, user 5
                    // deletes the 5. With system and backup both 1, the 5 stays.
                    if (s != b) {
                        DeleteKey(section.c_str(), key.c_str(), user);
                        refresh = true;
                    } else if (s == u) {
                        // The user's copy only repeats the system value, so removing it changes no
                        // reading.
                        DeleteKey(section.c_str(), key.c_str(), user);
                    }
                }
            }
        }
        // Copied after the loop, so that all keys were compared with the old backup. FALSE lets
        // the copy overwrite an existing file.
        if (refresh) CopyFileA(system.c_str(), backup.c_str(), FALSE);
    }
}

std::vector<std::string> ConfigureMgr::GetStringList(uint8_t id, const char* section,
                                                     const char* key, const char* defaultList,
                                                     const char* delimiter,
                                                     bool systemOnly) const {
    // Reading through GetString means overrides and the user's file apply to lists too.
    return SplitList(GetString(id, section, key, defaultList, systemOnly), delimiter);
}

std::vector<int32_t> ConfigureMgr::GetIntList(uint8_t id, const char* section, const char* key,
                                              const char* defaultList, const char* delimiter,
                                              bool systemOnly) const {
    std::vector<int32_t> values;
    for (const std::string& item :
         GetStringList(id, section, key, defaultList, delimiter, systemOnly))
        values.push_back(ItemToInt(item));
    return values;
}

// Joins the numbers in the form GetIntList reads back, such as 1,2,3, provided both are given the
// same delimiter. WriteString then decides whether to store or delete.
void ConfigureMgr::WriteIntList(uint8_t id, const char* section, const char* key,
                                const std::vector<int32_t>& values, const char* delimiter) {
    std::string text;
    char number[16];
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += Safe(delimiter);
        snprintf(number, sizeof(number), "%d", values[i]);
        text += number;
    }
    WriteString(id, section, key, text.c_str());
}

// The lock is held during the file read, so two threads do not load the same key twice. GetInt
// takes the override and folder locks inside it, so code holding one of those must not call a
// cached getter.
int32_t ConfigureMgr::GetCachedInt(uint8_t id, const char* section, const char* key, int32_t def) {
    std::string cacheKey = CacheKey(id, section, key);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = intCache.find(cacheKey);
    if (it != intCache.end()) return it->second;
    int32_t value = GetInt(id, section, key, def, false);
    // A default is cached like a found value, so a later call with another default still gets the
    // first one.
    intCache.emplace(cacheKey, value);
    return value;
}

std::string ConfigureMgr::GetCachedString(uint8_t id, const char* section, const char* key,
                                          const char* def) {
    std::string cacheKey = CacheKey(id, section, key);
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Each result type has its own map, so a key read as a number and as text is stored
    // separately.
    auto it = stringCache.find(cacheKey);
    if (it != stringCache.end()) return it->second;
    std::string value = GetString(id, section, key, def, false);
    stringCache.emplace(cacheKey, value);
    return value;
}

std::vector<int32_t> ConfigureMgr::GetCachedIntList(uint8_t id, const char* section,
                                                    const char* key, const char* defaultList,
                                                    const char* delimiter) {
    // Neither the delimiter nor the default list is part of the key; those of the first call
    // decide what later calls get.
    std::string cacheKey = CacheKey(id, section, key);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = intListCache.find(cacheKey);
    if (it != intListCache.end()) return it->second;
    std::vector<int32_t> values = GetIntList(id, section, key, defaultList, delimiter, false);
    intListCache.emplace(cacheKey, values);
    return values;
}

std::vector<std::string> ConfigureMgr::GetCachedStringList(uint8_t id, const char* section,
                                                           const char* key,
                                                           const char* defaultList,
                                                           const char* delimiter) {
    std::string cacheKey = CacheKey(id, section, key);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = stringListCache.find(cacheKey);
    if (it != stringListCache.end()) return it->second;
    std::vector<std::string> items =
        GetStringList(id, section, key, defaultList, delimiter, false);
    // The map keeps its own copy, so callers may change the vector they receive.
    stringListCache.emplace(cacheKey, items);
    return items;
}

bool ConfigureMgr::IsInIntList(uint8_t id, const char* section, const char* key,
                               const char* defaultList, int32_t value, const char* delimiter) {
    // Searches the cached list, so a changed setting is noticed only after ClearCache.
    for (int32_t item : GetCachedIntList(id, section, key, defaultList, delimiter)) {
        if (item == value) return true;
    }
    return false;
}

bool ConfigureMgr::IsInStringList(uint8_t id, const char* section, const char* key,
                                  const char* defaultList, const char* value,
                                  const char* delimiter, bool caseSensitive) {
    // A null value is looked up as empty text, which finds nothing since SplitString stores no
    // empty items.
    const char* wanted = Safe(value);
    for (const std::string& item : GetCachedStringList(id, section, key, defaultList, delimiter)) {
        if (caseSensitive ? item == wanted : GbkEqualsNoCase(item, wanted)) return true;
    }
    return false;
}

void ConfigureMgr::ClearCache() {
    // One lock covers the four maps, so no reader sees some emptied and others still filled.
    std::lock_guard<std::mutex> lock(cacheMutex);
    intCache.clear();
    stringCache.clear();
    intListCache.clear();
    stringListCache.clear();
}

// The value lives only in memory and is not written to a file. An out-of-range id or a null name
// is ignored.
void ConfigureMgr::SetMemoryOverride(uint8_t id, const char* section, const char* key,
                                     const char* value) {
    if (id >= kIdCount || !section || !key) return;
    std::lock_guard<std::mutex> lock(overrideMutex);
    std::string& slot = overrides[CacheKey(id, section, key)];
    // The old value is wiped before the assignment, which could otherwise free or only partly
    // overwrite its bytes. explicit_bzero is used because an ordinary memset may be optimised
    // away.
    explicit_bzero(slot.data(), slot.size());
    slot = Safe(value);
}

void ConfigureMgr::ClearMemoryOverride(uint8_t id, const char* section, const char* key) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    auto it = overrides.find(CacheKey(id, section, key));
    if (it == overrides.end()) return;
    // Wiping has to come before erase, which frees the string without clearing it.
    explicit_bzero(it->second.data(), it->second.size());
    overrides.erase(it);
}

void ConfigureMgr::ClearMemoryOverrides() {
    std::lock_guard<std::mutex> lock(overrideMutex);
    // Values are wiped while the map still owns them; clear alone would release their memory with
    // the content intact.
    for (auto& entry : overrides) explicit_bzero(entry.second.data(), entry.second.size());
    overrides.clear();
}

bool ConfigureMgr::FindOverride(uint8_t id, const char* section, const char* key,
                                std::string& value) const {
    std::lock_guard<std::mutex> lock(overrideMutex);
    // With no overrides set, each read is spared building the key.
    if (overrides.empty()) return false;
    auto it = overrides.find(CacheKey(id, section, key));
    if (it == overrides.end()) return false;
    // Copied while the lock is held, because another thread may wipe the stored text right
    // afterwards.
    value = it->second;
    return true;
}
