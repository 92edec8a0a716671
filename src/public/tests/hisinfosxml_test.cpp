/*
 * Checks how HisInfoXMLParser turns an XML file of trading sessions and rules into HisInfoData
 * records. The file-based tests write the XML into a temporary install tree, parse it by a path
 * relative to the current folder and, where records are examined, take them over through CopyItems
 * into Records, which then owns them. SessionsOf unpacks a record's packed table into plain
 * vectors so that whole tables can be compared. Time texts are also tested directly through the
 * static ParseTime and ReadTime.
 */
#include "public/hisinfosxml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/test_files.h"

namespace {

using UtilitySpace::HisInfoXMLParser;

// The records of one parse, freed when the test ends.
struct Records {
    std::vector<std::unique_ptr<HisInfoData>> list;
    explicit Records(HisInfoXMLParser& reader) {
        // CopyItems hands out raw pointers that the caller must free, so each goes straight into a
        // unique_ptr. Build only one Records per parse, as a second call to CopyItems finds
        // nothing.
        for (HisInfoData* record : reader.CopyItems()) list.emplace_back(record);
    }
};

// Session fields are read by value: the table is a packed record.
struct Sessions {
    // The count stored in the table. It can be smaller than the vectors, which take in all
    // kMaxSessions slots, so that stale or unused slots are compared too.
    int count;
    std::vector<int> starts, ends;
};
Sessions SessionsOf(const HisInfoData& record) {
    const CATEGORYINFO table = record.sessions;
    Sessions s{table.sessionCount, {}, {}};
    for (int i = 0; i < HisInfoData::kMaxSessions; ++i) {
        // push_back takes its argument by reference, and a packed field may be misaligned for
        // that, so each value is first copied into an ordinary local.
        const uint16_t start = table.sessionStart[i];
        const uint16_t end = table.sessionEnd[i];
        s.starts.push_back(start);
        s.ends.push_back(end);
    }
    return s;
}

TEST(HisInfosXml, ReadsDefinitions) {
    auto tree = plat::test::makeInstallTree();
    // The second of the five HisInfo elements has no ExpireDate and gives no record, so records 1
    // to 3 below come from the third to fifth elements.
    tree.writeFile("cfg/HisInfos.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<Root>\n"
                   " <FileInfo><MenuName>\xE5\x8E\x86\xE5\x8F\xB2</MenuName><Code>HI</Code></FileInfo>\n"
                   " <HisInfo ExpireDate=\"2014-12-26\">\n"
                   "  <TradeFields>\n"
                   "   <TradeField Start=\"09:00\" End=\"10:15\"/>\n"
                   "   <TradeField Start=\"10:30\" End=\"11:30:59\"/>\n"
                   "   <TradeField Start=\"13:30\" End=\"15:00\"/>\n"
                   "  </TradeFields>\n"
                   "  <Rules>\n"
                   "   <Rule Category=\"MarketAndGroup\" MarketID=\"3\" GroupCode=\"IF\"/>\n"
                   "   <Rule Category=\"Market\" MarketID=\"5\"><Code Category=\"Regex\">IF\\d+</Code></Rule>\n"
                   "   <Rule Category=\"Bogus\"><Code Category=\"Wildcards\">x</Code></Rule>\n"
                   "  </Rules>\n"
                   " </HisInfo>\n"
                   " <HisInfo>\n"
                   "  <TradeFields><TradeField Start=\"01:00\" End=\"02:00\"/></TradeFields>\n"
                   "  <Rules><Rule Category=\"Market\" MarketID=\"9\"/></Rules>\n"
                   " </HisInfo>\n"
                   " <HisInfo ExpireDate=\"2016-01-01\">\n"
                   "  <TradeFields><TradeField Start=\"21:00\" End=\"02:30\"/><TradeField End=\"1:00\"/>"
                   "</TradeFields>\n"
                   "  <TradeFields><TradeField Start=\"9:5\" End=\"25:10\"/></TradeFields>\n"
                   "  <Rules><Rule Category=\"MarketAndCode\" MarketID=\"2\">"
                   "<Code Category=\"Wildcards\">cu1?0[1-5]</Code></Rule></Rules>\n"
                   " </HisInfo>\n"
                   " <HisInfo ExpireDate=\"2017-01-01\">\n"
                   "  <TradeFields>\n"
                   "   <TradeField Start=\"09:00\" End=\"10:00\"/><TradeField Start=\"10:00\" End=\"11:00\"/>\n"
                   "   <TradeField Start=\"13:00\" End=\"14:00\"/><TradeField Start=\"21:00\" End=\"23:00\"/>\n"
                   "   <TradeField Start=\"23:00\" End=\"23:59\"/><TradeField Start=\"00:00\" End=\"01:00\"/>\n"
                   "  </TradeFields>\n"
                   " </HisInfo>\n"
                   " <HisInfo ExpireDate=\"2018-01-01\"><TradeFields/></HisInfo>\n"
                   "</Root>\n");
    HisInfoXMLParser reader;
    ASSERT_TRUE(reader.ParseFile("..\\cfg\\HisInfos.xml"));
    // The name is written as UTF-8 bytes in the file but compared with a plain literal, which is
    // GBK in these tests, so the parser has to convert it.
    EXPECT_EQ(reader.FileInfo().at("MenuName"), "历史");
    Records records(reader);
    ASSERT_EQ(records.list.size(), 4u);  // the HisInfo without ExpireDate yields none
    EXPECT_TRUE(reader.CopyItems().empty());

    struct Want {
        const char* date;
        Sessions sessions;
        bool hasData;
    };
    // Times are minutes after midnight: 11:30:59 gives 11 x 60 + 30 = 690 with the seconds
    // dropped, and 25:10 gives 1510, running into the next day. In the 2016 record the TradeField
    // with only an End stores neither value, so slot 1 reads 0 and 0, not 0 and 60.
    const Want want[] = {
        {"2014-12-26", {3, {540, 630, 810, 0}, {615, 690, 900, 0}}, true},
        // The second TradeFields restarts at slot 0 and its count replaces the first's;
        // the slot that lacked Start keeps its zero.
        {"2016-01-01", {1, {545, 0, 0, 0}, {1510, 0, 0, 0}}, true},
        // Six sessions: four are kept and the count stops at four.
        {"2017-01-01", {4, {540, 600, 780, 1260}, {600, 660, 840, 1380}}, true},
        {"2018-01-01", {0, {0, 0, 0, 0}, {0, 0, 0, 0}}, false},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].date);
        // Records come in document order, matching the rows of want, and the size assertion above
        // keeps this index in range.
        const HisInfoData& record = *records.list[i];
        EXPECT_EQ(record.expireDate, want[i].date);
        const Sessions got = SessionsOf(record);
        EXPECT_EQ(got.count, want[i].sessions.count);
        EXPECT_EQ(got.starts, want[i].sessions.starts);
        EXPECT_EQ(got.ends, want[i].sessions.ends);
        // HasData(0) follows the sessions, not the rules: the 2017 record has no rules and still
        // answers true.
        EXPECT_EQ(record.HasData(0), want[i].hasData);
        EXPECT_FALSE(record.HasData(1));
        const CATEGORYINFO table = record.sessions;
        // Parsing fills the slots and the count only. totalMinutes stays 0 even when there are
        // sessions, so it must not be read as their sum.
        const int typeCode = table.typeCode, total = table.totalMinutes;
        EXPECT_EQ(typeCode, 0);
        EXPECT_EQ(total, 0);
    }

    const auto& first = records.list[0]->rules;
    ASSERT_EQ(first.size(), 2u);  // the Bogus rule is none
    EXPECT_EQ(first[0]->kind, CUserMarketRule::kMarketAndGroup);
    EXPECT_EQ(first[0]->marketId, 3);
    EXPECT_EQ(first[0]->groupCode, "IF");
    // The nested Code element decides the kind: this Rule says Market, but its Regex code makes it
    // kRegex and supplies the pattern, while the market number still comes from the Rule.
    EXPECT_EQ(first[1]->kind, CUserMarketRule::kRegex);
    EXPECT_EQ(first[1]->marketId, 5);
    EXPECT_EQ(first[1]->pattern, "IF\\d+");

    const auto& third = records.list[1]->rules;  // the skipped HisInfo's rule went nowhere
    ASSERT_EQ(third.size(), 1u);
    // Here too the Code category wins over the Rule's own MarketAndCode.
    EXPECT_EQ(third[0]->kind, CUserMarketRule::kWildcards);
    EXPECT_EQ(third[0]->marketId, 2);
    EXPECT_EQ(third[0]->pattern, "cu1?0[1-5]");
    EXPECT_TRUE(records.list[2]->rules.empty());
}

TEST(HisInfosXml, ParseTime) {
    // Hours run to 47, so a session can end on the following day: 47:59 gives 47 x 60 + 59 = 2879.
    // An hour part of three digits is refused even when its value would fit, as in 009:00.
    const struct {
        const char* text;
        int minutes;
    } cases[] = {
        {"09:00", 540}, {"21:00", 1260}, {"02:30", 150}, {"25:10", 1510}, {"9:5", 545},
        {"10:15:30", 615}, {"0900", 0}, {"", 0}, {"::", 0}, {"'09:00", 0}, {"ab:cd", 0},
        {"47:59", 2879},
        // Out of range or too long: no time (the first overflowed hour x 60 + minute).
        {"123456789012345678:00", 0}, {"48:00", 0}, {"09:60", 0}, {"009:00", 0}, {"-1:30", 0},
        {"9:+5", 0}, {"9a:05", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HisInfoXMLParser::ParseTime(c.text), c.minutes) << c.text;
        int minutes = -1;
        const bool valid = HisInfoXMLParser::ReadTime(c.text, &minutes);
        // ParseTime gives 0 both for midnight and for a text it cannot read; the bool from
        // ReadTime tells them apart. A row with 0 minutes must therefore be refused unless its
        // text is 00:00.
        EXPECT_EQ(valid, c.minutes != 0 || std::string(c.text) == "00:00") << c.text;
        if (valid) {
            // The output is compared only after success, so nothing here promises its value when
            // ReadTime returns false.
            EXPECT_EQ(minutes, c.minutes) << c.text;
        }
    }
}

TEST(HisInfosXml, AnInvalidTimeLeavesItsSessionAsAMissingOneDoes) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/HisInfos.xml",
                   "<Root><HisInfo ExpireDate=\"2020-01-01\">"
                   "<TradeFields><TradeField Start=\"09:00\" End=\"10:00\"/>"
                   "<TradeField Start=\"10:30\" End=\"11:30\"/></TradeFields>"
                   "<TradeFields><TradeField Start=\"999999999999999999:00\" End=\"10:00\"/>"
                   "<TradeField Start=\"13:30\" End=\"13:99\"/></TradeFields>"
                   "</HisInfo></Root>");
    HisInfoXMLParser reader;
    ASSERT_TRUE(reader.ParseFile("..\\cfg\\HisInfos.xml"));
    Records records(reader);
    ASSERT_EQ(records.list.size(), 1u);
    Sessions s = SessionsOf(*records.list[0]);
    // One bad time voids its whole TradeField, yet the field still takes up a slot and is counted.
    // If the good half were stored, slot 1 would start at 810 (13:30) instead of 630.
    EXPECT_EQ(s.count, 2);
    // Both slots keep what the first TradeFields stored.
    EXPECT_EQ(s.starts[0], 540);
    EXPECT_EQ(s.ends[0], 600);
    EXPECT_EQ(s.starts[1], 630);
    EXPECT_EQ(s.ends[1], 690);
}

TEST(HisInfosXml, EmptyRootAndFailures) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("cfg/HisInfos.xml", "<Root/>");
    {
        HisInfoXMLParser reader;
        ASSERT_TRUE(reader.ParseFile("..\\cfg\\HisInfos.xml"));
        // A root without entries is a successful parse with no records, unlike the missing file
        // below, which fails.
        EXPECT_TRUE(reader.CopyItems().empty());
    }
    {
        HisInfoXMLParser reader;
        EXPECT_FALSE(reader.ParseFile("..\\cfg\\Nothing.xml"));
        EXPECT_TRUE(reader.CopyItems().empty());
    }
    // Malformed after one finished record and inside a second one's rule: the reader frees
    // the records and the open rule it still holds.
    tree.writeFile("cfg/HisInfos.xml",
                   "<Root><HisInfo ExpireDate=\"2014-01-01\"><Rules><Rule Category=\"Market\"/></Rules></HisInfo>"
                   "<HisInfo ExpireDate=\"2015-01-01\"><Rules><Rule Category=\"Market\"><Code></Rule>");
    HisInfoXMLParser reader;
    // Parsing fails at the Rule end tag, which comes while Code is still open. CopyItems is not
    // called, so whatever was built stays with the reader until its destructor runs at the end of
    // the test.
    EXPECT_FALSE(reader.ParseFile("..\\cfg\\HisInfos.xml"));
}

}  // namespace
