// Kernel functions of the platform layer: handles and waits, time and time zones, threads,
// synchronisation, processes, modules, global memory, privileges and system information.
// The file, find and mapping functions come from win/fileapi.h.
#pragma once

#include "win/base.h"
#include "win/errors.h"
#if __has_include("win/fileapi.h")
#include "win/fileapi.h"
#endif

namespace win {

// ---- handles and waits -------------------------------------------------------------------
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;

// Closes any kernel handle (file, find, mapping, thread, process, event, mutex, token,
// snapshot). A running thread or process only loses this handle.
BOOL CloseHandle(HANDLE h);
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// Pseudo handles of the calling process and thread (never closed, valid only for the caller).
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

// ---- time ----------------------------------------------------------------------------------
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// Milliseconds of the platform clock, wrapping every 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq);  // 10,000,000
void GetSystemTime(SYSTEMTIME* st);                    // UTC
void GetLocalTime(SYSTEMTIME* st);                     // the process time zone (TZ)
void GetSystemTimeAsFileTime(FILETIME* ft);
// The host clock and zone are never changed: these fail with ERROR_PRIVILEGE_NOT_HELD.
BOOL SetSystemTime(const SYSTEMTIME* st);
BOOL SetLocalTime(const SYSTEMTIME* st);
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tzi);
BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tzi);

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
// tzi NULL = the process time zone with its rules for that date.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* utc,
                                     SYSTEMTIME* local);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* local,
                                     SYSTEMTIME* utc);

// ---- privileges ----------------------------------------------------------------------------
struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
static_assert(sizeof(LUID) == 8 && sizeof(LUID_AND_ATTRIBUTES) == 12 && sizeof(TOKEN_PRIVILEGES) == 16);

constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr const char* SE_SYSTEMTIME_NAME = "SeSystemtimePrivilege";
inline constexpr const char* SE_TIME_ZONE_NAME = "SeTimeZonePrivilege";
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid);
// Succeeds with last error ERROR_NOT_ALL_ASSIGNED: no privilege is ever granted.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState, DWORD* returnLength);

// ---- threads ---------------------------------------------------------------------------------
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, DWORD* threadId);
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* arg,
                         unsigned initFlags, unsigned* threadId);
[[noreturn]] void _endthreadex(unsigned code);
[[noreturn]] void ExitThread(DWORD code);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetThreadId(HANDLE thread);
// Best effort: THREAD_PRIORITY_IDLE puts the thread in SCHED_IDLE, the rest only records.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// A thread cannot be killed safely: it is marked abandoned, the call is logged, and the
// thread runs on until it returns. Its handle is signalled only when it has really ended.
BOOL TerminateThread(HANDLE thread, DWORD code);
// Sleep(0) yields. Under a fake clock a sleep ends when the clock has been advanced past its
// end or when the same time has passed on the host clock, whichever comes first; it never
// moves the fake clock itself.
void Sleep(DWORD ms);
BOOL SwitchToThread();

// ---- synchronisation -----------------------------------------------------------------------
// A recursive lock. The storage is opaque; use only the functions below.
struct CRITICAL_SECTION {
    alignas(8) unsigned char Opaque[48];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* cs);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spinCount);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Events and mutexes. A name makes the object shared within this process: a second
// create with the same name returns the same object and sets ERROR_ALREADY_EXISTS.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCSTR n) { return CreateEventA(sa, m, i, n); }
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL o, LPCSTR n) { return CreateMutexA(sa, o, n); }
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;

LONG InterlockedIncrement(LONG volatile* p);
LONG InterlockedDecrement(LONG volatile* p);
LONG InterlockedExchange(LONG volatile* p, LONG v);
LONG InterlockedExchangeAdd(LONG volatile* p, LONG v);
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand);
PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v);
PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand);

// ---- processes -----------------------------------------------------------------------------
struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;
using STARTUPINFO = STARTUPINFOA;
using LPSTARTUPINFO = STARTUPINFOA*;
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_ALL_ACCESS = 0x1F0FFF;

// Starts a program without a shell. The command line is split with the Windows argv rules;
// the program (application name, else the first word) is a DOS path resolved from the
// current folder ("X.exe" finds the binary "X"), or a name of the platform.ini
// [Companions] map. Only the given working folder, no inherited descriptors.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);
inline BOOL CreateProcess(LPCSTR a, LPSTR c, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL i,
                          DWORD f, LPVOID e, LPCSTR d, STARTUPINFOA* si, PROCESS_INFORMATION* pi) {
    return CreateProcessA(a, c, pa, ta, i, f, e, d, si, pi);
}
// Own children only.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
DWORD GetProcessId(HANDLE process);
[[noreturn]] void ExitProcess(UINT code);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size);

// ---- modules -------------------------------------------------------------------------------
// void (*)() is the one function pointer type GCC lets callers cast to any other silently.
using FARPROC = void (*)();
// Built-in modules first (msimg32, kernel32, psapi, dbghelp, gdiplus and those registered
// with plat::RegisterBuiltinModule), else "<name>.so" or "lib<name>.so" from the program
// folder (or the folder named in the path), matched case-insensitively.
HMODULE LoadLibraryA(LPCSTR name);
inline HMODULE LoadLibrary(LPCSTR name) { return LoadLibraryA(name); }
HMODULE GetModuleHandleA(LPCSTR name);  // NULL = the program itself
inline HMODULE GetModuleHandle(LPCSTR name) { return GetModuleHandleA(name); }
FARPROC GetProcAddress(HMODULE module, LPCSTR name);  // ordinals: NULL, ERROR_PROC_NOT_FOUND
BOOL FreeLibrary(HMODULE module);

// ---- global memory -------------------------------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// GMEM_MOVEABLE blocks are handles to lock; GMEM_FIXED blocks are their own pointer.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);  // NULL on success
SIZE_T GlobalSize(HGLOBAL mem);

// ---- system information --------------------------------------------------------------------
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using OSVERSIONINFO = OSVERSIONINFOA;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

DWORD GetVersion();  // Windows XP: 0x0A280105
BOOL GetVersionExA(OSVERSIONINFOA* info);
inline BOOL GetVersionEx(OSVERSIONINFOA* info) { return GetVersionExA(info); }
BOOL GetComputerNameA(LPSTR buffer, DWORD* size);
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);
void GlobalMemoryStatus(MEMORYSTATUS* status);
// Written to stderr as UTF-8 and kept for tests.
void OutputDebugStringA(LPCSTR text);
inline void OutputDebugString(LPCSTR text) { OutputDebugStringA(text); }

}  // namespace win
