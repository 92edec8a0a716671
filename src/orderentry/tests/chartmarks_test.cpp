// The marks a chart draws for its contract: the price and reference fields, the markers from
// the trade stores (contract key, shortened codes, working orders only, capacities), and the
// companion's records of the local link before the trade login, shown only.
#include "orderentry/chartmarks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plat/test_net.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/session_fixture.h"
#include "win/winsock.h"

namespace {

constexpr TradeHandle kCmSugar{1, 2, 7};
constexpr TradeHandle kCmRb{1, 2, 9};

TEST(ChartMarkFields, PricesAndReferences) {
    struct PriceCase {
        double price;
        int32_t field;
    };
    const PriceCase prices[] = {
        {3500.5, 3500500},
        {3500.4999999, 3500500},  // the added 0.1
        {0, 0},
        {0.0005, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {2147483.647, std::numeric_limits<int32_t>::max()},
    };
    for (const PriceCase& c : prices) EXPECT_EQ(ChartMarkPrice(c.price), c.field) << c.price;
    struct RefCase {
        const char* text;
        int32_t value;
    };
    // Blanks in front are skipped, reading stops at the first character that is no digit, and text
    // without leading digits gives 0. Larger values stay at 2147483647 instead of wrapping round.
    const RefCase refs[] = {
        {"123", 123}, {"  42", 42}, {"12a7", 12}, {"", 0}, {"x1", 0}, {"2147483647", 2147483647},
        {"2147483648", 2147483647}, {"9999999999999", 2147483647},
    };
    for (const RefCase& c : refs) {
        char field[13] = {};
        // Copied without a terminator: the zeroed field supplies it for shorter texts, so a new
        // row may have at most 13 characters.
        std::memcpy(field, c.text, std::strlen(c.text));
        EXPECT_EQ(ChartMarkReference(field, sizeof field), c.value) << c.text;
    }
    // Thirteen digits and no terminator: only the field is read.
    const char full[14] = "0000000000012";
    char field[13];
    std::memcpy(field, full, 13);
    EXPECT_EQ(ChartMarkReference(field, sizeof field), 12);
}

// Sugar of market 2200 trades as "SR505"; the chart asks for "SR2505" with "SR505" as its
// shortened code.
class ChartMarks : public ::testing::Test, public tradetest::SessionFixture {
protected:
    // loginStep 12 makes the marks come from the session's stores; the logged-out test sets it to
    // 0 to reach the link instead. The table knows sugar as SR505, so a chart asking for SR2505
    // finds its contract through the shortened code. The 10 is the multiplier expected in the
    // marks.
    void SetUp() override {
        Account();
        session.loginStep = 12;
        tradetest::SetContracts(session, {{"CZCE", "SR505", kCmSugar, 0, 10}, {"SHFE", "rb2505", kCmRb, 0, 10}});
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.positions.RemoveAll();
        session.FreeContractTable();
    }
    // Code and handle are passed separately, so a test can make them disagree. Direction '2' is
    // expected to come out as side '0' and '3' as side '1'.
    void Position(const char* code, TradeHandle h, char dir, uint8_t part, int volume, double price) {
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Part = part;
        p.Volume = volume;
        p.OpenPrice = price;
        p.Handle = h;
        session.positions.Add(p);
    }
    void Order(const char* ref, const char* code, char dir, int volume, int traded, char status, double price) {
        session.orders.Add(tradetest::MakeOrder(ref, code, dir, '0', volume, traded, status, '3', price));
    }
    // The 0xEE filler shows which markers a call wrote, as an untouched volume reads 0xEEEEEEEE.
    // The order list is cleared first because GetChartOrderMarks appends to it. The result counts
    // position markers; orders are counted by the size of the list.
    int Ask(const char* code, const char* alt, TradeHandle h, int capacity = 4, size_t orderCapacity = 429496729u) {
        std::memset(marks, 0xEE, sizeof marks);
        orders.clear();
        return GetChartOrderMarks(&session, code, alt, marks, capacity, &orders, orderCapacity,
                                  STKPTR(h.market, h.category, h.contract));
    }
    std::vector<std::string> OrderRefs() const {
        std::vector<std::string> v;
        for (const LocalOrderRecord& r : orders) v.push_back(std::to_string(r.reference));
        return v;
    }
    LocalPositionRecord marks[8];
    std::vector<LocalOrderRecord> orders;
};

// Positions are matched by contract key, orders by code, against the full or the shortened one and
// without regard to case. So the third position drops out despite its code, while orders 11
// (SR2505) and 12 (sr505) both count.
TEST_F(ChartMarks, StoresGiveTheMarkersOfTheContract) {
    Position("SR505", kCmSugar, '2', 2, 3, 5800.5);
    Position("SR505", kCmSugar, '3', 1, 2, 5790.4999999);
    Position("SR505", kCmRb, '2', 0, 9, 1);   // another contract's key: not found by its code
    Order("11", "SR2505", '0', 5, 2, '1', 5801);
    Order("12", "sr505", '1', 1, 0, '3', 5805.5);
    Order("13", "SR505", '0', 2, 2, '0', 5801);   // all traded
    Order("14", "rb2505", '0', 1, 0, '3', 3500);  // another code
    Order("15abc", "SR505", '1', 3, 0, '3', 5802);
    EXPECT_EQ(Ask("SR2505", "SR505", kCmSugar), 2);
    EXPECT_EQ(marks[0].side, '0');
    EXPECT_EQ(marks[0].flag, 2);
    EXPECT_EQ(marks[0].volume, 3);
    EXPECT_EQ(marks[0].averagePrice, 5800500);
    EXPECT_EQ(marks[0].multiplier, 10);
    EXPECT_EQ(std::string(marks[0].code), "SR505");
    EXPECT_EQ(marks[0].total, 0);
    EXPECT_EQ(marks[0].unused50[0], 0);
    EXPECT_EQ(marks[1].side, '1');
    EXPECT_EQ(marks[1].averagePrice, 5790500);
    EXPECT_EQ(marks[2].volume, static_cast<int32_t>(0xEEEEEEEE));  // untouched past the markers
    EXPECT_EQ(OrderRefs(), (std::vector<std::string>{"11", "12", "15"}));
    const LocalOrderRecord& o = orders[0];
    EXPECT_EQ(std::memcmp(o.identity, session.orders[0].ExchangeID, 8), 0);
    EXPECT_EQ(std::string(o.code), "SR2505");
    EXPECT_EQ(o.direction, '0');
    EXPECT_EQ(o.offset, '0');
    EXPECT_EQ(o.volume1, 5);
    EXPECT_EQ(o.volume2, 2);
    EXPECT_EQ(o.price, 5801000);
    EXPECT_EQ(o.senderIndex, 0);
    EXPECT_EQ(orders[1].price, 5805500);
    EXPECT_EQ(orders[1].senderIndex, 1);
    // senderIndex is the place in the order store, not in the result: 15abc was added fifth, so it
    // is 4 although the order stands third here.
    EXPECT_EQ(orders[2].senderIndex, 4);
    EXPECT_EQ(o.total, 0);
    EXPECT_EQ(o.unused12[0], 0);
    // Found by the full code alone as well (it is the alternate that is tradable).
    EXPECT_EQ(Ask("SR505", "", kCmSugar), 2);
    // Order 11 drops out: it carries SR2505, and this call does not name that code.
    EXPECT_EQ(OrderRefs(), (std::vector<std::string>{"12", "15"}));
}

// A refused request yields neither positions nor orders: zz9999 does not get the sugar position
// although the handle passed is its own, nor order 21 although the code matches.
TEST_F(ChartMarks, NothingForAnotherOrAnUntradableContract) {
    Position("SR505", kCmSugar, '2', 0, 3, 5800);
    Order("11", "SR505", '0', 5, 0, '3', 5801);
    Order("21", "zz9999", '0', 5, 0, '3', 10);
    // Not tradable: no marks even with orders of its code.
    EXPECT_EQ(Ask("zz9999", "", kCmSugar), 0);
    EXPECT_TRUE(orders.empty());
    // The code's contract is not the chart's.
    EXPECT_EQ(Ask("SR505", "", kCmRb), 0);
    EXPECT_TRUE(orders.empty());
    EXPECT_EQ(marks[0].volume, static_cast<int32_t>(0xEEEEEEEE));
    EXPECT_EQ(Ask("", "", kCmSugar), 0);
    EXPECT_TRUE(orders.empty());
}

TEST_F(ChartMarks, CapacitiesStopTheMarkers) {
    for (int i = 0; i < 6; ++i) Position("SR505", kCmSugar, i % 2 ? '3' : '2', 0, i + 1, 5800);
    for (int i = 0; i < 5; ++i) Order(std::to_string(30 + i).c_str(), "SR505", '0', 1, 0, '3', 5800);
    EXPECT_EQ(Ask("SR505", "", kCmSugar, 4), 4);
    EXPECT_EQ(marks[3].volume, 4);
    EXPECT_EQ(marks[4].volume, static_cast<int32_t>(0xEEEEEEEE));
    EXPECT_EQ(orders.size(), 5u);
    // The two limits are independent: no room for position markers still lets orders 30 and 31
    // through. A negative capacity counts as 0.
    EXPECT_EQ(Ask("SR505", "", kCmSugar, 0, 2), 0);
    EXPECT_EQ(OrderRefs(), (std::vector<std::string>{"30", "31"}));
    EXPECT_EQ(Ask("SR505", "", kCmSugar, -3, 0), 0);
    EXPECT_TRUE(orders.empty());
    // Orders already in the list count against the capacity.
    orders.assign(1, LocalOrderRecord{});
    // Called directly, since Ask would clear the list. The limit is on the list's total size: one
    // record is there already, so two of the five orders are added and it ends at 3.
    GetChartOrderMarks(&session, "SR505", "", marks, 4, &orders, 3, STKPTR(1, 2, 7));
    EXPECT_EQ(orders.size(), 3u);
    // No session: the local link answers (nothing linked here).
    orders.clear();
    EXPECT_EQ(GetChartOrderMarks(nullptr, "SR505", "", marks, 4, &orders, 10, STKPTR(1, 2, 7)), 0);
    EXPECT_TRUE(orders.empty());
}

// Before the trade login the companion's records answer, received on the link's socket.
TEST_F(ChartMarks, LoggedOutTheLinkAnswersForDisplayOnly) {
    plat::test::netLoopbackOnly();
    plat::test::WinsockScope winsock;
    const plat::test::ReservedPort linkPort;
    const uint16_t port = linkPort.port();
    // The port must be in the settings before StartLocalLink, and the link must be listening
    // before the first send, as a UDP datagram to an unbound port is lost.
    ConfigureMgr::GetInstance()->WriteInt(7, "Parameter", "Linkport", port);
    ASSERT_TRUE(StartLocalLink());
    ASSERT_TRUE(plat::test::pumpUntil([] { return GetLocalLinkStatus().listening; }));
    uint16_t own = 0;
    const win::SOCKET s = plat::test::udpLoopback(&own);
    const win::sockaddr_in to = plat::test::loopbackAddress(port);
    auto send = [&](std::vector<uint8_t> b) {
        win::sendto(s, reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()), 0,
                    reinterpret_cast<const win::sockaddr*>(&to), sizeof to);
    };
    // The size includes the four tag bytes, so a field at body offset n is written at 4 + n. The
    // zeroed rest leaves the index and the higher bytes of numbers at 0.
    auto tagged = [](const char* tag, size_t size) {
        std::vector<uint8_t> b(size, 0);
        std::memcpy(b.data(), tag, 4);
        return b;
    };
    std::vector<uint8_t> login = tagged("LOG|", 8);
    login[4] = 7;
    send(login);
    ASSERT_TRUE(plat::test::waitReadable(s, 60000));
    char reply[64];
    ASSERT_GE(win::recvfrom(s, reply, sizeof reply, 0, nullptr, nullptr), 4);
    ASSERT_EQ(std::string(reply, 4), "ACP|");
    // Taken after the login was answered, so the wait below for two more stands for the POS and
    // the ODR message.
    const uint32_t before = GetLocalLinkStatus().handled;
    std::vector<uint8_t> pos = tagged("POS|", 4 + 64);
    pos[4] = 1;  // total 1, index 0
    std::memcpy(&pos[4 + 16], "SR505", 5);
    pos[4 + 48] = '1';
    pos[4 + 52] = 2;
    send(pos);
    std::vector<uint8_t> odr = tagged("ODR|", 4 + 72);
    odr[4] = 1;
    std::memcpy(&odr[4 + 16], "sr2505", 6);
    odr[4 + 48] = 77;
    odr[4 + 68] = 5;  // the companion's own store index
    send(odr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return GetLocalLinkStatus().handled >= before + 2; }, 60000));
    plat::test::pumpUntilIdle();
    session.loginStep = 0;
    Order("11", "SR505", '0', 5, 0, '3', 5801);  // the stores are not asked
    EXPECT_EQ(Ask("SR2505", "SR505", kCmRb), 1);  // no contract check either
    EXPECT_EQ(marks[0].side, '1');
    EXPECT_EQ(marks[0].volume, 2);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].reference, 77);
    // The sent index 5 belongs to the companion's store and would point at an unrelated place in
    // this one, so -1 is expected instead.
    EXPECT_EQ(orders[0].senderIndex, -1);  // shown, never modified from the chart
    StopLocalLink();
    win::closesocket(s);
    plat::test::pumpUntilIdle();
}

}  // namespace
