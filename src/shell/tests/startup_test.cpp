// The terminal's start-up against the simulator, in-process and headless: the installation
// tree of the simulator's world, the main window's start-up sequence with its login through
// the login thread, the market tables loaded and the main loop reached.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "network/pushclient.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

class ShellStartup : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::netLoopbackOnly();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        sim_ = std::make_unique<zqsim::Simulator>(zqsim::Config{});
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
    }
    void TearDown() override {
        delete frame_;
        frame_ = nullptr;
        DestroyAllMarkets();
        plat::test::pumpUntilIdle(200);
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellStartup, LogsInLoadsTheMarketsAndReachesTheMainLoop) {
    frame_ = new TMFrame(Application);
    frame_->DoCreate();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    frame_->Show();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 5000));
    EXPECT_EQ(frame_->StartupTrace(), (std::vector<std::string>{"formula", "centres", "page list", "socket window", "login",
                                                               "online", "data centres", "timer1", "push link", "settings",
                                                               "started"}));
    EXPECT_EQ(frame_->WindowState(), wsMaximized);
    // The first showing opened the page: the last page's file is missing, so the default board.
    ASSERT_NE(frame_->Page, nullptr);
    EXPECT_EQ(frame_->Page->pagePath, "Default");
    EXPECT_EQ(frame_->Page->panes.GetSize(), 1);
    // The hub asked the info server for its messages once the page was there.
    EXPECT_TRUE(plat::test::pumpUntil([&] {
        const auto& t = frame_->HubTrace();
        return std::find(t.begin(), t.end(), "RequestMessages") != t.end();
    }, 3000));
    ASSERT_NE(InfoClient.load(), nullptr);
    EXPECT_TRUE(InfoClient.load()->isAsync());
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // one login
    EXPECT_EQ(GetMarketCount(), sim_->world().markets.size());
    EXPECT_EQ(GetLoginShell(), frame_);
    // The timer runs inside the main loop.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->ticks() >= 1; }, 3000));
}

// The live link: the push login at start-up, the board's visible rows subscribed, and a
// quote the simulator pushes reaching the board's row.
TEST_F(ShellStartup, ThePushLinkSubscribesTheBoardAndAPushedQuoteReachesItsRow) {
    frame_ = new TMFrame(Application);
    frame_->DoCreate();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    frame_->Show();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 5000));
    const auto& trace = frame_->StartupTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "push link"), trace.end());
    EXPECT_EQ(sim_->requests("push", 103).size(), 1u);  // one push login
    ASSERT_NE(PushClient.load(), nullptr);
    ASSERT_NE(frame_->Page, nullptr);
    auto* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
    ASSERT_NE(board, nullptr);
    // The board's rows reach the push server as a subscription.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 105).empty(); }, 3000));
    const std::set<STKMS>& subscribed = PushClient.load()->subscription();
    ReportModel& model = board->Model();
    ASSERT_GT(model.RowCount(), 0);
    EXPECT_EQ(subscribed.count(STKMS(model.RowContract(0))), 1u);
    // Pushed quotes mark their rows as changed.
    auto anyRowChanged = [&] {
        for (int i = 0; i < model.RowCount(); ++i)
            if (model.Row(i).changeBits != 0) return true;
        return false;
    };
    EXPECT_TRUE(plat::test::pumpUntil([&] {
        sim_->advance(500);
        return anyRowChanged();
    }, 5000));
}

TEST_F(ShellStartup, ALoginThatFailsQuitsWithoutAMainWindow) {
    ConfigureMgr::GetInstance()->WriteString(13, "Server", "Port", "1");
    ConfigureMgr::GetInstance()->WriteString(13, "Server", "Address", "127.0.0.1");
    ConfigureMgr::GetInstance()->ClearCache();
    frame_ = new TMFrame(Application);
    frame_->DoCreate();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_NE(frame_->loginResult(), 0);
    EXPECT_EQ(frame_->StartupTrace().back(), "quit");
    EXPECT_EQ(InfoClient.load(), nullptr);
}

// The program itself as a child: it starts headless in the simulator's installation, logs
// in, shows its main window, writes the screenshot and closes on its own.
TEST_F(ShellStartup, TheProgramStartsHeadlessLogsInAndClosesAfterTheScreenshot) {
    const std::string exe = tree_.host("bin/zorq");
    std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
    const std::string shot = tree_.host("shot.png");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TZ", "Asia/Shanghai", 1);
        execl(exe.c_str(), exe.c_str(), "--headless", "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(100 * 1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the program did not close within 60 s";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // logged in once
    ASSERT_TRUE(tree_.exists("shot.png"));
    const std::string png = tree_.readFile("shot.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
}

// Every settings file of the tree is whole: each line a section, a key=value, a comment or blank.
void ExpectSettingsParse(const std::string& root) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".ini") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool ok = line.empty() || line[0] == ';' || (line[0] == '[' && line.back() == ']') ||
                            line.find('=') != std::string::npos;
            EXPECT_TRUE(ok) << e.path() << ":" << n << " " << line;
        }
    }
}

// The program killed while it downloads and while it runs: the settings files stay whole and
// the next start logs in, shows its window and closes normally.
TEST_F(ShellStartup, TheProgramKilledAtAnyPointLeavesFilesTheNextStartReads) {
    const std::string exe = tree_.host("bin/zorq");
    std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
    auto start = [&](bool shot) {
        const std::string png = tree_.host("shot.png");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TZ", "Asia/Shanghai", 1);
            if (shot) execl(exe.c_str(), exe.c_str(), "--headless", "--screenshot", png.c_str(), static_cast<char*>(nullptr));
            else execl(exe.c_str(), exe.c_str(), "--headless", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    };
    auto waitLogins = [&](size_t n) {
        for (int i = 0; i < 3000 && sim_->requests("info", 4).size() < n; ++i) usleep(2000);
        return sim_->requests("info", 4).size() >= n;
    };
    int status = 0;
    // In the download: at once after the login request.
    pid_t pid = start(false);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitLogins(1));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ExpectSettingsParse(tree_.host(""));
    // Mid-run: the main window has been up for a while.
    pid = start(false);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitLogins(2));
    usleep(800 * 1000);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ExpectSettingsParse(tree_.host(""));
    // The next start runs to its screenshot and closes.
    pid = start(true);
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(100 * 1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(tree_.exists("shot.png"));
    // The close wrote the window's settings.
    ExpectSettingsParse(tree_.host(""));
    EXPECT_EQ(tree_.readFile("user/LP3.DAT").substr(0, 8), "Default" + std::string(1, '\0'));
}


// The terminal as a child, killed (SIGKILL to its own pid) inside FormClose after each of its
// stages: the settings files stay whole, and the next start of the program runs to its
// screenshot and closes.
TEST_F(ShellStartup, KilledInsideTheCloseEachStageLeavesFilesTheNextStartReads) {
    for (const char* stage : {"clients", "settings", "columns", "page"}) {
        SCOPED_TRACE(stage);
        const size_t logins = sim_->requests("info", 4).size();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto* frame = new TMFrame(Application);
            frame->DoCreate();
            if (frame->loginOutcome() != LoginOutcome::Online) {
                std::fprintf(stderr, "child login: %d %s\n", frame->loginResult(), frame->loginError().c_str());
                _exit(3);
            }
            frame->Show();
            if (!plat::test::pumpUntil([&] { return frame->startupDone(); }, 20000)) _exit(4);
            frame->onCloseStep = [stage](const char* at) {
                if (std::strcmp(at, stage) == 0) kill(getpid(), SIGKILL);
            };
            frame->Quitting = true;  // no close question
            frame->Close();
            plat::test::pumpUntilIdle(200);
            _exit(5);  // the close ended without reaching the stage
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 600 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(100 * 1000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(sim_->requests("info", 4).size(), logins + 1);
        ExpectSettingsParse(tree_.host(""));
    }
    // The stages after the settings wrote them whole.
    EXPECT_NE(tree_.readFile("user/Setting.ini").find("WndPos="), std::string::npos);
    const std::string exe = tree_.host("bin/zorq");
    std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
    const std::string png = tree_.host("shot.png");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TZ", "Asia/Shanghai", 1);
        execl(exe.c_str(), exe.c_str(), "--headless", "--screenshot", png.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(100 * 1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(tree_.exists("shot.png"));
    ExpectSettingsParse(tree_.host(""));
}

}  // namespace
