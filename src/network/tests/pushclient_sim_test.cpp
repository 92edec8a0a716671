// The push client against the simulator: the re-login hand-over after a lost push link (the
// pair installed only by the main thread's handler), late pairs, a stop during a hung push
// connect, the rights byte of the login, and a subscription whose snapshots fill the records.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstring>
#include <sstream>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/connect_login.h"
#include "network/login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/relogin.h"
#include "plat/plat_test.h"
#include "support/host_sockets.h"
#include "network/pushlog.h"
#include "public/filehelpers.h"
#include "support/login_env.h"
#include "support/sync_env.h"

namespace {

// Runs one re-login attempt of the running attempt number `current` (the thread's own
// unless told otherwise) until the main window got its outcome.
win::UINT Attempt(LoginEnv& env, ReLoginThread& thread, bool current = true) {
    env.frame().reloginAttempt = current ? thread.attempt() : 0;
    EXPECT_EQ(thread.Start(), 1);
    EXPECT_TRUE(env.WaitFor(env.mainWindow(), {UM_LOGIN_CONNECTED, UM_LOGIN_FAILED}, 60000));
    thread.Stop();
    EXPECT_TRUE(plat::test::pumpPending());
    for (const RecordedMessage& m : env.Received(env.mainWindow()))
        if (m.msg == UM_LOGIN_CONNECTED || m.msg == UM_LOGIN_FAILED) return m.msg;
    return 0;
}

int LinkLost(const LoginEnv& env, win::WPARAM wParam, win::LPARAM lParam) {
    int n = 0;
    for (const RecordedMessage& m : env.Received(env.mainWindow()))
        n += m.msg == UM_LINK_LOST && m.wParam == wParam && m.lParam == lParam;
    return n;
}

std::vector<uint64_t> PushConnections(LoginEnv& env) {
    std::istringstream in(env.sim().command("push conns"));
    std::string ok;
    in >> ok;
    std::vector<uint64_t> out;
    for (uint64_t id; in >> id;) out.push_back(id);
    return out;
}

// The push connections the server serves, once it serves `n`: the client connects and sends
// its login without waiting for an answer, so the server may not have taken the connection
// when the attempt has ended.
std::vector<uint64_t> PushConnectionsOnce(LoginEnv& env, size_t n) {
    plat::test::pumpUntil([&] { return PushConnections(env).size() == n; }, 60000);
    return PushConnections(env);
}

// The main window's part of a lost link: both clients closed and deleted.
void DropBothClients() {
    DropCurrentInfoClient();
    TRealDataClnt* push = nullptr;
    {
        MyLock lock(CurrentClientsMutex());
        push = PushClient.exchange(nullptr);
    }
    delete push;
}

TEST(PushReloginSim, ALostPushLinkEndsInAReloginWhosePairOnlyTheMainThreadInstalls) {
    LoginEnv env;
    {
        ReLoginThread first;
        env.Clear();
        ASSERT_EQ(Attempt(env, first), UM_LOGIN_CONNECTED);
    }
    TRealDataClnt* push = PushClient.load();
    ASSERT_NE(push, nullptr);
    ASSERT_TRUE(push->IsOpen());
    EXPECT_EQ(UserRightsByte(), 13);

    // The server drops the push link: WM_USER+1503 (0, 1).
    env.Clear();
    const std::vector<uint64_t> conns = PushConnectionsOnce(env, 1);
    ASSERT_EQ(conns.size(), 1u);
    ASSERT_EQ(env.sim().command("push close " + std::to_string(conns[0])), "OK");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return LinkLost(env, 0, 1) == 1; }, 60000));
    EXPECT_FALSE(push->IsOpen());
    DropBothClients();
    ClearLoginRights();
    std::memset(g_LoginBlock5, 0, sizeof(g_LoginBlock5));

    // One market of the world in the table, in a state no server sends (the new push link's
    // state items may set it too once its events run on this thread).
    MARKETINFO& mi = g_MarketInfos[0];
    std::memset(&mi, 0, sizeof mi);
    mi.marketId = env.world().markets.front().id;
    mi.capacity = 4;
    std::strcpy(mi.shortName, "M0");
    g_Markets[0] = new TMarketData(0, mi);
    g_Markets[0]->status = 77;
    g_MarketCount = 1;

    // The new pair: nothing of it is current, and no table is written, until the handler runs.
    bool checked = false;
    env.onPairArrived = [&] {
        checked = true;
        EXPECT_EQ(InfoClient.load(), nullptr);
        EXPECT_EQ(PushClient.load(), nullptr);
        EXPECT_EQ(UserRightsByte(), 0);
        EXPECT_EQ(GetQuoteDataRequests(), nullptr);
    };

    ReLoginThread second;
    env.Clear();
    ASSERT_EQ(Attempt(env, second), UM_LOGIN_CONNECTED);
    EXPECT_TRUE(checked);
    EXPECT_EQ(env.frame().pairsInstalled.load(), 2);
    TNormalClnt* info = InfoClient.load();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(PushClient.load(), nullptr);
    EXPECT_TRUE(PushClient.load()->IsOpen());
    EXPECT_EQ(UserRightsByte(), 13);
    EXPECT_EQ(g_LoginSessionNumber.load(), PushClient.load()->sessionNumber());
    EXPECT_EQ(GetQuoteDataRequests(), info);
    EXPECT_EQ(PushConnectionsOnce(env, 1).size(), 1u);
    EXPECT_NE(g_Markets[0]->status, 77);
    env.onPairArrived = nullptr;
    DestroyAllMarkets();

}

TEST(PushReloginSim, APairOfAnAttemptThatEndedIsDeletedQuietly) {
    LoginEnv env;
    // The server has taken the push login before the pair goes.
    env.onPairArrived = [&] {
        EXPECT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("push", 103).size() == 1; }, 60000));
    };
    ReLoginThread thread;
    env.Clear();
    ASSERT_EQ(Attempt(env, thread, false), UM_LOGIN_CONNECTED);
    EXPECT_EQ(env.frame().pairsDeleted.load(), 1);
    EXPECT_EQ(env.frame().installs.load(), 0);
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(PushClient.load(), nullptr);
    EXPECT_FALSE(thread.holdsClients());
    // Once the server saw both links close, whatever they posted on the way out is queued.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return PushConnections(env).empty(); }, 60000));
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_EQ(LinkLost(env, 0, 0) + LinkLost(env, 0, 1), 0);
    env.onPairArrived = nullptr;
}

TEST(PushReloginSim, StopDuringAHungPushConnectReturnsAtOnce) {
    LoginEnv env;
    // A relay that takes the connection and never answers, switched on for the push login
    // only (the quote login has already run when the push client is made).
    uint16_t relayPort = 0;
    const int relay = BindLoopbackTcp(&relayPort);
    ASSERT_GE(relay, 0);
    env.frame().onPushCreated = [&] {
        ConfigureMgr* config = ConfigureMgr::GetInstance();
        config->WriteInt(13, "ProxyServer", "ZevorUde", 1);
        config->WriteString(13, "Server", "GC", "127.0.0.1");
        config->WriteInt(13, "Server", "GCPort", relayPort);
    };
    ReLoginThread thread;
    env.frame().reloginAttempt = thread.attempt();
    env.Clear();
    ASSERT_EQ(thread.Start(), 1);
    // The push client's connection waits at the relay.
    pollfd pending{relay, POLLIN, 0};
    ASSERT_TRUE(plat::test::pumpUntil([&] { return ::poll(&pending, 1, 0) == 1; }, 60000));
    const int peer = ::accept(relay, nullptr, nullptr);
    char connect[55];
    ASSERT_EQ(::recv(peer, connect, sizeof(connect), MSG_WAITALL), 55);
    // Stop closes the hung socket rather than waiting on it (the relay never answers, so a
    // wait would never end): the bound only tells an end from a hang, on a loaded machine too.
    const int64_t start = HostMs();
    thread.Stop();
    EXPECT_LT(HostMs() - start, 10000);
    EXPECT_TRUE(env.WaitFor(env.mainWindow(), UM_LOGIN_FAILED, 60000));
    EXPECT_EQ(env.frame().installs.load(), 0);
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(PushClient.load(), nullptr);
    ::close(peer);
    ::close(relay);
}

TEST(PushPathsSim, ThePushLoginGoesDirectThroughTheRelayOrThroughAProxy) {
    struct Row {
        const char* name;
        int relay;            // ZevorUde
        const char* relayHost;
        int proxy;            // UseProxy
        const char* relayMode;
        const char* proxyKey;  // a proxy setting of the simulator's for this row ("" none)
        const char* proxyValue;
        bool ok;
        const char* error;
    };
    const Row rows[] = {
        {"direct", 0, "", 0, "ok", "", "", true, ""},
        {"relay", 1, "127.0.0.1", 0, "ok", "", "", true, ""},
        {"SOCKS5", 0, "", 1, "ok", "", "", true, ""},
        {"SOCKS4", 0, "", 2, "ok", "", "", true, ""},
        {"HTTP CONNECT", 0, "", 3, "ok", "", "", true, ""},
        // The same paths refused on the way show that they were taken.
        {"relay answering HTTP/1.1", 1, "127.0.0.1", 0, "http11", "", "", false, "认证失败，无法通过绿色通道中转。"},
        {"SOCKS5 refusing the target", 0, "", 1, "ok", "rep", "5", false, "通过代理连接服务器失败。"},
        {"HTTP proxy refusing the target", 0, "", 3, "ok", "http", "403", false, "通过代理连接服务器失败。"},
    };
    LoginEnv env;
    TNormalClnt info;
    ASSERT_EQ(LoginToServer(info, nullptr), 0) << info.errorText();
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.sim().relay_mode(row.relayMode);
        env.sim().proxy_set("method", "00");
        env.sim().proxy_set("http", "200");
        env.sim().proxy_set("rep", "");
        if (*row.proxyKey) env.sim().proxy_set(row.proxyKey, row.proxyValue);
        config->WriteInt(13, "ProxyServer", "ZevorUde", row.relay);
        config->WriteString(13, "Server", "GC", row.relayHost);
        config->WriteInt(13, "Server", "GCPort", env.sim().ports().relay);
        config->WriteInt(13, "ProxyServer", "UseProxy", row.proxy);
        config->WriteString(13, "ProxyServer", "Address", "127.0.0.1");
        config->WriteInt(13, "ProxyServer", "Port", env.sim().ports().proxy);
        config->ClearCache();
        const size_t logins = env.sim().requests("push", 103).size();
        TRealDataClnt push;
        char name[16];
        PushLoginUserName(name);
        EXPECT_EQ(push.ConnectAndLogin(name), row.ok);
        EXPECT_STREQ(push.lastError(), row.error);
        if (row.ok) {
            EXPECT_TRUE(push.IsOpen());
            EXPECT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("push", 103).size() == logins + 1; }, 60000));
        } else {
            EXPECT_FALSE(push.IsOpen());
        }
        push.Close();
    }
    config->WriteInt(13, "ProxyServer", "ZevorUde", 0);
    config->WriteInt(13, "ProxyServer", "UseProxy", 0);
    config->ClearCache();
    info.Close();
}

TEST(PushRightsSim, TheRightsByteOfTheLoginCarriesStopsAndConditionOrders) {
    struct Row {
        const char* user;
        bool rights;
    };
    LoginEnv env;
    for (const Row row : {Row{"demo", true}, Row{"nostops", false}}) {
        SCOPED_TRACE(row.user);
        env.SetServer("UserName", row.user);
        TNormalClnt client;
        ASSERT_EQ(LoginToServer(client, nullptr), 0) << client.errorText();
        EXPECT_EQ((UserRightsByte() & 4) != 0, row.rights);
        EXPECT_EQ((UserRightsByte() & 8) != 0, row.rights);
        client.Close();
    }
}

// The market loader's download steps of the quote client, for the test's lifetime.
class LoadStepsScope {
public:
    LoadStepsScope() : saved_(GetMarketLoadSteps()) { InstallQuoteClientLoadSteps(); }
    ~LoadStepsScope() { SetMarketLoadSteps(saved_); }

private:
    MarketLoadSteps saved_;
};

TEST(PushSubscriptionSim, SubscribedContractsGetTheirSnapshotsAndUpdates) {
    LoginEnv env;
    auto* info = new TNormalClnt;
    InstallInfoClient(info);
    ASSERT_EQ(LoginToServer(*info, nullptr), 0) << info->errorText();
    LoadStepsScope steps;
    std::unique_ptr<TDataIO> io = std::make_unique<TDataIO>(env.mainWindow());
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    ASSERT_TRUE(info->AsyncSelect());

    auto* push = new TRealDataClnt;
    InstallPushClient(push);
    char name[16];
    PushLoginUserName(name);
    ASSERT_TRUE(push->ConnectAndLogin(name));
    // Every contract of the first market with contracts, at most 300.
    std::set<STKMS> wanted;
    unsigned market = 0;
    for (; market < GetMarketCount() && wanted.empty(); ++market) {
        TMarketData* m = FindMarket(market);
        for (unsigned c = 0; m && c < m->contractCount && wanted.size() < 300; ++c) wanted.insert(STKMS(market, c));
    }
    --market;
    ASSERT_FALSE(wanted.empty());
    ASSERT_EQ(push->UpdateSubscription(wanted, false), 0);
    const REALDATA* first = FindMarket(market)->GetReal(0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return first->prevClose != 0 || first->lastPrice != 0; }, 60000));
    env.sim().advance(3000);
    EXPECT_TRUE(plat::test::pumpPending());
    // The server records each packet as it reads it: wait for all of them, then count.
    const size_t packets = 1 + (wanted.size() + 127) / 128;
    plat::test::pumpUntil([&] { return env.sim().requests("push", 105).size() >= packets; }, 60000);
    const auto subs = env.sim().requests("push", 105);
    ASSERT_EQ(subs.size(), packets);
    // Half of them dropped: the remove packets (at most 128 contracts each), and nothing else.
    std::set<STKMS> half;
    for (const STKMS& s : wanted)
        if (s.contractIndex % 2 == 0) half.insert(s);
    ASSERT_EQ(push->UpdateSubscription(half, true), 0);
    // The server records each packet as it reads it: wait for all of them, not the first.
    const size_t removes = (wanted.size() - half.size() + 127) / 128;
    plat::test::pumpUntil([&] { return env.sim().requests("push", 105).size() >= subs.size() + removes; }, 60000);
    const auto after = env.sim().requests("push", 105);
    EXPECT_EQ(after.size(), subs.size() + removes);
    EXPECT_TRUE(push->IsOpen());

    InstallPushClient(nullptr);
    delete push;
    io.reset();
    InstallInfoClient(nullptr);
    delete info;
    DestroyAllMarkets();
}

TEST(PushLatencySim, TheGotzProbeOfTheReplayModeWritesTheLatencyFile) {
    zqsim::Config cfg;
    cfg.replay = "quotes=20,contracts=1,batch=4,latency=50";
    SyncEnv env(cfg);
    TNormalClnt::SetMainWindow(env.window());
    auto* info = new TNormalClnt;
    InstallInfoClient(info);
    ASSERT_EQ(LoginToServer(*info, nullptr), 0) << info->errorText();
    LoadStepsScope steps;
    auto io = std::make_unique<TDataIO>(nullptr);
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    TMarketData* test = FindMarketById(7000);
    ASSERT_NE(test, nullptr);
    const int gotz = test->FindContractIndex("GOTZ");
    ASSERT_GE(gotz, 0);

    SetLatencyCommandLine("zorq.exe /latency");
    auto* push = new TRealDataClnt;
    char name[16];
    PushLoginUserName(name);
    ASSERT_TRUE(push->ConnectAndLogin(name));
    // The replay's quotes go to the first contract subscribed (of market 0), the probe to GOTZ.
    ASSERT_NE(test->marketIndex, 0);
    ASSERT_EQ(push->UpdateSubscription({STKMS(0, 0), STKMS(test->marketIndex, uint16_t(gotz))}, false), 0);
    std::string csv;
    auto lines = [&] {
        csv.clear();
        ReadWholeFile(LatencyCsvPath(), csv);
        return std::count(csv.begin(), csv.end(), '\n');
    };
    ASSERT_TRUE(plat::test::pumpUntil([&] { return lines() >= 3; }, 60000)) << csv;
    // Each line: local h, m, s, ms, the probe's sequence and connection, the server's h, m, s, ms.
    unsigned lh, lm, ls, lms, sequence, sh, sm, ss, sms;
    int connection;
    // The last line is a probe (the first one comes from the contract's own snapshot).
    const size_t last = csv.rfind('\n', csv.size() - 2) + 1;
    ASSERT_EQ(std::sscanf(csv.c_str() + last, "%u, %u, %u, %u, %u, %d, %u, %u, %u, %u", &lh, &lm, &ls, &lms, &sequence,
                          &connection, &sh, &sm, &ss, &sms),
              10)
        << csv;
    EXPECT_GT(sequence, 0u);
    EXPECT_GT(connection, 0);
    EXPECT_LT(sh, 24u);
    EXPECT_LT(sm, 60u);
    EXPECT_LT(ss, 60u);
    EXPECT_LT(sms, 1000u);
    EXPECT_LT(lh, 24u);
    SetLatencyCommandLine(nullptr);

    delete push;
    io.reset();
    InstallInfoClient(nullptr);
    delete info;
}

}  // namespace
