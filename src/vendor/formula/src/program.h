// A compiled formula: register bytecode over whole columns, and what each output line takes
// from the registers. Immutable once built; shared by the catalogue and running calculations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace formula {

enum class Op : uint8_t {
    Const,      // dst := consts[imm] (scalar)
    Param,      // dst := parameter imm (scalar)
    Word,       // dst := per-calculation scalar word fn (scalar)
    Column,     // dst := bar column fn (series)
    Broadcast,  // dst := series filled with scalar a
    Unary,      // dst := fn(a), elementwise
    Binary,     // dst := fn(a, b), elementwise
    Ternary,    // dst := fn(a, b, c), elementwise (IF, BETWEEN, RANGE)
    Window,     // dst := fn(x = a, n = b) over windows
    Recursive,  // dst := fn(x = a, b, c) recursive filters
    Shift,      // dst := REF / REFX (x = a, n = b)
    Signal,     // dst := fn(a, b, c) signals
    Native,     // dst := fn(a ... f), whole-series algorithms (SAR)
};

// Per-function codes, one numbering for all ops.
enum Fn : uint8_t {
    // unary
    F_NEG, F_NOT, F_ABS, F_SQRT, F_LN, F_LOG, F_EXP, F_SIGN, F_INTPART, F_FLOOR, F_CEILING, F_ROUND,
    // binary
    F_ADD, F_SUB, F_MUL, F_DIV, F_GT, F_LT, F_GE, F_LE, F_EQ, F_NE, F_AND, F_OR,
    F_MAX, F_MIN, F_POW, F_MOD, F_ROUND2,
    // ternary
    F_IF, F_BETWEEN, F_RANGE,
    // window
    F_MA, F_WMA, F_SUM, F_COUNT, F_EVERY, F_EXIST, F_HHV, F_LLV, F_HHVBARS, F_LLVBARS,
    F_STD, F_STDP, F_VAR, F_VARP, F_AVEDEV, F_DEVSQ, F_SLOPE, F_FORCAST,
    // recursive
    F_EMA, F_SMA, F_DMA,
    // shift
    F_REF, F_REFX,
    // signal
    F_CROSS, F_LONGCROSS, F_FILTER, F_BARSLAST, F_BARSSINCE, F_BARSCOUNT,
    // native
    F_SAR,
    F_COUNT_OF_FNS
};

// Bar columns.
enum Column : uint8_t {
    C_OPEN, C_HIGH, C_LOW, C_CLOSE, C_VOL, C_OPI, C_AMOUNT, C_SETTLE, C_ADVANCE, C_DECLINE,
    C_DATE, C_TIME, C_YEAR, C_MONTH, C_DAY, C_HOUR, C_MINUTE, C_WEEKDAY, C_BARPOS, C_ISLASTBAR,
    C_CURRBARSCOUNT, C_ISUP, C_ISDOWN, C_ISEQUAL,
    C_COUNT_OF_COLUMNS
};

// Per-calculation scalar words.
enum Word : uint8_t { W_TOTALBARSCOUNT, W_PERIOD };

struct Instr {
    Op op;
    uint8_t fn;
    uint16_t dst;
    uint16_t a, b, c, d, e, f;
    uint32_t imm;
};

constexpr uint16_t kNoReg = 0xFFFF;

// What one array of an output record holds.
struct OutArray {
    enum Kind : uint8_t { None, Series, Scalars } kind = None;
    bool asInt = false;       // values become type 2 (truncated)
    uint16_t reg = kNoReg;    // Series: the register (series or scalar, broadcast)
    // Scalars: element k gets value (int when asInt), the other elements stay empty.
    std::vector<double> elems;
};

struct OutputSpec {
    std::string name;
    uint8_t style = 0;
    int32_t color = -1;
    uint8_t width = 1;
    uint8_t hAlign = 0;
    uint8_t vAlign = 1;
    uint8_t fontSize = 255;
    uint8_t decimals = 255;   // 255: automatic
    uint8_t extraCount = 0;
    bool isText = false;      // array 0 holds the text at every bar
    std::string text;
    OutArray arrays[4];
};

struct Program {
    std::vector<Instr> code;
    std::vector<double> consts;
    uint16_t regCount = 0;
    std::vector<uint8_t> regIsSeries;    // per register
    std::vector<uint16_t> regSlot;       // series register -> buffer slot
    uint16_t slotCount = 0;
    std::vector<OutputSpec> outputs;
    std::vector<std::string> paramNames;
    uint32_t columnMask = 0;             // bar columns used
    bool future = false;
    uint8_t flags = 0;                   // FUTURE and FOREIGN bits of the catalogue record
};

using ProgramPtr = std::shared_ptr<const Program>;

}  // namespace formula
