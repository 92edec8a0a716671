/*
 * Keeps a trade window's state in memory: list rows found by a data key, and texts, visibility and
 * selections filed under control names. Row changes take a fresh stamp and record it as the
 * layout, which tells the next lookup that its index is stale.
 */
#include "trade/tradefacade.h"

#include <cstring>

int TradeListRows::FindByData(int64_t data) const {
    // Looked up by the rows' data as they stand since rows last came or went (a row's data
    // never changes in place).
    if (byDataLayout_ != layout_) {
        // Positions shift on insert or delete, so the whole index is rebuilt, once per layout
        // change however many lookups follow.
        byData_.clear();
        for (size_t i = 0; i < rows_.size(); ++i) byData_.emplace(rows_[i].data, static_cast<int>(i));
        byDataLayout_ = layout_;
    }
    auto it = byData_.find(data);
    return it == byData_.end() ? -1 : it->second;
}

void TradeListRows::InsertTop(int64_t data, std::map<int, std::string> cells) {
    rows_.push_front(Row{data, std::move(cells), ++stamp_});
    layout_ = stamp_;
}

void TradeListRows::Append(int64_t data, std::map<int, std::string> cells) {
    rows_.push_back(Row{data, std::move(cells), ++stamp_});
    layout_ = stamp_;
}

void TradeListRows::Delete(int i) {
    if (i < 0 || i >= Count()) return;
    rows_.erase(rows_.begin() + i);
    // No row carries this stamp; it only outdates the index.
    layout_ = ++stamp_;
}

void TradeWindowFacade::SetText(const std::string& control, const std::string& text, TextColor color) {
    FacadeText& t = texts_[control];
    t.text = text;
    t.color = color;
}

void TradeWindowFacade::SetVisible(const std::string& control, bool visible) { texts_[control].visible = visible; }

void TradeWindowFacade::Wipe(const std::string& control) {
    auto it = texts_.find(control);
    if (it == texts_.end()) return;
    std::string& t = it->second.text;
    // Zeroed first because clear() resets the length but can leave the characters in the buffer;
    // explicit_bzero is not optimised away.
    if (!t.empty()) explicit_bzero(t.data(), t.size());
    t.clear();
}

std::string TradeWindowFacade::Text(const std::string& control) const {
    auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second.text;
}

const FacadeText* TradeWindowFacade::Find(const std::string& control) const {
    auto it = texts_.find(control);
    return it == texts_.end() ? nullptr : &it->second;
}

int& TradeWindowFacade::Selection(const std::string& control) {
    auto it = selections_.find(control);
    // Starts at -1, since operator[] would give 0, a valid row index.
    if (it == selections_.end()) it = selections_.emplace(control, -1).first;
    return it->second;
}

void TradeWindowFacade::Clear() {
    texts_.clear();
    lists_.clear();
    items_.clear();
    selections_.clear();
}
