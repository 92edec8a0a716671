/*
 * Builds and runs the common part of a chart view: its side panel, popup menu, command strip,
 * cross-hair and embedded order panel. The constructor creates the panels and menu, and Activate
 * later adds the strip, the resize and paint handlers and the drop target. From then on pushed
 * quotes enter through UpdateQuote and window messages through WndProc, while the menu commands
 * mostly post a request to the page. ReleaseBase gives up subscriptions, drop target and memory,
 * and is reached from both FormClose and the destructor. Positions, drag state and unit data are
 * plain members that the chart subclasses share.
 */
#include "charts/view/drawview.h"

#include <algorithm>
#include <cstring>

#include "controls/menuitems.h"
#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "charts/view/chartmain.h"
#include "charts/view/drawdrop.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "orderpanels/orderpanelmgr.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/reportdrop.h"
#include "win/ole.h"
#include "views/report.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

int32_t ChartShowEmbeddedOrderPanel = 1;

namespace {

// Selects defui.ini in ConfigureMgr::GetInt for the settings read below.
constexpr uint8_t kDrawViewDefUi = 6;

// A function-local static is built on first use, so a maker can be installed whatever the order of
// static initialisation. An empty maker tests false in the constructor.
ChartOrderPanelMaker& DvOrderPanelMaker() {
    static ChartOrderPanelMaker maker;
    return maker;
}

// Measures in the given font and puts the old one back. With a null font the width is that of the
// font already selected in dc.
int DrawViewTextWidth(win::HDC dc, win::HFONT font, const char* text) {
    win::HGDIOBJ old = font ? win::SelectObject(dc, font) : nullptr;
    win::SIZE s{0, 0};
    win::GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
    if (old) win::SelectObject(dc, old);
    return s.cx;
}

}  // namespace

// The four agent members are references, bound here for good to the caller's slots or to
// ownSlots_. Slots handed in must stay alive until ReleaseBase has run, because it writes -1
// through three of them.
TDrawView::TDrawView(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                     PaneNode* place, int kind, AgentSlots slots)
    : TChildView(owningPage, attr, data, hist, place),
      TicksAgent(slots.ticks ? *slots.ticks : ownSlots_[0]),
      TickDetailAgent(slots.tickDetail ? *slots.tickDetail : ownSlots_[1]),
      TrendAgent(slots.trend ? *slots.trend : ownSlots_[2]),
      BigVol(slots.bigVol ? *slots.bigVol : ownSlots_[3]) {
    // Only the ticks slot decides. When it is missing, the three agents are set to -1 further
    // down, whatever the other slots were bound to.
    const bool own = slots.ticks == nullptr;
    // The attributes first: the paging list moves from the record to the view.
    InitAttributes(attr, kind);
    ClampViewAttr(viewAttr);
    ChartMainWindow* main = GetChartMainWindow();
    // The embedded panel is wanted only while the setting is on and the main window shows no trade
    // frame.
    ShowOrderPanel = ChartShowEmbeddedOrderPanel != 0 && !(main && main->TradeFrameVisible());
    // Room for 1024 indices. A failed allocation leaves the capacity at 0, so pointer and capacity
    // have to be kept in step.
    TickIndex = static_cast<int32_t*>(GuardedAllocBytes(1024 * sizeof(int32_t)));
    TickIndexCapacity = TickIndex ? 1024 : 0;
    ReadBigVol();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    VolLimit = cfg->GetInt(kDrawViewDefUi, "PVStatistic", "VolLimit", 0);
    TimeLimit = cfg->GetInt(kDrawViewDefUi, "PVStatistic", "TimeLimit", 0);
    TimeParam1 = cfg->GetInt(kDrawViewDefUi, "PVStatistic", "TimeParam1", 0);
    TimeParam2 = cfg->GetInt(kDrawViewDefUi, "PVStatistic", "TimeParam2", 0);

    OnClose = vcl::Method(this, &TDrawView::FormClose);
    // Both stay unbound until Activate: FormResize uses Panel1 and N5 without null checks, and
    // neither exists yet.
    OnResize = nullptr;
    OnPaint = nullptr;
    OnMouseMove = vcl::Method(this, &TDrawView::FormMouseMove);
    SetColor(vcl::TColor(0));

    viewAttr.LoadProperty();
    LoadDetailItems(viewAttr.contract.ToStk(), viewAttr.detailItems, false);

    Panel1 = new vcl::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBevelOuter(vcl::bvNone);
    Panel1->SetBevelInner(vcl::bvNone);
    Panel1->SetCaption("");
    Panel1->SetAlign((viewAttr.property & ViewProperty::kInfoLeft) ? vcl::alLeft : vcl::alRight);
    Panel1->OnClick = vcl::Method(this, &TDrawView::Panel1Click);
    Panel1->OnResize = vcl::Method(this, &TDrawView::Panel1Resize);
    // The pane remembers whether the panel was shown. Without pane data it starts hidden.
    Panel1->SetVisible(paneData && paneData->infoPanelShown != 0);

    BuildSidePanel();
    BuildMenu();
    // The check mark copies the panel's state once. Afterwards it holds the user's choice, while
    // FormResize may hide the panel for lack of room without changing the mark.
    N5->SetChecked(Panel1->Visible());
    if (const ChartOrderPanelMaker& make = DvOrderPanelMaker()) {
        // The maker takes the view's window as host, so the window is created first if it does not
        // exist yet.
        if (!HandleAllocated()) HandleNeeded();
        OrderPanel = make(MyOrderPanelBox, HandleAllocated() ? Handle() : nullptr);
        if (OrderPanel) {
            OrderPanel->ResetInputs();
            OrderPanel->shown = true;
            FillEmbeddedOrderPanel(viewAttr.contract.ToStk());
        }
    }
    LayoutEmbeddedOrderPanel();
    // A shared system cursor, which is why ReleaseBase does not destroy it.
    HandCursor = win::LoadCursorA(nullptr, win::IDC_HAND);
    if (HandleAllocated()) GetClientRect(Handle(), &CrossRect);
    if (own) TicksAgent = TickDetailAgent = TrendAgent = -1;
    // Runs after BuildSidePanel because it colours the grids and sets the panel's width. CmdBox is
    // still null here, and Activate colours it when it is made.
    TDrawView::ApplyColors();
    DragOrderNo = -1;
    CollectRelatedOptions();
    BuildInfoTabs(true);
    ApplyTabChoice(0);
}

// Covers a view deleted without being closed. After FormClose the closed_ test makes this call do
// nothing.
TDrawView::~TDrawView() { ReleaseBase(); }

// Takes effect for views constructed afterwards. Existing views keep the panel they have, or none.
void SetChartOrderPanelMaker(ChartOrderPanelMaker maker) { DvOrderPanelMaker() = std::move(maker); }

// The panel dies with its box, or with the trade session that keeps every panel: a panel the
// manager no longer knows is not touched.
static bool DvPanelAlive(OrderPanel* p) {
    // A null pointer or a missing manager both leave m null and count as not alive. The lookup
    // uses the address only.
    OrderPanelMgr* m = p ? OrderPanelMgr::PeekInstance() : nullptr;
    return m && m->Panels().count(p) != 0;
}

void TDrawView::LayoutEmbeddedOrderPanel() {
    // The pointer is dropped before the layout, so that Panel1Resize finds null instead of a panel
    // that is gone.
    if (!DvPanelAlive(OrderPanel)) OrderPanel = nullptr;
    if (Panel1) Panel1Resize(Panel1);
}

// Hands over the contract's three indices as a trade handle. Callers that only switch the contract
// leave the price at 0.
void TDrawView::FillEmbeddedOrderPanel(const STKPTR& c, double price) {
    if (!DvPanelAlive(OrderPanel)) OrderPanel = nullptr;
    if (OrderPanel)
        OrderPanel->FillOrder(TradeHandle{c.marketIndex, c.categoryIndex, c.contractIndex}, 0, 0, 0, 0, price, 0);
}

void TDrawView::ReadBigVol() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // 0 means no big-order threshold. With BVEnabled 0 and BigVol 50 the result is 0; with
    // BVEnabled 1 and BigVol -5 the next line also makes it 0. The value goes through the
    // reference, so a subclass's own slot receives it.
    BigVol = cfg->GetInt(kDrawViewDefUi, "UI", "BVEnabled", 0) != 0 ? cfg->GetInt(kDrawViewDefUi, "UI", "BigVol", 0) : 0;
    if (BigVol < 0) BigVol = 0;
}

void TDrawView::BuildMenu() {
    PopupMenu1 = new vcl::TPopupMenu(this);
    // The menu does not open by itself on a right click; it has to be popped up by code.
    PopupMenu1->AutoPopup = false;
    PopupMenu1->OnPopup = vcl::Method(this, &TDrawView::PopupMenu1Popup);
    vcl::TMenuItem* root = PopupMenu1->Items();
    Back = AddMenuItem(this, root, "后退          ESC", vcl::Method(this, &TDrawView::BackClick));
    Changeform = AddMenuItem(this, root, "变换画面(&G)");
    Repfm = AddMenuItem(this, Changeform, "报价画面(&P)", vcl::Method(this, &TDrawView::RepfmClick));
    TstlReptfm1 = AddMenuItem(this, Changeform, "期权报价(&O)", vcl::Method(this, &TDrawView::TstlReptfmClick));
    Tickfm = AddMenuItem(this, Changeform, "闪电图        0", vcl::Method(this, &TDrawView::TickfmClick));
    Minfm = AddMenuItem(this, Changeform, "分时图(&M)", vcl::Method(this, &TDrawView::MinfmClick));
    Minfm->Tag = 1;
    Keckfm = AddMenuItem(this, Changeform, "K线图         F5", vcl::Method(this, &TDrawView::KeckfmClick));
    Newsfm = AddMenuItem(this, Changeform, "新闻资讯      F9", vcl::Method(this, &TDrawView::NewsfmClick));
    AddMenuItem(this, root, "-");
    Detailfm = AddMenuItem(this, root, "成交报表      F1", vcl::Method(this, &TDrawView::DetailfmClick));
    Barfm = AddMenuItem(this, root, "价量分布      F2", vcl::Method(this, &TDrawView::BarfmClick));
    N2 = AddMenuItem(this, root, "变更商品(&T)", vcl::Method(this, &TDrawView::N2Click));
    AddBk = AddMenuItem(this, root, "加入自选      Ctrl+Z");
    A2 = AddMenuItem(this, root, "加入预警(&A)", vcl::Method(this, &TDrawView::A2Click));
    AddMenuItem(this, root, "-");
    Nanaly = AddMenuItem(this, root, "技术分析(&R)");
    N3 = AddMenuItem(this, Nanaly, "变更参数(&P)");
    N3->SetEnabled(false);
    N6 = AddMenuItem(this, root, "视图组合(&N)");
    const char* combos[] = {"一图组合(&1)", "二图组合(&2)", "三图组合(&3)", "四图组合(&4)"};
    // Addresses of the members, in the same order as the captions, so the loop can store each new
    // item in its own field. The shared group index makes the four exclude one another when
    // checked.
    vcl::TMenuItem** slots[] = {&N7, &N8, &N9, &N10};
    for (int i = 0; i < 4; ++i) {
        *slots[i] = AddMenuItem(this, N6, combos[i]);
        (*slots[i])->SetRadioItem(true);
        (*slots[i])->SetGroupIndex(1);
    }
    N9->SetChecked(true);
    AddMenuItem(this, root, "-");
    N5 = AddMenuItem(this, root, "信息窗口      Ctrl+L", vcl::Method(this, &TDrawView::N5Click));
    dadantiqu = AddMenuItem(this, root, "大单提取(&F)", vcl::Method(this, &TDrawView::dadantiquClick));
    AddMenuItem(this, root, "-");
    NSync = AddMenuItem(this, root, "联动(&S)", vcl::Method(this, &TDrawView::NSyncClick));
    prt = AddMenuItem(this, root, "打印(&P)", vcl::Method(this, &TDrawView::prtClick));
    prt->SetVisible(false);
    NProperty = AddMenuItem(this, root, "属性(&O)");
}

// ---- activation, layout, colours ----------------------------------------------------------------

void TDrawView::Activate() {
    // Activate may run many times: the strip and the drop target are made only when missing, and
    // binding the handlers again changes nothing.
    if (!CmdBox) {
        // The last constructor argument is the length of the cell array, so 5 and 3 must change
        // along with the lists.
        static const int kKLineCells[] = {8, -1, 5, 6, 7};
        static const int kOtherCells[] = {5, 6, 7};
        if (viewAttr.kind == kViewKLine) CmdBox = new TMVCmdBox(this, kKLineCells, 5);
        else CmdBox = new TMVCmdBox(this, kOtherCells, 3);
    }
    CmdBox->UpdateColors();
    PlaceCommandStrip();
    CmdBox->Redraw();
    OnResize = vcl::Method(this, &TDrawView::FormResize);
    OnPaint = vcl::Method(this, &TDrawView::FormPaint);
    if (MsgPage) MsgPage->OnPaint = vcl::Method(this, &TDrawView::MsgPagePaintEvent);
    if (!DropTarget && HandleAllocated()) {
        // The new object starts with one reference, held by this view. If registration fails that
        // reference is released and the pointer cleared, so the next Activate tries again.
        DropTarget = new CDrawViewDropTarget(Handle());
        if (win::RegisterDragDrop(Handle(), DropTarget) < 0) {
            DropTarget->Release();
            DropTarget = nullptr;
        }
    }
    bound_ = true;
}

void TDrawView::PlaceCommandStrip() {
    // Without a strip or a window there is nothing to place, which lets callers call this at any
    // stage.
    if (!CmdBox || !HandleAllocated()) return;
    win::RECT c{};
    GetClientRect(Handle(), &c);
    int left;
    if (Panel1 && Panel1->Visible() && Panel1->Align() != vcl::alLeft) {
        // Beside a visible right-hand panel, one pixel is left free. With the panel at 800 and a
        // strip 60 wide, the strip starts at 739 and its last pixel is 798.
        left = Panel1->Left() - CmdBox->stripWidth - 1;
    } else {
        // With the panel hidden or on the left, room is kept for the pane's own strip at the right
        // edge. For a client width of 1000 and strips of 80 and 60, left is 1000 - 80 - 60 - 3 =
        // 857.
        const int own = commandStrip ? commandStrip->stripWidth : 0;
        left = c.right - own - CmdBox->stripWidth - 3;
    }
    CmdBox->MoveTo(left, c.top + 1);
}

void TDrawView::FormResize(vcl::TObject*) {
    if (!HandleAllocated()) return;
    win::RECT c{};
    GetClientRect(Handle(), &c);
    // A subclass that supplies the cross-hair area itself keeps its rectangle; otherwise the cross
    // spans the whole client area.
    if (!CrossRectFromSubclass) CrossRect = c;
    const int width = c.right - c.left;
    // The chart must keep more than 100 pixels beside the panel. A panel 200 wide is hidden at a
    // client width of 300 and comes back at 301, provided N5 is checked. Neither the check mark
    // nor paneData changes, so the user's choice survives a narrow window.
    if (N5->Checked() && !Panel1->Visible() && Panel1->Width() + 100 < width) Panel1->SetVisible(true);
    else if (Panel1->Width() + 100 >= width && Panel1->Visible()) Panel1->SetVisible(false);
    // Clamped at 0 for a panel lower than the tab row.
    if (PriceVolume && TabChooser) PriceVolume->SetHeight(std::max(0, Panel1->Height() - TabChooser->Height()));
    PlaceCommandStrip();
    if (Panel1->Height() < InfoPanelHeight) MsgPagePaint();
}

void TDrawView::FormPaint(vcl::TObject*) { EraseCrossCursor(); }

void TDrawView::FormMouseMove(vcl::TObject*, vcl::TShiftState, int X, int Y) {
    // Only remembers the position; EraseCrossCursor later uses it to find the cross.
    MouseX = X;
    MouseY = Y;
}

void TDrawView::ApplyColors() {
    // Widths of a digit and of a wide character, used as they stand while the view has no window
    // to measure with.
    int d = 7, c = 12;
    if (HandleAllocated()) {
        if (win::HDC dc = win::GetDC(Handle())) {
            d = std::max(1, DrawViewTextWidth(dc, ViewNumberFont, "0"));
            c = std::max(1, DrawViewTextWidth(dc, ViewTextFont, "芝"));
            win::ReleaseDC(Handle(), dc);
        }
    }
    // The mask keeps the three colour bytes, because a set high byte would give a TColor another
    // meaning.
    const vcl::TColor back = vcl::TColor(SystemColorTable[0] & 0xFFFFFF);
    SetColor(back);
    if (Panel1) {
        Panel1->SetColor(back);
        // The panel's width follows the two fonts. With the fallback widths 7 and 12 it is 36 + 42
        // + 70 + 24 + 35 + 2 = 209 pixels.
        sidePanelWidth_ = std::max(5 * d, 3 * c) + std::max(6 * d, 2 * c) + 2 * std::max(5 * d, 2 * c) + 2 * c + 5 * d + 2;
        Panel1->SetWidth(sidePanelWidth_);
        // Inside this loop c is the control and hides the character width of the same name.
        for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{StringGrid1, StringGrid2, MyOrderPanelBox, TabChooser})
            if (c) c->SetColor(back);
    }
    // Everything of the side panel takes the new colours at once.
    LayoutDetailGrid(true);
    if (StringGrid1) StringGrid1->Invalidate();
    if (StringGrid2) StringGrid2->Invalidate();
    LayoutRelatedGrid();
    MsgPagePaint();
    if (PriceVolume) PriceVolume->Invalidate();
    if (TabChooser) TabChooser->Invalidate();
    if (CmdBox) {
        CmdBox->UpdateColors();
        CmdBox->Redraw();
    }
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
}

// ---- contract ---------------------------------------------------------------------------------

void TDrawView::ResetForContract() {
    // The embedded order panel trades the view's contract (a view that handed it on already
    // is not asked again, so one switch makes one maximum-volume query).
    if (DvPanelAlive(OrderPanel)) {
        const STKPTR c = viewAttr.contract.ToStk();
        // Comparing first keeps an unchanged contract from refilling the panel and overwriting
        // what was entered there.
        if (!SameHandle(OrderPanel->contract, TradeHandle{c.marketIndex, c.categoryIndex, c.contractIndex}))
            FillEmbeddedOrderPanel(c);
    }
    Panel1Resize(nullptr);
    // Back to the neutral unit before the lookup: any step that fails below leaves factor 1 and
    // HasAltUnit false, not the values of the previous contract.
    UnitFactor = 1.0;
    UnitDecimals = 0;
    HasAltUnit = false;
    std::memset(UnitTexts, 0, sizeof UnitTexts);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    if (m && ids && m->marketInfo.marketType == 4) {
        // One byte longer than the record's field, which may be filled to its full width without a
        // terminator. The zeroed extra byte ends the string.
        char code[sizeof ids->code + 1] = {};
        std::memcpy(code, ids->code, sizeof ids->code);
        const std::string value = ConfigureMgr::ReadString("PARAM", code, "", "..\\cfg\\forfur.ini");
        if (!value.empty()) {
            const std::string key = ForeignUnitForexKey(value);
            std::string rate;
            // A rate absent from forex.ini counts as 1.
            if (!key.empty()) rate = ConfigureMgr::ReadString("FOREX", key.c_str(), "1", "..\\cfg\\forex.ini");
            // A null rate tells the parser that the entry names no exchange rate, which differs
            // from a rate that was read.
            const ForeignUnit u = ParseForeignUnit(value, key.empty() ? nullptr : &rate);
            if (u.present) {
                UnitFactor = u.factor;
                UnitDecimals = u.decimals;
                // Copies the full 32 bytes, the size of each UnitTexts row; the two must stay
                // equal.
                std::memcpy(UnitTexts[0], u.nativeName, 32);
                std::memcpy(UnitTexts[1], u.altName, 32);
                HasAltUnit = true;
            }
        }
    }
    // Read again at each contract change, so an edited threshold applies from the next switch on.
    ReadBigVol();
}

int32_t TDrawView::UpdateQuote(int code, const STKPTR& stk, int32_t, intptr_t changes) {
    // Only a pushed quote (code 0) of the contract named; the change flags of its notice say
    // what moved.
    if (code != 0) return 1;
    const uint32_t flags = static_cast<uint32_t>(changes);
    const STKPTR own = viewAttr.contract.ToStk();
    // The box is painted at the end of the read (QuoteFrameGate), with the figures as they
    // are then.
    auto repaintBox = [this] {
        if (!PaintBox1 || !PaintBox1->Visible()) return;
        // Set before the gate is asked, since QuoteBoxFrame paints only when the flag is set. If
        // the gate does not let the box paint now, the later UM_DRAWVIEW_BOX_FRAME message finds
        // the flag.
        quoteBoxDue_ = true;
        if (quoteBox_.Now(HandleAllocated() ? Handle() : nullptr, UM_DRAWVIEW_BOX_FRAME)) QuoteBoxFrame();
    };
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    // This test catches every option, not just the view's own, so the next branch sees plain
    // contracts. An own option whose notice lacks 0x10000 therefore repaints nothing. Without a
    // calculator an option falls through and is treated like any other contract.
    if (calc && calc->IsOption(stk)) {
        // The option's own figures moved.
        if (stk.GetKey() == own.GetKey() && (flags & 0x10000)) repaintBox();
    } else if (stk.GetKey() == own.GetKey()) {
        // A bond's yields and duration follow its own price.
        repaintBox();
    } else if (calc && calc->IsUnderlying(stk) && (flags & 0x1)) {
        // The last price of the underlying of the view's option moved.
        const IDS* under = calc->GetUnderlying(own);
        if (under && STKPTR(under).GetKey() == stk.GetKey()) repaintBox();
    }
    // The related options keep their sort while their grid is shown; the grid is drawn again
    // when one of them changed its last price or settlement.
    if (StringGrid2 && StringGrid2->Visible()) {
        // Sorting runs for any pushed quote, while the redraw below needs a matching contract and
        // one of the bits 0x1 and 0x800. Flags of 0x800 alone pass, flags of 0x10000 alone do not.
        SortRelatedOptions();
        if (flags & 0x801)
            for (const STKPTR& s : RelatedOptions)
                if (s.GetKey() == stk.GetKey()) {
                    StringGrid2->Invalidate();
                    break;
                }
    }
    return 1;
}


// ---- side panel (its contents come with the side-panel code) ------------------------------------


// ---- order and position lines (hooks) ------------------------------------------------------------

// The line operations themselves are in orderlines.cpp, the board blocks in chartblocks.cpp,
// the popup commands in chartpopup.cpp.

// ---- cross-hair ---------------------------------------------------------------------------------

void TDrawView::DrawCrossCursor(int, int x, int y, bool noErase) {
    if (!HandleAllocated()) return;
    win::HDC dc = win::GetDC(Handle());
    if (!dc) return;
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, SystemColorTable[15] & 0xFFFFFF);
    win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
    // With XOR, drawing the same lines a second time restores the pixels, so the cross can be
    // moved without repainting the chart.
    const int oldRop = win::SetROP2(dc, win::R2_XORPEN);
    auto cross = [&](int cx, int cy) {
        win::MoveToEx(dc, CrossRect.left, cy, nullptr);
        win::LineTo(dc, CrossRect.right, cy);
        win::MoveToEx(dc, cx, CrossRect.top, nullptr);
        win::LineTo(dc, cx, CrossRect.bottom);
    };
    // The old cross is removed with the old CrossRect, before the rectangle is refreshed below.
    // Lines redrawn to different ends would leave remains on the chart.
    if (!noErase && PointInRect(CrossX, CrossY, CrossRect.left, CrossRect.top, CrossRect.right, CrossRect.bottom))
        cross(CrossX, CrossY);
    if (CrossRectFromSubclass && CrossRectSource) CrossRect = *CrossRectSource;
    if (PointInRect(x, y, CrossRect.left, CrossRect.top, CrossRect.right, CrossRect.bottom)) cross(x, y);
    // Stored even when the point lies outside and no cross was drawn: the same range test then
    // skips the erase next time. CrossShown is left to the callers.
    CrossX = x;
    CrossY = y;
    // The old pen goes back into the DC before DeleteObject, as a pen still selected must not be
    // deleted.
    win::SetROP2(dc, oldRop);
    win::SelectObject(dc, oldPen);
    win::DeleteObject(pen);
    win::ReleaseDC(Handle(), dc);
}

void TDrawView::EraseCrossCursor() {
    if (!CrossShown) return;
    // One more XOR pass at the mouse position takes the cross away, provided it was last drawn
    // there. noErase is needed: erasing at CrossX, CrossY and then drawing at the same point would
    // leave the cross on screen.
    DrawCrossCursor(0, MouseX, MouseY, true);
    CrossShown = false;
}

// ---- window procedure -----------------------------------------------------------------------------

void TDrawView::QuoteBoxFrame() {
    // Comes before the early return, so the gate hears of each frame that gets here, painted or
    // not.
    quoteBox_.Done();
    if (!quoteBoxDue_) return;
    quoteBoxDue_ = false;
    // The frame message may arrive after the close or after the box was hidden.
    if (!closed_ && PaintBox1 && PaintBox1->Visible()) PaintBox1Paint(PaintBox1);
}

void TDrawView::WndProc(vcl::TMessage& m) {
    // Cases that return have dealt with the message completely; those that break still pass it to
    // TChildView.
    switch (m.Msg) {
    case UM_DRAWVIEW_BOX_FRAME:
        if (quoteBox_.Arrived()) QuoteBoxFrame();
        m.Result = 0;
        return;
    case win::WM_SIZE:
        if (HandleAllocated()) win::PostMessageA(Handle(), win::WM_PAINT, 0, 0);
        break;
    case win::WM_KILLFOCUS:
        // A drag cannot go on without the focus. -1 means no drag, so order number 0 is valid.
        if (DragOrderNo >= 0) {
            EndOrderLineDrag();
            Redraw();
        }
        break;
    case win::WM_PAINT:
        // A partial repaint would cut pieces out of the XOR cross, so the whole window is
        // invalidated while it is shown.
        if (CrossShown && HandleAllocated()) win::InvalidateRect(Handle(), nullptr, 1);
        break;
    case win::WM_NCPAINT:
    case win::WM_NCMOUSEMOVE:
        // The mouse or the painting has reached the frame, where the cross does not belong.
        EraseCrossCursor();
        break;
    case win::WM_MDIACTIVATE:
        if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, chartmsg::UM_MAIN_MDI_ACTIVATED, 0, 0);
        break;
    case chartmsg::UM_DETAIL_SCROLL_END:
        DetailScrollEnd();
        m.Result = 0;
        return;
    case chartmsg::UM_CONTRACT_DROPPED: {
        // The file is read and deleted whatever it names; an unknown contract changes nothing.
        MakeActive();
        STKPTR dropped;
        // Code 1 passes through the base UpdateQuote without effect, so acting on the dropped
        // contract is up to a subclass's override.
        if (ReadHandOverFile(static_cast<unsigned>(m.WParam), dropped))
            UpdateQuote(1, dropped, static_cast<int32_t>(dropped.marketIndex), 0);
        m.Result = 0;
        return;
    }
    case chartmsg::UM_END_ORDER_DRAG:
        // A late message for another order does not end the current drag. The second test matters
        // when idle: a parameter of -1 would otherwise match DragOrderNo.
        if (static_cast<int32_t>(m.WParam) == DragOrderNo && DragOrderNo >= 0) EndOrderLineDrag();
        break;
    case chartmsg::UM_ORDER_PANEL_SHOWN:
        // The setting wins: with it at 0 no message can bring the panel back.
        ShowOrderPanel = m.WParam != 0 && ChartShowEmbeddedOrderPanel != 0;
        LayoutEmbeddedOrderPanel();
        Panel1Resize(nullptr);
        break;
    default:
        break;
    }
    TChildView::WndProc(m);
}

// ---- menu commands --------------------------------------------------------------------------------

void TDrawView::PostToPage(win::UINT msg) {
    // Posted, not sent, so the menu handler has returned before the page acts on the view. The
    // pointer is converted to TMultiViewChild* first, and the receiver must cast back to exactly
    // that type.
    if (page && page->HandleAllocated())
        win::PostMessageA(page->Handle(), msg, 0, reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
}

void TDrawView::N5Click(vcl::TObject*) {
    N5->SetChecked(!N5->Checked());
    Panel1->SetVisible(N5->Checked());
    // Remembered in the pane, where the constructor of the next view in it reads the choice.
    if (paneData) paneData->infoPanelShown = N5->Checked() ? 1 : 0;
    // The strip's position depends on whether the panel is shown.
    PlaceCommandStrip();
    ReservedHook();
    Invalidate();
}

void TDrawView::NSyncClick(vcl::TObject*) {
    // The old state is kept because the link item is unchecked only on the change from linked to
    // unlinked, and only if that service is installed.
    const bool was = linked != 0;
    linked = linked ? 0 : 1;
    if (paneData) paneData->linkFlag = linked;
    if (was && !linked && BoardServices().uncheckLinkItem) BoardServices().uncheckLinkItem();
}

void TDrawView::RepfmClick(vcl::TObject* sender) {
    if (sender) {
        PostToPage(UM_SHOW_BOARD);
        return;
    }
    const STKPTR stk = viewAttr.contract.ToStk();
    bool option = false;
    if (OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions()) option = calc->IsOption(stk);
    PostToPage(option && !(viewAttr.property & ViewProperty::kFromQuoteBoard) ? UM_SHOW_OPTION_BOARD : UM_SHOW_BOARD);
}

// These commands ignore their sender, so code may call them with null.
void TDrawView::KeckfmClick(vcl::TObject*) { PostToPage(UM_SHOW_KLINE); }
void TDrawView::MinfmClick(vcl::TObject*) { PostToPage(UM_SHOW_TREND); }
void TDrawView::TickfmClick(vcl::TObject*) { PostToPage(UM_SHOW_TICK); }
void TDrawView::NewsfmClick(vcl::TObject*) { PostToPage(UM_SHOW_NEWS); }
void TDrawView::TstlReptfmClick(vcl::TObject*) { PostToPage(UM_SHOW_OPTION_BOARD); }

void TDrawView::BackClick(vcl::TObject*) {
    if (!HandleAllocated()) return;
    // Going back takes the same path as the Escape key: the key goes to the focused control if it
    // has a window, else to the view.
    win::HWND target = ActiveControl() && ActiveControl()->HandleAllocated() ? ActiveControl()->Handle() : Handle();
    win::PostMessageA(target, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
}

void TDrawView::Panel1Click(vcl::TObject*) { MakeActive(); }

// ---- close ------------------------------------------------------------------------------------------

void TDrawView::ReleaseBase() {
    // Runs once, from FormClose or from the destructor, whichever comes first.
    if (closed_) return;
    closed_ = true;
    if (DropTarget) {
        // Revoking drops the reference held by OLE, and the Release after it drops the view's own.
        if (HandleAllocated()) win::RevokeDragDrop(Handle());
        DropTarget->Release();
        DropTarget = nullptr;
    }
    const uint32_t w = HandleAllocated() ? win::HandleValue(Handle()) : 0;
    // Unsubscribing needs the window value, so this has to run while the window still exists. A
    // slot of -1 has no subscription, and each slot ends at -1 even without a window.
    for (int32_t* a : {&TrendAgent, &TickDetailAgent, &TicksAgent}) {
        if (*a != -1 && w) UnsubscribeDataAgent(*a, w, kSubscriberWindow);
        *a = -1;
    }
    TickIndexCapacity = 0;
    if (TickIndex) GuardedFree(TickIndex);
    TickIndex = nullptr;
    delete CmdBox;
    CmdBox = nullptr;
    // SecondsFont is made on first use and belongs to the view, so it may still be null here.
    if (SecondsFont) win::DeleteObject(SecondsFont);
    SecondsFont = nullptr;
    ShowAltUnit = false;
    DragOrderNo = -1;
}

void TDrawView::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    TChildView::FormClose(Sender, Action);  // releases the paging list
    ReleaseBase();
    // The form is freed after this handler returns; the destructor then finds closed_ set.
    Action = vcl::caFree;
}
