// The per-product pages of the trade settings dialog (自动止损止盈, 默认开仓手数, 默认平仓手数,
// 默认投保标记) and its shortcut page (快捷键): the rows of controls and the owner-drawn lists
// over TradeProductModel.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "public/configure.h"
#include "shell/dialogs/tradeoption.h"
#include "shell/dialogs/dlgcontrols.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_controls.h"

namespace {

// The lbOwnerDrawFixed style leaves the painting to an OnDrawItem handler, so each caller has to
// assign one. The item height of 23 is the 15-pixel font height plus 8 pixels of spacing.
vcl::TListBox* TppList(vcl::TWinControl* parent, vcl::TComponent* owner, int x, int y, int w, int h) {
    auto* l = new vcl::TListBox(owner);
    l->SetParent(parent);
    l->SetBounds(x, y, w, h);
    l->SetStyle(vcl::lbOwnerDrawFixed);
    l->Font()->SetName("宋体");
    l->Font()->SetHeight(-15);
    l->SetItemHeight(15 + 8);
    return l;
}

// Each entry is the piece of sentence that stands before one of the three edit boxes, and it goes
// into LabelStopText at the same index. The futures wording counts price steps and the option
// wording counts percent. AutoStopClick swaps between the two, so both arrays need exactly three
// entries.
const char* const kTppFutures[3] = {"开仓后，以成交价调整", "价位止损，调整", "价位止盈。浮动止损为"};
const char* const kTppOptions[3] = {"开仓后，以成交价调整", "％止损，调整", "％止盈。浮动止损为"};

}  // namespace

// Creates the controls for all product pages. The stop page has PanelPage[3] to itself, while
// pages 4 to 7 share the one set on PanelPage[4], from which FillProductPage shows what a page
// needs. This has to run before AttachProducts is given a model, because that call fills
// ListAutoStops at once.
void TOptionDlg::BuildProductPages() {
    // 自动止损止盈
    vcl::TPanel* p = PanelPage[3];
    // The sentence gets a panel of its own so that AutoStopClick can shift all its labels and
    // boxes with a single SetLeft.
    PanelStopRow = new vcl::TPanel(this);
    PanelStopRow->SetParent(p);
    PanelStopRow->SetBevelOuter(vcl::bvNone);
    PanelStopRow->SetCaption("");
    PanelStopRow->SetBounds(0, 4, 624, 30);
    LabelStopProduct = shelldlg::Label(PanelStopRow, this, "------", 8, 4);
    LabelStopSide = shelldlg::Label(PanelStopRow, this, "--", 60, 4);
    LabelStopText[0] = shelldlg::Label(PanelStopRow, this, kTppFutures[0], 80, 4);
    EditStop = shelldlg::Edit(PanelStopRow, this, 206, 4, 44);
    // The arrows stop at 32767, the same ceiling ModifyAutoStop applies. Typed text is not held to
    // that range here; the model clamps it when the button is pressed.
    shelldlg::UpDown(PanelStopRow, this, EditStop, 0, 32767);
    LabelStopText[1] = shelldlg::Label(PanelStopRow, this, kTppFutures[1], 270, 4);
    EditProfit = shelldlg::Edit(PanelStopRow, this, 358, 4, 44);
    shelldlg::UpDown(PanelStopRow, this, EditProfit, 0, 32767);
    LabelStopText[2] = shelldlg::Label(PanelStopRow, this, kTppFutures[2], 422, 4);
    EditTrail = shelldlg::Edit(PanelStopRow, this, 548, 4, 30);
    shelldlg::UpDown(PanelStopRow, this, EditTrail, 0, 32767);
    shelldlg::Label(PanelStopRow, this, "价位。", 596, 4);
    ButtonStopModify = shelldlg::Button(p, this, "修改", 8, 36, 60);
    ButtonStopModify->OnClick = [this](vcl::TObject*) { AutoStopModify(false); };
    shelldlg::Label(p, this, "请先选择合约。数值填写完毕请按“修改”按钮。填 0 表示不使用此功能。", 76, 36);
    ListAutoStops = TppList(p, this, 8, 66, 608, 292);
    ListAutoStops->OnClick = [this](vcl::TObject*) { AutoStopClick(); };
    // The list items themselves are empty strings. Text and highlight are asked of the model at
    // each paint, so after a stored change an Invalidate is enough to show the new numbers.
    ListAutoStops->OnDrawItem = [this](vcl::TWinControl*, int index, vcl::TRect rect, vcl::TOwnerDrawState state) {
        if (!products) return;
        DrawListRow(ListAutoStops, index, rect, state, products->AutoStopRowText(index),
                    products->AutoStopRowMarked(index));
    };

    // 默认开仓手数, 默认平仓手数, 默认投保标记, 快捷键
    p = PanelPage[4];
    LabelValue = shelldlg::Label(p, this, "默认手数:", 8, 8);
    EditVolume = shelldlg::Edit(p, this, 70, 8, 60);
    UpDownVolume = shelldlg::UpDown(p, this, EditVolume, 1, 32767);
    UpDownVolume->OnClick = [this](vcl::TObject*, vcl::TUDBtnType) { EditVolume->SetFocus(); };
    // ComboHedge, EditVolume and EditShortcut all sit at the same spot, x 70 and y 8. That works
    // because FillProductPage makes just one of them visible: the volume box on pages 4 and 5, the
    // combo on 6, the shortcut box on 7.
    ComboHedge = new vcl::TComboBox(this);
    ComboHedge->SetParent(p);
    ComboHedge->SetStyle(vcl::csDropDownList);
    ComboHedge->SetBounds(70, 8, 80, 22);
    EditShortcut = shelldlg::Edit(p, this, 70, 8, 60);
    EditShortcut->SetMaxLength(6);
    EditShortcut->OnChange = [this](vcl::TObject*) { ShortcutTyped(); };
    LabelStands = shelldlg::Label(p, this, "代表:", 140, 8);
    EditShortText = shelldlg::Edit(p, this, 180, 8, 150);
    EditShortText->SetMaxLength(20);
    ButtonModify = shelldlg::Button(p, this, "修改", 340, 8, 60);
    ButtonModify->OnClick = [this](vcl::TObject*) { ProductModify(); };
    ButtonDelete = shelldlg::Button(p, this, "删除", 406, 8, 60);
    ButtonDelete->OnClick = [this](vcl::TObject*) { ShortcutDelete(); };
    ListProducts = TppList(p, this, 8, 40, 608, 318);
    ListProducts->SetColumns(4);
    ListProducts->OnClick = [this](vcl::TObject*) { ProductRowClick(); };
    // Paints from productRows_ and not from the list's own strings, so the vector has to be
    // updated together with the items. An index beyond the vector draws an empty row.
    ListProducts->OnDrawItem = [this](vcl::TWinControl*, int index, vcl::TRect rect, vcl::TOwnerDrawState state) {
        const std::string text = index >= 0 && index < static_cast<int>(productRows_.size())
                                     ? productRows_[static_cast<size_t>(index)].text
                                     : std::string();
        DrawListRow(ListProducts, index, rect, state, text, false);
    };
}

// Takes ownership of the model and replaces the previous one. A null model is accepted, and the
// handlers here test products before they use it.
void TOptionDlg::AttachProducts(std::unique_ptr<TradeProductModel> model) {
    products = std::move(model);
    if (!products) return;
    // Set before the user can pick a row, since HedgeChoices reads this flag and offers
    // speculation alone when it is on.
    products->onlySpeculation = ConfigureMgr::GetInstance()->GetInt(7, "Trade", "OnlySpeculation", 0) != 0;
    FillAutoStops();
}

void TOptionDlg::DrawListRow(vcl::TListBox* list, int, const vcl::TRect& rect, vcl::TOwnerDrawState state,
                             const std::string& text, bool marked) {
    vcl::TCanvas* c = list->Canvas();
    const bool selected = state.Contains(vcl::odSelected);
    const bool focused = list->Focused();
    // The light blue of a marked row shows only while the row is unselected. Selection overrides
    // it, with highlight colours if the list has the focus and button grey if it does not.
    vcl::TColor back = marked ? static_cast<vcl::TColor>(win::RGB(185, 217, 255)) : vcl::clWhite;
    vcl::TColor fore = vcl::clBlack;
    if (selected) {
        back = focused ? vcl::clHighlight : vcl::clBtnFace;
        fore = focused ? vcl::clHighlightText : vcl::clBlack;
    }
    c->Brush()->SetColor(back);
    c->FillRect(rect);
    c->Font()->SetColor(fore);
    win::RECT r{rect.Left + 2, rect.Top, rect.Right, rect.Bottom};
    // Transparent mode keeps the text from painting its own background box over the row colour
    // just filled in.
    win::SetBkMode(c->Handle(), win::TRANSPARENT);
    // DT_VCENTER takes effect only together with DT_SINGLELINE, and DT_NOPREFIX makes an ampersand
    // in the text appear as it is instead of underlining the next letter.
    win::DrawTextA(c->Handle(), text.c_str(), static_cast<int>(text.size()), &r,
                   win::DT_SINGLELINE | win::DT_VCENTER | win::DT_END_ELLIPSIS | win::DT_NOPREFIX);
    if (selected && focused) c->DrawFocusRect(rect);
}

// ---- 自动止损止盈 -------------------------------------------------------------------------------

void TOptionDlg::FillAutoStops() {
    if (!products) return;
    products->BuildAutoStopRows();
    ListAutoStops->Items()->Clear();
    // One empty item per model row, the blank spacer rows included, keeps the list index equal to
    // the index into autoStopRows.
    for (size_t i = 0; i < products->autoStopRows.size(); ++i) ListAutoStops->Items()->Add("");
}

void TOptionDlg::AutoStopClick() {
    if (!products) return;
    const int row = ListAutoStops->ItemIndex();
    // Null covers both no selection (index -1) and a click on a blank spacer row; in either case
    // the edit boxes keep what they had.
    const CContractInfo* c = products->AutoStopContract(row);
    if (!c) return;
    // Rows come in groups of four per product, buy first and sell second, so an odd row with a
    // contract is a sell row. Rows 0 and 4 are buy, 1 and 5 are sell.
    const bool sell = row % 2 == 1;
    // Cuts the product code out of the padded row text: skip the leading blanks, then take
    // everything up to the next one. A row starting with " cu  " gives b = 1 and e = 3, hence
    // "cu"; a one-letter code padded to "  c  " gives "c".
    LabelStopProduct->SetCaption(products->AutoStopRowText(row).empty() ? "------" : [&] {
        std::string t = products->AutoStopRowText(row);
        const size_t b = t.find_first_not_of(' ');
        const size_t e = t.find(' ', b);
        return t.substr(b, e - b);
    }());
    LabelStopSide->SetCaption(sell ? "卖" : "买");
    LabelStopSide->Font()->SetColor(sell ? static_cast<vcl::TColor>(win::RGB(0, 128, 0)) : vcl::clRed);
    const bool option = products->AutoStopRowIsOption(row);
    const char* const* parts = option ? kTppOptions : kTppFutures;
    for (int i = 0; i < 3; ++i) LabelStopText[i]->SetCaption(parts[i]);
    // The row moves right for the option's sentence.
    PanelStopRow->SetLeft(option ? 16 : 0);
    const TradeAutoStopValues v = products->AutoStopValuesOf(row);
    EditStop->SetText(v.stop);
    EditProfit->SetText(v.profit);
    EditTrail->SetText(v.trail);
}

void TOptionDlg::AutoStopModify(bool silent) {
    if (!products) return;
    const int row = ListAutoStops->ItemIndex();
    // The values travel both ways: the model receives the raw text and puts the clamped numbers
    // back into the same struct. With silent set, both message boxes are skipped but a valid
    // change is still stored.
    TradeAutoStopValues v{EditStop->Text(), EditProfit->Text(), EditTrail->Text()};
    const char* message = nullptr;
    const TradeProductModel::ModifyResult r = products->ModifyAutoStop(row, v, message);
    // Without a contract the model returns before it normalises anything, so the boxes are left as
    // typed.
    if (r == TradeProductModel::kNoRow) {
        if (!silent) win::MessageBoxA(Handle(), message, "提示", win::MB_OK | win::MB_ICONINFORMATION);
        return;
    }
    // Written back ahead of the refusal test, so that the user sees the clamped numbers behind the
    // error message too.
    EditStop->SetText(v.stop);
    EditProfit->SetText(v.profit);
    EditTrail->SetText(v.trail);
    if (r == TradeProductModel::kRefused) {
        if (!silent) win::MessageBoxA(Handle(), message, "错误", win::MB_OK | win::MB_ICONERROR);
        return;
    }
    if (r == TradeProductModel::kStored) ListAutoStops->Invalidate();
}

// ---- 默认开仓手数, 默认平仓手数, 默认投保标记, 快捷键 -----------------------------------------------

void TOptionDlg::FillProductPage(int page) {
    // Switches the shared panel to the given page: visibility first, then positions, then the
    // rows. Pages 4 and 5 differ only in their lower limit and in the field the model reads.
    const bool volume = page == 4 || page == 5;
    LabelValue->SetCaption(page == 6 ? "投保标记:" : page == 7 ? "快捷键:" : "默认手数:");
    EditVolume->SetVisible(volume);
    UpDownVolume->SetVisible(volume);
    ComboHedge->SetVisible(page == 6);
    EditShortcut->SetVisible(page == 7);
    LabelStands->SetVisible(page == 7);
    EditShortText->SetVisible(page == 7);
    ButtonDelete->SetVisible(page == 7);
    if (volume) {
        // Moves the lower end of the arrows to the limit of this page, the same VolumeLow that
        // ProductModify and the model clamp with.
        UpDownVolume->SetMin(static_cast<short>(TradeProductModel::VolumeLow(page)));
        ButtonModify->SetLeft(EditVolume->Left() + EditVolume->Width() + UpDownVolume->Width() + 8);
    } else if (page == 6) {
        // The list 6 pixels after the label, the button 6 after the list.
        ComboHedge->SetLeft(LabelValue->Left() + LabelValue->Width() + 6);
        ButtonModify->SetLeft(ComboHedge->Left() + ComboHedge->Width() + 6);
        ComboHedge->Items()->Clear();
        // The permitted flags depend on the product, so combo and vector stay empty until a row is
        // clicked. Until then ProductModify finds no valid choice and returns.
        hedgeChoices_.clear();
    } else {
        ButtonModify->SetLeft(340);
    }
    ButtonModify->SetCaption(page == 7 ? "添加" : "修改");
    productRows_.clear();
    // Items and productRows_ are rebuilt together because the click, modify and delete handlers
    // use the list index directly on the vector.
    if (products) productRows_ = page == 7 ? products->ShortcutRows() : products->ProductRows(page);
    ListProducts->SetColumns(page == 7 ? 0 : 4);
    ListProducts->Items()->Clear();
    for (const TradeProductRow& row : productRows_) ListProducts->Items()->Add(row.text);
    // Runs last so that the button caption set above is corrected to 修改 when the box already holds
    // a known shortcut.
    if (page == 7) ShortcutTyped();
}

void TOptionDlg::ProductRowClick() {
    const int page = Page();
    const int index = ListProducts->ItemIndex();
    if (!products || index < 0 || index >= static_cast<int>(productRows_.size())) return;
    // On page 7 this number is an index into the shortcut list, on the other pages it is the index
    // of the product's first contract.
    const int data = productRows_[static_cast<size_t>(index)].data;
    if (page == 7) {
        const std::string text = productRows_[static_cast<size_t>(index)].text;
        // Splits at the separator ShortcutRows puts in: "a = xyz" has eq = 1, so the code is "a"
        // and the text starts at 1 + 3 = 4. Without a separator the whole row counts as the code.
        const size_t eq = text.find(" = ");
        EditShortcut->SetText(eq == std::string::npos ? text : text.substr(0, eq));
        EditShortText->SetText(eq == std::string::npos ? std::string() : text.substr(eq + 3));
        return;
    }
    const CContractInfo& c = products->Contract(data);
    if (page == 6) {
        static const char* const kFlags[3] = {"投机", "保值", "套利"};
        hedgeChoices_ = products->HedgeChoices(data);
        ComboHedge->Items()->Clear();
        for (int f : hedgeChoices_) ComboHedge->Items()->Add(kFlags[f]);
        // The combo position is the place in hedgeChoices_, not the flag itself. If the stored
        // flag is not permitted, for example 2 with the choices {0, 1}, the first entry is
        // selected.
        const auto at = std::find(hedgeChoices_.begin(), hedgeChoices_.end(), c.DefHedge);
        ComboHedge->SetItemIndex(at == hedgeChoices_.end() ? 0 : static_cast<int>(at - hedgeChoices_.begin()));
        return;
    }
    // The clamp affects only what is displayed; the contract keeps its value until the modify
    // button is pressed. The upper limit also lets the value fit the short that SetPosition takes.
    const int value = std::clamp(page == 4 ? c.DefVol : c.DefCloseVol, TradeProductModel::VolumeLow(page), 32767);
    EditVolume->SetText(std::to_string(value));
    UpDownVolume->SetPosition(static_cast<short>(value));
}

void TOptionDlg::ProductModify() {
    const int page = Page();
    if (!products) return;
    if (page == 7) {
        bool added = false;
        // A null result means the shortcut was stored; otherwise it is the text to show. The
        // refusal about memory is told apart by searching for 内存, which decides the title and the
        // icon.
        const char* refusal = products->AddOrModifyShortcut(EditShortcut->Text(), EditShortText->Text(), added);
        if (refusal) {
            const bool memory = std::string(refusal).find("内存") != std::string::npos;
            win::MessageBoxA(Handle(), refusal, memory ? "错误" : "确认",
                             win::MB_OK | (memory ? win::MB_ICONWARNING : win::MB_ICONINFORMATION));
            return;
        }
        // The boxes are emptied after a new entry, ready for the next one. After a change to an
        // existing entry they keep their contents.
        if (added) {
            EditShortcut->SetText("");
            EditShortText->SetText("");
        }
        FillProductPage(7);
        return;
    }
    int value = 0;
    if (page == 6) {
        const int i = ComboHedge->ItemIndex();
        if (i < 0 || i >= static_cast<int>(hedgeChoices_.size())) return;
        value = hedgeChoices_[static_cast<size_t>(i)];
    } else {
        // Text that does not start with a number parses as 0 and is raised to the page's lower
        // limit, while "12x" gives 12. The result is shown even if no row turns out to be selected
        // below.
        value = std::clamp(static_cast<int>(std::strtol(EditVolume->Text().c_str(), nullptr, 10)),
                           TradeProductModel::VolumeLow(page), 32767);
        EditVolume->SetText(std::to_string(value));
        UpDownVolume->SetPosition(static_cast<short>(value));
    }
    const int index = ListProducts->ItemIndex();
    if (index < 0 || index >= static_cast<int>(productRows_.size())) return;
    // False also means that the value was already set, in which case there is nothing to redraw.
    if (!products->ModifyProductValue(page, productRows_[static_cast<size_t>(index)].data, value)) return;
    // Changing a value does not alter the order of the products, so the same index still belongs
    // to the same product and only its string is replaced.
    productRows_ = products->ProductRows(page);
    if (index < static_cast<int>(productRows_.size()))
        ListProducts->Items()->SetStrings(index, productRows_[static_cast<size_t>(index)].text);
    ListProducts->Invalidate();
}

void TOptionDlg::ShortcutTyped() {
    // The caption of the shared button belongs to the current page, so a change of the shortcut
    // box must not touch it on another page.
    if (!products || Page() != 7) return;
    const std::string text = EditShortcut->Text();
    const std::string kept = TradeProductModel::CleanShortcutEdit(text);
    if (kept != text) {
        // Setting the text raises OnChange again, and that second pass finds nothing left to clean
        // and sets the caption. Typing "a," therefore ends up as "a" after one extra round.
        EditShortcut->SetText(kept);
        return;
    }
    // Uses the same lookup as AddOrModifyShortcut, so the caption tells in advance whether
    // pressing the button adds or replaces.
    ButtonModify->SetCaption(products->FindShortcut(kept) >= 0 ? "修改" : "添加");
}

void TOptionDlg::ShortcutDelete() {
    const int index = ListProducts->ItemIndex();
    if (!products || index < 0 || index >= static_cast<int>(productRows_.size())) return;
    if (win::MessageBoxA(Handle(), "删除选中的快捷键?  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION) != win::IDYES)
        return;
    const int entry = productRows_[static_cast<size_t>(index)].data;
    // The boxes are cleared only if they show the entry being deleted. This has to be checked
    // before the deletion, since removing an entry shifts the indexes behind it.
    if (products->FindShortcut(EditShortcut->Text()) == entry && !EditShortcut->Text().empty()) {
        EditShortcut->SetText("");
        EditShortText->SetText("");
    }
    products->DeleteShortcut(entry);
    // A full rebuild is needed here: the later entries have moved down by one, and the data
    // numbers in the old rows would point to the wrong shortcuts.
    FillProductPage(7);
}

void TOptionDlg::ResetAllClick() {
    const int page = Page();
    // Page 7 has no reset. The range check also keeps page - 3 within the four questions of kAsk.
    if (!products || page < 3 || page > 6) return;
    static const char* const kAsk[4] = {"删除所有品种的自动止损止盈设置，是否确认？  ",
                                        "将所有品种的默认开仓手数恢复为 1，是否确认？  ",
                                        "将所有品种的默认平仓手数恢复为 0，是否确认？  ",
                                        "将所有品种的默认投保标记恢复为 投机，是否确认？  "};
    if (win::MessageBoxA(Handle(), kAsk[page - 3], "确认", win::MB_YESNO | win::MB_ICONWARNING) != win::IDYES) return;
    if (page == 3) {
        products->ResetAutoStops();
        FillAutoStops();
        ListAutoStops->Invalidate();
    } else {
        products->ResetProductValues(page);
        FillProductPage(page);
    }
}
