/*
 * Tests the NTP time arithmetic, the SNTP client and the clock check built on it, without leaving
 * the machine. A UDP server on its own thread answers on the loopback address, while a fake clock
 * keeps the client's send and receive times under the test's control. The server's reply is shaped
 * by a callback, so a case can spoil one field or stay silent. The clock check tests script the
 * expected message boxes before running the check, then compare what was shown.
 */
#include "public/sntp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_files.h"
#include "plat/test_msgbox.h"
#include "plat/test_net.h"
#include "plat/test_pump.h"
#include "public/clockcheck.h"
#include "win/errors.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsock.h"

namespace {

// The initialiser runs before main, so the test environment is in place before the first test
// starts.
static auto* const kSntpTestEnv = plat::test::installEnv();

// NTP fields travel with the most significant byte first. Going byte by byte gives the same result
// on any host byte order and needs no alignment.
uint64_t Be64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
void PutBe64(unsigned char* p, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// A time server on 127.0.0.1 that answers each request through `shape`: it gets the request
// and fills the reply, returning the number of bytes to send (0: no answer).
class FakeNtpServer {
public:
    using Shape = std::function<int(const unsigned char* request, unsigned char* reply)>;
    explicit FakeNtpServer(Shape shape) : shape_(std::move(shape)) {
        sock_ = win::socket(win::AF_INET, win::SOCK_DGRAM, 0);
        // Port 0 lets the system choose a free port, which is read back after the bind. Servers in
        // successive cases therefore do not compete for a fixed number.
        win::sockaddr_in addr = plat::test::loopbackAddress(0);
        EXPECT_EQ(win::bind(sock_, reinterpret_cast<win::sockaddr*>(&addr), sizeof(addr)), 0);
        port_ = plat::test::localPort(sock_);
        // Started in the constructor body because Serve uses stop_ and requests_, which are
        // declared after thread_ and would not be initialised yet if the thread started in the
        // initialiser list.
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeNtpServer() {
        // The order matters: the loop has to see the flag and end before the socket it polls is
        // closed.
        stop_ = true;
        thread_.join();
        win::closesocket(sock_);
    }
    uint16_t port() const { return port_; }
    int requests() const { return requests_; }

    // A sound reply that says the local clock is `offset` seconds behind.
    static Shape Sound(double offset, std::function<void(unsigned char*)> spoil = {}) {
        // Both captures are copies, since the returned function is called from the server thread
        // after Sound has returned.
        return [offset, spoil](const unsigned char* req, unsigned char* rep) {
            // Bytes 40-47 of the request hold the client's transmit time. The reply returns it at
            // byte 24 as the originate time, which is how the client matches a reply to its
            // request.
            const NtpTime t1 = Be64(req + 40);
            rep[0] = 0x1C;  // version 3, server
            rep[1] = 2;
            PutBe64(rep + 24, t1);
            // Receive and transmit times are both the client's time plus the offset. With the
            // client's clock standing still, both differences in the NTP formula equal the offset,
            // and so does their average.
            PutBe64(rep + 32, NtpTimeAddSeconds(t1, offset));
            PutBe64(rep + 40, NtpTimeAddSeconds(t1, offset));
            // Runs last so that it can overwrite any field filled in above.
            if (spoil) spoil(rep);
            return 48;
        };
    }

private:
    void Serve() {
        while (!stop_) {
            win::fd_set set;
            win::FD_ZERO(&set);
            win::FD_SET(sock_, &set);
            // A zero timeout makes select a poll. The short real sleep after it keeps the loop
            // from spinning and lets it notice stop_ within about a millisecond.
            win::timeval tv{0, 0};
            if (win::select(0, &set, nullptr, nullptr, &tv) <= 0) {
                usleep(1000);
                continue;
            }
            unsigned char req[68] = {};
            win::sockaddr_in from{};
            int len = sizeof(from);
            int n = win::recvfrom(sock_, reinterpret_cast<char*>(req), sizeof(req), 0,
                                  reinterpret_cast<win::sockaddr*>(&from), &len);
            if (n <= 0) continue;
            // Counted before the reply is shaped, so a request shows up even when the server stays
            // silent; the timeout test waits for that.
            ++requests_;
            unsigned char rep[68] = {};
            int out = shape_(req, rep);
            if (out > 0)
                win::sendto(sock_, reinterpret_cast<char*>(rep), out, 0,
                            reinterpret_cast<win::sockaddr*>(&from), len);
        }
    }
    Shape shape_;
    win::SOCKET sock_ = win::INVALID_SOCKET;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};

class SntpTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::netLoopbackOnly();
        // Set again for each test, because the timeout test moves the clock forward.
        plat::test::useFakeClock(1765000000000ull);
    }
    plat::test::WinsockScope winsock;
};

TEST(NtpTime, Conversions) {
    // The fraction is in units of 1/2^32 second, so half a second is 2^31.
    EXPECT_EQ(NtpMsToFraction(500), 0x80000000u);
    EXPECT_EQ(NtpFractionToMs(0x80000000u), 500u);
    // Coming back exactly needs rounding: 1 ms is 4294967.296 units, and cutting off the remainder
    // both ways would return 0 ms.
    for (unsigned ms : {0u, 1u, 999u, 123u}) EXPECT_EQ(NtpFractionToMs(NtpMsToFraction(ms)), ms);
    const NtpTime t = 3965000000ull << 32;
    EXPECT_EQ(NtpTimeDiff(t, t), 0.0);
    // The difference is first minus second, so a later second argument gives a negative result
    // despite the unsigned operands.
    EXPECT_DOUBLE_EQ(NtpTimeDiff(t, t + 0x80000000u), -0.5);
    EXPECT_NEAR(NtpTimeDiff(NtpTimeAddSeconds(t, -400.25), t), -400.25, 1e-6);
    EXPECT_NEAR(NtpTimeDiff(NtpTimeAddSeconds(t, 3.5), t), 3.5, 1e-6);

    struct Case {
        win::WORD y, mo, d, h, mi, s, ms;
        // Whole seconds since the start of 1900. For 1970 that is 70 years of 365 days plus 17
        // leap days, 25567 days of 86400 seconds; 1900 itself has no leap day.
        uint64_t seconds;
        win::WORD dow;
    } cases[] = {
        {1900, 1, 1, 0, 0, 0, 0, 0, 1},                  // a Monday
        {1970, 1, 1, 0, 0, 0, 0, 2208988800ull, 4},      // the Unix epoch, a Thursday
        {2000, 2, 29, 12, 30, 15, 250, 3160816215ull, 2},  // leap day
        {2026, 12, 16, 23, 59, 59, 999, 4006454399ull, 3},
    };
    for (const auto& c : cases) {
        // The weekday is left at 0 on the way in, so the one checked at the end must have been
        // worked out from the time.
        win::SYSTEMTIME st{};
        st.wYear = c.y, st.wMonth = c.mo, st.wDay = c.d, st.wHour = c.h, st.wMinute = c.mi;
        st.wSecond = c.s, st.wMilliseconds = c.ms;
        const NtpTime t = NtpTimeFromSystemTime(st);
        EXPECT_EQ(t >> 32, c.seconds) << c.y << "-" << c.mo << "-" << c.d;
        win::SYSTEMTIME back = NtpTimeToSystemTime(t);
        EXPECT_EQ(back.wYear, c.y);
        EXPECT_EQ(back.wMonth, c.mo);
        EXPECT_EQ(back.wDay, c.d);
        EXPECT_EQ(back.wHour, c.h);
        EXPECT_EQ(back.wMinute, c.mi);
        EXPECT_EQ(back.wSecond, c.s);
        EXPECT_EQ(back.wMilliseconds, c.ms);
        EXPECT_EQ(back.wDayOfWeek, c.dow);
    }
}

TEST_F(SntpTest, OffsetFromASoundReply) {
    FakeNtpServer server(FakeNtpServer::Sound(400.5));
    SntpClient client;
    NtpResponse r;
    ASSERT_TRUE(client.GetServerTime("127.0.0.1", &r, server.port()));
    // The tolerance allows for rounding when the times are stored as 32-bit fractions.
    EXPECT_NEAR(r.clockOffset, 400.5, 1e-3);
    EXPECT_EQ(r.stratum, 2);
    EXPECT_EQ(r.leapIndicator, 0);
    EXPECT_EQ(r.originateTime, r.destinationTime);  // the fake clock did not move
}

TEST_F(SntpTest, UnsoundRepliesAreFailedQueries) {
    struct Case {
        const char* what;
        // Byte 0 packs the leap indicator in two bits, the version in three and the mode in three.
        // 0x1B is version 3 in mode 3, a client; 0x14 is version 2; 0xDC has leap indicator 3.
        // Byte 31 is the last byte of the echoed originate time, so flipping its lowest bit is the
        // smallest possible mismatch.
        std::function<void(unsigned char*)> spoil;
        int length;
    } cases[] = {
        {"short reply", nullptr, 47},
        {"wrong originate time", [](unsigned char* r) { r[31] ^= 1; }, 48},
        {"client mode", [](unsigned char* r) { r[0] = 0x1B; }, 48},
        {"version 2", [](unsigned char* r) { r[0] = 0x14; }, 48},
        {"unsynchronised", [](unsigned char* r) { r[0] = 0xDC; }, 48},
        {"stratum 0 (kiss of death)", [](unsigned char* r) { r[1] = 0; }, 48},
        {"stratum 16", [](unsigned char* r) { r[1] = 16; }, 48},
        {"zero transmit time", [](unsigned char* r) { PutBe64(r + 40, 0); }, 48},
    };
    for (const auto& c : cases) {
        auto sound = FakeNtpServer::Sound(400, c.spoil);
        const int length = c.length;
        // Wraps the sound reply only to replace its length: 47 is one byte short of the 48-byte
        // header.
        FakeNtpServer server([sound, length](const unsigned char* q, unsigned char* r) {
            sound(q, r);
            return length;
        });
        SntpClient client;
        NtpResponse r;
        // Cleared first, so a non-zero code afterwards must come from this query and not from an
        // earlier case.
        win::WSASetLastError(0);
        EXPECT_FALSE(client.GetServerTime("127.0.0.1", &r, server.port())) << c.what;
        EXPECT_NE(win::WSAGetLastError(), 0) << c.what;
    }
    // Version 4 and leap warnings 1 and 2 are fine.
    FakeNtpServer v4(FakeNtpServer::Sound(10, [](unsigned char* r) { r[0] = 0x64; }));
    // 0x64 is leap indicator 1, version 4, mode 4.
    NtpResponse r;
    EXPECT_TRUE(SntpClient().GetServerTime("127.0.0.1", &r, v4.port()));
}

TEST_F(SntpTest, NoAnswerTimesOutAfterFiveSeconds) {
    FakeNtpServer server([](const unsigned char*, unsigned char*) { return 0; });
    std::atomic<bool> done{false};
    bool doneEarly = true;
    std::thread mover([&] {
        // Waits up to two real seconds for the request. Moving the fake clock before the client
        // has begun waiting would use up part of its five seconds unnoticed.
        for (int i = 0; i < 4000 && server.requests() == 0; ++i) usleep(500);
        plat::test::advanceClock(4900);
        // Real time for the client to react at 4.9 fake seconds. It must still be waiting then;
        // the next step takes the total to 5.1 seconds.
        usleep(100000);
        doneEarly = done;
        plat::test::advanceClock(200);
        for (int i = 0; i < 4000 && !done; ++i) usleep(500);
        if (!done) plat::test::advanceClock(60000);  // never leave the client hanging
    });
    SntpClient client;
    NtpResponse r;
    const bool ok = client.GetServerTime("127.0.0.1", &r, server.port());
    // Read straight after the call, before anything else on this thread can replace the code.
    const int error = win::WSAGetLastError();
    done = true;
    // doneEarly is a plain bool written by the other thread, so it may be read only after this
    // join.
    mover.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, win::WSAETIMEDOUT);
    EXPECT_FALSE(doneEarly) << "gave up before 5 s";
}

// The clock check on the calling thread, with scripted boxes.
class ClockCheckTest : public SntpTest {
protected:
    // Two of these tests switch to UTC. The China-time test sets no zone itself and depends on
    // this one being restored.
    void TearDown() override { plat::test::setTz("Asia/Shanghai"); }
};

TEST_F(ClockCheckTest, InChinaTimeOnlyAModerateErrorAsks) {
    struct Case {
        double offset;
        bool asks;
    } cases[] = {{240, false}, {-240, false}, {360, true}, {-360, true}, {7200, false}};
    // An error of four minutes either way is tolerated, six minutes asks, and two hours is too
    // large to offer an adjustment. The sign makes no difference.
    for (const auto& c : cases) {
        plat::test::resetMessageBoxes();
        FakeNtpServer server(FakeNtpServer::Sound(c.offset));
        if (c.asks) plat::test::expectMessageBox({kClockAskAdjust, "提示", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST, 0xFFFFFFFF}, win::IDYES);
        ClockCheckOptions options;
        options.port = server.port();
        RunClockCheck(options);
        // The platform refuses to set the clock: no success message follows.
        EXPECT_EQ(plat::test::shownBoxes().size(), c.asks ? 1u : 0u) << c.offset;
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty()) << c.offset;
    }
}

TEST_F(ClockCheckTest, OtherZoneOffersTheZoneChange) {
    plat::test::setTz("UTC");
    FakeNtpServer server(FakeNtpServer::Sound(0));
    ClockCheckOptions options;
    options.port = server.port();

    // Declining ends the check before any query goes out, which the request count of 0 confirms.
    plat::test::expectMessageBox({kZoneAsk, "提示", win::MB_YESNO | win::MB_ICONQUESTION, 0xFF}, win::IDNO);
    RunClockCheck(options);
    EXPECT_EQ(plat::test::shownBoxes().size(), 1u);
    EXPECT_EQ(server.requests(), 0);

    plat::test::resetMessageBoxes();
    // Accepting leads to a second box, because the zone change fails here. Both have to be
    // scripted before the call, which shows them while it runs.
    plat::test::expectMessageBox({kZoneAsk, "提示"}, win::IDYES);
    plat::test::expectMessageBox({kZoneFailed, "警告", win::MB_ICONWARNING | win::MB_TOPMOST, 0xFFFFFFFF}, win::IDOK);
    RunClockCheck(options);
    EXPECT_EQ(plat::test::shownBoxes().size(), 2u);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(ClockCheckTest, TheThreadsBoxesAreShownByTheGuiThread) {
    plat::test::setTz("UTC");
    auto tree = plat::test::makeInstallTree();
    plat::test::expectMessageBox({kZoneAsk, "提示"}, win::IDNO);
    ASSERT_TRUE(StartClockCheck());
    // The worker's box appears only while this thread handles messages, so waiting without pumping
    // would not get there.
    EXPECT_TRUE(plat::test::pumpUntil([] { return !plat::test::shownBoxes().empty(); }, 60000));
    // Drains what is left, so an unwanted second box would be counted below.
    plat::test::pumpUntilIdle();
    auto boxes = plat::test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].fromWorker);
    // Only this bit is compared. The direct run above scripts the same question without it, so the
    // flag belongs to the threaded start.
    EXPECT_EQ(boxes[0].type & win::MB_TOPMOST, win::MB_TOPMOST);
}

}  // namespace
