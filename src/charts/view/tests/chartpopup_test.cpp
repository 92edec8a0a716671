// The chart views' popup commands: the items shown for the contract, the user blocks offered
// and the block append, the big-order threshold, the hot keys in the captions, and the right
// button over lines and during a drag, another contract, a price alarm and the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "controls/shellstate.h"
#include "marketdata/blocks.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trend/selstock.h"
#include "trend/sidetools.h"
#include "views/alarm.h"
#include "views/report.h"
#include "views/reportdraw.h"
#include "win/user.h"

namespace {

using viewtest::ChartViewTest;

// Drives the chart form's popup commands by calling their handlers directly, then compares the
// effect on the form, the block table, the settings and the posted messages. A test opens a chart
// at a fixed size and prepares process-wide state such as blocks, service hooks or the alarm
// engine before the handler runs. PopupMenu1Popup has to run before the block submenu is read,
// since it builds those items. Dialogs are scripted ahead of the click that opens them. The
// service hooks and the hot key table are put back by the test itself or by TearDown.
class ChartPopupTest : public ChartViewTest {
protected:
    // The broadcast hook holds a reference to a local of the test body, which is gone by now, so
    // it is cleared before the base class tears the world down.
    void TearDown() override {
        BoardServices().broadcast = nullptr;
        BoardServices().printDialog = nullptr;
        ClearBlocks();
        ChartViewTest::TearDown();
    }
    // The day file is always the one of cu1505, whatever contract is opened. The result is null
    // when the chart could not be opened, so callers assert on it first. The line and dial
    // coordinates used further down count on the 700 by 400 size.
    TTechForm* Open(const STKPTR& c) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(c);
        if (chart) Resize(chart, 700, 400);
        return chart;
    }
    static std::vector<std::string> Captions(vcl::TMenuItem* parent) {
        std::vector<std::string> out;
        for (int i = 0; i < parent->Count(); ++i) out.push_back(parent->Items(i)->Caption());
        return out;
    }
};

TEST_F(ChartPopupTest, ItemsForTheContractAndOnlyUserBlocksInUse) {
    const int mine = AddOrUpdateBlock("CustomBlk_1", "自选一", {}, "", 0, nullptr, 0, kBlockUser);
    const int gone = AddOrUpdateBlock("CustomBlk_2", "自选二", {}, "", 0, nullptr, 0, kBlockUser);
    AddOrUpdateBlock("SomeMarket", "市场块", {}, "", 0, nullptr, 0, 1);
    ASSERT_GE(mine, 0);
    ASSERT_GE(gone, 0);
    // The block keeps its id and its place in the table; only the flag tells the menu to leave it
    // out.
    FindBlockById(static_cast<uint16_t>(gone))->inUse = 0;
    const struct {
        STKPTR contract;
        bool tickItems;
    } cases[] = {{world->futures(), true}, {world->otherStock(), false}};  // the second of type 10
    for (const auto& c : cases) {
        TTechForm* chart = Open(c.contract);
        ASSERT_NE(chart, nullptr);
        chart->linked = 1;
        chart->PopupMenu1Popup(chart->PopupMenu1);
        EXPECT_EQ(chart->Tickfm->Visible(), c.tickItems);
        EXPECT_EQ(chart->dadantiqu->Visible(), c.tickItems);
        EXPECT_TRUE(chart->Minfm->Visible());
        EXPECT_TRUE(chart->NSync->Checked());
        // Rebuilt at every opening: one item for the one user block in use.
        chart->PopupMenu1Popup(chart->PopupMenu1);
        ASSERT_EQ(Captions(chart->AddBk), std::vector<std::string>{"自选一"});
        // The Tag carries the block id, which is how AddToUserBlock, given nothing but the clicked
        // item, knows the block.
        EXPECT_EQ(chart->AddBk->Items(0)->Tag, mine);
    }
}

TEST_F(ChartPopupTest, AddToBlockAppendsOnceAndTellsTheViewsEveryTime) {
    std::vector<int> told;
    // Code and first parameter are packed into one number: code 10 with block id 3 is recorded as
    // 10003.
    BoardServices().broadcast = [&](int code, const STKPTR&, int p1, int) { told.push_back(code * 1000 + p1); };
    const int id = AddOrUpdateBlock("CustomBlk_1", "自选一", {}, "", 0, nullptr, 0, kBlockUser);
    const int full = AddOrUpdateBlock("CustomBlk_2", "满块", {}, "", 0, nullptr, 0, kBlockUser);
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    chart->PopupMenu1Popup(chart->PopupMenu1);
    ASSERT_EQ(chart->AddBk->Count(), 2);
    // The first append goes through the menu item, the second straight to AddToBlock with the same
    // id. The second finds the contract already in the block, so the count stays 1 while the
    // broadcast is still sent.
    chart->AddToUserBlock(chart->AddBk->Items(0));
    chart->AddToBlock(id);
    BLOCK* b = FindBlockById(static_cast<uint16_t>(id));
    ASSERT_EQ(b->memberCount, 1);
    // Copied to locals so that EXPECT_EQ binds its references to these and not to fields inside
    // the member record.
    const uint16_t market = b->members[0].marketIndex, index = b->members[0].contractIndex, order = b->members[0].order;
    EXPECT_EQ(market, world->futures().marketIndex);
    EXPECT_EQ(index, world->futures().contractIndex);
    EXPECT_EQ(order, 0);
    // A block of 32768 members stays as it is.
    BLOCK* f = FindBlockById(static_cast<uint16_t>(full));
    // The room has to be reserved before the fill below, which writes the full maximum of members.
    ASSERT_TRUE(ReserveBlockMembers(*f, kMaxBlockMembers));
    // Members of 0xFF bytes do not match the chart's contract, so the unchanged count comes from
    // the limit and not from the check for duplicates.
    std::memset(static_cast<void*>(f->members), 0xFF, sizeof(BLKSTKPTR) * kMaxBlockMembers);
    f->memberCount = kMaxBlockMembers;
    chart->AddToBlock(full);
    EXPECT_EQ(f->memberCount, kMaxBlockMembers);
    EXPECT_EQ(told, (std::vector<int>{10000 + id, 10000 + id, 10000 + full}));
}

TEST_F(ChartPopupTest, BigOrderThresholdIsClampedStoredAndSubscribesTheTicks) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // Without the side panel nothing opens.
    if (chart->Panel1->Visible()) chart->N5Click(chart->N5);
    chart->dadantiquClick(chart->dadantiqu);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    chart->N5Click(chart->N5);
    ASSERT_TRUE(chart->Panel1->Visible());
    // 40000 is cut to 32767, the largest signed 16-bit value. The middle case shows that the
    // ticked box alone does not subscribe: with a threshold of 0 there is still no ticks agent.
    const struct {
        const char* typed;
        bool always;
        int stored;
        bool subscribes;
    } cases[] = {{"1", false, 1, false}, {"0", true, 0, false}, {"40000", true, 32767, true}};
    for (const auto& c : cases) {
        // Each case starts without an agent, otherwise one left from an earlier case or from
        // opening the chart would pass for a new subscription.
        if (chart->TicksAgent != -1) UnsubscribeDataAgent(chart->TicksAgent, win::HandleValue(chart->Handle()), kSubscriberWindow);
        chart->TicksAgent = -1;
        uint8_t modalSeen = 0, hotKeysSeen = 0;
        // The script runs while the dialog is up, the one moment at which both shell flags can be
        // seen set; after the click they must be back at 0.
        plat::test::expectModal<TBigAmount>([&](TBigAmount& d) {
            modalSeen = ModalDialogOpen;
            hotKeysSeen = HotKeysSuspended;
            d.Edit1->SetText(c.typed);
            d.XPCheckBox1->SetChecked(c.always);
            d.ModalResult = vcl::mrOk;
        });
        chart->dadantiquClick(chart->dadantiqu);
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_EQ(modalSeen, 1);
        EXPECT_EQ(hotKeysSeen, 1);
        EXPECT_EQ(ModalDialogOpen, 0);
        EXPECT_EQ(HotKeysSuspended, 0);
        EXPECT_EQ(chart->BigVol, c.stored) << c.typed;
        // The default of -5 is not a value any case stores, so a key that was never written cannot
        // pass.
        EXPECT_EQ(cfg->GetInt(6, "UI", "BigVol", -5), c.stored);
        EXPECT_EQ(cfg->GetInt(6, "UI", "BVEnabled", -5), c.always ? 1 : 0);
        EXPECT_EQ(chart->TicksAgent != -1, c.subscribes) << c.typed;
    }
    // The dialog shows the threshold in force; a cancel changes nothing.
    plat::test::expectModal<TBigAmount>([&](TBigAmount& d) {
        EXPECT_EQ(d.Edit1->Text(), "32767");
        d.Edit1->SetText("5");
        d.ModalResult = vcl::mrCancel;
    });
    chart->dadantiquClick(chart->dadantiqu);
    EXPECT_EQ(chart->BigVol, 32767);
}

TEST_F(ChartPopupTest, CaptionsCarryTheCurrentHotKeys) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    // The table is global and LoadHotKeys may rewrite it, so the copy is taken before that call.
    std::vector<HotKeyEntry> table(HotKeyTable, HotKeyTable + kHotKeyTableSize);
    LoadHotKeys();
    HotKeyEntry* alarm = nullptr;
    // The used part of the table ends at the first entry with code 0, or at its full size.
    for (int i = 0; i < kHotKeyTableSize && HotKeyTable[i].code != 0; ++i)
        if (HotKeyTable[i].code == 81) alarm = &HotKeyTable[i];
    ASSERT_NE(alarm, nullptr);
    const HotKeyEntry kept = *alarm;
    char none[4] = "";
    ParseHotkeyText(alarm, none);
    // Captions do not follow the table by themselves; they are rebuilt by this call after each
    // change. Without a key the alarm item shows its mnemonic (&A), with one the key text takes
    // that place.
    chart->UpdateMenuCaptions();
    EXPECT_EQ(chart->A2->Caption(), "加入预警(&A)");
    EXPECT_EQ(chart->Keckfm->Caption(), "K线图         F5");
    EXPECT_EQ(chart->Detailfm->Caption(), "成交报表      F1");
    EXPECT_EQ(chart->Barfm->Caption(), "价量分布      F2");
    EXPECT_EQ(chart->Newsfm->Caption(), "新闻资讯      F9");
    // A result of 0 from rfind at position 0 means the caption starts with this text; the next
    // check makes sure that some key follows it.
    EXPECT_EQ(chart->N5->Caption().rfind("信息窗口      ", 0), 0u);
    EXPECT_NE(chart->N5->Caption(), "信息窗口      ");
    char keys[16] = "F11";
    ParseHotkeyText(alarm, keys);
    chart->UpdateMenuCaptions();
    EXPECT_EQ(chart->A2->Caption(), "加入预警      F11");
    *alarm = kept;
    std::copy(table.begin(), table.end(), HotKeyTable);
}

TEST_F(ChartPopupTest, TheRightButtonOverLinesAndDuringADrag) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    // The number 7 ties the order, its line in OrderLines and later the drag together; the side
    // '1' is what PropertyLineSide must pick up from the order.
    ORDER_LINE_REC order{};
    order.orderNo = 7;
    order.side = '1';
    order.totalVolume = 2;
    chart->PendingOrders = {order};
    std::string opened;
    chart->LineMenu(false)->OnPopup = [&](vcl::TObject*) { opened = "order"; };
    chart->LineMenu(true)->OnPopup = [&](vcl::TObject*) { opened = "position"; };
    // The chart menu's own handler is kept and called from the recorder, so its items are still
    // prepared when it opens.
    auto base = chart->PopupMenu1->OnPopup;
    chart->PopupMenu1->OnPopup = [&](vcl::TObject* s) {
        opened = "chart";
        base(s);
    };
    chart->PopupMenu2->OnPopup = [&](vcl::TObject*) { opened = "indicator"; };
    // A menu's loop ends on the Esc queued before it (none during a drag: Esc ends the drag).
    auto click = [&](int x, int y) {
        opened.clear();
        win::POINT p{x, y};
        // PopupContextMenu takes screen coordinates, while the cases below are written in the
        // chart's client area.
        win::ClientToScreen(chart->Handle(), &p);
        if (chart->DragOrderNo < 0) plat::test::key(win::VK_ESCAPE);
        chart->PopupContextMenu(p.x, p.y);
        Pump();
        return opened;
    };
    // Order lines are keyed by order number, position lines by the line itself with the side as
    // value. Both are laid anew before a click, so no case relies on lines surviving the message
    // pump of the one before.
    const auto lines = [&] {
        chart->OrderLines.clear();
        chart->PositionLines.clear();
        chart->OrderLines[7] = std::make_unique<TSimpleLine>(100, 150, 400, 150, 0);
        chart->PositionLines[std::make_unique<TSimpleLine>(100, 250, 400, 250, 0)] = '0';
    };
    lines();
    // The click is 2 pixels below the order line at 150, and the next one 4 pixels above the
    // position line at 250; both still count as hits. At 200 the click is 50 pixels from either
    // line and gets the chart's own menu.
    EXPECT_EQ(click(200, 152), "order");
    EXPECT_EQ(chart->PropertyLineSide, '1');
    lines();
    EXPECT_EQ(click(200, 246), "position");
    EXPECT_EQ(chart->PropertyLineSide, '0');
    lines();
    EXPECT_EQ(click(200, 200), "chart");
    // During a drag: the dial at the point (kept 79 pixels from the edges), then hidden.
    lines();
    // An order number of 0 or more stands for a running drag, which also keeps the helper from
    // queueing Esc.
    chart->DragOrderNo = 7;
    chart->DialX = chart->DialY = -1;
    ASSERT_EQ(chart->DragOrderNo, 7);
    // No menu opens. The x of 20 is moved to 79, while 152 is already far enough from the top and
    // bottom and stays.
    EXPECT_EQ(click(20, 152), "");
    EXPECT_EQ(chart->DialX, 79);
    EXPECT_EQ(chart->DialY, 152);
    EXPECT_EQ(click(20, 152), "");
    EXPECT_EQ(chart->DialX, -1);
    EXPECT_EQ(chart->DialY, -1);
    chart->EndOrderLineDrag();
    // The cursor's confinement belongs to the desktop and not to the chart, so it is lifted here
    // for what runs next.
    win::ClipCursor(nullptr);
}

TEST_F(ChartPopupTest, AnotherContractAnAlarmAndTheLink) {
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    // 变更商品: the picker's contract is shown; none while another picker is open.
    plat::test::expectModal<TSelStockDlg>([&](TSelStockDlg& d) {
        EXPECT_EQ(g_activeSelStockDlg, &d);
        d.m_selected = world->futures2();
        d.ModalResult = vcl::mrOk;
    });
    chart->N2Click(chart->N2);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(g_activeSelStockDlg, nullptr);
    EXPECT_EQ(GetNameRecord(chart->contract), GetNameRecord(world->futures2()));
    TSelStockDlg* open = reinterpret_cast<TSelStockDlg*>(chart);  // any non-null picker
    g_activeSelStockDlg = open;
    chart->N2Click(chart->N2);  // no dialog: an unexpected one would fail the test
    g_activeSelStockDlg = nullptr;
    // Brings the chart back to the first contract, which the alarm dialog below expects to be
    // given.
    chart->UpdateQuote(1, world->futures(), world->futures().marketIndex, 0);

    // 加入预警: nothing without the engine; then the label with its "&" doubled, both shell
    // flags while the dialog is up, the item added and the subscription renewed.
    std::string label;
    uint8_t modal = 0, keys = 0;
    bool answer = true;
    // The answer is captured by reference, so the cancelled case further down only flips the
    // variable and keeps this hook.
    BoardServices().alarmDialog = [&](AlarmData& item, const std::string& l) {
        label = l;
        modal = ModalDialogOpen;
        keys = HotKeysSuspended;
        EXPECT_EQ(GetNameRecord(item.contract.ToStk()), GetNameRecord(world->futures()));
        return answer;
    };
    // AlarmEngine is not set yet, so the hook must not run and the label stays as it was.
    chart->A2Click(chart->A2);
    EXPECT_EQ(label, "");
    IDS* ids = GetNameRecord(world->futures());
    // The name record is shared by the whole process, so its raw bytes are kept and copied back
    // after the alarm part.
    char name[sizeof ids->name];
    std::memcpy(name, ids->name, sizeof name);
    std::snprintf(ids->name, sizeof ids->name, "%s", "铜&铝");
    TAlarm engine;
    AlarmEngine = &engine;
    Pump();  // what the contract change posted
    main->received.clear();
    chart->A2Click(chart->A2);
    // In a caption a single "&" marks a mnemonic and disappears; doubled, it shows as one.
    EXPECT_EQ(label, "铜&&铝(cu1505)");
    EXPECT_EQ(modal, 1);
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(ModalDialogOpen, 0);
    EXPECT_EQ(HotKeysSuspended, 0);
    EXPECT_EQ(engine.items.GetCount(), 1);
    // The renewal is posted and not sent, so it reaches the main window only once the queue is
    // pumped.
    Pump();
    EXPECT_EQ(std::count(main->received.begin(), main->received.end(), UM_UPDATE_SUBSCRIPTION), 1);
    // Cancelled: nothing added, nothing renewed.
    answer = false;
    main->received.clear();
    chart->A2Click(chart->A2);
    Pump();
    EXPECT_EQ(engine.items.GetCount(), 1);
    EXPECT_EQ(std::count(main->received.begin(), main->received.end(), UM_UPDATE_SUBSCRIPTION), 0);
    // The engine is a local object; the global pointer must be cleared before it goes out of
    // scope.
    AlarmEngine = nullptr;
    BoardServices().alarmDialog = nullptr;
    std::memcpy(ids->name, name, sizeof name);

    // 联动: turning it off unchecks the main menu's item, turning it on does not.
    int unchecked = 0;
    BoardServices().uncheckLinkItem = [&] { ++unchecked; };
    const bool was = chart->linked != 0;
    // Two clicks hold one switch off and one switch on whatever the starting state, hence exactly
    // one call of the hook and the old link state at the end.
    chart->NSyncClick(chart->NSync);
    chart->NSyncClick(chart->NSync);
    EXPECT_EQ(unchecked, 1);
    EXPECT_EQ(chart->linked != 0, was);
    chart->PopupMenu1Popup(chart->PopupMenu1);
    EXPECT_EQ(chart->NSync->Checked(), was);
    BoardServices().uncheckLinkItem = nullptr;
}

}  // namespace
