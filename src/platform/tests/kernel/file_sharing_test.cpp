// Share modes, copies, buffers and folder handles, checked against the behaviour Windows
// documents for them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plat/test_files.h"
#include "win/fileapi.h"
#include "win/kernel.h"

using namespace win;

namespace {

// Opens with no security attributes and no template; the defaults never create or empty a file.
// The paths begin with ".." while the tree helpers name the same files from the tree's root, so
// the current directory has to lie directly under that root.
HANDLE OpenWith(const char* path, DWORD access, DWORD share, DWORD disp = OPEN_EXISTING, DWORD flags = 0) {
    return CreateFileA(path, access, share, nullptr, disp, flags, nullptr);
}

// The first two values carry no read, write or delete right and form the unchecked group. The last
// mixes a specific right with DELETE, so the checks can't look at the GENERIC_ bits alone.
constexpr DWORD kAccesses[] = {0,
                               FILE_READ_ATTRIBUTES,
                               GENERIC_READ,
                               GENERIC_WRITE,
                               GENERIC_READ | GENERIC_WRITE,
                               DELETE,
                               FILE_READ_DATA | DELETE};
// The three flags are the bits 1, 2 and 4, so this is 7, and counting from 0 up to it visits every
// combination of share flags.
constexpr DWORD kAllShares = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Reads(DWORD a) { return (a & (GENERIC_READ | FILE_READ_DATA)) != 0; }
bool Writes(DWORD a) { return (a & GENERIC_WRITE) != 0; }
bool Deletes(DWORD a) { return (a & DELETE) != 0; }
bool HasDataAccess(DWORD a) { return Reads(a) || Writes(a) || Deletes(a); }

// Windows: an open without read, write or delete access is never checked and never blocks;
// otherwise each side's access must be allowed by the other side's share flags.
bool SecondOpenWorks(DWORD a1, DWORD s1, DWORD a2, DWORD s2) {
    // This has to come before the flag tests. A GENERIC_READ handle sharing nothing and an
    // attributes-only open sharing nothing can coexist, yet allows(GENERIC_READ, 0) below would
    // refuse them.
    if (!HasDataAccess(a1) || !HasDataAccess(a2)) return true;
    auto allows = [](DWORD a, DWORD s) {
        return (!Reads(a) || (s & FILE_SHARE_READ)) && (!Writes(a) || (s & FILE_SHARE_WRITE)) &&
               (!Deletes(a) || (s & FILE_SHARE_DELETE));
    };
    // The test runs both ways because the later open can also refuse what the first already holds.
    // DELETE sharing everything, then GENERIC_READ sharing only reading: the first half passes,
    // but allows(DELETE, FILE_SHARE_READ) is false.
    return allows(a2, s1) && allows(a1, s2);
}

// Seven accesses and eight share values on either side give 56 x 56 = 3136 pairs, each tried with
// the first handle still open. SecondOpenWorks supplies the expected answers, so the rows with
// fixed results check that rule itself.
TEST(FileSharingMatrix, TwoOpensOfOneFile) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/m.dat", "x");
    // A few rows spelled out, then the whole matrix against the rule.
    EXPECT_TRUE(SecondOpenWorks(0, 0, GENERIC_READ | GENERIC_WRITE, 0));
    EXPECT_TRUE(SecondOpenWorks(GENERIC_READ, 0, FILE_READ_ATTRIBUTES, 0));
    EXPECT_FALSE(SecondOpenWorks(GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kAllShares));
    EXPECT_FALSE(SecondOpenWorks(DELETE, kAllShares, GENERIC_READ, FILE_SHARE_READ));
    int failures = 0;
    for (DWORD a1 : kAccesses)
        for (DWORD s1 = 0; s1 <= kAllShares; ++s1)
            for (DWORD a2 : kAccesses)
                for (DWORD s2 = 0; s2 <= kAllShares; ++s2) {
                    HANDLE first = OpenWith("..\\data\\m.dat", a1, s1);
                    ASSERT_NE(first, INVALID_HANDLE_VALUE);
                    SetLastError(0);
                    // The other spelling must reach the same file, so the sharing check can't
                    // compare path strings as typed.
                    HANDLE second = OpenWith("..\\DATA\\M.DAT", a2, s2);
                    bool expect = SecondOpenWorks(a1, s1, a2, s2);
                    bool got = second != INVALID_HANDLE_VALUE;
                    // Two ways to fail: the wrong outcome, or a refusal for another reason than
                    // sharing. The last error matters only when the open failed.
                    if (got != expect || (!got && GetLastError() != ERROR_SHARING_VIOLATION)) {
                        ADD_FAILURE() << std::hex << "first " << a1 << "/" << s1 << " second " << a2 << "/" << s2
                                      << " expected " << expect << " error " << std::dec << GetLastError();
                        if (++failures > 10) return;
                    }
                    if (got) CloseHandle(second);
                    CloseHandle(first);
                }
}

// Renaming and deleting by name both need delete access to the file, so a held handle decides
// through FILE_SHARE_DELETE alone, unless it has no data access. Held GENERIC_READ with share 3
// refuses both calls; held 0 with share 0 lets both through.
TEST(FileSharingMatrix, DeleteAndMoveAgainstAnOpenHandle) {
    auto tree = plat::test::makeInstallTree();
    for (DWORD a : kAccesses)
        for (DWORD s = 0; s <= kAllShares; ++s) {
            SCOPED_TRACE(testing::Message() << std::hex << "held " << a << "/" << s);
            bool allowed = !HasDataAccess(a) || (s & FILE_SHARE_DELETE);
            tree.writeFile("data/d.dat", "x");
            HANDLE h = OpenWith("..\\data\\d.dat", a, s);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            SetLastError(0);
            EXPECT_EQ(MoveFileA("..\\data\\d.dat", "..\\data\\moved.dat") != FALSE, allowed);
            if (!allowed) {
                EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
                EXPECT_TRUE(tree.exists("data/d.dat"));
            } else {
                // Moved back under its old name so that the delete below has something to find.
                // The handle is still open, so this second move passes the same check.
                EXPECT_TRUE(MoveFileA("..\\data\\moved.dat", "..\\data\\d.dat"));
            }
            SetLastError(0);
            EXPECT_EQ(DeleteFileA("..\\data\\d.dat") != FALSE, allowed);
            if (!allowed) {
                EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            }
            // Looked at before h is closed: an allowed delete has to free the name at once, and a
            // refused one has to leave the file.
            EXPECT_EQ(tree.exists("data/d.dat"), !allowed);
            CloseHandle(h);
            DeleteFileA("..\\data\\d.dat");
        }
}

// CopyFileA takes no share flags from its caller, so the rows show which holds it tolerates on
// either file. Every case gets a new tree, at most one held handle, and a look at both files after
// the copy.
TEST(FileSharingCopy, CopyFileChecksTheOpensOfSourceAndTarget) {
    struct Hold {
        const char* file;  // "src", "dst" or nullptr
        DWORD access;
        DWORD share;
    };
    struct Case {
        const char* name;
        Hold hold;
        bool mapTarget;
        const char* target;
        DWORD error;  // 0: the copy works
    };
    // The copy reads the source, so a holder must share reading; a writer that does so is no
    // obstacle. On the target a holder must share writing, and one with DELETE access blocks the
    // copy even when it shares everything. The last row holds dst.dat exclusively but copies to
    // new.dat, so the hold is irrelevant.
    const Case cases[] = {
        {"nothing held", {nullptr, 0, 0}, false, "..\\data\\dst.dat", 0},
        {"onto itself", {nullptr, 0, 0}, false, "..\\DATA\\SRC.DAT", ERROR_SHARING_VIOLATION},
        {"source held without FILE_SHARE_READ", {"src", GENERIC_READ, FILE_SHARE_WRITE}, false, "..\\data\\dst.dat",
         ERROR_SHARING_VIOLATION},
        {"source held for writing, sharing read", {"src", GENERIC_WRITE, FILE_SHARE_READ}, false, "..\\data\\dst.dat",
         0},
        {"source held for attributes only", {"src", FILE_READ_ATTRIBUTES, 0}, false, "..\\data\\dst.dat", 0},
        {"target held without FILE_SHARE_WRITE", {"dst", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE}, false,
         "..\\data\\dst.dat", ERROR_SHARING_VIOLATION},
        {"target held with DELETE access", {"dst", DELETE, kAllShares}, false, "..\\data\\dst.dat",
         ERROR_SHARING_VIOLATION},
        {"target held sharing everything", {"dst", GENERIC_READ, kAllShares}, false, "..\\data\\dst.dat", 0},
        {"target held for attributes only", {"dst", 0, 0}, false, "..\\data\\dst.dat", 0},
        {"target with a mapping", {"dst", GENERIC_READ, kAllShares}, true, "..\\data\\dst.dat",
         ERROR_USER_MAPPED_FILE},
        {"a new target", {"dst", GENERIC_READ, 0}, false, "..\\data\\new.dat", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        tree.writeFile("data/src.dat", "source bytes");
        tree.writeFile("data/dst.dat", "old target");
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.hold.file) {
            std::string path = std::string("..\\data\\") + c.hold.file + ".dat";
            held = OpenWith(path.c_str(), c.hold.access, c.hold.share);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        HANDLE mapping = nullptr;
        void* view = nullptr;
        if (c.mapTarget) {
            mapping = CreateFileMappingA(held, nullptr, PAGE_READONLY, 0, 0, nullptr);
            ASSERT_NE(mapping, nullptr);
            view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            ASSERT_NE(view, nullptr);
        }
        SetLastError(0);
        BOOL ok = CopyFileA("..\\data\\src.dat", c.target, FALSE);
        EXPECT_EQ(ok != FALSE, c.error == 0);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        std::string targetRel = std::string(c.target).find("new") != std::string::npos ? "data/new.dat" : "data/dst.dat";
        if (c.error == 0) {
            EXPECT_EQ(tree.readFile(targetRel), "source bytes");
        }
        // dst.dat may change in one situation only: the copy worked and was aimed at it. A refused
        // copy must not have emptied it first.
        EXPECT_EQ(tree.readFile("data/dst.dat"), c.error == 0 && targetRel == "data/dst.dat" ? "source bytes" : "old target");
        EXPECT_EQ(tree.readFile("data/src.dat"), "source bytes");
        if (c.mapTarget) {
            // The view alone still maps the file; once it goes, the copy works.
            CloseHandle(mapping);
            EXPECT_FALSE(CopyFileA("..\\data\\src.dat", c.target, FALSE));
            EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
            UnmapViewOfFile(view);
            // held is still open here; it shares everything, so only the view stood in the way.
            EXPECT_TRUE(CopyFileA("..\\data\\src.dat", c.target, FALSE));
        }
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
}

TEST(FileSharingBuffers, NullBuffersAndTheLastError) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/b.dat", "0123456789");
    HANDLE h = OpenWith("..\\data\\b.dat", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A value neither refused call would produce, so the check for 0 proves that the failed read
    // cleared the count.
    DWORD n = 77;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, nullptr, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(n, 0u);
    SetLastError(0);
    EXPECT_FALSE(WriteFile(h, nullptr, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    // Neither refused call may move the file position either: the steps below rely on starting at
    // offset 0.
    EXPECT_EQ(tree.readFile("data/b.dat"), "0123456789");
    // A length of 0 needs no buffer; successful calls leave the last error as it was.
    const struct {
        const char* name;
        // The calls share h and its position and must run in this order: the read takes bytes 0 to
        // 3, the write replaces 4 and 5 with "ab", and the last read gets the 4 bytes left
        // although it asks for 64.
        std::function<BOOL()> call;
    } ok[] = {
        {"read nothing", [&] { return ReadFile(h, nullptr, 0, &n, nullptr); }},
        {"write nothing", [&] { return WriteFile(h, nullptr, 0, &n, nullptr); }},
        {"read", [&] {
             char b[4];
             return ReadFile(h, b, 4, &n, nullptr);
         }},
        {"write", [&] { return WriteFile(h, "ab", 2, &n, nullptr); }},
        {"read at the end", [&] {
             char b[64];
             return ReadFile(h, b, sizeof b, &n, nullptr);
         }},
    };
    for (const auto& c : ok) {
        SCOPED_TRACE(c.name);
        // A non-zero marker also catches a successful call that resets the last error to 0.
        SetLastError(4242);
        EXPECT_TRUE(c.call());
        EXPECT_EQ(GetLastError(), 4242u);
    }
    CloseHandle(h);
    EXPECT_EQ(tree.readFile("data/b.dat"), "0123ab6789");
}

TEST(FileSharingFolders, FolderHandlesAndTrailingSeparators) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/f.dat", "x");
    struct Case {
        const char* name;
        const char* path;
        DWORD disp;
        DWORD flags;
        DWORD error;  // 0: opens
    };
    // The disposition picks the error for a folder: CREATE_NEW reports that the name exists,
    // CREATE_ALWAYS that access is denied. In the last row 0xB1 0x5C is one two-byte character
    // whose second byte equals a backslash; a scan byte by byte would take it for a separator and
    // refuse to create the file.
    const Case cases[] = {
        {"a folder with backup semantics", "..\\DATA", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0},
        {"a folder and a trailing separator", "..\\data\\", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0},
        {"a folder with OPEN_ALWAYS", "..\\data", OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, 0},
        {"a folder without backup semantics", "..\\data", OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"a folder with CREATE_NEW", "..\\data", CREATE_NEW, FILE_FLAG_BACKUP_SEMANTICS, ERROR_FILE_EXISTS},
        {"a folder with CREATE_ALWAYS", "..\\data", CREATE_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, ERROR_ACCESS_DENIED},
        {"a file name ending in a separator", "..\\data\\f.dat\\", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {"a new file ending in a separator", "..\\data\\g.dat\\", CREATE_ALWAYS, 0, ERROR_FILE_NOT_FOUND},
        {"a missing folder ending in a separator", "..\\missing\\", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
         ERROR_FILE_NOT_FOUND},
        {"a GBK trail byte 0x5C is no separator", "..\\data\\\xB1\x5C", CREATE_ALWAYS, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        HANDLE h = OpenWith(c.path, GENERIC_READ, kAllShares, c.disp, c.flags);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.error == 0);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
    }
    // CREATE_ALWAYS on the name with the separator must fail without leaving a plain g.dat.
    EXPECT_FALSE(tree.exists("data/g.dat"));

    HANDLE dir = OpenWith("..\\data", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    FILETIME w{};
    EXPECT_TRUE(GetFileTime(dir, nullptr, nullptr, &w));
    // w started as zero, and a FILETIME counts 100 ns ticks from 1601, so a present-day date has a
    // non-zero high half.
    EXPECT_NE(w.dwHighDateTime, 0u);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(dir, &info));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(info.nFileSizeLow, 0u);
    char b[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(dir, b, sizeof b, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // The folder handle takes part in sharing like any other.
    EXPECT_EQ(OpenWith("..\\data", GENERIC_WRITE, kAllShares, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CloseHandle(dir));

    HANDLE f = OpenWith("..\\data\\f.dat", GENERIC_READ, kAllShares);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(f, &info));
    EXPECT_FALSE(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(info.nFileSizeLow, 1u);
    EXPECT_EQ(info.nNumberOfLinks, 1u);
    CloseHandle(f);

    WIN32_FIND_DATAA fd;
    const struct {
        const char* pattern;
        DWORD error;
    } finds[] = {{"..\\missing\\", ERROR_PATH_NOT_FOUND},
                 {"..\\missing\\*", ERROR_PATH_NOT_FOUND},
                 {"..\\data\\", ERROR_FILE_NOT_FOUND},
                 {"..\\data\\none*", ERROR_FILE_NOT_FOUND}};
    // What matters is whether the folder part exists: a missing one gives ERROR_PATH_NOT_FOUND,
    // while an existing one with an empty or unmatched last part gives ERROR_FILE_NOT_FOUND.
    for (const auto& c : finds) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FindFirstFileA(c.pattern, &fd), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
