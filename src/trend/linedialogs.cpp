/*
 * Builds two modal dialogs in code, with each control placed by pixel bounds. The text dialog
 * writes through pointers and references into the figure's own fields, from its constructor on, so
 * the figure must outlive it and is changed even if the user cancels. On OK it also measures the
 * text in the chosen font. The property dialog works on copies instead: its constructor fills the
 * controls from the figure, OK reads them back into the public anchors and colour, and the figure
 * itself is not touched.
 */
#include "trend/linedialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "public/packedtime.h"
#include "public/utildata.h"
#include "trend/tline.h"
#include "vcl/sysutils.h"
#include "win/gdi.h"

namespace {

// Cuts the text to fit and ends it with a zero: a size of 32 keeps at most 31 bytes. A null source
// gives an empty string.
void LdCopy(char* out, size_t size, const char* in) {
    if (!out || size == 0) return;
    size_t n = in ? std::strlen(in) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(out, in, n);
    out[n] = 0;
}

// A price as the standard text-to-number conversion reads it: the leading numeric part, 0
// when there is none.
float LdPrice(const vcl::String& s) { return static_cast<float>(std::strtod(s.c_str(), nullptr)); }

// Date and time pickers from a packed time; an impossible date leaves the pickers as they are.
void LdShowTime(uint32_t packed, vcl::TDateTimePicker* date, vcl::TDateTimePicker* time) {
    const PACKED_DATETIME t = PACKED_DATETIME::FromValue(packed);
    vcl::TDateTime day = 0;
    if (!vcl::TryEncodeDate(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day), day)) return;
    // Values a packed time can hold but a clock cannot are cut to the last valid one, such as hour
    // 31 to 23, so that EncodeTime gets a valid time.
    const int hour = std::min<int>(t.hour, 23), minute = std::min<int>(t.minute, 59);
    date->SetDate(day);
    time->SetDateTime(day + vcl::EncodeTime(hour, minute, 0, 0));
}

// The day comes from one picker and the time of day from the other. Seconds and milliseconds are
// decoded but dropped, since the packed time is made from the parts down to the minute.
uint32_t LdReadTime(vcl::TDateTimePicker* date, vcl::TDateTimePicker* time) {
    win::WORD y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    vcl::DecodeDate(date->Date(), y, m, d);
    vcl::DecodeTime(time->Time(), h, mi, s, ms);
    return PACKED_DATETIME::Make(y, m, d, h, mi).Value();
}

}  // namespace

// ---- 请输入文字 ------------------------------------------------------------------------------------------

TTextLineDlg::TTextLineDlg(char* text, char* faceName, win::COLORREF& colour, int32_t& style, int32_t& height,
                           int32_t* size)
    : vcl::TForm(nullptr), text_(text), faceName_(faceName), colour_(colour), style_(style), height_(height),
      size_(size) {
    // These are references into the figure, so its earlier values are overwritten as soon as the
    // dialog is built.
    height_ = 15;
    style_ = 0;
    const uint32_t bg = SystemColorTable[0];
    const uint32_t luminance = (bg & 0xFF) * 299 + ((bg >> 8) & 0xFF) * 587 + ((bg >> 16) & 0xFF) * 114;
    // White has luminance 255000, and the split is near its half: a background of 0x202020 gives
    // 32000, so the text starts white.
    colour_ = luminance >= 128000 ? 0x000000 : 0xFFFFFF;
    LdCopy(faceName_, 32, "Tahoma");
    SetCaption("请输入文字");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(300);
    SetClientHeight(84);
    Edit1 = new vcl::TEdit(this);
    Edit1->SetParent(this);
    Edit1->SetBounds(10, 12, 280, 21);
    // 255 characters and the closing zero fill the 256-byte text buffer.
    Edit1->SetMaxLength(255);
    auto button = [this](const char* caption, int left) {
        auto* b = new vcl::TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, 48, 75, 25);
        return b;
    };
    Button3 = button("字体(&F)", 10);
    Button1 = button("确定", 132);
    Button2 = button("取消", 215);
    // The button's own result closes the dialog; Button1Click runs as well and can still replace
    // it.
    Button1->ModalResult = vcl::mrOk;
    Button1->SetDefault(true);
    Button2->ModalResult = vcl::mrCancel;
    Button2->Cancel = true;
    Button1->OnClick = vcl::Method(this, &TTextLineDlg::Button1Click);
    Button3->OnClick = vcl::Method(this, &TTextLineDlg::Button3Click);
    FontDialog = new vcl::TFontDialog(this);
    SetActiveControl(Edit1);
}

void TTextLineDlg::Button1Click(vcl::TObject*) {
    LdCopy(text_, 256, Edit1->Text().c_str());
    // OK with an empty text counts as cancel, so RunTextLineDialog returns false for it.
    if (!text_ || text_[0] == 0) {
        ModalResult = vcl::mrCancel;
        return;
    }
    if (faceName_) faceName_[31] = 0;
    // A memory device context is enough to measure the text, since nothing is drawn.
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HFONT font = win::CreateFontA(height_, 0, 0, 0, (style_ & kTextBold) ? win::FW_BOLD : win::FW_NORMAL,
                                       (style_ & kTextItalic) ? 1 : 0, (style_ & kTextUnderline) ? 1 : 0,
                                       (style_ & kTextStrikeOut) ? 1 : 0, win::DEFAULT_CHARSET, 0, 0, 0, win::FF_SWISS,
                                       faceName_ ? faceName_ : "Tahoma");
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SIZE s{0, 0};
    win::GetTextExtentPoint32A(dc, text_, static_cast<int>(std::strlen(text_)), &s);
    // The old font goes back first, because a font still selected into a device context must not
    // be deleted.
    win::SelectObject(dc, old);
    win::DeleteObject(font);
    win::DeleteDC(dc);
    // Adds room for the slant of the last letter. The height may be negative, hence the absolute
    // value: -20 adds 10 pixels.
    if (style_ & kTextItalic) s.cx += std::abs(height_) / 2;
    // Width first, then height, in pixels; a null array means the caller does not want the size.
    if (size_) {
        size_[0] = s.cx;
        size_[1] = s.cy;
    }
}

void TTextLineDlg::Button3Click(vcl::TObject*) {
    // The figure's colour, not its face or size.
    FontDialog->Font()->SetColor(static_cast<vcl::TColor>(colour_));
    // Cancelling the font dialog leaves the figure's font fields as they were.
    if (!FontDialog->Execute()) return;
    vcl::TFont* f = FontDialog->Font();
    height_ = f->Height();
    const vcl::TFontStyles st = f->Style();
    // Bold and underline together give 1 | 4 = 5, the bits Button1Click tests when it creates the
    // font.
    style_ = (st.Contains(vcl::fsBold) ? kTextBold : 0) | (st.Contains(vcl::fsItalic) ? kTextItalic : 0) |
             (st.Contains(vcl::fsUnderline) ? kTextUnderline : 0) | (st.Contains(vcl::fsStrikeOut) ? kTextStrikeOut : 0);
    // Keeps the three colour bytes and drops the flag byte a TColor can carry.
    colour_ = static_cast<win::COLORREF>(f->Color()) & 0xFFFFFF;
    LdCopy(faceName_, 32, f->Name().c_str());
}

// A false result does not mean the figure is unchanged: the constructor's defaults and any font
// picked before cancelling stay in it.
bool RunTextLineDialog(TLine* line) {
    if (!line) return false;
    TTextLineDlg dialog(line->m_text, line->m_fontName, line->m_color, line->m_fontStyle, line->m_fontHeight,
                        line->m_textSize);
    return dialog.ShowModal() == vcl::mrOk;
}

// ---- 自画线属性 ------------------------------------------------------------------------------------------

TLinePropertyDlg::TLinePropertyDlg(const IDS* ids, vcl::TComponent* owner, const TLine& line) : vcl::TForm(owner) {
    SetCaption("自画线属性");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(300);
    SetHeight(236);
    int decimals = ids ? ids->decimals : 4;
    // The limit keeps the format inside its 16 bytes and the longest float, 39 digits before the
    // point and 10 after, inside the 64-byte buffer below.
    decimals = std::clamp(decimals, 0, 10);
    char format[16];
    // The doubled percent sign prints as one, so 2 decimals give the format %.2f.
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    auto label = [this](const char* caption, int left, int top) {
        auto* l = new vcl::TLabel(this);
        l->SetParent(this);
        l->SetCaption(caption);
        l->SetBounds(left, top, 70, 16);
        return l;
    };
    auto picker = [this](int left, int top, bool time) {
        auto* p = new vcl::TDateTimePicker(this);
        p->SetParent(this);
        p->SetBounds(left, top, time ? 80 : 110, 21);
        if (time) p->SetKind(vcl::dtkTime);
        return p;
    };
    auto edit = [this](int top) {
        auto* e = new vcl::TEdit(this);
        e->SetParent(this);
        e->SetBounds(56, top, 120, 21);
        return e;
    };
    // A panel two pixels high with a lowered bevel serves as the line beside a heading.
    auto rule = [this](int top) {
        auto* p = new vcl::TPanel(this);
        p->SetParent(this);
        p->SetBounds(80, top + 7, 210, 2);
        p->SetBevelOuter(vcl::bvLowered);
        return p;
    };
    Label1 = label("端点①坐标", 10, 8);
    Panel1 = rule(8);
    Label2 = label("时间:", 16, 32);
    DateTimePicker1 = picker(56, 30, false);
    DateTimePicker2 = picker(172, 30, true);
    Label3 = label("价格:", 16, 58);
    Edit1 = edit(56);
    Label5 = label("端点②坐标", 10, 88);
    Panel2 = rule(88);
    Label6 = label("时间:", 16, 112);
    DateTimePicker3 = picker(56, 110, false);
    DateTimePicker4 = picker(172, 110, true);
    Label7 = label("价格:", 16, 138);
    Edit2 = edit(136);
    auto button = [this](const char* caption, int left) {
        auto* b = new vcl::TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, 172, 75, 25);
        return b;
    };
    XPButton1 = button("颜色", 16);
    XPButton2 = button("确定", 128);
    XPButton3 = button("取消", 212);
    XPButton2->ModalResult = vcl::mrOk;
    XPButton2->SetDefault(true);
    XPButton3->ModalResult = vcl::mrCancel;
    XPButton3->Cancel = true;
    XPButton1->OnClick = vcl::Method(this, &TLinePropertyDlg::XPButton1Click);
    XPButton2->OnClick = vcl::Method(this, &TLinePropertyDlg::XPButton2Click);
    ColorDialog1 = new vcl::TColorDialog(this);

    colour = line.m_color;
    anchorCount = 1;
    char buf[64];
    // Without an anchor the zeroed default stays and is shown.
    if (line.m_anchors && line.m_anchorCount >= 1) anchors[0] = line.m_anchors[0];
    LdShowTime(anchors[0].time, DateTimePicker1, DateTimePicker2);
    std::snprintf(buf, sizeof buf, format, static_cast<double>(anchors[0].price));
    Edit1->SetText(buf);
    // A figure with one anchor hides the second end's controls, moves the buttons up by 80 pixels
    // and shortens the window. anchorCount stays 1, so OK does not read the hidden fields.
    if (!line.m_anchors || line.m_anchorCount < 2) {
        for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{Label5, Label6, Label7, Panel2, DateTimePicker3,
                                                                      DateTimePicker4, Edit2})
            c->SetVisible(false);
        for (vcl::TButton* b : {XPButton1, XPButton2, XPButton3}) b->SetTop(92);
        SetHeight(158);
        return;
    }
    anchors[1] = line.m_anchors[1];
    LdShowTime(anchors[1].time, DateTimePicker3, DateTimePicker4);
    std::snprintf(buf, sizeof buf, format, static_cast<double>(anchors[1].price));
    Edit2->SetText(buf);
    anchorCount = 2;
}

void TLinePropertyDlg::XPButton1Click(vcl::TObject*) {
    ColorDialog1->Color = static_cast<vcl::TColor>(colour);
    // The choice is kept in the dialog's own colour field; cancelling the colour dialog changes
    // nothing.
    if (ColorDialog1->Execute()) colour = static_cast<win::COLORREF>(ColorDialog1->Color) & 0xFFFFFF;
}

// Replaces price and time, while x, y and state keep the values copied from the figure, so the
// pixels no longer match an edited anchor until they are computed again. A price left alone still
// returns rounded to the shown decimals: 3650.126 with two becomes 3650.13.
void TLinePropertyDlg::XPButton2Click(vcl::TObject*) {
    anchors[0].price = LdPrice(Edit1->Text());
    anchors[0].time = LdReadTime(DateTimePicker1, DateTimePicker2);
    if (anchorCount < 2) return;
    anchors[1].price = LdPrice(Edit2->Text());
    anchors[1].time = LdReadTime(DateTimePicker3, DateTimePicker4);
}
