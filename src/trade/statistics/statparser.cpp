// The settlement-statement parser (see statparser.h).
#include "trade/statistics/statparser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <strings.h>
#include <type_traits>

#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "win/profile.h"

namespace {

// Turns one normalised statement text into rows and figures in the shared StatisticsTables by
// searching for words and counting blank-separated tokens. ParseStatementText sets the order: the
// heading block settles date_, the funds block uses it to extend the equity curve, and the three
// tables follow unless the date lies before StartDate. During that call text_ points at the
// caller's text, and the block readers depend on it. Key and KeyInt remember their answers in
// keys_, while the column maps are read straight from the keyword file. Searches and cuts keep to
// GBK character boundaries.
constexpr size_t kSpTokenMax = 499;

// Line ends count as blanks, so a token walk runs on across lines. Testing single bytes is enough
// in GBK text, because trail bytes start at 0x40 and these characters all lie below that.
bool SpSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The first occurrence of `needle` at a character boundary at or after `from` (a boundary).
// A byte below 0x40 is neither a lead nor a trail byte, so the byte after it starts a
// character: a candidate is checked by walking from the last such byte before it, never
// back past the boundary the previous check reached, so the search stays linear.
size_t SpFind(const std::string& text, const std::string& needle, size_t from) {
    const size_t n = text.size();
    // An empty needle matches at once, so callers for whom an empty title means "no table" must
    // test for that before they search.
    if (needle.empty()) return from <= n ? from : std::string::npos;
    size_t known = from;
    for (size_t i = from; i + needle.size() <= n;) {
        const size_t at = text.find(needle, i);
        if (at == std::string::npos) return std::string::npos;
        size_t b = at;
        while (b > known && static_cast<unsigned char>(text[b - 1]) >= 0x40) --b;
        while (b < at) b += std::max<size_t>(1, GbkCharLength(text.data() + b, n - b));
        if (b == at) return at;
        // The walk went past the candidate, so the match began inside a character. If `at` was a
        // trail byte, b is now at + 1, a proven boundary where the next walk may stop.
        known = b;
        i = at + 1;
    }
    return std::string::npos;
}

// A token cut to its largest size on a character boundary.
void SpCutToken(std::string& token) {
    if (token.size() > kSpTokenMax) token.resize(GbkCutLength(token, kSpTokenMax));
}

bool SpContains(const std::string& token, const std::string& needle) {
    return SpFind(token, needle, 0) != std::string::npos;
}

void SpCopy(char* field, size_t capacity, const std::string& value) {
    // One byte is kept for the terminator, so capacity must be at least 1. The rest of the field
    // is zeroed, which leaves nothing of a longer earlier value behind the new one.
    const size_t n = GbkCutLength(value, capacity - 1);
    std::memcpy(field, value.data(), n);
    std::memset(field + n, 0, capacity - n);
}

template <size_t N>
void SpCopy(char (&field)[N], const std::string& value) {
    SpCopy(field, N, value);
}

}  // namespace

// A reading position in the statement text.
struct StatementParser::Cursor {
    // Borrowed, so the text must outlive the cursor. The reference also rules out assigning one
    // cursor to another, which is why callers rewind by setting pos.
    const std::string& text;
    size_t pos;

    // The next token, cut to its largest size; false at the end of the text.
    bool Next(std::string& token) {
        const size_t n = text.size();
        while (pos < n && SpSpace(text[pos])) ++pos;
        if (pos >= n) {
            // The funds row reader ignores the result of Next, and the cleared token makes a
            // column behind the end of the text read as 0 instead of repeating the previous value.
            token.clear();
            return false;
        }
        const size_t start = pos;
        while (pos < n && !SpSpace(text[pos])) ++pos;
        token.assign(text, start, pos - start);
        SpCutToken(token);
        return true;
    }
    // Reads on to just after the n-th line end (a negative count is 0).
    void SkipLines(int count) {
        // From a title in the middle of a line, a count of 1 leads to the start of the following
        // line. When too few line ends remain, the position stops at the end of the text.
        for (int i = 0; i < count && pos < text.size(); ++i) {
            const size_t nl = text.find('\n', pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
        }
    }
    // Token number c from here (c tokens read, the last kept); false for c < 1 or when the
    // text ends first.
    bool Take(int c, std::string& token) {
        // Column keys default to 0, so a column that the keyword file does not set ends here
        // without moving the cursor, and the caller leaves its field alone.
        if (c < 1) return false;
        for (int i = 0; i < c; ++i)
            if (!Next(token)) return false;
        return true;
    }
};

std::string NormaliseStatementText(std::string raw) {
    const size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    // Without a bar there is nothing to replace, and the text is handed back without a second
    // buffer.
    if (raw.find('|') == std::string::npos) return raw;
    std::string out;
    out.reserve(raw.size());
    const size_t n = raw.size();
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // A trail byte may have the value 0x7C, the same as '|'. Copying both bytes together keeps
        // such a character whole; a lead byte at the very end of the text is copied alone further
        // down.
        if (IsGbkLeadByte(c) && i + 1 < n) {
            out.append(raw, i, 2);
            i += 2;
        } else if (c == '|') {
            while (i < n && raw[i] == '|') ++i;
            // The blank keeps neighbouring cells apart: "a||b" becomes "a b". An empty cell
            // between bars therefore yields no token of its own, which matters wherever columns
            // are counted.
            out += ' ';
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

bool LoadStatementText(const char* path, std::string& text) {
    text.clear();
    if (!path || !*path) return false;
    const int f = FileOpen(path, "rb");
    if (f < 0) return false;
    const uint32_t size = FileSize(f);
    FileClose(f);
    // Size is tested before the content is read, so an oversized file is refused without loading
    // it.
    if (size == 0 || size > kStatementTextLimit) return false;
    std::string raw;
    if (!ReadWholeFile(path, raw, static_cast<uint32_t>(kStatementTextLimit)) || raw.empty()) return false;
    text = NormaliseStatementText(std::move(raw));
    return !text.empty();
}

bool IsNumberText(const std::string& t) {
    if (t.empty()) return false;
    const char c0 = t[0];
    // A sign is accepted in first place only, and the loop below admits just digits and dots.
    // "1,234" and "1e5" are therefore not numbers here.
    if (!(c0 == '+' || c0 == '-' || c0 == '.' || (c0 >= '0' && c0 <= '9'))) return false;
    for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i] == '.' || (t[i] >= '0' && t[i] <= '9'))) return false;
    const double v = std::atof(t.c_str());
    // Rejects texts whose whole part is zero but which hold no digit 0, such as "-" or ".5". "0.5"
    // passes because of its leading 0.
    if (std::fabs(std::trunc(v)) < 0.000001 && t.find('0') == std::string::npos) return false;
    size_t dots = 0;
    for (char c : t) dots += c == '.';
    return dots <= 1;
}

bool CompareCloseByTradeDate(const PingCangMingXi& a, const PingCangMingXi& b) {
    // The buffers are one byte longer than the fields, so the comparison finds a terminator even
    // when a field is filled to its last byte.
    char x[sizeof a.TradeDate + 1] = {}, y[sizeof b.TradeDate + 1] = {};
    std::memcpy(x, a.TradeDate, sizeof a.TradeDate);
    std::memcpy(y, b.TradeDate, sizeof b.TradeDate);
    return strcasecmp(x, y) < 0;
}

StatementParser::StatementParser(StatisticsTables& tables, std::string keywordFile)
    : t_(tables), file_(std::move(keywordFile)) {}

std::string StatementParser::Key(const char* section, const char* key, const char* def, size_t size) const {
    // The keyword file is read once per key: the rows of a table ask the same keys again.
    std::string id = std::string(section) + '\n' + key + '\n' + def + '\n' + std::to_string(size);
    // Default and buffer size are part of the id, since the same key asked with another default or
    // size can give another answer. Later changes to the keyword file do not reach a parser that
    // has already asked.
    auto it = keys_.find(id);
    if (it != keys_.end()) return it->second;
    std::string buf(size, '\0');
    win::GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<win::DWORD>(size), file_.c_str());
    // The profile call fills a buffer of fixed size; cutting at the terminator stops the padding
    // zeros from becoming part of the keyword that is searched for.
    buf.resize(std::strlen(buf.c_str()));
    keys_.emplace(std::move(id), buf);
    return buf;
}

int StatementParser::KeyInt(const char* section, const char* key, int def) const {
    // The "#" form keeps number entries apart from the text entries of Key in the same map. The
    // value is stored as text and converted back on a hit.
    std::string id = std::string(section) + '\n' + key + "\n#" + std::to_string(def);
    auto it = keys_.find(id);
    if (it != keys_.end()) return std::atoi(it->second.c_str());
    const int v = static_cast<int>(win::GetPrivateProfileIntA(section, key, def, file_.c_str()));
    keys_.emplace(std::move(id), std::to_string(v));
    return v;
}

bool StatementParser::FindKeywordValue(const char* section, const char* key, const char* def, char* target,
                                       size_t capacity) {
    const std::string word = Key(section, key, def);
    // An empty or unfound keyword leaves the target untouched, so an account number or name taken
    // from an earlier statement survives.
    if (word.empty()) return false;
    const size_t at = SpFind(*text_, word, 0);
    if (at == std::string::npos) return false;
    // Reading starts right behind the keyword and skips blanks first, so "客户号:123" and "客户号: 123"
    // both give "123". Without any token left, the target becomes empty and the lookup still
    // succeeds.
    Cursor c{*text_, at + word.size()};
    std::string token;
    c.Next(token);
    SpCopy(target, capacity, token);
    return true;
}

double StatementParser::KeywordNumber(const char* section, const char* key, const char* def) {
    char value[kSpTokenMax + 1] = {};
    // A missing keyword and a value that does not start with a number both count as 0, so the
    // caller cannot tell them from a real zero.
    if (!FindKeywordValue(section, key, def, value, sizeof value)) return 0;
    return std::atof(value);
}

// The stored dates hold at most 11 characters, so the date passed in must already be cut to that
// length; a longer one would not equal its own stored form.
bool StatementParser::DateKnown(const std::string& date) const {
    for (const TongJiRiQi& d : t_.dates)
        if (std::strncmp(d.Date, date.c_str(), sizeof d.Date) == 0) return true;
    return false;
}

void StatementParser::AddDate(const std::string& date) {
    TongJiRiQi d{};
    SpCopy(d.Date, date);
    t_.dates.push_back(d);
}

bool StatementParser::ReadBaseBlock() {
    const std::string form = Key("Base", "展示形式", "关键字匹配形式");
    // strnlen bounds the read in case the field has no terminator. The date comparisons below work
    // on text, so they give calendar order only while StartDate and the statements share one
    // fixed-width, year-first form.
    const std::string start(t_.StartDate, strnlen(t_.StartDate, sizeof t_.StartDate));
    if (form == "关键字匹配形式") {
        FindKeywordValue("Base", "客户号显示", "客户号:", t_.AccountNumber, sizeof t_.AccountNumber);
        FindKeywordValue("Base", "客户名称显示", "客户名称:", t_.CustomerName, sizeof t_.CustomerName);
        char date[12] = {};
        FindKeywordValue("Base", "日期显示", "日  期:", date, sizeof date);
        const std::string d = date;
        if (DateKnown(d)) return false;
        // The statement's real date is kept here even when the date recorded below is the start
        // date; ReadFundsBlock and ParseStatementText use it to recognise a statement from before
        // the period.
        date_ = d;
        std::string recorded = d;
        // A statement from before the period is accepted only while no date is recorded, as the
        // source of the opening equity. With start 20240102, a first statement of 20231229 is
        // recorded as 20240102, and one of 20231228 after it is refused.
        if (d < start) {
            if (!t_.dates.empty()) return false;
            recorded = start;
        }
        AddDate(recorded);
        return true;
    }
    const std::string title = Key("Base", "客户基本信息显示", "客户帐单_交易编码", 500);
    const size_t at = title.empty() ? std::string::npos : SpFind(*text_, title, 0);
    if (at == std::string::npos) return false;
    Cursor p{*text_, at};
    p.SkipLines(KeyInt("Base", "表格名称与内容的行距", 1));
    std::string token;
    Cursor c = p;
    if (c.Take(KeyInt("Base", "资产帐号-列", 0), token)) SpCopy(t_.AccountNumber, token);
    // Columns are counted from the start of the row, so the cursor goes back after each read. That
    // lets the three columns stand in any order, and it also undoes the movement of a Take that
    // failed.
    c.pos = p.pos;
    if (c.Take(KeyInt("Base", "客户姓名-列", 0), token)) SpCopy(t_.CustomerName, token);
    c.pos = p.pos;
    std::string d;
    // 11 bytes plus the terminator fill the 12-byte date field, so the date kept in date_ and the
    // one stored in the table stay equal.
    if (c.Take(KeyInt("Base", "时间-列", 0), token)) d = token.substr(0, GbkCutLength(token, 11));
    // A heading without a date is still accepted. Nothing is recorded, so the duplicate test does
    // not apply, and date_ stays empty.
    if (d.empty()) return true;
    if (DateKnown(d)) return false;
    date_ = d;
    AddDate(d);
    return true;
}

bool StatementParser::ReadFundsBlock() {
    const std::string form = Key("Asset", "展示形式", "关键字匹配形式");
    const std::string& date = date_;
    const std::string start(t_.StartDate, strnlen(t_.StartDate, sizeof t_.StartDate));
    auto point = [](const std::string& d, double v) {
        StatEquity e{};
        SpCopy(e.Date, d);
        e.Equity = v;
        return e;
    };
    if (form == "关键字匹配形式") {
        const std::string effective = date < start ? start : date;
        double v = KeywordNumber("Asset", "上日结存显示", "上日结存:");
        // This must run before the closing point is added below, which makes priceBegin non-empty.
        // A first statement with balances 1000 and 1200 gives an undated point of 1000 followed by
        // a dated point of 1200.
        if (date >= start && t_.priceBegin.empty()) t_.priceBegin.push_back(point("", v));
        v = KeywordNumber("Asset", "当日结存显示", "当日结存:");
        // For a statement from before the period, the closing balance is what the period opens
        // with. A closing balance of 1000 therefore appears twice: undated as entry 0, and again
        // under the start date.
        if (date < start && t_.priceBegin.empty()) t_.priceBegin.push_back(point("", v));
        t_.priceEnd.clear();
        t_.priceEnd.push_back(point(effective, v));
        t_.priceBegin.push_back(point(effective, v));
        t_.keYongZiJin.assign(1, KeywordNumber("Asset", "可用资金显示", "可用资金:"));
        t_.baoZhengJin.assign(1, KeywordNumber("Asset", "保证金占用显示", "保证金占用:"));
        // Flows and fees from before the period stay out of the sums; available funds and margin
        // have been taken already and are replaced by the next statement.
        if (date < start) return true;
        t_.chuRuJin.push_back(KeywordNumber("Asset", "出入金显示", "出入金:"));
        t_.chuRuJin.push_back(KeywordNumber("Asset", "入金显示", ""));
        // Withdrawals are stated as positive amounts and stored negative, so adding up chuRuJin
        // gives the net flow. The default keywords for separate deposits and withdrawals are
        // empty, and such entries are zeros.
        t_.chuRuJin.push_back(-KeywordNumber("Asset", "出金显示", ""));
        t_.shouXuFei.push_back(KeywordNumber("Asset", "手续费显示", "手续费:"));
        return true;
    }
    const std::string title = Key("Asset", "客户帐单_资金清单显示", "客户帐单_资金清单");
    const size_t at = title.empty() ? std::string::npos : SpFind(*text_, title, 0);
    if (at == std::string::npos) return false;
    Cursor c{*text_, at};
    c.SkipLines(KeyInt("Asset", "表格名称与内容的行距", 1));
    static const char* const kColumns[] = {"入金-列",   "出金-列",   "手续费-列", "保证金-列",
                                           "可用资金-列", "起初结存-列", "期末结存-列"};
    // Keyed by column number, so that one pass over the row can serve the fields in any order. Two
    // fields given the same column leave the later one in kColumns.
    std::map<int, int> columns;
    for (int code = 0; code < 7; ++code) {
        const int col = KeyInt("Asset", kColumns[code], 0);
        if (col > 0) columns[col] = code;
    }
    const int first = columns.empty() ? 0 : columns.begin()->first;
    const int limit = KeyInt("Asset", "Column Limit", 16);
    std::string token;
    for (int k = 1; k <= limit; ++k) {
        c.Next(token);
        // The lowest configured column is tested before anything from the row is stored, so a row
        // that does not begin with a figure there is refused as a whole. With no columns
        // configured, first is 0 and the test does not apply.
        if (k == first && !IsNumberText(token)) return false;
        const auto it = columns.find(k);
        if (it == columns.end()) continue;
        const double v = std::atof(token.c_str());
        switch (it->second) {
            case 0: if (v > 0) t_.chuRuJin.push_back(v); break;
            case 1: if (v > 0) t_.chuRuJin.push_back(-v); break;
            case 2: t_.shouXuFei.push_back(v); break;
            case 3: t_.baoZhengJin.assign(1, v); break;
            case 4: t_.keYongZiJin.assign(1, v); break;
            // Taken while the curve is still empty, so later statements do not add their opening
            // balance. As case 6 adds a point too, the opening column has to stand left of the
            // closing column to supply entry 0.
            case 5: if (t_.priceBegin.empty()) t_.priceBegin.push_back(point(date, v)); break;
            case 6:
                t_.priceEnd.clear();
                t_.priceEnd.push_back(point(date, v));
                t_.priceBegin.push_back(point(date, v));
                break;
        }
    }
    return true;
}

namespace {

// The codes link a keyword to a case in the table's store function and must agree there. Codes 4
// and 5 are reserved in all three tables for the product and month that SpJoinContract puts
// together.
struct SpColumnKey {
    const char* key;
    int code;
};

// The table's column map (column number to field code), the later key winning a column.
std::map<int, int> SpColumnMap(const std::string& file, const char* section, const SpColumnKey* keys, size_t count) {
    std::map<int, int> columns;
    for (size_t i = 0; i < count; ++i) {
        const int col = static_cast<int>(win::GetPrivateProfileIntA(section, keys[i].key, 0, file.c_str()));
        // Column numbers count from 1; 0 is the default for a key that is not set and leaves the
        // field out of the map.
        if (col > 0) columns[col] = keys[i].code;
    }
    return columns;
}

// The row being read: product and delivery month join into the contract.
struct SpJoin {
    std::string product, month;
};

template <class Row>
void SpJoinContract(Row& row, SpJoin& j, int code, const std::string& t) {
    if (code == 4) j.product = t.substr(0, GbkCutLength(t, 19));
    if (code == 5) j.month = t.substr(0, GbkCutLength(t, 7));
    // Runs once both parts are known, whichever column comes first: "cu" and "2405" give "cu2405".
    // The cuts to 19 and 7 bytes keep the result at 26, within the smallest Contract field.
    if ((code == 4 || code == 5) && !j.product.empty() && !j.month.empty()) SpCopy(row.Contract, j.product + j.month);
}

}  // namespace

// The table scheme: title, line distance, terminator, Column Limit, rows of tokens.
template <class Row, class Store>
static void SpReadTable(const std::string& text, const std::string& title, int distance, const std::string& terminator,
                        int limit, const std::map<int, int>& columns, int nameColumnCode, const std::string& date,
                        std::vector<Row>& out, Store store) {
    // Rows are found by counting tokens, not lines: every `limit` tokens make one row. Column
    // Limit must therefore match the number of filled cells in a row, or all later rows shift.
    const size_t at = title.empty() ? std::string::npos : SpFind(text, title, 0);
    if (at == std::string::npos) return;
    size_t pos = at;
    for (int i = 0; i < distance && pos < text.size(); ++i) {
        const size_t nl = text.find('\n', pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    // A limit below 1 would consume no token per row, and the loop below would add empty rows
    // without end.
    if (limit < 1) return;
    const size_t n = text.size();
    // Works like Cursor::Next, which is private to StatementParser and out of reach for this free
    // function.
    auto next = [&](std::string& token) {
        while (pos < n && SpSpace(text[pos])) ++pos;
        if (pos >= n) return false;
        const size_t s = pos;
        while (pos < n && !SpSpace(text[pos])) ++pos;
        token.assign(text, s, pos - s);
        SpCutToken(token);
        return true;
    };
    std::string token;
    for (;;) {
        // Zeroed for every row, so a field whose column is not configured stays empty or 0 instead
        // of keeping the previous row's value.
        Row row{};
        // Every row starts with its 12-byte date (the statement's, or the position's own).
        static_assert(std::is_standard_layout_v<Row> && sizeof(row.Contract) >= 32);
        // A standard-layout struct shares its address with its first member, so the cast reaches
        // the date field. A new row type must begin with a 12-byte date as well.
        SpCopy(reinterpret_cast<char*>(&row), 12, date);
        SpJoin join;
        for (int k = 1; k <= limit; ++k) {
            if (!next(token)) return;
            // The terminator may be part of a token, so "-----" ends the table when it is "--". A
            // row broken off here is dropped, while completed rows remain. An empty terminator
            // matches the first token and gives no rows.
            if (SpContains(token, terminator)) return;
            auto it = columns.find(k);
            if (nameColumnCode >= 0 && it != columns.end() && it->second == nameColumnCode && IsNumberText(token)) {
                // A number where the name should stand means that the name cell was blank and
                // yielded no token. With the name in column 3, the token is treated as column 4,
                // and the row takes one token fewer.
                ++k;
                it = columns.find(k);
            }
            if (it == columns.end() || it->second == nameColumnCode) continue;
            // The store functions ignore codes 4 and 5, which SpJoinContract handles; it gets the
            // other codes too and does nothing with them.
            store(row, it->second, token);
            SpJoinContract(row, join, it->second, token);
        }
        out.push_back(row);
    }
}

// The one table with a name column, so code 3 is passed on to let SpReadTable cope with blank
// names. The float flag says that the column is configured, which the report needs to tell a
// missing figure from a zero.
void StatementParser::ReadPositionTable() {
    static const SpColumnKey kKeys[] = {
        {"日期-列", 0},  {"交易所-列", 1}, {"合约代码-列", 2}, {"合约名称-列", 3},  {"品种-列", 4},
        {"交割期-列", 5}, {"投保-列", 6},  {"买持-列", 7},     {"买均价-列", 8},    {"卖持-列", 9},
        {"卖均价-列", 10}, {"今结算-列", 11}, {"浮动盈亏-列", 12}, {"保证金占用-列", 14}};
    const char* s = "Position";
    const std::string title = Key(s, "持仓汇总显示", "持仓汇总");
    // The flag follows a statement that holds the table only.
    if (!title.empty() && SpFind(*text_, title, 0) != std::string::npos)
        t_.PositionsHaveFloatPnl = KeyInt(s, "浮动盈亏-列", 0) != 0;
    SpReadTable(*text_, title, KeyInt(s, "表格名称与内容的行距", 4), Key(s, "终止信号", "--"),
                KeyInt(s, "Column Limit", 13), SpColumnMap(file_, s, kKeys, std::size(kKeys)), 3, date_, t_.positions,
                [](ChiCangMingXiJsd& r, int code, const std::string& v) {
                    switch (code) {
                        // Overwrites the statement date that SpReadTable put into the row
                        // beforehand.
                        case 0: SpCopy(r.Date, v); break;
                        case 1: SpCopy(r.Exchange, v); break;
                        case 2: SpCopy(r.Contract, v); break;
                        case 6: SpCopy(r.Hedge, v); break;
                        case 7: r.BuyVolume = static_cast<int32_t>(std::atol(v.c_str())); break;
                        case 8: r.BuyAvgPrice = std::atof(v.c_str()); break;
                        case 9: r.SellVolume = static_cast<int32_t>(std::atol(v.c_str())); break;
                        case 10: r.SellAvgPrice = std::atof(v.c_str()); break;
                        case 11: r.SettlementPrice = std::atof(v.c_str()); break;
                        case 12: r.FloatPnl = std::atof(v.c_str()); break;
                        case 14: r.Margin = std::atof(v.c_str()); break;
                        default: break;
                    }
                });
}

// Trades accumulate over all statements of the run. TradesHaveClosePnl decides later whether
// BuildCloseStatistics works from these rows or from the close table.
void StatementParser::ReadTradeTable() {
    static const SpColumnKey kKeys[] = {
        {"成交日期-列", 16}, {"交易所-列", 1}, {"品种-列", 4},  {"交割期-列", 5},   {"合约-列", 2},
        {"买卖-列", 18},     {"成交价-列", 21}, {"手数-列", 19}, {"开平-列", 26},    {"成交额-列", 25},
        {"手续费-列", 27},   {"投保-列", 6},   {"平仓盈亏-列", 24}};
    const char* s = "Record";
    const std::string title = Key(s, "成交记录显示", "成交记录");
    if (!title.empty() && SpFind(*text_, title, 0) != std::string::npos)
        t_.TradesHaveClosePnl = KeyInt(s, "平仓盈亏-列", 0) != 0;
    SpReadTable(*text_, title, KeyInt(s, "表格名称与内容的行距", 4), Key(s, "终止信号", "--"),
                KeyInt(s, "Column Limit", 12), SpColumnMap(file_, s, kKeys, std::size(kKeys)), -1, date_, t_.trades,
                [](ChengJiaoJiLu& r, int code, const std::string& v) {
                    switch (code) {
                        case 16: SpCopy(r.TradeDate, v); break;
                        case 1: SpCopy(r.Exchange, v); break;
                        case 2: SpCopy(r.Contract, v); break;
                        case 18: SpCopy(r.BuySell, v); break;
                        case 21: r.Price = std::atof(v.c_str()); break;
                        case 19: r.Volume = static_cast<int32_t>(std::atol(v.c_str())); break;
                        case 26: SpCopy(r.OpenClose, v); break;
                        case 25: r.Turnover = std::atof(v.c_str()); break;
                        case 27: r.Fee = std::atof(v.c_str()); break;
                        case 6: SpCopy(r.Hedge, v); break;
                        case 24: r.ClosePnl = std::atof(v.c_str()); break;
                        default: break;
                    }
                });
}

// Close rows accumulate over the statements like trades. They feed the report's list of closes,
// and the close statistics when the trades carry no profit column.
void StatementParser::ReadCloseTable() {
    static const SpColumnKey kKeys[] = {
        {"成交日期-列", 16}, {"交易所-列", 1}, {"品种-列", 4},    {"交割期-列", 5},  {"合约-列", 2},
        {"平仓编号-列", 15}, {"买卖-列", 18},  {"成交价-列", 21}, {"开仓日期-列", 17}, {"开仓价-列", 20},
        {"手数-列", 19},     {"昨结算-列", 23}, {"平仓盈亏-列", 22}};
    const char* s = "Cover and Liquidation";
    SpReadTable(*text_, Key(s, "平仓明细显示", "平仓明细"), KeyInt("Record", "表格名称与内容的行距", 4),
                Key(s, "终止信号", "--"), KeyInt(s, "Column Limit", 12), SpColumnMap(file_, s, kKeys, std::size(kKeys)),
                -1, date_, t_.closes, [](PingCangMingXi& r, int code, const std::string& v) {
                    switch (code) {
                        case 16: SpCopy(r.TradeDate, v); break;
                        case 1: SpCopy(r.Exchange, v); break;
                        case 2: SpCopy(r.Contract, v); break;
                        case 15: SpCopy(r.CloseNumber, v); break;
                        case 18: SpCopy(r.BuySell, v); break;
                        case 21: r.Price = std::atof(v.c_str()); break;
                        case 17: SpCopy(r.OpenDate, v); break;
                        case 20: r.OpenPrice = std::atof(v.c_str()); break;
                        case 19: r.Volume = static_cast<int32_t>(std::atol(v.c_str())); break;
                        case 23: r.PrevSettlement = std::atof(v.c_str()); break;
                        case 22: r.ClosePnl = std::atof(v.c_str()); break;
                        default: break;
                    }
                });
}

bool StatementParser::ParseStatementText(const std::string& text) {
    if (text.empty()) return false;
    text_ = &text;
    date_.clear();
    // The order is fixed: the funds block needs the date_ that the heading block sets, and it is
    // skipped when the heading is refused.
    const bool accepted = ReadBaseBlock() && ReadFundsBlock();
    if (accepted) {
        // Positions are a snapshot, so the previous statement's rows go once this one is accepted,
        // even if it has no position table.
        t_.positions.clear();
        const std::string start(t_.StartDate, strnlen(t_.StartDate, sizeof t_.StartDate));
        // A statement from before the period supplies the opening equity but no rows. One without
        // a date cannot be placed and is read in full.
        if (date_.empty() || !(date_ < start)) {
            ReadPositionTable();
            ReadTradeTable();
            ReadCloseTable();
        }
        ++t_.StatementCount;
    } else {
        date_.clear();
    }
    // The text belongs to the caller and may vanish after the return, so the pointer is not kept.
    text_ = nullptr;
    return accepted;
}

// A file without usable text changes nothing, so StatementDate still names the statement before
// it; a text that is refused empties that date.
void StatementParser::ParseStatementFile(const char* path) {
    std::string text;
    if (!LoadStatementText(path, text)) return;
    ParseStatementText(text);
}
