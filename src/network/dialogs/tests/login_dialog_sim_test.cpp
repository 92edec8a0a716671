// The login dialog end to end: a server manager stand-in on a server list the test writes, the
// keys typed into the edits, the login thread against the simulator.
#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "network/dialogs/clntrght.h"
#include "network/dialogs/shellhooks.h"
#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/sync.h"
#include "network/servermgr.h"
#include "plat/plat_test.h"
#include "plat/test_input.h"
#include "plat/test_vcl.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/savedtext.h"
#include "support/fake_mainframe.h"
#include "support/fake_shell.h"
#include "support/sim_install.h"

namespace {

using plat::test::Match;

const char kGiveUp[] = "无法连接服务器，请检查网络。如需使用交易系统，请点击“脱机浏览”。  ";

double HostMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The dialog with its status lines recorded.
class RecordingLoginDialog : public TClientRight {
public:
    RecordingLoginDialog(uint8_t mode) : TClientRight(nullptr, mode) {}
    void ShowStatus(const std::string& text) override {
        if (lines.empty() || lines.back() != text) lines.push_back(text);
        TClientRight::ShowStatus(text);
    }
    std::vector<std::string> lines;
};

// The simulator, its installation, a main window with the fake main frame, and a server list:
// servers "good1" and "good2" on the simulator, "dead1" to "dead3" where nothing listens.
class LoginDialogSimTest : public ::testing::Test, public SimInstallation {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        dlgtest::ResetShellFakes();
        zqsim::Config cfg;
        Start(cfg);
        main_ = std::make_unique<plat::test::MessageSpy>(spyLog_);
        frame_ = std::make_unique<FakeMainFrame>(main_->hwnd());
        // Typed in by the tests: no account in the installation's copy either.
        for (const char* key : {"UserName", "SafePwd"})
            ConfigureMgr::DeleteKey("Server", key, ConfigureMgr::SystemPath(13));
        ConfigureMgr::GetInstance()->ClearCache();
        ResetSvrMgrInterface();
    }
    void TearDown() override {
        if (IsSvrMgrBound()) GetSmiTable().SMI_Finalize();
        ResetSvrMgrInterface();
        frame_.reset();
        EXPECT_TRUE(plat::test::pumpPending());
        main_.reset();
        plat::test::resetVcl();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        ConfigureMgr::GetInstance()->ClearMemoryOverrides();
    }

    // Writes the server list (ids in order, one site) and binds the stand-in.
    void Servers(const std::vector<std::string>& ids, const char* isp = "电信", int kind = 2) {
        std::string list, sections;
        for (const std::string& id : ids) {
            list += (list.empty() ? "" : ",") + id;
            const bool dead = id.rfind("dead", 0) == 0;
            sections += "[Server " + id + "]\r\nName=" + id + "\r\nAddress=" + (dead ? "127.0.0.7" : "127.0.0.1") +
                        "\r\nPort=" + std::to_string(sim().ports().info) + "\r\n";
        }
        tree_.writeFile("bin/SvrMgr.ini", "[Groups]\r\nCount=1\r\n[Group1]\r\nName=主站\r\nISP=" + std::string(isp) +
                                              "\r\nKind=" + std::to_string(kind) + "\r\nServers=" + list + "\r\n" +
                                              sections);
        ASSERT_TRUE(LoadSvrMgrInterface());
        ASSERT_EQ(GetSmiTable().SMI_Initialize(tree_.binDos().c_str()), 0);
    }
    void SetServer(const char* key, const std::string& value, const char* section = "Server") {
        ConfigureMgr::GetInstance()->WriteString(13, section, key, value.c_str());
        ConfigureMgr::GetInstance()->ClearCache();
    }
    std::string Server(const char* key, const char* def = "<none>") {
        ConfigureMgr::GetInstance()->ClearCache();
        return ConfigureMgr::GetInstance()->GetString(13, "Server", key, def);
    }
    // The Server.ini text the user folder keeps.
    std::string UserServerIni() const {
        return tree_.exists("user/Server.ini") ? tree_.readFile("user/Server.ini") : std::string();
    }

    // Shows the dialog modally; drive runs inside its loop.
    int Run(RecordingLoginDialog& dlg, std::function<void(RecordingLoginDialog&)> drive) {
        plat::test::expectModal<TClientRight>([&](TClientRight& form) {
            drive(static_cast<RecordingLoginDialog&>(form));
        });
        return dlg.ShowModal();
    }
    // Types the account and the password, each followed by Enter.
    static void TypeLogin(const char* user, const char* password) {
        plat::test::typeUtf8(user);
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        plat::test::typeUtf8(password);
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
    }
    // Pumps inside the dialog's loop until its result is set (or the time is up).
    static bool WaitResult(TClientRight& d, uint32_t ms = 20000) {
        return plat::test::pumpUntil([&] { return d.ModalResult != vcl::mrNone; }, ms);
    }
    static bool WaitIdle(TClientRight& d, uint32_t ms = 20000) {
        return plat::test::pumpUntil([&] { return d.loginThread == nullptr && d.Button1->Enabled(); }, ms);
    }

    std::vector<plat::test::SpyMessage> spyLog_;
    std::unique_ptr<plat::test::MessageSpy> main_;
    std::unique_ptr<FakeMainFrame> frame_;
};

TEST_F(LoginDialogSimTest, TypedAccountLogsInAndIsRemembered) {
    Servers({"good1"});
    frame_->syncSystemData = [](TNormalClnt& client, win::HWND window) { return SyncSystemData(client, window); };
    SetServer("Password", "old");
    RecordingLoginDialog dlg(0);
    EXPECT_EQ(dlg.Edit2->Text(), "old");  // an older plain password is shown
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        d.Edit1->SetText("");
        d.Edit2->SetText("");
        ASSERT_TRUE(d.CheckBox1->Checked());
        TypeLogin("demo", "demo");
        EXPECT_TRUE(WaitResult(d));
    });
    EXPECT_EQ(result, kLoginResultOnline);
    EXPECT_EQ(Server("UserName"), "demo");
    char clear[32] = {};
    ASSERT_TRUE(DecryptSavedTextN(Server("SafePwd").c_str(), clear, sizeof(clear)));
    EXPECT_STREQ(clear, "demo");
    EXPECT_EQ(UserServerIni().find("Password=old"), std::string::npos);
    EXPECT_EQ(Server("Password", ""), "");
    EXPECT_EQ(Server("SavePass"), "1");
    EXPECT_EQ(Server("Protocol"), "2");
    EXPECT_EQ(Server("ISP"), "1");
    EXPECT_EQ(Server("PrivateCloud"), "1");
    EXPECT_EQ(dlgtest::F10Reloads(), std::vector<int>{1});
    // The login in protocol 2 with the digest of the typed password.
    const auto logins = sim().requests("info", 4);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].fields.at("user"), "demo");
    EXPECT_EQ(logins[0].fields.at("password"), calc::MD5Hex("demo", 4));
    // The status lines in order: the try, then the download steps to the last, the blocks and
    // the bond information.
    ASSERT_GE(dlg.lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(dlg.lines.begin(), dlg.lines.begin() + 4),
              (std::vector<std::string>{"", "尝试连接 good1", "good1 登录中: 更新市场设置", "good1 登录中: 更新市场元数据"}));
    EXPECT_EQ(std::vector<std::string>(dlg.lines.end() - 2, dlg.lines.end()),
              (std::vector<std::string>{"good1 登录中: 更新板块设置", "good1 登录中: 更新债券信息"}));
    for (size_t i = 2; i < dlg.lines.size(); ++i) EXPECT_EQ(dlg.lines[i].rfind("good1 登录中: 更新", 0), 0u) << i;
    // The web-news list was fetched on a thread of its own.
    EXPECT_TRUE(plat::test::pumpUntil([] { return dlgtest::WebNewsDownloads().load() == 1; }, 60000));
    EXPECT_EQ(dlg.loginThread, nullptr);
}

TEST_F(LoginDialogSimTest, NotRememberedThePasswordStaysInMemoryOnly) {
    Servers({"good1"});
    LoginAccountRecord account;
    std::memset(&account, 'z', sizeof(account));
    int flagInside = -1;
    plat::test::expectModal<TClientRight>([&](TClientRight& d) {
        flagInside = ModalDialogOpen;
        d.Label1Click(d.Label1);  // remember off
        ASSERT_FALSE(d.CheckBox1->Checked());
        TypeLogin("demo", "demo");
        EXPECT_TRUE(WaitResult(d));
    });
    EXPECT_EQ(ShowLoginDialog(nullptr, 0, account), kLoginResultOnline);
    EXPECT_EQ(flagInside, 1);
    EXPECT_EQ(ModalDialogOpen, 0);
    // The main window's record has the account and the password that only memory holds.
    EXPECT_EQ(std::string(account.name, 16), std::string("demo") + std::string(12, '\0'));
    EXPECT_EQ(std::string(account.password, 16), std::string("demo") + std::string(12, '\0'));
    EXPECT_EQ(Server("SavePass"), "0");
    EXPECT_EQ(UserServerIni().find(EncryptSavedText("demo")), std::string::npos);
    // The store still answers the login and the main window.
    char clear[32] = {};
    ASSERT_TRUE(DecryptSavedTextN(Server("SafePwd").c_str(), clear, sizeof(clear)));
    EXPECT_STREQ(clear, "demo");
    RecordingLoginDialog next(0);
    EXPECT_EQ(next.Edit1->Text(), "");
    EXPECT_EQ(next.Edit2->Text(), "");
}

TEST_F(LoginDialogSimTest, ADeadFirstServerFailsOverToTheNext) {
    Servers({"dead1", "good1"}, "联通", 1);
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        TypeLogin("demo", "demo");
        EXPECT_TRUE(WaitResult(d));
    });
    EXPECT_EQ(result, kLoginResultOnline);
    EXPECT_EQ(dlg.backupServersLeft, 4);
    EXPECT_EQ(Server("Address"), "127.0.0.1");
    EXPECT_NE(std::find(dlg.lines.begin(), dlg.lines.end(), "尝试连接 good1"), dlg.lines.end());
    EXPECT_EQ(sim().requests("info", 4).size(), 1u);
    EXPECT_EQ(Server("ISP"), "2");
    EXPECT_EQ(Server("PrivateCloud"), "0");
    EXPECT_EQ(dlgtest::F10Reloads(), (std::vector<int>{2, 2}));
}

TEST_F(LoginDialogSimTest, AFixedServerTheLibraryCannotGiveLeavesThePreviousSettings) {
    Servers({"good1"});
    SetServer("LockedOnServer", "nosuch");
    SetServer("UserName", "demo");
    SetServer("SafePwd", EncryptSavedText("demo"));
    RecordingLoginDialog dlg(0);
    EXPECT_EQ(Run(dlg, [&](RecordingLoginDialog& d) {
                  d.Edit1->SetText("");
                  d.Edit2->SetText("");
                  TypeLogin("nobody", "other");
                  EXPECT_TRUE(WaitResult(d));
              }),
              kLoginResultOnline);
    EXPECT_NE(std::find(dlg.lines.begin(), dlg.lines.end(), "提示: 无可用服务器"), dlg.lines.end());
    // Nothing was saved for the login: the previous account went to the server.
    EXPECT_EQ(Server("UserName"), "demo");
    EXPECT_EQ(sim().requests("info", 4)[0].fields.at("user"), "demo");
    EXPECT_EQ(sim().requests("info", 4).size(), 1u);
}

TEST_F(LoginDialogSimTest, AnUnansweredLoginTimesOutAndFailsOver) {
    Servers({"good1", "good2"});
    ASSERT_EQ(sim().add_rule("info code=4 times=1 -> stall"), "");
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        TypeLogin("demo", "demo");
        ASSERT_TRUE(plat::test::pumpUntil([&] { return sim().requests("info", 4).size() == 1; }, 60000));
        plat::test::vclAdvance(4900, 100);
        EXPECT_NE(d.StatusLine().rfind("连接服务器超时", 0), 0u);
        plat::test::vclAdvance(200, 100);
        const bool timedOut = std::find(d.lines.begin(), d.lines.end(), "连接服务器超时") != d.lines.end();
        EXPECT_TRUE(timedOut);
        EXPECT_TRUE(WaitResult(d));
    });
    EXPECT_EQ(result, kLoginResultOnline);
    EXPECT_EQ(dlg.backupServersLeft, 4);
    EXPECT_EQ(sim().requests("info", 4).size(), 2u);
}

TEST_F(LoginDialogSimTest, AllServersDeadGivesUpAfterTheConfiguredFailOversEachTime) {
    Servers({"dead1", "dead2", "dead3"});
    SetServer("BackupServerCount", "2", "Option");
    ConfigureMgr::GetInstance()->ClearCache();
    RecordingLoginDialog dlg(0);
    // Failed logins so far: the first one and one per fail-over.
    auto failures = [&] {
        return std::count_if(dlg.lines.begin(), dlg.lines.end(),
                             [](const std::string& l) { return l.rfind("登录 dead", 0) == 0; });
    };
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        plat::test::expectMessageBox(Match(kGiveUp, "错误", win::MB_ICONERROR | win::MB_TOPMOST, ~0u), win::IDOK);
        TypeLogin("demo", "demo");
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
        EXPECT_EQ(failures(), 3);
        EXPECT_EQ(d.StatusLine(), "所有服务器的连接尝试均已失败");
        EXPECT_EQ(d.backupServersLeft, 2);
        // Two again the next time.
        plat::test::expectMessageBox(Match(kGiveUp, "错误"), win::IDOK);
        d.Button1Click(d.Button1);
        ASSERT_TRUE(plat::test::pumpUntil([&] { return plat::test::shownBoxes().size() == 2; }, 60000));
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(failures(), 6);
        d.XPButton5->Click();
    });
    EXPECT_EQ(result, kLoginResultQuit);
    EXPECT_NE(std::find(dlg.lines.begin(), dlg.lines.end(), "尝试连接 dead3"), dlg.lines.end());
}

// A server that is reached and answers the login with nonsense: the give-up box says so
// rather than blaming the network.
TEST_F(LoginDialogSimTest, AServerAnsweringNonsenseGivesUpWithATextAboutTheAnswer) {
    SetServer("UserName", "demo");
    SetServer("SafePwd", EncryptSavedText("demo"));
    ASSERT_EQ(sim().add_rule("info code=4 -> reply 264D0100040000000000AABBCCDD"), "");
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        plat::test::expectMessageBox(Match("服务器已连接，但其登录回应无法识别。", "错误"), win::IDOK);
        d.Edit2->SetFocus();
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        ASSERT_TRUE(plat::test::pumpUntil([&] { return plat::test::shownBoxes().size() == 1; }, 60000));
        ASSERT_TRUE(WaitIdle(d));
        d.XPButton5->Click();
    });
    EXPECT_EQ(result, kLoginResultQuit);
}

TEST_F(LoginDialogSimTest, AskingFirstAndAnsweringNoGivesUpAtOnce) {
    Servers({"dead1", "good1"});
    SetServer("AutoChangeServer", "0", "Option");
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        plat::test::expectMessageBox(Match("登录失败，是否尝试其它服务器？", "错误"), win::IDNO);
        plat::test::expectMessageBox(Match(kGiveUp, "错误"), win::IDOK);
        TypeLogin("demo", "demo");
        ASSERT_TRUE(plat::test::pumpUntil([&] { return plat::test::shownBoxes().size() == 2; }, 60000));
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(d.backupServersLeft, 5);
        d.XPButton5->Click();
    });
    EXPECT_EQ(result, kLoginResultQuit);
    EXPECT_TRUE(sim().requests("info", 4).empty());
}

TEST_F(LoginDialogSimTest, ARefusedAccountShowsTheServersTextAndEnablesTheInput) {
    Servers({"good1", "good2"});
    std::vector<std::string> reported;
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        TypeLogin("expired", "demo");
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(d.StatusLine(), "登录 good1 出错: 账户已过期");
        EXPECT_FALSE(d.Edit1->ReadOnly());
        EXPECT_EQ(d.backupServersLeft, 5);
        d.XPButton5->Click();
    });
    EXPECT_EQ(result, kLoginResultQuit);
    // Not reported unusable: the next choice is the same server.
    void* server = GetSmiTable().SMI_CreateRTDataSvrObj();
    ASSERT_EQ(GetSmiTable().SMI_ReqRTDataSvr("", server), 0);
    EXPECT_STREQ(static_cast<char*>(server) + smi::kSvrIdOffset, "good1");
    GetSmiTable().SMI_FreeRTDataSvrObj(server);
}

TEST_F(LoginDialogSimTest, OfflineAndQuitDuringAHungLogin) {
    Servers({"good1"});
    {
        RecordingLoginDialog dlg(0);
        EXPECT_EQ(Run(dlg, [](RecordingLoginDialog& d) { d.XPButton2->Click(); }), kLoginResultOffline);
    }
    {
        RecordingLoginDialog dlg(1);
        EXPECT_EQ(Run(dlg, [](RecordingLoginDialog& d) { d.XPButton2->Click(); }), kLoginResultQuit);
    }
    ASSERT_EQ(sim().add_rule("info code=4 -> stall"), "");
    RecordingLoginDialog dlg(0);
    double took = 0;
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        TypeLogin("demo", "demo");
        ASSERT_TRUE(plat::test::pumpUntil([&] { return sim().requests("info", 4).size() == 1; }, 60000));
        // A second start while the first login runs is ignored.
        d.Button1Click(d.Button1);
        EXPECT_EQ(sim().requests("info", 4).size(), 1u);
        // Offline is disabled while working; quit always works.
        EXPECT_FALSE(d.XPButton2->Enabled());
        // The quit closes the dialog in the pump, and the close ends the login thread by
        // closing its socket: timed from the click to the thread's end, which must not wait on
        // the stalled login (the dialog's own time-out for it is 5 s).
        const double start = HostMs();
        d.XPButton5->Click();
        plat::test::vclPump(50);
        took = HostMs() - start;
        EXPECT_EQ(d.loginThread, nullptr);
    });
    EXPECT_EQ(result, kLoginResultQuit);
    EXPECT_LT(took, 4000.0);  // short of the 5 s, with room for a loaded machine
    EXPECT_EQ(dlg.loginThread, nullptr);
    EXPECT_EQ(InfoClient.load(), nullptr);
}

}  // namespace

namespace {

TEST_F(LoginDialogSimTest, WithoutTheLibraryTheInputStaysButASecondLoginIsNotStarted) {
    SetServer("UserName", "demo");
    SetServer("SafePwd", EncryptSavedText("demo"));
    ASSERT_EQ(sim().add_rule("info code=4 times=1 -> stall"), "");
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        d.Edit2->SetFocus();
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        ASSERT_TRUE(plat::test::pumpUntil([&] { return sim().requests("info", 4).size() == 1; }, 60000));
        EXPECT_TRUE(d.Button1->Enabled());
        LoginThread* first = d.loginThread;
        plat::test::key(win::VK_RETURN);
        plat::test::vclPump();
        EXPECT_EQ(d.loginThread, first);
        // The time-out ends the hung login; its failure (no library: no fail-over) leaves
        // the dialog idle, and only then does Enter start the next login.
        plat::test::expectMessageBox(Match(kGiveUp, "错误"), win::IDOK);
        plat::test::vclAdvance(5100, 100);
        ASSERT_TRUE(WaitIdle(d));
        EXPECT_EQ(sim().requests("info", 4).size(), 1u);
        EXPECT_EQ(d.StatusLine(), "所有服务器的连接尝试均已失败");
        for (int i = 0; i < 2; ++i) {  // the focus is back on the account: Enter moves on, then logs in
            plat::test::key(win::VK_RETURN);
            plat::test::vclPump();
        }
        EXPECT_TRUE(WaitResult(d));
    });
    EXPECT_EQ(result, kLoginResultOnline);
    EXPECT_EQ(sim().requests("info", 4).size(), 2u);
    // No server names without the library.
    EXPECT_NE(std::find(dlg.lines.begin(), dlg.lines.end(), "尝试连接 "), dlg.lines.end());
}

}  // namespace

namespace {

// The whole login as the main window runs it: the download sequence and the market loading
// on the login thread, their progress on the status line.
TEST_F(LoginDialogSimTest, TheWholeLoginShowsTheMarketSynchronisation) {
    Servers({"good1"});
    const MarketLoadSteps saved = GetMarketLoadSteps();
    InstallQuoteClientLoadSteps();
    frame_->syncSystemData = [](TNormalClnt& client, win::HWND window) { return SyncSystemData(client, window); };
    std::unique_ptr<TDataIO> io;
    frame_->loadMarkets = [&](win::HWND window) {
        io = std::make_unique<TDataIO>(window);
        return g_DataLoadStatus.load();
    };
    RecordingLoginDialog dlg(0);
    const int result = Run(dlg, [&](RecordingLoginDialog& d) {
        TypeLogin("demo", "demo");
        EXPECT_TRUE(WaitResult(d, 30000));
    });
    EXPECT_EQ(result, kLoginResultOnline);
    ASSERT_GT(GetMarketCount(), 0u);
    const std::string first = std::string("good1 登录中: 同步 ") + GetMarket(0)->ShortName() + " 信息";
    EXPECT_NE(std::find(dlg.lines.begin(), dlg.lines.end(), first), dlg.lines.end()) << first;
    io.reset();
    SetMarketLoadSteps(saved);
}

}  // namespace
