// The main window's menu: the main menu tree, the menu bar that shows it in the top strip
// (the window's title bar and menu in one), the tool groups that hide and show top-level
// menus, and the menu commands whose bodies come with their own features.
#include <initializer_list>
#include <string>

#include "public/configure.h"
#include "shell/mframe.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "win/user.h"

using namespace vcl;

namespace {


TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const char* caption, TNotifyEvent click = nullptr) {
    auto* item = new TMenuItem(owner);
    item->SetCaption(caption);
    if (click) item->OnClick = std::move(click);
    parent->Add(item);
    return item;
}

}  // namespace

void TMFrame::BuildMainMenu() {
    MainMenu1 = new TMainMenu(this);
    TMenuItem* top = MainMenu1->Items();
    auto on = [this](void (TMFrame::*handler)(TObject*)) -> TNotifyEvent {
        return [this, handler](TObject* s) { (this->*handler)(s); };
    };
    auto line = [this](TMenuItem* parent) { return AddItem(this, parent, "-"); };

    N1 = AddItem(this, top, "系统", on(&TMFrame::N1Click));
    C1 = AddItem(this, N1, "连接主站(&C)", on(&TMFrame::C1Click));
    line(N1);
    AddItem(this, N1, "打印(&P)", on(&TMFrame::MenuItem90Click));
    line(N1);
    AddItem(this, N1, "退出系统      Alt+F4", on(&TMFrame::MenuItem109Click));

    MenuPage = AddItem(this, top, "页面");
    AddItem(this, MenuPage, "新建页面(&N)", on(&TMFrame::N10Click));
    AddItem(this, MenuPage, "保存页面(&S)", on(&TMFrame::N12Click));
    AddItem(this, MenuPage, "另存页面(&E)", on(&TMFrame::N19Click));
    AddItem(this, MenuPage, "页面管理(&M)", on(&TMFrame::N53Click));
    N17 = AddItem(this, MenuPage, "自动保存页面(&A)", on(&TMFrame::N17Click));
    line(MenuPage);
    N8 = AddItem(this, MenuPage, "导入页面(&I)");

    MenuView = AddItem(this, top, "画面");
    AddItem(this, MenuView, "报价画面(&P)", on(&TMFrame::N14Click));
    AddItem(this, MenuView, "闪电图(&T)", on(&TMFrame::TICK1Click));
    AddItem(this, MenuView, "分时图(&M)", on(&TMFrame::N15Click));
    AddItem(this, MenuView, "K 线图(&K)", on(&TMFrame::N16Click));
    line(MenuView);
    N54 = AddItem(this, MenuView, "窗口放大还原    F7", on(&TMFrame::N54Click));
    AddItem(this, MenuView, "横切(&H)", on(&TMFrame::N58Click));
    AddItem(this, MenuView, "竖切(&V)", on(&TMFrame::N59Click));
    AddItem(this, MenuView, "关闭窗口      Ctrl+F4", on(&TMFrame::N57Click));
    line(MenuView);
    N11 = AddItem(this, MenuView, "联动(&S)", on(&TMFrame::N11Click));
    T1 = AddItem(this, MenuView, "闪电图优先(&T)", on(&TMFrame::T1Click));
    MenuItem94 = AddItem(this, MenuView, "走势图优先(&M)", on(&TMFrame::MenuItem94Click));
    line(MenuView);
    Q1 = AddItem(this, MenuView, "报价排(&Q)", on(&TMFrame::Q1Click));
    N51 = AddItem(this, MenuView, "报价网格(&G)", on(&TMFrame::N51Click));
    N55 = AddItem(this, MenuView, "循环报价      -", on(&TMFrame::N55Click));
    line(MenuView);
    MenuItem100 = AddItem(this, MenuView, "工具栏(&O)", on(&TMFrame::MenuItem100Click));
    MenuItem103 = AddItem(this, MenuView, "状态栏(&S)", on(&TMFrame::MenuItem103Click));
    MenuItem95 = AddItem(this, MenuView, "全屏显示", on(&TMFrame::MenuItem95Click));
    N33 = AddItem(this, MenuView, "显示风格(&S)");
    N49 = AddItem(this, MenuView, "时区设定(&Z)");

    MenuItem117 = AddItem(this, top, "分析", on(&TMFrame::MenuItem117Click));
    AddItem(this, MenuItem117, "数据刷新(&R)", on(&TMFrame::N22Click));
    MenuItem119 = AddItem(this, MenuItem117, "变换周期(&C)", on(&TMFrame::MenuItem119Click));
    AddItem(this, MenuItem117, "指标参数(&P)", on(&TMFrame::MenuItem127Click));
    AddItem(this, MenuItem117, "区间统计(&Q)", on(&TMFrame::Q2Click));
    AddItem(this, MenuItem117, "商品叠加      Ctrl+O", on(&TMFrame::N65Click));
    AddItem(this, MenuItem117, "套利分析      Ctrl+A", on(&TMFrame::A1Click));
    AddItem(this, MenuItem117, "坐标反转(&E)", on(&TMFrame::G1Click));
    AddItem(this, MenuItem117, "画线工具      Alt+F12", on(&TMFrame::MenuItem128Click));

    N70 = AddItem(this, top, "特色功能", on(&TMFrame::N70Click));
    AddItem(this, N70, "商品叠加      Ctrl+O", on(&TMFrame::N76Click));
    AddItem(this, N70, "套利分析      Ctrl+A", on(&TMFrame::N77Click));
    AddItem(this, N70, "指标管理      Ctrl+F", on(&TMFrame::N78Click));
    AddItem(this, N70, "价量分布(&V)", on(&TMFrame::N75Click));
    line(N70);
    AddItem(this, N70, "即时新闻      F9", on(&TMFrame::N26Click));
    AddItem(this, N70, "背景资料      F10", on(&TMFrame::F101Click));
    AddItem(this, N70, "上证信息      71", on(&TMFrame::N44Click));
    AddItem(this, N70, "深证信息      72", on(&TMFrame::N45Click));
    AddItem(this, N70, "信息地雷      16", on(&TMFrame::N161Click));

    N2 = AddItem(this, top, "板块");

    MenuItem142 = AddItem(this, top, "交易");
    N37 = AddItem(this, MenuItem142, "交易窗口", on(&TMFrame::N37Click));
    N61 = line(MenuItem142);

    MenuItem143 = AddItem(this, top, "工具", on(&TMFrame::MenuItem143Click));
    MenuItem145 = AddItem(this, MenuItem143, "报价栏目(&E)", on(&TMFrame::MenuItem145Click));
    AddItem(this, MenuItem143, "板块设置(&B)", on(&TMFrame::MenuItem144Click));
    line(MenuItem143);
    AddItem(this, MenuItem143, "计算器  (&C)", on(&TMFrame::N21Click));
    AddItem(this, MenuItem143, "网络诊断(&N)", on(&TMFrame::MenuItemNetDetectClick));

    // The web menu is a placeholder until its items are built from usersetting.ini.
    N25 = AddItem(this, top, "-");
    N25->SetVisible(false);

    MenuHelp = AddItem(this, top, "帮助");
    AddItem(this, MenuHelp, "使用说明(&H)", on(&TMFrame::MenuItem167Click));
    AddItem(this, MenuHelp, "常见问题(&F)", on(&TMFrame::N66Click));
    AddItem(this, MenuHelp, "快捷键(&K)", on(&TMFrame::MenuItemHotKeyClick));
    N62 = line(MenuHelp);
    AddItem(this, MenuHelp, "免责条款(&N)", on(&TMFrame::MenuItemDisclaimerClick));
    AddItem(this, MenuHelp, "用户信息(&U)", on(&TMFrame::MenuItem170Click));
    N68 = line(MenuHelp);
    N64 = AddItem(this, MenuHelp, "同舟心服务(&Q)", [this](TObject* s) { N64Click(s); });
    AddItem(this, MenuHelp, "意见反馈(&S)", on(&TMFrame::F1Click));
    AddItem(this, MenuHelp, "检查更新(&U)", on(&TMFrame::N24Click));
    AddItem(this, MenuHelp, "关于(&A)", on(&TMFrame::MenuItemAboutClick));

    TestTool = AddItem(this, top, "测试工具");
    TestTool->SetVisible(false);

    // The top strip that holds the menu bar; its height is the skin's left end picture's.
    Panel9 = new TPanel(this);
    Panel9->SetParent(this);
    Panel9->SetBevelOuter(bvNone);
    Panel9->SetCaption("");
    Panel9->SetAlign(alTop);
    Panel9->SetHeight(0);
    Panel9->OnResize = [this](TObject* s) { Panel9Resize(s); };
    MenuBar = new EMenuBar(MainMenu1);
    Skin.menuBar = MenuBar;
    Skin.Panel9 = Panel9;
}

// The online-service item by usersetting.ini [Parameter] OnlineSrvMode; the test-tool menu by
// Setting.ini [Debug] EnableTestTools.
void TMFrame::ApplyOnlineServiceItem() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int mode = cfg->GetInt(kUserSettingIni, "Parameter", "OnlineSrvMode", 3);
    N64->SetVisible(mode != 3);
    N64->SetCaption(mode == 1 ? "在线支持(&Q)" : mode == 2 ? "霁川论坛(&Q)" : "同舟心服务(&Q)");
    TestTool->SetVisible(cfg->GetInt(kSettingIni, "Debug", "EnableTestTools", 0) != 0);
}

void TMFrame::CreateMenuBar() {
    if (!MenuBar || MenuBar->GetHandle() || !Panel9) return;
    std::string caption = ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "Parameter", "Caption", "");
    if (!caption.empty()) MenuBar->SetCaption(caption.c_str());
    const int w = Panel9->Width(), h = Panel9->Height();
    if (!MenuBar->Create(0, win::WS_CHILD | win::WS_VISIBLE, 0, 0, w, h, Panel9->Handle())) return;
    MenuBar->CalcItemRects();
    MenuBar->OnSize(w, h);
}

void TMFrame::RelayoutMenuBar() {
    if (!MenuBar || !MenuBar->GetHandle()) return;
    MenuBar->CalcItemRects();
    MenuBar->OnSize(MenuBar->GetWidth(), MenuBar->GetHeight());
    MenuBar->Invalidate();
    win::UpdateWindow(MenuBar->GetHandle());
}

void TMFrame::Panel9Resize(TObject*) {
    if (!MenuBar || !MenuBar->GetHandle()) return;
    win::MoveWindow(MenuBar->GetHandle(), 0, 0, Panel9->Width(), Panel9->Height(), 1);
}

void TMFrame::ShowToolGroup(int group, bool show) {
    // The tool buttons of the groups come with the tool bar; the menus are here.
    if (group == 0) MenuItem117->SetVisible(show);
    else if (group == 3) N2->SetVisible(show);
    else return;
    RelayoutMenuBar();
}

// ---- menu commands whose bodies come with their own features ---------------------------------

void TMFrame::N1Click(TObject*) {}
void TMFrame::MenuItem90Click(TObject*) {}
void TMFrame::MenuItem109Click(TObject*) {}
void TMFrame::N10Click(TObject*) {}
void TMFrame::N12Click(TObject*) {}
void TMFrame::N19Click(TObject*) {}
void TMFrame::N53Click(TObject*) {}
void TMFrame::N17Click(TObject*) {}
void TMFrame::N14Click(TObject*) {}
void TMFrame::TICK1Click(TObject*) {}
void TMFrame::N15Click(TObject*) {}
void TMFrame::N16Click(TObject*) {}
void TMFrame::N54Click(TObject*) {}
void TMFrame::N58Click(TObject*) {}
void TMFrame::N59Click(TObject*) {}
void TMFrame::N57Click(TObject*) {}
void TMFrame::N11Click(TObject*) {}
void TMFrame::T1Click(TObject*) {}
void TMFrame::MenuItem94Click(TObject*) {}
void TMFrame::Q1Click(TObject*) {}
void TMFrame::N51Click(TObject*) {}
void TMFrame::N55Click(TObject*) {}
void TMFrame::MenuItem100Click(TObject*) {}
void TMFrame::MenuItem103Click(TObject*) {}
void TMFrame::MenuItem95Click(TObject*) {}
void TMFrame::MenuItem117Click(TObject*) {}
void TMFrame::N22Click(TObject*) {}
void TMFrame::MenuItem119Click(TObject*) {}
void TMFrame::G1Click(TObject*) {}
void TMFrame::MenuItem127Click(TObject*) {}
void TMFrame::Q2Click(TObject*) {}
void TMFrame::N65Click(TObject*) {}
void TMFrame::A1Click(TObject*) {}
void TMFrame::MenuItem128Click(TObject*) {}
void TMFrame::N70Click(TObject*) {}
void TMFrame::N76Click(TObject*) {}
void TMFrame::N77Click(TObject*) {}
void TMFrame::N78Click(TObject*) {}
void TMFrame::N75Click(TObject*) {}
void TMFrame::N26Click(TObject*) {}
void TMFrame::F101Click(TObject*) {}
void TMFrame::N44Click(TObject*) {}
void TMFrame::N45Click(TObject*) {}
void TMFrame::N161Click(TObject*) {}
void TMFrame::N37Click(TObject*) {}
void TMFrame::MenuItem143Click(TObject*) {}
void TMFrame::MenuItem145Click(TObject*) {}
void TMFrame::MenuItem144Click(TObject*) {}
void TMFrame::N21Click(TObject*) {}
void TMFrame::MenuItemNetDetectClick(TObject*) {}
void TMFrame::MenuItem167Click(TObject*) {}
void TMFrame::N66Click(TObject*) {}
void TMFrame::MenuItemHotKeyClick(TObject*) {}
void TMFrame::MenuItemDisclaimerClick(TObject*) {}
void TMFrame::MenuItem170Click(TObject*) {}
void TMFrame::F1Click(TObject*) {}
void TMFrame::N24Click(TObject*) {}
void TMFrame::MenuItemAboutClick(TObject*) {}
