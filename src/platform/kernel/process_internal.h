// Child processes of this process: the objects behind process handles and the table that
// OpenProcess and the Toolhelp snapshot look in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/waits.h"
#include "plat/shell_launcher.h"

namespace plat {

class ProcessObject final : public Waitable {
public:
    KernelKind kind() const override { return KernelKind::Process; }
    bool signalledLocked() const override { return exited; }

    // Fixed at creation.
    int pid = 0;
    bool recorded = false;   // started by a recording launcher: no real process
    bool self = false;       // this process
    std::string dosImage;    // "C:\...\name.exe"
    std::string exeName;     // the Windows file name the program was asked for
    // Guarded by WaitMutex().
    bool exited = false;
    bool terminated = false;
    win::DWORD exitCode = 0;
};

// Resolves a program named by a DOS path or by a [Companions] name to its host executable
// and the names the Toolhelp view shows. Returns "" with *err on failure.
std::string ResolveProgram(const std::string& dosProgram, win::DWORD* err, std::string* dosImage,
                           std::string* exeName);

// Starts a resolved program through the launcher and enters it in the process table.
std::shared_ptr<ProcessObject> StartChild(const LaunchRequest& request, const std::string& dosImage,
                                          const std::string& exeName, win::DWORD* err);

// Children that have not ended, in start order.
std::vector<std::shared_ptr<ProcessObject>> RunningChildren();

// Ends a child started by the recording launcher, as if it had exited with code.
void FinishRecordedChild(int pid, win::DWORD code);

}  // namespace plat
