// Chart decoders: the foreign-futures unit value of forfur.ini and the rate text of forex.ini;
// a history-trend file as the trend view's chosen date loads and lays it out; the chart's
// drawn-line and reference-line files.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/linefile.h"
#include "entries.h"
#include "marketdata/marketclock.h"
#include "trend/multitrend.h"
#include "trend/view/trendform.h"
#include "views/reportdrop.h"
#include "win/fileapi.h"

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
            day->SetMinuteCount(LoadTrendHistorySeries(day, main, day->GetMinutes(), true));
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
    if (ReadHandOverFile(n, got) && !GetNameRecord(got)) __builtin_trap();
    // The file is gone whatever it held.
    if (win::GetFileAttributesA(HandOverPath(n).c_str()) != win::INVALID_FILE_ATTRIBUTES) __builtin_trap();
}

}  // namespace zqfuzz
