// Binding of the server-manager library (SvrMgrInterface.dll): server groups, real-time data
// servers, their dynamic state and the server in use. It is found or loaded at run time, its
// interface version checked, and its SMI_* entry points kept in one table. Callers test the
// table's SMI_Initialize before any server-manager step; null means "not bound".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smi {

// The only interface version this program speaks.
constexpr int kInterfaceVersion = 1;
// The library's name as the program loads it.
constexpr const char* kLibraryName = "SvrMgrInterface.dll";

// Record sizes and the fields the program reads, at these byte offsets.
constexpr size_t kSvrSize = 2312;          // SMI_RTDataSvr
constexpr size_t kSvrNameOffset = 0;       // display name, NUL-terminated
constexpr size_t kSvrIdOffset = 256;       // server id, NUL-terminated
constexpr size_t kSvrTextSize = 256;
constexpr size_t kGroupSize = 1309;        // SMI_SvrGroup
constexpr size_t kGroupNameOffset = 1024;  // group name
constexpr size_t kGroupIspOffset = 1280;   // network (ISP) name
constexpr size_t kGroupIspSize = 21;
constexpr size_t kGroupKindOffset = 1301;  // int32, 2 = private cloud
constexpr int32_t kGroupKindPrivateCloud = 2;
constexpr size_t kStatusSize = 1036;       // SMI_SvrStatus
constexpr size_t kStatusSpeedOffset = 1024;
constexpr size_t kStatusCapacityOffset = 1028;
constexpr size_t kStatusLoadOffset = 1032;

using GetInterfaceVersionFn = int (*)();
using InitializeFn = int (*)(const char* programFolder);
using FinalizeFn = int (*)();
using CreateObjFn = void* (*)();
using FreeObjFn = void (*)(void* object);
using CreateArrayFn = void* (*)(int count);
using ReloadAllDataFn = int (*)();
using GetSvrGroupsCountFn = int (*)(int kind);
using GetSvrGroupsFn = int (*)(int kind, void* groups, int count);
using GetRTDataSvrCountFn = int (*)(const void* group);
using GetRTDataSvrsFn = int (*)(const void* group, void* servers, int count);
using GetSvrGroupByServerIDFn = int (*)(const char* serverId, void* group);
using ReloadDynDataFn = int (*)();
using UpdateSvrDynDataFn = int (*)(const char* serverId, const void* status);
using SaveDynDataFn = int (*)();
using ReqRTDataSvrFn = int (*)(const char* serverId, void* server);
using ChangeRTDataSvrFn = int (*)(const char* currentId, void* server);
using CheckIntoRTDataSvrFn = int (*)(const char* serverId);
using QueryCurrentRTDataSvrFn = int (*)(void* server);
using ReportSvrNotUsableFn = int (*)(const char* serverId, int reason);
using ClearSpeedReportFn = int (*)(int kind);
using SvrSpeedTestFn = int (*)(const char* serverId);
using GetSvrStatusFn = int (*)(const char* serverId, void* status);
using BreakSpeedTestFn = int (*)();
using GetMacAddressFn = int (*)(char* buffer, int size);
using GetProxyInfoFn = int (*)(void* info);
using UpdateProxyInfoFn = int (*)(const void* info);

}  // namespace smi

// The bound entry points, in binding order; an entry the library does not export stays null.
struct SmiFunctionTable {
    smi::GetInterfaceVersionFn SMI_GetInterfaceVersion = nullptr;
    smi::InitializeFn SMI_Initialize = nullptr;
    smi::FinalizeFn SMI_Finalize = nullptr;
    smi::CreateObjFn SMI_CreateSvrGroup = nullptr;
    smi::FreeObjFn SMI_FreeSvrGroup = nullptr;
    smi::CreateArrayFn SMI_CreateSvrGroupArray = nullptr;
    smi::FreeObjFn SMI_FreeSvrGroupArray = nullptr;
    smi::CreateObjFn SMI_CreateRTDataSvrObj = nullptr;
    smi::FreeObjFn SMI_FreeRTDataSvrObj = nullptr;
    smi::CreateArrayFn SMI_CreateRTDataSvrObjArray = nullptr;
    smi::FreeObjFn SMI_FreeRTDataSvrObjArray = nullptr;
    smi::CreateObjFn SMI_CreateSvrStatusObj = nullptr;
    smi::FreeObjFn SMI_FreeSvrStatusObj = nullptr;
    smi::CreateObjFn SMI_CreateProxyInfo = nullptr;
    smi::FreeObjFn SMI_FreeProxyInfo = nullptr;
    smi::ReloadAllDataFn SMI_ReloadAllData = nullptr;
    smi::GetSvrGroupsCountFn SMI_GetSvrGroupsCount = nullptr;
    smi::GetSvrGroupsFn SMI_GetSvrGroups = nullptr;
    smi::GetRTDataSvrCountFn SMI_GetRTDataSvrCount = nullptr;
    smi::GetRTDataSvrsFn SMI_GetRTDataSvrs = nullptr;
    smi::GetSvrGroupByServerIDFn SMI_GetSvrGroupByServerID = nullptr;
    smi::ReloadDynDataFn SMI_ReloadDynData = nullptr;
    smi::UpdateSvrDynDataFn SMI_UpdateSvrDynData = nullptr;
    smi::SaveDynDataFn SMI_SaveDynData = nullptr;
    smi::ReqRTDataSvrFn SMI_ReqRTDataSvr = nullptr;
    smi::ChangeRTDataSvrFn SMI_ChangeRTDataSvr = nullptr;
    smi::CheckIntoRTDataSvrFn SMI_CheckIntoRTDataSvr = nullptr;
    smi::QueryCurrentRTDataSvrFn SMI_QueryCurrentRTDataSvr = nullptr;
    smi::ReportSvrNotUsableFn SMI_ReportSvrNotUsable = nullptr;
    smi::ClearSpeedReportFn SMI_ClearSpeedReport = nullptr;
    smi::SvrSpeedTestFn SMI_SvrSpeedTest = nullptr;
    smi::GetSvrStatusFn SMI_GetSvrStatus = nullptr;
    smi::BreakSpeedTestFn SMI_BreakSpeedTest = nullptr;
    smi::GetMacAddressFn SMI_GetMacAddress = nullptr;
    smi::GetProxyInfoFn SMI_GetProxyInfo = nullptr;
    smi::UpdateProxyInfoFn SMI_UpdateProxyInfo = nullptr;
};
constexpr int kSmiEntryPointCount = 36;

// The process-wide table.
SmiFunctionTable& GetSmiTable();

// One object of the library (a server, group or status record), made and freed by its own
// functions; empty when either is missing or the making fails.
struct SmiRecord {
    SmiRecord(smi::CreateObjFn create, smi::FreeObjFn release) : free(release) {
        if (create && release) data = static_cast<char*>(create());
    }
    ~SmiRecord() {
        if (data) free(data);
    }
    SmiRecord(const SmiRecord&) = delete;
    SmiRecord& operator=(const SmiRecord&) = delete;
    // A text field, cut after its last whole GBK character.
    std::string Text(size_t offset, size_t width) const;
    int32_t Int(size_t offset) const;
    char* data = nullptr;
    smi::FreeObjFn free;
};

// The login protocol the chosen server gets from its status (2 without a status object).
int ServerProtocolOf(const char* serverId);
// Server.ini [Server] ISP (1 for a "电信" group, else 2) and PrivateCloud of the server's group;
// the ISP written, or 0 when the group is not known (nothing written).
int StoreServerGroupSettings(const char* serverId);
// True when the table holds SMI_Initialize, i.e. the binding succeeded.
bool IsSvrMgrBound();

// Binds SvrMgrInterface.dll (the one already loaded in the process, else loaded by name;
// the built-in stand-in answers that name). False when it cannot be loaded, lacks
// SMI_GetInterfaceVersion or reports another version than 1: the table then holds nothing.
// Otherwise the other 35 entry points are resolved by name; the missing ones stay null and
// are reported once through OutputDebugStringA. The library is never unloaded.
bool LoadSvrMgrInterface();
// The same for a library of another name (tests).
bool BindSvrMgrLibrary(const char* libraryName);
// Names the last successful binding could not resolve.
std::vector<std::string> SmiMissingEntryPoints();
// Forgets the binding (tests).
void ResetSvrMgrInterface();

// The built-in server-manager library, registered as the module "SvrMgrInterface".
//
// Its server lists come from "<program folder>\SvrMgr.ini", read by SMI_Initialize and
// SMI_ReloadAllData (SMI_ReloadDynData re-reads only the status values):
//   [Groups]      Count=<n>
//   [Group<i>]    Name=<group name>  ISP=<network name, "电信" or other>  Kind=<int, 2 = private
//                 cloud>  Servers=<id>,<id>,...          (i = 1..n, listed in this order)
//   [Server <id>] Name=<display name>  Address=<host>  Port=<port, default 13792>
//                 Capacity=<int, default 0>  Load=<int, default 0>  Speed=<int, default 0>
//   [Options]     MACAddr=<text answered by SMI_GetMacAddress; none: it fails>
// A server is named by its id or by "host:port". SMI_CheckIntoRTDataSvr makes it the server
// in use and writes its address and port into Server.ini [Server] Address and Port (through
// the configuration store), so that the next login goes there. SMI_ReportSvrNotUsable marks a
// server failed; SMI_ChangeRTDataSvr gives the next listed server after the given one that is
// neither failed nor the given one (non-zero when there is none); SMI_ReqRTDataSvr gives the
// named server, or with an empty name the one in use, else the first one not failed.
// Registering again does nothing more.
void RegisterSvrMgrStandIn();

// A server text of the form "host:port" split into its parts; false for anything else (a
// host of 1 to 253 characters of letters, digits, '.', '-' and '_', a port of 1 to 65535).
bool ParseServerHostPort(const char* text, std::string* host, uint16_t* port);
