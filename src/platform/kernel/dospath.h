// The DOS view of the host file system: drive C: is "/", "\" and "/" both separate, relative
// paths start at the current folder, and every component is matched ASCII-case-insensitively
// against what exists. GBK names are UTF-8 on disk.
#pragma once

#include <string>

#include "win/base.h"

namespace plat {

enum class Resolve {
    Existing,  // every component must exist
    Create,    // every folder must exist; the last component may be new, and reuses the
               // spelling of an existing entry that matches it case-insensitively
};

// Host path for a DOS path (GBK). On failure returns "" and sets *err to
// ERROR_PATH_NOT_FOUND or ERROR_FILE_NOT_FOUND (or ERROR_INVALID_NAME).
std::string ResolveDosPath(const char* dosPath, Resolve mode, win::DWORD* err = nullptr);

// DOS form ("C:\...", GBK) of an absolute host path (UTF-8).
std::string HostToDos(const std::string& hostPath);

// Host folder of the running executable, with a trailing "/".
std::string ProgramFolderHost();

}  // namespace plat
