// Small helpers shared by the file modules of the kernel: errno to Windows error codes, host
// stat results to FILETIME, and the in-process share-mode table.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "win/base.h"
#include "win/errors.h"

namespace plat {

// Windows error for a failed host call (errno value). missingIsPath selects 3 over 2 for ENOENT.
win::DWORD ErrnoToWin(int e, bool missingIsPath = false);

// FILETIME (UTC, 100 ns since 1601) <-> timespec, lossless for multiples of 100 ns.
win::FILETIME TimespecToFileTime(const struct timespec& ts);
struct timespec FileTimeToTimespec(const win::FILETIME& ft);

// Attributes of a host entry as FindFirstFile and GetFileAttributes report them.
win::DWORD AttributesOf(const struct stat& st);

// Share-mode emulation inside the process. Each open file registers its identity (device and
// inode), its access and its share flags.
struct ShareKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const ShareKey& o) const { return dev == o.dev && ino == o.ino; }
};

// Tries to register an open; false (conflict) when the new open and a registered one do not
// allow each other's access. Returns an id for ShareRelease through *id.
bool ShareAcquire(const ShareKey& key, win::DWORD access, win::DWORD share, uint64_t* id);
void ShareRelease(const ShareKey& key, uint64_t id);
// True when every open of the file allows deletion (FILE_SHARE_DELETE) or none is open.
bool ShareAllowsDelete(const ShareKey& key);
// True when every open of the file allows writing (reading) by others. Opens without data
// access (attributes only) never count.
bool ShareAllowsWrite(const ShareKey& key);
bool ShareAllowsRead(const ShareKey& key);
// True when no open of the file with data access (read, write or delete) has DELETE access.
bool ShareNoDeleteAccess(const ShareKey& key);
// Mappings of a file (mapping objects and views alive), for CopyFileA's ERROR_USER_MAPPED_FILE.
void MappedFileAdd(const ShareKey& key);
void MappedFileRemove(const ShareKey& key);
bool IsUserMapped(const ShareKey& key);
// The share table's lock; held across "open host file, check, register" so that the check
// and the registration are one step.
void ShareLock();
void ShareUnlock();

// Forgets the profile functions' parsed image of a host file: its bytes were changed in place
// (a write through a handle can keep the file's size and, within a clock tick, its times).
void DropProfileImage(const std::string& hostPath);

}  // namespace plat
