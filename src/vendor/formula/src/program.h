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
    Callback,   // dst := a value the data callback gives (fn: CallbackFn; imm: constant or text index; a: argument)
    Foreign,    // dst := bar column fn of foreign contract imm, aligned to the chart's bars (series)
    RefParam,   // dst := parameter refParams[imm] of a referenced formula at the calculation's period
};

// Values read through the data callback, once per calculation (or per distinct argument).
enum CallbackFn : uint8_t {
    K_SYSCOLOR, K_DYNAINFO, K_FINANCE, K_INBLOCK, K_ISCODE, K_MARKETTYPE, K_MARKETID, K_MARKETSTATUS,
    K_CATEGORY, K_TOTALMINUTE, K_CURRMINUTE, K_CURRDATE, K_CURRTIME, K_TIMETOPOINT, K_RISKFREE, K_UNIT,
    K_DAYSTOEXPIRE, K_LASTTRADEDATE, K_DAYSLEFT, K_EXPIREDATE, K_BONDINFO, K_BONDQ, K_OPTQ, K_ISEXRIGHT,
};

// Per-function codes, one numbering for all ops.
enum Fn : uint8_t {
    // unary
    F_NEG, F_NOT, F_ABS, F_SQRT, F_LN, F_LOG, F_EXP, F_SIGN, F_INTPART, F_FLOOR, F_CEILING, F_ROUND,
    F_TRUTH,  // 1 where the value is valid and not 0, else 0 (never invalid): drawing conditions
    F_VALID,  // 1 where the value is valid, else 0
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
    F_DRAWLINE,                        // segment end points from (cond1, price1, cond2, price2)
    F_TOWER_RISE_LO, F_TOWER_RISE_HI,  // the tower's rising and falling parts over the closes
    F_TOWER_FALL_LO, F_TOWER_FALL_HI,
    F_OX_RISE_LO, F_OX_RISE_HI,        // the point-and-figure columns of X and of O over (x, box %, reversal)
    F_OX_FALL_LO, F_OX_FALL_HI,
    F_ZIG, F_PEAK, F_TROUGH,           // the zigzag of (x, percent) and its turning points
    F_BACKSET, F_CONST,                // later bars set from a signal; the last bar's value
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

// Texts known only at calculation time (the contract's name and code, the market's name...).
enum TextWord : int8_t { TW_NONE = -1, TW_STKNAME, TW_CODE, TW_MARKETNAME, TW_CATEGORYNAME, TW_NAMEOF };

// One element scalar of an array: a constant, a register's value at the last bar, or a text.
struct OutElem {
    double c = 0;
    uint16_t reg = kNoReg;    // when set, the register's value at the last bar
    bool asInt = true;        // type 2 (truncated); false: a double
    bool isText = false;
    std::string text;         // the text, or the argument of textWord
    int8_t textWord = TW_NONE;
};

// What one array of an output record holds.
struct OutArray {
    // Series: a register per bar. Scalars: element k is elems[k], the others stay empty.
    // TextWhere: the text at the bars where register reg is not 0, empty elsewhere.
    enum Kind : uint8_t { None, Series, Scalars, TextWhere } kind = None;
    bool asInt = false;       // Series: values become type 2 (truncated)
    uint16_t reg = kNoReg;    // Series: the register (series or scalar, broadcast); TextWhere: the condition
    std::vector<OutElem> elems;
    std::string text;         // TextWhere
    int8_t textWord = TW_NONE;

    template <class F> void forEachReg(F&& f) const {
        if ((kind == Series || kind == TextWhere) && reg != kNoReg) f(reg);
        if (kind == Scalars)
            for (const OutElem& e : elems)
                if (e.reg != kNoReg) f(e.reg);
    }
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
    int16_t sysColor = -1;    // >= 0: the colour is the callback's system colour of that index
    std::string text;
    int8_t textWord = TW_NONE;  // isText: a text of the calculation (text holds its argument)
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
    std::vector<std::string> texts;      // text arguments of callback instructions
    std::vector<std::string> foreignCodes;  // other contracts read, as the formula names them (at most 16)
    std::vector<std::pair<int, int>> refParams;  // (formula number, parameter) of referenced formulas
    std::vector<std::string> references;         // formulas referenced (folded names), directly or not
    uint32_t columnMask = 0;             // bar columns used
    bool future = false;
    uint8_t flags = 0;                   // FUTURE and FOREIGN bits of the catalogue record
};

using ProgramPtr = std::shared_ptr<const Program>;

}  // namespace formula
