/*
 * Builds the two hot-key windows from code and moves the key texts between the table HotKeyTable
 * and a grid. The editor's constructor formats each table entry into the grid row given by RowOf.
 * On "确定" it parses the grid back into a copy of the table, formats the result again and compares
 * it with what was typed. Only a pass over all rows without a "否" puts the copy into the table and
 * saves it. The reference window shows a fixed text built once from kHkdLines and leaves
 * customizing to a callback.
 */
#include "shell/dialogs/hotkeydlg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controls/xpmemo.h"
#include "controls/xpstringgrid.h"
#include "controls/xptabcontrol.h"
#include "public/gbktext.h"
#include "win/user.h"

namespace {

constexpr const char kHkdHelpText[] =
    "可以使用的按键：\r\n"
    "CTRL  ALT  SHIFT  ENTER（回车）  TAB  BACKSPACE（退格）  INSERT  DELETE  HOME  END\r\n"
    "PAGEUP  PAGEDOWN  UP（上）  LEFT（左）  DOWN（下）  RIGHT（右）  SPACE（空格）\r\n"
    "F1 至 F12，字母 A 至 Z，数字 0 至 9，以及 ` - = \\ [ ] ; ' , . / * +\r\n"
    "\r\n"
    "CTRL、ALT、SHIFT 和 ENTER 须与其它按键组合使用，并以“+”相连。\r\n"
    "\r\n"
    "例：\r\n"
    "CTRL+A      同时按下 CTRL 和 A\r\n"
    "81+ENTER    依次按下 8、1 和回车\r\n"
    "0           按下 0\r\n";

struct HkdLine {
    const char* keys;
    const char* meaning;
};
constexpr HkdLine kHkdLines[] = {
    {"ESC", "后退"},
    {"F1 或 01", "成交明细列表"},
    {"F2 或 02", "价量分布图"},
    {"F3 或 03", "上证领先指标"},
    {"F4 或 04", "深证领先指标"},
    {"F5 或 05", "切换走势图与技术分析图"},
    {"F6 或 06", "自选品种"},
    {"F7 或 07", "窗口放大、还原"},
    {"F8 或 08", "技术分析图周期循环"},
    {"F9 或 09", "新闻"},
    {"F10 或 10", "背景资料"},
    {"F12", "网上交易"},
    {"0", "闪电图"},
    {"1 至 9、M、D", "技术分析图周期切换"},
    {"16", "信息地雷"},
    {".0 至 .64", "切换自定义页面"},
    {"← 和 →", "报价窗口切换板块，走势图技术分析图查价"},
    {"Ctrl  + ← 和 →", "闪电图、技术分析图向左、右移动整屏"},
    {"Shift + ← 和 →", "闪电图、技术分析图向左、右移动半屏"},
    {"/ 和 *", "技术分析指标循环"},
    {"-", "循环报价"},
    {"↑ 和 ↓", "闪电图技术分析图放大、缩小，走势图历史回忆"},
    {"Del", "技术分析图删除选中的指标或自画线"},
    {"Ctrl+S", "页面循环"},
    {"Shift+Ctrl+S", "反向页面循环"},
    {"Ctrl+Z", "设为自选"},
    {"Ctrl+L", "走势图、技术分析图显隐信息窗口"},
    {"Ctrl+O", "技术分析图商品叠加"},
    {"Ctrl+A", "技术分析图套利"},
    {"Ctrl+R", "技术分析图坐标反转"},
    {"Ctrl+F", "技术分析图指标管理"},
    {"Alt+F12", "技术分析图画线"},
    {"Ctrl+M", "报价窗口添加板块"},
    {"Ctrl+C", "报价窗口关闭板块"},
    {"Ctrl+F4", "关闭窗口"},
    {"Ctrl+P", "全屏显示"},
};

// The form is both owner and parent, so it frees the button and callers keep a plain pointer. The
// height is 24 for every button; only place, caption and width vary.
vcl::TButton* HkdButton(vcl::TForm* owner, const char* caption, int x, int y, int w) {
    auto* b = new vcl::TButton(owner);
    b->SetParent(owner);
    b->SetBounds(x, y, w, 24);
    b->SetCaption(caption);
    return b;
}

}  // namespace

const char* HotKeyReferenceText() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid and callers must not free it.
    static const std::string text = [] {
        std::string t = "系统默认快捷键\r\n\r\n";
        for (const HkdLine& l : kHkdLines) {
            std::string keys = l.keys;
            // Pads the key column to 18 bytes so that the meanings line up: "ESC" gets 15 blanks.
            // Keys of 18 bytes or more are left whole and not cut.
            if (keys.size() < 18) keys.resize(18, ' ');
            t += keys + l.meaning + "\r\n";
        }
        return t;
    }();
    return text.c_str();
}

TSetHotkeyDlg::TSetHotkeyDlg(TComponent* owner) : vcl::TForm(owner) {
    SetCaption("设置快捷键");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(466);
    SetClientHeight(422);
    XPTabControl1 = new zqctl::TXPTabControl(this);
    XPTabControl1->SetParent(this);
    XPTabControl1->SetBounds(8, 8, 450, 370);
    XPTabControl1->Tabs()->Add("快捷键");
    XPTabControl1->Tabs()->Add("帮助");
    XPTabControl1->OnChange = [this](TObject* s) { XPTabControl1Change(s); };
    XPStringGrid1 = new zqctl::TXPStringGrid(this);
    XPStringGrid1->SetParent(XPTabControl1);
    XPStringGrid1->SetBounds(6, 28, 436, 334);
    XPStringGrid1->SetColCount(2);
    XPStringGrid1->SetFixedCols(0);
    XPStringGrid1->SetFixedRows(0);
    XPStringGrid1->SetRowCount(kHotKeyCount);
    XPStringGrid1->SetColWidths(0, 100);
    XPStringGrid1->SetColWidths(1, 280);
    // No fixed column: the grid starts at the name column, the key column current.
    XPStringGrid1->SetLeftCol(0);
    XPStringGrid1->SetCol(1);
    XPStringGrid1->SetOptions(vcl::TGridOptions{vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine,
                                                vcl::goHorzLine, vcl::goEditing});
    // The memo takes the same rectangle as the grid and starts hidden; XPTabControl1Change keeps
    // exactly one of the two visible.
    XPMemo1 = new zqctl::TXPMemo(this);
    XPMemo1->SetParent(XPTabControl1);
    XPMemo1->SetBounds(6, 28, 436, 334);
    XPMemo1->SetReadOnly(true);
    XPMemo1->SetText(kHkdHelpText);
    XPMemo1->SetVisible(false);
    for (int command = 1; command <= kHotKeyCount; ++command) {
        const HotKeyEntry& e = HotKeyTable[command - 1];
        const int row = RowOf(command);
        char text[kHotKeyTextMax + 1] = {};
        FormatHotkeyText(&e, text);
        // The name is a fixed array that may be filled to its last byte, so strnlen bounds the
        // read instead of relying on a terminator.
        XPStringGrid1->SetCells(0, row, std::string(e.name, strnlen(e.name, sizeof e.name)));
        XPStringGrid1->SetCells(1, row, text);
    }
    XPButton1 = HkdButton(this, "确定", 298, 388, 75);
    XPButton1->SetDefault(true);
    XPButton1->OnClick = [this](TObject* s) { XPButton1Click(s); };
    XPButton2 = HkdButton(this, "取消", 381, 388, 75);
    XPButton2->Cancel = true;
    XPButton2->ModalResult = vcl::mrCancel;
}

// Commands count from 1 and grid rows from 0. A stored row outside the grid falls back to the
// command's own place: command 5 with row -1 goes to row 4. Loading and accepting both go through
// here, so a key is read back from the row it was written to.
int TSetHotkeyDlg::RowOf(int command) const {
    const int row = HotKeyTable[command - 1].row;
    return row >= 0 && row < kHotKeyCount ? row : command - 1;
}

void TSetHotkeyDlg::XPTabControl1Change(TObject*) {
    const bool help = XPTabControl1->TabIndex() == 1;
    XPStringGrid1->SetVisible(!help);
    XPMemo1->SetVisible(help);
}

void TSetHotkeyDlg::XPButton1Click(TObject*) {
    // The whole table is copied, not just the kHotKeyCount entries edited below, so copying it
    // back leaves the remaining entries as they were.
    HotKeyEntry copy[kHotKeyTableSize];
    std::memcpy(copy, HotKeyTable, sizeof copy);
    for (int command = 1; command <= kHotKeyCount; ++command) {
        const int row = RowOf(command);
        std::string typed = XPStringGrid1->Cells(1, row);
        // At most 255 bytes go into the zeroed 256-byte buffer, which leaves a terminating zero
        // for the parser.
        if (typed.size() > 255) typed.resize(GbkCutLength(typed, 255));
        char buffer[256] = {};
        std::memcpy(buffer, typed.data(), typed.size());
        HotKeyEntry& e = copy[command - 1];
        ParseHotkeyText(&e, buffer);
        char formatted[kHotKeyTextMax + 1] = {};
        FormatHotkeyText(&e, formatted);
        // Case is ignored, so if the entry formats as "CTRL+A", a typed "ctrl+a" passes without a
        // question.
        if (GbkEqualsNoCase(formatted, typed)) continue;
        char question[768];
        std::snprintf(question, sizeof question,
                      "“%.*s”的快捷键“%s”格式不正确。点击“是”将其设置为“%s”，点击“否”手工修改。",
                      static_cast<int>(strnlen(e.name, sizeof e.name)), e.name, typed.c_str(), formatted);
        if (win::MessageBoxA(Handle(), question, "错误", win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO) !=
            win::IDYES) {
            // mrNone keeps the dialog open. Proposals already accepted for earlier rows stay in
            // the grid, but the copy holding them is dropped, and the next "确定" parses every row
            // afresh.
            ModalResult = vcl::mrNone;
            if (XPTabControl1->TabIndex() != 0) {
                XPTabControl1->SetTabIndex(0);
                // Called directly so that the grid is surely showing for the correction, whether
                // or not setting the index raises OnChange.
                XPTabControl1Change(XPTabControl1);
            }
            return;
        }
        XPStringGrid1->SetCells(1, row, formatted);
    }
    std::memcpy(HotKeyTable, copy, sizeof copy);
    SaveHotKeys();
    ModalResult = vcl::mrOk;
}

Thotkeydlg::Thotkeydlg(TComponent* owner) : vcl::TForm(owner) {
    SetCaption("快捷键说明");
    SetBorderStyle(vcl::bsDialog);
    SetFormStyle(vcl::fsStayOnTop);
    Position = vcl::poScreenCenter;
    SetClientWidth(402);
    SetClientHeight(336);
    XPMemo1 = new zqctl::TXPMemo(this);
    XPMemo1->SetParent(this);
    XPMemo1->SetBounds(8, 8, 386, 284);
    XPMemo1->SetReadOnly(true);
    XPMemo1->SetScrollBars(vcl::ssBoth);
    XPMemo1->SetWordWrap(false);
    XPMemo1->SetText(HotKeyReferenceText());
    XPButton1 = HkdButton(this, "确定", 222, 302, 75);
    // Hiding keeps the form and its text alive, so the modeless window can be shown again.
    XPButton1->OnClick = [this](TObject*) { Hide(); };
    XPButton2 = HkdButton(this, "自定义快捷键", 303, 302, 91);
    XPButton2->OnClick = [this](TObject*) {
        if (onCustomize) onCustomize();
    };
}
