// TZorqTabSet: the tab set whose row and tabs the form paints, with its own layout (a tab is
// 6 pixels per byte of its title plus 24), hot tracking, two scroll arrows at the right end when
// the tabs do not fit, and a left-press event with the tab and the click offset.
#pragma once

#include "vcl/tabs.h"

namespace zqctl {

using TTabBackEvent = vcl::Event<void(vcl::TObject* Sender, win::HDC hDC, win::RECT* pRect)>;
using TTabItemEvent = vcl::Event<void(vcl::TObject* Sender, win::HDC hDC, win::RECT* pRect,
                                      const vcl::String& strCaption, bool bSelected, bool bHot)>;
using TTabPressEvent = vcl::Event<bool(vcl::TObject* Sender, int iItem, int ixOffset)>;

class TZorqTabSet : public vcl::TTabSet {
public:
    // Hit codes besides a tab index.
    static constexpr int kNoTab = -1, kLeftArrow = -2, kRightArrow = -3;

    explicit TZorqTabSet(vcl::TComponent* AOwner) : vcl::TTabSet(AOwner) {}
    const char* ClassName() const override { return "TZorqTabSet"; }

    TTabBackEvent OnDrawBackGround;
    TTabItemEvent OnDrawItem;
    // The result is not used.
    TTabPressEvent OnLButtonDown;

    // 6 x bytes of the title + 24.
    int TabWidth(int index) const;
    int ItemAtPosI(int x, int y, int* pOffset = nullptr) const;
    bool GetItemRect(int index, win::RECT* r) const;
    int FirstVisible() const { return first_; }
    bool ArrowsShown() const { return arrows_; }
    int HotItem() const { return hot_; }

    void WndProc(vcl::TMessage& Message) override;

protected:
    void OnPaint(win::HDC dc);

private:
    int usableWidth() const { return Width() - (arrows_ ? 28 : 0); }
    bool someTabCutOff() const;
    void arrowPress(int code);
    void invalidateItem(int code);
    void refresh();

    bool tracking_ = false;
    int hot_ = -1;
    bool arrows_ = false;
    int first_ = 0;
};

}  // namespace zqctl
