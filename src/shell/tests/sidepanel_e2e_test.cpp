// The chart's side panel in the running terminal against the simulator at 10:45: the K-line
// chart opened by Enter shows the quote's 最新 and 买一 and follows a publication slot; 打印
// writes a page; 加入自选 puts the contract into a user block; a contract dragged from a board
// opens on the chart; 报价画面 returns to the board, whose tab of that block lists the contract.
// A code table reloaded under a chart leaves its board with the user-block tabs kept by title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charts/view/techfm.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "plat/print_sink.h"
#include "plat/test_dialogs.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "vcl/printers.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportdrop.h"
#include "views/reportmodel.h"
#include "views/viewattr.h"
#include "win/user.h"
#include "zqfix/price.h"
#include "zqsim/simulator.h"

namespace {

class LiveSidePanel : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        if (ReportViewDropSource) {
            ReportViewDropSource->Release();
            ReportViewDropSource = nullptr;
        }
        plat::setPrinterSink(nullptr);
        delete vcl::SetPrinter(nullptr);
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    TReport* Board() {
        TReport* b = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (b = dynamic_cast<TReport*>(frame_->Page->panes[0])); },
            60000);
        if (!b || !plat::test::pumpUntil([&] { return b->Model().RowCount() > 0; }, 60000)) return nullptr;
        return b;
    }
    TTechForm* Chart() {
        TTechForm* c = nullptr;
        plat::test::pumpUntil(
            [&] { return frame_->Page && frame_->Page->panes.GetSize() == 1 && (c = dynamic_cast<TTechForm*>(frame_->Page->panes[0])); },
            60000);
        return c;
    }
    static std::string Figure(TDrawView* v, int index) {
        std::string text;
        int slot = 0;
        v->FormatInfoValue(text, slot, index);
        return text;
    }
    // A price of the contract as the panel writes it (its decimals).
    static std::string PriceText(const STKPTR& s, int32_t v) {
        const IDS* ids = GetNameRecord(s);
        if (!ids || !ids->priceScale) return "?";
        char fmt[16], out[64];
        std::snprintf(fmt, sizeof fmt, "%%.%df", static_cast<int>(ids->decimals));
        std::snprintf(out, sizeof out, fmt, static_cast<double>(v) / ids->priceScale);
        return out;
    }
    static std::string Code(const STKPTR& s) {
        const IDS* ids = GetNameRecord(s);
        return ids ? std::string(ids->code, strnlen(ids->code, sizeof ids->code)) : std::string();
    }
};

TEST_F(LiveSidePanel, TheSidePanelFollowsTheQuoteAndItsMenuCommandsWork) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    ASSERT_GE(board->Model().RowCount(), 2);
    const STKPTR row = board->Model().RowContract(0), other = board->Model().RowContract(1);
    ASSERT_NE(GetNameRecord(row), nullptr);
    ASSERT_NE(GetNameRecord(other), nullptr);
    board->Model().SelectRow(1);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(GetNameRecord(chart->contract), GetNameRecord(row));
    if (!chart->Panel1->Visible()) chart->N5Click(chart->N5);
    ASSERT_TRUE(chart->Panel1->Visible());
    ASSERT_EQ(chart->InfoLabel(0), "最新");
    ASSERT_EQ(chart->InfoLabel(16), "买一");

    // 最新 and 买一 are the simulator's.
    const TMarketData* m = FindMarket(row.marketIndex);
    ASSERT_NE(m, nullptr);
    const uint16_t marketId = m->marketId;
    zqfix::PriceEngine engine(sim_->world());
    auto expectQuote = [&](zqfix::SimTime t) {
        const auto q = engine.quote(marketId, Code(row), t);
        if (!q) return false;
        return Figure(chart, 0) == PriceText(row, q->last) && Figure(chart, 16) == PriceText(row, q->bid[0].price);
    };
    ASSERT_TRUE(plat::test::pumpUntil([&] { return expectQuote(sim_->now()); }, 60000))
        << Figure(chart, 0) << " " << Figure(chart, 16);
    // The first slot that moves the last price reaches the panel, and its painting.
    zqfix::SimTime t = sim_->now();
    const int32_t before = engine.quote(marketId, Code(row), t)->last;
    int32_t after = before;
    for (int slot = 0; slot < 120 && after == before; ++slot) {
        t += 500;
        after = engine.quote(marketId, Code(row), t)->last;
    }
    ASSERT_NE(after, before) << "no new price within a minute";
    sim_->advance(t - sim_->now());
    ASSERT_TRUE(plat::test::pumpUntil([&] { return expectQuote(t); }, 60000)) << Figure(chart, 0);
    {
        plat::test::GdiLog log;
        chart->MsgPagePaint();
        log.stop();
        bool drawn = false;
        for (const std::string& text : log.texts()) drawn = drawn || text == PriceText(row, after);
        EXPECT_TRUE(drawn) << PriceText(row, after);
    }

    // 打印: one page on the recording printer (the print dialog answered OK).
    plat::MemoryPrinterSink sink;
    plat::setPrinterSink(&sink);
    delete vcl::SetPrinter(nullptr);
    plat::test::useScriptedDialogs();
    plat::test::expectPrintDialog(true);
    chart->Print();
    EXPECT_EQ(plat::test::shownPrintDialogs(), 1);
    ASSERT_EQ(sink.jobs().size(), 1u);
    EXPECT_EQ(sink.jobs()[0].pages.size(), 1u);
    EXPECT_TRUE(sink.jobs()[0].ended);

    // 加入自选: the menu's item of a user block appends the contract.
    int user = -1;
    for (int i = 0; i < std::min(g_BlockCount, kMaxBlocks) && user < 0; ++i)
        if (g_Blocks[i].inUse && g_Blocks[i].type == kBlockUser) user = i;
    if (user < 0) user = AddOrUpdateBlock("CustomBlk_9", "测试自选", {}, "", 0, nullptr, 0, kBlockUser);
    ASSERT_GE(user, 0);
    chart->PopupMenu1Popup(chart->PopupMenu1);
    vcl::TMenuItem* item = nullptr;
    for (int i = 0; i < chart->AddBk->Count(); ++i)
        if (chart->AddBk->Items(i)->Tag == user) item = chart->AddBk->Items(i);
    ASSERT_NE(item, nullptr);
    item->Click();
    const BLOCK* b = FindBlockById(static_cast<uint16_t>(user));
    ASSERT_NE(b, nullptr);
    bool member = false;
    for (int i = 0; b->members && i < b->memberCount; ++i) {
        const uint16_t market = b->members[i].marketIndex, index = b->members[i].contractIndex;
        member = member || (market == row.marketIndex && index == row.contractIndex);
    }
    EXPECT_TRUE(member);

    // A contract dragged from a board and let go over the chart opens there.
    ReportViewDropSource = new CReportViewDropSource();
    plat::test::resetInput();
    win::POINT at{40, 120};
    win::ClientToScreen(chart->Handle(), &at);
    win::SetCursorPos(at.x, at.y);
    DragContract(other);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return GetNameRecord(chart->contract) == GetNameRecord(other); }, 60000));

    // 报价画面: the board again; the tab of the user block lists the first contract.
    chart->RepfmClick(chart->Repfm);
    board = Board();
    ASSERT_NE(board, nullptr);
    board->Model().AddBlockTab(static_cast<uint16_t>(user));
    int tab = -1;
    for (int i = 0; i < board->Model().TabCount(); ++i)
        if (board->Model().TabId(i) == user) tab = i;
    ASSERT_GE(tab, 0);
    board->Model().SelectTab(tab);
    auto listed = [&] {
        for (int r = 0; r < board->Model().RowCount(); ++r)
            if (GetNameRecord(board->Model().RowContract(r)) == GetNameRecord(row)) return true;
        return false;
    };
    EXPECT_TRUE(plat::test::pumpUntil(listed, 60000));
    frame_->Quitting = true;
}

// A code table reloaded while a chart shows: the board it came from keeps the tabs of its
// user blocks by title (the block table is rebuilt, ids move, a block is gone), and 报价画面
// returns to a board with the surviving tab.
TEST_F(LiveSidePanel, ACodeTableReloadKeepsTheBoardsBlockTabsByTitle) {
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "TrendFirst", 0);
    ASSERT_TRUE(StartOnline());
    TReport* board = Board();
    ASSERT_NE(board, nullptr);
    // Two user blocks holding the board's first contract, each a tab of the board.
    const STKPTR row = board->Model().RowContract(0);
    const TMarketData* m = FindMarket(row.marketIndex);
    ASSERT_NE(m, nullptr);
    const std::string member = "I1=" + std::string(m->ShortName(), strnlen(m->ShortName(), sizeof m->marketInfo.shortName)) + " " + Code(row) + "\r\n";
    auto writeBlocks = [&](std::initializer_list<const char*> titles) {
        std::string ini = "[FileInfo]\r\nVersion=1\r\n";
        for (const char* t : titles) ini += std::string("\r\n[") + t + "]\r\n" + member;
        tree_.writeFile("user/blocks.ini", ini);
    };
    writeBlocks({"甲板", "乙板"});
    ReloadAllBlocks();
    const BLOCK* a = FindBlockByName("甲板");
    const BLOCK* b = FindBlockByName("乙板");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint16_t oldA = a->id, oldB = b->id;
    ASSERT_TRUE(board->Model().AddBlockTab(oldA));
    ASSERT_TRUE(board->Model().AddBlockTab(oldB));
    ASSERT_TRUE(plat::test::pumpUntil([&] { return board->Model().RowCount() > 0; }, 60000));
    board->Model().SelectRow(0);
    win::SendMessageA(board->DrawGrid1->Handle(), win::WM_KEYDOWN, win::VK_RETURN, 1);
    TTechForm* chart = Chart();
    ASSERT_NE(chart, nullptr);
    auto boardEntry = [&]() -> const VIEW_ATTR_15* {
        if (!chart->history) return nullptr;
        for (int i = chart->history->GetCount() - 1; i >= 0; --i)
            if ((*chart->history)[i].kind == kViewBoard) return &(*chart->history)[i];
        return nullptr;
    };
    auto tabsOf = [](const VIEW_ATTR_15& v) {
        std::vector<uint16_t> t;
        for (int i = 0; i < v.tabCount && i < 64; ++i) t.push_back(v.tabBlocks[i]);
        return t;
    };
    const VIEW_ATTR_15* entry = boardEntry();
    ASSERT_NE(entry, nullptr);
    const std::vector<uint16_t> before = tabsOf(*entry);
    ASSERT_NE(std::find(before.begin(), before.end(), oldA), before.end());
    ASSERT_NE(std::find(before.begin(), before.end(), oldB), before.end());

    // The reload: 甲板 gone, two new blocks ahead of 乙板.
    writeBlocks({"丙板", "丁板", "乙板"});
    win::SendMessageA(frame_->Handle(), UM_INFO_DATA, win::MAKEWPARAM(0, 51), 0);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_EQ(FindBlockByName("甲板"), nullptr);
    const BLOCK* b2 = FindBlockByName("乙板");
    ASSERT_NE(b2, nullptr);
    const uint16_t newB = b2->id;
    entry = boardEntry();
    ASSERT_NE(entry, nullptr);
    const std::vector<uint16_t> after = tabsOf(*entry);
    EXPECT_EQ(after.size(), before.size() - 1);
    EXPECT_NE(std::find(after.begin(), after.end(), newB), after.end());
    for (uint16_t id : after) {
        const BLOCK* k = FindBlockById(id);
        ASSERT_NE(k, nullptr) << id;
        EXPECT_STRNE(k->title, "丙板");
        EXPECT_STRNE(k->title, "丁板");
    }

    // 报价画面: the board's tabs are the kept ones.
    chart->RepfmClick(chart->Repfm);
    board = Board();
    ASSERT_NE(board, nullptr);
    std::vector<int> shown;
    for (int i = 0; i < board->Model().TabCount(); ++i) shown.push_back(board->Model().TabId(i));
    EXPECT_NE(std::find(shown.begin(), shown.end(), int(newB)), shown.end());
    for (int id : shown) {
        const BLOCK* k = FindBlockById(static_cast<uint16_t>(id));
        if (!k) continue;
        EXPECT_STRNE(k->title, "丙板");
        EXPECT_STRNE(k->title, "丁板");
    }
    frame_->Quitting = true;
}

}  // namespace
