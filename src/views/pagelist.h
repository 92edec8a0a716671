// The page list: every page file the program can open (the user's saved pages and the system
// pages) with its title, the index zqpage.idx that keeps the user's order, and LP3.DAT, the
// path of the page shown last. The pages menu, the page buttons, save as and the page manager
// all work on this one list.
#pragma once

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct CPageData {
    char title[64];   // GBK, NUL-terminated (from the page file's header)
    char path[260];   // the page file's full path, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(CPageData) == 324, "CPageData is 324 bytes");

constexpr int kPageListCapacity = 128;
constexpr int kPagePathBytes = 260;

// 128 entries from the guarded heap, made by the first LoadPageList and kept for the run;
// null before that (or when the heap refused it).
extern CPageData* PageList;
extern int32_t PageCount;

// Rebuilds PageList from the index and the two page folders: the index's order first, then the
// system pages ..\cfg\zqpage0..63.ppg and the user pages zqpage0..63.ppg the index did not
// name. Writes the index when the folder scans added pages.
void LoadPageList();
// Writes zqpage.idx from PageList, whole and atomically: false (and the old file kept) when it
// could not be written.
bool SavePageIndex();
// Frees the list (the end of the run, and tests that start from nothing).
void ReleasePageList();

// LP3.DAT: the last page's path; empty when the file is missing or shorter than 260 bytes.
std::string ReadLastPagePath();
bool WriteLastPagePath(const std::string& path);

// What checking a candidate page file found.
enum class PageCheck {
    Good,         // title filled
    NotOpened,    // missing or unreadable: skipped, left alone
    Broken,       // too short, or a size that is not the header's body length + 76
    UnknownMagic, // not one of the page versions this program reads ("zqpage18"): untouched
};
// Opens a candidate of the list and checks it; a broken file is moved aside as <name>.bad when
// it lies in the user folder or ..\cfg\ (never anywhere else).
PageCheck CheckPageFile(const std::string& path, char title[64]);

// The system pages: a path holding "..\cfg\zqpage", in any case.
bool IsSystemPagePath(const std::string& path);

// Position of the first entry whose title equals this one byte for byte; -1 if none.
int FindPageByTitle(const char* title);
// Appends an entry (title cut to 63 bytes on a character boundary); false when the list is
// full, does not exist or the path does not fit.
bool AppendPage(const char* title, const std::string& path);
// Removes entry i; the later ones move up.
void RemovePageAt(int i);
