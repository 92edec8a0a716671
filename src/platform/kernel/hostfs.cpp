// errno and stat conversions shared by the file modules.
#include "kernel/hostfs.h"

#include <cerrno>

#include "win/fileapi.h"

namespace plat {

namespace {
// Both conversions below must use this same offset, or times would not survive a round trip.
constexpr int64_t kEpochDiff100ns = 116444736000000000LL;  // 1601-01-01 to 1970-01-01
}

// Only ENOENT looks at missingIsPath. An errno without its own case ends as ERROR_ACCESS_DENIED,
// so an unexpected failure is never reported as success.
win::DWORD ErrnoToWin(int e, bool missingIsPath) {
    switch (e) {
    case 0: return win::ERROR_SUCCESS;
    case ENOENT: return missingIsPath ? win::ERROR_PATH_NOT_FOUND : win::ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return win::ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return win::ERROR_ACCESS_DENIED;
    case EEXIST: return win::ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return win::ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return win::ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return win::ERROR_DISK_FULL;
    case ENOMEM: return win::ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return win::ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return win::ERROR_INVALID_HANDLE;
    case EINVAL: return win::ERROR_INVALID_PARAMETER;
    case EXDEV: return win::ERROR_NOT_SAME_DEVICE;
    case ELOOP: return win::ERROR_INVALID_NAME;
    case EBUSY: return win::ERROR_SHARING_VIOLATION;
    case EIO: return win::ERROR_WRITE_FAULT;
    default: return win::ERROR_ACCESS_DENIED;
    }
}

win::FILETIME TimespecToFileTime(const struct timespec& ts) {
    int64_t v = static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kEpochDiff100ns;
    // Times before 1601 would wrap to huge values in the unsigned halves, so they become 0.
    if (v < 0) v = 0;
    uint64_t u = static_cast<uint64_t>(v);
    return win::FILETIME{static_cast<win::DWORD>(u & 0xFFFFFFFFu), static_cast<win::DWORD>(u >> 32)};
}

struct timespec FileTimeToTimespec(const win::FILETIME& ft) {
    int64_t v = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    v -= kEpochDiff100ns;
    int64_t sec = v / 10000000LL;
    int64_t rem = v % 10000000LL;
    // Division truncates toward zero, so times before 1970 leave a negative remainder, while
    // tv_nsec must lie in 0 to 999999999. With v = -1 after the shift, sec 0 and rem -1 become sec
    // -1 and rem 9999999, giving tv_nsec 999999900.
    if (rem < 0) {
        rem += 10000000LL;
        --sec;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(rem * 100);
    return ts;
}

win::DWORD AttributesOf(const struct stat& st) {
    win::DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= win::FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) a |= win::FILE_ATTRIBUTE_READONLY;
    // ARCHIVE and NORMAL are used only when no other bit is set: a read-only file reports READONLY
    // alone, and a writable directory DIRECTORY alone.
    if (a == 0) a = S_ISREG(st.st_mode) ? win::FILE_ATTRIBUTE_ARCHIVE : win::FILE_ATTRIBUTE_NORMAL;
    return a;
}

}  // namespace plat
