// The T-board's model over the simulator's option world: the chain load from the contract it
// is opened on, the local sorts, the server sort with its reply (reordered, short and
// misaddressed records), the shared column table [OpCTableDef], pushed-quote flashes and the
// contracts the board shows.
#include "analytics/windows/tstlboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/optionsdatacenter.h"
#include "public/configure.h"
#include "support/tstlworld.h"
#include "views/adjtitle.h"
#include "views/reportschemes.h"

namespace {

using tstlworld::Record;

class TStlBoardTest : public ::testing::Test {
protected:
    tstlworld::World w;
    STKPTR Cu() { return tstlworld::World::Stk(2000, "cu1707"); }
    std::vector<STKPTR> CuOptions() { return CalcCenter::GetInstance()->GetOptions()->GetOptionsOf(Cu()); }
    std::string MonthOf(const STKPTR& o) {
        const std::string key = w.centre->GetMonthKeyOfOption(o);
        return key.substr(key.find('|') + 1);
    }
    void SetIni(const char* key, const char* value) {
        ConfigureMgr::GetInstance()->WriteString(kTStlColumnIni, kTStlSection, key, value);
        ConfigureMgr::GetInstance()->ClearCache();
    }
};

TEST_F(TStlBoardTest, ABoardOpenedOnTheUnderlyingShowsItsFirstOptionMonthAsCallsAndPutsByStrike) {
    ASSERT_NE(w.centre, nullptr);
    const std::vector<STKPTR> opts = CuOptions();
    ASSERT_FALSE(opts.empty());
    TStlBoard& b = w.Open(Cu());
    EXPECT_EQ(b.Contract(), opts.front());
    ASSERT_TRUE(b.HasUnderlying);
    EXPECT_EQ(tstlworld::World::Ext(b.Underlying), "cu1707");
    ASSERT_GE(b.MonthIndex(), 0);
    EXPECT_EQ(b.Months()[size_t(b.MonthIndex())], MonthOf(opts.front()));
    // Strikes ascending by default (no sort stored: by strike), a call and a put on each.
    const std::vector<int32_t> strikes = w.Strikes();
    ASSERT_EQ(strikes.size(), 11u);
    EXPECT_TRUE(std::is_sorted(strikes.begin(), strikes.end()));
    const std::vector<std::string> rows = w.Rows();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows.front(), "cu1707C41000/cu1707P41000");
    EXPECT_EQ(rows.back(), "cu1707C51000/cu1707P51000");
    // The running number counts the puts before the option: the world lists the calls first.
    for (int r = 1; r <= 11; ++r) {
        const TStlStk* s = b.RowAt(r);
        ASSERT_NE(s, nullptr);
        const int callOrder = s->Call.order, putOrder = s->Put.order;
        EXPECT_EQ(callOrder, 0);
        EXPECT_EQ(putOrder, r - 1);
    }
    // Row 1 holds the view contract and is selected; the subscription followed.
    EXPECT_EQ(b.SelectedRow, 1);
    EXPECT_GT(w.subscriptions, 0);
    std::set<STKMS> shown;
    b.CollectContracts(shown);
    EXPECT_EQ(shown.size(), 23u);
    EXPECT_TRUE(shown.count(STKMS(Cu())));
}

TEST_F(TStlBoardTest, ChainLoadTable) {
    const STKPTR put = tstlworld::World::Stk(2001, "cu1708P47000");
    ASSERT_NE(put.marketIndex, 255);
    struct Case {
        const char* name;
        STKPTR contract;
        std::function<void()> prepare;
        std::string month;       // "" when no chain shows
        std::string contractExt; // the view contract after the load
        size_t rows;
    } cases[] = {
        {"an option keeps itself", put, nullptr, MonthOf(put), "cu1708P47000", 11},
        {"an empty centre shows nothing", Cu(), [this] { w.centre->Clear(); }, "", "cu1707", 0},
        {"every option of the month without a side",
         Cu(),
         [this] {
             for (const STKPTR& o : w.centre->GetOptionsOfMonthKey(w.centre->GetMonthKeyOfOption(CuOptions().front())))
                 w.centre->GetOptionsData(o)->callPutSign = 0;
         },
         MonthOf(CuOptions().front()), "?", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataCenter::GetInstance()->ReloadAll(nullptr);
        w.centre = GetOptionsDataCenter();
        if (c.prepare) c.prepare();
        TStlBoard& b = w.Open(c.contract);
        EXPECT_EQ(b.StrikeList.size(), c.rows);
        EXPECT_EQ(b.RowMap.size(), c.rows);
        if (!c.month.empty() && b.MonthIndex() >= 0) EXPECT_EQ(b.Months()[size_t(b.MonthIndex())], c.month);
        if (c.month.empty()) EXPECT_LT(b.MonthIndex(), 0);
        if (c.rows > 0) EXPECT_EQ(tstlworld::World::Ext(b.Contract()), c.contractExt);
        w.board.reset();
    }
}

TEST_F(TStlBoardTest, TheWorldsOptionXmlGivesOneMonthEuropeanAndOneBermudanOptions) {
    struct Case {
        const char* ext;
        int style;
        const char* text;
    } cases[] = {{"cu1707C46000", 1, "美式"}, {"cu1708C46000", 0, "欧式"}, {"cu1709P46000", 2, "百慕大式"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const STKPTR o = tstlworld::World::Stk(2001, c.ext);
        int style = -1;
        ASSERT_TRUE(CalcCenter::GetInstance()->GetOptions()->GetExerciseStyle(o, style));
        EXPECT_EQ(style, c.style);
        // 期权类型 as the board shows it.
        TStlBoard& b = w.Open(o);
        b.ColumnIds[0] = 79;
        const int side = c.ext[6] == 'C' ? 0 : 1;
        EXPECT_EQ(b.LookOfCell(side, 0, b.SelectedRow).text, c.text);
        w.board.reset();
    }
}

TEST_F(TStlBoardTest, AChainLoadStopsAtTheRowsTheSortKeysHold) {
    // 32,769 strikes of one month: the board takes 32,768.
    const std::string key = w.centre->GetMonthKeyOfOption(CuOptions().front());
    const std::vector<STKPTR> real = w.centre->GetOptionsOfMonthKey(key);
    ASSERT_FALSE(real.empty());
    std::set<STKPTR>& month = w.centre->optionsOfMonth[key];
    const OptionsData proto = *w.centre->GetOptionsData(real.front());
    month.clear();
    const uint8_t m = real.front().marketIndex;
    for (int i = 0; i < kTStlMaxRows + 1; ++i) {
        const STKPTR s(m, 0, uint16_t(i));
        month.insert(s);
        OptionsData d = proto;
        d.callPutSign = -1;
        d.strikeRaw = 100000 + i;
        w.centre->optionsData[s] = d;
        w.centre->underlyingOf[s] = Cu();
    }
    TStlBoard& b = w.Open(real.front());
    EXPECT_EQ(b.RowMap.size(), size_t(kTStlMaxRows));
    EXPECT_EQ(b.StrikeList.size(), size_t(kTStlMaxRows));
}

TEST_F(TStlBoardTest, LocalSortTable) {
    TStlBoard& b = w.Open(Cu());
    // Strikes without a call: the first two rows lose theirs.
    auto it = b.RowMap.begin();
    it->second.HasCall = 0;
    it->second.Call = BLKSTKPTR{};
    const int32_t noCall = it->first;
    struct Case {
        int field, side;
        bool descending;
        const char* first;  // the first row's call/put
        bool noCallLast;
        int namelessPut = -1;  // the row (in strike order) whose put lacks a name record
    } cases[] = {
        {0, 2, false, "-/cu1707P41000", false},
        {0, 2, true, "cu1707C51000/cu1707P51000", false},
        {81, 0, false, "cu1707C42000/cu1707P42000", true},  // strike on the call side
        {81, 0, true, "cu1707C51000/cu1707P51000", true},
        {0, 1, true, "cu1707C51000/cu1707P51000", false},    // the put's running number
        {9, 1, false, "-/cu1707P41000", false},              // 代码 sorts by name
        {1, 0, true, "cu1707C51000/cu1707P51000", true},     // 名称 sorts by code
        {1, 0, false, "cu1707C42000/cu1707P42000", true},
        // The fourth row's put has no name record: the first forward pass has carried the
        // lowest put past two rows when it meets it, and the sort ends there (rows still picked).
        {9, 1, true, "cu1707C42000/cu1707P42000", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " side " + std::to_string(c.side) + (c.descending ? " desc" : ""));
        b.AppliedSortFieldId = c.field;
        b.AppliedSortSide = c.side;
        b.AppliedSortDescending = c.descending;
        b.BuildMode = 2;
        BLKSTKPTR* put = c.namelessPut >= 0 ? &std::next(b.RowMap.begin(), c.namelessPut)->second.Put : nullptr;
        const BLKSTKPTR kept = put ? *put : BLKSTKPTR{};
        if (put) put->contractIndex = 0xFFFF;
        const uint32_t serial = b.SortSerial;
        b.SortRows();
        EXPECT_EQ(b.SortSerial, serial + 1);
        ASSERT_EQ(b.StrikeList.size(), 11u);
        if (put) {
            // The order reached: rows 2, 3, 1, the nameless one, then the rest untouched.
            std::vector<int32_t> strikes;
            for (const auto& [k, v] : b.RowMap) strikes.push_back(k);
            const std::vector<int32_t> reached = {strikes[1], strikes[2], strikes[0], strikes[3], strikes[4]};
            EXPECT_EQ(std::vector<int32_t>(b.StrikeList.begin(), b.StrikeList.begin() + 5), reached);
            *put = kept;
        }
        EXPECT_EQ(w.Rows().front(), c.first);
        if (c.noCallLast) EXPECT_EQ(b.StrikeList.back(), noCall);
        EXPECT_EQ(b.SortFieldId, c.field);
        EXPECT_EQ(b.SortSide, c.side);
        EXPECT_EQ(b.SelectedRow, 1);
    }
    // A field no side sorts by changes nothing, not even the serial.
    const std::vector<int32_t> before = b.StrikeList;
    const uint32_t serial = b.SortSerial;
    b.AppliedSortFieldId = 40;
    b.AppliedSortSide = 0;
    b.SortRows();
    EXPECT_EQ(b.SortSerial, serial);
    EXPECT_EQ(b.StrikeList, before);
}

TEST_F(TStlBoardTest, ASortKeepsTheViewContractSelectedOnActivationAndRowOneOnAChooserChange) {
    const STKPTR put = tstlworld::World::Stk(2001, "cu1707P45000");
    TStlBoard& b = w.Open(put);
    const int row = b.SelectedRow;
    ASSERT_GT(row, 1);
    EXPECT_EQ(tstlworld::World::Ext(TStlEntryContract(b.RowAt(row)->Put)), "cu1707P45000");
    EXPECT_EQ(b.Contract(), put);
    // The month chooser: row 1's call.
    b.SelectMonth(1);
    EXPECT_EQ(b.SelectedRow, 1);
    EXPECT_EQ(tstlworld::World::Ext(b.Contract()), "cu1708C41000");
}

class TStlServerSortTest : public TStlBoardTest {
protected:
    void SetUp() override {
        b = &w.Open(Cu());
        ASSERT_EQ(b->StrikeList.size(), 11u);
        m = FindMarket(b->Contract().marketIndex);
        ASSERT_NE(m, nullptr);
        for (int r = 1; r <= 11; ++r) calls.push_back(TStlEntryContract(b->RowAt(r)->Call));
    }
    // Asks for field f on the call side; the request's serial.
    uint32_t Ask(int f, bool descending = false) {
        b->AppliedSortFieldId = f;
        b->AppliedSortSide = 0;
        b->AppliedSortDescending = descending;
        b->BuildMode = 2;
        w.requests.clear();
        b->SortRows();
        return b->SortSerial;
    }
    std::string Int(const STKPTR& c, int32_t v) { return Record(m->marketId, c.contractIndex, &v, 4); }
    std::string TwoInts(const STKPTR& c, int32_t a, int32_t x) {
        int32_t v[2] = {a, x};
        return Record(m->marketId, c.contractIndex, v, 8);
    }
    TStlBoard* b = nullptr;
    TMarketData* m = nullptr;
    std::vector<STKPTR> calls;
};

TEST_F(TStlServerSortTest, AServerFieldIsAskedOfTheShownColumnsOnlyAndItsReplyOrdersTheRows) {
    // 最新 (6) is a default column: one request with the calls in strike order.
    const uint32_t serial = Ask(6, true);
    ASSERT_EQ(w.requests.size(), 1u);
    const ReportSortRequest& r = w.requests[0];
    EXPECT_EQ(r.sequence, serial);
    EXPECT_EQ(r.field, 6);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.requestTag, 33u);
    EXPECT_EQ(r.items, calls);
    // The reply: prices rising with the strike except the third, highest.
    std::string bytes;
    for (size_t i = 0; i < calls.size(); ++i) bytes += Int(calls[i], int32_t(100 + i) * int32_t(GetNameRecord(calls[i])->priceScale));
    int32_t top = 900 * int32_t(GetNameRecord(calls[2])->priceScale);
    std::memcpy(&bytes[2 * 8 + 4], &top, 4);
    w.WriteReply(7, bytes);
    b->OnSortReply(7, serial);
    EXPECT_FALSE(w.ReplyExists(7));
    EXPECT_EQ(w.Rows()[0], "cu1707C43000/cu1707P43000");
    EXPECT_EQ(w.Rows()[1], "cu1707C51000/cu1707P51000");
    EXPECT_EQ(b->SortFieldId, 6);
    EXPECT_EQ(b->SortDescending, 1);
    // A field that is no column, and no client: nothing is asked, the serial still moves.
    const uint32_t s2 = Ask(60);
    EXPECT_TRUE(w.requests.empty());
    EXPECT_EQ(s2, serial + 1);
    w.client = false;
    Ask(6);
    EXPECT_TRUE(w.requests.empty());
}

TEST_F(TStlServerSortTest, ReorderedShortAndMisaddressedRepliesGivePlaceholdersAndWriteNothing) {
    std::vector<REALDATA> before;
    for (const STKPTR& c : calls) before.push_back(*GetRealRecord(c));
    const std::vector<int32_t> order = b->StrikeList;
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
    } cases[] = {
        {"reordered", [&] {
             std::string s;
             for (size_t i = 0; i < calls.size(); ++i) s += TwoInts(calls[(i + 1) % calls.size()], 5000, 4000);
             return s;
         }},
        {"short", [&] { return TwoInts(calls[0], 5000, 4000).substr(0, 7); }},
        {"another market", [&] {
             std::string s;
             for (const STKPTR& c : calls) {
                 int32_t v[2] = {5000, 4000};
                 s += Record(uint16_t(m->marketId + 1), c.contractIndex, v, 8);
             }
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 快速涨跌% (21) writes the real-time record, 75 its last price and settlement.
        for (int f : {21, 75}) {
            // Make them columns so that they are asked.
            b->ColumnIds[0] = f;
            const uint32_t serial = Ask(f);
            ASSERT_EQ(w.requests.size(), 1u);
            w.WriteReply(3, c.bytes());
            b->OnSortReply(3, serial);
            EXPECT_FALSE(w.ReplyExists(3));
            for (size_t i = 0; i < calls.size(); ++i) {
                const REALDATA* r = GetRealRecord(calls[i]);
                EXPECT_EQ(std::memcmp(r, &before[i], sizeof(REALDATA)), 0) << i;
            }
            // Every key was the placeholder: the strike order stays.
            EXPECT_EQ(b->StrikeList, order);
        }
    }
}

TEST_F(TStlServerSortTest, FastChangeIsStoredOnlyWhenComputedAndARuleLessFieldKeepsTheOrder) {
    b->ColumnIds[0] = 21;
    uint32_t serial = Ask(21, true);
    std::string bytes;
    for (size_t i = 0; i < calls.size(); ++i) bytes += TwoInts(calls[i], i == 4 ? 0 : 1100, 1000);
    for (const STKPTR& c : calls) GetRealRecord(c)->fastChange = 7.0f;
    w.WriteReply(4, bytes);
    b->OnSortReply(4, serial);
    const float f0 = GetRealRecord(calls[0])->fastChange, f4 = GetRealRecord(calls[4])->fastChange;
    EXPECT_FLOAT_EQ(f0, 10.0f);
    EXPECT_FLOAT_EQ(f4, 7.0f);
    EXPECT_EQ(w.Rows().back(), "cu1707C45000/cu1707P45000");
    // Field 62 has no reading rule: the order in force stays and the sort is not recorded.
    const std::vector<int32_t> kept = b->StrikeList;
    b->ColumnIds[0] = 62;
    serial = Ask(62);
    ASSERT_EQ(w.requests.size(), 1u);
    w.WriteReply(5, bytes);
    b->OnSortReply(5, serial);
    EXPECT_EQ(b->StrikeList, kept);
    EXPECT_EQ(b->SortFieldId, 21);
    // A second double click before the reply: the first file goes unread.
    b->ColumnIds[0] = 6;
    const uint32_t first = Ask(6);
    Ask(6);
    w.WriteReply(6, bytes);
    b->OnSortReply(6, first);
    EXPECT_FALSE(w.ReplyExists(6));
    EXPECT_EQ(b->StrikeList, kept);
}

TEST_F(TStlBoardTest, ColumnTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> ini;
        int count, fixed, side, left;
        std::vector<int> ids;
        std::vector<int> widths = {};
    } cases[] = {
        {"no section", {}, 11, 0, 2, 0, {6, 10, 11, 7, 59, 30, 24, 25, 28, 26, 29}},
        // The ids past the list are 0, so sort word 0 names a column (序) of the calls.
        {"count 200", {{"Count", "200"}, {"Id", "6,7"}}, 128, 0, 0, 0, {6, 7, 0}},
        {"count 0", {{"Count", "0"}, {"Id", "6,7"}}, 0, 0, 2, 0, {}},
        {"ids out of range", {{"Count", "3"}, {"Id", "99,-1,6"}, {"ColWidth", "8,8,8"}}, 3, 0, 2, 0, {99, -1, 6}},
        {"fixed at the count", {{"Count", "2"}, {"Id", "6,7"}, {"FixedCol", "5"}}, 2, 1, 2, 1, {6, 7}},
        {"left below fixed", {{"Count", "4"}, {"Id", "6,7,10,11"}, {"FixedCol", "2"}, {"ver", "16777223"}}, 4, 2, 0, 2,
         {6, 7, 10, 11}},
        // Widths no board can show are held to the schemes' 0 to 250 digits; a short list leaves 0.
        {"widths beyond any board",
         {{"Count", "5"}, {"Id", "6,25,1,7,10"}, {"ColWidth", "999999999,2147483647,-2147483648,8"}},
         5,
         0,
         2,
         0,
         {6, 25, 1, 7, 10},
         {250, 250, 0, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStlBoard::FreeColumnStore();
        for (const char* k : {"Count", "Id", "ColWidth", "FixedCol", "ver"})
            ConfigureMgr::DeleteKey(kTStlSection, k, ConfigureMgr::GetInstance()->UserPath(kTStlColumnIni));
        ConfigureMgr::GetInstance()->ClearCache();
        for (auto& [k, v] : c.ini) SetIni(k, v);
        TStlBoard& b = w.Open(Cu(), false);
        EXPECT_EQ(b.ColumnCount, c.count);
        EXPECT_EQ(b.FixedColumns, c.fixed);
        EXPECT_EQ(b.SortSide, c.side);
        EXPECT_EQ(b.LeftColumn, c.left);
        for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(b.ColumnIds[i], c.ids[i]) << i;
        for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(b.ColumnWidths[i], c.widths[i]) << i;
        // The board lays out and draws whatever the table holds.
        b.Activate();
        b.LayoutGrids(300, 200);
        for (int col = 0; col < b.ColumnCount; ++col) {
            (void)b.LookOfCell(0, col, 0);
            (void)b.LookOfCell(1, col, 1);
        }
        w.board.reset();
    }
}

TEST_F(TStlBoardTest, ColumnMovesResizesAndSavesReachTheSharedTableAndSettingIni) {
    TStlBoard& b = w.Open(Cu());
    // Column 0 dragged to 2.
    b.MoveColumn(0, 2);
    EXPECT_EQ(b.ColumnIds[0], 10);
    EXPECT_EQ(b.ColumnIds[1], 11);
    EXPECT_EQ(b.ColumnIds[2], 6);
    EXPECT_EQ(OpTableDefStore[kSchemeIdBase + 2], 6);
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetString(kTStlColumnIni, kTStlSection, "Id", ""), "10,11,6,7,59,30,24,25,28,26,29");
    // A second board starts with the change.
    TStlBoard second(nullptr, 49, TStlHooks{});
    EXPECT_EQ(second.ColumnIds[2], 6);
    // Width 8 expected at 62 pixels, dragged to 100: 13 characters.
    TStlMetrics mt;
    mt.dataDigitWidth = 7;
    mt.headerCharWidth = 12;
    b.SetMetrics(mt);
    ASSERT_EQ(b.ExpectedColumnPixels(0), 62);
    std::vector<int> px;
    for (int c = 0; c < b.ColumnCount; ++c) px.push_back(b.ExpectedColumnPixels(c));
    px[0] = 100;
    b.ColumnWidthsChanged(px);
    EXPECT_EQ(b.ColumnWidths[0], 13);
    // Saving three columns writes three values.
    b.ColumnCount = 3;
    b.ColumnIds[0] = 6;
    b.ColumnIds[1] = 25;
    b.ColumnIds[2] = 26;
    b.SyncColumnStore(true);
    TStlBoard::SaveColumnDefs();
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetString(kTStlColumnIni, kTStlSection, "Id", ""), "6,25,26");
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(kTStlColumnIni, kTStlSection, "Count", 0), 3);
}

TEST_F(TStlBoardTest, TheEditorInBoardModeKeepsTheSortWord) {
    TStlBoard& b = w.Open(Cu());
    b.HeaderDoubleClick(0, 0);  // 最新 on the calls (server field: asked)
    b.AppliedSortFieldId = 0;
    b.AppliedSortSide = 2;
    b.AppliedSortDescending = 1;
    b.SortRows();
    const int32_t word = OpTableDefStore[kSchemeSortBase];
    ColumnEditorModel editor(1, OpTableDefStore);
    editor.Load();
    editor.Store();
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(ConfigureMgr::GetInstance()->GetInt(kTStlColumnIni, kTStlSection, "Ver", -5), word);
    EXPECT_EQ(OpTableDefStore[kSchemeSortBase], word);
}

TEST_F(TStlBoardTest, PushedQuotesFlashShownRowsForSixteenTicksAcrossTheWrap) {
    TStlBoard& b = w.Open(Cu());
    const STKPTR call = TStlEntryContract(b.RowAt(3)->Call);
    struct Case {
        uint16_t start;
        int ticks;
        bool active;
    } cases[] = {{0, 15, true}, {0, 16, false}, {64990, 15, true}, {64990, 16, false}};
    for (const Case& c : cases) {
        b.FlashTick = c.start;
        w.repaints.clear();
        b.UpdateQuote(0, call, 0, 1);
        ASSERT_FALSE(w.repaints.empty());
        EXPECT_EQ(w.repaints[0], std::make_pair(3, 0));
        for (int i = 0; i < c.ticks; ++i) b.TimerTick();
        EXPECT_EQ(b.IsFieldFlashing(6, b.RowAt(3)->Call), c.active) << c.start << "+" << c.ticks;
        EXPECT_FALSE(b.IsFieldFlashing(7, b.RowAt(3)->Call));
    }
    // The underlying's last price repaints everything; without it only the strip.
    const int refreshes = w.refreshes;
    b.UpdateQuote(0, Cu(), 0, 1);
    EXPECT_EQ(w.refreshes, refreshes + 1);
    w.repaints.clear();
    b.UpdateQuote(0, Cu(), 0, 8);
    ASSERT_EQ(w.repaints.size(), 1u);
    EXPECT_EQ(w.repaints[0].second, 2);
    // An option off the screen changes nothing.
    b.LayoutGrids(1200, 80);
    w.repaints.clear();
    b.UpdateQuote(0, TStlEntryContract(b.RowAt(11)->Put), 0, 1);
    EXPECT_TRUE(w.repaints.empty());
}

// The notifications other than a pushed quote: 8 with p1 1 re-sorts (the server asked again),
// other p1 do nothing; 10 names a market (or a block id whose low byte is one) and rebuilds
// the board when that market has type 1, keeping the chosen month; 15 steps the zoom from 1 to
// 10; a pushed expiry repaints the strip only when it differs from the one shown.
TEST_F(TStlBoardTest, NotificationsReSortReloadZoomAndRepaintTheStrip) {
    TStlBoard& b = w.Open(Cu());
    const int column = 0;
    ASSERT_EQ(b.ColumnIds[column], 6);
    // The sort in force: 最新 of the calls, a field the server computes.
    b.SortFieldId = b.ColumnIds[column];
    b.SortSide = 0;
    struct Case {
        int p1;
        bool sorts;
    } periodic[] = {{1, true}, {0, false}, {2, false}};
    for (const Case& c : periodic) {
        SCOPED_TRACE(c.p1);
        w.requests.clear();
        b.BuildMode = 7;
        const uint32_t serial = b.SortSerial;
        b.UpdateQuote(8, STKPTR(255, 255, 0xFFFF), c.p1, 0);
        EXPECT_EQ(b.SortSerial, serial + (c.sorts ? 1 : 0));
        EXPECT_EQ(w.requests.size(), c.sorts ? 1u : 0u);
        EXPECT_EQ(b.BuildMode, c.sorts ? 3 : 7);
        if (c.sorts) EXPECT_EQ(w.requests[0].field, 6);
    }

    // Reloads: a market of type 0 changes nothing; the options market, also as the low byte of
    // a block id, rebuilds on the chosen month; a view contract outside that month becomes the
    // month's first option (a plain rebuild would have followed it to its own month).
    const uint8_t options = b.Contract().marketIndex;
    const uint8_t shares = FindMarketIndex(1000);
    ASSERT_EQ(FindMarket(options)->marketInfo.marketType, 1);
    ASSERT_EQ(FindMarket(shares)->marketInfo.marketType, 0);
    const std::string month = b.Months()[size_t(b.MonthIndex())];
    const STKPTR other = tstlworld::World::Stk(2001, "cu1708C46000");
    const std::vector<STKPTR> ofMonth = CalcCenter::GetInstance()->GetOptions()->GetOptionsOfMonth(
        b.Products()[size_t(b.ProductIndex())], month);
    ASSERT_FALSE(ofMonth.empty());
    struct Reload {
        int p1;
        bool rebuilds;
    } reloads[] = {{shares, false}, {options, true}, {0x0300 | options, true}};
    for (const Reload& r : reloads) {
        SCOPED_TRACE(r.p1);
        b.Attr().contract = StkRaw::From(other);
        b.BuildMode = 7;
        b.UpdateQuote(10, STKPTR(255, 255, 0xFFFF), r.p1, 0);
        EXPECT_EQ(b.BuildMode, r.rebuilds ? 0 : 7);
        EXPECT_EQ(b.Months()[size_t(b.MonthIndex())], month);
        EXPECT_EQ(b.Contract(), r.rebuilds ? ofMonth.front() : other);
    }

    // Zoom.
    b.Attr().zoomStep = 9;
    EXPECT_EQ(b.UpdateQuote(15, STKPTR(255, 255, 0xFFFF), 1, 0), 2);
    EXPECT_EQ(int(b.Attr().zoomStep), 10);
    EXPECT_EQ(b.UpdateQuote(15, STKPTR(255, 255, 0xFFFF), 1, 0), 1);
    EXPECT_EQ(int(b.Attr().zoomStep), 10);
    b.Attr().zoomStep = 1;
    EXPECT_EQ(b.UpdateQuote(15, STKPTR(255, 255, 0xFFFF), -1, 0), 1);
    EXPECT_EQ(int(b.Attr().zoomStep), 1);

    // The expiry: the strip shows the month's; a push of the same date leaves it, another date
    // repaints it, also for an option the screen does not show.
    ASSERT_FALSE(b.StripItems().empty());
    ASSERT_NE(b.ShownExpiry.Value(), 0u);
    const STKPTR shown = TStlEntryContract(b.RowAt(2)->Call);
    OptionsData* d = w.centre->GetOptionsData(shown);
    ASSERT_NE(d, nullptr);
    d->expiryDate = b.ShownExpiry;
    w.strips = 0;
    b.UpdateQuote(0, shown, 0, 0x10000);
    EXPECT_EQ(w.strips, 0);
    d->expiryDate = PACKED_DATETIME::Make(2017, 6, 27);
    b.UpdateQuote(0, shown, 0, 0x10000);
    EXPECT_EQ(w.strips, 1);
    b.UpdateQuote(0, shown, 0, 0x1);  // no option data in the push
    EXPECT_EQ(w.strips, 1);
}

// The underlying's strip: the items of a futures underlying (成交量, 持仓量) and of one of the
// stock exchanges (成交金额 in 万/亿 units), the label and colour of each value, 昨结 or 昨收 in
// place of 最新 while the underlying has no last price, and nothing without a month.
TEST_F(TStlBoardTest, TheStripShowsTheUnderlyingsLine) {
    auto labels = [](const std::vector<TStlStripItem>& items) {
        std::vector<std::string> out;
        for (const TStlStripItem& i : items) out.push_back(i.label);
        return out;
    };
    auto valueOf = [](const std::vector<TStlStripItem>& items, int field) -> const TStlStripItem* {
        for (const TStlStripItem& i : items)
            if (i.field == field) return &i;
        return nullptr;
    };
    TStlBoard& b = w.Open(Cu());
    REALDATA& u = *GetRealRecord(b.Underlying);
    u.lastPrice = 46000;
    u.prevSettlement = 45800;
    u.volume = 57829;
    u.openInterest = 55075;
    std::vector<TStlStripItem> items = b.StripItems();
    EXPECT_EQ(labels(items), (std::vector<std::string>{"标的名称: ", "到期日: ", "代码: ", "最新: ", "涨跌: ", "幅度%: ",
                                                       "成交量: ", "持仓量: "}));
    EXPECT_TRUE(items[0].choosers);
    EXPECT_EQ(valueOf(items, 9)->value, "cu1707");
    EXPECT_EQ(valueOf(items, 9)->colour, 49);
    EXPECT_EQ(valueOf(items, 6)->value, "46000");
    EXPECT_EQ(valueOf(items, 6)->colour, 21);
    EXPECT_EQ(valueOf(items, 10)->value, "200");
    EXPECT_EQ(valueOf(items, 10)->colour, 21);
    EXPECT_EQ(valueOf(items, 11)->value, "0.44");
    EXPECT_EQ(valueOf(items, 7)->value, "57829");
    EXPECT_EQ(valueOf(items, 59)->value, "55075");
    EXPECT_EQ(valueOf(items, 59)->colour, 49);
    PACKED_DATETIME expiry{};
    ASSERT_TRUE(CalcCenter::GetInstance()->GetOptions()->GetMonthExpiryDate(b.Products()[size_t(b.ProductTag())],
                                                                         b.Months()[size_t(b.MonthTag())], expiry));
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", unsigned(expiry.year), unsigned(expiry.month), unsigned(expiry.day));
    EXPECT_EQ(valueOf(items, 76)->value, date);
    EXPECT_EQ(b.ShownExpiry.Value(), expiry.Value());
    // No last price: the previous settlement of a settlement-priced underlying, in flat colour.
    u.lastPrice = 0;
    items = b.StripItems();
    EXPECT_EQ(items[3].field, 2);
    EXPECT_EQ(items[3].label, "昨结: ");
    EXPECT_EQ(items[3].value, "45800");
    EXPECT_EQ(items[3].colour, 20);
    EXPECT_EQ(valueOf(items, 10)->value, "---");

    // An underlying of the stock exchange: the amount in large-number units; 昨收 without a
    // last price.
    const IDS* etf = worldtree::Find(1000, "510050", true);
    ASSERT_NE(etf, nullptr);
    TStlBoard& e = w.Open(STKPTR(etf));
    ASSERT_TRUE(e.HasUnderlying);
    REALDATA& r = *GetRealRecord(e.Underlying);
    r.amount = 123456789;
    r.lastPrice = 0;
    items = e.StripItems();
    EXPECT_EQ(labels(items), (std::vector<std::string>{"标的名称: ", "到期日: ", "代码: ", "昨收: ", "涨跌: ", "幅度%: ",
                                                       "成交金额: "}));
    EXPECT_EQ(valueOf(items, 8)->value, "1.23亿");
    r.amount = 1.5e12;
    EXPECT_EQ(valueOf(e.StripItems(), 8)->value, "1.50万亿");
    r.amount = 56789;
    EXPECT_EQ(valueOf(e.StripItems(), 8)->value, "5.68万");
    // Without a chosen month the strip draws nothing.
    w.centre->Clear();
    TStlBoard& none = w.Open(Cu());
    EXPECT_TRUE(none.StripItems().empty());
}

TEST_F(TStlBoardTest, ContractListSelectionKeysAndChartOpening) {
    TStlBoard& b = w.Open(tstlworld::World::Stk(2001, "cu1707P42000"));
    int32_t index = -1;
    PagingList* list = b.GetContractList(index);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 22);
    EXPECT_EQ(index, 3);  // C41000 P41000 C42000 P42000
    ReleasePagingList(list);
    // Up from row 1 wraps to the last row; Down from the last to row 1.
    b.SelectRow(1, 0, true);
    b.KeyDown(0x26, 0);
    EXPECT_EQ(b.SelectedRow, 11);
    b.KeyDown(0x28, 0);
    EXPECT_EQ(b.SelectedRow, 1);
    // Right on a row without a put takes the call.
    b.RowAt(1)->HasPut = 0;
    b.KeyDown(0x27, 0);
    EXPECT_EQ(tstlworld::World::Ext(b.Contract()), "cu1707C41000");
    // Enter opens the chart with the board's list.
    b.KeyDown(0x0D, 0);
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0]->kind, kViewKLine);
    PagingList* held = PagingListFromHandle(w.opened[0]->paging.pagingList);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->count, 21);
    w.FreeOpened();
    // No selected row: no chart.
    b.SelectedRow = 0;
    b.OpenChart(b.Contract());
    EXPECT_TRUE(w.opened.empty());
    // A futures contract is no option for the board.
    EXPECT_FALSE(b.SetCurrentOption(Cu()));
}

}  // namespace
