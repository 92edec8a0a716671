// The back end's record tables: every table is consistent, and golden byte strings of the
// trader records are checked by hand, field by field, at the offsets of the record layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zqsim/broker.h"

namespace {

using zqfix::Rec;
namespace TL = zqsim::TL;

// A hand-made record: zeros, then the given bytes at their offsets.
struct Golden {
  std::string b;
  explicit Golden(size_t n) : b(n, '\0') {}
  Golden& text(size_t off, const char* s) {
    std::memcpy(&b[off], s, std::strlen(s));
    return *this;
  }
  Golden& byte(size_t off, char c) {
    b[off] = c;
    return *this;
  }
  Golden& i32(size_t off, int32_t v) {
    for (int k = 0; k < 4; ++k) b[off + k] = char(uint32_t(v) >> (8 * k));
    return *this;
  }
  Golden& f64(size_t off, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) b[off + k] = char(u >> (8 * k));
    return *this;
  }
};
std::string bytes(const Rec& r) { return std::string(r.bytes().begin(), r.bytes().end()); }

TEST(TraderRecords, TablesAreConsistentAndSized) {
  struct {
    const zqfix::Layout* l;
    uint32_t size;
  } sizes[] = {{&TL::Order, 240},       {&TL::Instrument, 192},   {&TL::Trade, 120},      {&TL::ExecOrder, 192},
               {&TL::TransferBank, 93}, {&TL::PositionHead, 64},  {&TL::MaxVolume, 40},   {&TL::Cfmmc, 52},
               {&TL::LoginHead, 32},    {&TL::ContractInfo, 240}, {&TL::TradingAccount, 256}};
  for (auto& s : sizes) {
    EXPECT_EQ(s.l->size, s.size) << s.l->name;
    EXPECT_EQ(s.l->check(), "") << s.l->name;
  }
  EXPECT_EQ(TL::TradingAccount.at("available").off, 88u);
  EXPECT_EQ(TL::TradingAccount.at("withdrawable").off, 112u);
}

TEST(TraderRecords, GoldenOrderTradeInstrumentExec) {
  Rec o(TL::Order);
  o.t("exchange", "SHFE").t("code", "cu1707").t("remark", "已申报，未成交").t("ref", "12").u("dir", '0');
  o.u("offset", '3').u("hedge", '1').t("sysid", "100001").u("submit", '3').u("status", '1').u("ptype", '2');
  o.fl("price", 46010).i("volume", 5).i("traded", 2).i("left", 3).t("insert_time", "10:00:00");
  o.t("cancel_time", "10:01:02").t("trade_id", "7");
  Golden go(240);
  go.text(0, "SHFE").text(8, "cu1707").text(64, "已申报，未成交").text(128, "12").byte(141, '0').byte(142, '3');
  go.byte(143, '1').text(144, "100001").byte(165, '3').byte(166, '1').byte(167, '2').f64(168, 46010).i32(176, 5);
  go.i32(180, 2).i32(184, 3).text(196, "10:00:00").text(205, "10:01:02").text(214, "7");
  EXPECT_EQ(bytes(o), go.b);

  Rec t(TL::Trade);
  t.t("code", "m1707").t("ref", "3").t("trade_id", "9").u("dir", '1').t("sysid", "100002").u("offset", '1');
  t.u("hedge", '3').fl("price", 2741).i("volume", 4).t("time", "13:30:01");
  Golden gt(120);
  gt.text(0, "m1707").text(32, "3").text(45, "9").byte(66, '1').text(67, "100002").byte(88, '1').byte(89, '3');
  gt.f64(96, 2741).i32(104, 4).text(108, "13:30:01");
  EXPECT_EQ(bytes(t), gt.b);

  Rec i(TL::Instrument);
  i.t("exchange", "DCE").t("code", "m1707-C-2800").t("name", "豆粕").t("product", "m_opt").t("underlying", "m1707");
  i.u("class", '2').u("option_type", '1').u("trading", '1').i("multiplier", 10).i("delivery_year", 2017);
  i.i("delivery_month", 7).i("max_market", 500).i("min_market", 1).i("max_limit", 1000).i("min_limit", 1);
  i.fl("tick", 0.5).fl("strike", 2800).fl("underlying_multiple", 1);
  Golden gi(192);
  gi.text(0, "DCE").text(8, "m1707-C-2800").text(40, "豆粕").text(72, "m_opt").text(104, "m1707").byte(136, '2');
  gi.byte(137, '1').byte(138, '1').i32(140, 10).i32(144, 2017).i32(148, 7).i32(152, 500).i32(156, 1);
  gi.i32(160, 1000).i32(164, 1).f64(168, 0.5).f64(176, 2800).f64(184, 1);
  EXPECT_EQ(bytes(i), gi.b);

  Rec e(TL::ExecOrder);
  e.t("code", "cu1707C46000").t("ref", "4").t("remark", "没有执行").u("hedge", '1').u("result", 'n');
  e.t("time", "10:20:30").t("cancel_time", "").u("number", 4).i("volume", 2);
  Golden ge(192);
  ge.text(8, "cu1707C46000").text(40, "4").text(56, "没有执行").byte(121, '1').byte(124, 'n').text(128, "10:20:30");
  ge.i32(168, 4).i32(172, 2);
  EXPECT_EQ(bytes(e), ge.b);
}

TEST(TraderRecords, GoldenBankPositionMaxVolume) {
  Rec b(TL::TransferBank);
  b.t("bank_id", "1").t("second_id", "0001").t("name", "工商银行").t("account", "6222020200112233445").t("extra", "RMB");
  Golden gb(93);
  gb.text(0, "1").text(4, "0001").text(9, "工商银行").text(57, "6222020200112233445").text(89, "RMB");
  EXPECT_EQ(bytes(b), gb.b);

  Rec p(TL::PositionHead);
  p.t("code", "IF1707").u("dir", '3').u("hedge", '1').u("price_mode", 2).i("volume", 1).fl("open_value", 3550);
  p.fl("holding_value", -6000).fl("ref_price", 3570);
  Golden gp(64);
  gp.text(0, "IF1707").byte(32, '3').byte(33, '1').byte(34, 2).i32(36, 1).f64(40, 3550).f64(48, -6000).f64(56, 3570);
  EXPECT_EQ(bytes(p), gp.b);

  Rec m(TL::MaxVolume);
  m.t("code", "cu1707").u("dir", '0').u("offset", '3').u("hedge", '1').i("volume", 7);
  Golden gm(40);
  gm.text(0, "cu1707").byte(32, '0').byte(33, '3').byte(34, '1').i32(36, 7);
  EXPECT_EQ(bytes(m), gm.b);
}

}  // namespace
