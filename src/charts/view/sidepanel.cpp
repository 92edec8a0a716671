// The side panel's parts and their vertical layout: the info panel at the top, the host of the
// embedded order panel below it, the content area the tab strip chooses and the strip itself.
#include <algorithm>

#include "charts/view/drawview.h"
#include "orderpanels/orderpanelmgr.h"
#include "public/utildata.h"
#include "win/user_win.h"

// Creates the side panel's controls as children of Panel1 with placeholder bounds; Panel1Resize
// gives them their real rectangles. StringGrid2, PriceVolume and PaintBox1 start hidden, so
// StringGrid1 is the content seen first. Panel1 must already exist, because it is both owner and
// parent.
void TDrawView::BuildSidePanel() {
    MsgPage = new vcl::TPaintBox(Panel1);
    MsgPage->SetParent(Panel1);
    MsgPage->SetBounds(0, 0, Panel1->Width(), 1);
    MsgPage->SetAlign(vcl::alTop);
    MsgPage->OnMouseMove = vcl::Method(this, &TDrawView::MsgPageMouseMove);
    MsgPage->OnMouseDown = vcl::Method(this, &TDrawView::MsgPageMouseDown);
    MsgPage->OnDblClick = vcl::Method(this, &TDrawView::MsgPageDblClick);

    MyOrderPanelBox = new vcl::TPanel(Panel1);
    MyOrderPanelBox->SetParent(Panel1);
    MyOrderPanelBox->SetBevelOuter(vcl::bvNone);
    MyOrderPanelBox->SetBevelInner(vcl::bvNone);
    MyOrderPanelBox->SetCaption("");
    MyOrderPanelBox->SetBounds(0, 1, Panel1->Width(), 0);

    TabChooser = new zqctl::TZorqTabSet(Panel1);
    TabChooser->SetParent(Panel1);
    TabChooser->SetStyle(vcl::tsOwnerDraw);
    TabChooser->Font()->SetName("宋体");
    TabChooser->Font()->SetHeight(-12);
    TabChooser->SetHeight(20);
    TabChooser->SetAlign(vcl::alBottom);
    TabChooser->OnChange = vcl::Method(this, &TDrawView::TabChooserChange);
    TabChooser->OnDrawItem = vcl::Method(this, &TDrawView::TabChooserDrawItem);
    TabChooser->OnDrawBackGround = vcl::Method(this, &TDrawView::TabChooserDrawBackGround);
    TabChooser->OnLButtonDown = vcl::Method(this, &TDrawView::TabChooserLButtonDown);

    StringGrid1 = new vcl::TDrawGrid(Panel1);
    StringGrid1->SetParent(Panel1);
    StringGrid1->DefaultDrawing = false;
    StringGrid1->SetBorderStyle(vcl::bsNone);
    StringGrid1->SetScrollBars(vcl::ssNone);
    StringGrid1->SetGridLineWidth(0);
    StringGrid1->SetOptions(vcl::TGridOptions{vcl::goRowSelect, vcl::goThumbTracking});
    StringGrid1->SetColCount(2);
    StringGrid1->SetRowCount(2);
    StringGrid1->SetFixedCols(0);
    StringGrid1->SetRow(1);
    StringGrid1->OnDrawCell = vcl::Method(this, &TDrawView::StringGrid1DrawCell);
    StringGrid1->OnSelectCell = vcl::Method(this, &TDrawView::StringGrid1SelectCell);
    StringGrid1->OnTopLeftChanged = vcl::Method(this, &TDrawView::StringGrid1TopLeftChanged);
    StringGrid1->OnDblClick = vcl::Method(this, &TDrawView::StringGrid1DblClick);
    StringGrid1->OnMouseDown = vcl::Method(this, &TDrawView::StringGrid1MouseDown);

    StringGrid2 = new vcl::TDrawGrid(Panel1);
    StringGrid2->SetParent(Panel1);
    StringGrid2->DefaultDrawing = false;
    StringGrid2->SetBorderStyle(vcl::bsNone);
    StringGrid2->SetGridLineWidth(0);
    StringGrid2->SetFixedCols(0);
    StringGrid2->SetVisible(false);
    StringGrid2->SetColCount(4);
    // The row count is set before the fixed row and the selection, since a grid needs more rows
    // than fixed rows and row 1 has to exist before it is selected.
    StringGrid2->SetRowCount(2);
    StringGrid2->SetFixedRows(1);
    StringGrid2->SetRow(1);
    StringGrid2->SetOptions(vcl::TGridOptions{vcl::goRowSelect, vcl::goThumbTracking});
    StringGrid2->SetScrollBars(vcl::ssVertical);
    StringGrid2->OnDrawCell = vcl::Method(this, &TDrawView::StringGrid2DrawCell);
    StringGrid2->OnSelectCell = vcl::Method(this, &TDrawView::StringGrid2SelectCell);
    StringGrid2->OnTopLeftChanged = vcl::Method(this, &TDrawView::StringGrid2TopLeftChanged);
    StringGrid2->OnDblClick = vcl::Method(this, &TDrawView::StringGrid2DblClick);
    StringGrid2->OnMouseDown = vcl::Method(this, &TDrawView::StringGrid2MouseDown);

    PriceVolume = new vcl::TPaintBox(Panel1);
    PriceVolume->SetParent(Panel1);
    PriceVolume->SetBounds(0, 0, Panel1->Width(), 0);
    PriceVolume->SetVisible(false);
    PriceVolume->OnPaint = vcl::Method(this, &TDrawView::PriceVolumePaintEvent);
    PriceVolume->OnMouseMove = vcl::Method(this, &TDrawView::PriceVolumeMouseMove);
    PriceVolume->OnMouseDown = vcl::Method(this, &TDrawView::PriceVolumeMouseDown);

    PaintBox1 = new vcl::TPaintBox(Panel1);
    PaintBox1->SetParent(Panel1);
    PaintBox1->SetVisible(false);
    PaintBox1->OnPaint = vcl::Method(this, &TDrawView::PaintBox1Paint);
}

void TDrawView::PriceVolumePaintEvent(vcl::TObject*) { PriceVolumePaint(); }

// Stacks the parts downwards: info panel, order host, then the content controls over one shared
// rectangle, with the tab strip below. With a panel 600 high, an info panel of 100 at the top, an
// order host of 150 and a strip of 20, the content starts at 250 and is 330 high.
void TDrawView::Panel1Resize(vcl::TObject*) {
    if (!Panel1 || !MsgPage) return;
    const int boxTop = MsgPage->Top() + MsgPage->Height();
    int boxHeight = 0, boxWidth = 0;
    OrderPanelMgr* mgr = OrderPanelMgr::PeekInstance();
    // The manager's set is asked before the pointer is followed: a panel no longer in it is
    // forgotten here, so the lines below do not touch a freed object.
    if (OrderPanel && mgr && !mgr->Panels().count(OrderPanel)) OrderPanel = nullptr;  // freed with its session
    // The panel takes room only for a contract of the trader's contract list.
    const bool canTrade = OrderPanel && mgr && OrderPanel->contract.market != 255 &&
                          mgr->GetTradeContract(OrderPanel->contract) != nullptr;
    // If one condition fails, both sizes stay 0 and the host collapses, giving its height to the
    // content area.
    if (canTrade && mgr->IsTradeReady() && ShowOrderPanel) {
        const std::pair<int, int> size = OrderPanel->GetPreferredSize();
        boxWidth = size.first;
        boxHeight = size.second;
    }
    if (!MyOrderPanelBox->Visible()) boxHeight = boxWidth = 0;
    // The side panel is as wide as the order panel it shows, so that all of it can be reached.
    const int want = std::max(sidePanelWidth_, boxHeight > 0 ? boxWidth : 0);
    // Setting the width can bring this handler in again, so it is set only when it differs. With
    // sidePanelWidth_ 200 and an order panel 260 wide the panel becomes 260, and returns to 200
    // once the order panel is gone.
    if (want > 0 && Panel1->Width() != want) Panel1->SetWidth(want);
    const int width = Panel1->Width();
    MyOrderPanelBox->SetBounds(0, boxTop, width, boxHeight);
    const int strip = TabChooser->Visible() ? TabChooser->Height() : 0;
    // A short panel would make this negative, so it stops at 0.
    const int rest = std::max(0, Panel1->Height() - MsgPage->Height() - boxHeight - strip);
    const int top = boxTop + boxHeight;
    // This grid has no scroll bar and runs 10 pixels past the panel's right edge, where its parent
    // clips it.
    StringGrid1->SetBounds(0, top, width + 10, rest);
    StringGrid2->SetBounds(0, top, width, rest);
    PaintBox1->SetBounds(0, top, width, rest);
    // The price-volume box replaces the info panel and the order panel's host.
    PriceVolume->SetBounds(0, 0, width, std::max(0, Panel1->Height() - strip));
    LayoutRelatedGrid();
    // Posted, not called, so that the scrolling runs from the message loop after the new bounds
    // are in place.
    if (HandleAllocated()) win::PostMessageA(Handle(), chartmsg::UM_DETAIL_SCROLL_END, 0, 0);
}

// Brings both grids to their resting position and returns false while there is nothing laid out to
// scroll. StringGrid1 is left alone in grid cursor mode; StringGrid2 goes to its first row below
// the fixed ones.
bool TDrawView::DetailScrollEnd() {
    if (!Panel1 || !Panel1->Visible() || !StringGrid1 || StringGrid1->Height() < 1) return false;
    if (!GridCursorMode) ScrollDetailGrid();
    if (StringGrid2) {
        auto topChanged = StringGrid2->OnTopLeftChanged;
        // The handler is taken off while the top row is set, so this scroll does not reach
        // StringGrid2TopLeftChanged, and is put back afterwards.
        StringGrid2->OnTopLeftChanged = nullptr;
        const int fixed = StringGrid2->FixedRows();
        if (fixed < StringGrid2->RowCount()) {
            StringGrid2->SetTopRow(fixed);
            StringGrid2->SetRow(fixed);
        }
        StringGrid2->OnTopLeftChanged = topChanged;
    }
    return true;
}
