// The T-board window in a page on the headless display over the simulator's option world: the
// factory makes it for kind 0x2006, its three grids draw the chain (goldens), Enter opens a
// chart with the board's contracts, a header double click is asked of the server and its reply
// file reaches the pane through the sort-reply route, printing turns a wide board on a portrait
// page, and closing gives the scroll bar its procedure back.
#include "analytics/windows/repttstlform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/utildata.h"
#include "support/tstlworld.h"
#include "views/report.h"
#include "views/reportdraw.h"
#include "views/reportscroll.h"
#include "vcl/printers.h"
#include "win/user.h"

namespace {

// The main window as the page sees it.
class TStlMainStandIn : public vcl::TForm, public PageMainWindow {
public:
    TStlMainStandIn(int w, int h) : vcl::TForm(nullptr) {
        SetFormStyle(vcl::fsMDIForm);
        SetBorderStyle(vcl::bsNone);
        SetBounds(0, 0, w, h);
        SetVisible(true);
    }
    const char* ClassName() const override { return "TMFrame"; }
    win::HWND MainHandle() override { return Handle(); }
    void ShowToolGroup(int, bool) override {}
    int32_t SetOrderContract(const STKPTR& c, int, void*) override {
        orders.push_back(c);
        return 1;
    }
    void ReleasePeriodButtons() override {}
    void PressCycleButton(CycleButton) override {}
    void ShowLineTools(bool) override {}
    bool AutoSavePage() override { return false; }
    void ActivateMainWindow() override {}
    std::vector<STKPTR> orders;
};

std::string TStlGoldenFolder() { return ANALYTICS_WINDOWS_GOLDEN_DIR; }

class TStlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        std::memcpy(saved_, SystemColorTable, sizeof saved_);
        for (int k = 1; k <= kUserColorCount; ++k) SystemColorTable[k - 1] = uint32_t(0x050301 * k) & 0xFFFFFF;
        SystemColorTable[17 - 1] = 0x000000;
        SystemColorTable[34 - 1] = 0x202020;
        SystemColorTable[64 - 1] = 0x800000;
        SystemColorTable[65 - 1] = 0x101038;
        SystemColorTable[66 - 1] = 0x083028;
        SystemColorTable[67 - 1] = 0x281008;
        SystemColorTable[68 - 1] = 0x202020;
        SelectedRowStyle = 3;
        BoardServices() = ReportServices{};
        BoardServices().infoClientExists = [] { return true; };
        BoardServices().requestSortData = [this](const ReportSortRequest& r) { requests.push_back(r); };
        BoardServices().postOpenView = [this](VIEW_ATTR_15* a) {
            opened.push_back(a);
            return true;
        };
        RegisterOptionViews();
    }
    void TearDown() override {
        if (page) {
            win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
            delete page;
            page = nullptr;
        }
        Pump();
        delete TranspWnd;
        TranspWnd = nullptr;
        SetPageMainWindow(nullptr);
        if (main) {
            vcl::Application->SetMainForm(nullptr);
            delete main;
            main = nullptr;
        }
        for (VIEW_ATTR_15* a : opened) {
            ReleasePagingList(PagingListFromHandle(a->paging.pagingList));
            delete a;
        }
        BoardServices() = ReportServices{};
        ClearViewKinds();
        std::memcpy(SystemColorTable, saved_, sizeof saved_);
        plat::test::resetVcl();
    }
    void Pump() { plat::test::pumpUntilIdle(); }

    // A page whose one pane shows the T-board on the contract, w x h.
    TReportTStl* Open(const STKPTR& contract, int w = 400, int h = 300) {
        main = new TStlMainStandIn(w, h);
        vcl::Application->SetMainForm(main);
        SetPageMainWindow(main);
        page = new TMultiViewMain(main, 1, nullptr);
        Pump();
        VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
        a.kind = kViewOptionBoard;
        a.contract = StkRaw::From(contract);
        TMultiViewChild* v = page->ReplaceView(page->panes[0], a, 0, 1, 1);
        Pump();
        auto* b = dynamic_cast<TReportTStl*>(v);
        if (b && !b->Board().Activated) {
            b->started = 1;
            b->Activate();
            Pump();
        }
        return b;
    }

    tstlworld::World w;
    TStlMainStandIn* main = nullptr;
    TMultiViewMain* page = nullptr;
    std::vector<ReportSortRequest> requests;
    std::vector<VIEW_ATTR_15*> opened;
    uint32_t saved_[kUserColorCount];
};

STKPTR TStlCu() { return tstlworld::World::Stk(2000, "cu1707"); }

TEST_F(TStlWindowTest, TheFactoryMakesTheBoardWhoseGridsDrawTheChain) {
    TReportTStl* b = Open(TStlCu());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->viewAttr.kind, kViewOptionBoard);
    EXPECT_EQ(b->Board().RowMap.size(), 11u);
    EXPECT_EQ(b->DrawGrid1->RowCount(), 12);
    EXPECT_EQ(b->DrawMidGrid1->ColCount(), 1);
    EXPECT_EQ(b->XPComboBox1->ItemIndex(), b->Board().MonthIndex());
    plat::test::GdiLog log;
    win::InvalidateRect(b->Handle(), nullptr, 1);
    for (vcl::TWinControl* g : {static_cast<vcl::TWinControl*>(b->DrawGrid1), static_cast<vcl::TWinControl*>(b->DrawMidGrid1),
                                static_cast<vcl::TWinControl*>(b->DrawGrid2)})
        win::InvalidateRect(g->Handle(), nullptr, 1);
    Pump();
    log.stop();
    const std::vector<std::string> texts = log.texts();
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("41000"));
    EXPECT_TRUE(has(std::string(kTStlStrikeHeader) + "↑"));
    EXPECT_TRUE(has("最新"));
    // The strip: the underlying's code.
    EXPECT_TRUE(has("cu1707"));
    plat::test::Image shot = plat::test::screenshot(b->Handle(), false);
    ASSERT_GT(shot.width, 0);
    EXPECT_LE(shot.width, 400);
    EXPECT_LE(shot.height, 300);
    plat::test::expectGolden(shot, TStlGoldenFolder(), "tboard_chain");
}

TEST_F(TStlWindowTest, EnterOpensAChartHoldingTheBoardsContracts) {
    TReportTStl* b = Open(tstlworld::World::Stk(2001, "cu1707P43000"));
    ASSERT_NE(b, nullptr);
    win::SendMessageA(b->DrawGrid2->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    Pump();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->kind, kViewKLine);
    EXPECT_EQ(tstlworld::World::Ext(opened[0]->contract.ToStk()), "cu1707P43000");
    PagingList* list = PagingListFromHandle(opened[0]->paging.pagingList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 22);
    EXPECT_EQ(opened[0]->paging.pagingIndex, 5);
    // The shell's paging buttons read the same list.
    std::vector<STKPTR> rows;
    int32_t index = -1;
    ASSERT_TRUE(b->PagingContracts(rows, index));
    EXPECT_EQ(rows.size(), 22u);
    EXPECT_EQ(index, 5);
}

TEST_F(TStlWindowTest, AHeaderSortIsAskedOfTheServerAndItsReplyReachesThePane) {
    TReportTStl* b = Open(TStlCu());
    ASSERT_NE(b, nullptr);
    TStlBoard& m = b->Board();
    requests.clear();
    m.HeaderDoubleClick(0, 0);  // 最新 of the calls
    ASSERT_EQ(requests.size(), 1u);
    const ReportSortRequest r = requests[0];
    EXPECT_EQ(r.requestTag, uint32_t(b->requestTag));
    // The server's reply: the call prices in reverse strike order of size.
    std::string bytes;
    const TMarketData* mk = FindMarket(r.items[0].marketIndex);
    for (size_t i = 0; i < r.items.size(); ++i) {
        int32_t v = int32_t(100 + i);
        bytes += tstlworld::Record(mk->marketId, r.items[i].contractIndex, &v, 4);
    }
    w.WriteReply(9, bytes);
    RouteReportSortFile(ReportRequestTarget(r.requestTag), 9, r.sequence);
    Pump();
    EXPECT_FALSE(w.ReplyExists(9));
    // 最新 ascending (the first double click keeps the direction): rising strikes.
    EXPECT_EQ(m.SortSide, 0);
    EXPECT_EQ(m.SortFieldId, 6);
    EXPECT_EQ(m.StrikeList.front(), 41000);
    // A reply for a tag no pane holds is deleted.
    w.WriteReply(10, bytes);
    RouteReportSortFile(ReportRequestTarget(12345), 10, r.sequence);
    Pump();
    EXPECT_FALSE(w.ReplyExists(10));
}

// A printer that refuses every job.
class TStlRefusingSink final : public plat::IPrinterSink {
public:
    bool startDoc(const std::string&, const std::string&, int) override { return false; }
    bool page(const plat::gdi::Surface&) override { return false; }
    bool endDoc() override { return false; }
    void abortDoc() override {}
};

TEST_F(TStlWindowTest, PrintingAWideBoardOnAPortraitPageTurnsItAndAFailingSinkSaysSo) {
    plat::MemoryPrinterSink sink;
    plat::setPrinterSink(&sink);
    delete vcl::SetPrinter(nullptr);
    TReportTStl* b = Open(TStlCu(), 400, 200);
    ASSERT_NE(b, nullptr);
    b->Print();
    ASSERT_EQ(sink.jobs().size(), 1u);
    ASSERT_EQ(sink.jobs()[0].pages.size(), 1u);
    const plat::test::Image pageImage = plat::test::ImageOf(*sink.jobs()[0].pages[0]);
    win::RECT wr{};
    win::GetWindowRect(b->Handle(), &wr);
    EXPECT_TRUE(ComputePrintLayout(pageImage.width, pageImage.height, wr.right - wr.left, wr.bottom - wr.top).turned);
    TStlRefusingSink refusing;
    plat::setPrinterSink(&refusing);
    delete vcl::SetPrinter(nullptr);
    plat::test::expectMessageBox(plat::test::Match(kPrintFailedText, "提示"), win::IDOK);
    b->Print();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    delete vcl::SetPrinter(nullptr);
    plat::setPrinterSink(nullptr);
}

TEST_F(TStlWindowTest, ClosingGivesTheScrollBarItsProcedureBack) {
    TReportTStl* b = Open(TStlCu());
    ASSERT_NE(b, nullptr);
    const win::HWND bar = b->ScrollBar2->Handle();
    const int hooked = HookedScrollBarCount();
    EXPECT_GE(hooked, 1);
    win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
    delete page;
    page = nullptr;
    Pump();
    EXPECT_EQ(HookedScrollBarCount(), hooked - 1);
    (void)bar;
}

}  // namespace
