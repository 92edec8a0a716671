// The tab set: layout from StartMargin and FirstIndex, the Windows 3.1 look (the selected tab
// joined to the area above it), selection by mouse and by code through OnChange.
#include "vcl/tabs.h"

#include <algorithm>

namespace vcl {

using namespace win;

TTabSet::TTabSet(TComponent* AOwner) : TCustomControl(AOwner), tabs_(new TStringList) {
    ControlStyle = {csCaptureMouse, csOpaque, csDoubleClicks};
    SetBounds(0, 0, 185, 21);
    color_ = clBtnFace;
    tabs_->OnChange = [this](TObject*) {
        if (tabIndex_ >= tabs_->Count()) tabIndex_ = tabs_->Count() - 1;
        if (firstIndex_ >= tabs_->Count()) firstIndex_ = std::max(0, tabs_->Count() - 1);
        Invalidate();
    };
}

TTabSet::~TTabSet() = default;

void TTabSet::SetTabs(TStrings* s) { tabs_->Assign(s); }

bool TTabSet::CanChange(int NewIndex) {
    bool allow = true;
    if (OnChange) OnChange(this, NewIndex, allow);
    return allow;
}

void TTabSet::SetTabIndex(int v) {
    if (v < -1 || v >= tabs_->Count()) return;
    if (v == tabIndex_) return;
    if (!CanChange(v)) return;
    tabIndex_ = v;
    // the selected tab is brought into the row
    if (AutoScroll && v >= 0) {
        if (v < firstIndex_) firstIndex_ = v;
        else
            while (firstIndex_ < v && ItemRect(v).IsEmpty()) ++firstIndex_;
    }
    Invalidate();
    Click();
}

void TTabSet::SetStartMargin(int v) {
    startMargin_ = v;
    Invalidate();
}

void TTabSet::SetEndMargin(int v) {
    endMargin_ = v;
    Invalidate();
}

void TTabSet::SetFirstIndex(int v) {
    if (v < 0 || v >= std::max(1, tabs_->Count())) return;
    firstIndex_ = v;
    Invalidate();
}

void TTabSet::SetStyle(TTabStyle v) {
    style_ = v;
    Invalidate();
}

void TTabSet::SetTabHeight(int v) {
    tabHeight_ = v;
    Invalidate();
}

void TTabSet::SetSelectedColor(TColor c) {
    selectedColor_ = c;
    Invalidate();
}

void TTabSet::SetUnselectedColor(TColor c) {
    unselectedColor_ = c;
    Invalidate();
}

void TTabSet::SetDitherBackground(bool v) {
    dither_ = v;
    Invalidate();
}

int TTabSet::TabWidth(int i) {
    int w = 0;
    if (style_ == tsOwnerDraw && OnMeasureTab) {
        w = 0;
        OnMeasureTab(this, i, w);
    } else {
        Canvas()->Font()->Assign(Font());
        w = Canvas()->TextWidth(tabs_->Strings(i));
    }
    return w + 2 * EdgeWidth;
}

// Tabs from FirstIndex side by side from StartMargin; neighbours share one slanted edge, so a
// tab starts EdgeWidth before the end of the previous one. A tab that passes
// Width - EndMargin ends the row.
std::vector<TTabSet::Placed> TTabSet::layout() {
    std::vector<Placed> v;
    int limit = Width() - endMargin_;
    int x = startMargin_;
    for (int i = firstIndex_; i < tabs_->Count(); ++i) {
        int w = TabWidth(i);
        if (x + w > limit) break;
        v.push_back(Placed{i, x, x + w});
        x += w - EdgeWidth;
    }
    return v;
}

TRect TTabSet::ItemRect(int i) {
    for (const Placed& p : layout())
        if (p.index == i) return TRect(p.left, 0, p.right, std::min(Height(), tabHeight_));
    return TRect();
}

int TTabSet::ItemAtPos(const TPoint& pt) {
    if (pt.y < 0 || pt.y >= Height()) return -1;
    std::vector<Placed> v = layout();
    // the selected tab lies on top of its neighbours' shared edges
    for (const Placed& p : v)
        if (p.index == tabIndex_ && pt.x >= p.left && pt.x < p.right) return p.index;
    for (const Placed& p : v)
        if (pt.x >= p.left + (p.index == v.front().index ? 0 : EdgeWidth / 2) && pt.x < p.right) return p.index;
    return -1;
}

int TTabSet::VisibleTabs() { return static_cast<int>(layout().size()); }

void TTabSet::MouseDown(TMouseButton b, TShiftState s, int x, int y) {
    if (b == mbLeft) {
        int i = ItemAtPos(TPoint(x, y));
        if (i >= 0) SetTabIndex(i);
    }
    TCustomControl::MouseDown(b, s, x, y);
}

void TTabSet::Paint() {
    TCanvas* cv = Canvas();
    TRect client = ClientRect();
    cv->Brush()->SetStyle(bsSolid);
    cv->Brush()->SetColor(Color());
    cv->FillRect(client);
    // the line the unselected tabs hang from
    cv->Pen()->SetColor(clBlack);
    cv->MoveTo(0, 0);
    cv->LineTo(client.Right, 0);
    std::vector<Placed> v = layout();
    auto drawTab = [&](const Placed& p) {
        bool sel = p.index == tabIndex_;
        int h = std::min(client.Bottom, tabHeight_) - 1;
        POINT pts[4] = {{p.left, 0}, {p.left + EdgeWidth, h}, {p.right - EdgeWidth, h}, {p.right, 0}};
        cv->Brush()->SetColor(sel ? selectedColor_ : unselectedColor_);
        cv->Pen()->SetColor(clBlack);
        HDC dc = cv->Handle();
        Polygon(dc, pts, 4);
        if (sel) {
            // the selected tab joins the area above it
            cv->Pen()->SetColor(selectedColor_);
            cv->MoveTo(p.left + 1, 0);
            cv->LineTo(p.right, 0);
        }
        TRect tr(p.left + EdgeWidth, 1, p.right - EdgeWidth, h);
        if (style_ == tsOwnerDraw && OnDrawTab) {
            OnDrawTab(this, cv, tr, p.index, sel);
        } else {
            cv->Font()->Assign(Font());
            cv->Brush()->SetStyle(bsClear);
            String s = tabs_->Strings(p.index);
            cv->TextOut(tr.Left, tr.Top + (tr.Height() - cv->TextHeight(s)) / 2, s);
            cv->Brush()->SetStyle(bsSolid);
        }
    };
    for (const Placed& p : v)
        if (p.index != tabIndex_) drawTab(p);
    for (const Placed& p : v)
        if (p.index == tabIndex_) drawTab(p);
}

}  // namespace vcl
