// View decoders: the page list's index and last-page files and a page file of any version; the
// quote board's column schemes of Setting.ini; a sort result file imported into the board.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries.h"
#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "views/pagefile.h"
#include "views/pagelist.h"
#include "views/reportmodel.h"
#include "views/reportschemes.h"
#include "views/viewattr.h"
#include "win/fileapi.h"
#include "win/kernel.h"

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
    if (PageCount > 0) Reached();
    for (int i = 0; i < PageCount; ++i)
        if (strnlen(PageList[i].title, 64) == 64 || strnlen(PageList[i].path, 260) == 260) __builtin_trap();
    if (ReadLastPagePath().size() >= 260) __builtin_trap();
    WriteTreeFile("user/zqpage0.ppg", in.rest(), in.left());  // the list may have moved it aside
    {
        PageModel page;
        if (page.LoadPageFile("..\\user\\zqpage0.ppg") == PageLoadResult::Loaded) Reached();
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

// The user's Setting.ini with its [TableDef1] ... [TableDef16] schemes: loaded into the board's
// table (over pane data of four columns), every scheme's columns read, a block's scheme
// chosen, a column moved, then the editor's copies loaded, edited and stored, and the table
// saved as at shutdown.
void FuzzColumnSchemes(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user");
    MVCDATA_17 pane(MVCDATA_17::Zero{});
    pane.columnCount = 4;
    for (int j = 0; j < 4; ++j) pane.columnFields[j] = uint8_t(6 + j);
    pane.fixedColumns = 1;
    // The schemes without the file, to tell which the file set.
    ConfigureMgr::GetInstance()->ClearCache();
    FreeTableDefs();
    LoadTableDefs(&pane);
    std::vector<std::pair<int, int>> defaults;
    for (int s = 0; s < kSchemeCount; ++s)
        defaults.emplace_back(SchemeColumnCount(s), SchemeColumnCount(s) > 0 ? SchemeWidth(s, 0) : 0);
    FreeTableDefs();
    WriteTreeFile("user/Setting.ini", data, size);
    ConfigureMgr::GetInstance()->ClearCache();
    LoadTableDefs(&pane);
    for (int s = 0; s < kSchemeCount; ++s)
        if (defaults[size_t(s)] != std::make_pair(SchemeColumnCount(s), SchemeColumnCount(s) > 0 ? SchemeWidth(s, 0) : 0))
            Reached();
    for (int s = 0; s < kSchemeCount; ++s) {
        const int n = SchemeColumnCount(s);
        if (n < 0 || n > kSchemeColumns || SchemeFixedColumns(s) > n) __builtin_trap();
        for (int c = 0; c < n; ++c)
            if (SchemeWidth(s, c) < 1 || SchemeWidth(s, c) > kSchemeMaxColumnWidth) __builtin_trap();
    }
    MoveSchemeColumn(0, 0, SchemeColumnCount(0) - 1);
    {
        ColumnEditorModel editor(0, nullptr);
        editor.Load();
        for (int i = 0; i < editor.SchemeCount(); ++i) {
            editor.Show(i);
            if (!editor.Offered().empty()) editor.Add({0, 1});
            editor.SetWidthText(0, "12");
            editor.SetFixedText("2");
        }
        editor.Store();
    }
    SaveTableDefs();
    FreeTableDefs();
    ClearTreeFolder("user");
    RemoveMarkets();
}

namespace {

struct FuzzSortedBoard {
    std::vector<ReportSortRequest> requests;
};

}  // namespace

// A byte choosing the sorted field, then the sort result file of the quote server for the
// board's block of the entry's four contracts (market id and contract index, then the field's
// values, per record). The board imports it into its rows' keys as it does on the reply.
void FuzzSortedImport(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearBlocks();
    static const int kFields[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 21, 24, 25, 26, 27, 28, 29,
                                  30, 45, 59, 60, 61, 84, 85, 86, 88, 89, 90};
    Reader in(data, size);
    const int field = kFields[in.u8() % (sizeof kFields / sizeof kFields[0])];
    std::vector<STKPTR> members;
    for (unsigned m = 0; m < 2; ++m)
        for (unsigned c = 0; c < g_Markets[m]->contractCount; ++c) members.push_back(STKPTR(g_Markets[m]->GetIds(c)));
    const int block = AddOrUpdateBlock("FUZZ_ALL", "全部", {}, "", 0, members.data(), int(members.size()), kBlockUserMarket);
    MVCDATA_17 pane(MVCDATA_17::Zero{});
    pane.tabCount = 1;
    pane.tabIds[0] = int16_t(block);
    pane.currentBlock = block;
    pane.columnCount = 3;
    pane.columnFields[0] = 0;
    pane.columnFields[1] = 9;
    pane.columnFields[2] = uint8_t(field);
    VIEW_ATTR_15 attr(VIEW_ATTR_15::Zero{});
    attr.kind = kViewBoard;
    attr.contract = StkRaw::From(members[0]);
    attr.kindParam = -1;
    attr.zoomStep = 1;
    FuzzSortedBoard board;
    ReportHooks hooks;
    hooks.infoClientExists = [] { return true; };
    hooks.requestSortData = [&board](const ReportSortRequest& r) { board.requests.push_back(r); };
    {
        ReportModel model(&attr, &pane, 17, hooks);
        model.Activate();
        model.SortCommand(field);
        const unsigned n = 9;
        const std::string path = SortResultPath(n);
        win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != win::INVALID_HANDLE_VALUE) {
            win::DWORD written = 0;
            win::WriteFile(h, in.rest(), static_cast<win::DWORD>(in.left()), &written, nullptr);
            win::CloseHandle(h);
            std::vector<double> before;
            for (int r = 0; r < model.RowCount(); ++r) before.push_back(model.Key(r));
            model.OnSortReply(n, model.SortSequence());
            // Reached when a record of the file gave a row its key.
            for (int r = 0; r < model.RowCount() && r < int(before.size()); ++r)
                if (!(model.Key(r) == before[size_t(r)]) && !(std::isnan(model.Key(r)) && std::isnan(before[size_t(r)])))
                    Reached();
        }
        for (int r = 0; r < model.RowCount(); ++r) (void)model.Key(r);
        model.Close();
    }
    FreeTableDefs();
    ClearBlocks();
    RemoveMarkets();
}

// The bytes as a page file: the title the page window shows for it, taken from the header as a
// load takes it: at most 63 bytes, ended on a whole character.
void FuzzPageTitle(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("user/fuzztitle.ppg", data, size);
    const std::string title = PageFileTitle("..\\user\\fuzztitle.ppg");
    if (title.size() > 63 || GbkCutLength(title, title.size()) != title.size()) __builtin_trap();
    if (!title.empty()) Reached();
    WriteTreeFile("user/fuzztitle.ppg", nullptr, 0);
}

}  // namespace zqfuzz
