// ShellExecuteA: only web and mail links, existing folders and executables are opened; every
// start goes through the launcher with an argument vector.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>

#include "kernel/dospath.h"
#include "kernel/process_internal.h"
#include "kernel/text_gbk.h"
#include "plat/platform_ini.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace plat {

namespace {

constexpr size_t kMaxUrl = 2048;

win::HINSTANCE Result(int v) { return reinterpret_cast<win::HINSTANCE>(static_cast<uintptr_t>(v)); }

bool StartsWithNoCase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// The scheme of "scheme:..." (two letters at least, so that "C:\" is a drive), or "".
std::string SchemeOf(const char* s) {
    size_t i = 0;
    while (s[i] && (isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    if (s[i] != ':' || i < 2 || !isalpha(static_cast<unsigned char>(s[0]))) return "";
    return std::string(s, i);
}

bool CleanText(const char* s, size_t maxLen) {
    size_t n = strlen(s);
    if (n > maxLen) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

int ErrorToShell(win::DWORD e) {
    switch (e) {
        case win::ERROR_FILE_NOT_FOUND: return win::SE_ERR_FNF;
        case win::ERROR_PATH_NOT_FOUND:
        case win::ERROR_DIRECTORY: return win::SE_ERR_PNF;
        case win::ERROR_ACCESS_DENIED: return win::SE_ERR_ACCESSDENIED;
        case win::ERROR_NOT_ENOUGH_MEMORY: return win::SE_ERR_OOM;
        case win::ERROR_BAD_EXE_FORMAT: return 11;  // ERROR_BAD_FORMAT
        default: return e <= 32 ? static_cast<int>(e) : win::SE_ERR_NOASSOC;
    }
}

// How long a folder's opener is given to fail before it counts as started.
constexpr uint32_t kOpenerVerdictMs = 1500;

// The desktop opener with one argument. A child process object reaps it when it ends. For a
// folder its verdict is awaited, as a folder's open reports whether a file manager took it:
// an opener that ends with a failure at once (no file manager for folders) is reported as no
// association; one still running after the bound, or ended well, has opened the folder. A
// link's opener is not awaited: a browser it starts may keep it running for long.
int OpenWithDesktop(const std::string& target, bool awaitVerdict) {
    LaunchRequest req;
    req.program = "xdg-open";
    req.searchPath = true;
    req.argv = {"xdg-open", target};
    win::DWORD err = 0;
    std::shared_ptr<ProcessObject> opener = StartChild(req, "xdg-open", "xdg-open", &err);
    if (!opener) return ErrorToShell(err);
    if (!awaitVerdict) return 42;
    std::unique_lock<std::mutex> lk(WaitMutex());
    WaitUntil(lk, kOpenerVerdictMs, [&] { return opener->exited; });
    return opener->exited && opener->exitCode != 0 ? win::SE_ERR_NOASSOC : 42;
}

bool IsCompanionName(const char* file) {
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    std::string b = base;
    for (const auto& kv : PlatformIniSection("Companions"))
        if (!kv.second.empty() && strcasecmp(kv.first.c_str(), b.c_str()) == 0) return true;
    return false;
}

bool LooksExecutable(const std::string& dosName, const std::string& host) {
    size_t slash = dosName.find_last_of("\\/");
    std::string base = slash == std::string::npos ? dosName : dosName.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && strcasecmp(base.c_str() + dot, ".exe") != 0) return false;
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0;
}

int RunExecutable(const char* file, const char* parameters, const char* directory) {
    std::string cmd = std::string("\"") + file + "\"";
    if (parameters && *parameters) cmd += std::string(" ") + parameters;
    win::STARTUPINFOA si{};
    si.cb = sizeof si;
    win::PROCESS_INFORMATION pi{};
    if (!win::CreateProcessA(file, cmd.data(), nullptr, nullptr, win::FALSE, 0, nullptr,
                             directory && *directory ? directory : nullptr, &si, &pi))
        return ErrorToShell(win::GetLastError());
    win::CloseHandle(pi.hThread);
    win::CloseHandle(pi.hProcess);
    return 42;
}

}  // namespace
}  // namespace plat

namespace win {

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
    using namespace plat;
    bool open = !operation || !*operation || strcasecmp(operation, "open") == 0;
    bool explore = operation && strcasecmp(operation, "explore") == 0;
    if (!open && !explore) return Result(SE_ERR_NOASSOC);
    if (!file || !*file) return Result(SE_ERR_FNF);

    std::string scheme = SchemeOf(file);
    if (!scheme.empty()) {
        if (!open) return Result(SE_ERR_NOASSOC);
        bool web = strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0;
        bool mail = strcasecmp(scheme.c_str(), "mailto") == 0;
        if (!web && !mail) return Result(SE_ERR_NOASSOC);
        if (!CleanText(file, kMaxUrl)) return Result(SE_ERR_NOASSOC);
        const char* rest = file + scheme.size() + 1;
        if (web && (!StartsWithNoCase(rest, "//") || !rest[2])) return Result(SE_ERR_NOASSOC);
        if (mail && !*rest) return Result(SE_ERR_NOASSOC);
        return Result(OpenWithDesktop(GbkToUtf8(file), false));
    }

    if (!CleanText(file, MAX_PATH)) return Result(SE_ERR_NOASSOC);
    DWORD err = 0;
    std::string host = ResolveDosPath(file, Resolve::Existing, &err);
    if (host.empty()) {
        if (open && IsCompanionName(file)) return Result(RunExecutable(file, parameters, directory));
        return Result(err == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF);
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Result(SE_ERR_FNF);
    if (S_ISDIR(st.st_mode)) return Result(OpenWithDesktop(host, true));
    if (open && LooksExecutable(file, host)) return Result(RunExecutable(file, parameters, directory));
    return Result(SE_ERR_NOASSOC);
}

}  // namespace win
