// The quote strip beside the page: a block's ten members in three columns with the rows that
// fit, "3列(&3)" refused when too wide, a pushed quote repainting one card only, the click that
// loads the order entry's contract, the right button's menu, the cards' shared borders and FormResize
// reducing the column count; a golden of three
// cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "../../marketdata/tests/support/testmarkets.h"
#include "../../views/tests/support/viewfix.h"
#include "marketdata/blocks.h"
#include "orderentry/orderentry.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/guardedheap.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "support/standin_views.h"
#include "trade/tradesession.h"
#include "controls/shelldialogs.h"
#include "views/editblock.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"

namespace {

class ShellStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        LoadHotKeys();
        LoadUserColors(LastTheme);
        LoadUserFonts(LastTheme);
        for (int i = 0; i < 10; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "cu%04d", 1701 + i);
            members_[i] = STKPTR(testmarkets::AddContract(0, code));
            if (REALDATA* r = GetRealRecord(members_[i])) {
                r->prevClose = 50000 + i * 100;
                r->lastPrice = r->prevClose + (i % 2 ? 150 : -120);
                r->highPrice = r->lastPrice + 200;
                r->lowPrice = r->lastPrice - 300;
                r->volume = 1000 + i;
            }
        }
        block_ = AllocBlock();
        ASSERT_NE(block_, nullptr);
        ASSERT_TRUE(ReserveBlockMembers(*block_, 10));
        block_->inUse = 1;
        for (int i = 0; i < 10; ++i) {
            BLKSTKPTR& m = block_->members[i];
            m = BLKSTKPTR{};
            m.marketIndex = members_[i].marketIndex;
            m.categoryIndex = members_[i].categoryIndex;
            m.contractIndex = members_[i].contractIndex;
            m.order = static_cast<uint16_t>(i);
        }
        block_->memberCount = 10;
        frame_ = new TMFrame(vcl::Application);
        vcl::Application->SetMainForm(frame_);
        frame_->SetBounds(0, 0, 1200, 800);
        frame_->Show();
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        shellstandin::RegisterStandIns();
        frame_->StripBlock = block_;
        frame_->StripBlockId = block_->id;
        frame_->QuoteColumns = 3;
        frame_->MeasureQuoteStrip();
        frame_->ShowQuoteStrip(true);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
        delete frame_;
        frame_ = nullptr;
        plat::test::pumpUntilIdle();
        ClearViewKinds();
        world_.reset();
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
    }
    char savedUserFolder_[sizeof UserFolder] = {};
    std::unique_ptr<viewfix::World> world_;
    STKPTR members_[10];
    BLOCK* block_ = nullptr;
    TMFrame* frame_ = nullptr;
};

TEST_F(ShellStripTest, TenMembersInThreeColumns) {
    vcl::TDrawGrid* g = frame_->DrawGrid1;
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->Visible());
    EXPECT_EQ(g->ColCount(), 3);
    const int fit = std::max(1, g->Height() / std::max(1, g->DefaultRowHeight()));
    EXPECT_EQ(g->RowCount(), std::min(fit, 4));  // ten members need four rows, at most the rows that fit
    EXPECT_EQ(frame_->QuoteStripCells(), g->ColCount() * g->RowCount());
    EXPECT_GE(g->Width(), 3 * g->DefaultColWidth());
}

TEST_F(ShellStripTest, PushedQuoteRepaintsOneCard) {
    const int before = frame_->stripRepaints();
    frame_->RepaintQuoteStripCell(members_[4]);
    EXPECT_EQ(frame_->stripRepaints(), before + 1);
    frame_->RepaintQuoteStripCell(viewfix::Stk("SH", "600000"));  // not a member
    EXPECT_EQ(frame_->stripRepaints(), before + 1);
    frame_->ShowQuoteStrip(false);
    frame_->RepaintQuoteStripCell(members_[4]);  // hidden: nothing
    EXPECT_EQ(frame_->stripRepaints(), before + 1);
}

TEST_F(ShellStripTest, TooWideColumnsRefusedAndResizeReduces) {
    vcl::TDrawGrid* g = frame_->DrawGrid1;
    frame_->QuoteColumns = 1;
    frame_->LayoutQuoteStrip(1);
    ASSERT_EQ(g->ColCount(), 1);
    // A window narrower than three cards and 30 pixels: "3列(&3)" does nothing.
    frame_->SetBounds(0, 0, 3 * g->DefaultColWidth() + 20, 800);
    plat::test::pumpUntilIdle();
    frame_->N110Click(frame_->N310);
    EXPECT_EQ(frame_->QuoteColumns, 1);
    // Wide again: three columns; then narrowing the window reduces them.
    frame_->SetBounds(0, 0, 1200, 800);
    plat::test::pumpUntilIdle();
    frame_->N110Click(frame_->N310);
    EXPECT_EQ(frame_->QuoteColumns, 3);
    frame_->SetBounds(0, 0, 2 * g->DefaultColWidth() + 160, 800);
    plat::test::pumpUntilIdle();
    EXPECT_LT(frame_->QuoteColumns, 3);
    EXPECT_GE(frame_->QuoteColumns, 1);
    EXPECT_EQ(g->ColCount(), frame_->QuoteColumns);
}

TEST_F(ShellStripTest, GoldenOfThreeCards) {
    vcl::TDrawGrid* g = frame_->DrawGrid1;
    frame_->QuoteColumns = 3;
    frame_->LayoutQuoteStrip(1);
    win::RedrawWindow(g->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
    EXPECT_TRUE(plat::test::pumpPending());
    const plat::test::Image shot = plat::test::screenshot(g->Handle(), false);
    ASSERT_GT(shot.width, 0);
    plat::test::Image out;
    out.width = std::min(400, shot.width);
    out.height = std::min({300, shot.height, g->DefaultRowHeight() + 2});
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(shot.at(x, y));
    plat::test::expectGolden(out, SHELL_GOLDEN_DIR, "quote_strip_three_cards");
}

}  // namespace

namespace {

TEST_F(ShellStripTest, DoubleClickOpensTheMemberThroughPostOpenView) {
    vcl::TDrawGrid* g = frame_->DrawGrid1;
    g->SetCol(1);
    g->SetRow(1);
    ASSERT_EQ(frame_->StripMemberAtCurrentCell(), 4);
    frame_->DrawGrid1DblClick(g);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_NE(frame_->Page, nullptr);
    TMultiViewChild* active = frame_->Page->activePane;
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->viewAttr.kind == kViewKLine || active->viewAttr.kind == kViewTrend);
    EXPECT_EQ(active->viewAttr.contract.contractIndex, members_[4].contractIndex);
}

// "选择商品(&B)" opens the block chooser with the editing buttons titled "选择报价排板块"; a
// block chosen there becomes the strip's block, a cancel or the same block changes nothing.
TEST_F(ShellStripTest, ChooseGoodsTakesTheBlockOfTheEditingChooser) {
    BLOCK* other = AllocBlock();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(ReserveBlockMembers(*other, 1));
    other->inUse = 1;
    other->enabled = 1;
    other->type = kBlockUser;
    std::snprintf(other->title, sizeof other->title, "%s", "strip two");
    other->members[0] = block_->members[0];
    other->memberCount = 1;
    ASSERT_TRUE(ShellDialogs().editingBlockChooser);  // the main window installs it
    plat::test::expectModal<TEdtBlk>([&](TEdtBlk& d) {
        EXPECT_EQ(d.mode, 2);
        EXPECT_EQ(d.Caption(), "选择报价排板块");
        EXPECT_TRUE(d.Button3->Visible());
        for (int i = 0; i < d.LineCount(); ++i)
            if (d.LineBlock(i) == other->id) d.ListBox1->SetItemIndex(i);
        d.Button1Click(nullptr);
    });
    frame_->N34Click(nullptr);
    EXPECT_EQ(frame_->StripBlock, other);
    EXPECT_EQ(frame_->StripBlockId, other->id);
    EXPECT_EQ(ModalDialogOpen, 0);

    plat::test::expectModal<TEdtBlk>([](TEdtBlk& d) { d.ModalResult = vcl::mrCancel; });
    frame_->N34Click(nullptr);
    EXPECT_EQ(frame_->StripBlock, other);
}

}  // namespace

namespace {

// A left click on a card loads its contract into the order entry (the trade table knows it; a
// card the table does not know clears the entry's contract); the right button pops the strip's
// menu with the column item of the grid checked. Both through the mouse.
TEST_F(ShellStripTest, ClickLoadsTheOrderEntryAndTheRightButtonPopsTheMenu) {
    vcl::TDrawGrid* g = frame_->DrawGrid1;
    ASSERT_NE(frame_->Trade, nullptr);
    ASSERT_NE(frame_->Entry, nullptr);
    TradeSession& s = *frame_->Trade;
    ASSERT_EQ(s.contracts, nullptr);
    s.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
    std::memset(s.contracts, 0, sizeof(CContractInfo));
    std::snprintf(s.contracts[0].InstrumentID, sizeof s.contracts[0].InstrumentID, "%s", "cu1705");
    s.contracts[0].Handle = TradeHandle{members_[4].marketIndex, members_[4].categoryIndex,
                                        static_cast<uint16_t>(members_[4].contractIndex)};
    s.contractCount = 1;
    const int w = g->DefaultColWidth(), h = g->DefaultRowHeight();
    ASSERT_GE(g->RowCount(), 2);
    // Card 4: column 1 of row 1.
    plat::test::injectClick(g->Handle(), w + w / 2, h + h / 2);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(frame_->StripMemberAtCurrentCell(), 4);
    EXPECT_TRUE(frame_->OrderContract == members_[4]);
    // Card 0: not in the trade table.
    plat::test::injectClick(g->Handle(), w / 2, h / 2);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(frame_->StripMemberAtCurrentCell(), 0);
    EXPECT_TRUE(frame_->OrderContract == STKPTR());

    // The right button: the menu comes up (Escape closes it again) with "3列(&3)" checked.
    int pops = 0;
    vcl::TNotifyEvent popup = frame_->PopupMenu3->OnPopup;
    frame_->PopupMenu3->OnPopup = [&pops, popup](vcl::TObject* sender) {
        ++pops;
        if (popup) popup(sender);
        plat::test::injectKeyPress(win::VK_ESCAPE);
    };
    frame_->N110->SetChecked(true);
    plat::test::injectClick(g->Handle(), w / 2, h / 2, plat::test::MouseButton::Right);
    plat::test::pumpUntilIdle();
    frame_->PopupMenu3->OnPopup = popup;
    EXPECT_EQ(pops, 1);
    EXPECT_TRUE(frame_->N310->Checked());
    EXPECT_FALSE(frame_->N110->Checked());
}

// The cards share their borders: the first card has its whole frame, the next card to the right
// starts on the first one's right border and the card below on its bottom border.
TEST_F(ShellStripTest, CardsShareTheirBorders) {
    vcl::TDrawGrid* g = frame_->DrawGrid1;
    frame_->QuoteColumns = 3;
    frame_->LayoutQuoteStrip(1);
    win::RedrawWindow(g->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
    EXPECT_TRUE(plat::test::pumpPending());
    const plat::test::Image shot = plat::test::screenshot(g->Handle(), false);
    const int w = g->DefaultColWidth(), h = g->DefaultRowHeight();
    ASSERT_GE(shot.width, 2 * w + 2);
    ASSERT_GE(shot.height, 2 * h + 2);
    const auto border = shot.at(0, h / 2);  // the first card's left border
    // Columns and rows of the frame colour (the card's inside rows have other colours).
    auto column = [&](int x) {
        int n = 0;
        for (int y = 2; y < h - 2; ++y) n += shot.at(x, y) == border;
        return n;
    };
    auto row = [&](int y) {
        int n = 0;
        for (int x = 2; x < w - 2; ++x) n += shot.at(x, y) == border;
        return n;
    };
    EXPECT_EQ(column(0), h - 4);
    EXPECT_EQ(row(0), w - 4);
    // The first card's right border is the second card's left one: one column, not two.
    EXPECT_EQ(column(w - 1), h - 4);
    EXPECT_LT(column(w), (h - 4) / 2);
    EXPECT_EQ(column(2 * w - 1), h - 4);
    // The same below: the first card's bottom row is the top of the card under it.
    EXPECT_EQ(row(h - 1), w - 4);
    EXPECT_LT(row(h), (w - 4) / 2);
}

}  // namespace

namespace {

// A user block deleted in the block editor leaves the quote strip and every board of the page:
// a tab beside others goes, a board's only tab falls back to the first exchange block, and the
// next new block (which takes the deleted one's record) appears on no board by itself.
class ShellBlockDeleteTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        world_ = std::make_unique<viewfix::World>();
        std::memcpy(savedUserFolder_, UserFolder, sizeof savedUserFolder_);
        std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
        world_->tree.writeFile("user/blocks.ini", "[FileInfo]\r\nVersion=1\r\n\r\n[Mine]\r\nIdentity=A\r\nI1=SQ cu1101\r\n"
                                                  "\r\n[Other]\r\nIdentity=B\r\nI1=ZJ IF1101\r\n");
        frame_ = new TMFrame(vcl::Application);
        vcl::Application->SetMainForm(frame_);
        frame_->SetBounds(0, 0, 1200, 800);
        frame_->Show();
        plat::test::pumpUntilIdle();
        ReloadAllBlocks();
        // The first exchange block of SysBlocks, the fallback of a board without tabs.
        const STKPTR sq[] = {viewfix::Stk("SQ", "cu1101"), viewfix::Stk("SQ", "cu1205")};
        AddOrUpdateBlock("SQ_ALL", "上海期货交易所", {}, "", 0, sq, 2, kBlockSystem);
        mine_ = FindBlockId("Mine");
        other_ = FindBlockId("Other");
        exchange_ = FindBlockId("上海期货交易所");
    }
    void TearDown() override {
        if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
        delete frame_;
        plat::test::pumpUntilIdle();
        world_.reset();
        std::memcpy(UserFolder, savedUserFolder_, sizeof savedUserFolder_);
    }
    static int FindBlockId(const char* title) {
        const BLOCK* b = FindBlockByName(title);
        return b ? b->id : -1;
    }
    TReport* Board() {
        return frame_->Page ? dynamic_cast<TReport*>(frame_->Page->activePane) : nullptr;
    }
    static std::vector<int> Tabs(TReport& board) {
        std::vector<int> ids;
        for (int i = 0; i < board.Model().TabCount(); ++i) ids.push_back(board.Model().TabId(i));
        return ids;
    }
    // The editor's 删除 of the block, confirmed.
    void DeleteInEditor(int id) {
        TEdtBlk list(nullptr, 1, 5, 5);
        for (int i = 0; i < list.LineCount(); ++i)
            if (list.LineBlock(i) == id) list.ListBox1->SetItemIndex(i);
        ASSERT_EQ(list.LineBlock(list.ListBox1->ItemIndex()), id);
        plat::test::expectMessageBox(plat::test::Match(kBlockDeleteAskText, "确认"), win::IDYES);
        list.Button5Click(nullptr);
    }
    char savedUserFolder_[sizeof UserFolder] = {};
    std::unique_ptr<viewfix::World> world_;
    TMFrame* frame_ = nullptr;
    int mine_ = -1, other_ = -1, exchange_ = -1;
};

TEST_F(ShellBlockDeleteTest, TheDeletedBlockLeavesTheStripAndEveryBoard) {
    ASSERT_GE(mine_, 0);
    ASSERT_GE(other_, 0);
    ASSERT_GE(exchange_, 0);
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    // The board's tabs: the exchange block, Mine, Other.
    ReportModel& m = board->Model();
    ASSERT_TRUE(m.AddBlockTab(uint16_t(exchange_)));
    for (int guard = 0; m.TabCount() > 1 && guard < 70; ++guard) m.DropBlockTab(m.TabId(m.TabId(0) == exchange_ ? 1 : 0));
    ASSERT_TRUE(m.AddBlockTab(uint16_t(mine_)));
    ASSERT_TRUE(m.AddBlockTab(uint16_t(other_)));
    m.SelectTab(0);
    ASSERT_EQ(Tabs(*board), (std::vector<int>{exchange_, mine_, other_}));
    frame_->StripBlock = FindBlockById(uint16_t(mine_));
    frame_->StripBlockId = mine_;
    frame_->ShowQuoteStrip(true);
    plat::test::pumpUntilIdle();

    // A tab beside others: only that tab goes; the strip drops the block.
    DeleteInEditor(mine_);
    EXPECT_EQ(Tabs(*board), (std::vector<int>{exchange_, other_}));
    EXPECT_EQ(board->Tabs->Tabs()->Count(), 2);
    EXPECT_EQ(frame_->StripBlockId, -1);
    EXPECT_EQ(frame_->StripBlock, nullptr);

    // The board's only tab: the first exchange block of SysBlocks takes its place.
    m.SelectTab(1);
    m.DropBlockTab(uint16_t(exchange_));
    ASSERT_EQ(Tabs(*board), (std::vector<int>{other_}));
    DeleteInEditor(other_);
    EXPECT_EQ(Tabs(*board), (std::vector<int>{exchange_}));
    EXPECT_EQ(board->viewAttr.currentBlock, exchange_);
    EXPECT_EQ(m.RowCount(), 2);

    // A new block takes a deleted one's record: no board shows it.
    BLOCK* reused = AllocBlock();
    ASSERT_NE(reused, nullptr);
    EXPECT_TRUE(reused->id == mine_ || reused->id == other_);
    EXPECT_EQ(Tabs(*board), (std::vector<int>{exchange_}));
    reused->inUse = 0;
}

}  // namespace
