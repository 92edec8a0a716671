// A scripted client logs in through every connection path and runs the whole login download;
// the replies are checked against the fixture writers of the same world, and the
// conformance checker must report nothing. Rules make the server silent, refuse, redirect
// and close in the middle of a body.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "support/script_client.h"
#include "support/sim_sandbox.h"
#include "zqfix/files.h"
#include "zqfix/layout.h"

using namespace zqfix;

namespace {

const uint32_t kVersion = 50030002;

// Shared by the tests that don't build their own settings. The second loopback address gives the
// redirect test a place to reconnect to.
zqsim::Config config() {
  zqsim::Config c;
  c.bind = {"127.0.0.1", "127.0.0.2"};
  c.codetable_pass = 50;  // several passes per market
  return c;
}

// Joins the bodies of a multi-part reply, dropping skip_each bytes from the front of each part,
// because some replies repeat a head in every part. Bodies of 100 and 60 bytes with a skip of 28
// give 72 + 32 = 104 bytes. The min keeps a body shorter than the skip from moving the start past
// its end; it then adds nothing.
Bytes concat(const std::vector<Packet>& parts, size_t skip_each = 0) {
  Bytes b;
  for (auto& p : parts) b.insert(b.end(), p.body.begin() + long(std::min(skip_each, p.body.size())), p.body.end());
  return b;
}

// Flattens an ini file to its key=value lines. Lines without '=', such as section titles, are
// dropped, and a key that occurs twice keeps its last value.
std::map<std::string, std::string> ini_values(const Bytes& b) {
  std::map<std::string, std::string> out;
  std::string s(b.begin(), b.end()), line;
  std::istringstream is(s);
  while (std::getline(is, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first '=' only, so "1=a=b" gives the key "1" and the value "a=b".
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// Downloads one configuration file with code 207 as the client does: requests of at most
// 32,768 bytes from the offset received so far.
Bytes download_207(ScriptClient& c, const std::string& name, int broker) {
  Bytes data;
  // Zero in the first request; afterwards they repeat what the last head reported, so the
  // follow-up requests name the same file version.
  uint32_t size = 0, date = 0, time = 0;
  // Bounds the loop, so a server that stops making progress fails the test instead of hanging it.
  // Twenty full requests cover 655,360 bytes.
  for (int guard = 0; guard < 20; ++guard) {
    Rec q(L::Req207);
    q.t("name", name).u("size", size).u("date", date).u("time", time).u("offset", data.size()).u("max", 32768);
    q.i("broker", broker);
    EXPECT_TRUE(c.request(207, q.bytes()));
    std::vector<Packet> parts;
    EXPECT_TRUE(c.read_reply(parts)) << c.error;
    for (auto& p : parts) {
      EXPECT_EQ(p.code, 207);
      EXPECT_GE(p.body.size(), 60u);
      Rec h(L::Head207, p.body.data());
      size = uint32_t(h.get_u("size"));
      date = uint32_t(h.get_u("date"));
      time = uint32_t(h.get_u("time"));
      // Size 0 or a body that is nothing but the 60-byte head ends the download. The caller gets
      // whatever has been collected so far, which is empty when this is the first reply.
      if (size == 0 || p.body.size() == 60) return data;
      data.insert(data.end(), p.body.begin() + 60, p.body.end());
    }
    // A file of 70,000 bytes takes three requests, at offsets 0, 32,768 and 65,536; the last one
    // brings 4,464 bytes and ends the loop here.
    if (data.size() >= size) return data;
  }
  ADD_FAILURE() << "download of " << name << " did not end";
  return data;
}

// Logs in with protocol 2 (code 4) and returns the session number from byte 9 of the reply, or 0
// when the reply is not a usable login. The checks are EXPECT because ASSERT can only be used in
// functions that return void.
uint32_t login(ScriptClient& c, const std::string& user = "demo", const std::string& pw = "demo") {
  EXPECT_TRUE(c.request(4, login_body_p2(8888, user, pw, kVersion)));
  Packet p;
  EXPECT_TRUE(c.read(p)) << c.error;
  EXPECT_EQ(p.code, 4);
  if (p.code != 4 || p.body.size() < 31) return 0;
  EXPECT_EQ(p.body[0], 0);
  EXPECT_EQ(p.body[19], 0x1F);
  // Market rights: every world market with every category.
  uint32_t n = get_u32(&p.body[31]);
  EXPECT_EQ(n, 13u);
  // The rights start at byte 35 with 6 bytes per market, and the mask sits 2 bytes into each
  // entry. Thirteen markets end at byte 113. The size test stops the loop when the body is shorter
  // than the count claims.
  for (uint32_t i = 0; i < n && 35 + 6 * i + 6 <= p.body.size(); ++i) EXPECT_EQ(get_u32(&p.body[35 + 6 * i + 2]), 0xFFFFFFFFu);
  return get_u32(&p.body[9]);
}

// The whole synchronous download after a login, step by step.
void full_download(ScriptClient& c, const World& w) {
  // An ASSERT that fails in this function returns from it, not from the test that called it; the
  // test is still marked as failed.
  std::vector<Packet> parts;
  // Version.
  ASSERT_TRUE(c.request(70, Bytes(4, 0)));
  ASSERT_TRUE(c.read_reply(parts));
  ASSERT_EQ(parts[0].code, 70);
  EXPECT_EQ(get_u32(parts[0].body.data()), w.version);
  // Market information, rebuilt into the file image as the client builds it.
  ASSERT_TRUE(c.request(60, Bytes(8, 0)));
  ASSERT_TRUE(c.read_reply(parts));
  Bytes mi = concat(parts);
  ASSERT_GE(mi.size(), 10u);
  // Starts as zeros, so category slots that a market does not use compare equal to the zeros of
  // the file.
  Bytes image(kMkinfoSize, 0);
  std::memcpy(image.data(), mi.data(), 10);
  size_t pos = 10, count = get_u16(&mi[8]);
  for (size_t m = 0; m < count; ++m) {
    // A file record has a fixed size whatever the number of categories: 43 bytes of head, 32 slots
    // of 53 bytes (up to 1739) and 4 closing bytes make 1743.
    uint8_t* rec = &image[10 + 1743 * m];
    // The received head is 54 bytes, 11 more than the head in the file. The surplus lands in the
    // first category slot, which the loop below overwrites as soon as the market has a category.
    std::memcpy(rec, &mi[pos], 54);
    size_t cats = get_u16(rec + 37);
    pos += 54;
    // The position advances in the loop header, so a category beyond the 32 slots is still
    // consumed and the next market is read from the right place.
    for (size_t j = 0; j < cats; ++j, pos += 54)
      if (j < 32) {
        // A category takes 54 bytes in the reply but 53 in the file; the last received byte is
        // left out.
        std::memcpy(rec + 43 + 53 * j, &mi[pos], 53);
        // The last 4 bytes of a slot are zero in the file image, whatever the reply carried there.
        std::memset(rec + 43 + 53 * j + 49, 0, 4);
      }
    std::memcpy(rec + 1739, "zq", 3);
  }
  // The counts in the reply must account for its whole length; leftover bytes would mean that a
  // record was measured wrongly.
  EXPECT_EQ(pos, mi.size());
  EXPECT_TRUE(image == mkinfo_cfg(w)) << "market information differs from mkinfo.cfg";
  // The same stamp again: current.
  ASSERT_TRUE(c.request(60, Bytes(image.begin(), image.begin() + 8)));
  ASSERT_TRUE(c.read_reply(parts));
  EXPECT_EQ(parts[0].body.size(), 10u);
  EXPECT_EQ(get_u16(&parts[0].body[8]), 0);
  // File lists, without and with the broker, and every listed file.
  auto served = served_files(w);
  // Looks for the broker's own file first and falls back to the general one with broker -1. The
  // two passes matter: a single loop accepting either could return a general file listed before
  // the broker's. An unknown name gives empty data.
  auto served_data = [&](const std::string& name, int broker) {
    for (auto& f : served)
      if (f.name == name && f.broker == broker) return f.data;
    for (auto& f : served)
      if (f.name == name && f.broker == -1) return f.data;
    return Bytes();
  };
  for (int broker : {-1, w.broker_id}) {
    Bytes list = download_207(c, "sysdnlst.ini", broker);
    EXPECT_EQ(list, served_data("sysdnlst.ini", broker));
    auto names = ini_values(list);
    EXPECT_FALSE(names.empty());
    for (auto& [k, name] : names) EXPECT_EQ(download_207(c, name, broker), served_data(name, broker)) << name;
  }
  // A file whose size, date and time match is current.
  {
    uint32_t date, hhmm;
    served_stamp(w, date, hhmm);
    Rec q(L::Req207);
    q.t("name", "holiday.ini").u("size", served_data("holiday.ini", -1).size()).u("date", date).u("time", hhmm);
    q.u("max", 32768).i("broker", -1);
    ASSERT_TRUE(c.request(207, q.bytes()));
    ASSERT_TRUE(c.read_reply(parts));
    // Size 0 in the head is the answer for a current file, the same value at which download_207
    // stops.
    EXPECT_EQ(Rec(L::Head207, parts[0].body.data()).get_u("size"), 0u);
  }
  // Blocks.
  BlockSet bs = blocks(w, w.ref_day);
  ASSERT_TRUE(c.request(113, Bytes(4, 0)));
  ASSERT_TRUE(c.read_reply(parts));
  ASSERT_EQ(parts[0].code, 113);
  EXPECT_EQ(concat(parts), bs.types);
  // A 4-byte head is followed by entries of 37 bytes whose first byte is the type. Two types make
  // 78 bytes, with entries at 4 and 41; the condition keeps a truncated last entry from being
  // read.
  for (size_t off = 4; off + 37 <= bs.types.size(); off += 37) {
    uint8_t t = bs.types[off];
    // The type followed by 8 zero bytes asks for the complete index. These 9 bytes mirror the
    // start of the index itself, which is sent back further down to ask whether it is current.
    ASSERT_TRUE(c.request(114, Bytes{t, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(c.read_reply(parts));
    Bytes idx = concat(parts);
    EXPECT_EQ(idx, bs.indexes[t]);
    // The index head is 9 bytes long with the entry count at byte 5; the entries follow at 25
    // bytes each, starting with the block id.
    uint32_t n = get_u32(&idx[5]);
    Bytes batch;
    std::vector<uint32_t> wanted;
    // Requests the collected blocks in one go and checks them one after another. The reply has no
    // table of contents, so the blocks must come in the order of the request. It works on batch
    // and wanted by reference and empties both for the next round.
    auto send_batch = [&] {
      ASSERT_TRUE(c.request(111, batch));
      ASSERT_TRUE(c.read_reply(parts));
      Bytes all = concat(parts);
      size_t p = 0;
      for (uint32_t id : wanted) {
        ASSERT_LE(p + 7, all.size());
        // The length of a block follows from its own head: 7 bytes plus 23 for each member, with
        // the member count at byte 5. Three members give 76 bytes, and the next block starts right
        // after them.
        size_t len = 7 + 23 * size_t(get_u16(&all[p + 5]));
        EXPECT_EQ(get_u32(&all[p + 1]), id);
        EXPECT_EQ(Bytes(all.begin() + long(p), all.begin() + long(p + len)), bs.files[id]);
        p += len;
      }
      EXPECT_EQ(p, all.size());
      batch.clear();
      wanted.clear();
    };
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t id = get_u32(&idx[9 + 25 * k]);
      Rec item(L::Req111Item);
      item.u("type", t).u("id", id);
      put_bytes(batch, item.bytes());
      wanted.push_back(id);
      // Sends after every tenth id and once more for the rest: 23 blocks go out as 10, 10 and 3.
      // An index without entries sends nothing.
      if (wanted.size() == 10 || k + 1 == n) send_batch();
    }
    // The index just received is current.
    ASSERT_TRUE(c.request(114, Bytes(idx.begin(), idx.begin() + 9)));
    ASSERT_TRUE(c.read_reply(parts));
    // An answer shorter than the 9-byte index head cannot hold an index, which is how "no change"
    // is recognised here.
    EXPECT_LT(concat(parts).size(), 9u);
  }
  // Bonds.
  ASSERT_TRUE(c.request(121, Bytes(28, 0)));
  ASSERT_TRUE(c.read_reply(parts));
  // Each part starts with its own 28-byte head, which must go before the parts are joined.
  EXPECT_EQ(concat(parts, 28), bonds_info(w, w.ref_day));
  // Name-table heads.
  ASSERT_TRUE(c.request(61, {}));
  ASSERT_TRUE(c.read_reply(parts));
  Bytes heads = concat(parts);
  // Heads of 19 bytes, one per market in the order of the world. The assertion also protects the
  // indexing in the loop below.
  ASSERT_EQ(heads.size(), 19 * w.markets.size());
  for (size_t i = 0; i < w.markets.size(); ++i) {
    Rec r(L::NameHead61, &heads[19 * i]);
    const Market& m = w.markets[i];
    EXPECT_EQ(r.get_u("market"), m.id);
    EXPECT_EQ(r.get_u("stamp"), w.code_table_stamp(m.id, w.ref_day));
    EXPECT_EQ(r.get_u("total"), w.listing(m.id, w.ref_day).size());
  }
  // Code tables in passes, extended names, finance, bond values.
  for (const Market& m : w.markets) {
    Bytes table;
    // The total of 1 only gets the loop started; the first reply replaces it with the real number
    // of records.
    uint16_t first = 0, total = 1;
    // Each pass continues where the last head ended. The limit of 40 passes stops the loop when
    // replies bring no records and the position stands still.
    for (int pass = 0; first < total && pass < 40; ++pass) {
      Rec q(L::NameTableHead);
      // Asks for as many records as the market can hold. The server may send fewer, so progress is
      // taken from the heads and not from this number.
      q.u("market", m.id).u("first", first).u("count", m.capacity);
      ASSERT_TRUE(c.request(51, q.bytes()));
      ASSERT_TRUE(c.read_reply(parts));
      for (auto& p : parts) {
        ASSERT_EQ(p.code, 51);
        Rec h(L::NameTableHead, p.body.data());
        ASSERT_EQ(p.body.size(), 14 + 52 * h.get_u("count"));
        // Parts must join without gap or overlap: after a part with first 0 and count 50, the next
        // one has to start at 50.
        EXPECT_EQ(h.get_u("first"), first);
        total = uint16_t(h.get_u("total"));
        first = uint16_t(h.get_u("first") + h.get_u("count"));
        table.insert(table.end(), p.body.begin() + 14, p.body.end());
      }
    }
    Bytes file = nametbl(w, m.id, w.ref_day);
    // Records are 52 bytes in the reply and 55 in the file, so the tables are compared by record
    // count and then by the 52 bytes they share.
    ASSERT_EQ(table.size() / 52, file.size() / 55) << m.short_name;
    for (size_t i = 0; i < table.size() / 52; ++i)
      ASSERT_EQ(std::memcmp(&table[52 * i], &file[55 * i], 52), 0) << m.short_name << " record " << i;
    // Current stamp: a head with count 0.
    Rec q(L::NameTableHead);
    q.u("stamp", w.code_table_stamp(m.id, w.ref_day)).u("echo", w.revision).u("market", m.id);
    ASSERT_TRUE(c.request(51, q.bytes()));
    ASSERT_TRUE(c.read_reply(parts));
    EXPECT_EQ(Rec(L::NameTableHead, parts[0].body.data()).get_u("count"), 0u);
    if (w.has_ext_names(m.id)) {
      Bytes b;
      put_u16(b, m.id);
      b.insert(b.end(), 4, 0);
      ASSERT_TRUE(c.request(34, b));
      ASSERT_TRUE(c.read_reply(parts));
      Bytes ext = concat(parts, 6), want = nametble(w, m.id, w.ref_day);
      ASSERT_EQ(ext.size() / 42, want.size() / 21);
      // A received record is 42 bytes, two halves of 21. The second half has to match the 21-byte
      // record of the file; the first is not compared here.
      for (size_t i = 0; i < ext.size() / 42; ++i) EXPECT_EQ(std::memcmp(&ext[42 * i + 21], &want[21 * i], 21), 0);
    }
    if (m.id == 1000 || m.id == 1001) {
      Rec q14(L::Req14);
      q14.u("one", 1).u("market", m.id);
      ASSERT_TRUE(c.request(14, q14.bytes()));
      ASSERT_TRUE(c.read_reply(parts));
      Bytes fin = concat(parts);
      ASSERT_GE(fin.size(), 9u);
      // After a 9-byte head there must be one 34-byte record for each listed instrument.
      EXPECT_EQ((fin.size() - 9) / 34, w.listing(m.id, w.ref_day).size());
    }
    // Bond values are requested only for markets that have a category of one of these types.
    bool bondish = false;
    for (auto& cat : m.categories) bondish |= cat.type == 102 || cat.type == 202 || cat.type == 205;
    if (bondish) {
      Rec q123(L::Req123);
      q123.u("mode", 1).u("market", m.id);
      ASSERT_TRUE(c.request(123, q123.bytes()));
      ASSERT_TRUE(c.read_reply(parts));
      EXPECT_EQ(concat(parts, 24), bond_values(w, m.id, w.ref_day)) << m.short_name;
    }
  }
  // Keep-alive.
  ASSERT_TRUE(c.keep_alive());
  Packet p;
  ASSERT_TRUE(c.read(p));
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.length, 0);
  EXPECT_EQ(p.sequence, 0);
}

// One way to reach the information server. connect returns an empty string on success, otherwise
// the step or error that failed, which the assertion then prints.
struct PathCase {
  const char* name;
  std::function<std::string(ScriptClient&, SimSandbox&)> connect;
};

TEST(LoginDownload, EveryConnectionPath) {
  SimSandbox box(config());
  auto& sim = box.sim();
  auto ports = box.ports();
  // The lambdas hold sim and ports by reference and run in the order of this table. Proxy settings
  // stay in place from one case to the next, so moving or removing a case can change what a later
  // one runs with.
  PathCase cases[] = {
      {"direct", [&](ScriptClient& c, SimSandbox&) { return c.connect("127.0.0.1", ports.info) ? "" : "connect"; }},
      {"relay",
       [&](ScriptClient& c, SimSandbox&) { return c.connect("127.0.0.1", ports.relay) ? c.relay_handshake() : "connect"; }},
      {"socks5",
       [&](ScriptClient& c, SimSandbox&) {
         sim.proxy_set("user", "");
         return c.connect("127.0.0.1", ports.proxy) ? c.socks5("127.0.0.1", ports.info) : "connect";
       }},
      {"socks5-auth",
       [&](ScriptClient& c, SimSandbox&) {
         sim.proxy_set("user", "pu");
         sim.proxy_set("password", "pp");
         return c.connect("127.0.0.1", ports.proxy) ? c.socks5("127.0.0.1", ports.info, "pu", "pp") : "connect";
       }},
      {"socks4",
       [&](ScriptClient& c, SimSandbox&) {
         return c.connect("127.0.0.1", ports.proxy) ? c.socks4("127.0.0.1", ports.info) : "connect";
       }},
      {"http-connect",
       [&](ScriptClient& c, SimSandbox&) {
         // Sets only the user; the password "pp" is still the one set by the socks5-auth case.
         sim.proxy_set("user", "pu");
         return c.connect("127.0.0.1", ports.proxy) ? c.http_connect("127.0.0.1", ports.info, "pu", "pp") : "connect";
       }},
      {"socks5-to-relay",
       [&](ScriptClient& c, SimSandbox&) {
         sim.proxy_set("user", "");
         // Written as std::string because the returns of a lambda without a declared type must
         // agree, and the other one yields a std::string.
         if (!c.connect("127.0.0.1", ports.proxy)) return std::string("connect");
         // The proxy tunnel ends at the relay port, so the relay handshake still has to run
         // through the tunnel before the login.
         std::string e = c.socks5("127.0.0.1", ports.relay);
         return e.empty() ? c.relay_handshake() : e;
       }},
  };
  std::set<uint32_t> sessions;
  for (auto& pc : cases) {
    SCOPED_TRACE(pc.name);
    ScriptClient c;
    ASSERT_EQ(pc.connect(c, box), "");
    uint32_t s = login(c);
    EXPECT_TRUE(sessions.insert(s).second) << "session numbers must differ";
    full_download(c, sim.world());
  }
  for (auto& v : sim.violations()) ADD_FAILURE() << v.peer << " " << v.code << " " << v.text;
  // The recorder saw the logins with their decoded fields.
  auto logins = sim.requests("info", 4);
  // Logins through the relay and the proxies are recorded under "info" as well, so there must be
  // exactly one per path.
  ASSERT_EQ(logins.size(), std::size(cases));
  EXPECT_EQ(logins[0].fields["user"], "demo");
  // The auto policy compressed the larger parts.
  bool compressed = false;
  for (auto& r : sim.replies()) compressed |= r.compressed;
  EXPECT_TRUE(compressed);
}

TEST(LoginDownload, CompressionPoliciesKeepTheContent) {
  // Each policy gets a sandbox of its own, so the replies counted below come from one policy only.
  for (const char* policy : {"never", "always", "alternate"}) {
    SCOPED_TRACE(policy);
    zqsim::Config cfg = config();
    cfg.info_compress = policy;
    SimSandbox box(cfg);
    ScriptClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", box.ports().info));
    login(c);
    full_download(c, box.sim().world());
    size_t compressed = 0, plain = 0;
    for (auto& r : box.sim().replies()) {
      // These replies must be plain under every policy, "always" included.
      if (r.code == 3 || r.code == 4 || r.code == 1) {
        EXPECT_FALSE(r.compressed);  // never the login or the keep-alive
      }
      (r.compressed ? compressed : plain) += 1;
    }
    // Converted to std::string because comparing the two char pointers would compare addresses,
    // not text.
    if (std::string(policy) == "never") {
      EXPECT_EQ(compressed, 0u);
    } else {
      EXPECT_GT(compressed, 0u);
    }
    EXPECT_TRUE(box.sim().violations().empty());
  }
}

// Protocol 1 logs in with code 3 and fetches files with code 206, whose head has 48 bytes and one
// combined stamp instead of separate date and time fields.
TEST(LoginDownload, ProtocolOneFilesUseTheShortHead) {
  SimSandbox box(config());
  ScriptClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", box.ports().info));
  ASSERT_TRUE(c.request(3, login_body_p1("demo", "demo", kVersion)));
  Packet p;
  ASSERT_TRUE(c.read(p));
  ASSERT_EQ(p.code, 3);
  Rec q(L::Req206);
  q.t("name", "FridayEx.ini").u("max", 32768);
  ASSERT_TRUE(c.request(206, q.bytes()));
  std::vector<Packet> parts;
  ASSERT_TRUE(c.read_reply(parts));
  ASSERT_EQ(parts[0].code, 206);
  ASSERT_GT(parts[0].body.size(), 48u);
  Rec h(L::Head206, parts[0].body.data());
  uint32_t date, hhmm;
  served_stamp(box.sim().world(), date, hhmm);
  // The stamp ends at the hour: date 20240105 with time 930 gives 2024010509. The minutes are lost
  // in the division.
  EXPECT_EQ(h.get_u("stamp"), date * 100 + hhmm / 100);
  // Holds because the file fits into a single part; everything after the 48-byte head is the file.
  EXPECT_EQ(h.get_u("size"), parts[0].body.size() - 48);
  std::string text(parts[0].body.begin() + 48, parts[0].body.end());
  EXPECT_NE(text.find("[SQ]"), std::string::npos);
  // An unknown file: one part with size 0.
  q.t("name", "nosuch.ini");
  ASSERT_TRUE(c.request(206, q.bytes()));
  ASSERT_TRUE(c.read_reply(parts));
  EXPECT_EQ(Rec(L::Head206, parts[0].body.data()).get_u("size"), 0u);
  EXPECT_TRUE(box.sim().violations().empty());
}

TEST(LoginDownload, StallDelayAndBadHeads) {
  SimSandbox box(config());
  auto& sim = box.sim();
  ScriptClient c;
  ASSERT_TRUE(c.connect("127.0.0.1", box.ports().info));
  login(c);
  Packet p;
  // A delay far longer than the probe, so a probe that starts late still comes before it.
  ASSERT_EQ(sim.add_rule("info code=70 times=1 -> delay 1500"), "");
  ASSERT_TRUE(c.request(70, Bytes(4, 0)));
  EXPECT_FALSE(c.read(p, 100));  // not yet
  ASSERT_TRUE(c.read(p, 60000));
  EXPECT_EQ(p.code, 70);
  // A reply sent in segments (3 bytes, then up to byte 10, then the rest) with gaps, far longer
  // than the probe, so a late probe still comes before the next segment.
  ASSERT_EQ(sim.add_rule("info code=70 times=1 -> split 3,10 gap=1500"), "");
  ASSERT_TRUE(c.request(70, Bytes(4, 0)));
  uint8_t seg[32];
  // Reads raw bytes instead of a packet to see where the segments end: 3 bytes, then 7 more to
  // complete the 10-byte head, then the 4-byte body.
  ASSERT_TRUE(c.recv_exact(seg, 3, 60000));
  EXPECT_FALSE(c.recv_exact(seg + 3, 1, 50));  // the next segment is not there yet
  ASSERT_TRUE(c.recv_exact(seg + 3, 7, 60000));
  EXPECT_EQ(seg[1], 70);
  uint8_t bodyb[4];
  ASSERT_TRUE(c.recv_exact(bodyb, 4, 60000));
  EXPECT_EQ(get_u32(bodyb), box.sim().world().version);
  ASSERT_EQ(sim.add_rule("info code=70 times=1 -> head tag=#"), "");
  ASSERT_TRUE(c.request(70, Bytes(4, 0)));
  EXPECT_FALSE(c.read(p));
  EXPECT_EQ(c.error, "bad head");
  // A fresh client, because the first one gave up on a reply whose head it rejected.
  ScriptClient d;
  ASSERT_TRUE(d.connect("127.0.0.1", box.ports().info));
  ASSERT_EQ(sim.add_rule("info code=4 times=1 -> stall"), "");
  ASSERT_TRUE(d.request(4, login_body_p2(8888, "demo", "demo", kVersion)));
  EXPECT_FALSE(d.read(p, 300));
  // Sets stall apart from silent: both send no reply, but silent closes the connection.
  EXPECT_FALSE(d.closed_within(100));  // the connection stays open
}

TEST(LoginDownload, RulesSilenceRefuseRedirectAndCloseMidBody) {
  SimSandbox box(config());
  auto& sim = box.sim();
  uint16_t port = box.ports().info;
  {  // silent protocol-2 login: the server closes without a reply (client result 8)
    ASSERT_EQ(sim.add_rule("info code=4 times=1 -> silent"), "");
    ScriptClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    ASSERT_TRUE(c.request(4, login_body_p2(8888, "demo", "demo", kVersion)));
    EXPECT_TRUE(c.closed_within(3000));
    // The protocol-1 retry logs in.
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    ASSERT_TRUE(c.request(3, login_body_p1("demo", "demo", kVersion)));
    Packet p;
    ASSERT_TRUE(c.read(p));
    EXPECT_EQ(p.code, 3);
    // Byte 0 of a login reply is 0 for a completed login and 1 for a redirect.
    EXPECT_EQ(p.body[0], 0);
  }
  {  // refusal with a code and text
    ASSERT_EQ(sim.add_rule("info code=4 times=1 -> refuse 5 \"服务器用户已满\""), "");
    ScriptClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    ASSERT_TRUE(c.request(4, login_body_p2(8888, "demo", "demo", kVersion)));
    Packet p;
    ASSERT_TRUE(c.read(p));
    ASSERT_EQ(p.code, 2);
    // A refusal is a packet of code 2 with the reason at byte 2 and the text from byte 3 on.
    EXPECT_EQ(p.body[2], 5);
    EXPECT_EQ(get_text(&p.body[3], p.body.size() - 3), "服务器用户已满");
  }
  {  // redirect from .1 to .2; the client reconnects there with the same port
    ASSERT_EQ(sim.add_rule("info addr=127.0.0.1 code=4 times=1 -> redirect 127.0.0.2"), "");
    ScriptClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    ASSERT_TRUE(c.request(4, login_body_p2(8888, "demo", "demo", kVersion)));
    Packet p;
    ASSERT_TRUE(c.read(p));
    ASSERT_EQ(p.code, 4);
    // A redirect ends after 31 bytes, just where the market rights of a completed login would
    // begin. The target address is in bytes 1 to 4.
    ASSERT_EQ(p.body.size(), 31u);
    EXPECT_EQ(p.body[0], 1);
    EXPECT_EQ(Bytes(p.body.begin() + 1, p.body.begin() + 5), (Bytes{127, 0, 0, 2}));
    ScriptClient d;
    ASSERT_TRUE(d.connect("127.0.0.2", port));
    d.sequence = c.sequence;  // the same client object keeps counting
    EXPECT_NE(login(d), 0u);
    auto rs = sim.requests("info", 4);
    EXPECT_EQ(rs.back().identity, "127.0.0.2");
  }
  {  // close in the middle of the market-information body
    ASSERT_EQ(sim.add_rule("info code=60 nth=1 -> close-after 15"), "");
    ScriptClient c;
    ASSERT_TRUE(c.connect("127.0.0.1", port));
    login(c);
    ASSERT_TRUE(c.request(60, Bytes(8, 0)));
    Packet p;
    EXPECT_FALSE(c.read(p, 5000));
    // This error shows that the head arrived whole and the connection ended within the body; a
    // mere timeout would not satisfy the check.
    EXPECT_EQ(c.error, "short body");
  }
  {  // refusals from the accounts of the world
    struct {
      const char* user;
      const char* pw;
      int code;
    } cases[] = {{"nobody", "demo", 1}, {"demo", "wrong", 3}, {"expired", "demo", 4}, {"locked", "demo", 7}};
    for (auto& k : cases) {
      ScriptClient c;
      ASSERT_TRUE(c.connect("127.0.0.1", port));
      ASSERT_TRUE(c.request(4, login_body_p2(8888, k.user, k.pw, kVersion)));
      Packet p;
      ASSERT_TRUE(c.read(p)) << k.user;
      ASSERT_EQ(p.code, 2) << k.user;
      EXPECT_EQ(p.body[2], k.code) << k.user;
    }
  }
  EXPECT_TRUE(sim.violations().empty());
}

// A second login with the same account makes the server send code 52 to the first connection. The
// second connection then breaks three rules of the protocol on purpose.
TEST(LoginDownload, KickAndConformanceViolations) {
  SimSandbox box(config());
  auto& sim = box.sim();
  uint16_t port = box.ports().info;
  ScriptClient a, b;
  ASSERT_TRUE(a.connect("127.0.0.1", port));
  uint32_t first = login(a);
  ASSERT_TRUE(b.connect("127.0.0.1", port));
  login(b);
  Packet p;
  ASSERT_TRUE(a.read(p));
  EXPECT_EQ(p.code, 52);
  // 148 bytes are 20 bytes of fields, beginning with the session number of the connection that is
  // dropped, and 128 bytes of text.
  ASSERT_EQ(p.body.size(), 148u);
  EXPECT_EQ(get_u32(p.body.data()), first);
  EXPECT_EQ(get_text(&p.body[20], 128), "您的账号已在其他地方登录，本连接被断开。");
  EXPECT_TRUE(sim.violations().empty());
  // A wrong body length, a skipped sequence number and a keep-alive with a sequence.
  ASSERT_TRUE(b.request(70, Bytes(3, 0)));
  ASSERT_TRUE(b.read(p));
  b.sequence += 5;
  ASSERT_TRUE(b.request(70, Bytes(4, 0)));
  ASSERT_TRUE(b.read(p));
  // Sent raw because the head itself has to be wrong: code 1 with the sequence number 7, where a
  // keep-alive carries 0.
  ASSERT_TRUE(b.send_raw({'&', 1, 1, 0, 0, 0, 7, 0, 0, 0}));
  ASSERT_TRUE(b.read(p));
  auto v = sim.violations();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NE(v[0].text.find("body length"), std::string::npos);
  EXPECT_NE(v[1].text.find("sequence"), std::string::npos);
  EXPECT_NE(v[2].text.find("keep-alive"), std::string::npos);
  sim.clear_violations();
}

TEST(Identities, ProfilesOfTheWorldFile) {
  // The default world with identity profiles appended: .1 -> .2 -> .3 -> .4 -> .5 redirects,
  // .5 answers only protocol 1 (silent on protocol 2).
  std::ifstream f(ZQSIM_DEFAULT_WORLD, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  // Cuts the world text at its first profile for this address and drops everything behind it, so
  // the sections appended next are the only ones for it. If the section is absent, find returns
  // npos and the whole text stays.
  text = text.substr(0, text.find("[InfoServer 127.0.0.1]"));
  text += "[InfoServer 127.0.0.1]\nLogin=redirect:127.0.0.2\n[InfoServer 127.0.0.2]\nLogin=redirect:127.0.0.3\n"
          "[InfoServer 127.0.0.3]\nLogin=redirect:127.0.0.4\n[InfoServer 127.0.0.4]\nLogin=redirect:127.0.0.5\n"
          "[InfoServer 127.0.0.5]\nLogin=silent-proto2 Version=50030009\n";
  zqsim::Config cfg;
  cfg.world = World::parse(text);
  // Each redirect target must be listening, so all five addresses are bound.
  cfg.bind = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  SimSandbox box(cfg);
  uint16_t port = box.ports().info;
  std::string at = "127.0.0.1";
  // Follows the chain with a new connection per hop, taking the next address from the reply: .1
  // leads to .2, and the fourth hop ends at .5.
  for (int hop = 0; hop < 4; ++hop) {
    ScriptClient c;
    ASSERT_TRUE(c.connect(at, port)) << at;
    ASSERT_TRUE(c.request(4, login_body_p2(8888, "demo", "demo", kVersion)));
    Packet p;
    ASSERT_TRUE(c.read(p)) << at;
    ASSERT_EQ(p.code, 4);
    ASSERT_EQ(p.body[0], 1) << at;
    at = std::to_string(p.body[1]) + "." + std::to_string(p.body[2]) + "." + std::to_string(p.body[3]) + "." +
         std::to_string(p.body[4]);
  }
  EXPECT_EQ(at, "127.0.0.5");
  ScriptClient c;
  ASSERT_TRUE(c.connect(at, port));
  ASSERT_TRUE(c.request(4, login_body_p2(8888, "demo", "demo", kVersion)));
  EXPECT_TRUE(c.closed_within(3000));  // protocol 2 unanswered: the client falls back
  ASSERT_TRUE(c.connect(at, port));
  ASSERT_TRUE(c.request(3, login_body_p1("demo", "demo", kVersion)));
  Packet p;
  ASSERT_TRUE(c.read(p));
  EXPECT_EQ(p.code, 3);
  EXPECT_EQ(p.body[0], 0);
  EXPECT_EQ(get_u32(&p.body[5]), 5u);  // session value 1: the identity's number
  ASSERT_TRUE(c.request(70, Bytes(4, 0)));
  ASSERT_TRUE(c.read(p));
  EXPECT_EQ(get_u32(p.body.data()), 50030009u);  // the identity's own version
  EXPECT_TRUE(box.sim().violations().empty());
}

TEST(Conformance, RequestLayouts) {
  SimSandbox box(config());
  auto& sim = box.sim();
  // Builds a 40-byte bar request: the period kind at byte 0, the number of bars wanted at byte 24,
  // and a nonzero start (byte 30) or end (byte 36) when asked for. The cases vary only these.
  auto bars = [](uint8_t kind, uint32_t wanted, bool start, bool end) {
    Bytes b(40, 0);
    b[0] = kind;
    set_u16(&b[1], 2000);
    set_u32(&b[24], wanted);
    if (start) b[30] = 1;
    if (end) b[36] = 1;
    return b;
  };
  Bytes ticks(33, 0);
  set_u16(&ticks[27], 2000);
  Bytes ticks_bad(33, 0);
  // A well-formed sort request of 9 + 4 * 1 = 13 bytes, the value 2000 being stored low byte first
  // as D0 07. The two variants below change one byte each, so only that field can cause their
  // violation.
  Bytes sort_ok = {14, 0, 0, 0, 0, 1, 0, 0, 0, 0xD0, 0x07, 0, 0};
  Bytes sort_cat = sort_ok, sort_src = sort_ok;
  sort_cat[0] = 19;
  sort_src[1] = 2;
  Bytes login_plain = login_body_p2(8888, "demo", "demo", kVersion);
  // Overwrites just the first five bytes of the digest field, terminator included, and leaves the
  // length of the body as it was.
  std::memcpy(&login_plain[41], "demo\0", 5);  // a plain password where the digest belongs
  Rec f207(L::Req207);
  f207.t("name", "holiday.ini").i("broker", 77).u("max", 32768);
  struct {
    const char* what;
    uint8_t code;
    Bytes body;
    const char* violation;  // "" = none
  } cases[] = {
      {"latest bars", 12, bars(8, 200, false, false), ""},
      {"bars from a start", 12, bars(1, 500, true, false), ""},
      {"older bars", 12, bars(4, 200, false, true), ""},
      {"period kind 2", 12, bars(2, 200, false, false), "period kind"},
      {"500 without a start", 12, bars(8, 500, false, false), "does not fit"},
      {"ticks", 20, ticks, ""},
      {"ticks without 2000", 20, ticks_bad, "2000"},
      {"sort", 101, sort_ok, ""},
      {"sort category 19", 101, sort_cat, "category"},
      {"sort source 2", 101, sort_src, "source"},
      {"sort of 2 bytes too many", 101, Bytes(11, 0), "9 + 4n"},
      {"block batch of 8 bytes", 111, Bytes(8, 0), "7k"},
      {"unknown code 77", 77, Bytes(), "unknown"},
      {"file for another broker", 207, f207.bytes(), "broker id"},
      {"login with a plain password", 4, login_plain, "hex"},
  };
  for (auto& c : cases) {
    // A new connection per case, so a malformed request cannot disturb the sequence or state of
    // the next one.
    ScriptClient cl;
    ASSERT_TRUE(cl.connect("127.0.0.1", box.ports().info));
    // Done before the request goes out, so that what is counted afterwards belongs to this case.
    sim.clear_violations();
    ASSERT_TRUE(cl.request(c.code, c.body));
    cl.closed_within(200);  // let the server take the request
    // On a loaded machine the server may take seconds to come to it: a layout it refuses shows
    // as its violation, one it takes as its record (the bound is against a hang only).
    const bool refused = *c.violation != 0;
    // Polls about every 10 ms, up to roughly a minute in total. closed_within serves as the pause
    // here and its result is ignored.
    for (int i = 0; i < 6000 && (refused ? sim.violations().empty() : sim.requests("info", c.code).empty()); ++i)
      cl.closed_within(10);
    auto v = sim.violations();
    if (!*c.violation) {
      EXPECT_TRUE(v.empty()) << c.what << ": " << (v.empty() ? "" : v[0].text);
    } else {
      // Exactly one violation: a bad field must not set off further reports.
      ASSERT_EQ(v.size(), 1u) << c.what;
      EXPECT_NE(v[0].text.find(c.violation), std::string::npos) << c.what << ": " << v[0].text;
    }
  }
  sim.clear_violations();
}

}  // namespace
