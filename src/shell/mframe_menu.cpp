// The main window's menu: the main menu tree, the menu bar that shows it in the top strip
// (the window's title bar and menu in one), the tool groups that hide and show top-level
// menus, and the menu commands whose bodies come with their own features.
#include <initializer_list>
#include <string>

#include "controls/menuitems.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "shell/openurl.h"
#include "views/report.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "win/user.h"

using namespace vcl;

// Builds the whole tree in one pass and then the strip and bar that show it. It has to run before
// ApplyOnlineServiceItem, which uses N64 and TestTool without a null test; CreateMenuBar,
// RelayoutMenuBar and Panel9Resize test their pointers and simply return when called too early.
// The bar has no window of its own when this returns: CreateMenuBar makes it later.
void TMFrame::BuildMainMenu() {
    MainMenu1 = new TMainMenu(this);
    TMenuItem* top = MainMenu1->Items();
    // Turns a member function into a menu event. The inner lambda copies this and the handler
    // pointer, so the event stays valid after this function returns. It passes the sender on,
    // which the handlers shared by several items need to tell those items apart.
    auto on = [this](void (TMFrame::*handler)(TObject*)) -> TNotifyEvent {
        return [this, handler](TObject* s) { (this->*handler)(s); };
    };
    // Returns the separator, so a caller can keep it in a field, as N61, N62 and N68 do; most
    // callers drop the result.
    auto line = [this](TMenuItem* parent) { return AddMenuItem(this, parent, "-"); };

    // In the VCL an item with a sub-menu gets its click when the sub-menu is about to open, not
    // when a command is chosen. So N1Click, like the handlers on 分析, 特色功能 and 工具, runs ahead of
    // the items below it being seen.
    N1 = AddMenuItem(this, top, "系统", on(&TMFrame::N1Click));
    C1 = AddMenuItem(this, N1, "连接主站(&C)", on(&TMFrame::C1Click));
    line(N1);
    N73 = AddMenuItem(this, N1, "修改密码(&P)", on(&TMFrame::N73Click));
    O2 = AddMenuItem(this, N1, "选项(&O)", on(&TMFrame::O2Click));
    N35 = AddMenuItem(this, N1, "热键定义(&H)", on(&TMFrame::N35Click));
    N52 = AddMenuItem(this, N1, "系统消息(&S)", on(&TMFrame::N52Click));
    N71 = AddMenuItem(this, N1, "屏幕截图(&B)", on(&TMFrame::N71Click));
    line(N1);
    AddMenuItem(this, N1, "打印(&P)", on(&TMFrame::MenuItem90Click));
    line(N1);
    // The key name is part of the caption, set apart with spaces. This function registers no
    // shortcut for it, so a change of key has to be made in the caption as well as where the key
    // is handled.
    MenuItem109 = AddMenuItem(this, N1, "退出系统      Alt+F4", on(&TMFrame::MenuItem109Click));

    MenuPage = AddMenuItem(this, top, "页面");
    AddMenuItem(this, MenuPage, "新建页面(&N)", on(&TMFrame::N10Click));
    AddMenuItem(this, MenuPage, "保存页面(&S)", on(&TMFrame::N12Click));
    AddMenuItem(this, MenuPage, "另存页面(&E)", on(&TMFrame::N19Click));
    AddMenuItem(this, MenuPage, "页面管理(&M)", on(&TMFrame::N53Click));
    N17 = AddMenuItem(this, MenuPage, "自动保存页面(&A)", on(&TMFrame::N17Click));
    line(MenuPage);
    N8 = AddMenuItem(this, MenuPage, "导入页面(&I)");
    TMenuItem* content = AddMenuItem(this, MenuPage, "窗口内容");
    T5 = AddMenuItem(this, content, "期权报价(&O)", on(&TMFrame::T5Click));

    MenuView = AddMenuItem(this, top, "画面");
    AddMenuItem(this, MenuView, "报价画面(&P)", on(&TMFrame::N14Click));
    AddMenuItem(this, MenuView, "闪电图(&T)", on(&TMFrame::TICK1Click));
    AddMenuItem(this, MenuView, "分时图(&M)", on(&TMFrame::N15Click));
    AddMenuItem(this, MenuView, "K 线图(&K)", on(&TMFrame::N16Click));
    line(MenuView);
    N54 = AddMenuItem(this, MenuView, "窗口放大还原    F7", on(&TMFrame::N54Click));
    AddMenuItem(this, MenuView, "横切(&H)", on(&TMFrame::N58Click));
    AddMenuItem(this, MenuView, "竖切(&V)", on(&TMFrame::N59Click));
    N57 = AddMenuItem(this, MenuView, "关闭窗口      Ctrl+F4", on(&TMFrame::N57Click));
    line(MenuView);
    N11 = AddMenuItem(this, MenuView, "联动(&S)", on(&TMFrame::N11Click));
    T1 = AddMenuItem(this, MenuView, "闪电图优先(&T)", on(&TMFrame::T1Click));
    MenuItem94 = AddMenuItem(this, MenuView, "走势图优先(&M)", on(&TMFrame::MenuItem94Click));
    line(MenuView);
    Q1 = AddMenuItem(this, MenuView, "报价排(&Q)", on(&TMFrame::Q1Click));
    N51 = AddMenuItem(this, MenuView, "报价网格(&G)", on(&TMFrame::N51Click));
    N55 = AddMenuItem(this, MenuView, "循环报价      -", on(&TMFrame::N55Click));
    line(MenuView);
    MenuItem100 = AddMenuItem(this, MenuView, "工具栏(&O)", on(&TMFrame::MenuItem100Click));
    MenuItem103 = AddMenuItem(this, MenuView, "状态栏(&S)", on(&TMFrame::MenuItem103Click));
    MenuItem95 = AddMenuItem(this, MenuView, "全屏显示", on(&TMFrame::MenuItem95Click));
    N33 = AddMenuItem(this, MenuView, "显示风格(&S)");
    N49 = AddMenuItem(this, MenuView, "时区设定(&Z)");

    MenuItem117 = AddMenuItem(this, top, "分析", on(&TMFrame::MenuItem117Click));
    N22 = AddMenuItem(this, MenuItem117, "数据刷新(&R)", on(&TMFrame::N22Click));
    // The period sub-menu: each item's Tag is its period code.
    MenuItem119 = AddMenuItem(this, MenuItem117, "变换周期(&C)");
    {
        // The codes stand in the order the items are shown, which is not numeric: 3 follows 14.
        // Each of 1 to 14 occurs once, so the loop fills PeriodItems[1] to PeriodItems[14] and
        // leaves index 0 alone. A new code needs room in that array.
        static const int kMenuPeriods[] = {1, 2, 4, 5, 6, 7, 13, 14, 3, 8, 9, 10, 11, 12};
        for (int period : kMenuPeriods) {
            // The VCL draws an item captioned "-" as a separator, so these need a real caption
            // before they can serve as period choices.
            TMenuItem* item = AddMenuItem(this, MenuItem119, "-", on(&TMFrame::MenuItem119Click));
            item->Tag = period;
            // Indexed by the code and not by the place in the menu: the ninth item has code 3 and
            // is found at PeriodItems[3].
            PeriodItems[period] = item;
        }
    }
    AdjustMenu = AddMenuItem(this, MenuItem117, "除权状态(&W)");
    TMenuItem* adjust = AdjustMenu;
    // These three share N40Click and get no Tag here, so the sender is what distinguishes them.
    // The same holds for the two coordinate items on R1Click and the three scale items on V1Click.
    N40 = AddMenuItem(this, adjust, "不除权(&R)", on(&TMFrame::N40Click));
    N42 = AddMenuItem(this, adjust, "前复权      Ctrl+V", on(&TMFrame::N40Click));
    N43 = AddMenuItem(this, adjust, "后复权      Ctrl+B", on(&TMFrame::N40Click));
    Y1 = AddMenuItem(this, MenuItem117, "周期循环次序(&Y)", on(&TMFrame::Y1Click));
    IndicatorMenu = AddMenuItem(this, MenuItem117, "选择指标(&I)");
    AddMenuItem(this, MenuItem117, "指标参数(&P)", on(&TMFrame::MenuItem127Click));
    AddMenuItem(this, MenuItem117, "区间统计(&Q)", on(&TMFrame::Q2Click));
    R3 = AddMenuItem(this, MenuItem117, "参考线(&R)", on(&TMFrame::R3Click));
    OverlayCoordMenu = AddMenuItem(this, MenuItem117, "叠加坐标(&D)");
    R1 = AddMenuItem(this, OverlayCoordMenu, "相对坐标(&R)", on(&TMFrame::R1Click));
    AbsoluteCoordItem = AddMenuItem(this, OverlayCoordMenu, "绝对坐标(&A)", on(&TMFrame::R1Click));
    TMenuItem* scale = AddMenuItem(this, MenuItem117, "主图坐标(&M)");
    V1 = AddMenuItem(this, scale, "数值坐标(&V)", on(&TMFrame::V1Click));
    P1 = AddMenuItem(this, scale, "百分比坐标(&P)", on(&TMFrame::V1Click));
    L2 = AddMenuItem(this, scale, "对数坐标(&L)", on(&TMFrame::V1Click));
    // The scale of the active chart, as its own menu shows it.
    for (TMenuItem* i : {V1, P1, L2}) {
        // Radio items with the same non-zero group index under one parent exclude each other:
        // checking one clears the others. Both properties are set before the first check below, so
        // that it already acts on the group.
        i->SetRadioItem(true);
        i->SetGroupIndex(7);
    }
    V1->SetChecked(true);
    // The trend chart's history recall: Tag 0 today, 1 to 9 the last 2 to 10 days, 10 a date.
    TMenuItem* history = AddMenuItem(this, MenuItem117, "历史回忆(&H)");
    {
        static const char* const kHistoryCaptions[] = {"当日走势(&1)", "最近二日(&2)", "最近三日(&3)", "最近四日(&4)",
                                                       "最近五日(&5)", "最近六日(&6)", "最近七日(&7)", "最近八日(&8)",
                                                       "最近九日(&9)", "最近十日(&0)", "选择日期(&D)"};
        // Counts along with the captions, so their order fixes the meaning of the tags: the third
        // caption, 最近三日, gets Tag 2 and the eleventh, 选择日期, gets Tag 10. A caption inserted in the
        // middle would shift the tags after it.
        int tag = 0;
        for (const char* caption : kHistoryCaptions) {
            TMenuItem* item = AddMenuItem(this, history, caption, on(&TMFrame::HistoryRecallClick));
            item->Tag = tag;
            // The increment comes after the store, so each item sits at the index equal to its
            // Tag. HistoryItems needs 11 entries.
            HistoryItems[tag++] = item;
        }
    }
    N65 = AddMenuItem(this, MenuItem117, "商品叠加      Ctrl+O", on(&TMFrame::N65Click));
    A1 = AddMenuItem(this, MenuItem117, "套利分析      Ctrl+A", on(&TMFrame::A1Click));
    // The item carries both a handler and a sub-menu, so G1Click runs as the sub-menu opens,
    // before 启用 or 反转副图 can be chosen.
    TMenuItem* reverse = AddMenuItem(this, MenuItem117, "坐标反转(&E)", on(&TMFrame::G1Click));
    CtrlR1 = AddMenuItem(this, reverse, "启用          Ctrl+R", on(&TMFrame::CtrlR1Click));
    S2 = AddMenuItem(this, reverse, "反转副图(&S)", on(&TMFrame::S2Click));
    MenuItem128 = AddMenuItem(this, MenuItem117, "画线工具      Alt+F12", on(&TMFrame::MenuItem128Click));
    BuildLineToolItems();
    O1 = AddMenuItem(this, MenuItem117, "预警开关(&O)", on(&TMFrame::O1Click));
    S1 = AddMenuItem(this, MenuItem117, "预警设置(&S)", on(&TMFrame::S1Click));
    L1 = AddMenuItem(this, MenuItem117, "预警列表(&L)", on(&TMFrame::L1Click));

    N70 = AddMenuItem(this, top, "特色功能", on(&TMFrame::N70Click));
    // A separate item from N65 with the same caption, as N77 is from A1. A change to the caption
    // or state of one does not reach the other.
    N76 = AddMenuItem(this, N70, "商品叠加      Ctrl+O", on(&TMFrame::N76Click));
    N77 = AddMenuItem(this, N70, "套利分析      Ctrl+A", on(&TMFrame::N77Click));
    N81 = AddMenuItem(this, N70, "指标管理      Ctrl+F", on(&TMFrame::N78Click));
    SpecialIndicatorMenu = AddMenuItem(this, N70, "选择指标(&I)");
    AddMenuItem(this, N70, "价量分布(&V)", on(&TMFrame::N75Click));
    line(N70);
    N26 = AddMenuItem(this, N70, "即时新闻      F9", on(&TMFrame::N26Click));
    F101 = AddMenuItem(this, N70, "背景资料      F10", on(&TMFrame::F101Click));
    N44 = AddMenuItem(this, N70, "上证信息      71", on(&TMFrame::N44Click));
    N45 = AddMenuItem(this, N70, "深证信息      72", on(&TMFrame::N45Click));
    N161 = AddMenuItem(this, N70, "信息地雷      16", on(&TMFrame::N161Click));

    N2 = AddMenuItem(this, top, "板块");

    MenuItem142 = AddMenuItem(this, top, "交易");
    N37 = AddMenuItem(this, MenuItem142, "澄岳终端交易  F12", on(&TMFrame::N37Click));
    N61 = line(MenuItem142);

    MenuItem143 = AddMenuItem(this, top, "工具", on(&TMFrame::MenuItem143Click));
    MenuItem145 = AddMenuItem(this, MenuItem143, "报价栏目(&E)", on(&TMFrame::MenuItem145Click));
    AddMenuItem(this, MenuItem143, "板块设置(&B)", on(&TMFrame::MenuItem144Click));
    line(MenuItem143);
    AddMenuItem(this, MenuItem143, "计算器  (&C)", on(&TMFrame::N21Click));
    AddMenuItem(this, MenuItem143, "网络诊断(&N)", on(&TMFrame::MenuItemNetDetectClick));
    OptionFilt = AddMenuItem(this, MenuItem143, "期权筛选(&O)", on(&TMFrame::OptionFiltClick));
    N67 = AddMenuItem(this, MenuItem143, "颜色字体(&T)", on(&TMFrame::N67Click));
    N30 = AddMenuItem(this, MenuItem143, "我的目录(&D)", on(&TMFrame::N30Click));

    // The web menu is a placeholder until its items are built from usersetting.ini.
    N25 = AddMenuItem(this, top, "-");
    // Created here, though hidden, to hold its place between 工具 and 帮助.
    N25->SetVisible(false);

    MenuHelp = AddMenuItem(this, top, "帮助");
    MenuItem167 = AddMenuItem(this, MenuHelp, "使用说明(&H)", on(&TMFrame::MenuItem167Click));
    N66 = AddMenuItem(this, MenuHelp, "常见问题(&F)", on(&TMFrame::N66Click));
    N47 = AddMenuItem(this, MenuHelp, "快捷键(&K)", on(&TMFrame::N47Click));
    N62 = line(MenuHelp);
    N63 = AddMenuItem(this, MenuHelp, "免责条款(&N)", on(&TMFrame::N63Click));
    MenuItem170 = AddMenuItem(this, MenuHelp, "用户信息(&U)", on(&TMFrame::MenuItem170Click));
    N68 = line(MenuHelp);
    // The caption is provisional: ApplyOnlineServiceItem replaces it and decides whether the item
    // shows.
    N64 = AddMenuItem(this, MenuHelp, "同舟心服务(&Q)", [this](TObject* s) { N64Click(s); });
    F1 = AddMenuItem(this, MenuHelp, "意见反馈(&S)", on(&TMFrame::F1Click));
    N24 = AddMenuItem(this, MenuHelp, "检查更新(&U)", on(&TMFrame::N24Click));
    N72 = AddMenuItem(this, MenuHelp, "关于(&A)", on(&TMFrame::N72Click));

    // The developer's test tools, under 工具 (shown by Setting.ini [Debug] EnableTestTools).
    TestTool = AddMenuItem(this, MenuItem143, "测试工具");
    // Hidden until ApplyOnlineServiceItem reads the switch, so the tools stay out of sight if that
    // call is never made.
    TestTool->SetVisible(false);
    BuildTestToolMenu();

    // The top strip that holds the menu bar; its height is the skin's left end picture's.
    Panel9 = new TPanel(this);
    Panel9->SetParent(this);
    Panel9->SetBevelOuter(bvNone);
    Panel9->SetCaption("");
    Panel9->SetAlign(alTop);
    Panel9->SetHeight(0);
    // The event is connected before MenuBar exists. A resize arriving in between finds no bar and
    // is ignored by Panel9Resize.
    Panel9->OnResize = [this](TObject* s) { Panel9Resize(s); };
    MenuBar = new EMenuBar(MainMenu1);
    // Skin keeps the same two pointers, not objects of its own. Code that replaces the bar or the
    // panel has to update Skin too.
    Skin.menuBar = MenuBar;
    Skin.Panel9 = Panel9;
}

// The online-service item by usersetting.ini [Parameter] OnlineSrvMode; the test-tool menu by
// Setting.ini [Debug] EnableTestTools.
void TMFrame::ApplyOnlineServiceItem() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // The default of 3 hides the item when the setting is missing. RunServiceEntry reads the same
    // key with the same default, and the two have to stay in step.
    const int mode = cfg->GetInt(kUserSettingIni, "Parameter", "OnlineSrvMode", 3);
    N64->SetVisible(mode != 3);
    // Mode 1 and mode 2 have captions of their own; every other value gets 同舟心服务, which for mode 3
    // is set but not seen.
    N64->SetCaption(mode == 1 ? "在线支持(&Q)" : mode == 2 ? "霁川论坛(&Q)" : "同舟心服务(&Q)");
    TestTool->SetVisible(cfg->GetInt(kSettingIni, "Debug", "EnableTestTools", 0) != 0);
}

void TMFrame::CreateMenuBar() {
    // A second call does nothing once the window exists, so the bar is not created twice.
    if (!MenuBar || MenuBar->GetHandle() || !Panel9) return;
    std::string caption = ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "Parameter", "Caption", "");
    if (!caption.empty()) MenuBar->SetCaption(caption.c_str());
    const int w = Panel9->Width(), h = Panel9->Height();
    // The bar is a child of Panel9 and fills it from the start, since resizes before this point
    // were ignored. If creation fails the layout steps are skipped.
    if (!MenuBar->Create(0, win::WS_CHILD | win::WS_VISIBLE, 0, 0, w, h, Panel9->Handle())) return;
    MenuBar->CalcItemRects();
    MenuBar->OnSize(w, h);
}

// For use after items have changed their caption or visibility; ApplyOnlineServiceItem does not
// call it itself. The item rectangles are worked out before the size is applied, the same order as
// in CreateMenuBar.
void TMFrame::RelayoutMenuBar() {
    if (!MenuBar || !MenuBar->GetHandle()) return;
    MenuBar->CalcItemRects();
    MenuBar->OnSize(MenuBar->GetWidth(), MenuBar->GetHeight());
    MenuBar->Invalidate();
    // Paints at once instead of waiting for the message queue. It needs the Invalidate before it,
    // because UpdateWindow does nothing when no area is marked for painting.
    win::UpdateWindow(MenuBar->GetHandle());
}

void TMFrame::Panel9Resize(TObject*) {
    if (!MenuBar || !MenuBar->GetHandle()) return;
    // Windows sends the bar a size message when its size really changes, so no OnSize call is made
    // here.
    win::MoveWindow(MenuBar->GetHandle(), 0, 0, Panel9->Width(), Panel9->Height(), 1);
}


// ---- menu commands whose bodies come with their own features ---------------------------------

void TMFrame::N37Click(TObject*) { ToolButton17Click(nullptr); }
// 画面 → 报价栏目: the column editor of the board in view.
void TMFrame::MenuItem145Click(TObject*) {
    // The cast gives null when the active view is no board, or when there is none, and the command
    // then does nothing.
    if (auto* board = dynamic_cast<TReport*>(ActiveView())) board->N10Click(board);
}

// 帮助 → 使用说明: the manual's address, usersetting.ini [Help] ManualURL, else the online one.
void TMFrame::MenuItem167Click(TObject*) {
    // The built-in address stands in for a missing setting; if the result is still empty, nothing
    // is opened.
    const std::string url =
        ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "Help", "ManualURL", "http://www.chengyue.example/help/manual.htm");
    if (!url.empty()) ::OpenURL(Handle(), url.c_str());
}
