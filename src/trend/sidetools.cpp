/*
 * Computes and paints a table of dates that follow a bar's date, and runs two small dialogs, one
 * for an indicator's reference lines and one for a big-order threshold. The three share no state.
 * DrawTimeCycleTable gets its cells from CycleDateAfter, which works on year, month and day
 * numbers alone. TIndexRefLineDlg copies the indicator's values into two grids when built and
 * writes them back through ParseRefValueText only on OK. TBigAmount leaves its result in its
 * controls, so the caller must read it before destroying the dialog.
 */
#include "trend/sidetools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charts/index2.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

constexpr int kStDefUi = 6;  // defui.ini
constexpr int kStMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Fibonacci numbers, not yet their roots: the square root is taken while drawing.
constexpr double kStFactorRoots[9] = {1, 2, 3, 5, 8, 13, 21, 34, 55};
// Entry j belongs to the column headed kStHeadings[j], so both arrays must keep the same order and
// length.
constexpr double kStPeriods[4] = {25.2, 29.53, 87.97, 58.6};
constexpr const char* kStHeadings[4] = {"Sun", "Moon", "Mer2", "Mer1"};

// Expects a month of 1 to 12, which CycleDateAfter checks first. Every fourth year counts as a
// leap year, year 00 included, as it holds for 2000 to 2099.
int StMonthLength(int month, int year2) {
    if (month == 2 && year2 % 4 == 0) return 29;
    return kStMonthDays[month - 1];
}

// Keeps the three colour bytes; in a COLORREF the top byte would change how GDI reads the value.
uint32_t StColour(int slot) { return SystemColorTable[slot] & 0xFFFFFF; }

void StTextOut(win::HDC dc, int x, int y, const std::string& s) {
    win::TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
}

}  // namespace

std::string CycleDateAfter(int year, int month, int day, int days) {
    if (month < 1 || month > 12 || day <= 0) return "";
    // Brings any year into 0 to 99, so 2024 gives 24; the second % keeps a negative year from
    // giving a negative result.
    int y = ((year % 100) + 100) % 100, m = month, d = day;
    // A negative number of days counts as 0 and gives the start date itself.
    int n = days > 0 ? days : 0;
    while (n > 0) {
        const int length = StMonthLength(m, y);
        if (d + n <= length) {
            d += n;
            break;
        }
        // Steps to the 1st of the next month, which uses up length - d + 1 days. For 24-01-30 plus
        // 5, 35 exceeds 31, so n becomes 5 - 2 = 3 and d becomes 1; in February 1 + 3 = 4 fits,
        // giving 24-02-04.
        n -= length - d + 1;
        d = 1;
        if (++m > 12) {
            m = 1;
            y = (y + 1) % 100;
        }
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", y, m, d);
    return buf;
}

// The rectangle depends on the font size alone, so a null dc can be passed just to measure it.
// With size 12 a column is 53 and a row 13 pixels, which makes the box 210 by 143: the date, the
// headings and nine rows of results.
win::RECT DrawTimeCycleTable(win::HDC dc, int left, int top, uint32_t date) {
    const UserFont& uf = UserFontTable[9];
    // A size outside 1 to 199 falls back to 12, so the table never collapses or grows without
    // bound.
    const int size = uf.size > 0 && uf.size < 200 ? uf.size : 12;
    const int cw = 4 * size + 5, rh = size + 1;
    const win::RECT box{left, top, left + 4 * cw - 2, top + 11 * rh};
    if (!dc) return box;
    // One byte longer than the stored face and zeroed, so the name is terminated even when it
    // fills its field.
    char face[sizeof uf.face + 1] = {};
    std::memcpy(face, uf.face, sizeof uf.face);
    win::HFONT font = win::CreateFontA(-size, 0, 0, 0, (uf.style & 1) ? win::FW_BOLD : win::FW_NORMAL,
                                       (uf.style & 2) ? 1 : 0, (uf.style & 4) ? 1 : 0, (uf.style & 8) ? 1 : 0,
                                       win::DEFAULT_CHARSET, 0, 0, 0, 0, face);
    win::HBRUSH brush = win::CreateSolidBrush(StColour(0));
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, StColour(12));
    win::HGDIOBJ oldBrush = win::SelectObject(dc, brush);
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const win::COLORREF oldColour = win::SetTextColor(dc, StColour(29));
    win::Rectangle(dc, box.left, box.top, box.right, box.bottom);
    const int year = static_cast<int>(date / 10000), month = static_cast<int>(date / 100 % 100),
              day = static_cast<int>(date % 100);
    // Doubles as the check of the date: for an invalid month or day it is empty, and only the box
    // and the headings are drawn.
    const std::string first = CycleDateAfter(year, month, day, 0);
    if (!first.empty()) StTextOut(dc, left + static_cast<int>(1.5 * cw), top + 1, first);
    for (int j = 0; j < 4; ++j) StTextOut(dc, left + size + j * cw, top + rh, kStHeadings[j]);
    if (!first.empty())
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 4; ++j) {
                // The fraction is cut off, not rounded: sqrt(2) * 25.2 = 35.64 gives 35 days.
                const int days = static_cast<int>(std::sqrt(kStFactorRoots[i]) * kStPeriods[j]);
                StTextOut(dc, left + 2 + j * cw, top + (2 + i) * rh, CycleDateAfter(year, month, day, days));
            }
    win::SetTextColor(dc, oldColour);
    win::SetBkMode(dc, oldMode);
    // The old objects go back into the dc before the deletes, because GDI does not delete an
    // object that is still selected.
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldBrush);
    win::SelectObject(dc, oldFont);
    win::DeleteObject(pen);
    win::DeleteObject(brush);
    win::DeleteObject(font);
    return box;
}

// Leading text is skipped and the number ends at the first character that does not fit: "12.50x"
// gives 12.5 with 2 decimals, "1,234" gives 1, "5-3" gives 5. The decimals are counted in the text
// because the double no longer tells 12.50 from 12.5. On an empty cell both outputs stay
// untouched.
bool ParseRefValueText(const std::string& text, double& value, uint32_t& decimals) {
    const std::string s = text.substr(0, 63);
    size_t i = 0;
    // The cast matters because isdigit is undefined for negative char values, which the bytes of
    // Chinese text can be.
    while (i < s.size() && !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    if (i >= s.size()) return false;
    std::string kept;
    bool point = false;
    for (size_t k = i; k < s.size(); ++k) {
        const char c = s[k];
        if (std::isdigit(static_cast<unsigned char>(c))) kept += c;
        else if (c == '.' && !point) {
            point = true;
            kept += c;
        } else if ((c == '+' || c == '-') && k == i) kept += c;
        else break;
    }
    if (kept.empty()) return false;
    const size_t dot = kept.find('.');
    decimals = dot == std::string::npos ? 0 : static_cast<uint32_t>(kept.size() - dot - 1);
    value = std::strtod(kept.c_str(), nullptr);
    // Refuses a number too large for a double, which strtod returns as infinity.
    if (!std::isfinite(value)) return false;
    return true;
}

// ---- 参考线 ----------------------------------------------------------------------------------------------

TIndexRefLineDlg::TIndexRefLineDlg(CZqIndex2* indicator, vcl::TComponent* owner)
    : vcl::TForm(owner), indicator_(indicator) {
    SetCaption("参考线");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    SetClientWidth(2 * 146 + 24);
    SetClientHeight(9 * 19 + 56);
    auto grid = [this](int left, int firstNumber) {
        auto* g = new vcl::TStringGrid(this);
        g->SetParent(this);
        g->SetColCount(2);
        g->SetRowCount(9);
        g->SetFixedCols(1);
        g->SetFixedRows(1);
        g->SetDefaultRowHeight(18);
        g->SetColWidths(0, 40);
        g->SetColWidths(1, 100);
        g->SetScrollBars(vcl::ssNone);
        g->SetOptions({vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine, vcl::goHorzLine, vcl::goEditing,
                       vcl::goAlwaysShowEditor});
        g->SetBounds(left, 10, 146, 9 * 19 + 2);
        g->SetCells(0, 0, " 序号");
        g->SetCells(1, 0, " 值");
        for (int r = 1; r <= 8; ++r) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%4d", firstNumber + r - 1);
            g->SetCells(0, r, buf);
        }
        // Both grids share this one handler, whatever its name suggests.
        g->OnKeyDown = vcl::Method(this, &TIndexRefLineDlg::StringGrid1KeyDown);
        return g;
    };
    StringGrid1 = grid(8, 1);
    StringGrid2 = grid(8 + 146 + 8, 9);
    auto button = [this](const char* caption, int left) {
        auto* b = new vcl::TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, 9 * 19 + 22, 75, 25);
        return b;
    };
    Button1 = button("确定", 74);
    Button2 = button("取消", 166);
    Button1->ModalResult = vcl::mrOk;
    Button1->SetDefault(true);
    Button2->ModalResult = vcl::mrCancel;
    Button2->Cancel = true;
    Button1->OnClick = vcl::Method(this, &TIndexRefLineDlg::Button1Click);
    // Without an indicator the dialog still opens, with empty cells, and OK then changes nothing.
    if (!indicator_) return;
    const uint32_t n = std::min<uint32_t>(indicator_->refLineCount, kMaxRefLines);
    for (uint32_t i = 0; i < n; ++i) {
        char buf[40];
        // 15 digits show 0.1 as typed instead of its binary remainder. Value i = 9 goes to the
        // second grid, row 9 % 8 + 1 = 2, beside the number 10.
        std::snprintf(buf, sizeof buf, "%.15g", indicator_->refLines[i].value);
        (i < 8 ? StringGrid1 : StringGrid2)->SetCells(1, static_cast<int>(i % 8) + 1, buf);
    }
}

void TIndexRefLineDlg::Button1Click(vcl::TObject*) {
    // An unset indicatorAlive counts as alive. The check comes before any use of indicator_, which
    // would dangle once its chart is gone.
    if (!indicator_ || (indicatorAlive && !indicatorAlive())) return;
    // A value still in a cell's editor (typed, then 确定 clicked) counts as entered.
    for (vcl::TStringGrid* g : {StringGrid1, StringGrid2})
        if (g->EditorMode()) g->SetEditorMode(false);
    // The list is rebuilt from the cells in the order of their numbers, so emptying a cell removes
    // its line.
    indicator_->refLineCount = 0;
    for (vcl::TStringGrid* g : {StringGrid1, StringGrid2})
        for (int r = 1; r <= 8; ++r) {
            double v = 0;
            uint32_t decimals = 0;
            if (ParseRefValueText(g->Cells(1, r), v, decimals)) indicator_->AddRefValue(v, decimals);
        }
}

// Passes Enter and Esc on to the form, where Button1 is the default and Button2 the cancel button.
// Posting rather than sending lets the grid finish with the key first.
void TIndexRefLineDlg::StringGrid1KeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    if ((key == win::VK_RETURN || key == win::VK_ESCAPE) && HandleAllocated())
        win::PostMessageA(Handle(), win::WM_KEYDOWN, key, 0);
}

// ---- 大单提取 --------------------------------------------------------------------------------------------

TBigAmount::TBigAmount(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetCaption("大单提取");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(280);
    SetClientHeight(120);
    Label2 = new vcl::TLabel(this);
    Label2->SetParent(this);
    Label2->SetCaption("现手大于等于以下标准时才在明细中显示:");
    Label2->SetBounds(12, 12, 256, 14);
    Label1 = new vcl::TLabel(this);
    Label1->SetParent(this);
    Label1->SetCaption("大单标准:");
    Label1->SetBounds(12, 40, 60, 14);
    Edit1 = new vcl::TEdit(this);
    Edit1->SetParent(this);
    Edit1->SetBounds(76, 36, 90, 21);
    Edit1->SetText("0");
    UpDown1 = new vcl::TUpDown(this);
    UpDown1->SetParent(this);
    UpDown1->SetMin(0);
    // The same upper limit as in Volume(), which has to repeat it because the edit also takes
    // typed text.
    UpDown1->SetMax(32767);
    UpDown1->SetThousands(false);
    UpDown1->SetWrap(false);
    UpDown1->SetAssociate(Edit1);
    XPCheckBox1 = new vcl::TCheckBox(this);
    XPCheckBox1->SetParent(this);
    XPCheckBox1->SetCaption("大单提取功能始终有效");
    XPCheckBox1->SetBounds(12, 66, 200, 18);
    // Only the starting state comes from the configuration, off when the key is missing; this
    // class does not write it back.
    XPCheckBox1->SetChecked(ConfigureMgr::GetInstance()->GetInt(kStDefUi, "UI", "BVEnabled", 0) != 0);
    Button1 = new vcl::TButton(this);
    Button1->SetParent(this);
    Button1->SetCaption("确定");
    Button1->SetBounds(192, 88, 75, 25);
    Button1->ModalResult = vcl::mrOk;
    Button1->SetDefault(true);
}

// "abc" and "-5" give 0, "12abc" gives 12, "99999" gives 32767. strtol stops at the limits of long
// on overflow, so a longer number ends at 32767 too.
int TBigAmount::Volume() {
    const long v = std::strtol(Edit1->Text().c_str(), nullptr, 10);
    return static_cast<int>(v < 0 ? 0 : v > 32767 ? 32767 : v);
}
