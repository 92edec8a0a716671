// The main window's bars: the tool bar ToolBar1 with its buttons, the page bar (PagePanel with
// PageLeftPanel and PageBar: "我的页面" and the thirteen page buttons), the status bar with its
// panels and the page bar's pop-up menu, joined to the skin record. Their painting is the
// skin's; the clicks run the commands.
#include "controls/ownerdrawpanel.h"
#include "controls/shellstate.h"
#include "shell/mframe.h"
#include "shell/wizard.h"
#include "views/mvmain.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"

namespace {

void BarsApplyButtons(const SkinToolBar& bar) {
    auto* tb = dynamic_cast<vcl::TToolBar*>(bar.control);
    if (!tb) return;
    if (bar.buttonWidth > 0) tb->SetButtonWidth(bar.buttonWidth);
    if (bar.buttonHeight > 0) tb->SetButtonHeight(bar.buttonHeight);
    for (int i = 0; i < tb->ButtonCount(); ++i) tb->Buttons(i)->SetWrap(bar.wrapEveryButton);
    tb->ArrangeButtons();
}

vcl::TPanel* BarsPanel(vcl::TComponent* owner, vcl::TWinControl* parent, vcl::TAlign align, int size) {
    auto* p = new vcl::TPanel(owner);
    p->SetParent(parent);
    p->SetBevelOuter(vcl::bvNone);
    p->SetCaption("");
    p->SetAlign(align);
    if (align == vcl::alLeft || align == vcl::alRight) p->SetWidth(size);
    else if (size > 0) p->SetHeight(size);
    return p;
}

// A panel its form paints (the status panels).
vcl::TPanel* BarsDrawPanel(vcl::TComponent* owner, vcl::TWinControl* parent, vcl::TAlign align, int size) {
    auto* p = new zqctl::TOwnerDrawPanel(owner);
    p->SetParent(parent);
    p->SetBevelOuter(vcl::bvNone);
    p->SetCaption("");
    p->SetAlign(align);
    if (align == vcl::alLeft || align == vcl::alRight) p->SetWidth(size);
    else if (size > 0) p->SetHeight(size);
    return p;
}

}  // namespace

void TMFrame::CreateShellBars() {
    // Which clients exist, for the views' and dialogs' questions.
    SetClientPresenceReader([]() -> int {
        if (!MFrame) return 0;
        return (MFrame->HasInfoClient() ? 1 : 0) | (MFrame->HasPushClient() ? 2 : 0);
    });
    // The status bar first: it keeps the bottom edge under everything aligned later.
    StatusBar = BarsPanel(this, this, vcl::alBottom, 22);
    // The index strip is the bar's left end and the ticker follows it; the clock is the right
    // end, with the connection light and the page title before it (the first right-aligned
    // panel is the rightmost). The skin loader sizes them for the bar's width.
    Panel2 = BarsDrawPanel(this, StatusBar, vcl::alLeft, 400);
    Panel1 = BarsDrawPanel(this, StatusBar, vcl::alClient, 0);
    Panel6 = BarsDrawPanel(this, StatusBar, vcl::alRight, 60);
    Panel5 = BarsDrawPanel(this, StatusBar, vcl::alRight, 60);
    Panel3 = BarsDrawPanel(this, StatusBar, vcl::alRight, 160);
    StatusBar->OnResize = [this](TObject* s) { StatusBarResize(s); };

    ToolBar1 = new vcl::TToolBar(this);
    ToolBar1->SetParent(this);
    ToolBar1->SetAlign(vcl::alTop);
    ToolBar1->SetFlat(true);
    ToolBar1->SetShowCaptions(false);
    ToolBar1->SetHeight(26);
    auto button = [this](vcl::TToolBar* bar, const char* hint, int image, vcl::TNotifyEvent click) {
        auto* b = new vcl::TToolButton(this);
        b->SetParent(bar);
        // The hint shows in the main window's own tip (OnAppHint), not in a second one of
        // the button's.
        b->Hint = hint;
        b->SetShowHint(false);
        b->SetImageIndex(image);
        if (click) b->OnClick = std::move(click);
        return b;
    };
    auto on = [this](void (TMFrame::*handler)(TObject*)) -> vcl::TNotifyEvent {
        return [this, handler](TObject* s) { (this->*handler)(s); };
    };
    ToolButton1 = button(ToolBar1, "后退", 0, on(&TMFrame::ToolButton1Click));
    ToolButton2 = button(ToolBar1, "走势图", 1, on(&TMFrame::CycleTrendClick));
    ToolButton3 = button(ToolBar1, "K线图", 2, on(&TMFrame::ToolButton3Click));
    ToolButton4 = button(ToolBar1, "起始页", 3, on(&TMFrame::ToolButton4Click));
    ToolButton5 = button(ToolBar1, "新闻", 4, on(&TMFrame::ToolButton5Click));
    ToolButton6 = button(ToolBar1, "放大", 5, [this](TObject*) { ZoomActive(+1); });
    ToolButton7 = button(ToolBar1, "缩小", 6, [this](TObject*) { ZoomActive(-1); });
    ToolButton8 = button(ToolBar1, "期权筛选", 7, on(&TMFrame::OptionFiltClick));
    ToolButton9 = button(ToolBar1, "数据刷新", 8, on(&TMFrame::ToolButton9Click));
    ToolButton14 = button(ToolBar1, "背景资料", 9, on(&TMFrame::ToolButton14Click));
    ToolButton15 = button(ToolBar1, "显示风格", 10, nullptr);
    ToolButton16 = button(ToolBar1, "全屏", 11, on(&TMFrame::MenuItem95Click));
    ToolButton17 = button(ToolBar1, "交易", 12, [this](TObject* s) { ToolButton17Click(s); });
    ToolButton18 = button(ToolBar1, "同舟心服务", 13, [this](TObject* s) { N64Click(s); });
    ToolButton19 = button(ToolBar1, "预警设置", 14, on(&TMFrame::ToolButton19Click));
    ToolButton23 = button(ToolBar1, "页面循环", 15, on(&TMFrame::ToolButton23Click));
    LineBtn = button(ToolBar1, "画线工具", 16, on(&TMFrame::LineBtnClick));
    CycleReport = button(ToolBar1, "报价", 17, on(&TMFrame::CycleReportClick));
    CycleTrend = button(ToolBar1, "走势图", 18, on(&TMFrame::CycleTrendClick));
    CycleTick = button(ToolBar1, "闪电图", 19, on(&TMFrame::CycleClick));
    CycleTick->Tag = 0;
    static const char* const kCycleHints[15] = {"",     "1分钟", "3分钟", "任意分", "5分钟", "15分钟", "30分钟", "60分钟",
                                                "日线", "周线",  "月线",  "季线",   "任意天", "120分钟", "240分钟"};
    for (int k = 1; k <= 14; ++k) {
        Cycle[k] = button(ToolBar1, kCycleHints[k], 19 + k, on(&TMFrame::CycleClick));
        Cycle[k]->Tag = k;
    }

    PagePanel = BarsPanel(this, this, vcl::alLeft, 26);
    PageLeftPanel = BarsDrawPanel(this, PagePanel, vcl::alNone, 0);
    PageLeftPanel->SetBounds(0, 0, 0, 0);
    PageBar = new vcl::TToolBar(this);
    PageBar->SetParent(PagePanel);
    PageBar->SetAlign(vcl::alClient);
    PageBar->SetShowCaptions(true);
    PageBar->SetFlat(true);
    PageOther = button(PageBar, "", -1, on(&TMFrame::SysPageClick));
    PageOther->SetCaption("我的页面");
    for (int k = 1; k <= 13; ++k) {
        PageButtons[k] = button(PageBar, "", -1, on(&TMFrame::SysPageClick));
        PageButtons[k]->Tag = -1;
        PageButtons[k]->SetVisible(false);
    }
    PopupMenu2 = new vcl::TPopupMenu(this);
    for (auto*& dialog : ColorDialogs) dialog = new vcl::TColorDialog(this);
    // The bars' pop-up: tool bar, status bar and full screen.
    BarsPopup = new vcl::TPopupMenu(this);
    auto item = [this](const char* caption, vcl::TNotifyEvent click) {
        auto* i = new vcl::TMenuItem(this);
        i->SetCaption(caption);
        i->OnClick = std::move(click);
        BarsPopup->Items()->Add(i);
        return i;
    };
    N5 = item("工具栏(&T)", on(&TMFrame::MenuItem100Click));
    N6 = item("状态栏(&S)", on(&TMFrame::MenuItem103Click));
    N4 = item("全屏显示", on(&TMFrame::MenuItem95Click));
    C3 = item("自定义(&C)", on(&TMFrame::C3Click));
    N5->SetChecked(true);
    N6->SetChecked(true);
    ToolBar1->SetPopupMenu(BarsPopup);
    StatusBar->SetPopupMenu(BarsPopup);

    Skin.StatusBar = StatusBar;
    Skin.Panel1 = Panel1;
    Skin.Panel2 = Panel2;
    Skin.Panel5 = Panel5;
    Skin.Panel6 = Panel6;
    Skin.Panel3 = Panel3;
    Skin.StatusLightWidth = 60;  // until the brand text is measured
    Skin.StatusClockWidth = 60;
    Skin.StatusTitleWidth = 160;
    Skin.ToolBar1.control = ToolBar1;
    Skin.ToolBar1.apply = BarsApplyButtons;
    Skin.ToolButton2 = ToolButton2;
    Skin.ToolButton3 = ToolButton3;
    Skin.PagePanel = PagePanel;
    Skin.PageLeftPanel = PageLeftPanel;
    Skin.PageBar.control = PageBar;
    Skin.PageBar.apply = BarsApplyButtons;
    // What the skin asks of the page: its pane borders, and its active view's kind for the
    // period buttons' group (none without a page).
    Skin.SetPageBorderColors = [this](win::COLORREF active, win::COLORREF border, win::COLORREF inner) {
        if (Page) Page->SetBorderColors(border, inner, active);
    };
    Skin.ActiveViewKind = [this] {
        TMultiViewChild* view = ActiveView();
        return view ? static_cast<int>(view->viewAttr.kind) : 0;
    };
    Skin.ShowToolGroup = [this](int group, bool show) { ShowToolGroup(group, show); };

    SmartKB = Wizard = new TSmartKB(this);
    InstallChrome();
}
