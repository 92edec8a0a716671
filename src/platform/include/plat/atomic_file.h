// Whole-file rewrites that never leave a short file behind: the bytes go to
// "<path>.tmp.<pid>" in the same folder, are flushed and fsync'ed, and the temporary file is
// renamed over the target. On any failure the old file stays as it was, the temporary file
// is removed, and the call reports false with GetLastError set.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// dosPath is a DOS path (GBK); its folder must exist (else ERROR_PATH_NOT_FOUND).
bool AtomicWriteFile(const char* dosPath, std::string_view bytes);
bool AtomicWriteFile(const char* dosPath, const void* data, size_t size);
// The same for a host path (UTF-8), for the layer's own files.
bool AtomicWriteHostFile(const std::string& hostPath, std::string_view bytes);

// Removes the temporary files a killed writer left in a folder (DOS path, not its
// subfolders): regular files named "<name>.tmp.<pid>" or "<name>.tmp.<pid>.<n>" whose process
// no longer runs. Returns the number removed (0 when the folder does not exist).
int RemoveStaleTempFiles(const char* dosFolder);

// Several atomic writes as one step: while a batch is open on the calling thread, each file
// is still written, fsync'ed and renamed over its target at once, but the fsync of its folder
// (which makes the rename itself durable) waits for the outermost batch to close and then
// runs once per folder. A crash inside a batch leaves every file either old or new.
class AtomicWriteBatch {
public:
    AtomicWriteBatch();
    ~AtomicWriteBatch();
    AtomicWriteBatch(const AtomicWriteBatch&) = delete;
    AtomicWriteBatch& operator=(const AtomicWriteBatch&) = delete;
};

// A stream version for writers that produce a file piece by piece. Nothing reaches the
// target until commit() succeeds; destroying an uncommitted writer discards what it wrote.
class AtomicWriter {
public:
    explicit AtomicWriter(const char* dosPath);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    bool write(const void* data, size_t size);
    bool write(std::string_view s) { return write(s.data(), s.size()); }
    bool commit();
    void discard();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
    unsigned long error_ = 0;
};

}  // namespace plat
