// The world of the page tests: a stand-in MDI main form under the main window's name (TMFrame)
// that records what the panes ask of it, the shell's global bytes and skin numbers, and one
// fake view per kind (registered with the view factory) that records the calls it gets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/plat_test.h"
#include "plat/test_vcl.h"
#include "support/viewfix.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "views/cmdbox.h"
#include "views/mvchild.h"
#include "views/mvmain.h"

// The main window as the pages see it: an MDI form whose work area holds the page.
class TMFrame : public vcl::TForm, public PageMainWindow {
public:
    TMFrame(int width, int height);
    ~TMFrame() override;
    const char* ClassName() const override { return "TMFrame"; }

    win::HWND MainHandle() override { return Handle(); }
    void ShowToolGroup(int group, bool show) override;
    int32_t SetOrderContract(const STKPTR& contract, int flag, void* extra) override;
    void ReleasePeriodButtons() override { ++periodReleases; }
    void PressCycleButton(CycleButton button) override {
        ++periodReleases;
        pressed.push_back(button);
    }
    void ShowLineTools(bool klineView) override { lineToolsFor.push_back(klineView); }
    bool AutoSavePage() override { return N54->Checked(); }
    void ActivateMainWindow() override { ++activations; }

    // "自动保存页面(&A)".
    vcl::TMenuItem* N54 = nullptr;
    vcl::TMainMenu* menu = nullptr;
    std::vector<std::string> toolGroups;  // "0+", "3-", ...
    std::vector<STKPTR> orderContracts;
    std::vector<bool> lineToolsFor;
    int periodReleases = 0;
    std::vector<CycleButton> pressed;  // the views' own cycle buttons
    int activations = 0;
    void ClearRecords() {
        toolGroups.clear();
        orderContracts.clear();
        lineToolsFor.clear();
        periodReleases = 0;
        activations = 0;
    }
};

namespace fakeviews {

// A view of any kind that records what it is asked.
class FakeView : public TChildView {
public:
    FakeView(const ViewMakeArgs& args, int kind);
    ~FakeView() override;
    const char* ClassName() const override { return "FakeView"; }

    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Activate() override { ++activates; }
    void PaneActivated() override { ++paneActivated; }
    void PaneDeactivated() override { ++paneDeactivated; }
    bool PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) override;
    void SwitchTrendMode() override {
        viewAttr.viewFlags ^= 8;
        ++modeSwitches;
    }
    void ShowHistoryDate(uint32_t packed) override { shownDate = packed; }
    void ShiftKeyDown(win::WORD vk) override { shiftKeys.push_back(vk); }

    int newsMode = 1;
    int activates = 0;
    int paneActivated = 0;
    int paneDeactivated = 0;
    int modeSwitches = 0;
    uint32_t shownDate = 0;
    std::vector<win::WORD> shiftKeys;
    std::vector<int> quoteCodes;
    std::vector<win::UINT> ownMessages;  // UM_CHART_INFO_WINDOW, UM_CHART_PERIOD_MENU
    std::vector<win::LPARAM> ownParams;
    // Boards: the rows in display order and the grid's current row (1 = first).
    std::vector<STKPTR> rows;
    int currentRow = 1;

protected:
    void WndProc(vcl::TMessage& Message) override;
};

// Registers a fake for every kind the factory knows; `except` kinds are left out.
void RegisterAll(std::vector<int> except = {});
// Views alive now (constructed and not yet destroyed).
int Alive();
// Every view destroyed so far, by kind (a check that nothing was destroyed twice).
int Destroyed();

}  // namespace fakeviews

namespace pagefix {

// A clean application and input state, box-glyph fonts, the view world (markets, user folder),
// the stand-in main form and the fakes registered. Colours: COLOR01 dark blue.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A page of the type in a main form whose work area is w x h.
    TMultiViewMain* MakePage(int type = 1, int w = 600, int h = 400, const char* path = nullptr);
    void Pump() { plat::test::pumpUntilIdle(); }
    fakeviews::FakeView* View(TMultiViewChild* p) { return dynamic_cast<fakeviews::FakeView*>(p); }
    void Post(win::UINT msg, TMultiViewChild* pane, win::WPARAM w = 0) {
        win::PostMessageA(page->Handle(), msg, w, reinterpret_cast<win::LPARAM>(pane));
    }
    // Runs the queue like the pump, but the program's own messages (WM_USER and above) posted
    // to one of the windows are taken out and returned instead of dispatched.
    static std::vector<win::MSG> PumpCapture(std::vector<win::HWND> windows);
    // Closes the page and the main form (a test that makes a second page).
    void DropPage();
    // The pane of the page's only leaf, or of the n-th pane of the pane list.
    TMultiViewChild* Pane(int n = 0) { return page->panes[n]; }
    // A node rectangle as "left,top,width,height".
    static std::string Rect(const PaneNode* n);
    static std::string WinRect(TMultiViewChild* p);

    viewfix::World* world = nullptr;
    TMFrame* main = nullptr;
    TMultiViewMain* page = nullptr;
};

}  // namespace pagefix
