// The block list and the member editor: which blocks the chooser lists, new blocks with
// unique identities in the user's blocks file, the record limit, members that do not resolve
// kept in place through remove and the moves, the pinyin type-ahead, the OK checks.
#include "views/editblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "support/pagefix.h"
#include "views/modifybk.h"

namespace {

using viewfix::Stk;

// Clicks a point six pixels inside the control. The click is given no window, hence the conversion
// to screen coordinates, and the pump lets the handlers finish before the caller checks their
// effect.
void BlkedClick(vcl::TControl* c) {
    const vcl::TPoint p = c->ClientToScreen(vcl::TPoint(6, 6));
    plat::test::click(nullptr, p.x, p.y);
    plat::test::vclPump();
}

// Copies the lines out so that a test can compare the whole list, order included, in one
// expectation.
std::vector<std::string> BlkedLines(vcl::TListBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->Count(); ++i) out.push_back(box->Items()->Strings(i));
    return out;
}

// Gives the tests a blocks file of their own and records what the editor reports through its
// hooks: menu rebuilds as a count, changed and deleted blocks by id.
class BlockEditorTest : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // The contracts' names are their codes.
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < g_Markets[m]->contractCount; ++c) {
                IDS* ids = g_Markets[m]->GetIds(c);
                std::memcpy(ids->name, ids->code, sizeof ids->name);
            }
        // Cleared first so that a hook left from elsewhere cannot fire; the three set next capture
        // this fixture.
        BlockEditors() = BlockEditorHooks{};
        BlockEditors().buildUserBlockMenu = [this] { ++menuBuilds; };
        BlockEditors().blockChanged = [this](int id) { changed.push_back(id); };
        BlockEditors().blockDeleted = [this](int id) { deleted.push_back(id); };
    }
    void TearDown() override {
        // The hooks hold a pointer to this fixture, so they are dropped before the rest of the
        // teardown and before the object goes.
        BlockEditors() = BlockEditorHooks{};
        PageTest::TearDown();
    }
    // Replaces the user's blocks file and reloads the blocks from it. An empty argument leaves
    // just the version header, which means no user blocks.
    void UserFile(const std::string& sections) {
        world->tree.writeFile("user/blocks.ini", "[FileInfo]\r\nVersion=1\r\n" + sections);
        ReloadAllBlocks();
    }
    std::string UserFileText() { return world->tree.readFile("user/blocks.ini"); }
    // "新建" with the editor adding the given SQ contracts.
    void NewBlock(TEdtBlk& list, const char* name, std::vector<const char*> codes) {
        // The expectation has to be queued before the click that opens the editor. Its body runs
        // while Button3Click is still waiting for the dialog, so capturing the locals by reference
        // is fine.
        plat::test::expectModal<TModiBk>([&](TModiBk& d) {
            // This must also hold when NewBlock runs inside an open chooser, so the value is a
            // flag and not a depth of nested dialogs.
            EXPECT_EQ(ModalDialogActive, 1);
            d.Edit1->SetText(name);
            for (const char* code : codes) {
                const STKPTR c = Stk("SQ", code);
                BLKSTKPTR m{};
                m.marketIndex = c.marketIndex;
                m.categoryIndex = c.categoryIndex;
                m.contractIndex = c.contractIndex;
                d.AddMember(m);
            }
            // Confirms the editor, which runs its checks on the title and the members before the
            // dialog closes.
            d.Button5Click(nullptr);
        });
        list.Button3Click(nullptr);
    }
    int menuBuilds = 0;
    std::vector<int> changed, deleted;
};

TEST_F(BlockEditorTest, TheChooserListsBlocksByTypeAndTheHiddenListsLeaveSomeOut) {
    const STKPTR cu = Stk("SQ", "cu1101");
    AddOrUpdateBlock("M1", "上海期货", {}, "", 0, &cu, 1, kBlockUserMarket);
    AddOrUpdateBlock("Special_1000", "热点", {}, "", 0, &cu, 1, kBlockMarketFile);
    AddOrUpdateBlock("Special_77", "其他", {}, "", 0, &cu, 1, kBlockMarketFile);
    AddOrUpdateBlock("G1", "国债板块", {}, "", 0, &cu, 1, kBlockSystem);
    AddOrUpdateBlock("G2", "^行业", {}, "", 0, &cu, 1, kBlockSystem);
    AddOrUpdateBlock("U1", "自选一", {}, "", 0, &cu, 1, kBlockUser);
    AddOrUpdateBlock("X7", "七类", {}, "", 0, &cu, 1, 7);
    struct Case {
        int mode, lowest, highest;
        std::vector<std::string> lines;
        bool editButtons;
        const char* caption;
    };
    // The type range bounds the list, so X7 with type 7 is missing even from 1 to 6. Modes 1 and 2
    // show just the user's block although their range is just as wide. The caret in front of 行业 is
    // not displayed, and Special_77 is left out until the setting further down names it.
    const std::vector<Case> cases = {
        {0, 1, 6, {"上海期货", "热点", "行业", "自选一"}, false, "选择板块"},
        {0, 5, 5, {"自选一"}, false, "选择板块"},
        {1, 1, 6, {"自选一"}, true, "编辑板块"},
        {2, 1, 6, {"自选一"}, true, "编辑板块"},
    };
    for (const Case& k : cases) {
        TEdtBlk d(nullptr, k.mode, k.lowest, k.highest);
        EXPECT_EQ(BlkedLines(d.ListBox1), k.lines) << k.mode << " " << k.lowest;
        EXPECT_EQ(d.ListBox1->ItemIndex(), 0);
        EXPECT_EQ(d.Button3->Visible(), k.editButtons);
        EXPECT_EQ(d.Caption(), k.caption);
    }
    // Listed in ShowAsNormalBlock, the other market-file block shows as well.
    world->Set(4, "Parameter", "ShowAsNormalBlock", "Special_77");
    TEdtBlk d(nullptr, 0, 1, 6);
    // 热点 was listed while the setting was absent and is gone now, so the setting replaces the
    // default choice of market-file blocks and does not add to it.
    EXPECT_EQ(BlkedLines(d.ListBox1), (std::vector<std::string>{"上海期货", "其他", "行业", "自选一"}));
}

TEST_F(BlockEditorTest, NewBlocksTakeUniqueIdentitiesAndAreWrittenToTheUserFile) {
    UserFile("\r\n[一]\r\nIdentity=CustomBlk_0\r\nI1=SQ cu1101\r\n\r\n[二]\r\nIdentity=CustomBlk_1\r\nI1=SQ cu1205\r\n"
             "\r\n[三]\r\nIdentity=CustomBlk_2\r\nI1=SQ cu1205\r\n");
    TEdtBlk list(nullptr, 1, 5, 5);
    ASSERT_EQ(list.LineCount(), 3);
    NewBlock(list, "四", {"cu1101", "cu1205"});
    ASSERT_EQ(list.LineCount(), 4);
    // LineBlock gives the block id behind a line; the record is then looked up by that id, not by
    // the line number.
    const BLOCK* b = FindBlockById(list.LineBlock(3));
    ASSERT_NE(b, nullptr);
    // Numbers 0 to 2 are taken by the file, so the new block gets 3.
    EXPECT_STREQ(b->identity, "CustomBlk_3");
    EXPECT_STREQ(b->title, "四");
    EXPECT_EQ(b->memberCount, 2);
    EXPECT_EQ(b->type, kBlockUser);
    EXPECT_EQ(list.ListBox1->ItemIndex(), 3);
    EXPECT_EQ(menuBuilds, 1);
    EXPECT_NE(UserFileText().find("[四]\r\nIdentity=CustomBlk_3\r\nI1=SQ cu1101\r\nI2=SQ cu1205\r\n"), std::string::npos);
    // Delete the second, then make two more: no identity is given twice.
    list.ListBox1->SetItemIndex(1);
    const int second = list.LineBlock(1);
    // The question is answered with yes, and like any expected dialog it must be queued before the
    // click that raises it.
    plat::test::expectMessageBox(plat::test::Match(kBlockDeleteAskText, "确认"), win::IDYES);
    list.Button5Click(nullptr);
    EXPECT_EQ(deleted, std::vector<int>{second});
    EXPECT_EQ(UserFileText().find("[二]"), std::string::npos);
    NewBlock(list, "五", {"cu1101"});
    NewBlock(list, "六", {"cu1101"});
    // A set drops duplicates, so its size equals the line count exactly when no two blocks share
    // an identity.
    std::set<std::string> identities;
    for (int i = 0; i < list.LineCount(); ++i) identities.insert(FindBlockById(list.LineBlock(i))->identity);
    EXPECT_EQ(identities.size(), size_t(list.LineCount()));
    EXPECT_EQ(identities.count("CustomBlk_1"), 1u);  // the deleted one's number is free again
    // The file reads back as the list shows it.
    ReloadAllBlocks();
    const BLOCKGROUP* g = FindUserBlockGroup();
    ASSERT_NE(g, nullptr);
    // Three from the file, plus 四, minus 二, plus 五 and 六 makes five.
    EXPECT_EQ(g->blockCount, 5);
}

TEST_F(BlockEditorTest, NewIsRefusedOnlyWhenNoRecordIsFreeAndAFreedRecordIsReused) {
    UserFile("");
    // Every record in use (by blocks the list does not show).
    while (BLOCK* b = AllocBlock()) b->enabled = 0;
    // The loop above ends when AllocBlock returns null. The records it took are in use but not
    // enabled, which keeps them out of the list while they still count against the limit.
    ASSERT_EQ(g_BlockCount, kMaxBlocks);
    {
        // The inner scope destroys this dialog before a record is freed and the next dialog is
        // built.
        TEdtBlk list(nullptr, 1, 5, 5);
        plat::test::expectMessageBox(plat::test::Match(kBlockLimitText, "错误"), win::IDOK);
        list.Button3Click(nullptr);
        // No expected dialog is left over, so the limit message really was shown.
        EXPECT_TRUE(plat::test::unmetModals().empty());
    }
    // A gap is opened in the middle while g_BlockCount stays at its maximum, so the next block can
    // only go into record 500 and not behind the last one.
    g_Blocks[500].inUse = 0;
    TEdtBlk list(nullptr, 1, 5, 5);
    NewBlock(list, "新", {"cu1101"});
    ASSERT_EQ(list.LineCount(), 1);
    EXPECT_EQ(list.LineBlock(0), 500);
    EXPECT_STREQ(FindBlockById(500)->title, "新");
}

TEST_F(BlockEditorTest, ModifyKeepsUnresolvedMembersInPlaceThroughRemoveAndMoves) {
    // The second member names a contract that does not resolve here. It stands between resolving
    // ones so that every operation below has to work around it.
    UserFile("\r\n[自选]\r\nIdentity=A\r\nI1=SQ cu1101\r\nI2=SQ gone01\r\nI3=SQ cu1205\r\nI4=ZJ IF1101\r\n");
    TEdtBlk list(nullptr, 1, 5, 5);
    ASSERT_EQ(list.LineCount(), 1);
    const int id = list.LineBlock(0);
    plat::test::expectModal<TModiBk>([&](TModiBk& d) {
        // Resolving members appear by name, the other one as its market and code just as the file
        // has them.
        ASSERT_EQ(BlkedLines(d.ListBox1), (std::vector<std::string>{"cu1101", "SQ gone01", "cu1205", "IF1101"}));
        EXPECT_TRUE(d.LineIsFixed(1));
        // Move the last line up twice: it passes the kept line, which stays second.
        d.ListBox1->SetSelected(3, true);
        // The first click swaps IF1101 with cu1205 and gives cu1101, gone01, IF1101, cu1205. The
        // second swaps it with cu1101 across the fixed line, which keeps index 1.
        d.Button7Click(nullptr);
        d.Button7Click(nullptr);
        EXPECT_EQ(BlkedLines(d.ListBox1), (std::vector<std::string>{"IF1101", "SQ gone01", "cu1101", "cu1205"}));
        // The selection travels with the moved line, otherwise the second click would have moved a
        // different one.
        EXPECT_TRUE(d.ListBox1->Selected(0));
        // Down with the kept line selected too: only the resolving line moves.
        d.ListBox1->SetSelected(1, true);
        // IF1101 at index 0 trades places with cu1101 at index 2, again across the fixed line.
        d.Button8Click(nullptr);
        EXPECT_EQ(BlkedLines(d.ListBox1), (std::vector<std::string>{"cu1101", "SQ gone01", "IF1101", "cu1205"}));
        // Remove everything selected, then clear: the kept line stays.
        d.Button3Click(nullptr);
        EXPECT_EQ(BlkedLines(d.ListBox1), (std::vector<std::string>{"cu1101", "SQ gone01", "cu1205"}));
        d.Button4Click(nullptr);
        EXPECT_EQ(BlkedLines(d.ListBox1), (std::vector<std::string>{"SQ gone01"}));
        d.Button2Click(nullptr);  // nothing chosen among the candidates
        const STKPTR c = Stk("SQ", "cu1205");
        d.AddMember(BLKSTKPTR{c.marketIndex, c.categoryIndex, c.contractIndex, 0, 0, 0});
        // The same contract a second time is refused with false, and the file below has cu1205
        // once.
        EXPECT_FALSE(d.AddMember(BLKSTKPTR{c.marketIndex, c.categoryIndex, c.contractIndex, 0, 0, 0}));
        d.Button5Click(nullptr);
    });
    list.Button4Click(nullptr);
    // The hook reports the edited block exactly once, after the editor was confirmed.
    EXPECT_EQ(changed, std::vector<int>{id});
    // The members are numbered afresh from I1 without gaps, and the unresolved one is written back
    // as it was read, so an edit does not lose it.
    EXPECT_NE(UserFileText().find("[自选]\r\nIdentity=A\r\nI1=SQ gone01\r\nI2=SQ cu1205\r\n"), std::string::npos)
        << UserFileText();
}

TEST_F(BlockEditorTest, OkRefusesAnEmptyListAndATitleInUseInAnyCase) {
    UserFile("\r\n[Mine]\r\nIdentity=A\r\nI1=SQ cu1101\r\n\r\n[Other]\r\nIdentity=B\r\nI1=SQ cu1101\r\n");
    TEdtBlk list(nullptr, 1, 5, 5);
    list.ListBox1->SetItemIndex(0);
    plat::test::expectModal<TModiBk>([&](TModiBk& d) {
        // The file has the title Other, so this differs in case alone and must still count as
        // taken.
        d.Edit1->SetText("OTHER");
        plat::test::expectMessageBox(plat::test::Match("板块“OTHER”已存在", "警告"), win::IDOK);
        d.Button5Click(nullptr);
        // A result of mrNone keeps the dialog open, which is why the same dialog can be used for
        // the next check.
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        d.Button4Click(nullptr);
        // The title is still the refused OTHER, yet the message is about the missing members, so
        // the empty list is checked before the title.
        plat::test::expectMessageBox(plat::test::Match("请先选择商品。", "警告"), win::IDOK);
        d.Button5Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        // Leaves the editor without confirming; the expectations after it find no change reported
        // and the old title in place.
        BlkedClick(d.Button6);
    });
    list.Button4Click(nullptr);
    EXPECT_TRUE(changed.empty());
    EXPECT_STREQ(FindBlockById(list.LineBlock(0))->title, "Mine");
}

TEST_F(BlockEditorTest, PinyinInitialsMatchGbkCellsOnly) {
    world->Set(4, "PYLEVEL2", "Q", "\xE9\xA1");  // one level-2 character for Q
    TModiBk d(nullptr);
    // The initials of 中金所 are z, j, s. The typed text may start at any cell, so js matches, but it
    // must run without gaps, so zs fails. A dot stands for one arbitrary cell, which makes z.s
    // match. Digits match themselves, as in t11, but a text of digits alone is not treated as
    // initials.
    struct Case {
        const char* name;
        const char* text;
        bool match;
    };
    // 中 D6D0 (Z), 金 BDF0 (J), 所 CBF9 (S), 铜 CDAD (T).
    const std::vector<Case> cases = {
        {"中金所", "zj", true},
        {"中金所", "js", true},
        {"中金所", "zs", false},
        {"中金所", "z.s", true},
        {"中金所", "12", false},           // no letter
        {"铜1101", "t11", true},
        {"\xA3\xC1\xD6\xD0", "az", true},  // full-width A
        {"\xE9\xA1\xD6\xD0", "qz", true},  // the level-2 entry
        {"\xE9\xA1\xD6\xD0", "iz", false}, // I covers nothing
        {"", "z", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(d.MatchPinyinInitials(k.name, k.text, int(std::strlen(k.text))), k.match) << k.name << " " << k.text;
    // Only 21 cells count: a letter in the 21st place is reached, one in the 22nd is not.
    const std::string cells21 = std::string(20, '1') + "Z", cells22 = std::string(21, '1') + "Z";
    // In the first string 1z covers cells 20 and 21 and is still in reach; in the second the Z is
    // cell 22, so the match would need a cell that is not looked at.
    EXPECT_TRUE(d.MatchPinyinInitials(cells21.c_str(), "1z", 2));
    EXPECT_FALSE(d.MatchPinyinInitials(cells22.c_str(), "1z", 2));
}

TEST_F(BlockEditorTest, ChooseBlockReturnsThePickedIdOrMinusOne) {
    UserFile("\r\n[甲]\r\nIdentity=A\r\nI1=SQ cu1101\r\n\r\n[乙]\r\nIdentity=B\r\nI1=SQ cu1205\r\n");
    plat::test::expectModal<TEdtBlk>([](TEdtBlk& d) {
        // The caption handed to ChooseBlock replaces the one the dialog has by itself, 选择板块.
        EXPECT_EQ(d.Caption(), "加入自选板块");
        EXPECT_FALSE(d.Button3->Visible());
        d.ListBox1->SetItemIndex(1);
        // A real click on the button, so that the result comes through the dialog's own handling
        // and not from the test.
        BlkedClick(d.Button1);
    });
    const int id = ChooseBlock(nullptr, 5, 5, "加入自选板块");
    EXPECT_EQ(id, GetBlockIdByIdentity("B"));
    EXPECT_EQ(ModalDialogActive, 0);
    // Setting the result directly ends the modal loop as a cancel, without relying on a particular
    // button.
    plat::test::expectModal<TEdtBlk>([](TEdtBlk& d) { d.ModalResult = vcl::mrCancel; });
    EXPECT_EQ(ChooseBlock(nullptr, 5, 5, nullptr), -1);
}

// The chooser with the editing buttons: 新建 works inside it and 确定 (or a double click)
// returns the selected line's block; a cancel returns -1 but keeps what was created.
TEST_F(BlockEditorTest, TheEditingChooserCreatesAndChooses) {
    UserFile("\r\n[甲]\r\nIdentity=A\r\nI1=SQ cu1101\r\n\r\n[乙]\r\nIdentity=B\r\nI1=SQ cu1205\r\n");
    // Filled in while the chooser is open. EXPECT_EQ takes its arguments by reference, so the
    // value compared is the one after ChooseBlockEditing has returned.
    int created = -1;
    plat::test::expectModal<TEdtBlk>([&](TEdtBlk& d) {
        EXPECT_EQ(d.mode, 2);
        EXPECT_EQ(d.Caption(), "选择报价排板块");
        EXPECT_TRUE(d.Button3->Visible());
        EXPECT_TRUE(d.Button5->Visible());
        // Opens the member editor on top of the chooser, so two modal loops are nested here and
        // the inner one must end before the new line is counted.
        NewBlock(d, "丙", {"cu1101"});
        ASSERT_EQ(d.LineCount(), 3);
        // The new block was appended as the third line and selected, so confirming right away
        // returns it.
        created = d.LineBlock(2);
        BlkedClick(d.Button1);
    });
    EXPECT_EQ(ChooseBlockEditing(nullptr, "选择报价排板块"), created);
    EXPECT_EQ(ModalDialogActive, 0);
    EXPECT_NE(UserFileText().find("[丙]"), std::string::npos);

    plat::test::expectModal<TEdtBlk>([](TEdtBlk& d) {
        d.ListBox1->SetItemIndex(1);
        d.ListBox1DblClick(nullptr);  // chooses, does not open the member editor
    });
    EXPECT_EQ(ChooseBlockEditing(nullptr, "选择报价排板块"), GetBlockIdByIdentity("B"));
    plat::test::expectModal<TEdtBlk>([&](TEdtBlk& d) {
        NewBlock(d, "丁", {"cu1205"});
        d.ModalResult = vcl::mrCancel;
    });
    EXPECT_EQ(ChooseBlockEditing(nullptr, nullptr), -1);
    // The new block was written to the file when its editor was confirmed, so cancelling the
    // chooser afterwards does not take it back.
    EXPECT_NE(UserFileText().find("[丁]"), std::string::npos);
}

}  // namespace
