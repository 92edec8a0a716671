// The order area's inputs: the account's [UI] texts of the panel tabs and the list area's
// ratios with the sizes they are laid out in, the price box's text of the quick panel, and
// the condition-order files and the opening-trigger orders behind the check list and the
// condition-order lists.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entries.h"
#include "orderentry/orderarea.h"
#include "orderentry/orderentry.h"
#include "orderpanels/quickorder.h"
#include "plat/atomic_file.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/traderrecords.h"
#include "trade/tradesession.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// Up to n NUL-separated texts off the front, each at most 64 bytes.
std::vector<std::string> OaTexts(Reader& in, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        std::string t;
        while (in.left()) {
            const uint8_t c = in.u8();
            if (!c) break;
            if (t.size() < 64) t.push_back(static_cast<char>(c));
        }
        out.push_back(t);
    }
    return out;
}

// The tab strip's model after the set-up and after every menu choice or caption.
void OaCheckTabs(const OrderPanelTabs& m) {
    if (m.tabs.empty() || m.tabs.back() != kMoreTabCaption || m.tabs.size() > 5) __builtin_trap();
    if (m.selected < -1 || m.selected >= static_cast<int>(m.tabs.size())) __builtin_trap();
}

void OaTabs(Reader& in) {
    const std::vector<std::string> t = OaTexts(in, 3);
    OrderPanelTabs m;
    // The docked panels of a window: up to six kinds of the bytes.
    const int n = in.u8() % 7;
    static const char* const kCaptions[] = {"传统下单", "疾风令下单", "六键下单", "", "快鼠下单", "闪电下单"};
    for (int i = 0; i < n; ++i) {
        const int kind = in.u8() % 6;
        m.panels.push_back({kind, kCaptions[kind]});
    }
    m.SetUp(t[0], t[1], t[2]);
    OaCheckTabs(m);
    if (m.tabs.size() > 1) Reached();  // a panel's tab came from the texts
    for (int step = 0; step < 32 && in.left(); ++step) {
        const uint8_t op = in.u8();
        const int arg = static_cast<int8_t>(in.u8());
        switch (op % 5) {
            case 0: (void)m.TabChanging(arg); break;
            case 1: (void)m.Menu(); break;
            case 2: (void)m.OnAddOrderPanelClick(arg); break;
            case 3: m.ShowDockedPanel(kCaptions[static_cast<uint8_t>(arg) % 6]); break;
            default: (void)m.FindOrderPanelByTab(arg); break;
        }
        OaCheckTabs(m);
    }
}

void OaLayout(Reader& in) {
    const std::vector<std::string> t = OaTexts(in, 2);
    const int stacked = ReadStackedRatio(t[0]);
    const int side = ReadSideRatio(t[1]);
    if (stacked < 293023 || stacked > 706977 || side < 293023 || side > 465000) __builtin_trap();
    if (stacked != 500000 || side != 465000) Reached();  // a ratio read from its text
    // Window sizes are 16-bit.
    const int w = in.u16(), h = in.u16(), left = in.u16();
    const ListAreaLayout a = PlaceListArea(w, h, left, in.u8() % 8, in.u8() % 8, stacked, side);
    (void)a;
    (void)SplitterRatio(in.u8() & 1, in.u16(), in.u16());
    TabStripInput s;
    s.expressLeft = in.u16();
    s.expressTop = in.u16();
    s.panelWidth = in.u16();
    s.panelHeight = in.u16();
    s.windowWidth = in.u16();
    s.windowHeight = in.u16();
    s.foldButtonWidth = in.u8();
    s.dockedAtBottom = in.u8() & 1;
    s.treeWidth = in.u16();
    s.embeddedFormWidth = in.u16();
    s.simpleUI = in.u8() & 1;
    s.statusHeight = in.u8();
    s.pageTabHeight = in.u8();
    s.splitterMin = in.u16();
    s.tabHeight = in.u8();
    (void)LayoutOrderPanelTabs(s);
}

void OaPriceBox(Reader& in) {
    const std::vector<std::string> t = OaTexts(in, 2);
    (void)BeginsWithPriceWord(t[0]);
    (void)StepVolumeKey(t[1], in.u8() & 1);
    const int volume = static_cast<int32_t>(in.u32()), closable = static_cast<int32_t>(in.u32());
    const int today = static_cast<int32_t>(in.u32());
    const std::vector<SplitPart> parts = SplitAutoOrder(volume, closable, today);
    if (!parts.empty()) Reached();
    long long sum = 0;
    for (const SplitPart& p : parts) {
        if (p.volume <= 0) __builtin_trap();
        sum += p.volume;
    }
    if (volume > 0 && sum != volume) __builtin_trap();
    (void)OrderConfirmText(t[0], in.u8() & 1 ? '1' : '0', parts.empty() ? '0' : parts[0].offset, volume, in.u8() & 1,
                           45530.0, '1');
    (void)AutoOffset(closable, today);
    (void)FormPriceWord(DefaultPriceKind(static_cast<int8_t>(in.u8())));
}

// DEALLIST.SET, Dealed.dat and Pending.dat behind the check list, the condition-order tabs
// and their buttons (boxes answered yes, the edit dialog changing nothing).
void OaConditionFile(Reader& in) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        tradetest::FakeLibrary lib;
        tradetest::FakeHooks hooks;
        TradeWindowFacade window;
        TradeSession session{hooks, window};
        session.SetAccountFromLibrary();
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(2 * sizeof(CContractInfo)));
        std::memset(session.contracts, 0, 2 * sizeof(CContractInfo));
        CopyField(session.contracts[0].ExchangeID, "SHFE");
        CopyField(session.contracts[0].InstrumentID, "cu1707");
        session.contracts[0].Handle = TradeHandle{0, 0, 0};
        CopyField(session.contracts[1].ExchangeID, "SHFE");
        CopyField(session.contracts[1].InstrumentID, "rb2505");
        session.contracts[1].Handle = TradeHandle{0, 0, 1};
        session.contractCount = 2;
        session.loginStep = 9;
        {
            OrderEntry entry(session, hooks, window, [] { return static_cast<uint8_t>(0xFF); });
            const uint8_t ops = in.u8();
            auto yes = [](const std::string&, const char*, unsigned) { return win::IDYES; };
            entry.conditionList.box = yes;
            entry.firer.box = yes;
            entry.pending.box = [](const std::string&, const char*, unsigned) { return win::IDOK; };
            entry.conditionList.editDialog = [](ConditionOrder&) { return true; };
            // DEALLIST.SET and Dealed.dat of their lengths, then Pending.dat.
            const uint8_t* part = nullptr;
            size_t n = in.take(in.u16(), &part);
            plat::AtomicWriteFile(entry.conditions.Path().c_str(), part, n);
            n = in.take(in.u16(), &part);
            plat::AtomicWriteFile(entry.conditions.LogPath().c_str(), part, n);
            plat::AtomicWriteFile(entry.pending.PendingPath().c_str(), in.rest(), in.left());
            entry.pending.LoadPendingOrders();
            entry.conditions.Load(20261217);
            entry.checkList.Fill();
            if (!entry.checkList.Rows().empty()) Reached();  // orders read from the files
            (void)entry.checkList.HasAutoOrders();
            for (size_t i = 0; i < entry.checkList.Rows().size(); ++i) {
                TradeHandle h{};
                (void)entry.checkList.ContractOfRow(static_cast<int>(i), h);
            }
            if (ops & 1) entry.checkList.DeleteRow(ops >> 4);
            if (ops & 2) entry.checkList.DeleteAll();
            for (int tab = 0; tab < 2; ++tab) {
                entry.conditionList.tab = tab;
                entry.conditionList.XPTabControl4Change();
                entry.conditionList.XPListViewConditionOrderSelectItem(0, true);
                if (ops & 4) entry.conditionList.XPButtonCOPauseClick();
                if (ops & 8) entry.conditionList.Button6Click();
                if (ops & 16) entry.conditionList.Button5Click();
            }
            session.loginStep = 12;
            entry.conditionList.tab = 0;
            entry.conditionList.XPTabControl4Change();
            entry.conditionList.XPListViewConditionOrderSelectItem(0, true);
            if (ops & 32) entry.conditionList.XPButton29Click();
            entry.conditions.Save();
            entry.tasks.clear();
        }
        win::MSG m;
        for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
        session.EndSession();
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    RemoveMarkets();
}

}  // namespace

// The first byte picks (low 2 bits): 0 the panel tabs' [UI] texts and menu choices, 1 the list
// area's ratios and the layouts at 16-bit sizes, 2 the quick panel's price box and split,
// 3 DEALLIST.SET, Dealed.dat and Pending.dat under the check list and the condition-order lists.
void FuzzOrderArea(const uint8_t* data, size_t size) {
    Reader in(data, size);
    switch (in.u8() & 3) {
        case 0: OaTabs(in); break;
        case 1: OaLayout(in); break;
        case 2: OaPriceBox(in); break;
        default: OaConditionFile(in); break;
    }
}

}  // namespace zqfuzz
