// The formula manager's rules, without a window: the tree of groups and formulas, the
// selected formula's note and source, and the formula and group buttons. Every change is
// saved at once and reported through the change hook.
#pragma once

#include <string>
#include <vector>

#include "catalog.h"

namespace formula {

class ManageDialogModel {
public:
    struct Item {
        int no = 0;
        std::string name, title;
        std::string mark;  // 系统 / 已修改 / 用户, then 隐藏 and 未来 when set
        bool system = false, modified = false, hidden = false, locked = false;
    };
    struct GroupNode {
        int id = 0;
        std::string caption;
        bool builtin = false;
        std::vector<Item> items;
    };

    // Every group in id order with its formulas in number order; internal formulas left out.
    std::vector<GroupNode> Tree() const;
    // The tree's text for one formula: "MACD 平滑异同平均线 [系统]".
    static std::string ItemText(const Item& item);
    bool Detail(int no, std::string* note, std::string* source) const;

    // "删除后，正在使用该指标的图形将不再显示它。确定删除 %s 吗？"
    static std::string DeleteQuestion(int no);

    // Each returns false with message when nothing changed. notice: an information for the
    // user when the operation did something other than asked (a system formula hidden).
    int Copy(int no, std::string* message);
    bool Delete(int no, std::string* message, std::string* notice);
    bool ToggleHidden(int no, std::string* message);
    bool RestoreSystem(int no, std::string* message);
    bool Import(const std::string& path, const Catalog::ClashChooser& ask, std::string* message);
    bool Export(const std::vector<int>& nos, const std::string& path, std::string* message);
    int AddGroup(const std::string& caption, std::string* message);
    bool RenameGroup(int id, const std::string& caption, std::string* message);
    bool DeleteGroup(int id, std::string* message);
    // A formula saved by the editor opened from the manager (新建, 修改); counted only, the
    // editor reports it through the change hook itself.
    void Edited(int no);

    int changed = 0;  // formulas changed while the dialog was open (the popup's result)

private:
    void changedOne(int no);
};

}  // namespace formula
