// 交易及账户报告 (see tojidlg.h).
#include "trade/window/tojidlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "controls/xpbutton.h"
#include "controls/xpradiobutton.h"
#include "marketdata/market.h"
#include "plat/atomic_file.h"
#include "plat/clock.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/workday.h"
#include "trade/statistics/statcache.h"
#include "trade/statistics/statreport.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "vcl/graphics.h"
#include "vcl/sysutils.h"
#include "win/commdlg.h"
#include "win/fileapi.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

constexpr const char* kTjChart = ".\\images\\Report_05.bmp";

// Packs a date into one comparable number: 5 March 2024 becomes 20240305.
int TjDayOf(vcl::TDateTime v) {
    win::WORD y = 0, m = 0, d = 0;
    vcl::DecodeDate(v, y, m, d);
    return y * 10000 + m * 100 + d;
}

// Noon (local time) of a yyyymmdd day.
std::time_t TjNoonOf(int ymd) {
    // 20240305 splits into tm_year 124, tm_mon 2 and tm_mday 5. Noon keeps an hour's
    // daylight-saving shift from moving the result to a neighbouring day, and tm_isdst of -1
    // leaves that question to mktime.
    std::tm t{};
    t.tm_year = ymd / 10000 - 1900;
    t.tm_mon = ymd / 100 % 100 - 1;
    t.tm_mday = ymd % 100;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The buffer has one byte beyond the 16 of the id, and the terminator is set by hand. An id that
// SafePathComponent rejects is blanked, as is a missing library entry point, and the result is
// then the user folder itself. Trailing backslashes are dropped.
std::string TjAccountFolder() {
    TraderApi& api = GetTraderApi();
    char id[17] = {};
    if (api.GetInvestor) api.GetInvestor(nullptr, id, nullptr);
    id[16] = 0;
    if (!SafePathComponent(id, 16)) id[0] = 0;
    std::string folder = ConfigureMgr::GetUserFolder() + id;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

// A unique file in the private temporary folder.
std::string TjScratch() {
    // Passing 0 makes Windows choose a unique name and create the empty file, which the dialog's
    // destructor deletes. If that fails, a fixed name in the same folder is used.
    char dir[260] = {}, file[260] = {};
    win::GetTempPathA(sizeof dir, dir);
    if (!win::GetTempFileNameA(dir, "tj", 0, file)) return std::string(dir) + "tojitemp";
    return file;
}

zqctl::TXPButton* TjButton(vcl::TWinControl* parent, const char* caption, int x, int y, int w) {
    auto* b = new zqctl::TXPButton(parent);
    b->SetParent(parent);
    b->SetBounds(x, y, w, 24);
    b->SetCaption(caption);
    return b;
}

}  // namespace

// The initialiser order matters: MakeHost copies accountFolder and scratch_, so both must be
// declared before run_. The query, calendar and clock callbacks are assigned only further down,
// which works because the host's lambdas look them up through this when called.
TTongJiDlg::TTongJiDlg(vcl::TComponent* owner, win::HWND mainWindow)
    : TPopupDlg(owner, mainWindow), accountFolder(TjAccountFolder()), scratch_(TjScratch()), run_(tables, MakeHost()) {
    Name = "TongJiDlg";
    SetCaption("交易及账户报告");
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu, vcl::biMaximize});
    SetColor(0x00FFFFFF);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    Position = vcl::poScreenCenter;
    SetBounds(0, 0, 840, 660);
    Panel1 = new vcl::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetAlign(vcl::alTop);
    Panel1->SetHeight(77);
    Panel1->SetBevelInner(vcl::bvRaised);
    Panel1->SetBevelOuter(vcl::bvLowered);
    Label1 = new vcl::TLabel(Panel1);
    Label1->SetParent(Panel1);
    Label1->SetBounds(16, 14, 60, 14);
    Label1->SetCaption("时间范围:");
    auto radio = [this](const char* caption, int x, int w, int mode) {
        auto* r = new zqctl::TXPRadioButton(Panel1);
        r->SetParent(Panel1);
        r->SetBounds(x, 12, w, 18);
        r->SetCaption(caption);
        r->OnClick = [this, mode](vcl::TObject*) { PeriodMode = mode; };
        return r;
    };
    XPRadioButton2 = radio("最近一周", 84, 80, 2);
    XPRadioButton3 = radio("最近一月", 170, 80, 3);
    XPRadioButton4 = radio("从", 256, 36, 4);
    XPRadioButton2->SetChecked(true);
    // Set by hand beside the check mark, so the starting mode does not depend on SetChecked
    // raising OnClick.
    PeriodMode = 2;
    DateTimePicker1 = new vcl::TDateTimePicker(Panel1);
    DateTimePicker1->SetParent(Panel1);
    DateTimePicker1->SetBounds(294, 10, 130, 22);
    DateTimePicker1->SetDateFormat(vcl::dfLong);
    Label3 = new vcl::TLabel(Panel1);
    Label3->SetParent(Panel1);
    Label3->SetBounds(432, 14, 16, 14);
    Label3->SetCaption("到");
    DateTimePicker2 = new vcl::TDateTimePicker(Panel1);
    DateTimePicker2->SetParent(Panel1);
    DateTimePicker2->SetBounds(452, 10, 130, 22);
    DateTimePicker2->SetDateFormat(vcl::dfLong);
    DateTimePicker2->SetDate(vcl::Date());
    // The default range is the 30 days up to the end date.
    DateTimePicker1->SetDate(DateTimePicker2->Date() - 30);
    XPButton1 = TjButton(Panel1, "生成报告", 84, 44, 110);
    XPButton1->SetDefault(true);
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton_Export = TjButton(Panel1, "导出报表", 204, 44, 90);
    XPButton_Export->SetEnabled(false);
    XPButton_Export->OnClick = [this](vcl::TObject* s) { XPButton_ExportClick(s); };
    XPButton_Import = TjButton(Panel1, "导入本地结算单", 304, 44, 120);
    XPButton_Import->OnClick = [this](vcl::TObject* s) { XPButton_ImportClick(s); };
    // The import button is always created but stays hidden unless the setting is non-zero.
    XPButton_Import->SetVisible(win::GetPrivateProfileIntA("Debug", "EnableTestTools", 0, "..\\cfg\\setting.ini") != 0);
    CppWebBrowser1 = new vcl::TCppWebBrowser(this);
    CppWebBrowser1->SetParent(this);
    CppWebBrowser1->SetAlign(vcl::alClient);
    // Returns -1 when the library does not offer the settlement query.
    query = [](const char* date) {
        TraderApi& api = GetTraderApi();
        return api.QuerySettlementInfo ? api.QuerySettlementInfo(date, 1, 0) : -1;
    };
    isTradingDay = [](int d) {
        CDateTime day{};
        day.SetDate(d / 10000, d / 100 % 100, d % 100);
        return g_WorkdayMgr.IsTradingDay(FindMarketIndex(2000), day);
    };
    // Takes the trading day of the first market whose marketType is 1, as a yyyymmdd number, and 0
    // when there is no such market.
    lastDate = [] {
        for (unsigned i = 0; i < GetMarketCount(); ++i) {
            TMarketData* m = FindMarket(i);
            if (!m || m->marketInfo.marketType != 1) continue;
            const CDateTime d = m->GetTradingDay();
            return d.year * 10000 + d.month * 100 + d.day;
        }
        return 0;
    };
    now = [] { return static_cast<std::time_t>(plat::clock().utcMicros() / 1000000); };
    // The period's days count back from the current trading day (the markets' date, which a
    // session against the servers has; the computer's date only without a market).
    if (const int trading = lastDate(); trading > 0) {
        // If the number is not a valid date, the pickers keep the computer's date given to them
        // above.
        vcl::TDateTime day{};
        if (vcl::TryEncodeDate(trading / 10000, trading / 100 % 100, trading % 100, day)) {
            DateTimePicker2->SetDate(day);
            DateTimePicker1->SetDate(day - 30);
        }
    }
    TraderApi& api = GetTraderApi();
    if (api.GetShortNameOfTradeSystem) {
        char name[16] = {};
        systemKind = api.GetShortNameOfTradeSystem(name);
    }
}

TTongJiDlg::~TTongJiDlg() { win::DeleteFileA(scratch_.c_str()); }

// The callbacks go through this at call time, so replacing query or isTradingDay later takes
// effect at once. The strings are copied, so a later change of accountFolder has to be handed over
// again.
StatementRunHost TTongJiDlg::MakeHost() {
    StatementRunHost h;
    h.query = [this](const char* date) { return query ? query(date) : -1; };
    h.isTradingDay = [this](int d) { return isTradingDay && isTradingDay(d); };
    // Posted rather than called directly, so BuildReport runs from the message loop after the
    // run's own code has returned.
    h.postDone = [this] {
        if (HandleAllocated()) win::PostMessageA(Handle(), kUmStatementsDone, 0, 0);
    };
    h.windowAlive = [this] { return HandleAllocated() && win::IsWindow(Handle()); };
    h.box = [this](const std::string& text, const char* caption) {
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, text.c_str(), caption, win::MB_OK);
    };
    h.restore = [this] { RestoreButton(); };
    h.accountFolder = accountFolder;
    h.keywordFile = "..\\cfg\\clear.ini";
    h.scratch = scratch_;
    return h;
}

// Undoes the waiting state set by XPButton1Click; called after a report and by the run through its
// host.
void TTongJiDlg::RestoreButton() {
    XPButton1->SetCaption("生成报告");
    XPButton1->SetEnabled(true);
}

void TTongJiDlg::XPButton1Click(vcl::TObject*) {
    if (run_.Busy()) return;
    StatementPeriod period;
    const int pickStart = TjDayOf(DateTimePicker1->Date()), pickEnd = TjDayOf(DateTimePicker2->Date());
    const int trading = lastDate ? lastDate() : 0;
    // Day counting starts from noon of the trading day; the clock is used only when no market
    // gives a date.
    const std::time_t today = trading > 0 ? TjNoonOf(trading) : (now ? now() : 0);
    if (!MakeStatementPeriod(PeriodMode, today, pickStart, pickEnd, period)) {
        win::MessageBoxA(Handle(), "开始日期必须早于结束日期。  ", "提示", win::MB_OK);
        return;
    }
    // accountFolder is public and may have changed since MakeHost copied it.
    run_.Host().accountFolder = accountFolder;
    // The button is changed only once the run has accepted the period, so a refused start leaves
    // it usable.
    if (!run_.Begin(period, trading)) return;
    XPButton1->SetCaption("查询中，请稍候...");
    XPButton1->SetEnabled(false);
}

void TTongJiDlg::OnStatement(const char* buffer) { run_.OnStatement(buffer); }

void TTongJiDlg::XPButton_ExportClick(vcl::TObject*) {
    // PROMPTUSER makes the browser show its own save dialog.
    CppWebBrowser1->ExecWB(vcl::OLECMDID_SAVEAS, vcl::OLECMDEXECOPT_PROMPTUSER);
}

void TTongJiDlg::XPButton_ImportClick(vcl::TObject*) {
    std::string path;
    {
        char cwd[260] = {}, file[260] = {};
        // The file dialog can change the process's current directory. The images, the settings and
        // the report are all found by relative paths, so the directory is saved here and put back
        // whether or not a file was chosen.
        win::GetCurrentDirectoryA(sizeof cwd, cwd);
        win::OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = Handle();
        // Pairs of label and pattern, each ended by a null, with an extra null closing the list.
        ofn.lpstrFilter = "Text Files(*.txt)\0*.txt\0All Files\0*.*\0\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        if (win::GetOpenFileNameA(&ofn)) path = file;
        win::SetCurrentDirectoryA(cwd);
    }
    // Still empty when the dialog was cancelled.
    if (path.empty()) return;
    run_.Import(path.c_str());
}

// Draws over the sample picture in layers: axis labels, then the curve, then the date lines.
// Without chart points the background is saved alone.
void TTongJiDlg::DrawEquityChart() {
    auto* bmp = new vcl::TBitmap;
    bool loaded = false;
    try {
        bmp->LoadFromFile(".\\images\\Sample.bmp");
        // A picture that loads but has no width or height counts as unreadable.
        loaded = bmp->Width() > 0 && bmp->Height() > 0;
    } catch (...) {
        loaded = false;
    }
    vcl::TCanvas* c = bmp->Canvas();
    if (!loaded) {
        bmp->SetSize(400, 220);
        c->Brush()->SetColor(0x00FFFFFF);
        c->FillRect(vcl::TRect{0, 0, 400, 220});
    }
    c->Font()->SetName("宋体");
    c->Font()->SetHeight(13);
    c->Brush()->SetStyle(vcl::bsClear);
    // Measured after the font is set, since the width of an eight-digit date depends on it and is
    // passed into the chart's computation.
    const int w = c->TextWidth("20120101");
    const EquityChart chart = ComputeEquityChart(tables, w);
    if (!chart.points.empty()) {
        for (int k = 1; k <= 5; ++k) {
            // Five label boxes, 60 wide and 15 high, climb in steps of 31: the first has its top
            // at 151, the fifth at 27. Each text is centred in its box both ways.
            vcl::TRect r{0, 151 - 31 * (k - 1), 60, 151 - 31 * (k - 1) + 15};
            const std::string& s = chart.axisLabels[k - 1];
            c->TextOut((60 - c->TextWidth(s)) / 2, r.Top + (15 - c->TextHeight(s)) / 2, s);
        }
        const vcl::TColor curve = 0x00287FFF;  // red 255, green 127, blue 40
        c->Pen()->SetStyle(vcl::psSolid);
        const size_t n = chart.points.size();
        // Runs from the last point to the first. With three points it sets a pixel at point 2,
        // then draws 2 to 1 and 1 to 0, so a single point still leaves a mark.
        for (size_t i = n; i-- > 0;) {
            const EquityChart::Point& p = chart.points[i];
            if (i + 1 == n) {
                c->SetPixels(p.x, p.y, curve);
            } else {
                c->Pen()->SetColor(curve);
                c->Pen()->SetWidth(2);
                c->MoveTo(chart.points[i + 1].x, chart.points[i + 1].y);
                c->LineTo(p.x, p.y);
            }
        }
        // A second pass, so the thin date lines lie over the finished curve. Each labelled point
        // gets a line from 181 up to 27, a short black tick below it, and its date centred under
        // the tick: a text 13 high starts at 190 + 5 = 195.
        for (size_t i = n; i-- > 0;) {
            const EquityChart::Point& p = chart.points[i];
            if (!p.labelled) continue;
            c->Pen()->SetColor(0x00DAD9DB);
            c->Pen()->SetWidth(1);
            c->MoveTo(p.x, 181);
            c->LineTo(p.x, 27);
            c->Pen()->SetColor(0);
            c->Pen()->SetWidth(2);
            c->MoveTo(p.x, 182);
            c->LineTo(p.x, 185);
            if (!p.date.empty()) c->TextOut(p.x - c->TextWidth(p.date) / 2, 190 + (23 - c->TextHeight(p.date)) / 2, p.date);
        }
    }
    // Written whole: the picture goes to a scratch file first.
    const std::string tmp = scratch_ + ".bmp";
    // Exceptions from saving are swallowed, so a failed picture does not stop the report; the
    // existing chart file is then left as it was.
    try {
        bmp->SaveToFile(tmp);
        std::string bytes;
        if (ReadWholeFile(tmp, bytes)) {
            MakeDirs(".\\images");
            plat::AtomicWriteFile(kTjChart, bytes);
        }
    } catch (...) {
    }
    // Reached on success and failure alike, so the scratch picture does not pile up.
    win::DeleteFileA(tmp.c_str());
    delete bmp;
}

void TTongJiDlg::BuildReport() {
    if (tables.StatementCount == 0) {
        win::MessageBoxA(Handle(), "当前日期区间内没有结算信息", "提示", win::MB_OK);
    } else {
        // The stable sort keeps closes that compare equal in the order they were read. It runs
        // before the statistics, which therefore see the sorted list.
        std::stable_sort(tables.closes.begin(), tables.closes.end(), CompareCloseByTradeDate);
        BuildCloseStatistics(tables);
        // Stored in the tables first, because the chart and the page are both built from them.
        tables.TradingResult = ComputeTradingResult(tables);
        DrawEquityChart();
        // The page is given the chart's path, so the picture is drawn before the page is written
        // and shown.
        const std::string page = WriteReportPage(tables, systemKind != 0, kTjChart);
        // The text copy is written first and its failure is reported; the browser is pointed at
        // the page only after the second write has succeeded too.
        if (!plat::AtomicWriteFile(".\\toji.txt", page)) {
            win::MessageBoxA(Handle(), "创建交易成交报告出错，请检查磁盘空间是否足够", "提示", win::MB_OK);
        } else if (plat::AtomicWriteFile("toji.html", page)) {
            char full[520] = {};
            // Resolves the name against the current directory, so the browser gets an absolute
            // path.
            win::GetFullPathNameA("toji.html", sizeof full, full, nullptr);
            CppWebBrowser1->Navigate(full);
        }
    }
    // Both branches come through here, so the run is closed and the button restored even when the
    // period had no statements.
    tables.EndRun();
    RestoreButton();
    XPButton_Export->SetEnabled(true);
}

// Handles the two messages that end a run, then passes them on to the base class like any other
// message.
void TTongJiDlg::WndProc(vcl::TMessage& message) {
    if (message.Msg == kUmStatementsDone) {
        BuildReport();
    } else if (message.Msg == UM_STATEMENT_ERROR) {
        // WParam carries a text allocated by the trader library. It is shown first and then
        // released with the library's own TraderDllFree, and must not be touched afterwards; a
        // null pointer selects the out-of-memory text instead.
        const char* text = reinterpret_cast<const char*>(message.WParam);
        win::MessageBoxA(Handle(), text ? text : "查询结算单失败，系统内存不足。", "错误", win::MB_OK | win::MB_ICONERROR);
        TraderApi& api = GetTraderApi();
        if (text && api.TraderDllFree) api.TraderDllFree(const_cast<char*>(text));
        run_.OnError();
    }
    TPopupDlg::WndProc(message);
}
