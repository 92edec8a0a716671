/*
 * Shows and stores the parameter values of one formula, for one period or for all. Load fills the
 * rows from the catalogue, Check turns the typed texts into numbers, and Save or RestoreDefaults
 * hands them to the catalogue one parameter at a time. Save does not test ranges itself, so its
 * values should come from a successful Check. After storing, both remember the scope, send at most
 * one change notice and load the rows again. The scope and the hook are globals shared by all
 * dialogs.
 */
#include "paramdialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog.h"
#include "formula/formula.h"
#include "formula/records.h"

namespace formula {
namespace {

// Stays 0 until a Save or RestoreDefaults has run to its end.
int g_lastParamScope = 0;
void (*g_changeHook)(const char name16[16]) = nullptr;

}  // namespace

int LastParamScope() { return g_lastParamScope; }

void NotifyFormulaChanged(int no) {
    const Slot* s = Catalog::Get().anySlot(no);  // a deleted formula is reported too
    if (!s || s->empty || !g_changeHook) return;
    // The hook gets a pointer to this local copy, so a receiver that needs the name later must
    // copy it.
    char name[16];
    std::memcpy(name, s->info.name, sizeof name);
    g_changeHook(name);
}

const char* ParamDialogModel::PeriodName(int period) {
    static const char* const kNames[16] = {"1分", "3分",  "5分",  "15分", "30分", "60分",  "N分",  "日线",
                                           "周线", "月线", "N日", "季线", "年线", "分时", "120分", "240分"};
    // An index outside 0 to 15 gives an empty text, not null, so callers can append the result
    // directly.
    return period >= 0 && period < 16 ? kNames[period] : "";
}

bool ParamDialogModel::Load(int no, int p) {
    const Slot* s = Catalog::Get().slot(no);
    if (!s) return false;
    number = no;
    // A period outside 0 to 15 falls back to 7, the daily bars (日线). The member is used from here
    // on, so the values read below match the period shown.
    period = p >= 0 && p < 16 ? p : 7;
    name = FieldText(s->info.name, sizeof s->info.name);
    title = FieldText(s->info.title, sizeof s->info.title);
    note = s->note;
    rows.clear();
    for (int k = 0; k < s->info.paramCount && k < QFCALC_MAX_PARAMS; ++k) {
        const QFCALC_PARAM& def = s->info.params[k];
        Row r;
        r.name = FieldText(def.name, sizeof def.name);
        r.value = qfi_param_value(&s->info, k, period);
        r.minValue = def.minValue;
        r.maxValue = def.maxValue;
        r.defaultValue = def.defaultValue;
        // A step of zero or less would leave a spin control stuck or running backwards, so 1 takes
        // its place.
        r.step = def.step > 0 ? def.step : 1;
        // More than 10 decimals counts as unusable and becomes 0, while FormatValue limits such a
        // number to 10.
        r.decimals = def.decimals <= 10 ? def.decimals : 0;
        rows.push_back(r);
    }
    return true;
}

std::string ParamDialogModel::Caption() const { return "指标参数 — " + name + " " + title; }

std::string ParamDialogModel::CurrentScopeCaption() const {
    return std::string("仅用于当前周期（") + PeriodName(period) + "）";
}

std::string ParamDialogModel::NoParamsText() const { return name + " 指标没有可设置的参数。"; }

std::string ParamDialogModel::FormatValue(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals > 10 ? 10 : decimals, v);
    return buf;
}

bool ParamDialogModel::Check(const std::vector<std::string>& texts, std::vector<double>* values, int* badRow,
                             std::string* message) const {
    values->clear();
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        // A missing text counts as empty, and an empty text fails below because strtod consumes
        // nothing.
        const std::string text = k < texts.size() ? texts[k] : std::string();
        const char* begin = text.c_str();
        while (*begin == ' ') ++begin;
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        // strtod also accepts words such as "nan" and "inf"; isfinite rejects them.
        bool ok = end != begin && std::isfinite(v);
        while (ok && end && *end == ' ') ++end;
        // After trailing spaces the text must be at its end, and both limits are allowed. With a
        // range of 1 to 100, "12 " and "100" pass, while "12x" and "101" fail.
        ok = ok && end && *end == 0 && v >= r.minValue && v <= r.maxValue;
        if (!ok) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "参数 %s 的取值范围为 %g～%g。", r.name.c_str(), r.minValue, r.maxValue);
            *badRow = static_cast<int>(k);
            *message = buf;
            return false;
        }
        values->push_back(v);
    }
    return true;
}

bool ParamDialogModel::Save(const std::vector<double>& values, bool* changed, std::string* error) {
    *changed = false;
    // -1 stands for all periods in the catalogue calls; otherwise the dialog's own period is
    // meant.
    const int scopePeriod = allPeriods ? -1 : period;
    for (size_t k = 0; k < rows.size() && k < values.size(); ++k) {
        std::string err;
        // False has two meanings here: with an empty err the value was already stored as wanted,
        // with a text the write failed.
        if (Catalog::Get().SetParamValue(number, static_cast<int>(k), scopePeriod, values[k], &err)) {
            *changed = true;
        } else if (!err.empty()) {
            *error = err;
            return false;
        }
    }
    g_lastParamScope = allPeriods ? 1 : 0;
    if (*changed) NotifyFormulaChanged(number);
    // Reads the rows back so they show what the catalogue now holds; allPeriods is not touched by
    // Load.
    Load(number, period);
    return true;
}

// Follows the same course as Save, including the remembered scope, but needs no values because the
// defaults come from the formula.
bool ParamDialogModel::RestoreDefaults(bool* changed, std::string* error) {
    *changed = false;
    const int scopePeriod = allPeriods ? -1 : period;
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string err;
        if (Catalog::Get().RestoreParamDefault(number, static_cast<int>(k), scopePeriod, &err)) {
            *changed = true;
        } else if (!err.empty()) {
            *error = err;
            return false;
        }
    }
    g_lastParamScope = allPeriods ? 1 : 0;
    if (*changed) NotifyFormulaChanged(number);
    Load(number, period);
    return true;
}

}  // namespace formula

extern "C" {
// There is one hook for the whole process: a new one replaces the old, and null switches the
// notices off.
void _QFCalc_SetChangeHook(void (*hook)(const char name16[16])) noexcept { formula::g_changeHook = hook; }
int _QFCalc_LastParamScope() noexcept { return formula::LastParamScope(); }
}
