// Profile (ini) files. One parsed image per file is cached for the whole process and checked
// against the file's identity, size and times before each use (inside a read batch, before the
// batch's first use of the file's name only); every write goes to disk at
// once through an atomic rewrite. The image indexes its sections and each section's keys by
// their case-folded names, so a lookup costs the same in a file of 5 keys or 50,000.
#include "win/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/dospath.h"
#include "kernel/text_gbk.h"
#include "kernel/hostfs.h"
#include "plat/atomic_file.h"
#include "plat/profile_batch.h"
#include "win/fileapi.h"
#include "win/text.h"

namespace plat {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n", "\r" or "" (last line without a line end)
};

// One entry line of a section. A line without '=' is an entry (the whole section lists it
// and a rewrite of the section replaces it) but not a key.
struct KeyRef {
    std::string name;
    std::string value;     // trimmed, one pair of surrounding quotes removed
    std::string rawValue;  // trimmed only
    size_t line;
    bool hasEq = false;
    bool firstOfName = false;  // the first key of its (folded) name in the section
    bool isKey() const { return hasEq && !name.empty(); }
};

struct Section {
    std::string name;
    size_t header;
    size_t end;  // one past the section's last line
    std::vector<KeyRef> keys;
    std::unordered_map<std::string, size_t> keyIndex;  // folded key name -> its first key
    bool firstOfName = false;  // the first section of its (folded) name in the file
};

struct Image {
    std::vector<Line> lines;
    std::vector<Section> sections;
    std::unordered_map<std::string, size_t> sectionIndex;  // folded name -> its first section
    std::string eol = "\r\n";  // line end for new lines
};

// The form two names share exactly when gbk_stricmp calls them equal: up to the first NUL,
// ASCII letters folded, both bytes of a double-byte character kept as they are.
std::string ProfileFoldedName(const char* name) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; p[i];) {
        if (IsGbkLead(p[i])) {
            out += static_cast<char>(p[i++]);
            if (!p[i]) break;
            out += static_cast<char>(p[i++]);
            continue;
        }
        const unsigned char c = p[i++];
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return out;
}

struct Signature {
    dev_t dev;
    ino_t ino;
    off_t size;
    int64_t mtime;
    int64_t ctime;
    bool operator==(const Signature& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime && ctime == o.ctime;
    }
};

struct CacheEntry {
    Signature sig;
    std::shared_ptr<const Image> image;
};

std::mutex& Mu() {
    static auto* m = new std::mutex();
    return *m;
}
std::map<std::string, CacheEntry>& Cache() {
    static auto* c = new std::map<std::string, CacheEntry>();
    return *c;
}

// The calling thread's open write batch: its depth and the images it changed, by host path,
// in the order they were first changed.
struct PendingWrites {
    int depth = 0;
    std::vector<std::pair<std::string, std::shared_ptr<Image>>> images;
    std::shared_ptr<Image> find(const std::string& host) const {
        for (const auto& e : images)
            if (e.first == host) return e.second;
        return nullptr;
    }
};
thread_local PendingWrites t_pending;

// The calling thread's open read batch: its depth and, by the file name as the reads spell it,
// the host path (empty: not found), the image (null: none) and the error of the first read.
struct HeldRead {
    std::string host;
    std::shared_ptr<const Image> image;
    win::DWORD error = 0;
};
struct ReadBatch {
    int depth = 0;
    std::unordered_map<std::string, HeldRead> files;
    // A change of that host file by this thread: its reads, and those of missing files (which
    // the change may have made), take the file again.
    void forget(const std::string& host) {
        for (auto it = files.begin(); it != files.end();)
            it = it->second.host == host || !it->second.image ? files.erase(it) : std::next(it);
    }
};
thread_local ReadBatch t_reads;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string TrimRight(const std::string& s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string Unquote(const std::string& v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// A text for one line of the file: everything from the first CR or LF on is dropped, so a
// value can never add lines of its own.
std::string OneLine(const char* s) {
    std::string t = s ? s : "";
    size_t k = t.find_first_of("\r\n");
    if (k != std::string::npos) t.resize(k);
    return t;
}

void Index(Image& img) {
    img.sections.clear();
    for (size_t i = 0; i < img.lines.size(); ++i) {
        const std::string& raw = img.lines[i].text;
        size_t b = 0;
        while (b < raw.size() && IsBlank(raw[b])) ++b;
        if (b == raw.size() || raw[b] == ';') continue;
        if (raw[b] == '[') {
            size_t close = raw.find(']', b + 1);
            std::string name = raw.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1);
            if (!img.sections.empty()) img.sections.back().end = i;
            img.sections.push_back(Section{Trim(name), i, img.lines.size(), {}, {}, false});
            continue;
        }
        if (img.sections.empty()) continue;  // lines before the first section belong to none
        size_t eq = raw.find('=');
        KeyRef k;
        k.line = i;
        if (eq == std::string::npos) {
            k.name = Trim(raw);
        } else {
            k.hasEq = true;
            k.name = Trim(raw.substr(0, eq));
            k.rawValue = Trim(raw.substr(eq + 1));
            k.value = Unquote(k.rawValue);
        }
        img.sections.back().keys.push_back(std::move(k));
    }
    if (!img.sections.empty()) img.sections.back().end = img.lines.size();
    img.sectionIndex.clear();
    for (size_t s = 0; s < img.sections.size(); ++s) {
        Section& sec = img.sections[s];
        sec.firstOfName = img.sectionIndex.emplace(ProfileFoldedName(sec.name.c_str()), s).second;
        for (size_t k = 0; k < sec.keys.size(); ++k)
            if (sec.keys[k].isKey())
                sec.keys[k].firstOfName = sec.keyIndex.emplace(ProfileFoldedName(sec.keys[k].name.c_str()), k).second;
    }
}

std::shared_ptr<Image> Parse(const std::string& bytes) {
    auto img = std::make_shared<Image>();
    bool styleSet = false;
    size_t i = 0;
    // A line ends at CR LF, LF or a lone CR.
    while (i < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", i);
        Line l;
        if (end == std::string::npos) {
            l.text = bytes.substr(i);
            i = bytes.size();
        } else {
            size_t next = end + 1;
            if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
            l.text = bytes.substr(i, end - i);
            l.eol = bytes.substr(end, next - end);
            i = next;
            if (!styleSet) {
                img->eol = l.eol;
                styleSet = true;
            }
        }
        img->lines.push_back(std::move(l));
    }
    Index(*img);
    return img;
}

std::string Serialize(const Image& img) {
    std::string out;
    for (const Line& l : img.lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

bool SigOf(const struct stat& st, Signature* sig) {
    if (!S_ISREG(st.st_mode)) return false;
    *sig = Signature{st.st_dev, st.st_ino, st.st_size,
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
    return true;
}

bool StatSig(const std::string& host, Signature* sig) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && SigOf(st, sig);
}

// The parsed image of a host file, null when it does not exist. Mu() must be held. known: the
// file's stat just taken (null: none, the file missing).
std::shared_ptr<const Image> LoadLocked(const std::string& host, const struct stat* known) {
    Signature sig;
    if (!known || !SigOf(*known, &sig)) {
        Cache().erase(host);
        return nullptr;
    }
    auto it = Cache().find(host);
    if (it != Cache().end() && it->second.sig == sig) return it->second.image;
    std::ifstream in(host, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::shared_ptr<const Image> img = Parse(ss.str());
    Signature after;
    if (StatSig(host, &after) && after == sig) Cache()[host] = CacheEntry{sig, img};
    return img;
}

std::shared_ptr<const Image> LoadLocked(const std::string& host) {
    struct stat st;
    return LoadLocked(host, stat(host.c_str(), &st) == 0 ? &st : nullptr);
}

}  // namespace

void DropProfileImage(const std::string& hostPath) {
    t_reads.forget(hostPath);
    std::lock_guard<std::mutex> lk(Mu());
    Cache().erase(hostPath);
}

ProfileReadBatch::ProfileReadBatch() { ++t_reads.depth; }

ProfileReadBatch::~ProfileReadBatch() {
    if (--t_reads.depth == 0) t_reads.files.clear();
}

ProfileWriteBatch::ProfileWriteBatch() { ++t_pending.depth; }

ProfileWriteBatch::~ProfileWriteBatch() { Commit(); }

bool ProfileWriteBatch::Commit() {
    if (done_) return true;
    done_ = true;
    if (--t_pending.depth > 0) return true;
    std::vector<std::pair<std::string, std::shared_ptr<Image>>> images;
    images.swap(t_pending.images);
    bool all = true;
    std::lock_guard<std::mutex> lk(Mu());
    for (const auto& [host, img] : images) {
        if (!AtomicWriteHostFile(host, Serialize(*img))) {
            Cache().erase(host);
            all = false;
            continue;
        }
        Signature sig;
        if (StatSig(host, &sig))
            Cache()[host] = CacheEntry{sig, img};
        else
            Cache().erase(host);
    }
    win::SetLastError(all ? win::ERROR_SUCCESS : win::ERROR_WRITE_FAULT);
    return all;
}

namespace {

// The Windows folder stands in for a bare file name, as on Windows.
std::string WindowsFolderHost() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg && *xdg == '/')
        base = xdg;
    else if (home && *home == '/')
        base = std::string(home) + "/.local/share";
    else
        return "";
    std::string dir = base + "/zorq/Windows";
    for (size_t k = 1; k <= dir.size(); ++k)
        if (k == dir.size() || dir[k] == '/') mkdir(dir.substr(0, k).c_str(), 0700);
    return dir;
}

// The host path of a profile file. No file name reads as a missing file; an empty name
// cannot be written (ERROR_ACCESS_DENIED, as Windows answers).
std::string HostFor(const char* fileName, Resolve mode, win::DWORD* err) {
    if (!fileName || !*fileName) {
        *err = fileName && mode == Resolve::Create ? win::ERROR_ACCESS_DENIED : win::ERROR_FILE_NOT_FOUND;
        return "";
    }
    if (!std::strpbrk(fileName, "\\/:")) {
        static std::once_flag logged;
        std::call_once(logged, [&] {
            std::fprintf(stderr, "platform: profile file \"%s\" without a folder is read from the Windows folder\n",
                         fileName);
        });
        std::string dir = WindowsFolderHost();
        if (dir.empty()) {
            *err = win::ERROR_PATH_NOT_FOUND;
            return "";
        }
        std::string dos = HostToDos(dir) + "\\" + fileName;
        return ResolveDosPath(dos.c_str(), mode, err);
    }
    return ResolveDosPath(fileName, mode, err);
}

// False when a handle of this process holds the file without sharing the access asked for
// (GENERIC_READ or GENERIC_WRITE), as the open Windows makes for the profile call would fail.
bool ShareAllows(const std::string& host, win::DWORD access) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return true;
    ShareKey key{st.st_dev, st.st_ino};
    return access == win::GENERIC_READ ? ShareAllowsRead(key) : ShareAllowsWrite(key);
}

// The image a read uses now: the thread's pending write, or the file as it is (its host path
// in *hostOut, empty when it cannot be resolved). Sets the last error.
std::shared_ptr<const Image> LoadCurrent(const char* fileName, std::string* hostOut) {
    win::DWORD err = 0;
    if (!t_pending.images.empty()) {
        // A file this thread's batch changed (perhaps made) reads as the batch left it.
        win::DWORD unused = 0;
        const std::string pendingHost = HostFor(fileName, Resolve::Create, &unused);
        if (std::shared_ptr<Image> img = pendingHost.empty() ? nullptr : t_pending.find(pendingHost)) {
            *hostOut = pendingHost;
            win::SetLastError(win::ERROR_SUCCESS);
            return img;
        }
    }
    std::string host = HostFor(fileName, Resolve::Existing, &err);
    *hostOut = host;
    if (host.empty()) {
        win::SetLastError(err);
        return nullptr;
    }
    std::lock_guard<std::mutex> lk(Mu());
    // One stat for the share check and the cached image's signature: a start reads profiles
    // some thousands of times.
    struct stat st;
    const bool found = stat(host.c_str(), &st) == 0;
    if (found && !ShareAllowsRead(ShareKey{st.st_dev, st.st_ino})) {
        win::SetLastError(win::ERROR_SHARING_VIOLATION);  // read as a missing file
        return nullptr;
    }
    auto img = LoadLocked(host, found ? &st : nullptr);
    win::SetLastError(img ? win::ERROR_SUCCESS : win::ERROR_FILE_NOT_FOUND);
    return img;
}

std::shared_ptr<const Image> LoadForRead(const char* fileName) {
    std::string host;
    if (t_reads.depth == 0 || !fileName) return LoadCurrent(fileName, &host);
    auto it = t_reads.files.find(fileName);
    if (it != t_reads.files.end()) {
        win::SetLastError(it->second.error);
        return it->second.image;
    }
    std::shared_ptr<const Image> img = LoadCurrent(fileName, &host);
    t_reads.files.emplace(fileName, HeldRead{host, img, win::GetLastError()});
    return img;
}

const Section* FindSection(const Image& img, const char* name) {
    auto it = img.sectionIndex.find(ProfileFoldedName(name));
    return it == img.sectionIndex.end() ? nullptr : &img.sections[it->second];
}

const KeyRef* FindKey(const Section& s, const char* name) {
    auto it = s.keyIndex.find(ProfileFoldedName(name));
    return it == s.keyIndex.end() ? nullptr : &s.keys[it->second];
}

// A NUL-separated list ended by an extra NUL; cut lists return size-2. With exactFillIsCut a
// list that needs the whole buffer also counts as cut (the rule for section names). The items
// are the texts of the pointers.
win::DWORD CopyList(const std::vector<const std::string*>& items, char* buf, win::DWORD n, bool exactFillIsCut = false) {
    if (n == 0) return 0;
    if (n == 1) {
        buf[0] = 0;
        return 0;
    }
    size_t pos = 0;
    for (const std::string* item : items) {
        const std::string& it = *item;
        size_t need = pos + it.size() + 1;
        if (need > n - 1 || (exactFillIsCut && need == n - 1)) {
            size_t room = pos < n - 2 ? n - 2 - pos : 0;
            std::memcpy(buf + pos, it.data(), std::min(room, it.size()));
            buf[n - 2] = 0;
            buf[n - 1] = 0;
            return n - 2;
        }
        std::memcpy(buf + pos, it.data(), it.size());
        pos += it.size();
        buf[pos++] = 0;
    }
    buf[pos] = 0;
    if (pos == 0 && n >= 2) buf[1] = 0;
    return static_cast<win::DWORD>(pos);
}

win::DWORD CopyValue(const std::string& v, char* buf, win::DWORD n) {
    if (n == 0) return 0;
    size_t len = v.size() < n - 1 ? v.size() : n - 1;
    std::memcpy(buf, v.data(), len);
    buf[len] = 0;
    return static_cast<win::DWORD>(len);
}

// Applies fn to a fresh copy of the file's image and writes the result when fn says it
// changed something. fn gets (image, existed). A missing file is created even when fn
// changes nothing (a delete in a missing file leaves an empty one, as on Windows).
template <class Fn>
bool Modify(const char* fileName, Fn fn) {
    win::DWORD err = 0;
    std::string host = HostFor(fileName, Resolve::Create, &err);
    if (host.empty()) {
        win::SetLastError(err);
        return false;
    }
    t_reads.forget(host);
    std::lock_guard<std::mutex> lk(Mu());
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))) {
        win::SetLastError(win::ERROR_ACCESS_DENIED);  // a read-only file is not replaced
        return false;
    }
    // The write opens the file for reading and writing: every other handle must share both.
    if (!ShareAllows(host, win::GENERIC_WRITE) || !ShareAllows(host, win::GENERIC_READ)) {
        win::SetLastError(win::ERROR_SHARING_VIOLATION);
        return false;
    }
    if (t_pending.depth > 0) {
        // Inside a batch: the change goes into the thread's own image of the file, written
        // when the batch closes. The first change copies the image on disk.
        std::shared_ptr<Image> img = t_pending.find(host);
        const bool held = img != nullptr;
        std::shared_ptr<const Image> current = held ? nullptr : LoadLocked(host);
        if (!held) img = current ? std::make_shared<Image>(*current) : std::make_shared<Image>();
        const bool changed = fn(*img, held || current != nullptr);
        if (changed || (!held && !current)) {
            Index(*img);
            if (!held) t_pending.images.emplace_back(host, img);
        }
        win::SetLastError(win::ERROR_SUCCESS);
        return true;
    }
    auto current = LoadLocked(host);
    auto img = current ? std::make_shared<Image>(*current) : std::make_shared<Image>();
    if (!fn(*img, current != nullptr) && current) {
        win::SetLastError(win::ERROR_SUCCESS);
        return true;
    }
    Index(*img);
    if (!AtomicWriteHostFile(host, Serialize(*img))) {
        Cache().erase(host);
        return false;  // AtomicWriteHostFile set the error; the old file is untouched
    }
    Signature sig;
    if (StatSig(host, &sig))
        Cache()[host] = CacheEntry{sig, img};
    else
        Cache().erase(host);
    win::SetLastError(win::ERROR_SUCCESS);
    return true;
}

// One past the section's last key line (the header when it has none): blank lines and
// comments after it stay with whatever follows when the section is rewritten or deleted.
size_t BodyEnd(const Section& s) { return s.keys.empty() ? s.header + 1 : s.keys.back().line + 1; }

// Makes sure the line before position at ends with a line end.
void TerminateBefore(Image& img, size_t at) {
    if (at > 0 && img.lines[at - 1].eol.empty()) img.lines[at - 1].eol = img.eol;
}

void AppendLine(Image& img, std::string text) {
    TerminateBefore(img, img.lines.size());
    img.lines.push_back(Line{std::move(text), img.eol});
}

}  // namespace

}  // namespace plat

namespace win {

using namespace plat;

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    auto img = LoadForRead(fileName);
    if (!section) {
        // The first section of each name (the index knows which), without copying the names.
        std::vector<const std::string*> names;
        if (img)
            for (const Section& s : img->sections)
                if (s.firstOfName) names.push_back(&s.name);
        if (names.empty()) {  // no file or no section: one NUL
            buffer[0] = 0;
            return 0;
        }
        return CopyList(names, buffer, size, true);
    }
    const Section* sec = img ? FindSection(*img, section) : nullptr;
    if (!key) {
        std::vector<const std::string*> names;
        if (sec)
            for (const KeyRef& k : sec->keys)
                if (k.isKey() && k.firstOfName) names.push_back(&k.name);
        return CopyList(names, buffer, size);
    }
    const KeyRef* k = sec ? FindKey(*sec, key) : nullptr;
    if (k) return CopyValue(k->value, buffer, size);
    return CopyValue(TrimRight(defaultValue ? defaultValue : ""), buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    auto img = LoadForRead(fileName);
    const Section* sec = img ? FindSection(*img, section) : nullptr;
    const KeyRef* k = sec ? FindKey(*sec, key) : nullptr;
    if (!k || k->value.empty()) return static_cast<UINT>(defaultValue);
    const char* p = k->value.c_str();
    while (IsBlank(*p)) ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<uint32_t>(*p++ - '0');
    return neg ? 0u - v : v;
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!section || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0) return 0;
    std::vector<std::string> lines;
    auto img = LoadForRead(fileName);
    const Section* sec = img ? FindSection(*img, section) : nullptr;
    if (sec)
        for (const KeyRef& k : sec->keys) lines.push_back(k.hasEq ? k.name + "=" + k.rawValue : k.name);
    std::vector<const std::string*> items;
    items.reserve(lines.size());
    for (const std::string& l : lines) items.push_back(&l);
    return CopyList(items, buffer, size);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR fileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, fileName);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section) {
        if (!key && !value) return TRUE;  // "flush the cache": our writes are never held back
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string secName = OneLine(section);
    std::string keyName = key ? OneLine(key) : std::string();
    std::string val = value ? OneLine(value) : std::string();
    if (key && Trim(keyName).empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool ok = Modify(fileName, [&](Image& img, bool) {
        const Section* found = FindSection(img, secName.c_str());
        if (!key) {  // delete the section
            if (!found) return false;
            img.lines.erase(img.lines.begin() + static_cast<long>(found->header),
                            img.lines.begin() + static_cast<long>(BodyEnd(*found)));
            return true;
        }
        const KeyRef* k = found ? FindKey(*found, keyName.c_str()) : nullptr;
        if (!value) {  // delete the key
            if (!k) return false;
            img.lines.erase(img.lines.begin() + static_cast<long>(k->line));
            return true;
        }
        if (k) {
            std::string line = k->name + "=" + val;
            if (img.lines[k->line].text == line) return false;
            img.lines[k->line].text = line;
            return true;
        }
        std::string line = keyName + "=" + val;
        if (!found) {
            AppendLine(img, "[" + secName + "]");
            AppendLine(img, line);
            return true;
        }
        size_t at = found->keys.empty() ? found->header + 1 : found->keys.back().line + 1;
        TerminateBefore(img, at);
        img.lines.insert(img.lines.begin() + static_cast<long>(at), Line{line, img.eol});
        return true;
    });
    return ok ? TRUE : FALSE;
}

BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR keysAndValues, LPCSTR fileName) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!keysAndValues) return WritePrivateProfileStringA(section, nullptr, nullptr, fileName);
    std::string secName = OneLine(section);
    std::vector<std::string> items;
    for (const char* p = keysAndValues; *p; p += std::strlen(p) + 1) {
        std::string l = OneLine(p);
        if (!Trim(l).empty()) items.push_back(l);
    }
    bool ok = Modify(fileName, [&](Image& img, bool) {
        const Section* found = FindSection(img, secName.c_str());
        if (!found) {
            AppendLine(img, "[" + secName + "]");
            for (auto& l : items) AppendLine(img, l);
            return true;
        }
        size_t end = BodyEnd(*found);
        size_t first = found->header + 1;
        std::vector<Line> repl;
        for (auto& l : items) repl.push_back(Line{l, img.eol});
        img.lines.erase(img.lines.begin() + static_cast<long>(first), img.lines.begin() + static_cast<long>(end));
        if (!repl.empty()) {
            TerminateBefore(img, first);
            img.lines.insert(img.lines.begin() + static_cast<long>(first), repl.begin(), repl.end());
        }
        return true;
    });
    return ok ? TRUE : FALSE;
}

}  // namespace win
