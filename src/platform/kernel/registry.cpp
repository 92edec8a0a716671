// The read-only registry table: the China Standard Time zone record and the Internet proxy
// settings (from platform.ini [Proxy], never from the environment).
#include "win/registry.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/handles.h"
#include "plat/platform_ini.h"

namespace plat {
namespace {

// Answers registry calls from a small fixed set of keys and values, with no store behind them. An
// open call resolves its parent key to a root and path, joins the subkey, checks the result
// against the one known path under that root, and puts an OpenKey in a shared handle table. A
// query resolves the handle the same way and has Lookup build the value's bytes afresh, so proxy
// values are asked of the platform settings on every query. Calls that would write are refused.
struct Value {
    win::DWORD type;
    std::vector<unsigned char> bytes;
};

struct OpenKey {
    uint32_t root;     // 0x80000001 / 0x80000002 ...
    std::string path;  // without leading or trailing '\'
};

// The table is allocated once and never deleted, so it stays usable while other static objects are
// being destroyed at exit.
HandleTable<OpenKey>& Keys() {
    static auto* t = new HandleTable<OpenKey>();
    return *t;
}

const char kTzKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\China Standard Time";
const char kProxyKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Known keys under each root; a prefix of one of them opens too (it just has no values).
bool KeyExists(uint32_t root, const std::string& path) {
    const char* known = root == 0x80000002u ? kTzKey : root == 0x80000001u ? kProxyKey : nullptr;
    if (!known) return false;
    if (path.empty()) return true;
    size_t n = path.size();
    // The prefix must end at a component boundary: "Software" opens because known[8] is a
    // backslash, while "Soft" fails because known[4] is 'w'. A path longer than the known key
    // already fails the comparison at the terminator, so known[n] is not read past the end.
    return strncasecmp(known, path.c_str(), n) == 0 && (known[n] == 0 || known[n] == '\\');
}

// Fills out and returns true only for a full key path with a known value name, both compared
// without regard to case. A key that is merely a prefix opens but finds nothing here.
bool Lookup(const OpenKey& k, const char* name, Value* out) {
    std::string n = name ? name : "";
    if (k.root == 0x80000002u && strcasecmp(k.path.c_str(), kTzKey) == 0 && strcasecmp(n.c_str(), "TZI") == 0) {
        win::REG_TZI_FORMAT tzi{};
        // Bias is in minutes and is added to local time to get UTC, so -480 means UTC+8. The
        // transition dates stay zero from the initializer, which means no daylight saving change
        // takes place.
        tzi.Bias = -480;
        tzi.StandardBias = 0;
        tzi.DaylightBias = -60;
        out->type = win::REG_BINARY;
        out->bytes.resize(sizeof tzi);
        std::memcpy(out->bytes.data(), &tzi, sizeof tzi);
        return true;
    }
    if (k.root == 0x80000002u && strcasecmp(k.path.c_str(), kTzKey) == 0 &&
        (strcasecmp(n.c_str(), "Std") == 0 || strcasecmp(n.c_str(), "Dlt") == 0 ||
         strcasecmp(n.c_str(), "Display") == 0)) {
        const char* text = strcasecmp(n.c_str(), "Display") == 0 ? "(GMT+08:00) Beijing" : "China Standard Time";
        out->type = win::REG_SZ;
        // The + 1 copies the terminator too, so "China Standard Time" gives 20 bytes for 19
        // characters.
        out->bytes.assign(text, text + strlen(text) + 1);
        return true;
    }
    if (k.root == 0x80000001u && strcasecmp(k.path.c_str(), kProxyKey) == 0) {
        if (strcasecmp(n.c_str(), "ProxyEnable") == 0) {
            // Any nonzero setting is reported as 1.
            win::DWORD v = PlatformIniInt("Proxy", "Enable", 0) ? 1 : 0;
            out->type = win::REG_DWORD;
            out->bytes.resize(4);
            std::memcpy(out->bytes.data(), &v, 4);
            return true;
        }
        if (strcasecmp(n.c_str(), "ProxyServer") == 0) {
            std::string server = PlatformIniString("Proxy", "Server", "");
            // An empty server counts as a missing value, so the query ends in ERROR_FILE_NOT_FOUND
            // rather than an empty string.
            if (server.empty()) return false;
            out->type = win::REG_SZ;
            out->bytes.assign(server.begin(), server.end());
            out->bytes.push_back(0);
            return true;
        }
    }
    return false;
}

std::string RegistryTrim(const char* sub) {
    std::string s = sub ? sub : "";
    while (!s.empty() && s.front() == '\\') s.erase(s.begin());
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

// The open key behind h: a predefined root or a handle of ours.
bool ResolveKey(win::HKEY h, OpenKey* out) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v >= 0x80000000u && v <= 0x80000003u) {
        out->root = static_cast<uint32_t>(v);
        out->path.clear();
        return true;
    }
    // Larger values are rejected before the cast below, which could otherwise cut them down to the
    // number of a live handle.
    if (v > 0x7FFFFFFFu) return false;
    auto k = Keys().get(static_cast<uint32_t>(v));
    if (!k) return false;
    *out = *k;
    return true;
}

}  // namespace
}  // namespace plat

namespace win {

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    plat::OpenKey base;
    if (!plat::ResolveKey(key, &base)) return ERROR_INVALID_HANDLE;
    std::string sub = plat::RegistryTrim(subKey);
    // Joins without a stray separator when either side is empty. An empty subkey therefore opens a
    // second, independent handle to the base key.
    plat::OpenKey k{base.root, base.path.empty() ? sub : (sub.empty() ? base.path : base.path + "\\" + sub)};
    if (!plat::KeyExists(k.root, k.path)) return ERROR_FILE_NOT_FOUND;
    uint32_t v = plat::Keys().insert(std::make_shared<plat::OpenKey>(k));
    if (!v) return ERROR_NOT_ENOUGH_MEMORY;
    *result = HandleFromValue<HKEY>(v);
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) { return RegOpenKeyExA(key, subKey, 0, KEY_READ, result); }

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    plat::OpenKey k;
    if (!plat::ResolveKey(key, &k)) return ERROR_INVALID_HANDLE;
    plat::Value v;
    if (!plat::Lookup(k, valueName, &v)) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v.type;
    DWORD need = static_cast<DWORD>(v.bytes.size());
    // With no data buffer this is a size query: the caller learns the length, allocates, and calls
    // again.
    if (!data) {
        if (size) *size = need;
        return ERROR_SUCCESS;
    }
    if (!size) return ERROR_INVALID_PARAMETER;
    // For a 4-byte value and a 2-byte buffer, size becomes 4 and nothing is copied.
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.bytes.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    // Predefined roots were not inserted in the table, so closing one succeeds without removing
    // anything.
    if (v >= 0x80000000u && v <= 0x80000003u) return ERROR_SUCCESS;
    return plat::Keys().remove(static_cast<uint32_t>(v)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExA(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }

LSTATUS RegCreateKeyExA(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, HKEY* result, DWORD*) {
    if (result) *result = nullptr;
    return ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteValueA(HKEY, LPCSTR) { return ERROR_ACCESS_DENIED; }

}  // namespace win
