// The options windows' decoders: the T-board's server sort reply, the shared column table
// [OpCTableDef] of Setting.ini, and the option screener's sorted-data reply files; the bonds
// data centre's files.
#include <cmath>
#include <cstring>
#include <string>

#include "analytics/bondsdatacenter.h"
#include "analytics/windows/optionfilterform.h"
#include "analytics/windows/tstlboard.h"
#include "entries.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "public/configure.h"

namespace zqfuzz {

namespace {

// The fields a server sort may be asked for (every branch of the reply reader).
constexpr int32_t kFuzzTStlFields[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 24, 25, 26, 27,
                                        28, 29, 30, 45, 59, 60, 61, 0, -1, 999};

}  // namespace

// The first bytes choose the sorted field, the side, the direction and the rows (each a call
// and a put among the fuzz markets' contracts, one of them sometimes out of range); the rest
// is the reply file the quote client wrote. The board then orders its rows by the keys read.
void FuzzTStlSortReply(const uint8_t* data, size_t size) {
    InstallMarkets();
    Reader in(data, size);
    const int32_t field = kFuzzTStlFields[in.u8() % (sizeof kFuzzTStlFields / sizeof kFuzzTStlFields[0])];
    const uint8_t flags = in.u8();
    const int rows = 1 + in.u8() % 6;
    WriteTreeFile("tmp/tstlsort.tmp", in.rest(), in.left());
    {
        VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
        a.kind = kViewOptionBoard;
        a.contract = StkRaw::From(STKPTR(0, 0, 0));
        TStlBoard board(&a, 1, TStlHooks{});
        for (int r = 0; r < rows; ++r) {
            TStlStk s;
            const uint16_t contract = static_cast<uint16_t>(r == 5 ? 77 : r % 2);
            s.Call = BLKSTKPTR{uint8_t(r % 2), 0, contract, uint16_t(r), 0, 0};
            s.HasCall = (flags >> 2 & 1) || r % 3 != 0;
            s.Put = BLKSTKPTR{uint8_t((r + 1) % 2), 0, uint16_t((r + 1) % 2), uint16_t(r), 0, 0};
            s.HasPut = r % 4 != 1;
            board.RowMap[1000 * (r + 1)] = s;
            board.StrikeList.push_back(1000 * (r + 1));
        }
        board.AppliedSortFieldId = field;
        board.AppliedSortSide = flags & 1;
        board.AppliedSortDescending = flags >> 1 & 1;
        board.ReadSortReply("..\\tmp\\tstlsort.tmp");
        // Reached when a record gave a row its key (the others keep the placeholder).
        for (size_t i = 0; board.SortKeys && i < board.RowMap.size(); ++i)
            if (std::fabs(board.SortKeys[i]) != kTStlPlaceholder) Reached();
        board.FinishSort();
    }
    WriteTreeFile("tmp/tstlsort.tmp", nullptr, 0);
    TStlBoard::FreeColumnStore();
    RemoveMarkets();
}

// The input as the values of [OpCTableDef] in the user's Setting.ini (Count, FixedCol, Id,
// ColWidth, Ver as the file spells them), read into the shared column table by a board and
// written back.
void FuzzOpCTableDef(const uint8_t* data, size_t size) {
    InstallMarkets();
    std::string text = "[OpCTableDef]\r\n";
    text.append(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
    WriteTreeFile("user/Setting.ini", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    TStlBoard::FreeColumnStore();
    {
        VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
        a.kind = kViewOptionBoard;
        a.contract = StkRaw::From(STKPTR(0, 0, 0));
        TStlBoard board(&a, 1, TStlHooks{});
        if (board.ColumnCount < 0 || board.ColumnCount > 128) __builtin_trap();
        // Reached when the table differs from the one without the section.
        if (board.ColumnCount != kTStlDefaultColumns || board.FixedColumns != 0 ||
            (board.ColumnCount > 0 && (board.ColumnIds[0] != 6 || board.ColumnWidths[0] != 8)))
            Reached();
        board.LayoutGrids(1200, 600);
        TStlBoard::SaveColumnDefs();
    }
    TStlBoard::FreeColumnStore();
    WriteTreeFile("user/Setting.ini", nullptr, 0);
    RemoveMarkets();
}

// The first byte picks the reply's kind (10, 6, 59, 7 or one the screener does not know);
// the rest is the temp file of its sorted data, applied to the fuzz markets' quote records.
void FuzzScreenerReply(const uint8_t* data, size_t size) {
    InstallMarkets();
    Reader in(data, size);
    static constexpr int kKinds[] = {10, 6, 59, 7, 3};
    const int kind = kKinds[in.u8() % 5];
    WriteTreeFile("tmp/7.tmp", in.rest(), in.left());
    {
        OptionScreener s;
        if (s.ReadSortDataFile(kind, 7)) Reached();
        OptionScreener::ApplySortRecords(kind, in.rest(), in.left());
    }
    ScreenerServices() = OptionScreenerServices{};
    WriteTreeFile("tmp/7.tmp", nullptr, 0);
    RemoveMarkets();
}

// Two 16-bit lengths and the bytes of ..\\cfg\\BondsInfo.dat and ..\\cfg\\BondValue.dat, then
// ..\\cfg\\ChangeFactor.csv: the bonds data centre loads them over the entry's markets, every
// contract's bond data and factor is asked for, and the deliverable blocks are made.
void FuzzBondData(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearBlocks();
    Reader in(data, size);
    for (const char* f : {"cfg/BondsInfo.dat", "cfg/BondValue.dat"}) {
        const uint8_t* p = nullptr;
        const size_t n = in.take(in.u16(), &p);
        WriteTreeFile(f, p, n);
    }
    WriteTreeFile("cfg/ChangeFactor.csv", in.rest(), in.left());
    {
        BondsDataCenter centre;
        centre.Load(nullptr);
        for (unsigned m = 0; m < 2; ++m)
            for (unsigned c = 0; c < g_Markets[m]->contractCount; ++c) {
                const STKPTR stk(g_Markets[m]->GetIds(c));
                if (centre.GetBondData(stk)) Reached();
                (void)centre.GetConversionFactor(stk, STKPTR(g_Markets[0]->GetIds(0)));
            }
        (void)BondsDataCenter::ListBondFutures();
        (void)BondsDataCenter::FindFuturesByCode("CU1501");
        (void)BondsDataCenter::FindFuturesContract("CU", "01");
    }
    for (const char* f : {"cfg/BondsInfo.dat", "cfg/BondValue.dat", "cfg/ChangeFactor.csv"}) WriteTreeFile(f, nullptr, 0);
    ClearBlocks();
    RemoveMarkets();
}

}  // namespace zqfuzz
