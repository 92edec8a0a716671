/*
 * Checks the Windows ini-file functions against host files: each test builds a fresh install tree,
 * calls the functions with DOS paths and compares return values, raw buffer bytes or the resulting
 * file text. Tables cover reads, writes, error codes and share modes. The other tests look at what
 * is kept between calls: the cached image of a file, read and write batches, and changes made
 * through other handles or threads. Chinese text counts two bytes per character, as in GBK, and
 * the expected lengths rely on that.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "win/kernel.h"
#include "plat/file_counters.h"
#include "plat/profile_batch.h"
#include "plat/test_files.h"
#include "win/fileapi.h"
#include "win/profile.h"

using namespace win;

namespace {

// The spelling differs from the host's, so each use of this name also depends on a lookup that
// ignores case.
constexpr const char* kFile = "..\\CFG\\Test.INI";  // the host file is cfg/test.ini

// ret is the count the function returns, which leaves out the closing NUL. bytes may hold NULs and
// may run past the end of the result into the X filling, to show that nothing more was written.
struct ReadCase {
    const char* name;
    std::string text;
    std::function<DWORD(char* buf)> call;
    DWORD ret;
    std::string bytes;  // the first bytes of the buffer
};

// The length is given because the literals contain NULs, at which the plain string constructor
// would stop. It counts each NUL that is compared: Main, NUL, Other, NUL, NUL makes 12.
std::string Std(const char* s, size_t n) { return std::string(s, n); }

TEST(Profile, Reads) {
    // Main comes twice in different case, as does the key Dup, so the rows can tell the first
    // match from the last. Odd opens with one kind of quote and ends with the other, and the last
    // section has LF line ends inside a CR LF file.
    const std::string basic =
        "; top comment\r\n"
        "[Main]\r\n"
        "  Name = Value with blanks  \r\n"
        "Empty=\r\n"
        "Quoted=\"  q  \"\r\n"
        "Single='s'\r\n"
        "Odd=\"x'\r\n"
        ";Hidden=1\r\n"
        "Num=12x\r\n"
        "Neg= -7\r\n"
        "Abc=abc\r\n"
        "Dup=first\r\n"
        "DUP=second\r\n"
        "[main]\r\n"
        "Late=no\r\n"
        "[Other]\n"
        "k=v\n";
    // 客户号 takes 6 bytes and 客户名称 takes 8, so the full key list is 6+1+8+1 = 16. Cut for a buffer
    // of 10 it keeps 8 bytes: the first name, its NUL and half of the next character, so a cut
    // does not respect double-byte characters.
    const std::string gbk = "[我的板块]\r\nI0=SHFE,cu2501\r\n[Clear]\r\n客户号=123\r\n客户名称=张\r\n";
    // A single string is cut to size-1 bytes and gets one NUL; a list is cut to size-2 and gets
    // two. With size 8 the section list keeps the 6 bytes Main, NUL, O. With size 6 it keeps just
    // Main, returns 4 and leaves the bytes behind the two NULs alone.
    const ReadCase cases[] = {
        {"value", basic, [](char* b) { return GetPrivateProfileStringA("main", "NAME", "d", b, 64, kFile); }, 17,
         Std("Value with blanks\0", 18)},
        {"cut to size-1", basic, [](char* b) { return GetPrivateProfileStringA("Main", "Name", "", b, 6, kFile); }, 5,
         Std("Value\0", 6)},
        {"exactly size-1 also returns size-1", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "Abc", "", b, 4, kFile); }, 3, Std("abc\0", 4)},
        {"k= is empty, not the default", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "Empty", "def", b, 64, kFile); }, 0, Std("\0", 1)},
        {"missing key gives the default without trailing blanks", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "Nope", "def  ", b, 64, kFile); }, 3, Std("def\0", 4)},
        {"NULL default", basic, [](char* b) { return GetPrivateProfileStringA("Main", "Nope", nullptr, b, 64, kFile); },
         0, Std("\0", 1)},
        {"missing section", basic,
         [](char* b) { return GetPrivateProfileStringA("None", "Name", "dd", b, 64, kFile); }, 2, Std("dd\0", 3)},
        {"missing file", "", [](char* b) { return GetPrivateProfileStringA("Main", "k", "zz", b, 64, "..\\cfg\\no.ini"); },
         2, Std("zz\0", 3)},
        {"double quotes removed", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "Quoted", "", b, 64, kFile); }, 5, Std("  q  \0", 6)},
        {"single quotes removed", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "Single", "", b, 64, kFile); }, 1, Std("s\0", 2)},
        {"unmatched quotes stay", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "Odd", "", b, 64, kFile); }, 3, Std("\"x'\0", 4)},
        {"comment is no key", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", ";Hidden", "c", b, 64, kFile); }, 1, Std("c\0", 2)},
        {"first duplicate key wins", basic,
         [](char* b) { return GetPrivateProfileStringA("Main", "dup", "", b, 64, kFile); }, 5, Std("first\0", 6)},
        {"first duplicate section wins", basic,
         [](char* b) { return GetPrivateProfileStringA("MAIN", "Late", "none", b, 64, kFile); }, 4, Std("none\0", 5)},
        {"LF file", basic, [](char* b) { return GetPrivateProfileStringA("other", "K", "", b, 64, kFile); }, 1,
         Std("v\0", 2)},
        {"section names", basic, [](char* b) { return GetPrivateProfileSectionNamesA(b, 64, kFile); }, 11,
         Std("Main\0Other\0\0", 12)},
        {"section names cut to size-2", basic, [](char* b) { return GetPrivateProfileSectionNamesA(b, 8, kFile); }, 6,
         Std("Main\0O\0\0", 8)},
        {"section names cut right after a whole name", basic,
         [](char* b) { return GetPrivateProfileSectionNamesA(b, 6, kFile); }, 4, Std("Main\0\0XX", 8)},
        {"NULL section lists sections", basic,
         [](char* b) { return GetPrivateProfileStringA(nullptr, "x", "d", b, 64, kFile); }, 11, Std("Main\0Other\0\0", 12)},
        {"NULL key lists keys", gbk, [](char* b) { return GetPrivateProfileStringA("clear", nullptr, "d", b, 64, kFile); },
         16, Std("客户号\0客户名称\0\0", 17)},
        {"key list cut to size-2", gbk,
         [](char* b) { return GetPrivateProfileStringA("clear", nullptr, "", b, 10, kFile); }, 8,
         Std("客户号\0\xBF\0\0", 10)},
        {"key list of a missing section", basic,
         [](char* b) { return GetPrivateProfileStringA("none", nullptr, "", b, 64, kFile); }, 0, Std("\0\0", 2)},
        {"GBK section and key names", gbk,
         [](char* b) { return GetPrivateProfileStringA("我的板块", "i0", "", b, 64, kFile); }, 11,
         Std("SHFE,cu2501\0", 12)},
        {"GBK key name", gbk, [](char* b) { return GetPrivateProfileStringA("CLEAR", "客户名称", "", b, 64, kFile); }, 2,
         Std("张\0", 3)},
        {"whole section", basic, [](char* b) { return GetPrivateProfileSectionA("other", b, 64, kFile); }, 4,
         Std("k=v\0\0", 5)},
        {"whole section cut to size-2", gbk, [](char* b) { return GetPrivateProfileSectionA("Clear", b, 12, kFile); },
         10, Std("客户号=123\0\0", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        tree.writeFile("cfg/test.ini", c.text);
        char buf[128];
        // With the buffer full of X, a missing NUL or a write beyond the result shows up in the
        // byte comparison.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(c.call(buf), c.ret);
        EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes);
        EXPECT_EQ(tree.readFile("cfg/test.ini"), c.text);  // reads never touch the file
    }
}

TEST(Profile, IntReadings) {
    auto tree = plat::test::makeInstallTree();
    // Digits count up to the first other character, so 12x gives 12. Text without a leading number
    // gives 0 and not the default, which is left for missing, empty and blank values. 4294967297
    // is 2^32 + 1 and wraps to 1 in 32 bits.
    tree.writeFile("cfg/test.ini", "[s]\nabc=abc\nnum=12x\nempty=\nblank=   \nneg=-42\nplus=+5\nquoted=\"77\"\nbig=4294967297\n");
    struct Case {
        const char* key;
        INT def;
        INT expect;
    };
    const Case cases[] = {
        {"abc", 9, 0},  {"num", 9, 12},  {"empty", 9, 9}, {"blank", 9, 9}, {"missing", 9, 9},
        {"neg", 9, -42}, {"plus", 9, 5}, {"quoted", 9, 77}, {"big", 9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The function returns an unsigned value; the cast brings -42 back from its 32-bit
        // pattern.
        EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("S", c.key, c.def, kFile)), c.expect);
    }
}

// after is the whole file, so each row also shows that no other line was changed.
struct WriteCase {
    const char* name;
    std::string before;  // "" and !exists: no file
    std::function<BOOL()> call;
    std::string after;
};

TEST(Profile, Writes) {
    // A blank line and a comment stand between the last key of A and the header of B. A new key
    // for A must go right after x=1, ahead of them, and deleting section A must leave both in
    // place.
    const std::string crlf = "; keep ; this\r\n[A]\r\nx=1\r\n\r\n; note\r\n[B]\r\ny = 2\r\n";
    // In a replaced line the key keeps the file's spelling, x and not the X of the call, but
    // blanks around key and value are lost. Section lists are NUL-ended strings closed by another
    // NUL, which the literal's own terminator supplies: "p=1\0q=2\0" holds two entries and "\0"
    // none. The text after a line break in a value must not reach the file.
    const WriteCase cases[] = {
        {"replace a value in place", crlf, [] { return WritePrivateProfileStringA("a", "X", "9", kFile); },
         "; keep ; this\r\n[A]\r\nx=9\r\n\r\n; note\r\n[B]\r\ny = 2\r\n"},
        {"new key after the last key line", crlf, [] { return WritePrivateProfileStringA("A", "z", "new", kFile); },
         "; keep ; this\r\n[A]\r\nx=1\r\nz=new\r\n\r\n; note\r\n[B]\r\ny = 2\r\n"},
        {"new section at the end", crlf, [] { return WritePrivateProfileStringA("C", "k", "v v", kFile); },
         crlf + "[C]\r\nk=v v\r\n"},
        {"LF file stays LF", "[A]\nx=1\n", [] { return WritePrivateProfileStringA("A", "y", "2", kFile); },
         "[A]\nx=1\ny=2\n"},
        {"last line without line end", "[A]\r\nx=1", [] { return WritePrivateProfileStringA("A", "y", "2", kFile); },
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"new file is CRLF", "", [] { return WritePrivateProfileStringA("S", "k", "v", kFile); }, "[S]\r\nk=v\r\n"},
        {"delete key", crlf, [] { return WritePrivateProfileStringA("b", "Y", nullptr, kFile); },
         "; keep ; this\r\n[A]\r\nx=1\r\n\r\n; note\r\n[B]\r\n"},
        {"delete section", crlf, [] { return WritePrivateProfileStringA("a", nullptr, nullptr, kFile); },
         "; keep ; this\r\n\r\n; note\r\n[B]\r\ny = 2\r\n"},
        {"delete of a missing key changes nothing", crlf,
         [] { return WritePrivateProfileStringA("A", "nope", nullptr, kFile); }, crlf},
        {"first duplicate section is written", "[A]\r\nx=1\r\n[a]\r\nx=2\r\n",
         [] { return WritePrivateProfileStringA("A", "x", "3", kFile); }, "[A]\r\nx=3\r\n[a]\r\nx=2\r\n"},
        {"GBK names", "[我的板块]\r\nI0=a\r\n", [] { return WritePrivateProfileStringA("我的板块", "i1", "b", kFile); },
         "[我的板块]\r\nI0=a\r\ni1=b\r\n"},
        {"a value cannot add lines", crlf, [] { return WritePrivateProfileStringA("A", "x", "1\r\n[Evil]", kFile); },
         crlf},
        {"empty a section", crlf, [] { return WritePrivateProfileSectionA("A", "\0", kFile); },
         "; keep ; this\r\n[A]\r\n\r\n; note\r\n[B]\r\ny = 2\r\n"},
        {"replace a section", crlf, [] { return WritePrivateProfileSectionA("b", "p=1\0q=2\0", kFile); },
         "; keep ; this\r\n[A]\r\nx=1\r\n\r\n; note\r\n[B]\r\np=1\r\nq=2\r\n"},
        {"other lines keep every byte",
         "lead=none\r\n\t[A] ; c\r\n  x =  old  \r\n;中文注释\r\n\ttab=\t1\t\r\n[B]\r\n",
         [] { return WritePrivateProfileStringA("A", "X", "new", kFile); },
         "lead=none\r\n\t[A] ; c\r\nx=new\r\n;中文注释\r\n\ttab=\t1\t\r\n[B]\r\n"},
        {"mixed line ends kept", "[A]\nx=1\r\n[B]\ny=2\n",
         [] { return WritePrivateProfileStringA("B", "y", "3", kFile); }, "[A]\nx=1\r\n[B]\ny=3\n"},
        {"new section from a list", "", [] { return WritePrivateProfileSectionA("N", "a=1\0", kFile); },
         "[N]\r\na=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        // An empty before means that no file exists, so the call has to create one.
        if (!c.before.empty()) tree.writeFile("cfg/test.ini", c.before);
        EXPECT_TRUE(c.call());
        // An existing file keeps its spelling; a new one takes the spelling of the call.
        EXPECT_EQ(tree.readFile(c.before.empty() ? "cfg/Test.INI" : "cfg/test.ini"), c.after);
        // Exactly one spelling may exist. Both at once would mean that the write made a second
        // file beside the one it should have updated.
        EXPECT_NE(tree.exists("cfg/Test.INI"), tree.exists("cfg/test.ini"));
    }
}

// Writes in a batch: the thread's reads see them at once, the disk and other threads only when
// the outermost batch closes, then each changed file is written once; a file that cannot be
// written keeps its bytes and the commit says so.
// Reads inside a batch resolve and check each file once, however many keys they read; this
// thread's own writes show at once (also in a file the batch found missing), a change another
// program makes on disk shows after the batch.
TEST(Profile, ABatchOfReadsTakesEachFileOnce) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/test.ini", "[A]\r\nx=1\r\n");
    char buf[32];
    auto read = [&](const char* key, const char* file) {
        GetPrivateProfileStringA("A", key, "-", buf, sizeof buf, file);
        return std::string(buf);
    };
    // Measures what a single read outside a batch costs in path lookups, so the batch can be
    // compared with it and no fixed number is needed.
    const uint64_t probe = plat::GetFileCounters().pathLookups;
    EXPECT_EQ(read("x", kFile), "1");
    const uint64_t oneRead = plat::GetFileCounters().pathLookups - probe;
    ASSERT_GT(oneRead, 0u);
    {
        plat::ProfileReadBatch batch;
        const uint64_t before = plat::GetFileCounters().pathLookups;
        // Odd steps find x and even steps ask for a missing key. Both kinds must be answered
        // without another lookup: the 300 reads and the integer read together may cost only what
        // one read did.
        for (int i = 0; i < 300; ++i) EXPECT_EQ(read(i % 2 ? "x" : "y", kFile), i % 2 ? "1" : "-");
        EXPECT_EQ(GetPrivateProfileIntA("A", "x", 0, kFile), 1u);
        EXPECT_EQ(plat::GetFileCounters().pathLookups - before, oneRead);
        // The file changes on disk without the profile functions knowing, so the open batch must
        // go on answering 1.
        tree.writeFile("cfg/test.ini", "[A]\r\nx=2\r\n");
        EXPECT_EQ(read("x", kFile), "1");
        // This read makes the batch remember made.ini as missing. The write below must replace
        // that memory, or the later read would still give the default.
        EXPECT_EQ(read("x", "..\\cfg\\made.ini"), "-");
        ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "3", kFile));
        ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "new", "..\\cfg\\made.ini"));
        EXPECT_EQ(read("x", kFile), "3");
        EXPECT_EQ(read("x", "..\\cfg\\made.ini"), "new");
    }
    tree.writeFile("cfg/test.ini", "[A]\r\nx=4\r\n");
    EXPECT_EQ(read("x", kFile), "4");
}

TEST(Profile, ABatchOfWritesIsOneWriteOfEachFile) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/test.ini", "[A]\r\nx=1\r\n");
    char buf[32];
    auto read = [&](const char* section, const char* key, const char* file) {
        GetPrivateProfileStringA(section, key, "-", buf, sizeof buf, file);
        return std::string(buf);
    };
    // x goes from 1 to 2 and back to 1, so both writes really change the file and the batch starts
    // from the original text. Only the second is measured, giving the syncs that one write costs.
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "2", kFile));
    const uint64_t probe = plat::GetFileCounters().syncs;
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", "1", kFile));
    const uint64_t oneWrite = plat::GetFileCounters().syncs - probe;
    const uint64_t before = plat::GetFileCounters().syncs;
    {
        plat::ProfileWriteBatch batch;
        for (int i = 0; i < 50; ++i) {
            const std::string key = "k" + std::to_string(i);
            EXPECT_TRUE(WritePrivateProfileStringA("B", key.c_str(), std::to_string(i).c_str(), kFile));
        }
        EXPECT_TRUE(WritePrivateProfileStringA("A", "x", nullptr, kFile));
        EXPECT_TRUE(WritePrivateProfileSectionA("C", "p=1\0q=2\0", kFile));
        {
            // When this inner batch closes, nothing may be written yet; the check that made.ini
            // does not exist follows after its end.
            plat::ProfileWriteBatch inner;  // nested: still the outer batch's write
            EXPECT_TRUE(WritePrivateProfileStringA("D", "new", "file", "..\\cfg\\made.ini"));
        }
        EXPECT_EQ(read("B", "k49", kFile), "49");
        EXPECT_EQ(read("A", "x", kFile), "-");
        EXPECT_EQ(read("D", "new", "..\\cfg\\made.ini"), "file");
        EXPECT_EQ(tree.readFile("cfg/test.ini"), "[A]\r\nx=1\r\n");
        EXPECT_FALSE(tree.exists("cfg/made.ini"));
        std::string seen;
        // Reads from a second thread while the batch is open. It must get the 1 that is still on
        // disk, although this thread already sees x as deleted.
        std::thread other([&] {
            char b[8];
            GetPrivateProfileStringA("A", "x", "-", b, sizeof b, kFile);
            seen = b;
        });
        other.join();
        EXPECT_EQ(seen, "1");
        EXPECT_EQ(plat::GetFileCounters().syncs, before);
        // Committing by hand makes the result available to the test. The sync count is taken after
        // the scope has closed, so it also shows that closing the batch does not write the files a
        // second time.
        EXPECT_TRUE(batch.Commit());
    }
    // Two files were changed, test.ini and made.ini, so the 53 calls that changed them may cost
    // just two writes.
    EXPECT_EQ(plat::GetFileCounters().syncs - before, 2 * oneWrite);
    // Section A keeps its header although its only key was deleted, and the new sections follow in
    // the order in which they were first written.
    std::string want = "[A]\r\n";
    want += "[B]\r\n";
    for (int i = 0; i < 50; ++i) want += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    want += "[C]\r\np=1\r\nq=2\r\n";
    EXPECT_EQ(tree.readFile("cfg/test.ini"), want);
    EXPECT_EQ(tree.readFile("cfg/made.ini"), "[D]\r\nnew=file\r\n");
    // A commit that cannot write: the file keeps its bytes and later reads see them.
    {
        plat::ProfileWriteBatch batch;
        EXPECT_TRUE(WritePrivateProfileStringA("B", "k0", "changed", kFile));
        // A folder now occupies the name of the temporary file that the write goes through, so
        // that file cannot be created. The profile call above still returned TRUE, because inside
        // a batch a failure comes to light only at the commit.
        tree.makeDir(std::string("cfg/test.ini.tmp.") + std::to_string(getpid()));
        EXPECT_FALSE(batch.Commit());
    }
    EXPECT_EQ(tree.readFile("cfg/test.ini"), want);
    // The pending value must be dropped after the failed commit; a cached "changed" here would
    // disagree with the disk.
    EXPECT_EQ(read("B", "k0", kFile), "0");
    // After the batch each write reaches the disk at once again.
    EXPECT_TRUE(WritePrivateProfileStringA("B", "k1", "one", "..\\cfg\\made.ini"));
    EXPECT_NE(tree.readFile("cfg/made.ini").find("k1=one"), std::string::npos);
}

TEST(Profile, WriteIntoAMissingFolderFails) {
    auto tree = plat::test::makeInstallTree();
    SetLastError(0);
    // The missing folder acct is not created for the caller; the write fails and leaves nothing
    // behind. The second write goes to its parent folder and succeeds.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "..\\user\\acct\\Consign.ini"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(tree.exists("user/acct"));
    // A doubled separator is one folder step.
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", "..\\user\\\\Consign.ini"));
    EXPECT_EQ(tree.readFile("user/Consign.ini"), "[S]\r\nk=v\r\n");
}

TEST(Profile, ReadOnlyFilesAndBareNames) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/test.ini", "[s]\r\nk=1\r\n");
    // Where a write replaces the file, the host asks for write permission on the folder and not on
    // the file. The read-only mode therefore has to be honoured by the profile functions
    // themselves, or the write would go through.
    chmod(tree.host("cfg/test.ini").c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "2", kFile));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(tree.readFile("cfg/test.ini"), "[s]\r\nk=1\r\n");
    // A name without a folder lives in the Windows folder stand-in.
    const char* old = getenv("XDG_DATA_HOME");
    // The value is copied because a later setenv may overwrite or free the text that getenv
    // returned. After that, old only tells whether the variable was set at all.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", tree.host("xdg").c_str(), 1);
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", "bare.ini"));
    EXPECT_EQ(tree.readFile("xdg/zorq/Windows/bare.ini"), "[s]\r\nk=v\r\n");
    // A variable that was not set before must be removed again; setting it to an empty string
    // would leave a different environment for later tests.
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(Profile, ReaderSeesWritesMadeBehindTheCache) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/test.ini", "[s]\r\nk=old\r\n");
    char buf[32];
    // This first read loads the file, so the reads that follow can go wrong by answering from a
    // stale image.
    GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "old");
    // Another handle rewrites the file in place with the same size.
    HANDLE h = CreateFileA(kFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    // The header line takes 5 bytes and k= takes 2, so the value starts at offset 7 and the three
    // new letters cover the old ones exactly.
    SetFilePointer(h, 7, nullptr, FILE_BEGIN);
    WriteFile(h, "new", 3, &n, nullptr);
    // The size stays the same, so an explicit write time makes the change visible without relying
    // on how finely the clock steps.
    FILETIME later{0x11111111u, 0x01DB0000u};
    SetFileTime(h, nullptr, nullptr, &later);
    CloseHandle(h);
    GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "new");
    // And a write through the profile functions is seen by the next read at once.
    ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "newer", kFile));
    GetPrivateProfileStringA("S", "K", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "newer");
}

TEST(Profile, InPlaceWritesThatKeepSizeAndTimesAreSeen) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/test.ini", "[s]\r\nk=old\r\n");
    char buf[32];
    GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "old");
    // A handle rewrites the value in place and puts the file's times back: size and times are those
    // of the image the profile functions keep, so the write itself must drop that image.
    HANDLE h = CreateFileA(kFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created{}, accessed{}, written{};
    // The times are read before the write, because the write itself would change them and they are
    // to be put back afterwards.
    ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
    DWORD n;
    SetFilePointer(h, 7, nullptr, FILE_BEGIN);
    WriteFile(h, "new", 3, &n, nullptr);
    // Null leaves the creation time alone; access and write time return to the values saved above.
    SetFileTime(h, nullptr, &accessed, &written);
    CloseHandle(h);
    GetPrivateProfileStringA("s", "k", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "new");
    // Cut short in place: the key is gone at once.
    h = CreateFileA(kFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The header line is 5 bytes long, so cutting here removes the whole key line and leaves an
    // empty section. The next read must then give its default.
    SetFilePointer(h, 5, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
    GetPrivateProfileStringA("s", "k", "gone", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "gone");
}

// This thread's processor time: what the reads cost, not how long a loaded machine kept them
// waiting for their turn.
int64_t ProfileTestCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // The seconds are widened to 64 bits before the multiplication, and the nanoseconds are
    // rounded down: 1 s and 500,000,000 ns give 1500.
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

TEST(Profile, LookupsByNameInLargeFiles) {
    // The first half checks which names match, the second that lookups stay quick in a large
    // section and still hold after a write.
    auto tree = plat::test::makeInstallTree();
    // Names are matched as gbk_stricmp matches them: ASCII folded, double-byte characters as they
    // are; the first of duplicate sections and keys counts; a name is read up to a NUL.
    tree.writeFile("cfg/test.ini", std::string("[Sec]\r\nKey=1\r\nkey=2\r\n[\xB0\xA1" "a]\r\nx=3\r\n[sec]\r\nKey=4\r\n"
                                               "[\xB0\xC1]\r\nx=5\r\n"));
    // The bytes C1 and E1 differ by 0x20, like a capital and its small letter, so folding them as
    // single letters would wrongly match the fifth row to the section above it. Ke is only the
    // start of Key and must miss as well. Literals are split before an a because a hex escape
    // takes in each hex digit that follows it.
    struct {
        const char* section;
        const char* key;
        const char* value;
    } rows[] = {{"SEC", "KEY", "1"}, {"sec", "kEY", "1"}, {"\xB0\xA1" "A", "X", "3"}, {"\xB0\xC1", "x", "5"},
                {"\xB0\xE1", "x", ""}, {"Sec", "Ke", ""}};
    char buf[64];
    for (const auto& r : rows) {
        GetPrivateProfileStringA(r.section, r.key, "", buf, sizeof buf, kFile);
        EXPECT_STREQ(buf, r.value) << r.section << "/" << r.key;
    }
    // The names take 4, 4 and 3 bytes with their NULs, 11 in all. The later [sec] is left out as a
    // duplicate of [Sec].
    ASSERT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, kFile), 11u);
    EXPECT_EQ(std::string(buf, 11), std::string("Sec\0\xB0\xA1" "a\0\xB0\xC1\0", 11));

    // Every key of a 20,000-key section read one by one: each read costs the same whatever the
    // file's size (a scan per read took minutes here).
    std::string big = "[List]\r\n";
    const int n = 20000;
    for (int i = 1; i <= n; ++i) big += "s" + std::to_string(i) + "=host" + std::to_string(i) + "\r\n";
    tree.writeFile("cfg/test.ini", big);
    const int64_t start = ProfileTestCpuMs();
    int found = 0;
    for (int i = 1; i <= n; ++i) {
        // The file has a small s and the lookup a capital one, so each of the reads needs the
        // case-insensitive match.
        const std::string key = "S" + std::to_string(i);
        GetPrivateProfileStringA("list", key.c_str(), "", buf, sizeof buf, kFile);
        found += ("host" + std::to_string(i)) == buf;
    }
    EXPECT_EQ(found, n);
    // The limit is 20,000 ms for 20,000 reads, an average of 1 ms each. That is loose enough for a
    // slow machine, yet out of reach if each read had to scan the section.
    EXPECT_LT(ProfileTestCpuMs() - start, 20000);
    // A write through the layer is read back at once, and the index follows it.
    ASSERT_TRUE(WritePrivateProfileStringA("List", "s0", "first", kFile));
    GetPrivateProfileStringA("LIST", "S0", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "first");
    GetPrivateProfileStringA("LIST", "S20000", "", buf, sizeof buf, kFile);
    EXPECT_STREQ(buf, "host20000");
}

TEST(Profile, ConcurrentReadersAndAWriter) {
    auto tree = plat::test::makeInstallTree();
    // The file has to exist before the reader starts, because the reader takes the default of -1
    // as a failure.
    tree.writeFile("cfg/test.ini", "[s]\r\nk=0\r\n");
    // The stored numbers run from 0 to 50, so -1 can come only from a read that found no file or
    // no usable key. Each write therefore has to appear to other threads as one step.
    std::thread reader([] {
        for (int i = 0; i < 200; ++i) {
            UINT v = GetPrivateProfileIntA("s", "k", -1, kFile);
            EXPECT_NE(static_cast<INT>(v), -1);  // never a missing or half-written file
        }
    });
    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(WritePrivateProfileStringA("s", "k", std::to_string(i).c_str(), kFile));
    reader.join();
    EXPECT_EQ(GetPrivateProfileIntA("s", "k", -1, kFile), 50u);
    // The name ends in this process's id. Once the writes are done, no temporary file may be left
    // beside the real one.
    EXPECT_FALSE(tree.exists("cfg/test.ini.tmp." + std::to_string(getpid())));
}


// Rules checked against Windows: lines without '=', line ends, list lengths, error codes and
// share modes.
TEST(ProfileWindowsRules, Reads) {
    // The text holds lines without an equals sign, a line with an empty key and a pair with blanks
    // around it. The whole-section read trims the last one to b=2, which gives 6+4+3+4 = 17 bytes
    // with the NULs.
    const std::string stray = "[S]\r\nstray\r\na=1\r\n=v\r\n  b = 2 \r\n[T]\r\nonly\r\n";
    const std::string crOnly = "[A]\rx=1\ry=2\r\r[B]\rz=3";
    const std::string names = "[Main]\r\n[Other]\r\n";
    // The section list needs 12 bytes with both closing NULs. Size 13 returns the full 11, but
    // size 12 returns 10, the value for a cut list, although the buffer ends up with the same
    // bytes. Size 11 keeps 9 and loses the last letter. Where there is no file or no section to
    // list, only one NUL is written, so the X after it must survive.
    const ReadCase cases[] = {
        {"a line without = is not listed as a key", stray,
         [](char* b) { return GetPrivateProfileStringA("S", nullptr, "", b, 64, kFile); }, 4, Std("a\0b\0\0", 5)},
        {"a section of stray lines lists no key", stray,
         [](char* b) { return GetPrivateProfileStringA("t", nullptr, "", b, 64, kFile); }, 0, Std("\0\0", 2)},
        {"a line without = cannot be read as a key", stray,
         [](char* b) { return GetPrivateProfileStringA("S", "stray", "dflt", b, 64, kFile); }, 4, Std("dflt\0", 5)},
        {"the whole section keeps stray lines and =value", stray,
         [](char* b) { return GetPrivateProfileSectionA("s", b, 64, kFile); }, 17, Std("stray\0a=1\0=v\0b=2\0\0", 18)},
        {"CR-only line ends split lines", crOnly,
         [](char* b) { return GetPrivateProfileStringA("A", "y", "", b, 64, kFile); }, 1, Std("2\0", 2)},
        {"CR-only file: last line without a line end", crOnly,
         [](char* b) { return GetPrivateProfileStringA("b", "z", "", b, 64, kFile); }, 1, Std("3\0", 2)},
        {"CR-only file: section names", crOnly, [](char* b) { return GetPrivateProfileSectionNamesA(b, 64, kFile); },
         4, Std("A\0B\0\0", 5)},
        {"CR-only file: key list", crOnly,
         [](char* b) { return GetPrivateProfileStringA("A", nullptr, "", b, 64, kFile); }, 4, Std("x\0y\0\0", 5)},
        {"a lone CR inside CR LF text", "[A]\r\nx=1\ry=2\r\n",
         [](char* b) { return GetPrivateProfileStringA("A", "y", "", b, 64, kFile); }, 1, Std("2\0", 2)},
        {"section names with room to spare", names, [](char* b) { return GetPrivateProfileSectionNamesA(b, 13, kFile); },
         11, Std("Main\0Other\0\0", 12)},
        {"section names that exactly fill the buffer count as cut", names,
         [](char* b) { return GetPrivateProfileSectionNamesA(b, 12, kFile); }, 10, Std("Main\0Other\0\0", 12)},
        {"section names one byte short", names, [](char* b) { return GetPrivateProfileSectionNamesA(b, 11, kFile); },
         9, Std("Main\0Othe\0\0", 11)},
        {"section names of a missing file: one NUL", "",
         [](char* b) { return GetPrivateProfileSectionNamesA(b, 64, "..\\cfg\\missing.ini"); }, 0, Std("\0X", 2)},
        {"section names of a file without sections: one NUL", "k=v\r\n",
         [](char* b) { return GetPrivateProfileSectionNamesA(b, 64, kFile); }, 0, Std("\0X", 2)},
        {"NULL section and a missing file: one NUL", "",
         [](char* b) { return GetPrivateProfileStringA(nullptr, nullptr, "d", b, 64, "..\\cfg\\missing.ini"); }, 0,
         Std("\0X", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        // Rows with an empty text run without any test.ini.
        if (!c.text.empty()) tree.writeFile("cfg/test.ini", c.text);
        char buf[128];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(c.call(buf), c.ret);
        EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes);
    }
}

TEST(ProfileWindowsRules, Writes) {
    // A line without an equals sign is never taken for a key: setting stray adds a new line below
    // it, and deleting stray leaves it alone. Only rewriting the whole section removes it.
    // Deleting from a file that does not exist succeeds and creates that file with no content.
    const WriteCase cases[] = {
        {"CR-only file stays CR-only", "[A]\rx=1\r", [] { return WritePrivateProfileStringA("A", "y", "2", kFile); },
         "[A]\rx=1\ry=2\r"},
        {"replace a value in a CR-only file", "[A]\rx=1\r[B]\ry=2\r",
         [] { return WritePrivateProfileStringA("B", "y", "3", kFile); }, "[A]\rx=1\r[B]\ry=3\r"},
        {"a stray line is no key to replace", "[A]\r\nstray\r\n",
         [] { return WritePrivateProfileStringA("A", "stray", "1", kFile); }, "[A]\r\nstray\r\nstray=1\r\n"},
        {"a stray line is no key to delete", "[A]\r\nstray\r\nk=1\r\n",
         [] { return WritePrivateProfileStringA("A", "stray", nullptr, kFile); }, "[A]\r\nstray\r\nk=1\r\n"},
        {"rewriting a section replaces its stray lines", "[A]\r\nstray\r\nk=1\r\n[B]\r\n",
         [] { return WritePrivateProfileSectionA("A", "n=2\0", kFile); }, "[A]\r\nn=2\r\n[B]\r\n"},
        {"deleting a key of a missing file leaves an empty file", "",
         [] { return WritePrivateProfileStringA("A", "k", nullptr, kFile); }, ""},
        {"deleting a section of a missing file leaves an empty file", "",
         [] { return WritePrivateProfileStringA("A", nullptr, nullptr, kFile); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        if (!c.before.empty()) tree.writeFile("cfg/test.ini", c.before);
        EXPECT_TRUE(c.call());
        const char* rel = c.before.empty() ? "cfg/Test.INI" : "cfg/test.ini";
        // Two rows expect empty content, which alone would not show that the file was created, so
        // its existence is checked first.
        ASSERT_TRUE(tree.exists(rel));
        EXPECT_EQ(tree.readFile(rel), c.after);
    }
}

TEST(ProfileWindowsRules, ErrorCodes) {
    struct Case {
        const char* name;
        // The calls return either a count or a BOOL; turning both into DWORD lets one table hold
        // them.
        std::function<DWORD()> call;  // the result as a number
        DWORD ret;
        DWORD error;
    };
    // The rows capture this buffer by reference, so it has to outlive the table.
    char buf[64];
    const Case cases[] = {
        {"section of NULL section", [&] { return GetPrivateProfileSectionA(nullptr, buf, 64, kFile); }, 0,
         ERROR_INVALID_PARAMETER},
        {"section into a NULL buffer", [&] { return GetPrivateProfileSectionA("A", nullptr, 64, kFile); }, 0,
         ERROR_INVALID_PARAMETER},
        {"section of a NULL file", [&] { return GetPrivateProfileSectionA("A", buf, 64, nullptr); }, 0,
         ERROR_FILE_NOT_FOUND},
        {"string of a NULL file gives the default",
         [&] { return GetPrivateProfileStringA("A", "k", "dd", buf, 64, nullptr); }, 2, ERROR_FILE_NOT_FOUND},
        {"section of a missing file", [&] { return GetPrivateProfileSectionA("A", buf, 64, "..\\cfg\\none.ini"); }, 0,
         ERROR_FILE_NOT_FOUND},
        {"write with a NULL section", [] { return DWORD(WritePrivateProfileStringA(nullptr, "k", "v", kFile)); },
         FALSE, ERROR_FILE_NOT_FOUND},
        {"write to an empty file name", [] { return DWORD(WritePrivateProfileStringA("A", "k", "v", "")); }, FALSE,
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        tree.writeFile("cfg/test.ini", "[A]\r\nk=v\r\n");
        // No row expects 12345, so a call that fails without setting an error is noticed.
        SetLastError(12345);
        EXPECT_EQ(c.call(), c.ret);
        EXPECT_EQ(GetLastError(), c.error);
        // The refused calls, writes included, must leave the existing file as it was.
        EXPECT_EQ(tree.readFile("cfg/test.ini"), "[A]\r\nk=v\r\n");
    }
}

TEST(ProfileWindowsRules, ShareModesOfOtherHandles) {
    struct Case {
        const char* name;
        DWORD access;
        DWORD share;
        bool readWorks;
        bool writeWorks;
    };
    // The rule behind the rows: reading needs the other handle to share reading, and writing needs
    // it to share both reading and writing. A handle that shares only writing therefore blocks
    // both. One opened with no access rights blocks nothing, even with a share mode of 0.
    const Case cases[] = {
        {"shared for read and write", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
        {"held without FILE_SHARE_WRITE", GENERIC_READ, FILE_SHARE_READ, true, false},
        {"held without FILE_SHARE_READ", GENERIC_WRITE, FILE_SHARE_WRITE, false, false},
        {"read access held without FILE_SHARE_READ", GENERIC_READ, FILE_SHARE_WRITE, false, false},
        {"held exclusively", GENERIC_READ, 0, false, false},
        {"an attributes-only handle shares everything", 0, 0, true, true},
        {"delete sharing alone", GENERIC_READ, FILE_SHARE_DELETE, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = plat::test::makeInstallTree();
        tree.writeFile("cfg/test.ini", "[A]\r\nk=old\r\n");
        char buf[32];
        // With the file already cached, a read that ought to be refused could still be answered
        // from memory. The sharing check has to come before the cached image is used.
        GetPrivateProfileStringA("A", "k", "", buf, sizeof buf, kFile);  // cached before the open
        HANDLE h = CreateFileA(kFile, c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetLastError(0);
        DWORD n = GetPrivateProfileStringA("A", "k", "dflt", buf, sizeof buf, kFile);
        if (c.readWorks) {
            EXPECT_STREQ(buf, "old");
        } else {
            EXPECT_EQ(n, 4u);
            EXPECT_STREQ(buf, "dflt");
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // The stored text old has no digits and reads as 0, so a result of 7 means that the
        // default was used because the file could not be opened for reading.
        EXPECT_EQ(GetPrivateProfileIntA("A", "k", 7, kFile) == 7, !c.readWorks);
        SetLastError(0);
        EXPECT_EQ(WritePrivateProfileStringA("A", "k", "new", kFile) != FALSE, c.writeWorks);
        if (!c.writeWorks) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_EQ(tree.readFile("cfg/test.ini"), c.writeWorks ? "[A]\r\nk=new\r\n" : "[A]\r\nk=old\r\n");
        // Needs a handle with read access; the attributes-only row allows the write too, but
        // ReadFile could not use its handle.
        if (c.writeWorks && (c.access & GENERIC_READ)) {
            // The write replaced the file; the handle opened before it still reads the old bytes.
            char old[32] = {};
            DWORD got = 0;
            // ReadFile adds no NUL. Reading one byte less than the array holds keeps its last
            // zero, so the text can be compared as a string.
            ASSERT_TRUE(ReadFile(h, old, sizeof old - 1, &got, nullptr));
            EXPECT_STREQ(old, "[A]\r\nk=old\r\n");
        }
        // Closing ends the restriction at once: the write below must succeed in each row,
        // including those refused a moment ago.
        CloseHandle(h);
        // Once the handle is closed everything works again.
        EXPECT_TRUE(WritePrivateProfileStringA("A", "k", "last", kFile));
        GetPrivateProfileStringA("A", "k", "", buf, sizeof buf, kFile);
        EXPECT_STREQ(buf, "last");
    }
}

}  // namespace
