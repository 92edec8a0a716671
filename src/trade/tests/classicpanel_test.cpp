// The classic order panel: what was confirmed is sent, an empty side is no market price, the
// close check, one order per double click and per running send, closing during the box, the
// automatic price, the volume lines and the stepping keys.
#include <gtest/gtest.h>

#include <strings.h>

#include <string>
#include <vector>

#include "controls/xpcheckbox.h"
#include "controls/xpcombobox.h"
#include "controls/xpeditex.h"
#include "controls/xppriceeditex.h"
#include "controls/xpradiobutton.h"
#include "controls/xpupdown.h"
#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "support/panel_fixture.h"
#include "win/winapi.h"

namespace {

// Drives a real classic order panel through its controls, window messages and handlers, and judges
// it by its texts, the boxes it raises and the orders that reach lib.inserts. The fixture sets
// quotes for two contracts before it creates the panel and points it at kCu, so the automatic
// price has a side to start from. Boxes open inside the click that causes them, so a test queues
// the answer first and can run code while the box is up. Later tests swap the hooks on entry for
// lambdas, and the last one lets real message boxes open and inspects them through a window hook.
static auto* const kClassicEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::PanelFixture;

// The values the tests count on: kCu lives in real[1] and moves in ticks of 10, kRb lives in
// real[0]. Changing real[] alone does not tell the panel; a test follows it with OnQuote or
// ResetAutoPrice.
class ClassicPanelTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        // The last two numbers are bid 1 and ask 1, so a buy starts at 45570 and a sell would
        // start at 45550.
        Quote(kCu, 45560, 45550, 45570);
        Quote(kRb, 3500, 3499, 3501);
        panel = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 1));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a null
        // panel.
        ASSERT_NE(panel, nullptr);
        panel->ResetInputs();
        panel->Show();
        panel->FollowContract(kCu, false);
    }
    // Closing a panel finishes in the message loop, so the pump gives such pending work a chance
    // to run before the next test.
    void TearDown() override { plat::test::vclPump(100); }
    // Queues the answer for the order confirmation and must be called before the click: 1 sends
    // the order, 2 drops it. The callback runs while the box is open, with the panel's send still
    // on the stack.
    void Confirm(int answer, std::function<void()> inside = {}) {
        plat::test::expectMessageBox(Match("", "下单提示"), answer, std::move(inside));
    }
    TClassicOrderPanel* panel = nullptr;
};

TEST_F(ClassicPanelTest, KindCaptionAndStartingInputs) {
    EXPECT_EQ(panel->GetKind(), 0);
    EXPECT_STREQ(panel->GetCaption(), "传统下单");
    EXPECT_EQ(panel->ClientWidth(), 330);
    EXPECT_EQ(panel->ClientHeight(), 204);
    EXPECT_EQ(panel->XPComboBox1->Text(), "cu1707");
    EXPECT_EQ(panel->GetDirection(), '0');
    EXPECT_EQ(panel->GetOffset(), '0');
    EXPECT_EQ(panel->GetHedge(), '1');
    EXPECT_EQ(panel->XPPriceEdit1->Text(), "45570");  // ask 1 for a buy
    EXPECT_FALSE(panel->XPCheckBox1->Visible());
    EXPECT_FALSE(panel->XPRadioButton5->Visible());  // no close-today rule here
}

TEST_F(ClassicPanelTest, ConfirmedOrderIsSentAsShownEvenWhenTheQuoteMovesInsideTheBox) {
    std::string text;
    Confirm(1, [&] {
        // The automatic price follows a quote during the box; the order keeps what was shown.
        Quote(kCu, 45600, 45590, 45610);
        // Moves the price box on to the new ask of 45610 while the confirmation still reads 45570.
        // An order built from the controls after the box would go out at a price the user never
        // saw.
        panel->OnQuote(kCu, real[1]);
        text = plat::test::shownBoxes().empty() ? "" : plat::test::shownBoxes().back().text;
    });
    panel->XPButton2->Click();
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].code, "cu1707");
    EXPECT_DOUBLE_EQ(lib.inserts[0].price, 45570);
    EXPECT_EQ(lib.inserts[0].dir, '0');
    EXPECT_EQ(lib.inserts[0].offset, '0');
    EXPECT_EQ(lib.inserts[0].volume, 1);
    const auto boxes = plat::test::shownBoxes();
    ASSERT_FALSE(boxes.empty());
    // The text is compared whole, so a change in wording, number format or line breaks fails here.
    EXPECT_EQ(boxes[0].text, "cu1707 买入 开仓 1手 价格: 45570.000\r\n\r\n投机, 确认吗？");
}

TEST_F(ClassicPanelTest, AnswerTwoSendsNothing) {
    Confirm(2);
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
}

TEST_F(ClassicPanelTest, NothingGoesWhenTheContractOrTheSessionChangedDuringTheBox) {
    // The answer is still 1, so only a check made after the box returns can stop this order.
    Confirm(1, [&] { panel->FollowContract(kRb, false); });
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
    // Back to the first contract, so that the second half tests the session change alone.
    panel->FollowContract(kCu, false);
    Confirm(1, [&] { session.loginStep = 11; });
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
}

TEST_F(ClassicPanelTest, AClosedPanelDuringTheBoxSendsNothingAndIsFreedAfterIt) {
    // SendMessageA returns only after the panel has handled the close, so it happens in the middle
    // of the panel's own Click. Freeing the panel at that point would leave Click running on a
    // dead object.
    Confirm(1, [&] { win::SendMessageA(panel->Handle(), win::WM_CLOSE, 0, 0); });
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
    EXPECT_TRUE(entry->panels.Panels().count(panel));  // not freed inside the box
    plat::test::vclPump(300);
    // The panel may be gone by now, so the pointer serves only as a key for the lookup and must
    // not be dereferenced.
    EXPECT_FALSE(entry->panels.Panels().count(panel));
}

TEST_F(ClassicPanelTest, AnEmptySideIsNoMarketPriceButATypedZeroIs) {
    // Takes away ask 1, the side a buy is priced from. The panel has to tell this 0, which means
    // no price, from a 0 the user enters.
    real[1].ask[0].price = 0;
    panel->ResetAutoPrice();
    plat::test::expectMessageBox(Match("无可用价格，未下单。  ", "提示"), win::IDOK);
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
    // Clearing the box first makes the "0" a real change of text, whatever the automatic price
    // left there.
    panel->XPPriceEdit1->SetText("");
    panel->XPPriceEdit1->SetText("0");  // typed by the user
    Confirm(1);
    panel->XPButton2->Click();
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].priceType, '1');  // a market order
    EXPECT_NE(plat::test::shownBoxes().back().text.find("价格: 0.000"), std::string::npos);
}

TEST_F(ClassicPanelTest, CloseVolumeIsCheckedEvenWithExpressOrder) {
    // A long position of 3, which a sell can close: 5 lots are refused below, 2 are accepted.
    AddPosition(kCu, '2', '1', 1, 3, 0, 45000);
    panel->RefreshClosableVolumes('1');
    panel->SetDirection('1');
    panel->SetOffset('1');
    panel->XPEditVol->SetText("5");
    plat::test::expectMessageBox(Match("平仓数量超过可平手数！", "警告"), win::IDOK);
    panel->XPButton2->Click();
    // ExpressOrder drops the confirmation box but not the volume check, so the same warning is
    // expected again.
    win::WritePrivateProfileStringA("Config", "ExpressOrder", "1", session.AccountConsignPath().c_str());
    plat::test::expectMessageBox(Match("平仓数量超过可平手数！", "警告"), win::IDOK);
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
    // With ResetToOpen a sent close leaves the panel at 开仓 with the same volume.
    panel->XPEditVol->SetText("2");
    // No confirmation is queued here, because with ExpressOrder on the order goes straight out.
    panel->XPButton2->Click();
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].offset, '1');
    // The order kept the close offset it was sent with; only the panel went back to open
    // afterwards.
    EXPECT_EQ(panel->GetOffset(), '0');
    EXPECT_EQ(panel->XPEditVol->Text(), "2");
    EXPECT_EQ(panel->GetDirection(), '1');
}

TEST_F(ClassicPanelTest, ADoubleClickOnTheOrderButtonSendsOneOrder) {
    // Without a confirmation box nothing but the panel's own guard stands between the second click
    // and a second order.
    win::WritePrivateProfileStringA("Config", "ExpressOrder", "1", session.AccountConsignPath().c_str());
    plat::test::pumpUntilIdle();
    plat::test::injectDoubleClick(panel->XPButton2->Handle(), 30, 20);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(lib.inserts.size(), 1u);
    // Moves the test clock on so that the next click is a separate one. It must send again, which
    // shows that the guard does not stay locked.
    plat::test::advance(1000);
    plat::test::injectClick(panel->XPButton2->Handle(), 30, 20);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(lib.inserts.size(), 2u);
}

TEST_F(ClassicPanelTest, ASecondSendWhileTheBoxIsOpenIsIgnored) {
    // The inner click runs while the outer one waits in its box. It must return without a box or
    // an order of its own, and the outer order still goes out, so the count is 1.
    Confirm(1, [&] { panel->XPButton2->Click(); });
    panel->XPButton2->Click();
    EXPECT_EQ(lib.inserts.size(), 1u);
}

TEST_F(ClassicPanelTest, AutomaticPriceFollowsQuotesUntilTheUserTypes) {
    Quote(kCu, 45600, 45590, 45620);
    panel->OnQuote(kCu, real[1]);
    EXPECT_EQ(panel->XPPriceEdit1->Text(), "45620");
    // Text that differs from the automatic price counts as typed by the user, and the next quote,
    // with an ask of 45710, must leave it alone.
    panel->XPPriceEdit1->SetText("45500");
    Quote(kCu, 45700, 45690, 45710);
    panel->OnQuote(kCu, real[1]);
    EXPECT_EQ(panel->XPPriceEdit1->Text(), "45500");
    panel->XPRadioButton2->SetChecked(true);
    panel->XPRadioButton1Click(panel->XPRadioButton2);  // a direction change resets it to bid 1
    EXPECT_EQ(panel->XPPriceEdit1->Text(), "45690");
    // A quote for a contract the panel does not show is answered with 1.
    EXPECT_EQ(panel->OnQuote(kRb, real[0]), 1);
}

TEST_F(ClassicPanelTest, VolumeLinesAndTheirDoubleClicks) {
    // A short position of 4 with 1 lot not available leaves 3 for a buy to close, the number the
    // line shows.
    AddPosition(kCu, '3', '1', 1, 4, 1, 45000);
    panel->RefreshVolumes();
    EXPECT_EQ(panel->Label5->Caption(), "可平手数：3     ");
    CZorqMaxOrderVolumeField r{};
    CopyField(r.InstrumentID, "cu1707");
    r.Direction = '0';
    r.Offset = '0';
    r.HedgeFlag = '1';
    r.Volume = 12;
    entry->panels.SetActivePanel(panel);
    // Replies come one per direction. The buy reply alone fills nothing in; the sell reply
    // completes the pair, and the line then shows 12, the figure for the direction chosen in the
    // panel, not 7.
    EXPECT_EQ(panel->OnMaxOrderVolume(&r), 5);  // the lines wait for the sell side
    EXPECT_EQ(panel->Label4->Caption(), "");
    r.Direction = '1';
    r.Volume = 7;
    EXPECT_EQ(panel->OnMaxOrderVolume(&r), 0);
    EXPECT_EQ(panel->Label4->Caption(), "可开手数：<= 12    ");
    r.HedgeFlag = '3';
    r.Volume = 99;
    EXPECT_EQ(panel->OnMaxOrderVolume(&r), 2);  // another hedge flag leaves the lines
    EXPECT_EQ(panel->Label4->Caption(), "可开手数：<= 12    ");
    // A double click on a volume line takes over both its number and its offset: this line gives
    // 12 to open, the next one 3 to close.
    panel->Label4DblClick(panel->Label4);
    EXPECT_EQ(panel->XPEditVol->Text(), "12");
    EXPECT_EQ(panel->GetOffset(), '0');
    panel->Label5DblClick(panel->Label5);
    EXPECT_EQ(panel->XPEditVol->Text(), "3");
    EXPECT_EQ(panel->GetOffset(), '1');
    // The rule is read again by RefreshContractInfo, so changing the library's answer has no
    // effect on the panel until that call. The line then carries a second figure, for today's
    // lots.
    lib.closeToday = 1;
    panel->RefreshContractInfo(false);
    EXPECT_TRUE(panel->XPRadioButton5->Visible());
    panel->RefreshVolumes();
    EXPECT_EQ(panel->Label5->Caption(), "可平/今：     3/0     ");
}

TEST_F(ClassicPanelTest, CloseTodayGoesAwayForAnExchangeWithoutIt) {
    lib.closeToday = 1;
    panel->RefreshContractInfo(false);
    panel->SetOffset('3');
    EXPECT_EQ(panel->GetOffset(), '3');
    lib.closeToday = 0;
    panel->RefreshContractInfo(true);
    EXPECT_FALSE(panel->XPRadioButton5->Visible());
    // Only the close-today offset is ruled out, since its button is now hidden; which offset
    // replaces it is left open.
    EXPECT_NE(panel->GetOffset(), '3');
}

TEST_F(ClassicPanelTest, VolumeAndPriceSteps) {
    panel->XPEditVol->SetText("99999999");
    // The step message carries the edit's window handle, by which the panel knows which box to
    // step. Its result is checked together with the up-down control's below: 99999999 is the top
    // and neither route may pass it.
    win::SendMessageA(panel->Handle(), zqctl::UM_EDIT_STEP_UP, reinterpret_cast<win::WPARAM>(panel->XPEditVol->Handle()), 0);
    bool allow = true;
    panel->XPUpDown2ChangingEx(panel->XPUpDown2, allow, 0, vcl::updUp);
    // Refusing the change keeps the up-down control from moving its own position; the number lives
    // in the edit box.
    EXPECT_FALSE(allow);
    EXPECT_EQ(panel->XPEditVol->Text(), "99999999");
    panel->XPEditVol->SetText("1");
    // One lot is the lower limit, so a step down from 1 stays at 1.
    panel->XPUpDown2ChangingEx(panel->XPUpDown2, allow, 0, vcl::updDown);
    EXPECT_EQ(panel->XPEditVol->Text(), "1");
    panel->XPPriceEdit1->SetText("45570");
    // A price step is one tick of the contract: 45570 goes to 45580, and the step down below
    // brings it back.
    win::SendMessageA(panel->Handle(), zqctl::UM_EDIT_STEP_UP, reinterpret_cast<win::WPARAM>(panel->XPPriceEdit1->Handle()),
                      0);
    EXPECT_EQ(panel->XPPriceEdit1->Text(), "45580");
    panel->XPUpDown1ChangingEx(panel->XPUpDown1, allow, 0, vcl::updDown);
    EXPECT_EQ(panel->XPPriceEdit1->Text(), "45570");
    // The picked volume travels in the first message parameter and replaces the text in the box.
    win::SendMessageA(panel->Handle(), opforms::UM_VOLUME_PICKED, 20, 0);
    EXPECT_EQ(panel->XPEditVol->Text(), "20");
}

TEST_F(ClassicPanelTest, ConditionButtonNeedsAPriceOnTheTick) {
    int asked = 0;
    // Stands in for the condition-order dialog and counts the calls, so a refused price shows up
    // as a count that stays at 1. The price arrives as the text of the box.
    entry->panels.newConditionOrder = [&asked](const CContractInfo&, int, int, const char* price, int) {
        ++asked;
        EXPECT_STREQ(price, "45570");
        return 1;
    };
    panel->XPButton5Click(panel);
    EXPECT_EQ(asked, 1);
    panel->XPPriceEdit1->SetText("45575");
    // 45575 lies between the ticks 45570 and 45580, so the panel warns and does not call the hook.
    plat::test::expectMessageBox(Match("价格不合规", "警告"), win::IDOK);
    panel->XPButton5Click(panel);
    EXPECT_EQ(asked, 1);
}

TEST_F(ClassicPanelTest, ShortcutPicksTheContractAndTheOthersFollow) {
    ShortContractName cut{};
    // Stored in lower case and typed as "T" below, so the lookup has to ignore case.
    CopyField(cut.code, "t");
    CopyField(cut.name, "rb2505");
    session.shortcuts.Add(cut);
    // The second panel must exist before the contract changes, as it is told of the change and
    // does not pick the contract itself.
    auto* other = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, mainForm, 1));
    other->ResetInputs();
    other->Show();
    panel->XPComboBox1->SetText("T");
    panel->XPComboBox1Change(panel->XPComboBox1);
    EXPECT_EQ(panel->XPComboBox1->Text(), "rb2505");
    EXPECT_TRUE(SameHandle(panel->contract, kRb));
    EXPECT_TRUE(SameHandle(other->contract, kRb));
    EXPECT_EQ(other->XPComboBox1->Text(), "rb2505");
}

TEST_F(ClassicPanelTest, AContractOutsideThePushSubscriptionHasItRebuilt) {
    entry->panels.mainWindow = mainForm->Handle();
    bool subscribed = false;
    entry->panels.inPushSubscription = [&](TradeHandle) { return subscribed; };
    // Takes the rebuild requests out of the main window's queue and returns how many there were,
    // so each call counts only what was posted since the one before.
    auto posts = [&] {
        int n = 0;
        win::MSG m;
        while (win::PeekMessageA(&m, mainForm->Handle(), win::WM_USER + 1602, win::WM_USER + 1602, win::PM_REMOVE)) {
            EXPECT_EQ(m.wParam, 0u);
            ++n;
        }
        return n;
    };
    // Empties the queue of requests left from before, which would spoil the first count.
    posts();
    panel->FollowContract(kRb, false);
    EXPECT_EQ(posts(), 1);
    panel->FollowContract(kRb, false);  // the same contract again: nothing
    EXPECT_EQ(posts(), 0);
    // The contract changes again below, but it now counts as subscribed, so no request may follow.
    subscribed = true;
    panel->FollowContract(kCu, false);
    EXPECT_EQ(posts(), 0);
    // The hook refers to a local variable of this test and TearDown still pumps messages, so it is
    // removed before that variable goes away.
    entry->panels.inPushSubscription = nullptr;
    entry->panels.mainWindow = nullptr;
}

TEST_F(ClassicPanelTest, ASendDuringAReloginShowsTheNotReadyBox) {
    session.loginStep = 3;
    // This box comes instead of the confirmation: the session is checked before the user is asked
    // anything.
    plat::test::expectMessageBox(Match("尚未登录疾风令", "警告"), win::IDOK);
    panel->XPButton2->Click();
    EXPECT_TRUE(lib.inserts.empty());
    session.loginStep = 12;
}

}  // namespace

namespace {

// A stand-alone classic panel given an option hides and hands it to a stand-alone long-side
// panel; a future sent to that panel brings the classic panel back with it and closes the
// long-side one. With AutoLongOrderPanel off the option stays where it went.
TEST_F(ClassicPanelTest, AnOptionGoesToALongSidePanelAndAFutureBringsThePanelBack) {
    // Makes kRb count as an option while kCu stays a future, so one call to FollowContract can
    // take either path.
    entry->queries.isOption = [](TradeHandle h) { return SameHandle(h, PanelFixture::kRb); };
    entry->panels.createStandalonePanel = [this](int kind) { return MakeOrderPanel(kind, mainForm, 1); };
    entry->panels.showPanel = [](OrderPanel& p) {
        if (auto* f = dynamic_cast<TOrderPanel*>(&p)) f->Show();
    };
    // Collects the long-side panels afresh on each call, because they come and go during the test
    // and an old list would hold dead pointers.
    auto longPanels = [this] {
        std::vector<TOrderPanel*> found;
        for (OrderPanel* p : entry->panels.Panels())
            if (p->GetKind() == 2) found.push_back(dynamic_cast<TOrderPanel*>(p));
        return found;
    };
    ASSERT_TRUE(longPanels().empty());
    panel->FollowContract(kRb, true);
    EXPECT_FALSE(panel->Visible());
    EXPECT_FALSE(panel->IsShown());
    std::vector<TOrderPanel*> made = longPanels();
    ASSERT_EQ(made.size(), 1u);
    TOrderPanel* longSide = made[0];
    EXPECT_TRUE(longSide->IsStandalone());
    EXPECT_TRUE(longSide->Visible());
    EXPECT_TRUE(SameHandle(longSide->contract, kRb));
    // The partner link is the way back: it tells the long-side panel which hidden panel to show
    // again, and it is cleared once that has happened.
    EXPECT_EQ(longSide->PartnerPanel(), panel);

    // A future to the long-side panel: it does not take it, the classic panel does.
    EXPECT_EQ(longSide->FollowContract(kCu, true), 0);
    EXPECT_TRUE(panel->Visible());
    EXPECT_TRUE(panel->IsShown());
    EXPECT_TRUE(SameHandle(panel->contract, kCu));
    EXPECT_EQ(panel->XPComboBox1->Text(), "cu1707");
    EXPECT_EQ(longSide->PartnerPanel(), nullptr);
    // The long-side panel is closed through the message loop, not inside FollowContract, so the
    // test waits for it to leave the list. After this longSide must not be used.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return longPanels().empty(); }, 60000));
    EXPECT_TRUE(entry->panels.Panels().count(panel));

    // The setting off: the option stays in the classic panel.
    ConfigureMgr::GetInstance()->WriteInt(11, "UI", "AutoLongOrderPanel", 0);
    panel->FollowContract(kRb, true);
    EXPECT_TRUE(panel->Visible());
    EXPECT_TRUE(SameHandle(panel->contract, kRb));
    EXPECT_TRUE(longPanels().empty());
    // The configuration object is shared by the whole program, so the setting is put back by hand
    // for the tests that follow.
    ConfigureMgr::GetInstance()->WriteInt(11, "UI", "AutoLongOrderPanel", 1);
}

}  // namespace

namespace {

// The box a stand-alone panel raised, as it was once on screen.
struct ClassicShownBox {
    // The test fills in panel before it sets the hook, and the hook fills in the rest. A box that
    // is not null means the record is taken, so the struct must be reset before each use.
    win::HWND box = nullptr, owner = nullptr, panel = nullptr;
    bool topmost = false, abovePanel = false;
    std::string text;
} g_classicShownBox;
win::HHOOK g_classicBoxHook = nullptr;

// Sees messages on their way to the windows of this thread and acts once, at the first paint of a
// dialog of the standard class #32770, which message boxes use. By then the box has its owner, its
// place in the window order and its text, so they can be read as the user would see them.
win::LRESULT CALLBACK ClassicBoxHook(int code, win::WPARAM wp, win::LPARAM lp) {
    const auto* c = reinterpret_cast<const win::CWPSTRUCT*>(lp);
    char cls[16] = {0};
    if (code == win::HC_ACTION && c->message == win::WM_PAINT && !g_classicShownBox.box &&
        win::GetClassNameA(c->hwnd, cls, sizeof cls) > 0 && std::string(cls) == "#32770") {
        ClassicShownBox& s = g_classicShownBox;
        s.box = c->hwnd;
        s.owner = win::GetWindow(c->hwnd, win::GW_OWNER);
        s.topmost = (win::GetWindowLongA(c->hwnd, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0;
        // Shown and painted: the box is above the panel when it comes first from the top.
        for (win::HWND h = win::GetTopWindow(nullptr); h; h = win::GetWindow(h, win::GW_HWNDNEXT)) {
            // Reaching the panel first ends the walk with abovePanel still false. With the box on
            // top, the walk meets it before the panel and sets the flag.
            if (h == s.panel) break;
            if (h == s.box) s.abovePanel = true;
        }
        for (win::HWND k = win::GetWindow(c->hwnd, win::GW_CHILD); k; k = win::GetWindow(k, win::GW_HWNDNEXT)) {
            char kc[16] = {0}, t[256] = {0};
            win::GetClassNameA(k, kc, sizeof kc);
            // A message box can also hold a static control for its icon; that one has no text and
            // is passed over.
            if (strcasecmp(kc, "static") == 0 && win::GetWindowTextA(k, t, sizeof t) > 0) s.text = t;
        }
        // Posted and not sent, so the box closes from its own message loop after this paint is
        // done. Without it the click that opened the box would never return.
        win::PostMessageA(c->hwnd, win::WM_CLOSE, 0, 0);
    }
    return win::CallNextHookEx(g_classicBoxHook, code, wp, lp);
}

// The stand-alone panel stays on top of the other windows: a check it refuses opens its box
// owned by the panel and above it (not hidden behind a panel that then looks frozen).
TEST_F(ClassicPanelTest, TheStandAlonePanelsCheckBoxOpensAboveIt) {
    // These two conditions give the test its meaning: a box that is not topmost could end up
    // hidden behind a topmost panel.
    ASSERT_TRUE(panel->IsStandalone());
    ASSERT_TRUE(win::GetWindowLongA(panel->Handle(), win::GWL_EXSTYLE) & win::WS_EX_TOPMOST);
    // Scripted answers create no window, so there would be no owner or window order to examine.
    plat::test::useRealMessageBoxes();
    plat::test::vclPump();
    g_classicShownBox = ClassicShownBox{};
    g_classicShownBox.panel = panel->Handle();
    g_classicBoxHook = win::SetWindowsHookExA(win::WH_CALLWNDPROC, ClassicBoxHook, nullptr, win::GetCurrentThreadId());
    panel->XPPriceEdit1->SetText("45575");  // off the tick of 10
    panel->XPButton2->Click();
    win::UnhookWindowsHookEx(g_classicBoxHook);
    g_classicBoxHook = nullptr;
    EXPECT_TRUE(lib.inserts.empty());
    ASSERT_NE(g_classicShownBox.box, nullptr);
    EXPECT_EQ(g_classicShownBox.text, "下单价格不符合该合约的最小变动价位");
    EXPECT_EQ(g_classicShownBox.owner, panel->Handle());
    EXPECT_TRUE(g_classicShownBox.topmost);
    EXPECT_TRUE(g_classicShownBox.abovePanel);

    // The broker's refusal of an order sent from the panel while the user works in it: its
    // box too belongs to the panel.
    win::SetActiveWindow(panel->Handle());
    ASSERT_EQ(win::GetActiveWindow(), panel->Handle());
    // With the confirmation off, the refusal is the first box to appear. Otherwise the hook, which
    // records one box, would catch the confirmation instead.
    ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 1);
    lib.orderInsertResult = 1;
    lib.orderInsertMessage = "资金不足";
    g_classicShownBox = ClassicShownBox{};
    g_classicShownBox.panel = panel->Handle();
    g_classicBoxHook = win::SetWindowsHookExA(win::WH_CALLWNDPROC, ClassicBoxHook, nullptr, win::GetCurrentThreadId());
    // Back on a tick, so the order passes the panel's price check and gets as far as the library's
    // refusal.
    panel->XPPriceEdit1->SetText("45570");
    panel->XPButton2->Click();
    win::UnhookWindowsHookEx(g_classicBoxHook);
    g_classicBoxHook = nullptr;
    ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 0);
    // The library records the order before it refuses it, so 1 shows that the box came from the
    // refusal and not from a check in the panel.
    EXPECT_EQ(lib.inserts.size(), 1u);
    ASSERT_NE(g_classicShownBox.box, nullptr);
    EXPECT_EQ(g_classicShownBox.text, "资金不足");
    EXPECT_EQ(g_classicShownBox.owner, panel->Handle());
    EXPECT_TRUE(g_classicShownBox.abovePanel);
}

}  // namespace
