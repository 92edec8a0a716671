// The formula compiler. One pass over the token list builds the bytecode directly: names are
// resolved, kinds checked and constants folded as the parser goes; equal instructions are
// shared (hash-consing); afterwards unused instructions are dropped and the series registers
// get buffer slots by their live ranges.
#include "compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "elementwise.h"
#include "formula/records.h"

namespace formula {
namespace {

// Compile turns source text into a Program: Lex cuts the text into tokens, and a Compiler object
// parses them by recursive descent, emitting instructions as it goes. The parse methods pass their
// results around as Val, which holds a folded constant, a register, a text or a pending drawing.
// Every statement ends as a name for later use, an output record or both, and finish then prunes
// the code and assigns slots. A quoted reference to another formula runs a nested Compiler on the
// same Program, so both share one register numbering. Errors are thrown as CompileError and become
// a diagnostic in Compile.
constexpr size_t kMaxSource = 64 * 1024;
// Counted by call and drawCall. Each nested call also costs two nesting levels (expr and unaryx),
// so 64 plain calls use 128 of the 200 levels and this limit is met first.
constexpr int kMaxCallDepth = 64;
// Bounds the parser's recursion, and with it the native stack. A pair of parentheses costs two
// levels, one in expr and one in unaryx, so 99 nested pairs reach 200 and pass, while the 100th
// reaches 201 and is refused.
constexpr int kMaxNesting = 200;
constexpr int kMaxForeignContracts = 16;  // the catalogue record's contract list
// Compared with the length of chain_, which already holds the formula's own name when Compile was
// given one. Such a formula can therefore start a chain of seven further formulas, eight in all.
constexpr size_t kMaxReferenceDepth = 8;   // formulas referencing formulas

// ------------------------------------------------------------------ text helpers

bool CompilerIsLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
// Trail bytes overlap ASCII letters and the backslash 0x5C, so text has to be walked by whole
// characters; testing single bytes could find a letter or a separator inside a character.
bool IsTrail(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// ASCII upper case; double-byte characters are copied unchanged.
std::string Fold(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        // A trail byte can lie between 0x61 and 0x7A, the codes of 'a' to 'z'. The pair is copied
        // whole, since folding its second byte would turn it into another character. A lead byte
        // at the very end has no partner and is copied as it is.
        if (CompilerIsLead(b) && i + 1 < s.size()) {
            out += s[i];
            out += s[++i];
        } else {
            out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : s[i];
        }
    }
    return out;
}

// Thrown by value through the parser and caught in Compile, or in reference for an inlined
// formula. Lines and columns count from 1; errors in the parameter list carry 0 and 0 because they
// have no place in the source.
struct CompileError {
    int code;
    int line;
    int column;
    std::string message;
};

// Never returns, so callers can use it as the last statement of a function with a result. The
// message is cut to 255 bytes, and string arguments must be passed as C strings because they go
// through varargs.
[[noreturn]] void Fail(int code, int line, int col, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw CompileError{code, line, col, buf};
}

// ------------------------------------------------------------------ lexer

enum class T : uint8_t { Num, Str, Quoted, Ident, Punct, End };

// The text keeps its original spelling; whoever compares names folds them first. num is set for
// Num tokens, and line and col give the token's first character, for strings the opening quote.
struct Token {
    T type = T::End;
    std::string text;   // raw bytes (identifier, string body, punctuation)
    double num = 0;
    int line = 1;
    int col = 1;
};

// After a failure the tokens read so far are kept and closed with an End token at the failure's
// place. The parser can thus work through the good part first and report an earlier mistake before
// the lexer's one.
struct LexResult {
    std::vector<Token> tokens;  // ends with an End token
    bool failed = false;
    CompileError error{};
};

// Full-width marks that are easily typed in place of the ASCII ones. The table serves twice: a
// token starting with such a mark gets an error naming the ASCII form, and a name stops in front
// of one.
struct FullWidth {
    uint8_t b1, b2;
    const char* ascii;
};
constexpr FullWidth kFullWidth[] = {
    {0xA3, 0xBB, ";"}, {0xA3, 0xBA, ":"}, {0xA3, 0xAC, ","},
    {0xA3, 0xA8, "("}, {0xA3, 0xA9, ")"}, {0xA3, 0xBD, "="},
};

LexResult Lex(std::string_view src) {
    LexResult r;
    size_t i = 0;
    int line = 1, col = 1;
    const size_t n = src.size();
    // Reads past the end give 0, so the lookahead by one or two bytes below needs no bounds checks
    // of its own. A real NUL in the source reads the same, which is why loops that must reach the
    // end also test i < n.
    auto byte = [&](size_t k) -> uint8_t { return k < n ? static_cast<uint8_t>(src[k]) : 0; };
    // Advances over one character (one or two bytes), keeping line and column.
    auto step = [&]() {
        const uint8_t b = byte(i);
        if (b == '\n') {
            ++line;
            col = 1;
            ++i;
            return;
        }
        // A double-byte character moves i by two but col by one, so columns count characters, not
        // bytes. Callers run badChar first, which makes sure that the second byte is there.
        i += CompilerIsLead(b) ? 2 : 1;
        ++col;
    };
    auto fail = [&](int code, int l, int c, std::string msg) {
        r.failed = true;
        r.error = CompileError{code, l, c, std::move(msg)};
        // The End token is added on failure too. peek clamps to the last token and would underflow
        // on an empty list.
        Token end;
        end.line = l;
        end.col = c;
        r.tokens.push_back(end);
    };
    // A bad byte at i: a lone byte >= 0x80 or a lead without its trail.
    auto badChar = [&]() -> bool {
        const uint8_t b = byte(i);
        if (b < 0x80) return false;
        if (!CompilerIsLead(b)) return true;
        return !(i + 1 < n && IsTrail(byte(i + 1)));
    };
    while (i < n) {
        const uint8_t b = byte(i);
        if (badChar()) {
            fail(E_ILLEGAL_CHAR, line, col, "非法字符");
            return r;
        }
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == 0) {
            step();
            continue;
        }
        if (b == 0xA1 && byte(i + 1) == 0xA1) {  // full-width blank
            step();
            continue;
        }
        // Tested only where a token starts, after blanks. Inside comments and quoted strings the
        // same marks are accepted, because those loops step over them without looking here.
        if (CompilerIsLead(b)) {
            for (const auto& fw : kFullWidth) {
                if (b == fw.b1 && byte(i + 1) == fw.b2) {
                    char msg[64];
                    std::snprintf(msg, sizeof msg, "请使用半角符号 '%s'", fw.ascii);
                    fail(E_FULL_WIDTH, line, col, msg);
                    return r;
                }
            }
        }
        if (b == '{') {
            // The opening brace's place is kept for the error, since a missing '}' is noticed only
            // at the end of the text. Comments do not nest: the first '}' closes, whatever '{'
            // came between.
            const int l0 = line, c0 = col;
            step();
            while (i < n && byte(i) != '}') {
                if (badChar()) {
                    fail(E_ILLEGAL_CHAR, line, col, "非法字符");
                    return r;
                }
                step();
            }
            if (i >= n) {
                fail(E_UNTERMINATED_COMMENT, l0, c0, "注释没有结束");
                return r;
            }
            step();
            continue;
        }
        if (b == '/' && byte(i + 1) == '/') {
            while (i < n && byte(i) != '\n') {
                if (badChar()) {
                    fail(E_ILLEGAL_CHAR, line, col, "非法字符");
                    return r;
                }
                step();
            }
            // The newline is left for the main loop, whose blank handling steps over it and counts
            // the line.
            continue;
        }
        Token t;
        t.line = line;
        t.col = col;
        // A number may start with a point if a digit follows, as in .5, and may end with one, as
        // in 5. A leading sign is not part of it; unaryx applies that later.
        if ((b >= '0' && b <= '9') || (b == '.' && byte(i + 1) >= '0' && byte(i + 1) <= '9')) {
            const size_t s = i;
            while (byte(i) >= '0' && byte(i) <= '9') step();
            if (byte(i) == '.') {
                step();
                while (byte(i) >= '0' && byte(i) <= '9') step();
            }
            // The exponent is taken only if at least one digit follows. 1e5 becomes 100000, but in
            // 1e the number ends after 1 and the letter starts a name, which the parser then
            // refuses.
            if ((byte(i) == 'e' || byte(i) == 'E') &&
                ((byte(i + 1) >= '0' && byte(i + 1) <= '9') ||
                 ((byte(i + 1) == '+' || byte(i + 1) == '-') && byte(i + 2) >= '0' && byte(i + 2) <= '9'))) {
                step();
                if (byte(i) == '+' || byte(i) == '-') step();
                while (byte(i) >= '0' && byte(i) <= '9') step();
            }
            t.type = T::Num;
            t.text.assign(src.substr(s, i - s));
            t.num = std::strtod(t.text.c_str(), nullptr);
            // A number too large for a double, such as 1e999, comes back from strtod as infinity
            // and is refused here, so number tokens are finite.
            if (!std::isfinite(t.num)) {
                fail(E_BAD_NUMBER, t.line, t.col, "数字格式错误");
                return r;
            }
            r.tokens.push_back(std::move(t));
            continue;
        }
        if (b == '\'' || b == '"') {
            const uint8_t quote = b;
            step();
            const size_t s = i;
            // A string has to close on its own line, and there are no escapes: a single-quoted
            // text cannot contain a single quote, but may contain a double one. Characters are
            // stepped over whole, so a trail byte cannot be taken for the end.
            while (i < n && byte(i) != quote && byte(i) != '\n' && byte(i) != '\r') {
                if (badChar()) {
                    fail(E_ILLEGAL_CHAR, line, col, "非法字符");
                    return r;
                }
                step();
            }
            if (i >= n || byte(i) != quote) {
                fail(E_UNTERMINATED_STRING, t.line, t.col, "字符串没有结束");
                return r;
            }
            // The two quotes mean different things to primary: single quotes give a text value,
            // double quotes a reference to another formula or contract.
            t.type = quote == '\'' ? T::Str : T::Quoted;
            t.text.assign(src.substr(s, i - s));
            step();
            r.tokens.push_back(std::move(t));
            continue;
        }
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || CompilerIsLead(b)) {
            const size_t s = i;
            for (;;) {
                const uint8_t c = byte(i);
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
                    step();
                } else if (CompilerIsLead(c) && i + 1 < n && IsTrail(byte(i + 1)) &&
                           !(c == 0xA1 && byte(i + 1) == 0xA1)) {
                    // A full-width mark ends the name instead of joining it. The next round of the
                    // main loop then meets the mark at the start of a token and reports it with
                    // its ASCII form.
                    bool punct = false;
                    for (const auto& fw : kFullWidth) punct |= (c == fw.b1 && byte(i + 1) == fw.b2);
                    if (punct) break;
                    step();
                } else {
                    break;
                }
            }
            t.type = T::Ident;
            t.text.assign(src.substr(s, i - s));
            r.tokens.push_back(std::move(t));
            continue;
        }
        // Pairs are tried before single marks, otherwise := would be read as a colon and an equals
        // sign. A single & or | is in neither list and ends as an illegal character.
        static const char* const kTwo[] = {":=", ">=", "<=", "<>", "==", "!=", "&&", "||"};
        bool two = false;
        for (const char* op : kTwo) {
            if (b == static_cast<uint8_t>(op[0]) && byte(i + 1) == static_cast<uint8_t>(op[1])) {
                t.type = T::Punct;
                t.text = op;
                step();
                step();
                two = true;
                break;
            }
        }
        if (two) {
            r.tokens.push_back(std::move(t));
            continue;
        }
        // strchr also matches the terminating NUL of its list, so a zero byte must not get here;
        // the blank test above has already skipped it.
        if (std::strchr(":,;()+-*/><=!", b)) {
            t.type = T::Punct;
            t.text.assign(1, static_cast<char>(b));
            step();
            r.tokens.push_back(std::move(t));
            continue;
        }
        fail(E_ILLEGAL_CHAR, line, col, "非法字符");
        return r;
    }
    Token end;
    end.line = line;
    end.col = col;
    r.tokens.push_back(end);
    return r;
}

// ------------------------------------------------------------------ vocabulary

struct WordDef {
    const char* name;
    // The kind decides which other fields count. id is a column, word or callback number for the
    // register kinds, while value is read for Constant alone. CallbackWord gives one value per
    // calculation and CallbackSeries one per bar.
    enum Kind : uint8_t { Col, ScalarWord, Constant, CallbackWord, CallbackSeries } kind;
    uint8_t id;
    double value;
    bool future;
};

// Lookups compare folded names, so entries must be in upper case. Aliases share an id and so end
// in the same instruction. Colours keep red in the lowest byte, as RgbValue does: COLORRED is
// 0x0000FF and COLORBLUE is 0xFF0000. An entry added here also becomes reserved as a name.
const WordDef kWords[] = {
    {"OPEN", WordDef::Col, C_OPEN, 0, false},     {"O", WordDef::Col, C_OPEN, 0, false},
    {"HIGH", WordDef::Col, C_HIGH, 0, false},     {"H", WordDef::Col, C_HIGH, 0, false},
    {"LOW", WordDef::Col, C_LOW, 0, false},       {"L", WordDef::Col, C_LOW, 0, false},
    {"CLOSE", WordDef::Col, C_CLOSE, 0, false},   {"C", WordDef::Col, C_CLOSE, 0, false},
    {"VOL", WordDef::Col, C_VOL, 0, false},       {"V", WordDef::Col, C_VOL, 0, false},
    {"OPI", WordDef::Col, C_OPI, 0, false},       {"OI", WordDef::Col, C_OPI, 0, false},
    {"AMOUNT", WordDef::Col, C_AMOUNT, 0, false}, {"AMO", WordDef::Col, C_AMOUNT, 0, false},
    {"SETTLE", WordDef::Col, C_SETTLE, 0, false}, {"ADVANCE", WordDef::Col, C_ADVANCE, 0, false},
    {"DECLINE", WordDef::Col, C_DECLINE, 0, false}, {"DATE", WordDef::Col, C_DATE, 0, false},
    {"TIME", WordDef::Col, C_TIME, 0, false},     {"YEAR", WordDef::Col, C_YEAR, 0, false},
    {"MONTH", WordDef::Col, C_MONTH, 0, false},   {"DAY", WordDef::Col, C_DAY, 0, false},
    {"HOUR", WordDef::Col, C_HOUR, 0, false},     {"MINUTE", WordDef::Col, C_MINUTE, 0, false},
    {"WEEKDAY", WordDef::Col, C_WEEKDAY, 0, false}, {"BARPOS", WordDef::Col, C_BARPOS, 0, false},
    {"ISLASTBAR", WordDef::Col, C_ISLASTBAR, 0, false},
    {"CURRBARSCOUNT", WordDef::Col, C_CURRBARSCOUNT, 0, true},
    {"ISUP", WordDef::Col, C_ISUP, 0, false},     {"ISDOWN", WordDef::Col, C_ISDOWN, 0, false},
    {"ISEQUAL", WordDef::Col, C_ISEQUAL, 0, false},
    {"TOTALBARSCOUNT", WordDef::ScalarWord, W_TOTALBARSCOUNT, 0, false},
    {"PERIOD", WordDef::ScalarWord, W_PERIOD, 0, false},
    {"MARKETTYPE", WordDef::CallbackWord, K_MARKETTYPE, 0, false},
    {"MARKETID", WordDef::CallbackWord, K_MARKETID, 0, false},
    {"MARKETSTATUS", WordDef::CallbackWord, K_MARKETSTATUS, 0, false},
    {"CATEGORY", WordDef::CallbackWord, K_CATEGORY, 0, false},
    {"TOTALMINUTE", WordDef::CallbackWord, K_TOTALMINUTE, 0, false},
    {"CURRMINUTE", WordDef::CallbackWord, K_CURRMINUTE, 0, false},
    {"CURRDATE", WordDef::CallbackWord, K_CURRDATE, 0, false},
    {"CURRTIME", WordDef::CallbackWord, K_CURRTIME, 0, false},
    {"RISKFREE", WordDef::CallbackWord, K_RISKFREE, 0, false},
    {"UNIT", WordDef::CallbackWord, K_UNIT, 0, false},
    {"DAYSTOEXPIRE", WordDef::CallbackWord, K_DAYSTOEXPIRE, 0, false},
    {"LASTTRADEDATE", WordDef::CallbackWord, K_LASTTRADEDATE, 0, false},
    {"DAYSLEFT", WordDef::CallbackSeries, K_DAYSLEFT, 0, false},
    {"EXPIREDATE", WordDef::CallbackSeries, K_EXPIREDATE, 0, false},
    {"ISEXRIGHT", WordDef::CallbackSeries, K_ISEXRIGHT, 0, false},
    {"DRAWNULL", WordDef::Constant, 0, kNaN, false},
    {"COLORBLACK", WordDef::Constant, 0, 0x000000, false},
    {"COLORWHITE", WordDef::Constant, 0, 0xFFFFFF, false},
    {"COLORRED", WordDef::Constant, 0, 0x0000FF, false},
    {"COLORGREEN", WordDef::Constant, 0, 0x00FF00, false},
    {"COLORBLUE", WordDef::Constant, 0, 0xFF0000, false},
    {"COLORYELLOW", WordDef::Constant, 0, 0x00FFFF, false},
    {"COLORCYAN", WordDef::Constant, 0, 0xFFFF00, false},
    {"COLORMAGENTA", WordDef::Constant, 0, 0xFF00FF, false},
    {"COLORGRAY", WordDef::Constant, 0, 0x808080, false},
    {"COLORLIGHTGRAY", WordDef::Constant, 0, 0xC0C0C0, false},
    {"COLORBROWN", WordDef::Constant, 0, 0x004080, false},
    {"COLORLIGHTRED", WordDef::Constant, 0, 0x8080FF, false},
    {"COLORLIGHTGREEN", WordDef::Constant, 0, 0x80FF80, false},
    {"COLORLIGHTBLUE", WordDef::Constant, 0, 0xFF8080, false},
    {"COLORLIGHTCYAN", WordDef::Constant, 0, 0xFFFF80, false},
    {"COLORLIGHTMAGENTA", WordDef::Constant, 0, 0xFF80FF, false},
};

const WordDef* FindWord(const std::string& folded) {
    for (const auto& w : kWords)
        if (folded == w.name) return &w;
    return nullptr;
}

// COLORbbggrr: six hex digits.
bool HexColor(const std::string& folded, double* value) {
    // Eleven bytes are the five of COLOR plus six digits. COLORFF0000 gives 0xFF0000, or 16711680,
    // the same value as COLORBLUE.
    if (folded.size() != 11 || folded.compare(0, 5, "COLOR") != 0) return false;
    uint32_t v = 0;
    for (size_t k = 5; k < 11; ++k) {
        const char c = folded[k];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

// A colour word (named or hex).
bool ColorWord(const std::string& folded, double* value) {
    if (HexColor(folded, value)) return true;
    const WordDef* w = FindWord(folded);
    // The prefix test keeps out constants that are not colours, such as DRAWNULL, which would
    // otherwise be accepted as an attribute.
    if (w && w->kind == WordDef::Constant && folded.compare(0, 5, "COLOR") == 0) {
        *value = w->value;
        return true;
    }
    return false;
}

struct StyleWord {
    const char* name;
    uint8_t style;  // 255: LINESTICK
};
// LINESTICK has no style number of its own. The statement turns it into a style 0 line followed by
// a second record that draws the sticks.
const StyleWord kStyleWords[] = {
    {"NODRAW", 1}, {"CIRCLEDOT", 2}, {"COLORSTICK", 3}, {"CROSSDOT", 4}, {"POINTDOT", 5},
    {"STICK", 6}, {"VOLSTICK", 7}, {"LINESTICK", 255},
};

// Attribute words with a numeric suffix: prefix, lowest and highest value.
struct NumberedWord {
    const char* prefix;
    int lo, hi;
};
// Prefixes are matched from the first byte, so VALIGN1 is not mistaken for ALIGN. The position in
// this table is what NumberedAttribute returns and what the switch in statement uses, so both must
// be changed together.
const NumberedWord kNumbered[] = {
    {"LINETHICK", 0, 9}, {"VALIGN", 0, 2}, {"ALIGN", 0, 2}, {"FONTSIZE", 6, 72}, {"PRECISION", 0, 10},
};

// Which numbered word folded is (index into kNumbered), with its value; -1 when none.
int NumberedAttribute(const std::string& folded, int* value) {
    for (int k = 0; k < static_cast<int>(std::size(kNumbered)); ++k) {
        const size_t pl = std::strlen(kNumbered[k].prefix);
        // The suffix must be one or two digits. FONTSIZE12 returns index 3 with the value 12,
        // while LINETHICK10 has the right form but exceeds the limit of 9 and counts as no
        // attribute at all.
        if (folded.size() <= pl || folded.size() > pl + 2 || folded.compare(0, pl, kNumbered[k].prefix) != 0)
            continue;
        int v = 0;
        bool digits = true;
        for (size_t i = pl; i < folded.size(); ++i) {
            if (folded[i] < '0' || folded[i] > '9') digits = false;
            else v = v * 10 + (folded[i] - '0');
        }
        if (!digits || v < kNumbered[k].lo || v > kNumbered[k].hi) continue;
        *value = v;
        return k;
    }
    return -1;
}

// args is an exact count. op selects the branch in Compiler::call and fn the operation inside it,
// so an entry with another op needs a case there, or it ends as an unknown function.
struct FnDef {
    const char* name;
    uint8_t args;
    Op op;
    uint8_t fn;
    uint8_t special;  // 0 none, 1 FUTURE, 2 MEMA, 3 RGB, 4 drawing (fn = style)
};

// Aliases such as EMA and EXPMA, or IF and IIF, carry the same op and fn, so emit shares their
// instructions. RGB has an entry only for its name and argument count; it is folded to a number
// and emits nothing by itself.
const FnDef kFunctions[] = {
    {"MA", 2, Op::Window, F_MA, 0},          {"EMA", 2, Op::Recursive, F_EMA, 0},
    {"EXPMA", 2, Op::Recursive, F_EMA, 0},   {"SMA", 3, Op::Recursive, F_SMA, 0},
    {"MEMA", 2, Op::Recursive, F_SMA, 2},    {"DMA", 2, Op::Recursive, F_DMA, 0},
    {"WMA", 2, Op::Window, F_WMA, 0},        {"REF", 2, Op::Shift, F_REF, 0},
    {"REFX", 2, Op::Shift, F_REFX, 1},       {"HHV", 2, Op::Window, F_HHV, 0},
    {"LLV", 2, Op::Window, F_LLV, 0},        {"HHVBARS", 2, Op::Window, F_HHVBARS, 0},
    {"LLVBARS", 2, Op::Window, F_LLVBARS, 0}, {"SUM", 2, Op::Window, F_SUM, 0},
    {"COUNT", 2, Op::Window, F_COUNT, 0},    {"EVERY", 2, Op::Window, F_EVERY, 0},
    {"EXIST", 2, Op::Window, F_EXIST, 0},    {"STD", 2, Op::Window, F_STD, 0},
    {"STDP", 2, Op::Window, F_STDP, 0},      {"VAR", 2, Op::Window, F_VAR, 0},
    {"VARP", 2, Op::Window, F_VARP, 0},      {"AVEDEV", 2, Op::Window, F_AVEDEV, 0},
    {"DEVSQ", 2, Op::Window, F_DEVSQ, 0},    {"SLOPE", 2, Op::Window, F_SLOPE, 0},
    {"FORCAST", 2, Op::Window, F_FORCAST, 0}, {"CROSS", 2, Op::Signal, F_CROSS, 0},
    {"LONGCROSS", 3, Op::Signal, F_LONGCROSS, 0}, {"IF", 3, Op::Ternary, F_IF, 0},
    {"IIF", 3, Op::Ternary, F_IF, 0},        {"BARSLAST", 1, Op::Signal, F_BARSLAST, 0},
    {"BARSSINCE", 1, Op::Signal, F_BARSSINCE, 0}, {"BARSCOUNT", 1, Op::Signal, F_BARSCOUNT, 0},
    {"FILTER", 2, Op::Signal, F_FILTER, 0},  {"ABS", 1, Op::Unary, F_ABS, 0},
    {"SQRT", 1, Op::Unary, F_SQRT, 0},       {"LN", 1, Op::Unary, F_LN, 0},
    {"LOG", 1, Op::Unary, F_LOG, 0},         {"EXP", 1, Op::Unary, F_EXP, 0},
    {"SIGN", 1, Op::Unary, F_SIGN, 0},       {"INTPART", 1, Op::Unary, F_INTPART, 0},
    {"FLOOR", 1, Op::Unary, F_FLOOR, 0},     {"CEILING", 1, Op::Unary, F_CEILING, 0},
    {"ROUND", 1, Op::Unary, F_ROUND, 0},     {"ROUND2", 2, Op::Binary, F_ROUND2, 0},
    {"MAX", 2, Op::Binary, F_MAX, 0},        {"MIN", 2, Op::Binary, F_MIN, 0},
    {"POW", 2, Op::Binary, F_POW, 0},        {"MOD", 2, Op::Binary, F_MOD, 0},
    {"NOT", 1, Op::Unary, F_NOT, 0},         {"BETWEEN", 3, Op::Ternary, F_BETWEEN, 0},
    {"RANGE", 3, Op::Ternary, F_RANGE, 0},   {"SAR", 3, Op::Native, F_SAR, 0},
    {"ZIG", 2, Op::Native, F_ZIG, 1},        {"PEAK", 3, Op::Native, F_PEAK, 1},
    {"TROUGH", 3, Op::Native, F_TROUGH, 1},  {"BACKSET", 2, Op::Native, F_BACKSET, 1},
    {"CONST", 1, Op::Native, F_CONST, 1},
    {"RGB", 3, Op::Const, 0, 3},
};

const FnDef* FindFunction(const std::string& folded) {
    for (const auto& f : kFunctions)
        if (folded == f.name) return &f;
    return nullptr;
}

// Drawing functions: the style each gives and the argument counts it takes.
struct DrawFnDef {
    const char* name;
    uint8_t minArgs, maxArgs;
    uint8_t style;  // 255: DRAWTOWER, 254: DRAWOX (two box records each)
};
// Styles 8 to 28 each have a case in Compiler::drawing. 254 and 255 do not go there: statement
// sends them to pointAndFigure and tower, which write style 25 records.
const DrawFnDef kDrawFunctions[] = {
    {"DRAWKLINE", 4, 4, 17},     {"DRAWOHLC", 4, 4, 12},     {"UPARROW", 1, 1, 8},
    {"DOWNARROW", 1, 1, 9},      {"UPARROWH", 1, 1, 10},     {"DOWNARROWH", 1, 1, 11},
    {"DRAWBKBMP", 2, 2, 13},     {"DRAWBMP", 3, 4, 14},      {"DRAWGBK", 3, 4, 15},
    {"DRAWICON", 3, 4, 16},      {"DRAWLINE", 4, 5, 18},     {"DRAWNUMBER", 3, 4, 19},
    {"DRAWSL", 3, 5, 20},        {"DRAWTEXT", 3, 4, 21},     {"DRAWBAND", 4, 4, 22},
    {"DRAWCOLORLINE", 4, 4, 23}, {"POLYLINE", 2, 2, 24},     {"STICKLINE", 5, 6, 25},
    {"VERTLINE", 1, 2, 26},      {"PANETEXT", 3, 3, 27},     {"BARCOLOR", 2, 3, 28},
    {"DRAWTOWER", 1, 1, 255},    {"DRAWOX", 3, 3, 254},
};

const DrawFnDef* FindDrawFunction(const std::string& folded) {
    for (const auto& f : kDrawFunctions)
        if (folded == f.name) return &f;
    return nullptr;
}

// Picture names reach a path under the chart's picture folder: 1 to 64 bytes, no folder
// separators, drive colons or parent steps.
bool SafePictureName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (CompilerIsLead(b) && i + 1 < name.size()) {
            ++i;  // a trail byte 0x5C is part of its character, not a separator
            continue;
        }
        if (b == '\\' || b == '/' || b == ':' || b < 0x20) return false;
        // Two dots in a row are refused anywhere in the name, not just between separators. up.bmp
        // passes, a..b does not.
        if (b == '.' && i + 1 < name.size() && name[i + 1] == '.') return false;
    }
    return true;
}

// asInt travels with the element to its output record. Box widths are passed with false, as they
// may have a fraction.
OutElem ConstElem(double c, bool asInt = true) {
    OutElem e;
    e.c = c;
    e.asInt = asInt;
    return e;
}

OutElem TextElem(const std::string& text, int8_t word = TW_NONE) {
    OutElem e;
    e.isText = true;
    e.text = text;
    e.textWord = word;
    return e;
}

// Words whose text depends on the contract being shown. The compiler can only pass on the word's
// number, so such a text cannot be compared or used as a picture name.
struct TextWordDef {
    const char* name;
    int8_t word;
};
const TextWordDef kTextWords[] = {
    {"STKNAME", TW_STKNAME}, {"CODE", TW_CODE}, {"MARKETNAME", TW_MARKETNAME}, {"CATEGORYNAME", TW_CATEGORYNAME},
};
int8_t FindTextWord(const std::string& folded) {
    for (const auto& w : kTextWords)
        if (folded == w.name) return w.word;
    return TW_NONE;
}

// These words are reserved as names too. The range belongs to the test: LINETHICK2 is reserved,
// but LINETHICK12 is not an attribute and may name a variable.
bool IsAttributeWord(const std::string& folded) {
    for (const auto& s : kStyleWords)
        if (folded == s.name) return true;
    int v;
    double c;
    return NumberedAttribute(folded, &v) >= 0 || ColorWord(folded, &c);
}

// ------------------------------------------------------------------ code generation

struct Val {
    // Const keeps its value in c and has no register until regOf asks for one. Scalar and Series
    // name a register holding one value per calculation or one per bar. Text and Draw have none,
    // so they must be sorted out before regOf is called.
    enum Kind : uint8_t { Const, Scalar, Series, Text, Draw } kind = Const;
    double c = 0;
    uint16_t reg = kNoReg;
    std::string text;          // Text: the text (or textWord's argument); Draw: the function name
    int8_t textWord = TW_NONE;  // Text: one known only when the formula is calculated
    int line = 0, col = 0;
    uint8_t drawStyle = 0;
    // Kept unemitted, since the arrays to build from them depend on the style and are made only
    // when the output statement is reached.
    std::vector<Val> drawArgs;
};

// One object compiles one source once, through run or runInline. It keeps a reference to the
// parameter list, so that list has to outlive it. Instructions go straight into prog_, which a
// nested object shares with the one that started it.
class Compiler {
public:
    Compiler(std::vector<Token> tokens, const std::vector<CompileParam>& params, const ReferenceResolver& resolve,
             std::vector<std::string> chain)
        : toks_(std::move(tokens)), params_(params), prog_(std::make_shared<Program>()), resolve_(resolve),
          chain_(std::move(chain)) {}

    // A referenced formula compiled into the referring one's program: its parameters are the
    // given registers, its output lines are kept by name instead of becoming records.
    Compiler(std::vector<Token> tokens, const std::vector<CompileParam>& params, const ReferenceResolver& resolve,
             std::vector<std::string> chain, std::shared_ptr<Program> into, std::vector<Val> paramVals)
        : toks_(std::move(tokens)), params_(params), prog_(std::move(into)), resolve_(resolve),
          chain_(std::move(chain)), inline_(true), paramVals_(std::move(paramVals)) {}

    // Unlike run, this neither asks for an output nor calls finish, because the outermost compiler
    // prunes and assigns slots once for the whole program. The sharing tables belong to the
    // object, so instructions are shared inside the referenced formula but not with the one around
    // it.
    std::unordered_map<std::string, Val> runInline() {
        declareParams();
        prescan();
        while (peek().type != T::End) statement();
        if (lexFailed_) throw lexError_;
        return std::move(inlineOutputs_);
    }

    // Stored rather than thrown, so that the tokens before the failure are parsed first and a
    // mistake earlier in the text is the one reported.
    void setLexError(const CompileError& e) {
        lexFailed_ = true;
        lexError_ = e;
    }

    ProgramPtr run() {
        declareParams();
        prescan();
        while (peek().type != T::End) statement();
        // Reached when everything before the lexer's failure was well formed. In A:CLOSE; # the
        // first statement compiles, and the illegal character is reported here.
        if (lexFailed_) throw lexError_;
        // A formula made of := variables alone has nothing to show and fails. The test must come
        // before finish, which would find nothing live.
        if (prog_->outputs.empty()) Fail(E_NO_OUTPUT, 1, 1, "公式没有输出线");
        finish();
        return prog_;
    }

private:
    // ---------------- tokens
    const Token& peek(size_t ahead = 0) const {
        // Looking past the end gives the End token again, so lookahead of any length is allowed.
        // The returned reference stays valid because toks_ is not changed after construction.
        const size_t k = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[k];
    }
    bool isPunct(const char* p, size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.type == T::Punct && t.text == p;
    }
    // AND, OR and NOT arrive from the lexer as ordinary names, so they are recognised here without
    // regard to case; k has to be in upper case.
    bool isKeyword(const char* k) const {
        const Token& t = peek();
        return t.type == T::Ident && Fold(t.text) == k;
    }
    const Token& next() {
        const Token& t = peek();
        if (t.type == T::End && lexFailed_) throw lexError_;
        // The position stops at the End token, so a caller may go on peeking after the text is
        // used up.
        if (pos_ < toks_.size() - 1) ++pos_;
        return t;
    }
    // The lexer's failure, when parsing ran into it, comes before any error found at its place.
    [[noreturn]] void failAt(const Token& t, int code, const char* fmt, const char* arg) {
        if (t.type == T::End && lexFailed_) throw lexError_;
        Fail(code, t.line, t.col, fmt, arg);
    }
    void expect(const char* p) {
        // For A:(1 # the missing parenthesis is noticed at the End token, and failAt reports the
        // illegal character there instead.
        if (!isPunct(p)) failAt(peek(), E_EXPECTED, "缺少 '%s'", p);
        next();
    }

    // ---------------- names
    void declareParams() {
        // Parameters are declared before any statement, so a variable or output of the same name
        // is refused as a duplicate. They follow the naming rules of the source; otherwise a
        // parameter could exist that no expression can spell.
        std::set<std::string> seen;
        for (size_t p = 0; p < params_.size(); ++p) {
            const CompileParam& cp = params_[p];
            const std::string f = Fold(cp.name);
            // The limit is in bytes, so a name of double-byte characters can have at most seven of
            // them.
            if (cp.name.empty() || cp.name.size() > 15)
                Fail(E_PARAMETER, 0, 0, "参数名 %s 的长度应为 1 到 15 个字节", cp.name.c_str());
            const uint8_t b0 = static_cast<uint8_t>(cp.name[0]);
            bool ident = (b0 >= 'A' && b0 <= 'Z') || (b0 >= 'a' && b0 <= 'z') || b0 == '_' || CompilerIsLead(b0);
            for (size_t k = 0; k < cp.name.size() && ident; ++k) {
                const uint8_t b = static_cast<uint8_t>(cp.name[k]);
                if (CompilerIsLead(b) && k + 1 < cp.name.size() && IsTrail(static_cast<uint8_t>(cp.name[k + 1]))) {
                    ++k;
                    continue;
                }
                ident = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_';
            }
            if (!ident) Fail(E_PARAMETER, 0, 0, "参数名 %s 不是合法的名称", cp.name.c_str());
            if (IsReservedWord(cp.name)) Fail(E_PARAMETER, 0, 0, "参数名 %s 是保留字", cp.name.c_str());
            if (!seen.insert(f).second) Fail(E_PARAMETER, 0, 0, "参数名 %s 重复", cp.name.c_str());
            // Written as a negated comparison so that a NaN limit fails as well; minValue >
            // maxValue would let it through. The default value is tested the same way below.
            if (!(cp.minValue <= cp.maxValue))
                Fail(E_PARAMETER, 0, 0, "参数 %s 的最小值大于最大值", cp.name.c_str());
            if (!(cp.defaultValue >= cp.minValue && cp.defaultValue <= cp.maxValue))
                Fail(E_PARAMETER, 0, 0, "参数 %s 的缺省值不在最小值和最大值之间", cp.name.c_str());
            if (inline_) {
                // The values stand in the order of params_, one for each parameter; reference
                // builds both lists from the same target.
                names_[f] = paramVals_[p];
                continue;
            }
            Val v;
            v.kind = Val::Scalar;
            // The immediate is the parameter's position, and paramNames grows in step with it. The
            // value is unknown here, so a parameter is a Scalar and never counts as a constant.
            v.reg = emit(Op::Param, 0, false, {}, static_cast<uint32_t>(p));
            names_[f] = v;
            prog_->paramNames.push_back(cp.name);
        }
    }

    // Names defined by statements anywhere in the source, for the "used before definition" text.
    void prescan() {
        // A definition is a name directly after the start of the text or a semicolon, with : or :=
        // behind it. With A:B; B:=1; the name B is found here, so its use in A is reported as too
        // early, not as unknown.
        bool start = true;
        for (size_t k = 0; k + 1 < toks_.size(); ++k) {
            const Token& t = toks_[k];
            if (start && t.type == T::Ident && toks_[k + 1].type == T::Punct &&
                (toks_[k + 1].text == ":" || toks_[k + 1].text == ":="))
                later_.insert(Fold(t.text));
            start = t.type == T::Punct && t.text == ";";
        }
    }

    // ---------------- instructions
    uint16_t newReg(bool series) {
        // kNoReg marks an unused operand and must not be handed out as a register. regIsSeries
        // grows together with regCount, so a register number is also its index there.
        if (prog_->regCount >= kNoReg - 1) Fail(E_SOURCE_TOO_LONG, 1, 1, "公式太复杂");
        prog_->regIsSeries.push_back(series ? 1 : 0);
        return prog_->regCount++;
    }

    uint16_t emit(Op op, uint8_t fn, bool series, std::initializer_list<uint16_t> args, uint32_t imm = 0) {
        Instr in{};
        in.op = op;
        in.fn = fn;
        uint16_t* slots[6] = {&in.a, &in.b, &in.c, &in.d, &in.e, &in.f};
        // Unused operands are set to kNoReg instead of zero, because register 0 is a real one. At
        // most six operands fit.
        for (auto* s : slots) *s = kNoReg;
        size_t k = 0;
        for (uint16_t a : args) *slots[k++] = a;
        in.imm = imm;
        std::string key(reinterpret_cast<const char*>(&in.op), 1);
        key.append(reinterpret_cast<const char*>(&in.fn), 1);
        // Takes operands a to f as one block of 12 bytes, which relies on the six 16-bit fields
        // lying next to each other in Instr. The series flag need not be in the key, since it
        // follows from the operation and its operands.
        key.append(reinterpret_cast<const char*>(&in.a), 12);
        key.append(reinterpret_cast<const char*>(&in.imm), 4);
        auto it = cse_.find(key);
        // A second MA(CLOSE,5) returns the first one's register and adds no code. Each register is
        // therefore written by a single instruction, after its operands were, and finish depends
        // on that order.
        if (it != cse_.end()) return it->second;
        in.dst = newReg(series);
        prog_->code.push_back(in);
        cse_.emplace(std::move(key), in.dst);
        return in.dst;
    }

    uint16_t constReg(double c) {
        // Constants are matched by their bits. Comparing as doubles would never find a NaN again
        // and would merge 0 with -0.
        uint64_t bits;
        std::memcpy(&bits, &c, 8);
        auto it = constIndex_.find(bits);
        uint32_t idx;
        if (it == constIndex_.end()) {
            idx = static_cast<uint32_t>(prog_->consts.size());
            prog_->consts.push_back(c);
            constIndex_.emplace(bits, idx);
        } else {
            idx = it->second;
        }
        return emit(Op::Const, 0, false, {}, idx);
    }

    // Call this for numbers only: a Text or Draw has no register and would pass on kNoReg.
    uint16_t regOf(const Val& v) { return v.kind == Val::Const ? constReg(v.c) : v.reg; }

    // A number operand: texts and drawings are refused at their place.
    void numeric(const Val& v) {
        // The error is placed at the operand, not at the operator or function that refused it,
        // which is why each Val carries its own line and column.
        if (v.kind == Val::Text) Fail(E_TEXT_IN_ARITHMETIC, v.line, v.col, "文字不能参与运算");
        if (v.kind == Val::Draw)
            Fail(E_DRAW_OUTSIDE_OUTPUT, v.line, v.col, "绘图函数 %s 只能作为输出线的整个表达式", v.text.c_str());
    }

    Val at(Val v, int line, int col) {
        v.line = line;
        v.col = col;
        return v;
    }

    Val unary(uint8_t fn, const Val& a, int line, int col) {
        numeric(a);
        Val r;
        if (a.kind == Val::Const) {
            // A constant operand gives a constant result and no instruction, so the result can
            // still serve where a constant is required, such as a reference's parameter.
            r.c = ApplyUnary(fn, a.c);
        } else {
            r.kind = a.kind;
            r.reg = emit(Op::Unary, fn, a.kind == Val::Series, {a.reg});
        }
        return at(r, line, col);
    }

    Val binary(uint8_t fn, const Val& a, const Val& b, int line, int col) {
        numeric(a);
        numeric(b);
        Val r;
        if (a.kind == Val::Const && b.kind == Val::Const) {
            r.c = ApplyBinary(fn, a.c, b.c);
        } else {
            // One Series operand makes the result a Series; without one it is a Scalar. 2*3 folds
            // to 6, a parameter times 2 stays a single value, and CLOSE*2 is computed for each
            // bar.
            const bool series = a.kind == Val::Series || b.kind == Val::Series;
            r.kind = series ? Val::Series : Val::Scalar;
            r.reg = emit(Op::Binary, fn, series, {regOf(a), regOf(b)});
        }
        return at(r, line, col);
    }

    Val ternary(uint8_t fn, const Val& a, const Val& b, const Val& c, int line, int col) {
        numeric(a);
        numeric(b);
        numeric(c);
        Val r;
        if (a.kind == Val::Const && b.kind == Val::Const && c.kind == Val::Const) {
            r.c = ApplyTernary(fn, a.c, b.c, c.c);
        } else {
            const bool series = a.kind == Val::Series || b.kind == Val::Series || c.kind == Val::Series;
            r.kind = series ? Val::Series : Val::Scalar;
            r.reg = emit(Op::Ternary, fn, series, {regOf(a), regOf(b), regOf(c)});
        }
        return at(r, line, col);
    }

    // Window, shift and similar functions are not folded even when all operands are constants:
    // MA(5,3) still gives a Series register.
    Val seriesOp(Op op, uint8_t fn, std::initializer_list<uint16_t> args, int line, int col) {
        Val r;
        r.kind = Val::Series;
        r.reg = emit(op, fn, true, args);
        return at(r, line, col);
    }

    Val column(uint8_t col, int line, int c) {
        // A provisional mark, as finish rebuilds the mask from the columns that survive. The shift
        // needs column numbers below 32.
        prog_->columnMask |= 1u << col;
        return seriesOp(Op::Column, col, {}, line, c);
    }

    // ---------------- statements
    void statement() {
        if (isPunct(";")) {  // empty statement
            next();
            return;
        }
        const Token start = peek();
        std::string name;
        bool named = false, variable = false;
        // Two tokens tell a definition from a plain expression, as neither colon form occurs
        // inside an expression. With : the result is shown; with := it is a variable.
        if (start.type == T::Ident && (isPunct(":", 1) || isPunct(":=", 1))) {
            named = true;
            variable = isPunct(":=", 1);
            name = start.text;
            const std::string f = Fold(name);
            if (IsReservedWord(name))
                Fail(E_RESERVED_NAME, start.line, start.col, "%s 是保留字，不能用作名称", name.c_str());
            // names_ holds parameters, variables and earlier outputs alike, so none of them can be
            // defined again.
            if (names_.count(f))
                Fail(E_DUPLICATE_NAME, start.line, start.col, "名称 %s 重复定义", name.c_str());
            if (variable && name.size() > 32)
                Fail(E_NAME_TOO_LONG, start.line, start.col, "变量名 %s 太长，最多 32 个字节", name.c_str());
            if (!variable && name.size() > 15)
                Fail(E_OUTPUT_NAME_TOO_LONG, start.line, start.col, "输出线名称 %s 太长，最多 15 个字节",
                     name.c_str());
            next();
            next();
        }
        const Token exprTok = peek();
        // The name is not entered until its expression has been parsed, so A:=A+1 cannot read
        // itself and is reported as used before definition.
        Val v = expr();
        // attributes
        OutputSpec spec;
        spec.name = named && !variable ? name : std::string();
        bool lineStick = false;
        std::string styleWord;
        // Attributes are parsed and checked after variables and in inlined formulas as well,
        // though spec is dropped there; a misspelt one is an error everywhere.
        while (isPunct(",")) {
            next();
            const Token at = peek();
            if (at.type != T::Ident) failAt(at, E_UNKNOWN_ATTRIBUTE, "未知的属性 %s", at.text.c_str());
            const std::string f = Fold(at.text);
            next();
            // As an attribute, RGB takes three plain number tokens. A sign, a name or an
            // expression is refused here, while the function RGB in call accepts anything that
            // folds to a constant.
            if (f == "RGB" && isPunct("(")) {
                next();
                double rgb[3];
                for (int k = 0; k < 3; ++k) {
                    if (k) expect(",");
                    const Token nt = peek();
                    if (nt.type != T::Num) failAt(nt, E_NOT_CONSTANT, "%s 的参数必须是常数", "RGB");
                    rgb[k] = nt.num;
                    next();
                }
                expect(")");
                spec.color = RgbValue(rgb[0], rgb[1], rgb[2]);
                continue;
            }
            bool known = false;
            for (const auto& s : kStyleWords) {
                if (f == s.name) {
                    known = true;
                    styleWord = at.text;
                    // Assigned for every style word, so the last one wins: LINESTICK,CIRCLEDOT
                    // ends with style 2 and no second record.
                    lineStick = s.style == 255;
                    if (!lineStick) spec.style = s.style;
                    else spec.style = 0;
                }
            }
            if (known) continue;
            int value;
            const int numbered = NumberedAttribute(f, &value);
            if (numbered >= 0) {
                // The cases are positions in kNumbered: LINETHICK2 comes as index 0 and sets the
                // width to 2. The table's limits keep each value within a byte.
                switch (numbered) {
                case 0: spec.width = static_cast<uint8_t>(value); break;
                case 1: spec.vAlign = static_cast<uint8_t>(value); break;
                case 2: spec.hAlign = static_cast<uint8_t>(value); break;
                case 3: spec.fontSize = static_cast<uint8_t>(value); break;
                case 4: spec.decimals = static_cast<uint8_t>(value); break;
                }
                continue;
            }
            double color;
            if (ColorWord(f, &color)) {
                spec.color = static_cast<int32_t>(color);
                continue;
            }
            Fail(E_UNKNOWN_ATTRIBUTE, at.line, at.col, "未知的属性 %s", at.text.c_str());
        }
        // The last statement may leave out its semicolon.
        if (!isPunct(";") && peek().type != T::End) failAt(peek(), E_EXPECTED, "缺少 '%s'", ";");
        if (peek().type != T::End) next();

        if (variable) {
            if (v.kind == Val::Draw)
                Fail(E_DRAW_OUTSIDE_OUTPUT, v.line, v.col, "绘图函数 %s 只能作为输出线的整个表达式", v.text.c_str());
            // A variable is just a name for its Val. It emits nothing itself, so constants stay
            // foldable and texts can be named too. Drawings are refused above because they make
            // sense only as an output.
            names_[Fold(name)] = v;
            return;
        }
        if (inline_) {
            // Lines of a referenced formula are kept by folded name for reference to pick from. An
            // unnamed line cannot be asked for and is dropped.
            if (named) {
                names_[Fold(name)] = v;
                inlineOutputs_[Fold(name)] = v;
            }
            return;
        }
        // LINESTICK, DRAWTOWER and DRAWOX write two records each. Both are counted before either
        // is added, so with 15 records present a LINESTICK line is refused as a whole.
        const int records = lineStick || (v.kind == Val::Draw && v.drawStyle >= 254) ? 2 : 1;
        if (static_cast<int>(prog_->outputs.size()) + records > QFCALC_MAX_LINES)
            Fail(E_TOO_MANY_OUTPUTS, start.line, start.col, "输出线最多 16 条");
        if (v.kind == Val::Draw) {
            if (!styleWord.empty())
                Fail(E_STYLE_ON_DRAWING, exprTok.line, exprTok.col, "绘图函数 %s 不能再指定画线方式 %s",
                     v.text.c_str(), styleWord.c_str());
            if (v.drawStyle >= 254) {
                if (v.drawStyle == 255) tower(spec, v);
                else pointAndFigure(spec, v);
                if (named) names_[Fold(name)] = v;
                return;
            }
            drawing(spec, v);
        } else if (v.kind == Val::Text) {
            spec.isText = true;
            spec.text = v.text;
            spec.textWord = v.textWord;
        } else {
            spec.arrays[0].kind = OutArray::Series;
            // A constant or single value is allowed as a line; its register then holds one value,
            // not one per bar.
            spec.arrays[0].reg = regOf(v);
        }
        prog_->outputs.push_back(spec);
        if (lineStick) {
            // The stick: a 1-pixel box from 0 to the value at every bar, kept out of the title.
            OutputSpec stick;
            stick.style = 25;
            stick.color = spec.color;
            stick.width = spec.width;
            stick.extraCount = 2;
            stick.arrays[0].kind = OutArray::Series;
            stick.arrays[0].reg = constReg(0);
            stick.arrays[1] = spec.arrays[0];
            stick.arrays[2].kind = OutArray::Scalars;
            // The same layout as a STICKLINE record: first the width, then shift * 10 plus the
            // hollow mark. Two zeros mean width 0, no shift and filled.
            stick.arrays[2].elems = {ConstElem(0), ConstElem(0)};
            prog_->outputs.push_back(stick);
        }
        // Drawings are entered as well. A later output consisting of just that name draws it
        // again, while arithmetic on it is refused by numeric.
        if (named) names_[Fold(name)] = v;
    }

    // "NAME.LINE" or "NAME.LINE"(p1, ...): output LINE of formula NAME, computed with NAME's
    // parameters at the calculation's period or with the given constants.
    Val reference(const Token& t) {
        // Split at the last dot, so a formula name may itself contain dots but a line name cannot.
        const size_t dot = t.text.rfind('.');
        if (!resolve_)
            Fail(E_UNSUPPORTED_REFERENCE, t.line, t.col, "这里不能引用其他公式：\"%s\"", t.text.c_str());
        if (dot == std::string::npos || dot == 0 || dot + 1 == t.text.size())
            Fail(E_BAD_REFERENCE, t.line, t.col, "引用应写作 \"公式.输出线\"：\"%s\"", t.text.c_str());
        const std::string target = t.text.substr(0, dot), lineName = Fold(t.text.substr(dot + 1));
        const std::string folded = Fold(target);
        std::vector<Val> args;
        if (isPunct("(")) {
            next();
            if (!isPunct(")")) {
                for (;;) {
                    args.push_back(expr());
                    if (!isPunct(",")) break;
                    next();
                }
            }
            expect(")");
        }
        // chain_ holds the folded names of all formulas now being compiled. If A refers to B and B
        // to A, the second A is found here; without this the compilers would nest until the depth
        // limit.
        for (const std::string& c : chain_)
            if (c == folded) Fail(E_BAD_REFERENCE, t.line, t.col, "公式 %s 循环引用", target.c_str());
        if (chain_.size() >= kMaxReferenceDepth)
            Fail(E_BAD_REFERENCE, t.line, t.col, "公式引用超过 %d 层", static_cast<int>(kMaxReferenceDepth));
        const ReferenceTarget ref = resolve_(target);
        if (!ref.found) Fail(E_BAD_REFERENCE, t.line, t.col, "引用的公式 %s 不存在", target.c_str());
        if (ref.hidden) Fail(E_BAD_REFERENCE, t.line, t.col, "引用的公式 %s 已隐藏", target.c_str());
        if (ref.broken) Fail(E_BAD_REFERENCE, t.line, t.col, "引用的公式 %s 有错误", target.c_str());
        // Either all parameters are given or none. Empty parentheses count as none, and the
        // parameters are then read when the formula is calculated.
        if (!args.empty() && args.size() != ref.params.size())
            Fail(E_ARG_COUNT, t.line, t.col, "公式 %s 需要 %d 个参数，这里有 %d 个", target.c_str(),
                 static_cast<int>(ref.params.size()), static_cast<int>(args.size()));
        std::vector<Val> paramVals;
        for (size_t p = 0; p < ref.params.size(); ++p) {
            if (!args.empty()) {
                // Constants after folding are enough, so (5*2) is accepted, but a parameter of the
                // referring formula is not, as its value is unknown at this point.
                if (args[p].kind != Val::Const)
                    Fail(E_NOT_CONSTANT, args[p].line, args[p].col, "%s 的参数必须是常数", target.c_str());
                paramVals.push_back(args[p]);
                continue;
            }
            // Records which formula and which parameter to read, and the instruction carries the
            // entry's index. Each reference adds entries of its own, so two references to one
            // formula do not share these instructions.
            prog_->refParams.emplace_back(ref.number, static_cast<int>(p));
            Val v;
            v.kind = Val::Scalar;
            v.reg = emit(Op::RefParam, 0, false, {}, static_cast<uint32_t>(prog_->refParams.size() - 1));
            paramVals.push_back(v);
        }
        std::unordered_map<std::string, Val> lines;
        std::vector<std::string> chain = chain_;
        chain.push_back(folded);
        try {
            LexResult lex = Lex(ref.source);
            // ref owns the parameter list that sub refers to, so it has to stay alive until
            // runInline is done.
            Compiler sub(std::move(lex.tokens), ref.params, resolve_, std::move(chain), prog_, std::move(paramVals));
            if (lex.failed) sub.setLexError(lex.error);
            lines = sub.runInline();
        } catch (const CompileError& e) {
            // The error's line and column belong to the other formula's source, so it is raised
            // again at the reference. A circular reference keeps its message unchanged; otherwise
            // each level would wrap it once more.
            if (e.code == E_BAD_REFERENCE && e.message.find("循环引用") != std::string::npos)
                Fail(E_BAD_REFERENCE, t.line, t.col, "%s", e.message.c_str());
            Fail(E_BAD_REFERENCE, t.line, t.col, "引用的公式 %s 有错误：%s", target.c_str(), e.message.c_str());
        }
        // Added after the target compiled. Nested references were added by their own compilers
        // before this, so the list also names indirect targets, inner ones first, and can repeat a
        // name.
        prog_->references.push_back(folded);
        auto it = lines.find(lineName);
        if (it == lines.end())
            Fail(E_BAD_REFERENCE, t.line, t.col, "公式 %s 没有输出线 %s", target.c_str(), t.text.substr(dot + 1).c_str());
        const Val& v = it->second;
        if (v.kind == Val::Draw || v.kind == Val::Text)
            Fail(E_BAD_REFERENCE, t.line, t.col, "不能引用公式 %s 的绘图线 %s", target.c_str(), t.text.substr(dot + 1).c_str());
        // The value keeps its register but takes the place of the reference, so later errors about
        // it point into the source being edited.
        return at(v, t.line, t.col);
    }

    // "code$FIELD": a bar column of another contract, aligned to the chart's bars.
    Val foreign(const Token& t, const std::string& code, const std::string& field) {
        static const struct { const char* name; uint8_t col; } kFields[] = {
            {"OPEN", C_OPEN}, {"O", C_OPEN}, {"HIGH", C_HIGH}, {"H", C_HIGH}, {"LOW", C_LOW}, {"L", C_LOW},
            {"CLOSE", C_CLOSE}, {"C", C_CLOSE}, {"VOL", C_VOL}, {"V", C_VOL}, {"OPI", C_OPI}, {"OI", C_OPI},
            {"AMOUNT", C_AMOUNT}, {"AMO", C_AMOUNT},
        };
        int col = -1;
        for (const auto& f : kFields)
            if (field == f.name) col = f.col;
        if (col < 0) Fail(E_BAD_REFERENCE, t.line, t.col, "不能引用其他合约的 %s", field.c_str());
        if (code.empty() || code.size() > 31)
            Fail(E_BAD_REFERENCE, t.line, t.col, "合约代码 \"%s\" 不对", code.c_str());
        auto& codes = prog_->foreignCodes;
        // A contract used several times has a single entry, whose index goes into the instruction.
        // Codes are compared exactly, case included. A known code is accepted even when the list
        // is full.
        size_t k = 0;
        while (k < codes.size() && codes[k] != code) ++k;
        if (k == codes.size()) {
            if (codes.size() >= static_cast<size_t>(kMaxForeignContracts))
                Fail(E_BAD_REFERENCE, t.line, t.col, "最多引用 %d 个其他合约", kMaxForeignContracts);
            codes.push_back(code);
        }
        // Set while parsing and not cleared by finish, so it stays on even if the instruction is
        // dropped as unused.
        prog_->flags |= QFCALC_FLAG_FOREIGN;
        Val r;
        r.kind = Val::Series;
        r.reg = emit(Op::Foreign, static_cast<uint8_t>(col), true, {}, static_cast<uint32_t>(k));
        return at(r, t.line, t.col);
    }

    // ---------------- drawing outputs
    // 1 where c is valid and not 0, else 0.
    Val truth(const Val& c) {
        if (c.kind == Val::Const) {
            Val r;
            // Empty (NaN) and infinite conditions count as false, so a condition without data
            // draws nothing. The constant case is folded here by the same rule.
            r.c = (std::isfinite(c.c) && c.c != 0) ? 1.0 : 0.0;
            return at(r, c.line, c.col);
        }
        Val r;
        r.kind = c.kind;
        r.reg = emit(Op::Unary, F_TRUTH, c.kind == Val::Series, {c.reg});
        return at(r, c.line, c.col);
    }
    Val nullVal() {
        Val r;
        r.c = kNaN;
        return r;
    }
    // x where cond holds, empty elsewhere.
    Val where(const Val& cond, const Val& x) { return ternary(F_IF, truth(cond), x, nullVal(), x.line, x.col); }

    void series(OutArray& arr, const Val& x, bool asInt = false) {
        // The array is declared per bar even when x is a constant or a Scalar; its register then
        // has a single value.
        arr.kind = OutArray::Series;
        arr.reg = regOf(x);
        arr.asInt = asInt;
    }
    // An element: a constant, or the value at the last bar.
    OutElem elem(const Val& x, bool asInt = true) {
        OutElem e;
        e.asInt = asInt;
        if (x.kind == Val::Const) e.c = x.c;
        else e.reg = x.reg;
        return e;
    }
    OutElem optElem(const std::vector<Val>& a, size_t k, double fallback) {
        // Fills in arguments that were left out: DRAWICON with three arguments stores 0 as its
        // last element.
        return k < a.size() ? elem(a[k]) : ConstElem(fallback);
    }

    // The arrays of a drawing function's record, as its style's drawing reads them.
    void drawing(OutputSpec& spec, const Val& v) {
        // drawCall has checked the argument count and the constants, so required arguments are
        // read without a test and the others through optElem or a size check. extraCount is the
        // number of arrays used after arrays[0].
        const std::vector<Val>& a = v.drawArgs;
        spec.style = v.drawStyle;
        OutArray* arr = spec.arrays;
        switch (v.drawStyle) {
        case 8: case 9: case 10: case 11:  // arrows: int 1 where the condition holds
            series(arr[0], truth(a[0]), true);
            break;
        case 12: case 17:  // bars: high, open, low, close
            spec.extraCount = 3;
            for (int j = 0; j < 4; ++j) series(arr[j], a[j]);
            break;
        case 13:  // background picture
            spec.extraCount = 1;
            arr[1].kind = OutArray::Scalars;
            arr[1].elems = {elem(truth(a[0])), TextElem(a[1].text)};
            break;
        case 14:  // picture at a price
            spec.extraCount = 1;
            series(arr[0], where(a[0], a[1]));
            arr[1].kind = OutArray::Scalars;
            arr[1].elems = {TextElem(a[2].text), optElem(a, 3, 0)};
            break;
        case 15:  // gradient background
            spec.extraCount = 1;
            arr[1].kind = OutArray::Scalars;
            arr[1].elems = {elem(truth(a[0])), elem(a[1]), elem(a[2]), optElem(a, 3, 0)};
            break;
        case 16:  // icon at a price
            spec.extraCount = 1;
            series(arr[0], where(a[0], a[1]));
            arr[1].kind = OutArray::Scalars;
            arr[1].elems = {elem(a[2]), optElem(a, 3, 0)};
            break;
        case 18: {  // segments: whole pairs of end points
            spec.extraCount = 1;
            Val r;
            r.kind = Val::Series;
            // Emitted as a Native Series even for constant operands, because the end points must
            // be paired over all bars and cannot be worked out bar by bar.
            r.reg = emit(Op::Native, F_DRAWLINE, true,
                         {regOf(truth(a[0])), regOf(a[1]), regOf(truth(a[2])), regOf(a[3])});
            series(arr[0], r);
            arr[1].kind = OutArray::Scalars;
            arr[1].elems = {optElem(a, 4, 0)};
            break;
        }
        case 19:  // number at a price
            spec.extraCount = 2;
            series(arr[0], where(a[0], a[1]));
            series(arr[1], where(a[0], a[2]));
            arr[2].kind = OutArray::Scalars;
            arr[2].elems = {optElem(a, 3, 255)};
            break;
        case 20:  // ray
            spec.extraCount = 2;
            series(arr[0], where(a[0], a[1]));
            series(arr[1], where(a[0], a[2]));
            arr[2].kind = OutArray::Scalars;
            arr[2].elems = {optElem(a, 3, 0), optElem(a, 4, 0)};
            break;
        case 21:  // text at a price
            spec.extraCount = 2;
            series(arr[0], where(a[0], a[1]));
            // The text is stored once, together with a register telling at which bars it appears,
            // instead of an array of texts.
            arr[1].kind = OutArray::TextWhere;
            arr[1].reg = regOf(truth(a[0]));
            arr[1].text = a[2].text;
            arr[1].textWord = a[2].textWord;
            arr[2].kind = OutArray::Scalars;
            arr[2].elems = {optElem(a, 3, 0)};
            break;
        case 22: {  // band: colour per bar, the two edges
            spec.extraCount = 2;
            // The first colour applies where the first edge is above the second: edges 12 and 10
            // take a[1]. Equal edges are not above and take a[3].
            const Val above = binary(F_GT, a[0], a[2], a[0].line, a[0].col);
            series(arr[0], ternary(F_IF, above, a[1], a[3], a[0].line, a[0].col), true);
            series(arr[1], a[0]);
            series(arr[2], a[2]);
            break;
        }
        case 23: {  // segment coloured per bar; no colour (no segment) where the price is empty
            spec.extraCount = 1;
            series(arr[0], a[1]);
            Val valid;
            if (a[1].kind == Val::Const) {
                // Validity is not truth: a price of 0 is valid and keeps its segment, so truth
                // cannot be used for this test.
                valid.c = std::isfinite(a[1].c) ? 1.0 : 0.0;
            } else {
                valid.kind = a[1].kind;
                valid.reg = emit(Op::Unary, F_VALID, a[1].kind == Val::Series, {a[1].reg});
            }
            const Val colour = ternary(F_IF, truth(a[0]), a[2], a[3], a[0].line, a[0].col);
            series(arr[1], ternary(F_IF, valid, colour, nullVal(), a[0].line, a[0].col), true);
            break;
        }
        case 24:  // polyline through the points where the condition holds
            series(arr[0], where(a[0], a[1]));
            break;
        case 25: {  // boxes: c = SHIFT * 10 + (filled 0, hollow +1 / -1 by the shift's sign)
            spec.extraCount = 2;
            series(arr[0], where(a[0], a[1]));
            series(arr[1], where(a[0], a[2]));
            // The shift is cut to a whole number from -100 to 100, and the hollow mark takes its
            // sign so that it moves away from zero. Shift 3 gives 30 filled and 31 hollow; shift
            // -3 gives -30 and -31. Dividing by 10 gives the shift back.
            const double shift = a.size() > 5 ? std::clamp(std::trunc(a[5].c), -100.0, 100.0) : 0;
            const double hollow = a[4].c != 0 ? (shift >= 0 ? 1 : -1) : 0;
            arr[2].kind = OutArray::Scalars;
            arr[2].elems = {ConstElem(a[3].c, false), ConstElem(shift * 10 + hollow)};
            break;
        }
        case 26: {  // vertical rule: 1 where the condition holds, empty elsewhere
            spec.extraCount = 1;
            Val one;
            one.c = 1;
            series(arr[0], ternary(F_IF, truth(a[0]), one, nullVal(), a[0].line, a[0].col), true);
            arr[1].kind = OutArray::Scalars;
            arr[1].elems = {optElem(a, 1, 0)};
            break;
        }
        case 27:  // text placed in the pane
            spec.extraCount = 1;
            arr[1].kind = OutArray::Scalars;
            // The order differs from the call: PANETEXT takes condition, position and text, but
            // the record holds condition, text and position.
            arr[1].elems = {elem(truth(a[0])), TextElem(a[2].text, a[2].textWord), elem(a[1])};
            break;
        case 28: {  // bar colours; without a false colour the false bars stay empty
            spec.extraCount = 1;
            if (a.size() > 2) {
                series(arr[0], truth(a[0]), true);
            } else {
                Val one;
                one.c = 1;
                series(arr[0], ternary(F_IF, truth(a[0]), one, nullVal(), a[0].line, a[0].col), true);
            }
            arr[1].kind = OutArray::Scalars;
            // The first array selects, this one holds the two colours; a missing false colour is
            // stored as NaN.
            arr[1].elems = {elem(a[1]), a.size() > 2 ? elem(a[2]) : ConstElem(kNaN)};
            break;
        }
        default: break;
        }
    }

    // The tower over X: a rising record (hollow boxes in the rising colour) and a falling one
    // (filled, in the falling colour), each a full-width box per bar.
    void tower(OutputSpec& spec, const Val& v) {
        const uint16_t x = regOf(v.drawArgs[0]);
        static const uint8_t kParts[2][2] = {{F_TOWER_RISE_LO, F_TOWER_RISE_HI}, {F_TOWER_FALL_LO, F_TOWER_FALL_HI}};
        for (int k = 0; k < 2; ++k) {
            // Both records start as copies of spec, so attributes such as colour and width given
            // on the statement apply to both.
            OutputSpec part = spec;
            part.style = 25;
            part.extraCount = 2;
            part.sysColor = k == 0 ? 2 : 1;  // SYSCOLOR(3), the rising colour; SYSCOLOR(2), the falling one
            // Just the first record carries the name, so one statement does not show up as two
            // named lines.
            if (k == 1) part.name.clear();
            for (int j = 0; j < 2; ++j) {
                part.arrays[j].kind = OutArray::Series;
                part.arrays[j].reg = emit(Op::Native, kParts[k][j], true, {x});
            }
            part.arrays[2].kind = OutArray::Scalars;
            // Width 10, then the box mark in STICKLINE's form without a shift: 1 is hollow for the
            // rising part, 0 is filled for the falling part.
            part.arrays[2].elems = {ConstElem(10, false), ConstElem(k == 0 ? 1 : 0)};
            prog_->outputs.push_back(part);
        }
    }

    // The point-and-figure chart over X with boxes of BOX percent and a reversal of REV boxes:
    // a rising record (the columns of X) and a falling one (the columns of O), both hollow boxes
    // of full bar width in the rising and the falling colour, one per bar of a column spanning
    // the column's boxes.
    void pointAndFigure(OutputSpec& spec, const Val& v) {
        const uint16_t x = regOf(v.drawArgs[0]), box = regOf(v.drawArgs[1]), reversal = regOf(v.drawArgs[2]);
        static const uint8_t kParts[2][2] = {{F_OX_RISE_LO, F_OX_RISE_HI}, {F_OX_FALL_LO, F_OX_FALL_HI}};
        for (int k = 0; k < 2; ++k) {
            OutputSpec part = spec;
            part.style = 25;
            part.extraCount = 2;
            part.sysColor = k == 0 ? 2 : 1;
            if (k == 1) part.name.clear();
            for (int j = 0; j < 2; ++j) {
                part.arrays[j].kind = OutArray::Series;
                // All four instructions read the same three registers and differ in fn, which
                // keeps emit from merging them.
                part.arrays[j].reg = emit(Op::Native, kParts[k][j], true, {x, box, reversal});
            }
            part.arrays[2].kind = OutArray::Scalars;
            part.arrays[2].elems = {ConstElem(10, false), ConstElem(1)};
            prog_->outputs.push_back(part);
        }
    }

    static int32_t RgbValue(double r, double g, double b) {
        // Each part is cut to a whole number and limited to 0 to 255, so it cannot spill into its
        // neighbour. RGB(255,128,0) gives 255 + 128 * 256 = 33023, or 0x0080FF.
        auto c = [](double x) { return static_cast<int32_t>(std::clamp(std::trunc(x), 0.0, 255.0)); };
        return c(r) | (c(g) << 8) | (c(b) << 16);
    }

    // ---------------- expressions
    struct Depth {
        // Counts a level for as long as the object lives, so each way out of the parse method
        // gives it back. If the constructor itself fails, the destructor does not run and the
        // count stays raised, which does not matter because that compiler is given up.
        explicit Depth(Compiler& c, const Token& t) : comp(c) {
            if (++comp.depth_ > kMaxNesting) Fail(E_NESTING_TOO_DEEP, t.line, t.col, "表达式嵌套太深");
        }
        ~Depth() { --comp.depth_; }
        Compiler& comp;
    };

    Val expr() {
        // The loosest level, so A OR B AND C is read as A OR (B AND C). Both sides are always
        // compiled and computed; nothing is skipped when the left side already decides.
        Depth d(*this, peek());
        Val a = andx();
        while (isKeyword("OR") || isPunct("||")) {
            const Token op = next();
            Val b = andx();
            a = binary(F_OR, a, b, op.line, op.col);
        }
        return a;
    }

    Val andx() {
        Val a = cmp();
        while (isKeyword("AND") || isPunct("&&")) {
            const Token op = next();
            Val b = cmp();
            a = binary(F_AND, a, b, op.line, op.col);
        }
        return a;
    }

    Val cmp() {
        Val a = add();
        static const struct { const char* p; uint8_t fn; } kOps[] = {
            {">", F_GT}, {"<", F_LT}, {">=", F_GE}, {"<=", F_LE}, {"=", F_EQ}, {"==", F_EQ},
            {"<>", F_NE}, {"!=", F_NE},
        };
        for (const auto& o : kOps) {
            // One comparison at most: after it the method returns, so in A>B>C the second > is
            // left over and the statement reports a missing semicolon. Parentheses are needed to
            // compare a result again.
            if (!isPunct(o.p)) continue;
            const Token op = next();
            Val b = add();
            // Two literal texts can be compared for equality, case included, and fold to 1 or 0.
            // Any other comparison with a text goes on to binary, which refuses it.
            if ((o.fn == F_EQ || o.fn == F_NE) && a.kind == Val::Text && b.kind == Val::Text &&
                a.textWord == TW_NONE && b.textWord == TW_NONE) {
                Val r;
                r.c = ((a.text == b.text) == (o.fn == F_EQ)) ? 1.0 : 0.0;
                return at(r, op.line, op.col);
            }
            return binary(o.fn, a, b, op.line, op.col);
        }
        return a;
    }

    Val add() {
        Val a = mul();
        while (isPunct("+") || isPunct("-")) {
            const Token op = next();
            Val b = mul();
            // Folding into a makes the operators group from the left: 10-3-2 is (10-3)-2 = 5. The
            // result takes the left operand's place in the text, not the operator's.
            a = binary(op.text == "+" ? F_ADD : F_SUB, a, b, a.line, a.col);
        }
        return a;
    }

    Val mul() {
        Val a = unaryx();
        while (isPunct("*") || isPunct("/")) {
            const Token op = next();
            Val b = unaryx();
            a = binary(op.text == "*" ? F_MUL : F_DIV, a, b, a.line, a.col);
        }
        return a;
    }

    Val unaryx() {
        const Token t = peek();
        Depth d(*this, t);
        // NOT before a parenthesis is left to primary, which calls it as a function. In both forms
        // it binds tighter than a comparison, so NOT A>B means (NOT A)>B.
        if (isPunct("-") || isPunct("+") || isPunct("!") || (isKeyword("NOT") && !isPunct("(", 1))) {
            next();
            Val a = unaryx();
            if (t.text == "+") {
                // A leading plus emits nothing but still refuses texts and drawings.
                numeric(a);
                return at(a, t.line, t.col);
            }
            return unary(t.text == "-" ? F_NEG : F_NOT, a, t.line, t.col);
        }
        return primary();
    }

    Val primary() {
        const Token t = peek();
        if (t.type == T::Num) {
            next();
            Val v;
            v.c = t.num;
            return at(v, t.line, t.col);
        }
        if (t.type == T::Str) {
            next();
            Val v;
            v.kind = Val::Text;
            v.text = t.text;
            return at(v, t.line, t.col);
        }
        if (t.type == T::Quoted) {
            next();
            // A dollar sign marks another contract's column; without one the string is a formula
            // reference. The last one splits it, so the field is what follows it.
            const size_t dollar = t.text.rfind('$');
            if (dollar != std::string::npos) return foreign(t, t.text.substr(0, dollar), Fold(t.text.substr(dollar + 1)));
            return reference(t);
        }
        if (isPunct("(")) {
            next();
            Val v = expr();
            expect(")");
            return v;
        }
        if (t.type == T::Ident) {
            next();
            const std::string f = Fold(t.text);
            // A name followed by a parenthesis is a call even if a variable of that name exists.
            // Function names are not reserved, so MA:=5; is allowed and MA(CLOSE,5) still works
            // beside it.
            if (isPunct("(")) return call(t, f);
            auto it = names_.find(f);
            // Own names come before the built-in words. The two cannot clash, because a reserved
            // word is refused when a name is defined.
            if (it != names_.end()) return at(it->second, t.line, t.col);
            if (const int8_t tw = FindTextWord(f); tw != TW_NONE) {
                Val v;
                v.kind = Val::Text;
                v.textWord = tw;
                return at(v, t.line, t.col);
            }
            if (const WordDef* w = FindWord(f)) {
                // Set as soon as the word is read, even if the value ends up unused.
                if (w->future) prog_->future = true;
                if (w->kind == WordDef::Col) return column(w->id, t.line, t.col);
                if (w->kind == WordDef::CallbackWord || w->kind == WordDef::CallbackSeries) {
                    const bool perBar = w->kind == WordDef::CallbackSeries;
                    Val v;
                    v.kind = perBar ? Val::Series : Val::Scalar;
                    v.reg = emit(Op::Callback, w->id, perBar, {});
                    return at(v, t.line, t.col);
                }
                if (w->kind == WordDef::ScalarWord) {
                    Val v;
                    v.kind = Val::Scalar;
                    v.reg = emit(Op::Word, w->id, false, {});
                    return at(v, t.line, t.col);
                }
                Val v;
                v.c = w->value;
                return at(v, t.line, t.col);
            }
            double color;
            if (HexColor(f, &color)) {
                Val v;
                v.c = color;
                return at(v, t.line, t.col);
            }
            if (later_.count(f))
                Fail(E_USED_BEFORE_DEFINITION, t.line, t.col, "%s 在定义之前使用", t.text.c_str());
            Fail(E_UNKNOWN_NAME, t.line, t.col, "未知的名称 %s", t.text.c_str());
        }
        // failAt always passes one string argument, so the format needs a %s even though there is
        // nothing to fill in.
        failAt(t, E_MISSING_EXPR, "%s缺少表达式", "");
    }

    // A drawing function: its arguments are kept for the output statement that must hold it.
    Val drawCall(const Token& t, const DrawFnDef* def) {
        if (++callDepth_ > kMaxCallDepth) Fail(E_NESTING_TOO_DEEP, t.line, t.col, "函数嵌套超过 %d 层", kMaxCallDepth);
        next();  // (
        std::vector<Val> args;
        if (!isPunct(")")) {
            for (;;) {
                args.push_back(expr());
                if (!isPunct(",")) break;
                next();
            }
        }
        expect(")");
        --callDepth_;
        // Counted after the arguments are parsed, so a mistake inside an argument is reported
        // before a wrong number of them.
        if (args.size() < def->minArgs || args.size() > def->maxArgs) {
            if (def->minArgs == def->maxArgs)
                Fail(E_ARG_COUNT, t.line, t.col, "函数 %s 需要 %d 个参数，这里有 %d 个", def->name,
                     static_cast<int>(def->minArgs), static_cast<int>(args.size()));
            Fail(E_ARG_COUNT, t.line, t.col, "函数 %s 需要 %d 到 %d 个参数，这里有 %d 个", def->name,
                 static_cast<int>(def->minArgs), static_cast<int>(def->maxArgs), static_cast<int>(args.size()));
        }
        // Which arguments are texts: the picture names and the texts drawn.
        int textArg = -1;
        switch (def->style) {
        case 13: textArg = 1; break;
        case 14: case 21: textArg = 2; break;
        case 27: textArg = 2; break;
        default: break;
        }
        for (size_t k = 0; k < args.size(); ++k) {
            const Val& a = args[k];
            if (static_cast<int>(k) == textArg) {
                if (a.kind != Val::Text)
                    Fail(E_NOT_TEXT, a.line, a.col, "函数 %s 的第 %d 个参数必须是文字", def->name, static_cast<int>(k + 1));
                // Picture names must be literal: a text that is known only at calculation could
                // not be checked here.
                if ((def->style == 13 || def->style == 14) && (a.textWord != TW_NONE || !SafePictureName(a.text)))
                    Fail(E_BAD_FILE_NAME, a.line, a.col, "非法的文件名 '%s'", a.text.c_str());
                continue;
            }
            numeric(a);
        }
        Val v;
        v.kind = Val::Draw;
        v.text = def->name;
        v.drawStyle = def->style;
        v.drawArgs = std::move(args);
        checkDrawConstants(v);
        return at(v, t.line, t.col);
    }

    // Arguments that must be constants, and their ranges.
    void checkDrawConstants(const Val& v) {
        const auto& a = v.drawArgs;
        auto constant = [&](const Val& x) {
            // A folded expression counts as a constant, a parameter does not.
            if (x.kind != Val::Const) Fail(E_NOT_CONSTANT, x.line, x.col, "%s 的参数必须是常数", v.text.c_str());
        };
        auto range = [&](const Val& x, double lo, double hi, const char* what) {
            constant(x);
            // The negated form refuses NaN as well, so DRAWNULL cannot pass as a number in range.
            if (!(x.c >= lo && x.c <= hi))
                Fail(E_ARG_RANGE, x.line, x.col, "%s应为 %g 到 %g", what, lo, hi);
        };
        switch (v.drawStyle) {
        case 16: range(a[2], 1, 14, "图标编号"); break;
        case 18:
            if (a.size() > 4) range(a[4], 0, 3, "延长方式");
            break;
        case 20:
            if (a.size() > 4) range(a[4], 0, 2, "射线方向");
            break;
        case 25:
            range(a[3], 0, 10, "柱宽");
            constant(a[4]);
            if (a.size() > 5) constant(a[5]);
            break;
        case 26:
            if (a.size() > 1) range(a[1], 0, 4, "线型");
            break;
        case 27: range(a[1], 0, 4, "文字位置"); break;
        default: break;
        }
    }

    // The functions that read through the callback: one argument each.
    bool callbackCall(const Token& t, const std::string& f, Val* result) {
        static const struct { const char* name; uint8_t fn; } kCallbackFns[] = {
            {"SYSCOLOR", K_SYSCOLOR}, {"DYNAINFO", K_DYNAINFO}, {"FINANCE", K_FINANCE},
            {"INBLOCK", K_INBLOCK},   {"ISCODE", K_ISCODE},     {"TIMETOPOINT", K_TIMETOPOINT},
            {"BONDINFO", K_BONDINFO}, {"BONDQ", K_BONDQ},       {"OPTQ", K_OPTQ},
        };
        if (f == "NAMEOF") {
            next();  // (
            Val a = expr();
            expect(")");
            if (a.kind != Val::Text || a.textWord != TW_NONE)
                Fail(E_NOT_TEXT, a.line, a.col, "函数 %s 的第 %d 个参数必须是文字", t.text.c_str(), 1);
            Val v;
            v.kind = Val::Text;
            // The name is looked up when the formula is calculated; until then the argument is
            // carried in text. The argument itself has to be a literal.
            v.textWord = TW_NAMEOF;
            v.text = a.text;
            *result = at(v, t.line, t.col);
            return true;
        }
        uint8_t fn = 0xFF;
        for (const auto& c : kCallbackFns)
            if (f == c.name) fn = c.fn;
        // Returns before taking any token, so call can go on with the ordinary functions from the
        // same position.
        if (fn == 0xFF) return false;
        next();  // (
        std::vector<Val> args;
        if (!isPunct(")")) {
            for (;;) {
                args.push_back(expr());
                if (!isPunct(",")) break;
                next();
            }
        }
        expect(")");
        if (args.size() != 1)
            Fail(E_ARG_COUNT, t.line, t.col, "函数 %s 需要 %d 个参数，这里有 %d 个", t.text.c_str(), 1,
                 static_cast<int>(args.size()));
        const Val& a = args[0];
        Val v;
        v.kind = Val::Scalar;
        if (fn == K_INBLOCK || fn == K_ISCODE) {
            if (a.kind != Val::Text)
                Fail(E_NOT_TEXT, a.line, a.col, "函数 %s 的第 %d 个参数必须是文字", t.text.c_str(), 1);
            // The instruction holds an index into texts. Every call adds an entry, so two equal
            // calls are not shared.
            prog_->texts.push_back(a.text);
            v.reg = emit(Op::Callback, fn, false, {}, static_cast<uint32_t>(prog_->texts.size() - 1));
            *result = at(v, t.line, t.col);
            return true;
        }
        numeric(a);
        if (fn == K_TIMETOPOINT) {
            // The result follows the argument: a value per bar for a Series, a single one
            // otherwise.
            const bool perBar = a.kind == Val::Series;
            v.kind = perBar ? Val::Series : Val::Scalar;
            v.reg = emit(Op::Callback, fn, perBar, {regOf(a)});
            *result = at(v, t.line, t.col);
            return true;
        }
        if (a.kind != Val::Const) Fail(E_NOT_CONSTANT, a.line, a.col, "%s 的参数必须是常数", t.text.c_str());
        const double k = a.c;
        // The item number must be whole and in the function's range, so the cast into the
        // immediate below is exact. DYNAINFO(14) and DYNAINFO(20) pass, DYNAINFO(15) falls in the
        // gap and is refused.
        bool known = k == std::trunc(k);
        if (fn == K_SYSCOLOR) known = known && k >= 1 && k <= 72;
        if (fn == K_FINANCE) known = known && k >= 1 && k <= 8;
        if (fn == K_DYNAINFO) known = known && ((k >= 3 && k <= 14) || (k >= 20 && k <= 39));
        if (fn == K_BONDINFO) known = known && k >= 2 && k <= 13;
        if (fn == K_BONDQ) known = known && k >= 2 && k <= 43;
        if (fn == K_OPTQ) known = known && k >= 1 && k <= 8;
        if (!known) Fail(E_ARG_RANGE, a.line, a.col, "%s 没有第 %g 项", t.text.c_str(), k);
        v.reg = emit(Op::Callback, fn, false, {}, static_cast<uint32_t>(k));
        *result = at(v, t.line, t.col);
        return true;
    }

    Val call(const Token& t, const std::string& f) {
        if (const DrawFnDef* draw = FindDrawFunction(f)) return drawCall(t, draw);
        Val cv;
        // callbackCall reports through its result whether the name was one of its own; false means
        // that nothing was consumed.
        if (callbackCall(t, f, &cv)) return cv;
        const FnDef* def = FindFunction(f);
        if (!def) Fail(E_UNKNOWN_FUNCTION, t.line, t.col, "未知的函数 %s", t.text.c_str());
        if (++callDepth_ > kMaxCallDepth) Fail(E_NESTING_TOO_DEEP, t.line, t.col, "函数嵌套超过 %d 层", kMaxCallDepth);
        next();  // (
        std::vector<Val> args;
        if (!isPunct(")")) {
            for (;;) {
                args.push_back(expr());
                if (!isPunct(",")) break;
                next();
            }
        }
        expect(")");
        --callDepth_;
        if (args.size() != def->args)
            Fail(E_ARG_COUNT, t.line, t.col, "函数 %s 需要 %d 个参数，这里有 %d 个", def->name,
                 static_cast<int>(def->args), static_cast<int>(args.size()));
        for (const Val& a : args) numeric(a);
        if (def->special == 1) prog_->future = true;
        const int line = t.line, col = t.col;
        switch (def->op) {
        case Op::Unary: return unary(def->fn, args[0], line, col);
        case Op::Binary: return binary(def->fn, args[0], args[1], line, col);
        case Op::Ternary: return ternary(def->fn, args[0], args[1], args[2], line, col);
        case Op::Window:
            return seriesOp(Op::Window, def->fn, {regOf(args[0]), regOf(args[1])}, line, col);
        case Op::Recursive: {
            // MEMA is SMA with a fixed third operand of 1, so MEMA(CLOSE,5) and SMA(CLOSE,5,1) end
            // in the same instruction. kNoReg here means that the function has two operands.
            const uint16_t third = def->special == 2 ? constReg(1) : args.size() > 2 ? regOf(args[2]) : kNoReg;
            if (third == kNoReg) return seriesOp(Op::Recursive, def->fn, {regOf(args[0]), regOf(args[1])}, line, col);
            return seriesOp(Op::Recursive, def->fn, {regOf(args[0]), regOf(args[1]), third}, line, col);
        }
        case Op::Shift:
            // Only a constant can be checked here; a period from a parameter or a series is not
            // known until the calculation.
            if (def->fn == F_REF && args[1].kind == Val::Const && args[1].c < 0)
                Fail(E_NEGATIVE_PERIOD, args[1].line, args[1].col, "%s 的周期不能为负数（引用以后的数据请用 REFX）",
                     def->name);
            return seriesOp(Op::Shift, def->fn, {regOf(args[0]), regOf(args[1])}, line, col);
        case Op::Signal:
            if (args.size() == 1) return seriesOp(Op::Signal, def->fn, {regOf(args[0])}, line, col);
            if (args.size() == 2) return seriesOp(Op::Signal, def->fn, {regOf(args[0]), regOf(args[1])}, line, col);
            return seriesOp(Op::Signal, def->fn, {regOf(args[0]), regOf(args[1]), regOf(args[2])}, line, col);
        case Op::Native: {
            if (def->fn == F_ZIG || def->fn == F_PEAK || def->fn == F_TROUGH) {
                // The price kind 0 to 3 names open, high, low or close; anything else is the series.
                const Val& k = args[0];
                uint16_t x;
                // ZIG(3,5) works on the close. 1.5 or 7 is taken as a constant series, and so is a
                // parameter whatever its value, since a parameter is not a Const.
                if (k.kind == Val::Const && k.c == std::trunc(k.c) && k.c >= 0 && k.c <= 3) {
                    static const uint8_t kKinds[] = {C_OPEN, C_HIGH, C_LOW, C_CLOSE};
                    x = column(kKinds[static_cast<int>(k.c)], line, col).reg;
                } else {
                    x = regOf(k);
                }
                if (def->fn == F_ZIG) return seriesOp(Op::Native, F_ZIG, {x, regOf(args[1])}, line, col);
                return seriesOp(Op::Native, def->fn, {x, regOf(args[1]), regOf(args[2])}, line, col);
            }
            if (def->fn == F_BACKSET) return seriesOp(Op::Native, F_BACKSET, {regOf(args[0]), regOf(args[1])}, line, col);
            if (def->fn == F_CONST) return seriesOp(Op::Native, F_CONST, {regOf(args[0])}, line, col);
            // SAR is the one function left at this point. It gets high, low and close in front of
            // its own three arguments, which fills all six operands.
            const uint16_t h = column(C_HIGH, line, col).reg;
            const uint16_t l = column(C_LOW, line, col).reg;
            const uint16_t c = column(C_CLOSE, line, col).reg;
            return seriesOp(Op::Native, def->fn, {h, l, c, regOf(args[0]), regOf(args[1]), regOf(args[2])}, line, col);
        }
        case Op::Const: {  // RGB
            for (const Val& a : args)
                if (a.kind != Val::Const) Fail(E_NOT_CONSTANT, a.line, a.col, "%s 的参数必须是常数", "RGB");
            Val v;
            v.c = RgbValue(args[0].c, args[1].c, args[2].c);
            return at(v, line, col);
        }
        default: break;
        }
        Fail(E_UNKNOWN_FUNCTION, t.line, t.col, "未知的函数 %s", t.text.c_str());
    }

    // ---------------- finishing: dead code, slots
    void finish() {
        Program& p = *prog_;
        std::vector<uint8_t> live(p.regCount, 0);
        std::vector<size_t> lastUse(p.regCount, 0);
        const size_t kForever = static_cast<size_t>(-1);
        // Everything an output reads is the starting point for what must be kept.
        for (const OutputSpec& o : p.outputs)
            for (const OutArray& a : o.arrays) a.forEachReg([&](uint16_t r) { live[r] = 1; });
        // One pass from the end is enough, because operands are emitted before their readers: when
        // an instruction is reached, all that could need it have been seen.
        for (size_t k = p.code.size(); k-- > 0;) {
            const Instr& in = p.code[k];
            if (!live[in.dst]) continue;
            for (uint16_t r : {in.a, in.b, in.c, in.d, in.e, in.f})
                if (r != kNoReg) live[r] = 1;
        }
        // Bar columns go first (they read nothing), so that one pass over the records builds
        // them all.
        std::vector<Instr> code;
        code.reserve(p.code.size());
        for (const Instr& in : p.code)
            if (live[in.dst] && in.op == Op::Column) code.push_back(in);
        for (const Instr& in : p.code)
            if (live[in.dst] && in.op != Op::Column) code.push_back(in);
        p.code = std::move(code);
        p.columnMask = 0;
        // Uses the positions after the columns were moved to the front; positions from the old
        // order would free slots too early or too late.
        for (size_t k = 0; k < p.code.size(); ++k) {
            const Instr& in = p.code[k];
            if (in.op == Op::Column) p.columnMask |= 1u << in.fn;
            for (uint16_t r : {in.a, in.b, in.c, in.d, in.e, in.f})
                if (r != kNoReg) lastUse[r] = k;
        }
        // Outputs are read after the last instruction, so their registers get a position that no
        // instruction has, and their slots are never given to another result.
        for (const OutputSpec& o : p.outputs)
            for (const OutArray& a : o.arrays) a.forEachReg([&](uint16_t r) { lastUse[r] = kForever; });
        // Linear scan: a slot is free again after the last instruction that reads it; a
        // destination never shares a slot with its own operands.
        p.regSlot.assign(p.regCount, kNoReg);
        std::vector<uint16_t> freeSlots;
        for (size_t k = 0; k < p.code.size(); ++k) {
            const Instr& in = p.code[k];
            // Slots are for per-bar buffers; Scalar registers keep kNoReg here. For
            // MA(C,5)+MA(C,10) the column takes slot 0 and the averages take 1 and 2; the second
            // average is the column's last reader, so the sum reuses slot 0 and three buffers do
            // for four series.
            if (p.regIsSeries[in.dst]) {
                uint16_t slot;
                if (!freeSlots.empty()) {
                    slot = freeSlots.back();
                    freeSlots.pop_back();
                } else {
                    slot = p.slotCount++;
                }
                p.regSlot[in.dst] = slot;
            }
            // An instruction may read a register twice, as CLOSE*CLOSE does. Without this set its
            // slot would be freed twice and later given to two results at once.
            std::set<uint16_t> done;
            for (uint16_t r : {in.a, in.b, in.c, in.d, in.e, in.f}) {
                if (r == kNoReg || !p.regIsSeries[r] || lastUse[r] != k || !done.insert(r).second) continue;
                freeSlots.push_back(p.regSlot[r]);
            }
            // A result nobody reads (possible only for outputs, which are kept) stays.
        }
        // future is set while parsing, so the flag stays on even if the code that caused it was
        // dropped above.
        if (p.future) p.flags |= QFCALC_FLAG_FUTURE;
    }

    std::vector<Token> toks_;
    // A reference, not a copy: the caller's list has to live as long as this object.
    const std::vector<CompileParam>& params_;
    std::shared_ptr<Program> prog_;
    size_t pos_ = 0;
    bool lexFailed_ = false;
    CompileError lexError_{};
    // Folded name to value, for parameters, variables and named outputs defined so far. Its
    // content at a given moment is what an expression may use.
    std::unordered_map<std::string, Val> names_;
    std::set<std::string> later_;
    // Instruction key to result register. It starts empty in a nested compiler, although the
    // register numbers come from the shared program.
    std::unordered_map<std::string, uint16_t> cse_;
    std::unordered_map<uint64_t, uint32_t> constIndex_;
    int depth_ = 0;
    int callDepth_ = 0;
    ReferenceResolver resolve_;
    std::vector<std::string> chain_;  // the formulas being compiled, outermost first (folded)
    bool inline_ = false;
    // Filled for inlined formulas only, one value per entry of params_: either a constant or a
    // RefParam register.
    std::vector<Val> paramVals_;
    std::unordered_map<std::string, Val> inlineOutputs_;
};

}  // namespace

std::string FoldFormulaName(std::string_view name) { return Fold(name); }

bool IsReservedWord(std::string_view name) {
    // Function names are not tested, so a variable may be called MA. The answer ignores case and
    // covers attribute words, because these would be ambiguous after a comma.
    const std::string f = Fold(name);
    if (FindWord(f)) return true;
    if (f == "AND" || f == "OR" || f == "NOT") return true;
    if (FindTextWord(f) != TW_NONE) return true;
    return IsAttributeWord(f);
}

CompileResult Compile(std::string_view source, const std::vector<CompileParam>& params,
                      const ReferenceResolver& resolve, const std::string& selfName) {
    CompileResult result;
    auto setDiag = [&](const CompileError& e) {
        result.diag.code = e.code;
        result.diag.line = e.line;
        result.diag.column = e.column;
        // Cuts a long message to the field's size and always ends it with a NUL.
        std::snprintf(result.diag.message, sizeof result.diag.message, "%s", e.message.c_str());
    };
    try {
        // Checked before lexing, so an oversized text costs no tokens. Exactly 65536 bytes still
        // pass.
        if (source.size() > kMaxSource) Fail(E_SOURCE_TOO_LONG, 1, 1, "公式超过 64K 字节");
        LexResult lex = Lex(source);
        std::vector<std::string> chain;
        // Starting the chain with the formula's own name lets a formula that refers to itself,
        // directly or through others, be refused.
        if (!selfName.empty()) chain.push_back(Fold(selfName));
        Compiler c(std::move(lex.tokens), params, resolve, std::move(chain));
        if (lex.failed) c.setLexError(lex.error);
        result.program = c.run();
    } catch (const CompileError& e) {
        setDiag(e);
        result.program.reset();
    } catch (const std::exception& e) {
        setDiag(CompileError{E_SOURCE_TOO_LONG, 1, 1, std::string("编译失败：") + e.what()});
        result.program.reset();
    }
    return result;
}

}  // namespace formula
