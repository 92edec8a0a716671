// Quote board model: the rows of a tab, hidden codes, local and server sorting, the import of
// the server's reply, the notices of the main window, tabs and user blocks, keys, drops.
#include "views/reportmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/boardfix.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "views/alarm.h"
#include "views/reportdrop.h"
#include "win/winapi.h"

namespace {

using boardfix::Record2x32;
using boardfix::Record32;
using viewfix::Stk;

// Base of the board tests. The board helper records what the model asks of its surroundings
// (requests, redraws, subscriptions, messages, opened views), and the tests check these records
// next to the model's own state. Quote records are reached through the global g_Markets, so SetUp
// zeroes them and a test sees only the quotes it sets.
class ReportModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < g_Markets[m]->contractCount; ++c) std::memset(g_Markets[m]->GetReal(c), 0, sizeof(REALDATA));
    }
    // SQ gets more contracts: cu1101 cu1205 then extra codes.
    static void AddSq(std::initializer_list<const char*> codes) {
        // Market 0 is SQ. Call this before SqAll and MarketBlock, since those take the contracts
        // that the table holds at that moment.
        for (const char* code : codes) testmarkets::AddContract(0, code);
    }
    // Keeps the table order, so in a block made from this list member i is the contract with index
    // i. The reply tests depend on it.
    static std::vector<STKPTR> SqAll() {
        std::vector<STKPTR> out;
        for (int c = 0; c < g_Markets[0]->contractCount; ++c) out.push_back(STKPTR(g_Markets[0]->GetIds(c)));
        return out;
    }
    // Makes a market block by default, in contrast to viewfix::MakeBlock, which makes user blocks.
    // The difference decides whether hidden codes are left out, whether rows can be deleted, and
    // how a server sort names the block.
    static int MarketBlock(const char* identity, const char* title, std::vector<STKPTR> members, uint8_t type = kBlockUserMarket) {
        return AddOrUpdateBlock(identity, title, {}, "", 0, members.data(), int(members.size()), type);
    }
    // Gives -1 when no column shows the field; callers must check that before they use the result
    // as a column.
    static int ColumnOf(const ReportModel& m, int field) {
        for (int c = 0; c < m.ColumnCount(); ++c)
            if (m.ColumnField(c) == field) return c;
        return -1;
    }

    // The order of these two members matters: board is built from a reference to world, so world
    // must be constructed first and destroyed last.
    viewfix::World world;
    boardfix::Board board{world};
};

// ---- rows, hidden codes ----------------------------------------------------------------------------

TEST_F(ReportModelTest, TabRowsAreTheBlockMembersWithHiddenCodesLeftOut) {
    AddSq({"cu1301", "cu1302"});
    const int sq = MarketBlock("SQ_ALL", "上海期货市场", SqAll());
    const int user = viewfix::MakeBlock("U1", "自选一", {Stk("SQ", "cu1205"), Stk("SQ", "cu1101")});
    // Hidden codes are kept per block, under the block's identity.
    world.tree.writeFile("user/HideCode.ini", "[Hide]\nSQ_ALL=cu1205,cu1302\nU1=cu1205\n");
    ReportModel& m = board.Open({uint16_t(sq), uint16_t(user)}, sq, Stk("SQ", "cu1301"));
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1301"}));
    EXPECT_EQ(m.TabCaptions(), (std::vector<std::string>{"上海期货", "自选一"}));
    // Selected rows count from 1, because row 0 of the grid is the header. That is also why two
    // contracts make a grid of 3 rows.
    EXPECT_EQ(m.SelectedRow(), 2);  // the contract's row
    EXPECT_EQ(m.Contract(), Stk("SQ", "cu1301"));
    EXPECT_EQ(m.GridRowCount(), 3);
    // A user block shows its hidden codes.
    m.SelectTab(1);
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1205", "cu1101"}));
    EXPECT_EQ(m.CurrentTab(), 1);
}

TEST_F(ReportModelTest, HiddenCodeTestTakesWholeItemsOnly) {
    // A plain substring search would fail here: cu1101 also occurs within xcu1101 and cu11010. In
    // "cu1101x,cu1101" the first hit is not a whole item, and the search has to go on to the
    // second.
    struct Case {
        const char* value;
        const char* code;
        bool listed;
    } cases[] = {
        {"cu1101,IF1101", "cu1101", true}, {"cu1101,IF1101", "IF1101", true}, {"cu11", "cu1101", false},
        {"cu1101x,cu1101", "cu1101", true}, {"xcu1101", "cu1101", false},  {"", "cu1101", false},
        {"a,cu1101,b", "cu1101", true},     {"cu11010", "cu1101", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCodeListed(c.value, c.code), c.listed) << c.value << " " << c.code;
}

TEST_F(ReportModelTest, ConstructionAppendsATabForAContractNoTabHolds) {
    const int a = viewfix::MakeBlock("A", "甲", {Stk("SQ", "cu1101")});
    const int b = viewfix::MakeBlock("B", "乙", {Stk("ZJ", "IF1101")});
    // The only tab holds cu1101, so the board must find a block for IF1101 by itself.
    ReportModel& m = board.Open({uint16_t(a)}, a, Stk("ZJ", "IF1101"));
    EXPECT_EQ(m.TabCount(), 2);
    EXPECT_EQ(m.TabId(1), FindBlockIdOfContract(Stk("ZJ", "IF1101")));
    (void)b;
    // With 64 tabs the last one gives way.
    std::vector<uint16_t> tabs(64, uint16_t(a));
    ReportModel& full = board.Open(tabs, a, Stk("ZJ", "IF1101"), false);
    EXPECT_EQ(full.Attr().tabCount, 64);
    // The new block overwrites entry 63 and nothing is shifted: entry 62 still has the old block.
    EXPECT_EQ(full.Attr().tabBlocks[63], FindBlockIdOfContract(Stk("ZJ", "IF1101")));
    EXPECT_EQ(full.Attr().tabBlocks[62], a);
}

TEST_F(ReportModelTest, CountsFromPaneDataAreClamped) {
    const int a = viewfix::MakeBlock("A", "甲", {Stk("SQ", "cu1101")});
    std::memset(static_cast<void*>(&board.pane), 0, sizeof board.pane);
    board.pane.tabCount = 1000;
    for (auto& id : board.pane.tabIds) id = int16_t(a);
    board.pane.columnCount = 5000;
    board.pane.fixedColumns = 9999;
    // The model is built straight on the prepared pane, whose counts lie far above the limits.
    // They are cut to 64 tabs and 128 columns before anything runs over them, and Activate then
    // works with the cut counts.
    ReportModel m(nullptr, &board.pane, 33, board.Hooks());
    EXPECT_EQ(m.Attr().tabCount, 64);
    EXPECT_EQ(m.Attr().columnCount, 128);
    EXPECT_EQ(m.Attr().fixedColumns, 128);
    m.Activate();
    EXPECT_EQ(m.TabCount(), 64);
}

// ---- sorting -------------------------------------------------------------------------------------

TEST_F(ReportModelTest, LocalSortsNeedNoServer) {
    AddSq({"al1101", "zn1101"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    // Drops whatever opening the board recorded, so that only the sort below is counted.
    board.requests.clear();
    m.SortCommand(9);
    EXPECT_TRUE(board.requests.empty());
    const std::vector<std::string> byCode = board.Codes();
    m.SortCommand(0);
    // Field 0 stands for the block's own order, so this puts the rows back as SqAll listed them.
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1205", "al1101", "zn1101"}));
    EXPECT_NE(byCode, board.Codes());
    EXPECT_EQ(m.SelectedRow(), 1);  // a new sort starts at the first row
}

TEST_F(ReportModelTest, ServerSortRequestsByField) {
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    // Copies of one contract are enough, since only the number of members matters for the limit
    // below.
    std::vector<STKPTR> many(400, Stk("SQ", "cu1101"));
    const int user = viewfix::MakeBlock("U", "自选", many);
    ReportModel& m = board.Open({uint16_t(sq), uint16_t(user)}, sq, Stk("SQ", "cu1101"));
    struct Case {
        // The server is not always asked for the field of the command: 22 goes out as 7, and 23,
        // 54, 55, 56 and 58 go out as 10. Fields 6, 11 and 15 are asked for as they are.
        int field, asked;
    } cases[] = {{6, 6}, {22, 7}, {23, 10}, {54, 10}, {55, 10}, {56, 10}, {58, 10}, {11, 11}, {15, 15}};
    for (const Case& c : cases) {
        board.requests.clear();
        m.SortCommand(c.field);
        ASSERT_EQ(board.requests.size(), 1u) << c.field;
        const ReportSortRequest& r = board.requests[0];
        EXPECT_EQ(r.field, c.asked);
        // The request carries the model's current sequence. The reply comes back with it, and this
        // is how an outdated reply is told from a current one.
        EXPECT_EQ(r.sequence, m.SortSequence());
        EXPECT_EQ(r.countOrBlock, sq);  // a market block goes by its id
        EXPECT_TRUE(r.items.empty());
        // 17 is this board's tag, by which the reply finds its way back to the board.
        EXPECT_EQ(r.requestTag, 17u);
        EXPECT_EQ(r.mode, 0);
    }
    // A user block of 400 lists its first 320 contracts.
    m.SelectTab(1);
    board.requests.clear();
    m.SortCommand(11);
    ASSERT_EQ(board.requests.size(), 1u);
    // For a user block the same member holds the number of listed contracts and not a block id.
    EXPECT_EQ(board.requests[0].countOrBlock, 320);
    EXPECT_EQ(board.requests[0].items.size(), 320u);
    // Without the quote/info client nothing is sent.
    board.client = false;
    board.requests.clear();
    m.SortCommand(6);
    EXPECT_TRUE(board.requests.empty());
}

// Begins with a sort by field 6 already requested and its reply outstanding. The block holds
// cu1101, cu1205, cu1301 and cu1302 with indexes 0 to 3, so in a well-formed reply record i
// belongs to member i. Each test writes a reply file and delivers it under the sequence it wants
// to try.
class ReportReplyTest : public ReportModelTest {
protected:
    void SetUp() override {
        ReportModelTest::SetUp();
        AddSq({"cu1301", "cu1302"});
        sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
        board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
        board.model->SortCommand(6);
    }
    // The records stand in the file in the order of the pairs. That order counts, because a record
    // is matched by its place as well as by its index.
    std::string Prices(std::vector<std::pair<int, int32_t>> byIndex) {
        std::string out;
        for (auto& [index, price] : byIndex) out += Record32(2000, uint16_t(index), price);
        return out;
    }
    int sq = 0;
};

TEST_F(ReportReplyTest, ReplyOrdersTheRowsByItsKeys) {
    ReportModel& m = *board.model;
    // Prices 300, 100, 400 and 200 for indexes 0 to 3, largest first, give the indexes 2, 0, 3, 1.
    board.WriteReply(5, Prices({{0, 300}, {1, 100}, {2, 400}, {3, 200}}));
    board.subscriptions = 0;
    RouteReportSortFile(ReportRequestTarget(17), 5, m.SortSequence());  // the client's route
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1301", "cu1101", "cu1302", "cu1205"}));
    // Keys move along with their rows: row 0 is now cu1301, whose stored price of 400 became 4.0.
    EXPECT_DOUBLE_EQ(m.Key(0), 4.0);
    EXPECT_FALSE(board.ReplyExists(5));
    // Other contracts may now be in view, so the import asks for one new subscription.
    EXPECT_EQ(board.subscriptions, 1);
    // A second header click reverses.
    ASSERT_GE(ColumnOf(m, 6), 0);
    // Field 6 is the sort field already, so the double click flips the direction instead of
    // starting a new descending sort. The reply below must carry the sequence read after the
    // click.
    m.HeaderDoubleClick(ColumnOf(m, 6));
    board.WriteReply(6, Prices({{0, 300}, {1, 100}, {2, 400}, {3, 200}}));
    m.OnSortReply(6, m.SortSequence());
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1205", "cu1302", "cu1101", "cu1301"}));
}

TEST_F(ReportReplyTest, StaleShortAndForeignRecords) {
    ReportModel& m = *board.model;
    const std::vector<std::string> before = board.Codes();
    // An older sequence: dropped, file deleted.
    board.WriteReply(7, Prices({{0, 300}, {1, 100}, {2, 400}, {3, 200}}));
    m.OnSortReply(7, m.SortSequence() - 1);
    EXPECT_FALSE(board.ReplyExists(7));
    EXPECT_EQ(board.Codes(), before);
    // A short file: rows past its end sort last.
    board.WriteReply(8, Prices({{0, 100}, {1, 300}}) + std::string(3, '\0'));
    m.OnSortReply(8, m.SortSequence());
    EXPECT_EQ(board.Codes()[0], "cu1205");
    EXPECT_EQ(board.Codes()[1], "cu1101");
    // -1e15 is the empty key of a row that got no usable record.
    EXPECT_DOUBLE_EQ(m.Key(2), -1e15);
    EXPECT_DOUBLE_EQ(m.Key(3), -1e15);
    // Records for other contracts than the rows' leave those rows the empty key.
    board.WriteReply(9, Prices({{1, 100}, {0, 500}, {2, 400}, {3, 200}}));
    m.OnSortReply(9, m.SortSequence());
    EXPECT_EQ(board.Codes()[0], "cu1301");
    EXPECT_EQ(board.Codes()[1], "cu1302");
    EXPECT_DOUBLE_EQ(m.Key(2), -1e15);
    EXPECT_DOUBLE_EQ(m.Key(3), -1e15);
}

TEST_F(ReportReplyTest, ChangesOfTheRowsMakeAnOutstandingReplyStale) {
    ReportModel& m = *board.model;
    const uint32_t asked = m.SortSequence();
    // Hiding changes the set of rows that the outstanding request was made for, so the model moves
    // its sequence on.
    m.HideSelected();
    EXPECT_NE(m.SortSequence(), asked);
    board.WriteReply(10, Prices({{0, 300}, {1, 100}, {2, 400}, {3, 200}}));
    // Taken after the hide, so the comparison below shows the effect of the late reply alone.
    const std::vector<std::string> before = board.Codes();
    m.OnSortReply(10, asked);
    EXPECT_EQ(board.Codes(), before);
}

TEST_F(ReportReplyTest, FieldTwentyOneStoresTheFastChangeAndZeroReferenceSortsLast) {
    ReportModel& m = *board.model;
    m.SortCommand(21);
    // Each record holds a price and a reference. (110 - 100) / 100 gives 10%, 90 gives -10% and
    // 105 gives 5%; index 2 has a reference of 0 and no change can be worked out from it.
    std::string reply = Record2x32(2000, 0, 110, 100) + Record2x32(2000, 1, 90, 100) + Record2x32(2000, 2, 100, 0) +
                        Record2x32(2000, 3, 105, 100);
    board.WriteReply(11, reply);
    m.OnSortReply(11, m.SortSequence());
    EXPECT_FLOAT_EQ(GetRealRecord(Stk("SQ", "cu1101"))->fastChange, 10.0f);
    EXPECT_FLOAT_EQ(GetRealRecord(Stk("SQ", "cu1205"))->fastChange, -10.0f);
    // For field 21 the row with reference 0 lands between 5% and -10%, where a change of 0
    // belongs. It does not go to the end here, unlike in the sort by field 11 below.
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1302", "cu1301", "cu1205"}));
    // 幅度% with a reference of 0: the empty key, last in both directions.
    m.SortCommand(11);
    board.WriteReply(12, reply);
    m.OnSortReply(12, m.SortSequence());
    EXPECT_EQ(board.Codes().front(), "cu1101");
    EXPECT_EQ(board.Codes().back(), "cu1301");
    // Puts the sort field under a known column, so that the double click on column 2 reverses the
    // running sort.
    m.Attr().columnFields[2] = 11;
    m.HeaderDoubleClick(2);
    ASSERT_FALSE(m.SortDescending());
    // Written again because the import deletes the file it has read.
    board.WriteReply(12, reply);
    m.OnSortReply(12, m.SortSequence());
    EXPECT_EQ(board.Codes().front(), "cu1205");
    // Ascending order would put -1e15 first if the keys were simply compared, so the empty key
    // needs its own rule to stay last.
    EXPECT_EQ(board.Codes().back(), "cu1301");
}

// 涨跌 (field 10) of prices at the two ends of the 32-bit range: the difference is worked out
// without an overflow and orders the rows.
TEST_F(ReportReplyTest, AChangeOfPricesAtBothEndsOfTheRange) {
    ReportModel& m = *board.model;
    m.SortCommand(10);
    // 2147483000 - (-2147483000) is 4294966000, more than 32 bits can hold; wrapped it would be
    // -1296 and cu1101 would drop below cu1301. Worked out in full it gives a key of about 4.29e7.
    board.WriteReply(13, Record2x32(2000, 0, 2147483000, -2147483000) + Record2x32(2000, 1, -2147483000, 2147483000) +
                             Record2x32(2000, 2, 100, 90) + Record2x32(2000, 3, 1, 2));
    m.OnSortReply(13, m.SortSequence());
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1301", "cu1302", "cu1205"}));
    EXPECT_GT(m.Key(0), 4e7);
}

TEST_F(ReportReplyTest, ARouteWithoutABoardDeletesTheFile) {
    board.WriteReply(13, Prices({{0, 1}}));
    // No board has tag 999. The file is deleted all the same, or replies nobody wants would pile
    // up.
    RouteReportSortFile(ReportRequestTarget(999), 13, 0);
    EXPECT_FALSE(board.ReplyExists(13));
    int redraws = 0;
    board.model->hooks().redrawFastChangeColumn = [&redraws] { ++redraws; };
    RouteReportFastChange(ReportRequestTarget(17));
    EXPECT_EQ(redraws, 1);
    // A closed board gives up its tag.
    ASSERT_EQ(FindReportByTag(17), board.model.get());
    board.model->Close();
    EXPECT_EQ(FindReportByTag(17), nullptr);
    board.WriteReply(14, Prices({{0, 1}}));
    // The sequence is the current one, so it is only the closed board that keeps this reply from
    // being imported.
    RouteReportSortFile(ReportRequestTarget(17), 14, board.model->SortSequence());
    EXPECT_FALSE(board.ReplyExists(14));
    RouteReportFastChange(ReportRequestTarget(17));
    EXPECT_EQ(redraws, 1);
}

// ---- notices -------------------------------------------------------------------------------------

TEST_F(ReportModelTest, PushedQuotesStampRowsThatFlashForSixteenTicks) {
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    // Ten ticks before the clock wraps: 64990 + 9 is 64999, the tenth tick gives 0 and the
    // fifteenth gives 5. The age of a flash must come out right across that jump.
    m.SetFlashClock(64990);
    board.redrawn.clear();
    // Code 0 is a pushed quote, and the last argument tells which values changed. Field 6 flashes
    // for the last price and field 7 for the volume, while fields 8 and 25 have no bit here.
    EXPECT_EQ(m.UpdateQuote(0, Stk("SQ", "cu1205"), 0, int(kFlashLast | kFlashVolume)), 1);
    EXPECT_EQ(board.redrawn, (std::vector<int>{2}));
    EXPECT_TRUE(m.IsFieldFlashing(6, 2));
    EXPECT_TRUE(m.IsFieldFlashing(7, 2));
    EXPECT_FALSE(m.IsFieldFlashing(25, 2));
    EXPECT_FALSE(m.IsFieldFlashing(8, 2));
    for (int i = 0; i < 15; ++i) m.TimerTick();  // across 64999 -> 0
    EXPECT_EQ(m.FlashClock(), 5);
    EXPECT_TRUE(m.IsFlashActive(2));
    board.redrawn.clear();
    // The sixteenth tick ends the flash: the row is drawn once more without it and its change bits
    // are cleared.
    m.TimerTick();
    EXPECT_EQ(board.redrawn, (std::vector<int>{2}));
    EXPECT_FALSE(m.IsFieldFlashing(6, 2));
    // Row() counts from 0, unlike the row numbers of the flash tests and redraws, so this is the
    // same row as 2 above.
    EXPECT_EQ(uint32_t(m.Row(1).changeBits), 0u);
}

TEST_F(ReportModelTest, CodeOneAddsATabSortedByAField) {
    const int a = viewfix::MakeBlock("A", "甲", {Stk("SQ", "cu1101")});
    const int b = viewfix::MakeBlock("B", "乙", {Stk("SQ", "cu1205"), Stk("SQ", "cu1101")});
    ReportModel& m = board.Open({uint16_t(a)}, a, Stk("SQ", "cu1101"));
    board.requests.clear();
    // For code 1 the third argument is the block to open and the fourth the field to sort by. The
    // new tab is selected first, so the request goes out for its rows.
    m.UpdateQuote(1, STKPTR(), b, 6);
    EXPECT_EQ(m.TabCount(), 2);
    EXPECT_EQ(m.CurrentTab(), 1);
    EXPECT_EQ(m.SortField(), 6);
    EXPECT_EQ(board.requests.size(), 1u);
    // With 64 tabs: the message.
    std::vector<uint16_t> tabs;
    // Every block has its own identity, so these are 64 different tabs although all show the same
    // contract.
    for (int i = 0; i < 64; ++i) tabs.push_back(uint16_t(viewfix::MakeBlock(("T" + std::to_string(i)).c_str(), "块",
                                                                             {Stk("SQ", "cu1101")})));
    ReportModel& full = board.Open(tabs, tabs[0], Stk("SQ", "cu1101"));
    // At the limit the notice must not replace a tab: the count stays at 64 and the user gets one
    // message.
    full.UpdateQuote(1, STKPTR(), b, 0);
    EXPECT_EQ(full.TabCount(), 64);
    ASSERT_EQ(board.messages.size(), 1u);
    EXPECT_EQ(board.messages[0], kTooManyTabsText);
}

TEST_F(ReportModelTest, CodeEightResortsAndPages) {
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    board.requests.clear();
    // For code 8 the third argument selects the job: 0 turns a page, 1 sorts again, 2 refreshes
    // the fast change.
    m.UpdateQuote(8, STKPTR(), 1, 0);  // block order: no re-sort
    EXPECT_TRUE(board.requests.empty());
    m.SortCommand(6);
    const uint32_t s = m.SortSequence();
    m.UpdateQuote(8, STKPTR(), 1, 0);
    // One request came from SortCommand and one from the notice. The second has a sequence of its
    // own, which makes a reply to the first one stale.
    EXPECT_EQ(board.requests.size(), 2u);
    EXPECT_EQ(m.SortSequence(), s + 1);
    // Fast-change refresh: only with a 快速涨跌% column.
    for (int c = 0; c < m.ColumnCount(); ++c)
        if (m.ColumnField(c) == 21) m.Attr().columnFields[c] = 0;
    board.requests.clear();
    m.UpdateQuote(8, STKPTR(), 2, 0);
    EXPECT_TRUE(board.requests.empty());
    m.Attr().columnFields[1] = 21;
    m.UpdateQuote(8, STKPTR(), 2, 0);
    ASSERT_EQ(board.requests.size(), 1u);
    // A refresh goes out in mode 1 and lists its contracts one by one, even for a market block,
    // where a sort would send just the block's id.
    EXPECT_EQ(board.requests[0].mode, 1);
    EXPECT_EQ(board.requests[0].field, 21);
    EXPECT_EQ(board.requests[0].items.size(), 2u);
}

TEST_F(ReportModelTest, CodeTenFollowsTitles) {
    const int user = viewfix::MakeBlock("U", "自选", {Stk("SQ", "cu1101")});
    const int other = MarketBlock("M1", "板块一", {Stk("SQ", "cu1205")});
    ReportModel& m = board.Open({uint16_t(user), uint16_t(other)}, user, Stk("SQ", "cu1101"));
    RenameBlock("U", "我的自选");
    // The renamed block belongs to the current tab, so its caption follows and the tab keeps its
    // id.
    m.UpdateQuote(10, STKPTR(), user, 0);
    EXPECT_EQ(m.TabCaptions()[0], "我的自选");
    EXPECT_EQ(m.TabId(0), user);
    // Another block renamed: the tab moves to block 0 when its old caption names nothing.
    RenameBlock("M1", "板块二");
    m.UpdateQuote(10, STKPTR(), other, 0);
    EXPECT_EQ(m.TabId(1), 0);
    // The pane data must follow the model.
    EXPECT_EQ(board.pane.tabIds[1], 0);
}

TEST_F(ReportModelTest, CodeFifteenZoomsWithinOneToTen) {
    const int a = viewfix::MakeBlock("A", "甲", {Stk("SQ", "cu1101")});
    ReportModel& m = board.Open({uint16_t(a)}, a, Stk("SQ", "cu1101"));
    m.Attr().zoomStep = 10;
    // The third argument is the step. At 10 a further +1 has no effect and -1 gives 9; at 1 a
    // further -1 has no effect.
    m.UpdateQuote(15, STKPTR(), 1, 0);
    EXPECT_EQ(m.Attr().zoomStep, 10);
    m.UpdateQuote(15, STKPTR(), -1, 0);
    EXPECT_EQ(m.Attr().zoomStep, 9);
    m.Attr().zoomStep = 1;
    m.UpdateQuote(15, STKPTR(), -1, 0);
    EXPECT_EQ(m.Attr().zoomStep, 1);
    EXPECT_EQ(m.UpdateQuote(99, STKPTR(), 0, 0), 1);
}

// ---- tabs and user blocks --------------------------------------------------------------------------

TEST_F(ReportModelTest, TabOperations) {
    const int head = MarketBlock("SQ_H", "上海期货市场", SqAll(), kBlockSystem);
    const int sub = MarketBlock("SQ_CU", "铜", {Stk("SQ", "cu1101")}, kBlockMarketFile);
    const int zj = MarketBlock("ZJ_ALL", "中金所", {Stk("ZJ", "IF1101"), Stk("ZJ", "IF1102")});
    const int user = viewfix::MakeBlock("U", "自选", {Stk("SH", "000001")});
    ReportModel& m = board.Open({uint16_t(zj)}, zj, Stk("ZJ", "IF1101"));

    // A family head's tab loses "市场"; its sub-block takes the same tab with "^".
    ASSERT_TRUE(m.AddBlockTab(uint16_t(head)));
    EXPECT_EQ(m.TabCaptions().back(), "上海期货");
    ASSERT_TRUE(m.AddBlockTab(uint16_t(sub)));
    // Still two tabs, the one of ZJ_ALL and one for the family: the sub-block took over the tab of
    // its head.
    EXPECT_EQ(m.TabCount(), 2);
    EXPECT_EQ(m.TabCaptions()[1], "^铜");
    EXPECT_EQ(m.Attr().currentBlock, sub);
    ASSERT_TRUE(m.AddBlockTab(uint16_t(head)));
    EXPECT_EQ(m.TabCaptions()[1], "上海期货市场");  // replaced in place: the whole title
    // ShowAsNormalBlock lists the sub-block: no caret.
    world.Set(4, "Parameter", "ShowAsNormalBlock", "SQ_CU");
    ASSERT_TRUE(m.AddBlockTab(uint16_t(sub)));
    EXPECT_EQ(m.TabCaptions()[1], "铜");

    // Closing: the first of three selects the former second.
    ASSERT_TRUE(m.AddBlockTab(uint16_t(user)));
    // The tabs are now ZJ_ALL, SQ_CU and U. Closing the first moves the others down, so index 0
    // stays selected but stands for SQ_CU and its rows have to be loaded.
    m.SelectTab(0);
    m.CloseTab();
    EXPECT_EQ(m.TabCount(), 2);
    EXPECT_EQ(m.CurrentTab(), 0);
    EXPECT_EQ(m.Attr().currentBlock, sub);
    m.SelectTab(1);
    // Closing the last tab leaves no tab at its index, so the selection goes to the one before it.
    m.CloseTab();
    EXPECT_EQ(m.TabCount(), 1);
    EXPECT_EQ(m.Attr().currentBlock, sub);
    m.CloseTab();  // one tab: nothing
    EXPECT_EQ(m.TabCount(), 1);

    // Locating a contract no tab holds opens the block that holds it, with its plain title.
    m.LocateContract(Stk("ZJ", "IF1102"));
    EXPECT_EQ(m.TabCount(), 2);
    EXPECT_EQ(m.Contract(), Stk("ZJ", "IF1102"));
    // Codes() counts from 0 and SelectedRow() from 1.
    EXPECT_EQ(board.Codes()[size_t(m.SelectedRow() - 1)], "IF1102");
    // ... and one on another tab switches there.
    m.LocateContract(Stk("SQ", "cu1101"));
    EXPECT_EQ(m.CurrentTab(), 0);
    EXPECT_EQ(m.Contract(), Stk("SQ", "cu1101"));

    // Dropping the only tab's block falls back to the first SysBlocks block (block 0 here).
    ReportModel& single = board.Open({uint16_t(user)}, user, Stk("SH", "000001"));
    single.DropBlockTab(uint16_t(user));
    EXPECT_EQ(single.TabCount(), 1);
    EXPECT_EQ(single.TabId(0), 0);
}

TEST_F(ReportModelTest, FamilyMenuAndItsEmptyCase) {
    const int head = MarketBlock("SQ_H", "上海期货", SqAll(), kBlockSystem);
    const int sub = MarketBlock("SQ_CU", "铜", {Stk("SQ", "cu1101")}, kBlockMarketFile);
    BLOCK* h = FindBlockById(uint16_t(head));
    // The menu of sub-blocks is shown for a block whose group is a market group.
    g_BlockGroups[h->groupIndex].kind = kGroupMarket;
    // The answer that the board helper gives when the menu comes up; it has to be set before Open,
    // which shows the menu.
    board.familyChoice = sub;
    ReportModel& m = board.Open({uint16_t(head)}, head, Stk("SQ", "cu1101"));
    ASSERT_EQ(board.familyMenus.size(), 1u);
    // The menu lists the sub-blocks and not the head itself.
    EXPECT_EQ(board.familyMenus[0], (std::vector<uint16_t>{uint16_t(sub)}));
    EXPECT_EQ(m.Attr().currentBlock, sub);
    EXPECT_EQ(m.TabCaptions()[0], "^铜");
    // A group without sub-blocks shows no menu and loads the block.
    FindBlockById(uint16_t(sub))->type = kBlockUserMarket;
    board.familyMenus.clear();
    ReportModel& plain = board.Open({uint16_t(head)}, head, Stk("SQ", "cu1101"));
    EXPECT_TRUE(board.familyMenus.empty());
    EXPECT_EQ(plain.Attr().currentBlock, head);
    EXPECT_EQ(plain.RowCount(), 2);
}

TEST_F(ReportModelTest, DeleteAndHide) {
    AddSq({"cu1301"});
    const int user = viewfix::MakeBlock("U", "自选", SqAll());
    ReportModel& m = board.Open({uint16_t(user)}, user, Stk("SQ", "cu1101"));
    m.SelectRow(2);
    m.DeleteSelected();
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1301"}));
    const BLOCK* b = FindBlockById(uint16_t(user));
    ASSERT_EQ(b->memberCount, 2);
    // The remaining members are numbered again from 0 without a gap, as the stored order must be.
    EXPECT_EQ(int(b->members[0].order), 0);
    EXPECT_EQ(int(b->members[1].order), 1);
    // Deleting row 2 of 3 leaves row 1 selected, while hiding row 2 of 3 further down keeps row 2.
    EXPECT_EQ(m.SelectedRow(), 1);
    m.SelectRow(2);
    m.DeleteSelected();  // the last row: the new last row is selected
    EXPECT_EQ(m.SelectedRow(), 1);

    // The deletions changed the user block alone; the market still has its three contracts.
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& h = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1205"));
    ASSERT_EQ(h.SelectedRow(), 2);
    h.HideSelected();
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1301"}));
    EXPECT_EQ(h.SelectedRow(), 2);
    EXPECT_EQ(ReadHiddenCodes("SQ_ALL"), "cu1205");
    // A code listed already is not listed twice.
    world.tree.writeFile("user/HideCode.ini", "[Hide]\nSQ_ALL=cu1101\n");
    h.SelectRow(1);
    h.HideSelected();
    EXPECT_EQ(ReadHiddenCodes("SQ_ALL"), "cu1101");
    // cu1205 stays out of view although the file does not name it any more. Hiding takes the row
    // out of the rows at hand and does not load them again from the file.
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1301"}));
    h.UnhideAll();
    // Unhiding empties the list and loads the block again, so cu1205 is back too.
    EXPECT_EQ(h.RowCount(), 3);
    EXPECT_EQ(ReadHiddenCodes("SQ_ALL"), "");
}

TEST_F(ReportModelTest, AddingTheSelectedContractToABlock) {
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    const int user = viewfix::MakeBlock("U", "自选", {Stk("ZJ", "IF1101")});
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1205"));
    m.AddCurrentToBlock(uint16_t(user));
    m.AddCurrentToBlock(uint16_t(user));
    const BLOCK* b = FindBlockById(uint16_t(user));
    // The second call finds the contract in the block and adds nothing.
    ASSERT_EQ(b->memberCount, 2);
    EXPECT_EQ(int(b->members[1].order), 1);
    // Both calls announce the block with code 10, even the one that changed nothing.
    EXPECT_EQ(board.broadcasts, (std::vector<std::pair<int, int>>{{10, user}, {10, user}}));
}

// ---- keys ------------------------------------------------------------------------------------------

TEST_F(ReportModelTest, UpDownWrapAndPagesWrap) {
    AddSq({"a3", "a4", "a5", "a6", "a7", "a8", "a9", "b1"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    m.SetVisibleRows(4);
    m.SelectRow(1);
    m.SetTopRow(1);
    board.subscriptions = 0;
    // While a key is held, the selection moves without a new subscription; the update waits for
    // the key to come up. Otherwise a repeating key would ask for one at every row it passes.
    EXPECT_TRUE(m.RawKeyDown(win::VK_UP));
    EXPECT_EQ(NavigationInProgress, 1);
    // Up from row 1 wraps to the last of the 10 rows.
    EXPECT_EQ(m.SelectedRow(), 10);
    EXPECT_EQ(board.subscriptions, 0);
    EXPECT_TRUE(m.RawKeyUp(win::VK_UP));
    EXPECT_EQ(board.subscriptions, 1);
    EXPECT_EQ(NavigationInProgress, 0);
    m.RawKeyDown(win::VK_DOWN);
    EXPECT_EQ(m.SelectedRow(), 1);
    m.RawKeyUp(win::VK_DOWN);
    // PageDown: 1 -> 5 -> 7 (last page) -> wraps to 1.
    m.RawKeyDown(win::VK_NEXT);
    EXPECT_EQ(m.TopRow(), 5);
    m.RawKeyDown(win::VK_NEXT);
    // The last page starts at 10 - 4 + 1 = 7 and stays full; a plain step of 4 would have given 9.
    EXPECT_EQ(m.TopRow(), 7);
    m.RawKeyDown(win::VK_NEXT);
    EXPECT_EQ(m.TopRow(), 1);
    // PageUp on the first page shows the last.
    m.RawKeyDown(win::VK_PRIOR);
    EXPECT_EQ(m.TopRow(), 7);
    EXPECT_FALSE(m.RawKeyDown('A'));
    // A focus loss ends the navigation with one update.
    board.subscriptions = 0;
    // The last page key never came up, so the navigation is still open. Losing the focus closes it
    // as a key release would, and the second call finds nothing left to close.
    m.FocusLost();
    m.FocusLost();
    EXPECT_EQ(NavigationInProgress, 0);
    EXPECT_EQ(board.subscriptions, 1);
}

TEST_F(ReportModelTest, GroupPagingPicksTheMostActiveContract) {
    AddSq({"cu1302", "cu1303", "al1301", "al1303", "al2302"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    // The quotes decide which row of a group is picked. cu1303 wins by its volume and al1303 by
    // its open interest alone, against neighbours whose values are all 0.
    GetRealRecord(Stk("SQ", "cu1303"))->volume = 50;
    GetRealRecord(Stk("SQ", "al2302"))->volume = 900;  // fifth character '2': activity 0
    GetRealRecord(Stk("SQ", "al1303"))->openInterest = 10;
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    // This property bit makes the page keys go from group to group instead of by pages.
    m.Attr().property |= 0x100;
    m.SortCommand(0);
    // Groups: cu11 | cu12 | cu1302 cu1303 | al1301 al1303 | al2302
    m.SelectRow(2);
    // Row 2 is cu1205, the only row of its group, so the next group is cu1302 and cu1303.
    m.RawKeyDown(win::VK_NEXT);
    EXPECT_EQ(board.Codes()[size_t(m.SelectedRow() - 1)], "cu1303");
    m.RawKeyDown(win::VK_NEXT);
    EXPECT_EQ(board.Codes()[size_t(m.SelectedRow() - 1)], "al1303");
    m.RawKeyDown(win::VK_NEXT);  // al23 group: its only row
    EXPECT_EQ(board.Codes()[size_t(m.SelectedRow() - 1)], "al2302");
    m.RawKeyDown(win::VK_NEXT);  // from the last group back to the first
    EXPECT_EQ(board.Codes()[size_t(m.SelectedRow() - 1)], "cu1101");
    m.RawKeyDown(win::VK_PRIOR);
    EXPECT_EQ(board.Codes()[size_t(m.SelectedRow() - 1)], "al2302");
    // NavigationInProgress is global. Releasing the key clears it, so that the next test does not
    // start in the middle of a navigation.
    m.RawKeyUp(win::VK_PRIOR);
}

TEST_F(ReportModelTest, TabBrowsingEnterEndEscDown) {
    const int a = viewfix::MakeBlock("A", "甲", {Stk("SQ", "cu1101"), Stk("SQ", "cu1205")});
    const int b = viewfix::MakeBlock("B", "乙", {Stk("ZJ", "IF1101")});
    const int c = viewfix::MakeBlock("C", "丙", {Stk("ZJ", "IF1102")});
    ReportModel& m = board.Open({uint16_t(a), uint16_t(b), uint16_t(c)}, c, Stk("ZJ", "IF1102"));
    ASSERT_EQ(m.CurrentTab(), 2);
    // Left and Right only mark a tab. The rows on show still belong to CurrentTab until the choice
    // is confirmed.
    m.KeyDown(win::VK_LEFT, false);
    m.KeyDown(win::VK_LEFT, false);
    EXPECT_EQ(m.SelectedTab(), 0);
    EXPECT_EQ(m.CurrentTab(), 2);
    // Escape puts the mark back on the loaded tab and reports one step back.
    m.KeyDown(win::VK_ESCAPE, false);
    EXPECT_EQ(m.SelectedTab(), 2);
    EXPECT_EQ(board.backs, 1);
    m.KeyDown(win::VK_LEFT, false);
    // Enter confirms the marked tab and loads it; here it does not open a chart. End confirms in
    // the same way.
    m.KeyDown(win::VK_RETURN, false);
    EXPECT_EQ(m.CurrentTab(), 1);
    m.KeyDown(win::VK_LEFT, false);
    m.KeyDown(win::VK_END, false);
    EXPECT_EQ(m.CurrentTab(), 0);
    m.KeyDown(win::VK_RIGHT, false);
    // Down gives up the browse: the mark returns to the loaded tab 0.
    EXPECT_TRUE(m.KeyDown(win::VK_DOWN, false));
    EXPECT_EQ(m.SelectedTab(), 0);
    EXPECT_FALSE(m.KeyDown('Q', false));
}

TEST_F(ReportModelTest, EnterPostsOneOpenViewWithThePagingList) {
    AddSq({"cu1301"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1205"));
    // Sorting first shows that the paging list below follows the rows as displayed and not the
    // block's order.
    m.SortCommand(9);
    m.SelectRow(3);
    m.KeyDown(win::VK_RETURN, false);
    ASSERT_EQ(board.opened.size(), 1u);
    const VIEW_ATTR_15* a = board.opened[0];
    EXPECT_EQ(a->kind, kViewKLine);
    EXPECT_EQ(a->contract.ToStk(), m.RowContract(2));
    // Row 3 counted from 1 is entry 2 of the list.
    EXPECT_EQ(a->paging.pagingIndex, 2);
    const PagingList* list = PagingListFromHandle(a->paging.pagingList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->items[i], m.RowContract(i));
    // Without a taker both are freed.
    const int live = LivePagingLists();
    // A hook that returns false did not take the view, so OpenChart keeps ownership and must free
    // both the view and its paging list.
    board.model->hooks().postOpenView = [](VIEW_ATTR_15*) { return false; };
    board.model->hooks().trendFirst = [] { return true; };
    EXPECT_FALSE(m.OpenChart());
    EXPECT_EQ(LivePagingLists(), live);
}

TEST_F(ReportModelTest, HeaderDoubleClickRules) {
    const int sh = MarketBlock("SH_ALL", "上证", {Stk("SH", "000001"), Stk("SH", "600000")});
    ReportModel& m = board.Open({uint16_t(sh)}, sh, Stk("SH", "000001"));
    m.Attr().columnFields[0] = 2;
    board.requests.clear();
    m.HeaderDoubleClick(0);  // 昨结 on a stock board: nothing
    EXPECT_TRUE(board.requests.empty());
    // Still 0, the block's order: a refused header leaves the sort as it was.
    EXPECT_EQ(m.SortField(), 0);
    m.Attr().columnFields[0] = 17;  // not sortable from the header
    m.HeaderDoubleClick(0);
    EXPECT_TRUE(board.requests.empty());
    m.Attr().columnFields[0] = 6;
    m.HeaderDoubleClick(0);
    EXPECT_EQ(board.requests.size(), 1u);
    // The first double click on a new field sorts from the largest down, the next one on the same
    // field reverses it.
    EXPECT_TRUE(m.SortDescending());
    m.HeaderDoubleClick(0);
    EXPECT_FALSE(m.SortDescending());
}

// ---- drops -----------------------------------------------------------------------------------------

TEST_F(ReportModelTest, DroppedContractsEnterOrMoveInTheUserBlock) {
    const int user = viewfix::MakeBlock("U", "自选", {Stk("SQ", "cu1101"), Stk("SQ", "cu1205")});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(user), uint16_t(sq)}, user, Stk("SQ", "cu1101"));
    unsigned n = 0;
    ASSERT_TRUE(WriteHandOverFile("ZJ,IF1101", &n));
    // The second argument is the row to insert before, counted from 0, so IF1101 goes between the
    // two contracts. The call returns 0 when the drop was taken and -1 when it was refused.
    EXPECT_EQ(m.ImportDroppedContract(n, 1), 0);
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "IF1101", "cu1205"}));
    const BLOCK* b = FindBlockById(uint16_t(user));
    ASSERT_EQ(b->memberCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(int(b->members[i].order), i);
    EXPECT_FALSE(world.tree.exists("tmp/" + std::to_string(n) + ".txt"));
    // Dropped again below the last row: moved to the end.
    ASSERT_TRUE(WriteHandOverFile("ZJ,IF1101", &n));
    // -1 stands for the space below the last row. The contract is in the block already, so it is
    // moved and not entered a second time.
    EXPECT_EQ(m.ImportDroppedContract(n, -1), 0);
    EXPECT_EQ(board.Codes(), (std::vector<std::string>{"cu1101", "cu1205", "IF1101"}));
    // Sorted by another field: only selected.
    m.SortCommand(6);
    ASSERT_TRUE(WriteHandOverFile("SQ,cu1101", &n));
    // The rows are not in the block's order here, so a drop position says nothing about a place
    // among the members. The block is left alone.
    EXPECT_EQ(m.ImportDroppedContract(n, 2), 0);
    EXPECT_EQ(m.Contract(), Stk("SQ", "cu1101"));
    // A market block takes nothing; an unknown contract neither.
    m.SelectTab(1);
    ASSERT_TRUE(WriteHandOverFile("ZJ,IF1102", &n));
    // IF1102 is a known contract, so it is the market block that causes the refusal.
    EXPECT_EQ(m.ImportDroppedContract(n, 0), -1);
    // Back on the user block, which does take drops, so the next refusal is due to the contract
    // alone.
    m.SelectTab(0);
    ASSERT_TRUE(WriteHandOverFile("ZJ,XX9999", &n));
    EXPECT_EQ(m.ImportDroppedContract(n, 0), -1);
    EXPECT_EQ(m.ImportDroppedContract(123456, 0), -1);
}

TEST_F(ReportModelTest, OptionRowsFollowTheirUnderlying) {
    g_Markets[0]->marketInfo.categories[0].typeCode = 110;  // SQ's contracts become options
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    const IDS* underlying = GetNameRecord(Stk("ZJ", "IF1101"));
    // Every row gets the same underlying, IF1101, which is itself not on the board.
    board.model->hooks().getUnderlying = [underlying](const STKPTR&) { return underlying; };
    board.redrawn.clear();
    // The quote belongs to none of the rows, yet both are redrawn, because they depend on the last
    // price of their underlying.
    m.UpdateQuote(0, Stk("ZJ", "IF1101"), 0, int(kFlashLast));
    EXPECT_EQ(board.redrawn, (std::vector<int>{1, 2}));
    board.redrawn.clear();
    m.UpdateQuote(0, Stk("ZJ", "IF1101"), 0, int(kFlashVolume));  // the last price did not change
    EXPECT_TRUE(board.redrawn.empty());
    std::set<STKMS> s;
    m.CollectContracts(s);
    // Two rows and the underlying they share, which the set holds once.
    EXPECT_EQ(s.size(), 3u);
    EXPECT_TRUE(s.count(STKMS(Stk("ZJ", "IF1101"))));
    // Without the right of the underlying's market it is left out.
    board.model->hooks().hasMarketRight = [](unsigned market, unsigned) { return market != 1; };
    s.clear();
    m.CollectContracts(s);
    EXPECT_EQ(s.size(), 2u);
}

TEST_F(ReportModelTest, TabCaptionsAreCutAfterWholeCharacters) {
    const std::string wide = "一二三四五六七八九十一二三四五六七八";  // 36 bytes
    EXPECT_EQ(TabDrawCaption(wide), wide.substr(0, 30));
    // The cut must not split a character. With the one-byte letter in front, a fixed cut at 30
    // bytes would fall inside one, so here 31 bytes are kept.
    EXPECT_EQ(TabDrawCaption("a" + wide), ("a" + wide).substr(0, 31));
    EXPECT_EQ(TabDrawCaption("short"), "short");
}

TEST_F(ReportModelTest, PopupMenuStateCaptionsAndAlarms) {
    const int user = viewfix::MakeBlock("U", "自选", {Stk("SQ", "cu1101")});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    // A name with '&' is needed for the alarm label checked at the end.
    std::strcpy(GetNameRecord(Stk("SQ", "cu1101"))->name, "铜&1101");
    ReportModel& m = board.Open({uint16_t(user)}, user, Stk("SQ", "cu1101"));
    ReportMenuState st = m.MenuState();
    // The only tab cannot be closed. Rows of a user block can be deleted and those of a market
    // block hidden, so the two menu items change places with the tab.
    EXPECT_FALSE(st.closeTabEnabled);
    EXPECT_TRUE(st.deleteVisible);
    EXPECT_FALSE(st.hideVisible);
    EXPECT_EQ(st.userBlocks, (std::vector<uint16_t>{uint16_t(user)}));
    m.AddBlockTab(uint16_t(sq));
    st = m.MenuState();
    EXPECT_TRUE(st.closeTabEnabled);
    EXPECT_FALSE(st.deleteVisible);
    EXPECT_TRUE(st.hideVisible);

    // Captions: ENTER combined with other keys is left out; no key for the alarm command.
    const HotKeyEntry saved[2] = {HotKeyTable[0], HotKeyTable[1]};
    std::memset(HotKeyTable, 0, 2 * sizeof(HotKeyEntry));
    // The entry with code 44 supplies the key of the news caption, where "81+ENTER" is shown as
    // "81". The entry with code 81 has no key, and the alarm caption stays without one.
    HotKeyTable[0].code = 44;
    char text[] = "81+ENTER";
    ParseHotkeyText(&HotKeyTable[0], text);
    HotKeyTable[1].code = 81;
    const ReportMenuCaptions c = BoardMenuCaptions();
    EXPECT_EQ(c.news, "新闻资讯      81");
    EXPECT_EQ(c.alarm, "加入预警(&A)");
    HotKeyTable[0] = saved[0];
    HotKeyTable[1] = saved[1];

    // 加入预警: nothing without the engine; the label doubles '&'; OK adds the item.
    std::string label;
    // Stands in for the dialog: it notes the label and answers OK.
    auto ok = [&label](AlarmData&, const std::string& l) {
        label = l;
        return true;
    };
    m.SelectTab(0);
    EXPECT_EQ(m.AddAlarm(ok), -1);
    TAlarm engine;
    // The global points to a local object, so it must be null again before the test returns.
    AlarmEngine = &engine;
    board.subscriptions = 0;
    EXPECT_EQ(m.AddAlarm(ok), 0);
    // In label text a single '&' would mark the next letter as an access key; doubled it is drawn
    // as '&'.
    EXPECT_EQ(label, "铜&&1101(cu1101)");
    EXPECT_EQ(board.subscriptions, 1);
    // A cancelled dialog returns -1, the same as a missing engine.
    EXPECT_EQ(m.AddAlarm([](AlarmData&, const std::string&) { return false; }), -1);
    AlarmEngine = nullptr;
}

TEST_F(ReportModelTest, PageCyclingPagesThenReturnsToTheFirstRow) {
    AddSq({"a3", "a4", "a5"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    m.SetVisibleRows(2);
    m.SelectRow(1);
    board.subscriptions = 0;
    m.UpdateQuote(8, STKPTR(), 0, 0);
    // With 2 rows to a page the top goes from 1 to 3 and the selection moves to the first row of
    // the new page.
    EXPECT_EQ(m.TopRow(), 3);
    EXPECT_EQ(m.SelectedRow(), 3);
    EXPECT_EQ(board.subscriptions, 1);
    // No key release follows a page turned by a notice, so the turn has to close its navigation
    // itself.
    EXPECT_EQ(NavigationInProgress, 0);
    m.SelectRow(5);
    m.UpdateQuote(8, STKPTR(), 0, 0);
    // Row 5 is on the last page, so the next turn starts over at row 1.
    EXPECT_EQ(m.SelectedRow(), 1);
}

TEST_F(ReportModelTest, ScrollBarsMoveTheTopRowAndTheLeftColumn) {
    AddSq({"a3", "a4", "a5", "a6", "a7", "a8"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    m.SetVisibleRows(3);
    const int rh = m.DefaultRowHeight();
    board.subscriptions = 0;
    // The result is the scroll position in pixels: with row 2 on top one row has passed, so it is
    // one row height.
    EXPECT_EQ(m.ScrollVertical(1, 0), rh);  // line down
    EXPECT_EQ(m.TopRow(), 2);
    EXPECT_EQ(board.subscriptions, 1);
    EXPECT_EQ(m.ScrollVertical(3, 0), 4 * rh);  // page down
    EXPECT_EQ(m.TopRow(), 5);
    m.ScrollVertical(3, 0);
    // With 8 rows and 3 visible the last top row is 8 - 3 + 1 = 6, although another page from 5
    // would lead to 8.
    EXPECT_EQ(m.TopRow(), 6);  // at most rows - visible
    m.ScrollVertical(1, 0);
    EXPECT_EQ(m.TopRow(), 6);  // no rows left below
    EXPECT_EQ(m.ScrollVertical(5, 2 * rh + rh / 2), 2 * rh + rh / 2);  // track keeps the position
    // Two and a half rows round up to three, which puts row 4 on top.
    EXPECT_EQ(m.TopRow(), 4);
    EXPECT_EQ(m.ScrollVertical(6, 0), 0);  // ignored
    EXPECT_EQ(m.TopRow(), 4);
    // While a key navigation runs, scrolling posts nothing.
    NavigationInProgress = 1;
    board.subscriptions = 0;
    m.ScrollVertical(2, 0);
    // One page of 3 up from row 4. The view moves as usual during a navigation; only the
    // subscription is held back.
    EXPECT_EQ(m.TopRow(), 1);
    EXPECT_EQ(board.subscriptions, 0);
    NavigationInProgress = 0;

    const int w0 = m.ColumnWidth(0), w1 = m.ColumnWidth(1);
    // The last argument is the width in view. Columns count from 0 and the result is the left edge
    // of the first one shown, so one step to the right gives the width of column 0.
    EXPECT_EQ(m.ScrollHorizontal(1, 0, w0 + w1), w0);
    EXPECT_EQ(m.LeftColumn(), 1);
    EXPECT_EQ(m.ScrollHorizontal(0, 0, w0 + w1), 0);
    EXPECT_EQ(m.ScrollHorizontal(4, w0 + w1 / 2, 100), w0);  // half of column 1 reached
    // A dragged position snaps to the left edge of a column, here that of column 2.
    EXPECT_EQ(m.ScrollHorizontal(4, w0 + w1 + 1, 100), w0 + w1);
    EXPECT_EQ(m.LeftColumn(), 2);
    m.ScrollHorizontal(1, 0, 1 << 20);  // everything visible: stays
    EXPECT_EQ(m.LeftColumn(), 2);
}

TEST_F(ReportModelTest, DoubleClickOnARowEndsATabBrowseAndOpensAChart) {
    const int a = viewfix::MakeBlock("A", "甲", {Stk("SQ", "cu1101")});
    const int b = viewfix::MakeBlock("B", "乙", {Stk("ZJ", "IF1101")});
    ReportModel& m = board.Open({uint16_t(a), uint16_t(b)}, a, Stk("SQ", "cu1101"));
    // Marks the second tab without loading it.
    m.KeyDown(win::VK_RIGHT, false);
    m.RowDoubleClick();
    EXPECT_EQ(m.CurrentTab(), 0);
    EXPECT_EQ(m.SelectedTab(), 0);
    ASSERT_EQ(board.opened.size(), 1u);
    // The chart is for the contract of the loaded tab, not for one of the tab that was merely
    // marked.
    EXPECT_EQ(board.opened[0]->contract.ToStk(), Stk("SQ", "cu1101"));
}

// ---- subscription ----------------------------------------------------------------------------------

TEST_F(ReportModelTest, CollectContractsTakesVisibleRowsWithRights) {
    AddSq({"a3", "a4", "a5"});
    const int sq = MarketBlock("SQ_ALL", "上海期货", SqAll());
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    m.SetVisibleRows(2);
    m.SetTopRow(2);
    board.model->hooks().hasMarketRight = [](unsigned, unsigned) { return true; };
    std::set<STKMS> s;
    m.CollectContracts(s);
    // Contracts are collected from the top row on, with one row more than fit completely.
    EXPECT_EQ(s.size(), 3u);  // rows 2, 3 and the partly visible 4
    EXPECT_TRUE(s.count(STKMS(m.RowContract(1))));
    // While another pane is zoomed this board asks for no quotes.
    board.model->hooks().otherPaneZoomed = [] { return true; };
    s.clear();
    m.CollectContracts(s);
    EXPECT_TRUE(s.empty());
}

}  // namespace
