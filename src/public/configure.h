// Configuration store: every ini setting of the program is read and written here by
// (file id, section, key). Each file exists as a system copy (..\cfg\), a backup of the
// system copy (..\cfg\backup\) and the user's copy in the user folder; reads prefer the
// user's copy, writes keep in it only what departs from the system copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Ids of the configuration files most callers name (FileName).
constexpr uint8_t kSettingIni = 4;       // Setting.ini
constexpr uint8_t kDefUiIni = 6;         // defui.ini
constexpr uint8_t kUserSettingIni = 7;   // usersetting.ini
constexpr uint8_t kSpconfigIni = 8;      // spconfig.ini
constexpr uint8_t kTradingIni = 9;       // Trading.ini
constexpr uint8_t kServerIni = 13;       // Server.ini
constexpr uint8_t kShortNameIni = 14;    // ShortName.ini

// Most bytes a list of an ini file's section or key names is read into: the buffer doubles
// from 1 KB up to it, so a list of any size costs a few reads, never one per kilobyte.
constexpr size_t kMaxNameListBytes = size_t{16} << 20;

class ConfigureMgr {
public:
    static ConfigureMgr* GetInstance();
    static void ReleaseInstance();

    // The user folder (always ending in a backslash) is settled by the start-up code before
    // the store is used; every user path starts with it.
    static void SetUserFolder(const char* folder);
    static std::string GetUserFolder();

    // Creates ..\cfg, ..\cfg\backup and the user folder; results are ignored.
    void MakeFolders();

    // File table and paths.
    static std::string FileName(uint8_t id);
    static std::string SystemPath(uint8_t id);
    static std::string BackupPath(uint8_t id);
    std::string UserPath(uint8_t id) const;
    static std::string CacheKey(uint8_t id, const char* section, const char* key);

    // Plain reads and writes.
    int32_t GetInt(uint8_t id, const char* section, const char* key, int32_t def,
                   bool systemOnly = false) const;
    std::string GetString(uint8_t id, const char* section, const char* key, const char* def,
                          bool systemOnly = false) const;
    static std::string ReadString(const char* section, const char* key, const char* def,
                                  const std::string& file);
    void WriteInt(uint8_t id, const char* section, const char* key, int32_t value);
    void WriteString(uint8_t id, const char* section, const char* key, const char* value);
    static void DeleteKey(const char* section, const char* key, const std::string& file);

    // Enumerations and whole sections.
    static void GetSectionNamesOf(const std::string& file, std::vector<std::string>& out);
    static void GetKeyNamesOf(const std::string& file, const char* section,
                              std::vector<std::string>& out);
    std::vector<std::string> GetSectionNames(uint8_t id, bool systemOnly = false) const;
    std::vector<std::string> GetKeyNames(uint8_t id, const char* section, const char* defaultList,
                                         bool systemOnly = false) const;
    bool HasSection(uint8_t id, const char* name, bool systemOnly = false) const;
    std::map<std::string, std::string> GetSection(uint8_t id, const char* section,
                                                  bool systemOnly = false) const;

    // Account sub-folder of file ids 11 and 12.
    void SetAccountFolder(const char* folder);
    void ClearAccountFolder();
    std::string GetAccountFolder() const;

    // Copies text into a fixed buffer of `size` bytes, always terminated (size >= 1).
    static void CopyToBuffer(char* buffer, size_t size, const char* text);

    // Start-up reconciliation of every user copy with its system and backup copies.
    void MigrateUserSettings();

    // List values.
    std::vector<std::string> GetStringList(uint8_t id, const char* section, const char* key,
                                           const char* defaultList, const char* delimiter,
                                           bool systemOnly = false) const;
    std::vector<int32_t> GetIntList(uint8_t id, const char* section, const char* key,
                                    const char* defaultList, const char* delimiter,
                                    bool systemOnly = false) const;
    void WriteIntList(uint8_t id, const char* section, const char* key,
                      const std::vector<int32_t>& values, const char* delimiter);

    // Cached reads: the first reading of a key is kept until ClearCache. All four caches are
    // guarded by one mutex; every lookup hands back a copy.
    int32_t GetCachedInt(uint8_t id, const char* section, const char* key, int32_t def);
    std::string GetCachedString(uint8_t id, const char* section, const char* key, const char* def);
    std::vector<int32_t> GetCachedIntList(uint8_t id, const char* section, const char* key,
                                          const char* defaultList, const char* delimiter);
    std::vector<std::string> GetCachedStringList(uint8_t id, const char* section, const char* key,
                                                 const char* defaultList, const char* delimiter);
    bool IsInIntList(uint8_t id, const char* section, const char* key, const char* defaultList,
                     int32_t value, const char* delimiter);
    bool IsInStringList(uint8_t id, const char* section, const char* key, const char* defaultList,
                        const char* value, const char* delimiter, bool caseSensitive);
    void ClearCache();

    // In-memory values that answer GetString and GetInt before either copy, for settings that
    // must not be stored at rest (a password that is not to be remembered). They are never
    // written to a file; clearing wipes the text.
    void SetMemoryOverride(uint8_t id, const char* section, const char* key, const char* value);
    void ClearMemoryOverride(uint8_t id, const char* section, const char* key);
    void ClearMemoryOverrides();

private:
    bool FindOverride(uint8_t id, const char* section, const char* key, std::string& value) const;

    ConfigureMgr() = default;
    ~ConfigureMgr();
    ConfigureMgr(const ConfigureMgr&) = delete;
    ConfigureMgr& operator=(const ConfigureMgr&) = delete;

    mutable std::mutex folderMutex;  // guards accountFolder (read by worker threads)
    std::string accountFolder;

    std::mutex cacheMutex;  // guards the four caches below
    std::map<std::string, int32_t> intCache;
    std::map<std::string, std::string> stringCache;
    std::map<std::string, std::vector<int32_t>> intListCache;
    std::map<std::string, std::vector<std::string>> stringListCache;

    mutable std::mutex overrideMutex;  // guards overrides
    std::map<std::string, std::string> overrides;
};
