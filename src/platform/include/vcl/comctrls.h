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

namespace vcl {

// ---- custom drawing shared by the list view, the tree view and the tool bar -------------------
enum TCustomDrawTarget { dtControl, dtItem, dtSubItem };
enum TCustomDrawStage { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
enum TCustomDrawStateItem {
    cdsSelected, cdsGrayed, cdsDisabled, cdsChecked, cdsFocused, cdsDefault, cdsHot, cdsMarked, cdsIndeterminate
};
using TCustomDrawState = Set<TCustomDrawStateItem>;
// The CDIS_ bits of a custom-draw notification as a state set.
TCustomDrawState CustomDrawStateOf(win::UINT cdis);

class TCustomListView;
class TListView;
class TListItems;
class TListColumns;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemChange { ctText, ctImage, ctState };
enum TDisplayCode { drBounds, drIcon, drLabel, drSelectBounds };
enum TSearchDirection { sdLeft, sdRight, sdAbove, sdBelow, sdAll };
enum TItemStateItem { isNone, isCut, isDropHilited, isFocused, isSelected, isActivating };
using TItemStates = Set<TItemStateItem>;

// One column of a report list view: Width 0 hides it. Tag is free for the program.
class TListColumn : public TPersistent {
public:
    TListColumn(TListColumns* owner);
    const char* ClassName() const override { return "TListColumn"; }
    String Caption() const { return caption_; }
    void SetCaption(const String& s);
    int Width();
    void SetWidth(int v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    int Index() const;
    intptr_t Tag = 0;

private:
    friend class TCustomListView;
    friend class TListColumns;
    TListColumns* owner_;
    String caption_;
    int width_ = 50;
    TAlignment alignment_ = taLeftJustify;
};

class TListColumns : public TPersistent {
public:
    explicit TListColumns(TCustomListView* owner) : owner_(owner) {}
    ~TListColumns() override;
    const char* ClassName() const override { return "TListColumns"; }
    TListColumn* Add();
    void Clear();
    void Delete(int i);
    int Count() const { return static_cast<int>(cols_.size()); }
    TListColumn* Items(int i) const;
    TListColumn* operator[](int i) const { return Items(i); }
    TCustomListView* Owner() const { return owner_; }

private:
    friend class TListColumn;
    friend class TCustomListView;
    TCustomListView* owner_;
    std::vector<TListColumn*> cols_;
};

// A row: Caption is column 0, SubItems[k] column k + 1.
class TListItem : public TPersistent {
public:
    explicit TListItem(TListItems* owner);
    ~TListItem() override;
    const char* ClassName() const override { return "TListItem"; }
    String Caption() const { return caption_; }
    void SetCaption(const String& s);
    TStrings* SubItems() const { return subItems_.get(); }
    void SetSubItems(TStrings* s) { subItems_->Assign(s); }
    // The program's value for the row (an index or a pointer).
    intptr_t Data = 0;
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    // Writes go through the list's LVN_ITEMCHANGING/LVN_ITEMCHANGED like a user's change, so
    // OnSelectItem and OnChange fire.
    bool Selected();
    void SetSelected(bool v);
    bool Focused();
    void SetFocused(bool v);
    bool Checked();
    void SetChecked(bool v);
    int Index() const;
    TListItems* Owner() const { return owner_; }
    TCustomListView* ListView() const;
    TRect DisplayRect(TDisplayCode code);
    // The item's top-left in the list's client coordinates: its x is minus the sideways
    // scroll, which is what a header item's rectangle needs added to lie over its column.
    TPoint Position();
    void MakeVisible(bool PartialOK);
    void Delete();
    void Update();

private:
    friend class TListItems;
    friend class TCustomListView;
    void pushTexts();
    TListItems* owner_;
    String caption_;
    std::unique_ptr<TStringList> subItems_;
    // The sub-item texts the list's window holds (valid after a push): a push sends only
    // the cells that changed.
    std::vector<String> pushed_;
    bool pushedValid_ = false;
    int imageIndex_ = -1;
    win::UINT state_ = 0;  // kept while the list has no window
    mutable int indexHint_ = -1;  // where the item was last found in its list
};

class TListItems : public TPersistent {
public:
    explicit TListItems(TCustomListView* owner) : owner_(owner) {}
    ~TListItems() override;
    const char* ClassName() const override { return "TListItems"; }
    TListItem* Add();
    TListItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int i) const;
    TListItem* operator[](int i) const { return Item(i); }
    int IndexOf(const TListItem* it) const;
    void BeginUpdate();
    void EndUpdate();
    TCustomListView* Owner() const { return owner_; }

private:
    friend class TListItem;
    friend class TCustomListView;
    TCustomListView* owner_;
    std::vector<TListItem*> items_;
    int updating_ = 0;
};

using TLVSelectItemEvent = Event<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVChangeEvent = Event<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVChangingEvent = Event<void(TObject* Sender, TListItem* Item, TItemChange Change, bool& AllowChange)>;
using TLVCustomDrawEvent = Event<void(TCustomListView* Sender, const TRect& ARect, bool& DefaultDraw)>;
using TLVCustomDrawItemEvent =
    Event<void(TCustomListView* Sender, TListItem* Item, TCustomDrawState State, bool& DefaultDraw)>;
using TLVCustomDrawSubItemEvent =
    Event<void(TCustomListView* Sender, TListItem* Item, int SubItem, TCustomDrawState State, bool& DefaultDraw)>;
using TLVColumnClickEvent = Event<void(TObject* Sender, TListColumn* Column)>;
using TLVDeletedEvent = Event<void(TObject* Sender, TListItem* Item)>;

// A list view over SysListView32 with its header as a real SysHeader32 child. Items and
// columns live here and are handed to the window whenever it is made again.
class TCustomListView : public TWinControl {
public:
    explicit TCustomListView(TComponent* AOwner);
    ~TCustomListView() override;
    const char* ClassName() const override { return "TCustomListView"; }

    TListColumns* Columns() const { return columns_.get(); }
    TListItems* Items() const { return items_.get(); }
    TListColumn* Column(int i) const { return columns_->Items(i); }
    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle v);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool v);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool v);
    bool GridLines() const { return gridLines_; }
    void SetGridLines(bool v);
    bool Checkboxes() const { return checkboxes_; }
    void SetCheckboxes(bool v);
    bool ReadOnly = false;
    bool ColumnClick() const { return columnClick_; }
    void SetColumnClick(bool v);
    bool ShowColumnHeaders() const { return showColumnHeaders_; }
    void SetShowColumnHeaders(bool v);
    bool FlatScrollBars() const { return flatScrollBars_; }
    void SetFlatScrollBars(bool v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    TCustomImageList* SmallImages() const { return smallImages_; }
    void SetSmallImages(TCustomImageList* v);

    // The first selected item; setting one selects it alone (through the notifications).
    TListItem* Selected();
    void SetSelected(TListItem* it);
    TListItem* ItemFocused();
    void SetItemFocused(TListItem* it);
    int SelCount();
    TListItem* TopItem();
    // Whole rows only.
    int VisibleRowCount();
    TListItem* GetNextItem(TListItem* StartItem, TSearchDirection Direction, TItemStates States);
    TListItem* GetItemAt(int X, int Y);
    void Scroll(int DX, int DY);
    win::HWND HeaderHandle();
    TCanvas* Canvas() const { return canvas_.get(); }

    TLVSelectItemEvent OnSelectItem;
    TLVChangeEvent OnChange;
    TLVChangingEvent OnChanging;
    TLVCustomDrawEvent OnCustomDraw;
    TLVCustomDrawItemEvent OnCustomDrawItem;
    TLVCustomDrawSubItemEvent OnCustomDrawSubItem;
    TLVColumnClickEvent OnColumnClick;
    TLVDeletedEvent OnDeletion;
    TLVDeletedEvent OnInsert;

    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void DestroyWnd() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Hooks a subclass may take over (the custom drawing, the change notices).
    virtual bool IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage);
    virtual bool CustomDraw(const TRect& ARect, TCustomDrawStage Stage);
    virtual bool CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage);
    virtual bool CustomDrawSubItem(TListItem* Item, int SubItem, TCustomDrawState State, TCustomDrawStage Stage);
    virtual bool CanChange(TListItem* Item, int Change);
    virtual void Change(TListItem* Item, int Change);
    virtual void DoSelectItem(TListItem* Item, bool Selected);
    virtual void ColClick(TListColumn* Column);
    virtual void Delete(TListItem* Item);
    virtual void InsertItem(TListItem* Item);
    void updateExStyle();

private:
    // A font the handler chose for the default drawing (CDRF_NEWFONT), kept until the next paint.
    void selectDrawFont(win::HDC dc, win::LRESULT& result);
    void freeDrawFonts();
    std::vector<win::HFONT> drawFonts_;
    friend class TListItem;
    friend class TListItems;
    friend class TListColumn;
    friend class TListColumns;
    void pushColumn(int i, bool insert);
    void pushItem(int i);
    void saveStates();
    std::unique_ptr<TListColumns> columns_;
    std::unique_ptr<TListItems> items_;
    std::unique_ptr<TControlCanvas> canvas_;
    TViewStyle viewStyle_ = vsIcon;
    bool rowSelect_ = false, multiSelect_ = false, hideSelection_ = true, gridLines_ = false, checkboxes_ = false,
         columnClick_ = true, showColumnHeaders_ = true, flatScrollBars_ = false;
    TBorderStyle borderStyle_ = bsSingle;
    TCustomImageList* smallImages_ = nullptr;
    win::IMAGELISTREF smallRef_{};
    int restoring_ = 0;  // item states handed to a new window fire no events
};

class TListView : public TCustomListView {
public:
    explicit TListView(TComponent* AOwner) : TCustomListView(AOwner) {}
    const char* ClassName() const override { return "TListView"; }
};

}  // namespace vcl

namespace vcl {

class TCustomTreeView;
class TTreeNodes;

// A node of a tree view. Nodes live in the wrapper; the window holds a copy that is made again
// with the window.
class TTreeNode : public TPersistent {
public:
    TTreeNode(TTreeNodes* owner, TTreeNode* parent);
    ~TTreeNode() override;
    const char* ClassName() const override { return "TTreeNode"; }
    String Text() const { return text_; }
    void SetText(const String& s);
    void* Data = nullptr;
    TTreeNode* Parent() const { return parent_; }
    TTreeNodes* Owner() const { return owner_; }
    TCustomTreeView* TreeView() const;
    bool Expanded();
    void SetExpanded(bool v);
    void Expand(bool Recurse);
    void Collapse(bool Recurse);
    TTreeNode* getFirstChild() const { return kids_.empty() ? nullptr : kids_.front(); }
    TTreeNode* GetLastChild() const { return kids_.empty() ? nullptr : kids_.back(); }
    TTreeNode* getNextSibling() const;
    TTreeNode* getPrevSibling() const;
    // The next node in tree order (children first), the previous one.
    TTreeNode* GetNext() const;
    TTreeNode* GetPrev() const;
    bool Selected();
    void SetSelected(bool v);
    int Index() const;
    int AbsoluteIndex() const;
    int Level() const;
    bool HasChildren() const { return !kids_.empty() || hasChildren_; }
    void SetHasChildren(bool v);
    int Count() const { return static_cast<int>(kids_.size()); }
    TTreeNode* Item(int i) const;
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int v);
    TRect DisplayRect(bool TextOnly);
    void MakeVisible();
    void Delete();
    void DeleteChildren();
    bool IsVisible();
    win::HTREEITEM ItemId() const { return handle_; }

private:
    friend class TTreeNodes;
    friend class TCustomTreeView;
    void pushItem(win::UINT mask);
    TTreeNodes* owner_;
    TTreeNode* parent_;
    std::vector<TTreeNode*> kids_;
    String text_;
    int imageIndex_ = -1, selectedIndex_ = -1;
    bool hasChildren_ = false;
    bool expanded_ = false;  // kept while the tree has no window
    win::HTREEITEM handle_ = nullptr;
};

class TTreeNodes : public TPersistent {
public:
    explicit TTreeNodes(TCustomTreeView* owner) : owner_(owner) {}
    ~TTreeNodes() override;
    const char* ClassName() const override { return "TTreeNodes"; }
    // A sibling of Sibling, last among them (a root node when Sibling is null).
    TTreeNode* Add(TTreeNode* Sibling, const String& S);
    TTreeNode* AddObject(TTreeNode* Sibling, const String& S, void* Ptr);
    TTreeNode* AddFirst(TTreeNode* Sibling, const String& S);
    TTreeNode* AddChild(TTreeNode* Parent, const String& S);
    TTreeNode* AddChildObject(TTreeNode* Parent, const String& S, void* Ptr);
    TTreeNode* AddChildFirst(TTreeNode* Parent, const String& S);
    // Before Sibling, among its siblings.
    TTreeNode* Insert(TTreeNode* Sibling, const String& S);
    void Delete(TTreeNode* Node);
    void Clear();
    int Count() const;
    // The node at an absolute index (tree order).
    TTreeNode* Item(int i) const;
    TTreeNode* operator[](int i) const { return Item(i); }
    TTreeNode* GetFirstNode() const { return roots_.empty() ? nullptr : roots_.front(); }
    TTreeNode* GetNode(win::HTREEITEM h) const;
    void BeginUpdate();
    void EndUpdate();
    TCustomTreeView* Owner() const { return owner_; }

private:
    friend class TTreeNode;
    friend class TCustomTreeView;
    TTreeNode* addAt(TTreeNode* parent, int pos, const String& s, void* data);
    std::vector<TTreeNode*>& siblingsOf(TTreeNode* parent) { return parent ? parent->kids_ : roots_; }
    const std::vector<TTreeNode*>& siblingsOf(const TTreeNode* parent) const { return parent ? parent->kids_ : roots_; }
    TCustomTreeView* owner_;
    std::vector<TTreeNode*> roots_;
    int updating_ = 0;
};

using TTVChangedEvent = Event<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = Event<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandingEvent = Event<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = Event<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = Event<void(TObject* Sender, TTreeNode* Node)>;

// A tree view over SysTreeView32. Selected writes, like the user's choice, ask OnChanging
// (which may refuse) and fire OnChange.
class TCustomTreeView : public TWinControl {
public:
    explicit TCustomTreeView(TComponent* AOwner);
    ~TCustomTreeView() override;
    const char* ClassName() const override { return "TCustomTreeView"; }
    TTreeNodes* Items() const { return items_.get(); }
    TTreeNode* Selected();
    void SetSelected(TTreeNode* n);
    TTreeNode* TopItem();
    void SetTopItem(TTreeNode* n);
    TTreeNode* GetNodeAt(int X, int Y);
    void FullCollapse();
    void FullExpand();
    bool ReadOnly = false;
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool v);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool v);
    bool ShowLines() const { return showLines_; }
    void SetShowLines(bool v);
    bool ShowRoot() const { return showRoot_; }
    void SetShowRoot(bool v);
    bool ShowButtons() const { return showButtons_; }
    void SetShowButtons(bool v);
    int Indent();
    void SetIndent(int v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* v);

    TTVChangedEvent OnChange;
    TTVChangingEvent OnChanging;
    TTVExpandingEvent OnExpanding;
    TTVCollapsingEvent OnCollapsing;
    TTVExpandedEvent OnExpanded;
    TTVExpandedEvent OnCollapsed;
    TTVExpandedEvent OnDeletion;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void DestroyWnd() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual bool CanChange(TTreeNode* Node);
    virtual void Change(TTreeNode* Node);
    virtual bool CanExpand(TTreeNode* Node);
    virtual bool CanCollapse(TTreeNode* Node);
    virtual void Expand(TTreeNode* Node);
    virtual void Collapse(TTreeNode* Node);
    virtual void Delete(TTreeNode* Node);

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    void pushNode(TTreeNode* n, win::HTREEITEM after);
    void saveNode(TTreeNode* n);
    std::unique_ptr<TTreeNodes> items_;
    TTreeNode* selected_ = nullptr;  // kept while there is no window
    bool rowSelect_ = false, hideSelection_ = true, showLines_ = true, showRoot_ = true, showButtons_ = true;
    int indent_ = 19;
    TBorderStyle borderStyle_ = bsSingle;
    TCustomImageList* images_ = nullptr;
    win::IMAGELISTREF imagesRef_{};
    int restoring_ = 0;
};

class TTreeView : public TCustomTreeView {
public:
    explicit TTreeView(TComponent* AOwner) : TCustomTreeView(AOwner) {}
    const char* ClassName() const override { return "TTreeView"; }
};

}  // namespace vcl

namespace vcl {

class TToolBar;

enum TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
enum TTBCustomDrawFlag { tbNoEdges, tbHiliteHotTrack, tbNoOffset, tbNoMark, tbNoEtchedEffect };
using TTBCustomDrawFlags = Set<TTBCustomDrawFlag>;

// A button of a tool bar. The tool bar places and paints it; the button tracks the mouse.
// Down written by code fires nothing; a click on a check button toggles it (a grouped one
// stays down) and then fires OnClick.
class TToolButton : public TGraphicControl {
public:
    explicit TToolButton(TComponent* AOwner);
    ~TToolButton() override;
    const char* ClassName() const override { return "TToolButton"; }
    bool Down() const { return down_; }
    void SetDown(bool v);
    TToolButtonStyle Style() const { return style_; }
    void SetStyle(TToolButtonStyle v);
    bool Grouped() const { return grouped_; }
    void SetGrouped(bool v);
    bool AllowAllUp = false;
    bool Wrap() const { return wrap_; }
    void SetWrap(bool v);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    int Index() const;
    TToolBar* ToolBar() const { return toolBar_; }
    // The press and hover states the tool bar paints.
    bool Pressed() const { return pressed_; }
    bool Hot() const { return hot_; }
    void SetParent(TWinControl* p) override;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;
    void WndProc(TMessage& Message) override;
    void Click() override;

protected:
    void SetTextValue(const String& s) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    friend class TToolBar;
    void releaseGroup();
    TToolBar* toolBar_ = nullptr;
    TToolButtonStyle style_ = tbsButton;
    bool down_ = false, grouped_ = false, wrap_ = false, pressed_ = false, hot_ = false, tracking_ = false;
    int imageIndex_ = -1;
};

using TTBAdvancedCustomDrawEvent =
    Event<void(TToolBar* Sender, const TRect& ARect, TCustomDrawStage Stage, bool& DefaultDraw)>;
using TTBAdvancedCustomDrawBtnEvent = Event<void(TToolBar* Sender, TToolButton* Button, TCustomDrawState State,
                                                 TCustomDrawStage Stage, TTBCustomDrawFlags& Flags, bool& DefaultDraw)>;
using TTBCustomDrawEvent = Event<void(TToolBar* Sender, const TRect& ARect, bool& DefaultDraw)>;
using TTBCustomDrawBtnEvent = Event<void(TToolBar* Sender, TToolButton* Button, TCustomDrawState State, bool& DefaultDraw)>;

// A row (or, with wrapping buttons, rows) of tool buttons drawn here: the background and
// every button pass through the custom-draw events (pre-paint, then post-paint) first.
class TToolBar : public TCustomControl {
public:
    explicit TToolBar(TComponent* AOwner);
    ~TToolBar() override;
    const char* ClassName() const override { return "TToolBar"; }
    bool Flat() const { return flat_; }
    void SetFlat(bool v);
    bool ShowCaptions() const { return showCaptions_; }
    void SetShowCaptions(bool v);
    TCustomImageList* Images() const { return images_; }
    void SetImages(TCustomImageList* v);
    int ButtonWidth() const { return buttonWidth_; }
    void SetButtonWidth(int v);
    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonHeight(int v);
    int Indent() const { return indent_; }
    void SetIndent(int v);
    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    TToolButton* Buttons(int i) const;
    // Lays the buttons out again (also run on every change that moves them).
    void ArrangeButtons();

    TTBCustomDrawEvent OnCustomDraw;
    TTBCustomDrawBtnEvent OnCustomDrawButton;
    TTBAdvancedCustomDrawEvent OnAdvancedCustomDraw;
    TTBAdvancedCustomDrawBtnEvent OnAdvancedCustomDrawButton;
    void WndProc(TMessage& Message) override;

protected:
    void Paint() override;
    void Resize() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual bool IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage);
    virtual bool CustomDraw(const TRect& ARect, TCustomDrawStage Stage);
    virtual bool CustomDrawButton(TToolButton* Button, TCustomDrawState State, TCustomDrawStage Stage,
                                  TTBCustomDrawFlags& Flags);
    // The default look of one button.
    virtual void DrawButton(TToolButton* Button, TCustomDrawState State, TTBCustomDrawFlags Flags);

private:
    friend class TToolButton;
    void addButton(TToolButton* b);
    void removeButton(TToolButton* b);
    std::vector<TToolButton*> buttons_;
    bool flat_ = false, showCaptions_ = false, arranging_ = false;
    TCustomImageList* images_ = nullptr;
    int buttonWidth_ = 23, buttonHeight_ = 22, indent_ = 0;
};

}  // namespace vcl

namespace vcl {

enum TDateTimeKind { dtkDate, dtkTime };
enum TDTDateFormat { dfShort, dfLong };
enum TDTDateMode { dmComboBox, dmUpDown };

// A date or time entry over SysDateTimePick32. Date, Time and DateTime written by code fire
// nothing; the user's changes fire OnChange.
class TDateTimePicker : public TWinControl {
public:
    explicit TDateTimePicker(TComponent* AOwner);
    const char* ClassName() const override { return "TDateTimePicker"; }
    TDateTimeKind Kind() const { return kind_; }
    void SetKind(TDateTimeKind v);
    TDTDateFormat DateFormat() const { return dateFormat_; }
    void SetDateFormat(TDTDateFormat v);
    TDTDateMode DateMode() const { return dateMode_; }
    void SetDateMode(TDTDateMode v);
    // The whole value; Date is its day (the time of day kept), Time its time (the day kept).
    TDateTime DateTime();
    void SetDateTime(TDateTime v);
    TDateTime Date();
    void SetDate(TDateTime v);
    TDateTime Time();
    void SetTime(TDateTime v);
    bool DroppedDown();
    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    virtual void Change();

private:
    TDateTimeKind kind_ = dtkDate;
    TDTDateFormat dateFormat_ = dfShort;
    TDTDateMode dateMode_ = dmComboBox;
    TDateTime value_;
};

// One month over SysMonthCal32; Date written by code fires nothing, a picked day OnClick.
class TMonthCalendar : public TWinControl {
public:
    explicit TMonthCalendar(TComponent* AOwner);
    const char* ClassName() const override { return "TMonthCalendar"; }
    TDateTime Date();
    void SetDate(TDateTime v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    TNotifyEvent OnClick;
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;

private:
    void fitSize();
    TDateTime date_;
    bool autoSize_ = false;
};

}  // namespace vcl
