// TCppWebBrowser: navigation over the fetcher, history, error pages, Save As, and the
// recording engine.
#include "vcl/webbrowser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "plat/atomic_file.h"
#include "vcl/dialogs.h"
#include "vcl/printers.h"
#include "win/gdi.h"
#include "win/shell.h"
#include "win/text.h"
#include "win/user.h"

using namespace win;

namespace vcl {

namespace {

// Window class of the child window that fills the control. CreateWindowDone registers it once, and
// ViewProc does its painting and clicks.
constexpr const char* kViewClass = "Internet Explorer_Server";
// Link prefix that fetched() writes into the page for a refused address. It has to stay in lower
// case, since ViewProc compares it with a lowered copy of the clicked link.
constexpr const char* kOpenOutside = "zq-open-outside:";

// Changes A-Z one byte for one byte, so the result has the same length as the input. Attr,
// CssLinks and PageResourceLinks rely on this: they search the lowered copy and use the offsets
// found there on the original text.
std::string WebbrowserLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Goes through UTF-16, calling each conversion twice: first for the size, then for the data. If
// the first step yields nothing the input comes back unchanged; if the step to code page 936
// yields nothing the result is empty.
std::string Utf8ToGbk(const std::string& s) {
    if (s.empty()) return s;
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return s;
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    int m = WideCharToMultiByte(936, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(0, m)), '\0');
    if (m > 0) WideCharToMultiByte(936, 0, w.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}

std::string Escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

// Decodes in a single pass and never reads its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". The match is case-sensitive and needs the semicolon; other entities are copied as they
// stand.
std::string Unescape(const std::string& s) {
    static const std::pair<const char*, const char*> kEnt[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&#39;", "'"}};
    std::string o;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (auto& e : kEnt)
                if (s.compare(i, std::strlen(e.first), e.first) == 0) {
                    o += e.second;
                    i += std::strlen(e.first);
                    done = true;
                    break;
                }
        if (!done) o += s[i++];
    }
    return o;
}

// Returns the raw value, with entities still in it, or an empty string if the attribute is not
// found. `name` must be given in lower case, and the "=" must follow it directly in the tag.
std::string Attr(const std::string& tag, const char* name) {
    std::string l = WebbrowserLower(tag);
    std::string key = std::string(name) + "=";
    size_t k = l.find(key);
    if (k == std::string::npos) return "";
    k += key.size();
    if (k < tag.size() && (tag[k] == '"' || tag[k] == '\'')) {
        char q = tag[k];
        // A quote that is never closed takes the rest of the tag as the value.
        size_t e = tag.find(q, k + 1);
        return tag.substr(k + 1, e == std::string::npos ? std::string::npos : e - k - 1);
    }
    size_t e = tag.find_first_of(" \t>", k);
    return tag.substr(k, e == std::string::npos ? std::string::npos : e - k);
}

constexpr const char* kSinkClass = "ZqWebFetchSink";
constexpr UINT kFetchedMessage = WM_USER + 1;  // lParam: a heap std::shared_ptr<Navigation>
constexpr size_t kMaxResources = 64;            // style sheets and images fetched with a page

// `set` lists the characters to strip from both ends. Text made up of nothing else gives an empty
// string, tested through `a` because the subtraction would be meaningless then.
std::string Trimmed(const std::string& s, const char* set = " \t\r\n") {
    size_t a = s.find_first_not_of(set), b = s.find_last_not_of(set);
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Absolute links in the order they first appear, each once: the set holds their places in
// the list (each link is kept once, and a look-up costs the same however many there are).
class PageLinkList {
public:
    // expected: about how many links there will be, so that the set is mostly made once.
    PageLinkList(std::vector<std::string>* out, size_t expected)
        : out_(out), seen_(std::min<size_t>(expected, 65536), LinkHash{out}, SameLink{out}) {
        // Links already in the list count as seen, so a later add() of one of them changes
        // nothing.
        for (size_t i = 0; i < out->size(); ++i) seen_.insert(i);
    }
    // The link is appended before the look-up because the set holds indexes, and its hash and
    // comparison read the text through the list. A duplicate is taken off again. Nobody else may
    // remove or reorder entries while this object lives, or the stored indexes would point to
    // other links.
    void add(std::string url) {
        if (url.empty()) return;
        out_->push_back(std::move(url));
        if (!seen_.insert(out_->size() - 1).second) out_->pop_back();
    }

private:
    struct LinkHash {
        const std::vector<std::string>* links;
        size_t operator()(size_t i) const { return std::hash<std::string>()((*links)[i]); }
    };
    struct SameLink {
        const std::vector<std::string>* links;
        bool operator()(size_t a, size_t b) const { return (*links)[a] == (*links)[b]; }
    };
    std::vector<std::string>* out_;
    std::unordered_set<size_t, LinkHash, SameLink> seen_;
};

// Entities are decoded before trimming and testing, so "a.css?x=1&amp;y=2" is resolved as
// "a.css?x=1&y=2". Fragments and data: links are dropped because there is nothing to fetch for
// them.
void AddLink(PageLinkList& out, const std::string& base, const std::string& ref) {
    std::string r = Trimmed(Unescape(ref));
    if (r.empty() || r[0] == '#' || WebbrowserLower(r).rfind("data:", 0) == 0) return;
    out.add(plat::web::ResolveUrl(base, r));
}

// @import "x", @import url(x) and url(x) of a style text, against base.
void CssLinks(PageLinkList& out, const std::string& base, const std::string& css) {
    const std::string l = WebbrowserLower(css);
    // Handles the quoted form; an @import with url(...) is left to the second loop. All quoted
    // imports of a text therefore come before its url() links in the list.
    for (size_t i = l.find("@import"); i != std::string::npos; i = l.find("@import", i + 7)) {
        size_t k = l.find_first_not_of(" \t\r\n", i + 7);
        if (k == std::string::npos) break;
        if (css[k] == '"' || css[k] == '\'') {
            size_t e = css.find(css[k], k + 1);
            if (e != std::string::npos) AddLink(out, base, css.substr(k + 1, e - k - 1));
        }
    }
    for (size_t i = l.find("url("); i != std::string::npos; i = l.find("url(", i + 4)) {
        size_t e = css.find(')', i + 4);
        if (e == std::string::npos) break;
        // Quotes are stripped along with blanks: for url("a.png") the closing bracket is at offset
        // 11, the 7 characters from offset 4 are "a.png" with its quotes, and a.png remains.
        AddLink(out, base, Trimmed(css.substr(i + 4, e - i - 4), " \t\r\n\"'"));
    }
}

}  // namespace

bool IsNetworkUrl(const std::string& url) {
    const std::string l = WebbrowserLower(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

std::vector<std::string> PageResourceLinks(const std::string& pageUrl, const std::string& html) {
    std::vector<std::string> links;
    // Writes straight into `links`. The number of "<" is an upper estimate of the tags and serves
    // as the size hint for the set.
    PageLinkList out(&links, static_cast<size_t>(std::count(html.begin(), html.end(), '<')));
    std::string base = pageUrl;
    const std::string lower = WebbrowserLower(html);
    for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
        // Skips comments whole, so that tags inside them yield no links. One that is never closed
        // ends the scan.
        if (html.compare(i, 4, "<!--") == 0) {
            size_t e = html.find("-->", i);
            if (e == std::string::npos) break;
            i = e;
            continue;
        }
        size_t gt = html.find('>', i);
        if (gt == std::string::npos) break;
        const std::string tag = html.substr(i + 1, gt - i - 1);
        const std::string name = WebbrowserLower(tag.substr(0, tag.find_first_of(" \t\r\n/>")));
        if (name == "base") {
            std::string href = Trimmed(Unescape(Attr(tag, "href")));
            // Applies to the links that follow it; those already collected keep the address they
            // were resolved with. The href itself is resolved against the page's address, not an
            // earlier base.
            if (!href.empty()) base = plat::web::ResolveUrl(pageUrl, href);
        } else if (name == "link") {
            if (WebbrowserLower(Attr(tag, "rel")).find("stylesheet") != std::string::npos) AddLink(out, base, Attr(tag, "href"));
        } else if (name == "img") {
            AddLink(out, base, Attr(tag, "src"));
        } else if (name == "style") {
            // The content runs to the closing tag, or to the end of the page if there is none.
            // Scanning resumes after "</style", so a "<" within the style text is not taken for a
            // tag.
            size_t e = lower.find("</style", gt);
            CssLinks(out, base, html.substr(gt + 1, (e == std::string::npos ? html.size() : e) - gt - 1));
            if (e == std::string::npos) break;
            i = e;
            continue;
        }
        // Looked up on every tag that gets here, whatever its name, as is the style attribute
        // below.
        const std::string background = Attr(tag, "background");
        if (!background.empty()) AddLink(out, base, background);
        const std::string style = Attr(tag, "style");
        if (!style.empty()) CssLinks(out, base, style);
        i = gt;
    }
    return links;
}

// Relative links in a style sheet count from the sheet's own address, not from the page that uses
// it, so callers pass the sheet's address.
std::vector<std::string> StyleSheetLinks(const std::string& cssUrl, const std::string& css) {
    std::vector<std::string> links;
    PageLinkList out(&links, 16);
    CssLinks(out, cssUrl, css);
    return links;
}

// ---- the recording engine ------------------------------------------------------------------

void RecordingWebEngine::load(const WebPage& page) {
    // Each loaded page is kept in pages_, while items_ describes just the latest one.
    pages_.push_back(page);
    items_.clear();
    const std::string& t = page.text;
    std::string href;
    size_t i = 0;
    // Turns the text between two tags into one item, unless it is blank. It reads `href` by
    // reference, so the item gets the link open at that moment: "Go <a href=x>here</a> now" makes
    // three items, and the middle one has a link.
    auto flush = [&](size_t a, size_t b) {
        std::string s = Unescape(t.substr(a, b - a));
        size_t x = s.find_first_not_of(" \t\r\n"), y = s.find_last_not_of(" \t\r\n");
        if (x == std::string::npos) return;
        items_.push_back({s.substr(x, y - x + 1), href, {}});
    };
    while (i < t.size()) {
        size_t lt = t.find('<', i);
        if (lt == std::string::npos) {
            flush(i, t.size());
            break;
        }
        // Text before the tag is stored before the tag is examined; otherwise it would get the
        // link state that the tag sets.
        flush(i, lt);
        size_t gt = t.find('>', lt);
        if (gt == std::string::npos) break;
        std::string tag = t.substr(lt + 1, gt - lt - 1);
        std::string name = WebbrowserLower(tag.substr(0, tag.find_first_of(" \t/>")));
        // A comment may contain ">", so its end is searched for separately instead of using `gt`.
        if (tag.rfind("!--", 0) == 0) {
            size_t end = t.find("-->", lt);
            i = end == std::string::npos ? t.size() : end + 3;
            continue;
        }
        if (name == "script" || name == "style" || name == "title") {
            size_t end = WebbrowserLower(t).find("</" + name, gt);
            i = end == std::string::npos ? t.size() : t.find('>', end) + 1;
            continue;
        }
        if (name == "a") href = plat::web::ResolveUrl(page.url, Attr(tag, "href"));
        // Compares the whole tag, because `name` is empty for a closing tag: the slash comes first
        // and ends the name there.
        if (WebbrowserLower(tag) == "/a") href.clear();
        i = gt + 1;
    }
}

// Draws one item per line and records where each one landed. linkAt() depends on these rectangles:
// after load() they are empty, so no link can be hit until the page has been painted.
void RecordingWebEngine::paint(HDC dc, const RECT& client) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
    int y = client.top + 2;
    for (auto& it : items_) {
        SetTextColor(dc, it.href.empty() ? RGB(0, 0, 0) : RGB(0, 0, 255));
        TextOutA(dc, client.left + 4, y, it.text.c_str(), static_cast<int>(it.text.size()));
        SIZE sz{};
        GetTextExtentPoint32A(dc, it.text.c_str(), static_cast<int>(it.text.size()), &sz);
        it.rect = {client.left + 4, y, client.left + 4 + sz.cx, y + kLineHeight};
        y += kLineHeight;
    }
}

// The width does not matter, as lines are never wrapped. The 2 is the same top margin that
// paintBand starts from.
int RecordingWebEngine::documentHeight(int) { return 2 + static_cast<int>(items_.size()) * kLineHeight; }

void RecordingWebEngine::paintBand(HDC dc, int width, int top, int height) {
    RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
    // Document coordinates shifted to the band: with top = 100 the first item is at y = -98. A
    // line that straddles two bands is drawn in both, cut off at the edge each time. Item
    // rectangles are left alone, so printing does not disturb linkAt().
    int y = 2 - top;
    for (const auto& it : items_) {
        if (y + kLineHeight > 0 && y < height) {
            SetTextColor(dc, it.href.empty() ? RGB(0, 0, 0) : RGB(0, 0, 255));
            TextOutA(dc, 4, y, it.text.c_str(), static_cast<int>(it.text.size()));
        }
        y += kLineHeight;
    }
}

String RecordingWebEngine::linkAt(POINT pt) const {
    for (const auto& it : items_)
        if (!it.href.empty() && PtInRect(&it.rect, pt)) return it.href;
    return "";
}

// ---- the browser -----------------------------------------------------------------------------

TCppWebBrowser::TCppWebBrowser(TComponent* AOwner) : TWinControl(AOwner), engine_(MakeLitehtmlEngine()) {
    width_ = 300;
    height_ = 150;
}

// One navigation over http(s): the worker thread fills the answer; the browser that started
// it (GUI thread only) takes it, unless it went or started another one meanwhile.
struct TCppWebBrowser::Navigation {
    TCppWebBrowser* owner = nullptr;  // GUI thread only
    String target;
    bool addHistory = false;
    // Guards result and resources, which the worker writes and SinkProc takes. The target and the
    // history flag are set before the worker starts and are not changed afterwards.
    std::mutex mu;
    plat::web::FetchResult result;
    std::shared_ptr<const WebResources> resources;
};

namespace {

// The page's style sheets and images over http(s) that its net policy allows, at most
// kMaxResources, the style sheets' own imports and images included.
std::shared_ptr<const WebResources> FetchResources(const plat::web::FetchResult& page) {
    auto out = std::make_shared<WebResources>();
    // A page that failed to load gives an empty set, not a null pointer.
    if (!page.ok) return out;
    std::vector<std::string> links = PageResourceLinks(page.url, page.body);
    // `links` is also the work queue: addresses found in style sheets are appended to it while the
    // loop below runs, and the list keeps those already queued from being added twice.
    PageLinkList all(&links, links.size() + 16);
    for (size_t i = 0; i < links.size() && out->size() < kMaxResources; ++i) {
        // Has to be a copy, since adding links from a style sheet can reallocate the vector while
        // the address is still needed as the key.
        const std::string u = links[i];
        // Links skipped here do not count towards kMaxResources. Failed fetches do, as their
        // result is stored too.
        if (out->count(u) || !IsNetworkUrl(u) || !plat::web::ResourceAllowed(page.url, u)) continue;
        plat::web::FetchResult r = plat::web::Fetch({u});
        const std::string type = WebbrowserLower(r.contentType);
        if (r.ok && (type.find("css") != std::string::npos || WebbrowserLower(u).find(".css") != std::string::npos))
            for (std::string& more : StyleSheetLinks(r.url.empty() ? u : r.url, r.body)) all.add(std::move(more));
        (*out)[u] = std::move(r);
    }
    return out;
}

std::atomic<int> g_fetchesRunning{0};

// The message-only window of the calling thread that takes the workers' answers.
HWND FetchSink(WNDPROC proc) {
    // One window per thread, because a window's messages are delivered to the thread that created
    // it.
    static thread_local HWND sink = nullptr;
    if (sink && IsWindow(sink)) return sink;
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = kSinkClass;
        RegisterClassA(&wc);
        registered = true;
    }
    sink = CreateWindowExA(0, kSinkClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return sink;
}

}  // namespace

// A fetch is counted before its thread starts and until its answer has been posted. Zero therefore
// means that no worker is still fetching, but an answer may still wait in the message queue.
int TCppWebBrowser::FetchesRunning() { return g_fetchesRunning.load(); }

LRESULT CALLBACK TCppWebBrowser::SinkProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != kFetchedMessage) return DefWindowProcA(h, msg, wp, lp);
    // Takes over the heap pointer that the worker posted, so it is freed on every way out,
    // including for an answer nobody wants any more.
    std::unique_ptr<std::shared_ptr<Navigation>> box(reinterpret_cast<std::shared_ptr<Navigation>*>(lp));
    if (!box) return 0;
    std::shared_ptr<Navigation> nav = *box;
    TCppWebBrowser* owner = nav->owner;
    // Drops a late answer: the owner is null once the browser has been destroyed or has moved on
    // to another address.
    if (!owner || owner->pending_ != nav) return 0;
    owner->pending_.reset();
    nav->owner = nullptr;
    plat::web::FetchResult r;
    std::shared_ptr<const WebResources> resources;
    {
        std::lock_guard<std::mutex> lock(nav->mu);
        r = std::move(nav->result);
        resources = std::move(nav->resources);
    }
    owner->fetched(nav->target, r, std::move(resources), nav->addHistory);
    return 0;
}

// Does not wait for a running worker; it cuts the link to it, so SinkProc discards the answer. The
// view's user data is cleared before the window is destroyed, so messages sent during destruction
// go to the default procedure and not to a half-destroyed object.
TCppWebBrowser::~TCppWebBrowser() {
    if (pending_) pending_->owner = nullptr;
    if (view_ && IsWindow(view_)) {
        SetWindowLongPtrA(view_, GWLP_USERDATA, 0);
        DestroyWindow(view_);
    }
}

// Null is ignored and the current engine stays. A new engine is not given the page on display; it
// gets its first page with the next show().
void TCppWebBrowser::SetEngine(std::unique_ptr<IWebEngine> engine) {
    if (engine) engine_ = std::move(engine);
}

void TCppWebBrowser::CreateWindowDone() {
    TWinControl::CreateWindowDone();
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ViewProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kViewClass;
        RegisterClassA(&wc);
        registered = true;
    }
    RECT rc;
    GetClientRect(Handle(), &rc);
    view_ = CreateWindowExA(0, kViewClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, rc.right, rc.bottom, Handle(),
                            nullptr, nullptr, nullptr);
    // Until this is set ViewProc finds no object and passes messages on, which covers those sent
    // while the window is being created.
    SetWindowLongPtrA(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void TCppWebBrowser::Resize() {
    TWinControl::Resize();
    if (view_ && HandleAllocated()) {
        RECT rc;
        GetClientRect(Handle(), &rc);
        MoveWindow(view_, 0, 0, rc.right, rc.bottom, TRUE);
    }
}

void TCppWebBrowser::SetFocus() {
    TWinControl::SetFocus();
    if (view_) ::win::SetFocus(view_);
}

LRESULT CALLBACK TCppWebBrowser::ViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TCppWebBrowser*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (self) {
        switch (msg) {
            // Reports the background as erased to avoid flicker. An engine's paint() therefore has
            // to fill the whole client area itself.
            case WM_ERASEBKGND: return 1;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(h, &ps);
                RECT rc;
                GetClientRect(h, &rc);
                self->engine_->paint(dc, rc);
                EndPaint(h, &ps);
                return 0;
            }
            case WM_LBUTTONDOWN: {
                // The casts keep the sign: a coordinate word of 0xFFFF is -1, not 65535.
                POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
                String href = self->engine_->linkAt(p);
                if (WebbrowserLower(href).rfind(kOpenOutside, 0) == 0) {
                    // Only the browser's own page for a refused address offers it, and it
                    // opens the address the browser kept; a page's link of this form does
                    // nothing.
                    self->openOutside();
                    return 0;
                }
                if (!href.empty()) self->Navigate(href);
                return 0;
            }
            default: break;
        }
    }
    return DefWindowProcA(h, msg, wp, lp);
}

void TCppWebBrowser::openOutside() {
    // fetched() fills this for a refused address and clears it for every other outcome.
    if (outside_.empty()) return;
    const std::string l = WebbrowserLower(outside_);
    // The system's browser or mail program, never a local program or file.
    if (l.rfind("http://", 0) != 0 && l.rfind("https://", 0) != 0 && l.rfind("mailto:", 0) != 0) return;
    ShellExecuteA(nullptr, "open", outside_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Also works before the view exists: the engine keeps the page and the first WM_PAINT draws it.
void TCppWebBrowser::show(const WebPage& page) {
    engine_->load(page);
    if (view_) InvalidateRect(view_, nullptr, TRUE);
}

// Common path of all navigation. An empty or blank address and any address not on http(s) finish
// before the call returns; for http(s) it returns at once and SinkProc later calls fetched().
void TCppWebBrowser::go(const String& url, const std::string& method, const std::string& body,
                        const std::vector<std::string>& headers, bool addHistory) {
    String target = url;
    // Save As has nothing to write until the new page has arrived.
    fetched_.clear();
    // The old worker is not stopped. With its owner gone, its answer is ignored when it comes in.
    if (pending_) {
        pending_->owner = nullptr;
        pending_.reset();
    }
    plat::web::FetchResult r;
    if (WebbrowserLower(target) == "about:blank" || target.empty()) {
        r.ok = true;
        r.url = "about:blank";
        fetched("about:blank", r, nullptr, addHistory);
        return;
    }
    plat::web::FetchRequest req{target, method, body, headers};
    if (!IsNetworkUrl(target)) {
        r = plat::web::Fetch(req);
        fetched(target, r, nullptr, addHistory);
        return;
    }
    // Over the network: the worker fetches while the message loop goes on; the address is
    // the new one from now on.
    auto nav = std::make_shared<Navigation>();
    nav->owner = this;
    nav->target = target;
    nav->addHistory = addHistory;
    pending_ = nav;
    location_ = target;
    // Must be called here and not in the worker, since the window has to belong to the thread that
    // runs the message loop.
    HWND sink = FetchSink(SinkProc);
    ++g_fetchesRunning;
    // The thread holds the shared Navigation and not `this`, so the browser may be destroyed while
    // the fetch runs.
    std::thread([nav, req, sink]() mutable {
        plat::web::FetchResult got = plat::web::Fetch(req);
        // A posted form can carry a password: its copy goes as soon as it is sent.
        explicit_bzero(req.body.data(), req.body.size());
        std::shared_ptr<const WebResources> resources = FetchResources(got);
        {
            std::lock_guard<std::mutex> lock(nav->mu);
            nav->result = std::move(got);
            nav->resources = std::move(resources);
        }
        // A message can carry just a plain pointer, so the shared pointer travels on the heap.
        // SinkProc owns it once it is posted; if posting fails it is deleted here.
        auto* box = new std::shared_ptr<Navigation>(nav);
        if (!PostMessageA(sink, kFetchedMessage, 0, reinterpret_cast<LPARAM>(box))) delete box;
        --g_fetchesRunning;
    }).detach();
}

void TCppWebBrowser::fetched(const String& target, const plat::web::FetchResult& r,
                             std::shared_ptr<const WebResources> resources, bool addHistory) {
    WebPage page;
    outside_.clear();
    if (target == "about:blank" && r.url == "about:blank") {
        page.url = "about:blank";
    } else {
        // Prefers the address the fetcher reports over the one asked for. It becomes the location,
        // the history entry and the base for links.
        page.url = r.url.empty() ? target : r.url;
        if (r.refused) {
            page.error = true;
            page.text = "<html><body><p>此网页不在允许访问的范围内：" + Escape(target) + "</p><p><a href=\"" +
                        std::string(kOpenOutside) + "\">用系统浏览器打开</a></p></body></html>";
            outside_ = target;
        } else if (!r.ok) {
            page.error = true;
            page.text = "<html><body><p>无法显示该网页</p><p>" + Escape(r.error) + "</p></body></html>";
        } else {
            // The bytes as received are kept for Save As, while the engine gets text converted
            // from UTF-8 to GBK. Error pages leave fetched_ empty and so cannot be saved.
            fetched_ = r.body;
            page.text = r.charset == "UTF-8" ? Utf8ToGbk(r.body) : r.body;
            page.resources = std::move(resources);
        }
    }
    location_ = page.url;
    if (addHistory) {
        // A new page replaces the forward entries. With A, B, C and current_ at 1, opening D cuts
        // the list to A, B, then appends D and sets current_ to 2. Error pages are entered as
        // well.
        if (current_ + 1 < static_cast<int>(history_.size())) history_.resize(static_cast<size_t>(current_ + 1));
        history_.push_back({page.url});
        current_ = static_cast<int>(history_.size()) - 1;
    }
    show(page);
}

void TCppWebBrowser::Navigate(const String& url, const Variant& flags, const Variant& target, const Variant& postData,
                              const Variant& headers) {
    Navigate2(url, flags, target, postData, headers);
}

void TCppWebBrowser::Navigate2(const String& url, const Variant& flags, const Variant&, const Variant& postData,
                               const Variant& headers) {
    std::vector<std::string> lines;
    const std::string& h = headers.AsString();
    // Splits the headers at CRLF and leaves out blank lines; the last one needs no line end. "A:
    // 1\r\nB: 2\r\n" gives two lines.
    for (size_t a = 0; a < h.size();) {
        size_t e = h.find("\r\n", a);
        std::string line = h.substr(a, e == std::string::npos ? std::string::npos : e - a);
        if (!line.empty()) lines.push_back(line);
        if (e == std::string::npos) break;
        a = e + 2;
    }
    // A byte array makes this a POST even when it is empty, a string just when it has content.
    bool post = postData.kind() == Variant::vtBytes || (postData.kind() == Variant::vtString && !postData.AsString().empty());
    go(url, post ? "POST" : "GET", postData.AsString(), lines, !(flags.AsInt() & navNoHistory));
}

void TCppWebBrowser::GoBack() {
    if (current_ <= 0) return;
    // The position moves at once, before the page has arrived, so two quick calls go back two
    // entries. History is not written, as that would cut off the forward entries. A page first
    // reached by POST is requested again with GET.
    --current_;
    go(history_[static_cast<size_t>(current_)].url, "GET", "", {}, false);
}

void TCppWebBrowser::GoForward() {
    if (current_ + 1 >= static_cast<int>(history_.size())) return;
    ++current_;
    go(history_[static_cast<size_t>(current_)].url, "GET", "", {}, false);
}

namespace {

constexpr int kWebCssDpi = 96;

// The page on the printer: laid out as wide as the printable width (in CSS pixels), drawn
// band by band into a bitmap and stretched onto each page.
void PrintWebPage(IWebEngine& engine, const String& title) {
    TPrinter* printer = Printer();
    printer->Title = title;
    printer->BeginDoc();
    HDC dc = printer->Handle();
    // At least 1, since the sizes below are divided by it. Half of it gives a margin of half an
    // inch.
    const int dpi = std::max(1, GetDeviceCaps(dc, LOGPIXELSX));
    const int margin = dpi / 2;
    // Printer pixels to CSS pixels: at 600 dpi a page 4800 wide has margins of 300, and 4200 * 96
    // / 600 gives 672. StretchBlt below reverses this, 672 * 600 / 96 = 4200.
    const int cssW = std::max(1, (printer->PageWidth() - 2 * margin) * kWebCssDpi / dpi);
    const int cssH = std::max(1, (printer->PageHeight() - 2 * margin) * kWebCssDpi / dpi);
    // At least 1, so an empty document still prints one page.
    const int total = std::max(1, engine.documentHeight(cssW));
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(cssW, cssH, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    // One band per page: a total of 2000 with cssH 912 starts bands at 0, 912 and 1824, so three
    // pages. NewPage is skipped for the first, which BeginDoc has already opened.
    for (int top = 0, page = 0; top < total; top += cssH, ++page) {
        if (page > 0) printer->NewPage();
        engine.paintBand(mem, cssW, top, cssH);
        StretchBlt(dc, margin, margin, cssW * dpi / kWebCssDpi, cssH * dpi / kWebCssDpi, mem, 0, 0, cssW, cssH, SRCCOPY);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    printer->EndDoc();
}

}  // namespace

void TCppWebBrowser::ExecWB(int cmd, int option, const Variant& in, Variant*) {
    if (cmd == OLECMDID_PRINT) {
        if (!engine_ || location_.empty()) return;
        if (option != OLECMDEXECOPT_DONTPROMPTUSER) {
            TPrintDialog dlg(nullptr);
            if (!dlg.Execute()) return;
        }
        PrintWebPage(*engine_, location_);
        if (view_) InvalidateRect(view_, nullptr, TRUE);  // laid out again at the view's width
        return;
    }
    // Nothing is saved while a page is loading, or for about:blank and error pages, because
    // fetched_ is empty then.
    if (cmd != OLECMDID_SAVEAS || fetched_.empty()) return;
    String path;
    // Saving without a prompt needs a path in `in`; without one the user is asked despite the
    // option.
    if (option == OLECMDEXECOPT_DONTPROMPTUSER && in.kind() == Variant::vtString && !in.AsString().empty()) {
        path = in.AsString();
    } else {
        String name = location_.substr(location_.find_last_of("/\\") + 1);
        name = name.substr(0, name.find_first_of("?#"));
        if (name.empty()) name = "page.htm";
        if (OnSaveAsPrompt) {
            path = OnSaveAsPrompt(name);
        } else {
            TSaveDialog dlg(nullptr);
            dlg.Title = "保存网页";
            dlg.Filter = "网页(*.htm;*.html)|*.htm;*.html|文本文件(*.txt)|*.txt|所有文件(*.*)|*.*";
            dlg.DefaultExt = "htm";
            dlg.FileName = name;
            dlg.Options << ofOverwritePrompt << ofPathMustExist;
            if (dlg.Execute()) path = dlg.FileName;
        }
    }
    // The path is empty when the user cancelled, and then nothing is written.
    if (!path.empty()) plat::AtomicWriteFile(path.c_str(), fetched_);
}

}  // namespace vcl
