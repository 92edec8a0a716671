/*
 * Writes small XML files into a temporary install tree, parses them and checks the nodes, names,
 * rules and kinds that come out. After a parse the reader holds the top-level nodes until
 * ListBranchChildren hands them over; the Tree helper then owns them, while nodes not taken are
 * freed with the reader. Parent nodes own their children and rules, so freeing a top node frees
 * what hangs below it. Further tests cover empty, missing, cut and too deeply nested files, and
 * how a leaf works out its kind.
 */
#include "public/usermarketxml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/test_files.h"

namespace {

using UtilitySpace::UserMarketXMLParser;

// Takes the reader's top-level nodes and frees them when the test ends.
struct Tree {
    std::vector<std::unique_ptr<CUserMarketBaseNode>> nodes;
    // Must run after the parse, and once per reader: the list is handed over a single time, so a
    // second Tree on the same reader would be empty.
    explicit Tree(UserMarketXMLParser& reader) {
        for (CUserMarketBaseNode* node : reader.ListBranchChildren()) nodes.emplace_back(node);
    }
    template <class T>
    T* at(size_t i) const {
        // An index out of range and a node of another type both give null, so callers assert on
        // the pointer before using it.
        return i < nodes.size() ? dynamic_cast<T*>(nodes[i].get()) : nullptr;
    }
};

// Mixes valid nodes with ones the reader has to skip: an unknown category, a leaf nested in a
// leaf, and a Node outside Nodes. Keep a character that is no hex digit after each \x escape, as a
// hex escape swallows every hex digit that follows it.
const char kFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Root>\n"
    " <FileInfo><MenuName>\xE8\x87\xAA\xE5\xAE\x9A\xE4\xB9\x89</MenuName><Code>UM</Code></FileInfo>\n"
    " <Nodes>\n"
    "  <Node Category=\"Branch\"><MenuName>\xE6\x9C\x9F\xE8\xB4\xA7</MenuName>\n"
    "   <Rules><Rule Category=\"Market\" MarketID=\"1\"/></Rules>\n"
    "   <Nodes>\n"
    "    <Node Category=\"Leaf\"><MenuName>Index\n futures</MenuName>\n"
    "     <Block Identity=\"IDX\" Title=\"3\" Type=\"Mix\"><Name>\xE8\x82\xA1\xE6\x8C\x87</Name></Block>\n"
    "     <Alias><Name>IF</Name><Name></Name><Name>IH</Name></Alias>\n"
    "     <Rules>\n"
    "      <Rule Category=\"Market\" MarketID=\"1000\"/>\n"
    "      <Rule Category=\"Market\" MarketID=\"65537\"><Code Category=\"Wildcards\">IF*</Code></Rule>\n"
    "      <Rule Category=\"MarketAndGroup\" MarketID=\"7\" GroupCode=\"cu\"/>\n"
    "      <Rule Category=\"MarketAndCode\" MarketID=\"8\"><Code>x</Code></Rule>\n"
    "      <Rule Category=\"Other\" MarketID=\"9\"><Code Category=\"Regex\">y</Code></Rule>\n"
    "     </Rules>\n"
    "     <Nodes><Node Category=\"Leaf\"><MenuName>inside a leaf</MenuName></Node></Nodes>\n"
    "    </Node>\n"
    "    <Node Category=\"Splitter\"/>\n"
    "   </Nodes>\n"
    "  </Node>\n"
    "  <Node Category=\"Folder\"><MenuName>ignored</MenuName>\n"
    "   <Nodes><Node Category=\"Leaf\"><MenuName>orphan</MenuName></Node></Nodes>\n"
    "  </Node>\n"
    "  <Node Category=\"Hidden\"><Block Identity=\"H\" Title=\"abc\" Type=\"Group\"><Name>hid</Name></Block>\n"
    "   <Rules><Rule Category=\"MarketAndGroup\" MarketID=\"2\" GroupCode=\"ag\"/></Rules>\n"
    "  </Node>\n"
    "  <Node Category=\"BlockRef\"><MenuName>ref</MenuName>"
    "<Block Identity=\"B1\" Title=\"5\" Type=\"Market\"><Name>renamed</Name></Block>\n"
    "   <Alias><Name>no</Name></Alias></Node>\n"
    "  <Node Category=\"Leaf\"><Rules><Rule Category=\"Regex\"/><Rule Category=\"Market\"/></Rules></Node>\n"
    " </Nodes>\n"
    " <Node Category=\"Leaf\"><MenuName>not under Nodes</MenuName></Node>\n"
    "</Root>\n";

TEST(UserMarketXml, BuildsTheTree) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/UserMarket.xml", kFile);
    UserMarketXMLParser reader;
    // The path is relative to the program's bin folder, so it reaches the cfg file written just
    // above.
    ASSERT_TRUE(reader.ParseFile("..\\cfg\\UserMarket.xml"));
    // The path of open elements is empty again once each start tag has met its end tag.
    EXPECT_EQ(reader.CurrentPath(), "");
    EXPECT_EQ(reader.FileInfo().at("MenuName"), "自定义");
    EXPECT_EQ(reader.FileInfo().at("Code"), "UM");

    Tree top(reader);
    // The Folder node and the orphan inside it never reach the list.
    ASSERT_EQ(top.nodes.size(), 4u);
    EXPECT_TRUE(reader.ListBranchChildren().empty());  // handed over once

    auto* branch = top.at<CUserMarketBranchNode>(0);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->menuName, "期货");
    ASSERT_EQ(branch->children.size(), 2u);  // the leaf inside the leaf is not attached
    EXPECT_NE(dynamic_cast<CUserMarketSplitterNode*>(branch->children[1]), nullptr);

    auto* leaf = dynamic_cast<CUserMarketLeafNode*>(branch->children[0]);
    ASSERT_NE(leaf, nullptr);
    // Also shows that the MenuName of the skipped inner leaf does not leak into the outer one.
    EXPECT_EQ(leaf->menuName, "Index\n futures");  // pieces joined, nothing trimmed
    EXPECT_EQ(leaf->identity, "IDX");
    EXPECT_EQ(leaf->blockName, "股指");
    EXPECT_EQ(leaf->titleValue, 3);
    EXPECT_EQ(leaf->kind, CUserMarketLeafNode::kMix);
    // The empty Name keeps its place in the list, so positions match the file.
    EXPECT_EQ(leaf->aliases, (std::vector<std::string>{"IF", "", "IH"}));

    struct Want {
        uint8_t kind;
        uint16_t marketId;
        const char* group;
        const char* pattern;
    };
    // The file has five rules but four are expected, because the category Other creates none. Its
    // Code must not land on the rule before it either: the last row still has pattern x and no
    // kind. The second row shows a Code's Category replacing the kind given by the Rule, from
    // Market to Wildcards.
    const Want want[] = {
        {CUserMarketRule::kMarket, 1000, "", ""},
        {CUserMarketRule::kWildcards, 1, "", "IF*"},  // 65537 keeps its low 16 bits
        {CUserMarketRule::kMarketAndGroup, 7, "cu", ""},
        {CUserMarketRule::kNoKind, 8, "", "x"},  // a Code without Category sets no kind
    };
    // Has to be an ASSERT: the loop below indexes the rules by the length of the table.
    ASSERT_EQ(leaf->rules.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leaf->rules[i]->kind, want[i].kind);
        EXPECT_EQ(leaf->rules[i]->marketId, want[i].marketId);
        EXPECT_EQ(leaf->rules[i]->groupCode, want[i].group);
        EXPECT_EQ(leaf->rules[i]->pattern, want[i].pattern);
    }

    auto* hidden = top.at<CUserMarketHiddenNode>(1);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->identity, "H");
    EXPECT_EQ(hidden->blockName, "hid");
    EXPECT_EQ(hidden->titleValue, 0);  // "abc" is no number
    EXPECT_EQ(hidden->kind, CUserMarketLeafNode::kGroup);
    ASSERT_EQ(hidden->rules.size(), 1u);
    EXPECT_EQ(hidden->rules[0]->groupCode, "ag");

    auto* ref = top.at<CUserMarketBlockRefNode>(2);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->menuName, "ref");
    EXPECT_EQ(ref->identity, "B1");
    EXPECT_EQ(ref->blockName, "renamed");

    // A Regex-category Rule is no rule; the Market rule after it makes the kind 1.
    auto* last = top.at<CUserMarketLeafNode>(3);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->rules.size(), 1u);
    EXPECT_EQ(last->kind, CUserMarketLeafNode::kMarket);
}

TEST(UserMarketXml, EmptyNodesAndFailures) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/UserMarket.xml", "<Root><FileInfo><Code/></FileInfo><Nodes/></Root>");
    {
        UserMarketXMLParser reader;
        ASSERT_TRUE(reader.ParseFile("..\\cfg\\UserMarket.xml"));
        // A self-closed element still leaves an entry with empty text; at() would throw if the key
        // were absent.
        EXPECT_EQ(reader.FileInfo().at("Code"), "");
        EXPECT_TRUE(reader.ListBranchChildren().empty());
    }
    {
        UserMarketXMLParser reader;
        EXPECT_FALSE(reader.ParseFile("..\\cfg\\Missing.xml"));
        EXPECT_TRUE(reader.ListBranchChildren().empty());
    }
    // Cut short inside a leaf's rule: the reader frees what it built (the sanitizer's leak
    // check would catch a node or rule left behind).
    tree.writeFile("cfg/UserMarket.xml",
                   "<Root><Nodes><Node Category=\"Branch\"><Nodes><Node Category=\"Leaf\"><Rules>"
                   "<Rule Category=\"Market\" MarketID=\"1\"/><Rule Category=\"Market\"><Code>");
    UserMarketXMLParser reader;
    EXPECT_FALSE(reader.ParseFile("..\\cfg\\UserMarket.xml"));
}

// `depth` branches, each inside the previous one's Nodes, closed or cut after the innermost.
std::string NestedBranches(size_t depth, bool closed) {
    // For depth 2 and closed set, the result is two Branch nodes, the inner one with an empty
    // Nodes. Without closed, the text stops right after the innermost Nodes opens.
    std::string xml = "<Root><Nodes>";
    for (size_t i = 0; i < depth; ++i) xml += "<Node Category=\"Branch\"><Nodes>";
    if (closed)
        for (size_t i = 0; i < depth; ++i) xml += "</Nodes></Node>";
    if (closed) xml += "</Nodes></Root>";
    return xml;
}

TEST(UserMarketXml, DeepNestingEndsTheParseAndFreesWithoutRecursion) {
    auto tree = plat::test::makeInstallTree();
    const size_t limit = UserMarketXMLParser::kMaxDepth;
    {
        tree.writeFile("cfg/UserMarket.xml", NestedBranches(limit, true));
        UserMarketXMLParser reader;
        ASSERT_TRUE(reader.ParseFile("..\\cfg\\UserMarket.xml"));
        Tree top(reader);
        ASSERT_EQ(top.nodes.size(), 1u);
        size_t depth = 0;
        // Follows the first child down and counts branches; the innermost has no children, which
        // ends the loop.
        for (auto* b = top.at<CUserMarketBranchNode>(0); b;
             b = b->children.empty() ? nullptr : dynamic_cast<CUserMarketBranchNode*>(b->children[0]))
            ++depth;
        EXPECT_EQ(depth, limit);
    }
    // One level more is a malformed file; what was built is freed with the reader.
    for (bool closed : {true, false}) {
        // The closed text is well formed, so only its depth can make it fail; the cut one checks
        // that the same holds for a file that ends early.
        tree.writeFile("cfg/UserMarket.xml", NestedBranches(limit + 1, closed));
        UserMarketXMLParser reader;
        EXPECT_FALSE(reader.ParseFile("..\\cfg\\UserMarket.xml")) << closed;
        EXPECT_TRUE(reader.HadError());
    }
    // A tree far deeper than any file may build is freed without running out of stack.
    auto* top = new CUserMarketBranchNode;
    CUserMarketBranchNode* at = top;
    // Each level gets the next branch and a splitter beside it, so the release has to deal with
    // siblings as well as depth. AddChild passes ownership to the parent, which is why deleting
    // top is enough.
    for (int i = 0; i < 200000; ++i) {
        auto* next = new CUserMarketBranchNode;
        at->AddChild(next);
        at->AddChild(new CUserMarketSplitterNode);
        at = next;
    }
    at->AddChild(new CUserMarketLeafNode);
    delete top;
}

TEST(UserMarketLeaf, KindFromTextAndRules) {
    CUserMarketLeafNode leaf;
    EXPECT_TRUE(leaf.SetKind("Mix"));
    EXPECT_EQ(leaf.kind, 6);
    // Matching is case-sensitive, and a text that is not recognised resets the kind to 0 instead
    // of keeping the earlier 6.
    EXPECT_FALSE(leaf.SetKind("mix"));
    EXPECT_EQ(leaf.kind, 0);

    struct Case {
        std::vector<uint8_t> rules;
        uint8_t kind;
    };
    // Order matters. In these rows a rule that gives 0 leaves the kind open for the next one, so
    // {3, 0} ends as 1, while a further rule after a settled kind makes it 6, as in {1, 3} and {0,
    // 0}.
    const Case cases[] = {
        {{}, 0},        {{0}, 1},          {{1}, 2},    {{2}, 6}, {{3}, 0},
        {{3, 0}, 1},    {{0, 0}, 6},       {{1, 3}, 6}, {{CUserMarketRule::kNoKind, 1}, 2},
    };
    for (const Case& c : cases) {
        CUserMarketLeafNode node;
        for (uint8_t k : c.rules) node.AddRule(new CUserMarketRule(k));
        // A null rule is ignored, so the size still equals the number of real rules, which the
        // node now owns.
        node.AddRule(nullptr);
        EXPECT_EQ(node.rules.size(), c.rules.size());
        node.DeduceKind();
        EXPECT_EQ(node.kind, c.kind) << "rules " << c.rules.size();
    }
    CUserMarketLeafNode set;
    set.kind = CUserMarketLeafNode::kGroup;
    set.AddRule(new CUserMarketRule(CUserMarketRule::kWildcards));
    set.DeduceKind();
    EXPECT_EQ(set.kind, CUserMarketLeafNode::kGroup);  // a kind already set stays
}

}  // namespace
