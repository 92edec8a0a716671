// The model of the stop-loss/take-profit dialog: the working copy of one position's stop list
// (a position is code, direction and hedge flag; the first matching record is used at each
// step, never a kept pointer), its rows, the in-place commits checked against the last
// price, the price steps, 保存 into the shared list with its stop file, 全部删除, and the
// notices of trades that change the position while the dialog is open. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trade/stoporders.h"
#include "trade/tradesession.h"

// Warning numbers the dialog shows (WM_USER+1506, lParam the number).
constexpr unsigned kUmStopDialogWarning = 0x0400 + 1506;
const char* StopDialogWarningText(int number);

// What a trade did to the dialog's position.
enum class StopDialogChange {
    kNotOurs,    // another contract, direction or hedge flag
    kNone,       // nothing to show
    kClose,      // the position is gone: the dialog closes unsaved
    kRefilled,   // editors closed, rows rebuilt
    kWarning6,   // rows rebuilt, warning 6
    kWarning8,   // the opening trade's entry added, warning 8
    kVolumeMax,  // the open volume editor's maximum changed
};

class StopDialogModel {
public:
    explicit StopDialogModel(TradeSession& session) : s_(session) {}

    // Message boxes (text, caption, flags) -> answer (the form's; tests answer them).
    std::function<int(const std::string&, const char*, unsigned)> box;
    // The contract's last price (0: none); the session's quote by default.
    std::function<double()> lastPrice;
    // The trading day yyyymmdd of a day-valid entry; the trader library's by default.
    std::function<int()> tradeDate;
    int stopExpiredDefault = 0;      // 0 永久, 1 当日
    int decimals = 2;                // the contract's price decimals
    double tick = 1;                 // the contract's price tick
    int defaultClose = 0;            // default close volume (the uncovered volume at the first fill when 0)
    int unitMode = 0;                // 0 自动, 1 "1 手", 2 默认手数

    // Prepares the dialog over a position record (store index); false when the record is not
    // one the dialog edits (missing, no volume, direction other than '2'/'3').
    bool Open(int index);
    std::string code;
    char direction = 0, hedge = 0;
    // The first record of the position (-1: none left) and the position volume of all of them.
    int PositionIndex() const;
    int PositionVolume() const;
    bool IsFor(const InvestorPosition_Lite& p) const;
    // The title with the hedge flag's display name.
    std::string Title(const char* hedgeName) const;

    std::vector<StopOrder> work;  // the working list, row i = entry i
    // With a sender: inactive entries go first; then blank entries cover the uncovered volume.
    void Fill(bool sender);
    // Row cells: creation time, volume, stop, trailing step, profit, validity.
    using Row = std::array<std::string, 6>;
    std::vector<Row> Rows() const;
    std::string PriceText(double v) const;

    // The volume editor's maximum for a row.
    int VolumeMax(int row) const;
    // Commits of the editors on a row; each returns the cell's text (the row list is rebuilt
    // after a volume commit). Refusals post their warning through `warn`.
    std::function<void(int number)> warn;
    std::string CommitVolume(int row, const std::string& text);
    std::string CommitStop(int row, const std::string& text);
    std::string CommitTrail(int row, const std::string& text);
    std::string CommitProfit(int row, const std::string& text);
    std::string CommitValidity(int row, int item);  // 0 永久, 1 当日

    // One step of a price editor (trail: the trailing-step editor), direction +1/-1: the text
    // the editor shows next.
    std::string Step(const std::string& text, int d, bool trail) const;

    // 保存: true when stored (the dialog closes with OK); false keeps it open with the message.
    bool Save();
    // 全部删除 after its question: true when the working list was emptied.
    bool DeleteAll();
    // A trade changed a position (entry: the stop entry it attached, null or zero-volume for
    // none).
    StopDialogChange OnPositionChanged(const InvestorPosition_Lite& record, const StopOrder* entry);

private:
    double Last() const;
    int TradeDay() const;
    int64_t TotalVolume() const;
    void RemoveInactive(int keep);
    TradeSession& s_;
};

// Parses an editor's number (at most 15 characters, finite; anything else 0).
double StopDialogNumber(const std::string& text);
