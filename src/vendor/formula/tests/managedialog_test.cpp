// The formula manager: the tree, copy, delete, hide, restore, import and export, the groups,
// and the user file each change rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog.h"
#include "formuladialogs.h"
#include "managedialog.h"
#include "plat/atomic_file.h"
#include "plat/plat_test.h"
#include "plat/test_dialogs.h"
#include "plat/test_env.h"
#include "plat/test_files.h"
#include "plat/test_vcl.h"
#include "support/harness.h"
#include "win/winapi.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

static auto* const kManageDialogEnv = plat::test::installEnv();

std::vector<std::string> g_managedChanges;
void RecordManagedChange(const char name16[16]) { g_managedChanges.emplace_back(name16, strnlen(name16, 16)); }

using Clash = formula::Catalog::Clash;

class FormulaManager : public ::testing::Test {
protected:
    void SetUp() override {
        tree.writeFile("user/userformulas.fml",
                       "FML 1\r\n[GROUP]\r\n120=我的分组\r\n"
                       "[FORMULA]\r\nNAME=MYF\r\nTITLE=我的\r\nGROUP=120\r\nSOURCE=\r\nA:C;\r\n.END\r\n"
                       "[FORMULA]\r\nNAME=FUT\r\nSOURCE=\r\nA:REFX(C,1);\r\n.END\r\n");
        init(0);
        g_managedChanges.clear();
        _QFCalc_SetChangeHook(&RecordManagedChange);
    }
    void TearDown() override {
        _QFCalc_SetChangeHook(nullptr);
        formula_test::Reset();
    }
    void init(int allowSysEdit) {
        formula_test::Reset();
        ASSERT_EQ(_QFCalc_Init(15000, "..\\cfg\\", tree.dos("user\\").c_str(), allowSysEdit, 2), 1);
    }
    const formula::ManageDialogModel::Item* find(const std::string& name, int* group = nullptr) {
        static std::vector<formula::ManageDialogModel::GroupNode> nodes;
        nodes = m.Tree();
        for (const auto& g : nodes)
            for (const auto& it : g.items)
                if (it.name == name) {
                    if (group) *group = g.id;
                    return &it;
                }
        return nullptr;
    }
    std::string userFile() { return tree.readFile("user/userformulas.fml"); }
    plat::test::TempInstallTree tree;
    formula::ManageDialogModel m;
};

TEST_F(FormulaManager, TheTreeShowsEveryGroupAndMarksEachFormula) {
    const auto nodes = m.Tree();
    std::vector<int> ids;
    for (const auto& g : nodes) ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 120}));
    EXPECT_EQ(nodes[0].caption, "图表型");
    EXPECT_TRUE(nodes[0].builtin);
    EXPECT_EQ(nodes[10].caption, "我的分组");
    int group = 0;
    ASSERT_NE(find("MYF", &group), nullptr);
    EXPECT_EQ(group, 120);
    EXPECT_EQ(find("MYF")->mark, "用户");
    EXPECT_EQ(formula::ManageDialogModel::ItemText(*find("MYF")), "MYF 我的 [用户]");
    EXPECT_EQ(find("FUT")->mark, "用户 未来");
    EXPECT_EQ(find("MACD")->mark, "系统");
    EXPECT_TRUE(find("K")->locked);
    EXPECT_EQ(find("套利分析"), nullptr);  // internal: never shown
    std::string note, source;
    ASSERT_TRUE(m.Detail(_QFCalc_GetIndexNo("MYF"), &note, &source));
    EXPECT_EQ(source, "A:C;");
    EXPECT_EQ(formula::ManageDialogModel::DeleteQuestion(_QFCalc_GetIndexNo("MYF")),
              "删除后，正在使用该指标的图形将不再显示它。确定删除 MYF 吗？");
}

TEST_F(FormulaManager, DeleteCopyHideAndRestoreAreSavedAtOnce) {
    const int myf = _QFCalc_GetIndexNo("MYF");
    const int count = _QFCalc_GetIndexCount();
    std::string message, notice;
    // Copy: NAME_1, then NAME_2, user formulas at the end.
    EXPECT_EQ(m.Copy(myf, &message), count + 1);
    EXPECT_EQ(m.Copy(myf, &message), count + 2);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF_1"), count + 1);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF_2"), count + 2);
    EXPECT_EQ(_QFCalc_GetIndexByNo(count + 1)->flags & QFCALC_FLAG_SYSTEM, 0);
    const int macdCopy = m.Copy(_QFCalc_GetIndexNo("MACD"), &message);
    EXPECT_STREQ(_QFCalc_GetIndexByNo(macdCopy)->name, "MACD_1");
    EXPECT_EQ(_QFCalc_GetIndexByNo(macdCopy)->lineCount, 3);
    // Delete: a hole that is never filled again in this run.
    ASSERT_TRUE(m.Delete(myf, &message, &notice)) << message;
    EXPECT_TRUE(notice.empty());
    EXPECT_EQ(_QFCalc_GetIndexByNo(myf), nullptr);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF"), 0);
    EXPECT_EQ(m.Copy(_QFCalc_GetIndexNo("MYF_1"), &message), macdCopy + 1);
    EXPECT_EQ(userFile().find("NAME=MYF\r\n"), std::string::npos);
    // A system formula is hidden instead, and that is kept in the user file.
    const int macd = _QFCalc_GetIndexNo("MACD");
    ASSERT_TRUE(m.Delete(macd, &message, &notice));
    EXPECT_EQ(notice, "系统公式不能删除，已将它隐藏。");
    EXPECT_TRUE(_QFCalc_GetIndexByNo(macd)->flags & QFCALC_FLAG_HIDDEN);
    EXPECT_EQ(find("MACD")->mark, "已修改 隐藏");
    EXPECT_EQ(g_managedChanges,
              (std::vector<std::string>{"MYF_1", "MYF_2", "MACD_1", "MYF", "MYF_1_1", "MACD"}));
    EXPECT_EQ(m.changed, 6);
    init(0);
    EXPECT_TRUE(_QFCalc_GetIndexByName("MACD")->flags & QFCALC_FLAG_HIDDEN);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF"), 0);
    EXPECT_GT(_QFCalc_GetIndexNo("MYF_1_1"), 0);
    // 显示 and 恢复系统公式 bring the built-in back as it was.
    ASSERT_TRUE(m.ToggleHidden(macd, &message));
    EXPECT_FALSE(_QFCalc_GetIndexByNo(macd)->flags & QFCALC_FLAG_HIDDEN);
    ASSERT_TRUE(m.RestoreSystem(macd, &message)) << message;
    EXPECT_EQ(_QFCalc_GetIndexByNo(macd)->flags, QFCALC_FLAG_SYSTEM);
    EXPECT_EQ(userFile().find("NAME=MACD\r\n"), std::string::npos);
    EXPECT_FALSE(m.RestoreSystem(macd, &message));  // not modified any more
    EXPECT_FALSE(m.RestoreSystem(_QFCalc_GetIndexNo("FUT"), &message));
}

TEST_F(FormulaManager, RestoringAnEditedBuiltInBringsBackItsParametersAndSource) {
    init(1);
    const int macd = _QFCalc_GetIndexNo("MACD");
    const std::string source = formula::Catalog::Get().slot(macd)->source;
    formula::FormulaEdit e;
    e.name = "MACD";
    e.source = "A:C;";
    e.group = 6;
    for (bool& p : e.periods) p = true;
    int no = 0;
    bool changed = false;
    std::string message;
    ASSERT_TRUE(formula::Catalog::Get().ApplyEdit(macd, e, &no, &changed, &message)) << message;
    EXPECT_EQ(_QFCalc_GetIndexByNo(macd)->lineCount, 1);
    const uint32_t generation = _QFCalc_GetIndexByNo(macd)->generation;
    ASSERT_TRUE(m.RestoreSystem(macd, &message)) << message;
    const QFCALC_INDEXINFO* r = _QFCalc_GetIndexByNo(macd);
    EXPECT_EQ(r->lineCount, 3);
    EXPECT_EQ(r->paramCount, 3);
    EXPECT_STREQ(r->title, "平滑异同平均线");
    const uint32_t after = r->generation;
    EXPECT_GT(after, generation);
    EXPECT_EQ(formula::Catalog::Get().slot(macd)->source, source);
}

TEST_F(FormulaManager, ImportFollowsTheChoiceForEachClashAndExportWritesTheRecords) {
    tree.writeFile("tmp/in.fml",
                   "FML 1\r\n[GROUP]\r\n130=导入的\r\n"
                   "[FORMULA]\r\nNAME=MYF\r\nSOURCE=\r\nB:O;\r\n.END\r\n"
                   "[FORMULA]\r\nNAME=FUT\r\nSOURCE=\r\nB:H;\r\n.END\r\n"
                   "[FORMULA]\r\nNAME=MACD\r\nSOURCE=\r\nB:L;\r\n.END\r\n"
                   "[FORMULA]\r\nNAME=FUT\r\nSOURCE=\r\nB:V;\r\n.END\r\n"
                   "[FORMULA]\r\nNAME=NEWX\r\nGROUP=130\r\nPARAM=N,5,1,9,1,0\r\nSOURCE=\r\nX:MA(C,N);\r\n.END\r\n");
    std::vector<std::string> asked;
    auto ask = [&](const std::string& name, bool system) {
        asked.push_back(name + (system ? "/系统" : ""));
        if (name == "MYF") return Clash::Rename;
        if (name == "FUT") return asked.size() == 2 ? Clash::Overwrite : Clash::Skip;
        return Clash::Overwrite;  // MACD: refused without the right to edit system formulas
    };
    const int myf = _QFCalc_GetIndexNo("MYF"), fut = _QFCalc_GetIndexNo("FUT");
    std::string message;
    ASSERT_TRUE(m.Import(tree.dos("tmp\\in.fml"), ask, &message)) << message;
    EXPECT_EQ(asked, (std::vector<std::string>{"MYF", "FUT", "MACD/系统", "FUT"}));
    EXPECT_EQ(message, "导入了 3 个公式，跳过 2 个。没有修改系统公式的权限或公式已锁定：MACD");
    EXPECT_EQ(formula::Catalog::Get().slot(myf)->source, "A:C;");
    EXPECT_EQ(formula::Catalog::Get().slot(_QFCalc_GetIndexNo("MYF_1"))->source, "B:O;");
    EXPECT_EQ(_QFCalc_GetIndexNo("FUT"), fut);  // overwritten under its number
    EXPECT_EQ(formula::Catalog::Get().slot(fut)->source, "B:H;");
    EXPECT_EQ(_QFCalc_GetIndexByName("MACD")->flags, QFCALC_FLAG_SYSTEM);
    EXPECT_EQ(qfi_group(_QFCalc_GetIndexByName("NEWX")), 130);
    EXPECT_EQ(g_managedChanges, (std::vector<std::string>{"MYF_1", "FUT", "NEWX"}));
    EXPECT_NE(userFile().find("130=导入的\r\n"), std::string::npos);

    ASSERT_TRUE(m.Export({_QFCalc_GetIndexNo("NEWX"), fut}, tree.dos("tmp\\out.fml"), &message)) << message;
    const std::string out = tree.readFile("tmp/out.fml");
    EXPECT_EQ(out.rfind("FML 1\r\n[GROUP]\r\n100=用户指标\r\n130=导入的\r\n[FORMULA]\r\nNAME=NEWX\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("PARAM=N,5,1,9,1,0\r\n"), std::string::npos);
    EXPECT_NE(out.find("NAME=FUT\r\n"), std::string::npos);
    EXPECT_EQ(out.find("NAME=MYF"), std::string::npos);
    // What was exported imports back into a fresh user folder as the same records.
    const std::string records = formula::FormatFmlRecord(*formula::Catalog::Get().slot(_QFCalc_GetIndexNo("NEWX")));
    std::remove(tree.host("user/userformulas.fml").c_str());
    init(0);
    ASSERT_TRUE(m.Import(tree.dos("tmp\\out.fml"), nullptr, &message)) << message;
    EXPECT_EQ(formula::FormatFmlRecord(*formula::Catalog::Get().slot(_QFCalc_GetIndexNo("NEWX"))), records);
}

TEST_F(FormulaManager, ADamagedOrForeignFileImportsNothing) {
    const std::string before = userFile();
    const int count = _QFCalc_GetIndexCount();
    struct Row {
        const char* bytes;
        const char* start;
    } rows[] = {
        {"PK\x03\x04 not a formula file", "导入公式失败："},
        {"FML 1\r\n[FORMULA]\r\nNAME=OK1\r\nSOURCE=\r\nA:C;\r\n.END\r\n[FORMULA]\r\nNAME=CUT\r\nSOURCE=\r\nA:C;\r\n",
         "导入公式失败："},
        {"FML 1\r\n[FORMULA]\r\nNAME=OK1\r\nSOURCE=\r\nA:C;\r\n.END\r\n[FORMULA]\r\nNAME=P\r\nPARAM=N,x\r\nSOURCE=\r\nA:C;\r\n.END\r\n",
         "导入公式失败："},
        {"FML 1\r\n", "导入公式失败："},
    };
    for (const Row& row : rows) {
        tree.writeFile("tmp/bad.fml", row.bytes);
        std::string message;
        EXPECT_FALSE(m.Import(tree.dos("tmp\\bad.fml"), nullptr, &message)) << row.bytes;
        EXPECT_EQ(message.rfind(row.start, 0), 0u) << message;
        EXPECT_EQ(_QFCalc_GetIndexCount(), count);
        EXPECT_EQ(_QFCalc_GetIndexNo("OK1"), 0);
    }
    std::string message;
    EXPECT_FALSE(m.Import(tree.dos("tmp\\missing.fml"), nullptr, &message));
    EXPECT_EQ(userFile(), before);
    EXPECT_TRUE(g_managedChanges.empty());
}

// A process killed while the manager saves leaves the user file whole: the old file or one
// of the files it was writing, never a cut one; what a killed writer leaves beside it is only
// its temporary file.
TEST_F(FormulaManager, AKillDuringASaveLeavesAWholeUserFile) {
    // A user file of a few megabytes, so that a kill lands inside a write.
    std::string big = "FML 1\r\n[GROUP]\r\n120=我的分组\r\n";
    const std::string body(900, 'x');
    for (int i = 0; i < 2500; ++i)
        big += "[FORMULA]\r\nNAME=BIG" + std::to_string(i) + "\r\nGROUP=120\r\nSOURCE=\r\nA:C;{" + body + "}\r\n.END\r\n";
    tree.writeFile("user/userformulas.fml", big);
    init(0);
    const int first = _QFCalc_GetIndexNo("BIG0");
    ASSERT_GT(first, 0);
    std::string message;
    ASSERT_GT(m.Copy(first, &message), 0) << message;  // the file as this process writes it
    const std::string old = userFile();
    ASSERT_GT(old.size(), 2u << 20);
    auto whole = [](const std::string& f) {
        if (f.compare(0, 7, "FML 1\r\n") != 0 || f.size() < 6 || f.compare(f.size() - 6, 6, ".END\r\n") != 0) return false;
        size_t records = 0, ends = 0;
        for (size_t at = f.find("[FORMULA]\r\n"); at != std::string::npos; at = f.find("[FORMULA]\r\n", at + 1)) ++records;
        for (size_t at = f.find("\r\n.END\r\n"); at != std::string::npos; at = f.find("\r\n.END\r\n", at + 1)) ++ends;
        // Each record's blocks end in ".END"; a cut file lacks the last one.
        return records >= 2501 && ends >= records;
    };
    ASSERT_TRUE(whole(old));
    const std::string hostFile = tree.host("user/userformulas.fml");
    auto sizeNow = [&] {
        struct stat st {};
        return ::stat(hostFile.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
    };
    // Each kill comes a little after the child's writing first shows on the file: its first
    // save has begun (a writer in place) or ended (a rename).
    const useconds_t pauses[] = {0, 300, 3000, 30000, 120000};
    for (useconds_t pause : pauses) {
        SCOPED_TRACE(pause);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            const char byte = 1;
            if (write(fds[1], &byte, 1) != 1) _exit(2);
            std::string childMessage;
            for (;;) m.Copy(first, &childMessage);
        }
        close(fds[1]);
        char byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1) << "the child did not start";
        close(fds[0]);
        const long long before = sizeNow();
        bool changed = false;
        for (int i = 0; i < 400000 && !changed; ++i) {
            changed = sizeNow() != before;
            if (!changed) usleep(50);  // polling the file's size: the wait ends on the change
        }
        usleep(pause);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(changed) << "the child never saved";
        const std::string left = userFile();
        EXPECT_TRUE(whole(left)) << "a file of " << left.size() << " bytes";
        EXPECT_GE(left.size(), old.size());
        EXPECT_LE(plat::RemoveStaleTempFiles(tree.dos("user").c_str()), 2);
    }
    // The file the kills left loads.
    init(0);
    EXPECT_GT(_QFCalc_GetIndexNo("BIG2499"), 0);
}

TEST_F(FormulaManager, GroupsAndAFailedWrite) {
    std::string message;
    const int id = m.AddGroup("波段", &message);
    EXPECT_EQ(id, 101);  // 100 用户指标 holds FUT
    EXPECT_EQ(m.AddGroup("波段", &message), 0);  // the caption is taken
    EXPECT_FALSE(m.RenameGroup(2, "改名", &message));
    EXPECT_EQ(message, "重命名分组失败：系统分组不能改名");
    ASSERT_TRUE(m.RenameGroup(id, "波段二", &message));
    EXPECT_FALSE(m.DeleteGroup(120, &message));  // holds MYF
    EXPECT_FALSE(m.DeleteGroup(9, &message));
    init(0);
    auto nodes = m.Tree();
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const auto& g) { return g.caption == "波段二"; }));
    ASSERT_TRUE(m.DeleteGroup(id, &message));
    EXPECT_EQ(userFile().find("波段"), std::string::npos);

    // The file cannot be written: the catalogue stays as it was.
    const int myf = _QFCalc_GetIndexNo("MYF");
    std::remove(tree.host("user/userformulas.fml").c_str());
    tree.makeDir("user/userformulas.fml");
    std::string notice;
    EXPECT_FALSE(m.Delete(myf, &message, &notice));
    EXPECT_EQ(message.rfind("保存公式失败：", 0), 0u);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF"), myf);
    const int count = _QFCalc_GetIndexCount();
    EXPECT_EQ(m.Copy(myf, &message), 0);
    EXPECT_EQ(_QFCalc_GetIndexCount(), count);
    EXPECT_FALSE(m.ToggleHidden(myf, &message));
    EXPECT_FALSE(_QFCalc_GetIndexByNo(myf)->flags & QFCALC_FLAG_HIDDEN);
    EXPECT_EQ(m.AddGroup("新的", &message), 0);
    EXPECT_TRUE(g_managedChanges.empty());
}

// ---------------------------------------------------------------- the form

class FormulaManageForm : public FormulaManager {
protected:
    void SetUp() override {
        FormulaManager::SetUp();
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        InstallFormulaDialogs();
    }
    void TearDown() override {
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        _QFCalc_SetDialogForms(nullptr);
        FormulaManager::TearDown();
    }
    static std::vector<std::string> TopLevel(vcl::TTreeView* tree) {
        std::vector<std::string> out;
        for (int k = 0; k < tree->Items()->Count(); ++k)
            if (!tree->Items()->Item(k)->Parent()) out.push_back(tree->Items()->Item(k)->Text());
        return out;
    }
};

TEST_F(FormulaManageForm, TheTreeAndTheFormulaButtons) {
    const int myf = _QFCalc_GetIndexNo("MYF"), fut = _QFCalc_GetIndexNo("FUT");
    const int count = _QFCalc_GetIndexCount();
    plat::test::expectMessageBox(plat::test::Match("删除后，正在使用该指标的图形将不再显示它。确定删除 MYF_1 吗？", "指标管理"),
                                 win::IDYES);
    plat::test::expectModal<TFormulaManageDlg>([&](TFormulaManageDlg& d) {
        EXPECT_EQ(TopLevel(d.Tree), (std::vector<std::string>{"图表型", "均线型", "路径型", "停损型", "成交量型", "趋势型",
                                                               "超买超卖型", "能量型", "其他", "用户指标", "我的分组"}));
        ASSERT_TRUE(d.Select(myf));
        EXPECT_EQ(d.Tree->Selected()->Text(), "MYF 我的 [用户]");
        EXPECT_EQ(d.MemoSource->Text(), "A:C;");
        EXPECT_FALSE(d.ButtonRestore->Enabled());
        d.ButtonCopy->Click();
        plat::test::vclPump();
        EXPECT_EQ(d.SelectedFormula(), count + 1);
        EXPECT_EQ(d.Tree->Selected()->Text(), "MYF_1 我的 [用户]");
        d.ButtonDelete->Click();
        plat::test::vclPump();
        EXPECT_EQ(d.SelectedFormula(), 0);
        EXPECT_FALSE(d.Select(count + 1));
        ASSERT_TRUE(d.Select(fut));
        d.ButtonHide->Click();
        plat::test::vclPump();
        EXPECT_EQ(d.Tree->Selected()->Text(), "FUT [用户 隐藏 未来]");
        EXPECT_EQ(d.ButtonHide->Caption(), "显示");
        ASSERT_TRUE(d.Select(_QFCalc_GetIndexNo("MACD")));
        plat::test::vclPump();
        plat::test::Image img = plat::test::screenshot(d.Handle());
        plat::test::Image corner;
        corner.width = std::min(400, img.width);
        corner.height = std::min(300, img.height);
        for (int y = 0; y < corner.height; ++y)
            for (int x = 0; x < corner.width; ++x) corner.px.push_back(img.at(x, y));
        plat::test::expectGolden(corner, FORMULA_GOLDEN_DIR, "manage_dialog");
        d.ButtonClose->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupManageDlg(), 3);
    EXPECT_EQ(g_managedChanges, (std::vector<std::string>{"MYF_1", "MYF_1", "FUT"}));
    EXPECT_NE(userFile().find("NAME=FUT\r\nTITLE=\r\nSHORT=FUT\r\nGROUP=100\r\nPLACEMENT=1\r\nFLAGS=4\r\n"), std::string::npos);
}

TEST_F(FormulaManageForm, ImportAsksForEachClashAndExportWritesTheChosenGroup) {
    tree.writeFile("tmp/in.fml", "FML 1\r\n[FORMULA]\r\nNAME=MYF\r\nSOURCE=\r\nB:O;\r\n.END\r\n"
                                 "[FORMULA]\r\nNAME=NEWY\r\nGROUP=120\r\nSOURCE=\r\nY:H;\r\n.END\r\n");
    plat::test::expectFileDialog(plat::test::Match("", "导入公式"), tree.dos("tmp\\in.fml"));
    plat::test::expectMessageBox(plat::test::Match("", "导入公式", win::MB_YESNOCANCEL, win::MB_YESNOCANCEL), win::IDNO);
    plat::test::expectMessageBox(plat::test::Match("导入了 2 个公式，跳过 0 个。", "导入公式"), win::IDOK);
    plat::test::expectFileDialog(plat::test::Match("", "导出公式"), tree.dos("tmp\\group.fml"));
    plat::test::expectModal<TFormulaManageDlg>([&](TFormulaManageDlg& d) {
        d.ButtonImport->Click();
        plat::test::vclPump();
        EXPECT_GT(_QFCalc_GetIndexNo("MYF_1"), 0);
        ASSERT_TRUE(d.Select(-120));
        d.ButtonExport->Click();
        plat::test::vclPump();
        d.ButtonClose->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupManageDlg(), 2);
    const std::string out = tree.readFile("tmp/group.fml");
    EXPECT_EQ(out.rfind("FML 1\r\n[GROUP]\r\n120=我的分组\r\n[FORMULA]\r\nNAME=MYF\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("NAME=NEWY\r\n"), std::string::npos);
    EXPECT_EQ(out.find("NAME=MYF_1"), std::string::npos);  // in 用户指标, not in the chosen group
}

}  // namespace
