/*
 * Checks directory searches: which names a wildcard pattern matches, in what order they come back,
 * and what is reported when nothing matches. Find runs a search to its end and returns the names
 * as a list, which the tests compare whole. Files are created through the host tree and searched
 * for through Windows paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_files.h"
#include "win/fileapi.h"

using namespace win;

namespace {

// An empty result means the first call found nothing. That call already fills fd, hence the do
// loop. The last error is read before FindClose, which could change it.
std::vector<std::string> Find(const std::string& pattern, std::vector<DWORD>* attrs = nullptr) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        out.push_back(fd.cFileName);
        if (attrs) attrs->push_back(fd.dwFileAttributes);
    } while (FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
}

using Names = std::vector<std::string>;

TEST(FindFile, WildcardTable) {
    auto tree = plat::test::makeInstallTree();
    for (const char* f : {"VUZererU2V20240101.klg", "vuzereru2v20240301.KLG", "a.sto", "B.STO", "bb.sto", "noext",
                          "x.qhl.bak", "\xE6\x88\x90\xE4\xBA\xA4.wav"})
        tree.writeFile(std::string("data/") + f, "12345");
    tree.makeDir("data/Sub");
    struct Case {
        const char* pattern;
        Names names;
    };
    // Lists are compared in order, with upper case before lower: B.STO comes before a.sto. noext.*
    // also matches a name without a dot, and *.qhl does not match x.qhl.bak because the whole name
    // has to fit.
    const Case cases[] = {
        {"..\\data\\VUZererU2V*.klg", {"VUZererU2V20240101.klg", "vuzereru2v20240301.KLG"}},
        {"..\\DATA\\*.STO", {"B.STO", "a.sto", "bb.sto"}},
        {"..\\data\\?.sto", {"B.STO", "a.sto"}},
        {"..\\data\\noext.*", {"noext"}},
        {"..\\data\\*.qhl", {}},
        {"..\\data\\??.wav", {"成交.wav"}},  // '?' is one character, GBK or not
        {"..\\data\\sub", {"Sub"}},
        {"..\\data\\*", {".", "..", "B.STO", "Sub", "VUZererU2V20240101.klg", "a.sto", "bb.sto", "noext",
                         "vuzereru2v20240301.KLG", "x.qhl.bak", "成交.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Find(c.pattern), c.names);
    }
    std::vector<DWORD> attrs;
    Names all = Find("..\\data\\*", &attrs);
    // Find fills both lists in step, so attrs[i] belongs to all[i].
    for (size_t i = 0; i < all.size(); ++i) {
        bool dir = all[i] == "." || all[i] == ".." || all[i] == "Sub";
        EXPECT_EQ((attrs[i] & FILE_ATTRIBUTE_DIRECTORY) != 0, dir) << all[i];
    }
    WIN32_FIND_DATAA fd;
    EXPECT_EQ(FindFirstFileA("..\\data\\*.none", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA("..\\nowhere\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    HANDLE h = FindFirstFileA("..\\data\\a.sto", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));  // a closed search is a stale handle
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FindFile, HostNamesGbkCannotHoldShowQuestionMarks) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("user/\xE0\xB8\x81.txt", "x");  // a Thai letter: no GBK form
    // The letter takes three bytes in UTF-8 but comes back as a single question mark.
    EXPECT_EQ(Find("..\\user\\*.txt"), Names{"?.txt"});
    // Such a name cannot be opened by what FindFirstFile reported, as with the ANSI calls.
    EXPECT_EQ(GetFileAttributesA("..\\user\\?.txt"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
