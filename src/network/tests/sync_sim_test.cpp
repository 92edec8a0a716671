// The login download sequence against the simulator: the market information byte for byte,
// the configuration files of both lists with the server's times, hostile list entries, the
// option.xml relocation, block batches and the progress steps in order.
#include "network/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "network/normalclnt.h"
#include "network/request.h"
#include "network/synclink.h"
#include "support/file_times.h"
#include "support/sync_env.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "zqfix/files.h"
#include "zqfix/world.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string SyncSimStr(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The default world with one market carrying 40 categories.
zqfix::World FortyCategoryWorld() {
    zqfix::World w = zqfix::World::builtin();
    for (zqfix::Market& m : w.markets) {
        if (m.short_name != "SQ") continue;
        const zqfix::Category base = m.categories.front();
        for (int n = static_cast<int>(m.categories.size()); n < 40; ++n) {
            zqfix::Category c = base;
            c.key = "x" + std::to_string(n);
            c.group = "X" + std::to_string(n);
            c.type = static_cast<uint8_t>(100 + n % 2);
            m.categories.push_back(c);
        }
    }
    return w;
}

TEST(SyncSim, MarketInformationByteForByteWithFortyCategories) {
    zqsim::Config cfg;
    cfg.world = FortyCategoryWorld();
    SyncEnv env(cfg);
    win::DeleteFileA("..\\cfg\\mkinfo.cfg");
    TNormalClnt* client = env.Login();
    ASSERT_TRUE(client);
    ClientSyncLink link(*client);
    EXPECT_EQ(DownloadMarketInfo(link), static_cast<int>(env.world().markets.size()));
    const std::string want = SyncSimStr(zqfix::mkinfo_cfg(env.world()));
    EXPECT_EQ(env.tree().readFile("cfg/mkinfo.cfg"), want);
    // The next request carries the file's stamp: the server says it is current.
    EXPECT_EQ(DownloadMarketInfo(link), 0);
    EXPECT_EQ(env.tree().readFile("cfg/mkinfo.cfg"), want);
    EXPECT_EQ(env.sim().requests("info", 60).size(), 2u);
}

struct Served {
    std::string bigName = "bigcfg.dat";
    Bytes big;
    uint32_t bigDate = 20170610, bigTime = 845;
    std::vector<std::string> general;  // the names of the server's own list
};

TEST(SyncSim, WholeSequence) {
    Served served;
    served.big.resize(70000);
    for (size_t i = 0; i < served.big.size(); ++i) served.big[i] = static_cast<uint8_t>(i * 13 + i / 509);
    const zqfix::World world = zqfix::World::builtin();
    for (const zqfix::ContentFile& f : zqfix::served_files(world))
        if (f.broker == -1 && f.name != "sysdnlst.ini") served.general.push_back(f.name);
    // The server's list, with a large file and entries that must never be fetched.
    std::string list = "[SYSCFG]\r\n";
    int k = 0;
    for (const std::string& name : served.general) list += "f" + std::to_string(++k) + "=" + name + "\r\n";
    list += "f" + std::to_string(++k) + "=" + served.bigName + "\r\n";
    list += "h1=..\\update\\update.ini\r\nh2=../bin/libRoroTrader.so\r\nh3=.hidden\r\nh4=C:\\boot.ini\r\n";
    SyncEnv env({}, [&](const std::string& dir) {
        zqfix::write_file(dir + "sysdnlst.ini", list);
        zqfix::write_file(dir + served.bigName, served.big);
        zqfix::set_mtime_utc(dir + served.bigName, served.bigDate, served.bigTime);
    });
    const plat::test::TempInstallTree& tree = env.tree();
    // The option file of SQ goes missing; 23 blocks of type 2 lose their files and the local
    // index of type 2 no longer matches the server's, so that it is sent again.
    win::DeleteFileA("..\\data\\SQ\\option.xml");
    const zqfix::BlockSet blocks = zqfix::blocks(world, world.ref_day);
    std::vector<uint32_t> lost;
    for (const auto& [id, file] : blocks.files)
        if (file[0] == 2 && lost.size() < 23) lost.push_back(id);
    ASSERT_EQ(lost.size(), 23u);
    for (uint32_t id : lost) win::DeleteFileA(("..\\cfg\\Block\\" + std::to_string(id) + ".dat").c_str());
    std::string index2 = tree.readFile("cfg/Block/Block2.idx");
    index2[1] = static_cast<char>(index2[1] ^ 0x5A);
    tree.writeFile("cfg/Block/Block2.idx", index2);
    win::DeleteFileA("..\\cfg\\BondsInfo.dat");

    TNormalClnt* client = env.Login();
    ASSERT_TRUE(client);
    ASSERT_EQ(SyncSystemData(*client, env.window()), 0);

    // Steps: market information, the general list and its files, the broker's list and its
    // one file, blocks, bonds.
    const int n = static_cast<int>(served.general.size()) + 1;
    std::vector<long> want = {1, 2};
    for (int i = 1; i <= n; ++i) want.push_back(14 + i);
    want.push_back(4);
    want.push_back(14 + n + 1);
    want.push_back(12);
    want.push_back(13);
    EXPECT_EQ(env.Params(kDownloadStepMsg), want);

    // The large file came in three requests and carries the server's time.
    std::vector<uint32_t> offsets;
    std::vector<std::string> asked;
    for (const zqsim::RequestRecord& r : env.sim().requests("info", 207)) {
        asked.push_back(r.fields.at("name"));
        if (r.fields.at("name") == served.bigName) offsets.push_back(static_cast<uint32_t>(std::stoul(r.fields.at("offset"))));
    }
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 32768, 65536}));
    EXPECT_EQ(tree.readFile("cfg/" + served.bigName), SyncSimStr(served.big));
    EXPECT_EQ(LastWrite("..\\cfg\\" + served.bigName), UtcFileTime(served.bigDate, served.bigTime));
    // Hostile entries were never asked for, nor written anywhere.
    for (const std::string& name : asked) {
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_NE(name, ".hidden");
    }
    EXPECT_FALSE(tree.exists("update/update.ini"));
    EXPECT_FALSE(tree.exists("cfg/.hidden"));
    // The broker's list brought its own file; the list itself is gone.
    EXPECT_TRUE(tree.exists("cfg/brokernote.txt"));
    EXPECT_FALSE(tree.exists("cfg/sysdnlst.ini"));
    // The option files moved into their markets' folders.
    const std::vector<zqfix::ContentFile> files = zqfix::served_files(world);
    for (const char* shortName : {"SQ", "DL", "ZZ"}) {
        SCOPED_TRACE(shortName);
        const std::string name = std::string(shortName) + "_option.xml";
        const auto f = std::find_if(files.begin(), files.end(), [&](const zqfix::ContentFile& c) { return c.name == name; });
        ASSERT_NE(f, files.end());
        EXPECT_FALSE(tree.exists("cfg/" + name));
        EXPECT_EQ(tree.readFile(std::string("data/") + shortName + "/option.xml"), SyncSimStr(f->data));
    }
    // Blocks: the 23 missing files in batches of 10, 10 and 3, written back whole.
    std::vector<size_t> batches;
    for (const zqsim::RequestRecord& r : env.sim().requests("info", 111)) batches.push_back((r.raw.size() - 10) / 7);
    EXPECT_EQ(batches, (std::vector<size_t>{10, 10, 3}));
    for (uint32_t id : lost) EXPECT_EQ(tree.readFile("cfg/Block/" + std::to_string(id) + ".dat"), SyncSimStr(blocks.files.at(id)));
    EXPECT_EQ(tree.readFile("cfg/Block/Block2.idx"), SyncSimStr(blocks.indexes.at(2)));
    EXPECT_EQ(tree.readFile("cfg/BondsInfo.dat"), SyncSimStr(zqfix::bonds_info(world, world.ref_day)));

    // A second run finds everything current: the files are asked for once each and none moves.
    const size_t before = env.sim().requests("info", 207).size();
    env.log().clear();
    ASSERT_EQ(SyncSystemData(*client, env.window()), 0);
    EXPECT_EQ(env.sim().requests("info", 207).size() - before, before - 2);  // no continuation parts
    EXPECT_EQ(env.sim().requests("info", 111).size(), 3u);
}

// Replies at the simulator: a file in multi-part replies, packed or not and cut at odd places,
// arrives whole; a reply with a bad head fails a synchronous exchange and, once the client
// runs on socket events, closes the link.
TEST(SyncSim, RepliesReassembleAndBadHeadsAreRefused) {
    Bytes big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 7) % 251 < 120 ? 'a' + i % 5 : i % 251);
    const auto content = [&](const std::string& dir) { zqfix::write_file(dir + "bigcfg.dat", big); };
    for (const char* policy : {"never", "always", "alternate"}) {
        SCOPED_TRACE(policy);
        zqsim::Config cfg;
        cfg.info_compress = policy;
        SyncEnv env(cfg, content);
        ASSERT_EQ(env.sim().add_rule("info code=207 times=1 -> split 3,10,700,4000,9000,20000 gap=5"), "");
        TNormalClnt* client = env.Login();
        ASSERT_TRUE(client);
        ClientSyncLink link(*client);
        ASSERT_TRUE(DownloadFile(link, "bigcfg.dat", "..\\cfg", true));
        EXPECT_EQ(env.tree().readFile("cfg/bigcfg.dat"), SyncSimStr(big));
        int parts = 0, packed = 0;
        for (const zqsim::ReplyRecord& r : env.sim().replies()) {
            if (r.code != 207) continue;
            parts = std::max(parts, r.parts);
            packed += r.compressed;
        }
        EXPECT_GT(parts, 1);  // each reply really came in several parts
        EXPECT_EQ(packed > 0, std::string(policy) != "never");
    }
    for (const char* rule : {"info code=60 -> head tag=#", "info code=60 -> head len=9000",
                             "info code=60 -> head part=3/2"}) {
        SCOPED_TRACE(rule);
        SyncEnv env;
        ASSERT_EQ(env.sim().add_rule(rule), "");
        TNormalClnt* client = env.Login();
        ASSERT_TRUE(client);
        ClientSyncLink link(*client);
        env.tree().writeFile("cfg/mkinfo.cfg", "stale");
        EXPECT_EQ(DownloadMarketInfo(link), -1);
        EXPECT_EQ(env.tree().readFile("cfg/mkinfo.cfg"), "stale");

        // The same bad head on socket events: the link is closed.
        TNormalClnt* async = env.Login();
        ASSERT_TRUE(async);
        ASSERT_EQ(async->AsyncSelect(), 1);
        InfoRequest request{};
        request.kind = kReqMarketInfo;
        ASSERT_GT(async->SendRequest(request), 0);
        EXPECT_TRUE(plat::test::pumpUntil([&] { return !async->IsOpen(); }, 60000));
        EnableSocketLock();
    }
}

}  // namespace
