/*
 * Runs a price-ladder order panel: a grid with a header row, a summary row and then price rows
 * falling tick by tick from the upper limit, beside a column of inputs and labels. ReadLimits
 * turns the quote record into the ladder's geometry, and PriceOfRow and RowOfPrice convert between
 * rows and prices for painting, centring, clicks and drags. Double clicks go through
 * LadderDblClick to cancel orders or to SendAtPriceImpl, while a drag from a working-order column
 * moves or cancels orders. Quotes, positions and order events refresh cached figures first and
 * labels afterwards, because the labels only read what was cached. The flags sending_, dragging_
 * and the busy state keep these paths from overlapping while a message box or a drag is open.
 */
#include "orderpanels/forms/mouseorderpanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analytics/commoncalculator.h"
#include "controls/makechild.h"
#include "controls/xpcheckbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpeditex.h"
#include "controls/xpupdown.h"
#include "marketdata/market.h"
#include "orderpanels/forms/panelmakers.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"

namespace {

// COLORREF and TColor store the bytes as 0x00BBGGRR, so each value reads backwards against the
// note beside it: #FFD8D8 is written 0x00D8D8FF.
constexpr win::COLORREF kMopHeaderBack = 0x00D6D6D6;   // #D6D6D6
constexpr win::COLORREF kMopSummaryBack = 0x00F3F3F3;  // #F3F3F3
constexpr win::COLORREF kMopBuyBack = 0x00D8D8FF;      // #FFD8D8
constexpr win::COLORREF kMopSellBack = 0x00CFF3CF;     // #CFF3CF
constexpr win::COLORREF kMopLastBack = 0x0080EEF2;     // #F2EE80
constexpr win::COLORREF kMopDepthText = 0x00733B00;    // #003B73
constexpr win::COLORREF kMopUp = 0x000707EF;           // #EF0707
constexpr win::COLORREF kMopDown = 0x00058F08;         // #088F05
constexpr vcl::TColor kMopBlue = 0x00743E00;           // #003E74
constexpr vcl::TColor kMopRed = 0x000909BD;            // #BD0909
constexpr vcl::TColor kMopGreen = 0x00028A08;          // #088A02
constexpr vcl::TColor kMopComboText = 0x006D3C04;      // #043C6D
// The widths mirror around the price column and add up to 506, which leaves 28 of the grid's 534
// pixels for the lines and the vertical scroll bar.
constexpr int kMopColWidths[7] = {80, 52, 52, 138, 52, 52, 80};
// ReadLimits falls back to a single row without a price when the limits and the tick would ask for
// more rows than this.
constexpr int kMopMaxLadderRows = 100000;

// A width above 0 switches auto-sizing off, so a label with an empty caption keeps its place and
// its double-click area; with 0 the label sizes itself to its text.
vcl::TLabel* MopLabel(vcl::TWinControl* parent, const char* text, int x, int y, vcl::TColor color = vcl::clWindowText,
                      int width = 0) {
    auto* l = new vcl::TLabel(parent);
    l->SetParent(parent);
    l->SetLeft(x);
    l->SetTop(y);
    if (width > 0) {
        l->SetAutoSize(false);
        l->SetBounds(x, y, width, 13);
    }
    l->SetCaption(text);
    l->Font()->SetColor(color);
    return l;
}

// Reads a fixed-size character field. strnlen stops at n, so a field that fills its whole array
// without a closing zero is not read past its end.
std::string MopField(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Strips leading blanks only; a text of nothing but blanks becomes empty.
std::string MopTrim(std::string s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a);
}

const char* const kMopHeaders[7] = {"持仓量", "未成交", "买入栏", "价格", "卖出栏", "未成交", "持仓量"};
// Indexed by the depth level without its sign. Entries 0 and 1 stay empty because DrawDepthMarker
// returns on level 0 and writes 买 or 卖 for level 1.
const char* const kMopLevelWords[11] = {"", "", "二", "三", "四", "五", "六", "七", "八", "九", "十"};

}  // namespace

void RegisterMouseOrderPanel() {
    RegisterOrderPanelMaker(4, [](vcl::TComponent* owner, int placement) -> OrderPanel* {
        return new TMouseOrderPanel(owner, placement);
    });
}

// ---- the drag object --------------------------------------------------------------------------

vcl::TCursor MOP_DragObject::GetDragCursor(bool accepted, int x, int y) {
    // x and y are screen coordinates, while DragCursorAt works in the grid's own, hence the
    // conversion. Without a panel or grid the stock cursor is used.
    if (!panel_ || !panel_->MsgDrawGrid1) return vcl::TDragObject::GetDragCursor(accepted, x, y);
    const vcl::TPoint p = panel_->MsgDrawGrid1->ScreenToClient(vcl::TPoint(x, y));
    return panel_->DragCursorAt(accepted, p.x, p.y);
}

// Hands the end of the drag to the panel. Either accepted or Dropped counts as a drop that was
// taken, which matters because DragFinished reads a drop that was not taken as an order to cancel.
void MOP_DragObject::Finished(vcl::TObject*, int, int, bool accepted) {
    if (!panel_) return;
    vcl::TPoint p = DragPos;
    if (panel_->MsgDrawGrid1) p = panel_->MsgDrawGrid1->ScreenToClient(DragPos);
    panel_->DragFinished(this, accepted || Dropped, Cancelling, p.x, p.y);
}

// ---- the form ---------------------------------------------------------------------------------

TMouseOrderPanel::TMouseOrderPanel(vcl::TComponent* owner, int placement) : TOrderPanel(owner, placement) {
    SetCaption("快鼠点价下单板");
    SetColor(vcl::clWhite);
    MsgDrawGrid1 = zqctl::MakeChild<zqctl::TMsgDrawGrid>(this, 8, 9, 534, 445);
    MsgDrawGrid1->SetColCount(7);
    // Only a provisional count: LayoutLadder replaces it as soon as ReadLimits yields at least one
    // row.
    MsgDrawGrid1->SetRowCount(100);
    MsgDrawGrid1->SetFixedCols(0);
    MsgDrawGrid1->SetFixedRows(kFixedRows);
    MsgDrawGrid1->SetDefaultRowHeight(20);
    MsgDrawGrid1->SetScrollBars(vcl::ssVertical);
    MsgDrawGrid1->SetOptions(vcl::TGridOptions{vcl::goFixedVertLine, vcl::goFixedHorzLine, vcl::goVertLine,
                                               vcl::goHorzLine, vcl::goThumbTracking});
    MsgDrawGrid1->SetTabStop(false);
    // The grid paints nothing of its own, so PaintCell has to fill the background of each cell as
    // well as write its text.
    MsgDrawGrid1->DefaultDrawing = false;
    for (int c = 0; c < 7; ++c) MsgDrawGrid1->SetColWidths(c, kMopColWidths[c]);
    MsgDrawGrid1->SetLeftCol(0);  // all seven columns from the first (no fixed column)
    MsgDrawGrid1->OnDrawCell = [this](vcl::TObject* s, int c, int r, vcl::TRect rc, vcl::TGridDrawState st) {
        MsgDrawGrid1DrawCell(s, c, r, rc, st);
    };
    MsgDrawGrid1->OnDblClick = [this](vcl::TObject* s) { MsgDrawGrid1DblClick(s); };
    MsgDrawGrid1->OnLButtonDown = [this](vcl::TObject* s, int x, int y, bool* h) { MsgDrawGrid1LButtonDown(s, x, y, h); };
    MsgDrawGrid1->OnStartDrag = [this](vcl::TObject* s, vcl::TDragObject*& o) { MsgDrawGrid1StartDrag(s, o); };
    // Only the panel's current drag object is welcome; something dragged in from another control
    // or another panel is turned down.
    MsgDrawGrid1->OnDragOver = [this](vcl::TObject*, vcl::TObject* source, int x, int y, vcl::TDragState,
                                      bool& accept) {
        int c = -1, r = -1;
        MsgDrawGrid1->MouseToCell(x, y, c, r);
        accept = source == drag_.get() && AcceptsDropAt(c, r);
    };
    MsgDrawGrid1->OnDragDrop = [this](vcl::TObject*, vcl::TObject* source, int x, int y) {
        if (source != drag_.get() || !drag_ || drag_->handled) return;
        // Marked before acting, so that DragFinished, which looks at the same mark, does not act
        // on this drop a second time.
        drag_->handled = true;
        int c = -1, r = -1;
        MsgDrawGrid1->MouseToCell(x, y, c, r);
        DropOnCell(c, r);
    };
    MsgDrawGrid1->OnMouseWheelDown = [this](vcl::TObject*, vcl::TShiftState, vcl::TPoint, bool& handled) {
        // Stops when the last row is in view: with 102 rows and 20 visible, the top row goes no
        // further than 82. The event is marked handled so the grid does not add its own scrolling
        // to this one-row step.
        if (MsgDrawGrid1->TopRow() < MsgDrawGrid1->RowCount() - MsgDrawGrid1->VisibleRowCount())
            MsgDrawGrid1->SetTopRow(MsgDrawGrid1->TopRow() + 1);
        handled = true;
    };
    MsgDrawGrid1->OnMouseWheelUp = [this](vcl::TObject*, vcl::TShiftState, vcl::TPoint, bool& handled) {
        if (MsgDrawGrid1->TopRow() > kFixedRows) MsgDrawGrid1->SetTopRow(MsgDrawGrid1->TopRow() - 1);
        handled = true;
    };
    // The arrow keys scroll the ladder by one row within the same bounds as the wheel. For other
    // keys the handled flag is set to false, which leaves them to the grid.
    MsgDrawGrid1->OnKeyDown2 = [this](vcl::TObject*, win::DWORD key, bool* handled) {
        if (key == win::VK_UP) {
            if (MsgDrawGrid1->TopRow() > kFixedRows) MsgDrawGrid1->SetTopRow(MsgDrawGrid1->TopRow() - 1);
        } else if (key == win::VK_DOWN) {
            if (MsgDrawGrid1->TopRow() < MsgDrawGrid1->RowCount() - MsgDrawGrid1->VisibleRowCount())
                MsgDrawGrid1->SetTopRow(MsgDrawGrid1->TopRow() + 1);
        } else if (handled) {
            *handled = false;
        }
    };
    // Keeps the grid's current row on the top visible row. Setting the row can itself scroll the
    // grid and raise this event again, so followingTop_ breaks the circle.
    MsgDrawGrid1->OnTopLeftChanged = [this](vcl::TObject*) {
        if (followingTop_) return;
        followingTop_ = true;
        MsgDrawGrid1->SetRow(MsgDrawGrid1->TopRow());
        followingTop_ = false;
    };

    // A child of the form, not of Panel1, although it appears on it. Its place 550,129 less the
    // panel's 546,9 is 4,120 on the panel, and its width of 77 ends at 81, exactly where the
    // arrows XPUpDownVol begin. Moving either one means moving both.
    XPEditVol = zqctl::MakeChild<zqctl::TXPEditEx>(this, 550, 129, 77, 20);
    XPEditVol->SetText("1");
    XPEditVol->Font()->SetName("宋体");
    XPEditVol->Font()->SetHeight(-16);
    XPEditVol->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPEditVol->Font()->SetColor(kMopBlue);
    XPEditVol->SetNumberOnly(true);
    XPEditVol->SetMaxLength(8);
    XPEditVol->OnClick = [this](vcl::TObject*) { ShowVolumeLayer(XPEditVol, 0, false); };

    Panel1 = zqctl::MakeChild<vcl::TPanel>(this, 546, 9, 168, 440);
    Panel1->SetBevelOuter(vcl::bvNone);
    Panel1->SetColor(vcl::clWhite);
    // The volume layer is opened by a click in the volume box; moving the mouse over the panel
    // around it puts it away.
    Panel1->OnMouseMove = [this](vcl::TObject*, vcl::TShiftState, int, int) { HideVolumeLayer(); };
    // Panel1 was created after the volume box and covers the same spot, so without this the box
    // would lie hidden beneath it.
    XPEditVol->BringToFront();
    Label1 = MopLabel(Panel1, "合约:", 8, 12);
    XPButtonLock = zqctl::MakeChild<zqctl::TXPButton>(Panel1, 142, 6, 21, 21);
    XPButtonLock->SetImages(ImageListLocks);
    XPButtonLock->SetTabStop(false);
    // Shows the unlocked picture from the start. It needs XPButtonLock and its image list, so it
    // cannot move above them.
    OnContractUnlocked();
    XPButtonLock->OnClick = [this](vcl::TObject*) {
        if (IsContractLocked()) UnlockContract();
        else LockContract();
    };
    XPComboBoxContract = zqctl::MakeChild<zqctl::TXPComboBox>(Panel1, 4, 30, 160, 20);
    XPComboBoxContract->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    XPComboBoxContract->Font()->SetColor(kMopComboText);
    XPComboBoxContract->OnDropDown = [this](vcl::TObject*) { FillProductList(XPComboBoxContract); };
    XPComboBoxContract->OnChange = [this](vcl::TObject*) { OnContractTextChange(XPComboBoxContract); };
    XPComboBoxHedge = zqctl::MakeChild<zqctl::TXPComboBox>(Panel1, 4, 76, 93, 20);
    XPComboBoxHedge->SetStyle(vcl::csDropDownList);
    XPComboBoxHedge->Font()->SetColor(kMopComboText);
    for (const char* h : {"投机", "保值", "套利"}) XPComboBoxHedge->Items()->Add(h);
    // Closable, working, profit and maximum figures are all asked for by hedge, so a new choice
    // makes the shown ones stale.
    XPComboBoxHedge->OnChange = [this](vcl::TObject*) { RefreshPriceAndVolume(); };
    Label3 = MopLabel(Panel1, "数量:", 8, 102);
    XPUpDownVol = zqctl::MakeChild<zqctl::TXPUpDown>(Panel1, 81, 120, 16, 20);
    // The control serves only as a pair of arrows. Its position rests at 0 between -1 and 1 and
    // the handler refuses each change, so there is room to press in both directions at any time;
    // the real number lives in XPEditVol.
    XPUpDownVol->SetMin(-1);
    XPUpDownVol->SetMax(1);
    XPUpDownVol->SetPosition(0);
    XPUpDownVol->OnChangingEx = [this](vcl::TObject*, bool& allow, short, vcl::TUpDownDirection d) {
        allow = false;
        if (d == vcl::updNone) return;
        const std::string t = XPEditVol->Text();
        char* end = nullptr;
        const long n = std::strtol(t.c_str(), &end, 10);
        // strtol leaves end on the first character it could not use, so "12a" is ignored rather
        // than stepped from 12. An empty box is ignored too.
        if (t.empty() || (end && *end)) return;  // the arrows need a number
        XPEditVol->SetText(std::to_string(StepVolumeArrow(static_cast<int>(n), d == vcl::updUp)));
    };
    XPCheckBoxFOK = zqctl::MakeChild<zqctl::TXPCheckBox>(Panel1, 8, 160, 50, 17);
    XPCheckBoxFOK->SetCaption("FOK");
    XPCheckBoxFOK->Font()->SetColor(0x00444444);
    XPCheckBoxFOK->SetVisible(false);
    XPCheckBoxFAK = zqctl::MakeChild<zqctl::TXPCheckBox>(Panel1, 60, 160, 50, 17);
    XPCheckBoxFAK->SetCaption("FAK");
    XPCheckBoxFAK->Font()->SetColor(0x00444444);
    XPCheckBoxFAK->SetVisible(false);
    // Ticking one box unticks the other; unticking leaves the other alone, so both may be off.
    // SetChecked may raise the other box's click handler, and changingTimeBoxes_ makes that inner
    // call return at once.
    auto exclusive = [this](zqctl::TXPCheckBox* self, zqctl::TXPCheckBox* other) {
        if (changingTimeBoxes_) return;
        changingTimeBoxes_ = true;
        if (self->Checked() && other->Checked()) other->SetChecked(false);
        changingTimeBoxes_ = false;
    };
    XPCheckBoxFOK->OnClick = [this, exclusive](vcl::TObject*) { exclusive(XPCheckBoxFOK, XPCheckBoxFAK); };
    XPCheckBoxFAK->OnClick = [this, exclusive](vcl::TObject*) { exclusive(XPCheckBoxFAK, XPCheckBoxFOK); };
    XPCheckBoxAuto = zqctl::MakeChild<zqctl::TXPCheckBox>(Panel1, 110, 160, 50, 17);
    XPCheckBoxAuto->SetCaption("自动");
    XPCheckBoxAuto->SetChecked(true);
    // Ticked and disabled, so the user cannot change it, and IsAutoOffset, which reads this box,
    // keeps answering true.
    XPCheckBoxAuto->SetEnabled(false);
    Label4 = MopLabel(Panel1, "买:", 8, 208, kMopRed);
    Label5 = MopLabel(Panel1, "卖:", 8, 244, kMopGreen);
    LabelBuyOpen = MopLabel(Panel1, "", 28, 208, vcl::clWindowText, 120);
    LabelSellOpen = MopLabel(Panel1, "", 28, 244, vcl::clWindowText, 120);
    LabelBuyClose = MopLabel(Panel1, "", 28, 226, vcl::clWindowText, 120);
    LabelSellClose = MopLabel(Panel1, "", 28, 262, vcl::clWindowText, 120);
    LabelLong = MopLabel(Panel1, "多:", 10, 290, kMopRed);
    LabelShort = MopLabel(Panel1, "空:", 10, 306, kMopGreen);
    LabelLongClose = MopLabel(Panel1, "", 28, 290, vcl::clWindowText, 45);
    LabelShortClose = MopLabel(Panel1, "", 28, 306, vcl::clWindowText, 45);
    LabelLongFPL = MopLabel(Panel1, "", 76, 290, vcl::clWindowText, 72);
    LabelShortFPL = MopLabel(Panel1, "", 76, 306, vcl::clWindowText, 72);
    // A double click on an open limit copies that maximum into the volume box, for a buy here and
    // for a sell in the next line.
    LabelBuyOpen->OnDblClick = [this](vcl::TObject*) { XPEditVol->SetText(std::to_string(GetMaxVolume('0'))); };
    LabelSellOpen->OnDblClick = [this](vcl::TObject*) { XPEditVol->SetText(std::to_string(GetMaxVolume('1'))); };
    // A long position is closed by selling, so the sell-close label shares its handler with the
    // long labels; below, the buy-close label goes with the short ones in the same way.
    for (vcl::TLabel* l : {LabelLongClose, LabelLongFPL, LabelSellClose})
        l->OnDblClick = [this](vcl::TObject*) { LabelLongCloseDblClick(); };
    for (vcl::TLabel* l : {LabelShortClose, LabelShortFPL, LabelBuyClose})
        l->OnDblClick = [this](vcl::TObject*) { LabelShortCloseDblClick(); };
    XPButtonRefresh = zqctl::MakeChild<zqctl::TXPButton>(Panel1, 112, 366, 49, 20);
    XPButtonRefresh->SetCaption("查可开");
    XPButtonRefresh->OnClick = [this](vcl::TObject*) { RefreshPriceAndVolume(); };
    XPCheckBoxCenter = zqctl::MakeChild<zqctl::TXPCheckBox>(Panel1, 8, 370, 81, 13);
    XPCheckBoxCenter->SetCaption("最新价居中");
    XPCheckBoxCenter->SetChecked(true);
    XPCheckBoxCenter->OnClick = [this](vcl::TObject*) {
        if (XPCheckBoxCenter->Checked()) CentreOnLastPrice();
    };
    XPButtonReset = zqctl::MakeChild<zqctl::TXPButton>(Panel1, 112, 390, 49, 20);
    XPButtonReset->SetCaption("复位");
    XPButtonReset->OnClick = [this](vcl::TObject*) { ResetInputs(); };
    XPButtonAllCancel = zqctl::MakeChild<TOrderButton>(Panel1, 8, 414, 72, 20);
    XPButtonAllCancel->SetCaption("全撤     ");
    XPButtonAllCancel->OnClick = [this](vcl::TObject*) { XPButtonAllCancelClick(); };
    XPButtonCondition = zqctl::MakeChild<zqctl::TXPButton>(Panel1, 112, 414, 49, 20);
    XPButtonCondition->SetCaption("条件");
    XPButtonCondition->OnClick = [this](vcl::TObject*) { XPButtonConditionClick(); };
    for (zqctl::TXPButton* b : {XPButtonLock, XPButtonRefresh, XPButtonReset,
                                static_cast<zqctl::TXPButton*>(XPButtonAllCancel), XPButtonCondition})
        b->SetColor(vcl::clBtnFace);
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
             Panel1, Label1, Label3, Label4, Label5, LabelBuyOpen, LabelSellOpen, LabelBuyClose, LabelSellClose,
             LabelLong, LabelShort, LabelLongClose, LabelShortClose, LabelLongFPL, LabelShortFPL})
        BindMouseDown(c);
    // The grid keeps 9 pixels above and below, 18 in all. A window too low for that leaves the
    // height unchanged rather than passing on zero or a negative value.
    OnResize = [this](vcl::TObject*) {
        const int h = ClientHeight() - 18;
        if (h > 0) MsgDrawGrid1->SetHeight(h);
        RepaintLadder();
    };
    // The drag cursors of the ladder (the program's cursor images).
    if (vcl::Screen) {
        const char* names[4] = {"CURSOR_HANDCATCH_L", "CURSOR_HANDCATCH_R", "CURSOR_RECYCLE", "CURSOR_CANCEL"};
        // These slot numbers are what DragCursorAt returns, so the two lists must change together.
        // An image that fails to load leaves its slot as it was.
        const int slots[4] = {1, 2, 4, 5};
        for (int i = 0; i < 4; ++i)
            if (win::HCURSOR c = win::LoadCursorA(nullptr, names[i])) vcl::Screen->SetCursors(slots[i], c);
    }
    if (IsStandalone()) SetBorderStyle(vcl::bsSizeable);
    ApplyDesignSize(736, 500);
    // Equal minimum and maximum fix the width; only the height can grow, which shows more of the
    // ladder.
    Constraints.MinWidth = Constraints.MaxWidth = Width();
    Constraints.MinHeight = Height();
    LayoutLadder();
}

// drag_ owns the object, while the drag in progress holds it by plain pointer. The drag therefore
// has to end in the body, before the members are destroyed.
TMouseOrderPanel::~TMouseOrderPanel() {
    // A drag under way ends here as cancelled, before its object goes.
    if (drag_ && vcl::CurrentDragObject() == drag_.get()) vcl::CancelDrag();
}

// ---- small operations -------------------------------------------------------------------------

void TMouseOrderPanel::OnContractLocked() { ShowLockImage(XPButtonLock, 0); }

void TMouseOrderPanel::OnContractUnlocked() { ShowLockImage(XPButtonLock, 1); }

bool TMouseOrderPanel::IsAutoOffset() const { return XPCheckBoxAuto->Checked(); }

char TMouseOrderPanel::GetHedge() const {
    return HedgeOfText(XPComboBoxHedge->Text());
}

// Selects by word, not by index, because the codes and the list order differ: '2' is 套利, which the
// constructor adds third. An unknown code, or a word missing from the list, returns false and
// leaves the selection alone.
bool TMouseOrderPanel::SetHedge(char hedge) {
    const char* word = hedge == '1' ? "投机" : hedge == '2' ? "套利" : hedge == '3' ? "保值" : nullptr;
    if (!word) return false;
    for (int i = 0; i < XPComboBoxHedge->Items()->Count(); ++i)
        if (XPComboBoxHedge->Items()->Strings(i) == word) {
            XPComboBoxHedge->SetItemIndex(i);
            return true;
        }
    return false;
}

int TMouseOrderPanel::GetVolume() const { return PanelVolumeFromText(XPEditVol->Text()); }

// Packs the two boxes into one number: 0 for neither, 1 for FOK, 2 for FAK, 3 for both. The click
// handlers untick the other box, so clicking alone ends in 0, 1 or 2.
int TMouseOrderPanel::GetTimeCondition() const {
    const bool fok = XPCheckBoxFOK->Checked(), fak = XPCheckBoxFAK->Checked();
    return fak ? (fok ? 3 : 2) : (fok ? 1 : 0);
}

void TMouseOrderPanel::ShowContractCode() {
    // Without a tradable contract the box is emptied, so no old code stays on show.
    const CContractInfo* c = CanTrade() ? Mgr().GetTradeContract(contract) : nullptr;
    XPComboBoxContract->SetText(c ? MopField(c->InstrumentID, sizeof c->InstrumentID) : std::string());
}

// A box function set on the manager takes the place of the system message box. HandleAllocated is
// asked first because reading Handle would otherwise create the window.
void TMouseOrderPanel::ShowNotice(const char* text, unsigned icon) {
    OrderPanelMgr& m = Mgr();
    if (m.box) m.box(text, "提示", icon);
    else win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, text, "提示", icon);
}

// The volume never steps below 1: from 1, a step of -1 gives 0 and is lifted back to 1.
void TMouseOrderPanel::StepVolume(int delta) {
    int v = GetVolume() + delta;
    if (v < 1) v = 1;
    XPEditVol->SetText(std::to_string(v));
    if (XPEditVol->Focused() && XPEditVol->HandleAllocated())
        win::SendMessageA(XPEditVol->Handle(), win::EM_SETSEL, 0x7FFF, 0x7FFF);
}

// Picks out the volume messages and still passes each message on to the base class. A step counts
// only when WParam carries the handle of this panel's volume box; for a picked volume, WParam is
// the number itself.
void TMouseOrderPanel::WndProc(vcl::TMessage& m) {
    if (m.Msg == zqctl::UM_EDIT_STEP_UP || m.Msg == zqctl::UM_EDIT_STEP_DOWN) {
        const win::HWND from = reinterpret_cast<win::HWND>(m.WParam);
        if (XPEditVol && XPEditVol->HandleAllocated() && from == XPEditVol->Handle())
            StepVolume(m.Msg == zqctl::UM_EDIT_STEP_UP ? 1 : -1);
    } else if (m.Msg == opforms::UM_VOLUME_PICKED && XPEditVol) {
        XPEditVol->SetText(std::to_string(static_cast<int>(m.WParam)));
    }
    TOrderPanel::WndProc(m);
}

// ---- quote values -----------------------------------------------------------------------------

const REALDATA* TMouseOrderPanel::Real() const {
    // A market of 255 stands for no contract throughout this panel. The name record is required as
    // well, since it holds the scale without which the raw prices mean nothing.
    if (contract.market == 255) return nullptr;
    OrderPanelMgr& m = Mgr();
    return m.GetNameRecord(contract) ? m.GetRealtimeRecord(contract) : nullptr;
}

double TMouseOrderPanel::Scale() const {
    const IDS* ids = contract.market == 255 ? nullptr : Mgr().GetNameRecord(contract);
    return ids ? static_cast<double>(ids->priceScale) : 0.0;
}

// Raw quote prices are integers to be divided by the contract's scale: 35125 with a scale of 10 is
// 3512.5. A result of 0 is read as "no price" by the callers.
double TMouseOrderPanel::QuotePrice(int32_t raw) const {
    const double scale = Scale();
    if (scale <= 0) return 0;  // a scale of 0 gives no prices
    return static_cast<double>(calc::ValueOrZero(raw)) / scale;
}

// ---- the ladder's geometry --------------------------------------------------------------------

TMouseOrderPanel::Limits TMouseOrderPanel::ReadLimits() const {
    // Has three outcomes. Without a quote or a usable tick the defaults of Limits come back; with
    // these but no usable range there is one row and known stays false; otherwise all fields are
    // filled. Check known before using up, down or tick.
    Limits l;
    const REALDATA* real = Real();
    const double tick = contract.market == 255 ? 0 : Mgr().GetPriceTick(contract);
    if (!real || !(tick > 0) || !std::isfinite(tick)) return l;
    l.rows = 1;  // as without limits: one row of price 0
    if (Scale() <= 0) return l;
    const double up = QuotePrice(real->limitUp), down = QuotePrice(real->limitDown);
    // The extra 1 counts both ends: limits of 110 and 90 with a tick of 0.5 give 40 steps and so
    // 41 rows.
    const double n = std::floor((up - down) / tick) + 1.0;
    // Limits in the wrong order give a count below 1. The upper bound also keeps the later cast to
    // int within range.
    if (!std::isfinite(n) || n < 1 || n > kMopMaxLadderRows) return l;
    l.up = up;
    l.down = down;
    l.tick = tick;
    l.rows = static_cast<int>(n);
    l.known = true;
    return l;
}

int TMouseOrderPanel::CountLadderRows() const { return ReadLimits().rows; }

void TMouseOrderPanel::LayoutLadder() {
    for (int c = 0; c < 7; ++c) MsgDrawGrid1->SetColWidths(c, kMopColWidths[c]);
    if (MsgDrawGrid1->LeftCol() != 0) MsgDrawGrid1->SetLeftCol(0);
    const int n = CountLadderRows();
    // With no rows to show, the grid keeps the count it had. Code that centres relies on this
    // count, so the layout has to come before it when the contract changes.
    if (n > 0) MsgDrawGrid1->SetRowCount(n + kFixedRows);
}

// The first row after the fixed ones is the upper limit, and each row below is one tick less: with
// 110 and 0.5, the third price row is 109. Returns 0 where there is no price, so callers must test
// for that before trading on the result.
double TMouseOrderPanel::PriceOfRow(int row) const {
    if (row < kFixedRows || row > MsgDrawGrid1->RowCount() - 1) return 0;
    const Limits l = ReadLimits();
    if (!l.known || row - kFixedRows >= l.rows) return 0;
    return l.up - (row - kFixedRows) * l.tick;
}

int TMouseOrderPanel::RowOfPrice(double price) const {
    const Limits l = ReadLimits();
    if (!l.known || !std::isfinite(price) || price > l.up || price < l.down) return 0;
    // A hair of slack keeps a price on the grid on its own row despite rounding.
    const double steps = std::trunc((l.up - price) / l.tick + 1e-7);
    if (!(steps >= 0) || steps >= l.rows) return 0;
    const int row = static_cast<int>(steps) + kFixedRows;
    // The limits are read afresh but the grid may still have its earlier row count, so the result
    // is held to rows that exist.
    return row > MsgDrawGrid1->RowCount() - 1 ? MsgDrawGrid1->RowCount() - 1 : row;
}

// Adding kFixedRows allows for the fixed rows at the top: the price then lies visible / 2 rows
// below the upper edge of the grid, fixed rows included. Near the upper limit, or for a price
// without a row, the result is held at the first price row.
int TMouseOrderPanel::CentredTopRow(double price, int visible) const {
    const int count = MsgDrawGrid1->RowCount();
    const int r = RowOfPrice(price);
    int top = r + kFixedRows - visible / 2;
    if (top >= count) top = count - visible - 1;
    return top < kFixedRows ? kFixedRows : top;
}

void TMouseOrderPanel::CentreOnPrice(double price) {
    // A price of 0 means there is none, and the ladder then stays where the user left it.
    if (MsgDrawGrid1->RowCount() - kFixedRows <= 0 || price == 0) return;
    int top = CentredTopRow(price, MsgDrawGrid1->VisibleRowCount());
    if (top > MsgDrawGrid1->RowCount() - 1) top = MsgDrawGrid1->RowCount() - 1;
    MsgDrawGrid1->SetTopRow(top);
}

void TMouseOrderPanel::CentreOnLastPrice() {
    // The ladder holds still under a drag: the row under the cursor is the price it drops at.
    if (dragging_) return;
    const double last = GetLastPrice();
    // Holds the row of the last price, not the top row; OnQuote measures from it how far the price
    // has moved. A call during a drag returns before this, so the first quote after the drag can
    // still see the whole distance.
    centredRow_ = RowOfPrice(last);
    CentreOnPrice(last);
}

void TMouseOrderPanel::RepaintLadder() { MsgDrawGrid1->Invalidate(); }

// ---- labels -----------------------------------------------------------------------------------

void TMouseOrderPanel::UpdateWorkingVolume() { workingVolume_ = Mgr().WorkingVolume(contract, GetHedge()); }

void TMouseOrderPanel::UpdateFloatingProfit() {
    // Withdrawn first, so that an early return leaves no old profit marked as current.
    profitValid_ = false;
    const REALDATA* real = Real();
    if (!real || !CanTrade()) return;
    const double last = GetLastPrice();
    if (last == 0) return;
    // The side codes for positions are '2' for long and '3' for short, unlike the '0' and '1' used
    // for order directions.
    const PanelQueries& q = Mgr().Queries();
    longProfit_ = q.GetPositionProfit(contract, '2', GetHedge(), last);
    shortProfit_ = q.GetPositionProfit(contract, '3', GetHedge(), last);
    profitValid_ = true;
}

// The colour is a small code: 1 blue, 2 the red of a rise, 3 the green of a fall, and anything
// else the normal text colour.
void TMouseOrderPanel::SetLabel(vcl::TLabel* label, const std::string& text, int colour) {
    if (!label) return;
    label->SetCaption(text);
    label->Font()->SetColor(colour == 1   ? kMopBlue
                            : colour == 2 ? static_cast<vcl::TColor>(kMopUp)
                            : colour == 3 ? static_cast<vcl::TColor>(kMopDown)
                                          : vcl::clWindowText);
}

void TMouseOrderPanel::UpdateVolumeLabels() {
    char buf[64];
    const uint32_t bits = GetStateBits();
    // A maximum is shown only if a reply has come and no query has failed; otherwise both labels
    // are blank rather than showing an old number.
    if ((bits & kMaxKnownBit) && !(bits & kMaxFailedBit)) {
        std::snprintf(buf, sizeof buf, "可开 <=%d", GetMaxVolume('0'));
        SetLabel(LabelBuyOpen, buf, 0);
        std::snprintf(buf, sizeof buf, "可开 <=%d", GetMaxVolume('1'));
        SetLabel(LabelSellOpen, buf, 0);
    } else {
        SetLabel(LabelBuyOpen, "", 0);
        SetLabel(LabelSellOpen, "", 0);
    }
    if (bits & kCloseKnownBit) {
        // The closing direction is passed, not the position's: the long figure asks for a sell,
        // '1', and the short figure for a buy, '0'.
        SetLabel(LabelLongClose, std::to_string(GetCloseVolume('1', '1')), 0);
        SetLabel(LabelShortClose, std::to_string(GetCloseVolume('0', '1')), 0);
        if (profitValid_) {
            for (int i = 0; i < 2; ++i) {
                const double v = i == 0 ? longProfit_ : shortProfit_;
                // Zero has no sign; other values always carry one. A profit of 1250.5 shows as
                // +1250.50 in red, a loss of 80 as -80.00 in green.
                std::snprintf(buf, sizeof buf, v == 0 ? "%.2f" : "%+.2f", v);
                SetLabel(i == 0 ? LabelLongFPL : LabelShortFPL, buf, v > 0 ? 2 : v < 0 ? 3 : 0);
            }
        }
    } else {
        for (vcl::TLabel* l : {LabelLongClose, LabelShortClose, LabelLongFPL, LabelShortFPL}) SetLabel(l, "", 0);
    }
}

// With false only the two open limits are emptied; with true the position and profit figures go as
// well.
void TMouseOrderPanel::ClearVolumeLabels(bool all) {
    SetLabel(LabelBuyOpen, "", 0);
    SetLabel(LabelSellOpen, "", 0);
    if (!all) return;
    for (vcl::TLabel* l : {LabelLongClose, LabelShortClose, LabelLongFPL, LabelShortFPL}) SetLabel(l, "", 0);
}

void TMouseOrderPanel::UpdateCancelAllCaption() {
    const int n = workingVolume_;
    if (n <= 0) {
        XPButtonAllCancel->SetCaption("全撤     ");
        return;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "全撤(%d)", n);
    std::string caption = buf;
    // Pads the caption so it keeps nearly the same length: 5 gets two blanks, 42 gets one, 100 and
    // above none. The logarithm needs a positive number, which the early return for n <= 0
    // ensures.
    const int blanks = 2 - static_cast<int>(std::floor(std::log10(static_cast<double>(n))));
    if (blanks > 0) caption.append(static_cast<size_t>(blanks), ' ');
    XPButtonAllCancel->SetCaption(caption);
}

// Asks for the largest volume that can be opened at the opposite price; the answer arrives later
// in OnMaxOrderVolume. Without a price the request is marked as deferred, and if the query cannot
// be placed the failed bit blanks the open labels.
void TMouseOrderPanel::RequestMaxVolume(char direction) {
    if (!CanTrade()) {
        ClearStateBits(kMaxKnownBit | kMaxFailedBit);
        return;
    }
    const double p = GetOppositePrice(direction);
    if (p == 0) {
        MarkDeferredRefresh();
        return;
    }
    if (!QueryMaxVolume(direction, GetHedge(), p)) {
        SetStateBits(kMaxFailedBit);
        UpdateVolumeLabels();
    }
}

// ---- the virtual operations -------------------------------------------------------------------

void TMouseOrderPanel::SetContract(TradeHandle c) {
    // A refused contract changes nothing. The order after that counts: the ladder is laid out
    // before anything is centred in it, and RefreshContractInfo selects the hedge that the
    // following calls read.
    if (!AcceptContract(c)) return;
    TakeContract(c);
    LayoutLadder();
    RefreshContractInfo(false);
    ClearLimitBits();
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    RepaintLadder();
    CentreOnLastPrice();
    RequestMaxVolume('0');
    // Tells the other panels last, when this one has settled on the contract. FollowContract makes
    // no such call itself, so it does not start a second round.
    if (CanTrade()) Mgr().BroadcastContract(contract, this);
}

// UpdateWorkingVolume and UpdateFloatingProfit only fill members, which the cancel caption and the
// labels then read, so the updates have to run first. The maximum comes last because its answer is
// not immediate.
void TMouseOrderPanel::RefreshPriceAndVolume() {
    if (!Mgr().IsTradeReady()) return;
    ClearLimitBits();
    RefreshClosableVolumes(GetHedge());
    UpdateWorkingVolume();
    UpdateFloatingProfit();
    UpdateCancelAllCaption();
    UpdateVolumeLabels();
    RepaintLadder();
    CentreOnLastPrice();
    RequestMaxVolume('0');
}

// Refills the hedge list and selects the contract's default before GetHedge is used. keepInputs
// spares only the volume: the hedge choice is reset either way, so a caller that wants another one
// must set it afterwards, as FillOrder does.
void TMouseOrderPanel::RefreshContractInfo(bool keepInputs) {
    FillHedgeCombo(XPComboBoxHedge);
    SelectHedgeItem(XPComboBoxHedge, Mgr().GetDefaultHedge(contract));
    ClearStateBits(kCloseKnownBit);
    RefreshClosableVolumes(GetHedge());
    UpdateWorkingVolume();
    UpdateFloatingProfit();
    UpdateCancelAllCaption();
    RepaintLadder();
    CentreOnLastPrice();
    UpdateFokFak(XPCheckBoxFOK, XPCheckBoxFAK);
    if (!keepInputs) FillDefaultVolume(XPEditVol, '0', '0', GetHedge());
}

void TMouseOrderPanel::ResetInputs() {
    ClearVolumeLabels(false);
    // The time boxes are cleared before the contract is read again, and the ladder is laid out
    // before RefreshPriceAndVolume centres it.
    XPCheckBoxFOK->SetChecked(false);
    XPCheckBoxFAK->SetChecked(false);
    RefreshContractInfo(false);
    LayoutLadder();
    RefreshPriceAndVolume();
}

// Returns 0 if the contract was not taken, 1 if it was taken without a query and 2 if the maximum
// was asked for as well.
int TMouseOrderPanel::FollowContract(TradeHandle c, bool mayQuery) {
    // The lock, or already showing the same contract, holds the panel only while it can trade; a
    // panel that cannot trade still takes the new contract.
    if ((IsContractLocked() || SameHandle(c, contract)) && CanTrade()) return 0;
    if (!AcceptContract(c)) return 0;
    TakeContract(c);
    ShowContractCode();
    LayoutLadder();
    RefreshContractInfo(false);
    ClearLimitBits();
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    RepaintLadder();
    CentreOnLastPrice();
    if (mayQuery && CanTrade()) {
        RequestMaxVolume('0');
        return 2;
    }
    return 1;
}

int TMouseOrderPanel::OnQuote(TradeHandle c, const REALDATA& real) {
    if (!SameHandle(c, contract)) return 1;
    // So few rows suggest that the ladder was laid out before the limits were known; this quote
    // may have brought them.
    if (MsgDrawGrid1->RowCount() < 4) LayoutLadder();
    UpdateFloatingProfit();
    UpdateVolumeLabels();
    RepaintLadder();
    if (XPCheckBoxCenter->Checked()) {
        const int row = RowOfPrice(GetLastPrice());
        // Recentres only after a move of more than 4 rows, so the ladder does not shift under the
        // mouse with each quote: from row 50, a last price on row 54 leaves it alone and one on
        // row 55 moves it.
        if (std::abs(row - centredRow_) > 4) CentreOnLastPrice();
    }
    TOrderPanel::OnQuote(c, real);
    return 0;
}

int TMouseOrderPanel::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) {
    if (!reply) return 1;
    // The user may have changed the hedge while the query was under way; a reply for the earlier
    // choice must not be shown under the new one.
    if (reply->HedgeFlag != GetHedge()) return 2;
    const int r = TOrderPanel::OnMaxOrderVolume(reply);
    if (r != 0) return r;
    // Set only once the base class has accepted the reply, since UpdateVolumeLabels shows the
    // maximum on the strength of this bit.
    SetStateBits(kMaxKnownBit);
    UpdateVolumeLabels();
    return 0;
}

int TMouseOrderPanel::OnPositionChanged(TradeHandle c, bool) {
    // An event without a contract, market 255, counts as meant for all and is taken; one for a
    // different contract is ignored.
    if (!CanTrade() || (c.market != 255 && !SameHandle(c, contract))) return 0;
    ClearStateBits(kCloseKnownBit);
    RefreshClosableVolumes(GetHedge());
    UpdateWorkingVolume();
    UpdateFloatingProfit();
    UpdateCancelAllCaption();
    RepaintLadder();
    UpdateVolumeLabels();
    return 1;
}

int TMouseOrderPanel::OnOrderChanged(const CZorqOrderField& record) {
    // The buffer starts zeroed and at most 32 characters go into its 33, so the code ends in a
    // zero even when the record's field has none.
    char code[33] = {};
    std::memcpy(code, record.InstrumentID, strnlen(record.InstrumentID, 32));
    if (!CanTrade() || !SameHandle(Mgr().FindTradeContract(code), contract)) return 0;
    // An order event also changes the working volume and may change what can be closed, so it
    // takes the same refresh path as a position event.
    OnPositionChanged(contract, false);
    return 1;
}

// Prefills the panel and sends nothing. The offset and direction are ignored, because here the
// clicked column and the position decide them. The hedge is set after RefreshContractInfo, which
// would otherwise put the default back.
int TMouseOrderPanel::FillOrder(TradeHandle c, char, char, char hedge, double refPrice, double price, int volume) {
    TakeContract(c);
    ShowContractCode();
    LayoutLadder();
    RefreshContractInfo(false);
    if (hedge != 0) SetHedge(hedge);
    RepaintLadder();
    if (refPrice != 0) CentreOnPrice(refPrice);
    // Comes second so that the order price wins over the reference price when both are given.
    if (price != 0) CentreOnPrice(price);
    if (volume > 0) XPEditVol->SetText(std::to_string(volume));
    ClearLimitBits();
    RefreshClosableVolumes(GetHedge());
    UpdateVolumeLabels();
    RequestMaxVolume('0');
    return 0;
}

int TMouseOrderPanel::FocusInput() {
    if (HandleAllocated()) {
        const win::HWND f = win::GetFocus();
        // If the focus is already somewhere inside the panel it stays there, so the user's typing
        // is not interrupted.
        if (f && (f == Handle() || win::IsChild(Handle(), f))) return 0;
    }
    // The VCL raises an exception when a hidden or disabled control is given the focus, hence the
    // conditions.
    if (Visible() && shown && XPComboBoxContract->HandleAllocated() && XPComboBoxContract->Visible() &&
        XPComboBoxContract->Enabled() && XPComboBoxContract->CanFocus())
        XPComboBoxContract->SetFocus();
    return 0;
}

// ---- drawing ----------------------------------------------------------------------------------

std::string TMouseOrderPanel::HeaderText(int col) const {
    if (col < 0 || col > 6) return std::string();
    // During a drag the price header reads 取消: releasing there calls off the drag and leaves the
    // orders as they are. It is not the place to cancel orders.
    return col == 3 && dragging_ ? "取消" : kMopHeaders[col];
}

win::COLORREF TMouseOrderPanel::CellColour(int col, int row) const {
    if (row == 0) return kMopHeaderBack;
    if (row == 1) return kMopSummaryBack;
    if (row >= kFixedRows) {
        if (col >= 0 && col <= 2) return kMopBuyBack;
        if (col == 3) {
            const double x = PriceOfRow(row);
            // The test for x > 0 keeps a row without a price from lighting up while the last price
            // is also 0.
            return x > 0 && x == GetLastPrice() ? kMopLastBack : kMopSummaryBack;
        }
        if (col >= 4 && col <= 6) return kMopSellBack;
    }
    return 0x00FFFFFF;
}

// Compares with the previous settlement or the previous close, whichever the contract's category
// puts first, and takes the other if that one is 0. With a settlement of 0, a close of 35000 and a
// scale of 10, the reference is 3500 and 3510 is red. Equal prices, or no data, give black.
win::COLORREF TMouseOrderPanel::PriceColour(double price) const {
    const IDS* ids = contract.market == 255 ? nullptr : Mgr().GetNameRecord(contract);
    const REALDATA* real = Real();
    if (!ids || !real) return 0;
    const int32_t settle = calc::ValueOrZero(real->prevSettlement), close = calc::ValueOrZero(real->prevClose);
    const bool settlementFirst = IsSettlementPriceCategory(ids);
    const int32_t first = settlementFirst ? settle : close, other = settlementFirst ? close : settle;
    const double scale = Scale();
    if (scale <= 0) return 0;
    const double ref = (first != 0 ? first : other) / scale;
    return price > ref ? kMopUp : price < ref ? kMopDown : 0;
}

std::string TMouseOrderPanel::FormatLadderPrice(double price) const {
    if (!CanTrade() || !Real()) return std::string();
    char fmt[16], buf[64];
    // The first call builds the format for the second: two decimals give "%.2f". The doubled
    // percent sign comes out as a single one.
    std::snprintf(fmt, sizeof fmt, "%%.%df", GetPriceDecimals());
    std::snprintf(buf, sizeof buf, fmt, price);
    return buf;
}

bool TMouseOrderPanel::IsBestQuote(double price) const {
    const REALDATA* real = Real();
    if (!real) return false;
    // Ladder prices are computed from the upper limit in ticks and quotes by division, so they are
    // compared with a small tolerance instead of for equality.
    return std::fabs(price - QuotePrice(real->bid[0].price)) < 0.0001 ||
           std::fabs(price - QuotePrice(real->ask[0].price)) < 0.0001;
}

// The sign tells the side: the third bid gives -3, the best ask 1, and 0 means the price is not
// among the ten levels. DrawDepthMarker relies on this sign.
int TMouseOrderPanel::DepthLevelOfPrice(double price) const {
    const REALDATA* real = CanTrade() ? Real() : nullptr;
    if (!real) return 0;
    for (int i = 0; i < 10; ++i) {
        if (std::fabs(QuotePrice(real->bid[i].price) - price) < 0.0001) return -(i + 1);
        if (std::fabs(QuotePrice(real->ask[i].price) - price) < 0.0001) return i + 1;
    }
    return 0;
}

void TMouseOrderPanel::DrawCellText(win::HDC dc, const win::RECT& rect, const std::string& text,
                                    win::COLORREF colour, int halign, int valign, bool bold, const char* face,
                                    int height) {
    if (text.empty()) return;
    win::HFONT font = win::CreateFontA(height, 0, 0, 0, bold ? 700 : 500, 0, 0, 0, win::ANSI_CHARSET, 0, 0, 0, 0, face);
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    const win::COLORREF oldColour = win::SetTextColor(dc, colour);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    win::RECT r{rect.left + 3, rect.top + 1, rect.right - 3, rect.bottom - 1};
    win::UINT flags = win::DT_SINGLELINE | win::DT_NOPREFIX;
    // Both alignments use the same code: 0 is the middle, 2 the far edge, right or bottom, and
    // other values the near edge.
    flags |= halign == 0 ? win::DT_CENTER : halign == 2 ? win::DT_RIGHT : win::DT_LEFT;
    flags |= valign == 0 ? win::DT_VCENTER : valign == 2 ? win::DT_BOTTOM : win::DT_TOP;
    win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
    win::SetBkMode(dc, oldMode);
    win::SetTextColor(dc, oldColour);
    // The old font goes back into the device context first, because GDI does not delete an object
    // that is still selected.
    win::SelectObject(dc, oldFont);
    win::DeleteObject(font);
}

void TMouseOrderPanel::DrawDepthMarker(win::HDC dc, const win::RECT& rect, win::COLORREF colour, int level) const {
    if (level == 0 || level < -10 || level > 10) return;
    const int n = level < 0 ? -level : level;
    const char* text = n == 1 ? (level < 0 ? "买" : "卖") : kMopLevelWords[n];
    win::HFONT font = win::CreateFontA(12, 0, 0, 0, 700, 0, 0, 0, win::ANSI_CHARSET, 0, 0, 0, 0, "宋体");
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, colour);
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    // The empty brush keeps the rounded box from painting over the text inside it.
    win::HGDIOBJ oldBrush = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
    const win::COLORREF oldColour = win::SetTextColor(dc, colour);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Bids are marked at the left edge and asks at the right, 6 pixels in. In a cell 138 wide, an
    // ask marker 12 wide starts at 138 - 12 - 6 = 120. The frame is then drawn 3 pixels outside
    // the text on each side.
    const int x = rect.left + (level < 0 ? 6 : w - size.cx - 6);
    const int y = rect.top + (h - size.cy) / 2;
    win::TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
    win::RoundRect(dc, x - 3, y - 3, x + size.cx + 3, y + size.cy + 3, 5, 5);
    win::SetBkMode(dc, oldMode);
    win::SetTextColor(dc, oldColour);
    win::SelectObject(dc, oldBrush);
    win::SelectObject(dc, oldPen);
    win::SelectObject(dc, oldFont);
    win::DeleteObject(pen);
    win::DeleteObject(font);
}

// Gives the x where the bid part ends, or -1 if there is no width or no volume, which also avoids
// dividing by zero. With left 100, width 138, 300 bid and 100 asked, the part is 138 * 300 / 400 =
// 103 after truncation and the split is at 203.
int TMouseOrderPanel::DepthBarSplit(int left, int width, uint64_t bids, uint64_t asks) {
    if (width <= 0 || bids + asks == 0) return -1;
    const uint64_t part = static_cast<uint64_t>(width) * bids / (bids + asks);
    return left + static_cast<int>(part > static_cast<uint64_t>(width) ? width : part);
}

void TMouseOrderPanel::DrawDepthBar(win::HDC dc, const win::RECT& rect) const {
    const REALDATA* real = CanTrade() ? Real() : nullptr;
    if (!real) return;
    uint64_t a = 0, b = 0;
    for (int i = 0; i < 10; ++i) {
        a += real->bid[i].volume;
        b += real->ask[i].volume;
    }
    const int split = DepthBarSplit(rect.left, rect.right - rect.left, a, b);
    if (split < 0) return;
    // The bar leaves 5 pixels free above and below; in a row too low for that nothing is drawn.
    const int top = rect.top + 5, bottom = rect.bottom - 5;
    if (bottom <= top) return;
    win::HBRUSH red = win::CreateSolidBrush(kMopUp), green = win::CreateSolidBrush(kMopDown);
    win::RECT r1{rect.left, top, split, bottom}, r2{split, top, rect.right, bottom};
    if (split > rect.left) win::FillRect(dc, &r1, red);
    if (rect.right > split) win::FillRect(dc, &r2, green);
    win::DeleteObject(red);
    win::DeleteObject(green);
}

namespace {
std::string MopCount(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
    return buf;
}
}  // namespace

// Columns 0 to 2 belong to the buy side and 4 to 6 to the sell side. Positions read as
// closable/total, so 3/5 means that 3 of 5 lots can be closed now. Zero totals stay blank, and
// column 3 has no text because PaintCell draws the depth bar there.
std::string TMouseOrderPanel::SummaryCellText(int col) const {
    if (!CanTrade() || contract.market == 255 || !Mgr().GetNameRecord(contract)) return std::string();
    OrderPanelMgr& m = Mgr();
    const char side = col <= 2 ? '0' : '1';
    const char hedge = GetHedge();
    char buf[48];
    if (col == 0 || col == 6) {
        const int total = m.PositionVolume(contract, side, hedge);
        if (total <= 0) return std::string();
        std::snprintf(buf, sizeof buf, "%d/%d", m.ClosableVolumeBySide(contract, side, hedge), total);
        return buf;
    }
    if (col == 1 || col == 5) {
        const int w = m.WorkingVolumeBySide(contract, side, hedge);
        return w > 0 ? std::to_string(w) : std::string();
    }
    if (col == 2 || col == 4) {
        const REALDATA* real = Real();
        if (!real) return std::string();
        uint64_t sum = 0;
        for (int i = 0; i < 10; ++i) sum += col == 2 ? real->bid[i].volume : real->ask[i].volume;
        return MopCount(sum);
    }
    return std::string();
}

// The same closable/total form as in the summary row, but only for the part of the position that
// belongs to this price.
std::string TMouseOrderPanel::PositionText(char side, double price) const {
    if (!CanTrade()) return std::string();
    OrderPanelMgr& m = Mgr();
    const int total = m.PositionVolumeAtPrice(contract, side, GetHedge(), price, nullptr);
    if (total <= 0) return std::string();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d/%d", m.ClosableVolumeAtPrice(contract, side, GetHedge(), price, nullptr), total);
    return buf;
}

std::string TMouseOrderPanel::WorkingVolumeText(char side, double price) const {
    if (!CanTrade()) return std::string();
    const int w = Mgr().WorkingVolumeAtPrice(contract, side, GetHedge(), price);
    return w > 0 ? std::to_string(w) : std::string();
}

// Each side looks only at its own ten levels; a price that is not among them leaves the cell
// blank.
std::string TMouseOrderPanel::DepthVolumeText(char side, double price) const {
    const REALDATA* real = CanTrade() ? Real() : nullptr;
    if (!real) return std::string();
    for (int i = 0; i < 10; ++i) {
        if (side == '0' && std::fabs(QuotePrice(real->bid[i].price) - price) < 0.0001)
            return MopCount(real->bid[i].volume);
        if (side == '1' && std::fabs(QuotePrice(real->ask[i].price) - price) < 0.0001)
            return MopCount(real->ask[i].volume);
    }
    return std::string();
}

void TMouseOrderPanel::MsgDrawGrid1DrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState) {
    vcl::TCanvas* canvas = MsgDrawGrid1->Canvas();
    if (!canvas) return;
    PaintCell(canvas->Handle(), col, row, static_cast<win::RECT>(rect));
}

void TMouseOrderPanel::PaintCell(win::HDC dc, int col, int row, const win::RECT& rect) {
    if (!dc) return;
    const win::COLORREF back = CellColour(col, row);
    win::HBRUSH brush = win::CreateSolidBrush(back);
    win::FillRect(dc, &rect, brush);
    win::DeleteObject(brush);
    win::SetBkColor(dc, back);
    if (row == 0) {
        DrawCellText(dc, rect, HeaderText(col), 0, 0, 0, true, "宋体", 14);
        return;
    }
    if (row == 1) {
        if (col == 3) DrawDepthBar(dc, rect);
        else DrawCellText(dc, rect, SummaryCellText(col), 0, 0, 0, false, "Arial", 16);
        return;
    }
    const double x = PriceOfRow(row);
    switch (col) {
        case 0: DrawCellText(dc, rect, PositionText('0', x), 0, 0, 0, false, "Arial", 16); break;
        case 1: DrawCellText(dc, rect, WorkingVolumeText('0', x), 0, 0, 0, false, "Arial", 16); break;
        case 2: DrawCellText(dc, rect, DepthVolumeText('0', x), kMopDepthText, 0, 0, false, "Arial", 16); break;
        case 3: {
            // A row without a price gets its background only, so no "0" and no marker appear in
            // it.
            if (x == 0) break;
            const win::COLORREF colour = PriceColour(x);
            const bool best = IsBestQuote(x);
            DrawCellText(dc, rect, FormatLadderPrice(x), colour, 0, 0, best, "Arial", best ? 20 : 17);
            DrawDepthMarker(dc, rect, colour, DepthLevelOfPrice(x));
            break;
        }
        case 4: DrawCellText(dc, rect, DepthVolumeText('1', x), kMopDepthText, 0, 0, false, "Arial", 16); break;
        case 5: DrawCellText(dc, rect, WorkingVolumeText('1', x), 0, 0, 0, false, "Arial", 16); break;
        case 6: DrawCellText(dc, rect, PositionText('1', x), 0, 0, 0, false, "Arial", 16); break;
        default: break;
    }
}

// ---- trading ----------------------------------------------------------------------------------

char TMouseOrderPanel::AutoOffset(char direction) const { return GetCloseVolume(direction, '1') > 0 ? '1' : '0'; }

// The one path by which this panel sends orders: it checks, picks the offset, splits, asks and
// checks again before sending. closeOnly means that no part may open a position, even if less than
// the asked volume goes out.
void TMouseOrderPanel::SendAtPriceImpl(char d, double price, int volume, bool closeOnly) {
    // The confirmation box lets messages through while it is open, so a second double click could
    // arrive here; sending_ and Busy turn it away.
    if (!CanTrade() || sending_ || Busy()) return;
    OrderPanelMgr& m = Mgr();
    const win::HWND owner = HandleAllocated() ? Handle() : nullptr;
    // A price that is not there never becomes a market order.
    if (!(price > 0.0001) || !std::isfinite(price)) {
        ShowNotice(kNoPriceText, win::MB_ICONWARNING);
        return;
    }
    if (const int code = m.CheckOrder(contract, price, volume)) {
        m.ShowCheckError(owner, code);
        return;
    }
    const CContractInfo* info = m.GetTradeContract(contract);
    if (!info) return;
    const char hedge = GetHedge();
    const int time = GetTimeCondition();
    // AutoOffset and the split below both read the closable volumes, so these are brought up to
    // date first.
    RefreshClosableVolumes(hedge);
    const char offset = AutoOffset(d);
    // The parts are fixed here: what is confirmed is what goes out.
    std::vector<SplitPart> parts;
    if (offset == '0') {
        // With nothing to close, a closeOnly request adds no part and ends at the empty check
        // below.
        if (!closeOnly) parts.push_back({'0', volume});
    } else {
        for (const SplitPart& p : SplitAutoOrder(volume, GetCloseVolume(d, '1'), GetCloseVolume(d, '3')))
            if (p.volume > 0 && !(closeOnly && p.offset == '0')) parts.push_back(p);
    }
    if (parts.empty()) return;
    if (RefuseUncarriedVolume(volume, LargestPart(parts), false)) return;
    // Remembered because the panel may move to another contract while the box is open; the answer
    // holds only for the contract named in it.
    const TradeHandle clicked = contract;
    sending_ = true;
    if (m.ReadAccountSetting("Config", "ExpressOrder", 0) == 0) {
        const std::string code = MopField(info->InstrumentID, sizeof info->InstrumentID);
        // One offset word for the whole volume (开仓, or 平仓 for any close), the hedge after the break.
        int sent = 0;
        // The box states what will really go out, the sum of the parts, which can be less than the
        // asked volume once an opening part has been dropped.
        for (const SplitPart& p : parts) sent += p.volume;
        char text[256];
        std::snprintf(text, sizeof text, "%s %s %s %d手 价格: %.3f\r\n\r\n%s, 确认吗？", code.c_str(),
                      OrderPanelMgr::GetDirectionWord(d), OrderPanelMgr::GetOffsetWord(offset == '0' ? '0' : '1'), sent,
                      price, OrderPanelMgr::GetHedgeWord(hedge));
        BeginBusy();
        const int answer = ConfirmBox("快鼠点价下单确认", "下单提示", text, win::MB_ICONEXCLAMATION, 0);
        const bool closing = EndBusy();
        // Sends only on answer 1, and only if the panel is not closing, still shows the same
        // contract and can still trade. Each way out from here must clear sending_, or the panel
        // would refuse all later orders.
        if (answer != 1 || closing || !SameHandle(contract, clicked) || !CanTrade()) {
            sending_ = false;
            return;
        }
        // The box may have stayed open for a while, so the price and volume are checked again
        // against the present state.
        if (const int again = m.CheckOrder(contract, price, volume)) {
            sending_ = false;
            m.ShowCheckError(owner, again);
            return;
        }
    }
    BeginBusy();
    lastSent.clear();
    for (const SplitPart& p : parts) {
        m.SendOrder(contract, d, p.offset, hedge, price, p.volume, time);
        lastSent.push_back(p);
    }
    sending_ = false;
    // A true result means the panel is closing, as after the box above, so no further refresh is
    // started.
    if (EndBusy()) return;
    // After a close, and unless the ResetToOpen setting is 0, the contract data is read again;
    // passing true keeps the volume the user typed.
    if (offset != '0' && m.ReadAccountSetting("Script", "ResetToOpen", 1) != 0) RefreshContractInfo(true);
}

void TMouseOrderPanel::ClosePositionsAtPrice(char side, double price) {
    if (!CanTrade()) return;
    // Only what can be closed: the frozen part is never opened on the other side.
    const int c = Mgr().ClosableVolumeAtPrice(contract, side, GetHedge(), price, nullptr);
    if (c <= 0) return;
    // A position is closed by an order in the other direction. The row's price only selects which
    // part of the position to close; the order itself goes out at the current opposite price.
    const char d = OppositeDirection(side);
    SendAtPriceImpl(d, GetOppositePrice(d), c, true);
}

// Closes the closable volume of a whole side, at the current opposite price and with closeOnly
// set, as for a single row.
void TMouseOrderPanel::CloseAllPositions(char side) {
    if (!CanTrade()) return;
    const int c = Mgr().ClosableVolumeBySide(contract, side, GetHedge());
    if (c <= 0) return;
    const char d = OppositeDirection(side);
    SendAtPriceImpl(d, GetOppositePrice(d), c, true);
}

// Row 1 acts on a whole side, the price rows on their own price. Outer columns close positions,
// columns 1 and 5 cancel orders, 2 and 4 send a buy or a sell, and the price column does nothing.
void TMouseOrderPanel::LadderDblClick(int col, int row) {
    if (!CanTrade() || sending_ || Busy() || dragging_) return;
    OrderPanelMgr& m = Mgr();
    const char hedge = GetHedge();
    if (row == 1) {
        switch (col) {
            case 0: CloseAllPositions('0'); break;
            case 1: m.CancelOrdersBySide(contract, '0', hedge); break;
            case 5: m.CancelOrdersBySide(contract, '1', hedge); break;
            case 6: CloseAllPositions('1'); break;
            default: break;
        }
        return;
    }
    if (row < kFixedRows) return;
    const double x = PriceOfRow(row);
    if (!(x > 0)) return;  // a ladder laid out before any limit is known
    switch (col) {
        case 0: ClosePositionsAtPrice('0', x); break;
        case 1: m.CancelOrdersAtPrice(contract, '0', hedge, x); break;
        case 2: SendAtPrice('0', x, GetVolume()); break;
        case 4: SendAtPrice('1', x, GetVolume()); break;
        case 5: m.CancelOrdersAtPrice(contract, '1', hedge, x); break;
        case 6: ClosePositionsAtPrice('1', x); break;
        default: break;
    }
}

void TMouseOrderPanel::MsgDrawGrid1DblClick(vcl::TObject*) {
    // The event carries no position, so the cell is worked out from the cursor. A cell of -1,
    // outside the grid, is ignored.
    win::POINT p{};
    win::GetCursorPos(&p);
    const vcl::TPoint g = MsgDrawGrid1->ScreenToClient(vcl::TPoint(p.x, p.y));
    int c = -1, r = -1;
    MsgDrawGrid1->MouseToCell(g.x, g.y, c, r);
    if (c >= 0 && r >= 0) LadderDblClick(c, r);
}

void TMouseOrderPanel::XPButtonAllCancelClick() {
    Mgr().CancelContractOrders(contract, GetHedge());
    UpdateWorkingVolume();
    UpdateCancelAllCaption();
}

void TMouseOrderPanel::XPButtonConditionClick() {
    if (!CanTrade()) return;
    // The panel must have a price that fits the tick before a condition order is opened; the order
    // is then prefilled with the last price.
    if (!IsPriceOnTick(GetOppositePrice('0'))) {
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, "价格不合规", "警告", win::MB_ICONWARNING);
        return;
    }
    const std::string price = MopTrim(FormatPrice(GetLastPrice(), GetPriceDecimals()));
    Mgr().NewConditionOrder(contract, '0', '0', price.c_str(), GetVolume());
}

// ---- dragging ---------------------------------------------------------------------------------

bool TMouseOrderPanel::LadderPressStartsDrag(int col, int row) const {
    // Only the two working-order columns can be dragged, and only from a cell that has working
    // orders. Other presses stay with the grid as ordinary clicks.
    if (!CanTrade() || (col != 1 && col != 5) || row < 1) return false;
    const char d = col == 1 ? '0' : '1';
    OrderPanelMgr& m = Mgr();
    if (row == 1) return m.WorkingVolumeBySide(contract, d, GetHedge()) > 0;
    const double x = PriceOfRow(row);
    return x > 0 && m.WorkingVolumeAtPrice(contract, d, GetHedge(), x) > 0;
}

void TMouseOrderPanel::MsgDrawGrid1LButtonDown(vcl::TObject*, int x, int y, bool* handled) {
    int c = -1, r = -1;
    // x and y arrive as unsigned words.
    MsgDrawGrid1->MouseToCell(static_cast<int16_t>(x), static_cast<int16_t>(y), c, r);
    if (!LadderPressStartsDrag(c, r) || Busy() || sending_) {
        if (handled) *handled = false;
        return;
    }
    BeginLadderDrag(c, r);
}

void TMouseOrderPanel::BeginLadderDrag(int col, int row) {
    if (vcl::CurrentDragObject()) return;
    // The cell is stored before BeginDrag, because an immediate start raises OnStartDrag, which
    // copies it into dragCol_ and dragRow_.
    pressCol_ = col;
    pressRow_ = row;
    MsgDrawGrid1->BeginDrag(true);
}

void TMouseOrderPanel::MsgDrawGrid1StartDrag(vcl::TObject*, vcl::TDragObject*& object) {
    // The panel keeps ownership and hands out a plain pointer. Replacing drag_ also destroys the
    // object of the previous drag, and the new one starts unhandled.
    drag_ = std::make_unique<MOP_DragObject>(this);
    object = drag_.get();
    dragCol_ = pressCol_;
    dragRow_ = pressRow_;
    // With no press recorded, the starting cell is taken from the cursor's position.
    if (dragCol_ < 0) {
        win::POINT p{};
        win::GetCursorPos(&p);
        const vcl::TPoint g = MsgDrawGrid1->ScreenToClient(vcl::TPoint(p.x, p.y));
        MsgDrawGrid1->MouseToCell(g.x, g.y, dragCol_, dragRow_);
    }
    dragging_ = true;
    RepaintLadder();
}

// Buy orders may be dropped on columns 0 to 3 and sell orders on 3 to 6, on a price row, or on row
// 1 if the drag began there. The fixed cells of the price column also accept, so that a release
// there counts as taken and cancels no orders.
bool TMouseOrderPanel::AcceptsDropAt(int c, int r) const {
    if (!dragging_ || c < 0 || r < 0) return false;
    const bool rowOk = r >= kFixedRows || (r == dragRow_ && r == 1);
    if (dragCol_ == 1 && c <= 3 && rowOk) return true;
    if (dragCol_ == 5 && c >= 3 && rowOk) return true;
    return c == 3 && r < kFixedRows;
}

// Returns 1 when the orders of one price were moved, 2 when a whole side was moved and 0 when
// nothing was done. Dragging from the 109 row in column 1 to the 108.5 row in column 2 moves the
// buy orders at 109 to 108.5.
int TMouseOrderPanel::DropOnCell(int c, int r) {
    if (!dragging_ || !CanTrade() || (dragCol_ != 1 && dragCol_ != 5)) return 0;
    const char d = dragCol_ == 1 ? '0' : '1';
    if (c == 3 && r < 1) return 0;
    const bool ownHalf = (dragCol_ == 1 && c >= 0 && c <= 3) || (dragCol_ == 5 && c >= 3);
    if (!ownHalf || r < kFixedRows) return 0;
    const double to = PriceOfRow(r);
    if (!(to > 0)) return 0;
    OrderPanelMgr& m = Mgr();
    // A drop on the starting row would move orders to the price they already have, so it falls
    // through and returns 0.
    if (dragRow_ >= kFixedRows && r != dragRow_) {
        const double from = PriceOfRow(dragRow_);
        if (!(from > 0)) return 0;
        m.MoveOrdersAtPrice(contract, d, GetHedge(), from, to);
        return 1;
    }
    if (dragRow_ == 1) {
        m.MoveOrdersBySide(contract, d, GetHedge(), to);
        return 2;
    }
    return 0;
}

vcl::TCursor TMouseOrderPanel::DragCursorAt(bool accepted, int x, int y) const {
    const int w = MsgDrawGrid1->ClientWidth(), h = MsgDrawGrid1->ClientHeight();
    int c = -1, r = -1, ignore = -1;
    // Column and row are found separately, each along one edge of the grid, so a cursor slightly
    // above the grid still has a column.
    if (x >= 0 && x < w) MsgDrawGrid1->MouseToCell(x, 0, c, ignore);
    if (y >= 0 && y < h) MsgDrawGrid1->MouseToCell(0, y, ignore, r);
    if (c == 3 && r < kFixedRows && y >= -2) return 5;
    if (!accepted) return 4;
    // The same row rule as in AcceptsDropAt; the two must agree, or the cursor would promise
    // something other than what the drop does.
    const bool rowOk = r >= kFixedRows || (r == dragRow_ && r == 1);
    if (rowOk && r >= 0 && c >= 0) {
        if (dragCol_ == 1 && c <= 3) return 1;
        if (dragCol_ == 5 && c >= 3) return 2;
    }
    return vcl::crHourGlass;
}

// Deals with a release that no cell accepted: the dragged orders are cancelled, at one price or
// for the whole side if the drag began in row 1. dragging_ is cleared first, so the header returns
// to its usual word and centring works again.
void TMouseOrderPanel::DragFinished(MOP_DragObject* object, bool accepted, bool cancelling, int gx, int gy) {
    const bool wasDragging = dragging_;
    dragging_ = false;
    RepaintLadder();
    // Ended by Esc, a lost capture or a cancel: nothing moves and nothing is cancelled; a drop
    // already acted on is not acted on again.
    if (!wasDragging || cancelling || accepted || (object && object->handled)) return;
    if (object) object->handled = true;
    if (!CanTrade() || (dragCol_ != 1 && dragCol_ != 5)) return;
    // The price is read again from the row; without one there is nothing to tell which orders were
    // meant. Row 1 needs no price.
    if (dragRow_ != 1 && !(PriceOfRow(dragRow_) > 0)) return;
    int c = -1, r = -1;
    const int w = MsgDrawGrid1->ClientWidth(), h = MsgDrawGrid1->ClientHeight();
    // A point outside the grid leaves the cell at -1, which differs from the starting cell, so
    // dragging orders out of the ladder cancels them.
    if (gx >= 0 && gy >= 0 && gx < w && gy < h) MsgDrawGrid1->MouseToCell(gx, gy, c, r);
    if (c == dragCol_ && r == dragRow_) return;
    // A negative key state means that the button is still held down.
    if (win::GetKeyState(win::VK_LBUTTON) < 0) return;  // only after the left button's release
    const char d = dragCol_ == 1 ? '0' : '1';
    if (dragRow_ == 1) Mgr().CancelOrdersBySide(contract, d, GetHedge());
    else Mgr().CancelOrdersAtPrice(contract, d, GetHedge(), PriceOfRow(dragRow_));
}
