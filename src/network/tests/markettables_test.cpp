// The market table downloads over a scripted link: code tables in passes, extended names,
// refusals and current tables, finance records, name-table heads and bond values.
#include "network/markettables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/request.h"
#include "network/sysfiles.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "support/config_store.h"
#include "support/scripted_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both overloads keep zero bytes, since the length comes from the vector or from n, so tables and
// fields can be compared byte for byte.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string Str(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Codes have equal length for the indexes used here: CodeOf(5) is "C100005" and CodeOf(1199) is
// "C101199". No code is a prefix of another, so a match by prefix could not pass for an exact one.
std::string CodeOf(uint32_t i) { return "C" + std::to_string(100000 + i); }

// A 52-byte record; contract 7 has a code of 21 bytes without a terminator and a name with
// bytes after its terminator.
Bytes MarkettablesCodeRecord(uint32_t i) {
    // The fields add up to the record size: 1 + 1 + 21 + 21 + 4 + 2 + 2 = 52 bytes.
    Bytes r;
    r.push_back(static_cast<uint8_t>(i % 3));
    r.push_back(2);
    if (i == 7) {
        PutText(r, std::string(21, 'Q'), 21);
        // The explicit length 7 is needed: built from the literal alone, the string would end at
        // the zero byte and "junk" would never be sent.
        PutText(r, std::string("ab\0junk", 7), 21);
    } else {
        PutText(r, CodeOf(i), 21);
        PutText(r, "N" + std::to_string(i), 21);
    }
    PutLe(r, 100, 4);
    PutLe(r, 10, 2);
    PutLe(r, 1, 2);
    return r;
}

// A code-table server: `total` contracts, passes of `pass` records, parts of 157 records.
struct CodeServer {
    // With the defaults a whole table takes three passes, of 500, 500 and 200 contracts.
    uint16_t total = 1200;
    uint16_t pass = 500;
    uint32_t stamp = 0xC0DE;
    uint16_t echo = 3;

    // Answers a code-table request from the index in count2 and ignores the other counts, so the
    // tests check those on the recorded requests. A start at or past the total gives no parts at
    // all.
    std::vector<ScriptedPart> operator()(const InfoRequest& r) const {
        if (r.kind == kReqNameTableEx) return ExtNames();
        const uint16_t first = static_cast<uint16_t>(r.count2);
        const uint16_t end = static_cast<uint16_t>(std::min<int>(total, first + pass));
        std::vector<ScriptedPart> parts;
        // A pass of 500 is sent as parts of 157, 157, 157 and 29 records; the last one, from 1000,
        // as 157 and 43.
        for (uint16_t i = first; i < end; i = static_cast<uint16_t>(i + 157)) {
            const uint16_t n = static_cast<uint16_t>(std::min<int>(157, end - i));
            Bytes p;
            // A 14-byte head opens each part: stamp, echo, market, first index, record count and
            // total. The market is 2390 whatever market was asked for; tests with market 2000 use
            // this server too.
            PutLe(p, stamp, 4);
            PutLe(p, echo, 2);
            PutLe(p, 2390, 2);
            PutLe(p, i, 2);
            PutLe(p, n, 2);
            PutLe(p, total, 2);
            for (uint16_t k = i; k < i + n; ++k) {
                const Bytes rec = MarkettablesCodeRecord(k);
                p.insert(p.end(), rec.begin(), rec.end());
            }
            parts.push_back({51, p});
        }
        return parts;
    }
    // Six zero bytes precede the pairs of 21-byte fields, code and then extended name. One code is
    // in no table and one comes twice with the same name, so neither may disturb the other
    // entries.
    static std::vector<ScriptedPart> ExtNames() {
        Bytes p(6, 0);
        for (const std::string& code : {CodeOf(5), std::string("NOSUCH"), CodeOf(1199), CodeOf(5)}) {
            PutText(p, code, 21);
            PutText(p, "x" + code, 21);
        }
        return {{34, p}, {2, Bytes(4, 0)}};
    }
};

// The markets are global state, so they are destroyed before and after each test: no test sees
// another's markets, and market indexes start at 0 again.
class MarketTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
    }
    void TearDown() override {
        DestroyAllMarkets();
    }
    // Appends a market at the next free index, so the first one added is index 0, which is what
    // the download functions are given. The open and close minutes 540 and 900 are 9:00 and 15:00.
    // The reference returned is to the object in g_Markets, so it is used only until TearDown.
    TMarketData& AddMarket(uint16_t id, const char* shortName, uint16_t capacity, uint8_t type) {
        MARKETINFO info{};
        info.marketId = id;
        info.marketType = type;
        std::strcpy(info.shortName, shortName);
        info.capacity = capacity;
        info.categoryCount = 1;
        info.openMinute = 540;
        info.closeMinute = 900;
        std::strcpy(info.suffix, "zq");
        const unsigned index = GetMarketCount();
        g_Markets[index] = new TMarketData(index, info);
        g_MarketCount = static_cast<uint8_t>(index + 1);
        return *g_Markets[index];
    }
    // The cache is cleared after the write, so that the next read takes its value from the new
    // file and not from an earlier one. This matters where a test changes the setting in a loop.
    void SetSetting(const std::string& text) {
        tree.writeFile("cfg/Setting.ini", text);
        ConfigureMgr::GetInstance()->ClearCache();
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;  // after the tree it works in
};

// Follows one download from the requests through the contracts in memory to the three files. The
// capacity of 1300 differs from the total of 1200, so a request field that mixed up the two would
// show.
TEST_F(MarketTablesTest, CodeTableInPassesOf500) {
    TMarketData& m = AddMarket(2390, "ZJQ", 1300, 1);
    ASSERT_TRUE(m.extNames);
    CodeServer server;
    ScriptedLink link([&](const InfoRequest& r) { return server(r); });
    ASSERT_EQ(DownloadNameTable(link, 0), 1200);
    ASSERT_EQ(m.contractCount, 1200);

    const std::vector<InfoRequest> passes = link.of(kReqCodeTable);
    ASSERT_EQ(passes.size(), 3u);
    const int16_t firsts[] = {0, 500, 1000};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(passes[i].count2, firsts[i]);
        // The request carries the market's capacity in count3, and the market's index, not its id
        // 2390, in the market field.
        EXPECT_EQ(passes[i].count3, 1300);
        EXPECT_EQ(passes[i].market, 0);
        // The total is unknown before the first reply, so the first pass sends 0 and the later
        // ones 1200.
        EXPECT_EQ(passes[i].count4, i == 0 ? 0 : 1200);
        // Later passes echo the server's last head.
        EXPECT_EQ(static_cast<uint32_t>(passes[i].param3), i == 0 ? 0u : server.stamp);
        // Stamp and echo start at 0 because the fresh install tree has no local head file for this
        // market.
        EXPECT_EQ(passes[i].count1, i == 0 ? 0 : server.echo);
    }

    // Records in index order, each with its market and contract index; code and name end at
    // byte 20 at the latest and hold nothing after their terminator.
    for (uint16_t i : {0, 499, 500, 1199}) {
        // 499 and 500 lie on either side of the first pass boundary, and 1199 is the last record,
        // so a pass stored at a wrong offset would be seen.
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(m.contracts[i].code), CodeOf(i));
        // The unary plus makes a plain int of the field, so the macro binds its reference to a
        // temporary and not to the field itself.
        EXPECT_EQ(+m.contracts[i].contractIndex, i);
        EXPECT_EQ(+m.contracts[i].marketIndex, 0);
    }
    const IDS& odd = m.contracts[7];
    EXPECT_EQ(std::string(odd.code), std::string(20, 'Q'));
    EXPECT_EQ(odd.code[20], 0);
    // The whole 21-byte field is compared, 2 characters and 19 zero bytes, because a comparison as
    // a C string would not notice "junk" left behind the terminator.
    EXPECT_EQ(Str(odd.name, 21), std::string("ab", 2) + std::string(19, '\0'));

    const std::string table = tree.readFile("data/ZJQ/nametbl.zq");
    ASSERT_EQ(table.size(), 1200u * sizeof(IDS));
    // The file is the contract array as it lies in memory, limited to the 1200 contracts held and
    // not the 1300 there is room for.
    EXPECT_EQ(table, Str(m.contracts, 1200 * sizeof(IDS)));
    NameTableHead head;
    const std::string headFile = tree.readFile("data/ZJQ/ntblhead.zq");
    ASSERT_EQ(headFile.size(), sizeof(head));
    std::memcpy(&head, headFile.data(), sizeof(head));
    EXPECT_EQ(head.stamp, server.stamp);
    EXPECT_EQ(+head.total, 1200);
    // The saved head is that of the last part received, which starts at 1157 and holds 43 records:
    // 1157 + 43 = 1200.
    EXPECT_EQ(head.first + head.count, 1200);

    // Extended names by exact code, first match; unknown codes ignored.
    ASSERT_EQ(link.of(kReqNameTableEx).size(), 1u);
    // The code field of an EXTNAME holds the extended name, here "xC100005". The entry has the
    // same index as its contract.
    EXPECT_EQ(std::string(m.extNames[5].code), "x" + CodeOf(5));
    EXPECT_EQ(std::string(m.extNames[1199].code), "x" + CodeOf(1199));
    EXPECT_EQ(std::string(m.extNames[6].code), "");
    // Contracts without an extended name keep their empty entry in the file, so that a position in
    // it still equals the contract index.
    EXPECT_EQ(tree.readFile("data/ZJQ/nametble.zq"), Str(m.extNames, 1200 * sizeof(EXTNAME)));
}

// Covers the matching rules where codes repeat or are cut short. Two rules work together: a code
// leads to the first contract that has it, and of several names for that contract the last one
// sent stands.
TEST_F(MarketTablesTest, ExtendedNamesGoToTheFirstContractOfACode) {
    TMarketData& m = AddMarket(2390, "ZJQ", 64, 1);
    ASSERT_TRUE(m.extNames);
    // Contracts 0 and 1 share a code; 2 has a code of the full 20 characters; 3 one of 21
    // characters, kept as its first 20 and so the same as 2's; 4 has no extended name.
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    const std::vector<std::string> codes = {"DUP", "DUP", twenty, twenty + "U", "LONE"};
    // Answers both kinds of request: extended names as pairs of fields, otherwise the whole code
    // table in a single part.
    ScriptedLink link([&](const InfoRequest& r) -> std::vector<ScriptedPart> {
        Bytes p;
        if (r.kind == kReqNameTableEx) {
            p.assign(6, 0);
            // The order counts: "xdup2" comes after "xdup" and "x21" after "x20", and each later
            // name replaces the earlier one.
            const std::pair<std::string, std::string> ext[] = {
                {"DUP", "xdup"},
                {twenty, "x20"},
                {std::string("DUP\0junk", 8), "xdup2"},  // bytes after the terminator do not count
                {"DU", "xdu"},                           // a prefix is not a match
                {twenty + "U", "x21"},                   // the 21st byte is cut: the 20-character code
            };
            for (const auto& [code, name] : ext) {
                PutText(p, code, 21);
                PutText(p, name, 21);
            }
            return {{34, p}, {2, Bytes(4, 0)}};
        }
        PutLe(p, 0x51, 4);
        PutLe(p, 1, 2);
        PutLe(p, 2390, 2);
        // First index 0 with count and total both 5: the first part already completes the table,
        // so no second pass is needed.
        PutLe(p, 0, 2);
        PutLe(p, codes.size(), 2);
        PutLe(p, codes.size(), 2);
        for (const std::string& c : codes) {
            Bytes rec = {1, 2};
            PutText(rec, c, 21);
            PutText(rec, "N" + c, 21);
            PutLe(rec, 100, 4);
            PutLe(rec, 10, 2);
            PutLe(rec, 1, 2);
            p.insert(p.end(), rec.begin(), rec.end());
        }
        return {{51, p}};
    });
    ASSERT_EQ(DownloadNameTable(link, 0), 5);
    EXPECT_EQ(std::string(m.extNames[0].code), "xdup2");
    // Contract 1 has the same code as contract 0 but gets nothing, even though two names were sent
    // for that code.
    EXPECT_EQ(std::string(m.extNames[1].code), "");
    EXPECT_EQ(std::string(m.extNames[2].code), "x21");
    EXPECT_EQ(std::string(m.extNames[3].code), "");
    EXPECT_EQ(std::string(m.extNames[4].code), "");
    EXPECT_EQ(tree.readFile("data/ZJQ/nametble.zq"), Str(m.extNames, 5 * sizeof(EXTNAME)));
}

// In none of these cases may the local table file be touched. The result tells a lost link, -1,
// from an answer that brings no table, 0.
TEST_F(MarketTablesTest, RefusedCurrentAndFailedCodeTables) {
    TMarketData& m = AddMarket(2000, "SQ", 600, 0);
    const CodeServer server{300, 500};
    // The text starts at the fourth byte; its field of 7 holds six bytes and the terminator. It
    // must reach link.error unchanged.
    Bytes refusal = {0, 0, 9};
    PutText(refusal, "\xCE\xDE\xC8\xA8\xCF\xDE", 7);
    // A table that is current is answered by a bare 14-byte head with a total of 0 and no records.
    Bytes current;
    PutLe(current, 0xAB, 4);
    current.resize(14, 0);
    struct Row {
        const char* what;
        std::vector<ScriptedPart> parts;
        // -1 sets no limit on the reads; 1 lets one part through and then the link fails.
        int readsLeft;
        int result;
        const char* error;
        int count;  // contracts held afterwards
    };
    // In the last row the server has parts of 157 and 143 records ready, but only the first is
    // read. Its 157 contracts stay in memory while the result is -1.
    const Row rows[] = {
        {"refused", {{2, refusal}}, -1, 0, "\xCE\xDE\xC8\xA8\xCF\xDE", 0},
        {"current", {{51, current}}, -1, 0, "", 0},
        {"connection lost", server(InfoRequest{}), 1, -1, "", 157},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tree.writeFile("data/SQ/nametbl.zq", "local table");
        // Starting from 5 shows that the download resets the count: it ends at 0 even when no
        // record arrives.
        m.contractCount = 5;
        ScriptedLink link([&](const InfoRequest&) { return row.parts; });
        link.readsLeft = row.readsLeft;
        EXPECT_EQ(DownloadNameTable(link, 0), row.result);
        EXPECT_EQ(link.error, row.error);
        EXPECT_EQ(m.contractCount, row.count);
        EXPECT_EQ(tree.readFile("data/SQ/nametbl.zq"), "local table");
    }
}

// With DownEach=0 the first request carries the stamp and echo of the local head, which lets the
// server compare. With DownEach=1 it sends zeros and so asks for everything.
TEST_F(MarketTablesTest, LocalHeadOrEverythingByDownEach) {
    AddMarket(2000, "SQ", 600, 0);
    Bytes local;
    PutLe(local, 0x1234, 4);
    PutLe(local, 7, 2);
    local.resize(14, 0);
    tree.writeFile("data/SQ/ntblhead.zq", Str(local));
    for (const int downEach : {0, 1}) {
        SCOPED_TRACE(downEach);
        SetSetting("[Parameter]\r\nDownEach=" + std::to_string(downEach) + "\r\n");
        CodeServer server{10, 500};
        ScriptedLink link([&](const InfoRequest& r) { return server(r); });
        ASSERT_EQ(DownloadNameTable(link, 0), 10);
        const InfoRequest first = link.of(kReqCodeTable).at(0);
        EXPECT_EQ(static_cast<uint32_t>(first.param3), downEach ? 0u : 0x1234u);
        EXPECT_EQ(first.count1, downEach ? 0 : 7);
        // The download has replaced the head file with the server's, so the local one is put back
        // for the next round.
        tree.writeFile("data/SQ/ntblhead.zq", Str(local));
    }
}

TEST_F(MarketTablesTest, FinanceRecordsOfUnknownContractsAreSkipped) {
    TMarketData& m = AddMarket(1000, "SH", 8, 0);
    ASSERT_TRUE(m.financeData);
    m.contractCount = 3;
    // A finance record is 34 bytes: a 2-byte contract index and eight 4-byte values, counting up
    // from the given one.
    auto record = [](uint16_t index, uint32_t value) {
        Bytes r;
        PutLe(r, index, 2);
        for (int k = 0; k < 8; ++k) PutLe(r, value + k, 4);
        return r;
    };
    // Only the first part has the 9 leading bytes; in the second the records begin at once.
    Bytes first(9, 0), second;
    // With 3 contracts, index 3 is the first one too many, although the capacity of 8 has room for
    // it. 65535 is the largest index the field can hold.
    for (const Bytes& r : {record(0, 10), record(3, 30), record(65535, 40)}) first.insert(first.end(), r.begin(), r.end());
    second = record(2, 20);
    // Zeroed first, so that an entry nothing was written to can be told from a filled one.
    std::memset(m.financeData, 0, sizeof(FINANCEDATA) * 8);
    ScriptedLink link([&](const InfoRequest&) { return std::vector<ScriptedPart>{{14, first}, {14, second}}; });
    EXPECT_EQ(DownloadFinance(link, 0), 0);
    EXPECT_EQ(+link.sent.at(0).kind, +kReqFinance);
    uint32_t v[9];
    std::memcpy(v, &m.financeData[0], 36);
    EXPECT_EQ(v[0], 10u);
    // The eighth value sent: 10 + 7 = 17.
    EXPECT_EQ(v[7], 17u);
    EXPECT_EQ(v[8], 0u);  // the ninth value is not sent
    std::memcpy(v, &m.financeData[2], 36);
    EXPECT_EQ(v[0], 20u);
    std::memcpy(v, &m.financeData[3], 36);
    EXPECT_EQ(v[0], 0u);  // beyond the contract count

    // A reply of another code is not an error: the result is 0, as after a full download, while
    // the lost link below gives -1.
    ScriptedLink other([](const InfoRequest&) { return std::vector<ScriptedPart>{{2, Bytes(4, 0)}}; });
    EXPECT_EQ(DownloadFinance(other, 0), 0);
    ScriptedLink lost([&](const InfoRequest&) { return std::vector<ScriptedPart>{{14, first}, {14, second}}; });
    lost.readsLeft = 1;
    EXPECT_EQ(DownloadFinance(lost, 0), -1);
}

TEST_F(MarketTablesTest, NameTableHeadsSetClocksAndOutdatedFlags) {
    TMarketData& sq = AddMarket(2000, "SQ", 16, 0);
    TMarketData& dl = AddMarket(2100, "DL", 16, 0);
    // A record is 19 bytes: 2 + 1 + 4 + 4 + 4 + 2 + 2.
    auto head = [](uint16_t id, uint8_t status, uint32_t stamp, uint16_t echo, uint16_t total) {
        Bytes r;
        PutLe(r, id, 2);
        r.push_back(status);
        PutLe(r, 20170614, 4);
        PutLe(r, 253000, 4);
        PutLe(r, stamp, 4);
        PutLe(r, echo, 2);
        PutLe(r, total, 2);
        return r;
    };
    // SQ's local head equals the server's; DL's differs in its total.
    Bytes local;
    PutLe(local, 77, 4);
    PutLe(local, 1, 2);
    // Filling up to 12 bytes puts the total, 40, at offset 12, where the 14-byte head ends.
    local.resize(12, 0);
    PutLe(local, 40, 2);
    tree.writeFile("data/SQ/ntblhead.zq", Str(local));
    tree.writeFile("data/DL/ntblhead.zq", Str(local));
    Bytes two = head(2100, 1, 77, 1, 41);
    const Bytes unknown = head(9999, 2, 1, 1, 1);
    two.insert(two.end(), unknown.begin(), unknown.end());
    ScriptedLink link([&](const InfoRequest&) {
        return std::vector<ScriptedPart>{{61, head(2000, 2, 77, 1, 40)}, {61, two}};
    });
    // The result counts the records received, the one for the unknown market 9999 included; that
    // one changes no market.
    EXPECT_EQ(DownloadNameTableHeads(link, true), 3);
    EXPECT_EQ(sq.status, 2);
    EXPECT_EQ(dl.status, 1);
    EXPECT_EQ(sq.nameTableOutdated, 0);
    EXPECT_EQ(dl.nameTableOutdated, 1);
    EXPECT_EQ(sq.baseTime.year, 2017);
    // 253000 is 25:30:00. The hour is kept as sent and not carried over into the next day.
    EXPECT_EQ(sq.baseTime.hour, 25);

    // Without the compare flag the flags stay; a code-61 reply without a whole record fails.
    sq.nameTableOutdated = 5;
    EXPECT_EQ(DownloadNameTableHeads(link, false), 3);
    EXPECT_EQ(sq.nameTableOutdated, 5);
    // 18 bytes are one short of a record.
    ScriptedLink empty([](const InfoRequest&) { return std::vector<ScriptedPart>{{61, Bytes(18, 0)}}; });
    EXPECT_EQ(DownloadNameTableHeads(empty, true), -1);
}

TEST_F(MarketTablesTest, BondValuesReplaceTheirRecordInPlace) {
    // A record is 59 bytes: the market in 2, the code in 9 and 48 bytes of fill that tell old
    // values from new.
    auto record = [](uint16_t market, const std::string& code, uint8_t fill) {
        Bytes r;
        PutLe(r, market, 2);
        PutText(r, code, 9);
        r.resize(59, fill);
        return r;
    };
    Bytes old = record(2300, "TF1709", 1);
    const Bytes keep = record(1000, "019547", 2);
    old.insert(old.end(), keep.begin(), keep.end());
    tree.writeFile("cfg/BondValue.dat", Str(old));
    // The records follow 24 leading bytes.
    Bytes part(24, 0);
    for (const Bytes& r : {record(2300, "TF1709", 7), record(2300, "TF1712", 8)}) part.insert(part.end(), r.begin(), r.end());
    ScriptedLink link([&](const InfoRequest&) { return std::vector<ScriptedPart>{{123, part}}; });
    EXPECT_TRUE(DownloadBondValues(link, 2300));
    const InfoRequest& r = link.sent.at(0);
    EXPECT_EQ(+r.kind, +kReqBondValues);
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.market, 2300);
    // The new TF1709 stands where the old one stood, the record of market 1000 is untouched, and
    // TF1712, not in the file before, goes to the end.
    Bytes want = record(2300, "TF1709", 7);
    want.insert(want.end(), keep.begin(), keep.end());
    const Bytes added = record(2300, "TF1712", 8);
    want.insert(want.end(), added.begin(), added.end());
    EXPECT_EQ(tree.readFile("cfg/BondValue.dat"), Str(want));

    // A lost link leaves the file as it was.
    ScriptedLink lost([&](const InfoRequest&) { return std::vector<ScriptedPart>{{123, part}, {123, part}}; });
    lost.readsLeft = 1;
    EXPECT_FALSE(DownloadBondValues(lost, 2300));
    EXPECT_EQ(tree.readFile("cfg/BondValue.dat"), Str(want));
}

}  // namespace
