// The quick-operation keys of the account and the contract shortcuts written back; product
// names of options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/atomic_file.h"
#include "plat/test_env.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

// Drives the option key table through its file OptionShortcut.dat: a load fills the table from the
// file or with defaults, Set changes it and writes it back, and a later load shows what was kept.
// The contract shortcuts take the same round trip through an ini file. Account() comes first in
// these fixture tests because the files lie in that account's folder, 00001234.
static auto* const kOsEnv = plat::test::installEnv();

class OptionKeys : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override { Account(); }
    std::string Folder() const { return ConfigureMgr::GetUserFolder() + "00001234\\"; }
    std::string FileBytes() {
        std::string b;
        EXPECT_TRUE(ReadWholeFile(Folder() + "OptionShortcut.dat", b));
        return b;
    }
};

TEST_F(OptionKeys, NoFileGivesTheNineDefaultsWritten) {
    session.LoadOptionShortcuts();
    const OptionShortcuts& k = session.optionShortcuts;
    ASSERT_EQ(k.Count(), 9);
    const struct { int action; char key; int value; } want[] = {
        {0, '1', 0}, {1, '3', 1}, {2, '1', 0}, {3, '3', 1}, {4, '2', 2}, {5, '1', 0}, {6, '2', 0}, {7, '3', 0}, {8, '4', 0}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(k[i].action, want[i].action);
        EXPECT_EQ(k[i].key, want[i].key);
        EXPECT_EQ(k[i].value, want[i].value);
    }
    // The file is the table's memory as it stands: nine records of 8 bytes make 72, compared byte
    // for byte.
    const std::string b = FileBytes();
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(std::memcmp(b.data(), &k[0], 72), 0);
}

TEST_F(OptionKeys, TwoLoginsNoDuplicates) {
    session.LoadOptionShortcuts();
    // This load finds the file the first one wrote; it must replace the table, since appending
    // would give 18 records.
    session.LoadOptionShortcuts();
    EXPECT_EQ(session.optionShortcuts.Count(), 9);
    EXPECT_EQ(FileBytes().size(), 72u);
}

TEST_F(OptionKeys, SetChangesTheFirstOrAppendsAndSaves) {
    session.LoadOptionShortcuts();
    OptionShortcuts& k = session.optionShortcuts;
    // Action 4 is among the defaults, so its record changes in place; 14 is not, so it is
    // appended: 10 records, 80 bytes. Nothing here calls Save, Set writes the file itself.
    k.Set(4, 'Q', 7);
    k.Set(14, 'Z', 3);
    char key = 0;
    int value = 0;
    k.Get(4, key, value);
    EXPECT_EQ(key, 'Q');
    EXPECT_EQ(value, 7);
    // An unknown action must clear both outputs, which still hold 'Q' and 7 from the call before.
    k.Get(13, key, value);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(k.Count(), 10);
    EXPECT_EQ(FileBytes().size(), 80u);
    session.LoadOptionShortcuts();
    k.Get(14, key, value);
    EXPECT_EQ(key, 'Z');
    EXPECT_EQ(value, 3);
}

TEST_F(OptionKeys, AShortLastRecordAndTheRecordLimit) {
    // 29 bytes are three whole records and 5 bytes over, which the load drops. Byte 8 starts
    // record 1: its action, then its key.
    std::string bytes(8 * 3 + 5, '\0');
    bytes[8] = 1;
    bytes[9] = 'A';
    ASSERT_TRUE(plat::AtomicWriteFile((Folder() + "OptionShortcut.dat").c_str(), bytes));
    session.LoadOptionShortcuts();
    EXPECT_EQ(session.optionShortcuts.Count(), 3);
    EXPECT_EQ(session.optionShortcuts[1].key, 'A');
    ASSERT_TRUE(plat::AtomicWriteFile((Folder() + "OptionShortcut.dat").c_str(), std::string(8 * 5000, '\1')));
    session.LoadOptionShortcuts();
    EXPECT_EQ(session.optionShortcuts.Count(), OptionShortcuts::kMaxRecords);
}

TEST(OptionKeysFolder, UnwritableFolderSaveFailsTheKeysStay) {
    OptionShortcuts k;
    // With no folder to write to, the load still gives the defaults in memory; Save reports the
    // failure as 0.
    k.Load(ConfigureMgr::GetUserFolder() + "no such folder\\");
    EXPECT_EQ(k.Count(), 9);
    EXPECT_EQ(k.Save(), 0);
    k.Set(2, 'X', 0);
    char key = 0;
    int value = 1;
    k.Get(2, key, value);
    EXPECT_EQ(key, 'X');
    EXPECT_EQ(value, 0);
}

class ContractShortcutsBack : public ::testing::Test, public tradetest::SessionFixture {};

TEST_F(ContractShortcutsBack, SavedInOrderAndReadBack) {
    Account();
    const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
    // Three old entries against two shortcuts to save: the save must also clear sc3, which it has
    // nothing to put in.
    win::WritePrivateProfileStringA("ShortCut", "sc1", "old,旧", consign.c_str());
    win::WritePrivateProfileStringA("ShortCut", "sc2", "old2,旧2", consign.c_str());
    win::WritePrivateProfileStringA("ShortCut", "sc3", "old3,旧3", consign.c_str());
    session.shortcuts.RemoveAll();
    ShortContractName a{}, b{};
    std::strcpy(a.code, "IF1506");
    std::strcpy(a.name, "股指");
    std::strcpy(b.code, "rb1510");
    std::strcpy(b.name, "螺纹");
    session.shortcuts.Add(a);
    session.shortcuts.Add(b);
    session.SaveContractShortcuts();
    char v[64] = {};
    win::GetPrivateProfileStringA("ShortCut", "sc3", "", v, sizeof v, consign.c_str());
    EXPECT_STREQ(v, "");
    // The list still holds both shortcuts here, so a count of 2 shows that loading replaces them.
    session.LoadContractShortcuts();
    ASSERT_EQ(session.shortcuts.GetSize(), 2);
    EXPECT_STREQ(session.shortcuts[0].code, "IF1506");
    EXPECT_STREQ(session.shortcuts[1].name, "螺纹");
}

TEST_F(ContractShortcutsBack, AnOptionIsNamedByItsProductAndUnderlying) {
    CContractInfo c{};
    std::strcpy(c.InstrumentID, "m1707-C-2800");
    hooks.optionCodes.push_back("m1707-C-2800");
    // The name joins the letters of the code (m) with the underlying's name less its digits:
    // 豆粕1707 gives 豆粕, then 期权.
    hooks.underlyingName = "豆粕1707";
    EXPECT_EQ(session.FormatProductName(c), "m  豆粕期权");
    EXPECT_EQ(session.ProductCodeOf(c), "m期权");
}

}  // namespace
