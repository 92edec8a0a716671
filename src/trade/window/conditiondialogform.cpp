// 条件单设置 (see conditiondialogform.h).
#include "trade/window/conditiondialogform.h"

#include <algorithm>
#include <cstdlib>

#include "controls/xpbutton.h"
#include "controls/xpradiobutton.h"
#include "orderpanels/panelqueries.h"
#include "public/configure.h"
#include "trade/window/formparts.h"
#include "vcl/sysutils.h"
#include "win/winapi.h"

namespace {

// Builds a modal dialog in code and keeps its controls and one set of model inputs in step. User
// events run Read first, then a model call where one is needed, then the refreshes for visibility,
// layout or summary. Programmatic writes go the other way, under syncing_, so that the change
// handlers stay quiet while boxes are being filled. The constructor only creates and wires the
// controls; InitNewOrder or LoadOrder must run before the dialog is shown, since they give it its
// values. Confirming passes through the model's checks, and only their outcome decides whether the
// dialog closes.
constexpr vcl::TColor kCdfWhite = 0x00FFFFFF;
constexpr vcl::TColor kCdfRed = 0x000000FF;
constexpr vcl::TColor kCdfGreen = 0x00008000;
constexpr vcl::TColor kCdfBlue = 0x00FF0000;
constexpr vcl::TColor kCdfGrey = 0x005C5C5C;  // RGB (92, 92, 92)

// Nine entries fill the picker's grid of three by three buttons; another count needs a new loop
// bound and panel size.
const int kCdfPickerVolumes[9] = {1, 2, 3, 4, 5, 10, 15, 20, 50};

// The label sits 3 pixels below y, so a caption and an edit box given the same y line up on one
// text line.
vcl::TLabel* CdfLabel(vcl::TWinControl* parent, const char* name, const char* text, int x, int y) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->Name = name;
    l->SetLeft(x);
    l->SetTop(y + 3);
    l->SetCaption(text);
    return l;
}

vcl::TPanel* CdfPanel(vcl::TWinControl* parent, const char* name, int y, int h) {
    auto* p = tradeform::Make<vcl::TPanel>(parent, name, 8, y, 437, h);
    p->SetBevelOuter(vcl::bvNone);
    p->SetColor(kCdfWhite);
    p->SetCaption("");
    return p;
}

void CdfBold(vcl::TControl* c, vcl::TFont* f, vcl::TColor colour) {
    (void)c;
    f->SetStyle(vcl::TFontStyles{vcl::fsBold});
    f->SetColor(colour);
}

}  // namespace

// Order matters here: the spin buttons take their position from the edit boxes, so those boxes
// must exist first. The handlers capture this and look up the controls when they run, so they may
// name controls that are created further down.
TSetConditionOrderDlg::TSetConditionOrderDlg(vcl::TComponent* owner, TradeSession& session, ConditionOrderStore& store,
                                             win::HWND mainWindow)
    : TPopupDlg(owner, mainWindow), model(session, store) {
    Name = "SetConditionOrderDlg";
    SetCaption("条件单设置");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    SetColor(kCdfWhite);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    Position = vcl::poScreenCenter;
    SetClientWidth(453);
    SetClientHeight(478);

    // Contract (advanced) or the summary (simple).
    Label4 = CdfLabel(this, "Label4", "合约:", 16, 10);
    XPComboBox4 = tradeform::Make<vcl::TComboBox>(this, "XPComboBox4", 56, 10, 130, 20);
    XPComboBox4->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPComboBox4->DropDownCount = 36;
    XPComboBox4->OnDropDown = [this](vcl::TObject* s) { XPComboBox4DropDown(s); };
    XPComboBox4->OnChange = [this](vcl::TObject* s) { XPComboBox4Change(s); };
    XPComboBox4->OnExit = [this](vcl::TObject*) { UpdateSummary(); };
    Label2 = CdfLabel(this, "Label2", "", 16, 10);
    Label2->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    Bevel3 = tradeform::Make<vcl::TBevel>(this, "Bevel3", 8, 34, 437, 2);
    Bevel3->SetShape(vcl::bsTopLine);

    // Trigger.
    Panel4 = CdfPanel(this, "Panel4", 38, 104);
    CdfLabel(Panel4, "Label13", "条件:", 8, 2);
    // Each trigger choice reads the whole dialog and then refreshes what is enabled, because the
    // price controls belong to the first trigger and the time picker to the third. The syncing_
    // test keeps Sync's own SetChecked from reading controls that are not filled yet.
    auto trigger = [this](const char* name, const char* caption, int y, int w) {
        auto* r = tradeform::Make<zqctl::TXPRadioButton>(Panel4, name, 48, y + 2, w, 17);
        r->SetCaption(caption);
        r->OnClick = [this](vcl::TObject*) {
            if (syncing_) return;
            Read();
            Visibility();
        };
        return r;
    };
    // No caption: the controls to its right, from x 66 on, serve as this choice's text.
    XPRadioButton6 = trigger("XPRadioButton6", "", 2, 16);
    XPComboBox1 = tradeform::Make<vcl::TComboBox>(Panel4, "XPComboBox1", 66, 2, 70, 20);
    XPComboBox1->SetStyle(vcl::csDropDownList);
    for (const char* s : {"最新价", "买一价", "卖一价"}) XPComboBox1->Items()->Add(s);
    CdfLabel(Panel4, "Label7", "连续", 142, 2);
    XPEdit2 = tradeform::Make<vcl::TEdit>(Panel4, "XPEdit2", 170, 2, 26, 20);
    XPUpDown2 = tradeform::Make<vcl::TUpDown>(Panel4, "XPUpDown2", 196, 2, 14, 20);
    // The range 1 to 6 is repeated in Sync's clamp; the two must change together.
    XPUpDown2->SetMin(1);
    XPUpDown2->SetMax(6);
    XPUpDown2->SetAssociate(XPEdit2);
    XPUpDown2->SetPosition(2);
    CdfLabel(Panel4, "Label8", "笔", 214, 2);
    XPComboBox2 = tradeform::Make<vcl::TComboBox>(Panel4, "XPComboBox2", 232, 2, 44, 20);
    XPComboBox2->SetStyle(vcl::csDropDownList);
    XPComboBox2->Items()->Add(">=");
    XPComboBox2->Items()->Add("<=");
    XPPriceEdit2 = tradeform::Make<vcl::TEdit>(Panel4, "XPPriceEdit2", 282, 2, 80, 20);
    XPRadioButton7 = trigger("XPRadioButton7", "交易所开盘时", 27, 110);
    XPRadioButton8 = trigger("XPRadioButton8", "时间到达", 52, 76);
    DateTimePicker1 = tradeform::Make<vcl::TDateTimePicker>(Panel4, "DateTimePicker1", 128, 52, 80, 20);
    DateTimePicker1->SetKind(vcl::dtkTime);
    Label5 = CdfLabel(Panel4, "Label5", "时（本机时间）", 214, 52);
    XPRadioButton9 = trigger("XPRadioButton9", "预埋，手动发出", 77, 120);

    // Direction and offset.
    Panel1 = CdfPanel(this, "Panel1", 146, 24);
    CdfLabel(Panel1, "Label3", "买卖:", 8, 2);
    // The two direction buttons have no click handler. No other control's visibility depends on
    // them, and the next Read picks up their state.
    XPRadioButton1 = tradeform::Make<zqctl::TXPRadioButton>(Panel1, "XPRadioButton1", 48, 4, 60, 17);
    XPRadioButton1->SetCaption("买入");
    CdfBold(XPRadioButton1, XPRadioButton1->Font(), kCdfRed);
    XPRadioButton2 = tradeform::Make<zqctl::TXPRadioButton>(Panel1, "XPRadioButton2", 118, 4, 60, 17);
    XPRadioButton2->SetCaption("卖出");
    CdfBold(XPRadioButton2, XPRadioButton2->Font(), kCdfGreen);
    Panel2 = CdfPanel(this, "Panel2", 172, 24);
    CdfLabel(Panel2, "Label1", "开平:", 8, 2);
    // The offset decides whether the stop levels are shown, so a click has to run Visibility after
    // Read.
    auto offset = [this](const char* name, const char* caption, int x) {
        auto* r = tradeform::Make<zqctl::TXPRadioButton>(Panel2, name, x, 4, 60, 17);
        r->SetCaption(caption);
        CdfBold(r, r->Font(), kCdfGrey);
        r->OnClick = [this](vcl::TObject*) {
            if (syncing_) return;
            Read();
            Visibility();
        };
        return r;
    };
    XPRadioButton3 = offset("XPRadioButton3", "开仓", 48);
    XPRadioButton4 = offset("XPRadioButton4", "平今", 118);
    XPRadioButton5 = offset("XPRadioButton5", "平仓", 188);

    // Price, volume, validity, time-out and the stop levels (advanced).
    Panel3 = CdfPanel(this, "Panel3", 200, 142);
    CdfLabel(Panel3, "Label6", "价格:", 8, 4);
    XPPriceEdit1 = tradeform::Make<vcl::TEdit>(Panel3, "XPPriceEdit1", 48, 4, 86, 20);
    CdfLabel(Panel3, "Label14", "数量:", 176, 4);
    XPEdit3 = tradeform::Make<vcl::TEdit>(Panel3, "XPEdit3", 216, 4, 50, 20);
    XPUpDown3 = tradeform::Make<vcl::TUpDown>(Panel3, "XPUpDown3", 266, 4, 14, 20);
    XPUpDown3->SetMin(1);
    XPUpDown3->SetMax(9999);
    XPUpDown3->SetAssociate(XPEdit3);
    XPUpDown3->SetPosition(1);
    CdfLabel(Panel3, "Label9", "有效:", 8, 30);
    XPComboBox3 = tradeform::Make<vcl::TComboBox>(Panel3, "XPComboBox3", 48, 30, 60, 20);
    XPComboBox3->SetStyle(vcl::csDropDownList);
    XPComboBox3->Items()->Add("永久");
    XPComboBox3->Items()->Add("当日");
    XPCheckBox8 = tradeform::Make<vcl::TCheckBox>(Panel3, "XPCheckBox8", 8, 58, 44, 17);
    XPCheckBox8->SetCaption("如果");
    XPCheckBox8->OnClick = [this](vcl::TObject*) {
        if (syncing_) return;
        Read();
        Visibility();
    };
    XPEdit14 = tradeform::Make<vcl::TEdit>(Panel3, "XPEdit14", 54, 56, 44, 20);
    XPUpDown14 = tradeform::Make<vcl::TUpDown>(Panel3, "XPUpDown14", 98, 56, 14, 20);
    XPUpDown14->SetMin(1);
    // 32767 is the largest value of a short, the type the position is cast to in Sync.
    XPUpDown14->SetMax(32767);
    XPUpDown14->SetAssociate(XPEdit14);
    XPUpDown14->SetPosition(5);
    Label40 = CdfLabel(Panel3, "Label40", "秒内未成交则撤单", 116, 56);
    XPCheckBox3 = tradeform::Make<vcl::TCheckBox>(Panel3, "XPCheckBox3", 222, 58, 90, 17);
    XPCheckBox3->SetCaption("并重新下单");
    Label10 = CdfLabel(Panel3, "Label10", "止损:", 8, 84);
    XPPriceEdit3 = tradeform::Make<vcl::TEdit>(Panel3, "XPPriceEdit3", 48, 84, 80, 20);
    Label11 = CdfLabel(Panel3, "Label11", "浮动:", 150, 84);
    XPPriceEdit4 = tradeform::Make<vcl::TEdit>(Panel3, "XPPriceEdit4", 190, 84, 80, 20);
    Label12 = CdfLabel(Panel3, "Label12", "止盈:", 8, 110);
    XPPriceEdit5 = tradeform::Make<vcl::TEdit>(Panel3, "XPPriceEdit5", 48, 110, 80, 20);

    // The five price spins: range -1..1, position 0; a press steps the box and the position
    // stays.
    const struct {
        const char* name;
        vcl::TWinControl* parent;
        vcl::TEdit* box;
    } spins[6] = {{nullptr, nullptr, nullptr},
                  {"XPUpDownP1", Panel3, XPPriceEdit1},
                  {"XPUpDownP2", Panel4, XPPriceEdit2},
                  {"XPUpDownP3", Panel3, XPPriceEdit3},
                  {"XPUpDownP4", Panel3, XPPriceEdit4},
                  {"XPUpDownP5", Panel3, XPPriceEdit5}};
    // Starts at 1 so that the index equals the box number used by PriceBox and StepBox; entry 0 of
    // the table and of PriceSpins stays null.
    for (int i = 1; i <= 5; ++i) {
        vcl::TEdit* b = spins[i].box;
        auto* u = tradeform::Make<vcl::TUpDown>(spins[i].parent, spins[i].name, b->Left() + b->Width(), b->Top(), 14, 20);
        u->SetMin(-1);
        u->SetMax(1);
        u->SetPosition(0);
        // Refusing the change keeps the position at 0, the middle of -1 to 1, so both arrows go on
        // working however often they are pressed. The press itself becomes a step: down gives -1,
        // no direction with a negative value also gives -1, and the rest gives 1.
        u->OnChangingEx = [this, i](vcl::TObject*, bool& allow, short value, vcl::TUpDownDirection dir) {
            allow = false;
            StepBox(i, dir == vcl::updDown || (dir == vcl::updNone && value < 0) ? -1 : 1);
        };
        PriceSpins[i] = u;
    }

    // The price words and the volume picker, hidden until their box is clicked.
    XPListBox1 = tradeform::Make<vcl::TListBox>(Panel3, "XPListBox1", 48, 24, 86, 112);
    XPListBox1->Font()->SetHeight(-15);
    for (const char* w : kConditionPriceWords) XPListBox1->Items()->Add(w);
    XPListBox1->SetVisible(false);
    XPListBox1->OnClick = [this](vcl::TObject* s) { XPListBox1Click(s); };
    PanelVolumePicker1 = tradeform::Make<vcl::TPanel>(Panel3, "PanelVolumePicker1", 216, 24, 78, 75);
    PanelVolumePicker1->SetBevelOuter(vcl::bvNone);
    PanelVolumePicker1->SetCaption("");
    for (int i = 0; i < 9; ++i) {
        // Column is i % 3 and row is i / 3. For i = 5 the volume is 10, at x = 2 * 26 = 52 and y =
        // 1 * 25 = 25. The Tag carries the volume to the click handler.
        auto* b = tradeform::Make<zqctl::TXPButton>(PanelVolumePicker1, "", (i % 3) * 26, (i / 3) * 25, 26, 25);
        b->SetCaption(std::to_string(kCdfPickerVolumes[i]));
        b->Tag = kCdfPickerVolumes[i];
        b->SetTabStop(false);
        b->OnClick = [this](vcl::TObject* s) { XPButtonVolumePickerClick(s); };
    }
    PanelVolumePicker1->SetVisible(false);

    XPPriceEdit1->OnClick = [this](vcl::TObject* s) { XPPriceEdit1Click(s); };
    XPPriceEdit1->OnExit = [this](vcl::TObject* s) { XPPriceEdit1Exit(s); };
    // The price text may be a price word, and the word decides whether the time-out controls are
    // offered, so each edit runs Visibility as well as the summary.
    XPPriceEdit1->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        XPListBox1->SetVisible(false);
        Read();
        Visibility();
        UpdateSummary();
    };
    XPEdit3->OnClick = [this](vcl::TObject* s) { XPEdit3Click(s); };
    XPEdit3->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        PanelVolumePicker1->SetVisible(false);
        Read();
        UpdateSummary();
    };
    // Clicking a picker button takes the focus from the volume box first. Hiding the picker at
    // that moment would remove the button before its click arrives, so it stays while the focus is
    // on one of its children.
    XPEdit3->OnExit = [this](vcl::TObject*) {
        vcl::TWinControl* a = ActiveControl();
        if (!a || a->Parent() != PanelVolumePicker1) PanelVolumePicker1->SetVisible(false);
    };
    // Moving the mouse over bare form or panel closes the open list or picker. Both open directly
    // under their box (the price box ends at 4 + 20 = 24, where the list starts), so the way from
    // box to list does not cross the panel.
    auto hide = [this](vcl::TObject*, vcl::TShiftState, int, int) { HideLayers(); };
    OnMouseMove = hide;
    Panel3->OnMouseMove = hide;
    Panel4->OnMouseMove = hide;
    // The wheel steps the price box that has the focus, wherever the mouse is. It is marked
    // handled even when no price box has the focus, so no default wheel action follows.
    OnMouseWheel = [this](vcl::TObject*, vcl::TShiftState, int delta, vcl::TPoint, bool& handled) {
        const int which = PriceBoxOf(ActiveControl());
        if (which > 0) StepBox(which, delta < 1 ? -1 : 1);
        handled = true;
    };

    // Bottom.
    Bevel1 = tradeform::Make<vcl::TBevel>(this, "Bevel1", 8, 142, 437, 2);
    Bevel1->SetShape(vcl::bsTopLine);
    Bevel4 = tradeform::Make<vcl::TBevel>(this, "Bevel4", 8, 350, 437, 2);
    Bevel4->SetShape(vcl::bsTopLine);
    Label15 = CdfLabel(this, "Label15", "说明: ", 16, 362);
    Label16 = new vcl::TLabel(this);
    Label16->SetParent(this);
    Label16->Name = "Label16";
    Label16->SetAutoSize(false);
    Label16->SetWordWrap(true);
    Label16->SetBounds(52, 365, 390, 30);
    Label16->SetCaption("1. \"条件单\"需保持本软件登录状态，关闭、断开软件连接将导致\"条件单\"       设置失效");
    XPButton3 = tradeform::Make<zqctl::TXPButton>(this, "XPButton3", 16, 405, 75, 25);
    XPButton3->SetCaption("高级");
    XPButton3->OnClick = [this](vcl::TObject* s) { XPButton3Click(s); };
    Label46 = CdfLabel(this, "Label46", "查看帮助", 104, 408);
    Label46->Font()->SetColor(kCdfBlue);
    Label46->Font()->SetStyle(vcl::TFontStyles{vcl::fsUnderline});
    Label46->SetCursor(vcl::crHandPoint);
    Label46->OnClick = [this](vcl::TObject* s) { Label46Click(s); };
    XPButton1 = tradeform::Make<zqctl::TXPButton>(this, "XPButton1", 280, 405, 75, 25);
    XPButton1->SetCaption("确定");
    // This button has no modal result of its own, unlike the cancel button below: its click
    // handler decides whether the dialog may close.
    XPButton1->SetDefault(true);
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton2 = tradeform::Make<zqctl::TXPButton>(this, "XPButton2", 364, 405, 75, 25);
    XPButton2->SetCaption("取消");
    XPButton2->Cancel = true;
    XPButton2->ModalResult = vcl::mrCancel;

    // The member box is looked up at each call, so a caller can still set it after construction.
    // Without one, the system message box is used, owned by this form once its window exists.
    model.box = [this](const std::string& text, const char* caption, unsigned flags) {
        if (box) return box(text, caption, flags);
        return win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, text.c_str(), caption, flags);
    };
    // A setting of 0 disables the time trigger's button in Visibility; a missing entry counts as
    // allowed.
    model.allowTime = ConfigureMgr::GetInstance()->GetInt(9, "Option", "AllowConOrdTime", 1) != 0;
}

TSetConditionOrderDlg::~TSetConditionOrderDlg() = default;

// Other numbers give null, which StepBox uses to reject them before they reach the model.
vcl::TEdit* TSetConditionOrderDlg::PriceBox(int which) const {
    switch (which) {
        case 1: return XPPriceEdit1;
        case 2: return XPPriceEdit2;
        case 3: return XPPriceEdit3;
        case 4: return XPPriceEdit4;
        case 5: return XPPriceEdit5;
        default: return nullptr;
    }
}

// A null control ends the loop at once and gives 0, so the active control can be passed in without
// a test.
int TSetConditionOrderDlg::PriceBoxOf(const vcl::TWinControl* c) const {
    for (int i = 1; c && i <= 5; ++i)
        if (PriceBox(i) == c) return i;
    return 0;
}

// Clearing edited makes the later confirmation pass null to the model, which marks the order as
// new.
void TSetConditionOrderDlg::InitNewOrder(const CContractInfo& c, int direction, int offset,
                                         const std::string& priceText, int volume) {
    edited = nullptr;
    model.InitNewOrder(c, direction, offset, priceText, volume);
    Sync();
}

// Only the pointer is kept, so the order must outlive the dialog's confirmation. With a null order
// the model keeps its inputs, and Sync just shows them.
void TSetConditionOrderDlg::LoadOrder(const CContractInfo* c, ConditionOrder* order) {
    edited = order;
    if (order) model.LoadOrder(c, *order);
    Sync();
}

// Copies number texts as typed, without checking them; that is left to the model. It overwrites
// every input listed here, so a value changed in the model but not yet shown in its control is
// lost by the next call.
void TSetConditionOrderDlg::Read() {
    ConditionDialogInputs& in = model.in;
    in.code = XPComboBox4->Text();
    // The buttons are tested in turn and 0, the price condition, is the fallback when none of the
    // other three is checked.
    in.trigger = XPRadioButton7->Checked() ? 1 : XPRadioButton8->Checked() ? 2 : XPRadioButton9->Checked() ? 3 : 0;
    // A combo box without a selection reports -1, which becomes the first source.
    in.source = std::max(0, XPComboBox1->ItemIndex());
    in.count = XPEdit2->Text();
    in.compare = XPComboBox2->ItemIndex() == 1 ? 1 : 0;
    in.triggerPrice = XPPriceEdit2->Text();
    win::WORD h = 0, m = 0, s = 0, ms = 0;
    vcl::DecodeTime(DateTimePicker1->Time(), h, m, s, ms);
    in.hour = h, in.minute = m, in.second = s;
    // Tests the sell button, so with neither button checked the order counts as a buy.
    in.buy = !XPRadioButton2->Checked();
    // 0 opens, 1 closes today's position and 2 closes; Sync maps the same numbers back.
    in.offset = XPRadioButton4->Checked() ? 1 : XPRadioButton5->Checked() ? 2 : 0;
    in.price = XPPriceEdit1->Text();
    in.volume = XPEdit3->Text();
    in.validity = XPComboBox3->ItemIndex() == 1 ? 1 : 0;
    in.timeout = XPCheckBox8->Checked();
    in.seconds = XPEdit14->Text();
    in.reinput = XPCheckBox3->Checked();
    in.stop = XPPriceEdit3->Text();
    in.floatStep = XPPriceEdit4->Text();
    in.profit = XPPriceEdit5->Text();
    in.advanced = XPButton3->Tag == 1;
}

// The in reference points at the live model. Without syncing_, the first SetText could fire a
// change handler whose Read would copy the still unfilled controls over the inputs that are about
// to be shown.
void TSetConditionOrderDlg::Sync() {
    syncing_ = true;
    const ConditionDialogInputs& in = model.in;
    XPComboBox4->SetText(in.code);
    zqctl::TXPRadioButton* triggers[4] = {XPRadioButton6, XPRadioButton7, XPRadioButton8, XPRadioButton9};
    // The clamp keeps the array index valid whatever number the model holds.
    triggers[std::clamp(in.trigger, 0, 3)]->SetChecked(true);
    XPComboBox1->SetItemIndex(std::clamp(in.source, 0, 2));
    XPEdit2->SetText(in.count);
    // The position comes from the text and is forced into the spin's range: "12" gives 6, and a
    // text without a leading number gives 0 and so 1.
    XPUpDown2->SetPosition(static_cast<short>(std::clamp(std::atoi(in.count.c_str()), 1, 6)));
    XPComboBox2->SetItemIndex(in.compare == 1 ? 1 : 0);
    XPPriceEdit2->SetText(in.triggerPrice);
    // The picker takes a full date and time; today's date is only filler, as Read decodes the time
    // part alone. The clamps keep EncodeTime within the values it accepts.
    DateTimePicker1->SetDateTime(vcl::Date() + vcl::EncodeTime(std::clamp(in.hour, 0, 23), std::clamp(in.minute, 0, 59),
                                                                std::clamp(in.second, 0, 59), 0));
    (in.buy ? XPRadioButton1 : XPRadioButton2)->SetChecked(true);
    (in.offset == 0 ? XPRadioButton3 : in.offset == 2 ? XPRadioButton5 : XPRadioButton4)->SetChecked(true);
    XPPriceEdit1->SetText(in.price);
    XPEdit3->SetText(in.volume);
    XPUpDown3->SetPosition(static_cast<short>(std::clamp(std::atoi(in.volume.c_str()), 1, 9999)));
    XPComboBox3->SetItemIndex(in.validity == 1 ? 1 : 0);
    XPCheckBox8->SetChecked(in.timeout);
    XPEdit14->SetText(in.seconds);
    XPUpDown14->SetPosition(static_cast<short>(std::clamp(std::atoi(in.seconds.c_str()), 1, 32767)));
    XPCheckBox3->SetChecked(in.reinput);
    XPPriceEdit3->SetText(in.stop);
    XPPriceEdit4->SetText(in.floatStep);
    XPPriceEdit5->SetText(in.profit);
    XPButton3->Tag = in.advanced ? 1 : 0;
    // Must be cleared before the refreshes below, because UpdateSummary returns at once while it
    // is set.
    syncing_ = false;
    Layout();
    Visibility();
    UpdateSummary();
}

// Works from the model's inputs, not from the controls, so a handler must call Read before it.
void TSetConditionOrderDlg::Visibility() {
    const ConditionDialogInputs& in = model.in;
    // Stop levels only for an opening order.
    const bool open = in.offset == 0;
    // The list type is spelled out because the elements are pointers to different control classes,
    // from which the compiler cannot deduce one type.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Label10, XPPriceEdit3, PriceSpins[3], Label11,
                                                                  XPPriceEdit4, PriceSpins[4], Label12, XPPriceEdit5,
                                                                  PriceSpins[5]})
        c->SetVisible(open);
    // The price condition's controls, and the time picker.
    const bool price = in.trigger == 0;
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{XPComboBox1, XPEdit2, XPUpDown2, XPComboBox2,
                                                                  XPPriceEdit2, PriceSpins[2]})
        c->SetEnabled(price);
    DateTimePicker1->SetEnabled(in.trigger == 2);
    XPRadioButton8->SetEnabled(model.allowTime);
    // The time-out for the 对手价 words and 挂单价.
    const bool offered = model.PriceWordShowsTimeout(in.price);
    for (vcl::TControl* c :
         std::initializer_list<vcl::TControl*>{XPCheckBox8, XPCheckBox3, XPEdit14, XPUpDown14, Label40})
        c->SetVisible(offered);
    // XPCheckBox8 is left out on purpose of this list: disabled with the others, it could not be
    // ticked again.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{XPCheckBox3, XPEdit14, XPUpDown14, Label40})
        c->SetEnabled(in.timeout);
}

void TSetConditionOrderDlg::Layout() {
    // The mode is taken from the button's Tag, so the Tag has to be set before this call, as Sync
    // and XPButton3Click do.
    const bool advanced = XPButton3->Tag == 1;
    XPButton3->SetCaption(advanced ? "简化" : "高级");
    Bevel3->SetVisible(!advanced);
    Label4->SetVisible(advanced);
    XPComboBox4->SetVisible(advanced);
    Panel3->SetVisible(advanced);
    Label2->SetVisible(!advanced);
    // The bottom row hangs on this one value. Advanced, 405 puts the lower line at 350, below
    // Panel3, which ends at 200 + 142 = 342. Simple, 292 puts it at 237, below Panel2, which ends
    // at 196.
    const int top = advanced ? 405 : 292;
    XPButton1->SetTop(top);
    XPButton2->SetTop(top);
    XPButton3->SetTop(top);
    Label46->SetTop(advanced ? 411 : 297);
    Label16->SetTop(top - 40);
    Label15->SetTop(top - 40);
    Bevel4->SetTop(top - 55);
    SetHeight(advanced ? 473 : 359);
    // In simple mode the summary label takes the place of the contract box, so its text has to be
    // current when it appears.
    if (!advanced) UpdateSummary();
}

void TSetConditionOrderDlg::UpdateSummary() {
    if (syncing_) return;
    Label2->SetCaption(model.Summary());
}

void TSetConditionOrderDlg::HideLayers() {
    XPListBox1->SetVisible(false);
    PanelVolumePicker1->SetVisible(false);
}

// Read comes first so that the model switches mode with what the user has typed. The model sets
// the new mode, and the Tag must follow it before Layout and the next Read use it.
void TSetConditionOrderDlg::XPButton3Click(vcl::TObject*) {
    Read();
    model.XPButton3Click();
    XPButton3->Tag = model.in.advanced ? 1 : 0;
    Layout();
    Visibility();
}

// Reads first so that the step starts from the text now in the box. Only the stepped box is
// written back, with its change handler silenced; for the price box the refreshes which that
// handler would have done are therefore made here.
void TSetConditionOrderDlg::StepBox(int which, int d) {
    vcl::TEdit* b = PriceBox(which);
    if (!b) return;
    Read();
    model.Step(which, d);
    syncing_ = true;
    b->SetText(*model.Box(which));
    syncing_ = false;
    if (which == 1) {
        Visibility();
        UpdateSummary();
    }
    // Stepping by a spin or the wheel leaves the focus in the box, ready for typing; CanFocus
    // avoids focusing a hidden or disabled box.
    if (b->CanFocus()) b->SetFocus();
}

// The list is moved under the box at each click and raised, because it overlaps other controls of
// the same panel.
void TSetConditionOrderDlg::XPPriceEdit1Click(vcl::TObject*) {
    XPListBox1->SetLeft(XPPriceEdit1->Left());
    XPListBox1->SetTop(XPPriceEdit1->Top() + XPPriceEdit1->Height());
    XPListBox1->SetVisible(true);
    XPListBox1->BringToFront();
}

void TSetConditionOrderDlg::XPListBox1Click(vcl::TObject*) {
    const int i = XPListBox1->ItemIndex();
    // A click that selects no row gives -1 and is ignored.
    if (i < 0 || i >= XPListBox1->Items()->Count()) return;
    XPPriceEdit1->SetText(XPListBox1->Items()->Strings(i));  // the change handler hides the list
    // Also hides the list when the chosen word equals the text already there and no change event
    // comes.
    XPListBox1->SetVisible(false);
}

// When the focus goes to the word list, the text is about to be replaced, so neither hiding nor
// the model's correction may happen yet. Otherwise the model may rewrite the price, and the box is
// set only if it differs, which spares a needless change event.
void TSetConditionOrderDlg::XPPriceEdit1Exit(vcl::TObject*) {
    if (ActiveControl() != XPListBox1) XPListBox1->SetVisible(false);
    if (ActiveControl() == XPListBox1) return;  // a word is being chosen
    Read();
    model.PriceExit();
    if (XPPriceEdit1->Text() != model.in.price) XPPriceEdit1->SetText(model.in.price);
}

void TSetConditionOrderDlg::XPEdit3Click(vcl::TObject*) {
    PanelVolumePicker1->SetLeft(XPEdit3->Left());
    PanelVolumePicker1->SetTop(XPEdit3->Top() + XPEdit3->Height());
    PanelVolumePicker1->SetVisible(true);
    PanelVolumePicker1->BringToFront();
}

void TSetConditionOrderDlg::XPButtonVolumePickerClick(vcl::TObject* sender) {
    auto* b = dynamic_cast<zqctl::TXPButton*>(sender);
    if (!b) return;
    // Setting the text fires the volume box's change handler, which reads the value into the model
    // and renews the summary.
    XPEdit3->SetText(std::to_string(b->Tag));
    PanelVolumePicker1->SetVisible(false);
}

void TSetConditionOrderDlg::Label46Click(vcl::TObject*) {
    if (openURL && !helpURL.empty()) openURL(helpURL);
}

// Fills the contract box with one level of choices and records in its Tag what the rows are: 1
// products, 3 series, 2 contracts, 0 nothing left to choose. Without queries the list is empty.
void TSetConditionOrderDlg::ContractList(int level, const std::string& text) {
    PanelQueries::ContractList items;
    const int next = queries ? queries->GetContractList(level, text.c_str(), items) : 0;
    // Dropping the list down below can fire the drop-down handler, which would load the products
    // again over the rows just added; the flag also silences the change handler.
    dropping_ = true;
    XPComboBox4->Items()->Clear();
    for (const auto& e : items) XPComboBox4->Items()->Add(e.first);
    if (level == 1) {
        XPComboBox4->Tag = 1;
    } else if (items.empty()) {
        XPComboBox4->Tag = 0;
    } else {
        // Series (3) or contracts (2), dropped down again.
        XPComboBox4->Tag = next == 3 ? 3 : 2;
        // No row is preselected, so the next change with a valid index is a real choice.
        XPComboBox4->SetItemIndex(-1);
        XPComboBox4->SetDroppedDown(true);
    }
    dropping_ = false;
}

void TSetConditionOrderDlg::XPComboBox4DropDown(vcl::TObject*) {
    if (dropping_) return;
    ContractList(1, std::string());
}

// Choosing a product (Tag 1) loads level 2 and choosing a series (Tag 3) loads level 3, each
// ending here without touching the model. A chosen contract, or typed text with no row selected,
// goes on to the model as a contract code.
void TSetConditionOrderDlg::XPComboBox4Change(vcl::TObject*) {
    if (syncing_ || dropping_) return;
    const int chosen = XPComboBox4->ItemIndex();
    const int tag = static_cast<int>(XPComboBox4->Tag);
    if ((tag == 1 || tag == 3) && chosen >= 0 && chosen < XPComboBox4->Items()->Count()) {
        const std::string name = XPComboBox4->Items()->Strings(chosen);
        ContractList(tag == 1 ? 2 : 3, name);
        return;
    }
    XPComboBox4->Tag = 0;
    const std::string typed = XPComboBox4->Text();
    model.ContractChanged(typed);
    // The model may replace the typed code. The new text is written silently and the caret put at
    // its end, so that typing can continue.
    if (model.in.code != typed) {
        syncing_ = true;
        XPComboBox4->SetText(model.in.code);
        syncing_ = false;
        if (XPComboBox4->Focused()) XPComboBox4->SetSelStart(static_cast<int>(model.in.code.size()));
    }
    UpdateSummary();
}

// Clearing the result first keeps the dialog open unless the model stores the order or reports a
// cancellation. On a failed check the model names a control, and the focus goes there.
void TSetConditionOrderDlg::XPButton1Click(vcl::TObject*) {
    ModalResult = vcl::mrNone;
    Read();
    const bool stored = model.XPButton1Click(edited);
    // The model may have limited the numbers: the boxes show what was taken.
    syncing_ = true;
    XPEdit3->SetText(model.in.volume);
    XPEdit2->SetText(model.in.count);
    XPEdit14->SetText(model.in.seconds);
    syncing_ = false;
    if (stored) {
        ModalResult = vcl::mrOk;
        return;
    }
    if (model.cancelled) {
        ModalResult = vcl::mrCancel;
        return;
    }
    vcl::TWinControl* target = nullptr;
    for (vcl::TWinControl* c : std::initializer_list<vcl::TWinControl*>{XPComboBox4, XPPriceEdit2, XPPriceEdit3,
                                                                        XPPriceEdit4, XPPriceEdit5})
        if (c->Name == model.focus) target = c;
    if (target && target->CanFocus()) target->SetFocus();
}
