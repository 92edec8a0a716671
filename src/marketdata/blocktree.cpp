/*
 * Turns the user-market tree into nested menu items. BuildMenu walks the top-level nodes and
 * AddNode recurses through branches, so menu order follows tree order. Items hold raw node
 * pointers in their tags, so the nodes must stay alive for as long as the menu is in use.
 */
#include "marketdata/blocktree.h"

#include <vector>

#include "marketdata/usermarket.h"

namespace {

CBlockTreeMgr* g_blockTreeMgr = nullptr;

void AddNode(BlockMenuItem* parent, const CUserMarketBaseNode* node, const BlockMenuItem::ClickHandler& onClick) {
    if (auto* branch = dynamic_cast<const CUserMarketBranchNode*>(node)) {
        BlockMenuItem* item = parent->AddItem(branch->menuName);
        // Without an item there is nothing to hang the children on, so the whole subtree is
        // skipped.
        if (!item) return;
        for (const CUserMarketBaseNode* child : branch->children)
            if (child) AddNode(item, child, onClick);
    } else if (dynamic_cast<const CUserMarketSplitterNode*>(node)) {
        parent->AddItem("-");
    } else if (dynamic_cast<const CUserMarketHiddenNode*>(node)) {
        // in the block table, not in the menu
    } else if (dynamic_cast<const CUserMarketLeafNode*>(node) || dynamic_cast<const CUserMarketBlockRefNode*>(node)) {
        BlockMenuItem* item = parent->AddItem(node->menuName);
        if (!item) return;
        item->SetTag(reinterpret_cast<intptr_t>(node));
        item->SetOnClick(onClick);
    }
}

}  // namespace

CBlockTreeMgr* CBlockTreeMgr::GetInstance() {
    if (!g_blockTreeMgr) g_blockTreeMgr = new CBlockTreeMgr();
    return g_blockTreeMgr;
}

void CBlockTreeMgr::DestroyInstance() {
    delete g_blockTreeMgr;
    g_blockTreeMgr = nullptr;
}

// Entries are appended and none removed, so a second call on the same parent adds them all again.
void CBlockTreeMgr::BuildMenu(BlockMenuItem* parent, const BlockMenuItem* clickTemplate) {
    if (!parent) return;
    const BlockMenuItem::ClickHandler onClick = clickTemplate ? clickTemplate->GetOnClick() : BlockMenuItem::ClickHandler{};
    const std::vector<CUserMarketBaseNode*> nodes = CUserMarketMgr::GetInstance()->GetNodes();
    for (const CUserMarketBaseNode* node : nodes)
        if (node) AddNode(parent, node, onClick);
}
