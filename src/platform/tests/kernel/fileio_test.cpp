/*
 * Exercises the Windows file calls on a real folder tree: opening, reading, writing, seeking,
 * sharing, deleting, moving, copying, file times and disk space. Each test builds its own tree,
 * acts on it through Windows paths and, where contents matter, reads the files back through the
 * tree helper, so a call that reports success without changing the disk is caught. Within a test
 * the order counts, because later steps use the files, positions and handles that earlier ones
 * left.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "win/kernel.h"
#include "plat/test_files.h"
#include "win/fileapi.h"

using namespace win;

namespace {

void FileioClose(HANDLE h) { EXPECT_TRUE(CloseHandle(h)); }

// The fixed flags lack FILE_FLAG_BACKUP_SEMANTICS, so this helper opens files, not folders; the
// test for trailing backslashes calls CreateFileA itself because its flags vary.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disp) {
    return CreateFileA(path.c_str(), access, share, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(FileIo, Dispositions) {
    struct Case {
        const char* name;
        bool exists;
        DWORD disp;
        bool opens;
        // Compared after successful opens as well: CREATE_ALWAYS and OPEN_ALWAYS open an existing
        // file and still report ERROR_ALREADY_EXISTS.
        DWORD error;
        long sizeAfter;  // -1: no file
    };
    // Existing files start with 10 bytes, so a size of 10 means kept and 0 means emptied or newly
    // made.
    const Case cases[] = {
        {"CREATE_NEW on existing", true, CREATE_NEW, false, ERROR_FILE_EXISTS, 10},
        {"CREATE_NEW on missing", false, CREATE_NEW, true, 0, 0},
        {"CREATE_ALWAYS on existing", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
        {"CREATE_ALWAYS on missing", false, CREATE_ALWAYS, true, 0, 0},
        {"OPEN_EXISTING on existing", true, OPEN_EXISTING, true, 0, 10},
        {"OPEN_EXISTING on missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
        {"OPEN_ALWAYS on existing", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 10},
        {"OPEN_ALWAYS on missing", false, OPEN_ALWAYS, true, 0, 0},
        {"TRUNCATE_EXISTING on existing", true, TRUNCATE_EXISTING, true, 0, 0},
        {"TRUNCATE_EXISTING on missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        if (c.exists) tree.writeFile("data/f.dat", "0123456789");
        // Starting from 999 proves that an open with nothing to report sets the last error to 0
        // itself.
        SetLastError(999);
        // The spelling differs from the file on disk: when data/f.dat exists this must find it,
        // and otherwise a creating disposition makes data/F.dat.
        HANDLE h = Open("..\\DATA\\F.dat", RW, 0, c.disp);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_GT(static_cast<int32_t>(HandleValue(h)), 0);  // fits a positive 32-bit int
            FileioClose(h);
        }
        if (c.sizeAfter < 0) {
            EXPECT_FALSE(tree.exists("data/f.dat") || tree.exists("data/F.dat"));
        } else {
            std::string name = c.exists ? "data/f.dat" : "data/F.dat";  // a new file keeps its spelling
            EXPECT_EQ(static_cast<long>(tree.readFile(name).size()), c.sizeAfter);
        }
        // A missing folder is ERROR_PATH_NOT_FOUND whatever the disposition.
        EXPECT_EQ(Open("..\\nope\\f.dat", RW, 0, c.disp), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
}

// A name ending in a backslash names a folder: an existing folder (opened without
// FILE_FLAG_BACKUP_SEMANTICS) and a file named as a folder give ERROR_PATH_NOT_FOUND, a
// missing name ERROR_FILE_NOT_FOUND, whatever the disposition, and nothing is created.
TEST(FileIo, NamesEndingInABackslash) {
    struct Case {
        const char* name;
        const char* path;
        DWORD disp;
        DWORD flags;
        DWORD error;  // 0: opens
    };
    // A missing parent folder also gives ERROR_PATH_NOT_FOUND, so ERROR_FILE_NOT_FOUND is left for
    // names whose parent exists. A forward slash at the end counts like a backslash. One row
    // expects success, the folder opened with backup semantics.
    const Case cases[] = {
        {"existing folder", "..\\data\\", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {"existing folder, open always", "..\\data\\", OPEN_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"existing folder, create always", "..\\data\\", CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"existing folder, backup semantics", "..\\data\\", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0},
        {"file named as a folder", "..\\data\\f.dat\\", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {"file named as a folder, create always", "..\\data\\f.dat\\", CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {"file named as a folder, backup semantics", "..\\data\\f.dat\\", OPEN_EXISTING,
         FILE_FLAG_BACKUP_SEMANTICS, ERROR_PATH_NOT_FOUND},
        {"missing name", "..\\data\\none\\", OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {"missing name, open always", "..\\data\\none\\", OPEN_ALWAYS, 0, ERROR_FILE_NOT_FOUND},
        {"missing name, create new", "..\\data\\none\\", CREATE_NEW, 0, ERROR_FILE_NOT_FOUND},
        {"missing name, slash", "../data/none/", OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {"missing folder above", "..\\nope\\none\\", OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
    };
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/f.dat", "0123456789");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(999);
        HANDLE h = CreateFileA(c.path, GENERIC_READ, SHARE_ALL, nullptr, c.disp, c.flags, nullptr);
        if (c.error == 0) {
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            Close(h);
        } else {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        }
        // One tree serves all rows, so this is checked after every call: the creating dispositions
        // must not leave a file called none, and CREATE_ALWAYS must not empty f.dat through the
        // name with the backslash.
        EXPECT_FALSE(tree.exists("data/none"));
        EXPECT_EQ(tree.readFile("data/f.dat"), "0123456789");
    }
}

// Write access alone must not shorten a file. Ten bytes written over a hundred leave the size at
// 100, with digits up to offset 9 and the old x bytes from offset 10.
TEST(FileIo, OpeningForWriteNeverTruncates) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/f.dat", std::string(100, 'x'));
    HANDLE h = Open("..\\data\\f.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(GetFileSize(h, nullptr), 100u);
    EXPECT_EQ(tree.readFile("data/f.dat").substr(0, 12), "0123456789xx");
    // The writer cuts the file itself.
    EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
    // SetEndOfFile cuts at the current position, so the seek to 10 has to come first; the file
    // goes from 100 bytes to 10.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 10u);
    FileioClose(h);
    EXPECT_EQ(tree.readFile("data/f.dat"), "0123456789");
}

TEST(FileIo, ReadWriteSeekAndStaleHandles) {
    auto tree = plat::test::makeInstallTree();
    HANDLE h = Open("x.bin", RW, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    ASSERT_TRUE(WriteFile(h, "abcdef", 6, &n, nullptr));
    // Six bytes less 2 puts the position at 4, so the read of 8 bytes below gets only "ef" and
    // reports 2.
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 4u);
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_STREQ(buf, "ef");
    ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // end of file: TRUE with nothing read
    EXPECT_EQ(n, 0u);
    // The position is 6 here, so moving by -100 would land at -94.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    LONG high = 0;
    // With a pointer for the high half the two parts form one 64-bit distance; 0 and 1 make 1.
    EXPECT_EQ(SetFilePointer(h, 1, &high, FILE_BEGIN), 1u);
    FileioClose(h);
    // h keeps its old value after the close, and the calls have to recognise that it no longer
    // names an open file.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    // A read-only handle cannot write.
    h = Open("x.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // The rights asked for at open decide, not the file: x.bin was written through another handle
    // above.
    EXPECT_FALSE(WriteFile(h, "z", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    FileioClose(h);
}

TEST(FileIo, ShareModesWithinTheProcess) {
    struct Case {
        const char* name;
        DWORD access1, share1, access2, share2;
        bool second;
    };
    // Either side can refuse. In the fourth row the first handle shares everything, so it allows
    // the new reader, but that reader shares only reading while the first holds write access, so
    // the open fails. In the last row both hold only read access, and FILE_SHARE_READ is enough.
    const Case cases[] = {
        {"readers sharing read", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {"exclusive first", GENERIC_READ, 0, GENERIC_READ, SHARE_ALL, false},
        {"writer blocked by read-only share", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, SHARE_ALL, false},
        {"second denies the first's write", GENERIC_WRITE, SHARE_ALL, GENERIC_READ, FILE_SHARE_READ, false},
        {"both share everything", RW, FILE_SHARE_READ | FILE_SHARE_WRITE, RW, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"reader limiting others to reading", GENERIC_READ, SHARE_ALL, GENERIC_READ, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        tree.writeFile("cfg/s.ini", "abc");
        HANDLE a = Open("..\\cfg\\s.ini", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = Open("..\\CFG\\S.INI", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second);
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            FileioClose(b);
        FileioClose(a);
        // Once closed, nothing is held any more.
        b = Open("..\\cfg\\s.ini", RW, 0, OPEN_EXISTING);
        // Asking for read and write while sharing nothing works only if no earlier open is still
        // counted, including one that was refused.
        EXPECT_NE(b, INVALID_HANDLE_VALUE);
        FileioClose(b);
    }
}

TEST(FileIo, ConflictingTruncateLeavesTheFileAlone) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/s.ini", "keep me");
    HANDLE a = Open("..\\cfg\\s.ini", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // CREATE_ALWAYS empties an existing file, so the sharing check has to come before the
    // truncation; the other order would lose "keep me" and then report failure.
    EXPECT_EQ(Open("..\\cfg\\s.ini", GENERIC_WRITE, SHARE_ALL, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(tree.readFile("cfg/s.ini"), "keep me");
    FileioClose(a);
}

// One handle shares only reading and the other shares deleting too, so with both open one delete
// is refused and the other works.
TEST(FileIo, DeleteRespectsShareDelete) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/a.ot4", "x");
    tree.writeFile("data/b.ot4", "x");
    HANDLE a = Open("..\\data\\a.ot4", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE b = Open("..\\data\\b.ot4", GENERIC_READ, SHARE_ALL, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileA("..\\data\\A.OT4"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(DeleteFileA("..\\data\\B.OT4"));
    EXPECT_FALSE(tree.exists("data/b.ot4"));
    FileioClose(a);
    FileioClose(b);
    EXPECT_TRUE(DeleteFileA("..\\data\\a.ot4"));
    EXPECT_FALSE(DeleteFileA("..\\data\\a.ot4"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The steps build on each other: Moved.TXT made here is the copy target later, and user/old stays
// empty so that it can be removed at the end.
TEST(FileIo, MoveCopyAndFolders) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/src.txt", "S");
    tree.writeFile("data/dst.txt", "D");
    EXPECT_FALSE(MoveFileA("..\\data\\src.txt", "..\\data\\DST.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(tree.readFile("data/dst.txt"), "D");
    ASSERT_TRUE(MoveFileA("..\\data\\src.txt", "..\\data\\moved.txt"));
    EXPECT_EQ(tree.readFile("data/moved.txt"), "S");
    EXPECT_FALSE(tree.exists("data/src.txt"));
    // A spelling change of the same file is a rename, not a conflict.
    ASSERT_TRUE(MoveFileA("..\\data\\moved.txt", "..\\data\\Moved.TXT"));
    EXPECT_TRUE(tree.exists("data/Moved.TXT"));
    // Whole folders move; a folder in the way refuses.
    tree.writeFile("data/SHFE/cu.day", "bars");
    tree.makeDir("user/old");
    EXPECT_FALSE(MoveFileA("..\\data\\shfe", "..\\user\\OLD"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFileA("..\\data\\shfe", "..\\user\\shfe.bak"));
    EXPECT_EQ(tree.readFile("user/shfe.bak/cu.day"), "bars");

    // CopyFile keeps the last-write time and honours failIfExists.
    HANDLE h = Open("..\\data\\dst.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    // A fixed time, unlike the moment of the copy, shows whether the copy took over the source's
    // stamp.
    FILETIME stamp{0x12345670u, 0x01D00000u};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
    FileioClose(h);
    EXPECT_FALSE(CopyFileA("..\\data\\dst.txt", "..\\data\\Moved.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    ASSERT_TRUE(CopyFileA("..\\data\\dst.txt", "..\\data\\moved.txt", FALSE));
    // The copy named moved.txt has to write into the existing Moved.TXT and not make a second file
    // beside it.
    EXPECT_EQ(tree.readFile("data/Moved.TXT"), "D");
    h = Open("..\\data\\moved.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FILETIME w{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &w));
    EXPECT_EQ(w.dwLowDateTime, stamp.dwLowDateTime);
    EXPECT_EQ(w.dwHighDateTime, stamp.dwHighDateTime);
    FileioClose(h);
    EXPECT_FALSE(CopyFileA("..\\data\\none.txt", "..\\data\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_FALSE(CreateDirectoryA("..\\USER", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CreateDirectoryA makes one level only, so the missing parent is the error.
    EXPECT_FALSE(CreateDirectoryA("..\\no\\such", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // user still holds shfe.bak and old, so it is refused; old on its own is empty and goes.
    EXPECT_FALSE(RemoveDirectoryA("..\\user"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    ASSERT_TRUE(RemoveDirectoryA("..\\user\\Old"));
    EXPECT_EQ(GetFileAttributesA("..\\user\\old"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(GetFileAttributesA("..\\user") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(GetFileAttributesA("..\\data\\dst.txt") & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileIo, FileTimesRoundTripExactly) {
    auto tree = plat::test::makeInstallTree();
    HANDLE h = Open("t.wgt", RW, 0, CREATE_ALWAYS);
    // A FILETIME tick is 100 ns. Both halves are compared exactly, so a host time rounded to
    // microseconds or seconds on the way would fail.
    const FILETIME stamps[] = {{0x00000001u, 0x01D9A000u}, {0xFFFFFFF0u, 0x01DAFFFFu}, {0x12345678u, 0x019DB1DEu}};
    for (const auto& s : stamps) {
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &s));
        FILETIME back{};
        ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
        EXPECT_EQ(back.dwLowDateTime, s.dwLowDateTime);
        EXPECT_EQ(back.dwHighDateTime, s.dwHighDateTime);
    }
    FileioClose(h);
}

TEST(FileIo, StandardDescriptorsAreOpenAndDiskSpaceAnswers) {
    // fcntl returns -1 for a closed descriptor. If one of 0 to 2 were closed, the next file opened
    // could take its number and receive what is written to the standard streams.
    for (int fd = 0; fd <= 2; ++fd) EXPECT_NE(fcntl(fd, F_GETFD), -1) << fd;
    auto tree = plat::test::makeInstallTree();
    ULARGE_INTEGER avail{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, total.QuadPart);
    DWORD spc, bps, fc, tc;
    ASSERT_TRUE(GetDiskFreeSpaceA(nullptr, &spc, &bps, &fc, &tc));
    EXPECT_EQ(bps, 512u);
    EXPECT_FALSE(GetDiskFreeSpaceExA("..\\missing\\", &avail, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
