// The page engine's bound on nesting: pages written out well formed as the HTML parser reads
// them (implied ends, table rows and bodies, formatting elements opened again, raw-text
// elements, list boxes, foreign content), elements beyond the limit written as their
// content, and hostile shapes (deep, wide, reopening) kept within the limit and in
// proportion to their length.
#include <gtest/gtest.h>

#include <string>

#include "plat/web_nesting.h"

namespace {

std::string Repeated(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(PageNesting, WrittenWellFormedAsTheParserReadsIt) {
    struct Case {
        const char* in;
        int limit;
        const char* out;
    } cases[] = {
        // Paragraphs, list items and cells end where the parser ends them.
        {"<p>一<p>二<ul><li>a<li>b</ul>", 128, "<p>一</p><p>二</p><ul><li>a</li><li>b</li></ul>"},
        {"<table border=1><tr><td>合约<td>价</table>后", 128,
         "<table border=\"1\"><tbody><tr><td>合约</td><td>价</td></tr></tbody></table>后"},
        {"<table><td>x</td><tr><th>y</table>", 128,
         "<table><tbody><tr><td>x</td></tr><tr><th>y</th></tr></tbody></table>"},
        {"<h1>a<h2>b</h1>c", 128, "<h1>a</h1><h2>b</h2>c"},
        {"<p>a</p></p>b", 128, "<p>a</p><p></p>b"},
        // Formatting elements open again after what closed them; misnested ones close.
        {"<p><b>粗</p><p>续</p>", 128, "<p><b>粗</b></p><p><b>续</b></p>"},
        {"<b><i>斜粗</b>斜</i>", 128, "<b><i>斜粗</i></b><i>斜</i>"},
        {"<a href=1>一<a href=2>二</a>", 128, "<a href=\"1\">一</a><a href=\"2\">二</a>"},
        {"<i>a<p>b</i>c</p>", 128, "<i>a<p>b</p></i><p>c</p>"},
        {"<td><font size=2>x</td>y", 128, "<font size=\"2\">xy</font>"},
        // Scripts, frames and comments left out; text and raw text cannot hold a tag.
        {"<script>document.write('<div>')</script><!-- <p> -->a < b &amp; c<?x?>", 128, "a &lt; b &amp; c"},
        {"<style><!-- td{color:red} a:before{content:\"<\"} --></style>", 128,
         "<style> td{color:red} a:before{content:\"\\3c \"} </style>"},
        {"<title>t<i></title><textarea><b></textarea><xmp><b>&</xmp>", 128,
         "<title>t&lt;i></title><textarea>&lt;b></textarea><pre>&lt;b>&amp;</pre>"},
        {"<plaintext><b>x</b>", 128, "<pre>&lt;b>x&lt;/b></pre>"},
        // A list box holds its options only; SVG gives way to HTML.
        {"<select><option>一<div>不</div><option>二</select>后", 128,
         "<select><option>一不</option><option>二</option></select>后"},
        {"<svg><rect/><p>出</p>", 128, "<svg><rect></rect></svg><p>出</p>"},
        // Attributes in one form; names the parser would read otherwise left out.
        {"<img src=a.png alt='说\"明' x\"y=1 onclick=x\"y><zq:tag>内</zq:tag>", 128,
         "<img src=\"a.png\" alt=\"说&quot;明\" onclick=\"x&quot;y\"><zq:tag>内</zq:tag>"},
        // Beyond the limit: no tags, the content kept in the element at the limit.
        {"<div><div><div><div>深<b>粗</b><br>底</div></div></div></div>尾", 3,
         "<div><div><div>深粗<br>底</div></div></div>尾"},
        {"<div><div><div><p>a<p>b</div></div></div><p>c", 2, "<div><div>ab</div></div><p>c</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(plat::web::LimitNesting(c.in, c.limit).html, c.out);
    }
    const plat::web::BoundedPage deep = plat::web::LimitNesting("<div><div><div><div>x</div></div></div></div>", 3);
    EXPECT_EQ(deep.depth, 3);
    EXPECT_TRUE(deep.flattened);
    const plat::web::BoundedPage shallow = plat::web::LimitNesting("<div><div>x</div></div>", 3);
    EXPECT_EQ(shallow.depth, 2);
    EXPECT_FALSE(shallow.flattened);
}

// Shapes that made the parser nest without end, or reopen without end, 10,000 times over:
// written no deeper than the limit, their last text kept, at most a few times as long.
TEST(PageNesting, HostileShapesStayWithinTheLimitAndInProportion) {
    struct Shape {
        const char* name;
        const char* head;
        const char* unit;
    } shapes[] = {
        {"divs", "", "<div>"},
        {"bold", "", "<b>"},
        {"bold with ids", "", "<b id=q>"},
        {"tables", "", "<table><tr><td>"},
        {"formatting left open by paragraphs", "", "<p><b class=a></p>x"},
        {"formatting kept open by cells", "", "<b><table><td></b></td></table>"},
        {"blocks inside formatting", "", "<b><div>x</b>"},
        {"list boxes", "", "<div><select></div></select>"},
        {"style sheets in SVG", "<svg><style>", "<div>"},
        {"links in blocks", "", "<a href=x><div>y"},
        {"MathML", "", "<math><mi><div>"},
        {"reopened formatting", "<p><b id=1><b id=2><b id=3><b id=4><b id=5><b id=6></p>", "<div>x</div>"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::string in = s.head + Repeated(s.unit, 10000) + "底";
        const plat::web::BoundedPage page = plat::web::LimitNesting(in);
        EXPECT_LE(page.depth, plat::web::kMaxPageDepth);
        EXPECT_LE(page.html.size(), 3 * in.size() + 65536);
        EXPECT_NE(page.html.find("底"), std::string::npos);
    }
}
