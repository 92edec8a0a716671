/*
 * Writes different Setting.ini files into a temporary install tree, loads the key setting from
 * them and checks which key is in force afterwards. The key and the ConfigureMgr instance outlive
 * a single test, so the fixture resets both before and after each one.
 */
#include "public/savedtextkey.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/savedtext.h"

namespace {

class SavedTextKeySetting : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        SetSavedTextKey(nullptr);
    }
    void TearDown() override {
        ConfigureMgr::ReleaseInstance();
        SetSavedTextKey(nullptr);
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(SavedTextKeySetting, AbsentSettingKeepsTheDefault) {
    tree.writeFile("cfg/Setting.ini", "[Other]\r\nx=1\r\n");
    EXPECT_TRUE(LoadSavedTextKeySetting());
    EXPECT_EQ(GetSavedTextKey(), DefaultSavedTextKey());
}

TEST_F(SavedTextKeySetting, ConfiguredKeyIsUsedByWriterAndReader) {
    // This must run before the setting is loaded, because EncryptSavedText takes no key argument
    // and uses the one in force.
    const std::string underDefault = EncryptSavedText("secret");
    tree.writeFile("cfg/Setting.ini", "[Security]\r\nSafePwdKey=0123456789abcdefghijklmnopqrstuv\r\n");
    ASSERT_TRUE(LoadSavedTextKeySetting());
    EXPECT_EQ(GetSavedTextKey(), "0123456789abcdefghijklmnopqrstuv");
    const std::string underSetting = EncryptSavedText("secret");
    EXPECT_NE(underSetting, underDefault);
    char out[16];
    DecryptSavedText(underSetting.c_str(), out);
    EXPECT_STREQ(out, "secret");
}

TEST_F(SavedTextKeySetting, MalformedKeyFallsBackToTheDefault) {
    // Another key is put in force first, so the test can tell a real fallback from a key that was
    // merely left alone.
    SetSavedTextKey("0123456789abcdefghijklmnopqrstuv");
    tree.writeFile("cfg/Setting.ini", "[Security]\r\nSafePwdKey=short\r\n");
    EXPECT_FALSE(LoadSavedTextKeySetting());
    EXPECT_EQ(GetSavedTextKey(), DefaultSavedTextKey());
}

}  // namespace
