/*
 * Backs the formula edit dialog with a model that holds its fields as text and flags. Load or
 * LoadNew fills the model, and Collect checks it and turns it into a FormulaEdit. Test compiles
 * the collected source without storing it, while Save runs Test first and passes the edit to the
 * Catalog only if it compiles. SaveAs does the same on a renamed copy. Failures come back as
 * message text for the user.
 */
#include "editdialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog.h"
#include "compiler.h"
#include "formula/records.h"
#include "paramdialog.h"

namespace formula {
namespace {

// Accepts one finite number with optional spaces around it: " 2.5 " passes, while "", "2.5x" and
// "inf" fail. *v may be overwritten even when the result is false.
bool EditParseNumber(const std::string& text, double* v) {
    const char* b = text.c_str();
    while (*b == ' ') ++b;
    char* e = nullptr;
    *v = std::strtod(b, &e);
    if (e == b || !std::isfinite(*v)) return false;
    while (*e == ' ') ++e;
    return *e == 0;
}

// "1, 2.5,3" into numbers; false for a text that is not such a list or has more than max.
bool EditParseList(const std::string& text, size_t max, std::vector<double>* out) {
    out->clear();
    size_t start = 0;
    std::string t = text;
    // A text that is empty or all spaces is a valid empty list, so it must be caught before the
    // loop, which rejects empty items.
    bool blank = true;
    for (char c : t) blank &= c == ' ';
    if (blank) return true;
    // The <= lets a trailing comma be seen as an empty last item: for "1," start becomes 2, equal
    // to the size, and parsing "" fails.
    while (start <= t.size()) {
        size_t e = t.find(',', start);
        if (e == std::string::npos) e = t.size();
        double v;
        if (!EditParseNumber(t.substr(start, e - start), &v)) return false;
        out->push_back(v);
        if (e == t.size()) break;
        start = e + 1;
    }
    // The count is checked only here, so on false *out can hold more than max values.
    return out->size() <= max;
}

}  // namespace

std::vector<std::pair<int, std::string>> EditDialogModel::Groups() {
    std::vector<std::pair<int, std::string>> out;
    for (const Group* g : Catalog::Get().allGroups()) out.emplace_back(g->id, g->caption);
    return out;
}

bool EditDialogModel::Load(int no) {
    Catalog& cat = Catalog::Get();
    const Slot* s = cat.slot(no);
    if (!s) return false;
    const QFCALC_INDEXINFO& r = s->info;
    number = no;
    name = FieldText(r.name, sizeof r.name);
    title = FieldText(r.title, sizeof r.title);
    shortText = FieldText(r.shortText, sizeof r.shortText);
    source = s->source;
    note = s->note;
    group = r.group;
    placement = r.placement;
    hidden = (r.flags & QFCALC_FLAG_HIDDEN) != 0;
    // Index 13 stays off whatever the record says; for the others only an availability of 2 clears
    // the box.
    for (int c = 0; c < 16; ++c) periods[c] = c != 13 && r.availability[c] != 2;
    // Rows beyond paramCount must not keep text from a formula loaded earlier.
    for (int p = 0; p < 16; ++p) params[p] = ParamRow{};
    for (int p = 0; p < r.paramCount && p < 16; ++p) {
        const QFCALC_PARAM& q = r.params[p];
        params[p] = {FieldText(q.name, sizeof q.name), FmlNumberText(q.minValue), FmlNumberText(q.maxValue),
                     FmlNumberText(q.defaultValue), FmlNumberText(q.step)};
    }
    dividers.clear();
    for (int k = 0; k < r.dividerCount && k < 4; ++k) dividers += (k ? "," : "") + FmlNumberText(r.dividers[k]);
    labels.clear();
    for (int k = 0; k < r.labelCount && k < 11; ++k) labels += (k ? "," : "") + FmlNumberText(r.labels[k]);
    const bool locked = (r.flags & QFCALC_FLAG_LOCKED) != 0;
    const bool system = (r.flags & QFCALC_FLAG_SYSTEM) != 0;
    // A locked formula is read-only regardless of the allowSysEdit setting, which lifts the
    // restriction for system formulas only.
    readOnly = locked || (system && !cat.allowSysEdit());
    return true;
}

void EditDialogModel::LoadNew() {
    *this = EditDialogModel{};
    for (int c = 0; c < 16; ++c) periods[c] = c != 13;
}

// Pass a fresh FormulaEdit, since parameters are appended to e->params. On failure *message is set
// and *e is left partly filled.
bool EditDialogModel::Collect(FormulaEdit* e, std::string* message) const {
    e->name = name;
    e->title = title;
    e->shortText = shortText;
    e->source = source;
    e->note = note;
    e->group = group;
    e->placement = placement;
    e->hidden = hidden;
    if (title.size() > 50) {
        *message = "公式描述最多 50 个字节。";
        return false;
    }
    if (shortText.size() > 8) {
        *message = "拼音简称最多 8 个字母。";
        return false;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would slip
    // through.
    for (char c : shortText)
        if (static_cast<unsigned char>(c) >= 0x80) {
            *message = "拼音简称只能是字母和数字。";
            return false;
        }
    for (int p = 0; p < 16; ++p) {
        const ParamRow& row = params[p];
        bool blank = true;
        for (char c : row.name) blank &= c == ' ';
        // Rows without a name are skipped even if they hold numbers, so rows 1 and 3 become
        // parameters 0 and 1. The error text still counts dialog rows.
        if (blank) continue;
        QFCALC_PARAM q;
        std::memset(&q, 0, sizeof q);
        double lo, hi, def, step = 1;
        // An empty step text keeps the default of 1, but one made of spaces is parsed and refused.
        if (row.name.size() > 15 || !EditParseNumber(row.minText, &lo) || !EditParseNumber(row.maxText, &hi) ||
            !EditParseNumber(row.defaultText, &def) ||
            (!row.stepText.empty() && (!EditParseNumber(row.stepText, &step) || !(step > 0)))) {
            *message = "第 " + std::to_string(p + 1) + " 个参数的名称或数值不对。";
            return false;
        }
        CopyField(q.name, sizeof q.name, row.name);
        q.minValue = lo;
        q.maxValue = hi;
        q.defaultValue = def;
        q.step = step;
        // Decimals needed to show the step, capped at 10: 0.05 gives ceil(1.30) = 2. Subtracting
        // 1e-9 keeps rounding noise in log10 from turning 0.01 into 3.
        q.decimals = static_cast<uint8_t>(step < 1 ? std::min(10.0, std::ceil(-std::log10(step) - 1e-9)) : 0);
        e->params.push_back(q);
    }
    for (int c = 0; c < 16; ++c) e->periods[c] = periods[c];
    if (!EditParseList(dividers, 4, &e->dividers)) {
        *message = "水平分割线最多 4 个数，用逗号分开。";
        return false;
    }
    if (!EditParseList(labels, 11, &e->labels)) {
        *message = "坐标线位置最多 11 个数，用逗号分开。";
        return false;
    }
    return true;
}

// On a compile error line and column carry the position of the fault; when Collect fails only the
// text is set.
EditDialogModel::TestResult EditDialogModel::Test() const {
    TestResult t;
    FormulaEdit e;
    std::string message;
    if (!Collect(&e, &message)) {
        t.text = message;
        return t;
    }
    std::vector<CompileParam> ps;
    for (const QFCALC_PARAM& q : e.params) {
        CompileParam cp;
        cp.name = FieldText(q.name, sizeof q.name);
        cp.defaultValue = q.defaultValue;
        cp.minValue = q.minValue;
        cp.maxValue = q.maxValue;
        ps.push_back(cp);
    }
    // Passing the name lets the compiler treat a reference back to this formula as a cycle.
    const CompileResult r = Compile(source, ps, Catalog::Get().Resolver(), name);
    if (!r.program) {
        t.line = r.diag.line;
        t.column = r.diag.column;
        char buf[320];
        if (r.diag.line > 0) {
            std::snprintf(buf, sizeof buf, "第%d行第%d列：%s", r.diag.line, r.diag.column, r.diag.message);
        } else {
            std::snprintf(buf, sizeof buf, "%s", r.diag.message);  // a parameter row, not the text
        }
        t.text = buf;
        return t;
    }
    t.ok = true;
    t.lines = static_cast<int>(r.program->outputs.size());
    t.future = (r.program->flags & QFCALC_FLAG_FUTURE) != 0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "测试通过，共 %d 条输出线。", t.lines);
    t.text = buf;
    if (t.future) t.text += "使用了未来函数";
    return t;
}

// *result is filled once the read-only check passes, even if the test then fails, so the caller
// can still use its position.
bool EditDialogModel::Save(bool* changed, std::string* message, TestResult* result) {
    *changed = false;
    if (readOnly) {
        *message = "这个公式不能修改，请用“另存为”。";
        return false;
    }
    *result = Test();
    if (!result->ok) {
        *message = result->text;
        return false;
    }
    FormulaEdit e;
    if (!Collect(&e, message)) return false;
    int saved = 0;
    std::string error;
    if (!Catalog::Get().ApplyEdit(number, e, &saved, changed, &error)) {
        *message = "保存公式失败：" + error;
        return false;
    }
    // Adopt the number the catalogue reports, so that a further Save addresses the stored formula.
    // Listeners are notified only if something changed.
    number = saved;
    if (*changed) NotifyFormulaChanged(saved);
    return true;
}

// Works on a copy, so this model keeps its own number and name. Returns the new formula's number,
// or 0 on failure with *message set.
int EditDialogModel::SaveAs(const std::string& newName, std::string* message) {
    EditDialogModel copy = *this;
    copy.number = 0;
    copy.name = newName;
    // Lets a read-only formula be saved under another name; otherwise Save would refuse the copy.
    copy.readOnly = false;
    if (!ValidFormulaName(newName) || Catalog::Get().numberOf(newName.c_str())) {
        *message = "公式名称 " + newName + " 不合法或已被使用。";
        return 0;
    }
    bool changed = false;
    TestResult r;
    if (!copy.Save(&changed, message, &r)) return 0;
    return copy.number;
}

}  // namespace formula
