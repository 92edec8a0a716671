// The kernel object behind a file handle.
#pragma once

#include <memory>
#include <string>

#include "kernel/hostfs.h"
#include "kernel/kobject.h"

namespace plat {

class FileObject : public KernelObject {
public:
    ~FileObject() override;  // releases the share entry and closes the descriptor
    KernelKind kind() const override { return KernelKind::File; }

    int fd = -1;
    std::string hostPath;
    win::DWORD access = 0;
    win::DWORD share = 0;
    ShareKey key;
    uint64_t shareId = 0;
    bool deleteOnClose = false;
    bool isFolder = false;  // opened with FILE_FLAG_BACKUP_SEMANTICS: no data access
};

// The file behind h, or null.
std::shared_ptr<FileObject> GetFile(win::HANDLE h);

// Copies src to dst through a temporary file beside dst, keeping the source's times.
bool CopyHostFile(const std::string& src, const std::string& dst, win::DWORD* err);

}  // namespace plat
