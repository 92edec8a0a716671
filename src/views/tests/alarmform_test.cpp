// The alarm windows over a live engine: the settings grid and its state column, the item
// dialog's checks, modify (also cancelled), delete and clear, records that did not resolve,
// the triggered-alarm window's rows, "查看走势" on a page and "中止声音".
#include "views/alarmform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_msgbox.h"
#include "plat/test_screen.h"
#include "plat/test_sound.h"
#include "plat/test_vcl.h"
#include "support/pagefix.h"
#include "views/report.h"

namespace {

using viewfix::Stk;

class AlarmFormTest : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        for (int m = 0; m < 3; ++m)
            for (int c = 0; c < g_Markets[m]->contractCount; ++c) {
                IDS* ids = g_Markets[m]->GetIds(c);
                std::memcpy(ids->name, ids->code, sizeof ids->name);
                ids->priceScale = 100;
                ids->priceDecimals = 2;
                REALDATA* r = g_Markets[m]->GetReal(c);
                if (r) r->lastPrice = 385050;
            }
        MakePage(1, 600, 400);
        AlarmEngine = new TAlarm;
        AlarmEngine->mainWindow = main->Handle();
        AlarmWindows() = AlarmWindowHooks{};
        InstallAlarmWindows();
    }
    void TearDown() override {
        FreeAlarmWindows();
        delete AlarmEngine;
        AlarmEngine = nullptr;
        AlarmWindows() = AlarmWindowHooks{};
        BoardServices() = ReportServices{};
        DropPage();
        Pump();
        PageTest::TearDown();
    }
    AlarmData Item(const char* market, const char* code, float upper, float volume = AlarmData::Unset()) {
        AlarmData a = AlarmData::New();
        a.contract = StkRaw::From(Stk(market, code));
        a.limits[0] = upper;
        a.limits[3] = volume;
        return a;
    }
    std::vector<std::string> Row(vcl::TStringGrid* g, int r) {
        std::vector<std::string> out;
        for (int c = 0; c < g->ColCount(); ++c) out.push_back(g->Cells(c, r));
        return out;
    }
};

TEST_F(AlarmFormTest, TheSettingsGridShowsLimitsStatesAndUnresolvedRecords) {
    ShowAlarmSettings();
    ASSERT_NE(AlarmSettingsForm, nullptr);
    vcl::TStringGrid* g = AlarmSettingsForm->BaseGrid;
    EXPECT_EQ(g->RowCount(), 2);  // no items: one empty row
    EXPECT_EQ(Row(g, 1), std::vector<std::string>(8, ""));
    AlarmEngine->AddItem(Item("SQ", "cu1101", 3850.5f, 1200));
    AlarmEngine->AddItem(Item("ZJ", "IF1101", AlarmData::Unset(), 7));
    AlarmEngine->items[1].triggerFlags = kAlarmVolume;
    AlarmData lost = AlarmData::New();
    lost.unresolved = 1;
    std::strcpy(lost.kept.shortName, "XX");
    std::strcpy(lost.kept.code, "gone99");
    lost.limits[1] = 10;
    AlarmEngine->items.Add(lost);
    AlarmSettingsForm->FillGrid();
    ASSERT_EQ(g->RowCount(), 4);
    EXPECT_EQ(Row(g, 1), (std::vector<std::string>{"cu1101", "cu1101", "3850.50", "", "", "1200", "", " "}));
    EXPECT_EQ(Row(g, 2), (std::vector<std::string>{"IF1101", "IF1101", "", "", "", "7", "", "  "}));
    EXPECT_EQ(Row(g, 3), (std::vector<std::string>{"gone99", "", "", "10.00", "", "", "", " "}));
    EXPECT_EQ(g->Cells(0, 0), "代码");
    EXPECT_EQ(g->LeftCol(), 0);
    EXPECT_EQ(g->Cells(7, 0), "状态");
    // 修改 leaves the unresolved record alone; 删除 removes it.
    g->SetRow(3);
    AlarmSettingsForm->BModifyClick(nullptr);
    EXPECT_EQ(AlarmEngine->items.GetSize(), 3);
    plat::test::expectMessageBox(plat::test::Match("删除 gone99 ？", "确认"), win::IDYES);
    AlarmSettingsForm->BEraiseClick(nullptr);
    EXPECT_EQ(AlarmEngine->items.GetSize(), 2);
    // 清空列表 after its question.
    plat::test::expectMessageBox(plat::test::Match("删除全部项目？", "确认"), win::IDYES);
    AlarmSettingsForm->BRemoveAllClick(nullptr);
    EXPECT_EQ(AlarmEngine->items.GetSize(), 0);
    EXPECT_EQ(g->RowCount(), 2);
}

// 删除 and 清空列表, from the tool bar and from the 控制 menu, ask first (titled 确认, a question
// with 是 and 否, on top): 删除 names the row's contract and removes only on 是; 清空列表 clears
// unless the answer is 否. Each removal refills the grid and asks the main window for a new
// push subscription; an answer that keeps the items changes nothing and asks for nothing.
TEST_F(AlarmFormTest, DeleteAndClearAskFirstAndOnlyTheirYesRemoves) {
    ShowAlarmSettings();
    ASSERT_NE(AlarmSettingsForm, nullptr);
    TAlartfm* f = AlarmSettingsForm;
    struct Case {
        const char* what;
        vcl::TComponent* command;
        const char* question;
        int answer;
        int left;
    };
    const Case cases[] = {
        {"删除 from the tool bar, 否", f->BEraise, "删除 IF1101 ？  ", win::IDNO, 3},
        {"删除 from the menu, 是", f->N4, "删除 IF1101 ？  ", win::IDYES, 2},
        {"清空列表 from the tool bar, 否", f->BRemoveAll, "删除全部项目？  ", win::IDNO, 3},
        {"清空列表 from the menu, 是", f->N5, "删除全部项目？  ", win::IDYES, 0},
        {"清空列表, the box closed", f->BRemoveAll, "删除全部项目？  ", win::IDCANCEL, 0},
    };
    const win::UINT flags = win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlarmEngine->items.Clear();
        AlarmEngine->AddItem(Item("SQ", "cu1101", 3850.5f));
        AlarmEngine->AddItem(Item("ZJ", "IF1101", 4000.0f));
        AlarmEngine->AddItem(Item("SQ", "cu1101", 3700.0f));
        f->FillGrid();
        Pump();
        f->BaseGrid->SetRow(2);
        plat::test::expectMessageBox(plat::test::Match(c.question, "确认", flags, 0xFFFFFFFF), c.answer);
        if (auto* b = dynamic_cast<vcl::TToolButton*>(c.command)) b->Click();
        else dynamic_cast<vcl::TMenuItem*>(c.command)->Click();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        EXPECT_EQ(AlarmEngine->items.GetSize(), c.left);
        EXPECT_EQ(f->BaseGrid->RowCount(), 1 + std::max(1, c.left));
        int asked = 0;
        for (const win::MSG& m : PumpCapture({main->Handle()})) asked += m.message == UM_UPDATE_SUBSCRIPTION;
        EXPECT_EQ(asked, c.left == 3 ? 0 : 1);
        if (c.left == 2) {
            EXPECT_EQ(f->BaseGrid->Cells(0, 1), "cu1101");
            EXPECT_EQ(f->BaseGrid->Cells(0, 2), "cu1101");
        }
    }
}

TEST_F(AlarmFormTest, TheItemDialogChecksItsConditionsAndItsSoundFile) {
    AlarmData item = Item("SQ", "cu1101", 3850.5f);
    // Unchecking a box empties its edit: that limit is unset after OK.
    plat::test::expectModal<TModifyAlert>([](TModifyAlert& d) {
        EXPECT_EQ(d.Label5->Caption(), "cu1101(cu1101)");
        EXPECT_EQ(d.Edit[0]->Text(), "3850.50");
        EXPECT_TRUE(d.CheckBox[0]->Checked());
        EXPECT_FALSE(d.Edit[2]->Enabled());
        d.CheckBox[2]->SetChecked(true);
        d.CheckBoxClick(2);
        d.Edit[2]->SetText(" 15 ");
        d.CheckBox[0]->SetChecked(false);
        d.CheckBoxClick(0);
        EXPECT_EQ(d.Edit[0]->Text(), "");
        d.Button1Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrOk);
    });
    ASSERT_TRUE(RunAlarmItemDialog(item, AlarmContractText(Stk("SQ", "cu1101"))));
    EXPECT_FALSE(AlarmData::IsSet(item.limits[0]));
    EXPECT_EQ(item.limits[2], 15.0f);
    EXPECT_EQ(ModalDialogActive, 0);
    // A sound file alone is no condition; a missing sound file asks, Yes keeps the dialog
    // open, No drops the path.
    plat::test::expectModal<TModifyAlert>([](TModifyAlert& d) {
        d.CheckBox[2]->SetChecked(false);
        d.CheckBoxClick(2);
        d.XPEdit1->SetText(".\\none.wav");
        plat::test::expectMessageBox(plat::test::Match(kAlarmNoConditionText, "错误"), win::IDOK);
        d.Button1Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        d.CheckBox[1]->SetChecked(true);
        d.CheckBoxClick(1);
        d.Edit[1]->SetText("3700");
        plat::test::expectMessageBox(plat::test::Match("指定的报警声音“.\\none.wav”不存在", "提示"), win::IDYES);
        d.Button1Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        plat::test::expectMessageBox(plat::test::Match("指定的报警声音“.\\none.wav”不存在", "提示"), win::IDNO);
        d.Button1Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrOk);
    });
    ASSERT_TRUE(RunAlarmItemDialog(item, "x"));
    EXPECT_EQ(item.limits[1], 3700.0f);
    EXPECT_EQ(item.soundPath[0], 0);
    // A sound path longer than 259 bytes is cut on a character boundary.
    std::string longPath;
    for (int i = 0; i < 140; ++i) longPath += "声";
    plat::test::expectModal<TModifyAlert>([&](TModifyAlert& d) {
        d.XPEdit1->SetText(longPath);
        plat::test::expectMessageBox(plat::test::Match("", "提示"), win::IDYES);
        d.Button1Click(nullptr);
        EXPECT_EQ(std::strlen(d.item.soundPath), 258u);
        d.ModalResult = vcl::mrCancel;
    });
    EXPECT_FALSE(RunAlarmItemDialog(item, "x"));
}

// The item dialog's 试听 finds the installed sound whatever the letter case of its name: the
// default ".\\Alarm.wav" and a typed ".\\ALARM.WAV" are the engine's ".\\alarm.wav".
TEST_F(AlarmFormTest, TheSoundTrialFindsTheInstalledSoundInAnyLetterCase) {
    std::string wave = "RIFF";
    auto u32 = [&](uint32_t v) { wave.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { wave.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + 800);
    wave += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wave += "data";
    u32(800);
    wave.append(800, '\x80');  // 100 ms
    world->tree.writeFile("bin/alarm.wav", wave);
    AlarmData item = Item("SQ", "cu1101", 3850.5f);
    plat::test::expectModal<TModifyAlert>([](TModifyAlert& d) {
        for (const char* typed : {"", ".\\ALARM.WAV"}) {
            SCOPED_TRACE(typed);
            plat::test::clearSounds();
            d.XPEdit1->SetText(typed);
            d.XPButton2Click(nullptr);  // 试听: no box for a missing file
            EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
            const std::vector<plat::SoundCall> calls = plat::test::sounds();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].kind, plat::SoundCall::Play);
            EXPECT_EQ(calls[0].durationMs, 100u);  // the clip was found and read
        }
        d.ModalResult = vcl::mrCancel;
    });
    EXPECT_FALSE(RunAlarmItemDialog(item, "x"));
}

TEST_F(AlarmFormTest, ModifyMovesTheItemToTheEndAndOnlyOkArmsItAgain) {
    AlarmEngine->AddItem(Item("SQ", "cu1101", 10));
    AlarmEngine->AddItem(Item("SQ", "cu1205", 20));
    AlarmEngine->items[0].triggerFlags = kAlarmAbove;
    ShowAlarmSettings();
    vcl::TStringGrid* g = AlarmSettingsForm->BaseGrid;
    g->SetRow(1);
    plat::test::expectModal<TModifyAlert>([](TModifyAlert& d) { d.ModalResult = vcl::mrCancel; });
    AlarmSettingsForm->BModifyClick(nullptr);
    ASSERT_EQ(AlarmEngine->items.GetSize(), 2);
    EXPECT_EQ(AlarmEngine->items[1].contract.ToStk(), Stk("SQ", "cu1101"));
    EXPECT_EQ(AlarmEngine->items[1].triggerFlags, kAlarmAbove);
    EXPECT_EQ(g->Row(), 2);
    EXPECT_EQ(g->Cells(7, 2), "  ");
    plat::test::expectModal<TModifyAlert>([](TModifyAlert& d) {
        d.Edit[0]->SetText("11");
        d.Button1Click(nullptr);
    });
    AlarmSettingsForm->BModifyClick(nullptr);
    EXPECT_EQ(AlarmEngine->items[1].triggerFlags, 0u);
    EXPECT_EQ(AlarmEngine->items[1].limits[0], 11.0f);
    EXPECT_EQ(g->Cells(7, 2), " ");
}

TEST_F(AlarmFormTest, AddPicksAContractThenItsLimitsAndRefusesPastOneHundred) {
    AlarmWindows().pickContract = [](vcl::TComponent*, STKPTR& c) {
        c = Stk("ZJ", "IF1102");
        return true;
    };
    ShowAlarmSettings();
    plat::test::expectModal<TModifyAlert>([](TModifyAlert& d) {
        EXPECT_EQ(d.Label5->Caption(), "IF1102(IF1102)");
        d.CheckBox[0]->SetChecked(true);
        d.CheckBoxClick(0);
        d.Edit[0]->SetText("3000");
        d.Button1Click(nullptr);
    });
    AlarmSettingsForm->BAddClick(nullptr);
    ASSERT_EQ(AlarmEngine->items.GetSize(), 1);
    EXPECT_EQ(AlarmSettingsForm->BaseGrid->Cells(0, 1), "IF1102");
    while (AlarmEngine->items.GetSize() < kMaxAlarmItems) AlarmEngine->AddItem(Item("SQ", "cu1101", 1));
    plat::test::expectMessageBox(plat::test::Match(kAlarmLimitText, "错误"), win::IDOK);
    AlarmSettingsForm->BAddClick(nullptr);
    EXPECT_EQ(AlarmEngine->items.GetSize(), kMaxAlarmItems);
}

TEST_F(AlarmFormTest, TriggersRefillTheShownWindowsAndListTheLaterItemFirst) {
    AlarmEngine->AddItem(Item("SQ", "cu1101", 3000));
    AlarmEngine->AddItem(Item("SQ", "cu1205", 9000));  // stays armed
    AlarmEngine->AddItem(Item("ZJ", "IF1101", 3000));
    ShowAlarmSettings();
    AlarmSettingsForm->Hide();
    REALDATA r{};
    r.lastPrice = 385050;
    AlarmEngine->CheckQuote(Stk("SQ", "cu1101"), r);
    Pump();  // the posted WM_USER+1506 goes to the test's main form, which does not show windows
    // Hidden: not refilled.
    EXPECT_EQ(AlarmSettingsForm->BaseGrid->Cells(7, 1), " ");
    AlarmSettingsForm->Show();
    AlarmEngine->CheckQuote(Stk("ZJ", "IF1101"), r);
    EXPECT_EQ(AlarmSettingsForm->BaseGrid->Cells(7, 3), "  ");
    EXPECT_EQ(AlarmSettingsForm->BaseGrid->Cells(7, 1), "  ");
    ShowAlarmList(true);
    ASSERT_NE(AlarmPopup, nullptr);
    zqctl::TXPStringGrid* g = AlarmPopup->AlarmGrid;
    ASSERT_EQ(g->RowCount(), 3);
    EXPECT_EQ(g->Cells(0, 1), "IF1101");
    EXPECT_EQ(g->Cells(0, 2), "cu1101");
    EXPECT_EQ(g->Cells(2, 2), "3850.50");
    EXPECT_EQ(g->Cells(3, 2), "超过价格上限");
    EXPECT_EQ(AlarmPopup->rowContracts.GetSize(), 2);
    // Every column fits: nothing is scrolled out on the left.
    EXPECT_EQ(g->LeftCol(), 0);
    win::RECT gc{};
    win::GetClientRect(g->Handle(), &gc);
    int total = 0;
    for (int c = 0; c < 4; ++c) total += g->ColWidths(c) + 1;
    EXPECT_LE(total, gc.right) << "columns " << total << " client " << gc.right;
    // "中止声音" empties the queues (the repeats included).
    EXPECT_GT(AlarmEngine->QueuedSounds(), 0);
    AlarmPopup->XPButton4Click(nullptr);
    EXPECT_EQ(AlarmEngine->QueuedSounds(), 0);
    // "关闭" hides; "设置" opens the settings through the main window.
    int opened = 0;
    AlarmWindows().openSettings = [&] { ++opened; };
    AlarmPopup->XPButton2Click(nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(AlarmPopup->Visible());
}

TEST_F(AlarmFormTest, ViewTrendOpensOrSwitchesTheTrendViewOfTheRow) {
    AlarmEngine->AddItem(Item("SQ", "cu1205", 3000));
    REALDATA r{};
    r.lastPrice = 385050;
    AlarmEngine->CheckQuote(Stk("SQ", "cu1205"), r);
    ShowAlarmList(false);
    zqctl::TXPStringGrid* g = AlarmPopup->AlarmGrid;
    // A modal dialog up: nothing.
    g->SetRow(1);
    ModalDialogActive = 1;
    AlarmPopup->XPButton1Click(nullptr);
    ModalDialogActive = 0;
    EXPECT_EQ(Pane()->viewAttr.kind, 0);
    // No trend view: the active pane becomes one (flash chart first unticked: the minute trend).
    bool tickFirst = false;
    AlarmWindows().tickFirst = [&] { return tickFirst; };
    page->SetActivePane(Pane());
    AlarmPopup->XPButton1Click(nullptr);
    Pump();
    TMultiViewChild* v = Pane();
    ASSERT_EQ(v->viewAttr.kind, kViewTrend);
    EXPECT_EQ(v->viewAttr.contract.ToStk(), Stk("SQ", "cu1205"));
    EXPECT_EQ(v->viewAttr.viewFlags & 8, 0);
    EXPECT_FALSE(AlarmPopup->Visible());
    // Ticked: the linked trend view found switches to the tick chart.
    v->linked = 1;
    tickFirst = true;
    AlarmPopup->Show();
    AlarmPopup->XPButton1Click(nullptr);
    Pump();
    EXPECT_EQ(Pane()->viewAttr.viewFlags & 8, 8);
}

TEST_F(AlarmFormTest, ViewTrendWithAnotherPaneZoomedZoomsTheTrendView) {
    AlarmEngine->AddItem(Item("SQ", "cu1205", 3000));
    REALDATA r{};
    r.lastPrice = 385050;
    AlarmEngine->CheckQuote(Stk("SQ", "cu1205"), r);
    ShowAlarmList(false);
    TMultiViewChild* a = Pane();
    Post(UM_SPLIT_LEFT_RIGHT, a);
    Pump();
    ASSERT_EQ(page->panes.GetSize(), 2);
    VIEW_ATTR_15 t;
    FillDefaultViewAttr(kViewTrend, t);
    t.kind = kViewTrend;
    t.contract = StkRaw::From(Stk("SQ", "cu1101"));
    TMultiViewChild* v = page->ReplaceView(Pane(1), t, 0, 1, 1);
    ASSERT_NE(v, nullptr);
    v->linked = 1;
    Post(UM_ZOOM_PANE, a);
    Pump();
    ASSERT_EQ(page->zoomedPane, a);
    bool tickFirst = true;
    AlarmWindows().tickFirst = [&] { return tickFirst; };
    AlarmPopup->AlarmGrid->SetRow(1);
    AlarmPopup->XPButton1Click(nullptr);
    EXPECT_EQ(page->activePane, v);
    EXPECT_EQ(v->viewAttr.contract.ToStk(), Stk("SQ", "cu1205"));
    EXPECT_EQ(v->viewAttr.viewFlags & 8, 8);  // ticked: the tick chart
    const auto posted = PumpCapture({page->Handle()});
    int zooms = 0;
    for (const win::MSG& m : posted)
        if (m.message == UM_ZOOM_PANE) {
            ++zooms;
            EXPECT_EQ(m.lParam, reinterpret_cast<win::LPARAM>(v));
        }
    EXPECT_GE(zooms, 1);
    EXPECT_FALSE(AlarmPopup->Visible());
    Post(UM_ZOOM_PANE, v);
    Pump();
    EXPECT_EQ(page->zoomedPane, v);
    // Unticked with the trend view itself zoomed: back to the minute trend, no zoom asked.
    tickFirst = false;
    AlarmPopup->Show();
    AlarmPopup->XPButton1Click(nullptr);
    EXPECT_EQ(v->viewAttr.viewFlags & 8, 0);
    for (const win::MSG& m : PumpCapture({page->Handle()})) EXPECT_NE(m.message, UM_ZOOM_PANE);
    EXPECT_EQ(page->zoomedPane, v);
}

// At most 400 x 300 of a window, from the left edge x0.
plat::test::Image TopLeft(win::HWND w, int x0 = 0) {
    const plat::test::Image shot = plat::test::screenshot(w, true);
    plat::test::Image out;
    out.width = std::min(400, shot.width - x0);
    out.height = std::min(300, shot.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(shot.at(x0 + x, y));
    return out;
}

// The settings grid with an armed and a triggered item, and the triggered-alarm window.
TEST_F(AlarmFormTest, GoldenOfTheSettingsGridAndTheTriggeredWindow) {
    AlarmEngine->AddItem(Item("SQ", "cu1101", 3000));
    AlarmEngine->AddItem(Item("SQ", "cu1205", 9000, 1200));  // stays armed
    REALDATA r{};
    r.lastPrice = 385050;
    AlarmEngine->CheckQuote(Stk("SQ", "cu1101"), r);
    ShowAlarmSettings();
    ASSERT_NE(AlarmSettingsForm, nullptr);
    AlarmSettingsForm->SetBounds(0, 0, 640, 300);
    Pump();
    // The right part: the limits and the state column with both images.
    plat::test::expectGolden(TopLeft(AlarmSettingsForm->Handle(), 240), VIEWS_GOLDEN_DIR, "alarm_settings");
    AlarmSettingsForm->Hide();
    ShowAlarmList(true);
    ASSERT_NE(AlarmPopup, nullptr);
    AlarmPopup->SetLeft(0);
    AlarmPopup->SetTop(0);
    Pump();
    plat::test::expectGolden(TopLeft(AlarmPopup->Handle()), VIEWS_GOLDEN_DIR, "alarm_triggered");
}

}  // namespace

