// Column schemes: loading with defaults and the pane-data fallback, the stored list texts, the
// scheme of a block by its fifteen rules, column moves written at once, and the column editor.
#include "views/reportschemes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plat/file_counters.h"
#include "support/boardfix.h"
#include "views/quotefields.h"

namespace {

using viewfix::Stk;

class ReportSchemesTest : public ::testing::Test {
protected:
    void SetUp() override { FreeTableDefs(); }
    void TearDown() override { FreeTableDefs(); }
    std::string Get(const char* section, const char* key) {
        return ConfigureMgr::GetInstance()->GetString(0, section, key, "<none>");
    }
    viewfix::World world;
};

TEST_F(ReportSchemesTest, LoadingDefaultsFallbackAndLimits) {
    world.Set(0, "TableDef3", "Count", "0");
    world.Set(0, "TableDef4", "Count", "200");
    world.Set(0, "TableDef5", "Count", "3");
    world.Set(0, "TableDef5", "Id", "7,,x,6,99");
    world.Set(0, "TableDef5", "FixedCol", "1");
    MVCDATA_17 pane(MVCDATA_17::Zero{});
    pane.columnCount = 2;
    pane.columnFields[0] = 6;
    pane.columnFields[1] = 7;
    pane.fixedColumns = 1;
    LoadTableDefs(&pane);
    ASSERT_NE(ColumnSchemeTable, nullptr);
    // A fresh scheme: the sixteen default columns, eight digits wide.
    ASSERT_EQ(SchemeColumnCount(0), 16);
    const int ids[16] = {0, 9, 1, 3, 6, 10, 11, 7, 24, 8, 4, 5, 12, 13, 21, 2};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(SchemeField(0, j), ids[j]);
        EXPECT_EQ(SchemeWidth(0, j), 8);
    }
    EXPECT_EQ(SchemeFixedColumns(0), 0);
    EXPECT_EQ(ColumnSchemeTable[kSchemeSortBase], 0);
    // Count 0: the pane data's columns.
    EXPECT_EQ(SchemeColumnCount(2), 2);
    EXPECT_EQ(SchemeField(2, 1), 7);
    EXPECT_EQ(SchemeWidth(2, 0), 8);
    EXPECT_EQ(SchemeFixedColumns(2), 1);
    // Count 200: at most 128, and only the places the list fills (the rest had no field).
    EXPECT_EQ(SchemeColumnCount(3), 16);
    // Empty items skipped, a letter is 0, the list shorter than 128 leaves -1.
    EXPECT_EQ(SchemeField(4, 0), 7);
    EXPECT_EQ(SchemeField(4, 1), 0);
    EXPECT_EQ(SchemeField(4, 2), 6);
    EXPECT_EQ(SchemeField(4, 3), 99);
    EXPECT_EQ(SchemeField(4, 4), -1);
    // A second board does not load again.
    int32_t* table = ColumnSchemeTable;
    LoadTableDefs(nullptr);
    EXPECT_EQ(ColumnSchemeTable, table);
}

// Ids outside the field table and widths no board can show give the defaults of their place.
TEST_F(ReportSchemesTest, AbsurdIdsAndWidthsGiveTheDefaultsOfTheirColumns) {
    world.Set(0, "TableDef1", "Count", "16");
    world.Set(0, "TableDef1", "Id", "99999,-5,2147483647,3,6,10,11,7,24,8,4,5,12,13,21,2");
    world.Set(0, "TableDef1", "ColWidth", "-100000,0,99999999,8,8,8,8,8,8,8,8,8,8,8,8,251");
    world.Set(0, "TableDef2", "Count", "20");
    world.Set(0, "TableDef2", "Id", "0,9,1,3,6,10,11,7,24,8,4,5,12,13,21,2,59,500,-1,30");
    world.Set(0, "TableDef2", "ColWidth", "8,8,8,8,8,8,8,8,8,8,8,8,8,8,8,8,12,8,8,3000");
    world.Set(0, "TableDef2", "FixedCol", "40");
    LoadTableDefs(nullptr);
    ASSERT_NE(ColumnSchemeTable, nullptr);
    const int ids[16] = {0, 9, 1, 3, 6, 10, 11, 7, 24, 8, 4, 5, 12, 13, 21, 2};
    ASSERT_EQ(SchemeColumnCount(0), 16);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(SchemeField(0, j), ids[j]) << j;
        EXPECT_EQ(SchemeWidth(0, j), 8) << j;
        EXPECT_STRNE(QuoteFieldName(SchemeField(0, j)), "");
    }
    // Past the defaults a bad id drops its column; a bad width there is 8.
    ASSERT_EQ(SchemeColumnCount(1), 18);
    EXPECT_EQ(SchemeField(1, 16), 59);
    EXPECT_EQ(SchemeWidth(1, 16), 12);
    EXPECT_EQ(SchemeField(1, 17), 30);
    EXPECT_EQ(SchemeWidth(1, 17), 8);
    EXPECT_EQ(SchemeField(1, 18), -1);
    EXPECT_EQ(SchemeFixedColumns(1), 18);
}

// A field that a column before shows already drops its column with its width, as a bad id
// does: twelve 名称 columns are one; a bad id whose place's default is shown later keeps the
// earlier one. The fixed count follows the columns kept.
TEST_F(ReportSchemesTest, ADuplicateColumnIsDropped) {
    struct Case {
        const char* ids;
        const char* widths;
        const char* fixed;
        std::vector<int32_t> fields;
        std::vector<int32_t> kept;
        int fixedKept;
    };
    const Case cases[] = {
        {"1,1,1,1,1,1,1,1,1,1,1,1", "9,8,8,8,8,8,8,8,8,8,8,8", "3", {1}, {9}, 1},
        {"0,9,6,9,6,7", "8,10,11,12,13,14", "0", {0, 9, 6, 7}, {8, 10, 11, 14}, 0},
        {"0,999,1,9,8", "8,8,8,7,6", "0", {0, 9, 1, 8}, {8, 8, 8, 6}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        FreeTableDefs();
        world.Set(0, "TableDef1", "Count", std::to_string(std::count(c.ids, c.ids + std::strlen(c.ids), ',') + 1).c_str());
        world.Set(0, "TableDef1", "Id", c.ids);
        world.Set(0, "TableDef1", "ColWidth", c.widths);
        world.Set(0, "TableDef1", "FixedCol", c.fixed);
        LoadTableDefs(nullptr);
        ASSERT_EQ(SchemeColumnCount(0), int(c.fields.size()));
        for (size_t j = 0; j < c.fields.size(); ++j) {
            EXPECT_EQ(SchemeField(0, int(j)), c.fields[j]) << j;
            EXPECT_EQ(SchemeWidth(0, int(j)), c.kept[j]) << j;
        }
        EXPECT_EQ(SchemeFixedColumns(0), c.fixedKept);
    }
}

TEST_F(ReportSchemesTest, StoredListsAndTheRoundTrip) {
    int32_t values[kSchemeColumns];
    std::fill(values, values + kSchemeColumns, -1);
    EXPECT_EQ(ParseIntList("1,2,,3", values, 2), 2);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], -1);  // untouched past n
    EXPECT_EQ(JoinIntList(values, 3), "1,2,-1");
    for (int i = 0; i < kSchemeColumns; ++i) values[i] = 10 + i;
    EXPECT_EQ(StoredIntList(values, 0), "");
    EXPECT_EQ(StoredIntList(values, 3), "10,11,12");
    // A hundred values need more than 256 characters: all 128 are written.
    EXPECT_EQ(StoredIntList(values, 100), JoinIntList(values, 128));

    LoadTableDefs(nullptr);
    ColumnSchemeTable[1] = 90;
    for (int j = 0; j < 90; ++j) ColumnSchemeTable[kSchemeIdBase + 128 + j] = 5 + j;
    ColumnSchemeTable[2] = 2;
    ColumnSchemeTable[kSchemeFixedBase + 2] = 1;
    SaveTableDef(1);
    SaveTableDef(2);
    EXPECT_EQ(Get("TableDef3", "Id"), "0,9");
    EXPECT_EQ(Get("TableDef3", "ColWidth"), "8,8");
    EXPECT_EQ(Get("TableDef3", "FixedCol"), "1");
    EXPECT_EQ(Get("TableDef3", "ver"), "1");
    EXPECT_EQ(Get("TableDef2", "Count"), "90");
    EXPECT_GT(JoinIntList(ColumnSchemeTable + kSchemeIdBase + 128, 90).size(), 256u);
    ConfigureMgr::GetInstance()->ClearCache();
    FreeTableDefs();
    LoadTableDefs(nullptr);
    EXPECT_EQ(SchemeColumnCount(1), 90);
    EXPECT_EQ(SchemeField(1, 89), 94);
    EXPECT_EQ(SchemeColumnCount(2), 2);
    EXPECT_EQ(SchemeFixedColumns(2), 1);
}

TEST_F(ReportSchemesTest, TheFifteenRules) {
    auto block = [](const char* identity, const char* title, const STKPTR& member, uint8_t type = kBlockUserMarket,
                    int value = 0) {
        return FindBlockById(uint16_t(AddOrUpdateBlock(identity, title, {}, "", value, &member, 1, type)));
    };
    MARKETINFO& sh = g_Markets[2]->marketInfo;
    const STKPTR stock = Stk("SH", "600000");  // category 1
    struct Case {
        uint8_t marketType, typeCode;
        int scheme, rule;
    } cases[] = {
        {0, 110, 14, 4}, {0, 0x66, 12, 5}, {0, 0xCA, 13, 6}, {0, 0xCC, 7, 7}, {0, 0xCB, 8, 8}, {0, 0xCD, 8, 8},
        {6, 40, 4, 9},   {0, 40, 1, 10},   {1, 40, 0, 11},   {0, 100, 0, 11}, {2, 40, 2, 12},  {0, 0xC9, 2, 12},
        {3, 40, 3, 13},  {4, 0x82, 5, 14}, {4, 40, 11, 14},  {7, 40, 6, 15},
    };
    BLOCK* b = block("SH_B", "上证B", stock);
    for (const Case& c : cases) {
        sh.marketType = c.marketType;
        sh.categories[1].typeCode = c.typeCode;
        const SchemeChoice got = ChooseScheme(b);
        EXPECT_EQ(got.scheme, c.scheme) << int(c.marketType) << "/" << int(c.typeCode);
        EXPECT_EQ(got.rule, c.rule) << int(c.marketType) << "/" << int(c.typeCode);
    }
    sh.marketType = 0;
    sh.categories[1].typeCode = 40;
    EXPECT_EQ(ChooseScheme(block("HS300", "沪深300", stock)).scheme, 10);
    EXPECT_EQ(ChooseScheme(block("Special_1000", "特别", stock)).scheme, 15);
    EXPECT_EQ(ChooseScheme(block("OWN", "自带", stock, kBlockUserMarket, 4)).scheme, 3);
    EXPECT_EQ(ChooseScheme(block("U", "自选", stock, kBlockUser)).scheme, 6);
    EXPECT_EQ(ChooseScheme(block("SYS", "系统", stock, kBlockSystem)).scheme, 6);
    EXPECT_EQ(ChooseScheme(nullptr).scheme, 6);
    // Futures: MarketCollect ZJS picks scheme 9.
    EXPECT_EQ(ChooseScheme(block("ZJ_B", "中金", Stk("ZJ", "IF1101"))).scheme, 9);
    EXPECT_EQ(ChooseScheme(block("SQ_B", "上期", Stk("SQ", "cu1101"))).scheme, 0);
}

TEST_F(ReportSchemesTest, AColumnMoveReachesTheSchemeAndSettingAtOnce) {
    viewfix::World& w = world;
    boardfix::Board board(w);
    const STKPTR members[] = {Stk("SQ", "cu1101"), Stk("SQ", "cu1205")};
    const int sq = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, members, 2, kBlockUserMarket);
    ReportModel& m = board.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    ASSERT_EQ(m.SchemeIndex(), 0);
    ASSERT_EQ(m.ColumnField(5), 10);
    m.ColumnMoved(5, 2);
    EXPECT_EQ(m.ColumnField(2), 10);
    EXPECT_EQ(m.ColumnField(3), 1);
    EXPECT_EQ(SchemeField(0, 2), 10);
    EXPECT_EQ(Get("TableDef1", "Id"), "0,9,10,1,3,6,11,7,24,8,4,5,12,13,21,2");
    // Another futures board takes the new order when it applies the scheme.
    boardfix::Board other(w);
    FreeTableDefs();  // the other board loads what was written
    ConfigureMgr::GetInstance()->ClearCache();
    ReportModel& o = other.Open({uint16_t(sq)}, sq, Stk("SQ", "cu1101"));
    EXPECT_EQ(o.ColumnField(2), 10);
}

TEST_F(ReportSchemesTest, ColumnsOfAShownBlockAreMeasuredAndBounded) {
    world.Set(0, "TableDef1", "Count", "4");
    world.Set(0, "TableDef1", "Id", "1,25,6,200");
    world.Set(0, "TableDef1", "ColWidth", "4,10,-3,0");
    boardfix::Board board(world);
    const STKPTR member = Stk("SQ", "cu1101");
    const int sq = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, &member, 1, kBlockUserMarket);
    ReportModel& m = board.Open({uint16_t(sq)}, sq, member, false);
    ReportFontMetrics mt;
    mt.nameCharWidth = 14;
    mt.numberDigitWidth = 7;
    mt.currentRowDigitWidth = 9;
    mt.headerCharWidth = 4;
    mt.headerCharHeight = 15;
    m.SetFontMetrics(mt);
    m.Activate();
    ASSERT_EQ(m.ColumnCount(), 4);
    EXPECT_EQ(m.ColumnWidth(0), 5 / 2 * 14 + 6);   // name: (4 + 1) / 2 characters
    EXPECT_EQ(m.ColumnWidth(1), 10 * 9 + 6);       // bid: the selected row's font
    EXPECT_EQ(m.ColumnWidth(2), 8 * 7 + 6);        // a negative width: the default 8
    EXPECT_EQ(m.ColumnField(3), 3);                // no such field: the default of its place
    EXPECT_EQ(m.ColumnWidth(3), 8 * 7 + 6);        // width 0: the default 8
    EXPECT_EQ(m.DefaultRowHeight(), 21);
}

TEST_F(ReportSchemesTest, ColumnEditorCommands) {
    LoadTableDefs(nullptr);
    ColumnEditorModel ed(0, nullptr);
    ed.Load();
    ed.Show(0);
    ColumnScheme& r = ed.Record(0);
    ASSERT_EQ(r.columnCount, 16);
    EXPECT_STREQ(r.name, "未命名");
    const size_t offered = ed.Offered().size();
    EXPECT_EQ(offered, 99u - 16u);
    EXPECT_EQ(ed.Offered()[0], 14);  // the first id not in the scheme
    EXPECT_TRUE(ed.Add({0, 1}));
    EXPECT_EQ(r.columnCount, 18);
    EXPECT_EQ(r.fields[16], 14);
    EXPECT_EQ(r.widths[17], 8);
    ed.Remove({0, 17});
    EXPECT_EQ(r.columnCount, 16);
    EXPECT_EQ(r.fields[0], 9);
    ASSERT_GE(ed.Offered().size(), 2u);
    EXPECT_EQ(ed.Offered()[ed.Offered().size() - 2], 0);  // given back in selection order
    EXPECT_EQ(ed.Offered().back(), 15);
    EXPECT_EQ(SchemeColumnCount(0), 16);  // the editor works on copies
    std::vector<bool> sel(size_t(r.columnCount), false);
    sel[1] = true;
    ed.MoveUp(sel);
    EXPECT_EQ(r.fields[0], 1);
    EXPECT_TRUE(sel[0]);
    ed.MoveDown(sel);
    EXPECT_EQ(r.fields[1], 1);
    EXPECT_EQ(ed.SetWidthText(0, "0"), 1);
    EXPECT_EQ(ed.SetWidthText(0, "25"), 20);
    EXPECT_EQ(ed.SetWidthText(0, "a"), 9);
    EXPECT_EQ(ed.SetFixedText("9"), 5);
    EXPECT_EQ(ed.SetFixedText("x"), 0);
    // 恢复为初始值 then 取消: nothing reaches the table.
    ed.RestoreDefaults();
    EXPECT_EQ(ed.Record(0).fields[0], 0);
    EXPECT_EQ(SchemeField(0, 0), 0);
    // A 129th column is refused.
    r.columnCount = 127;
    EXPECT_FALSE(ed.Add({0, 1}));
    EXPECT_EQ(r.columnCount, 128);
    // OK: names and schemes written at once.
    r.columnCount = 2;
    ed.SetName("我的方案");
    ed.Store();
    EXPECT_EQ(SchemeColumnCount(0), 2);
    EXPECT_EQ(Get("TableDef1", "Name"), "我的方案");
    EXPECT_EQ(Get("TableDef1", "Count"), "2");
    // Tab 7 names some fields its own way.
    ed.Show(7);
    EXPECT_EQ(ed.FieldName(6), "现价");
    ed.Show(0);
    EXPECT_EQ(ed.FieldName(6), "最新");
}

// Saving the schemes, at shutdown or from the column editor's OK, is one write of Setting.ini
// however many schemes and keys it changes.
TEST_F(ReportSchemesTest, ASaveOfTheSchemesIsOneWriteOfSetting) {
    LoadTableDefs(nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteString(0, "Probe", "k", "1");
    const uint64_t probe = plat::GetFileCounters().syncs;
    cfg->WriteString(0, "Probe", "k", "2");
    const uint64_t oneWrite = plat::GetFileCounters().syncs - probe;
    ASSERT_GT(oneWrite, 0u);
    for (int s = 0; s < kSchemeCount; ++s) {
        ColumnSchemeTable[s] = 3 + s % 5;
        ColumnSchemeTable[kSchemeFixedBase + s] = 1;
        for (int j = 0; j < 3 + s % 5; ++j) ColumnSchemeTable[kSchemeIdBase + kSchemeColumns * s + j] = 6 + j;
    }
    uint64_t before = plat::GetFileCounters().syncs;
    SaveTableDefs();
    EXPECT_EQ(plat::GetFileCounters().syncs - before, oneWrite);
    EXPECT_EQ(Get("TableDef16", "Count"), "3");
    EXPECT_EQ(Get("TableDef9", "Id"), "6,7,8,9,10,11");
    EXPECT_EQ(Get("TableDef1", "FixedCol"), "1");

    ColumnEditorModel ed(0, nullptr);
    ed.Load();
    for (int i = 0; i < ed.SchemeCount(); ++i) {
        ed.Show(i);
        ed.SetName(("方案" + std::to_string(i)).c_str());
        ed.Record(i).columnCount = 2;
    }
    before = plat::GetFileCounters().syncs;
    ed.Store();
    EXPECT_EQ(plat::GetFileCounters().syncs - before, oneWrite);
    EXPECT_EQ(Get("TableDef12", "Name"), "方案11");
    EXPECT_EQ(Get("TableDef12", "Count"), "2");
    ConfigureMgr::GetInstance()->ClearCache();
    FreeTableDefs();
    LoadTableDefs(nullptr);
    EXPECT_EQ(SchemeColumnCount(15), 2);
}

TEST_F(ReportSchemesTest, ColumnEditorOptionBoardMode) {
    std::vector<int32_t> table(kSchemeTableValues, -1);
    table[0] = 1;
    table[kSchemeIdBase] = 6;
    table[kSchemeWidthBase] = 8;
    table[kSchemeFixedBase] = 0;
    ColumnEditorModel ed(1, table.data());
    ed.Load();
    EXPECT_EQ(ed.SchemeCount(), 1);
    EXPECT_EQ(ed.SectionName(0), "OpCTableDef");
    bool has25 = false, has50 = false;
    for (int id : ed.Offered()) has25 |= id == 25, has50 |= id == 50;
    EXPECT_TRUE(has25);
    EXPECT_FALSE(has50);
    ed.RestoreDefaults();
    EXPECT_EQ(ed.Record(0).columnCount, 11);
    EXPECT_EQ(ed.Record(0).widths[5], 6);
    ed.Store();
    EXPECT_EQ(table[0], 11);
    EXPECT_EQ(Get("OpCTableDef", "Id"), "6,10,11,7,59,30,24,25,28,26,29");
}

}  // namespace
