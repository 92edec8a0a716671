// The trade window as the trade session sees it while it runs headless: labels and boxes are
// recorded texts with their colour and visibility, list rows go to in-memory lists that a
// window (or a test) reads.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <deque>
#include <vector>

enum class TextColor : uint8_t { Default, Blue, Red };

struct FacadeText {
    std::string text;
    TextColor color = TextColor::Default;
    bool visible = true;
};

// One list of the trade window: rows with a Data value and cells by column id.
class TradeListRows {
public:
    struct Row {
        int64_t data = 0;
        std::map<int, std::string> cells;
        // The change mark of the row's last writable access (see Stamp()).
        uint64_t stamp = 0;
    };
    int Count() const { return static_cast<int>(rows_.size()); }
    // A writable row is taken as changed: it gets the next change mark.
    Row& At(int i) {
        Row& r = rows_[static_cast<size_t>(i)];
        r.stamp = ++stamp_;
        return r;
    }
    // Change marks for a view that mirrors the rows: Stamp() grows with every change (rows
    // written, added, removed); Layout() only when rows were added, removed or cleared.
    uint64_t Stamp() const { return stamp_; }
    uint64_t Layout() const { return layout_; }
    // The change mark of the last Clear (a refill starts with one).
    uint64_t Cleared() const { return cleared_; }
    const Row& At(int i) const { return rows_[static_cast<size_t>(i)]; }
    int FindByData(int64_t data) const;
    void InsertTop(int64_t data, std::map<int, std::string> cells);
    void Append(int64_t data, std::map<int, std::string> cells);
    void Delete(int i);
    void Clear() {
        rows_.clear();
        cleared_ = layout_ = ++stamp_;
    }

private:
    std::deque<Row> rows_;  // rows go in at the top
    uint64_t stamp_ = 0, layout_ = 0, cleared_ = 0;
    // The first row of each data, as of the layout it was built for.
    mutable std::unordered_map<int64_t, int> byData_;
    mutable uint64_t byDataLayout_ = ~uint64_t{0};
};

// List ids of the trade window.
enum TradeListId { kOrderList = 0, kTradeList = 1, kPositionList = 2, kOptionPositionList = 5, kExecList = 6 };

class TradeWindowFacade {
public:
    void SetText(const std::string& control, const std::string& text, TextColor color = TextColor::Default);
    void SetVisible(const std::string& control, bool visible);
    // Overwrites a text that held a secret (a password box) before emptying it.
    void Wipe(const std::string& control);
    std::string Text(const std::string& control) const;
    const FacadeText* Find(const std::string& control) const;
    TradeListRows& List(int id) { return lists_[id]; }
    // Combo-box items (the bank box) and selections by control name.
    std::vector<std::string>& Items(const std::string& control) { return items_[control]; }
    int& Selection(const std::string& control);
    void Clear();

private:
    std::map<std::string, FacadeText> texts_;
    std::map<int, TradeListRows> lists_;
    std::map<std::string, std::vector<std::string>> items_;
    std::map<std::string, int> selections_;
};
