// Looks of the keyboard order form (287 x 229): a loaded contract with its prices, the button
// group unfocused and focused (the key numbers drawn on the buttons); box glyphs.
#include <gtest/gtest.h>

#include "controls/xpbutton.h"
#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "trade/window/orderformview.h"

namespace {

// Captures the keyboard order form twice, before and after the focus enters its button group. The
// order entry gets its contract and quote hooks first, then the contract is loaded, the prices are
// refreshed and the form is placed. Checks of size, captions and colour stand before the captures,
// so a wrong value is told apart from a mere drawing difference.
static auto* const kOfGoldEnv = plat::test::installEnv();
using tradetest::PanelFixture;

class OrderFormLooks : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        Quote(kRb, 3500, 3499, 3501);
        session.Settings().simpleUI = 0;
        mainForm->Show();
    }
    void TearDown() override { plat::test::vclPump(100); }
    void Shot(win::HWND h, const char* name) {
        plat::test::pumpUntilIdle();
        plat::test::expectGolden(plat::test::screenshot(h, false), TRADE_GOLDEN_DIR, name);
    }
};

TEST_F(OrderFormLooks, LoadedContractGroupUnfocusedAndFocused) {
    OrderFormView form(mainForm, *entry, session, window);
    // The fixture's quote records (no market tables here).
    entry->forms.orderContract = [&] { return entry->contractLoader.orderContract; };
    // Both records must exist before either output is written; a contract lacking one reports no
    // quote and leaves r and i alone.
    entry->forms.quote = [&](TradeHandle h, REALDATA& r, IDS& i) {
        const IDS* ids = entry->queries.GetNameRecord(h);
        const REALDATA* rd = entry->queries.GetRealtimeRecord(h);
        if (!ids || !rd) return false;
        r = *rd;
        i = *ids;
        return true;
    };
    ASSERT_EQ(entry->contractLoader.SetOrderContract(kRb, false, true), 1);
    // Brings the bid 3499 and the ask 3501 of the fixture's record to the two price labels checked
    // below.
    entry->forms.RefreshOrderPrice(kRb, &real[0]);
    window.SetText("XPEdit6", "697996.81");
    form.Place(true, 0, 0);
    EXPECT_EQ(form.Panel12->Width(), 287);
    EXPECT_EQ(form.Panel12->Height(), 229);
    EXPECT_EQ(form.XPEdit2->Text(), "对手价");
    EXPECT_EQ(form.Label20->Caption(), "3499");
    EXPECT_EQ(form.Label36->Caption(), "3501");
    Shot(form.Panel12->Handle(), "of_form_unfocused");
    form.FocusControl("XPButton39");
    plat::test::vclPump();
    // A TColor holds blue, green, red from the high byte down: 8B DE FC is RGB(252, 222, 139), the
    // focused group's background.
    EXPECT_EQ(form.OwnerDrawPanel1->Color(), static_cast<vcl::TColor>(0x008BDEFC));
    Shot(form.Panel12->Handle(), "of_form_focused");
}

}  // namespace
