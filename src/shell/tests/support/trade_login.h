// The trade window's login as the live tests go through it: the demo account typed into the
// login panel, 登录 pressed, then the login's messages (the notices and the statement)
// confirmed one by one as they come.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "controls/xpbutton.h"
#include "controls/xpcombobox.h"
#include "controls/xpedit.h"
#include "plat/test_pump.h"
#include "shell/mframe.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"

namespace shelltest {

// Types 00001234, its password and the picture code into the login panel and presses 登录.
inline void PressTradeLogin(TMFrame& frame, TradeWindowView& v) {
    v.XPComboBox1->SetText("00001234");
    v.XPEdit5->SetText("123456");
    v.XPComboBoxSecurityType->SetItemIndex(0);
    v.XPEditSK1->SetText(frame.TradeFrame->VerifyCode());
    v.XPButton5->Click();
}

// Confirms the login's messages (the steps 2, 7, 8 and 1, in this order) with their button
// until the session reaches stopAt or a later step. False, with the failure and the panel's
// status line reported, when the next step does not come within waitMs.
inline bool ConfirmTradeLoginMessages(TMFrame& frame, TradeWindowView& v, int stopAt, uint32_t waitMs) {
    TradeSession& s = *frame.Trade;
    for (int step : {2, 7, 8, 1}) {
        if (!plat::test::pumpUntil([&] { return s.loginStep == step || s.loginStep >= stopAt; }, waitMs)) {
            ADD_FAILURE() << "trade login step " << step << " did not come (at " << s.loginStep
                          << "): " << frame.TradeWindow->Text("Label10");
            return false;
        }
        if (s.loginStep >= stopAt) return true;
        v.XPButton19->Click();
    }
    return true;
}

}  // namespace shelltest
