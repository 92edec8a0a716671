// The page engine over pages from outside (news, F10 and server-message pages): a fetched
// page with the style sheets and images fetched with it, a page read from a file with the
// files beside it, and a style sheet under a report page. Each page is loaded, painted as the
// view paints it, printed in bands as the print command does, and a point of it asked for
// its link. The parts of an input are split at NUL bytes.
#include <gumbo.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "entries.h"
#include "kernel/dospath.h"
#include "plat/web_nesting.h"
#include "vcl/webbrowser.h"
#include "win/gdi.h"

namespace zqfuzz {

namespace {

// The input's parts between NUL bytes, at most `most` of them (the last takes the rest).
std::vector<std::string> WebFuzzParts(const uint8_t* data, size_t size, size_t most) {
    std::vector<std::string> parts;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    while (parts.size() + 1 < most) {
        const size_t nul = in.find('\0');
        if (nul == std::string_view::npos) break;
        parts.emplace_back(in.substr(0, nul));
        in.remove_prefix(nul + 1);
    }
    parts.emplace_back(in);
    return parts;
}

// The tree the HTML parser builds from what the nesting bound wrote is no deeper than the
// bound says (html, body and the formatting elements it opens again on top of the limit).
void WebFuzzCheckDepth(const std::string& page) {
    const plat::web::BoundedPage bounded = plat::web::LimitNesting(page);
    if (bounded.depth > plat::web::kMaxPageDepth) __builtin_trap();
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, bounded.html.data(), bounded.html.size());
    std::vector<std::pair<const GumboNode*, int>> open{{out->root, 1}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        if (depth > 2 * plat::web::kMaxPageDepth + 4) __builtin_trap();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            open.emplace_back(static_cast<const GumboNode*>(node->v.element.children.data[i]), depth + 1);
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
}

// Loads the page into a page engine and paints it, prints it in bands and asks for the link
// under a point, as the browser does.
void WebFuzzShow(const vcl::WebPage& page) {
    auto engine = vcl::MakeLitehtmlEngine();
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateBitmap(320, 240, 1, 32, nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bmp);
    engine->load(page);
    const win::RECT view{0, 0, 320, 240};
    engine->paint(dc, view);
    (void)engine->linkAt({40, 20});
    const int height = engine->documentHeight(240);
    if (height < 0) __builtin_trap();
    if (height > 0) Reached();  // the engine laid the page out
    for (int top = 0; top < std::min(height, 3 * 240); top += 240) engine->paintBand(dc, 240, top, 240);
    win::SelectObject(dc, old);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
}

vcl::WebResources::value_type WebFuzzResource(const std::string& url, std::string body) {
    plat::web::FetchResult r;
    r.ok = true;
    r.status = 200;
    r.url = url;
    r.contentType = url.find(".css") != std::string::npos ? "text/css" : "image/png";
    r.charset = plat::web::DetectCharset(r.contentType, body);
    r.body = std::move(body);
    return {url, std::move(r)};
}

}  // namespace

// A page fetched from a news server, then the bodies of the style sheets and images it links
// to, in the order of its links (the links of the style sheets follow theirs).
void FuzzWebPage(const uint8_t* data, size_t size) {
    Prepare();
    std::vector<std::string> parts = WebFuzzParts(data, size, 6);
    const std::string url = "http://news.test/p/page.htm";
    WebFuzzCheckDepth(parts[0]);
    auto resources = std::make_shared<vcl::WebResources>();
    std::vector<std::string> links = vcl::PageResourceLinks(url, parts[0]);
    for (size_t i = 0; i < links.size() && i + 1 < parts.size(); ++i) {
        if (links[i].find(".css") != std::string::npos)
            for (std::string& more : vcl::StyleSheetLinks(links[i], parts[i + 1])) links.push_back(std::move(more));
        resources->insert(WebFuzzResource(links[i], parts[i + 1]));
    }
    vcl::WebPage page;
    page.url = url;
    page.text = parts[0];
    page.resources = std::move(resources);
    WebFuzzShow(page);
}

// A page read from a file (an F10 or server-message page saved in the install tree), then its
// style sheet style.css and its picture img\a.png beside it; a file outside its folder
// (secret.txt) is there to be refused.
void FuzzWebLocalPage(const uint8_t* data, size_t size) {
    Prepare();
    const std::vector<std::string> parts = WebFuzzParts(data, size, 3);
    ClearTreeFolder("data/webpage");
    auto put = [](const char* rel, const std::string& s) {
        WriteTreeFile(rel, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    put("data/webpage/page/page.htm", parts[0]);
    if (parts.size() > 1) put("data/webpage/page/style.css", parts[1]);
    if (parts.size() > 2) put("data/webpage/page/img/a.png", parts[2]);
    put("data/webpage/secret.txt", "secret");
    vcl::WebPage page;
    page.url = plat::HostToDos(TreeRoot() + "data/webpage/page/page.htm");
    page.text = parts[0];
    WebFuzzShow(page);
    ClearTreeFolder("data/webpage");
}

// A style sheet fetched with a report page that uses tables, lists, classes, ids, pictures
// and links.
void FuzzWebStyle(const uint8_t* data, size_t size) {
    Prepare();
    const std::string css(reinterpret_cast<const char*>(data), size);
    const std::string url = "http://f10.test/r/report.htm";
    const std::string sheet = "http://f10.test/r/style.css";
    auto resources = std::make_shared<vcl::WebResources>();
    resources->insert(WebFuzzResource(sheet, css));
    for (const std::string& link : vcl::StyleSheetLinks(sheet, css))
        if (resources->size() < 8) resources->insert(WebFuzzResource(link, css));
    vcl::WebPage page;
    page.url = url;
    page.text =
        "<html><head><title>F10</title><link rel=\"stylesheet\" href=\"style.css\"><style>p.note{color:#808080}</style>"
        "</head><body class=\"f10\"><h1 id=\"top\">CU2501</h1><div class=\"box\" style=\"float:right\"><img src=\"logo.png\"></div>"
        "<table border=\"1\" class=\"grid\"><thead><tr><th>Item</th><th>Value</th></tr></thead><tbody>"
        "<tr class=\"odd\"><td>Last</td><td align=\"right\">68550</td></tr><tr><td colspan=\"2\"><b>Note</b> <i>x</i></td></tr>"
        "</tbody></table><ul><li>one</li><li class=\"sel\"><a href=\"next.htm\">two</a></li></ul><p class=\"note\">end"
        "<span>&nbsp;</span></p><pre>  a\n  b</pre></body></html>";
    page.resources = std::move(resources);
    WebFuzzShow(page);
}

}  // namespace zqfuzz
