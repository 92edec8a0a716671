// The nesting bound: a tokenizer after the HTML one (our own choices where the parser's
// depend on its state: a raw-text element's content always ends at its end tag, CDATA only
// in foreign content) and a stack machine after the parser's tree construction, kept to what
// decides where elements close. Everything it writes is unambiguous to the parser: tags in
// one form, text with '<' escaped, raw-text content that cannot hold a tag, no comments, no
// doctype (its quirks decide here whether a table closes a paragraph). Every look-up is one
// step (the open elements of each tag and of each kind of scope are kept in lists), so a
// page costs in proportion to its length however deep it is.
#include "plat/web_nesting.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat::web {

namespace {

// These bits are read through flagsOf, or straight from the table for a known id. Foreign elements
// and tags missing from the table have no bits, so an SVG title or a made-up tag is neither
// special nor a scope boundary, whatever its name.
enum NestTagFlag : uint32_t {
    kNfVoid = 1u << 0,
    // A start tag with this bit enters formatting_ as well as the stack, and its end tag goes
    // through adoption instead of a plain look-up.
    kNfFormatting = 1u << 1,
    // Special elements stop anyOtherEnd from closing across them, and the first one above a
    // formatting element is the block that adoption opens again.
    kNfSpecial = 1u << 2,
    kNfScope = 1u << 3,      // ends "in scope" look-ups
    kNfMarker = 1u << 4,     // puts a marker into the list of formatting elements
    kNfClosesP = 1u << 5,    // its start tag closes an open paragraph
    kNfHeading = 1u << 6,
    kNfImplied = 1u << 7,    // closed by "generate implied end tags"
    kNfBlockEnd = 1u << 8,   // its end tag closes it when it is in scope
    kNfBreakout = 1u << 9,   // leaves foreign (SVG, MathML) content
    kNfTablePart = 1u << 10, // caption, col, colgroup, tbody, td, tfoot, th, thead, tr
};

// X(id, name, flags): the tags the rules name.
#define ZQ_NEST_TAGS(X)                                                                   \
    X(A, "a", kNfFormatting)                                                              \
    X(Address, "address", kNfSpecial | kNfClosesP | kNfBlockEnd)                          \
    X(Applet, "applet", kNfSpecial | kNfScope | kNfMarker)                                \
    X(Area, "area", kNfSpecial | kNfVoid)                                                 \
    X(Article, "article", kNfSpecial | kNfClosesP | kNfBlockEnd)                          \
    X(Aside, "aside", kNfSpecial | kNfClosesP | kNfBlockEnd)                              \
    X(B, "b", kNfFormatting | kNfBreakout)                                                \
    X(Base, "base", kNfSpecial | kNfVoid)                                                 \
    X(Basefont, "basefont", kNfSpecial | kNfVoid)                                         \
    X(Bgsound, "bgsound", kNfSpecial | kNfVoid)                                           \
    X(Big, "big", kNfFormatting | kNfBreakout)                                            \
    X(Blockquote, "blockquote", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)      \
    X(Body, "body", kNfSpecial | kNfBreakout)                                             \
    X(Br, "br", kNfSpecial | kNfVoid | kNfBreakout)                                       \
    X(Button, "button", kNfSpecial | kNfBlockEnd)                                         \
    X(Caption, "caption", kNfSpecial | kNfScope | kNfMarker | kNfTablePart)               \
    X(Center, "center", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)              \
    X(Code, "code", kNfFormatting | kNfBreakout)                                          \
    X(Col, "col", kNfSpecial | kNfVoid | kNfTablePart)                                    \
    X(Colgroup, "colgroup", kNfSpecial | kNfTablePart)                                    \
    X(Dd, "dd", kNfSpecial | kNfImplied | kNfBreakout)                                    \
    X(Details, "details", kNfSpecial | kNfClosesP | kNfBlockEnd)                          \
    X(Dir, "dir", kNfSpecial | kNfClosesP | kNfBlockEnd)                                  \
    X(Div, "div", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)                    \
    X(Dl, "dl", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)                      \
    X(Dt, "dt", kNfSpecial | kNfImplied | kNfBreakout)                                    \
    X(Em, "em", kNfFormatting | kNfBreakout)                                              \
    X(Embed, "embed", kNfSpecial | kNfVoid | kNfBreakout)                                 \
    X(Fieldset, "fieldset", kNfSpecial | kNfClosesP | kNfBlockEnd)                        \
    X(Figcaption, "figcaption", kNfSpecial | kNfClosesP | kNfBlockEnd)                    \
    X(Figure, "figure", kNfSpecial | kNfClosesP | kNfBlockEnd)                            \
    X(Font, "font", kNfFormatting)                                                        \
    X(Footer, "footer", kNfSpecial | kNfClosesP | kNfBlockEnd)                            \
    X(Form, "form", kNfSpecial)                                                           \
    X(Frame, "frame", kNfSpecial | kNfVoid)                                               \
    X(Frameset, "frameset", kNfSpecial)                                                   \
    X(H1, "h1", kNfSpecial | kNfClosesP | kNfHeading | kNfBreakout)                       \
    X(H2, "h2", kNfSpecial | kNfClosesP | kNfHeading | kNfBreakout)                       \
    X(H3, "h3", kNfSpecial | kNfClosesP | kNfHeading | kNfBreakout)                       \
    X(H4, "h4", kNfSpecial | kNfClosesP | kNfHeading | kNfBreakout)                       \
    X(H5, "h5", kNfSpecial | kNfClosesP | kNfHeading | kNfBreakout)                       \
    X(H6, "h6", kNfSpecial | kNfClosesP | kNfHeading | kNfBreakout)                       \
    X(Head, "head", kNfSpecial | kNfBreakout)                                             \
    X(Header, "header", kNfSpecial | kNfClosesP | kNfBlockEnd)                            \
    X(Hgroup, "hgroup", kNfSpecial | kNfClosesP | kNfBlockEnd)                            \
    X(Hr, "hr", kNfSpecial | kNfVoid | kNfBreakout)                                       \
    X(Html, "html", kNfSpecial | kNfScope)                                                \
    X(I, "i", kNfFormatting | kNfBreakout)                                                \
    X(Iframe, "iframe", kNfSpecial)                                                       \
    X(Image, "image", kNfVoid)                                                            \
    X(Img, "img", kNfSpecial | kNfVoid | kNfBreakout)                                     \
    X(Input, "input", kNfSpecial | kNfVoid)                                               \
    X(Isindex, "isindex", kNfSpecial)                                                     \
    X(Keygen, "keygen", kNfSpecial | kNfVoid)                                             \
    X(Li, "li", kNfSpecial | kNfImplied | kNfBreakout)                                    \
    X(Link, "link", kNfSpecial | kNfVoid)                                                 \
    X(Listing, "listing", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)            \
    X(Main, "main", kNfSpecial | kNfClosesP | kNfBlockEnd)                                \
    X(Marquee, "marquee", kNfSpecial | kNfScope | kNfMarker)                              \
    X(Math, "math", 0)                                                                    \
    X(Menu, "menu", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)                  \
    X(Menuitem, "menuitem", kNfVoid)                                                      \
    X(Meta, "meta", kNfSpecial | kNfVoid | kNfBreakout)                                   \
    X(Nav, "nav", kNfSpecial | kNfClosesP | kNfBlockEnd)                                  \
    X(Nobr, "nobr", kNfFormatting | kNfBreakout)                                          \
    X(Noembed, "noembed", kNfSpecial)                                                     \
    X(Noframes, "noframes", kNfSpecial)                                                   \
    X(Noscript, "noscript", kNfSpecial)                                                   \
    X(Object, "object", kNfSpecial | kNfScope | kNfMarker)                                \
    X(Ol, "ol", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)                      \
    X(Optgroup, "optgroup", kNfImplied)                                                   \
    X(Option, "option", kNfImplied)                                                       \
    X(P, "p", kNfSpecial | kNfClosesP | kNfImplied | kNfBreakout)                         \
    X(Param, "param", kNfSpecial | kNfVoid)                                               \
    X(Plaintext, "plaintext", kNfSpecial | kNfClosesP)                                    \
    X(Pre, "pre", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)                    \
    X(Rb, "rb", kNfImplied)                                                               \
    X(Rp, "rp", kNfImplied)                                                               \
    X(Rt, "rt", kNfImplied)                                                               \
    X(Rtc, "rtc", kNfImplied)                                                             \
    X(Ruby, "ruby", kNfBreakout)                                                          \
    X(S, "s", kNfFormatting | kNfBreakout)                                                \
    X(Script, "script", kNfSpecial)                                                       \
    X(Section, "section", kNfSpecial | kNfClosesP | kNfBlockEnd)                          \
    X(Select, "select", kNfSpecial)                                                       \
    X(Small, "small", kNfFormatting | kNfBreakout)                                        \
    X(Source, "source", kNfSpecial | kNfVoid)                                             \
    X(Span, "span", kNfBreakout)                                                          \
    X(Strike, "strike", kNfFormatting | kNfBreakout)                                      \
    X(Strong, "strong", kNfFormatting | kNfBreakout)                                      \
    X(Style, "style", kNfSpecial)                                                         \
    X(Sub, "sub", kNfBreakout)                                                            \
    X(Summary, "summary", kNfSpecial | kNfClosesP | kNfBlockEnd)                          \
    X(Sup, "sup", kNfBreakout)                                                            \
    X(Svg, "svg", 0)                                                                      \
    X(Table, "table", kNfSpecial | kNfScope | kNfBreakout)                                \
    X(Tbody, "tbody", kNfSpecial | kNfTablePart)                                          \
    X(Td, "td", kNfSpecial | kNfScope | kNfMarker | kNfTablePart)                         \
    X(Template, "template", kNfSpecial | kNfScope | kNfMarker)                            \
    X(Textarea, "textarea", kNfSpecial)                                                   \
    X(Tfoot, "tfoot", kNfSpecial | kNfTablePart)                                          \
    X(Th, "th", kNfSpecial | kNfScope | kNfMarker | kNfTablePart)                         \
    X(Thead, "thead", kNfSpecial | kNfTablePart)                                          \
    X(Title, "title", kNfSpecial)                                                         \
    X(Tr, "tr", kNfSpecial | kNfTablePart)                                                \
    X(Track, "track", kNfSpecial | kNfVoid)                                               \
    X(Tt, "tt", kNfFormatting | kNfBreakout)                                              \
    X(U, "u", kNfFormatting | kNfBreakout)                                                \
    X(Ul, "ul", kNfSpecial | kNfClosesP | kNfBlockEnd | kNfBreakout)                      \
    X(Var, "var", kNfBreakout)                                                            \
    X(Wbr, "wbr", kNfSpecial | kNfVoid)                                                   \
    X(Xmp, "xmp", kNfSpecial | kNfClosesP)

// The tag list is expanded twice, here into ids and below into table rows, so an id is also its
// row's index. A tag added to the list needs no other table to be kept in step, and kNestKnownTags
// comes out as the number of rows.
#define ZQ_NEST_TAG_ID(id, name, flags) kNt##id,
enum NestTagId : int { ZQ_NEST_TAGS(ZQ_NEST_TAG_ID) kNestKnownTags };
#undef ZQ_NEST_TAG_ID

struct NestTagInfo {
    const char* name;
    uint32_t flags;
};

#define ZQ_NEST_TAG_INFO(id, name, flags) {name, flags},
// Indexed by NestTagId. Ids from kNestKnownTags up belong to tags first met in the page and have
// no row here, so check an id against that bound before using it as an index.
const NestTagInfo kNestTagInfo[kNestKnownTags] = {ZQ_NEST_TAGS(ZQ_NEST_TAG_INFO)};
#undef ZQ_NEST_TAG_INFO
#undef ZQ_NEST_TAGS

// Built at the first call and shared by all writers afterwards. The keys are views of the string
// literals in kNestTagInfo, which last as long as the program, so the map owns no text.
const std::unordered_map<std::string_view, int>& KnownNestTags() {
    static const std::unordered_map<std::string_view, int> tags = [] {
        std::unordered_map<std::string_view, int> m;
        for (int i = 0; i < kNestKnownTags; ++i) m.emplace(kNestTagInfo[i].name, i);
        return m;
    }();
    return tags;
}

bool NestSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool NestAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Changes ASCII letters and leaves other bytes alone, whatever the locale, so the bytes of a UTF-8
// sequence pass through unchanged.
char NestLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name as written out: ASCII letters, digits and "-_:." only (anything else the parser
// would read differently in another place, or is not markup at all).
bool NestPlainName(const std::string& s) {
    // Capitals fail the test as well, so a name has to be lowered first, as the tokenizer does.
    // Callers drop a tag or an attribute whose name is refused here, and an empty name is refused
    // too, so code behind the check may look at the first character.
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.')) return false;
    return true;
}

// One token is reused for the whole page to keep the buffers of its strings. Which members mean
// something depends on kind: name, attrs and selfClosing for tags, text for text and doctypes.
struct NestToken {
    enum Kind { kText, kStart, kEnd, kDoctype, kEof } kind = kEof;
    // A view into the page, not a copy, so it is good for as long as the page's string is.
    std::string_view text;  // kText; kDoctype: the declaration's inside
    std::string name;       // ASCII lower case
    std::vector<std::pair<std::string, std::string>> attrs;  // first of each name, values as written
    bool selfClosing = false;
};

// The HTML tokenizer's data state, tags, attributes, comments and declarations.
class NestTokenizer {
public:
    // Keeps a view of the page and copies nothing, so the string behind it has to outlive the
    // tokenizer.
    explicit NestTokenizer(std::string_view in) : in_(in) {}

    // The next token into t; CDATA sections are text when foreign is set, comments otherwise.
    void next(bool foreign, NestToken& t) {
        // text is left as it was. It is set again wherever a text or doctype token is returned,
        // and must not be read for the other kinds.
        t.name.clear();
        t.attrs.clear();
        t.selfClosing = false;
        while (pos_ < in_.size()) {
            // Text runs up to the next '<' or the end of the page. For "ab<i>" the first call
            // finds lt = 2 and returns "ab", and the second starts at the '<' itself, where lt
            // equals pos_ and the markup cases below decide.
            const size_t lt = in_.find('<', pos_);
            if (lt != pos_) {
                t.kind = NestToken::kText;
                t.text = in_.substr(pos_, lt == std::string_view::npos ? std::string_view::npos : lt - pos_);
                pos_ = lt == std::string_view::npos ? in_.size() : lt;
                return;
            }
            // at() gives '\0' past the end, so looking one or two characters ahead needs no length
            // checks. A lone '<' as the last character matches none of the cases and comes out as
            // text.
            const char c = at(pos_ + 1);
            if (NestAlpha(c) || (c == '/' && NestAlpha(at(pos_ + 2)))) {
                if (tag(&t)) return;
                continue;  // cut off by the end of the page
            }
            // An end tag without a name stands for nothing, and its three characters are dropped.
            if (c == '/' && at(pos_ + 2) == '>') {
                pos_ += 3;
                continue;
            }
            // "</" before something that is not a letter, and "<?", are read as a comment that
            // ends at the first '>', quotes or not. Without a '>' the rest of the page goes with
            // it.
            if (c == '/' || c == '?') {
                skipPast(">", pos_ + 2);
                continue;
            }
            if (c == '!') {
                // The '!' was found at pos_ + 1, so pos_ + 2 is at most the page's length, a start
                // that compare and substr accept even when nothing follows.
                if (in_.compare(pos_ + 2, 2, "--") == 0) {
                    comment();
                    continue;
                }
                if (startsNoCase(pos_ + 2, "doctype")) {
                    // "<!" and the seven letters of the keyword make nine characters, so the text
                    // starts right behind the keyword. A plain HTML5 declaration gives " html",
                    // with the space still in front, and doctype() skips it.
                    size_t end = in_.find('>', pos_ + 9);
                    t.kind = NestToken::kDoctype;
                    t.text = in_.substr(pos_ + 9, end == std::string_view::npos ? std::string_view::npos : end - pos_ - 9);
                    pos_ = end == std::string_view::npos ? in_.size() : end + 1;
                    return;
                }
                // The opening of a CDATA section is nine characters long as well, and its letters
                // have to be capitals. The content is handed out as text and gets escaped like any
                // other. Outside foreign content the same characters fall through to the skip
                // below and end at the first '>'.
                if (foreign && in_.compare(pos_ + 2, 7, "[CDATA[") == 0) {
                    size_t end = in_.find("]]>", pos_ + 9);
                    t.kind = NestToken::kText;
                    t.text = in_.substr(pos_ + 9, end == std::string_view::npos ? std::string_view::npos : end - pos_ - 9);
                    pos_ = end == std::string_view::npos ? in_.size() : end + 3;
                    // An empty section makes no token, and the loop goes on to whatever comes
                    // after it.
                    if (t.text.empty()) continue;
                    return;
                }
                skipPast(">", pos_ + 2);
                continue;
            }
            // A '<' that starts nothing is text.
            t.kind = NestToken::kText;
            // Just the one character is taken, so the next call looks at what follows afresh: "a <
            // b" comes out as "a ", "<" and " b". The writer escapes the middle one.
            t.text = in_.substr(pos_, 1);
            ++pos_;
            return;
        }
        t.kind = NestToken::kEof;
    }

    // The content of a raw-text element up to its end tag ("</name" and a space, '/' or '>',
    // any case), which is left as the next token; the rest of the page when it has none.
    std::string_view rawText(const std::string& name) {
        // Call this right after the start tag was returned, while pos_ stands just behind its '>'.
        // Name has to be in lower case, because startsNoCase lowers the page's side of the
        // comparison and not this one.
        const size_t from = pos_;
        for (size_t at = in_.find("</", pos_); at != std::string_view::npos; at = in_.find("</", at + 2)) {
            if (!startsNoCase(at + 2, name.c_str())) continue;
            // The character after the name keeps longer names apart: when looking for the end of
            // style, "</styles>" has an 's' here and is passed over as content. A name that runs
            // into the end of the page gives '\0' and does not count as an end tag either.
            const char after = this->at(at + 2 + name.size());
            if (NestSpace(after) || after == '/' || after == '>') {
                // The end tag stays unread, so the main loop will see it as an ordinary end token.
                // htmlEnd ignores those names, as raw-text elements are not kept on the stack.
                pos_ = at;
                return in_.substr(from, at - from);
            }
        }
        pos_ = in_.size();
        return in_.substr(from);
    }

    // The rest of the page, as text.
    std::string_view rest() {
        std::string_view r = in_.substr(pos_);
        pos_ = in_.size();
        return r;
    }

private:
    char at(size_t i) const { return i < in_.size() ? in_[i] : '\0'; }
    // Where a tag's or an attribute's name that goes on from p ends.
    size_t nameEnd(size_t p, bool attribute) const {
        // A tag's name runs through '=', an attribute's name stops there. A tag name with an odd
        // character in it is still read whole here and refused later by NestPlainName.
        const char* d = in_.data();
        const size_t n = in_.size();
        while (p < n && !NestSpace(d[p]) && d[p] != '/' && d[p] != '>' && !(attribute && d[p] == '=')) ++p;
        return p;
    }
    static void Lowered(std::string_view s, std::string* out) {
        out->assign(s.data(), s.size());
        for (char& c : *out) c = NestLower(c);
    }
    // s has to be in lower case already. Running out of page before s ends counts as no match.
    bool startsNoCase(size_t i, const char* s) const {
        for (; *s; ++s, ++i)
            if (i >= in_.size() || NestLower(in_[i]) != *s) return false;
        return true;
    }
    // from may lie at or behind the end of the page; the search then finds nothing and the page is
    // used up.
    void skipPast(const char* end, size_t from) {
        size_t e = in_.find(end, from);
        pos_ = e == std::string_view::npos ? in_.size() : e + std::char_traits<char>::length(end);
    }
    void comment() {
        // "<!-->" and "<!--->" end at once; else "-->", or "--!>".
        size_t p = pos_ + 4;
        if (at(p) == '>') {
            pos_ = p + 1;
            return;
        }
        if (at(p) == '-' && at(p + 1) == '>') {
            pos_ = p + 2;
            return;
        }
        // The search moves on by one character and not two, so that dashes may overlap. In "a--->"
        // the first "--" is followed by another '-', and the one starting a character later is
        // followed by '>', which ends the comment.
        for (size_t d = in_.find("--", p); d != std::string_view::npos; d = in_.find("--", d + 1)) {
            if (at(d + 2) == '>') {
                pos_ = d + 3;
                return;
            }
            if (at(d + 2) == '!' && at(d + 3) == '>') {
                pos_ = d + 4;
                return;
            }
        }
        // A comment that is not closed takes the rest of the page with it.
        pos_ = in_.size();
    }
    // A start or end tag from pos_ ('<'); false (and the page used up) when the page ends
    // inside it, as the parser drops such a tag.
    bool tag(NestToken* t) {
        size_t p = pos_ + 1;
        t->kind = NestToken::kStart;
        // next() calls this after seeing a letter, or a '/' and a letter, so p is inside the page
        // and the name has at least one character.
        if (in_[p] == '/') {
            t->kind = NestToken::kEnd;
            ++p;
        }
        p = nameEnd(p, false);
        Lowered(in_.substr(pos_ + (t->kind == NestToken::kEnd ? 2 : 1), p - pos_ - (t->kind == NestToken::kEnd ? 2 : 1)), &t->name);
        for (;;) {
            // A '/' between attributes counts as a space, and makes the tag self-closing just when
            // '>' follows it directly. The break then leaves p on that '>', which ends the tag
            // below.
            while (p < in_.size() && (NestSpace(in_[p]) || in_[p] == '/')) {
                if (in_[p] == '/' && at(p + 1) == '>') {
                    t->selfClosing = true;
                    ++p;
                    break;
                }
                ++p;
            }
            if (p >= in_.size()) break;
            if (in_[p] == '>') {
                pos_ = p + 1;
                return true;
            }
            // An attribute's name ('=' may start it), then its value.
            const size_t nameAt = p;
            // The first character is taken whatever it is, hence p + 1. That lets a stray '='
            // begin a name, and it also means that p moves forward on every round, so the loop
            // comes to an end.
            p = nameEnd(p + 1, true);
            std::string name;
            Lowered(in_.substr(nameAt, p - nameAt), &name);
            // q looks past the spaces for an '=' while p stays behind the name. When no '=' comes,
            // the attribute has an empty value and reading goes on from p, so the next word
            // becomes an attribute of its own.
            size_t q = p;
            while (q < in_.size() && NestSpace(in_[q])) ++q;
            std::string value;
            if (q < in_.size() && in_[q] == '=') {
                ++q;
                while (q < in_.size() && NestSpace(in_[q])) ++q;
                if (q < in_.size() && (in_[q] == '"' || in_[q] == '\'')) {
                    const size_t e = in_.find(in_[q], q + 1);
                    // A quote that is not closed leaves the outer loop: the rest of the page
                    // belongs to the value, and the tag is dropped as cut off.
                    if (e == std::string_view::npos) break;
                    value.assign(in_.substr(q + 1, e - q - 1));
                    q = e + 1;
                } else {
                    // A value without quotes ends at a space or '>', and a '/' is part of it. So
                    // in "href=/x/>" the value is "/x/" and the tag is not self-closing.
                    const size_t v = q;
                    while (q < in_.size() && !NestSpace(in_[q]) && in_[q] != '>') ++q;
                    value.assign(in_.substr(v, q - v));
                }
                p = q;
            }
            bool seen = false;
            // The first attribute of a name wins, and later ones are read but not kept.
            for (const auto& a : t->attrs) seen = seen || a.first == name;
            if (!seen) t->attrs.emplace_back(std::move(name), std::move(value));
        }
        pos_ = in_.size();
        return false;
    }

    std::string_view in_;
    size_t pos_ = 0;
};

// Categories of open elements whose nearest one the rules ask for.
enum NestCategory { kNcScope, kNcSpecial, kNcLiStop, kNcSelectBoundary, kNcHtml, kNestCategories };

// Formatting elements in one list at most this many after the last marker (the parser keeps
// at most three alike; different attributes made this list grow without end).
constexpr size_t kNestFormattingCap = 32;

// Keeps the full stack of open elements as the page would build it, also those too deep to be
// written, so that closing rules do not depend on the limit. The written ones are the first
// written_ entries of stack_. Positions in stack_ link everything: htmlPos_, foreignPos_ and
// catPos_ hold them in rising order, and Formatting::at and Entry::afe point at each other. push,
// popTop and the formatting methods keep these in step, so change the stack through them.
class NestWriter {
public:
    // A limit below 1 counts as 1. The budget bounds what opening elements again may add to the
    // output: the page's length plus 65536, so 66536 for a page of 1000 characters.
    NestWriter(const std::string& in, int maxDepth)
        : in_(in), tok_(in_), maxDepth_(maxDepth < 1 ? 1 : maxDepth), budget_(static_cast<int64_t>(in.size()) + 65536) {
        out_.reserve(in.size() + in.size() / 8 + 256);
        // The known tags take the first ids, in table order, so a NestTagId works as an index into
        // htmlNames_ and htmlPos_ just like the ids given out later by lookUpHtml.
        for (int i = 0; i < kNestKnownTags; ++i) htmlNames_.emplace_back(kNestTagInfo[i].name);
        htmlPos_.resize(kNestKnownTags);
    }

    BoundedPage run() {
        NestToken t;
        for (;;) {
            // foreignNow() has to be asked anew for each token, since the token before may have
            // entered or left foreign content, and that decides how a CDATA section is read.
            tok_.next(foreignNow(), t);
            if (t.kind == NestToken::kEof) break;
            if (t.kind == NestToken::kText) text(t.text);
            else if (t.kind == NestToken::kDoctype) doctype(t.text);
            else if (t.kind == NestToken::kStart) start(t);
            else end(t.name);
            // start() has already written the rest of the page as the content of the plaintext
            // element.
            if (plaintext_) break;
        }
        while (!stack_.empty()) popTop();
        // By now the elements still open at the end of the page have been closed, so each written
        // start tag has its end tag. The output is moved out, which makes run() good for one call
        // per writer.
        BoundedPage page;
        page.html = std::move(out_);
        page.depth = deepest_;
        page.flattened = flattened_;
        return page;
    }

private:
    struct Entry {
        int id;        // into htmlNames_ or, foreign, foreignNames_
        bool foreign;
        bool svg;      // foreign: SVG (else MathML)
        bool integration;  // foreign: where HTML rules apply to start tags and text
        bool textIntegration;  // MathML mi, mo, mn, ms, mtext
        bool annotationXml;
        // One bit for each NestCategory the element was counted in. push sets them and popTop
        // reads them back, so both touch the same lists.
        uint8_t cats;
        int afe;       // its entry in the list of formatting elements, -1 when none
        // An offset and a length instead of a view, because attrPool_ may move its storage when it
        // grows.
        uint32_t attrsAt, attrsLength;  // its attributes as written, in attrPool_
    };
    struct Formatting {
        int id = -1;  // -1: a marker
        std::string attrs;
        int at = -1;  // its open element, -1 when closed (to be opened again)
        // Tells whether an entry is still the same one after others were erased: indexes shift,
        // while the number stays with the entry.
        uint32_t serial = 0;
    };

    // ---- writing ------------------------------------------------------------------------
    // Whether an element opened now is written: everything open is, and it is within the
    // limits (the written elements are always the bottom of the stack).
    bool writes() const { return written_ == stack_.size() && static_cast<int>(stack_.size()) < maxDepth_; }
    // Each attribute brings its own leading space, so the result can follow a tag's name directly,
    // and no attributes give an empty string. Values keep their '&' because they are as written in
    // the page, references included. Just the double quote needs care, as values are put into
    // double quotes here: a value a"b becomes a&quot;b.
    static std::string AttrText(const std::vector<std::pair<std::string, std::string>>& attrs) {
        std::string s;
        for (const auto& a : attrs) {
            if (!NestPlainName(a.first)) continue;
            s += ' ';
            s += a.first;
            s += "=\"";
            for (char c : a.second) {
                if (c == '"') s += "&quot;";
                else if (c != '\0') s += c;
            }
            s += '"';
        }
        return s;
    }
    void writeTag(const std::string& name, std::string_view attrs) {
        out_ += '<';
        out_ += name;
        out_ += attrs;
        out_ += '>';
    }
    void writeEnd(const std::string& name) {
        out_ += "</";
        out_ += name;
        out_ += '>';
    }
    // '&' is left alone, as the text still has the page's own character references. NUL characters
    // are dropped.
    void writeText(std::string_view t) {
        for (size_t from = 0; from < t.size();) {
            size_t at = from;
            while (at < t.size() && t[at] != '<' && t[at] != '\0') ++at;
            out_.append(t.data() + from, at - from);
            if (at < t.size() && t[at] == '<') out_ += "&lt;";
            // Steps over the '<' or NUL that ended the run. When the run ended with the text, from
            // passes the end and the loop stops.
            from = at + 1;
        }
    }
    // Text of an element whose content was not markup (xmp, plaintext): '&' too.
    void writeLiteral(std::string_view t) {
        // Such content shows references as typed, while in the element written instead they would
        // be decoded. So the characters "&lt;" are written as "&amp;lt;" and still show as "&lt;".
        for (char c : t) {
            if (c == '<') out_ += "&lt;";
            else if (c == '&') out_ += "&amp;";
            else if (c != '\0') out_ += c;
        }
    }

    // ---- the stack ----------------------------------------------------------------------
    const std::string& nameOf(const Entry& e) const { return e.foreign ? foreignNames_[e.id] : htmlNames_[e.id]; }
    uint32_t flagsOf(const Entry& e) const { return !e.foreign && e.id < kNestKnownTags ? kNestTagInfo[e.id].flags : 0; }
    // The position in the stack of the element of this tag opened last, or -1. A higher position
    // means opened later, so the checks below compare plain numbers.
    int nearest(int id) const { return htmlPos_[id].empty() ? -1 : htmlPos_[id].back(); }
    int nearestOf(std::initializer_list<int> ids) const {
        int best = -1;
        for (int id : ids) best = std::max(best, nearest(id));
        return best;
    }
    int nearestCat(int c) const { return catPos_[c].empty() ? -1 : catPos_[c].back(); }
    // An element is in scope when no scope boundary was opened after it. With a p at 0 and a table
    // at 1 the nearest boundary is 1, so the p is out of reach from inside the table. The boundary
    // itself may be the one asked for, hence <= and not <. A position of -1 is not in scope.
    bool inScope(int at) const { return at >= 0 && nearestCat(kNcScope) <= at; }
    // A button opened after the element hides it as well, so a paragraph inside a button does not
    // close one around it.
    bool inButtonScope(int at) const { return inScope(at) && nearest(kNtButton) <= at; }
    bool inListScope(int at) const { return inScope(at) && nearest(kNtOl) <= at && nearest(kNtUl) <= at; }
    // Just table and template count here. Other boundaries, an object for instance, do not shield
    // a table from its own end tag.
    bool inTableScope(int at) const { return at >= 0 && nearest(kNtTable) <= at && nearest(kNtTemplate) <= at; }
    // The other way round from the scopes above: every open element is a boundary but option and
    // optgroup, foreign ones included.
    bool inSelectScope(int at) const { return at >= 0 && nearestCat(kNcSelectBoundary) <= at; }
    const Entry* top() const { return top_; }
    bool topIs(int id) const { return topHtml_ == id; }
    bool topIsOneOf(std::initializer_list<int> ids) const {
        for (int id : ids)
            if (topIs(id)) return true;
        return false;
    }
    // True while nothing but options and groups was opened inside the nearest select. As soon as
    // something else sits on top, a template for instance, the ordinary rules are back.
    bool selectMode() const {
        const int s = nearest(kNtSelect);
        return s >= 0 && nearestCat(kNcSelectBoundary) == s;
    }
    // Decides whether a table tag met in a select may close the select. A template opened after
    // the table cuts the select off from it.
    bool selectInTable() const {
        const int t = nearest(kNtTable);
        return t >= 0 && nearest(kNtTemplate) < t;
    }

    int internHtml(const std::string& name) {
        // The same few tags come again and again.
        const size_t slot = (name.size() * 31 + static_cast<unsigned char>(name[0])) % kNestNameCache;
        // A small cache with one name per slot. "b" gives 31 + 98 = 129 and "div" gives 93 + 100 =
        // 193, both slot 1, so they push each other out, which costs a map look-up and nothing
        // else. Empty slots cannot match, because callers pass names that went through
        // NestPlainName.
        if (cachedNames_[slot] == name) return cachedIds_[slot];
        const int id = lookUpHtml(name);
        cachedNames_[slot] = name;
        cachedIds_[slot] = id;
        return id;
    }
    int lookUpHtml(const std::string& name) {
        auto k = KnownNestTags().find(name);
        if (k != KnownNestTags().end()) return k->second;
        auto [it, added] = otherHtml_.emplace(name, static_cast<int>(htmlNames_.size()));
        // Names and position lists grow together, so an id handed out here is a valid index into
        // both. The first tag missing from the table gets the id kNestKnownTags.
        if (added) {
            htmlNames_.push_back(name);
            htmlPos_.emplace_back();
        }
        return it->second;
    }
    // Foreign names have a numbering and position lists of their own. That way an open SVG element
    // called title or p is not found by the look-ups for HTML elements.
    int internForeign(const std::string& name) {
        auto [it, added] = foreignIds_.emplace(name, static_cast<int>(foreignNames_.size()));
        if (added) {
            foreignNames_.push_back(name);
            foreignPos_.emplace_back();
        }
        return it->second;
    }

    // The view lasts until the next push, which appends to the pool and may move it. Copy the text
    // before opening anything.
    std::string_view attrsOf(const Entry& e) const { return std::string_view(attrPool_).substr(e.attrsAt, e.attrsLength); }

    // Opens an element: it fills in the fields that depend on the stack, writes the start tag if
    // the limits allow it, and enters the position in the lists. What the caller put into cats,
    // afe and the two attribute fields is overwritten.
    void push(Entry e, std::string_view attrs) {
        e.attrsAt = static_cast<uint32_t>(attrPool_.size());
        e.attrsLength = static_cast<uint32_t>(attrs.size());
        attrPool_.append(attrs.data(), attrs.size());
        const int at = static_cast<int>(stack_.size());
        const uint32_t f = flagsOf(e);
        e.cats = 0;
        if (!e.foreign) {
            e.cats |= 1u << kNcHtml;
            if (f & kNfScope) e.cats |= 1u << kNcScope;
            if (f & kNfSpecial) e.cats |= 1u << kNcSpecial;
            // Address, div and p are special but do not stop the search for an earlier list item.
            // An li inside a div inside an li therefore closes the first li, while a ul in between
            // stops the search and the items nest.
            if ((f & kNfSpecial) && e.id != kNtAddress && e.id != kNtDiv && e.id != kNtP) e.cats |= 1u << kNcLiStop;
            if (e.id != kNtOption && e.id != kNtOptgroup) e.cats |= 1u << kNcSelectBoundary;
        } else {
            // At these places HTML content sits inside foreign content. Making them boundaries
            // keeps an end tag in there from closing a paragraph or a block outside the drawing or
            // formula.
            if (e.integration || e.textIntegration || e.annotationXml)
                e.cats |= (1u << kNcScope) | (1u << kNcSpecial) | (1u << kNcLiStop);
            e.cats |= 1u << kNcSelectBoundary;
        }
        // The link is made afterwards, by addFormatting or reconstruct. An entry that adoption
        // copied from the stack loses its old link here, which would point at the wrong place.
        e.afe = -1;
        // Has to be asked before the entry goes onto the stack, as it compares written_ with the
        // stack's size. With a limit of 2, positions 0 and 1 are written, and a third element
        // finds a size of 2 and is left out. Its text is still written, into the element at
        // position 1.
        if (writes()) {
            writeTag(nameOf(e), attrs);
            deepest_ = std::max(deepest_, at + 1);
            ++written_;
        } else {
            flattened_ = true;
        }
        for (int c = 0; c < kNestCategories; ++c)
            if (e.cats & (1u << c)) catPos_[c].push_back(at);
        (e.foreign ? foreignPos_ : htmlPos_)[e.id].push_back(at);
        stack_.push_back(e);
        // push_back may have moved the entries, so the pointer to the current element is taken
        // again.
        topChanged();
        // The marker goes in behind the formatting elements opened so far and shuts them off:
        // reconstruct, lastFormatting and addFormatting look no further back than the last marker.
        // popTop takes it out with its element.
        if (f & kNfMarker) formatting_.push_back(Formatting{});
    }
    void pushHtml(int id, const std::string& attrs) {
        push(Entry{id, false, false, false, false, false, 0, -1, 0, 0}, attrs);
    }

    // Undoes one push, in the lists as well as on the stack. The stack must not be empty. The
    // element is the last in every list it is in, so each list loses just its last entry.
    void popTop() {
        const Entry& e = stack_.back();
        const size_t at = stack_.size() - 1;
        for (int c = 0; c < kNestCategories; ++c)
            if (e.cats & (1u << c)) catPos_[c].pop_back();
        (e.foreign ? foreignPos_ : htmlPos_)[e.id].pop_back();
        // The entry stays in the list but counts as closed, and that is what lets reconstruct open
        // the element again later.
        if (e.afe >= 0) formatting_[static_cast<size_t>(e.afe)].at = -1;
        // Elements left out for depth have no end tag to write. As the written ones are the bottom
        // of the stack, a written element at the top is also the last of them.
        if (at < written_) {
            writeEnd(nameOf(e));
            --written_;
        }
        // Read before pop_back, since e refers to the entry that goes away there.
        const bool marker = flagsOf(e) & kNfMarker;
        stack_.pop_back();
        topChanged();
        if (marker) {
            // The formatting elements opened inside it are not opened again after it.
            while (!formatting_.empty()) {
                const Formatting f = formatting_.back();
                formatting_.pop_back();
                if (f.id < 0) break;
                // Clears the index on the element's side too, which would otherwise name an entry
                // that is gone.
                if (f.at >= 0) stack_[static_cast<size_t>(f.at)].afe = -1;
            }
        }
    }
    void topChanged() {
        // top_ points into stack_, so it has to be set after each push and pop. topHtml_ is -1 for
        // a foreign element, which keeps topIs from taking it for an HTML tag with the same
        // number.
        top_ = stack_.empty() ? nullptr : &stack_.back();
        topHtml_ = top_ && !top_->foreign ? top_->id : -1;
    }
    // Closes the element at this position and everything above it. Pass the position plus one to
    // keep the element itself open, as tablePart does with the table. A position at or above the
    // stack's size closes nothing.
    void popTo(int at) {
        while (static_cast<int>(stack_.size()) > at) popTop();
    }
    void closeP() {
        const int p = nearest(kNtP);
        if (inButtonScope(p)) popTo(p);
    }
    // Closes elements at the top for as long as they may end without an end tag. -1 spares none.
    // With kNtRtc, an rt inside an rtc is closed and the rtc stays.
    void impliedEnds(int except) {
        while (top() && !top()->foreign && (flagsOf(*top()) & kNfImplied) && top()->id != except) popTop();
    }

    // ---- formatting elements ------------------------------------------------------------
    int lastFormatting(int id) const {
        // Searches backwards and stops at the last marker, so formatting from outside a table cell
        // or an object is not found from inside it. The result may be an entry that is closed at
        // the moment.
        for (size_t i = formatting_.size(); i-- > 0;) {
            if (formatting_[i].id < 0) return -1;
            if (formatting_[i].id == id) return static_cast<int>(i);
        }
        return -1;
    }
    void eraseFormatting(size_t i) {
        // The element may still be open. It then stays on the stack without a link, and adoption
        // closes it later as a plain element.
        if (formatting_[i].at >= 0) stack_[static_cast<size_t>(formatting_[i].at)].afe = -1;
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
        // Entries behind the erased one moved down by one, so their open elements have to learn
        // the new index.
        for (size_t k = i; k < formatting_.size(); ++k)
            if (formatting_[k].at >= 0) stack_[static_cast<size_t>(formatting_[k].at)].afe = static_cast<int>(k);
    }
    // The element just opened goes into the list: a fourth alike (tag and attributes) puts
    // out the earliest, as does one beyond the cap.
    void addFormatting(const std::string& attrs) {
        // Call this right after pushHtml: the tag and the position are taken from the top of the
        // stack.
        const int id = stack_.back().id;
        size_t first = formatting_.size();
        while (first > 0 && formatting_[first - 1].id >= 0) --first;
        size_t alike = 0, earliest = formatting_.size();
        // alike counts the equal entries since the last marker, and earliest keeps the first of
        // them. With three equal b entries present, alike is 3 and the first one goes before the
        // fourth comes in.
        for (size_t i = first; i < formatting_.size(); ++i)
            if (formatting_[i].id == id && formatting_[i].attrs == attrs && alike++ == 0) earliest = i;
        if (alike >= 3) eraseFormatting(earliest);
        else if (formatting_.size() - first >= kNestFormattingCap) eraseFormatting(first);
        Formatting f;
        f.id = id;
        f.attrs = attrs;
        f.at = static_cast<int>(stack_.size()) - 1;
        f.serial = ++serial_;
        formatting_.push_back(std::move(f));
        stack_.back().afe = static_cast<int>(formatting_.size()) - 1;
    }
    // Formatting elements closed by something else open again where content goes on.
    void reconstruct() {
        // There is nothing to do when the last entry is a marker or is still open. Most calls end
        // here, so asking before each piece of text is cheap.
        if (formatting_.empty() || formatting_.back().id < 0 || formatting_.back().at >= 0) return;
        // Goes back to the first of the closed entries at the list's end, then opens them in their
        // old order. Take p, b, i, then the end of p: b and i are both closed, i goes from 1 to 0,
        // and the next text stands inside a new b and a new i.
        size_t i = formatting_.size() - 1;
        while (i > 0 && formatting_[i - 1].id >= 0 && formatting_[i - 1].at < 0) --i;
        for (; i < formatting_.size(); ++i) {
            // About what the element adds to the output: its name twice, its attributes, and 8 for
            // the brackets and the slash. A b without attributes costs 2 + 0 + 8 = 10.
            const int64_t cost = 2 * static_cast<int64_t>(htmlNames_[formatting_[i].id].size()) +
                                 static_cast<int64_t>(formatting_[i].attrs.size()) + 8;
            // A page that would have them opened again without end (each paragraph of
            // thousands reopening dozens) gets no more of them.
            if (budget_ < cost) return;
            budget_ -= cost;
            // No formatting tag carries a marker, so this push does not add to formatting_ while
            // its entry's attributes are being read.
            pushHtml(formatting_[i].id, formatting_[i].attrs);
            // Both directions of the link are set again, as the element now has a new position.
            formatting_[i].at = static_cast<int>(stack_.size()) - 1;
            stack_.back().afe = static_cast<int>(i);
        }
    }
    // The end of a formatting element: it and what was opened after it close (those of them
    // that are formatting elements open again later).
    void adoption(int id) {
        // The element was put out of the list while it was open, by a fourth one alike or by the
        // cap. There is nothing to open again, so it just closes.
        if (topIs(id) && top()->afe < 0) {
            popTop();
            return;
        }
        const int i = lastFormatting(id);
        // Not in the list since the last marker, so the tag is handled like that of an element
        // without formatting.
        if (i < 0) {
            anyOtherEnd(id);
            return;
        }
        const int at = formatting_[static_cast<size_t>(i)].at;
        // Already closed by something else and waiting to be opened again. Dropping the entry is
        // all the end tag has to do: after p, b, end of p, end of b, the following text is not
        // bold.
        if (at < 0) {
            eraseFormatting(static_cast<size_t>(i));
            return;
        }
        // The element lies beyond a scope boundary, such as the table cell we are in. Both it and
        // its entry stay as they are.
        if (!inScope(at)) return;
        const uint32_t serial = formatting_[static_cast<size_t>(i)].serial;
        // A block opened inside it (the first special element after it) stays open in the
        // parser with the formatting taken off it: here the block and what was opened in it
        // close with the formatting element and open again after it (the formatting elements
        // among them come back as any closed formatting element does).
        std::vector<Entry> again;
        std::vector<std::string> againAttrs;
        const std::vector<int>& special = catPos_[kNcSpecial];
        // The positions in the list rise, so a binary search finds the first special element above
        // the formatting element.
        auto block = std::upper_bound(special.begin(), special.end(), at);
        if (block != special.end()) {
            int64_t cost = 0;
            // Adds up what opening the block and its content again would cost, and stops once that
            // is over the budget. In that case the block closes together with the formatting
            // element and stays closed.
            for (size_t k = static_cast<size_t>(*block); k < stack_.size() && cost <= budget_; ++k)
                if (!(flagsOf(stack_[k]) & kNfFormatting))
                    cost += 2 * static_cast<int64_t>(nameOf(stack_[k]).size()) + stack_[k].attrsLength + 8;
            if (cost <= budget_) {
                budget_ -= cost;
                // Entries and attributes are copied before popTo, which removes the entries from
                // the stack, and before the pushes below, which may move the attribute pool.
                for (size_t k = static_cast<size_t>(*block); k < stack_.size(); ++k)
                    if (!(flagsOf(stack_[k]) & kNfFormatting)) {
                        again.push_back(stack_[k]);
                        againAttrs.emplace_back(attrsOf(stack_[k]));
                    }
            }
        }
        popTo(at);
        // Closing an element with a marker shortens the list, so index i may be gone or hold
        // another entry by now. The serial settles it.
        if (static_cast<size_t>(i) < formatting_.size() && formatting_[static_cast<size_t>(i)].serial == serial)
            eraseFormatting(static_cast<size_t>(i));
        // For b, div, "x", end of b, "y": the b is at 0 and the div at 1. Both close, the b leaves
        // the list, and the div opens again at 0. The output has "x" in a div in a b, then "y" in
        // a second div without the b.
        for (size_t k = 0; k < again.size(); ++k) push(again[k], againAttrs[k]);
    }
    // Closes the nearest element of this tag, unless a special element was opened after it. The
    // end of a span with a div opened inside it is ignored, because the div at 1 lies above the
    // span at 0.
    void anyOtherEnd(int id) {
        const int k = nearest(id);
        if (k >= 0 && nearestCat(kNcSpecial) <= k) popTo(k);
    }

    // ---- tokens -------------------------------------------------------------------------
    // Whether the next token goes by the foreign-content rules (a start tag or text).
    bool foreignNow() const { return top_ && top_->foreign && !top_->integration && !top_->textIntegration; }

    void doctype(std::string_view d) {
        // The first declaration counts, and just when no start tag and no visible text came before
        // it. Otherwise quirks_ keeps the value it has.
        if (sawContent_ || sawDoctype_) return;
        sawDoctype_ = true;
        std::string l;
        for (char c : d) l += NestLower(c);
        size_t a = l.find_first_not_of(" \t\n\r\f");
        size_t b = a == std::string::npos ? a : l.find_first_of(" \t\n\r\f", a);
        const std::string name = a == std::string::npos ? "" : l.substr(a, b == std::string::npos ? b : b - a);
        // Reads the next quoted string from a position on and returns it with the position behind
        // it. When no quote follows, that position is npos, which is how the caller tells a
        // missing identifier from an empty one. A string that is not closed runs to the end.
        auto quoted = [&](size_t from) -> std::pair<std::string, size_t> {
            size_t q = l.find_first_of("\"'", from);
            if (q == std::string::npos) return {"", std::string::npos};
            size_t e = l.find(l[q], q + 1);
            if (e == std::string::npos) return {l.substr(q + 1), l.size()};
            return {l.substr(q + 1, e - q - 1), e + 1};
        };
        std::string pub, sys;
        bool hasSys = false;
        // Searching starts behind the name, or at the end when nothing follows the name, so
        // letters in the name itself cannot pass for the keyword. Both keywords have six letters,
        // hence the + 6 here and below.
        if (size_t k = l.find("public", b == std::string::npos ? l.size() : b); k != std::string::npos) {
            auto p = quoted(k + 6);
            pub = p.first;
            if (p.second != std::string::npos) {
                auto s = quoted(p.second);
                hasSys = s.second != std::string::npos;
                sys = s.first;
            }
        } else if (size_t k2 = l.find("system", b == std::string::npos ? l.size() : b); k2 != std::string::npos) {
            auto s = quoted(k2 + 6);
            hasSys = s.second != std::string::npos;
            sys = s.first;
        }
        // rfind with position 0 tests the beginning and does not search the rest.
        auto starts = [&](const char* p) { return pub.rfind(p, 0) == 0; };
        // Quirks unless the declaration is one of the standards ones (a table then closes
        // an open paragraph).
        const bool standard = name == "html" && sys != "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd" &&
                              (pub.empty() || starts("-//w3c//dtd xhtml 1.") || starts("-//w3c//dtd html 4.01//") ||
                               (hasSys && (starts("-//w3c//dtd html 4.01 transitional//") ||
                                           starts("-//w3c//dtd html 4.01 frameset//"))));
        // A bare "html" leaves both identifiers empty and is a standards declaration. An HTML 4.01
        // Transitional public identifier depends on the second string: with a system identifier it
        // is standards here, without one it is quirks.
        quirks_ = !standard;
    }

    void text(std::string_view t) {
        size_t i = 0;
        while (i < t.size() && (NestSpace(t[i]) || t[i] == '\0')) ++i;
        const bool blank = i == t.size();
        // A doctype after this point is ignored. Spaces alone do not have that effect.
        if (!blank) sawContent_ = true;
        // A colgroup holds columns and spaces, so visible text ends it.
        if (topIs(kNtColgroup) && !blank) popTop();
        // Spaces between the rows of a table must not open formatting elements, which would then
        // stand between the table's parts. In a select and in foreign content nothing is opened
        // again either.
        if (!foreignNow() && !selectMode() && !(blank && topIsOneOf({kNtTable, kNtTbody, kNtThead, kNtTfoot, kNtTr})))
            reconstruct();
        writeText(t);
    }

    void start(NestToken& t) {
        sawContent_ = true;
        // The tag is dropped, but what follows it is still read as ordinary content.
        if (!NestPlainName(t.name)) return;
        if (const Entry* cur = top(); cur && cur->foreign) {
            // Inside an integration point start tags follow the HTML rules, with mglyph and
            // malignmark in a MathML text element as the exceptions. An svg directly in
            // annotation-xml goes there too, and htmlStart opens it as the root of a drawing.
            const bool html = ((cur->integration || cur->textIntegration) &&
                               !(cur->textIntegration && (t.name == "mglyph" || t.name == "malignmark"))) ||
                              (cur->annotationXml && t.name == "svg");
            if (!html) {
                foreignStart(t);
                return;
            }
        }
        htmlStart(t, internHtml(t.name));
    }

    void foreignStart(NestToken& t) {
        const int known = internHtml(t.name);
        bool breakout = known < kNestKnownTags && (kNestTagInfo[known].flags & kNfBreakout);
        // A font element belongs to the foreign content unless it has one of the three attributes
        // of the HTML element.
        if (known == kNtFont) {
            for (const auto& a : t.attrs) breakout = breakout || a.first == "color" || a.first == "face" || a.first == "size";
        }
        // An HTML tag in the middle of a drawing or formula ends it. The foreign elements close
        // down to the nearest integration point or HTML element: for svg, g, div, both g and svg
        // close, and the div opens where the svg stood.
        if (breakout) {
            while (top() && top()->foreign && !top()->integration && !top()->textIntegration) popTop();
            htmlStart(t, known);
            return;
        }
        // Refers to an entry of the stack, so it is used up before push, which may move the
        // entries.
        const Entry& cur = *top();
        Entry e{internForeign(t.name), true, cur.svg, false, false, false, 0, -1, 0, 0};
        if (cur.annotationXml && t.name == "svg") e.svg = true;
        markIntegration(&e, t);
        const std::string attrs = AttrText(t.attrs);
        push(e, attrs);
        // Self-closing counts for foreign elements, where HTML ignores it. The element is written
        // as a start tag and an end tag, so its content is empty in either reading.
        if (t.selfClosing) popTop();
    }

    void markIntegration(Entry* e, const NestToken& t) {
        const std::string& n = t.name;
        // The names are compared in lower case because the tokenizer has lowered them, so
        // foreignObject arrives as foreignobject.
        if (e->svg) {
            e->integration = n == "foreignobject" || n == "desc" || n == "title";
        } else {
            e->textIntegration = n == "mi" || n == "mo" || n == "mn" || n == "ms" || n == "mtext";
            if (n == "annotation-xml") {
                e->annotationXml = true;
                for (const auto& a : t.attrs)
                    if (a.first == "encoding") {
                        std::string v;
                        for (char c : a.second) v += NestLower(c);
                        // With one of the two HTML encodings any start tag or text inside follows
                        // the HTML rules. With another encoding, just an svg start tag does.
                        e->integration = v == "text/html" || v == "application/xhtml+xml";
                    }
            }
        }
    }

    // A raw-text element's content: written inside it (as the parser would read it in any
    // state: no '<' left), or left out with it.
    void rawElement(int id, const std::string& name, const std::string& attrs) {
        // Taken before anything is decided, so that the content is used up even when the element
        // is left out. Otherwise a script's text would be read as markup.
        std::string_view content = tok_.rawText(name);
        switch (id) {
            case kNtStyle: {
                if (selectMode() || foreignNow()) return;
                // "<!--" and "-->" mean nothing in a style sheet; a '<' left cannot start a tag.
                std::string css;
                css.reserve(content.size());
                for (size_t i = 0; i < content.size(); ++i) {
                    // Adds three here and one in the loop, so the four characters of the mark are
                    // skipped. The shorter mark below works the same way.
                    if (content.compare(i, 4, "<!--") == 0) {
                        i += 3;
                    } else if (content.compare(i, 3, "-->") == 0) {
                        i += 2;
                    } else if (content[i] == '<') {
                        // The CSS escape for '<', whose trailing space ends the escape: "a<b"
                        // becomes "a\3c b". No end tag can then form inside the style sheet.
                        css += "\\3c ";
                    } else if (content[i] != '\0') {
                        css += content[i];
                    }
                }
                // Start, content and end are written in one go and nothing goes onto the stack, so
                // the end tag that comes next from the tokenizer can be ignored.
                writeTag(name, attrs);
                out_ += css;
                writeEnd(name);
                return;
            }
            case kNtTitle:
            case kNtTextarea:
                // When the depth is used up, the content is kept as text of the element around it.
                // References are decoded in these two elements, so writeText leaves '&' as it is.
                if (writes()) {
                    writeTag(name, attrs);
                    writeText(content);
                    writeEnd(name);
                } else {
                    flattened_ = true;
                    writeText(content);
                }
                return;
            case kNtXmp:
                if (writes()) {
                    // A pre takes its place, which is ordinary markup to the parser, so '<' and
                    // '&' have to be escaped to show as typed.
                    out_ += "<pre>";
                    writeLiteral(content);
                    out_ += "</pre>";
                } else {
                    flattened_ = true;
                    writeLiteral(content);
                }
                return;
            default:  // script, iframe, noembed, noframes: not shown
                return;
        }
    }

    void htmlStart(NestToken& t, int id) {
        const std::string attrs = AttrText(t.attrs);
        // A colgroup has no room for anything but columns and templates. Any other tag ends it
        // first and is then handled as if it stood in the table.
        if (topIs(kNtColgroup) && id != kNtCol && id != kNtTemplate) popTop();
        // Cases that return have dealt with the tag. Those that break have closed the select, and
        // the tag goes on through the ordinary rules below.
        if (selectMode()) {
            switch (id) {
                case kNtHtml: writeTag("html", attrs); return;
                case kNtOption:
                    if (topIs(kNtOption)) popTop();
                    pushHtml(id, attrs);
                    return;
                case kNtOptgroup:
                    if (topIs(kNtOption)) popTop();
                    // Asked after the option was closed, so an option at the end of a group takes
                    // the group with it and the new group does not nest.
                    if (topIs(kNtOptgroup)) popTop();
                    pushHtml(id, attrs);
                    return;
                // A second select start tag works as an end tag and opens nothing.
                case kNtSelect: popTo(nearest(kNtSelect)); return;
                case kNtInput:
                case kNtKeygen:
                case kNtTextarea: popTo(nearest(kNtSelect)); break;
                case kNtScript: tok_.rawText(t.name); return;
                case kNtTemplate: pushHtml(id, attrs); return;
                case kNtCaption:
                case kNtTable:
                case kNtTbody:
                case kNtTfoot:
                case kNtThead:
                case kNtTr:
                case kNtTd:
                case kNtTh:
                    // Without a table around the select the tag means nothing and is ignored. With
                    // one, the select closes and the tag goes on to its place in the table.
                    if (!selectInTable()) return;
                    popTo(nearest(kNtSelect));
                    break;
                default:
                    // Ignored in a list box; a raw-text element's content goes with it.
                    if (id == kNtStyle || id == kNtTitle || id == kNtXmp || id == kNtIframe || id == kNtNoembed ||
                        id == kNtNoframes)
                        tok_.rawText(t.name);
                    if (id == kNtPlaintext) tok_.rest();
                    return;
            }
        }
        const uint32_t f = id < kNestKnownTags ? kNestTagInfo[id].flags : 0;
        switch (id) {
            case kNtHtml:
            case kNtHead:
            // These three are written as they come but do not go onto the stack. They use up no
            // depth, and no look-up finds them.
            case kNtBody: writeTag(htmlNames_[id], attrs); return;
            case kNtFrameset:
            case kNtFrame:
            case kNtIsindex: return;
            case kNtScript:
            case kNtIframe:
            case kNtNoembed:
            case kNtNoframes:
            case kNtStyle:
            case kNtTitle: rawElement(id, t.name, attrs); return;
            case kNtTextarea: rawElement(id, t.name, attrs); return;
            case kNtXmp:
                closeP();
                reconstruct();
                rawElement(id, t.name, attrs);
                return;
            case kNtPlaintext:
                // The paragraph has to close first, because writes() below depends on the stack as
                // it is then.
                closeP();
                if (writes()) {
                    out_ += "<pre>";
                    writeLiteral(tok_.rest());
                    out_ += "</pre>";
                } else {
                    flattened_ = true;
                    writeLiteral(tok_.rest());
                }
                plaintext_ = true;
                return;
            case kNtBase:
            case kNtBasefont:
            case kNtBgsound:
            case kNtLink:
            case kNtMeta:
            case kNtParam:
            case kNtSource:
            case kNtTrack:
            // These elements have no content, so nothing is pushed. Formatting elements are not
            // opened again for them, unlike for the inline ones further down.
            case kNtCol: writeTag(htmlNames_[id], attrs); return;
            case kNtHr:
                closeP();
                writeTag("hr", attrs);
                return;
            case kNtArea:
            case kNtBr:
            case kNtEmbed:
            case kNtImg:
            case kNtImage:
            case kNtKeygen:
            case kNtWbr:
            case kNtMenuitem:
            case kNtInput:
                // Inline content belongs inside the formatting that was closed early, so that is
                // opened again first, as for text.
                reconstruct();
                writeTag(id == kNtImage ? "img" : htmlNames_[id], attrs);
                return;
            case kNtLi:
            case kNtDd:
            case kNtDt: {
                const int item = id == kNtLi ? nearest(kNtLi) : nearestOf({kNtDd, kNtDt});
                // The item closes when it is itself the nearest stop. With li, ul, li the ul at 1
                // is the nearest stop while the item is at 0, so the new item opens inside the
                // list.
                if (item >= 0 && nearestCat(kNcLiStop) == item) popTo(item);
                closeP();
                pushHtml(id, attrs);
                return;
            }
            case kNtForm: {
                const bool inTemplate = nearest(kNtTemplate) >= 0;
                // A form inside a form is ignored, its content is not. Templates are exempt and do
                // not touch formOpen_.
                if (formOpen_ && !inTemplate) return;
                closeP();
                pushHtml(id, attrs);
                if (!inTemplate) formOpen_ = true;
                return;
            }
            case kNtButton: {
                const int b = nearest(kNtButton);
                // Buttons do not nest: the open one closes with everything in it.
                if (inScope(b)) popTo(b);
                reconstruct();
                pushHtml(id, attrs);
                return;
            }
            case kNtA: {
                const int i = lastFormatting(kNtA);
                if (i >= 0) {
                    // Links do not nest, so the earlier one is ended as by its end tag. adoption
                    // may leave the entry in the list, for instance when the link is out of scope,
                    // and reconstruct would then open it again around the new link. The serial
                    // makes sure that this entry goes and not an older link's.
                    const uint32_t serial = formatting_[static_cast<size_t>(i)].serial;
                    adoption(kNtA);
                    const int j = lastFormatting(kNtA);
                    if (j >= 0 && formatting_[static_cast<size_t>(j)].serial == serial) eraseFormatting(static_cast<size_t>(j));
                }
                reconstruct();
                pushHtml(id, attrs);
                addFormatting(attrs);
                return;
            }
            case kNtNobr:
                // Comes before the look-up so that a nobr closed by something else is open again
                // and can be ended properly. After adoption closed it, other formatting may need
                // opening again, hence the second call.
                reconstruct();
                if (inScope(nearest(kNtNobr))) {
                    adoption(kNtNobr);
                    reconstruct();
                }
                pushHtml(id, attrs);
                addFormatting(attrs);
                return;
            case kNtTable:
                // A table straight inside another table's structure, not in a cell or caption,
                // ends the outer one.
                if (topIsOneOf({kNtTable, kNtTbody, kNtThead, kNtTfoot, kNtTr})) popTo(nearest(kNtTable));
                // In quirks mode the table stays inside the open paragraph.
                if (!quirks_) closeP();
                pushHtml(id, attrs);
                return;
            case kNtCaption:
            case kNtColgroup:
            case kNtTbody:
            case kNtThead:
            case kNtTfoot:
            case kNtTr:
            case kNtTd:
            case kNtTh: tablePart(id, attrs); return;
            case kNtSelect:
                reconstruct();
                pushHtml(id, attrs);
                return;
            case kNtOption:
            case kNtOptgroup:
                if (topIs(kNtOption)) popTop();
                reconstruct();
                pushHtml(id, attrs);
                return;
            case kNtRb:
            case kNtRtc:
            case kNtRp:
            case kNtRt:
                // rt and rp may stand inside an rtc, so that one is spared. rb and rtc start a new
                // part and close it too.
                if (inScope(nearest(kNtRuby))) impliedEnds(id == kNtRp || id == kNtRt ? kNtRtc : -1);
                pushHtml(id, attrs);
                return;
            case kNtSvg:
            case kNtMath: {
                reconstruct();
                // The root goes under the foreign names, and its svg flag is passed on to the
                // elements opened inside it.
                Entry e{internForeign(t.name), true, id == kNtSvg, false, false, false, 0, -1, 0, 0};
                push(e, attrs);
                if (t.selfClosing) popTop();
                return;
            }
            default: break;
        }
        if (f & kNfHeading) {
            closeP();
            // A heading does not nest directly in another: h1 followed by h2 closes the h1. With
            // something else on top, the outer heading stays open.
            if (top() && !top()->foreign && (flagsOf(*top()) & kNfHeading)) popTop();
            pushHtml(id, attrs);
            return;
        }
        if (f & kNfClosesP) {
            closeP();
            pushHtml(id, attrs);
            return;
        }
        if (f & kNfFormatting) {
            reconstruct();
            pushHtml(id, attrs);
            addFormatting(attrs);
            return;
        }
        // Inline and unknown tags end up here. A template may stand between a table's parts, where
        // opened formatting would be out of place.
        if (id != kNtTemplate) reconstruct();
        pushHtml(id, attrs);
    }

    // Table parts go into the table open nearest, with the rows and bodies the parser would
    // add written out; outside a table they are ignored, as the parser ignores them.
    void tablePart(int id, const std::string& attrs) {
        const int table = nearest(kNtTable);
        if (!inTableScope(table)) return;
        if (id == kNtCaption || id == kNtColgroup || id == kNtTbody || id == kNtThead || id == kNtTfoot) {
            // Closes whatever was open in the table, such as a caption, a row or another body, and
            // leaves the table itself on top.
            popTo(table + 1);
            pushHtml(id, attrs);
            return;
        }
        const int row = nearest(kNtTr);
        if (id == kNtTd || id == kNtTh) {
            // A row belongs to this table when it was opened after it. A lower position is a row
            // of an outer table. Closing down to the row ends the cell before.
            if (row > table) {
                popTo(row + 1);
                pushHtml(id, attrs);
                return;
            }
        }
        const int section = nearestOf({kNtTbody, kNtThead, kNtTfoot});
        if (section > table) {
            popTo(section + 1);
        } else {
            popTo(table + 1);
            // For a td straight in a table at 0, no row and no body lies above 0. So a tbody opens
            // at 1, a tr at 2 and the td at 3, and the cell uses four levels of depth where the
            // page wrote two tags.
            pushHtml(kNtTbody, "");
        }
        if (id == kNtTr) {
            pushHtml(kNtTr, attrs);
            return;
        }
        pushHtml(kNtTr, "");
        pushHtml(id, attrs);
    }

    void end(const std::string& name) {
        if (!NestPlainName(name)) return;
        if (const Entry* cur = top(); cur && cur->foreign) {
            auto f = foreignIds_.find(name);
            // Looks the name up without interning it, so an end tag for something that was not
            // opened adds no name.
            const int k = f == foreignIds_.end() || foreignPos_[f->second].empty() ? -1 : foreignPos_[f->second].back();
            // The end tag must not reach past an HTML element that is open inside the foreign
            // content. Otherwise it goes on to the HTML rules.
            if (k > nearestCat(kNcHtml)) {
                popTo(k);
                return;
            }
        }
        htmlEnd(internHtml(name));
    }

    void htmlEnd(int id) {
        if (topIs(kNtColgroup) && id != kNtColgroup && id != kNtCol && id != kNtTemplate) popTop();
        if (selectMode()) {
            switch (id) {
                case kNtOptgroup:
                    // Closes an option that stands directly in the group, so that the group is on
                    // top for the next line and closes too.
                    if (topIs(kNtOption) && stack_.size() >= 2 && !stack_[stack_.size() - 2].foreign &&
                        stack_[stack_.size() - 2].id == kNtOptgroup)
                        popTop();
                    if (topIs(kNtOptgroup)) popTop();
                    return;
                case kNtOption:
                    if (topIs(kNtOption)) popTop();
                    return;
                case kNtSelect: {
                    const int s = nearest(kNtSelect);
                    if (inSelectScope(s)) popTo(s);
                    return;
                }
                case kNtTemplate: break;
                case kNtCaption:
                case kNtTable:
                case kNtTbody:
                case kNtTfoot:
                case kNtThead:
                case kNtTr:
                case kNtTd:
                case kNtTh:
                    // The end tag of a table part leaves the select just when that part is open in
                    // the nearest table. Otherwise it is ignored and the select stays open.
                    if (!selectInTable() || !inTableScope(nearest(id))) return;
                    popTo(nearest(kNtSelect));
                    break;
                default: return;
            }
        }
        const uint32_t f = id < kNestKnownTags ? kNestTagInfo[id].flags : 0;
        switch (id) {
            case kNtHtml:
            case kNtHead:
            case kNtBody: writeEnd(htmlNames_[id]); return;
            case kNtBr:
                reconstruct();
                // The end tag of a br has always counted as a br, so one is written.
                out_ += "<br>";
                return;
            case kNtP: {
                const int p = nearest(kNtP);
                if (inButtonScope(p)) popTo(p);
                else if (writes()) out_ += "<p></p>";
                return;
            }
            case kNtLi: {
                const int li = nearest(kNtLi);
                // A ul or ol opened after the item shields it, so a stray end tag in an inner list
                // does not close an item of the outer one.
                if (inListScope(li)) popTo(li);
                return;
            }
            case kNtDd:
            case kNtDt: {
                const int d = nearest(id);
                if (inScope(d)) popTo(d);
                return;
            }
            case kNtForm: {
                const int form = nearest(kNtForm);
                if (nearest(kNtTemplate) >= 0) {
                    if (inScope(form)) popTo(form);
                    return;
                }
                // Cleared even when the form stays on the stack, so the next form tag opens a new
                // form.
                formOpen_ = false;
                // The parser takes the form out of the open elements and leaves what was
                // opened inside it open; here it stays open until they close.
                if (inScope(form) && form == static_cast<int>(stack_.size()) - 1) popTop();
                return;
            }
            case kNtApplet:
            case kNtMarquee:
            case kNtObject: {
                const int k = nearest(id);
                // Closing one of these also takes out its marker and the formatting entries made
                // inside it.
                if (inScope(k)) popTo(k);
                return;
            }
            case kNtTable:
            case kNtTbody:
            case kNtThead:
            case kNtTfoot:
            case kNtTr:
            case kNtTd:
            case kNtTh:
            case kNtCaption: {
                const int k = nearest(id);
                if (inTableScope(k)) popTo(k);
                return;
            }
            case kNtColgroup:
                if (topIs(kNtColgroup)) popTop();
                return;
            case kNtTemplate: {
                const int k = nearest(kNtTemplate);
                // No scope is checked: a template's end tag closes it through anything opened
                // inside.
                if (k >= 0) popTo(k);
                return;
            }
            case kNtCol:
            case kNtScript:
            case kNtStyle:
            case kNtTitle:
            case kNtTextarea:
            case kNtIframe:
            case kNtNoembed:
            case kNtNoframes:
            case kNtXmp:
            case kNtPlaintext:
            case kNtFrameset:
            case kNtFrame:
            case kNtIsindex:
            case kNtSvg:
            // None of these names is on the stack as an HTML element. The end tags of raw-text
            // elements arrive here because rawText leaves them unread, and an open svg or math has
            // been dealt with in end().
            case kNtMath: return;
            default: break;
        }
        if (f & kNfHeading) {
            // Any heading's end tag closes the nearest heading of any level, so the end of an h3
            // ends an open h1.
            const int h = nearestOf({kNtH1, kNtH2, kNtH3, kNtH4, kNtH5, kNtH6});
            if (inScope(h)) popTo(h);
            return;
        }
        if (f & kNfBlockEnd) {
            const int k = nearest(id);
            if (inScope(k)) popTo(k);
            return;
        }
        if (f & kNfFormatting) {
            adoption(id);
            return;
        }
        anyOtherEnd(id);
    }

    // Declared before tok_, which is built from it, as members are set up in the order of their
    // declaration. The caller's string has to live as long as the writer.
    const std::string& in_;
    NestTokenizer tok_;
    const int maxDepth_;
    int64_t budget_;
    std::string out_;
    std::vector<Entry> stack_;
    const Entry* top_ = nullptr;  // the current element, null when none is open
    int topHtml_ = -1;            // its tag when it is an HTML element
    static constexpr size_t kNestNameCache = 16;
    std::string cachedNames_[kNestNameCache];
    int cachedIds_[kNestNameCache] = {};
    // Only grows: closing an element does not give its part back, so the offsets in entries stay
    // right.
    std::string attrPool_;
    std::vector<std::string> htmlNames_, foreignNames_;
    std::unordered_map<std::string, int> otherHtml_, foreignIds_;
    std::vector<std::vector<int>> htmlPos_, foreignPos_;
    std::vector<int> catPos_[kNestCategories];
    std::vector<Formatting> formatting_;
    uint32_t serial_ = 0;
    size_t written_ = 0;  // the open elements written
    int deepest_ = 0;
    // Quirks hold until a doctype says otherwise, so a page without one is treated as quirks.
    bool flattened_ = false, quirks_ = true, sawContent_ = false, sawDoctype_ = false, formOpen_ = false,
         plaintext_ = false;
};

}  // namespace

// The page is read by reference and just during the call. The result owns its text, so html may go
// away afterwards.
BoundedPage LimitNesting(const std::string& html, int maxDepth) { return NestWriter(html, maxDepth).run(); }

}  // namespace plat::web
