// The shell's settings files: the status bar's contract rows of Setting.ini, the trade lists'
// column layouts of ConsignSetting.ini and the web menu's [WEB] tree of usersetting.ini.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "orderpanels/tradelistmgr.h"
#include "public/configure.h"
#include "shell/chrome.h"
#include "shell/dialogs/quoteoption.h"
#include "shell/dialogs/tradecolumns.h"
#include "vcl/menus.h"

namespace zqfuzz {

namespace {

// The lists' design columns (Tag 1 hidden by default).
struct ShCol {
    const char* caption;
    int width, tag;
};

class ShView : public TradeListView {
public:
    explicit ShView(std::vector<ShCol> d) : d_(std::move(d)) {}
    int ColumnCount() const override { return static_cast<int>(d_.size()); }
    std::string ColumnCaption(int i) const override { return d_[static_cast<size_t>(i)].caption; }
    int ColumnWidth(int i) const override { return d_[static_cast<size_t>(i)].width; }
    int ColumnTag(int i) const override { return d_[static_cast<size_t>(i)].tag; }
    void DeleteAllItems() override {}
    void DeleteAllColumns() override {}
    void AddColumn(const std::string&, int) override {}

private:
    std::vector<ShCol> d_;
};

class ShFrame : public TradeListFrame {
public:
    ShFrame() {
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{
            {"委托时间", 100, 0}, {"合约", 120, 0}, {"委托价格", 75, 0}, {"委手", 47, 0}, {"撤单时间", 75, 1}, {"名称", 120, 0}}));
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{{"成交时间", 100, 0}, {"合约", 120, 0}, {"名称", 120, 0}}));
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{{"合约", 120, 0}, {"持仓", 47, 0}, {"名称", 120, 0}}));
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{{"状态", 60, 0}, {"名称", 120, 0}}));
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{{"触发时间", 132, 0}, {"名称", 120, 0}}));
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{{"合约", 120, 0}, {"持仓", 47, 1}}));
        views.push_back(std::make_unique<ShView>(std::vector<ShCol>{{"行权时间", 75, 0}}));
    }
    TradeListView* GetTradeListView(int list) override {
        return list >= 0 && list < static_cast<int>(views.size()) ? views[static_cast<size_t>(list)].get() : nullptr;
    }
    std::vector<std::unique_ptr<ShView>> views;
};

}  // namespace

// The bytes as the user's Setting.ini: the three status-bar rows loaded by the display
// settings, each written back in its stored form, read again and compared.
void FuzzStatusRows(const uint8_t* data, size_t size) {
    InstallMarkets();
    WriteTreeFile("user/Setting.ini", data, size);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->ClearCache();
    QuoteOptionModel model;
    model.Load(false);
    for (int n = 0; n < 3; ++n) {
        const QuoteOptionStatusRow& row = model.rows[n];
        if (row.name.size() > 4) std::abort();
        if (!row.ids) continue;
        Reached();  // a row's contract read from the file
        const std::string text = QuoteOptionModel::FormatStatusRow(row);
        QuoteOptionStatusRow again;
        if (!QuoteOptionModel::ParseStatusRow(text, again) || again.ids != row.ids ||
            again.volumeKind != row.volumeKind)
            std::abort();
        char key[16];
        std::snprintf(key, sizeof key, "Stock%d", n + 1);
        cfg->WriteString(kSettingIni, "StatusBar", key, text.c_str());
    }
    cfg->ClearCache();
    QuoteOptionModel reread;
    reread.Load(false);
    for (int n = 0; n < 3; ++n)
        if (model.rows[n].ids && (reread.rows[n].ids != model.rows[n].ids || reread.rows[n].name != model.rows[n].name))
            std::abort();
    // The raw text of the input as one row as well.
    QuoteOptionStatusRow raw;
    QuoteOptionModel::ParseStatusRow(std::string(reinterpret_cast<const char*>(data), size), raw);
    WriteTreeFile("user/Setting.ini", nullptr, 0);
    RemoveMarkets();
}

// The bytes as the user's ConsignSetting.ini: the trade-list manager reads the layouts, the
// column page shows every list, toggles checks and moves rows as the input's bytes say,
// validates, saves what differs and the manager reloads; then the defaults once more.
void FuzzConsignColumns(const uint8_t* data, size_t size) {
    InstallMarkets();
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->MakeFolders();
    const std::string path = cfg->UserPath(12);
    const std::string rel = "user/" + path.substr(path.rfind('\\') + 1);
    WriteTreeFile(rel, data, size);
    cfg->ClearCache();
    ShFrame frame;
    TradeListMgr::DestroyInstance();
    TradeListMgr* mgr = TradeListMgr::GetInstance();
    mgr->SetMainFrame(&frame);
    mgr->ReadAllDefinitions();
    mgr->ReadAllSettings();
    // Reached when a list's stored layout differs from its default.
    for (int list = 0; list < TradeListMgr::kListCount; ++list)
        if (mgr->FormatColumnOrder(list) != mgr->DefaultColumnOrder(list) ||
            mgr->FormatColumnEnable(list) != mgr->DefaultColumnEnable(list) ||
            mgr->FormatColumnWidth(list) != mgr->DefaultColumnWidth(list))
            Reached();
    TradeColumnModel model;
    Reader in(data, size);
    for (int list = 0; list < TradeListMgr::kListCount; ++list) {
        model.SelectList(list);
        if (model.rows.size() != static_cast<size_t>(mgr->GetDefinedColumnCount(list))) std::abort();
        const uint8_t op = in.u8();
        if (!model.rows.empty()) {
            const int r = op % static_cast<int>(model.rows.size());
            model.rows[static_cast<size_t>(r)].checked = !model.rows[static_cast<size_t>(r)].checked;
            model.CheckChanged(r);
            model.MoveColumn(r, (op & 0x80) != 0);
            model.SetWidthText(model.rows[0].id, std::to_string(in.u16()));
        }
    }
    std::string message;
    if (model.CollectAndValidate(message) && model.SaveColumnSettings()) {
        cfg->ClearCache();
        mgr->ClearColumnSettings();
        mgr->ReloadColumns();
    }
    model.LoadDefaultColumns();
    if (model.CollectAndValidate(message)) model.SaveColumnSettings();
    TradeListMgr::DestroyInstance();
    WriteTreeFile(rel, nullptr, 0);
    RemoveMarkets();
}

// The bytes as the user's usersetting.ini: the web menu's [WEB] tree built as the main window
// builds it, and every leaf's key found back from its item.
void FuzzWebMenu(const uint8_t* data, size_t size) {
    InstallMarkets();
    WriteTreeFile("user/usersetting.ini", data, size);
    ConfigureMgr::GetInstance()->ClearCache();
    auto root = std::make_unique<vcl::TMenuItem>(nullptr);
    std::vector<vcl::TMenuItem*> leaves;
    AddWebMenuItemsTo(nullptr, "Web", root.get(), true, [&](vcl::TMenuItem* item) { leaves.push_back(item); });
    if (!leaves.empty()) Reached();
    for (vcl::TMenuItem* item : leaves) {
        char key[256];
        if (WebItemKeyOf(item, root.get(), key, sizeof key) && key[0] != 'W') std::abort();
    }
    root.reset();
    WriteTreeFile("user/usersetting.ini", nullptr, 0);
    RemoveMarkets();
}

}  // namespace zqfuzz
