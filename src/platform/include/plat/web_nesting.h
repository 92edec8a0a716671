// The page engine's bound on nesting. A page is read the way the HTML parser reads it (tags,
// comments, raw-text elements, the ends it implies for paragraphs, list items, table parts,
// selects and formatting elements, and the formatting elements it opens again) and written
// out again well formed: every element closed by an end tag of its own, table rows and
// bodies written out, scripts and frames left out. The parser underneath then builds the
// same tree, and never one deeper than the limit plus the formatting elements it may open
// again (at most as many again). An element nested deeper than the limit loses its tags and
// keeps its content, which goes to the element it is in, as browsers cap the depth they lay
// out. Reading and writing cost in proportion to the page, at any depth.
#pragma once

#include <string>

namespace plat::web {

// The deepest a page's elements are written: deep enough for tables in tables in tables, and
// small enough that the page engine's style and line look-ups, which walk from an element up
// to the root, stay cheap.
constexpr int kMaxPageDepth = 128;

struct BoundedPage {
    std::string html;        // well formed; text as given (GBK or UTF-8: tags are ASCII)
    int depth = 0;           // the deepest element written
    bool flattened = false;  // some elements were nested beyond the limit
};

BoundedPage LimitNesting(const std::string& html, int maxDepth = kMaxPageDepth);

}  // namespace plat::web
