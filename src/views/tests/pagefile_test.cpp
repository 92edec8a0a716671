// Page files: a three-leaf page round trip across renumbered blocks and moved contracts, the
// upgrade of every older version from hand-built files, broken files and where they go, and
// save-as against the page list.
#include "views/pagefile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "plat/test_msgbox.h"
#include "public/guardedheap.h"
#include "win/user.h"
#include "support/viewfix.h"

namespace {

using viewfix::Stk;

// Sixty-four zero bytes, passed to BuildPageBytes where the title is not under test, so that two
// builds can differ only in what the page holds.
const char kNoTitle[64] = {};

// Bytes at offsets typed from the record tables.
struct Buf {
    // The bytes start as zero, so any field a test does not type is stored as 0 or as an empty
    // text.
    explicit Buf(size_t n) : b(n, '\0') {}
    // Copies sizeof(v) bytes, so the type given at the call sets the field width; put<uint8_t> and
    // put<int32_t> at the same offset write different amounts. memcpy is used because an offset
    // need not suit the alignment of T. Nothing checks the range: off + sizeof(v) must lie within
    // the buffer.
    template <class T>
    Buf& put(size_t off, T v) {
        std::memcpy(&b[off], &v, sizeof v);
        return *this;
    }
    // Copies the characters without a closing NUL; the zero fill ends the text. Typing a shorter
    // text over a longer one therefore leaves the old tail behind.
    Buf& str(size_t off, const char* s) {
        std::memcpy(&b[off], s, std::strlen(s));
        return *this;
    }
    // A stored contract handle takes four bytes: market, category, then the 16-bit contract index.
    // Typed at offset 2, it fills bytes 2 to 5.
    Buf& stk(size_t off, const STKPTR& s) {
        b[off] = static_cast<char>(s.marketIndex);
        b[off + 1] = static_cast<char>(s.categoryIndex);
        return put<uint16_t>(off + 2, s.contractIndex);
    }
    std::string b;
};

// Builds the 20-byte record that precedes each pane. The two child positions count from the start
// of the body, not of the file, so the first record after a top node is at 20 although it is at 96
// in the file.
std::string Node(int32_t first, int32_t second, int32_t leaf, int32_t kind, float share) {
    Buf r(20);
    r.put(0, first).put(4, second).put(8, leaf).put(12, kind).put(16, share);
    return r.b;
}

// Prefixes the 76-byte header: magic at 0, title at 8, body length at 72. The length is taken from
// the body given here, so a test that wants a size mismatch has to change the bytes afterwards.
std::string PageFileBytes(const char* magic, const std::string& body, const char* title = "") {
    Buf h(76);
    h.str(0, magic).str(8, title).put<int32_t>(72, static_cast<int32_t>(body.size()));
    return h.b + body;
}

// The smallest page: one leaf with the full share, its view record from body offset 20 and the
// pane data directly behind it.
std::string LeafBody(const std::string& view, const std::string& pane) { return Node(0, 0, 1, 0, 1.0f) + view + pane; }

// npos when equal (binary files are compared without printing them).
size_t FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    // When one string is the beginning of the other, the difference is reported at the shorter
    // length. For "ab" and "abc" that is 2.
    return a.size() == b.size() ? std::string::npos : n;
}

// A fixed field may be filled to its last byte with no NUL, so the length is bounded by the array
// size taken from its type.
template <size_t N>
std::string Text(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

class PageFileTest : public ::testing::Test {
protected:
    // The ids returned here depend on what was registered before, so the tests compare with sq and
    // zj rather than with literal numbers.
    void SetUp() override {
        sq = viewfix::MakeBlock("blk.sq", "上海期货交易所", {Stk("SQ", "cu1101"), Stk("SQ", "cu1205")});
        zj = viewfix::MakeBlock("blk.zj", "中国金融期交所", {Stk("ZJ", "IF1101")});
        world.Set(4, "Parameter", "SysBlocks", "上海期货交易所");
    }
    // The code under test gets a path relative to its own folder, while Read and Write reach the
    // same user folder through the test tree. Both take the bare file name.
    std::string Path(const char* name) { return "..\\user\\" + std::string(name); }
    std::string Read(const char* name) { return world.tree.readFile(std::string("user/") + name); }
    void Write(const char* name, const std::string& bytes) { world.tree.writeFile(std::string("user/") + name, bytes); }

    // googletest builds a new fixture object for each test, so files and settings made in one test
    // do not reach the next.
    viewfix::World world;
    int sq = -1, zj = -1;
};

// ---- round trip -------------------------------------------------------------------------------

class KLineSource : public PaneDataSource {
public:
    // Only pane 1 reports reference lines, two of them, so the saved table has both filled and
    // unfilled slots to check.
    int RefLineCount(int pane) override { return pane == 1 ? 2 : 0; }
    RefLineRaw RefLine(int pane, int j) override {
        RefLineRaw r{};
        r.bytes[0] = static_cast<uint8_t>(10 * pane + j + 1);
        return r;
    }
    float PaneRatio(int i) override { return 0.1f * static_cast<float>(i + 1); }
    // The two entries differ in each value. The 7 and the 42 occur in the first one alone, so
    // finding them after loading shows which entry they were taken from.
    std::vector<Overlay> Overlays() override {
        return {{Stk("ZJ", "IF1101"), false, 7, 42}, {Stk("SH", "600000"), true, 1, 0}};
    }
    std::vector<std::string> MainPaneIndicators() override { return {"MA", "EMA"}; }
    bool InfoPanelVisible() override { return true; }
};

// Makes a leaf ready to hang into a tree. The parent pointer does not own anything; the caller has
// to store the result in that parent's first or second.
std::unique_ptr<PaneNode> MakeLeaf(PaneNode* parent, int kind, float share, VIEW_ATTR_15 a) {
    auto n = std::make_unique<PaneNode>();
    n->parent = parent;
    n->leaf = true;
    n->splitKind = kind;
    n->share = share;
    n->attr = a;
    n->paneData = std::make_unique<MVCDATA_17>();
    return n;
}

// The tree is a board on the left with 0.4 of the width, and on the right a node with 0.6 that
// stacks a K-line view over a trend view, half each. The page keeps a plain pointer to the source,
// which must outlive it.
void BuildThreeLeafPage(PageModel& page, int sq, int zj, KLineSource* source) {
    auto top = std::make_unique<PaneNode>();
    top->parent = &page.root;
    top->splitKind = 1;
    top->share = 1.0f;
    VIEW_ATTR_15 board;
    FillDefaultViewAttr(kViewBoard, board);
    board.tabCount = 2;
    // The tabs are put in the opposite order to that in which SetUp made the blocks, so a load
    // that returned them in registration order would fail.
    board.tabBlocks[0] = static_cast<uint16_t>(zj);
    board.tabBlocks[1] = static_cast<uint16_t>(sq);
    board.contract = StkRaw::From(Stk("SQ", "cu1205"));
    board.currentBlock = sq;
    top->first = MakeLeaf(top.get(), 1, 0.4f, board);
    auto right = std::make_unique<PaneNode>();
    right->parent = top.get();
    right->splitKind = 2;
    right->share = 0.6f;
    VIEW_ATTR_15 kline;
    FillDefaultViewAttr(kViewKLine, kline);
    kline.contract = StkRaw::From(Stk("ZJ", "IF1102"));
    right->first = MakeLeaf(right.get(), 3, 0.5f, kline);
    right->first->source = source;
    // Of the three leaves, this one alone is linked and has a source; its pane data is what the
    // round trip inspects in detail.
    right->first->linked = true;
    VIEW_ATTR_15 trend;
    FillDefaultViewAttr(kViewTrend, trend);
    trend.paneCount = 2;
    trend.contract = StkRaw::From(Stk("SQ", "cu1101"));
    right->second = MakeLeaf(right.get(), 4, 0.5f, trend);
    // Moving the pointer does not move the node, so the parent pointers already stored in its two
    // leaves stay valid.
    top->second = std::move(right);
    page.root.first = std::move(top);
}

TEST_F(PageFileTest, RoundTripAcrossRenumberedBlocksAndMovedContracts) {
    ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    KLineSource source;
    {
        // The first page lives in its own scope and is destroyed before the blocks and markets it
        // refers to are cleared below.
        PageModel page;
        BuildThreeLeafPage(page, sq, zj, &source);
        page.pagePath = Path("zqpage0.ppg");
        ASSERT_TRUE(page.SavePage(0));
    }
    const std::string first = Read("zqpage0.ppg");
    int32_t body;
    std::memcpy(&body, &first[72], 4);
    // The length at offset 72 counts the body without the 76 header bytes.
    EXPECT_EQ(static_cast<size_t>(body) + 76, first.size());
    EXPECT_EQ(first.compare(0, 8, "zqpage17"), 0);

    // New ids for the same identities, contracts at other indexes.
    ClearBlocks();
    DestroyAllMarkets();
    viewfix::InstallMarkets(true);
    // Two filler blocks go in first and the known ones follow in reversed order, so an id read
    // straight from the file would no longer name the same block.
    viewfix::MakeBlock("blk.other", "其他", {});
    viewfix::MakeBlock("blk.other2", "其他二", {});
    const int zj2 = viewfix::MakeBlock("blk.zj", "中国金融期交所", {Stk("ZJ", "IF1101")});
    // This block now holds one contract instead of two; its tab must still be found, since the
    // lookup goes by the block's identity and not by its contents.
    const int sq2 = viewfix::MakeBlock("blk.sq", "上海期货交易所", {Stk("SQ", "cu1101")});
    // Guards the premise of the test: with an unchanged id, a loader that trusted the stored
    // number would pass as well.
    ASSERT_NE(zj2, zj);

    PageModel page;
    ASSERT_EQ(page.LoadPageFile(Path("zqpage0.ppg")), PageLoadResult::Loaded);
    std::vector<PaneNode*> panes = page.Panes();
    ASSERT_EQ(panes.size(), 3u);
    EXPECT_EQ(page.activePane, panes[0]);
    const PaneNode& b = *panes[0];
    EXPECT_EQ(b.attr.kind, kViewBoard);
    ASSERT_EQ(b.attr.tabCount, 2);
    // The file was written with the old id of this block; the new one can come only from the
    // identity text stored beside it.
    EXPECT_EQ(b.attr.tabBlocks[0], zj2);
    EXPECT_EQ(b.attr.tabBlocks[1], sq2);
    EXPECT_EQ(b.paneData->tabIds[0], zj2);
    EXPECT_EQ(b.attr.contract.contractIndex, Stk("SQ", "cu1205").contractIndex);
    // The board has 0.4 of a page 1000 wide.
    EXPECT_EQ(b.rect.width, 400);
    const PaneNode& k = *panes[1];
    EXPECT_EQ(k.attr.kind, kViewKLine);
    EXPECT_EQ(k.attr.contract.contractIndex, Stk("ZJ", "IF1102").contractIndex);
    EXPECT_TRUE(k.linked);
    const MVCDATA_17& d = *k.paneData;
    EXPECT_EQ(d.overlays[0].contractIndex, Stk("ZJ", "IF1101").contractIndex);
    EXPECT_EQ(d.overlays[1].marketIndex, 2);
    // Two overlays were delivered, so the third slot has to hold the end mark.
    EXPECT_TRUE(d.overlays[2].IsTerminator());
    EXPECT_EQ(Text(d.overlayTexts[1]), "SH 600000");
    EXPECT_EQ(Text(d.mainIndicators[1]), "EMA");
    // The list of main indicators ends with an empty text after "MA" and "EMA".
    EXPECT_EQ(d.mainIndicators[2][0], 0);
    EXPECT_EQ(d.refLines[1][1].bytes[0], 12);
    // The first slot behind the two delivered lines is marked with 0xFF at byte 8; the source
    // leaves that byte 0 in a real line.
    EXPECT_EQ(d.refLines[1][2].bytes[8], 0xFF);
    EXPECT_FLOAT_EQ(d.paneShares[1], 0.2f);
    EXPECT_EQ(d.overlaySetting, 42);
    EXPECT_EQ(d.overlayWithoutIndicator, 1);
    EXPECT_EQ(d.overlayByte, 7);
    EXPECT_EQ(d.infoPanelShown, 1);
    // The K-line view begins where the board ends, at 400, and gets half of the 800 page height;
    // the trend view below it starts at 400.
    EXPECT_EQ(k.rect.left, 400);
    EXPECT_EQ(k.rect.height, 400);
    EXPECT_EQ(panes[2]->rect.top, 400);
    EXPECT_EQ(panes[2]->attr.kind, kViewTrend);

    // Saved again: the same identity and contract texts, and stable from then on.
    page.pagePath = Path("zqpage1.ppg");
    ASSERT_TRUE(page.SavePage(0));
    const std::string second = Read("zqpage1.ppg");
    ASSERT_EQ(second.size(), first.size());
    const size_t leaf0 = 76 + 20 + 20;  // top record, then the board's record
    // Offset 660 is where the identity texts begin: 64 of 32 bytes up to 2708, then the 32-byte
    // contract text, which ends the record at 2740. The bytes before 660 include ids and handles
    // and may differ after the renumbering, so they are left out.
    EXPECT_EQ(second.compare(leaf0 + 660, 2080, first, leaf0 + 660, 2080), 0);
    PageModel again;
    ASSERT_EQ(again.LoadPageFile(Path("zqpage1.ppg")), PageLoadResult::Loaded);
    again.pagePath = Path("zqpage2.ppg");
    ASSERT_TRUE(again.SavePage(0));
    // The blocks and markets did not change between these two saves, so here the whole file must
    // match, ids and handles included.
    EXPECT_EQ(FirstDifference(Read("zqpage2.ppg"), second), std::string::npos);
}

TEST_F(PageFileTest, SavingALongerFileInPlaceWritesExactlyThePage) {
    PageModel page;
    // Loading a file that does not exist leaves a usable default page, which several tests take as
    // their source of valid bytes.
    page.LoadPageFile(Path("missing.ppg"));
    ASSERT_EQ(page.pagePath, "Default");
    char title[64] = "我的页面";
    std::string bytes = page.BuildPageBytes(title);
    // The 5000 extra bytes lie behind the last record, where no node points. PageFileBytes counts
    // them in the body length, so the size check passes and the file loads.
    std::string padded = bytes.substr(76) + std::string(5000, '\x5A');
    Write("zqpage5.ppg", PageFileBytes("zqpage17", padded, "我的页面"));
    PageModel loaded;
    ASSERT_EQ(loaded.LoadPageFile(Path("zqpage5.ppg")), PageLoadResult::Loaded);
    // Built before saving, from the loaded page itself, so the comparison covers what the save
    // wrote and not what the load may have adjusted.
    const std::string expected = loaded.BuildPageBytes(title);
    ASSERT_TRUE(loaded.SavePage(0));
    const std::string after = Read("zqpage5.ppg");
    // The file must shrink by the 5000 bytes. Writing the new bytes over the old ones without
    // cutting the file would leave the tail in place.
    EXPECT_EQ(after.size(), bytes.size());
    EXPECT_EQ(FirstDifference(after, expected), std::string::npos);
    // compare sets eight bytes of the file against the whole literal, so it matches only when the
    // four characters take two bytes each in the execution character set.
    EXPECT_EQ(after.compare(8, 8, "我的页面"), 0);
}

// ---- upgrades ---------------------------------------------------------------------------------

struct UpgradeFixture : PageFileTest {
    // The base SetUp runs first because it makes the blocks the records name. The two settings are
    // markers: when 0x1234 or this address turns up in a record, the value came from the
    // configuration and not from the file.
    void SetUp() override {
        PageFileTest::SetUp();
        world.Set(6, "UI", "Property", "4660");  // 0x1234
        world.Set(6, "News", "WebURL1", "http://configured/");
    }
    // Loads a page of one leaf and returns that leaf. The reference points into the member page,
    // which the next call replaces, so a test must finish reading one result before it loads
    // another.
    const PaneNode& LoadOne(int version, const std::string& view, const std::string& pane) {
        // Six letters, two digits and the NUL make nine bytes; version 5 becomes "zqpage05".
        char magic[9];
        std::snprintf(magic, sizeof magic, "zqpage%02d", version);
        Write("old.ppg", PageFileBytes(magic, LeafBody(view, pane)));
        page = std::make_unique<PageModel>();
        EXPECT_EQ(page->LoadPageFile(Path("old.ppg")), PageLoadResult::Loaded) << version;
        // at() throws when the page has no pane, so a failed load ends the test instead of reading
        // past an empty list.
        return *page->Panes().at(0);
    }
    std::unique_ptr<PageModel> page;
};

TEST_F(UpgradeFixture, Version5BoardAndChart) {
    Buf v(268);
    // Three columns are announced at offset 8 and their fields are single bytes from 20 on, so
    // offset 22 is the third field, expected below as columnFields[2].
    v.put<int16_t>(0, kViewBoard).stk(2, Stk("SQ", "cu1205")).put<int32_t>(8, 3).put<uint8_t>(22, 6);
    // Tab ids are 32 bits wide in this version, hence the step of four from 92 to 96.
    v.put<int32_t>(84, 2).put<int32_t>(92, sq).put<int32_t>(96, zj).put<int32_t>(160, 1);
    Buf p(3752);
    // Offset 3746 is the link flag, and the overlay handles start at 380 with four bytes each,
    // which puts the second one at 384.
    p.put<int32_t>(72, 3).put<uint8_t>(3744 + 2, 1).stk(380, Stk("ZJ", "IF1101"));
    p.b[384] = '\xFF';  // second overlay: terminator
    const PaneNode& n = LoadOne(5, v.b, p.b);
    EXPECT_EQ(n.attr.kindParam, -1);
    EXPECT_EQ(n.attr.zoomStep, 1);
    EXPECT_EQ(n.attr.columnCount, 3);
    EXPECT_EQ(n.attr.columnFields[2], 6);
    EXPECT_EQ(n.attr.tabCount, 2);            // no names in version 5: the ids stay
    EXPECT_EQ(n.attr.tabBlocks[1], zj);
    EXPECT_EQ(n.attr.property, 0x1234u);
    EXPECT_STREQ(n.attr.webUrl, "http://configured/");
    EXPECT_EQ(n.paneData->columnCount, 3);
    EXPECT_TRUE(n.linked);
    EXPECT_EQ(n.paneData->overlays[0].contractIndex, Stk("ZJ", "IF1101").contractIndex);
    EXPECT_EQ(Text(n.paneData->overlayTexts[0]), "ZJ IF1101");  // texts made from the handles
    // The version 5 pane data ends at 3752, just where version 7 begins its pane shares, so there
    // is nothing to read and the share stays 0.
    EXPECT_EQ(n.paneData->paneShares[0], 0.0f);
    EXPECT_EQ(n.paneData->property, 0x1234u);

    // The buffer is reused, so the two tab ids typed for the board are still in it; the chart view
    // must drop them all the same.
    v.put<int16_t>(0, kViewKLine).put<int32_t>(160, 2).str(164, "K").str(180, "VOL");
    const PaneNode& k = LoadOne(5, v.b, p.b);
    EXPECT_EQ(k.attr.kindParam, 1);
    EXPECT_EQ(k.attr.zoomStep, 1);
    EXPECT_EQ(k.attr.paneCount, 2);
    EXPECT_EQ(Text(k.attr.paneIndicators[1]), "VOL");
    EXPECT_EQ(k.attr.tabBlocks[0], 0);  // chart views hand over no paging list
}

TEST_F(UpgradeFixture, Version7NamesOnlyForRankingAndBoards) {
    Buf v(524);
    // The stored id and the stored name disagree on purpose: 77 stands for no block made here,
    // while the name is that of zj. The result shows which of the two was used.
    v.put<int16_t>(0, kViewKLine).put<int32_t>(84, 1).put<int32_t>(92, 77).str(268, "中国金融期交所");
    Buf p(3776);
    p.put<float>(3752, 0.25f);
    VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
    // The upgrade is called directly because a full load clears the tabs of a K-line view and
    // would hide whether the stored id survived.
    UpgradeViewRecord(7, reinterpret_cast<const uint8_t*>(v.b.data()), a);
    EXPECT_EQ(a.tabBlocks[0], 77);  // a K-line view keeps its stored ids
    // The same target record is used again for each kind, so the id 77 left by the call above has
    // to be overwritten.
    for (int16_t kind : {kViewBoard, kViewRanking, kViewOptionBoard}) {
        v.put<int16_t>(0, kind);
        UpgradeViewRecord(7, reinterpret_cast<const uint8_t*>(v.b.data()), a);
        EXPECT_EQ(a.tabCount, 1) << kind;
        EXPECT_EQ(a.tabBlocks[0], zj) << kind;
    }
    // The loop leaves the option board as the kind; the full load below is meant to check a board.
    v.put<int16_t>(0, kViewBoard);
    const PaneNode& n = LoadOne(7, v.b, p.b);
    EXPECT_EQ(n.attr.tabBlocks[0], zj);
    EXPECT_FLOAT_EQ(n.paneData->paneShares[0], 0.25f);
}

TEST_F(UpgradeFixture, Version8ForcesBoardKindParamVersion9Keeps) {
    Buf v(532);
    v.put<int16_t>(0, kViewBoard).put<int32_t>(268, 4).put<int32_t>(272, 5).put<int32_t>(84, 2);
    // The second name belongs to no block. Its tab is dropped and the count falls from 2 to 1,
    // rather than leaving a hole in the list.
    v.str(276, "上海期货交易所").str(292, "无此板块");
    Buf p(3784);
    const PaneNode& n8 = LoadOne(8, v.b, p.b);
    EXPECT_EQ(n8.attr.kindParam, -1);
    EXPECT_EQ(n8.attr.zoomStep, 4);
    EXPECT_EQ(n8.attr.tabCount, 1);
    EXPECT_EQ(n8.attr.tabBlocks[0], sq);
    // The same bytes under another magic: only the version decides whether the stored 5 is kept or
    // replaced by -1.
    const PaneNode& n9 = LoadOne(9, v.b, p.b);
    EXPECT_EQ(n9.attr.kindParam, 5);
}

TEST_F(UpgradeFixture, Version10ContractTexts) {
    struct Case {
        const char* text;
        uint16_t expectIndex;
        uint8_t expectMarket;
    };
    // The stored handle is in another market than the texts name, so a result that mixes the
    // market of one with the index of the other is noticed.
    const STKPTR stored = Stk("SQ", "cu1205");
    // The first two texts are found, in either case of letters. A missing space, an unknown market
    // and an unknown contract each fall back to the whole stored handle.
    const Case cases[] = {{"ZJ IF1102", Stk("ZJ", "IF1102").contractIndex, 1},
                          {"zj if1102", Stk("ZJ", "IF1102").contractIndex, 1},
                          {"ZJIF1102", stored.contractIndex, 0},
                          {"XX IF1102", stored.contractIndex, 0},
                          {"ZJ NOPE", stored.contractIndex, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Buf v(564);
        v.put<int16_t>(0, kViewTrend).stk(2, stored).str(532, c.text);
        Buf p(4040);
        // The overlay texts are 32 bytes apart. The third one names a real contract but stands
        // behind one that does not, so it must not be taken.
        p.str(3784, "SH 600000").str(3816, "SQ nope").str(3848, "SQ cu1101");
        const PaneNode& n = LoadOne(10, v.b, p.b);
        EXPECT_EQ(n.attr.contract.marketIndex, c.expectMarket);
        EXPECT_EQ(n.attr.contract.contractIndex, c.expectIndex);
        EXPECT_EQ(n.paneData->overlays[0].marketIndex, 2);
        EXPECT_TRUE(n.paneData->overlays[1].IsTerminator());  // the walk stops at the first miss
    }
}

TEST_F(UpgradeFixture, Version11To14) {
    // 11: no tab name found: one tab of id 0; pane data taken as MVCDATA_12.
    Buf v11(1396);
    // From version 11 on the tab ids are 16 bits wide. Neither name matches a block, and the
    // stored id 9 must not come through in their place.
    v11.put<int16_t>(0, kViewBoard).put<int32_t>(84, 2).put<uint16_t>(92, 9).str(340, "甲").str(356, "乙");
    v11.put<int32_t>(336, 7).str(1364, "SQ cu1101");
    Buf p12(4128);
    // The property at 4120 belongs to the pane data; it is kept even though the view's own
    // property is taken from the configuration for this version.
    p12.put<int32_t>(136, 5).str(3832, "ZJ IF1101").put<uint32_t>(4120, 0x55u);
    const PaneNode& n11 = LoadOne(11, v11.b, p12.b);
    EXPECT_EQ(n11.attr.tabCount, 1);
    EXPECT_EQ(n11.attr.tabBlocks[0], 0);
    EXPECT_EQ(n11.attr.kindParam, 7);
    EXPECT_EQ(n11.attr.contract.contractIndex, Stk("SQ", "cu1101").contractIndex);
    EXPECT_EQ(n11.attr.property, 0x1234u);  // below 12: from the configuration
    EXPECT_EQ(n11.paneData->columnCount, 5);
    EXPECT_EQ(n11.paneData->overlays[0].marketIndex, 1);
    EXPECT_EQ(n11.paneData->property, 0x55u);

    // 12: the stored property stays.
    Buf v12(1432);
    // Version 12 has the property at 372, so the names start at 376 instead of 340, where version
    // 11 has them.
    v12.put<int16_t>(0, kViewRanking).put<int32_t>(84, 1).put<uint32_t>(372, 0x8001u).str(376, "中国金融期交所");
    v12.put<uint8_t>(340, 3);
    const PaneNode& n12 = LoadOne(12, v12.b, p12.b);
    EXPECT_EQ(n12.attr.property, 0x8001u);
    EXPECT_EQ(n12.attr.tabBlocks[0], zj);
    EXPECT_EQ(n12.attr.detailItems[0], 3);
    EXPECT_STREQ(n12.attr.webUrl, "http://configured/");

    // 13: the stored web address is replaced by the configured one.
    Buf v13(1560);
    // The 128 bytes for the web address at 376 push the contract text from 1400 to 1528 and the
    // record size from 1432 to 1560.
    v13.put<int16_t>(0, kViewNews).str(376, "http://stored/").str(1528, "ZJ IF1101");
    const PaneNode& n13 = LoadOne(13, v13.b, p12.b);
    EXPECT_STREQ(n13.attr.webUrl, "http://configured/");
    EXPECT_EQ(n13.attr.contract.marketIndex, 1);

    // 14: only the embedded version-13 record counts.
    Buf v14(2128);
    // The filler makes any field read from the first 568 bytes show up as a wrong value; 568 +
    // 1560 gives the full 2128.
    std::memset(&v14.b[0], 0x7A, 568);
    std::memcpy(&v14.b[568], v13.b.data(), 1560);
    const PaneNode& n14 = LoadOne(14, v14.b, p12.b);
    EXPECT_EQ(n14.attr.kind, kViewNews);
    EXPECT_STREQ(n14.attr.webUrl, "http://configured/");
    EXPECT_EQ(n14.attr.contract.marketIndex, 1);
}

TEST_F(UpgradeFixture, Version15And16) {
    for (int version : {15, 16}) {
        SCOPED_TRACE(version);
        Buf v(1716);
        // Counts beyond the arrays: 200 columns, 300 fixed columns and 1000 tabs. The loader must
        // bring them into range before it uses them as loop limits.
        v.put<int16_t>(0, kViewBoard).put<int32_t>(8, 200).put<int32_t>(12, 300).put<int32_t>(148, 1000);
        v.put<int32_t>(396, -1).put<uint32_t>(528, 0x4000u).str(532, "http://own/");
        v.str(660, "中国金融期交所").str(676, "上海期货交易所").str(1684, "SQ cu1205");
        Buf p(4160);
        // Offset 0 of the pane data is its own tab count. The 300 typed there must give way to the
        // two tabs found for the view.
        p.put<int32_t>(0, 300).put<uint32_t>(4152, 0x77u).str(3896, "SH 000001");
        const PaneNode& n = LoadOne(version, v.b, p.b);
        EXPECT_STREQ(n.attr.webUrl, "http://own/");
        EXPECT_EQ(n.attr.property, 0x4000u);
        EXPECT_EQ(n.attr.columnCount, 128);    // clamped
        EXPECT_EQ(n.attr.fixedColumns, 128);
        EXPECT_EQ(n.attr.tabCount, 2);         // the names of slots below 64 only
        EXPECT_EQ(n.attr.tabBlocks[0], zj);
        EXPECT_EQ(n.attr.tabBlocks[1], sq);
        EXPECT_EQ(n.attr.contract.contractIndex, Stk("SQ", "cu1205").contractIndex);
        EXPECT_EQ(n.paneData->tabCount, 2);    // the board's pane data takes the attributes' tabs
        EXPECT_EQ(n.paneData->property, 0x77u);
        EXPECT_EQ(n.paneData->overlays[0].marketIndex, 2);
    }
}

// Every view kind through versions 8 to 16: the kinds that look their tabs up by name, the chart
// and F10 kinds whose tabs are cleared for the view, the news view that keeps its stored ids,
// the kinds that become empty panes; kindParam of a version-8 board, the contract text from 10
// on, the configured property below 12 and the configured web address below 15.
struct StoredLayout {
    int version;
    size_t viewBytes, paneBytes, base;                       // base: where the read record starts
    size_t tabCount, tabBlocks;
    bool wideIds;                                            // 32-bit tab ids (versions 8 to 10)
    // These offsets count from base, so version 14 can carry the same numbers as version 13 and
    // differ only in its base of 568.
    size_t paneCount, indicators, zoomStep, kindParam, names;
    // Zero can serve as the mark for "none" because offset 0 of a record holds the view kind.
    size_t text, property, webUrl;                           // 0: the version has none
    // This offset counts from the start of the pane data; base is not added to it.
    size_t linkFlag;                                         // in the pane data
};

// One row for each version from 8 to 16. The sizes must be exact, because the loader is given a
// body of just these records, and a wrong offset here would type a value into a neighbouring
// field.
const StoredLayout kStoredLayouts[] = {
    {8, 532, 3784, 0, 84, 92, true, 160, 164, 268, 272, 276, 0, 0, 0, 3746},
    {9, 532, 3784, 0, 84, 92, true, 160, 164, 268, 272, 276, 0, 0, 0, 3746},
    {10, 564, 4040, 0, 84, 92, true, 160, 164, 268, 272, 276, 532, 0, 0, 3746},
    {11, 1396, 4128, 0, 84, 92, false, 224, 228, 332, 336, 340, 1364, 0, 0, 3810},
    {12, 1432, 4128, 0, 84, 92, false, 224, 228, 332, 336, 376, 1400, 372, 0, 3810},
    {13, 1560, 4128, 0, 84, 92, false, 224, 228, 332, 336, 504, 1528, 372, 376, 3810},
    {14, 2128, 4128, 568, 84, 92, false, 224, 228, 332, 336, 504, 1528, 372, 376, 3810},
    {15, 1716, 4160, 0, 148, 156, false, 284, 288, 392, 396, 660, 1684, 528, 532, 3874},
    {16, 1716, 4160, 0, 148, 156, false, 284, 288, 392, 396, 660, 1684, 528, 532, 3874},
};

TEST_F(UpgradeFixture, EveryViewKindFromVersions8To16) {
    // The last three values are kinds the loader does not know; they must end as empty panes.
    const int16_t kinds[] = {kViewTrend, kViewKLine, kViewRanking, kViewBoard, kViewNews,
                             kViewF10,   kViewOptionBoard, 0,       0x2005,     0x3000};
    // The stored handle and the text name different contracts, so each version shows which of them
    // it used.
    const STKPTR stored = Stk("SQ", "cu1205");
    const STKPTR byText = Stk("ZJ", "IF1102");
    for (const StoredLayout& L : kStoredLayouts) {
        for (int16_t kind : kinds) {
            SCOPED_TRACE(testing::Message() << "version " << L.version << " kind 0x" << std::hex << kind);
            Buf v(L.viewBytes);
            if (L.base) std::memset(&v.b[0], 0x7A, L.base);  // version 14: not read
            const size_t o = L.base;
            // Both the typed ids 77 and 78 and the names of two real blocks go into each record;
            // which pair comes out depends on the kind alone.
            v.put<int16_t>(o, kind).stk(o + 2, stored).put<int32_t>(o + L.tabCount, 2);
            if (L.wideIds) v.put<int32_t>(o + L.tabBlocks, 77).put<int32_t>(o + L.tabBlocks + 4, 78);
            else v.put<uint16_t>(o + L.tabBlocks, 77).put<uint16_t>(o + L.tabBlocks + 2, 78);
            v.put<int32_t>(o + L.paneCount, 2).str(o + L.indicators, "K").str(o + L.indicators + 16, "VOL");
            v.put<int32_t>(o + L.zoomStep, 4).put<int32_t>(o + L.kindParam, 5);
            v.str(o + L.names, "中国金融期交所").str(o + L.names + 16, "上海期货交易所");
            if (L.text) v.str(o + L.text, "ZJ IF1102");
            if (L.property) v.put<uint32_t>(o + L.property, 0x8001u);
            if (L.webUrl) v.str(o + L.webUrl, "http://own/");
            Buf p(L.paneBytes);
            // The flag is set for each kind, so the unknown kinds below show that it is not taken
            // over along with the rest.
            p.put<uint8_t>(L.linkFlag, 1);

            const PaneNode& n = LoadOne(L.version, v.b, p.b);
            const bool known = kind != 0 && kind != 0x2005 && kind != 0x3000;
            if (!known) {
                EXPECT_EQ(n.attr.kind, 0);
                EXPECT_EQ(n.paneData, nullptr);
                EXPECT_FALSE(n.linked);
                // An empty pane has no pane data, so the remaining checks would follow a null
                // pointer.
                continue;
            }
            EXPECT_EQ(n.attr.kind, kind);
            ASSERT_NE(n.paneData, nullptr);
            EXPECT_TRUE(n.linked);
            EXPECT_EQ(n.attr.tabCount, 2);
            // Three outcomes are possible: ids looked up by name, ids cleared to 0, or the stored
            // 77 and 78 left as they are, which here is the news view.
            const bool byName = kind == kViewRanking || kind == kViewBoard || kind == kViewOptionBoard;
            const bool cleared = kind == kViewTrend || kind == kViewKLine || kind == kViewF10;
            const int first = byName ? zj : cleared ? 0 : 77;
            const int second = byName ? sq : cleared ? 0 : 78;
            EXPECT_EQ(n.attr.tabBlocks[0], first);
            EXPECT_EQ(n.attr.tabBlocks[1], second);
            if (cleared) {
                bool allZero = true;
                // The whole array is checked, not just the two typed slots, because the count of 2
                // stays even when the ids are cleared.
                for (uint16_t id : n.attr.tabBlocks) allZero = allZero && id == 0;
                EXPECT_TRUE(allZero);  // no paging list is handed over
            }
            if (kind == kViewBoard) {
                EXPECT_EQ(n.paneData->tabCount, 2);
                EXPECT_EQ(n.paneData->tabIds[0], zj);
                EXPECT_EQ(n.paneData->tabIds[1], sq);
            }
            EXPECT_EQ(n.attr.kindParam, L.version == 8 && kind == kViewBoard ? -1 : 5);
            EXPECT_EQ(n.attr.zoomStep, 4);
            EXPECT_EQ(n.attr.paneCount, 2);
            EXPECT_EQ(Text(n.attr.paneIndicators[1]), "VOL");
            const STKPTR& c = L.text ? byText : stored;
            EXPECT_EQ(n.attr.contract.marketIndex, c.marketIndex);
            EXPECT_EQ(n.attr.contract.contractIndex, c.contractIndex);
            EXPECT_EQ(n.attr.property, L.property ? 0x8001u : 0x1234u);
            // Versions 13 and 14 do store an address, and it was typed above, yet the configured
            // one is expected for them; from version 15 the stored one wins.
            EXPECT_STREQ(n.attr.webUrl, L.version >= 15 ? "http://own/" : "http://configured/");
        }
    }
}

// A version-17 page typed byte by byte: a K-line view on the left quarter and a quote board on
// the right, their tabs and overlays found by identity and text, the stored handles ignored
// where a text names the contract, the reserved bytes of the pane data not taken over.
TEST_F(UpgradeFixture, HandBuiltVersion17Page) {
    // One leaf takes 20 + 2740 + 6208 = 8968 bytes: node record, view record and pane data.
    const size_t leaf = 20 + 2740 + 6208;
    // Both views start with the same stored handle. The K-line view also gets a contract text and
    // the board does not, so the pair shows when the handle counts.
    auto view = [](int16_t kind) {
        Buf v(2740);
        v.put<int16_t>(0, kind).put<uint8_t>(2, 1).put<uint8_t>(3, 0).put<uint16_t>(4, 1);  // stored: ZJ IF1102
        return v;
    };
    Buf kv = view(kViewKLine);
    // Two tabs are announced with the stored id 999; of the two identity texts, 32 bytes apart,
    // only the first names an existing block.
    kv.put<int32_t>(148, 2).put<uint16_t>(156, 999).str(660, "blk.zj").str(692, "blk.none");
    kv.put<int32_t>(284, 2).str(288, "K").str(304, "MACD").put<uint8_t>(384, 5).put<int32_t>(392, 3);
    kv.put<int32_t>(396, 1).put<uint32_t>(528, 0x99u).str(532, "http://x/").str(2708, "sq CU1205");
    Buf kp(6208);
    kp.put<int32_t>(280, 2).str(284, "K").str(300, "MACD").str(380, "MA");
    // This handle contradicts the overlay text typed at 3896 below, which has to win.
    kp.put<uint8_t>(508, 2).put<uint8_t>(509, 0).put<uint16_t>(510, 1);  // stored handle: SH 600000
    kp.put<uint8_t>(3874, 1).put<float>(3876, 0.6f).str(3896, "ZJ IF1101").str(3928, "SQ nope");
    // The pane data brings one tab of its own, with its identity text at 4160. A chart keeps this
    // list even though the tabs in its view record are cleared.
    kp.put<uint32_t>(4152, 0x55u).put<uint8_t>(4156, 0xAB).put<int32_t>(0, 1).str(4160, "blk.sq");
    Buf bv = view(kViewBoard);
    bv.put<int32_t>(8, 3).put<int32_t>(12, 1).put<int32_t>(16, 6).put<uint8_t>(20, 0).put<uint8_t>(21, 1);
    bv.put<uint8_t>(22, 6).put<int32_t>(148, 2).str(660, "blk.sq").str(692, "blk.zj").put<int32_t>(396, 7);
    Buf bp(6208);
    bp.put<int32_t>(136, 3);
    // Top node (left-right split, share 1), then the two leaves.
    const std::string body = Node(20, static_cast<int32_t>(20 + leaf), 0, 1, 1.0f) + Node(0, 0, 1, 1, 0.25f) +
                             kv.b + kp.b + Node(0, 0, 1, 2, 0.75f) + bv.b + bp.b;
    Write("v17.ppg", PageFileBytes("zqpage17", body, "手工页面"));

    PageModel page;
    ASSERT_EQ(page.LoadPageFile(Path("v17.ppg")), PageLoadResult::Loaded);
    const std::vector<PaneNode*> panes = page.Panes();
    ASSERT_EQ(panes.size(), 2u);
    const PaneNode& k = *panes[0];
    EXPECT_EQ(k.rect.left, 0);
    // A quarter of the page width of 1000; the board then starts at 250 and takes the other 750.
    EXPECT_EQ(k.rect.width, 250);
    EXPECT_EQ(k.rect.height, 800);
    EXPECT_EQ(k.attr.kind, kViewKLine);
    EXPECT_EQ(k.attr.contract.marketIndex, 0);  // the text, in any case, over the stored handle
    EXPECT_EQ(k.attr.contract.contractIndex, Stk("SQ", "cu1205").contractIndex);
    EXPECT_EQ(k.attr.tabCount, 1);              // one identity of two found
    EXPECT_EQ(k.attr.tabBlocks[0], 0);          // and cleared for the chart
    EXPECT_EQ(k.attr.paneCount, 2);
    EXPECT_EQ(Text(k.attr.paneIndicators[1]), "MACD");
    EXPECT_EQ(k.attr.period, 5);
    EXPECT_EQ(k.attr.zoomStep, 3);
    EXPECT_EQ(k.attr.property, 0x99u);
    EXPECT_STREQ(k.attr.webUrl, "http://x/");
    const MVCDATA_17& d = *k.paneData;
    EXPECT_TRUE(k.linked);
    EXPECT_EQ(d.klinePaneCount, 2);
    EXPECT_EQ(Text(d.mainIndicators[0]), "MA");
    EXPECT_EQ(d.overlays[0].marketIndex, 1);    // from its text
    EXPECT_EQ(d.overlays[0].contractIndex, Stk("ZJ", "IF1101").contractIndex);
    EXPECT_TRUE(d.overlays[1].IsTerminator());  // the walk stops at the first miss
    EXPECT_FLOAT_EQ(d.paneShares[0], 0.6f);
    EXPECT_EQ(d.property, 0x55u);
    EXPECT_EQ(d.reserved4156[0], 0);
    EXPECT_EQ(d.tabCount, 1);
    // The pane data names blk.sq while the view record names blk.zj, so finding sq here shows that
    // the two lists are read separately.
    EXPECT_EQ(d.tabIds[0], sq);

    const PaneNode& b = *panes[1];
    EXPECT_EQ(b.rect.left, 250);
    EXPECT_EQ(b.rect.width, 750);
    EXPECT_EQ(b.attr.kind, kViewBoard);
    EXPECT_EQ(b.attr.contract.marketIndex, 1);  // no text: the stored handle stays
    EXPECT_EQ(b.attr.contract.contractIndex, 1);
    ASSERT_EQ(b.attr.tabCount, 2);
    EXPECT_EQ(b.attr.tabBlocks[0], sq);
    EXPECT_EQ(b.attr.tabBlocks[1], zj);
    // No tabs were typed into the board's pane data, so both can only come from the view record.
    EXPECT_EQ(b.paneData->tabCount, 2);         // the board's pane data takes the view's tabs
    EXPECT_EQ(b.paneData->tabIds[1], zj);
    EXPECT_EQ(b.attr.columnCount, 3);
    EXPECT_EQ(b.attr.columnFields[2], 6);
    EXPECT_EQ(b.attr.fixedColumns, 1);
    EXPECT_EQ(b.attr.sortField, 6);
    EXPECT_EQ(b.attr.kindParam, 7);
    EXPECT_FALSE(b.linked);

    // Saved in place: the title stays, and the file reads back to the same records.
    ASSERT_TRUE(page.SavePage(0));
    const std::string saved = Read("v17.ppg");
    EXPECT_EQ(saved.compare(8, 8, "手工页面"), 0);
    PageModel again;
    ASSERT_EQ(again.LoadPageFile(Path("v17.ppg")), PageLoadResult::Loaded);
    // Both builds use the empty title, so the comparison covers the records and not the title
    // checked above.
    EXPECT_EQ(FirstDifference(again.BuildPageBytes(kNoTitle), page.BuildPageBytes(kNoTitle)), std::string::npos);
}

// ---- broken files -----------------------------------------------------------------------------

std::string Deep(int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += Node((i + 1) * 20, 0, 0, 1, 0.5f);
    body += Node(0, 0, 0, 1, 0.5f);
    return body;
}

TEST_F(PageFileTest, BrokenFilesTable) {
    PageModel good;
    good.LoadPageFile(Path("none.ppg"));
    const std::string leafFile = good.BuildPageBytes(kNoTitle);
    // Cutting off the header and the node record leaves the raw leaf contents, to be put behind
    // node records made for each case.
    const std::string leaf = leafFile.substr(76 + 20);  // view record and pane data
    enum Outcome { Moved, Untouched, Kept, Clamped };
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
    };
    // The share is the only bad value in this file, so the page must still load, with the share
    // replaced.
    std::string nanShare = PageFileBytes("zqpage17", Node(0, 0, 1, 1, std::numeric_limits<float>::quiet_NaN()) + leaf);
    // Patches the counts inside a complete valid file. The size and the stored length stay right,
    // so the file reaches the step that limits the counts.
    auto counts = [&](int32_t tabs, int32_t cols) {
        std::string f = leafFile;
        std::memcpy(&f[76 + 20 + 148], &tabs, 4);
        std::memcpy(&f[76 + 20 + 8], &cols, 4);
        std::memcpy(&f[76 + 20 + 12], &cols, 4);
        return f;
    };
    // The second record sits at offset 20 and names 20 as its own child; following it without a
    // check would not end.
    std::string cycle = PageFileBytes("zqpage17", Node(20, 0, 0, 1, 0.5f) + Node(20, 0, 0, 1, 0.5f));
    // Both child positions of the top node name the same leaf, which would otherwise be given to
    // two places in the tree.
    std::string shared = PageFileBytes("zqpage17", Node(20, 20, 0, 1, 0.5f) + Node(0, 0, 1, 1, 0.5f) + leaf);
    // The first case keeps a header that announces a full body while none follows; the next one
    // has a stored length of 0 that does agree with the file.
    const Case cases[] = {
        {"76 bytes", std::string(leafFile, 0, 76), Moved},
        {"body length 0", PageFileBytes("zqpage17", ""), Moved},
        {"zqpage06", PageFileBytes("zqpage06", Node(0, 0, 1, 0, 1.0f) + leaf), Untouched},
        {"zqpage18", PageFileBytes("zqpage18", Node(0, 0, 1, 0, 1.0f) + leaf), Untouched},
        {"size mismatch", leafFile + "x", Moved},
        {"child outside the body", PageFileBytes("zqpage17", Node(100000, 0, 0, 1, 0.5f)), Moved},
        {"child before its parent", cycle, Moved},
        {"a child reached twice", shared, Moved},
        {"record crossing the end", PageFileBytes("zqpage17", Node(0, 0, 1, 1, 0.5f) + leaf.substr(0, 100)), Moved},
        {"10000 nested nodes", PageFileBytes("zqpage17", Deep(10000)), Moved},
        {"NaN share", nanShare, Clamped},
        {"counts 1000 and 300", counts(1000, 300), Clamped},
        {"counts 0", counts(0, 0), Clamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.tree.writeFile("user/p.ppg", c.bytes);
        // The cases share one file name, so a .bad file left by an earlier case has to go before
        // the check that an unknown version creates none.
        if (world.tree.exists("user/p.ppg.bad")) std::remove(world.tree.host("user/p.ppg.bad").c_str());
        PageModel page;
        const PageLoadResult r = page.LoadPageFile(Path("p.ppg"));
        // Runs before the file is read again below, so a save that did write would also show up in
        // the byte comparison.
        if (c.outcome != Clamped) {
            EXPECT_FALSE(page.SavePage(2));  // a damaged page is never written over
        }
        switch (c.outcome) {
        case Moved:
            EXPECT_EQ(r, PageLoadResult::BrokenMoved);
            EXPECT_FALSE(world.tree.exists("user/p.ppg"));
            // The strings are compared inside EXPECT_TRUE so that a failure does not print the
            // binary contents.
            EXPECT_TRUE(world.tree.readFile("user/p.ppg.bad") == c.bytes);
            EXPECT_EQ(page.pagePath, "Default");
            ASSERT_EQ(page.Panes().size(), 1u);
            EXPECT_EQ(page.Panes()[0]->attr.kind, kViewBoard);
            break;
        // A magic outside the known versions is not treated as damage: the file keeps its name and
        // its bytes, and the model falls back to the default page.
        case Untouched:
            EXPECT_EQ(r, PageLoadResult::UnknownMagic);
            EXPECT_TRUE(world.tree.readFile("user/p.ppg") == c.bytes);
            EXPECT_FALSE(world.tree.exists("user/p.ppg.bad"));
            EXPECT_EQ(page.pagePath, "Default");
            break;
        case Kept:
            break;
        case Clamped: {
            EXPECT_EQ(r, PageLoadResult::Loaded);
            EXPECT_TRUE(world.tree.readFile("user/p.ppg") == c.bytes);
            const PaneNode& n = *page.Panes().at(0);
            // Covers both ends: a stored count of 0 is raised to 1 and one of 1000 is held to 64.
            EXPECT_GE(n.attr.tabCount, 1);
            EXPECT_LE(n.attr.tabCount, 64);
            EXPECT_LE(n.attr.columnCount, 128);
            EXPECT_LE(n.attr.fixedColumns, n.attr.columnCount);
            // The replacement share is 0.5, which gives 500 of the 1000 wide page.
            if (std::string(c.name) == "NaN share") {
                EXPECT_FLOAT_EQ(n.share, 0.5f);
                EXPECT_EQ(n.rect.width, 500);
            }
            break;
        }
        }
    }
}

TEST_F(PageFileTest, BrokenFileOutsideTheUserFolderIsKept) {
    // Five bytes are fewer than the header needs, so the file counts as broken wherever it lies;
    // the tests below differ only in the folder.
    world.tree.writeFile("elsewhere/p.ppg", "short");
    PageModel page;
    EXPECT_EQ(page.LoadPageFile(world.tree.dos("elsewhere\\p.ppg")), PageLoadResult::BrokenKept);
    EXPECT_EQ(world.tree.readFile("elsewhere/p.ppg"), "short");
    // A folder below the user folder does not count as the user folder, so this file is not
    // renamed either.
    world.tree.writeFile("user/sub/p.ppg", "short");
    EXPECT_EQ(page.LoadPageFile("..\\user\\sub\\p.ppg"), PageLoadResult::BrokenKept);
    world.tree.writeFile("cfg/zqpage9.ppg", "short");
    // The folder is matched without regard to case: the file was made in "cfg" and is named here
    // through "CFG".
    EXPECT_EQ(page.LoadPageFile("..\\CFG\\zqpage9.ppg"), PageLoadResult::BrokenMoved);
    EXPECT_TRUE(world.tree.exists("cfg/zqpage9.ppg.bad"));
}

TEST_F(PageFileTest, BodyThatCannotBeAllocatedIsKept) {
    PageModel good;
    good.LoadPageFile(Path("none.ppg"));
    const std::string bytes = good.BuildPageBytes(kNoTitle);
    Write("big.ppg", bytes);
    // The body of this page is one leaf of 8968 bytes, well above the limit of 1000, so the
    // request for it is refused.
    SetGuardedAllocLimit(1000);
    PageModel page;
    const PageLoadResult r = page.LoadPageFile(Path("big.ppg"));
    // The limit is not tied to the model, so it is lifted before the checks and cannot affect
    // later allocations or tests.
    SetGuardedAllocLimit(0);
    EXPECT_EQ(r, PageLoadResult::NoMemory);
    EXPECT_EQ(page.pagePath, "Default");
    EXPECT_FALSE(page.SavePage(0));
    EXPECT_TRUE(Read("big.ppg") == bytes);
}

// ---- save as ----------------------------------------------------------------------------------

class FakePageList : public PageListHooks {
public:
    std::string chosen;
    bool ok = true;
    std::vector<std::pair<std::string, std::string>> entries;
    int indexWrites = 0;
    std::string lastPage;
    int menuCurrent = -1;
    // Clears the whole field first, so a shorter title leaves no bytes of an earlier one. A title
    // of 64 bytes or more fills it without a NUL. The return value stands for the user's OK or
    // Cancel.
    bool AskTitle(char title[64]) override {
        std::memset(title, 0, 64);
        std::memcpy(title, chosen.data(), std::min<size_t>(chosen.size(), 64));
        return ok;
    }
    int Count() override { return static_cast<int>(entries.size()); }
    // Compares exactly, with case, and returns the first match or -1; saving "ALPHA" after "Alpha"
    // relies on this to make a second page.
    int FindByTitle(const char* t) override {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == t) return static_cast<int>(i);
        return -1;
    }
    std::string PathAt(int i) override { return entries[i].second; }
    void Append(const char* t, const std::string& p) override { entries.emplace_back(t, p); }
    // Counts the calls and reports success, so a test can tell that the index was not written.
    bool SavePageIndex() override { return ++indexWrites > 0; }
    bool WriteLastPage(const std::string& p) override {
        lastPage = p;
        return true;
    }
    void ReloadAndBuildMenu(int current) override { menuCurrent = current; }
};

TEST_F(PageFileTest, SaveAsTable) {
    FakePageList list;
    PageModel page;
    // The page holds a plain pointer to the list; the list is declared first and therefore
    // outlives the page.
    page.pageList = &list;
    page.LoadPageFile(Path("none.ppg"));

    // A new title takes the first free user name.
    list.chosen = "Alpha";
    ASSERT_TRUE(page.SavePage(1));
    EXPECT_EQ(page.pagePath, Path("zqpage0.ppg"));
    EXPECT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.lastPage, Path("zqpage0.ppg"));
    // The new page is entry 0 of the list, but the menu is built with 1.
    EXPECT_EQ(list.menuCurrent, 1);
    // The length of six takes in the NUL, so the check also shows that the title ends after
    // "Alpha".
    EXPECT_EQ(Read("zqpage0.ppg").compare(8, 6, std::string("Alpha\0", 6)), 0);

    // An equal title overwrites; a title differing in case makes a page.
    list.entries[0].second = Path("zqpage0.ppg");
    ASSERT_TRUE(page.SavePage(1));
    EXPECT_EQ(list.entries.size(), 1u);
    list.chosen = "ALPHA";
    ASSERT_TRUE(page.SavePage(1));
    EXPECT_EQ(list.entries.size(), 2u);
    // zqpage0.ppg exists by now, so the next free number is 1.
    EXPECT_EQ(page.pagePath, Path("zqpage1.ppg"));

    // Cancelled: nothing changes.
    list.ok = false;
    EXPECT_FALSE(page.SavePage(1));
    list.ok = true;

    // 128 entries: the limit box even for an existing title.
    while (list.entries.size() < 128) list.entries.emplace_back("x" + std::to_string(list.entries.size()), "y");
    list.chosen = "Alpha";
    // The expected box is registered before the call that shows it, together with the button it is
    // to return.
    plat::test::expectMessageBox(plat::test::Match(kPageLimitText, "提示"), win::IDOK);
    EXPECT_FALSE(page.SavePage(1));
    // Back to two entries, so the next refusal cannot come from the limit on entries.
    list.entries.resize(2);

    // All 64 user names taken.
    for (int n = 0; n < 64; ++n) world.tree.writeFile("user/zqpage" + std::to_string(n) + ".ppg", "");
    list.chosen = "Gamma";
    plat::test::expectMessageBox(plat::test::Match(kPageLimitText, "提示"), win::IDOK);
    EXPECT_FALSE(page.SavePage(1));
    EXPECT_EQ(list.entries.size(), 2u);
    // Both refusals had to show their box; a return of false alone would not be enough.
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
}

TEST_F(PageFileTest, SaveAsFailingCreateLeavesTheIndex) {
    FakePageList list;
    PageModel page;
    page.pageList = &list;
    page.LoadPageFile(Path("none.ppg"));
    // The folder does not exist, so creating the page file fails although the title is new and
    // names are free.
    ConfigureMgr::SetUserFolder("..\\nofolder\\");
    list.chosen = "Beta";
    plat::test::expectMessageBox(plat::test::Match(kPageSaveFailedText, "提示"), win::IDOK);
    EXPECT_FALSE(page.SavePage(1));
    // The list may be changed only after the page file has been written; otherwise it would hold
    // an entry with no file behind it.
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(list.indexWrites, 0);
    EXPECT_EQ(page.pagePath, "Default");
    // The folder is a static setting and would stay changed for later tests. The checks above do
    // not leave the function, so this line is reached even when one fails.
    ConfigureMgr::SetUserFolder("..\\user\\");
}

TEST_F(PageFileTest, DefaultAndSystemPagesAreNeverWritten) {
    // The cfg folder and the file names are written in mixed case, since the protection must not
    // depend on the spelling.
    for (const char* path : {"Default", "..\\Cfg\\Default.ppg", "..\\CFG\\default.PPG", "..\\cfg\\zqpage3.ppg",
                             "..\\CFG\\zqpage3.ppg", "..\\Cfg\\ZQPAGE7.ppg"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(PageModel::IsProtectedPath(path));
        PageModel page;
        page.LoadPageFile(Path("none.ppg"));
        // The path is set directly on a healthy page, so it is the path that makes both saves
        // fail, not a failed load.
        page.pagePath = path;
        EXPECT_FALSE(page.SavePage(0));
        EXPECT_FALSE(page.SavePage(2));
    }
    EXPECT_FALSE(world.tree.exists("cfg/zqpage3.ppg"));
    EXPECT_FALSE(world.tree.exists("cfg/Default.ppg"));
    // The same file name is writable in the user folder; what protects a numbered page is the
    // folder it lies in.
    EXPECT_FALSE(PageModel::IsProtectedPath(Path("zqpage3.ppg")));
    PageModel fresh;
    EXPECT_FALSE(fresh.SavePage(2));  // never saved: automatic saving writes nothing
}

}  // namespace
