/*
 * Shows news headlines in a pane, either as a web page in an embedded browser or as a list
 * filtered by type tab, branch tab or search text. In list mode a type tab picks the id and its
 * record, the branch tab picks a keyword set, and AddEntries turns the newest index entries into
 * rows whose object value is the item id. A double click finds the entry again by that id and
 * opens it in the browser or, without a news server, in the article area. The chosen type, the
 * branch filter and the type records are shared by the open views, and a reading counter tells a
 * view when its branch tabs are out of date. All views also share one application message hook,
 * which the constructor and Unhook keep in step with the view list.
 */
#include "views/info/newsform.h"

#include "views/info/newsdlg.h"
#include "views/info/f10form.h"
#include "views/info/infoprint.h"
#include "vcl/forms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>

#include "network/dialogs/shellhooks.h"
#include "network/login.h"
#include "network/webnews.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/packedtime.h"
#include "public/refermgr.h"
#include "public/utildata.h"
#include "views/cmdbox.h"
#include "views/pagemanager.h"
#include "views/report.h"
#include "views/reportpaint.h"
#include "win/kernel.h"
#include "win/richedit.h"
#include "win/text.h"
#include "win/user.h"

namespace {

// The type and branch filter the type and branch tabs of the news view used last have chosen.
uint8_t g_newsType = 0;
// Holds a copy of the branch, so clearing the type list cannot leave it dangling; empty means no
// keyword filter.
std::optional<cls_msg_search::Branch> g_branchFilter;
// Counts the readings of the type list, so that a view sees when its branch tabs are stale.
uint32_t g_newsTypesReading = 0;

// Copies at most max bytes of text (cut on a character) into a field of size n, NUL-terminated.
void CopyCut(char* field, size_t n, const std::string& text, size_t max) {
    // Clearing the whole field supplies the terminator, since at most n - 1 bytes are copied. The
    // size n must be at least 1, or n - 1 would wrap.
    std::memset(field, 0, n);
    const size_t len = GbkCutLength(text, std::min(max, n - 1));
    std::memcpy(field, text.data(), len);
}

// The call returns the length without the terminator, so the resize leaves exactly the value, or
// an empty string for a missing key.
std::string Profile(const char* section, const char* key, size_t size = 256) {
    std::string buf(size, '\0');
    const win::DWORD n = win::GetPrivateProfileStringA(section, key, "", &buf[0], win::DWORD(size), kNewsTypeIni);
    buf.resize(n);
    return buf;
}

// A byte-wise, case-sensitive match that starts only on a GBK character boundary of the title.
bool Contains(const char* title, const char* needle) {
    const size_t n = std::strlen(needle), len = std::strlen(title);
    if (n == 0) return false;
    for (size_t i = 0; i + n <= len;) {
        if (std::memcmp(title + i, needle, n) == 0) return true;
        // Stepping over whole characters keeps a needle from matching at the second byte of a
        // double-byte one. The minimum of 1 makes the loop advance even if the length comes back
        // as 0.
        i += std::max<size_t>(1, GbkCharLength(title + i, len - i));
    }
    return false;
}

bool WebAddress(const std::string& a) {
    std::string l = a.substr(0, 8);
    for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

// The application hook of the living news views: installed with the first, the saved handler
// put back with the last, whatever the order they close in.
std::vector<TMsgForm*>& NewsViews() {
    static std::vector<TMsgForm*> views;
    return views;
}
vcl::TMessageEvent& SavedAppHandler() {
    static vcl::TMessageEvent handler;
    return handler;
}
// The hook as installed (the application's handler is put back only while it is still this).
vcl::TMessageEvent& InstalledHook() {
    static vcl::TMessageEvent hook;
    return hook;
}

std::mt19937& NewsRandom() {
    static std::mt19937 generator(std::random_device{}());
    return generator;
}

// The title may fill its field without a terminator, so the length is bounded by the field.
std::string Title(const NEWSINDEXITEM& e) { return std::string(e.key, ::strnlen(e.key, sizeof e.key)); }

}  // namespace

// The first four reserved bytes are the packed time, the next four the item id. Both are copied
// out with memcpy, as the bytes need not be aligned for an integer.
uint32_t NewsTimeWord(const NEWSINDEXITEM& e) {
    uint32_t w;
    std::memcpy(&w, e.reserved, 4);
    return w;
}

int32_t NewsItemId(const NEWSINDEXITEM& e) {
    int32_t id;
    std::memcpy(&id, e.reserved + 4, 4);
    return id;
}

// Without a readable filter no type is enabled, and masks missing at the end stay 0. The numbers
// are signed in the text, so "-1,0,0,0" enables types 1 to 32.
void ReadNewsFilter(uint32_t mask[4]) {
    const std::string text = Profile("NEWSTYPE", "Filter");
    mask[0] = mask[1] = mask[2] = mask[3] = 0;
    long v[4] = {0, 0, 0, 0};
    if (text.empty() || std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2], &v[3]) < 1) return;
    for (int i = 0; i < 4; ++i) mask[i] = uint32_t(v[i]);
}

// Types count from 1: type 33 is bit 0 of mask[1]. Type 0, which stands for all types on the tabs,
// is never enabled here.
bool NewsTypeEnabled(const uint32_t mask[4], int n) {
    if (n < 1 || n > 128) return false;
    return ((mask[(n - 1) / 32] >> ((n - 1) % 32)) & 1u) != 0;
}

// The text is a caption followed by keywords, separated by commas. "A,b,c," gives caption A with
// keywords b and c, while "A,b,,c" stops after b. False means no caption or no keyword; in the
// second case out already holds the caption, so the caller has to clear it.
bool ParseNewsBranch(const char* text, cls_msg_search::Branch& out) {
    std::memset(&out, 0, sizeof out);
    std::string s(text, ::strnlen(text, 255));
    std::vector<std::string> items;
    std::vector<bool> commaAfter;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        commaAfter.push_back(comma != std::string::npos);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (items.empty() || items[0].empty()) return false;
    const std::string caption = items[0].substr(0, GbkCutLength(items[0], 9));
    // Nine bytes of caption plus a blank on each side make up the limit of 11.
    CopyCut(out.caption, sizeof out.caption, " " + caption + " ", 11);
    int k = 0;
    for (size_t i = 1; i < items.size() && k < kNewsKeywords; ++i) {
        if (items[i].empty()) {
            if (commaAfter[i]) break;  // an empty item followed by a comma ends the keywords
            continue;
        }
        CopyCut(out.keywords[k], sizeof out.keywords[k], items[i], 15);
        ++k;
    }
    return k > 0;
}

std::vector<cls_msg_search>& NewsTypeList() {
    static std::vector<cls_msg_search> list;
    return list;
}

// Only ids named in [NEWSTYPE] get a record; the tab of a type known only from [OEMNEWS] finds
// none and so shows no branches.
void LoadNewsTypes() {
    uint32_t mask[4];
    ReadNewsFilter(mask);
    std::vector<cls_msg_search>& list = NewsTypeList();
    list.clear();
    for (int n = 1; n <= 127; ++n) {
        if (!NewsTypeEnabled(mask, n)) continue;
        char key[32];
        std::snprintf(key, sizeof key, "ID%d", n);
        const std::string name = Profile("NEWSTYPE", key);
        if (name.empty()) continue;
        cls_msg_search r;
        std::memset(&r, 0, sizeof r);
        r.typeId = uint8_t(n);
        CopyCut(r.name, sizeof r.name, name, 11);
        // Branches must be numbered without gaps, as the first one that does not parse ends the
        // search.
        for (int k = 1; k <= kNewsBranches; ++k) {
            std::snprintf(key, sizeof key, "ID%d_BRANCH%d", n, k);
            const std::string text = Profile("NEWSTYPE", key);
            if (!ParseNewsBranch(text.c_str(), r.branches[k - 1])) {
                // The failed parse may have left a caption behind. An empty caption is what ends
                // the branches for BuildBranchTabs, so the record is wiped.
                std::memset(&r.branches[k - 1], 0, sizeof r.branches[k - 1]);
                break;
            }
        }
        list.push_back(r);
    }
    // Branch filters of the old records are not used again.
    g_branchFilter.reset();
    // The counter rises even if the new list is the same; views compare it with the value they
    // stored when building their branch tabs.
    ++g_newsTypesReading;
}

void NewsEntryTime(const NEWSINDEXITEM& e, int& month, int& day, int& hour, int& minute) {
    const uint32_t w = NewsTimeWord(e);
    // The low 20 bits hold month * 100 + day, the high 12 bits hour * 100 + minute. A low part of
    // 1225 with a high part of 930 is 12/25 9:30.
    const uint32_t md = w & 0xFFFFF, hm = w >> 20;
    month = int(md / 100);
    day = int(md % 100);
    hour = int(hm / 100);
    minute = int(hm % 100);
    // A time out of range is shown as it is stored.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return;
    // The conversion can move the time across midnight, so month and day are taken back from the
    // result along with hour and minute.
    PACKED_DATETIME t{};
    t.month = uint32_t(month);
    t.day = uint32_t(day);
    t.hour = uint32_t(hour);
    t.minute = uint32_t(minute);
    const PACKED_DATETIME r = g_ReferMgr.BaseToReferTime(t);
    month = int(r.month);
    day = int(r.day);
    hour = int(r.hour);
    minute = int(r.minute);
}

std::string NewsHeadlineRow(const NEWSINDEXITEM& e, int month, int day, int hour, int minute) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "  %2d/%02d %2d:%02d %s", month, day, hour, minute, Title(e).c_str());
    std::string row = buf;
    // The star replaces the two leading blanks, so the time and title keep their place in the row.
    if (NewsStar(e)) row = "★" + row.substr(2);
    return row;
}

std::string NewsSeparatorRow(int month, int day) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "               --- %d/%d ---", month, day);
    return buf;
}

// ---- the view -----------------------------------------------------------------------------

TMsgForm::TMsgForm(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                   PaneNode* place, int newsMode)
    : TChildView(owningPage, attr, data, hist, place) {
    InitAttributes(attr, kViewNews);
    // GetLatest writes up to kNewsEntryCount entries straight into this buffer, so it must have
    // its full size before the first fill.
    entries_.resize(kNewsEntryCount);
    // Only the first living view saves the application's handler. A second save would store the
    // hook itself, which would then call itself without end.
    if (NewsViews().empty() && vcl::Application) {
        SavedAppHandler() = vcl::Application->OnMessage;
        InstalledHook() = [](win::MSG& m, bool& handled) { TMsgForm::BrowserMessageHook(m, handled); };
        vcl::Application->OnMessage = InstalledHook();
    }
    // The view joins the list only after the check above, which takes an empty list to mean that
    // no hook is installed.
    NewsViews().push_back(this);
    OnResize = vcl::Method(this, &TMsgForm::FormResize);
    OnActivate = vcl::Method(this, &TMsgForm::FormActivate);
    OnClose = vcl::Method(this, &TMsgForm::FormClose);
    OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { MakeActive(); };

    auto menuItem = [](vcl::TPopupMenu* menu, const char* caption, std::function<void()> handler) {
        auto* it = new vcl::TMenuItem(menu);
        it->SetCaption(caption);
        if (handler) it->OnClick = [handler](vcl::TObject*) { handler(); };
        menu->Items()->Add(it);
        return it;
    };
    PopupMenu1 = new vcl::TPopupMenu(this);
    // The flag is kept in the view and mirrored into the pane data; switching it off also clears
    // the shell's own link item, where that service is set.
    NMSGS2 = menuItem(PopupMenu1, "联动(&S)", [this] {
        linked = linked ? 0 : 1;
        if (paneData) paneData->linkFlag = linked;
        if (!linked && BoardServices().uncheckLinkItem) BoardServices().uncheckLinkItem();
    });
    NMSGS2->SetVisible(false);
    menuItem(PopupMenu1, "后退        ESC", [this] { B1Click(nullptr); });
    menuItem(PopupMenu1, "-", nullptr);
    menuItem(PopupMenu1, "打印(&P)", [this] { Print(); });
    // The check mark is set from the flag each time the menu opens, so code that changes linked
    // need not touch the item.
    PopupMenu1->OnPopup = [this](vcl::TObject*) { NMSGS2->SetChecked(linked != 0); };
    PopupMenu2 = new vcl::TPopupMenu(this);
    menuItem(PopupMenu2, "后退        ESC", [this] { N8Click(nullptr); });
    menuItem(PopupMenu2, "-", nullptr);
    menuItem(PopupMenu2, "复制(&C)", [this] { N3Click(nullptr); });
    menuItem(PopupMenu2, "另存为(&A)", [this] { N4Click(nullptr); });
    menuItem(PopupMenu2, "-", nullptr);
    menuItem(PopupMenu2, "打印(&P)", [this] { Print(); });
    // Passes the click on to the item of the other menu, so the toggle exists only once.
    NMSGS1 = menuItem(PopupMenu2, "联动(&S)", [this] { NMSGS2->Click(); });
    NMSGS1->SetVisible(false);
    PopupMenu3 = new vcl::TPopupMenu(this);
    NSelTypes = menuItem(PopupMenu3, "新闻类型(&T)", [this] { NSelTypesClick(nullptr); });
    NSelTypes->SetShortCut(vcl::ShortCut('A', vcl::TShiftState() << vcl::ssCtrl));

    SaveDialog1 = new vcl::TSaveDialog(this);
    PrintDialog1 = new vcl::TPrintDialog(this);

    NewsList = new vcl::TListBox(this);
    NewsList->SetParent(this);
    NewsList->SetAlign(vcl::alClient);
    NewsList->SetBorderStyle(vcl::bsNone);
    // Owner drawing with a fixed height makes the list use the row height that ApplyListFont sets.
    NewsList->SetStyle(vcl::lbOwnerDrawFixed);
    NewsList->SetPopupMenu(PopupMenu1);
    NewsList->OnDblClick = [this](vcl::TObject* s) { NewsListDblClick(s); };
    NewsList->OnKeyDown = vcl::Method(this, &TMsgForm::NewsListKeyDown);
    NewsList->OnMouseDown = [this](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { MakeActive(); };

    // The panel has no alignment: FormResize stretches it over the whole client area, so when
    // brought to the front it covers the tabs as well.
    NewsBrowserPanel = new vcl::TPanel(this);
    NewsBrowserPanel->SetParent(this);
    NewsBrowserPanel->SetBevelOuter(vcl::bvNone);
    NewsBrowserPanel->SetVisible(false);
    HINT = new vcl::TLabel(NewsBrowserPanel);
    HINT->SetParent(NewsBrowserPanel);
    WebNewsBrowser = new vcl::TCppWebBrowser(NewsBrowserPanel);
    WebNewsBrowser->SetParent(NewsBrowserPanel);
    WebNewsBrowser->SetAlign(vcl::alClient);

    // List and article both fill the client area, so just one of them is visible at a time;
    // ShowList and OpenItem do the switching.
    RichEdit1 = new vcl::TRichEdit(this);
    RichEdit1->SetParent(this);
    RichEdit1->SetAlign(vcl::alClient);
    RichEdit1->SetReadOnly(true);
    RichEdit1->SetBorderStyle(vcl::bsNone);
    RichEdit1->SetScrollBars(vcl::ssVertical);
    RichEdit1->SetPopupMenu(PopupMenu2);
    RichEdit1->SetVisible(false);
    RichEdit1->OnKeyDown = vcl::Method(this, &TMsgForm::RichEdit1KeyDown);

    Panel1 = new vcl::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetAlign(vcl::alTop);
    Panel1->SetHeight(49);
    Panel1->SetBevelOuter(vcl::bvNone);
    Panel3 = new vcl::TPanel(Panel1);
    Panel3->SetParent(Panel1);
    Panel3->SetAlign(vcl::alTop);
    Panel3->SetHeight(24);
    Panel3->SetBevelOuter(vcl::bvNone);
    SearchPageTab = new zqctl::TZQPageTab(Panel3);
    SearchPageTab->SetParent(Panel3);
    SearchPageTab->SetAlign(vcl::alClient);
    SearchPageTab->SetPopupMenu(PopupMenu3);
    SearchPageTab->OnTitleChange = [this](vcl::TObject* s, int i) { SearchPageTabChange(s, i); };
    Panel4 = new vcl::TPanel(Panel1);
    Panel4->SetParent(Panel1);
    Panel4->SetAlign(vcl::alClient);
    Panel4->SetBevelOuter(vcl::bvNone);
    Panel2 = new vcl::TPanel(Panel4);
    Panel2->SetParent(Panel4);
    Panel2->SetAlign(vcl::alRight);
    Panel2->SetWidth(210);
    Panel2->SetBevelOuter(vcl::bvNone);
    BranchPageTab = new zqctl::TZQPageTab(Panel4);
    BranchPageTab->SetParent(Panel4);
    BranchPageTab->SetAlign(vcl::alClient);
    BranchPageTab->OnTitleChange = [this](vcl::TObject* s, int i) { BranchPageTabTitleChange(s, i); };
    ComboBox1 = new vcl::TComboBox(Panel2);
    ComboBox1->SetParent(Panel2);
    ComboBox1->SetBounds(4, 2, 140, 20);
    ComboBox1->DropDownCount = 5;
    ComboBox1->OnKeyDown = vcl::Method(this, &TMsgForm::ComboBox1KeyDown);
    // While the search box has the focus the main window's key hook is suspended, so that typed
    // characters reach the box.
    ComboBox1->OnEnter = [](vcl::TObject*) { KeyHookSuspended = 1; };
    ComboBox1->OnExit = [](vcl::TObject*) { KeyHookSuspended = 0; };
    ComboBox1->OnClick = [this](vcl::TObject*) {
        KeyHookSuspended = 1;
        MakeActive();
    };
    XPButton1 = new zqctl::TXPButton(Panel2);
    XPButton1->SetParent(Panel2);
    XPButton1->SetBounds(150, 1, 52, 22);
    XPButton1->SetCaption("查找");
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };

    // Each new view reads the list again, which makes the branch tabs of views already open stale;
    // they are rebuilt at their next branch change.
    LoadNewsTypes();
    // The index is read back from ..\data\info\news.ntl once, by the first news view.
    static bool indexRead = false;
    if (!indexRead && !g_NewsIndex.loaded) {
        // Set before the reading, so an index that fails to load is not tried again by later
        // views.
        indexRead = true;
        g_NewsIndex.Load();
    }
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int webNews = cfg->GetInt(4, "News", "WebNews", 1);
    std::string address;
    // With any other setting address stays empty, which does no harm as list mode never navigates
    // to it.
    if (webNews == 1) {
        address = cfg->GetString(4, "News", "URL", "");
        address.resize(GbkCutLength(address, 255));
        std::string oem = cfg->GetString(7, "News", "OEM", "");
        oem.resize(GbkCutLength(oem, 31));
        // The OEM name joins the address only as one plain path component.
        if (!oem.empty() && SafePathComponent(oem, 31)) address += "/Index/" + oem + "Index.html";
    }
    const std::string own(viewAttr.webUrl, ::strnlen(viewAttr.webUrl, sizeof viewAttr.webUrl));
    // A pane meant for its own web page but without an address is treated as the general news
    // view.
    if (newsMode == 0 && own.empty()) newsMode = 1;
    const unsigned suffix = std::uniform_int_distribution<unsigned>(0, 32767)(NewsRandom());
    // The random number makes the address differ between openings. It is added with "?" or, when
    // the address already has a query, with "&": "a?x=1" becomes "a?x=1&123".
    std::string composed = address + (address.find('?') != std::string::npos ? "&" : "?") + std::to_string(suffix);
    composed.resize(std::min<size_t>(composed.size(), 255));
    ApplyColors();
    // The list needs both: web news switched off and the general mode. In the other branch no tabs
    // are built, so tabIds stays empty.
    if (webNews != 1 && newsMode == 1) {
        BuildTypeTabs();
        LoadSearchHistory();
        UpdateMenuCaptions();
    } else {
        const std::string target = newsMode == 1 ? composed : own;
        // Only a web address is navigated; any other leaves the panel with its hint.
        if (WebAddress(target)) {
            // The address is stored before navigating, so the view knows what it asked for.
            navigated_ = target;
            WebNewsBrowser->Navigate(navigated_);
        }
        NewsBrowserPanel->SetVisible(true);
        NewsBrowserPanel->BringToFront();
        Panel1->SetVisible(false);
        // From here on FormActivate gives the focus to the browser and NewsListDblClick does
        // nothing.
        webMode_ = true;
        HINT->SetCaption("正在获取新闻，请稍候...");
    }
}

// Closing has normally unhooked the view already; the call covers a view destroyed without
// FormClose, and a second call finds nothing to remove.
TMsgForm::~TMsgForm() { Unhook(); }

void TMsgForm::Unhook() {
    std::vector<TMsgForm*>& views = NewsViews();
    const auto it = std::find(views.begin(), views.end(), this);
    if (it == views.end()) return;
    views.erase(it);
    if (views.empty()) {
        // Put back only over the hook itself: a handler set since (or cleared at exit) stays.
        if (vcl::Application && vcl::Application->OnMessage == InstalledHook())
            vcl::Application->OnMessage = SavedAppHandler();
        // Both handlers are cleared, so the next first view saves the handler that is current by
        // then.
        SavedAppHandler() = nullptr;
        InstalledHook() = nullptr;
    }
}

// Sees the application's messages before they are dispatched and handles those for a window inside
// some view's browser panel. What it does not consume goes on to the handler saved at
// installation.
void TMsgForm::BrowserMessageHook(win::MSG& m, bool& handled) {
    TMsgForm* view = nullptr;
    for (TMsgForm* v : NewsViews()) {
        // Asking for Handle would create the window, so a panel without one is passed over.
        if (!v->NewsBrowserPanel->HandleAllocated() || !m.hwnd) continue;
        const win::HWND panel = v->NewsBrowserPanel->Handle();
        if (m.hwnd == panel || win::IsChild(panel, m.hwnd)) {
            view = v;
            break;
        }
    }
    if (view) {
        switch (m.message) {
        case win::WM_RBUTTONDOWN:
        case win::WM_RBUTTONUP:
            // Both the press and the release are swallowed, and the saved handler does not see
            // them either.
            handled = true;  // no browser menu
            win::SetFocus(m.hwnd);
            view->MakeActive();
            KeyHookSuspended = 1;
            return;
        case win::WM_LBUTTONDOWN:
        case win::WM_LBUTTONDBLCLK:
            win::SetFocus(m.hwnd);
            view->MakeActive();
            // The click is only used to take the focus; it still reaches the saved handler and the
            // page.
            KeyHookSuspended = 1;
            break;
        case win::WM_KEYDOWN:
            // Escape is consumed here because the browser holds the focus and the form's own key
            // handlers would not get it.
            if (m.wParam == win::VK_ESCAPE) {
                // An opened headline goes back to its list; the web view itself steps back.
                if (!view->itemAddress_.empty()) view->CloseItem();
                else view->B1Click(nullptr);
                handled = true;
                return;
            }
            break;
        default: break;
        }
    }
    // Reached for messages of other windows too, so the application's handler keeps working while
    // news views are open.
    if (SavedAppHandler()) SavedAppHandler()(m, handled);
}

void TMsgForm::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    TChildView::FormClose(Sender, Action);
    // Unhooked at once, since a form closed with caFree is destroyed only later and messages may
    // still arrive until then.
    Unhook();
    // An empty buffer also makes a late AddEntries return at once.
    entries_.clear();
    entries_.shrink_to_fit();
    Action = vcl::caFree;
}

// The browser (the web view, or an opened headline's page) takes the keys without the main
// window's key hook; otherwise the list, or the article area while it is shown.
void TMsgForm::FormActivate(vcl::TObject*) {
    // An opened headline counts as browser use even in list mode.
    if (webMode_ || !itemAddress_.empty()) {
        if (WebNewsBrowser->CanFocus()) WebNewsBrowser->SetFocus();
        KeyHookSuspended = 1;
    } else if (NewsList->Visible()) {
        if (NewsList->CanFocus()) NewsList->SetFocus();
    } else if (RichEdit1->CanFocus()) {
        RichEdit1->SetFocus();
    }
}

void TMsgForm::FormResize(vcl::TObject*) {
    NewsBrowserPanel->SetBounds(0, 0, ClientWidth(), ClientHeight());
    HINT->SetLeft(ClientWidth() / 2 - 120);
    HINT->SetTop(ClientHeight() / 2 - 12);
}

// Code 8 with p1 of 0 pages a visible article down by posting it a Page Down key. Code 15 changes
// the text zoom by the sign of p1, within 0 to 10. The result is 0 in every case.
int32_t TMsgForm::UpdateQuote(int code, const STKPTR&, int32_t p1, intptr_t) {
    if (code == 8 && p1 == 0) {
        if (RichEdit1->Visible() && RichEdit1->HandleAllocated())
            win::PostMessageA(RichEdit1->Handle(), win::WM_KEYDOWN, win::VK_NEXT, 0);
    } else if (code == 15) {
        // At either limit, or for p1 of 0, the method returns early and saves applying the fonts
        // again.
        if (p1 > 0 && textZoom < 10) ++textZoom;
        else if (p1 < 0 && textZoom > 0) --textZoom;
        else return 0;
        ApplyColors();
    }
    return 0;
}

void TMsgForm::Print() {
    if (!RunInfoPrintDialog(PrintDialog1)) return;
    // The article over as many pages as it needs, or the list's rows from the topmost shown
    // one while they fit on one page.
    std::vector<std::string> lines;
    // What is visible decides what is printed; an article opened in the browser leaves RichEdit1
    // hidden, so the list is printed then.
    const bool article = RichEdit1->Visible();
    if (article) {
        vcl::TStrings* text = RichEdit1->Lines();
        for (int i = 0; i < text->Count(); ++i) lines.push_back(text->Strings(i));
    } else {
        vcl::TStrings* rows = NewsList->Items();
        // The topmost row is known only once the list has a window; before that printing starts at
        // row 0.
        for (int i = std::max(0, NewsList->HandleAllocated() ? NewsList->TopIndex() : 0); i < rows->Count(); ++i)
            lines.push_back(rows->Strings(i));
    }
    if (!PrintInfoLines("新闻", lines, !article))
        win::MessageBoxA(Handle(), kPrintFailedText, "提示", win::MB_TOPMOST | win::MB_ICONERROR);
}

void TMsgForm::N3Click(vcl::TObject*) {
    // As the F10 view's copy (the selection, else the whole text), in black for the copy.
    const vcl::TColor colour = RichEdit1->Font()->Color();
    RichEdit1->Font()->SetColor(vcl::TColor(0));
    if (!RichEdit1->SelText().empty()) {
        RichEdit1->CopyToClipboard();
    } else {
        RichEdit1->SelectAll();
        RichEdit1->CopyToClipboard();
        RichEdit1->SetSelLength(0);
    }
    RichEdit1->Font()->SetColor(colour);
}

bool TMsgForm::SaveTextAs(std::string fileName) { return SaveInfoTextLines(std::move(fileName), RichEdit1->Lines(), 259); }

void TMsgForm::N4Click(vcl::TObject*) {
    // The result is carried out of the block so that the modal scope has ended before the file is
    // written.
    bool ok;
    {
        ModalDialogScope flags;
        ok = SaveDialog1->Execute();
    }
    if (ok) SaveTextAs(SaveDialog1->FileName);
}

// Called when the pane becomes active; it refills the view from type tab 0, so an earlier type or
// branch choice is dropped.
void TMsgForm::Activate() {
    if (RichEdit1->HandleAllocated()) {
        win::HWND h = RichEdit1->Handle();
        win::SendMessageA(h, win::EM_AUTOURLDETECT, 1, 0);
        const win::LRESULT mask = win::SendMessageA(h, win::EM_GETEVENTMASK, 0, 0);
        // Link detection alone sends nothing to the parent: ENM_LINK is what brings the EN_LINK
        // notices handled in WndProc. The old mask is kept, as the call replaces it whole.
        win::SendMessageA(h, win::EM_SETEVENTMASK, 0, win::LPARAM(mask | win::ENM_LINK));
    }
    if (webMode_) {
        KeyHookSuspended = 1;
    } else if (NewsList->CanFocus()) {
        NewsList->SetFocus();
    }
    SearchPageTabChange(SearchPageTab, 0);
}

void TMsgForm::ApplyListFont() {
    const UserFont& f = UserFontTable[2 - 1];
    // The table's name may fill its field without a terminator; the extra byte guarantees one.
    char face[sizeof f.face + 1] = {};
    std::memcpy(face, f.face, sizeof f.face);
    for (vcl::TFont* font : {RichEdit1->Font(), NewsList->Font(), NewsList->Canvas()->Font()}) {
        font->SetCharset(vcl::TFontCharset(win::DEFAULT_CHARSET));
        if (face[0]) font->SetName(face);
        // A negative height means character height in Windows. With a size of 12, zoom 1 gives 12,
        // zoom 3 gives 14 and zoom 0 gives 11.
        font->SetHeight(-(std::max(1, int(f.size)) + textZoom - 1));
        vcl::TFontStyles style;
        if (f.style & 1) style << vcl::fsBold;
        if (f.style & 2) style << vcl::fsItalic;
        if (f.style & 4) style << vcl::fsUnderline;
        if (f.style & 8) style << vcl::fsStrikeOut;
        font->SetStyle(style);
    }
    RichEdit1->Font()->SetColor(vcl::TColor(UserColor(46) & 0xFFFFFF));
    NewsList->Font()->SetColor(vcl::TColor(UserColor(28) & 0xFFFFFF));
    NewsList->Canvas()->Font()->SetColor(vcl::TColor(UserColor(28) & 0xFFFFFF));
    // Font colour alone is for new text; the default attributes of the control exist only with its
    // window.
    if (RichEdit1->HandleAllocated()) RichEdit1->DefAttributes()->SetColor(RichEdit1->Font()->Color());
    // The row height: 1.8 times the text height of "啊" (the font's height before a handle).
    int height = std::abs(NewsList->Font()->Height());
    if (NewsList->HandleAllocated()) {
        NewsList->Canvas()->Font()->Assign(NewsList->Font());
        height = NewsList->Canvas()->TextHeight("啊");
    }
    // The product is cut to a whole number, so a text height of 12 gives rows of 21; the lower
    // bound keeps the height valid.
    NewsList->SetItemHeight(std::max(1, int(height * 1.8)));
}

void TMsgForm::ApplyColors() {
    // The top byte is masked off because TColor uses it to mark system and palette colours.
    const vcl::TColor back = vcl::TColor(UserColor(27) & 0xFFFFFF);
    auto user = [](int k) { return vcl::TColor(UserColor(k) & 0xFFFFFF); };
    RichEdit1->SetColor(back);
    NewsList->SetColor(back);
    NewsList->Canvas()->Brush()->SetColor(back);
    Panel2->SetColor(back);
    Panel4->SetColor(back);
    Panel1->SetColor(back);
    Panel3->SetColor(back);
    SetColor(back);
    SearchPageTab->SetColor(back);
    // Colours 57 and 58 swap roles between the active tab and the others, so the active one
    // appears inverted.
    SearchPageTab->SetActiveButtonColor(user(57));
    SearchPageTab->SetActiveFontColor(user(58));
    SearchPageTab->SetArrowColor(user(57));
    SearchPageTab->SetButtonColor(user(58));
    SearchPageTab->SetFontColor(user(57));
    BranchPageTab->SetColor(back);
    // Branch buttons have the background's colour in both states; only the font colour shows which
    // one is active.
    BranchPageTab->SetActiveButtonColor(back);
    BranchPageTab->SetActiveFontColor(user(59));
    BranchPageTab->SetArrowColor(user(60));
    BranchPageTab->SetBorderColor(back);
    BranchPageTab->SetButtonColor(back);
    BranchPageTab->SetFontColor(user(60));
    ApplyListFont();
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
    Invalidate();
}

// ---- tabs --------------------------------------------------------------------------------------

void TMsgForm::BuildTypeTabs() {
    // tabIds runs parallel to the titles: entry i is the type id of tab i, with 0 for all types at
    // tab 0. Titles and ids must be added in pairs.
    SearchPageTab->ClearTitle();
    tabIds.clear();
    SearchPageTab->AddTitle("所有类型");
    tabIds.push_back(0);
    uint32_t mask[4];
    ReadNewsFilter(mask);
    for (const char* section : {"OEMNEWS", "NEWSTYPE"}) {
        // Checked against the number of tabs so far, so titles past what the control can hold are
        // left out without notice.
        for (int n = 1; n <= 128 && tabIds.size() < size_t(zqctl::TZQPageTab::kMaxTitles); ++n) {
            if (!NewsTypeEnabled(mask, n)) continue;
            char key[16];
            std::snprintf(key, sizeof key, "ID%d", n);
            const std::string name = Profile(section, key);
            if (name.empty()) continue;
            SearchPageTab->AddTitle(name.c_str());
            tabIds.push_back(uint8_t(n));
        }
    }
}

void TMsgForm::BuildBranchTabs(const cls_msg_search* record) {
    // Stored first, so the check in BranchPageTabTitleChange sees these tabs as current and does
    // not rebuild them.
    branchTypesReading_ = g_newsTypesReading;
    branchTable_.clear();
    vcl::TStringList titles;
    titles.Add(" 全部 ");
    // An empty placeholder for the tab of all headlines keeps table and tab indices equal. The
    // other entries are copies and outlive a new reading of the type list.
    branchTable_.push_back({});
    for (int k = 0; record && k < kNewsBranches && record->branches[k].caption[0]; ++k) {
        titles.Add(record->branches[k].caption);
        branchTable_.push_back(record->branches[k]);
    }
    BranchPageTab->SetTitles(&titles);
}

void TMsgForm::ShowList() {
    RichEdit1->SetVisible(false);
    NewsList->SetVisible(true);
    // A non-empty itemAddress_ means that a headline's page covers the list. The panel of a web
    // view has no such address and so stays visible.
    if (!itemAddress_.empty()) {
        itemAddress_.clear();
        NewsBrowserPanel->SetVisible(false);
    }
}

void TMsgForm::CloseItem() {
    if (itemAddress_.empty() && !RichEdit1->Visible()) return;
    // Must be read before ShowList, which clears the address. Only a page suspended the key hook,
    // so only closing a page releases it.
    const bool page = !itemAddress_.empty();
    ShowList();
    if (NewsList->CanFocus()) NewsList->SetFocus();
    if (page) KeyHookSuspended = 0;
}

// Switches the whole view to the type of a tab: the shared type and branch filter are set, the
// matching record supplies new branch tabs, and selecting branch 0 fills the list. The steps
// depend on this order, as the fill reads the shared values.
void TMsgForm::SearchPageTabChange(vcl::TObject*, int index) {
    MakeActive();
    NewsList->Clear();
    ShowList();
    if (NewsList->CanFocus()) NewsList->SetFocus();
    // An index without a tab counts as all types; this also covers a view whose tabs were never
    // built.
    const uint8_t id = index >= 0 && size_t(index) < tabIds.size() ? tabIds[size_t(index)] : 0;
    typeId = id;
    g_newsType = id;
    g_branchFilter.reset();
    const cls_msg_search* record = nullptr;
    for (const cls_msg_search& r : NewsTypeList())
        if (r.typeId == id) record = &r;
    BuildBranchTabs(record);
    BranchPageTabTitleChange(BranchPageTab, 0);
}

void TMsgForm::BranchPageTabTitleChange(vcl::TObject*, int index) {
    if (branchTypesReading_ != g_newsTypesReading) {
        // The type list was read again since the tabs were built: the view's type is looked up
        // anew; a type that is gone falls back to all types and " 全部 ".
        const cls_msg_search* record = nullptr;
        for (const cls_msg_search& r : NewsTypeList())
            if (r.typeId == typeId) record = &r;
        if (!record && typeId != 0) {
            // Cannot recurse a second time, since the call sets typeId to 0 and rebuilds the
            // branch tabs with the current reading.
            SearchPageTabChange(SearchPageTab, 0);
            SearchPageTab->SetActiveTabItem(0);
            return;
        }
        BuildBranchTabs(record);
        if (index < 0 || size_t(index) >= branchTable_.size()) index = 0;
        BranchPageTab->SetActiveTabItem(index);
    }
    // Tab 0 and any index outside the table mean no keyword filter.
    if (index > 0 && size_t(index) < branchTable_.size()) g_branchFilter = branchTable_[size_t(index)];
    else g_branchFilter.reset();
    FillNewsList();
}

// ---- the list ------------------------------------------------------------------------------------

bool TMsgForm::Passes(const NEWSINDEXITEM& e) const {
    // Rights are checked only if the shell has the service and it reports a client; otherwise
    // every entry passes.
    const ReportServices& s = BoardServices();
    if (s.infoClientExists && s.infoClientExists() && !HasRight(unsigned(e.Type()))) return false;
    return true;
}

// Loads the newest entries of the shared type and adds those that pass rights, branch and search
// text. A null branch or text leaves that test out. The object value of a row is the item id, or
// -3 for a day separator.
void TMsgForm::AddEntries(const cls_msg_search::Branch* branch, const std::string* text) {
    if (entries_.empty()) return;
    const int n = g_NewsIndex.GetLatest(g_newsType, entries_.data(), kNewsEntryCount);
    entryCount_ = n;
    bool shown = false;
    int lastMonth = 0, lastDay = 0;
    // The rows run from the last entry returned down to the first.
    for (int i = n - 1; i >= 0; --i) {
        NEWSINDEXITEM& e = entries_[size_t(i)];
        // Contains measures the title with strlen, so a terminator is forced inside the field
        // first.
        e.key[sizeof e.key - 1] = 0;
        if (!Passes(e)) continue;
        if (branch) {
            bool hit = false;
            // One matching keyword is enough; an empty one ends the set.
            for (int k = 0; k < kNewsKeywords && branch->keywords[k][0]; ++k) hit = hit || Contains(e.key, branch->keywords[k]);
            if (!hit) continue;
        }
        if (text && !Contains(e.key, text->c_str())) continue;
        int month, day, hour, minute;
        NewsEntryTime(e, month, day, hour, minute);
        // Compared with the last row shown, not the last entry read, so filtered entries cause no
        // separators. The first headline gets none, as there is no day above it.
        if (shown && (day != lastDay || month != lastMonth))
            NewsList->Items()->AddObject(NewsSeparatorRow(month, day), intptr_t(-3));
        NewsList->Items()->AddObject(NewsHeadlineRow(e, month, day, hour, minute), intptr_t(NewsItemId(e)));
        shown = true;
        lastMonth = month;
        lastDay = day;
    }
}

void TMsgForm::FillNewsList() {
    MakeActive();
    NewsList->Clear();
    ShowList();
    NewsList->Items()->BeginUpdate();
    AddEntries(g_branchFilter ? &*g_branchFilter : nullptr, nullptr);
    // Added even when no headline passed; its value of -2 keeps a double click from opening it.
    NewsList->Items()->AddObject(kNewsMoreRow, intptr_t(-2));
    NewsList->Items()->EndUpdate();
    if (NewsList->CanFocus()) NewsList->SetFocus();
}

// Looks through the newest entries of the current type only, and adds no closing row.
void TMsgForm::Search(const std::string& text) {
    MakeActive();
    NewsList->Clear();
    ShowList();
    const std::string cut = text.substr(0, GbkCutLength(text, 127));
    NewsList->Items()->BeginUpdate();
    AddEntries(nullptr, &cut);
    NewsList->Items()->EndUpdate();
    if (NewsList->CanFocus()) NewsList->SetFocus();
    // The focus has left the search box for the list, so the main window's key hook may take the
    // keys again.
    KeyHookSuspended = 0;
}

void TMsgForm::XPButton1Click(vcl::TObject*) {
    MakeActive();
    ShowList();
    const std::string text = ComboBox1->Text();
    if (text.empty()) return;
    // Without a match the last place is given up. With history a, b, c, d, e a search for c gives
    // c, a, b, d, e, while a search for x gives x, a, b, c, d.
    int p = 4;
    for (int i = 0; i < 5; ++i)
        if (history[i] == text) {
            p = i;
            break;
        }
    for (int i = p; i > 0; --i) history[i] = history[i - 1];
    history[0] = text;
    SaveSearchHistory();
    ComboBox1->Items()->Clear();
    for (const std::string& h : history)
        if (!h.empty()) ComboBox1->Items()->Add(h);
    ComboBox1->SetItemIndex(0);
    g_branchFilter.reset();
    Search(text);
}

void TMsgForm::LoadSearchHistory() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    ComboBox1->Items()->Clear();
    // An empty entry keeps its place in history but does not appear in the drop-down list.
    for (int i = 0; i < 5; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "NewsSearch%d", i + 1);
        std::string s = cfg->GetString(4, "MRU", key, "");
        history[i] = s.substr(0, GbkCutLength(s, 63));
        if (!history[i].empty()) ComboBox1->Items()->Add(history[i]);
    }
}

void TMsgForm::SaveSearchHistory() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (int i = 0; i < 5; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "NewsSearch%d", i + 1);
        cfg->WriteString(4, "MRU", key, history[i].substr(0, GbkCutLength(history[i], 511)).c_str());
    }
}

// Opens an item by id after switching to the tab of its type, or to all types if that type has no
// tab. If the item is not among the rows loaded, the filled list simply stays on view.
void TMsgForm::ShowNewsItem(int wantedType, int32_t itemId) {
    int tab = 0;
    for (size_t t = 1; t < tabIds.size(); ++t)
        if (tabIds[t] == wantedType) {
            tab = int(t);
            break;
        }
    SearchPageTabChange(SearchPageTab, tab);
    SearchPageTab->SetActiveTabItem(tab);
    for (int i = 0; i < NewsList->Count(); ++i) {
        // Negative object values mark the separator and closing rows, so a negative id must not
        // match them.
        if (NewsList->Items()->Objects(i) == intptr_t(itemId) && itemId >= 0) {
            NewsList->SetItemIndex(i);
            NewsListDblClick(NewsList);
            return;
        }
    }
}

const NEWSINDEXITEM* TMsgForm::ShownEntry(int32_t itemId) const {
    // entryCount_ keeps its value when FormClose empties the buffer, so the smaller of the two
    // bounds the search. The pointer returned holds until the buffer is filled again.
    for (int i = std::min(entryCount_, int(entries_.size())) - 1; i >= 0; --i)
        if (NewsItemId(entries_[size_t(i)]) == itemId) return &entries_[size_t(i)];
    return nullptr;
}

// A headline opens; a day separator and the closing row do nothing.
void TMsgForm::NewsListDblClick(vcl::TObject*) {
    if (webMode_) return;
    const int row = NewsList->ItemIndex();
    if (row < 0 || row >= NewsList->Count()) return;
    const intptr_t id = NewsList->Items()->Objects(row);
    // Separator and closing rows carry negative values and stop here.
    if (id < 0) return;
    if (const NEWSINDEXITEM* e = ShownEntry(int32_t(id))) OpenItem(*e);
}

void TMsgForm::OpenItem(const NEWSINDEXITEM& e) {
    MakeActive();
    const std::string base = NewsBaseAddress();
    // With a server address the page is fetched; without one only the data of the index entry can
    // be shown.
    if (WebAddress(base)) {
        // The article is the news server's page of the item, shown over the list; Esc goes
        // back to the list.
        char path[32];
        // Item 42 becomes "/news/42.html". Trailing slashes of the base are removed first, so the
        // joined address has just one.
        std::snprintf(path, sizeof path, "/news/%d.html", int(NewsItemId(e)));
        std::string address = base;
        while (!address.empty() && address.back() == '/') address.pop_back();
        // Set before the panel appears, as this is what Escape, FormActivate and ShowList go by.
        itemAddress_ = address + path;
        HINT->SetCaption("正在获取新闻，请稍候...");
        NewsBrowserPanel->SetVisible(true);
        NewsBrowserPanel->BringToFront();
        WebNewsBrowser->Navigate(itemAddress_);
        KeyHookSuspended = 1;
        if (WebNewsBrowser->CanFocus()) WebNewsBrowser->SetFocus();
        return;
    }
    // No news server known (offline, or before the server list was fetched): the headline
    // with its time and type in the article area.
    int month, day, hour, minute;
    NewsEntryTime(e, month, day, hour, minute);
    std::string type;
    for (const cls_msg_search& rec : NewsTypeList())
        if (rec.typeId == e.Type()) type = std::string(rec.name, ::strnlen(rec.name, sizeof rec.name));
    char when[64];
    std::snprintf(when, sizeof when, "%d/%02d %02d:%02d", month, day, hour, minute);
    RichEdit1->Lines()->Clear();
    RichEdit1->Lines()->Add(Title(e));
    // A type without a record in the list has no name, and the line then holds the time alone.
    RichEdit1->Lines()->Add(type.empty() ? std::string(when) : std::string(when) + "  " + type);
    NewsList->SetVisible(false);
    RichEdit1->SetVisible(true);
    if (RichEdit1->CanFocus()) RichEdit1->SetFocus();
}

void TMsgForm::N8Click(vcl::TObject*) {
    ShowList();
    if (NewsList->CanFocus()) NewsList->SetFocus();
}

void TMsgForm::B1Click(vcl::TObject*) {
    // Posted and not sent, so the key or menu handler of this view has returned before the page
    // acts on it.
    if (page && page->HandleAllocated())
        win::PostMessageA(page->Handle(), UM_VIEW_BACK, 0, reinterpret_cast<win::LPARAM>(this));
}

void TMsgForm::NSelTypesClick(vcl::TObject*) {
    if (!RunNewsTypeDialog(this)) return;
    // Order matters: the records and tab ids must be new before SearchPageTabChange looks up the
    // type of tab 0.
    LoadNewsTypes();
    BuildTypeTabs();
    // The branch tabs were built from the old records: they are built again for type tab 0.
    SearchPageTabChange(SearchPageTab, 0);
    SearchPageTab->SetActiveTabItem(0);
}

void TMsgForm::NewsListKeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    if (key == win::VK_ESCAPE) B1Click(nullptr);
    else if (key == win::VK_RETURN) NewsListDblClick(NewsList);
}

void TMsgForm::RichEdit1KeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    if (key == win::VK_ESCAPE || key == win::VK_RETURN) N8Click(nullptr);
}

void TMsgForm::ComboBox1KeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    if (key == win::VK_RETURN) {
        XPButton1Click(nullptr);
        // Clearing the key keeps the box from processing Enter as well.
        key = 0;
    }
}

void TMsgForm::WndProc(vcl::TMessage& m) {
    if (m.Msg == UM_SHOW_NEWS_ITEM) {
        ShowNewsItem(int(m.WParam), int32_t(m.LParam));
        return;
    }
    // Messages can arrive while the constructor is still running, before RichEdit1 exists.
    if (m.Msg == win::WM_NOTIFY && m.LParam && RichEdit1 && RichEdit1->HandleAllocated()) {
        const auto* header = reinterpret_cast<const win::NMHDR*>(m.LParam);
        if (header->code == win::EN_LINK && header->hwndFrom == RichEdit1->Handle()) {
            const auto* link = reinterpret_cast<const win::ENLINK*>(m.LParam);
            m.Result = 0;
            // Link notices come for other mouse events too; only the press of the left button
            // opens the address.
            if (link->msg != win::WM_LBUTTONDOWN) return;
            const long length = link->chrg.cpMax - link->chrg.cpMin;
            if (length < 0) return;
            // The length counts characters, each up to two bytes in the ANSI text: 511 of them
            // need 1022 bytes and fit the buffer below with the terminator.
            if (length > 511) {
                win::MessageBoxA(Handle(), "链接地址太长。  ", "错误", win::MB_TOPMOST | win::MB_ICONWARNING);
                return;
            }
            char text[1026] = {};
            win::TEXTRANGEA range{link->chrg, text};
            win::SendMessageA(RichEdit1->Handle(), win::EM_GETTEXTRANGE, 0, reinterpret_cast<win::LPARAM>(&range));
            text[sizeof text - 1] = 0;
            const std::string l(text);
            std::string lower = l.substr(0, 8);
            for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // Other schemes that the control detects as links are ignored, so a click on them does
            // nothing.
            if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) OpenURL(Handle(), text);
            return;
        }
    }
    TChildView::WndProc(m);
}
