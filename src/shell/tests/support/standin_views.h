// Stand-in views for the main window's tests: one recording view per kind, registered under
// the real view kinds (0x1001 trend, 0x1002 K-line, 0x2000 ranking, 0x2001 board, 0x2003 news,
// 0x2004 F10, 0x2006 option board) by the tests only. Each records the calls it gets; boards
// and rankings hand out rows as their paging contracts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "views/mvchild.h"
#include "views/mvmain.h"

namespace shellstandin {

class StandInView : public TChildView {
public:
    StandInView(const ViewMakeArgs& args, int kind);
    ~StandInView() override;
    const char* ClassName() const override { return "StandInView"; }

    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    bool PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) override;
    void SwitchTrendMode() override {
        viewAttr.viewFlags ^= 8;
        ++modeSwitches;
    }
    int32_t RunPaneCommand(PaneCommand command, intptr_t arg) override;
    int32_t PaneState(PaneQuery query) override;
    void Activate() override { ++activations; }
    void ApplyColors() override {
        ++colorApplies;
        TChildView::ApplyColors();
    }

    std::vector<int> quoteCodes;
    // "command arg" for each RunPaneCommand ("SetPeriod 9", "PanelCommand 28", ...).
    std::vector<std::string> commands;
    std::vector<win::UINT> ownMessages;
    std::vector<int> sortFields;    // WM_USER+1508 (sort by field wParam)
    std::vector<win::WPARAM> keys;  // WM_KEYDOWN keys that reached the view
    int modeSwitches = 0;
    int activations = 0, colorApplies = 0;  // the Activate and ApplyColors slots
    bool adjustForward = false;
    bool detailExpanded = false;
    // Any other state asked (PaneQuery as int), 0 when absent.
    std::map<int, int32_t> states;
    // Boards and rankings: the rows and the current one (0-based; -1 none).
    std::vector<STKPTR> rows;
    int currentRow = 0;

protected:
    void WndProc(vcl::TMessage& Message) override;
};

// Registers a stand-in for each kind (all by default); kinds in `except` keep what they had.
void RegisterStandIns(std::vector<int> except = {});
StandInView* AsStandIn(TMultiViewChild* view);
const char* PaneCommandName(PaneCommand command);

}  // namespace shellstandin
