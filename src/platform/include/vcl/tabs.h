// The tab set: a row of Windows 3.1 style tabs drawn by the VCL itself, laid out from
// StartMargin, selected by a click or by TabIndex.
#pragma once

#include <memory>
#include <vector>

#include "vcl/controls.h"

namespace vcl {

enum TTabStyle { tsStandard, tsOwnerDraw };
using TTabChangeEvent = Event<void(TObject* Sender, int NewTab, bool& AllowChange)>;
using TMeasureTabEvent = Event<void(TObject* Sender, int Index, int& TabWidth)>;
using TDrawTabEvent = Event<void(TObject* Sender, TCanvas* TabCanvas, TRect R, int Index, bool Selected)>;

class TTabSet : public TCustomControl {
public:
    explicit TTabSet(TComponent* AOwner);
    ~TTabSet() override;
    const char* ClassName() const override { return "TTabSet"; }

    TStrings* Tabs() const { return tabs_.get(); }
    void SetTabs(TStrings* s);
    int TabIndex() const { return tabIndex_; }
    // Asks OnChange (which may refuse), then selects and fires OnClick.
    void SetTabIndex(int v);
    int StartMargin() const { return startMargin_; }
    void SetStartMargin(int v);
    int EndMargin() const { return endMargin_; }
    void SetEndMargin(int v);
    int FirstIndex() const { return firstIndex_; }
    void SetFirstIndex(int v);
    TTabStyle Style() const { return style_; }
    void SetStyle(TTabStyle v);
    int TabHeight() const { return tabHeight_; }
    void SetTabHeight(int v);
    TColor SelectedColor() const { return selectedColor_; }
    void SetSelectedColor(TColor c);
    TColor UnselectedColor() const { return unselectedColor_; }
    void SetUnselectedColor(TColor c);
    bool DitherBackground() const { return dither_; }
    void SetDitherBackground(bool v);
    bool AutoScroll = true;

    // The width of tab i (its text and the slanted edges, or OnMeasureTab's for tsOwnerDraw).
    int TabWidth(int i);
    // The rectangle of tab i as laid out from FirstIndex; empty when it is not in the row.
    TRect ItemRect(int i);
    // The tab at a client point, -1 when none.
    int ItemAtPos(const TPoint& p);
    // How many tabs from FirstIndex fit between StartMargin and Width - EndMargin.
    int VisibleTabs();

    TTabChangeEvent OnChange;
    TMeasureTabEvent OnMeasureTab;
    TDrawTabEvent OnDrawTab;

    static constexpr int EdgeWidth = 9;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    virtual bool CanChange(int NewIndex);

private:
    struct Placed {
        int index, left, right;
    };
    std::vector<Placed> layout();
    std::unique_ptr<TStringList> tabs_;
    int tabIndex_ = -1, startMargin_ = 5, endMargin_ = 5, firstIndex_ = 0, tabHeight_ = 20;
    TTabStyle style_ = tsStandard;
    TColor selectedColor_ = clBtnFace, unselectedColor_ = clWindow;
    bool dither_ = true;
};

}  // namespace vcl
