/*
 * Tests the login from raw reply bytes up to a full exchange with a simulated server. The first
 * group parses hand-built replies into a session filled with a known byte, which shows what was
 * written and what was left alone. The next builds request bodies from ini files in a temporary
 * install tree and compares them byte by byte. The last points those files at a simulator, logs in
 * with a real client and checks results, error texts, saved settings, published rights and the
 * session file.
 */
#include "network/login.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "network/protocol.h"
#include "network/request.h"
#include "plat/modules.h"
#include "plat/plat_test.h"
#include "public/configure.h"
#include "public/savedtext.h"
#include "support/body_bytes.h"
#include "support/config_store.h"
#include "support/socket_window.h"
#include "win/winapi.h"
#include "win/winsock.h"
#include "zqsim/simulator.h"

namespace {

// An acceptance reply: the 31 fixed bytes, then the given blocks.
Bytes Acceptance(uint8_t flags, uint32_t session, const std::vector<Bytes>& blocks) {
    // Values sit at 5, 9, 13 and 15 and the flags at 19. Flag bits 0 to 4 announce the market
    // rights, the rights, and blocks 3, 4 and 5, which follow in that order from byte 31. Nothing
    // here ties bits to blocks, so a row can set a bit and leave its block out.
    Bytes b = Body(31).u32(5, 0x01020304).u32(9, session).u16(13, 0x0506).u32(15, 20991231).u8(19, flags).b;
    for (const Bytes& block : blocks) b.insert(b.end(), block.begin(), block.end());
    return b;
}

// A counted block: the count, then `count` elements of `size` bytes made by `element`.
Bytes Counted(uint32_t count, size_t size, const std::function<uint8_t(size_t)>& element, size_t present = SIZE_MAX) {
    Bytes b = Body(4).u32(0, count).b;
    // The count already written stays the full claim when fewer bytes are present: 1000 entries of
    // 6 bytes claim 6000 but may carry 1800. The product is taken in size_t so that a huge count
    // is not wrapped before it is trimmed.
    const size_t n = std::min<size_t>(present, size_t(count) * size);
    for (size_t i = 0; i < n; ++i) b.push_back(element(i));
    return b;
}

LoginSession Sentinel() {
    LoginSession s;
    // A field the parser leaves alone still reads 0x5A in each byte, and a stray write shows up in
    // a raw compare.
    std::memset(&s, 0x5A, sizeof(s));
    return s;
}

bool SameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

TEST(LoginReplyTest, RefusalsGiveTheirResultsAndTheServersText) {
    struct Row {
        int code;
        int result;
    };
    // Codes 1, 5, 6, 11 and 12 give result 7, while 3, 4 and 7 give 4. The others tried, 0, 2, 9
    // and 20, give the general result 2.
    for (const Row row : {Row{1, 7}, Row{5, 7}, Row{6, 7}, Row{11, 7}, Row{12, 7}, Row{3, 4}, Row{4, 4}, Row{7, 4},
                          Row{0, 2}, Row{2, 2}, Row{9, 2}, Row{20, 2}}) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(LoginResultOfRefusal(row.code), row.result);
        const Bytes body = Body(3 + 13).u8(2, uint8_t(row.code)).text(3, "服务器维护中").b;
        LoginSession s = Sentinel();
        char text[256];
        EXPECT_EQ(ParseLoginReply(2, body.data(), int(body.size()), s, text, sizeof(text)), row.result);
        EXPECT_STREQ(text, "服务器维护中");
        const LoginSession untouched = Sentinel();
        EXPECT_TRUE(SameBytes(&s, &untouched, sizeof(s)));
    }
    // A text that runs to the end of the body, or past 255 bytes, is cut and terminated.
    char text[256];
    LoginSession s = Sentinel();
    // 303 bytes: the code in byte 2 and 300 letters without a terminator. The 256-byte buffer
    // keeps 255 letters and the closing zero; once cut to 10 bytes, the body yields 7 letters.
    Bytes body = Body(3).u8(2, 5).b;
    body.insert(body.end(), 300, 'r');
    EXPECT_EQ(ParseLoginReply(2, body.data(), int(body.size()), s, text, sizeof(text)), 7);
    EXPECT_EQ(std::string(text), std::string(255, 'r'));
    body.resize(10);
    EXPECT_EQ(ParseLoginReply(2, body.data(), int(body.size()), s, text, sizeof(text)), 7);
    EXPECT_EQ(std::string(text), std::string(7, 'r'));
    EXPECT_EQ(ParseLoginReply(2, body.data(), 2, s, text, sizeof(text)), 2);
    EXPECT_STREQ(text, kLoginTextUnknown);
}

TEST(LoginReplyTest, AcceptanceBlocksAreBoundedByTheBody) {
    auto rights = [](size_t i) { return uint8_t(0xF0 + i); };
    // Six bytes to an entry: a market id, low byte first, then a mask of four 0xFF bytes. Entry
    // 255 starts 0xFF, 0x00 and entry 299 starts 0x2B, 0x01, so an id names the entry it came
    // from.
    auto six = [](size_t i) { return uint8_t(i % 6 == 0 ? (i / 6) & 0xFF : (i % 6 == 1 ? (i / 6) >> 8 : 0xFF)); };
    // Bytes count up from 1, so the first four read as 0x04030201 and the last four of a 50-word
    // block as 0xC8C7C6C5.
    auto words = [](size_t i) { return uint8_t(i + 1); };
    const Bytes market3 = Counted(3, 6, six);
    const Bytes market300 = Counted(300, 6, six);
    const Bytes rightsBlock = Counted(16, 1, rights);
    const Bytes block3 = Counted(50, 4, words);
    const Bytes block3Long = Counted(60, 4, words);
    const Bytes block5 = Counted(100, 1, [](size_t i) { return uint8_t(i == 0 ? 1 : 0); });

    struct Row {
        const char* name;
        uint8_t code;
        Bytes body;
        int result;
        std::function<void(const LoginSession&)> check;
    };
    const LoginSession before = Sentinel();
    auto unchanged = [before](const LoginSession& s) { EXPECT_TRUE(SameBytes(&s, &before, sizeof(s))); };
    auto values = [](const LoginSession& s) {
        EXPECT_EQ(+s.value1, 0x01020304u);
        EXPECT_EQ(+s.sessionNumber, 0xABCDu);
        EXPECT_EQ(+s.value2, 0x0506u);
        EXPECT_EQ(+s.value3, 20991231u);
        EXPECT_EQ(+s.serverAddress, 0x5A5A5A5Au);  // the address already there
    };
    // The refused rows probe the bounds checks. 0x2AAAAAAB entries of 6 bytes make 4,294,967,298,
    // which is 2 in 32 bits and would seem to fit the 12 bytes present. A bad block must leave the
    // whole session as it was, including the fixed values that precede the blocks, so storing them
    // as they are read would fail here.
    const Row rows[] = {
        {"no blocks", 4, Acceptance(0, 0xABCD, {}), 0,
         [&](const LoginSession& s) {
             values(s);
             // One compare spans all the tables, which lie one after another: 256 market entries
             // of 6 bytes make 1536, then come 16 rights bytes and 400 for blocks 3 to 5.
             EXPECT_TRUE(SameBytes(s.marketRights, before.marketRights, 1536 + 16 + 400));
         }},
        {"protocol 1 acceptance", 3, Acceptance(0, 0xABCD, {}), 0, values},
        {"rights and block 3 only", 4, Acceptance(0b00110, 0xABCD, {rightsBlock, block3}), 0,
         [&](const LoginSession& s) {
             values(s);
             EXPECT_TRUE(SameBytes(s.marketRights, before.marketRights, sizeof(s.marketRights)));
             EXPECT_EQ(s.rights[0], 0xF0);
             EXPECT_EQ(s.rights[15], 0xFF);
             const uint32_t first = s.block3[0], last = s.block3[49];
             EXPECT_EQ(first, 0x04030201u);
             EXPECT_EQ(last, 0xC8C7C6C5u);
             EXPECT_TRUE(SameBytes(s.block4, before.block4, sizeof(s.block4)));
         }},
        {"300 market entries: 256 kept, the next block found behind all 300", 4,
         Acceptance(0b10011, 0xABCD, {market300, rightsBlock, block5}), 0,
         [&](const LoginSession& s) {
             // The table takes 256 entries, but the reader must step over all 1800 bytes; stepping
             // over 1536 would land inside the market entries and spoil the rights and block 5.
             const uint16_t first = s.marketRights[0].marketId, last = s.marketRights[255].marketId;
             EXPECT_EQ(first, 0);
             EXPECT_EQ(last, 255);
             const uint32_t mask = s.marketRights[255].mask;
             EXPECT_EQ(mask, 0xFFFFFFFFu);
             EXPECT_EQ(s.rights[0], 0xF0);
             EXPECT_EQ(s.block5[0], 1);
             EXPECT_EQ(s.block5[1], 0);
         }},
        {"a longer block 3 is passed over", 4, Acceptance(0b01100, 1, {block3Long, Counted(50, 2, words)}), 0,
         [&](const LoginSession& s) {
             // Block 3 holds 50 words and 60 arrive. If 200 bytes were skipped instead of 240, the
             // next count would be read from inside block 3; 0x0201 shows that block 4 was found.
             const uint16_t b4 = s.block4[0];
             EXPECT_EQ(b4, 0x0201);
         }},
        {"three market entries keep the rest of the table", 4, Acceptance(0b00001, 1, {market3}), 0,
         [&](const LoginSession& s) {
             const uint16_t id2 = s.marketRights[2].marketId;
             EXPECT_EQ(id2, 2);
             EXPECT_TRUE(SameBytes(&s.marketRights[3], &before.marketRights[3], 6 * 253));
         }},
        {"market count beyond the body", 4, Acceptance(0b00011, 1, {Counted(1000, 6, six, 1800), rightsBlock}), 2,
         unchanged},
        {"count times size wraps in 32 bits", 4, Acceptance(0b00001, 1, {Counted(0x2AAAAAABu, 6, six, 12)}), 2,
         unchanged},
        {"largest count", 4, Acceptance(0b00001, 1, {Counted(0xFFFFFFFFu, 6, six, 0)}), 2, unchanged},
        {"flagged block missing", 4, Acceptance(0b00010, 1, {}), 2, unchanged},
        {"count cut short", 4, Acceptance(0b00010, 1, {Bytes{16, 0}}), 2, unchanged},
        {"flags inside a short body", 4, Body(25).u8(19, 1).b, 2, unchanged},
        {"no flags byte", 4, Body(19).b, 2, unchanged},
        {"redirect", 4, Body(31).u8(0, 1).u8(1, 127).u8(2, 0).u8(3, 0).u8(4, 2).b, 5,
         [&](const LoginSession& s) {
             // The reply has 1 in byte 0 and the address in bytes 1 to 4. The session's bytes
             // ahead of the address field must stay as they were.
             const uint32_t a = s.serverAddress;
             EXPECT_EQ(DottedAddress(a), "127.0.0.2");
             EXPECT_TRUE(SameBytes(&s, &before, offsetof(LoginSession, serverAddress)));
         }},
        {"redirect without its address", 4, Bytes{1, 127, 0}, 2, unchanged},
        {"unknown reply code", 77, Acceptance(0, 1, {}), 2, unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoginSession s = Sentinel();
        char text[256];
        // A leftover text must not survive: success and redirect have to clear the buffer, and
        // result 2 has to replace it.
        std::strcpy(text, "stale");
        EXPECT_EQ(ParseLoginReply(row.code, row.body.data(), int(row.body.size()), s, text, sizeof(text)), row.result);
        EXPECT_STREQ(text, row.result == 2 ? kLoginTextUnknown : "");
        row.check(s);
    }
}

TEST(ProtocolTest, ProtocolOneOnlyForASuccessfulStatusWithBothValuesUnset) {
    struct Row {
        int call;
        int32_t capacity, load;
        int protocol;
    };
    // Of these rows, the zero status with -1 in both places alone gives protocol 1. One value set,
    // a failed call, or -2 in place of a -1 gives 2.
    for (const Row row : {Row{0, -1, -1, 1}, Row{0, -1, 0, 2}, Row{0, 0, -1, 2}, Row{0, 5, 7, 2}, Row{1, -1, -1, 2},
                          Row{-1, -1, -1, 2}, Row{0, -2, -1, 2}}) {
        EXPECT_EQ(ProtocolFromServerStatus(row.call, row.capacity, row.load), row.protocol)
            << row.call << " " << row.capacity << " " << row.load;
        uint8_t record[1036] = {};
        std::memcpy(record + 1028, &row.capacity, 4);
        std::memcpy(record + 1032, &row.load, 4);
        EXPECT_EQ(ProtocolFromServerStatusRecord(row.call, record), row.protocol);
    }
    EXPECT_EQ(ProtocolFromServerStatusRecord(0, nullptr), 2);
    EXPECT_EQ(LoginProtocolOf(1), 1);
    EXPECT_EQ(LoginProtocolOf(2), 2);
    EXPECT_EQ(LoginProtocolOf(3), 2);
    EXPECT_EQ(LoginProtocolOf(0), 2);
}

// Gives each test its own install tree and settings store. The program version and the network
// address source are process-wide, so TearDown resets them; the version set here is the 50030002
// expected in the bodies below.
class LoginSetupTest : public ::testing::Test {
public:
    void SetUp() override {
        ProgramVersion = 50030002;
    }
    void TearDown() override {
        SetMacAddressSource(nullptr);
        ProgramVersion = 0;
    }
    // Replaces both ini files, then deletes the user's copies and empties the cache, so that
    // values saved by an earlier row or still held in memory cannot answer for the new text. Call
    // it before building a body or logging in.
    void Ini(const std::string& server, const std::string& userSetting = "") {
        tree.writeFile("bin/Server.ini", server);
        tree.writeFile("cfg/usersetting.ini", userSetting);
        win::DeleteFileA(ConfigureMgr::GetInstance()->UserPath(13).c_str());
        win::DeleteFileA(ConfigureMgr::GetInstance()->UserPath(7).c_str());
        ConfigureMgr::GetInstance()->ClearCache();
    }
    std::string Setting(const char* section, const char* key) {
        return ConfigureMgr::GetInstance()->GetString(13, section, key, "<none>");
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigStoreScope configStore;  // after the tree it works in
};

const char kDemoDigest[] = "FE01CE2A7FBAC8FAFAED7C982A04E229";
const char kEmptyDigest[] = "D41D8CD98F00B204E9800998ECF8427E";

// 46 bytes: the name at 0 in 16 bytes, the password at 16 in 12, then the protocol number, the
// program version and the client name. One byte kept for the terminator gives limits of 15 and 11
// characters.
Bytes Protocol1(const std::string& user, const std::string& password) {
    return Body(46).text(0, user).text(16, password).u16(28, 1).u32(30, 50030002).text(34, "ZorqClient").b;
}
// 114 bytes, with the broker number at 0, the network address in 20 bytes at 4, and the account
// name at 25. The kind byte at 24 is 1 for the configured user and 0 for the service account.
Bytes Protocol2(int32_t broker, const std::string& mac, uint8_t kind, const std::string& user, const std::string& pw) {
    return Body(114).u32(0, uint32_t(broker)).text(4, mac).u8(24, kind).text(25, user).text(41, pw).u16(104, 2)
        .u32(106, 50030002).u32(110, 8).b;
}

TEST_F(LoginSetupTest, LoginBodiesFollowTheAccountRules) {
    const std::string demo = EncryptSavedText("demo");
    struct Row {
        const char* name;
        std::string server;
        std::string user;
        int protocol;
        Bytes body;
    };
    // The prefix gives at most four characters and counts towards the name's 15: pre1 plus
    // ABCDEFGHIJK. The 15-character password is cut to its field too and ends at 0123456789a. With
    // PrivateCloud=1 the hidden password, plain or protected, takes the place of the saved one,
    // and a hidden name that of the user name; with 0 the hidden name is ignored.
    const Row rows[] = {
        {"protocol 1", "[Server]\r\nUserName=demo\r\nSafePwd=" + demo + "\r\n", "", 1, Protocol1("demo", "demo")},
        {"protocol 2", "[Server]\r\nUserName=demo\r\nSafePwd=" + demo + "\r\n[Identity]\r\nBrokerID=8080\r\nMACAddr=00-1A-2B-3C-4D-5E\r\n",
         "", 2, Protocol2(8080, "00-1A-2B-3C-4D-5E", 1, "demo", kDemoDigest)},
        {"prefix of 4 and a name cut to 15", "[Server]\r\nUserName=ABCDEFGHIJKLMNOPQRST\r\n",
         "[UserInfo]\r\nfix=pre123\r\n", 1, Protocol1("pre1ABCDEFGHIJK", "")},
        {"empty password: digest of nothing", "[Server]\r\nUserName=demo\r\n", "", 2,
         Protocol2(0, "", 1, "demo", kEmptyDigest)},
        {"private cloud without a hidden name", "[Server]\r\nPrivateCloud=1\r\nUserName=demo\r\nSafePwd=" +
             EncryptSavedText("other") + "\r\n[Identity]\r\nHiddenPassword=hidden9\r\n",
         "[UserInfo]\r\nfix=zq\r\n", 1, Protocol1("zqdemo", "hidden9")},
        {"private cloud identity, protected password", "[Server]\r\nPrivateCloud=1\r\nUserName=demo\r\n[Identity]\r\n"
             "HiddenUserName=cloudy\r\nHiddenPassword=" + EncryptSavedText("hidden9") + "\r\n",
         "", 2, Protocol2(0, "", 1, "cloudy", "6C9A087221809F649E58D4A134DD6F70")},
        {"private cloud off", "[Server]\r\nPrivateCloud=0\r\nUserName=demo\r\n[Identity]\r\nHiddenUserName=cloudy\r\n", "",
         1, Protocol1("demo", "")},
        {"password longer than its field", "[Server]\r\nUserName=demo\r\nSafePwd=" + EncryptSavedText("0123456789abcde") + "\r\n",
         "", 1, Protocol1("demo", "0123456789a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ini(row.server, row.user);
        uint8_t body[8192];
        const int n = BuildLoginBody(row.protocol, body, sizeof(body));
        EXPECT_EQ(Bytes(body, body + std::max(n, 0)), row.body);
    }
}

TEST_F(LoginSetupTest, NetworkAddressComesFromTheServerManagerWhenNotConfigured) {
    struct Row {
        const char* name;
        int answer;  // what the source returns; -1: no source bound
        const char* supplied;
        const char* sent;
        const char* stored;
    };
    // Nineteen characters plus a terminator fill the 20-byte field. The failing source still
    // writes AA-BB into the buffer, so that row shows that the return value decides: nothing is
    // sent and nothing stored.
    const Row rows[] = {
        {"supplied and kept", 0, "AA-BB-CC-DD-EE-FF", "AA-BB-CC-DD-EE-FF", "AA-BB-CC-DD-EE-FF"},
        {"too long: cut to 19", 0, "0123456789ABCDEFGHIJKLMN", "0123456789ABCDEFGHI", "0123456789ABCDEFGHI"},
        {"source fails", 3, "AA-BB", "", "<none>"},
        {"no source", -1, "", "", "<none>"},
    };
    // A plain function pointer cannot carry captures, so the row's values reach the callback
    // through statics, which must be set before the body is built.
    static const char* g_supplied = nullptr;
    static int g_answer = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ini("[Server]\r\nUserName=demo\r\n");
        g_supplied = row.supplied;
        g_answer = row.answer;
        SetMacAddressSource(row.answer < 0 ? nullptr : +[](char* buffer, int size) {
            std::strncpy(buffer, g_supplied, size_t(size));  // may leave it unterminated
            return g_answer;
        });
        uint8_t body[8192];
        ASSERT_EQ(BuildLoginBody(2, body, sizeof(body)), 114);
        EXPECT_EQ(Bytes(body, body + 114), Protocol2(0, row.sent, 1, "demo", kEmptyDigest));
        EXPECT_EQ(Setting("Identity", "MACAddr"), row.stored);
    }
}

// ---- against the simulator ----------------------------------------------------------------

class LoginSimTest : public LoginSetupTest {
public:
    void SetUp() override {
        LoginSetupTest::SetUp();
        ASSERT_TRUE(sockets_.created());
        TNormalClnt::SetMainWindow(nullptr);
        zqsim::Config cfg;
        zqfix::World world = zqfix::World::builtin();
        zqfix::QuoteUser hostile;
        hostile.name = "hostile";
        hostile.password = "demo";
        hostile.hostile_count = true;
        world.users.push_back(hostile);
        cfg.world = world;
        sim = std::make_unique<zqsim::Simulator>(cfg);
        sim->start();
    }
    void TearDown() override {
        // Collected while the simulator still exists. A violation it recorded fails the test even
        // when the test's own checks passed.
        const std::vector<zqsim::Violation> violations = sim->violations();
        for (const zqsim::Violation& v : violations) ADD_FAILURE() << v.peer << " " << v.code << " " << v.text;
        sim->stop();
        sim.reset();
        ClearLoginRights();
        DestroyAllMarkets();
        LoginSetupTest::TearDown();
    }
    // Server.ini of the demo account with the given extra lines of [Server].
    void Account(const std::string& user, const std::string& password, const std::string& extra = "") {
        Ini("[Server]\r\nAddress=127.0.0.1\r\nPort=" + std::to_string(sim->ports().info) + "\r\nUserName=" + user +
            "\r\nSafePwd=" + EncryptSavedText(password.c_str()) + "\r\n" + extra);
    }
    // Connects a fresh client and logs in; the session's address is the one reached.
    int Login(LoginSession& session, std::string* error = nullptr, int protocol = 0) {
        // -1 and -2 mark failures before the login itself and lie outside the login results, which
        // start at 0. The address goes into the session first, since an acceptance does not carry
        // one.
        TNormalClnt client;
        if (client.Create() != 1) return -1;
        win::u_long reached = 0;
        if (client.ConnectServer("127.0.0.1", sim->ports().info, &reached) != 0) return -2;
        session.serverAddress = static_cast<uint32_t>(reached);
        const int result = client.Login(session, protocol);
        if (error) *error = client.errorText();
        lastProtocol = client.loginProtocol();
        return result;
    }
    SocketWindowScope sockets_;
    std::unique_ptr<zqsim::Simulator> sim;
    int lastProtocol = 0;
};

TEST_F(LoginSimTest, ResultsAndTextsOfTheServersAnswers) {
    struct Row {
        const char* name;
        std::string user, password, extra, rule;
        int result;
        std::string text;
        std::string protocolAfter;
    };
    // The user proto1 gets no answer to a protocol 2 login. With no Protocol setting that silence
    // gives 8, which a caller can follow with a retry under protocol 1; with Protocol=3 it gives
    // 2. The rules name code 4, the protocol 2 login, so they would not touch a protocol 1 row.
    const Row rows[] = {
        {"protocol 2 accepted", "demo", "demo", "", "", 0, "", "<none>"},
        {"protocol 1 accepted", "demo", "demo", "Protocol=1\r\n", "", 0, "", "1"},
        {"protocol 2 unanswered: the setting is left alone", "proto1", "demo", "", "", 8, "接收登录请求回应失败。", "<none>"},
        {"protocol 3 unanswered", "proto1", "demo", "Protocol=3\r\n", "", 2, "接收登录请求回应失败。", "3"},
        {"unknown user", "nobody", "demo", "", "", 7, "用户不存在", "<none>"},
        {"wrong password", "demo", "wrong", "", "", 4, "用户名或密码错误", "<none>"},
        {"wrong password, protocol 1", "demo", "wrong", "Protocol=1\r\n", "", 4, "用户名或密码错误", "1"},
        {"expired", "expired", "demo", "", "", 4, "账户已过期", "<none>"},
        {"locked", "locked", "demo", "", "", 4, "账户已被禁用", "<none>"},
        {"server full", "demo", "demo", "", "info code=4 -> refuse 5", 7, "服务器用户已满", "<none>"},
        {"maintenance", "demo", "demo", "", "info code=4 -> refuse 6", 7, "服务器维护中", "<none>"},
        {"not on this site", "demo", "demo", "", "info code=4 -> refuse 11", 7, "该站点不允许此用户登录", "<none>"},
        {"client too old", "demo", "demo", "", "info code=4 -> refuse 12", 7, "客户端版本过低，请升级", "<none>"},
        {"other refusal", "demo", "demo", "", "info code=4 -> refuse 9", 2, "未知错误", "<none>"},
        {"hostile block count", "hostile", "demo", "", "", 2, "未知错误", "<none>"},
        {"unknown reply code", "demo", "demo", "", "info code=4 -> reply 264D0100040000000000AABBCCDD", 2, "未知错误",
         "<none>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rules stay in the simulator from row to row, so a refusal set for one would otherwise
        // answer the next.
        sim->clear_rules();
        if (!row.rule.empty()) {
            ASSERT_EQ(sim->add_rule(row.rule), "");
        }
        Account(row.user, row.password, row.extra);
        LoginSession session = Sentinel();
        std::string error;
        EXPECT_EQ(Login(session, &error), row.result);
        EXPECT_EQ(error, row.text);
        EXPECT_EQ(Setting("Server", "Protocol"), row.protocolAfter);
        EXPECT_EQ(Setting("Server", "dsActual"), row.result == 0 ? "127.0.0.1" : "<none>");
        if (row.result != 0) {
            const LoginSession before = Sentinel();
            // These 1952 bytes are the rights tables. The address behind them is left out because
            // the Login helper has already written it.
            EXPECT_TRUE(SameBytes(&session.marketRights, &before.marketRights, 1952)) << "session changed";
        }
    }
}

TEST_F(LoginSimTest, UnansweredDigestLoginIsRetriedInClearWithoutPersistingIt) {
    Account("proto1", "demo");
    LoginSession session{};
    EXPECT_EQ(Login(session), kLoginNoReplyDigest);
    EXPECT_EQ(lastProtocol, 2);
    // The argument 1 picks the protocol for this one call. Nothing may be saved, or a single
    // missed answer would fix the account to protocol 1.
    EXPECT_EQ(Login(session, nullptr, 1), kLoginOk);
    EXPECT_EQ(lastProtocol, 1);
    EXPECT_EQ(Setting("Server", "Protocol"), "<none>");
    const std::vector<zqsim::RequestRecord> logins = sim->requests("info");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].code, 4);
    EXPECT_EQ(logins[1].code, 3);
    EXPECT_EQ(logins[1].raw.size(), 10u + 46u);
    // A later login reads the setting again: protocol 2.
    EXPECT_EQ(Login(session), kLoginNoReplyDigest);
}

TEST_F(LoginSimTest, RedirectIsReportedWithItsAddress) {
    ASSERT_EQ(sim->add_rule("info code=4 -> redirect 127.0.0.3"), "");
    Account("demo", "demo");
    LoginSession session = Sentinel();
    EXPECT_EQ(Login(session), kLoginRedirected);
    const uint32_t address = session.serverAddress;
    EXPECT_EQ(DottedAddress(address), "127.0.0.3");
    EXPECT_EQ(Setting("Server", "dsActual"), "<none>");
    const uint32_t number = session.sessionNumber;
    EXPECT_EQ(number, 0x5A5A5A5Au);
}

TEST_F(LoginSimTest, AcceptedSessionIsPublishedAndWrittenWhole) {
    const zqfix::World& world = sim->world();
    // One loaded market, so that the market rights can be asked by index.
    MARKETINFO& info = g_MarketInfos[0];
    std::memset(&info, 0, sizeof(info));
    info.marketId = world.markets[0].id;
    info.categoryCount = 1;
    g_Markets[0] = new TMarketData(0, info);
    g_MarketCount = 1;

    struct Row {
        const char* user;
        std::function<void(const LoginSession&)> check;
    };
    const Row rows[] = {
        {"demo",
         [&](const LoginSession& s) {
             EXPECT_EQ(+s.value1, 1u);
             EXPECT_EQ(+s.value3, 20991231u);
             const uint16_t first = s.marketRights[0].marketId;
             EXPECT_EQ(first, world.markets[0].id);
             const uint16_t after = s.marketRights[world.markets.size()].marketId;
             EXPECT_EQ(after, 0);
             EXPECT_EQ(s.block5[0], 13);  // stop orders (4) and condition orders (8) allowed
             EXPECT_EQ(UserRightsByte() & 12, 12);  // what the main window's commands test
             EXPECT_TRUE(HasRight(1));
             EXPECT_TRUE(HasRight(128));
             // Rights are numbered from 1 and 16 bytes hold 128 bits, so 0 and 129 lie just
             // outside. Market right bits run from 0 to 31, the width of the mask.
             EXPECT_FALSE(HasRight(0));
             EXPECT_FALSE(HasRight(129));
             EXPECT_TRUE(HasMarketRight(0, 0));
             EXPECT_TRUE(HasMarketRight(0, 31));
             EXPECT_FALSE(HasMarketRight(0, 32));
             EXPECT_FALSE(HasMarketRight(1, 0));  // not a loaded market
         }},
        {"noopt",
         [&](const LoginSession&) {
             EXPECT_TRUE(HasRight(4));
             EXPECT_FALSE(HasRight(5));
             EXPECT_FALSE(HasRight(7));
             EXPECT_TRUE(HasRight(8));
         }},
        {"manyrights",
         [&](const LoginSession& s) {
             const uint16_t last = s.marketRights[255].marketId;
             // The server lists its real markets first and fillers from 30000 on. With 10 markets,
             // for instance, the last entry kept, index 255, has id 30245.
             EXPECT_EQ(last, 30000 + 255 - world.markets.size());
             for (uint8_t b : s.rights) EXPECT_EQ(b, 0xFF);  // found behind all 300 entries
             EXPECT_EQ(s.block5[0], 13);
         }},
        {"nostops",
         [&](const LoginSession& s) {
             EXPECT_EQ(s.block5[0], 1);
             EXPECT_EQ(UserRightsByte() & 12, 0);
         }},
    };
    uint32_t previous = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        Account(row.user, "demo");
        LoginSession session{};
        ASSERT_EQ(Login(session), kLoginOk);
        const uint32_t number = session.sessionNumber;
        EXPECT_GT(number, previous);
        previous = number;
        // Must come before the row's check, because HasRight, HasMarketRight and UserRightsByte
        // answer from the published session and not from the local one.
        PublishLoginSession(session);
        EXPECT_EQ(g_LoginSessionNumber.load(), number);
        row.check(session);
        ASSERT_TRUE(WriteLoginSessionFile(session));
        const std::string stored = tree.readFile("cfg/dsinfo.dat");
        ASSERT_EQ(stored.size(), 1970u);
        // The file is the session's raw bytes without a header, so a change to the struct's layout
        // changes the file format.
        EXPECT_TRUE(SameBytes(stored.data(), &session, 1970));
        EXPECT_EQ(DottedAddress(static_cast<uint32_t>(stored[1956] & 0xFF) | uint32_t(stored[1957] & 0xFF) << 8 |
                                uint32_t(stored[1958] & 0xFF) << 16 | uint32_t(stored[1959] & 0xFF) << 24),
                  "127.0.0.1");
    }
    // A new client starts without rights.
    TNormalClnt fresh;
    // Building the client, though nothing is called on it, is what withdraws the rights published
    // by the last login.
    EXPECT_FALSE(HasRight(1));
    EXPECT_FALSE(HasMarketRight(0, 0));
}

// Kept last (its own suite after the others): a module, once registered, stays for the rest
// of the process.
class ServiceAccountTest : public LoginSetupTest {};

TEST_F(ServiceAccountTest, IsUsedWhenTheAccountLibraryIsLoaded) {
    // Registering the name with an empty list is enough: the module's presence switches the
    // account.
    plat::RegisterBuiltinModule("VIRuzezavIva", {});
    Ini("[Server]\r\nUserName=demo\r\nSafePwd=" + EncryptSavedText("demo") +
        "\r\n[ServiceAccount]\r\nUserName=svc_acct\r\nPassword=" + EncryptSavedText("svcpw") + "\r\n");
    uint8_t body[8192];
    ASSERT_EQ(BuildLoginBody(2, body, sizeof(body)), 114);
    // The service account displaces demo, with kind 0 and its password as it stands even under
    // protocol 2, where a user's password goes as a digest.
    EXPECT_EQ(Bytes(body, body + 114), Protocol2(0, "", 0, "svc_acct", "svcpw"));
    ASSERT_EQ(BuildLoginBody(1, body, sizeof(body)), 46);
    EXPECT_EQ(Bytes(body, body + 46), Protocol1("svc_acct", "svcpw"));
}

}  // namespace
