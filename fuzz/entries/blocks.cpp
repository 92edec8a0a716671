// Block and alarm decoders: the market block files of cfg\Block (BlockType.idx, the index
// files, the member files), both blocks.ini, and the alarm list ALARM.SET (both magics).
#include <cstring>
#include <string>

#include "entries.h"
#include "marketdata/blocks.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/usermarket.h"
#include "views/alarm.h"

namespace zqfuzz {

// Files one after the other: a byte choosing the file (low 3 bits: 0 BlockType.idx,
// 1 Block1.idx, 2 Block2.idx, 3 1.dat, 4 2.dat, 5 3.dat, 6 cfg\blocks.ini, 7 the user's
// blocks.ini), a 16-bit length and the bytes. Then the whole table is rebuilt, looked into and
// the user's blocks saved.
void FuzzBlocks(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("cfg/Block");
    WriteTreeFile("cfg/blocks.ini", nullptr, 0);
    WriteTreeFile("user/blocks.ini", nullptr, 0);
    static const char* const kFiles[8] = {"cfg/Block/BlockType.idx", "cfg/Block/Block1.idx", "cfg/Block/Block2.idx",
                                          "cfg/Block/1.dat",         "cfg/Block/2.dat",      "cfg/Block/3.dat",
                                          "cfg/blocks.ini",          "user/blocks.ini"};
    Reader in(data, size);
    while (in.left() >= 3) {
        const uint8_t pick = in.u8() & 7;
        const uint8_t* p = nullptr;
        const size_t n = in.take(in.u16(), &p);
        WriteTreeFile(kFiles[pick], p, n);
    }
    ReloadAllBlocks();
    for (int i = 0; i < g_BlockCount; ++i) {
        const BLOCK& b = g_Blocks[i];
        if (!b.inUse) continue;
        if (b.memberCount > kMaxBlockMembers || (b.memberCount && !b.members) || b.memberCount > b.memberCapacity)
            __builtin_trap();
        if (b.memberCount) FindBlockIdOfContract(STKPTR(static_cast<uint8_t>(b.members[0].marketIndex), 0,
                                                        b.members[0].contractIndex));
        FindBlockByName(b.title);
        Reached();
    }
    SaveUserBlocks();
    ClearBlocks();
    CUserMarketMgr::DestroyInstance();
    DataCenter::ReleaseInstance();
    WriteTreeFile("cfg/blocks.ini", nullptr, 0);
    ClearTreeFolder("cfg/Block");
    RemoveMarkets();
}

// The input is ALARM.SET; the list is loaded, checked against quotes of both markets' contracts,
// armed again and saved.
void FuzzAlarmSet(const uint8_t* data, size_t size) {
    InstallMarkets();
    WriteTreeFile("user/ALARM.SET", data, size);
    {
        TAlarm alarm;
        if (alarm.items.GetSize() > 0) Reached();
        REALDATA real{};
        real.lastPrice = 1000;
        for (unsigned m = 0; m < 2; ++m)
            for (uint16_t c = 0; c < g_Markets[m]->contractCount; ++c)
                alarm.CheckQuote(STKPTR(static_cast<uint8_t>(m), 0, c), real);
        alarm.RearmAll();
        alarm.Save();
    }
    WriteTreeFile("user/ALARM.SET", nullptr, 0);
    RemoveMarkets();
}

}  // namespace zqfuzz
