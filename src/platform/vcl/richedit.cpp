// TRichEdit over the RichEdit20A control.
#include "vcl/richedit.h"

#include <cstdio>
#include <cstring>

#include "win/crt.h"
#include "win/user.h"

using namespace win;

namespace vcl {

namespace {
constexpr int kTwipsPerPixel = 15;  // 1440 twips an inch at 96 pixels an inch
}

// ---- TTextAttributes ------------------------------------------------------------------------

bool TTextAttributes::get(CHARFORMATA* cf) const {
    // The structure is zeroed even when there is no window, so a caller that ignores the result
    // sees an empty mask and no effects. The control reads cbSize to tell which structure it was
    // given.
    std::memset(cf, 0, sizeof(*cf));
    cf->cbSize = sizeof(*cf);
    HWND h = owner_->Handle();
    if (!h) return false;
    SendMessageA(h, EM_GETCHARFORMAT, type_ == atSelected ? SCF_SELECTION : SCF_DEFAULT, reinterpret_cast<LPARAM>(cf));
    return true;
}

// Only the attributes named in dwMask are changed, so each setter fills one field and its mask bit
// and leaves the rest of the formatting alone.
void TTextAttributes::set(CHARFORMATA& cf) {
    cf.cbSize = sizeof(cf);
    if (HWND h = owner_->Handle())
        SendMessageA(h, EM_SETCHARFORMAT, type_ == atSelected ? SCF_SELECTION : SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
}

TColor TTextAttributes::Color() const {
    CHARFORMATA cf;
    // The automatic colour and clWindowText stand for each other here and in SetColor, so text
    // left automatic keeps following the system colour after a read and a write back.
    if (!get(&cf) || (cf.dwEffects & CFE_AUTOCOLOR)) return clWindowText;
    return static_cast<TColor>(cf.crTextColor);
}
void TTextAttributes::SetColor(TColor c) {
    CHARFORMATA cf{};
    cf.dwMask = CFM_COLOR;
    if (c == clWindowText) cf.dwEffects = CFE_AUTOCOLOR;
    else cf.crTextColor = ColorToRGB(c);
    set(cf);
}
String TTextAttributes::Name() const {
    CHARFORMATA cf;
    return get(&cf) ? String(cf.szFaceName) : String();
}
void TTextAttributes::SetName(const String& s) {
    CHARFORMATA cf{};
    cf.dwMask = CFM_FACE;
    // A name too long for the fixed field is cut, and the terminator always fits.
    std::snprintf(cf.szFaceName, sizeof(cf.szFaceName), "%s", s.c_str());
    set(cf);
}
int TTextAttributes::Size() const {
    CHARFORMATA cf;
    // yHeight is in twips, 20 to a point: 240 reads as 12 points. Without a window the size is 0,
    // a value SetSize ignores.
    return get(&cf) ? static_cast<int>(cf.yHeight / 20) : 0;
}
void TTextAttributes::SetSize(int points) {
    if (points <= 0) return;
    CHARFORMATA cf{};
    cf.dwMask = CFM_SIZE;
    cf.yHeight = points * 20;
    set(cf);
}
int TTextAttributes::Height() const {
    CHARFORMATA cf;
    // Half a pixel is added to round to the nearest: 10 points is 200 twips, and (200 + 7) / 15
    // gives 13 pixels.
    return get(&cf) ? static_cast<int>((cf.yHeight + kTwipsPerPixel / 2) / kTwipsPerPixel) : 0;
}
void TTextAttributes::SetHeight(int pixels) {
    if (pixels <= 0) return;
    CHARFORMATA cf{};
    cf.dwMask = CFM_SIZE;
    cf.yHeight = pixels * kTwipsPerPixel;
    set(cf);
}
TFontStyles TTextAttributes::Style() const {
    CHARFORMATA cf;
    TFontStyles s;
    if (!get(&cf)) return s;
    if (cf.dwEffects & CFE_BOLD) s << fsBold;
    if (cf.dwEffects & CFE_ITALIC) s << fsItalic;
    if (cf.dwEffects & CFE_UNDERLINE) s << fsUnderline;
    if (cf.dwEffects & CFE_STRIKEOUT) s << fsStrikeOut;
    return s;
}
void TTextAttributes::SetStyle(TFontStyles s) {
    CHARFORMATA cf{};
    // All four bits are in the mask, so a style missing from s is switched off rather than left as
    // it was.
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
    if (s.Contains(fsBold)) cf.dwEffects |= CFE_BOLD;
    if (s.Contains(fsItalic)) cf.dwEffects |= CFE_ITALIC;
    if (s.Contains(fsUnderline)) cf.dwEffects |= CFE_UNDERLINE;
    if (s.Contains(fsStrikeOut)) cf.dwEffects |= CFE_STRIKEOUT;
    set(cf);
}
TFontCharset TTextAttributes::Charset() const {
    CHARFORMATA cf;
    return get(&cf) ? cf.bCharSet : 1;
}
void TTextAttributes::SetCharset(TFontCharset c) {
    CHARFORMATA cf{};
    cf.dwMask = CFM_CHARSET;
    cf.bCharSet = c;
    set(cf);
}
void TTextAttributes::Assign(TPersistent* source) {
    if (auto* t = dynamic_cast<TTextAttributes*>(source)) {
        CHARFORMATA cf;
        // For a selection the control fills dwMask with the attributes that are uniform across it,
        // so set copies those and skips the mixed ones. If the source has no window the mask is 0
        // and nothing changes.
        t->get(&cf);
        set(cf);
        return;
    }
    if (auto* f = dynamic_cast<TFont*>(source)) {
        SetName(f->Name());
        SetSize(f->Size());
        SetStyle(f->Style());
        SetColor(f->Color());
        SetCharset(f->Charset());
        return;
    }
    TPersistent::Assign(source);
}

// ---- TParaAttributes ------------------------------------------------------------------------

PARAFORMAT TParaAttributes::get() const {
    // Zeroed first, so without a window the getters report left alignment and indents of 0.
    PARAFORMAT pf{};
    pf.cbSize = sizeof(pf);
    if (HWND h = owner_->Handle()) SendMessageA(h, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    return pf;
}
// The mask argument replaces whatever the caller left in dwMask, which limits the change to the
// one paragraph property being set.
void TParaAttributes::set(DWORD mask, const PARAFORMAT& in) {
    PARAFORMAT pf = in;
    pf.cbSize = sizeof(pf);
    pf.dwMask = mask;
    if (HWND h = owner_->Handle()) SendMessageA(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
}
TAlignment TParaAttributes::Alignment() const {
    switch (get().wAlignment) {
        case PFA_RIGHT: return taRightJustify;
        case PFA_CENTER: return taCenter;
        default: return taLeftJustify;
    }
}
void TParaAttributes::SetAlignment(TAlignment a) {
    PARAFORMAT pf{};
    pf.wAlignment = a == taRightJustify ? PFA_RIGHT : a == taCenter ? PFA_CENTER : PFA_LEFT;
    set(PFM_ALIGNMENT, pf);
}
int TParaAttributes::FirstIndent() const { return get().dxStartIndent / kTwipsPerPixel; }
void TParaAttributes::SetFirstIndent(int px) {
    PARAFORMAT pf{};
    pf.dxStartIndent = px * kTwipsPerPixel;
    set(PFM_STARTINDENT, pf);
}
int TParaAttributes::LeftIndent() const { return get().dxOffset / kTwipsPerPixel; }
void TParaAttributes::SetLeftIndent(int px) {
    PARAFORMAT pf{};
    // dxOffset places the second and later lines relative to the first line, not to the margin: 20
    // pixels is sent as 300 twips.
    pf.dxOffset = px * kTwipsPerPixel;
    set(PFM_OFFSET, pf);
}
int TParaAttributes::RightIndent() const { return get().dxRightIndent / kTwipsPerPixel; }
void TParaAttributes::SetRightIndent(int px) {
    PARAFORMAT pf{};
    pf.dxRightIndent = px * kTwipsPerPixel;
    set(PFM_RIGHTINDENT, pf);
}

// ---- lines and the control ------------------------------------------------------------------

void TRichEditStrings::LoadFromFile(const String& fileName) {
    // Opened in binary so the bytes reach RtfToText unchanged. The file is closed before the
    // conversion, and the control receives the converted text.
    FILE* f = dos_fopen(fileName.c_str(), "rb");
    if (!f) throw EFOpenError("Cannot open file " + fileName);
    String data;
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
    std::fclose(f);
    SetText(plat::RtfToText(data));
}

// The helpers keep a pointer to this control and ask for its handle on each call, so they go on
// working after the window is recreated.
TCustomRichEdit::TCustomRichEdit(TComponent* AOwner)
    : TMemo(AOwner),
      richLines_(new TRichEditStrings(this)),
      sel_(new TTextAttributes(this, atSelected)),
      def_(new TTextAttributes(this, atDefaultText)),
      para_(new TParaAttributes(this)) {}

TCustomRichEdit::~TCustomRichEdit() = default;

void TCustomRichEdit::CreateParams(TCreateParams& p) {
    TMemo::CreateParams(p);
    // Called after the memo has set its edit styles, so those are kept while the window class
    // becomes the rich edit one.
    CreateSubClass(p, RICHEDIT_CLASSA);
    if (!hideSelection_) p.Style |= ES_NOHIDESEL;
}

void TCustomRichEdit::CreateWindowDone() {
    TMemo::CreateWindowDone();
    HWND h = Handle();
    // A rich edit takes its background from this message, not from the parent's colour brush. The
    // window colour is already its default, so nothing is sent for it.
    if (TWinControl::Color() != clWindow) SendMessageA(h, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(TWinControl::Color())));
}

void TCustomRichEdit::SetHideSelection(bool v) {
    if (v == hideSelection_) return;
    // Stored for CreateParams as well, so a window created later starts with the same setting.
    hideSelection_ = v;
    if (HandleAllocated()) SendMessageA(Handle(), EM_HIDESELECTION, v ? TRUE : FALSE, 0);
}

String TCustomRichEdit::SelText() {
    HWND h = Handle();
    if (!h) return "";
    DWORD a = 0, b = 0;
    SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    // Two bytes a character at most.
    std::string buf(static_cast<size_t>(b > a ? b - a : 0) * 2 + 1, '\0');
    // EM_GETSELTEXT is given no buffer size, so the buffer must be large enough beforehand: a
    // selection from 10 to 15 gets 5 * 2 + 1 = 11 bytes, and an empty one gets 1 for the
    // terminator.
    SendMessageA(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buf.data()));
    return String(buf.c_str());
}

void TCustomRichEdit::CopyToClipboard() {
    if (HandleAllocated()) SendMessageA(Handle(), WM_COPY, 0, 0);
}

void TCustomRichEdit::SetColor(TColor c) {
    TWinControl::SetColor(c);
    if (HandleAllocated()) SendMessageA(Handle(), EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(c)));
}

}  // namespace vcl
