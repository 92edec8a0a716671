/*
 * Keeps the global array of known pages and its stored index. LoadPageList rebuilds the array from
 * the index file and then from two folder scans; candidates pass through CheckPageFile, which can
 * rename a broken file on the way. AppendPage and RemovePageAt keep the used entries together at
 * the front, and SavePageIndex writes their paths back. LoadPageList has to allocate the array
 * before pages can be added, found or indexed, and ReleasePageList frees it. The last page's path
 * is stored separately in LP3.DAT.
 */
#include "views/pagelist.h"

#include <cstdio>
#include <cstring>

#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "views/pagefile.h"
#include "win/crt.h"
#include "win/fileapi.h"
#include "win/user.h"

// Null until LoadPageList allocates kPageListCapacity entries; those from PageCount on are kept
// zeroed.
CPageData* PageList = nullptr;
int32_t PageCount = 0;

namespace {

constexpr int kPageSlots = 64;
const char kNoMemoryText[] = "内存不足，无法打开页面。  ";

std::string UserFile(const char* name) {
    char path[kPagePathBytes * 2];
    std::snprintf(path, sizeof path, "%s%s", ConfigureMgr::GetUserFolder().c_str(), name);
    return path;
}

bool IsFile(const std::string& path) {
    const win::DWORD a = win::GetFileAttributesA(path.c_str());
    return a != win::INVALID_FILE_ATTRIBUTES && (a & win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Listed(const std::string& path) {
    for (int i = 0; i < PageCount; ++i)
        if (GbkEqualsNoCase(PageList[i].path, path)) return true;
    return false;
}

// Examines a candidate and appends it when it is a good page.
void Consider(const std::string& path) {
    // Capacity is tested first, so with a full list further candidates are neither opened nor
    // moved aside.
    if (PageCount >= kPageListCapacity || !IsFile(path)) return;
    char title[64];
    if (CheckPageFile(path, title) == PageCheck::Good) AppendPage(title, path);
}

// The folder scan of steps 3 and 4: pages that are not in the list yet. True when one was added.
bool ScanFolder(const std::string& prefix) {
    const int before = PageCount;
    for (int n = 0; n < kPageSlots && PageCount < kPageListCapacity; ++n) {
        char path[kPagePathBytes * 2];
        // The buffer is twice the list's path size, so an overlong path shows up as too long
        // instead of being cut to one that fits. Names never get shorter as n grows, so the scan
        // can stop at the first such path.
        std::snprintf(path, sizeof path, "%szqpage%d.ppg", prefix.c_str(), n);
        if (std::strlen(path) >= static_cast<size_t>(kPagePathBytes)) break;  // would not fit the list
        if (!IsFile(path) || Listed(path)) continue;
        Consider(path);
    }
    return PageCount > before;
}

}  // namespace

// Checks the header and the total size but does not walk the body, so a Good page can still fail
// in LoadPageFile. title is empty unless the result is Good.
PageCheck CheckPageFile(const std::string& path, char title[64]) {
    std::memset(title, 0, 64);
    if (!IsFile(path)) return PageCheck::NotOpened;
    FILE* f = win::dos_fopen(path.c_str(), "rb");
    if (!f) return PageCheck::NotOpened;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    PAGE_FILE_HEADER header{};
    PageCheck result = PageCheck::Good;
    if (size <= 4 || std::fread(header.magic, 1, 8, f) != 8) {
        result = PageCheck::Broken;
    } else if (PageFileVersion(header.magic) == 0) {
        // Decided before the rest of the header is read, so only files with a known magic are held
        // to the length rule.
        result = PageCheck::UnknownMagic;
    } else if (std::fread(reinterpret_cast<char*>(&header) + 8, 1, sizeof header - 8, f) != sizeof header - 8 ||
               header.bodyLength < 0 || static_cast<long>(header.bodyLength) + 76 != size) {
        result = PageCheck::Broken;
    } else {
        std::memcpy(title, header.title, 64);
        GbkTerminateField(title, 64);
    }
    std::fclose(f);
    // Runs after fclose, because an open file normally cannot be renamed on Windows.
    if (result == PageCheck::Broken) MoveBrokenPageAside(path);
    return result;
}

bool IsSystemPagePath(const std::string& path) {
    std::string folded = path;
    GbkLowerAscii(folded.data());
    return GbkFindText(folded.c_str(), "..\\cfg\\zqpage") != nullptr;
}

int FindPageByTitle(const char* title) {
    for (int i = 0; PageList && i < PageCount; ++i)
        if (std::strcmp(PageList[i].title, title) == 0) return i;
    return -1;
}

bool AppendPage(const char* title, const std::string& path) {
    // A long title is cut to its field, but a long path is refused. The path must leave one byte
    // free for the terminator, which the memset below provides.
    if (!PageList || PageCount >= kPageListCapacity || path.size() >= static_cast<size_t>(kPagePathBytes)) return false;
    CPageData& e = PageList[PageCount];
    std::memset(&e, 0, sizeof e);
    GbkCopyTruncated(e.title, sizeof e.title, title);
    std::memcpy(e.path, path.data(), path.size());
    ++PageCount;
    return true;
}

void RemovePageAt(int i) {
    if (!PageList || i < 0 || i >= PageCount) return;
    // Closes the gap: removing entry 1 of 5 moves entries 2 to 4 down by one. For the last entry
    // the size is 0 and nothing moves.
    std::memmove(&PageList[i], &PageList[i + 1], sizeof(CPageData) * static_cast<size_t>(PageCount - i - 1));
    --PageCount;
    std::memset(&PageList[PageCount], 0, sizeof(CPageData));
}

void LoadPageList() {
    // The array is reused on later calls, so pointers into it stay valid but their entries change.
    PageCount = 0;
    if (!PageList) {
        PageList = static_cast<CPageData*>(GuardedAlloc(static_cast<int>(sizeof(CPageData) * kPageListCapacity)));
        if (!PageList) {
            win::MessageBoxA(nullptr, kNoMemoryText, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
            return;
        }
    }
    std::memset(PageList, 0, sizeof(CPageData) * kPageListCapacity);

    const std::string index = UserFile("zqpage.idx");
    if (IsFile(index)) {
        if (FILE* f = win::dos_fopen(index.c_str(), "rb")) {
            int32_t version = 0;
            if (std::fread(&version, sizeof version, 1, f) == 1 && version == 1) {
                char path[kPagePathBytes];
                // The index is a 4 byte version followed by path records of fixed size; an
                // incomplete record at the end stops the loop. Entries whose file is gone or fails
                // its check are skipped by Consider.
                while (PageCount < kPageListCapacity && std::fread(path, 1, sizeof path, f) == sizeof path) {
                    path[kPagePathBytes - 1] = 0;
                    if (path[0]) Consider(path);
                }
            }
            std::fclose(f);
        }
    }
    bool added = ScanFolder("..\\cfg\\");
    // The scan stands before || so that the user folder is searched even when the first scan added
    // pages.
    added = ScanFolder(ConfigureMgr::GetUserFolder()) || added;
    if (added) SavePageIndex();
}

bool SavePageIndex() {
    if (!PageList) return false;  // no list was ever built: the index on disk is all there is
    std::string bytes(4, '\0');
    const int32_t version = 1;
    std::memcpy(&bytes[0], &version, 4);
    for (int i = 0; i < PageCount; ++i) {
        char path[kPagePathBytes] = {};
        // Copying one byte less than the field leaves its last byte zero, so the stored path is
        // terminated.
        std::memcpy(path, PageList[i].path, kPagePathBytes - 1);
        bytes.append(path, sizeof path);
    }
    return plat::AtomicWriteFile(UserFile("zqpage.idx").c_str(), bytes);
}

void ReleasePageList() {
    if (PageList) GuardedFree(PageList);
    PageList = nullptr;
    PageCount = 0;
}

// Returns an empty string when the file is missing or shorter than one whole path field.
std::string ReadLastPagePath() {
    const std::string file = UserFile("LP3.DAT");
    if (!IsFile(file)) return {};
    FILE* f = win::dos_fopen(file.c_str(), "rb");
    if (!f) return {};
    char path[kPagePathBytes];
    const bool whole = std::fread(path, 1, sizeof path, f) == sizeof path;
    std::fclose(f);
    if (!whole) return {};
    path[kPagePathBytes - 1] = 0;
    return path;
}

bool WriteLastPagePath(const std::string& path) {
    if (path.size() >= static_cast<size_t>(kPagePathBytes)) return false;  // a cut path names another file
    // The path is padded with zeros to the full field, the length ReadLastPagePath insists on.
    char bytes[kPagePathBytes] = {};
    std::memcpy(bytes, path.data(), path.size());
    return plat::AtomicWriteFile(UserFile("LP3.DAT").c_str(), bytes, sizeof bytes);
}
