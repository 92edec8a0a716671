/*
 * Turns a tree of user-defined markets into contract blocks. The manager reads the tree from a
 * file and owns its top-level nodes; building walks down to the leaves, whose rules scan a
 * market's contract table, and hands each non-empty member list to AddOrUpdateBlock. Refreshing
 * walks the same tree but only renames the blocks that reference nodes point to. Loading must come
 * first, since both walks work on the nodes held at that moment.
 */
#include "marketdata/usermarket.h"

#include <cstring>
#include <set>
#include <string_view>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"

namespace {

// Created on first use by GetInstance and reset to null by DestroyInstance, after which a new
// GetInstance starts with an empty tree.
CUserMarketMgr* g_userMarketMgr = nullptr;

// The code is a fixed-size array that may be filled to its last byte without a terminator, hence
// the bounded length.
std::string UsermarketCodeOf(const IDS& ids) { return std::string(ids.code, strnlen(ids.code, sizeof ids.code)); }

// The index of the market's category with that group code (ASCII case folded); -1 when none.
int GroupIndexOf(const TMarketData& m, const std::string& groupCode) {
    const MARKETINFO& info = m.marketInfo;
    const unsigned count = info.categoryCount < kMaxCategories ? info.categoryCount : kMaxCategories;
    for (unsigned c = 0; c < count; ++c) {
        const char* field = info.categories[c].groupCode;
        if (GbkEqualsNoCase(std::string_view(field, strnlen(field, sizeof info.categories[c].groupCode)), groupCode))
            return static_cast<int>(c);
    }
    return -1;
}

// Collects the members of all rules in rule order, each contract once: rules giving A, B and B, C
// yield A, B, C. With a null out it only counts, which lets the caller size the array for a second
// call.
int LeafMembers(const CUserMarketLeafNode& leaf, STKPTR* out) {
    std::set<int32_t> taken;
    int n = 0;
    for (const CUserMarketRule* rule : leaf.rules) {
        if (!rule) continue;
        for (const STKPTR& stk : rule->GetMembers()) {
            if (!taken.insert(stk.GetKey()).second) continue;
            if (out) out[n] = stk;
            ++n;
        }
    }
    return n;
}

// Counts first, then fills an array of exactly that size, so rules and contract tables must not
// change between the two calls. A leaf without members creates no block.
void BuildLeafBlock(const CUserMarketLeafNode& leaf) {
    const int n = leaf.GetMembers(nullptr);
    if (n < 1) return;
    std::vector<STKPTR> members(static_cast<size_t>(n));
    leaf.GetMembers(members.data());
    const std::string title =
        leaf.blockName.size() > static_cast<size_t>(kBlockTitleBytes) ? calc::ClipString(leaf.blockName, kBlockTitleBytes, 12, true)
                                                                      : leaf.blockName;
    const std::string identity = leaf.identity.substr(0, GbkCutLength(leaf.identity, kBlockIdentityBytes));
    AddOrUpdateBlock(identity, title, leaf.aliases, leaf.menuName, leaf.titleValue, members.data(), n, leaf.kind);
}

}  // namespace

// ---- rules ---------------------------------------------------------------------------------

std::vector<STKPTR> CUserMarketRule::GetMembers() const {
    std::vector<STKPTR> out;
    const TMarketData* m = FindMarketById(marketId);
    if (!m || !m->contracts) return out;
    // Stays -1 when the group code is unknown to the market; the rule then selects nothing instead
    // of failing.
    int group = -1;
    if (kind == kMarketAndGroup) group = GroupIndexOf(*m, groupCode);
    else if (kind != kMarket && kind != kWildcards) return out;
    // The group is resolved once before the scan, while a wildcard is matched against every
    // contract code. The position i becomes the contract index in the result, so members come out
    // in table order.
    for (unsigned i = 0; i < m->contractCount; ++i) {
        const IDS& ids = m->contracts[i];
        bool take = false;
        if (kind == kMarket) take = true;
        else if (kind == kMarketAndGroup) take = group >= 0 && ids.category == group;
        else take = calc::WildcardMatch(UsermarketCodeOf(ids).c_str(), pattern.c_str());
        if (take) out.emplace_back(m->marketIndex, ids.category, static_cast<unsigned short>(i));
    }
    return out;
}

// Tests a single contract without building the member list. An unknown market, an unknown contract
// or an unhandled kind gives false.
bool CUserMarketRule::Matches(const STKPTR& stk) const {
    const TMarketData* m = FindMarketById(marketId);
    const IDS* ids = GetNameRecord(stk);
    if (!m || !ids) return false;
    switch (kind) {
    case kMarket: return GetMarketId(stk.marketIndex) == marketId;
    case kMarketAndGroup: {
        const int group = GroupIndexOf(*m, groupCode);
        return group >= 0 && ids->category == group;
    }
    case kWildcards: return calc::WildcardMatch(UsermarketCodeOf(*ids).c_str(), pattern.c_str());
    default: return false;
    }
}

// ---- nodes ---------------------------------------------------------------------------------

void CUserMarketBaseNode::BuildBlock() {
    // The node's dynamic type decides: branches pass the call on to their children in order,
    // leaves build, and other nodes are passed over. Null children are tolerated.
    if (auto* branch = dynamic_cast<CUserMarketBranchNode*>(this)) {
        for (CUserMarketBaseNode* child : branch->children)
            if (child) child->BuildBlock();
    } else if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(this)) {
        BuildLeafBlock(*leaf);
    }
}

void CUserMarketBaseNode::Refresh() {
    if (auto* branch = dynamic_cast<CUserMarketBranchNode*>(this)) {
        for (CUserMarketBaseNode* child : branch->children)
            if (child) child->Refresh();
    } else if (auto* ref = dynamic_cast<CUserMarketBlockRefNode*>(this)) {
        // A reference without a name of its own leaves the block's present title alone.
        if (!ref->blockName.empty()) RenameBlock(ref->identity, ref->blockName);
    }
}

// Only leaves have members of their own; for other nodes, branches included, the result is 0 and
// out is not written. The array must hold as many entries as a call with null returns.
int CUserMarketBaseNode::GetMembers(STKPTR* out) const {
    if (auto* leaf = dynamic_cast<const CUserMarketLeafNode*>(this)) return LeafMembers(*leaf, out);
    return 0;
}

// ---- manager -------------------------------------------------------------------------------

CUserMarketMgr* CUserMarketMgr::GetInstance() {
    if (!g_userMarketMgr) g_userMarketMgr = new CUserMarketMgr();
    return g_userMarketMgr;
}

void CUserMarketMgr::DestroyInstance() {
    // Deletes the tree too, through the destructor, so node pointers obtained from GetNodes end
    // here.
    delete g_userMarketMgr;
    g_userMarketMgr = nullptr;
}

CUserMarketMgr::~CUserMarketMgr() { Clear(); }

bool CUserMarketMgr::Load() { return LoadFile(kUserMarketFile); }

bool CUserMarketMgr::LoadFile(const std::string& path) {
    Clear();
    UtilitySpace::UserMarketXMLParser reader;
    if (!reader.ParseFile(path)) return false;
    // From here on the nodes belong to this manager, and Clear deletes them.
    nodes = reader.ListBranchChildren();
    return true;
}

void CUserMarketMgr::Clear() {
    // Null entries need no test here, as delete ignores them.
    for (CUserMarketBaseNode* node : nodes) delete node;
    nodes.clear();
}

void CUserMarketMgr::BuildAllBlocks() {
    for (CUserMarketBaseNode* node : nodes)
        if (node) node->BuildBlock();
}

void CUserMarketMgr::RefreshAll() {
    for (CUserMarketBaseNode* node : nodes)
        if (node) node->Refresh();
}
