// The Toolhelp process list: the running children of this process.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/process_internal.h"
#include "win/kernel.h"
#include "win/shell.h"

namespace plat {
namespace {

// One snapshot: the list is filled before the handle exists and only read afterwards, so children
// that start or exit later do not change it.
class SnapshotObject final : public KernelObject {
public:
    KernelKind kind() const override { return KernelKind::Snapshot; }
    std::vector<win::PROCESSENTRY32> entries;
    size_t next = 0;  // guarded by the caller's use of one handle at a time
    // Held by Step while it resets, tests and advances next, so two Process32Next calls on one
    // handle cannot return the same entry.
    std::mutex mu;
};

win::BOOL Step(win::HANDLE h, win::PROCESSENTRY32* pe, bool first) {
    auto s = GetKernelObject<SnapshotObject>(h, KernelKind::Snapshot);
    if (!s) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE;
    }
    // The caller must set dwSize before each walk; a null entry is reported with the same error as
    // a short one.
    if (!pe || pe->dwSize < sizeof(win::PROCESSENTRY32)) {
        win::SetLastError(win::ERROR_BAD_LENGTH_TOOLHELP);
        return win::FALSE;
    }
    std::lock_guard<std::mutex> lk(s->mu);
    // Process32First only rewinds and then shares the path below, so it can restart a walk, and on
    // an empty list it fails with ERROR_NO_MORE_FILES.
    if (first) s->next = 0;
    if (s->next >= s->entries.size()) {
        win::SetLastError(win::ERROR_NO_MORE_FILES);
        return win::FALSE;
    }
    *pe = s->entries[s->next++];
    return win::TRUE;
}

}  // namespace
}  // namespace plat

namespace win {

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto snap = std::make_shared<plat::SnapshotObject>();
    for (const auto& p : plat::RunningChildren()) {
        PROCESSENTRY32 e{};
        e.dwSize = sizeof e;
        e.th32ProcessID = static_cast<DWORD>(p->pid);
        e.cntThreads = 1;
        e.th32ParentProcessID = static_cast<DWORD>(getpid());
        e.pcPriClassBase = 8;
        // The entry starts zeroed and the copy stops one short of MAX_PATH, so a longer name is
        // cut but still ends in a null.
        std::strncpy(e.szExeFile, p->exeName.c_str(), MAX_PATH - 1);
        snap->entries.push_back(e);
    }
    HANDLE h = plat::NewKernelHandle(snap);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) { return plat::Step(snapshot, entry, true); }
BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) { return plat::Step(snapshot, entry, false); }

}  // namespace win
