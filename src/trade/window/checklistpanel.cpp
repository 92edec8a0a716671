/*
 * Shows the rows of a PreActivationCheckList in a list view and lets the user delete one, delete
 * all, confirm or quit. The list object holds the data and the view is only a picture of it: a
 * deletion goes to the list object first, then Refill rebuilds the view from Rows(). Each item
 * carries its row index plus one in Data, which the click, selection and menu handlers turn back
 * into an index. Refill must therefore follow any change to the list, or those indexes would name
 * other rows. Confirming, quitting and selecting are passed to optional callbacks.
 */
#include "trade/window/checklistpanel.h"

#include <algorithm>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "orderentry/checklist.h"
#include "win/user.h"
#include "win/user_menu.h"

namespace {

constexpr int kChecklistWidths[5] = {80, 120, 47, 300, 56};
const char* const kChecklistCaptions[5] = {"类型", "合约", "数量", "触发条件", "操作"};
constexpr vcl::TColor kChecklistBlue = 0x00FF0000;  // RGB(0, 0, 255)
constexpr vcl::TColor kChecklistOdd = 0x00F5F5F5;

// The zero position is a placeholder; Layout places the button when the panel is resized.
zqctl::TXPButton* ChecklistButton(vcl::TWinControl* parent, const char* text) {
    auto* b = new zqctl::TXPButton(parent);
    b->SetParent(parent);
    b->SetCaption(text);
    b->SetBounds(0, 0, 70, 22);
    b->SetTabStop(false);
    return b;
}

}  // namespace

CheckListPanel::CheckListPanel(vcl::TWinControl* parent, PreActivationCheckList& list) : list_(list) {
    Panel21 = new vcl::TPanel(parent);
    Panel21->SetParent(parent);
    Panel21->SetBevelOuter(vcl::bvNone);
    Panel21->SetColor(vcl::clWhite);
    Panel21->SetVisible(false);
    Label = new vcl::TLabel(Panel21);
    Label->SetParent(Panel21);
    Label->SetLeft(8);
    Label->SetTop(6);
    Label->SetCaption(
        "为防止误触发，请检查以下各项“止损止盈”及“条件单”。要删除其中某项，点击其右侧的“删除”即可。检查完毕请点击“确认”按钮。");
    XPListView5 = new zqctl::TXPListView(Panel21);
    XPListView5->SetParent(Panel21);
    XPListView5->SetViewStyle(vcl::vsReport);
    XPListView5->SetRowSelect(true);
    XPListView5->ReadOnly = true;
    XPListView5->SetMultiSelect(false);
    XPListView5->SetHideSelection(false);
    for (int i = 0; i < 5; ++i) {
        vcl::TListColumn* c = XPListView5->Columns()->Add();
        c->SetCaption(kChecklistCaptions[i]);
        c->SetWidth(kChecklistWidths[i]);
        if (i == 4) c->SetAlignment(vcl::taCenter);
    }
    XPListView5->OnCustomDrawItem = [](vcl::TCustomListView* lv, vcl::TListItem* item, vcl::TCustomDrawState,
                                       bool& defaultDraw) {
        defaultDraw = true;
        lv->Canvas()->Brush()->SetColor(item->Index() % 2 ? kChecklistOdd : vcl::clWhite);
    };
    XPListView5->OnCustomDrawSubItem = [](vcl::TCustomListView* lv, vcl::TListItem* item, int sub,
                                          vcl::TCustomDrawState, bool& defaultDraw) {
        defaultDraw = true;
        lv->Canvas()->Brush()->SetColor(item->Index() % 2 ? kChecklistOdd : vcl::clWhite);
        // Column 4 is the one ClickAt reacts to, so it is drawn like a link. The else branch must
        // set the font back, because the canvas keeps the last colour and style for the next cell
        // drawn.
        if (sub == 4 && !item->Caption().empty()) {
            lv->Canvas()->Font()->SetColor(kChecklistBlue);
            lv->Canvas()->Font()->SetStyle(vcl::TFontStyles{vcl::fsUnderline});
        } else {
            lv->Canvas()->Font()->SetColor(vcl::clWindowText);
            lv->Canvas()->Font()->SetStyle(vcl::TFontStyles{});
        }
    };
    XPListView5->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState, int x, int y) {
        if (b == vcl::mbLeft) ClickAt(x, y);
    };
    XPListView5->OnSelectItem = [this](vcl::TObject*, vcl::TListItem* item, bool on) {
        // The event also fires when a row loses its selection, which `on` filters out. Data is 0
        // for rows without a key kind, and these are not reported.
        if (on && item && item->Data > 0 && selected) selected(static_cast<int>(item->Data) - 1);
    };
    XPListView5->OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        handled = true;
        XPListView5ContextPopup(p.x, p.y);
    };
    XPButton51 = ChecklistButton(Panel21, "全部删除");
    XPButton50 = ChecklistButton(Panel21, "确认");
    XPButton52 = ChecklistButton(Panel21, "退出");
    XPButton51->OnClick = [this](vcl::TObject*) {
        list_.DeleteAll();
        Refill(false);
    };
    XPButton50->OnClick = [this](vcl::TObject*) {
        if (confirm) confirm();
    };
    XPButton52->OnClick = [this](vcl::TObject*) {
        if (quit) quit();
    };
    Panel21->OnResize = [this](vcl::TObject*) { Layout(); };
}

CheckListPanel::~CheckListPanel() {
    // The controls go with their parent; the handlers refer to this object.
    XPListView5->OnMouseDown = nullptr;
    XPListView5->OnSelectItem = nullptr;
    XPListView5->OnContextPopup = nullptr;
    Panel21->OnResize = nullptr;
    // Taken out of its parent first, while it is still a windowed control: a windowed control
    // deleted in place stays in the parent's tab order.
    Panel21->SetParent(nullptr);
    delete Panel21;
}

// The list takes what the label above and the button row below leave over. With a height of 300 it
// runs from 26 to 268 and the buttons from 272 to 294. The max calls keep sizes and positions from
// going negative in a very small panel.
void CheckListPanel::Layout() {
    const int w = Panel21->Width(), h = Panel21->Height();
    Label->SetBounds(8, 6, std::max(0, w - 16), 16);
    XPListView5->SetBounds(8, 26, std::max(0, w - 16), std::max(0, h - 26 - 32));
    const int y = std::max(0, h - 28);
    XPButton51->SetBounds(8, y, 70, 22);
    XPButton50->SetBounds(std::max(0, w - 160), y, 70, 22);
    XPButton52->SetBounds(std::max(0, w - 82), y, 70, 22);
}

void CheckListPanel::Refill(bool keepView) {
    int p = 0;
    if (keepView) {
        vcl::TListItem* top = XPListView5->TopItem();
        // The last visible row, read before Clear loses the scroll position. With row 5 on top and
        // 10 rows visible this is 14; making row 14 visible after the rebuild scrolls just far
        // enough to bring row 5 back to the top.
        p = std::max(0, (top ? top->Index() : 0) + XPListView5->VisibleRowCount() - 1);
    }
    vcl::TListItems* items = XPListView5->Items();
    items->BeginUpdate();
    items->Clear();
    const auto& rows = list_.Rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        vcl::TListItem* it = items->Add();
        const CheckListRow& r = rows[k];
        it->SetCaption(r.caption);
        // The offset of one keeps row 0 apart from the 0 that marks a row which cannot be deleted
        // or selected for the callback.
        it->Data = r.key.kind ? static_cast<intptr_t>(k) + 1 : 0;
        for (int c = 0; c < 4; ++c) it->SubItems()->Add(c == 3 && r.cells[3] == "-" ? "删除" : r.cells[c]);
    }
    items->EndUpdate();
    // The rebuilt list may be shorter than before: with p = 14 and 12 rows left, row 11 is used.
    if (keepView && items->Count() > 0) items->Item(std::min(p, items->Count() - 1))->MakeVisible(false);
}

// Deletes the row under the point if it lies in the last column, and returns true only when a row
// was really deleted.
bool CheckListPanel::ClickAt(int x, int y) {
    vcl::TListItems* items = XPListView5->Items();
    if (items->Count() == 0) return false;
    int left = 0;
    // Summed from the current widths, since the user may have dragged a column. With the initial
    // ones the last column spans 547 to 603, shifted by the first item's x, which follows
    // horizontal scrolling.
    for (int i = 0; i < 4; ++i) left += XPListView5->Column(i)->Width();
    const int origin = items->Item(0)->Position().x;
    if (x < left + origin || x > left + origin + XPListView5->Column(4)->Width()) return false;
    vcl::TListItem* it = XPListView5->GetItemAt(x, y);
    if (!it || it->Data <= 0) return false;
    if (!list_.DeleteRow(static_cast<int>(it->Data) - 1)) return false;
    // The rebuild frees every item, so `it` must not be used after this.
    Refill(true);
    return true;
}

void CheckListPanel::XPListView5ContextPopup(int x, int y) {
    // Only over the selected row of an item.
    vcl::TListItem* selectedItem = XPListView5->Selected();
    if (!selectedItem || selectedItem->Data <= 0 || XPListView5->GetItemAt(x, y) != selectedItem) return;
    win::HMENU menu = win::CreatePopupMenu();
    if (!menu) return;
    win::AppendMenuA(menu, win::MF_STRING, 1, "删除    (&D)");
    win::AppendMenuA(menu, win::MF_SEPARATOR, 0, nullptr);
    win::AppendMenuA(menu, win::MF_STRING, 2, "全部删除(&A)");
    win::POINT at{x, y};
    // The popup position is in client coordinates of the list, while TrackPopupMenu expects screen
    // coordinates.
    if (XPListView5->HandleAllocated()) win::ClientToScreen(XPListView5->Handle(), &at);
    // With TPM_RETURNCMD the call returns the chosen command id instead of posting it, and 0 when
    // the menu is dismissed, in which case neither branch below runs.
    const int chosen = win::TrackPopupMenu(menu, win::TPM_RETURNCMD, at.x, at.y, 0,
                                           XPListView5->HandleAllocated() ? XPListView5->Handle() : nullptr, nullptr);
    win::DestroyMenu(menu);
    if (chosen == 1) {
        if (list_.DeleteRow(static_cast<int>(selectedItem->Data) - 1)) Refill(true);
    } else if (chosen == 2) {
        list_.DeleteAll();
        Refill(false);
    }
}
