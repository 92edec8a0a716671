// The indicator parameter dialog's rules, without a window: which values it shows, how typed
// values are checked, and what 确定 and 恢复缺省 store for the current period or for all.
#pragma once

#include <string>
#include <vector>

namespace formula {

class ParamDialogModel {
public:
    struct Row {
        std::string name;
        double value = 0;  // the value the calculation uses at the dialog's period
        double minValue = 0, maxValue = 0, defaultValue = 0, step = 1;
        int decimals = 0;
    };

    // False for an unknown number (no window is shown then).
    bool Load(int no, int period);

    int number = 0;
    int period = 7;
    std::string name, title, note;
    std::vector<Row> rows;
    bool allPeriods = false;  // the scope chosen: false "仅用于当前周期", true "用于所有周期"

    std::string Caption() const;             // "指标参数 — NAME TITLE"
    std::string CurrentScopeCaption() const;  // "仅用于当前周期（日线）"
    std::string NoParamsText() const;        // "NAME 指标没有可设置的参数。"
    static std::string FormatValue(double v, int decimals);
    static const char* PeriodName(int period);

    // Parses the typed values (one per row). False with the first bad row and its message.
    bool Check(const std::vector<std::string>& texts, std::vector<double>* values, int* badRow,
               std::string* message) const;
    // Stores the values in the chosen scope: each entry's use-default flag cleared, its value
    // set. changed: whether any flag or value changed. False with error when the parameter
    // file could not be written.
    bool Save(const std::vector<double>& values, bool* changed, std::string* error);
    // Puts the chosen scope's entries back on the formula's defaults.
    bool RestoreDefaults(bool* changed, std::string* error);
};

// 1 when the last parameter dialog saved for all periods, else 0.
int LastParamScope();
// Runs the change hook for formula no (after a dialog saved a change to it).
void NotifyFormulaChanged(int no);

}  // namespace formula
