// TCppWebBrowser: navigation over the fetcher, history, error pages, Save As, and the
// recording engine.
#include "vcl/webbrowser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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

constexpr const char* kViewClass = "Internet Explorer_Server";
constexpr const char* kOpenOutside = "zq-open-outside:";

std::string WebbrowserLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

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

std::string Attr(const std::string& tag, const char* name) {
    std::string l = WebbrowserLower(tag);
    std::string key = std::string(name) + "=";
    size_t k = l.find(key);
    if (k == std::string::npos) return "";
    k += key.size();
    if (k < tag.size() && (tag[k] == '"' || tag[k] == '\'')) {
        char q = tag[k];
        size_t e = tag.find(q, k + 1);
        return tag.substr(k + 1, e == std::string::npos ? std::string::npos : e - k - 1);
    }
    size_t e = tag.find_first_of(" \t>", k);
    return tag.substr(k, e == std::string::npos ? std::string::npos : e - k);
}

}  // namespace

// ---- the recording engine ------------------------------------------------------------------

void RecordingWebEngine::load(const WebPage& page) {
    pages_.push_back(page);
    items_.clear();
    const std::string& t = page.text;
    std::string href;
    size_t i = 0;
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
        flush(i, lt);
        size_t gt = t.find('>', lt);
        if (gt == std::string::npos) break;
        std::string tag = t.substr(lt + 1, gt - lt - 1);
        std::string name = WebbrowserLower(tag.substr(0, tag.find_first_of(" \t/>")));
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
        if (WebbrowserLower(tag) == "/a") href.clear();
        i = gt + 1;
    }
}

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

int RecordingWebEngine::documentHeight(int) { return 2 + static_cast<int>(items_.size()) * kLineHeight; }

void RecordingWebEngine::paintBand(HDC dc, int width, int top, int height) {
    RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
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

TCppWebBrowser::~TCppWebBrowser() {
    if (view_ && IsWindow(view_)) {
        SetWindowLongPtrA(view_, GWLP_USERDATA, 0);
        DestroyWindow(view_);
    }
}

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
                POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
                String href = self->engine_->linkAt(p);
                if (href.rfind(kOpenOutside, 0) == 0) {
                    ShellExecuteA(nullptr, "open", href.c_str() + std::strlen(kOpenOutside), nullptr, nullptr, SW_SHOWNORMAL);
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

void TCppWebBrowser::show(const WebPage& page) {
    engine_->load(page);
    if (view_) InvalidateRect(view_, nullptr, TRUE);
}

void TCppWebBrowser::go(const String& url, const std::string& method, const std::string& body,
                        const std::vector<std::string>& headers, bool addHistory) {
    String target = url;
    WebPage page;
    fetched_.clear();
    if (WebbrowserLower(target) == "about:blank" || target.empty()) {
        page.url = "about:blank";
    } else {
        plat::web::FetchRequest req{target, method, body, headers};
        auto r = plat::web::Fetch(req);
        page.url = r.url.empty() ? target : r.url;
        if (r.refused) {
            page.error = true;
            page.text = "<html><body><p>此网页不在允许访问的范围内：" + Escape(target) + "</p><p><a href=\"" +
                        std::string(kOpenOutside) + Escape(target) + "\">用系统浏览器打开</a></p></body></html>";
        } else if (!r.ok) {
            page.error = true;
            page.text = "<html><body><p>无法显示该网页</p><p>" + Escape(r.error) + "</p></body></html>";
        } else {
            fetched_ = r.body;
            page.text = r.charset == "UTF-8" ? Utf8ToGbk(r.body) : r.body;
        }
    }
    location_ = page.url;
    if (addHistory) {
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
    for (size_t a = 0; a < h.size();) {
        size_t e = h.find("\r\n", a);
        std::string line = h.substr(a, e == std::string::npos ? std::string::npos : e - a);
        if (!line.empty()) lines.push_back(line);
        if (e == std::string::npos) break;
        a = e + 2;
    }
    bool post = postData.kind() == Variant::vtBytes || (postData.kind() == Variant::vtString && !postData.AsString().empty());
    go(url, post ? "POST" : "GET", postData.AsString(), lines, !(flags.AsInt() & navNoHistory));
}

void TCppWebBrowser::GoBack() {
    if (current_ <= 0) return;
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
    const int dpi = std::max(1, GetDeviceCaps(dc, LOGPIXELSX));
    const int margin = dpi / 2;
    const int cssW = std::max(1, (printer->PageWidth() - 2 * margin) * kWebCssDpi / dpi);
    const int cssH = std::max(1, (printer->PageHeight() - 2 * margin) * kWebCssDpi / dpi);
    const int total = std::max(1, engine.documentHeight(cssW));
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(cssW, cssH, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    for (int top = 0, page = 0; top < total; top += cssH, ++page) {
        if (page > 0) printer->NewPage();
        engine.paintBand(mem, cssW, top, cssH);
        StretchBlt(dc, margin, margin, cssW * dpi / kWebCssDpi, cssH * dpi / kWebCssDpi, mem, 0, 0, cssW, cssH, SRCCOPY);
    }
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
    if (cmd != OLECMDID_SAVEAS || fetched_.empty()) return;
    String path;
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
    if (!path.empty()) plat::AtomicWriteFile(path.c_str(), fetched_);
}

}  // namespace vcl
