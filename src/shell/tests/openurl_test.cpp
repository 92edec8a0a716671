// The web-address opener: only web addresses reach the shell; anything else shows the box
// and starts nothing.
#include "shell/openurl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plat/plat_test.h"
#include "public/configure.h"
#include "network/login.h"
#include "shell/entry.h"

namespace {

// Checks what OpenURL starts and what it tells the user, without launching a browser. SetUp swaps
// in a shell recorder and scripted message boxes. Each test queues the outcomes and boxes it
// expects, calls OpenURL, then compares the recorded starts and looks for boxes left unshown. The
// recorder, the boxes and ConfigureMgr are shared by the whole process, so TearDown puts them back
// for later tests. The last test stands apart from the fixture and checks how a version string
// becomes a number.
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
    // The scheme is matched whatever its letter case.
    EXPECT_TRUE(OpenURL(nullptr, "HTTP://quote.example.cn/"));
    EXPECT_EQ(plat::test::shellCalls().size(), 2u);
    // Drops the two good starts, so the check after the loop sees only what the refused addresses
    // caused.
    plat::test::clearShellCalls();
    for (const char* other : {"file:///etc/passwd", "mailto:support@example.cn", "..\\bin\\zorq.exe", "C:\\tmp\\x.exe",
                              "http:/", "https://", "javascript:alert(1)", ""}) {
        SCOPED_TRACE(other);
        // Queued before the call because the box comes up inside OpenURL.
        plat::test::expectMessageBox(plat::test::Match("无法启动浏览器。  ", "错误"), win::IDOK);
        EXPECT_FALSE(OpenURL(nullptr, other));
    }
    EXPECT_TRUE(plat::test::shellCalls().empty());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(OpenUrlTest, ABrowserThatCannotStartShowsTheBox) {
    // The address is valid here; the failure comes from the start, since results of 32 or less
    // mean nothing was started.
    plat::test::scriptShellResult(2);
    plat::test::expectMessageBox(plat::test::Match("无法启动浏览器。  ", "错误"), win::IDOK);
    EXPECT_FALSE(OpenURL(nullptr, "https://www.example.cn/"));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

// With usersetting.ini [Parameter] ForceIE set, Internet Explorer is asked first with the
// address as its parameter; when it is missing or cannot start, the shell opens the address,
// and only when that fails too does the box show.
TEST_F(OpenUrlTest, ForceIEAsksInternetExplorerFirst) {
    struct Case {
        int forceIE;
        bool installed;                 // IEXPLORE.EXE beside the program
        std::vector<int> results;       // the starts' outcomes in order (above 32: started)
        std::vector<std::string> runs;  // the program of each start: "ie" or "shell"
        bool opened;
    };
    const std::string address = "https://www.example.cn/faq";
    // In the second row Internet Explorer's start gives 2, a failure, so the shell is asked next,
    // gets 33 and the address counts as opened.
    const Case cases[] = {
        {1, true, {33}, {"ie"}, true},
        {1, true, {2, 33}, {"ie", "shell"}, true},
        {1, false, {33}, {"shell"}, true},
        {1, false, {2}, {"shell"}, false},
        {0, true, {33}, {"shell"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.forceIE) + (c.installed ? " installed " : " missing ") +
                     std::to_string(c.results.size()));
        // The rows share one install tree, so each row creates or removes the program itself.
        if (c.installed) {
            tree_.writeFile("bin/IEXPLORE.EXE", "#!/bin/sh\n");
            chmod(tree_.host("bin/IEXPLORE.EXE").c_str(), 0755);
        } else {
            std::remove(tree_.host("bin/IEXPLORE.EXE").c_str());
        }
        ConfigureMgr::GetInstance()->WriteString(7, "Parameter", "ForceIE", std::to_string(c.forceIE).c_str());
        ConfigureMgr::GetInstance()->ClearCache();
        plat::test::clearShellCalls();
        for (int r : c.results) plat::test::scriptShellResult(r);
        if (!c.opened) plat::test::expectMessageBox(plat::test::Match("无法启动浏览器。  ", "错误"), win::IDOK);
        EXPECT_EQ(OpenURL(nullptr, address.c_str()), c.opened);
        const std::vector<plat::test::ShellCall> calls = plat::test::shellCalls();
        // Stops the test on a mismatch, since the loop below indexes runs by call number.
        ASSERT_EQ(calls.size(), c.runs.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            const bool ie = calls[i].program.find("IEXPLORE.EXE") != std::string::npos;
            EXPECT_EQ(ie ? "ie" : "shell", c.runs[i]) << calls[i].program;
            EXPECT_EQ(calls[i].argv.back(), address);
        }
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    }
}

TEST(EntryVersionResourceTest, TheVersionResourceGivesTheProgramVersion) {
    plat::test::setVersion("5.3.2.0");
    EXPECT_EQ(ReadProgramVersion(), 1);
    // 5 * 10000000 + 3 * 10000 + 2 = 50030002.
    EXPECT_EQ(ProgramVersion, 50030002);
    plat::test::setVersion(nullptr);
    // ProgramVersion is a global and would otherwise keep this value for later tests.
    ProgramVersion = 0;
}

}  // namespace
