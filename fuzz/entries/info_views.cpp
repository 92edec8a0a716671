// The information views' files: a cached F10 reply (titles and section text, XML with UTF-8),
// ..\CFG\NewsType.INI (news types, branches and the type chooser's Filter) and
// ..\cfg\F10Info.ini (the F10 markets, servers and access code); a sort reply of the ranking view.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entries.h"
#include "marketdata/market.h"
#include "views/info/f10form.h"
#include "views/info/intesort.h"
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
    if (n > 0 || !text.empty()) Reached();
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
    if (!NewsTypeList().empty()) Reached();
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

// The first byte picks the criterion's field and the direction, the rest is a sort reply of
// that field read for every contract of the fuzz markets (a few listed twice, so that one
// record names several list places): each gets the field's value or its default, finite or
// one of the two end values.
void FuzzInteSortReply(const uint8_t* data, size_t size) {
    InstallMarkets();
    Reader in(data, size);
    static const int kFields[] = {8, 11, 12, 13, 20, 21, 89, 90, 0, 7};
    const uint8_t pick = in.u8();
    const int field = kFields[(pick & 0x7F) % (sizeof kFields / sizeof kFields[0])];
    const int direction = pick >> 7;
    std::vector<STKPTR> contracts;
    for (unsigned m = 0; m < 2; ++m)
        for (int c = 0; c < g_Markets[m]->contractCount; ++c) contracts.push_back(STKPTR(g_Markets[m]->GetIds(c)));
    if (!contracts.empty()) contracts.push_back(contracts.front());
    std::vector<double> values(contracts.size(), 0.0);
    const std::string reply(reinterpret_cast<const char*>(in.rest()), in.left());
    const int read = TInteSort::ReadSortReply(reply, field, direction, contracts.data(), int(contracts.size()),
                                              values.data());
    if (read < 0 || read > 32768) std::abort();
    if (read > 0) Reached();
    for (double v : values)
        if (std::isnan(v)) std::abort();
    RemoveMarkets();
}

// ..\\cfg\\F10Info.ini: the market map, the server of each network type and the access code, as
// the F10 view reloads them, and the server list the allow-list takes from it.
void FuzzF10Info(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("cfg/F10Info.ini", data, size);
    F10Option option;
    for (int network : {1, 2, 0}) option.Reload(network);
    if (option.marketMap.size() > 0x10000 || option.host.size() >= 20 || option.license.size() >= 64) __builtin_trap();
    for (const auto& [id, number] : option.marketMap)
        if (number == 0) __builtin_trap();
    const std::vector<std::string> hosts = F10ServerHosts();
    if (hosts.size() > 64) __builtin_trap();
    if (!option.marketMap.empty() || !hosts.empty()) Reached();
    (void)F10QueryValue(option.license);
    WriteTreeFile("cfg/F10Info.ini", nullptr, 0);
}

}  // namespace zqfuzz
