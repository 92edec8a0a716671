// The compiler: diagnostics of bad formulas (code, line, column, text), and robustness against
// mangled sources and random valid programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler.h"
#include "support/harness.h"

namespace {

using namespace formula;

// One bad source and the place where the compiler must report it. Lines and columns count from 1,
// and a double-byte character counts as one column. In the row with the unknown name 乙, the
// characters before it number 16, so the column is 17. A column of 0 or a null message means that
// this part is not checked.
struct Bad {
    std::string source;
    int code;
    int line;
    int column;
    const char* message;  // checked when set
};

TEST(FormulaCompileErrors, BadFormulasReportCodeAndPlace) {
    // Builds one output more than the 16 allowed. L0 to L9 take 5 characters each and L10 to L15
    // take 6, which makes 86, so the seventeenth output starts at column 87. The table writes this
    // as 1 + 16 * 5 + 6.
    std::string seventeen;
    for (int k = 0; k < 17; ++k) seventeen += "L" + std::to_string(k) + ":C;";
    // The column points at the token where the rule fails, not at the start of the statement. In
    // A:=CLOSE+; the missing operand is reported at the semicolon, column 10, and in A:C B:O; the
    // missing semicolon is reported at the B, column 5.
    const std::vector<Bad> table = {
        {"A:C;\nX:MAA(C,5);", E_UNKNOWN_FUNCTION, 2, 3, "未知的函数 MAA"},
        {"A:=CLOSE+;", E_MISSING_EXPR, 1, 10, "缺少表达式"},
        {"A:MA(CLOSE);", E_ARG_COUNT, 1, 3, "函数 MA 需要 2 个参数，这里有 1 个"},
        {"A:'abc", E_UNTERMINATED_STRING, 1, 3, "字符串没有结束"},
        {"{ 注释", E_UNTERMINATED_COMMENT, 1, 1, "注释没有结束"},
        {"A:(C+O;", E_EXPECTED, 1, 7, "缺少 ')'"},
        {"CLOSE:=1;", E_RESERVED_NAME, 1, 1, "CLOSE 是保留字，不能用作名称"},
        {"A:=B+1; B:=2; X:A;", E_USED_BEFORE_DEFINITION, 1, 4, "B 在定义之前使用"},
        {"A:C; A:O;", E_DUPLICATE_NAME, 1, 6, "名称 A 重复定义"},
        {"A:C+'x';", E_TEXT_IN_ARITHMETIC, 1, 5, "文字不能参与运算"},
        {"A:C,COLORPURPLE;", E_UNKNOWN_ATTRIBUTE, 1, 5, "未知的属性 COLORPURPLE"},
        {"A:REF(C,-1);", E_NEGATIVE_PERIOD, 1, 9, "REF 的周期不能为负数（引用以后的数据请用 REFX）"},
        {"A:C；", E_FULL_WIDTH, 1, 4, "请使用半角符号 ';'"},
        {"中文变量:=C; 甲:中文变量+乙;", E_UNKNOWN_NAME, 1, 17, "未知的名称 乙"},
        {"A:C;\n\x80", E_ILLEGAL_CHAR, 2, 1, "非法字符"},
        {"A:C+\x81\x20;", E_ILLEGAL_CHAR, 1, 5, nullptr},
        {seventeen, E_TOO_MANY_OUTPUTS, 1, 1 + 16 * 5 + 6 * 1, "输出线最多 16 条"},
        {"ABCDEFGHIJKLMNOP:C;", E_OUTPUT_NAME_TOO_LONG, 1, 1, "输出线名称 ABCDEFGHIJKLMNOP 太长，最多 15 个字节"},
        {"A:=1;", E_NO_OUTPUT, 1, 1, "公式没有输出线"},
        {"", E_NO_OUTPUT, 1, 1, nullptr},
        {"A:C B:O;", E_EXPECTED, 1, 5, "缺少 ';'"},
        {"X:=DRAWKLINE(H,O,L,C);", E_DRAW_OUTSIDE_OUTPUT, 1, 4, "绘图函数 DRAWKLINE 只能作为输出线的整个表达式"},
        {"A:MA(DRAWKLINE(H,O,L,C),5);", E_DRAW_OUTSIDE_OUTPUT, 1, 6, nullptr},
        {"DRAWKLINE(H,O,L,C),STICK;", E_STYLE_ON_DRAWING, 1, 1, "绘图函数 DRAWKLINE 不能再指定画线方式 STICK"},
        {"A:\"MACD.DIF\";", E_UNSUPPORTED_REFERENCE, 1, 3, nullptr},
        {"X:=DRAWTEXT(C>O,L,'x');", E_DRAW_OUTSIDE_OUTPUT, 1, 4, "绘图函数 DRAWTEXT 只能作为输出线的整个表达式"},
        {"DRAWICON(C>O,L,15);", E_ARG_RANGE, 1, 16, "图标编号应为 1 到 14"},
        {"DRAWICON(C>O,L,C);", E_NOT_CONSTANT, 1, 16, nullptr},
        {"DRAWBMP(C>O,L,'..\\x');", E_BAD_FILE_NAME, 1, 15, nullptr},
        {"DRAWBKBMP(1,'a/b.bmp');", E_BAD_FILE_NAME, 1, 13, nullptr},
        {"DRAWBKBMP(1,'c:x.bmp');", E_BAD_FILE_NAME, 1, 13, nullptr},
        {"DRAWBKBMP(1,'');", E_BAD_FILE_NAME, 1, 13, nullptr},
        {"DRAWBKBMP(1,'" + std::string(65, 'a') + "');", E_BAD_FILE_NAME, 1, 13, nullptr},
        {"DRAWTEXT(C>O,L,5);", E_NOT_TEXT, 1, 16, "函数 DRAWTEXT 的第 3 个参数必须是文字"},
        {"DRAWTEXT(C>O,'x','y');", E_TEXT_IN_ARITHMETIC, 1, 14, nullptr},
        {"STICKLINE(C>O,C,O,11,0);", E_ARG_RANGE, 1, 19, "柱宽应为 0 到 10"},
        {"STICKLINE(C>O,C,O,5,C>O);", E_NOT_CONSTANT, 1, 22, nullptr},
        {"DRAWLINE(C>O,L,C<O,H,4);", E_ARG_RANGE, 1, 22, nullptr},
        {"DRAWSL(C>O,L,1);\nA:C;\nB:UPARROW(C>O,1);", E_ARG_COUNT, 3, 3, "函数 UPARROW 需要 1 个参数，这里有 2 个"},
        {"A:DRAWGBK(1,2);", E_ARG_COUNT, 1, 3, "函数 DRAWGBK 需要 3 到 4 个参数，这里有 2 个"},
        {"UPARROW(C>O),COLORSTICK;", E_STYLE_ON_DRAWING, 1, 1, nullptr},
        {"A:UPARROW(C>O)*2;", E_DRAW_OUTSIDE_OUTPUT, 1, 3, nullptr},
        {"A:BONDQ(1)+CURRDATE;", E_ARG_RANGE, 1, 9, "BONDQ 没有第 1 项"},
        {"A:OPTQ(9);", E_ARG_RANGE, 1, 8, nullptr},
        {"A:BONDINFO(C);", E_NOT_CONSTANT, 1, 12, nullptr},
        {"A:ZIG(3);", E_ARG_COUNT, 1, 3, nullptr},
        {"A:DYNAINFO(15);", E_ARG_RANGE, 1, 12, "DYNAINFO 没有第 15 项"},
        {"A:SYSCOLOR(C);", E_NOT_CONSTANT, 1, 12, nullptr},
        {"A:INBLOCK(5);", E_NOT_TEXT, 1, 11, nullptr},
        {"A:FINANCE(9);", E_ARG_RANGE, 1, 11, nullptr},
        {"CODE:=1; A:CODE;", E_RESERVED_NAME, 1, 1, nullptr},
        {"A:" + std::string(300, '(') + "C" + std::string(300, ')') + ";", E_NESTING_TOO_DEEP, 1, 0, nullptr},
    };
    for (const Bad& b : table) {
        // The trace names the failing row. It is cut to 60 bytes because the nesting row alone is
        // over 600 characters long.
        SCOPED_TRACE(b.source.substr(0, 60));
        const CompileResult r = Compile(b.source, {});
        // A failed compilation must give no program at all, not a partial one beside the
        // diagnostic.
        EXPECT_FALSE(r.program);
        EXPECT_EQ(r.diag.code, b.code) << r.diag.message;
        EXPECT_EQ(r.diag.line, b.line);
        // Only the nesting row sets no column, so the depth at which the compiler gives up can
        // change without breaking this test.
        if (b.column) {
            EXPECT_EQ(r.diag.column, b.column);
        }
        if (b.message) {
            EXPECT_STREQ(r.diag.message, b.message);
        }
    }
}

TEST(FormulaCompileErrors, GbkTrailBytesNeverEndACommentOrAString) {
    // 0x81 0x7D is one character whose trail byte is '}', 0x81 0x5C one whose trail is '\'.
    EXPECT_TRUE(Compile("{ \x81\x7D still a comment } A:C;", {}).program);
    // Both trail bytes are tried again in the other places: the backslash one just before a real
    // closing brace, the brace one in a line comment.
    EXPECT_TRUE(Compile("{ \x81\x5C } A:C; // \x81\x7D", {}).program);
    EXPECT_TRUE(Compile("T:='\x81\x5C'; A:C;", {}).program);
    // The only closing brace here is the second half of a character, so the comment has no end.
    const CompileResult r = Compile("{\x81\x7D", {});
    EXPECT_EQ(r.diag.code, E_UNTERMINATED_COMMENT);
}

TEST(FormulaCompileErrors, ParameterErrorsAreReported) {
    struct P {
        std::vector<CompileParam> params;
    };
    // A parameter is given as name, default, minimum and maximum. The rows are a reserved word as
    // name, a minimum above the maximum, a default of 50 outside 1 to 10, two names that differ
    // only in letter case, and a name that starts with a digit.
    const std::vector<P> bad = {
        {{{"CLOSE", 5, 1, 10}}},
        {{{"N", 5, 10, 1}}},
        {{{"N", 50, 1, 10}}},
        {{{"N", 5, 1, 10}, {"n", 5, 1, 10}}},
        {{{"1N", 5, 1, 10}}},
    };
    for (const P& p : bad) {
        // The source uses none of the parameters, so the error has to come from checking the
        // declarations themselves.
        const CompileResult r = Compile("A:MA(C,5);", p.params);
        EXPECT_FALSE(r.program) << p.params[0].name;
        EXPECT_EQ(r.diag.code, E_PARAMETER) << p.params[0].name;
    }
    QFCalcParamDef def{"N", 5, 1, 100};
    QFCalcDiagnostic diag;
    // The C entry point returns the number of outputs, here 2, and 0 on failure. N*2 shows that a
    // period may be an expression built from a parameter.
    EXPECT_EQ(_QFCalc_Compile("A:MA(C,N); B:MA(C,N*2);", &def, 1, &diag), 2);
    EXPECT_EQ(_QFCalc_Compile("A:MA(C,M);", &def, 1, &diag), 0);
    EXPECT_EQ(diag.code, E_UNKNOWN_NAME);
}

TEST(FormulaCompiler, SharesEqualSubexpressionsAndDropsUnusedVariables) {
    // LLV(LOW,9) is written twice but must be computed once. U is read by no output, so its MA
    // must vanish from the code.
    const CompileResult r = Compile(
        "U:=MA(C,99); RSV:=(CLOSE-LLV(LOW,9))/(HHV(HIGH,9)-LLV(LOW,9))*100; K:SMA(RSV,3,1); D:SMA(K,3,1);", {});
    ASSERT_TRUE(r.program);
    int llv = 0, ma = 0, columns = 0;
    for (const Instr& in : r.program->code) {
        // Each comparison yields 0 or 1, so adding it counts the matching instructions.
        llv += in.op == Op::Window && in.fn == F_LLV;
        ma += in.op == Op::Window && in.fn == F_MA;
        columns += in.op == Op::Column;
    }
    EXPECT_EQ(llv, 1);
    EXPECT_EQ(ma, 0);
    EXPECT_EQ(columns, 3);  // CLOSE, LOW, HIGH
    // This is an upper bound, not an exact figure, so a compiler that gets by with fewer slots
    // still passes.
    EXPECT_LE(r.program->slotCount, 6);
    EXPECT_EQ(r.program->outputs.size(), 2u);
}

TEST(FormulaCompiler, FunctionsThatReadLaterBarsMarkTheFormula) {
    // ZIG, PEAK, TROUGH, BACKSET and CONST are covered along with the plainly forward REFX: with
    // each of them the value at a bar can depend on bars that come after it.
    for (const char* source : {"A:ZIG(3,5);", "A:PEAK(1,5,1);", "A:TROUGH(C,5,2);", "A:BACKSET(C>O,3);",
                               "A:CONST(C);", "A:REFX(C,1);"}) {
        const CompileResult r = Compile(source, {});
        ASSERT_TRUE(r.program) << source;
        EXPECT_TRUE(r.program->future) << source;
    }
    // The counterpart: looking back with REF, or reading instrument data, must leave the mark
    // unset.
    for (const char* source : {"A:BONDQ(8)+OPTQ(4)+BONDINFO(9)+ISEXRIGHT;", "A:REF(C,1);"}) {
        const CompileResult r = Compile(source, {});
        ASSERT_TRUE(r.program) << source;
        EXPECT_FALSE(r.program->future) << source;
    }
}

TEST(FormulaCompiler, AttributesSetTheRecordFields) {
    const CompileResult r = Compile(
        "A:C,COLORSTICK,COLOR00FF80,LINETHICK3,PRECISION4,ALIGN2,VALIGN0,FONTSIZE12; B:O,NODRAW,RGB(1,2,3);"
        "X:H,LINESTICK,COLORRED;", {});
    ASSERT_TRUE(r.program);
    const auto& o = r.program->outputs;
    // Three statements give four records because LINESTICK needs two: o[2] is the line and o[3]
    // the stick.
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].style, 3);
    EXPECT_EQ(o[0].color, 0x00FF80);
    EXPECT_EQ(o[0].width, 3);
    EXPECT_EQ(o[0].decimals, 4);
    EXPECT_EQ(o[0].hAlign, 2);
    EXPECT_EQ(o[0].vAlign, 0);
    EXPECT_EQ(o[0].fontSize, 12);
    EXPECT_EQ(o[1].style, 1);
    // Colours keep red in the lowest byte, so RGB(1,2,3) becomes 0x030201. The hex digits of a
    // COLOR attribute are taken as they stand, and COLORRED is therefore 0x0000FF.
    EXPECT_EQ(o[1].color, 0x030201);
    EXPECT_EQ(o[2].style, 0);
    EXPECT_EQ(o[3].style, 25);  // the stick of LINESTICK
    EXPECT_EQ(o[3].color, 0x0000FF);
    EXPECT_EQ(o[3].extraCount, 2);
}

// ---------------------------------------------------------------- robustness

const char* const kSeeds[] = {
    "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\nDEA:EMA(DIF,MID);\r\nMACD:(DIF-DEA)*2,COLORSTICK;",
    "RSV:=(CLOSE-LLV(LOW,N))/(HHV(HIGH,N)-LLV(LOW,N))*100;\r\nK:SMA(RSV,M1,1);\r\nD:SMA(K,M2,1);\r\nJ:3*K-2*D;",
    "TYP:=(HIGH+LOW+CLOSE)/3;\r\nCCI:(TYP-MA(TYP,N))/(0.015*AVEDEV(TYP,N));",
    "{ 注释 } 中文:=IF(C>O AND NOT(V=0),C,O); 甲:REF(中文,2)/SUM(V,0),PRECISION2; // 行尾",
    "SAR:SAR(N,S,M),CIRCLEDOT; B:BARSLAST(CROSS(C,MA(C,5))); W:WMA(C,3)+FORCAST(C,4)-SLOPE(C,5);",
    "A:'文字'; B:=HHVBARS(H,0)+LLVBARS(L,N); X:FILTER(C>O,3)*LONGCROSS(C,O,2)+EVERY(C>O,2)+EXIST(C<O,3);",
};

// Programs that compile are also added to the catalogue and run, so this fixture needs the started
// library, unlike the tests above that only call the compiler.
class FormulaCompileRobustness : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

TEST_F(FormulaCompileRobustness, MangledSourcesGiveADiagnosticOrAProgram) {
    // These cover the parameter names used in the seeds. The same list is repeated as text in the
    // AddFormula call below, and the two must stay in step: a source accepted here is compiled
    // again there and has to be accepted again.
    const std::vector<CompileParam> params = {{"SHORT", 12, 2, 200}, {"LONG", 26, 2, 200}, {"MID", 9, 2, 200},
                                              {"N", 9, 1, 100},      {"M1", 3, 2, 30},     {"M2", 3, 2, 30},
                                              {"S", 2, 1, 100},      {"M", 20, 1, 100}};
    // Besides ordinary tokens there are pieces aimed at the scanner: a lead byte alone, which
    // pairs with whatever follows it, a full-width semicolon, a double-byte character ending in a
    // brace byte, and a number too large for a double.
    static const char* const kSplices[] = {"(", ")", ",", ";", ":", ":=", "'", "\"", "{", "}", "//", "+", "-",
                                           "*", "/", "MA(", "REF(C,", "AND", "NOT", "\x81", "\xA3\xBB", "\xFE\x7D",
                                           "1e999", ".", "LINESTICK", "DRAWKLINE(H,O,L,C)", "\x80", "\n", "0"};
    formula_fixtures::Lcg rng(7);
    formula_fixtures::FakeData data(formula_fixtures::F8());
    // A fixed number of cases from a fixed seed: the same sources on every machine.
    constexpr int kCases = 3000;
    int programs = 0, diagnostics = 0;
    for (int run = 0; run < kCases; ++run) {
        std::string s = kSeeds[rng.below(static_cast<int>(std::size(kSeeds)))];
        const int edits = 1 + rng.below(4);
        // Edits can erase the whole text. The loop then stops, because a position can only be
        // drawn from a string that is not empty.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t at = static_cast<size_t>(rng.below(static_cast<int>(s.size())));
            switch (rng.below(3)) {
            case 0: s.insert(at, kSplices[rng.below(static_cast<int>(std::size(kSplices)))]); break;
            // Any byte but NUL: a stored formula is a C string, and the source is passed whole.
            case 1: s[at] = static_cast<char>(1 + rng.below(255)); break;
            // Up to 5 bytes are removed. Near the end erase takes only what is left, so the count
            // needs no limit here. Cutting by bytes may also split a double-byte character.
            default: s.erase(at, static_cast<size_t>(1 + rng.below(5))); break;
            }
        }
        const CompileResult r = Compile(s, params);
        if (r.program) {
            // Every program that compiles also runs.
            if (++programs <= 400) {
                // The counter makes each name unique, Z1, Z2 and so on, so no formula takes the
                // place of an earlier one.
                const std::string name = "Z" + std::to_string(programs);
                // AddFormula takes a C string, so a NUL inside the text would make it compile a
                // shorter source than the one just checked.
                ASSERT_EQ(std::strlen(s.c_str()), s.size());
                const int no = formula_test::AddFormula(
                    name.c_str(), s.c_str(),
                    "SHORT,12,2,200,1,0;LONG,26,2,200,1,0;MID,9,2,200,1,0;N,9,1,100,1,0;M1,3,2,30,1,0;"
                    "M2,3,2,30,1,0;S,2,1,100,1,0;M,20,1,100,1,0");
                EXPECT_GT(no, 0);
                formula_fixtures::Calculation calc(data, no);
                EXPECT_EQ(calc.calcResult, 1) << s;
            }
        } else {
            ++diagnostics;
            // A source without a program must come with both a code and a text, so that the user
            // is never left with a silent failure.
            EXPECT_NE(r.diag.code, 0);
            EXPECT_GT(std::strlen(r.diag.message), 0u);
        }
    }
    // Both outcomes must occur. If no edited source compiled, or none failed, half of the checks
    // above would never have run.
    EXPECT_GT(programs, 0);
    EXPECT_GT(diagnostics, 0);
}

class FormulaRandomPrograms : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

// Random expressions over the vocabulary, run over W15k: no output value is NaN or infinite.
TEST_F(FormulaRandomPrograms, LeaveNoNanOrInfinityInAnyOutput) {
    formula_fixtures::Lcg rng(11);
    // Leaves chosen to provoke trouble: plain zeros, VOL-VOL as a zero that only appears during
    // the calculation, DRAWNULL for missing values, and 1e300, whose square is beyond the range of
    // a double.
    static const char* const kLeaves[] = {"C", "O", "H", "L", "V", "0", "1", "-3", "0.5", "1e300", "VOL-VOL",
                                          "DATE", "BARPOS", "TOTALBARSCOUNT", "DRAWNULL"};
    // Any argument can reach these, so SQRT and the logarithms also get zero and negative values,
    // and EXP gets huge ones.
    static const char* const kUn[] = {"ABS", "SQRT", "LN", "LOG", "EXP", "SIGN", "INTPART", "FLOOR", "CEILING",
                                      "ROUND", "NOT", "BARSLAST", "BARSSINCE", "BARSCOUNT"};
    static const char* const kBin[] = {"MA", "EMA", "SUM", "HHV", "LLV", "STD", "VAR", "AVEDEV", "REF", "COUNT",
                                       "WMA", "SLOPE", "FORCAST", "MAX", "MIN", "POW", "MOD", "CROSS", "FILTER",
                                       "DEVSQ", "STDP", "VARP", "HHVBARS", "LLVBARS", "ROUND2", "DMA", "REFX",
                                       "ZIG", "BACKSET"};
    // Series lengths as formulas write them (small, sometimes invalid or negative).
    static const char* const kLengths[] = {"BARSLAST(C>O)", "MOD(BARPOS,7)", "IF(C>O,3,-2)", "DRAWNULL", "V/1000"};
    static const char* const kOps[] = {"+", "-", "*", "/", ">", "<", "=", "<>", " AND ", " OR "};
    // The lambda calls itself, which needs a named std::function captured by reference.
    std::function<std::string(int)> gen = [&](int depth) -> std::string {
        // Depth falls by one with each call and a leaf is forced at 0, so the recursion always
        // ends. Above that, one draw in four stops early and gives short expressions as well.
        if (depth <= 0 || rng.below(4) == 0) return kLeaves[rng.below(static_cast<int>(std::size(kLeaves)))];
        switch (rng.below(4)) {
        case 0: return std::string(kUn[rng.below(static_cast<int>(std::size(kUn)))]) + "(" + gen(depth - 1) + ")";
        case 1: {
            // One length in five is drawn from 0 to 19999, so it can exceed the number of bars;
            // the others stay below 30. About a third of the calls then use a series as length
            // instead, and n goes unused.
            const int n = rng.below(5) == 0 ? rng.below(20000) : rng.below(30);
            return std::string(kBin[rng.below(static_cast<int>(std::size(kBin)))]) + "(" + gen(depth - 1) + "," +
                   (rng.below(3) == 0 ? std::string(kLengths[rng.below(static_cast<int>(std::size(kLengths)))])
                                      : std::to_string(n)) + ")";
        }
        case 2: return "(" + gen(depth - 1) + kOps[rng.below(static_cast<int>(std::size(kOps)))] + gen(depth - 1) + ")";
        default: return "IF(" + gen(depth - 1) + "," + gen(depth - 1) + "," + gen(depth - 1) + ")";
        }
    };
    formula_fixtures::FakeData data(formula_fixtures::W15k());
    int checked = 0;
    for (int k = 0; k < 40; ++k) {
        std::string src;
        // Each formula has three outputs, X0 to X2, with expressions up to four levels deep.
        for (int line = 0; line < 3; ++line) src += "X" + std::to_string(line) + ":" + gen(4) + ";";
        const int no = formula_test::AddFormula(("R" + std::to_string(k)).c_str(), src.c_str());
        ASSERT_GT(no, 0) << src;
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        // A formula that does not compile still gets a number, so the check on the number alone is
        // not enough. Without this one a broken formula would not be recognised as such here.
        ASSERT_FALSE(info->flags & QFCALC_FLAG_BROKEN) << src;
        formula_fixtures::Calculation calc(data, no);
        ASSERT_EQ(calc.calcResult, 1) << src;
        for (int line = 0; line < info->lineCount; ++line) {
            const QFCALC_OUTLINE* r = calc.out + line;
            for (int i = 0; i < r->count; ++i) {
                const _qfvariant& v = r->values[i];
                // Type 0 is a bar without a value and type 4 a number. An undefined result has to
                // come out as type 0, not as a NaN marked as a number.
                ASSERT_TRUE(v.type == 0 || v.type == 4) << src;
                if (v.type == 4) {
                    ASSERT_TRUE(std::isfinite(v.asDouble())) << src << " bar " << i;
                }
                ++checked;
            }
        }
    }
    // Makes sure the loops really saw values, since outputs with a count of 0 would pass every
    // check above.
    EXPECT_GT(checked, 0);
}

}  // namespace
