// Share modes between handles of this process. Other processes are not seen.
#include <map>
#include <mutex>
#include <vector>

#include "kernel/hostfs.h"
#include "win/fileapi.h"

namespace plat {

namespace {

// Decides whether a file may be opened, given the access and share flags of the handles already
// open on it. Each file key maps to a list of open entries; acquiring tests a new open against
// that list and adds it under a fresh id, and releasing takes that id out again. The remaining
// queries scan the same list for callers that want to read, write or delete without registering an
// open. One process-wide recursive mutex guards the table and the id counter.
struct OpenEntry {
    uint64_t id;
    win::DWORD access;
    win::DWORD share;
};

// Orders by device first and by inode only within the same device, since inode numbers repeat
// across devices.
struct ShareemuKeyLess {
    bool operator()(const ShareKey& a, const ShareKey& b) const {
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    }
};

// Recursive so that a thread already inside ShareLock can call the functions below, which lock
// again, without deadlocking itself.
std::recursive_mutex& ShareemuMu() {
    static auto* m = new std::recursive_mutex();
    return *m;
}
std::map<ShareKey, std::vector<OpenEntry>, ShareemuKeyLess>& ShareemuTable() {
    static auto* t = new std::map<ShareKey, std::vector<OpenEntry>, ShareemuKeyLess>();
    return *t;
}
// Read and advanced only under the mutex. Starting at 1 means the first id handed out is not 0.
uint64_t g_nextId = 1;

// Executing counts as reading, as on Windows.
bool WantsRead(win::DWORD a) {
    return (a & (win::GENERIC_READ | win::GENERIC_EXECUTE | win::GENERIC_ALL | win::FILE_READ_DATA)) != 0;
}
// Append access alone counts as writing, so it needs the other handles to share write.
bool WantsWrite(win::DWORD a) {
    return (a & (win::GENERIC_WRITE | win::GENERIC_ALL | win::FILE_WRITE_DATA | win::FILE_APPEND_DATA)) != 0;
}
bool WantsDelete(win::DWORD a) { return (a & (win::DELETE | win::GENERIC_ALL)) != 0; }
// An open without read, write or delete access (attributes only) takes no part in sharing:
// its share flags block nobody and nobody's block it.
bool Shares(win::DWORD a) { return WantsRead(a) || WantsWrite(a) || WantsDelete(a); }

// The test runs both ways: each side's access must be allowed by the other side's share flags. If
// A reads and shares read, and B writes and shares read, A's read passes but B's write fails
// because A does not share write.
bool Compatible(win::DWORD accessA, win::DWORD shareA, win::DWORD accessB, win::DWORD shareB) {
    if (!Shares(accessA) || !Shares(accessB)) return true;
    if (WantsRead(accessA) && !(shareB & win::FILE_SHARE_READ)) return false;
    if (WantsWrite(accessA) && !(shareB & win::FILE_SHARE_WRITE)) return false;
    if (WantsDelete(accessA) && !(shareB & win::FILE_SHARE_DELETE)) return false;
    if (WantsRead(accessB) && !(shareA & win::FILE_SHARE_READ)) return false;
    if (WantsWrite(accessB) && !(shareA & win::FILE_SHARE_WRITE)) return false;
    if (WantsDelete(accessB) && !(shareA & win::FILE_SHARE_DELETE)) return false;
    return true;
}

}  // namespace

// Lets a caller keep several calls, and the file operation between them, in one critical section.
// Each lock needs a matching ShareUnlock on the same thread.
void ShareLock() { ShareemuMu().lock(); }
void ShareUnlock() { ShareemuMu().unlock(); }

// Returns false and leaves id untouched on a conflict. On success the caller must keep both key
// and id, because ShareRelease needs the pair.
bool ShareAcquire(const ShareKey& key, win::DWORD access, win::DWORD share, uint64_t* id) {
    std::lock_guard<std::recursive_mutex> lk(ShareemuMu());
    // A key seen for the first time gets an empty list, so the loop finds no conflict and the
    // entry is added at once.
    auto& list = ShareemuTable()[key];
    for (const OpenEntry& e : list) {
        if (!Compatible(access, share, e.access, e.share)) {
            if (list.empty()) ShareemuTable().erase(key);
            return false;
        }
    }
    uint64_t n = g_nextId++;
    list.push_back(OpenEntry{n, access, share});
    *id = n;
    return true;
}

// An unknown key or id changes nothing, so releasing the same pair twice is harmless.
void ShareRelease(const ShareKey& key, uint64_t id) {
    std::lock_guard<std::recursive_mutex> lk(ShareemuMu());
    auto it = ShareemuTable().find(key);
    if (it == ShareemuTable().end()) return;
    auto& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            list.erase(list.begin() + static_cast<long>(i));
            break;
        }
    }
    // Dropping the key with its last entry keeps the table limited to files that are open now.
    if (list.empty()) ShareemuTable().erase(it);
}

// The answer can go stale once the lock is released, so a caller acting on it should hold
// ShareLock across both steps.
bool ShareAllowsDelete(const ShareKey& key) {
    std::lock_guard<std::recursive_mutex> lk(ShareemuMu());
    auto it = ShareemuTable().find(key);
    if (it == ShareemuTable().end()) return true;
    for (const OpenEntry& e : it->second)
        if (Shares(e.access) && !(e.share & win::FILE_SHARE_DELETE)) return false;
    return true;
}

bool ShareAllowsWrite(const ShareKey& key) {
    std::lock_guard<std::recursive_mutex> lk(ShareemuMu());
    auto it = ShareemuTable().find(key);
    if (it == ShareemuTable().end()) return true;
    for (const OpenEntry& e : it->second)
        if (Shares(e.access) && !(e.share & win::FILE_SHARE_WRITE)) return false;
    return true;
}

// Looks at the access that handles hold, not at what they share: one handle opened with delete
// access makes this false even if it shares everything.
bool ShareNoDeleteAccess(const ShareKey& key) {
    std::lock_guard<std::recursive_mutex> lk(ShareemuMu());
    auto it = ShareemuTable().find(key);
    if (it == ShareemuTable().end()) return true;
    for (const OpenEntry& e : it->second)
        if (WantsDelete(e.access)) return false;
    return true;
}

// A file with no entries is readable, and attribute-only handles are skipped whatever their share
// flags say.
bool ShareAllowsRead(const ShareKey& key) {
    std::lock_guard<std::recursive_mutex> lk(ShareemuMu());
    auto it = ShareemuTable().find(key);
    if (it == ShareemuTable().end()) return true;
    for (const OpenEntry& e : it->second)
        if (Shares(e.access) && !(e.share & win::FILE_SHARE_READ)) return false;
    return true;
}

}  // namespace plat
