// Atomic whole-file rewrites (temporary file in the same folder, fsync, rename).
#include "plat/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
    // The array is never freed, so the locks stay usable while static objects are destroyed at
    // exit. Two different targets can hash to the same one of the 32 locks, so code that holds one
    // must not take another.
    static std::mutex* locks = new std::mutex[32];
    return locks[std::hash<std::string>()(target) % 32];
}

// The pid keeps processes apart: "a.dat" in process 1234 gives "a.dat.tmp.1234". The name stays in
// the target's folder because rename() cannot cross file systems, and AtomicStaleTempPid parses
// this format.
std::string TempNameFor(const std::string& target) { return target + ".tmp." + std::to_string(getpid()); }

// Returns the descriptor, or a negative value with errno from open(). The permissions of an
// existing regular target are carried over, since the rename puts a new inode in its place; a new
// file gets 0666 less the umask.
int OpenTemp(const std::string& target, const std::string& temp) {
    unlink(temp.c_str());  // a leftover of an earlier run of the same pid
    struct stat st;
    mode_t mode = 0666;
    bool keep = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (keep) mode = st.st_mode & 0777;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // open() applies the umask to mode, so the copied bits are set again exactly: with umask 022,
    // a 0664 target would otherwise come back as 0644.
    if (fd >= 0 && keep) fchmod(fd, mode);
    return fd;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A zero-byte write sets no errno, but the callers turn errno into a Windows error, so
            // one is supplied.
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Whether the regular file at path holds exactly bytes (a link or a folder never does).
bool HoldsBytes(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    // The size test avoids reading a file that cannot match. Empty bytes match an empty file
    // without a read.
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
    char buf[65536];
    for (size_t at = 0; same && at < bytes.size();) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || std::memcmp(buf, bytes.data() + at, static_cast<size_t>(n)) != 0) same = false;
        else at += static_cast<size_t>(n);
    }
    close(fd);
    return same;
}

// Whether two regular files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
    int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fa < 0) return false;
    int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat sa, sb;
    bool same = fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
                sa.st_size == sb.st_size;
    static thread_local std::vector<char> bufA(65536), bufB(65536);
    while (same) {
        ssize_t n = ::read(fa, bufA.data(), bufA.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            same = false;
            break;
        }
        if (n == 0) break;
        size_t got = 0;
        // A read may return less than asked, so b is read until it has given as many bytes as a.
        // An early end of b leaves got short, and the files count as different.
        while (got < static_cast<size_t>(n)) {
            ssize_t m = ::read(fb, bufB.data() + got, static_cast<size_t>(n) - got);
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) break;
            got += static_cast<size_t>(m);
        }
        same = got == static_cast<size_t>(n) && std::memcmp(bufA.data(), bufB.data(), got) == 0;
    }
    if (fb >= 0) close(fb);
    close(fa);
    return same;
}

// A rewrite with the bytes the file already holds leaves the file in place and only sets its
// last-write time, as the rewrite would have: no temporary file, no fsync, no rename. The
// login writes the same downloaded tables at every start.
bool TouchUnchanged(const std::string& target) { return utimensat(AT_FDCWD, target.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0; }

// Folders whose fsync waits for the calling thread's open batch.
thread_local int t_batchDepth = 0;
// Non-null only while a batch is open on this thread. Being a set, it makes many files written to
// one folder cost a single folder sync.
thread_local std::set<std::string>* t_pendingFolders = nullptr;

// A rename is durable only once its folder is synced. Errors are ignored, as the new content
// already stands under its name.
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
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file with missing content. The first error is kept and prevents the rename, so the old
    // target stays whole.
    if (fsync(fd) != 0) err = ErrnoToWin(errno);
    if (close(fd) != 0 && !err) err = ErrnoToWin(errno);
    if (!err && rename(temp.c_str(), target.c_str()) != 0) err = ErrnoToWin(errno);
    if (err) {
        unlink(temp.c_str());
        return err;
    }
    std::string dir = HostParent(target);
    // A batch puts off only the folder sync. The rename has already happened, so the folder index
    // is invalidated at once in both cases.
    if (t_batchDepth > 0 && t_pendingFolders) t_pendingFolders->insert(dir);
    else SyncFolder(dir);
    InvalidateFolderIndex(dir);
    return 0;
}

}  // namespace

// Batches nest: the outermost one on a thread creates the set, and its end syncs the folders. A
// batch must end on the thread that began it, as the depth is thread-local.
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

// The lock spans the comparison, the temporary file and the rename, because callers with the same
// hostPath in this process use the same temporary name. The last error is set on success too.
bool AtomicWriteHostFile(const std::string& hostPath, std::string_view bytes) {
    std::lock_guard<std::mutex> lk(TargetLock(hostPath));
    if (HoldsBytes(hostPath, bytes) && TouchUnchanged(hostPath)) {
        win::SetLastError(win::ERROR_SUCCESS);
        return true;
    }
    std::string temp = TempNameFor(hostPath);
    int fd = OpenTemp(hostPath, temp);
    if (fd < 0) {
        win::SetLastError(ErrnoToWin(errno, true));
        return false;
    }
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        // Taken before close() and unlink(), which may change errno.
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
    // The ten-digit limit bounds pid; an eleventh digit is not '.', so such a name is rejected
    // below. "a.tmp.1234" and "a.tmp.1234.77" both give 1234, "a.tmp.1234x" gives 0.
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
    // Paths are collected first and removed after closedir(), so this function does not change the
    // folder while readdir() walks it.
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
    // The suffix keeps this file apart from the one AtomicWriteHostFile would use for the same
    // target. An address ending in 0xABCD gives "a.dat.tmp.1234.43981", which AtomicStaleTempPid
    // still recognises.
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
        // A writer that is already used up or discarded may have no stored error, so a general
        // write fault is reported instead of success.
        win::SetLastError(static_cast<win::DWORD>(error_ ? error_ : win::ERROR_WRITE_FAULT));
        return false;
    }
    // Only the commit takes the lock; until then the writer touches nothing but its own temporary
    // file.
    std::lock_guard<std::mutex> lk(TargetLock(target_));
    if (SameBytes(temp_, target_) && TouchUnchanged(target_)) {
        close(fd_);
        unlink(temp_.c_str());
        fd_ = -1;
        failed_ = true;  // used up
        win::SetLastError(win::ERROR_SUCCESS);
        return true;
    }
    // Finish closes the descriptor and renames or removes the temporary file in either outcome, so
    // fd_ becomes -1 to keep discard() from doing it again.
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
