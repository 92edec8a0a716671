// Time of a block-table rebuild: about 1,000 blocks with 20,000 members: 850 market blocks
// from the block files, 100 blocks of the user's blocks.ini and 50 user-market leaves, over 4
// markets of 500 contracts (or of the contracts given: 3250 for 13,000 in all). Run by hand;
// prints the time and never fails.
//
//   marketdata_blocks_bench [contracts per market]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "marketdata/blocks.h"
#include "marketdata/usermarket.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "support/blockfiles.h"
#include "support/testmarkets.h"

namespace {

using blockfiles::Fixed;
using blockfiles::U16;
using blockfiles::U32;

constexpr int kMarkets = 4;
int kContracts = 500;

// Market 2 and contract 7 give "m2c0007"; the user-market wildcards below rely on this fixed
// four-digit form.
std::string Code(int market, int c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%dc%04d", market, c);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    // The upper bound keeps contract numbers within the four digits of Code. Text that is no
    // number reads as 0 and becomes 20.
    if (argc > 1) kContracts = std::max(20, std::min(9999, std::atoi(argv[1])));
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::SetUserFolder("..\\user\\");
    tree.makeDir("user");
    const char* names[kMarkets] = {"MA", "MB", "MC", "MD"};
    for (int m = 0; m < kMarkets; ++m) {
        // The ids 3000 to 3003 are the ones the member files and the XML rules below refer to, so
        // all three places must change together.
        g_MarketInfos[m] = testmarkets::Info(uint16_t(3000 + m), 1, names[m], uint16_t(kContracts),
                                             {testmarkets::Category(100, "G0"), testmarkets::Category(101, "G1")});
        g_Markets[m] = new TMarketData(unsigned(m), g_MarketInfos[m]);
    }
    g_MarketCount = kMarkets;
    for (int m = 0; m < kMarkets; ++m)
        for (int c = 0; c < kContracts; ++c) testmarkets::AddContract(unsigned(m), Code(m, c).c_str(), uint8_t(c % 2));

    // 850 market blocks of 20 members.
    std::string types = U32(1) + char(1) + Fixed("market", 36);
    // The header is 9 bytes with the block count at offset 5; each entry adds 4 + 17 + 4 = 25
    // bytes, the stride the loader uses.
    std::string index = char(1) + U32(0) + U32(850);
    for (int b = 0; b < 850; ++b) {
        index += U32(uint32_t(10000 + b)) + Fixed("blk" + std::to_string(b), 17) + U32(0);
        // A 7-byte header with the member count at offset 5, then 23 bytes a member: a two-byte
        // market id and a 21-byte code.
        std::string dat = char(1) + U32(uint32_t(10000 + b)) + U16(20);
        for (int k = 0; k < 20; ++k) {
            // Consecutive members go round the four markets, so each block resolves codes in all
            // of them.
            const int m = (b + k) % kMarkets, c = (b * 7 + k * 13) % kContracts;
            dat += U16(uint16_t(3000 + m)) + Fixed(Code(m, c), 21);
        }
        tree.writeFile("cfg/Block/" + std::to_string(10000 + b) + ".dat", dat);
    }
    tree.writeFile("cfg/Block/BlockType.idx", types);
    tree.writeFile("cfg/Block/Block1.idx", index);
    // 100 user blocks of 20 members.
    std::string ini = "[FileInfo]\r\nVersion=1\r\n";
    // Version=1 and an Identity in each section leave the loader nothing to convert or add, so the
    // timed rounds do not rewrite this file.
    for (int b = 0; b < 100; ++b) {
        ini += "\r\n[user" + std::to_string(b) + "]\r\nIdentity=U" + std::to_string(b) + "\r\n";
        for (int k = 0; k < 20; ++k) {
            const int m = (b + k) % kMarkets, c = (b * 11 + k * 17) % kContracts;
            ini += "I" + std::to_string(k + 1) + "=" + names[m] + " " + Code(m, c) + "\r\n";
        }
    }
    tree.writeFile("user/blocks.ini", ini);
    // 50 leaves, each a wildcard taking 20 contracts of one market.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><Nodes>";
    // Leaf 7 asks market 3003 for m?c02[0-1]?, which matches contracts 200 to 219. The highest
    // range is 400 to 419, so with fewer than 420 contracts a market some leaves match less or
    // nothing.
    for (int l = 0; l < 50; ++l) {
        xml += "<Node Category=\"Leaf\"><MenuName>L" + std::to_string(l) + "</MenuName><Block Identity=\"UM" +
               std::to_string(l) + "\"><Name>leaf" + std::to_string(l) + "</Name></Block><Rules><Rule Category=\"MarketAndCode\" MarketID=\"" +
               std::to_string(3000 + l % kMarkets) + "\"><Code Category=\"Wildcards\">m?c0" + std::to_string(l % 5) +
               "[0-1]?</Code></Rule></Rules></Node>";
    }
    xml += "</Nodes></Root>\n";
    tree.writeFile("cfg/UserMarket.xml", xml);
    // ReloadAllBlocks builds from the rules already held and does not load them, so this has to
    // come before the first rebuild.
    CUserMarketMgr::GetInstance()->Load();

    constexpr int kRounds = 10;
    ReloadAllBlocks();  // warm the file caches
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int r = 0; r < kRounds; ++r) ReloadAllBlocks();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double ms = ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / kRounds;
    long members = 0;
    for (int i = 0; i < g_BlockCount; ++i) members += g_Blocks[i].memberCount;
    std::printf("ReloadAllBlocks: %d blocks, %ld members, %zu user-market leaves, %d contracts: %.2f ms per rebuild\n",
                g_BlockCount, members, CUserMarketMgr::GetInstance()->GetNodes().size(), kMarkets * kContracts, ms);
    // A damaged type list of 2 MB (its one type repeated, then bytes of every value): the
    // rebuild should cost about what the clean one costs.
    std::string damaged = types;
    while (damaged.size() < (1u << 20)) damaged += char(1) + Fixed("market", 36);
    // The filler runs through the values 0 to 250, so the loader meets type ids that have no index
    // file and pays one failed read for each of them.
    for (size_t i = 0; damaged.size() < (2u << 20); ++i) damaged += char(i * 131 % 251);
    tree.writeFile("cfg/Block/BlockType.idx", damaged);
    ReloadAllBlocks();
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int r = 0; r < kRounds; ++r) ReloadAllBlocks();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double damagedMs = ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / kRounds;
    // The signed last figure is the damaged time minus the clean one, that is, the cost of the
    // damage alone.
    std::printf("ReloadAllBlocks with a 2 MB damaged BlockType.idx: %d blocks, %.2f ms per rebuild (%+.2f ms)\n",
                g_BlockCount, damagedMs, damagedMs - ms);
    // The blocks go first, while the markets that their members index still exist.
    ClearBlocks();
    CUserMarketMgr::DestroyInstance();
    DestroyAllMarkets();
    ConfigureMgr::ReleaseInstance();
    return 0;
}
