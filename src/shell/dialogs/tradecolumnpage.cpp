// The column page 表格设置 of the trade settings dialog: the list names, the list view of the
// columns with their checks and widths, ↑ ↓, 恢复默认 and the in-place width editor.
#include <cctype>
#include <cstdlib>
#include <string>

#include "orderpanels/tradelistmgr.h"
#include "shell/dialogs/tradeoption.h"
#include "win/user.h"

namespace {

vcl::TButton* TcpButton(vcl::TWinControl* parent, vcl::TComponent* owner, const char* caption, int x, int y, int w,
                        int h = 24) {
    auto* b = new vcl::TButton(owner);
    b->SetParent(parent);
    b->SetBounds(x, y, w, h);
    b->SetCaption(caption);
    return b;
}

}  // namespace

// Puts the controls on PanelPage[8], which must exist by now. No rows are loaded here; that waits
// for ColumnPageEntered. One hidden edit with its up-down serves as width editor for every row and
// is moved over the clicked cell.
void TOptionDlg::BuildColumnPage() {
    vcl::TPanel* p = PanelPage[8];
    ListBoxLists = new vcl::TListBox(this);
    ListBoxLists->SetParent(p);
    ListBoxLists->SetBounds(8, 8, 150, 300);
    ListBoxLists->Font()->SetName("宋体");
    ListBoxLists->Font()->SetHeight(-19);
    ListBoxLists->SetItemHeight(19);
    // The names go in by ascending id from 0, so a line's index is the list id that
    // ListBoxListsClick passes on. Sorting this box would break that link.
    for (int list = 0; list < TradeListMgr::kListCount; ++list)
        ListBoxLists->Items()->Add(TradeColumnModel::ListCaption(list));
    ListBoxLists->OnClick = [this](vcl::TObject*) { ListBoxListsClick(); };
    ButtonDefaults = TcpButton(p, this, "恢复默认", 8, 316, 100);
    ButtonDefaults->OnClick = [this](vcl::TObject*) { LoadDefaultColumns(); };

    ListViewColumns = new vcl::TListView(this);
    ListViewColumns->SetParent(p);
    ListViewColumns->SetBounds(166, 8, 244, 340);
    ListViewColumns->SetViewStyle(vcl::vsReport);
    ListViewColumns->SetCheckboxes(true);
    ListViewColumns->SetRowSelect(true);
    ListViewColumns->SetColumnClick(false);
    // Keeps the selected row marked while ↑ or ↓ has the focus, so the user still sees which
    // column the next click moves.
    ListViewColumns->SetHideSelection(false);
    vcl::TListColumn* field = ListViewColumns->Columns()->Add();
    field->SetCaption("字段");
    field->SetWidth(140);
    vcl::TListColumn* width = ListViewColumns->Columns()->Add();
    width->SetCaption("宽度");
    width->SetWidth(80);
    ListViewColumns->OnChange = [this](vcl::TObject*, vcl::TListItem* item, vcl::TItemChange change) {
        if (change == vcl::ctState) ColumnCheckChanged(item);
    };
    ListViewColumns->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState, int x, int y) {
        ListViewColumnsMouseDown(button, x, y);
    };
    ButtonUp = TcpButton(p, this, "↑", 418, 8, 28);
    ButtonUp->OnClick = [this](vcl::TObject*) { MoveColumnClick(true); };
    ButtonDown = TcpButton(p, this, "↓", 418, 40, 28);
    ButtonDown->OnClick = [this](vcl::TObject*) { MoveColumnClick(false); };

    EditWidth = new vcl::TEdit(this);
    EditWidth->SetParent(p);
    EditWidth->SetBounds(0, 0, 60, 18);
    EditWidth->SetMaxLength(3);
    EditWidth->SetVisible(false);
    UpDownWidth = new vcl::TUpDown(this);
    UpDownWidth->SetParent(p);
    UpDownWidth->SetMin(0);
    UpDownWidth->SetMax(999);
    UpDownWidth->SetAssociate(EditWidth);
    UpDownWidth->SetVisible(false);
    // Key 8 is backspace. Setting key to 0 swallows the character, so a letter, sign or dot typed
    // here does not reach the edit.
    EditWidth->OnKeyPress = [](vcl::TObject*, char& key) {
        if (key != 8 && !std::isdigit(static_cast<unsigned char>(key))) key = 0;
    };
    EditWidth->OnKeyDown = [this](vcl::TObject*, win::WORD& key, vcl::TShiftState) {
        if (key == win::VK_RETURN) CloseWidthEditor(true);
        else if (key == win::VK_ESCAPE) CloseWidthEditor(false);
        else return;
        key = 0;
    };
    EditWidth->OnExit = [this](vcl::TObject*) { CloseWidthEditor(true); };
}

// checkColumns and saveColumns capture this, so they may run only while the dialog lives. The list
// on show is collected before the check because its latest checks and widths may so far exist only
// in the view.
TradeOptionHooks TOptionDlg::ColumnHooks() {
    TradeOptionHooks hooks;
    hooks.checkColumns = [this](std::string& message) {
        if (columns.shown >= 0) CollectColumnList(columns.shown);
        return columns.ValidateColumnSettings(message);
    };
    hooks.saveColumns = [this] { return columns.SaveColumnSettings(); };
    hooks.reloadColumns = [] {
        TradeListMgr* mgr = TradeListMgr::GetInstance();
        mgr->ClearColumnSettings();
        mgr->ReloadColumns();
    };
    return hooks;
}

// Replaces rows and view together, so edits of the previous list must be collected first.
// fillingColumns_ stays set while items go in; otherwise ColumnCheckChanged could take SetChecked
// for a click by the user.
void TOptionDlg::FillColumnList(int list) {
    columns.FillColumnList(list);
    fillingColumns_ = true;
    ListViewColumns->Items()->BeginUpdate();
    ListViewColumns->Items()->Clear();
    for (const TradeColumnRow& row : columns.rows) {
        vcl::TListItem* item = ListViewColumns->Items()->Add();
        item->SetCaption(row.caption);
        item->Data = row.id;
        item->SubItems()->Add(row.width);
        item->SetChecked(row.checked);
    }
    ListViewColumns->Items()->EndUpdate();
    fillingColumns_ = false;
}

// Checks and widths are edited in the view, so the rows are rebuilt from it before the model works
// on them. A missing width cell becomes empty text, which CollectColumnList turns into 0.
void TOptionDlg::ViewToRows() {
    vcl::TListItems* items = ListViewColumns->Items();
    columns.rows.clear();
    for (int i = 0; i < items->Count(); ++i) {
        vcl::TListItem* item = items->Item(i);
        TradeColumnRow row;
        row.caption = item->Caption();
        row.id = static_cast<int>(item->Data);
        row.width = item->SubItems()->Count() > 0 ? std::string(item->SubItems()->Strings(0)) : std::string();
        row.checked = item->Checked();
        columns.rows.push_back(row);
    }
}

void TOptionDlg::CollectColumnList(int list) {
    ViewToRows();
    columns.CollectColumnList(list);
}

void TOptionDlg::ColumnPageEntered() {
    if (ListBoxLists->ItemIndex() < 0) {
        ListBoxLists->SetItemIndex(0);
        FillColumnList(0);
    }
}

// Picking the list already on show does nothing, as a refill would read the working copy and lose
// edits not yet collected. For another list the order matters: FillColumnList replaces the rows
// that CollectColumnList has to read.
void TOptionDlg::ListBoxListsClick() {
    const int list = ListBoxLists->ItemIndex();
    if (list < 0 || list == columns.shown) return;
    if (columns.shown >= 0) CollectColumnList(columns.shown);
    FillColumnList(list);
}

// Applies the model's rules to a check the user changed. An item count that differs from the
// defined columns means the view is not complete, and a rule such as "at least one shown" could
// then refuse wrongly.
void TOptionDlg::ColumnCheckChanged(vcl::TListItem* item) {
    if (fillingColumns_ || !item || columns.shown < 0) return;
    const int count = TradeListMgr::GetInstance()->GetDefinedColumnCount(columns.shown);
    if (ListViewColumns->Items()->Count() != count) return;
    ViewToRows();
    const char* refusal = columns.CheckChanged(item->Index());
    if (!refusal) return;
    fillingColumns_ = true;
    item->SetChecked(true);
    fillingColumns_ = false;
    win::MessageBoxA(Handle(), refusal, "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
}

// Takes the rows from the view, swaps two in the model and writes them back into the same items.
// With row 2 selected and ↑, MoveColumn answers 1 and row 1 is selected, so repeated clicks carry
// the same column along. No selection passes -1 and moves nothing.
void TOptionDlg::MoveColumnClick(bool up) {
    if (columns.shown < 0) return;
    vcl::TListItem* selected = ListViewColumns->Selected();
    ViewToRows();
    const int at = columns.MoveColumn(selected ? selected->Index() : -1, up);
    // The rows back into the view, their checks from the working copy.
    fillingColumns_ = true;
    vcl::TListItems* items = ListViewColumns->Items();
    for (int i = 0; i < items->Count() && i < static_cast<int>(columns.rows.size()); ++i) {
        const TradeColumnRow& row = columns.rows[static_cast<size_t>(i)];
        vcl::TListItem* item = items->Item(i);
        item->SetCaption(row.caption);
        item->Data = row.id;
        if (item->SubItems()->Count() > 0) item->SubItems()->SetStrings(0, row.width);
        else item->SubItems()->Add(row.width);
        item->SetChecked(row.checked);
    }
    fillingColumns_ = false;
    ListViewColumns->SetFocus();
    if (at >= 0 && at < items->Count()) {
        items->Item(at)->SetSelected(true);
        ListViewColumns->SetItemFocused(items->Item(at));
    }
}

void TOptionDlg::LoadDefaultColumns() {
    columns.LoadDefaultColumns();
    if (columns.shown >= 0) FillColumnList(columns.shown);
}

// Opens the editor for a left click inside the width column. With columns 140 and 80 wide, x from
// 140 to 219 counts. The row is then looked up at a fixed x of 4, so y alone decides it.
void TOptionDlg::ListViewColumnsMouseDown(vcl::TMouseButton button, int x, int y) {
    if (button != vcl::mbLeft) return;
    const int left = ListViewColumns->Column(0)->Width();
    const int right = left + ListViewColumns->Column(1)->Width();
    if (x < left || x >= right) return;
    vcl::TListItem* item = ListViewColumns->GetItemAt(4, y);
    if (!item) return;
    const vcl::TRect r = item->DisplayRect(vcl::drBounds);
    const int upDownWidth = UpDownWidth->Width();
    // The cell is measured within the list view but the edit sits on the panel, so the view's Left
    // and Top are added: 166 + 140 + 1 = 307 with the sizes set at build time. The up-down's width
    // is left free at the cell's end.
    EditWidth->SetBounds(ListViewColumns->Left() + left + 1, ListViewColumns->Top() + r.Top,
                         ListViewColumns->Column(1)->Width() - upDownWidth, r.Bottom - r.Top);
    const std::string text = item->SubItems()->Count() > 0 ? std::string(item->SubItems()->Strings(0)) : "";
    // The column id is kept rather than the row index, so CloseWidthEditor finds the right row by
    // its item data.
    widthColumnId_ = static_cast<int>(item->Data);
    EditWidth->SetText(text);
    UpDownWidth->SetAssociate(EditWidth);
    UpDownWidth->SetPosition(static_cast<short>(std::strtol(text.c_str(), nullptr, 10)));
    EditWidth->SetVisible(true);
    UpDownWidth->SetVisible(true);
    EditWidth->BringToFront();
    UpDownWidth->BringToFront();
    EditWidth->SetFocus();
}

// Hiding the edit can take the focus away and raise OnExit, which calls this again with store set.
// The Visible test ends that second call; without it Escape could still store the text.
void TOptionDlg::CloseWidthEditor(bool store) {
    if (!EditWidth->Visible()) return;
    EditWidth->SetVisible(false);
    UpDownWidth->SetVisible(false);
    if (!store) return;
    // Going through a number tidies the text: "007" becomes "7" and an empty edit "0". The result
    // goes into the view and reaches the working copy with the next collect.
    const std::string text = std::to_string(std::strtol(EditWidth->Text().c_str(), nullptr, 10));
    vcl::TListItems* items = ListViewColumns->Items();
    for (int i = 0; i < items->Count(); ++i)
        if (static_cast<int>(items->Item(i)->Data) == widthColumnId_) {
            if (items->Item(i)->SubItems()->Count() > 0) items->Item(i)->SubItems()->SetStrings(0, text);
            break;
        }
}
