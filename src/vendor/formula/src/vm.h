// Runs a compiled formula over one contract's bars, column by column.
#pragma once

#include <cstddef>
#include <vector>

#include "formula/calc_records.h"
#include "pool.h"
#include "program.h"

namespace formula {

// The price columns (OPEN, HIGH, LOW, CLOSE, VOL, OPI, AMOUNT) of bars that several
// calculations share: built in one pass over the records at the first use, then copied.
struct PriceColumns {
    Lease column[7];
    bool built = false;
};

struct RunInput {
    const CALC_HISDATA* bars = nullptr;
    int n = 0;
    int marketType = 0;
    int period = 0;
    const double* params = nullptr;  // one per program parameter
    // The chart's contract and callback, for the values read through the callback.
    CDataReadyBase* cb = nullptr;
    uint16_t contractWord = 0;
    const char* code = "";
    bool marketInfoOk = false;
    // Per foreign contract of the program: its bars aligned to these n bars, or null.
    const CALC_HISDATA* const* foreign = nullptr;
    size_t foreignCount = 0;
    const double* refParams = nullptr;  // one per Program::refParams
    // The shared columns of bars (null: each column is built from the records).
    PriceColumns* columns = nullptr;
};

// One callback instruction: its scalar result, or its series into out.
double RunCallback(const Program& p, const Instr& ins, const RunInput& in, const double* arg, double argScalar,
                   double* out);

// Where the registers live during a run: series register r at slots + regSlot[r] * n, scalar
// register r in scalars[r]. With shared columns, a price column register reads the shared
// column itself (shared[r]; a register is written by one instruction only).
struct RunFrame {
    double* slots = nullptr;
    double* scalars = nullptr;
    const double** shared = nullptr;  // per register, null or its shared column (with RunInput::columns)
    int n = 0;
    const double* series(const Program& p, uint16_t reg) const {
        if (shared && shared[reg]) return shared[reg];
        return slots + static_cast<size_t>(p.regSlot[reg]) * static_cast<size_t>(n);
    }
};

// Executes every instruction. The frame's buffers must hold slotCount * n doubles and
// regCount scalars (and, with in.columns, regCount zeroed shared pointers).
void Run(const Program& p, const RunInput& in, RunFrame& frame);

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor runs AVX2 (asked once), for the engine's AVX2 loops.
bool HasAvx2();
#endif

}  // namespace formula
