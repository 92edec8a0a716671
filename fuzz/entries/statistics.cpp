// The trade statistics' inputs: a settlement statement with the seat's keyword file, and a
// file of the account's statement cache.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "entries.h"
#include "trade/statistics/statcache.h"
#include "trade/statistics/statparser.h"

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

}  // namespace zqfuzz
