/*
 * Runs a formula of the engine over one contract's bars and binds the resulting records to the
 * indicator's lines, for one indicator or a whole chain. SetIndex creates the lines, Calculate
 * fills the output and points the lines into it, and Reset detaches them before the output is
 * destroyed. Two nesting counters shared by all indicators sit beside this: one holds tasks back
 * until the outermost calculation has ended, the other lets calculations over the same bars share
 * one fetch.
 */
#include "charts/index2.h"

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "charts/dataready.h"
#include "public/utildata.h"
#include "win/kernel.h"

int CZqIndex2::calcDepth = 0;

namespace {
std::vector<std::pair<const void*, std::function<void()>>>& Deferred() {
    static std::vector<std::pair<const void*, std::function<void()>>> tasks;
    return tasks;
}

// The bars fetched under the open scopes: a calculation object that only lends them.
struct SharedInput {
    win::HWND window;
    // Compared by address, so only the very same name record counts as the same contract.
    const IDS* contract;
    uint16_t period;
    int32_t n;
    uint8_t exRights;
    // Owned by this list and deleted when the outermost SharedInputScope ends.
    QFCalcHandle source;
};
int sharedInputScopes = 0;
std::vector<SharedInput>& SharedInputs() {
    static std::vector<SharedInput> inputs;
    return inputs;
}

QFCalcHandle FindSharedInput(win::HWND window, const IDS* contract, uint16_t period, int32_t n, uint8_t exRights) {
    for (const SharedInput& s : SharedInputs())
        if (s.window == window && s.contract == contract && s.period == period && s.n == n && s.exRights == exRights)
            return s.source;
    return nullptr;
}
}  // namespace

CZqIndex2::SharedInputScope::SharedInputScope() { ++sharedInputScopes; }

CZqIndex2::SharedInputScope::~SharedInputScope() {
    if (--sharedInputScopes > 0) return;
    // The list is emptied before the handles are deleted, so no lookup can find a handle that is
    // about to go.
    std::vector<SharedInput> inputs = std::move(SharedInputs());
    SharedInputs().clear();
    for (const SharedInput& s : inputs) _QFCalc_DeleteCalcObject(s.source);
}

CZqIndex2::CalculationGuard::CalculationGuard() { ++calcDepth; }

CZqIndex2::CalculationGuard::~CalculationGuard() {
    if (--calcDepth > 0) return;
    // Tasks handed over while these run wait for the next outermost end, or run at once.
    auto tasks = std::move(Deferred());
    // A moved-from vector has no guaranteed content; clearing it makes sure that tasks queued from
    // here on start with an empty list.
    Deferred().clear();
    for (auto& t : tasks)
        if (t.second) t.second();
}

void CZqIndex2::AfterCalculation(const void* owner, PendingTask task) {
    if (calcDepth == 0) {
        if (task) task();
        return;
    }
    for (auto& t : Deferred())
        if (t.first == owner) {
            // The new task takes over the old one's place in the queue, so replacing it does not
            // change the order between owners.
            t.second = std::move(task);
            return;
        }
    Deferred().emplace_back(owner, std::move(task));
}

// An owner whose task captures its own address must call this before it dies, or the queued task
// would run on a destroyed object.
void CZqIndex2::CancelAfterCalculation(const void* owner) {
    auto& tasks = Deferred();
    for (auto it = tasks.begin(); it != tasks.end();)
        it = it->first == owner ? tasks.erase(it) : it + 1;
}

// The chart-wide ex-rights mode of the K-line views (kept by the K-line model).
extern uint8_t ExRightsMode;

CZqIndex2::CZqIndex2() { std::memset(refLines, 0, sizeof refLines); }

CZqIndex2::~CZqIndex2() {
    // The chain behind, iteratively.
    CZqIndex2* rest = next;
    // Each node is cut from its successor before it is deleted, so its destructor finds no chain
    // and does not recurse.
    next = nullptr;
    while (rest) {
        CZqIndex2* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
    delete dataReady;
    dataReady = nullptr;
    Reset(true);
}

bool CZqIndex2::SetIndex(int no) {
    Reset(true);
    // Set before the lookup, so the number survives a failed one. The reference values, the chain
    // and dataReady are untouched by a rebinding.
    indexNo = no;
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
    if (!info) return false;
    const int k = qfi_line_count(info);
    CZqIndexLine** tail = &lines;
    for (int i = 0; i < k; ++i) {
        *tail = new CZqIndexLine;
        tail = &(*tail)->next;
    }
    return true;
}

void CZqIndex2::Reset(bool full) {
    // The lines point into the output object, so they let go of their records before it is
    // destroyed.
    for (CZqIndexLine* l = lines; l; l = l->next) l->ReleaseRecord();
    if (output) {
        _QFCalc_DestroyOutObject(&output);
        output = nullptr;
    }
    valueCount = 0;
    contract = nullptr;
    if (full) {
        // Deletes the whole list: the destructor of a line takes the lines behind it along.
        delete lines;
        lines = nullptr;
        indexNo = -1;
    }
}

// For each indicator: clear the old result, check that the formula supports the period, feed the
// bars in, compute, and bind line i to output record i. Input or computation errors leave that
// indicator without values, and the loop goes on to the next one.
void CZqIndex2::Calculate(win::HWND ownerWindow, uint8_t agentKind, int32_t n, const IDS* ids, bool chain) {
    CalculationGuard guard;
    SharedInputScope scope;
    for (CZqIndex2* ind = this; ind; ind = chain ? ind->next : nullptr) {
        ind->Reset(false);
        // Set before the bars are fetched; the same value is part of the key under which they are
        // shared.
        CallbackExRightsMode = ExRightsMode;
        if (!ind->dataReady) ind->dataReady = new CZqDataReady(ownerWindow);
        ind->dataReady->periodCount = n;
        const uint16_t c = ToEnginePeriod(agentKind, n);
        const QFCALC_INDEXINFO* info = ind->GetIndexDesc();
        // Leaves the whole chain, not just this indicator: those behind it are not even reset and
        // keep their earlier result.
        if (!info || !ids || !qfi_period_usable(info, c)) return;
        ind->contract = ids;
        QFCalcHandle h = _QFCalc_NewCalcObject();
        if (!h) return;
        ind->output = _QFCalc_CreateOutObject();
        bool computed = false;
        if (c != kNoEnginePeriod) {
            // Market in the low byte, category in the high byte: market 1 with category 2 gives
            // 0x0201.
            const uint16_t word = static_cast<uint16_t>(ids->marketIndex | (STKPTR(ids).categoryIndex << 8));
            char code[sizeof ids->code + 1];
            std::memcpy(code, ids->code, sizeof ids->code);
            // The code field may be filled to its last byte, so the copy has one byte more for the
            // terminator.
            code[sizeof ids->code] = 0;
            // The bars of an earlier indicator of this window, contract and period when the
            // scope holds them; otherwise fetched here and kept for the next ones.
            QFCalcHandle shared = FindSharedInput(ownerWindow, ids, c, n, CallbackExRightsMode);
            const int input = shared ? _QFCalc_ShareInput(h, shared, ind->dataReady)
                                     : _QFCalc_InputData(h, word, code, 0, c, ind->dataReady, 0, 0, 0, 0, 0);
            if (input && !shared) {
                // A second calculation object holds the bars, because h is deleted at the end of
                // this pass while later indicators still need them.
                QFCalcHandle keep = _QFCalc_NewCalcObject();
                if (keep && _QFCalc_ShareInput(keep, h, ind->dataReady))
                    SharedInputs().push_back({ownerWindow, ids, c, n, CallbackExRightsMode, keep});
                else
                    _QFCalc_DeleteCalcObject(keep);
            }
            if (!input) {
                win::OutputDebugStringA("数据填充错误\r\n");
            } else {
                try {
                    if (ind->output && _QFCalc_Calc1(h, ind->indexNo, ind->output)) {
                        ind->valueCount = static_cast<uint32_t>(qfo_count(ind->output));
                        computed = true;
                    } else {
                        win::OutputDebugStringA("指标计算错误\r\n");
                    }
                } catch (...) {
                    // A formula that throws counts as not computed; the clean-up below still runs
                    // and the chain goes on.
                    win::OutputDebugStringA("指标计算错误，产生异常\r\n");
                }
            }
        }
        _QFCalc_DeleteCalcObject(h);
        int i = 0;
        for (CZqIndexLine* l = ind->lines; l; l = l->next, ++i) {
            l->ReleaseRecord();
            // Lines without a record report style 1 and so stay invisible, which is what a failed
            // calculation shows.
            if (computed && i < QFCALC_MAX_LINES) l->SetRecord(ind->output + i);
        }
        if (!computed) ind->valueCount = 0;
    }
}

const QFCALC_INDEXINFO* CZqIndex2::GetIndexDesc() const {
    return indexNo < 0 ? nullptr : _QFCalc_GetIndexByNo(indexNo);
}

const char* CZqIndex2::GetDescription() const { return qfi_name(GetIndexDesc()); }
const char* CZqIndex2::GetTitle() const { return qfi_title(GetIndexDesc()); }
int CZqIndex2::GetPlacement() const { return qfi_placement(GetIndexDesc()); }

bool CZqIndex2::IsPeriodSupported(uint8_t agentKind, int32_t n) const {
    const QFCALC_INDEXINFO* info = GetIndexDesc();
    return info && qfi_period_usable(info, ToEnginePeriod(agentKind, n));
}

int CZqIndex2::GetParamCount() const { return qfi_param_count(GetIndexDesc()); }
const char* CZqIndex2::GetParamName(int i) const { return qfi_param_name(GetIndexDesc(), i); }
int CZqIndex2::GetParamType(int i) const { return qfi_param_type(GetIndexDesc(), i); }

double CZqIndex2::GetParamValue(int i, int periodCode) const {
    if (periodCode < 0 || periodCode >= 20) return 0.0;
    return qfi_param_value(GetIndexDesc(), i, periodCode);
}

// True when the formula itself names this contract: the market must be equal and the codes must
// match over at most 32 characters.
bool CZqIndex2::UsesContract(const STKPTR& stk) const {
    const QFCALC_INDEXINFO* info = GetIndexDesc();
    const int count = qfi_contract_count(info);
    if (count == 0) return false;
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return false;
    char code[sizeof ids->code + 1];
    std::memcpy(code, ids->code, sizeof ids->code);
    code[sizeof ids->code] = 0;
    for (int k = 0; k < count; ++k) {
        if (qfi_contract_market(info, k) != ids->marketIndex) continue;
        const char* c = qfi_contract_code(info, k);
        if (c && std::strncmp(c, code, 32) == 0) return true;
    }
    return false;
}

// Gives palette colours to visible lines of the listed styles that bring none of their own, and
// returns the next palette index so that a chain can carry on. Skipped lines use up no colour.
// Starting at 10, the first line gets entry 10 and the second entry 3.
int CZqIndex2::AssignLineColors(int start) {
    for (CZqIndexLine* l = lines; l; l = l->next) {
        const int style = l->GetStyle();
        if (style == 1) continue;
        switch (style) {
        case 0: case 2: case 4: case 5: case 6: case 18: case 22: case 24: case 25: case 26: break;
        default: continue;
        }
        if (l->HasRecordColor()) continue;
        if (start < 0 || start >= kUserColorCount) start = 3;
        l->SetColor(static_cast<int32_t>(SystemColorTable[start]));
        if (++start >= 11) start = 3;
    }
    return start;
}

bool CZqIndex2::AddRefValue(double value, uint32_t decimals) {
    const uint32_t n = refLineCount < kMaxRefLines ? refLineCount : kMaxRefLines;
    // A value already present counts as success, even with the table full, and keeps its earlier
    // decimals.
    for (uint32_t i = 0; i < n; ++i)
        if (refLines[i].value == value) return true;
    if (refLineCount >= kMaxRefLines) return false;
    refLines[refLineCount].decimals = decimals;
    std::memset(refLines[refLineCount].reserved, 0, sizeof refLines[refLineCount].reserved);
    refLines[refLineCount].value = value;
    ++refLineCount;
    return true;
}

CZqIndexRefLine* CZqIndex2::GetRefLine(uint32_t i) {
    return i < refLineCount && i < kMaxRefLines ? &refLines[i] : nullptr;
}

int CZqIndex2::GetLineCount() const {
    int n = 0;
    for (const CZqIndexLine* l = lines; l; l = l->next) ++n;
    return n;
}

CZqIndexLine* CZqIndex2::GetLine(int i) const {
    CZqIndexLine* l = lines;
    while (l && i-- > 0) l = l->next;
    // i falls below zero only when the requested line was reached. GetLine(2) on two lines runs
    // off the list with i at 0 and gives null.
    return i < 0 ? l : nullptr;
}
