// The main form's small services: the one-line local listener, the trade-list comparators
// with the night-session re-sort, and the time and text helpers.
#include "shell/mainutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plat/plat_test.h"
#include "public/utildata.h"
#include "win/winsock.h"

namespace {

class LocalListener : public ::testing::Test {
protected:
    void SetUp() override { plat::test::netLoopbackOnly(); }
    // Waits (a minute at most) until the listener's record says cond.
    template <class Cond>
    static bool WaitRecord(Cond cond) {
        for (int i = 0; i < 60000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cond();
    }
    // Runs the listener; a program of its own first sends foreignBytes (when given), then this
    // process connects, sends the bytes and shuts its sending side, keeping the socket until
    // the listener ended; the record after the thread.
    LocalLineRecord Exchange(const std::string& bytes, const std::string& foreignBytes = std::string()) {
        LocalLineRecord r{};
        std::thread t([&] { LocalLineListenerProc(&r); });
        WaitRecord([&] { return r.port != 0 || r.error != 0; });
        if (r.port != 0) {
            if (!foreignBytes.empty()) {
                // bash's /dev/tcp: another process's connection, which the listener closes unread.
                const std::string command = "printf '" + foreignBytes + "' > /dev/tcp/127.0.0.1/" + std::to_string(r.port);
                EXPECT_EQ(std::system(("bash -c \"" + command + "\"").c_str()), 0);
            }
            win::SOCKET s = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
            win::sockaddr_in at{};
            at.sin_family = win::AF_INET;
            at.sin_port = win::htons(static_cast<win::u_short>(r.port));
            at.sin_addr.s_addr = win::inet_addr("127.0.0.1");
            if (win::connect(s, reinterpret_cast<const win::sockaddr*>(&at), sizeof at) == 0) {
                win::send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
                win::shutdown(s, win::SD_SEND);
                EXPECT_TRUE(WaitRecord([&] { return r.done != 0 || r.error != 0; }));
            }
            win::closesocket(s);
        }
        t.join();
        return r;
    }
    plat::test::WinsockScope winsock_;
};

TEST_F(LocalListener, ALineOfThisProcessEndsTheListenAndAPeerThatClosesEarlyIsAnError) {
    // Port 800 taken: the listener moves on to the next free one.
    win::SOCKET taken = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
    win::sockaddr_in at{};
    at.sin_family = win::AF_INET;
    at.sin_port = win::htons(800);
    at.sin_addr.s_addr = win::inet_addr("127.0.0.1");
    const bool held = win::bind(taken, reinterpret_cast<const win::sockaddr*>(&at), sizeof at) == 0 && win::listen(taken, 1) == 0;
    LocalLineRecord r = Exchange("abc\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.done, 1);
    EXPECT_STREQ(r.line, "abc\n");
    if (held) {
        EXPECT_GT(r.port, 800);
    }
    win::closesocket(taken);

    r = Exchange("abc");
    EXPECT_EQ(r.error, 6);
    EXPECT_EQ(r.done, 0);
    // Another program's connection is closed unread: the line is this process's.
    r = Exchange("mine\n", "theirs\\n");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.done, 1);
    EXPECT_STREQ(r.line, "mine\n");
    // A peer that never ends its line fills 126 bytes and no more: the port stays intact.
    r = Exchange(std::string(200, 'x'));
    EXPECT_EQ(r.error, 6);
    EXPECT_EQ(std::strlen(r.line), 126u);
    EXPECT_GE(r.port, 800);
}

Trade_Lite TradeAt(const char* time, const char* id) {
    Trade_Lite t{};
    std::strncpy(t.TradeTime, time, sizeof t.TradeTime);
    std::strncpy(t.TradeID, id, sizeof t.TradeID);
    return t;
}

std::vector<std::string> SortedTimes(std::vector<Trade_Lite> trades) {
    std::qsort(trades.data(), trades.size(), sizeof(Trade_Lite), CompareTrades);
    std::vector<std::string> out;
    for (const Trade_Lite& t : trades) out.push_back(std::string(t.TradeTime, strnlen(t.TradeTime, 9)) + "#" + t.TradeID);
    return out;
}

TEST(TradeSort, NightTradesSortBeforeTheDayAndEqualTimesByNumber) {
    const bool resort = NightResortTrade;
    const int begin = NightBeginMinute;
    NightResortTrade = true;
    NightBeginMinute = 1200;
    const std::vector<Trade_Lite> trades = {TradeAt("14:59:59", "5"), TradeAt("09:00:00", "12"), TradeAt("21:30:00", "3"),
                                            TradeAt("09:00:00", "9")};
    EXPECT_EQ(SortedTimes(trades),
              (std::vector<std::string>{"21:30:00#3", "09:00:00#9", "09:00:00#12", "14:59:59#5"}));
    NightResortTrade = false;
    EXPECT_EQ(SortedTimes(trades),
              (std::vector<std::string>{"09:00:00#9", "09:00:00#12", "14:59:59#5", "21:30:00#3"}));
    NightResortTrade = resort;
    NightBeginMinute = begin;
}

TEST(TradeSort, OrdersPositionsExecOrdersAndContractsAscend) {
    CZorqOrderField o1{}, o2{};
    std::strcpy(o1.OrderRef, "  10");
    std::strcpy(o2.OrderRef, "9");
    EXPECT_GT(CompareOrders(&o1, &o2), 0);
    InvestorPosition_Lite p1{}, p2{};
    std::strcpy(p1.InstrumentID, "CU1101");
    std::strcpy(p2.InstrumentID, "cu1101");
    p1.PosiDirection = '2';
    p2.PosiDirection = '3';
    EXPECT_LT(ComparePositions(&p1, &p2), 0);  // same code in any case, then the direction
    p2.PosiDirection = '2';
    p1.HedgeFlag = '3';
    p2.HedgeFlag = '1';
    EXPECT_GT(ComparePositions(&p1, &p2), 0);
    CZorqExecOrderField e1{}, e2{};
    e1.OrderNumber = 3000000000u;
    e2.OrderNumber = 5;
    EXPECT_GT(CompareExecOrders(&e1, &e2), 0);
    CContractInfo c1{}, c2{};
    c1.Handle = TradeHandle{1, 0, 5};
    c2.Handle = TradeHandle{0, 2, 9};
    EXPECT_GT(CompareContractInfos(&c1, &c2), 0);
    c2.Handle = TradeHandle{1, 0, 70};
    EXPECT_LT(CompareContractInfos(&c1, &c2), 0);
}

TEST(MainFormText, HourMinuteFirstDigitAndBlanks) {
    EXPECT_EQ(ParseHourMinute("21:05:09"), 1265);
    EXPECT_EQ(ParseHourMinute(" T09:30"), 570);
    EXPECT_EQ(ParseHourMinute(""), 0);
    char t[] = "21:05:00";
    ShiftFirstDigit(t, 253);
    EXPECT_STREQ(t, "/1:05:00");
    EXPECT_STREQ(RemoveBlanks(" cu 1101 "), "cu1101");
    EXPECT_EQ(std::strlen(RemoveBlanks(std::string(40, 'a').c_str())), 31u);
}

}  // namespace
