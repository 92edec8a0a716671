// Exercise, banks, passwords, the CFMMC record, exchange and connection states, statements,
// buffer accounting, determinism and the library variants, through the trader library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "support/trader_harness.h"
#include "zqsim/broker.h"

using simtest::Harness;
using simtest::Msg;
using simtest::shape;
using simtest::i32_at;
using simtest::f64_at;

namespace {

// The expected numbers hang together: exercising 6 is refused and 3 leaves 2, so the account
// starts with 5 long options. The futures row ends at 13, which is 10 from before plus the 3
// exercised. Had the cancelled request for 2 still been carried out, the results would be 15
// futures and 0 options.
TEST(TraderExercise, AmericanEuropeanCancelAndSettlement) {
  Harness h;
  h.login_ok();
  // The call's own result says that the request was taken, not that it succeeded. A refusal, such
  // as too few options, still returns 0 and comes later as a message, so callers check both.
  auto exec = [&](const char* ex, const char* code, int vol) {
    std::string rec = Harness::contract_record(ex, code);
    return h.api().at<ZqExecOrderInsert>(29)(code, rec.data(), vol, '1', '1', '1', '2', '1', '1');
  };
  // Not enough long options.
  ASSERT_EQ(exec("DCE", "m1707-C-2800", 6), 0);
  Msg a = h.next();
  EXPECT_EQ(a.kind, 45);
  EXPECT_EQ(a.data, "期权持仓不够");
  // European options: the expiry day only.
  ASSERT_EQ(exec("CFFEX", "IO1707-C-3550", 1), 0);
  EXPECT_EQ(h.next().data, "不在行权时间");
  // An American option on any trading day: pending 'n', then cancelled 'c'.
  ASSERT_EQ(exec("DCE", "m1707-C-2800", 2), 0);
  Msg p = h.next();
  ASSERT_EQ(p.kind, 48);
  EXPECT_EQ(p.data[124], 'n');
  // The record from the pending message is handed back whole as the thing to cancel, so its bytes
  // must stay as received.
  ASSERT_EQ(h.api().at<ZqExecOrderAction>(30)(p.data.data()), 0);
  Msg c = h.next();
  EXPECT_EQ(c.kind, 48);
  EXPECT_EQ(c.data[124], 'c');
  // This passes the record that is already in state 'c'. The call is still accepted with 0, and
  // the refusal arrives as kind 46 instead of another kind 48.
  ASSERT_EQ(h.api().at<ZqExecOrderAction>(30)(c.data.data()), 0);
  Msg again = h.next();
  EXPECT_EQ(again.kind, 46);
  EXPECT_EQ(again.data, "行权宣告不可撤销");
  // Exercised at the settlement: '0', and the option becomes a long future at the strike.
  ASSERT_EQ(exec("DCE", "m1707-C-2800", 3), 0);
  Msg q = h.next();
  EXPECT_EQ(i32_at(q.data, 172), 3);
  // Moving the clock past the settlement sets off the exercise, so the messages are drained before
  // the position query and its rows do not get mixed with them.
  h.cmd("set-time 2017-06-15 15:31:00");
  bool done = false;
  for (auto& m : h.drain())
    if (m.kind == 48 && m.data[124] == '0') done = true;
  EXPECT_TRUE(done);
  ASSERT_EQ(h.api().at<ZqQueryInvestorPosition>(19)(0), 0);
  int futures = 0, options = 0;
  for (auto& m : h.until_end(11)) {
    // A message with no value carries no position record and must be passed over before its fields
    // are read. For the rest, a later row with the same code would replace the earlier figure, not
    // add to it.
    if (!m.lparam) continue;
    std::string code = m.data.data();
    if (code == "m1707") futures = i32_at(m.data, 36);
    if (code == "m1707-C-2800") options = i32_at(m.data, 36);
  }
  EXPECT_EQ(futures, 13);
  EXPECT_EQ(options, 2);
}

TEST(TraderBanks, AccountTextByKindBalanceAndTransfers) {
  // A fresh harness for both kinds keeps the transfers and the account setting of one round out of
  // the next. The kind is set before the login.
  for (int kind : {0, 1}) {
    Harness h;
    h.cmd("broker set 00001234 kind " + std::to_string(kind));
    h.login_ok();
    ASSERT_EQ(h.api().at<ZqQueryBank>(32)(), 0);
    auto banks = h.until_end(23);
    ASSERT_EQ(banks.size(), 3u);
    // The record is copied as a full std::string, with the zero bytes between its fields, so the
    // fixed offsets 4, 9 and 57 stay valid in the copy.
    std::string bank = banks[0].data;
    EXPECT_STREQ(bank.data() + 9, "工商银行");
    // Building a string from a char pointer stops at the first zero byte, which cuts one field out
    // of the record. Kind 1 accepts the text at offset 57 as the account, kind 0 the one at offset
    // 4, and the other text is used as the wrong answer.
    std::string second = bank.data() + 4, number = bank.data() + 57;
    std::string right = kind == 1 ? number : second, wrong = kind == 1 ? second : number;
    auto balance = h.api().at<ZqQueryBankBalance>(34);
    ASSERT_EQ(balance(bank.data(), wrong.c_str(), "654321", "111111", "RMB"), 0);
    EXPECT_EQ(h.next().data, "银行账号错误");
    // From here the account text is right, so the refusal can come from the bank password alone.
    // The later refusals are built the same way, with one bad argument at a time.
    ASSERT_EQ(balance(bank.data(), right.c_str(), "654321", "000000", "RMB"), 0);
    EXPECT_EQ(h.next().data, "银行密码错误");
    ASSERT_EQ(balance(bank.data(), right.c_str(), "654321", "111111", "RMB"), 0);
    Msg b = h.next();
    EXPECT_EQ(b.kind, 24);
    // The balance is read before any transfer, so the expected figure is the starting one.
    EXPECT_EQ(f64_at(b.data, 16), 500000);
    auto in = h.api().at<ZqTransferBankToFuture>(37);
    auto out = h.api().at<ZqTransferFutureToBank>(38);
    ASSERT_EQ(in(bank.data(), right.c_str(), "654321", "111111", 1000, "RMB"), 0);
    Msg t = h.next();
    EXPECT_EQ(t.kind, 26);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.data, "转账成功");
    ASSERT_EQ(out(bank.data(), right.c_str(), "bad", "111111", 1000, "RMB"), 0);
    EXPECT_EQ(h.next().data, "资金密码错误");
    // The fund password is right this time and the amount far exceeds the account's money, so the
    // amount check is the one that answers.
    ASSERT_EQ(out(bank.data(), right.c_str(), "654321", "111111", 1e12, "RMB"), 0);
    EXPECT_EQ(h.next().data, "可取资金不足");
    // The detail text can name a bank-to-future transfer because the one for 1000 above went
    // through; the two refused withdrawals do not supply that line.
    ASSERT_EQ(h.api().at<ZqQueryBankTransferDetail>(35)(bank.data(), right.c_str()), 0);
    Msg d = h.next();
    EXPECT_EQ(d.kind, 25);
    EXPECT_NE(d.data.find("银行转期货"), std::string::npos);
    // A bank-account update: kind 38 with the bank record.
    h.cmd("broker bank-update 00001234 1 \"\"");
    Msg u = h.next();
    EXPECT_EQ(u.kind, 38);
    EXPECT_EQ(u.data[57], 0);
  }
}

TEST(TraderAccount, PasswordCfmmcSystemMessageAndExchangeStates) {
  Harness h;
  h.login_ok();
  // The first argument picks which of two passwords to change, and a successful reply repeats it
  // in lparam: 1 for the second change below, 0 for the third.
  auto change = h.api().at<ZqChangePassword>(24);
  ASSERT_EQ(change(0, "000000", "111111"), 0);
  Msg bad = h.next();
  EXPECT_EQ(bad.kind, 14);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.data, "原密码错误");
  ASSERT_EQ(change(1, "654321", "777777"), 0);
  Msg ok = h.next();
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.lparam, 1);
  // The old password given here is still valid: the failed attempt above left it alone, and the
  // change with 1 touched the other password.
  ASSERT_EQ(change(0, "123456", "222222"), 0);
  EXPECT_EQ(h.next().lparam, 0);
  ASSERT_EQ(h.api().at<ZqQueryCFMMC>(39)(), 0);
  Msg cf = h.next();
  ASSERT_EQ(cf.kind, 35);
  EXPECT_STREQ(cf.data.data(), "0001");
  EXPECT_STREQ(cf.data.data() + 11, "00001234");
  EXPECT_GT(i32_at(cf.data, 24), 0);
  EXPECT_EQ(std::strlen(cf.data.data() + 28), 16u);
  h.cmd("broker sysmsg 00001234 风险提示");
  Msg s = h.next();
  EXPECT_EQ(s.kind, 29);
  EXPECT_EQ(s.data, "风险提示");
  // Exchange states: the 10:15 break closes SHFE, DCE, CZCE (state 2), 10:30 opens them.
  h.sim().advance(15 * 60000);
  auto brk = h.drain();
  ASSERT_EQ(brk.size(), 3u) << shape(brk);
  // The low 16 bits of lparam hold the state and the bits above them the exchange index. CFFEX
  // closing, with state 2 and index 3, gives 2 + 3 * 65536 = 196610.
  for (auto& m : brk) EXPECT_EQ(m.lparam & 0xffff, 2);
  h.sim().advance(15 * 60000);
  auto open = h.drain();
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0].lparam, 1 | (0 << 16));
  EXPECT_EQ(open[1].lparam, 1 | (1 << 16));
  char id[16] = {};
  // The index taken from the message is turned back into a name by the library, which ties the
  // numbering in the messages to the numbering of this call.
  h.api().at<ZqGetExchangeID>(28)(int(open[2].lparam >> 16), id);
  EXPECT_STREQ(id, "CZCE");
  h.cmd("broker exch CFFEX close");
  Msg x = h.next();
  EXPECT_EQ(x.lparam, 2 | (3 << 16));
  h.cmd("broker relogin 00001234");
  Msg r = h.next();
  EXPECT_EQ(r.kind, 30);
  EXPECT_EQ(r.lparam, 0);
}

TEST(TraderAccount, DropReconnectsWithTheSessionToken) {
  Harness h;
  {
    // The harness must exist first, because the broker's port goes into the file. The temporary
    // stream closes at the end of the statement, so the whole file is on disk before the login.
    // With a retry setting of 100 ms, several attempts fit into the 600 ms outage.
    std::string ini = zqsim::roro_trader_ini(h.sim().ports().broker);
    std::ofstream("RoroTrader.ini", std::ios::binary) << ini << "[Backend]\r\nReconnectMs=100\r\n";
  }
  h.login_ok();
  // Down for 600 ms: the state goes below 0 and comes back above it, with nothing between
  // (a retry that fails says nothing).
  h.cmd("broker drop 00001234 600");
  // Declarators in one declaration are initialised from left to right, so a is the earlier message
  // and b the later one. The same holds for the pairs c, d and e, f.
  Msg a = h.next(), b = h.next();
  EXPECT_EQ(a.kind, 2);
  EXPECT_EQ(a.lparam, -1);
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.lparam, 1);
  // The link works again.
  std::string ref;
  EXPECT_EQ(h.order("SHFE", "cu1707", 45900, 1, '0', '0', &ref), 0);
  EXPECT_EQ(ref, "1");
  // The order's own messages are cleared here; otherwise the next reads would return them in place
  // of the state changes of the second drop.
  h.drain();
  // The broker forgets the session: after the drop it asks for a new login (kind 30 with no
  // value), which works with the account's password.
  h.cmd("broker drop 00001234 relogin");
  Msg c = h.next(), d = h.next();
  EXPECT_EQ(c.kind, 2);
  EXPECT_EQ(c.lparam, -1);
  EXPECT_EQ(d.kind, 30);
  EXPECT_EQ(d.lparam, 0);
  h.login_ok();
  h.cmd("broker drop 00001234 forever");
  Msg e = h.next(), f = h.next();
  EXPECT_EQ(e.lparam, -1);
  EXPECT_EQ(f.kind, 2);
  // A drop without return reports -1 first, like the others, and then -2 where a recovered link
  // would report 1.
  EXPECT_EQ(f.lparam, -2);
}

// A small reader of the statement with the keys of the seat's Clear_*.ini.
std::map<std::string, std::string> read_ini_section(const std::string& ini, const std::string& section) {
  std::map<std::string, std::string> out;
  std::istringstream is(ini);
  std::string line, cur;
  while (std::getline(is, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // For "[Base]" the bracket is found at 5, so 4 characters from position 1 give "Base".
      cur = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (cur == section && eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}
// Splits on white space and returns fewer than count tokens when the text runs out. The position
// must lie within the text: substr throws for a larger one, including npos from a failed find.
std::vector<std::string> tokens_after(const std::string& text, size_t pos, int count) {
  std::vector<std::string> out;
  std::istringstream is(text.substr(pos));
  std::string t;
  while ((int)out.size() < count && is >> t) out.push_back(t);
  return out;
}
// Returns the start of the n-th line after pos; with n = 0 it is pos itself. For "ab\ncd" from 0
// with n = 1 the result is 3. A failed find passes through as npos, as does running out of lines.
size_t skip_lines(const std::string& text, size_t pos, int n) {
  for (int k = 0; k < n && pos != std::string::npos; ++k) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return pos;
}

TEST(TraderStatements, BothFormsReadBackWithTheirKeys) {
  Harness h;
  for (const char* acct : {"00001234", "00005678"}) {
    bool table = std::string(acct) == "00005678";
    h.login_ok(acct, table ? "888888" : "123456");
    auto query = h.api().at<ZqQuerySettlementInfo>(11);
    ASSERT_EQ(query("20170614", 1, 0), 0);
    Msg s = h.next();
    ASSERT_EQ(s.kind, 4);
    ASSERT_EQ(s.status, 0) << s.data;
    std::string text = s.data;
    ASSERT_EQ(query("20170614", 1, 0), 0);
    EXPECT_EQ(h.next().data, text);  // the same text twice
    std::string ini = zqsim::Broker::clear_ini(table ? "table" : "keyword");
    auto base = read_ini_section(ini, "Base");
    auto asset = read_ini_section(ini, "Asset");
    auto rec = read_ini_section(ini, "Record");
    std::string number, date;
    double closing = 0;
    if (!table) {
      // In the keyword form a value is the first token after its label, so the search starts at
      // the label's position plus its length in bytes.
      number = tokens_after(text, text.find(base["客户号显示"]) + base["客户号显示"].size(), 1)[0];
      date = tokens_after(text, text.find(base["日期显示"]) + base["日期显示"].size(), 1)[0];
      closing = std::atof(tokens_after(text, text.find(asset["当日结存显示"]) + asset["当日结存显示"].size(), 1)[0].c_str());
    } else {
      // Bars become spaces so that table cells can be read as tokens. This changes text itself,
      // after the comparison of the two replies, and the trade row further down is read from the
      // changed text too. A blank cell would shift the columns after it.
      for (char& ch : text)
        if (ch == '|') ch = ' ';
      size_t p = skip_lines(text, text.find(base["客户基本信息显示"]), std::atoi(base["表格名称与内容的行距"].c_str()));
      auto t = tokens_after(text, p, 3);
      // The column numbers in the ini count from 1 and the vector from 0, hence the minus 1:
      // column 1 is t[0].
      number = t[std::atoi(base["资产帐号-列"].c_str()) - 1];
      date = t[std::atoi(base["时间-列"].c_str()) - 1];
      size_t q = skip_lines(text, text.find(asset["客户帐单_资金清单显示"]), std::atoi(asset["表格名称与内容的行距"].c_str()));
      auto f = tokens_after(text, q, std::atoi(asset["Column Limit"].c_str()));
      closing = std::atof(f[std::atoi(asset["期末结存-列"].c_str()) - 1].c_str());
    }
    EXPECT_EQ(number, acct);
    EXPECT_EQ(date, "20170614");
    EXPECT_GT(closing, 0);
    // The trade table: a row's trade date at its column, ended by a rule line.
    size_t r = skip_lines(text, text.find(rec["成交记录显示"]), std::atoi(rec["表格名称与内容的行距"].c_str()));
    auto row = tokens_after(text, r, std::atoi(rec["Column Limit"].c_str()));
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[std::atoi(rec["成交日期-列"].c_str()) - 1], "20170614");
    // A non-trading day, and today before the settlement.
    ASSERT_EQ(query("20170618", 1, 0), 0);
    EXPECT_EQ(h.next().data, "结算单未生成");
    ASSERT_EQ(query("20170615", 1, 0), 0);
    EXPECT_EQ(h.next().data, "结算单未生成");
    // The session is ended so that the next account can log in on the same harness.
    h.finalize();
  }
  // The scripted reply reads as kind, status and text: kind 4, status 1 and the message. The rule
  // names slot 11 and one day, matching the query below.
  h.cmd("broker script 00001234 slot=11 day=20170613 -> then 4:1:结算单未发布");
  h.login_ok();
  ASSERT_EQ(h.api().at<ZqQuerySettlementInfo>(11)("20170613", 1, 0), 0);
  EXPECT_EQ(h.next().data, "结算单未发布");
}

// The contract list: every tradable contract; none at all by script; codes the quote side does
// not know, by script or by the world option.
TEST(TraderContracts, NoneAndUntradableCodes) {
  auto codes = [](Harness& h) {
    EXPECT_EQ(h.api().at<ZqQueryContract>(13)(), 0);
    std::vector<std::string> out;
    // The code field starts at byte 8 and is read for at most 32 bytes, so a code that fills it
    // without a closing zero does not run into the next field. Messages without a value hold no
    // contract.
    for (const Msg& m : h.until_end(8))
      if (m.lparam) out.push_back(std::string(m.data.data() + 8, strnlen(m.data.data() + 8, 32)));
    return out;
  };
  {
    Harness h;
    h.login_ok();
    auto all = codes(h);
    ASSERT_GT(all.size(), 100u);
    EXPECT_NE(std::find(all.begin(), all.end(), "cu1707"), all.end());
    h.cmd("broker set 00001234 contracts none");
    EXPECT_TRUE(codes(h).empty());
    h.cmd("broker set 00001234 contracts untradable");
    auto odd = codes(h);
    EXPECT_EQ(odd.size(), all.size());
    // The order must be the same in both lists, since they are compared index by index: "cu1707"
    // has to come back as "ZZcu1707" at its old place. Both sizes bound the loop, so a length
    // mismatch fails above without reading past an end.
    for (size_t i = 0; i < odd.size() && i < all.size(); ++i) EXPECT_EQ(odd[i], "ZZ" + all[i]);
    // rfind with position 0 tests for a prefix: the result is 0 if the answer starts with "ERR".
    EXPECT_EQ(h.sim().command("broker set 00001234 contracts some").rfind("ERR", 0), 0u);
  }
  zqsim::Config cfg = Harness::scripted_config();
  zqfix::World w = zqfix::World::builtin();
  w.untradable_codes = true;
  // The world goes into the configuration before the harness is built from it. The first harness
  // is already gone by then, as its block has ended.
  cfg.world = w;
  Harness h(cfg);
  h.login_ok();
  auto odd = codes(h);
  ASSERT_FALSE(odd.empty());
  for (auto& c : odd) EXPECT_EQ(c.rfind("ZZ", 0), 0u) << c;
}

TEST(TraderBuffers, CleanCallerAndEachViolation) {
  Harness h;
  h.login_ok();
  ASSERT_EQ(h.api().at<ZqQueryContract>(13)(), 0);
  h.until_end(8);
  SimTraderStats st;
  h.api().stats(&st);
  EXPECT_EQ(st.live, 0u);
  EXPECT_EQ(st.issued, st.freed);
  EXPECT_EQ(st.doubleFrees + st.unknownFrees, 0u);
  // A double free, also after many more buffers were handed out; an unknown pointer.
  ASSERT_EQ(h.api().at<ZqQueryBank>(32)(), 0);
  // With true the buffer is left to the test instead of being given back after reading. until_end
  // then takes the remaining bank replies.
  Msg kept = h.next(3000, true);
  h.until_end(23);
  Harness::free_buffer(kept.lparam);
  // The first free is the proper one. This second one and the third, after another contract list,
  // make the 2 double frees; the address of a local variable makes the 1 unknown free.
  Harness::free_buffer(kept.lparam);
  ASSERT_EQ(h.api().at<ZqQueryContract>(13)(), 0);
  h.until_end(8);
  Harness::free_buffer(kept.lparam);
  int local = 0;
  Harness::free_buffer(reinterpret_cast<intptr_t>(&local));
  h.api().stats(&st);
  EXPECT_EQ(st.doubleFrees, 2u);
  EXPECT_EQ(st.unknownFrees, 1u);
  // A forgotten buffer and a file left behind.
  ASSERT_EQ(h.api().at<ZqQueryTradingAccount>(18)("20170615", 0), 0);
  // This query answers with two messages, and the second one brings the file. That one is kept, so
  // after finalize one buffer is live and one file remains.
  h.next();
  Msg file = h.next(3000, true);
  h.finalize();
  h.api().stats(&st);
  EXPECT_EQ(st.live, 1u);
  EXPECT_EQ(st.tempFilesLeft, 1u);
  // The buffer is given back after the counts are taken; doing it earlier would hide the forgotten
  // buffer that the test wants to see.
  Harness::free_buffer(file.lparam);
  // The library reports over its link: the last note may still be on its way.
  int notes = 0;
  for (int waited = 0; waited < 3000; waited += 10) {
    // The whole list is scanned again in each round, so the count restarts at 0; otherwise the
    // same note would be counted repeatedly.
    notes = 0;
    for (auto& v : h.sim().violations()) notes += v.text.find("trader library") != std::string::npos;
    if (notes >= 4) break;
    usleep(10 * 1000);
  }
  EXPECT_EQ(notes, 4);  // two double frees, the unknown free, the buffer not given back
  h.sim().clear_violations();
}

// Runs one fixed day on a harness of its own and folds the messages into one number, so nothing
// carries over between calls. A changed text, status or order of messages changes the input of the
// hash.
uint64_t scripted_day_hash() {
  Harness h;
  h.login_ok();
  uint64_t hash = 1469598103934665603ull;
  auto add = [&](const Msg& m) {
    std::string s = std::to_string(m.kind) + ":" + std::to_string(m.status) + ":" + m.form + ":" + m.data;
    // A plain value is part of the result and is hashed. In the other forms lparam can be a buffer
    // address, which may differ between runs, so it stays out.
    if (m.form == 'v') s += std::to_string(m.lparam);
    // The byte is mixed in by xor before the multiplication, which makes the result depend on the
    // order of bytes. The product wraps modulo 2^64, as unsigned arithmetic does.
    for (unsigned char c : s) hash = (hash ^ c) * 1099511628211ull;
  };
  h.order("SHFE", "cu1707", 46010, 2, '0', '0');
  h.order("DCE", "m1707", 2740, 3, '1', '1');
  h.order("SHFE", "cu1707", 45900, 1, '0', '0');
  for (auto& m : h.drain()) add(m);
  h.cmd("broker book m1707 last=2740 bid=2739:5 ask=2741:5 vol=2");
  h.sim().advance(90 * 60000);
  for (auto& m : h.drain()) add(m);
  h.cmd("set-time 2017-06-15 15:31:00");
  for (auto& m : h.drain()) add(m);
  h.api().at<ZqQuerySettlementInfo>(11)("", 1, 0);
  // The statement's reply ends the day; on a crowded machine it can come after a quiet gap
  // longer than a drain's, and the day would then hash without it.
  for (bool statement = false; !statement;) {
    const Msg m = h.next(60000);
    if (m.kind < 0) {
      // ASSERT macros cannot be used in a function that returns a value. The failure must be
      // recorded here, because two runs that both lack the statement could still give equal
      // hashes.
      ADD_FAILURE() << "no reply to the statement query";
      break;
    }
    add(m);
    statement = m.kind == 4;
  }
  for (auto& m : h.drain()) add(m);
  return hash;
}

TEST(TraderHistory, MoneyTradesAndPositionDetailFiles) {
  Harness h;
  h.login_ok();
  ASSERT_EQ(h.api().at<ZqQueryBank>(32)(), 0);
  auto banks = h.until_end(23);
  std::string bank = banks[0].data;
  // The transfer comes first so that the money history has an amount to look for.
  ASSERT_EQ(h.api().at<ZqTransferBankToFuture>(37)(bank.data(), "0001", "654321", "111111", 2345, "RMB"), 0);
  EXPECT_EQ(h.next().status, 0);
  ASSERT_EQ(h.api().at<ZqQueryMoneyHistory>(10)("20170101", "20170615"), 0);
  Msg money = h.next();
  EXPECT_EQ(money.kind, 17);
  EXPECT_NE(money.data.find("2345.00"), std::string::npos);
  // All three history replies have kind 17, so one is read before the next query is sent. The row
  // of 20170614 shows that the end date belongs to the range.
  ASSERT_EQ(h.api().at<ZqQueryTrade>(21)("20170501", "20170614", 0), 0);
  Msg trades = h.next();
  EXPECT_EQ(trades.kind, 17);
  EXPECT_NE(trades.data.find("20170614 cu1707"), std::string::npos);
  ASSERT_EQ(h.api().at<ZqQueryInvestorPositionDetail>(26)(), 0);
  Msg detail = h.next();
  EXPECT_EQ(detail.kind, 17);
  EXPECT_NE(detail.data.find("cu1707"), std::string::npos);
}

TEST(TraderScripts, FailureRepliesAndResults) {
  Harness h;
  // add_rule returns an empty text when it accepts a rule. With nth=1 the rule meets the first
  // login, and the login after finalize succeeds.
  ASSERT_EQ(h.sim().add_rule("broker slot=5 nth=1 -> then 9:1; null-text"), "");
  ASSERT_EQ(h.login(), 0);
  Msg refused = h.next();
  EXPECT_EQ(refused.kind, 9);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.lparam, 0);  // a null text: the terminal's memory text
  h.finalize();
  h.login_ok();
  // A sync-result rule sets what the call itself returns, here 3, while a "then" rule lets the
  // call return 0 and shapes the message that follows.
  ASSERT_EQ(h.sim().add_rule("broker slot=27 -> sync-result 3 \"\""), "");
  EXPECT_EQ(h.api().at<ZqQueryBrokerNotice>(27)(), 3);
  ASSERT_EQ(h.sim().add_rule("broker slot=13 -> then 8:1"), "");
  ASSERT_EQ(h.api().at<ZqQueryContract>(13)(), 0);
  Msg c = h.next();
  EXPECT_EQ(c.kind, 8);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.lparam, 0);
  ASSERT_EQ(h.sim().add_rule("broker slot=18 -> then 10:4"), "");
  ASSERT_EQ(h.api().at<ZqQueryTradingAccount>(18)("20170615", 1), 0);
  Msg f = h.next();
  EXPECT_EQ(f.kind, 10);
  EXPECT_EQ(f.status, 4);
  // Nothing else is waiting, so the scripted reply took the place of the normal ones and was not
  // added in front of them.
  EXPECT_EQ(h.pending(), 0u);
  // The rule applies to orders whose text contains "rb". The refusal comes back at once, as result
  // 1 and through the message argument.
  ASSERT_EQ(h.sim().add_rule("broker slot=15 text~\"rb\" -> sync-result 1 \"不是交易时间 Server message: 0\""), "");
  std::string msg;
  EXPECT_EQ(h.order("SHFE", "rb1710", 3150, 1, '0', '0', nullptr, &msg), 1);
  EXPECT_EQ(msg, "不是交易时间 Server message: 0");
  // Every request is in the recorder with its slot.
  EXPECT_FALSE(h.sim().requests("broker", 15).empty());
}

// The two calls may run in either order but do not overlap, so the two harnesses are not alive at
// the same time.
TEST(TraderDeterminism, OneScriptedDayTwiceGivesOneHash) { EXPECT_EQ(scripted_day_hash(), scripted_day_hash()); }

TEST(TraderVariants, ExportsAndVersions) {
  struct {
    const char* file;
    int version;
    bool alt, optional, no23;
  } cases[] = {{"RoroTrader.so", 30, false, true, false},   {"RoroTraderAlt.so", 30, true, true, false},
               {"RoroTraderMin.so", 30, false, false, false}, {"RoroTraderV29.so", 29, false, true, false},
               {"RoroTraderV31.so", 31, false, true, false}, {"RoroTraderNo23.so", 30, false, true, true}};
  for (auto& c : cases) {
    std::string path = std::string(ZQ_TRADER_DIR) + "/" + c.file;
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The test must stop here if loading fails: with glibc a null handle means the default search
    // scope, and the lookups below would then find symbols of other libraries.
    ASSERT_TRUE(dl) << c.file;
    for (int i = 0; i < 40; ++i) {
      bool first = dlsym(dl, ZQ_TRADER_EXPORTS[i]) != nullptr;
      // Slots without a second name have a null entry, which is tested before dlsym gets it.
      bool second = ZQ_TRADER_ALTERNATIVES[i] && dlsym(dl, ZQ_TRADER_ALTERNATIVES[i]);
      // Slots 0 to 27 are required, except 23 in the variant without it; slots 28 to 39 follow the
      // optional flag. For RoroTraderMin.so slot 27 is wanted and slot 28 is not.
      bool want = i < 28 ? !(c.no23 && i == 23) : c.optional;
      // Slots 4 to 6 exist under one of two names. The checks demand exactly one, so a library
      // exporting both would fail as well.
      if (i >= 4 && i <= 6) {
        EXPECT_EQ(first, !c.alt) << c.file << " slot " << i;
        EXPECT_EQ(second, c.alt) << c.file << " slot " << i;
      } else {
        EXPECT_EQ(first, want) << c.file << " slot " << i;
      }
    }
    auto version = reinterpret_cast<ZqGetTraderDllVersion>(dlsym(dl, "GetTraderDllVersion"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version(), c.version) << c.file;
  }
  void* kernel = dlopen((std::string(ZQ_TRADER_DIR) + "/ZaVidezo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(kernel);
  EXPECT_TRUE(dlsym(kernel, "ZaVidezoPresent"));
}

TEST(TraderLocal, ServerNamesShortNameAndCloseToday) {
  Harness h;
  const auto& a = h.api();
  // These calls are answered without a login, so the test makes none.
  EXPECT_EQ(a.at<ZqGetServerCount>(3)(), 3);
  char name[256];
  // Server numbers start at 0, so 1 asks for the second of the three names.
  ASSERT_EQ(a.at<ZqGetServerName>(4)(1, name, 256), 0);
  EXPECT_STREQ(name, "模拟备站(联通)");
  char shortname[16];
  a.at<ZqGetShortNameOfTradeSystem>(2)(shortname);
  EXPECT_STREQ(shortname, "ZQSIM");
  std::string shfe = Harness::contract_record("SHFE", "cu1707"), dce = Harness::contract_record("DCE", "m1707");
  EXPECT_EQ(a.at<ZqProcessCloseToday>(25)(shfe.data()), 1);
  EXPECT_EQ(a.at<ZqProcessCloseToday>(25)(dce.data()), 0);
  EXPECT_EQ(a.at<ZqProcessCloseToday>(25)(""), 1);
  // An empty name below the count ends the list early.
  std::ofstream("RoroTrader.ini", std::ios::binary) << "[Servers]\r\nCount=5\r\nName0=A\r\nName1=B\r\nName2=\r\n";
  EXPECT_EQ(a.at<ZqGetServerName>(4)(2, name, 256), 0);
  EXPECT_STREQ(name, "");
}

}  // namespace
