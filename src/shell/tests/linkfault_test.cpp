// The quote links under faults, against the simulator with its clock running at wall speed:
// an outage (the simulator stopped, then started on the same ports) ends with live links soon
// after the restart, or with the question once the automatic attempts are spent; a server that
// hangs, an info link that stops answering and a push link that stops halfway through a frame
// are noticed within the bound and logged in again; a push server that takes logins but goes
// silent, stops halfway through a frame or closes on every subscription ends with the question
// after a few logins. The long faults (an outage of two minutes,
// the simulator's process stopped with SIGSTOP for a minute) are a suite of their own, which
// ctest starts first so that it runs beside the rest. The times measured are printed.
#include <gtest/gtest.h>


#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "win/kernel.h"
#include "zqfix/world.h"
#include "zqsim/simulator.h"

// The host's headers last: their macros (AF_INET ...) would break the platform's names.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plat::test::Match;

const char kLinkQuestion[] = "网络故障，与服务器的连接已断开。是否重新连接？  ";

class FaultLinkLive : public shelltest::LiveWindowTest {
protected:
    // The servers publish by themselves, as real ones do. They listen on ports held for this
    // test, which a restart (or the simulator as a program of its own) takes again; a start
    // that finds one taken by another program tries other ones.
    // The dead-link rules are what these cases look at: both ends keep their own bounds (the
    // terminal's default, unless a case sets one, and the simulator's on a silent client).
    void ConfigureSim(zqsim::Config& cfg) override {
        cfg.clock = "fixed";
        cfg.fixed_ports = true;
        cfg.push_idle_ms = zqsim::Config{}.push_idle_ms;
        heldPorts_.clear();
        for (uint16_t* port : {&cfg.ports.info, &cfg.ports.push, &cfg.ports.broker, &cfg.ports.relay, &cfg.ports.proxy,
                               &cfg.ports.http, &cfg.ports.sntp, &cfg.ports.account})
            *port = heldPorts_.emplace_back(std::make_unique<plat::test::ReservedPort>())->port();
    }
    void SetUp() override {
        shelltest::LiveWindowTest::SetUp();
        ServerOption("LinkTimeout", 30);
    }
    void TearDown() override {
        if (frame_) frame_->Quitting = true;
        shelltest::LiveWindowTest::TearDown();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetVcl();
    }
    static void ServerOption(const char* key, int value) {
        ConfigureMgr::GetInstance()->WriteInt(13, "Option", key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // Stops the simulator (its links drop).
    void Stop() {
        ports_ = sim_->ports();
        time_ = sim_->now();
        sim_->stop();
        sim_.reset();
    }
    // A new simulator on the same ports, its clock running at wall speed from where it was.
    void Restart() {
        if (sim_) Stop();
        zqsim::Config cfg;
        cfg.clock = "fixed";
        cfg.start = time_;
        cfg.fixed_ports = true;
        // The quote and push servers where they were (their ports still held for this test);
        // the others anywhere.
        cfg.ports = zqfix::Ports{};
        cfg.ports.broker = cfg.ports.relay = cfg.ports.proxy = cfg.ports.http = cfg.ports.sntp = cfg.ports.account = 0;
        cfg.ports.info = ports_.info;
        cfg.ports.push = ports_.push;
        for (int attempt = 0;; ++attempt) {
            try {
                sim_ = std::make_unique<zqsim::Simulator>(cfg);
                sim_->start();
                return;
            } catch (const std::exception&) {
                sim_.reset();
                if (attempt == 40) throw;
                PumpFor(250);  // a port still held by a closing connection
            }
        }
    }
    bool Linked() const { return InfoClient.load() && PushClient.load() && frame_->HasInfoClient() && frame_->HasPushClient(); }
    // Both links installed and a subscription received by the (new) push server.
    bool Live() { return Linked() && sim_ && !sim_->requests("push", 105).empty(); }
    static double Seconds(uint32_t from) { return (win::GetTickCount() - from) / 1000.0; }
    // What a loaded machine may add to the product's own times measured here (seconds): the
    // bounds below catch a link that is never noticed or never back, not a slow one. The
    // product's timing itself is checked on the fake clock (the shell's timer tests).
    static constexpr double kBusySlack = 180.0;
    // A wait for a link to go or come back, bounded against a hang only: on a crowded machine
    // each of the re-logins and keep-alives it takes waits for its turn at the processor.
    static constexpr uint32_t kLinkWaitMs = 240000;
    static void Report(const char* what, double seconds) {
        std::printf("[ figure ] %s: %.1f s\n", what, seconds);
    }
    bool Online() {
        if (!StartOnline()) return false;
        return plat::test::pumpUntil([&] { return Live(); }, kLinkWaitMs);
    }
    // Pumps for the given time (the length of an outage or a hang, not a wait for a result).
    static void PumpFor(uint32_t ms) {
        const uint32_t from = win::GetTickCount();
        plat::test::pumpUntil([&] { return win::GetTickCount() - from >= ms; }, ms + 60000);
    }

    zqfix::Ports ports_;
    zqfix::SimTime time_ = 0;
    std::vector<std::unique_ptr<plat::test::ReservedPort>> heldPorts_;
};

TEST_F(FaultLinkLive, AnOutageEndsWithLiveLinksSoonAfterTheRestart) {
    ServerOption("ReconnectCounter", 12);  // the default: a minute of attempts
    ASSERT_TRUE(Online());
    Stop();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !Linked(); }, kLinkWaitMs));
    EXPECT_EQ(frame_->LightHint, "未联机");
    // The status bar's connection panel shows it (its hint), the status bar in view.
    ASSERT_NE(frame_->Panel5, nullptr);
    EXPECT_EQ(frame_->Panel5->Hint, "未联机");
    EXPECT_TRUE(frame_->StatusBar && frame_->StatusBar->Visible());
    PumpFor(30000);
    EXPECT_FALSE(Linked());
    EXPECT_EQ(frame_->LightHint, "未联机");
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    const uint32_t restart = win::GetTickCount();
    Restart();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Live(); }, kLinkWaitMs));
    Report("30 s outage, live after the restart", Seconds(restart));
    EXPECT_LE(Seconds(restart), 10.0 + kBusySlack);
    // The connection panel says so at the next second.
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->LightHint != "未联机"; }, kLinkWaitMs));
}

TEST_F(FaultLinkLive, AnOutageLongerThanTheAttemptsEndsWithTheQuestion) {
    ServerOption("ReconnectCounter", 2);
    ASSERT_TRUE(Online());
    Stop();
    const uint32_t lost = win::GetTickCount();
    uint32_t asked = 0;
    // The question once the attempts are spent; the server is back before it is answered.
    plat::test::expectMessageBox(Match(kLinkQuestion, "错误"), win::IDYES, [&] {
        asked = win::GetTickCount();
        Restart();
    });
    ASSERT_TRUE(plat::test::pumpUntil([&] { return asked != 0; }, kLinkWaitMs));
    Report("attempts spent, the question after", (asked - lost) / 1000.0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Live(); }, kLinkWaitMs));
    Report("question answered yes, live after", Seconds(asked));
}

TEST_F(FaultLinkLive, AHungServerIsNoticedAndLoggedInAgainWhenItContinues) {
    ServerOption("LinkTimeout", 4);
    ASSERT_TRUE(Online());
    const size_t logins = sim_->requests("info", 4).size();
    const uint32_t hang = win::GetTickCount();
    ASSERT_EQ(sim_->command("hang 15000"), "OK");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !Linked(); }, kLinkWaitMs));
    const double noticed = Seconds(hang);
    Report("hung server noticed after", noticed);
    EXPECT_LE(noticed, 4 + 4 / 3 + 2.5 + kBusySlack);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Linked() && sim_->requests("info", 4).size() > logins; }, kLinkWaitMs));
    Report("hung server (15 s), logged in again after the hang", Seconds(hang) - 15.0);
}

TEST_F(FaultLinkLive, AnInfoLinkThatStopsAnsweringIsNoticed) {
    ServerOption("LinkTimeout", 3);
    ASSERT_TRUE(Online());
    const size_t logins = sim_->requests("info", 4).size();
    EXPECT_EQ(sim_->add_rule("info code=1 times=1 -> stall"), "");
    const uint32_t from = win::GetTickCount();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("info", 4).size() > logins && Live(); }, kLinkWaitMs));
    Report("info stall noticed and logged in again after", Seconds(from));
    EXPECT_LE(Seconds(from), 3 + 1 + 10.0 + kBusySlack);
}

TEST_F(FaultLinkLive, APushLinkStoppedHalfwayThroughAFrameIsNoticed) {
    ServerOption("LinkTimeout", 3);
    ASSERT_TRUE(Online());
    const size_t pushLogins = sim_->requests("push", 103).size();
    // The next subscription's answer stops after 20 bytes, the rest of it much later.
    EXPECT_EQ(sim_->add_rule("push on=subscribe times=1 -> split 20 gap=600000"), "");
    const uint32_t from = win::GetTickCount();
    win::SendMessageA(frame_->Handle(), UM_UPDATE_SUBSCRIPTION, 1, 0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return sim_->requests("push", 103).size() > pushLogins && Live(); }, kLinkWaitMs));
    Report("half push frame noticed and logged in again after", Seconds(from));
    EXPECT_LE(Seconds(from), 3 + 1 + 10.0 + kBusySlack);
}

// A push server that takes every login but then goes silent, stops halfway through a frame
// or closes on every subscription: the push link is noticed by its unanswered keep-alive (or
// its close), the re-logins bring back links that never answer, and the attempts end with the
// status bar's 未联机 and the question, not with a board that stays empty without a word. A
// few logins, not one a second. Once the server behaves, yes brings the links back, and the
// next fault is tried on them.
TEST_F(FaultLinkLive, APushServerThatTakesLoginsButNeverDeliversEndsWithTheQuestion) {
    ASSERT_TRUE(Online());
    // Each fault starts on proven links (as after each question below): links still proving
    // themselves when the fault comes would count as one of its unproven links.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Live() && frame_->ReconnectJustArmed(); }, kLinkWaitMs));
    const struct {
        const char* fault;
        const char* rule;
    } faults[] = {
        {"silent", "push on=subscribe -> silent"},
        {"half a frame", "push on=subscribe -> split 20 gap=600000"},
        {"closed", "push on=subscribe -> close"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        // A short bound, so that each fault ends with the question soon.
        ServerOption("LinkTimeout", 3);
        const size_t pushLogins = sim_->requests("push", 103).size();
        bool asked = false;
        std::string hint;
        size_t logins = 0;
        plat::test::expectMessageBox(Match(kLinkQuestion, "错误"), win::IDYES, [&] {
            asked = true;
            hint = frame_->Panel5 ? frame_->Panel5->Hint : std::string("no panel");
            logins = sim_->requests("push", 103).size() - pushLogins;
            sim_->clear_rules("push");
            // The links that yes brings back prove themselves within a third of the bound: the
            // default one, so that a loaded machine's late keep-alive answer does not count
            // them as links that never answer (and ask again).
            ServerOption("LinkTimeout", 30);
        });
        ASSERT_EQ(sim_->add_rule(f.rule), "");
        const uint32_t from = win::GetTickCount();
        win::SendMessageA(frame_->Handle(), UM_UPDATE_SUBSCRIPTION, 1, 0);
        ASSERT_TRUE(plat::test::pumpUntil([&] { return asked; }, 2 * kLinkWaitMs));
        Report((std::string("push link ") + f.fault + ", the question after").c_str(), Seconds(from));
        std::printf("[ figure ] push logins before the question: %zu\n", logins);
        EXPECT_EQ(hint, "未联机");
        EXPECT_GE(logins, 2u);  // the attempts ran before it
        EXPECT_LE(logins, 4u);  // and stopped once the server took logins but never delivered
        ASSERT_TRUE(plat::test::pumpUntil([&] { return Live() && frame_->ReconnectJustArmed(); }, kLinkWaitMs));
    }
}

// The simulator as a program of its own (zqsim, a child of the test), on given ports: SIGSTOP
// freezes the whole process with its sockets, as a hung server machine would. Its control
// channel is a unix socket in the given folder.
class LinkFaultSimChild {
public:
    LinkFaultSimChild() = default;
    LinkFaultSimChild(const LinkFaultSimChild&) = delete;
    LinkFaultSimChild& operator=(const LinkFaultSimChild&) = delete;
    ~LinkFaultSimChild() { Stop(); }

    // Starts it on the ports with its clock at wall speed from start; false when it did not
    // come up within a minute (a port still held is tried again).
    bool Start(const zqfix::Ports& p, zqfix::SimTime start, const std::string& dir) {
        ::mkdir(dir.c_str(), 0700);
        ready_ = dir + "/ready.ini";
        control_ = dir + "/zqsim.ctl";
        log_ = dir + "/zqsim.log";
        std::string ports;
        const std::pair<const char*, uint16_t> plan[] = {{"info", p.info},     {"push", p.push},   {"broker", p.broker},
                                                         {"relay", p.relay},   {"proxy", p.proxy}, {"http", p.http},
                                                         {"sntp", p.sntp},     {"account", p.account}};
        for (const auto& [key, port] : plan)
            if (port) ports += (ports.empty() ? "" : ",") + std::string(key) + "=" + std::to_string(port);
        std::vector<std::string> args = {ZQSIM_EXE,  "--clock",   "fixed", "--start", zqfix::format_beijing(start),
                                         "--ports",  ports,       "--ready-file", ready_, "--control",
                                         "unix:" + control_, "--log", "error"};
        for (int attempt = 0; attempt < 20; ++attempt) {
            ::unlink(ready_.c_str());
            pid_ = ::fork();
            if (pid_ < 0) return false;
            if (pid_ == 0) {
                const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (fd >= 0) {
                    ::dup2(fd, 1);
                    ::dup2(fd, 2);
                }
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(ZQSIM_EXE, argv.data());
                ::_exit(127);
            }
            // A sanitizer build on a loaded machine can take seconds to come up.
            for (int i = 0; i < 6000; ++i) {
                if (std::ifstream(ready_).good() && ReadyPid() == pid_) return true;
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;  // exit 4: a listener could not be bound yet
                }
                ::usleep(10000);
            }
            if (pid_ > 0) return false;
            ::usleep(250000);
        }
        return false;
    }
    // One control command; the reply line, "" when it could not be had.
    std::string Control(const std::string& line) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return "";
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::string reply;
        if (control_.size() < sizeof sa.sun_path) {
            std::memcpy(sa.sun_path, control_.c_str(), control_.size() + 1);
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const std::string msg = line + "\n";
            char c = 0;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(msg.size()))
                while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply.push_back(c);
        }
        ::close(fd);
        return reply;
    }
    // The number of requests of a code the peer ("info", "push") received so far.
    size_t Requests(const char* peer, int code) const {
        std::istringstream in(Control(std::string("requests ") + peer + " code=" + std::to_string(code)));
        std::string word;
        size_t n = 0;
        if (!(in >> word) || word != "OK") return 0;
        while (in >> word) ++n;
        return n;
    }
    bool Signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }
    // quit on the control channel (after a SIGCONT, should it be stopped), then SIGKILL after
    // a minute; the exit status (128 + signal for a signal), -1 when it was not running.
    int Stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGCONT);
        Control("quit");
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) ::usleep(10000);
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    pid_t ReadyPid() const {
        std::ifstream in(ready_);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Pid=", 0) == 0) return static_cast<pid_t>(std::atoi(line.c_str() + 4));
        return -1;
    }

    pid_t pid_ = -1;
    std::string ready_, control_, log_;
};

// The long faults: minutes of waiting each.
class FaultLongOutage : public FaultLinkLive {
protected:
    void TearDown() override {
        FaultLinkLive::TearDown();
        if (child_) {
            EXPECT_EQ(child_->Stop(), 0) << child_->Log();
        }
    }
    // The in-process simulator gives way to the program on the same ports.
    bool UseChildSimulator() {
        ports_ = sim_->ports();
        time_ = sim_->now();
        sim_->stop();
        child_ = std::make_unique<LinkFaultSimChild>();
        return child_->Start(ports_, time_, tree_.host("zqsim"));
    }
    std::unique_ptr<LinkFaultSimChild> child_;
};

TEST_F(FaultLongOutage, AnOutageOfTwoMinutesEndsWithTheQuestionAndLiveLinksSoonAfterTheRestart) {
    ServerOption("ReconnectCounter", 12);  // the default sequence: a minute of attempts, then the question
    ASSERT_TRUE(Online());
    Stop();
    const uint32_t lost = win::GetTickCount();
    const int lostTick = frame_->ticks();
    const uint32_t outageMs = 120000;
    uint32_t asked = 0, restarted = 0;
    int askedTick = 0;
    int attempts = 0, left = frame_->ReconnectLeft;
    // The trader answers yes once the server is back; the terminal runs on meanwhile.
    plat::test::expectMessageBox(Match(kLinkQuestion, "错误"), win::IDYES, [&] {
        asked = win::GetTickCount();
        askedTick = frame_->ticks();
        // The server stays away for two minutes at least, and until the question came.
        if (asked - lost < outageMs) PumpFor(outageMs - (asked - lost));
        EXPECT_FALSE(Linked());
        EXPECT_EQ(frame_->LightHint, "未联机");
        restarted = win::GetTickCount();
        Restart();
    });
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] {
            if (frame_->ReconnectLeft != left) {
                if (frame_->ReconnectLeft >= 0 && frame_->ReconnectLeft < left) ++attempts;
                left = frame_->ReconnectLeft;
            }
            return restarted != 0;
        },
        outageMs + 120000));
    Report("two-minute outage, the question after", (asked - lost) / 1000.0);
    std::printf("[ figure ] attempts before the question: %d\n", attempts);
    // The question after the sequence of attempts, counted in the main window's own seconds (a
    // loaded machine makes them longer): twelve attempts five seconds apart, the first at once.
    EXPECT_LE(askedTick - lostTick, 12 * 5 + 10);
    EXPECT_GE(attempts, 10);  // never silent before it
    ASSERT_TRUE(plat::test::pumpUntil([&] { return Live(); }, kLinkWaitMs));
    Report("two-minute outage, live after the restart", Seconds(restarted));
    EXPECT_LE(Seconds(restarted), 10.0 + kBusySlack);
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->LightHint != "未联机"; }, kLinkWaitMs));
}

TEST_F(FaultLongOutage, AServerProcessStoppedForAMinuteIsNoticedAndLoggedInAgainWhenItContinues) {
    // The default bound (30 s) and sequence (a minute of attempts).
    ServerOption("ReconnectCounter", 12);
    ASSERT_TRUE(UseChildSimulator()) << child_->Log();
    ASSERT_TRUE(StartOnline());
    const auto childLive = [&](size_t logins, size_t subscriptions) {
        return Linked() && child_->Requests("info", 4) > logins && child_->Requests("push", 105) > subscriptions;
    };
    ASSERT_TRUE(plat::test::pumpUntil([&] { return childLive(0, 0); }, kLinkWaitMs));
    const size_t logins = child_->Requests("info", 4);
    const size_t subscriptions = child_->Requests("push", 105);
    const uint32_t bound = frame_->LinkTimeoutMs();
    ASSERT_TRUE(child_->Signal(SIGSTOP));
    const uint32_t stopped = win::GetTickCount();
    const uint32_t stopMs = 60000;
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !Linked(); }, stopMs));
    const double noticed = Seconds(stopped);
    Report("stopped server process noticed after", noticed);
    // The bound, a heartbeat a third of it later, the housekeeping second and a loaded machine.
    EXPECT_LE(noticed, bound / 1000.0 * 4 / 3 + 1 + 5.0 + kBusySlack);
    // It stays stopped for its minute; nothing gets through meanwhile, and nothing asks yet.
    if (win::GetTickCount() - stopped < stopMs) PumpFor(stopMs - (win::GetTickCount() - stopped));
    EXPECT_FALSE(Linked());
    EXPECT_EQ(frame_->LightHint, "未联机");
    EXPECT_TRUE(plat::test::shownBoxes().empty());
    ASSERT_TRUE(child_->Signal(SIGCONT));
    const uint32_t continued = win::GetTickCount();
    ASSERT_TRUE(plat::test::pumpUntil([&] { return childLive(logins, subscriptions); }, kLinkWaitMs));
    Report("stopped server process (60 s), logged in again after it continued", Seconds(continued));
    EXPECT_TRUE(plat::test::pumpUntil([&] { return frame_->LightHint != "未联机"; }, kLinkWaitMs));
}

}  // namespace
