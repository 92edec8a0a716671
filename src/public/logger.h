// Binding of the trade-journal logger library (vuziravo.dll): found or loaded at run time,
// its interface version checked, its entry points kept in one table.
#pragma once

namespace logger {

using GetDllVersionFn = int (*)();
using OpenFn = int (*)(const char* path, int mode, int* handle);
using CloseFn = void (*)(int handle);
using GetErrorMsgFn = const char* (*)(int code);
using LogFn = void (*)(int handle, int code, const char* text, int reserved1, int reserved2);
using LogsFn = void (*)(int handle, int code, const char** texts, int count, int reserved1,
                        int reserved2);

// The only interface version this program speaks.
constexpr int kLoggerVersion = 1;
// What Open answers when the library lacks its Open entry point.
constexpr int kLoggerErrorUnbound = -1;

}  // namespace logger

// The bound entry points, in binding order. Each is null until LoadLoggerDll succeeded. After
// a successful binding every pointer of the table is callable: an entry point the library
// lacks is replaced by a stand-in that does nothing (Open fails with kLoggerErrorUnbound,
// GetErrorMsg answers a fixed text) and says so once through OutputDebugStringA.
struct TradeLoggerApi {
    logger::GetDllVersionFn GetDllVersion = nullptr;
    logger::OpenFn Open = nullptr;
    logger::CloseFn Close = nullptr;
    logger::GetErrorMsgFn GetErrorMsg = nullptr;
    logger::LogFn Log = nullptr;
    logger::LogsFn Logs = nullptr;
};

// The process-wide table.
TradeLoggerApi& GetTradeLoggerApi();

// 1 when the library is bound (already loaded or loadable by name, with version 1), else 0
// and the table left unbound. The library is never unloaded; binding again re-reads it.
int LoadLoggerDll();

// Forgets the binding (tests).
void ResetTradeLoggerApi();

// The built-in stand-in of the logger library, registered as the module "vuziravo": a plain
// text journal, one record per line: "<code>|<field>|<field>...". Open with mode 1 appends to
// the file (created when missing); at most 64 journals are open at once.
void RegisterLoggerStandIn();
