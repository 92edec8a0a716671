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
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "controls/shellstate.h"
#include "marketdata/market.h"
#include "network/locallink.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "public/guardedheap.h"
#include "network/dialogs/clntrght.h"
#include "plat/msgbox_presenter.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_shell.h"
#include <sys/stat.h>
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/pagefile.h"
#include "views/pagelist.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "network/pushclient.h"
#include "network/servermgr.h"
#include "zqfix/files.h"
#include "win/text.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

using plat::test::Match;

const char kGiveUp[] = "无法连接服务器，请检查网络。如需使用交易系统，请点击“脱机浏览”。  ";
const char kOfflineNotice[] = "脱机浏览时不会显示即时数据。  ";

// The start-up traces of FormCreate: the steps up to the login, then by the login's outcome.
const std::vector<std::string> kUpToLogin = {"formula", "server manager", "centres", "page list", "socket window",
                                             "login"};
std::vector<std::string> TraceOf(std::vector<std::string> tail) {
    std::vector<std::string> t = kUpToLogin;
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
}
const std::vector<std::string> kOnlineTrace =
    TraceOf({"online", "timer1", "push link", "settings"});
const std::vector<std::string> kOfflineTrace = TraceOf({"offline", "timer1", "settings"});
const std::vector<std::string> kQuitTrace = TraceOf({"quit"});

// The start-up runs the real login dialog; unless a test drives the dialog itself, the
// unattended presser presses its buttons, as in a headless run of the program.
class ShellStartup : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setStrictMessageBoxes(true);
        UnattendedLogin = true;
        plat::test::netLoopbackOnly();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        // Keep-alive bounds at both ends that hold on a crowded machine (as the live suites'):
        // a re-login under load would come into the counts of logins checked here.
        zqsim::Config cfg;
        cfg.push_idle_ms = 3600 * 1000;
        sim_ = std::make_unique<zqsim::Simulator>(cfg);
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        linkPort_ = io.link_port = linkPortHeld_.port();
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->WriteInt(13, "Option", "LinkTimeout", 600);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    void TearDown() override {
        delete frame_;
        frame_ = nullptr;
        DestroyAllMarkets();
        EXPECT_TRUE(plat::test::pumpPending());
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
        UnattendedLogin = false;
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        vcl::SetModalDriver(nullptr);
        plat::setMessageBoxPresenter(nullptr);
        plat::test::resetVcl();
    }

    // The server manager's list: one group of the given (id, name) servers in order; an id
    // beginning with "dead" is where nothing listens.
    void WriteServerList(const std::vector<std::pair<std::string, std::string>>& servers) {
        std::string ids, sections;
        for (const auto& [id, name] : servers) {
            ids += (ids.empty() ? "" : ",") + id;
            sections += "[Server " + id + "]\r\nName=" + name + "\r\nAddress=" +
                        (id.rfind("dead", 0) == 0 ? "127.0.0.7" : "127.0.0.1") +
                        "\r\nPort=" + std::to_string(sim_->ports().info) + "\r\n";
        }
        tree_.writeFile("bin/SvrMgr.ini",
                        "[Groups]\r\nCount=1\r\n[Group1]\r\nName=主站\r\nISP=联通\r\nKind=1\r\nServers=" + ids +
                            "\r\n" + sections);
    }
    // The push logins the simulator has read, once it has read at least `n`: the client
    // sends its login and goes on without an answer, so the window can be ahead of the server.
    size_t PushLoginsSeen(size_t n) {
        plat::test::pumpUntil([&] { return sim_->requests("push", 103).size() >= n; }, kProgramHangMs);
        return sim_->requests("push", 103).size();
    }
    std::string ServerSetting(const char* key) {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetString(13, "Server", key, "");
    }
    void SetServer(const char* key, const char* value) {
        ConfigureMgr::GetInstance()->WriteString(13, "Server", key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // Creates the main window (FormCreate runs the login) and shows it when the start-up
    // goes on.
    void Start() {
        frame_ = new TMFrame(Application);
        frame_->DoCreate();
        if (frame_->loginOutcome() != LoginOutcome::Quit) frame_->Show();
    }
    // A hang bound for the program as a child: a sanitizer build of it on a crowded machine
    // takes minutes to start, log in and end (its exit runs the leak check).
    static constexpr int kProgramHangS = 300;
    static constexpr uint32_t kProgramHangMs = kProgramHangS * 1000;
    // The program as a child in the tree, headless; its error stream goes to the tree's
    // zorq.err. Returns its exit status, or -1 when it did not end within the limit (it is
    // then killed).
    int RunProgram(const std::vector<std::string>& args, int limitSeconds = kProgramHangS) {
        const std::string exe = tree_.host("bin/zorq");
        std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
        const std::string err = tree_.host("zorq.err");
        const pid_t pid = fork();
        if (pid < 0) return -2;
        if (pid == 0) {
            setenv("TZ", "Asia/Shanghai", 1);
            if (FILE* f = std::freopen(err.c_str(), "w", stderr)) (void)f;
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < limitSeconds * 10 && !ended; ++i) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) usleep(100 * 1000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The program as a child without a display (its error stream to zorq.err); its pid.
    pid_t StartProgram(const std::vector<std::string>& args) {
        const std::string exe = tree_.host("bin/zorq");
        std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
        const std::string err = tree_.host("zorq.err");
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TZ", "Asia/Shanghai", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("PLAT_DISPLAY");
            // Without --headless the display library starts whatever video driver it finds;
            // its own allocations of that start are not the program's to free.
            if (std::find(args.begin(), args.end(), "--headless") == args.end()) {
                const char* asan = std::getenv("ASAN_OPTIONS");
                setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
            }
            if (FILE* f = std::freopen(err.c_str(), "w", stderr)) (void)f;
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }
    // The child's exit status once it has ended within the limit, else -1 (it is then killed).
    static int WaitProgram(pid_t pid, int limitSeconds) {
        int status = 0;
        for (int i = 0; i < limitSeconds * 100; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            usleep(10 * 1000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    std::string ProgramErrors() const { return tree_.exists("zorq.err") ? tree_.readFile("zorq.err") : std::string(); }
    // The program's error stream is UTF-8: a GBK text as it appears there.
    static std::string AsWritten(const std::string& gbk) {
        const int n = win::MultiByteToWideChar(win::CP_ACP, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
        std::vector<win::WCHAR> wide(static_cast<size_t>(n > 0 ? n : 1));
        win::MultiByteToWideChar(win::CP_ACP, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
        const int m = win::WideCharToMultiByte(win::CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<size_t>(m > 0 ? m : 0), '\0');
        win::WideCharToMultiByte(win::CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
        return out;
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    TMFrame* frame_ = nullptr;
    const plat::test::ReservedPort linkPortHeld_;  // the companion link's port, this run's own
    uint16_t linkPort_ = 0;                        // the companion link's port in this tree
};

// The login reports the main thread takes from its queue: message and wParam.
std::vector<std::pair<win::UINT, win::WPARAM>>* g_loginReports = nullptr;
win::LRESULT CALLBACK LoginReportHook(int code, win::WPARAM remove, win::LPARAM l) {
    const auto* m = reinterpret_cast<const win::MSG*>(l);
    if (g_loginReports && remove == win::PM_REMOVE && m->message >= UM_LOGIN_FAILED && m->message <= UM_LOGIN_DATACENTER)
        g_loginReports->emplace_back(m->message, m->wParam);
    return win::CallNextHookEx(nullptr, code, remove, l);
}

TEST_F(ShellStartup, LogsInLoadsTheMarketsAndReachesTheMainLoop) {
    std::vector<std::pair<win::UINT, win::WPARAM>> reports;
    g_loginReports = &reports;
    win::HHOOK hook = win::SetWindowsHookExA(win::WH_GETMESSAGE, LoginReportHook, nullptr, win::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    Start();
    win::UnhookWindowsHookEx(hook);
    g_loginReports = nullptr;
    // The login thread loads the markets, then the reference-data centres, each step shown by
    // the dialog, and only then reports the login complete.
    std::vector<win::WPARAM> centreSteps;
    size_t lastMarket = 0, firstCentre = reports.size(), complete = reports.size();
    for (size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].first == UM_LOGIN_MARKET_SYNC) lastMarket = i;
        if (reports[i].first == UM_LOGIN_DATACENTER) {
            if (centreSteps.empty()) firstCentre = i;
            centreSteps.push_back(reports[i].second);
        }
        if (reports[i].first == UM_LOGIN_COMPLETE) complete = i;
    }
    EXPECT_EQ(centreSteps, (std::vector<win::WPARAM>{0, 1, 2, 3, 4}));
    EXPECT_LT(lastMarket, firstCentre);
    EXPECT_LT(firstCentre, complete);
    ASSERT_LT(complete, reports.size());
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    EXPECT_EQ(frame_->loginResult(), kLoginResultOnline);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 60000));
    std::vector<std::string> trace = kOnlineTrace;
    trace.push_back("started");
    EXPECT_EQ(frame_->StartupTrace(), trace);
    EXPECT_FALSE(frame_->Quitting);
    // The push link's credentials: the remembered account, each half zero-filled.
    EXPECT_EQ(std::string(frame_->PushLogin, 16), std::string("demo") + std::string(12, '\0'));
    EXPECT_EQ(std::string(frame_->PushLogin + 16, 16), std::string("demo") + std::string(12, '\0'));
    EXPECT_EQ(ModalDialogOpen, 0);
    EXPECT_EQ(HotKeysSuspended, 0);
    EXPECT_EQ(frame_->WindowState(), wsMaximized);
    // The first showing opened the page: the last page's file is missing, so the default board.
    ASSERT_NE(frame_->Page, nullptr);
    EXPECT_EQ(frame_->Page->pagePath, "Default");
    EXPECT_EQ(frame_->Page->panes.GetSize(), 1);
    // The hub asked the info server for its messages once the page was there.
    EXPECT_TRUE(plat::test::pumpUntil([&] {
        const auto& t = frame_->HubTrace();
        return std::find(t.begin(), t.end(), "RequestMessages") != t.end();
    }, 60000));
    ASSERT_NE(InfoClient.load(), nullptr);
    EXPECT_TRUE(InfoClient.load()->isAsync());
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // one login
    EXPECT_EQ(GetMarketCount(), sim_->world().markets.size());
    EXPECT_EQ(GetLoginShell(), frame_);
    // The timer runs inside the main loop.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->ticks() >= 1; }, 60000));

    // The installed system start page passes the page list's check and is listed under its
    // title; 起始页 (no last page yet) opens it, and it shows the page loader's built-in board.
    char title[64] = {};
    EXPECT_EQ(CheckPageFile("..\\cfg\\zqpage0.ppg", title), PageCheck::Good);
    EXPECT_STREQ(title, zqfix::kSystemPageTitle);
    frame_->ToolButton4Click(nullptr);
    ASSERT_EQ(frame_->Page->pagePath, "..\\cfg\\zqpage0.ppg");
    int listed = -1;
    for (int i = 0; PageList && i < PageCount; ++i)
        if (std::string(PageList[i].path) == "..\\cfg\\zqpage0.ppg" && std::string(PageList[i].title) == title) listed = i;
    EXPECT_GE(listed, 0);
    ASSERT_NE(frame_->PageButtons[1], nullptr);
    EXPECT_TRUE(frame_->PageButtons[1]->Visible());
    EXPECT_EQ(std::string(frame_->PageButtons[1]->Caption()), title);
    ASSERT_EQ(frame_->Page->panes.GetSize(), 1);
    auto* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
    ASSERT_NE(board, nullptr);
    PageModel installed, builtIn;
    ASSERT_EQ(installed.LoadPageFile("..\\cfg\\zqpage0.ppg"), PageLoadResult::Loaded);
    ASSERT_EQ(builtIn.LoadPageFile("..\\cfg\\none.ppg"), PageLoadResult::Missing);
    PaneNode* a = installed.Top();
    PaneNode* b = builtIn.Top();
    ASSERT_TRUE(a && b && a->leaf && b->leaf && a->paneData && b->paneData);
    EXPECT_EQ(a->splitKind, b->splitKind);
    EXPECT_EQ(a->share, b->share);
    EXPECT_EQ(a->attr.kind, b->attr.kind);
    EXPECT_EQ(a->attr.tabCount, b->attr.tabCount);
    EXPECT_EQ(a->attr.contract.ToStk(), b->attr.contract.ToStk());
    // The file keeps its tabs by block identity, not by this run's block ids: apart from the
    // current block (which the board picks: the tab holding the contract) and the stored
    // identities, both records are the same bytes.
    VIEW_ATTR_15 attr = a->attr;
    attr.currentBlock = b->attr.currentBlock;
    EXPECT_EQ(std::memcmp(&attr, &b->attr, sizeof attr), 0);
    MVCDATA_17 data = *a->paneData;
    data.currentBlock = b->paneData->currentBlock;
    std::memcpy(data.blockIdentities, b->paneData->blockIdentities, sizeof data.blockIdentities);
    EXPECT_EQ(std::memcmp(&data, b->paneData.get(), sizeof data), 0);
    EXPECT_EQ(board->Model().Attr().currentBlock, b->attr.currentBlock);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return board->Model().ShownBlock() != nullptr; }, 60000));
    EXPECT_EQ(board->Model().ShownBlock()->id, b->attr.currentBlock);
}

// The login asks the server's version: a newer one starts the silent updater; the same one
// starts nothing.
TEST_F(ShellStartup, ANewerServerVersionStartsTheSilentUpdater) {
    tree_.writeFile("bin/ZQUpd.exe", "#!/bin/sh\n");
    ASSERT_EQ(chmod(tree_.host("bin/ZQUpd.exe").c_str(), 0755), 0);
    const std::string current = std::to_string(sim_->world().version);
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older);
        tree_.writeFile("bin/version.txt", older ? std::to_string(sim_->world().version - 1) : current);
        const size_t asked = sim_->requests("info", 70).size();
        plat::test::useShellRecorder();
        Start();
        ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
        bool updater = false;
        for (const plat::test::ShellCall& c : plat::test::shellCalls())
            updater = updater || c.argv == std::vector<std::string>{c.argv.empty() ? "" : c.argv[0], "-Silently", "-runbyzorq"};
        plat::test::restoreShellLauncher();
        EXPECT_EQ(sim_->requests("info", 70).size(), asked + 1);
        EXPECT_EQ(updater, older);
        frame_->Quitting = true;
        delete frame_;
        frame_ = nullptr;
        plat::test::pumpUntilIdle();
    }
}

// A market's reloaded code table asks the server for newer market information, once per link.
TEST_F(ShellStartup, ACodeTableReloadAsksForNewerMarketInformationOncePerLink) {
    Start();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 60000));
    const size_t before = sim_->requests("info", 60).size();  // the login's own download
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("info", 60).size() > before; }, 60000));
    // A second reload asks nothing more: a code-table request queued behind it arrives first.
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 0);
    const size_t tables = sim_->requests("info", 51).size();
    ASSERT_NE(InfoClient.load(), nullptr);
    InfoClient.load()->RequestCodeTable(0, nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("info", 51).size() > tables; }, 60000));
    EXPECT_EQ(sim_->requests("info", 60).size(), before + 1);
    frame_->Quitting = true;
}

// The start-up starts the updater's start-up check, the messenger with the window's handle and
// the user's own web page; with CheckUpdateOnStart 0 no updater starts.
TEST_F(ShellStartup, TheStartUpStartsTheUpdaterTheMessengerAndTheUsersPage) {
    for (const char* f : {"bin/Darnup.exe", "bin/ZorqMsgr.dll"}) {
        tree_.writeFile(f, "#!/bin/sh\n");
        ASSERT_EQ(chmod(tree_.host(f).c_str(), 0755), 0);
    }
    tree_.writeFile("cfg/usersetting.ini", "[UserInfo]\r\nUserWeb=http://127.0.0.1/welcome\r\n");
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check);
        if (!check) {
            ConfigureMgr::GetInstance()->WriteInt(4, "LiveUpdate", "CheckUpdateOnStart", 0);
            ConfigureMgr::GetInstance()->ClearCache();
        }
        plat::test::useShellRecorder();
        Start();
        ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
        std::vector<std::vector<std::string>> started;
        for (const plat::test::ShellCall& c : plat::test::shellCalls()) {
            std::vector<std::string> argv = c.argv;
            if (!argv.empty()) argv[0] = std::filesystem::path(argv[0]).filename().string();
            started.push_back(argv);
        }
        plat::test::restoreShellLauncher();
        const std::string handle = std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(frame_->Handle())));
        auto has = [&](const std::vector<std::string>& argv) {
            return std::find(started.begin(), started.end(), argv) != started.end();
        };
        EXPECT_EQ(has({"Darnup.exe", "-AutoStartup"}), check);
        EXPECT_TRUE(has({"ZorqMsgr.dll", handle}));
        EXPECT_TRUE(has({"xdg-open", "http://127.0.0.1/welcome"}));
        frame_->Quitting = true;
        delete frame_;
        frame_ = nullptr;
        plat::test::pumpUntilIdle();
    }
}

// The companion link's port held by another program: the trader is told once, the start-up
// goes on without the link, and the holder gets nothing from the terminal; a reconnect, which
// starts the link again, says nothing more.
TEST_F(ShellStartup, AHeldCompanionPortIsSaidOnceAndTheTerminalGoesOn) {
    const win::SOCKET holder = win::socket(win::AF_INET, win::SOCK_DGRAM, win::IPPROTO_UDP);
    const win::sockaddr_in at = plat::test::loopbackAddress(linkPort_);
    ASSERT_EQ(win::bind(holder, reinterpret_cast<const win::sockaddr*>(&at), sizeof at), 0);
    const std::string port = std::to_string(linkPort_);
    plat::test::expectMessageBox(Match("本机联动端口 " + port + " 已被其他程序占用", "提示"), win::IDOK);
    Start();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone() && plat::test::unmetMessageBoxes().empty(); }, 60000));
    EXPECT_FALSE(GetLocalLinkStatus().listening);
    // Again through the connect command (disconnect, then log in again): no second box.
    plat::test::expectMessageBox(Match("断开与服务器的连接？  ", "确认"), win::IDYES);
    frame_->C1Click(nullptr);
    frame_->ClearHubTrace();
    frame_->C1Click(nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] {
        const auto& t = frame_->HubTrace();
        return std::find(t.begin(), t.end(), "LocalLinkBusy " + port) != t.end();
    }, 60000));
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_EQ(plat::test::shownBoxes().size(), 2u);  // the first start's and the disconnect question
    EXPECT_FALSE(plat::test::waitReadable(holder, 0));
    win::closesocket(holder);
}

// The live link: the push login at start-up, the board's visible rows subscribed, and a
// quote the simulator pushes reaching the board's row.
TEST_F(ShellStartup, ThePushLinkSubscribesTheBoardAndAPushedQuoteReachesItsRow) {
    frame_ = new TMFrame(Application);
    frame_->DoCreate();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    frame_->Show();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 60000));
    const auto& trace = frame_->StartupTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "push link"), trace.end());
    EXPECT_EQ(PushLoginsSeen(1), 1u);  // one push login
    ASSERT_NE(PushClient.load(), nullptr);
    ASSERT_NE(frame_->Page, nullptr);
    auto* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
    ASSERT_NE(board, nullptr);
    // The board's rows reach the push server as a subscription.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 105).empty(); }, 60000));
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
    }, 60000));
}

// The links' life against the simulator: a push link the server closes comes back through
// the automatic re-login and the window resumes; a kick ends both links with the server's
// text and nothing logs in again; the connect command disconnects after its question and
// logs in again through the login dialog in its re-login mode.
class ShellLinkLife : public ShellStartup {
protected:
    void StartOnline() {
        Start();
        ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
        ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 60000));
        ASSERT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 105).empty(); }, 60000));
    }
    bool Called(const std::string& call) const {
        const auto& t = frame_->HubTrace();
        return std::find(t.begin(), t.end(), call) != t.end();
    }
    std::string OnlyPushConnection() {
        const std::string conns = sim_->command("push conns");
        EXPECT_EQ(conns.rfind("OK ", 0), 0u) << conns;
        return conns.size() > 3 ? conns.substr(3) : std::string();
    }
};

TEST_F(ShellLinkLife, AClosedPushLinkLogsInAgainAndTheWindowResumes) {
    StartOnline();
    const size_t subscriptions = sim_->requests("push", 105).size();
    frame_->ClearHubTrace();
    EXPECT_EQ(sim_->command("push close " + OnlyPushConnection()), "OK");
    // The lost link drops both clients; the next second starts the first attempt, whose new
    // pair is installed and the window resumes on it.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Called("ResumeAfterRelogin"); }, 60000));
    EXPECT_TRUE(Called("LinkLost 0"));
    EXPECT_EQ(sim_->requests("info", 4).size(), 2u);
    EXPECT_EQ(PushLoginsSeen(2), 2u);
    ASSERT_NE(InfoClient.load(), nullptr);
    ASSERT_NE(PushClient.load(), nullptr);
    EXPECT_FALSE(frame_->Timer3->Enabled());
    // Armed again once the new push link answered its keep-alive.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->ReconnectLeft == frame_->ArmedReconnectCount(); }, 60000));
    EXPECT_TRUE(Called("LinkProven"));
    // The whole subscription goes to the new push link.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("push", 105).size() > subscriptions; }, 60000));
    EXPECT_FALSE(PushClient.load()->subscription().empty());
}

TEST_F(ShellLinkLife, AKickEndsBothLinksWithTheServersTextAndNothingLogsInAgain) {
    StartOnline();
    plat::test::expectMessageBox(Match("您的账号已在其他地方登录，本连接被断开。", "提示"), win::IDOK);
    EXPECT_EQ(sim_->command("push kick " + ServerSetting("UserName")), "OK 1");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return plat::test::unmetMessageBoxes().empty(); }, 60000));
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(PushClient.load(), nullptr);
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    // Two seconds later no attempt was made.
    const uint32_t until = win::GetTickCount() + 2000;
    plat::test::pumpUntil([&] { return win::GetTickCount() >= until; }, 60000);
    EXPECT_EQ(frame_->ReLogin, nullptr);
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);
}

TEST_F(ShellLinkLife, TheConnectCommandDisconnectsThenLogsInAgainThroughTheDialog) {
    StartOnline();
    plat::test::expectMessageBox(Match("断开与服务器的连接？  ", "确认"), win::IDYES);
    frame_->C1Click(nullptr);
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(PushClient.load(), nullptr);
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    EXPECT_EQ(frame_->LightHint, "未联机");
    // Again: the login dialog in its re-login mode (pressed by the unattended presser), the
    // push link connected by the command, the window resumed.
    frame_->ClearHubTrace();
    frame_->C1Click(nullptr);
    EXPECT_EQ(frame_->loginResult(), 1);
    EXPECT_FALSE(frame_->Quitting);
    ASSERT_NE(InfoClient.load(), nullptr);
    ASSERT_NE(PushClient.load(), nullptr);
    EXPECT_TRUE(Called("ResumeAfterRelogin"));
    EXPECT_EQ(sim_->requests("info", 4).size(), 2u);
    EXPECT_EQ(PushLoginsSeen(2), 2u);
    // Armed once the new push link answered its keep-alive.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->ReconnectLeft == frame_->ArmedReconnectCount(); }, 60000));
}

// While the login dialog runs, its thread makes and installs the new quote client: lost-link
// notices handled meanwhile (the old link's, or the new client's own close, a stale kick or
// the attempts' end) leave that client to the thread, show no box and start nothing; a client
// the dialog left closed goes when the dialog ends.
TEST_F(ShellStartup, LostLinkNoticesDuringTheLoginDialogLeaveItsThreadsClient) {
    UnattendedLogin = false;
    frame_ = new TMFrame(Application);
    bool keptInTheDialog = false;
    plat::test::expectModal<TClientRight>([&](TClientRight& d) {
        // As the login thread's connect step does.
        InstallInfoClient(new TNormalClnt);
        TNormalClnt* fresh = InfoClient.load();
        AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Make();
        ASSERT_NE(notice, nullptr);
        std::strcpy(notice->text, "kicked");
        win::PostMessageA(frame_->Handle(), UM_LINK_LOST, 0, 0);
        AccountNoticeRecord::Post(frame_->Handle(), kLinkLostKicked, notice);
        win::PostMessageA(frame_->Handle(), UM_LINK_LOST, 1, 0);
        plat::test::pumpUntil([&] { return frame_->linkLostCount() == 3; }, 60000);
        keptInTheDialog = InfoClient.load() == fresh;
        d.XPButton5->Click();
    });
    EXPECT_EQ(frame_->RunLogin(1), LoginOutcome::Quit);
    EXPECT_EQ(frame_->linkLostCount(), 3);
    EXPECT_TRUE(keptInTheDialog);
    EXPECT_EQ(frame_->ReLogin, nullptr);
    EXPECT_EQ(InfoClient.load(), nullptr);  // never connected: dropped after the dialog
    EXPECT_FALSE(frame_->Quitting);
}

// No server where the settings point: the login fails, the dialog gives up with its box
// (there is no server list to fail over to), and the unattended run ends the start-up.
TEST_F(ShellStartup, ALoginThatFailsQuitsWithoutAMainWindow) {
    std::filesystem::remove(tree_.host("bin/SvrMgr.ini"));
    SetServer("Port", "1");
    SetServer("Address", "127.0.0.1");
    plat::test::expectMessageBox(Match(kGiveUp, "错误", win::MB_ICONERROR | win::MB_TOPMOST, ~0u), win::IDOK);
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->loginResult(), kLoginResultQuit);
    EXPECT_EQ(frame_->loginError(), "所有服务器的连接尝试均已失败");
    EXPECT_EQ(frame_->StartupTrace(), kQuitTrace);
    EXPECT_TRUE(frame_->Quitting);
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(frame_->Page, nullptr);
}

// The server refuses the account: no fail-over and no box, the dialog shows the server's text
// and waits for new input, which an unattended run does not give.
TEST_F(ShellStartup, ARefusedAccountEndsTheStartUpWithTheServersText) {
    SetServer("UserName", "expired");
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->StartupTrace(), kQuitTrace);
    EXPECT_NE(frame_->loginError().find("账户已过期"), std::string::npos) << frame_->loginError();
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // one login, not repeated
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_TRUE(plat::test::shownBoxes().empty());
}

// The installed server list names the simulator: the dialog logs in there and its status
// line names the server, here in the refusal it shows.
TEST_F(ShellStartup, TheLoginDialogNamesTheListedServer) {
    SetServer("Address", "127.0.0.7");  // the list, not the settings, chooses the server
    SetServer("UserName", "expired");
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->loginError().rfind("登录 模拟行情主站 出错: ", 0), 0u) << frame_->loginError();
    EXPECT_NE(frame_->loginError().find("账户已过期"), std::string::npos) << frame_->loginError();
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);
    // The choice reached the settings the login used.
    EXPECT_EQ(ServerSetting("Address"), "127.0.0.1");
    EXPECT_EQ(ServerSetting("Port"), std::to_string(sim_->ports().info));
    EXPECT_EQ(ServerSetting("ISP"), "1");  // the installed group is 电信
}

// A dead first server: the dialog reports it to the manager, takes the next listed server and
// logs in there; the status line names that server.
TEST_F(ShellStartup, ADeadFirstServerFailsOverToTheSecondNamedInTheStatusLine) {
    WriteServerList({{"dead1", "失效主站"}, {"live2", "备用主站"}});
    SetServer("UserName", "expired");  // the refusal keeps the last status line for the test
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->loginError().rfind("登录 备用主站 出错: ", 0), 0u) << frame_->loginError();
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // the dead server never answered
    EXPECT_EQ(ServerSetting("Address"), "127.0.0.1");
    EXPECT_EQ(ServerSetting("ISP"), "2");
}

// The same fail-over with a valid account: the start-up goes on, the manager is told the
// server in use as "host:port", and the close finalises it.
TEST_F(ShellStartup, AFailedOverLoginStartsAndTheCloseFinalisesTheManager) {
    WriteServerList({{"dead1", "失效主站"}, {"live2", "备用主站"}});
    Start();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);
    const std::string inUse = "127.0.0.1:" + std::to_string(sim_->ports().info);
    const SmiFunctionTable& smiTable = GetSmiTable();
    ASSERT_TRUE(IsSvrMgrBound());
    void* server = smiTable.SMI_CreateRTDataSvrObj();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(smiTable.SMI_QueryCurrentRTDataSvr(server), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(server) + smi::kSvrIdOffset), inUse);
    // The manager's lists were read from the program folder.
    EXPECT_EQ(smiTable.SMI_GetSvrGroupsCount(1), 1);
    delete frame_;
    frame_ = nullptr;
    EXPECT_NE(smiTable.SMI_QueryCurrentRTDataSvr(server), 0);
    EXPECT_NE(smiTable.SMI_ReloadAllData(), 0);  // finalised
    smiTable.SMI_FreeRTDataSvrObj(server);
}

// A server that never answers the login: the dialog's time-out closes the connection, the
// failure gives up with its box, and the start-up ends.
TEST_F(ShellStartup, AnUnansweredLoginTimesOutAndEnds) {
    ASSERT_EQ(sim_->add_rule("info code=4 -> stall"), "");
    ConfigureMgr::GetInstance()->WriteString(13, "Option", "LoginTimeout", "500");
    ConfigureMgr::GetInstance()->ClearCache();
    plat::test::expectMessageBox(Match(kGiveUp, "错误"), win::IDOK);
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->StartupTrace(), kQuitTrace);
    EXPECT_EQ(InfoClient.load(), nullptr);
}

// Offline browsing chosen in the dialog: the notice, the markets from the local files, no
// links; the window starts without the push step.
TEST_F(ShellStartup, OfflineBrowsingStartsOnTheLocalData) {
    UnattendedLogin = false;
    plat::test::expectModal<TClientRight>([](TClientRight& d) { d.XPButton2->Click(); });
    plat::test::expectMessageBox(Match(kOfflineNotice, "警告", win::MB_TOPMOST | win::MB_ICONWARNING, ~0u), win::IDOK);
    Start();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Offline);
    EXPECT_EQ(frame_->loginResult(), kLoginResultOffline);
    EXPECT_EQ(frame_->StartupTrace(), kOfflineTrace);
    EXPECT_EQ(GetMarketCount(), sim_->world().markets.size());
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(PushClient.load(), nullptr);
    EXPECT_TRUE(sim_->requests("info", 4).empty());
    EXPECT_FALSE(frame_->Quitting);
}

// Offline browsing without market files: the notice, then the load failure, and the start-up
// ends.
TEST_F(ShellStartup, OfflineBrowsingWithoutLocalDataQuits) {
    UnattendedLogin = false;
    std::filesystem::remove(tree_.host("cfg/mkinfo.cfg"));
    plat::test::expectModal<TClientRight>([](TClientRight& d) { d.XPButton2->Click(); });
    plat::test::expectMessageBox(Match(kOfflineNotice, "警告"), win::IDOK);
    plat::test::expectMessageBox(Match("初始化数据失败。  ", "提示", win::MB_TOPMOST | win::MB_ICONHAND, ~0u), win::IDOK);
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->loginResult(), kLoginResultOffline);
    EXPECT_EQ(frame_->StartupTrace(), kQuitTrace);
    EXPECT_TRUE(frame_->Quitting);
}

// 退出 in the dialog: nothing is sent to the server and the start-up ends.
TEST_F(ShellStartup, QuitInTheDialogEndsTheStartUp) {
    UnattendedLogin = false;
    plat::test::expectModal<TClientRight>([](TClientRight& d) { d.XPButton5->Click(); });
    Start();
    EXPECT_EQ(frame_->loginOutcome(), LoginOutcome::Quit);
    EXPECT_EQ(frame_->loginResult(), kLoginResultQuit);
    EXPECT_EQ(frame_->StartupTrace(), kQuitTrace);
    EXPECT_EQ(frame_->loginError(), "");
    EXPECT_TRUE(sim_->requests("info", 4).empty());
    EXPECT_TRUE(frame_->Quitting);
}

// The program itself as a child: it starts headless in the simulator's installation, logs
// in, shows its main window, writes the screenshot and closes on its own.
TEST_F(ShellStartup, TheProgramStartsHeadlessLogsInAndClosesAfterTheScreenshot) {
    const std::string shot = tree_.host("shot.png");
    ASSERT_EQ(RunProgram({"--headless", "--screenshot", shot}), 0) << "-1: the program did not close within " << kProgramHangS << " s";
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // logged in once
    ASSERT_TRUE(tree_.exists("shot.png"));
    const std::string png = tree_.readFile("shot.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
}

// The program headless where no login can succeed: each way ends the program with the
// login's outcome (exit 3) instead of leaving it waiting for a user at the login dialog.
TEST_F(ShellStartup, TheProgramEndsWhenTheLoginCannotSucceed) {
    struct Case {
        const char* key;
        const char* value;
        std::string stderrHas;  // the failure as the program reports it
    };
    // Only the settings name the server.
    std::filesystem::remove(tree_.host("bin/SvrMgr.ini"));
    const Case cases[] = {
        {"Port", "1", std::string("zorq: box [错误] ") + kGiveUp},  // no server: the give-up box, default answer
        {"UserName", "expired", "账户已过期"},                       // refused: the server's text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string old = ConfigureMgr::GetInstance()->GetString(13, "Server", c.key, "");
        SetServer(c.key, c.value);
        const int status = RunProgram({"--headless"});
        SetServer(c.key, old.c_str());
        ASSERT_NE(status, -1) << "the program did not end within " << kProgramHangS << " s";
        EXPECT_EQ(status, 3);
        const std::string err = ProgramErrors();
        EXPECT_NE(err.find(AsWritten(c.stderrHas)), std::string::npos) << err;
        // Every line of the error stream is UTF-8: the GBK form of the text is not there.
        EXPECT_EQ(err.find(c.stderrHas), std::string::npos) << err;
        EXPECT_NE(err.find("zorq: login failed (2)"), std::string::npos) << err;
    }
    EXPECT_EQ(sim_->requests("info", 4).size(), 1u);  // only the refused account reached the server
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

// The main thread of a process asleep (state S in /proc), as it is in a message loop waiting
// for input, for 200 ms on end (a hang bound of five minutes for its start on a crowded machine).
bool MainThreadWaits(pid_t pid) {
    int asleep = 0;
    for (int i = 0; i < 30000 && asleep < 20; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = all.rfind(')');
        if (close == std::string::npos || close + 2 >= all.size()) return false;  // ended
        asleep = all[close + 2] == 'S' ? asleep + 1 : 0;
        usleep(10 * 1000);
    }
    return asleep >= 20;
}

// SIGTERM and SIGINT end the terminal without a display in each state it waits in: a box of
// the start-up nobody answers, the login dialog with its login in flight, and the main window
// (where the headless run's own close may come first): the usual close, within seconds, with
// the window's settings saved once it had read them.
TEST_F(ShellStartup, SignalsEndTheProgramInEveryState) {
    struct Case {
        const char* state;
        int sig;
        std::vector<std::string> args;
        bool mainWindow;  // the headless run closes by itself once its window is up
    };
    const std::string shot = tree_.host("shot.png");
    const Case cases[] = {
        {"box", SIGINT, {}, false},
        {"login", SIGTERM, {"--screenshot", shot}, false},
        {"main window", SIGTERM, {"--headless"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const std::string state = c.state;
        const size_t logins = sim_->requests("info", 4).size(), pushLogins = sim_->requests("push", 103).size();
        std::filesystem::remove(tree_.host("user/Setting.ini"));
        std::string page;
        if (state == "box") {
            // The missing start page's box comes before the login; without --headless nobody
            // answers it.
            page = tree_.readFile("cfg/zqpage0.ppg");
            std::filesystem::remove(tree_.host("cfg/zqpage0.ppg"));
        }
        if (state == "login") ASSERT_EQ(sim_->add_rule("info code=4 -> stall", "held"), "");
        const pid_t pid = StartProgram(c.args);
        ASSERT_GT(pid, 0);
        if (state == "box") EXPECT_TRUE(MainThreadWaits(pid));
        if (state == "login")
            for (int i = 0; i < kProgramHangS * 100 && sim_->requests("info", 4).size() <= logins; ++i) usleep(10 * 1000);
        if (state == "main window") EXPECT_GT(PushLoginsSeen(pushLogins + 1), pushLogins);
        kill(pid, c.sig);
        // A hang bound: the program's own grace period ends a close that takes too long.
        const int code = WaitProgram(pid, kProgramHangS);
        const std::string err = ProgramErrors();
        if (state == "login") sim_->delete_rule("held");
        if (!page.empty()) tree_.writeFile("cfg/zqpage0.ppg", page);
        EXPECT_EQ(err.find("did not end"), std::string::npos) << err;
        if (c.mainWindow) {
            EXPECT_TRUE(code == 0 || code == 128 + c.sig) << code << "\n" << err;
            EXPECT_NE(tree_.readFile("user/Setting.ini").find("WndPos="), std::string::npos);
        } else {
            EXPECT_EQ(code, 128 + c.sig) << "-1: not ended within " << kProgramHangS << " s\n" << err;
            EXPECT_NE(err.find("zorq: ended by signal " + std::to_string(c.sig)), std::string::npos) << err;
            EXPECT_EQ(err.find("login failed"), std::string::npos) << err;
        }
        ExpectSettingsParse(tree_.host(""));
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
    // A sanitizer build of the program can take far longer than usual to start on a loaded
    // machine: minutes (the fixture's hang bound), as its whole run below.
    auto waitLogins = [&](size_t n) {
        for (int i = 0; i < kProgramHangS * 100 && sim_->requests("info", 4).size() < n; ++i) usleep(10000);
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
    for (int i = 0; i < kProgramHangS * 10 && !ended; ++i) {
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
    // The page shown last: the installed system page, which the start opened.
    EXPECT_EQ(tree_.readFile("user/LP3.DAT").substr(0, 19), std::string("..\\cfg\\zqpage0.ppg") + std::string(1, '\0'));
}


// The terminal as a child, killed (SIGKILL to its own pid) inside FormClose after each of its
// stages: the settings files stay whole, and the next start of the program runs to its
// screenshot and closes.
TEST_F(ShellStartup, KilledInsideTheCloseEachStageLeavesFilesTheNextStartReads) {
    for (const char* stage : {"clients", "settings", "columns", "page"}) {
        SCOPED_TRACE(stage);
        const size_t logins = sim_->requests("info", 4).size();
        // The program itself (a fork of this process could inherit a lock another thread
        // held), told to kill itself when its close reaches the stage.
        setenv("ZORQ_KILL_AT_CLOSE_STAGE", stage, 1);
        const int code = RunProgram({"--headless", "--screenshot", tree_.host("shot.png")});
        unsetenv("ZORQ_KILL_AT_CLOSE_STAGE");
        EXPECT_EQ(code, 128 + SIGKILL) << "-1: the program did not end within " << kProgramHangS << " s";
        EXPECT_EQ(sim_->requests("info", 4).size(), logins + 1);
        ExpectSettingsParse(tree_.host(""));
    }
    // The stages after the settings wrote them whole.
    EXPECT_NE(tree_.readFile("user/Setting.ini").find("WndPos="), std::string::npos);
    EXPECT_EQ(RunProgram({"--headless", "--screenshot", tree_.host("shot.png")}), 0);
    EXPECT_TRUE(tree_.exists("shot.png"));
    ExpectSettingsParse(tree_.host(""));
}

// Two programs started at once, each in a tree of its own against a simulator of its own,
// with the companion ports the tests hold for them: each listens on its own port (a companion
// logging in there is accepted by that program's process id) and neither finds its port taken.
TEST_F(ShellStartup, TwoProgramsStartedAtOnceListenOnTheirOwnCompanionPorts) {
    struct Run {
        std::unique_ptr<plat::test::TempInstallTree> tree;
        std::unique_ptr<zqsim::Simulator> sim;
        std::unique_ptr<plat::test::ReservedPort> link;
        pid_t pid = -1;
        uint32_t acceptedBy = 0;
    };
    Run runs[2];
    for (Run& r : runs) {
        r.sim = std::make_unique<zqsim::Simulator>(zqsim::Config{});
        r.sim->start();
        r.link = std::make_unique<plat::test::ReservedPort>();
        r.tree = std::make_unique<plat::test::TempInstallTree>(plat::test::makeInstallTree());
        zqfix::InstallOptions io;
        io.ports = r.sim->ports();
        io.safe_pwd = EncryptSavedText("demo");
        io.link_port = r.link->port();
        zqfix::install(r.sim->world(), r.tree->root(), io);
        std::filesystem::copy_file(ZORQ_EXE, r.tree->host("bin/zorq"), std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_NE(runs[0].link->port(), runs[1].link->port());
    for (Run& r : runs) {
        const std::string exe = r.tree->host("bin/zorq"), err = r.tree->host("zorq.err");
        r.pid = fork();
        ASSERT_GE(r.pid, 0);
        if (r.pid == 0) {
            setenv("TZ", "Asia/Shanghai", 1);
            if (FILE* f = std::freopen(err.c_str(), "w", stderr)) (void)f;
            execl(exe.c_str(), exe.c_str(), "--headless", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // A companion at each port logs in until that program answers (its link starts with the
    // main window, after the login; a sanitizer build on a loaded machine takes minutes).
    uint16_t own = 0;
    const win::SOCKET companion = plat::test::udpLoopback(&own);
    bool ended = false;
    for (int round = 0; round < 1200 && !ended && (runs[0].acceptedBy == 0 || runs[1].acceptedBy == 0); ++round) {
        for (Run& r : runs) {
            if (r.acceptedBy != 0) continue;
            char login[8] = {'L', 'O', 'G', '|'};
            const uint32_t id = 4242;
            std::memcpy(login + 4, &id, 4);
            const win::sockaddr_in to = plat::test::loopbackAddress(r.link->port());
            win::sendto(companion, login, sizeof login, 0, reinterpret_cast<const win::sockaddr*>(&to), sizeof to);
            int status = 0;
            ended = ended || waitpid(r.pid, &status, WNOHANG) == r.pid;
        }
        while (plat::test::waitReadable(companion, 200)) {
            char answer[64];
            win::sockaddr_in from{};
            int fromLength = sizeof from;
            const int n = win::recvfrom(companion, answer, sizeof answer, 0, reinterpret_cast<win::sockaddr*>(&from), &fromLength);
            if (n < 8 || std::memcmp(answer, "ACP|", 4) != 0) continue;
            for (Run& r : runs)
                if (win::ntohs(from.sin_port) == r.link->port()) std::memcpy(&r.acceptedBy, answer + 4, 4);
        }
    }
    win::closesocket(companion);
    for (Run& r : runs) {
        kill(r.pid, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 600 && !gone; ++i) {
            gone = waitpid(r.pid, &status, WNOHANG) == r.pid;
            if (!gone) usleep(100 * 1000);
        }
        if (!gone) {
            kill(r.pid, SIGKILL);
            waitpid(r.pid, &status, 0);
        }
    }
    for (Run& r : runs) {
        const std::string err = r.tree->exists("zorq.err") ? r.tree->readFile("zorq.err") : std::string();
        EXPECT_EQ(r.acceptedBy, static_cast<uint32_t>(r.pid)) << err;
        EXPECT_EQ(err.find(AsWritten("本机联动端口")), std::string::npos) << err;
        EXPECT_EQ(r.sim->requests("info", 4).size(), 1u);  // each program logged in to its own server
    }
    // The trees go in the reverse order of their making (each restores what the one before set).
    runs[1].tree.reset();
    runs[0].tree.reset();
    for (Run& r : runs) r.sim->stop();
}

}  // namespace
