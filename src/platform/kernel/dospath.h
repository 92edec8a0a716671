// The DOS view of the host file system: drive C: is "/", "\" and "/" both separate, relative
// paths start at the current folder, and every component is matched ASCII-case-insensitively
// against what exists. GBK names are UTF-8 on disk.
#pragma once

#include <string>
#include <vector>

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

// ---- additions used by the rest of the kernel and by the test support ----------------------

// Host path of the running executable (from /proc/self/exe unless SetProgramPathHost says
// otherwise). GetModuleFileNameA(NULL) and ProgramFolderHost() answer from it.
std::string ProgramPathHost();
// Makes the layer report hostExe as the running executable; "" restores the real one.
void SetProgramPathHost(const std::string& hostExe);

// Answers GetModuleFileNameA for module handles other than the main program (set by the
// module registry). It returns the host path of the module, or "" when it is unknown.
using ModulePathResolver = std::string (*)(win::HMODULE);
void SetModulePathResolver(ModulePathResolver fn);

// The process's current folder as a host path with a trailing "/".
std::string CurrentFolderHost();

// The private temporary folder (mode 0700, created on demand) with a trailing "/":
// $XDG_RUNTIME_DIR/zorq/, else ~/.cache/zorq/tmp/, else /tmp/zorq-<uid>/. "" when none can be
// made. SetTempFolderHost replaces it (the install tree of the tests); "" restores it.
std::string TempFolderHost();
void SetTempFolderHost(const std::string& hostFolder);
// The values set by SetProgramPathHost / SetTempFolderHost ("" when none is in force).
std::string ProgramPathOverride();
std::string TempFolderOverride();

// Absolute, normalised DOS form of a path without touching the disk ("C:\a\b"; a trailing
// separator is kept). "" for an empty or unusable path.
std::string DosFullPath(const char* dosPath);

// Drops the cached case index of a host folder after we changed its entries.
void InvalidateFolderIndex(const std::string& hostFolder);
// Counts one fsync for GetFileCounters().
void CountSync();

// Host folder part of a host path ("/a/b/c" -> "/a/b", "/a" -> "/").
std::string HostParent(const std::string& hostPath);

// One command line from an argument vector, quoted by the Windows argv rules.
std::string QuoteWindowsArgs(const std::vector<std::string>& args);

}  // namespace plat
