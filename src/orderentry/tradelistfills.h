// The refills of the trade window's order, trade and position lists from the session's
// stores, into the window's list rows (row data = store index, cells by column id), and the
// comma-separated export of a list view's rows.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orderpanels/panelqueries.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"

class TradeListFills {
public:
    TradeListFills(TradeSession& session, TradeWindowFacade& window, const PanelQueries& queries)
        : s_(session), w_(window), q_(queries) {}

    // "可撤" (working orders only) or "全部".
    void FillOrders();
    // By the session's trade list mode: 0 one row per trade, 1 per order, 2 per contract,
    // direction, offset and hedge flag.
    void FillTrades();
    // "持仓" (true) or "套利" (false, always empty).
    void FillPositions(bool positionsView);
    std::map<int, std::string> PositionCells(const InvestorPosition_Lite& p) const;
    // "止损/数量" and "止盈/数量" of a position: the nearest stop and take-profit price with its
    // volume in the given decimals, empty without one.
    static void StopCellTexts(const InvestorPosition_Lite& p, int decimals, std::string& stop, std::string& profit);
    // Rewrites the two stop cells of the positions rows that show the position's contract,
    // direction and hedge flag (only the row `onlyRow` when it is 0 or more; 2 decimals for a
    // contract without a name record); nothing is written when `write` is false.
    void RefreshPositionStopCells(const InvestorPosition_Lite& position, int onlyRow, bool write);
    // The stop cells of every positions row.
    void RefreshAllStopCells();
    // The price of a position's contract for the profits: the last price, else the previous
    // settlement price; 0 without a quote.
    std::function<double(TradeHandle)> quotePrice;

private:
    double QuotePrice(TradeHandle h) const;
    TradeSession& s_;
    TradeWindowFacade& w_;
    const PanelQueries& q_;
};

// One export row: the cells in column order, and whether each column is shown (width above 0;
// the first column always).
struct CsvColumn {
    std::string caption;
    int width = 0;
};
// The header and rows as the export writes them: "　" removed and "," made "，" in every
// cell after the first, CR LF line ends.
std::string FormatListCsv(const std::vector<CsvColumn>& columns, const std::vector<std::vector<std::string>>& rows);
// Writes the text whole (AtomicWriteFile): 0 done, 1 the file could not be created, 2 the
// write or the rename failed.
int SaveCsvText(const std::string& path, const std::string& text);
// ".csv" appended unless the name holds ".csv" somewhere.
std::string CsvFileName(const std::string& chosen);
