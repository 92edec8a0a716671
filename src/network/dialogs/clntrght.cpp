/*
 * Runs the login window, from reading the remembered account to the result that ShowLoginDialog
 * returns. Button1Click stores the chosen server and the typed account in the configuration store
 * and then starts a LoginThread, which reports back through window messages handled in WndProc. A
 * failure ends the thread in OnFailure; some failure codes post a failover message, and OnFailover
 * picks another server and calls Button1Click again until backupServersLeft is used up. At most
 * one thread exists at a time, and loginThread must be null before the next can start. Once ended_
 * or ModalResult is set, late login reports are dropped.
 */
#include "network/dialogs/clntrght.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "marketdata/market.h"
#include "network/dialogs/shellhooks.h"
#include "network/dialogs/svrmgrdialog.h"
#include "network/login.h"
#include "network/protocol.h"
#include "network/servermgr.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/savedtext.h"
#include "win/winapi.h"

using namespace vcl;

namespace {


// Image counts of the six image lists.
constexpr int kImageCounts[6] = {3, 6, 3, 3, 4, 4};
// Sizes of their pictures (the built-in skin's own drawing).
constexpr int kImageSizes[6][2] = {{166, 44}, {96, 30}, {20, 20}, {20, 20}, {13, 13}, {200, 30}};

// Longest password the saved form holds with its terminating zero.
constexpr size_t kMaxSavedPassword = kSavedTextMaxSecret - 1;

// The pattern must hold exactly one %s and come from the code, never from data. Results longer
// than 511 bytes are cut.
std::string Format(const char* pattern, const std::string& a) {
    char buf[512];
    std::snprintf(buf, sizeof(buf), pattern, a.c_str());
    return buf;
}

// A picture of the built-in skin: a filled rectangle with a darker frame and, when given, a
// caption centred on it.
void AddPlainPicture(TImageList* list, TColor face, TColor frame, const char* caption = nullptr,
                     TColor ink = clWhite, int captionWidth = 0) {
    // Draws into a temporary bitmap of the list's picture size; the size of the list must
    // therefore be set before the first call.
    TBitmap bmp;
    bmp.SetSize(list->Width(), list->Height());
    TCanvas* c = bmp.Canvas();
    c->Brush()->SetColor(face);
    c->FillRect(Rect(0, 0, list->Width(), list->Height()));
    win::RECT r{0, 0, list->Width(), list->Height()};
    win::HBRUSH brush = win::CreateSolidBrush(ColorToRGB(frame));
    win::FrameRect(c->Handle(), &r, brush);
    win::DeleteObject(brush);
    if (caption && *caption) {
        c->Font()->SetName("宋体");
        c->Font()->SetHeight(-12);
        c->Font()->SetColor(ink);
        // A clear brush keeps TextOut from painting a box behind the letters over the face colour.
        c->Brush()->SetStyle(bsClear);
        // A caption width limits the centring to the left part of the picture. The edit pictures
        // pass 25, so their one-character caption sits in the first 25 of 200 pixels, left of the
        // typed text.
        const int width = captionWidth > 0 ? captionWidth : list->Width();
        c->TextOut((width - c->TextWidth(caption)) / 2, (list->Height() - c->TextHeight(caption)) / 2, caption);
    }
    list->Add(&bmp, nullptr);
}

// Thread procedure started with each accepted login. It is never null, because the setter below
// puts the default back when given null, so Button1Click can use it unchecked.
WebNewsThreadProc g_webNewsThreadProc = &WebNewsThread;

}  // namespace

void SetWebNewsThreadProc(WebNewsThreadProc proc) { g_webNewsThreadProc = proc ? proc : &WebNewsThread; }

std::string LoginDownloadStepText(const std::string& server, int step) {
    static const char* const kSteps[14] = {
        "%s 登录中: 更新市场设置",         "%s 登录中: 更新市场元数据",     "%s 登录中: 更新配置文件列表",
        "%s 登录中: 更新夏令时设置",       "%s 登录中: 更新节假日设置",     "%s 登录中: 更新非默认工作日设置",
        "%s 登录中: 更新国外期货设置",     "%s 登录中: 更新外汇汇率",       "%s 登录中: 更新沪深300指标权重",
        "%s 登录中: 更新市场显示列表",     "%s 登录中: 更新市场扩展设置",   "%s 登录中: 更新夜盘周末设置",
        "%s 登录中: 更新板块设置",         "%s 登录中: 更新债券信息"};
    // Steps 0 to 13 have their own text; later ones are configuration files counted from 0, so
    // step 16 is shown as file 2.
    if (step >= 0 && step <= 13) return Format(kSteps[step], server);
    char buf[512];
    std::snprintf(buf, sizeof(buf), "%s 登录中: 更新配置文件 %d", server.c_str(), step - 14);
    return buf;
}

std::string LoginDataCenterStepText(const std::string& server, int step) {
    static const char* const kSteps[4] = {"%s 登录中: 开始数据初始化", "%s 登录中: 初始化期权数据",
                                          "%s 登录中: 初始化状态栏品种", "%s 登录中: 初始化国债数据"};
    // An unknown step gives an empty text, which WndProc takes as a sign to leave the status line
    // as it is.
    if (step < 0 || step > 3) return std::string();
    return Format(kSteps[step], server);
}

int ShowLoginDialog(TComponent* owner, uint8_t mode, LoginAccountRecord& account) {
    int result = kLoginResultQuit;
    {
        // The inner block destroys the dialog, and with it a login thread still running, before
        // the account is read from the store below.
        TClientRight dialog(owner, mode);
        ModalDialogOpen = 1;
        result = dialog.ShowModal();
        ModalDialogOpen = 0;
    }
    // The record is filled whatever the result was, also after quitting. Wiping it first means
    // that a missing saved password leaves the field empty instead of holding the caller's old
    // bytes.
    explicit_bzero(&account, sizeof(account));
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    GbkCopyTruncated(account.name, sizeof(account.name), cfg->GetString(kServerIni, "Server", "UserName", "").c_str());
    std::string saved = cfg->GetString(kServerIni, "Server", "SafePwd", "");
    if (!saved.empty()) DecryptSavedTextN(saved.c_str(), account.password, sizeof(account.password));
    zqctl::WipeString(saved);
    return result;
}

TClientRight::TClientRight(TComponent* AOwner, uint8_t mode) : TForm(AOwner), reloginMode(mode) {
    // The controls must exist before DoCreate at the end, which fires OnCreate: FormCreate fills
    // the edits and check boxes and replaces pictures in the image lists made here.
    BuildControls();
    Font()->SetColor(static_cast<TColor>(win::RGB(68, 68, 68)));
    Panel2->SetColor(static_cast<TColor>(win::RGB(210, 210, 210)));
    LabelOffline->Font()->SetColor(static_cast<TColor>(win::RGB(8, 130, 191)));
    LabelQuit->Font()->SetColor(static_cast<TColor>(win::RGB(8, 130, 191)));
    ResetBackupCount();
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    DoCreate();
}

TClientRight::~TClientRight() {
    // Does nothing if FormClose has already ended the thread. It has to come before the queue is
    // emptied, since a thread still running could post another failure afterwards. The handle
    // check avoids creating a window merely to search its queue.
    EndThread(true);
    // A failure the thread reported just before it ended is still queued for the window about
    // to go: its text is freed here, as the window's handler would have.
    if (HandleAllocated()) {
        win::MSG m{};
        while (win::PeekMessageA(&m, Handle(), UM_LOGIN_FAILED, UM_LOGIN_FAILED, win::PM_REMOVE))
            LoginFailureRecord::Take(m).reset();
    }
    explicit_bzero(password, sizeof(password));
    if (Edit2) Edit2->WipeText();
}

void TClientRight::BuildControls() {
    SetCaption("连接至服务器");
    SetBorderStyle(bsNone);
    SetBorderIcons(TBorderIcons{});
    SetColor(clWhite);
    Position = poScreenCenter;
    Scaled = false;
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(730);
    SetClientHeight(410);

    // The built-in pictures: buttons in three shades (normal, hot, pressed) with their
    // captions, light boxes and edits.
    static const char* const kCaptions[6][6] = {
        {"登  录", "登  录", "登  录"},
        {"网络设置", "网络设置", "网络设置", "脱机浏览", "脱机浏览", "脱机浏览"},
        {"-", "-", "-"},
        {"×", "×", "×"},
        {"", "", "√", "√"},
        {"账", "账", "密", "密"}};
    // The lists are made first because the edits, check boxes and buttons below refer to them. In
    // order they serve the login button, the network and offline buttons, minimise, close, the
    // check boxes and the edits.
    for (int n = 0; n < 6; ++n) {
        ImageList[n] = new TImageList(this);
        ImageList[n]->SetWidth(kImageSizes[n][0]);
        ImageList[n]->SetHeight(kImageSizes[n][1]);
        for (int i = 0; i < kImageCounts[n]; ++i) {
            // Three pictures make one button set, each 30 lighter than the one before: red goes
            // 38, 68, 98. In the list of six, picture 3 starts again at the first shade, which
            // gives the offline button its own set.
            const int shade = 30 * (i % 3);
            // Lists 4 and 5 are light boxes: even pictures are white, odd ones slightly tinted for
            // the hover state.
            if (n >= 4)
                AddPlainPicture(ImageList[n], static_cast<TColor>(win::RGB(255 - 6 * (i % 2), 255 - 6 * (i % 2), 255)),
                                static_cast<TColor>(win::RGB(38, 102, 138)), kCaptions[n][i],
                                static_cast<TColor>(win::RGB(38, 102, 138)), n == 5 ? 25 : 0);
            else
                AddPlainPicture(ImageList[n], static_cast<TColor>(win::RGB(38 + shade, 102 + shade, 138 + shade)),
                                static_cast<TColor>(win::RGB(20, 60, 90)), kCaptions[n][i]);
        }
    }

    Image2 = new TImage(this);
    Image2->SetParent(this);
    Image2->SetBounds(0, 0, 730, 410);
    {
        // The built-in background: a banner with the title, white in the middle, the status
        // strip at the bottom.
        TCanvas* c = Image2->Canvas();
        c->Brush()->SetColor(clWhite);
        c->FillRect(Rect(0, 0, 730, 410));
        c->Brush()->SetColor(static_cast<TColor>(win::RGB(38, 102, 138)));
        c->FillRect(Rect(0, 0, 730, 150));
        c->FillRect(Rect(0, 358, 730, 410));
        c->Font()->SetName("宋体");
        c->Font()->SetHeight(-24);
        c->Font()->SetColor(clWhite);
        c->Brush()->SetStyle(bsClear);
        c->TextOut((730 - c->TextWidth("连接至服务器")) / 2, 60, "连接至服务器");
    }
    Image2->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Image2MouseDown(s, b, sh, x, y);
    };
    Image2->OnClick = [this](TObject* s) { CheckBox4Click(s); };

    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetBounds(37, 350, 656, 3);
    Image1->SetVisible(false);
    Panel2 = new TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetBounds(37, 350, 656, 3);
    Panel2->SetBevelOuter(bvNone);
    Panel2->SetVisible(false);

    // The two edits share one picture list and differ only in their picture pair: 0 and 1 for the
    // account, 2 and 3 for the password. The text area starts at 25, 6, just right of the caption
    // drawn into the picture. Returns are not wanted as text, because Edit1KeyDown uses Enter to
    // move on or log in.
    auto makeEdit = [this](int y, int normal, int hot) {
        auto* e = new zqctl::TXPImgEdit(this);
        e->SetParent(this);
        e->SetBounds(265, y, 200, 30);
        e->SetWordWrap(false);
        e->WantReturns = false;
        e->SetImages(ImageList[5]);
        e->SetImageNormal(normal);
        e->SetImageDisable(normal);
        e->SetImageHover(hot);
        e->SetImageEditting(hot);
        e->SetClientRectLeft(25);
        e->SetClientRectTop(6);
        e->OnKeyDown = [this](TObject* s, win::WORD& k, TShiftState sh) { Edit1KeyDown(s, k, sh); };
        e->OnEnter = [this](TObject* s) { Edit1Enter(s); };
        return e;
    };
    Edit1 = makeEdit(190, 0, 1);
    Edit1->SetMaxLength(15);
    Edit1->Font()->SetName("Courier");
    Edit1->Font()->SetStyle(TFontStyles{fsBold});
    Edit2 = makeEdit(230, 2, 3);
    Edit2->SetMaxLength(11);
    Edit2->SetPasswordChar('*');
    SetActiveControl(Edit1);

    // Pictures 0 and 1 are the empty box, normal and hot; 2 and 3 are the same with a tick. A
    // disabled box shows the normal picture of its state.
    auto makeCheck = [this](int x, TNotifyEvent click) {
        auto* c = new zqctl::TXPCheckBox(this);
        c->SetParent(this);
        c->SetBounds(x, 272, 13, 13);
        c->SetImages(ImageList[4]);
        c->SetImageNormal(0);
        c->SetImageHover(1);
        c->SetImageDown(1);
        c->SetImageDisable(0);
        c->SetImageChecked(2);
        c->SetImageCheckedHover(3);
        c->SetImageCheckedDown(3);
        c->SetImageCheckedDisable(2);
        c->OnClick = click;
        return c;
    };
    CheckBox1 = makeCheck(265, [this](TObject* s) { CheckBox1Click(s); });
    CheckBox4 = makeCheck(385, [this](TObject* s) { CheckBox4Click(s); });
    auto makeLabel = [this](const char* caption, int x, int y) {
        auto* l = new TLabel(this);
        l->SetParent(this);
        l->SetLeft(x);
        l->SetTop(y);
        l->SetCaption(caption);
        l->SetTransparent(true);
        return l;
    };
    // The boxes are only 13 pixels wide and have no caption of their own, so separate labels carry
    // the text and toggle the box when clicked.
    Label1 = makeLabel("记住登录名和密码", 282, 272);
    Label1->OnClick = [this](TObject* s) { Label1Click(s); };
    Label2 = makeLabel("更新证券市场代码", 402, 272);
    Label2->OnClick = [this](TObject* s) { Label2Click(s); };

    // The button takes its size from the list, so a list with another picture size changes the
    // button as well.
    auto makeButton = [this](TImageList* list, int normal, int hot, int down, int disabled, int x, int y) {
        auto* b = new zqctl::TXPButton(this);
        b->SetParent(this);
        b->SetBounds(x, y, list->Width(), list->Height());
        b->SetImages(list);
        b->SetImageNormal(normal);
        b->SetImageHover(hot);
        b->SetImageDown(down);
        b->SetImageDisable(disabled);
        return b;
    };
    XPButton1 = makeButton(ImageList[0], 0, 1, 2, 0, 282, 298);
    // Passes Button1 as the sender: a non-null sender tells Button1Click that the user started the
    // login and that a server still has to be requested.
    XPButton1->OnClick = [this](TObject*) { Button1Click(Button1); };
    XPButton2 = makeButton(ImageList[1], 3, 4, 5, 4, 470, 305);
    XPButton2->OnClick = [this](TObject* s) { LabelOfflineClick(s); };
    XPButton3 = makeButton(ImageList[1], 0, 1, 2, 0, 160, 305);
    XPButton3->OnClick = [this](TObject* s) { XPButton3Click(s); };
    XPButton4 = makeButton(ImageList[2], 0, 1, 2, 0, 680, 6);
    XPButton4->OnClick = [this](TObject* s) { XPButton4Click(s); };
    XPButton5 = makeButton(ImageList[3], 0, 1, 2, 0, 704, 6);
    XPButton5->OnClick = [this](TObject* s) { LabelQuitClick(s); };

    Label6 = makeLabel("", 185, 368);
    Label6->SetAutoSize(false);
    Label6->SetBounds(185, 368, 500, 12);
    Label6->Font()->SetColor(clWhite);

    // These buttons are never shown. They hold the enabled state that the handlers of the visible
    // controls test: Button2 for quitting, Button3 for offline, Button4 for the settings.
    // EnableInput leaves Button2 alone, so quitting stays possible during a login.
    auto hiddenButton = [this](const char* caption, int result) {
        auto* b = new TButton(this);
        b->SetParent(this);
        b->SetBounds(0, 0, 75, 25);
        b->SetCaption(caption);
        b->ModalResult = result;
        b->SetVisible(false);
        return b;
    };
    Button1 = hiddenButton("联    机", mrNone);
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2 = hiddenButton("退    出", kLoginResultQuit);
    Button3 = hiddenButton("脱机浏览", kLoginResultOffline);
    Button4 = hiddenButton("配    置", mrNone);
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    LabelOffline = makeLabel("脱机浏览", 0, 0);
    LabelOffline->SetVisible(false);
    LabelOffline->OnClick = [this](TObject* s) { LabelOfflineClick(s); };
    LabelQuit = makeLabel("退    出", 0, 0);
    LabelQuit->SetVisible(false);
    LabelQuit->OnClick = [this](TObject* s) { LabelQuitClick(s); };

    // Timer1 is the limit for one connection attempt; its interval is set anew when an attempt is
    // reported. Timer3 adds the moving dots to the status line four times a second.
    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(5000);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Timer3 = new TTimer(this);
    Timer3->SetEnabled(false);
    Timer3->SetInterval(250);
    Timer3->OnTimer = [this](TObject* s) { Timer3Timer(s); };
}

void TClientRight::ResetBackupCount() {
    Timer1->SetEnabled(false);
    // Number of changes to another server allowed before giving up; OnFailover counts it down and
    // GiveUp loads it again.
    backupServersLeft = ConfigureMgr::GetInstance()->GetCachedInt(kServerIni, "Option", "BackupServerCount", 5);
}

void TClientRight::FormCreate(TObject*) {
    // The pictures are replaced before the controls get their values. This runs from the
    // constructor, before the form is shown.
    LoadSkinImages();
    savePassword = 0;
    explicit_bzero(userName, sizeof(userName));
    explicit_bzero(password, sizeof(password));
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    CheckBox4->SetChecked(cfg->GetInt(kSettingIni, "Parameter", "DownEach", 1) == 1);
    GbkCopyTruncated(userName, sizeof(userName), cfg->GetString(kServerIni, "Server", "UserName", "").c_str());
    std::string saved = cfg->GetString(kServerIni, "Server", "SafePwd", "");
    // The encrypted entry wins; the plain one is read only when that is empty. SaveServerChoice
    // writes the encrypted form and blanks the plain entry, so the second branch applies until a
    // login has been saved.
    if (!saved.empty()) {
        DecryptSavedTextN(saved.c_str(), password, kSavedTextMaxSecret);
        zqctl::WipeString(saved);
    } else {
        std::string plain = cfg->GetString(kServerIni, "Server", "Password", "");
        GbkCopyTruncated(password, sizeof(password), plain.c_str());
        zqctl::WipeString(plain);
    }
    savePassword = cfg->GetInt(kServerIni, "Server", "SavePass", 1) != 0 ? 1 : 0;
    CheckBox1->SetChecked(savePassword != 0);
    savePassword = CheckBox1->Checked() ? 1 : 0;
    // The edits are filled only if the account is to be remembered; otherwise the user starts with
    // empty ones.
    if (CheckBox1->Checked()) {
        Edit1->SetText(userName);
        Edit2->SetText(password);
    } else {
        Edit1->SetText("");
        Edit2->SetText("");
    }
    for (zqctl::TXPImgEdit* e : {Edit1, Edit2}) {
        win::RECT r{};
        win::GetClientRect(e->Handle(), &r);
        // The client rectangle starts at 0, 0, so with the offsets 25 and 6 the text rectangle
        // starts at 27, 6. Without this the typed text would run over the caption in the picture.
        win::OffsetRect(&r, e->ClientRectLeft() + 2, e->ClientRectTop());
        win::SendMessageA(e->Handle(), win::EM_SETRECT, 0, reinterpret_cast<win::LPARAM>(&r));
    }
    Edit1->SelectAll();
}

void TClientRight::LoadSkinImages() {
    auto exists = [](const char* path) { return win::GetFileAttributesA(path) != win::INVALID_FILE_ATTRIBUTES; };
    // Load errors are swallowed: a damaged picture must not keep the login window from opening.
    auto load = [](TImage* image, const char* path) {
        try {
            image->Picture()->LoadFromFile(path);
        } catch (...) {
        }
    };
    // Both files go into the same background image, so Img1.bmp from the skin folder, loaded
    // later, replaces logo.bmp when both exist.
    if (exists(".\\logo.bmp")) load(Image2, ".\\logo.bmp");
    const win::DWORD folder = win::GetFileAttributesA(".\\images\\login");
    // Without a real directory of that name the built-in button, box and edit pictures stay in
    // use.
    if (folder == win::INVALID_FILE_ATTRIBUTES || !(folder & win::FILE_ATTRIBUTE_DIRECTORY)) return;
    if (exists(".\\images\\login\\Img1.bmp")) load(Image2, ".\\images\\login\\Img1.bmp");
    for (int n = 1; n <= 6; ++n) {
        // File names count lists from 1 and pictures from 0: ImgList2_0.bmp to ImgList2_5.bmp
        // belong to ImageList[1]. A missing file keeps the built-in picture, so a skin may replace
        // just some of them.
        for (int i = 0; i < kImageCounts[n - 1]; ++i) {
            char path[64];
            std::snprintf(path, sizeof(path), ".\\images\\login\\ImgList%d_%d.bmp", n, i);
            if (!exists(path)) continue;
            // A fresh picture each time: a file that fails to load leaves nothing behind.
            auto scratch = std::make_unique<TBitmap>();
            try {
                scratch->LoadFromFile(path);
            } catch (...) {
                continue;
            }
            // Replace needs an existing index, hence the test against the list's count; an empty
            // bitmap is skipped so that the old picture remains.
            if (!scratch->Empty() && i < ImageList[n - 1]->Count()) ImageList[n - 1]->Replace(i, scratch.get(), nullptr);
        }
    }
}

// Ends and frees the login thread, with Abort to break it off or Stop after a completed or failed
// login. Calling it without a thread is allowed. Clearing the pointer matters as much as the
// deletion, because Button1Click ignores a start while it is set.
void TClientRight::EndThread(bool abort) {
    if (!loginThread) return;
    if (abort) loginThread->Abort();
    else loginThread->Stop();
    delete loginThread;
    loginThread = nullptr;
}

void TClientRight::FormClose(TObject*, TCloseAction&) {
    // Set before the thread is ended, since the thread can still post a failure while it is being
    // stopped; WndProc then discards that report instead of starting another round.
    ended_ = true;
    // Anything but a completed login ends a running login at once.
    EndThread(ModalResult != kLoginResultOnline);
    Timer1->SetEnabled(false);
    Timer3->SetEnabled(false);
}

void TClientRight::Button1Click(TObject* Sender) {
    // One login at a time: a start while a login thread exists is ignored, so a late report
    // of an earlier thread can never be taken for the new login's.
    if (loginThread || ended_) return;
    std::string account = Edit1->Text();
    std::string secret = Edit2->Text();
    // The checks are reduced to flags first, so the clear copy of the password is wiped before any
    // of the returns below.
    const bool noAccount = account.empty(), noPassword = secret.empty();
    const bool tooLong = secret.size() > kMaxSavedPassword;
    zqctl::WipeString(secret);
    if (noAccount || noPassword) {
        ShowStatus(noAccount && noPassword ? "提示: 请输入账号和密码" : noAccount ? "提示: 请输入账号" : "提示: 请输入密码");
        return;
    }
    if (tooLong) {
        ShowStatus("提示: 密码不能超过31个字符");
        return;
    }
    // Closing the handle does not stop the thread; it runs on by itself and nobody waits for it.
    // If it cannot be created, the login goes on without it.
    win::HANDLE news = win::CreateThread(nullptr, 0, g_webNewsThreadProc, nullptr, 0, nullptr);
    if (news) win::CloseHandle(news);

    const SmiFunctionTable& smiTable = GetSmiTable();
    if (IsSvrMgrBound()) {
        EnableInput(false);
        // A null sender means OnFailover has already chosen and saved a server; asking again here
        // would override that choice.
        if (Sender) {
            if (smiTable.SMI_ReloadDynData) smiTable.SMI_ReloadDynData();
            SmiRecord server(smiTable.SMI_CreateRTDataSvrObj, smiTable.SMI_FreeRTDataSvrObj);
            const std::string locked =
                ConfigureMgr::GetInstance()->GetString(kServerIni, "Server", "LockedOnServer", "");
            // The library functions are reached through pointers that may be null, so each is
            // tested before its call. Zero means success, and the record then describes the server
            // to use.
            if (!server.data || !smiTable.SMI_ReqRTDataSvr || smiTable.SMI_ReqRTDataSvr(locked.c_str(), server.data) != 0)
                ShowStatus("提示: 无可用服务器");
            else
                SaveServerChoice(server.Text(smi::kSvrIdOffset, smi::kSvrTextSize).c_str());
        }
    }
    Timer3->SetEnabled(true);
    // The thread gets the window handle and not the form, so its reports arrive as messages and
    // the controls are touched only by the window's own thread. The server and account must be in
    // the store before Start.
    loginThread = new (std::nothrow) LoginThread(Handle(), reloginMode);
    if (loginThread) loginThread->Start();
}

// Puts everything the login reads into the store: protocol, account, password and server group
// settings. It must therefore run before the thread starts, both for a user's login and for a
// failover.
void TClientRight::SaveServerChoice(const char* serverId) {
    const SmiFunctionTable& smiTable = GetSmiTable();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    if (smiTable.SMI_CheckIntoRTDataSvr) smiTable.SMI_CheckIntoRTDataSvr(serverId);
    cfg->WriteInt(kServerIni, "Server", "Protocol", ServerProtocolOf(serverId));
    std::string text = Edit1->Text();
    GbkCopyTruncated(userName, sizeof(userName), text.c_str());
    text = Edit2->Text();
    // Wiped before the copy so that no tail of a longer earlier password remains behind a shorter
    // new one.
    explicit_bzero(password, sizeof(password));
    GbkCopyTruncated(password, kSavedTextMaxSecret, text.c_str());
    zqctl::WipeString(text);
    cfg->WriteInt(kServerIni, "Server", "SavePass", savePassword);
    cfg->WriteString(kServerIni, "Server", "UserName", userName);
    std::string saved = EncryptSavedText(password);
    if (savePassword) {
        // An in-memory value left by an earlier login that was not remembered is removed first;
        // otherwise it could still stand in for the value written to the file.
        cfg->ClearMemoryOverride(kServerIni, "Server", "SafePwd");
        cfg->WriteString(kServerIni, "Server", "SafePwd", saved.c_str());
    } else {
        // Not remembered: nothing at rest; the login and the main window read the store's
        // in-memory value.
        cfg->WriteString(kServerIni, "Server", "SafePwd", "");
        cfg->SetMemoryOverride(kServerIni, "Server", "SafePwd", saved.c_str());
    }
    zqctl::WipeString(saved);
    // With the plain entry blank, FormCreate can no longer fall back to an outdated password.
    cfg->WriteString(kServerIni, "Server", "Password", "");

    // A zero result means there is no network number to reload the F10 options for.
    if (const int network = StoreServerGroupSettings(serverId)) ReloadF10Option(network);
}

std::string TClientRight::CurrentServerName() {
    // Returns an empty name if the server manager is not bound or the query fails; the status
    // texts are then shown without a name.
    if (!IsSvrMgrBound()) return std::string();
    const SmiFunctionTable& smiTable = GetSmiTable();
    SmiRecord server(smiTable.SMI_CreateRTDataSvrObj, smiTable.SMI_FreeRTDataSvrObj);
    if (!server.data || !smiTable.SMI_QueryCurrentRTDataSvr || smiTable.SMI_QueryCurrentRTDataSvr(server.data) != 0)
        return std::string();
    return server.Text(smi::kSvrNameOffset, smi::kSvrTextSize);
}

void TClientRight::EnableInput(bool enable) {
    // Reset before the status is drawn again, so the text loses its dots. From here Timer3 runs
    // exactly while input is locked.
    dotCount = 0;
    Timer3->SetEnabled(!enable);
    ShowStatus(statusText);
    for (TControl* c : std::initializer_list<TControl*>{Button1, Button3, Button4, XPButton1, XPButton2, XPButton3,
                                                        XPButton4, CheckBox1, CheckBox4})
        c->SetEnabled(enable);
    // The edits become read-only instead of disabled, which lets them keep the focus during a
    // login.
    Edit1->SetReadOnly(!enable);
    Edit2->SetReadOnly(!enable);
    if (Edit1->CanFocus()) Edit1->SetFocus();
    Edit1->SelectAll();
}

void TClientRight::ShowStatus(const std::string& text) {
    // statusText is kept without dots so that Timer3 can draw it again with a new number of them.
    // Callers may pass statusText itself, as a string can be assigned to itself.
    statusText = text;
    Label6->SetCaption(text + std::string(dotCount > 0 ? static_cast<size_t>(dotCount) : 0u, '.'));
    // Repaints at once, because the caller may go on to block the window's thread, for example
    // with a library call.
    Label6->Repaint();
}

// Enter in the account edit moves to the password; in the password edit it starts a login, unless
// Button1 is disabled because one is running. Setting Key to 0 marks Enter as handled, while other
// keys pass through.
void TClientRight::Edit1KeyDown(TObject* Sender, win::WORD& Key, TShiftState) {
    if (Key != win::VK_RETURN) return;
    if (Sender == Edit1) {
        if (Edit2->CanFocus()) Edit2->SetFocus();
    } else if (Sender == Edit2 && Button1->Enabled()) {
        Button1Click(Button1);
    }
    Key = 0;
}

void TClientRight::Edit1Enter(TObject* Sender) {
    if (auto* e = dynamic_cast<zqctl::TXPImgEdit*>(Sender)) e->SelectAll();
}

// Only notes the choice; it reaches Server.ini with the next SaveServerChoice. The other check
// box, in contrast, writes its setting to the store immediately.
void TClientRight::CheckBox1Click(TObject*) { savePassword = CheckBox1->Checked() ? 1 : 0; }

void TClientRight::Label1Click(TObject* Sender) {
    CheckBox1->SetChecked(!CheckBox1->Checked());
    CheckBox1Click(Sender);
}

void TClientRight::CheckBox4Click(TObject*) {
    ConfigureMgr::GetInstance()->WriteInt(kSettingIni, "Parameter", "DownEach", CheckBox4->Checked() ? 1 : 0);
}

void TClientRight::Label2Click(TObject* Sender) {
    CheckBox4->SetChecked(!CheckBox4->Checked());
    CheckBox4Click(Sender);
}

void TClientRight::LabelOfflineClick(TObject*) {
    // Offline use can be chosen only at the first login (mode 0). With any other mode the same
    // button ends the dialog as a quit.
    ModalResult = (reloginMode == 0 && Button3->Enabled()) ? kLoginResultOffline : kLoginResultQuit;
}

void TClientRight::LabelQuitClick(TObject*) {
    if (Button2->Enabled()) ModalResult = kLoginResultQuit;
}

void TClientRight::XPButton4Click(TObject*) {
    if (reloginMode == 0) win::ShowWindow(Application->Handle(), win::SW_MINIMIZE);
}

void TClientRight::XPButton3Click(TObject* Sender) {
    if (Button4->Enabled()) Button4Click(Sender);
}

void TClientRight::Button4Click(TObject*) {
    auto* dlg = new TSvrMgrDlg(this);
    ModalDialogOpen = 1;
    dlg->ShowModal();
    ModalDialogOpen = 0;
}

void TClientRight::Image2MouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    // The mouse press has captured the mouse for this window; the capture must be released before
    // the system command can take over the mouse. The form has no title bar, so the background
    // serves in its place.
    win::ReleaseCapture();
    win::SendMessageA(Handle(), win::WM_SYSCOMMAND, 0xF012, 0);
}

void TClientRight::Timer1Timer(TObject*) {
    // Works once per attempt; the next attempt report switches it on again. Closing the sockets
    // breaks the connection, but the thread object stays until OnFailure or the closing of the
    // form ends it.
    Timer1->SetEnabled(false);
    if (loginThread) LoginThread::CloseClientSockets();
    ShowStatus("连接服务器超时");
}

void TClientRight::Timer3Timer(TObject*) {
    ++dotCount;
    ShowStatus(statusText);
    // The reset comes after drawing, so the ticks show one, two and three dots and then one again.
    if (dotCount > 2) dotCount = 0;
}

void TClientRight::WndProc(TMessage& m) {
    if (m.Msg >= win::WM_USER + 1701 && m.Msg <= win::WM_USER + 1712 && m.Msg != win::WM_USER + 1708 &&
        m.Msg != win::WM_USER + 1710 && (ended_ || ModalResult != mrNone)) {
        // The dialog is ending: a late report of the login (the thread posts its failure while
        // it is being stopped) neither starts another login nor changes the result.
        if (m.Msg == UM_LOGIN_FAILED) LoginFailureRecord::Take(m.WParam, m.LParam).reset();
        return;
    }
    // The name is looked up for login messages only, so that painting and other frequent messages
    // do not call into the server manager.
    const std::string server = (m.Msg >= win::WM_USER + 1701 && m.Msg <= win::WM_USER + 1712) ? CurrentServerName() : "";
    switch (m.Msg) {
    case win::WM_NCPAINT: {
        win::HDC dc = win::GetWindowDC(Handle());
        win::RECT r{};
        win::GetWindowRect(Handle(), &r);
        // GetWindowRect gives screen coordinates, while the window DC starts at 0, 0. A window at
        // 100, 50 to 830, 460 becomes 0, 0 to 730, 410 and gets its frame along the edge.
        win::OffsetRect(&r, -r.left, -r.top);
        win::HBRUSH brush = win::CreateSolidBrush(win::RGB(38, 102, 138));
        win::FrameRect(dc, &r, brush);
        win::DeleteObject(brush);
        win::ReleaseDC(Handle(), dc);
        m.Result = 0;
        return;
    }
    case UM_LOGIN_FAILED:
        OnFailure(m);
        return;
    case UM_LOGIN_MARKET_SYNC: {
        TMarketData* market = GetMarket(static_cast<unsigned>(m.LParam));
        const std::string name = market ? market->ShortName() : "";
        char buf[512];
        std::snprintf(buf, sizeof(buf), "%s 登录中: 同步 %s 信息", server.c_str(), name.c_str());
        ShowStatus(buf);
        return;
    }
    case UM_LOGIN_COMPLETE:
        Timer3->SetEnabled(false);
        // Setting the result ends the modal loop. FormClose recognises this value and stops the
        // thread normally instead of aborting it.
        ModalResult = kLoginResultOnline;
        return;
    case UM_LOGIN_TRYING:
        // The limit is read again for each attempt, so a changed setting applies without reopening
        // the window. It runs until the connected report switches the timer off, and thus does not
        // cover the downloads after it.
        Timer1->SetInterval(static_cast<unsigned>(
            ConfigureMgr::GetInstance()->GetInt(kServerIni, "Option", "LoginTimeout", 5000)));
        Timer1->SetEnabled(true);
        ShowStatus(Format(m.WParam ? "尝试连接 %s 的缓存IP" : "尝试连接 %s", server));
        return;
    case UM_LOGIN_HANDSHAKE:
        ShowStatus(Format("尝试连接 %s: 通讯握手中", server));
        return;
    case UM_LOGIN_VERSION:
        if (m.WParam == 0) ShowStatus(Format("%s 连接中: 检查版本信息", server));
        else if (m.WParam == 1 || m.WParam == 2) ShowStatus(Format("%s 连接中: 客户端版本需要升级", server));
        // Value 1 only changes the status line; value 2 also shows a message box, owned by the
        // main window if there is a shell and otherwise by this form.
        if (m.WParam == 2) {
            LoginShell* shell = GetLoginShell();
            win::MessageBoxA(shell ? shell->MainWindow() : Handle(),
                             "客户端软件已更新，但无法启动自动升级程序。请稍后手动下载更新。  ", "提示",
                             win::MB_ICONERROR | win::MB_TOPMOST);
        }
        return;
    case UM_LOGIN_DOWNLOAD:
        // The step number is in LParam here, but in WParam for the data centre message below.
        ShowStatus(LoginDownloadStepText(server, static_cast<int>(m.LParam)));
        return;
    case UM_LOGIN_CONNECTED:
        Timer1->SetEnabled(false);
        return;
    case UM_LOGIN_FAILOVER:
        OnFailover();
        return;
    case UM_LOGIN_DATACENTER: {
        const std::string text = LoginDataCenterStepText(server, static_cast<int>(m.WParam));
        if (!text.empty()) ShowStatus(text);
        return;
    }
    default:
        TForm::WndProc(m);
    }
}

void TClientRight::OnFailure(TMessage& m) {
    // The thread has to be gone before a failover, because Button1Click would ignore the new start
    // while loginThread is set.
    EndThread(false);
    Timer1->SetEnabled(false);
    Timer3->SetEnabled(false);
    const std::string server = CurrentServerName();
    std::string detail;
    // The record owns the text and frees it at the end of this statement, so the text is copied
    // into detail.
    if (const LoginFailureRecord::Ptr text = LoginFailureRecord::Take(m.WParam, m.LParam)) detail = text.get();
    // Remembered across several servers: if one of them answered in an unreadable way, the final
    // message says so instead of blaming the network. The flag is cleared once that message has
    // been shown.
    if (detail == kLoginTextUnknown || detail == kLoginTextNoDigestReply)
        badAnswerSeen = true;
    char line[1024];
    if (!detail.empty()) std::snprintf(line, sizeof(line), "登录 %s 出错: %s", server.c_str(), detail.c_str());
    else std::snprintf(line, sizeof(line), "登录 %s 出错", server.c_str());
    ShowStatus(calc::ReplaceAll(line, "登陆", "登录"));
    const SmiFunctionTable& smiTable = GetSmiTable();
    // Code 4 does not count against the server; for other codes the current server is reported as
    // unusable before a different one is requested.
    if (IsSvrMgrBound() && m.LParam != 4) {
        SmiRecord current(smiTable.SMI_CreateRTDataSvrObj, smiTable.SMI_FreeRTDataSvrObj);
        if (current.data && smiTable.SMI_QueryCurrentRTDataSvr && smiTable.SMI_QueryCurrentRTDataSvr(current.data) == 0 &&
            smiTable.SMI_ReportSvrNotUsable)
            smiTable.SMI_ReportSvrNotUsable(current.Text(smi::kSvrIdOffset, smi::kSvrTextSize).c_str(), 1);
    }
    // Codes 2 and 7 lead to another server, the rest give the form back to the user. Code 4, for
    // example, is neither reported nor retried. The failover is posted, not called, so it passes
    // the check in WndProc and is dropped if the dialog has begun to close.
    if (m.LParam == 2 || m.LParam == 7) {
        win::PostMessageA(Handle(), UM_LOGIN_FAILOVER, 0, 0);
    } else {
        EnableInput(true);
        win::BringWindowToTop(Handle());
    }
}

void TClientRight::GiveUp() {
    ShowStatus("所有服务器的连接尝试均已失败");
    win::MessageBoxA(Handle(),
                     badAnswerSeen ? "服务器已连接，但其登录回应无法识别。如需使用交易系统，请点击“脱机浏览”。  "
                                   : "无法连接服务器，请检查网络。如需使用交易系统，请点击“脱机浏览”。  ",
                     "错误", win::MB_ICONERROR | win::MB_TOPMOST);
    badAnswerSeen = false;
    EnableInput(true);
    // A full count for the next login the user starts; without it that login would give up at its
    // first failure.
    backupServersLeft = ConfigureMgr::GetInstance()->GetCachedInt(kServerIni, "Option", "BackupServerCount", 5);
}

void TClientRight::OnFailover() {
    // With a count of 5 and automatic changing, the first login can be followed by five more on
    // changed servers; when the sixth attempt fails the count is 0 and the dialog gives up.
    if (backupServersLeft <= 0) {
        GiveUp();
        return;
    }
    // The question appears only when automatic changing is switched off; the second condition is
    // not evaluated otherwise. Any answer but yes gives up.
    if (ConfigureMgr::GetInstance()->GetInt(kServerIni, "Option", "AutoChangeServer", 1) == 0 &&
        win::MessageBoxA(Handle(), "登录失败，是否尝试其它服务器？", "错误", win::MB_YESNO | win::MB_ICONQUESTION) !=
            win::IDYES) {
        GiveUp();
        return;
    }
    if (!IsSvrMgrBound()) {
        ShowStatus("所有服务器的连接尝试均已失败");
        win::MessageBoxA(Handle(),
                         badAnswerSeen ? "服务器已连接，但其登录回应无法识别。如需使用交易系统，请点击“脱机浏览”。  "
                                       : "无法连接服务器，请检查网络。如需使用交易系统，请点击“脱机浏览”。  ",
                         "错误", win::MB_ICONERROR | win::MB_TOPMOST);
        badAnswerSeen = false;
        EnableInput(true);
        return;
    }
    const SmiFunctionTable& smiTable = GetSmiTable();
    if (smiTable.SMI_ReloadDynData) smiTable.SMI_ReloadDynData();
    SmiRecord server(smiTable.SMI_CreateRTDataSvrObj, smiTable.SMI_FreeRTDataSvrObj);
    std::string currentId;
    if (server.data && smiTable.SMI_QueryCurrentRTDataSvr && smiTable.SMI_QueryCurrentRTDataSvr(server.data) == 0) {
        // The id is copied out first because the same record receives the new server in the change
        // request below.
        currentId = server.Text(smi::kSvrIdOffset, smi::kSvrTextSize);
        if (smiTable.SMI_ReportSvrNotUsable) smiTable.SMI_ReportSvrNotUsable(currentId.c_str(), 1);
    }
    if (server.data && smiTable.SMI_ChangeRTDataSvr && smiTable.SMI_ChangeRTDataSvr(currentId.c_str(), server.data) == 0)
        SaveServerChoice(server.Text(smi::kSvrIdOffset, smi::kSvrTextSize).c_str());
    const std::string name = server.Text(smi::kSvrNameOffset, smi::kSvrTextSize);
    --backupServersLeft;
    ShowStatus(Format("尝试连接 %s", name));
    // The null sender keeps Button1Click from requesting a server again. The start is accepted
    // because OnFailure has already removed the previous thread.
    Button1Click(nullptr);
}
