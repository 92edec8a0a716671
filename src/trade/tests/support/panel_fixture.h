// A logged-in session on the in-process library with the order entry's panel manager, a
// main form to own the panels, and two tradable contracts with name and quote records
// (rb2505 tick 1, cu1707 tick 10).
#pragma once

#include <memory>

#include "orderentry/orderentry.h"
#include "support/session_fixture.h"
#include "vcl/forms.h"

namespace tradetest {

class PanelFixture : public SessionFixture {
public:
    static constexpr TradeHandle kRb{1, 2, 7};
    static constexpr TradeHandle kCu{1, 2, 9};
    PanelFixture();
    ~PanelFixture();
    void Quote(TradeHandle h, double last, double bid, double ask);
    IDS ids[2]{};
    REALDATA real[2]{};
    std::unique_ptr<OrderEntry> entry;
    uint8_t rights = 0;  // the user's rights byte the order entry sees
    vcl::TForm* mainForm = nullptr;
    InvestorPosition_Lite& AddPosition(TradeHandle h, char dir, char hedge, int part, int volume, int frozen,
                                       double price);
};

}  // namespace tradetest
