// The built-in server-manager library: server groups and real-time data servers from the
// program folder's SvrMgr.ini, the server in use, failure marks and status values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "network/connect_login.h"
#include "network/servermgr.h"
#include "plat/modules.h"
#include "public/configure.h"
#include "win/profile.h"

namespace {

constexpr const char* kListFile = "SvrMgr.ini";
// These limits bound both the list read from the file and the arrays that callers may ask for.
constexpr int kMaxGroups = 64;
constexpr int kMaxServers = 256;

// Byte positions of the stand-in's own fields, beside those the program reads.
constexpr size_t kSvrAddressOffset = 512;  // host text
constexpr size_t kSvrPortOffset = 768;     // int32
constexpr size_t kSvrGroupOffset = 772;    // int32, group index or -1
constexpr size_t kGroupIdOffset = 0;       // int32 group index + 1 (0 = not filled)
constexpr size_t kProxyInfoSize = 1024;

// Zero is success, which callers test for. The count and list functions return a number of records
// instead, and 0 there means none.
enum Result : int { kOk = 0, kNotFound = 1, kBadArgument = 2, kNotInitialized = 3 };

struct Server {
    std::string id;
    std::string name;
    std::string host;
    // The defaults from here on also describe a server given as "host:port": no group, zero status
    // values and no failure mark.
    uint16_t port = kDefaultInfoPort;
    int group = -1;
    int32_t capacity = 0;
    int32_t load = 0;
    int32_t speed = 0;
    bool failed = false;
};

struct Group {
    std::string name;
    std::string isp;
    int32_t kind = 0;
    // These indexes hold only as long as g_servers keeps its order, so both lists are cleared and
    // rebuilt together.
    std::vector<int> servers;  // indexes into g_servers
};

// Guards the state below. The entry points that touch that state take it, while the helpers take
// no lock and rely on their caller holding it.
std::recursive_mutex g_lock;
bool g_initialized = false;
std::string g_folder;
std::vector<Group> g_groups;
std::vector<Server> g_servers;
// Kept as text rather than as an index, so it outlives a reload of the list and is resolved again
// at each use.
std::string g_current;  // id (or "host:port") of the server in use; empty = none
std::string g_macAddress;

// g_folder is either empty or ends in a separator, which SmiInitialize sees to, so the two parts
// can simply be joined.
std::string ListPath() { return g_folder + kListFile; }

// The buffer limits a value to 1023 bytes, which also bounds the length of a group's Servers list.
std::string ReadText(const char* section, const char* key, const char* def) {
    char buffer[1024] = {};
    win::GetPrivateProfileStringA(section, key, def, buffer, sizeof(buffer), ListPath().c_str());
    return buffer;
}

// The profile call returns an unsigned number. The cast brings a negative value back, so that
// callers can range-check it.
int32_t ReadInt(const char* section, const char* key, int32_t def) {
    return static_cast<int32_t>(win::GetPrivateProfileIntA(section, key, def, ListPath().c_str()));
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A colon is not a host character, so text with more than one colon is refused as a server
// address.
bool IsHostText(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!IsHostChar(c)) return false;
    return true;
}

bool ParsePort(const std::string& text, uint16_t* port) {
    // At most five digits keep the value at 99999 or less, so the sum below cannot overflow.
    // "70000" passes here and fails the range check, while "00080" gives 80.
    if (text.empty() || text.size() > 5) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

// Blanks around an id are dropped and blank items skipped: " a, ,b " gives "a" and "b". Blanks
// inside an id stay.
std::vector<std::string> SplitIds(const std::string& list) {
    std::vector<std::string> out;
    std::string item;
    auto flush = [&] {
        size_t a = item.find_first_not_of(" \t");
        size_t b = item.find_last_not_of(" \t");
        if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
        item.clear();
    };
    for (char c : list) {
        if (c == ',') flush();
        else item += c;
    }
    // The last id has no comma after it, so it is stored here.
    flush();
    return out;
}

// Sets just the three status values, 0 where a key is absent. Values set earlier through
// SmiUpdateDynData are overwritten.
void ReadStatus(Server& s) {
    const std::string section = "Server " + s.id;
    s.capacity = ReadInt(section.c_str(), "Capacity", 0);
    s.load = ReadInt(section.c_str(), "Load", 0);
    s.speed = ReadInt(section.c_str(), "Speed", 0);
}

// Reads the whole list; servers whose address is unusable are left out.
void LoadList() {
    // Rebuilding from nothing also drops the failure marks. g_current is left alone, so a reload
    // keeps the server in use.
    g_groups.clear();
    g_servers.clear();
    g_macAddress = ReadText("Options", "MACAddr", "");
    int count = ReadInt("Groups", "Count", 0);
    if (count < 0) count = 0;
    if (count > kMaxGroups) count = kMaxGroups;
    for (int i = 1; i <= count; ++i) {
        const std::string section = "Group" + std::to_string(i);
        Group g;
        g.name = ReadText(section.c_str(), "Name", "");
        g.isp = ReadText(section.c_str(), "ISP", "");
        g.kind = ReadInt(section.c_str(), "Kind", 0);
        // The group is appended after its servers are read, so the present size is the index it
        // will get. It is appended even when it has no usable server, which keeps this index
        // right.
        const int groupIndex = static_cast<int>(g_groups.size());
        for (const std::string& id : SplitIds(ReadText(section.c_str(), "Servers", ""))) {
            // Leaves this group's loop only: later groups are still listed, but without servers
            // once the limit is reached.
            if (g_servers.size() >= static_cast<size_t>(kMaxServers)) break;
            // An id of 256 bytes or more would be cut in the record's 256-byte field, and the cut
            // text would no longer find the server.
            if (id.size() >= smi::kSvrTextSize) continue;
            // Ids are unique across all groups. A server named in two groups belongs to the first
            // one that lists it.
            bool duplicate = false;
            for (const Server& s : g_servers) duplicate = duplicate || s.id == id;
            if (duplicate) continue;
            const std::string srvSection = "Server " + id;
            Server s;
            s.id = id;
            s.name = ReadText(srvSection.c_str(), "Name", id.c_str());
            s.host = ReadText(srvSection.c_str(), "Address", "");
            // Read as 32 bits and checked before narrowing: 65536 would otherwise become port 0.
            const int32_t port = ReadInt(srvSection.c_str(), "Port", kDefaultInfoPort);
            if (!IsHostText(s.host) || port < 1 || port > 65535) continue;
            s.port = static_cast<uint16_t>(port);
            s.group = groupIndex;
            ReadStatus(s);
            // The index is taken before the server is appended, so the size is its position.
            // Swapping the two lines would point one past it.
            g.servers.push_back(static_cast<int>(g_servers.size()));
            g_servers.push_back(s);
        }
        g_groups.push_back(g);
    }
}

// Compares exactly, with case. The first match is the sole one, since LoadList refuses duplicates.
int FindServer(const std::string& id) {
    for (size_t i = 0; i < g_servers.size(); ++i)
        if (g_servers[i].id == id) return static_cast<int>(i);
    return -1;
}

void SmistandinPutText(void* record, size_t offset, size_t width, const std::string& text) {
    char* field = static_cast<char*>(record) + offset;
    std::memset(field, 0, width);
    // Copies at most width - 1 bytes, so the zero fill leaves a terminator. The 21-byte ISP field
    // thus holds up to 20 bytes. A cut can fall inside a two-byte character, which SmiRecord::Text
    // trims when reading.
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width - 1);
}

void PutInt(void* record, size_t offset, int32_t value) {
    // Copied as bytes because the record offsets need not be aligned.
    std::memcpy(static_cast<char*>(record) + offset, &value, sizeof(value));
}

int32_t GetInt(const void* record, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(value));
    return value;
}

void FillServer(void* record, const Server& s) {
    // Clears the full 2312 bytes, so the record must be at least that large and nothing of an
    // earlier server stays in it.
    std::memset(record, 0, smi::kSvrSize);
    SmistandinPutText(record, smi::kSvrNameOffset, smi::kSvrTextSize, s.name);
    SmistandinPutText(record, smi::kSvrIdOffset, smi::kSvrTextSize, s.id);
    SmistandinPutText(record, kSvrAddressOffset, smi::kSvrTextSize, s.host);
    PutInt(record, kSvrPortOffset, s.port);
    PutInt(record, kSvrGroupOffset, s.group);
}

// A server named by a listed id, or by "host:port" (then not in any group).
bool ResolveServer(const std::string& text, Server* out) {
    // Listed ids are tried first, so an id that itself looks like "host:port" keeps its group,
    // status and failure mark.
    const int index = FindServer(text);
    if (index >= 0) {
        *out = g_servers[static_cast<size_t>(index)];
        return true;
    }
    // The server is built anew at each call and is not added to the list, so it cannot carry a
    // failure mark.
    Server s;
    if (!ParseServerHostPort(text.c_str(), &s.host, &s.port)) return false;
    s.id = text;
    s.name = text;
    *out = s;
    return true;
}

void FillGroup(void* record, int index) {
    const Group& g = g_groups[static_cast<size_t>(index)];
    std::memset(record, 0, smi::kGroupSize);
    // Stores the position plus one, so group 0 is written as 1 and differs from a freshly zeroed
    // record.
    PutInt(record, kGroupIdOffset, index + 1);
    SmistandinPutText(record, smi::kGroupNameOffset, smi::kGroupIspOffset - smi::kGroupNameOffset, g.name);
    SmistandinPutText(record, smi::kGroupIspOffset, smi::kGroupIspSize, g.isp);
    PutInt(record, smi::kGroupKindOffset, g.kind);
}

// Turns a group record back into an index: a zeroed record gives 0 - 1 = -1, and a stored 3 gives
// 2 if there are at least three groups. The record holds a position, not a name, so after a reload
// it means whichever group now stands there.
int GroupOf(const void* record) {
    if (!record) return -1;
    const int index = GetInt(record, kGroupIdOffset) - 1;
    return index >= 0 && index < static_cast<int>(g_groups.size()) ? index : -1;
}

// Memory from here is released by SmiFree through std::free, so the two must change together.
void* Zeroed(size_t size) { return std::calloc(1, size); }

// ---- entry points ----------------------------------------------------------------------------

int SmiVersion() { return smi::kInterfaceVersion; }

int SmiInitialize(const char* folder) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_folder = folder ? folder : "";
    // "C:\App" becomes "C:\App\", while an empty folder stays empty.
    if (!g_folder.empty() && g_folder.back() != '\\' && g_folder.back() != '/') g_folder += '\\';
    g_current.clear();
    // Needs g_folder in its final form. A missing list file is no error: the profile defaults give
    // a count of 0 and the call still succeeds.
    LoadList();
    g_initialized = true;
    return kOk;
}

// Once the lists are empty, lookups by id fail and the reload functions answer kNotInitialized
// until the next SmiInitialize.
int SmiFinalize() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_initialized = false;
    g_groups.clear();
    g_servers.clear();
    g_current.clear();
    return kOk;
}

void* SmiCreateGroup() { return Zeroed(smi::kGroupSize); }
void* SmiCreateGroupArray(int count) {
    // A count of 0 gives null, so a caller that sizes the array from an empty list gets no array.
    // The upper limit keeps the product small, at most 64 * 1309 bytes.
    return count > 0 && count <= kMaxGroups ? Zeroed(smi::kGroupSize * static_cast<size_t>(count)) : nullptr;
}
void* SmiCreateServer() { return Zeroed(smi::kSvrSize); }
void* SmiCreateServerArray(int count) {
    return count > 0 && count <= kMaxServers ? Zeroed(smi::kSvrSize * static_cast<size_t>(count)) : nullptr;
}
void* SmiCreateStatus() { return Zeroed(smi::kStatusSize); }
void* SmiCreateProxyInfo() { return Zeroed(kProxyInfoSize); }
void SmiFree(void* object) { std::free(object); }

// Reads groups and servers afresh, which also clears the failure marks. SmiReloadDynData is the
// call that keeps both list and marks.
int SmiReloadAllData() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_initialized) return kNotInitialized;
    LoadList();
    return kOk;
}

// The kind argument is ignored: all groups are counted, as SmiGetGroups also lists them all.
int SmiGetGroupsCount(int) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    return static_cast<int>(g_groups.size());
}

int SmiGetGroups(int, void* array, int count) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!array || count <= 0) return 0;
    int filled = 0;
    // Stops at the smaller of the array's room and the number of groups. Records lie back to back,
    // 1309 bytes apart, and the return value tells how many were written.
    for (; filled < count && filled < static_cast<int>(g_groups.size()); ++filled)
        FillGroup(static_cast<char*>(array) + smi::kGroupSize * static_cast<size_t>(filled), filled);
    return filled;
}

int SmiGetServerCount(const void* group) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // An unfilled record, or one whose position is past the present list, counts as a group
    // without servers.
    const int index = GroupOf(group);
    return index < 0 ? 0 : static_cast<int>(g_groups[static_cast<size_t>(index)].servers.size());
}

int SmiGetServers(const void* group, void* array, int count) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    const int index = GroupOf(group);
    if (index < 0 || !array || count <= 0) return 0;
    // The group's own order is kept, which is the order of ids in its Servers line.
    const std::vector<int>& members = g_groups[static_cast<size_t>(index)].servers;
    int filled = 0;
    for (; filled < count && filled < static_cast<int>(members.size()); ++filled)
        FillServer(static_cast<char*>(array) + smi::kSvrSize * static_cast<size_t>(filled),
                   g_servers[static_cast<size_t>(members[static_cast<size_t>(filled)])]);
    return filled;
}

int SmiGetGroupByServerId(const char* id, void* group) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!id || !group) return kBadArgument;
    // Looks only in the list. An unlisted "host:port" server belongs to no group and gives
    // kNotFound, upon which StoreServerGroupSettings writes nothing.
    const int index = FindServer(id);
    if (index < 0 || g_servers[static_cast<size_t>(index)].group < 0) return kNotFound;
    FillGroup(group, g_servers[static_cast<size_t>(index)].group);
    return kOk;
}

int SmiReloadDynData() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_initialized) return kNotInitialized;
    // Goes over the servers already known: ids added to the file since the last full load are not
    // picked up.
    for (Server& s : g_servers) ReadStatus(s);
    return kOk;
}

// Changes the values in memory only. They last until the next reload reads the file again.
int SmiUpdateDynData(const char* id, const void* status) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!id || !status) return kBadArgument;
    const int index = FindServer(id);
    if (index < 0) return kNotFound;
    Server& s = g_servers[static_cast<size_t>(index)];
    s.speed = GetInt(status, smi::kStatusSpeedOffset);
    s.capacity = GetInt(status, smi::kStatusCapacityOffset);
    s.load = GetInt(status, smi::kStatusLoadOffset);
    return kOk;
}

// Writes nothing and reports success.
int SmiSaveDynData() { return kOk; }

// Picks a server in four steps: the one named, else the one in use, else the first listed one
// without a failure mark, else the first of all after the marks are cleared.
int SmiReqServer(const char* id, void* record) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!record) return kBadArgument;
    const std::string wanted = id ? id : "";
    Server s;
    if (!wanted.empty()) {
        // A server asked for by name is given even when it is marked failed.
        if (!ResolveServer(wanted, &s)) return kNotFound;
        FillServer(record, s);
        return kOk;
    }
    // A server in use that is not listed has no failure mark, so it is given again each time, even
    // after SmiReportNotUsable was called for it.
    if (!g_current.empty() && ResolveServer(g_current, &s) && !s.failed) {
        FillServer(record, s);
        return kOk;
    }
    for (const Server& candidate : g_servers) {
        if (candidate.failed) continue;
        FillServer(record, candidate);
        return kOk;
    }
    // Every listed server failed: a new choice starts over from the first one.
    if (g_servers.empty()) return kNotFound;
    // Without this, each later request would find all servers still marked. The list is not empty
    // here, so front() is valid.
    for (Server& each : g_servers) each.failed = false;
    FillServer(record, g_servers.front());
    return kOk;
}

// Walks the list in a circle from the given server. It leaves the failure marks as they are, so it
// can end with kNotFound where SmiReqServer would start over.
int SmiChangeServer(const char* currentId, void* record) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!record) return kBadArgument;
    const std::string current = currentId ? currentId : "";
    const int at = FindServer(current);
    const size_t n = g_servers.size();
    for (size_t step = 1; step <= n; ++step) {
        // With three servers and the given one at index 2, the steps visit 0, 1 and 2, and the
        // last is skipped as the given one itself. For an unlisted id the walk is simply 0, 1, 2.
        // An empty list never enters the loop, so n is not 0 in the division.
        const size_t i = at < 0 ? step - 1 : (static_cast<size_t>(at) + step) % n;
        const Server& s = g_servers[i];
        if (s.failed || s.id == current) continue;
        FillServer(record, s);
        return kOk;
    }
    return kNotFound;
}

// Accepts a listed id or "host:port" and does not look at the failure mark. An unknown name leaves
// both the server in use and the configuration unchanged.
int SmiCheckInto(const char* id) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    Server s;
    if (!id || !ResolveServer(id, &s)) return kNotFound;
    g_current = s.id;
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    config->WriteString(13, "Server", "Address", s.host.c_str());
    config->WriteInt(13, "Server", "Port", s.port);
    return kOk;
}

int SmiQueryCurrent(void* record) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!record) return kBadArgument;
    Server s;
    // Resolved anew, so an id that a reload has dropped from the list gives kNotFound, although
    // g_current still holds it.
    if (g_current.empty() || !ResolveServer(g_current, &s)) return kNotFound;
    FillServer(record, s);
    return kOk;
}

// The reason is ignored. The mark stays until the list is loaded again or SmiReqServer finds every
// server marked and clears them all.
int SmiReportNotUsable(const char* id, int) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!id) return kBadArgument;
    const int index = FindServer(id);
    if (index < 0) return kNotFound;
    g_servers[static_cast<size_t>(index)].failed = true;
    return kOk;
}

// Clears the speeds in memory. SmiReloadDynData brings back the values from the file.
int SmiClearSpeedReport(int) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    for (Server& s : g_servers) s.speed = 0;
    return kOk;
}

// No measurement is made: speeds come from the list file or from SmiUpdateDynData.
int SmiSpeedTest(const char*) { return kOk; }
int SmiBreakSpeedTest() { return kOk; }

int SmiGetStatus(const char* id, void* status) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!id || !status) return kBadArgument;
    const int index = FindServer(id);
    if (index < 0) return kNotFound;
    const Server& s = g_servers[static_cast<size_t>(index)];
    // The record is cleared after the lookup, so an unknown id leaves the caller's buffer
    // untouched. The three integers at 1024, 1028 and 1032 end exactly at its 1036 bytes.
    std::memset(status, 0, smi::kStatusSize);
    SmistandinPutText(status, 0, smi::kSvrTextSize, s.id);
    PutInt(status, smi::kStatusSpeedOffset, s.speed);
    PutInt(status, smi::kStatusCapacityOffset, s.capacity);
    PutInt(status, smi::kStatusLoadOffset, s.load);
    return kOk;
}

int SmiGetMacAddress(char* buffer, int size) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!buffer || size <= 0) return kBadArgument;
    // Text that does not fit with its terminator is refused rather than cut: 17 characters need a
    // size of at least 18.
    if (g_macAddress.empty() || g_macAddress.size() >= static_cast<size_t>(size)) return kNotFound;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, g_macAddress.data(), g_macAddress.size());
    return kOk;
}

// Answers with an all-zero record of 1024 bytes, which the caller's buffer must hold. No shared
// state is read, so no lock is taken.
int SmiGetProxyInfo(void* info) {
    if (!info) return kBadArgument;
    std::memset(info, 0, kProxyInfoSize);
    return kOk;
}
int SmiUpdateProxyInfo(const void*) { return kOk; }

// Drops the function's type, so the compiler cannot compare it with the smi alias that
// BindSvrMgrLibrary casts back to. A changed signature has to be changed in both places.
template <typename Fn>
void* Sym(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

bool ParseServerHostPort(const char* text, std::string* host, uint16_t* port) {
    if (!text) return false;
    const std::string all = text;
    // Splits at the last colon: "alpha:8000" gives "alpha" and 8000, while "a:b:80" leaves "a:b"
    // as host and is refused.
    const size_t colon = all.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string h = all.substr(0, colon);
    uint16_t p = 0;
    if (!IsHostText(h) || !ParsePort(all.substr(colon + 1), &p)) return false;
    // Results are stored only after both parts have passed, and either pointer may be null when
    // the caller just wants the check.
    if (host) *host = h;
    if (port) *port = p;
    return true;
}

void RegisterSvrMgrStandIn() {
    static std::once_flag once;
    // The names must match the strings in BindSvrMgrLibrary letter for letter, or the entry is
    // reported as missing and stays null. The table has 36 rows, as many as kSmiEntryPointCount,
    // and one SmiFree serves every kind of object because all of them come from Zeroed.
    std::call_once(once, [] {
        plat::RegisterBuiltinModule("SvrMgrInterface", {
            {"SMI_GetInterfaceVersion", Sym(SmiVersion)},
            {"SMI_Initialize", Sym(SmiInitialize)},
            {"SMI_Finalize", Sym(SmiFinalize)},
            {"SMI_CreateSvrGroup", Sym(SmiCreateGroup)},
            {"SMI_FreeSvrGroup", Sym(SmiFree)},
            {"SMI_CreateSvrGroupArray", Sym(SmiCreateGroupArray)},
            {"SMI_FreeSvrGroupArray", Sym(SmiFree)},
            {"SMI_CreateRTDataSvrObj", Sym(SmiCreateServer)},
            {"SMI_FreeRTDataSvrObj", Sym(SmiFree)},
            {"SMI_CreateRTDataSvrObjArray", Sym(SmiCreateServerArray)},
            {"SMI_FreeRTDataSvrObjArray", Sym(SmiFree)},
            {"SMI_CreateSvrStatusObj", Sym(SmiCreateStatus)},
            {"SMI_FreeSvrStatusObj", Sym(SmiFree)},
            {"SMI_CreateProxyInfo", Sym(SmiCreateProxyInfo)},
            {"SMI_FreeProxyInfo", Sym(SmiFree)},
            {"SMI_ReloadAllData", Sym(SmiReloadAllData)},
            {"SMI_GetSvrGroupsCount", Sym(SmiGetGroupsCount)},
            {"SMI_GetSvrGroups", Sym(SmiGetGroups)},
            {"SMI_GetRTDataSvrCount", Sym(SmiGetServerCount)},
            {"SMI_GetRTDataSvrs", Sym(SmiGetServers)},
            {"SMI_GetSvrGroupByServerID", Sym(SmiGetGroupByServerId)},
            {"SMI_ReloadDynData", Sym(SmiReloadDynData)},
            {"SMI_UpdateSvrDynData", Sym(SmiUpdateDynData)},
            {"SMI_SaveDynData", Sym(SmiSaveDynData)},
            {"SMI_ReqRTDataSvr", Sym(SmiReqServer)},
            {"SMI_ChangeRTDataSvr", Sym(SmiChangeServer)},
            {"SMI_CheckIntoRTDataSvr", Sym(SmiCheckInto)},
            {"SMI_QueryCurrentRTDataSvr", Sym(SmiQueryCurrent)},
            {"SMI_ReportSvrNotUsable", Sym(SmiReportNotUsable)},
            {"SMI_ClearSpeedReport", Sym(SmiClearSpeedReport)},
            {"SMI_SvrSpeedTest", Sym(SmiSpeedTest)},
            {"SMI_GetSvrStatus", Sym(SmiGetStatus)},
            {"SMI_BreakSpeedTest", Sym(SmiBreakSpeedTest)},
            {"SMI_GetMacAddress", Sym(SmiGetMacAddress)},
            {"SMI_GetProxyInfo", Sym(SmiGetProxyInfo)},
            {"SMI_UpdateProxyInfo", Sym(SmiUpdateProxyInfo)},
        });
    });
}
