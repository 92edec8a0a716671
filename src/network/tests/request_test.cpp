/*
 * These tests pin the bytes of the info protocol in three stages: encoding a request into a body,
 * framing and sending that body through a client, and reading framed replies back. The fixture
 * builds two markets and a temporary install tree, and both the encoder and the expected bodies
 * depend on that global state, so it is torn down after each test. Socket traffic runs through a
 * client whose Send and Recv are scripted, which lets the tests choose partial sends, would-block,
 * hard errors and fragmented input. The encoder takes ownership of a request's sort list, so a
 * request holding one can be encoded only once.
 */
#include "network/request.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/savedtext.h"
#include "support/body_bytes.h"
#include "support/config_store.h"
#include "support/socket_window.h"
#include "win/winapi.h"
#include "win/winsock.h"
#include "zqfix/wmc15.h"

namespace {

// Packs a time into 32 bits: minute in bits 0-5, hour from bit 6, day from 11, month from 16, year
// from 20. 2017-06-01 09:30 is 30 + 576 + 2048 + 393216 + 2114977792 = 2115373662. Inputs aren't
// masked, so an out-of-range value would spill into the next field.
uint32_t Packed(int y, int mo, int d, int h, int mi) {
    return uint32_t(mi) | uint32_t(h) << 6 | uint32_t(d) << 11 | uint32_t(mo) << 16 | uint32_t(y) << 20;
}

// For most kinds `market` is an index into g_Markets, and the encoder writes that market's id
// instead. The request starts zeroed and the copy stops one byte early, so an overlong code is cut
// and still ends in a zero.
InfoRequest Req(uint8_t kind, uint16_t market = 0, const char* code = "") {
    InfoRequest r{};
    r.kind = kind;
    r.market = market;
    std::strncpy(r.code, code, sizeof(r.code) - 1);
    return r;
}

// Holds the state the encoder reads from outside the request: market tables, configuration, local
// files and the sort-block callback.
class RequestTest : public ::testing::Test {
public:
    void SetUp() override {
        // Ids differ from indexes on purpose: index 0 is market 2300 and index 1 is market 1000,
        // so a body carrying the index instead of the id fails.
        AddMarket(0, 2300);
        AddMarket(1, 1000);
        g_MarketCount = 2;
    }
    // Markets and the block lookup are process-wide. Leaving the lookup set would break the sort
    // test's check that a block request is refused before a table exists.
    void TearDown() override {
        DestroyAllMarkets();
        SetSortBlockLookup(nullptr);
    }
    // Fills the info record before constructing the market from it. The new object is owned by
    // g_Markets until DestroyAllMarkets runs, so calling this twice for one index would leak the
    // first.
    static void AddMarket(unsigned index, uint16_t id) {
        MARKETINFO& info = g_MarketInfos[index];
        std::memset(&info, 0, sizeof(info));
        info.marketId = id;
        info.capacity = 4;
        info.categoryCount = 1;
        g_Markets[index] = new TMarketData(index, info);
    }
    // The cache has to be dropped after the write, or settings read earlier could hide the new
    // text.
    void Ini(const std::string& text) {
        tree.writeFile("bin/Server.ini", text);
        ConfigureMgr::GetInstance()->ClearCache();
    }
    // An mtime of 0 means the file keeps the time of writing; pass one when the expected body
    // contains the file's date. A failed ASSERT here ends only this helper, not the calling test.
    void FileAt(const std::string& rel, const std::string& bytes, time_t mtime = 0) {
        tree.writeFile(rel, bytes);
        if (mtime) {
            timeval tv[2] = {{mtime, 0}, {mtime, 0}};
            ASSERT_EQ(::utimes(tree.host(rel).c_str(), tv), 0);
        }
    }
    // Returns the encoded body, or the single byte 0xEE when the encoder refuses, so both outcomes
    // compare as Bytes. The request is passed by value: the encoder frees a sort list but clears
    // only the copy's pointer, so the caller's `items` is stale afterwards and must be replaced
    // before another encode.
    static Bytes Encode(InfoRequest r, uint8_t* code) {
        uint8_t body[kMaxInfoBody] = {};
        // The limit leaves space for the packet head within the largest packet.
        const int n = EncodeInfoRequest(r, code, body, kMaxInfoBody - kInfoHeadSize);
        if (n < 0) return Bytes{0xEE};
        return Bytes(body, body + n);
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;  // after the tree it works in
};

TEST_F(RequestTest, BodiesAreLaidOutByteForByte) {
    const time_t mtime = 1497493800;  // 2017-06-15 02:30:00 UTC
    const std::string rtmsg2 = [] {
        std::string s(2 * kServerMessageSize, '\0');
        // The number is stored low byte first, so one byte is enough for 77. The first record
        // stays zero, which shows that the last record is the one consulted.
        s[kServerMessageSize] = 77;  // last record: number 77
        return s;
    }();
    // Setup and request are stored as functions so they run in row order, with the request built
    // after its setup. A null setup means the row needs no preparation.
    struct Row {
        const char* name;
        std::function<void(RequestTest&)> setup;
        std::function<InfoRequest()> request;
        uint8_t code;
        Bytes body;
    };
    const uint32_t start = Packed(2017, 6, 1, 9, 30), end = Packed(2017, 6, 14, 15, 0);
    // Unset bytes in an expected body are zero, so each row also checks the padding. Some rows
    // differ only in how a field is read: bond values take `market` as an id in mode 1 but as an
    // index in mode 2, where 1 becomes 1000. A one-day trend drops the time, turning 10:30 into
    // 0:00. File rows send the date as 2017061502 for one kind, and as 20170615 with a separate
    // 230 for the other.
    const Row rows[] = {
        {"history, latest", nullptr, [] { auto r = Req(kReqHistory, 0, "cu1707"); r.subKind = 1; return r; },
         12, Body(40).u8(0, 1).u16(1, 2300).text(3, "cu1707").u32(24, 200).b},
        {"history from a start", nullptr,
         [=] { auto r = Req(kReqHistory, 1, "000001"); r.subKind = 8; r.param1 = start; return r; },
         12, Body(40).u8(0, 8).u16(1, 1000).text(3, "000001").u32(24, 500).u32(30, start).b},
        {"history before an end", nullptr,
         [=] { auto r = Req(kReqHistory, 0, "cu1707"); r.subKind = 7; r.param1 = start; r.param2 = end; return r; },
         12, Body(40).u8(0, 7).u16(1, 2300).text(3, "cu1707").u32(24, 200).u32(30, start).u32(36, end).b},
        {"trend", nullptr, [] { auto r = Req(kReqTrend, 0, "cu1707"); r.count2 = 17; return r; },
         10, Body(26).u16(0, 2300).text(2, "cu1707").u16(23, 17).b},
        {"second ticks", nullptr, [] { auto r = Req(kReqNt2Ticks, 0, "cu1707"); r.param1 = 50; return r; },
         11, Body(27).u16(0, 2300).text(2, "cu1707").u32(23, 50).b},
        {"weights", nullptr, [] { return Req(kReqWeight, 1, "600000"); },
         18, Body(27).u16(0, 1000).text(6, "600000").b},
        {"ticks", nullptr, [] { auto r = Req(kReqTicks, 0, "cu1707"); r.param1 = 300; return r; },
         20, Body(33).u16(0, 2300).text(2, "cu1707").u32(23, 300).u16(27, 2000).b},
        {"code table", nullptr,
         [] {
             auto r = Req(kReqCodeTable, 1);
             // Every field gets a different value, so two swapped fields can't cancel out, and
             // 0x11223344 also exposes a wrong byte order.
             r.param3 = 0x11223344;
             r.count1 = 7;
             r.count2 = 500;
             r.count3 = 1200;
             r.count4 = 1300;
             return r;
         },
         51, Body(14).u32(0, 0x11223344).u16(4, 7).u16(6, 1000).u16(8, 500).u16(10, 1200).u16(12, 1300).b},
        {"name-table heads", nullptr, [] { return Req(kReqNameTableHeads); }, 61, Bytes{}},
        {"version", nullptr, [] { return Req(kReqVersion); }, 70, Bytes(4, 0)},
        {"a code longer than its field", nullptr,
         [] { return Req(kReqTrend, 0, "ABCDEFGHIJKLMNOPQRSTUVW"); },
         10, Body(26).u16(0, 2300).text(2, "ABCDEFGHIJKLMNOPQRST").b},
        {"one day's trend", nullptr,
         [] { auto r = Req(kReqHistTrend, 0, "cu1707"); r.param1 = Packed(2017, 6, 14, 10, 30); return r; },
         31, Body(28).u16(0, 2300).text(2, "cu1707").u32(23, Packed(2017, 6, 14, 0, 0)).b},
        {"extended names", nullptr, [] { return Req(kReqNameTableEx, 1); }, 34, Body(6).u16(0, 1000).b},
        {"finance", [](RequestTest&) { g_Markets[0]->clock.Set(2017, 6, 15, 10, 5, 0); },
         [] { return Req(kReqFinance, 0); }, 14,
         Body(9).u8(0, 1).u16(1, 2300).u32(3, Packed(2017, 6, 15, 10, 5)).b},
        {"bond information", nullptr, [] { return Req(kReqBondsInfo); }, 121, Bytes(28, 0)},
        {"bond values by id", nullptr, [] { auto r = Req(kReqBondValues, 2300); r.mode = 1; return r; },
         123, Body(24).u8(0, 1).u16(1, 2300).b},
        {"bond values by index", nullptr, [] { auto r = Req(kReqBondValues, 1); r.mode = 2; return r; },
         123, Body(24).u8(0, 1).u16(1, 1000).b},
        {"system message", nullptr, [] { auto r = Req(kReqServerMessages); r.mode = 1; return r; },
         120, Body(12).u16(0, 1).b},
        {"all real-time messages", [&](RequestTest& t) { t.FileAt("bin/RTMSG.TMP", rtmsg2); },
         [] { auto r = Req(kReqServerMessages, 1); r.mode = 2; return r; },
         120, Body(12).u16(0, 2).u16(2, 1).b},
        {"newer real-time messages", [&](RequestTest& t) { t.FileAt("bin/RTMSG.TMP", rtmsg2); },
         [] { auto r = Req(kReqServerMessages); r.mode = 2; return r; },
         120, Body(12).u16(0, 2).u16(2, 2).u32(4, 77).b},
        {"a message file of no whole record", [](RequestTest& t) { t.FileAt("bin/RTMSG.TMP", std::string(700, '\x05')); },
         [] { auto r = Req(kReqServerMessages); r.mode = 2; return r; },
         120, Body(12).u16(0, 2).u16(2, 1).b},
        {"network notice", nullptr, [] { auto r = Req(kReqServerMessages); r.mode = 3; return r; },
         120, Body(12).u16(0, 3).b},
        {"password change, protocol 1",
         [](RequestTest& t) { t.Ini("[Server]\r\nUserName=demo\r\nSafePwd=" + EncryptSavedText("oldpw") + "\r\n"); },
         [] { return Req(kReqChangePassword1, 0, "newpw1"); },
         30, Body(40).text(0, "demo").text(16, "oldpw").text(28, "newpw1").b},
        {"password change, protocol 2",
         [](RequestTest& t) { t.Ini("[Server]\r\nUserName=demo\r\nSafePwd=" + EncryptSavedText("oldpw") + "\r\n"); },
         [] { return Req(kReqChangePassword2, 0, "newpw1"); },
         29, Body(87).text(5, "demo").text(21, "oldpw").text(54, "newpw1").b},
        {"block types, no local file", nullptr, [] { return Req(kReqBlockTypes); }, 113, Bytes(4, 0)},
        {"block types", [](RequestTest& t) { t.FileAt("cfg/Block/BlockType.idx", "ABCDxyz"); },
         [] { return Req(kReqBlockTypes); }, 113, Body(4).text(0, "ABCD").b},
        {"block index", [](RequestTest& t) { t.FileAt("cfg/Block/Block3.idx", "\x03" "12345678tail"); },
         [] { auto r = Req(kReqBlockIndex); r.subKind = 3; return r; }, 114, Body(9).text(0, "\x03" "12345678").b},
        {"block index, no local file", nullptr, [] { auto r = Req(kReqBlockIndex); r.subKind = 4; return r; },
         114, Body(9).u8(0, 4).b},
        {"market information", [](RequestTest& t) {
             std::string f(kMarketInfoFileSize, '\0');
             // The file has its full expected size because only then is its stamp sent; the next
             // row's 13-byte file yields eight zeros.
             f.replace(0, 8, "STAMP-08");
             t.FileAt("cfg/mkinfo.cfg", f);
         },
         [] { return Req(kReqMarketInfo); }, 60, Body(8).text(0, "STAMP-08").b},
        {"market information, short file", [](RequestTest& t) { t.FileAt("cfg/mkinfo.cfg", "STAMP-08short"); },
         [] { return Req(kReqMarketInfo); }, 60, Bytes(8, 0)},
        {"file, first request", [=](RequestTest& t) { t.FileAt("cfg/daylight.ini", std::string(70, 'd'), mtime); },
         [] { auto r = Req(kReqFile1); std::strcpy(r.fileName, "daylight.ini"); return r; },
         206, Body(48).text(0, "daylight.ini").u32(32, 70).u32(36, 2017061502).u32(44, 32768).b},
        {"file, continuation", [=](RequestTest& t) { t.FileAt("cfg/daylight.ini", std::string(70, 'd'), mtime); },
         [] {
             auto r = Req(kReqFile1);
             std::strcpy(r.fileName, "daylight.ini");
             // With a nonzero subKind, size and date come from param1 and param3 rather than from
             // disk: the local file has 70 bytes, yet 70000 is expected.
             r.subKind = 32768;
             r.param1 = 70000;
             r.param3 = 2016010100;
             return r;
         },
         206, Body(48).text(0, "daylight.ini").u32(32, 70000).u32(36, 2016010100).u32(40, 32768).u32(44, 32768).b},
        {"file with broker id", [=](RequestTest& t) { t.FileAt("cfg/sysdnlst.ini", "[SYSCFG]\r\n", mtime); },
         [] {
             auto r = Req(kReqFile2);
             std::strcpy(r.fileName, "sysdnlst.ini");
             // A negative value is sent as its 32-bit pattern, 0xFFFFFFFF.
             r.param5 = -1;
             return r;
         },
         207, Body(60).text(0, "sysdnlst.ini").u32(32, 10).u32(36, 20170615).u32(40, 230).u32(48, 32768)
                  .u32(52, 0xFFFFFFFFu).b},
        {"file not held locally", nullptr,
         [] {
             auto r = Req(kReqFile2);
             std::strcpy(r.fileName, "absent.ini");
             // With no local file, size, date and time stay zero, but the name and param5 are
             // still sent.
             r.param5 = 88;
             return r;
         },
         207, Body(60).text(0, "absent.ini").u32(48, 32768).u32(52, 88).b},
        {"file name leaving the folder", [=](RequestTest& t) { t.FileAt("bin/Server.ini", "x", mtime); },
         [] { auto r = Req(kReqFile1); std::strcpy(r.fileName, "..\\bin\\Server.ini"); return r; },
         206, Body(48).text(0, "..\\bin\\Server.ini").u32(44, 32768).b},
    };
    // All rows share one fixture, so files and settings from earlier rows remain. Order matters:
    // the row for missing block types must run before the one that writes BlockType.idx.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.setup) row.setup(*this);
        uint8_t code = 0;
        const Bytes body = Encode(row.request(), &code);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(body, row.body);
    }
}

TEST_F(RequestTest, RawBodiesAndKindsWithoutEncoding) {
    const uint8_t raw[7] = {1, 2, 3, 4, 5, 6, 7};
    // For a raw body, count3 is the byte length and the bytes are copied unchanged; a null pointer
    // is refused even though count3 is still 7.
    InfoRequest r = Req(kReqBlockData);
    r.rawBody = raw;
    r.count3 = 7;
    uint8_t code = 0;
    EXPECT_EQ(Encode(r, &code), Bytes(raw, raw + 7));
    EXPECT_EQ(code, 111);
    r.rawBody = nullptr;
    EXPECT_EQ(Encode(r, &code), Bytes{0xEE});
    for (uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(6), uint8_t(36), uint8_t(200)}) {
        SCOPED_TRACE(int(kind));
        EXPECT_EQ(Encode(Req(kind), &code), Bytes{0xEE});
    }
}

// Covers both forms of sort request: an explicit list of items, and a block id resolved through a
// callback.
TEST_F(RequestTest, SortRequestsByItemsAndByBlock) {
    struct Field {
        int id;
        int category;
    };
    for (const Field f : {Field{10, 14}, Field{45, 0}, Field{70, 14}, Field{98, 14}, Field{21, 25}, Field{89, 40},
                          Field{1, -1}, Field{9, -1}, Field{0, -1}, Field{74, -1}, Field{99, -1}}) {
        // -1 marks a field with no category, which makes a request for it impossible to encode.
        EXPECT_EQ(SortCategoryOfField(f.id), f.category) << f.id;
    }

    // Allocates with AllocSortItems because the encoder releases the list itself. Here count3 is
    // the number of items, whereas in the block form it is the block id.
    auto items = [](InfoRequest& r, std::initializer_list<STKPTR> list) {
        r.items = AllocSortItems(list.size());
        std::copy(list.begin(), list.end(), r.items);
        r.count3 = static_cast<uint16_t>(list.size());
    };
    InfoRequest r = Req(kReqSortData);
    r.subKind = 10;
    items(r, {STKPTR(0, 0, 5), STKPTR(1, 0, 300)});
    uint8_t code = 0;
    // A list body is a 9-byte head plus 4 bytes per item, so two items give 17. Field 10 becomes
    // category 14, and each item is written as market id then index: STKPTR(1, 0, 300) gives 1000,
    // 300.
    EXPECT_EQ(Encode(r, &code), Body(17).u8(0, 14).u16(5, 2).u16(9, 2300).u16(11, 5).u16(13, 1000).u16(15, 300).b);
    EXPECT_EQ(code, 101);

    // A field without a category is not sent; its list is freed either way.
    uint8_t body[kMaxInfoBody];
    r.subKind = 9;
    items(r, {STKPTR(0, 0, 1)});
    // Called directly rather than through Encode, whose by-value copy would hide that the encoder
    // resets `items` to null.
    EXPECT_EQ(EncodeInfoRequest(r, &code, body, sizeof(body)), -1);
    EXPECT_EQ(r.items, nullptr);

    // Over a block: the block table answers for the id in count3.
    r = Req(kReqSortData);
    r.subKind = 6;
    r.count3 = 42;
    EXPECT_EQ(Encode(r, &code), Bytes{0xEE});  // no block table yet
    // Ids 42 to 44 map to types 1 to 3, all with market 1 and value 3. Type 1 sends 0xFFFF in
    // place of the value, type 2 sends the 3, and type 3 is refused, as is id 45, which the lookup
    // rejects.
    SetSortBlockLookup([](uint16_t id, SortBlockSource* out) {
        if (id > 44) return false;
        *out = SortBlockSource{static_cast<uint8_t>(id - 41), 1, 3};  // 42: type 1, 43: type 2, 44: type 3
        return true;
    });
    EXPECT_EQ(Encode(r, &code), Body(9).u8(0, 4).u32(1, 1).u16(5, 1000).u16(7, 0xFFFF).b);
    r.count3 = 43;
    EXPECT_EQ(Encode(r, &code), Body(9).u8(0, 4).u32(1, 1).u16(5, 1000).u16(7, 3).b);
    r.count3 = 44;
    EXPECT_EQ(Encode(r, &code), Bytes{0xEE});
    r.count3 = 45;
    EXPECT_EQ(Encode(r, &code), Bytes{0xEE});
}

// The block is a 32-bit count followed by count entries of `size` bytes. The result is the full
// space it occupies, 4 + count x size, or -1 if that exceeds what remains; the copy is limited to
// `maximum` entries.
TEST(CountedBlockTest, CountsAndSizesMustFitTheRemainingBody) {
    struct Row {
        uint32_t count;
        size_t remaining;
        size_t size;
        size_t maximum;
        int64_t occupied;
        size_t copied;
    };
    const Row rows[] = {
        {3, 4 + 18, 6, 256, 22, 3},
        {300, 4 + 1800, 6, 256, 1804, 256},  // capped copy, whole block passed over
        {300, 4 + 1799, 6, 256, -1, 0},      // one byte short
        {0, 4, 6, 256, 4, 0},
        {0, 3, 1, 16, -1, 0},                // not even the count fits
        {0xFFFFFFFFu, 8192, 6, 256, -1, 0},  // would wrap in 32 bits
        {0x2AAAAAABu, 8192, 6, 256, -1, 0},  // 6 x count wraps to 2 in 32 bits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        // At least 4 bytes are allocated so that writing the count stays in bounds even for the
        // row with only 3 remaining.
        std::vector<uint8_t> src(std::max<size_t>(row.remaining, 4), 0xAB);
        std::memcpy(src.data(), &row.count, 4);
        // One byte more than the maximum copy, left at zero, reveals a write past the limit.
        std::vector<uint8_t> dst(row.maximum * row.size + 1, 0);
        EXPECT_EQ(TNormalClnt::CopyCountedBlock(dst.data(), src.data(), row.remaining, row.size, row.maximum),
                  row.occupied);
        const size_t copiedBytes = row.copied * row.size;
        for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], i < copiedBytes ? 0xAB : 0) << i;
    }
}

// A client whose socket calls are scripted: Send accepts what `accept` says, Recv hands out
// the bytes of `incoming`.
class ScriptedClient : public TNormalClnt {
public:
    // An error code in failWith takes precedence over `accept`, and failed calls still count in
    // sendCalls. Only accepted bytes reach `wire`, so it shows exactly what the peer would have
    // received.
    int Send(const char* data, int length, int) override {
        ++sendCalls;
        if (failWith) {
            win::WSASetLastError(failWith);
            return -1;
        }
        const int n = accept < 0 ? length : std::min(accept, length);
        wire.insert(wire.end(), data, data + n);
        return n;
    }
    // Returns 0 once the input runs out, as a closed connection does, so a truncated packet ends
    // the read instead of hanging.
    int Recv(char* buffer, int size, int) override {
        if (incoming.empty()) return 0;
        const int n = std::min<int>(size, static_cast<int>(std::min<size_t>(incoming.size(), chunk)));
        std::memcpy(buffer, incoming.data(), static_cast<size_t>(n));
        incoming.erase(incoming.begin(), incoming.begin() + n);
        return n;
    }
    int accept = -1;  // -1: everything
    int failWith = 0;
    // Limits each Recv to 3 bytes, so a 10-byte head takes at least four calls and the client has
    // to join the pieces.
    size_t chunk = 3;
    int sendCalls = 0;
    Bytes wire;
    Bytes incoming;
};

class SendTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        ASSERT_TRUE(sockets_.created());
        TNormalClnt::SetMainWindow(nullptr);
    }
    // Sends may leave window messages on this thread's queue; draining it keeps them from reaching
    // the next test.
    void TearDown() override {
        win::MSG msg;
        while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
        }
        RequestTest::TearDown();
    }
    // Builds a packet of adjustable size: 10 bytes of head, 9 of sort head and 4 per item, so n =
    // 1019 gives 4,095 bytes. SendRequest takes over the list.
    static InfoRequest Sort(uint16_t n) {
        InfoRequest r = Req(kReqSortData);
        r.subKind = 6;
        r.items = AllocSortItems(n);
        for (uint16_t i = 0; i < n; ++i) r.items[i] = STKPTR(0, 0, i);
        r.count3 = n;
        return r;
    }
    // `at` is the offset of a packet's first byte; the sequence sits at bytes 6-7 of its head. It
    // is copied out because that offset may not be aligned.
    static int16_t Sequence(const Bytes& wire, size_t at) {
        int16_t s;
        std::memcpy(&s, wire.data() + at + 6, 2);
        return s;
    }
    SocketWindowScope sockets_;
};

TEST_F(SendTest, EveryRequestAdvancesTheSequenceAndTheKeepAliveCarriesZero) {
    ScriptedClient c;
    ASSERT_EQ(c.Create(), 1);
    InfoRequest trend = Req(kReqTrend, 0, "cu1707");
    EXPECT_EQ(c.SendRequest(trend), 36);
    InfoRequest none = Req(77);
    EXPECT_EQ(c.SendRequest(none), -1);  // no encoding: not sent, sequence used
    InfoRequest version = Req(kReqVersion);
    EXPECT_EQ(c.SendRequest(version), 14);
    EXPECT_TRUE(c.SendHeartbeat());
    // The packets start at 0, 36 and 50. Sequence 1 went to the refused request, so the version
    // request carries 2; the keep-alive carries 0 and leaves the counter at 3.
    ASSERT_EQ(c.wire.size(), 36u + 14u + 10u);
    const Bytes head0(c.wire.begin(), c.wire.begin() + 10);
    EXPECT_EQ(head0, (Bytes{'&', 10, 1, 0, 26, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Sequence(c.wire, 36), 2);
    EXPECT_EQ(Bytes(c.wire.begin() + 50, c.wire.end()), (Bytes{'&', 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.requestSequence(), 3);

    // The counter is 16 bits and wraps.
    for (int i = 3; i < 32767; ++i) c.SendRequest(none);
    c.wire.clear();
    c.SendRequest(version);
    c.SendRequest(version);
    EXPECT_EQ(Sequence(c.wire, 0), 32767);
    EXPECT_EQ(Sequence(c.wire, 14), -32768);
}

TEST_F(SendTest, PacketsThatDoNotFitAreRejectedWhole) {
    ScriptedClient c;
    ASSERT_EQ(c.Create(), 1);
    // The largest body an empty buffer takes is 4,086 bytes.
    InfoRequest fits = Sort(1019);
    EXPECT_EQ(c.SendRequest(fits), 4095);
    EXPECT_EQ(fits.items, nullptr);
    // One more item makes 4,099 bytes, over the 4,096-byte buffer. The request is refused before
    // any socket call, and its list is still released.
    InfoRequest over = Sort(1020);
    c.wire.clear();
    const int calls = c.sendCalls;
    EXPECT_EQ(c.SendRequest(over), -1);
    EXPECT_EQ(over.items, nullptr);
    EXPECT_EQ(c.sendCalls, calls);
    InfoRequest huge = Sort(3000);  // beyond the largest packet
    EXPECT_EQ(c.SendRequest(huge), -1);
    EXPECT_EQ(huge.items, nullptr);

    // Over 4,000 bytes waiting behind a socket that would block.
    c.failWith = win::WSAEWOULDBLOCK;
    InfoRequest waiting = Sort(1012);  // 10 + 9 + 4,048 = 4,067 bytes
    // 0 means queued with nothing sent yet, as opposed to -1 for a refused request.
    EXPECT_EQ(c.SendRequest(waiting), 0);
    EXPECT_EQ(c.sendLength(), 4067);
    InfoRequest trend = Req(kReqTrend, 0, "cu1707");  // 36 more would pass 4,096
    EXPECT_EQ(c.SendRequest(trend), -1);
    // The refused packet leaves no partial bytes behind; anything left there would corrupt the
    // stream for the next packet.
    EXPECT_EQ(c.sendLength(), 4067);
    InfoRequest version = Req(kReqVersion);  // 14 more fit
    EXPECT_EQ(c.SendRequest(version), 0);
    EXPECT_EQ(c.sendLength(), 4081);
    EXPECT_TRUE(c.IsOpen());

    // A partial send keeps the rest at the front of the buffer.
    c.failWith = 0;
    c.accept = 21;
    InfoRequest more = Req(kReqVersion);
    // The new packet joins the queue first, making 4,095 bytes, then one send takes 21 from the
    // front, leaving 4,074.
    EXPECT_EQ(c.SendRequest(more), 21);
    EXPECT_EQ(c.sendLength(), 4081 + 14 - 21);
    c.accept = -1;
    // Writability drains the rest. `wire` was last cleared before the oversized request, so it now
    // holds all three packets in order, starting at 0, 4067 and 4081.
    c.OnWrite(0);
    EXPECT_EQ(c.sendLength(), 0);
    ASSERT_EQ(c.wire.size(), 4095u);
    EXPECT_EQ(c.wire[4067], '&');
    EXPECT_EQ(c.wire[4068], 70);
    EXPECT_EQ(c.wire[4081], '&');

    // A hard send error is reported, never closes.
    c.failWith = win::WSAECONNRESET;
    InfoRequest lost = Req(kReqVersion);
    EXPECT_EQ(c.SendRequest(lost), -1);
    EXPECT_TRUE(c.IsOpen());
}

// Unlike an ordinary request, a keep-alive that fails closes the connection. Would-block isn't a
// failure as long as the packet fits in the queue.
TEST_F(SendTest, KeepAliveClosesTheLinkWhenItCannotBeSent) {
    struct Row {
        const char* name;
        int fill;      // request bodies left waiting (would-block)
        int failWith;  // of the keep-alive's own send
        bool sent;
    };
    const Row rows[] = {
        {"room for it", 0, 0, true},
        {"would block: stays queued", 0, win::WSAEWOULDBLOCK, true},
        {"send error", 0, win::WSAECONNRESET, false},
        {"no room left", 1, win::WSAEWOULDBLOCK, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedClient c;
        ASSERT_EQ(c.Create(), 1);
        // `fill` acts as a flag: any nonzero value queues one 4,095-byte packet, which leaves too
        // little room for the 10-byte keep-alive.
        if (row.fill) {
            c.failWith = win::WSAEWOULDBLOCK;
            InfoRequest big = Sort(1019);
            ASSERT_EQ(c.SendRequest(big), 0);
        }
        // Set after filling, since the filler needs would-block to stay queued whatever error the
        // row tests.
        c.failWith = row.failWith;
        EXPECT_EQ(c.SendHeartbeat(), row.sent);
        EXPECT_EQ(c.IsOpen(), row.sent);
    }
}

TEST_F(SendTest, SynchronousRepliesAreReadWholeInPieces) {
    ScriptedClient c;
    const Bytes text(3000, 'q');
    const Bytes packed = zqfix::wmc15::encode(text);
    // Builds a reply packet: part count and index in bytes 2-3, body length low byte first in 4-5,
    // sequence 5 in 6-7, flags in byte 8. Flag 0x80 marks a wmc15-encoded body, and the length
    // then counts the encoded bytes.
    auto packet = [](uint8_t code, const Bytes& body, uint8_t flags, uint8_t parts = 1, uint8_t index = 0) {
        Bytes p = {'&', code, parts, index, uint8_t(body.size()), uint8_t(body.size() >> 8), 5, 0, flags, 0};
        p.insert(p.end(), body.begin(), body.end());
        return p;
    };
    c.incoming = packet(51, {1, 2, 3, 4, 5, 6}, 0, 2, 0);
    const Bytes second = packet(51, packed, 0x80, 2, 1);
    c.incoming.insert(c.incoming.end(), second.begin(), second.end());

    ASSERT_TRUE(c.RecvHead());
    EXPECT_EQ(c.RecvBody(), 6);
    const uint8_t* taken = c.TakeBody(4);
    ASSERT_NE(taken, nullptr);
    // TakeBody moves body() past the bytes it hands out, so the range from `taken` to body() is
    // exactly the four taken.
    EXPECT_EQ(Bytes(taken, c.body()), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(c.bodyLength(), 2);
    EXPECT_EQ(c.TakeBody(3), nullptr);  // only 2 left: nothing consumed
    EXPECT_EQ(c.bodyLength(), 2);
    // The two untaken bytes don't disturb the next read: the whole first body had already left the
    // socket, so this head starts at the second packet.
    ASSERT_TRUE(c.RecvHead());
    const uint8_t index = c.recvHead().partIndex;
    EXPECT_EQ(index, 1);
    // The result is the decoded length, not the length given in the head.
    EXPECT_EQ(c.RecvBody(), 3000);
    EXPECT_EQ(Bytes(c.body(), c.body() + c.bodyLength()), text);

    // A bad head, a short body and a body that does not decode all fail.
    c.incoming = packet(51, {1}, 0, 2, 2);
    EXPECT_FALSE(c.RecvHead());
    c.incoming = packet(51, {1, 2, 3}, 0);
    // The head still promises 3 bytes but only 2 arrive before Recv returns 0.
    c.incoming.pop_back();
    ASSERT_TRUE(c.RecvHead());
    EXPECT_EQ(c.RecvBody(), -1);
    c.incoming = packet(51, {9, 9, 9, 9}, 0x80);
    ASSERT_TRUE(c.RecvHead());
    EXPECT_EQ(c.RecvBody(), -1);
    // Input ends after 3 of the 10 head bytes, so the head itself can't be completed.
    c.incoming = {'&', 51, 1};
    EXPECT_FALSE(c.RecvHead());
}

}  // namespace
