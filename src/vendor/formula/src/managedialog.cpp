/*
 * Turns the manager's actions into calls on the shared Catalog and its answers into texts for the
 * user. Tree and Detail read from the catalogue at the time of the call, and the model keeps no
 * copy of the formulas, so a view has to ask again after a change. Operations that alter formulas
 * go through changedOne once the catalogue has accepted them, which counts the change and runs the
 * change hook. Group operations and exports do neither. Failure messages join a fixed prefix to
 * the catalogue's own error text.
 */
#include "managedialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formula/records.h"
#include "paramdialog.h"

namespace formula {
std::vector<ManageDialogModel::GroupNode> ManageDialogModel::Tree() const {
    Catalog& cat = Catalog::Get();
    std::vector<GroupNode> out;
    // The group nodes must exist before the formulas are read, because each formula is filed under
    // the node with its group id; empty groups stay in the list.
    for (const Group* g : cat.allGroups()) out.push_back(GroupNode{g->id, g->caption, g->builtin, {}});
    // Formula numbers start at 1, and count() itself is still a number to visit. A number without
    // a slot is skipped.
    for (int no = 1; no <= cat.count(); ++no) {
        const Slot* s = cat.slot(no);
        if (!s || (s->info.flags & QFCALC_FLAG_INTERNAL)) continue;
        const QFCALC_INDEXINFO& r = s->info;
        Item it;
        it.no = no;
        it.name = FieldText(r.name, sizeof r.name);
        it.title = FieldText(r.title, sizeof r.title);
        it.system = (r.flags & QFCALC_FLAG_SYSTEM) != 0;
        // Set for system formulas only, so a user formula is marked 用户 even if its record has the
        // modified bit.
        it.modified = it.system && (r.flags & QFCALC_FLAG_MODIFIED) != 0;
        it.hidden = (r.flags & QFCALC_FLAG_HIDDEN) != 0;
        it.locked = (r.flags & QFCALC_FLAG_LOCKED) != 0;
        // One origin word comes first and the states follow it: a changed system formula that is
        // hidden and looks ahead gets "已修改 隐藏 未来".
        it.mark = it.modified ? "已修改" : it.system ? "系统" : "用户";
        if (it.hidden) it.mark += " 隐藏";
        if (r.flags & QFCALC_FLAG_FUTURE) it.mark += " 未来";
        auto g = std::find_if(out.begin(), out.end(), [&](const GroupNode& n) { return n.id == r.group; });
        if (g == out.end()) continue;  // never: every record's group is in the list
        g->items.push_back(std::move(it));
    }
    return out;
}

std::string ManageDialogModel::ItemText(const Item& item) {
    std::string t = item.name;
    if (!item.title.empty()) t += " " + item.title;
    return t + " [" + item.mark + "]";
}

// For an unknown number both outputs are left untouched.
bool ManageDialogModel::Detail(int no, std::string* note, std::string* source) const {
    const Slot* s = Catalog::Get().slot(no);
    if (!s) return false;
    *note = s->note;
    *source = s->source;
    return true;
}

std::string ManageDialogModel::DeleteQuestion(int no) {
    const Slot* s = Catalog::Get().slot(no);
    const std::string name = s ? FieldText(s->info.name, sizeof s->info.name) : std::string();
    char buf[160];
    std::snprintf(buf, sizeof buf, "删除后，正在使用该指标的图形将不再显示它。确定删除 %s 吗？", name.c_str());
    return buf;
}

// Call this after the catalogue has made the change, since the hook's receiver may read the
// formula at once. changed counts operations, not distinct formulas: hiding and showing one
// formula adds 2.
void ManageDialogModel::changedOne(int no) {
    ++changed;
    NotifyFormulaChanged(no);
}

void ManageDialogModel::Edited(int) { ++changed; }  // the editor has sent its notice

int ManageDialogModel::Copy(int no, std::string* message) {
    std::string error;
    const int copy = Catalog::Get().CopyFormula(no, &error);
    if (!copy) {
        *message = "复制公式失败：" + error;
        return 0;
    }
    // The new copy is what is reported; the formula it was made from has not changed.
    changedOne(copy);
    return copy;
}

// For a system formula the outcome depends on its hidden flag: a visible one is hidden and gives
// true with notice set, an already hidden one gives false with message set. A user formula is
// really deleted, and notice stays as it was.
bool ManageDialogModel::Delete(int no, std::string* message, std::string* notice) {
    Catalog& cat = Catalog::Get();
    const Slot* s = cat.slot(no);
    if (!s) {
        *message = "公式不存在。";
        return false;
    }
    std::string error;
    if (s->info.flags & QFCALC_FLAG_SYSTEM) {
        // A system formula is never deleted: it is hidden instead.
        if (s->info.flags & QFCALC_FLAG_HIDDEN) {
            *message = "系统公式不能删除。";
            return false;
        }
        if (!cat.PersistHidden(no, true, &error)) {
            *message = "保存公式失败：" + error;
            return false;
        }
        *notice = "系统公式不能删除，已将它隐藏。";
        changedOne(no);
        return true;
    }
    if (!cat.DeleteFormula(no, &error)) {
        *message = "保存公式失败：" + error;
        return false;
    }
    // Works after the deletion because NotifyFormulaChanged looks the number up with anySlot,
    // which still finds deleted formulas.
    changedOne(no);
    return true;
}

bool ManageDialogModel::ToggleHidden(int no, std::string* message) {
    Catalog& cat = Catalog::Get();
    const Slot* s = cat.slot(no);
    if (!s) {
        *message = "公式不存在。";
        return false;
    }
    std::string error;
    // Passes the opposite of the present state: hidden bit clear gives true (hide), bit set gives
    // false (show).
    if (!cat.PersistHidden(no, (s->info.flags & QFCALC_FLAG_HIDDEN) == 0, &error)) {
        *message = "保存公式失败：" + error;
        return false;
    }
    changedOne(no);
    return true;
}

bool ManageDialogModel::RestoreSystem(int no, std::string* message) {
    std::string error;
    if (!Catalog::Get().RestoreSystem(no, &error)) {
        *message = "恢复系统公式失败：" + error;
        return false;
    }
    changedOne(no);
    return true;
}

bool ManageDialogModel::Import(const std::string& path, const Catalog::ClashChooser& ask, std::string* message) {
    Catalog::ImportResult result;
    std::string error;
    if (!Catalog::Get().ImportFml(path, ask, &result, &error)) {
        *message = "导入公式失败：" + error;
        return false;
    }
    // The hook runs once per imported formula, so an import of five adds 5 to changed.
    for (int no : result.changed) changedOne(no);
    char buf[96];
    std::snprintf(buf, sizeof buf, "导入了 %d 个公式，跳过 %d 个。", static_cast<int>(result.changed.size()),
                  result.skipped);
    *message = buf;
    // Refused formulas do not make the import fail: their names are appended to the counts and the
    // result is still true.
    if (!result.refused.empty()) {
        *message += "没有修改系统公式的权限或公式已锁定：";
        for (size_t k = 0; k < result.refused.size(); ++k) *message += (k ? "、" : "") + result.refused[k];
    }
    return true;
}

bool ManageDialogModel::Export(const std::vector<int>& nos, const std::string& path, std::string* message) {
    std::string error;
    if (!Catalog::Get().ExportFml(nos, path, &error)) {
        *message = "导出公式失败：" + error;
        return false;
    }
    return true;
}

int ManageDialogModel::AddGroup(const std::string& caption, std::string* message) {
    std::string error;
    const int id = Catalog::Get().AddGroup(caption, &error);
    // The catalogue answers 0 for a failure, which is passed on as the result; message is written
    // only then.
    if (!id) *message = "新建分组失败：" + error;
    return id;
}

bool ManageDialogModel::RenameGroup(int id, const std::string& caption, std::string* message) {
    std::string error;
    if (Catalog::Get().RenameGroup(id, caption, &error)) return true;
    *message = "重命名分组失败：" + error;
    return false;
}

bool ManageDialogModel::DeleteGroup(int id, std::string* message) {
    std::string error;
    if (Catalog::Get().DeleteGroup(id, &error)) return true;
    *message = "删除分组失败：" + error;
    return false;
}

}  // namespace formula
