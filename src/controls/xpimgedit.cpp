/*
 * Shows a memo as a picture from an image list with its text drawn on top, masked when a password
 * character is set. WM_PAINT is handled here in full: OnPaint draws the picture that CurrentImage
 * picks, then DrawCaption adds the text and the selection. Most other messages go to the base
 * class first, after which focus and mouse messages change editing_ and tracking_ and ask for a
 * repaint. DrawCaption ends by matching editing_ to the real focus.
 */
#include "controls/xpimgedit.h"

#include <string.h>

#include <vector>

#include "controls/xpbutton.h"
#include "public/gbktext.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

void WipeString(vcl::String& s) {
    // Clearing alone need not touch the bytes, so they are zeroed first; explicit_bzero is a call
    // the optimiser may not drop.
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

namespace {

// Number of characters (a GBK pair counts once) in the first n bytes of s.
int charCount(const char* s, size_t n) {
    // One single byte followed by one pair, 3 bytes in all, gives 2.
    int count = 0;
    for (size_t i = 0; i < n;) {
        size_t len = GbkCharLength(s + i, n - i);
        // A length of 0 would leave i where it is and loop for ever, so counting ends there.
        if (len == 0) break;
        i += len;
        ++count;
    }
    return count;
}

// The text as drawn: one password character per character when masked.
void shownText(const vcl::String& text, char mask, std::vector<char>& out) {
    out.clear();
    if (!mask) {
        out.assign(text.begin(), text.end());
    } else {
        // The mask has one byte per character, so byte offsets into text do not fit it;
        // DrawCaption converts them.
        out.assign(static_cast<size_t>(charCount(text.data(), text.size())), mask);
    }
    // DrawCaption passes length -1 to DrawTextA, which then needs a terminator.
    out.push_back('\0');
}

}  // namespace

TXPImgEdit::TXPImgEdit(vcl::TComponent* AOwner) : vcl::TMemo(AOwner) {
    link_ = std::make_unique<vcl::TChangeLink>();
    link_->OnChange = [this](vcl::TObject* s) { ImageListChange(s); };
}

TXPImgEdit::~TXPImgEdit() {
    // The list must let go of the link before the link is destroyed.
    if (images_) images_->UnRegisterChanges(link_.get());
    link_.reset();
}

void TXPImgEdit::ImageListChange(vcl::TObject*) {}

void TXPImgEdit::Notification(vcl::TComponent* c, vcl::TOperation op) {
    vcl::TMemo::Notification(c, op);
    // Without this, SetImages, OnPaint and the destructor would use a list that no longer exists.
    if (op == vcl::opRemove && c == images_) images_ = nullptr;
}

void TXPImgEdit::CreateParams(vcl::TCreateParams& p) {
    vcl::TMemo::CreateParams(p);
    p.ExStyle |= WS_EX_TRANSPARENT;
    // The edge styles are cleared after the base class has set its own, so that no system border
    // surrounds the picture.
    p.ExStyle &= ~static_cast<DWORD>(WS_EX_WINDOWEDGE | WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE);
}

void TXPImgEdit::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

void TXPImgEdit::SetImages(vcl::TCustomImageList* v) {
    if (images_) images_->UnRegisterChanges(link_.get());
    images_ = v;
    if (images_) {
        images_->RegisterChanges(link_.get());
        // Has the list's destruction reported to Notification, which clears images_.
        images_->FreeNotification(this);
    }
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TXPImgEdit::SetImageNormal(int v) { imageNormal_ = v, repaintNow(); }
void TXPImgEdit::SetImageHover(int v) { imageHover_ = v, repaintNow(); }
void TXPImgEdit::SetImageDisable(int v) { imageDisable_ = v, repaintNow(); }
void TXPImgEdit::SetImageEditting(int v) { imageEditting_ = v, repaintNow(); }
void TXPImgEdit::SetClientRectLeft(int v) { clientRectLeft_ = v, repaintNow(); }
void TXPImgEdit::SetClientRectTop(int v) { clientRectTop_ = v, repaintNow(); }
void TXPImgEdit::SetPasswordChar(char v) { passwordChar_ = v, repaintNow(); }
void TXPImgEdit::SetHighlightTextColor(vcl::TColor v) { highlightTextColor_ = v, repaintNow(); }
void TXPImgEdit::SetHighlightBKColor(vcl::TColor v) { highlightBkColor_ = v, repaintNow(); }

// The order is the rule: disabled beats editing, and editing beats the mouse being over the field.
int TXPImgEdit::CurrentImage() const {
    if (!Enabled()) return imageDisable_;
    if (editing_) return imageEditting_;
    if (tracking_) return imageHover_;
    return imageNormal_;
}

// Overwrites before emptying: a text of 8 bytes is first replaced by 8 spaces, then the local copy
// is zeroed, and only then is the field set to empty.
void TXPImgEdit::WipeText() {
    vcl::String t = Text();
    if (!t.empty()) {
        // The edit keeps its buffer when a text of the same length replaces it.
        SetText(vcl::String(t.size(), ' '));
        WipeString(t);
    }
    SetText("");
}

void TXPImgEdit::setEditing(bool on) {
    if (on == editing_) return;
    // Set before the events, so that a nested call with the same value, from a handler or a paint,
    // returns at once and each change raises one event.
    editing_ = on;
    if (on) {
        if (OnEnter) OnEnter(this);
    } else {
        if (OnExit) OnExit(this);
        if (HandleAllocated()) SetSelLength(0);
    }
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TXPImgEdit::Change() {
    vcl::TMemo::Change();
    // The text is drawn by this class, so an edit of one character marks the whole window and its
    // frame for repainting, not just the part the memo changed.
    if (HandleAllocated()) RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TXPImgEdit::OnPaint(HDC dc) {
    if (!images_) return;
    vcl::TCanvas canvas;
    canvas.SetHandle(dc);
    images_->Draw(&canvas, 0, 0, CurrentImage(), true);
    // Takes the context back from the canvas, as it belongs to the caller and DrawCaption still
    // draws on it.
    canvas.SetHandle(nullptr);
    DrawCaption(dc);
}

void TXPImgEdit::DrawCaption(HDC dc) {
    vcl::TRect client = ClientRect();
    // The offsets move the rectangle as a whole: with clientRectLeft_ = 5, a client 100 wide gives
    // 5 to 105.
    RECT area{client.Left + clientRectLeft_, client.Top + clientRectTop_, client.Right + clientRectLeft_,
              client.Bottom + clientRectTop_};
    if (area.right > area.left && area.bottom > area.top) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        int oldMode = SetBkMode(dc, TRANSPARENT);
        COLORREF oldColor = SetTextColor(dc, Enabled() ? vcl::ColorToRGB(Font()->Color()) : 0x92A1A1);
        RECT r = area;
        r.left += 2;
        vcl::String text = Text();
        std::vector<char> shown;
        shownText(text, passwordChar_, shown);
        DrawTextA(dc, shown.data(), -1, &r, DT_LEFT | DT_TOP | DT_WORDBREAK);
        int selStart = SelStart(), selLength = SelLength();
        // The selection is read separately from the text, so a start beyond the copy is ignored
        // and the end is cut to its size.
        if (selLength > 0 && selStart >= 0 && static_cast<size_t>(selStart) <= text.size()) {
            const size_t start = static_cast<size_t>(selStart);
            const size_t end = std::min(text.size(), start + static_cast<size_t>(selLength));
            size_t beforeBytes = start, selBytes = end - start;
            const char* base = shown.data();
            if (passwordChar_) {
                // Turns byte offsets into mask positions. With two pairs and then "ab", 6 bytes, a
                // selection from byte 4 of length 2 gives 2 characters before it and 2 selected,
                // out of 4 mask characters.
                beforeBytes = static_cast<size_t>(charCount(text.data(), start));
                selBytes = static_cast<size_t>(charCount(text.data() + start, end - start));
            }
            DrawTextA(dc, base, static_cast<int>(beforeBytes), &r, DT_LEFT | DT_TOP | DT_WORDBREAK);
            SetBkMode(dc, OPAQUE);
            SetTextColor(dc, vcl::ColorToRGB(highlightTextColor_));
            COLORREF oldBk = SetBkColor(dc, vcl::ColorToRGB(highlightBkColor_));
            SIZE before{};
            GetTextExtentPoint32A(dc, base, static_cast<int>(beforeBytes), &before);
            RECT sel = r;
            // The highlighted part begins where the text before it ends, so that text's measured
            // width is added to the left edge.
            sel.left += before.cx;
            DrawTextA(dc, base + beforeBytes, static_cast<int>(selBytes), &sel, DT_LEFT | DT_TOP | DT_WORDBREAK);
            SetBkColor(dc, oldBk);
        }
        if (!shown.empty()) explicit_bzero(shown.data(), shown.size());
        WipeString(text);
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldMode);
        if (oldFont) SelectObject(dc, oldFont);
    }
    // Catches a focus change that came without its message. The picture is already drawn, so a
    // change here invalidates the window and the next paint shows the new one; an unchanged value
    // does nothing, which keeps painting from repeating itself.
    setEditing(Focused());
}

void TXPImgEdit::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            // BeginPaint also clears the update region. The return below keeps the memo from
            // painting its own text over the picture.
            HDC dc = BeginPaint(Handle(), &ps);
            OnPaint(dc);
            EndPaint(Handle(), &ps);
            m.Result = 0;
            return;
        }
        // An opaque control promises to fill its whole area; this one lets what lies behind show,
        // in line with WS_EX_TRANSPARENT.
        case WM_CREATE: ControlStyle >> vcl::csOpaque; break;
        case WM_COPY:
        case WM_CUT:
            // The clear text of a password never leaves the field.
            if (passwordChar_) {
                m.Result = 0;
                return;
            }
            break;
        case WM_LBUTTONDOWN:
            if (passwordChar_ && DragMode == vcl::dmAutomatic) {
                // The base class sees manual drag mode for this one press, so that it does not
                // start an automatic drag from a masked field; the mode is put back right after.
                DragMode = vcl::dmManual;
                vcl::TMemo::WndProc(m);
                DragMode = vcl::dmAutomatic;
                return;
            }
            break;
        default: break;
    }
    vcl::TMemo::WndProc(m);
    switch (m.Msg) {
        case WM_SETFOCUS: setEditing(true); break;
        case WM_KILLFOCUS: setEditing(false); break;
        case WM_MOUSEMOVE:
            // The leave notice is asked for once per visit of the mouse; WM_MOUSELEAVE clears the
            // flag, so the next move asks again.
            if (!tracking_) {
                tracking_ = true;
                TrackLeave(Handle());
                repaintNow();
            }
            break;
        case WM_MOUSELEAVE:
            if (tracking_) {
                tracking_ = false;
                repaintNow();
            }
            break;
        case CN_CTLCOLOREDIT:
        case CN_CTLCOLORSTATIC:
            // Set after the base class so that this answer stands: with no background colour and
            // an empty brush, whatever the memo draws itself leaves the picture in place.
            SetBkMode(reinterpret_cast<HDC>(m.WParam), TRANSPARENT);
            m.Result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            break;
        default: break;
    }
}

}  // namespace zqctl
