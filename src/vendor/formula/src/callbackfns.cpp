// The functions and words that read through the data callback: the quote, finance figures,
// blocks, the market's clock and sessions, the contract's dates and the extended queries.
// Each asks once per calculation (TIMETOPOINT once per distinct argument). A slot that fails
// makes the value invalid; the calculation itself goes on.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "elementwise.h"
#include "vm.h"

namespace formula {
namespace {

// DYNAINFO(k): where field k sits in the quote record, and whether 0 means "no price".
struct QuoteFieldDef {
    int k;
    int offset;
    char type;  // 'd' double, 'f' float, 'i' int32
    bool price;
};
constexpr QuoteFieldDef kQuoteFields[] = {
    {3, 0, 'd', true},   {4, 8, 'd', true},   {5, 16, 'd', true},  {6, 24, 'd', true},  {7, 32, 'd', true},
    {8, 40, 'd', true},  {9, 48, 'd', false}, {10, 56, 'd', false}, {11, 64, 'd', false}, {12, 72, 'd', false},
    {13, 80, 'd', false}, {14, 88, 'd', false},
};

double QuoteField(const CALC_REPORTDATA& q, int k) {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(&q);
    for (const auto& f : kQuoteFields) {
        if (f.k != k) continue;
        double v;
        std::memcpy(&v, base + f.offset, 8);
        return (f.price && v == 0) ? kNaN : Finite(v);
    }
    if (k >= 20 && k <= 24) return q.bid[k - 20] == 0 ? kNaN : Finite(q.bid[k - 20]);
    if (k >= 30 && k <= 34) return q.ask[k - 30] == 0 ? kNaN : Finite(q.ask[k - 30]);
    if (k >= 25 && k <= 29) return q.bidVolume[k - 25];
    if (k >= 35 && k <= 39) return q.askVolume[k - 35];
    return kNaN;
}

uint8_t MarketByte(const RunInput& in) { return static_cast<uint8_t>(in.contractWord & 0xFF); }

// Whether the main contract is a member of the system block of that title.
double InBlock(const RunInput& in, const std::string& title) {
    CDataReadyBase* cb = in.cb;
    const uint8_t mkt = MarketByte(in);
    const int32_t serial = cb->GetSerial(mkt, in.code);
    if (serial < 0) return kNaN;
    const int32_t blocks = cb->GetSysBlockCount(mkt);
    if (blocks <= 0 || blocks > 4096) return kNaN;
    std::vector<CALC_BLOCKINFO> info(static_cast<size_t>(blocks));
    const int32_t got = cb->GetSysBlock(mkt, info.data(), blocks);
    if (got <= 0) return kNaN;
    for (int32_t b = 0; b < got && b < blocks; ++b) {
        const CALC_BLOCKINFO& bi = info[static_cast<size_t>(b)];
        if (strnlen(bi.title, sizeof bi.title) != title.size() || std::memcmp(bi.title, title.data(), title.size()) != 0)
            continue;
        constexpr int32_t kCapacity = 32768;
        std::vector<uint32_t> members(kCapacity);
        const int32_t count = cb->GetBlockContent(static_cast<uint16_t>(bi.id), members.data(), kCapacity);
        if (count < 0) return kNaN;
        const uint32_t word = (static_cast<uint32_t>(serial) << 16) | mkt;
        for (int32_t m = 0; m < count && m < kCapacity; ++m)
            if (members[static_cast<size_t>(m)] == word) return 1;
        return 0;
    }
    return kNaN;  // no such block
}

int32_t QueryInt(CDataReadyBase* cb, uint32_t type, intptr_t field, const RunInput& in, bool* ok) {
    int32_t v = 0;
    *ok = cb->QueryExtended(type, field, MarketByte(in), reinterpret_cast<intptr_t>(in.code),
                            reinterpret_cast<intptr_t>(&v), 0, 0, 0) == 1;
    return v;
}

// DAYSLEFT and EXPIREDATE: one value per bar, the callback writing an int per bar record.
void PerBarDates(const RunInput& in, intptr_t field, double* out) {
    for (int i = 0; i < in.n; ++i) out[i] = kNaN;
    if (in.n <= 0 || !in.bars) return;
    std::vector<int32_t> result(static_cast<size_t>(in.n), 0);
    if (in.cb->QueryExtended(2, field, MarketByte(in), reinterpret_cast<intptr_t>(in.code),
                             reinterpret_cast<intptr_t>(in.bars), in.n, reinterpret_cast<intptr_t>(result.data()),
                             0) != 1)
        return;
    for (int i = 0; i < in.n; ++i) out[i] = result[static_cast<size_t>(i)];
}

// The numeric fields of the bond record, numbered as the bond query numbers them (1, the name,
// is text and has no number).
double BondInfoField(const CALC_BONDINFO& b, int k) {
    switch (k) {
    case 2: return b.issueDate;
    case 3: return b.valueDate;
    case 4: return b.maturityDate;
    case 5: return Finite(b.termYears);
    case 6: return Finite(b.issuePrice);
    case 7: return Finite(b.price2);
    case 8: return Finite(b.couponRate);
    case 9: return b.daysToMaturity;
    case 10: return b.couponType;
    case 11: return b.couponsPerYear;
    case 12: return b.daysSinceCoupon;
    case 13: return b.isFuture;
    default: return kNaN;
    }
}

// BONDQ and OPTQ: the extended query writes a 32-bit integer or a double depending on the
// field. The buffer is larger than any answer (a text field would fill 64 bytes).
double QueryNumber(const RunInput& in, uint32_t type, int field) {
    const bool integer = type == 1 ? (field >= 2 && field <= 4) || field == 10 || field == 11
                                   : field != 4 && field != 5;
    alignas(8) unsigned char out[128] = {};
    if (in.cb->QueryExtended(type, field, MarketByte(in), reinterpret_cast<intptr_t>(in.code),
                             reinterpret_cast<intptr_t>(out), 0, 0, 0) != 1)
        return kNaN;
    if (integer) {
        int32_t v;
        std::memcpy(&v, out, 4);
        return v;
    }
    double d;
    std::memcpy(&d, out, 8);
    return Finite(d);
}

// ISEXRIGHT: 1 on the first bar on or after each ex-rights date, 0 elsewhere.
void ExRightsBars(const RunInput& in, double* out) {
    for (int i = 0; i < in.n; ++i) out[i] = kNaN;
    if (in.n <= 0 || !in.bars) return;
    CDataReadyBase* cb = in.cb;
    int32_t count = 0;
    if (!cb->GetWeight(MarketByte(in), in.code, nullptr, &count) || count < 0) return;
    std::vector<uint32_t> dates;
    if (count > 0) {
        constexpr int32_t kMaxEvents = 65536;
        if (count > kMaxEvents) count = kMaxEvents;
        std::vector<CALC_WEIGHT> events(static_cast<size_t>(count));
        int32_t got = count;
        if (!cb->GetWeight(MarketByte(in), in.code, events.data(), &got)) return;
        if (got > count) got = count;
        for (int32_t k = 0; k < got; ++k) {
            const CALC_WEIGHT& w = events[static_cast<size_t>(k)];
            dates.push_back(static_cast<uint32_t>(w.year) * 10000u + w.month * 100u + w.day);
        }
        std::sort(dates.begin(), dates.end());
    }
    size_t next = 0;
    uint32_t previous = 0;
    for (int i = 0; i < in.n; ++i) {
        const CALC_HISDATA& bar = in.bars[i];
        const uint32_t day = static_cast<uint32_t>(bar.year) * 10000u + bar.month * 100u + bar.day;
        bool hit = false;
        while (next < dates.size() && dates[next] <= day) {
            // An event of a day before the first bar marks nothing; one between two bars marks
            // the later bar.
            if (i > 0 && dates[next] > previous) hit = true;
            if (i == 0 && dates[next] == day) hit = true;
            ++next;
        }
        out[i] = hit ? 1 : 0;
        previous = day;
    }
}

}  // namespace

double RunCallback(const Program& p, const Instr& ins, const RunInput& in, const double* arg, double argScalar,
                   double* out) {
    CDataReadyBase* cb = in.cb;
    if (!cb) {
        if (out)
            for (int i = 0; i < in.n; ++i) out[i] = kNaN;
        return kNaN;
    }
    const uint8_t mkt = MarketByte(in);
    switch (ins.fn) {
    case K_SYSCOLOR: return cb->GetSysColor(ins.imm - 1);
    case K_DYNAINFO: {
        CALC_REPORTDATA q;
        std::memset(&q, 0, sizeof q);
        if (!cb->GetReportData(mkt, in.code, &q)) return kNaN;
        return QuoteField(q, static_cast<int>(ins.imm));
    }
    case K_FINANCE: {
        CALC_STOCKINFO s;
        std::memset(&s, 0, sizeof s);
        if (!cb->GetStockInfo(mkt, in.code, &s)) return kNaN;
        return Finite(s.value[ins.imm - 1]);
    }
    case K_INBLOCK: return ins.imm < p.texts.size() ? InBlock(in, p.texts[ins.imm]) : kNaN;
    case K_ISCODE: {
        if (ins.imm >= p.texts.size()) return kNaN;
        const int32_t r = cb->IsContract(mkt, in.code, p.texts[ins.imm].c_str());
        return r < 0 ? kNaN : (r ? 1 : 0);
    }
    case K_MARKETTYPE: return in.marketInfoOk ? in.marketType : kNaN;
    case K_MARKETID: {
        const int32_t r = cb->MarketIDConversion(mkt);
        return r <= 0 ? kNaN : r;
    }
    case K_MARKETSTATUS: return cb->GetMarketStatus(mkt);  // 2, 1, 0 or -1 are all answers
    case K_CATEGORY: {
        char name[21] = {};
        int32_t cat = 0;
        if (!cb->GetStkGruopName(mkt, in.code, name, &cat)) return kNaN;
        return cat;
    }
    case K_TOTALMINUTE: {
        const int32_t r = cb->GetTotalMinute(in.contractWord);
        return r <= 0 ? kNaN : r;
    }
    case K_CURRMINUTE: {
        const int32_t r = cb->GetCulMinute(in.contractWord);
        return r < 0 ? kNaN : r;
    }
    case K_CURRDATE:
    case K_CURRTIME: {
        uint64_t packed = 0;
        if (!cb->GetDataDate(mkt, &packed)) return kNaN;
        const uint32_t v = static_cast<uint32_t>(packed >> 32);  // minute 6, hour 5, day 5, month 4, year 12 bits
        const int minute = v & 0x3F, hour = (v >> 6) & 0x1F, day = (v >> 11) & 0x1F, month = (v >> 16) & 0xF;
        const int year = static_cast<int>(v >> 20);
        if (v == 0) return kNaN;
        return ins.fn == K_CURRDATE ? (year - 1900) * 10000.0 + month * 100 + day : hour * 10000.0 + minute * 100;
    }
    case K_TIMETOPOINT: {
        // Once per distinct argument.
        std::map<int32_t, double> seen;
        auto point = [&](double t) -> double {
            if (std::isnan(t)) return kNaN;
            const int32_t hhmm = static_cast<int32_t>(std::trunc(t));
            auto it = seen.find(hhmm);
            if (it != seen.end()) return it->second;
            const int32_t r = cb->TimeToPoint(in.contractWord, hhmm);
            const double v = r < 0 ? kNaN : r;
            seen.emplace(hhmm, v);
            return v;
        };
        if (!out) return point(argScalar);
        for (int i = 0; i < in.n; ++i) out[i] = point(arg ? arg[i] : argScalar);
        return kNaN;
    }
    case K_RISKFREE: {
        double v = 0;
        if (cb->QueryExtended(4, 0, reinterpret_cast<intptr_t>(&v), 0, 0, 0, 0, 0) != 1) return kNaN;
        return Finite(v);
    }
    case K_UNIT:
    case K_DAYSTOEXPIRE:
    case K_LASTTRADEDATE: {
        bool ok;
        const int32_t v = ins.fn == K_UNIT ? QueryInt(cb, 5, 0, in, &ok)
                                           : QueryInt(cb, 2, ins.fn == K_DAYSTOEXPIRE ? 1 : 2, in, &ok);
        return ok ? v : kNaN;
    }
    case K_DAYSLEFT:
    case K_EXPIREDATE:
        if (out) PerBarDates(in, ins.fn == K_DAYSLEFT ? 3 : 4, out);
        return kNaN;
    case K_ISEXRIGHT:
        if (out) ExRightsBars(in, out);
        return kNaN;
    case K_BONDINFO: {
        CALC_BONDINFO b;
        std::memset(&b, 0, sizeof b);
        if (cb->GetBondInfo(mkt, in.code, &b) != 1) return kNaN;
        return BondInfoField(b, static_cast<int>(ins.imm));
    }
    case K_BONDQ: return QueryNumber(in, 1, static_cast<int>(ins.imm));
    case K_OPTQ: return QueryNumber(in, 3, static_cast<int>(ins.imm));
    default: return kNaN;
    }
}

}  // namespace formula
