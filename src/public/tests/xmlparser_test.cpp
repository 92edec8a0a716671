/*
 * Exercises the XML reader base class, its UTF-8 conversions and the option-file reader built on
 * it. A recording subclass turns the parser's callbacks into comparable strings, line numbers and
 * text. Each block writes a small document into an install tree made by the test helpers, parses
 * it with a new reader and checks what was recorded. The tree has to exist before a parse, since
 * the option test names its file relative to the working directory.
 */
#include "public/xmlparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_files.h"
#include "public/optionsxml.h"

namespace {

static auto* const kXmlparserTestEnv = plat::test::installEnv();

using UtilitySpace::AttributeMap;
using UtilitySpace::CommonParser;

// Records every event with the path seen by a derived reader.
class Recorder : public CommonParser {
public:
    void OnStartElement(const std::string& name, const AttributeMap& a, int line, int column) override {
        // The event is logged before the base call appends the element to path, so it shows the
        // parent's path: Item inside List gives "start Item @/Root/List".
        events.push_back("start " + name + " @" + path);
        CommonParser::OnStartElement(name, a, line, column);
    }
    void OnEndElement(const std::string& name, int line, int column) override {
        // The base call goes first here, so that the element has already left path; the start and
        // end events of one element therefore show the same path.
        CommonParser::OnEndElement(name, line, column);
        events.push_back("end " + name + " @" + path);
    }
    // Appended rather than assigned, because one run of text may arrive in several pieces.
    void OnCharacterData(const std::string& t, int, int) override { text += t; }
    void OnParseError(int line, int column) override {
        CommonParser::OnParseError(line, column);
        // One entry is added for each report, so the size of the list also checks that an error is
        // reported just once.
        errorLines.push_back(line);
    }
    std::vector<std::string> events;
    std::vector<int> errorLines;
    std::string text;
};

TEST(XmlParser, PathsErrorsAndChunks) {
    auto tree = plat::test::makeInstallTree();
    {
        Recorder r;
        EXPECT_FALSE(r.ParseFile(tree.dos("cfg\\missing.xml")));
        EXPECT_TRUE(r.events.empty());
        // A file that cannot be opened makes ParseFile return false without setting the error
        // state, which tells it apart from a malformed document.
        EXPECT_FALSE(r.HadError());
    }
    {
        tree.writeFile("cfg/empty.xml", "");
        Recorder r;
        EXPECT_FALSE(r.ParseFile(tree.dos("cfg\\empty.xml")));
        // An empty file opens but has no root element, so it counts as one parse error.
        EXPECT_EQ(r.errorLines.size(), 1u);
    }
    {
        tree.writeFile("cfg/a.xml", "<Root><List><Item/></List></Root>");
        Recorder r;
        ASSERT_TRUE(r.ParseFile(tree.dos("cfg\\a.xml")));
        std::vector<std::string> want = {"start Root @",        "start List @/Root", "start Item @/Root/List",
                                         "end Item @/Root/List", "end List @/Root",   "end Root @"};
        EXPECT_EQ(r.events, want);
        // Balanced start and end tags must bring path back to empty.
        EXPECT_EQ(r.CurrentPath(), "");
    }
    {
        tree.writeFile("cfg/bad.xml", "<Root>\n<A/>\n<B></C>\n<D/>\n</Root>");
        Recorder r;
        EXPECT_FALSE(r.ParseFile(tree.dos("cfg\\bad.xml")));
        ASSERT_EQ(r.errorLines.size(), 1u);
        // Lines count from 1: </C> meets the open B on the third line.
        EXPECT_EQ(r.errorLines[0], 3);
        for (const auto& e : r.events) EXPECT_EQ(e.find("D"), std::string::npos);
    }
    {
        // Exactly 1024 bytes, with text running across lines.
        std::string doc = "<Root>";
        // The tags take 6 and 7 bytes, which leaves 1011 for the body: 6 + 1011 + 7 = 1024.
        std::string body(1024 - 6 - 7, 'x');
        body[100] = '\n';
        doc += body + "</Root>";
        ASSERT_EQ(doc.size(), 1024u);
        tree.writeFile("cfg/k.xml", doc);
        Recorder r;
        EXPECT_TRUE(r.ParseFile(tree.dos("cfg\\k.xml")));
        // Equality shows that the pieces join up with nothing lost or doubled, the newline
        // included.
        EXPECT_EQ(r.text, body);
    }
    {
        tree.writeFile("cfg/enc.xml", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><Root/>");
        Recorder r;
        EXPECT_FALSE(r.ParseFile(tree.dos("cfg\\enc.xml")));
        EXPECT_EQ(r.errorLines.size(), 1u);
    }
}

TEST(XmlParser, Utf8Conversions) {
    // The three bytes carry the bits 0x4, 0x38 and 0x2D, which join to 0x4E2D.
    EXPECT_EQ(UtilitySpace::Utf8ToWide("\xE4\xB8\xAD"), std::wstring(1, wchar_t(0x4E2D)));
    EXPECT_EQ(UtilitySpace::Utf8ToWide("\xC3\xA9"), std::wstring());
    // A lead byte without its continuation bytes is dropped, while the text before it is kept.
    EXPECT_EQ(UtilitySpace::Utf8ToWide("a\xE4"), std::wstring(L"a"));
    EXPECT_EQ(UtilitySpace::Utf8ToAnsi("\xE4\xB8\xAD"), "中");
    EXPECT_EQ(UtilitySpace::Utf8ToAnsi("abc"), "abc");
}

TEST(OptionsXml, ItemsAndHeader) {
    auto tree = plat::test::makeInstallTree();
    tree.writeFile("data/SHFE/option.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<Root><Class Market=\"\xE4\xB8\x8A\xE6\x9C\x9F\" DateTime=\"2015-05-08  16:30:05\"/>\n"
                   "<List>\n"
                   "<Item Code=\"cu2601\" T3003=\"A\" T3006=\"10\"/>\n"
                   "<Item Code=\"cu2601\" T3006=\"5\"/>\n"
                   "<Item Code=\"\xE4\xB8\xAD\" T1=\"\xE4\xB8\xAD\"/>\n"
                   "<Class Market=\"x\"/>\n"
                   "</List>\n"
                   "<Item Code=\"au\" T3003=\"E\"/>\n"
                   "</Root>\n");
    UtilitySpace::OptionsXMLParser r;
    ASSERT_TRUE(r.ParseFile("..\\data\\SHFE\\option.xml"));
    // The later Class element inside List carries Market "x" and must not replace this name.
    EXPECT_EQ(r.marketName, "上期");
    // The fixture has two spaces between date and time, and the fields must come out right all the
    // same.
    EXPECT_EQ(r.fileTime.year, 2015);
    EXPECT_EQ(r.fileTime.month, 5);
    EXPECT_EQ(r.fileTime.day, 8);
    EXPECT_EQ(r.fileTime.hour, 16);
    EXPECT_EQ(r.fileTime.minute, 30);
    EXPECT_EQ(r.fileTime.second, 5);
    EXPECT_EQ(r.GetValue("cu2601", "T3006"), "5");
    EXPECT_EQ(r.GetValue("cu2601", "T3003"), "");  // replaced by the second item
    EXPECT_EQ(r.GetValue("au", "T3003"), "");      // not under /Root/List
    EXPECT_EQ(r.GetValue("中", "T1"), "\xE4\xB8\xAD");  // key in ANSI, value as stored
    EXPECT_EQ(r.GetValue("nothing", "T1"), "");

    tree.writeFile("data/SHFE/option.xml", "<Root><Class DateTime=\"2015-05-08 16:30\"/></Root>");
    // A second reader is used so that the zeros below cannot be confused with values from the
    // first file; a time without seconds must leave the fields unset.
    UtilitySpace::OptionsXMLParser fresh;
    ASSERT_TRUE(fresh.ParseFile("..\\data\\SHFE\\option.xml"));
    EXPECT_EQ(fresh.fileTime.year, 0);
    EXPECT_EQ(fresh.fileTime.second, 0);
}

}  // namespace
