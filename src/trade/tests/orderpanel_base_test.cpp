// The order-panel base form: cascade places, price steps, the maximum-volume reply, the
// contract box with shortcuts and lists, hedge choices, the digit keyboard, the lock mask,
// the partner link on close, the trade dialogs' notices and the order button's double click.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "controls/xpeditex.h"
#include "orderpanels/forms/orderpanel.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "vcl/forms.h"
#include "win/winapi.h"

namespace {

// A minimal concrete panel exercises what the panel base class does for its descendants, together
// with the manager behind entry->panels that keeps the list of open panels. A test makes a panel
// on the fixture's main form, sets its contract and feeds it quotes, positions, replies or key
// strokes through the fixture's session and replaceable queries. It then reads back the panel's
// answers, its controls or the manager's list. Closing is partly deferred, so tests that close
// windows pump messages before they look at the result.
static auto* const kOpBaseEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::PanelFixture;

// Supplies the overrides a concrete panel needs and records the calls the base makes, so the tests
// see the base class's work without a real panel's controls.
class TPbKindPanel : public TOrderPanel {
public:
    // The kind is left at its default where a test does not depend on it. The design size of 200
    // by 120 is what the cascade test later finds as client width.
    TPbKindPanel(vcl::TComponent* owner, int placement, int kind = 9) : TOrderPanel(owner, placement), kind_(kind) {
        ApplyDesignSize(200, 120);
    }
    int GetKind() const override { return kind_; }
    const char* GetCaption() const override { return "测试下单"; }
    void ApplyMaxVolume(const CZorqMaxOrderVolumeField&) override { ++applied; }
    void SetContract(TradeHandle h) override {
        contract = h;
        ++sets;
    }
    // Stores the handle and reports success without touching the sets counter, so the two ways of
    // setting a contract stay apart.
    int FollowContract(TradeHandle h, bool) override {
        contract = h;
        return 1;
    }
    // Rises once for a maximum-volume reply that the base has accepted and passed on.
    int applied = 0, sets = 0;

private:
    int kind_;
};

class OrderPanelBase : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override { plat::test::resetVcl(); }
    // Lets closes and frees that a test has started finish before the next test resets the VCL.
    void TearDown() override { plat::test::vclPump(100); }
    // Placement 1 is a standalone panel, 2 a docked one. The main form owns the panel, and a test
    // that deletes it first simply takes it off the owner's list.
    TPbKindPanel* Make(int placement, int kind = 9) { return new TPbKindPanel(mainForm, placement, kind); }
};

TEST_F(OrderPanelBase, RegistersAndLeavesOnce) {
    TPbKindPanel* p = Make(1);
    EXPECT_TRUE(entry->panels.Panels().count(p));
    EXPECT_TRUE(p->IsShown());
    EXPECT_EQ(p->window, p->Handle());
    vcl::TCloseAction a = vcl::caNone;
    // The handler is called directly, so caFree is a mere answer here: no form code acts on it,
    // and the test still has to delete the panel itself.
    p->FormClose(p, a);
    EXPECT_EQ(a, vcl::caFree);
    EXPECT_FALSE(entry->panels.Panels().count(p));
    p->FormClose(p, a);  // a second close changes nothing
    delete p;
    EXPECT_TRUE(entry->panels.Panels().empty());
}

TEST_F(OrderPanelBase, StandalonePanelsCascadeThroughSevenPlaces) {
    // The counter outlives a single panel and earlier tests have moved it, so the test starts it
    // at its lowest place.
    TOrderPanel::CascadeCounter() = -3;
    const int sw = vcl::Screen->Width(), sh = vcl::Screen->Height();
    std::vector<int> offsets;
    // Eight panels for seven places: the counter runs from -3 to 3 at 20 pixels a place, -60 to
    // 60, and the eighth panel shows the wrap back to -60.
    for (int i = 0; i < 8; ++i) {
        TPbKindPanel* p = Make(1);
        // The distance from the centred position, which makes the check independent of the screen
        // size. Left and top must move by the same amount.
        offsets.push_back(p->Left() - (sw - p->Width()) / 2);
        EXPECT_EQ(p->Top() - (sh - p->Height()) / 2, offsets.back());
        EXPECT_EQ(p->ClientWidth(), 200);
        // Freed at once, which shows that the place comes from the counter and not from how many
        // panels are open.
        delete p;
    }
    EXPECT_EQ(offsets, (std::vector<int>{-60, -40, -20, 0, 20, 40, 60, -60}));
}

TEST_F(OrderPanelBase, PriceStepsAndTicks) {
    TPbKindPanel* p = Make(2);
    p->contract = kCu;  // tick 10
    // The second argument is the way to go: 1 up, 2 down, while 3 leaves 50000 as it is. A price
    // of 0 stays 0.
    EXPECT_DOUBLE_EQ(p->StepPrice(0, 1), 0);
    EXPECT_DOUBLE_EQ(p->StepPrice(10, 2), 10);  // one tick stays one tick
    EXPECT_DOUBLE_EQ(p->StepPrice(50000, 1), 50010);
    // Off the grid, a step down ends on the next grid price below, 50000, and not at 49995.
    EXPECT_DOUBLE_EQ(p->StepPrice(50005, 2), 50000);
    EXPECT_DOUBLE_EQ(p->StepPrice(50000, 3), 50000);
    EXPECT_TRUE(p->IsPriceOnTick(50010));
    EXPECT_FALSE(p->IsPriceOnTick(50015));
    // Replaces the quote lookup for the rest of the test, so the same call that gave 50010 above
    // now gives 0.
    entry->queries.realtimeRecord = [](TradeHandle) -> const REALDATA* { return nullptr; };
    EXPECT_DOUBLE_EQ(p->StepPrice(50000, 1), 0);  // no quote record
    p->contract = TradeHandle{1, 2, 99};
    // The price that passed for kCu is refused for a handle that has no contract.
    EXPECT_FALSE(p->IsPriceOnTick(50010));
    EXPECT_EQ(TOrderPanel::FormatPrice(3.14159, 2), "3.14");
    EXPECT_EQ(TOrderPanel::OppositeDirection('0'), '1');
    // An unknown direction gives the zero character, which is neither side, instead of being
    // passed through.
    EXPECT_EQ(TOrderPanel::OppositeDirection('x'), 0);
    delete p;
}

TEST_F(OrderPanelBase, QuotePricesFallBackAndIgnoreTheNoValueMarker) {
    TPbKindPanel* p = Make(2);
    p->contract = kRb;
    Quote(kRb, 3500, 3499, 3501);
    EXPECT_DOUBLE_EQ(p->GetLastPrice(), 3500);
    // Direction 0 buys and so meets the ask, 3501; direction 1 sells and meets the bid, 3499.
    EXPECT_DOUBLE_EQ(p->GetOppositePrice('0'), 3501);
    EXPECT_DOUBLE_EQ(p->GetOppositePrice('1'), 3499);
    // The smallest 32-bit integer marks a field without a value. Taken as a number it would be a
    // huge negative price.
    real[0].lastPrice = static_cast<int32_t>(0x80000000u);
    EXPECT_DOUBLE_EQ(p->GetLastPrice(), 3500);  // the previous close
    real[0].ask[0].price = 0;
    // A missing ask does not fall back to the close: the answer 0 tells the caller that there is
    // no opposite price.
    EXPECT_DOUBLE_EQ(p->GetOppositePrice('0'), 0);
    delete p;
}

TEST_F(OrderPanelBase, MaximumVolumeReplyIsCappedAndChecked) {
    TPbKindPanel* p = Make(2);
    p->contract = kRb;
    CZorqMaxOrderVolumeField r{};
    // Upper case on purpose: the reply has to match the panel's rb2505 whatever the case.
    CopyField(r.InstrumentID, "RB2505");
    r.Direction = '1';
    r.Offset = '0';
    r.Volume = 500;
    EXPECT_EQ(p->OnMaxOrderVolume(&r), 0);
    EXPECT_EQ(p->GetMaxVolume('1'), 500);
    // The contract's own limit caps the reply: 500 is offered, 200 is kept.
    session.contracts[0].Ints112[0] = 200;
    EXPECT_EQ(p->OnMaxOrderVolume(&r), 0);
    EXPECT_EQ(p->GetMaxVolume('1'), 200);
    EXPECT_EQ(p->applied, 2);
    r.Direction = '0';
    entry->panels.SetActivePanel(p);
    // The return value tells the manager how to go on. Here the accepted reply is for buying and
    // the panel is the active one, which gives 5 instead of 0.
    EXPECT_EQ(p->OnMaxOrderVolume(&r), 5);  // the manager asks for the sell side next
    EXPECT_EQ(p->OnMaxOrderVolume(nullptr), 1);
    r.Offset = '1';
    EXPECT_EQ(p->OnMaxOrderVolume(&r), 3);
    CopyField(r.InstrumentID, "cu1707");
    EXPECT_EQ(p->OnMaxOrderVolume(&r), 2);
    // Three replies were accepted, with results 0, 0 and 5. The null reply, the other offset and
    // the other contract do not reach ApplyMaxVolume.
    EXPECT_EQ(p->applied, 3);
    delete p;
}

TEST_F(OrderPanelBase, ClosableVolumesAndDefaultVolume) {
    // The last three numbers are volume, frozen volume and price. Frozen lots cannot be closed, so
    // the longs give 5 - 1 = 4 and 3 - 0 = 3, together 7, and the shorts 7 - 2 = 5.
    AddPosition(kRb, '2', '1', 1, 5, 1, 3500);
    AddPosition(kRb, '2', '1', 2, 3, 0, 3510);
    AddPosition(kRb, '3', '1', 2, 7, 2, 3510);
    lib.closeToday = 1;
    TPbKindPanel* p = Make(2);
    p->contract = kRb;
    p->RefreshClosableVolumes('1');
    EXPECT_TRUE(p->GetStateBits() & 4);
    EXPECT_EQ(p->GetCloseVolume('1', '1'), 7);  // a sell closes the longs
    // Offset 3 counts the second long row alone, 3 lots, because lib.closeToday keeps the two
    // position dates apart.
    EXPECT_EQ(p->GetCloseVolume('1', '3'), 3);
    EXPECT_EQ(p->GetCloseVolume('0', '1'), 5);
    EXPECT_EQ(p->GetCloseVolume('0', '0'), 0);
    vcl::TEdit* edit = new vcl::TEdit(p);
    edit->SetParent(p);
    edit->SetText("4");
    // The arguments here are offset, then direction, the reverse of GetCloseVolume.
    p->FillDefaultVolume(edit, '1', '1', '1');  // DefCloseVol 0: the whole closable volume
    EXPECT_EQ(edit->Text(), "7");
    p->FillDefaultVolume(edit, '1', 'x', '1');
    EXPECT_EQ(edit->Text(), "7");
    // Opening, not closing: the default is 1, although 5 lots of shorts could be closed.
    p->FillDefaultVolume(edit, '0', '1', '1');
    EXPECT_EQ(edit->Text(), "1");
    // No refresh follows, so the next call must look at the session's positions again; the old
    // count would have written 7.
    session.positions.RemoveAll();
    p->FillDefaultVolume(edit, '1', '0', '1');  // nothing closable: the text stays
    EXPECT_EQ(edit->Text(), "1");
    delete p;
}

TEST_F(OrderPanelBase, HedgeChoicesFollowTheProduct) {
    TPbKindPanel* p = Make(2);
    p->contract = kRb;
    vcl::TComboBox* box = new vcl::TComboBox(p);
    box->SetParent(p);
    p->FillHedgeCombo(box);
    ASSERT_EQ(box->Items()->Count(), 2);
    EXPECT_EQ(box->Items()->Strings(1), "保值");
    session.contracts[0].DefHedge = 2;  // 套利 is not offered for rb
    // 0 means no usable default. A configured choice that the product lacks must not reach an
    // order.
    EXPECT_EQ(entry->panels.GetDefaultHedge(kRb), 0);
    session.contracts[0].DefHedge = 1;
    EXPECT_EQ(entry->panels.GetDefaultHedge(kRb), '3');
    p->SelectHedgeItem(box, '3');
    EXPECT_EQ(box->ItemIndex(), 1);
    p->SelectHedgeItem(box, '2');
    // A hedge flag missing from the box clears the selection, so no wrong choice is shown; flag 0
    // below takes the first entry.
    EXPECT_EQ(box->ItemIndex(), -1);
    p->SelectHedgeItem(box, 0);
    EXPECT_EQ(box->ItemIndex(), 0);
    p->contract = TradeHandle{1, 2, 99};  // no extended name: no choices at all
    p->FillHedgeCombo(box);
    EXPECT_EQ(box->Items()->Count(), 0);
    delete p;
}

TEST_F(OrderPanelBase, ContractBoxTakesCodesShortcutsAndWalksLists) {
    ShortContractName cut{};
    CopyField(cut.code, "tt");
    CopyField(cut.name, "cu1707");
    session.shortcuts.Add(cut);
    ContractNameList rb{};
    CopyField(rb.name, "螺纹钢");
    session.productNames.Add(rb);
    entry->queries.productName = [](const CContractInfo& c) {
        return std::string(c.InstrumentID[0] == 'r' ? "螺纹钢" : "沪铜");
    };
    TPbKindPanel* p = Make(1);
    auto* box = new vcl::TComboBox(p);
    box->SetParent(p);
    // The shortcut was stored as tt, so this also checks that case is ignored. The box then shows
    // the full code in place of the shortcut.
    box->SetText("TT");
    EXPECT_TRUE(p->OnContractTextChange(box));
    EXPECT_EQ(box->Text(), "cu1707");
    EXPECT_TRUE(SameHandle(p->contract, kCu));
    box->SetText("zz9999");
    EXPECT_FALSE(p->OnContractTextChange(box));
    EXPECT_EQ(p->contract.market, 255);  // an unknown text loses the contract
    p->FillProductList(box);
    // Tag tells what the box is listing: 2 for products, 1 for the contracts of a chosen product.
    // Choosing a product replaces the list one level down.
    EXPECT_EQ(box->Tag, 2);
    ASSERT_EQ(box->Items()->Count(), 1);
    box->SetText("螺纹钢");
    EXPECT_TRUE(p->OnContractTextChange(box));
    EXPECT_EQ(box->Tag, 1);
    ASSERT_EQ(box->Items()->Count(), 1);
    EXPECT_EQ(box->Items()->Strings(0), "rb2505");
    PanelQueries::ContractList list;
    // 0 is the answer both for a product nobody knows and for a list level that does not exist.
    EXPECT_EQ(entry->panels.GetContractList(2, "无此品种", list), 0);
    EXPECT_EQ(entry->panels.GetContractList(7, "", list), 0);
    delete p;
}

TEST_F(OrderPanelBase, OptionProductGoesThroughItsSeries) {
    ContractNameList opt{};
    CopyField(opt.name, "沪铜期权");
    opt.isOption = 1;
    session.productNames.Add(opt);
    entry->queries.isOption = [](TradeHandle) { return true; };
    entry->queries.productName = [](const CContractInfo&) { return std::string("沪铜期权"); };
    // rb gets an empty series name and is left out, so the product's list holds the one series
    // cu1707.
    entry->queries.seriesName = [](TradeHandle h) { return std::string(SameHandle(h, PanelFixture::kCu) ? "cu1707" : ""); };
    PanelQueries::ContractList list;
    // The result is the level of the list returned: 3 for series, 1 for contracts. Passing 3 back
    // with the series name leads on to its contracts.
    EXPECT_EQ(entry->panels.GetContractList(2, "沪铜期权", list), 3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "cu1707");
    EXPECT_EQ(entry->panels.GetContractList(3, "cu1707", list), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second, "cu1707");
    entry->queries.seriesName = [](TradeHandle) { return std::string(); };
    // Still level 3 with an empty list: the product is known, it merely has no series to show.
    EXPECT_EQ(entry->panels.GetContractList(2, "沪铜期权", list), 3);
    EXPECT_TRUE(list.empty());
}

TEST_F(OrderPanelBase, DigitKeyboardDealsAllDigitsAndTypesIntoThePassword) {
    TPbKindPanel* p = Make(1);
    p->Show();
    p->ShowLockMask(true);
    TSoftKeyLayer* keys = p->SoftKeyLayer();
    ASSERT_NE(keys, nullptr);
    unsigned tick = 1;
    // Replaces the clock by a counter, so successive deals see different values without waiting.
    keys->tick = [&tick] { return tick++; };
    std::set<std::string> deals;
    for (int n = 0; n < 3; ++n) {
        p->ImageSoftKeyClick(p);
        std::string digits;
        for (auto* b : keys->Digits) digits += b->Caption();
        deals.insert(digits);
        std::string sorted = digits;
        std::sort(sorted.begin(), sorted.end());
        // Sorting the captions proves that each digit appears exactly once in the deal.
        EXPECT_EQ(sorted, "0123456789");
    }
    // Two of the three deals may happen to agree, so two different ones are enough to show that
    // the order changes.
    EXPECT_GE(deals.size(), 2u);
    keys->OnNumButtonClick(keys->Back);  // an empty edit stays empty
    EXPECT_EQ(p->XPEditPwd->Text(), "");
    for (auto* b : keys->Digits)
        if (b->Caption() == "4" || b->Caption() == "2") keys->OnNumButtonClick(b);
    // The length alone is checked, since the order of 4 and 2 depends on the deal.
    EXPECT_EQ(p->XPEditPwd->Text().size(), 2u);
    keys->OnNumButtonClick(keys->Back);
    EXPECT_EQ(p->XPEditPwd->Text().size(), 1u);
    delete p;
}

TEST_F(OrderPanelBase, UnlockKeepsAWrongPasswordAndWipesTheRightOne) {
    bool locked = true;
    // Stands in for the password check and clears locked on success, so the test can see that the
    // panel got its answer from here.
    entry->panels.unlockTrade = [&locked](const char* pw) {
        if (std::string(pw) != "135790") return false;
        locked = false;
        return true;
    };
    TPbKindPanel* p = Make(1);
    p->Show();
    p->ShowLockMask(true);
    EXPECT_TRUE(p->PanelMask->Visible());
    EXPECT_EQ(p->PanelMask->Width(), p->ClientWidth());
    p->XPEditPwd->SetText("111");
    // Announced before the click, because the message box is modal and has to be answered while
    // the handler runs.
    plat::test::expectMessageBox(Match("交易密码错误", "错误"), win::IDOK);
    p->XPButtonSystemUnlockClick(p);
    EXPECT_EQ(p->XPEditPwd->Text(), "111");
    p->XPEditPwd->SetText("135790");
    // The key handler takes the key by reference and needs a variable. Enter must do the same as
    // the unlock button.
    win::WORD enter = 13;
    p->XPEditPwd->SetFocus();
    p->XPEditPwdKeyDown(p->XPEditPwd, enter, {});
    EXPECT_FALSE(locked);
    EXPECT_EQ(p->XPEditPwd->Text(), "");
    // Empty when the announced box has really appeared.
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    // Docked panels never show the mask: the trade window has its own lock screen.
    TPbKindPanel* d = Make(2);
    d->ShowLockMask(true);
    EXPECT_FALSE(d->PanelMask->Visible());
    delete d;
    delete p;
}

TEST_F(OrderPanelBase, ClosingAPanelClosesItsPartnerOnce) {
    TPbKindPanel* a = Make(1);
    TPbKindPanel* b = Make(1, 2);
    // Linked both ways, so closing one leads back to the other; the link must not make them close
    // each other without end.
    TOrderPanel::SetPartnerPanel(b, a);
    TOrderPanel::SetPartnerPanel(a, b);
    a->Show();
    b->Show();
    entry->panels.CloseStandalonePanels();
    // The closed forms are freed by a posted message, so the list is checked after the pump and
    // the test deletes neither panel.
    plat::test::vclPump(200);
    EXPECT_TRUE(entry->panels.Panels().empty());
}

TEST_F(OrderPanelBase, PopupDialogTellsTheMainWindowOnce) {
    // The dialog posts one message on construction and another when it goes, with its own address
    // as the key the main window keeps it under.
    auto* dlg = new TPopupDlg(nullptr, spy->hwnd());
    EXPECT_EQ(Posted(win::WM_USER + 1607, reinterpret_cast<win::WPARAM>(dlg)), 1);
    dlg->Show();
    dlg->Close();
    plat::test::vclPump(100);
    EXPECT_EQ(Posted(win::WM_USER + 1608, reinterpret_cast<win::WPARAM>(dlg)), 1);
    delete dlg;
    // Still one: after a close has been reported, the destructor stays silent.
    EXPECT_EQ(Posted(win::WM_USER + 1608, reinterpret_cast<win::WPARAM>(dlg)), 1);
    auto* never = new TPopupDlg(nullptr, spy->hwnd());
    // The address is taken as a number beforehand, as it is needed after the delete.
    const auto key = reinterpret_cast<win::WPARAM>(never);
    // The allocator may give it the first one's address: its own notices are those from here.
    const int before = Posted(win::WM_USER + 1608, key);
    delete never;  // freed without a close: the list still loses it
    EXPECT_EQ(Posted(win::WM_USER + 1608, key), before + 1);
}

TEST_F(OrderPanelBase, OrderButtonTakesADoubleClickAsOneClick) {
    TPbKindPanel* p = Make(1);
    auto* b = new TOrderButton(p);
    b->SetParent(p);
    b->SetBounds(10, 10, 80, 30);
    int clicks = 0;
    b->OnClick = [&clicks](vcl::TObject*) { ++clicks; };
    p->Show();
    plat::test::pumpUntilIdle();
    // The second press of a double click arrives as a different message from the first; the button
    // must not turn it into a second order.
    plat::test::injectDoubleClick(b->Handle(), 20, 15);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(clicks, 1);
    // Moves the test clock on, so the next click is not joined to the last one as another double
    // click.
    plat::test::advance(1000);
    plat::test::injectClick(b->Handle(), 20, 15);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(clicks, 2);
    delete p;
}

}  // namespace
