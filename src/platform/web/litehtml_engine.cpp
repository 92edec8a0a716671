// The product's page engine: litehtml lays the page out (CSS2 tables, blocks, images) and
// draws through our GDI. Style sheets come by <link>, images (BMP, PNG, JPEG, GIF) through
// the fetcher, each only when the page may load it; there is no scripting. litehtml works in
// UTF-8, the GDI in GBK: texts are converted at this edge.
#include <litehtml/litehtml.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "plat/gdi_surface.h"
#include "plat/web_nesting.h"
#include "vcl/webbrowser.h"
#include "win/gdi.h"
#include "win/text.h"

using namespace win;

namespace vcl {

namespace {

std::string Convert(const std::string& s, UINT from, UINT to) {
    if (s.empty()) return s;
    int n = MultiByteToWideChar(from, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return std::string();
    std::u16string w(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(from, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    int m = WideCharToMultiByte(to, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(0, m)), '\0');
    if (m > 0) WideCharToMultiByte(to, 0, w.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}
std::string Gbk(const char* utf8) { return Convert(utf8 ? utf8 : "", CP_UTF8, 936); }
// A text of the page for the GDI: the no-break space (&nbsp;), which GBK lacks, as a blank.
std::string GbkText(const char* utf8) {
    std::string s = utf8 ? utf8 : "";
    for (size_t at = s.find("\xC2\xA0"); at != std::string::npos; at = s.find("\xC2\xA0", at)) s.replace(at, 2, " ");
    return Convert(s, CP_UTF8, 936);
}

COLORREF Ref(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// The most tables laid out inside one another. The engine lays out every cell of a table
// several times to find its columns' widths, so each table a table holds multiplies the
// time (16 nested tables took 6 s, with every further one two to four times as long).
constexpr int kMaxNestedTables = 8;

bool TableDisplay(litehtml::style_display d) {
    switch (d) {
        case litehtml::display_table:
        case litehtml::display_inline_table:
        case litehtml::display_table_caption:
        case litehtml::display_table_cell:
        case litehtml::display_table_column:
        case litehtml::display_table_column_group:
        case litehtml::display_table_footer_group:
        case litehtml::display_table_header_group:
        case litehtml::display_table_row:
        case litehtml::display_table_row_group: return true;
        default: return false;
    }
}

// Tables inside more tables than kMaxNestedTables (by their tags, by a style sheet's display
// or by their own style) are laid out as their content: their rows and cells flow inline in the cell that
// holds them, as text does.
void LimitNestedTables(const litehtml::element::ptr& root) {
    std::vector<std::pair<litehtml::element::ptr, int>> open{{root, 0}};
    while (!open.empty()) {
        auto [el, tables] = std::move(open.back());
        open.pop_back();
        const litehtml::style_display d = el->get_display();
        if (d == litehtml::display_table || d == litehtml::display_inline_table) ++tables;
        if (tables > kMaxNestedTables && TableDisplay(d)) {
            // Set as the element's own style, which wins over every sheet's, in place of what
            // that said (its own display would win over an added one, and an added one after a
            // quote it left open would be part of the quote).
            el->set_attr("style", "display: inline !important");
            el->parse_styles(true);
        }
        for (size_t i = 0; i < el->get_children_count(); ++i) open.emplace_back(el->get_child(static_cast<int>(i)), tables);
    }
}

// The elements' default styles.
const char* const kMasterCss = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3,
h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre { display: block }
head, script, style, title, link, meta { display: none }
li { display: list-item }
body { margin: 8px }
p, dl, ul, ol { margin: 1em 0 }
ul, ol { padding-left: 40px }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold }
b, strong, th { font-weight: bold }
i, em { font-style: italic }
u { text-decoration: underline }
center { text-align: center }
a { color: #0000ff; text-decoration: underline }
img { display: inline-block }
br { display: block }
table { display: table; border-spacing: 2px }
thead { display: table-header-group }
tbody { display: table-row-group }
tfoot { display: table-footer-group }
tr { display: table-row }
td, th { display: table-cell; padding: 1px; vertical-align: middle }
table[border] { border-style: outset; border-color: #808080 }
table[border] td, table[border] th { border: 1px inset #808080 }
table[border="0"] td, table[border="0"] th { border-style: none }
caption { display: table-caption; text-align: center }
pre { white-space: pre; font-family: monospace }
)";

class LitehtmlEngine final : public IWebEngine, public litehtml::document_container {
public:
    LitehtmlEngine() { ctx_.load_master_stylesheet(kMasterCss); }
    ~LitehtmlEngine() override {
        doc_.reset();
        if (measure_) DeleteDC(measure_);
    }

    void load(const WebPage& page) override {
        pageUrl_ = page.url;
        baseUrl_ = page.url;
        resources_ = page.resources;
        imported_.clear();
        images_.clear();
        clicked_.clear();
        // Written out again well formed and no deeper than the layout handles: the engine
        // builds and styles its tree recursively, and its style and line look-ups walk from
        // each element up to the root.
        const plat::web::BoundedPage bounded = plat::web::LimitNesting(Convert(page.text, 936, CP_UTF8));
        doc_ = litehtml::document::createFromUTF8(bounded.html.c_str(), this, &ctx_);
        if (doc_ && doc_->root()) LimitNestedTables(doc_->root());
        renderedWidth_ = -1;
    }

    void paint(HDC dc, const RECT& client) override {
        width_ = client.right - client.left;
        height_ = client.bottom - client.top;
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &client, white);
        DeleteObject(white);
        if (!doc_) return;
        if (renderedWidth_ != width_) {
            doc_->render(width_);
            renderedWidth_ = width_;
        }
        litehtml::position clip(client.left, client.top, width_, height_);
        SetBkMode(dc, TRANSPARENT);
        doc_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), client.left, client.top, &clip);
    }

    int documentHeight(int width) override {
        if (!doc_) return 0;
        width_ = width;
        doc_->render(width);
        renderedWidth_ = width;
        return doc_->height();
    }

    void paintBand(HDC dc, int width, int top, int height) override {
        RECT all{0, 0, width, height};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &all, white);
        DeleteObject(white);
        if (!doc_) return;
        width_ = width;
        height_ = height;
        if (renderedWidth_ != width) {
            doc_->render(width);
            renderedWidth_ = width;
        }
        litehtml::position clip(0, 0, width, height);
        SetBkMode(dc, TRANSPARENT);
        doc_->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0, -top, &clip);
    }

    String linkAt(POINT pt) const override {
        if (!doc_) return "";
        clicked_.clear();
        litehtml::position::vector boxes;
        doc_->on_mouse_over(pt.x, pt.y, pt.x, pt.y, boxes);
        doc_->on_lbutton_down(pt.x, pt.y, pt.x, pt.y, boxes);
        doc_->on_lbutton_up(pt.x, pt.y, pt.x, pt.y, boxes);
        return clicked_;
    }

    // ---- litehtml::document_container ----
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override {
        std::string faces = faceName ? faceName : "";
        std::string face = faces.substr(0, faces.find(','));
        face.erase(0, face.find_first_not_of(" \t'\""));
        while (!face.empty() && (face.back() == ' ' || face.back() == '\'' || face.back() == '"')) face.pop_back();
        std::string gbkFace = Gbk(face.c_str());
        if (gbkFace.empty() || face == "sans-serif" || face == "serif") gbkFace = "宋体";
        if (face == "monospace") gbkFace = "Courier New";
        HFONT f = CreateFontA(-size, 0, 0, 0, weight, italic == litehtml::fontStyleItalic ? 1 : 0,
                              (decoration & litehtml::font_decoration_underline) ? 1 : 0,
                              (decoration & litehtml::font_decoration_linethrough) ? 1 : 0, GB2312_CHARSET, 0, 0, 0, 0,
                              gbkFace.c_str());
        if (fm) {
            HDC dc = measureDC();
            HGDIOBJ old = SelectObject(dc, f);
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            SelectObject(dc, old);
            fm->height = tm.tmHeight;
            fm->ascent = tm.tmAscent;
            fm->descent = tm.tmDescent;
            fm->x_height = tm.tmHeight / 2;
            fm->draw_spaces = (decoration & litehtml::font_decoration_underline) != 0;
        }
        return reinterpret_cast<litehtml::uint_ptr>(f);
    }
    void delete_font(litehtml::uint_ptr f) override { DeleteObject(reinterpret_cast<HGDIOBJ>(f)); }
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr f) override {
        std::string t = GbkText(text);
        HDC dc = measureDC();
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(f));
        SIZE sz{};
        GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
        SelectObject(dc, old);
        return sz.cx;
    }
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr f, litehtml::web_color color,
                   const litehtml::position& pos) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        std::string t = GbkText(text);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(f));
        SetTextColor(dc, Ref(color));
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, pos.x, pos.y, t.c_str(), static_cast<int>(t.size()));
        SelectObject(dc, old);
    }
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 12; }
    const litehtml::tchar_t* get_default_font_name() const override { return reinterpret_cast<const char*>(u8"宋体"); }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& m) override {
        RECT r{m.pos.x, m.pos.y, m.pos.x + m.pos.width, m.pos.y + m.pos.height};
        HBRUSH b = CreateSolidBrush(Ref(m.color));
        FillRect(reinterpret_cast<HDC>(hdc), &r, b);
        DeleteObject(b);
    }
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
        std::string url = plat::web::ResolveUrl(baseurl && *baseurl ? baseurl : baseUrl_, src ? src : "");
        if (images_.count(url)) return;
        images_[url] = nullptr;
        if (!plat::web::ResourceAllowed(pageUrl_, url)) return;
        plat::web::FetchResult r;
        if (Resource(url, &r)) images_[url] = plat::gdi::DecodeImage(reinterpret_cast<const uint8_t*>(r.body.data()), r.body.size());
    }
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override {
        auto s = image(src, baseurl);
        sz.width = s ? s->width() : 0;
        sz.height = s ? s->height() : 0;
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        if (bg.image.empty()) {
            if (bg.color.alpha == 0) return;
            RECT r{bg.clip_box.x, bg.clip_box.y, bg.clip_box.x + bg.clip_box.width, bg.clip_box.y + bg.clip_box.height};
            HBRUSH b = CreateSolidBrush(Ref(bg.color));
            FillRect(dc, &r, b);
            DeleteObject(b);
            return;
        }
        auto s = image(bg.image.c_str(), bg.baseurl.c_str());
        if (!s) return;
        HBITMAP bmp = plat::gdi::BitmapFromSurface(s);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        StretchBlt(dc, bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height, mem, 0, 0, s->width(),
                   s->height(), SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
    }
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
        HDC dc = reinterpret_cast<HDC>(hdc);
        // Inset and outset borders in two tones: the colour and a lighter one halfway to white
        // (outset light at the top and left, inset dark there), as table borders look.
        auto side = [&](const litehtml::border& br, RECT r, bool topLeft) {
            if (br.width <= 0 || br.style == litehtml::border_style_none || br.style == litehtml::border_style_hidden) return;
            COLORREF c = Ref(br.color);
            const bool light = (br.style == litehtml::border_style_outset && topLeft) ||
                               (br.style == litehtml::border_style_inset && !topLeft);
            if (light) c = RGB((GetRValue(c) + 255) / 2, (GetGValue(c) + 255) / 2, (GetBValue(c) + 255) / 2);
            HBRUSH brush = CreateSolidBrush(c);
            FillRect(dc, &r, brush);
            DeleteObject(brush);
        };
        side(b.top, {p.x, p.y, p.x + p.width, p.y + b.top.width}, true);
        side(b.bottom, {p.x, p.y + p.height - b.bottom.width, p.x + p.width, p.y + p.height}, false);
        side(b.left, {p.x, p.y, p.x + b.left.width, p.y + p.height}, true);
        side(b.right, {p.x + p.width - b.right.width, p.y, p.x + p.width, p.y + p.height}, false);
    }
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t* base) override {
        if (base && *base) baseUrl_ = plat::web::ResolveUrl(pageUrl_, base);
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
        clicked_ = plat::web::ResolveUrl(baseUrl_, Gbk(url));
    }
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        for (char& c : text) {
            if (tt == litehtml::text_transform_uppercase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (tt == litehtml::text_transform_lowercase && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
    }
    // A style sheet by <link> or @import: each once into a page, and at most kMaxImports of
    // them. The engine reads an imported sheet, and the sheets it imports, inside the rule
    // that imports it: sheets that import each other nested that reading until the stack ran
    // out.
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
        // @import "x" comes with its quotes (url(x) without them).
        std::string ref = url;
        ref.erase(0, ref.find_first_not_of(" \t\r\n"));
        ref.erase(ref.find_last_not_of(" \t\r\n") + 1);
        if (ref.size() >= 2 && (ref[0] == '"' || ref[0] == '\'') && ref.back() == ref[0]) ref = ref.substr(1, ref.size() - 2);
        std::string full = plat::web::ResolveUrl(baseurl.empty() ? baseUrl_ : baseurl, ref);
        if (!plat::web::ResourceAllowed(pageUrl_, full)) return;
        if (imported_.size() >= kMaxImports || !imported_.insert(full).second) return;
        plat::web::FetchResult r;
        if (!Resource(full, &r)) return;
        text = r.charset == "UTF-8" ? r.body : Convert(r.body, 936, CP_UTF8);
        baseurl = full;
    }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override {
        client.x = 0;
        client.y = 0;
        client.width = width_;
        client.height = height_;
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& m) const override {
        m.type = litehtml::media_type_screen;
        m.width = width_;
        m.height = height_;
        m.device_width = 1440;
        m.device_height = 900;
        m.color = 8;
        m.monochrome = 0;
        m.color_index = 256;
        m.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "CN";
    }

private:
    HDC measureDC() {
        if (!measure_) measure_ = CreateCompatibleDC(nullptr);
        return measure_;
    }
    std::shared_ptr<plat::gdi::Surface> image(const char* src, const char* baseurl) {
        std::string url = plat::web::ResolveUrl(baseurl && *baseurl ? baseurl : baseUrl_, src ? src : "");
        auto it = images_.find(url);
        return it == images_.end() ? nullptr : it->second;
    }

    litehtml::context ctx_;
    litehtml::document::ptr doc_;
    // A resource of the page: over http(s) only what was fetched with it (the GUI thread
    // never waits on the network), a local file read here.
    bool Resource(const std::string& url, plat::web::FetchResult* out) const {
        if (vcl::IsNetworkUrl(url)) {
            if (!resources_) return false;
            auto it = resources_->find(url);
            if (it == resources_->end()) return false;
            *out = it->second;
        } else {
            *out = plat::web::Fetch({url});
        }
        return out->ok;
    }

    static constexpr size_t kMaxImports = 64;
    std::set<std::string> imported_;  // the style sheets read into the page
    std::shared_ptr<const vcl::WebResources> resources_;
    std::string pageUrl_, baseUrl_;
    mutable std::string clicked_;
    std::map<std::string, std::shared_ptr<plat::gdi::Surface>> images_;
    int width_ = 0, height_ = 0, renderedWidth_ = -1;
    HDC measure_ = nullptr;
};

}  // namespace

std::unique_ptr<IWebEngine> MakeLitehtmlEngine() { return std::make_unique<LitehtmlEngine>(); }

}  // namespace vcl
