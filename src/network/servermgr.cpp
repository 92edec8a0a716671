/*
 * Binds the exports of a server-manager library into one process-wide table of function pointers,
 * and reads text and integer fields out of the library's raw records. Binding clears the table,
 * checks the interface version, resolves each name into a local copy and then publishes that copy.
 * Binding, reset and the list of missing names share one mutex, while the table itself is handed
 * out by reference without it, so binding has to be finished before other threads call through the
 * table.
 */
#include "network/servermgr.h"

#include <cstring>
#include <mutex>

#include "network/login.h"
#include "network/protocol.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "win/kernel.h"

namespace {

SmiFunctionTable g_table;
std::vector<std::string> g_missing;
std::mutex g_bindLock;

// Writes the slot even when the lookup fails, so a missing export ends as null and its name goes
// into g_missing. The caller holds g_bindLock, which guards that list.
template <typename Fn>
void Resolve(win::HMODULE module, const char* name, Fn& slot) {
    win::FARPROC proc = win::GetProcAddress(module, name);
    slot = reinterpret_cast<Fn>(proc);
    if (!proc) g_missing.emplace_back(name);
}

}  // namespace

SmiFunctionTable& GetSmiTable() { return g_table; }

bool IsSvrMgrBound() { return g_table.SMI_Initialize != nullptr; }

// Returns a copy made under the lock, so a later rebind cannot change the list in the caller's
// hands.
std::vector<std::string> SmiMissingEntryPoints() {
    std::lock_guard<std::mutex> lock(g_bindLock);
    return g_missing;
}

void ResetSvrMgrInterface() {
    std::lock_guard<std::mutex> lock(g_bindLock);
    g_table = SmiFunctionTable{};
    g_missing.clear();
    SetMacAddressSource(nullptr);
}

bool BindSvrMgrLibrary(const char* libraryName) {
    std::lock_guard<std::mutex> lock(g_bindLock);
    // Clearing comes before the checks, so each early return below leaves an empty table and no
    // address source from an earlier binding.
    g_table = SmiFunctionTable{};
    g_missing.clear();
    SetMacAddressSource(nullptr);
    if (!libraryName || !*libraryName) return false;
    win::HMODULE module = win::GetModuleHandleA(libraryName);
    if (!module) module = win::LoadLibraryA(libraryName);
    if (!module) return false;
    // The version is checked before other entries are resolved, because the casts to the smi types
    // hold for that one interface only.
    auto version = reinterpret_cast<smi::GetInterfaceVersionFn>(
        win::GetProcAddress(module, "SMI_GetInterfaceVersion"));
    if (!version || version() != smi::kInterfaceVersion) return false;

    SmiFunctionTable t;
    t.SMI_GetInterfaceVersion = version;
    Resolve(module, "SMI_Initialize", t.SMI_Initialize);
    Resolve(module, "SMI_Finalize", t.SMI_Finalize);
    Resolve(module, "SMI_CreateSvrGroup", t.SMI_CreateSvrGroup);
    Resolve(module, "SMI_FreeSvrGroup", t.SMI_FreeSvrGroup);
    Resolve(module, "SMI_CreateSvrGroupArray", t.SMI_CreateSvrGroupArray);
    Resolve(module, "SMI_FreeSvrGroupArray", t.SMI_FreeSvrGroupArray);
    Resolve(module, "SMI_CreateRTDataSvrObj", t.SMI_CreateRTDataSvrObj);
    Resolve(module, "SMI_FreeRTDataSvrObj", t.SMI_FreeRTDataSvrObj);
    Resolve(module, "SMI_CreateRTDataSvrObjArray", t.SMI_CreateRTDataSvrObjArray);
    Resolve(module, "SMI_FreeRTDataSvrObjArray", t.SMI_FreeRTDataSvrObjArray);
    Resolve(module, "SMI_CreateSvrStatusObj", t.SMI_CreateSvrStatusObj);
    Resolve(module, "SMI_FreeSvrStatusObj", t.SMI_FreeSvrStatusObj);
    Resolve(module, "SMI_CreateProxyInfo", t.SMI_CreateProxyInfo);
    Resolve(module, "SMI_FreeProxyInfo", t.SMI_FreeProxyInfo);
    Resolve(module, "SMI_ReloadAllData", t.SMI_ReloadAllData);
    Resolve(module, "SMI_GetSvrGroupsCount", t.SMI_GetSvrGroupsCount);
    Resolve(module, "SMI_GetSvrGroups", t.SMI_GetSvrGroups);
    Resolve(module, "SMI_GetRTDataSvrCount", t.SMI_GetRTDataSvrCount);
    Resolve(module, "SMI_GetRTDataSvrs", t.SMI_GetRTDataSvrs);
    Resolve(module, "SMI_GetSvrGroupByServerID", t.SMI_GetSvrGroupByServerID);
    Resolve(module, "SMI_ReloadDynData", t.SMI_ReloadDynData);
    Resolve(module, "SMI_UpdateSvrDynData", t.SMI_UpdateSvrDynData);
    Resolve(module, "SMI_SaveDynData", t.SMI_SaveDynData);
    Resolve(module, "SMI_ReqRTDataSvr", t.SMI_ReqRTDataSvr);
    Resolve(module, "SMI_ChangeRTDataSvr", t.SMI_ChangeRTDataSvr);
    Resolve(module, "SMI_CheckIntoRTDataSvr", t.SMI_CheckIntoRTDataSvr);
    Resolve(module, "SMI_QueryCurrentRTDataSvr", t.SMI_QueryCurrentRTDataSvr);
    Resolve(module, "SMI_ReportSvrNotUsable", t.SMI_ReportSvrNotUsable);
    Resolve(module, "SMI_ClearSpeedReport", t.SMI_ClearSpeedReport);
    Resolve(module, "SMI_SvrSpeedTest", t.SMI_SvrSpeedTest);
    Resolve(module, "SMI_GetSvrStatus", t.SMI_GetSvrStatus);
    Resolve(module, "SMI_BreakSpeedTest", t.SMI_BreakSpeedTest);
    Resolve(module, "SMI_GetMacAddress", t.SMI_GetMacAddress);
    Resolve(module, "SMI_GetProxyInfo", t.SMI_GetProxyInfo);
    Resolve(module, "SMI_UpdateProxyInfo", t.SMI_UpdateProxyInfo);
    g_table = t;
    // The protocol-2 login asks the library for the network address when none is configured.
    if (t.SMI_Initialize) SetMacAddressSource(t.SMI_GetMacAddress);

    // Missing entries are reported but do not fail the binding. True means that the version
    // matched, so callers still test each pointer they use.
    if (!g_missing.empty()) {
        std::string text = std::string("server-manager library \"") + libraryName +
                           "\": entry points missing:";
        for (const std::string& name : g_missing) text += " " + name;
        text += "\n";
        win::OutputDebugStringA(text.c_str());
    }
    return true;
}

// Registration has to come first, since the binding looks the module up by name.
bool LoadSvrMgrInterface() {
    RegisterSvrMgrStandIn();
    return BindSvrMgrLibrary(smi::kLibraryName);
}

// The width is capped at 256 and the buffer holds 257 bytes, so a field that fills its whole width
// still ends in a zero. The record's size is not known here: offset plus width must lie inside it.
std::string SmiRecord::Text(size_t offset, size_t width) const {
    char buf[smi::kSvrTextSize + 1] = {};
    if (!data) return std::string();
    const size_t n = width < smi::kSvrTextSize ? width : smi::kSvrTextSize;
    std::memcpy(buf, data + offset, n);
    GbkTerminateField(buf, n);
    return buf;
}

// Copies the bytes because a field may be unaligned, as the group kind at offset 1301 is.
int32_t SmiRecord::Int(size_t offset) const {
    int32_t v = 0;
    if (data) std::memcpy(&v, data + offset, 4);
    return v;
}

int ServerProtocolOf(const char* serverId) {
    const SmiFunctionTable& t = GetSmiTable();
    SmiRecord status(t.SMI_CreateSvrStatusObj, t.SMI_FreeSvrStatusObj);
    if (!status.data || !t.SMI_GetSvrStatus) return kLoginProtocolDigest;
    return ProtocolFromServerStatusRecord(t.SMI_GetSvrStatus(serverId, status.data), status.data);
}

int StoreServerGroupSettings(const char* serverId) {
    const SmiFunctionTable& t = GetSmiTable();
    SmiRecord group(t.SMI_CreateSvrGroup, t.SMI_FreeSvrGroup);
    // The tests run left to right, so the call is made only with a record and an entry point
    // present.
    if (!group.data || !t.SMI_GetSvrGroupByServerID || t.SMI_GetSvrGroupByServerID(serverId, group.data) != 0)
        return 0;
    const int isp = group.Text(smi::kGroupIspOffset, smi::kGroupIspSize) == "电信" ? 1 : 2;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteInt(13, "Server", "ISP", isp);
    cfg->WriteInt(13, "Server", "PrivateCloud", group.Int(smi::kGroupKindOffset) == smi::kGroupKindPrivateCloud ? 1 : 0);
    return isp;
}
