// User-defined markets: the menu tree of ..\cfg\UserMarket.xml (branches, separators, leaves
// whose contracts are chosen by rules, hidden leaves, block references). Every leaf with
// members becomes a block; the tree itself becomes the block menu of the main window.
// The node and rule classes are those the reader builds (public/usermarketxml.h).
#pragma once

#include <string>
#include <vector>

#include "public/usermarketxml.h"

constexpr const char kUserMarketFile[] = "..\\cfg\\UserMarket.xml";

// Owner of the tree's top-level nodes. Main thread only.
class CUserMarketMgr {
public:
    static CUserMarketMgr* GetInstance();
    static void DestroyInstance();

    // LoadFile of ..\cfg\UserMarket.xml.
    bool Load();
    // Clears the tree, then takes the reader's top-level nodes; false (and an empty tree)
    // when the file is missing or malformed.
    bool LoadFile(const std::string& path);
    void Clear();
    // BuildBlock, respectively Refresh, of every top-level node in order.
    void BuildAllBlocks();
    void RefreshAll();

    const std::vector<CUserMarketBaseNode*>& GetNodes() const { return nodes; }

private:
    CUserMarketMgr() = default;
    ~CUserMarketMgr();
    CUserMarketMgr(const CUserMarketMgr&) = delete;
    CUserMarketMgr& operator=(const CUserMarketMgr&) = delete;

    std::vector<CUserMarketBaseNode*> nodes;  // owned
};
