// TCppWebBrowser: a panel with an inner view window, a page engine that lays out and draws
// the fetched page, navigation history, LocationURL and Save As of the fetched bytes. The
// engine is an interface: the recording engine (tests) draws each text of the page on a
// line of its own and knows where its links are.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/web_fetch.h"
#include "vcl/controls.h"

namespace vcl {

// The small Variant of Navigate2: empty, a number, a text or a byte array.
class Variant {
public:
    enum Kind { vtEmpty, vtInt, vtString, vtBytes };
    Variant() = default;
    Variant(int v) : kind_(vtInt), int_(v) {}  // NOLINT: the VCL converts implicitly
    Variant(const char* s) : kind_(vtString), str_(s ? s : "") {}  // NOLINT
    Variant(const String& s) : kind_(vtString), str_(s) {}  // NOLINT
    static Variant ByteArray(const void* data, size_t size) {
        Variant v;
        v.kind_ = vtBytes;
        v.str_.assign(static_cast<const char*>(data), size);
        return v;
    }
    Kind kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == vtEmpty; }
    int AsInt() const { return kind_ == vtInt ? int_ : 0; }
    // The text, or the bytes of a byte array.
    const std::string& AsString() const { return str_; }

private:
    Kind kind_ = vtEmpty;
    int int_ = 0;
    std::string str_;
};

constexpr int navNoHistory = 2;
constexpr int navNoReadFromCache = 4;
constexpr int navNoWriteToCache = 8;
constexpr int OLECMDID_SAVEAS = 4;
constexpr int OLECMDID_PRINT = 6;
constexpr int OLECMDEXECOPT_DODEFAULT = 0;
constexpr int OLECMDEXECOPT_PROMPTUSER = 1;
constexpr int OLECMDEXECOPT_DONTPROMPTUSER = 2;

// The style sheets and images of an http(s) page, fetched with it off the GUI thread, by
// their absolute URL.
using WebResources = std::map<std::string, plat::web::FetchResult>;

// A page as the engine gets it: the body converted to GBK.
struct WebPage {
    String url;
    String text;          // GBK
    bool error = false;   // an error page made by the browser
    // What the page links to over http(s), fetched with it; the engine reads no other
    // network resource (a local page's own files it reads itself).
    std::shared_ptr<const WebResources> resources;
};

// http:// and https:// addresses (any case): fetched off the GUI thread.
bool IsNetworkUrl(const std::string& url);
// The links of a page to style sheets and images (link rel=stylesheet, img src, @import and
// url() in its style blocks and attributes), absolute against the page's URL or its base.
std::vector<std::string> PageResourceLinks(const std::string& pageUrl, const std::string& html);
// The same for a style sheet at cssUrl: its @import and url() references.
std::vector<std::string> StyleSheetLinks(const std::string& cssUrl, const std::string& css);

class IWebEngine {
public:
    virtual ~IWebEngine() = default;
    virtual void load(const WebPage& page) = 0;
    virtual void paint(win::HDC dc, const win::RECT& client) = 0;
    // The absolute link under a client point, or "".
    virtual String linkAt(win::POINT pt) const = 0;
    // Printing: the height of the page laid out width pixels wide, and the band of it from
    // top down (height pixels) drawn at (0, 0) of dc. The view lays itself out again when
    // it is painted next. An engine without them prints one blank page.
    virtual int documentHeight(int /*width*/) { return 0; }
    virtual void paintBand(win::HDC /*dc*/, int /*width*/, int /*top*/, int /*height*/) {}
};

// Draws every text of the page (tags dropped, scripts and styles skipped) on a line of its
// own from the top, links in blue; records the pages it was given.
class RecordingWebEngine final : public IWebEngine {
public:
    void load(const WebPage& page) override;
    void paint(win::HDC dc, const win::RECT& client) override;
    String linkAt(win::POINT pt) const override;
    int documentHeight(int width) override;
    void paintBand(win::HDC dc, int width, int top, int height) override;
    const std::vector<WebPage>& pages() const { return pages_; }
    static constexpr int kLineHeight = 18;

private:
    struct Item {
        String text, href;
        win::RECT rect{};
    };
    std::vector<WebPage> pages_;
    std::vector<Item> items_;
};

// The product's engine: litehtml layout drawn through the GDI.
std::unique_ptr<IWebEngine> MakeLitehtmlEngine();

class TCppWebBrowser : public TWinControl {
public:
    explicit TCppWebBrowser(TComponent* AOwner);
    ~TCppWebBrowser() override;
    const char* ClassName() const override { return "TCppWebBrowser"; }

    void Navigate(const String& url, const Variant& flags = Variant(), const Variant& targetFrame = Variant(),
                  const Variant& postData = Variant(), const Variant& headers = Variant());
    void Navigate2(const String& url, const Variant& flags = Variant(), const Variant& targetFrame = Variant(),
                   const Variant& postData = Variant(), const Variant& headers = Variant());
    void GoBack();
    void GoForward();
    // Pages over http(s) are fetched on a worker thread with their style sheets and images,
    // and shown when the answer comes back through the message loop; local files and
    // about:blank are shown at once. A navigation started later replaces one still running.
    bool Busy() const { return pending_ != nullptr; }
    // Worker threads of navigations still fetching or posting their answer, of all browsers.
    static int FetchesRunning();
    String LocationURL() const { return location_; }
    // OLECMDID_SAVEAS writes the fetched bytes of the page. With OLECMDEXECOPT_DONTPROMPTUSER
    // and a file name in `in` it writes there; otherwise it asks OnSaveAsPrompt when set, else
    // shows the save dialog ("保存网页", the page's name preset, overwrite prompt).
    // OLECMDID_PRINT prints the page through Printer() (after the print dialog unless
    // OLECMDEXECOPT_DONTPROMPTUSER): laid out as wide as the page within half-inch margins,
    // at 96 pixels an inch scaled to the printer's, cut into as many pages as it takes.
    void ExecWB(int cmd, int option, const Variant& in = Variant(), Variant* out = nullptr);
    void SetFocus() override;

    // The engine (the browser owns it); the litehtml one until replaced.
    void SetEngine(std::unique_ptr<IWebEngine> engine);
    IWebEngine* Engine() const { return engine_.get(); }
    // Replaces Save As's dialog when set: the DOS path to write, "" to cancel.
    std::function<String(const String& suggestedName)> OnSaveAsPrompt;
    // The view window inside the panel (IsChild of Handle()).
    win::HWND ViewHandle() const { return view_; }
    // What the last navigation fetched (empty for error pages).
    const std::string& FetchedBytes() const { return fetched_; }

protected:
    void CreateWindowDone() override;
    void Resize() override;

private:
    struct Entry {
        String url;
    };
    struct Navigation;
    void go(const String& url, const std::string& method, const std::string& body,
            const std::vector<std::string>& headers, bool addHistory);
    void fetched(const String& target, const plat::web::FetchResult& r, std::shared_ptr<const WebResources> resources,
                 bool addHistory);
    static win::LRESULT CALLBACK SinkProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);
    void show(const WebPage& page);
    // The refused address of the page shown, opened in the system's browser.
    void openOutside();
    static win::LRESULT CALLBACK ViewProc(win::HWND, win::UINT, win::WPARAM, win::LPARAM);

    std::unique_ptr<IWebEngine> engine_;
    win::HWND view_ = nullptr;
    std::vector<Entry> history_;
    int current_ = -1;
    String location_;
    std::string fetched_;
    // The address refused by the net policy while its page is shown, "" otherwise.
    String outside_;
    std::shared_ptr<Navigation> pending_;
};

}  // namespace vcl
