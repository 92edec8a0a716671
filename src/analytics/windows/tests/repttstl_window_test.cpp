// The T-board window in a page on the headless display over the simulator's option world: the
// factory makes it for kind 0x2006, its three grids draw the chain (goldens), Enter opens a
// chart with the board's contracts, a header double click is asked of the server and its reply
// file reaches the pane through the sort-reply route, printing turns a wide board on a portrait
// page, and closing gives the scroll bar its procedure back.
#include "analytics/windows/repttstlform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_menu.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/utildata.h"
#include "support/tstlworld.h"
#include "views/alarm.h"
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
    int subscriptions = 0;

protected:
    void WndProc(vcl::TMessage& m) override {
        if (m.Msg == UM_UPDATE_SUBSCRIPTION) ++subscriptions;
        vcl::TForm::WndProc(m);
    }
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

// The wheel moves the selection as the arrow keys do (wrapping at the ends); the vertical bar
// scrolls the three grids' rows, the horizontal one the columns of both side grids, and a
// released scroll bar rebuilds the push subscription.
TEST_F(TStlWindowTest, TheWheelAndTheScrollBarsMoveRowsAndColumns) {
    TReportTStl* b = Open(TStlCu(), 400, 200);
    ASSERT_NE(b, nullptr);
    TStlBoard& m = b->Board();
    ASSERT_TRUE(b->Panel1->Visible());
    ASSERT_TRUE(b->ScrollBar1->Visible());
    ASSERT_EQ(m.SelectedRow, 1);
    win::SetFocus(b->DrawGrid1->Handle());
    plat::test::wheel(b->DrawGrid1->Handle(), -1);
    Pump();
    EXPECT_EQ(m.SelectedRow, 2);
    plat::test::wheel(b->DrawGrid1->Handle(), 1);
    Pump();
    plat::test::wheel(b->DrawGrid1->Handle(), 1);
    Pump();
    EXPECT_EQ(m.SelectedRow, 11);
    // Back to the top.
    plat::test::wheel(b->DrawGrid1->Handle(), -1);
    Pump();
    ASSERT_EQ(m.SelectedRow, 1);
    ASSERT_EQ(m.TopRow(), 1);

    // The vertical bar's lower arrow: one row down in the three grids.
    const win::HWND vbar = b->ScrollBar2->Handle();
    win::RECT vr{};
    win::GetClientRect(vbar, &vr);
    main->subscriptions = 0;
    plat::test::click(vbar, vr.right / 2, vr.bottom - 4);
    Pump();
    EXPECT_EQ(m.TopRow(), 2);
    for (zqctl::TMsgDrawGrid* g : {b->DrawGrid1, b->DrawMidGrid1, b->DrawGrid2}) EXPECT_EQ(g->TopRow(), 2);
    EXPECT_GT(b->ScrollBar2->Position(), 0);
    EXPECT_EQ(ScrollBarHeld, 0);
    EXPECT_GT(main->subscriptions, 0);

    // The horizontal bar's right arrow: one column on, in both side grids.
    const int left = m.LeftColumn;
    const win::HWND hbar = b->ScrollBar1->Handle();
    win::RECT hr{};
    win::GetClientRect(hbar, &hr);
    plat::test::click(hbar, hr.right - 4, hr.bottom / 2);
    Pump();
    EXPECT_EQ(m.LeftColumn, left + 1);
    EXPECT_EQ(b->DrawGrid1->LeftCol(), left + 1);
    EXPECT_EQ(b->DrawGrid2->LeftCol(), left + 1);
    EXPECT_EQ(b->ScrollBar1->Position(), m.ColumnPixels(left));
}

// The pop-up menu: 加入自选 lists the user's own blocks and adds the view contract once (the
// views are told in both cases), 加入预警 opens the alarm dialog on the option's code and adds
// its item.
TEST_F(TStlWindowTest, ThePopupMenuAddsTheOptionToAUserBlockAndAnAlarm) {
    BLOCK* block = AllocBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->type, kBlockUser);
    std::vector<std::pair<int, int>> broadcasts;
    BoardServices().broadcast = [&](int code, const STKPTR&, int p1, int) { broadcasts.emplace_back(code, p1); };
    std::vector<std::string> labels;
    BoardServices().alarmDialog = [&](AlarmData&, const std::string& label) {
        labels.push_back(label);
        return true;
    };
    // An engine of the test's own, the program's given back whatever the outcome.
    struct EngineSwap {
        TAlarm* saved = AlarmEngine;
        EngineSwap() { AlarmEngine = new TAlarm; }
        ~EngineSwap() {
            delete AlarmEngine;
            AlarmEngine = saved;
        }
    } engine;
    const int alarmsBefore = AlarmEngine->items.GetSize();
    TReportTStl* b = Open(TStlCu());
    ASSERT_NE(b, nullptr);
    TStlBoard& m = b->Board();
    m.SelectRow(3, 0, true);
    const STKPTR option = m.Contract();
    ASSERT_EQ(option, TStlEntryContract(m.RowAt(3)->Call));
    const vcl::TRect r = b->DrawGrid1->CellRect(0, 3);
    // Positions in the menu: 变换画面, -, 加入自选, 加入预警 ...
    auto choose = [&](std::vector<int> positions) {
        size_t at = 0;
        plat::test::PopupMenuAnswer answer([&](win::HMENU) { return at < positions.size() ? positions[at++] : -1; });
        plat::test::click(b->DrawGrid1->Handle(), r.Left + 5, r.Top + 5, plat::test::MouseButton::Right);
        Pump();
        return answer.answered();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        broadcasts.clear();
        EXPECT_EQ(choose({2, 0}), 2);
        ASSERT_EQ(b->A1->Count(), 1);
        EXPECT_EQ(b->A1->Items(0)->Caption(), std::string(block->title));
        EXPECT_EQ(block->memberCount, 1);
        EXPECT_EQ(TStlEntryContract(block->members[0]), option);
        EXPECT_EQ(broadcasts, (std::vector<std::pair<int, int>>{{10, block->id}}));
    }
    main->subscriptions = 0;
    EXPECT_EQ(choose({3}), 1);
    const IDS* ids = GetNameRecord(option);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], std::string(ids->code));
    ASSERT_EQ(AlarmEngine->items.GetSize(), alarmsBefore + 1);
    const AlarmData& added = AlarmEngine->items.GetData()[alarmsBefore];
    EXPECT_EQ(added.contract.ToStk(), option);
    for (float limit : added.limits) EXPECT_FALSE(AlarmData::IsSet(limit));
    EXPECT_GT(main->subscriptions, 0);
    // 属性: the display settings for the option T-board's kind, on the board's contract.
    std::vector<int> kinds;
    BoardServices().displaySettings = [&](const STKPTR& contract, int kind) {
        EXPECT_EQ(contract, m.Contract());
        kinds.push_back(kind);
        return false;
    };
    b->O1->Click();
    EXPECT_EQ(kinds, std::vector<int>{kViewOptionBoard});
}

// Text zoom (notify code 15) makes the fonts again and lays the rows out higher; the strip
// above the grids paints the underlying's line with its labels.
TEST_F(TStlWindowTest, TextZoomRemakesTheFontsAndTheStripPaintsTheUnderlyingsLine) {
    TReportTStl* b = Open(TStlCu());
    ASSERT_NE(b, nullptr);
    const int before = b->DrawGrid1->DefaultRowHeight();
    b->UpdateQuote(15, STKPTR(255, 255, 0xFFFF), 1, 0);
    Pump();
    EXPECT_EQ(int(b->viewAttr.zoomStep), 2);
    EXPECT_GT(b->DrawGrid1->DefaultRowHeight(), before);
    b->UpdateQuote(15, STKPTR(255, 255, 0xFFFF), -1, 0);
    Pump();
    EXPECT_EQ(b->DrawGrid1->DefaultRowHeight(), before);
    plat::test::GdiLog log;
    b->PaintTopStrip();
    log.stop();
    const std::vector<std::string> texts = log.texts();
    for (const char* t : {"标的名称: ", "到期日: ", "代码: ", "cu1707", "涨跌: ", "成交量: ", "持仓量: "})
        EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(t)), texts.end()) << t;
}

// The call grid's right edge: a column it cuts off shows no text; scrolled to its last column,
// the grid's blank strip right of it carries the rows' shading and the selected row's frame.
TEST_F(TStlWindowTest, ACutOffCellShowsNoTextAndTheFrameCrossesTheBlankStrip) {
    TReportTStl* b = Open(TStlCu(), 400, 200);
    ASSERT_NE(b, nullptr);
    TStlBoard& m = b->Board();
    ASSERT_TRUE(b->ScrollBar1->Visible());
    win::RECT client{};
    win::GetClientRect(b->DrawGrid1->Handle(), &client);
    int x = 0, cut = -1;
    for (int c = m.LeftColumn; c < m.ColumnCount; ++c) {
        if (x < client.right && x + m.ColumnPixels(c) > client.right) cut = x;
        x += m.ColumnPixels(c);
    }
    ASSERT_GT(cut, 0);
    auto repaint = [&] {
        auto log = std::make_unique<plat::test::GdiLog>();
        win::InvalidateRect(b->DrawGrid1->Handle(), nullptr, 1);
        Pump();
        log->stop();
        return log;
    };
    auto textsBeyondTheCut = [&](const plat::test::GdiLog& log, int& texts) {
        int beyond = 0;
        texts = 0;
        for (const plat::gdi::GdiRecord& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text && !r.text.empty()) {
                ++texts;
                if (r.rect.left >= cut) ++beyond;
            }
        return beyond;
    };
    {
        int texts = 0;
        EXPECT_EQ(textsBeyondTheCut(*repaint(), texts), 0);
        EXPECT_GT(texts, 10);
    }
    // A row redrawn in place (a pushed quote, a new selection) cuts off the same cell.
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        plat::test::GdiLog log;
        b->RepaintRow(row, 0);
        log.stop();
        int texts = 0;
        EXPECT_EQ(textsBeyondTheCut(log, texts), 0);
        EXPECT_GT(texts, 1);
    }
    // The last column on the left: a blank strip, the selected row (row 1) framed across it.
    m.SetLeftColumn(m.ColumnCount - 1);
    const int U = m.ColumnPixels(m.ColumnCount - 1);
    const int top = m.DefaultRowHeight(), bottom = top + m.RowHeight(1);
    const auto log = repaint();
    bool topLine = false, bottomLine = false;
    for (const plat::gdi::GdiRecord& r : log->records())
        if (r.op == plat::gdi::GdiRecord::Line && r.color == win::RGB(255, 255, 0)) {
            topLine |= r.from.x == client.right && r.to.x == U - 1 && r.from.y == top;
            bottomLine |= r.from.x == U - 1 && r.to.x == client.right && r.from.y == bottom - 1;
        }
    EXPECT_TRUE(topLine);
    EXPECT_TRUE(bottomLine);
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
