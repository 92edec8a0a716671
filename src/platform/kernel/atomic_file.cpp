// Atomic whole-file rewrites (temporary file in the same folder, fsync, rename).
#include "plat/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "kernel/hostfs.h"
#include "win/errors.h"

namespace plat {

namespace {

// Writers of one target in this process share a temporary name, so they take turns.
std::mutex& TargetLock(const std::string& target) {
    static std::mutex* locks = new std::mutex[32];
    return locks[std::hash<std::string>()(target) % 32];
}

std::string TempNameFor(const std::string& target) { return target + ".tmp." + std::to_string(getpid()); }

int OpenTemp(const std::string& target, const std::string& temp) {
    unlink(temp.c_str());  // a leftover of an earlier run of the same pid
    struct stat st;
    mode_t mode = 0666;
    bool keep = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (keep) mode = st.st_mode & 0777;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 && keep) fchmod(fd, mode);
    return fd;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Folders whose fsync waits for the calling thread's open batch.
thread_local int t_batchDepth = 0;
thread_local std::set<std::string>* t_pendingFolders = nullptr;

void SyncFolder(const std::string& dir) {
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        CountSync();
        fsync(dfd);
        close(dfd);
    }
}

// fsync, close and rename; the temp file is removed on failure. Returns a Windows error.
win::DWORD Finish(int fd, const std::string& temp, const std::string& target) {
    win::DWORD err = 0;
    CountSync();
    if (fsync(fd) != 0) err = ErrnoToWin(errno);
    if (close(fd) != 0 && !err) err = ErrnoToWin(errno);
    if (!err && rename(temp.c_str(), target.c_str()) != 0) err = ErrnoToWin(errno);
    if (err) {
        unlink(temp.c_str());
        return err;
    }
    std::string dir = HostParent(target);
    if (t_batchDepth > 0 && t_pendingFolders) t_pendingFolders->insert(dir);
    else SyncFolder(dir);
    InvalidateFolderIndex(dir);
    return 0;
}

}  // namespace

AtomicWriteBatch::AtomicWriteBatch() {
    if (t_batchDepth++ == 0) t_pendingFolders = new std::set<std::string>();
}

AtomicWriteBatch::~AtomicWriteBatch() {
    if (--t_batchDepth > 0) return;
    std::set<std::string>* folders = t_pendingFolders;
    t_pendingFolders = nullptr;
    for (const std::string& dir : *folders) SyncFolder(dir);
    delete folders;
}

bool AtomicWriteHostFile(const std::string& hostPath, std::string_view bytes) {
    std::lock_guard<std::mutex> lk(TargetLock(hostPath));
    std::string temp = TempNameFor(hostPath);
    int fd = OpenTemp(hostPath, temp);
    if (fd < 0) {
        win::SetLastError(ErrnoToWin(errno, true));
        return false;
    }
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        win::DWORD e = ErrnoToWin(errno);
        close(fd);
        unlink(temp.c_str());
        win::SetLastError(e);
        return false;
    }
    win::DWORD e = Finish(fd, temp, hostPath);
    win::SetLastError(e);
    return e == 0;
}

bool AtomicWriteFile(const char* dosPath, std::string_view bytes) {
    win::DWORD err = 0;
    std::string host = ResolveDosPath(dosPath, Resolve::Create, &err);
    if (host.empty()) {
        win::SetLastError(err);
        return false;
    }
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);
        return false;
    }
    return AtomicWriteHostFile(host, bytes);
}

namespace {

// The writer's pid of a temporary name ("<name>.tmp.<pid>" or "<name>.tmp.<pid>.<n>"), or 0.
long AtomicStaleTempPid(const std::string& name) {
    const size_t at = name.rfind(".tmp.");
    if (at == std::string::npos || at == 0) return 0;
    const std::string rest = name.substr(at + 5);
    long pid = 0;
    size_t i = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10; ++i) pid = pid * 10 + (rest[i] - '0');
    if (i == 0 || pid <= 0) return 0;
    if (i == rest.size()) return pid;
    if (rest[i] != '.' || i + 1 == rest.size()) return 0;
    for (size_t k = i + 1; k < rest.size(); ++k)
        if (rest[k] < '0' || rest[k] > '9') return 0;
    return pid;
}

}  // namespace

int RemoveStaleTempFiles(const char* dosFolder) {
    std::string host = ResolveDosPath(dosFolder, Resolve::Existing);
    if (host.empty()) return 0;
    DIR* dir = opendir(host.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        const long pid = AtomicStaleTempPid(name);
        if (pid == 0 || pid == static_cast<long>(getpid())) continue;
        // A running process (or one of another user) may still be writing it.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = host + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(path);
    }
    closedir(dir);
    int removed = 0;
    for (const std::string& path : stale) removed += unlink(path.c_str()) == 0;
    return removed;
}

bool AtomicWriteFile(const char* dosPath, const void* data, size_t size) {
    return AtomicWriteFile(dosPath, std::string_view(static_cast<const char*>(data), size));
}

AtomicWriter::AtomicWriter(const char* dosPath) {
    win::DWORD err = 0;
    target_ = ResolveDosPath(dosPath, Resolve::Create, &err);
    if (target_.empty()) {
        error_ = err;
        failed_ = true;
        return;
    }
    temp_ = TempNameFor(target_) + "." + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFF);
    fd_ = OpenTemp(target_, temp_);
    if (fd_ < 0) {
        error_ = ErrnoToWin(errno, true);
        failed_ = true;
    }
}

AtomicWriter::~AtomicWriter() { discard(); }

bool AtomicWriter::write(const void* data, size_t size) {
    if (!ok()) return false;
    if (!WriteAll(fd_, static_cast<const char*>(data), size)) {
        error_ = ErrnoToWin(errno);
        failed_ = true;
        return false;
    }
    return true;
}

bool AtomicWriter::commit() {
    if (!ok()) {
        discard();
        win::SetLastError(static_cast<win::DWORD>(error_ ? error_ : win::ERROR_WRITE_FAULT));
        return false;
    }
    std::lock_guard<std::mutex> lk(TargetLock(target_));
    win::DWORD e = Finish(fd_, temp_, target_);
    fd_ = -1;
    failed_ = true;  // used up
    win::SetLastError(e);
    return e == 0;
}

void AtomicWriter::discard() {
    if (fd_ >= 0) {
        close(fd_);
        unlink(temp_.c_str());
        fd_ = -1;
    }
    failed_ = true;
}

}  // namespace plat
