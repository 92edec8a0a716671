// FindFirstFileA / FindNextFileA / FindClose over a snapshot of the folder taken at the first
// call. Names are matched and returned in GBK.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "kernel/hostfs.h"
#include "kernel/kobject.h"
#include "kernel/text_gbk.h"
#include "win/fileapi.h"

namespace plat {

namespace {

// Holds one search. FindFirstFileA fills entries completely, so later changes in the folder do not
// affect a running search, and next is the index of the entry FindNextFileA returns.
class FindObject : public KernelObject {
public:
    KernelKind kind() const override { return KernelKind::Find; }
    std::vector<win::WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

unsigned char FindfileFold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Length of the character at s: 2 for a GBK pair, else 1.
size_t CharLen(const char* s) {
    // A lead byte right before the terminator counts as 1, so stepping by this length cannot jump
    // over the end of the string.
    return (IsGbkLead(static_cast<unsigned char>(s[0])) && s[1]) ? 2 : 1;
}

// Wildcard match of GBK text: '*' any run, '?' one character; ASCII letters fold.
bool Match(const char* p, const char* n) {
    // Compares character by character and calls itself for the text after a '*'. For "*.txt" and
    // "a.txt" the rest ".txt" is tried at "a.txt", fails, and then fits at ".txt".
    while (*p) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            // Steps by whole characters, so that the rest of the pattern is not compared from the
            // middle of a GBK pair. The match is tried before the end test because '*' may also
            // swallow the whole name.
            for (const char* s = n;; s += CharLen(s)) {
                if (Match(p, s)) return true;
                if (!*s) return false;
            }
        }
        if (!*n) return false;
        size_t pl = CharLen(p), nl = CharLen(n);
        if (*p == '?') {
            p += 1;
            // '?' is one byte in the pattern but takes a whole pair from the name.
            n += nl;
            continue;
        }
        if (pl != nl) return false;
        if (pl == 2) {
            // Pairs are compared without folding. A trail byte can have the value of an ASCII
            // letter, and folding it would make two different characters equal.
            if (p[0] != n[0] || p[1] != n[1]) return false;
        } else if (FindfileFold(static_cast<unsigned char>(*p)) != FindfileFold(static_cast<unsigned char>(*n))) {
            return false;
        }
        p += pl;
        n += nl;
    }
    return *n == 0;
}

bool MatchName(const std::string& pattern, const std::string& name) {
    // A name that contains a dot is decided by this match alone. For one without, "readme.*" is
    // tried again as "readme", and "*.*" as "*", which fits any such name.
    if (Match(pattern.c_str(), name.c_str())) return true;
    // "name.*" also finds "name" without an extension, as on Windows.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
        return Match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

void Fill(win::WIN32_FIND_DATAA* d, const std::string& gbkName, const struct stat& st) {
    std::memset(d, 0, sizeof *d);
    d->dwFileAttributes = AttributesOf(st);
    d->ftCreationTime = TimespecToFileTime(st.st_mtim);
    d->ftLastAccessTime = TimespecToFileTime(st.st_atim);
    d->ftLastWriteTime = TimespecToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(st.st_size);
        d->nFileSizeHigh = static_cast<win::DWORD>(size >> 32);
        d->nFileSizeLow = static_cast<win::DWORD>(size & 0xFFFFFFFFu);
    }
    // At most 259 bytes are copied, so the last byte of the field stays zero from the memset and
    // the name is terminated.
    size_t n = std::min(gbkName.size(), static_cast<size_t>(win::MAX_PATH - 1));
    std::memcpy(d->cFileName, gbkName.data(), n);
}

// Position just after the last separator of a GBK path (never a trail byte).
size_t LeafStart(const std::string& p) {
    // Gives 2 for "a\b.txt", 0 for "*.txt" and 2 for "C:x", where the drive colon at index 1 also
    // ends the folder part.
    size_t leaf = 0;
    for (size_t i = 0; i < p.size(); i += CharLen(p.c_str() + i))
        if (p[i] == '\\' || p[i] == '/' || (i == 1 && p[i] == ':')) leaf = i + 1;
    return leaf;
}

}  // namespace

}  // namespace plat

namespace win {

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p = pattern;
    size_t leaf = plat::LeafStart(p);
    std::string folder = p.substr(0, leaf);
    std::string mask = p.substr(leaf);
    DWORD err = 0;
    std::string host = plat::ResolveDosPath(folder.empty() ? "." : folder.c_str(), plat::Resolve::Existing, &err);
    struct stat dst;
    // Whatever the cause, a folder part that cannot be used gives ERROR_PATH_NOT_FOUND.
    // ERROR_FILE_NOT_FOUND is kept for a folder that exists but has no match.
    if (host.empty() || stat(host.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (mask.empty()) {  // "folder\" names no file in an existing folder
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    if (DIR* d = opendir(host.c_str())) {
        while (dirent* e = readdir(d)) {
            // Skipped here because they are added separately below, ahead of the sorted names.
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    // readdir gives no fixed order, so sorting makes the result repeatable. The order is that of
    // the UTF-8 bytes.
    std::sort(names.begin(), names.end());
    auto obj = std::make_shared<plat::FindObject>();
    std::string base = host == "/" ? host : host + "/";
    // As on Windows, the root of the drive lists no "." and "..".
    if (host != "/") {
        struct stat up;
        for (const char* dots : {".", ".."}) {
            if (!plat::MatchName(mask, dots)) continue;
            if (stat((base + dots).c_str(), &up) != 0) continue;
            WIN32_FIND_DATAA fd;
            plat::Fill(&fd, dots, up);
            obj->entries.push_back(fd);
        }
    }
    for (const auto& n : names) {
        // The mask and the result use the GBK form, while stat needs the UTF-8 name as it stands
        // on disk.
        std::string gbk = plat::Utf8ToGbk(n);
        if (!plat::MatchName(mask, gbk)) continue;
        struct stat st;
        // stat fails for a link whose target is missing, and lstat then describes the link itself.
        // An entry that fails both is left out.
        if (stat((base + n).c_str(), &st) != 0 && lstat((base + n).c_str(), &st) != 0) continue;
        WIN32_FIND_DATAA fd;
        plat::Fill(&fd, gbk, st);
        obj->entries.push_back(fd);
    }
    if (obj->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = obj->entries[0];
    // Entry 0 has just been handed to the caller.
    obj->next = 1;
    HANDLE h = plat::NewKernelHandle(obj);
    if (!h) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    auto obj = plat::GetKernelObject<plat::FindObject>(find, plat::KernelKind::Find);
    if (!obj || !data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // next stays at the end, so further calls keep answering ERROR_NO_MORE_FILES.
    if (obj->next >= obj->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = obj->entries[obj->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // The kind is checked before the removal, so the handle of an open file is refused and stays
    // valid.
    if (!plat::GetKernelObject<plat::FindObject>(find, plat::KernelKind::Find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    plat::KernelHandles().remove(HandleValue(find));
    return TRUE;
}

}  // namespace win
