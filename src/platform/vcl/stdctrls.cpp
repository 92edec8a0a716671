// Labels, group boxes and the wrappers of the standard BUTTON, EDIT and SCROLLBAR classes.
#include "vcl/stdctrls.h"

#include <algorithm>

#include "vcl/extctrls.h"
#include "vcl/forms.h"

namespace vcl {

using namespace win;

// ---- TCustomLabel ------------------------------------------------------------------------
TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
    ControlStyle << csOpaque << csReplicatable;
    width_ = 65;
    height_ = 17;
    parentColor_ = true;
    color_ = clBtnFace;
}

void TCustomLabel::SetAutoSize(bool v) {
    autoSize_ = v;
    adjustBounds();
}

void TCustomLabel::SetTransparent(bool v) {
    if (v) ControlStyle >> csOpaque;
    else ControlStyle << csOpaque;
    Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
    wordWrap_ = v;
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
    static const UINT kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    UINT f = DT_EXPANDTABS | kAlign[alignment_];
    if (wordWrap_) f |= DT_WORDBREAK;
    if (!showAccelChar_) f |= DT_NOPREFIX;
    return f;
}

void TCustomLabel::adjustBounds() {
    if (!autoSize_) return;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_->Handle());
    RECT r{0, 0, wordWrap_ ? width_ : 0, 0};
    String text = text_;
    if (text.empty() || (showAccelChar_ && text[0] == '&' && text.size() == 1)) text += " ";
    DrawTextA(dc, text.c_str(), -1, &r, drawFlags() | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int l = left_;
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
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(Font());
    String text = text_;
    UINT flags = drawFlags();
    RECT r = rect;
    if (layout_ != tlTop) {
        RECT calc = r;
        HDC dc = c->Handle();
        c->TextWidth("");
        DrawTextA(dc, text.c_str(), -1, &calc, flags | DT_CALCRECT);
        int h = calc.bottom - calc.top;
        int dy = layout_ == tlBottom ? rect.Height() - h : (rect.Height() - h) / 2;
        OffsetRect(&r, 0, dy);
    }
    HDC dc = c->Handle();
    c->TextWidth("");
    SetBkMode(dc, TRANSPARENT);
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
            if (m.Msg == CM_FONTCHANGED) TGraphicControl::WndProc(m);
            adjustBounds();
            Invalidate();
            return;
        case CM_DIALOGCHAR:
            if (FocusControl && enabled_ && showAccelChar_) {
                size_t p = text_.find('&');
                if (p != String::npos && p + 1 < text_.size() &&
                    UpperCase(String(1, text_[p + 1])) == UpperCase(String(1, static_cast<char>(m.WParam))) &&
                    FocusControl->CanFocus()) {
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
    parentColor_ = true;
}

void TCustomGroupBox::CreateParams(TCreateParams& p) {
    TCustomControl::CreateParams(p);
    p.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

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
    TRect r(0, h / 2 - 1, width_, height_);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    c->Brush()->SetStyle(bsClear);
    // The etched frame: a shadow rectangle with a highlight one offset by a pixel.
    TRect a(r.Left + 1, r.Top + 1, r.Right, r.Bottom);
    c->Pen()->SetColor(clBtnHighlight);
    c->Rectangle(a);
    TRect b(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
    c->Pen()->SetColor(clBtnShadow);
    c->Rectangle(b);
    String text = text_;
    if (!text.empty()) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Color());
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

void TButtonControl::WndProc(TMessage& m) {
    switch (m.Msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (HandleAllocated() && !Focused()) {
                clicksDisabled_ = true;
                win::SetFocus(Handle());
                clicksDisabled_ = false;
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
    p.Style |= active_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
}

void TButton::CreateWindowDone() { active_ = default_; }

void TButton::setButtonStyle(bool isDefault) {
    if (!HandleAllocated()) return;
    DWORD style = isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)) & 0x0F) != style)
        SendMessageA(Handle(), BM_SETSTYLE, style, TRUE);
}

void TButton::SetDefault(bool v) {
    default_ = v;
    if (HandleAllocated()) {
        TCustomForm* f = GetParentForm(this);
        if (f) f->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(f->ActiveControl()));
        else {
            active_ = v;
            setButtonStyle(v);
        }
    } else {
        active_ = v;
    }
}

void TButton::Click() {
    if (TCustomForm* f = GetParentForm(this)) f->ModalResult = ModalResult;
    TButtonControl::Click();
}

void TButton::WndProc(TMessage& m) {
    switch (m.Msg) {
        case CN_COMMAND:
            if (clicksDisabled_) return;
            if (HIWORD(m.WParam) == BN_CLICKED) Click();
            return;
        case CM_DIALOGKEY: {
            WORD key = static_cast<WORD>(m.WParam);
            TShiftState shift = KeyDataToShiftState(m.LParam);
            if (((key == VK_RETURN && active_) || (key == VK_ESCAPE && Cancel)) && shift.Empty() && CanFocus()) {
                Click();
                m.Result = 1;
                return;
            }
            break;
        }
        case CM_FOCUSCHANGED: {
            auto* sender = reinterpret_cast<TWinControl*>(m.LParam);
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
    p.Style |= BS_3STATE;
    if (Alignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

void TCustomCheckBox::CreateWindowDone() { SendMessageA(Handle(), BM_SETCHECK, state_, 0); }

void TCustomCheckBox::SetState(TCheckBoxState v) {
    if (v == state_) return;
    state_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, state_, 0);
    Perform(CM_CHANGED, 0, reinterpret_cast<LPARAM>(this));
    if (!clicksDisabled_) Click();
}

void TCustomCheckBox::Toggle() {
    switch (state_) {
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
    p.Style |= BS_RADIOBUTTON;
    if (Alignment == taLeftJustify) p.Style |= BS_LEFTTEXT;
}

void TRadioButton::CreateWindowDone() { SendMessageA(Handle(), BM_SETCHECK, checked_ ? 1 : 0, 0); }

void TRadioButton::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    SetTabStop(v);
    if (HandleAllocated()) SendMessageA(Handle(), BM_SETCHECK, v ? 1 : 0, 0);
    if (v) {
        if (parent_) {
            for (int i = 0; i < parent_->ControlCount(); ++i) {
                auto* r = dynamic_cast<TRadioButton*>(parent_->Controls(i));
                if (r && r != this) r->SetChecked(false);
            }
        }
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
    p.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
    if (passwordChar_) p.Style |= ES_PASSWORD;
    if (readOnly_) p.Style |= ES_READONLY;
    if (charCase_ == ecUpperCase) p.Style |= ES_UPPERCASE;
    if (charCase_ == ecLowerCase) p.Style |= ES_LOWERCASE;
    if (borderStyle_ == bsSingle) p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::CreateWindowDone() {
    HWND h = Handle();
    SendMessageA(h, EM_LIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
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
    RecreateWnd();
}

void TCustomEdit::SetBorderStyle(TBorderStyle v) {
    if (v == borderStyle_) return;
    borderStyle_ = v;
    RecreateWnd();
}

bool TCustomEdit::Modified() const {
    auto* self = const_cast<TCustomEdit*>(this);
    return self->HandleAllocated() && SendMessageA(self->Handle(), EM_GETMODIFY, 0, 0) != 0;
}

void TCustomEdit::SetModified(bool v) {
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETMODIFY, v ? TRUE : FALSE, 0);
}

int TCustomEdit::SelStart() {
    DWORD s = 0, e = 0;
    SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(s);
}

void TCustomEdit::SetSelStart(int v) { SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(v), v); }

int TCustomEdit::SelLength() {
    DWORD s = 0, e = 0;
    SendMessageA(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    return static_cast<int>(e - s);
}

void TCustomEdit::SetSelLength(int v) {
    int s = SelStart();
    SendMessageA(Handle(), EM_SETSEL, static_cast<WPARAM>(s), s + v);
}

String TCustomEdit::SelText() {
    String t = GetText();
    int s = SelStart(), n = SelLength();
    if (s < 0 || s > static_cast<int>(t.size())) return "";
    return t.substr(static_cast<size_t>(s), static_cast<size_t>(std::max(0, n)));
}

void TCustomEdit::SetSelText(const String& s) {
    SendMessageA(Handle(), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(s.c_str()));
}

void TCustomEdit::SelectAll() { SendMessageA(Handle(), EM_SETSEL, 0, -1); }
void TCustomEdit::ClearSelection() { SendMessageA(Handle(), WM_CLEAR, 0, 0); }

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

void TCustomEdit::DoEnter() {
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
            if (!HandleAllocated() || (GetWindowLongA(Handle(), GWL_STYLE) & ES_MULTILINE)) Change();
            return;
        case WM_LBUTTONDOWN:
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

TMemo::~TMemo() { DestroyHandle(); }

void TMemo::CreateParams(TCreateParams& p) {
    TCustomEdit::CreateParams(p);
    p.Style |= ES_MULTILINE;
    if (wordWrap_) p.Style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) p.Style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) p.Style |= WS_HSCROLL;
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

std::vector<String> TMemoStrings::lines() const {
    TStringList l;
    l.SetText(memo_->Text());
    std::vector<String> v;
    for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
    return v;
}

void TMemoStrings::setLines(const std::vector<String>& v) {
    String t;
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
    setLines(v);
}

void TMemoStrings::Insert(int i, const String& s) {
    auto v = lines();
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
    SetBounds(left_, top_, height_, width_);
    RecreateWnd();
}

void TScrollBar::SetParams(int APosition, int AMin, int AMax) {
    if (AMax < AMin || AMax < pageSize_) throw EInvalidOperation("Scrollbar property out of range");
    if (APosition < AMin) APosition = AMin;
    if (APosition > AMax) APosition = AMax;
    if (min_ != AMin || max_ != AMax) {
        min_ = AMin;
        max_ = AMax;
        if (HandleAllocated()) SetScrollRange(Handle(), SB_CTL, AMin, AMax, position_ == APosition);
    }
    if (position_ != APosition) {
        position_ = APosition;
        if (HandleAllocated()) SetScrollPos(Handle(), SB_CTL, position_, TRUE);
        Change();
    }
}

void TScrollBar::SetPageSize(int v) {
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
            if (GetScrollInfo(Handle(), SB_CTL, &si)) newPos = si.nTrackPos;
            else newPos = static_cast<int16_t>(HIWORD(m.WParam));
            break;
        }
        case SB_TOP: newPos = min_; break;
        case SB_BOTTOM: newPos = max_; break;
        default: break;
    }
    if (newPos < min_) newPos = min_;
    if (newPos > max_) newPos = max_;
    int pos = newPos;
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

}  // namespace vcl
