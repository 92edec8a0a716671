// The crash handler: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack, plus
// std::terminate, write a text report "<program folder>/dump/<exe>_<yyyymmddHHMMSS>.dmp", hand
// its path to the crash reporter and end the process with the low byte of the Windows
// exception code. Everything the handler needs is prepared when it is armed; the handler
// itself only makes async-signal-safe calls. This file uses nothing but the C library, so the
// crash test's children can be built from it without the sanitizers.
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include "plat/crash.h"
#include "win/exception.h"

// Turns a fatal signal or an uncaught C++ exception into a text report and an exit status. Arm
// works out the paths and the time zone offset in advance, stores them in g_armed and installs the
// handlers. OnSignal and OnTerminate both end in Crash, which writes the report with the small Put
// and Append helpers, passes its path to the current reporter and exits without returning.
// SetUnhandledExceptionFilter is the switch: a non-null filter arms, null disarms. The program
// path override must be set before arming, because Arm is what reads it.
extern char** environ;

namespace plat {

namespace {

// Arm and Disarm both walk this list. A signal added here also needs a case in CodeOf, or it is
// reported with the code used for an abort.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Plain fixed-size buffers, so that the handler can read them without allocating memory.
struct Armed {
    char dumpFolder[4096] = {};
    char exeBase[256] = {};
    char crashmsg[4096] = {};
    long tzOffset = 0;  // seconds east of UTC when armed
    bool fullMemory = false;
};
Armed g_armed;
std::atomic<bool> g_on{false};
// Counts entries into Crash. It is never reset, since the first entry ends the process.
std::atomic<int> g_inside{0};
// Kept only so that SetUnhandledExceptionFilter can return the previous value; Crash does not call
// it.
win::LPTOP_LEVEL_EXCEPTION_FILTER g_filter = nullptr;
std::terminate_handler g_prevTerminate = nullptr;
ICrashReporter* g_reporter = nullptr;
std::string g_programOverride;
// After a stack overflow the normal stack has no room for a handler, so the signal handlers run on
// this buffer.
alignas(16) char g_altStack[128 * 1024];

// ---- async-signal-safe output --------------------------------------------------------------
void Put(int fd, const char* s) {
    size_t n = std::strlen(s);
    while (n > 0) {
        // write may accept only part of the text, so the loop goes on from where it stopped. An
        // error or a zero result drops the rest.
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
// Digits are produced lowest first and then reversed. 5 with minDigits 8 gives 0x00000005, and 0
// with the default gives 0x0. minDigits must not exceed the 32 characters of buf.
void PutHex(int fd, unsigned long long v, int minDigits = 1) {
    char buf[32];
    int i = 0;
    do {
        buf[i++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v || i < minDigits);
    char out[36] = "0x";
    int k = 2;
    while (i) out[k++] = buf[--i];
    out[k] = 0;
    Put(fd, out);
}
void PutDec(int fd, long long v) {
    char buf[24];
    int i = 0;
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
    // does not fit the signed type.
    unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        buf[i++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    char out[26];
    int k = 0;
    if (neg) out[k++] = '-';
    while (i) out[k++] = buf[--i];
    out[k] = 0;
    Put(fd, out);
}
// Text that does not fit is cut off, and the result stays terminated. dst must already hold a
// terminated string.
void Append(char* dst, size_t cap, const char* s) {
    size_t n = std::strlen(dst);
    while (*s && n + 1 < cap) dst[n++] = *s++;
    dst[n] = 0;
}
// Writes exactly width digits: 7 with width 2 gives 07, while higher digits are dropped. width
// must be below 16 and v not negative.
void AppendNum(char* dst, size_t cap, long v, int width) {
    char buf[16];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    buf[width] = 0;
    Append(dst, cap, buf);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long z, long* y, long* m, long* d) {
    // Shifts the origin to 1 March of year 0, so that a leap day falls at the end of a counted
    // year. Day 0 becomes 719468, which is era 4 and day 135080 of that 400-year era.
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    // Removes the leap days before dividing by 365. For day 135080 this is (135080 - 92 + 3 - 0) /
    // 365 = 369, so yy is 1969.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long yy = yoe + era * 400;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. In the same example doy is 306 and mp is 10, which gives day 1
    // and month 1; January and February belong to the next civil year, so the year becomes 1970.
    long mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yy + (*m <= 2);
}

const char* CodeName(win::DWORD code) {
    switch (code) {
        case win::EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case win::EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer divide by zero";
        case win::EXCEPTION_INT_OVERFLOW: return "integer overflow";
        case win::EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point divide by zero";
        case win::EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        default: return "abort";
    }
}

win::DWORD CodeOf(int sig, int siCode) {
    switch (sig) {
        case SIGSEGV:
        case SIGBUS: return win::EXCEPTION_ACCESS_VIOLATION;
        case SIGFPE:
            if (siCode == FPE_INTOVF) return win::EXCEPTION_INT_OVERFLOW;
            if (siCode == FPE_FLTDIV) return win::EXCEPTION_FLT_DIVIDE_BY_ZERO;
            // Other SIGFPE causes, such as an invalid floating-point operation, are also reported
            // as an integer divide by zero.
            return win::EXCEPTION_INT_DIVIDE_BY_ZERO;
        case SIGILL: return win::EXCEPTION_ILLEGAL_INSTRUCTION;
        default: return win::STATUS_STACK_BUFFER_OVERRUN;
    }
}

// Shared end of both crash paths. A null pc prints "(none)" as the faulting function, and a null
// what leaves out the Cause line.
[[noreturn]] void Crash(int sig, int siCode, const void* faultAddr, const void* pc, const char* what) {
    if (g_inside.fetch_add(1) != 0) {
        // Another thread is writing the report and will end the process.
        for (;;) ::pause();
    }
    const win::DWORD code = CodeOf(sig, siCode);
    char path[4500] = {};
    ::mkdir(g_armed.dumpFolder, 0755);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long local = static_cast<long>(now.tv_sec) + g_armed.tzOffset;
    // Rounds down for times before 1970 too: local = -1 gives day -1 and secs = 86399, where plain
    // division would give day 0 and a negative time.
    long days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    long secs = local - days * 86400, y, mo, d;
    CivilFromDays(days, &y, &mo, &d);
    Append(path, sizeof(path), g_armed.dumpFolder);
    Append(path, sizeof(path), "/");
    Append(path, sizeof(path), g_armed.exeBase);
    Append(path, sizeof(path), "_");
    AppendNum(path, sizeof(path), y, 4);
    AppendNum(path, sizeof(path), mo, 2);
    AppendNum(path, sizeof(path), d, 2);
    AppendNum(path, sizeof(path), secs / 3600, 2);
    AppendNum(path, sizeof(path), secs / 60 % 60, 2);
    AppendNum(path, sizeof(path), secs % 60, 2);
    Append(path, sizeof(path), ".dmp");
    // The name is only exact to the second, so a second crash of the same program within that
    // second overwrites the first report.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        Put(fd, "Crash report\n");
        Put(fd, "Exception code: ");
        PutHex(fd, code, 8);
        Put(fd, " (");
        Put(fd, CodeName(code));
        Put(fd, ")\n");
        if (what) {
            Put(fd, "Cause: ");
            Put(fd, what);
            Put(fd, "\n");
        }
        Put(fd, "Signal: ");
        PutDec(fd, sig);
        Put(fd, " code ");
        PutDec(fd, siCode);
        Put(fd, "\nFault address: ");
        PutHex(fd, reinterpret_cast<unsigned long long>(faultAddr));
        Put(fd, "\nInstruction address: ");
        PutHex(fd, reinterpret_cast<unsigned long long>(pc));
        Put(fd, "\nFaulting function: ");
        if (pc) {
            void* frame = const_cast<void*>(pc);
            ::backtrace_symbols_fd(&frame, 1, fd);
        } else {
            Put(fd, "(none)\n");
        }
        Put(fd, "Thread: ");
        PutDec(fd, static_cast<long long>(::syscall(SYS_gettid)));
        Put(fd, "\nProcess: ");
        PutDec(fd, ::getpid());
        Put(fd, "\nExit status: ");
        // An access violation, 0xC0000005, ends with status 5, and an integer divide by zero,
        // 0xC0000094, with 148.
        PutDec(fd, static_cast<long long>(code & 0xFF));
        Put(fd, " (the low byte of the exception code: exit statuses are 8 bits)\n");
        if (g_armed.fullMemory) Put(fd, "Full memory was asked for; this report holds no memory contents.\n");
        Put(fd, "Backtrace:\n");
        void* frames[64];
        int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, fd);
        Put(fd, "Memory map:\n");
        int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char buf[4096];
            ssize_t r;
            while ((r = ::read(maps, buf, sizeof(buf))) > 0)
                if (::write(fd, buf, static_cast<size_t>(r)) != r) break;
            ::close(maps);
        }
        ::fsync(fd);
        ::close(fd);
    } else {
        // The reporter is still called when no report could be opened, and then gets an empty
        // path.
        path[0] = 0;
    }
    crashReporter().reportCrash(path);
    ::_exit(static_cast<int>(code & 0xFF));
}

void OnSignal(int sig, siginfo_t* info, void* uctx) {
    const void* pc = nullptr;
#if defined(__x86_64__)
    if (uctx) pc = reinterpret_cast<const void*>(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    if (uctx) pc = reinterpret_cast<const void*>(static_cast<ucontext_t*>(uctx)->uc_mcontext.pc);
#endif
    const void* addr = nullptr;
    // si_addr is meaningful only for these fault signals. For SIGABRT the same bytes of siginfo_t
    // hold other data, so the address stays null.
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) addr = info ? info->si_addr : nullptr;
    Crash(sig, info ? info->si_code : 0, addr, pc, sig == SIGABRT ? "abort" : nullptr);
}

void OnTerminate() { Crash(SIGABRT, 0, nullptr, nullptr, "uncaught C++ exception"); }

// Starts the crashmsg program found beside the executable, with the report path as its only
// argument. The parent does not wait for it, because Crash exits right afterwards.
class DefaultReporter final : public ICrashReporter {
public:
    void reportCrash(const char* hostReportPath) override {
        if (!g_armed.crashmsg[0]) return;
        pid_t pid = ::fork();
        if (pid == 0) {
            char* argv[] = {g_armed.crashmsg, const_cast<char*>(hostReportPath), nullptr};
            ::execve(g_armed.crashmsg, argv, environ);
            ::_exit(127);
        }
    }
};

class SilentReporter final : public ICrashReporter {
public:
    void reportCrash(const char* hostReportPath) override {
        Put(2, "crash report: ");
        Put(2, hostReportPath);
        Put(2, "\n");
    }
};

std::string ProgramPath() {
    if (!g_programOverride.empty()) return g_programOverride;
    char buf[4096];
    // readlink does not terminate its result, so the string is built from the returned length. On
    // failure the path is empty, and Arm falls back to the folder "." and the name "program".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The folder "dump" under folder, reusing an existing entry of another case.
std::string DumpFolder(const std::string& folder) {
    std::string name = "dump";
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (::strcasecmp(e->d_name, "dump") == 0) {
                name = e->d_name;
                break;
            }
        ::closedir(d);
    }
    return folder + "/" + name;
}

void Copy(char* dst, size_t cap, const std::string& s) {
    size_t n = std::min(s.size(), cap - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

void Arm() {
    std::string exe = ProgramPath();
    // For /opt/app/tool.exe the folder is /opt/app and the base name is tool.
    std::string folder = exe.substr(0, exe.find_last_of('/') == std::string::npos ? 0 : exe.find_last_of('/'));
    if (folder.empty()) folder = ".";
    std::string base = exe.substr(exe.find_last_of('/') + 1);
    // A dot in first place is not taken as an extension, so .tool keeps its whole name.
    if (auto dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    Copy(g_armed.dumpFolder, sizeof(g_armed.dumpFolder), DumpFolder(folder));
    Copy(g_armed.exeBase, sizeof(g_armed.exeBase), base.empty() ? "program" : base);
    Copy(g_armed.crashmsg, sizeof(g_armed.crashmsg), folder + "/crashmsg");
    time_t t = ::time(nullptr);
    struct tm lt{};
    ::localtime_r(&t, &lt);
    // Converting to local time is not async-signal-safe, so the handler only adds this offset. A
    // clock change after arming is not reflected in report names.
    g_armed.tzOffset = lt.tm_gmtoff;
    // backtrace() loads libgcc on first use, which is not safe inside a handler.
    void* warm[2];
    ::backtrace(warm, 2);
    // An alternate stack belongs to the thread that sets it, here the one that arms.
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = OnSignal;
    // SA_RESETHAND puts the default action back on entry, so the same signal raised again ends the
    // process instead of re-entering the handler.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    g_prevTerminate = std::set_terminate(OnTerminate);
    g_on = true;
}

void Disarm() {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    // Sets the default actions, not whatever handlers were there before arming.
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    std::set_terminate(g_prevTerminate);
    g_on = false;
}

}  // namespace

// The pointer is not owned and must stay valid while set; null brings back the default reporter.
void setCrashReporter(ICrashReporter* reporter) { g_reporter = reporter; }

ICrashReporter& crashReporter() {
    static DefaultReporter def;
    return g_reporter ? *g_reporter : def;
}

ICrashReporter& silentCrashReporter() {
    static SilentReporter silent;
    return silent;
}

// Empty until the handler is armed for the first time.
std::string crashMessageProgram() { return g_armed.crashmsg; }

void setCrashProgramPath(const std::string& hostExe) { g_programOverride = hostExe; }

// Read at crash time, so it takes effect without arming again. It only adds a line to the report.
void setCrashDumpFullMemory(bool on) { g_armed.fullMemory = on; }

}  // namespace plat

namespace win {

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    LPTOP_LEVEL_EXCEPTION_FILTER prev = plat::g_filter;
    plat::g_filter = filter;
    if (filter) plat::Arm();
    else if (plat::g_on) plat::Disarm();
    return prev;
}

}  // namespace win
