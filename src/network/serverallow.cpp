/*
 * Collects the host texts of the configured servers, turns them into IPv4 addresses and enters
 * these in the policy that the socket layer asks. PrepareServerAllowList runs the whole path,
 * while AdmitServerAddress adds a single address that is already known. Both do nothing until
 * EnableServerAllowList has set the atomic switch. The policy, the set of admitted addresses and
 * the replaced policies share one state object, changed under its mutex.
 */
#include "network/serverallow.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "network/connect_login.h"
#include "network/connectpath.h"
#include "network/servermgr.h"
#include "plat/net_policy.h"
#include "public/configure.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/winsock.h"

namespace {

constexpr const char kWebNewsList[] = "..\\cfg\\webnews.ini";
// Upper limit for the keys read from each web-news group.
constexpr int kMaxListEntries = 64;

std::atomic<bool> g_enabled{false};

struct AllowState {
    std::mutex mu;
    plat::net::AllowListPolicy* policy = new plat::net::AllowListPolicy;
    // Mirrors what the current policy was given, so that Admit can recognise a repeat and count
    // only new addresses.
    std::set<uint32_t> admitted;  // network order
    // Lists replaced by ResetServerAllowList stay alive: a socket call may still be asking one.
    std::vector<plat::net::AllowListPolicy*> retired;
};
AllowState& State() {
    static auto* s = new AllowState;  // outlives every user of the policy
    return *s;
}

// Trims blanks, then drops empty and overlong texts. The first occurrence keeps its place, and the
// comparison is case-sensitive, so two spellings of one name both stay.
void AddHost(std::vector<std::string>& hosts, std::string host) {
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.erase(0, 1);
    if (host.empty() || host.size() > kMaxHostName) return;
    for (const std::string& h : hosts)
        if (h == host) return;
    hosts.push_back(std::move(host));
}

// A web-news list entry: without "http://", cut at the first '/' and at a port.
std::string WebNewsHost(std::string s) {
    // The prefix must go first, since its own colon and slashes would otherwise end the text. What
    // is left, such as host:8080/news, is cut to host.
    if (s.size() >= 7 && strncasecmp(s.c_str(), "http://", 7) == 0) s.erase(0, 7);
    const size_t slash = s.find('/');
    if (slash != std::string::npos) s.resize(slash);
    const size_t colon = s.find(':');
    if (colon != std::string::npos) s.resize(colon);
    return s;
}

void AddBrowserProxy(std::vector<std::string>& hosts) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                           win::KEY_READ, &key) != win::ERROR_SUCCESS)
        return;
    win::DWORD enable = 0, size = sizeof enable, type = 0;
    // The proxy counts only when ProxyEnable is a four-byte value equal to 1.
    const bool on = win::RegQueryValueExA(key, "ProxyEnable", nullptr, &type, reinterpret_cast<win::BYTE*>(&enable),
                                          &size) == win::ERROR_SUCCESS &&
                    size == 4 && enable == 1;
    char server[257] = {};
    // Offering 256 of the 257 bytes keeps the last one zero, because a registry string may be
    // stored without its terminator. A longer value makes the query fail and is skipped.
    size = 256;
    const bool got = on && win::RegQueryValueExA(key, "ProxyServer", nullptr, &type,
                                                 reinterpret_cast<win::BYTE*>(server), &size) == win::ERROR_SUCCESS;
    win::RegCloseKey(key);
    if (!got) return;
    server[256] = 0;
    std::string host(server);
    const size_t colon = host.find(':');
    if (colon != std::string::npos) host.resize(colon);
    AddHost(hosts, host);
}

void AddServerManagerHosts(std::vector<std::string>& hosts) {
    if (!IsSvrMgrBound()) return;
    const SmiFunctionTable& t = GetSmiTable();
    // The table is used only when all eight functions are present, so an array is never created
    // without the function that frees it.
    if (!t.SMI_GetSvrGroupsCount || !t.SMI_CreateSvrGroupArray || !t.SMI_GetSvrGroups || !t.SMI_FreeSvrGroupArray ||
        !t.SMI_GetRTDataSvrCount || !t.SMI_CreateRTDataSvrObjArray || !t.SMI_GetRTDataSvrs ||
        !t.SMI_FreeRTDataSvrObjArray)
        return;
    int groups = t.SMI_GetSvrGroupsCount(1);
    if (groups <= 0) return;
    void* groupArray = t.SMI_CreateSvrGroupArray(groups);
    if (!groupArray) return;
    // The first count sizes the array; the number returned here bounds the loop. If it is 0 or
    // less, the loop is skipped and the array is still freed.
    groups = t.SMI_GetSvrGroups(1, groupArray, groups);
    for (int g = 0; g < groups; ++g) {
        const void* group = static_cast<const char*>(groupArray) + smi::kGroupSize * size_t(g);
        int servers = t.SMI_GetRTDataSvrCount(group);
        if (servers <= 0) continue;
        void* serverArray = t.SMI_CreateRTDataSvrObjArray(servers);
        if (!serverArray) continue;
        servers = t.SMI_GetRTDataSvrs(group, serverArray, servers);
        for (int s = 0; s < servers; ++s) {
            const char* id = static_cast<const char*>(serverArray) + smi::kSvrSize * size_t(s) + smi::kSvrIdOffset;
            // The length is limited to the text field, so an id without a terminator cannot run
            // into the next record.
            const std::string text(id, strnlen(id, smi::kSvrTextSize - 1));
            std::string host;
            uint16_t port = 0;
            // An id that does not parse as host and port is passed over. The port is not kept,
            // because admission is by address alone.
            if (ParseServerHostPort(text.c_str(), &host, &port)) AddHost(hosts, host);
        }
        t.SMI_FreeRTDataSvrObjArray(serverArray);
    }
    t.SMI_FreeSvrGroupArray(groupArray);
}

// Every address a host text names: a dotted address itself, a name through the resolver.
std::vector<uint32_t> AddressesOf(const std::string& host) {
    std::vector<uint32_t> out;
    uint8_t parts[4];
    if (ParseDottedIPv4(host, parts)) {
        // The four parts are copied in their written order, which is network order, as the policy
        // and the admitted set expect.
        uint32_t a;
        std::memcpy(&a, parts, 4);
        out.push_back(a);
        return out;
    }
    // The result lies in a buffer of the resolver that the next lookup may overwrite, so the
    // addresses are copied out at once. Only four-byte addresses are taken, 16 at most.
    win::hostent* h = win::gethostbyname(host.c_str());
    if (!h || h->h_length != 4 || !h->h_addr_list) return out;
    for (int i = 0; h->h_addr_list[i] && i < 16; ++i) {
        uint32_t a;
        std::memcpy(&a, h->h_addr_list[i], 4);
        out.push_back(a);
    }
    return out;
}

// Admits one address (state lock held); true when it was new.
bool Admit(AllowState& s, uint32_t addrNet) {
    // Zero, the broadcast address and loopback addresses are refused whichever host names them.
    if (addrNet == 0 || addrNet == 0xFFFFFFFFu || plat::net::IsLoopbackAddress(addrNet)) return false;
    if (!s.admitted.insert(addrNet).second) return false;
    // A prefix of 32 bits admits exactly this one address, not its network.
    s.policy->allow(addrNet, 32);
    return true;
}

}  // namespace

void EnableServerAllowList(bool on) { g_enabled.store(on); }
bool ServerAllowListEnabled() { return g_enabled.load(); }

std::vector<std::string> ConfiguredServerHosts() {
    std::vector<std::string> hosts;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    AddHost(hosts, cfg->GetString(kServerIni, "Server", "Address", ""));
    AddHost(hosts, cfg->GetString(kServerIni, "Server", "DirectIP", ""));
    AddHost(hosts, cfg->GetString(kServerIni, "Server", "dsAddr", ""));
    AddHost(hosts, cfg->GetString(kServerIni, "Server", "GC", ""));
    AddHost(hosts, cfg->GetString(kServerIni, "ProxyServer", "Address", ""));
    AddHost(hosts, LoginCommandLineServer());
    AddServerManagerHosts(hosts);
    AddBrowserProxy(hosts);
    for (int group = 1; group <= 2; ++group) {
        char section[16], key[16], value[256];
        std::snprintf(section, sizeof section, "Group%d", group);
        for (int i = 1; i <= kMaxListEntries; ++i) {
            std::snprintf(key, sizeof key, "s%d", i);
            value[0] = 0;
            win::GetPrivateProfileStringA(section, key, "", value, sizeof value, kWebNewsList);
            // The first missing key ends the group: with s1, s2 and s4 present, s4 is not read.
            if (!value[0]) break;
            AddHost(hosts, WebNewsHost(value));
        }
    }
    // The F10 view's servers: ..\cfg\F10Info.ini [Server] Address0, Address1, ...
    for (int n = 0; n < 64; ++n) {
        char key[24], value[64];
        std::snprintf(key, sizeof key, "Address%d", n);
        value[0] = 0;
        win::GetPrivateProfileStringA("Server", key, "", value, sizeof value, "..\\cfg\\F10Info.ini");
        if (!value[0]) break;
        AddHost(hosts, value);
    }
    return hosts;
}

int PrepareServerAllowList() {
    if (!g_enabled.load()) return 0;
    AllowState& s = State();
    // Installed first: names are looked up by the resolver only under the allow-list.
    {
        std::lock_guard<std::mutex> lock(s.mu);
        plat::net::SetPolicy(s.policy);
    }
    int added = 0;
    for (const std::string& host : ConfiguredServerHosts()) {
        // Resolved before the lock is taken, so a slow lookup does not hold up AdmitServerAddress
        // on another thread.
        const std::vector<uint32_t> addresses = AddressesOf(host);
        std::lock_guard<std::mutex> lock(s.mu);
        for (uint32_t a : addresses) added += Admit(s, a) ? 1 : 0;
    }
    return added;
}

bool AdmitServerAddress(uint32_t addrNet) {
    if (!g_enabled.load()) return false;
    AllowState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    plat::net::SetPolicy(s.policy);
    Admit(s, addrNet);
    // Asks the policy instead of using the result of Admit, which is false for an address admitted
    // earlier.
    return s.policy->allowAddress(addrNet);
}

void ResetServerAllowList() {
    AllowState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // Only this module's own policy is taken out; one installed by other code stays.
    if (&plat::net::Policy() == s.policy) plat::net::SetPolicy(nullptr);
    s.retired.push_back(s.policy);
    s.policy = new plat::net::AllowListPolicy;
    // Must be emptied together with the policy: Admit would take a leftover entry for a repeat and
    // never enter it in the new list.
    s.admitted.clear();
}
