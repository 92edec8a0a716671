// SysUtils functions over GBK text, DOS file names and the layer's clock.
#include "vcl/sysutils.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/text.h"

namespace vcl {

// Converts numbers, text, file names and dates to and from the forms VCL callers expect. Parsing
// and date encoding sit in Try functions that report failure by returning false; the throwing and
// defaulting variants are thin wrappers around them. Text and path code walks GBK strings a whole
// character at a time, so the second byte of a pair is not mistaken for a letter or a backslash.
// Dates are doubles that count days from 1899-12-30 with the time as the fraction, and formatting
// goes through DecodeDate and DecodeTime. No function here keeps state between calls.
bool TObject::ClassNameIs(const char* name) const { return name && std::strcmp(ClassName(), name) == 0; }

void Abort() { throw EAbort("Operation aborted"); }

String IntToStr(int64_t v) { return std::to_string(v); }

String IntToHex(int64_t v, int digits) {
    char buf[32];
    // A negative width passed through * would mean left-justify, hence the clamp to 0. The width
    // is a minimum: 255 with 4 digits gives 00FF, while -1 gives sixteen F digits whatever the
    // width.
    std::snprintf(buf, sizeof buf, "%0*llX", digits < 0 ? 0 : digits, static_cast<unsigned long long>(v));
    return buf;
}

// Accepts blanks around the number, one sign, and a $ or 0x prefix for hex. On failure out is left
// untouched.
bool TryStrToInt(const String& s, int& out) {
    String t = Trim(s);
    if (t.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (t[i] == '+' || t[i] == '-') {
        neg = t[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Rejects a lone sign or a bare prefix such as "$" or "0x", which would otherwise parse as 0.
    if (i >= t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Checking after each digit keeps v far from int64 overflow however long the input is. The
        // decimal limit is one above INT32_MAX so that -2147483648 gets through; the check after
        // the sign is applied turns away +2147483648.
        if (v > (base == 16 ? int64_t{0xFFFFFFFF} : int64_t{0x80000000})) return false;
    }
    if (neg) v = -v;
    if (base == 10 && (v > INT32_MAX || v < INT32_MIN)) return false;
    // Hex covers the full 32-bit pattern, so $FFFFFFFF comes out as -1.
    out = static_cast<int>(static_cast<uint32_t>(v));
    return true;
}

int StrToInt(const String& s) {
    int v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int StrToIntDef(const String& s, int def) {
    int v = 0;
    return TryStrToInt(s, v) ? v : def;
}

String FloatToStr(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15G", v);
    String s = buf;
    // %G writes "1E+20"; the VCL writes "1E20" and "1E-5".
    size_t e = s.find('E');
    if (e != String::npos) {
        String mant = s.substr(0, e), ex = s.substr(e + 1);
        bool neg = !ex.empty() && ex[0] == '-';
        // The sign was noted above, so it can be dropped before the leading zeros are stripped:
        // 1E-05 becomes 1E-5. The loop leaves at least one digit.
        if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
        while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + ex;
    }
    return s;
}

bool TryStrToFloat(const String& s, double& out) {
    String t = Trim(s);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(t.c_str(), &end);
    // strtod stops at the first character it can't use, so end must reach the end of the trimmed
    // text; "1.5abc" fails here. ERANGE rejects values too large for a double.
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    out = v;
    return true;
}

double StrToFloat(const String& s) {
    double v = 0;
    if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(const String& s, double def) {
    double v = 0;
    return TryStrToFloat(s, v) ? v : def;
}

namespace {
// The cast matters where char is signed: GBK bytes from 0x80 up would be negative and count as
// blanks. Trail bytes start at 0x40, so trimming from the right can't cut a character in half.
bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
}  // namespace

String Trim(const String& s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

String TrimLeft(const String& s) {
    size_t b = 0;
    while (b < s.size() && blank(s[b])) ++b;
    return s.substr(b);
}

String TrimRight(const String& s) {
    size_t e = s.size();
    while (e > 0 && blank(s[e - 1])) --e;
    return s.substr(0, e);
}

namespace {
String mapAscii(const String& s, bool upper) {
    String r = s;
    for (size_t i = 0; i < r.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(r[i]);
        // A trail byte can have the value of an ASCII letter, and changing its case would yield a
        // different character. A lead byte at the very end has no partner and is handled as a
        // single byte.
        if (win::IsDBCSLeadByte(c) && i + 1 < r.size()) {
            ++i;
            continue;
        }
        if (upper && c >= 'a' && c <= 'z') r[i] = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') r[i] = static_cast<char>(c + 32);
    }
    return r;
}
}  // namespace

String UpperCase(const String& s) { return mapAscii(s, true); }
String LowerCase(const String& s) { return mapAscii(s, false); }
// Compares by byte value, so case matters, and narrows the result to -1, 0 or 1.
int CompareStr(const String& a, const String& b) { return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1); }
int CompareText(const String& a, const String& b) { return win::gbk_stricmp(a.c_str(), b.c_str()); }
bool SameText(const String& a, const String& b) { return CompareText(a, b) == 0; }
// A negative count cast straight to size_t would ask for a huge string, so it gives an empty one
// instead.
String StringOfChar(char c, int count) { return String(count > 0 ? static_cast<size_t>(count) : 0, c); }

// Doubles embedded quotes, so it's becomes 'it''s'. Going byte by byte is fine because the quote,
// 0x27, lies below the GBK trail byte range.
String QuotedStr(const String& s) {
    String r = "'";
    for (char c : s) {
        r += c;
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

// Takes printf-style formats, so %s needs a char pointer and not a String.
String Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring call uses up ap, so the second pass needs its own copy taken beforehand.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    String r;
    if (n > 0) {
        // vsnprintf also writes a terminator, so there is room for one extra byte, cut off again
        // afterwards. An empty result or an encoding error (n negative) leaves r empty.
        r.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(r.data(), r.size(), fmt, ap2);
        r.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return r;
}

// ---- file names --------------------------------------------------------------------------
namespace {
// Index of the last byte that ends the folder part ('\', '/' or ':'), scanning whole
// characters so that a trail byte 0x5C is never taken for a separator; -1 when none.
long lastDelimiter(const String& s, const char* delims) {
    long last = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (win::IsDBCSLeadByte(c) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (std::strchr(delims, c)) last = static_cast<long>(i);
    }
    return last;
}
}  // namespace

bool FileExists(const String& path) {
    win::DWORD a = win::GetFileAttributesA(path.c_str());
    return a != win::INVALID_FILE_ATTRIBUTES && !(a & win::FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const String& path) {
    win::DWORD a = win::GetFileAttributesA(path.c_str());
    // The invalid value has all bits set, the directory bit included, so without the first test a
    // missing path would pass as a directory.
    return a != win::INVALID_FILE_ATTRIBUTES && (a & win::FILE_ATTRIBUTE_DIRECTORY);
}

// Keeps the delimiter: C:\a\b.txt gives C:\a\. With no delimiter, -1 + 1 gives length 0 and an
// empty result.
String ExtractFilePath(const String& path) { return path.substr(0, static_cast<size_t>(lastDelimiter(path, "\\/:") + 1)); }

String ExtractFileDir(const String& path) {
    long i = lastDelimiter(path, "\\/:");
    if (i > 0 && (path[i] == '\\' || path[i] == '/') &&
        lastDelimiter(path.substr(0, static_cast<size_t>(i)), "\\/:") != i - 1)
        return path.substr(0, static_cast<size_t>(i));
    return path.substr(0, static_cast<size_t>(i + 1));
}

String ExtractFileName(const String& path) { return path.substr(static_cast<size_t>(lastDelimiter(path, "\\/:") + 1)); }

String ExtractFileExt(const String& path) {
    // Separators are searched along with the dot, so a dot in a folder name doesn't count:
    // C:\a.b\c has no extension.
    long i = lastDelimiter(path, ".\\/:");
    if (i >= 0 && path[i] == '.') return path.substr(static_cast<size_t>(i));
    return "";
}

String ChangeFileExt(const String& path, const String& ext) {
    long i = lastDelimiter(path, ".\\/:");
    if (i < 0 || path[i] != '.') return path + ext;
    // The old dot goes too, so ext must bring its own; an empty ext strips the extension.
    return path.substr(0, static_cast<size_t>(i)) + ext;
}

String IncludeTrailingBackslash(const String& path) {
    // Asking lastDelimiter, not looking at the last byte, keeps a final GBK character whose trail
    // byte is 0x5C from passing as a backslash.
    long i = lastDelimiter(path, "\\");
    if (!path.empty() && i == static_cast<long>(path.size()) - 1) return path;
    return path + "\\";
}

String ExcludeTrailingBackslash(const String& path) {
    long i = lastDelimiter(path, "\\");
    if (!path.empty() && i == static_cast<long>(path.size()) - 1) return path.substr(0, path.size() - 1);
    return path;
}

String ExpandFileName(const String& path) {
    char buf[win::MAX_PATH * 2];
    win::DWORD n = win::GetFullPathNameA(path.c_str(), sizeof buf, buf, nullptr);
    // Zero means failure, and a count of at least the buffer size means the result didn't fit;
    // both return the input unchanged.
    if (n == 0 || n >= sizeof buf) return path;
    return String(buf, n);
}

// ---- dates -------------------------------------------------------------------------------
namespace {
// Days from 0001-01-01 to 1899-12-30.
constexpr int kDelphiEpoch = 693594;
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    const int* md = kMonthDays[IsLeapYear(year) ? 1 : 0];
    if (day < 1 || day > md[month - 1]) return false;
    // From here day is the day of the year: 1 March becomes 60, or 61 in a leap year.
    for (int m = 1; m < month; ++m) day += md[m - 1];
    int y = year - 1;
    // Whole years before this one contribute 365 days each plus their leap days. For 1900-01-01
    // that is 693595 + 1 - 693594 = 2.
    out = static_cast<TDateTime>(y * 365 + y / 4 - y / 100 + y / 400 + day - kDelphiEpoch);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    return (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0;
}

void DecodeDate(TDateTime dt, win::WORD& year, win::WORD& month, win::WORD& day) {
    long t = static_cast<long>(std::floor(dt)) + kDelphiEpoch - 1;  // days since 0001-01-01
    if (t < 0) {
        year = month = day = 0;
        return;
    }
    constexpr long D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    long y = 1;
    y += (t / D400) * 400;
    t %= D400;
    long i = t / D100;
    long d = t % D100;
    // The last day of a 400-year cycle, such as 2000-12-31, divides out as a fifth century. It is
    // pushed back into the fourth; the same correction below handles 31 December of a leap year.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    y += (d / D4) * 4;
    d %= D4;
    i = d / D1;
    d %= D1;
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    const int* md = kMonthDays[IsLeapYear(static_cast<int>(y)) ? 1 : 0];
    int m = 1;
    while (d >= md[m - 1]) {
        d -= md[m - 1];
        ++m;
    }
    year = static_cast<win::WORD>(y);
    month = static_cast<win::WORD>(m);
    day = static_cast<win::WORD>(d + 1);
}

void DecodeTime(TDateTime dt, win::WORD& hour, win::WORD& min, win::WORD& sec, win::WORD& msec) {
    // Floor, not truncation, matches how SystemTimeToDateTime adds a time to a whole day: day -2
    // at 18:00 is -1.25, which splits back into -2 and 0.75.
    double frac = dt - std::floor(dt);
    long ms = std::lround(frac * 86400000.0);
    // Rounding can reach a full day just before midnight. Capping it at 23:59:59.999 keeps the
    // time in step with DecodeDate, which still reports the earlier day.
    if (ms >= 86400000) ms = 86399999;
    hour = static_cast<win::WORD>(ms / 3600000);
    min = static_cast<win::WORD>(ms / 60000 % 60);
    sec = static_cast<win::WORD>(ms / 1000 % 60);
    msec = static_cast<win::WORD>(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
    long d = static_cast<long>(std::floor(dt));
    // 1899-12-30 was a Saturday (7).
    long r = ((d % 7) + 7 + 6) % 7;
    return static_cast<int>(r) + 1;
}

void DateTimeToSystemTime(TDateTime dt, win::SYSTEMTIME& st) {
    DecodeDate(dt, st.wYear, st.wMonth, st.wDay);
    DecodeTime(dt, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    // SYSTEMTIME counts Sunday as 0, DayOfWeek as 1.
    st.wDayOfWeek = static_cast<win::WORD>(DayOfWeek(dt) - 1);
}

// Ignores wDayOfWeek and throws EConvertError on out-of-range fields, including the all-zero date
// DecodeDate gives for days before year 1.
TDateTime SystemTimeToDateTime(const win::SYSTEMTIME& st) {
    TDateTime d = EncodeDate(st.wYear, st.wMonth, st.wDay);
    return d + EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

TDateTime Now() {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    return SystemTimeToDateTime(st);
}

// Date and Time each read the clock, so a pair of calls can straddle midnight; take Now once when
// both parts must agree.
TDateTime Date() { return std::floor(Now()); }
TDateTime Time() {
    TDateTime n = Now();
    return n - std::floor(n);
}

String DateToStr(TDateTime dt) {
    win::WORD y, m, d;
    DecodeDate(dt, y, m, d);
    return Format("%04u-%02u-%02u", y, m, d);
}

String TimeToStr(TDateTime dt) {
    win::WORD h, n, s, ms;
    DecodeTime(dt, h, n, s, ms);
    // Milliseconds are dropped, not rounded: 12:00:00.999 prints as 12:00:00.
    return Format("%02u:%02u:%02u", h, n, s);
}

String DateTimeToStr(TDateTime dt) { return DateToStr(dt) + " " + TimeToStr(dt); }

}  // namespace vcl
