/*
 * Shows one local notice or server page in a small dialog, chosen by a kind letter, and gives
 * other windows helpers for links in rich edits. A text view and a browser share the same place:
 * the one not in use is parked at left 800, beyond the 512 wide client area. Text files may start
 * with a link for the view button, while system message records supply the page path for the
 * browser. The kind is kept after construction because closing an update notice first turns the
 * dialog into the system message.
 */
#include "network/dialogs/sysmsg.h"

#include <cstdio>
#include <cstring>

#include "network/dialogs/shellhooks.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "win/winapi.h"

using namespace vcl;

namespace {

constexpr size_t kMaxLink = 511;
constexpr size_t kMaxPageAddress = 256;

// A number for the "temp" query part, so that no cached copy of the page is shown.
int CacheBreaker() {
    static uint32_t state = 0;
    // Zero means not seeded yet; setting the low bit keeps the seed nonzero even when the tick
    // count is 0.
    if (state == 0) state = static_cast<uint32_t>(win::GetTickCount()) | 1u;
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

}  // namespace

std::vector<ServerMessage> ReadServerMessages(const char* path) {
    std::vector<ServerMessage> out;
    std::string bytes;
    // A size that is not a whole number of records rejects the entire file, so a partly written
    // one yields an empty list.
    if (!ReadWholeFile(path, bytes, 16u << 20) || bytes.empty() || bytes.size() % sizeof(ServerMessage) != 0) return out;
    out.resize(bytes.size() / sizeof(ServerMessage));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    for (ServerMessage& m : out) GbkTerminateField(m.path, sizeof(m.path));
    return out;
}

// Counts characters rather than bytes, so a two-byte GBK character is never split; 256 characters
// can therefore take up to 512 bytes.
std::string CutCharacters(const std::string& text, size_t count) {
    size_t at = 0, chars = 0;
    while (at < text.size() && chars < count) {
        at += GbkCharLength(text.c_str() + at, text.size() - at);
        ++chars;
    }
    return text.substr(0, at);
}

// Packs the local date into a number that sorts by date: 5 March 2024 gives 20240305.
int32_t TodayNumber() {
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    return st.wYear * 10000 + st.wMonth * 100 + st.wDay;
}

void EnableLinks(TWinControl* richEdit) {
    win::HWND h = richEdit->Handle();
    win::SendMessageA(h, win::EM_AUTOURLDETECT, 1, 0);
    // The present mask is read first and extended, because setting ENM_LINK alone would switch off
    // the other notifications.
    const win::LRESULT mask = win::SendMessageA(h, win::EM_GETEVENTMASK, 0, 0);
    win::SendMessageA(h, win::EM_SETEVENTMASK, 0, static_cast<win::LPARAM>(mask | win::ENM_LINK));
}

// Returns true for every link notice of this rich edit, even mouse moves, so the caller stops
// handling it; only a left button press opens the link.
bool HandleLinkNotice(TMessage& m, TWinControl* richEdit, win::HWND owner) {
    if (m.Msg != win::WM_NOTIFY || !m.LParam || !richEdit->HandleAllocated()) return false;
    const auto* header = reinterpret_cast<const win::NMHDR*>(m.LParam);
    if (header->code != win::EN_LINK || header->hwndFrom != richEdit->Handle()) return false;
    const auto* link = reinterpret_cast<const win::ENLINK*>(m.LParam);
    m.Result = 0;
    if (link->msg != win::WM_LBUTTONDOWN) return true;
    const long length = link->chrg.cpMax - link->chrg.cpMin;
    if (length < 0) return true;
    // EM_GETTEXTRANGE is given no buffer size, so this check is what bounds the write: 511
    // two-byte characters plus the terminator need 1023 of the 1024 bytes.
    if (static_cast<size_t>(length) > kMaxLink) {
        win::MessageBoxA(owner, "链接地址太长。  ", "错误", win::MB_TOPMOST | win::MB_ICONWARNING);
        return true;
    }
    // A character may take two bytes.
    char text[2 * kMaxLink + 2] = {};
    win::TEXTRANGEA range{link->chrg, text};
    win::SendMessageA(richEdit->Handle(), win::EM_GETTEXTRANGE, 0, reinterpret_cast<win::LPARAM>(&range));
    text[sizeof(text) - 1] = 0;
    OpenURL(owner, text);
    return true;
}

TSysMsgDlg::TSysMsgDlg(TComponent* AOwner, char kind) : TForm(AOwner), kind_(kind) {
    Name = "SysMsgDlg";
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    Position = poScreenCenter;
    SetClientWidth(512);
    SetClientHeight(356);
    XPRichEdit1 = new zqctl::TXPRichEdit(this);
    XPRichEdit1->SetParent(this);
    XPRichEdit1->SetBounds(8, 9, 496, 312);
    XPRichEdit1->SetReadOnly(true);
    XPRichEdit1->SetScrollBars(ssVertical);
    Button1 = new TButton(this);
    Button1->SetParent(this);
    Button1->SetBounds(432, 328, 72, 22);
    Button1->SetCaption("关闭");
    Button1->Cancel = true;
    Button1->SetDefault(true);
    Button1->ModalResult = mrOk;
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    XPButton2 = new zqctl::TXPButton(this);
    XPButton2->SetParent(this);
    XPButton2->SetBounds(356, 328, 72, 22);
    XPButton2->SetCaption("查看");
    XPButton2->SetVisible(false);
    XPButton2->OnClick = [this](TObject* s) { XPButton2Click(s); };
    CppWebBrowser1 = new TCppWebBrowser(this);
    CppWebBrowser1->SetParent(this);
    CppWebBrowser1->SetBounds(8, 8, 497, 313);
    OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };

    EnableLinks(XPRichEdit1);
    XPRichEdit1->SetLeft(8);
    CppWebBrowser1->SetLeft(800);
    switch (kind_) {
    case 'a':
        // The kind stays '0' unless navigation to the page was started.
        kind_ = '0';
        if (LoadSystemMessage() == 1) kind_ = 'a';
        break;
    case 'b':
        LoadTextWithLink(".\\rtmsg.txt");
        break;
    case 'u':
        LoadTextWithLink(".\\update.txt");
        break;
    case 'd':
        LoadTextWithLink(".\\tradead.txt");
        break;
    default:
        if (AccessPath(".\\notice.txt", 4) == 0) XPRichEdit1->Lines()->LoadFromFile(".\\notice.txt");
        // Without border icons and the Esc key, this notice is meant to be confirmed with the
        // button.
        SetBorderIcons(TBorderIcons{});
        Button1->Cancel = false;
        Button1->SetCaption("确定");
        break;
    }
}

TSysMsgDlg::~TSysMsgDlg() = default;

void TSysMsgDlg::LoadTextWithLink(const char* path) {
    if (AccessPath(path, 4) != 0) return;
    TStrings* lines = XPRichEdit1->Lines();
    try {
        lines->LoadFromFile(path);
    } catch (...) {
        return;
    }
    if (lines->Count() == 0) return;
    const std::string first = lines->Strings(0);
    // A first line such as "URL:abc" stores "abc" and is removed from the text; a bare "URL:" is
    // removed too, but the button stays hidden.
    if (first.size() > 3 && first.compare(0, 4, "URL:") == 0) {
        GbkCopyTruncated(link_, kMaxLink + 1, first.c_str() + 4);
        lines->Delete(0);
        if (link_[0]) XPButton2->SetVisible(true);
    }
}

int TSysMsgDlg::LoadSystemMessage() {
    if (AccessPath(".\\SYSMSG.TMP", 0) != 0) return 0;
    XPRichEdit1->SetLeft(800);
    CppWebBrowser1->SetLeft(8);
    const std::vector<ServerMessage> records = ReadServerMessages(".\\SYSMSG.TMP");
    if (records.empty() || !records[0].path[0]) return 0;
    const std::string base = NewsBaseAddress();
    if (base.empty()) return 0;
    char query[32];
    std::snprintf(query, sizeof(query), "?temp=%d", CacheBreaker());
    const std::string address = base + "/" + records[0].path + query;
    // The query comes last, so an overlong address loses its temp number before any of the path.
    CppWebBrowser1->Navigate(CutCharacters(address, kMaxPageAddress));
    return 1;
}

void TSysMsgDlg::WndProc(TMessage& m) {
    if (HandleLinkNotice(m, XPRichEdit1, Handle())) return;
    TForm::WndProc(m);
}

void TSysMsgDlg::Button1Click(TObject*) { Close(); }

void TSysMsgDlg::XPButton2Click(TObject*) {
    if (link_[0]) OpenURL(Handle(), link_);
}

void TSysMsgDlg::FormCloseQuery(TObject*, bool& CanClose) {
    if (kind_ != 'u') return;
    // The update notice gives way to the system message once.
    CanClose = false;
    // Changed before loading, so the next close passes whether or not a message is found.
    kind_ = 'a';
    link_[0] = 0;
    XPButton2->SetVisible(false);
    SetCaption("系统消息");
    if (LoadSystemMessage() == 1) kind_ = '0';
}
