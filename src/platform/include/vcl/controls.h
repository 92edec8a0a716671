// Controls: the control hierarchy (TControl, TWinControl, TGraphicControl, TCustomControl),
// Align, message reflection, focus and keys, VCL drag and drop, the mouse, cursors and
// image lists.
#pragma once

#include <vector>

#include "vcl/classes.h"
#include "vcl/graphics.h"
#include "win/user.h"

namespace vcl {

class TControl;
class TWinControl;
class TCustomForm;
class TPopupMenu;
class TDragObject;

// ---- enumerations and event types ------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel, dmFindTarget };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSize = -22,
                  crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10,
                  crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15,
                  crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20,
                  crHandPoint = -21, crSizeAll = -22;

enum TControlStyleItem { csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
                         csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight,
                         csNoDesignVisible, csReplicatable, csNoStdEvents, csDisplayDragImage,
                         csReflector, csActionClient, csMenuEvents };
using TControlStyle = Set<TControlStyleItem>;
enum TControlStateItem { csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing,
                         csCreating, csPaintCopy, csCustomPaint, csDestroyingHandle, csDocking };
using TControlState = Set<TControlStateItem>;

using TMouseEvent = Event<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = Event<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = Event<void(TObject* Sender, win::WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = Event<void(TObject* Sender, char& Key)>;
using TMouseWheelEvent =
    Event<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = Event<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TContextPopupEvent = Event<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TStartDragEvent = Event<void(TObject* Sender, TDragObject*& DragObject)>;
using TDragOverEvent =
    Event<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = Event<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TEndDragEvent = Event<void(TObject* Sender, TObject* Target, int X, int Y)>;
using TWndMethod = Event<void(TMessage& Message)>;

// The shift state of a key message's lParam (Alt from bit 29) plus Shift and Ctrl now.
TShiftState KeyDataToShiftState(win::LPARAM keyData);
// The shift state of a mouse message's wParam (MK_*) plus Alt now.
TShiftState KeysToShiftState(win::WPARAM keys);

struct TSizeConstraints {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

// What CreateParams fills in before a window is made. SysClassName names a standard class
// (e.g. "BUTTON") that the control's own window class is made from (CreateSubClass).
struct TCreateParams {
    String Caption;
    win::DWORD Style = 0;
    win::DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    win::HWND WndParent = nullptr;
    void* Param = nullptr;
    win::WNDCLASSA WindowClass{};
    String WinClassName;
    String SysClassName;
};

// ---- TControl ----------------------------------------------------------------------------
class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    // Geometry (parent client coordinates; screen coordinates for top-level forms).
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int l, int t, int w, int h);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    virtual TRect ClientRect();
    int ClientWidth() { return ClientRect().Width(); }
    int ClientHeight() { return ClientRect().Height(); }
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    TPoint ClientOrigin();
    TPoint ClientToScreen(const TPoint& p);
    TPoint ScreenToClient(const TPoint& p);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);
    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible with every parent.
    virtual bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool v);
    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* p);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* f) { font_->Assign(f); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    String Caption() { return GetText(); }
    void SetCaption(const String& s) { SetText(s); }
    String Text() { return GetText(); }
    void SetText(const String& s);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* m);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool v);

    virtual void Invalidate();
    virtual void Update();
    virtual void Repaint();
    void Refresh() { Repaint(); }
    virtual void BringToFront();
    virtual void SendToBack();
    win::LRESULT Perform(win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0);

    // VCL drag: starts now (Immediate) or once the mouse has moved Threshold pixels
    // (-1: Mouse->DragThreshold).
    void BeginDrag(bool Immediate, int Threshold = -1);
    void EndDrag(bool Drop);
    bool Dragging() const;

    // The message handler; WindowProc (which Perform and the window procedure call) starts
    // out as a closure calling WndProc.
    virtual void WndProc(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);
    TWndMethod WindowProc;

    virtual void Click();
    virtual void DblClick();

    String Hint;
    TDragMode DragMode = dmManual;
    TCursor DragCursor = crDrag;
    TSizeConstraints Constraints;
    TControlStyle ControlStyle;
    TControlState ControlState() const { return controlState_; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;
    TNotifyEvent OnResize;
    TContextPopupEvent OnContextPopup;
    TStartDragEvent OnStartDrag;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;

    // Used by the drag manager.
    virtual void DoStartDrag(TDragObject*& obj);
    virtual void DoEndDrag(TObject* Target, int X, int Y);
    virtual bool DragOver(TObject* Source, int X, int Y, TDragState State);
    virtual void DragDrop(TObject* Source, int X, int Y);
    // Mouse capture: the window's own capture, or the parent's for a windowless control.
    bool MouseCapture() const;
    void SetMouseCapture(bool v);

protected:
    virtual String GetText();
    virtual void SetTextValue(const String& s);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    virtual void Resize();
    virtual void DoContextPopup(TPoint MousePos, bool& Handled);
    // Constraints applied to a wanted size.
    void constrain(int& w, int& h) const;
    // Re-layout of the parent after a change of this control.
    void RequestAlign();
    virtual void VisibleChanging() {}
    void invalidateControl(bool isVisible, bool isOpaque);

    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TWinControl* parent_ = nullptr;
    bool visible_ = true;
    bool enabled_ = true;
    TAlign align_ = alNone;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    std::unique_ptr<TFont> font_;
    bool parentFont_ = true;
    bool inheritingFont_ = false;
    String text_;
    TCursor cursor_ = crDefault;
    TPopupMenu* popupMenu_ = nullptr;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TControlState controlState_;

    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TWinControl;
    void inheritFont();
    void buttonDown(TMessage& m, TMouseButton b, TShiftState extra);
    void buttonUp(TMessage& m, TMouseButton b);
    void contextMenu(TMessage& m);
};

// ---- TWinControl ---------------------------------------------------------------------------
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }
    void BeforeDestruction() override;

    // The window, made on demand (parents first) through CreateParams.
    win::HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    void HandleNeeded();
    // Makes the window again (CM_RECREATEWND) with the current CreateParams.
    void RecreateWnd();
    // The window a parentless control is made in (a child window of a foreign window).
    win::HWND ParentWindow() const { return parentWindow_; }
    void SetParentWindow(win::HWND h);
    // The window procedure the control's messages go to by default.
    win::WNDPROC DefWndProc() const { return defWndProc_; }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int i) const;
    bool ContainsControl(TControl* c) const;
    // The visible (and enabled unless allowDisabled) windowless or windowed child at a
    // client point, the last inserted on top; null when none.
    TControl* ControlAtPos(const TPoint& p, bool allowDisabled, bool allowWinControls = false);
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    void Broadcast(TMessage& m);

    int TabOrder() const;
    void SetTabOrder(int v);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v);
    bool Focused() const;
    virtual bool CanFocus();
    virtual void SetFocus();
    TBrush* Brush() const { return brush_.get(); }

    void DisableAlign();
    void EnableAlign();
    void Realign();
    // Windowed children in tab order, walking into containers.
    void GetTabOrderList(std::vector<TWinControl*>& list);
    TWinControl* FindNextControl(TWinControl* cur, bool goForward, bool checkTabStop, bool checkParent);
    void SelectNext(TWinControl* cur, bool goForward, bool checkTabStop);

    void SetBounds(int l, int t, int w, int h) override;
    TRect ClientRect() override;
    void Invalidate() override;
    void Update() override;
    void Repaint() override;
    void BringToFront() override;
    void SendToBack() override;
    bool Showing() const override;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;
    void SetParent(TWinControl* p) override;
    void WndProc(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;

    // Paints the windowless children into dc (the parent's client coordinates).
    void PaintControls(win::HDC dc, TControl* first);

protected:
    virtual void CreateParams(TCreateParams& Params);
    // Makes Params a subclass of a standard window class.
    static void CreateSubClass(TCreateParams& Params, const char* sysClassName);
    virtual void CreateWnd();
    virtual void CreateWindowHandle(const TCreateParams& Params);
    virtual void DestroyWnd();
    void CreateHandle();
    void DestroyHandle();
    // Runs after the window is made (fonts, text limits, ...).
    virtual void CreateWindowDone() {}
    // The rectangle Align lays the children out in.
    virtual void AdjustClientRect(TRect& r) { (void)r; }
    virtual void AlignControls(TControl* AControl, TRect& Rect);
    void AlignControl(TControl* AControl);
    // Client rectangle while there is no window (a form adds its frame).
    virtual TRect ClientRectNoHandle();
    void PaintHandler(TMessage& m);
    virtual void PaintWindow(win::HDC dc);
    // Keys: the form with KeyPreview first, then the control. True when consumed.
    virtual bool DoKeyDown(win::WORD& key, TShiftState shift);
    virtual bool DoKeyUp(win::WORD& key, TShiftState shift);
    virtual bool DoKeyPress(char& key);
    virtual void KeyDown(win::WORD& key, TShiftState shift);
    virtual void KeyUp(win::WORD& key, TShiftState shift);
    virtual void KeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();
    void UpdateBounds();
    // True when a shortcut of a popup menu or the form's menu took the key.
    bool IsMenuKey(win::WORD key, win::LPARAM keyData);
    void ShowControl(TControl* c);
    String GetText() override;
    void SetTextValue(const String& s) override;

    win::HWND parentWindow_ = nullptr;
    bool tabStop_ = false;
    std::unique_ptr<TBrush> brush_;

private:
    friend class TControl;
    friend class TCustomForm;
    friend class TApplication;
    friend win::LRESULT CALLBACK vclWindowProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
    void handleGone();
    void recreate();
    void dispatchMouse(TMessage& m, bool& done);
    void cnKeyDown(TMessage& m);
    void cnChar(TMessage& m);
    bool reflect(TMessage& m, win::HWND child);
    void updateTabStopStyle();

    win::HWND handle_ = nullptr;
    win::WNDPROC defWndProc_ = nullptr;
    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tabList_;
    int alignLevel_ = 0;
    bool alignNeeded_ = false;
    String savedText_;
};

// The control a window belongs to (its own window, or the nearest parent window that is a
// control's when parentToo is set); null when none.
TWinControl* FindControl(win::HWND h, bool parentToo = false);
// The outermost form the control sits in (null when none).
TCustomForm* GetParentForm(TControl* c);
// The control under a screen point (windowless ones included).
TControl* FindDragTarget(const TPoint& pos, bool allowDisabled);
TWinControl* FindVCLWindow(const TPoint& pos);

// A canvas over a control: the control's window, or the parent's window clipped to a
// windowless control. Outside painting it takes a DC of its own, given back at the next idle
// step of the application (or when the window goes).
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl* c) : control_(c) {}
    ~TControlCanvas() override;
    const char* ClassName() const override { return "TControlCanvas"; }
    TControl* Control() const { return control_; }
    void FreeHandle();
    // Runs paint with the canvas over dc (a paint's DC), then takes the canvas off it again.
    void PaintOn(win::HDC dc, const std::function<void()>& paint);
    // Gives back every DC taken outside painting.
    static void FreeDeviceContexts();

protected:
    void CreateHandle() override;

private:
    TControl* control_;
    win::HWND dcWindow_ = nullptr;
    win::HDC ownDC_ = nullptr;
};

// Windowless: painted by the parent after the parent, mouse routed by the parent.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    const char* ClassName() const override { return "TGraphicControl"; }
    TCanvas* Canvas() const { return canvas_.get(); }
    void WndProc(TMessage& Message) override;

protected:
    virtual void Paint() {}

private:
    std::unique_ptr<TControlCanvas> canvas_;
};

// A window of its own class painted by Paint on Canvas (usable outside Paint too).
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    const char* ClassName() const override { return "TCustomControl"; }
    TCanvas* Canvas() const { return canvas_.get(); }

protected:
    virtual void Paint() {}
    void PaintWindow(win::HDC dc) override;

private:
    std::unique_ptr<TControlCanvas> canvas_;
};

// ---- VCL drag ---------------------------------------------------------------------------------
class TDragObject : public TObject {
public:
    ~TDragObject() override = default;
    const char* ClassName() const override { return "TDragObject"; }
    // The cursor shown during the drag at screen point (X, Y).
    virtual TCursor GetDragCursor(bool Accepted, int X, int Y);
    // The drag ended: Accepted when Target took the drop.
    virtual void Finished(TObject* Target, int X, int Y, bool Accepted);
    TPoint DragPos;
    TObject* DragTarget = nullptr;
    TPoint DragTargetPos;
    bool Cancelling = false;
    bool Dropped = false;
};

class TDragControlObject : public TDragObject {
public:
    explicit TDragControlObject(TControl* c) : Control(c) {}
    const char* ClassName() const override { return "TDragControlObject"; }
    TCursor GetDragCursor(bool Accepted, int X, int Y) override;
    void Finished(TObject* Target, int X, int Y, bool Accepted) override;
    TControl* Control;
};

// The control being dragged (null when no VCL drag runs).
TControl* DragControl();
TDragObject* CurrentDragObject();
// Ends a running drag as Esc would.
void CancelDrag();

// ---- mouse ---------------------------------------------------------------------------------
class TMouse : public TObject {
public:
    const char* ClassName() const override { return "TMouse"; }
    TPoint CursorPos() const;
    void SetCursorPos(const TPoint& p);
    win::HWND Capture() const { return win::GetCapture(); }
    int DragThreshold = 5;
    int WheelScrollLines = 3;
    bool WheelPresent = true;
};
extern TMouse* Mouse;

// ---- image lists ----------------------------------------------------------------------------
class TCustomImageList;

// Tells its owner (a control) that an image list changed.
class TChangeLink : public TObject {
public:
    ~TChangeLink() override;
    const char* ClassName() const override { return "TChangeLink"; }
    TCustomImageList* Sender = nullptr;
    TNotifyEvent OnChange;
    void Change();
};

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType { itImage, itMask };

// Images of Width x Height with a mask each. Draw does nothing for an index outside the list.
class TCustomImageList : public TComponent {
public:
    explicit TCustomImageList(TComponent* AOwner);
    ~TCustomImageList() override;
    const char* ClassName() const override { return "TCustomImageList"; }

    int Width() const { return w_; }
    int Height() const { return h_; }
    void SetWidth(int v);
    void SetHeight(int v);
    int Count() const { return static_cast<int>(images_.size()); }
    // A bitmap wider than Width gives several images. mask: white = transparent; null = none.
    int Add(TBitmap* image, TBitmap* mask);
    // Pixels of maskColor are transparent.
    int AddMasked(TBitmap* image, TColor maskColor);
    void Replace(int index, TBitmap* image, TBitmap* mask);
    void Delete(int index);
    void Clear();
    // Copies image index into bmp (Width x Height, transparent pixels in BkColor, or the
    // bitmap's previous fill when BkColor is clNone).
    void GetBitmap(int index, TBitmap* bmp);
    void Draw(TCanvas* canvas, int x, int y, int index, bool enabled = true);
    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);
    TDrawingStyle DrawingStyle = dsNormal;
    TColor BkColor = clNone;
    TColor BlendColor = clNone;
    bool Masked = true;
    TImageType ImageType = itImage;
    TNotifyEvent OnChange;

protected:
    virtual void Change();

private:
    struct Image {
        std::vector<uint32_t> px;   // 0x00RRGGBB
        std::vector<uint8_t> mask;  // 1 = transparent
    };
    int addImages(TBitmap* image, TBitmap* mask, bool useColor, win::COLORREF maskColor);
    Image cut(TBitmap* image, TBitmap* mask, int col, bool useColor, win::COLORREF maskColor) const;
    int w_ = 16, h_ = 16;
    std::vector<Image> images_;
    std::vector<TChangeLink*> links_;
};

class TImageList : public TCustomImageList {
public:
    explicit TImageList(TComponent* AOwner) : TCustomImageList(AOwner) {}
    const char* ClassName() const override { return "TImageList"; }
};

}  // namespace vcl
