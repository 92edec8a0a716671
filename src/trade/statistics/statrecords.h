// The trade statistics' records: what the settlement-statement parser takes from every
// statement of a period (dates, the equity curve, funds, fees, deposits, trades, closes,
// positions) and the report's close statistics, with the run's shared state. Memory only;
// text fields are zero-terminated GBK cut to their capacity.
#pragma once

#include <cstdint>
#include <vector>

struct TongJiRiQi {
    char Date[12];
};

// One point of the equity curve (PriceBegin, PriceEnd).
struct StatEquity {
    char Date[16];
    double Equity;
};

struct ChengJiaoJiLu {
    char StatementDate[12];
    char TradeDate[12];
    char Exchange[8];
    char Contract[32];
    char BuySell[4];
    char Hedge[28];
    double Price;
    double ClosePnl;
    int32_t Volume;
    double Turnover;
    char OpenClose[8];
    double Fee;
};

struct PingCangMingXi {
    char StatementDate[12];
    char CloseNumber[21];
    char TradeDate[12];
    char Exchange[8];
    char Contract[32];
    char OpenDate[12];
    char BuySell[11];
    int32_t Volume;
    double OpenPrice;
    double Price;
    double ClosePnl;
    double PrevSettlement;
};

struct ChiCangMingXiJsd {
    char Date[12];
    char Exchange[8];
    char Contract[44];
    char Hedge[20];
    int32_t BuyVolume;
    double BuyAvgPrice;
    int32_t SellVolume;
    double SellAvgPrice;
    double SettlementPrice;
    double FloatPnl;
    double Margin;
};

struct StatCounter {
    int32_t Count;
    int32_t Volume;
    double Pnl;
};

struct PingCangTongJi {
    char Contract[32];
    StatCounter All, Long, LongWin, LongLoss, Short, ShortWin, ShortLoss;
};

// The tables of one statistics run and the state the parser, the dialog and the report share.
struct StatisticsTables {
    std::vector<TongJiRiQi> dates;
    std::vector<StatEquity> priceBegin;  // entry 0 the opening equity, then one per statement
    std::vector<StatEquity> priceEnd;    // the latest statement's date and closing equity
    std::vector<double> keYongZiJin;     // available funds of the latest statement
    std::vector<double> baoZhengJin;     // margin of the latest statement
    std::vector<double> chuRuJin;        // deposits (+) and withdrawals (-)
    std::vector<double> shouXuFei;       // fees
    std::vector<ChengJiaoJiLu> trades;
    std::vector<PingCangMingXi> closes;
    std::vector<ChiCangMingXiJsd> positions;  // of the latest accepted statement
    std::vector<PingCangTongJi> closeStats;   // built with the report

    char CustomerName[32] = {};
    char AccountNumber[16] = {};
    char StartDate[16] = {};
    char EndDate[16] = {};
    int StatementCount = 0;
    bool TradesHaveClosePnl = false;
    bool PositionsHaveFloatPnl = false;
    double TradingResult = 0;

    // A report starts: the equity curve is emptied.
    void BeginReport() {
        priceBegin.clear();
        priceEnd.clear();
    }
    // A report run ends: every other table and the result are emptied.
    void EndRun() {
        dates.clear();
        keYongZiJin.clear();
        baoZhengJin.clear();
        chuRuJin.clear();
        shouXuFei.clear();
        trades.clear();
        closes.clear();
        positions.clear();
        closeStats.clear();
        TradingResult = 0;
    }
};

// The order of two close rows: their trade dates, compared without regard to case.
bool CompareCloseByTradeDate(const PingCangMingXi& a, const PingCangMingXi& b);
