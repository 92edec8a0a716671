// Record layouts as offset tables, and records encoded field by field into zeroed buffers.
// Every binary record that the simulator writes or checks is described here once, from the
// record descriptions of the terminal's files and protocol, independently of the terminal's
// own structs.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zqfix/bytes.h"

namespace zqfix {

enum class FT { u8, u16, i16, u32, i32, f32, f64, text, bytes };

struct Field {
  const char* name;
  uint32_t off;
  uint32_t width;
  FT type;
};

struct Layout {
  const char* name;
  uint32_t size;
  std::vector<Field> fields;
  const Field& at(std::string_view field) const;
  // Fields inside the record, in ascending order, without overlaps, widths matching types.
  std::string check() const;
  // "name=value" for every field (recorder, dumps).
  std::map<std::string, std::string> decode(const uint8_t* p, size_t n) const;
};

class Rec {
 public:
  explicit Rec(const Layout& l) : l_(&l), b_(l.size, 0) {}
  Rec(const Layout& l, const uint8_t* p) : l_(&l), b_(p, p + l.size) {}
  Rec& u(std::string_view f, uint64_t v);
  Rec& i(std::string_view f, int64_t v);
  Rec& fl(std::string_view f, double v);
  Rec& t(std::string_view f, std::string_view s);
  Rec& raw(std::string_view f, const void* p, size_t n);
  uint64_t get_u(std::string_view f) const;
  int64_t get_i(std::string_view f) const;
  double get_f(std::string_view f) const;
  std::string get_t(std::string_view f) const;
  const Bytes& bytes() const { return b_; }
  uint8_t* data() { return b_.data(); }

 private:
  const Layout* l_;
  Bytes b_;
};

// Record families (sizes are those of the files and the wire).
namespace L {
extern const Layout MarketInfo;  // 1,743 (mkinfo.cfg record)
extern const Layout CategoryInfo;  // 53
extern const Layout Ids;  // 55 (nametbl record; the first 52 bytes are a code-table record)
extern const Layout RealData;  // 270 (real.zq record)
extern const Layout FinanceData;  // 36 (Finance.zq record)
extern const Layout NameTableHead;  // 14 (ntblhead file; also the code-table part head and request)
extern const Layout InfoHead;  // 10
extern const Layout Login3;  // 46
extern const Layout Login4;  // 114
extern const Layout LoginReply;  // 31 (fixed part of an acceptance)
extern const Layout NameHead61;  // 19
extern const Layout Req34;  // 6
extern const Layout ExtNameRec;  // 42
extern const Layout Req14;  // 9
extern const Layout FinanceWire;  // 34
extern const Layout Req121;  // 28
extern const Layout BondInfo;  // 117
extern const Layout Req123;  // 24
extern const Layout BondValue;  // 59
extern const Layout Req206;  // 48
extern const Layout Head206;  // 48
extern const Layout Req207;  // 60
extern const Layout Head207;  // 60
extern const Layout Req113;  // 4
extern const Layout Req114;  // 9
extern const Layout BlockTypeEntry;  // 37
extern const Layout BlockIndexHead;  // 9
extern const Layout BlockIndexEntry;  // 25
extern const Layout BlockFileHead;  // 7
extern const Layout BlockMember;  // 23
extern const Layout Req111Item;  // 7
extern const Layout AccountNotice;  // 148
extern const Layout PushLogin;  // 96
extern const Layout TickHead;  // 28 (.tk1 and .nt2 header)
extern const Layout Tick;  // 21 (tick file record)
extern const Layout TrendHead;  // 49 (.tr4 and .ot4 header)
extern const Layout Trend;  // 56 (.tr4 record)
extern const Layout HisTrend;  // 52 (.ot4 record)
extern const Layout Kline;  // 48 (bar file record)
extern const Layout PageHead;  // 76 (.ppg page file header)
extern const Layout PageNode;  // 20 (a node of the page's split tree)
extern const Layout PageView;  // 2,740 (a leaf's stored view record, version 17)
extern const Layout PagePane;  // 6,208 (a leaf's pane data, version 17)
// Every family above, for table-driven checks.
const std::vector<const Layout*>& all();
}  // namespace L

}  // namespace zqfix
