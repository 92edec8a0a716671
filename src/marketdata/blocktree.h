// The block menu: the tree of user-defined markets as nested menu items under the main
// window's block menu. Every leaf and block-reference item carries its tree node in its Tag
// and the click handler of a template item.
#pragma once

#include <cstdint>
#include <string>

// What the menu builder needs of a menu item; the toolkit's TMenuItem implements it. Items
// made by AddItem belong to the item they were added to.
class BlockMenuItem {
public:
    // A click handler as the toolkit keeps it: code and the object it runs on.
    struct ClickHandler {
        void (*code)(void* data, BlockMenuItem* sender) = nullptr;
        void* data = nullptr;
    };

    virtual ~BlockMenuItem() = default;

    // A new item captioned `caption` ("-" makes a separator) at the end of this item's
    // entries.
    virtual BlockMenuItem* AddItem(const std::string& caption) = 0;
    virtual void SetTag(intptr_t tag) = 0;
    virtual intptr_t GetTag() const = 0;
    virtual void SetOnClick(const ClickHandler& handler) = 0;
    virtual ClickHandler GetOnClick() const = 0;
};

class CBlockTreeMgr {
public:
    static CBlockTreeMgr* GetInstance();
    static void DestroyInstance();

    // One entry per top-level node of the user-market tree, with its subtree, at the end of
    // the parent's entries: branches with their children, separators, visible leaves and
    // block references (Tag = the node, the template's click handler); hidden leaves and
    // unknown nodes add nothing.
    void BuildMenu(BlockMenuItem* parent, const BlockMenuItem* clickTemplate);

    virtual ~CBlockTreeMgr() = default;

private:
    CBlockTreeMgr() = default;
    CBlockTreeMgr(const CBlockTreeMgr&) = delete;
    CBlockTreeMgr& operator=(const CBlockTreeMgr&) = delete;
};
