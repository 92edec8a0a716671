// StdCtrls: labels and group boxes, and the wrappers of the standard controls (buttons,
// check boxes, radio buttons, edits, memos, scroll bars).
#pragma once

#include "vcl/controls.h"

namespace vcl {

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
public:
    explicit TCustomLabel(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomLabel"; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool Transparent() const { return !ControlStyle.Contains(csOpaque); }
    void SetTransparent(bool v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout v);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool v);
    TWinControl* FocusControl = nullptr;
    void WndProc(TMessage& Message) override;

protected:
    void Paint() override;
    void adjustBounds();
    win::UINT drawFlags() const;

private:
    bool autoSize_ = true, wordWrap_ = false, showAccelChar_ = true;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
};

class TLabel : public TCustomLabel {
public:
    explicit TLabel(TComponent* AOwner) : TCustomLabel(AOwner) {}
    const char* ClassName() const override { return "TLabel"; }
};

// Drawn by the VCL: an etched frame with the caption in its top edge.
class TCustomGroupBox : public TCustomControl {
public:
    explicit TCustomGroupBox(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomGroupBox"; }

protected:
    void AdjustClientRect(TRect& r) override;
    void Paint() override;
    void CreateParams(TCreateParams& Params) override;
};

class TGroupBox : public TCustomGroupBox {
public:
    explicit TGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}
    const char* ClassName() const override { return "TGroupBox"; }
};

// ---- buttons -----------------------------------------------------------------------------
class TButtonControl : public TWinControl {
public:
    explicit TButtonControl(TComponent* AOwner);
    const char* ClassName() const override { return "TButtonControl"; }
    void WndProc(TMessage& Message) override;

protected:
    bool clicksDisabled_ = false;
};

// Click sets the form's ModalResult from the button's before OnClick runs. Enter clicks the
// Default button (unless the focused control wants Enter), Esc the Cancel button. Enter first
// moves the focus to the button, as a click does, so that the control left commits its edit;
// after the click the focus goes back to that control unless something else took it.
class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* AOwner);
    const char* ClassName() const override { return "TButton"; }
    bool Default() const { return default_; }
    void SetDefault(bool v);
    bool Cancel = false;
    int ModalResult = 0;
    void Click() override;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void setButtonStyle(bool isDefault);

private:
    // Enter in another control of the form: the focus moves to the button (the control left
    // hears its exit; `from` is its window); false when the focus did not arrive.
    bool focusForPress(win::HWND& from);
    bool default_ = false;
    bool active_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// Setting Checked or State to a new value sends BM_SETCHECK to the window, then CM_CHANGED,
// then runs Click (OnClick); setting the current value does nothing.
class TCustomCheckBox : public TButtonControl {
public:
    explicit TCustomCheckBox(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomCheckBox"; }
    bool Checked() const { return state_ == cbChecked; }
    void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return state_; }
    void SetState(TCheckBoxState v);
    bool AllowGrayed = false;
    TAlignment Alignment = taRightJustify;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual void Toggle();

private:
    TCheckBoxState state_ = cbUnchecked;
};

class TCheckBox : public TCustomCheckBox {
public:
    explicit TCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner) {}
    const char* ClassName() const override { return "TCheckBox"; }
};

// Checked = true unchecks the radio buttons of the same parent, makes this one the tab stop
// (CM_TABSTOPCHANGED) and runs OnClick; Checked = false fires nothing.
class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* AOwner);
    const char* ClassName() const override { return "TRadioButton"; }
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    TAlignment Alignment = taRightJustify;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;

private:
    bool checked_ = false;
};

// ---- edits -------------------------------------------------------------------------------
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomEdit"; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char c);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    bool AutoSelect = true;
    bool Modified() const;
    void SetModified(bool v);
    int SelStart();
    void SetSelStart(int v);
    int SelLength();
    void SetSelLength(int v);
    String SelText();
    void SetSelText(const String& s);
    void SelectAll();
    void ClearSelection();
    void Clear() { SetText(""); }
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual void Change();
    void DoEnter() override;

private:
    int maxLength_ = 0;
    char passwordChar_ = 0;
    bool readOnly_ = false;
    TEditCharCase charCase_ = ecNormal;
    TBorderStyle borderStyle_ = bsSingle;
};

class TEdit : public TCustomEdit {
public:
    explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
    const char* ClassName() const override { return "TEdit"; }
};

class TMemo;

// The lines of a memo over its text (lines joined by CR LF).
class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TMemo* m) : memo_(m) {}
    const char* ClassName() const override { return "TMemoStrings"; }
    int Count() const override;
    String Strings(int i) const override;
    void SetStrings(int i, const String& s) override;
    void Insert(int i, const String& s) override;
    void Delete(int i) override;
    void Clear() override;
    String Text() const override;
    void SetText(const String& s) override;

protected:
    void SetUpdateState(bool updating) override;

private:
    std::vector<String> lines() const;
    void setLines(const std::vector<String>& v);
    TMemo* memo_;
};

// A multi-line edit; it runs Change itself when its text is set (a multi-line edit sends no
// EN_CHANGE for WM_SETTEXT). It wants Enter (WantReturns) and, with WantTabs, Tab.
class TMemo : public TCustomEdit {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    const char* ClassName() const override { return "TMemo"; }
    TStrings* Lines() const { return lines_.get(); }
    void SetLines(TStrings* s) { lines_->Assign(s); }
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    bool WantReturns = true;
    bool WantTabs = false;
    TAlignment Alignment = taLeftJustify;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;

private:
    std::unique_ptr<TMemoStrings> lines_;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
};

// ---- scroll bars ---------------------------------------------------------------------------
enum TScrollBarKind { sbHorizontal, sbVertical };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
using TScrollEvent = Event<void(TObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

// Position writes fire OnChange, never OnScroll. SetParams (which Min and Max run) raises
// EInvalidOperation when Max < Min or Max < PageSize; a PageSize above Max is ignored.
class TScrollBar : public TWinControl {
public:
    explicit TScrollBar(TComponent* AOwner);
    const char* ClassName() const override { return "TScrollBar"; }
    TScrollBarKind Kind() const { return kind_; }
    void SetKind(TScrollBarKind v);
    int Min() const { return min_; }
    void SetMin(int v) { SetParams(position_, v, max_); }
    int Max() const { return max_; }
    void SetMax(int v) { SetParams(position_, min_, v); }
    int Position() const { return position_; }
    void SetPosition(int v) { SetParams(v, min_, max_); }
    int PageSize() const { return pageSize_; }
    void SetPageSize(int v);
    void SetParams(int APosition, int AMin, int AMax);
    int SmallChange = 1;
    int LargeChange = 1;
    TNotifyEvent OnChange;
    TScrollEvent OnScroll;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual void Change();
    virtual void Scroll(TScrollCode code, int& pos);

private:
    void doScroll(TMessage& m);
    TScrollBarKind kind_ = sbHorizontal;
    int min_ = 0, max_ = 100, position_ = 0, pageSize_ = 0;
};

// ---- list boxes and combo boxes -------------------------------------------------------------
enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight,
                           odInactive, odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit };
using TOwnerDrawState = Set<TOwnerDrawStateItem>;
using TDrawItemEvent = Event<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;

// The message numbers a list-like control answers (LB_* or CB_*).
struct TItemMessages {
    win::UINT add, insert, del, reset, count, getText, getTextLen, setData, getData, err;
};

// The items of a list or combo box: its window's items while it has one, kept here while it
// has none (before its window is made and after it is destroyed).
class TWinItemStrings : public TStrings {
public:
    TWinItemStrings(TWinControl* c, const TItemMessages& m) : ctl_(c), m_(m) {}
    const char* ClassName() const override { return "TWinItemStrings"; }
    int Count() const override;
    String Strings(int i) const override;
    intptr_t Objects(int i) const override;
    void SetObjects(int i, intptr_t o) override;
    using TStrings::SetObjects;
    int Add(const String& s) override;
    void Insert(int i, const String& s) override;
    void Delete(int i) override;
    void Clear() override;
    // Moves the kept items into the new window / out of the window that goes.
    void restore();
    void save();
    bool Sorted = false;

private:
    bool live() const;
    TWinControl* ctl_;
    TItemMessages m_;
    TStringList kept_;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// ItemIndex writes fire no OnClick; a selection by the user runs Click.
class TCustomListBox : public TWinControl {
public:
    explicit TCustomListBox(TComponent* AOwner);
    ~TCustomListBox() override;
    const char* ClassName() const override { return "TCustomListBox"; }
    TStrings* Items() const { return items_.get(); }
    void SetItems(TStrings* s) { items_->Assign(s); }
    int Count() const { return items_->Count(); }
    int ItemIndex();
    void SetItemIndex(int v);
    bool Selected(int i);
    void SetSelected(int i, bool v);
    int SelCount();
    int TopIndex();
    void SetTopIndex(int v);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v);
    // The item at a client point; -1 when none (with existing, the nearest item otherwise).
    int ItemAtPos(const TPoint& p, bool existing);
    TRect ItemRect(int index);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v);
    bool ExtendedSelect() const { return extendedSelect_; }
    void SetExtendedSelect(bool v);
    int Columns() const { return columns_; }
    void SetColumns(int v);
    TListBoxStyle Style() const { return style_; }
    void SetStyle(TListBoxStyle v);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    TCanvas* Canvas() const { return canvas_.get(); }
    void Clear() { items_->Clear(); }
    TDrawItemEvent OnDrawItem;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void DestroyWnd() override;
    virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);

private:
    std::unique_ptr<TWinItemStrings> items_;
    std::unique_ptr<TControlCanvas> canvas_;
    int itemHeight_ = 16;
    int itemIndex_ = -1;
    int columns_ = 0;
    bool multiSelect_ = false, extendedSelect_ = true, sorted_ = false;
    TListBoxStyle style_ = lbStandard;
    TBorderStyle borderStyle_ = bsSingle;
};

class TListBox : public TCustomListBox {
public:
    explicit TListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}
    const char* ClassName() const override { return "TListBox"; }
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// ItemIndex writes fire no OnChange and DroppedDown writes no OnDropDown; a selection by the
// user runs OnSelect, OnClick and OnChange, typing in the edit OnChange.
class TCustomComboBox : public TWinControl {
public:
    explicit TCustomComboBox(TComponent* AOwner);
    ~TCustomComboBox() override;
    const char* ClassName() const override { return "TCustomComboBox"; }
    TStrings* Items() const { return items_.get(); }
    void SetItems(TStrings* s) { items_->Assign(s); }
    int ItemIndex();
    void SetItemIndex(int v);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle v);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool v);
    int DropDownCount = 8;
    bool DroppedDown();
    void SetDroppedDown(bool v);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    int SelStart();
    void SetSelStart(int v);
    int SelLength();
    void SetSelLength(int v);
    TCanvas* Canvas() const { return canvas_.get(); }
    void Clear();
    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    TNotifyEvent OnSelect;
    TDrawItemEvent OnDrawItem;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void DestroyWnd() override;
    virtual void Change();
    virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
    void SetTextValue(const String& s) override;

private:
    std::unique_ptr<TWinItemStrings> items_;
    std::unique_ptr<TControlCanvas> canvas_;
    int selfChange_ = 0;
    TComboBoxStyle style_ = csDropDown;
    bool sorted_ = false;
    int itemHeight_ = 16;
    int itemIndex_ = -1;
    int maxLength_ = 0;
    // The list's height before it drops: DropDownCount rows at most, one at least.
    void AdjustDropDown();
};

class TComboBox : public TCustomComboBox {
public:
    explicit TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}
    const char* ClassName() const override { return "TComboBox"; }
};

}  // namespace vcl
