// The login download sequence over a scripted link: names from the server's list, the
// market-information image, configuration files in parts, block batches, bond information.
#include "network/sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/request.h"
#include "network/sysfiles.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "support/config_store.h"
#include "support/file_times.h"
#include "support/scripted_link.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// File contents are compared as strings because the tree's file helpers take and return strings;
// zero bytes survive the conversion since the length comes from the iterators.
std::string SyncStr(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One 54-byte wire category record whose bytes tell it apart.
Bytes WireCategory(uint8_t tag, uint8_t sessions) {
    // Layout built here: tag at 0, name from 1, session count at 31, four starts from 32, four
    // ends from 40. With tag 1 the starts are 901 to 904 and the ends 1000 to 1003, so a category
    // read from the wrong place shows in its tag and its starts, not in its ends.
    Bytes c(54, 0);
    c[0] = tag;
    std::memcpy(&c[1], "CAT", 3);
    // The count may exceed the four slots filled below; the image test passes 6 to see it cut down
    // to 4.
    c[31] = sessions;
    for (int s = 0; s < 4; ++s) {
        const uint16_t start = static_cast<uint16_t>(900 + s + tag), end = static_cast<uint16_t>(1000 + s);
        std::memcpy(&c[32 + 2 * s], &start, 2);
        std::memcpy(&c[40 + 2 * s], &end, 2);
    }
    c[49] = 0x11;  // elapsed and total minutes: the file keeps them 0
    c[51] = 0x22;
    c[53] = 0x5A;  // the wire pad byte
    return c;
}

// The fields add up to 43 bytes (2 + 1 + 21 + 11 + 2 + 2 + 2 + 2), which puts the category count
// at offset 37. Tests rely on that offset and on the first 37 bytes being the same on the wire and
// in the stored image.
Bytes WireMarket(uint16_t id, const std::string& shortName, uint16_t categories, uint8_t sessions = 2) {
    Bytes m;
    PutLe(m, id, 2);
    m.push_back(1);
    PutText(m, "name", 21);
    PutText(m, shortName, 11);
    PutLe(m, 256, 2);
    PutLe(m, categories, 2);
    PutLe(m, 2100, 2);
    PutLe(m, 3900, 2);
    // Pads the head from 43 to 54 bytes so that category j starts at 54 + 54 * j. A market with 40
    // categories thus takes 54 + 2160 = 2214 bytes.
    m.resize(54, 0);
    for (uint16_t j = 0; j < categories; ++j) {
        // Tags start at 1, so a stored category is never mistaken for an empty, zeroed slot.
        const Bytes c = WireCategory(static_cast<uint8_t>(j + 1), sessions);
        m.insert(m.end(), c.begin(), c.end());
    }
    return m;
}

// The count is passed apart from the records so that a test can announce more markets than it
// sends. Eight stamp bytes and the two-byte count put the first market at offset 10.
Bytes MarketInfoReply(const std::vector<Bytes>& markets, uint16_t count) {
    Bytes b = {1, 2, 3, 4, 5, 6, 7, 8};
    PutLe(b, count, 2);
    for (const Bytes& m : markets) b.insert(b.end(), m.begin(), m.end());
    return b;
}

// Cuts a body into parts of `size` bytes.
std::vector<ScriptedPart> Parts(uint8_t code, const Bytes& all, size_t size) {
    // The last part takes whatever is left: 2440 bytes cut at 1500 give parts of 1500 and 940.
    std::vector<ScriptedPart> out;
    for (size_t i = 0; i < all.size(); i += size)
        out.push_back({code, Bytes(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(std::min(all.size(), i + size)))});
    // An empty body still gives one empty part; with no part at all the link's ReadPart would fail
    // as if the connection were lost.
    if (out.empty()) out.push_back({code, {}});
    return out;
}

// A stored market has a fixed size: 43 head bytes, 32 categories of 53 bytes and 4 closing bytes
// make 1743. The first one follows the 10-byte file head. The index must lie within the image, as
// nothing here checks it.
const uint8_t* Record(const Bytes& image, size_t market) { return image.data() + 10 + market * 1743; }

// Googletest builds a new fixture for each test, so every test starts with its own installation
// tree and leaves no files for the next one.
class SyncTest : public ::testing::Test {
protected:

    // A market-information file naming the given short names.
    void WriteMarkets(const std::vector<std::string>& shortNames) {
        // The file is built by the same collector the download uses, so its layout agrees with
        // what the code under test writes. A failed assertion here leaves only this helper; the
        // calling test runs on.
        std::vector<Bytes> markets;
        for (const std::string& s : shortNames) markets.push_back(WireMarket(1000, s, 1));
        MarketInfoCollector c;
        const Bytes reply = MarketInfoReply(markets, static_cast<uint16_t>(markets.size()));
        ASSERT_TRUE(c.Begin(reply.data(), reply.size()));
        tree.writeFile("cfg/mkinfo.cfg", SyncStr(c.BuildImage()));
    }
    // Leftovers of interrupted writes in a folder.
    bool HasTempFiles(const std::string& folder) {
        // The folder is a DOS path below the tree, such as cfg\Block. One match is enough for the
        // answer, and the search handle must be closed only when the search found something.
        win::WIN32_FIND_DATAA found;
        const std::string pattern = tree.dos(folder + "\\*.tmp*");
        win::HANDLE h = win::FindFirstFileA(pattern.c_str(), &found);
        if (h == win::INVALID_HANDLE_VALUE) return false;
        win::FindClose(h);
        return true;
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;  // after the tree it works in
};

TEST(SysFileNames, OnlyPlainNamesAreAccepted) {
    struct Row {
        const char* name;
        bool plain;
        const char* optionOf;
    };
    // These bracket the length limit: 31 characters pass and 32 do not. They are named variables
    // because the rows keep only pointers into them.
    const std::string longest(31, 'a'), tooLong(32, 'a');
    // The short name is what stands before the last "_option.xml", in its own spelling, while the
    // suffix matches in either case. Refused names, an empty prefix and an overlong prefix all
    // give an empty short name, though the last two are still plain file names.
    const Row rows[] = {
        {"holiday.ini", true, ""},
        {"Block-1_x.dat", true, ""},
        {longest.c_str(), true, ""},
        {tooLong.c_str(), false, ""},
        {"", false, ""},
        {".profile", false, ""},
        {"..\\update\\update.ini", false, ""},
        {"../bin/zq", false, ""},
        {"C:x.ini", false, ""},
        {"a b.ini", false, ""},
        {"\xB2\xE2\xCA\xD4.ini", false, ""},
        {"SQ_option.xml", true, "SQ"},
        {"dl_OPTION.XML", true, "dl"},
        {"A_B_option.xml", true, "A_B"},
        {"_option.xml", true, ""},
        {"SQ_option.xml.bak", true, ""},
        {"LONGSHORTNAME_option.xml", true, ""},  // more than a short name holds
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsPlainConfigFileName(row.name), row.plain);
        EXPECT_EQ(OptionXmlShortName(row.name), row.optionOf);
    }
}

TEST(MarketInfoImage, FortyCategoriesKeepThirtyTwoAndTheNextMarketFollows) {
    // Forty categories exceed the 32 a stored market holds, and six sessions exceed the four a
    // category holds. The second market can only be found if the builder steps over all 40 wire
    // records, the eight it doesn't store included.
    const Bytes first = WireMarket(2000, "SQ", 40, 6), second = WireMarket(2100, "DL", 2);
    const Bytes reply = MarketInfoReply({first, second}, 2);
    MarketInfoCollector c;
    // Parts cut at odd places: the collector only concatenates.
    ASSERT_TRUE(c.Begin(reply.data(), 1000));
    // The cuts at 1000 and 1333 both fall inside a category record of the first market, so a
    // collector that parsed part by part would go wrong.
    c.Append(reply.data() + 1000, 333);
    c.Append(reply.data() + 1333, reply.size() - 1333);
    unsigned written = 0;
    const Bytes image = c.BuildImage(&written);
    // The image has its full size however few markets it holds; the number really built comes back
    // through the argument.
    ASSERT_EQ(image.size(), kMarketInfoFileSize);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(std::memcmp(image.data(), reply.data(), 8), 0);
    EXPECT_EQ(image[8], 2);
    EXPECT_EQ(image[9], 0);

    const uint8_t* sq = Record(image, 0);
    EXPECT_EQ(std::memcmp(sq, first.data(), 37), 0);
    EXPECT_EQ(sq[37], 32);  // category count cut to what is stored
    for (int j = 0; j < 32; ++j) {
        SCOPED_TRACE(j);
        // The stored category drops the wire's last byte, hence steps of 53 here against 54 in the
        // source. Category 31 starts at 43 + 1643 = 1686 and ends at 1739, just where the closing
        // text begins.
        const uint8_t* cat = sq + 43 + 53 * j;
        Bytes want(first.begin() + 54 + 54 * j, first.begin() + 54 + 54 * j + 53);
        want[31] = 4;  // at most four sessions
        // The wire bytes 49 and 51 were set to 0x11 and 0x22, so this fails if they are copied
        // through.
        want[49] = want[50] = want[51] = want[52] = 0;
        EXPECT_EQ(Bytes(cat, cat + 53), want);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sq + 1739)), "zq");
    EXPECT_EQ(sq[1742], 0);

    const uint8_t* dl = Record(image, 1);
    EXPECT_EQ(std::memcmp(dl, second.data(), 37), 0);
    EXPECT_EQ(dl[37], 2);
    EXPECT_EQ(dl[43], 1);  // its own first category, not one of SQ's skipped ones
    EXPECT_EQ(dl[43 + 53], 2);
    // The slot after the last market has to stay zero.
    EXPECT_EQ(Record(image, 2)[0], 0);
}

TEST(MarketInfoImage, CurrentReplyCountsAndCap) {
    MarketInfoCollector c;
    // Seven bytes are too few even for the stamp. Begin returns false for such a reply and for a
    // count of 0, which the download then reports as nothing to do.
    const Bytes shortPart = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_FALSE(c.Begin(shortPart.data(), shortPart.size()));
    const Bytes none = MarketInfoReply({}, 0);
    EXPECT_FALSE(c.Begin(none.data(), none.size()));

    // More markets announced than the file holds: 256.
    const Bytes many = MarketInfoReply({}, 300);
    // The collector is used again after each case, so Begin has to drop what an earlier reply left
    // behind.
    ASSERT_TRUE(c.Begin(many.data(), many.size()));
    EXPECT_EQ(c.count(), 256u);

    // A market with more data than announced markets can carry: the buffer grows to its cap
    // and drops the rest, and markets that did arrive whole are still built.
    const Bytes one = WireMarket(7000, "TEST", 3);
    Bytes reply = MarketInfoReply({one}, 1);
    ASSERT_TRUE(c.Begin(reply.data(), reply.size()));
    // The flood alone is as large as the cap for one market, so together with the reply already
    // held some of it must be dropped.
    const Bytes flood(MarketInfoCollector::kCapPerMarket, 0xEE);
    c.Append(flood.data(), flood.size());
    EXPECT_TRUE(c.dropped());
    EXPECT_EQ(c.held(), MarketInfoCollector::kCapPerMarket);
    unsigned written = 0;
    const Bytes image = c.BuildImage(&written);
    // The real market came before the flood and is complete, so dropping the excess must not cost
    // it.
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(Record(image, 0)[37], 3);
}

TEST_F(SyncTest, MarketInformationDownload) {
    const Bytes reply = MarketInfoReply({WireMarket(2000, "SQ", 40), WireMarket(2100, "DL", 3)}, 2);
    // The old file is written once, before the loop. The row that rewrites it must therefore stay
    // last, since the others expect to find "old".
    tree.writeFile("cfg/mkinfo.cfg", "old");
    struct Row {
        const char* what;
        std::vector<ScriptedPart> parts;
        int readsLeft;
        int result;
        bool rewritten;
    };
    // Results: 0 when there is nothing new, -1 on a refusal, a lost connection or a foreign code,
    // otherwise the number of markets. The 2440-byte reply makes two parts, so one permitted read
    // loses the second, and part 1 is the one whose code is changed.
    const Row rows[] = {
        {"current", {{60, Bytes(reply.begin(), reply.begin() + 7)}}, -1, 0, false},
        {"count 0", {{60, MarketInfoReply({}, 0)}}, -1, 0, false},
        {"refused", {{2, Bytes(8, 0)}}, -1, -1, false},
        {"cut off", Parts(60, reply, 1500), 1, -1, false},
        {"another code mid-reply",
         [&] {
             std::vector<ScriptedPart> parts = Parts(60, reply, 1500);
             parts[1].code = 61;
             return parts;
         }(),
         -1, -1, false},
        {"whole", Parts(60, reply, 1500), -1, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedLink link([&](const InfoRequest&) { return row.parts; });
        link.readsLeft = row.readsLeft;
        EXPECT_EQ(DownloadMarketInfo(link), row.result);
        ASSERT_EQ(link.sent.size(), 1u);
        // The unary plus turns the byte into an int, so that a failure prints a number and not a
        // character.
        EXPECT_EQ(+link.sent[0].kind, +kReqMarketInfo);
        const std::string file = tree.readFile("cfg/mkinfo.cfg");
        if (row.rewritten) {
            // The expected file comes from the reply collected in one piece, so the test also
            // shows that the cut into parts leaves no trace.
            MarketInfoCollector c;
            ASSERT_TRUE(c.Begin(reply.data(), reply.size()));
            EXPECT_EQ(file, SyncStr(c.BuildImage()));
        } else {
            EXPECT_EQ(file, "old");
        }
    }
    EXPECT_FALSE(HasTempFiles("cfg"));
}

// A server of one file: parts of at most 8,132 data bytes, at most 32,768 bytes a reply.
struct FileServer {
    std::string name;
    Bytes data;
    uint32_t date = 20170614, time = 1530;
    bool protocol1 = false;

    // The request's subKind is the byte offset to read from. 70000 bytes take three requests, at
    // 0, 32768 and 65536; the first is answered by four parts of 8132 data bytes and one of 240,
    // the last by a single part of 4464.
    std::vector<ScriptedPart> operator()(const InfoRequest& r) const {
        const uint8_t code = protocol1 ? 206 : 207;
        const size_t headSize = protocol1 ? 48 : 60;
        auto head = [&](uint32_t size) {
            Bytes h;
            PutText(h, name, 32);
            PutLe(h, size, 4);
            if (protocol1) {
                // Protocol 1 packs the date and the hour into one number: 20170614 and 1530 give
                // 2017061415, which still fits 32 bits. The minutes are lost.
                PutLe(h, date * 100 + time / 100, 4);
            } else {
                PutLe(h, date, 4);
                PutLe(h, time, 4);
            }
            h.resize(headSize, 0);
            return h;
        };
        const size_t offset = static_cast<size_t>(r.subKind);
        // Past the end the answer is a bare head with size 0, which the download takes as nothing
        // to fetch.
        if (offset >= data.size()) return {{code, head(0)}};
        std::vector<ScriptedPart> parts;
        const size_t end = std::min(data.size(), offset + 32768);
        for (size_t o = offset; o < end; o += 8132) {
            // Each part repeats the head, and its size is that of the whole file, not of the part.
            Bytes p = head(static_cast<uint32_t>(data.size()));
            p.insert(p.end(), data.begin() + static_cast<long>(o), data.begin() + static_cast<long>(std::min(end, o + 8132)));
            parts.push_back({code, p});
        }
        return parts;
    }
};

Bytes Pattern(size_t n) {
    Bytes b(n);
    // The second term keeps the data from repeating every 256 bytes. Offset 32768 is a multiple of
    // 256, so without it the second reply would equal the start of the first; with it, byte 32768
    // is 130 and byte 0 is 0.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

TEST_F(SyncTest, FileInPartsCarriesTheServersTime) {
    // The broker id sent as param5 comes from this file. Below, a last argument of false sends it
    // and true sends -1.
    tree.writeFile("bin/Server.ini", "[Identity]\r\nBrokerID=8888\r\n");
    for (const bool protocol1 : {false, true}) {
        SCOPED_TRACE(protocol1 ? "protocol 1" : "protocol 2");
        FileServer server{"forex.ini", Pattern(70000), 20170614, 1530, protocol1};
        ScriptedLink link(server);
        link.protocol = protocol1 ? 1 : 2;
        ASSERT_TRUE(DownloadFile(link, "forex.ini", kConfigFolder, false));
        EXPECT_EQ(tree.readFile("cfg/forex.ini"), SyncStr(server.data));
        ASSERT_EQ(link.sent.size(), 3u);
        const uint32_t offsets[] = {0, 32768, 65536};
        for (size_t i = 0; i < 3; ++i) {
            const InfoRequest& r = link.sent[i];
            EXPECT_EQ(+r.kind, protocol1 ? +kReqFile1 : +kReqFile2);
            EXPECT_STREQ(r.fileName, "forex.ini");
            EXPECT_EQ(static_cast<uint32_t>(r.subKind), offsets[i]);
            EXPECT_EQ(r.param5, 8888);
            // Continuations carry the values of the server's last head.
            if (i > 0) {
                EXPECT_EQ(r.param1, 70000u);
                // Under protocol 1 the continuation returns the packed date and hour; under
                // protocol 2 the date goes here and the time in param4.
                EXPECT_EQ(static_cast<uint32_t>(r.param3), protocol1 ? 2017061415u : 20170614u);
                if (!protocol1) {
                    EXPECT_EQ(r.param4, 1530u);
                }
            }
        }
        // Protocol 1 carries only the hour.
        EXPECT_EQ(LastWrite(tree.dos("cfg\\forex.ini")), protocol1 ? UtcFileTime(20170614, 1500)
                                                                  : UtcFileTime(20170614, 1530));
    }
    // Without the broker id the request says -1.
    FileServer server{"sysdnlst.ini", Pattern(10)};
    ScriptedLink link(server);
    ASSERT_TRUE(DownloadFile(link, "sysdnlst.ini", kConfigFolder, true));
    EXPECT_EQ(link.sent.at(0).param5, -1);
    EXPECT_FALSE(HasTempFiles("cfg"));
}

TEST_F(SyncTest, FailedOrEmptyFileDownloadKeepsTheOldFile) {
    const FileServer good{"holiday.ini", Pattern(20000)};
    struct Row {
        const char* what;
        std::function<std::vector<ScriptedPart>(const InfoRequest&)> server;
        int readsLeft;
        bool result;
    };
    // The 20000 bytes come in three parts, so the rows that spoil part 1 or stop after two reads
    // fail with data already received. The last two rows succeed without writing: one head says
    // size 0, the other announces a size but no data follows it.
    const Row rows[] = {
        {"wrong code", [&](const InfoRequest& r) { auto p = good(r); p[1].code = 2; return p; }, -1, false},
        {"part shorter than its head", [&](const InfoRequest& r) { auto p = good(r); p[1].body.resize(59); return p; }, -1, false},
        {"connection lost", good, 2, false},
        {"current or unknown", [&](const InfoRequest& r) { auto p = good(r); std::memset(&p[0].body[32], 0, 4); p.resize(1); return p; }, -1, true},
        {"no data", [&](const InfoRequest& r) { auto p = good(r); p[0].body.resize(60); p.resize(1); return p; }, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tree.writeFile("cfg/holiday.ini", "previous");
        ScriptedLink link(row.server);
        link.readsLeft = row.readsLeft;
        EXPECT_EQ(DownloadFile(link, "holiday.ini", kConfigFolder, true), row.result);
        EXPECT_EQ(tree.readFile("cfg/holiday.ini"), "previous");
        EXPECT_FALSE(HasTempFiles("cfg"));
    }
    // A name that is not plain is never asked for.
    ScriptedLink link(good);
    // The name is checked before the request is sent, so a refused one leaves no trace on the
    // link.
    EXPECT_FALSE(DownloadFile(link, "..\\bin\\Server.ini", kConfigFolder, true));
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(SyncTest, HostileListEntriesAreRefused) {
    // The option files can only be moved for markets named in the stored market information, so it
    // has to exist before the list is worked through.
    WriteMarkets({"SQ", "DL"});
    tree.writeFile("cfg/sysdnlst.ini",
                   "[SYSCFG]\r\n"
                   "f1=holiday.ini\r\n"
                   "f2=..\\update\\update.ini\r\n"
                   "f3=../../bin/libevil.so\r\n"
                   "f4=.profile\r\n"
                   "f5=SQ_option.xml\r\n"
                   "f6=ZZ_option.xml\r\n"
                   "f7=sysdnlst.ini\r\n"
                   "f8=" + std::string(40, 'x') + ".ini\r\n"
                   "f9=C:\\autoexec.bat\r\n"
                   "f10=dl_option.xml\r\n");
    // Each file's content is its own requested name, which lets the checks below tell which
    // download ended up in which place.
    ScriptedLink link([](const InfoRequest& r) {
        FileServer f{r.fileName, Bytes(r.fileName, r.fileName + std::strlen(r.fileName))};
        return f(r);
    });
    // Four of the ten entries are fetched. The list's own name is skipped although it is plain,
    // and the 44-character name is over the length limit.
    EXPECT_EQ(DownloadFileList(link, nullptr, "..\\cfg\\sysdnlst.ini", kStepConfigFiles, true), 4);
    std::vector<std::string> asked;
    for (const InfoRequest& r : link.sent) asked.push_back(r.fileName);
    EXPECT_EQ(asked, (std::vector<std::string>{"holiday.ini", "SQ_option.xml", "ZZ_option.xml", "dl_option.xml"}));
    EXPECT_EQ(tree.readFile("cfg/holiday.ini"), "holiday.ini");
    // The option files of known markets move to their data folders (under the market's own
    // spelling); one of an unknown market stays where it was written.
    EXPECT_EQ(tree.readFile("data/SQ/option.xml"), "SQ_option.xml");
    EXPECT_FALSE(tree.exists("cfg/SQ_option.xml"));
    EXPECT_EQ(tree.readFile("data/DL/option.xml"), "dl_option.xml");
    EXPECT_TRUE(tree.exists("cfg/ZZ_option.xml"));
    EXPECT_FALSE(tree.exists("data/ZZ"));
    EXPECT_FALSE(tree.exists("update/update.ini"));
    EXPECT_FALSE(tree.exists("bin/update"));
}

// A block server: BlockType.idx with one type, an index of ids 101..130 at version 2.
struct BlockServer {
    uint8_t type = 3;
    Bytes types, index;
    // The type index is a 4-byte stamp and one 37-byte record that begins with the type. The block
    // index is a 9-byte head, with the entry count 30 from offset 5, and entries of 25 bytes: id,
    // name, version.
    BlockServer() {
        PutLe(types, 0xA1, 4);
        types.push_back(type);
        types.resize(4 + 37, 0);
        index = {type, 9, 0, 0, 0, 30, 0, 0, 0};
        for (uint32_t id = 101; id <= 130; ++id) {
            Bytes e;
            PutLe(e, id, 4);
            PutText(e, "blk", 17);
            PutLe(e, 2, 4);
            index.insert(index.end(), e.begin(), e.end());
        }
    }
    // A block file is a 7-byte head (type, id, member count) and 23 bytes a member. The count is
    // id % 4, so sizes vary from 7 to 76 bytes: block 101 has one member and 30 bytes, block 104
    // has none.
    static Bytes File(uint8_t type, uint32_t id) {
        Bytes f = {type};
        PutLe(f, id, 4);
        const uint16_t members = static_cast<uint16_t>(id % 4);
        PutLe(f, members, 2);
        for (uint16_t m = 0; m < members; ++m) {
            PutLe(f, 1000, 2);
            PutText(f, "60000" + std::to_string(m), 21);
        }
        return f;
    }
    std::vector<ScriptedPart> operator()(const InfoRequest& r) const {
        if (r.kind == kReqBlockTypes) return {{113, types}};
        if (r.kind == kReqBlockIndex) return {{114, index}};
        Bytes all;
        // A request is a row of 7-byte entries, with count3 as its length in bytes. The raw body
        // can be read here because the link calls the responder with the caller's request and
        // clears the pointer only in its own copy.
        for (size_t i = 0; i + 7 <= r.count3; i += 7) {
            uint32_t id;
            std::memcpy(&id, r.rawBody + i + 1, 4);
            const Bytes f = File(r.rawBody[i], id);
            all.insert(all.end(), f.begin(), f.end());
        }
        // An odd cut between parts, and an incomplete file at the end that is dropped.
        auto parts = Parts(111, all, 40);
        // A part of fewer than 7 bytes makes the client fail the batch, as the test of the failed
        // batch uses on purpose, so a short tail is joined to the part before it. This needs a
        // request for at least one block.
        if (parts.back().body.size() < 7) {
            parts[parts.size() - 2].body.insert(parts[parts.size() - 2].body.end(), parts.back().body.begin(),
                                                parts.back().body.end());
            parts.pop_back();
        }
        // The head announces nine members, 207 bytes, and none follow.
        parts.push_back({111, {3, 0xFF, 0, 0, 0, 9, 0}});
        return parts;
    }
};

TEST_F(SyncTest, BlocksAreFetchedInBatchesOfTen) {
    BlockServer server;
    // The old index knows 101..110 at version 2, except 107 at version 1; the files of 105
    // (missing) and 106 (short) must come again; 111..130 are new: 23 blocks in all.
    Bytes old = {3, 9, 0, 0, 0, 10, 0, 0, 0};
    for (uint32_t id = 101; id <= 110; ++id) {
        Bytes e;
        PutLe(e, id, 4);
        PutText(e, "blk", 17);
        PutLe(e, id == 107 ? 1 : 2, 4);
        old.insert(old.end(), e.begin(), e.end());
        // 105 gets no file and 106 one shorter than a block head, so both must be fetched although
        // their versions in the index are current.
        if (id != 105) tree.writeFile("cfg/Block/" + std::to_string(id) + ".dat", id == 106 ? "abc" : SyncStr(BlockServer::File(3, id)));
    }
    tree.writeFile("cfg/Block/Block3.idx", SyncStr(old));
    ScriptedLink link([&](const InfoRequest& r) { return server(r); });
    ASSERT_TRUE(DownloadBlocks(link));

    std::vector<uint32_t> fetched;
    std::vector<size_t> batchSizes;
    for (size_t i = 0; i < link.sent.size(); ++i) {
        if (link.sent[i].kind != kReqBlockData) continue;
        const Bytes& body = link.raw[i];
        ASSERT_EQ(body.size() % 7, 0u);
        batchSizes.push_back(body.size() / 7);
        for (size_t k = 0; k < body.size(); k += 7) {
            EXPECT_EQ(body[k], 3);
            EXPECT_EQ(body[k + 5], 0);
            EXPECT_EQ(body[k + 6], 0);
            uint32_t id;
            std::memcpy(&id, &body[k + 1], 4);
            fetched.push_back(id);
        }
    }
    EXPECT_EQ(batchSizes, (std::vector<size_t>{10, 10, 3}));
    std::vector<uint32_t> want = {105, 106, 107};
    for (uint32_t id = 111; id <= 130; ++id) want.push_back(id);
    // Blocks are asked for in the order of the server's index, whatever the reason they are due.
    EXPECT_EQ(fetched, want);
    for (uint32_t id = 101; id <= 130; ++id) {
        SCOPED_TRACE(id);
        // The check covers all 30 blocks, so it also shows that files which were current, such as
        // 101, were left intact.
        EXPECT_EQ(tree.readFile("cfg/Block/" + std::to_string(id) + ".dat"), SyncStr(BlockServer::File(3, id)));
    }
    EXPECT_EQ(tree.readFile("cfg/Block/BlockType.idx"), SyncStr(server.types));
    EXPECT_EQ(tree.readFile("cfg/Block/Block3.idx"), SyncStr(server.index));
    EXPECT_FALSE(tree.exists("cfg/Block/4294967295.dat"));
    EXPECT_FALSE(HasTempFiles("cfg\\Block"));
}

// A type index that repeats its types (a damaged one of megabytes, here 3, 5, 3, 3, 5 and
// 2 MB of text after them, whose 'A' reads as type 65): each type's blocks are asked for once,
// in file order.
TEST_F(SyncTest, EachBlockTypeIsAskedForOnce) {
    BlockServer server;
    Bytes types;
    PutLe(types, 0xA1, 4);
    for (uint8_t t : {3, 5, 3, 3, 5}) {
        types.push_back(t);
        types.resize(types.size() + 36, 0);
    }
    // Read in steps of 37 bytes, the text gives tens of thousands of records that all begin with
    // 'A'. Asking once per record would flood the server, so the type must be remembered once
    // seen.
    types.resize(types.size() + (2u << 20), 'A');
    server.types = types;
    ScriptedLink link([&](const InfoRequest& r) { return server(r); });
    ASSERT_TRUE(DownloadBlocks(link));
    std::vector<int> asked;
    for (const InfoRequest& r : link.of(kReqBlockIndex)) asked.push_back(r.subKind);
    EXPECT_EQ(asked, (std::vector<int>{3, 5, 65}));
}

TEST_F(SyncTest, FailedBlockBatchKeepsTheOldIndex) {
    BlockServer server;
    tree.writeFile("cfg/Block/Block3.idx", "old index");
    int batches = 0;
    ScriptedLink link([&](const InfoRequest& r) {
        auto parts = server(r);
        // No block file exists, so all 30 blocks are due in three batches. Cutting the first part
        // of the second batch to 6 bytes puts it below a block head.
        if (r.kind == kReqBlockData && ++batches == 2) parts[0].body.resize(6);
        return parts;
    });
    EXPECT_FALSE(DownloadBlocks(link));
    EXPECT_EQ(link.of(kReqBlockData).size(), 2u);  // the step stops at the failed batch
    // The index may be replaced only after its blocks have arrived; otherwise it would list
    // versions whose files were never received.
    EXPECT_EQ(tree.readFile("cfg/Block/Block3.idx"), "old index");
}

// Market and code, the first 14 bytes, are the key of a record. The fill byte marks which of
// several records with one key was kept.
Bytes BondRecord(uint16_t market, const std::string& code, uint8_t fill) {
    Bytes r;
    PutLe(r, market, 2);
    PutText(r, code, 12);
    r.resize(117, fill);
    return r;
}

TEST_F(SyncTest, BondInformationIsReplacedOnlyWhenComplete) {
    const Bytes oldFile = BondRecord(1000, "010107", 1);
    // Each part opens with a 28-byte head, and records of 117 bytes follow.
    Bytes part1(28, 0), part2(28, 0);
    for (const Bytes& r : {BondRecord(1000, "019547", 2), BondRecord(1001, "019547", 3)}) part1.insert(part1.end(), r.begin(), r.end());
    for (const Bytes& r : {BondRecord(1000, "019547", 4), BondRecord(14000, "170010", 5)}) part2.insert(part2.end(), r.begin(), r.end());
    Bytes complete;
    // The later record for market 1000 (fill 4) takes the place of the earlier one (fill 2), so
    // the order of first arrival holds: 4, 3, 5. The old file's 010107 is gone, because the
    // download replaces the file and does not merge into it.
    for (const Bytes& r : {BondRecord(1000, "019547", 4), BondRecord(1001, "019547", 3), BondRecord(14000, "170010", 5)})
        complete.insert(complete.end(), r.begin(), r.end());
    struct Row {
        const char* what;
        std::vector<ScriptedPart> parts;
        int readsLeft;
        bool result;
        Bytes file;
    };
    // A part with only its head adds no records and doesn't end the reply. A lost connection
    // returns false, while a foreign code returns true; in both cases the records received so far
    // are discarded and the old file stays.
    const Row rows[] = {
        {"complete, a repeated key replaces", {{121, part1}, {121, Bytes(28, 0)}, {121, part2}}, -1, true, complete},
        {"connection lost", {{121, part1}, {121, part2}}, 1, false, oldFile},
        {"cut by another reply", {{121, part1}, {2, Bytes(4, 0)}}, -1, true, oldFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tree.writeFile("cfg/BondsInfo.dat", SyncStr(oldFile));
        ScriptedLink link([&](const InfoRequest&) { return row.parts; });
        link.readsLeft = row.readsLeft;
        EXPECT_EQ(DownloadBondsInfo(link), row.result);
        EXPECT_EQ(+link.sent.at(0).kind, +kReqBondsInfo);
        EXPECT_EQ(tree.readFile("cfg/BondsInfo.dat"), SyncStr(row.file));
        EXPECT_FALSE(HasTempFiles("cfg"));
    }
    tree.writeFile("cfg/Setting.ini", "[Parameter]\r\nEnableBonds=0\r\n");
    // The setting was changed behind the store's back, so its cache is cleared to have the file
    // read again.
    ConfigureMgr::GetInstance()->ClearCache();
    ScriptedLink off([](const InfoRequest&) { return std::vector<ScriptedPart>{}; });
    EXPECT_TRUE(DownloadBondsInfo(off));
    // With bonds switched off the step succeeds without sending anything.
    EXPECT_TRUE(off.sent.empty());
}

TEST_F(SyncTest, MarketInformationFailureEndsTheSequence) {
    tree.writeFile("cfg/holiday.ini", "kept");
    ScriptedLink link([](const InfoRequest&) { return std::vector<ScriptedPart>{{2, Bytes(4, 0)}}; });
    // Result 2 stands for failed market information. The single request shows that neither the
    // lists nor the blocks or bonds were tried after it.
    EXPECT_EQ(SyncSystemData(link, nullptr), 2);
    EXPECT_EQ(link.error, kMarketInfoFailedText);
    EXPECT_EQ(link.sent.size(), 1u);
}

}  // namespace
