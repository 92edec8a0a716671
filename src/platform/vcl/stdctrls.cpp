// Labels, group boxes and the wrappers of the standard BUTTON, EDIT and SCROLLBAR classes.
#include "vcl/stdctrls.h"

#include <algorithm>

#include "vcl/extctrls.h"
#include "vcl/forms.h"

namespace vcl {

using namespace win;

// ---- TCustomLabel ------------------------------------------------------------------------
TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
    // The fields are written directly instead of through the setters, so no measuring or
    // repainting runs during construction.
    ControlStyle << csOpaque << csReplicatable;
    width_ = 65;
    height_ = 17;
    parentColor_ = true;
    color_ = clBtnFace;
}

void TCustomLabel::SetAutoSize(bool v) {
    // Turning it on fits the label at once; turning it off makes adjustBounds return early, so the
    // present size stays.
    autoSize_ = v;
    adjustBounds();
}

void TCustomLabel::SetTransparent(bool v) {
    // Transparency has no field here: it is the absence of csOpaque. Paint then leaves out the
    // background fill.
    if (v) ControlStyle >> csOpaque;
    else ControlStyle << csOpaque;
    Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
    wordWrap_ = v;
    // Wrapping changes both the measured size and the drawing. The repaint is asked for
    // separately, because adjustBounds does nothing when AutoSize is off.
    adjustBounds();
    Invalidate();
}

void TCustomLabel::SetAlignment(TAlignment v) {
    alignment_ = v;
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout v) {
    layout_ = v;
    Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
    showAccelChar_ = v;
    adjustBounds();
    Invalidate();
}

UINT TCustomLabel::drawFlags() const {
    // Indexed by the alignment value, so the entries must stay in the order left, right, center.
    static const UINT kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    UINT f = DT_EXPANDTABS | kAlign[alignment_];
    if (wordWrap_) f |= DT_WORDBREAK;
    // Without this flag DrawText takes '&' as a prefix and underlines the next letter; with it the
    // '&' is drawn as it stands.
    if (!showAccelChar_) f |= DT_NOPREFIX;
    return f;
}

// Fits the label to its text by letting DrawText measure with the same flags Paint uses, so the
// measured and drawn layouts agree. The screen DC serves for this because a label has no window of
// its own.
void TCustomLabel::adjustBounds() {
    if (!autoSize_) return;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_->Handle());
    // When wrapping, the present width is the limit and only the height follows the text.
    // Otherwise the width starts at 0 and DT_CALCRECT widens it to the longest line.
    RECT r{0, 0, wordWrap_ ? width_ : 0, 0};
    String text = text_;
    // Empty text, or a lone '&' taken as a prefix, would measure as nothing. The added space keeps
    // the label one line high.
    if (text.empty() || (showAccelChar_ && text[0] == '&' && text.size() == 1)) text += " ";
    DrawTextA(dc, text.c_str(), -1, &r, drawFlags() | DT_CALCRECT);
    // The old font goes back before the DC is released, so the shared screen DC does not keep the
    // label's font selected.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int l = left_;
    // A right-aligned label keeps its right edge: at left 100 and width 65, text 40 wide moves the
    // left to 125.
    if (alignment_ == taRightJustify) l = left_ + width_ - r.right;
    SetBounds(l, top_, r.right, r.bottom);
}

void TCustomLabel::Paint() {
    TCanvas* c = Canvas();
    TRect rect = ClientRect();
    if (!Transparent()) {
        c->Brush()->SetColor(Color());
        c->Brush()->SetStyle(bsSolid);
        c->FillRect(rect);
    }
    // The brush is cleared after the fill, so drawing the text does not paint over the background
    // again.
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    String text = text_;
    UINT flags = drawFlags();
    RECT r = rect;
    // Top layout needs no measuring. For the others the text height is measured on a copy, so r
    // keeps its full width for alignment.
    if (layout_ != tlTop) {
        RECT calc = r;
        HDC dc = c->Handle();
        c->TextWidth("");
        DrawTextA(dc, text.c_str(), -1, &calc, flags | DT_CALCRECT);
        int h = calc.bottom - calc.top;
        // In a label 40 high with text 16 high, bottom layout moves the text down 24 and center
        // layout 12. Text taller than the label gives a negative offset and is cut at the top.
        int dy = layout_ == tlBottom ? rect.Height() - h : (rect.Height() - h) / 2;
        OffsetRect(&r, 0, dy);
    }
    HDC dc = c->Handle();
    c->TextWidth("");
    SetBkMode(dc, TRANSPARENT);
    // Disabled text is drawn twice for an engraved look: the highlight copy one pixel down and
    // right, then the shadow copy in the true place. The shadow must come last so that it lies on
    // top.
    if (!enabled_) {
        OffsetRect(&r, 1, 1);
        SetTextColor(dc, ColorToRGB(clBtnHighlight));
        DrawTextA(dc, text.c_str(), -1, &r, flags);
        OffsetRect(&r, -1, -1);
        SetTextColor(dc, ColorToRGB(clBtnShadow));
    }
    DrawTextA(dc, text.c_str(), -1, &r, flags);
}

void TCustomLabel::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CM_TEXTCHANGED:
        case CM_FONTCHANGED:
            // The base handles a font change before the label measures, so adjustBounds runs after
            // whatever the base does with the font. A text change is dealt with here alone.
            if (m.Msg == CM_FONTCHANGED) TGraphicControl::WndProc(m);
            adjustBounds();
            Invalidate();
            return;
        case CM_DIALOGCHAR:
            if (FocusControl && enabled_ && showAccelChar_) {
                size_t p = text_.find('&');
                // A '&' at the very end has no letter after it and is passed over. Both sides are
                // upper-cased, so "&Name" answers to n and N alike.
                if (p != String::npos && p + 1 < text_.size() &&
                    UpperCase(String(1, text_[p + 1])) == UpperCase(String(1, static_cast<char>(m.WParam))) &&
                    FocusControl->CanFocus()) {
                    // A label cannot take the focus, so its access key hands it to FocusControl.
                    // The result of 1 reports the key as used.
                    FocusControl->SetFocus();
                    m.Result = 1;
                }
            }
            return;
        default: break;
    }
    TGraphicControl::WndProc(m);
}

// ---- TCustomGroupBox -----------------------------------------------------------------------
TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
    ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csReplicatable};
    width_ = 185;
    height_ = 105;
    parentColor_ = true;
    SetColor(clBtnFace);
    // Set again after SetColor, so the box ends up following its parent's colour whatever SetColor
    // does to the flag.
    parentColor_ = true;
}

void TCustomGroupBox::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    // Without these class styles a resize does not invalidate the whole window, which reduces
    // flicker in the controls inside.
    p.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// Keeps child controls off the caption and the frame: one text line is taken from the top and one
// pixel from each other side. The font is measured on the screen DC, so the box needs no window
// for this.
void TCustomGroupBox::AdjustClientRect(TRect& r) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_->Handle());
    SIZE sz{0, 0};
    GetTextExtentPoint32A(dc, "0", 1, &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    r.Top += sz.cy;
    r.Left += 1;
    r.Right -= 1;
    r.Bottom -= 1;
}

void TCustomGroupBox::Paint() {
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    int h = c->TextHeight("0");
    // The frame's top edge runs through the middle of the caption line: with text 16 high it
    // starts at 7.
    TRect r(0, h / 2 - 1, width_, height_);
    c->Brush()->SetColor(Color());
    // The whole area is filled before the brush is cleared, because a solid brush would make each
    // Rectangle below fill its inside as well as draw its outline.
    c->FillRect(ClientRect());
    c->Brush()->SetStyle(bsClear);
    // The etched frame: a shadow rectangle with a highlight one offset by a pixel.
    TRect a(r.Left + 1, r.Top + 1, r.Right, r.Bottom);
    c->Pen()->SetColor(clBtnHighlight);
    c->Rectangle(a);
    // Drawn second, so the shadow wins where the two outlines cross.
    TRect b(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
    c->Pen()->SetColor(clBtnShadow);
    c->Rectangle(b);
    String text = text_;
    if (!text.empty()) {
        // The caption gets a solid background in the box's colour, which breaks the frame line
        // behind the text.
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Color());
        // Starts 8 pixels in with no width; DT_CALCRECT sets the right edge to the end of the
        // text, and the second DrawTextA uses the result.
        RECT tr{8, 0, 0, h};
        HDC dc = c->Handle();
        c->TextWidth("");
        DrawTextA(dc, text.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, ColorToRGB(Color()));
        DrawTextA(dc, text.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE);
    }
}

// ---- TButtonControl ---------------------------------------------------------------------------
TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) {}

// Gives a button the focus on a mouse press before the press itself is handled, so the control
// being left runs its exit first.
void TButtonControl::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (HandleAllocated() && !Focused()) {
                // Moving the focus can itself cause a click notice, or check a radio button. The
                // flag makes the CN_COMMAND and WM_SETFOCUS handlers ignore those until the real
                // click arrives.
                clicksDisabled_ = true;
                win::SetFocus(Handle());
                clicksDisabled_ = false;
                // If the focus did not stay here, for example because an exit handler kept it, the
                // press is dropped and no click follows.
                if (!Focused()) return;
            }
            break;
        case CN_COMMAND:
            if (clicksDisabled_) return;
            break;
        default: break;
    }
    TWinControl::WndProc(m);
}

// ---- TButton ------------------------------------------------------------------------------------
TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
    ControlStyle = {csSetCaption, csDoubleClicks};
    width_ = 75;
    height_ = 25;
    tabStop_ = true;
    SetColor(clBtnFace);
}

void TButton::CreateParams(TCreateParams& p) {
    TButtonControl::CreateParams(p);
    CreateSubClass(p, "BUTTON");
    // active_ is whether Enter presses this button now, while default_ is the lasting setting. The
    // heavy border shows active_.
    p.Style |= active_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::CreateWindowDone() { active_ = default_; }

void TButton::setButtonStyle(bool isDefault) {
    if (!HandleAllocated()) return;
    DWORD style = isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // The low four bits of the style hold the button type. Comparing them first avoids a needless
    // repaint when the look is already right.
    if ((static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)) & 0x0F) != style)
        SendMessageA(Handle(), BM_SETSTYLE, style, TRUE);
}

void TButton::SetDefault(bool v) {
    default_ = v;
    if (HandleAllocated()) {
        TCustomForm* f = GetParentForm(this);
        // Another button may hold the focus and with it the Enter key, so active_ is not simply
        // set to v. The form is told of its current active control instead, and CM_FOCUSCHANGED
        // works out active_ from that.
        if (f) f->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(f->ActiveControl()));
        else {
            active_ = v;
            setButtonStyle(v);
        }
    } else {
        active_ = v;
    }
}

// Returns false only when the button asked for the focus and did not get it in a usable state.
// from is filled only when the focus really moved, so a null from tells the caller there is
// nothing to give back.
bool TButton::focusForPress(HWND& from) {
    from = nullptr;
    if (Focused() || !HandleAllocated()) return true;
    // Only when the key came from a control of this button's form: a key sent straight to a
    // form that does not hold the focus moves nothing.
    TCustomForm* f = GetParentForm(this);
    const HWND focus = GetFocus();
    if (!f || !f->HandleAllocated() || !focus || (focus != f->Handle() && !IsChild(f->Handle(), focus))) return true;
    SetFocus();
    // Exit handlers run during SetFocus and may keep the focus or disable this button, so both are
    // tested afterwards.
    if (!Focused() || !CanFocus()) return false;
    from = focus;
    return true;
}

void TButton::Click() {
    // Set before the click handler runs, so the handler can still change the form's result, for
    // instance to keep a dialog open.
    if (TCustomForm* f = GetParentForm(this)) f->ModalResult = ModalResult;
    TButtonControl::Click();
}

void TButton::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CN_COMMAND:
            if (clicksDisabled_) return;
            // The notice ends here whether or not it was a click; the base class does not see it.
            if (HIWORD(m.WParam) == BN_CLICKED) Click();
            return;
        case CM_DIALOGKEY: {
            WORD key = static_cast<WORD>(m.WParam);
            TShiftState shift = KeyDataToShiftState(m.LParam);
            // Enter belongs to the active button and Esc to one marked Cancel. A key held with
            // Shift, Ctrl or Alt does not count, and a button that cannot take the focus is passed
            // over.
            if (((key == VK_RETURN && active_) || (key == VK_ESCAPE && Cancel)) && shift.Empty() && CanFocus()) {
                // Enter presses the button the way a click does: the focus comes to it first,
                // so the control being left ends its edit (its exit runs) before the button
                // acts; an exit that keeps the focus keeps the button from acting, as it keeps
                // a click. When the button leaves the focus where it came, the focus goes back
                // to that control. Esc discards, so it moves nothing.
                HWND from = nullptr;
                if (key == VK_RETURN && !focusForPress(from)) {
                    m.Result = 1;
                    return;
                }
                // The handle is copied before Click because the object may be gone afterwards;
                // from there on only local values and m are used. The IsWindow tests cover either
                // window being destroyed by the handler.
                const HWND self = from ? Handle() : nullptr;
                Click();  // may free the button
                if (from && IsWindow(self) && GetFocus() == self && IsWindow(from) && IsWindowVisible(from) &&
                    IsWindowEnabled(from))
                    win::SetFocus(from);
                m.Result = 1;
                return;
            }
            break;
        }
        case CM_FOCUSCHANGED: {
            auto* sender = reinterpret_cast<TWinControl*>(m.LParam);
            // A focused button takes the Enter key from the default one; with anything else
            // focused, or nothing, it returns to the default button. So with an edit focused OK is
            // active, and tabbing to Close makes Close active instead.
            active_ = dynamic_cast<TButton*>(sender) ? sender == this : default_;
            setButtonStyle(active_);
            return;
        }
        default: break;
    }
    TButtonControl::WndProc(m);
}

// ---- TCustomCheckBox ---------------------------------------------------------------------------
TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
    ControlStyle = {csSetCaption, csDoubleClicks};
    width_ = 97;
    height_ = 17;
    tabStop_ = true;
    SetColor(clBtnFace);
    parentColor_ = true;
}

void TCustomCheckBox::CreateParams(TCreateParams& p) {
    TButtonControl::CreateParams(p);
    CreateSubClass(p, "BUTTON");
    // BS_3STATE is not an automatic style, so Windows does not change the mark on a click. Toggle
    // chooses the next state and SetState sends it to the window.
    p.Style |= BS_3STATE;
    if (Alignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

// A new window starts unchecked, so the kept state is sent to it. The enum value goes out as it
// is, so its order must match the BM_SETCHECK values.
void TCustomCheckBox::CreateWindowDone() { SendMessageA(Handle(), BM_SETCHECK, state_, 0); }

// Runs for user clicks and for program changes alike, so setting a new state from code also calls
// Click unless clicksDisabled_ is set. The state is stored first, so handlers read the new value
// and setting it again does nothing.
void TCustomCheckBox::SetState(TCheckBoxState v) {
    if (v == state_) return;
    state_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, state_, 0);
    Perform(CM_CHANGED, 0, reinterpret_cast<LPARAM>(this));
    if (!clicksDisabled_) Click();
}

void TCustomCheckBox::Toggle() {
    switch (state_) {
        // With AllowGrayed the clicks go unchecked, grayed, checked, unchecked. Without it they go
        // between checked and unchecked, and a grayed state set from code leads to checked.
        case cbUnchecked: SetState(AllowGrayed ? cbGrayed : cbChecked); break;
        case cbChecked: SetState(cbUnchecked); break;
        case cbGrayed: SetState(cbChecked); break;
    }
}

void TCustomCheckBox::WndProc(TMessage& m) {
    if (m.Msg == CN_COMMAND) {
        if (clicksDisabled_) return;
        if (HIWORD(m.WParam) == BN_CLICKED) Toggle();
        return;
    }
    TButtonControl::WndProc(m);
}

// ---- TRadioButton -------------------------------------------------------------------------------
TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
    ControlStyle = {csSetCaption, csDoubleClicks};
    width_ = 113;
    height_ = 17;
    SetColor(clBtnFace);
    parentColor_ = true;
}

void TRadioButton::CreateParams(TCreateParams& p) {
    TButtonControl::CreateParams(p);
    CreateSubClass(p, "BUTTON");
    // Not the automatic style: the window neither checks itself nor clears its neighbours, so
    // SetChecked does both.
    p.Style |= BS_RADIOBUTTON;
    if (Alignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

void TRadioButton::CreateWindowDone() { SendMessageA(Handle(), BM_SETCHECK, checked_ ? 1 : 0, 0); }

// Checks this button and clears the other radio buttons of the same parent. The recursive call
// passes false, which skips the loop, so it goes one level deep. Being unchecked sends no
// CM_CHANGED and no Click; only the newly checked button reports.
void TRadioButton::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    // The tab stop moves with the check, so Tab enters the group at the checked button.
    SetTabStop(v);
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, v ? 1 : 0, 0);
    if (v) {
        if (parent_) {
            // A group is the direct children of one parent; separate groups need separate
            // containers.
            for (int i = 0; i < parent_->ControlCount(); ++i) {
                auto* r = dynamic_cast<TRadioButton*>(parent_->Controls(i));
                if (r && r != this) r->SetChecked(false);
            }
        }
        // Sent after the others are cleared, so a handler finds a single checked button in the
        // group.
        Perform(CM_CHANGED, 0, reinterpret_cast<LPARAM>(this));
        if (!clicksDisabled_) Click();
    }
}

void TRadioButton::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CN_COMMAND:
            if (clicksDisabled_) return;
            if (HIWORD(m.WParam) == BN_CLICKED) SetChecked(true);
            else if (HIWORD(m.WParam) == BN_DOUBLECLICKED) DblClick();
            return;
        case WM_SETFOCUS:
            // The base sees the focus change before SetChecked can run any handler. During a mouse
            // press the focus alone does not check the button; the check then comes from
            // BN_CLICKED once the mouse is released.
            TButtonControl::WndProc(m);
            // Focus coming from the keyboard (arrows in the group) checks the button.
            if (!checked_ && !clicksDisabled_ && GetKeyState(VK_LBUTTON) >= 0) SetChecked(true);
            return;
        default: break;
    }
    TButtonControl::WndProc(m);
}

// ---- TCustomEdit ---------------------------------------------------------------------------------
TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
    ControlStyle = {csClickEvents, csSetCaption, csDoubleClicks, csFixedHeight};
    width_ = 121;
    height_ = 21;
    tabStop_ = true;
}

void TCustomEdit::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, "EDIT");
    // Both scroll styles are the starting point; the memo takes the horizontal one away again to
    // get wrapping.
    p.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
    if (passwordChar_) p.Style |= ES_PASSWORD;
    if (readOnly_) p.Style |= ES_READONLY;
    if (charCase_ == ecUpperCase) p.Style |= ES_UPPERCASE;
    if (charCase_ == ecLowerCase) p.Style |= ES_LOWERCASE;
    if (borderStyle_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

// The length limit and the password character are not window styles, so they are sent again to
// each new window. A limit of 0 leaves the edit at its own maximum.
void TCustomEdit::CreateWindowDone() {
    HWND h = Handle();
    SendMessageA(h, EM_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
    // The cast to unsigned keeps a character above 127 from being sign-extended into a huge
    // WPARAM.
    if (passwordChar_) SendMessageA(h, EM_SETPASSWORDCHAR, static_cast<unsigned char>(passwordChar_), 0);
}

void TCustomEdit::SetMaxLength(int v) {
    maxLength_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(v), 0);
}

void TCustomEdit::SetPasswordChar(char c) {
    if (c == passwordChar_) return;
    passwordChar_ = c;
    if (HandleAllocated()) {
        SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
        // The edit does not redraw by itself when the character changes, so the text on screen
        // would keep its old look.
        Invalidate();
    }
}

void TCustomEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETREADONLY, v ? TRUE : FALSE, 0);
}

void TCustomEdit::SetCharCase(TEditCharCase v) {
    if (v == charCase_) return;
    charCase_ = v;
    // Letter case and border are read from the styles in CreateParams, so the window is made anew
    // to apply them. The equality test above avoids doing so for nothing.
    RecreateWnd();
}

void TCustomEdit::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    RecreateWnd();
}

bool TCustomEdit::Modified() const {
    auto* self = const_cast<TCustomEdit*>(this);
    // Without a window the answer is false: the flag lives in the edit control and is not kept in
    // this class.
    return self->HandleAllocated() && SendMessageA(self->Handle(), EM_GETMODIFY, 0, 0) != 0;
}

void TCustomEdit::SetModified(bool v) {
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETMODIFY, v ? TRUE : FALSE, 0);
}

int TCustomEdit::SelStart() {
    DWORD s = 0, e = 0;
    // The ends are returned through the two pointers, because the packed return value holds just
    // 16 bits for each.
    SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(s);
}

// Start and end are the same, so any selection is dropped and the caret is placed at v.
void TCustomEdit::SetSelStart(int v) { SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(v), v); }

int TCustomEdit::SelLength() {
    DWORD s = 0, e = 0;
    SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(e - s);
}

void TCustomEdit::SetSelLength(int v) {
    int s = SelStart();
    // The end is absolute: start 5 with length 3 selects from 5 to 8.
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(s), s + v);
}

String TCustomEdit::SelText() {
    String t = GetText();
    int s = SelStart(), n = SelLength();
    // A start beyond the text gives an empty string instead of an exception from substr. A length
    // running past the end is cut by substr itself.
    if (s < 0 || s > static_cast<int>(t.size())) return "";
    return t.substr(static_cast<size_t>(s), static_cast<size_t>(std::max(0, n)));
}

void TCustomEdit::SetSelText(const String& s) {
    // The 0 means the replacement cannot be undone by the user. With nothing selected the text
    // goes in at the caret.
    SendMessageA(Handle(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

void TCustomEdit::SelectAll() { SendMessageA(Handle(), EM_SETSEL, 0, -1); }
void TCustomEdit::ClearSelection() { SendMessageA(Handle(), WM_CLEAR, 0, 0); }

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

void TCustomEdit::DoEnter() {
    // Entering by keyboard selects all the text. A mouse click does not, since it is meant to
    // place the caret; WM_LBUTTONDOWN below sets csLButtonDown for this test. Multiline edits are
    // left out.
    if (AutoSelect && !controlState_.Contains(csLButtonDown) && HandleAllocated() &&
        !(GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE))
        SelectAll();
    TWinControl::DoEnter();
}

void TCustomEdit::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CN_COMMAND:
            if (HIWORD(m.WParam) == EN_CHANGE) Change();
            return;
        case CM_TEXTCHANGED:
            TWinControl::WndProc(m);
            // A single-line edit sends EN_CHANGE when its text is set, so Change is already called
            // from there. A multiline edit sends none and a control without a window cannot, so
            // Change is called here; doing it for all would report twice.
            if (!HandleAllocated() || (GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE)) Change();
            return;
        case WM_LBUTTONDOWN:
            // Held just while the press is handled, because the focus change and DoEnter happen
            // inside that call.
            controlState_ << csLButtonDown;
            TWinControl::WndProc(m);
            controlState_ >> csLButtonDown;
            return;
        default: break;
    }
    TWinControl::WndProc(m);
}

// ---- TMemo ------------------------------------------------------------------------------------------
TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), lines_(new TMemoStrings(this)) {
    width_ = 185;
    height_ = 89;
    AutoSelect = false;
    ControlStyle >> csFixedHeight;
}

// The window goes while lines_ and the overrides of this class still exist; in the base
// destructors, virtual calls would no longer reach them.
TMemo::~TMemo() { DestroyHandle(); }

void TMemo::CreateParams(TCreateParams& p) {
    TCustomEdit::CreateParams(p);
    p.Style |= ES_MULTILINE;
    // A multiline edit wraps its lines when it has no automatic horizontal scrolling, so wrapping
    // is turned on by removing the style.
    if (wordWrap_) p.Style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) p.Style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) p.Style |= WS_HSCROLL;
    // The order must follow the alignment values: left, right, center.
    static const DWORD kAlign[] = {ES_LEFT, ES_RIGHT, ES_CENTER};
    p.Style |= kAlign[Alignment];
}

void TMemo::SetScrollBars(TScrollStyle v) {
    if (v == scrollBars_) return;
    scrollBars_ = v;
    RecreateWnd();
}

void TMemo::SetWordWrap(bool v) {
    if (v == wordWrap_) return;
    wordWrap_ = v;
    RecreateWnd();
}

void TMemo::WndProc(TMessage& m) {
    if (m.Msg == WM_GETDLGCODE) {
        // The edit answers first and its bits are then corrected. A multiline edit claims all keys
        // by itself, so the bit has to be cleared when WantReturns is off, or Enter would not
        // reach the form's default button.
        TCustomEdit::WndProc(m);
        m.Result |= DLGC_WANTARROWS;
        if (WantTabs) m.Result |= DLGC_WANTTAB;
        else m.Result &= ~DLGC_WANTTAB;
        if (WantReturns) m.Result |= DLGC_WANTALLKEYS;
        else m.Result &= ~DLGC_WANTALLKEYS;
        return;
    }
    TCustomEdit::WndProc(m);
}

// The memo's text is the only store: the list is split from it again on each call. Count and
// Strings both come here, so a loop over a long memo repeats the whole split at each step.
std::vector<String> TMemoStrings::lines() const {
    TStringList l;
    l.SetText(memo_->Text());
    std::vector<String> v;
    for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
    return v;
}

void TMemoStrings::setLines(const std::vector<String>& v) {
    String t;
    // Each line gets an ending, the last one too: "a" and "b" become "a\r\nb\r\n".
    for (const String& s : v) t += s + "\r\n";
    memo_->SetText(t);
}

int TMemoStrings::Count() const { return static_cast<int>(lines().size()); }

String TMemoStrings::Strings(int i) const {
    auto v = lines();
    checkIndex(i, static_cast<int>(v.size()));
    return v[static_cast<size_t>(i)];
}

void TMemoStrings::SetStrings(int i, const String& s) {
    auto v = lines();
    checkIndex(i, static_cast<int>(v.size()));
    v[static_cast<size_t>(i)] = s;
    // One changed line rewrites the whole text of the memo. Many edits are cheaper done on a
    // separate list and set once.
    setLines(v);
}

void TMemoStrings::Insert(int i, const String& s) {
    auto v = lines();
    // Has its own test because an index equal to the count is allowed here and appends the line.
    if (i < 0 || i > static_cast<int>(v.size())) throw EStringListError(Format("List index out of bounds (%d)", i));
    v.insert(v.begin() + i, s);
    setLines(v);
}

void TMemoStrings::Delete(int i) {
    auto v = lines();
    checkIndex(i, static_cast<int>(v.size()));
    v.erase(v.begin() + i);
    setLines(v);
}

void TMemoStrings::Clear() { memo_->SetText(""); }

String TMemoStrings::Text() const { return TStrings::Text(); }

void TMemoStrings::SetText(const String& s) {
    // Lone CR or LF become CR LF, as the memo shows them.
    String t;
    // A CR also swallows an LF right after it, so an existing pair is not doubled: "a\rb\nc\r\nd"
    // gets three CR LF pairs.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            t += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (s[i] == '\n') {
            t += "\r\n";
        } else {
            t += s[i];
        }
    }
    memo_->SetText(t);
}

void TMemoStrings::SetUpdateState(bool updating) {
    if (memo_->HandleAllocated()) {
        // Drawing is held back during a batch of changes. Nothing painted meanwhile, so the end of
        // the batch has to refresh the whole memo.
        SendMessageA(memo_->Handle(), WM_SETREDRAW, updating ? FALSE : TRUE, 0);
        if (!updating) memo_->Refresh();
    }
}

// ---- TScrollBar -------------------------------------------------------------------------------
TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
    ControlStyle = {csFramed, csDoubleClicks};
    width_ = 121;
    height_ = GetSystemMetrics(SM_CYHSCROLL);
    tabStop_ = true;
}

void TScrollBar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, "SCROLLBAR");
    p.Style |= kind_ == sbHorizontal ? SBS_HORZ : SBS_VERT;
}

void TScrollBar::CreateWindowDone() {
    // A new scroll bar window has its own default range, so the kept range, page and position are
    // sent in one call and no half-set state is seen.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    si.nMin = min_;
    si.nMax = max_;
    si.nPage = static_cast<UINT>(pageSize_);
    si.nPos = position_;
    SetScrollInfo(Handle(), SB_CTL, &si, FALSE);
}

void TScrollBar::SetKind(TScrollBarKind v) {
    if (v == kind_) return;
    kind_ = v;
    // Width and height change places with the direction: a bar 121 by 17 becomes 17 by 121. The
    // size is set before the recreation, so the new window starts with it.
    SetBounds(left_, top_, height_, width_);
    RecreateWnd();
}

void TScrollBar::SetParams(int APosition, int AMin, int AMax) {
    // An impossible range is refused before anything is stored. A position outside the range is
    // not an error and is moved to the nearest end: 130 in 0 to 100 becomes 100.
    if (AMax < AMin || AMax < pageSize_) throw EInvalidOperation("Scrollbar property out of range");
    if (APosition < AMin) APosition = AMin;
    if (APosition > AMax) APosition = AMax;
    if (min_ != AMin || max_ != AMax) {
        min_ = AMin;
        max_ = AMax;
        // Redraws now only if the position stays the same; otherwise SetScrollPos below does it,
        // so one change paints once.
        if (HandleAllocated()) SetScrollRange(Handle(), SB_CTL, AMin, AMax, position_ == APosition);
    }
    if (position_ != APosition) {
        // Stored before Change runs, so a handler that sets the same position again ends there and
        // does not loop.
        position_ = APosition;
        if (HandleAllocated()) SetScrollPos(Handle(), SB_CTL, position_, TRUE);
        Change();
    }
}

void TScrollBar::SetPageSize(int v) {
    // A page larger than the maximum is ignored, in keeping with SetParams, which refuses a
    // maximum below the page size.
    if (v == pageSize_ || v > max_) return;
    pageSize_ = v;
    if (HandleAllocated()) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_PAGE;
        si.nPage = static_cast<UINT>(v);
        SetScrollInfo(Handle(), SB_CTL, &si, TRUE);
    }
}

void TScrollBar::Change() {
    if (OnChange) OnChange(this);
}

void TScrollBar::Scroll(TScrollCode code, int& pos) {
    if (OnScroll) OnScroll(this, code, pos);
}

// Windows reports what the user did but does not move the thumb of a scroll bar control. The new
// position is worked out here, offered to the handler and then set, which moves the thumb.
void TScrollBar::doScroll(TMessage& m) {
    int code = LOWORD(m.WParam);
    int newPos = position_;
    switch (code) {
        case SB_LINEUP: newPos -= SmallChange; break;
        case SB_LINEDOWN: newPos += SmallChange; break;
        case SB_PAGEUP: newPos -= LargeChange; break;
        case SB_PAGEDOWN: newPos += LargeChange; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            // The message carries just 16 bits of position. The scroll info gives all 32, so large
            // ranges work; the message value is the fallback.
            if (GetScrollInfo(Handle(), SB_CTL, &si)) newPos = si.nTrackPos;
            else newPos = static_cast<int16_t>(HIWORD(m.WParam));
            break;
        }
        case SB_TOP: newPos = min_; break;
        case SB_BOTTOM: newPos = max_; break;
        // Other codes, such as the end of scrolling, leave the position as it is but are still
        // reported through Scroll.
        default: break;
    }
    // A step near an end stops there: from 95 a page of 10 with maximum 100 gives 100.
    if (newPos < min_) newPos = min_;
    if (newPos > max_) newPos = max_;
    int pos = newPos;
    // pos is passed by reference, so OnScroll can alter it, or put the old value back to prevent
    // the move. The cast relies on TScrollCode having the same order as the SB_ codes.
    Scroll(static_cast<TScrollCode>(code), pos);
    SetPosition(pos);
}

void TScrollBar::WndProc(TMessage& m) {
    if (m.Msg == CN_HSCROLL || m.Msg == CN_VSCROLL) {
        doScroll(m);
        return;
    }
    TWinControl::WndProc(m);
}

// ---- TWinItemStrings -------------------------------------------------------------------------
bool TWinItemStrings::live() const { return ctl_->HandleAllocated(); }

int TWinItemStrings::Count() const {
    if (!live()) return kept_.Count();
    LRESULT n = SendMessageA(ctl_->Handle(), m_.count, 0, 0);
    return n < 0 ? 0 : static_cast<int>(n);
}

String TWinItemStrings::Strings(int i) const {
    if (!live()) return kept_.Strings(i);
    HWND h = ctl_->Handle();
    // The length leaves out the terminator, so one byte more is reserved for getText and then cut
    // off again: "abc" reports 3, needs 4 and ends as 3.
    LRESULT len = SendMessageA(h, m_.getTextLen, static_cast<WPARAM>(i), 0);
    // err is held as an unsigned value, which in a 64-bit LRESULT is not -1; the test for a
    // negative length catches the error there.
    if (len == static_cast<LRESULT>(m_.err) || len < 0) throw EStringListError(Format("List index out of bounds (%d)", i));
    String s(static_cast<size_t>(len) + 1, '\0');
    LRESULT got = SendMessageA(h, m_.getText, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}

intptr_t TWinItemStrings::Objects(int i) const {
    if (!live()) return kept_.Objects(i);
    // The index is checked beforehand because the reply cannot show a failure: an item may carry
    // -1 as its own data.
    checkIndex(i, Count());
    return static_cast<intptr_t>(SendMessageA(ctl_->Handle(), m_.getData, static_cast<WPARAM>(i), 0));
}

void TWinItemStrings::SetObjects(int i, intptr_t o) {
    if (!live()) {
        kept_.SetObjects(i, o);
        return;
    }
    checkIndex(i, Count());
    SendMessageA(ctl_->Handle(), m_.setData, static_cast<WPARAM>(i), static_cast<LPARAM>(o));
}

int TWinItemStrings::Add(const String& s) {
    if (!live()) {
        if (!Sorted) return kept_.Add(s);
        int i = 0;
        // Without a window kept_ does the sorting, and duplicates are accepted as a sorted window
        // list accepts them. The returned index is where the string landed, not necessarily the
        // end.
        kept_.SetSorted(true);
        kept_.Duplicates = dupAccept;
        i = kept_.Add(s);
        return i;
    }
    LRESULT r = SendMessageA(ctl_->Handle(), m_.add, 0, reinterpret_cast<LPARAM>(s.c_str()));
    // Both a general error and a lack of space come back as negative values.
    if (r < 0) throw EOutOfResources("Out of space for list items");
    return static_cast<int>(r);
}

void TWinItemStrings::Insert(int i, const String& s) {
    if (!live()) {
        // In a sorted list the order decides the place, so the index asked for is not used.
        if (kept_.Sorted()) kept_.Add(s);
        else kept_.Insert(i, s);
        return;
    }
    // An index equal to the count appends. A negative one is refused here, since the control
    // itself would take -1 to mean the end.
    if (i < 0 || i > Count()) throw EStringListError(Format("List index out of bounds (%d)", i));
    LRESULT r = SendMessageA(ctl_->Handle(), m_.insert, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.c_str()));
    if (r < 0) throw EOutOfResources("Out of space for list items");
}

void TWinItemStrings::Delete(int i) {
    if (!live()) {
        kept_.Delete(i);
        return;
    }
    checkIndex(i, Count());
    SendMessageA(ctl_->Handle(), m_.del, static_cast<WPARAM>(i), 0);
}

void TWinItemStrings::Clear() {
    if (!live()) {
        kept_.Clear();
        return;
    }
    SendMessageA(ctl_->Handle(), m_.reset, 0, 0);
}

// Moves the kept items into a newly created window. They go in by the add message, so a window
// with a sort style orders them. Each object is attached at the index returned, because under
// sorting that need not be i.
void TWinItemStrings::restore() {
    if (!live()) return;
    HWND h = ctl_->Handle();
    SendMessageA(h, m_.reset, 0, 0);
    for (int i = 0; i < kept_.Count(); ++i) {
        LRESULT r = SendMessageA(h, m_.add, 0, reinterpret_cast<LPARAM>(kept_.Strings(i).c_str()));
        if (r >= 0) SendMessageA(h, m_.setData, static_cast<WPARAM>(r), static_cast<LPARAM>(kept_.Objects(i)));
    }
    // From here the window holds the items, so the kept copy is emptied.
    kept_.Clear();
}

// Copies the items back out of the window, so it must run while the window still exists; called
// later, it finds no window and returns.
void TWinItemStrings::save() {
    if (!live()) return;
    TStringList copy;
    for (int i = 0, n = Count(); i < n; ++i) copy.AddObject(Strings(i), Objects(i));
    // Sorting is switched off first, so the items keep the order they had in the window.
    kept_.SetSorted(false);
    kept_.Clear();
    kept_.AddStrings(&copy);
}

namespace {
// The values must follow the field order of TItemMessages. The two tables let one strings class
// serve both list boxes and combo boxes.
const TItemMessages kListMessages{LB_ADDSTRING,   LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_GETCOUNT,
                                  LB_GETTEXT,     LB_GETTEXTLEN,   LB_SETITEMDATA,  LB_GETITEMDATA,
                                  static_cast<UINT>(LB_ERR)};
const TItemMessages kComboMessages{CB_ADDSTRING,   CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_GETCOUNT,
                                   CB_GETLBTEXT,   CB_GETLBTEXTLEN, CB_SETITEMDATA,  CB_GETITEMDATA,
                                   static_cast<UINT>(CB_ERR)};

// The owner-draw notice drawn on canvas: the item's colours, the item, the focus rectangle.
template <class DrawFn>
void ownerDraw(TCanvas* canvas, TWinControl* c, TMessage& m, DrawFn draw) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
    TOwnerDrawState state = TOwnerDrawState::FromBits(d->itemState & 0xFFFF);
    // The canvas borrows the DC that came with the message. It is set back to null at the end,
    // because that DC is not valid for drawing once the message is done.
    canvas->SetHandle(d->hDC);
    canvas->Font()->Assign(c->Font());
    canvas->Brush()->Assign(c->Brush());
    // The item number is -1 when the list is empty and just the focus is to be shown. There is no
    // item to draw or highlight then, so the background alone is filled.
    if (static_cast<int>(d->itemID) >= 0 && state.Contains(odSelected)) {
        canvas->Brush()->SetColor(clHighlight);
        canvas->Font()->SetColor(clHighlightText);
    }
    TRect r = d->rcItem;
    if (static_cast<int>(d->itemID) >= 0) draw(static_cast<int>(d->itemID), r, state);
    else canvas->FillRect(r);
    // Drawn last, over whatever the item drawing left, and on the full item rectangle.
    if (state.Contains(odFocused)) {
        RECT rc = d->rcItem;
        DrawFocusRect(d->hDC, &rc);
    }
    canvas->SetHandle(nullptr);
    m.Result = TRUE;
}
}  // namespace

// ---- TCustomListBox ------------------------------------------------------------------------------
TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TWinControl(AOwner), items_(new TWinItemStrings(this, kListMessages)), canvas_(new TControlCanvas(this)) {
    ControlStyle = {csSetCaption, csDoubleClicks};
    width_ = 121;
    height_ = 97;
    tabStop_ = true;
}

TCustomListBox::~TCustomListBox() {
    // Destroying the window runs DestroyWnd, which still needs items_ and may cause messages that
    // use the canvas, so both must outlive it.
    DestroyHandle();
    canvas_.reset();
}

void TCustomListBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, "LISTBOX");
    // With LBS_HASSTRINGS an owner-drawn list still stores its texts; without it the text messages
    // would give back item data. LBS_NOTIFY is needed for the selection and double-click notices
    // handled in WndProc.
    p.Style |= WS_VSCROLL | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    if (style_ == lbOwnerDrawFixed) p.Style |= LBS_OWNERDRAWFIXED;
    if (style_ == lbOwnerDrawVariable) p.Style |= LBS_OWNERDRAWVARIABLE;
    if (sorted_) p.Style |= LBS_SORT;
    if (multiSelect_) p.Style |= extendedSelect_ ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
    if (columns_ > 0) p.Style |= LBS_MULTICOLUMN | WS_HSCROLL;
    if (borderStyle_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomListBox::CreateWindowDone() {
    HWND h = Handle();
    if (style_ != lbStandard) SendMessageA(h, LB_SETITEMHEIGHT, 0, itemHeight_);
    // The width is shared among the columns, 121 over 3 giving 40 each, and is at least one pixel
    // when there are more columns than pixels.
    if (columns_ > 0) SendMessageA(h, LB_SETCOLUMNWIDTH, static_cast<WPARAM>(std::max(1, width_ / columns_)), 0);
    // The items must be back before the selection is set, since an index into an empty list would
    // be refused.
    items_->restore();
    if (itemIndex_ >= 0) SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(itemIndex_), 0);
}

void TCustomListBox::DestroyWnd() {
    if (HandleAllocated()) {
        // Index and items are read while the window can still answer. CreateWindowDone puts them
        // back, so RecreateWnd keeps the contents.
        itemIndex_ = ItemIndex();
        items_->save();
    }
    TWinControl::DestroyWnd();
}

int TCustomListBox::ItemIndex() {
    if (!HandleAllocated()) return itemIndex_;
    // A multiple-selection list has no single selected item, so the one with the caret is reported
    // instead.
    return static_cast<int>(SendMessageA(Handle(), multiSelect_ ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0));
}

void TCustomListBox::SetItemIndex(int v) {
    if (!HandleAllocated()) {
        itemIndex_ = v;
        return;
    }
    if (multiSelect_) SendMessageA(Handle(), LB_SETCARETINDEX, static_cast<WPARAM>(v), FALSE);
    else SendMessageA(Handle(), LB_SETCURSEL, static_cast<WPARAM>(v), 0);
}

bool TCustomListBox::Selected(int i) {
    LRESULT r = SendMessageA(Handle(), LB_GETSEL, static_cast<WPARAM>(i), 0);
    if (r == LB_ERR) throw EListError(Format("List index out of bounds (%d)", i));
    return r != 0;
}

void TCustomListBox::SetSelected(int i, bool v) {
    // LB_SETSEL works just for multiple selection. In a single-selection list, true moves the
    // selection to i, and false clears it only if i is the selected item.
    if (multiSelect_) {
        if (SendMessageA(Handle(), LB_SETSEL, v ? TRUE : FALSE, i) == LB_ERR)
            throw EListError(Format("List index out of bounds (%d)", i));
    } else if (v) {
        SetItemIndex(i);
    } else if (ItemIndex() == i) {
        SetItemIndex(-1);
    }
}

int TCustomListBox::SelCount() {
    if (!multiSelect_) return ItemIndex() >= 0 ? 1 : 0;
    return static_cast<int>(SendMessageA(Handle(), LB_GETSELCOUNT, 0, 0));
}

int TCustomListBox::TopIndex() { return static_cast<int>(SendMessageA(Handle(), LB_GETTOPINDEX, 0, 0)); }
void TCustomListBox::SetTopIndex(int v) { SendMessageA(Handle(), LB_SETTOPINDEX, static_cast<WPARAM>(v), 0); }

void TCustomListBox::SetItemHeight(int v) {
    if (v <= 0 || v == itemHeight_) return;
    itemHeight_ = v;
    if (HandleAllocated() && style_ != lbStandard) {
        SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, v);
        Invalidate();
    }
}

int TCustomListBox::ItemAtPos(const TPoint& p, bool existing) {
    LRESULT r = SendMessageA(Handle(), LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<unsigned>(p.x), static_cast<unsigned>(p.y)));
    int index = LOWORD(static_cast<uintptr_t>(r));
    bool outside = HIWORD(static_cast<uintptr_t>(r)) != 0;
    // For a point on no item, existing chooses the answer: -1, or else the nearest index, or the
    // count if that lies past the last item. An empty list therefore gives -1 or 0.
    if (outside || index >= Count()) return existing ? -1 : (index >= Count() ? Count() : index);
    return index;
}

TRect TCustomListBox::ItemRect(int index) {
    // An index out of range gives an empty rectangle.
    RECT r{};
    if (index >= 0 && index < Count()) SendMessageA(Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
}

void TCustomListBox::SetMultiSelect(bool v) {
    if (v == multiSelect_) return;
    multiSelect_ = v;
    // Selection mode, columns, style, sorting and border are all creation styles, so each of these
    // setters recreates the window; the items go through save and restore.
    RecreateWnd();
}

void TCustomListBox::SetExtendedSelect(bool v) {
    if (v == extendedSelect_) return;
    extendedSelect_ = v;
    RecreateWnd();
}

void TCustomListBox::SetColumns(int v) {
    if (v == columns_) return;
    columns_ = v;
    RecreateWnd();
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
    if (v == style_) return;
    style_ = v;
    RecreateWnd();
}

void TCustomListBox::SetSorted(bool v) {
    if (v == sorted_) return;
    sorted_ = v;
    // The strings object is told before the window is recreated, so that items added while there
    // is no window are sorted too.
    items_->Sorted = v;
    RecreateWnd();
}

void TCustomListBox::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    RecreateWnd();
}

void TCustomListBox::DrawItem(int Index, TRect Rect, TOwnerDrawState State) {
    // A handler replaces the default drawing entirely, background included. The canvas already has
    // the item's colours and DC from ownerDraw, so it is ready for use during this call only.
    if (OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    canvas_->FillRect(Rect);
    if (Index < Count()) canvas_->TextOut(Rect.Left + 2, Rect.Top, items_->Strings(Index));
}

void TCustomListBox::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CN_COMMAND:
            if (HIWORD(m.WParam) == LBN_SELCHANGE) Click();
            else if (HIWORD(m.WParam) == LBN_DBLCLK) DblClick();
            return;
        case CN_DRAWITEM:
            ownerDraw(canvas_.get(), this, m, [this](int i, TRect r, TOwnerDrawState s) { DrawItem(i, r, s); });
            return;
        case CN_MEASUREITEM:
            // The same height is given for each item; there is no handler to vary it here.
            reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)->itemHeight = static_cast<UINT>(itemHeight_);
            m.Result = TRUE;
            return;
        default: break;
    }
    TWinControl::WndProc(m);
}

// ---- TCustomComboBox -----------------------------------------------------------------------------
TCustomComboBox::TCustomComboBox(TComponent* AOwner)
    : TWinControl(AOwner), items_(new TWinItemStrings(this, kComboMessages)), canvas_(new TControlCanvas(this)) {
    ControlStyle = {csSetCaption, csDoubleClicks, csFixedHeight};
    width_ = 145;
    height_ = 21;
    tabStop_ = true;
}

TCustomComboBox::~TCustomComboBox() {
    DestroyHandle();
    canvas_.reset();
}

void TCustomComboBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    CreateSubClass(p, "COMBOBOX");
    p.Style |= WS_VSCROLL | CBS_HASSTRINGS | CBS_AUTOHSCROLL;
    switch (style_) {
        case csDropDown: p.Style |= CBS_DROPDOWN; break;
        case csSimple: p.Style |= CBS_SIMPLE; break;
        case csDropDownList: p.Style |= CBS_DROPDOWNLIST; break;
        // The owner-drawn kinds are drop-down lists, so they have no field to type in.
        case csOwnerDrawFixed: p.Style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED; break;
        case csOwnerDrawVariable: p.Style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE; break;
    }
    if (sorted_) p.Style |= CBS_SORT;
}

void TCustomComboBox::CreateWindowDone() {
    HWND h = Handle();
    if (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) SendMessageA(h, CB_SETITEMHEIGHT, 0, itemHeight_);
    if (maxLength_) SendMessageA(h, CB_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
    String text = text_;
    // Filling the list and setting the text can raise edit notices. While the counter is above
    // zero WndProc does not report them as typing.
    ++selfChange_;
    items_->restore();
    // A kept selection wins and brings its own text; the stored text is used only when nothing was
    // selected.
    if (itemIndex_ >= 0) SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(itemIndex_), 0);
    else if (!text.empty() && style_ == csDropDown) SetWindowTextA(h, text.c_str());
    --selfChange_;
}

void TCustomComboBox::DestroyWnd() {
    if (HandleAllocated()) {
        itemIndex_ = ItemIndex();
        items_->save();
    }
    TWinControl::DestroyWnd();
}

void TCustomComboBox::Clear() {
    items_->Clear();
    SetText("");
}

int TCustomComboBox::ItemIndex() {
    if (!HandleAllocated()) return itemIndex_;
    return static_cast<int>(SendMessageA(Handle(), CB_GETCURSEL, 0, 0));
}

void TCustomComboBox::SetItemIndex(int v) {
    if (!HandleAllocated()) {
        itemIndex_ = v;
        return;
    }
    // A counter rather than a flag, so guarded calls may nest and the inner one does not end the
    // outer one's guard.
    ++selfChange_;
    SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(v), 0);
    --selfChange_;
}

void TCustomComboBox::SetTextValue(const String& s) {
    ++selfChange_;
    TWinControl::SetTextValue(s);
    --selfChange_;
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
    if (v == style_) return;
    style_ = v;
    RecreateWnd();
}

void TCustomComboBox::SetSorted(bool v) {
    if (v == sorted_) return;
    sorted_ = v;
    items_->Sorted = v;
    RecreateWnd();
}

bool TCustomComboBox::DroppedDown() {
    return HandleAllocated() && SendMessageA(Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void TCustomComboBox::SetDroppedDown(bool v) {
    // The list is sized just before it opens, so it fits the items present at that moment.
    if (v && HandleAllocated()) AdjustDropDown();
    SendMessageA(Handle(), CB_SHOWDROPDOWN, v ? TRUE : FALSE, 0);
}

void TCustomComboBox::AdjustDropDown() {
    if (!HandleAllocated()) return;
    // Shows as many rows as there are items, up to DropDownCount: of at most 8, 3 items give 3
    // rows, 20 give 8 and none gives 1. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp does not allow.
    const int count = std::clamp(Items()->Count(), 1, std::max(1, DropDownCount));
    const int rowHeight = static_cast<int>(SendMessageA(Handle(), CB_GETITEMHEIGHT, 0, 0));
    RECT r{};
    // The present height is added to that of the rows: 3 rows of 16 with a window 21 high ask for
    // 69.
    GetWindowRect(Handle(), &r);
    // The window's height asked for is the field and the list together; the combo box keeps
    // the field's and gives the rest to its list.
    SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, rowHeight * count + (r.bottom - r.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void TCustomComboBox::SetItemHeight(int v) {
    if (v <= 0 || v == itemHeight_) return;
    itemHeight_ = v;
    // Just the owner-drawn kinds take the height from here; the others keep what the font gives
    // them. The value is stored in any case for a later change of style.
    if (HandleAllocated() && (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable))
        SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, v);
}

void TCustomComboBox::SetMaxLength(int v) {
    maxLength_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), CB_LIMITTEXT, static_cast<WPARAM>(v), 0);
}

int TCustomComboBox::SelStart() {
    DWORD s = 0, e = 0;
    SendMessageA(Handle(), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(s);
}

// Unlike the edit's message, this one packs start and end into one LPARAM, 16 bits each. Equal
// values place the caret.
void TCustomComboBox::SetSelStart(int v) { SendMessageA(Handle(), CB_SETEDITSEL, 0, MAKELPARAM(v, v)); }

int TCustomComboBox::SelLength() {
    DWORD s = 0, e = 0;
    SendMessageA(Handle(), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(e - s);
}

void TCustomComboBox::SetSelLength(int v) {
    int s = SelStart();
    SendMessageA(Handle(), CB_SETEDITSEL, 0, MAKELPARAM(s, s + v));
}

void TCustomComboBox::Change() {
    if (OnChange) OnChange(this);
}

void TCustomComboBox::DrawItem(int Index, TRect Rect, TOwnerDrawState State) {
    if (OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    canvas_->FillRect(Rect);
    if (Index < items_->Count()) canvas_->TextOut(Rect.Left + 2, Rect.Top, items_->Strings(Index));
}

void TCustomComboBox::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CN_COMMAND:
            switch (HIWORD(m.WParam)) {
                case CBN_DBLCLK: DblClick(); break;
                case CBN_EDITCHANGE:
                    // Only typing changes the text: the edit's notices for text the combo box
                    // or the program set are not the user's.
                    if (selfChange_ == 0) Change();
                    break;
                case CBN_DROPDOWN:
                    // The handler runs before the sizing, so a list filled on opening is counted
                    // with its new items.
                    if (OnDropDown) OnDropDown(this);
                    AdjustDropDown();
                    break;
                case CBN_CLOSEUP:
                    if (OnCloseUp) OnCloseUp(this);
                    break;
                case CBN_SELCHANGE:
                    // Choosing from the list sends no CBN_EDITCHANGE, so Change is called here.
                    // The order is OnSelect, then Click, then Change.
                    if (OnSelect) OnSelect(this);
                    Click();
                    Change();
                    break;
                case CBN_SETFOCUS:
                    // The focus went to the inner edit: the combo box is the form's control.
                    if (TCustomForm* f = GetParentForm(this)) f->SetFocusedControl(this);
                    break;
                default: break;
            }
            return;
        case CN_DRAWITEM:
            // The lambda leads back to the virtual DrawItem, so a derived class can draw the items
            // while ownerDraw prepares and releases the canvas.
            ownerDraw(canvas_.get(), this, m, [this](int i, TRect r, TOwnerDrawState s) { DrawItem(i, r, s); });
            return;
        case CN_MEASUREITEM:
            reinterpret_cast<MEASUREITEMSTRUCT*>(m.LParam)->itemHeight = static_cast<UINT>(itemHeight_);
            m.Result = TRUE;
            return;
        default: break;
    }
    TWinControl::WndProc(m);
}

}  // namespace vcl
