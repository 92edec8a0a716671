// The quote and push clients across the 15:00 close and the 21:00 night open on the
// simulator's manual clock: 15 minutes before the close, the evening, the new trading day's
// state item handled as the main window handles it (the market reset), and 15 minutes from
// the open, with a tick chart's and a trend chart's requests each minute. Every 5 minutes the
// tick, tick-detail and trend files the replies wrote equal the fixture writers' files of that
// SimTime; the date-time at the head of each, which the client takes from its own market
// clock, is compared by date. After the run a K-line buffer asks through the same request
// side, and nothing is asked once the quote client is dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "marketdata/dataio.h"
#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/market.h"
#include "marketdata/marketclock.h"
#include "network/connect_login.h"
#include "network/login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "network/requestqueue.h"
#include "plat/plat_test.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/sim_sandbox.h"
#include "support/sync_env.h"
#include "zqfix/series.h"

namespace {

using zqfix::Bytes;
using zqfix::SimTime;

constexpr SimTime kMinute = 60000;

// The market loader's download steps of the quote client, for the test's lifetime.
class ExitLoadSteps {
public:
    ExitLoadSteps() : saved_(GetMarketLoadSteps()) { InstallQuoteClientLoadSteps(); }
    ~ExitLoadSteps() { SetMarketLoadSteps(saved_); }

private:
    MarketLoadSteps saved_;
};

zqsim::Config AtBeijing(int ymd, int hh, int mm) {
    zqsim::Config cfg;
    cfg.clock = "manual";
    cfg.start = zqfix::sim_time_from_beijing(ymd, hh, mm, 0);
    cfg.log_level = 0;
    return cfg;
}

const zqfix::Contract* WorldContract(const zqfix::World& w, uint16_t market, int tradingDay, const char* code) {
    for (const zqfix::Contract& c : w.listing(market, tradingDay))
        if (c.code == code) return &c;
    return nullptr;
}

// "" when the client's file equals the fixture's; else where they first differ. Bytes 0-11 of
// the head (second, minute, hour of the CDateTime) are the client's own clock.
std::string Compare(const std::string& path, const Bytes& want) {
    std::string got;
    if (!ReadWholeFile(path, got)) return "no file " + path;
    std::ostringstream out;
    if (got.size() != want.size()) {
        out << path << ": " << got.size() << " bytes, the fixture " << want.size();
        return out.str();
    }
    for (size_t i = 12; i < want.size(); ++i)
        if (uint8_t(got[i]) != want[i]) {
            out << path << ": byte " << i << " is " << int(uint8_t(got[i])) << ", the fixture " << int(want[i]);
            return out.str();
        }
    return "";
}

class ExitRunSim : public ::testing::Test {
protected:
    void Start(const zqsim::Config& cfg) {
        env_ = std::make_unique<SyncEnv>(cfg);
        // The main window: the new trading day's state notice resets the market, as its
        // handler of the push notices does.
        window_ = std::make_unique<plat::test::MessageSpy>(log_, [this](const plat::test::SpyMessage& m) {
            if (m.msg != UM_PUSH_PACKET || m.wParam != PushNoticeParam(0, kPushKindMarketState)) return;
            const unsigned index = unsigned(m.lParam >> 8) & 0xFF;
            TMarketData* market = index < GetMarketCount() ? FindMarket(index) : nullptr;
            if ((m.lParam & 0xFF) == 2 && market && market->NewDay) {
                ResetForNewDay(*market);
                market->NewDay = 0;
                if (market->marketId == 2000) ++resets_;
            }
        });
        TNormalClnt::SetMainWindow(window_->hwnd());
        info_ = new TNormalClnt;
        InstallInfoClient(info_);
        ASSERT_EQ(LoginToServer(*info_, nullptr), 0) << info_->errorText();
        io_ = std::make_unique<TDataIO>(window_->hwnd());
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        ASSERT_TRUE(info_->AsyncSelect());
        ASSERT_EQ(GetQuoteDataRequests(), info_);
        push_ = new TRealDataClnt;
        InstallPushClient(push_);
        char name[16];
        PushLoginUserName(name);
        ASSERT_TRUE(push_->ConnectAndLogin(name));
    }
    void TearDown() override {
        for (void* buffer : {ticks_, detail_, trend_})
            if (buffer) GuardedFree(buffer);
        if (bars_) GuardedFree(bars_);
        InstallPushClient(nullptr);
        delete push_;
        io_.reset();
        InstallInfoClient(nullptr);
        delete info_;
        DestroyAllMarkets();
        EXPECT_TRUE(plat::test::pumpPending());
        TNormalClnt::SetMainWindow(nullptr);
        window_.reset();
        env_.reset();
    }

    // One simulated step, with the heartbeats a terminal's timers send.
    void Step(SimTime ms, bool coalesce = false) {
        env_->sim().advance(ms, coalesce);
        push_->SendHeartbeat();
        if (info_) info_->SendHeartbeat();
        EXPECT_TRUE(plat::test::pumpPending());
    }

    // The minute's requests of a tick chart and a trend chart, answered.
    void Request(unsigned market, unsigned contract) {
        if (tickFileStarted_ < 0) tickFileStarted_ = env_->sim().now();
        const STKPTR stock(&FindMarket(market)->contracts[contract]);
        int count = 0;
        LoadTk1Ticks(&ticks_, stock, count, 1);
        TrendFileHeader head{};
        LoadTrend(&trend_, stock, count, &head, 1);
        plat::test::pumpUntil([&] { return QueuedRequestState().count == 0; }, 20000);
    }

    // The requests a tick chart and a trend chart make, until the files equal the fixture's of
    // now. A request is repeated only when the queue is idle and a second has passed (the
    // queue passes over a trend request answered less than a second ago). "" when they do.
    std::string RequestAndCompare(unsigned market, unsigned contract, const zqfix::Contract& c) {
        const zqfix::World& w = env_->world();
        const SimTime now = env_->sim().now();
        const TMarketData& m = *FindMarket(market);
        const std::string code = m.contracts[contract].code;
        const std::string tk1 = ContractFilePath(m, code.c_str(), "tick", "tk1");
        const std::string nt2 = ContractFilePath(m, code.c_str(), "tick", "nt2");
        const std::string tr4 = ContractFilePath(m, code.c_str(), "trend", "tr4");
        const Bytes wantDetail = zqfix::tick_detail_file_at(w, c, now), wantTrend = zqfix::trend_file_at(w, c, now);
        // The tick file's head keeps the day's tick count the server gave when the file was
        // started (the first request of the day).
        if (tickFileStarted_ < 0) tickFileStarted_ = now;
        Bytes wantTicks = zqfix::tick_file_at(w, c, now);
        if (tickFileStarted_ != now) {
            const Bytes started = zqfix::tick_file_at(w, c, tickFileStarted_);
            std::memcpy(&wantTicks[24], &started[24], 4);
        }
        const STKPTR stock(&m.contracts[contract]);
        std::string diff = "no request side";
        for (int round = 0; round < 10 && GetQuoteDataRequests(); ++round) {
            // The chart buffers read what is on disk and ask for the rest.
            int count = 0;
            LoadTk1Ticks(&ticks_, stock, count, 1);
            LoadNt2Ticks(&detail_, stock, count, 1);
            TrendFileHeader head{};
            LoadTrend(&trend_, stock, count, &head, 1);
            auto same = [&] {
                diff = Compare(tk1, wantTicks);
                if (diff.empty()) diff = Compare(nt2, wantDetail);
                if (diff.empty()) diff = Compare(tr4, wantTrend);
                return diff.empty();
            };
            plat::test::pumpUntil([&] { return QueuedRequestState().count == 0; }, 20000);
            EXPECT_TRUE(plat::test::pumpPending());
            if (same()) break;
            if (plat::test::pumpUntil(same, 1100)) break;
        }
        return diff.empty() ? diff : zqfix::format_beijing(now) + " " + diff;
    }

    std::unique_ptr<SyncEnv> env_;
    std::vector<plat::test::SpyMessage> log_;
    std::unique_ptr<plat::test::MessageSpy> window_;
    TNormalClnt* info_ = nullptr;
    TRealDataClnt* push_ = nullptr;
    std::unique_ptr<TDataIO> io_;
    ExitLoadSteps steps_;
    int resets_ = 0;  // of market 2000
    SimTime tickFileStarted_ = -1;  // when the day's tick file was started
    void* ticks_ = nullptr;
    void* detail_ = nullptr;
    void* trend_ = nullptr;
    KLINE_REC* bars_ = nullptr;
};

TEST_F(ExitRunSim, TheClientsFilesEqualTheFixturesAcrossTheCloseAndTheNightOpen) {
    // Thursday 2017-06-15, 14:45: the day session of trading day 06-15 (session date 06-14).
    Start(AtBeijing(20170615, 14, 45));
    if (HasFatalFailure()) return;
    const zqfix::World& w = env_->world();
    TMarketData* shfe = FindMarketById(2000);
    ASSERT_NE(shfe, nullptr);
    const unsigned market = shfe->marketIndex;
    const int contract = shfe->FindContractIndex("CU1707");
    ASSERT_GE(contract, 0);
    const zqfix::Contract* day = WorldContract(w, 2000, 20170615, "CU1707");
    const zqfix::Contract* night = WorldContract(w, 2000, 20170616, "CU1707");
    ASSERT_TRUE(day && night);
    ASSERT_EQ(push_->UpdateSubscription({STKMS(market, uint16_t(contract))}, false), 0);
    const REALDATA& real = *shfe->GetReal(unsigned(contract));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return real.lastPrice != 0; }, 60000));

    // The 15 minutes to the close, and the close itself.
    // Files are compared every 5 minutes (the fixture's tapes are dear under the sanitizers).
    for (int minute = 1; minute <= 15; ++minute) {
        Step(kMinute);
        if (minute % 5)
            Request(market, unsigned(contract));
        else
            ASSERT_EQ(RequestAndCompare(market, unsigned(contract), *day), "") << "minute " << minute;
    }
    Step(5 * kMinute);
    ASSERT_EQ(RequestAndCompare(market, unsigned(contract), *day), "") << "after the close";
    const int resetsBefore = resets_;

    // The evening in one step, then across the new day's state item to the open.
    const SimTime evening = zqfix::sim_time_from_beijing(20170615, 20, 58, 0);
    Step(evening - env_->sim().now(), true);
    const SimTime open = CrossDay(env_->sim(), [&] {
        push_->SendHeartbeat();
        info_->SendHeartbeat();
        plat::test::pumpUntil([&] { return resets_ > resetsBefore; }, 10000);
        EXPECT_TRUE(plat::test::pumpPending());
    });
    EXPECT_EQ(open, zqfix::sim_time_from_beijing(20170615, 21, 0, 0));
    EXPECT_EQ(resets_, resetsBefore + 1) << "the new trading day's state item";
    EXPECT_EQ(shfe->status, 2);
    EXPECT_EQ(shfe->clock.day, 15);
    // The old day's files went with the reset.
    const std::string tk1 = ContractFilePath(*shfe, "CU1707", "tick", "tk1");
    std::string left;
    EXPECT_FALSE(ReadWholeFile(tk1, left) && !left.empty());

    // 15 minutes from the open: the new day's files start afresh.
    tickFileStarted_ = -1;
    for (int minute = 1; minute <= 15; ++minute) {
        Step(kMinute);
        if (minute % 5)
            Request(market, unsigned(contract));
        else
            ASSERT_EQ(RequestAndCompare(market, unsigned(contract), *night), "") << "night minute " << minute;
    }
    EXPECT_NE(real.lastPrice, 0);
    EXPECT_TRUE(push_->IsOpen());
    EXPECT_TRUE(info_->IsOpen());

    // A K-line buffer asks through the same request side; once the quote client is dropped
    // neither buffer asks for anything.
    const size_t history = env_->sim().requests("info", 12).size();
    int bars = 0;
    ReadHistoryBars(&bars_, market, "CU1707", bars, 8, 1, 600, false, 1, nullptr, false);
    EXPECT_TRUE(plat::test::pumpUntil([&] { return env_->sim().requests("info", 12).size() > history; }, 60000));
    InstallInfoClient(nullptr);
    delete info_;
    info_ = nullptr;
    EXPECT_EQ(GetQuoteDataRequests(), nullptr);
    const size_t asked = env_->sim().requests("info").size();
    int count = 0;
    LoadTk1Ticks(&ticks_, STKPTR(&shfe->contracts[contract]), count, 1);
    ReadHistoryBars(&bars_, market, "CU1707", bars, 8, 1, 600, false, 1, nullptr, true);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_EQ(env_->sim().requests("info").size(), asked);
}

}  // namespace
