// The quote links' life on the fake clock: a closed link, the automatic attempts every fifth
// second, the fail-over to the next listed server, the question when nothing is left, a kick,
// the resumption after a re-login, the manual disconnect; the server clock's day change and
// the forced restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/reply.h"
#include "network/relogin.h"
#include "network/servermgr.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/alarm.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace vcl;
using plat::test::Match;

namespace {

using Calls = std::vector<std::string>;

const char kQuestion[] = "网络故障，与服务器的连接已断开。是否重新连接？  ";

// The main window with two stand-in links: present or gone as the test says; dropping them,
// re-login attempts and the speed tester recorded.
class LinkFrame : public TMFrame {
public:
    LinkFrame() : TMFrame(Application) {}
    bool HasInfoClient() override { return info; }
    bool HasPushClient() override { return push; }
    void DropClients() override {
        Hub("DropClients");
        info = push = false;
    }
    void StartReLoginAttempt() override { Hub("ReLoginAttempt"); }
    void LaunchSpeedTester() override { Hub("SpeedTester"); }
    void SendPushHeartbeat() override { ++pushProbes; }
    void SendInfoHeartbeat() override {}
    PushWatch WatchPush(uint32_t, uint32_t) override { return watch; }
    void CloseDeadPushLink() override { Hub("CloseDeadPushLink"); }
    bool info = true;
    bool push = true;
    PushWatch watch;  // what the dead-link watch reads of the push link
    int pushProbes = 0;
};

class ShellLink : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock(0, 1000);
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        tree_.makeDir("cfg");
        HousekeepingTicks = UpdateCheckTicks = 0;
        LastServerTime = 0;
        frame_ = new LinkFrame;
        frame_->Timer2->SetEnabled(false);
    }
    void TearDown() override {
        delete frame_;
        DestroyAllMarkets();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        ConfigureMgr::ReleaseInstance();
        plat::test::restoreHostClock();
    }
    void ServerIni(const char* key, const char* value) {
        ConfigureMgr::GetInstance()->WriteString(13, "Option", key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // n seconds of Timer1 with the posted messages handled; the calls with their tick.
    Calls Seconds(int n) {
        Calls all;
        for (int i = 0; i < n; ++i) {
            frame_->ClearHubTrace();
            plat::test::advanceClock(1000);
            frame_->Timer1Timer(nullptr);
            EXPECT_TRUE(plat::test::pumpPending());
            for (const std::string& c : frame_->HubTrace()) all.push_back(std::to_string(HousekeepingTicks) + " " + c);
        }
        return all;
    }
    Calls Send(win::UINT msg, win::WPARAM w, win::LPARAM l) {
        frame_->ClearHubTrace();
        win::SendMessageA(frame_->Handle(), msg, w, l);
        return frame_->HubTrace();
    }
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    LinkFrame* frame_ = nullptr;
};

TEST_F(ShellLink, TheArmedCountIsReconnectCounterButAtLeastTwo) {
    struct Row {
        const char* counter;
        int armed;
    };
    const Row rows[] = {{nullptr, 12}, {"5", 5}, {"2", 2}, {"1", 2}, {"0", 2}, {"-3", 2}};
    for (const Row& r : rows) {
        if (r.counter) ServerIni("ReconnectCounter", r.counter);
        frame_->ArmReconnect();
        EXPECT_EQ(frame_->ReconnectLeft, r.armed) << (r.counter ? r.counter : "none");
        EXPECT_TRUE(frame_->ReconnectJustArmed());
    }
}

TEST_F(ShellLink, ALostLinkIsTriedAgainEveryFifthSecondThenTheQuestion) {
    ServerIni("ReconnectCounter", "3");
    ServerIni("BackupServerCount", "0");
    frame_->ArmReconnect();
    HousekeepingTicks = 2;
    EXPECT_EQ(Send(UM_LINK_LOST, 0, 0), (Calls{"LinkLost 0", "DropClients"}));
    // The first attempt the next second, with the speed tester; then every fifth second
    // until the count is used; then the question (answered No: the links stay down).
    plat::test::expectMessageBox(Match(kQuestion, "错误"), win::IDNO);
    Calls calls = Seconds(15);
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.find("Heartbeat") != std::string::npos; }),
                calls.end());
    EXPECT_EQ(calls, (Calls{"3 SpeedTester", "3 ReLoginAttempt", "5 ReLoginAttempt", "10 ReLoginAttempt",
                            "15 LinkLost 1"}));
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    EXPECT_EQ(frame_->FailoverLeft, 0);
    EXPECT_EQ(frame_->LightHint, "未联机");
    EXPECT_TRUE(Seconds(10).empty());
}

TEST_F(ShellLink, TheQuestionsYesRunsTheConnectCommand) {
    frame_->ReconnectLeft = -1;
    // Yes reaches the connect command; with both stand-in links up it asks to disconnect.
    plat::test::expectMessageBox(Match(kQuestion, "错误"), win::IDYES);
    plat::test::expectMessageBox(Match("断开与服务器的连接？  ", "确认"), win::IDNO);
    EXPECT_EQ(Send(UM_LINK_LOST, 1, 0), (Calls{"LinkLost 1", "C1Click"}));
    EXPECT_FALSE(frame_->Quitting);
}

TEST_F(ShellLink, AKickShowsItsTextAndNothingLogsInAgain) {
    frame_->ArmReconnect();
    AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Make();
    ASSERT_NE(notice, nullptr);
    std::memset(notice->text, 'x', sizeof notice->text);  // no NUL: the text ends with the record
    plat::test::expectMessageBox(Match(std::string(sizeof notice->text, 'x'), "提示"), win::IDOK);
    EXPECT_EQ(Send(UM_LINK_LOST, kLinkLostKicked, reinterpret_cast<win::LPARAM>(notice.release())),
              (Calls{"LinkLost 2", "DropClients"}));
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    EXPECT_TRUE(Seconds(12).empty());
    // Without a record the fixed text.
    plat::test::expectMessageBox(Match("由于其他同名用户登录，您已被行情服务器断开。  ", "提示"), win::IDOK);
    Send(UM_LINK_LOST, kLinkLostKicked, 0);
}

TEST_F(ShellLink, ExhaustedAttemptsFailOverToTheNextListedServer) {
    tree_.writeFile("bin/SvrMgr.ini",
                    "[Groups]\r\nCount=1\r\n[Group1]\r\nName=主站\r\nISP=电信\r\nKind=2\r\nServers=s1,s2\r\n"
                    "[Server s1]\r\nAddress=127.0.0.1\r\nPort=7001\r\n[Server s2]\r\nAddress=127.0.0.2\r\nPort=7002\r\n");
    ASSERT_TRUE(frame_->BindServerManager());
    GetSmiTable().SMI_CheckIntoRTDataSvr("s1");
    frame_->info = frame_->push = false;
    frame_->FailoverLeft = 2;
    frame_->ReconnectLeft = -1;
    EXPECT_EQ(Send(UM_LINK_LOST, 1, 0), (Calls{"LinkLost 1", "FailOver s1"}));
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->ClearCache();
    EXPECT_EQ(cfg->GetString(13, "Server", "Address", ""), "127.0.0.2");
    EXPECT_EQ(cfg->GetInt(13, "Server", "Port", 0), 7002);
    EXPECT_EQ(cfg->GetInt(13, "Server", "ISP", 0), 1);
    EXPECT_EQ(cfg->GetInt(13, "Server", "PrivateCloud", 0), 1);
    EXPECT_EQ(frame_->ReconnectLeft, 1);
    EXPECT_EQ(frame_->FailoverLeft, 1);
    // One attempt on it at the next fifth second.
    HousekeepingTicks = 0;
    EXPECT_EQ(Seconds(5), (Calls{"5 ReLoginAttempt"}));
    EXPECT_EQ(frame_->ReconnectLeft, 0);
    TMFrame::FinalizeServerManager();
}

// The server lists of the fail-over cases: one server, or two.
const char kOneServer[] =
    "[Groups]\r\nCount=1\r\n[Group1]\r\nName=主站\r\nISP=电信\r\nKind=1\r\nServers=s1\r\n"
    "[Server s1]\r\nAddress=127.0.0.1\r\nPort=7001\r\n";
const char kTwoServers[] =
    "[Groups]\r\nCount=1\r\n[Group1]\r\nName=主站\r\nISP=电信\r\nKind=1\r\nServers=s1,s2\r\n"
    "[Server s1]\r\nAddress=127.0.0.1\r\nPort=7001\r\n[Server s2]\r\nAddress=127.0.0.2\r\nPort=7002\r\n";

Calls WithoutHeartbeats(Calls calls) {
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.find("Heartbeat") != std::string::npos; }),
                calls.end());
    return calls;
}

TEST_F(ShellLink, AFailOverThatCannotChangeServerAsksTheQuestion) {
    // One listed server, or both of two already tried: the question follows, never silence.
    struct Row {
        const char* list;
        bool secondTried;
    };
    for (const Row& r : {Row{kOneServer, false}, Row{kTwoServers, true}}) {
        SCOPED_TRACE(r.secondTried ? "two" : "one");
        tree_.writeFile("bin/SvrMgr.ini", r.list);
        ASSERT_TRUE(frame_->BindServerManager());
        GetSmiTable().SMI_CheckIntoRTDataSvr("s1");
        if (r.secondTried) {
            GetSmiTable().SMI_ReportSvrNotUsable("s2", 1);
        }
        frame_->info = frame_->push = false;
        frame_->FailoverLeft = 5;
        frame_->ReconnectLeft = -1;
        plat::test::expectMessageBox(Match(kQuestion, "错误"), win::IDNO);
        EXPECT_EQ(Send(UM_LINK_LOST, 1, 0), (Calls{"LinkLost 1", "FailOver s1"}));
        EXPECT_EQ(frame_->ReconnectLeft, -1);
        EXPECT_EQ(frame_->FailoverLeft, 5);
        EXPECT_EQ(frame_->LightHint, "未联机");
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        TMFrame::FinalizeServerManager();
    }
}

TEST_F(ShellLink, WithTwoServersEachGetsItsAttemptsThenTheQuestion) {
    tree_.writeFile("bin/SvrMgr.ini", kTwoServers);
    ASSERT_TRUE(frame_->BindServerManager());
    GetSmiTable().SMI_CheckIntoRTDataSvr("s1");
    ServerIni("ReconnectCounter", "2");
    ServerIni("BackupServerCount", "5");
    frame_->ArmReconnect();
    HousekeepingTicks = 2;
    Send(UM_LINK_LOST, 0, 0);
    plat::test::expectMessageBox(Match(kQuestion, "错误"), win::IDNO);
    const Calls calls = WithoutHeartbeats(Seconds(25));
    EXPECT_EQ(calls, (Calls{"3 SpeedTester", "3 ReLoginAttempt", "5 ReLoginAttempt", "10 LinkLost 1", "10 FailOver s1",
                            "15 ReLoginAttempt", "20 LinkLost 1", "20 FailOver s2"}));
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    EXPECT_EQ(frame_->FailoverLeft, 4);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    TMFrame::FinalizeServerManager();
}

TEST_F(ShellLink, LinksThatCloseSoonAfterEachLoginAreTriedLessOften) {
    // Each attempt logs in at once and the link closes right after (a push server that
    // closes on every subscription): the sequence's first attempts back off, doubling.
    frame_->ArmReconnect();
    Send(UM_LINK_LOST, 0, 0);
    int logins = 0;
    std::vector<int> at;
    for (int second = 1; second <= 60; ++second) {
        for (const std::string& c : Seconds(1)) {
            if (c.find("ReLoginAttempt") == std::string::npos) continue;
            ++logins;
            at.push_back(second);
            frame_->info = frame_->push = true;  // installed; then closed again
            frame_->ArmReconnect();
            Send(UM_LINK_LOST, 0, 0);
        }
    }
    EXPECT_LE(logins, 7);
    EXPECT_GE(logins, 4);
    ASSERT_GE(at.size(), 4u);
    EXPECT_EQ(at[0], 1);  // the first loss: at once, as always
    EXPECT_GE(at[1] - at[0], 2);
    EXPECT_GE(at[2] - at[1], 4);
    EXPECT_GE(at[3] - at[2], 8);
    // A link that stayed up a minute is tried again at once.
    frame_->info = frame_->push = true;
    frame_->ArmReconnect();
    plat::test::advanceClock(61000);
    Send(UM_LINK_LOST, 0, 0);
    EXPECT_EQ(frame_->ReconnectHoldMs(), 0u);
    const Calls next = WithoutHeartbeats(Seconds(1));
    EXPECT_EQ(next, (Calls{std::to_string(HousekeepingTicks) + " SpeedTester",
                           std::to_string(HousekeepingTicks) + " ReLoginAttempt"}));
}

TEST_F(ShellLink, TheResumptionResetsTheRecordsRearmsAndResubscribes) {
    testmarkets::Install({testmarkets::Info(2000, 1, "ZQF", 4, {testmarkets::Category(0)})});
    testmarkets::AddContract(0, "rb2505");
    g_Markets[0]->realData[0].lastPrice = 3500;
    frame_->ReconnectLeft = 0;
    EXPECT_EQ(Send(UM_RELOGIN_DONE, 0, 0), Calls{});  // no pair: nothing resumes
    frame_->ResumeAfterRelogin();
    EXPECT_EQ(frame_->HubTrace(), (Calls{"ResumeAfterRelogin", "UpdatePushSubscription 0"}));
    const int32_t last = g_Markets[0]->realData[0].lastPrice;  // a packed field
    EXPECT_EQ(last, 0);
    // A keep-alive behind the subscription; the attempts are armed again once it is answered.
    EXPECT_EQ(frame_->pushProbes, 1);
    EXPECT_TRUE(frame_->AwaitingLinkProof());
    EXPECT_EQ(frame_->ReconnectLeft, 0);
    frame_->watch.open = frame_->watch.expected = true;
    frame_->watch.answers = 1;
    frame_->ClearHubTrace();
    frame_->WatchLinks(win::GetTickCount());
    EXPECT_EQ(frame_->HubTrace(), Calls{"LinkProven"});
    EXPECT_FALSE(frame_->AwaitingLinkProof());
    EXPECT_EQ(frame_->ReconnectLeft, 12);
}

// The push link's keep-alive rule, as the info link's: probed when it delivered nothing for a
// third of the bound, closed as lost when the probe stays unanswered for the bound, the latter
// only while its server is expected to answer (it answered before, or a market is in session).
TEST_F(ShellLink, AQuietPushLinkIsProbedAndClosedWhenItsKeepAliveStaysUnanswered) {
    struct Row {
        bool quiet, pending, unanswered, expected;
        int probes;
        bool closed;
    } const rows[] = {
        {false, false, false, true, 0, false},  // frames keep coming
        {true, false, false, true, 1, false},   // quiet: a keep-alive
        {true, true, false, true, 0, false},    // one is on its way
        {true, true, true, true, 0, true},      // unanswered for the bound
        {true, true, true, false, 0, false},    // a server that never answers, out of session
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(&r - rows));
        frame_->watch = {};
        frame_->watch.open = true;
        frame_->watch.quiet = r.quiet;
        frame_->watch.pending = r.pending;
        frame_->watch.unanswered = r.unanswered;
        frame_->watch.expected = r.expected;
        frame_->pushProbes = 0;
        frame_->ClearHubTrace();
        frame_->WatchLinks(win::GetTickCount());
        EXPECT_EQ(frame_->pushProbes, r.probes);
        const Calls t = frame_->HubTrace();
        EXPECT_EQ(std::count(t.begin(), t.end(), "CloseDeadPushLink"), r.closed ? 1 : 0);
    }
}

// A re-login that brings back a push link which never answers its first keep-alive: closed after
// ResumeProofMs (a third of the bound, at least 5 s), one more attempt of the running sequence;
// the second such link ends the attempts with the question at the next fifth second. After the
// connect command the question comes at once. A link outside any session is not held to it.
TEST_F(ShellLink, LinksBroughtBackThatNeverAnswerEndTheAttemptsWithTheQuestion) {
    ServerIni("BackupServerCount", "0");
    ServerIni("LinkTimeout", "30");
    EXPECT_EQ(frame_->ResumeProofMs(), 10000u);
    ServerIni("LinkTimeout", "6");
    EXPECT_EQ(frame_->ResumeProofMs(), 5000u);
    frame_->watch.open = frame_->watch.expected = true;
    auto bringBack = [&] {
        frame_->info = frame_->push = true;
        frame_->ResumeAfterRelogin();
        frame_->watch.open = true;
    };
    auto unanswered = [&] {
        // Nothing before the bound, the close at it.
        plat::test::advanceClock(4999);
        frame_->ClearHubTrace();
        frame_->WatchLinks(win::GetTickCount());
        EXPECT_EQ(frame_->HubTrace(), Calls{});
        plat::test::advanceClock(1);
        frame_->WatchLinks(win::GetTickCount());
        EXPECT_EQ(frame_->HubTrace(), (Calls{"PushLinkUnproven", "CloseDeadPushLink"}));
        frame_->watch.open = false;
        return Send(UM_LINK_LOST, 0, 0);
    };
    frame_->ReconnectLeft = 7;  // a sequence under way
    bringBack();
    EXPECT_EQ(unanswered(), (Calls{"LinkLost 0", "DropClients", "UnprovenLinkLost 1"}));
    EXPECT_EQ(frame_->ReconnectLeft, 7);  // not armed again: the sequence goes on
    bringBack();
    EXPECT_EQ(unanswered(), (Calls{"LinkLost 0", "DropClients", "UnprovenLinkLost 2"}));
    EXPECT_EQ(frame_->ReconnectLeft, 0);
    plat::test::expectMessageBox(Match(kQuestion, "错误"), win::IDNO);
    HousekeepingTicks = 4;
    const Calls next = WithoutHeartbeats(Seconds(1));
    EXPECT_EQ(next, (Calls{"5 LinkLost 1"}));
    EXPECT_EQ(frame_->LightHint, "未联机");
    EXPECT_EQ(frame_->ReconnectLeft, -1);

    // After the connect command (no automatic attempts armed): the question at once.
    plat::test::expectMessageBox(Match(kQuestion, "错误"), win::IDNO);
    bringBack();
    const Calls lost = unanswered();
    EXPECT_EQ(lost, (Calls{"LinkLost 0", "DropClients", "UnprovenLinkLost 1"}));
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());

    // Out of session, from a server that never answered: back at once.
    frame_->watch.expected = false;
    bringBack();
    frame_->ClearHubTrace();
    frame_->WatchLinks(win::GetTickCount());
    EXPECT_EQ(frame_->HubTrace(), Calls{"LinkProven"});
    EXPECT_EQ(frame_->ReconnectLeft, 12);
}

TEST_F(ShellLink, TheConnectCommandDisconnectsAfterTheQuestion) {
    frame_->ArmReconnect();
    plat::test::expectMessageBox(Match("断开与服务器的连接？  ", "确认"), win::IDNO);
    frame_->ClearHubTrace();
    frame_->C1Click(nullptr);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"C1Click"}));
    EXPECT_EQ(frame_->ReconnectLeft, 12);
    plat::test::expectMessageBox(Match("断开与服务器的连接？  ", "确认"), win::IDYES);
    frame_->ClearHubTrace();
    frame_->C1Click(nullptr);
    EXPECT_EQ(frame_->HubTrace(), (Calls{"C1Click", "DropClients"}));
    EXPECT_EQ(frame_->ReconnectLeft, -1);
    EXPECT_EQ(frame_->LightState, 0);
    EXPECT_EQ(frame_->LightHint, "未联机");
}

TEST_F(ShellLink, TheBeijingMidnightOfTheServerClockRearmsTheAlarms) {
    struct Row {
        int before, after;  // minutes of the day, zone 0; -1: the first time after start
        bool rearmed;
    };
    const Row rows[] = {
        {-1, 16 * 60, false},          // the first server time never counts
        {15 * 60 + 59, 16 * 60, true},  // 23:59 -> 00:00 in Beijing
        {15 * 60 + 58, 16 * 60 + 1, true},
        {16 * 60, 16 * 60 + 1, false},
        {14 * 60 + 59, 15 * 60, false},  // 22:59 -> 23:00
        {15 * 60 + 30, 17 * 60, false},  // past 01:00: not hour 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.before) + " -> " + std::to_string(r.after));
        LastServerTime = 0;
        if (r.before >= 0) Send(UM_PUSH_PACKET, PushNoticeParam(0, kPushKindMarketTime), r.before);
        const Calls calls = Send(UM_PUSH_PACKET, PushNoticeParam(0, kPushKindMarketTime), r.after);
        EXPECT_EQ(calls, r.rearmed ? (Calls{"AlarmsRearmed", "UpdatePushSubscription 1"}) : Calls{});
        EXPECT_EQ(frame_->ServerTime, r.after);
        EXPECT_EQ(LastServerTime, static_cast<uint32_t>(r.after));
    }
}

// A re-login's new pair handed over just before the window closes (still in its queue): its
// clients and record are given back with the window, not left behind.
TEST_F(ShellLink, AReLoginPairStillQueuedAtTheCloseIsGivenBack) {
    // Stand-ins for both clients (a socket client each) that say when they are deleted.
    struct Watched : TNormalClnt {
        explicit Watched(bool* gone) : gone_(gone) {}
        ~Watched() override { *gone_ = true; }
        bool* gone_;
    };
    bool infoGone = false, pushGone = false;
    ClientPairRecord::Ptr pair = ClientPairRecord::Make();
    pair->info = new Watched(&infoGone);
    pair->push = new Watched(&pushGone);
    pair->nameHeads.resize(3);
    ASSERT_TRUE(ClientPairRecord::Post(frame_->Handle(), 0, pair));
    delete frame_;
    frame_ = nullptr;
    EXPECT_TRUE(infoGone);
    EXPECT_TRUE(pushGone);
}

TEST_F(ShellLink, TheForcedRestartClosesTheWindowForTheEntryToStartAgain) {
    plat::test::expectMessageBox(Match("因系统重要数据升级，客户端必须立刻重启，点击确定完成重启。", "提示"), win::IDOK);
    Send(UM_PUSH_PACKET, PushNoticeParam(2, kPushKindRestart), 0);
    EXPECT_TRUE(frame_->RestartPending);
    EXPECT_TRUE(frame_->Quitting);
}

}  // namespace
