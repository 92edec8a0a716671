// Column layouts of the trade window's seven report lists (orders, trades, positions,
// condition orders, triggered condition orders, option positions, exercise orders): the
// columns each list may show (taken from the list views' design), the user's stored choice of
// order, visibility and width per account (ConsignSetting.ini), and the cell of a row where a
// column lives. List fillers address cells by column id, never by display position.
#pragma once

#include <map>
#include <string>
#include <vector>

// One row of a report list: position 0 is the caption, position p > 0 its sub-item p - 1.
class TradeListItem {
public:
    virtual ~TradeListItem() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& text) = 0;
    virtual int SubItemCount() const = 0;
    virtual std::string SubItem(int index) const = 0;
    virtual void SetSubItem(int index, const std::string& text) = 0;
    virtual void AddSubItem(const std::string& text) = 0;
};

// A report-style list view as the layouts need it.
class TradeListView {
public:
    virtual ~TradeListView() = default;
    virtual int ColumnCount() const = 0;
    virtual std::string ColumnCaption(int index) const = 0;
    virtual int ColumnWidth(int index) const = 0;
    virtual int ColumnTag(int index) const = 0;
    virtual void DeleteAllItems() = 0;
    virtual void DeleteAllColumns() = 0;
    virtual void AddColumn(const std::string& caption, int width) = 0;
    // The view's design columns back (before the definitions are captured again).
    virtual void RestoreDesignColumns() {}
};

// The main frame's map from a list id (0-6) to its view; null for any other id.
class TradeListFrame {
public:
    virtual ~TradeListFrame() = default;
    virtual TradeListView* GetTradeListView(int list) = 0;
};

class TradeListMgr {
public:
    static constexpr int kListCount = 7;
    static TradeListMgr* GetInstance();
    static void DestroyInstance();

    void SetMainFrame(TradeListFrame* frame);
    TradeListFrame* GetMainFrame() const { return frame_; }
    void ReadAllDefinitions();
    void ReadColumnDefinitions(int list);

    void ReadListSettings(int list);
    void ReadAllSettings();
    void ApplyColumns(int list);
    bool ReloadColumns();
    void ClearColumnSettings();

    int GetVisibleColumnCount(int list) const;
    int GetColumnAt(int list, int position) const;
    int GetColumnPosition(int list, int column) const;
    const char* GetColumnCaption(int list, int column) const;
    int GetColumnWidth(int list, int column) const;
    bool IsColumnHidden(int list, int column) const;

    void SetCellText(int list, TradeListItem& item, int column, const std::string& text) const;
    void AddCellText(int list, TradeListItem& item, int column, const std::string& text) const;
    std::string GetCellText(int list, const TradeListItem& item, int column) const;

    static const char* GetListName(int list);
    int GetDefinedColumnCount(int list) const;
    int GetOrderedColumnAt(int list, int index) const;
    using IntListMap = std::map<int, std::vector<int>>;
    using WidthMap = std::map<int, std::map<int, int>>;
    void ReadAllListSettings(IntListMap& order, IntListMap& enable, WidthMap& width) const;
    void ReadListSettingsInto(IntListMap& order, IntListMap& enable, WidthMap& width, int list,
                              const char* section) const;
    std::string FormatColumnOrder(int list) const;
    std::string FormatColumnEnable(int list) const;
    std::string FormatColumnWidth(int list) const;
    static void CopyColumnIds(const std::vector<int>& source, std::vector<int>& target);
    static void GetWidthsOfColumns(const std::map<int, int>& widths, const std::vector<int>& order,
                                   std::vector<int>& target);

    std::string DefaultColumnOrder(int list) const;
    std::string DefaultColumnEnable(int list) const;
    std::string DefaultColumnWidth(int list) const;

private:
    TradeListMgr() = default;
    // Reads the three stored lists of one section (defaults from the definitions).
    void ReadStored(int list, const char* section, std::vector<int>& order, std::vector<int>& enable,
                    std::vector<int>& width) const;

    TradeListFrame* frame_ = nullptr;
    std::map<int, std::map<int, std::string>> captions_;
    std::map<int, std::map<int, int>> defaultWidths_;
    std::map<int, std::vector<int>> shownByDefault_;
    std::map<int, std::vector<int>> fullOrder_;
    std::map<int, std::vector<int>> enable_;
    std::map<int, std::vector<int>> visible_;
    std::map<int, std::map<int, int>> widths_;
};
