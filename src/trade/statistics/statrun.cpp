// One statistics run (see statrun.h).
#include "trade/statistics/statrun.h"

#include <cstdio>
#include <cstring>

#include "public/filehelpers.h"
#include "public/packedtime.h"
#include "trade/statistics/statcache.h"
#include "trade/traderapi.h"
#include "win/fileapi.h"

namespace {

// Steps through a period day by day and feeds the statements of its trading days to the parser.
// Begin finds the first day and enters Advance, which loops over cached days and stops once a day
// has to be requested; the reply enters OnStatement, which takes the statement, steps on and
// returns to Advance. current_ holds the day in work and doubles as the busy flag, so a run that
// ends has to clear it. Running out of days leads to postDone; a failed request or reply empties
// the tables instead.
PACKED_DATETIME SrnPacked(int yyyymmdd) { return PACKED_DATETIME::Make(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100); }
int SrnDay(const PACKED_DATETIME& t) { return static_cast<int>(t.year) * 10000 + static_cast<int>(t.month) * 100 + static_cast<int>(t.day); }

bool SrnValid(int yyyymmdd) {
    const int y = yyyymmdd / 10000, m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
    return y >= 1 && y <= 4095 && m >= 1 && m <= 12 && d >= 1 && d <= MonthLength(y, m);
}

int SrnLocalDay(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

std::string SrnText(int yyyymmdd) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", yyyymmdd);
    return buf;
}

bool SrnExists(const std::string& path) {
    const int f = FileOpen(path.c_str(), "rb");
    if (f < 0) return false;
    FileClose(f);
    return true;
}

bool SrnNoStatementText(const char* buffer) {
    return buffer && (std::strstr(buffer, "未发布") || std::strstr(buffer, "未生成"));
}

}  // namespace

// Walks one day at a time, so month ends and leap days are carried: 20240301 moved by -1 gives
// 20240229. The result 0 also stands for a shift beyond kStatementStepLimit.
int ShiftStatementDay(int yyyymmdd, int days) {
    if (!SrnValid(yyyymmdd) || days > kStatementStepLimit || days < -kStatementStepLimit) return 0;
    PACKED_DATETIME t = SrnPacked(yyyymmdd);
    for (int i = 0; i < days; ++i) AddOneDay(t);
    for (int i = 0; i > days; --i) StepBackOneDay(t);
    return SrnDay(t);
}

bool MakeStatementPeriod(int mode, std::time_t now, int pickStart, int pickEnd, StatementPeriod& out) {
    if (mode == 2 || mode == 3) {
        const int days = mode == 2 ? 7 : 30;
        out.start = SrnLocalDay(now - static_cast<std::time_t>(days) * 86400);
        out.end = SrnLocalDay(now - 86400);
        out.days = days;
        return true;
    }
    if (!SrnValid(pickStart) || !SrnValid(pickEnd) || pickEnd < pickStart) return false;
    // Both ends count: 20240101 to 20240103 gives 3, equal dates give 1. The limit in the
    // condition ends the walk for a period that is too long, which is then refused.
    int days = 1;
    for (int d = pickStart; d != pickEnd && days <= kStatementStepLimit; ++days) d = ShiftStatementDay(d, 1);
    if (days > kStatementStepLimit) return false;
    out.start = pickStart;
    out.end = pickEnd;
    out.days = days;
    return true;
}

// parser_ takes the keyword file from h_, because host has been moved from by then; h_ must stay
// declared before parser_.
StatementRun::StatementRun(StatisticsTables& tables, StatementRunHost host)
    : t_(tables), h_(std::move(host)), parser_(tables, h_.keywordFile) {}

bool StatementRun::NextStatementDate() {
    const std::string end = SrnText(period_.end);
    for (int guard = 0; guard < kStatementStepLimit; ++guard) {
        if (current_ == end || step_ >= period_.days) break;
        ++step_;
        // step_ counts from 1 and the day is measured back from the end: with 7 days, step 1 gives
        // end - 6, the first day, and step 7 the end itself.
        const int day = ShiftStatementDay(period_.end, -(period_.days - step_));
        if (day == 0) break;
        current_ = SrnText(day);
        // The days ascend, so the first one at or past lastDate_ ends the search.
        if (day >= lastDate_) break;
        if (h_.isTradingDay && h_.isTradingDay(day)) return true;
    }
    step_ = 0;
    current_.clear();
    return false;
}

void StatementRun::Take(const std::string& file, bool fromBroker) {
    std::string text;
    const bool accepted = LoadStatementText(file.c_str(), text) && parser_.ParseStatementText(text);
    if (!fromBroker) return;
    // Only a statement of the day asked for is kept; the library's file goes either way (when
    // it lies in the library's folder).
    if (accepted && parser_.StatementDate() == current_) {
        const std::string cache = StatementCacheFile(h_.accountFolder, current_);
        if (!SrnExists(cache)) PackStatementFile(file.c_str(), cache.c_str());
    }
    // Comes after the packing, which reads this same file.
    if (InTraderLibraryFolder(file.c_str())) win::DeleteFileA(file.c_str());
}

void StatementRun::End() {
    t_.EndRun();
    current_.clear();
    step_ = 0;
    if (h_.restore) h_.restore();
}

bool StatementRun::Advance(bool first) {
    for (;;) {
        const std::string cache = StatementCacheFile(h_.accountFolder, current_);
        bool cached = false;
        if (SrnExists(cache)) {
            std::string text;
            cached = UnpackStatementFile(cache.c_str(), h_.scratch.c_str()) &&
                     LoadStatementText(h_.scratch.c_str(), text) && parser_.ParseStatementText(text);
            win::DeleteFileA(h_.scratch.c_str());
            // A damaged file goes aside and the day is asked again.
            if (!cached) MoveCacheFileAside(cache.c_str());
        }
        if (!cached) {
            ++requests_;
            if (!h_.query || h_.query(current_.c_str()) != 0) {
                if (h_.box) h_.box("查询交易日失败，请稍后重试", "提示");
                // Begin reports this failure through its return value, so restore is not called; a
                // later failure goes through End, which calls it.
                if (first) {
                    t_.EndRun();
                    current_.clear();
                    step_ = 0;
                } else {
                    End();
                }
                return false;
            }
            return true;
        }
        if (!NextStatementDate()) {
            if (h_.postDone) h_.postDone();
            return true;
        }
        if (h_.windowAlive && !h_.windowAlive()) {
            current_.clear();
            return true;
        }
    }
}

bool StatementRun::Begin(const StatementPeriod& period, int lastDate) {
    t_.BeginReport();
    step_ = 0;
    t_.StatementCount = 0;
    current_.clear();
    period_ = period;
    lastDate_ = lastDate;
    std::snprintf(t_.StartDate, sizeof t_.StartDate, "%08d", period.start);
    std::snprintf(t_.EndDate, sizeof t_.EndDate, "%08d", period.end);
    MakeDirs(StatementCacheFolder(h_.accountFolder).c_str());
    if (!NextStatementDate()) {
        if (h_.box) h_.box("当前日期区间内没有结算信息", "提示");
        return false;
    }
    return Advance(true);
}

void StatementRun::OnStatement(const char* buffer) {
    // A reply that arrives after the run has ended finds current_ empty and is dropped.
    if (!Busy() || !buffer) return;
    // Take compares the statement's date with current_, so it has to run before the step to the
    // next day.
    if (!SrnNoStatementText(buffer)) Take(buffer, true);
    if (!NextStatementDate()) {
        if (h_.postDone) h_.postDone();
        return;
    }
    // The dialog has gone: what came is parsed and cached, nothing more is asked.
    if (h_.windowAlive && !h_.windowAlive()) {
        current_.clear();
        return;
    }
    Advance(false);
}

void StatementRun::OnError() { End(); }

// The user's file is neither cached nor deleted. Clearing current_ also abandons a run still
// waiting for its reply.
void StatementRun::Import(const char* path) {
    t_.BeginReport();
    step_ = 0;
    t_.StatementCount = 1;
    Take(path ? path : "", false);
    current_.clear();
    if (h_.postDone) h_.postDone();
}
