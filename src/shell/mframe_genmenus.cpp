// The menus the main window builds from files and data at start-up: the trading entries of
// 交易 from ..\cfg\Trading.ini, the block menu 板块 (user-market tree, market and system block
// groups), the user blocks under 自选板块, the colour schemes and reference time zones, and the
// web menu from usersetting.ini [WEB]; with the clicks of their items.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/menuitems.h"
#include "marketdata/blocks.h"
#include "marketdata/blocktree.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/hotkey.h"
#include "public/refermgr.h"
#include "public/usermarketxml.h"
#include "public/utildata.h"
#include "shell/chrome.h"
#include "shell/mframe.h"
#include "shell/openurl.h"
#include "trade/traderapi.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/viewattr.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

// Fills the menus of the main window and answers the clicks on their items. The builders read the
// settings or the block tables, add items through AddMenuItem and leave in Tag what the click
// needs: an entry number, a block id, the address of a tree node or an index. The click handlers
// turn Tag back into a block, a scheme, a time zone or a settings key. Both kinds of block click
// end in ShowMenuBlock, and both ways of changing the colours end in ApplyColorScheme.
// BuildUserBlockMenu belongs after BuildBlockMenu, because it looks for its old submenu at the end
// of the same menu.
constexpr char kGenMenusTradingIni[] = "..\\cfg\\Trading.ini";
constexpr uint8_t kGenMenusClrFontIni = 2;

// A menu item of the toolkit as the block-tree builder sees it. The wrappers live as long as
// the build; the menu items stay with their parents.
class GenMenusTreeItem : public BlockMenuItem {
public:
    GenMenusTreeItem(TMFrame* owner, vcl::TMenuItem* item, std::vector<std::unique_ptr<GenMenusTreeItem>>* pool)
        : owner_(owner), item_(item), pool_(pool) {}
    BlockMenuItem* AddItem(const std::string& caption) override {
        vcl::TMenuItem* child = AddMenuItem(owner_, item_, caption.c_str());
        // The pool holds the wrappers by pointer, so the address returned here stays valid while
        // the vector grows under nested AddItem calls.
        pool_->push_back(std::make_unique<GenMenusTreeItem>(owner_, child, pool_));
        return pool_->back().get();
    }
    void SetTag(intptr_t tag) override { item_->Tag = tag; }
    intptr_t GetTag() const override { return item_->Tag; }
    // The menu item cares only whether the handler has code: without it the click is cleared, with
    // it the item gets a click that ends in OnBlockTreeClick. The handler itself is kept for
    // GetOnClick and is not called from here.
    void SetOnClick(const ClickHandler& handler) override {
        handler_ = handler;
        if (!handler.code) {
            item_->OnClick = nullptr;
            return;
        }
        vcl::TMenuItem* self = item_;
        TMFrame* owner = owner_;
        // The tree's wrapper is gone after the build: the click runs on the menu item itself.
        item_->OnClick = [self, owner](vcl::TObject*) { owner->OnBlockTreeClick(self); };
    }
    ClickHandler GetOnClick() const override { return handler_; }

private:
    TMFrame* owner_;
    vcl::TMenuItem* item_;
    // Not owned: the pool is a local of BuildBlockMenu, shared by the wrappers of one build.
    std::vector<std::unique_ptr<GenMenusTreeItem>>* pool_;
    ClickHandler handler_;
};

// Does nothing when called; its non-null address is what makes SetOnClick install the real click.
void GenMenusTreeClickCode(void*, BlockMenuItem*) {}

}  // namespace

// ---- captions and keys the menus are built from ---------------------------------------------

std::string TradingEntryCaption(const char* name, const char* keyText) {
    // A null name gives an empty caption, and without key text the name comes back uncut. With key
    // text a name of 14 bytes is cut to 11, or to 10 if the eleventh byte is the first half of a
    // two-byte character, while a name of 8 bytes stays whole.
    std::string caption = name ? name : "";
    if (!keyText || !*keyText) return caption;
    // The padded key text starts at min(length, 11) of the name, cut on a character boundary.
    caption.resize(GbkCutLength(caption, std::min<size_t>(caption.size(), 11)));
    caption += "            ";
    caption += keyText;
    return caption;
}

// Prefix Web with index 3 gives Web3 at the top level; prefix Web3 with index 2 gives Web3_2 below
// it. snprintf returns the length the whole key needs, so a key that did not fit yields false, and
// the cut text left in the buffer must not be looked up.
bool WebMenuKey(char* out, size_t size, const char* prefix, int index, bool topLevel) {
    if (!out || size == 0 || !prefix) return false;
    const int n = std::snprintf(out, size, topLevel ? "%s%d" : "%s_%d", prefix, index);
    return n > 0 && static_cast<size_t>(n) < size;
}

// The way back from a menu item to the key AddWebMenuItemsTo read it from. It works from the tags
// on the path up to the web menu, so these have to stay the zero-based positions set there. False
// means that the item is the web menu itself, lies elsewhere, is nested too deep or has a key too
// long for the buffer.
bool WebItemKeyOf(const vcl::TMenuItem* item, const vcl::TMenuItem* webMenu, char* out, size_t size) {
    if (!item || !webMenu || item == webMenu || !out || size == 0) return false;
    std::vector<intptr_t> tags;
    for (const vcl::TMenuItem* at = item; at && at != webMenu; at = at->Parent()) {
        tags.push_back(at->Tag);
        if (!at->Parent()) return false;  // not under the web menu
        if (tags.size() > 64) return false;
    }
    std::string key = "Web";
    // The tags were gathered from the item upwards, so they are read from the end. An item with
    // tag 1 under an item with tag 2 gives the list 1, 2 and the key Web3_2.
    for (size_t i = tags.size(); i-- > 0;) {
        if (i + 1 != tags.size()) key += '_';
        key += std::to_string(tags[i] + 1);
    }
    if (key.size() + 1 > size) return false;
    std::memcpy(out, key.c_str(), key.size() + 1);
    return true;
}

// ---- 交易 ----------------------------------------------------------------------------------

void TMFrame::BuildTradingMenu() {
    if (!MenuItem142) return;
    while (MenuItem142->Count() > 2) MenuItem142->Delete(MenuItem142->Count() - 1);
    const bool library = GetTraderApi().TradeInitialize != nullptr;
    for (int i = 0; i <= 3; ++i) {
        char key[16], name[261] = {};
        std::snprintf(key, sizeof key, "Name%d", i);
        win::GetPrivateProfileStringA("CONSIGN", key, "", name, sizeof name, kGenMenusTradingIni);
        // An entry without a name is left out but keeps its number: with only Name0 and Name2 set,
        // the items carry the tags 1 and 3.
        if (!name[0]) continue;
        std::string caption = name;
        if (i == 0 || (i == 1 && !library)) {
            // Entry 0 with a library and entry 1: 第三方交易 (F11); entry 0 without: 网上交易 (F12).
            const int command = (i == 0 && !library) ? 48 : 83;
            char keyText[kHotKeyTextMax + 8] = {};
            // Commands are counted from 1 and the table from 0, so command 48 is HotKeyTable[47].
            // With a library entry 1 shows no key at all, since entry 0 already has command 83.
            FormatHotkeyCaption(&HotKeyTable[command - 1], keyText);
            caption = TradingEntryCaption(name, keyText);
        }
        vcl::TMenuItem* item = AddMenuItem(this, MenuItem142, caption.c_str(),
                                           [this](vcl::TObject* s) { MenuItem142Click(s); });
        item->Tag = i + 1;
    }
}

// ---- 板块 ----------------------------------------------------------------------------------

void TMFrame::BuildBlockMenu() {
    if (!N2) return;
    // Nothing is cleared here: the tree, the market groups and the system groups are appended in
    // this order to what the menu already holds. The count tells afterwards whether the tree added
    // anything.
    const int before = N2->Count();
    // The user-market tree: nested items whose click shows the node's block.
    {
        // Declared ahead of the two wrappers that point to it, so it is destroyed after them.
        std::vector<std::unique_ptr<GenMenusTreeItem>> pool;
        GenMenusTreeItem parent(this, N2, &pool);
        // A throw-away item that carries the click for the tree builder. It is not added to the
        // menu and can be deleted after the build, because SetOnClick makes each wrapper capture
        // its own menu item.
        vcl::TMenuItem* templateItem = new vcl::TMenuItem(this);
        GenMenusTreeItem clickTemplate(this, templateItem, &pool);
        BlockMenuItem::ClickHandler handler;
        handler.code = GenMenusTreeClickCode;
        handler.data = this;
        clickTemplate.SetOnClick(handler);
        CBlockTreeMgr::GetInstance()->BuildMenu(&parent, &clickTemplate);
        delete templateItem;
    }
    // The separator after the tree only when the tree gave items: none heads the menu.
    if (N2->Count() > before) AddMenuItem(this, N2, "-");
    std::string hidden =
        ConfigureMgr::GetInstance()->GetString(kSettingIni, "Parameter", "HideSpecialBlockGroup", "国债板块,主力板块");
    // Compares whole entries of the comma list and trims no blanks: with the default, 主力板块 is
    // hidden and a group named 主力 is not. The loop also runs at from == size, so an empty setting
    // counts as one empty entry, which matches no group that has a name.
    auto hiddenName = [&hidden](const char* name) {
        size_t from = 0;
        while (from <= hidden.size()) {
            size_t comma = hidden.find(',', from);
            if (comma == std::string::npos) comma = hidden.size();
            if (hidden.compare(from, comma - from, name) == 0 && comma - from == std::strlen(name)) return true;
            from = comma + 1;
        }
        return false;
    };
    auto onBlock = [this](vcl::TObject* s) { NClick(s); };
    bool kept = false;
    for (int g = 0; g < g_BlockGroupCount && g < kMaxBlockGroups; ++g) {
        const BLOCKGROUP& group = g_BlockGroups[g];
        if (group.kind != kGroupMarket) continue;
        // The buffer starts zeroed and is one byte longer than a 16-byte name, so a name that
        // fills its field without a terminator still ends.
        char name[17] = {};
        std::memcpy(name, group.name, sizeof group.name);
        if (hiddenName(name)) continue;
        vcl::TMenuItem* sub = AddMenuItem(this, N2, name);
        for (int k = 0; k < group.blockCount && k < kMaxBlocks; ++k) {
            BLOCK* b = FindBlockById(group.blockIds[k]);
            // The group holds ids, not blocks: an id the block table does not know is passed over.
            if (!b || b->type != kBlockMarketFile) continue;
            char title[17] = {};
            std::memcpy(title, b->title, sizeof b->title);
            vcl::TMenuItem* item = AddMenuItem(this, sub, title, onBlock);
            item->Tag = b->id;
            // The position of the item just added. Positions 16, 32 and so on open a new column,
            // so a column holds 16 blocks.
            const int index = sub->Count() - 1;
            if (index > 0 && index % 16 == 0) item->SetBreak(vcl::mbBarBreak);
        }
        // The submenu is made before it is known whether a block fits it. One that stayed empty is
        // taken out again and does not count towards the separator.
        if (sub->Count() == 0) N2->Delete(N2->IndexOf(sub));
        else kept = true;
    }
    if (kept) AddMenuItem(this, N2, "-");
    // The system groups follow in the same way, but the hidden list, the block type and the column
    // breaks do not apply to them.
    for (int g = 0; g < g_BlockGroupCount && g < kMaxBlockGroups; ++g) {
        const BLOCKGROUP& group = g_BlockGroups[g];
        if (group.kind != kGroupSystemIni) continue;
        char name[17] = {};
        std::memcpy(name, group.name, sizeof group.name);
        vcl::TMenuItem* sub = AddMenuItem(this, N2, name);
        for (int k = 0; k < group.blockCount && k < kMaxBlocks; ++k) {
            BLOCK* b = FindBlockById(group.blockIds[k]);
            if (!b) continue;
            char title[17] = {};
            std::memcpy(title, b->title, sizeof b->title);
            AddMenuItem(this, sub, title, onBlock)->Tag = b->id;
        }
        if (sub->Count() == 0) N2->Delete(N2->IndexOf(sub));
    }
}

// Rebuilds the submenu from the block table; the block editors call it through the hooks set in
// InstallBoardServices. The old submenu is recognised by being the last item with this caption, so
// an item appended after it would leave the old one standing beside the new one.
void TMFrame::BuildUserBlockMenu() {
    if (!N2) return;
    if (N2->Count() > 0 && N2->Items(N2->Count() - 1)->Caption() == "自选板块") N2->Delete(N2->Count() - 1);
    vcl::TMenuItem* user = AddMenuItem(this, N2, "自选板块");
    // The scan starts at the index equal to the first group's block count: with 30 blocks in that
    // group, g_Blocks[30] is the first one looked at. Without groups it starts at 0.
    const int from = g_BlockGroupCount > 0 ? g_BlockGroups[0].blockCount : 0;
    for (int i = from; i < g_BlockCount && i < kMaxBlocks; ++i) {
        const BLOCK& b = g_Blocks[i];
        if (b.type != kBlockUser || !b.inUse) continue;
        char title[17] = {};
        std::memcpy(title, b.title, sizeof b.title);
        AddMenuItem(this, user, title, [this](vcl::TObject* s) { NClick(s); })->Tag = b.id;
    }
    // The submenu was appended last, so when no user block is in use the last item is the one to
    // remove.
    if (user->Count() == 0) N2->Delete(N2->Count() - 1);
}

// Tag holds the address of a tree node, so the nodes have to outlive the menu items, and the
// address must have been stored as a CUserMarketBaseNode pointer to survive the cast. Leaves and
// block references carry an identity; a click on another kind of node does nothing, nor does one
// whose identity finds no block.
void TMFrame::OnBlockTreeClick(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || !item->Tag) return;
    const auto* node = reinterpret_cast<const CUserMarketBaseNode*>(item->Tag);
    const char* identity = nullptr;
    if (auto* leaf = dynamic_cast<const CUserMarketLeafNode*>(node)) identity = leaf->identity.c_str();
    else if (auto* ref = dynamic_cast<const CUserMarketBlockRefNode*>(node)) identity = ref->identity.c_str();
    if (!identity) return;
    BLOCK* b = FindBlockByIdentity(identity);
    if (b) ShowMenuBlock(b->id);
}

void TMFrame::NClick(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    // Only the low 16 bits of the tag count, the same width in which ShowMenuBlock hands the id to
    // the tabs.
    ShowMenuBlock(static_cast<int>(static_cast<uint16_t>(item->Tag)));
}

// Prefers an existing quote board: it is brought to the front and gets the block as a tab. Without
// a board the active pane is replaced by a new board with this one tab, and without an active pane
// nothing happens.
void TMFrame::ShowMenuBlock(int blockId) {
    if (!Page) return;
    if (TMultiViewChild* board = Page->FindViewByKind(kViewBoard, 1)) {
        board->MakeActive();
        auto* report = dynamic_cast<TReport*>(board);
        // The message only for a board whose tabs are all taken; a block gone from the table
        // adds nothing and says nothing.
        if (report && !report->Model().AddBlockTab(static_cast<uint16_t>(blockId)) && FindBlockById(blockId) &&
            report->Model().TabCount() >= kMaxTabs)
            win::MessageBoxA(Handle(), "最多只能同时显示 64 个板块。要添加板块，请先移除一些不使用的板块。  ", "提示",
                             win::MB_ICONINFORMATION);
        return;
    }
    TMultiViewChild* active = Page->activePane;
    if (!active) return;
    VIEW_ATTR_15 attr;
    // The defaults go in first and the fields for this block after them; the other way round the
    // defaults could overwrite the block.
    FillDefaultViewAttr(kViewBoard, attr);
    attr.kind = kViewBoard;
    attr.tabCount = 1;
    attr.tabBlocks[0] = static_cast<uint16_t>(blockId);
    attr.currentBlock = blockId;
    Page->ReplaceView(active, attr, 1, 1, 1);
}

// ---- 显示风格 and 时区设定 ------------------------------------------------------------------

void TMFrame::BuildSchemeMenus() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    if (N33) {
        N33->Clear();
        for (int i = 0; i < 1000; ++i) {
            char section[24];
            std::snprintf(section, sizeof section, "Color%d", i);
            std::string name = cfg->GetString(kGenMenusClrFontIni, section, "Name", "");
            // The first section without a name ends the list: with Color0, Color1 and Color3
            // named, only the first two appear. This keeps an item's position equal to its tag,
            // which ToolButton15Click relies on.
            if (name.empty()) break;
            vcl::TMenuItem* item = AddMenuItem(this, N33, name.c_str(), [this](vcl::TObject* s) { ColorClick(s); });
            item->Tag = i;
            item->SetRadioItem(true);
            item->SetChecked(i == LastTheme);
        }
    }
    if (N49) {
        N49->Clear();
        for (int i = 0; i < g_ReferMgr.GetReferCount(); ++i) {
            const char* name = g_ReferMgr.GetReferName(i);
            vcl::TMenuItem* item =
                AddMenuItem(this, N49, name ? name : "", [this](vcl::TObject* s) { ReferZoneClick(s); });
            item->Tag = i;
            // Radio items of one group under one parent exclude each other, so a click handler
            // only has to check the new item.
            item->SetGroupIndex(2);
            item->SetRadioItem(true);
            item->SetChecked(i == g_ReferMgr.GetCurrentRefer());
        }
    }
}

// Choosing the scheme already in force sets the mark again but reloads nothing. LastTheme has to
// change before ApplyColorScheme, which reads it.
void TMFrame::ColorClick(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    item->SetChecked(true);
    if (item->Tag == LastTheme) return;
    LastTheme = static_cast<int>(item->Tag);
    ApplyColorScheme();
}

// Steps to the next scheme and wraps round: with tags 0 to 2 and scheme 2 in force, 3 is beyond
// the largest and the next is 0. With fewer than two schemes there is nothing to step to.
void TMFrame::ToolButton15Click(vcl::TObject*) {
    if (!N33 || N33->Count() < 2) return;
    const int largest = static_cast<int>(N33->Items(N33->Count() - 1)->Tag);
    const int next = LastTheme + 1 > largest ? 0 : LastTheme + 1;
    LastTheme = next;
    if (next < N33->Count()) N33->Items(next)->SetChecked(true);
    ApplyColorScheme();
}

// Puts the scheme in LastTheme into force. Colours and fonts are loaded before the panes, the
// order panels and the strip are told, since these would otherwise take over the old ones. The
// quote strip is measured before it is laid out, because its fonts may have changed.
void TMFrame::ApplyColorScheme() {
    Hub("ColorScheme " + std::to_string(LastTheme));
    LoadUserColors(LastTheme);
    LoadUserFonts(LastTheme);
    CreateViewFonts();
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) Page->panes[i]->ApplyColors();
    ApplyOrderPanelColors();
    if (Panel3) Panel3->Invalidate();
    if (Page) win::InvalidateRect(Page->Handle(), nullptr, 1);
    if (DrawGrid1) DrawGrid1->SetColor(static_cast<vcl::TColor>(SystemColorTable[16]));
    MeasureQuoteStrip();
    LayoutQuoteStrip(1);
    UpdatePushSubscription(false);
    if (DrawGrid1) DrawGrid1->Invalidate();
}

// The new zone is set before the panes are touched, so that they refresh with it. Trend and K-line
// panes are activated again, a board is only repainted without erasing its background, and other
// panes are left alone.
void TMFrame::ReferZoneClick(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    g_ReferMgr.SetCurrentRefer(static_cast<int>(item->Tag));
    item->SetChecked(true);
    Hub("ReferZone " + std::to_string(item->Tag));
    if (!Page) return;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
        TMultiViewChild* pane = Page->panes[i];
        const int kind = pane->viewAttr.kind;
        if (kind == kViewTrend || kind == kViewKLine) pane->Activate();
        else if (kind == kViewBoard) win::InvalidateRect(pane->Handle(), nullptr, 0);
    }
}

// ---- the web menu ---------------------------------------------------------------------------

void TMFrame::BuildWebMenu() {
    if (!N25) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    std::string caption = cfg->GetString(kUserSettingIni, "WEB", "MenuName", "网站");
    caption.resize(GbkCutLength(caption, 511));
    // Items and click are dropped first, so that a rebuild after a changed setting keeps nothing
    // from the earlier form of the menu.
    N25->Clear();
    N25->OnClick = nullptr;
    if (caption.empty()) {
        N25->SetVisible(false);
        RelayoutMenuBar();
        return;
    }
    N25->SetCaption(caption);
    N25->SetVisible(true);
    // With a main address the menu title is itself the link, and no items are built under it.
    if (!cfg->GetString(kUserSettingIni, "Web", "WebURL", "").empty()) {
        N25->OnClick = [this](vcl::TObject* s) { OnWebMainMenuClick(s); };
        RelayoutMenuBar();
        return;
    }
    AddWebMenuItems("Web", N25, true);
    if (!cfg->GetString(kUserSettingIni, "Web", "Wap", "").empty()) {
        if (N25->Count() > 0) AddMenuItem(this, N25, "-");
        AddMenuItem(this, N25, "云雀随行", [this](vcl::TObject* s) { N50Click(s); });
    }
    // A menu without items and without a click of its own would open on nothing, so it is hidden.
    if (N25->Count() == 0 && N25->Visible() && !N25->OnClick) N25->SetVisible(false);
    RelayoutMenuBar();
}

// Adds one level and calls itself for the level below each item. Numbering starts at 1 and stops
// at the first key without a value, so Web1 and Web3 without Web2 give one item. Only an item that
// got no children is passed to leaf; a parent gets no click even if its value holds an address.
void AddWebMenuItemsTo(vcl::TComponent* owner, const char* prefix, vcl::TMenuItem* parent, bool topLevel,
                       const std::function<void(vcl::TMenuItem*)>& leaf) {
    if (!prefix || !parent) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (int c = 1; c < 10000; ++c) {
        char key[64];
        // A key that would outgrow its buffer ends the level: a deep tree stops here.
        if (!WebMenuKey(key, sizeof key, prefix, c, topLevel)) return;
        std::string value = cfg->GetString(kUserSettingIni, "WEB", key, "");
        value.resize(GbkCutLength(value, 255));
        if (value.empty()) return;
        // The caption is the part before the first colon; a value without a colon is all caption,
        // as for the title of a submenu.
        const size_t colon = value.find(':');
        const std::string caption = colon == std::string::npos ? value : value.substr(0, colon);
        vcl::TMenuItem* item = AddMenuItem(owner, parent, caption.c_str());
        // WebItemKeyOf adds the 1 again when it rebuilds the key.
        item->Tag = c - 1;
        AddWebMenuItemsTo(owner, key, item, false, leaf);
        if (item->Count() == 0 && leaf) leaf(item);
    }
}

void TMFrame::AddWebMenuItems(const char* prefix, vcl::TMenuItem* parent, bool topLevel) {
    AddWebMenuItemsTo(this, prefix, parent, topLevel,
                      [this](vcl::TMenuItem* item) { item->OnClick = [this](vcl::TObject* s) { WebClick(s); }; });
}

// The item keeps no address: its key is rebuilt from the tags and the value read again. The split
// is at the first colon, so an address may hold colons of its own: a:b:c has the caption a and
// opens b:c. A value without a colon opens nothing.
void TMFrame::WebClick(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || item == N25) return;
    char key[256];
    if (!WebItemKeyOf(item, N25, key, sizeof key)) return;
    std::string value = ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "WEB", key, "");
    value.resize(GbkCutLength(value, 511));
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return;
    ::OpenURL(Handle(), value.c_str() + colon + 1);
}

// Reads the address at the click and does nothing if it has become empty in the meantime.
void TMFrame::OnWebMainMenuClick(vcl::TObject*) {
    std::string url = ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "Web", "WebURL", "");
    if (!url.empty()) ::OpenURL(Handle(), url.c_str());
}

void TMFrame::N50Click(vcl::TObject*) {
    std::string url = ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "Web", "Wap", "");
    if (!url.empty()) ::OpenURL(Handle(), url.c_str());
}
