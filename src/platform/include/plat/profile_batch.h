// Several profile writes as one file write. While a batch is open on the calling thread, each
// WritePrivateProfileString / WritePrivateProfileSection call changes a copy of the file's
// image that the thread's own reads see, and each changed file is written once, atomically
// (temporary file, fsync, rename), when the outermost batch closes. A kill inside a batch
// leaves every file as it was before it; other threads see the files as they are on disk.
#pragma once

namespace plat {

class ProfileWriteBatch {
public:
    ProfileWriteBatch();
    ~ProfileWriteBatch();  // commits, when Commit was not called
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;

    // For the outermost batch: writes every file changed since it opened and reports whether
    // all were written (a file that could not be written keeps its old bytes, and later reads
    // see them). An inner batch only answers true. Later writes go to disk one by one again.
    bool Commit();

private:
    bool done_ = false;
};

// Reads of profile files as of one moment, for a loader that reads a file a key at a time (a
// calendar of thousands of sections, a dozen reads each). While a batch is open on the calling
// thread, the first read of a file name resolves its path, checks its sharing and takes its
// image, and the later reads of the same name use that image instead of resolving and checking
// the file again. A change another thread or program makes meanwhile shows at the next read
// outside a batch (or in the next batch); this thread's own writes show at once. The name is
// taken as written: a batch does not follow a change of the current folder.
class ProfileReadBatch {
public:
    ProfileReadBatch();
    ~ProfileReadBatch();
    ProfileReadBatch(const ProfileReadBatch&) = delete;
    ProfileReadBatch& operator=(const ProfileReadBatch&) = delete;
};

}  // namespace plat
