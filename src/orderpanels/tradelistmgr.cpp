/*
 * Maps column ids of the trade lists to the places where they are shown, and keeps each list's
 * order, visibility and widths. SetMainFrame reads the design columns from the views; these supply
 * captions and the defaults for the stored settings. ReloadColumns then reads the settings and
 * rebuilds the views, so it has to come after SetMainFrame: definitions read from a rebuilt view
 * would take its current columns for the design. Rows are written and read by column id through
 * the same visible order, so callers need not know the layout.
 */
#include "orderpanels/tradelistmgr.h"

#include <cstdio>

#include "public/configure.h"

namespace {
TradeListMgr* g_tradeListMgr = nullptr;
constexpr uint8_t kConsignSettingFile = 12;

// Gives "2,0,1" for 2, 0, 1 and an empty text for no values, with the same separator that
// ReadStored splits on.
std::string JoinInts(const std::vector<int>& values) {
    std::string out;
    char buf[16];
    for (size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buf, sizeof(buf), "%d", values[i]);
        if (i) out += ",";
        out += buf;
    }
    return out;
}
}  // namespace

TradeListMgr* TradeListMgr::GetInstance() {
    if (!g_tradeListMgr) g_tradeListMgr = new TradeListMgr();
    return g_tradeListMgr;
}

void TradeListMgr::DestroyInstance() {
    if (!g_tradeListMgr) return;
    g_tradeListMgr->ClearColumnSettings();
    delete g_tradeListMgr;
    g_tradeListMgr = nullptr;
}

void TradeListMgr::SetMainFrame(TradeListFrame* frame) {
    // Only the pointer is kept, and views are fetched through it at each use, so the frame has to
    // outlive those calls.
    frame_ = frame;
    ReadAllDefinitions();
}

void TradeListMgr::ReadAllDefinitions() {
    for (int list = 0; list < kListCount; ++list) ReadColumnDefinitions(list);
}

void TradeListMgr::ReadColumnDefinitions(int list) {
    TradeListView* view = frame_ ? frame_->GetTradeListView(list) : nullptr;
    // A list without a view keeps the definitions it had.
    if (!view) return;
    std::map<int, std::string> captions;
    std::map<int, int> widths;
    std::vector<int> shown;
    // The index at this moment becomes the column's id for good, and captions, widths and flags
    // are all keyed by it. A tag above 0 marks a column hidden by default.
    for (int i = 0; i < view->ColumnCount(); ++i) {
        captions[i] = view->ColumnCaption(i);
        widths[i] = view->ColumnWidth(i);
        shown.push_back(view->ColumnTag(i) <= 0 ? 1 : 0);
    }
    captions_[list] = std::move(captions);
    defaultWidths_[list] = std::move(widths);
    shownByDefault_[list] = std::move(shown);
}

// The names are also the section names of the stored settings, so changing one would detach the
// list from its saved layout.
const char* TradeListMgr::GetListName(int list) {
    static const char* const kNames[kListCount] = {"List_Order", "List_Trade",    "List_Pos",  "List_Cond",
                                                   "List_DoneCond", "List_OptionPos", "List_Exec"};
    return list >= 0 && list < kListCount ? kNames[list] : "";
}

std::string TradeListMgr::DefaultColumnOrder(int list) const {
    auto it = captions_.find(list);
    if (it == captions_.end()) return "";
    std::vector<int> ids;
    // Ids run without gaps from 0, so three columns give "0,1,2"; the default flags and widths
    // follow this same sequence.
    for (int i = 0; i < static_cast<int>(it->second.size()); ++i) ids.push_back(i);
    return JoinInts(ids);
}

std::string TradeListMgr::DefaultColumnEnable(int list) const {
    auto it = shownByDefault_.find(list);
    if (it == shownByDefault_.end() || !captions_.count(list)) return "";
    return JoinInts(it->second);
}

std::string TradeListMgr::DefaultColumnWidth(int list) const {
    auto it = defaultWidths_.find(list);
    if (it == defaultWidths_.end() || !captions_.count(list)) return "";
    std::vector<int> w;
    for (int i = 0; i < static_cast<int>(captions_.at(list).size()); ++i) {
        auto f = it->second.find(i);
        w.push_back(f == it->second.end() ? 0 : f->second);
    }
    return JoinInts(w);
}

// The three lists are parallel: enable[i] and width[i] belong to the column order[i], not to
// column i. Each key has its own default built from the design columns.
void TradeListMgr::ReadStored(int list, const char* section, std::vector<int>& order, std::vector<int>& enable,
                              std::vector<int>& width) const {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    auto read = [&](const char* key, const std::string& def) {
        std::vector<int32_t> v = cfg->GetIntList(kConsignSettingFile, section, key, def.c_str(), ",");
        return std::vector<int>(v.begin(), v.end());
    };
    order = read("ColumnOrder", DefaultColumnOrder(list));
    enable = read("ColumnEnable", DefaultColumnEnable(list));
    width = read("ColumnWidth", DefaultColumnWidth(list));
}

namespace {
// A stored flag list shorter than the order counts the missing flags as shown; a short width
// list gives the missing columns their design width (0 for an id without a definition).
int FlagAt(const std::vector<int>& enable, size_t i) { return i < enable.size() ? enable[i] : 1; }
// i is the place in the stored order and id the column found there; the design widths are keyed by
// id, so the two must not be swapped.
int WidthAt(const std::vector<int>& width, size_t i, const std::map<int, int>* defaults, int id) {
    if (i < width.size()) return width[i];
    if (defaults) {
        auto f = defaults->find(id);
        if (f != defaults->end()) return f->second;
    }
    return 0;
}
}  // namespace

void TradeListMgr::ReadListSettings(int list) {
    std::vector<int> order, enable, width;
    ReadStored(list, GetListName(list), order, enable, width);
    auto defs = defaultWidths_.find(list);
    const std::map<int, int>* defaults = defs == defaultWidths_.end() ? nullptr : &defs->second;
    std::vector<int> visible;
    std::map<int, int> byId;
    // Order 2,0,1 with flags 1,0,1 and widths 80,60,40 shows columns 2 and 1 and maps 2 to 80, 0
    // to 60 and 1 to 40. The hidden column keeps its width for when it is shown again. If an id
    // occurs twice, the later width wins.
    for (size_t i = 0; i < order.size(); ++i) {
        if (FlagAt(enable, i) != 0) visible.push_back(order[i]);
        byId[order[i]] = WidthAt(width, i, defaults, order[i]);
    }
    fullOrder_[list] = order;
    enable_[list] = enable;
    visible_[list] = visible;
    widths_[list] = byId;
}

void TradeListMgr::ReadAllSettings() {
    for (int list = 0; list < kListCount; ++list) ReadListSettings(list);
}

void TradeListMgr::ApplyColumns(int list) {
    TradeListView* view = frame_ ? frame_->GetTradeListView(list) : nullptr;
    if (!view) return;
    // Existing rows hold texts laid out for the old columns, so they go before the columns do.
    view->DeleteAllItems();
    view->DeleteAllColumns();
    // The count is -1 for a list whose settings were not read; the loop then adds nothing.
    const int n = GetVisibleColumnCount(list);
    for (int p = 0; p < n; ++p) {
        const int id = GetColumnAt(list, p);
        const char* caption = GetColumnCaption(list, id);
        // An id without a definition still gets a column, because skipping it would shift the
        // later columns away from their positions in visible_.
        view->AddColumn(caption ? caption : "未知", GetColumnWidth(list, id));
    }
}

// The rows of every list that has a view are gone afterwards, so the caller has to fill them
// again.
bool TradeListMgr::ReloadColumns() {
    ReadAllSettings();
    for (int list = 0; list < kListCount; ++list) ApplyColumns(list);
    return true;
}

// Captions and design defaults stay, so the settings can be read again without another
// SetMainFrame.
void TradeListMgr::ClearColumnSettings() {
    fullOrder_.clear();
    enable_.clear();
    visible_.clear();
    widths_.clear();
}

int TradeListMgr::GetVisibleColumnCount(int list) const {
    auto it = visible_.find(list);
    // -1 tells settings not read apart from 0, a list with all columns hidden.
    return it == visible_.end() ? -1 : static_cast<int>(it->second.size());
}

int TradeListMgr::GetColumnAt(int list, int position) const {
    auto it = visible_.find(list);
    if (it == visible_.end() || position < 0 || position >= static_cast<int>(it->second.size())) return -1;
    return it->second[position];
}

int TradeListMgr::GetColumnPosition(int list, int column) const {
    auto it = visible_.find(list);
    if (it == visible_.end()) return -1;
    for (size_t i = 0; i < it->second.size(); ++i)
        if (it->second[i] == column) return static_cast<int>(i);
    return -1;
}

// The pointer refers to the stored string and holds only until the definitions of the list are
// read again.
const char* TradeListMgr::GetColumnCaption(int list, int column) const {
    auto it = captions_.find(list);
    if (it == captions_.end()) return nullptr;
    auto c = it->second.find(column);
    return c == it->second.end() ? nullptr : c->second.c_str();
}

int TradeListMgr::GetColumnWidth(int list, int column) const {
    auto it = widths_.find(list);
    if (it == widths_.end()) return 0;
    auto w = it->second.find(column);
    return w == it->second.end() ? 0 : w->second;
}

// An id that does not exist and a list without settings count as hidden too.
bool TradeListMgr::IsColumnHidden(int list, int column) const { return GetColumnPosition(list, column) < 0; }

// Position 0 is the item's caption and position p its sub-item p - 1. With columns 2,0,1 visible,
// column 1 is at position 2 and goes to sub-item 1. Text for a hidden column, or for a sub-item
// not yet added, is dropped.
void TradeListMgr::SetCellText(int list, TradeListItem& item, int column, const std::string& text) const {
    const int p = GetColumnPosition(list, column);
    if (p < 0) return;
    if (p == 0) {
        item.SetCaption(text);
    } else if (p - 1 < item.SubItemCount()) {
        item.SetSubItem(p - 1, text);
    }
}

// Builds a new row by appending, so the calls must follow the visible order from left to right; a
// column added too early would end up in another one's cell.
void TradeListMgr::AddCellText(int list, TradeListItem& item, int column, const std::string& text) const {
    const int p = GetColumnPosition(list, column);
    if (p < 0) return;
    if (p == 0)
        item.SetCaption(text);
    else
        item.AddSubItem(text);
}

std::string TradeListMgr::GetCellText(int list, const TradeListItem& item, int column) const {
    const int p = GetColumnPosition(list, column);
    if (p < 0) return "";
    if (p == 0) return item.Caption();
    return p - 1 < item.SubItemCount() ? item.SubItem(p - 1) : "";
}

int TradeListMgr::GetDefinedColumnCount(int list) const {
    auto it = captions_.find(list);
    return it == captions_.end() ? 0 : static_cast<int>(it->second.size());
}

// Counts hidden columns too, unlike GetColumnAt, so an index here is not a display position.
int TradeListMgr::GetOrderedColumnAt(int list, int index) const {
    auto it = fullOrder_.find(list);
    if (it == fullOrder_.end() || index < 0 || index >= static_cast<int>(it->second.size())) return -1;
    return it->second[index];
}

// Fills the caller's maps straight from the stored settings and leaves the members alone, so those
// copies can be edited without affecting the lists on screen.
void TradeListMgr::ReadAllListSettings(IntListMap& order, IntListMap& enable, WidthMap& width) const {
    order.clear();
    enable.clear();
    width.clear();
    for (int list = 0; list < kListCount; ++list) ReadListSettingsInto(order, enable, width, list, GetListName(list));
}

void TradeListMgr::ReadListSettingsInto(IntListMap& order, IntListMap& enable, WidthMap& width, int list,
                                        const char* section) const {
    std::vector<int> o, e, w;
    ReadStored(list, section, o, e, w);
    auto defs = defaultWidths_.find(list);
    const std::map<int, int>* defaults = defs == defaultWidths_.end() ? nullptr : &defs->second;
    std::map<int, int> byId;
    for (size_t i = 0; i < o.size(); ++i) byId[o[i]] = WidthAt(w, i, defaults, o[i]);
    order[list] = o;
    // The flags are passed on as stored and may be fewer than the ids in the order.
    enable[list] = e;
    width[list] = byId;
}

std::string TradeListMgr::FormatColumnOrder(int list) const {
    auto it = fullOrder_.find(list);
    return it == fullOrder_.end() ? "" : JoinInts(it->second);
}

std::string TradeListMgr::FormatColumnEnable(int list) const {
    auto it = enable_.find(list);
    return it == enable_.end() ? "" : JoinInts(it->second);
}

// Widths are written in the stored order rather than by id, which keeps them paired with the ids
// when ReadStored reads them back: order 2,0,1 gives "80,60,40" in the example of
// ReadListSettings.
std::string TradeListMgr::FormatColumnWidth(int list) const {
    auto it = fullOrder_.find(list);
    if (it == fullOrder_.end()) return "";
    std::vector<int> w;
    for (int id : it->second) w.push_back(GetColumnWidth(list, id));
    return JoinInts(w);
}

void TradeListMgr::CopyColumnIds(const std::vector<int>& source, std::vector<int>& target) { target = source; }

void TradeListMgr::GetWidthsOfColumns(const std::map<int, int>& widths, const std::vector<int>& order,
                                      std::vector<int>& target) {
    // target is emptied before order is read, so the two must be different vectors. An id without
    // a width gives 0, which keeps target as long as order.
    target.clear();
    for (int id : order) {
        auto f = widths.find(id);
        target.push_back(f == widths.end() ? 0 : f->second);
    }
}
