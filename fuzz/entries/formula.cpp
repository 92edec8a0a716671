// The formula engine: a formula's text compiled and calculated over the engine's test bars,
// and the formula files (sysformulas.fml, userformulas.fml, formulaparams.ini) loaded.
#include <string>

#include "entries.h"
#include "formula/formula.h"
#include "support/fixtures.h"

namespace zqfuzz {

namespace {

// The last `limit` formulas of the catalogue (those of the files follow the built-ins) over the
// eight hand-checked bars.
void FuzzFormulaCalcAll(int limit, int period) {
    formula_fixtures::FakeData data(formula_fixtures::F8());
    const int count = _QFCalc_GetIndexCount();
    for (int no = count, done = 0; no >= 1 && done < limit; --no) {
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        if (!info || (info->flags & QFCALC_FLAG_BROKEN)) continue;
        ++done;
        QFCalcHandle h = _QFCalc_NewCalcObject();
        QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
        if (_QFCalc_InputData(h, 0x0001, "cu1505", 0, period, &data, 0, 0, 0, 0, 0)) _QFCalc_Calc1(h, no, out);
        _QFCalc_DeleteCalcObject(h);
        _QFCalc_DestroyOutObject(&out);
    }
}

}  // namespace

// The first byte is the period code (low 4 bits); then a 16-bit length n and n bytes of
// parameters ("name,default,min,max,step,decimals;..."), the rest the formula's text. It is
// compiled alone, added as a user formula and calculated.
void FuzzFormula(const uint8_t* data, size_t size) {
    Prepare();
    Reader in(data, size);
    const int period = in.u8() & 15;
    const uint8_t* p = nullptr;
    const size_t n = in.take(in.u16(), &p);
    const std::string params(reinterpret_cast<const char*>(p), n);
    const std::string source(reinterpret_cast<const char*>(in.rest()), in.left());
    formula_test::Reset();
    _QFCalc_Init(15000, "", "", 0, 2);
    QFCalcDiagnostic diag;
    const bool compiled = _QFCalc_Compile(source.c_str(), nullptr, 0, &diag) > 0;
    const int no = formula_test::AddFormula("FZ", source.c_str(), params.c_str());
    if (compiled || no > 0) Reached();
    if (no > 0) {
        formula_fixtures::FakeData bars(formula_fixtures::F8());
        QFCalcHandle h = _QFCalc_NewCalcObject();
        QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
        if (_QFCalc_InputData(h, 0x0001, "cu1505", 0, period, &bars, 0, 0, 0, 0, 0)) _QFCalc_Calc1(h, no, out);
        char text[256];
        _QFCalc_GetLastError(h, text, sizeof text);
        _QFCalc_DeleteCalcObject(h);
        _QFCalc_DestroyOutObject(&out);
    }
    formula_test::Reset();
}

// Parts with 16-bit lengths: sysformulas.fml, userformulas.fml, then the rest formulaparams.ini.
// The engine loads them and calculates the first formulas it lists.
void FuzzFormulaFiles(const uint8_t* data, size_t size) {
    Prepare();
    Reader in(data, size);
    const uint8_t* p = nullptr;
    size_t n = in.take(in.u16(), &p);
    WriteTreeFile("cfg/sysformulas.fml", p, n);
    n = in.take(in.u16(), &p);
    WriteTreeFile("user/userformulas.fml", p, n);
    WriteTreeFile("user/formulaparams.ini", in.rest(), in.left());
    // The catalogue without files, once: what the files add is counted against it.
    static const int builtIn = [] {
        formula_test::Reset();
        _QFCalc_Init(15000, "", "", 0, 2);
        return _QFCalc_GetIndexCount();
    }();
    formula_test::Reset();
    _QFCalc_Init(15000, "..\\cfg\\", "..\\user\\", 0, 2);
    if (_QFCalc_GetIndexCount() > builtIn) Reached();
    FuzzFormulaCalcAll(8, 7);
    for (int kind = 0; kind < 2; ++kind)
        for (int g = 0; g < _QFCalc_GetGroupCount(kind); ++g) _QFCalc_GetGroupName(kind, g);
    formula_test::Reset();
    WriteTreeFile("cfg/sysformulas.fml", nullptr, 0);
    WriteTreeFile("user/userformulas.fml", nullptr, 0);
    WriteTreeFile("user/formulaparams.ini", nullptr, 0);
    for (const char* moved : {"cfg/sysformulas.fml.bad", "user/userformulas.fml.bad", "user/formulaparams.ini.bad"})
        WriteTreeFile(moved, nullptr, 0);
}

}  // namespace zqfuzz
