/*
 * Maps a kind number to a function that constructs the panel, in one table shared by registration,
 * lookup and creation, so a change to it affects later creations only.
 */
#include "orderpanels/forms/panelmakers.h"

#include <map>

#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/longorderpanel.h"
#include "orderpanels/forms/mouseorderpanel.h"
#include "orderpanels/forms/tripleorderpanel.h"
#include "orderpanels/forms/zorqorderpanel.h"

namespace {

// Built on the first call, so code registering during static initialisation still finds the
// built-in kinds present. The fill runs once: a built-in maker replaced or erased later does not
// come back.
std::map<int, OrderPanelMaker>& PmTable() {
    static std::map<int, OrderPanelMaker> table = [] {
        std::map<int, OrderPanelMaker> t;
        t[0] = [](vcl::TComponent* owner, int placement) -> OrderPanel* {
            return new TClassicOrderPanel(owner, placement);
        };
        t[1] = [](vcl::TComponent* owner, int placement) -> OrderPanel* {
            return new TZorqOrderPanel(owner, placement);
        };
        t[2] = [](vcl::TComponent* owner, int placement) -> OrderPanel* {
            return new TLongOrderPanel(owner, placement);
        };
        t[5] = [](vcl::TComponent* owner, int placement) -> OrderPanel* {
            return new TTripleOrderPanel(owner, placement);
        };
        t[4] = [](vcl::TComponent* owner, int placement) -> OrderPanel* {
            return new TMouseOrderPanel(owner, placement);
        };
        return t;
    }();
    return table;
}

}  // namespace

void RegisterOrderPanelMaker(int kind, OrderPanelMaker maker) {
    // Storing only non-empty makers lets HasOrderPanelMaker judge by the key alone.
    if (maker) PmTable()[kind] = std::move(maker);
    else PmTable().erase(kind);
}

bool HasOrderPanelMaker(int kind) { return PmTable().count(kind) != 0; }

OrderPanel* MakeOrderPanel(int kind, vcl::TComponent* owner, int placement) {
    auto it = PmTable().find(kind);
    // find, unlike operator[], adds no empty entry for an unknown kind; kind 3, for example, gives
    // null until registered.
    return it == PmTable().end() || !it->second ? nullptr : it->second(owner, placement);
}
