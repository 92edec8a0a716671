// Pushed quotes through to the series buffers: the main window hands each class-1 notice to
// the data agents (FeedRealDataToAgents), and the trade side the push client classified is
// the side the tick series counts (buyer-initiated = direction 1 = side A, as a tick file's
// rebuild counts it).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/dataagent.h"
#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "marketdata/marketclock.h"
#include "marketdata/tests/support/fixture_markets.h"
#include "network/pushclient.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "plat/test_files.h"
#include "plat/test_spy.h"
#include "public/filehelpers.h"
#include "zqfix/world.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
// The width on the wire is the size of the deduced type, so an argument's type matters as much as
// its value: int32_t gives 4 bytes, a double product 8, and a bare literal needs its cast. Bytes
// go out in host order.
template <class T>
void Put(Bytes& b, T v) {
    Put(b, &v, sizeof v);
}

// A one-level quote item (type 1) of the contract.
Bytes QuoteFrame(uint16_t marketId, const char* code, uint32_t hhmmss, int32_t last, double volume, float trade,
                 uint32_t interest, int32_t bid, int32_t ask) {
    // The order of the calls below is the record's layout. They add up to 83 bytes, with the code
    // field starting at offset 42.
    Bytes r;
    Put(r, marketId);
    Put(r, hhmmss);
    Put(r, last + 10);
    Put(r, last - 10);
    Put(r, last);
    Put(r, volume);
    Put(r, interest);
    Put(r, volume * last);
    Put(r, trade);
    // Zero-filled and copied up to 20 characters, so the 21-byte field ends in a NUL even for a
    // longer code.
    char field[21] = {};
    std::strncpy(field, code, 20);
    Put(r, field, 21);
    Put(r, last);
    Put(r, bid);
    Put(r, uint32_t(3));
    Put(r, ask);
    Put(r, uint32_t(4));
    Bytes body;
    // The item head holds the type in the low 6 bits and the record's length above them: 1 | 83 <<
    // 6 = 5313.
    Put(body, uint16_t(1 | r.size() << 6));
    body.insert(body.end(), r.begin(), r.end());
    // Ten-byte frame head: tag, list code, one part with index 0, then the body length low byte
    // first (85 here). The zero at offset 8 leaves the packed flag 0x80 unset, so the body is read
    // as it stands.
    Bytes frame = {'&', 'i', 1, 0, uint8_t(body.size()), uint8_t(body.size() >> 8), 0, 0, 0, 0};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

class PushAgentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearDataAgents();
        testmarkets::InstallFixtureMarkets(world, tree.root());
        io = std::make_unique<TDataIO>(nullptr);
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        m = FindMarketById(2300);
        ASSERT_NE(m, nullptr);
        const int category = FindCategoryByGroupCode(m->marketIndex, "GZQH");
        ASSERT_GE(category, 0);
        // Stops at the first contract of the category; index stays -1 if there is none, which the
        // assertion after the loop catches.
        for (unsigned c = 0; c < m->contractCount && index < 0; ++c)
            if (m->contracts[c].category == category) index = static_cast<int>(c);
        ASSERT_GE(index, 0);
        stk.Assign(STKPTR(m->marketIndex, 0, static_cast<unsigned short>(index)));
        code = m->GetIds(unsigned(index))->code;
        m->status = 2;
        CDateTime t;
        t.Set(2017, 6, 15, 9, 35, 20);
        SetServerTime(*m, t);
        UpdateTradingDate(*m);
        // The state the first push is compared with. Its volume of 180 makes a pushed 190 a trade
        // of 10, and its ask of 35515 decides that trade's side.
        REALDATA* real = m->GetReal(unsigned(index));
        std::memset(static_cast<void*>(real), 0, sizeof *real);
        real->lastPrice = 35510;
        real->volume = 180;
        real->openInterest = 5020;
        real->bid[0] = {35505, 3};
        real->ask[0] = {35515, 4};

        // Today's ticks so far (one, so that the next one counts).
        TickFileHeader head;
        std::memset(&head, 0, sizeof head);
        head.started.Set(2017, 6, 15, 9, 30, 0);
        head.serverTicks = 1;
        // Agrees with the record above in price, volume and open interest, so the first push
        // continues the series from the same point.
        TickRecord tick;
        std::memset(&tick, 0, sizeof tick);
        CDateTime when;
        when.Set(2017, 6, 15, 9, 35, 0);
        tick.time = when.ToPackedTick().Value();
        tick.direction = 1;
        tick.price = 35510;
        tick.volume = 180;
        tick.openInterest = 5020;
        std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
        bytes.append(reinterpret_cast<const char*>(&tick), sizeof tick);
        // The file has to exist before the test subscribes, because the agent's first count of 1
        // comes from this tick.
        const std::string path = ContractFilePath(*m, code.c_str(), "tick", "tk1");
        MakeDirs(path.substr(0, path.rfind('\\') + 1).c_str());
        const int fd = FileOpen(path.c_str(), "wb");
        ASSERT_NE(fd, kNoFile) << path;
        FileWrite(fd, bytes.data(), 1, bytes.size());
        FileClose(fd);

        // Plays the main window. The high word of wParam is the notice class, and lParam points to
        // the notice, which is read during the call. The agents are fed in the same call.
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& msg) {
            if (msg.msg != UM_PUSH_PACKET || (msg.wParam >> 16) != 1) return;
            const auto* n = reinterpret_cast<const PUSH_NOTICE*>(msg.lParam);
            flags.push_back(n->flags);
            FeedRealDataToAgents(n->stock, GetRealRecord(n->stock), n->flags);
        });
        TNormalClnt::SetMainWindow(spy->hwnd());
    }
    // The window is unset before its spy goes, so no notice is aimed at a destroyed window. The
    // spy goes here because its handler uses flags, a member destroyed before it.
    void TearDown() override {
        TNormalClnt::SetMainWindow(nullptr);
        spy.reset();
        ClearDataAgents();
        io.reset();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    zqfix::World world = zqfix::World::builtin();
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::unique_ptr<TDataIO> io;
    TMarketData* m = nullptr;
    int index = -1;
    STKPTR stk;
    std::string code;
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    std::vector<uint32_t> flags;
};

TEST_F(PushAgentsTest, BuyerInitiatedPushesRaiseSideAOfTheTicksAndSellerInitiatedSideB) {
    std::vector<plat::test::SpyMessage> chartLog;
    // The subscriber gets a window of its own, which keeps the agent's messages out of the main
    // window's log.
    plat::test::MessageSpy chart(chartLog);
    const int tk = SubscribeDataAgent(stk, 1, 0, win::HandleValue(chart.hwnd()), kSubscriberWindow);
    ASSERT_GE(tk, 0);
    const CDataAgent* ticks = GetDataAgent(tk);
    ASSERT_EQ(ticks->count, 1u);
    // Baselines, so that the checks below measure only what each push adds.
    const float sideA = ticks->volumeSideA, sideB = ticks->volumeSideB;

    TRealDataClnt client;
    // At the ask of the book before: buyer-initiated.
    Bytes frame = QuoteFrame(2300, code.c_str(), 93540, 35515, 190, 10, 5020, 35510, 35520);
    // The handler runs inside Received, so the results can be checked without pumping messages.
    // The trade at 35515 is judged by the old ask of 35515; the frame's own book, 35510 to 35520,
    // would put it at the midpoint.
    ASSERT_TRUE(client.Received(frame.data(), frame.size()));
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_TRUE(flags[0] & kChangeBuyerInitiated);
    ASSERT_EQ(ticks->count, 2u);
    const TickRecord* t = static_cast<const TickRecord*>(ticks->records);
    EXPECT_EQ(+t[1].direction, 1);
    EXPECT_FLOAT_EQ(ticks->volumeSideA, sideA + 10);
    EXPECT_FLOAT_EQ(ticks->volumeSideB, sideB);

    // At the bid: seller-initiated, side B.
    frame = QuoteFrame(2300, code.c_str(), 93550, 35510, 195, 5, 5020, 35505, 35515);
    // Depends on the first push having updated the record: 35510 is the bid that push brought, and
    // 195 - 190 gives the 5 added to side B.
    ASSERT_TRUE(client.Received(frame.data(), frame.size()));
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_TRUE(flags[1] & kChangeSellerInitiated);
    ASSERT_EQ(ticks->count, 3u);
    // Fetched again after the append, so the check does not rely on the earlier pointer still
    // being valid.
    t = static_cast<const TickRecord*>(ticks->records);
    EXPECT_EQ(+t[2].direction, 2);
    EXPECT_FLOAT_EQ(ticks->volumeSideA, sideA + 10);
    EXPECT_FLOAT_EQ(ticks->volumeSideB, sideB + 5);
}

}  // namespace
