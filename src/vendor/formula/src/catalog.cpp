// The catalogue: numbering (built-ins, then deployment formulas, then user formulas), the
// records the charts read, groups, the FML files and the per-period parameter file.
#include "catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "plat/atomic_file.h"
#include "win/crt.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/text.h"

namespace formula {
namespace {

// Bytes 0x81 to 0xFE open a two-byte GBK character. The text loops here step over both bytes at
// once, because the second byte can lie in the range of ASCII letters and would otherwise be taken
// for one.
bool IsLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

// One built-in definition. params: "name,default,min,max,step,decimals" separated by ';'.
struct BuiltinDef {
    // loadBuiltins walks the numbers upward and takes a row only when its number is the one being
    // filled, so rows must be in ascending order. A row out of order would never match, and every
    // later slot would come out empty.
    int number;
    const char* name;
    const char* title;
    const char* shortText;
    int group;
    int placement;
    const char* params;
    const char* source;
    // Comma-separated horizontal levels, of which FillBuiltin reads at most four; an empty string
    // gives none.
    const char* dividers;
    // Added to QFCALC_FLAG_SYSTEM, which FillBuiltin sets for every row.
    uint8_t flags;
};

// ImportFml refuses to overwrite a formula that carries this flag, and loadFml carries it over
// when the user file overrides a built-in.
constexpr uint8_t kLocked = QFCALC_FLAG_LOCKED;

// To read a parameter text, take BOLL: "N,20,5,300,1,0" is parameter N with default 20, range 5 to
// 300, step 1 and no decimals, and "P,2,0.1,10,0.1,1" moves in steps of 0.1 with one decimal.
const BuiltinDef kBuiltins[] = {
    {1, "K", "K线", "KX", 1, 0, "", "DRAWKLINE(HIGH,OPEN,LOW,CLOSE);", "", kLocked},
    {2, "BAR", "美国线", "MGX", 1, 0, "", "DRAWOHLC(HIGH,OPEN,LOW,CLOSE);", "", kLocked},
    {3, "TWR", "宝塔线", "BTX", 1, 0, "", "DRAWTOWER(CLOSE);", "", kLocked},
    {4, "MA", "均线", "JX", 2, 2, "N1,5,1,1000,1,0;N2,10,1,1000,1,0;N3,20,1,1000,1,0;N4,60,1,1000,1,0",
     "MA_N1_:MA(CLOSE,N1);\r\nMA_N2_:MA(CLOSE,N2);\r\nMA_N3_:MA(CLOSE,N3);\r\nMA_N4_:MA(CLOSE,N4);", "", 0},
    {5, "EMA", "指数均线", "ZSJX", 2, 2, "N1,5,1,1000,1,0;N2,10,1,1000,1,0;N3,20,1,1000,1,0;N4,60,1,1000,1,0",
     "EMA_N1_:EMA(CLOSE,N1);\r\nEMA_N2_:EMA(CLOSE,N2);\r\nEMA_N3_:EMA(CLOSE,N3);\r\nEMA_N4_:EMA(CLOSE,N4);", "", 0},
    {6, "EXPMA", "指数平滑移动平均", "ZSPHYDPJ", 2, 2, "N1,12,1,1000,1,0;N2,50,1,1000,1,0",
     "EXP_N1_:EMA(CLOSE,N1);\r\nEXP_N2_:EMA(CLOSE,N2);", "", 0},
    {7, "BBI", "多空指标", "DKZB", 2, 2, "M1,3,1,1000,1,0;M2,6,1,1000,1,0;M3,12,1,1000,1,0;M4,24,1,1000,1,0",
     "BBI:(MA(CLOSE,M1)+MA(CLOSE,M2)+MA(CLOSE,M3)+MA(CLOSE,M4))/4;", "", 0},
    {8, "BOLL", "布林线", "BLX", 3, 2, "N,20,5,300,1,0;P,2,0.1,10,0.1,1",
     "MID:MA(CLOSE,N);\r\nUPPER:MID+P*STD(CLOSE,N);\r\nLOWER:MID-P*STD(CLOSE,N);", "", 0},
    {9, "ENE", "轨道线", "GDX", 3, 2, "N,10,1,100,1,0;M1,11,1,100,1,0;M2,9,1,100,1,0",
     "UPPER:(1+M1/100)*MA(CLOSE,N);\r\nLOWER:(1-M2/100)*MA(CLOSE,N);\r\nENE:(UPPER+LOWER)/2;", "", 0},
    {10, "SAR", "抛物线指标", "PWXZB", 4, 2, "N,10,1,100,1,0;S,2,1,100,1,0;M,20,1,100,1,0",
     "SAR:SAR(N,S,M),CIRCLEDOT;", "", 0},
    {11, "VOL", "成交量", "CJL", 5, 1, "M1,5,1,1000,1,0;M2,10,1,1000,1,0",
     "VOLUME:VOL,VOLSTICK,PRECISION0;\r\nMA_M1_:MA(VOL,M1),PRECISION0;\r\nMA_M2_:MA(VOL,M2),PRECISION0;", "", 0},
    {12, "AMOUNT", "成交额", "CJE", 5, 1, "M1,5,1,1000,1,0;M2,10,1,1000,1,0",
     "AMT:AMOUNT,VOLSTICK,PRECISION0;\r\nMA_M1_:MA(AMOUNT,M1),PRECISION0;\r\nMA_M2_:MA(AMOUNT,M2),PRECISION0;", "", 0},
    {13, "OBV", "能量潮", "NLC", 5, 1, "M,30,1,1000,1,0",
     "VA:=IF(CLOSE>REF(CLOSE,1),VOL,-VOL);\r\nOBV:SUM(IF(CLOSE=REF(CLOSE,1),0,VA),0),PRECISION0;\r\n"
     "MAOBV:MA(OBV,M),PRECISION0;", "", 0},
    {14, "VR", "成交量变异率", "CJLBYL", 5, 1, "N,26,1,1000,1,0;M,6,1,1000,1,0",
     "TH:=SUM(IF(CLOSE>REF(CLOSE,1),VOL,0),N);\r\nTL:=SUM(IF(CLOSE<REF(CLOSE,1),VOL,0),N);\r\n"
     "TQ:=SUM(IF(CLOSE=REF(CLOSE,1),VOL,0),N);\r\nVR:100*(TH*2+TQ)/(TL*2+TQ);\r\nMAVR:MA(VR,M);", "", 0},
    {15, "MACD", "平滑异同平均线", "PHYTPJX", 6, 1, "SHORT,12,2,200,1,0;LONG,26,2,200,1,0;MID,9,2,200,1,0",
     "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\nDEA:EMA(DIF,MID);\r\nMACD:(DIF-DEA)*2,COLORSTICK;", "0", 0},
    {16, "DMI", "趋向指标", "QXZB", 6, 1, "N,14,2,100,1,0;MM,6,2,100,1,0",
     "MTR:=SUM(MAX(MAX(HIGH-LOW,ABS(HIGH-REF(CLOSE,1))),ABS(REF(CLOSE,1)-LOW)),N);\r\n"
     "HD:=HIGH-REF(HIGH,1);\r\nLD:=REF(LOW,1)-LOW;\r\n"
     "DMP:=SUM(IF(HD>0 AND HD>LD,HD,0),N);\r\nDMM:=SUM(IF(LD>0 AND LD>HD,LD,0),N);\r\n"
     "PDI:DMP*100/MTR;\r\nMDI:DMM*100/MTR;\r\nADX:MA(ABS(MDI-PDI)/(MDI+PDI)*100,MM);\r\n"
     "ADXR:(ADX+REF(ADX,MM))/2;", "", 0},
    {17, "DMA", "平均差", "PJC", 6, 1, "N1,10,1,1000,1,0;N2,50,1,1000,1,0;M,10,1,1000,1,0",
     "DIF:MA(CLOSE,N1)-MA(CLOSE,N2);\r\nDIFMA:MA(DIF,M);", "0", 0},
    {18, "TRIX", "三重指数平滑均线", "SCZSPH", 6, 1, "N,12,1,1000,1,0;M,9,1,1000,1,0",
     "MTR:=EMA(EMA(EMA(CLOSE,N),N),N);\r\nTRIX:(MTR-REF(MTR,1))/REF(MTR,1)*100;\r\nMATRIX:MA(TRIX,M);", "0", 0},
    {19, "KDJ", "随机指标", "SJZB", 7, 1, "N,9,1,100,1,0;M1,3,2,30,1,0;M2,3,2,30,1,0",
     "RSV:=(CLOSE-LLV(LOW,N))/(HHV(HIGH,N)-LLV(LOW,N))*100;\r\nK:SMA(RSV,M1,1);\r\nD:SMA(K,M2,1);\r\n"
     "J:3*K-2*D;", "20,50,80", 0},
    {20, "RSI", "相对强弱指标", "XDQRZB", 7, 1, "N1,6,2,100,1,0;N2,12,2,100,1,0;N3,24,2,100,1,0",
     "LC:=REF(CLOSE,1);\r\nRSI_N1_:SMA(MAX(CLOSE-LC,0),N1,1)/SMA(ABS(CLOSE-LC),N1,1)*100;\r\n"
     "RSI_N2_:SMA(MAX(CLOSE-LC,0),N2,1)/SMA(ABS(CLOSE-LC),N2,1)*100;\r\n"
     "RSI_N3_:SMA(MAX(CLOSE-LC,0),N3,1)/SMA(ABS(CLOSE-LC),N3,1)*100;", "20,50,80", 0},
    {21, "WR", "威廉指标", "WLZB", 7, 1, "N,10,1,1000,1,0;N1,6,1,1000,1,0",
     "WR_N_:100*(HHV(HIGH,N)-CLOSE)/(HHV(HIGH,N)-LLV(LOW,N));\r\n"
     "WR_N1_:100*(HHV(HIGH,N1)-CLOSE)/(HHV(HIGH,N1)-LLV(LOW,N1));", "20,80", 0},
    {22, "BIAS", "乖离率", "GLL", 7, 1, "L1,6,1,1000,1,0;L2,12,1,1000,1,0;L3,24,1,1000,1,0",
     "BIAS_L1_:(CLOSE-MA(CLOSE,L1))/MA(CLOSE,L1)*100;\r\nBIAS_L2_:(CLOSE-MA(CLOSE,L2))/MA(CLOSE,L2)*100;\r\n"
     "BIAS_L3_:(CLOSE-MA(CLOSE,L3))/MA(CLOSE,L3)*100;", "0", 0},
    {23, "CCI", "商品路径指标", "SPLJZB", 7, 1, "N,14,2,100,1,0",
     "TYP:=(HIGH+LOW+CLOSE)/3;\r\nCCI:(TYP-MA(TYP,N))/(0.015*AVEDEV(TYP,N));", "-100,100", 0},
    {24, "ROC", "变动率指标", "BDLZB", 7, 1, "N,12,1,1000,1,0;M,6,1,1000,1,0",
     "ROC:100*(CLOSE-REF(CLOSE,N))/REF(CLOSE,N);\r\nMAROC:MA(ROC,M);", "0", 0},
    {25, "MTM", "动量线", "DLX", 7, 1, "N,12,1,1000,1,0;M,6,1,1000,1,0",
     "MTM:CLOSE-REF(CLOSE,N);\r\nMTMMA:MA(MTM,M);", "0", 0},
    {26, "PSY", "心理线", "XLX", 8, 1, "N,12,1,1000,1,0;M,6,1,1000,1,0",
     "PSY:COUNT(CLOSE>REF(CLOSE,1),N)/N*100;\r\nPSYMA:MA(PSY,M);", "25,50,75", 0},
    {27, "ASI", "振动升降指标", "ZDSJZB", 8, 1, "M1,26,1,1000,1,0;M2,10,1,1000,1,0",
     "LC:=REF(CLOSE,1);\r\nAA:=ABS(HIGH-LC);\r\nBB:=ABS(LOW-LC);\r\nCC:=ABS(HIGH-REF(LOW,1));\r\n"
     "DD:=ABS(LC-REF(OPEN,1));\r\n"
     "R:=IF(AA>BB AND AA>CC,AA+BB/2+DD/4,IF(BB>CC AND BB>AA,BB+AA/2+DD/4,CC+DD/4));\r\n"
     "X:=(CLOSE-LC+(CLOSE-OPEN)/2+LC-REF(OPEN,1));\r\nSI:=16*X/R*MAX(AA,BB);\r\nASI:SUM(SI,M1);\r\n"
     "ASIT:MA(ASI,M2);", "", 0},
    {28, "ARBR", "人气意愿指标", "RQYYZB", 8, 1, "N,26,1,1000,1,0",
     "AR:SUM(HIGH-OPEN,N)/SUM(OPEN-LOW,N)*100;\r\n"
     "BR:SUM(MAX(0,HIGH-REF(CLOSE,1)),N)/SUM(MAX(0,REF(CLOSE,1)-LOW),N)*100;", "100", 0},
    {29, "套利分析", "套利分析", "TLFX", 9, 0, "", "差价:CLOSE;\r\n比价:CLOSE;", "",
     QFCALC_FLAG_INTERNAL | kLocked},
    {30, "OX", "点数图", "DST", 1, 0, "BOX,1,0.1,10,0.1,1;REV,3,1,10,1,0", "DRAWOX(CLOSE,BOX,REV);", "", kLocked},
};
// Numbers 1 to 30 belong to the built-ins, so the first formula from a file gets 31. Raise this
// together with a new row: a row numbered above it is never loaded. A higher value also shifts the
// number of every formula loaded from the files.
constexpr int kBuiltinSlots = 30;

// These ids lie below kUserGroup and load with builtin set; RenameGroup and DeleteGroup test both
// before they touch a group.
const struct { int id; const char* caption; } kGroups[] = {
    {1, "图表型"}, {2, "均线型"}, {3, "路径型"}, {4, "停损型"}, {5, "成交量型"},
    {6, "趋势型"}, {7, "超买超卖型"}, {8, "能量型"}, {9, "其他"},
};
// The home of user formulas without a known group, created only when first needed. It is also the
// lowest id a formula file may define and the first one AddGroup tries.
constexpr int kUserGroup = 100;
constexpr int kOtherGroup = 9;

// Empty parts are kept, so "1,,2" gives three strings and an empty text gives one empty string.
// Callers that want no parts for an empty text test for it first.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t k = s.find(sep, start);
        out.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
        if (k == std::string::npos) break;
        start = k + 1;
    }
    return out;
}

// A carriage return is cut only at the end. loadParams splits its file at line feeds alone and
// relies on this to drop the other half of each line end.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// The whole trimmed text must be one finite number: " 12 " passes, while "12x", a blank, an
// infinity and a NaN fail. On failure *out keeps its old value.
bool ParseNumber(const std::string& text, double* out) {
    const std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (!end || *end != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "name,default,min,max,step,decimals" into a parameter record.
bool ParseParam(const std::string& text, QFCALC_PARAM* p) {
    const auto f = Split(text, ',');
    // Name, default, minimum and maximum are required. Step and decimals may be missing or blank
    // and then stay 1 and 0, but text there that is not a number refuses the whole parameter.
    if (f.size() < 4) return false;
    const std::string name = Trim(f[0]);
    if (name.empty() || name.size() > 15) return false;
    double def, lo, hi, step = 1, dec = 0;
    if (!ParseNumber(f[1], &def) || !ParseNumber(f[2], &lo) || !ParseNumber(f[3], &hi)) return false;
    if (f.size() > 4 && !Trim(f[4]).empty() && !ParseNumber(f[4], &step)) return false;
    if (f.size() > 5 && !Trim(f[5]).empty() && !ParseNumber(f[5], &dec)) return false;
    // The record is touched only after every field has parsed. Callers parse straight into the
    // next free entry and count it on success, so a refused text leaves nothing half written.
    std::memset(p, 0, sizeof *p);
    CopyField(p->name, sizeof p->name, name);
    p->type = 0;
    p->defaultValue = def;
    p->minValue = lo;
    p->maxValue = hi;
    p->step = step;
    // Clamped while still a double, because converting a negative or very large value to uint8_t
    // would not give a usable count; 12 becomes 10 and -1 becomes 0.
    p->decimals = static_cast<uint8_t>(std::clamp(dec, 0.0, 10.0));
    return true;
}

// "0-12,14,15" into the availability bytes; false for a malformed list.
bool ParsePeriods(const std::string& text, uint8_t avail[QFCALC_PERIOD_CODES]) {
    // In these bytes 2 switches a period off and 0 switches it on. All start off and the list
    // turns some on, so a PERIODS key with a blank value leaves the formula with no period at all.
    std::fill(avail, avail + QFCALC_PERIOD_CODES, uint8_t{2});
    const std::string t = Trim(text);
    if (t.empty()) return true;
    for (const std::string& part : Split(t, ',')) {
        const std::string p = Trim(part);
        const size_t dash = p.find('-');
        char* end;
        const long a = std::strtol(p.c_str(), &end, 10);
        long b = a;
        if (dash != std::string::npos) {
            // For "0-12" the first number must stop exactly at the dash before the second is read.
            // "-3" fails here, since strtol takes the dash as a sign and ends beyond it.
            if (end != p.c_str() + dash) return false;
            b = std::strtol(p.c_str() + dash + 1, &end, 10);
        }
        if (*end != 0 || a < 0 || b < a || b > 19) return false;
        for (long c = a; c <= b; ++c) avail[c] = 0;
    }
    // Period 13 and those from 16 up stay off even when the list names them, to agree with
    // DefaultAvailability. "0-19" therefore switches on 0 to 12, 14 and 15 only.
    avail[13] = 2;
    for (int c = 16; c < QFCALC_PERIOD_CODES; ++c) avail[c] = 2;
    return true;
}

// What a formula gets when its record has no PERIODS key: periods 0 to 12, 14 and 15 are on.
void DefaultAvailability(uint8_t avail[QFCALC_PERIOD_CODES]) {
    for (int c = 0; c < QFCALC_PERIOD_CODES; ++c) avail[c] = (c == 13 || c >= 16) ? 2 : 0;
}

// Parts that are not numbers are skipped and values beyond max are dropped, neither being an
// error. "20,x,80" stores 20 and 80 and returns 2, so the result always fits the caller's array.
int ParseDoubles(const std::string& text, double* out, int max) {
    int n = 0;
    const std::string t = Trim(text);
    if (t.empty()) return 0;
    for (const std::string& part : Split(t, ',')) {
        double v;
        if (n < max && ParseNumber(part, &v)) out[n++] = v;
    }
    return n;
}

// Upper-case ASCII letters and digits of text, at most 8.
std::string ShortFromName(const std::string& name) {
    // Other characters are left out: "Ma_5" gives "MA5", and a name made only of Chinese
    // characters gives an empty text.
    std::string s;
    for (size_t i = 0; i < name.size() && s.size() < 8; ++i) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (IsLead(b)) {
            ++i;
            continue;
        }
        if (b >= 'a' && b <= 'z') s += static_cast<char>(b - 32);
        else if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) s += static_cast<char>(b);
    }
    return s;
}

// Marks every period of every parameter as following the default. It reads params and paramCount,
// so it must run after they are filled, and it wipes any value the user set for a single period.
// Entries past paramCount get 0.
void ResetPeriodTable(QFCALC_INDEXINFO& info) {
    std::memset(info.periodTable, 0, sizeof info.periodTable);
    for (int p = 0; p < QFCALC_MAX_PARAMS; ++p) {
        for (int c = 0; c < QFCALC_PERIOD_CODES; ++c) {
            QFCALC_PARAMVALUE& e = info.periodTable[p][c];
            e.code = static_cast<uint8_t>(c);
            e.useDefault = 1;
            e.value = p < info.paramCount ? info.params[p].defaultValue : 0.0;
        }
    }
}

// exists tells a missing file from an empty one, as both return an empty string. The loaders treat
// a missing file as normal and an empty formula file as damaged.
std::string ReadWholeFile(const std::string& dosPath, bool* exists) {
    std::string data;
    *exists = false;
    FILE* f = win::dos_fopen(dosPath.c_str(), "rb");
    if (!f) return data;
    *exists = true;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
    std::fclose(f);
    return data;
}

// fmt must hold one %s and then one %d. Text beyond 511 bytes is cut.
void Debug(const char* fmt, const std::string& a, int line) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a.c_str(), line);
    win::OutputDebugStringA(buf);
}

// A key outside this list is not an error: ParseFmlText puts it in the record's unknown list,
// which writeFmlRecord stores with the slot.
const char* const kKnownKeys[] = {"NAME", "TITLE", "SHORT", "GROUP", "PLACEMENT", "FLAGS", "PERIODS",
                                  "PARAM", "DIVIDERS", "LABELS", "SOURCE", "NOTE"};

}  // namespace

// Allows 1 to 15 bytes of ASCII letters, digits, underscores and two-byte characters, so at most
// seven Chinese characters. numberOf and the fixed name fields count on this limit. It does not
// test whether the name is taken; callers ask numberOf for that.
bool ValidFormulaName(const std::string& name) {
    if (name.empty() || name.size() > 15) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (IsLead(b)) {
            // A lead byte in the last position is half a character, left by a cut in the wrong
            // place.
            if (i + 1 >= name.size()) return false;
            const uint8_t t = static_cast<uint8_t>(name[i + 1]);
            if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
            ++i;
            continue;
        }
        if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_'))
            return false;
    }
    return true;
}

void CopyField(char* field, size_t size, const std::string& text) {
    // The whole field is cleared first, so no tail of a longer old text stays behind the new one
    // and the result always ends in a zero byte.
    std::memset(field, 0, size);
    size_t n = 0;
    while (n < text.size()) {
        const size_t w = IsLead(static_cast<uint8_t>(text[n])) && n + 1 < text.size() ? 2 : 1;
        // Stops before a character that would not fit whole. In a 16-byte field with 14 bytes
        // used, a two-byte character would need byte 15, which is kept for the terminator, so the
        // text ends at 14 bytes.
        if (n + w > size - 1) break;
        n += w;
    }
    std::memcpy(field, text.data(), n);
}

Catalog& Catalog::Get() {
    static Catalog catalog;
    return catalog;
}

// Destroys every slot, so any record address handed out before goes stale. Init calls it only on
// the first start-up, before there are records to hold.
void Catalog::Reset() {
    slots_.clear();
    groups_.clear();
    initialized_ = false;
    barLimit_ = 15000;
    barCapacity_ = 15000;
    allowSysEdit_ = false;
    apiLevel_ = 2;
    cfgDir_.clear();
    userDir_.clear();
}

Slot& Catalog::addSlot() {
    // Each slot is allocated on its own, so the list can grow without moving the records already
    // handed out.
    slots_.push_back(std::make_unique<Slot>());
    Slot& s = *slots_.back();
    std::memset(&s.info, 0, sizeof s.info);
    s.info.version = 1;
    s.info.type = 1;
    // The number is the position plus one, and slot() depends on that. For this reason slots are
    // never erased from the middle: a deleted formula keeps its place and is only marked.
    s.info.number = static_cast<uint16_t>(slots_.size());
    s.info.periodTableOffset = QFCALC_PERIOD_TABLE_OFFSET;
    s.info.lineCount = 1;
    DefaultAvailability(s.info.availability);
    return s;
}

// Gives null for numbers out of range and for deleted or empty slots. Since numberOf answers 0 for
// an unknown name, slot(numberOf(name)) is null as well and needs no test in between.
Slot* Catalog::slot(int no) {
    if (no < 1 || no > count()) return nullptr;
    Slot* s = slots_[static_cast<size_t>(no - 1)].get();
    return (s->deleted || s->empty) ? nullptr : s;
}

int Catalog::numberOf(const char* name) const {
    if (!name) return 0;
    // The 17th byte stays zero, so the key is terminated even when strncpy fills all 16. A longer
    // name keeps 16 bytes and so cannot equal a stored name, which has at most 15.
    char key[17] = {};
    std::strncpy(key, name, 16);
    for (const auto& s : slots_) {
        if (s->deleted || s->empty) continue;
        if (win::gbk_stricmp(s->info.name, key) == 0) return s->info.number;
    }
    return 0;
}

// The pointer leads into groups_ and goes stale once a group is added or removed or a snapshot is
// restored.
Group* Catalog::group(int id) {
    for (Group& g : groups_)
        if (g.id == id) return &g;
    return nullptr;
}

// A group is listed only if at least one live formula in it passes qfi_listable; the break keeps
// it from being added once per formula. The pointers last only until groups_ changes.
std::vector<const Group*> Catalog::listedGroups() const {
    std::vector<const Group*> out;
    for (const Group& g : groups_) {
        for (const auto& s : slots_) {
            if (s->deleted || s->empty || s->info.group != g.id || !qfi_listable(&s->info)) continue;
            out.push_back(&g);
            break;
        }
    }
    std::sort(out.begin(), out.end(), [](const Group* a, const Group* b) { return a->id < b->id; });
    return out;
}

// Rebuilds everything in the slot that follows from its source and parameters: program, diagnosis,
// result flags, contracts and line names. It neither saves nor compiles the formulas that refer to
// this one; callers use FormulaChanged for that.
void Catalog::CompileSlot(Slot& s) {
    std::vector<CompileParam> params;
    for (int p = 0; p < s.info.paramCount; ++p) {
        CompileParam cp;
        cp.name = s.info.params[p].name;
        cp.defaultValue = s.info.params[p].defaultValue;
        cp.minValue = s.info.params[p].minValue;
        cp.maxValue = s.info.params[p].maxValue;
        params.push_back(cp);
    }
    CompileResult r = Compile(s.source, params, [this](const std::string& name) { return referenceTarget(name); },
                              s.info.name);
    s.diag = r.diag;
    // These three flags are results of compiling, so the old ones go first. Otherwise a repaired
    // formula would still count as broken. Flags such as hidden, system or locked are left alone.
    s.info.flags &= static_cast<uint8_t>(~(QFCALC_FLAG_BROKEN | QFCALC_FLAG_FUTURE | QFCALC_FLAG_FOREIGN));
    if (!r.program) {
        // A failed compile drops the program but leaves the line names and line count of the last
        // good one, with a count of at least 1.
        s.program.reset();
        s.info.flags |= QFCALC_FLAG_BROKEN;
        if (s.info.lineCount < 1) s.info.lineCount = 1;
    } else {
        s.program = r.program;
        s.info.flags |= r.program->flags;
        // The contracts it reads, resolved by the first calculation (market 0xFFFF until then).
        std::memset(s.info.contracts, 0, sizeof s.info.contracts);
        // At most 16 contracts fit the record; the program's own list may be longer.
        s.info.contractCount = static_cast<uint8_t>(std::min<size_t>(r.program->foreignCodes.size(), 16));
        for (size_t k = 0; k < s.info.contractCount; ++k) {
            s.info.contracts[k].market = 0xFFFF;
            CopyField(s.info.contracts[k].code, sizeof s.info.contracts[k].code, r.program->foreignCodes[k]);
        }
        s.info.lineCount = static_cast<uint8_t>(r.program->outputs.size());
        std::memset(s.info.lineNames, 0, sizeof s.info.lineNames);
        for (size_t k = 0; k < r.program->outputs.size(); ++k)
            CopyField(s.info.lineNames[k], 16, r.program->outputs[k].name);
    }
    // Goes up after a failure as well as a success, so it counts compile attempts. changeParam
    // raises it too when a parameter value changes.
    ++s.info.generation;
}

// Gives the compiler what it needs to know of another formula: its source, parameters and state.
// An unknown or deleted name comes back with nothing filled in.
ReferenceTarget Catalog::referenceTarget(const std::string& name) {
    ReferenceTarget t;
    Slot* s = slot(numberOf(name.c_str()));
    if (!s) return t;
    t.found = true;
    t.hidden = (s->info.flags & QFCALC_FLAG_HIDDEN) != 0;
    t.broken = (s->info.flags & QFCALC_FLAG_BROKEN) != 0 && s->info.generation > 0;
    t.number = s->info.number;
    t.source = s->source;
    for (int p = 0; p < s->info.paramCount; ++p) {
        CompileParam cp;
        cp.name = s->info.params[p].name;
        cp.defaultValue = s->info.params[p].defaultValue;
        cp.minValue = s->info.params[p].minValue;
        cp.maxValue = s->info.params[p].maxValue;
        t.params.push_back(cp);
    }
    return t;
}

// Works through a list of names still to be followed. If B uses A and C uses B, a change to A
// compiles B, puts B on the list and then compiles C. The changed formula itself is not compiled
// here, so the caller must have done that, or marked it deleted, beforehand.
void Catalog::FormulaChanged(Slot& changed) {
    // Every formula that references the changed one, directly or through others, compiles
    // again; one that was refused for a missing target may compile now.
    std::set<Slot*> done{&changed};
    // Names are folded because they are compared byte for byte with the reference names kept in
    // the programs.
    std::vector<std::string> names{FoldFormulaName(std::string(changed.info.name, strnlen(changed.info.name, sizeof changed.info.name)))};
    while (!names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        for (auto& up : slots_) {
            Slot& s = *up;
            // A formula is compiled at most once per call, which also ends the loop when formulas
            // refer to each other in a circle.
            if (s.deleted || s.empty || done.count(&s)) continue;
            bool uses = false;
            if (s.program) {
                for (const std::string& r : s.program->references) uses |= r == name;
            } else {
                // Without a program there is no list of references to search, so any formula
                // broken by a bad reference is tried again, whichever name it was missing.
                uses = (s.info.flags & QFCALC_FLAG_BROKEN) && s.diag.code == E_BAD_REFERENCE;
            }
            if (!uses) continue;
            done.insert(&s);
            CompileSlot(s);
            names.push_back(FoldFormulaName(std::string(s.info.name, strnlen(s.info.name, sizeof s.info.name))));
        }
    }
}

ReferenceResolver Catalog::Resolver() {
    return [this](const std::string& name) { return referenceTarget(name); };
}

std::vector<const Group*> Catalog::allGroups() const {
    std::vector<const Group*> out;
    for (const Group& g : groups_) out.push_back(&g);
    std::sort(out.begin(), out.end(), [](const Group* a, const Group* b) { return a->id < b->id; });
    return out;
}

// Creates (no is 0) or edits a formula in this order: fill the record, compare, compile, save,
// then update the dependents. A source that does not compile is still saved, with the broken flag
// set, so true means stored and not necessarily runnable.
bool Catalog::ApplyEdit(int no, const FormulaEdit& e, int* number, bool* changed, std::string* error) {
    *changed = false;
    Slot* s = no ? slot(no) : nullptr;
    if (no && !s) {
        if (error) *error = "公式不存在";
        return false;
    }
    if (!s) {
        if (!ValidFormulaName(e.name) || numberOf(e.name.c_str())) {
            if (error) *error = "公式名称 " + e.name + " 不合法或已被使用";
            return false;
        }
        if (!group(kUserGroup)) groups_.push_back(Group{kUserGroup, "用户指标", false});
        s = &addSlot();
        CopyField(s->info.name, sizeof s->info.name, e.name);
        *changed = true;
    }
    // The record as file text, taken before the edit. Comparing it with the text afterwards shows
    // whether anything that gets saved has changed.
    const std::string before = FormatFmlRecord(*s);
    const Slot saved = *s;
    QFCALC_INDEXINFO& r = s->info;
    CopyField(r.title, sizeof r.title, e.title);
    CopyField(r.shortText, sizeof r.shortText, ShortFromName(e.shortText.empty() ? e.name : e.shortText));
    // An id that names no group falls back to the user group, so a formula is not filed under a
    // group nobody can list.
    r.group = static_cast<uint16_t>(group(e.group) ? e.group : kUserGroup);
    r.placement = static_cast<uint16_t>(std::clamp(e.placement, 0, 2));
    if (e.hidden) r.flags |= QFCALC_FLAG_HIDDEN;
    else r.flags &= static_cast<uint8_t>(~QFCALC_FLAG_HIDDEN);
    // The per-period table is indexed by parameter position. If the count, the names or their
    // order change, its values would land on the wrong parameter, so it is reset; otherwise the
    // user's values survive the edit.
    bool sameParams = static_cast<int>(e.params.size()) == r.paramCount;
    for (size_t p = 0; sameParams && p < e.params.size(); ++p)
        sameParams = std::strncmp(e.params[p].name, r.params[p].name, sizeof r.params[p].name) == 0;
    r.paramCount = static_cast<uint8_t>(std::min<size_t>(e.params.size(), QFCALC_MAX_PARAMS));
    std::memset(r.params, 0, sizeof r.params);
    for (int p = 0; p < r.paramCount; ++p) r.params[p] = e.params[static_cast<size_t>(p)];
    if (!sameParams) ResetPeriodTable(r);
    // Only periods 0 to 15 can be chosen; 13 stays off whatever the edit says, and the codes above
    // keep the setting they have.
    for (int c = 0; c < 16; ++c) r.availability[c] = (c == 13 || !e.periods[c]) ? 2 : 0;
    r.dividerCount = static_cast<uint8_t>(std::min<size_t>(e.dividers.size(), 4));
    for (int k = 0; k < r.dividerCount; ++k) r.dividers[k] = e.dividers[static_cast<size_t>(k)];
    r.labelCount = static_cast<uint8_t>(std::min<size_t>(e.labels.size(), 11));
    for (int k = 0; k < r.labelCount; ++k) r.labels[k] = e.labels[static_cast<size_t>(k)];
    s->source = e.source;
    s->note = e.note;
    if (r.flags & QFCALC_FLAG_SYSTEM) r.flags |= QFCALC_FLAG_MODIFIED;  // kept as an override in the user file
    if (FormatFmlRecord(*s) != before) *changed = true;
    // An edit that alters nothing neither compiles nor writes the file. A new formula never leaves
    // here, as changed was set when its slot was added.
    if (!*changed) {
        *number = r.number;
        return true;
    }
    CompileSlot(*s);
    if (!SaveUserFormulas(error)) {
        if (no) {
            *s = saved;  // the old record and program, as the file still holds them
        } else {
            // The new slot cannot be taken out without breaking the numbering, so it stays as a
            // deleted one and its number is used up.
            s->deleted = true;
        }
        *changed = false;
        return false;
    }
    // Dependents are compiled only after the file was written, so a failed save leaves them
    // untouched.
    FormulaChanged(*s);
    *number = r.number;
    return true;
}

// Changes the formula in memory only and writes no file. The new source stays in place even when
// it does not compile; the result tells whether it did.
bool Catalog::EditSource(int no, const std::string& source) {
    Slot* s = slot(no);
    if (!s) return false;
    s->source = source;
    CompileSlot(*s);
    FormulaChanged(*s);
    return s->program != nullptr;
}

// Changes memory only; PersistHidden is the variant that also saves. Formulas referring to this
// one compile again because referenceTarget reports the hidden flag to the compiler.
bool Catalog::SetHidden(int no, bool hidden) {
    Slot* s = slot(no);
    if (!s) return false;
    if (hidden) s->info.flags |= QFCALC_FLAG_HIDDEN;
    else s->info.flags &= static_cast<uint8_t>(~QFCALC_FLAG_HIDDEN);
    FormulaChanged(*s);
    return true;
}

// Changes memory only, while DeleteFormula also writes the file. The mark is set before
// FormulaChanged, so the name no longer resolves when the dependents compile.
bool Catalog::Delete(int no) {
    Slot* s = slot(no);
    if (!s || (s->info.flags & QFCALC_FLAG_SYSTEM)) return false;  // built-ins are hidden, never deleted
    s->deleted = true;  // the number is never given out again in this run
    FormulaChanged(*s);
    return true;
}

// Expects a cleared record: parameters are appended from the current paramCount. loadBuiltins
// passes a fresh slot, and RestoreSystem clears the record first.
static void FillBuiltin(Catalog& cat, Slot& s, const BuiltinDef& def) {
    QFCALC_INDEXINFO& info = s.info;
    CopyField(info.name, sizeof info.name, def.name);
    CopyField(info.shortText, sizeof info.shortText, def.shortText);
    CopyField(info.title, sizeof info.title, def.title);
    info.group = static_cast<uint16_t>(def.group);
    info.placement = static_cast<uint16_t>(def.placement);
    info.flags = static_cast<uint8_t>(QFCALC_FLAG_SYSTEM | def.flags);
    // Split turns an empty text into one empty part, so formulas without parameters are kept away
    // from it.
    if (*def.params) {
        for (const std::string& p : Split(def.params, ';'))
            if (info.paramCount < QFCALC_MAX_PARAMS && ParseParam(p, &info.params[info.paramCount]))
                ++info.paramCount;
    }
    double d[4];
    info.dividerCount = static_cast<uint8_t>(ParseDoubles(def.dividers, d, 4));
    for (int k = 0; k < info.dividerCount; ++k) info.dividers[k] = d[k];
    ResetPeriodTable(info);
    s.source = def.source;
    cat.CompileSlot(s);
}

void Catalog::loadBuiltins() {
    for (const auto& g : kGroups) groups_.push_back(Group{g.id, g.caption, true});
    int next = 0;
    for (int no = 1; no <= kBuiltinSlots; ++no) {
        Slot& s = addSlot();
        const BuiltinDef* def = nullptr;
        // The row pointer moves only on a match. A number missing from the table leaves it waiting
        // for its own turn, and the slot is marked empty so that later numbers do not slide down.
        if (next < static_cast<int>(std::size(kBuiltins)) && kBuiltins[next].number == no) def = &kBuiltins[next++];
        if (!def) {
            s.empty = true;
            continue;
        }
        FillBuiltin(*this, s, *def);
        s.info.generation = 1;
    }
}

// Returns true when the text is damaged, but reads on past the damage and collects what it can.
// loadFml then keeps the sound records, while ImportFml turns the whole file down.
bool ParseFmlText(const std::string& data, std::vector<FmlRecord>* records,
                  std::vector<std::pair<int, std::string>>* fileGroups, int* damagedLine) {
    std::vector<std::string> lines;
    {
        size_t start = 0;
        // Line ends may be LF or CR LF. A line feed at the very end of the file adds no extra
        // empty line.
        while (start < data.size()) {
            size_t e = data.find('\n', start);
            if (e == std::string::npos) e = data.size();
            std::string l = data.substr(start, e - start);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(std::move(l));
            start = e + 1;
        }
    }
    bool damaged = false;
    *damagedLine = 0;
    // Only the first damaged line is kept for the message, since later ones are often its
    // consequence.
    auto markDamaged = [&](int line) {
        if (!damaged) *damagedLine = line;
        damaged = true;
    };
    if (lines.empty() || Trim(lines[0]) != "FML 1") markDamaged(1);

    enum { None, Groups, Formula } section = None;
    for (size_t k = lines.empty() ? 0 : 1; k < lines.size(); ++k) {
        const std::string& raw = lines[k];
        const int lineNo = static_cast<int>(k) + 1;
        if (raw.empty() || raw[0] == ';') continue;
        if (raw[0] == '[') {
            const std::string name = Trim(raw);
            if (name == "[GROUP]") {
                section = Groups;
            } else if (name == "[FORMULA]") {
                section = Formula;
                records->emplace_back();
                // A positive line is where the record starts. Damage inside the record replaces it
                // with the negated number of the bad line, for example -12, and CheckFmlRecord
                // refuses any record with a negative one.
                records->back().line = lineNo;
            } else {
                // Lines below an unknown heading belong to no section, so each of them counts as
                // damage until the next known heading.
                section = None;
                markDamaged(lineNo);
            }
            continue;
        }
        const size_t eq = raw.find('=');
        if (section == None || eq == std::string::npos) {
            markDamaged(lineNo);
            if (section == Formula && !records->empty()) records->back().line = -lineNo;  // a damaged record
            continue;
        }
        std::string key = Trim(raw.substr(0, eq));
        for (char& ch : key)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        // Cut at the first equals sign and not trimmed, so a value may itself contain equals signs
        // or leading blanks.
        std::string value = raw.substr(eq + 1);
        if (section == Groups) {
            char* end;
            const long id = std::strtol(key.c_str(), &end, 10);
            // Ids below 100 are kept for the built-in groups, so a file cannot define or rename
            // one of those.
            if (*end != 0 || id < 100 || id > 999) {
                markDamaged(lineNo);
                continue;
            }
            fileGroups->emplace_back(static_cast<int>(id), Trim(value));
            continue;
        }
        FmlRecord& rec = records->back();
        // With nothing after the equals sign the text follows on its own lines up to ".END". With
        // a value on the same line the key is read like any other, as one line.
        if ((key == "SOURCE" || key == "NOTE") && Trim(value).empty()) {
            std::string text;
            bool ended = false;
            size_t j = k + 1;
            for (; j < lines.size(); ++j) {
                const std::string& l = lines[j];
                if (l == ".END") {
                    ended = true;
                    break;
                }
                if (j > k + 1) text += "\r\n";
                // A text line that starts with two dots loses one. A source line that really reads
                // ".END" therefore stands in the file as "..END" and does not close the block.
                text += (l.size() >= 2 && l[0] == '.' && l[1] == '.') ? l.substr(1) : l;
            }
            // Without ".END" the block has swallowed the rest of the file, so the record is marked
            // damaged and reading stops.
            if (!ended) {
                markDamaged(lineNo);
                rec.line = -lineNo;
                k = lines.size();
                break;
            }
            rec.keys[key] = text;
            // Jumps to the ".END" line, and the loop's own step then moves past it.
            k = j;
            continue;
        }
        if (key == "PARAM") {
            // PARAM may occur many times, and its order in the file becomes the parameter order.
            // Other known keys hold one value, the last one read.
            rec.params.push_back(value);
            continue;
        }
        bool known = false;
        for (const char* kk : kKnownKeys) known |= key == kk;
        if (known) rec.keys[key] = value;
        else rec.unknown.emplace_back(Trim(raw.substr(0, eq)), value);
    }
    return damaged;
}

// Fills in only the parameters and the period availability; writeFmlRecord takes these two from
// info and the rest from rec. One malformed parameter, or more than QFCALC_MAX_PARAMS of them,
// refuses the whole record.
bool CheckFmlRecord(FmlRecord& rec, QFCALC_INDEXINFO* info) {
    const std::string name = FmlRecordName(rec);
    if (rec.line < 0 || !ValidFormulaName(name) || !rec.keys.count("SOURCE")) return false;
    std::memset(info, 0, sizeof *info);
    for (const std::string& p : rec.params) {
        if (info->paramCount >= QFCALC_MAX_PARAMS || !ParseParam(p, &info->params[info->paramCount])) return false;
        ++info->paramCount;
    }
    if (rec.keys.count("PERIODS")) return ParsePeriods(rec.keys["PERIODS"], info->availability);
    DefaultAvailability(info->availability);
    return true;
}

// Empty when the record has no NAME, which ValidFormulaName then rejects.
std::string FmlRecordName(const FmlRecord& rec) {
    auto it = rec.keys.find("NAME");
    return Trim(it == rec.keys.end() ? std::string() : it->second);
}

// Writes a checked record into a new or existing slot in place, so its address stays the same. rec
// must have passed CheckFmlRecord, and info must be what that call filled in.
void Catalog::writeFmlRecord(Slot* s, FmlRecord& rec, const QFCALC_INDEXINFO& info, uint8_t flags, bool system) {
    const std::string name = FmlRecordName(rec);
    QFCALC_INDEXINFO& r = s->info;
    // Number, generation and line count must outlive the clearing below. The number ties the
    // record to its position, and the generation has to keep rising across an overwrite instead of
    // starting again.
    const uint16_t number = r.number;
    const uint32_t generation = r.generation;
    const uint8_t lineCount = r.lineCount;
    std::memset(&r, 0, sizeof r);
    r.version = 1;
    r.type = 1;
    r.number = number;
    r.generation = generation;
    r.lineCount = lineCount ? lineCount : 1;
    r.periodTableOffset = QFCALC_PERIOD_TABLE_OFFSET;
    CopyField(r.name, sizeof r.name, name);
    CopyField(r.title, sizeof r.title, rec.keys.count("TITLE") ? rec.keys["TITLE"] : std::string());
    std::string shortText = rec.keys.count("SHORT") ? Trim(rec.keys["SHORT"]) : std::string();
    shortText = ShortFromName(shortText.empty() ? name : shortText);
    CopyField(r.shortText, sizeof r.shortText, shortText);
    double v;
    // Without a known group: deployment formulas go to 其他, user formulas to 用户指标.
    int groupId = system ? kOtherGroup : kUserGroup;
    // The group counts only if it already exists, so callers add the groups of the file before its
    // records.
    if (rec.keys.count("GROUP") && ParseNumber(rec.keys["GROUP"], &v) && group(static_cast<int>(v)))
        groupId = static_cast<int>(v);
    if (!group(groupId)) {
        if (!group(kUserGroup)) groups_.push_back(Group{kUserGroup, "用户指标", false});
    }
    r.group = static_cast<uint16_t>(groupId);
    r.placement = 1;
    if (rec.keys.count("PLACEMENT") && ParseNumber(rec.keys["PLACEMENT"], &v) && v >= 0 && v <= 2)
        r.placement = static_cast<uint16_t>(v);
    // Of the FLAGS value only the hidden bit is taken. A file cannot declare its own formula
    // system or locked; those flags come from the caller.
    if (rec.keys.count("FLAGS") && ParseNumber(rec.keys["FLAGS"], &v) && (static_cast<int>(v) & QFCALC_FLAG_HIDDEN))
        flags |= QFCALC_FLAG_HIDDEN;
    r.flags = flags;
    r.paramCount = info.paramCount;
    std::memcpy(r.params, info.params, sizeof r.params);
    std::memcpy(r.availability, info.availability, sizeof r.availability);
    // Sized for the labels, up to 11; the dividers use the same array first and need only four
    // places.
    double d[11];
    r.dividerCount = static_cast<uint8_t>(ParseDoubles(rec.keys.count("DIVIDERS") ? rec.keys["DIVIDERS"] : "", d, 4));
    for (int k = 0; k < r.dividerCount; ++k) r.dividers[k] = d[k];
    r.labelCount = static_cast<uint8_t>(ParseDoubles(rec.keys.count("LABELS") ? rec.keys["LABELS"] : "", d, 11));
    for (int k = 0; k < r.labelCount; ++k) r.labels[k] = d[k];
    // Drops all per-period values, which is why loadParams has to run after the formula files.
    ResetPeriodTable(r);
    s->source = rec.keys["SOURCE"];
    s->note = rec.keys.count("NOTE") ? rec.keys["NOTE"] : std::string();
    s->unknownKeys = rec.unknown;
    CompileSlot(*s);
}

// Called for the deployment file first and the user file second, because the user file may
// override formulas that are already there. A missing file is no error.
void Catalog::loadFml(const std::string& path, bool system) {
    bool exists;
    const std::string data = ReadWholeFile(path, &exists);
    if (!exists) return;
    std::vector<FmlRecord> records;
    std::vector<std::pair<int, std::string>> fileGroups;
    int damagedLine = 0;
    bool damaged = ParseFmlText(data, &records, &fileGroups, &damagedLine);
    auto markDamaged = [&](int line) {
        if (!damaged) damagedLine = line;
        damaged = true;
    };

    for (const auto& g : fileGroups) {
        // A group id that already exists keeps its present caption, so the first file to define it
        // wins.
        if (!group(g.first)) groups_.push_back(Group{g.first, g.second, false});
    }

    for (FmlRecord& rec : records) {
        const std::string name = FmlRecordName(rec);
        QFCALC_INDEXINFO info{};
        // One damaged record costs only itself; the records around it still load.
        if (!CheckFmlRecord(rec, &info)) {
            const int line = rec.line < 0 ? -rec.line : rec.line;
            markDamaged(line);
            Debug("formula file %s: the formula record at line %d is damaged and was skipped\r\n", path, line);
            continue;
        }
        // The target slot: a new number, or the system formula this one overrides.
        const int existing = numberOf(name.c_str());
        Slot* s = nullptr;
        uint8_t flags = 0;
        if (existing) {
            Slot* e = slot(existing);
            // The deployment file may only add names. The user file may also replace a system
            // formula, but just once, since the first override sets the modified flag. A second
            // record of the same name is skipped in either file.
            if (system || !(e->info.flags & QFCALC_FLAG_SYSTEM) || (e->info.flags & QFCALC_FLAG_MODIFIED)) {
                Debug("formula file %s at line %d: the name is already in the catalogue; skipped\r\n",
                      path + " (" + name + ")", rec.line);
                continue;
            }
            s = e;
            // The override keeps its built-in's locked and internal flags, so replacing the text
            // does not lift those limits.
            flags = static_cast<uint8_t>(QFCALC_FLAG_SYSTEM | QFCALC_FLAG_MODIFIED |
                                         (e->info.flags & (QFCALC_FLAG_LOCKED | QFCALC_FLAG_INTERNAL)));
        } else {
            s = &addSlot();
            flags = system ? QFCALC_FLAG_SYSTEM : 0;
        }
        writeFmlRecord(s, rec, info, flags, system);
    }

    if (damaged) {
        const std::string bad = path + ".bad";
        // FALSE lets the copy replace an earlier .bad file, so the latest damaged text is the one
        // that is kept.
        win::CopyFileA(path.c_str(), bad.c_str(), win::FALSE);
        Debug("formula file %s is damaged (first at line %d); a copy was kept as .bad\r\n", path, damagedLine);
    }
}

void Catalog::loadParams() {
    bool exists;
    const std::string data = ReadWholeFile(userDir_ + "formulaparams.ini", &exists);
    if (!exists) return;
    // section -> key -> value, the first of duplicates wins (as the profile functions read it)
    Slot* current = nullptr;
    std::set<std::string> seenSections;
    size_t start = 0;
    while (start < data.size()) {
        size_t e = data.find('\n', start);
        if (e == std::string::npos) e = data.size();
        std::string line = Trim(data.substr(start, e - start));
        start = e + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            std::string folded = name;
            for (char& ch : folded)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
            current = nullptr;
            // A section that appears twice is read only the first time, and the lines of the
            // second are passed over because no formula is current.
            if (!seenSections.insert(folded).second) continue;
            // Null for a formula no longer in the catalogue, whose lines are then ignored.
            current = slot(numberOf(name.c_str()));
            continue;
        }
        if (!current) continue;
        const size_t eq = line.find('=');
        const size_t at = line.find('@');
        // A line reads name@period=value: "N@5=30" sets parameter N to 30 for period 5. The @ has
        // to stand before the equals sign.
        if (eq == std::string::npos || at == std::string::npos || at > eq) continue;
        const std::string pname = Trim(line.substr(0, at));
        char* end;
        const std::string codeText = Trim(line.substr(at + 1, eq - at - 1));
        const long code = std::strtol(codeText.c_str(), &end, 10);
        double value;
        // Period codes run from 0 to 15. A line with a bad code or value is dropped without
        // touching the others.
        if (codeText.empty() || *end != 0 || code < 0 || code > 15 || !ParseNumber(line.substr(eq + 1), &value))
            continue;
        QFCALC_INDEXINFO& info = current->info;
        for (int p = 0; p < info.paramCount; ++p) {
            if (win::gbk_stricmp(info.params[p].name, pname.c_str()) != 0) continue;
            QFCALC_PARAMVALUE& entry = info.periodTable[p][code];
            if (entry.useDefault) {  // the first key wins
                entry.useDefault = 0;
                entry.value = value;
            }
            break;
        }
    }
}

bool Catalog::writeParams(const Slot& s, std::string* error) {
    if (userDir_.empty()) return true;  // started without a user folder: the values live in memory only
    const std::string path = userDir_ + "formulaparams.ini";
    // The section's lines, replaced whole (written through a temporary file).
    std::string lines;
    const QFCALC_INDEXINFO& info = s.info;
    for (int p = 0; p < info.paramCount; ++p) {
        for (int c = 0; c < 16; ++c) {
            const QFCALC_PARAMVALUE& e = info.periodTable[p][c];
            // Only values that differ from "use the default" are written, so a later change of the
            // default reaches all other periods after a restart.
            if (e.useDefault) continue;
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s@%d=%.10g", info.params[p].name, c, static_cast<double>(e.value));
            lines += buf;
            // The profile call expects each line to end in a zero byte and the whole list in one
            // more, which is added after the loops.
            lines += '\0';
        }
    }
    lines += '\0';
    // A length of 1 is just the closing zero, so no value was set. Passing null then removes the
    // section instead of leaving an empty one.
    const win::BOOL ok = lines.size() > 1 ? win::WritePrivateProfileSectionA(info.name, lines.data(), path.c_str())
                                     : win::WritePrivateProfileSectionA(info.name, nullptr, path.c_str());
    if (!ok) {
        if (error) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "写入 formulaparams.ini 失败（%lu）", static_cast<unsigned long>(win::GetLastError()));
            *error = buf;
        }
        return false;
    }
    return true;
}

// period -1 stands for all periods from 0 to 15. False can mean a refusal, a failed write or
// simply that nothing changed; in the last case no error text is set.
bool Catalog::changeParam(int no, int p, int period, bool useDefault, double value, std::string* error) {
    Slot* s = slot(no);
    if (!s || p < 0 || p >= s->info.paramCount || period < -1 || period > 15 || !std::isfinite(value)) {
        if (error) *error = "参数不存在";
        return false;
    }
    const QFCALC_INDEXINFO saved = s->info;
    // The default is stored in the entry as well as flagged, so a reader of the table finds the
    // right number either way.
    if (useDefault) value = s->info.params[p].defaultValue;
    bool changed = false;
    for (int c = period < 0 ? 0 : period; c <= (period < 0 ? 15 : period); ++c) {
        QFCALC_PARAMVALUE& e = s->info.periodTable[p][c];
        // Counts as a change when an entry switches between default and own value, or when an own
        // value gets a different number.
        if ((e.useDefault != 0) != useDefault || (!useDefault && e.value != value)) changed = true;
        e.useDefault = useDefault ? 1 : 0;
        e.value = value;
    }
    if (!changed) return false;
    if (!writeParams(*s, error)) {
        // Memory goes back to what the file still holds, so the two do not drift apart.
        std::memcpy(s->info.periodTable, saved.periodTable, sizeof saved.periodTable);
        return false;
    }
    ++s->info.generation;
    return true;
}

bool Catalog::SetParamValue(int no, int p, int period, double value, std::string* error) {
    return changeParam(no, p, period, false, value, error);
}

bool Catalog::RestoreParamDefault(int no, int p, int period, std::string* error) {
    return changeParam(no, p, period, true, 0.0, error);
}

// Adds a formula in memory without saving it and returns its number, or 0 when the name or any
// parameter is refused. The checks come before addSlot, so a refusal uses up no number. A source
// that does not compile still gets a number.
int Catalog::AddUserFormula(const std::string& name, const std::string& source, const std::string& params,
                            int placement) {
    if (!ValidFormulaName(name) || numberOf(name.c_str())) return 0;
    QFCALC_PARAM ps[QFCALC_MAX_PARAMS];
    int count = 0;
    if (!params.empty()) {
        for (const std::string& p : Split(params, ';')) {
            if (count >= QFCALC_MAX_PARAMS || !ParseParam(p, &ps[count])) return 0;
            ++count;
        }
    }
    if (!group(kUserGroup)) groups_.push_back(Group{kUserGroup, "用户指标", false});
    Slot& s = addSlot();
    QFCALC_INDEXINFO& r = s.info;
    CopyField(r.name, sizeof r.name, name);
    CopyField(r.shortText, sizeof r.shortText, ShortFromName(name));
    r.group = kUserGroup;
    r.placement = static_cast<uint16_t>(std::clamp(placement, 0, 2));
    r.paramCount = static_cast<uint8_t>(count);
    std::memcpy(r.params, ps, sizeof(QFCALC_PARAM) * static_cast<size_t>(count));
    ResetPeriodTable(r);
    s.source = source;
    CompileSlot(s);
    FormulaChanged(s);
    return r.number;
}

bool Catalog::Init(int barLimit, const char* cfgDir, const char* userDir, int allowSysEdit, int apiLevel) {
    // A limit below 1 makes the result false, but the catalogue still loads, with 15000 bars.
    const bool ok = barLimit >= 1;
    // The charts keep record addresses for the whole run: a second start-up changes nothing.
    if (initialized_) return ok;
    Reset();
    barLimit_ = ok ? barLimit : 15000;
    // The capacity never falls below 15000: a limit of 5000 gives a capacity of 15000, and 20000
    // gives 20000.
    barCapacity_ = std::max(barLimit_, 15000);
    allowSysEdit_ = allowSysEdit != 0;
    (void)apiLevel;  // level 2 is the only one; every other value is served as level 2
    apiLevel_ = 2;
    cfgDir_ = cfgDir ? cfgDir : "";
    userDir_ = userDir ? userDir : "";
    // Paths are built by plain joining later, so a folder needs its closing slash. An empty folder
    // stays empty, which switches off its files.
    auto withSlash = [](std::string& d) {
        if (!d.empty() && d.back() != '\\' && d.back() != '/') d += '\\';
    };
    withSlash(cfgDir_);
    withSlash(userDir_);
    // The order fixes the numbers and the overrides: built-ins, then deployment formulas, then
    // user formulas, and the parameter values last because they attach to finished slots.
    loadBuiltins();
    if (!cfgDir_.empty()) loadFml(cfgDir_ + "sysformulas.fml", true);
    if (!userDir_.empty()) {
        loadFml(userDir_ + "userformulas.fml", false);
        loadParams();
    }
    initialized_ = true;
    return ok;
}

// ---------------------------------------------------------------- the manager's operations

Catalog::Snapshot Catalog::snapshot() const {
    Snapshot snap;
    // Whole slots are copied, programs included, so going back needs no compiling.
    for (const auto& up : slots_) snap.slots.push_back(*up);
    snap.groups = groups_;
    return snap;
}

void Catalog::restore(const Snapshot& snap) {
    slots_.resize(snap.slots.size());  // slots added since are dropped; their numbers were never shown
    // Copies into the existing slot objects instead of replacing them, so the record addresses
    // held by the charts stay valid.
    for (size_t k = 0; k < snap.slots.size(); ++k) *slots_[k] = snap.slots[k];
    groups_ = snap.groups;
}

// The operations below share one pattern: take a snapshot, change memory, call this, and let the
// dependents compile only when it returns true. After false, memory is as it was before the
// operation.
bool Catalog::saveOrRestore(const Snapshot& snap, std::string* error) {
    if (SaveUserFormulas(error)) return true;
    restore(snap);
    return false;
}

// Tries _1 to _999 and returns the first free name, or an empty string when all are taken. "MACD"
// gives "MACD_1", or "MACD_2" if that exists.
std::string Catalog::FreeCopyName(const std::string& base) const {
    for (int k = 1; k < 1000; ++k) {
        const std::string suffix = "_" + std::to_string(k);
        // Cut the base on a character boundary so the name keeps to 15 bytes.
        std::string b;
        for (size_t i = 0; i < base.size();) {
            const size_t n = (IsLead(static_cast<uint8_t>(base[i])) && i + 1 < base.size()) ? 2 : 1;
            // The suffix counts toward the 15 bytes: with "_1" up to 13 bytes of the base remain,
            // with "_10" up to 12. A two-byte character that would pass the limit is left out
            // whole.
            if (b.size() + n + suffix.size() > 15) break;
            b.append(base, i, n);
            i += n;
        }
        const std::string name = b + suffix;
        if (ValidFormulaName(name) && !numberOf(name.c_str())) return name;
    }
    return std::string();
}

bool Catalog::PersistHidden(int no, bool hidden, std::string* error) {
    Slot* s = slot(no);
    if (!s) {
        if (error) *error = "公式不存在";
        return false;
    }
    // Nothing to do counts as success, and the file is not written.
    if (((s->info.flags & QFCALC_FLAG_HIDDEN) != 0) == hidden) return true;
    // Taken before SetHidden, because that already compiles the dependents; a failed save brings
    // them back too.
    const Snapshot snap = snapshot();
    SetHidden(no, hidden);
    // A system formula's hidden flag is kept as its override in the user file.
    if (s->info.flags & QFCALC_FLAG_SYSTEM) s->info.flags |= QFCALC_FLAG_MODIFIED;
    if (!saveOrRestore(snap, error)) return false;
    FormulaChanged(*slot(no));
    return true;
}

bool Catalog::DeleteFormula(int no, std::string* error) {
    Slot* s = slot(no);
    if (!s || (s->info.flags & QFCALC_FLAG_SYSTEM)) {
        if (error) *error = s ? "系统公式不能删除" : "公式不存在";
        return false;
    }
    const Snapshot snap = snapshot();
    s->deleted = true;
    if (!saveOrRestore(snap, error)) return false;
    // Goes to slots_ directly, as slot(no) returns null for a formula that is now deleted.
    FormulaChanged(*slots_[static_cast<size_t>(no - 1)]);
    return true;
}

int Catalog::CopyFormula(int no, std::string* error) {
    Slot* from = slot(no);
    if (!from || (from->info.flags & QFCALC_FLAG_INTERNAL)) {
        if (error) *error = "公式不存在";
        return 0;
    }
    const std::string name = FreeCopyName(from->info.name);
    if (name.empty()) {
        if (error) *error = "找不到可用的公式名称";
        return 0;
    }
    const Snapshot snap = snapshot();
    // A copy by value, so nothing below depends on the source slot any more.
    const Slot copy = *from;
    if (!group(copy.info.group) && !group(kUserGroup)) groups_.push_back(Group{kUserGroup, "用户指标", false});
    Slot& s = addSlot();
    const uint16_t number = s.info.number;
    s.info = copy.info;
    // The assignment above also copied the source's number, so the slot's own is put back. The
    // generation starts from 0 for the new formula.
    s.info.number = number;
    s.info.generation = 0;
    // Only the hidden flag is carried over. The copy of a system or locked formula is thus an
    // ordinary user formula that can be edited and deleted.
    s.info.flags &= static_cast<uint8_t>(QFCALC_FLAG_HIDDEN);
    if (!group(s.info.group)) s.info.group = kUserGroup;
    CopyField(s.info.name, sizeof s.info.name, name);
    s.source = copy.source;
    s.note = copy.note;
    s.unknownKeys = copy.unknownKeys;
    CompileSlot(s);
    if (!saveOrRestore(snap, error)) return 0;
    // Formulas that were refused because this name did not exist can compile now.
    FormulaChanged(*slots_.back());
    return number;
}

// Puts a modified system formula back: a built-in from the table, any other from the deployment
// file. Its number and record address stay the same, and per-period values return to the defaults.
bool Catalog::RestoreSystem(int no, std::string* error) {
    Slot* s = slot(no);
    if (!s || !(s->info.flags & QFCALC_FLAG_SYSTEM) || !(s->info.flags & QFCALC_FLAG_MODIFIED)) {
        if (error) *error = "这个公式不是修改过的系统公式";
        return false;
    }
    const Snapshot snap = snapshot();
    const std::string name = s->info.name;
    const uint16_t number = s->info.number;
    const uint32_t generation = s->info.generation;
    const uint8_t lineCount = s->info.lineCount;
    const BuiltinDef* def = nullptr;
    for (const BuiltinDef& d : kBuiltins)
        if (d.number == no) def = &d;
    if (def) {
        // FillBuiltin appends parameters to what it finds, so the record must be empty apart from
        // the fields saved above.
        std::memset(&s->info, 0, sizeof s->info);
        s->info.version = 1;
        s->info.type = 1;
        s->info.number = number;
        s->info.generation = generation;
        s->info.lineCount = lineCount;
        s->info.periodTableOffset = QFCALC_PERIOD_TABLE_OFFSET;
        DefaultAvailability(s->info.availability);
        s->note.clear();
        s->unknownKeys.clear();
        FillBuiltin(*this, *s, *def);
    } else {
        // A deployment formula: its record as the deployment file holds it.
        bool exists = false;
        const std::string data = cfgDir_.empty() ? std::string() : ReadWholeFile(cfgDir_ + "sysformulas.fml", &exists);
        std::vector<FmlRecord> records;
        std::vector<std::pair<int, std::string>> fileGroups;
        int damagedLine = 0;
        if (exists) ParseFmlText(data, &records, &fileGroups, &damagedLine);
        FmlRecord* found = nullptr;
        QFCALC_INDEXINFO info{};
        // Takes the first sound record of that name, as loadFml would. If there is none, the
        // function leaves before anything was changed, so no restore is needed.
        for (FmlRecord& rec : records)
            if (!found && win::gbk_stricmp(FmlRecordName(rec).c_str(), name.c_str()) == 0 && CheckFmlRecord(rec, &info))
                found = &rec;
        if (!found) {
            if (error) *error = "找不到 " + name + " 的系统原文";
            return false;
        }
        // The modified flag is left out, so the formula counts as unchanged again and may be
        // overridden anew. The hidden flag then comes from the deployment record.
        writeFmlRecord(s, *found, info, static_cast<uint8_t>(s->info.flags & (QFCALC_FLAG_SYSTEM | QFCALC_FLAG_LOCKED |
                                                                               QFCALC_FLAG_INTERNAL)),
                       true);
    }
    if (!saveOrRestore(snap, error)) return false;
    FormulaChanged(*slot(no));
    return true;
}

int Catalog::AddGroup(const std::string& caption, std::string* error) {
    const std::string c = Trim(caption);
    if (c.empty() || c.size() > 30) {
        if (error) *error = "分组名称应为 1 到 30 个字节";
        return 0;
    }
    // Captions are compared byte for byte after trimming, so two that differ only in case are
    // different groups.
    for (const Group& g : groups_)
        if (g.caption == c) {
            if (error) *error = "已有分组 " + c;
            return 0;
        }
    // Takes the lowest free id from 100 to 999, so the id of a deleted group can be given out
    // again, unlike a formula number.
    int id = kUserGroup;
    while (id <= 999 && group(id)) ++id;
    if (id > 999) {
        if (error) *error = "分组已满";
        return 0;
    }
    const Snapshot snap = snapshot();
    groups_.push_back(Group{id, c, false});
    if (!saveOrRestore(snap, error)) return 0;
    return id;
}

bool Catalog::RenameGroup(int id, const std::string& caption, std::string* error) {
    Group* g = group(id);
    const std::string c = Trim(caption);
    if (!g || g->builtin || id < kUserGroup) {
        if (error) *error = "系统分组不能改名";
        return false;
    }
    if (c.empty() || c.size() > 30) {
        if (error) *error = "分组名称应为 1 到 30 个字节";
        return false;
    }
    const Snapshot snap = snapshot();
    g->caption = c;
    return saveOrRestore(snap, error);
}

// Removes only user groups without live formulas; deleted ones do not count. If the standard user
// group is removed, the functions that need it create it again.
bool Catalog::DeleteGroup(int id, std::string* error) {
    Group* g = group(id);
    if (!g || g->builtin || id < kUserGroup) {
        if (error) *error = "系统分组不能删除";
        return false;
    }
    for (const auto& up : slots_)
        if (!up->deleted && !up->empty && up->info.group == id) {
            if (error) *error = "分组中还有公式，不能删除";
            return false;
        }
    const Snapshot snap = snapshot();
    for (auto it = groups_.begin(); it != groups_.end(); ++it)
        if (it->id == id) {
            groups_.erase(it);
            break;
        }
    return saveOrRestore(snap, error);
}

// Numbers that are unknown, deleted or internal are passed over without an error, so the file may
// hold fewer formulas than were asked for.
bool Catalog::ExportFml(const std::vector<int>& nos, const std::string& path, std::string* error) {
    std::string body;
    std::vector<int> groupIds;
    for (int no : nos) {
        const Slot* s = slot(no);
        if (!s || (s->info.flags & QFCALC_FLAG_INTERNAL)) continue;
        body += FormatFmlRecord(*s);
        // Only groups from 100 up are written with their captions, each once. The built-in groups
        // are present in every catalogue, so their id in the record is enough.
        if (s->info.group >= kUserGroup &&
            std::find(groupIds.begin(), groupIds.end(), s->info.group) == groupIds.end())
            groupIds.push_back(s->info.group);
    }
    std::string out = "FML 1\r\n[GROUP]\r\n";
    std::sort(groupIds.begin(), groupIds.end());
    for (int id : groupIds)
        if (const Group* g = group(id)) out += std::to_string(id) + "=" + g->caption + "\r\n";
    out += body;
    // The complete text is handed over in one atomic write, so a failure does not leave half a
    // file under that name.
    if (!plat::AtomicWriteFile(path.c_str(), out)) {
        if (error) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "写入文件失败（%lu）", static_cast<unsigned long>(win::GetLastError()));
            *error = buf;
        }
        return false;
    }
    return true;
}

// All or nothing as far as faults go: the whole file is read and every record checked before the
// first slot changes, and a failed save brings back the snapshot. Skipped and refused names are
// not faults and are only reported in result.
bool Catalog::ImportFml(const std::string& path, const ClashChooser& ask, ImportResult* result, std::string* error) {
    *result = ImportResult{};
    bool exists = false;
    // A formula file is text of a few hundred kilobytes at most; anything far larger is not one.
    constexpr size_t kImportLimit = 8u << 20;
    FILE* f = win::dos_fopen(path.c_str(), "rb");
    std::string data;
    if (f) {
        exists = true;
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() <= kImportLimit) data.append(buf, got);
        std::fclose(f);
    }
    if (!exists) {
        if (error) *error = "打不开文件 " + path;
        return false;
    }
    if (data.size() > kImportLimit) {
        if (error) *error = path + " 太大，不是公式文件";
        return false;
    }
    std::vector<FmlRecord> records;
    std::vector<std::pair<int, std::string>> fileGroups;
    int damagedLine = 0;
    if (ParseFmlText(data, &records, &fileGroups, &damagedLine)) {
        if (error) *error = path + " 不是公式文件或已损坏（第 " + std::to_string(damagedLine) + " 行），没有导入任何公式";
        return false;
    }
    // Runs parallel to records: infos[k] holds the parsed parameters and periods of records[k]
    // until the second loop writes them.
    std::vector<QFCALC_INDEXINFO> infos(records.size());
    for (size_t k = 0; k < records.size(); ++k)
        if (!CheckFmlRecord(records[k], &infos[k])) {
            if (error)
                *error = path + " 第 " + std::to_string(std::abs(records[k].line)) + " 行的公式已损坏，没有导入任何公式";
            return false;
        }
    if (records.empty()) {
        if (error) *error = path + " 中没有公式";
        return false;
    }
    const Snapshot snap = snapshot();
    for (const auto& g : fileGroups)
        if (!group(g.first)) groups_.push_back(Group{g.first, g.second, false});
    std::vector<int> changed;
    for (size_t k = 0; k < records.size(); ++k) {
        FmlRecord& rec = records[k];
        const std::string name = FmlRecordName(rec);
        // Looked up afresh for each record, so a name that occurs twice in the file meets the
        // first one as a clash.
        const int existing = numberOf(name.c_str());
        Slot* target = nullptr;
        uint8_t flags = 0;
        if (existing) {
            Slot* e = slot(existing);
            const bool system = (e->info.flags & QFCALC_FLAG_SYSTEM) != 0;
            // With no one to ask, an existing formula is left as it is.
            const Clash choice = ask ? ask(name, system) : Clash::Skip;
            if (choice == Clash::Skip) {
                ++result->skipped;
                continue;
            }
            if (choice == Clash::Overwrite) {
                // Overwriting a system formula also needs the permission given to Init. Such a
                // refusal counts as skipped and is listed by name as well, so the caller can tell
                // it from the user's own choice.
                if ((e->info.flags & (QFCALC_FLAG_LOCKED | QFCALC_FLAG_INTERNAL)) || (system && !allowSysEdit_)) {
                    ++result->skipped;
                    result->refused.push_back(name);
                    continue;
                }
                target = e;
                flags = system ? static_cast<uint8_t>(QFCALC_FLAG_SYSTEM | QFCALC_FLAG_MODIFIED) : 0;
            } else {
                const std::string renamed = FreeCopyName(name);
                if (renamed.empty()) {
                    ++result->skipped;
                    continue;
                }
                // The new name goes into the record because writeFmlRecord takes the name from
                // there.
                rec.keys["NAME"] = renamed;
            }
        }
        if (!target) target = &addSlot();
        writeFmlRecord(target, rec, infos[k], flags, false);
        changed.push_back(target->info.number);
    }
    if (changed.empty()) return true;  // everything skipped: nothing to write
    if (!saveOrRestore(snap, error)) return false;
    // Runs once all records are in place, so imported formulas that refer to each other resolve
    // whatever their order in the file.
    for (int no : changed)
        if (Slot* s = slot(no)) FormulaChanged(*s);
    result->changed = changed;
    return true;
}

}  // namespace formula
