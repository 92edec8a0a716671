// The DOS view of the host file system and the path functions built on it.
#include "kernel/dospath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <unordered_map>

#include "kernel/hostfs.h"
#include "kernel/kobject.h"
#include "kernel/text_gbk.h"
#include "plat/file_counters.h"
#include "win/fileapi.h"

namespace plat {

namespace {

// Plain statistics: no other data is published through them, so relaxed atomics are enough.
std::atomic<uint64_t> g_pathLookups{0}, g_hostStats{0}, g_syncs{0};

int CountedStat(const char* path, struct stat* st) {
    g_hostStats.fetch_add(1, std::memory_order_relaxed);
    return ::stat(path, st);
}
int CountedLstat(const char* path, struct stat* st) {
    g_hostStats.fetch_add(1, std::memory_order_relaxed);
    return ::lstat(path, st);
}

// Guards the two overrides, the current folder and the module resolver below. The mutex is
// allocated once and never destroyed, so code that runs during process exit can still lock it.
std::mutex& PathMu() {
    static auto* m = new std::mutex();
    return *m;
}
std::string g_programOverride;
std::string g_cwdHost;  // no trailing "/" except for the root
std::string g_tempOverride;
ModulePathResolver g_moduleResolver = nullptr;

// Folds ASCII letters only. Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay intact, but
// accented or other non-ASCII letters match only in their exact case.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

std::string FoldName(const std::string& s) {
    std::string o = s;
    for (char& c : o) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return o;
}

bool IsSep(char c) { return c == '\\' || c == '/'; }

// True when s[i] starts a double-byte character (a lead byte and a valid trail byte).
bool PairAt(const std::string& s, size_t i) {
    if (i + 1 >= s.size() || !IsGbkLead(static_cast<unsigned char>(s[i]))) return false;
    unsigned char t = static_cast<unsigned char>(s[i + 1]);
    return t >= 0x40 && t <= 0xFE && t != 0x7F;
}

// Uses the wall clock because the result is compared with file modification times.
int64_t NowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// ---- per-folder case index ---------------------------------------------------------------
struct FolderIndex {
    // Modification time and inode come from the stat made before the scan; LookupName reuses the
    // index only while both still match the folder.
    int64_t mtimeNs = 0;
    ino_t ino = 0;
    // Clock reading just before the scan. Its distance from mtimeNs shows whether the folder had
    // changed only moments earlier.
    int64_t builtNs = 0;
    std::unordered_map<std::string, std::vector<std::string>> byFold;  // folded -> names, byte order
};

std::mutex& IndexMu() {
    static auto* m = new std::mutex();
    return *m;
}
std::unordered_map<std::string, FolderIndex>& Indexes() {
    static auto* t = new std::unordered_map<std::string, FolderIndex>();
    return *t;
}
std::set<std::string>& Warned() {
    static auto* t = new std::set<std::string>();
    return *t;
}

// st must be taken before the call: a change made during the scan then leaves a newer mtime on
// disk, and the next lookup rebuilds. On failure *out is left untouched.
bool BuildIndex(const std::string& folder, const struct stat& st, FolderIndex* out) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    FolderIndex idx;
    idx.mtimeNs = MtimeNs(st);
    idx.ino = st.st_ino;
    idx.builtNs = NowNs();
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    // Sorting makes the choice between names that differ only in case independent of readdir
    // order: "README" comes before "Readme" because 'E' is the smaller byte.
    std::sort(names.begin(), names.end());
    for (auto& n : names) idx.byFold[FoldName(n)].push_back(n);
    *out = std::move(idx);
    return true;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    if (folder == "/") return "/" + name;
    return folder + "/" + name;
}

// The existing spelling of name inside folder (host, UTF-8), or "" when nothing matches.
std::string LookupName(const std::string& folder, const std::string& name) {
    struct stat st;
    // An exact match needs neither the index nor its lock. lstat also accepts a link whose target
    // is gone, since only the name matters here.
    if (CountedLstat(JoinHost(folder, name).c_str(), &st) == 0) return name;  // exact spelling first
    if (CountedStat(folder.c_str(), &st) != 0) return "";
    std::string key = FoldName(name);
    // Held to the end of the function, scans included, because the iterators and the name list
    // point into the shared table. It guards Warned() as well.
    std::lock_guard<std::mutex> lk(IndexMu());
    auto& all = Indexes();
    auto it = all.find(folder);
    bool reused = false;
    // The inode catches a folder that was replaced by another one carrying the same modification
    // time.
    if (it != all.end() && it->second.mtimeNs == MtimeNs(st) && it->second.ino == st.st_ino) {
        reused = true;
    } else {
        FolderIndex idx;
        if (!BuildIndex(folder, st, &idx)) return "";
        it = all.insert_or_assign(folder, std::move(idx)).first;
    }
    auto hit = it->second.byFold.find(key);
    // A reused index is believed on a miss only if it was built at least two seconds after the
    // folder's mtime. With a change at 10.0 s, a scan at 11.5 s is repeated and one at 13.0 s is
    // trusted. An index built in this call is always scanned again.
    if (hit == it->second.byFold.end() && (!reused || it->second.builtNs - it->second.mtimeNs < 2000000000LL)) {
        // Scan once more before giving up: a scan that ran while another thread renamed a file
        // over an entry may have missed it, and a folder changed within the file system's
        // timestamp granularity of the last scan may hold an entry its mtime does not show.
        if (CountedStat(folder.c_str(), &st) != 0) return "";
        FolderIndex idx;
        if (!BuildIndex(folder, st, &idx)) return "";
        it->second = std::move(idx);
        hit = it->second.byFold.find(key);
    }
    if (hit == it->second.byFold.end()) return "";
    const auto& names = hit->second;
    if (names.size() > 1) {
        std::string w = JoinHost(folder, key);
        // insert reports true only the first time, so each folder and folded name is warned about
        // once per process.
        if (Warned().insert(w).second)
            std::fprintf(stderr, "platform: %zu entries in %s differ only in case from \"%s\"; using \"%s\"\n",
                         names.size(), folder.c_str(), name.c_str(), names.front().c_str());
    }
    return names.front();
}

bool HasInvalidChar(const std::string& gbk) {
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
    for (size_t i = 0; i < gbk.size(); ++i) {
        unsigned char c = p[i];
        // Pairs are skipped whole, since a trail byte such as 0x7C would otherwise be taken for
        // '|'. A lead byte at the very end has no partner and goes through the ordinary test.
        if (IsGbkLead(c) && i + 1 < gbk.size()) {
            ++i;  // a trail byte may be any of the reserved ASCII values
            continue;
        }
        if (c < 0x20 || std::strchr("<>:\"|?*", c)) return true;
    }
    return false;
}

// Empty components vanish: "/home//u/" gives "home" and "u".
std::vector<std::string> SplitHost(const std::string& host) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < host.size()) {
        while (i < host.size() && host[i] == '/') ++i;
        size_t j = i;
        while (j < host.size() && host[j] != '/') ++j;
        if (j > i) out.push_back(host.substr(i, j - i));
        i = j;
    }
    return out;
}

// The caller must hold PathMu. The host is asked only while no folder is recorded; after that
// g_cwdHost decides, whatever the process's real current folder is. If getcwd fails, the root is
// used.
std::string CwdLocked() {
    if (g_cwdHost.empty()) {
        char buf[4096];
        if (getcwd(buf, sizeof buf))
            g_cwdHost = buf;
        else
            g_cwdHost = "/";
    }
    return g_cwdHost;
}

// The next component of a DOS path from *i on, separators skipped; a GBK pair is never split
// at a trail byte that happens to be '\\'. False at the end of the path.
bool NextDosComponent(const std::string& p, size_t* i, std::string* c) {
    while (*i < p.size() && IsSep(p[*i])) ++*i;
    if (*i >= p.size()) return false;
    size_t j = *i;
    while (j < p.size() && !IsSep(p[j])) {
        if (PairAt(p, j)) ++j;
        ++j;
    }
    if (j > p.size()) j = p.size();
    *c = p.substr(*i, j - *i);
    *i = j;
    return true;
}

// Splits a DOS path (GBK) into host components (UTF-8) anchored at the root, with "." and
// ".." applied lexically. False with *err for an unusable path.
bool DosComponents(const char* dosPath, std::vector<std::string>* comps, win::DWORD* err) {
    if (!dosPath || !*dosPath) {
        *err = win::ERROR_PATH_NOT_FOUND;
        return false;
    }
    std::string p = dosPath;
    size_t i = 0;
    bool absolute = false;
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        // Drive C: is the host root; any other drive letter is reported as a missing path.
        if (p[0] != 'C' && p[0] != 'c') {
            *err = win::ERROR_PATH_NOT_FOUND;
            return false;
        }
        i = 2;
        // "C:\x" starts at the root, while "C:x" has no separator after the colon and continues
        // from the current folder.
        absolute = p.size() > 2 && IsSep(p[2]);
    } else if (IsSep(p[0])) {
        if (p.size() > 1 && IsSep(p[1])) {  // "\\server\share": no network paths here
            *err = win::ERROR_PATH_NOT_FOUND;
            return false;
        }
        absolute = true;
    }
    comps->clear();
    if (!absolute) {
        // Only the copy of the current folder needs the lock. With "/home/u" current,
        // "..\data\a.txt" becomes home, data, a.txt.
        std::lock_guard<std::mutex> lk(PathMu());
        *comps = SplitHost(CwdLocked());
    }
    for (std::string c; NextDosComponent(p, &i, &c);) {
        if (c == ".") continue;
        if (c == "..") {
            // ".." at the root is ignored, so a path cannot climb above it.
            if (!comps->empty()) comps->pop_back();
            continue;
        }
        while (!c.empty() && (c.back() == ' ' || c.back() == '.')) c.pop_back();  // as Windows does
        // A component made only of dots and spaces, such as "...", is empty after trimming and is
        // dropped. "." and ".." had to be handled before the trimming, which would have erased
        // them.
        if (c.empty()) continue;
        if (HasInvalidChar(c)) {
            *err = win::ERROR_INVALID_NAME;
            return false;
        }
        comps->push_back(GbkToUtf8(c));
    }
    return true;
}

bool EndsWithExe(const std::string& s) {
    // The length must exceed four, so a bare ".exe" with nothing before the dot does not count.
    return s.size() > 4 && FoldName(s.substr(s.size() - 4)) == ".exe";
}

}  // namespace

// "/a/b" gives "/a", "/a" gives "/", and a name without any slash gives ".".
std::string HostParent(const std::string& hostPath) {
    size_t k = hostPath.find_last_of('/');
    if (k == std::string::npos) return ".";
    if (k == 0) return "/";
    return hostPath.substr(0, k);
}

namespace {

// Resolved folders: the host folder that the components before a path's last one led to,
// with its inode. A hit costs one stat of that folder instead of a walk from the root; a
// folder gone or replaced since fails the check and the path is walked again. A create,
// rename or delete through the layer in a folder drops every entry whose walk went through
// that folder (the entries below it).
struct ResolvedFolder {
    // The real spelling on the host, which may differ in case from the key the entry is stored
    // under.
    std::string host;
    ino_t ino = 0;
};
std::mutex& FolderCacheMu() {
    static auto* m = new std::mutex();
    return *m;
}
std::unordered_map<std::string, ResolvedFolder>& FolderCache() {
    static auto* t = new std::unordered_map<std::string, ResolvedFolder>();
    return *t;
}

// Builds the key from the spelling the caller used, so "Data" and "DATA" get separate entries that
// may lead to the same host folder.
std::string FolderKey(const std::vector<std::string>& comps, size_t n) {
    std::string key;
    for (size_t i = 0; i < n; ++i) {
        key += '/';
        key += comps[i];
    }
    return key;
}

}  // namespace

// hostFolder should be spelled as the resolver builds it, without a trailing slash, or the index
// entry is not found. The two locks are taken one after the other, never nested.
void InvalidateFolderIndex(const std::string& hostFolder) {
    {
        std::lock_guard<std::mutex> lk(IndexMu());
        Indexes().erase(hostFolder);
    }
    std::lock_guard<std::mutex> lk(FolderCacheMu());
    auto& cache = FolderCache();
    if (hostFolder.empty() || hostFolder == "/") {
        cache.clear();
        return;
    }
    // The closing slash keeps "/a/b" from matching "/a/bc". The entry for "/a/b" itself also
    // stays: finding that folder never looked inside it, and only entries below it depend on its
    // contents.
    const std::string prefix = hostFolder.back() == '/' ? hostFolder : hostFolder + "/";
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.host.compare(0, prefix.size(), prefix) == 0) it = cache.erase(it);
        else ++it;
    }
}

void CountSync() { g_syncs.fetch_add(1, std::memory_order_relaxed); }

// Each counter is read on its own, so the three values need not belong to the same instant.
FileCounters GetFileCounters() {
    FileCounters c;
    c.pathLookups = g_pathLookups.load(std::memory_order_relaxed);
    c.hostStats = g_hostStats.load(std::memory_order_relaxed);
    c.syncs = g_syncs.load(std::memory_order_relaxed);
    return c;
}

// Turns a DOS path into the host path, matching one component at a time against the names on disk.
// It starts at the last folder if the cache still holds it, otherwise at the root. An empty result
// means failure, with the reason in *err.
std::string ResolveDosPath(const char* dosPath, Resolve mode, win::DWORD* err) {
    g_pathLookups.fetch_add(1, std::memory_order_relaxed);
    win::DWORD dummy;
    if (!err) err = &dummy;
    std::vector<std::string> comps;
    if (!DosComponents(dosPath, &comps, err)) return "";
    std::string cur = "/";
    size_t k = 0;
    std::string key;
    // A path with one component sits directly in the root, so there is no folder walk to save.
    if (comps.size() >= 2) {
        key = FolderKey(comps, comps.size() - 1);
        ResolvedFolder hit;
        bool found = false;
        {
            std::lock_guard<std::mutex> lk(FolderCacheMu());
            auto it = FolderCache().find(key);
            if (it != FolderCache().end()) {
                hit = it->second;
                found = true;
            }
        }
        struct stat st;
        // The stat runs outside the cache lock. A folder that is gone, is no longer a folder or
        // has another inode is not used, and the walk starts from the root.
        if (found && CountedStat(hit.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == hit.ino) {
            cur = hit.host;
            k = comps.size() - 1;
        }
    }
    for (; k < comps.size(); ++k) {
        bool last = k + 1 == comps.size();
        std::string actual = LookupName(cur, comps[k]);
        if (actual.empty()) {
            if (!last) {
                *err = win::ERROR_PATH_NOT_FOUND;
                return "";
            }
            // Create forgives only a missing last component and returns it as the caller spelled
            // it; a missing parent folder has already failed above.
            if (mode == Resolve::Create) {
                actual = comps[k];
            } else if (EndsWithExe(comps[k])) {
                // "X.exe" names the extension-less program binary.
                std::string bare = LookupName(cur, comps[k].substr(0, comps[k].size() - 4));
                struct stat st;
                // Only a regular file will do, so a folder named "game" does not answer for
                // "game.exe".
                if (bare.empty() || CountedStat(JoinHost(cur, bare).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    *err = win::ERROR_FILE_NOT_FOUND;
                    return "";
                }
                actual = bare;
            } else {
                *err = win::ERROR_FILE_NOT_FOUND;
                return "";
            }
        }
        std::string next = JoinHost(cur, actual);
        if (!last) {
            struct stat st;
            // stat follows links, so a link to a folder can be walked through.
            if (CountedStat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                *err = win::ERROR_PATH_NOT_FOUND;
                return "";
            }
            // This is the folder that holds the last component. For "C:\a\b\c.txt" there are three
            // components, and k == 1 stores "/a/b" under the key made above.
            if (k + 2 == comps.size()) {
                std::lock_guard<std::mutex> lk(FolderCacheMu());
                FolderCache()[key] = ResolvedFolder{next, st.st_ino};
            }
        }
        cur = next;
    }
    *err = win::ERROR_SUCCESS;
    // Without components, as for "C:\", the loop does not run and the result is "/".
    return cur;
}

std::string HostToDos(const std::string& hostPath) {
    if (hostPath.empty()) return "";
    // Replacing '/' after the conversion cannot damage a double-byte character, because 0x2F lies
    // below the GBK trail byte range.
    std::string s = Utf8ToGbk(hostPath);
    for (char& c : s)
        if (c == '/') c = '\\';
    if (s[0] != '\\') s = "\\" + s;
    return "C:" + s;
}

std::string ProgramPathHost() {
    {
        std::lock_guard<std::mutex> lk(PathMu());
        if (!g_programOverride.empty()) return g_programOverride;
    }
    // The executable's path is read once: it is asked for on every font opened and every
    // platform.ini read.
    static const std::string exe = [] {
        char buf[4096];
        // readlink does not terminate its result, so one byte of the buffer is kept back for the
        // NUL.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("/");
        buf[n] = 0;
        return std::string(buf);
    }();
    return exe;
}

void SetProgramPathHost(const std::string& hostExe) {
    std::lock_guard<std::mutex> lk(PathMu());
    g_programOverride = hostExe;
}

std::string ProgramFolderHost() {
    std::string p = HostParent(ProgramPathHost());
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

void SetModulePathResolver(ModulePathResolver fn) {
    std::lock_guard<std::mutex> lk(PathMu());
    g_moduleResolver = fn;
}

std::string CurrentFolderHost() {
    std::lock_guard<std::mutex> lk(PathMu());
    std::string c = CwdLocked();
    // Only the root already ends in a slash. Callers can append a name directly.
    if (c.back() != '/') c += '/';
    return c;
}

namespace {

// Makes dir (and, with parents, its missing parents) private to us: mode 0700, owned by us,
// not a symbolic link.
bool EnsurePrivateDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat reports a link as a link, so S_ISDIR refuses it even when it points to a folder we
    // own.
    if (CountedLstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    // An existing folder of ours with other permissions is tightened to 0700, and the call fails
    // if that is not possible.
    if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// Less strict than EnsurePrivateDir: an existing folder may be a link, belong to someone else or
// have any mode.
bool EnsureDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st;
        return CountedStat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

}  // namespace

void SetTempFolderHost(const std::string& hostFolder) {
    std::lock_guard<std::mutex> lk(PathMu());
    g_tempOverride = hostFolder;
    // Adds the slash that TempFolderHost's other results also end with. An empty string removes
    // the override.
    if (!g_tempOverride.empty() && g_tempOverride.back() != '/') g_tempOverride += '/';
}

std::string ProgramPathOverride() {
    std::lock_guard<std::mutex> lk(PathMu());
    return g_programOverride;
}

std::string TempFolderOverride() {
    std::lock_guard<std::mutex> lk(PathMu());
    return g_tempOverride;
}

// Tries the override, the runtime folder, the user's cache and /tmp in that order, moving on when
// one cannot be made private. Returns "" if all of them fail.
std::string TempFolderHost() {
    {
        std::lock_guard<std::mutex> lk(PathMu());
        if (!g_tempOverride.empty()) return g_tempOverride;
    }
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    if (rt && *rt == '/') {
        std::string d = std::string(rt) + "/zorq";
        if (EnsurePrivateDir(d)) return d + "/";
    }
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        std::string cache = std::string(home) + "/.cache";
        // mkdir makes one level at a time, so the checks must run from the outermost folder
        // inwards.
        if (EnsureDir(cache) && EnsurePrivateDir(cache + "/zorq") && EnsurePrivateDir(cache + "/zorq/tmp"))
            return cache + "/zorq/tmp/";
    }
    std::string d = "/tmp/zorq-" + std::to_string(getuid());
    if (EnsurePrivateDir(d)) return d + "/";
    return "";
}

// Works on the text alone: the path need not exist, the names stay in GBK, and letter case is kept
// apart from the drive letter.
std::string DosFullPath(const char* dosPath) {
    if (!dosPath || !*dosPath) return "";
    std::string p = dosPath;
    std::string drive = "C:";
    std::vector<std::string> comps;
    size_t i = 0;
    bool absolute = false;
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])))) + ":";
        i = 2;
        absolute = p.size() > 2 && IsSep(p[2]);
        // "D:x" therefore becomes "D:\x".
        if (!absolute && drive != "C:") absolute = true;  // no current folder on other drives
    } else if (IsSep(p[0])) {
        absolute = true;
    }
    if (!absolute) {
        std::string cwd = HostToDos(CurrentFolderHost());
        // Skips the "C:\" that HostToDos puts in front.
        size_t k = 3;
        while (k < cwd.size()) {
            size_t j = cwd.find('\\', k);
            if (j == std::string::npos) j = cwd.size();
            if (j > k) comps.push_back(cwd.substr(k, j - k));
            k = j + 1;
        }
    }
    for (std::string c; NextDosComponent(p, &i, &c);) {
        if (c == ".") continue;
        if (c == "..") {
            if (!comps.empty()) comps.pop_back();
            continue;
        }
        comps.push_back(c);
    }
    std::string out = drive + "\\";
    for (size_t k = 0; k < comps.size(); ++k) {
        if (k) out += '\\';
        out += comps[k];
    }
    // Keeps a trailing separator from the input. A bare root already ends in one, so it gets no
    // second.
    if (!comps.empty() && IsSep(p.back())) out += '\\';
    return out;
}

// Joins the arguments so that a program splitting the line by the usual Windows rules gets them
// back unchanged. An empty argument must be quoted, or it would disappear.
std::string QuoteWindowsArgs(const std::vector<std::string>& args) {
    std::string out;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (k) out += ' ';
        if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        // Counts backslashes held back until the next character shows whether they precede a
        // quote, where they need doubling, or stand for themselves.
        size_t bs = 0;
        for (char c : a) {
            if (c == '\\') {
                ++bs;
                continue;
            }
            if (c == '"') {
                // One backslash before a quote becomes three: two for the backslash and one to
                // escape the quote.
                out.append(bs * 2 + 1, '\\');
            } else {
                out.append(bs, '\\');
            }
            bs = 0;
            out += c;
        }
        // Backslashes at the end would otherwise escape the closing quote, so "C:\my dir\" is
        // written with two at its end.
        out.append(bs * 2, '\\');
        out += '"';
    }
    return out;
}

}  // namespace plat

namespace win {

namespace {

// Copies s into buf of size n; returns the length, or the size needed (with the NUL).
DWORD CopyOut(const std::string& s, LPSTR buf, DWORD n) {
    // n counts the NUL as well: five characters need n of at least 6. With n == 5 the result is 6
    // and buf is left untouched, so callers recognise success by a result below n.
    if (!buf || n <= s.size()) return static_cast<DWORD>(s.size() + 1);
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return static_cast<DWORD>(s.size());
}

std::string ModuleDos(const std::string& host) {
    std::string dos = plat::HostToDos(host);
    size_t slash = dos.find_last_of('\\');
    std::string base = slash == std::string::npos ? dos : dos.substr(slash + 1);
    // "/opt/game" is shown as "C:\opt\game.exe". ResolveDosPath accepts that name again through
    // its fallback to the bare one.
    if (base.find('.') == std::string::npos) dos += ".exe";
    return dos;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::string host;
    if (!module) {
        host = plat::ProgramPathHost();
    } else {
        plat::ModulePathResolver fn;
        {
            std::lock_guard<std::mutex> lk(plat::PathMu());
            // The pointer is copied and called after the lock is released, so a resolver may use
            // functions that take PathMu.
            fn = plat::g_moduleResolver;
        }
        if (fn) host = fn(module);
        if (host.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
    }
    std::string dos = ModuleDos(host);
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A short buffer gets a cut, terminated name: size 5 receives four characters and the NUL, and
    // 5 is returned.
    if (dos.size() >= size) {
        std::memcpy(fileName, dos.data(), size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, dos.c_str(), dos.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(dos.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::string host = plat::CurrentFolderHost();
    // Drops the slash that CurrentFolderHost adds, except for the root, which consists of nothing
    // else.
    if (host.size() > 1) host.pop_back();
    return CopyOut(plat::HostToDos(host), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(path, plat::Resolve::Existing, &err);
    if (host.empty()) {
        SetLastError(err);
        return FALSE;
    }
    struct stat st;
    // The path exists but may be a file, which gets an error of its own.
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lk(plat::PathMu());
        plat::g_cwdHost = host;
    }
    if (chdir(host.c_str()) != 0) {
        // The layer's own current folder is what counts; the host one is best effort.
    }
    return TRUE;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD size, LPSTR buffer, LPSTR* filePart) {
    std::string full = plat::DosFullPath(fileName);
    if (full.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD r = CopyOut(full, buffer, size);
    // r < size holds only when the path was copied, so *filePart never points into an unwritten
    // buffer. It is null when the path ends in a separator.
    if (r < size && buffer && filePart) {
        size_t k = full.find_last_of('\\');
        *filePart = (k == std::string::npos || k + 1 == full.size()) ? nullptr : buffer + k + 1;
    }
    return r;
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    DWORD err = 0;
    // This check also stops a null path before CopyOut turns it into a string. An existing path is
    // returned exactly as it was given, as no separate short names are kept.
    if (plat::ResolveDosPath(longPath, plat::Resolve::Existing, &err).empty()) {
        SetLastError(err);
        return 0;
    }
    return CopyOut(longPath, shortPath, size);
}

DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD size) {
    return GetShortPathNameA(shortPath, longPath, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    std::string host = plat::TempFolderHost();
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string dos = plat::HostToDos(host);
    if (dos.back() != '\\') dos += '\\';
    return CopyOut(dos, buffer, size);
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string dir = pathName;
    if (dir.empty() || !plat::IsSep(dir.back())) dir += '\\';
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto nameOf = [&](UINT n) {
        char hex[16];
        // Only the low 16 bits go into the name: 0x1A2B3 gives "A2B3".
        std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
        return dir + pre + hex + ".TMP";
    };
    auto emit = [&](const std::string& name) {
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return true;
    };
    // With a number from the caller the name is only formatted; no file is created or looked for.
    if (unique != 0) return emit(nameOf(unique)) ? (unique & 0xFFFFu) : 0;
    // Process id and time vary the starting point, so that callers seldom try the same names.
    UINT start = static_cast<UINT>((getpid() * 2654435761u) ^ static_cast<UINT>(plat::NowNs() / 1000));
    for (UINT k = 0; k < 0x10000; ++k) {
        UINT n = (start + k) & 0xFFFFu;
        // Zero is the failure result, so it cannot serve as a number.
        if (n == 0) continue;
        std::string name = nameOf(n);
        // CREATE_NEW tests for the file and creates it in one step, so two callers cannot both be
        // given the same name.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            plat::KernelHandles().remove(HandleValue(h));
            if (!emit(name)) return 0;
            SetLastError(ERROR_SUCCESS);
            return n;
        }
        DWORD e = GetLastError();
        // These errors lead on to the next number. Any other would probably hit every name in the
        // folder, so the search ends with that error still set.
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// Built on the first call and kept for the life of the process, so the pointer stays valid, and a
// program path set later does not change it.
LPSTR GetCommandLineA() {
    static std::string* line = [] {
        std::vector<std::string> args;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t i = 0;
        while (i < all.size()) {
            // Each argument ends in a NUL, so two in a row mean an empty argument, which is kept.
            size_t j = all.find('\0', i);
            if (j == std::string::npos) j = all.size();
            args.push_back(all.substr(i, j - i));
            i = j + 1;
        }
        for (auto& a : args) a = plat::Utf8ToGbk(a);
        // Replaces the first argument with the DOS path that GetModuleFileNameA reports for the
        // program.
        std::string exe = ModuleDos(plat::ProgramPathHost());
        if (args.empty())
            args.push_back(exe);
        else
            args[0] = exe;
        return new std::string(plat::QuoteWindowsArgs(args));
    }();
    return line->data();
}

}  // namespace win
