/*
 * Computes where the parts of the order area go and keeps the tab strip's captions and selection,
 * working on plain numbers and strings. PlaceListArea turns a stored ratio into pixels;
 * SplitterRatio turns a dragged splitter back into a ratio. OrderPanelTabs is filled by SetUp,
 * changed through OnAddOrderPanelClick and ShowDockedPanel, and turned back into text by
 * FavoriteOrderPanels. Its methods rely on "︾" being the last tab and match panels to tabs by
 * caption.
 */
#include "orderentry/orderarea.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// A whole decimal number (blanks around allowed); false for anything else.
bool OrderareaParseInt(const std::string& text, long long& out) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    // Twelve characters, sign included, stay far inside long long, so strtoll below cannot
    // overflow; a thirteen-digit number is refused like any other bad text.
    if (a == b || b - a > 12) return false;
    size_t i = a;
    if (text[i] == '-' || text[i] == '+') ++i;
    if (i == b) return false;
    for (size_t k = i; k < b; ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    out = std::strtoll(text.substr(a, b - a).c_str(), nullptr, 10);
    return true;
}

// One bad item refuses the whole list, and so does an empty one, as in "1,,0" or after a trailing
// comma. On false, kinds may already hold the items before the bad one, so the caller must replace
// it.
bool OrderareaKinds(const std::string& text, std::vector<int>& kinds) {
    kinds.clear();
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        long long v = 0;
        if (!OrderareaParseInt(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), v) ||
            v < 0 || v > 1000)
            return false;
        kinds.push_back(static_cast<int>(v));
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

// The ratio is in millionths and the result is cut down, not rounded: 500000 of 301 gives 150. The
// product is formed in long long because 706977 * 4000 is already beyond a 32-bit int.
int OrderareaShare(long long ratio, int extent) { return static_cast<int>(ratio * extent / 1000000); }

}  // namespace

const char kMouseTabCaption[] = "快鼠下单";
const char kMoreTabCaption[] = "︾";
const char kMoreTabOpenCaption[] = "︽";

ListAreaLayout PlaceListArea(int W, int H, int left, int layOut1, int layOut2, int pPercent, int pPercentWidth) {
    ListAreaLayout out;
    W = std::max(0, W);
    H = std::max(0, H);
    auto valid = [](int c) { return c >= 0 && c <= 3; };
    if (left == 0) {
        const int b = layOut2;
        // bh stays 0 when layOut2 is outside 0..3, and the upper part then reaches down to a
        // splitter at the bottom edge. Otherwise H 600 at 500000 gives bh 297, the splitter at 300
        // and an upper part 300 high.
        int bh = 0;
        if (valid(b)) {
            bh = H - OrderareaShare(pPercent, H) - 3;
            if (bh == 0) bh = 86;
            if (bh < 0) bh = 0;  // an area too small for the splitter
            ListAreaPlace& p = out.parts[b];
            p = {true, 1, 0, H - bh, W, bh};
        }
        out.splitter = {true, 1, 0, std::max(0, H - bh - 3), W, 3};
        const int f = layOut1;
        // When both places name the same component, the bottom placement stands; assigning here
        // would overwrite it.
        if (f != b && valid(f)) out.parts[f] = {true, 3, 0, 0, W, std::max(0, H - bh - 3)};
        return out;
    }
    const int l = layOut1;
    int lw = 0;
    if (valid(l)) {
        lw = W - OrderareaShare(pPercentWidth, W) - 3;
        // Component 0 is kept at least 460 wide, which also covers a negative width; the others
        // get 326 only when the width comes out as exactly 0.
        if (l == 0 && lw <= 460) lw = 460;
        else if (lw == 0) lw = 326;
        if (lw < 0) lw = 0;  // an area narrower than the splitter
        out.parts[l] = {true, 2, 0, 0, lw, H};
    }
    out.splitter = {true, 2, lw, 24, 2, std::max(0, H - 24)};
    const int r = layOut2;
    if (r != l && valid(r)) {
        int rw = std::max(0, W - lw - 2);
        if (r == 0 && rw < 460) rw = 460;
        out.parts[r] = {true, 3, lw + 2, 0, rw, H};
    }
    return out;
}

int SplitterRatio(bool sideBySide, int position, int areaExtent) {
    if (areaExtent <= 0) return 500000;
    // The smallest ratio whose truncated share puts the splitter there again (stacked: the
    // share above it; side by side: the share right of the left component and the splitter).
    const long long e = areaExtent;
    const long long pixels = sideBySide ? e - position - 3 : position;
    // Adding e - 1 rounds up, to make good the truncation in OrderareaShare. Position 300 in 601
    // gives 499169, whose share is 300; rounding down would give 499168 and a share of 299.
    const long long ratio = (std::max(0LL, pixels) * 1000000LL + e - 1) / e;
    return static_cast<int>(sideBySide ? std::clamp<long long>(ratio, 293023, 465000)
                                       : std::clamp<long long>(ratio, 293023, 706977));
}

int ReadStackedRatio(const std::string& text) {
    long long v = 500000;
    if (!OrderareaParseInt(text, v)) v = 500000;
    return static_cast<int>(std::clamp<long long>(v, 293023, 706977));
}

// 500000 lies above the upper limit here, so unreadable text ends as 465000, while in
// ReadStackedRatio it stays 500000.
int ReadSideRatio(const std::string& text) {
    long long v = 500000;
    if (!OrderareaParseInt(text, v)) v = 500000;
    return static_cast<int>(std::clamp<long long>(v, 293023, 465000));
}

TabStripLayout LayoutOrderPanelTabs(const TabStripInput& in) {
    TabStripLayout out;
    const int w = in.panelWidth, h = in.panelHeight;
    const int a = in.windowWidth - in.foldButtonWidth - (in.dockedAtBottom ? in.treeWidth + 3 : 6);
    out.width = std::max(0, in.simpleUI ? std::min(w + 4, a) : std::min(in.embeddedFormWidth, a));
    const int b = in.windowHeight - (in.dockedAtBottom ? in.statusHeight : in.pageTabHeight + 27);
    const int c = std::min(in.splitterMin - in.statusHeight, b);
    out.height = std::max(0, std::max(c, h + in.tabHeight + 6));
    out.hostLeft = in.expressLeft;
    out.hostTop = in.expressTop;
    out.panelsLeft = 1;
    out.panelsTop = in.tabHeight + 3;
    out.panelsWidth = std::max(0, w);
    out.panelsHeight = std::max(0, h);
    out.callButtonRight = out.width - 5;
    return out;
}

// ---- the tab strip's model ----------------------------------------------------------------

int OrderPanelTabs::FindTab(const std::string& caption) const {
    for (size_t k = 0; k + 1 < tabs.size(); ++k)
        if (tabs[k] == caption) return static_cast<int>(k);
    return -1;
}

int OrderPanelTabs::PanelTabCount() const { return static_cast<int>(tabs.size()) - 1; }

void OrderPanelTabs::SetUp(const std::string& favorites, const std::string& showMouse, const std::string& defaultTab) {
    std::vector<int> kinds;
    if (!OrderareaKinds(favorites, kinds)) kinds = {1, 5, 0};
    long long mouse = 1, def = 0;
    if (!OrderareaParseInt(showMouse, mouse)) mouse = 1;
    if (!OrderareaParseInt(defaultTab, def) || def < 0 || def >= 3) def = 0;
    tabs.assign(1, kMoreTabCaption);
    int placed = 0;
    // A kind without a panel leaves no gap: "9,5,0" with panels of kinds 5 and 0 gives two tabs. A
    // fourth kind is not looked at.
    for (size_t k = 0; k < kinds.size() && k < 3; ++k) {
        for (const OrderAreaPanel& p : panels)
            if (p.kind == kinds[k]) {
                tabs.insert(tabs.begin() + placed, p.caption);
                ++placed;
                break;
            }
    }
    if (mouse != 0) tabs.insert(tabs.end() - 1, kMouseTabCaption);
    // A default past the end falls back to the last tab before "︾"; with no such tab the result is
    // -1.
    selected = std::min(static_cast<int>(def), PanelTabCount() - 1);
    if (selected < 0) selected = PanelTabCount() > 0 ? 0 : -1;
}

int OrderPanelTabs::FindOrderPanelByTab(int tab) const {
    if (tab < 0 || tab + 1 >= static_cast<int>(tabs.size())) return -1;
    for (size_t k = 0; k < panels.size(); ++k)
        if (panels[k].caption == tabs[static_cast<size_t>(tab)]) return static_cast<int>(k);
    return -1;
}

OrderPanelTabs::Changing OrderPanelTabs::TabChanging(int tab) const {
    if (tab < 0 || tab >= static_cast<int>(tabs.size())) return kAllow;
    if (tab + 1 == static_cast<int>(tabs.size())) return kOpenMenu;
    return tabs[static_cast<size_t>(tab)] == kMouseTabCaption ? kOpenMousePanel : kAllow;
}

// Tags are positions in panels, so after a change to panels the menu must be built again before
// its tags go to OnAddOrderPanelClick.
std::vector<OrderPanelTabs::MenuItem> OrderPanelTabs::Menu() const {
    std::vector<MenuItem> items;
    for (size_t k = 0; k < panels.size(); ++k)
        items.push_back({panels[k].caption, FindTab(panels[k].caption) >= 0, static_cast<int>(k)});
    items.push_back({"-", false, -1});
    items.push_back({kMouseTabCaption, ShowMouse(), -2});
    return items;
}

bool OrderPanelTabs::ShowMouse() const { return tabs.size() >= 2 && tabs[tabs.size() - 2] == kMouseTabCaption; }

bool OrderPanelTabs::OnAddOrderPanelClick(int tag) {
    const int n = static_cast<int>(tabs.size());
    if (tag == -2) {
        if (ShowMouse()) {
            const int at = n - 2;
            tabs.erase(tabs.begin() + at);
            if (selected == at) selected = -1;
            else if (selected > at) --selected;
            if (selected < 0) selected = 0;
            return true;
        }
        if (n >= 5) return false;
        tabs.insert(tabs.end() - 1, kMouseTabCaption);
        // "︾" was at n - 1 and has just moved one place right, so a selection on it moves along.
        if (selected == n - 1) ++selected;
        return true;
    }
    if (tag < 0 || tag >= static_cast<int>(panels.size())) return false;
    const std::string& caption = panels[static_cast<size_t>(tag)].caption;
    const int at = FindTab(caption);
    if (at >= 0) {
        // Refuses to take away the last panel tab: either only it and "︾" are left, or the mouse
        // tab stands between them.
        if (n <= 2 || (n == 3 && tabs[1] == kMouseTabCaption)) return false;
        tabs.erase(tabs.begin() + at);
        if (selected == at) selected = -1;
        else if (selected > at) --selected;
    } else {
        if (n >= 5) return false;
        // New panel tabs go in front of the mouse tab, which keeps it next to last, where
        // ShowMouse looks for it. With a panel, the mouse tab and "︾", n is 3 and the new tab gets
        // index 1.
        const int where = ShowMouse() ? n - 2 : n - 1;
        tabs.insert(tabs.begin() + where, caption);
        selected = where;
    }
    if (selected < 0) selected = 0;
    return true;
}

void OrderPanelTabs::ShowDockedPanel(const std::string& caption) {
    int at = FindTab(caption);
    if (at < 0) {
        if (PanelTabCount() <= 0) {
            tabs.insert(tabs.begin(), caption);
            at = 0;
        } else {
            at = selected >= 0 && selected < PanelTabCount() ? selected : 0;
            tabs[static_cast<size_t>(at)] = caption;
        }
    }
    selected = at;
}

std::string OrderPanelTabs::FavoriteOrderPanels() const {
    std::string out;
    for (int t = 0; t < PanelTabCount(); ++t) {
        const int p = FindOrderPanelByTab(t);
        // A tab without a panel, such as the mouse tab, gives p < 0 and is passed over. Tabs of
        // kinds 1, 4 and 0 are written as "1,0".
        if (p < 0 || panels[static_cast<size_t>(p)].kind == 4) continue;
        if (!out.empty()) out += ",";
        out += std::to_string(panels[static_cast<size_t>(p)].kind);
    }
    return out;
}
