// Reader of the user-defined market tree ..\cfg\UserMarket.xml, and the node and rule objects
// it builds: branches, separators, leaves (a block of contracts chosen by rules), hidden
// leaves and references to existing blocks.
//
// This header holds what reading the file needs of the tree: the fields and the operations
// the reader calls. Building blocks from a leaf and matching contracts belong to the market
// data layer, which works on these objects: the tree operations declared here (rule members
// and matching, BuildBlock, Refresh, GetMembers) are defined in marketdata/usermarket.cpp and
// link with the block table. Each node operation acts by the node's most derived class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "public/xmlparser.h"

struct STKPTR;

// One selection rule of a leaf or of a historical-period definition.
class CUserMarketRule {
public:
    static constexpr uint8_t kMarket = 0;          // every contract of the market
    static constexpr uint8_t kMarketAndGroup = 1;  // the contracts of one category
    static constexpr uint8_t kWildcards = 2;       // codes matching a pattern
    static constexpr uint8_t kRegex = 3;           // kept, matches nothing
    static constexpr uint8_t kNoKind = 0xFF;       // selects nothing until a kind is set

    CUserMarketRule() = default;
    explicit CUserMarketRule(unsigned char k) : kind(k) {}

    // The contracts the rule selects, in the order of the market's contract table.
    std::vector<STKPTR> GetMembers() const;
    // Whether one contract satisfies the rule.
    bool Matches(const STKPTR& stk) const;

    uint8_t kind = kNoKind;
    uint16_t marketId = 0;  // the market's id, not its index
    std::string groupCode;  // kind 1: the category code
    std::string pattern;    // kinds 2 and 3: the code pattern
};

class CUserMarketBaseNode {
public:
    CUserMarketBaseNode() = default;
    virtual ~CUserMarketBaseNode() = default;
    CUserMarketBaseNode(const CUserMarketBaseNode&) = delete;
    CUserMarketBaseNode& operator=(const CUserMarketBaseNode&) = delete;

    // Branches: every child's, in order; leaves and hidden leaves make or update their block;
    // other nodes nothing.
    void BuildBlock();
    // Branches: every child's, in order; block references rename their block; others nothing.
    void Refresh();
    // Leaves and hidden leaves: the union of their rules' members, each contract at its first
    // occurrence, copied into `out` when given; the count. Other nodes: 0.
    int GetMembers(STKPTR* out) const;

    std::string menuName;
};

class CUserMarketBranchNode : public CUserMarketBaseNode {
public:
    ~CUserMarketBranchNode() override;
    void AddChild(CUserMarketBaseNode* node);

    std::vector<CUserMarketBaseNode*> children;  // owned
};

class CUserMarketSplitterNode : public CUserMarketBaseNode {};

class CUserMarketLeafNode : public CUserMarketBaseNode {
public:
    static constexpr uint8_t kNone = 0, kMarket = 1, kGroup = 2, kMix = 6;

    ~CUserMarketLeafNode() override;
    // "Market" 1, "Group" 2, "Mix" 6, anything else 0; whether the text was recognised.
    bool SetKind(const std::string& text);
    void AddAlias(const std::string& text);
    // Takes the rule over; a null rule is ignored.
    void AddRule(CUserMarketRule* rule);
    // With no kind yet, derives it from the rules: Market rules alone 1, MarketAndGroup
    // rules alone 2, a Wildcards rule or a mixture 6.
    void DeduceKind();

    std::string blockName;
    std::string identity;
    uint8_t titleValue = 0;
    uint8_t kind = kNone;
    std::vector<std::string> aliases;
    std::vector<CUserMarketRule*> rules;  // owned
};

// A leaf that has a block but is left out of the menu.
class CUserMarketHiddenNode : public CUserMarketLeafNode {};

class CUserMarketBlockRefNode : public CUserMarketBaseNode {
public:
    std::string blockName;
    std::string identity;
};

namespace UtilitySpace {

// A rule made from the attributes of a <Rule> element (Category, GroupCode, MarketID); null
// for a category that names no rule. The caller owns it.
CUserMarketRule* NewRuleFromAttributes(const AttributeMap& attributes);
// Sets the rule's code kind from the Category of a <Code> element inside it.
void ApplyCodeCategory(CUserMarketRule& rule, const AttributeMap& attributes);

class UserMarketXMLParser : public CommonParser {
public:
    // Nodes nested deeper than this end the parse as a malformed file.
    static constexpr size_t kMaxDepth = 1024;

    UserMarketXMLParser();
    ~UserMarketXMLParser() override;

    void OnStartElement(const std::string& name, const AttributeMap& attributes, int line, int column) override;
    void OnEndElement(const std::string& name, int line, int column) override;
    void OnCharacterData(const std::string& text, int line, int column) override;

    // Hands the top-level nodes over in document order; from then on they and their subtrees
    // belong to the caller. Nodes not taken are freed with the reader.
    std::vector<CUserMarketBaseNode*> ListBranchChildren();
    // The collected element text in the ANSI code page.
    std::string GetText() const;

    const std::map<std::string, std::string>& FileInfo() const { return fileInfo; }

private:
    void DropRule();

    std::string text;
    CUserMarketBaseNode* currentNode = nullptr;
    CUserMarketRule* currentRule = nullptr;  // not attached yet: owned here
    CUserMarketBranchNode* root;             // holder of the top-level nodes
    std::vector<CUserMarketBaseNode*> stack;
    std::vector<CUserMarketBaseNode*> detached;  // created but attached nowhere: owned here
    std::map<std::string, std::string> fileInfo;
};

}  // namespace UtilitySpace
