// The 修改密码 and 帮助及说明 pages (see tradepages.h).
#include "trade/window/tradepages.h"

#include <algorithm>

#include "controls/xpbutton.h"
#include "trade/tradefacade.h"
#include "trade/window/tradewindow.h"

namespace {

// The parent is passed as owner as well, which under the VCL ownership rule makes it free the
// label. The returned pointer matters only to callers that change the label later, so fixed
// captions drop it.
vcl::TLabel* TpLabel(vcl::TWinControl* parent, const char* text, int x, int y) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    return l;
}

// A masked edit without a change handler: the constructor attaches one to each of the three
// password edits, so an edit made here for another use would not reach the facade by itself.
vcl::TEdit* TpPassword(vcl::TWinControl* parent, int x, int y) {
    auto* e = new vcl::TEdit(parent);
    e->SetParent(parent);
    e->SetBounds(x, y, 150, 21);
    e->SetPasswordChar('*');
    e->SetMaxLength(40);
    return e;
}

}  // namespace

// Builds the four pages as hidden sibling panels of the same parent; Show later places and reveals
// one of them. The facade holds the texts, choices and visible flags, and the controls mirror it:
// change handlers write into it, Sync copies it back. Clicks go straight to the frame.
TradePagesView::TradePagesView(TradeWindow& frame, TradeWindowFacade& facade, vcl::TWinControl* page)
    : f_(frame), w_(facade) {
    PanelPassword = new vcl::TPanel(page);
    PanelPassword->SetParent(page);
    PanelPassword->SetBevelOuter(vcl::bvNone);
    PanelPassword->SetVisible(false);
    TpLabel(PanelPassword, "密码类型:", 20, 14);
    XPComboBoxPasswordKind = new vcl::TComboBox(PanelPassword);
    XPComboBoxPasswordKind->SetParent(PanelPassword);
    XPComboBoxPasswordKind->SetStyle(vcl::csDropDownList);
    XPComboBoxPasswordKind->SetBounds(130, 10, 150, 21);
    XPComboBoxPasswordKind->Items()->Add("交易密码");
    XPComboBoxPasswordKind->Items()->Add("资金密码");
    TpLabel(PanelPassword, "当前密码:", 20, 44);
    XPEditOldPassword = TpPassword(PanelPassword, 130, 40);
    TpLabel(PanelPassword, "新密码:", 20, 74);
    XPEditNewPassword = TpPassword(PanelPassword, 130, 70);
    TpLabel(PanelPassword, "再次输入新密码:", 20, 104);
    XPEditNewPassword2 = TpPassword(PanelPassword, 130, 100);
    // Typing goes into the facade as it is typed, so that no later sync takes it back.
    const char* const passwordNames[] = {"XPEditOldPassword", "XPEditNewPassword", "XPEditNewPassword2"};
    // Parallel to passwordNames: the same index must give an edit and its own facade key, or one
    // password would be stored under another's name.
    vcl::TEdit* const passwordEdits[] = {XPEditOldPassword, XPEditNewPassword, XPEditNewPassword2};
    for (int i = 0; i < 3; ++i) {
        vcl::TEdit* e = passwordEdits[i];
        const std::string key = passwordNames[i];
        // Captures the edit and a copy of the key by value, since the loop's locals are gone when
        // it runs. While Sync is setting texts it returns at once, so a mirrored value is not
        // written back. The local copy of the password is wiped once the facade has been given it.
        e->OnChange = [this, e, key](vcl::TObject*) {
            if (syncing_) return;
            std::string typed = e->Text();
            w_.SetText(key, typed);
            WipeSecretText(typed);
        };
    }
    // The keypad buttons take their position from the edits' bounds, so the edits must exist and
    // be placed first. Here each lands at x = 130 + 150 + 4 = 284.
    ImageSoftKey8 = KeypadImage(XPEditOldPassword);
    ImageSoftKey9 = KeypadImage(XPEditNewPassword);
    ImageSoftKey10 = KeypadImage(XPEditNewPassword2);
    XPButton25 = new zqctl::TXPButton(PanelPassword);
    XPButton25->SetParent(PanelPassword);
    XPButton25->SetBounds(130, 132, 80, 24);
    XPButton25->SetCaption("修改");
    XPButton25->OnClick = [this](vcl::TObject*) { f_.XPButton25Click(); };

    PanelHelp = new vcl::TPanel(page);
    PanelHelp->SetParent(page);
    PanelHelp->SetBevelOuter(vcl::bvNone);
    PanelHelp->SetVisible(false);
    TpLabel(PanelHelp, "澄岳软件有限公司", 20, 14);
    TpLabel(PanelHelp, "版权所有，保留一切权利。", 20, 36);
    TpLabel(PanelHelp, "电话: 400-000-0000", 20, 58);
    TpLabel(PanelHelp, "网址:", 20, 80);
    Label38 = TpLabel(PanelHelp, "", 130, 80);
    // The caption is still empty at this point and is filled by Sync. With auto-sizing off, the
    // clickable area stays 480 by 16 whatever the text is.
    Label38->SetAutoSize(false);
    Label38->SetBounds(130, 80, 480, 16);
    Label38->Font()->SetColor(0x00FF0000);
    Label38->SetCursor(vcl::crHandPoint);
    Label38->OnClick = [this](vcl::TObject*) { f_.Label38Click(); };
    TpLabel(PanelHelp, "帮助及说明请访问:", 20, 102);
    Label41 = TpLabel(PanelHelp, "", 130, 102);
    Label41->SetAutoSize(false);
    Label41->SetBounds(130, 102, 480, 16);
    Label41->Font()->SetColor(0x00FF0000);
    Label41->SetCursor(vcl::crHandPoint);
    Label41->OnClick = [this](vcl::TObject*) { f_.Label41Click(); };
    // A negative selection means that nothing is chosen yet, so the first kind becomes the
    // default; a choice already held by the facade is kept. It must precede Sync, which copies
    // this selection into the box.
    if (w_.Selection("XPComboBoxPasswordKind") < 0) w_.Selection("XPComboBoxPasswordKind") = 0;
    BuildQuery(page);
    BuildBank(page);
    // Must stay last: Sync touches the controls of the query and bank pages without null checks,
    // so both have to be built before it.
    Sync();
}

namespace {

zqctl::TXPButton* TpButton(vcl::TWinControl* parent, const char* caption, int x, int y, int w) {
    auto* b = new zqctl::TXPButton(parent);
    b->SetParent(parent);
    b->SetBounds(x, y, w, 22);
    b->SetCaption(caption);
    return b;
}

vcl::TPanel* TpPanel(vcl::TWinControl* parent) {
    auto* p = new vcl::TPanel(parent);
    p->SetParent(parent);
    p->SetBevelOuter(vcl::bvNone);
    return p;
}

vcl::TMemo* TpMemo(vcl::TWinControl* parent) {
    auto* m = new vcl::TMemo(parent);
    m->SetParent(parent);
    m->SetReadOnly(true);
    m->SetScrollBars(vcl::ssBoth);
    m->SetWordWrap(false);
    return m;
}

}  // namespace

// Puts a 40 pixel button 4 pixels right of the edit, at the edit's height, under the same parent.
// For a bank edit at x 76 and 150 wide that is x 230 to 270, just short of the labels at 276. An
// edit that is moved later does not take its button along.
zqctl::TXPButton* TradePagesView::KeypadImage(vcl::TEdit* edit) {
    auto* image = new zqctl::TXPButton(edit->Parent());
    image->SetParent(edit->Parent());
    image->SetBounds(edit->Left() + edit->Width() + 4, edit->Top(), 40, edit->Height());
    image->SetCaption("键盘");
    // Keeps the tab key going from edit to edit instead of stopping at the button.
    image->SetTabStop(false);
    // Tag carries the edit's address, the only link from the button to its edit. Both have the
    // same owner, so they are freed together.
    image->Tag = reinterpret_cast<intptr_t>(edit);
    image->OnClick = [this, image](vcl::TObject*) { ImageSoftKey2Click(image); };
    return image;
}

// Does nothing without a button, a popup callback or a linked edit. The callback gets the button
// and not the edit, so it has to find its target through Tag.
void TradePagesView::ImageSoftKey2Click(vcl::TControl* image) {
    if (image && popupSoftKeyboard && image->Tag != 0) popupSoftKeyboard(image->Parent(), image);
}

// Makes an edit that is bound to a facade text: each change by the user is stored under the given
// name. The same name must be used in Sync, or the next sync would replace what was typed. Length
// limits are left to the caller.
vcl::TEdit* TradePagesView::Edit(vcl::TWinControl* parent, const char* name, int x, int y, int w, bool secret) {
    auto* e = new vcl::TEdit(parent);
    e->SetParent(parent);
    e->SetBounds(x, y, w, 21);
    if (secret) e->SetPasswordChar('*');
    const std::string key = name;
    e->OnChange = [this, e, key](vcl::TObject*) {
        if (syncing_) return;
        std::string typed = e->Text();
        w_.SetText(key, typed);
        WipeSecretText(typed);
    };
    return e;
}

// Builds the query page: a tab control over the whole page, the export button beside it as a
// sibling, and one panel inside it that serves all five tabs. The tab order is a contract, because
// the frame is told only the index of the tab.
void TradePagesView::BuildQuery(vcl::TWinControl* page) {
    PanelQueryPage = TpPanel(page);
    PanelQueryPage->SetVisible(false);
    XPTabControl2 = new vcl::TTabControl(PanelQueryPage);
    XPTabControl2->SetParent(PanelQueryPage);
    for (const char* t : {"资金状况", "结算单", "持仓明细", "历史成交", "出入金"}) XPTabControl2->Tabs()->Add(t);
    XPTabControl2->OnChange = [this](vcl::TObject*) { f_.XPTabControl2Change(XPTabControl2->TabIndex()); };
    XPButton_Export = TpButton(PanelQueryPage, "导出", 0, 0, 60);
    XPButton_Export->OnClick = [this](vcl::TObject*) { f_.XPButton_ExportClick(); };
    PanelQuery = TpPanel(XPTabControl2);
    LabelQueryStart = TpLabel(PanelQuery, "查询日期:", 6, 8);
    XPEditQueryStart = Edit(PanelQuery, "XPEditQueryStart", 66, 4, 80, false);
    LabelQueryEnd = TpLabel(PanelQuery, "查询日期:", 6, 34);
    XPEditQueryEnd = Edit(PanelQuery, "XPEditQueryEnd", 66, 30, 80, false);
    // The two radio buttons occupy the same row as the start date's label and edit, so the visible
    // flags taken over by Sync decide which of them the user sees there.
    XPRadioButton6 = new vcl::TRadioButton(PanelQuery);
    XPRadioButton6->SetParent(PanelQuery);
    XPRadioButton6->SetBounds(6, 6, 66, 18);
    XPRadioButton6->SetCaption("日结单");
    // Checking a radio button from code can raise a click as well; the guard keeps Sync from
    // triggering the frame's handler. Both buttons share that handler, with false for 日结单 and true
    // for 月结单.
    XPRadioButton6->OnClick = [this](vcl::TObject*) {
        if (!syncing_) f_.XPRadioButton6Click(false);
    };
    XPRadioButton7 = new vcl::TRadioButton(PanelQuery);
    XPRadioButton7->SetParent(PanelQuery);
    XPRadioButton7->SetBounds(76, 6, 66, 18);
    XPRadioButton7->SetCaption("月结单");
    XPRadioButton7->OnClick = [this](vcl::TObject*) {
        if (!syncing_) f_.XPRadioButton6Click(true);
    };
    XPButton27 = TpButton(PanelQuery, "查询", 6, 58, 66);
    XPButton27->OnClick = [this](vcl::TObject*) { f_.XPButton27Click(); };
    XPButton36 = TpButton(PanelQuery, "打印", 78, 58, 66);
    XPButton36->OnClick = [this](vcl::TObject*) { f_.XPButton36Click(); };
    XPButtonCFMMC = TpButton(PanelQuery, "监控中心结算单", 6, 84, 138);
    XPButtonCFMMC->OnClick = [this](vcl::TObject*) { f_.XPButtonCFMMCClick(); };
    Label22 = TpLabel(PanelQuery, "", 6, 112);
    Label22->SetAutoSize(false);
    Label22->SetWordWrap(true);
    Label22->SetBounds(6, 112, 140, 80);
    XPMemo3 = TpMemo(PanelQuery);
}

// Builds the bank page in layers: the tab control holds PanelBank, which holds the transfer and
// records panels on top of each other, while PanelBankText is a sibling of the tab control. Sync
// picks the visible ones by the facade's flags.
void TradePagesView::BuildBank(vcl::TWinControl* page) {
    PanelBankPage = TpPanel(page);
    PanelBankPage->SetVisible(false);
    XPTabControl3 = new vcl::TTabControl(PanelBankPage);
    XPTabControl3->SetParent(PanelBankPage);
    for (const char* t : {"转帐", "查转帐记录"}) XPTabControl3->Tabs()->Add(t);
    XPTabControl3->OnChange = [this](vcl::TObject*) { f_.XPTabControl3Change(XPTabControl3->TabIndex()); };
    PanelBank = TpPanel(XPTabControl3);
    PanelBankTransfer = TpPanel(PanelBank);
    LabelBankNotice = TpLabel(PanelBankTransfer, "", 10, 6);
    LabelBankNotice->SetAutoSize(false);
    LabelBankNotice->SetBounds(10, 6, 600, 16);
    TpLabel(PanelBankTransfer, "银行:", 10, 32);
    XPComboBoxBank = new vcl::TComboBox(PanelBankTransfer);
    XPComboBoxBank->SetParent(PanelBankTransfer);
    XPComboBoxBank->SetStyle(vcl::csDropDownList);
    XPComboBoxBank->SetBounds(76, 28, 150, 21);
    XPComboBoxBank->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        // Stored before the frame is called, so that its handler already finds the new index in
        // the facade.
        w_.Selection("XPComboBoxBank") = XPComboBoxBank->ItemIndex();
        f_.XPComboBoxBankChange();
    };
    TpLabel(PanelBankTransfer, "资金密码:", 10, 58);
    XPEditBank1 = Edit(PanelBankTransfer, "XPEditBank1", 76, 54, 150, true);
    XPEditBank1->SetMaxLength(63);
    TpLabel(PanelBankTransfer, "银行密码:", 10, 84);
    XPEditBank2 = Edit(PanelBankTransfer, "XPEditBank2", 76, 80, 150, true);
    XPEditBank2->SetMaxLength(63);
    ImageSoftKeyBank1 = KeypadImage(XPEditBank1);
    ImageSoftKeyBank2 = KeypadImage(XPEditBank2);
    TpLabel(PanelBankTransfer, "转帐金额:", 10, 110);
    XPPriceEditBank2 = Edit(PanelBankTransfer, "XPPriceEditBank2", 76, 106, 150, false);
    XPPriceEditBank2->SetMaxLength(63);
    XPButtonBank1 = TpButton(PanelBankTransfer, "银行 -> 期货", 76, 134, 96);
    XPButtonBank1->OnClick = [this](vcl::TObject*) { f_.XPButtonBank1Click(); };
    XPButtonBank2 = TpButton(PanelBankTransfer, "期货 -> 银行", 178, 134, 96);
    XPButtonBank2->OnClick = [this](vcl::TObject*) { f_.XPButtonBank2Click(); };
    TpLabel(PanelBankTransfer, "期货资金:", 276, 58);
    PanelBank2 = TpLabel(PanelBankTransfer, "待查", 342, 58);
    XPButtonBank4 = TpButton(PanelBankTransfer, "查询", 446, 54, 50);
    XPButtonBank4->OnClick = [this](vcl::TObject*) { f_.XPButtonBank4Click(); };
    TpLabel(PanelBankTransfer, "银行资金:", 276, 84);
    PanelBank3 = TpLabel(PanelBankTransfer, "待查", 342, 84);
    XPButtonBank3 = TpButton(PanelBankTransfer, "查询", 446, 80, 50);
    XPButtonBank3->OnClick = [this](vcl::TObject*) { f_.XPButtonBank3Click(); };
    PanelBankRecords = TpPanel(PanelBank);
    XPButtonBankQuery = TpButton(PanelBankRecords, "查询", 8, 8, 66);
    XPButtonBankQuery->OnClick = [this](vcl::TObject*) { f_.XPButtonBankQueryClick(); };
    XPMemoBank = TpMemo(PanelBankRecords);
    PanelBankText = TpPanel(PanelBankPage);
    LabelBankText = TpLabel(PanelBankText, "", 20, 20);
}

// Fits the query page to its current size, so the page's bounds must be set first. Sizes are held
// at zero or more, since a very small page would otherwise give negative ones.
void TradePagesView::LayoutQuery() {
    const int W = PanelQueryPage->Width(), H = PanelQueryPage->Height();
    XPTabControl2->SetBounds(0, 0, W, H);
    PanelQuery->SetBounds(5, 25, std::max(0, W - 11), std::max(0, H - 29));
    // The left 151 pixels stay free for the dates and buttons, and the memo takes the rest. A page
    // 800 wide gives a panel of 789 and a memo of 636, ending 2 pixels before the panel's edge.
    XPMemo3->SetBounds(151, 1, std::max(0, PanelQuery->Width() - 153), std::max(0, PanelQuery->Height() - 2));
    const int tabs = XPTabControl2->Tabs()->Count();
    const int right = tabs ? XPTabControl2->TabRect(tabs - 1).Right : 0;
    const int bw = XPButton_Export->Width();
    // Right-aligned when there is room after the last tab, otherwise set 7 pixels behind it. With
    // the last tab ending at 300 and a button 60 wide, a page of 800 puts it at 726; a page of 370
    // fails the test (379 < 370) and puts it at 307.
    XPButton_Export->SetBounds(right + bw + 19 < W ? W - bw - 14 : right + 7, 1, bw, 20);
    // The tab control covers the whole page, so its sibling has to lie above it to be seen and
    // clicked.
    XPButton_Export->BringToFront();
}

// The panels that take turns get identical bounds whether visible or not, so switching between
// them in Sync needs no new layout.
void TradePagesView::LayoutBank() {
    const int W = PanelBankPage->Width(), H = PanelBankPage->Height();
    XPTabControl3->SetBounds(0, 0, W, H);
    PanelBankText->SetBounds(0, 0, W, H);
    PanelBank->SetBounds(3, 26, std::max(0, W - 6), std::max(0, H - 30));
    PanelBankTransfer->SetBounds(0, 0, PanelBank->Width(), PanelBank->Height());
    PanelBankRecords->SetBounds(0, 0, PanelBank->Width(), PanelBank->Height());
    XPMemoBank->SetBounds(8, 38, std::max(0, PanelBank->Width() - 16), std::max(0, PanelBank->Height() - 48));
}

// Copies text, colour and visibility of a facade entry to a label. Without an entry the label
// becomes empty and black, but its visibility is left as it was.
void TradePagesView::SyncLabel(vcl::TLabel* label, const char* name) {
    const FacadeText* t = w_.Find(name);
    const std::string text = t ? t->text : std::string();
    if (label->Caption() != text) label->SetCaption(text);
    // Colours are in the VCL's blue-green-red order: 0x0000FF is red and 0xFF0000, used for the
    // remaining case, is blue.
    label->Font()->SetColor(!t || t->color == TextColor::Default ? 0 : t->color == TextColor::Red ? 0x0000FF : 0xFF0000);
    if (t) label->SetVisible(t->visible);
}

// Like SyncLabel for an edit, without the colour. Text is set only when it differs, because
// setting it would move the caret while the user types. The copy is wiped since the bank password
// fields pass through here too.
void TradePagesView::SyncEdit(vcl::TEdit* edit, const char* name) {
    const FacadeText* t = w_.Find(name);
    std::string text = t ? t->text : std::string();
    if (edit->Text() != text) edit->SetText(text);
    WipeSecretText(text);
    if (t) edit->SetVisible(t->visible);
}

// Shows the page of the step (16 query, 17 bank, 19 help, 23 password) in the given rectangle; any
// other step hides all four. Hidden pages keep their old bounds, and only a visible one is laid
// out, after its bounds are set. Sync then runs in every case.
void TradePagesView::Show(int step, int x, int y, int width, int height) {
    for (vcl::TPanel* p : {PanelPassword, PanelHelp, PanelQueryPage, PanelBankPage}) {
        const bool shown = (p == PanelPassword && step == 23) || (p == PanelHelp && step == 19) ||
                           (p == PanelQueryPage && step == 16) || (p == PanelBankPage && step == 17);
        if (shown) p->SetBounds(x, y, std::max(0, width), std::max(0, height));
        p->SetVisible(shown);
    }
    if (PanelQueryPage->Visible()) LayoutQuery();
    if (PanelBankPage->Visible()) LayoutBank();
    Sync();
}

// Pushes the password page's inputs to the facade. The constructor gives the kind box no change
// handler, so this is what carries its choice over; the three passwords are written again with
// their current text.
void TradePagesView::ReadInputs() {
    w_.Selection("XPComboBoxPasswordKind") = XPComboBoxPasswordKind->ItemIndex();
    for (vcl::TEdit* e : {XPEditOldPassword, XPEditNewPassword, XPEditNewPassword2}) {
        std::string typed = e->Text();
        w_.SetText(e == XPEditOldPassword ? "XPEditOldPassword" : e == XPEditNewPassword ? "XPEditNewPassword"
                                                                                          : "XPEditNewPassword2",
                   typed);
        WipeSecretText(typed);
    }
}

// One-way copy from the facade to the controls of all pages, hidden ones included. It can run at
// any time after construction, as typed text is already in the facade and compares equal.
void TradePagesView::Sync() {
    // Tells the guarded change and click handlers to ignore what follows. It is cleared only at
    // the end, so a return added in between would leave typing ignored from then on.
    syncing_ = true;
    XPComboBoxPasswordKind->SetItemIndex(w_.Selection("XPComboBoxPasswordKind"));
    for (vcl::TEdit* e : {XPEditOldPassword, XPEditNewPassword, XPEditNewPassword2}) {
        std::string pw = w_.Text(e == XPEditOldPassword   ? "XPEditOldPassword"
                                 : e == XPEditNewPassword ? "XPEditNewPassword"
                                                          : "XPEditNewPassword2");
        if (e->Text() != pw) e->SetText(pw);
        WipeSecretText(pw);
    }
    Label38->SetCaption(w_.Text("Label38"));
    Label41->SetCaption(w_.Text("Label41"));
    // 查询
    XPTabControl2->SetTabIndex(std::clamp(f_.QueryTabShown(), 0, 4));
    SyncLabel(LabelQueryStart, "LabelQueryStart");
    SyncLabel(LabelQueryEnd, "LabelQueryEnd");
    SyncLabel(Label22, "Label22");
    SyncEdit(XPEditQueryStart, "XPEditQueryStart");
    SyncEdit(XPEditQueryEnd, "XPEditQueryEnd");
    const FacadeText* choice = w_.Find("XPRadioButton6");
    // One entry decides for both radio buttons, and a missing entry hides them.
    const bool choiceShown = choice && choice->visible;
    XPRadioButton6->SetVisible(choiceShown);
    XPRadioButton7->SetVisible(choiceShown);
    // Anything but 1 counts as 日结单, an unset selection included, so exactly one of the two is
    // checked.
    XPRadioButton6->SetChecked(w_.Selection("XPRadioButton6") != 1);
    XPRadioButton7->SetChecked(w_.Selection("XPRadioButton6") == 1);
    const FacadeText* cfmmc = w_.Find("XPButtonCFMMC");
    XPButtonCFMMC->SetVisible(cfmmc && cfmmc->visible);
    const std::string memo = w_.Text("XPMemo3");
    // Left alone when unchanged, so that a statement being read does not lose its scroll position.
    if (XPMemo3->Text() != memo) XPMemo3->SetText(memo);
    // 银期转帐
    XPTabControl3->SetTabIndex(std::max(0, w_.Selection("XPTabControl3")));
    SyncLabel(LabelBankNotice, "LabelBankNotice");
    SyncLabel(PanelBank2, "PanelBank2");
    SyncLabel(PanelBank3, "PanelBank3");
    SyncEdit(XPEditBank1, "XPEditBank1");
    SyncEdit(XPEditBank2, "XPEditBank2");
    SyncEdit(XPPriceEditBank2, "XPPriceEditBank2");
    // Taken after the edits were synced, so that a hidden password edit takes its keypad button
    // with it.
    ImageSoftKeyBank1->SetVisible(XPEditBank1->Visible());
    ImageSoftKeyBank2->SetVisible(XPEditBank2->Visible());
    {
        const auto& items = w_.Items("XPComboBoxBank");
        // Compares the count, then the strings up to the first difference, and refills the list
        // only when something changed.
        bool same = XPComboBoxBank->Items()->Count() == static_cast<int>(items.size());
        for (size_t i = 0; same && i < items.size(); ++i) same = XPComboBoxBank->Items()->Strings(static_cast<int>(i)) == items[i];
        if (!same) {
            XPComboBoxBank->Items()->Clear();
            for (const std::string& it : items) XPComboBoxBank->Items()->Add(it);
        }
        // Must follow the refill, as clearing the list drops the selected item.
        XPComboBoxBank->SetItemIndex(w_.Selection("XPComboBoxBank"));
    }
    const std::string records = w_.Text("XPMemoBank");
    // Only a changed text is set, with the caret moved to its end; an unchanged one keeps the
    // user's position.
    if (XPMemoBank->Text() != records) {
        XPMemoBank->SetText(records);
        XPMemoBank->SetSelStart(static_cast<int>(records.size()));
    }
    // The defaults apply while the facade has no entry for a panel: the transfer form is shown,
    // the records and the message text are hidden.
    auto shownOr = [&](const char* name, bool def) {
        const FacadeText* t = w_.Find(name);
        return t ? t->visible : def;
    };
    PanelBank->SetVisible(shownOr("PanelBank", true));
    PanelBankText->SetVisible(shownOr("PanelBankText", false));
    // The message text and the tab control fill the same area, so the tabs go away together with
    // the panel they hold.
    XPTabControl3->SetVisible(PanelBank->Visible());
    PanelBankTransfer->SetVisible(shownOr("PanelBankTransfer", true));
    PanelBankRecords->SetVisible(shownOr("PanelBankRecords", false));
    LabelBankText->SetCaption(w_.Text("LabelBankText"));
    syncing_ = false;
}

// Both checks are needed because focusing a control that cannot take the focus raises an error in
// the VCL; on another page the call has no effect.
void TradePagesView::FocusOldPassword() {
    if (PanelPassword->Visible() && XPEditOldPassword->CanFocus()) XPEditOldPassword->SetFocus();
}
