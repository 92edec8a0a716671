// The makers of the order-panel kinds: the trade window builds its docked panels and the
// manager its stand-alone ones through them. Kinds 0 (the classic panel), 1 (the quick
// panel), 2 (the long-side panel), 4 (the mouse panel) and 5 (the three-key panel) are built
// in; the other kinds register theirs. A kind without a maker makes nothing.
#pragma once

#include <functional>

#include "vcl/classes.h"

class OrderPanel;

using OrderPanelMaker = std::function<OrderPanel*(vcl::TComponent* owner, int placement)>;

// Replaces the maker of a kind (an empty maker removes it).
void RegisterOrderPanelMaker(int kind, OrderPanelMaker maker);
bool HasOrderPanelMaker(int kind);
// A new panel of the kind (placement 1 stand-alone, 2 docked, 3 embedded); null without a
// maker.
OrderPanel* MakeOrderPanel(int kind, vcl::TComponent* owner, int placement);
