// The trade settings through their model and form: 确定 without changes writes the keys in
// their order, the time-out table, the stop-price rule, the order-key table, the off-hours
// list with two trade systems, the help addresses and a refused column check that writes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../views/tests/support/viewfix.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "win/profile.h"
#include "shell/dialogs/tradeoption.h"
#include "trade/traderapi.h"

namespace {

// The settings tests fill the fixture's settings, window keys, mode and shortcut store, let Load
// copy them into the model, change the model's fields and hand the same four objects to Commit.
// What comes out is read twice: from those objects and from Consign.ini, either through the
// profile call or as raw text where key order matters. The static rules, such as the order-key
// check and the signed edit, are called directly with small tables. The form tests put TOptionDlg
// around a model of its own, where ToControls has to follow Load before the controls show the
// loaded values.
constexpr const char kConsign[] = "..\\user\\Consign.ini";

// Reports two trade systems whatever buffer it gets. The buffer is left unwritten, so a caller
// must not expect a name in it.
int TwoSystems(char*) { return 2; }

class ShellTradeOptionTest : public ::testing::Test {
protected:
    // The controls, message boxes and font source are reset before a test can build a dialog, so
    // nothing from an earlier test carries over. The shortcuts are loaded last because their
    // relative path has to resolve inside the World made above.
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        world_ = std::make_unique<viewfix::World>();
        GetTraderApi().Clear();
        shortcuts_.Load("..\\user\\");
    }
    void TearDown() override {
        // The trader API object outlives the fixture, so a function pointer set by one test would
        // still be there in the next one. It is cleared at both ends for that reason.
        GetTraderApi().Clear();
        world_.reset();
    }
    // A missing file reads as an empty string, so two readings can be compared even when the file
    // does not exist. Where absence itself matters, ask tree.exists instead.
    std::string File(const char* name) const {
        return world_->tree.exists(name) ? world_->tree.readFile(name) : std::string();
    }
    // The keys of a section in file order.
    std::vector<std::string> Keys(const std::string& section) const {
        // The raw text is parsed here because the profile call looks keys up by name and cannot
        // show their order.
        std::istringstream in(File("user/Consign.ini"));
        std::vector<std::string> out;
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            // getline splits at the line feed and leaves the carriage return. Without this cut
            // "[Script]\r" would never equal "[Script]" and the list would stay empty.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                // Any other header ends the section. The comparison is exact, including letter
                // case.
                inside = line == "[" + section + "]";
                continue;
            }
            // The first '=' ends the key, so a value may contain further ones. "DealSound=a.wav"
            // gives "DealSound".
            const size_t eq = line.find('=');
            if (inside && eq != std::string::npos) out.push_back(line.substr(0, eq));
        }
        return out;
    }
    // The default of -999 tells a missing key from a stored 0. The cast brings a negative number
    // back from the unsigned result, as needed for a stored -10000.
    int Value(const char* section, const char* key) {
        return static_cast<int>(win::GetPrivateProfileIntA(section, key, -999, kConsign));
    }
    // Runs Commit on the fixture's own objects, so a test can check afterwards what was changed in
    // memory. The message is copied out on success as well as on refusal.
    bool Commit(std::string* message = nullptr) {
        std::string m;
        const bool ok = model_.Commit(settings_, keys_, mode_, shortcuts_, kConsign, m);
        if (message) *message = m;
        return ok;
    }
    std::unique_ptr<viewfix::World> world_;
    // These four members are both the source for Load and the target of Commit, so a value checked
    // after Commit is the one written back, not the one the test put in.
    TradeSettings settings_;
    TradeWindowKeys keys_;
    int mode_ = 0;
    OptionShortcuts shortcuts_;
    TradeOptionModel model_;
};

TEST_F(ShellTradeOptionTest, UnchangedWritesTheKeysInOrder) {
    // 7 with the re-input flag off is a pair that is stored unchanged, so TimeOut must come back
    // as 7 and ReInputOrder as 0.
    settings_.timeOut = 7;
    settings_.reInputOrder = 0;
    settings_.dealSound = "a.wav";
    model_.Load(settings_, keys_, mode_, shortcuts_);
    ASSERT_TRUE(Commit());
    const std::vector<std::string> script = {
        "SimpleUI", "FloatUI", "FloatUIAutoHide", "Alpha", "DirectCancelOrder", "ClickOrderToClose",
        "FastClosePosition", "ResetUI", "ResetToNow", "ResetToOpen", "UseLastClose", "StopLPrice", "StopPPrice",
        "ReInputOrder", "ReInputOrderS", "ActionOnLimit", "ActionOnLimitS", "StopExpiredDefault",
        "StopTriggerMethodL", "StopTriggerMethodP", "SyncContract", "PlayDealSound", "DealSound", "Autopending1",
        "ManualOffset", "PriceOffset", "PriceOffsetReInOrder", "PriceOffsetS", "PriceOffsetSSell",
        "PriceOffsetReInOrderS", "TimeOut", "TimeOutS", "StopTrigger", "StopTriggerP", "DefaultPrice",
        "RefreshPrice", "AutoLockSystem", "AutoAdjustPrice", "AutoCancleOrder", "OrderColor"};
    // The whole vector is compared, so a key that is added, dropped or moved in the writing order
    // fails here.
    EXPECT_EQ(Keys("Script"), script);
    EXPECT_EQ(Keys("Config"), std::vector<std::string>{"ExpressOrder"});
    EXPECT_EQ(Keys("UI"), (std::vector<std::string>{"ShowEmbeddedOrderPanel", "AutoLongOrderPanel",
                                                    "AutoHideOrderPanelWhenCallUp"}));
    // SimpleUI keeps its value: unchecked 键盘下单 is "1".
    EXPECT_EQ(Value("Script", "SimpleUI"), 1);
    EXPECT_EQ(mode_, 0);
    EXPECT_EQ(Value("Script", "TimeOut"), 7);
    EXPECT_EQ(Value("Script", "ReInputOrder"), 0);
    // The test sets neither stop trigger, so 2 and 1 are what an untouched settings object ends up
    // storing.
    EXPECT_EQ(Value("Script", "StopTrigger"), 2);
    EXPECT_EQ(Value("Script", "StopTriggerP"), 1);
    EXPECT_EQ(Value("Script", "DirectCancelOrder"), 1);
    EXPECT_EQ(Value("Config", "ExpressOrder"), 0);
    EXPECT_EQ(Value("Script", "AutoLockSystem"), 0);
    // The sound is text, which Value cannot return, so the file is searched instead.
    EXPECT_EQ(File("user/Consign.ini").find("DealSound=a.wav") != std::string::npos, true);
    // The checked keyboard box stores 0 and sets the mode.
    model_.keyboardOrder = true;
    // There is no second Load: the model still holds the earlier values, and a repeated Commit has
    // to rewrite the changed one over the existing file.
    ASSERT_TRUE(Commit());
    EXPECT_EQ(Value("Script", "SimpleUI"), 0);
    EXPECT_EQ(mode_, 1);
    EXPECT_EQ(settings_.simpleUI, 0);
}

TEST_F(ShellTradeOptionTest, TimeOutTable) {
    // The first two numbers go into Load, the last two must come out of Store. A checked box with
    // 0 seconds is stored as 1, so {0, 1} gives 1 and 1; with re-input off, 0 stays 0. 40000 is
    // cut to 32767.
    struct {
        int timeOut, reinput;
        int storedTimeOut, storedReinput;
    } const cases[] = {{0, 1, 1, 1}, {5, 1, 5, 1}, {9, 0, 9, 0}, {0, 0, 0, 0}, {40000, 0, 32767, 0}};
    for (const auto& c : cases) {
        TradeTimeOutPair pair;
        pair.Load(c.timeOut, c.reinput);
        EXPECT_EQ(pair.reinput, c.reinput != 0);
        // Starting from -1 shows up a Store that leaves one of its outputs unset, since -1 is not
        // an expected result.
        int t = -1, r = -1;
        pair.Store(t, r);
        EXPECT_EQ(t, c.storedTimeOut) << c.timeOut << "," << c.reinput;
        EXPECT_EQ(r, c.storedReinput) << c.timeOut << "," << c.reinput;
    }
    // Both unchecked: 0 and 0; checking one unchecks the other, an unchecked box shows 5.
    TradeTimeOutPair pair;
    // With the flag at 1 the 12 belongs to the re-input box, so unchecking that box must replace
    // 12 by 5 and leave nothing to store.
    pair.Load(12, 1);
    pair.SetReinput(false);
    EXPECT_EQ(pair.reinputSeconds, 5);
    int t = -1, r = -1;
    pair.Store(t, r);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 0);
    // Cancel is checked first, so that its later cleared state can come only from SetReinput.
    pair.SetCancel(true);
    pair.SetReinput(true);
    EXPECT_FALSE(pair.cancel);
    EXPECT_EQ(pair.cancelSeconds, 5);
}

TEST_F(ShellTradeOptionTest, StopPriceRule) {
    // Together with the pair 2, 2 further down, these cases fit one rule: the offsets apply as
    // long as one of the two stop prices is below 2.
    EXPECT_TRUE(TradeOptionModel::StopOffsetsApply(0, 2));
    EXPECT_TRUE(TradeOptionModel::StopOffsetsApply(2, 1));
    EXPECT_FALSE(TradeOptionModel::StopOffsetsApply(2, 3));
    // Both offsets start non-zero, so the zeros expected after Commit cannot be leftovers of the
    // defaults.
    settings_.priceOffsetS = 3;
    settings_.priceOffsetSSell = -2;
    model_.Load(settings_, keys_, mode_, shortcuts_);
    EXPECT_TRUE(model_.priceOffsetS.checked);
    model_.stopLPrice = 2;
    model_.stopPPrice = 2;
    // The two prices are plain fields and assigning them runs no rule, so the enabled flag has to
    // be brought up to date by this call before Commit.
    model_.ApplyStopPriceRule();
    EXPECT_FALSE(model_.stopOffsetsEnabled);
    ASSERT_TRUE(Commit());
    // Disabled offsets are stored as 0 although the model was loaded with 3 and -2. The settings
    // object is changed too, so the old numbers do not return with the next Load.
    EXPECT_EQ(Value("Script", "PriceOffsetS"), 0);
    EXPECT_EQ(Value("Script", "PriceOffsetSSell"), 0);
    EXPECT_EQ(settings_.priceOffsetS, 0);
}

TEST_F(ShellTradeOptionTest, OrderKeyTable) {
    // One row is one edit: the key being changed, the keys held before, the text now in its box,
    // and the expected result. A null message means the input is accepted.
    struct {
        int id;
        const char* held;  // keys 0..14 ('.' none)
        const char* typed;
        // 0 stands for no key. '#' over a held 'A' keeps the 'A', while emptying the box drops it.
        // In the clash rows the edited key was empty before, so they show just that the typed
        // letter is not taken.
        char kept;
        const char* message;
    } const cases[] = {
        {0, "...............", "a", 'A', nullptr},
        {0, "A..............", "AB", 'B', nullptr},       // the newly typed one wins
        {0, "A..............", "BA", 'B', nullptr},
        {0, "A..............", "", 0, nullptr},
        {0, "A..............", "#", 'A', "快捷键只能为字母或数字。  "},
        {0, "A..............", "中", 'A', "快捷键只能为字母或数字。  "},
        {1, "B..............", "b", 0, "买入、卖出快捷键冲突。  "},
        {3, "..K............", "k", 0, "指定的快捷键与开仓快捷键有冲突。  "},
        {2, "...P...........", "p", 0, "指定的快捷键与平仓快捷键有冲突。  "},
        {2, "....J..........", "J", 0, "指定的快捷键与平今快捷键有冲突。  "},
        {9, ".....Q.........", "q", 0, "指定的快捷键与其它快捷键冲突，请重新指定。  "},
        {14, ".....Q.........", "q", 0, "指定的快捷键与其它快捷键冲突，请重新指定。  "},
        {5, "Q..............", "q", 'Q', nullptr},         // the two groups may coincide
        {2, "K..............", "k", 'K', nullptr},         // 买入 and 开仓 may coincide
        {7, "...............", "7", '7', nullptr},
    };
    for (const auto& c : cases) {
        char keys[TradeOptionModel::kOrderKeys];
        // The held string is indexed up to kOrderKeys, so a new row needs a full 15 characters
        // there. A shorter one would be read past its end.
        for (int i = 0; i < TradeOptionModel::kOrderKeys; ++i) keys[i] = c.held[i] == '.' ? 0 : c.held[i];
        const TradeOrderKeyResult r = TradeOptionModel::OrderKeyInput(keys, c.id, c.typed);
        // Letters are compared and kept in upper case: a typed "b" clashes with a held 'B', and
        // "a" is kept as 'A'.
        EXPECT_EQ(r.key, c.kept) << c.id << " " << c.typed;
        EXPECT_STREQ(r.message ? r.message : "", c.message ? c.message : "") << c.id << " " << c.typed;
    }
}

TEST_F(ShellTradeOptionTest, OrderKeysStoredWithTheirValues) {
    // 42 is a value that no fixed default in this test equals, so finding it again later proves it
    // was carried through Commit.
    shortcuts_.Set(6, 'X', 42);
    model_.Load(settings_, keys_, mode_, shortcuts_);
    EXPECT_EQ(model_.orderKeys[6], 'X');
    model_.orderKeys[0] = 'Z';
    model_.orderKeys[6] = 0;
    ASSERT_TRUE(Commit());
    char key = 0;
    int value = -1;
    shortcuts_.Get(0, key, value);
    EXPECT_EQ(key, 'Z');
    // Key 0 gets the value 0 and key 10 the value 1, although the test gave neither of them one.
    // Key 6 was emptied and still keeps its 42.
    EXPECT_EQ(value, 0);
    shortcuts_.Get(6, key, value);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(value, 42);  // ids 5-8 keep the stored value
    shortcuts_.Get(10, key, value);
    EXPECT_EQ(value, 1);
    // A fresh store read from the folder shows that Commit wrote the shortcuts to disk and did not
    // just change the object in memory.
    OptionShortcuts reread;
    reread.Load("..\\user\\");
    reread.Get(0, key, value);
    EXPECT_EQ(key, 'Z');
}

TEST_F(ShellTradeOptionTest, OffHoursListHiddenWithTwoSystems) {
    settings_.autopending1 = 2;
    model_.Load(settings_, keys_, mode_, shortcuts_);
    EXPECT_TRUE(model_.autopendingVisible);
    // Load runs again after the function is installed, and the list must be hidden after that
    // second Load. TearDown takes the function out again.
    GetTraderApi().GetShortNameOfTradeSystem = TwoSystems;
    model_.Load(settings_, keys_, mode_, shortcuts_);
    EXPECT_FALSE(model_.autopendingVisible);
    ASSERT_TRUE(Commit());
    // Hiding the list must not lose its choice: the loaded 2 is still written while the control is
    // invisible.
    EXPECT_EQ(Value("Script", "Autopending1"), 2);
}

TEST_F(ShellTradeOptionTest, HelpAddresses) {
    world_->Set(7, "Trade", "HelpURL", "http://help.example/t.htm");
    // The index is the page number, and the text is what must follow the configured address. Page
    // 5, for example, ends in "#shortcut".
    const char* const expected[9] = {"#option1", "", "#option2", "", "#defvol", "#shortcut", "", "#autostop", ""};
    for (int page = 0; page < 9; ++page)
        EXPECT_EQ(TradeOptionModel::HelpAddress(page), std::string("http://help.example/t.htm") + expected[page]);
}

TEST_F(ShellTradeOptionTest, SignedEdits) {
    // An empty box and a lone minus are left alone so that typing can go on. Otherwise the leading
    // number counts: "007" becomes "7", "-12x" loses its tail, and text without a leading number
    // becomes "0".
    EXPECT_EQ(TradeOptionModel::NormaliseSignedEdit(""), "");
    EXPECT_EQ(TradeOptionModel::NormaliseSignedEdit("-"), "-");
    EXPECT_EQ(TradeOptionModel::NormaliseSignedEdit("007"), "7");
    EXPECT_EQ(TradeOptionModel::NormaliseSignedEdit("-12x"), "-12");
    EXPECT_EQ(TradeOptionModel::NormaliseSignedEdit("abc"), "0");
}

TEST_F(ShellTradeOptionTest, RefusedColumnCheckWritesNothing) {
    model_.Load(settings_, keys_, mode_, shortcuts_);
    // This change would store SimpleUI 0 and set the mode to 1, so the unchanged values below show
    // that the refusal came before anything was copied.
    model_.keyboardOrder = true;
    bool saved = false;
    // The hook gives both the verdict and the text, and Commit must pass that text on unchanged.
    model_.hooks.checkColumns = [](std::string& m) {
        m = "表格“持仓”至少要显示1个字段";
        return false;
    };
    // The lambda holds a reference to a local while the model lives in the fixture, so Commit must
    // not run after this test's body has ended.
    model_.hooks.saveColumns = [&] { return saved = true; };
    const std::string before = File("user/OptionShortcut.dat");
    std::string message;
    EXPECT_FALSE(Commit(&message));
    EXPECT_EQ(message, "表格“持仓”至少要显示1个字段");
    // Existence is asked directly, because File would return the same empty text for a missing and
    // an empty file.
    EXPECT_FALSE(world_->tree.exists("user/Consign.ini"));
    EXPECT_EQ(File("user/OptionShortcut.dat"), before);
    EXPECT_EQ(mode_, 0);
    EXPECT_EQ(settings_.simpleUI, 1);
    EXPECT_FALSE(saved);
}

TEST_F(ShellTradeOptionTest, ClampsOnCommit) {
    model_.Load(settings_, keys_, mode_, shortcuts_);
    // 9 and 0 lie outside the trigger range and must come back as its ends, 6 and 1.
    model_.stopTrigger = 9;
    model_.stopTriggerP = 0;
    // The pairs are the checked state and the number. A checked lock of 0 is raised to 1, a
    // checked offset of -20000 stops at -10000, and an unchecked 8 is stored as 0.
    model_.autoLock = {true, 0};
    model_.priceOffset = {true, -20000};
    model_.manualOffset = {false, 8};
    ASSERT_TRUE(Commit());
    EXPECT_EQ(Value("Script", "StopTrigger"), 6);
    EXPECT_EQ(Value("Script", "StopTriggerP"), 1);
    EXPECT_EQ(Value("Script", "AutoLockSystem"), 1);
    EXPECT_EQ(Value("Script", "PriceOffset"), -10000);
    EXPECT_EQ(Value("Script", "ManualOffset"), 0);
}

TEST_F(ShellTradeOptionTest, FormRoundTripAndLayoutLists) {
    settings_.stopLPrice = 3;
    settings_.timeOut = 0;
    settings_.reInputOrder = 1;
    keys_.autoLockSystem = 9;
    TOptionDlg dialog(nullptr);
    // The dialog gets plain pointers to fixture members, which outlive it because the dialog is
    // local to the test.
    dialog.settings = &settings_;
    dialog.windowKeys = &keys_;
    dialog.orderEntryMode = &mode_;
    dialog.shortcuts = &shortcuts_;
    dialog.consignPath = kConsign;
    dialog.model.Load(settings_, keys_, mode_, shortcuts_);
    dialog.ToControls();
    // The 9 was put into the window keys, not the settings, so this checks that Load takes the
    // lock time from there.
    EXPECT_EQ(dialog.EditLock->Text(), "9");
    EXPECT_TRUE(dialog.CheckReinput->Checked());
    EXPECT_FALSE(dialog.CheckTimeOut->Checked());
    // Page switching: 全部复位 only on pages 3 to 6; page 2 shows the stop half.
    dialog.SelectPage(2);
    EXPECT_TRUE(dialog.PanelStop->Visible());
    EXPECT_FALSE(dialog.PanelQuick->Visible());
    EXPECT_FALSE(dialog.XPButtonReset->Visible());
    dialog.SelectPage(4);
    EXPECT_TRUE(dialog.XPButtonReset->Visible());
    // The same page in both lists is refused and the list's choice put back.
    plat::test::expectMessageBox(plat::test::Match("请选择不同的版面!", "提示"), win::IDOK);
    // Setting the index from code does not stand for a user's click, so the drop-down and change
    // handlers are called by hand in the order a user would cause them.
    dialog.ComboLayOut1->OnDropDown(dialog.ComboLayOut1);
    dialog.ComboLayOut1->SetItemIndex(1);
    dialog.ComboLayOut1->OnChange(dialog.ComboLayOut1);
    EXPECT_EQ(dialog.ComboLayOut1->ItemIndex(), 0);
    // 0 and not -999: the key is in the file, and the refused page 1 did not reach it.
    EXPECT_EQ(Value("UI", "LayOut1"), 0);
    dialog.ComboLayOut1->SetItemIndex(2);
    dialog.ComboLayOut1->OnChange(dialog.ComboLayOut1);
    // The layout choice is in the file before the dialog is confirmed, and so is the left/right
    // choice below. Leaving the dialog without confirming would not undo them.
    EXPECT_EQ(Value("UI", "LayOut1"), 2);
    dialog.RadioLeftRight->SetChecked(true);
    EXPECT_EQ(Value("UI", "Left"), 1);
    dialog.XPButton1Click(nullptr);
    // The time-out of 0 with re-input on becomes 1 here too, the same result as the first row of
    // the time-out table.
    EXPECT_EQ(Value("Script", "TimeOut"), 1);
    EXPECT_EQ(Value("Script", "ReInputOrder"), 1);
    EXPECT_EQ(Value("Script", "AutoLockSystem"), 9);
    EXPECT_EQ(Value("Script", "StopLPrice"), 3);
    EXPECT_EQ(dialog.model.layOut1, 2);
    EXPECT_EQ(dialog.model.left, 1);
}

// The edits of numbers take digits only: a letter or a sign typed into one changes nothing,
// a digit is typed; the signed offsets take a minus.
TEST_F(ShellTradeOptionTest, NumberEditsTakeDigitsOnly) {
    TOptionDlg dialog(nullptr);
    dialog.model.Load(settings_, keys_, mode_, shortcuts_);
    dialog.ToControls();
    struct Case {
        const char* name;
        vcl::TEdit* edit;
        // The expected state of the ES_NUMBER style. The offset edit is false because it must
        // accept a minus.
        bool digitsOnly;
    };
    const Case cases[] = {
        {"time-out", dialog.EditTimeOut, true},   {"re-input", dialog.EditReinput, true},
        {"time-out S", dialog.EditTimeOutS, true}, {"re-input S", dialog.EditReinputS, true},
        {"trigger L", dialog.EditTriggerL, true},  {"trigger P", dialog.EditTriggerP, true},
        {"lock", dialog.EditLock, true},           {"stop", dialog.EditStop, true},
        {"profit", dialog.EditProfit, true},       {"trailing", dialog.EditTrail, true},
        {"volume", dialog.EditVolume, true},       {"offset", dialog.EditOffset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.edit, nullptr);
        const win::HWND h = c.edit->Handle();
        EXPECT_EQ((win::GetWindowLongA(h, win::GWL_STYLE) & win::ES_NUMBER) != 0, c.digitsOnly);
        if (!c.digitsOnly) continue;
        // An edit may be disabled while its box is unchecked, so it is enabled and emptied first;
        // whatever it then holds was typed by the messages below.
        c.edit->SetEnabled(true);
        c.edit->SetText("");
        // The characters are sent as WM_CHAR because ES_NUMBER filters typed input. SetText would
        // go around that filter.
        win::SendMessageA(h, win::WM_CHAR, 'a', 0);
        win::SendMessageA(h, win::WM_CHAR, '-', 0);
        EXPECT_EQ(c.edit->Text(), "");
        win::SendMessageA(h, win::WM_CHAR, '7', 0);
        EXPECT_EQ(c.edit->Text(), "7");
    }
}

// Takes the top left part of an image. A size beyond the image is cut to what is there, so at() is
// not asked for a pixel outside.
plat::test::Image Crop(const plat::test::Image& img, int w, int h) {
    plat::test::Image out;
    out.width = std::min(w, img.width);
    out.height = std::min(h, img.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(img.at(x, y));
    return out;
}

TEST_F(ShellTradeOptionTest, GoldenOfTheFirstPage) {
    TOptionDlg dialog(nullptr);
    dialog.model.Load(settings_, keys_, mode_, shortcuts_);
    dialog.ToControls();
    dialog.Show();
    EXPECT_TRUE(plat::test::pumpPending());
    const plat::test::Image shot = plat::test::screenshot(dialog.Handle(), false);
    // A wrong window size stops the test here, before the cropped picture is compared.
    ASSERT_EQ(shot.width, 648);
    ASSERT_EQ(shot.height, 443);
    // This has to come before the switch to real fonts below, as the stored picture belongs to the
    // Boxes font source chosen in SetUp. The comparison covers the top left 400 by 300 pixels.
    plat::test::expectGolden(Crop(shot, 400, 300), SHELL_GOLDEN_DIR, "trade_option_page0");
    // With ZQ_SHOT_DIR set: the first three pages in real fonts, to look at.
    if (const char* dir = std::getenv("ZQ_SHOT_DIR")) {
        plat::test::setFontSource(plat::test::FontSource::Real);
        for (int page : {0, 1, 2}) {
            dialog.SelectPage(page);
            // The whole window and its children are invalidated and painted at once, so nothing
            // drawn with the earlier font source remains in the saved picture.
            win::RedrawWindow(dialog.Handle(), nullptr, nullptr,
                              win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
            EXPECT_TRUE(plat::test::pumpPending());
            plat::test::savePng(plat::test::screenshot(dialog.Handle(), false),
                                std::string(dir) + "/trade_option_page" + std::to_string(page) + ".png");
        }
    }
}

}  // namespace
