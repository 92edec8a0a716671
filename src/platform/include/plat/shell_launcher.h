// The seam through which every program start of the layer goes (CreateProcessA,
// ShellExecuteA, SpawnProcess). Production starts programs with posix_spawn, never through a
// shell; tests install a recorder under which nothing starts.
#pragma once

#include <string>
#include <vector>

#include "win/base.h"

namespace plat {

struct LaunchRequest {
    std::string program;            // host path of the executable, or a bare name with searchPath
    std::vector<std::string> argv;  // argv[0] first; each element is passed as it is
    std::string workdir;            // host folder; empty = the current folder
    bool ownEnv = false;            // true: env is the whole environment (may be empty)
    std::vector<std::string> env;   // "NAME=value" entries used when ownEnv is set
    bool searchPath = false;        // look program up in PATH (the desktop opener only)
};

struct LaunchResult {
    int pid = -1;           // > 0 when started
    win::DWORD error = 0;   // Windows error code when not started
    bool recorded = false;  // a recorder answered: no real process exists
    bool exited = false;    // a recorded child that has already ended, with exitCode
    win::DWORD exitCode = 0;
};

class IShellLauncher {
public:
    virtual ~IShellLauncher() = default;
    virtual LaunchResult launch(const LaunchRequest& request) = 0;
};

// The launcher in force, and its replacement (nullptr restores the posix_spawn one; the
// caller keeps ownership).
IShellLauncher& shellLauncher();
void setShellLauncher(IShellLauncher* launcher);

// Starts a program with an argument vector: no shell and no command-line parsing. The
// program is a DOS path (resolved from the current folder, "X.exe" finds "X") or a name of
// the platform.ini [Companions] map; args exclude the program itself; workdir is a DOS
// folder or nullptr. Returns a process handle (CloseHandle it) or NULL with GetLastError.
win::HANDLE SpawnProcess(const char* dosProgram, const std::vector<std::string>& args,
                         const char* dosWorkdir, win::DWORD* processId = nullptr);

// The Windows argv rules (quotes, backslashes, GBK pairs kept whole): the first word is the
// program name, taken up to the next blank or, when quoted, to the next quote.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace plat
