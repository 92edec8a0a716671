#include "network/loginthread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "network/connect_login.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "public/utildata.h"
#include "support/login_env.h"

namespace {

constexpr win::UINT kTrying = 1704, kHandshake = 1705, kConnected = 1709, kDownload = 1707,
                    kComplete = 1703, kFailed = 1701;

using Codes = std::vector<win::UINT>;

// Runs a LoginThread for the env's dialog to its end (1703 or 1701) and returns the codes
// the dialog received.
Codes RunLogin(LoginEnv& env, uint8_t mode = 0) {
    env.Clear();
    LoginThread thread(env.dialog(), mode);
    EXPECT_EQ(thread.Start(), 1);
    EXPECT_TRUE(env.WaitFor(env.dialog(), {UM_LOGIN_COMPLETE, UM_LOGIN_FAILED}, 60000));
    thread.Stop();
    EXPECT_TRUE(plat::test::pumpPending());
    return env.Codes(env.dialog());
}

std::string Dsinfo(const LoginEnv& env) {
    return env.tree().exists("cfg/dsinfo.dat") ? env.tree().readFile("cfg/dsinfo.dat") : std::string();
}

uint32_t U32At(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (bytes.size() >= offset + 4) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(CommandLineServerTest, OnlySlashDWithAnAddressOverridesTheServer) {
    struct Row {
        std::vector<std::string> args;
        const char* server;
    };
    const Row rows[] = {
        {{"zq.exe", "/d", "127.0.0.2"}, "127.0.0.2"},
        {{"zq.exe", "/debug", "quote.example.cn"}, "quote.example.cn"},
        {{"zq.exe", "/d", "0"}, ""},
        {{"zq.exe", "/d"}, ""},
        {{"zq.exe", "-d", "127.0.0.2"}, ""},
        {{"zq.exe", "/D", "127.0.0.2"}, ""},
        {{"zq.exe", "/d", std::string(300, 'h')}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        const std::string got = CommandLineServer(row.args);
        if (row.server) EXPECT_EQ(got, row.server);
        else EXPECT_EQ(got, std::string(253, 'h'));
    }
    for (const char* text : {"127.0.0.1", "255.255.255.255", "0.0.0.0"}) EXPECT_TRUE(IsDottedIPv4(text)) << text;
    for (const char* text : {"", "127.0.0", "127.0.0.1.", "256.0.0.1", "1.2.3.4.5", "a.b.c.d", "1..2.3", "0127.0.0.1",
                             "quote.example.cn"})
        EXPECT_FALSE(IsDottedIPv4(text)) << text;
}

TEST(LoginThreadTest, LogsInDownloadsAndCachesTheAddresses) {
    LoginEnv env;
    UpdateDateStamp();
    env.SetServer("DirectIP", "127.0.0.9");
    const Codes codes = RunLogin(env);
    EXPECT_EQ(codes, (Codes{kTrying, kConnected, kDownload, kComplete}));
    const std::string record = Dsinfo(env);
    ASSERT_EQ(record.size(), 1970u);
    EXPECT_EQ(U32At(record, 1956), win::inet_addr("127.0.0.1"));
    EXPECT_EQ(U32At(record, 1960), g_LoginSessionNumber.load());
    EXPECT_NE(g_LoginSessionNumber.load(), 0u);
    EXPECT_EQ(env.Server("dsAddr"), "127.0.0.1");
    EXPECT_EQ(env.Server("DirectIP"), "");  // a stale cached address of another server goes
    EXPECT_EQ(env.Server("dsActual"), "127.0.0.1");
    ASSERT_NE(InfoClient.load(), nullptr);
    EXPECT_TRUE(InfoClient.load()->isAsync());
    EXPECT_EQ(env.frame().startCalls.load(), 1);
    EXPECT_GE(InfoClient.load()->serverTime.wYear, 2000);
    EXPECT_EQ(InfoClient.load()->serverTime.wSecond, 0);
}

// A server that does not answer the digest login, answers it with nonsense or closes: the
// password never goes out in clear (the server's recorded requests hold no old-form login);
// the login fails with its text. The old form is sent only when the settings ask for it.
TEST(LoginThreadTest, ABrokenReplyToTheDigestLoginNeverSendsThePasswordInClear) {
    struct Row {
        const char* user;  // proto1: the world's server that ignores the digest form
        const char* rule;
    };
    const Row rows[] = {
        {"proto1", nullptr},
        {nullptr, "info code=4 -> silent"},
        {nullptr, "info code=4 -> close"},
        {nullptr, "info code=4 -> reply 26ffffffffffffffffff00"},
        {nullptr, "info code=4 -> close-after 5"},
    };
    for (const Row& row : rows) {
        LoginEnv env;
        SCOPED_TRACE(row.rule ? row.rule : row.user);
        if (row.user) env.SetServer("UserName", row.user);
        if (row.rule) ASSERT_EQ(env.sim().add_rule(row.rule), "");
        const Codes codes = RunLogin(env);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), kFailed);
        EXPECT_GE(env.sim().requests("info", 4).size(), 1u);
        EXPECT_TRUE(env.sim().requests("info", 3).empty());
        EXPECT_EQ(env.Server("Protocol"), "2");
        EXPECT_EQ(InfoClient.load(), nullptr);
        if (!row.rule || std::string(row.rule).find("silent") != std::string::npos)
            EXPECT_EQ(env.Received(env.dialog()).back().text, kLoginTextNoDigestReply);
    }
    // The user's word: the settings choose the old form, which is then sent from the start.
    LoginEnv env;
    env.SetServer("UserName", "proto1");
    env.SetServer("Protocol", "1");
    EXPECT_EQ(RunLogin(env), (Codes{kTrying, kConnected, kDownload, kComplete}));
    EXPECT_TRUE(env.sim().requests("info", 4).empty());
    EXPECT_EQ(env.sim().requests("info", 3).size(), 1u);
}

TEST(LoginThreadTest, FollowsThreeRedirectsAndRefusesTheFourth) {
    LoginEnv env({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
    for (int hops = 1; hops <= 4; ++hops) {
        SCOPED_TRACE(hops);
        env.sim().clear_rules();
        for (int from = 1; from <= hops; ++from)
            ASSERT_EQ(env.sim().add_rule("info addr=127.0.0." + std::to_string(from) + " code=4 -> redirect 127.0.0." +
                                         std::to_string(from + 1)),
                      "");
        const size_t before = env.sim().requests("info", 4).size();
        const Codes codes = RunLogin(env);
        const auto logins = env.sim().requests("info", 4);
        const int followed = hops < 4 ? hops : 3;
        ASSERT_EQ(logins.size() - before, static_cast<size_t>(followed + 1));
        EXPECT_EQ(logins.back().identity, "127.0.0." + std::to_string(followed + 1));
        Codes expected{kTrying};
        expected.insert(expected.end(), static_cast<size_t>(followed), kHandshake);
        if (hops < 4) {
            expected.insert(expected.end(), {kConnected, kDownload, kComplete});
            EXPECT_EQ(codes, expected);
            const std::string record = Dsinfo(env);
            EXPECT_EQ(U32At(record, 0), static_cast<uint32_t>(hops + 1));  // the identity that accepted
            EXPECT_EQ(U32At(record, 1956), win::inet_addr(("127.0.0." + std::to_string(hops + 1)).c_str()));
            EXPECT_EQ(env.Server("dsAddr"), "127.0.0.1");  // the push server of the configured address
        } else {
            expected.push_back(kFailed);
            EXPECT_EQ(codes, expected);
            EXPECT_EQ(env.Received(env.dialog()).back().lParam, 2);
            EXPECT_EQ(InfoClient.load(), nullptr);
        }
    }
}

TEST(LoginThreadTest, UnreachableServerNameFallsBackToTheCachedAddress) {
    struct Row {
        const char* address;
        const char* directIp;
        Codes codes;
        const char* dsAddr;
    };
    const Row rows[] = {
        // A host name that does not resolve: the second attempt goes to DirectIP.
        {"quote.invalid", "127.0.0.1", {kTrying, kTrying, kConnected, kDownload, kComplete}, "127.0.0.1"},
        // A dotted address that fails: no second attempt.
        {"127.0.0.9", "127.0.0.1", {kTrying, kFailed}, nullptr},
        // No cached address: nothing to fall back to.
        {"quote.invalid", "", {kTrying, kFailed}, nullptr},
        // A host name that resolves here: it and its address are cached.
        {"quote.local", "", {kTrying, kConnected, kDownload, kComplete}, "127.0.0.1"},
    };
    LoginEnv env;
    plat::test::hostOverride("quote.local", "127.0.0.1");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " / " + row.directIp);
        env.SetServer("Address", row.address);
        env.SetServer("DirectIP", row.directIp);
        env.SetServer("dsAddr", "");
        const Codes codes = RunLogin(env);
        EXPECT_EQ(codes, row.codes);
        const auto messages = env.Received(env.dialog());
        EXPECT_EQ(messages[0].wParam, 0u);
        if (codes.size() > 1 && codes[1] == kTrying) {
            EXPECT_EQ(messages[1].wParam, 1u);
        }
        if (row.dsAddr) {
            EXPECT_EQ(env.Server("dsAddr"), row.dsAddr);
            EXPECT_EQ(env.Server("DirectIP"), "127.0.0.1");
        } else {
            EXPECT_EQ(messages.back().lParam, 2);
            EXPECT_EQ(env.Server("dsAddr"), "");
        }
    }
}

TEST(LoginThreadTest, CommandLineAddressReplacesTheConfiguredOne) {
    LoginEnv env({"127.0.0.1", "127.0.0.2"});
    SetLoginCommandLine("zq.exe /d 127.0.0.2");
    EXPECT_EQ(RunLogin(env).back(), kComplete);
    SetLoginCommandLine("zq.exe /d 0");
    EXPECT_EQ(RunLogin(env).back(), kComplete);
    SetLoginCommandLine(nullptr);
    const auto logins = env.sim().requests("info", 4);
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].identity, "127.0.0.2");
    EXPECT_EQ(logins[1].identity, "127.0.0.1");
}

TEST(LoginThreadTest, RefusalsReachTheDialogWithTheirResultAndText) {
    struct Row {
        const char* user;
        win::LPARAM result;
        const char* text;
    };
    const Row rows[] = {
        {"nosuchuser", 7, "用户不存在"},
        {"expired", 4, "账户已过期"},
        {"locked", 4, "账户已被禁用"},
    };
    LoginEnv env;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        env.SetServer("UserName", row.user);
        EXPECT_EQ(RunLogin(env), (Codes{kTrying, kFailed}));
        const RecordedMessage last = env.Received(env.dialog()).back();
        EXPECT_EQ(last.lParam, row.result);
        EXPECT_EQ(last.text, row.text);
        EXPECT_EQ(InfoClient.load(), nullptr);
    }
}

TEST(LoginThreadTest, AFailedMarketLoadEndsTheLoginAsAFailure) {
    LoginEnv env;
    env.frame().loadMarkets = [](win::HWND dialog) {
        win::PostMessageA(dialog, UM_LOGIN_FAILED, 0, 0);  // what the market loading reports
        return 1;
    };
    const Codes codes = RunLogin(env);
    EXPECT_EQ(codes, (Codes{kTrying, kConnected, kDownload, kFailed, kFailed}));
    EXPECT_EQ(env.Received(env.dialog()).back().lParam, 2);
}

TEST(LoginThreadTest, ClosingTheSocketsFromAnotherThreadEndsAHungLogin) {
    LoginEnv env;
    ASSERT_EQ(env.sim().add_rule("info code=4 -> stall"), "");
    LoginThread thread(env.dialog(), 0);
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("info", 4).size() == 1; }, 60000));
    // The dialog's time-out runs on the main thread; here another thread does the same.
    std::thread timeout([] { LoginThread::CloseClientSockets(); });
    timeout.join();
    ASSERT_TRUE(env.WaitFor(env.dialog(), UM_LOGIN_FAILED));
    thread.Stop();
    const RecordedMessage last = env.Received(env.dialog()).back();
    EXPECT_EQ(last.lParam, 2);
    EXPECT_EQ(last.text, "接收登录请求回应失败。");
    // No new connection after the abort: no fall-back login in protocol 1.
    EXPECT_TRUE(env.sim().requests("info", 3).empty());
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(env.frame().startCalls.load(), 0);
}

TEST(LoginThreadTest, AbortDuringTheConnectEndsTheThread) {
    LoginEnv env;
    ASSERT_EQ(env.sim().add_rule("info code=4 -> stall"), "");
    LoginThread thread(env.dialog(), 0);
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("info", 4).size() == 1; }, 60000));
    thread.Abort();  // returns only when the thread has ended
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_TRUE(env.sim().requests("info", 3).empty());
}

TEST(LoginThreadTest, AServerNameOnlyTheProxyKnowsIsCachedAsAName) {
    LoginEnv env;
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    config->WriteString(13, "ProxyServer", "UseProxy", "1");
    config->WriteString(13, "ProxyServer", "Address", "127.0.0.1");
    config->WriteString(13, "ProxyServer", "Port", std::to_string(env.sim().ports().proxy).c_str());
    config->WriteString(13, "ProxyServer", "CertUser", "0");
    env.sim().proxy_set("method", "00");
    env.SetServer("Address", "localhost");  // the proxy resolves it; this host does not
    env.SetServer("DirectIP", "127.0.0.9");
    EXPECT_EQ(RunLogin(env), (Codes{kTrying, kConnected, kDownload, kComplete}));
    EXPECT_EQ(env.Server("dsAddr"), "localhost");
    EXPECT_EQ(env.Server("DirectIP"), "");
    // The record keeps no address: only a direct connection reports the one it reached.
    EXPECT_EQ(U32At(Dsinfo(env), 1956), 0u);
}

}  // namespace
