// The quote board window in a page on the headless display: the default page's board is the
// real board, its cells as drawn equal the model's looks, flashes over timer ticks on the fake
// clock, paging keys and their one subscription update at the key's release, tab clicks, the
// column editor's OK, printing to the memory printer and the request tag given up on close.
#include "views/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "plat/print_sink.h"
#include "plat/test_clock.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/utildata.h"
#include "support/pagefix.h"
#include "vcl/printers.h"
#include "views/adjtitle.h"
#include "views/quotefields.h"
#include "views/reportdrop.h"
#include "views/reportschemes.h"
#include "views/reportscroll.h"
#include "win/user.h"

namespace {

using viewfix::Stk;

// An absolute folder: the page tests run in an installation tree of their own, so a source
// path relative to the build folder would not be found from there.
std::string ReportWindowGoldenFolder() { return VIEWS_GOLDEN_DIR; }

class ReportWindowTest : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        std::memcpy(savedColours_, SystemColorTable, sizeof savedColours_);
        for (int k = 1; k <= kUserColorCount; ++k) SystemColorTable[k - 1] = uint32_t(0x050301 * k) & 0xFFFFFF;
        SystemColorTable[17 - 1] = 0x000000;
        SystemColorTable[34 - 1] = 0x202020;
        SystemColorTable[63 - 1] = 0x101010;
        SystemColorTable[64 - 1] = 0x303030;
        SystemColorTable[25 - 1] = 0x0000C0;
        SystemColorTable[42 - 1] = 0xFFFFFF;
        SelectedRowStyle = 1;
        SelectedRowZoom = 0;
        // Ten more contracts of SQ, so that the board pages.
        char code[16];
        for (int i = 0; i < 10; ++i) {
            std::snprintf(code, sizeof code, "cu13%02d", i + 1);
            IDS* ids = testmarkets::AddContract(0, code);
            std::snprintf(ids->name, sizeof ids->name, "铜%02d", i + 1);
        }
        std::vector<STKPTR> sq;
        for (int c = 0; c < g_Markets[0]->contractCount; ++c) {
            std::memset(g_Markets[0]->GetReal(c), 0, sizeof(REALDATA));
            IDS* ids = g_Markets[0]->GetIds(c);
            ids->priceDecimals = 2;
            REALDATA* r = g_Markets[0]->GetReal(c);
            r->prevClose = r->prevSettlement = 1000 + 10 * c;
            r->lastPrice = 1005 + 10 * c + (c % 3) * 7 - 7;
            r->volume = 100 + c;
            sq.emplace_back(ids);
        }
        std::vector<STKPTR> zj{Stk("ZJ", "IF1101"), Stk("ZJ", "IF1102")};
        sqBlock = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, sq.data(), int(sq.size()), kBlockUserMarket);
        zjBlock = AddOrUpdateBlock("ZJ_ALL", "中金所", {}, "", 0, zj.data(), int(zj.size()), kBlockUserMarket);
        world->Set(4, "Parameter", "SysBlocks", "上海期货 中金所");
        FreeTableDefs();
        BoardServices() = ReportServices{};
        BoardServices().infoClientExists = [] { return true; };
        BoardServices().requestSortData = [this](const ReportSortRequest& r) { requests.push_back(r); };
        RegisterReportViews();
    }
    void TearDown() override {
        DropPage();
        Pump();
        BoardServices() = ReportServices{};
        FreeTableDefs();
        NavigationInProgress = 0;
        std::memcpy(SystemColorTable, savedColours_, sizeof savedColours_);
        PageTest::TearDown();
    }

    TReport* OpenBoard(int w = 400, int h = 300) {
        MakePage(0, w, h);
        Pump();
        return dynamic_cast<TReport*>(Pane());
    }
    // The board on a clock only the test moves, with everything its opening queued handled.
    TReport* OpenBoardOnFakeClock(int w = 400, int h = 300) {
        plat::test::useFakeClock();
        TReport* b = OpenBoard(w, h);
        plat::test::pumpUntilIdle();
        return b;
    }
    // The column of the last price; -1 when the board shows none.
    static int LastPriceColumn(const ReportModel& m) {
        for (int c = 0; c < m.ColumnCount(); ++c)
            if (m.ColumnField(c) == 6) return c;
        return -1;
    }
    // The messages for the main form, the grid's own handled on the way.
    int Subscriptions() {
        int n = 0;
        for (const win::MSG& m : PumpCapture({main->Handle()})) n += m.message == UM_UPDATE_SUBSCRIPTION;
        return n;
    }
    void Key(TReport* b, win::UINT msg, win::WPARAM vk) {
        win::SendMessageA(b->DrawGrid1->Handle(), msg, vk, msg == win::WM_KEYUP ? win::LPARAM(0xC0000001u) : 1);
    }

    uint32_t savedColours_[kUserColorCount];
    int sqBlock = -1, zjBlock = -1;
    std::vector<ReportSortRequest> requests;
};

TEST_F(ReportWindowTest, TheDefaultPageShowsTheRealBoardWhoseDrawnCellsAreTheModelsLooks) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    ASSERT_NE(m.ShownBlock(), nullptr);
    EXPECT_EQ(m.ShownBlock()->id, sqBlock);
    EXPECT_EQ(m.TabCount(), 2);
    EXPECT_EQ(m.RowCount(), g_Markets[0]->contractCount);
    EXPECT_EQ(b->Tabs->Tabs()->Count(), 2);
    EXPECT_GT(m.VisibleRows(), 2);

    plat::test::GdiLog log;
    win::InvalidateRect(b->DrawGrid1->Handle(), nullptr, 1);
    Pump();
    log.stop();
    // Every visible data cell's text, in its colour.
    int checked = 0;
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r)
        for (int c = 0; c < m.ColumnCount() && c < m.FixedColumns() + m.VisibleColumns(); ++c) {
            const ReportCellLook look = LookOfCell(m, c, r);
            if (look.twoValue || look.text.empty()) continue;
            bool found = false;
            for (const plat::gdi::GdiRecord& rec : log.records())
                found = found || (rec.op == plat::gdi::GdiRecord::Text && rec.text == look.text &&
                                  rec.color == UserColor(look.textColour));
            EXPECT_TRUE(found) << "column " << c << " row " << r << " text " << look.text;
            ++checked;
        }
    EXPECT_GT(checked, 10);
    // The header names the board's columns.
    const std::vector<std::string> texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(QuoteFieldName(m.ColumnField(1)))), texts.end());

    plat::test::Image shot = plat::test::screenshot(b->Handle(), false);
    ASSERT_GT(shot.width, 0);
    EXPECT_LE(shot.width, 400);
    EXPECT_LE(shot.height, 300);
    plat::test::expectGolden(shot, ReportWindowGoldenFolder(), "report_board");
}

TEST_F(ReportWindowTest, AChangedLastPriceFlashesAndReturnsAfterSixteenTicks) {
    plat::test::useFakeClock();
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    const int lastColumn = LastPriceColumn(m);
    ASSERT_GE(lastColumn, 0);
    const int row = m.TopRow() + 1;
    const STKPTR c = m.RowContract(row - 1);
    const uint16_t start = m.FlashClock();

    plat::test::GdiLog log;
    b->UpdateQuote(0, c, 0, kFlashLast);
    plat::test::pumpUntilIdle();  // the row is painted once the queue has run dry
    log.stop();
    bool flashFill = false;
    for (const plat::gdi::GdiRecord& rec : log.records())
        flashFill = flashFill || (rec.op == plat::gdi::GdiRecord::Fill && rec.color == UserColor(25));
    EXPECT_TRUE(flashFill);
    ReportCellLook look = LookOfCell(m, lastColumn, row);
    EXPECT_EQ(look.fill, 25);
    EXPECT_EQ(look.textColour, 42);

    plat::test::vclAdvance(15 * 100, 50);
    EXPECT_EQ(uint16_t(m.FlashClock() - start), 15);
    EXPECT_TRUE(m.IsFieldFlashing(6, row));

    plat::test::GdiLog after;
    plat::test::vclAdvance(100, 50);
    after.stop();
    EXPECT_EQ(uint16_t(m.FlashClock() - start), 16);
    EXPECT_FALSE(m.IsFieldFlashing(6, row));
    // The timer repainted the row in its own colours.
    bool repainted = false, flashLeft = false;
    const ReportCellLook plain = LookOfCell(m, lastColumn, row);
    EXPECT_EQ(plain.fill, 0);
    for (const plat::gdi::GdiRecord& rec : after.records()) {
        repainted = repainted || (rec.op == plat::gdi::GdiRecord::Text && rec.text == plain.text &&
                                  rec.color == UserColor(plain.textColour));
        flashLeft = flashLeft || (rec.op == plat::gdi::GdiRecord::Fill && rec.color == UserColor(25));
    }
    EXPECT_TRUE(repainted);
    EXPECT_FALSE(flashLeft);
    plat::test::restoreHostClock();
}

int ReportWindowTextsOf(const plat::test::GdiLog& log) {
    int n = 0;
    for (const plat::gdi::GdiRecord& rec : log.records()) n += rec.op == plat::gdi::GdiRecord::Text;
    return n;
}

// A quote on a quiet market: its row is painted once the queue has run dry (the end of the
// read that brought it), on a clock that does not move, so without waiting for any frame.
TEST_F(ReportWindowTest, AQuoteOnAQuietMarketIsPaintedWhenTheQueueRunsDry) {
    TReport* b = OpenBoardOnFakeClock();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    const int row = m.TopRow() + 1;
    const uint64_t frames = b->QuoteFrames();
    const uint32_t tick = win::GetTickCount();
    plat::test::GdiLog log;
    b->UpdateQuote(0, m.RowContract(row - 1), 0, kFlashLast);
    EXPECT_EQ(ReportWindowTextsOf(log), 0);  // nothing inside the read itself
    EXPECT_EQ(b->RowsAwaitingFrame(), 1u);
    plat::test::pumpUntilIdle();
    log.stop();
    EXPECT_EQ(win::GetTickCount(), tick);
    EXPECT_EQ(b->RowsAwaitingFrame(), 0u);
    EXPECT_EQ(b->QuoteFrames(), frames + 1);
    EXPECT_GT(ReportWindowTextsOf(log), 0);
    // A second quote a moment later is painted the same way, not held for a frame.
    plat::test::advanceClock(1);
    b->UpdateQuote(0, m.RowContract(row - 1), 0, kFlashLast);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(b->QuoteFrames(), frames + 2);
    EXPECT_EQ(b->RowsAwaitingFrame(), 0u);
    plat::test::restoreHostClock();
}

// A flood that never lets the queue run dry: the rows its quotes change wait, and the first
// quote a frame after they fell due paints them, each changed cell once with its latest look;
// the quotes after it wait for the next frame or for the queue to run dry.
TEST_F(ReportWindowTest, AFloodIsPaintedOnceAFrame) {
    TReport* b = OpenBoardOnFakeClock();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    const int first = m.TopRow() + 1, second = m.TopRow() + 2;
    ASSERT_LT(second, m.TopRow() + m.VisibleRows());
    const int lastColumn = LastPriceColumn(m);
    ASSERT_GE(lastColumn, 0);
    REALDATA* real = GetRealRecord(m.RowContract(second - 1));
    ASSERT_NE(real, nullptr);
    plat::test::GdiLog once;  // the first row's quote, painted when the queue runs dry
    b->UpdateQuote(0, m.RowContract(first - 1), 0, kFlashLast);
    plat::test::pumpUntilIdle();
    once.stop();
    ASSERT_GT(ReportWindowTextsOf(once), 0);
    const uint64_t frames = b->QuoteFrames();

    std::vector<std::string> shown;  // the second row's 最新 after each of its quotes
    plat::test::GdiLog held;
    for (unsigned ms = 0; ms < kReportFrameMs; ++ms) {
        b->UpdateQuote(0, m.RowContract(first - 1), 0, kFlashLast);
        real->lastPrice += 7;
        b->UpdateQuote(0, m.RowContract(second - 1), 0, kFlashLast);
        shown.push_back(LookOfCell(m, lastColumn, second).text);
        plat::test::advanceClock(1);
    }
    ASSERT_NE(shown.front(), shown.back());
    EXPECT_EQ(ReportWindowTextsOf(held), 0);  // a frame's time of quotes, nothing painted yet
    EXPECT_EQ(b->RowsAwaitingFrame(), 2u);
    EXPECT_EQ(b->QuoteFrames(), frames);
    // The frame's time is up: the next quote paints both rows.
    b->UpdateQuote(0, m.RowContract(first - 1), 0, kFlashLast);
    held.stop();
    EXPECT_EQ(b->QuoteFrames(), frames + 1);
    EXPECT_EQ(b->RowsAwaitingFrame(), 0u);
    int latest = 0, older = 0;
    for (const plat::gdi::GdiRecord& rec : held.records()) {
        if (rec.op != plat::gdi::GdiRecord::Text) continue;
        latest += rec.text == shown.back();
        older += rec.text == shown.front();
    }
    EXPECT_EQ(latest, 1);
    EXPECT_EQ(older, 0);
    // The quotes right after it wait again; the queue running dry paints them, once.
    real->lastPrice += 7;
    b->UpdateQuote(0, m.RowContract(second - 1), 0, kFlashLast);
    EXPECT_EQ(b->QuoteFrames(), frames + 1);
    EXPECT_EQ(b->RowsAwaitingFrame(), 1u);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(b->QuoteFrames(), frames + 2);
    EXPECT_EQ(b->RowsAwaitingFrame(), 0u);
    plat::test::advanceClock(kReportFrameMs);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(b->QuoteFrames(), frames + 2);
    plat::test::restoreHostClock();
}

// Quotes of every visible row over several frames, some changing no flashing field (only the
// high or the open), some nothing at all, flashes starting and ending, the selection moving:
// each frame repaints only the cells whose look changed (the last one the open beside a
// flashing last price), and the board's picture is then the one a repaint of the whole grid
// gives, the latest values and nothing past the last column.
TEST_F(ReportWindowTest, RowsPaintedByFramesShowWhatAWholeRepaintShows) {
    plat::test::setScreen(1600, 900);
    TReport* b = OpenBoardOnFakeClock(1500, 300);  // wider than all its columns
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    int columns = 0;
    for (int c = 0; c < m.ColumnCount(); ++c) columns += m.ColumnWidth(c);
    ASSERT_LT(columns, b->DrawGrid1->ClientWidth());
    const uint64_t frames = b->QuoteFrames();
    enum Change { kHighAndLast, kHighOfEvenRows, kVolume, kNothing, kLastOfSomeRows, kOpen };
    const struct {
        Change change;
        bool flash;
        bool select;         // the selection moves first
        bool flashesEnd;     // the flash timer runs them out first
    } rounds[] = {
        {kHighAndLast, true, false, false}, {kHighOfEvenRows, false, false, false}, {kVolume, false, true, false},
        {kNothing, false, false, true},      {kLastOfSomeRows, true, false, false}, {kOpen, false, false, false},
    };
    for (const auto& round : rounds) {
        if (round.select) m.SelectRow(m.TopRow() + 2);
        if (round.flashesEnd) plat::test::vclAdvance(2000, 50);
        for (int g = m.TopRow(); g < m.TopRow() + m.VisibleRows() && g <= m.RowCount(); ++g) {
            REALDATA* real = GetRealRecord(m.RowContract(g - 1));
            ASSERT_NE(real, nullptr);
            switch (round.change) {
            case kHighAndLast: real->highPrice += 13, real->lastPrice = real->highPrice; break;
            case kHighOfEvenRows: real->highPrice += g % 2 ? 0 : 13; break;
            case kVolume: real->volume += 7; break;
            case kNothing: break;
            case kLastOfSomeRows: real->lastPrice += g % 3 ? 5 : 0; break;
            case kOpen: real->openPrice += 1; break;
            }
            b->UpdateQuote(0, m.RowContract(g - 1), 0, round.flash ? kFlashLast : 0);
        }
        ASSERT_TRUE(plat::test::pumpUntil([&] { return b->RowsAwaitingFrame() == 0; }, 60000));
    }
    EXPECT_GE(b->QuoteFrames(), frames + std::size(rounds));
    const win::HWND grid = b->DrawGrid1->Handle();
    const plat::test::Image shown = plat::test::screenshot(grid, false);
    win::RedrawWindow(grid, nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
    const plat::test::Image whole = plat::test::screenshot(grid, false);
    ASSERT_GT(shown.width, 0);
    int differing = 0;
    for (size_t k = 0; k < shown.px.size() && k < whole.px.size(); ++k) differing += shown.px[k] != whole.px[k];
    EXPECT_EQ(differing, 0);
    plat::test::restoreHostClock();
}

// A frame repaints the cells of a row whose look changed: all of them the first time, none for
// a quote that changed nothing, some when only the volume moved; a repaint of the grid in
// between leaves the next frame nothing to rely on.
TEST_F(ReportWindowTest, AFrameRepaintsOnlyTheCellsWhoseLookChanged) {
    TReport* b = OpenBoardOnFakeClock();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    const int row = m.TopRow() + 1;
    REALDATA* real = GetRealRecord(m.RowContract(row - 1));
    ASSERT_NE(real, nullptr);
    auto frameTexts = [&] {
        plat::test::GdiLog log;
        b->UpdateQuote(0, m.RowContract(row - 1), 0, 0);
        plat::test::pumpUntilIdle();
        log.stop();
        return ReportWindowTextsOf(log);
    };
    const int whole = frameTexts();
    ASSERT_GT(whole, 3);
    EXPECT_EQ(frameTexts(), 0);
    real->volume += 9;
    const int some = frameTexts();
    EXPECT_GT(some, 0);
    EXPECT_LT(some, whole);
    win::RedrawWindow(b->DrawGrid1->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
    EXPECT_EQ(frameTexts(), whole);
    plat::test::restoreHostClock();
}

TEST_F(ReportWindowTest, PageDownChangesTheSubscriptionOnceAtTheKeysRelease) {
    TReport* b = OpenBoard(400, 200);
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    Subscriptions();
    const int top = m.TopRow();
    Key(b, win::WM_KEYDOWN, win::VK_NEXT);
    EXPECT_EQ(NavigationInProgress, 1);
    EXPECT_EQ(Subscriptions(), 0);
    EXPECT_GT(m.TopRow(), top);
    EXPECT_EQ(b->DrawGrid1->TopRow(), m.TopRow());
    EXPECT_EQ(b->DrawGrid1->Row(), m.SelectedRow());
    Key(b, win::WM_KEYDOWN, win::VK_NEXT);  // held: auto-repeat
    EXPECT_EQ(Subscriptions(), 0);
    Key(b, win::WM_KEYUP, win::VK_NEXT);
    EXPECT_EQ(NavigationInProgress, 0);
    EXPECT_EQ(Subscriptions(), 1);
    // The held key's release lost with the focus: one update, navigation over.
    win::SetFocus(b->DrawGrid1->Handle());
    Key(b, win::WM_KEYDOWN, win::VK_DOWN);
    EXPECT_EQ(NavigationInProgress, 1);
    Subscriptions();
    win::SetFocus(main->Handle());
    EXPECT_EQ(NavigationInProgress, 0);
    EXPECT_EQ(Subscriptions(), 1);
}

TEST_F(ReportWindowTest, ClickingTheSecondTabLoadsItsBlock) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    win::RECT r{};
    ASSERT_TRUE(b->Tabs->GetItemRect(1, &r));
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    win::SendMessageA(b->Tabs->Handle(), win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(x, y));
    win::SendMessageA(b->Tabs->Handle(), win::WM_LBUTTONUP, 0, win::MAKELPARAM(x, y));
    Pump();
    ReportModel& m = b->Model();
    EXPECT_EQ(m.CurrentTab(), 1);
    ASSERT_NE(m.ShownBlock(), nullptr);
    EXPECT_EQ(m.ShownBlock()->id, zjBlock);
    EXPECT_EQ(m.RowCount(), 2);
    EXPECT_EQ(b->Tabs->TabIndex(), 1);
    EXPECT_EQ(b->DrawGrid1->RowCount(), 3);
    EXPECT_EQ(b->viewAttr.currentBlock, zjBlock);
}

// The main window back from another program posts the form activation to its active pane: the
// board gives its grid the focus and stays as the trader left it (the selected row of a sort
// by 最新, no new request), rather than starting again.
TEST_F(ReportWindowTest, TheFormsActivationFocusesTheGridAndStartsNothingAgain) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    win::SendMessageA(b->Handle(), UM_SORT_BY_FIELD, 6, 0);  // 最新, on the server
    m.SelectRow(3);
    Pump();
    const size_t asked = requests.size();
    const STKPTR selected = m.RowContract(2);
    const int tabs = m.TabCount();
    b->Tabs->SetFocus();
    win::SendMessageA(b->Handle(), win::CM_ACTIVATE, 0, 0);
    Pump();
    EXPECT_EQ(win::GetFocus(), b->DrawGrid1->Handle());
    EXPECT_EQ(requests.size(), asked);
    EXPECT_EQ(m.TabCount(), tabs);
    EXPECT_EQ(m.SelectedRow(), 3);
    EXPECT_EQ(m.RowContract(2).GetKey(), selected.GetKey());
    EXPECT_EQ(b->viewAttr.sortField, 6);
}

TEST_F(ReportWindowTest, TheColumnEditorsOkWritesTheSchemeAndTheBoardFollows) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    const int s = m.SchemeIndex();
    const int before = m.ColumnCount();
    ASSERT_GT(before, 2);
    const int removed = m.ColumnField(1);
    plat::test::expectModal<TAdjTitle>([](TAdjTitle& d) {
        EXPECT_EQ(d.XPTabControl1->Tabs()->Count(), kSchemeCount);
        d.ListBox1->SetSelected(1, true);
        d.Button4Click(nullptr);
        d.Edit2->SetText("1");
        d.Button5->Click();
    });
    b->N10Click(nullptr);
    Pump();
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(SchemeColumnCount(s), before - 1);
    EXPECT_EQ(m.ColumnCount(), before - 1);
    EXPECT_EQ(m.FixedColumns(), 1);
    for (int c = 0; c < m.ColumnCount(); ++c) EXPECT_NE(m.ColumnField(c), removed);
    EXPECT_EQ(b->DrawGrid1->ColCount(), before - 1);
    char section[24];
    std::snprintf(section, sizeof section, "TableDef%d", s + 1);
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(0, section, "Count", -1), before - 1);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(0, section, "FixedCol", -1), 1);

    // 取消 keeps nothing.
    plat::test::expectModal<TAdjTitle>([](TAdjTitle& d) {
        d.ListBox1->SetSelected(0, true);
        d.Button4Click(nullptr);
        d.Button2->Click();
    });
    b->N10Click(nullptr);
    Pump();
    EXPECT_EQ(SchemeColumnCount(s), before - 1);
}

TEST_F(ReportWindowTest, PrintingPutsOneTurnedBlackAndWhitePageOnThePrinter) {
    plat::MemoryPrinterSink sink;
    plat::setPrinterSink(&sink);
    delete vcl::SetPrinter(nullptr);
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    b->Print();
    ASSERT_EQ(sink.jobs().size(), 1u);
    const plat::MemoryPrinterSink::Job& job = sink.jobs()[0];
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 1u);
    const plat::test::Image page = plat::test::ImageOf(*job.pages[0]);
    const PrintLayout L = ComputePrintLayout(page.width, page.height, 400, 300);
    EXPECT_TRUE(L.turned);
    int black = 0, other = 0;
    for (int y = L.marginY + 2; y < L.marginY + L.height - 2; y += 7)
        for (int x = L.marginX + 2; x < L.marginX + L.width - 2; x += 7) {
            const uint32_t p = page.at(x, y) & 0xFFFFFF;
            black += p == 0;
            other += p != 0 && p != 0xFFFFFF;
        }
    EXPECT_GT(black, 0);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(page.at(5, 5) & 0xFFFFFF, 0xFFFFFFu);  // the margin
    delete vcl::SetPrinter(nullptr);
    plat::setPrinterSink(nullptr);
}

TEST_F(ReportWindowTest, ClosingTheBoardGivesUpItsRequestTagAndItsScrollBarHook) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    const uint32_t tag = uint32_t(b->requestTag);
    EXPECT_EQ(FindReportByTag(tag), &b->Model());
    const int hooked = HookedScrollBarCount();
    EXPECT_GE(hooked, 1);
    DropPage();
    Pump();
    EXPECT_EQ(FindReportByTag(tag), nullptr);
    EXPECT_EQ(HookedScrollBarCount(), hooked - 1);
    // A late reply for the closed board is deleted, never delivered.
    world->tree.writeFile("tmp/7.tmp", std::string(8, '\0'));
    RouteReportSortFile(ReportRequestTarget(tag), 7, 1);
    EXPECT_FALSE(world->tree.exists("tmp/7.tmp"));
}

TEST_F(ReportWindowTest, SortReplyAndSortCommandReachTheBoardAsMessages) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    requests.clear();
    win::SendMessageA(b->Handle(), UM_SORT_BY_FIELD, 7, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field, 7);
    EXPECT_EQ(requests[0].requestTag, uint32_t(b->requestTag));
    EXPECT_EQ(b->viewAttr.sortField, 7);
    // A reply of an older sequence is deleted and changes nothing.
    world->tree.writeFile("tmp/3.tmp", std::string(12, '\0'));
    win::SendMessageA(b->Handle(), UM_SORT_REPLY, 3, win::LPARAM(requests[0].sequence - 1));
    EXPECT_FALSE(world->tree.exists("tmp/3.tmp"));
}

TEST_F(ReportWindowTest, EnterPostsOneOpenViewNoticeWithThePagingListOfTheRows) {
    std::vector<VIEW_ATTR_15*> opened;
    BoardServices().postOpenView = [&](VIEW_ATTR_15* a) {
        opened.push_back(a);
        return true;
    };
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    Key(b, win::WM_KEYDOWN, win::VK_DOWN);
    Key(b, win::WM_KEYUP, win::VK_DOWN);
    ASSERT_EQ(m.SelectedRow(), 2);
    Key(b, win::WM_KEYDOWN, win::VK_RETURN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->kind, kViewKLine);
    EXPECT_EQ(opened[0]->paging.pagingIndex, 1);
    PagingList* list = PagingListFromHandle(opened[0]->paging.pagingList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(int(list->count), m.RowCount());
    for (int i = 0; i < m.RowCount(); ++i) EXPECT_EQ(list->items[i].contractIndex, m.RowContract(i).contractIndex);
    ReleasePagingList(list);
    delete opened[0];
    // Esc steps the page back.
    const std::vector<win::MSG> posted = [&] {
        Key(b, win::WM_KEYDOWN, win::VK_ESCAPE);
        return PumpCapture({page->Handle()});
    }();
    int backs = 0;
    for (const win::MSG& msg : posted) backs += msg.message == UM_VIEW_BACK && msg.lParam == win::LPARAM(b);
    EXPECT_EQ(backs, 1);
}

TEST_F(ReportWindowTest, AContractDroppedOnAUserBlockBoardIsInsertedAtTheRowUnderThePoint) {
    const STKPTR members[] = {Stk("SQ", "cu1101"), Stk("ZJ", "IF1101")};
    const int user = AddOrUpdateBlock("USER_1", "自选股", {}, "", 0, members, 2, kBlockUser);
    world->Set(4, "Parameter", "SysBlocks", "自选股 上海期货");
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    ASSERT_NE(m.ShownBlock(), nullptr);
    ASSERT_EQ(m.ShownBlock()->id, user);
    unsigned n = 0;
    ASSERT_TRUE(WriteHandOverFile("SQ,cu1205", &n));
    // The point: the middle of grid row 2 (row record 1), in screen coordinates.
    const vcl::TRect cell = b->DrawGrid1->CellRect(0, 2);
    win::POINT p{(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
    win::ClientToScreen(b->DrawGrid1->Handle(), &p);
    const win::LRESULT r = win::SendMessageA(b->Handle(), UM_CONTRACT_DROPPED, n, win::MAKELPARAM(p.x, p.y));
    EXPECT_EQ(r, 0);
    ASSERT_EQ(m.RowCount(), 3);
    EXPECT_EQ(m.RowContract(1).contractIndex, Stk("SQ", "cu1205").contractIndex);
    EXPECT_EQ(m.RowContract(1).marketIndex, 0);
    EXPECT_EQ(b->DrawGrid1->RowCount(), 4);
    // A file that is gone is refused.
    EXPECT_EQ(win::SendMessageA(b->Handle(), UM_CONTRACT_DROPPED, n, win::MAKELPARAM(p.x, p.y)), -1);

    // The mouse: a press on a row and a move with the button held drag that row's contract (the
    // button is up again when the drag looks, so it drops at once under the cursor); over the
    // row above, on the same board, the contract moves there.
    const int top = b->DrawGrid1->TopRow();
    ASSERT_GE(top, 2);
    const vcl::TRect from = b->DrawGrid1->CellRect(0, top + 1), to = b->DrawGrid1->CellRect(0, top);
    ASSERT_LT(from.Top, from.Bottom);
    ReportViewDropSource = new CReportViewDropSource();
    plat::test::resetInput();
    const uint16_t dragged = m.RowContract(top).contractIndex;
    win::POINT over{(to.Left + to.Right) / 2, (to.Top + to.Bottom) / 2};
    win::ClientToScreen(b->DrawGrid1->Handle(), &over);
    win::SetCursorPos(over.x, over.y);
    const win::LPARAM press = win::MAKELPARAM((from.Left + from.Right) / 2, (from.Top + from.Bottom) / 2);
    win::SendMessageA(b->DrawGrid1->Handle(), win::WM_LBUTTONDOWN, win::MK_LBUTTON, press);
    win::SendMessageA(b->DrawGrid1->Handle(), win::WM_MOUSEMOVE, win::MK_LBUTTON, press + 3);
    Pump();
    EXPECT_EQ(m.RowCount(), 3);
    EXPECT_EQ(m.RowContract(top - 1).contractIndex, dragged);
    ReportViewDropSource->Release();
    ReportViewDropSource = nullptr;
}

TEST_F(ReportWindowTest, DoubleClicksOnTheHeaderOfTheLastPriceSortOnTheServerAndThenReverse) {
    TReport* b = OpenBoard();
    ASSERT_NE(b, nullptr);
    ReportModel& m = b->Model();
    EXPECT_TRUE(IsViewKindRegistered(kViewExchangeInfo));
    const int column = LastPriceColumn(m);
    ASSERT_GE(column, 0);
    const vcl::TRect cell = b->DrawGrid1->CellRect(column, 0);
    ASSERT_LT(cell.Left, cell.Right);
    win::POINT p{(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2};
    const win::LPARAM at = win::MAKELPARAM(p.x, p.y);
    win::ClientToScreen(b->DrawGrid1->Handle(), &p);
    win::SetCursorPos(p.x, p.y);
    requests.clear();
    win::SendMessageA(b->DrawGrid1->Handle(), win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, at);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].field, 6);
    EXPECT_EQ(m.SortField(), 6);
    EXPECT_TRUE(m.SortDescending());
    win::SendMessageA(b->DrawGrid1->Handle(), win::WM_LBUTTONDBLCLK, win::MK_LBUTTON, at);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(m.SortDescending());
    EXPECT_GT(requests[1].sequence, requests[0].sequence);
    // A column the user sized in the grid keeps its width through the next layout of the grid.
    b->DrawGrid1->SetColWidths(column, 123);
    EXPECT_EQ(m.ColumnWidth(column), 123);
    Key(b, win::WM_KEYDOWN, win::VK_DOWN);
    Key(b, win::WM_KEYUP, win::VK_DOWN);
    EXPECT_EQ(b->DrawGrid1->ColWidths(column), 123);
}

TEST_F(ReportWindowTest, TheColumnEditorsEditsForceTheirRangesAndModeOneHasOneUnnamedTab) {
    LoadTableDefs(nullptr);
    ASSERT_NE(ColumnSchemeTable, nullptr);
    {
        TAdjTitle d(nullptr);
        d.Init(3, 0);
        EXPECT_EQ(d.XPTabControl1->TabIndex(), 3);
        EXPECT_EQ(d.Editor().Shown(), 3);
        EXPECT_TRUE(d.Edit4->Visible());
        d.ListBox1->SetItemIndex(0);
        const struct {
            const char* typed;
            const char* shown;
            int width;
        } widths[] = {{"0", "1", 1}, {"25", "20", 20}, {"x", "9", 9}, {"7", "7", 7}};
        for (const auto& w : widths) {
            d.Edit1->SetText(w.typed);
            EXPECT_EQ(d.Edit1->Text(), w.shown) << w.typed;
            EXPECT_EQ(d.Editor().Record(3).widths[0], w.width) << w.typed;
        }
        d.Edit2->SetText("9");
        EXPECT_EQ(d.Edit2->Text(), "5");
        d.Edit4->SetText("期货");
        EXPECT_EQ(d.XPTabControl1->Tabs()->Strings(3), "期货");
        // 恢复为初始值 changes the copies only.
        const int32_t before = ColumnSchemeTable[kSchemeWidthBase + kSchemeColumns * 3];
        d.XPButton5Click(nullptr);
        EXPECT_EQ(ColumnSchemeTable[kSchemeWidthBase + kSchemeColumns * 3], before);
    }
    std::vector<int32_t> store(kSchemeTableValues, -1);
    store[0] = 2;
    store[kSchemeFixedBase] = 0;
    store[kSchemeIdBase] = 6;
    store[kSchemeIdBase + 1] = 7;
    store[kSchemeWidthBase] = 8;
    store[kSchemeWidthBase + 1] = 8;
    OpTableDefStore = store.data();
    {
        TAdjTitle d(nullptr);
        d.Init(0, 1);
        EXPECT_EQ(d.SchemeCount(), 1);
        EXPECT_EQ(d.XPTabControl1->Tabs()->Count(), 1);
        EXPECT_FALSE(d.Edit4->Visible());
        EXPECT_EQ(d.ListBox1->Count(), 2);
        EXPECT_EQ(d.SchemeTable(), store.data());
    }
    OpTableDefStore = nullptr;
}

// The names the option boards use of the views, as one compile-level check.
TEST(ReportServiceNames, TheNamesTheOptionBoardsUseExist) {
    TChildView* (*none)() = nullptr;
    (void)none;
    int32_t (TMultiViewChild::*update)(int, const STKPTR&, int32_t, intptr_t) = &TMultiViewChild::UpdateQuote;
    void (TMultiViewChild::*collect)(std::set<STKMS>&) = &TMultiViewChild::CollectContracts;
    int32_t (TMultiViewChild::*sync)() = &TMultiViewChild::SyncOrderContract;
    void (TMultiViewChild::*makeActive)() = &TMultiViewChild::MakeActive;
    void (TChildView::*close)(vcl::TObject*, vcl::TCloseAction&) = &TChildView::FormClose;
    (void)update, (void)collect, (void)sync, (void)makeActive, (void)close;
    static_assert(sizeof(QUOTE_FIELD_NAMES[0]) == 16);
    EXPECT_EQ(sizeof(QUOTE_FIELD_NAMES) / sizeof(QUOTE_FIELD_NAMES[0]), 99u);
    int (*value)(const STKPTR&, int, double*) = &GetQuoteFieldValue;
    (void)value;
    EXPECT_EQ(&ScrollBarHeld, &NavigationInProgress);
    EXPECT_EQ(&ModalDialogShowing, &ModalDialogOpen);
    OpTableDefStore = nullptr;
    void (TAdjTitle::*init)(int, int) = &TAdjTitle::Init;
    (void)init;
    EXPECT_EQ(&SelectedRowZoom, &SelectedRowZoom);
    const PACKED_DATETIME leap = PACKED_DATETIME::Make(2024, 2, 29);
    EXPECT_TRUE(IsValidPackedTime(&leap));
}

}  // namespace
