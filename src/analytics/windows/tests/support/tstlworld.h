// The T-board's world in tests: the simulator's default world installed and loaded offline
// with its options centre, a board model over it whose hooks record what the board asks, and
// lookups of the world's option chains.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/support/worldtree.h"
#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"
#include "analytics/windows/tstlboard.h"
#include "views/reportmodel.h"

namespace tstlworld {

class World {
public:
    World() {
        tree.LoadMarkets();
        DataCenter::GetInstance()->ReloadAll(nullptr);
        centre = GetOptionsDataCenter();
        TStlBoard::FreeColumnStore();
    }
    ~World() {
        board.reset();
        TStlBoard::FreeColumnStore();
    }

    TStlHooks Hooks() {
        TStlHooks h;
        h.infoClientExists = [this] { return client; };
        h.requestSortData = [this](const ReportSortRequest& r) { requests.push_back(r); };
        h.updateSubscription = [this] { ++subscriptions; };
        h.refreshAll = [this] { ++refreshes; };
        h.repaintRow = [this](int row, int side) { repaints.emplace_back(row, side); };
        h.paintTopStrip = [this] { ++strips; };
        h.syncOrderContract = [this] { ++orders; };
        h.postOpenView = [this](VIEW_ATTR_15* a) {
            opened.push_back(a);
            return true;
        };
        h.broadcast = [this](int code, const STKPTR&, int p1, int) { broadcasts.emplace_back(code, p1); };
        return h;
    }

    // A board on the contract, its grids laid out in w x h (metrics of a 12-pixel font).
    TStlBoard& Open(const STKPTR& contract, bool activate = true, int w = 1200, int h = 600) {
        VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
        a.kind = kViewOptionBoard;
        a.contract = StkRaw::From(contract);
        a.zoomStep = 1;
        board = std::make_unique<TStlBoard>(&a, 33, Hooks());
        board->LayoutGrids(w, h);
        if (activate) board->Activate();
        return *board;
    }

    static STKPTR Stk(uint16_t marketId, const char* ext) {
        IDS* ids = worldtree::Find(marketId, ext);
        return ids ? STKPTR(ids) : STKPTR(255, 255, 0xFFFF);
    }
    static std::string Ext(const STKPTR& c) {
        const EXTNAME* e = GetExtNameRecord(c);
        return e ? std::string(e->code) : std::string("?");
    }
    // The rows as "call/put" extended codes ("-" for a missing side), in display order.
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < board->StrikeList.size(); ++i) {
            const TStlStk* s = board->RowAt(int(i) + 1);
            if (!s) {
                out.emplace_back("?");
                continue;
            }
            out.push_back((s->HasCall ? Ext(TStlEntryContract(s->Call)) : std::string("-")) + "/" +
                          (s->HasPut ? Ext(TStlEntryContract(s->Put)) : std::string("-")));
        }
        return out;
    }
    std::vector<int32_t> Strikes() const { return board->StrikeList; }

    // Writes a sort reply file n into the temporary folder.
    void WriteReply(unsigned n, const std::string& bytes) {
        tree.files.writeFile("tmp/" + std::to_string(n) + ".tmp", bytes);
    }
    bool ReplyExists(unsigned n) { return tree.files.exists("tmp/" + std::to_string(n) + ".tmp"); }

    zqfix::World world = zqfix::World::builtin();
    worldtree::Tree tree{world};
    OptionsDataCenter* centre = nullptr;
    std::unique_ptr<TStlBoard> board;
    bool client = true;
    int subscriptions = 0, refreshes = 0, strips = 0, orders = 0;
    std::vector<ReportSortRequest> requests;
    std::vector<std::pair<int, int>> repaints;
    std::vector<VIEW_ATTR_15*> opened;
    std::vector<std::pair<int, int>> broadcasts;

    void FreeOpened() {
        for (VIEW_ATTR_15* a : opened) {
            ReleasePagingList(PagingListFromHandle(a->paging.pagingList));
            delete a;
        }
        opened.clear();
    }
};

// A reply record: market id, contract index, then the payload.
inline std::string Record(uint16_t marketId, uint16_t contract, const void* payload, size_t n) {
    std::string r(4 + n, '\0');
    std::memcpy(&r[0], &marketId, 2);
    std::memcpy(&r[2], &contract, 2);
    std::memcpy(&r[4], payload, n);
    return r;
}

}  // namespace tstlworld
