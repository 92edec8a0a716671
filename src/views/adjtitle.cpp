/*
 * Builds a modal dialog in code and edits column schemes through a ColumnEditorModel, which holds
 * the records while the controls only mirror them. Init creates the model and has to run before
 * the list and button handlers, since several of them use model_ without a check. A handler
 * normally passes the user's action to the model and then redraws from it, so the lists show what
 * the model accepted. The filling_ flag marks text written by code, so that the edits' change
 * handlers don't take it for typing. Changes go to the scheme store through StoreSchemes, which
 * the Button5 handler calls.
 */
#include "views/adjtitle.h"

#include <algorithm>
#include <string>

#include "win/mmsystem.h"

int32_t* OpTableDefStore = nullptr;

namespace {

// The parent is passed as owner as well, so it frees the control; the pointers kept by the form
// are plain references and must not be deleted. The other Make helpers do the same.
vcl::TLabel* MakeLabel(vcl::TWinControl* parent, const char* caption, int x, int y) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetCaption(caption);
    l->SetBounds(x, y, 200, 14);
    return l;
}

// A null click is allowed and leaves OnClick empty, for a button that works through its
// ModalResult alone.
zqctl::TXPButton* MakeButton(vcl::TWinControl* parent, const char* caption, int x, int y, int w,
                             std::function<void(vcl::TObject*)> click) {
    auto* b = new zqctl::TXPButton(parent);
    b->SetParent(parent);
    b->SetCaption(caption);
    b->SetBounds(x, y, w, 24);
    b->OnClick = std::move(click);
    return b;
}

zqctl::TXPListBox* MakeList(vcl::TWinControl* parent, int x, int y, int w, int h) {
    auto* l = new zqctl::TXPListBox(parent);
    l->SetParent(parent);
    l->SetBounds(x, y, w, h);
    l->SetItemHeight(16);
    // With multiple selection the handlers have to ask Selected(i) for each row; ItemIndex gives
    // just the current row.
    l->SetMultiSelect(true);
    return l;
}

// The text is set here, before the caller attaches OnChange, so the starting value doesn't reach a
// change handler.
zqctl::TXPEdit* MakeEdit(vcl::TWinControl* parent, int x, int y, int w, int maxLength, const char* text) {
    auto* e = new zqctl::TXPEdit(parent);
    e->SetParent(parent);
    e->SetBounds(x, y, w, 20);
    e->SetMaxLength(maxLength);
    e->SetText(text);
    return e;
}

}  // namespace

TAdjTitle::TAdjTitle(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetCaption("编辑栏目");
    SetBorderStyle(vcl::bsDialog);
    SetClientWidth(676);
    SetClientHeight(480);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    Position = vcl::poScreenCenter;

    XPTabControl1 = new vcl::TTabControl(this);
    XPTabControl1->SetParent(this);
    XPTabControl1->SetBounds(8, 8, 660, 420);
    XPTabControl1->OnChange = vcl::Method(this, &TAdjTitle::XPTabControl1Change);

    Panel1 = new vcl::TPanel(XPTabControl1);
    Panel1->SetParent(XPTabControl1);
    Panel1->SetBounds(8, 30, 640, 380);
    Panel1->SetCaption("");
    Label9 = MakeLabel(Panel1, "方案名称:", 8, 10);
    Edit4 = MakeEdit(Panel1, 80, 6, 120, 8, "");
    Edit4->OnChange = vcl::Method(this, &TAdjTitle::Edit4Change);
    Label11 = MakeLabel(Panel1, "已选栏目:", 8, 40);
    ListBox1 = MakeList(Panel1, 8, 58, 190, 300);
    ListBox1->OnClick = vcl::Method(this, &TAdjTitle::ListBox1Click);
    // A double click does the same as the button between the lists: here it removes the row, in
    // ListBox2 it adds it.
    ListBox1->OnDblClick = vcl::Method(this, &TAdjTitle::Button4Click);
    Label12 = MakeLabel(Panel1, "可选栏目:", 302, 40);
    ListBox2 = MakeList(Panel1, 302, 58, 190, 300);
    ListBox2->OnDblClick = vcl::Method(this, &TAdjTitle::Button3Click);
    Button3 = MakeButton(Panel1, "添加 <-", 206, 70, 88, vcl::Method(this, &TAdjTitle::Button3Click));
    Button4 = MakeButton(Panel1, "删除 ->", 206, 104, 88, vcl::Method(this, &TAdjTitle::Button4Click));
    Button7 = MakeButton(Panel1, "上移", 206, 150, 88, vcl::Method(this, &TAdjTitle::Button7Click));
    Button8 = MakeButton(Panel1, "下移", 206, 184, 88, vcl::Method(this, &TAdjTitle::Button8Click));
    Label3 = MakeLabel(Panel1, "所选栏宽度（数字位数）:", 500, 58);
    // Two characters let the user type up to 99, while the arrows stay within 1 to 20. Typed text
    // goes to the model as it is, and Edit1Change writes back the number the model returns.
    Edit1 = MakeEdit(Panel1, 500, 76, 40, 2, "1");
    UpDown1 = new zqctl::TXPUpDown(Panel1);
    UpDown1->SetParent(Panel1);
    UpDown1->SetMin(1);
    UpDown1->SetMax(20);
    UpDown1->SetAssociate(Edit1);
    Edit1->OnChange = vcl::Method(this, &TAdjTitle::Edit1Change);
    Label8 = MakeLabel(Panel1, "固定栏目的数量:", 500, 110);
    Edit2 = MakeEdit(Panel1, 500, 128, 40, 1, "0");
    UpDown2 = new zqctl::TXPUpDown(Panel1);
    UpDown2->SetParent(Panel1);
    UpDown2->SetMin(0);
    UpDown2->SetMax(5);
    UpDown2->SetAssociate(Edit2);
    Edit2->OnChange = vcl::Method(this, &TAdjTitle::Edit2Change);

    XPButton5 = MakeButton(this, "恢复为初始值", 8, 440, 110, vcl::Method(this, &TAdjTitle::XPButton5Click));
    Label36 = MakeLabel(this, "注：修改栏目请同时修改对应栏目宽度。", 130, 446);
    Label36->Font()->SetColor(vcl::TColor(0x0000FF));
    Button5 = MakeButton(this, "确定", 500, 440, 75, vcl::Method(this, &TAdjTitle::Button5Click));
    Button5->SetDefault(true);
    // There is no click handler: the ModalResult closes the dialog without StoreSchemes, and the
    // edits stay behind in the model.
    Button2 = MakeButton(this, "取消", 590, 440, 75, nullptr);
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;
}

TAdjTitle::~TAdjTitle() = default;

// Null before Init. In mode 1 the pointer is read at call time, so the result can also be null
// while OpTableDefStore has not been set.
int32_t* TAdjTitle::SchemeTable() const {
    if (!model_) return nullptr;
    return model_->Mode() == 1 ? OpTableDefStore : ColumnSchemeTable;
}

void TAdjTitle::Init(int s, int mode) {
    // A second Init replaces the model, and edits that were not stored go with the old one.
    model_ = std::make_unique<ColumnEditorModel>(mode, mode == 1 ? OpTableDefStore : nullptr);
    LoadSchemes();
    XPTabControl1->Tabs()->Clear();
    for (int i = 0; i < model_->SchemeCount(); ++i) XPTabControl1->Tabs()->Add(model_->Record(i).name);
    // In mode 1 the one scheme has no name edit.
    Label9->SetVisible(mode != 1);
    Edit4->SetVisible(mode != 1);
    // Needs at least one scheme, because std::clamp requires low <= high. With 3 schemes, s = 7
    // selects tab 2 and s = -1 selects tab 0.
    XPTabControl1->SetTabIndex(std::clamp(s, 0, model_->SchemeCount() - 1));
    // Called directly so that the page is filled whether or not setting the index raises OnChange.
    XPTabControl1Change(nullptr);
}

void TAdjTitle::LoadSchemes() {
    if (model_) model_->Load();
}

void TAdjTitle::StoreSchemes() {
    if (model_) model_->Store();
}

void TAdjTitle::RestoreDefaults() {
    if (model_) model_->RestoreDefaults();
}

void TAdjTitle::RefreshTabCaptions() {
    // Bounded by both counts, so a tab strip that is shorter than the scheme list is not overrun.
    for (int i = 0; i < model_->SchemeCount() && i < XPTabControl1->Tabs()->Count(); ++i)
        XPTabControl1->Tabs()->SetStrings(i, model_->Record(i).name);
}

// Rebuilds both lists from the shown scheme. Row j of ListBox1 is r.fields[j] and row i of
// ListBox2 is entry i of Offered(); the handlers rely on this when they pass row numbers to the
// model. Clearing the lists also drops their selection.
void TAdjTitle::FillLists() {
    filling_ = true;
    const ColumnScheme& r = model_->Record(model_->Shown());
    ListBox1->Items()->Clear();
    for (int j = 0; j < r.columnCount; ++j) ListBox1->Items()->Add(model_->FieldName(r.fields[j]));
    ListBox2->Items()->Clear();
    for (int id : model_->Offered()) ListBox2->Items()->Add(model_->FieldName(id));
    filling_ = false;
}

// Takes a copy of the selection, one flag per row, which has to happen before FillLists clears the
// list.
std::vector<bool> TAdjTitle::ChosenSelection() {
    std::vector<bool> sel(size_t(ListBox1->Count()), false);
    for (int i = 0; i < ListBox1->Count(); ++i) sel[size_t(i)] = ListBox1->Selected(i);
    return sel;
}

void TAdjTitle::XPTabControl1Change(vcl::TObject*) {
    if (!model_) return;
    model_->Show(std::max(0, XPTabControl1->TabIndex()));
    const ColumnScheme& r = model_->Record(model_->Shown());
    FillLists();
    // Set again because FillLists ends by clearing the flag, and the edits written below would
    // otherwise call back into the model.
    filling_ = true;
    if (ListBox1->Count() > 0) ListBox1->SetItemIndex(0);
    Edit4->SetText(r.name);
    UpDown2->SetPosition(short(r.fixedColumns));
    Edit2->SetText(std::to_string(r.fixedColumns));
    // A scheme without columns has no widths[0], so 1 is shown instead.
    const int w = r.columnCount > 0 ? r.widths[0] : 1;
    // Only the arrows are clamped. A stored width of 25 puts the up-down at 20, and the text,
    // written last, still shows 25.
    UpDown1->SetPosition(short(std::clamp(w, 1, 20)));
    Edit1->SetText(std::to_string(w));
    if (ListBox2->Count() > 0) ListBox2->SetItemIndex(0);
    filling_ = false;
}

void TAdjTitle::Button3Click(vcl::TObject*) {
    std::vector<int> picked;
    for (int i = 0; i < ListBox2->Count(); ++i)
        if (ListBox2->Selected(i)) picked.push_back(i);
    // With no row marked, the current row is used, if there is one.
    if (picked.empty() && ListBox2->ItemIndex() >= 0) picked.push_back(ListBox2->ItemIndex());
    // A false result from Add is reported with a beep; the lists are refilled either way.
    if (!model_->Add(picked)) win::MessageBeep(win::MB_OK);
    FillLists();
    if (ListBox1->Count() > 0) ListBox1->SetItemIndex(ListBox1->Count() - 1);
}

void TAdjTitle::Button4Click(vcl::TObject*) {
    std::vector<int> picked;
    for (int i = 0; i < ListBox1->Count(); ++i)
        if (ListBox1->Selected(i)) picked.push_back(i);
    if (picked.empty() && ListBox1->ItemIndex() >= 0) picked.push_back(ListBox1->ItemIndex());
    model_->Remove(picked);
    FillLists();
}

void TAdjTitle::Button7Click(vcl::TObject*) {
    std::vector<bool> sel = ChosenSelection();
    model_->MoveUp(sel);
    FillLists();
    // Puts the marks back after the refill, so that repeated clicks can keep moving the same
    // columns.
    for (int i = 0; i < ListBox1->Count() && i < int(sel.size()); ++i) ListBox1->SetSelected(i, sel[size_t(i)]);
}

void TAdjTitle::Button8Click(vcl::TObject*) {
    std::vector<bool> sel = ChosenSelection();
    model_->MoveDown(sel);
    FillLists();
    for (int i = 0; i < ListBox1->Count() && i < int(sel.size()); ++i) ListBox1->SetSelected(i, sel[size_t(i)]);
}

void TAdjTitle::ListBox1Click(vcl::TObject*) {
    const int i = ListBox1->ItemIndex();
    const ColumnScheme& r = model_->Record(model_->Shown());
    // ItemIndex is -1 without a current row, and the upper bound keeps the read within the
    // scheme's columns.
    if (i < 0 || i >= r.columnCount) return;
    filling_ = true;
    UpDown1->SetPosition(short(std::clamp(int(r.widths[i]), 1, 20)));
    Edit1->SetText(std::to_string(r.widths[i]));
    filling_ = false;
}

void TAdjTitle::Edit1Change(vcl::TObject*) {
    if (filling_ || !model_) return;
    const int i = ListBox1->ItemIndex();
    // The width belongs to the current row of ListBox1; without one the typed text is ignored.
    if (i < 0 || i > 127) return;
    const std::string text = Edit1->Text();
    const int v = model_->SetWidthText(i, text.c_str());
    // Rewrites the edit only if the model's number reads differently. If "05" is typed and the
    // model returns 5, the edit becomes "5"; filling_ keeps that write from coming back here.
    if (text != std::to_string(v)) {
        filling_ = true;
        Edit1->SetText(std::to_string(v));
        filling_ = false;
    }
}

void TAdjTitle::Edit2Change(vcl::TObject*) {
    if (filling_ || !model_) return;
    const std::string text = Edit2->Text();
    const int v = model_->SetFixedText(text.c_str());
    if (text != std::to_string(v)) {
        filling_ = true;
        Edit2->SetText(std::to_string(v));
        filling_ = false;
    }
}

void TAdjTitle::Edit4Change(vcl::TObject*) {
    if (filling_ || !model_) return;
    const std::string text = Edit4->Text();
    // An emptied edit leaves the last name in the model and on the tab, so a user can clear the
    // field and type a new one.
    if (text.empty()) return;
    model_->SetName(text.c_str());
    const int t = XPTabControl1->TabIndex();
    if (t >= 0 && t < XPTabControl1->Tabs()->Count()) XPTabControl1->Tabs()->SetStrings(t, text);
}

void TAdjTitle::XPButton5Click(vcl::TObject*) {
    RestoreDefaults();
    // The page is reloaded from the restored records first; the captions follow because the names
    // on the other tabs may differ too.
    XPTabControl1Change(nullptr);
    RefreshTabCaptions();
}

void TAdjTitle::Button5Click(vcl::TObject*) {
    // Stored before ModalResult is set, since that value ends the modal loop.
    StoreSchemes();
    ModalResult = vcl::mrOk;
}
