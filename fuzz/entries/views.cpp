// View decoders: the page list's index and last-page files and a page file of any version.
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "entries.h"
#include "views/pagefile.h"
#include "views/pagelist.h"

namespace zqfuzz {

namespace {

// The index may name any file of ..\cfg\, which the list then moves aside when it is no page:
// such files are put back, so that the next input (of any entry) finds the folder as it was.
std::set<std::string> CfgFiles() {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(TreeRoot() + "cfg", ec))
        out.insert(e.path().filename().string());
    return out;
}

void PutBackCfg(const std::set<std::string>& before) {
    namespace fs = std::filesystem;
    const fs::path folder = TreeRoot() + "cfg";
    std::error_code ec;
    for (const std::string& name : before)
        if (!fs::exists(folder / name, ec) && fs::exists(folder / (name + ".bad"), ec))
            fs::rename(folder / (name + ".bad"), folder / name, ec);
    for (const std::string& name : CfgFiles())
        if (!before.count(name)) fs::remove(folder / name, ec);
}

}  // namespace

// A 16-bit length n, then n bytes that become both zqpage.idx and LP3.DAT, then the bytes of
// a user page file. The list is built over them (the index may name any path), the last
// page read, and the page file loaded and written back to memory.
void FuzzPageList(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user");
    const std::set<std::string> cfg = CfgFiles();
    Reader in(data, size);
    const uint8_t* index = nullptr;
    const size_t n = in.take(in.u16(), &index);
    WriteTreeFile("user/zqpage.idx", index, n);
    WriteTreeFile("user/LP3.DAT", index, n);
    WriteTreeFile("user/zqpage0.ppg", in.rest(), in.left());
    LoadPageList();
    for (int i = 0; i < PageCount; ++i)
        if (strnlen(PageList[i].title, 64) == 64 || strnlen(PageList[i].path, 260) == 260) __builtin_trap();
    if (ReadLastPagePath().size() >= 260) __builtin_trap();
    WriteTreeFile("user/zqpage0.ppg", in.rest(), in.left());  // the list may have moved it aside
    {
        PageModel page;
        page.LoadPageFile("..\\user\\zqpage0.ppg");
        const char title[64] = {};
        const std::string bytes = page.BuildPageBytes(title);
        int32_t body = 0;
        std::memcpy(&body, bytes.data() + 72, 4);
        if (static_cast<size_t>(body) + 76 != bytes.size()) __builtin_trap();
    }
    ReleasePageList();
    PutBackCfg(cfg);
    RemoveMarkets();
}

}  // namespace zqfuzz
