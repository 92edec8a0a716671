// The per-product pages of the trade settings (自动止损止盈, 默认开仓手数, 默认平仓手数,
// 默认投保标记) and the contract shortcuts (快捷键). TradeProductModel lists the products of the
// session's contract table (a product at its first contract), changes a product's values in
// that contract and the following ones of the same product and writes the account's
// Consign.ini at once, one key per product. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "trade/tradesession.h"

// The three values of a side as the page-3 edits show them.
struct TradeAutoStopValues {
    std::string stop, profit, trail;
};

// One row of the lists of pages 4 to 7: its text and item data (the contract's index; the
// shortcut's index on page 7).
struct TradeProductRow {
    std::string text;
    int data = 0;
};

class TradeProductModel {
public:
    TradeProductModel(TradeSession& session, std::function<bool(const CContractInfo&)> isOption,
                      std::string consignPath);

    CContractInfo& Contract(int i) const { return s_.contracts[i]; }

    // ---- page 3 ----
    // The rows at opening and after 全部复位: per product a buy row and a sell row (data the
    // contract's index + 1), then two empty rows (0).
    void BuildAutoStopRows();
    std::vector<int> autoStopRows;
    // The text of a row from the contract's current fields ("" for an empty row).
    std::string AutoStopRowText(int row) const;
    // Whether the row is marked (its side has a stop or a profit).
    bool AutoStopRowMarked(int row) const;
    // The contract of a row, null for an empty row; shortSide is the row's parity.
    CContractInfo* AutoStopContract(int row) const;
    bool AutoStopRowIsOption(int row) const;
    TradeAutoStopValues AutoStopValuesOf(int row) const;
    // 修改: the clamped values come back in `values`; the answer is one of the results below
    // with the refusal text.
    enum ModifyResult { kNoRow, kRefused, kUnchanged, kStored };
    ModifyResult ModifyAutoStop(int row, TradeAutoStopValues& values, const char*& message);
    // 全部复位 after the user's yes.
    void ResetAutoStops();

    // ---- pages 4 to 6 (page 4 default open volume, 5 close volume, 6 hedge flag) ----
    std::vector<TradeProductRow> ProductRows(int page) const;
    // The hedge flags offered for a contract: 0; unless onlySpeculation 1, and 2 for the
    // products of Trading.ini [Business] AllowArbitrageFlag.
    std::vector<int> HedgeChoices(int contract) const;
    // 修改 with a value (already clamped by the caller's range, clamped again here): false
    // when nothing changed.
    bool ModifyProductValue(int page, int contract, int value);
    // 全部复位 after the user's yes.
    void ResetProductValues(int page);
    static int VolumeLow(int page) { return page == 4 ? 1 : 0; }
    bool onlySpeculation = false;

    // ---- page 7 ----
    std::vector<TradeProductRow> ShortcutRows() const;
    // The entry with this shortcut (case not regarded); -1 when none.
    int FindShortcut(const std::string& code) const;
    // 添加/修改: null when stored, else the refusal; added tells a new entry.
    const char* AddOrModifyShortcut(const std::string& code, const std::string& text, bool& added);
    void DeleteShortcut(int index);
    // The shortcut edit's text kept: ',' dropped, at most 6 characters.
    static std::string CleanShortcutEdit(const std::string& text);

private:
    TradeSession& s_;
    std::function<bool(const CContractInfo&)> isOption_;
    std::string path_;
    std::string Product(int contract) const;
    bool IsOption(int contract) const;
    // The contracts of the product of `first`: first and the ones directly after it.
    template <typename F>
    void ForProduct(int first, F f);
    void WriteAutoStop(int contract, bool shortSide);
};
