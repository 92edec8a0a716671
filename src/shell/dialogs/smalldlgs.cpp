/*
 * Builds three modal-style dialogs entirely in code: the user information box, the about box and
 * the market picker, plus the small formatters that turn packed numbers and codes into their
 * texts. The about box and the picker fill themselves at the end of construction, while the user
 * box stays blank until ShowUserInfo runs on the login fields set in it. Names and links come from
 * the configuration, with built-in fallbacks. The picker hands back a market index in result,
 * which is written only when a row is confirmed.
 */
#include "shell/dialogs/smalldlgs.h"

#include <cstdio>
#include <string>

#include "marketdata/market.h"
#include "network/login.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "shell/openurl.h"
#include "vcl/extctrls.h"
#include "win/fileapi.h"
#include "win/gdi.h"
#include "win/user.h"

// The anti-aliased text routine lives with the chart drawing, which a program may leave out;
// the reference is weak and plain TextOutA stands in without it.
extern win::BOOL TextOutSmooth(win::HDC dc, int x, int y, const char* text, int length) __attribute__((weak));

namespace {

// First argument of ConfigureMgr::GetString: 7 is used here for the UserInfo section, 13 for the
// Server section.
constexpr uint8_t kSdlUserSettingIni = 7;
constexpr uint8_t kSdlServerIni = 13;
constexpr const char kSdlWebAddress[] = "http://www.chengyue.example/";
// Ends in "#v" because VersionLink appends the version number directly, with no separator of its
// own.
constexpr const char kSdlUpdateLog[] = "http://www.chengyue.example/update.html#v";

// The owner form frees the label, so callers may drop the returned pointer, as they do for fixed
// texts; the parent is what makes it appear on the form.
vcl::TLabel* SdlLabel(vcl::TForm* owner, const char* caption, int x, int y) {
    auto* l = new vcl::TLabel(owner);
    l->SetParent(owner);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(caption);
    return l;
}

vcl::TButton* SdlButton(vcl::TForm* owner, const char* caption, int x, int y) {
    auto* b = new vcl::TButton(owner);
    b->SetParent(owner);
    b->SetBounds(x, y, 75, 24);
    b->SetCaption(caption);
    return b;
}

}  // namespace

// Splits a packed decimal version: the last four digits are the third part, the three before them
// the second, the rest the first. 50120034 gives 5, then 120034 / 10000 = 12, then 34, so
// "5.12.34"; the parts are not zero-padded.
std::string FormatProgramVersion(uint32_t n) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u", n / 10000000u, n % 10000000u / 10000u, n % 10000u);
    return text;
}

// Takes a date packed as year, month and day digits: 20240305 splits into 2024, 305 / 100 = 3 and
// 5, shown as 2024年03月05日. Nothing checks the range, so 0 prints as all zeros rather than as an
// empty text.
std::string FormatExpiryDate(int32_t n) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d年%02d月%02d日", n / 10000, n % 10000 / 100, n % 100);
    return text;
}

// ---- 用户信息 ----------------------------------------------------------------------------------

TAboutBox::TAboutBox(TComponent* owner) : vcl::TForm(owner) {
    SetCaption("用户信息");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{});
    Position = vcl::poScreenCenter;
    SetClientWidth(325);
    SetClientHeight(184);
    Label1 = SdlLabel(this, "", 16, 16);
    // Hidden because FormPaint draws this caption itself; the label only carries the text, font
    // and position, so changing them here still changes the heading.
    Label1->SetVisible(false);
    Label1->Font()->SetSize(14);
    Label1->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    Label3 = SdlLabel(this, "", 16, 62);
    Label5 = SdlLabel(this, "", 16, 80);
    Label6 = SdlLabel(this, "用户名:", 16, 104);
    Label7 = SdlLabel(this, "－", 70, 104);
    Label10 = SdlLabel(this, "到期日:", 16, 122);
    Label8 = SdlLabel(this, "－", 70, 122);
    Label11 = SdlLabel(this, "登录至:", 16, 140);
    Label9 = SdlLabel(this, "未登录", 70, 140);
    Button1 = SdlButton(this, "确定", 234, 150);
    Button1->SetDefault(true);
    Button1->Cancel = true;  // Esc closes the box too
    Button1->ModalResult = vcl::mrOk;
    OnPaint = [this](TObject* s) { FormPaint(s); };
}

// Reads loggedIn, loginName and expiry as they stand at the call, so set them first and call again
// if they change. The constructor does not call it.
void TAboutBox::ShowUserInfo() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    std::string name = cfg->GetString(kSdlUserSettingIni, "UserInfo", "name", "澄岳期货行情交易终端");
    // The length goes through GbkCutLength instead of a flat cut at 511, since a GBK character can
    // take two bytes.
    name.resize(GbkCutLength(name, 511));
    Label1->SetCaption(name);
    Label3->SetCaption(cfg->GetString(kSdlUserSettingIni, "UserInfo", "company", "澄岳软件有限公司"));
    Label5->SetCaption(cfg->GetString(kSdlUserSettingIni, "UserInfo", "telephone", "电话: 400-000-0000"));
    const bool on = loggedIn != 0;
    for (vcl::TLabel* l : {Label7, Label8, Label9}) l->SetEnabled(on);
    // Resets all three values, so a box filled for an earlier login does not keep the old name,
    // server or date.
    if (!on) {
        Label7->SetCaption("－");
        Label8->SetCaption("－");
        Label9->SetCaption("未登录");
        return;
    }
    // Writes the terminator into the member itself, so loginName must have at least 17 bytes; at
    // most 16 are shown.
    loginName[16] = 0;
    Label7->SetCaption(std::string(loginName, strnlen(loginName, 16)));
    Label9->SetCaption(cfg->GetString(kSdlServerIni, "Server", "dsActual", ""));
    Label8->SetCaption(FormatExpiryDate(expiry));
}

// Draws in order: white band, separator, then the heading over them. The heading's font is rebuilt
// from Label1 as a GDI font because the text is drawn straight on the canvas handle.
void TAboutBox::FormPaint(TObject*) {
    vcl::TCanvas* c = Canvas();
    c->Brush()->SetColor(vcl::clWhite);
    c->FillRect(vcl::TRect(0, 0, Width(), 54));
    // A TColor holds blue, green, red from the high byte down, so this is red AC, green A8, blue
    // 99.
    c->Pen()->SetColor(static_cast<vcl::TColor>(0x99A8AC));
    c->Pen()->SetWidth(1);
    c->MoveTo(0, 52);
    c->LineTo(Width(), 52);
    const std::string text = Label1->Caption();
    if (text.empty()) return;
    vcl::TFont* f = Label1->Font();
    win::LOGFONTA lf{};
    // VCL gives a negative height for a point size, which GDI takes as character height without
    // internal leading; size 14 at 96 dpi is -19.
    lf.lfHeight = f->Height();
    lf.lfWeight = f->Style().Contains(vcl::fsBold) ? 700 : 400;
    lf.lfItalic = f->Style().Contains(vcl::fsItalic);
    lf.lfUnderline = f->Style().Contains(vcl::fsUnderline);
    lf.lfStrikeOut = f->Style().Contains(vcl::fsStrikeOut);
    lf.lfCharSet = static_cast<win::BYTE>(f->Charset());
    lf.lfPitchAndFamily = win::FF_SWISS;
    // The face name field is a fixed array; snprintf cuts a longer name and still terminates it.
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", f->Name().c_str());
    win::HFONT font = win::CreateFontIndirectA(&lf);
    win::HDC dc = c->Handle();
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SetBkMode(dc, win::TRANSPARENT);
    // ColorToRGB resolves system colour constants, which SetTextColor would not understand.
    win::SetTextColor(dc, static_cast<win::COLORREF>(vcl::ColorToRGB(f->Color())));
    // A weak symbol that nothing defines has a null address, so this test must come before any
    // call to it.
    if (&TextOutSmooth != nullptr)
        TextOutSmooth(dc, Label1->Left(), Label1->Top(), text.c_str(), static_cast<int>(text.size()));
    else
        win::TextOutA(dc, Label1->Left(), Label1->Top(), text.c_str(), static_cast<int>(text.size()));
    // The old font goes back first: a font still selected into a device context must not be
    // deleted.
    win::SelectObject(dc, old);
    win::DeleteObject(font);
}

// ---- 关于 --------------------------------------------------------------------------------------

Trighrbox::Trighrbox(TComponent* owner) : vcl::TForm(owner) {
    SetCaption("关于");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{});
    Position = vcl::poScreenCenter;
    SetClientWidth(418);
    SetClientHeight(267);
    Image1 = new vcl::TImage(this);
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, 418, 80);
    SdlLabel(this, "品牌: 澄岳", 24, 90);
    SdlLabel(this, "软件作品名称: 澄岳期货行情交易终端", 24, 108);
    SdlLabel(this, "软件著作权登记号: 2016SR000000", 24, 126);
    SdlLabel(this, "版本: ", 24, 144);
    Label10 = SdlLabel(this, "", 60, 144);
    Label10->Font()->SetColor(vcl::clBlue);
    Label10->Font()->SetStyle(vcl::TFontStyles{vcl::fsUnderline});
    Label10->SetCursor(vcl::crHandPoint);
    Label10->OnClick = [this](TObject* s) { Label10Click(s); };
    SdlLabel(this, "（交易）", 120, 144);
    SdlLabel(this, "澄岳软件有限公司", 24, 162);
    SdlLabel(this, "版权所有，保留一切权利。", 24, 180);
    auto* bevel = new vcl::TBevel(this);
    bevel->SetParent(this);
    bevel->SetBounds(24, 200, 370, 2);
    SdlLabel(this, "网址:", 24, 210);
    Label8 = SdlLabel(this, kSdlWebAddress, 60, 210);
    Label8->Font()->SetColor(vcl::clBlue);
    Label8->Font()->SetStyle(vcl::TFontStyles{vcl::fsUnderline});
    Label8->SetCursor(vcl::crHandPoint);
    Label8->OnClick = [this](TObject* s) { Label8Click(s); };
    Button1 = SdlButton(this, "确定", 320, 232);
    Button1->SetDefault(true);
    Button1->Cancel = true;  // Esc closes the box too
    Button1->ModalResult = vcl::mrOk;
    // Must stay last, as FormCreate writes to Image1 and Label10.
    FormCreate(this);
}

void Trighrbox::FormCreate(TObject*) {
    // The path is relative to the working directory. Testing for the file first keeps the usual
    // case of no picture from raising an exception.
    if (win::GetFileAttributesA(".\\about.bmp") != win::INVALID_FILE_ATTRIBUTES) {
        try {
            Image1->Picture()->LoadFromFile(".\\about.bmp");
        } catch (...) {
            // An unreadable picture leaves the built-in one.
        }
    }
    // Placed after the try block, so the version is shown whether or not the picture loads.
    Label10->SetCaption(FormatProgramVersion(static_cast<uint32_t>(ProgramVersion)));
}

// Appends the packed number, not the dotted text: version 50120034 ends the link in "50120034".
// The base is cut to length before the number is added, so the number itself is never cut. A
// configured UpdateLog has to end where the number belongs.
std::string Trighrbox::VersionLink() const {
    std::string base = ConfigureMgr::GetInstance()->GetString(kSdlUserSettingIni, "UserInfo", "UpdateLog", kSdlUpdateLog);
    base.resize(GbkCutLength(base, 511));
    return base + std::to_string(static_cast<uint32_t>(ProgramVersion));
}

void Trighrbox::Label10Click(TObject*) { OpenURL(Handle(), VersionLink().c_str()); }
// Opens the caption itself, so the address shown and the one opened cannot differ.
void Trighrbox::Label8Click(TObject*) { OpenURL(Handle(), Label8->Caption().c_str()); }

// ---- 市场选择 ----------------------------------------------------------------------------------

const char* MarketTypeText(int type) {
    // The position in the table is the market type code, so entries must keep their order; 1 gives
    // 国内期货. The bound 8 below has to move with the table's size.
    static const char* const kTexts[] = {"国内股票", "国内期货", "外汇", "全球指数", "国外期货",
                                         "现货电子交易", "香港股票", "板块指数", "债券"};
    return type >= 0 && type <= 8 ? kTexts[type] : "未知";
}

// Works like MarketTypeText with codes 0 to 2; 3 or -1 gives 未知.
const char* MarketStatusText(int status) {
    static const char* const kTexts[] = {"休眠", "初始化", "转码"};
    return status >= 0 && status <= 2 ? kTexts[status] : "未知";
}

TMarketSelectDlg::TMarketSelectDlg(TComponent* owner) : vcl::TForm(owner) {
    SetCaption("市场选择");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(304);
    SetClientHeight(259);
    ListView1 = new vcl::TListView(this);
    ListView1->SetParent(this);
    ListView1->SetBounds(8, 8, 288, 208);
    ListView1->SetViewStyle(vcl::vsReport);
    ListView1->SetGridLines(true);
    ListView1->SetRowSelect(true);
    ListView1->ReadOnly = true;
    // The first column shows an item's caption and the others its SubItems in order, so FormCreate
    // must add them in this same sequence.
    const struct {
        const char* caption;
        int width;
    } columns[] = {{"序号", 39}, {"名称", 118}, {"类型", 64}, {"状态", 48}};
    for (const auto& c : columns) {
        vcl::TListColumn* col = ListView1->Columns()->Add();
        col->SetCaption(c.caption);
        col->SetWidth(c.width);
    }
    Button1 = SdlButton(this, "确定", 140, 226);
    Button1->SetDefault(true);
    // Has no ModalResult of its own, unlike Cancel: Button1Click decides whether the dialog may
    // close.
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2 = SdlButton(this, "取消", 221, 226);
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;
    FormCreate(this);
}

// Markets that are null get no row, so a row's position can differ from its market index. With
// market 1 null, the second row is market 2, and both its caption and Data say 2.
void TMarketSelectDlg::FormCreate(TObject*) {
    for (unsigned i = 0; i < GetMarketCount(); ++i) {
        TMarketData* m = GetMarket(i);
        if (!m) continue;
        vcl::TListItem* item = ListView1->Items()->Add();
        item->SetCaption(std::to_string(i));
        // The length is bounded by the field's size, so a name that fills it without a terminator
        // is still read correctly.
        item->SubItems()->Add(std::string(m->marketInfo.name, strnlen(m->marketInfo.name, sizeof m->marketInfo.name)));
        item->SubItems()->Add(MarketTypeText(m->marketInfo.marketType));
        item->SubItems()->Add(MarketStatusText(m->status));
        item->Data = static_cast<intptr_t>(i);
    }
}

// With no row selected it returns without setting ModalResult, so the dialog stays open. Otherwise
// it takes the market index from Data, not the row position, and stores it before closing.
void TMarketSelectDlg::Button1Click(TObject*) {
    vcl::TListItem* item = ListView1->Selected();
    if (!item) return;
    result = static_cast<uint8_t>(item->Data);
    ModalResult = vcl::mrOk;
}
