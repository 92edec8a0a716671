// The engine's functions: catalogue access, calculation objects, output objects.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "catalog.h"
#include "compiler.h"
#include "formula/formula.h"
#include "pool.h"
#include "vm.h"

// Bars fetched once for a calculation object, and the handles given them by _QFCalc_ShareInput.
struct QFCalcInput {
    formula::Lease bars;
    int count = 0;
    bool shared = false;  // more than one handle: the price columns are kept with the bars
    formula::PriceColumns columns;
};

struct QFCalcObject {
    uint32_t magic = 0x51464331;  // "QFC1"
    uint16_t contractWord = 0;
    std::string code;
    int period = 0;
    CDataReadyBase* cb = nullptr;
    int marketType = 0;
    bool marketInfoOk = false;
    std::string marketName;
    int priceDecimals = 2;
    std::shared_ptr<QFCalcInput> input;  // null without input
    bool hasInput = false;
    std::string lastError;
};

namespace {

using formula::Catalog;

std::string& GlobalError() {
    static std::string text;
    return text;
}

void SetError(QFCalcHandle h, const std::string& text) {
    if (h) h->lastError = text;
    GlobalError() = text;
}

// The output object: a hidden header, then 16 records.
struct OutBlock {
    uint32_t magic;
    uint32_t reserved;
    formula::BufferPool::Buffer arena;  // every array of the last calculation
    QFCALC_OUTLINE records[QFCALC_MAX_LINES];
};
constexpr uint32_t kOutMagic = 0x51464f31;  // "QFO1"

OutBlock* BlockOf(QFCALC_OUTLINE* records) {
    if (!records) return nullptr;
    auto* b = reinterpret_cast<OutBlock*>(reinterpret_cast<char*>(records) - offsetof(OutBlock, records));
    return b->magic == kOutMagic ? b : nullptr;
}

// Releases every text value and the arena; the records become zero.
void ReleaseOutput(OutBlock* b) {
    for (QFCALC_OUTLINE& r : b->records) {
        const int n = r.count;
        for (int j = 0; j <= r.extraCount && j < 4 && r.values; ++j) {
            if (r.valueKind[j] != 2 && r.valueKind[j] != 3) continue;  // only text arrays hold texts
            _qfvariant* arr = j == 0 ? r.values : r.extra + static_cast<ptrdiff_t>(j - 1) * n;
            for (int i = 0; i < n; ++i)
                if (arr[i].type == _qfvariant::Text) {
                    qfv_release(arr[i].text());
                    arr[i].rawSetEmpty();
                }
        }
    }
    if (b->arena.data) formula::BufferPool::Get().give(b->arena, b->arena.bytes);
    b->arena = {};
    std::memset(b->records, 0, sizeof b->records);
}

void SetValue(_qfvariant& v, double x, bool asInt) {
    if (!std::isfinite(x)) {
        v.rawSetEmpty();
    } else if (asInt) {
        const double t = std::trunc(x);
        if (t < -2147483648.0 || t > 2147483647.0) v.rawSetEmpty();
        else v.rawSetInt(static_cast<int32_t>(t));
    } else {
        v.rawSetDouble(x);
    }
}

// A text known only now: false when the callback cannot give it (the values stay empty).
bool ResolveText(int8_t word, const std::string& text, const QFCalcObject* h, std::string* out) {
    if (word == formula::TW_NONE) {
        *out = text;
        return true;
    }
    CDataReadyBase* cb = h->cb;
    const uint8_t mkt = static_cast<uint8_t>(h->contractWord & 0xFF);
    char buf[21] = {};
    switch (word) {
    case formula::TW_CODE: *out = h->code; return true;
    case formula::TW_MARKETNAME:
        *out = h->marketName;
        return h->marketInfoOk;
    case formula::TW_STKNAME:
    case formula::TW_NAMEOF:
        if (!cb->GetName(word == formula::TW_NAMEOF ? 255 : mkt, word == formula::TW_NAMEOF ? text.c_str() : h->code.c_str(),
                         buf))
            return false;
        *out = std::string(buf, strnlen(buf, sizeof buf));
        return true;
    case formula::TW_CATEGORYNAME: {
        int32_t cat = 0;
        if (!cb->GetStkGruopName(mkt, h->code.c_str(), buf, &cat)) return false;
        *out = std::string(buf, strnlen(buf, sizeof buf));
        return true;
    }
    default: return false;
    }
}

// Writes the program's outputs into the records.
// Doubles into the 9-byte value slots: a finite value as Double and its 8 bytes, any other as
// an empty slot of zeros.
void PackDoublesPlain(const double* src, unsigned char* dst, int n) {
    for (int i = 0; i < n; ++i, dst += 9) {
        const double v = src[i];
        if (std::isfinite(v)) {
            dst[0] = _qfvariant::Double;
            std::memcpy(dst + 1, &v, 8);
        } else {
            std::memset(dst, 0, 9);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, eight values (72 bytes) a turn with AVX-512: one byte permutation puts each
// value's 8 bytes after its type byte (the first 64 bytes: seven slots and the eighth's type
// byte), the slots of values that are not finite masked to zero; the eighth value's bytes
// follow as one 8-byte store.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi,bmi2"))) void PackDoublesWide(const double* src,
                                                                                            unsigned char* dst, int n) {
    alignas(64) uint8_t pick[64];
    for (int j = 0; j < 64; ++j) pick[j] = static_cast<uint8_t>(j % 9 == 0 ? 0 : j / 9 * 8 + j % 9 - 1);
    const __m512i index = _mm512_load_si512(pick);
    const __m512i type = _mm512_set1_epi8(static_cast<char>(_qfvariant::Double));
    constexpr uint64_t kTypeBytes = 0x8040201008040201ull;  // bytes 0, 9, ..., 63
    int i = 0;
    for (; i + 8 <= n; i += 8, dst += 72) {
        const __m512d v = _mm512_loadu_pd(src + i);
        // Not NaN (quiet 0x01, signalling 0x80) and not infinite (0x08, 0x10).
        const unsigned finite = static_cast<uint8_t>(~_mm512_fpclass_pd_mask(v, 0x99));
        // Value k's bit spread over its slot's bytes 9k ... 9k + 8 (the fields do not overlap).
        const uint64_t keep = _pdep_u64(finite, kTypeBytes) * 0x1FFull;
        __m512i bytes = _mm512_maskz_permutexvar_epi8(keep & ~kTypeBytes, index, _mm512_castpd_si512(v));
        bytes = _mm512_mask_mov_epi8(bytes, keep & kTypeBytes, type);
        _mm512_storeu_si512(dst, bytes);
        uint64_t last = 0;
        if (finite & 0x80) std::memcpy(&last, src + i + 7, 8);
        std::memcpy(dst + 64, &last, 8);
    }
    PackDoublesPlain(src + i, dst, n - i);
}

bool PackWide() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                       __builtin_cpu_supports("avx512bw") &&
                                                       __builtin_cpu_supports("avx512dq") &&
                                                       __builtin_cpu_supports("avx512vbmi") &&
                                                       __builtin_cpu_supports("bmi2"));
    return has;
}

// The same with AVX2, eight values a turn as nine 8-byte words: word k holds the last k bytes
// of value k - 1, the type byte of value k and its first 7 - k bytes (shifts of 64 give zero);
// the ninth word is the eighth value. A value that is not finite is zero, its type too.
__attribute__((target("avx2"))) void PackDoublesAvx2(const double* src, unsigned char* dst, int n) {
    const __m256i exponent = _mm256_set1_epi64x(0x7ff0000000000000ll);
    const __m256i type = _mm256_set1_epi64x(_qfvariant::Double);
    const __m256i ones = _mm256_set1_epi64x(-1);
    const __m256i prevShiftLo = _mm256_setr_epi64x(64, 56, 48, 40), prevShiftHi = _mm256_setr_epi64x(32, 24, 16, 8);
    const __m256i typeShiftLo = _mm256_setr_epi64x(0, 8, 16, 24), typeShiftHi = _mm256_setr_epi64x(32, 40, 48, 56);
    const __m256i ownShiftLo = _mm256_setr_epi64x(8, 16, 24, 32), ownShiftHi = _mm256_setr_epi64x(40, 48, 56, 64);
    int i = 0;
    for (; i + 8 <= n; i += 8, dst += 72) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 4));
        // All exponent bits set: infinite or NaN.
        const __m256i keepA = _mm256_xor_si256(_mm256_cmpeq_epi64(_mm256_and_si256(a, exponent), exponent), ones);
        const __m256i keepB = _mm256_xor_si256(_mm256_cmpeq_epi64(_mm256_and_si256(b, exponent), exponent), ones);
        a = _mm256_and_si256(a, keepA);
        b = _mm256_and_si256(b, keepB);
        // Value k - 1 beside value k: [0, a0, a1, a2] and [a3, b0, b1, b2].
        const __m256i prevA = _mm256_blend_epi32(_mm256_permute4x64_epi64(a, 0x90), _mm256_setzero_si256(), 0x03);
        const __m256i prevB =
            _mm256_blend_epi32(_mm256_permute4x64_epi64(b, 0x90), _mm256_permute4x64_epi64(a, 0xff), 0x03);
        const __m256i wordsA =
            _mm256_or_si256(_mm256_or_si256(_mm256_srlv_epi64(prevA, prevShiftLo),
                                            _mm256_sllv_epi64(_mm256_and_si256(keepA, type), typeShiftLo)),
                            _mm256_sllv_epi64(a, ownShiftLo));
        const __m256i wordsB =
            _mm256_or_si256(_mm256_or_si256(_mm256_srlv_epi64(prevB, prevShiftHi),
                                            _mm256_sllv_epi64(_mm256_and_si256(keepB, type), typeShiftHi)),
                            _mm256_sllv_epi64(b, ownShiftHi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), wordsA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), wordsB);
        const uint64_t last = static_cast<uint64_t>(_mm256_extract_epi64(b, 3));
        std::memcpy(dst + 64, &last, 8);
    }
    PackDoublesPlain(src + i, dst, n - i);
}
#endif

void PackDoubles(const double* src, unsigned char* dst, int n) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (PackWide()) return PackDoublesWide(src, dst, n);
    if (formula::HasAvx2()) return PackDoublesAvx2(src, dst, n);
#endif
    PackDoublesPlain(src, dst, n);
}

void WriteOutputs(const formula::Program& p, const formula::RunFrame& frame, int n, int decimalsAuto,
                  const QFCalcObject* h, OutBlock* b) {
    CDataReadyBase* cb = h->cb;
    size_t elements = 0;
    for (const auto& o : p.outputs) elements += static_cast<size_t>(1 + o.extraCount) * static_cast<size_t>(n);
    b->arena = formula::BufferPool::Get().take(elements * sizeof(_qfvariant) + 1, false);
    auto* arena = reinterpret_cast<_qfvariant*>(b->arena.data);
    size_t used = 0;
    for (size_t k = 0; k < p.outputs.size(); ++k) {
        const formula::OutputSpec& o = p.outputs[k];
        QFCALC_OUTLINE& r = b->records[k];
        r.lineIndex = static_cast<int32_t>(k);
        formula::CopyField(r.name, sizeof r.name, o.name);
        r.style = o.style;
        r.color = o.color;
        if (o.sysColor >= 0 && cb) r.color = static_cast<int32_t>(cb->GetSysColor(static_cast<uint32_t>(o.sysColor)));
        r.width = o.width;
        r.hAlign = o.hAlign;
        r.vAlign = o.vAlign;
        r.fontSize = o.fontSize;
        r.decimals = static_cast<uint8_t>(o.decimals != 255 ? o.decimals : decimalsAuto);
        r.count = n;
        r.extraCount = o.extraCount;
        _qfvariant* base = arena + used;
        used += static_cast<size_t>(1 + o.extraCount) * static_cast<size_t>(n);
        r.values = base;
        r.extra = o.extraCount ? base + n : nullptr;
        for (int j = 0; j <= o.extraCount; ++j) {
            _qfvariant* arr = base + static_cast<ptrdiff_t>(j) * n;
            const formula::OutArray& a = o.arrays[j];
            if (j == 0 && o.isText) {
                r.valueKind[0] = 2;
                std::string value;
                if (!ResolveText(o.textWord, o.text, h, &value)) {
                    for (int i = 0; i < n; ++i) arr[i].rawSetEmpty();
                    continue;
                }
                char* text = n > 0 ? qfv_text_new(value.data(), value.size()) : nullptr;
                for (int i = 0; i < n; ++i) {
                    if (i) qfv_addref(text);
                    arr[i].rawSetText(text);
                }
                continue;
            }
            r.valueKind[j] = a.asInt ? 1 : 0;
            if (a.kind == formula::OutArray::Scalars) {
                bool texts = false, numbers = false, ints = true;
                for (const formula::OutElem& e : a.elems) {
                    (e.isText ? texts : numbers) = true;
                    if (!e.isText && !e.asInt) ints = false;
                }
                r.valueKind[j] = texts ? (numbers ? 3 : 2) : ints ? 1 : 0;
            } else if (a.kind == formula::OutArray::TextWhere) {
                r.valueKind[j] = 2;
            }
            if (a.kind == formula::OutArray::Series && p.regIsSeries[a.reg] && !a.asInt) {
                // The common case: doubles straight into the 9-byte slots.
                PackDoubles(frame.series(p, a.reg), reinterpret_cast<unsigned char*>(arr), n);
                continue;
            }
            for (int i = 0; i < n; ++i) arr[i].rawSetEmpty();
            if (a.kind == formula::OutArray::Series) {
                if (p.regIsSeries[a.reg]) {
                    const double* src = frame.series(p, a.reg);
                    for (int i = 0; i < n; ++i) SetValue(arr[i], src[i], a.asInt);
                } else {
                    const double v = frame.scalars[a.reg];
                    for (int i = 0; i < n; ++i) SetValue(arr[i], v, a.asInt);
                }
            } else if (a.kind == formula::OutArray::Scalars) {
                for (size_t e = 0; e < a.elems.size() && static_cast<int>(e) < n; ++e) {
                    const formula::OutElem& el = a.elems[e];
                    if (el.isText) {
                        std::string value;
                        if (ResolveText(el.textWord, el.text, h, &value))
                            arr[e].rawSetText(qfv_text_new(value.data(), value.size()));
                        continue;
                    }
                    double v = el.c;
                    if (el.reg != formula::kNoReg)
                        v = p.regIsSeries[el.reg] ? frame.series(p, el.reg)[n - 1] : frame.scalars[el.reg];
                    SetValue(arr[e], v, el.asInt);
                }
            } else if (a.kind == formula::OutArray::TextWhere) {
                // One shared text block, referenced once by every bar that shows it.
                const double* cond = p.regIsSeries[a.reg] ? frame.series(p, a.reg) : nullptr;
                const double all = cond ? 0 : frame.scalars[a.reg];
                char* text = nullptr;
                std::string value;
                if (!ResolveText(a.textWord, a.text, h, &value)) continue;
                for (int i = 0; i < n; ++i) {
                    const double k = cond ? cond[i] : all;
                    if (!(k != 0) || std::isnan(k)) continue;
                    if (text) qfv_addref(text);
                    else text = qfv_text_new(value.data(), value.size());
                    arr[i].rawSetText(text);
                }
            }
        }
    }
}

// Calculations entered from inside a callback of another calculation (a chart's slot asking
// the engine again): deeper than this is refused, never a stack overflow.
constexpr int kMaxCalcNesting = 8;
thread_local int g_calcNesting = 0;

struct NestingScope {
    NestingScope() { ++g_calcNesting; }
    ~NestingScope() { --g_calcNesting; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
    static bool tooDeep() { return g_calcNesting >= kMaxCalcNesting; }
};

}  // namespace

extern "C" {

int _QFCalc_Init(int barLimit, const char* cfgDir, const char* userDir, int allowSysEdit, int apiLevel) noexcept {
    try {
        return Catalog::Get().Init(barLimit, cfgDir, userDir, allowSysEdit, apiLevel) ? 1 : 0;
    } catch (const std::exception& e) {
        SetError(nullptr, std::string("初始化失败：") + e.what());
        return 0;
    }
}

int _QFCalc_GetIndexCount() noexcept { return Catalog::Get().count(); }

const QFCALC_INDEXINFO* _QFCalc_GetIndexByNo(int no) noexcept {
    formula::Slot* s = Catalog::Get().slot(no);
    return s ? &s->info : nullptr;
}

int _QFCalc_GetIndexNo(const char* name) noexcept { return Catalog::Get().numberOf(name); }

const QFCALC_INDEXINFO* _QFCalc_GetIndexByName(const char* name) noexcept {
    return _QFCalc_GetIndexByNo(Catalog::Get().numberOf(name));
}

int _QFCalc_GetGroupCount(int kind) noexcept {
    if (kind != 1) return 0;
    try {
        return static_cast<int>(Catalog::Get().listedGroups().size());
    } catch (...) {
        return 0;
    }
}

const char* _QFCalc_GetGroupName(int kind, int index) noexcept {
    if (kind != 1 || index < 0) return nullptr;
    try {
        const auto groups = Catalog::Get().listedGroups();
        return index < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(index)]->caption.c_str() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int _QFCalc_GetGroupID(int kind, int index) noexcept {
    if (kind != 1 || index < 0) return -1;
    try {
        const auto groups = Catalog::Get().listedGroups();
        return index < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(index)]->id : -1;
    } catch (...) {
        return -1;
    }
}

QFCalcHandle _QFCalc_NewCalcObject() noexcept { return new (std::nothrow) QFCalcObject(); }

QFCALC_OUTLINE* _QFCalc_CreateOutObject() noexcept {
    auto* b = new (std::nothrow) OutBlock;
    if (!b) return nullptr;
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->magic = kOutMagic;
    return b->records;
}

int _QFCalc_InputData(QFCalcHandle h, uint16_t contractWord, const char* code, intptr_t, int32_t period,
                      CDataReadyBase* cb, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) noexcept {
    if (!h) {
        SetError(nullptr, "没有计算对象");
        return 0;
    }
    if (NestingScope::tooDeep()) {
        SetError(h, "指标计算嵌套超过 8 层");
        return 0;
    }
    NestingScope nesting;
    try {
        h->hasInput = false;
        h->input.reset();
        if (!code || !cb) {
            SetError(h, "没有合约代码或数据接口");
            return 0;
        }
        const int p = period & 0xFFFF;
        if (p > 15 || p == 13) {
            SetError(h, "周期 " + std::to_string(p) + " 不能计算指标");
            return 0;
        }
        h->contractWord = contractWord;
        h->code = code;
        h->period = p;
        h->cb = cb;
        CALC_MARKETINFO mi;
        std::memset(&mi, 0, sizeof mi);
        h->marketInfoOk = cb->GetMarketInfo(contractWord, &mi) != 0;
        h->marketType = h->marketInfoOk ? mi.marketType : 0;
        h->marketName = h->marketInfoOk ? std::string(mi.name, strnlen(mi.name, sizeof mi.name)) : std::string();
        int32_t decimals = 0;
        h->priceDecimals = 2;
        if (cb->QueryExtended(5, 1, contractWord & 0xFF, reinterpret_cast<intptr_t>(h->code.c_str()),
                              reinterpret_cast<intptr_t>(&decimals), 0, 0, 0) == 1 &&
            decimals >= 0 && decimals <= 10)
            h->priceDecimals = decimals;
        const int capacity = Catalog::Get().barCapacity();
        // The bar fetch clears each record before it fills it and the engine reads only the
        // records it reports, so a reused buffer is not cleared again (a new one is zero).
        auto input = std::make_shared<QFCalcInput>();
        input->bars = formula::Lease(static_cast<size_t>(capacity) * sizeof(CALC_HISDATA), false);
        int32_t count = 0;
        const int32_t ok = cb->GetHisDayData(contractWord, h->code.c_str(), static_cast<uint16_t>(p), 0,
                                             reinterpret_cast<CALC_HISDATA*>(input->bars.data()), &count, capacity, 0,
                                             0);
        count = std::clamp(count, 0, capacity);
        if (!ok) {
            SetError(h, "取K线数据失败");
            return 0;
        }
        input->count = count;
        h->input = std::move(input);
        h->hasInput = true;
        return 1;
    } catch (const std::exception& e) {
        h->hasInput = false;
        SetError(h, std::string("数据输入失败：") + e.what());
        return 0;
    }
}

int _QFCalc_ShareInput(QFCalcHandle h, QFCalcHandle from, CDataReadyBase* cb) noexcept {
    if (!h) {
        SetError(nullptr, "没有计算对象");
        return 0;
    }
    try {
        const char* refusal = !from ? "没有计算对象" : !cb ? "没有合约代码或数据接口"
                              : !from->hasInput || !from->input ? "没有输入数据" : nullptr;
        if (refusal) {  // a refused share leaves the handle without input, as a failed InputData does
            h->hasInput = false;
            h->input.reset();
            SetError(h, refusal);
            return 0;
        }
        if (h != from) {
            h->contractWord = from->contractWord;
            h->code = from->code;
            h->period = from->period;
            h->marketType = from->marketType;
            h->marketInfoOk = from->marketInfoOk;
            h->marketName = from->marketName;
            h->priceDecimals = from->priceDecimals;
            h->input = from->input;
            h->input->shared = true;
        }
        h->cb = cb;
        h->hasInput = true;
        return 1;
    } catch (const std::exception& e) {
        h->hasInput = false;
        h->input.reset();
        SetError(h, std::string("数据输入失败：") + e.what());
        return 0;
    }
}

int _QFCalc_Calc1(QFCalcHandle h, int no, QFCALC_OUTLINE* out) noexcept {
    OutBlock* b = BlockOf(out);
    if (!h || !b) {
        SetError(h, "没有计算对象或输出对象");
        return 0;
    }
    if (NestingScope::tooDeep()) {
        SetError(h, "指标计算嵌套超过 8 层");
        return 0;
    }
    NestingScope nesting;
    try {
        ReleaseOutput(b);
        // Held for the whole calculation: a callback may give the handle other input meanwhile.
        const std::shared_ptr<QFCalcInput> input = h->hasInput ? h->input : nullptr;
        if (!input) {
            SetError(h, "没有输入数据");
            return 0;
        }
        formula::Slot* s = Catalog::Get().slot(no);
        if (!s) {
            SetError(h, "没有编号为 " + std::to_string(no) + " 的公式");
            return 0;
        }
        const formula::ProgramPtr prog = s->program;  // an edit during a callback keeps this one alive
        if (!prog || (s->info.flags & QFCALC_FLAG_BROKEN)) {
            SetError(h, std::string("公式 ") + s->info.name + " 编译失败：" + s->diag.message);
            return 0;
        }
        if (s->info.availability[h->period] == 2) {
            SetError(h, std::string("公式 ") + s->info.name + " 不能用于这个周期");
            return 0;
        }
        const int n = input->count;
        double params[QFCALC_MAX_PARAMS];
        for (int p = 0; p < s->info.paramCount; ++p) params[p] = qfi_param_value(&s->info, p, h->period);
        const int placement = s->info.placement;
        const int decimalsAuto = placement == 1 ? 2 : h->priceDecimals;

        // Other contracts: each resolved, registered for the push and fetched once, its bars
        // aligned to the chart's. A code the tables do not hold reads as empty and asks nothing more.
        std::vector<formula::Lease> foreignBars;
        std::vector<const CALC_HISDATA*> foreign(prog->foreignCodes.size(), nullptr);
        const int capacity = Catalog::Get().barCapacity();
        for (size_t k = 0; k < prog->foreignCodes.size(); ++k) {
            const std::string& code = prog->foreignCodes[k];
            int32_t market = -1, type = 0;
            char exact[33] = {};
            if (!h->cb->GetCodeInfo(code.c_str(), &market, exact, &type) || market < 0 || market > 0xFFFE) continue;
            exact[32] = 0;
            if (k < 16) {
                QFCALC_CONTRACT& entry = s->info.contracts[k];
                entry.market = static_cast<uint16_t>(market);
                formula::CopyField(entry.code, sizeof entry.code, std::string(exact, strnlen(exact, 31)));
            }
            CALC_REPORTDATA quote;
            std::memset(&quote, 0, sizeof quote);
            h->cb->GetReportData(255, code.c_str(), &quote);
            formula::Lease other(static_cast<size_t>(capacity) * sizeof(CALC_HISDATA), true);
            int32_t count = 0;
            if (!h->cb->GetHisDayData(255, code.c_str(), static_cast<uint16_t>(h->period), 0,
                                      reinterpret_cast<CALC_HISDATA*>(other.data()), &count, capacity, 0, 0))
                continue;
            count = std::clamp(count, 0, capacity);
            h->cb->AlignData(input->bars.data(), n, sizeof(CALC_HISDATA), h->period, other.data(), count,
                             sizeof(CALC_HISDATA), h->period, 0);
            foreign[k] = reinterpret_cast<const CALC_HISDATA*>(other.data());
            foreignBars.push_back(std::move(other));
        }

        formula::Lease slots(static_cast<size_t>(prog->slotCount) * static_cast<size_t>(n) * sizeof(double), false);
        formula::Lease scalars(static_cast<size_t>(prog->regCount) * sizeof(double), false);
        formula::RunInput in;
        in.bars = reinterpret_cast<const CALC_HISDATA*>(input->bars.data());
        if (input->shared) in.columns = &input->columns;
        in.n = n;
        in.marketType = h->marketType;
        in.period = h->period;
        in.params = params;
        in.cb = h->cb;
        in.contractWord = h->contractWord;
        in.code = h->code.c_str();
        in.marketInfoOk = h->marketInfoOk;
        std::vector<double> refParams;
        refParams.reserve(prog->refParams.size());
        for (const auto& rp : prog->refParams) {
            const formula::Slot* target = Catalog::Get().slot(rp.first);
            refParams.push_back(target ? qfi_param_value(&target->info, rp.second, h->period) : std::nan(""));
        }
        in.refParams = refParams.data();
        in.foreign = foreign.data();
        in.foreignCount = foreign.size();
        formula::RunFrame frame;
        frame.slots = reinterpret_cast<double*>(slots.data());
        frame.scalars = reinterpret_cast<double*>(scalars.data());
        frame.n = n;
        formula::Lease shared;
        if (in.columns) {
            shared = formula::Lease(static_cast<size_t>(prog->regCount) * sizeof(const double*) + 1, true);
            frame.shared = reinterpret_cast<const double**>(shared.data());
        }
        formula::Run(*prog, in, frame);
        WriteOutputs(*prog, frame, n, decimalsAuto, h, b);
        return 1;
    } catch (const std::exception& e) {
        ReleaseOutput(b);
        SetError(h, std::string("指标计算失败：") + e.what());
        return 0;
    }
}

void _QFCalc_DeleteCalcObject(QFCalcHandle h) noexcept {
    if (!h || h->magic != 0x51464331) return;
    h->magic = 0;
    delete h;
}

void _QFCalc_DestroyOutObject(QFCALC_OUTLINE** pp) noexcept {
    if (!pp || !*pp) return;
    OutBlock* b = BlockOf(*pp);
    *pp = nullptr;
    if (!b) return;
    ReleaseOutput(b);
    b->magic = 0;
    delete b;
}

static QFCalcDialogForms g_dialogForms{};

void _QFCalc_SetDialogForms(const QFCalcDialogForms* forms) noexcept { g_dialogForms = forms ? *forms : QFCalcDialogForms{}; }

int _QFCalc_PopupParamDlg(int no, int period) noexcept {
    if (!g_dialogForms.param || !Catalog::Get().slot(no)) return 0;  // an unknown number shows no window
    try {
        return g_dialogForms.param(no, period);
    } catch (...) {
        return 0;
    }
}
int _QFCalc_PopupEditDlg(int no) noexcept {
    if (!g_dialogForms.edit) return 0;
    try {
        return g_dialogForms.edit(no);
    } catch (...) {
        return 0;
    }
}
int _QFCalc_PopupManageDlg() noexcept {
    if (!g_dialogForms.manage) return 0;
    try {
        return g_dialogForms.manage();
    } catch (...) {
        return 0;
    }
}

int _QFCalc_GetLastError(QFCalcHandle h, char* buf, int size) noexcept {
    const std::string& text = h ? h->lastError : GlobalError();
    if (buf && size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(buf, text.data(), n);
        buf[n] = 0;
    }
    return static_cast<int>(text.size());
}

int _QFCalc_Compile(const char* source, const QFCalcParamDef* params, int paramCount,
                    QFCalcDiagnostic* diag) noexcept {
    try {
        std::vector<formula::CompileParam> ps;
        for (int k = 0; params && k < paramCount; ++k) {
            formula::CompileParam cp;
            cp.name = params[k].name ? params[k].name : "";
            cp.defaultValue = params[k].defaultValue;
            cp.minValue = params[k].minValue;
            cp.maxValue = params[k].maxValue;
            ps.push_back(cp);
        }
        formula::CompileResult r = formula::Compile(source ? source : "", ps);
        if (diag) *diag = r.diag;
        return r.program ? static_cast<int>(r.program->outputs.size()) : 0;
    } catch (const std::exception& e) {
        if (diag) {
            diag->code = -1;
            std::snprintf(diag->message, sizeof diag->message, "%s", e.what());
        }
        return 0;
    }
}

}  // extern "C"

namespace formula_test {

void Reset() {
    formula::Catalog::Get().Reset();
    GlobalError().clear();
    formula::BufferPool::Get().clear();
}

bool EditFormula(int no, const char* source) { return formula::Catalog::Get().EditSource(no, source ? source : ""); }
bool HideFormula(int no, bool hidden) { return formula::Catalog::Get().SetHidden(no, hidden); }
bool DeleteFormula(int no) { return formula::Catalog::Get().Delete(no); }
const char* CompileMessage(int no) {
    const formula::Slot* s = formula::Catalog::Get().slot(no);
    return s && s->diag.code ? s->diag.message : "";
}

int AddFormula(const char* name, const char* source, const char* params, int placement) {
    return formula::Catalog::Get().AddUserFormula(name ? name : "", source ? source : "", params ? params : "",
                                                  placement);
}

bool SetParam(int no, int p, int period, double value) {
    return formula::Catalog::Get().SetParamValue(no, p, period, value);
}

bool RestoreParam(int no, int p, int period) { return formula::Catalog::Get().RestoreParamDefault(no, p, period); }

size_t PoolBuffers() { return formula::BufferPool::Get().total(); }

size_t PoolBytes() { return formula::BufferPool::Get().totalBytes(); }

}  // namespace formula_test
