/*
 * Three windows work on the item list of AlarmEngine: a modal dialog that edits one item, a
 * settings form that lists the items in a grid, and a popup that lists the triggered ones. The
 * grids hold text copies of the list, with settings row r standing for item r - 1, so a handler
 * that changes the list refills the grid afterwards. The dialog works on its own copy of an item,
 * and the caller's item is overwritten only after OK. The two listing forms are created on first
 * show and hidden on close, so their pointers stay valid until FreeAlarmWindows.
 * InstallAlarmWindows connects them to the engine and the shell through callbacks, which
 * FreeAlarmWindows takes off the engine before it frees the forms.
 */
#include "views/alarmform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "controls/shelldialogs.h"
#include "marketdata/blocks.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "views/mvmain.h"
#include "views/pagemanager.h"
#include "views/report.h"
#include "win/commdlg.h"
#include "win/gdi.h"
#include "win/mmsystem.h"
#include "win/user.h"

// Both pointers are null until the first show and again after FreeAlarmWindows, so the code that
// uses them tests them first.
TAlartfm* AlarmSettingsForm = nullptr;
TAlarmWin* AlarmPopup = nullptr;

namespace {

constexpr const char kAlarmFormSoundMissingFormat[] = "指定的报警声音“%s”不存在或路径太深，是否重新指定？  ";
constexpr const char kAlarmFormPlayMissingText[] = "指定的报警声音不存在。  ";
constexpr const char kAlarmFormDefaultSound[] = ".\\Alarm.wav";

// Lets a unique_ptr release a form through Free() instead of a plain delete.
struct AlarmFormFree {
    void operator()(vcl::TObject* o) const { o->Free(); }
};

// The parent is passed as owner too, so the control is freed together with it and callers keep
// plain pointers.
template <class T>
T* AlarmFormPlace(vcl::TWinControl* parent, int left, int top, int width, int height) {
    T* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

// A null or empty path counts as missing. The test reads the attributes and does not open the
// file.
bool AlarmFormFileExists(const char* path) {
    return path && path[0] && win::GetFileAttributesA(path) != win::INVALID_FILE_ATTRIBUTES;
}

// Falls back to 2 decimals when the contract has no name record.
int AlarmFormDecimals(const StkRaw& c) {
    const IDS* ids = GetNameRecord(c.ToStk());
    return ids ? ids->priceDecimals : 2;
}

// An unset limit gives an empty text, which leaves its edit or grid cell blank.
std::string AlarmFormLimitText(float limit, int decimals) {
    if (!AlarmData::IsSet(limit)) return {};
    char format[16], text[64];
    // The format is itself built first: 3 decimals turn "%%.%df" into "%.3f", and 12.5 is then
    // written as "12.500". The clamp to 0..8 keeps the precision to one digit whatever the name
    // record holds.
    std::snprintf(format, sizeof format, "%%.%df", std::clamp(decimals, 0, 8));
    std::snprintf(text, sizeof text, format, double(limit));
    return text;
}

// For limits that are quantities rather than prices: no decimals, so 1500 becomes "1500". Unset
// gives an empty text, as for prices.
std::string AlarmFormCount(float limit) {
    if (!AlarmData::IsSet(limit)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", double(limit));
    return text;
}

// Cuts spaces and tabs at both ends: for " 12 " b stops at 1 and e at 3, leaving "12". A text of
// blanks ends with b equal to e and comes back empty, which Button1Click takes as no limit.
std::string AlarmFormTrim(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A path kept in 259 bytes, cut after a whole character.
std::string AlarmFormPath(const std::string& text) { return text.substr(0, GbkCutLength(text, 259)); }

// The first matching flag wins, so the order of the tests is the priority: flags 0x21 (above and
// volume) report the upper price limit alone.
const char* AlarmFormReason(uint32_t flags) {
    if (flags & kAlarmAbove) return "超过价格上限";
    if (flags & kAlarmBelow) return "低于价格下限";
    if (flags & kAlarmHands) return "高出单笔上限";
    if (flags & kAlarmVolume) return "成交量上限";
    if (flags & kAlarmFifth) return "金额/持仓上限";
    return "";
}

int AlarmFormTextWidth(vcl::TCanvas* canvas, const char* text) {
    win::SIZE s{};
    win::GetTextExtentPoint32A(canvas->Handle(), text, int(std::strlen(text)), &s);
    return s.cx;
}
int AlarmFormTextHeight(vcl::TCanvas* canvas) {
    win::SIZE s{};
    // The length counts bytes, and one Chinese character takes two in GBK.
    win::GetTextExtentPoint32A(canvas->Handle(), "商", 2, &s);
    return s.cy;
}

// Gives null while there is no page main window; callers have to allow for that.
win::HWND AlarmFormMainWindow() {
    PageMainWindow* m = GetPageMainWindow();
    return m ? m->MainHandle() : nullptr;
}

// For changes to the set of watched contracts. The message is posted, not sent, so the calling
// handler finishes before the main window acts on it; without a main window nothing happens.
void AlarmFormPostSubscription() {
    if (win::HWND main = AlarmFormMainWindow()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

}  // namespace

// The static is built on the first call, so a hook can be filled in from elsewhere without
// depending on the order in which globals are initialised.
AlarmWindowHooks& AlarmWindows() {
    static AlarmWindowHooks hooks;
    return hooks;
}

// Builds the heading of the item dialog: "name(code)", or the code alone for option categories and
// category D3. It is empty when the name record or the market is not found.
std::string AlarmContractText(const STKPTR& c) {
    const IDS* ids = GetNameRecord(c);
    const TMarketData* m = FindMarket(c.marketIndex);
    if (!ids || !m) return {};
    // The fields are fixed arrays that may be filled to the last byte without a terminator, hence
    // the bounded length here and in the similar copies below.
    const std::string code(ids->code, ::strnlen(ids->code, sizeof ids->code));
    const std::string name(ids->name, ::strnlen(ids->name, sizeof ids->name));
    std::string label = m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category) ? code : name + "(" + code + ")";
    // A label caption takes a single & as the mark of a shortcut letter, so it is escaped to be
    // shown as text.
    EscapeAmpersands(label);
    return label;
}

// ---- the item dialog ---------------------------------------------------------------------------

TModifyAlert::TModifyAlert(vcl::TComponent* owner, const AlarmData& given) : vcl::TForm(owner), item(given) {
    // The form edits its member item, a copy of the given one; the caller reads it back after
    // ShowModal.
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetCaption("修改预警条件");
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(330);
    SetClientHeight(300);
    Label5 = AlarmFormPlace<vcl::TLabel>(this, 16, 10, 300, 24);
    Label5->Font()->SetName("宋体");
    Label5->Font()->SetHeight(-20);
    const char* captions[5] = {"价格上限", "价格下限", "现手上限", "成交量上限", "持仓（金额）上限"};
    for (int i = 0; i < 5; ++i) {
        CheckBox[i] = AlarmFormPlace<vcl::TCheckBox>(this, 16, 44 + 28 * i, 130, 20);
        CheckBox[i]->SetCaption(captions[i]);
        // The box number is captured by value, so one handler serves the five pairs and box i
        // belongs to Edit[i] and limits[i].
        CheckBox[i]->OnClick = [this, i](vcl::TObject*) { CheckBoxClick(i); };
        Edit[i] = AlarmFormPlace<zqctl::TXPPriceEdit>(this, 156, 44 + 28 * i, 150, 20);
        // An edit stays disabled until its box is ticked, by the user or by FormCreate.
        Edit[i]->SetEnabled(false);
    }
    Label1 = AlarmFormPlace<vcl::TLabel>(this, 16, 192, 300, 14);
    Label1->SetCaption("预警声音（如不填则播放默认提示音）:");
    XPEdit1 = AlarmFormPlace<zqctl::TXPEdit>(this, 16, 210, 210, 20);
    // 259 bytes plus the terminator fill the 260 bytes of soundPath.
    XPEdit1->SetMaxLength(259);
    XPButton1 = AlarmFormPlace<vcl::TButton>(this, 232, 208, 56, 24);
    XPButton1->SetCaption("浏览...");
    XPButton1->OnClick = vcl::Method(this, &TModifyAlert::XPButton1Click);
    XPButton2 = AlarmFormPlace<zqctl::TXPButton>(this, 292, 208, 24, 24);
    XPButton2->SetCaption("");
    XPButton2->OnClick = vcl::Method(this, &TModifyAlert::XPButton2Click);
    XPButton2->OnDrawCaption = [this](vcl::TObject*, win::HDC dc, win::RECT*) { XPButton2DrawCaption(dc); };
    Button1 = AlarmFormPlace<vcl::TButton>(this, 146, 262, 80, 26);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    Button1->OnClick = vcl::Method(this, &TModifyAlert::Button1Click);
    Button2 = AlarmFormPlace<vcl::TButton>(this, 236, 262, 80, 26);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    // Cancel closes through its modal result without any handler. OK has no fixed result, because
    // Button1Click decides whether the dialog may close.
    Button2->ModalResult = vcl::mrCancel;
    // Runs last because it writes into the controls made above.
    FormCreate();
}

// Loads the item into the controls. Limits 0 and 1 are prices and take the contract's decimals;
// limits 2 to 4 are shown as whole numbers.
void TModifyAlert::FormCreate() {
    const int d = AlarmFormDecimals(item.contract);
    for (int i = 0; i < 5; ++i) {
        if (!AlarmData::IsSet(item.limits[i])) continue;
        Edit[i]->SetText(i < 2 ? AlarmFormLimitText(item.limits[i], d) : AlarmFormCount(item.limits[i]));
        Edit[i]->SetEnabled(true);
        // Ticking the box after the text is filled in is harmless, since CheckBoxClick leaves the
        // text alone for a ticked box.
        CheckBox[i]->SetChecked(true);
    }
    XPEdit1->SetText(std::string(item.soundPath, ::strnlen(item.soundPath, sizeof item.soundPath)));
}

void TModifyAlert::CheckBoxClick(int box) {
    if (box < 0 || box >= 5) return;
    if (CheckBox[box]->Checked()) {
        Edit[box]->SetEnabled(true);
    } else {
        // Clearing the text is what drops the limit: Button1Click reads the edits and does not
        // look at the boxes.
        Edit[box]->SetText("");
        Edit[box]->SetEnabled(false);
    }
}

// Rebuilds the limits and the sound path of item from the controls. Both are reset first, so a
// second try after a refused OK starts from nothing and leaves no value of the first try behind.
void TModifyAlert::Button1Click(vcl::TObject*) {
    for (float& l : item.limits) l = AlarmData::Unset();
    std::memset(item.soundPath, 0, sizeof item.soundPath);
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        std::string text = AlarmFormTrim(Edit[i]->Text());
        // Input beyond 31 bytes is cut before it is converted.
        text.resize(std::min<size_t>(text.size(), 31));
        // An empty edit leaves its limit unset, even when the box beside it is ticked.
        if (text.empty()) continue;
        item.limits[i] = float(std::atof(text.c_str()));
        any = true;
    }
    // An item needs at least one limit, or there would be nothing to check quotes against.
    if (!any) {
        win::MessageBoxA(Handle(), kAlarmNoConditionText, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        // mrNone keeps the modal loop running, so the dialog stays open with the user's input.
        ModalResult = vcl::mrNone;
        return;
    }
    const std::string path = AlarmFormPath(XPEdit1->Text());
    if (!path.empty()) {
        GbkCopyTruncated(item.soundPath, sizeof item.soundPath, path.c_str());
        // The check uses the path as stored, after any cut to 259 bytes. A path that was too long
        // is therefore reported here as well, which is why the message also speaks of the path
        // being too deep.
        if (!AlarmFormFileExists(item.soundPath)) {
            char text[400];
            std::snprintf(text, sizeof text, kAlarmFormSoundMissingFormat, item.soundPath);
            if (win::MessageBoxA(Handle(), text, "提示", win::MB_TOPMOST | win::MB_ICONWARNING | win::MB_YESNO) ==
                win::IDYES) {
                // Yes means the user wants to choose another file, so the dialog stays open.
                ModalResult = vcl::mrNone;
                return;
            }
            // No drops the path but still accepts the item; an empty path stands for the default
            // sound.
            std::memset(item.soundPath, 0, sizeof item.soundPath);
        }
    }
    ModalResult = vcl::mrOk;
}

void TModifyAlert::XPButton1Click(vcl::TObject*) {
    char file[260] = {};
    // The buffer starts with the current path, so the file dialog opens on that choice.
    GbkCopyTruncated(file, sizeof file, AlarmFormPath(XPEdit1->Text()).c_str());
    win::OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Handle();
    // The filter is a list of pairs, description then pattern, each ended by a zero byte; an empty
    // string ends the list.
    ofn.lpstrFilter = "声音波形文件(*.wav)\0*.wav\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = ".\\";
    ofn.lpstrTitle = "选择预警声音";
    // OFN_NOCHANGEDIR matters because the default sound is a path relative to the current
    // directory, which browsing would otherwise move.
    ofn.Flags = win::OFN_EXPLORER | win::OFN_FILEMUSTEXIST | win::OFN_HIDEREADONLY | win::OFN_NOCHANGEDIR;
    // When the user cancels, the edit keeps its text.
    if (win::GetOpenFileNameA(&ofn)) XPEdit1->SetText(file);
}

// Plays the path as it stands in the edit, before anything is stored in item. An empty edit plays
// the default sound; a named file that is missing gives a message instead.
void TModifyAlert::XPButton2Click(vcl::TObject*) {
    const std::string path = AlarmFormPath(XPEdit1->Text());
    if (!path.empty() && !AlarmFormFileExists(path.c_str())) {
        win::MessageBoxA(Handle(), kAlarmFormPlayMissingText, "提示", win::MB_TOPMOST | win::MB_ICONWARNING);
        return;
    }
    // SND_ASYNC returns at once, so the dialog does not freeze while the sound plays.
    win::PlaySoundA(path.empty() ? kAlarmFormDefaultSound : path.c_str(), nullptr, win::SND_FILENAME | win::SND_ASYNC);
}

// Draws a solid triangle pointing right, row by row and symmetric about y = 11. LineTo leaves out
// its end point, so row 7 covers x 6 to 8, row 11 covers 6 to 15 and row 15 again 6 to 8; the
// single pixels at y 6 and 16 finish the corners.
void TModifyAlert::XPButton2DrawCaption(win::HDC dc) {
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, 0);
    win::HGDIOBJ old = win::SelectObject(dc, pen);
    auto line = [dc](int x0, int y0, int x1, int y1) {
        win::MoveToEx(dc, x0, y0, nullptr);
        win::LineTo(dc, x1, y1);
    };
    win::SetPixel(dc, 6, 6, 0);
    win::SetPixel(dc, 6, 16, 0);
    for (int i = 0; i < 4; ++i) line(6, 7 + i, 9 + 2 * i, 7 + i);
    line(6, 11, 16, 11);
    for (int i = 0; i < 4; ++i) line(6, 12 + i, 15 - 2 * i, 12 + i);
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    win::SelectObject(dc, old);
    win::DeleteObject(pen);
}

void TModifyAlert::WndProc(vcl::TMessage& m) { vcl::TForm::WndProc(m); }

// Returns true only after OK, and only then is item overwritten; a cancel leaves the caller's item
// as it was. A contract without a name record is refused before any window appears.
bool RunAlarmItemDialog(AlarmData& item, const std::string& label) {
    if (!GetNameRecord(item.contract.ToStk())) return false;
    // The form has no owner, so this pointer alone frees it, after d->item has been copied out.
    std::unique_ptr<TModifyAlert, AlarmFormFree> d(new TModifyAlert(nullptr, item));
    d->Label5->SetCaption(label);
    // Above the settings form, which stays on top.
    d->SetFormStyle(vcl::fsStayOnTop);
    int result;
    {
        // The block limits the scope object to the modal run, so it is gone before the result is
        // looked at.
        ModalDialogScope flags;
        result = d->ShowModal();
    }
    if (result != vcl::mrOk) return false;
    item = d->item;
    return true;
}

// ---- the settings form --------------------------------------------------------------------------

TAlartfm::TAlartfm(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu, vcl::biMaximize});
    SetFormStyle(vcl::fsStayOnTop);
    Position = vcl::poScreenCenter;
    SetCaption("预警设置");
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    OnClose = vcl::Method(this, &TAlartfm::FormClose);

    Menu = new vcl::TMainMenu(this);
    // A null parent puts the entry on the menu bar itself; a null handler leaves the entry without
    // an action of its own.
    auto item = [this](vcl::TMenuItem* parent, const char* caption, void (TAlartfm::*handler)(vcl::TObject*)) {
        auto* it = new vcl::TMenuItem(Menu);
        it->SetCaption(caption);
        if (handler) it->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
        if (parent) parent->Add(it);
        else Menu->Items()->Add(it);
        return it;
    };
    N1 = item(nullptr, "控制(&C)", nullptr);
    N9 = item(N1, "报警记录(&W)", &TAlartfm::tbToolBar1Click);
    N3 = item(N1, "添加行(&A)", &TAlartfm::BAddClick);
    N4 = item(N1, "删除行(&D)", &TAlartfm::BEraiseClick);
    N5 = item(N1, "清空列表(&E)", &TAlartfm::BRemoveAllClick);
    N2 = item(N1, "关闭(&C)", &TAlartfm::ExitAction1Execute);
    N7 = item(nullptr, "显示(&V)", nullptr);
    N8 = item(N7, "工具栏(&T)", &TAlartfm::N8Click);
    N8->SetChecked(true);
    SetMenu(Menu);

    ToolBar1 = new vcl::TToolBar(this);
    ToolBar1->SetParent(this);
    ToolBar1->SetAlign(vcl::alTop);
    ToolBar1->SetFlat(true);
    ToolBar1->SetShowCaptions(true);
    ToolBar1->SetButtonWidth(64);
    ToolBar1->SetButtonHeight(22);
    ToolBar1->SetHeight(24);
    auto button = [this](const char* caption, void (TAlartfm::*handler)(vcl::TObject*), vcl::TToolButtonStyle style) {
        auto* b = new vcl::TToolButton(this);
        b->SetParent(ToolBar1);
        b->SetStyle(style);
        if (caption) b->SetCaption(caption);
        if (handler) b->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
        return b;
    };
    // Buttons are placed from the left in the order they are made.
    BAdd = button("添加", &TAlartfm::BAddClick, vcl::tbsButton);
    BModify = button("修改", &TAlartfm::BModifyClick, vcl::tbsButton);
    BEraise = button("删除", &TAlartfm::BEraiseClick, vcl::tbsButton);
    button(nullptr, nullptr, vcl::tbsSeparator);
    BRemoveAll = button("清空列表", &TAlartfm::BRemoveAllClick, vcl::tbsButton);
    tbToolBar1 = button("报警记录", &TAlartfm::tbToolBar1Click, vcl::tbsButton);

    auto* options = new vcl::TPanel(this);
    options->SetParent(this);
    options->SetAlign(vcl::alTop);
    options->SetHeight(24);
    options->SetBevelOuter(vcl::bvNone);
    options->SetCaption("");
    CBSound = AlarmFormPlace<vcl::TCheckBox>(options, 8, 3, 160, 18);
    CBSound->SetCaption("预警时播放声音");
    CBPopWin = AlarmFormPlace<vcl::TCheckBox>(options, 180, 3, 180, 18);
    CBPopWin->SetCaption("预警时弹出提示窗口");
    // Though hidden, the box still takes its state from popupOption in FormCreate.
    CBPopWin->SetVisible(false);
    // Key presses go to the focused control, so the boxes share the grid's handler; Escape then
    // closes the form from any of the three.
    CBSound->OnKeyDown = vcl::Method(this, &TAlartfm::BaseGridKeyDown);
    CBPopWin->OnKeyDown = vcl::Method(this, &TAlartfm::BaseGridKeyDown);

    BaseGrid = new vcl::TStringGrid(this);
    BaseGrid->SetParent(this);
    BaseGrid->SetAlign(vcl::alClient);
    BaseGrid->SetColCount(8);
    BaseGrid->SetFixedCols(0);
    BaseGrid->SetFixedRows(1);
    // A grid needs more rows than its fixed ones, so one data row stays even for an empty list.
    // FillGrid keeps the same minimum.
    BaseGrid->SetRowCount(2);
    BaseGrid->SetOptions(vcl::TGridOptions{vcl::goColSizing, vcl::goRowSelect});
    BaseGrid->SetLeftCol(0);  // no fixed column: the first column is the left one
    BaseGrid->OnDrawCell = vcl::Method(this, &TAlartfm::BaseGridDrawCell);
    BaseGrid->OnDblClick = vcl::Method(this, &TAlartfm::BModifyClick);
    BaseGrid->OnKeyDown = vcl::Method(this, &TAlartfm::BaseGridKeyDown);
    FormCreate();
}

void TAlartfm::FormCreate() {
    vcl::TCanvas* canvas = Canvas();
    // The canvas must carry the form's font before anything is measured, or the widths would
    // belong to another font.
    canvas->Font()->Assign(Font());
    const int w = AlarmFormTextWidth(canvas, "商");
    const int widths[8] = {4 * w + 10, 4 * w + 10, 4 * w + 10, 4 * w + 10, 4 * w + 10, 5 * w + 10, 8 * w + 10, 28};
    for (int c = 0; c < 8; ++c) BaseGrid->SetColWidths(c, widths[c]);
    BaseGrid->SetDefaultRowHeight(AlarmFormTextHeight(canvas) + 4);
    // The columns add up to 33 * w + 98, which leaves 20 pixels beside them: with w = 12 they take
    // 494 of a client width of 514.
    SetClientWidth(33 * w + 118);
    SetClientHeight(300);
    const char* headers[8] = {"代码", "名称", "价格上限", "价格下限", "现手上限", "成交量上限", "持仓（金额）上限", "状态"};
    for (int c = 0; c < 8; ++c) BaseGrid->SetCells(c, 0, headers[c]);
    if (AlarmEngine) {
        CBSound->SetChecked(AlarmEngine->soundOption);
        CBPopWin->SetChecked(AlarmEngine->popupOption);
    }
    // Attached after the boxes got their state, so that setting them does not run the handlers and
    // write back into the engine.
    CBSound->OnClick = vcl::Method(this, &TAlartfm::CBSoundClick);
    CBPopWin->OnClick = vcl::Method(this, &TAlartfm::CBPopWinClick);
}

// Copies the item list into the grid, item i in row i + 1. It has to run after each change of the
// list, because the handlers turn the selected row back into an index.
void TAlartfm::FillGrid() {
    const int n = AlarmEngine ? AlarmEngine->items.GetSize() : 0;
    // Three items need 4 rows with the header; an empty list still gets 2.
    BaseGrid->SetRowCount(std::max(2, n + 1));
    // With no items the loop below writes nothing, so row 1 would keep the text of the last item
    // removed.
    for (int c = 0; c < 8; ++c) BaseGrid->SetCells(c, 1, "");
    for (int i = 0; i < n; ++i) {
        const AlarmData& a = AlarmEngine->items[i];
        const int r = i + 1;
        const IDS* ids = a.unresolved ? nullptr : GetNameRecord(a.contract.ToStk());
        std::string code, name;
        if (ids) {
            code.assign(ids->code, ::strnlen(ids->code, sizeof ids->code));
            name.assign(ids->name, ::strnlen(ids->name, sizeof ids->name));
        } else {
            // A record whose contract did not resolve: its stored code, no name.
            code.assign(a.kept.code, ::strnlen(a.kept.code, sizeof a.kept.code));
        }
        const int d = ids ? ids->priceDecimals : 2;
        BaseGrid->SetCells(0, r, code);
        BaseGrid->SetCells(1, r, name);
        BaseGrid->SetCells(2, r, AlarmFormLimitText(a.limits[0], d));
        BaseGrid->SetCells(3, r, AlarmFormLimitText(a.limits[1], d));
        BaseGrid->SetCells(4, r, AlarmFormCount(a.limits[2]));
        BaseGrid->SetCells(5, r, AlarmFormCount(a.limits[3]));
        BaseGrid->SetCells(6, r, AlarmFormCount(a.limits[4]));
        // One space means armed, two spaces mean triggered. Both look blank in the cell, but
        // BaseGridDrawCell tells them apart to pick the disc.
        BaseGrid->SetCells(7, r, a.triggerFlags ? "  " : " ");
    }
    BaseGrid->Invalidate();
}

// Draws the state column; other cells and the header are left as the grid painted them.
void TAlartfm::BaseGridDrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    if (col != 7 || row < 1) return;
    const std::string state = BaseGrid->Cells(7, row);
    // Empty text marks the blank row of an empty list, which gets no disc.
    if (state.empty()) return;
    // Image 1 (armed): a green disc; image 0 (triggered): a red disc with a bar.
    const bool armed = state == " ";
    win::HDC dc = BaseGrid->Canvas()->Handle();
    // The disc is 4 pixels smaller than the row, so a row of 20 gives 16, and it does not go below
    // 6.
    const int x = rect.Left + 5, y = rect.Top + 1, size = std::max(6, rect.Bottom - rect.Top - 4);
    // Windows colour values are ordered blue, green, red from the high byte down, so 0x0000D0 is
    // red.
    win::HBRUSH brush = win::CreateSolidBrush(armed ? 0x00A000 : 0x0000D0);
    win::HGDIOBJ oldBrush = win::SelectObject(dc, brush);
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, armed ? 0x006000 : 0x000080);
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    win::Ellipse(dc, x, y, x + size, y + size);
    if (!armed) {
        win::HPEN white = win::CreatePen(win::PS_SOLID, 2, 0xFFFFFF);
        win::SelectObject(dc, white);
        win::MoveToEx(dc, x + 3, y + size / 2, nullptr);
        win::LineTo(dc, x + size - 3, y + size / 2);
        // Puts the outline pen back so that the white one is no longer selected when it is
        // deleted.
        win::SelectObject(dc, pen);
        win::DeleteObject(white);
    }
    // The canvas gets its own pen and brush back before the two made here are deleted.
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldBrush);
    win::DeleteObject(pen);
    win::DeleteObject(brush);
}

void TAlartfm::BAddClick(vcl::TObject*) {
    if (!AlarmEngine) return;
    // Tested before the contract is picked, so the user does not fill in an item that cannot be
    // stored.
    if (AlarmEngine->items.GetSize() >= kMaxAlarmItems) {
        win::MessageBoxA(Handle(), kAlarmLimitText, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        return;
    }
    STKPTR picked;
    bool ok = false;
    // Without an installed picker ok stays false and the click ends without a change.
    if (AlarmWindows().pickContract) {
        ModalDialogOpen = 1;
        ok = AlarmWindows().pickContract(this, picked);
        ModalDialogOpen = 0;
    }
    // A contract without a name record has no label or decimals, and the dialog would refuse it
    // anyway.
    if (!ok || !GetNameRecord(picked)) return;
    AlarmData item = AlarmData::New();
    item.contract = StkRaw::From(picked);
    if (!RunAlarmItemDialog(item, AlarmContractText(picked))) return;
    // The engine pointer is tested again because the dialogs ran a message loop in between. A
    // negative result means the item was not added, so the grid and the subscription are left
    // alone.
    if (AlarmEngine && AlarmEngine->AddItem(item) >= 0) {
        FillGrid();
        AlarmFormPostSubscription();
    }
}

// Takes the item out of the list, edits a copy and puts it back at the end whether the dialog was
// accepted or cancelled. No subscription is requested, since the dialog changes limits and sound
// but not the contract.
void TAlartfm::BModifyClick(vcl::TObject*) {
    if (!AlarmEngine) return;
    const int i = BaseGrid->Row() - 1;
    if (i < 0 || i >= AlarmEngine->items.GetSize()) return;
    // Copied by value, because the entry in the list is removed before the dialog opens.
    AlarmData copy = AlarmEngine->items[i];
    // A record whose contract did not resolve is kept as it is.
    if (copy.unresolved || !GetNameRecord(copy.contract.ToStk())) return;
    // While it is out of the list, the item cannot be triggered by quotes that arrive during the
    // edit.
    AlarmEngine->items.RemoveAt(i, 1);
    FillGrid();
    AlarmData edited = copy;
    if (RunAlarmItemDialog(edited, AlarmContractText(copy.contract.ToStk()))) {
        copy = edited;
        // An accepted edit arms the item again and wipes its old trigger time. After a cancel the
        // copy goes back with its triggered state unchanged.
        copy.triggerFlags = 0;
        std::memset(&copy.triggerTime, 0, sizeof copy.triggerTime);
    }
    if (!AlarmEngine) return;
    AlarmEngine->items.Add(copy);
    FillGrid();
    // The item is now the last one, so its row equals the item count: with 3 items, modifying row
    // 1 ends with row 3 selected. The grid must be refilled first.
    BaseGrid->SetRow(AlarmEngine->items.GetSize());
}

void TAlartfm::BEraiseClick(vcl::TObject*) {
    if (!AlarmEngine) return;
    const int i = BaseGrid->Row() - 1;
    if (i < 0 || i >= AlarmEngine->items.GetSize()) return;
    const AlarmData& a = AlarmEngine->items[i];
    // An unresolved record has no usable contract, so the question shows the code stored in its
    // file record.
    const IDS* ids = a.unresolved ? nullptr : GetNameRecord(a.contract.ToStk());
    const std::string name = ids ? std::string(ids->name, ::strnlen(ids->name, sizeof ids->name))
                                 : std::string(a.kept.code, ::strnlen(a.kept.code, sizeof a.kept.code));
    char text[128];
    std::snprintf(text, sizeof text, "删除 %s ？  ", name.c_str());
    if (win::MessageBoxA(Handle(), text, "确认", win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES)
        return;
    // The row index was bounds-checked before the question; the grid and the subscription follow
    // only when the engine reports the removal.
    if (AlarmEngine && AlarmEngine->RemoveItem(i)) {
        FillGrid();
        AlarmFormPostSubscription();
    }
}

void TAlartfm::BRemoveAllClick(vcl::TObject*) {
    if (!AlarmEngine || AlarmEngine->items.GetSize() == 0) return;
    if (win::MessageBoxA(Handle(), "删除全部项目？  ", "确认", win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO) ==
        win::IDNO)
        return;
    if (!AlarmEngine) return;
    // This drops the unresolved records too, which otherwise are kept for writing back to the
    // file.
    AlarmEngine->items.Clear();
    FillGrid();
    AlarmFormPostSubscription();
}

void TAlartfm::tbToolBar1Click(vcl::TObject*) { ShowAlarmList(false); }

void TAlartfm::N8Click(vcl::TObject*) {
    // The menu tick is the state of the toolbar: it starts set in the constructor, and the toolbar
    // follows it.
    N8->SetChecked(!N8->Checked());
    ToolBar1->SetVisible(N8->Checked());
}

void TAlartfm::CBSoundClick(vcl::TObject*) {
    // Takes effect in the engine at once; there is no OK step on this form.
    if (AlarmEngine) AlarmEngine->soundOption = CBSound->Checked();
}

void TAlartfm::CBPopWinClick(vcl::TObject*) {
    if (AlarmEngine) AlarmEngine->popupOption = CBPopWin->Checked();
}

void TAlartfm::BaseGridKeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    if (key == win::VK_ESCAPE) {
        Hide();
        // Zeroing the key marks it as handled, so the control does not process Escape further.
        key = 0;
    }
}

void TAlartfm::ExitAction1Execute(vcl::TObject*) { Hide(); }

// caHide keeps the form and its pointer alive, so the next show reuses it with its size and column
// widths.
void TAlartfm::FormClose(vcl::TObject*, vcl::TCloseAction& action) { action = vcl::caHide; }

// ---- the triggered-alarm window ---------------------------------------------------------------

TAlarmWin::TAlarmWin(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    SetBorderStyle(vcl::bsSingle);
    SetFormStyle(vcl::fsStayOnTop);
    Position = vcl::poScreenCenter;
    SetCaption("预警系统");
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    OnActivate = vcl::Method(this, &TAlarmWin::FormActivate);
    OnClose = vcl::Method(this, &TAlarmWin::FormClose);
    vcl::TCanvas* canvas = Canvas();
    canvas->Font()->Assign(Font());
    // Column widths come from sample texts as long as the longest expected ones, measured in the
    // form's font.
    const int w0 = AlarmFormTextWidth(canvas, "商品代码"), w1 = AlarmFormTextWidth(canvas, "0000-00-00 00:00"),
              w2 = AlarmFormTextWidth(canvas, "00000.00"), w3 = AlarmFormTextWidth(canvas, "超过价格上限");
    // The columns add 70 pixels to the measured texts and the grid is 8 narrower than the window,
    // so 22 pixels remain for the vertical scroll bar.
    const int width = w0 + w1 + w2 + w3 + 100;
    SetClientWidth(width);
    SetClientHeight(260);
    AlarmGrid = AlarmFormPlace<zqctl::TXPStringGrid>(this, 4, 8, width - 8, 160);
    AlarmGrid->SetScrollBars(vcl::ssVertical);
    AlarmGrid->SetColCount(4);
    AlarmGrid->SetFixedCols(0);
    AlarmGrid->SetFixedRows(1);
    AlarmGrid->SetRowCount(2);
    AlarmGrid->SetOptions(vcl::TGridOptions{vcl::goColSizing, vcl::goRowSelect, vcl::goFixedHorzLine,
                                            vcl::goFixedVertLine});
    AlarmGrid->SetLeftCol(0);
    AlarmGrid->SetColWidths(0, w0 + 10);
    AlarmGrid->SetColWidths(1, w1 + 30);
    AlarmGrid->SetColWidths(2, w2 + 20);
    AlarmGrid->SetColWidths(3, w3 + 10);
    AlarmGrid->SetDefaultRowHeight(AlarmFormTextHeight(canvas) + 4);
    const char* headers[4] = {"商品名称", "报警时间", "当前价格", "报警原因"};
    for (int c = 0; c < 4; ++c) AlarmGrid->SetCells(c, 0, headers[c]);
    Label1 = AlarmFormPlace<vcl::TLabel>(this, 8, 174, width - 16, 40);
    Label1->SetWordWrap(true);
    Label1->SetCaption("提示: 已经报警过的项目，不会继续报警。          除非再次对其进行设置。");
    const int bw = 72, gap = 8, top = 222;
    // Places the four buttons against the right side: they need 4 * 72 + 3 * 8 + 8 = 320 pixels,
    // so the last one ends 8 pixels before the edge.
    int left = width - 4 * bw - 3 * gap - 8;
    // left is captured by reference and moved on by each call, so the order of the calls is the
    // order on screen.
    auto button = [&](const char* caption, void (TAlarmWin::*handler)(vcl::TObject*)) {
        auto* b = AlarmFormPlace<vcl::TButton>(this, left, top, bw, 26);
        b->SetCaption(caption);
        b->OnClick = [this, handler](vcl::TObject* s) { (this->*handler)(s); };
        left += bw + gap;
        return b;
    };
    XPButton4 = button("中止声音", &TAlarmWin::XPButton4Click);
    XPButton1 = button("查看走势", &TAlarmWin::XPButton1Click);
    XPButton2 = button("设置", &TAlarmWin::XPButton2Click);
    XPButton3 = button("关闭", &TAlarmWin::XPButton3Click);
}

// Appends one triggered item. The row number comes from the size of rowContracts before the
// contract is added, which keeps row r paired with rowContracts[r - 1].
void TAlarmWin::AddRow(const AlarmData& item, const char* reason) {
    const STKPTR c = item.contract.ToStk();
    const IDS* ids = GetNameRecord(c);
    const REALDATA* real = GetRealRecord(c);
    const int r = rowContracts.GetSize() + 1;
    AlarmGrid->SetRowCount(std::max(2, r + 1));
    AlarmGrid->SetCells(0, r, ids ? std::string(ids->name, ::strnlen(ids->name, sizeof ids->name)) : std::string());
    char text[64];
    const win::SYSTEMTIME& t = item.triggerTime;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    AlarmGrid->SetCells(1, r, text);
    text[0] = 0;
    // The scale is a divisor, so a zero scale leaves the price blank, as does a missing record.
    if (ids && real && ids->priceScale) {
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", std::clamp<int>(ids->priceDecimals, 0, 8));
        // This is the last price when the row is built, not the price that triggered the item. A
        // stored 12345 with scale 100 and 2 decimals gives "123.45".
        std::snprintf(text, sizeof text, format, double(real->lastPrice) / double(ids->priceScale));
    }
    AlarmGrid->SetCells(2, r, text);
    AlarmGrid->SetCells(3, r, reason);
    rowContracts.Add(c);
}

void TAlarmWin::FillGrid() {
    // Must be emptied before any AddRow, which numbers its rows from this list.
    rowContracts.Clear();
    AlarmGrid->SetRowCount(2);
    for (int c = 0; c < 4; ++c) AlarmGrid->SetCells(c, 1, "");
    if (AlarmEngine)
        for (int i = AlarmEngine->items.GetSize() - 1; i >= 0; --i) {
            const AlarmData& a = AlarmEngine->items[i];
            if (a.triggerFlags == 0 || a.unresolved) continue;
            AddRow(a, AlarmFormReason(a.triggerFlags));
        }
    AlarmGrid->Invalidate();
}

// Opens the trend view of the selected contract on the current page. If a check fails before that,
// the popup stays open.
void TAlarmWin::XPButton1Click(vcl::TObject*) {
    const int r = AlarmGrid->Row();
    // The blank row of an empty list passes the first test but has no entry in rowContracts, so
    // the second one stops it.
    if (r < 1 || r - 1 >= rowContracts.GetSize() || ModalDialogActive == 1) return;
    const STKPTR c = rowContracts[r - 1];
    const IDS* ids = GetNameRecord(c);
    TMultiViewMain* page = CurrentViewPage();
    if (!ids || !page) return;
    VIEW_ATTR_15 attr;
    FillDefaultViewAttr(kViewTrend, attr);
    attr.kind = kViewTrend;
    attr.contract = StkRaw{c.marketIndex, ids->category, c.contractIndex};
    attr.currentBlock = FindBlockIdOfContract(c);
    page->PushContract(attr, page->zoomedPane != nullptr);
    // Counts as false while the hook is not installed.
    const bool tickFirst = AlarmWindows().tickFirst && AlarmWindows().tickFirst();
    // A trend pane already on the page is reused; otherwise the active pane is replaced by a new
    // one.
    if (TMultiViewChild* v = page->FindViewByKind(kViewTrend, 0)) {
        v->MakeActive();
        // When a different pane is zoomed, it would go on covering the page, so the page is asked
        // to zoom the trend pane instead.
        if (page->zoomedPane && page->zoomedPane != v)
            win::PostMessageA(page->Handle(), UM_ZOOM_PANE, 0, reinterpret_cast<win::LPARAM>(v));
        const bool ticks = (v->viewAttr.viewFlags & 8) != 0;
        // SwitchTrendMode is a toggle, so it is called only when flag 8 of the pane differs from
        // the preference.
        if (tickFirst != ticks) v->SwitchTrendMode();
    } else if (page->activePane) {
        TMultiViewChild* made = page->ReplaceView(page->activePane, attr, 0, 1, 1);
        if (made && !tickFirst && (made->viewAttr.viewFlags & 8)) made->SwitchTrendMode();
    }
    Hide();
}

void TAlarmWin::XPButton2Click(vcl::TObject*) {
    // Hidden before the settings open, since both windows stay on top and would overlap.
    Hide();
    if (AlarmWindows().openSettings) AlarmWindows().openSettings();
    else ShowAlarmSettings();
}

void TAlarmWin::XPButton3Click(vcl::TObject*) { Hide(); }

void TAlarmWin::XPButton4Click(vcl::TObject*) {
    if (AlarmEngine) AlarmEngine->ClearSounds();
}

// Sets the button on each activation of the window. A modal dialog can start later, so
// XPButton1Click tests the flag again.
void TAlarmWin::FormActivate(vcl::TObject*) { XPButton1->SetEnabled(ModalDialogActive == 0); }

void TAlarmWin::FormClose(vcl::TObject*, vcl::TCloseAction& action) { action = vcl::caHide; }

// ---- the openers -----------------------------------------------------------------------------

void ShowAlarmSettings() {
    // Created on first use and then reused. It may be opened without an engine; FillGrid then
    // shows an empty list.
    if (!AlarmSettingsForm) AlarmSettingsForm = new TAlartfm(vcl::Application->MainForm());
    AlarmSettingsForm->Show();
    AlarmSettingsForm->FillGrid();
}

// Refills the popup from the engine before showing it. With showAlarm set, an existing settings
// form is refilled as well, so its state discs match the popup.
void ShowAlarmList(bool showAlarm) {
    if (AlarmPopup) AlarmPopup->FillGrid();
    else {
        // No owner, so FreeAlarmWindows has to free it.
        AlarmPopup = new TAlarmWin(nullptr);
        AlarmPopup->FillGrid();
    }
    AlarmPopup->Show();
    if (showAlarm && AlarmSettingsForm) AlarmSettingsForm->FillGrid();
}

// Connects the windows to the engine and the shell. The engine must already exist, or its four
// callbacks are skipped while the dialog and menu hooks are still set.
void InstallAlarmWindows() {
    if (AlarmEngine) {
        // The callbacks look at the global pointers when they are called, so they can be installed
        // before either form exists.
        AlarmEngine->popupVisible = [] { return AlarmPopup && AlarmPopup->Visible(); };
        AlarmEngine->fillPopup = [] {
            if (AlarmPopup) AlarmPopup->FillGrid();
        };
        AlarmEngine->settingsVisible = [] { return AlarmSettingsForm && AlarmSettingsForm->Visible(); };
        AlarmEngine->fillSettings = [] {
            if (AlarmSettingsForm) AlarmSettingsForm->FillGrid();
        };
    }
    BoardServices().alarmDialog = [](AlarmData& item, const std::string& label) { return RunAlarmItemDialog(item, label); };
    ShellDialogs().alarmSettings = [](win::HWND) { ShowAlarmSettings(); };
    ShellDialogs().alarmList = [](win::HWND) { ShowAlarmList(false); };
}

// Clears the engine's callbacks first, so that it cannot ask for a refill while the forms are
// being freed. A second call finds null pointers and does nothing more.
void FreeAlarmWindows() {
    if (AlarmEngine) {
        AlarmEngine->popupVisible = nullptr;
        AlarmEngine->fillPopup = nullptr;
        AlarmEngine->settingsVisible = nullptr;
        AlarmEngine->fillSettings = nullptr;
    }
    if (AlarmSettingsForm) {
        AlarmSettingsForm->Free();
        AlarmSettingsForm = nullptr;
    }
    if (AlarmPopup) {
        AlarmPopup->Free();
        AlarmPopup = nullptr;
    }
}
