// The live quote board against the simulator on its manual clock at a fixed time: a fresh
// installation's default page is one board whose tabs are the four futures markets' blocks and
// whose rows are the contracts of the first; every visible cell shows what the simulator's market
// holds at that time, in the board's formats and colours; publication slots change and flash the
// cells of subscribed rows; the push subscription follows the visible rows and the underlyings
// of shown options, and changes once per Page Down, at the key's release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_screen.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "support/menu_answer.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/quotefields.h"
#include "views/reportpaint.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqfix/price.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

constexpr uint16_t kShfe = 2000;

std::string Format(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string CodeOf(const STKPTR& s) {
    const IDS* ids = GetNameRecord(s);
    return ids ? std::string(ids->code, strnlen(ids->code, sizeof ids->code)) : std::string();
}

// A cell as the board should draw it: its text and the user colour of the text.
struct Cell {
    std::string text;
    int colour = 20;
};

// The cell of a field for a futures contract (a market of type 1, settlement-priced), computed
// from the simulator's state of the contract. Fields this board's schemes do not show on a
// futures market give nothing.
std::optional<Cell> ExpectedCell(int field, int gridRow, const zqfix::Contract& k, const zqfix::QuoteSnapshot& q) {
    const double scale = q.scale ? double(q.scale) : 1.0;
    const double divisor = k.voldiv ? double(k.voldiv) : 1.0;
    // The reference item's previous settlement falls back to the previous close.
    const int32_t prevSettle = q.prev_settle ? q.prev_settle : q.prev_close;
    const int32_t ref = prevSettle ? prevSettle : q.prev_close;
    auto pc = [&](int32_t v) { return v == 0 || v == ref ? 20 : v > ref ? 21 : 19; };
    auto price = [&](int32_t v) { return v ? Format("%.*f", int(k.decimals), v / scale) : std::string("---"); };
    auto volume = [&](double v) { return Format("%.0f", v / divisor); };
    switch (field) {
    case 0: return Cell{Format("%d", gridRow), 18};
    case 1: return Cell{k.name, 47};
    case 9: return Cell{k.ext_name.empty() ? k.code : k.ext_name, 47};
    case 2: return Cell{price(prevSettle), 20};
    case 45: return Cell{price(q.prev_close), 20};
    case 3: return Cell{price(q.open), pc(q.open)};
    case 4: return Cell{price(q.high), pc(q.high)};
    case 5: return Cell{price(q.low), pc(q.low)};
    case 6: return Cell{price(q.last), pc(q.last)};
    case 10:
        return Cell{q.last ? Format("%.*f", int(k.decimals), (double(q.last) - ref) / scale) : "---", pc(q.last)};
    case 11:
        return Cell{q.last && ref ? Format("%.2f", (double(q.last) - ref) * 100 / ref) : "---", pc(q.last)};
    case 12:
        return Cell{ref && q.high && q.low ? Format("%.2f", (double(q.high) - q.low) * 100 / ref) : "---", 20};
    case 13: return Cell{"---", 20};  // no volume ratio on a futures market
    case 21: return Cell{"+0.00", 20};  // no fast-change refresh has run (kept off below)
    case 7: return Cell{volume(q.volume), 48};
    case 8: return Cell{volume(q.amount), 49};  // not in large-number form outside stock markets
    case 24: return Cell{volume(q.last_volume), 50};
    case 25: return Cell{price(q.bid[0].price), pc(q.bid[0].price)};
    case 26: return Cell{price(q.ask[0].price), pc(q.ask[0].price)};
    case 28: return Cell{volume(q.bid[0].volume), 48};
    case 29: return Cell{volume(q.ask[0].volume), 48};
    case 30: return Cell{volume(double(q.oi) - double(q.prev_oi)), 49};
    case 59: return Cell{volume(q.oi), 49};
    case 61: return Cell{volume(q.prev_oi), 49};
    case 60: return Cell{price(q.average), pc(q.average)};
    case 39: return Cell{price(q.upper), pc(q.upper)};
    case 40: return Cell{price(q.lower), pc(q.lower)};
    default: return std::nullopt;
    }
}

using shelltest::SubKey;

SubKey KeyOf(const STKPTR& c) {
    const TMarketData* m = FindMarket(c.marketIndex);
    return {m ? m->marketId : uint16_t(0xFFFF), CodeOf(c)};
}

class LiveBoard : public shelltest::LiveWindowTest {
protected:
    void SetUp() override {
        shelltest::LiveWindowTest::SetUp();
        engine_ = std::make_unique<zqfix::PriceEngine>(sim_->world());
    }

    // Logs in, shows the main window and answers its default page's board once its visible
    // rows are subscribed.
    TReport* Start() {
        if (!StartOnline()) return nullptr;
        if (!frame_->Page || frame_->Page->panes.GetSize() != 1) return nullptr;
        TReport* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
        if (!board) return nullptr;
        if (!plat::test::pumpUntil([&] { return VisibleRowsHeld(board->Model()); }, 60000)) {
            ADD_FAILURE() << "the visible rows were never subscribed at the simulator";
            return nullptr;
        }
        return board;
    }
    std::vector<zqsim::RequestRecord> Subscriptions() const { return sim_->requests("push", 105); }
    // Returns once the push server has read everything the push client sent so far: the answer
    // to a keep-alive sent now has come back (twice, so an answer already on its way when
    // this began does not count).
    bool PushServerCaughtUp() const {
        for (int round = 0; round < 2; ++round) {
            TRealDataClnt* push = PushClient.load();
            if (!push) return false;
            const uint64_t answers = push->keepAliveAnswers();
            if (!push->SendHeartbeat()) return false;
            if (!plat::test::pumpUntil([&] { return PushClient.load() == push && push->keepAliveAnswers() > answers; }, 60000))
                return false;
        }
        return true;
    }
    std::set<SubKey> Held() const { return shelltest::HeldAtTheSimulator(Subscriptions()); }
    std::vector<SubKey> VisibleKeys(ReportModel& m) const {
        std::vector<SubKey> keys;
        for (int r = m.TopRow(); r <= m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r)
            keys.push_back(KeyOf(m.RowContract(r - 1)));
        return keys;
    }
    bool VisibleRowsHeld(ReportModel& m) const {
        const std::set<SubKey> held = Held();
        for (const SubKey& k : VisibleKeys(m))
            if (!held.count(k)) return false;
        return !held.empty();
    }
    const zqfix::Contract* WorldContract(uint16_t market, const std::string& code) const {
        const zqfix::MarketClock mc = engine_->clock(market, sim_->now());
        for (const zqfix::Contract& k : sim_->world().listing(market, mc.trading_day))
            if (k.code == code) return &k;
        return nullptr;
    }
    // Expected text and colour of every visible data cell, by (column, grid row). As drawn, the
    // text is "***" where the board's font does not fit it into the cell (the name is clipped).
    std::map<std::pair<int, int>, Cell> ExpectedCells(TReport* board, bool drawn = false) {
        ReportModel& m = board->Model();
        std::map<std::pair<int, int>, Cell> cells;
        win::HDC dc = win::GetDC(board->DrawGrid1->Handle());
        for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r) {
            const STKPTR c = m.RowContract(r - 1);
            const SubKey key = KeyOf(c);
            const zqfix::Contract* k = WorldContract(key.first, key.second);
            const std::optional<zqfix::QuoteSnapshot> q = engine_->quote(key.first, key.second, sim_->now());
            if (!k || !q) {
                ADD_FAILURE() << "no simulator contract for row " << r << " " << key.second;
                continue;
            }
            for (int col : ShownColumns(board)) {
                const int field = m.ColumnField(col);
                std::optional<Cell> cell = ExpectedCell(field, r, *k, *q);
                if (!cell) {
                    ADD_FAILURE() << "field " << field << " has no expected value here";
                    continue;
                }
                const vcl::TRect rect = board->DrawGrid1->CellRect(col, r);
                if (drawn && field != 1) {
                    win::HGDIOBJ old = win::SelectObject(dc, board->Fonts().number);
                    win::SIZE size{};
                    win::GetTextExtentPoint32A(dc, cell->text.c_str(), int(cell->text.size()), &size);
                    win::SelectObject(dc, old);
                    if (size.cx > rect.Width() - 6 || size.cy > rect.Height() - 6) cell->text = "***";
                }
                cells[{col, r}] = *cell;
            }
        }
        win::ReleaseDC(board->DrawGrid1->Handle(), dc);
        return cells;
    }
    // The columns wholly inside the grid's client area.
    std::vector<int> ShownColumns(TReport* board) {
        ReportModel& m = board->Model();
        win::RECT client{};
        win::GetClientRect(board->DrawGrid1->Handle(), &client);
        std::vector<int> cols;
        for (int c = 0; c < m.ColumnCount(); ++c) {
            if (c >= m.FixedColumns() && (c < m.LeftColumn() || c > m.LeftColumn() + m.VisibleColumns())) continue;
            const vcl::TRect rect = board->DrawGrid1->CellRect(c, 0);
            if (rect.Width() > 0 && rect.Right <= client.right) cols.push_back(c);
        }
        return cols;
    }
    // The grid painted at once, its drawing recorded.
    std::vector<plat::gdi::GdiRecord> Repaint(TReport* board) {
        plat::test::GdiLog log;
        win::InvalidateRect(board->DrawGrid1->Handle(), nullptr, 1);
        win::UpdateWindow(board->DrawGrid1->Handle());
        log.stop();
        return log.records();
    }
    // The last text drawn into a cell (its right edge inside the cell, its middle in the row).
    static const plat::gdi::GdiRecord* LastTextIn(const std::vector<plat::gdi::GdiRecord>& log, const vcl::TRect& cell) {
        const plat::gdi::GdiRecord* found = nullptr;
        for (const plat::gdi::GdiRecord& rec : log) {
            if (rec.op != plat::gdi::GdiRecord::Text) continue;
            const int middle = (rec.rect.top + rec.rect.bottom) / 2;
            if (rec.rect.right > cell.Left && rec.rect.right <= cell.Right && middle >= cell.Top && middle < cell.Bottom)
                found = &rec;
        }
        return found;
    }
    // Whether the visible cells come to show the simulator's state at its current time.
    bool ShowsTheSimulatorsState(TReport* board) {
        ReportModel& m = board->Model();
        const std::map<std::pair<int, int>, Cell> expected = ExpectedCells(board);
        return plat::test::pumpUntil([&] {
            for (auto& [at, cell] : expected)
                if (LookOfCell(m, at.first, at.second).text != cell.text) return false;
            return true;
        }, 60000);
    }
    // Ticks of the board's 100 ms timer, by hand (the timer itself is stopped).
    void Ticks(TReport* board, int n) {
        for (int i = 0; i < n; ++i) board->Timer1Timer(board->Timer1);
    }
    void ClearFlashes(TReport* board) {
        board->Timer1->SetEnabled(false);
        Ticks(board, 17);
        EXPECT_TRUE(plat::test::pumpPending());
    }
    void Key(TReport* board, win::UINT msg, win::WPARAM vk) {
        win::SendMessageA(board->DrawGrid1->Handle(), msg, vk, msg == win::WM_KEYUP ? win::LPARAM(0xC0000001u) : 1);
    }

    std::unique_ptr<zqfix::PriceEngine> engine_;
};

TEST_F(LiveBoard, TheDefaultBoardShowsTheSimulatorsMarketAtAFixedTime) {
    TReport* board = Start();
    ASSERT_NE(board, nullptr);
    ReportModel& m = board->Model();
    // The tabs are the futures markets' blocks, in the order of the installed SysBlocks; market
    // blocks are family tabs (their caption marked "^").
    EXPECT_EQ(m.TabCaptions(), (std::vector<std::string>{"^上海期货", "^大连商品", "^郑州商品", "^中金所"}));
    ASSERT_NE(m.ShownBlock(), nullptr);
    const BLOCK* sq = FindBlockByName("上海期货");
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(m.ShownBlock()->id, sq->id);
    // The rows are the market's contracts of the day, in contract-index order (the 序 order).
    const std::vector<zqfix::Contract>& listing = sim_->world().listing(kShfe, sim_->world().ref_day);
    ASSERT_FALSE(listing.empty());
    ASSERT_EQ(m.RowCount(), int(listing.size()));
    for (int i = 0; i < m.RowCount(); ++i) EXPECT_EQ(CodeOf(m.RowContract(i)), listing[size_t(i)].code) << i;

    // The initial snapshots flashed every row; the picture is taken once they have ended.
    ASSERT_TRUE(ShowsTheSimulatorsState(board)) << "the board never showed the simulator's values";
    ClearFlashes(board);
    win::RedrawWindow(board->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    EXPECT_TRUE(plat::test::pumpPending());
    const plat::test::Image shot = plat::test::screenshot(board->Handle(), false);
    ASSERT_GT(shot.width, 0);
    plat::test::expectGolden(shot, SHELL_GOLDEN_DIR, "live_board_shfe");

    // Every visible cell as drawn: its text and colour, with a colour of its own for each user
    // colour so that a wrong colour index cannot pass for a right one.
    for (int k = 1; k <= kUserColorCount; ++k) SystemColorTable[k - 1] = uint32_t(0x030507 * k) & 0xFFFFFF;
    const std::map<std::pair<int, int>, Cell> expected = ExpectedCells(board, true);
    const std::vector<plat::gdi::GdiRecord> log = Repaint(board);
    int checked = 0;
    std::set<int> fields;
    for (const auto& [at, cell] : expected) {
        const plat::gdi::GdiRecord* rec = LastTextIn(log, board->DrawGrid1->CellRect(at.first, at.second));
        ASSERT_NE(rec, nullptr) << "nothing drawn in column " << at.first << " row " << at.second;
        EXPECT_EQ(rec->text, cell.text) << "field " << m.ColumnField(at.first) << " row " << at.second;
        EXPECT_EQ(rec->color, UserColor(cell.colour)) << "field " << m.ColumnField(at.first) << " row " << at.second;
        fields.insert(m.ColumnField(at.first));
        ++checked;
    }
    // The installed column widths fit what the market shows: no cell is too narrow for its
    // text (the most active contracts' 成交金额 among them).
    for (const auto& [at, cell] : expected)
        EXPECT_NE(cell.text, "***") << "field " << m.ColumnField(at.first) << " row " << at.second;
    EXPECT_GT(m.VisibleRows(), 5);
    EXPECT_GE(fields.size(), 8u);
    EXPECT_EQ(checked, int(fields.size()) * std::min(m.VisibleRows(), m.GridRowCount() - m.TopRow()));
    // A row with a trade shows its last price; the picture is not one of empty cells.
    int traded = 0;
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r) {
        const SubKey key = KeyOf(m.RowContract(r - 1));
        traded += engine_->quote(key.first, key.second, sim_->now())->last != 0;
    }
    EXPECT_GT(traded, 2);

    // The bond calculator's figures reach the quote fields: the notional yield (利率%) of a
    // treasury futures contract of the bonds centre the login loaded.
    const uint8_t cffex = FindMarketIndex(2300);
    const TMarketData* zj = FindMarket(cffex);
    ASSERT_NE(zj, nullptr);
    STKPTR tf(255, 255, 0xFFFF);
    for (uint16_t i = 0; i < zj->contractCount && tf.marketIndex == 255; ++i) {
        const STKPTR c(cffex, 0, i);
        if (const IDS* ids = GetNameRecord(c); ids && std::strncmp(ids->code, "TF", 2) == 0) tf = STKPTR(ids);
    }
    ASSERT_NE(tf.marketIndex, 255);
    double yield = 0;
    EXPECT_NE(GetQuoteFieldValue(tf, 62, &yield), 0);
    EXPECT_GT(yield, 0);
}

TEST_F(LiveBoard, PublicationSlotsChangeSubscribedRowsWhoseLastPricesFlashForSixteenTicks) {
    TReport* board = Start();
    ASSERT_NE(board, nullptr);
    ReportModel& m = board->Model();
    int lastColumn = -1;
    for (int c = 0; c < m.ColumnCount() && lastColumn < 0; ++c)
        if (m.ColumnField(c) == 6) lastColumn = c;
    ASSERT_GE(lastColumn, 0);
    ASSERT_TRUE(ShowsTheSimulatorsState(board));
    ClearFlashes(board);

    // The first slot in which a visible row's last price moves at the simulator. A row's flash
    // follows its latest quote, so the slots before it are published and shown first.
    auto lastAt = [&](int r, zqfix::SimTime t) {
        const SubKey key = KeyOf(m.RowContract(r - 1));
        return engine_->quote(key.first, key.second, t)->last;
    };
    std::vector<int> moved;
    zqfix::SimTime t = sim_->now();
    for (int slot = 0; slot < 40 && moved.empty(); ++slot) {
        t += 500;
        for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r)
            if (lastAt(r, t) != lastAt(r, t - 500)) moved.push_back(r);
    }
    ASSERT_FALSE(moved.empty()) << "no visible contract traded at a new price within 20 s";
    if (t - 500 > sim_->now()) {
        sim_->advance(t - 500 - sim_->now());
        ASSERT_TRUE(ShowsTheSimulatorsState(board)) << "the board never showed the state before the slot";
    }
    plat::test::GdiLog log;
    sim_->advance(500);
    ASSERT_EQ(sim_->now(), t);
    // Every visible cell comes to the simulator's new state.
    std::map<std::pair<int, int>, Cell> expected = ExpectedCells(board);
    ASSERT_TRUE(ShowsTheSimulatorsState(board)) << "the board never showed the state after the slot";
    // The rows the slot's quotes changed are painted with the board's next frame.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return board->RowsAwaitingFrame() == 0; }, 60000));
    log.stop();
    // The changed last prices flash: drawn in text colour 42 on fill 25 when they arrived.
    for (int r : moved) {
        SCOPED_TRACE(r);
        const std::string text = expected[std::make_pair(lastColumn, r)].text;
        EXPECT_TRUE(m.IsFieldFlashing(6, r));
        const ReportCellLook look = LookOfCell(m, lastColumn, r);
        EXPECT_EQ(look.fill, 25);
        EXPECT_EQ(look.textColour, 42);
        bool drawn = false;
        for (const plat::gdi::GdiRecord& rec : log.records())
            drawn = drawn || (rec.op == plat::gdi::GdiRecord::Text && rec.text == text && rec.color == UserColor(42));
        EXPECT_TRUE(drawn) << text;
    }
    // Fifteen ticks later they still flash; the sixteenth ends the flash and repaints the rows
    // in their own colours.
    Ticks(board, 15);
    for (int r : moved) EXPECT_TRUE(m.IsFieldFlashing(6, r)) << r;
    plat::test::GdiLog after;
    Ticks(board, 1);
    after.stop();
    for (int r : moved) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(m.IsFieldFlashing(6, r));
        const ReportCellLook plain = LookOfCell(m, lastColumn, r);
        EXPECT_EQ(plain.fill, 0);
        EXPECT_EQ(plain.textColour, expected[std::make_pair(lastColumn, r)].colour);
        bool repainted = false;
        for (const plat::gdi::GdiRecord& rec : after.records())
            repainted = repainted || (rec.op == plat::gdi::GdiRecord::Text && rec.text == plain.text &&
                                      rec.color == UserColor(plain.textColour));
        EXPECT_TRUE(repainted);
    }
    // The rows below the visible ones are not subscribed, so they still hold nothing.
    if (m.GridRowCount() > m.TopRow() + m.VisibleRows() + 1) {
        const int below = m.TopRow() + m.VisibleRows() + 1;
        EXPECT_EQ(LookOfCell(m, lastColumn, below).text, "---");
    }
}

TEST_F(LiveBoard, TheSubscriptionFollowsPageDownAtItsReleaseAndHoldsTheUnderlyingsOfOptions) {
    TReport* board = Start();
    ASSERT_NE(board, nullptr);
    ReportModel& m = board->Model();
    ASSERT_GT(m.GridRowCount(), m.TopRow() + m.VisibleRows() + 1) << "the market's rows fit on one page";
    ASSERT_TRUE(plat::test::pumpUntil([&] { return VisibleRowsHeld(m); }, 60000));
    ASSERT_TRUE(PushServerCaughtUp());
    std::set<SubKey> before = Held();
    const std::vector<SubKey> firstPage = VisibleKeys(m);
    for (const SubKey& k : firstPage) EXPECT_TRUE(before.count(k)) << k.second;
    // What the rest of the main window subscribes (beside the board) stays as it is.
    std::set<SubKey> others = before;
    for (const SubKey& k : firstPage) others.erase(k);

    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        const int top = m.TopRow();
        const size_t sent = Subscriptions().size();
        Key(board, win::WM_KEYDOWN, win::VK_NEXT);
        ASSERT_NE(m.TopRow(), top);  // the second page down wraps to the first page
        ASSERT_TRUE(PushServerCaughtUp());
        EXPECT_EQ(Subscriptions().size(), sent) << "a subscription change before the key's release";
        Key(board, win::WM_KEYUP, win::VK_NEXT);
        const std::vector<SubKey> shown = VisibleKeys(m);
        ASSERT_TRUE(plat::test::pumpUntil([&] { return VisibleRowsHeld(m); }, 60000));
        ASSERT_TRUE(PushServerCaughtUp());
        // One change: a removal of the rows paged away and an addition of the new ones.
        const std::vector<zqsim::RequestRecord> all = Subscriptions();
        std::vector<int> ops;
        for (size_t i = sent; i < all.size(); ++i) ops.push_back(std::atoi(all[i].fields.at("op").c_str()));
        EXPECT_LE(ops.size(), 2u);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 32), 1);
        EXPECT_LE(std::count(ops.begin(), ops.end(), 17), 1);
        std::set<SubKey> want = others;
        want.insert(shown.begin(), shown.end());
        EXPECT_EQ(Held(), want);
    }

    // A block of options shown on the board: its visible rows and the underlyings of all its
    // options are subscribed.
    const BLOCK* options = FindBlockByName("上期期权");
    ASSERT_NE(options, nullptr);
    ASSERT_GT(options->memberCount, 0);
    // A market's family tab asks which of its blocks to show in the board's menu: the first
    // offered (a menu item's command is its block id + 1) is taken.
    std::vector<uint16_t> offered;
    shelltest::PopupMenuAnswer menus([&](win::HMENU menu) {
        for (int i = 0; i < win::GetMenuItemCount(menu); ++i) offered.push_back(uint16_t(win::GetMenuItemID(menu, i) - 1));
        return 0;
    });
    EXPECT_EQ(board->UpdateQuote(1, STKPTR(), options->id, 0), 1);
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_NE(m.ShownBlock(), nullptr);
    EXPECT_TRUE(m.ShownBlock()->id == options->id ||
                std::find(offered.begin(), offered.end(), m.ShownBlock()->id) != offered.end());
    ASSERT_GT(m.RowCount(), 0);
    std::set<SubKey> underlyings;
    for (int i = 0; i < m.RowCount(); ++i) {
        const SubKey key = KeyOf(m.RowContract(i));
        const zqfix::Contract* k = WorldContract(key.first, key.second);
        ASSERT_NE(k, nullptr) << key.second;
        ASSERT_EQ(k->cp == 'C' || k->cp == 'P', true) << key.second;
        // The underlying future of an option: its chain's product, the same month.
        const zqfix::OptionChain* chain = nullptr;
        for (const zqfix::OptionChain& ch : sim_->world().chains)
            if (ch.key == k->product) chain = &ch;
        ASSERT_NE(chain, nullptr) << key.second;
        for (const zqfix::Contract& f : sim_->world().listing(kShfe, sim_->world().ref_day))
            if (f.month == k->month && f.product == chain->underlying) underlyings.insert({kShfe, f.code});
    }
    ASSERT_FALSE(underlyings.empty());
    ASSERT_TRUE(plat::test::pumpUntil([&] {
        const std::set<SubKey> held = Held();
        for (const SubKey& u : underlyings)
            if (!held.count(u)) return false;
        return VisibleRowsHeld(m);
    }, 60000)) << "the options' underlyings were never subscribed";
    // Nothing else: the rows paged away on the futures board are gone, and of the option block
    // only the visible rows are held.
    const std::vector<SubKey> shown = VisibleKeys(m);
    const std::set<SubKey> shownSet(shown.begin(), shown.end());
    std::set<SubKey> want = others;
    want.insert(shown.begin(), shown.end());
    want.insert(underlyings.begin(), underlyings.end());
    EXPECT_EQ(Held(), want);

    // The installation's scheme for option boards gives 代码 the room of an option's code: each
    // visible row shows its code, not "***".
    int codeColumn = -1;
    for (int c = 0; c < m.ColumnCount() && codeColumn < 0; ++c)
        if (m.ColumnField(c) == 9) codeColumn = c;
    ASSERT_GE(codeColumn, 0);
    const std::vector<plat::gdi::GdiRecord> log = Repaint(board);
    int codes = 0;
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r) {
        const SubKey key = KeyOf(m.RowContract(r - 1));
        const zqfix::Contract* k = WorldContract(key.first, key.second);
        ASSERT_NE(k, nullptr);
        const plat::gdi::GdiRecord* rec = LastTextIn(log, board->DrawGrid1->CellRect(codeColumn, r));
        ASSERT_NE(rec, nullptr) << "row " << r;
        EXPECT_EQ(rec->text, k->ext_name.empty() ? k->code : k->ext_name) << "row " << r;
        ++codes;
    }
    EXPECT_GT(codes, 5);
}

}  // namespace
