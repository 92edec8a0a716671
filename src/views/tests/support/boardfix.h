// A quote board model over the views test world, with every hook recorded: the subscription
// updates, sort requests, order-entry hand-overs, posted open-view records, messages, repaints.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/viewfix.h"
#include "views/reportmodel.h"
#include "views/reportschemes.h"

namespace boardfix {

using viewfix::Stk;

// Each hook lambda captures this, so a Board must stay at one address while its model lives. Open
// must run before Codes or any direct use of the model.
class Board {
public:
    explicit Board(viewfix::World& w) : world(w) { FreeTableDefs(); }
    ~Board() {
        // The model goes first because its hooks point into this Board and add to the lists
        // released below.
        model.reset();
        for (VIEW_ATTR_15* a : opened) {
            // The list is released through the handle in the record, so this must precede the
            // delete.
            ReleasePagingList(PagingListFromHandle(a->paging.pagingList));
            delete a;
        }
        FreeTableDefs();
        NavigationInProgress = 0;
    }

    ReportHooks Hooks() {
        ReportHooks h;
        h.updateSubscription = [this] { ++subscriptions; };
        h.setOrderContract = [this](const STKPTR& c) { orders.push_back(c); };
        // Returning true accepts the record. It then stays in opened for tests to inspect, and the
        // destructor deletes it, so a test must not.
        h.postOpenView = [this](VIEW_ATTR_15* a) {
            opened.push_back(a);
            return true;
        };
        h.viewBack = [this] { ++backs; };
        // The flag is read at call time, so a test can change it after Open.
        h.infoClientExists = [this] { return client; };
        h.requestSortData = [this](const ReportSortRequest& r) { requests.push_back(r); };
        h.chooseFamilyBlock = [this](const std::vector<uint16_t>& ids, int current) {
            familyMenus.push_back(ids);
            (void)current;
            return familyChoice;
        };
        h.message = [this](const char* text, const char*, unsigned) { messages.emplace_back(text); };
        h.redrawRow = [this](int g) { redrawn.push_back(g); };
        h.invalidate = [this] { ++invalidations; };
        // Only the code and the first number are kept; the contract and the last argument are
        // dropped.
        h.broadcast = [this](int code, const STKPTR&, int p1, int) { broadcasts.emplace_back(code, p1); };
        return h;
    }

    // A board whose pane data holds the tabs; the contract to show; started and activated.
    ReportModel& Open(const std::vector<uint16_t>& tabs, int current, const STKPTR& contract, bool activate = true) {
        // Clearing the pane leaves no tabs or columns from an earlier Open. The recorded counts
        // and lists are not cleared.
        std::memset(static_cast<void*>(&pane), 0, sizeof pane);
        pane.tabCount = int(tabs.size());
        // Ids above 0x7FFF are stored as negatives with the same 16 bits: 0x9001 becomes -28671.
        // The tabs must fit in tabIds.
        for (size_t i = 0; i < tabs.size(); ++i) pane.tabIds[i] = int16_t(tabs[i]);
        pane.currentBlock = current;
        pane.columnCount = 3;
        pane.columnFields[0] = 0;
        pane.columnFields[1] = 9;
        pane.columnFields[2] = 6;
        VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
        a.kind = kViewBoard;
        a.contract = StkRaw::From(contract);
        a.kindParam = -1;
        a.zoomStep = 1;
        model = std::make_unique<ReportModel>(&a, &pane, 17, Hooks());
        // Passing false lets a test see the model before activation and call Activate itself.
        if (activate) model->Activate();
        return *model;
    }

    // Writes a sort result file n into the temporary folder.
    void WriteReply(unsigned n, const std::string& bytes) { world.tree.writeFile("tmp/" + std::to_string(n) + ".tmp", bytes); }
    bool ReplyExists(unsigned n) { return world.tree.exists("tmp/" + std::to_string(n) + ".tmp"); }

    std::vector<std::string> Codes() const {
        std::vector<std::string> out;
        for (int i = 0; i < model->RowCount(); ++i) {
            // A contract with no name record yields "?", so the result has one entry per row, in
            // row order.
            const IDS* ids = GetNameRecord(model->RowContract(i));
            out.emplace_back(ids ? ids->code : "?");
        }
        return out;
    }

    // Held by reference, so the world must outlive the Board.
    viewfix::World& world;
    MVCDATA_17 pane{MVCDATA_17::Zero{}};
    std::unique_ptr<ReportModel> model;
    bool client = true;
    int familyChoice = -1;
    int subscriptions = 0, backs = 0, invalidations = 0;
    std::vector<ReportSortRequest> requests;
    std::vector<STKPTR> orders;
    std::vector<VIEW_ATTR_15*> opened;
    std::vector<std::string> messages;
    std::vector<std::vector<uint16_t>> familyMenus;
    std::vector<int> redrawn;
    std::vector<std::pair<int, int>> broadcasts;
};

// A reply record: market id, contract index, then the payload bytes.
inline std::string Record(uint16_t marketId, uint16_t contract, const void* payload, size_t n) {
    // Four header bytes precede the payload, all copied in host byte order. On a little-endian
    // machine Record32(1, 2, 3) gives 01 00 02 00 03 00 00 00.
    std::string r(4 + n, '\0');
    std::memcpy(&r[0], &marketId, 2);
    std::memcpy(&r[2], &contract, 2);
    std::memcpy(&r[4], payload, n);
    return r;
}
inline std::string Record32(uint16_t marketId, uint16_t contract, int32_t a) { return Record(marketId, contract, &a, 4); }
inline std::string Record2x32(uint16_t marketId, uint16_t contract, int32_t a, int32_t b) {
    int32_t v[2] = {a, b};
    return Record(marketId, contract, v, 8);
}

}  // namespace boardfix
