// Event-driven reader layer for the XML reference files, over expat: a base with virtual
// handlers, and CommonParser, which reads a whole file and keeps the path of the open elements.
#pragma once

#include <map>
#include <string>

namespace UtilitySpace {

using AttributeMap = std::map<std::string, std::string>;

class BaseParser {
public:
    BaseParser() = default;
    virtual ~BaseParser() = default;
    BaseParser(const BaseParser&) = delete;
    BaseParser& operator=(const BaseParser&) = delete;

    virtual void OnStartElement(const std::string& name, const AttributeMap& attributes, int line, int column);
    virtual void OnEndElement(const std::string& name, int line, int column);
    virtual void OnCharacterData(const std::string& text, int line, int column);
    virtual void OnParseError(int line, int column);

protected:
    void* parser = nullptr;  // the expat parser, only while a file is parsed
};

class CommonParser : public BaseParser {
public:
    ~CommonParser() override = default;

    void OnStartElement(const std::string& name, const AttributeMap& attributes, int line, int column) override;
    void OnEndElement(const std::string& name, int line, int column) override;
    void OnCharacterData(const std::string& text, int line, int column) override;
    void OnParseError(int line, int column) override;

    // Parses the file from start to end in 1024-byte chunks; true when expat reported no
    // error, false when the file cannot be opened or is not well-formed.
    bool ParseFile(const std::string& path);
    // The attribute's value converted to the ANSI code page; "" when absent.
    static std::string GetAttribute(const AttributeMap& attributes, const std::string& name);
    // The text after the last "/" of the current path; "" without one.
    std::string LastPathName() const;

    const std::string& CurrentPath() const { return path; }
    bool HadError() const { return error; }

    // Drives the virtual handlers from expat (used by the callbacks).
    void* ParserHandle() const { return parser; }

protected:
    // Ends the parse from a handler: ParseFile then returns false as for a malformed file.
    void StopParse();

    std::string path;
    bool error = false;
};

// UTF-8 to wide characters: ASCII and three-byte sequences only (others vanish).
std::wstring Utf8ToWide(const std::string& text);
// UTF-8 to the ANSI code page (GBK).
std::string Utf8ToAnsi(const std::string& text);

}  // namespace UtilitySpace
