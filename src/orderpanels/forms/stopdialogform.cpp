// 止损止盈设置 (see stopdialogform.h).
#include "orderpanels/forms/stopdialogform.h"

#include <algorithm>
#include <cstdlib>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "controls/xpradiobutton.h"
#include "win/winapi.h"

namespace {

// TColor keeps blue in the high byte and red in the low one (0x00BBGGRR), so 0x000000FF is red and
// 0x00FF0000 is blue, the reverse of web notation.
constexpr vcl::TColor kSdfWhite = 0x00FFFFFF;
constexpr vcl::TColor kSdfRed = 0x000000FF;
constexpr vcl::TColor kSdfBlue = 0x00FF0000;

// The parent is also the owner, so it frees the label. Without a width the label sizes itself to
// its text. With one it becomes a fixed box 28 pixels high that wraps, enough for two lines of the
// form's 12-pixel font.
vcl::TLabel* SdfLabel(vcl::TWinControl* parent, const char* name, const char* text, int x, int y, int w = 0) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->Name = name;
    l->SetLeft(x);
    l->SetTop(y);
    if (w > 0) {
        l->SetAutoSize(false);
        l->SetWordWrap(true);
        l->SetWidth(w);
        l->SetHeight(28);
    }
    l->SetCaption(text);
    return l;
}

// Creates a control whose owner and parent are the same window, so it is freed with that window
// and its bounds are in that window's client coordinates.
template <class C>
C* SdfMake(vcl::TWinControl* parent, const char* name, int x, int y, int w, int h) {
    C* c = new C(parent);
    c->SetParent(parent);
    c->Name = name;
    c->SetBounds(x, y, w, h);
    return c;
}

// Captions and widths are paired by index, and the constructor's loop takes six of both. The index
// is also the column number that EditorOf maps to an editor, so a reordering here must be matched
// there. The widths add up to 388, which fits the 390-pixel list.
const char* const kSdfColumns[] = {"设置时间", "数量", "止损价", "浮动止损", "止盈价", "有效期"};
const int kSdfWidths[] = {104, 44, 64, 64, 64, 48};

}  // namespace

// Builds the controls in code and then hooks the model's warnings and boxes to this window. No
// position is loaded here; that is the work of OpenForPosition.
TSetStopOrderDlg::TSetStopOrderDlg(vcl::TComponent* owner, TradeSession& session)
    : vcl::TForm(owner), model(session) {
    Name = "SetStopOrderDlg";
    SetCaption("止损止盈设置");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    SetColor(kSdfWhite);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    Position = vcl::poScreenCenter;
    SetClientWidth(408);
    SetClientHeight(372);
    Label1 = SdfLabel(this, "Label1", "", 10, 10);
    Label1->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    Label12 = SdfLabel(this, "Label12", "修改结束之前，该合约的止损止盈功能已暂停。", 10, 30);
    Label12->Font()->SetColor(kSdfRed);
    Label10 = SdfLabel(this, "Label10", "使用此功能前，请先", 10, 48);
    Label9 = SdfLabel(this, "Label9", "查看帮助", 118, 48);
    Label9->Font()->SetColor(kSdfBlue);
    Label9->Font()->SetStyle(vcl::TFontStyles{vcl::fsUnderline});
    Label9->SetCursor(vcl::crHandPoint);
    Label9->OnClick = [this](vcl::TObject* s) { Label9Click(s); };

    XPListView1 = SdfMake<zqctl::TXPListView>(this, "XPListView1", 10, 68, 390, 120);
    XPListView1->SetViewStyle(vcl::vsReport);
    XPListView1->SetMultiSelect(true);
    XPListView1->SetRowSelect(true);
    XPListView1->SetHideSelection(false);
    XPListView1->ReadOnly = true;
    for (int i = 0; i < 6; ++i) {
        vcl::TListColumn* c = XPListView1->Columns()->Add();
        c->SetCaption(kSdfColumns[i]);
        c->SetWidth(kSdfWidths[i]);
    }
    // A left press moves to the cell under the pointer. Another button just closes the open
    // editor, dropping what was not committed.
    XPListView1->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int x, int y) {
        if (b == vcl::mbLeft) XPListView1MouseDown(x, y);
        else CloseEditors();
    };

    // Makes one hidden editor with its up-down. Both are children of the list, so OpenEditor can
    // place them with the list's own item coordinates. The pointers come in by reference, so the
    // lambda fills the form's fields.
    auto editor = [this](const char* name, const char* upName, vcl::TEdit*& e, vcl::TUpDown*& u, bool price) {
        e = SdfMake<vcl::TEdit>(XPListView1, name, 0, 0, 50, 18);
        e->SetVisible(false);
        e->OnExit = [this](vcl::TObject* s) { XPEdit1Exit(s); };
        u = SdfMake<vcl::TUpDown>(XPListView1, upName, 0, 0, 14, 18);
        u->SetVisible(false);
        if (price) {
            // A price up-down serves as a pair of arrows, not as a counter. Its position rests at
            // 0 between -1 and 1, and refusing the change keeps it there, so it can go either way
            // on the next press. The price itself is moved by StepEditor.
            u->SetMin(-1);
            u->SetMax(1);
            u->SetPosition(0);
            vcl::TEdit* target = e;
            u->OnChangingEx = [this, target](vcl::TObject*, bool& allow, short value, vcl::TUpDownDirection dir) {
                allow = false;
                // The direction decides the step. When none is reported, the sign of the proposed
                // value does: updNone with -1 steps down, updNone with 1 steps up.
                StepEditor(target, dir == vcl::updDown || (dir == vcl::updNone && value < 0) ? -1 : 1);
            };
        } else {
            // The volume up-down is a real counter tied to its edit, so a new position is written
            // into the text. Its maximum depends on the row and is set in OpenEditor.
            u->SetMin(0);
            u->SetAssociate(e);
        }
    };
    editor("XPEdit1", "XPUpDown4", XPEdit1, XPUpDown4, false);
    editor("XPPriceEdit1", "XPUpDown1", XPPriceEdit1, XPUpDown1, true);
    editor("XPPriceEdit2", "XPUpDown2", XPPriceEdit2, XPUpDown2, true);
    editor("XPPriceEdit3", "XPUpDown3", XPPriceEdit3, XPUpDown3, true);
    XPComboBox1 = SdfMake<vcl::TComboBox>(XPListView1, "XPComboBox1", 0, 0, 48, 18);
    XPComboBox1->SetStyle(vcl::csDropDownList);
    // The order matters: OpenEditor selects 0 for 永久 and 1 for 当日, and XPEdit1Exit hands the same
    // index to the model.
    XPComboBox1->Items()->Add("永久");
    XPComboBox1->Items()->Add("当日");
    XPComboBox1->SetItemIndex(0);
    XPComboBox1->SetVisible(false);
    XPComboBox1->OnExit = [this](vcl::TObject* s) { XPEdit1Exit(s); };

    SdfLabel(this, "Label2", "单位数量:", 10, 198);
    auto radio = [this](const char* name, const char* caption, int x, int w) {
        auto* r = SdfMake<zqctl::TXPRadioButton>(this, name, x, 196, w, 17);
        r->SetCaption(caption);
        r->OnClick = [this](vcl::TObject* s) { XPRadioButton1Click(s); };
        return r;
    };
    XPRadioButton1 = radio("XPRadioButton1", "自动", 72, 50);
    XPRadioButton2 = radio("XPRadioButton2", "1 手", 126, 50);
    XPRadioButton3 = radio("XPRadioButton3", "默认手数", 180, 76);
    XPRadioButton1->SetChecked(true);

    SdfLabel(this, "Label8",
             "说明: 1. 直接点击“数量”、“止损价”、“浮动止损”、“止盈价”及          “有效期”进行修改。如不填价格则表示不使用该功能；",
             10, 222, 390);
    SdfLabel(this, "Label6",
             "      2. “止损止盈”由本软件在用户本机实现，如遇网络断线或软件被           关闭则失效；开盘前请确认止损设置，以免跳空开盘导致损失；",
             10, 252, 390);
    SdfLabel(this, "Label5", "      3. “止损止盈”不保证能以指定价成交；", 10, 282, 390);
    SdfLabel(this, "Label14", "      4. 在“参数设置”界面中可设置该合约的“自动止损止盈”。", 10, 298, 390);

    XPButton1 = SdfMake<zqctl::TXPButton>(this, "XPButton1", 10, 336, 75, 25);
    XPButton1->SetCaption("全部删除");
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton4 = SdfMake<zqctl::TXPButton>(this, "XPButton4", 240, 336, 75, 25);
    XPButton4->SetCaption("保存");
    XPButton4->SetDefault(true);
    XPButton4->OnClick = [this](vcl::TObject* s) { XPButton4Click(s); };
    XPButton2 = SdfMake<zqctl::TXPButton>(this, "XPButton2", 324, 336, 75, 25);
    XPButton2->SetCaption("取消");
    XPButton2->Cancel = true;
    XPButton2->ModalResult = vcl::mrCancel;
    OnShow = [this](vcl::TObject* s) { FormShow(s); };

    // Warnings are posted, not shown at once, because a commit runs inside a focus change and a
    // box opened there would disturb the focus. The counter rises only when the post succeeds, so
    // it matches the messages WndProc will count down. Without a window handle the warning is
    // dropped.
    model.warn = [this](int number) {
        if (HandleAllocated() && win::PostMessageA(Handle(), kUmStopDialogWarning, 0, number)) ++warningsPending_;
    };
    // The form's box callback is looked up at call time, so it may be set after construction.
    // Without it a system message box is shown, owned by the dialog once its window exists.
    model.box = [this](const std::string& text, const char* caption, unsigned flags) {
        if (box) return box(text, caption, flags);
        return win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, text.c_str(), caption, flags);
    };
}

TSetStopOrderDlg::~TSetStopOrderDlg() = default;

// The model must open the position first, since the title and the rows are read from it. On
// failure the controls are left as they were. The unit choice goes back to 自动 for the newly opened
// position.
bool TSetStopOrderDlg::OpenForPosition(int index, const char* hedgeName) {
    if (!model.Open(index)) return false;
    Label1->SetCaption(model.Title(hedgeName));
    XPRadioButton1->SetChecked(true);
    FillRows();
    return true;
}

// Returns the model index stored in the item's Data, or -1 when no row is selected. Callers pass
// it straight to the model's commit methods.
int TSetStopOrderDlg::SelectedRow() const {
    vcl::TListItem* it = XPListView1->Selected();
    return it ? static_cast<int>(it->Data) : -1;
}

// Rebuilds the list from the model and restores the selection by index. If row 2 was selected and
// two rows remain, nothing is selected afterwards, so a following commit finds row -1 and does
// nothing.
void TSetStopOrderDlg::FillRows() {
    const int keep = SelectedRow();
    vcl::TListItems* items = XPListView1->Items();
    items->BeginUpdate();
    items->Clear();
    const std::vector<StopDialogModel::Row> rows = model.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        vcl::TListItem* it = items->Add();
        it->SetCaption(rows[i][0]);
        // Field 0 is the item's caption and fields 1 to 5 are sub-items, which is why column c is
        // read and written elsewhere as sub-item c - 1.
        for (int c = 1; c < 6; ++c) it->SubItems()->Add(rows[i][static_cast<size_t>(c)]);
        it->Data = static_cast<intptr_t>(i);
    }
    items->EndUpdate();
    if (keep >= 0 && keep < items->Count()) items->Item(keep)->SetSelected(true);
}

// Shared by the three radio buttons. It reads their state instead of the sender: 自动 gives 0, 1 手
// gives 1, 默认手数 gives 2. The mode must be set before Fill, and the rows are redrawn from the
// result. The sender only tells Fill whether one was given.
void TSetStopOrderDlg::XPRadioButton1Click(vcl::TObject* sender) {
    model.unitMode = XPRadioButton2->Checked() ? 1 : XPRadioButton3->Checked() ? 2 : 0;
    model.Fill(sender != nullptr);
    FillRows();
}

// Column 0, the setting time, has no editor, hence null for it and for numbers out of range.
// Callers keep to columns 1 to 5.
vcl::TWinControl* TSetStopOrderDlg::EditorOf(int column) const {
    switch (column) {
        case 1: return XPEdit1;
        case 2: return XPPriceEdit1;
        case 3: return XPPriceEdit2;
        case 4: return XPPriceEdit3;
        case 5: return XPComboBox1;
        default: return nullptr;
    }
}

// The validity combo box has no up-down, so callers that may hold it must check for null.
vcl::TUpDown* TSetStopOrderDlg::UpDownOf(vcl::TWinControl* e) const {
    if (e == XPEdit1) return XPUpDown4;
    if (e == XPPriceEdit1) return XPUpDown1;
    if (e == XPPriceEdit2) return XPUpDown2;
    if (e == XPPriceEdit3) return XPUpDown3;
    return nullptr;
}

void TSetStopOrderDlg::CloseEditors() {
    // Moving the focus or hiding a focused editor raises its exit event, which would commit the
    // text. The flag makes XPEdit1Exit return at once, and it has to cover the whole loop.
    detached_ = true;
    for (int c = 1; c <= 5; ++c) {
        vcl::TWinControl* e = EditorOf(c);
        // The focus goes to the list before the editor is hidden, so that it does not sit on an
        // invisible control.
        if (e->Focused() && XPListView1->CanFocus()) XPListView1->SetFocus();
        e->SetVisible(false);
        if (vcl::TUpDown* u = UpDownOf(e)) u->SetVisible(false);
    }
    detached_ = false;
    editColumn_ = 0;
}

void TSetStopOrderDlg::OpenEditor(int row, int column) {
    if (row < 0 || row >= XPListView1->Items()->Count() || column < 1 || column > 5) return;
    vcl::TListItem* item = XPListView1->Items()->Item(row);
    // The row has to be selected, because XPEdit1Exit takes the row to commit from the selection.
    item->SetSelected(true);
    int left = 0;
    // The cell's left edge is the sum of the widths before it plus the row's own offset, which
    // follows horizontal scrolling. For column 2 that is 104 + 44 = 148. Its 64 pixels are then
    // split into a 50-pixel edit and a 14-pixel up-down.
    for (int c = 0; c < column; ++c) left += XPListView1->Column(c)->Width();
    const int width = XPListView1->Column(column)->Width();
    const vcl::TRect r = item->DisplayRect(vcl::drBounds);
    left += r.Left;
    vcl::TWinControl* e = EditorOf(column);
    vcl::TUpDown* u = UpDownOf(e);
    const std::string text = item->SubItems()->Strings(column - 1);
    if (column == 5) {
        XPComboBox1->SetItemIndex(text == "当日" ? 1 : 0);
        e->SetBounds(left, r.Top, width, r.Bottom - r.Top);
    } else {
        auto* edit = static_cast<vcl::TEdit*>(e);
        edit->SetText(text);
        // Remembers the row for OnPositionChanged, which needs it to look up a new maximum while
        // the volume editor is open.
        edit->Tag = row;
        e->SetBounds(left, r.Top, width - 14, r.Bottom - r.Top);
        if (column == 1) {
            const int idx = static_cast<int>(item->Data);
            // The up-down takes 16-bit values, so maximum and position are both cut to 32767. The
            // maximum is set first so that the position falls within the new range. A row past the
            // end of the working list has no volume yet and starts at 0.
            u->SetMax(static_cast<short>(std::min(model.VolumeMax(idx), 32767)));
            u->SetPosition(static_cast<short>(std::min(idx < static_cast<int>(model.work.size())
                                                           ? model.work[static_cast<size_t>(idx)].Volume
                                                           : 0,
                                                       32767)));
            // Setting the position wrote a number into the associated edit, so the cell's own text
            // is put back.
            edit->SetText(text);
        }
        u->SetBounds(left + width - 14, r.Top, 14, r.Bottom - r.Top);
        u->SetVisible(true);
    }
    editColumn_ = column;
    e->SetVisible(true);
    if (e->CanFocus()) e->SetFocus();
}

// Finds the row by height alone, probing at x = 2, and then walks the column widths to find the
// cell. With the row starting at 0, x = 150 passes 0-104 and 104-148 and lands in column 2, the
// stop price. A press on the time column or below the rows opens no editor.
void TSetStopOrderDlg::XPListView1MouseDown(int x, int y) {
    CloseEditors();
    vcl::TListItem* item = XPListView1->GetItemAt(2, y);
    if (!item) return;
    int origin = item->DisplayRect(vcl::drBounds).Left;
    int left = origin;
    for (int c = 0; c < 6; ++c) {
        const int w = XPListView1->Column(c)->Width();
        if (x >= left && x < left + w) {
            if (c >= 1) OpenEditor(item->Index(), c);
            return;
        }
        left += w;
    }
}

// The common exit handler of the five editors, and the place where typed values reach the model.
// It does nothing while CloseEditors hides them, for an editor already hidden, or with no row
// selected.
void TSetStopOrderDlg::XPEdit1Exit(vcl::TObject* sender) {
    if (detached_) return;
    auto* e = dynamic_cast<vcl::TWinControl*>(sender);
    if (!e || !e->Visible()) return;
    const int row = SelectedRow();
    if (row < 0) return;
    vcl::TListItem* item = XPListView1->Selected();
    // Writes back the text the model returned, which need not be what was typed. The count check
    // guards a row that lacks that sub-item.
    auto cell = [&](int column, const std::string& text) {
        if (item && item->SubItems()->Count() >= column) item->SubItems()->SetStrings(column - 1, text);
    };
    // A volume commit is followed by a rebuild of the whole list, whereas the other columns
    // rewrite one cell. The editor is hidden before the rebuild, with the flag set so that hiding
    // it does not commit a second time.
    if (e == XPEdit1) {
        model.CommitVolume(row, XPEdit1->Text());
        detached_ = true;
        XPEdit1->SetVisible(false);
        XPUpDown4->SetVisible(false);
        detached_ = false;
        FillRows();
        return;
    }
    if (e == XPPriceEdit1) cell(2, model.CommitStop(row, XPPriceEdit1->Text()));
    else if (e == XPPriceEdit2) cell(3, model.CommitTrail(row, XPPriceEdit2->Text()));
    else if (e == XPPriceEdit3) cell(4, model.CommitProfit(row, XPPriceEdit3->Text()));
    else if (e == XPComboBox1) cell(5, model.CommitValidity(row, XPComboBox1->ItemIndex()));
    detached_ = true;
    e->SetVisible(false);
    if (vcl::TUpDown* u = UpDownOf(e)) u->SetVisible(false);
    detached_ = false;
}

// Used by the arrows and the wheel, with d as 1 or -1. The model computes the new text and is told
// whether this is the 浮动止损 field. Only the text changes here; the value is committed when the
// editor is left.
void TSetStopOrderDlg::StepEditor(vcl::TEdit* editor, int d) {
    if (!editor) return;
    editor->SetText(model.Step(editor->Text(), d, editor == XPPriceEdit2));
    if (editor->CanFocus()) editor->SetFocus();
}

void TSetStopOrderDlg::XPButton4Click(vcl::TObject*) {
    CloseEditors();
    // A cell refused as 保存 came (its editor left for the button, or Enter committed it):
    // the dialog stays open for its warning rather than closing over a value the user typed.
    if (warningsPending_ > 0) {
        // Clearing the result keeps the modal loop running, and the refill puts the model's values
        // back in the cells.
        ModalResult = vcl::mrNone;
        FillRows();
        return;
    }
    // A failed save leaves the dialog open with fresh rows, so the user can correct them and try
    // again.
    if (model.Save()) ModalResult = vcl::mrOk;
    else FillRows();
}

// The editors close first, since the rows under them may disappear. When DeleteAll returns false
// the list is left as it is.
void TSetStopOrderDlg::XPButton1Click(vcl::TObject*) {
    CloseEditors();
    if (model.DeleteAll()) FillRows();
}

void TSetStopOrderDlg::Label9Click(vcl::TObject*) {
    if (openURL && !helpURL.empty()) openURL(helpURL);
}

// Starts with the stop price of the first row open for typing.
void TSetStopOrderDlg::FormShow(vcl::TObject*) {
    if (XPListView1->Items()->Count() > 0) {
        XPListView1->Items()->Item(0)->SetSelected(true);
        OpenEditor(0, 2);
    }
}

bool TSetStopOrderDlg::OnPositionChanged(const InvestorPosition_Lite& record, const StopOrder* entry) {
    // Whether the volume editor is open is noted before the model handles the change.
    const bool volumeOpen = XPEdit1->Visible();
    const StopDialogChange c = model.OnPositionChanged(record, entry);
    switch (c) {
        case StopDialogChange::kNotOurs: return false;
        case StopDialogChange::kNone: return true;
        case StopDialogChange::kClose:
            // The close is posted so that the dialog does not shut down in the middle of the
            // caller's trade handling. With no window to post to, the modal result is set
            // directly.
            if (HandleAllocated()) win::PostMessageA(Handle(), win::WM_CLOSE, 0, 0);
            else ModalResult = vcl::mrCancel;
            return true;
        case StopDialogChange::kVolumeMax:
            // The open editor survives a change of the maximum, and text above it is lowered: with
            // a new maximum of 3, "5" becomes "3" and "2" stays. If the editor is closed nothing
            // is needed, as OpenEditor asks for the maximum afresh.
            if (volumeOpen) {
                const int row = static_cast<int>(XPEdit1->Tag);
                const int max = std::min(model.VolumeMax(row), 32767);
                XPUpDown4->SetMax(static_cast<short>(max));
                if (std::atoi(XPEdit1->Text().c_str()) > max) XPEdit1->SetText(std::to_string(max));
            }
            return true;
        default:
            // The rows may have changed under the open editor, so its text is dropped before the
            // list is rebuilt.
            CloseEditors();
            FillRows();
            return true;
    }
}

void TSetStopOrderDlg::WndProc(vcl::TMessage& m) {
    if (m.Msg == kUmStopDialogWarning) {
        // Counted down before the box opens, because the box runs its own message loop. A number
        // without a text still counts down but shows nothing.
        if (warningsPending_ > 0) --warningsPending_;
        if (const char* text = StopDialogWarningText(static_cast<int>(m.LParam)))
            model.box(text, "警告", win::MB_ICONWARNING | win::MB_TOPMOST);
    } else if (m.Msg == win::WM_MOUSEWHEEL) {
        // The wheel over a price editor or its up-down steps that editor.
        win::POINT pt{static_cast<short>(m.LParam & 0xFFFF), static_cast<short>((m.LParam >> 16) & 0xFFFF)};
        // The pointer arrives in screen coordinates as signed 16-bit halves, so on a monitor left
        // of the main one 0xFFF6 means -10. GetWindowRect also uses screen coordinates, so the two
        // compare directly.
        vcl::TEdit* const editors[] = {XPPriceEdit1, XPPriceEdit2, XPPriceEdit3};
        for (vcl::TEdit* e : editors) {
            if (!e->Visible()) continue;
            vcl::TUpDown* u = UpDownOf(e);
            bool over = false;
            for (vcl::TWinControl* c : {static_cast<vcl::TWinControl*>(e), static_cast<vcl::TWinControl*>(u)}) {
                if (!c->HandleAllocated()) continue;
                win::RECT r{};
                win::GetWindowRect(c->Handle(), &r);
                if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) over = true;
            }
            // A focused price editor takes the wheel even with the pointer elsewhere. One message
            // is one step whatever its size, so 120 and 240 both give 1. Returning here keeps the
            // message from the default handling.
            if (over || e->Focused()) {
                const short delta = static_cast<short>((m.WParam >> 16) & 0xFFFF);
                StepEditor(e, delta > 0 ? 1 : -1);
                m.Result = 0;
                return;
            }
        }
    }
    vcl::TForm::WndProc(m);
}
