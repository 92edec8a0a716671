// The trade statistics' inputs: a settlement statement with the seat's keyword file, a file of
// the account's statement cache, and the equity curve of the statements drawn over the
// report's background picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entries.h"
#include "trade/statistics/statcache.h"
#include "trade/statistics/statparser.h"
#include "trade/statistics/statreport.h"
#include "trade/window/tojidlg.h"
#include "vcl/forms.h"

namespace zqfuzz {

// A 16-bit length, that many bytes of keyword file, then the statement text; the statement is
// parsed twice into the same tables (the second time its date is known) and once more as a
// statement before the start of the period.
void FuzzStatementText(const uint8_t* data, size_t size) {
    Prepare();
    Reader r(data, size);
    const uint8_t* ini = nullptr;
    const size_t iniSize = r.take(r.u16(), &ini);
    WriteTreeFile("cfg/clear.ini", ini, iniSize);
    WriteTreeFile("data/statement.txt", r.rest(), r.left());
    StatisticsTables tables;
    StatementParser parser(tables, "..\\cfg\\clear.ini");
    parser.ParseStatementFile("..\\data\\statement.txt");
    parser.ParseStatementFile("..\\data\\statement.txt");
    if (tables.StatementCount > 2 || tables.priceEnd.size() > 1 || tables.keYongZiJin.size() > 1) std::abort();
    if (tables.StatementCount > 0) Reached();
    StatisticsTables later;
    std::snprintf(later.StartDate, sizeof later.StartDate, "%s", "99991231");
    StatementParser(later, "..\\cfg\\clear.ini").ParseStatementFile("..\\data\\statement.txt");
    WriteTreeFile("cfg/clear.ini", nullptr, 0);
    WriteTreeFile("data/statement.txt", nullptr, 0);
}

// The bytes as a cache file: unpacked into a scratch file; a text that unpacks packs and
// unpacks to itself.
void FuzzStatementCache(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("data/settle/20170614", data, size);
    const bool ok = UnpackStatementFile("..\\data\\settle\\20170614", "..\\data\\unpacked.txt");
    std::string text, packed, back;
    if (ok) {
        Reached();
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        if (!UnpackStatementText(bytes, text) || !PackStatementText(text, packed) || !UnpackStatementText(packed, back) ||
            back != text)
            std::abort();
    } else {
        MoveCacheFileAside("..\\data\\settle\\20170614");
    }
    WriteTreeFile("data/settle/20170614", nullptr, 0);
    WriteTreeFile("data/settle/20170614.bad", nullptr, 0);
    WriteTreeFile("data/unpacked.txt", nullptr, 0);
}

// A 16-bit length n and n bytes of bin\\images\\Sample.bmp (the picture the chart is drawn
// on), then points of the equity curve: 8 bytes of date text and a double each. The curve is
// worked out and drawn as the statistics dialog draws it for its report.
void FuzzEquityChart(const uint8_t* data, size_t size) {
    Prepare();
    Reader in(data, size);
    const uint8_t* bmp = nullptr;
    const size_t n = in.take(in.u16(), &bmp);
    WriteTreeFile("bin/images/Sample.bmp", bmp, n);
    StatisticsTables tables;
    while (in.left() >= 16 && tables.priceBegin.size() < 400) {
        StatEquity e{};
        for (int k = 0; k < 8; ++k) e.Date[k] = static_cast<char>(in.u8());
        uint64_t bits = in.u32();
        bits |= uint64_t{in.u32()} << 32;
        std::memcpy(&e.Equity, &bits, sizeof e.Equity);
        tables.priceBegin.push_back(e);
    }
    const EquityChart chart = ComputeEquityChart(tables, 48);
    if (chart.points.size() != tables.priceBegin.size()) __builtin_trap();
    if (!chart.points.empty()) Reached();
    auto* dlg = new TTongJiDlg(nullptr, nullptr);
    dlg->tables = tables;
    dlg->DrawEquityChart();
    delete dlg;
    WriteTreeFile("bin/images/Sample.bmp", nullptr, 0);
    WriteTreeFile("bin/images/Report_05.bmp", nullptr, 0);
}

}  // namespace zqfuzz
