/*
 * Exercises ConfigureMgr's layered ini settings on real files: a system copy, a backup of it and a
 * user copy that holds departures from the system copy. Each fixture test gets a temporary install
 * tree and a fresh manager, plants files with raw helpers, acts through the manager, and checks
 * either its answers or the bytes on disk. The raw checks bypass the manager, so a wrong write
 * cannot be hidden by a matching wrong read. Paths, reads, writes and enumerations come first,
 * then the start-up reconciliation driven by a table, and last list parsing and the caches.
 */
#include "public/configure.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/file_counters.h"
#include "plat/plat_test.h"
#include "public/workday.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Raw bytes of a file (DOS path relative to the program folder); empty when missing.
std::string ReadAll(const std::string& path) {
    // Sharing both read and write lets this open succeed while another handle is still open on the
    // file. Bytes come back untranslated, so comparisons include the \r\n line ends. An empty file
    // and a missing one give the same result; use Exists to tell them apart.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    // A successful read of zero bytes marks the end of the file, so the loop needs both
    // conditions.
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

// Replaces the whole file, since CREATE_ALWAYS truncates an existing one. The folder must already
// be there. The ASSERT needs a void function and leaves only this helper, so the calling test goes
// on after a failed open.
void WriteAll(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

// Also true for a folder, as it only asks whether the path has attributes.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Value of [section] key in a file, or "<missing>" when the key is absent.
std::string Key(const std::string& file, const char* section, const char* key) {
    // Room for 255 characters and the terminator; longer values are cut, so long ones are checked
    // through the manager instead. A key that is present but empty gives "", which keeps it
    // distinct from "<missing>".
    char buffer[256];
    GetPrivateProfileStringA(section, key, "<missing>", buffer, sizeof(buffer), file.c_str());
    return buffer;
}

// A temporary install tree with the program folder as current folder, the user folder at
// ..\user\ and a fresh store.
class ConfigureTest : public ::testing::Test {
protected:
    // The manager is a single shared instance, so a leftover one is dropped first, to keep its
    // caches, overrides and account folder out of this test. The install tree is a member and
    // therefore already exists when MakeFolders runs.
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        mgr = ConfigureMgr::GetInstance();
        mgr->MakeFolders();
    }
    // Runs before the tree member is destroyed, so the manager goes while its folders still stand.
    void TearDown() override { ConfigureMgr::ReleaseInstance(); }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    // Borrowed from ConfigureMgr: valid from SetUp until ReleaseInstance in TearDown, and not
    // deleted here.
    ConfigureMgr* mgr = nullptr;
};

// ---- paths -------------------------------------------------------------------------------

TEST_F(ConfigureTest, PathsFollowTheFileTable) {
    struct Row {
        uint8_t id;
        const char* system;
        const char* backup;
        const char* user;
    };
    const Row rows[] = {
        {0, "..\\cfg\\Setting.ini", "..\\cfg\\backup\\Setting.ini", "..\\user\\Setting.ini"},
        {4, "..\\cfg\\Setting.ini", "..\\cfg\\backup\\Setting.ini", "..\\user\\Setting.ini"},
        {5, "..\\cfg\\clrfont.ini", "..\\cfg\\backup\\clrfont.ini", "..\\user\\clrfont.ini"},
        {6, "..\\cfg\\defui.ini", "..\\cfg\\backup\\defui.ini", "..\\user\\defui.ini"},
        {11, "..\\cfg\\Consign.ini", "..\\cfg\\backup\\Consign.ini", "..\\user\\\\Consign.ini"},
        {12, "..\\cfg\\ConsignSetting.ini", "..\\cfg\\backup\\ConsignSetting.ini",
         "..\\user\\\\ConsignSetting.ini"},
        {13, ".\\Server.ini", "..\\cfg\\backup\\Server.ini", "..\\user\\Server.ini"},
        {15, "..\\cfg\\forex.ini", "..\\cfg\\backup\\forex.ini", "..\\user\\forex.ini"},
        {16, "", "", ""},
        {255, "", "", ""},
    };
    for (const Row& r : rows) {
        // The cast makes a failure show the id as a number; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(r.id));
        EXPECT_EQ(ConfigureMgr::SystemPath(r.id), r.system);
        EXPECT_EQ(ConfigureMgr::BackupPath(r.id), r.backup);
        EXPECT_EQ(mgr->UserPath(r.id), r.user);
    }
    // The key is built from the system path and not from the id, so ids that share a file also
    // share cache entries.
    EXPECT_EQ(ConfigureMgr::CacheKey(13, "Option", "ReconnectCounter"),
              ".\\Server.ini\\Option\\ReconnectCounter");
}

// The same key holds "plain" in the common user folder and "account" in the account folder, so the
// value read tells which file answered.
TEST_F(ConfigureTest, AccountFolderMovesConsignFilesAndBack) {
    WriteAll("..\\user\\Consign.ini", "[A]\r\nk=plain\r\n");
    // Creating a file does not create its folder, so the account folder has to come before the
    // write into it.
    CreateDirectoryA("..\\user\\8001", nullptr);
    WriteAll("..\\user\\8001\\Consign.ini", "[A]\r\nk=account\r\n");

    EXPECT_EQ(mgr->GetString(11, "A", "k", "def"), "plain");
    mgr->SetAccountFolder("8001");
    EXPECT_EQ(mgr->UserPath(11), "..\\user\\8001\\Consign.ini");
    EXPECT_EQ(mgr->UserPath(12), "..\\user\\8001\\ConsignSetting.ini");
    EXPECT_EQ(mgr->GetString(11, "A", "k", "def"), "account");
    mgr->WriteInt(12, "Cols", "n", 7);
    EXPECT_EQ(Key("..\\user\\8001\\ConsignSetting.ini", "Cols", "n"), "7");
    EXPECT_FALSE(Exists("..\\user\\ConsignSetting.ini"));
    // Other ids and the cache key never see the account.
    EXPECT_EQ(mgr->UserPath(10), "..\\user\\TraderSeat.ini");
    EXPECT_EQ(ConfigureMgr::CacheKey(11, "A", "k"), "..\\cfg\\Consign.ini\\A\\k");

    // Null leaves the current account in force, as the next read shows; only ClearAccountFolder
    // goes back to the common folder.
    mgr->SetAccountFolder(nullptr);
    EXPECT_EQ(mgr->GetString(11, "A", "k", "def"), "account");
    mgr->ClearAccountFolder();
    EXPECT_EQ(mgr->GetString(11, "A", "k", "def"), "plain");
}

// ---- reads and writes --------------------------------------------------------------------

TEST_F(ConfigureTest, ReadsPreferTheUserCopy) {
    std::string longValue(30, 'x');
    // Each key covers one way the two copies can differ: empty in the user copy, zero in the user
    // copy, longer there, present in one copy only, or present but empty.
    WriteAll("..\\cfg\\Setting.ini",
             "[P]\r\nempty=5\r\nzero=5\r\nlong=short\r\nonlySys=9\r\nblank=\r\n");
    WriteAll("..\\user\\Setting.ini",
             "[P]\r\nempty=\r\nzero=0\r\nlong=" + longValue + "\r\nonlyUser=abc\r\n");
    // An empty user value does not count for an integer, so the system's 5 answers. A user value
    // of 0 does count, as the next check shows.
    EXPECT_EQ(mgr->GetInt(0, "P", "empty", -1), 5);
    EXPECT_EQ(mgr->GetInt(0, "P", "zero", -1), 0);
    // The trailing true skips the user copy and reads the system copy alone.
    EXPECT_EQ(mgr->GetInt(0, "P", "zero", -1, true), 5);
    EXPECT_EQ(mgr->GetInt(4, "P", "onlySys", -1), 9);
    EXPECT_EQ(mgr->GetInt(4, "P", "missing", -1), -1);
    EXPECT_EQ(mgr->GetString(0, "P", "long", "d"), longValue);
    EXPECT_EQ(mgr->GetString(0, "P", "onlyUser", "d"), "abc");
    EXPECT_EQ(mgr->GetString(0, "P", "onlyUser", "d", true), "d");
    // A key that exists with an empty value gives the empty string; the default is for a key that
    // neither copy has.
    EXPECT_EQ(mgr->GetString(0, "P", "blank", "d"), "");
    EXPECT_EQ(mgr->GetString(0, "P", "missing", "d"), "d");
    // An id without a file gives the caller's default.
    EXPECT_EQ(mgr->GetInt(16, "P", "zero", 42), 42);
    EXPECT_EQ(mgr->GetString(16, "P", "zero", "dflt"), "dflt");
}

TEST_F(ConfigureTest, LongValuesComeBackWhole) {
    std::string value(5000, 'v');
    WriteAll("..\\cfg\\spconfig.ini", "[S]\r\nbig=" + value + "\r\n");
    EXPECT_EQ(mgr->GetString(8, "S", "big", ""), value);
    // 1023 characters and a terminator fill 1024 bytes exactly. With a buffer of that size
    // GetPrivateProfileString returns the same count for a value that just fits and for one that
    // was cut, so this is the edge where a growing read could go wrong.
    std::string exact(1023, 'e');
    WriteAll("..\\cfg\\forex.ini", "[S]\r\nedge=" + exact + "\r\n");
    EXPECT_EQ(mgr->GetString(15, "S", "edge", ""), exact);
}

// A write compares the new value with the system copy: a different value is stored in the user
// copy, an equal one deletes the user key so that the system value shows through again.
TEST_F(ConfigureTest, WritesKeepOnlyDeparturesFromTheSystemCopy) {
    WriteAll("..\\cfg\\Setting.ini", "[P]\r\nn=5\r\ns=Text\r\n");
    const std::string user = "..\\user\\Setting.ini";

    mgr->WriteInt(0, "P", "n", 8);
    EXPECT_EQ(Key(user, "P", "n"), "8");
    EXPECT_EQ(mgr->GetInt(4, "P", "n", 0), 8);
    // Id 4 reaches the same file as id 0. Since 5 is the system value, the stored 8 is deleted
    // rather than overwritten.
    mgr->WriteInt(4, "P", "n", 5);
    EXPECT_EQ(Key(user, "P", "n"), "<missing>");
    EXPECT_EQ(mgr->GetInt(0, "P", "n", 0), 5);

    mgr->WriteInt(0, "P", "new", 0);  // the system copy lacks the key: always written
    EXPECT_EQ(Key(user, "P", "new"), "0");

    mgr->WriteString(0, "P", "s", "text");  // differs in case only: written
    EXPECT_EQ(Key(user, "P", "s"), "text");
    mgr->WriteString(0, "P", "s", "Text");
    EXPECT_EQ(Key(user, "P", "s"), "<missing>");

    mgr->WriteString(0, "P", "free", "x");
    EXPECT_EQ(Key(user, "P", "free"), "x");
    mgr->WriteString(0, "P", "free", "");  // equal to the missing system value: removed
    EXPECT_EQ(Key(user, "P", "free"), "<missing>");

    // Writes through an id without a file must leave this user copy byte for byte as it was.
    std::string before = ReadAll(user);
    mgr->WriteInt(16, "P", "n", 1);
    mgr->WriteString(16, "P", "n", "1");
    EXPECT_EQ(ReadAll(user), before);
}

TEST_F(ConfigureTest, EnumerationsMergeBothCopies) {
    WriteAll("..\\cfg\\defui.ini", "[A]\r\nk2=s2\r\nk1=s1\r\n[C]\r\n[D]\r\nx=1\r\n");
    WriteAll("..\\user\\defui.ini", "[B]\r\nq=1\r\n[A]\r\nk1=\r\nk0=u0\r\n");
    // User sections come first in file order, then system sections not seen yet: B and A, then C
    // and D. Sections without keys, such as C, are listed too.
    EXPECT_EQ(mgr->GetSectionNames(3), (std::vector<std::string>{"B", "A", "C", "D"}));
    EXPECT_EQ(mgr->GetSectionNames(6, true), (std::vector<std::string>{"A", "C", "D"}));
    // Merged keys come out sorted and without repeats: the user file has k1 before k0, yet k0
    // leads. The last argument is a fallback list, not used here because keys were found.
    EXPECT_EQ(mgr->GetKeyNames(3, "A", "z"), (std::vector<std::string>{"k0", "k1", "k2"}));
    // With no keys the fallback list is split at commas: the empty item is dropped, single quotes
    // protect the comma in '04,04', and the written order is kept, not sorted.
    EXPECT_EQ(mgr->GetKeyNames(3, "None", "0401,,0403,'04,04'"),
              (std::vector<std::string>{"0401", "0403", "04,04"}));
    EXPECT_TRUE(mgr->HasSection(3, "B"));
    EXPECT_FALSE(mgr->HasSection(3, "B", true));
    // Section names are matched with case.
    EXPECT_FALSE(mgr->HasSection(3, "b"));
    EXPECT_FALSE(mgr->HasSection(16, "A"));

    std::map<std::string, std::string> section = mgr->GetSection(3, "A");
    // k1 is empty in the user copy, so the system's s1 fills it, in line with the single reads.
    EXPECT_EQ(section, (std::map<std::string, std::string>{{"k0", "u0"}, {"k1", "s1"}, {"k2", "s2"}}));
}

TEST_F(ConfigureTest, StrayLinesWithoutEqualsAreNoKeys) {
    // A line without an equals sign, or with nothing before it, yields no key. Section B has only
    // such a line, so it counts as having no keys and the fallback list is used.
    WriteAll("..\\cfg\\defui.ini", "[A]\r\nk1=s1\r\nstray line\r\n=nameless\r\nk2=s2\r\n[B]\r\nonly stray\r\n");
    WriteAll("..\\user\\defui.ini", "[A]\r\nleftover\r\nk0=u0\r\n");
    EXPECT_EQ(mgr->GetKeyNames(3, "A", "z"), (std::vector<std::string>{"k0", "k1", "k2"}));
    EXPECT_EQ(mgr->GetKeyNames(3, "B", "d1,d2"), (std::vector<std::string>{"d1", "d2"}));
    std::vector<std::string> names;
    ConfigureMgr::GetKeyNamesOf("..\\cfg\\defui.ini", "A", names);
    EXPECT_EQ(names, (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(mgr->GetSection(3, "A"),
              (std::map<std::string, std::string>{{"k0", "u0"}, {"k1", "s1"}, {"k2", "s2"}}));
}

TEST_F(ConfigureTest, ManySectionNamesAreReadWhole) {
    std::string text;
    std::vector<std::string> expected;
    // With their terminators these names take 3190 bytes (90 + 900 + 2200), well past a first
    // buffer of 1 KB, so the list is complete only if the read is repeated with more room.
    for (int i = 0; i < 300; ++i) {
        std::string name = "Section" + std::to_string(i);
        text += "[" + name + "]\r\nk=1\r\n";
        expected.push_back(name);
    }
    WriteAll("..\\cfg\\ShortName.ini", text);
    std::vector<std::string> names;
    ConfigureMgr::GetSectionNamesOf("..\\cfg\\ShortName.ini", names);
    EXPECT_EQ(names, expected);
}

// A long list of key or section names (a downloaded list file of some hundred kilobytes) is
// read in a few reads of a growing buffer, not in one read per kilobyte of names: each read
// looks the file up once.
TEST_F(ConfigureTest, LongNameListsTakeAFewReads) {
    std::string keys = "[List]\r\n", sections;
    std::vector<std::string> keyNames, sectionNames;
    // With terminators the key names take 156890 bytes and the section names 144890. Seven
    // doublings of 1 KB reach only 131072 bytes, so both lists need the eighth.
    for (int i = 0; i < 12000; ++i) {
        keyNames.push_back("file" + std::to_string(i) + ".ini");
        keys += keyNames.back() + "=1,2\r\n";
        sectionNames.push_back("Section" + std::to_string(i));
        sections += "[" + sectionNames.back() + "]\r\nk=1\r\n";
    }
    WriteAll("..\\cfg\\keys.ini", keys);
    WriteAll("..\\cfg\\sections.ini", sections);
    const struct {
        const char* what;
        std::function<std::vector<std::string>()> read;
        const std::vector<std::string>& expected;
    } cases[] = {
        {"GetKeyNamesOf",
         [] {
             std::vector<std::string> out;
             ConfigureMgr::GetKeyNamesOf("..\\cfg\\keys.ini", "List", out);
             return out;
         },
         keyNames},
        {"GetSectionNamesOf",
         [] {
             std::vector<std::string> out;
             ConfigureMgr::GetSectionNamesOf("..\\cfg\\sections.ini", out);
             return out;
         },
         sectionNames},
        {"ReadIniSectionNames", [] { return ReadIniSectionNames("..\\cfg\\sections.ini"); }, sectionNames},
    };
    for (const auto& c : cases) {
        // The counter also holds earlier lookups, so only the difference around the single read is
        // judged.
        const uint64_t before = plat::GetFileCounters().pathLookups;
        EXPECT_EQ(c.read(), c.expected) << c.what;
        // Some 150 KB of names: eight doublings from 1 KB; a kilobyte at a time took 150.
        EXPECT_LE(plat::GetFileCounters().pathLookups - before, 20u) << c.what;
    }
}

TEST_F(ConfigureTest, MemoryOverrideAnswersBeforeTheFilesAndIsNeverStored) {
    WriteAll(".\\Server.ini", "[Server]\r\nSafePwd=\r\nPort=1\r\n");
    mgr->SetMemoryOverride(13, "Server", "SafePwd", "A1B2");
    mgr->SetMemoryOverride(13, "Server", "Port", "42");
    EXPECT_EQ(mgr->GetString(13, "Server", "SafePwd", ""), "A1B2");
    EXPECT_EQ(mgr->GetInt(13, "Server", "Port", 0), 42);
    // The override answers even a read limited to the system copy.
    EXPECT_EQ(mgr->GetString(13, "Server", "SafePwd", "", true), "A1B2");
    // The file still has its own empty value and no user copy was made, so the override has stayed
    // in memory.
    EXPECT_EQ(Key(".\\Server.ini", "Server", "SafePwd"), "");
    EXPECT_FALSE(Exists("..\\user\\Server.ini"));
    mgr->ClearMemoryOverride(13, "Server", "SafePwd");
    // With the override gone the file answers again: SafePwd is present but empty, so the result
    // is "" and not the default "d".
    EXPECT_EQ(mgr->GetString(13, "Server", "SafePwd", "d"), "");
    mgr->ClearMemoryOverrides();
    EXPECT_EQ(mgr->GetInt(13, "Server", "Port", 0), 1);
}

// The size counts the terminator: 4 bytes hold three characters, so "abcd" is cut to "abc", and a
// size of 1 leaves only the terminator.
TEST(ConfigureCopyToBuffer, CutsAndTerminates) {
    struct Row {
        const char* text;
        size_t size;
        std::string expected;
    };
    const Row rows[] = {
        {"0123456789", 4, "012"},
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"", 1, ""},
        {"x", 1, ""},
    };
    for (const Row& r : rows) {
        char buffer[16];
        // The fill makes a missing terminator or a write past the given size visible; the byte at
        // index size must still be 'Z' afterwards.
        memset(buffer, 'Z', sizeof(buffer));
        ConfigureMgr::CopyToBuffer(buffer, r.size, r.text);
        EXPECT_EQ(std::string(buffer), r.expected) << r.text << " into " << r.size;
        EXPECT_EQ(buffer[r.size], 'Z') << "wrote past the buffer";
    }
}

// ---- start-up reconciliation -------------------------------------------------------------

struct MigrateCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* system;  // value of [S] k in the system copy, null when absent
    const char* backup;  // null when absent; "<nofile>" when the backup file is missing
    const char* user;    // null when absent
    const char* expectedUser;  // "<missing>" when the user key is removed
    // True when the backup must end up byte for byte equal to the system copy, false when it must
    // keep its old bytes.
    bool backupRefreshed;
};

// The backup tells what the installation last shipped. If the system value differs from it, the
// user key goes whatever it holds: system 2, backup 1, user 7 ends as missing. If the two agree,
// the user key goes only when it repeats the system value. Without a backup file nothing is
// removed and the backup is created. A key that the system copy lacks is left alone and does not
// cause a refresh.
const MigrateCase kMigrateCases[] = {
    {"EqualEverywhereRemovesUserKey", "1", "1", "1", "<missing>", false},
    {"InstallationChangedRemovesUserKey", "2", "1", "7", "<missing>", true},
    {"UserDepartureKept", "1", "1", "7", "7", false},
    {"NoBackupKeepsUserAndCreatesBackup", "1", "<nofile>", "1", "1", true},
    {"NewSystemKeyRemovesUserKey", "3", nullptr, "9", "<missing>", true},
    {"NewSystemKeyWithoutUserValue", "3", nullptr, nullptr, "<missing>", true},
    {"KeyOnlyInUserSurvives", nullptr, nullptr, "5", "5", false},
    {"KeyRemovedByInstallationStays", nullptr, "4", "4", "4", false},
    {"EmptySystemValueMatchesMissingUser", "", "", nullptr, "<missing>", false},
};

class MigrateTest : public ConfigureTest, public ::testing::WithParamInterface<MigrateCase> {};

// Null leaves out the line for k but keeps its section, while "" writes an empty value; the table
// relies on that difference. The [Other] entry is the same in every copy.
std::string IniWith(const char* value) {
    std::string text = "[Other]\r\nkeep=1\r\n[S]\r\n";
    if (value) text += std::string("k=") + value + "\r\n";
    return text;
}

TEST_P(MigrateTest, ReconcilesOneKey) {
    const MigrateCase& c = GetParam();
    const std::string system = "..\\cfg\\Trading.ini";
    const std::string backup = "..\\cfg\\backup\\Trading.ini";
    const std::string user = "..\\user\\Trading.ini";
    WriteAll(system, IniWith(c.system));
    // The backup differs from the system copy in bytes that are not compared, so that a
    // refresh is visible.
    std::string backupText = "; old backup\r\n" + IniWith(c.backup);
    // Null means a backup file that lacks the key, which is not the same case as no backup file.
    // It is tested first because a std::string must not be built from null.
    bool hasBackup = !(c.backup && std::string(c.backup) == "<nofile>");
    if (hasBackup) WriteAll(backup, backupText);
    // [Mine] exists only in the user copy, so it has to survive in every case.
    WriteAll(user, IniWith(c.user) + "[Mine]\r\nx=1\r\n");

    mgr->MigrateUserSettings();

    EXPECT_EQ(Key(user, "S", "k"), c.expectedUser);
    EXPECT_EQ(Key(user, "Mine", "x"), "1");
    // [Other] keep=1 equals the system copy: removed unless this is the first run.
    EXPECT_EQ(Key(user, "Other", "keep"), hasBackup ? "<missing>" : "1");
    if (c.backupRefreshed)
        EXPECT_EQ(ReadAll(backup), ReadAll(system));
    else
        EXPECT_EQ(ReadAll(backup), backupText);
}

INSTANTIATE_TEST_SUITE_P(Table, MigrateTest, ::testing::ValuesIn(kMigrateCases),
                         [](const ::testing::TestParamInfo<MigrateCase>& info) {
                             return std::string(info.param.name);
                         });

// Runs the migration three times over two files, one in the program folder and one in cfg, because
// each run depends on the backup left by the one before.
TEST_F(ConfigureTest, MigrateVisitsEveryFileOnceRefreshedThenStable) {
    WriteAll(".\\Server.ini", "[Server]\r\nPushPort=9000\r\nHost=a\r\n");
    WriteAll("..\\user\\Server.ini", "[Server]\r\nPushPort=9000\r\nHost=b\r\n");
    WriteAll("..\\cfg\\clrfont.ini", "[Color0]\r\nCOLOR01=1\r\n");
    WriteAll("..\\user\\clrfont.ini", "[Color0]\r\nCOLOR01=1\r\n");

    mgr->MigrateUserSettings();  // first run: backups made, user copies untouched
    EXPECT_EQ(ReadAll("..\\cfg\\backup\\Server.ini"), ReadAll(".\\Server.ini"));
    EXPECT_EQ(ReadAll("..\\cfg\\backup\\clrfont.ini"), ReadAll("..\\cfg\\clrfont.ini"));
    EXPECT_FALSE(Exists("..\\cfg\\backup\\Setting.ini"));  // no system copy, nothing to copy
    EXPECT_EQ(Key("..\\user\\Server.ini", "Server", "PushPort"), "9000");

    mgr->MigrateUserSettings();  // second run: repeats of the system value go
    EXPECT_EQ(Key("..\\user\\Server.ini", "Server", "PushPort"), "<missing>");
    EXPECT_EQ(Key("..\\user\\Server.ini", "Server", "Host"), "b");
    EXPECT_EQ(Key("..\\user\\clrfont.ini", "Color0", "COLOR01"), "<missing>");

    // Now the system has Host=c, the backup a and the user b. The changed system value removes the
    // user's b, and the backup then takes c, so a later run no longer sees a change.
    WriteAll(".\\Server.ini", "[Server]\r\nPushPort=9000\r\nHost=c\r\n");
    mgr->MigrateUserSettings();  // installation changed Host: the user's value goes once
    EXPECT_EQ(Key("..\\user\\Server.ini", "Server", "Host"), "<missing>");
    EXPECT_EQ(ReadAll("..\\cfg\\backup\\Server.ini"), ReadAll(".\\Server.ini"));
    EXPECT_EQ(mgr->GetString(13, "Server", "Host", ""), "c");
}

// ---- lists and caches --------------------------------------------------------------------

TEST_F(ConfigureTest, ListValues) {
    WriteAll("..\\cfg\\Setting.ini",
             "[L]\r\ncommas=,1,,2,\r\nblank=1, 2\r\nmixed=12abc,x\r\nempty=\r\nquoted=\"a,b\",c\r\n");
    // Empty items between, before and after separators are dropped, so ",1,,2," gives two numbers.
    EXPECT_EQ(mgr->GetIntList(0, "L", "commas", "", ","), (std::vector<int32_t>{1, 2}));
    // Blanks around an item are kept as part of the text.
    EXPECT_EQ(mgr->GetStringList(0, "L", "blank", "", ","), (std::vector<std::string>{"1", " 2"}));
    // Numbers are read from the leading digits: "12abc" gives 12, and "x" gives 0 instead of being
    // dropped.
    EXPECT_EQ(mgr->GetIntList(0, "L", "mixed", "", ","), (std::vector<int32_t>{12, 0}));
    // A key that is present but empty gives an empty list; the default applies only to an absent
    // key.
    EXPECT_TRUE(mgr->GetStringList(0, "L", "empty", "9,9", ",").empty());
    EXPECT_EQ(mgr->GetIntList(0, "L", "missing", "2300,2390,21004", ","),
              (std::vector<int32_t>{2300, 2390, 21004}));
    EXPECT_EQ(mgr->GetStringList(0, "L", "quoted", "", ","), (std::vector<std::string>{"a,b", "c"}));

    mgr->WriteIntList(0, "L", "written", {3, -1, 0}, ",");
    EXPECT_EQ(Key("..\\user\\Setting.ini", "L", "written"), "3,-1,0");
    // An empty list is written as an empty string, which equals the missing system value, so the
    // key is removed.
    mgr->WriteIntList(0, "L", "written", {}, ",");
    EXPECT_EQ(Key("..\\user\\Setting.ini", "L", "written"), "<missing>");
}

TEST_F(ConfigureTest, CachedReadsKeepTheFirstReading) {
    WriteAll("..\\cfg\\Setting.ini", "[C]\r\nn=1\r\nlist=A,b\r\n");
    // The default itself is cached when the key is absent, so the next caller gets 5 although it
    // passes 9.
    EXPECT_EQ(mgr->GetCachedInt(4, "C", "missing", 5), 5);
    EXPECT_EQ(mgr->GetCachedInt(0, "C", "missing", 9), 5);  // ids 0 and 4 share the key
    EXPECT_EQ(mgr->GetCachedInt(4, "C", "n", 0), 1);
    // A write does not touch the cache: cached reads stay at 1 and plain reads see 2 until
    // ClearCache.
    mgr->WriteInt(4, "C", "n", 2);
    EXPECT_EQ(mgr->GetCachedInt(4, "C", "n", 0), 1);
    EXPECT_EQ(mgr->GetInt(4, "C", "n", 0), 2);
    mgr->ClearCache();
    EXPECT_EQ(mgr->GetCachedInt(4, "C", "n", 0), 2);

    EXPECT_EQ(mgr->GetCachedString(4, "C", "s", "first"), "first");
    EXPECT_EQ(mgr->GetCachedString(4, "C", "s", "second"), "first");

    // IsInIntList and GetCachedIntList share one entry: the first caller's default wins.
    EXPECT_TRUE(mgr->IsInIntList(4, "MarketCollect", "ZJS", "2300,2390,21004", 2390, ","));
    EXPECT_EQ(mgr->GetCachedIntList(4, "MarketCollect", "ZJS", "7", ","),
              (std::vector<int32_t>{2300, 2390, 21004}));
    // The default "7" is ignored because the list cached by the first call is still in use, and 7
    // is not in it.
    EXPECT_FALSE(mgr->IsInIntList(4, "MarketCollect", "ZJS", "7", 7, ","));

    // The last argument asks for matching with case: "a" finds "A" only when it is false.
    EXPECT_TRUE(mgr->IsInStringList(4, "C", "list", "", "a", ",", false));
    EXPECT_FALSE(mgr->IsInStringList(4, "C", "list", "", "a", ",", true));
    EXPECT_TRUE(mgr->IsInStringList(4, "C", "list", "", "b", ",", true));
    EXPECT_EQ(mgr->GetCachedStringList(4, "C", "list", "zzz", ","),
              (std::vector<std::string>{"A", "b"}));
}

// One thread fills the caches with integers and lists while the other clears them and reads
// strings, k2 being used by both. The file does not change meanwhile, so each read has one right
// answer whether it comes from the cache or from disk.
TEST_F(ConfigureTest, CachesAreSafeAcrossThreads) {
    WriteAll("..\\cfg\\Setting.ini", "[T]\r\nk0=0\r\nk1=1\r\nk2=2\r\nk3=3\r\n");
    std::thread worker([this] {
        for (int round = 0; round < 50; ++round) {
            for (int k = 0; k < 4; ++k) {
                std::string key = "k" + std::to_string(k);
                EXPECT_EQ(mgr->GetCachedInt(4, "T", key.c_str(), -1), k);
                EXPECT_EQ(mgr->GetCachedIntList(4, "T", key.c_str(), "", ","),
                          (std::vector<int32_t>{k}));
            }
        }
    });
    for (int round = 0; round < 50; ++round) {
        mgr->ClearCache();
        EXPECT_EQ(mgr->GetCachedString(4, "T", "k2", ""), "2");
    }
    // The worker uses the fixture's manager, so it must finish before TearDown releases it;
    // destroying a thread that was not joined would also end the program.
    worker.join();
}

}  // namespace
