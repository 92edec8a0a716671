// The chart's user files: linerec.dat and RefLine.dat written byte for byte, loaded for the
// chart's contract, period and pane indicators, moved aside with a wrong magic, bounded
// against wrong counts and short records, and whole after a writer is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "charts/view/linefile.h"
#include "plat/test_pump.h"
#include "support/viewworld.h"
#include "trend/linekinds.h"
#include "trend/tline.h"

namespace {

using viewtest::ChartViewTest;

// One LKEEPER written field by field at its offsets (not through the record type).
std::string TlfRecord(const char* ind, int32_t period, const char* market, const char* code, uint16_t type, uint32_t t0,
                      uint32_t t1, float p0, float p1, const std::string& text = "", int32_t height = 15,
                      uint32_t colour = 0, int32_t style = 0, const char* face = "") {
    // The zero fill ends the strings, which are copied without their terminator. The last field,
    // the face name, takes bytes 336 to 367.
    std::string r(368, '\0');
    std::memcpy(&r[0], ind, std::strlen(ind));
    std::memcpy(&r[16], &period, 4);
    std::memcpy(&r[20], market, std::strlen(market));
    std::memcpy(&r[29], code, std::strlen(code));
    std::memcpy(&r[50], &type, 2);
    std::memcpy(&r[52], &t0, 4);
    std::memcpy(&r[56], &t1, 4);
    std::memcpy(&r[60], &p0, 4);
    std::memcpy(&r[64], &p1, 4);
    // A text of 256 characters fills its field to the last byte and leaves no terminator. The
    // hostile record below relies on that.
    std::memcpy(&r[68], text.data(), std::min<size_t>(text.size(), 256));
    std::memcpy(&r[324], &height, 4);
    std::memcpy(&r[328], &colour, 4);
    std::memcpy(&r[332], &style, 4);
    std::memcpy(&r[336], face, std::strlen(face));
    return r;
}

// The count is written as given and not taken from recs, so a test can make a header that
// disagrees with the records. The header is 8 bytes: four of magic and four of count.
std::string TlfFile(const char* magic, uint32_t count, const std::vector<std::string>& recs) {
    std::string f(magic, 4);
    f.append(reinterpret_cast<const char*>(&count), 4);
    for (const std::string& r : recs) f += r;
    return f;
}

class TechLineFiles : public ChartViewTest {
protected:
    std::string Host(const char* name) { return world->tree.host(std::string("user/") + name); }
    // A missing file reads as an empty string, so a comparison with expected bytes fails instead
    // of throwing.
    std::string Read(const char* name) {
        std::ifstream in(Host(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the chart reads it.
        std::ofstream(Host(name), std::ios::binary) << bytes;
    }
    bool Exists(const char* name) { return std::ifstream(Host(name)).good(); }
    TTechForm* Chart(uint8_t period = 8) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
        TTechForm* c = OpenChart(world->futures(), period);
        if (c) {
            Resize(c, 600, 400);
            c->Recalculate();
        }
        return c;
    }
    // A finished two-point line on pane p from slot a to slot b.
    static void AddLine(TTechForm* c, int p, int a, int b, float pa, float pb) {
        // Puts the line straight into the chart's list without saving. Both slots must lie on the
        // time axis, because the anchors store times and not slot numbers.
        TLine* l = CreateLineObject(2);
        l->m_ctx.m_pane = p;
        l->m_state = 1;
        l->m_color = 0x00FF00;
        l->m_anchors[0].time = c->TimeAxis[a];
        l->m_anchors[0].price = pa;
        l->m_anchors[1].time = c->TimeAxis[b];
        l->m_anchors[1].price = pb;
        c->Lines[c->LineCount++] = l;
    }
};

TEST_F(TechLineFiles, SavingReplacesTheChartsOwnRecordsByteForByte) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    // The lines added below use slots up to 9.
    ASSERT_GE(c->AxisCount, 10);
    const std::string other1 = TlfRecord("K", 8, "SQS", "cu1509", 1, 11, 12, 1.5f, 2.5f);
    // The same contract in other letter case but with another period, so it is not this chart's
    // record and has to survive with its own spelling.
    const std::string mine5 = TlfRecord("K", 4, "sqs", "CU1505", 2, 21, 22, 3.5f, 4.5f);
    const std::string old = TlfRecord("K", 8, "SQS", "cu1505", 24, 31, 0, 5.5f, 0);
    const std::string other2 = TlfRecord("VOL", 8, "SHA", "600000", 25, 41, 0, 6.5f, 0);
    Write("linerec.dat", TlfFile("QSL6", 4, {other1, mine5, old, other2}));
    c->LoadLines();
    ASSERT_EQ(c->LineCount, 1u);  // the day record of this contract ("old")
    EXPECT_EQ(c->Lines[0]->m_type, 24);
    EXPECT_EQ(c->CurrentLine, 1u);
    c->RemoveLine(0);
    AddLine(c, 1, 2, 7, 100.0f, 200.0f);
    AddLine(c, 0, 3, 9, 45000.0f, 45500.0f);
    c->SaveLines();
    // Pane 1 is stored under its indicator's name, VOL, and not by number. Height 15 and Tahoma
    // are not set in AddLine; they are the new line's own defaults.
    const std::string l1 = TlfRecord("VOL", 8, "SQS", "cu1505", 2, c->TimeAxis[2], c->TimeAxis[7], 100.0f, 200.0f, "", 15, 0x00FF00, 0, "Tahoma");
    const std::string l2 = TlfRecord("K", 8, "SQS", "cu1505", 2, c->TimeAxis[3], c->TimeAxis[9], 45000.0f, 45500.0f, "", 15, 0x00FF00, 0, "Tahoma");
    // The kept records come first in their old order and the chart's lines follow in list order.
    // The old day record is gone, because its line was removed before the save.
    EXPECT_EQ(Read("linerec.dat"), TlfFile("QSL6", 5, {other1, mine5, other2, l1, l2}));
    // A chart without lines leaves the others and the header.
    c->DeleteAllLines();
    // DeleteAllLines writes the file itself; there is no save in between.
    EXPECT_EQ(Read("linerec.dat"), TlfFile("QSL6", 3, {other1, mine5, other2}));
    Write("linerec.dat", TlfFile("QSL6", 1, {mine5}));
    c->SaveLines();
    EXPECT_EQ(Read("linerec.dat"), TlfFile("QSL6", 1, {mine5}));
}

TEST_F(TechLineFiles, LinesFollowThePeriodAndThePaneIndicator) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->PaneCount, 3);
    const uint32_t t = c->TimeAxis[5];
    Write("linerec.dat", TlfFile("QSL6", 3,
                                 {TlfRecord("K", 4, "SQS", "cu1505", 24, t, 0, 45000.0f, 0),
                                  TlfRecord("KDJ", 8, "SQS", "cu1505", 25, t, 0, 1.0f, 0),
                                  TlfRecord("MACD", 8, "SQS", "cu1505", 99, t, 0, 1.0f, 0)}));
    // The day chart: the 5-minute line is not its own, KDJ shows in no pane, type 99 has no class.
    c->LoadLines();
    EXPECT_EQ(c->LineCount, 0u);
    // Changing the period loads that period's lines without a call to LoadLines.
    c->SetPeriod(4);
    ASSERT_EQ(c->LineCount, 1u);
    EXPECT_EQ(c->Lines[0]->m_ctx.m_pane, 0);
    EXPECT_EQ(c->Lines[0]->m_state, 1);
    c->SetPeriod(8);
    EXPECT_EQ(c->LineCount, 0u);
    // The next save of the day chart drops the record of the indicator no pane shows.
    c->SaveLines();
    // A save replaces every record of this contract and period, including those that could not be
    // loaded. So the type 99 record goes too, and only the 5-minute one stays.
    EXPECT_EQ(Read("linerec.dat"), TlfFile("QSL6", 1, {TlfRecord("K", 4, "SQS", "cu1505", 24, t, 0, 45000.0f, 0)}));
}

TEST_F(TechLineFiles, HostileFilesAreBoundedTerminatedOrMovedAside) {
    const std::string rec = TlfRecord("K", 8, "SQS", "cu1505", 15, 1, 0, 1.0f, 0, std::string(256, 'A'), 2000000000);
    struct Case {
        const char* what;
        std::string bytes;
        bool parses;
        size_t records;
    };
    // The count is only an upper limit; whole records in the bytes decide. Three announced with
    // one present give 1, and a full record followed by 200 bytes also gives 1. Only a wrong magic
    // or an incomplete header makes the parse fail.
    const Case cases[] = {
        {"count above the records", TlfFile("QSL6", 3, {rec}), true, 1},
        {"count 2^32-1", TlfFile("QSL6", 0xFFFFFFFFu, {rec, rec}), true, 2},
        {"short last record", TlfFile("QSL6", 2, {rec, rec.substr(0, 200)}), true, 1},
        {"header only", TlfFile("QSL6", 0, {}), true, 0},
        {"wrong magic", TlfFile("QSL5", 1, {rec}), false, 0},
        {"too short", std::string("QSL"), false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<linefile::LKEEPER> out;
        EXPECT_EQ(linefile::ParseLineFile(k.bytes, out), k.parses);
        ASSERT_EQ(out.size(), k.records);
        for (const linefile::LKEEPER& r : out) {
            // The last byte of the field becomes the terminator, so 255 of the 256 characters
            // remain. The height of 2000000000 is replaced by the default, 15.
            EXPECT_EQ(strnlen(r.text, 256), 255u);
            const int32_t h = r.fontHeight;
            EXPECT_EQ(h, 15);
        }
    }
    // A wrong magic goes to .bad on the first read and the next save starts anew.
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    const std::string bad = TlfFile("XXXX", 1, {rec});
    Write("linerec.dat", bad);
    c->LoadLines();
    EXPECT_FALSE(Exists("linerec.dat"));
    EXPECT_EQ(Read("linerec.dat.bad"), bad);
    AddLine(c, 0, 1, 2, 1.0f, 2.0f);
    c->SaveLines();
    std::vector<linefile::LKEEPER> out;
    ASSERT_TRUE(linefile::ParseLineFile(Read("linerec.dat"), out));
    EXPECT_EQ(out.size(), 1u);
    // A text figure from the file: its text ends within the field and its height is sane.
    Write("linerec.dat", TlfFile("QSL6", 1, {rec}));
    c->LoadLines();
    // The line added above is no longer in the list: loading replaces the chart's lines and does
    // not append to them.
    ASSERT_EQ(c->LineCount, 1u);
    EXPECT_EQ(strnlen(c->Lines[0]->m_text, 256), 255u);
    EXPECT_EQ(c->Lines[0]->m_fontHeight, 15);
}

TEST_F(TechLineFiles, ReferenceValuesRoundTripWithTheirEndMark) {
    TTechForm* c = Chart();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Panes[0], nullptr);
    // Builds the 176 bytes of a record: market at 0, code at 9, one byte of decimals per value
    // from 30, and sixteen 8-byte values from 48.
    auto refRecord = [](const char* market, const char* code, int n) {
        std::string r(176, '\0');
        std::memcpy(&r[0], market, std::strlen(market));
        std::memcpy(&r[9], code, std::strlen(code));
        for (int i = 0; i < n; ++i) {
            const double v = 100.0 + i;
            r[30 + i] = static_cast<char>(i % 3);
            std::memcpy(&r[48 + 8 * i], &v, 8);
        }
        // The end mark stands behind the last value. With 16 values it would start at 48 + 128 =
        // 176, past the record, so a full record has none.
        if (n < 16) std::memset(&r[48 + 8 * n], 0xFF, 8);
        return r;
    };
    const std::string other = refRecord("SHA", "600000", 2);
    // 3 covers a record with the end mark and 16 a full one without it.
    for (int n : {3, 16}) {
        SCOPED_TRACE(n);
        Write("RefLine.dat", TlfFile("QSR1", 1, {other}));
        c->Panes[0]->refLineCount = 0;
        for (int i = 0; i < n; ++i) c->Panes[0]->AddRefValue(100.0 + i, static_cast<uint32_t>(i % 3));
        c->SaveRefLines();
        EXPECT_EQ(Read("RefLine.dat"), TlfFile("QSR1", 2, {other, refRecord("SQS", "cu1505", n)}));
        c->Panes[0]->refLineCount = 0;
        c->LoadRefLines();
        EXPECT_EQ(c->Panes[0]->refLineCount, static_cast<uint32_t>(n));
    }
    // Decimals clamp to 10; an infinite value is skipped; the rest are kept.
    std::string hostile = refRecord("SQS", "cu1505", 3);
    // The byte is read as 200 and not as a negative number, so it is cut to the upper limit.
    hostile[30] = static_cast<char>(200);
    const double inf = 1.0 / 0.0;
    std::memcpy(&hostile[48 + 8], &inf, 8);
    Write("RefLine.dat", TlfFile("QSR1", 9, {hostile}));
    c->LoadRefLines();
    // Three values less the infinite one. The 16 from the loop above are gone, so loading replaces
    // the old values here too.
    ASSERT_EQ(c->Panes[0]->refLineCount, 2u);
    EXPECT_EQ(c->Panes[0]->GetRefLine(0)->decimals, 10u);
    // No values: the contract's record goes.
    c->Panes[0]->refLineCount = 0;
    c->SaveRefLines();
    // The file stays as a bare header with count 0; it is not deleted.
    EXPECT_EQ(Read("RefLine.dat"), TlfFile("QSR1", 0, {}));
}

TEST_F(TechLineFiles, AWriterKilledMidSaveLeavesTheOldOrTheNewFile) {
    // One record against 300: files of 376 and 110408 bytes, so the size alone tells which set was
    // written.
    std::vector<linefile::LKEEPER> a(1), b(300);
    std::memset(a.data(), 0, sizeof(linefile::LKEEPER));
    for (auto& r : b) std::memset(&r, 0, sizeof r);
    std::strcpy(a[0].market, "SQS");
    std::strcpy(a[0].code, "cu1505");
    a[0].period = 8;
    for (auto& r : b) {
        std::strcpy(r.market, "SQS");
        std::strcpy(r.code, "cu1505");
        r.period = 8;
    }
    const std::string path = "..\\user\\linerec.dat";
    ASSERT_TRUE(linefile::ReplaceLines(path, "SQS", "cu1505", 8, a));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never leaves this loop, so it cannot run on into the rest of the test; only
        // the signal ends it. It writes the large set first, which changes the size the parent is
        // watching.
        for (int i = 0;; ++i) linefile::ReplaceLines(path, "SQS", "cu1505", 8, i % 2 ? a : b);
    }
    // Let the child write a few times (the file changes size between the two sets).
    std::string first = Read("linerec.dat");
    // Waits about 2 seconds at the most for a change of size, so a stuck child cannot hang the
    // test. The extra 20 ms let more writes start, so the kill can fall in the middle of one.
    for (int i = 0; i < 2000 && Read("linerec.dat").size() == first.size(); ++i) usleep(1000);
    usleep(20000);
    kill(child, SIGKILL);
    int status = 0;
    // The file is judged only after the child has really ended, when no write can still be going
    // on.
    waitpid(child, &status, 0);
    std::vector<linefile::LKEEPER> out;
    ASSERT_TRUE(linefile::ParseLineFile(Read("linerec.dat"), out));
    EXPECT_TRUE(out.size() == 1 || out.size() == 300) << out.size();
    // The length has to match the records exactly, so a half-written record at the end would show.
    EXPECT_EQ(Read("linerec.dat").size(), 8 + out.size() * 368);
}

}  // namespace
