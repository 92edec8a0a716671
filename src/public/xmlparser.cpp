/*
 * Reads an XML file through expat and passes each event to virtual handlers that a derived class
 * can override. ParseFile registers the callbacks with the object itself as user data, and each
 * callback casts it back and adds the current line and column. CommonParser's own handlers keep
 * the path of open elements, so an override must call them for the path to stay current. Attribute
 * values stay UTF-8 in the map and are converted only in GetAttribute.
 */
#include "public/xmlparser.h"

#include <expat.h>

#include <cstring>
#include <vector>

#include "public/filehelpers.h"
#include "win/text.h"

namespace UtilitySpace {

namespace {

int Line(void* p) { return static_cast<int>(XML_GetCurrentLineNumber(static_cast<XML_Parser>(p))); }
int Column(void* p) { return static_cast<int>(XML_GetCurrentColumnNumber(static_cast<XML_Parser>(p))); }

void XMLCALL XmlStartElementCallback(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<CommonParser*>(data);
    AttributeMap map;
    // expat passes names and values alternately, ended by a null pointer, hence the step of two.
    for (int i = 0; atts && atts[i]; i += 2) map[atts[i]] = atts[i + 1] ? atts[i + 1] : "";
    self->OnStartElement(name, map, Line(self->ParserHandle()), Column(self->ParserHandle()));
}

void XMLCALL XmlEndElementCallback(void* data, const XML_Char* name) {
    auto* self = static_cast<CommonParser*>(data);
    self->OnEndElement(name, Line(self->ParserHandle()), Column(self->ParserHandle()));
}

void XMLCALL XmlCharacterDataCallback(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<CommonParser*>(data);
    // The text has no terminating zero, so the length must bound it; one run of text may arrive in
    // several calls.
    std::string piece(text, static_cast<size_t>(length > 0 ? length : 0));
    self->OnCharacterData(piece, Line(self->ParserHandle()), Column(self->ParserHandle()));
}

}  // namespace

void BaseParser::OnStartElement(const std::string&, const AttributeMap&, int, int) {}
void BaseParser::OnEndElement(const std::string&, int, int) {}
void BaseParser::OnCharacterData(const std::string&, int, int) {}
void BaseParser::OnParseError(int, int) {}

void CommonParser::OnStartElement(const std::string& name, const AttributeMap&, int, int) { path += "/" + name; }

void CommonParser::OnEndElement(const std::string&, int, int) {
    // Cuts the last step, so "/a/b" becomes "/a"; the name is not needed because expat rejects
    // badly nested tags.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
}

void CommonParser::OnCharacterData(const std::string&, int, int) {}

void CommonParser::OnParseError(int, int) { error = true; }

void CommonParser::StopParse() {
    // XML_FALSE makes the stop final: XML_Parse reports an error, so ParseFile also calls
    // OnParseError.
    if (parser) XML_StopParser(static_cast<XML_Parser>(parser), XML_FALSE);
}

bool CommonParser::ParseFile(const std::string& file) {
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) return false;
    parser = p;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, XmlStartElementCallback, XmlEndElementCallback);
    XML_SetCharacterDataHandler(p, XmlCharacterDataCallback);
    const int f = FileOpen(file.c_str(), "rb");
    if (f == kNoFile) {
        // A file that does not open returns false without OnParseError, so HadError does not
        // change.
        XML_ParserFree(p);
        parser = nullptr;
        return false;
    }
    bool result = true;
    for (;;) {
        char buffer[1024] = {};
        const uint32_t got = FileRead(f, buffer, 1, sizeof(buffer));
        // A short read marks the end. A file of 2048 bytes takes two full reads, then an empty one
        // that tells expat the document is complete.
        const bool final = got < sizeof(buffer);
        if (XML_Parse(p, buffer, static_cast<int>(got), final ? 1 : 0) == XML_STATUS_ERROR) {
            // The position must be read before the parser is freed.
            OnParseError(Line(p), Column(p));
            result = false;
            break;
        }
        if (final) break;
    }
    FileClose(f);
    XML_ParserFree(p);
    parser = nullptr;
    return result;
}

std::string CommonParser::GetAttribute(const AttributeMap& attributes, const std::string& name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : Utf8ToAnsi(it->second);
}

std::string CommonParser::LastPathName() const {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<wchar_t>(c);
            continue;
        }
        if ((c & 0xC0) == 0x80) continue;
        // Drops the lead bytes of two- and four-byte sequences; their continuation bytes then fall
        // to the check above.
        if ((c & 0xF0) != 0xE0) continue;
        if (i + 2 >= n) continue;
        const unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
        const unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
        // E4 B8 AD gives 0x4000 | 0x0E00 | 0x2D = 0x4E2D. The index still moves by one, and the
        // two used bytes are skipped as continuations.
        out += static_cast<wchar_t>(((c & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    }
    return out;
}

std::string Utf8ToAnsi(const std::string& text) {
    const std::wstring wide = Utf8ToWide(text);
    std::vector<win::WCHAR> units(wide.begin(), wide.end());
    units.push_back(0);
    // Allows two bytes for each unit, terminator included, plus a spare zero: one character gets 5
    // bytes.
    std::vector<char> buffer(units.size() * 2 + 1, 0);
    win::WideCharToMultiByte(win::CP_ACP, 0, units.data(), static_cast<int>(units.size()), buffer.data(),
                             static_cast<int>(buffer.size()), nullptr, nullptr);
    return std::string(buffer.data());
}

}  // namespace UtilitySpace
