/*
 * Describes fixed-size binary records as tables of named fields and reads or writes record bytes
 * through those tables. A Layout lists name, offset, width and type per field; check tests that
 * list for consistency and decode turns raw bytes into printable text. Rec works on one record's
 * buffer, looking up a field by name on each access and returning itself from the setters so that
 * calls chain. The tables in namespace L are constants, and L::all hands them out together for
 * code that walks over them.
 */
#include "zqfix/layout.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace zqfix {

// Scans the fields in order and returns a reference into this layout, valid as long as the layout
// lives. An unknown name throws instead of returning a default, so a misspelt field in a Rec call
// fails at once and writes no bytes.
const Field& Layout::at(std::string_view field) const {
  for (const Field& f : fields)
    if (field == f.name) return f;
  throw std::logic_error(std::string("no field ") + std::string(field) + " in " + name);
}

// Gives the width a numeric type must have. Text and bytes fall to the default and give 0, which
// check takes as "any width".
static uint32_t type_width(FT t) {
  switch (t) {
    case FT::u8: return 1;
    case FT::u16: case FT::i16: return 2;
    case FT::u32: case FT::i32: case FT::f32: return 4;
    case FT::f64: return 8;
    default: return 0;
  }
}

// Returns the first problem as text, or an empty string when the table is consistent. Fields must
// stand in ascending offset order, since each is compared with the end of the one before. Gaps
// pass: in PageView the contract ends at 6 and columns starts at 8. Unused bytes at the end of the
// record pass too.
std::string Layout::check() const {
  uint32_t end = 0;
  for (const Field& f : fields) {
    if (f.off < end) return std::string(name) + "." + f.name + " overlaps the field before it";
    uint32_t tw = type_width(f.type);
    if (tw && tw != f.width) return std::string(name) + "." + f.name + " width does not match its type";
    end = f.off + f.width;
    if (end > size) return std::string(name) + "." + f.name + " ends beyond the record";
  }
  return {};
}

std::map<std::string, std::string> Layout::decode(const uint8_t* p, size_t n) const {
  std::map<std::string, std::string> out;
  for (const Field& f : fields) {
    // Stops at the first field that does not fit, so a short buffer gives the fields before it.
    // Ids decoded from 52 bytes yields category to voldiv, because market_index would end at 53.
    if (f.off + f.width > n) break;
    const uint8_t* q = p + f.off;
    std::ostringstream os;
    switch (f.type) {
      // The cast makes the stream print a number; a plain uint8_t would come out as a character.
      case FT::u8: os << unsigned(q[0]); break;
      case FT::u16: os << get_u16(q); break;
      // The cast restores the sign after an unsigned read: bytes FF FF print as -1, not 65535.
      case FT::i16: os << int16_t(get_u16(q)); break;
      case FT::u32: os << get_u32(q); break;
      case FT::i32: os << int32_t(get_u32(q)); break;
      // Copied with memcpy because records are packed and a float may start at an unaligned
      // offset, such as volume at 50 in RealData. The bytes are taken in the host's order.
      case FT::f32: { float v; std::memcpy(&v, q, 4); os << v; break; }
      case FT::f64: { double v; std::memcpy(&v, q, 8); os << v; break; }
      case FT::text: os << get_text(q, f.width); break;
      case FT::bytes: os << to_hex(q, f.width); break;
    }
    // The map sorts by field name, so the record order is lost in the result.
    out[f.name] = os.str();
  }
  return out;
}

// Writes the value low byte first, as many bytes as the field is wide; higher bytes are dropped.
// 0x1234 in a u16 field becomes 34 12. The field's type is not looked at, and in a field wider
// than 8 bytes the rest keeps its content.
Rec& Rec::u(std::string_view name, uint64_t v) {
  const Field& f = l_->at(name);
  for (uint32_t k = 0; k < f.width && k < 8; ++k) b_[f.off + k] = uint8_t(v >> (8 * k));
  return *this;
}
// The conversion keeps the two's complement bits, so -2 in an i16 field is stored as FE FF and
// get_i reads it back as -2.
Rec& Rec::i(std::string_view name, int64_t v) { return u(name, uint64_t(v)); }
// The field's type picks the stored form: f32 narrows the double first, f64 keeps it whole. An
// integer, text or bytes field throws, as the bits of a float would be meaningless there.
Rec& Rec::fl(std::string_view name, double v) {
  const Field& f = l_->at(name);
  if (f.type == FT::f32) {
    float x = float(v);
    std::memcpy(&b_[f.off], &x, 4);
  } else if (f.type == FT::f64) {
    std::memcpy(&b_[f.off], &v, 8);
  } else {
    throw std::logic_error(std::string("not a float: ") + f.name);
  }
  return *this;
}
Rec& Rec::t(std::string_view name, std::string_view s) {
  const Field& f = l_->at(name);
  // Keeps at least one zero byte at the end: a 21-byte code field holds at most 20 bytes of text,
  // and longer text is cut.
  size_t n = s.size() < f.width ? s.size() : f.width - 1;
  // Clears the whole field first, so a shorter text leaves nothing of a longer one set earlier.
  std::memset(&b_[f.off], 0, f.width);
  std::memcpy(&b_[f.off], s.data(), n);
  return *this;
}
// Copies at most the field's width and, unlike t, leaves the bytes after a shorter input as they
// were. The source must hold the smaller of n and the width.
Rec& Rec::raw(std::string_view name, const void* p, size_t n) {
  const Field& f = l_->at(name);
  std::memcpy(&b_[f.off], p, n < f.width ? n : f.width);
  return *this;
}
// The inverse of u: joins up to 8 bytes, the lowest first, whatever the field's type.
uint64_t Rec::get_u(std::string_view name) const {
  const Field& f = l_->at(name);
  uint64_t v = 0;
  for (uint32_t k = 0; k < f.width && k < 8; ++k) v |= uint64_t(b_[f.off + k]) << (8 * k);
  return v;
}
int64_t Rec::get_i(std::string_view name) const {
  const Field& f = l_->at(name);
  uint64_t v = get_u(name);
  // Extends the sign of narrow fields. For a 2-byte field holding 0xFFFE, bit 15 is set, the bits
  // from 16 up are filled with ones and the result is -2. Width 8 is left out since it needs no
  // extension and a shift by 64 is undefined.
  if (f.width < 8 && (v >> (8 * f.width - 1)) & 1) v |= ~uint64_t(0) << (8 * f.width);
  return int64_t(v);
}
// The caller must name an f32 or f64 field: whatever is not f32 is read as eight bytes.
double Rec::get_f(std::string_view name) const {
  const Field& f = l_->at(name);
  if (f.type == FT::f32) {
    float x;
    std::memcpy(&x, &b_[f.off], 4);
    return x;
  }
  double x;
  std::memcpy(&x, &b_[f.off], 8);
  return x;
}
std::string Rec::get_t(std::string_view name) const {
  const Field& f = l_->at(name);
  return get_text(&b_[f.off], f.width);
}

namespace L {
using enum FT;

// The category table has room for 32 CategoryInfo records of 53 bytes: 32 x 53 = 1696, and 43 +
// 1696 = 1739, where the suffix begins. A change to the size of CategoryInfo must be carried over
// here.
const Layout MarketInfo{"MARKETINFO", 1743, {
    {"id", 0, 2, u16}, {"type", 2, 1, u8}, {"name", 3, 21, text}, {"short", 24, 11, text},
    {"capacity", 35, 2, u16}, {"categories", 37, 2, u16}, {"open", 39, 2, u16},
    {"close", 41, 2, u16}, {"category_table", 43, 32 * 53, bytes}, {"suffix", 1739, 4, text}}};

// Room for four sessions, stored as four starts followed by four ends and not as pairs: the end of
// session k lies 8 bytes after its start.
const Layout CategoryInfo{"CATEGORYINFO", 53, {
    {"type", 0, 1, u8}, {"name", 1, 21, text}, {"group", 22, 9, text}, {"sessions", 31, 1, u8},
    {"start0", 32, 2, u16}, {"start1", 34, 2, u16}, {"start2", 36, 2, u16}, {"start3", 38, 2, u16},
    {"end0", 40, 2, u16}, {"end1", 42, 2, u16}, {"end2", 44, 2, u16}, {"end3", 46, 2, u16},
    {"unnamed", 48, 1, u8}, {"elapsed", 49, 2, u16}, {"total", 51, 2, u16}}};

// The first 52 bytes, up to and including voldiv, are the code-table record; the two index fields
// follow it.
const Layout Ids{"IDS", 55, {
    {"category", 0, 1, u8}, {"unnamed", 1, 1, u8}, {"code", 2, 21, text}, {"name", 23, 21, text},
    {"scale", 44, 4, u32}, {"units", 48, 2, u16}, {"voldiv", 50, 2, u16},
    {"market_index", 52, 1, u8}, {"index", 53, 2, u16}}};

// The bids and asks are 80 bytes each: ten levels of a u32 price and a u32 volume, which levels()
// in market_files.cpp builds.
const Layout RealData{"REALDATA", 270, {
    {"prev_close", 0, 4, u32}, {"prev_settle", 4, 4, u32}, {"prev_oi", 8, 4, u32},
    {"open", 12, 4, u32}, {"unnamed16", 16, 4, bytes}, {"settle", 20, 4, u32},
    {"limit_up", 24, 4, u32}, {"limit_down", 28, 4, u32}, {"static3", 32, 6, bytes},
    {"high", 38, 4, u32}, {"low", 42, 4, u32}, {"last", 46, 4, u32}, {"volume", 50, 8, f64},
    {"oi", 58, 4, u32}, {"amount", 62, 8, f64}, {"last_volume", 70, 4, f32},
    {"fast_change", 74, 4, f32}, {"time", 78, 4, u32}, {"bids", 82, 80, bytes},
    {"asks", 162, 80, bytes}, {"average", 242, 4, u32}, {"volume_base", 246, 8, f64},
    {"activity", 254, 8, f64}, {"unnamed262", 262, 8, bytes}}};

const Layout FinanceData{"FINANCEDATA", 36, {
    {"net_assets", 0, 4, f32}, {"eps", 4, 4, f32}, {"expected_eps", 8, 4, f32},
    {"net_profit", 12, 4, f32}, {"total_shares", 16, 4, f32}, {"float_shares", 20, 4, f32},
    {"total_assets", 24, 4, f32}, {"total_debt", 28, 4, f32}, {"weight", 32, 4, f32}}};

const Layout NameTableHead{"NAMETABLE_HEAD", 14, {
    {"stamp", 0, 4, u32}, {"echo", 4, 2, u16}, {"market", 6, 2, u16}, {"first", 8, 2, u16},
    {"count", 10, 2, u16}, {"total", 12, 2, u16}}};

// PushLogin repeats these ten bytes at the same offsets, so the two tables must change together.
const Layout InfoHead{"InfoHead", 10, {
    {"tag", 0, 1, u8}, {"code", 1, 1, u8}, {"parts", 2, 1, u8}, {"part", 3, 1, u8},
    {"length", 4, 2, u16}, {"sequence", 6, 2, i16}, {"flags", 8, 1, u8}, {"reserved", 9, 1, u8}}};

const Layout Login3{"LOGIN_P1", 46, {
    {"user", 0, 16, text}, {"password", 16, 12, text}, {"one", 28, 2, u16},
    {"version", 30, 4, u32}, {"client", 34, 11, text}, {"zero", 45, 1, u8}}};

// The user field has the same 16 bytes as in Login3, but the password has 33 instead of 12.
// Through Rec::t that allows 32 characters here and 11 there.
const Layout Login4{"LOGIN_P2", 114, {
    {"broker", 0, 4, i32}, {"mac", 4, 20, text}, {"kind", 24, 1, u8}, {"user", 25, 16, text},
    {"password", 41, 33, text}, {"zero", 74, 30, bytes}, {"two", 104, 2, u16},
    {"version", 106, 4, u32}, {"eight", 110, 4, u32}}};

const Layout LoginReply{"LOGIN_REPLY", 31, {
    {"redirect", 0, 1, u8}, {"address", 1, 4, u32}, {"value1", 5, 4, u32}, {"session", 9, 4, u32},
    {"value2", 13, 2, u16}, {"value3", 15, 4, u32}, {"flags", 19, 1, u8}, {"zero", 20, 11, bytes}}};

const Layout NameHead61{"NAMEHEAD_61", 19, {
    {"market", 0, 2, u16}, {"state", 2, 1, u8}, {"date", 3, 4, u32}, {"time", 7, 4, u32},
    {"stamp", 11, 4, u32}, {"echo", 15, 2, u16}, {"total", 17, 2, u16}}};

const Layout Req34{"REQ_34", 6, {{"market", 0, 2, u16}, {"zero", 2, 4, bytes}}};

const Layout ExtNameRec{"EXTNAME_REC", 42, {{"code", 0, 21, text}, {"extname", 21, 21, text}}};

const Layout Req14{"REQ_14", 9, {
    {"one", 0, 1, u8}, {"market", 1, 2, u16}, {"date", 3, 4, u32}, {"zero", 7, 2, u16}}};

// The 32 bytes after the index have room for eight f32 values, one fewer than the nine of
// FinanceData.
const Layout FinanceWire{"FINANCE_WIRE", 34, {{"index", 0, 2, u16}, {"values", 2, 32, bytes}}};

const Layout Req121{"REQ_121", 28, {{"mode", 0, 1, u8}, {"param", 1, 4, u32}, {"zero", 5, 23, bytes}}};

const Layout BondInfo{"BondInfoRecord", 117, {
    {"market", 0, 2, i16}, {"code", 2, 21, text}, {"name", 23, 64, text}, {"issue", 87, 4, u32},
    {"value_date", 91, 4, u32}, {"maturity", 95, 4, u32}, {"term", 99, 4, f32},
    {"issue_price", 103, 4, f32}, {"face", 107, 4, f32}, {"coupon", 111, 4, f32},
    {"method", 115, 1, u8}, {"per_year", 116, 1, u8}}};

const Layout Req123{"REQ_123", 24, {{"mode", 0, 1, u8}, {"market", 1, 2, u16}, {"zero", 3, 21, bytes}}};

// The code field is 25 bytes wide here and 21 in BondInfo, so the start of one record cannot be
// copied to the other.
const Layout BondValue{"BondValueRecord", 59, {
    {"market", 0, 2, i16}, {"code", 2, 25, text}, {"v0", 27, 4, f32}, {"v1", 31, 4, f32},
    {"v2", 35, 4, f32}, {"v3", 39, 4, f32}, {"reserved", 43, 16, bytes}}};

const Layout Req206{"REQ_206", 48, {
    {"name", 0, 32, text}, {"size", 32, 4, u32}, {"stamp", 36, 4, u32}, {"offset", 40, 4, u32},
    {"max", 44, 4, u32}}};

// Name, size and stamp lie at the same offsets as in Req206. Head207 follows Req207 in the same
// way, with date and time in place of the stamp.
const Layout Head206{"HEAD_206", 48, {
    {"name", 0, 32, text}, {"size", 32, 4, u32}, {"stamp", 36, 4, u32}, {"zero", 40, 8, bytes}}};

const Layout Req207{"REQ_207", 60, {
    {"name", 0, 32, text}, {"size", 32, 4, u32}, {"date", 36, 4, u32}, {"time", 40, 4, u32},
    {"offset", 44, 4, u32}, {"max", 48, 4, u32}, {"broker", 52, 4, i32}, {"zero", 56, 4, bytes}}};

const Layout Head207{"HEAD_207", 60, {
    {"name", 0, 32, text}, {"size", 32, 4, u32}, {"date", 36, 4, u32}, {"time", 40, 4, u32},
    {"zero", 44, 16, bytes}}};

const Layout Req113{"REQ_113", 4, {{"head", 0, 4, u32}}};

const Layout Req114{"REQ_114", 9, {{"type", 0, 1, u8}, {"version", 1, 4, u32}, {"count", 5, 4, u32}}};

const Layout BlockTypeEntry{"BLOCKTYPE_ENTRY", 37, {{"type", 0, 1, u8}, {"name", 1, 36, text}}};

const Layout BlockIndexHead{"BLOCKINDEX_HEAD", 9, {
    {"type", 0, 1, u8}, {"version", 1, 4, u32}, {"count", 5, 4, u32}}};

const Layout BlockIndexEntry{"BLOCKINDEX_ENTRY", 25, {
    {"id", 0, 4, u32}, {"name", 4, 17, text}, {"version", 21, 4, u32}}};

const Layout BlockFileHead{"BLOCKFILE_HEAD", 7, {{"type", 0, 1, u8}, {"id", 1, 4, u32}, {"count", 5, 2, u16}}};

const Layout BlockMember{"BLOCK_MEMBER", 23, {{"market", 0, 2, u16}, {"code", 2, 21, text}}};

const Layout Req111Item{"REQ_111_ITEM", 7, {{"type", 0, 1, u8}, {"id", 1, 4, u32}, {"zero", 5, 2, u16}}};

const Layout AccountNotice{"ACCOUNT_NOTICE", 148, {
    {"session", 0, 4, u32}, {"zero", 4, 16, bytes}, {"text", 20, 128, text}}};

const Layout PushLogin{"PUSH_LOGIN", 96, {
    {"tag", 0, 1, u8}, {"code", 1, 1, u8}, {"parts", 2, 1, u8}, {"part", 3, 1, u8},
    {"length", 4, 2, u16}, {"sequence", 6, 2, i16}, {"flags", 8, 1, u8}, {"reserved", 9, 1, u8},
    {"one", 10, 2, u16}, {"session", 12, 4, u32}, {"user", 16, 16, text}, {"zero", 32, 64, bytes}}};

// The first 24 bytes are six int32 values from second up to year. TrendHead starts the same way,
// which lets corrupt_series change the date of both kinds with one piece of code.
const Layout TickHead{"TICK_HEAD", 28, {
    {"second", 0, 4, i32}, {"minute", 4, 4, i32}, {"hour", 8, 4, i32}, {"day", 12, 4, i32},
    {"month", 16, 4, i32}, {"year", 20, 4, i32}, {"count", 24, 4, u32}}};

const Layout Tick{"TICK", 21, {
    {"time", 0, 4, u32}, {"direction", 4, 1, u8}, {"price", 5, 4, i32}, {"volume", 9, 8, f64},
    {"oi", 17, 4, u32}}};

const Layout TrendHead{"TREND_HEAD", 49, {
    {"second", 0, 4, i32}, {"minute", 4, 4, i32}, {"hour", 8, 4, i32}, {"day", 12, 4, i32},
    {"month", 16, 4, i32}, {"year", 20, 4, i32}, {"format", 24, 1, u8}, {"prev_close", 25, 4, u32},
    {"prev_settle", 29, 4, u32}, {"prev_oi", 33, 4, u32}, {"side2", 37, 4, f32}, {"side1", 41, 4, f32},
    {"updates", 45, 4, u32}}};

const Layout Trend{"TREND", 56, {
    {"price", 0, 4, i32}, {"volume", 4, 8, f64}, {"oi", 12, 4, u32}, {"amount", 16, 8, f64},
    {"open", 24, 4, i32}, {"high", 28, 4, i32}, {"low", 32, 4, i32}, {"rest", 36, 4, f32},
    {"part", 40, 4, f32}, {"value2", 44, 2, u16}, {"value3", 46, 2, u16}, {"value1", 48, 4, i32},
    {"average", 52, 4, i32}}};

// Not a shortened Trend: the average comes second here, and rest and part are f64 where Trend has
// f32.
const Layout HisTrend{"HISTREND", 52, {
    {"price", 0, 4, i32}, {"average", 4, 4, i32}, {"oi", 8, 4, u32}, {"volume", 12, 8, f64},
    {"amount", 20, 8, f64}, {"value1", 28, 4, i32}, {"value2", 32, 2, u16}, {"value3", 34, 2, u16},
    {"rest", 36, 8, f64}, {"part", 44, 8, f64}}};

const Layout Kline{"KLINE_REC", 48, {
    {"time", 0, 4, u32}, {"close", 4, 4, i32}, {"open", 8, 4, i32}, {"high", 12, 4, i32},
    {"low", 16, 4, i32}, {"volume", 20, 8, f64}, {"oi", 28, 4, u32}, {"amount", 32, 4, f32},
    {"settle", 36, 4, i32}, {"reserved", 40, 8, bytes}}};

const Layout PageHead{"PAGE_HEAD", 76, {
    {"magic", 0, 8, bytes}, {"title", 8, 64, text}, {"body_length", 72, 4, i32}}};

const Layout PageNode{"PAGE_NODE", 20, {
    {"first", 0, 4, i32}, {"second", 4, 4, i32}, {"leaf", 8, 4, i32}, {"split", 12, 4, i32},
    {"share", 16, 4, f32}}};

// The view record (660 bytes) followed by the tabs' block identities (64 x 32) and the
// contract as "<market short name> <code>".
const Layout PageView{"PAGE_VIEW", 2740, {
    {"kind", 0, 2, i16}, {"contract", 2, 4, bytes}, {"columns", 8, 4, i32}, {"fixed_columns", 12, 4, i32},
    {"sort_field", 16, 4, i32}, {"column_fields", 20, 128, bytes}, {"tabs", 148, 4, i32},
    {"current_block", 152, 4, i32}, {"tab_blocks", 156, 128, bytes}, {"zoom_step", 392, 4, i32},
    {"kind_param", 396, 4, i32}, {"property", 528, 4, u32}, {"identities", 660, 2048, bytes},
    {"contract_text", 2708, 32, text}}};

// Several ranges have no field, for example 276 to 508 between column_fields and overlays. check
// accepts them, and decode does not show them.
const Layout PagePane{"PAGE_PANE", 6208, {
    {"tabs", 0, 4, i32}, {"current_block", 4, 4, i32}, {"tab_ids", 8, 128, bytes}, {"columns", 136, 4, i32},
    {"fixed_columns", 140, 4, i32}, {"sort_field", 144, 4, i32}, {"column_fields", 148, 128, bytes},
    {"overlays", 508, 32, bytes}, {"ref_lines", 544, 1536, bytes}, {"entries", 2080, 1792, bytes},
    {"property", 4152, 4, u32}, {"identities", 4160, 2048, bytes}}};

// The list is kept by hand: a new layout is seen by code that walks it only after its address is
// added here. The vector is built on the first call and holds pointers to the constants above, so
// nothing in it is owned.
const std::vector<const Layout*>& all() {
  static const std::vector<const Layout*> v = {
      &MarketInfo, &CategoryInfo, &Ids, &RealData, &FinanceData, &NameTableHead, &InfoHead,
      &Login3, &Login4, &LoginReply, &NameHead61, &Req34, &ExtNameRec, &Req14, &FinanceWire,
      &Req121, &BondInfo, &Req123, &BondValue, &Req206, &Head206, &Req207, &Head207, &Req113,
      &Req114, &BlockTypeEntry, &BlockIndexHead, &BlockIndexEntry, &BlockFileHead, &BlockMember,
      &Req111Item, &AccountNotice, &PushLogin, &TickHead, &Tick, &TrendHead, &Trend, &HisTrend, &Kline,
      &PageHead, &PageNode, &PageView, &PagePane};
  return v;
}
}  // namespace L
}  // namespace zqfix
