// The crash handler's seams: who shows the report after a crash, and where the report goes.
#pragma once

#include <string>

namespace plat {

// Runs inside the crash handler, after the report is written and before the process ends:
// only async-signal-safe work (write, fork, execve, _exit). The default starts the `crashmsg`
// program beside the executable with the report's host path and does not wait for it.
class ICrashReporter {
public:
    virtual ~ICrashReporter() = default;
    virtual void reportCrash(const char* hostReportPath) = 0;
};

// The reporter in force (the caller keeps ownership; nullptr restores the default). Set it
// before SetUnhandledExceptionFilter: the handler reads it when it runs.
void setCrashReporter(ICrashReporter* reporter);
ICrashReporter& crashReporter();

// A reporter that starts nothing (tests): it writes "crash report: <path>\n" to stderr.
ICrashReporter& silentCrashReporter();

// Host path of the crash-message program the default reporter starts ("crashmsg" beside the
// executable; known once the handler is armed).
std::string crashMessageProgram();

// The executable whose folder and name the dump takes (default /proc/self/exe). Read when
// the handler is armed.
void setCrashProgramPath(const std::string& hostExe);
// Setting.ini [Debug] DumpFullMemory: the text report notes it (it holds no memory).
void setCrashDumpFullMemory(bool on);

}  // namespace plat
