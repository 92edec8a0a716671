// The back end's record tables: every table is consistent, and golden byte strings of the
// trader records are checked by hand, field by field, at the offsets of the record layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trade/traderrecords.h"
#include "zqsim/broker.h"

namespace {

using zqfix::Rec;
namespace TL = zqsim::TL;

// A hand-made record: zeros, then the given bytes at their offsets.
struct Golden {
  // The expected image, as long as the record itself. Bytes that no setter touches stay zero, so
  // comparing the whole string also proves that padding, reserved bytes and unset fields of the
  // real record are zero.
  std::string b;
  explicit Golden(size_t n) : b(n, '\0') {}
  // Copies only the characters of s, without the terminating NUL; the NUL a reader would find
  // comes from the zero fill. The length is counted in bytes, so a Chinese text takes more room
  // than its character count. Nothing checks the range: off plus the length of s must stay within
  // b, and a shorter text written over a longer one would leave the old tail behind.
  Golden& text(size_t off, const char* s) {
    std::memcpy(&b[off], s, std::strlen(s));
    return *this;
  }
  // Serves both character codes such as '0' and small raw numbers such as 2. The offset must be
  // below the record size, as operator[] does not check it.
  Golden& byte(size_t off, char c) {
    b[off] = c;
    return *this;
  }
  // Writes the value low byte first by shifting, so the expected bytes are the same on a host of
  // either byte order. The cast to uint32_t keeps the shift well defined for negative values.
  // Example: 1000 is 0x3E8 and gives E8 03 00 00.
  Golden& i32(size_t off, int32_t v) {
    for (int k = 0; k < 4; ++k) b[off + k] = char(uint32_t(v) >> (8 * k));
    return *this;
  }
  Golden& f64(size_t off, double v) {
    uint64_t u;
    // The bit pattern is copied out with memcpy because reading a double through an integer
    // pointer would break the aliasing rules. It is then laid down low byte first, as in i32.
    // Example: 0.5 is 0x3FE0000000000000, so six zero bytes come first, then E0 and 3F.
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) b[off + k] = char(u >> (8 * k));
    return *this;
  }
};
// Building the string from a range keeps embedded NULs, so EXPECT_EQ compares the full length and
// every byte. The two ends come from separate calls, so bytes() has to hand out the same storage
// each time.
std::string bytes(const Rec& r) { return std::string(r.bytes().begin(), r.bytes().end()); }

TEST(TraderRecords, TablesAreConsistentAndSized) {
  struct {
    // Points at the shared table; the size beside it is a literal written by hand, so that a field
    // added to or dropped from a table shows up here as a changed record length.
    const zqfix::Layout* l;
    uint32_t size;
  } sizes[] = {{&TL::Order, 240},       {&TL::Instrument, 192},   {&TL::Trade, 120},      {&TL::ExecOrder, 192},
               {&TL::TransferBank, 93}, {&TL::PositionHead, 64},  {&TL::MaxVolume, 40},   {&TL::Cfmmc, 52},
               {&TL::LoginHead, 32},    {&TL::ContractInfo, 240}, {&TL::TradingAccount, 256}};
  // EXPECT rather than ASSERT lets the loop go on after a failure, so one run reports each table
  // that is off, labelled with its name.
  for (auto& s : sizes) {
    EXPECT_EQ(s.l->size, s.size) << s.l->name;
    // An empty string is the passing result of check(); on a failure gtest prints the returned
    // text next to the table's name.
    EXPECT_EQ(s.l->check(), "") << s.l->name;
  }
  // This record has no golden bytes below, so its two offsets are pinned as literals. The
  // cross-check further down compares them with the terminal's struct only, and would still pass
  // if both sides moved together.
  EXPECT_EQ(TL::TradingAccount.at("available").off, 88u);
  EXPECT_EQ(TL::TradingAccount.at("withdrawable").off, 112u);
}

TEST(TraderRecords, GoldenOrderTradeInstrumentExec) {
  // Fields are set by name and in no particular order; the layout alone decides where each lands.
  // Those left out here, such as "carried40" and "queue_tick", must come out as zeros.
  Rec o(TL::Order);
  o.t("exchange", "SHFE").t("code", "cu1707").t("remark", "已申报，未成交").t("ref", "12").u("dir", '0');
  o.u("offset", '3').u("hedge", '1').t("sysid", "100001").u("submit", '3').u("status", '1').u("ptype", '2');
  o.fl("price", 46010).i("volume", 5).i("traded", 2).i("left", 3).t("insert_time", "10:00:00");
  o.t("cancel_time", "10:01:02").t("trade_id", "7");
  Golden go(240);
  // The remark is given as the same literal on both sides, so the record has to store text byte
  // for byte, without converting its encoding.
  go.text(0, "SHFE").text(8, "cu1707").text(64, "已申报，未成交").text(128, "12").byte(141, '0').byte(142, '3');
  go.byte(143, '1').text(144, "100001").byte(165, '3').byte(166, '1').byte(167, '2').f64(168, 46010).i32(176, 5);
  // The times show how tightly the text fields are packed: "10:00:00" fills 196 to 203, byte 204
  // is its NUL, and the next time starts at 205. In the same way 205 plus 9 gives 214 for the
  // trade id.
  go.i32(180, 2).i32(184, 3).text(196, "10:00:00").text(205, "10:01:02").text(214, "7");
  EXPECT_EQ(bytes(o), go.b);

  Rec t(TL::Trade);
  t.t("code", "m1707").t("ref", "3").t("trade_id", "9").u("dir", '1').t("sysid", "100002").u("offset", '1');
  t.u("hedge", '3').fl("price", 2741).i("volume", 4).t("time", "13:30:01");
  Golden gt(120);
  // The direction byte at 66 is directly followed by the system id at 67, so text fields are not
  // aligned. Bytes 90 to 95 are reserved and stay zero, which brings the price to 96, a multiple
  // of 8.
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
  // The three one-byte codes sit side by side at 136 to 138, and byte 139 stays zero ahead of the
  // first integer at 140. The limit-order maximum (1000) comes before the market-order maximum
  // (500), the reverse of the order in which they were set above.
  gi.byte(137, '1').byte(138, '1').i32(140, 10).i32(144, 1000).i32(148, 500).i32(152, 2017).i32(156, 7);
  gi.i32(160, 1).i32(164, 1).f64(168, 0.5).f64(176, 2800).f64(184, 1);
  EXPECT_EQ(bytes(i), gi.b);

  Rec e(TL::ExecOrder);
  e.t("code", "cu1707C46000").t("ref", "4").t("remark", "没有执行").u("hedge", '1').u("result", 'n');
  // An empty text has to leave its field all zero, since the golden record has no entry for
  // "cancel_time". The setter u follows the width of the field: "hedge" takes one byte, while
  // "number" is expected as four bytes at 168.
  e.t("time", "10:20:30").t("cancel_time", "").u("number", 4).i("volume", 2);
  Golden ge(192);
  // The exchange is never set, so the first eight bytes stay zero and the golden record starts
  // with the code at 8. Bytes 122 and 123, the action and the side, are left zero as well.
  ge.text(8, "cu1707C46000").text(40, "4").text(56, "没有执行").byte(121, '1').byte(124, 'n').text(128, "10:20:30");
  ge.i32(168, 4).i32(172, 2);
  EXPECT_EQ(bytes(e), ge.b);
}

TEST(TraderRecords, GoldenBankPositionMaxVolume) {
  Rec b(TL::TransferBank);
  b.t("bank_id", "1").t("second_id", "0001").t("name", "工商银行").t("account", "6222020200112233445").t("extra", "RMB");
  Golden gb(93);
  // A record of text only, with an odd length and no padding: "RMB" takes 89 to 91 and its NUL is
  // byte 92, the last of the 93.
  gb.text(0, "1").text(4, "0001").text(9, "工商银行").text(57, "6222020200112233445").text(89, "RMB");
  EXPECT_EQ(bytes(b), gb.b);

  Rec p(TL::PositionHead);
  // The direction and the hedge flag are character codes, but the price mode is the plain number
  // 2, so byte 34 must be 0x02 and not 0x32.
  p.t("code", "IF1707").u("dir", '3').u("hedge", '1').u("price_mode", 2).i("volume", 1).fl("open_value", 3550);
  // The negative value brings the sign bit into play: -6000 is 0xC0B7700000000000, so the last
  // byte of the field, at 55, is C0.
  p.fl("holding_value", -6000).fl("ref_price", 3570);
  Golden gp(64);
  gp.text(0, "IF1707").byte(32, '3').byte(33, '1').byte(34, 2).i32(36, 1).f64(40, 3550).f64(48, -6000).f64(56, 3570);
  EXPECT_EQ(bytes(p), gp.b);

  Rec m(TL::MaxVolume);
  m.t("code", "cu1707").u("dir", '0').u("offset", '3').u("hedge", '1').i("volume", 7);
  Golden gm(40);
  // Much like the position record, but the offset code stands at 33 and pushes the hedge flag to
  // 34, where the position record has its price mode.
  gm.text(0, "cu1707").byte(32, '0').byte(33, '3').byte(34, '1').i32(36, 7);
  EXPECT_EQ(bytes(m), gm.b);
}


// The back end's offset tables against the terminal's own trader records: where the terminal
// names a field, both agree on its offset and width; the back end's record is at least as long
// as the part the terminal reads (the funds and bank-balance records carry more behind it).
struct TraderField {
  const zqfix::Layout* layout;
  // The back end's name for the field, looked up in the layout at run time; the terminal's member
  // name appears only in the macro call.
  const char* field;
  size_t offset, width;
};
// Takes the offset and width from the terminal's struct at compile time, so a change in that
// struct reaches the test without editing any number. The first argument is the bare table name,
// which the macro qualifies with TL.
#define TERMINAL_FIELD(layout, name, type, member) \
  TraderField { &TL::layout, name, offsetof(type, member), sizeof(type::member) }
// For fields that the terminal keeps together in one array while the back end names each element.
// Example: element 2 of Ints144 lies at 144 + 2 * 4 = 152, which is the delivery year.
#define TERMINAL_ELEMENT(layout, name, type, member, k) \
  TraderField { &TL::layout, name, offsetof(type, member) + (k) * sizeof(type::member[0]), sizeof(type::member[0]) }

TEST(TraderRecordsCrossCheck, SizesAgreeWithTheTerminalsRecords) {
  const struct {
    const zqfix::Layout* l;
    size_t terminal;
    // True demands equal sizes; false only requires the back end's record not to be shorter. The
    // login record counts as exact although its table covers just the front of the terminal's
    // struct, because it is measured up to NoticePath.
    bool exact;
  } sizes[] = {{&TL::Order, sizeof(CZorqOrderField), true},
               {&TL::Instrument, sizeof(CZorqInstrumentField), true},
               {&TL::Trade, sizeof(CZorqTradeField), true},
               {&TL::ExecOrder, sizeof(CZorqExecOrderField), true},
               {&TL::TransferBank, sizeof(CZorqTransferBankField), true},
               {&TL::PositionHead, sizeof(CZorqInvestorPositionField), true},
               {&TL::MaxVolume, sizeof(CZorqMaxOrderVolumeField), true},
               {&TL::Cfmmc, sizeof(CZorqCFMMCField), true},
               {&TL::ContractInfo, sizeof(CContractInfo), true},
               {&TL::LoginHead, offsetof(CZorqLoginField, NoticePath), true},
               {&TL::TradingAccount, sizeof(CZorqTradingAccountField), false},
               {&TL::BankBalance, sizeof(CZorqBankBalanceField), false}};
  for (auto& s : sizes) {
    if (s.exact) EXPECT_EQ(s.l->size, s.terminal) << s.l->name;
    else EXPECT_GE(s.l->size, s.terminal) << s.l->name;
  }
}

// Fields are paired by position, not by matching names: "name" is held against Unused40 and
// "product" against Text72. The list is kept by hand, so a field added to a layout is compared
// only once it has a line here.
TEST(TraderRecordsCrossCheck, FieldsAgreeWithTheTerminalsRecords) {
  const TraderField cases[] = {
      TERMINAL_FIELD(Order, "exchange", CZorqOrderField, ExchangeID),
      TERMINAL_FIELD(Order, "code", CZorqOrderField, InstrumentID),
      TERMINAL_FIELD(Order, "carried40", CZorqOrderField, Carried40),
      TERMINAL_FIELD(Order, "carried48", CZorqOrderField, Carried48),
      TERMINAL_FIELD(Order, "remark", CZorqOrderField, Remark),
      TERMINAL_FIELD(Order, "ref", CZorqOrderField, OrderRef),
      TERMINAL_FIELD(Order, "dir", CZorqOrderField, Direction),
      TERMINAL_FIELD(Order, "offset", CZorqOrderField, Offset),
      TERMINAL_FIELD(Order, "hedge", CZorqOrderField, HedgeFlag),
      TERMINAL_FIELD(Order, "sysid", CZorqOrderField, OrderSysID),
      TERMINAL_FIELD(Order, "submit", CZorqOrderField, SubmitStatus),
      TERMINAL_FIELD(Order, "status", CZorqOrderField, OrderStatus),
      TERMINAL_FIELD(Order, "ptype", CZorqOrderField, PriceType),
      TERMINAL_FIELD(Order, "price", CZorqOrderField, LimitPrice),
      TERMINAL_FIELD(Order, "volume", CZorqOrderField, Volume),
      TERMINAL_FIELD(Order, "traded", CZorqOrderField, VolumeTraded),
      TERMINAL_FIELD(Order, "left", CZorqOrderField, VolumeLeft),
      TERMINAL_FIELD(Order, "queue_tick", CZorqOrderField, QueueTick),
      TERMINAL_FIELD(Order, "carried192", CZorqOrderField, Carried192),
      TERMINAL_FIELD(Order, "insert_time", CZorqOrderField, InsertTime),
      TERMINAL_FIELD(Order, "cancel_time", CZorqOrderField, CancelTime),
      TERMINAL_FIELD(Order, "trade_id", CZorqOrderField, TradeID),
      TERMINAL_FIELD(Order, "reserved", CZorqOrderField, Reserved235),
      TERMINAL_FIELD(Instrument, "exchange", CZorqInstrumentField, ExchangeID),
      TERMINAL_FIELD(Instrument, "code", CZorqInstrumentField, InstrumentID),
      TERMINAL_FIELD(Instrument, "name", CZorqInstrumentField, Unused40),
      TERMINAL_FIELD(Instrument, "product", CZorqInstrumentField, Text72),
      TERMINAL_FIELD(Instrument, "underlying", CZorqInstrumentField, Text104),
      TERMINAL_ELEMENT(Instrument, "class", CZorqInstrumentField, Codes136, 0),
      TERMINAL_ELEMENT(Instrument, "option_type", CZorqInstrumentField, Codes136, 1),
      TERMINAL_ELEMENT(Instrument, "trading", CZorqInstrumentField, Codes136, 2),
      TERMINAL_FIELD(Instrument, "reserved", CZorqInstrumentField, Reserved139),
      TERMINAL_FIELD(Instrument, "multiplier", CZorqInstrumentField, Multiplier),
      TERMINAL_ELEMENT(Instrument, "max_limit", CZorqInstrumentField, Ints144, 0),
      TERMINAL_ELEMENT(Instrument, "max_market", CZorqInstrumentField, Ints144, 1),
      TERMINAL_ELEMENT(Instrument, "delivery_year", CZorqInstrumentField, Ints144, 2),
      TERMINAL_ELEMENT(Instrument, "delivery_month", CZorqInstrumentField, Ints144, 3),
      TERMINAL_ELEMENT(Instrument, "min_market", CZorqInstrumentField, Ints144, 4),
      TERMINAL_ELEMENT(Instrument, "min_limit", CZorqInstrumentField, Ints144, 5),
      TERMINAL_FIELD(Instrument, "tick", CZorqInstrumentField, PriceTick),
      TERMINAL_FIELD(Instrument, "strike", CZorqInstrumentField, Double176),
      TERMINAL_FIELD(Instrument, "underlying_multiple", CZorqInstrumentField, Double184),
      TERMINAL_FIELD(Trade, "code", CZorqTradeField, InstrumentID),
      TERMINAL_FIELD(Trade, "ref", CZorqTradeField, OrderRef),
      TERMINAL_FIELD(Trade, "trade_id", CZorqTradeField, TradeID),
      TERMINAL_FIELD(Trade, "dir", CZorqTradeField, Direction),
      TERMINAL_FIELD(Trade, "sysid", CZorqTradeField, OrderSysID),
      TERMINAL_FIELD(Trade, "offset", CZorqTradeField, Offset),
      TERMINAL_FIELD(Trade, "hedge", CZorqTradeField, HedgeFlag),
      TERMINAL_FIELD(Trade, "reserved90", CZorqTradeField, Reserved90),
      TERMINAL_FIELD(Trade, "price", CZorqTradeField, Price),
      TERMINAL_FIELD(Trade, "volume", CZorqTradeField, Volume),
      TERMINAL_FIELD(Trade, "time", CZorqTradeField, TradeTime),
      TERMINAL_FIELD(Trade, "reserved117", CZorqTradeField, Reserved117),
      TERMINAL_FIELD(ExecOrder, "exchange", CZorqExecOrderField, Carried0),
      TERMINAL_FIELD(ExecOrder, "code", CZorqExecOrderField, InstrumentID),
      TERMINAL_FIELD(ExecOrder, "ref", CZorqExecOrderField, ExecRef),
      TERMINAL_FIELD(ExecOrder, "remark", CZorqExecOrderField, Remark),
      TERMINAL_FIELD(ExecOrder, "hedge", CZorqExecOrderField, HedgeFlag),
      TERMINAL_ELEMENT(ExecOrder, "action", CZorqExecOrderField, Carried122, 0),
      TERMINAL_ELEMENT(ExecOrder, "side", CZorqExecOrderField, Carried122, 1),
      TERMINAL_FIELD(ExecOrder, "result", CZorqExecOrderField, Result),
      TERMINAL_FIELD(ExecOrder, "carried125", CZorqExecOrderField, Carried125),
      TERMINAL_FIELD(ExecOrder, "time", CZorqExecOrderField, ExecTime),
      TERMINAL_FIELD(ExecOrder, "cancel_time", CZorqExecOrderField, CancelTime),
      TERMINAL_FIELD(ExecOrder, "carried146", CZorqExecOrderField, Carried146),
      TERMINAL_FIELD(ExecOrder, "number", CZorqExecOrderField, OrderNumber),
      TERMINAL_FIELD(ExecOrder, "volume", CZorqExecOrderField, Volume),
      TERMINAL_FIELD(ExecOrder, "carried176", CZorqExecOrderField, Carried176),
      TERMINAL_FIELD(TransferBank, "bank_id", CZorqTransferBankField, BankID),
      TERMINAL_FIELD(TransferBank, "second_id", CZorqTransferBankField, SecondID),
      TERMINAL_FIELD(TransferBank, "name", CZorqTransferBankField, BankName),
      TERMINAL_FIELD(TransferBank, "account", CZorqTransferBankField, BankAccount),
      TERMINAL_FIELD(TransferBank, "extra", CZorqTransferBankField, Extra),
      TERMINAL_FIELD(PositionHead, "code", CZorqInvestorPositionField, InstrumentID),
      TERMINAL_FIELD(PositionHead, "dir", CZorqInvestorPositionField, PosiDirection),
      TERMINAL_FIELD(PositionHead, "hedge", CZorqInvestorPositionField, HedgeFlag),
      TERMINAL_FIELD(PositionHead, "price_mode", CZorqInvestorPositionField, PriceMode),
      TERMINAL_FIELD(PositionHead, "reserved", CZorqInvestorPositionField, Reserved35),
      TERMINAL_FIELD(PositionHead, "volume", CZorqInvestorPositionField, Volume),
      TERMINAL_FIELD(PositionHead, "open_value", CZorqInvestorPositionField, OpenValue),
      TERMINAL_FIELD(PositionHead, "holding_value", CZorqInvestorPositionField, HoldingValue),
      TERMINAL_FIELD(PositionHead, "ref_price", CZorqInvestorPositionField, ReferencePrice),
      TERMINAL_FIELD(MaxVolume, "code", CZorqMaxOrderVolumeField, InstrumentID),
      TERMINAL_FIELD(MaxVolume, "dir", CZorqMaxOrderVolumeField, Direction),
      TERMINAL_FIELD(MaxVolume, "offset", CZorqMaxOrderVolumeField, Offset),
      TERMINAL_FIELD(MaxVolume, "hedge", CZorqMaxOrderVolumeField, HedgeFlag),
      TERMINAL_FIELD(MaxVolume, "reserved", CZorqMaxOrderVolumeField, Reserved35),
      TERMINAL_FIELD(MaxVolume, "volume", CZorqMaxOrderVolumeField, Volume),
      TERMINAL_FIELD(TradingAccount, "available", CZorqTradingAccountField, Available),
      TERMINAL_FIELD(TradingAccount, "withdrawable", CZorqTradingAccountField, Withdrawable),
      TERMINAL_FIELD(LoginHead, "settlement_flag", CZorqLoginField, SettlementFlag),
      TERMINAL_FIELD(LoginHead, "confirmed_flag", CZorqLoginField, ConfirmedFlag),
      TERMINAL_FIELD(BankBalance, "balance", CZorqBankBalanceField, Balance),
      TERMINAL_FIELD(ContractInfo, "exchange", CContractInfo, ExchangeID),
      TERMINAL_FIELD(ContractInfo, "code", CContractInfo, InstrumentID),
      TERMINAL_FIELD(ContractInfo, "product", CContractInfo, Text40),
      TERMINAL_FIELD(ContractInfo, "underlying", CContractInfo, Text72),
      TERMINAL_FIELD(ContractInfo, "codes", CContractInfo, Codes104),
      TERMINAL_FIELD(ContractInfo, "reserved107", CContractInfo, Reserved107),
      TERMINAL_FIELD(ContractInfo, "multiplier", CContractInfo, Multiplier),
      TERMINAL_FIELD(ContractInfo, "ints", CContractInfo, Ints112),
      TERMINAL_FIELD(ContractInfo, "tick", CContractInfo, PriceTick),
      TERMINAL_FIELD(ContractInfo, "strike", CContractInfo, Double144),
      TERMINAL_FIELD(ContractInfo, "underlying_multiple", CContractInfo, Double152),
  };
  for (const TraderField& c : cases) {
    // Adds a label such as "Order.price" to any failure in this pass of the loop; without it the
    // message would show two bare numbers. The label goes away at the end of each pass.
    SCOPED_TRACE(std::string(c.layout->name) + "." + c.field);
    const zqfix::Field& f = c.layout->at(c.field);
    EXPECT_EQ(f.off, c.offset);
    EXPECT_EQ(f.width, c.width);
  }
  // The CFMMC record: the terminal hands on 13 words unchanged; the back end's fields fill them.
  EXPECT_EQ(TL::Cfmmc.fields.back().off + TL::Cfmmc.fields.back().width, sizeof(CZorqCFMMCField));
  // The contract-table record's tail (160 on) is the terminal's own: the back end only carries it.
  EXPECT_EQ(TL::ContractInfo.at("rest").off, offsetof(CContractInfo, DefVol));
  // The tail has to reach exactly to the end of the terminal's struct, trailing padding included:
  // with a size of 240 and a start at 160 that makes 80 bytes.
  EXPECT_EQ(TL::ContractInfo.at("rest").width, sizeof(CContractInfo) - offsetof(CContractInfo, DefVol));
}

}  // namespace
#undef TERMINAL_ELEMENT
#undef TERMINAL_FIELD
