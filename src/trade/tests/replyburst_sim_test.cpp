// The account's insert-time store (ordrtime.ini) through bursts of order returns from the
// simulator's broker, in a child process killed (SIGKILL to its own pid) at another moment
// each round: the file is always whole, in its format, and holds the times of every order up
// to some reference with none left out; a child left to finish and log out leaves every time.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/logger.h"
#include "support/fake_hooks.h"
#include "support/trade_tree.h"
#include "trade/tradesession.h"
#include "zqsim/broker.h"
#include "zqsim/simulator.h"

namespace {

static auto* const kReplyBurstTestEnv = plat::test::installEnv();

int ReplyburstThreads() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

// What the child tells the parent through its pipe.
constexpr char kBurstStarted = 's', kBurstFinished = 'f';

// A session logged in to a broker of its own that sends resting one-lot orders in rounds of
// 200 and fills each round in one slot, for ever (or, with `rounds`, that many rounds and then
// the logout). Runs in the child: it never returns.
[[noreturn]] void ReplyBurstChild(tradetest::TradeTree& t, int pipe, int rounds) {
    auto fail = [pipe](const char* what) {
        std::fprintf(stderr, "reply burst child: %s\n", what);
        (void)!::write(pipe, "x", 1);
        _exit(3);
    };
    plat::test::restoreHostClock();  // the collected writes go by real time
    plat::test::setStrictMessageBoxes(false);
    RegisterLoggerStandIn();
    if (LoadLoggerDll() != 1) fail("no journal library");
    zqsim::Simulator sim;
    sim.start();
    t.linkLibrary("RoroTrader.so", "RoroTrader.so");
    std::string ini = zqsim::roro_trader_ini(sim.ports().broker);
    const size_t at = ini.find("CallTimeoutMs=3000");
    if (at != std::string::npos) ini.replace(at, 18, "CallTimeoutMs=15000");
    t.tree().writeFile("bin/RoroTrader.ini", ini);
    if (!LoadTraderApi()) fail("no trader library");
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::vector<plat::test::SpyMessage> log;
    plat::test::MessageSpy spy(log, [&](const plat::test::SpyMessage& m) {
        if (m.msg == UM_TRADER_REPLY) session.OnTraderReply(m.wParam, m.lParam);
    });
    session.SetMainWindow(spy.hwnd());
    const std::string consign = ConfigureMgr::GetUserFolder() + "00001234\\Consign.ini";
    if (GetTraderApi().TradeInitialize(spy.hwnd(), ZQ_TRADER_REPLY_MSG, 0, "00001234", "123456", "", consign.c_str()) != 0)
        fail("login refused");
    if (!plat::test::pumpUntil([&] { return session.loginStep == 2; }, 60000)) fail("no login");
    session.loginStep = 12;
    sim.command("broker deposit 00001234 100000000");
    std::string rec(240, '\0');
    std::memcpy(rec.data(), "DCE", 3);
    std::memcpy(rec.data() + 8, "m1707", 5);
    bool started = false;
    int sent = 0;
    const std::string times = ConfigureMgr::GetUserFolder() + "00001234\\ordrtime.ini";
    for (int round = 0; rounds == 0 || round < rounds; ++round) {
        sim.command("broker fill 00001234 never");
        for (int i = 0; i < 200; ++i) {
            char ref[16] = {}, text[1024] = "手工下单";
            if (GetTraderApi().OrderInsert("m1707", rec.data(), 2700, 1, '0', '0', '1', '2', ref, text) != 0)
                fail(text);
            ++sent;
            if (i % 20 == 19) plat::test::pumpUntilIdle(20);
        }
        auto count = [&](char status) {
            int n = 0;
            for (int i = 0; i < session.orders.GetSize(); ++i) n += session.orders[i].OrderStatus == status;
            return n;
        };
        if (!plat::test::pumpUntil([&] { return count('3') == 200 && session.orders.GetSize() == sent; }, 60000))
            fail("the orders were not answered");
        sim.command("broker fill 00001234 full");
        sim.advance(500);
        if (!plat::test::pumpUntil([&] { return count('0') == sent; }, 60000)) fail("the fills did not come");
        // Started once the writer has put the first times into the file.
        if (!started && t.tree().readFile("user/00001234/ordrtime.ini").find("[Insert]") != std::string::npos) {
            started = true;
            (void)!::write(pipe, &kBurstStarted, 1);
        }
    }
    session.EndSession();  // logout: what is collected is written
    (void)!::write(pipe, &kBurstFinished, 1);
    (void)times;
    _exit(0);
}

// The file as the session writes it: [General] Date, then [Insert] with one "reference=hh:mm:ss"
// line per order; every line ends with CR LF. The references found.
std::set<int> ReplyburstTimes(const std::string& text) {
    std::set<int> refs;
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) << "cut at the end";
    std::istringstream in(text);
    std::string line, section;
    bool dated = false;
    while (std::getline(in, line)) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "a line without its CR: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '[') {
            section = line;
            EXPECT_TRUE(line == "[General]" || line == "[Insert]") << line;
            continue;
        }
        const size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (section == "[General]") {
            EXPECT_EQ(key, "Date");
            EXPECT_EQ(value.size(), 8u) << value;
            dated = true;
        } else {
            EXPECT_EQ(section, "[Insert]") << line;
            EXPECT_EQ(value.size(), 8u) << line;
            EXPECT_TRUE(value.size() == 8 && value[2] == ':' && value[5] == ':') << line;
            const int ref = std::atoi(key.c_str());
            EXPECT_EQ(std::to_string(ref), key);
            EXPECT_TRUE(refs.insert(ref).second) << "twice: " << key;
        }
    }
    EXPECT_TRUE(dated);
    return refs;
}

class FaultReplyBurst : public ::testing::Test {
protected:
    void SetUp() override {
        // CFMMC off: no centre window at the login.
        t.tree().writeFile("cfg/Consign.ini", "[UI]\r\nCFMMC=0\r\n");
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // A child running the bursts; its pid and the read end of its pipe.
    pid_t Start(int rounds, int& pipeOut) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            ReplyBurstChild(t, fds[1], rounds);
        }
        ::close(fds[1]);
        pipeOut = fds[0];
        return pid;
    }
    char Next(int pipe, int ms) {
        pollfd p{pipe, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, ms) == 1 && ::read(pipe, &c, 1) == 1) return c;
        return 0;
    }
    tradetest::TradeTree t;
};

TEST_F(FaultReplyBurst, KilledInTheMiddleTheInsertTimesStayWholeAndAFinishedRunKeepsThemAll) {
    // A fork copies only this thread: with others running it could inherit a held lock.
    ASSERT_EQ(ReplyburstThreads(), 1);
    const std::string file = "user/00001234/ordrtime.ini";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(t.tree().host(file));
        int pipe = -1;
        const pid_t pid = Start(0, pipe);
        ASSERT_GT(pid, 0);
        const char first = Next(pipe, 180000);
        ASSERT_EQ(first, kBurstStarted) << "the child did not get to its bursts";
        usleep(static_cast<useconds_t>(50000 + round * 170000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ::close(pipe);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        const std::set<int> refs = ReplyburstTimes(t.tree().readFile(file));
        // The times of the orders up to one, with none between left out.
        ASSERT_FALSE(refs.empty());
        EXPECT_EQ(*refs.begin(), 1);
        EXPECT_EQ(*refs.rbegin(), static_cast<int>(refs.size()));
    }
    // Left to finish: two rounds, the logout, every order's time.
    std::filesystem::remove(t.tree().host(file));
    int pipe = -1;
    const pid_t pid = Start(2, pipe);
    char c = Next(pipe, 180000);
    if (c == kBurstStarted) c = Next(pipe, 180000);
    EXPECT_EQ(c, kBurstFinished);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ::close(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::set<int> refs = ReplyburstTimes(t.tree().readFile(file));
    EXPECT_EQ(refs.size(), 400u);
    EXPECT_EQ(refs.empty() ? 0 : *refs.rbegin(), 400);
}

}  // namespace
