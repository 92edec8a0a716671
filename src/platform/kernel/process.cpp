// CreateProcessA and the process functions over posix_spawn. Only children of this process
// can be opened, waited for, terminated or listed.
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include "kernel/dospath.h"
#include "kernel/process_internal.h"
#include "plat/platform_ini.h"
#include "win/kernel.h"

extern char** environ;

namespace plat {

namespace {

win::DWORD ErrnoToError(int e) {
    switch (e) {
        case ENOENT: return win::ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return win::ERROR_DIRECTORY;
        case EACCES:
        case EPERM: return win::ERROR_ACCESS_DENIED;
        case ENOEXEC: return win::ERROR_BAD_EXE_FORMAT;
        case ENOMEM:
        case EAGAIN: return win::ERROR_NOT_ENOUGH_MEMORY;
        case E2BIG: return win::ERROR_INVALID_PARAMETER;
        default: return win::ERROR_INVALID_FUNCTION;
    }
}

// The production launcher: posix_spawn, no shell, descriptors above 2 closed, signal
// dispositions and mask reset for the child.
class PosixLauncher final : public IShellLauncher {
public:
    LaunchResult launch(const LaunchRequest& r) override {
        LaunchResult res;
        // Both arrays borrow the request's strings, so r must stay unchanged until the spawn call
        // returns, and both need a closing null pointer.
        std::vector<char*> argv;
        for (const auto& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
        if (argv.empty()) argv.push_back(const_cast<char*>(r.program.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : r.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        if (!r.workdir.empty()) posix_spawn_file_actions_addchdir_np(&fa, r.workdir.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // The mask and the default set take effect only through the flags set below. Without them
        // the child would inherit signals this process blocks or ignores, since both survive exec.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        char** env = r.ownEnv ? envp.data() : environ;
        // Both calls return the error number instead of setting errno, which is why rc goes to
        // ErrnoToError.
        int rc = r.searchPath ? posix_spawnp(&pid, r.program.c_str(), &fa, &attr, argv.data(), env)
                              : posix_spawn(&pid, r.program.c_str(), &fa, &attr, argv.data(), env);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            res.error = ErrnoToError(rc);
            return res;
        }
        res.pid = pid;
        return res;
    }
};

PosixLauncher g_posix;
std::atomic<IShellLauncher*> g_launcher{&g_posix};

// Guards Table(), StartOrder() and the list of recorded children kept in StartChild. Where
// WaitMutex() is needed too, this one is taken first; the opposite order could deadlock.
std::mutex g_tableMu;
// Holds weak references, so the table does not keep a process object alive: lock() gives null once
// the last handle, reaper or other owner has let go.
std::map<int, std::weak_ptr<ProcessObject>>& Table() {
    static auto* t = new std::map<int, std::weak_ptr<ProcessObject>>();
    return *t;
}
std::vector<std::weak_ptr<ProcessObject>>& StartOrder() {
    static auto* v = new std::vector<std::weak_ptr<ProcessObject>>();
    return *v;
}

// The first end recorded wins, and a code stored by TerminateProcess outranks the one passed in.
// After TerminateProcess(h, 7) the SIGKILL makes Reap pass 128 + 9 = 137, but exitCode stays 7.
// Call it without WaitMutex() held.
void MarkExited(ProcessObject& p, win::DWORD code) {
    std::lock_guard<std::mutex> lk(WaitMutex());
    if (p.exited) return;
    p.exitCode = p.terminated ? p.exitCode : code;
    p.exited = true;
    NotifyWaitersLocked();
}

// Blocks in waitpid on a detached thread of its own, which also keeps the ended child from staying
// a zombie.
void Reap(std::shared_ptr<ProcessObject> p) {
    int st = 0;
    pid_t r;
    do {
        r = waitpid(p->pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    win::DWORD code = 0;
    // A normal exit gives its status, a signal 128 plus its number, and a failed waitpid leaves 0.
    if (r == p->pid) {
        if (WIFEXITED(st))
            code = static_cast<win::DWORD>(WEXITSTATUS(st));
        else if (WIFSIGNALED(st))
            code = 128u + static_cast<win::DWORD>(WTERMSIG(st));
    }
    MarkExited(*p, code);
}

// One shared object stands for this process. Nothing marks it exited, so GetExitCodeProcess
// reports it as STILL_ACTIVE.
std::shared_ptr<ProcessObject> SelfObject() {
    static auto self = [] {
        auto p = std::make_shared<ProcessObject>();
        p->pid = getpid();
        p->self = true;
        return p;
    }();
    return self;
}

// A dot counts only after the last separator: "C:\v1.2\tool" has no extension, while "tool.exe"
// and even "tool." have one.
bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string BaseName(const std::string& path) {
    size_t k = path.find_last_of("\\/");
    return k == std::string::npos ? path : path.substr(k + 1);
}

// Follows symbolic links and writes *err only on failure. A regular file without execute
// permission is reported as a bad program format, not as denied access.
bool IsExecutableFile(const std::string& host, win::DWORD* err) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        *err = win::ERROR_FILE_NOT_FOUND;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *err = win::ERROR_ACCESS_DENIED;
        return false;
    }
    if (!S_ISREG(st.st_mode) || access(host.c_str(), X_OK) != 0) {
        *err = win::ERROR_BAD_EXE_FORMAT;
        return false;
    }
    return true;
}

// Advances *i by one or two bytes; it must be below s.size() on entry. The second byte of a GBK
// pair can be 0x5C, the code of a backslash, and copying the pair together keeps SplitCommandLine
// from reading it as an escape.
void AppendByte(std::string* out, const std::string& s, size_t* i) {
    unsigned char c = static_cast<unsigned char>(s[*i]);
    out->push_back(s[(*i)++]);
    if (c >= 0x81 && c <= 0xFE && *i < s.size()) out->push_back(s[(*i)++]);  // GBK pair whole
}

}  // namespace

IShellLauncher& shellLauncher() { return *g_launcher.load(); }
// The launcher is borrowed, so it must outlive its use; null brings back g_posix.
void setShellLauncher(IShellLauncher* launcher) { g_launcher.store(launcher ? launcher : &g_posix); }

std::vector<std::string> SplitCommandLine(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0, n = s.size();
    auto blank = [&](size_t k) { return s[k] == ' ' || s[k] == '\t'; };
    // The program name: no escapes, quotes only group.
    while (i < n && blank(i)) ++i;
    if (i >= n) return out;
    {
        std::string prog;
        // Backslashes mean nothing here, so a name ending in a backslash before its closing quote
        // stays whole. A missing closing quote takes the rest of the line.
        if (s[i] == '"') {
            ++i;
            while (i < n && s[i] != '"') AppendByte(&prog, s, &i);
            if (i < n) ++i;
        } else {
            while (i < n && !blank(i)) AppendByte(&prog, s, &i);
        }
        out.push_back(prog);
    }
    for (;;) {
        while (i < n && blank(i)) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = s[i];
            if (c == '\\') {
                size_t k = 0;
                while (i < n && s[i] == '\\') {
                    ++k;
                    ++i;
                }
                // Backslashes are special only before a quote. Two before it give one backslash
                // and leave the quote to open or close a group; three give one backslash and a
                // literal quote. In C:\a\b they stay as written.
                if (i < n && s[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg.push_back('"');  // "" inside quotes is a literal quote
                    i += 2;
                } else {
                    // The quote itself is dropped, so a"b c"d becomes the one argument ab cd, and
                    // "" alone an empty one.
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && blank(i)) {
                break;
            } else {
                AppendByte(&arg, s, &i);
            }
        }
        out.push_back(arg);
    }
    return out;
}

// A [Companions] entry takes precedence over the path itself. The two names are filled in only on
// success, and either pointer may be null.
std::string ResolveProgram(const std::string& dosProgram, win::DWORD* err, std::string* dosImage,
                           std::string* exeName) {
    std::string base = BaseName(dosProgram);
    if (base.empty()) {
        *err = win::ERROR_FILE_NOT_FOUND;
        return "";
    }
    // Lets a request for "tool" match an entry "tool" or "tool.exe"; a request for "tool.exe"
    // matches just the latter.
    std::string asked = HasExtension(base) ? base : base + ".exe";
    std::string host;
    // The companion map names Linux executables for Windows program names.
    for (const auto& kv : PlatformIniSection("Companions")) {
        if (kv.second.empty()) continue;
        if (strcasecmp(kv.first.c_str(), base.c_str()) == 0 || strcasecmp(kv.first.c_str(), asked.c_str()) == 0) {
            host = kv.second[0] == '/' ? kv.second : ProgramFolderHost() + kv.second;
            break;
        }
    }
    if (host.empty()) {
        win::DWORD e = 0;
        host = ResolveDosPath(dosProgram.c_str(), Resolve::Existing, &e);
        if (host.empty()) {
            *err = e == win::ERROR_PATH_NOT_FOUND ? win::ERROR_PATH_NOT_FOUND : win::ERROR_FILE_NOT_FOUND;
            return "";
        }
    }
    if (!IsExecutableFile(host, err)) return "";
    // The image path comes from the file that runs, the exe name from what was asked: "tool"
    // mapped to an extensionless file "run" gives an image ending in "run.exe" and the name
    // "tool.exe".
    std::string dos = HostToDos(host);
    if (!HasExtension(BaseName(dos))) dos += ".exe";
    if (dosImage) *dosImage = dos;
    if (exeName) *exeName = asked;
    return host;
}

// Launches first, then registers the object, then arranges how its end becomes known: a reaper
// thread for a real child, MarkExited at once or FinishRecordedChild later for a recorded one.
std::shared_ptr<ProcessObject> StartChild(const LaunchRequest& request, const std::string& dosImage,
                                          const std::string& exeName, win::DWORD* err) {
    LaunchResult r = shellLauncher().launch(request);
    if (r.pid <= 0) {
        *err = r.error ? r.error : win::ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    auto p = std::make_shared<ProcessObject>();
    p->pid = r.pid;
    p->recorded = r.recorded;
    p->dosImage = dosImage;
    p->exeName = exeName;
    {
        std::lock_guard<std::mutex> lk(g_tableMu);
        // Replaces a stale entry when the system hands out a pid again.
        Table()[p->pid] = p;
        auto& order = StartOrder();
        std::erase_if(order, [](const std::weak_ptr<ProcessObject>& w) { return w.expired(); });
        order.push_back(p);
    }
    if (!p->recorded) {
        try {
            std::thread(Reap, p).detach();  // the reaper keeps the object alive
        } catch (const std::system_error&) {
            // No thread for the reaper: the child still runs, but its end is never seen.
            std::fprintf(stderr, "CreateProcessA: no reaper thread for pid %d\n", p->pid);
        }
    } else if (r.exited) {
        MarkExited(*p, r.exitCode);
    } else {
        // A recorded child lives in the table until a test ends it.
        static auto* keep = new std::vector<std::shared_ptr<ProcessObject>>();
        // Needed because the table is weak: without this owner, closing the last handle would drop
        // the object before FinishRecordedChild finds it. Ended ones are let go when a later
        // recorded child arrives here.
        std::lock_guard<std::mutex> lk(g_tableMu);
        std::erase_if(*keep, [](const std::shared_ptr<ProcessObject>& q) {
            std::lock_guard<std::mutex> wl(WaitMutex());
            return q->exited;
        });
        keep->push_back(p);
    }
    return p;
}

// The result owns its objects, but a child may end right after the locks are released, so treat it
// as a snapshot.
std::vector<std::shared_ptr<ProcessObject>> RunningChildren() {
    std::vector<std::shared_ptr<ProcessObject>> out;
    std::lock_guard<std::mutex> lk(g_tableMu);
    for (auto& w : StartOrder()) {
        auto p = w.lock();
        if (!p) continue;
        std::lock_guard<std::mutex> wl(WaitMutex());
        if (!p->exited) out.push_back(p);
    }
    return out;
}

// An unknown pid or a real child is ignored, since the reaper reports a real child's end. The
// table lock is released before MarkExited takes WaitMutex().
void FinishRecordedChild(int pid, win::DWORD code) {
    std::shared_ptr<ProcessObject> p;
    {
        std::lock_guard<std::mutex> lk(g_tableMu);
        auto it = Table().find(pid);
        if (it != Table().end()) p = it->second.lock();
    }
    if (p && p->recorded) MarkExited(*p, code);
}

// Takes arguments already split, so no quoting rules apply. Returns a handle the caller closes, or
// null with the last error set.
win::HANDLE SpawnProcess(const char* dosProgram, const std::vector<std::string>& args, const char* dosWorkdir,
                         win::DWORD* processId) {
    if (!dosProgram || !*dosProgram) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    win::DWORD err = 0;
    std::string dosImage, exeName;
    std::string host = ResolveProgram(dosProgram, &err, &dosImage, &exeName);
    if (host.empty()) {
        win::SetLastError(err);
        return nullptr;
    }
    LaunchRequest req;
    req.program = host;
    req.argv.push_back(host);
    req.argv.insert(req.argv.end(), args.begin(), args.end());
    if (dosWorkdir && *dosWorkdir) {
        req.workdir = ResolveDosPath(dosWorkdir, Resolve::Existing, &err);
        struct stat st;
        // Resolving may also find a plain file, so the folder test is separate. It comes before
        // the launch, and a failure here reads as ERROR_DIRECTORY whatever err holds.
        if (req.workdir.empty() || stat(req.workdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            win::SetLastError(win::ERROR_DIRECTORY);
            return nullptr;
        }
    }
    auto p = StartChild(req, dosImage, exeName, &err);
    if (!p) {
        win::SetLastError(err);
        return nullptr;
    }
    if (processId) *processId = static_cast<win::DWORD>(p->pid);
    win::HANDLE h = NewKernelHandle(p);
    if (!h) win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

namespace {

// The primary thread of a child: signalled with the process.
class ChildThreadObject final : public Waitable {
public:
    explicit ChildThreadObject(std::shared_ptr<ProcessObject> p) : p_(std::move(p)) {}
    KernelKind kind() const override { return KernelKind::Other; }
    // Reads the process's own flag, so both handles become signalled at the same moment. p_ keeps
    // that object alive while just the thread handle is open.
    bool signalledLocked() const override { return p_->exited; }

private:
    std::shared_ptr<ProcessObject> p_;
};

std::shared_ptr<ProcessObject> ProcessOf(win::HANDLE h) {
    if (h == win::GetCurrentProcess()) return SelfObject();
    return GetKernelObject<ProcessObject>(h, KernelKind::Process);
}

}  // namespace
}  // namespace plat

namespace win {

// The unnamed parameters, such as the creation flags and the startup information, have no effect.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA*,
                    PROCESS_INFORMATION* pi) {
    std::string cmd = commandLine ? commandLine : "";
    std::vector<std::string> args = plat::SplitCommandLine(cmd);
    std::string program;
    if (applicationName && *applicationName) {
        program = applicationName;
        // Guarantees an element for req.argv[0] further down when the command line is empty.
        if (args.empty()) args.push_back(program);
    } else if (!args.empty()) {
        program = args[0];
    }
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    DWORD err = 0;
    std::string dosImage, exeName;
    std::string host = plat::ResolveProgram(program, &err, &dosImage, &exeName);
    if (host.empty()) {
        SetLastError(err);
        return FALSE;
    }
    plat::LaunchRequest req;
    req.program = host;
    req.argv = args;
    // With application name "C:\A\t.exe" and command line "t -x" the child gets the host path and
    // "-x": the first word is replaced.
    req.argv[0] = host;
    if (currentDirectory && *currentDirectory) {
        req.workdir = plat::ResolveDosPath(currentDirectory, plat::Resolve::Existing, &err);
        struct stat st;
        if (req.workdir.empty() || stat(req.workdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    if (environment) {
        // An ANSI block: "NAME=value\0...\0\0".
        req.ownEnv = true;
        // "A=1\0B=2\0\0" gives two entries; a block that starts with NUL gives none, and the child
        // then starts with an empty environment.
        for (const char* e = static_cast<const char*>(environment); *e; e += std::strlen(e) + 1)
            req.env.emplace_back(e);
    }
    auto p = plat::StartChild(req, dosImage, exeName, &err);
    if (!p) {
        SetLastError(err);
        return FALSE;
    }
    HANDLE hp = plat::NewKernelHandle(p);
    HANDLE ht = plat::NewKernelHandle(std::make_shared<plat::ChildThreadObject>(p));
    // The caller must close both handles. With no place to return them they are closed at once,
    // and the child runs on.
    if (pi) {
        pi->hProcess = hp;
        pi->hThread = ht;
        pi->dwProcessId = static_cast<DWORD>(p->pid);
        pi->dwThreadId = static_cast<DWORD>(p->pid);
    } else {
        CloseHandle(hp);
        CloseHandle(ht);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto p = plat::ProcessOf(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (p->self) ExitProcess(exitCode);
    {
        std::lock_guard<std::mutex> lk(plat::WaitMutex());
        if (p->exited) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Stored before the signal is sent, so the reaper cannot record 137 ahead of the requested
        // code.
        p->terminated = true;
        p->exitCode = exitCode;
    }
    // A recorded child has no process to signal and is ended here. For a real one the reaper sets
    // exited later, so a wait may still be needed; ESRCH counts as success because the child is
    // already gone.
    if (p->recorded) {
        plat::MarkExited(*p, exitCode);
    } else if (kill(p->pid, SIGKILL) != 0 && errno != ESRCH) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* code) {
    auto p = plat::ProcessOf(process);
    if (!p || !code) {
        SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // One lock covers both fields, so exited and its code belong together. A real child's own exit
    // gives 0 to 255 and cannot be mistaken for STILL_ACTIVE, which is 259.
    std::lock_guard<std::mutex> lk(plat::WaitMutex());
    *code = p->exited ? p->exitCode : STILL_ACTIVE;
    return TRUE;
}

// The access mask and inherit flag are ignored. An ended child can still be opened while something
// holds its object.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    std::shared_ptr<plat::ProcessObject> p;
    if (processId == static_cast<DWORD>(getpid())) {
        p = plat::SelfObject();
    } else {
        std::lock_guard<std::mutex> lk(plat::g_tableMu);
        auto it = plat::Table().find(static_cast<int>(processId));
        if (it != plat::Table().end()) p = it->second.lock();
    }
    if (!p) {
        // Processes other than our own children are not visible.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = plat::NewKernelHandle(p);
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

DWORD GetProcessId(HANDLE process) {
    auto p = plat::ProcessOf(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(p->pid);
}

// _exit skips atexit handlers and static destructors, so stdio buffers are flushed by hand. The
// exit status holds eight bits: 256 becomes 0 and 257 becomes 1.
void ExitProcess(UINT code) {
    std::fflush(nullptr);
    _exit(static_cast<int>(code & 0xFF));
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
    auto p = plat::ProcessOf(process);
    if (!p || module != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!name || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string path;
    if (p->self) {
        path = plat::HostToDos(plat::ProgramPathHost());
        if (!path.empty() && !plat::HasExtension(plat::BaseName(path))) path += ".exe";
    } else {
        path = p->dosImage;
    }
    DWORD len = static_cast<DWORD>(path.size());
    // A cut path still ends in NUL: with size 8 a ten-byte path gives seven bytes,
    // ERROR_INSUFFICIENT_BUFFER and a return of 7. A length equal to size is cut too, for want of
    // room for the NUL.
    if (len >= size) {
        std::memcpy(name, path.data(), size - 1);
        name[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size - 1;
    }
    std::memcpy(name, path.c_str(), len + 1);
    return len;
}

}  // namespace win
