// Files and folders: CreateFileA and the handle functions, copy, move, delete, folders,
// attributes and disk space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kernel/dospath.h"
#include "kernel/fileobj.h"
#include "kernel/hostfs.h"
#include "kernel/kobject.h"
#include "kernel/text_gbk.h"
#include "win/fileapi.h"

namespace plat {

namespace {

// Descriptors 0-2 must be open before anything else opens a file, so that no file of ours
// ever lands on them (code that keeps handles in an int treats <= 0 as "none").
struct StdFdsOpen {
    // Walks descriptors 0, 1 and 2 in order and fills each closed one with /dev/null. fcntl with
    // F_GETFD fails with EBADF just when the number is not open, so descriptors inherited from the
    // parent process are left as they are.
    StdFdsOpen() {
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
            int n = open("/dev/null", O_RDWR);
            // open returns the lowest free number. With 0 open and 1 closed it returns 1, n equals
            // fd and nothing more is needed. In the other case the file is duplicated onto fd and
            // the spare descriptor closed.
            if (n >= 0 && n != fd) {
                dup2(n, fd);
                close(n);
            }
        }
    }
};
// Priorities up to 100 are reserved for the implementation, so 101 is the earliest a program may
// use. It puts this constructor ahead of static objects with default priority, which might open
// files themselves.
__attribute__((init_priority(101))) StdFdsOpen g_stdFdsOpen;

}  // namespace

// Runs when the last shared_ptr goes, so a call still holding the result of GetFile keeps the
// descriptor open. A shareId of 0 means that no share entry is held. The file may be unlinked
// before its descriptor is closed, as POSIX keeps the data until the last close. OpenFolder leaves
// hostPath empty and deleteOnClose false, so a folder is not unlinked here.
FileObject::~FileObject() {
    if (shareId) ShareRelease(key, shareId);
    if (deleteOnClose && !hostPath.empty()) {
        unlink(hostPath.c_str());
        InvalidateFolderIndex(HostParent(hostPath));
    }
    if (fd >= 0) close(fd);
}

// Both "no handle" values give null before the handle table is asked. The callers turn null into
// ERROR_INVALID_HANDLE.
std::shared_ptr<FileObject> GetFile(win::HANDLE h) {
    if (h == win::INVALID_HANDLE_VALUE || !h) return nullptr;
    return GetKernelObject<FileObject>(h, KernelKind::File);
}

// True when a GBK path ends in a separator (a trail byte 0x5C is no separator).
bool EndsWithSeparator(const char* p) {
    // Keeps in last whether the latest whole character was a separator: "a\" gives true, "a\b" and
    // "" give false. The pair 0x81 0x5C is skipped as one character and gives false. A lead byte
    // with nothing after it counts as a single character, so the loop cannot step over the
    // terminator.
    bool last = false;
    for (; *p; ++p) {
        if (IsGbkLead(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;
            last = false;
            continue;
        }
        last = *p == '\\' || *p == '/';
    }
    return last;
}

// Tests the access asked for at the open, not the mode of the descriptor. A handle opened with
// access 0 has an O_RDONLY descriptor that could deliver data, and this test is what makes
// ReadFile refuse it.
bool CanRead(const FileObject& f) {
    return (f.access & (win::GENERIC_READ | win::GENERIC_ALL | win::FILE_READ_DATA)) != 0;
}
// The same four bits decide wantWrite in CreateFileA. Keep both sets equal, or a handle could pass
// this test while its descriptor was opened read-only.
bool CanWrite(const FileObject& f) {
    return (f.access & (win::GENERIC_WRITE | win::GENERIC_ALL | win::FILE_WRITE_DATA | win::FILE_APPEND_DATA)) != 0;
}

// Copies the bytes and the times of src to dst (a new file written beside it and renamed).
bool CopyHostFile(const std::string& src, const std::string& dst, win::DWORD* err) {
    // All failures after the temporary file exists leave ok false and meet at the cleanup below.
    // Until the rename at the end dst is untouched, so a failed copy leaves the old target whole.
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *err = ErrnoToWin(errno);
        return false;
    }
    struct stat st;
    fstat(in, &st);
    // One temporary name per thread, so that two copies onto one target do not collide.
    std::string tmp = dst + ".tmp." + std::to_string(getpid()) + "." + std::to_string(gettid());
    // The copy takes the permission bits of the source, less the umask. A source with mode 0444
    // still works, because permissions are checked at the open and not at each write. O_TRUNC
    // empties a leftover of the same name, and O_NOFOLLOW makes the open fail if that name is a
    // symbolic link.
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
    if (out < 0) {
        *err = ErrnoToWin(errno, true);
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = win::ERROR_READ_FAULT;
            ok = false;
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        // write may take fewer bytes than offered. If 4096 of 65536 bytes are taken, off becomes
        // 4096 and the next round offers the other 61440.
        while (off < n) {
            ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *err = ErrnoToWin(errno);
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    close(in);
    if (ok) {
        // The times are set after the last write, since each write would move the modification
        // time again, and before fsync, so that the flush covers them too.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
        plat::CountSync();
        // The data must reach the disk before the rename. Otherwise a crash could leave the target
        // name pointing at an incomplete file.
        if (fsync(out) != 0) {
            *err = ErrnoToWin(errno);
            ok = false;
        }
    }
    // The close comes first in the condition so that it runs even when the copy has already
    // failed. In that case *err keeps the earlier error.
    if (close(out) != 0 && ok) {
        *err = ErrnoToWin(errno);
        ok = false;
    }
    // Source and target of the rename lie in the same folder, so the new file replaces dst in one
    // step. dst then has a new inode, and descriptors already open on the old file keep the old
    // contents.
    if (ok && rename(tmp.c_str(), dst.c_str()) != 0) {
        *err = ErrnoToWin(errno);
        ok = false;
    }
    if (!ok) unlink(tmp.c_str());
    // Done on failure as well, because the temporary name has come and gone in this folder.
    InvalidateFolderIndex(HostParent(dst));
    return ok;
}

// CreateFileA on an existing folder: only FILE_FLAG_BACKUP_SEMANTICS opens it, and the handle
// serves for the times, the information and the share modes, never for data.
win::HANDLE OpenFolder(const std::string& host, win::DWORD access, win::DWORD share, win::DWORD disposition,
                       win::DWORD flags) {
    // The two dispositions that would empty the target cannot apply to a folder. CREATE_NEW passes
    // this test and is answered below with ERROR_FILE_EXISTS, which leaves OPEN_EXISTING and
    // OPEN_ALWAYS to open it.
    if (!(flags & win::FILE_FLAG_BACKUP_SEMANTICS) || disposition == win::CREATE_ALWAYS ||
        disposition == win::TRUNCATE_EXISTING) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);
        return win::INVALID_HANDLE_VALUE;
    }
    if (disposition == win::CREATE_NEW) {
        win::SetLastError(win::ERROR_FILE_EXISTS);
        return win::INVALID_HANDLE_VALUE;
    }
    // The lock covers the open and the share registration together, so that other code taking it,
    // such as DeleteFileA, cannot act between the two.
    ShareLock();
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before ShareUnlock, which could change it.
        int e = errno;
        ShareUnlock();
        win::SetLastError(ErrnoToWin(e, true));
        return win::INVALID_HANDLE_VALUE;
    }
    struct stat st;
    fstat(fd, &st);
    auto obj = std::make_shared<FileObject>();
    obj->fd = fd;
    obj->access = access;
    obj->share = share;
    obj->isFolder = true;
    // Device and inode identify the folder whatever spelling or path led to it, so two handles
    // reached by different names meet in one share entry.
    obj->key = ShareKey{st.st_dev, st.st_ino};
    bool ok = ShareAcquire(obj->key, access, share, &obj->shareId);
    ShareUnlock();
    // obj owns the descriptor from here on, so leaving the function lets the destructor close it.
    if (!ok) {
        win::SetLastError(win::ERROR_SHARING_VIOLATION);
        return win::INVALID_HANDLE_VALUE;
    }
    win::HANDLE h = NewKernelHandle(obj);
    if (!h) {
        win::SetLastError(win::ERROR_TOO_MANY_OPEN_FILES);
        return win::INVALID_HANDLE_VALUE;
    }
    win::SetLastError(disposition == win::OPEN_ALWAYS ? win::ERROR_ALREADY_EXISTS : win::ERROR_SUCCESS);
    return h;
}

}  // namespace plat

namespace win {

using plat::FileObject;

// Resolves the name, sends folders to OpenFolder, turns the disposition into open flags, then
// opens the file and registers its share mode under one lock. The security attributes and the
// template handle are ignored. On success the last error is set too: it tells a caller of
// CREATE_ALWAYS or OPEN_ALWAYS whether the file was there before.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    // The five dispositions are consecutive values, so this range test covers them all and the
    // switch below needs no default.
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD err = 0;
    // Create mode accepts a missing last component, because whether that is an error depends on
    // the disposition. A missing folder on the way still fails here.
    std::string host = plat::ResolveDosPath(fileName, plat::Resolve::Create, &err);
    if (host.empty()) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // The answer is used again after the open: for the reported last error, for the removal of a
    // new file that is refused, and for the folder index.
    bool exists = stat(host.c_str(), &st) == 0;
    if (plat::EndsWithSeparator(fileName)) {
        // "name\" names a folder: a missing name is not found; a file named so, or a folder
        // opened as a file (without FILE_FLAG_BACKUP_SEMANTICS), is no path.
        if (!exists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (!S_ISDIR(st.st_mode) || !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (exists && S_ISDIR(st.st_mode)) return plat::OpenFolder(host, desiredAccess, shareMode, creationDisposition,
                                                               flagsAndAttributes);
    bool wantWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    bool wantRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    int flags = O_CLOEXEC;
    // A request with neither data right, such as access 0 to query the times, still needs a
    // descriptor and gets a read-only one.
    flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // O_TRUNC is not used, because the share modes are checked only after the open. A file that
    // another handle protects would already have lost its contents by the time the request is
    // refused.
    bool truncate = false;
    DWORD successError = ERROR_SUCCESS;
    switch (creationDisposition) {
    case CREATE_NEW:
        if (exists) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // O_EXCL repeats the existence test inside the kernel. If the file appears after the stat
        // above, open fails with EEXIST and the caller gets ERROR_FILE_EXISTS all the same.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT;
        truncate = exists;
        if (exists) successError = ERROR_ALREADY_EXISTS;
        break;
    case OPEN_EXISTING:
        if (!exists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        if (exists) successError = ERROR_ALREADY_EXISTS;
        break;
    case TRUNCATE_EXISTING:
        if (!exists) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (!wantWrite) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        truncate = true;
        break;
    }
    // The missing owner write bit stands for the read-only attribute. It is tested here and not
    // left to open, because a process with root rights could open such a file for writing anyway.
    if (exists && wantWrite && !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);  // read-only attribute
        return INVALID_HANDLE_VALUE;
    }
    // The mode counts only when open creates the file, and the umask reduces it further. A new
    // file with mode 0444 can still be written through this handle, since its descriptor was
    // opened for writing.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Held until the share entry is made. DeleteFileA takes the same lock, so it cannot unlink the
    // file between the open and the registration.
    plat::ShareLock();
    int fd = open(host.c_str(), flags, mode);
    if (fd < 0) {
        int e = errno;
        plat::ShareUnlock();
        SetLastError(e == EEXIST ? ERROR_FILE_EXISTS : plat::ErrnoToWin(e, true));
        return INVALID_HANDLE_VALUE;
    }
    struct stat fst;
    // The key comes from the descriptor and not from the earlier stat, which has no inode for a
    // file that was just created.
    fstat(fd, &fst);
    auto obj = std::make_shared<FileObject>();
    obj->fd = fd;
    obj->hostPath = host;
    obj->access = desiredAccess;
    obj->share = shareMode;
    obj->key = plat::ShareKey{fst.st_dev, fst.st_ino};
    if (!plat::ShareAcquire(obj->key, desiredAccess, shareMode, &obj->shareId)) {
        plat::ShareUnlock();
        obj->hostPath.clear();
        SetLastError(ERROR_SHARING_VIOLATION);
        if (!exists) unlink(host.c_str());
        return INVALID_HANDLE_VALUE;
    }
    plat::ShareUnlock();
    // A cached index of the folder would not know the new name, so later lookups could miss it.
    if (!exists) plat::InvalidateFolderIndex(plat::HostParent(host));
    if (truncate && ftruncate(fd, 0) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Set only now, so that the failures above leave the file on disk when obj is destroyed.
    obj->deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    HANDLE h = plat::NewKernelHandle(obj);
    if (!h) {
        // No handle reaches the caller, so the destructor must close the descriptor without
        // deleting the file.
        obj->deleteOnClose = false;
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(successError);
    return h;
}

// Reads until toRead bytes have arrived or the file ends, so a short count with TRUE means the
// end. With 10 bytes in the file, the position at 8 and toRead 4, the first read gives 2, the next
// gives 0, and the result is TRUE with *readOut 2. At the end of the file it is TRUE with 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD readOut, LPOVERLAPPED) {
    if (readOut) *readOut = 0;
    auto f = plat::GetFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Tested before the access rights, so a folder handle gets ERROR_INVALID_FUNCTION even if it
    // was opened with GENERIC_READ.
    if (f->isFolder) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!plat::CanRead(*f)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (toRead && !buffer) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    DWORD done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < toRead) {
        ssize_t n = read(f->fd, p + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The bytes read before the error are reported, as the position of the descriptor has
            // already moved past them.
            if (readOut) *readOut = done;
            SetLastError(plat::ErrnoToWin(errno));
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (readOut) *readOut = done;
    return TRUE;
}

// Repeats partial writes until all bytes are stored. *written starts at 0, so the early refusals
// report nothing written, and a null buffer is accepted when toWrite is 0.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    auto f = plat::GetFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (f->isFolder) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!plat::CanWrite(*f)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (toWrite && !buffer) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    DWORD done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < toWrite) {
        ssize_t n = write(f->fd, p + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = done;
            // The error is worked out before DropProfileImage runs, since that call could change
            // errno. A write that returns 0 sets no errno and is reported as a full disk.
            const DWORD e = n == 0 ? ERROR_DISK_FULL : plat::ErrnoToWin(errno);
            // A failed call may still have changed the file. If at least one byte was stored, the
            // image for this path is dropped just as after a success.
            if (done) plat::DropProfileImage(f->hostPath);
            SetLastError(e);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    if (done) plat::DropProfileImage(f->hostPath);
    return TRUE;
}

// Works out the absolute target first, so that a negative one gets ERROR_NEGATIVE_SEEK and the
// position stays where it was. In a file of 100 bytes, FILE_END with -30 leads to 70, while -130
// would lead to -30 and is refused. A target past the end is allowed and does not make the file
// longer.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD moveMethod) {
    auto f = plat::GetFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The SEEK constants are not negative on Linux, so -1 is free to mark an unknown move method.
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    off_t base = 0;
    if (whence == SEEK_CUR) base = lseek(f->fd, 0, SEEK_CUR);
    if (whence == SEEK_END) {
        struct stat st;
        fstat(f->fd, &st);
        base = st.st_size;
    }
    if (base + distance.QuadPart < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    off_t r = lseek(f->fd, static_cast<off_t>(base + distance.QuadPart), SEEK_SET);
    if (r < 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    if (newPos) newPos->QuadPart = r;
    // SetFilePointer depends on this. Its result 0xFFFFFFFF can be a real low half or the failure
    // value, and only the last error tells them apart.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
    LARGE_INTEGER d;
    // With a high half the two 32-bit parts form one signed 64-bit distance. The casts to unsigned
    // keep a negative low half from spreading its sign over the high one: high -1 and low -16 give
    // 0xFFFFFFFFFFFFFFF0, which is -16. Without a high half, distance is itself a signed 32-bit
    // number.
    if (distanceHigh)
        d.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                           static_cast<uint32_t>(distance));
    else
        d.QuadPart = distance;
    LARGE_INTEGER out;
    if (!SetFilePointerEx(file, d, &out, moveMethod)) return INVALID_SET_FILE_POINTER;
    // Without distanceHigh the caller could not see the upper half: position 0x100000000 would
    // look like 0.
    if (!distanceHigh && out.QuadPart > 0xFFFFFFFFLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = out.HighPart;
    return out.LowPart;
}

// Makes the current position the new end. At position 40 a file of 100 bytes is cut to 40. At
// position 150 it grows, and the added bytes read as zero. The position itself does not move.
BOOL SetEndOfFile(HANDLE file) {
    auto f = plat::GetFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!plat::CanWrite(*f)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    plat::DropProfileImage(f->hostPath);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Asks the descriptor each time, so the size includes what other handles have written. A null size
// only checks the handle.
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto f = plat::GetFile(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (size) size->QuadPart = st.st_size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// A file of 0x1FFFFFFFF bytes has the low half 0xFFFFFFFF, equal to INVALID_FILE_SIZE. The
// ERROR_SUCCESS set by GetFileSizeEx lets the caller tell this from a failure.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(file, &s)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(s.HighPart);
    return s.LowPart;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto f = plat::GetFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Counted before the result is known, so a flush that fails is counted too.
    plat::CountSync();
    // fsync reports EINVAL for descriptors that cannot be synchronised, such as some special
    // files. There is nothing to flush there, so the call succeeds.
    if (fsync(f->fd) != 0 && errno != EINVAL) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    auto f = plat::GetFile(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The host keeps no creation time we can rely on; the last write time stands in for it.
    if (creation) *creation = plat::TimespecToFileTime(st.st_mtim);
    if (lastAccess) *lastAccess = plat::TimespecToFileTime(st.st_atim);
    if (lastWrite) *lastWrite = plat::TimespecToFileTime(st.st_mtim);
    return TRUE;
}

// The creation time is accepted and ignored. For the other two, a null pointer or a FILETIME of
// zero leaves the stored time as it is.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    auto f = plat::GetFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    struct timespec ts[2];
    // UTIME_OMIT tells futimens to leave that entry alone. Entry 0 is the access time and entry 1
    // the modification time, and each is replaced below only if the caller gave a value.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    ts[0].tv_sec = ts[1].tv_sec = 0;
    if (lastAccess && (lastAccess->dwLowDateTime || lastAccess->dwHighDateTime))
        ts[0] = plat::FileTimeToTimespec(*lastAccess);
    if (lastWrite && (lastWrite->dwLowDateTime || lastWrite->dwHighDateTime))
        ts[1] = plat::FileTimeToTimespec(*lastWrite);
    if (futimens(f->fd, ts) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    return TRUE;
}

// The volume number and the file index come from the device and the inode, so two handles on the
// same file, even through different hard links, give equal values.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    auto f = plat::GetFile(file);
    struct stat st;
    if (!f || fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!info) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwFileAttributes = plat::AttributesOf(st);
    info->ftCreationTime = plat::TimespecToFileTime(st.st_mtim);
    info->ftLastAccessTime = plat::TimespecToFileTime(st.st_atim);
    info->ftLastWriteTime = plat::TimespecToFileTime(st.st_mtim);
    info->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    // The host gives folders a size of their own, which is reported as 0 here, in line with the
    // search functions.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    uint64_t ino = static_cast<uint64_t>(st.st_ino);
    info->nFileIndexHigh = static_cast<DWORD>(ino >> 32);
    info->nFileIndexLow = static_cast<DWORD>(ino);
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(fileName, plat::Resolve::Existing, &err);
    if (host.empty()) {
        SetLastError(err);
        return FALSE;
    }
    struct stat st;
    // lstat looks at the entry itself, as unlink does. A symbolic link to a folder is therefore
    // removed as a link and not refused as a folder.
    if (lstat(host.c_str(), &st) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    // unlink asks only for write permission on the parent folder, so the read-only attribute has
    // to be enforced here. Just regular files are tested for it, because the mode bits of a
    // symbolic link mean nothing.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The share check and the unlink form one step under the lock, so CreateFileA cannot open the
    // file in between.
    plat::ShareLock();
    bool allowed = plat::ShareAllowsDelete(plat::ShareKey{st.st_dev, st.st_ino});
    int r = allowed ? unlink(host.c_str()) : 0;
    // Saved before the unlock can change it. It is read only when unlink was called and failed.
    int e = errno;
    plat::ShareUnlock();
    if (!allowed) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (r != 0) {
        SetLastError(plat::ErrnoToWin(e));
        return FALSE;
    }
    plat::InvalidateFolderIndex(plat::HostParent(host));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Checks the source, then the target if there is one, and only then copies. The order of the
// checks decides which error is reported when several apply.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
    DWORD err = 0;
    std::string src = plat::ResolveDosPath(existing, plat::Resolve::Existing, &err);
    if (src.empty()) {
        SetLastError(err);
        return FALSE;
    }
    struct stat sst;
    // A source that is a folder, or that vanished after its name was resolved, gives
    // ERROR_ACCESS_DENIED.
    if (stat(src.c_str(), &sst) != 0 || S_ISDIR(sst.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The checks of the opens Windows makes: the source for reading, the target for writing
    // (with delete access). The copy itself still goes to a temporary file renamed into place,
    // so a failed copy leaves the old target.
    if (!plat::ShareAllowsRead(plat::ShareKey{sst.st_dev, sst.st_ino})) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    std::string dst = plat::ResolveDosPath(target, plat::Resolve::Create, &err);
    if (dst.empty()) {
        SetLastError(err);
        return FALSE;
    }
    struct stat dst_st;
    if (stat(dst.c_str(), &dst_st) == 0) {
        plat::ShareKey dkey{dst_st.st_dev, dst_st.st_ino};
        // Tested before the other conditions, so with failIfExists a target that is a folder,
        // read-only or the source itself gives ERROR_FILE_EXISTS.
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        // Comparing device and inode also finds the same file under another spelling or through a
        // hard link, which a comparison of the paths would miss.
        if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
            SetLastError(ERROR_SHARING_VIOLATION);  // the source is open for reading
            return FALSE;
        }
        // The rename in CopyHostFile asks for no write permission on the old target, so a
        // read-only file would be replaced if it were not refused here.
        if (S_ISDIR(dst_st.st_mode) || !(dst_st.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (!plat::ShareAllowsWrite(dkey) || !plat::ShareNoDeleteAccess(dkey)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }
        // After the rename a mapping would go on showing the old file, so a mapped target is
        // refused.
        if (plat::IsUserMapped(dkey)) {
            SetLastError(ERROR_USER_MAPPED_FILE);
            return FALSE;
        }
    }
    if (!plat::CopyHostFile(src, dst, &err)) {
        SetLastError(err);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Renames within one file system. Across file systems a file is copied and its source removed,
// while a folder is refused. An existing target is an error unless it is the source itself.
BOOL MoveFileA(LPCSTR existing, LPCSTR target) {
    DWORD err = 0;
    std::string src = plat::ResolveDosPath(existing, plat::Resolve::Existing, &err);
    if (src.empty()) {
        SetLastError(err);
        return FALSE;
    }
    std::string dst = plat::ResolveDosPath(target, plat::Resolve::Create, &err);
    if (dst.empty()) {
        SetLastError(err);
        return FALSE;
    }
    struct stat sst, dst_st;
    if (lstat(src.c_str(), &sst) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    if (lstat(dst.c_str(), &dst_st) == 0) {
        // Moving readme.txt to README.TXT ends here, because ResolveDosPath reuses the spelling on
        // disk and both paths come out the same. The last component is therefore taken again from
        // the caller's text, so that the rename can change its case.
        bool same = dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino;
        if (!same) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // The same entry under another spelling: rename to the spelling asked for.
        std::string literal = plat::HostParent(dst);
        std::string t = target;
        size_t k = t.find_last_of("\\/");
        std::string leaf = k == std::string::npos ? t : t.substr(k + 1);
        dst = (literal == "/" ? std::string("/") : literal + "/") + plat::GbkToUtf8(leaf);
        // The requested spelling is already the one on disk, so there is nothing to rename.
        if (dst == src) return TRUE;
    }
    // Only regular files are checked against the share modes. A folder goes straight to the
    // rename.
    if (S_ISREG(sst.st_mode) && !plat::ShareAllowsDelete(plat::ShareKey{sst.st_dev, sst.st_ino})) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (rename(src.c_str(), dst.c_str()) != 0) {
        // EXDEV means that the two paths lie on different file systems, the one failure that
        // copying can get round.
        if (errno != EXDEV) {
            SetLastError(plat::ErrnoToWin(errno, true));
            return FALSE;
        }
        if (S_ISDIR(sst.st_mode)) {
            // Folders are not copied across file systems: a half-copied tree is worse.
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return FALSE;
        } else {
            if (!plat::CopyHostFile(src, dst, &err)) {
                SetLastError(err);
                return FALSE;
            }
            // The source goes only after the full copy stands under the target name, so a failure
            // in the copy leaves it in place.
            unlink(src.c_str());
        }
    }
    plat::InvalidateFolderIndex(plat::HostParent(src));
    plat::InvalidateFolderIndex(plat::HostParent(dst));
    // If a folder was moved, its own index was cached under the old path. It is dropped so that a
    // new folder of that name does not inherit the old entries.
    plat::InvalidateFolderIndex(src);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, plat::Resolve::Create, &err);
    if (host.empty()) {
        SetLastError(err);
        return FALSE;
    }
    if (host == "/") {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // mkdir tests and creates in one step, so no earlier stat is needed. EEXIST comes for a file
    // of that name as well as for a folder. The umask reduces the mode 0777.
    if (mkdir(host.c_str(), 0777) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : plat::ErrnoToWin(errno, true));
        return FALSE;
    }
    plat::InvalidateFolderIndex(plat::HostParent(host));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, plat::Resolve::Existing, &err);
    if (host.empty()) {
        SetLastError(err);
        return FALSE;
    }
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is refused with ERROR_DIRECTORY.
    if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (rmdir(host.c_str()) != 0) {
        // POSIX lets rmdir report a folder that is not empty with either of these two codes.
        SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : plat::ErrnoToWin(errno));
        return FALSE;
    }
    plat::InvalidateFolderIndex(plat::HostParent(host));
    // The index of the removed folder is dropped too, so that a folder made later under the same
    // path starts without old entries.
    plat::InvalidateFolderIndex(host);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// stat follows links, so a link shows the attributes of its target. On success the last error is
// left alone, so only INVALID_FILE_ATTRIBUTES marks a failure.
DWORD GetFileAttributesA(LPCSTR path) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, plat::Resolve::Existing, &err);
    struct stat st;
    if (host.empty()) {
        SetLastError(err);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return plat::AttributesOf(st);
}

// Only FILE_ATTRIBUTE_READONLY has an effect. The other attribute bits are accepted and change
// nothing.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, plat::Resolve::Existing, &err);
    struct stat st;
    if (host.empty()) {
        SetLastError(err);
        return FALSE;
    }
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    mode_t m = st.st_mode & 07777;
    // Setting the attribute clears all three write bits, while clearing it gives back only the
    // owner's, the one bit tested elsewhere in this code. Mode 0664 becomes 0444 and then 0644, so
    // the group's write permission does not return.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        m &= ~static_cast<mode_t>(0222);
    else
        m |= S_IWUSR;
    if (chmod(host.c_str(), m) != 0) {
        SetLastError(plat::ErrnoToWin(errno));
        return FALSE;
    }
    return TRUE;
}

namespace {

// Sets the last error itself, so its callers just return FALSE. A null or empty name means the
// current folder.
bool StatVfs(LPCSTR dir, struct statvfs* vs) {
    std::string host;
    if (!dir || !*dir) {
        host = plat::CurrentFolderHost();
    } else {
        DWORD err = 0;
        host = plat::ResolveDosPath(dir, plat::Resolve::Existing, &err);
        if (host.empty()) {
            // The argument names a folder, so a missing last component is reported as a missing
            // path and not as a missing file.
            SetLastError(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err);
            return false;
        }
    }
    if (statvfs(host.c_str(), vs) != 0) {
        SetLastError(plat::ErrnoToWin(errno, true));
        return false;
    }
    return true;
}

}  // namespace

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    struct statvfs vs;
    if (!StatVfs(directory, &vs)) return FALSE;
    // The block counts of statvfs are in units of f_frsize, with f_bsize as the substitute when
    // that is 0. f_bavail leaves out blocks reserved for root and f_bfree includes them, so the
    // caller's figure can be the smaller one. 1000 available blocks of 4096 bytes give 4096000.
    uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    if (freeToCaller) freeToCaller->QuadPart = static_cast<uint64_t>(vs.f_bavail) * unit;
    if (total) total->QuadPart = static_cast<uint64_t>(vs.f_blocks) * unit;
    if (totalFree) totalFree->QuadPart = static_cast<uint64_t>(vs.f_bfree) * unit;
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    struct statvfs vs;
    if (!StatVfs(root, &vs)) return FALSE;
    uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    DWORD bps = 512;
    // One cluster is one block of the file system, expressed in sectors of 512 bytes. A block of
    // 4096 bytes gives 8 sectors, and 8 times 512 leads the caller back to 4096.
    DWORD spc = unit >= 512 ? static_cast<DWORD>(unit / 512) : 1;
    // The results have 32 bits. A larger count is held at 0xFFFFFFFF, since cutting off its upper
    // half could make a huge disk look almost empty.
    auto clamp = [](uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); };
    if (sectorsPerCluster) *sectorsPerCluster = spc;
    if (bytesPerSector) *bytesPerSector = bps;
    if (freeClusters) *freeClusters = clamp(vs.f_bavail);
    if (totalClusters) *totalClusters = clamp(vs.f_blocks);
    return TRUE;
}

}  // namespace win
