// The formula engine's functions: catalogue, calculation and dialogs. Main thread only; every
// function is re-entrant (a callback may start another calculation) and lets no exception out:
// a failure gives the failure value and a text for _QFCalc_GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formula/calc_records.h"
#include "formula/records.h"

struct QFCalcObject;
using QFCalcHandle = QFCalcObject*;

extern "C" {

// Loads the built-ins, cfgDir "sysformulas.fml", userDir "userformulas.fml" and
// "formulaparams.ini", and compiles every formula. 1, or 0 when barLimit < 1 (15000 is used).
int _QFCalc_Init(int barLimit, const char* cfgDir, const char* userDir, int allowSysEdit,
                 int apiLevel) noexcept;

// Catalogue: numbers run 1 ... count and may have holes (null records).
int _QFCalc_GetIndexCount() noexcept;
const QFCALC_INDEXINFO* _QFCalc_GetIndexByNo(int no) noexcept;
// At most 16 bytes of name, ASCII case folded; 0 for an unknown name.
int _QFCalc_GetIndexNo(const char* name) noexcept;
const QFCALC_INDEXINFO* _QFCalc_GetIndexByName(const char* name) noexcept;

// Groups holding at least one listable formula, by index 0 ... count - 1 (kind 1 only).
int _QFCalc_GetGroupCount(int kind) noexcept;
const char* _QFCalc_GetGroupName(int kind, int index) noexcept;
int _QFCalc_GetGroupID(int kind, int index) noexcept;

// Calculation: NewCalcObject, CreateOutObject, InputData, Calc1, DeleteCalcObject.
QFCalcHandle _QFCalc_NewCalcObject() noexcept;
// 16 zeroed output records in one block.
QFCALC_OUTLINE* _QFCalc_CreateOutObject() noexcept;
// contractWord: low byte market index, high byte category index; period: engine period code.
// 1 once the main bars were fetched (also 0 bars); 0 on bad arguments or a failed fetch.
int _QFCalc_InputData(QFCalcHandle h, uint16_t contractWord, const char* code, intptr_t r0,
                      int32_t period, CDataReadyBase* cb, intptr_t r1, intptr_t r2, intptr_t r3,
                      intptr_t r4, intptr_t r5) noexcept;
// Gives h the input of from (contract, period, market data and the fetched bars, shared and
// not copied) with its own callback cb, which the calculation then asks; the bars stay while
// any handle holds them. For the calculations of one contract and period in a row, so that
// the bars are fetched once. 1, or 0 when from has no input or an argument is null (h is then
// left without input).
int _QFCalc_ShareInput(QFCalcHandle h, QFCalcHandle from, CDataReadyBase* cb) noexcept;
// 1 with records 0 ... k-1 filled (n values each); 0 leaves the records zeroed.
int _QFCalc_Calc1(QFCalcHandle h, int no, QFCALC_OUTLINE* out) noexcept;
void _QFCalc_DeleteCalcObject(QFCalcHandle h) noexcept;
// Releases the values, the arrays and the block; sets *pp to null.
void _QFCalc_DestroyOutObject(QFCALC_OUTLINE** pp) noexcept;

// Dialogs: modal, owned by the active window. Each answers 0 until a dialog library has
// installed its forms (the engine itself has no windows).
int _QFCalc_PopupParamDlg(int no, int period) noexcept;
int _QFCalc_PopupEditDlg(int no) noexcept;
int _QFCalc_PopupManageDlg() noexcept;

// The forms behind the three dialogs.
struct QFCalcDialogForms {
    int (*param)(int no, int period);
    int (*edit)(int no);
    int (*manage)();
};
void _QFCalc_SetDialogForms(const QFCalcDialogForms* forms) noexcept;
// Called after a dialog saved a change, once per changed formula, with its 16-byte name.
void _QFCalc_SetChangeHook(void (*hook)(const char name16[16])) noexcept;
// 1 when the last parameter dialog saved for all periods, else 0.
int _QFCalc_LastParamScope() noexcept;

// The text of the handle's last failure (h null: the last failure outside a handle). Returns
// the text's length; buf gets at most size - 1 bytes and a NUL.
int _QFCalc_GetLastError(QFCalcHandle h, char* buf, int size) noexcept;

}  // extern "C"

// One compile diagnostic: line and column count from 1, columns in characters.
struct QFCalcDiagnostic {
    int code = 0;       // 0: none
    int line = 0;
    int column = 0;
    char message[256] = {};
};

// A parameter as the compiler sees it.
struct QFCalcParamDef {
    const char* name;
    double defaultValue;
    double minValue;
    double maxValue;
};

extern "C" {
// Compiles source with the given parameters. Returns the output line count (1 ... 16), or 0
// with diag filled. diag may be null.
int _QFCalc_Compile(const char* source, const QFCalcParamDef* params, int paramCount,
                    QFCalcDiagnostic* diag) noexcept;
}

namespace formula_test {
// Drops the catalogue, the groups and the pools: the state before _QFCalc_Init.
void Reset();
// Adds a user formula (params as "name,default,min,max,step,decimals;..."); its number or 0.
int AddFormula(const char* name, const char* source, const char* params = "", int placement = 1);
// Replaces a formula's source (the formulas referencing it compile again); true when it compiles.
bool EditFormula(int no, const char* source);
bool HideFormula(int no, bool hidden);
// Deletes a user formula; false for a built-in.
bool DeleteFormula(int no);
// The last compile error of formula no ("" when it compiled).
const char* CompileMessage(int no);
// Sets the value of parameter p at one period code (-1: all codes 0 ... 15); true on a change.
bool SetParam(int no, int p, int period, double value);
bool RestoreParam(int no, int p, int period);
// Buffers held by the engine's pool (idle and lent).
size_t PoolBuffers();
// Bytes of those buffers.
size_t PoolBytes();
}  // namespace formula_test
