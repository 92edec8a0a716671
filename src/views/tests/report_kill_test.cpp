// A board's files when the process dies in the middle of an edit: a child process moves the
// board's columns, adds to and deletes from its user block and hides and unhides a code without
// pause, and is killed (SIGKILL) at another moment in each round. Setting.ini, blocks.ini and
// HideCode.ini then parse, and a new board built from them shows its tabs and rows.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/boardfix.h"
#include "views/reportmodel.h"
#include "views/reportschemes.h"

namespace {

using viewfix::Stk;

int ThreadsOfThisProcess() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

// Every line of every .ini in the tree is empty, a comment, a section head or a key line.
void ExpectIniFilesParse(const std::string& root) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".ini") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool ok = line.empty() || line[0] == ';' || (line[0] == '[' && line.back() == ']') ||
                            line.find('=') != std::string::npos;
            EXPECT_TRUE(ok) << e.path() << ":" << n << " " << line;
        }
    }
}

class ReportKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* code : {"cu1301", "cu1302", "cu1303", "cu1304"}) testmarkets::AddContract(0, code);
        world.tree.writeFile("user/blocks.ini",
                             "[FileInfo]\r\nVersion=1\r\n\r\n[自选一]\r\nIdentity=U1\r\nI1=SQ cu1101\r\nI2=SQ cu1205\r\n");
        Reload();
    }
    // What a start does: the blocks from their files, the market block, the schemes unloaded.
    void Reload() {
        ConfigureMgr::GetInstance()->ClearCache();
        ReloadAllBlocks();
        std::vector<STKPTR> sq;
        for (int c = 0; c < g_Markets[0]->contractCount; ++c) sq.emplace_back(g_Markets[0]->GetIds(c));
        sqBlock = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, sq.data(), int(sq.size()), kBlockUserMarket);
        userBlock = GetBlockIdByIdentity("U1");
        FreeTableDefs();
    }
    // The child's endless edits; it writes one byte to `ready` after its first round.
    [[noreturn]] void EditForever(int ready) {
        boardfix::Board board(world);
        ReportModel& m = board.Open({uint16_t(sqBlock), uint16_t(userBlock)}, sqBlock, Stk("SQ", "cu1101"));
        for (int i = 0;; ++i) {
            m.TabsChange(false, 0);
            m.ColumnMoved(1, 5);  // each move writes the scheme at once
            m.ColumnMoved(5, 1);
            m.SelectRow(3 + i % 4);
            m.AddCurrentToBlock(uint16_t(userBlock));
            m.HideSelected();
            m.UnhideAll();
            m.TabsChange(false, 1);
            if (m.RowCount() > 2) {
                m.SelectRow(m.RowCount());
                m.DeleteSelected();
            }
            if (i == 0) {
                const char byte = 1;
                if (write(ready, &byte, 1) != 1) _exit(2);
            }
        }
    }

    viewfix::World world;
    int sqBlock = -1, userBlock = -1;
};

TEST_F(ReportKillTest, KilledWhileMovingColumnsAndEditingTheUserBlockTheFilesStayWhole) {
    ASSERT_GE(sqBlock, 0);
    ASSERT_GE(userBlock, 0);
    // A fork copies only this thread: with others running it could inherit a held lock.
    ASSERT_EQ(ThreadsOfThisProcess(), 1);
    const std::vector<std::string> defaultIds = [] {
        std::vector<std::string> ids;
        std::stringstream s(kDefaultSchemeIds);
        for (std::string id; std::getline(s, id, ',');) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            EditForever(fds[1]);
        }
        close(fds[1]);
        char byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1) << "the child did not run its edits";
        close(fds[0]);
        usleep(useconds_t(1000 + 2300 * round));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));

        // The child's edits reached the files.
        EXPECT_NE(world.tree.readFile("user/Setting.ini").find("[TableDef1]"), std::string::npos);
        EXPECT_TRUE(world.tree.exists("user/HideCode.ini"));
        ExpectIniFilesParse(world.tree.root());
        // The next start: the scheme is the default order or the moved one, never cut.
        Reload();
        ASSERT_GE(userBlock, 0) << world.tree.readFile("user/blocks.ini");
        boardfix::Board board(world);
        ReportModel& m = board.Open({uint16_t(sqBlock), uint16_t(userBlock)}, sqBlock, Stk("SQ", "cu1101"));
        ASSERT_EQ(m.ColumnCount(), int(defaultIds.size()));
        std::vector<std::string> ids;
        for (int c = 0; c < m.ColumnCount(); ++c) ids.push_back(std::to_string(m.ColumnField(c)));
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, defaultIds);
        // The market tab: its members less the codes hidden when the child died.
        const std::string hidden = ReadHiddenCodes("SQ_ALL");
        int left = 0;
        for (int c = 0; c < g_Markets[0]->contractCount; ++c)
            left += !IsCodeListed(hidden, g_Markets[0]->GetIds(c)->code);
        EXPECT_EQ(m.RowCount(), left) << hidden;
        EXPECT_GE(left, g_Markets[0]->contractCount - 1);
        // The user tab: the members as stored, in orders 0 to n - 1, none twice.
        ASSERT_TRUE(m.TabsChange(false, 1));
        const BLOCK* u = FindBlockById(uint16_t(userBlock));
        ASSERT_NE(u, nullptr);
        EXPECT_GE(u->memberCount, 2);
        EXPECT_EQ(m.RowCount(), int(u->memberCount));
        std::set<std::string> codes;
        for (int i = 0; i < u->memberCount; ++i) {
            EXPECT_EQ(int(u->members[i].order), i);
            const IDS* ids = GetNameRecord(m.RowContract(i));
            ASSERT_NE(ids, nullptr);
            codes.insert(ids->code);
        }
        EXPECT_EQ(codes.size(), size_t(u->memberCount));
    }
}

}  // namespace
