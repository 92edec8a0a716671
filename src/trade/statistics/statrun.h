// One statistics run: the trading days of a period, each statement taken from the account's
// statement cache or asked of the broker, parsed into the tables, and cached when the broker
// sent it. The dialog supplies the requests, the calendar and its window; the run never
// blocks (a request's reply comes back through OnStatement).
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "trade/statistics/statparser.h"
#include "trade/statistics/statrecords.h"

// The largest number of days one step over the period moves.
constexpr int kStatementStepLimit = 3660;

struct StatementPeriod {
    int start = 0, end = 0;  // yyyymmdd
    int days = 0;            // calendar days
};
// Mode 2: the last week (start seven days ago, end yesterday); 3: the last month (30 days);
// 4: the pickers' days (pickStart, pickEnd). False for an end before the start.
bool MakeStatementPeriod(int mode, std::time_t now, int pickStart, int pickEnd, StatementPeriod& out);
// yyyymmdd moved by `days` calendar days (negative: back); 0 for a date that is not one.
int ShiftStatementDay(int yyyymmdd, int days);

struct StatementRunHost {
    // QuerySettlementInfo(date, 1, 0): 0 when the request was sent.
    std::function<int(const char* date)> query;
    // The day is a trading day of the futures calendar.
    std::function<bool(int yyyymmdd)> isTradingDay;
    // UM_STATEMENTS_DONE to the dialog (posted: the report follows later).
    std::function<void()> postDone;
    // The dialog's window still exists.
    std::function<bool()> windowAlive;
    // A message box (text, caption).
    std::function<void(const std::string&, const char*)> box;
    // The run ended without a report (the button comes back).
    std::function<void()> restore;
    std::string accountFolder;  // "<user folder><investor>"
    std::string keywordFile;    // the seat's clear.ini
    std::string scratch;        // a private scratch file for cached days
};

class StatementRun {
public:
    StatementRun(StatisticsTables& tables, StatementRunHost host);

    // 生成报告 over a period, with the current trading day (no statement from it on is asked).
    // False when nothing started (no trading day, or the first request was not sent); true
    // when the run waits for a reply or, answered wholly from the cache, has posted its end.
    bool Begin(const StatementPeriod& period, int lastDate);
    // A statement reply: the file the library wrote (deleted after use), or a text saying
    // the day has no statement ("未发布", "未生成").
    void OnStatement(const char* buffer);
    // Any other failed reply: the run ends, the tables are emptied.
    void OnError();
    // 导入本地结算单: one file, counted even when rejected.
    void Import(const char* path);

    bool Busy() const { return !current_.empty(); }
    // What the run asks of the outside (the dialog sets the account folder before a run).
    StatementRunHost& Host() { return h_; }
    const std::string& CurrentDate() const { return current_; }
    int Requests() const { return requests_; }

private:
    bool NextStatementDate();
    // Parses a statement file; caches it for the current day when accepted for that day.
    void Take(const std::string& file, bool fromBroker);
    // From the current day on: cached days at once, then a request. False when a request was
    // not sent.
    bool Advance(bool first);
    void End();

    StatisticsTables& t_;
    StatementRunHost h_;
    StatementParser parser_;
    StatementPeriod period_;
    int lastDate_ = 0;
    int step_ = 0;
    std::string current_;
    int requests_ = 0;
};
