// The market table downloads against the simulator: the loader (TDataIO) builds the market
// table online from the quote client, every code table in passes of 500 records, and the
// files it writes equal the simulator's own tables byte for byte; a second load finds every
// table current. A market load that fails ends the login as a failure.
#include "network/markettables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/dataio.h"
#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "network/sync.h"
#include "support/login_env.h"
#include "support/sync_env.h"
#include "win/fileapi.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace zqfix {
// The default world file as compiled into the simulator.
extern const unsigned char kDefaultWorldText[];
extern const std::size_t kDefaultWorldSize;
}  // namespace zqfix

namespace {

using Bytes = std::vector<uint8_t>;

std::string MarkettablesSimStr(const Bytes& b) { return std::string(b.begin(), b.end()); }

constexpr uint16_t kBigMarket = 1000;
constexpr int kExtraShares = 1100;

// The default world with the Shanghai market holding well over 1,000 contracts (written as
// world text: a parsed world is not changed afterwards).
zqfix::World BigMarketWorld() {
    std::string text(reinterpret_cast<const char*>(zqfix::kDefaultWorldText), zqfix::kDefaultWorldSize);
    const std::string shanghai = "Capacity=256  Open=0915  Close=1500  Exchange=SSE";
    const size_t at = text.find(shanghai);
    if (at == std::string::npos) return zqfix::World::builtin();
    text.replace(at, std::strlen("Capacity=256"), "Capacity=1300");
    text += "\n";
    for (int i = 0; i < kExtraShares; ++i)
        text += "[Stock 1000:" + std::to_string(700000 + i) + "]\nName=S" + std::to_string(i) + " Category=A Anchor=10.00\n";
    return zqfix::World::parse(text);
}

int TradingDay(const zqsim::Simulator& sim, const zqfix::Market& m) {
    return zqfix::market_clock(sim.world(), m, sim.now()).trading_day;
}

// Removes every market's local tables so that the loader has to download them all.
void DropLocalTables(const zqfix::World& world) {
    for (const zqfix::Market& m : world.markets)
        for (const char* file : {"nametbl.zq", "ntblhead.zq", "nametble.zq"})
            win::DeleteFileA(("..\\data\\" + m.short_name + "\\" + file).c_str());
}

class MarketLoadStepsScope {
public:
    MarketLoadStepsScope() : saved_(GetMarketLoadSteps()) { InstallQuoteClientLoadSteps(); }
    ~MarketLoadStepsScope() { SetMarketLoadSteps(saved_); }

private:
    MarketLoadSteps saved_;
};

TEST(MarketTablesSim, TheLoaderDownloadsEveryTableOnlineInPassesOf500) {
    zqsim::Config cfg;
    cfg.world = BigMarketWorld();
    SyncEnv env(cfg);
    const zqfix::World& world = env.world();
    DropLocalTables(world);
    TNormalClnt* client = env.Login();
    ASSERT_TRUE(client);
    InstallInfoClient(client);
    MarketLoadStepsScope steps;

    {
        TDataIO io(env.window());
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        ASSERT_EQ(GetMarketCount(), world.markets.size());
        for (const zqfix::Market& m : world.markets) {
            SCOPED_TRACE(m.short_name);
            const int day = TradingDay(env.sim(), m);
            const TMarketData* market = FindMarketById(m.id);
            ASSERT_TRUE(market);
            EXPECT_EQ(market->contractCount, world.listing(m.id, day).size());
            const std::string folder = "data/" + m.short_name + "/";
            EXPECT_EQ(env.tree().readFile(folder + "nametbl.zq"), MarkettablesSimStr(zqfix::nametbl(world, m.id, day)));
            // The head of the last reply part: the server's stamp, echo and total, and a
            // part that ends the table.
            const Bytes want = zqfix::ntblhead(world, m.id, day);
            const std::string head = env.tree().readFile(folder + "ntblhead.zq");
            ASSERT_EQ(head.size(), sizeof(NameTableHead));
            NameTableHead got, server;
            std::memcpy(&got, head.data(), sizeof(got));
            std::memcpy(&server, want.data(), sizeof(server));
            EXPECT_EQ(got.stamp, server.stamp);
            EXPECT_EQ(got.echo, server.echo);
            EXPECT_EQ(got.total, server.total);
            EXPECT_EQ(got.first + got.count, server.total);
            // Extended names for every market the server keeps them for: the futures markets
            // and those named in ContractMapPriority.
            if (world.has_ext_names(m.id)) {
                ASSERT_NE(market->extNames, nullptr);
                EXPECT_EQ(env.tree().readFile(folder + "nametble.zq"), MarkettablesSimStr(zqfix::nametble(world, m.id, day)));
            }
        }
    }

    // Every market's table in passes of at most 500 records, asked from where the last one
    // ended: the big market in three.
    size_t tables = 0;
    for (const zqfix::Market& m : world.markets) {
        SCOPED_TRACE(m.short_name);
        const size_t contracts = world.listing(m.id, TradingDay(env.sim(), m)).size();
        std::vector<uint32_t> firsts, want;
        for (const zqsim::RequestRecord& r : env.sim().requests("info", 51))
            if (std::stoul(r.fields.at("market")) == m.id) firsts.push_back(std::stoul(r.fields.at("first")));
        for (size_t first = 0; first == 0 || first < contracts; first += 500) want.push_back(static_cast<uint32_t>(first));
        EXPECT_EQ(firsts, want);
        if (m.id == kBigMarket) {
            EXPECT_EQ(want, (std::vector<uint32_t>{0, 500, 1000}));
        }
        tables += firsts.size();
    }
    EXPECT_EQ(env.sim().requests("info", 51).size(), tables);
    EXPECT_EQ(env.sim().requests("info", 61).size(), 1u);
    const std::vector<zqsim::RequestRecord> finance = env.sim().requests("info", 14);
    EXPECT_EQ(finance.size(), 2u);  // Shanghai and Shenzhen

    // A second load compares the heads and finds every table current: no table is asked for.
    {
        TDataIO io(env.window());
        ASSERT_EQ(g_DataLoadStatus.load(), 0);
        const TMarketData* big = FindMarketById(kBigMarket);
        ASSERT_TRUE(big);
        EXPECT_EQ(big->contractCount, world.listing(kBigMarket, TradingDay(env.sim(), *world.market(kBigMarket))).size());
    }
    EXPECT_EQ(env.sim().requests("info", 51).size(), tables);
    EXPECT_EQ(env.sim().requests("info", 61).size(), 2u);
    InstallInfoClient(nullptr);
}

// The loader runs inside the login thread's StartDataClients, as the main window does it.
TEST(MarketTablesSim, AFailedTableDownloadEndsTheLoginWithResultTwo) {
    LoginEnv env;
    DropLocalTables(env.sim().world());
    ASSERT_EQ(env.sim().add_rule("info code=51 nth=3 -> close"), "");
    MarketLoadStepsScope steps;
    std::unique_ptr<TDataIO> io;
    env.frame().loadMarkets = [&](win::HWND dialog) {
        io = std::make_unique<TDataIO>(dialog);
        return g_DataLoadStatus.load();
    };
    LoginThread thread(env.dialog(), 0);
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(plat::test::pumpUntil(
        [&] {
            for (const RecordedMessage& m : env.Received(env.dialog()))
                if (m.msg == UM_LOGIN_COMPLETE || (m.msg == UM_LOGIN_FAILED && m.lParam == 2)) return true;
            return false;
        },
        60000));
    thread.Stop();
    EXPECT_TRUE(plat::test::pumpPending());
    const std::vector<RecordedMessage> got = env.Received(env.dialog());
    std::vector<RecordedMessage> failures;
    for (const RecordedMessage& m : got)
        if (m.msg == UM_LOGIN_FAILED) failures.push_back(m);
    for (const RecordedMessage& m : got) EXPECT_NE(m.msg, UM_LOGIN_COMPLETE);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].lParam, 0);
    EXPECT_EQ(failures[0].text, kLoadFailedText);
    EXPECT_EQ(failures[1].lParam, 2);
    EXPECT_EQ(g_DataLoadStatus.load(), -1);
    // The client whose link broke was dropped; the loader stopped at the third market.
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(env.sim().requests("info", 51).size(), 3u);
    io.reset();
}

// The whole login as the login dialog runs it: connect and log in, the download sequence into
// a tree without any downloaded file, the market loader online, then the dialog is told that
// everything is ready and the client runs on socket events.
TEST(MarketTablesSim, TheLoginThreadEndsWithAReadyMarketTable) {
    LoginEnv env;
    const zqfix::World& world = env.sim().world();
    DropLocalTables(world);
    win::DeleteFileA("..\\cfg\\mkinfo.cfg");
    MarketLoadStepsScope steps;
    std::unique_ptr<TDataIO> io;
    env.frame().syncSystemData = [](TNormalClnt& client, win::HWND dialog) { return SyncSystemData(client, dialog); };
    env.frame().loadMarkets = [&](win::HWND dialog) {
        io = std::make_unique<TDataIO>(dialog);
        return g_DataLoadStatus.load();
    };
    LoginThread thread(env.dialog(), 0);
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(env.WaitFor(env.dialog(), UM_LOGIN_COMPLETE, 60000));
    thread.Stop();
    EXPECT_TRUE(plat::test::pumpPending());

    std::vector<win::UINT> order;  // the kinds of message in the order they first came
    size_t loads = 0;
    for (const RecordedMessage& m : env.Received(env.dialog())) {
        EXPECT_NE(m.msg, UM_LOGIN_FAILED);
        if (m.msg == kLoadMarketMsg) ++loads;
        if (order.empty() || order.back() != m.msg - win::WM_USER) order.push_back(m.msg - win::WM_USER);
    }
    EXPECT_EQ(order, (std::vector<win::UINT>{1704, 1709, 1707, 1702, 1703}));
    EXPECT_EQ(loads, world.markets.size());  // one notice per market
    ASSERT_NE(InfoClient.load(), nullptr);
    EXPECT_TRUE(InfoClient.load()->isAsync());
    EXPECT_EQ(GetMarketCount(), world.markets.size());
    EXPECT_EQ(env.tree().readFile("cfg/mkinfo.cfg"), MarkettablesSimStr(zqfix::mkinfo_cfg(world)));
    for (const zqfix::Market& m : world.markets) {
        SCOPED_TRACE(m.short_name);
        const TMarketData* market = FindMarketById(m.id);
        ASSERT_TRUE(market);
        EXPECT_EQ(market->contractCount, world.listing(m.id, TradingDay(env.sim(), m)).size());
    }
    io.reset();
}

}  // namespace
