// The web-address opener: only web addresses reach the shell; anything else shows the box
// and starts nothing.
#include "shell/openurl.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/plat_test.h"
#include "public/configure.h"
#include "network/login.h"
#include "shell/entry.h"

namespace {

class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        plat::test::useShellRecorder();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
    }
    void TearDown() override {
        plat::test::restoreShellLauncher();
        plat::test::resetMessageBoxes();
        plat::test::useRealMessageBoxes();
        ConfigureMgr::ReleaseInstance();
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
};

TEST_F(OpenUrlTest, WebAddressesOpenAndNothingElseStarts) {
    EXPECT_TRUE(OpenURL(nullptr, "https://www.example.cn/help"));
    EXPECT_TRUE(OpenURL(nullptr, "HTTP://quote.example.cn/"));
    EXPECT_EQ(plat::test::shellCalls().size(), 2u);
    plat::test::clearShellCalls();
    for (const char* other : {"file:///etc/passwd", "mailto:support@example.cn", "..\\bin\\zorq.exe", "C:\\tmp\\x.exe",
                              "http:/", "https://", "javascript:alert(1)", ""}) {
        SCOPED_TRACE(other);
        plat::test::expectMessageBox(plat::test::Match("无法启动浏览器。  ", "错误"), win::IDOK);
        EXPECT_FALSE(OpenURL(nullptr, other));
    }
    EXPECT_TRUE(plat::test::shellCalls().empty());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(OpenUrlTest, ABrowserThatCannotStartShowsTheBox) {
    plat::test::scriptShellResult(2);
    plat::test::expectMessageBox(plat::test::Match("无法启动浏览器。  ", "错误"), win::IDOK);
    EXPECT_FALSE(OpenURL(nullptr, "https://www.example.cn/"));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST(EntryVersionResourceTest, TheVersionResourceGivesTheProgramVersion) {
    plat::test::setVersion("5.3.2.0");
    EXPECT_EQ(ReadProgramVersion(), 1);
    EXPECT_EQ(ProgramVersion, 50030002);
    plat::test::setVersion(nullptr);
    ProgramVersion = 0;
}

}  // namespace
