/*
 * Runs a K-line chart view from creation to release: it sets up panes, menus and info window, then
 * keeps bars, indicators and the painted chart in step with user and data. The usual path is
 * loading bars, CalculateIndicatorsFor, Recalculate and then PaintChart. A finished load is
 * handled as its notice arrives, unless a calculation is running, while pushed quotes are gathered
 * and shown together by QuoteFrame. Pane 0 holds the main indicator with others chained behind it,
 * and sub panes follow. Loading waits for the first Activate, and techClosed_ turns late notices
 * away.
 */
#include "charts/view/techfm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/dataready.h"
#include "charts/draw/chartstate.h"
#include "charts/view/chartmain.h"
#include "controls/tooltip.h"
#include "marketdata/barbuild.h"
#include "marketdata/dataagent.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "trend/tline.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/report.h"
#include "win/gdi.h"
#include "win/user.h"
#include "win/user_controls.h"
#include "win/user_input.h"
#include "win/user_win.h"

// Shared by the K-line charts: with the axis reversed, it decides whether sub panes are turned
// over too. The first chart replaces this default from the configuration.
bool ReverseSub = true;
// Non-zero puts the MA indicator on a main pane that shows K; the constructor and
// SetIndicatorByName act on it.
int MaOnK = 1;

namespace {

constexpr uint8_t kTechClrFont = 5;

vcl::TMenuItem* TechItem(vcl::TComponent* owner, vcl::TMenuItem* parent, const char* caption, int tag = 0,
                         std::function<void(vcl::TObject*)> click = nullptr) {
    auto* i = new vcl::TMenuItem(owner);
    i->SetCaption(caption);
    i->Tag = tag;
    if (click) i->OnClick = std::move(click);
    parent->Add(i);
    return i;
}

bool TechNameIs(const char* a, const char* b) { return a && b && GbkEqualsNoCase(a, b); }

// The 16-byte name of a record field, terminated.
std::string TechName16(const char* field) { return std::string(field, strnlen(field, 16)); }

}  // namespace

// n counts only for tags 3 and 12, the periods of any number of minutes or days: tag 3 with 10
// gives 10分. Tags are not in order of length, as 120 and 240 minutes are 13 and 14. An unknown tag
// gives an empty text.
std::string ChartPeriodText(int tag, int n) {
    char buf[32];
    switch (tag) {
    case 3: std::snprintf(buf, sizeof buf, "%d分", n); return buf;
    case 12: std::snprintf(buf, sizeof buf, "%d天", n); return buf;
    case 0: return "即时";
    case 1: return "1分";
    case 2: return "3分";
    case 4: return "5分";
    case 5: return "15分";
    case 6: return "30分";
    case 7: return "60分";
    case 8: return "日线";
    case 9: return "周线";
    case 10: return "月线";
    case 11: return "季线";
    case 13: return "120分";
    case 14: return "240分";
    default: return "";
    }
}

// Binds kViewKLine to a function that makes the chart, so pages can create one without knowing its
// class.
void RegisterChartViews() {
    RegisterViewKind(kViewKLine, [](const ViewMakeArgs& a) -> TMultiViewChild* {
        return new TTechForm(a.page, a.attr, a.paneData, a.history, a.node);
    });
}

namespace {
// The program's factory knows the K-line chart from the start (linked in with the chart views).
const bool g_chartViewsRegistered = (RegisterChartViews(), true);
}  // namespace

// ---- construction ---------------------------------------------------------------------------------

namespace {
// Hands TDrawView the addresses of the model's own members, so both base classes read and write
// the same agent numbers.
TDrawView::AgentSlots TechSlotsOf(KLineModel& m) { return {&m.TicksAgent, &m.TickDetailAgent, &m.TrendAgent, &m.bigVol}; }
}  // namespace

// Prepares the chart without loading bars; Activate does that. Order matters: menu and info window
// come first, because ApplyPaneShares ticks menu items and the axis width is taken from Panel2,
// then the panes, then overlays, shares and colours.
TTechForm::TTechForm(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                     PaneNode* place)
    : KLineModel(nullptr), TDrawView(owningPage, attr, data, hist, place, kViewKLine, TechSlotsOf(*this)) {
    window = Handle();
    KLineModel::requestTag = static_cast<uint32_t>(TMultiViewChild::requestTag);
    contract = viewAttr.contract.ToStk();
    periodTag = viewAttr.period ? viewAttr.period : 8;
    customN = viewAttr.kindParam < 1 ? 1 : viewAttr.kindParam;
    std::memset(DisplayCode, 0, sizeof DisplayCode);
    std::memset(ContractCode, 0, sizeof ContractCode);
    NameRecord = nullptr;
    CursorMode = 0;
    // CursorMode is the index into this table; WndProc sets the entry whenever Windows asks for
    // the pointer.
    Cursors[0] = win::LoadCursorA(nullptr, win::IDC_ARROW);
    Cursors[1] = win::LoadCursorA(nullptr, win::IDC_CROSS);
    Cursors[2] = win::LoadCursorA(nullptr, win::IDC_HAND);
    Cursors[3] = win::LoadCursorA(nullptr, win::IDC_SIZEALL);
    Cursors[4] = win::LoadCursorA(nullptr, win::IDC_SIZENS);
    Cursors[5] = win::LoadCursorA(nullptr, win::IDC_NO);
    Cursors[6] = win::LoadCursorA(nullptr, win::IDC_SIZEALL);
    Cursors[7] = win::LoadCursorA(nullptr, win::IDC_SIZEWE);
    Cursors[8] = win::LoadCursorA(nullptr, win::IDC_ICON);

    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int zoom = cfg->GetInt(kTechClrFont, "Parameter", "ZoomLevel", techlayout::kDefaultZoom);
    ZoomLevel = zoom >= 0 && zoom < techlayout::kZoomLevels ? static_cast<unsigned>(zoom) : techlayout::kDefaultZoom;
    // KLineMode of -1 means that no chart has read the settings yet, so only the first one does.
    // ApplyColors reads three of them again later, but not ReverseSub.
    if (KLineMode == -1) {
        ReverseSub = cfg->GetInt(kTechClrFont, "Parameter", "ReverseSub", 1) != 0;
        KLineMode = cfg->GetInt(kTechClrFont, "Parameter", "KLineMode", 0);
        MaOnK = cfg->GetInt(kTechClrFont, "Parameter", "MaOnK", 1);
        AntiAlias = cfg->GetInt(kTechClrFont, "Parameter", "AntiAlias", 1);
        ExRightsMode = 0;
    }

    BuildTechMenu();
    BuildInfoWindow();

    // Panes from the pane data (bounded and terminated whatever the record holds).
    FirstBar = -1;
    // Without pane data a zeroed local record is used, so the code below needs no null tests.
    // Otherwise d is the page's own record, and the defaults written here stay in it.
    MVCDATA_17 empty{MVCDATA_17::Zero{}};
    MVCDATA_17& d = paneData ? *paneData : empty;
    ClampPaneData(d);
    if (d.klinePaneCount == 0 && d.indicators[0][0] == 0 && viewAttr.paneCount > 0) {
        // A place that never held a K-line chart (the built-in page's board) takes the
        // chart's defaults from the creation attributes, as a new place does.
        d.klinePaneCount = std::clamp<int32_t>(viewAttr.paneCount, 1, kKLinePanes);
        for (int i = 0; i < kKLinePanes; ++i) {
            std::memset(d.indicators[i], 0, 16);
            GbkCopyTruncated(d.indicators[i], 16, TechName16(viewAttr.paneIndicators[i]).c_str());
        }
    }
    PaneCount = std::clamp<int>(d.klinePaneCount, 1, kKLinePanes);
    for (int i = 0; i < kKLinePanes; ++i) {
        std::memset(viewAttr.paneIndicators[i], 0, 16);
        if (i < PaneCount) GbkCopyTruncated(viewAttr.paneIndicators[i], 16, TechName16(d.indicators[i]).c_str());
    }
    viewAttr.paneCount = PaneCount;
    // The last sub pane starts selected, or pane 0 if it is alone: with 3 panes that is pane 2.
    SelectedPane = PaneCount >= 2 ? static_cast<unsigned>(PaneCount - 1) : 0;
    for (int i = 0; i < PaneCount; ++i) {
        const std::string name = TechName16(viewAttr.paneIndicators[i]);
        // A saved name may no longer exist, for instance after a formula was removed; the main
        // pane then falls back to K and a sub pane to VOL.
        if (!SetPaneIndicator(i, name.c_str())) {
            const char* fallback = i == 0 ? "K" : "VOL";
            GbkCopyTruncated(viewAttr.paneIndicators[i], 16, fallback);
            SetPaneIndicator(i, fallback);
        }
        if (i == 0 && Panes[0] && Panes[0]->indexNo > 0) {
            const StkRaw first = d.overlays[0];
            // Extra main-pane indicators are restored only when the record's first overlay names
            // no known market, so the saved chain and the saved overlays exclude each other.
            if (first.marketIndex >= GetMarketCount()) {
                CZqIndex2* tail = Panes[0];
                for (int k = 0; k < kPaneDataOverlays; ++k) {
                    const std::string chained = TechName16(d.mainIndicators[k]);
                    if (chained.empty()) break;
                    auto* ind = new CZqIndex2;
                    if (ind->SetIndex(_QFCalc_GetIndexNo(chained.c_str()))) {
                        // Only an indicator that could be bound is linked; tail moves with it, so
                        // the chain keeps the saved order.
                        tail->next = ind;
                        tail = ind;
                    } else {
                        delete ind;
                    }
                }
            }
        }
    }
    if (MaOnK && TechNameIs(PaneNames[0], "K")) SetIndicatorByName("MA", false);
    const StkRaw first = d.overlays[0];
    if (first.marketIndex != 255) {
        // One overlay flagged this way, with a known contract, makes the chart an arbitrage of the
        // two contracts. Otherwise the list is read up to the first entry with market 255, and
        // contracts without a name record are passed over.
        if (d.overlayWithoutIndicator && GetNameRecord(first.ToStk())) {
            SetArbitrage(first.ToStk(), d.overlaySetting, d.overlayByte, false);
        } else {
            for (int k = 0; k < kPaneDataOverlays && d.overlays[k].marketIndex != 255; ++k)
                if (GetNameRecord(d.overlays[k].ToStk())) AddOverlay(d.overlays[k].ToStk(), d.overlayByte != 0, false);
        }
    }
    AxisWidth = Panel2 ? Panel2->Width() + 1 : 61;
    ApplyPaneShares(d.paneShares);
    for (int i = 0; i < kKLinePanes; ++i) SavedPaneShares[i] = PaneShares[i];
    ApplyColors();
    UpdateMenuCaptions();
    BindInteraction();
    RefreshOrderLines();
}

// FormClose may have released the chart already; ReleaseAllChart returns at once then.
TTechForm::~TTechForm() {
    ReleaseAllChart();
    BackBitmap.Free();
}

// Turns saved shares into PaneShares, or takes the default row for the pane count. The last pane
// is not read from the record but gets what is left: 3 panes by default are 0.6, 0.16 and so 0.24.
// The menu must exist, since the matching layout item is ticked at the end.
void TTechForm::ApplyPaneShares(const float* saved) {
    static const double kDefaults[7][5] = {
        {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0.7, 0, 0, 0, 0}, {0.6, 0.16, 0, 0, 0},
        {0.52, 0.16, 0.16, 0, 0}, {0.44, 0.14, 0.14, 0.14, 0}, {0.4, 0.12, 0.12, 0.12, 0.12},
    };
    const int n = PaneCount;
    for (double& s : PaneShares) s = 0;
    bool useSaved = n > 1 && saved && saved[0] != 0.0f;
    if (useSaved) {
        // Shares that are not finite, negative or leave no room for the last pane count as absent.
        double sum = 0;
        // Checks n - 1 shares, as the last is derived: 0.7 and 0.4 for 3 panes sum to 1.1, leave
        // nothing for the third, and are refused as a whole.
        for (int i = 0; i < n - 1 && useSaved; ++i) {
            const double s = saved[i];
            if (!std::isfinite(s) || s <= 0) useSaved = false;
            sum += s;
        }
        if (useSaved && 1.0 - sum <= 0) useSaved = false;
    }
    double sum = 0;
    for (int i = 0; i < n - 1; ++i) {
        PaneShares[i] = useSaved ? static_cast<double>(saved[i]) : kDefaults[n][i];
        sum += PaneShares[i];
    }
    PaneShares[n - 1] = 1.0 - sum;
    vcl::TMenuItem* ticks[7] = {nullptr, N7, N8, N9, N10, N18, N19};
    if (ticks[n]) ticks[n]->SetChecked(true);
}

// Adds the chart's own entries to menu items that must already exist. No pane layout is ticked
// here; ApplyPaneShares does that once the pane count is known.
void TTechForm::BuildTechMenu() {
    vcl::TMenuItem* root = PopupMenu1->Items();
    // 技术分析 opens with the main pane's scale and the axis reversal.
    C1 = TechItem(this, Nanaly, "主图坐标(&C)");
    V1 = TechItem(this, C1, "数值坐标(&V)", 0);
    P1 = TechItem(this, C1, "百分比坐标(&P)", 1);
    L1 = TechItem(this, C1, "对数坐标(&L)", 2);
    L1->SetVisible(false);
    // Each radio set has its own group number, so ticking an item clears only the others of its
    // set.
    for (vcl::TMenuItem* i : {V1, P1, L1}) {
        i->SetRadioItem(true);
        i->SetGroupIndex(3);
    }
    V1->SetChecked(true);
    N36 = TechItem(this, Nanaly, "坐标反转(&E)");
    N37 = TechItem(this, N36, "启用          Ctrl+R");
    N39 = TechItem(this, N36, "反转副图(&S)");
    N39->SetChecked(ReverseSub);
    D1 = new vcl::TMenuItem(this);
    D1->SetCaption("叠加坐标(&D)");
    root->Insert(0, D1);
    R1 = TechItem(this, D1, "相对坐标(&R)");
    R2 = TechItem(this, D1, "绝对坐标(&A)");
    for (vcl::TMenuItem* i : {R1, R2}) {
        i->SetRadioItem(true);
        i->SetGroupIndex(4);
    }
    R1->SetChecked(true);
    // 变换周期 and 除权状态 stand between 技术分析 and 视图组合.
    N1 = new vcl::TMenuItem(this);
    N1->SetCaption("变换周期(&C)");
    // The position of N6 is asked for afresh at each insertion, because the first one moves it;
    // the order becomes N1, NWeight, N6.
    root->Insert(root->IndexOf(N6), N1);
    NWeight = new vcl::TMenuItem(this);
    NWeight->SetCaption("除权状态(&W)");
    root->Insert(root->IndexOf(N6), NWeight);
    N25 = TechItem(this, NWeight, "不除权(&R)", 0);
    N27 = TechItem(this, NWeight, "前复权      Ctrl+V", 1);
    N28 = TechItem(this, NWeight, "后复权      Ctrl+B", 2);
    for (vcl::TMenuItem* i : {N25, N27, N28}) {
        i->SetRadioItem(true);
        i->SetGroupIndex(2);
    }
    N25->SetChecked(true);
    N18 = TechItem(this, N6, "五图组合(&5)");
    N19 = TechItem(this, N6, "六图组合(&6)");
    for (vcl::TMenuItem* i : {N7, N8, N9, N10, N18, N19}) {
        i->SetRadioItem(true);
        i->SetGroupIndex(1);
        i->SetChecked(false);
    }
    static const struct {
        int tag;
        const char* caption;
    } kPeriods[] = {
        {1, "1分钟       1"}, {2, "3分钟"},        {4, "5分钟       2"},  {5, "15分钟      3"}, {6, "30分钟      4"},
        {7, "60分钟      5"}, {13, "120分钟"},     {14, "240分钟"},      {8, "日线        6"}, {9, "周线        7"},
        {10, "月线        8"}, {11, "季线        9"}, {12, "任意天      D"}, {3, "任意分      M"},
    };
    // The tag is both the period and the index into PeriodItems, so UpdateToolStates can tick the
    // current one directly.
    for (const auto& p : kPeriods) {
        PeriodItems[p.tag] = TechItem(this, N1, p.caption, p.tag);
        PeriodItems[p.tag]->SetRadioItem(true);
        PeriodItems[p.tag]->SetGroupIndex(5);
    }
    PeriodItems[8]->SetChecked(true);

    PopupMenu2 = new vcl::TPopupMenu(this);
    TechItem(this, PopupMenu2->Items(), "删除指标(&D)");
    TechItem(this, PopupMenu2->Items(), "指标参数(&P)");
    TechItem(this, PopupMenu2->Items(), "修改公式(&F)");
    DelPopMenu = new vcl::TPopupMenu(this);
    TechItem(this, DelPopMenu->Items(), "删除画线(&E)");
    TechItem(this, DelPopMenu->Items(), "全部删除(&A)");
    TechItem(this, DelPopMenu->Items(), "画线属性(&P)");
}

// Lays out the hidden info window: a time label at the top, then nine pairs of caption and value,
// 32 pixels apiece. The first caption is at 20 and the last value at 290, 14 high, so all fit in
// the height of 313.
void TTechForm::BuildInfoWindow() {
    Panel2 = new vcl::TPanel(this);
    Panel2->SetParent(this);
    Panel2->SetBevelOuter(vcl::bvNone);
    Panel2->SetBevelInner(vcl::bvNone);
    Panel2->SetCaption("");
    Panel2->SetBounds(0, 0, 60, 313);
    Panel2->Font()->SetName("Arial");
    Panel2->SetVisible(false);
    auto label = [&](const char* text, int top) {
        auto* l = new vcl::TLabel(Panel2);
        l->SetParent(Panel2);
        l->SetCaption(text);
        l->SetBounds(2, top, 56, 14);
        return l;
    };
    Label11 = label("------", 2);
    struct Row {
        vcl::TLabel** caption;
        const char* text;
        vcl::TLabel** value;
    };
    // The settlement pair has to stay last, since UpdateInfoWindow hides it by shortening the
    // panel.
    const Row rows[] = {{&Label5, "开    盘", &Label15}, {&Label6, "最    高", &Label16}, {&Label7, "最    低", &Label17},
                        {&Label4, "收    盘", &Label14}, {&Label8, "成 交 量", &Label18}, {&Label9, "成交金额", &Label19},
                        {&Label2, "涨    跌", &Label12}, {&Label3, "幅    度", &Label13}, {&Label10, "结    算", &Label20}};
    int top = 20;
    for (const Row& r : rows) {
        *r.caption = label(r.text, top);
        *r.value = label("------", top + 14);
        top += 32;
    }
}

// ---- activation ------------------------------------------------------------------------------------

void TTechForm::Activate() {
    TDrawView::Activate();
    // The base bound its own handlers; the chart's replace them.
    OnResize = nullptr;
    OnPaint = vcl::Method(this, &TTechForm::FormPaint);
    // Forces the pending paint now, before the loading below holds up the message loop.
    if (HandleAllocated()) win::UpdateWindow(Handle());
    // Data is loaded at the first activation only. Weights, subscriptions, bars and indicators go
    // in the same order as in ShowContract.
    if (!started_) {
        started_ = true;
        LoadWeights();
        SubscribeAgents(0, true);
        LoadBars(true, true, 0);
        CalculateIndicatorsFor(nullptr, false);
    }
    // The resize handler stays off during the loading, so a resize in that time does not lay out a
    // half-loaded chart; the FormResize call below makes up for it.
    OnResize = vcl::Method(this, &TTechForm::FormResize);
    OnMouseMove = vcl::Method(this, &TTechForm::FormMouseMove);
    BindInteraction();
    // Lets ApplyColors call FormResize, which it skips before the chart has been activated.
    resizeBound_ = true;
    FormResize(this);
    MsgPagePaint();
}

// While the bar table is open the command strip is hidden again after the base layout. Panes are
// laid out only if the layout changed, but the chart is computed and painted in any case.
void TTechForm::FormResize(vcl::TObject* Sender) {
    TDrawView::FormResize(Sender);
    if (DrawGrid1 && DrawGrid1->Visible() && commandStrip && commandStrip->GetHandle())
        win::ShowWindow(commandStrip->GetHandle(), win::SW_HIDE);
    if (!LayoutUnchanged()) LayoutPanes(false);
    Recalculate();
    PaintChart(true);
}

void TTechForm::N5Click(vcl::TObject* Sender) {
    TDrawView::N5Click(Sender);
    LayoutPanes(true);
    Recalculate();
    PaintChart(true);
}

void TTechForm::ResetForContract() { TDrawView::ResetForContract(); }

// ---- window procedure --------------------------------------------------------------------------------

void TTechForm::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case win::WM_SETCURSOR:
        // Only the form's own area gets the chart's pointer; for a child window the message goes
        // to the base.
        if (HandleAllocated() && reinterpret_cast<win::HWND>(m.WParam) == Handle()) {
            win::SetCursor(Cursors[std::clamp(CursorMode, 0, 8)]);
            m.Result = 1;
            return;
        }
        break;
    case win::WM_LBUTTONDBLCLK:
        // The words are read as signed: a low word of 0xFFFE is x = -2, not 65534.
        MousePoint = win::POINT{static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF)};
        DoubleClickAt(MousePoint.x, MousePoint.y);
        m.Result = 0;
        return;
    case win::WM_MOUSEHOVER:
        m.Result = 0;
        if (HoverTracking) {
            HoverTracking = false;
            OnHover(static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF));
        }
        return;
    case win::WM_MOUSELEAVE:
        m.Result = 0;
        if (LeaveTracking) OnMouseLeave();
        return;
    case win::WM_GETDLGCODE:
        // The arrow keys walk the cross-hair and zoom: never the focus to the next control.
        m.Result = win::DLGC_WANTARROWS;
        return;
    case chartmsg::UM_FORMULA_EDITED: {
        // WParam is the address of a 16-byte name that may fill its field; the 17th byte ends it.
        // The sender has to keep the name alive until the message is handled.
        char name[17] = {};
        if (m.WParam) std::memcpy(name, reinterpret_cast<const char*>(m.WParam), 16);
        RefreshIndicator(name);
        return;
    }
    case chartmsg::UM_INDEX_PARAMS_CHANGED:
        OnParamsChanged(m.WParam, m.LParam);
        return;
    case UM_TOGGLE_SIDE_PANEL:
        N5Click(N5);
        break;
    case UM_PERIOD_MENU:
        PopupPeriodMenu(static_cast<int16_t>(m.LParam & 0xFFFF), static_cast<int16_t>((m.LParam >> 16) & 0xFFFF));
        return;
    case chartmsg::UM_HIGHLIGHT_ZONE:
        // Accepted only while the zone dialog is open. The bounds are copied into ZoneTimes first,
        // because ZoneStart and ZoneEnd are pointers and need memory that outlives the message.
        if (ZoneDialogOpen) {
            ZoneSelecting = ZoneDrawn = false;
            ZoneTimes[0] = static_cast<uint32_t>(m.WParam);
            ZoneTimes[1] = static_cast<uint32_t>(m.LParam);
            ZoneStart = &ZoneTimes[0];
            ZoneEnd = &ZoneTimes[1];
            Recalculate();
            PaintChart(true);
            UpdateInfoWindow();
        }
        break;
    case UM_DATA_AGENT:
        OnDataAgent(static_cast<uint32_t>(m.WParam), static_cast<int>(m.LParam));
        m.Result = 0;
        return;
    case UM_TECH_QUOTE_FRAME:
        if (quoteFrame_.Arrived()) QuoteFrame();
        m.Result = 0;
        return;
    default:
        break;
    }
    TDrawView::WndProc(m);
}

// Code 0 is a pushed quick update and 100 a finished load; other values are passed on as progress.
// Which agent sent it decides what is renewed: tick grid and quote line, info panel, or bars with
// their indicators.
void TTechForm::OnDataAgent(uint32_t code, int agent) {
    if (techClosed_) return;
    if (code != 0 && code != 100) {
        SetLoadProgress(code);
        return;
    }
    if (CZqIndex2::IsCalculating()) {
        // A buffer rebuilt by the engine's own request: handled once the calculation is over.
        pendingAgentCode_ = std::max<uint32_t>(pendingAgentCode_ == 1 ? 0 : pendingAgentCode_, code);
        // 0 has to mean that nothing is pending, so a quick notice is kept as 1, a value no
        // progress code can bring here. A full load outranks it: a pending 1 followed by 100 gives
        // 100, and 100 followed by 0 stays 100.
        if (pendingAgentCode_ == 0) pendingAgentCode_ = 1;  // 1 marks a pending quick notice
        pendingAgent_ = agent;
        TTechForm* self = this;
        // The address serves as the key under which ReleaseAllChart cancels the callback, so it
        // does not run on a released chart.
        CZqIndex2::AfterCalculation(&pendingAgentCode_, [self]() {
            const uint32_t c = self->pendingAgentCode_ == 1 ? 0 : self->pendingAgentCode_;
            self->pendingAgentCode_ = 0;
            self->OnDataAgent(c, self->pendingAgent_);
        });
        return;
    }
    LoadPercent = 100;
    if (code == 0 && (agent == TicksAgent || (agent == TickDetailAgent && TicksAgent == -1))) {
        // A pushed tick: the detail grid and the quote line follow at the end of the read.
        framedTicks_ = true;
        // When Now returns false the work waits for the UM_TECH_QUOTE_FRAME message; the flag set
        // above tells QuoteFrame what to do then.
        if (quoteFrame_.Now(HandleAllocated() ? Handle() : nullptr, UM_TECH_QUOTE_FRAME)) QuoteFrame();
        return;
    }
    if (agent == TicksAgent || (agent == TickDetailAgent && TicksAgent == -1)) {
        TDrawView::LayoutDetailGrid(code == 100);
        if (HandleAllocated()) {
            win::HDC dc = win::GetDC(Handle());
            DrawQuoteLine(dc);
            win::ReleaseDC(Handle(), dc);
        }
        return;
    }
    if (agent == TickDetailAgent) return;
    if (agent == TrendAgent && code == 0) {
        // The info panel follows the day's trend at the end of the read too.
        framedTrend_ = true;
        if (quoteFrame_.Now(HandleAllocated() ? Handle() : nullptr, UM_TECH_QUOTE_FRAME)) QuoteFrame();
        return;
    }
    if (agent == TrendAgent) {
        MsgPagePaint();
        return;
    }
    if (code == 0) {
        // A pushed quote: the chart follows at the end of the read (QuoteFrameGate; each quick
        // update takes the series as it is then, so one shows what all of the read's would).
        if (std::find(framedAgents_.begin(), framedAgents_.end(), agent) == framedAgents_.end())
            framedAgents_.push_back(agent);
        if (!quoteFrame_.Now(HandleAllocated() ? Handle() : nullptr, UM_TECH_QUOTE_FRAME)) return;
        QuoteFrame();
        return;
    }
    // Only a finished load of bars gets here. The sender's own contract is recalculated; an agent
    // that is neither the chart's nor an overlay's leads to a calculation for all contracts.
    LoadBars(false, false, 2);
    if (agent == BarAgent) {
        CalculateIndicatorsFor(&contract, code == 0);
    } else {
        const COverlappedStock2* o = OverlayList();
        while (o && o->agent != agent) o = o->next;
        if (o) CalculateIndicatorsFor(&o->contract, code == 0);
        else CalculateIndicatorsFor(nullptr, code == 0);
    }
    Recalculate();
    PaintChart(true);
    if (agent == BarAgent) UpdateInfoWindow();
}

// Shows in one pass what the pushed notices since the last pass have marked: ticks, trend and a
// list of bar agents.
void TTechForm::QuoteFrame() {
    if (CZqIndex2::IsCalculating() && HandleAllocated()) {
        // Inside a calculation (a callback's message loop): once it is over.
        if (PostMessageAfter(Handle(), UM_TECH_QUOTE_FRAME, 0, 0, 1)) return;
    }
    // The gate is told before the work and before the closed test, so each path from here on has
    // reported to it.
    quoteFrame_.Done();
    if (techClosed_) return;
    if (framedTicks_) {
        // Cleared before the work, so a notice that arrives during it is kept for the next pass.
        framedTicks_ = false;
        TDrawView::LayoutDetailGrid(false);
        if (HandleAllocated()) {
            win::HDC dc = win::GetDC(Handle());
            DrawQuoteLine(dc);
            win::ReleaseDC(Handle(), dc);
        }
    }
    if (framedTrend_) {
        framedTrend_ = false;
        MsgPagePaint();
    }
    if (framedAgents_.empty()) return;
    std::vector<int> agents;
    // Taken out by swap for the same reason: agents added during the loop go to the emptied
    // member, not to the list being walked.
    agents.swap(framedAgents_);
    // Quick updates leave out chained and sub-pane indicators. These marks let
    // DeferredRecalculation catch up on them when UpdateQuote gets code 8 with p1 of 3.
    PendingSubRecalc = PendingMainRecalc = true;
    LoadBars(false, false, 2);
    bool bars = false;
    for (int agent : agents) {
        bars = bars || agent == BarAgent;
        QuickUpdate(agent);
    }
    Recalculate();
    PaintChart(true);
    if (bars) UpdateInfoWindow();
}

void TTechForm::QuickUpdate(int agent) {
    if (agent == BarAgent) {
        CalculateIndicatorsFor(&contract, true);
        return;
    }
    const COverlappedStock2* o = OverlayList();
    while (o && o->agent != agent) o = o->next;
    CalculateIndicatorsFor(o ? &o->contract : nullptr, true);
}

void TTechForm::OnParamsChanged(win::WPARAM sender, win::LPARAM periodTagParam) {
    // The cast matters: with several base classes the address depends on the type, and the
    // comparison is with that of the TMultiViewChild part.
    if (sender == reinterpret_cast<win::WPARAM>(static_cast<TMultiViewChild*>(this))) return;
    if (InArbitrageMode()) return;
    if (periodTagParam != 0 && static_cast<uint8_t>(periodTagParam) != periodTag) return;
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const IDS* ids = GetNameRecord(contract);
    {
        CZqIndex2::SharedInputScope sharedBars;
        for (int p = 0; p < PaneCount; ++p)
            if (Panes[p]) Panes[p]->Calculate(window, kind, n, ids, true);
        for (COverlappedStock2* o = OverlayList(); o; o = o->next)
            if (o->indicator) o->indicator->Calculate(window, kind, n, o->nameRecord, true);
    }
    Recalculate();
    PaintChart(true);
}

// ---- pane notifications -------------------------------------------------------------------------------

int32_t TTechForm::UpdateQuote(int code, const STKPTR& stk, int32_t p1, intptr_t p2) {
    if (techClosed_) return 0;
    switch (code) {
    case 0:
        TDrawView::UpdateQuote(code, stk, p1, p2);
        break;
    case 1:
        // Needs a different contract that has a name record; an unknown one leaves the chart as it
        // is.
        if (stk.GetKey() != contract.GetKey() && GetNameRecord(stk)) ShowContract(stk, p1, p2);
        break;
    case 8:
        if (p1 == 3) DeferredRecalculation();
        else if (p1 == 0 && HandleAllocated()) {
            // The step is posted as a key press, so it takes the same path as the user's own key,
            // after this notice has returned.
            win::PostMessageA(Handle(), win::WM_KEYDOWN, win::VK_NEXT, 0);
            win::PostMessageA(Handle(), win::WM_KEYUP, win::VK_NEXT, 0);
        }
        break;
    case 14:
        if (stk.GetKey() == contract.GetKey()) {
            Recalculate();
            PaintChart(true);
        }
        break;
    case 15:
        if (HandleAllocated()) {
            const win::WPARAM key = p1 == 1 ? win::VK_UP : win::VK_DOWN;
            win::PostMessageA(Handle(), win::WM_KEYDOWN, key, 0);
            win::PostMessageA(Handle(), win::WM_KEYUP, key, 0);
        }
        break;
    case 17:
        if (stk.GetKey() == contract.GetKey()) {
            // The weights are loaded before the bars, and the indicators come last because they
            // are computed from the bars.
            LoadWeights();
            LoadBars(false, false, 2);
            CalculateIndicatorsFor(nullptr, false);
            Recalculate();
            PaintChart(true);
            UpdateInfoWindow();
        }
        break;
    default:
        break;
    }
    return 0;
}

// Switches the chart to another contract. record is 0 or the address of a VIEW_ATTR_15 that must
// live through the call; it gives the paging this view takes over. contract and viewAttr change
// first, since the loading steps below are passed no contract of their own.
void TTechForm::ShowContract(const STKPTR& stk, int32_t block, intptr_t record) {
    // BrowseStep marks a move within the current paging, which is then kept. The flag counts for
    // one call.
    if (!BrowseStep) {
        ReleasePaging();
        if (record) AdoptPaging(*reinterpret_cast<VIEW_ATTR_15*>(record));
    }
    BrowseStep = false;
    contract = stk;
    viewAttr.contract = StkRaw::From(stk);
    viewAttr.currentBlock = block;
    FillEmbeddedOrderPanel(stk);
    if (linked)
        if (PageMainWindow* m = GetPageMainWindow()) m->SetOrderContract(stk, 1, nullptr);
    LoadDetailItems(stk, viewAttr.detailItems, false);
    // The order and position lines of the new contract.
    if (DragOrderNo >= 0) TDrawView::EndOrderLineDrag();
    RefreshOrderLines();
    LoadWeights();
    SubscribeAgents(0, true);
    LoadBars(true, true, 0);
    CalculateIndicatorsFor(&contract, false);
    Recalculate();
    PaintChart(true);
    ScrollDetailsToEnd();
    MsgPagePaint();
    UpdateInfoWindow();
    if (win::HWND main = ChartMainHandle()) {
        // Sent, so the main window has dealt with the linked contract before this returns; the
        // subscription update is posted and comes later.
        win::SendMessageA(main, chartmsg::UM_LINKED_CONTRACT, 0,
                          reinterpret_cast<win::LPARAM>(static_cast<TMultiViewChild*>(this)));
        win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
    }
}

void TTechForm::CollectContracts(std::set<STKMS>& contracts) {
    TDrawView::CollectContracts(contracts);
    // Only contracts whose market and category the user holds the quote right of.
    const ReportServices& services = BoardServices();
    // Without a right check installed, any contract with a name record is taken. The set removes
    // duplicates, such as a contract that is both shown and overlaid.
    auto add = [&](const STKPTR& s) {
        const IDS* ids = GetNameRecord(s);
        if (ids && (!services.hasMarketRight || services.hasMarketRight(s.marketIndex, ids->category)))
            contracts.insert(STKMS(s));
    };
    add(contract);
    for (const COverlappedStock2* o = OverlayList(); o; o = o->next) add(o->contract);
}


void TTechForm::UpdateToolStates() {
    TDrawView::UpdateToolStates();
    if (periodTag >= 1 && periodTag <= 14 && PeriodItems[periodTag]) PeriodItems[periodTag]->SetChecked(true);
    if (PageMainWindow* m = GetPageMainWindow()) m->ReleasePeriodButtons();
    if (ChartMainWindow* m = GetChartMainWindow()) m->ShowChartPeriod(periodTag);
}

// ---- colours ---------------------------------------------------------------------------------------------

void TTechForm::ApplyColors() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    KLineMode = cfg->GetInt(kTechClrFont, "Parameter", "KLineMode", 0);
    MaOnK = cfg->GetInt(kTechClrFont, "Parameter", "MaOnK", 1);
    AntiAlias = cfg->GetInt(kTechClrFont, "Parameter", "AntiAlias", 1);
    TDrawView::ApplyColors();
    const win::COLORREF back = SystemColorTable[0] & 0xFFFFFF;
    if (Panel2) {
        Panel2->SetColor(vcl::TColor(back));
        Panel2->Font()->SetColor(vcl::TColor(SystemColorTable[30] & 0xFFFFFF));
        // The labels start in the inverse of the background, so black gives white;
        // UpdateInfoWindow then colours the values it fills.
        const vcl::TColor inverse = vcl::TColor(~back & 0xFFFFFF);
        for (vcl::TLabel* l : {Label11, Label12, Label13, Label14, Label15, Label16, Label17, Label18, Label19, Label20})
            if (l) l->Font()->SetColor(inverse);
    }
    if (DrawGrid1) {
        // An open bar table takes the new background and header colours at once.
        DrawGrid1->SetColor(vcl::TColor(back));
        DrawGrid1->SetFixedColor(vcl::TColor(SystemColorTable[33] & 0xFFFFFF));
        if (DrawGrid1->Visible()) DrawGrid1->Invalidate();
    }
    for (int p = 0; p < PaneCount; ++p) ColourPane(p);
    ColourOverlays();
    if (resizeBound_) FormResize(this);
    PaintChart(true);
}

// Gives colours along the chain: c goes into each indicator and comes back as the next start, so
// chained lines go on where the previous ones stopped. The walk ends at the first indicator that
// does not support the period.
void TTechForm::ColourPane(int pane) {
    if (pane < 0 || pane >= kKLinePanes || !Panes[pane]) return;
    if (pane == 0 && InArbitrageMode()) return;
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    int c = 3;
    for (CZqIndex2* ind = Panes[pane]; ind && ind->IsPeriodSupported(kind, n); ind = ind->next)
        c = ind->AssignLineColors(c);
}

void TTechForm::ColourOverlays() {
    if (!InOverlayMode()) return;
    int k = 0;
    // The palette slots 4 to 10 repeat after seven overlays: the eighth, k = 7, is back at 4. k
    // also counts overlays without an indicator, so colours keep to the position in the list.
    for (COverlappedStock2* o = OverlayList(); o; o = o->next, ++k)
        if (o->indicator)
            for (CZqIndexLine* l = o->indicator->lines; l; l = l->next) l->SetColor(SystemColorTable[4 + k % 7]);
}

// ---- indicators ---------------------------------------------------------------------------------------------

void TTechForm::SetIndicatorByName(const char* name, bool recalc) {
    // The indicator's placement decides the target: 1 replaces the one in the selected sub pane or
    // opens a second pane, 2 is chained behind the main indicator, anything else becomes the main
    // indicator. With recalc false only the binding changes, for use before bars are loaded. An
    // unknown name does nothing.
    if (!name || !name[0]) return;
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByName(name);
    if (!info) return;
    const int no = _QFCalc_GetIndexNo(name);
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const IDS* ids = GetNameRecord(contract);
    const int placement = qfi_placement(info);
    auto rebind = [&](CZqIndex2* ind) {
        // The chain is unhooked during the change so that the calls act on this indicator alone,
        // and hooked on again afterwards.
        CZqIndex2* chain = ind->next;
        ind->next = nullptr;
        ind->SetIndex(no);
        if (recalc) ind->Calculate(window, kind, n, ids, false);
        ind->next = chain;
    };
    if (placement == 1) {
        if (SelectedPane != 0 && SelectedPane < static_cast<unsigned>(PaneCount) && Panes[SelectedPane]) {
            if (!TechNameIs(PaneNames[SelectedPane], name)) {
                GbkCopyTruncated(PaneNames[SelectedPane], 16, name);
                GbkCopyTruncated(viewAttr.paneIndicators[SelectedPane], 16, name);
                rebind(Panes[SelectedPane]);
                ColourPane(static_cast<int>(SelectedPane));
                if (recalc) {
                    Recalculate();
                    PaintChart(true);
                }
            }
        } else if (PaneCount == 1) {
            GbkCopyTruncated(PaneNames[1], 16, name);
            GbkCopyTruncated(viewAttr.paneIndicators[1], 16, name);
            delete Panes[1];
            Panes[1] = new CZqIndex2;
            Panes[1]->SetIndex(no);
            if (recalc) Panes[1]->Calculate(window, kind, n, ids, false);
            PaneCount = 2;
            viewAttr.paneCount = 2;
            SelectedPane = 1;
            ColourPane(1);
            PaneShares[0] = 0.6;
            PaneShares[1] = 0.4;
            LayoutPanes(false);
            if (recalc) {
                Recalculate();
                PaintChart(true);
            }
        }
    } else if (placement == 2) {
        if (Panes[0]) {
            bool chained = false;
            CZqIndex2* tail = Panes[0];
            // One walk finds both the end of the chain and a possible duplicate, which is not
            // added again.
            for (CZqIndex2* ind = Panes[0]->next; ind; ind = ind->next) {
                if (TechNameIs(ind->GetDescription(), name)) chained = true;
                tail = ind;
            }
            if (!chained) {
                if (TechNameIs(name, "MA") && TechNameIs(PaneNames[0], "K")) {
                    // Adding MA to K is remembered in the configuration, so later charts start
                    // with it.
                    MaOnK = 1;
                    ConfigureMgr::GetInstance()->WriteInt(kTechClrFont, "Parameter", "MaOnK", 1);
                }
                auto* ind = new CZqIndex2;
                ind->SetIndex(no);
                if (recalc) ind->Calculate(window, kind, n, ids, false);
                tail->next = ind;
                ColourPane(0);
                if (recalc) {
                    Recalculate();
                    PaintChart(true);
                }
            }
        }
    } else if (!InArbitrageMode() && !TechNameIs(PaneNames[0], name)) {
        GbkCopyTruncated(PaneNames[0], 16, name);
        GbkCopyTruncated(viewAttr.paneIndicators[0], 16, name);
        if (Panes[0]) {
            rebind(Panes[0]);
            ColourPane(0);
        }
        // Calls itself one level deep: the inner call carries MA, which this test does not match
        // again.
        if (MaOnK && TechNameIs(name, "K")) SetIndicatorByName("MA", recalc);
        for (COverlappedStock2* o = OverlayList(); o; o = o->next)
            if (o->indicator && o->indicator->SetIndex(_QFCalc_GetIndexNo(name)) && recalc)
                o->indicator->Calculate(window, kind, n, o->nameRecord, false);
        ColourOverlays();
        if (recalc) {
            Recalculate();
            PaintChart(true);
        }
    }
    if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

// Calculates for one contract, or for all if only is null. own covers the chart's own contract;
// another contract reaches just the indicators that use it and its overlay. quick stops after the
// main indicator or overlay and skips the chain and the sub panes.
void TTechForm::CalculateIndicatorsFor(const STKPTR* only, bool quick) {
    // A full calculation ends an order line's drag; a quick one, run for pushed quotes, lets it go
    // on.
    if (!quick && DragOrderNo >= 0) EndOrderLineDrag();
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const IDS* ids = GetNameRecord(contract);
    const bool own = !only || only->GetKey() == contract.GetKey();
    CZqIndex2::CalculationGuard guard;
    CZqIndex2::SharedInputScope sharedBars;  // the panes fetch the chart's bars once
    if (InArbitrageMode()) {
        if (own || only->GetKey() == OverlayList()->contract.GetKey()) ComputeArbitrage();
    } else if (Panes[0]) {
        if (own) {
            if (Panes[0]->indexNo > 0) Panes[0]->Calculate(window, kind, n, ids, false);
            if (!quick && !OverlayList())
                for (CZqIndex2* c = Panes[0]->next; c; c = c->next)
                    if (c->indexNo > 0) c->Calculate(window, kind, n, ids, false);
            ColourPane(0);
        } else {
            if (Panes[0]->indexNo > 0 && Panes[0]->UsesContract(*only)) Panes[0]->Calculate(window, kind, n, ids, false);
            if (!quick && !OverlayList())
                for (CZqIndex2* c = Panes[0]->next; c; c = c->next)
                    if (c->indexNo > 0 && c->UsesContract(*only)) c->Calculate(window, kind, n, ids, false);
        }
        if (!(only && only->GetKey() == contract.GetKey()))
            for (COverlappedStock2* o = OverlayList(); o; o = o->next)
                if (o->indicator && o->indicator->indexNo >= 1 && (!only || o->contract.GetKey() == only->GetKey()))
                    o->indicator->Calculate(window, kind, n, o->nameRecord, false);
    }
    if (quick) return;
    for (int p = 1; p < PaneCount; ++p) {
        if (!Panes[p]) continue;
        if (!own) {
            for (CZqIndex2* c = Panes[p]; c; c = c->next)
                if (c->indexNo > 0 && c->UsesContract(*only)) c->Calculate(window, kind, n, ids, false);
        } else if (Panes[p]->indexNo > 0) {
            Panes[p]->Calculate(window, kind, n, ids, true);
            ColourPane(p);
        }
    }
}

// Catches up on what quick updates left out. The first mark covers the chain and the sub panes'
// heads, the second the main pane or its overlays and the full chains of the sub panes. Each mark
// is cleared before its work, and without any mark nothing is painted.
void TTechForm::DeferredRecalculation() {
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const IDS* ids = GetNameRecord(contract);
    bool any = false;
    CZqIndex2::CalculationGuard guard;
    CZqIndex2::SharedInputScope sharedBars;
    if (PendingSubRecalc) {
        PendingSubRecalc = false;
        if (!OverlayList() && Panes[0])
            for (CZqIndex2* c = Panes[0]->next; c; c = c->next)
                if (c->indexNo > 0) c->Calculate(window, kind, n, ids, false);
        for (int p = 1; p < PaneCount; ++p)
            if (Panes[p] && Panes[p]->indexNo > 0) Panes[p]->Calculate(window, kind, n, ids, true);
        any = true;
    }
    if (PendingMainRecalc) {
        PendingMainRecalc = false;
        if (!InArbitrageMode() && Panes[0]) {
            Panes[0]->Calculate(window, kind, n, ids, false);
            if (!OverlayList()) {
                for (CZqIndex2* c = Panes[0]->next; c; c = c->next) c->Calculate(window, kind, n, ids, false);
            } else {
                for (COverlappedStock2* o = OverlayList(); o; o = o->next)
                    if (o->indicator) o->indicator->Calculate(window, kind, n, o->nameRecord, false);
            }
        }
        for (int p = 1; p < PaneCount; ++p)
            for (CZqIndex2* c = Panes[p]; c; c = c->next) c->Calculate(window, kind, n, ids, false);
        any = true;
    }
    if (any) {
        Recalculate();
        PaintChart(true);
    }
}

// Rebinds the indicator called name after its formula was edited, in each pane and overlay that
// shows it. In a pane the first match is enough. In arbitrage mode the head of pane 0 is passed
// over, as are the overlays.
void TTechForm::RefreshIndicator(const char* name) {
    if (!name || !name[0]) return;
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const IDS* ids = GetNameRecord(contract);
    bool matched = false;
    for (int p = 0; p < PaneCount; ++p) {
        CZqIndex2* ind = Panes[p];
        if (p == 0 && InArbitrageMode() && ind) ind = ind->next;
        for (; ind; ind = ind->next) {
            if (!TechNameIs(ind->GetDescription(), name)) continue;
            // The number is read before Reset, because it is needed to bind the indicator again.
            const int no = ind->indexNo;
            CZqIndex2* chain = ind->next;
            ind->next = nullptr;
            ind->Reset(true);
            ind->SetIndex(no);
            ind->next = chain;
            ind->Calculate(window, kind, n, ids, true);
            matched = true;
            break;
        }
        if (!(p == 0 && InArbitrageMode())) ColourPane(p);
    }
    if (!InArbitrageMode())
        for (COverlappedStock2* o = OverlayList(); o; o = o->next)
            if (o->indicator && TechNameIs(o->indicator->GetDescription(), name)) {
                if (o->indicator->SetIndex(_QFCalc_GetIndexNo(name)))
                    o->indicator->Calculate(window, kind, n, o->nameRecord, true);
                matched = true;
            }
    if (matched) {
        Recalculate();
        PaintChart(true);
    }
}

void TTechForm::PrevIndicator() {
    if (PaneCount < 2 || !Panes[SelectedPane]) return;
    for (int no = Panes[SelectedPane]->indexNo; no >= 1; --no) {
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        if (info && qfi_placement(info) == 1 && (info->flags & 0x04) == 0 && (info->flags & 0x10) == 0) {
            SetIndicatorByName(qfi_name(info), true);
            return;
        }
    }
}

void TTechForm::NextIndicator() {
    if (PaneCount < 2 || !Panes[SelectedPane]) return;
    const int count = _QFCalc_GetIndexCount();
    for (int no = std::max(1, Panes[SelectedPane]->indexNo); no <= count; ++no) {
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        if (info && qfi_placement(info) == 1 && (info->flags & 0x04) == 0 && (info->flags & 0x10) == 0) {
            SetIndicatorByName(qfi_name(info), true);
            return;
        }
    }
}

void TTechForm::OnPanelCommand(uint8_t code) {
    switch (code) {
    case 77:
    case 78: PrevIndicator(); break;
    case 79:
    case 80: NextIndicator(); break;
    case 28:
    case 29: OpenBarTable(); break;
    default: break;
    }
}

// ---- page data ------------------------------------------------------------------------------------------------

int TTechForm::RefLineCount(int pane) {
    // The cap bounds the count a caller loops over, whatever the indicator reports; a missing pane
    // has 0 lines.
    if (pane < 0 || pane >= kKLinePanes || !Panes[pane]) return 0;
    return static_cast<int>(std::min<uint32_t>(Panes[pane]->refLineCount, kMaxRefLines));
}

// Copies the line's raw bytes, or returns a zeroed record if pane or line does not exist.
RefLineRaw TTechForm::RefLine(int pane, int j) {
    RefLineRaw r{};
    if (pane < 0 || pane >= kKLinePanes || !Panes[pane]) return r;
    if (const CZqIndexRefLine* l = Panes[pane]->GetRefLine(static_cast<uint32_t>(j))) std::memcpy(r.bytes, l, sizeof r.bytes);
    return r;
}

std::vector<PaneDataSource::Overlay> TTechForm::Overlays() {
    std::vector<Overlay> out;
    for (const COverlappedStock2* o = OverlayList(); o && out.size() < kPaneDataOverlays; o = o->next) {
        Overlay v;
        v.contract = o->contract;
        v.hasIndicator = o->indicator != nullptr;
        v.byteSetting = static_cast<uint8_t>(o->mode);
        v.intSetting = o->priceField;
        out.push_back(v);
    }
    return out;
}

std::vector<std::string> TTechForm::MainPaneIndicators() {
    std::vector<std::string> out;
    if (!Panes[0]) return out;
    // The names chained behind the main indicator, in drawing order.
    for (const CZqIndex2* c = Panes[0]->next; c; c = c->next)
        if (const char* d = c->GetDescription()) out.emplace_back(d);
    return out;
}

// ---- chart-view operations -------------------------------------------------------------------------------------

void TTechForm::Redraw() {
    Recalculate();
    PaintChart(true);
}

// WM_SETCURSOR comes only with the next mouse movement, so the arrow is also set directly.
void TTechForm::EndOrderLineDrag() {
    CursorMode = 0;
    win::SetCursor(Cursors[0]);
    TDrawView::EndOrderLineDrag();
    Redraw();
}


void TTechForm::ApplyBoardBlocks() {
    TDrawView::ApplyBoardBlocks();
    if (techClosed_) return;
    // The market's contract table was built again (a new trading day, a code table reload):
    // the contract is found again by its code, its index may have moved.
    if (ContractCode[0])
        if (const IDS* ids = FindContractByCode(ContractCode, contract.marketIndex)) {
            // If the code is not found, the old contract stays and the reload below goes on with
            // it.
            contract = STKPTR(ids);
            viewAttr.contract = StkRaw::From(contract);
        }
    SubscribeAgents(0, true);
    LoadBars(true, true, 0);
    CalculateIndicatorsFor(nullptr, false);
    Recalculate();
    PaintChart(true);
    MsgPagePaint();
    UpdateInfoWindow();
}

// ---- hover and leave -------------------------------------------------------------------------------------------------

void TTechForm::ShowTip(const char* text, int x, int y) {
    ChartMainWindow* main = GetChartMainWindow();
    EToolTip* tip = main ? main->SharedToolTip() : nullptr;
    if (!tip || !HandleAllocated()) return;
    const win::SIZE size = tip->CalcSize(text);
    win::POINT a{x, y + 21};
    win::ClientToScreen(Handle(), &a);
    win::RECT mr{};
    win::HWND mainWnd = main->MainHandle();
    win::GetWindowRect(mainWnd, &mr);
    // Flips the tip above the pointer if it would pass the main window's bottom. With the bottom
    // at 1040, the pointer at 1000 and a tip 60 high, y goes from 1021 to 939, so the tip ends at
    // 999, just over the pointer.
    if (mr.bottom < a.y + size.cy) a.y = std::max(0, static_cast<int>(a.y - size.cy - 22));
    if (mr.right < a.x + size.cx) a.x = std::max(0, static_cast<int>(a.x - size.cx));
    win::ScreenToClient(mainWnd, &a);
    tip->ShowAt(a, text);
    // Kept in the form's coordinates, because FormMouseMove compares it with the mouse there; x of
    // -1 means no tip.
    TipPoint = win::POINT{x, y};
}

void TTechForm::HideTip() {
    if (ChartMainWindow* main = GetChartMainWindow())
        if (EToolTip* tip = main->SharedToolTip()) tip->Hide();
}

void TTechForm::OnHover(int x, int y) {
    bool shown = false;
    if (AxisCount > 0 && PaneCount > 0) {
        const int s = SlotAt(x);
        const int bottom = PaneRects[0].bottom;
        // Only a band of six rows near the main pane's lower edge answers: with bottom at 300
        // these are y 292 to 297.
        if (s >= 0 && s < AxisCount && bottom - 9 < y && y <= bottom - 3) {
            const double pitch = BarPitch();
            // Widens the search to about 3 pixels on each side when bars are narrow: at a pitch of
            // 1 slot 10 covers 7 to 13, at a pitch of 8 only itself.
            const int k = static_cast<int>(std::floor(3.0 / pitch));
            const int lo = s <= k ? 0 : s - k;
            const int hi = std::min(s + k, AxisCount - 1);
            char text[1024] = {};
            if (WeightTooltip(lo, hi, text, sizeof text) && text[0]) {
                ShowTip(text, x, y);
                shown = true;
            }
        }
    }
    if (!shown) shown = DrawnLineTip(x, y);
    if (!shown && TipPoint.x != -1) {
        TipPoint = win::POINT{-1, -1};
        HideTip();
    }
}

void TTechForm::OnMouseLeave() {
    CursorMode = 0;
    if (TipPoint.x != -1) {
        HideTip();
        TipPoint = win::POINT{-1, -1};
    }
    // Windows has used up the leave request, so the flag is cleared and the next FormMouseMove
    // asks again.
    LeaveTracking = false;
    MousePoint = win::POINT{-1, -1};
    if (HandleAllocated()) {
        win::HDC dc = win::GetDC(Handle());
        DrawCursorLabels(dc, false);
        if (CrossHairOn) {
            DrawCrossHair(dc);
            // Set after the erasing call, which still needs the old point. A point of -1 lies off
            // the plot, so later calls draw nothing until a new point is set.
            CrossPoint = win::POINT{-1, -1};
        }
        win::ReleaseDC(Handle(), dc);
    }
}

// ---- close -----------------------------------------------------------------------------------------------------------

void TTechForm::ReleaseAllChart() {
    // The work runs once, from FormClose or the destructor. techClosed_ is set first so that
    // notices arriving during the release are turned away, and the pending callback is cancelled
    // before the data it would use is freed.
    if (techClosed_) return;
    techClosed_ = true;
    CZqIndex2::CancelAfterCalculation(&pendingAgentCode_);
    ReleaseAll();
    if (TimeAxis) GuardedFree(TimeAxis);
    TimeAxis = nullptr;
    AxisCount = AxisCapacity = 0;
    if (Bars) GuardedFree(Bars);
    Bars = nullptr;
    BarCount = 0;
    for (CZqIndex2*& p : Panes) {
        delete p;
        p = nullptr;
    }
    if (Weights) GuardedFree(Weights);
    Weights = nullptr;
    WeightCount = 0;
    for (unsigned i = 0; i < LineCount && i < 128; ++i) {
        delete Lines[i];
        Lines[i] = nullptr;
    }
    LineCount = CurrentLine = 0;
}

void TTechForm::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    HideTip();
    // A drag may have confined the mouse pointer to the chart; it is let go before the base
    // closes.
    if (BorderDrag || ZoneSelecting) ClipCursorToRect(this, nullptr);
    TDrawView::FormClose(Sender, Action);
    ReleaseAllChart();
    BackBitmap.Free();
    // caFree makes the VCL delete the form after this, and the destructor's call of
    // ReleaseAllChart then finds the work done.
    Action = vcl::caFree;
    ClipCursorToRect(this, nullptr);
}
