// Records exchanged between the formula engine and the charts: the value type of the output
// arrays, the output line record and the catalogue record of one formula. They live in memory
// only (never stored or sent); readers use the accessors below rather than raw offsets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// Shared text blocks. One allocation of 8 + len + 1 bytes: an atomic reference count, the
// length, then the NUL-terminated GBK text. A value's payload points at the text (byte 8).

// Number of text blocks alive in the process (engine, output lines and copies together).
inline std::atomic<int32_t>& qfv_live_text_blocks() {
    static std::atomic<int32_t> live{0};
    return live;
}

// A new block holding len bytes of s, with one reference.
inline char* qfv_text_new(const char* s, size_t len) {
    char* block = new char[8 + len + 1];
    new (block) std::atomic<int32_t>(1);
    const int32_t l = static_cast<int32_t>(len);
    std::memcpy(block + 4, &l, 4);
    if (len) std::memcpy(block + 8, s, len);
    block[8 + len] = 0;
    qfv_live_text_blocks().fetch_add(1, std::memory_order_relaxed);
    return block + 8;
}

inline void qfv_addref(char* text) {
    if (text) reinterpret_cast<std::atomic<int32_t>*>(text - 8)->fetch_add(1, std::memory_order_relaxed);
}

inline void qfv_release(char* text) {
    if (!text) return;
    auto* count = reinterpret_cast<std::atomic<int32_t>*>(text - 8);
    if (count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        count->~atomic();
        delete[] (text - 8);
        qfv_live_text_blocks().fetch_sub(1, std::memory_order_relaxed);
    }
}

inline int32_t qfv_text_length(const char* text) {
    int32_t l = 0;
    if (text) std::memcpy(&l, text - 4, 4);
    return l;
}

#pragma pack(push, 1)

// ---------------------------------------------------------------------------------------------
// One value (9 bytes): type 0 empty, 2 int32, 4 double, 5 shared text, 6 reference.
struct _qfvariant {
    enum : uint8_t { Empty = 0, Int = 2, Double = 4, Text = 5, Ref = 6 };

    uint8_t type;
    uint8_t payload[8];

    _qfvariant() : type(Empty), payload{} {}
    _qfvariant(const _qfvariant& other) : type(other.type) {
        std::memcpy(payload, other.payload, 8);
        if (type == Text) qfv_addref(text());
    }
    _qfvariant& operator=(const _qfvariant& other) {
        if (this == &other) return *this;
        char* old = type == Text ? text() : nullptr;
        type = other.type;
        std::memcpy(payload, other.payload, 8);
        if (type == Text) qfv_addref(text());
        qfv_release(old);
        return *this;
    }
    ~_qfvariant() {
        if (type == Text) qfv_release(text());
    }

    int32_t asInt() const {
        int32_t v;
        std::memcpy(&v, payload, 4);
        return v;
    }
    double asDouble() const {
        double v;
        std::memcpy(&v, payload, 8);
        return v;
    }
    char* text() const {
        char* p;
        std::memcpy(&p, payload, sizeof p);
        return p;
    }
    // Read as a number: the double, the integer, or 0 for every other type.
    double number() const { return type == Double ? asDouble() : type == Int ? asInt() : 0.0; }
    bool empty() const { return type == Empty; }

    // Setters for the raw slot (no release of what the slot held before).
    void rawSetEmpty() { type = Empty; std::memset(payload, 0, 8); }
    void rawSetInt(int32_t v) {
        type = Int;
        std::memset(payload, 0, 8);
        std::memcpy(payload, &v, 4);
    }
    void rawSetDouble(double v) {
        type = Double;
        std::memcpy(payload, &v, 8);
    }
    // Takes one reference of text (the caller's).
    void rawSetText(char* t) {
        type = Text;
        std::memcpy(payload, &t, sizeof t);
    }

    // The chart's comparisons: decided by the type of other, numbers within 1e-8; both are
    // false for types that do not fit.
    bool operator==(const _qfvariant* other) const {
        switch (other->type) {
        case Empty: return type == Empty;
        case Int:
        case Double: {
            if (type != Int && type != Double) return false;
            const double d = number() - other->number();
            return -1e-8 < d && d < 1e-8;
        }
        case Text:
            return type == Text && std::strcmp(text(), other->text()) == 0;
        case Ref:
            return type == Ref && asInt() == other->asInt();
        default: return false;
        }
    }
    bool operator!=(const _qfvariant* other) const {
        switch (other->type) {
        case Empty: return type != Empty;
        case Int:
        case Double: {
            if (type != Int && type != Double) return false;
            const double d = number() - other->number();
            return d >= 1e-8 || d <= -1e-8;
        }
        case Text:
            return type == Text && std::strcmp(text(), other->text()) != 0;
        case Ref:
            return type == Ref && asInt() != other->asInt();
        default: return false;
        }
    }
    bool operator==(const _qfvariant& other) const { return *this == &other; }
    bool operator!=(const _qfvariant& other) const { return *this != &other; }
};
static_assert(sizeof(_qfvariant) == 9);
static_assert(offsetof(_qfvariant, payload) == 1);

// ---------------------------------------------------------------------------------------------
// One output line (72 bytes). Records beyond the formula's line count stay zeroed.
struct QFCALC_OUTLINE {
    int32_t lineIndex;       // 0: 0 ... 15
    char name[16];           // 4: GBK, at most 15 bytes + NUL
    uint8_t style;           // 20: draw style 0 ... 28
    int32_t color;           // 21: COLORREF 0x00BBGGRR, -1 automatic
    uint8_t width;           // 25: pen width, default 1
    uint8_t hAlign;          // 26: 0 start, 1 centre, 2 end
    uint8_t vAlign;          // 27: 0 top, 1 centre, 2 bottom
    uint8_t fontSize;        // 28: points, 255 = the pane's font
    uint8_t decimals;        // 29: display decimals 0 ... 10
    uint8_t valueKind[4];    // 30: per array: 0 double, 1 int, 2 text, 3 mixed
    uint8_t reserved[14];    // 34
    int32_t count;           // 48: n, values per array
    int32_t extraCount;      // 52: e, extra arrays 0 ... 3
    _qfvariant* values;      // 56: main array, n values
    _qfvariant* extra;       // 64: extra array j (1 ... e) starts at element (j - 1) * n
};
static_assert(sizeof(QFCALC_OUTLINE) == 72);
static_assert(offsetof(QFCALC_OUTLINE, name) == 4 && offsetof(QFCALC_OUTLINE, style) == 20);
static_assert(offsetof(QFCALC_OUTLINE, color) == 21 && offsetof(QFCALC_OUTLINE, width) == 25);
static_assert(offsetof(QFCALC_OUTLINE, hAlign) == 26 && offsetof(QFCALC_OUTLINE, vAlign) == 27);
static_assert(offsetof(QFCALC_OUTLINE, fontSize) == 28 && offsetof(QFCALC_OUTLINE, decimals) == 29);
static_assert(offsetof(QFCALC_OUTLINE, valueKind) == 30 && offsetof(QFCALC_OUTLINE, reserved) == 34);
static_assert(offsetof(QFCALC_OUTLINE, count) == 48 && offsetof(QFCALC_OUTLINE, extraCount) == 52);
static_assert(offsetof(QFCALC_OUTLINE, values) == 56 && offsetof(QFCALC_OUTLINE, extra) == 64);

// ---------------------------------------------------------------------------------------------
// One formula parameter (50 bytes).
struct QFCALC_PARAM {
    char name[16];         // +0
    uint8_t type;          // +16: 0 numeric
    double defaultValue;   // +17
    double minValue;       // +25
    double maxValue;       // +33
    double step;           // +41
    uint8_t decimals;      // +49: shown in the dialog
};
static_assert(sizeof(QFCALC_PARAM) == 50);
static_assert(offsetof(QFCALC_PARAM, type) == 16 && offsetof(QFCALC_PARAM, defaultValue) == 17);
static_assert(offsetof(QFCALC_PARAM, minValue) == 25 && offsetof(QFCALC_PARAM, maxValue) == 33);
static_assert(offsetof(QFCALC_PARAM, step) == 41 && offsetof(QFCALC_PARAM, decimals) == 49);

// The value of one parameter at one engine period code (37 bytes).
struct QFCALC_PARAMVALUE {
    uint8_t code;          // +0: the period code (a self-check)
    uint8_t zero1[19];     // +1
    int32_t useDefault;    // +20: non-zero: the parameter's default applies
    double value;          // +24: the period's own value
    uint8_t zero2[5];      // +32
};
static_assert(sizeof(QFCALC_PARAMVALUE) == 37);
static_assert(offsetof(QFCALC_PARAMVALUE, useDefault) == 20 && offsetof(QFCALC_PARAMVALUE, value) == 24);

// A contract whose data the formula reads (34 bytes).
struct QFCALC_CONTRACT {
    uint16_t market;       // +0: market index, 0xFFFF not yet resolved
    char code[32];         // +2: GBK, exactly as the contract table holds it
};
static_assert(sizeof(QFCALC_CONTRACT) == 34);

enum : uint8_t {
    QFCALC_FLAG_SYSTEM = 0x01,
    QFCALC_FLAG_MODIFIED = 0x02,
    QFCALC_FLAG_HIDDEN = 0x04,
    QFCALC_FLAG_LOCKED = 0x08,
    QFCALC_FLAG_INTERNAL = 0x10,
    QFCALC_FLAG_FUTURE = 0x20,
    QFCALC_FLAG_FOREIGN = 0x40,
    QFCALC_FLAG_BROKEN = 0x80,
};

constexpr int QFCALC_MAX_LINES = 16;
constexpr int QFCALC_MAX_PARAMS = 16;
constexpr int QFCALC_PERIOD_CODES = 20;
constexpr int32_t QFCALC_PERIOD_TABLE_OFFSET = 1928;

// ---------------------------------------------------------------------------------------------
// The catalogue record of one formula (13,768 bytes). Its address stays valid while the program
// runs; edits update it in place.
struct QFCALC_INDEXINFO {
    uint16_t version;                       // 0: 1
    uint16_t type;                          // 2: 1 = chart indicator
    uint16_t number;                        // 4: catalogue number
    uint16_t group;                         // 6: group id
    char name[17];                          // 8
    char shortText[9];                      // 25: pinyin initials, upper-case ASCII
    char title[51];                         // 34: at most 50 bytes + NUL
    uint16_t placement;                     // 85: 0 main, 1 sub-pane, 2 main-chart addition
    uint8_t paramCount;                     // 87
    QFCALC_PARAM params[QFCALC_MAX_PARAMS]; // 88
    int32_t periodTableOffset;              // 888: from the record start (always 1928)
    uint8_t lineCount;                      // 892
    char lineNames[QFCALC_MAX_LINES][16];   // 893
    uint8_t dividerCount;                   // 1149
    double dividers[4];                     // 1150
    uint8_t labelCount;                     // 1182
    double labels[11];                      // 1183
    uint8_t availability[QFCALC_PERIOD_CODES]; // 1271: 2 = not usable
    uint8_t reserved1[2];                   // 1291
    uint8_t flags;                          // 1293
    uint32_t generation;                    // 1294
    uint8_t reserved2[83];                  // 1298
    uint8_t contractCount;                  // 1381
    QFCALC_CONTRACT contracts[16];          // 1382
    uint8_t pad[2];                         // 1926
    QFCALC_PARAMVALUE periodTable[QFCALC_MAX_PARAMS][QFCALC_PERIOD_CODES];  // 1928
};
static_assert(sizeof(QFCALC_INDEXINFO) == 13768);
static_assert(offsetof(QFCALC_INDEXINFO, type) == 2 && offsetof(QFCALC_INDEXINFO, number) == 4);
static_assert(offsetof(QFCALC_INDEXINFO, group) == 6 && offsetof(QFCALC_INDEXINFO, name) == 8);
static_assert(offsetof(QFCALC_INDEXINFO, shortText) == 25 && offsetof(QFCALC_INDEXINFO, title) == 34);
static_assert(offsetof(QFCALC_INDEXINFO, placement) == 85 && offsetof(QFCALC_INDEXINFO, paramCount) == 87);
static_assert(offsetof(QFCALC_INDEXINFO, params) == 88);
static_assert(offsetof(QFCALC_INDEXINFO, periodTableOffset) == 888);
static_assert(offsetof(QFCALC_INDEXINFO, lineCount) == 892 && offsetof(QFCALC_INDEXINFO, lineNames) == 893);
static_assert(offsetof(QFCALC_INDEXINFO, dividerCount) == 1149 && offsetof(QFCALC_INDEXINFO, dividers) == 1150);
static_assert(offsetof(QFCALC_INDEXINFO, labelCount) == 1182 && offsetof(QFCALC_INDEXINFO, labels) == 1183);
static_assert(offsetof(QFCALC_INDEXINFO, availability) == 1271 && offsetof(QFCALC_INDEXINFO, flags) == 1293);
static_assert(offsetof(QFCALC_INDEXINFO, generation) == 1294);
static_assert(offsetof(QFCALC_INDEXINFO, contractCount) == 1381 && offsetof(QFCALC_INDEXINFO, contracts) == 1382);
static_assert(offsetof(QFCALC_INDEXINFO, periodTable) == QFCALC_PERIOD_TABLE_OFFSET);

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// Accessors for the chart code.

// Value i of array j of an output line (j = 0 the main array); null outside the record's
// arrays (j above the extra-array count, i not below n).
inline const _qfvariant* qfo_value(const QFCALC_OUTLINE* line, int j, int i) {
    if (!line || i < 0 || i >= line->count || j < 0 || j > line->extraCount) return nullptr;
    if (j == 0) return line->values ? line->values + i : nullptr;
    return line->extra ? line->extra + static_cast<ptrdiff_t>(j - 1) * line->count + i : nullptr;
}
inline int qfo_count(const QFCALC_OUTLINE* line) { return line ? line->count : 0; }
inline int qfo_style(const QFCALC_OUTLINE* line) { return line ? line->style : 0; }
inline int32_t qfo_color(const QFCALC_OUTLINE* line) { return line ? line->color : -1; }
inline int qfo_width(const QFCALC_OUTLINE* line) { return line ? line->width : 0; }
inline int qfo_decimals(const QFCALC_OUTLINE* line) { return line ? line->decimals : 0; }
inline const char* qfo_name(const QFCALC_OUTLINE* line) { return line ? line->name : ""; }

inline int qfo_extra_count(const QFCALC_OUTLINE* line) { return line ? line->extraCount : 0; }
inline int qfo_h_align(const QFCALC_OUTLINE* line) { return line ? line->hAlign : 0; }
inline int qfo_v_align(const QFCALC_OUTLINE* line) { return line ? line->vAlign : 1; }
inline int qfo_font_size(const QFCALC_OUTLINE* line) { return line ? line->fontSize : 255; }

// Catalogue record fields by value (the record is packed: never bind a reference to a field).
inline int qfi_type(const QFCALC_INDEXINFO* info) { return info ? info->type : 0; }
inline int qfi_group(const QFCALC_INDEXINFO* info) { return info ? info->group : 0; }
inline const char* qfi_name(const QFCALC_INDEXINFO* info) { return info ? info->name : nullptr; }
inline const char* qfi_short_text(const QFCALC_INDEXINFO* info) { return info ? info->shortText : nullptr; }
inline const char* qfi_title(const QFCALC_INDEXINFO* info) { return info ? info->title : nullptr; }
inline int qfi_placement(const QFCALC_INDEXINFO* info) { return info ? info->placement : 0; }
inline int qfi_param_count(const QFCALC_INDEXINFO* info) { return info ? info->paramCount : 0; }
inline const char* qfi_param_name(const QFCALC_INDEXINFO* info, int p) {
    return info && p >= 0 && p < info->paramCount ? info->params[p].name : nullptr;
}
inline int qfi_param_type(const QFCALC_INDEXINFO* info, int p) {
    return info && p >= 0 && p < info->paramCount ? info->params[p].type : -1;
}
inline double qfi_param_default(const QFCALC_INDEXINFO* info, int p) {
    return info && p >= 0 && p < info->paramCount ? static_cast<double>(info->params[p].defaultValue) : 0.0;
}
inline int qfi_line_count(const QFCALC_INDEXINFO* info) { return info ? info->lineCount : 0; }
inline int qfi_divider_count(const QFCALC_INDEXINFO* info) { return info ? (info->dividerCount > 4 ? 4 : info->dividerCount) : 0; }
inline double qfi_divider(const QFCALC_INDEXINFO* info, int k) {
    return info && k >= 0 && k < qfi_divider_count(info) ? static_cast<double>(info->dividers[k]) : 0.0;
}
inline int qfi_label_count(const QFCALC_INDEXINFO* info) { return info ? (info->labelCount > 11 ? 11 : info->labelCount) : 0; }
inline double qfi_label(const QFCALC_INDEXINFO* info, int k) {
    return info && k >= 0 && k < qfi_label_count(info) ? static_cast<double>(info->labels[k]) : 0.0;
}
// Whether the formula is usable at engine period code c (its availability byte is not 2).
inline bool qfi_period_usable(const QFCALC_INDEXINFO* info, int c) {
    return info && c >= 0 && c < QFCALC_PERIOD_CODES && info->availability[c] != 2;
}
inline int qfi_flags(const QFCALC_INDEXINFO* info) { return info ? info->flags : 0; }
inline int qfi_contract_count(const QFCALC_INDEXINFO* info) {
    return info ? (info->contractCount > 16 ? 16 : info->contractCount) : 0;
}
inline int qfi_contract_market(const QFCALC_INDEXINFO* info, int k) {
    return info && k >= 0 && k < qfi_contract_count(info) ? info->contracts[k].market : 0xFFFF;
}
inline const char* qfi_contract_code(const QFCALC_INDEXINFO* info, int k) {
    return info && k >= 0 && k < qfi_contract_count(info) ? info->contracts[k].code : nullptr;
}

// The per-period entry of parameter p at engine period code c, through the offset at 888.
inline const QFCALC_PARAMVALUE* qfi_param_entry(const QFCALC_INDEXINFO* info, int p, int c) {
    if (!info || p < 0 || p >= QFCALC_MAX_PARAMS || c < 0 || c >= QFCALC_PERIOD_CODES) return nullptr;
    const char* table = reinterpret_cast<const char*>(info) + info->periodTableOffset;
    return reinterpret_cast<const QFCALC_PARAMVALUE*>(table + p * 740 + c * 37);
}
// The value that parameter p takes at period code c (0 for a bad index or a non-numeric one).
inline double qfi_param_value(const QFCALC_INDEXINFO* info, int p, int c) {
    if (!info || p < 0 || p >= info->paramCount || info->params[p].type != 0) return 0.0;
    const QFCALC_PARAMVALUE* e = qfi_param_entry(info, p, c);
    if (!e) return 0.0;
    double value;
    int32_t useDefault;
    std::memcpy(&useDefault, &e->useDefault, 4);
    if (useDefault) {
        std::memcpy(&value, &info->params[p].defaultValue, 8);
    } else {
        std::memcpy(&value, &e->value, 8);
    }
    return value;
}
inline bool qfi_listable(const QFCALC_INDEXINFO* info) {
    return info && info->type == 1 && !(info->flags & (QFCALC_FLAG_HIDDEN | QFCALC_FLAG_INTERNAL));
}
