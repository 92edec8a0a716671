// The local UDP link against a scripted companion on loopback: login and refusal of a second
// companion, the position, order and subscription lists, contract codes both ways, quotes,
// the keep-alive probe and the drop on the fake clock, and the stop.
#include "network/locallink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_clock.h"
#include "plat/test_files.h"
#include "plat/test_net.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/config_store.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsock.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Notice {
    win::WPARAM what;
    win::LPARAM param;
};
std::vector<Notice> g_linkNotices;
std::vector<Bytes> g_codeRecords;

win::LRESULT CALLBACK LinkMainProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == UM_LOCAL_LINK) {
        g_linkNotices.push_back({w, l});
        if (w == kLocalLinkCode && l) {
            const auto* p = reinterpret_cast<const uint8_t*>(l);
            g_codeRecords.emplace_back(p, p + sizeof(LocalLinkCodeRecord));
            LocalLinkCodeNotice::Take(w, l).reset();
        }
        return 0;
    }
    return win::DefWindowProcA(h, m, w, l);
}

Bytes Tagged(const char* tag, size_t size) {
    Bytes b(size, 0);
    std::memcpy(b.data(), tag, 4);
    return b;
}
void Put16(Bytes& b, size_t o, uint16_t v) { std::memcpy(&b[o], &v, 2); }
void Put32(Bytes& b, size_t o, uint32_t v) { std::memcpy(&b[o], &v, 4); }
uint32_t Get32(const Bytes& b, size_t o) {
    uint32_t v;
    std::memcpy(&v, &b[o], 4);
    return v;
}

// A scripted companion: a UDP socket on 127.0.0.1 that talks to the link's port.
class Companion {
public:
    explicit Companion(uint16_t linkPort) : linkPort_(linkPort) { s_ = plat::test::udpLoopback(&port_); }
    ~Companion() { win::closesocket(s_); }
    uint16_t port() const { return port_; }
    void Send(const Bytes& b) const {
        const win::sockaddr_in to = plat::test::loopbackAddress(linkPort_);
        win::sendto(s_, reinterpret_cast<const char*>(b.data()), int(b.size()), 0,
                    reinterpret_cast<const win::sockaddr*>(&to), sizeof to);
    }
    void Login(uint32_t id) const {
        Bytes b = Tagged("LOG|", 8);
        Put32(b, 4, id);
        Send(b);
    }
    // The next datagram within timeoutMs of real time (by default bounded against a hang
    // only); empty when none came.
    Bytes Receive(int timeoutMs = 60000) const {
        if (!plat::test::waitReadable(s_, timeoutMs)) return {};
        char buffer[4096];
        const int n = win::recvfrom(s_, buffer, sizeof buffer, 0, nullptr, nullptr);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }
    std::string ReceiveTag(int timeoutMs = 60000) const {
        const Bytes b = Receive(timeoutMs);
        return b.size() >= 4 ? std::string(b.begin(), b.begin() + 4) : std::string();
    }
    // Throws away what the link sent so far (its probes).
    void Drain() const {
        while (!Receive(100).empty()) {
        }
    }

private:
    win::SOCKET s_ = win::INVALID_SOCKET;
    uint16_t port_ = 0;
    uint16_t linkPort_;
};

Bytes PositionDatagram(uint16_t total, uint16_t index, const std::string& code) {
    Bytes b = Tagged("POS|", 4 + 64);
    Put16(b, 4, total);
    Put16(b, 6, index);
    std::memcpy(&b[4 + 16], code.data(), std::min<size_t>(code.size(), 32));
    b[4 + 48] = '0';
    Put32(b, 4 + 52, index + 1u);
    return b;
}

Bytes OrderDatagram(uint16_t total, uint16_t index, const std::string& code, int32_t reference) {
    Bytes b = Tagged("ODR|", 4 + 72);
    Put16(b, 4, total);
    Put16(b, 6, index);
    std::memcpy(&b[4 + 16], code.data(), std::min<size_t>(code.size(), 32));
    Put32(b, 4 + 48, uint32_t(reference));
    return b;
}

class LocalLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::netLoopbackOnly();
        plat::test::useFakeClock();
        linkPort = linkPortHeld.port();
        ConfigureMgr::GetInstance()->WriteInt(7, "Parameter", "Linkport", linkPort);
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = LinkMainProc;
        wc.lpszClassName = "LocalLinkMain";
        win::RegisterClassA(&wc);
        main = win::CreateWindowExA(0, "LocalLinkMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetLocalLinkWindow(main);
        g_linkNotices.clear();
        g_codeRecords.clear();
        ASSERT_TRUE(StartLocalLink());
        ASSERT_TRUE(plat::test::pumpUntil([] { return GetLocalLinkStatus().listening; }));
    }
    void TearDown() override {
        StopLocalLink();
        plat::test::pumpUntilIdle();
        SetLocalLinkWindow(nullptr);
        win::DestroyWindow(main);
        win::UnregisterClassA("LocalLinkMain", nullptr);
        plat::test::restoreHostClock();
    }
    // Waits until `count` notices have arrived in all.
    bool WaitNotices(size_t count) {
        return plat::test::pumpUntil([&] { return g_linkNotices.size() >= count; });
    }
    // Waits until the receiver took in `count` more datagrams than `before`, then handles
    // what they posted: a check that something did not happen holds from here on.
    bool Settle(uint32_t before, uint32_t count) {
        const bool taken = plat::test::pumpUntil([&] { return GetLocalLinkStatus().handled >= before + count; }, 10000);
        plat::test::pumpUntilIdle();
        return taken;
    }
    // A datagram the receiver ignores: it still runs the keep-alive checks after it.
    void Nudge(const Companion& c) { c.Send(Tagged("NOP|", 4)); }
    // Links a companion with id 7.
    void Link(const Companion& c) {
        c.Login(7);
        ASSERT_EQ(c.ReceiveTag(), "ACP|");
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope config;
    plat::test::WinsockScope winsock;
    const plat::test::ReservedPort linkPortHeld;  // the link's port, this run's own
    uint16_t linkPort = 0;
    win::HWND main = nullptr;
};

TEST_F(LocalLinkTest, OneCompanionIsLinkedAndASecondRefused) {
    Companion first(linkPort), second(linkPort);
    first.Login(7);
    const Bytes acp = first.Receive();
    ASSERT_EQ(acp.size(), 8u);
    EXPECT_EQ(std::string(acp.begin(), acp.begin() + 4), "ACP|");
    EXPECT_EQ(Get32(acp, 4), uint32_t(win::GetCurrentProcessId()));
    second.Login(8);
    EXPECT_EQ(second.ReceiveTag(), "ERR|");
    // The linked one logging in again is answered and stays linked.
    first.Login(7);
    EXPECT_EQ(first.ReceiveTag(), "ACP|");
    EXPECT_EQ(GetLocalLinkStatus().peerPort, first.port());
    EXPECT_EQ(GetLocalLinkStatus().peerId, 7u);
    // Another id from the linked port is refused too.
    first.Login(9);
    EXPECT_EQ(first.ReceiveTag(), "ERR|");
}

TEST_F(LocalLinkTest, PositionListsCompleteOnTheirLastRecordAndEmptyOnTotalZero) {
    Companion c(linkPort);
    Link(c);
    const uint32_t handled = GetLocalLinkStatus().handled;
    c.Send(PositionDatagram(3, 0, "cu2405"));
    c.Send(PositionDatagram(3, 1, "CU2405"));
    c.Send(PositionDatagram(3, 2, "al2405"));
    ASSERT_TRUE(Settle(handled, 3));
    ASSERT_EQ(g_linkNotices.size(), 1u);
    EXPECT_EQ(g_linkNotices[0].what, kLocalLinkListsChanged);
    EXPECT_EQ(GetLocalLinkStatus().positionCount, 3);
    // Matching ignores case; the alternative code matches too.
    LocalPositionRecord got[8];
    std::vector<LocalOrderRecord> orders;
    EXPECT_EQ(LocalLinkGetPosAndOrders("Cu2405", "", got, 8, &orders, 8), 2);
    EXPECT_EQ(+got[0].index, 0);
    EXPECT_EQ(+got[1].index, 1);
    EXPECT_EQ(LocalLinkGetPosAndOrders("zz", "AL2405", got, 8, &orders, 8), 1);
    EXPECT_EQ(LocalLinkGetPosAndOrders("cu2405", "", got, 1, &orders, 8), 1);  // the capacity holds
    c.Send(PositionDatagram(0, 0, ""));
    ASSERT_TRUE(WaitNotices(2));
    EXPECT_EQ(GetLocalLinkStatus().positionCount, 0);

    // 70 records: the buffer grows to 128; a record past the capacity is ignored.
    for (uint16_t i = 0; i < 70; ++i) c.Send(PositionDatagram(70, i, "rb2410"));
    ASSERT_TRUE(WaitNotices(3));
    EXPECT_EQ(GetLocalLinkStatus().positionCount, 70);
    EXPECT_EQ(GetLocalLinkStatus().positionCapacity, 128);
    c.Send(PositionDatagram(200, 150, "rb2410"));
    c.Send(PositionDatagram(70, 69, "rb2410"));  // the list completes again
    ASSERT_TRUE(WaitNotices(4));
    EXPECT_EQ(GetLocalLinkStatus().positionCount, 70);
    // A short datagram changes nothing.
    const uint32_t before = GetLocalLinkStatus().handled;
    c.Send(Tagged("POS|", 30));
    Nudge(c);
    ASSERT_TRUE(Settle(before, 2));
    EXPECT_EQ(g_linkNotices.size(), 4u);
}

// Everything but a login is taken from the linked companion only: another local socket's lists,
// codes, keep-alive answers and "ERR|" change nothing (its "ERR|" does not free the link for
// it), and before a companion is linked nobody's lists count.
TEST_F(LocalLinkTest, OnlyTheLinkedCompanionsDatagramsCount) {
    Companion linked(linkPort), other(linkPort);
    other.Send(PositionDatagram(1, 0, "cu2405"));
    other.Send(Tagged("SSB|", 4 + 44));
    ASSERT_TRUE(plat::test::pumpUntil([] { return GetLocalLinkStatus().foreignDropped >= 2; }));
    Link(linked);
    Bytes cod = Tagged("COD|", 4 + 62);
    std::memcpy(&cod[4 + 12], "cu2405", 6);
    const Bytes strays[] = {PositionDatagram(1, 0, "cu2405"), OrderDatagram(1, 0, "cu2405", 5), Tagged("SSB|", 4 + 2 + 48),
                            cod, Tagged("ASR|", 4), Tagged("ERR|", 4)};
    for (const Bytes& b : strays) other.Send(b);
    ASSERT_TRUE(plat::test::pumpUntil([] { return GetLocalLinkStatus().foreignDropped >= 8; }, 60000));
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(g_linkNotices.empty());
    EXPECT_TRUE(g_codeRecords.empty());
    LocalLinkStatus st = GetLocalLinkStatus();
    EXPECT_EQ(st.positionCount, 0);
    EXPECT_EQ(st.subscriptionCount, 0);
    EXPECT_EQ(st.foreignDropped, 8u);
    EXPECT_EQ(st.peerPort, linked.port());  // still linked
    EXPECT_EQ(st.peerId, 7u);
    // The other cannot take the link over.
    other.Login(9);
    EXPECT_EQ(other.ReceiveTag(), "ERR|");
    // Its keep-alive answers do not keep the companion linked: after 15 s of the companion's own
    // silence it is dropped, whatever the other sends meanwhile.
    plat::test::advanceClock(14000);
    other.Send(Tagged("ASR|", 4));
    plat::test::advanceClock(1000);
    other.Send(Tagged("ASR|", 4));
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(GetLocalLinkStatus().peerPort, 0);
    // The companion's own count (a new login, then its list and its "ERR|").
    linked.Drain();
    Link(linked);
    linked.Send(PositionDatagram(1, 0, "cu2405"));
    ASSERT_TRUE(WaitNotices(2));
    EXPECT_EQ(GetLocalLinkStatus().positionCount, 1);
    linked.Send(Tagged("ERR|", 4));
    ASSERT_TRUE(WaitNotices(3));
    EXPECT_EQ(GetLocalLinkStatus().peerPort, 0);
}

TEST_F(LocalLinkTest, OrdersAreSortedByReferenceAndCodesTerminated) {
    Companion c(linkPort);
    Link(c);
    const std::string longCode(40, 'A');  // no NUL inside the 32-byte field
    c.Send(OrderDatagram(3, 0, longCode, 30));
    c.Send(OrderDatagram(3, 1, longCode, 10));
    c.Send(OrderDatagram(3, 2, longCode, 20));
    ASSERT_TRUE(WaitNotices(1));
    std::vector<LocalOrderRecord> orders;
    EXPECT_EQ(LocalLinkGetPosAndOrders(std::string(31, 'a').c_str(), "", nullptr, 0, &orders, 10), 0);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(+orders[0].reference, 10);
    EXPECT_EQ(+orders[1].reference, 20);
    EXPECT_EQ(+orders[2].reference, 30);
    EXPECT_EQ(std::strlen(orders[0].code), 31u);
    // The vector's capacity limits what is appended.
    orders.clear();
    LocalLinkGetPosAndOrders(std::string(31, 'A').c_str(), "", nullptr, 0, &orders, 2);
    EXPECT_EQ(orders.size(), 2u);
}

TEST_F(LocalLinkTest, SubscriptionsKeepWholeRecords) {
    Companion c(linkPort);
    Link(c);
    Bytes ssb = Tagged("SSB|", 4 + 3 * 44 + 10);
    for (int i = 0; i < 3; ++i) std::memset(&ssb[4 + 44 * size_t(i) + 12], 'a' + i, 32);  // no NUL
    c.Send(ssb);
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(g_linkNotices[0].what, kLocalLinkSubscriptions);
    LocalSubscriptionRecord list[kLocalLinkMaxSubscriptions];
    int count = -1;
    LocalLinkGetSsbList(list, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(list[2].code), std::string(31, 'c'));
    // More than 64 records: 64 are kept. None at all: an empty list, still notified.
    c.Send(Tagged("SSB|", 4 + 70 * 44));
    ASSERT_TRUE(WaitNotices(2));
    LocalLinkGetSsbList(list, &count);
    EXPECT_EQ(count, 64);
    c.Send(Tagged("SSB|", 4 + 43));
    ASSERT_TRUE(WaitNotices(3));
    LocalLinkGetSsbList(list, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(g_linkNotices[2].what, kLocalLinkSubscriptions);
}

TEST_F(LocalLinkTest, CodesTravelBothWays) {
    Companion c(linkPort);
    Link(c);
    Bytes cod = Tagged("COD|", 66);
    std::memset(&cod[16], 'x', 32);  // code without NUL
    std::memset(&cod[48], 'y', 8);   // alternative code without NUL
    const double price = 3512.5;
    std::memcpy(&cod[58], &price, 8);  // unaligned
    c.Send(cod);
    ASSERT_TRUE(WaitNotices(1));
    ASSERT_EQ(g_codeRecords.size(), 1u);
    LocalLinkCodeRecord got;
    std::memcpy(&got, g_codeRecords[0].data(), sizeof got);
    EXPECT_EQ(std::string(got.code), std::string(31, 'x'));
    EXPECT_EQ(std::string(got.altCode), std::string(7, 'y'));
    EXPECT_EQ(LocalLinkCodePrice(got), 3512.5);

    LocalLinkSendCode("IF2406", "IF406", 0, 0, 3888.2);
    const Bytes sent = c.Receive();
    ASSERT_EQ(sent.size(), 66u);
    Bytes expected = Tagged("COD|", 66);
    std::memcpy(&expected[16], "IF2406", 6);
    std::memcpy(&expected[48], "IF406", 5);
    const double p = 3888.2;
    std::memcpy(&expected[58], &p, 8);
    EXPECT_EQ(sent, expected);
}

TEST(LocalLinkAltCode, ShortFormOfSixCharacterNamesInTwoMarkets) {
    struct Row {
        uint16_t marketId;
        const char* name;
        const char* expected;
    };
    const Row rows[] = {{2200, "SR2409", "SR409"}, {2201, "TA2501", "TA501"}, {2300, "SR2409", ""},
                        {2200, "SR409", ""},       {2200, "SR24090", ""},    {2201, "", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LocalLinkAltCode(row.marketId, row.name), row.expected);
    }
}

TEST_F(LocalLinkTest, QuotesNeedAnExtendedName) {
    Companion c(linkPort);
    REALDATA real{};
    MARKETINFO info{};
    info.marketId = 2300;
    info.capacity = 2;
    info.categoryCount = 1;
    std::strcpy(info.shortName, "SHFE");
    g_Markets[0] = new TMarketData(0, info);
    g_MarketCount = 1;
    TMarketData& m = *g_Markets[0];
    m.contractCount = 2;
    if (!m.extNames) m.extNames = static_cast<EXTNAME*>(GuardedAlloc(int(2 * sizeof(EXTNAME))));
    std::memset(static_cast<void*>(m.extNames), 0, 2 * sizeof(EXTNAME));
    std::strcpy(m.extNames[0].code, "cu2405");
    m.extNames[1].code[0] = 0;
    STKPTR first{}, second{};
    first.marketIndex = 0;
    first.contractIndex = 0;
    second.marketIndex = 0;
    second.contractIndex = 1;
    real.prevClose = 100;
    real.lastPrice = 105;
    real.volume = 4294967297.95;  // low 32 bits of 4,294,967,298
    real.amount = 12.0;
    real.bid[0] = {104, 7};
    real.ask[4] = {110, 9};
    EXPECT_EQ(LocalLinkSendQuote(first, real), 0);  // no companion yet
    Link(c);
    EXPECT_EQ(LocalLinkSendQuote(second, real), 0);  // empty extended name
    EXPECT_EQ(LocalLinkSendQuote(first, real), 188);
    const Bytes q = c.Receive();
    ASSERT_EQ(q.size(), 188u);
    EXPECT_EQ(std::string(q.begin(), q.begin() + 4), "QTE|");
    EXPECT_EQ(q[4], 1);
    EXPECT_EQ(q[5], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&q[8])), "cu2405");
    EXPECT_EQ(Get32(q, 44), 100u);
    EXPECT_EQ(Get32(q, 64), 105u);
    EXPECT_EQ(Get32(q, 84), 2u);
    double amount;
    std::memcpy(&amount, &q[96], 8);
    EXPECT_EQ(amount, 12.0);
    EXPECT_EQ(Get32(q, 104), 104u);
    EXPECT_EQ(Get32(q, 108), 7u);
    EXPECT_EQ(Get32(q, 144 + 32), 110u);
    EXPECT_EQ(Get32(q, 148 + 32), 9u);
    EXPECT_EQ(Get32(q, 184), 0xFFFFF000u);
    DestroyAllMarkets();
}

TEST_F(LocalLinkTest, SilenceProbesAfterThreeSecondsAndDropsAfterFifteen) {
    Companion c(linkPort);
    Link(c);
    c.Send(PositionDatagram(1, 0, "cu2405"));
    ASSERT_TRUE(WaitNotices(1));
    plat::test::advanceClock(2999);
    Nudge(c);
    EXPECT_EQ(c.ReceiveTag(200), "");
    plat::test::advanceClock(1);
    Nudge(c);
    const Bytes chk = c.Receive();
    ASSERT_EQ(chk.size(), 8u);
    EXPECT_EQ(std::string(chk.begin(), chk.begin() + 4), "CHK|");
    EXPECT_EQ(Get32(chk, 4), uint32_t(win::GetCurrentProcessId()));
    // An answer resets the silence.
    c.Send(Tagged("ASR|", 4));
    EXPECT_EQ(c.ReceiveTag(200), "");
    plat::test::advanceClock(15000);
    Nudge(c);
    ASSERT_TRUE(WaitNotices(2));
    EXPECT_EQ(g_linkNotices[1].what, kLocalLinkListsChanged);
    EXPECT_EQ(GetLocalLinkStatus().peerPort, 0);
    EXPECT_EQ(GetLocalLinkStatus().positionCount, 0);
    EXPECT_EQ(c.ReceiveTag(100), "");  // no probe once dropped
    // Another companion may link now.
    Companion next(linkPort);
    next.Login(3);
    EXPECT_EQ(next.ReceiveTag(), "ACP|");
}

TEST_F(LocalLinkTest, ErrDropsAndStopTellsTheCompanion) {
    Companion c(linkPort);
    Link(c);
    c.Send(Tagged("ERR|", 4));
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(GetLocalLinkStatus().peerPort, 0);
    Link(c);
    c.Send(PositionDatagram(1, 0, "cu2405"));
    ASSERT_TRUE(WaitNotices(2));
    EXPECT_TRUE(StopLocalLink());
    EXPECT_EQ(c.ReceiveTag(), "ERR|");
    const LocalLinkStatus st = GetLocalLinkStatus();
    EXPECT_FALSE(st.running);
    EXPECT_FALSE(st.listening);
    EXPECT_EQ(st.positionCount, 0);
    EXPECT_EQ(st.positionCapacity, 0);
    // Nothing goes out once stopped; a restart listens again.
    LocalLinkSendCode("cu2405", "", 0, 0, 0);
    EXPECT_EQ(c.ReceiveTag(100), "");
    ASSERT_TRUE(StartLocalLink());
    ASSERT_TRUE(plat::test::pumpUntil([] { return GetLocalLinkStatus().listening; }));
    Link(c);
}

// A port another program holds: the link stays off and the main window is told which port,
// once per start; what the holder sends never reaches the lists.
TEST_F(LocalLinkTest, ABusyPortLeavesTheLinkOffAndSaysSo) {
    StopLocalLink();
    plat::test::pumpUntilIdle();
    g_linkNotices.clear();
    uint16_t port = 0;
    win::SOCKET holder = plat::test::udpLoopback(&port);
    ConfigureMgr::GetInstance()->WriteInt(7, "Parameter", "Linkport", port);
    ASSERT_TRUE(StartLocalLink());
    ASSERT_TRUE(WaitNotices(1));
    EXPECT_EQ(g_linkNotices[0].what, kLocalLinkBindFailed);
    EXPECT_EQ(g_linkNotices[0].param, win::LPARAM(port));
    EXPECT_FALSE(GetLocalLinkStatus().open);
    EXPECT_TRUE(GetLocalLinkStatus().running);
    EXPECT_FALSE(GetLocalLinkStatus().listening);
    LocalLinkSendCode("cu2405", "", 0, 0, 0);  // nothing to send it to
    EXPECT_TRUE(StopLocalLink());
    plat::test::pumpUntilIdle();
    EXPECT_EQ(g_linkNotices.size(), 1u);
    win::closesocket(holder);
}

}  // namespace
