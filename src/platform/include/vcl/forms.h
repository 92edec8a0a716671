// Forms: TForm, the application object with its loops and hints, the screen and the hint
// window.
#pragma once

#include <vector>

#include "vcl/controls.h"

namespace vcl {

class TMainMenu;
class TMenu;
class TCustomForm;

namespace detail {
// How busy a form is: the window procedures of its windows running now, and a CM_RELEASE
// that came while they ran. It outlives the form (form is null then).
struct FormLife {
    TCustomForm* form = nullptr;
    int depth = 0;
    bool releasePending = false;
};
}  // namespace detail

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = Set<TBorderIcon>;
using TFormBorderStyle = TBorderStyle;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStateItem { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
using TFormState = Set<TFormStateItem>;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                       mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

using TCloseEvent = Event<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = Event<void(TObject* Sender, bool& CanClose)>;
using TMessageEvent = Event<void(win::MSG& Msg, bool& Handled)>;
using TIdleEvent = Event<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = Event<void(TObject* Sender, Exception* E)>;

// ---- TCustomForm -------------------------------------------------------------------------
class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;
    const char* ClassName() const override { return "TCustomForm"; }
    void BeforeDestruction() override;
    // Runs OnCreate (Application->CreateForm calls it; a form made with new calls it at the
    // end of its constructor when it has an OnCreate handler).
    void DoCreate();

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons v);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle v);
    TPosition Position = poDesigned;
    TWindowState WindowState() const;
    void SetWindowState(TWindowState v);
    bool KeyPreview = false;
    TModalResult ModalResult = mrNone;
    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* c);
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* m);
    TIcon* Icon() const { return icon_.get(); }
    bool Scaled = true;
    // A top-level form drawn see-through: AlphaBlend with AlphaBlendValue (0 clear, 255
    // opaque), TransparentColor leaving out the pixels of TransparentColorValue. The window
    // is then layered (WS_EX_LAYERED and its attributes).
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool v);
    win::BYTE AlphaBlendValue() const { return alphaBlendValue_; }
    void SetAlphaBlendValue(win::BYTE v);
    bool TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(bool v);
    TColor TransparentColorValue() const { return transparentColorValue_; }
    void SetTransparentColorValue(TColor v);
    bool Active() const { return active_; }
    TCanvas* Canvas() const { return canvas_.get(); }
    TFormState FormState() const { return formState_; }

    void Close();
    // Posts CM_RELEASE: the form is freed when that message is dispatched.
    void Release();
    int ShowModal();
    virtual bool CloseQuery();
    void SetFocus() override;
    void FocusControl(TWinControl* c);
    // Called by a control taking the focus: CM_EXIT/CM_ENTER along the two parent chains.
    bool SetFocusedControl(TWinControl* c);
    void SetVisible(bool v) override;
    bool Showing() const override;
    TRect ClientRectNoHandle() override;

    // MDI: the client area of an fsMDIForm and its children.
    TCustomForm* ActiveMDIChild() const;
    int MDIChildCount() const;
    TCustomForm* MDIChildren(int i) const;
    win::HWND ClientHandle() const { return mdiClient_; }

    void WndProc(TMessage& Message) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowDone() override;
    void PaintWindow(win::HDC dc) override;
    virtual void Paint();
    virtual void DoClose(TCloseAction& action);
    virtual void DoShow();
    virtual void DoHide();
    virtual void Activate();
    virtual void Deactivate();
    void AlignControls(TControl* AControl, TRect& Rect) override;

private:
    friend class TApplication;
    friend class TWinControl;
    friend void CheckModalResult();
    friend win::LRESULT CALLBACK vclWindowProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
    std::shared_ptr<detail::FormLife> life_;
    void closeModal();
    void setActive(bool v);
    void placeForShow();
    void showWindow();
    void showingChanged();
    void mdiActivate(TCustomForm* child);
    void setLayeredAttribs();
    void layoutMdiClient();
    win::HWND mdiParentClient() const;

    TBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TFormStyle formStyle_ = fsNormal;
    TWindowState windowState_ = wsNormal;
    TWinControl* activeControl_ = nullptr;
    TWinControl* focusedControl_ = nullptr;
    TMainMenu* menu_ = nullptr;
    std::unique_ptr<TIcon> icon_;
    std::unique_ptr<TControlCanvas> canvas_;
    TFormState formState_;
    bool active_ = false;
    bool modalCloseChecked_ = false;
    bool alphaBlend_ = false;
    win::BYTE alphaBlendValue_ = 255;
    bool transparentColor_ = false;
    TColor transparentColorValue_ = 0;
    win::HWND mdiClient_ = nullptr;
    TCustomForm* activeMdiChild_ = nullptr;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
    const char* ClassName() const override { return "TForm"; }
};

// ---- hint window -----------------------------------------------------------------------------
class THintWindow : public TCustomControl {
public:
    explicit THintWindow(TComponent* AOwner);
    const char* ClassName() const override { return "THintWindow"; }
    // Shows Hint in Rect (screen coordinates) without taking the activation.
    virtual void ActivateHint(TRect Rect, const String& Hint);
    virtual TRect CalcHintRect(int MaxWidth, const String& Hint);
    void ReleaseHandle();
    bool IsShowing() const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
};

// The part of a hint before "|" (all of it when there is none) and the part after.
String GetShortHint(const String& hint);
String GetLongHint(const String& hint);

// ---- modal driver (a seam for tests) ---------------------------------------------------------
// When installed, ShowModal posts a message to the form once its loop runs and calls Run from
// it; Stalled is asked whenever the loop would wait with no result: true ends the loop with
// mrCancel.
class IModalDriver {
public:
    virtual ~IModalDriver() = default;
    virtual void Run(TCustomForm& form) = 0;
    virtual bool Stalled(TCustomForm& form) = 0;
};
void SetModalDriver(IModalDriver* driver);
IModalDriver* GetModalDriver();
// The forms running ShowModal, innermost last.
const std::vector<TCustomForm*>& ModalForms();
// Runs the close check of the innermost modal form once when its ModalResult is set (what
// the modal loop does after each message), for code that pumps inside the loop.
void CheckModalResult();

// ---- TApplication ---------------------------------------------------------------------------
class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    void Initialize() {}
    // Makes a form owned by the application; the first one becomes MainForm.
    template <class F>
    void CreateForm(F*& ref) {
        ref = new F(this);
        if (!mainForm_) mainForm_ = ref;
        ref->DoCreate();
    }
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();
    void HandleMessage();
    // One idle step: mouse enter/leave, hints, OnIdle, DCs taken outside painting.
    void Idle();

    // The hidden, unowned top-level window that owns the forms (made on first use).
    win::HWND Handle();
    TCustomForm* MainForm() const { return mainForm_; }
    void SetMainForm(TCustomForm* f) { mainForm_ = f; }
    String Title() const { return title_; }
    void SetTitle(const String& t);
    TIcon* Icon() const { return icon_.get(); }
    String ExeName() const;
    String Hint() const { return hint_; }
    void SetHint(const String& h);
    int HintPause = 500;
    int HintHidePause = 2500;
    int HintShortPause = 50;
    TColor HintColor = clInfoBk;
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v);
    void CancelHint();
    void HideHint();
    // Called from a control's WM_MOUSEMOVE.
    void HintMouseMessage(TControl* c, TMessage& m);
    THintWindow* HintWindow() const { return hintWindow_; }
    bool Active() const { return active_; }

    void Minimize();
    void Restore();
    void BringToFront();
    int MessageBox(const String& text, const String& caption, int flags = 0);
    void ShowException(Exception* e);
    void HandleException(TObject* sender);

    TMessageEvent OnMessage;
    TNotifyEvent OnHint;
    TIdleEvent OnIdle;
    TExceptionEvent OnException;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    bool ShowMainForm = true;

    // Bookkeeping when a control is destroyed (mouse tracking and hints forget it).
    void ControlDestroyed(TControl* c);

    // Puts the application back to its first state (no main form, not terminated, no
    // handlers, hint cancelled); a WM_QUIT waiting in the queue is taken out.
    void Reset();

private:
    friend class TCustomForm;
    friend class TControl;
    static win::LRESULT CALLBACK AppWndProc(win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l);
    bool processMessage(win::MSG& msg);
    bool isKeyMsg(win::MSG& msg);
    bool isHintMsg(const win::MSG& msg);
    void mouseIdle();
    void activateHint();

    win::HWND handle_ = nullptr;
    TCustomForm* mainForm_ = nullptr;
    bool terminated_ = false;
    String title_;
    std::unique_ptr<TIcon> icon_;
    String hint_;
    bool showHint_ = true;
    bool active_ = false;
    TControl* mouseControl_ = nullptr;
    TControl* hintControl_ = nullptr;
    THintWindow* hintWindow_ = nullptr;
    bool hintShowing_ = false;
    std::vector<win::HWND> minimizedHidden_;
};
extern TApplication* Application;

// ---- TScreen -------------------------------------------------------------------------------
class TScreen : public TComponent {
public:
    explicit TScreen(TComponent* AOwner) : TComponent(AOwner) {}
    const char* ClassName() const override { return "TScreen"; }
    int Width() const;
    int Height() const;
    TRect WorkAreaRect() const;
    int WorkAreaWidth() const { return WorkAreaRect().Width(); }
    int WorkAreaHeight() const { return WorkAreaRect().Height(); }
    int PixelsPerInch = 96;
    // The cursor forced on every window (crDefault: each control's own).
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c);
    win::HCURSOR Cursors(int index);
    void SetCursors(int index, win::HCURSOR h);
    TCustomForm* ActiveForm() const;
    TWinControl* ActiveControl() const;
    int FormCount() const { return static_cast<int>(forms_.size()); }
    TCustomForm* Forms(int i) const;

private:
    friend class TCustomForm;
    friend class TApplication;
    TCursor cursor_ = crDefault;
    std::map<int, win::HCURSOR> cursors_;
    std::vector<TCustomForm*> forms_;
};
extern TScreen* Screen;

}  // namespace vcl
