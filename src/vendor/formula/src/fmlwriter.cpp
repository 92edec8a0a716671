// Writing the user's formula file: the user formulas, the overrides of system formulas and
// the user groups, in the FML format the loader reads, through one atomic rewrite.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog.h"
#include "plat/atomic_file.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace formula {

// strnlen stops at the array's size, so a field that fills its array without a terminating zero is
// still read within bounds.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Ten significant digits without trailing zeros: 0.1 is written as 0.1 and 26.0 as 26.
std::string FmlNumberText(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

namespace {

// "0-12,14,15" from the availability bytes (0 or 1: usable).
std::string FmlPeriods(const uint8_t* avail) {
    // Only the value 2 excludes a period. With 2 at index 13 alone the result is "0-12,14-15";
    // with 2 everywhere it is empty.
    std::string out;
    int c = 0;
    while (c < 16) {
        if (avail[c] == 2) {
            ++c;
            continue;
        }
        // e runs to the last usable period of this stretch; a stretch of one is written as a
        // single number, without a dash.
        int e = c;
        while (e + 1 < 16 && avail[e + 1] != 2) ++e;
        if (!out.empty()) out += ',';
        out += std::to_string(c);
        if (e > c) out += "-" + std::to_string(e);
        c = e + 1;
    }
    return out;
}

// A multi-line value: each line as it is, a line starting with '.' stuffed with a second one.
void FmlBlock(std::string& out, const char* key, const std::string& text) {
    out += key;
    out += "=\r\n";
    size_t start = 0;
    // The <= lets an empty text through once, so it still yields one blank line before .END; a
    // text ending in a newline likewise yields a final blank line.
    while (start <= text.size()) {
        size_t e = text.find('\n', start);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(start, e - start);
        // Drops the carriage return of text that already has Windows line ends, since the line end
        // added below would double it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Without the extra dot, a source line reading .END would look like the end of the block;
        // it goes out as ..END.
        if (!line.empty() && line[0] == '.') out += '.';
        out += line;
        out += "\r\n";
        if (e == text.size()) break;
        start = e + 1;
    }
    out += ".END\r\n";
}

}  // namespace

// Builds one record as text, with the single-line keys first and the two multi-line blocks last.
std::string FormatFmlRecord(const Slot& s) {
    const QFCALC_INDEXINFO& r = s.info;
    std::string out = "[FORMULA]\r\n";
    out += "NAME=" + FieldText(r.name, sizeof r.name) + "\r\n";
    out += "TITLE=" + FieldText(r.title, sizeof r.title) + "\r\n";
    out += "SHORT=" + FieldText(r.shortText, sizeof r.shortText) + "\r\n";
    out += "GROUP=" + std::to_string(r.group) + "\r\n";
    out += "PLACEMENT=" + std::to_string(r.placement) + "\r\n";
    // Of the flags only the hidden bit is written; the system, modified and other bits do not
    // reach the file.
    out += "FLAGS=" + std::to_string(r.flags & QFCALC_FLAG_HIDDEN) + "\r\n";
    out += "PERIODS=" + FmlPeriods(r.availability) + "\r\n";
    // The second limit keeps a too large paramCount from reading past the array; the dividers and
    // labels below are bounded the same way.
    for (int p = 0; p < r.paramCount && p < QFCALC_MAX_PARAMS; ++p) {
        const QFCALC_PARAM& q = r.params[p];
        out += "PARAM=" + FieldText(q.name, sizeof q.name) + "," + FmlNumberText(q.defaultValue) + "," +
               FmlNumberText(q.minValue) + "," + FmlNumberText(q.maxValue) + "," + FmlNumberText(q.step) + "," +
               std::to_string(q.decimals) + "\r\n";
    }
    std::string dividers, labels;
    for (int k = 0; k < r.dividerCount && k < 4; ++k) dividers += (k ? "," : "") + FmlNumberText(r.dividers[k]);
    for (int k = 0; k < r.labelCount && k < 11; ++k) labels += (k ? "," : "") + FmlNumberText(r.labels[k]);
    out += "DIVIDERS=" + dividers + "\r\n";
    out += "LABELS=" + labels + "\r\n";
    // Keys kept on the slot as unknown go back out as they are, so rewriting the file does not
    // lose them.
    for (const auto& kv : s.unknownKeys) out += kv.first + "=" + kv.second + "\r\n";
    FmlBlock(out, "SOURCE", s.source);
    FmlBlock(out, "NOTE", s.note);
    return out;
}

// Rewrites the whole file from the catalogue in memory, so a change must already be in slots_ or
// groups_ when this is called.
bool Catalog::SaveUserFormulas(std::string* error) {
    if (userDir_.empty()) return true;  // started without a user folder: kept in memory only
    std::string out = "FML 1\r\n[GROUP]\r\n";
    for (const Group& g : groups_)
        if (!g.builtin && g.id >= 100) out += std::to_string(g.id) + "=" + g.caption + "\r\n";
    for (const auto& up : slots_) {
        const Slot& s = *up;
        if (s.deleted || s.empty) continue;
        const bool system = (s.info.flags & QFCALC_FLAG_SYSTEM) != 0;
        if (system && !(s.info.flags & QFCALC_FLAG_MODIFIED)) continue;  // never written to the user file
        out += FormatFmlRecord(s);
    }
    // No separator is added here, so userDir_ must already end in one.
    const std::string path = userDir_ + "userformulas.fml";
    const std::string bak = path + ".bak";
    // The copy has to precede the write, which replaces the file. FALSE lets it overwrite an older
    // .bak, so one earlier state is kept.
    if (win::GetFileAttributesA(path.c_str()) != win::INVALID_FILE_ATTRIBUTES)
        win::CopyFileA(path.c_str(), bak.c_str(), win::FALSE);  // the previous file, kept
    if (!plat::AtomicWriteFile(path.c_str(), out)) {
        if (error) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "写入 userformulas.fml 失败（%lu）", static_cast<unsigned long>(win::GetLastError()));
            *error = buf;
        }
        return false;
    }
    return true;
}

}  // namespace formula
