// The functions the editor's 插入函数 offers: the call to insert, its signature and what it does.
#pragma once

#include <cstddef>

struct FormulaFunctionEntry {
    const char* insert;     // inserted at the caret
    const char* signature;  // shown in the list
    const char* text;       // one line
};

extern const FormulaFunctionEntry kFormulaFunctions[];
extern const size_t kFormulaFunctionCount;
