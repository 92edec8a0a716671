// Chart decoders: the foreign-futures unit value of forfur.ini and the rate text of forex.ini;
// a history-trend file as the trend view's chosen date loads and lays it out; the chart's
// drawn-line and reference-line files; a contract's ex-rights weight file over bars; the
// order and position lines' styles of clrfont.ini, drawn.
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "charts/view/linefile.h"
#include "charts/weights.h"
#include "entries.h"
#include "marketdata/marketclock.h"
#include "trend/multitrend.h"
#include "trend/view/trendform.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "views/reportdrop.h"
#include "win/fileapi.h"
#include "win/gdi.h"

namespace zqfuzz {

// A byte n, then n bytes of a forfur.ini value, then the forex.ini rate text (none when the
// first byte is odd and the rest is empty).
void FuzzForeignUnit(const uint8_t* data, size_t size) {
    Reader r(data, size);
    const uint8_t n = r.u8();
    const uint8_t* p = nullptr;
    const size_t got = r.take(n, &p);
    const std::string value(reinterpret_cast<const char*>(p), got);
    const std::string rate(reinterpret_cast<const char*>(r.rest()), r.left());
    const ForeignUnit u = ParseForeignUnit(value, (n & 1) && rate.empty() ? nullptr : &rate);
    (void)ForeignUnitForexKey(value);
    if (u.decimals < 0 || u.decimals > 10 || u.nativeName[31] != 0 || u.altName[31] != 0) __builtin_trap();
    if (u.present) Reached();
}

// A byte of choices (bit 0: the day market SH instead of the night market SQ; bit 1: the same
// file also as an overlay's), two bytes of chart size, then the .ot4 file of the trading day
// 2017-06-14 under its session start date. The day is loaded as a chosen date (gaps filled)
// and laid out.
void FuzzTrendHistory(const uint8_t* data, size_t size) {
    InstallMarkets();
    Reader in(data, size);
    const uint8_t pick = in.u8();
    const int width = 60 + in.u8() * 4, height = 40 + in.u8() * 2;
    const unsigned market = pick & 1;
    TMarketData& m = *g_Markets[market];
    const bool overlay = (pick & 2) != 0;
    CDateTime trading{};
    trading.SetDate(2017, 6, 14);
    const CDateTime start = SessionStartDateOf(market, trading);
    char name[32];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d.ot4", start.year, start.month, start.day);
    const std::string folder = std::string("data/") + m.ShortName();
    ClearTreeFolder(folder);
    const STKPTR main(m.GetIds(0)), other(m.GetIds(1));
    WriteTreeFile(folder + "/htrend/" + m.GetIds(0)->code + "/" + name, in.rest(), in.left());
    if (overlay) WriteTreeFile(folder + "/htrend/" + m.GetIds(1)->code + "/" + name, in.rest(), in.left());
    VIEW_ATTR_15 attr{VIEW_ATTR_15::Zero{}};
    attr.contract = StkRaw::From(main);
    {
        CMultiTrend trend;
        if (trend.AddHistoryDay(nullptr, 0, &attr)) {
            _TickData* day = trend.m_days[0];
            day->m_date = trading;
            if (overlay) {
                day->m_hasOverlays = 1;
                day->m_overlayCount = 1;
                day->m_overlayContracts[0] = other;
            }
            const int minutes = LoadTrendHistorySeries(day, main, day->GetMinutes(), true);
            if (minutes > 0) Reached();
            day->SetMinuteCount(minutes);
            if (overlay) day->SetOverlayMinuteCount(0, LoadTrendHistorySeries(day, other, day->GetOverlayMinutes(0), false));
            trend.SetChartRect(IntRect{0, 0, width, height});
            trend.Layout(&attr, 50, 40, 18, 36, 16);
        }
    }
    RemoveMarkets();
}

// linerec.dat as the chart reads it: every record terminated, the font height bounded, the
// file built again from the records reads back the same.
void FuzzLineFile(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<linefile::LKEEPER> recs;
    if (!linefile::ParseLineFile(bytes, recs)) return;
    if (recs.size() > (size - 8) / sizeof(linefile::LKEEPER)) __builtin_trap();
    if (!recs.empty()) Reached();
    for (const linefile::LKEEPER& r : recs)
        if (r.text[255] || r.face[31] || r.market[8] || r.code[20] || r.indicator[15] || r.fontHeight == 0 ||
            r.fontHeight < -200 || r.fontHeight > 200)
            __builtin_trap();
    std::vector<linefile::LKEEPER> again;
    if (!linefile::ParseLineFile(linefile::BuildLineFile(recs), again) || again.size() != recs.size()) __builtin_trap();
}

// RefLine.dat as the chart reads it: at most 16 finite values a record, decimals 0 to 10.
void FuzzRefLineFile(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<linefile::REFLINE_REC> recs;
    if (!linefile::ParseRefFile(bytes, recs)) return;
    if (!recs.empty()) Reached();
    for (const linefile::REFLINE_REC& r : recs) {
        if (r.market[8] || r.code[20]) __builtin_trap();
        const std::vector<linefile::RefValue> v = linefile::RefValuesOf(r);
        if (v.size() > 16) __builtin_trap();
        for (const linefile::RefValue& x : v)
            if (!std::isfinite(x.value) || x.decimals > 10) __builtin_trap();
    }
}

// A contract dropped on a chart: with the first byte odd the rest is the dragged text, handed
// over as the drop target writes it; else the rest is the hand-over file itself. The chart reads
// it back (and deletes it) and resolves the contract, or refuses it.
void FuzzDropHandOver(const uint8_t* data, size_t size) {
    InstallMarkets();
    Reader in(data, size);
    const uint8_t how = in.u8();
    const std::string rest(reinterpret_cast<const char*>(in.rest()), in.left());
    unsigned n = 7;
    if (how & 1) {
        if (!WriteHandOverFile(rest.c_str(), &n, kHandOverMaxBytes)) return;
    } else {
        win::HANDLE h = win::CreateFileA(HandOverPath(n).c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == win::INVALID_HANDLE_VALUE) return;
        win::DWORD written = 0;
        win::WriteFile(h, rest.data(), static_cast<win::DWORD>(rest.size()), &written, nullptr);
        win::CloseHandle(h);
    }
    STKPTR got;
    if (ReadHandOverFile(n, got)) {
        if (!GetNameRecord(got)) __builtin_trap();
        Reached();
    }
    // The file is gone whatever it held.
    if (win::GetFileAttributesA(HandOverPath(n).c_str()) != win::INVALID_FILE_ATTRIBUTES) __builtin_trap();
}

// A byte n and n bars of 20 bytes (time, open, high, low, close), then the weight file of the
// stock 600000. The file is read as the chart and the formula data read it and the bars are
// adjusted forward and backward.
void FuzzWeightFiles(const uint8_t* data, size_t size) {
    InstallMarkets();
    Reader in(data, size);
    std::vector<KLINE_REC> bars(in.u8());
    for (KLINE_REC& b : bars) {
        b.time = in.u32();
        b.open = static_cast<int32_t>(in.u32());
        b.high = static_cast<int32_t>(in.u32());
        b.low = static_cast<int32_t>(in.u32());
        b.close = static_cast<int32_t>(in.u32());
    }
    const IDS* ids = g_Markets[1]->GetIds(0);
    ClearTreeFolder("data/SH/weight");
    WriteTreeFile("data/SH/weight/600000.wgt", in.rest(), in.left());
    WEIGHT_REC* records = nullptr;
    int count = 0;
    if (ReadWeightFile(WeightFilePath(ids), &records, count, 31)) {
        if (count < 0 || count > kMaxWeightRecords || (count > 0 && !records)) __builtin_trap();
        if (count > 0) Reached();
        std::vector<KLINE_REC> forward = bars, backward = bars;
        AdjustBarsForward(forward.data(), static_cast<int>(forward.size()), records, count);
        AdjustBarsBackward(backward.data(), static_cast<int>(backward.size()), records, count);
        for (int k = 0; k < count; ++k) (void)CompareBarToWeight(bars.empty() ? 0 : bars[0].time, records[k].date);
    }
    if (records) GuardedFree(records);
    RemoveMarkets();
}

// clrfont.ini: the styles, widths and colours of the four kinds of order and position lines,
// each drawn with its pen across a small bitmap.
void FuzzLineStyles(const uint8_t* data, size_t size) {
    InstallMarkets();
    // The styles without the file, to tell which the file changed.
    WriteTreeFile("cfg/clrfont.ini", nullptr, 0);
    ConfigureMgr::GetInstance()->ClearCache();
    std::vector<std::tuple<uint8_t, int32_t, win::COLORREF>> defaults;
    for (int kind : {1, 2, 4, 5}) {
        uint8_t style = 0;
        int32_t width = 0;
        win::COLORREF colour = 0;
        TDrawView::ReadLineStyle(kind, style, width, colour);
        defaults.emplace_back(style, width, colour);
    }
    WriteTreeFile("cfg/clrfont.ini", data, size);
    ConfigureMgr::GetInstance()->ClearCache();
    size_t k = 0;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateBitmap(64, 32, 1, 32, nullptr);
    win::HGDIOBJ oldBmp = win::SelectObject(dc, bmp);
    for (int kind : {1, 2, 4, 5}) {
        uint8_t style = 0;
        int32_t width = 0;
        win::COLORREF colour = 0;
        TDrawView::ReadLineStyle(kind, style, width, colour);
        if (width < 0 || width > 5 || style > 4) __builtin_trap();
        if (defaults[k++] != std::make_tuple(style, width, colour)) Reached();
        win::HPEN pen = TDrawView::CreateLinePen(style, width, colour);
        if (!pen) continue;
        win::HGDIOBJ oldPen = win::SelectObject(dc, pen);
        const win::POINT line[] = {{-5, 16}, {70, 16}, {30, -3}, {30, 40}};
        win::Polyline(dc, line, 4);
        win::SelectObject(dc, oldPen);
        win::DeleteObject(pen);
    }
    win::SelectObject(dc, oldBmp);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    WriteTreeFile("cfg/clrfont.ini", nullptr, 0);
    RemoveMarkets();
}

}  // namespace zqfuzz
