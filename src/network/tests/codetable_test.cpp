// The contract-table reply in several parts, some packed, through the client's framing: the
// codetemp and nametbl files byte for byte, the rebuilt table and the market events; and
// the senders of messages, password changes, market information and per-market tables with
// the bodies they put on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/codetablereply.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "network/replydata.h"
#include "network/request.h"
#include "network/requestqueue.h"
#include "network/sysfiles.h"
#include "plat/test_clock.h"
#include "plat/test_files.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/body_bytes.h"
#include "support/config_store.h"
#include "win/user.h"
#include "zqfix/wmc15.h"

namespace {

// Runs contract-table replies in through the client's framing and requests out through its queue,
// and compares bytes at both ends. For replies, packets built here are fed to the framer, which
// hands code 51 to the registered handler; the effects are then read from the files, market 0 and
// the messages posted to a test window. For requests, the queue's send function is replaced by one
// that encodes the request and records it in g_wire. Markets, handler, main window, queue and send
// function are global, so the fixtures install them before a test and withdraw them afterwards.
constexpr uint16_t kShfe = 2300;

// One 52-byte code-table record: code and name padded with blanks, the other bytes a pattern.
Bytes CodeRecord(const std::string& code, const std::string& name, uint8_t fill) {
    // Bytes 1 and 44 to 51 keep the fill, so a byte-for-byte comparison shows records that were
    // swapped or altered on the way.
    Bytes r(52, fill);
    r[0] = 0;  // category index
    // The code is padded with blanks up to 8 bytes and with zeros from there: cu2405 gets two
    // blanks and then 13 zeros. The rebuilt table must cut those blanks again.
    for (size_t i = 0; i < 21; ++i) r[2 + i] = i < code.size() ? uint8_t(code[i]) : (i < 8 ? ' ' : 0);
    for (size_t i = 0; i < 21; ++i) r[23 + i] = i < name.size() ? uint8_t(name[i]) : 0;
    return r;
}

// first and count describe the range of the whole reply, and total the whole table. They do not
// count the records in this part, so a reply of three parts repeats the same head with one record
// in each.
Bytes CodeTableBody(uint16_t first, uint16_t count, uint16_t total, const std::vector<Bytes>& records,
                    uint16_t marketId = kShfe) {
    Body head(14);
    head.u32(0, 0xA1B2C3D4).u16(4, 9).u16(6, marketId).u16(8, first).u16(10, count).u16(12, total);
    Bytes b = head.b;
    for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}

// Frames a body behind a 10-byte head. The length at offset 4 is that of the bytes as sent, so it
// is taken after packing, and 0x80 at offset 8 tells the receiver to unpack. Part indexes count
// from 0.
Bytes Packet(uint8_t code, uint8_t index, uint8_t count, const Bytes& body, bool packed) {
    const Bytes wire = packed ? zqfix::wmc15::encode(body) : body;
    Body head(10);
    head.u8(0, '&').u8(1, code).u8(2, count).u8(3, index).u16(4, uint32_t(wire.size())).u8(8, packed ? 0x80 : 0);
    Bytes p = head.b;
    p.insert(p.end(), wire.begin(), wire.end());
    return p;
}

// The 55-byte form of a record in codetemp and nametbl: its 52 bytes and the market index.
std::string Stored(const Bytes& record, uint8_t marketIndex) {
    std::string s(record.begin(), record.end());
    s.push_back(char(marketIndex));
    s.append(2, '\0');
    return s;
}

class CodeTableReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        MARKETINFO& info = g_MarketInfos[0];
        std::memset(&info, 0, sizeof info);
        info.marketId = kShfe;
        // The capacity comes back as the record count in the code-table requests checked further
        // down.
        info.capacity = 8;
        info.categoryCount = 1;
        std::strcpy(info.shortName, "SHFE");
        std::strcpy(info.suffix, "zq");
        g_Markets[0] = new TMarketData(0, info);
        g_MarketCount = 1;
        win::WNDCLASSA wc{};
        // The default procedure is enough, because the tests take the events out of the queue
        // themselves and do not dispatch them.
        wc.lpfnWndProc = win::DefWindowProcA;
        wc.lpszClassName = "CodeTableMain";
        win::RegisterClassA(&wc);
        main = win::CreateWindowExA(0, "CodeTableMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        TNormalClnt::SetMainWindow(main);
        RegisterReplyHandler(51, HandleCodeTableReply);
    }
    void TearDown() override {
        // The handler and the main window are withdrawn first, so nothing new can be posted. The
        // events still queued are drained while the window exists, since some of them carry a
        // record that has to be taken over.
        RegisterReplyHandler(51, nullptr);
        TNormalClnt::SetMainWindow(nullptr);
        DrainEvents();
        win::DestroyWindow(main);
        win::UnregisterClassA("CodeTableMain", nullptr);
        DestroyAllMarkets();
    }
    // Feeds the stream to the client's framing in pieces of `step` bytes.
    void Feed(const Bytes& stream, size_t step) {
        for (size_t o = 0; o < stream.size(); o += step) {
            const size_t n = std::min(step, stream.size() - o);
            // A piece must fit the framer's free space before it is copied, as the copy itself
            // checks nothing. A failed ASSERT leaves this helper and not the calling test.
            ASSERT_LE(n, client.framer().Room());
            std::memcpy(client.framer().FreeSpace(), &stream[o], n);
            ASSERT_TRUE(client.framer().Received(n));
        }
    }
    struct Posted {
        win::UINT message;
        win::WPARAM wParam;
        win::LPARAM lParam;
    };
    // Removes the queued events of this window and returns them in order. Calling it between steps
    // keeps one step's events from being counted in the next.
    std::vector<Posted> DrainEvents() {
        std::vector<Posted> out;
        win::MSG msg{};
        while (win::PeekMessageA(&msg, main, UM_INFO_DATA, UM_MARKET_EVENT, win::PM_REMOVE)) {
            out.push_back({msg.message, msg.wParam, msg.lParam});
            // The low word of wParam names the event. One that asks for more parts carries a range
            // record, which Take turns into an owning pointer; the head is copied into heads so
            // that it outlasts that pointer.
            if (msg.message == UM_MARKET_EVENT && (msg.wParam & 0xFFFF) == kMarketEventMoreParts)
                if (const CodeTableRangeRecord::Ptr head = CodeTableRangeRecord::Take(msg)) heads.push_back(*head);
        }
        return out;
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope config;
    TNormalClnt client;
    win::HWND main = nullptr;
    std::vector<NameTableHead> heads;
};

TEST_F(CodeTableReplyTest, PartsArrivingPackedAndPlainRebuildTheTable) {
    const Bytes a = CodeRecord("cu2405", "Copper", 0x11), b = CodeRecord("al2405", "Alum", 0x22),
                c = CodeRecord("zn2405", "Zinc  ", 0x33);
    Bytes stream;
    const Bytes p0 = Packet(51, 0, 3, CodeTableBody(0, 3, 3, {a}), false);
    // The middle part alone is packed, which checks that packing is decided packet by packet
    // within one reply.
    const Bytes p1 = Packet(51, 1, 3, CodeTableBody(0, 3, 3, {b}), true);
    const Bytes p2 = Packet(51, 2, 3, CodeTableBody(0, 3, 3, {c}), false);
    for (const Bytes* p : {&p0, &p1, &p2}) stream.insert(stream.end(), p->begin(), p->end());
    // The same stream is fed whole, in sevens and byte by byte. Seven is less than the 10-byte
    // packet head, so heads arrive cut too. The rounds share one tree, so a repeated table must
    // replace nametbl rather than be added to it.
    for (size_t step : {stream.size(), size_t(7), size_t(1)}) {
        SCOPED_TRACE(step);
        Feed(stream, step);
        // The parts are gathered in codetemp, which is gone once the table is complete and nametbl
        // stands in its place.
        EXPECT_FALSE(tree.exists("data/SHFE/codetemp.zq"));
        EXPECT_EQ(tree.readFile("data/SHFE/nametbl.zq"), Stored(a, 0) + Stored(b, 0) + Stored(c, 0));
        const TMarketData& m = *g_Markets[0];
        ASSERT_EQ(m.contractCount, 3);
        EXPECT_STREQ(m.contracts[0].code, "cu2405");
        EXPECT_STREQ(m.contracts[2].name, "Zinc");  // trailing blanks cut
        // The unary plus makes a temporary int, so the macro binds no reference to the record's
        // field and a failure prints a number instead of a character.
        EXPECT_EQ(+m.contracts[2].contractIndex, 2);
        EXPECT_EQ(+m.contracts[1].marketIndex, 0);
        const auto events = DrainEvents();
        // Three parts give one event, posted for the finished table and not for its parts.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, UM_INFO_DATA);
        // The high word holds the reply code and the low word is 0.
        EXPECT_EQ(events[0].wParam, 51u << 16);
        EXPECT_EQ(events[0].lParam, 0);
    }
}

TEST_F(CodeTableReplyTest, AnIncompleteTableAsksForMoreAndCutRecordsAreDropped) {
    const Bytes a = CodeRecord("cu2405", "Copper", 0x11), b = CodeRecord("al2405", "Alum", 0x22),
                c = CodeRecord("zn2405", "Zinc", 0x33);
    // First reply: two parts, records 0-1 of 3.
    Feed(Packet(51, 0, 2, CodeTableBody(0, 2, 3, {a}), true), 4096);
    // The range ends at 0 + 2 = 2, short of the total of 3, so the records stay in codetemp and
    // the main window is asked to go on.
    Feed(Packet(51, 1, 2, CodeTableBody(0, 2, 3, {b}), false), 4096);
    EXPECT_FALSE(tree.exists("data/SHFE/nametbl.zq"));
    EXPECT_EQ(tree.readFile("data/SHFE/codetemp.zq"), Stored(a, 0) + Stored(b, 0));
    auto events = DrainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, UM_MARKET_EVENT);
    EXPECT_EQ(events[0].wParam, kMarketEventMoreParts);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(+heads[0].stamp, 0xA1B2C3D4u);
    // The end of the range, 2, is where the next request has to start; the reply fed below begins
    // there.
    EXPECT_EQ(heads[0].first + heads[0].count, 2);
    EXPECT_EQ(+heads[0].total, 3);
    // A cut record at the file's end (an interrupted write) is dropped before appending.
    tree.writeFile("data/SHFE/codetemp.zq", tree.readFile("data/SHFE/codetemp.zq") + "cut");
    // This range ends at 2 + 1 = 3, the total, so the table is finished. The three bytes of the
    // cut record must be gone by then, or the third record would be stored out of step.
    Feed(Packet(51, 0, 1, CodeTableBody(2, 1, 3, {c}), false), 4096);
    EXPECT_EQ(tree.readFile("data/SHFE/nametbl.zq"), Stored(a, 0) + Stored(b, 0) + Stored(c, 0));
    EXPECT_EQ(g_Markets[0]->contractCount, 3);
    events = DrainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, UM_INFO_DATA);
}

TEST_F(CodeTableReplyTest, TheCompletedTableNamesWhatIsDueNext) {
    struct Row {
        const char* name;
        uint8_t categoryType;
        bool extNames;
        int enableBonds;
        win::UINT message;
        win::WPARAM wParam;
    };
    // The rows fix the order of precedence: bonds come first if the market has a category of type
    // 102 and the setting is on, then extended names if the market holds a table for them, and
    // otherwise the plain notice that the table is ready.
    const Row rows[] = {
        {"plain market", 1, false, 1, UM_INFO_DATA, 51u << 16},
        {"extended names", 1, true, 1, UM_MARKET_EVENT, kMarketEventExtNames},
        {"bond category", 102, true, 1, UM_MARKET_EVENT, kMarketEventBonds},
        {"bond category, bonds off", 102, true, 0, UM_MARKET_EVENT, kMarketEventExtNames},
        {"bond category, bonds off, no names", 102, false, 0, UM_INFO_DATA, 51u << 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TMarketData& m = *g_Markets[0];
        m.marketInfo.categories[0].typeCode = row.categoryType;
        if (row.extNames && !m.extNames) {
            m.extNames = static_cast<EXTNAME*>(GuardedAlloc(int(m.capacity * sizeof(EXTNAME))));
            // The pattern stands for names of an old table, so the check at the end of the loop
            // can tell whether the new table cleared them.
            std::memset(static_cast<void*>(m.extNames), 0x41, m.capacity * sizeof(EXTNAME));
        } else if (!row.extNames && m.extNames) {
            // The block came from GuardedAlloc, so it has to go back through GuardedFree. A null
            // pointer is what marks a market without extended names.
            GuardedFree(m.extNames);
            m.extNames = nullptr;
        }
        // The setting is written before the reply is fed, because the choice of event is made
        // while the last part is handled.
        ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "EnableBonds", row.enableBonds);
        // A range of 0 + 1 with a total of 1 completes the table in a single packet, so a row
        // yields exactly one event.
        Feed(Packet(51, 0, 1, CodeTableBody(0, 1, 1, {CodeRecord("cu2405", "Cu", 1)}), false), 4096);
        const auto events = DrainEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, row.message);
        EXPECT_EQ(events[0].wParam, row.wParam);
        if (row.extNames) EXPECT_EQ(m.extNames[0].code[0], 0);  // the names of the old table are gone
    }
}

TEST_F(CodeTableReplyTest, UnknownMarketsAndUnsafeShortNamesWriteNothing) {
    // Market 999 is not registered, so there is no table or directory the records could belong to.
    Feed(Packet(51, 0, 1, CodeTableBody(0, 1, 1, {CodeRecord("cu2405", "Cu", 1)}, 999), false), 4096);
    // Used as a directory under data, this name would lead to the root of the tree; that is why
    // codetemp.zq is looked for there as well as in data.
    std::strcpy(g_Markets[0]->marketInfo.shortName, "..");
    Feed(Packet(51, 0, 1, CodeTableBody(0, 1, 1, {CodeRecord("cu2405", "Cu", 1)}), false), 4096);
    EXPECT_FALSE(tree.exists("data/SHFE"));
    EXPECT_FALSE(tree.exists("codetemp.zq"));
    EXPECT_FALSE(tree.exists("data/codetemp.zq"));
    EXPECT_EQ(g_Markets[0]->contractCount, 0);
    EXPECT_TRUE(DrainEvents().empty());
    // A body shorter than the head is passed over.
    const uint8_t shortBody[10] = {};
    // The handler is called directly with 10 bytes, less than the 14-byte head. It still reports
    // the reply as handled.
    EXPECT_EQ(HandleCodeTableReply(client, InfoHead{'&', 51, 1, 0, 10, 0, 0, 0}, shortBody, 10), kReplyHandled);
}

// ---- senders ----------------------------------------------------------------------------

struct CodetableWire {
    uint8_t code;
    Bytes body;
};
// EncodeSent is a plain function with no object behind it, so what it records has to be global.
std::vector<CodetableWire> g_wire;
// Takes the place of the real sending. The request is encoded just as for the wire, but the bytes
// go to g_wire. A negative length means that nothing was encoded; such a request is not recorded
// and shows up as an absent entry.
int EncodeSent(InfoRequest& r) {
    uint8_t body[kMaxInfoBody];
    uint8_t code = 0;
    const int n = EncodeInfoRequest(r, &code, body, sizeof body);
    if (n >= 0) g_wire.push_back({code, Bytes(body, body + n)});
    return 1;
}

class MiscSenderTest : public CodeTableReplyTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since the senders need its market and tree. The queue is
        // emptied before the recording function is installed, so leftovers of an earlier test are
        // not recorded.
        CodeTableReplyTest::SetUp();
        plat::test::useFakeClock();
        ResetQueuedRequests();
        SetQueueSendFunction(EncodeSent);
        g_wire.clear();
    }
    void TearDown() override {
        // The queue is emptied while EncodeSent is still installed, so no request is left for
        // whatever function comes next.
        ResetQueuedRequests();
        SetQueueSendFunction(nullptr);
        plat::test::restoreHostClock();
        CodeTableReplyTest::TearDown();
    }
    // What one call puts on the wire (the queue emptied before and after).
    std::vector<CodetableWire> Sent(const std::function<void()>& call) {
        ResetQueuedRequests();
        g_wire.clear();
        call();
        // The list is copied straight after the call, without moving the fake clock, so a request
        // counts here if it leaves the queue during the call itself.
        std::vector<CodetableWire> out = g_wire;
        ResetQueuedRequests();
        return out;
    }
};

TEST_F(MiscSenderTest, MessageRequestsNeedTheSettingAndAskTheirRange) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // The setting has not been written yet, and without it no message request goes out.
    EXPECT_TRUE(Sent([&] { client.RequestSystemMessage(); }).empty());
    cfg->WriteInt(4, "Parameter", "EnableWebMsg", 1);
    // A stored message begins with its number. The 17 written here must return at offset 4 of the
    // request for newer messages.
    Body message(kServerMessageSize);
    message.u32(0, 17);
    struct Row {
        const char* name;
        std::function<void()> call;
        bool localMessages;
        Bytes body;
    };
    // The first word selects the kind of message: 1 system, 2 real-time, 3 network notice. For
    // real-time messages the second word is 1 for the full range and 2 for those after the number
    // at offset 4. Passing true asks for the full range even when local messages exist.
    const Row rows[] = {
        {"system", [&] { client.RequestSystemMessage(); }, false, Body(12).u16(0, 1).b},
        {"network notice", [&] { client.RequestNetworkNotice(); }, false, Body(12).u16(0, 3).b},
        {"real-time, none held", [&] { client.RequestRealtimeMessages(false); }, false,
         Body(12).u16(0, 2).u16(2, 1).b},
        {"real-time, newer than 17", [&] { client.RequestRealtimeMessages(false); }, true,
         Body(12).u16(0, 2).u16(2, 2).u32(4, 17).b},
        {"real-time, all", [&] { client.RequestRealtimeMessages(true); }, true, Body(12).u16(0, 2).u16(2, 1).b},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::remove(tree.host("bin/RTMSG.TMP").c_str());
        if (row.localMessages) tree.writeFile("bin/RTMSG.TMP", std::string(message.b.begin(), message.b.end()));
        const auto sent = Sent(row.call);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, 120);
        EXPECT_EQ(sent[0].body, row.body);
    }
}

TEST_F(MiscSenderTest, PasswordChangesKeepElevenCharactersInTheProtocolsForm) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (int protocol : {1, 2}) {
        SCOPED_TRACE(protocol);
        cfg->WriteInt(13, "Server", "Protocol", protocol);
        const auto sent = Sent([&] { client.RequestChangePassword("abcdefghijklmnop"); });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, protocol == 1 ? 30 : 29);
        // The two protocols use different codes and layouts, so the new password is looked for at
        // offset 28 under protocol 1 and at 54 under protocol 2.
        const size_t at = protocol == 1 ? 28 : 54;
        ASSERT_GE(sent[0].body.size(), at + 12);
        // Twelve bytes are compared, terminator included: of the 16 characters given, a to k
        // remain and l to p are cut.
        EXPECT_EQ(std::string(sent[0].body.begin() + long(at), sent[0].body.begin() + long(at) + 12),
                  std::string("abcdefghijk") + '\0');
    }
}

TEST_F(MiscSenderTest, MarketInformationIsAskedOncePerClient) {
    std::string image(kMarketInfoFileSize, '\0');
    // The request consists of the local image's first 8 bytes, from which the server can tell
    // whether that copy is current.
    image.replace(0, 8, "STAMP123");
    tree.writeFile("cfg/mkinfo.cfg", image);
    const auto first = Sent([&] { client.RequestMarketInfoUpdate(); });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].code, 60);
    EXPECT_EQ(std::string(first[0].body.begin(), first[0].body.end()), "STAMP123");
    EXPECT_TRUE(Sent([&] { client.RequestMarketInfoUpdate(); }).empty());
    // A second client asks again, so the mark that the request was made belongs to the client and
    // is not shared.
    TNormalClnt other;
    EXPECT_EQ(Sent([&] { other.RequestMarketInfoUpdate(); }).size(), 1u);
}

TEST_F(MiscSenderTest, PerMarketTables) {
    tree.writeFile("data/SHFE/codetemp.zq", "old");
    // The last range held starts at 100 and has 50 records, so the continuation asks from 100 + 50
    // = 150. It returns the stamp and the total of 300 unchanged, and the count of 8 equals the
    // market's capacity.
    NameTableHead last{0x11223344u, 5, kShfe, 100, 50, 300};
    auto sent = Sent([&] { client.RequestCodeTable(0, &last); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 51);
    EXPECT_EQ(sent[0].body, Body(14).u32(0, 0x11223344u).u16(4, 5).u16(6, kShfe).u16(8, 150).u16(10, 8).u16(12, 300).b);
    EXPECT_TRUE(tree.exists("data/SHFE/codetemp.zq"));  // a continuation keeps what came
    sent = Sent([&] { client.RequestCodeTable(0, nullptr); });
    ASSERT_EQ(sent.size(), 1u);
    // Without a previous head the stamp, start and total are 0, which asks for the table from its
    // beginning.
    EXPECT_EQ(sent[0].body, Body(14).u16(6, kShfe).u16(10, 8).b);
    EXPECT_FALSE(tree.exists("data/SHFE/codetemp.zq"));  // a new table starts empty

    sent = Sent([&] { client.RequestNameTableEx(0); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 34);
    EXPECT_EQ(sent[0].body, Body(6).u16(0, kShfe).b);

    sent = Sent([&] { client.RequestBondValues(0); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 123);
    EXPECT_EQ(sent[0].body, Body(24).u8(0, 1).u16(1, kShfe).b);
    // With bonds switched off the same call, for the same market, puts nothing on the wire.
    ConfigureMgr::GetInstance()->WriteInt(4, "Parameter", "EnableBonds", 0);
    EXPECT_TRUE(Sent([&] { client.RequestBondValues(0); }).empty());
    // A market that does not exist asks nothing.
    EXPECT_TRUE(Sent([&] { client.RequestCodeTable(7, nullptr); }).empty());
    // Slot 0 is the one market set up, so index 7 must be refused before a market is looked at.
    EXPECT_TRUE(Sent([&] { client.RequestNameTableEx(7); }).empty());
}

}  // namespace
