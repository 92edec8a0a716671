/*
 * Keeps the one pointer through which the charts reach the main window, confines the mouse cursor
 * to part of a control, and turns a comma-separated unit setting into a price factor. The pointer
 * is null until a window is installed, so users of GetChartMainWindow have to check it. Both unit
 * functions use the same GBK-aware splitter; ParseForeignUnit then multiplies the setting's factor
 * by the forex rate and marks the unit present only when the product is usable.
 */
#include "charts/view/chartmain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "public/gbktext.h"
#include "vcl/controls.h"
#include "win/user_input.h"
#include "win/user_win.h"

namespace {

ChartMainWindow* g_chartMain = nullptr;

// The comma-separated fields of a value (a comma inside a GBK character never splits it).
std::vector<std::string> ChartSplitFields(const std::string& value) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < value.size();) {
        const size_t n = GbkCharLength(value.data() + i, value.size() - i);
        if (n == 1 && value[i] == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.append(value, i, n);
        }
        // A character length of 0 still advances by one byte, so the loop cannot stall.
        i += n ? n : 1;
    }
    // The last field is added even when empty, so the result has at least one element and f[0] is
    // valid; "a,,b" gives three fields.
    out.push_back(cur);
    return out;
}

// A decimal text as a double; false when it holds no number or one that is not finite.
bool ChartParseDouble(const std::string& text, double& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod stops at the first character it cannot use, so "12x" passes as 12.
    if (end == s || !std::isfinite(v)) return false;
    out = v;
    return true;
}

void ChartCopyField(char (&dst)[32], const std::string& src) { GbkCopyTruncated(dst, sizeof dst, src.c_str()); }

}  // namespace

void SetChartMainWindow(ChartMainWindow* main) { g_chartMain = main; }
ChartMainWindow* GetChartMainWindow() { return g_chartMain; }
win::HWND ChartMainHandle() { return g_chartMain ? g_chartMain->MainHandle() : nullptr; }

void ClipCursorToClient(vcl::TWinControl* control, int x1, int y1, int x2, int y2) {
    if (!control || !control->HandleAllocated()) return;
    win::POINT a{x1, y1}, b{x2, y2};
    win::ClientToScreen(control->Handle(), &a);
    win::ClientToScreen(control->Handle(), &b);
    const win::RECT r{a.x, a.y, b.x, b.y};
    win::ClipCursor(&r);
}

void ClipCursorToRect(vcl::TWinControl* control, const win::RECT* rect) {
    if (!rect) {
        win::ClipCursor(nullptr);
        return;
    }
    ClipCursorToClient(control, rect->left, rect->top, rect->right, rect->bottom);
}

std::string ForeignUnitForexKey(const std::string& value) {
    const std::vector<std::string> f = ChartSplitFields(value.substr(0, 128));
    if (f.size() < 5) return {};
    return f[4].substr(0, GbkCutLength(f[4], 31));
}

ForeignUnit ParseForeignUnit(const std::string& value, const std::string* rateText) {
    ForeignUnit u;
    if (value.empty()) return u;
    const std::vector<std::string> f = ChartSplitFields(value.substr(0, GbkCutLength(value, 128)));
    double factor = 0;
    if (!ChartParseDouble(f[0].substr(0, 31), factor) || factor == 0) return u;
    if (f.size() > 1) ChartCopyField(u.nativeName, f[1]);
    if (f.size() > 2) ChartCopyField(u.altName, f[2]);
    if (f.size() > 3) {
        const long d = std::strtol(f[3].substr(0, 31).c_str(), nullptr, 10);
        u.decimals = static_cast<int32_t>(d < 0 ? 0 : d > 10 ? 10 : d);
    }
    double rate = 1.0;
    // An unreadable rate counts as 1, like a missing one. Factor 0.5 with rate 6 gives 3.
    if (rateText && !rateText->empty() && !ChartParseDouble(rateText->substr(0, 31), rate)) rate = 1.0;
    if (rate == 0 || !std::isfinite(factor * rate)) {
        // The names and decimals are already filled in by now, so the whole record is reset.
        u = ForeignUnit{};
        return u;
    }
    u.factor = factor * rate;
    u.present = true;
    return u;
}
