// The formula editor's rules, without a window: the fields as texts, the rights (read-only for
// locked formulas and for system formulas without edit rights), 测试公式, 确定 and 另存为.
#pragma once

#include <string>
#include <vector>

namespace formula {

class EditDialogModel {
public:
    struct ParamRow {
        std::string name, minText, maxText, defaultText, stepText;
    };
    struct TestResult {
        bool ok = false;
        int lines = 0;
        bool future = false;
        int line = 0, column = 0;  // of the first error
        std::string text;          // what the dialog shows
    };

    // An existing formula; false for an unknown number.
    bool Load(int no);
    // An empty user formula (the manager's 新建).
    void LoadNew();

    int number = 0;  // 0: a new formula
    bool readOnly = false;  // 确定 disabled (另存为 stays)
    std::string name, title, shortText, source, note, dividers, labels;
    int group = 100;
    int placement = 1;
    bool hidden = false;
    bool periods[16] = {};
    ParamRow params[16];

    // The groups of the combo: (id, caption).
    static std::vector<std::pair<int, std::string>> Groups();

    // 测试公式: "测试通过，共 %d 条输出线。" (with the FUTURE warning), or "第%d行第%d列：%s".
    TestResult Test() const;
    // 确定: compiles, then saves under the same number. False with message (and the error's
    // place in result) when it does not compile, a field is bad or the file cannot be written.
    bool Save(bool* changed, std::string* message, TestResult* result);
    // 另存为: a new user formula named newName with these fields; its number, 0 on a failure.
    int SaveAs(const std::string& newName, std::string* message);

private:
    bool Collect(struct FormulaEdit* edit, std::string* message) const;
};

}  // namespace formula
