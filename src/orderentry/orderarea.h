// The trade window's order area without a window: how the list area shares its room between
// two components (stacked or side by side, in the ratios the user last dragged), the ratio a
// splitter drag stores, the size of the order-panel tab strip, and the tab strip's model (the
// panel tabs, "快鼠下单" and the last tab "︾" with its menu), read from and written to the
// account's Consign.ini [UI] through ConfigureMgr.
#pragma once

#include <string>
#include <vector>

// ---- the list area ----------------------------------------------------------------------------

// Components of the area: 0 the first group of the page's pair, 1 the second, 2 the trades
// panel, 3 the condition-order tabs.
struct ListAreaPlace {
    bool shown = false;
    int align = 0;  // 0 none, 1 bottom, 2 left, 3 fill the rest
    int left = 0, top = 0, width = 0, height = 0;
};
struct ListAreaLayout {
    ListAreaPlace parts[4];
    ListAreaPlace splitter;
};
ListAreaLayout PlaceListArea(int width, int height, int left, int layOut1, int layOut2, int pPercent,
                             int pPercentWidth);
// The ratio stored after the splitter moved to a position (its top stacked, its left side by
// side, in the area's terms): the one that puts it there again in the next arrangement,
// within the ranges the ratios are read in.
int SplitterRatio(bool sideBySide, int position, int areaExtent);
// The ratios as read: stacked kept within 293023..706977, side by side within 293023..465000;
// a text that is no number gives 500000 first.
int ReadStackedRatio(const std::string& text);
int ReadSideRatio(const std::string& text);

// ---- the tab strip's size -----------------------------------------------------------------

struct TabStripInput {
    int expressLeft = 0, expressTop = 0;  // Panel1012's client origin in the trade window
    int panelWidth = 0, panelHeight = 0;  // GetDockedPanelExtent
    int windowWidth = 0, windowHeight = 0;
    int foldButtonWidth = 0;
    bool dockedAtBottom = true;
    int treeWidth = 0;
    int embeddedFormWidth = 0;  // Panel12
    bool simpleUI = true;
    int statusHeight = 0, pageTabHeight = 0;
    int splitterMin = 0;
    int tabHeight = 0;
};
struct TabStripLayout {
    int hostLeft = 0, hostTop = 0, width = 0, height = 0;
    int panelsLeft = 0, panelsTop = 0, panelsWidth = 0, panelsHeight = 0;
    int callButtonRight = 0;  // the call-out button's right edge, in the strip
};
TabStripLayout LayoutOrderPanelTabs(const TabStripInput& in);

// ---- the tab strip's model ----------------------------------------------------------------

extern const char kMouseTabCaption[];  // "快鼠下单"
extern const char kMoreTabCaption[];   // "︾"
extern const char kMoreTabOpenCaption[];  // "︽"

struct OrderAreaPanel {
    int kind = 0;
    std::string caption;
};

class OrderPanelTabs {
public:
    // The docked panels in the kept order.
    std::vector<OrderAreaPanel> panels;
    // Tab captions left to right; the last is "︾".
    std::vector<std::string> tabs{kMoreTabCaption};
    int selected = -1;

    // The set-up: FavoriteOrderPanels (the first three kinds), ShowMouseOrderPanel and the
    // tab DefaultOrderPanel (3 or more counts as 0) selected. Unreadable values give the
    // defaults "1,5,0", 1 and 0.
    void SetUp(const std::string& favorites, const std::string& showMouse, const std::string& defaultTab);
    // The first docked panel whose caption equals the tab's; -1 for none.
    int FindOrderPanelByTab(int tab) const;
    // A tab is about to be selected: false refuses the change (the mouse tab opens a panel,
    // the last tab opens the menu).
    enum Changing { kAllow, kOpenMousePanel, kOpenMenu };
    Changing TabChanging(int tab) const;
    // The menu of the last tab: items (caption, checked, tag); tag -1 is the separator.
    struct MenuItem {
        std::string caption;
        bool checked = false;
        int tag = 0;
    };
    std::vector<MenuItem> Menu() const;
    // An item of the menu chosen: true when the tabs changed (FavoriteOrderPanels or
    // ShowMouseOrderPanel then want writing, and the panel of the selection showing).
    bool OnAddOrderPanelClick(int tag);
    // WM_USER+5001 for a panel's caption: its tab is selected; when no tab has it, the
    // current tab (tab 0 when none is current) takes the caption first.
    void ShowDockedPanel(const std::string& caption);
    std::string FavoriteOrderPanels() const;  // kinds of the panel tabs, kind 4 left out
    bool ShowMouse() const;
    int PanelTabCount() const;  // tabs before the last

private:
    int FindTab(const std::string& caption) const;
};
