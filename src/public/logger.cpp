/*
 * Binds the journal library at run time into one process-wide table of function pointers.
 * LoadLoggerDll finds the module, checks its version before it looks up any other symbol, and then
 * fills the table, putting a local fallback in each slot whose symbol is absent. Callers reach the
 * table through GetTradeLoggerApi and must load successfully first, because the pointers start out
 * null.
 */
#include "public/logger.h"

#include <cstdio>
#include <string>

#include "win/kernel.h"

namespace {

TradeLoggerApi g_api;

// One flag per optional entry point: the stand-in reports a missing one only the first time
// it is called.
bool g_reported[5];

void ReportMissingOnce(int slot, const char* name) {
    if (g_reported[slot]) return;
    g_reported[slot] = true;
    std::string text = std::string("logger library: entry point \"") + name +
                       "\" is missing; its calls are ignored\n";
    win::OutputDebugStringA(text.c_str());
}

int MissingOpen(const char*, int, int* handle) {
    ReportMissingOnce(0, "Open");
    // Gives the caller a defined handle, 0, even though the open failed.
    if (handle) *handle = 0;
    return logger::kLoggerErrorUnbound;
}
void MissingClose(int) { ReportMissingOnce(1, "Close"); }
const char* MissingGetErrorMsg(int) {
    ReportMissingOnce(2, "GetErrorMsg");
    return "日志库缺少接口";
}
void MissingLog(int, int, const char*, int, int) { ReportMissingOnce(3, "Log"); }
void MissingLogs(int, int, const char**, int, int, int) { ReportMissingOnce(4, "Logs"); }

template <typename Fn>
Fn Bind(win::HMODULE module, const char* name, Fn fallback) {
    win::FARPROC proc = win::GetProcAddress(module, name);
    // The cast is unchecked, so Fn has to match the signature the library exports under that name.
    return proc ? reinterpret_cast<Fn>(proc) : fallback;
}

}  // namespace

TradeLoggerApi& GetTradeLoggerApi() { return g_api; }

void ResetTradeLoggerApi() {
    g_api = TradeLoggerApi{};
    for (bool& r : g_reported) r = false;
}

int LoadLoggerDll() {
    win::HMODULE module = win::GetModuleHandleA("vuziravo.dll");
    if (!module) module = win::LoadLibraryA("vuziravo.dll");
    if (!module) return 0;
    auto version = reinterpret_cast<logger::GetDllVersionFn>(win::GetProcAddress(module, "GetDllVersion"));
    if (!version || version() != logger::kLoggerVersion) {
        ResetTradeLoggerApi();
        return 0;
    }
    // A new binding may lack other entry points, so each fallback may report once again.
    for (bool& r : g_reported) r = false;
    g_api.GetDllVersion = version;
    g_api.Open = Bind<logger::OpenFn>(module, "Open", MissingOpen);
    g_api.Close = Bind<logger::CloseFn>(module, "Close", MissingClose);
    g_api.GetErrorMsg = Bind<logger::GetErrorMsgFn>(module, "GetErrorMsg", MissingGetErrorMsg);
    g_api.Log = Bind<logger::LogFn>(module, "Log", MissingLog);
    g_api.Logs = Bind<logger::LogsFn>(module, "Logs", MissingLogs);
    return 1;
}
