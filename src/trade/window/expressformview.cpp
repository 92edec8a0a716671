/*
 * Builds the express ticket's controls on a panel that starts hidden, and keeps them in step with
 * the facade in both directions. A control's event stores its value in the facade or calls an
 * order entry routine; all but the plain text changes then run Sync, which copies the facade's and
 * the order entry's state back into the controls. The flag syncing_ joins the two directions:
 * while Sync writes, the change handlers return at once, so its writes are not taken for user
 * input.
 */
#include "trade/window/expressformview.h"

#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "orderentry/orderentry.h"
#include "trade/tradefacade.h"
#include "trade/window/formparts.h"

namespace {

zqctl::TXPButton* EfvButton(vcl::TWinControl* parent, const char* name, const char* caption, int x, int y, int w) {
    auto* b = tradeform::Make<zqctl::TXPButton>(parent, name, x, y, w, 22);
    b->SetCaption(caption);
    b->SetTabStop(false);
    return b;
}

// An empty item list makes an editable box, used for the contract; given items make a pick list
// that takes no typed text.
vcl::TComboBox* EfvCombo(vcl::TWinControl* parent, const char* name, int x, int y, int w,
                         const std::vector<const char*>& items) {
    auto* c = tradeform::Make<vcl::TComboBox>(parent, name, x, y, w, 20);
    c->SetStyle(items.empty() ? vcl::csDropDown : vcl::csDropDownList);
    for (const char* i : items) c->Items()->Add(i);
    return c;
}

}  // namespace

// The order entry and the facade are kept by reference and used from the event handlers, so both
// must outlive the view.
ExpressFormView::ExpressFormView(vcl::TWinControl* parent, OrderEntry& entry, TradeWindowFacade& facade)
    : entry_(entry), w_(facade) {
    Panel1012 = tradeform::Make<vcl::TPanel>(parent, "Panel1012", 0, 0, 287, 120);
    Panel1012->SetBevelOuter(vcl::bvNone);
    Panel1012->SetVisible(false);
    ComboBox1001 = EfvCombo(Panel1012, "ComboBox1001", 8, 8, 120, {});
    ComboBoxHedge2 = EfvCombo(Panel1012, "ComboBoxHedge2", 136, 8, 64, {"投机", "保值"});
    ComboBox1002 = EfvCombo(Panel1012, "ComboBox1002", 208, 8, 72, {"1.开仓", "2.平今", "3.平仓"});
    XPEdit1001 = tradeform::Make<vcl::TEdit>(Panel1012, "XPEdit1001", 8, 36, 56, 20);
    // Set before the handlers are attached, so this starting value does not reach the facade.
    XPEdit1001->SetText("1");
    UpDown1001 = tradeform::Make<vcl::TUpDown>(Panel1012, "UpDown1001", 64, 36, 16, 20);
    UpDown1001->SetMin(1);
    UpDown1001->SetMax(32767);
    UpDown1001->SetPosition(1);
    ComboBox1005 = EfvCombo(Panel1012, "ComboBox1005", 88, 36, 72, {"1.限价", "3.市价"});
    ComboBox1005->SetItemIndex(0);
    XPEdit1002 = tradeform::Make<vcl::TEdit>(Panel1012, "XPEdit1002", 168, 36, 112, 20);
    Label1005 = tradeform::Label(Panel1012, "Label1005", "", 8, 62);
    XPButton1032 = EfvButton(Panel1012, "XPButton1032", "买入", 8, 84, 64);
    XPButton1033 = EfvButton(Panel1012, "XPButton1033", "卖出", 80, 84, 64);
    XPButton1002 = EfvButton(Panel1012, "XPButton1002", "复位", 152, 84, 56);
    XPButton128 = EfvButton(Panel1012, "XPButton128", "条件单", 216, 84, 64);
    // Each control writes its own value into the facade; the buttons read the facade, which
    // holds the ticket (the controls follow it through Sync).
    ComboBox1001->OnChange = [this](vcl::TObject*) {
        // The cut to 31 counts bytes, not characters. Typing only stores the text; the contract is
        // loaded when the box loses focus.
        if (!syncing_) w_.SetText("ComboBox1001", ComboBox1001->Text().substr(0, 31));
    };
    XPEdit1001->OnChange = [this](vcl::TObject*) {
        if (!syncing_) w_.SetText("XPEdit1001", XPEdit1001->Text());
    };
    XPEdit1002->OnChange = [this](vcl::TObject*) {
        if (!syncing_) w_.SetText("XPEdit1002", XPEdit1002->Text());
    };
    ComboBox1002->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        // Index and text are both stored before the panel update runs, so it finds the new choice
        // in the facade.
        w_.Selection("ComboBox1002") = ComboBox1002->ItemIndex();
        w_.SetText("ComboBox1002", ComboBox1002->Text());
        entry_.forms.UpdateExpressPanel();
        Sync();
    };
    ComboBox1005->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        // Only index 1 (3.市价) counts as 1; 0 and the -1 of no selection both become 0.
        w_.Selection("ComboBox1005") = ComboBox1005->ItemIndex() == 1 ? 1 : 0;
        w_.SetText("ComboBox1005", ComboBox1005->Text());
        entry_.forms.ComboBox1005Change();
        Sync();
    };
    ComboBoxHedge2->OnChange = [this](vcl::TObject*) {
        if (syncing_) return;
        entry_.forms.ComboBoxHedgeChange(ComboBoxHedge2->ItemIndex());
        Sync();
    };
    ComboBox1001->OnExit = [this](vcl::TObject*) {
        if (syncing_) return;
        // Passes the facade's copy of the contract, already cut to length, rather than the box's
        // own text.
        entry_.contractLoader.BoxExit(w_.Text("ComboBox1001"), true, true);
        Sync();
    };
    XPButton1032->OnClick = [this](vcl::TObject*) {
        // One routine sends both sides: true buys, false sells.
        entry_.forms.XPButton1032Click(true);
        Sync();
    };
    XPButton1033->OnClick = [this](vcl::TObject*) {
        entry_.forms.XPButton1032Click(false);
        Sync();
    };
    XPButton1002->OnClick = [this](vcl::TObject*) {
        entry_.forms.XPButton1002Click();
        Sync();
    };
    XPButton128->OnClick = [this](vcl::TObject*) {
        // The handler is optional; without one the press only refreshes the controls.
        if (conditionOrder) conditionOrder();
        Sync();
    };
    Sync();
}

// The view deletes the panel itself, so it must be destroyed before anything else frees Panel1012.
ExpressFormView::~ExpressFormView() {
    Panel1012->SetParent(nullptr);
    delete Panel1012;
}

void ExpressFormView::Sync() {
    if (syncing_) return;
    syncing_ = true;
    auto text = [this](vcl::TControl* c, const char* name) {
        const std::string t = w_.Text(name);
        // Writes only on a difference, so a field being typed in keeps its caret.
        if (c->Text() != t) c->SetText(t);
    };
    text(ComboBox1001, "ComboBox1001");
    const std::string volume = w_.Text("XPEdit1001");
    // An empty volume in the facade leaves the edit as it is, so the starting "1" stays until a
    // volume is stored.
    if (!volume.empty() && XPEdit1001->Text() != volume) XPEdit1001->SetText(volume);
    const int v = ManualOrderVolume(XPEdit1001->Text());
    UpDown1001->SetPosition(static_cast<short>(v < 1 ? 1 : v));
    text(XPEdit1002, "XPEdit1002");
    Label1005->SetCaption(w_.Text("Label1005"));
    // The offset items are the login screen's (GrapPriceMode, ShowCloseYesday).
    std::vector<std::string>& offsets = w_.Items("ComboBox1002");
    // Items are taken by reference, so the defaults are stored in the facade too, not just shown.
    if (offsets.empty()) offsets = {"1.开仓", "2.平今", "3.平仓"};
    bool same = ComboBox1002->Items()->Count() == static_cast<int>(offsets.size());
    for (int i = 0; same && i < static_cast<int>(offsets.size()); ++i)
        same = ComboBox1002->Items()->Strings(i) == offsets[static_cast<size_t>(i)];
    // Rebuilt only when count or wording differ; clearing drops the selection, which is set again
    // below.
    if (!same) {
        ComboBox1002->Items()->Clear();
        for (const std::string& i : offsets) ComboBox1002->Items()->Add(i);
    }
    ComboBox1002->DropDownCount = static_cast<int>(offsets.size());
    const int offset = w_.Selection("ComboBox1002");
    // An index outside the items shows the first one: 2 with only two items shows item 0, while
    // the facade keeps its 2.
    ComboBox1002->SetItemIndex(offset >= 0 && offset < static_cast<int>(offsets.size()) ? offset : 0);
    const int type = w_.Selection("ComboBox1005") == 1 ? 1 : 0;
    ComboBox1005->SetItemIndex(type);
    XPEdit1002->SetEnabled(type == 0);
    std::vector<std::string>& items = w_.Items("ComboBoxHedge2");
    if (items.empty()) items = {"投机", "保值"};
    if (ComboBoxHedge2->Items()->Count() != static_cast<int>(items.size())) {
        ComboBoxHedge2->Items()->Clear();
        for (const std::string& i : items) ComboBoxHedge2->Items()->Add(i);
    }
    const char hedge = entry_.forms.Hedge();
    // '1' maps to item 0, '3' to item 1, anything else to item 2. With just the two default items,
    // 2 is out of range and the next line shows item 0.
    const int item = hedge == '1' ? 0 : hedge == '3' ? 1 : 2;
    ComboBoxHedge2->SetItemIndex(item < ComboBoxHedge2->Items()->Count() ? item : 0);
    XPButton1032->SetEnabled(entry_.forms.buyEnabled);
    XPButton1033->SetEnabled(entry_.forms.sellEnabled);
    syncing_ = false;
}
