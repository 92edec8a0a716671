// The information views' files: a cached F10 reply (titles and section text, XML with UTF-8)
// and ..\CFG\NewsType.INI (news types, branches and the type chooser's Filter).
#include <cstdlib>
#include <cstring>
#include <string>

#include "entries.h"
#include "views/info/f10form.h"
#include "views/info/newsdlg.h"
#include "views/info/newsform.h"

namespace zqfuzz {

// The bytes are a cached F10 reply, read both as a title list and as a section text.
void FuzzF10Reply(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("data/f10.ids", data, size);
    TTextForm::TitleEntry titles[kF10TitleCount] = {};
    const int n = ReadF10Titles("..\\data\\f10.ids", titles);
    if (n > kF10TitleCount) std::abort();
    for (int i = 0; i < kF10TitleCount; ++i)
        if (::strnlen(titles[i].title, kF10TitleBytes) >= size_t(kF10TitleBytes)) std::abort();
    std::string text;
    ReadF10Content("..\\data\\f10.ids", text);
    ConVertUtf8ToChar c;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    c.Convert(raw.c_str());
    F10QueryValue(raw);
    WriteTreeFile("data/f10.ids", nullptr, 0);
}

// The bytes are NewsType.INI: the news types with their branches are loaded and the Filter of
// the types it enables formed again.
void FuzzNewsTypes(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("cfg/NewsType.INI", data, size);
    LoadNewsTypes();
    if (NewsTypeList().size() > 127) std::abort();
    std::vector<uint8_t> ids;
    for (const cls_msg_search& r : NewsTypeList()) {
        if (::strnlen(r.name, sizeof r.name) >= sizeof r.name) std::abort();
        for (const cls_msg_search::Branch& b : r.branches)
            if (::strnlen(b.caption, sizeof b.caption) >= sizeof b.caption) std::abort();
        ids.push_back(r.typeId);
    }
    NewsFilterText(ids);
    const std::string text(reinterpret_cast<const char*>(data), size);
    cls_msg_search::Branch branch;
    ParseNewsBranch(text.c_str(), branch);
    NewsTypeList().clear();
    WriteTreeFile("cfg/NewsType.INI", nullptr, 0);
}

}  // namespace zqfuzz
