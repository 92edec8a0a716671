// The common-control wrappers: the up-down, the tab control, the page control and the
// progress bar.
#pragma once

#include <memory>
#include <vector>

#include "vcl/controls.h"
#include "win/commctrl.h"

namespace vcl {

enum TUDAlignButton { udLeft, udRight };
enum TUDOrientation { udHorizontal, udVertical };
enum TUDBtnType { btNext, btPrev };
enum TUpDownDirection { updNone, updUp, updDown };
using TUDClickEvent = Event<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = Event<void(TObject* Sender, bool& AllowChange)>;
using TUDChangingEventEx =
    Event<void(TObject* Sender, bool& AllowChange, short NewValue, TUpDownDirection Direction)>;

class TUpDown : public TWinControl {
public:
    explicit TUpDown(TComponent* AOwner);
    const char* ClassName() const override { return "TUpDown"; }
    short Min() const { return min_; }
    void SetMin(short v);
    short Max() const { return max_; }
    void SetMax(short v);
    // Setting the position fires nothing; reading it takes a number typed into the buddy.
    short Position();
    void SetPosition(short v);
    int Increment() const { return increment_; }
    void SetIncrement(int v);
    TWinControl* Associate() const { return associate_; }
    void SetAssociate(TWinControl* c);
    TUDAlignButton AlignButton() const { return alignButton_; }
    void SetAlignButton(TUDAlignButton v);
    TUDOrientation Orientation() const { return orientation_; }
    void SetOrientation(TUDOrientation v);
    bool Wrap() const { return wrap_; }
    void SetWrap(bool v);
    bool Thousands() const { return thousands_; }
    void SetThousands(bool v);
    bool ArrowKeys() const { return arrowKeys_; }
    void SetArrowKeys(bool v);

    TUDClickEvent OnClick;
    TUDChangingEvent OnChanging;
    TUDChangingEventEx OnChangingEx;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual bool CanChange();
    virtual bool DoCanChange(short NewVal, int Delta);
    virtual void Click(TUDBtnType Button);
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    short min_ = 0, max_ = 100, position_ = 0;
    int increment_ = 1;
    TWinControl* associate_ = nullptr;
    TUDAlignButton alignButton_ = udRight;
    TUDOrientation orientation_ = udVertical;
    bool wrap_ = false, thousands_ = true, arrowKeys_ = true;
};

using TTabChangingEvent = Event<void(TObject* Sender, bool& AllowChange)>;
using TDrawTabControlEvent = Event<void(TObject* Control, int TabIndex, const TRect& Rect, bool Active)>;

// A row of tabs over SysTabControl32 holding child controls in its display area. TabIndex
// writes fire nothing; a user's choice asks OnChanging (which may refuse) and fires OnChange.
class TCustomTabControl : public TWinControl {
public:
    explicit TCustomTabControl(TComponent* AOwner);
    ~TCustomTabControl() override;
    const char* ClassName() const override { return "TCustomTabControl"; }
    TStrings* Tabs() const { return tabs_.get(); }
    void SetTabs(TStrings* s) { tabs_->Assign(s); }
    int TabIndex();
    void SetTabIndex(int v);
    int TabHeight() const { return tabHeight_; }
    void SetTabHeight(int v);
    int TabWidth() const { return tabWidth_; }
    void SetTabWidth(int v);
    bool HotTrack() const { return hotTrack_; }
    void SetHotTrack(bool v);
    bool OwnerDraw() const { return ownerDraw_; }
    void SetOwnerDraw(bool v);
    TRect TabRect(int i);
    int IndexOfTabAt(int X, int Y);
    // The area under the tabs where the children lie (client coordinates).
    TRect DisplayRect();
    TCanvas* Canvas() const { return canvas_.get(); }
    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;
    TDrawTabControlEvent OnDrawTab;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void DestroyWnd() override;
    void AdjustClientRect(TRect& r) override;
    virtual bool CanChange();
    virtual void Change();
    virtual void DrawTab(int TabIndex, const TRect& Rect, bool Active);
    void syncTabs();

private:
    std::unique_ptr<TStringList> tabs_;
    std::unique_ptr<TControlCanvas> canvas_;
    int tabIndex_ = -1, tabHeight_ = 0, tabWidth_ = 0;
    bool hotTrack_ = false, ownerDraw_ = false;
};

class TTabControl : public TCustomTabControl {
public:
    explicit TTabControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}
    const char* ClassName() const override { return "TTabControl"; }
};

enum TProgressBarOrientation { pbHorizontal, pbVertical };

// A progress bar over msctls_progress32.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    const char* ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position();
    void SetPosition(int v);
    int Step() const { return step_; }
    void SetStep(int v);
    void StepIt();
    void StepBy(int delta);
    bool Smooth() const { return smooth_; }
    void SetSmooth(bool v);
    TProgressBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TProgressBarOrientation v);

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;

private:
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
    bool smooth_ = false;
    TProgressBarOrientation orientation_ = pbHorizontal;
};

enum TTrackBarOrientation { trHorizontal, trVertical };

// A track bar over msctls_trackbar32: Position writes fire nothing, the user's moves OnChange.
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    const char* ClassName() const override { return "TTrackBar"; }
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position();
    void SetPosition(int v);
    int PageSize() const { return pageSize_; }
    void SetPageSize(int v);
    int LineSize() const { return lineSize_; }
    void SetLineSize(int v);
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation v);
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual void Changed();

private:
    int min_ = 0, max_ = 10, position_ = 0, pageSize_ = 2, lineSize_ = 1;
    TTrackBarOrientation orientation_ = trHorizontal;
};

class TPageControl;

// A page of a page control: shown while its tab is the selected one.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    const char* ClassName() const override { return "TTabSheet"; }
    TPageControl* PageControl() const { return pageControl_; }
    void SetPageControl(TPageControl* p);
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v);
    int PageIndex() const;
    // The index of its tab among the visible ones, -1 when hidden.
    int TabIndex() const;

protected:
    void SetTextValue(const String& s) override;

private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
};

// Tabs over pages: ActivePage writes fire no OnChange; a user's choice asks OnChanging and
// fires OnChange after the page is shown.
class TPageControl : public TCustomTabControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;
    const char* ClassName() const override { return "TPageControl"; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int i) const;
    TTabSheet* ActivePage() const { return active_; }
    void SetActivePage(TTabSheet* p);
    int ActivePageIndex() const;
    void SetActivePageIndex(int i);

protected:
    void Change() override;

private:
    friend class TTabSheet;
    void insertPage(TTabSheet* p);
    void removePage(TTabSheet* p);
    void updateTabs();
    void showActive();
    std::vector<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
    bool updating_ = false;
};

}  // namespace vcl
