// The column page 表格设置 of the trade settings: which columns each of the seven trade lists
// shows, in which order and how wide. TradeColumnModel keeps the working copy of the layouts
// and the rows of the list on show (what the page's list view holds); it fills, collects,
// checks and saves them against the trade-list manager. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

// One row of the page's list view: the caption, the column id (the item data), the width
// text and the check.
struct TradeColumnRow {
    std::string caption;
    int id = 0;
    std::string width;
    bool checked = false;
};

class TradeColumnModel {
public:
    // The lists' names as the page shows them, by list id.
    static const char* ListCaption(int list);

    // The rows of list L from the working copy where it holds L, else from the manager.
    void FillColumnList(int list);
    // The rows into the working copy under list L.
    void CollectColumnList(int list);
    // A list chosen on the left: the one on show is stored first.
    void SelectList(int list);
    // False with the refusal when a list of the copy with flags has none set.
    bool ValidateColumnSettings(std::string& message) const;
    // The keys that differ from what the manager holds; true when any was written.
    bool SaveColumnSettings();
    // The copy replaced by the default layouts (the system copy with the built-in defaults).
    void LoadDefaultColumns();
    // ↑ (up) or ↓ on the selected row; answers the selected row afterwards.
    int MoveColumn(int selected, bool up);
    // A row's check changed by the user: null when the change stands, else the refusal (the
    // row is checked again).
    const char* CheckChanged(int row);
    // The width editor's Enter for the row of column id.
    void SetWidthText(int id, const std::string& text);
    // What 确定 runs: the list on show stored (none when the page was never entered), checked.
    bool CollectAndValidate(std::string& message);

    int shown = -1;  // the list on show, -1 before the page was entered
    std::vector<TradeColumnRow> rows;
    std::map<int, std::vector<int>> order, enable;
    std::map<int, std::map<int, int>> widths;
};
