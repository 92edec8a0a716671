// Recorders for the shell services: program starts (nothing starts while the recorder is
// installed), OutputDebugString texts, and the reported file version.
#pragma once

#include <string>
#include <vector>

namespace plat::test {

struct ShellCall {
    std::string program;            // host path, or "xdg-open" for the desktop opener
    std::vector<std::string> argv;  // argv[0] first
    std::string workdir;            // host folder, "" = current folder
    int pid = 0;                    // the pretend process id (0 when the start was scripted to fail)
};

// Installs the recording launcher (and clears its record) / puts the real one back.
void useShellRecorder();
void restoreShellLauncher();
// Every start asked for since the recorder was installed or cleared.
std::vector<ShellCall> shellCalls();
void clearShellCalls();
// The next start's outcome: a value above 32 starts a pretend process; 32 or less fails it
// with that Windows error code (2 = file not found). Results queue up in order.
void scriptShellResult(int result);
// The next pretend process that starts has already ended with this exit code (a desktop
// opener that gave its verdict at once). Codes queue up in order.
void scriptShellExit(unsigned exitCode);
// Ends a pretend process (its handle becomes signalled with this exit code).
void finishShellProcess(int pid, unsigned exitCode);

// OutputDebugStringA texts (as given, GBK) since the capture started; the capture starts
// on first use and clearDebugOutput() empties it.
std::vector<std::string> debugOutput();
void clearDebugOutput();

// The version the version resource reports ("a.b.c.d"); nullptr restores the build's.
void setVersion(const char* version);

}  // namespace plat::test
