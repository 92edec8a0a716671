// The formula compiler: GBK source -> checked, folded, CSE'd register bytecode.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/formula.h"
#include "program.h"

namespace formula {

// Diagnostic codes.
enum ErrorCode : int {
    E_NONE = 0,
    E_ILLEGAL_CHAR,
    E_UNTERMINATED_STRING,
    E_UNTERMINATED_COMMENT,
    E_FULL_WIDTH,
    E_MISSING_EXPR,
    E_EXPECTED,
    E_UNKNOWN_FUNCTION,
    E_ARG_COUNT,
    E_UNKNOWN_NAME,
    E_USED_BEFORE_DEFINITION,
    E_RESERVED_NAME,
    E_DUPLICATE_NAME,
    E_DRAW_OUTSIDE_OUTPUT,
    E_TEXT_IN_ARITHMETIC,
    E_UNKNOWN_ATTRIBUTE,
    E_NEGATIVE_PERIOD,
    E_TOO_MANY_OUTPUTS,
    E_OUTPUT_NAME_TOO_LONG,
    E_NO_OUTPUT,
    E_NAME_TOO_LONG,
    E_SOURCE_TOO_LONG,
    E_NESTING_TOO_DEEP,
    E_STYLE_ON_DRAWING,
    E_PARAMETER,
    E_BAD_NUMBER,
    E_NOT_CONSTANT,
    E_UNSUPPORTED_REFERENCE,
    E_NOT_AVAILABLE,
    E_NOT_TEXT,
    E_BAD_FILE_NAME,
    E_ARG_RANGE,
    E_BAD_REFERENCE,
};

struct CompileParam {
    std::string name;
    double defaultValue = 0;
    double minValue = 0;
    double maxValue = 0;
};

struct CompileResult {
    ProgramPtr program;        // null on an error
    QFCalcDiagnostic diag;
};

// What a formula reference "NAME.LINE" needs of the catalogue: the named formula's source and
// parameters, and whether it may be referenced.
struct ReferenceTarget {
    bool found = false;   // a live formula of that name (deleted ones are not)
    bool hidden = false;
    bool broken = false;
    int number = 0;
    std::string source;
    std::vector<CompileParam> params;
};
using ReferenceResolver = std::function<ReferenceTarget(const std::string& name)>;

// selfName: the formula being compiled (a reference back to it is a cycle). Without a resolver
// formula references are refused.
CompileResult Compile(std::string_view source, const std::vector<CompileParam>& params,
                      const ReferenceResolver& resolve = {}, const std::string& selfName = "");

// A name folded as the compiler compares names (ASCII letters upper case).
std::string FoldFormulaName(std::string_view name);

// Whether name (GBK) is a reserved word: a data word, a constant or an attribute word.
bool IsReservedWord(std::string_view name);

}  // namespace formula
