// The keyboard order form's controls: the quick-volume pad beside the volume box, the button
// group's colour as the focus leaves it, and the one-second timer's focus return.
#include <gtest/gtest.h>

#include <vector>

#include "controls/xpbutton.h"
#include "orderentry/orderentry.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/panel_fixture.h"
#include "trade/window/orderformview.h"
#include "win/winapi.h"

namespace {

static auto* const kOrderFormEnv = plat::test::installEnv();
using tradetest::PanelFixture;
constexpr vcl::TColor kOfTestFocusColour = 0x008BDEFC;  // RGB(252, 222, 139)
constexpr vcl::TColor kOfTestWhite = 0x00FFFFFF;

class OrderFormControls : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        session.Settings().simpleUI = 0;
        session.Settings().expressOrder = 1;
        session.Settings().focusInputOrder = 3;
        session.loginStep = 12;
        mainForm->Show();
        form = std::make_unique<OrderFormView>(mainForm, *entry, session, window);
        form->Place(true, 0, 0);
        plat::test::pumpUntilIdle();
    }
    void TearDown() override {
        form.reset();
        plat::test::vclPump(100);
    }
    void Click(vcl::TWinControl* c) {
        plat::test::click(c->Handle(), c->Width() / 2, c->Height() / 2);
        plat::test::pumpUntilIdle();
    }
    void Focus(const char* name) {
        form->FocusControl(name);
        plat::test::pumpUntilIdle();
    }
    // The focus on the control or inside it (a combo box's edit).
    bool Focused(vcl::TWinControl* c) const {
        const win::HWND f = win::GetFocus();
        return f && (f == c->Handle() || win::IsChild(c->Handle(), f));
    }
    std::unique_ptr<OrderFormView> form;
};

TEST_F(OrderFormControls, VolumePadShowsPicksAndHides) {
    // Its place: 3 x 3 buttons of 26 x 25 in 76 x 73 beside the volume box, hidden at first.
    ASSERT_NE(form->Panel24, nullptr);
    EXPECT_FALSE(form->Panel24->Visible());
    EXPECT_EQ(form->Panel24->Left(), 188);
    EXPECT_EQ(form->Panel24->Top(), 50);
    EXPECT_EQ(form->Panel24->Width(), 76);
    EXPECT_EQ(form->Panel24->Height(), 73);
    const char* captions[9] = {"1", "2", "3", "5", "10", "20", "50", "100", "200"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        zqctl::TXPButton* b = form->VolumePad[i];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Name, "XPButton" + std::to_string(118 + i));
        EXPECT_EQ(b->Caption(), captions[i]);
        EXPECT_EQ(b->Width(), 26);
        EXPECT_EQ(b->Height(), 25);
        EXPECT_LE(b->Left() + b->Width(), 76);
        EXPECT_LE(b->Top() + b->Height(), 73);
    }
    // A click in the volume box shows it; a button writes its volume, the up-down takes it and
    // the typing goes on in the box.
    Click(form->XPEdit1);
    ASSERT_TRUE(form->Panel24->Visible());
    Click(form->VolumePad[7]);
    EXPECT_FALSE(form->Panel24->Visible());
    EXPECT_EQ(form->XPEdit1->Text(), "100");
    EXPECT_EQ(window.Text("XPEdit1"), "100");
    EXPECT_EQ(form->UpDown1->Position(), 100);
    EXPECT_TRUE(Focused(form->XPEdit1));
    // Typing in the box hides it.
    Click(form->XPEdit1);
    ASSERT_TRUE(form->Panel24->Visible());
    plat::test::typeUtf8("5");
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(form->Panel24->Visible());
    EXPECT_EQ(window.Text("XPEdit1"), form->XPEdit1->Text());
    // The mouse over the form hides it and the price word list.
    Click(form->XPEdit2);
    Click(form->XPEdit1);  // the pad lies over the price box
    ASSERT_TRUE(form->Panel24->Visible());
    ASSERT_TRUE(form->XPListBox2->Visible());
    plat::test::mouseMove(form->Panel12->Handle(), 100, 222);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(form->Panel24->Visible());
    EXPECT_FALSE(form->XPListBox2->Visible());
}

// A button of the group that loses the focus tells the main window (with 查可开's window); the
// group turns white only when the focus went outside it.
TEST_F(OrderFormControls, GroupTurnsWhiteOnlyWhenTheFocusLeavesIt) {
    std::vector<win::HWND> told;
    form->postFocusLeft = [&](win::HWND b) { told.push_back(b); };
    Focus("XPButton39");
    EXPECT_EQ(form->OwnerDrawPanel1->Color(), kOfTestFocusColour);
    // Within the group: the main window is told and the colour stays.
    Focus("XPButton32");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), form->XPButton39->Handle());
    form->FocusLeftGroup();
    EXPECT_EQ(form->OwnerDrawPanel1->Color(), kOfTestFocusColour);
    // Out of the group.
    told.clear();
    Focus("XPEdit1");
    ASSERT_FALSE(told.empty());
    form->OwnerDrawPanel1->SetColor(kOfTestFocusColour);
    form->FocusLeftGroup();
    EXPECT_EQ(form->OwnerDrawPanel1->Color(), kOfTestWhite);
    // Without the main window the form decides at once.
    form->postFocusLeft = nullptr;
    Focus("XPButton38");
    EXPECT_EQ(form->OwnerDrawPanel1->Color(), kOfTestFocusColour);
    Focus("ComboBox1");
    EXPECT_EQ(form->OwnerDrawPanel1->Color(), kOfTestWhite);
}

// The one-second timer's focus return into the group: each condition alone keeps it away.
TEST_F(OrderFormControls, IdleFocusReturnsToTheGroup) {
    const struct {
        const char* what;
        int loginStep, simpleUI, expressOrder;
        uint32_t idleMs;
        bool active, collapsed, hidden;
        const char* focusFirst;
        bool moves;
    } rows[] = {
        {"due", 12, 0, 1, 3000, true, false, false, "XPEdit1", true},
        {"too soon", 12, 0, 1, 2999, true, false, false, "XPEdit1", false},
        {"order panels", 12, 1, 1, 60000, true, false, false, "XPEdit1", false},
        {"confirmations", 12, 0, 0, 60000, true, false, false, "XPEdit1", false},
        {"not logged in", 11, 0, 1, 60000, true, false, false, "XPEdit1", false},
        {"main window inactive", 12, 0, 1, 60000, false, false, false, "XPEdit1", false},
        {"order area collapsed", 12, 0, 1, 60000, true, true, false, "XPEdit1", false},
        {"form hidden", 12, 0, 1, 60000, true, false, true, "XPEdit1", false},
        {"already inside", 12, 0, 1, 60000, true, false, false, "XPButton35", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        session.loginStep = r.loginStep;
        session.Settings().simpleUI = r.simpleUI;
        session.Settings().expressOrder = r.expressOrder;
        form->Place(true, 0, 0);
        Focus(r.focusFirst);
        const win::HWND before = win::GetFocus();
        if (r.hidden) form->Place(false, 0, 0);
        EXPECT_EQ(form->IdleFocus(r.idleMs, r.active, r.collapsed), r.moves);
        plat::test::pumpUntilIdle();
        if (r.moves) {
            EXPECT_TRUE(Focused(form->XPButton39));
            EXPECT_EQ(form->OwnerDrawPanel1->Color(), kOfTestFocusColour);
        } else if (!r.hidden) {
            EXPECT_EQ(win::GetFocus(), before);
        }
    }
}

// A double click on an order button is one press: one order, however fast the second click.
TEST_F(OrderFormControls, DoubleClickOnAnOrderButtonSendsOnce) {
    Quote(kRb, 3500, 3499, 3501);
    entry->forms.orderContract = [&] { return entry->contractLoader.orderContract; };
    entry->forms.quote = [&](TradeHandle h, REALDATA& r, IDS& i) {
        const IDS* ids = entry->queries.GetNameRecord(h);
        const REALDATA* rd = entry->queries.GetRealtimeRecord(h);
        if (!ids || !rd) return false;
        r = *rd;
        i = *ids;
        return true;
    };
    session.Settings().resetUI = 0;
    ASSERT_EQ(entry->contractLoader.SetOrderContract(kRb, false, true), 1);
    form->Sync();
    plat::test::pumpUntilIdle();
    zqctl::TXPButton* buy = form->OrderButtons[1];
    ASSERT_EQ(buy->Name, "XPButton32");
    plat::test::injectDoubleClick(buy->Handle(), 20, 15);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].code, "rb2505");
    EXPECT_EQ(lib.inserts[0].dir, '0');
    EXPECT_EQ(lib.inserts[0].offset, '0');
    // A click after it is a press of its own.
    Click(buy);
    EXPECT_EQ(lib.inserts.size(), 2u);
}

// A click on the form or one of its captions focuses the control the form remembers (an
// error path's price box), once; afterwards the contract box.
TEST_F(OrderFormControls, CaptionClickFocusesTheRememberedControl) {
    Focus("XPButton39");
    entry->forms.focusTarget = "XPEdit2";
    vcl::TControl* caption = form->Find("Label3");
    ASSERT_NE(caption, nullptr);
    plat::test::click(form->Panel12->Handle(), caption->Left() + 4, caption->Top() + 4);
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(Focused(form->XPEdit2));
    EXPECT_TRUE(entry->forms.focusTarget.empty());
    plat::test::click(form->Panel12->Handle(), 150, 224);  // the background under the group
    plat::test::pumpUntilIdle();
    EXPECT_TRUE(Focused(form->ComboBox1));
}

// The contract box's drop-down: the product names, a product's codes listed again at once, and
// a chosen code moves on to the volume box, which loads it.
TEST_F(OrderFormControls, ContractBoxDropDownChoosesACode) {
    ContractNameList rb{};
    CopyField(rb.name, "螺纹");
    ContractNameList cu{};
    CopyField(cu.name, "铜");
    session.productNames.RemoveAll();
    session.productNames.Add(rb);
    session.productNames.Add(cu);
    entry->queries.productName = [](const CContractInfo& c) {
        return std::string(std::string(c.InstrumentID) == "rb2505" ? "螺纹" : "铜");
    };
    Quote(kRb, 3500, 3499, 3501);
    entry->forms.orderContract = [&] { return entry->contractLoader.orderContract; };
    entry->forms.quote = [&](TradeHandle h, REALDATA& r, IDS& i) {
        const IDS* ids = entry->queries.GetNameRecord(h);
        const REALDATA* rd = entry->queries.GetRealtimeRecord(h);
        if (!ids || !rd) return false;
        r = *rd;
        i = *ids;
        return true;
    };
    vcl::TComboBox* box = form->ComboBox1;
    Focus("ComboBox1");
    // The box's own keys (its edit hands them on): F4 drops the list, Down and Return choose.
    auto press = [&](win::UINT vk) {
        win::SendMessageA(box->Handle(), win::WM_KEYDOWN, vk, 0);
        plat::test::pumpUntilIdle();
    };
    press(win::VK_F4);
    plat::test::pumpUntilIdle();
    ASSERT_TRUE(box->DroppedDown());
    ASSERT_EQ(box->Items()->Count(), 2);
    EXPECT_EQ(box->Items()->Strings(0), "螺纹");
    press(win::VK_DOWN);
    press(win::VK_RETURN);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(entry->forms.contractBoxStage, 2);
    ASSERT_EQ(box->Items()->Count(), 1);
    EXPECT_EQ(box->Items()->Strings(0), "rb2505");
    // Opened again (the choice's click closed it), the list keeps the product's codes.
    if (!box->DroppedDown()) press(win::VK_F4);
    ASSERT_TRUE(box->DroppedDown());
    ASSERT_EQ(box->Items()->Count(), 1);
    press(win::VK_DOWN);
    press(win::VK_RETURN);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(window.Text("ComboBox1"), "rb2505");
    EXPECT_TRUE(Focused(form->XPEdit1));
    EXPECT_EQ(entry->contractLoader.orderContract.contract, kRb.contract);
    session.productNames.RemoveAll();
}

// Leaving the contract box for one of the lists resolves nothing (no box for a part of a code,
// no load): the list loads its own contract. Left for anything else, an unknown code is told.
TEST_F(OrderFormControls, ContractBoxLeftForAListResolvesNothing) {
    bool inLists = true;
    form->isTradeList = [&](vcl::TWinControl*) { return inLists; };
    Focus("ComboBox1");
    form->ComboBox1->SetText("zz99");
    plat::test::pumpUntilIdle();
    entry->contractLoader.orderContract = kRb;  // what the box left has not resolved yet
    Focus("XPEdit2");
    EXPECT_EQ(entry->contractLoader.orderContract.contract, kRb.contract);
    inLists = false;
    Focus("ComboBox1");
    plat::test::expectMessageBox(plat::test::Match("指定的合约不存在或不可交易。  ", "提示"), win::IDOK);
    Focus("XPEdit2");
    EXPECT_EQ(entry->contractLoader.orderContract.market, 255);
}

// Leaving the contract box for another control with a new code: the order contract and the
// panels follow, the price box gets the word of the price kind the trader chose (not the
// default one) and nothing goes to the local link.
TEST_F(OrderFormControls, ContractBoxLeftKeepsThePriceKindAndSendsNoCode) {
    Quote(kRb, 3500, 3499, 3501);
    entry->forms.orderContract = [&] { return entry->contractLoader.orderContract; };
    entry->forms.quote = [&](TradeHandle h, REALDATA& r, IDS& i) {
        const IDS* ids = entry->queries.GetNameRecord(h);
        const REALDATA* rd = entry->queries.GetRealtimeRecord(h);
        if (!ids || !rd) return false;
        r = *rd;
        i = *ids;
        return true;
    };
    int linked = 0;
    entry->contractLoader.extName = [](TradeHandle, std::string& name, std::string& shortCode) {
        name = "rb2505";
        shortCode.clear();
        return true;
    };
    entry->contractLoader.sendCode = [&](const std::string&, const std::string&, double) { ++linked; };
    entry->forms.priceKind = 1;  // 挂单价 chosen in the word list
    Focus("ComboBox1");
    form->ComboBox1->SetText("rb2505");
    plat::test::pumpUntilIdle();
    Focus("XPEdit1");
    EXPECT_TRUE(SameHandle(entry->contractLoader.orderContract, kRb));
    EXPECT_EQ(entry->forms.priceKind, 1);
    EXPECT_EQ(window.Text("XPEdit2"), "挂单价");
    EXPECT_EQ(window.Text("Label9").rfind("可 开:", 0), 0u);
    EXPECT_EQ(linked, 0);
    EXPECT_EQ(entry->contractLoader.broadcasts, 1);
}

// 价 格 beside the price box shows the price words as a click in the box does; a word chosen
// sets the price kind, writes the word and hides the list.
TEST_F(OrderFormControls, PriceButtonShowsTheWordsAndAWordIsTaken) {
    ASSERT_NE(form->XPButton127, nullptr);
    EXPECT_EQ(form->XPButton127->Caption(), "价 格");
    EXPECT_EQ(form->XPButton127->Left(), 145);
    EXPECT_EQ(form->XPButton127->Top(), 56);
    Quote(kRb, 3500, 3499, 3501);
    entry->forms.orderContract = [] { return kRb; };
    entry->forms.quote = [&](TradeHandle h, REALDATA& r, IDS& i) {
        const IDS* ids = entry->queries.GetNameRecord(h);
        const REALDATA* rd = entry->queries.GetRealtimeRecord(h);
        if (!ids || !rd) return false;
        r = *rd;
        i = *ids;
        return true;
    };
    vcl::TListBox* words = form->XPListBox2;
    ASSERT_EQ(words->Items()->Count(), 5);
    const char* const kWords[] = {"对手价", "挂单价", "最新价", "涨停价", "跌停价"};
    for (int kind : {3, 1, 4}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(words->Visible());
        Click(form->XPButton127);
        ASSERT_TRUE(words->Visible());
        win::RECT item{};
        win::SendMessageA(words->Handle(), win::LB_GETITEMRECT, static_cast<win::WPARAM>(kind),
                          reinterpret_cast<win::LPARAM>(&item));
        plat::test::click(words->Handle(), item.left + 10, (item.top + item.bottom) / 2);
        plat::test::pumpUntilIdle();
        EXPECT_FALSE(words->Visible());
        EXPECT_EQ(entry->forms.priceKind, kind);
        EXPECT_EQ(window.Text("XPEdit2"), kWords[kind]);
        EXPECT_EQ(form->XPEdit2->Text(), kWords[kind]);
    }
    // The click in the box shows the same list.
    Click(form->XPEdit2);
    EXPECT_TRUE(words->Visible());
}

// After the box of an unknown code the focus moves as a click on the form moves it: to the
// control the form remembers (once), else back to the contract box; outside the logged-in
// order views it goes to the trade window.
TEST_F(OrderFormControls, UnknownCodeBoxMovesTheFocusAsAFormClick) {
    int refocused = 0;
    entry->forms.refocusTradeWindow = [&] { ++refocused; };
    const struct {
        int step;
        const char* remembered;
        const char* focusAfter;  // null: the trade window was asked
    } rows[] = {
        {12, "", "ComboBox1"},
        {12, "XPEdit1", "XPEdit1"},
        {15, "", "ComboBox1"},
        {16, "", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        session.loginStep = r.step;
        refocused = 0;
        Focus("ComboBox1");
        form->ComboBox1->SetText("zz99");
        plat::test::pumpUntilIdle();
        entry->forms.focusTarget = r.remembered;
        entry->forms.contractBoxStage = 2;
        plat::test::expectMessageBox(plat::test::Match("指定的合约不存在或不可交易。  ", "提示"), win::IDOK);
        Focus("XPEdit2");
        plat::test::pumpUntilIdle();
        EXPECT_EQ(entry->forms.contractBoxStage, 0);
        if (r.focusAfter) {
            EXPECT_TRUE(Focused(dynamic_cast<vcl::TWinControl*>(form->Find(r.focusAfter))));
            EXPECT_TRUE(entry->forms.focusTarget.empty());
            EXPECT_EQ(refocused, 0);
        } else {
            EXPECT_EQ(refocused, 1);
            EXPECT_TRUE(Focused(form->XPEdit2));
        }
        // The box keeps the text it was left with.
        EXPECT_EQ(form->ComboBox1->Text(), "zz99");
    }
}

}  // namespace
