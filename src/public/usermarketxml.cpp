/*
 * Builds the tree of user-defined markets from XML events. The start handler creates nodes and
 * rules from attributes, character data gathers in one buffer, and the end handler stores that
 * buffer in the object being read. A stack mirrors the open Node elements above a hidden root, so
 * that the enclosing node becomes current again when an inner one closes. A node belongs to its
 * parent branch or to the detached list, and a rule to the reader until a leaf takes it, which
 * lets the destructors free each object once.
 */
#include "public/usermarketxml.h"

#include <cstdlib>

// Frees the subtree without recursion: a hostile file may nest branches deeper than the
// stack would allow. Each branch hands its children over before it is deleted.
CUserMarketBranchNode::~CUserMarketBranchNode() {
    std::vector<CUserMarketBaseNode*> pending;
    pending.swap(children);
    while (!pending.empty()) {
        CUserMarketBaseNode* node = pending.back();
        pending.pop_back();
        if (auto* branch = dynamic_cast<CUserMarketBranchNode*>(node)) {
            pending.insert(pending.end(), branch->children.begin(), branch->children.end());
            // Without this the branch's own destructor would delete the children that are now in
            // pending a second time.
            branch->children.clear();
        }
        delete node;
    }
}

void CUserMarketBranchNode::AddChild(CUserMarketBaseNode* node) {
    if (node) children.push_back(node);
}

CUserMarketLeafNode::~CUserMarketLeafNode() {
    for (CUserMarketRule* rule : rules) delete rule;
}

bool CUserMarketLeafNode::SetKind(const std::string& text) {
    if (text == "Market") kind = kMarket;
    else if (text == "Group") kind = kGroup;
    else if (text == "Mix") kind = kMix;
    else {
        // An unknown text also wipes an earlier kind, which leaves DeduceKind free to derive one
        // from the rules.
        kind = kNone;
        return false;
    }
    return true;
}

void CUserMarketLeafNode::AddAlias(const std::string& text) { aliases.push_back(text); }

void CUserMarketLeafNode::AddRule(CUserMarketRule* rule) {
    if (rule) rules.push_back(rule);
}

void CUserMarketLeafNode::DeduceKind() {
    // A kind given in the file wins over the rules.
    if (kind != kNone) return;
    for (const CUserMarketRule* rule : rules) {
        // Once a rule has set a kind, the next rule of whatever category makes the leaf a mixture:
        // two Market rules give kMix. Regex rules and rules without a kind set nothing, so Regex
        // followed by Market gives kMarket.
        if (kind != kNone) {
            kind = kMix;
            return;
        }
        if (rule->kind == CUserMarketRule::kMarket) kind = kMarket;
        else if (rule->kind == CUserMarketRule::kMarketAndGroup) kind = kGroup;
        else if (rule->kind == CUserMarketRule::kWildcards) {
            kind = kMix;
            return;
        }
    }
}

namespace UtilitySpace {

CUserMarketRule* NewRuleFromAttributes(const AttributeMap& attributes) {
    const std::string category = CommonParser::GetAttribute(attributes, "Category");
    CUserMarketRule* rule = nullptr;
    if (category == "Market") {
        rule = new CUserMarketRule(CUserMarketRule::kMarket);
    } else if (category == "MarketAndGroup") {
        rule = new CUserMarketRule(CUserMarketRule::kMarketAndGroup);
        rule->groupCode = CommonParser::GetAttribute(attributes, "GroupCode");
    } else if (category == "MarketAndCode") {
        // Starts with kNoKind; the Code element inside the rule settles the kind later through
        // ApplyCodeCategory.
        rule = new CUserMarketRule;
    }
    // Text without leading digits gives market 0, and only the low 16 bits are kept, so 65537
    // becomes 1.
    if (rule)
        rule->marketId = static_cast<uint16_t>(std::atol(CommonParser::GetAttribute(attributes, "MarketID").c_str()));
    return rule;
}

void ApplyCodeCategory(CUserMarketRule& rule, const AttributeMap& attributes) {
    // Any category other than these two leaves the rule's kind as it was.
    const std::string category = CommonParser::GetAttribute(attributes, "Category");
    if (category == "Wildcards") rule.kind = CUserMarketRule::kWildcards;
    else if (category == "Regex") rule.kind = CUserMarketRule::kRegex;
}

namespace {

// The match is exact and case-sensitive. The caller has to cope with null for an unknown category.
CUserMarketBaseNode* MakeNode(const std::string& category) {
    if (category == "Branch") return new CUserMarketBranchNode;
    if (category == "Splitter") return new CUserMarketSplitterNode;
    if (category == "Leaf") return new CUserMarketLeafNode;
    if (category == "Hidden") return new CUserMarketHiddenNode;
    if (category == "BlockRef") return new CUserMarketBlockRefNode;
    return nullptr;
}

}  // namespace

// With the root at the bottom, stack is never empty and the top-level nodes attach like any other
// child.
UserMarketXMLParser::UserMarketXMLParser() : root(new CUserMarketBranchNode) { stack.push_back(root); }

// The three owners do not overlap: a rule handed to a leaf is no longer currentRule, and a
// detached node has no parent branch.
UserMarketXMLParser::~UserMarketXMLParser() {
    delete currentRule;
    for (CUserMarketBaseNode* node : detached) delete node;
    delete root;
}

void UserMarketXMLParser::DropRule() {
    delete currentRule;
    currentRule = nullptr;
}

void UserMarketXMLParser::OnStartElement(const std::string& name, const AttributeMap& attributes, int line,
                                         int column) {
    // The base call at the end appends this element to path, so up to then the last name in path
    // is the parent's.
    const std::string parent = LastPathName();
    // The buffer is emptied at the elements whose text is read when they end, so that text from
    // around them does not leak in.
    if (path == "/Root/FileInfo" || name == "MenuName" || name == "Name" || name == "Code") text.clear();

    if (parent == "Nodes" && name == "Node") {
        // The hidden root is the first entry: the rest are the open nodes. One too many ends
        // the parse; the node is then read as one of no known kind.
        const bool tooDeep = stack.size() > kMaxDepth;
        // The root and 1024 open nodes make 1025 entries, so a node at depth 1025 is the first one
        // refused.
        if (tooDeep) StopParse();
        CUserMarketBaseNode* node = tooDeep ? nullptr : MakeNode(GetAttribute(attributes, "Category"));
        if (node) {
            // The cast gives null both for a parent that is no branch and for a null entry of
            // unknown kind; such a child goes to detached so that it is still freed.
            auto* branch = dynamic_cast<CUserMarketBranchNode*>(stack.back());
            if (branch) branch->AddChild(node);
            else detached.push_back(node);
        }
        currentNode = node;
        // Pushed even when null, so that the matching end tag removes this entry and not the
        // parent's.
        stack.push_back(node);
    } else if (parent == "Node" && name == "Block" && currentNode) {
        // Hidden nodes derive from the leaf class, so they take this path as well.
        if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(currentNode)) {
            leaf->identity = GetAttribute(attributes, "Identity");
            leaf->titleValue = static_cast<uint8_t>(std::atol(GetAttribute(attributes, "Title").c_str()));
            leaf->SetKind(GetAttribute(attributes, "Type"));
        } else if (auto* ref = dynamic_cast<CUserMarketBlockRefNode*>(currentNode)) {
            ref->identity = GetAttribute(attributes, "Identity");
        }
    } else if (parent == "Rules" && name == "Rule" && currentNode) {
        // Frees a rule that is still open, for instance when one Rule element comes before the
        // last one was attached.
        DropRule();
        currentRule = NewRuleFromAttributes(attributes);
    } else if (parent == "Rule" && name == "Code" && currentRule && currentNode) {
        ApplyCodeCategory(*currentRule, attributes);
    }
    CommonParser::OnStartElement(name, attributes, line, column);
}

void UserMarketXMLParser::OnEndElement(const std::string& name, int line, int column) {
    // Runs first to take the element off path, so that parent means the same here as in the start
    // handler.
    CommonParser::OnEndElement(name, line, column);
    const std::string parent = LastPathName();

    if (path == "/Root/FileInfo") {
        fileInfo[name] = GetText();
    } else if (name == "Node" && parent == "Nodes") {
        // Only Node elements under Nodes pushed an entry; the hidden root never leaves.
        if (stack.size() > 1) stack.pop_back();
        // The enclosing node is current again, so a MenuName that follows its nested Nodes still
        // reaches it. After a top-level node this is the root.
        currentNode = stack.back();
    } else if (name == "MenuName" && currentNode) {
        currentNode->menuName = GetText();
    } else if (parent == "Block" && currentNode) {
        if (name == "Name") {
            if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(currentNode)) leaf->blockName = GetText();
            else if (auto* ref = dynamic_cast<CUserMarketBlockRefNode*>(currentNode)) ref->blockName = GetText();
        }
    } else if (parent == "Alias" && currentNode) {
        if (name == "Name")
            if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(currentNode)) leaf->AddAlias(GetText());
    } else if (parent == "Rule" && currentRule) {
        if (name == "Code") currentRule->pattern = GetText();
    } else if (name == "Rule" && currentRule) {
        // A rule outside a leaf is dropped rather than left behind.
        if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(currentNode)) {
            leaf->AddRule(currentRule);
            // The leaf owns the rule now; a pointer left here would lead to a second delete.
            currentRule = nullptr;
        } else {
            DropRule();
        }
    } else if (name == "Rules") {
        // The rule list is complete only at this point, so the kind is derived here and not as
        // each rule arrives.
        if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(currentNode)) leaf->DeduceKind();
    }
}

void UserMarketXMLParser::OnCharacterData(const std::string& piece, int, int) { text += piece; }

std::vector<CUserMarketBaseNode*> UserMarketXMLParser::ListBranchChildren() {
    std::vector<CUserMarketBaseNode*> taken;
    // The swap empties the root's list, so the destructor no longer frees these nodes and a second
    // call returns nothing.
    taken.swap(root->children);
    return taken;
}

std::string UserMarketXMLParser::GetText() const { return Utf8ToAnsi(text); }

}  // namespace UtilitySpace
