// The request queue against the simulator: a server that stays silent keeps the window of
// 15 shut until the fake clock has moved 21 s; the next request queued then retires the
// unanswered ones, and the waiting requests go out and are answered.
#include "network/requestqueue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "plat/test_clock.h"
#include "support/sync_env.h"

namespace {

class QueueLoadSteps {
public:
    QueueLoadSteps() : saved_(GetMarketLoadSteps()) { InstallQuoteClientLoadSteps(); }
    ~QueueLoadSteps() { SetMarketLoadSteps(saved_); }

private:
    MarketLoadSteps saved_;
};

// The fake clock, and an empty ring, for the test's lifetime.
struct FakeClockScope {
    FakeClockScope() { plat::test::useFakeClock(); }
    ~FakeClockScope() {
        ResetQueuedRequests();
        plat::test::restoreHostClock();
    }
};

// Trend requests, one requester each (requests of one requester would merge).
int g_requesters[32];

InfoRequest TrendRequest(unsigned market, const char* code, int requester) {
    InfoRequest r{};
    r.kind = kReqTrend;
    r.market = static_cast<uint16_t>(market);
    std::snprintf(r.code, sizeof r.code, "%s", code);
    r.target = &g_requesters[requester];
    return r;
}

size_t TrendRequestsSeen(SyncEnv& env) { return env.sim().requests("info", 10).size(); }

TEST(RequestQueueSim, ASilentServerIsForgottenAfterTwentySecondsAndTheNextRequestsGoOut) {
    SyncEnv env;
    TNormalClnt* client = env.Login();
    ASSERT_TRUE(client);
    InstallInfoClient(client);
    QueueLoadSteps steps;
    TDataIO io(env.window());
    ASSERT_EQ(g_DataLoadStatus.load(), 0);
    // A market with enough contracts for 21 requesters.
    unsigned market = 0;
    while (market < GetMarketCount() && FindMarket(market)->contractCount < 21) ++market;
    ASSERT_LT(market, GetMarketCount());
    const TMarketData& m = *FindMarket(market);

    ASSERT_TRUE(client->AsyncSelect());
    ResetQueuedRequests();
    FakeClockScope clock;
    ASSERT_EQ(env.sim().add_rule("info code=10 times=15 -> silent"), "");

    for (int i = 0; i < 20; ++i) EnqueueRequest(TrendRequest(market, m.contracts[i].code, i));
    EXPECT_EQ(QueuedRequestState().unanswered, 15);
    EXPECT_EQ(QueuedRequestState().waiting, 5);
    // The 15 reach the server and stay unanswered.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return TrendRequestsSeen(env) == 15; }, 60000));
    // Nothing more: the server has read everything sent before a keep-alive it records.
    const size_t keepAlives = env.sim().requests("info", 1).size();
    ASSERT_TRUE(client->SendHeartbeat());
    ASSERT_TRUE(plat::test::pumpUntil([&] { return env.sim().requests("info", 1).size() > keepAlives; }, 60000));
    EXPECT_EQ(TrendRequestsSeen(env), 15u);
    EXPECT_EQ(QueuedRequestState().unanswered, 15);
    EXPECT_EQ(QueuedRequestState().waiting, 5);

    // 21 s later the next request retires the window; the 5 waiting and the new one go out,
    // and each of them is answered.
    plat::test::advanceClock(21000);
    EnqueueRequest(TrendRequest(market, m.contracts[20].code, 20));
    EXPECT_EQ(QueuedRequestState().unanswered, 6);
    EXPECT_EQ(QueuedRequestState().waiting, 0);
    EXPECT_TRUE(plat::test::pumpUntil([&] { return QueuedRequestState().count == 0; }, 60000));
    EXPECT_EQ(TrendRequestsSeen(env), 21u);
    // The server saw each contract once, in order: the retired requests were not sent again.
    const std::vector<zqsim::RequestRecord> seen = env.sim().requests("info", 10);
    for (size_t i = 0; i < seen.size() && i < 21; ++i) {
        const auto& raw = seen[i].raw;
        ASSERT_GE(raw.size(), kInfoHeadSize + 23);
        const char* code = reinterpret_cast<const char*>(raw.data() + kInfoHeadSize + 2);
        EXPECT_EQ(std::string(code, strnlen(code, 21)), std::string(m.contracts[i].code)) << i;
    }
    int answered = 0;
    for (const zqsim::ReplyRecord& r : env.sim().replies()) answered += r.code == 10;
    EXPECT_EQ(answered, 6);
    EXPECT_TRUE(env.sim().violations().empty());

    InstallInfoClient(nullptr);
}

}  // namespace
