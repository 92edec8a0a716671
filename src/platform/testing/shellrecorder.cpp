/*
 * Takes the place of the shell launcher in tests: launches are written down instead of run, and
 * answered from queues of results and exit codes scripted beforehand. One shared Recorder holds
 * the calls and both queues under its mutex. useShellRecorder empties it and then installs it.
 */
#include <deque>
#include <mutex>

#include "kernel/process_internal.h"
#include "plat/shell_launcher.h"
#include "plat/test_shell.h"

namespace plat::test {

namespace {

class Recorder final : public IShellLauncher {
public:
    LaunchResult launch(const LaunchRequest& r) override {
        std::lock_guard<std::mutex> lk(mu);
        int result = 42;
        if (!scripted.empty()) {
            result = scripted.front();
            scripted.pop_front();
        }
        LaunchResult out;
        out.recorded = true;
        ShellCall c{r.program, r.argv, r.workdir, 0};
        // As with ShellExecute, a result above 32 is success and a lower one is the error code.
        // After scripting result 2 and exit code 5, the first launch fails with error 2 and pid 0;
        // the second gets the default 42, a pid and exit code 5.
        if (result > 32) {
            c.pid = out.pid = nextPid++;
            if (!exits.empty()) {
                out.exited = true;
                out.exitCode = exits.front();
                exits.pop_front();
            }
        } else {
            out.error = static_cast<win::DWORD>(result);
        }
        calls.push_back(c);
        return out;
    }

    std::mutex mu;
    std::vector<ShellCall> calls;
    std::deque<int> scripted;
    std::deque<win::DWORD> exits;
    int nextPid = 4000000;  // above any real pid (pid_max is at most 4194304)
};

Recorder& R() {
    // Never deleted, so it stays usable while static objects are being destroyed.
    static auto* r = new Recorder();
    return *r;
}

}  // namespace

void useShellRecorder() {
    clearShellCalls();
    setShellLauncher(&R());
}

void restoreShellLauncher() { setShellLauncher(nullptr); }

std::vector<ShellCall> shellCalls() {
    std::lock_guard<std::mutex> lk(R().mu);
    return R().calls;
}

// nextPid is left to count on, so a pid from before the clearing is not given out again.
void clearShellCalls() {
    std::lock_guard<std::mutex> lk(R().mu);
    R().calls.clear();
    R().scripted.clear();
    R().exits.clear();
}

void scriptShellResult(int result) {
    std::lock_guard<std::mutex> lk(R().mu);
    R().scripted.push_back(result);
}

void scriptShellExit(unsigned exitCode) {
    std::lock_guard<std::mutex> lk(R().mu);
    R().exits.push_back(exitCode);
}

void finishShellProcess(int pid, unsigned exitCode) { FinishRecordedChild(pid, exitCode); }

}  // namespace plat::test
