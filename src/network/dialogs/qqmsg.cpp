/*
 * Builds a borderless, stay-on-top pop-up that shows server message records one at a time in a
 * browser control. The constructor loads the records and calls ShowCurrent before DoCreate and
 * before the form becomes visible. The two paging buttons move index_ and call ShowCurrent again,
 * which enables a button only while there is a record on its side. Clicks on the painted
 * background go through Image1Click to ClickAt, which knows the hot areas by their client
 * coordinates. The tick changes silenced_ in memory, and FormClose is what stores it.
 */
#include "network/dialogs/qqmsg.h"

#include <cstdio>

#include "network/dialogs/shellhooks.h"
#include "public/configure.h"
#include "win/winapi.h"

using namespace vcl;

namespace {


// The tick of "not again today", pixel by pixel.
constexpr int kTick[][2] = {{16, 264}, {15, 265}, {16, 265}, {10, 266}, {14, 266}, {15, 266}, {16, 266},
                            {10, 267}, {11, 267}, {13, 267}, {14, 267}, {15, 267}, {10, 268}, {11, 268},
                            {12, 268}, {13, 268}, {14, 268}, {11, 269}, {12, 269}, {13, 269}, {12, 270}};

}  // namespace

TQQMsgDlg::TQQMsgDlg(TComponent* AOwner) : TForm(AOwner) {
    Name = "QQMsgDlg";
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    SetClientWidth(393);
    SetClientHeight(283);
    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, 393, 283);
    Image1->Canvas()->Brush()->SetColor(static_cast<TColor>(win::RGB(231, 243, 248)));
    Image1->Canvas()->FillRect(Rect(0, 0, 393, 283));
    Image1->Canvas()->Brush()->SetColor(static_cast<TColor>(win::RGB(38, 102, 138)));
    Image1->Canvas()->FillRect(Rect(0, 0, 393, 22));
    Image1->Canvas()->Brush()->SetColor(clWhite);
    Image1->Canvas()->FillRect(Rect(8, 262, 20, 274));
    Image1->OnClick = [this](TObject* s) { Image1Click(s); };
    Image1->OnDblClick = [this](TObject* s) { Image1Click(s); };
    Label1 = new TLabel(this);
    Label1->SetParent(this);
    Label1->SetLeft(278);
    Label1->SetTop(264);
    Label1->SetCaption("1/6");
    Label1->SetTransparent(true);
    XPRichEdit1 = new zqctl::TXPRichEdit(this);
    XPRichEdit1->SetParent(this);
    XPRichEdit1->SetBounds(59, 56, 254, 177);
    XPRichEdit1->SetBorderStyle(bsNone);
    XPRichEdit1->SetReadOnly(true);
    CppWebBrowser1 = new TCppWebBrowser(this);
    CppWebBrowser1->SetParent(this);
    CppWebBrowser1->SetBounds(8, 31, 377, 226);
    XPButton1 = new zqctl::TXPButton(this);
    XPButton1->SetParent(this);
    XPButton1->SetBounds(320, 259, 65, 20);
    XPButton1->SetCaption("下一条");
    XPButton1->OnClick = [this](TObject* s) { XPButton1Click(s); };
    XPButton2 = new zqctl::TXPButton(this);
    XPButton2->SetParent(this);
    XPButton2->SetBounds(190, 259, 65, 20);
    XPButton2->SetCaption("上一条");
    XPButton2->OnClick = [this](TObject* s) { XPButton2Click(s); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

    storedDay_ = ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "Networkblocked", 0);
    // The notice counts as silenced while the stored day is not before today: stored 100 on day
    // 100 gives 1, and on day 101 gives 0.
    silenced_ = storedDay_ >= TodayNumber() ? 1 : 0;
    EnableLinks(XPRichEdit1);
    // Stays -1 when no record was read; ShowCurrent then skips the browser, disables both buttons
    // and shows "0/0".
    index_ = -1;
    records_ = ReadServerMessages(".\\RTMSG.TMP");
    if (!records_.empty()) index_ = 0;
    ShowCurrent();
    DoCreate();
    SetVisible(true);
}

TQQMsgDlg::~TQQMsgDlg() = default;

void TQQMsgDlg::ShowCurrent() {
    TCanvas* c = Image1->Canvas();
    c->Brush()->SetColor(static_cast<TColor>(win::RGB(231, 243, 248)));
    c->FillRect(Rect(7, 261, 95, 274));
    if (!link_[0]) c->FillRect(Rect(312, 262, 383, 274));
    // A left edge of 1100 lies far outside the 393 pixel wide form, so the rich edit is out of
    // sight and the browser has the area.
    XPRichEdit1->SetLeft(1100);
    CppWebBrowser1->SetLeft(6);
    const std::string base = NewsBaseAddress();
    if (!base.empty() && !records_.empty() && index_ >= 0 && static_cast<size_t>(index_) < records_.size())
        CppWebBrowser1->Navigate(CutCharacters(base + "/" + records_[static_cast<size_t>(index_)].path, 256));
    const int count = static_cast<int>(records_.size());
    // With three records and index_ 0, the next button is on, the previous one is off and the
    // label reads "1/3".
    XPButton1->SetEnabled(index_ + 1 < count);
    XPButton2->SetEnabled(index_ > 0);
    char text[32];
    std::snprintf(text, sizeof(text), "%d/%d", index_ + 1, count);
    Label1->SetCaption(text);
    // Centres the label in the gap between the buttons, from 255 to 320: a label 25 wide lands at
    // 255 + (65 - 25) / 2 = 275. Its width is read after the caption is set.
    Label1->SetLeft(XPButton2->Left() + XPButton2->Width() +
                    (XPButton1->Left() - XPButton2->Left() - XPButton2->Width() - Label1->Width()) / 2);
}

// Puts the pop-up 1 pixel in from the owner's right edge and 16 up from its bottom. An owner that
// is no control leaves the position alone.
void TQQMsgDlg::FormCreate(TObject*) {
    auto* main = dynamic_cast<TControl*>(Owner());
    if (!main) return;
    win::SetWindowPos(Handle(), nullptr, main->Left() + main->Width() - Width() - 1,
                      main->Top() + main->Height() - Height() - 16, 0, 0,
                      win::SWP_NOACTIVATE | win::SWP_NOSIZE | win::SWP_NOZORDER);
    SetBounds(main->Left() + main->Width() - Width() - 1, main->Top() + main->Height() - Height() - 16, Width(),
              Height());
}

void TQQMsgDlg::WndProc(TMessage& m) {
    if (HandleLinkNotice(m, XPRichEdit1, Handle())) return;
    if (m.Msg == win::WM_NCHITTEST) {
        // Screen coordinates are signed 16-bit halves: on a monitor left of or above the primary
        // one they are negative.
        win::POINT pt{static_cast<short>(m.LParamLo()), static_cast<short>(m.LParamHi())};
        win::ScreenToClient(Handle(), &pt);
        // Reporting the top strip as a caption lets Windows drag the borderless form by it. The
        // part right of x 366 stays client area, so clicks on the close area still arrive at
        // Image1.
        m.Result = (pt.x > 366 || pt.y > 21) ? win::HTCLIENT : win::HTCAPTION;
        return;
    }
    TForm::WndProc(m);
}

void TQQMsgDlg::Image1Click(TObject*) {
    win::POINT pt{};
    win::GetCursorPos(&pt);
    win::ScreenToClient(Handle(), &pt);
    ClickAt(pt.x, pt.y);
}

void TQQMsgDlg::ClickAt(int x, int y) {
    if (x >= 369 && x <= 390 && y >= 0 && y <= 19) {
        Close();
        return;
    }
    // This area reacts only while link_ holds an address.
    if (x >= 312 && x <= 382 && y >= 258 && y <= 277 && link_[0]) {
        OpenURL(Handle(), link_);
        return;
    }
    if (kind_ == 3 && x >= 7 && x <= 94 && y >= 261 && y <= 273) {
        silenced_ = silenced_ ? 0 : 1;
        DrawTick(silenced_ != 0);
    }
}

// Ticking only adds green pixels; unticking repaints the white box, which covers all the points of
// kTick.
void TQQMsgDlg::DrawTick(bool on) {
    TCanvas* c = Image1->Canvas();
    if (on) {
        const win::COLORREF green = win::RGB(33, 161, 33);
        for (const auto& p : kTick) win::SetPixel(c->Handle(), p[0], p[1], green);
    } else {
        c->Brush()->SetColor(clWhite);
        c->FillRect(Rect(8, 262, 20, 274));
    }
    Image1->Repaint();
}

void TQQMsgDlg::XPButton1Click(TObject*) {
    // No range check here: ShowCurrent disables the button at the last record.
    ++index_;
    ShowCurrent();
}

void TQQMsgDlg::XPButton2Click(TObject*) {
    --index_;
    ShowCurrent();
}

void TQQMsgDlg::FormClose(TObject*, TCloseAction&) {
    if (kind_ != 3 || !silenced_) return;
    const int32_t today = TodayNumber();
    // Writes at most once a day, since a stored day equal to today needs no update.
    if (storedDay_ < today) {
        ConfigureMgr::GetInstance()->WriteInt(kSettingIni, "Parameter", "Networkblocked", today);
        storedDay_ = today;
    }
}
