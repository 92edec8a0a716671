// Benchmark (not a test) of the trade statistics: the statement parser on a statement of about
// 1 MB (its trade table grown), in MB/s; a 30-day report answered wholly from the statement
// cache, from 生成报告 to the report page's text (the run, the close statistics, the trading
// result and the page), in ms. Prints the median of the runs. Run by hand: trade_statistics_bench.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_files.h"
#include "public/configure.h"
#include "trade/statistics/statcache.h"
#include "trade/statistics/statparser.h"
#include "trade/statistics/statreport.h"
#include "trade/statistics/statrun.h"

namespace {

static auto* const kSbEnv = plat::test::installEnv();

double SbNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Binary mode keeps the bytes and line ends as they are in the file. A file that cannot be opened
// gives an empty string.
std::string SbRead(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Sorts its own copy. The nine runs used here give element 4, the true middle; the vector must not
// be empty.
double SbMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Problems in a run are only printed and the exit code stays 0, so the output has to be read along
// with the figures.
int main() {
    (void)kSbEnv;
    // Stays in scope until the end of main, because both parts work on files written through it.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::GetInstance()->MakeFolders();
    const std::string dir = std::string(TRADE_GOLDEN_DIR) + "/statements/";
    tree.writeFile("cfg/clear.ini", SbRead(dir + "clear_kw.ini"));
    const std::string day = SbRead(dir + "kw_20170614.txt");

    // 1. The parser on about 1 MB: the trade table's rows repeated.
    {
        // The rows to repeat run from the first one with this date and exchange up to the next
        // dashed line. The sample must contain both marks: a failed find gives npos, and substr
        // throws on that as a start.
        const std::string first = "20170614 上期所";
        const size_t rowsAt = day.find(first);
        const size_t rowsEnd = day.find("-----", rowsAt);
        const std::string rows = day.substr(rowsAt, rowsEnd - rowsAt);
        // The head stays once, the rows are appended until the text reaches 1,048,576 bytes, and
        // the part from the dashes on follows once. The result is therefore somewhat over 1 MB.
        std::string big = day.substr(0, rowsAt);
        while (big.size() < (1u << 20)) big += rows;
        big += day.substr(rowsEnd);
        // Normalised once, outside the measured time; the rate is that of the parser alone.
        const std::string text = NormaliseStatementText(big);
        std::vector<double> rates;
        for (int i = 0; i < 9; ++i) {
            // New tables for each run, so that no run adds to the rows of the one before. The
            // period set below covers the statement's day, 14 June 2017.
            StatisticsTables t;
            std::snprintf(t.StartDate, sizeof t.StartDate, "20170601");
            std::snprintf(t.EndDate, sizeof t.EndDate, "20170630");
            StatementParser p(t, "..\\cfg\\clear.ini");
            const double t0 = SbNow();
            const bool ok = p.ParseStatementText(text);
            const double ms = SbNow() - t0;
            if (!ok) std::printf("statement not accepted\n");
            // Bytes to MB, divided by seconds: 1,048,576 bytes in 20 ms are 50 MB/s.
            rates.push_back(text.size() / 1048576.0 / (ms / 1e3));
        }
        std::printf("%-52s median %8.1f MB/s  (target 50 MB/s, %zu bytes)\n", "parser, one statement of about 1 MB",
                    SbMedian(rates), text.size());
    }

    // 2. A 30-day report from the cache: every day a cached statement of its own date.
    {
        std::vector<int> days;
        // Counting up the plain number works because the range stays inside one month; it gives 30
        // days.
        for (int d = 20170501; d <= 20170530; ++d) days.push_back(d);
        for (int d : days) {
            std::string text = day;
            // The old and the new date are both eight characters, so the text keeps its length and
            // the search can go on right behind the replacement.
            for (size_t at = text.find("20170614"); at != std::string::npos; at = text.find("20170614", at + 8))
                text.replace(at, 8, std::to_string(d));
            std::string packed;
            PackStatementText(NormaliseStatementText(text), packed);
            // One file per day, named by its date, under the same account folder that the run host
            // is given below.
            tree.writeFile("user/00001234/settle/" + std::to_string(d), packed);
        }
        std::vector<double> ms;
        int requests = 0;
        size_t pageBytes = 0;
        for (int i = 0; i < 9; ++i) {
            StatisticsTables t;
            bool done = false;
            StatementRunHost h;
            // A call here means that a day was not answered from the cache. It is counted and
            // refused with -1; the count runs over all nine runs and is printed at the end.
            h.query = [&](const char*) {
                ++requests;
                return -1;
            };
            h.isTradingDay = [](int) { return true; };
            // The lambdas refer to locals of this pass. The run is declared after them and so is
            // destroyed first.
            h.postDone = [&] { done = true; };
            h.windowAlive = [] { return true; };
            h.box = [](const std::string&, const char*) {};
            h.restore = [] {};
            h.accountFolder = "..\\user\\00001234";
            h.keywordFile = "..\\cfg\\clear.ini";
            h.scratch = "..\\data\\temp";
            StatementRun run(t, h);
            StatementPeriod period;
            MakeStatementPeriod(4, 0, days.front(), days.back(), period);
            std::snprintf(t.StartDate, sizeof t.StartDate, "%d", days.front());
            std::snprintf(t.EndDate, sizeof t.EndDate, "%d", days.back());
            const double t0 = SbNow();
            // No messages are pumped between this call and the check of done, so the run counts as
            // complete only if it finished before Begin returned.
            run.Begin(period, 20170615);
            BuildCloseStatistics(t);
            // Stored in the tables before the page is written, since the page is made from the
            // tables alone.
            t.TradingResult = ComputeTradingResult(t);
            const std::string page = WriteReportPage(t, false, ".\\images\\Report_05.bmp");
            ms.push_back(SbNow() - t0);
            pageBytes = page.size();
            // Checked after the clock was read. An incomplete run still adds its time to the
            // median, but the printed line gives it away.
            if (!done || t.StatementCount != 30) std::printf("run incomplete: %d statements\n", t.StatementCount);
        }
        std::printf("%-52s median %8.3f ms    (target 300 ms, %d broker requests, page %zu bytes)\n",
                    "30-day report from the cache to the page text", SbMedian(ms), requests, pageBytes);
    }
    return 0;
}
