// View attributes: record sizes, the defaults of each kind (SysBlocks, MainGraph, SubGraph with
// the formula engine's placement byte), the clamps of loaded counts and the paging list.
#include "views/viewattr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formula/formula.h"
#include "support/viewfix.h"
#include "views/alarm.h"
#include "views/pagerecords.h"

namespace {

// These sizes pin the layout of records that are written and read as raw bytes. A field added,
// reordered or padded differently stops the build here, before a stored page can be misread. The
// numbered suffixes keep each older layout as its own type, so a new layout needs a new type with
// its own size.
static_assert(sizeof(PAGE_FILE_HEADER) == 76 && sizeof(PAGE_NODE_RECORD) == 20);
static_assert(sizeof(VIEW_ATTR_15) == 660 && sizeof(MVCDATA_17) == 6208);
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_17) == 2740 && sizeof(ALARM_FILE_RECORD) == 312);
static_assert(sizeof(VIEW_ATTR_5) == 268 && sizeof(VIEW_ATTR_FILE_VERSION_7) == 524);
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_8) == 532 && sizeof(VIEW_ATTR_FILE_VERSION_10) == 564);
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_11) == 1396 && sizeof(VIEW_ATTR_FILE_VERSION_12) == 1432);
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_13) == 1560 && sizeof(VIEW_ATTR_FILE_VERSION_14) == 2128);
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_15) == 1716);
static_assert(sizeof(MVCDATA_5) == 3752 && sizeof(MVCDATA_7) == 3776 && sizeof(MVCDATA_8) == 3784);
static_assert(sizeof(MVCDATA_10) == 4040 && sizeof(MVCDATA_12) == 4128 && kMvcData15Size == 4160);

// The World member is built before SetUp runs, so the markets and the temporary configuration
// already exist when the formula engine starts. A failed start is a fatal assertion, and gtest
// then skips the test body.
class ViewAttrDefaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1); }
    viewfix::World world;
};

// A name may fill all 16 bytes without a terminator, so the length is bounded by strnlen.
std::string Name(const char (&n)[16]) { return std::string(n, strnlen(n, 16)); }

// The contract and the tabs come from the same names under different rules. The contract is the
// first member of the first block that has members, while a tab is given to each block found, even
// an empty one. Hence "空板块一" yields a tab but no contract.
TEST_F(ViewAttrDefaults, SysBlocksGiveContractAndTabs) {
    using viewfix::Stk;
    const int empty = viewfix::MakeBlock("blk.empty", "空板块一", {});
    // cu1205 is put first on purpose: its index in SQ is 1, so the expected contract can't be
    // confused with a zeroed record. The title is 7 two-byte characters, 14 bytes, which is within
    // the limit of 15.
    const int sq = viewfix::MakeBlock("blk.sq", "上海期货交易所", {Stk("SQ", "cu1205"), Stk("SQ", "cu1101")});
    ASSERT_GE(empty, 0);
    ASSERT_GE(sq, 0);
    struct Case {
        const char* sysBlocks;
        uint16_t contract;   // contract index in SQ, 0xFFFF: zero contract
        int currentBlock;
        std::vector<int> tabs;
    };
    const Case cases[] = {
        {"x", 0xFFFF, 0, {0}},                                      // no block: one tab of id 0
        {"无此板块 上海期货交易所", 1, sq, {sq}},
        {"空板块一 上海期货交易所", 1, sq, {empty, sq}},
        {"ab 上海期货交易所", 1, sq, {sq}},                          // 2 bytes: skipped
        {"空板块一空板块一x 上海期货交易所", 1, sq, {sq}},            // 17 bytes: skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sysBlocks);
        world.Set(4, "Parameter", "SysBlocks", c.sysBlocks);
        VIEW_ATTR_15 a;
        EXPECT_EQ(FillDefaultViewAttr(kViewBoard, a), 1);
        // 0xFFFF is only this table's marker. The record itself then holds zeros, which are also
        // the indices of market 0, contract 0.
        if (c.contract == 0xFFFF) {
            EXPECT_EQ(a.contract.marketIndex, 0);
            EXPECT_EQ(a.contract.contractIndex, 0);
        } else {
            EXPECT_EQ(a.contract.contractIndex, c.contract);
        }
        EXPECT_EQ(a.currentBlock, c.currentBlock);
        ASSERT_EQ(a.tabCount, static_cast<int>(c.tabs.size()));
        for (size_t i = 0; i < c.tabs.size(); ++i) EXPECT_EQ(a.tabBlocks[i], c.tabs[i]);
        EXPECT_EQ(a.columnCount, 16);
        EXPECT_EQ(a.zoomStep, 1);
        EXPECT_EQ(a.kindParam, -1);
        // Two samples of the board's column table: position 2 holds field 6 and the last position,
        // 15, holds field 11.
        EXPECT_EQ(a.columnFields[2], 6);
        EXPECT_EQ(a.columnFields[15], 11);
    }
}

// Each name takes 6 bytes with its blank, so 70 names make 420 bytes and stay under the 511 byte
// cut of the setting. What ends the list is therefore the limit on tabs, and the last one kept is
// BLK63.
TEST_F(ViewAttrDefaults, SeventyBlocksGiveSixtyFourTabs) {
    std::string names;
    for (int i = 0; i < 70; ++i) {
        char id[16], title[16];
        std::snprintf(id, sizeof id, "b%02d", i);
        std::snprintf(title, sizeof title, "BLK%02d", i);
        viewfix::MakeBlock(id, title, {});
        names += std::string(title) + " ";
    }
    world.Set(4, "Parameter", "SysBlocks", names.c_str());
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewBoard, a);
    EXPECT_EQ(a.tabCount, 64);
    EXPECT_EQ(a.tabBlocks[63], FindBlockByName("BLK63")->id);
}

// The main item falls back to K when it is unknown or has placement 1 or 2; a sub item that fails
// its check is dropped without using a pane. In the last case K and five sub items fill the six
// panes, so the second MACD and KDJ are left out, while the repeated VOL is kept.
TEST_F(ViewAttrDefaults, KLineIndicatorsByPlacement) {
    struct Case {
        const char* main;
        const char* sub;
        std::vector<std::string> panes;
    };
    const Case cases[] = {
        {nullptr, nullptr, {"K", "VOL", "MACD"}},            // the defaults
        {"NOSUCH,MA", "VOL", {"K", "VOL"}},                   // unknown: K
        {"MA", "NOSUCH", {"K"}},                              // placement 2: K
        {"VOL", "MACD", {"K", "MACD"}},                       // placement 1: K
        {" BAR ,MA", "MA,BAR,KDJ", {"BAR", "KDJ"}},           // trimmed; sub items need placement 1
        {"K,MA", "VOL,MACD,KDJ,RSI,VOL,MACD,KDJ", {"K", "VOL", "MACD", "KDJ", "RSI", "VOL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main ? c.main : "(default)");
        // Settings stay in the world from one case to the next, so the row with null pointers has
        // to remain first to see the built-in defaults.
        if (c.main) world.Set(6, "UI", "MainGraph", c.main);
        if (c.sub) world.Set(6, "UI", "SubGraph", c.sub);
        VIEW_ATTR_15 a;
        EXPECT_EQ(FillDefaultViewAttr(kViewKLine, a), 1);
        ASSERT_EQ(a.paneCount, static_cast<int>(c.panes.size()));
        for (size_t i = 0; i < c.panes.size(); ++i) EXPECT_EQ(Name(a.paneIndicators[i]), c.panes[i]);
        EXPECT_EQ(a.period, 8);
        EXPECT_EQ(a.kindParam, 1);
    }
}

TEST_F(ViewAttrDefaults, OtherKindsAndWebUrl) {
    // Both settings must be written before the record is constructed, because the constructor
    // reads them.
    world.Set(6, "UI", "Property", "4660");
    world.Set(6, "News", "WebURL1", "http://example.com/a");
    VIEW_ATTR_15 a;
    EXPECT_EQ(a.property, 4660u);
    EXPECT_STREQ(a.webUrl, "http://example.com/a");
    // The order of calls matters: the news kind hands back the address already in the record, and
    // the F10 kind then clears it.
    EXPECT_EQ(FillDefaultViewAttr(kViewNews, a), 1);
    EXPECT_STREQ(a.webUrl, "http://example.com/a");
    EXPECT_EQ(FillDefaultViewAttr(kViewF10, a), 1);
    EXPECT_STREQ(a.webUrl, "");
    // A result of 0 means there are no defaults for the kind, yet the kind, the property and any
    // contract found have been filled in.
    EXPECT_EQ(FillDefaultViewAttr(kViewOptionBoard, a), 0);
    EXPECT_EQ(a.kind, kViewOptionBoard);
    EXPECT_EQ(a.property, 4660u);
    EXPECT_EQ(FillDefaultViewAttr(kViewRanking, a), 1);
    EXPECT_EQ(a.tabCount, 1);
    EXPECT_EQ(a.tabBlocks[0], 11);
    EXPECT_EQ(FillDefaultViewAttr(0x3333, a), 0);
}

// No fixture is needed: the Zero constructor and the clamp read neither configuration nor markets.
TEST(ViewAttrClamp, CountsBoundedValuesInRangeKept) {
    VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
    a.kind = kViewKLine;
    a.tabCount = 1000;
    a.columnCount = 300;
    a.fixedColumns = 400;
    a.paneCount = 0;
    std::memset(a.webUrl, 'x', sizeof a.webUrl);
    ClampViewAttr(a);
    EXPECT_EQ(a.tabCount, 64);
    EXPECT_EQ(a.columnCount, 128);
    // The fixed columns are bounded by the column count after that was cut, so 400 becomes 128 and
    // not 300.
    EXPECT_EQ(a.fixedColumns, 128);
    EXPECT_EQ(a.paneCount, 1);
    // The field was filled without a terminator; the last of its 128 bytes becomes the terminator.
    EXPECT_EQ(std::strlen(a.webUrl), 127u);
    VIEW_ATTR_15 b(VIEW_ATTR_15::Zero{});
    b.kind = kViewBoard;
    b.tabCount = 3;
    b.columnCount = 16;
    b.fixedColumns = 2;
    VIEW_ATTR_15 before = b;
    ClampViewAttr(b);
    // The board record has a paneCount of 0 and must keep it, since the minimum of one pane
    // applies to the K-line kind alone.
    EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
}

TEST_F(ViewAttrDefaults, FreshPaneDataAndStoredForm) {
    world.Set(6, "UI", "Property", "7");
    MVCDATA_17 d;
    EXPECT_TRUE(d.overlays[0].IsTerminator());
    EXPECT_EQ(d.overlays[1].marketIndex, 0);
    // Bytes 7 and 8 are the two sides of the boundary: in the first line of each pane the 0xFF
    // mark starts at byte 8. The entries below are the mirror image, marked in bytes 0 to 7.
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(d.refLines[p][0].bytes[8], 0xFF);
        EXPECT_EQ(d.refLines[p][0].bytes[7], 0x00);
    }
    for (int e = 0; e < 14; ++e) {
        EXPECT_EQ(d.entries[e][7], 0xFF);
        EXPECT_EQ(d.entries[e][8], 0x00);
    }
    EXPECT_EQ(d.property, 7u);

    // The paging handle of a chart record is never stored; a board keeps its tab ids 60 to 63.
    VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
    a.kind = kViewKLine;
    a.paging.pagingIndex = 3;
    a.paging.pagingList = 0x1234;
    VIEW_ATTR_FILE_VERSION_17 stored;
    stored.Pack(a);
    EXPECT_EQ(stored.attr.paging.pagingList, 0u);
    EXPECT_EQ(stored.attr.paging.pagingIndex, 0);
    a.kind = kViewBoard;
    stored.Pack(a);
    EXPECT_EQ(stored.attr.paging.pagingList, 0x1234u);
    EXPECT_STREQ(stored.contractText, "SQ cu1101");  // market 0 contract 0
    // Only markets 0 to 2 exist here. The record still holds the text of the previous Pack, so
    // this also shows that an unresolved contract clears it.
    a.contract = StkRaw{9, 0, 0};
    stored.Pack(a);
    EXPECT_EQ(stored.contractText[0], 0);  // a handle that does not resolve: no text
}

TEST(ViewPagingList, HoldersAndPaging) {
    const STKPTR items[3] = {STKPTR(0, 0, 1), STKPTR(0, 0, 2), STKPTR(0, 0, 3)};
    // Counting from a baseline keeps the check independent of lists that were alive before this
    // test.
    const int live = LivePagingLists();
    PagingList* list = NewPagingList(items, 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->holders, 0);
    const uint32_t handle = PagingListHandle(list);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(PagingListFromHandle(handle), list);
    EXPECT_EQ(PagingNext(list, 2), 0);
    EXPECT_EQ(PagingPrev(list, 0), 2);
    // With three items 7 becomes 1, so the next is 2. Below, -1 becomes 2, so the previous is 1.
    EXPECT_EQ(PagingNext(list, 7), 2);    // a stored index is taken modulo the count
    EXPECT_EQ(PagingPrev(list, -1), 1);
    TakePagingList(list);
    TakePagingList(list);
    ReleasePagingList(list);
    EXPECT_EQ(PagingListFromHandle(handle), list);
    // The second release drops the last hold and frees the list. From here on only the number in
    // handle may be used, not the pointer.
    ReleasePagingList(list);
    EXPECT_EQ(PagingListFromHandle(handle), nullptr);
    EXPECT_EQ(LivePagingLists(), live);

    // With a count of 0 the null array isn't read. The list is still a real one with its own table
    // slot, and paging in it gives -1.
    PagingList* empty = NewPagingList(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(PagingNext(empty, 0), -1);
    EXPECT_EQ(PagingPrev(empty, 5), -1);
    TakePagingList(empty);
    ReleasePagingList(empty);
    EXPECT_EQ(LivePagingLists(), live);
}

}  // namespace
