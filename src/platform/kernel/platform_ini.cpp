/*
 * Answers lookups of strings, numbers and whole sections from two copies of platform.ini, one in
 * the program folder and one in the user's config folder, with the user's copy winning key by key.
 * A lookup takes both paths under g_platformIniMu, turns them into DOS paths and asks each file in
 * turn, program copy first, so that a later answer replaces an earlier one. SetPlatformIniFiles
 * can point either copy elsewhere. PlatformIniStamp condenses the state of both files into one
 * number, so a caller can tell when to read again. Without win/profile.h the lookups find nothing
 * and give their defaults.
 */
#include "plat/platform_ini.h"

#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <mutex>

#include "kernel/dospath.h"
#include "win/base.h"
#if __has_include("win/profile.h")
#include "win/profile.h"
#define ZQ_HAVE_PROFILE 1
#endif

namespace plat {

namespace {

std::mutex g_platformIniMu;
std::string g_programCopy, g_userCopy;
// Seeds the hash in PlatformIniStamp, so a call of SetPlatformIniFiles moves the stamp even when
// the new files look the same.
uint64_t g_platformIniFilesSet = 1469598103934665603ull;  // counts SetPlatformIniFiles calls

// A relative XDG_CONFIG_HOME or HOME is passed over, and with neither usable the empty result
// makes Copies leave the user copy out.
std::string DefaultUserCopy() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/zorq/platform.ini";
    const char* home = getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/zorq/platform.ini";
    return "";
}

// DOS paths of the copies, user copy last.
std::vector<std::string> Copies() {
    std::string prog, user;
    {
        std::lock_guard<std::mutex> lk(g_platformIniMu);
        prog = g_programCopy.empty() ? ProgramFolderHost() + "platform.ini" : g_programCopy;
        user = g_userCopy.empty() ? DefaultUserCopy() : g_userCopy;
    }
    std::vector<std::string> out;
    if (!prog.empty()) out.push_back(HostToDos(prog));
    if (!user.empty()) out.push_back(HostToDos(user));
    return out;
}

#ifdef ZQ_HAVE_PROFILE
bool ReadKey(const std::string& file, const char* section, const char* key, std::string* value) {
    // A sentinel default tells a missing key from an empty one.
    static const char kMissing[] = "\x01missing\x01";
    // The size includes the closing NUL, so a longer value arrives cut to 4095 bytes.
    std::vector<char> buf(4096);
    win::DWORD n = win::GetPrivateProfileStringA(section, key, kMissing, buf.data(),
                                                 static_cast<win::DWORD>(buf.size()), file.c_str());
    std::string v(buf.data(), n);
    if (v == kMissing) return false;
    *value = v;
    return true;
}

std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& file, const char* section) {
    std::vector<char> buf(65536);
    win::DWORD n = win::GetPrivateProfileSectionA(section, buf.data(), static_cast<win::DWORD>(buf.size()),
                                                  file.c_str());
    std::vector<std::pair<std::string, std::string>> out;
    for (win::DWORD i = 0; i < n;) {
        std::string line(buf.data() + i);
        i += static_cast<win::DWORD>(line.size()) + 1;
        if (line.empty()) break;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // From "Tool =  a b" come the key "Tool" and the value "a b"; a value of blanks alone
        // becomes empty.
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
        size_t s = v.find_first_not_of(" \t");
        v = s == std::string::npos ? "" : v.substr(s);
        out.emplace_back(k, v);
    }
    return out;
}
#else
bool ReadKey(const std::string&, const char*, const char*, std::string*) { return false; }
std::vector<std::pair<std::string, std::string>> ReadSection(const std::string&, const char*) { return {}; }
#endif

}  // namespace

std::string PlatformIniString(const char* section, const char* key, const char* def) {
    std::string value = def ? def : "";
    for (const std::string& file : Copies()) {
        std::string v;
        // A key present but empty in the user copy still counts as an answer and clears the
        // program copy's value.
        if (ReadKey(file, section, key, &v)) value = v;
    }
    return value;
}

// Parses the leading decimal number: "12px" gives 12, while "px" or an empty value gives def. An
// empty user entry therefore hides a number in the program copy and yields def.
int PlatformIniInt(const char* section, const char* key, int def) {
    std::string v = PlatformIniString(section, key, "");
    if (v.empty()) return def;
    char* end = nullptr;
    long n = strtol(v.c_str(), &end, 10);
    if (end == v.c_str()) return def;
    return static_cast<int>(n);
}

std::vector<std::pair<std::string, std::string>> PlatformIniSection(const char* section) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& file : Copies()) {
        for (auto& kv : ReadSection(file, section)) {
            bool replaced = false;
            for (auto& have : out) {
                if (strcasecmp(have.first.c_str(), kv.first.c_str()) == 0) {
                    // An override keeps the place and spelling of the first entry: program
                    // "Tool=a" and user "TOOL=b" give "Tool" with "b".
                    have.second = kv.second;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) out.push_back(kv);
        }
    }
    return out;
}

void SetPlatformIniFiles(const std::string& programCopyHost, const std::string& userCopyHost) {
    std::lock_guard<std::mutex> lk(g_platformIniMu);
    g_programCopy = programCopyHost;
    g_userCopy = userCopyHost;
    ++g_platformIniFilesSet;
}

uint64_t PlatformIniStamp() {
    std::string prog, user;
    uint64_t h;
    {
        std::lock_guard<std::mutex> lk(g_platformIniMu);
        prog = g_programCopy.empty() ? ProgramFolderHost() + "platform.ini" : g_programCopy;
        user = g_userCopy.empty() ? DefaultUserCopy() : g_userCopy;
        h = g_platformIniFilesSet;
    }
    // FNV-1a over what tells one version of a copy from another; a missing copy adds zeros.
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (const std::string* path : {&prog, &user}) {
        struct stat st {};
        if (path->empty() || ::stat(path->c_str(), &st) != 0) st = {};
        mix(static_cast<uint64_t>(st.st_ino));
        mix(static_cast<uint64_t>(st.st_size));
        mix(static_cast<uint64_t>(st.st_mtim.tv_sec));
        mix(static_cast<uint64_t>(st.st_mtim.tv_nsec));
        // Mixed in even for a missing file, so switching to a path of another length moves the
        // stamp.
        mix(path->size());
    }
    return h;
}

}  // namespace plat
#undef ZQ_HAVE_PROFILE
