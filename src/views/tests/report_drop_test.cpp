// Contract drag and drop: the hand-over file (exclusive, numbered, bounded read-back) and the
// three OLE objects of a drag.
#include "views/reportdrop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/viewfix.h"

namespace {

using viewfix::Stk;

// Each test gets a world of its own. Hand-over files appear in its tree as tmp/<number>.txt, so a
// test can plant, read and look for them under the number that the code hands out.
class ReportDropTest : public ::testing::Test {
protected:
    std::string FileOf(unsigned n) { return "tmp/" + std::to_string(n) + ".txt"; }
    viewfix::World world;
};

TEST_F(ReportDropTest, HandOverFilesAreNewNumberedAndBounded) {
    unsigned a = 0, b = 0;
    ASSERT_TRUE(WriteHandOverFile("SQ,cu1101", &a));
    ASSERT_TRUE(WriteHandOverFile("SQ,cu1101", &b));
    EXPECT_NE(a, b);
    // The comma turns into a NUL and the code gets one of its own: 2 + 1 + 6 + 1 = 10 bytes. The
    // length is passed because a std::string made from the bare literal would stop at the first
    // NUL.
    EXPECT_EQ(world.tree.readFile(FileOf(a)), std::string("SQ\0cu1101\0", 10));
    // Files that exist already are skipped, never overwritten.
    world.tree.writeFile(FileOf(b + 1), "keep");
    world.tree.writeFile(FileOf(b + 2), "keep");
    unsigned c = 0;
    ASSERT_TRUE(WriteHandOverFile("ZJ,IF1101", &c));
    // The two planted files hold b + 1 and b + 2, so the search for a new number ends at b + 3.
    EXPECT_EQ(c, b + 3);
    EXPECT_EQ(world.tree.readFile(FileOf(b + 1)), "keep");
    // 63 characters go, 64 and a text without a comma do not.
    const std::string t63 = "SQ," + std::string(60, 'x');
    // The market and comma count towards the limit: 3 + 60 = 63. A null second argument is
    // accepted when the number is not wanted.
    EXPECT_TRUE(WriteHandOverFile(t63.c_str(), nullptr));
    EXPECT_FALSE(WriteHandOverFile((t63 + "y").c_str(), nullptr));
    EXPECT_FALSE(WriteHandOverFile("SQcu1101", nullptr));

    STKPTR got;
    ASSERT_TRUE(ReadHandOverFile(a, got));
    EXPECT_EQ(got, Stk("SQ", "cu1101"));
    // Reading takes the file away on success too, so a number can be redeemed once.
    EXPECT_FALSE(world.tree.exists(FileOf(a)));
    // Unknown contracts, missing files and files without terminators are refused; each is deleted.
    world.tree.writeFile(FileOf(90001), std::string("SQ\0zz9999\0", 10));
    EXPECT_FALSE(ReadHandOverFile(90001, got));
    EXPECT_FALSE(world.tree.exists(FileOf(90001)));
    EXPECT_FALSE(ReadHandOverFile(90002, got));
    // 400 bytes without a NUL: the reader cannot rely on a terminator to find the end.
    world.tree.writeFile(FileOf(90003), std::string(400, 'S'));
    EXPECT_FALSE(ReadHandOverFile(90003, got));
    EXPECT_FALSE(world.tree.exists(FileOf(90003)));
}

TEST_F(ReportDropTest, DragObjectsAnswerAsCom) {
    EXPECT_EQ(DragTextOf(Stk("ZJ", "IF1102")), "ZJ,IF1102");
    EXPECT_EQ(DragTextOf(STKPTR()), "");

    auto* source = new CReportViewDropSource();
    // Escape cancels even with the button still down. Without Escape, a released left button drops
    // and a held one goes on with the drag.
    EXPECT_EQ(source->QueryContinueDrag(1, win::MK_LBUTTON), win::DRAGDROP_S_CANCEL);
    EXPECT_EQ(source->QueryContinueDrag(0, 0), win::DRAGDROP_S_DROP);
    EXPECT_EQ(source->QueryContinueDrag(0, win::MK_LBUTTON), win::S_OK);
    EXPECT_EQ(source->GiveFeedback(0), win::DRAGDROP_S_USEDEFAULTCURSORS);
    void* p = nullptr;
    EXPECT_EQ(source->QueryInterface(win::IID_IDataObject, &p), win::E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(source->QueryInterface(win::IID_IDropSource, &p), win::S_OK);
    // The object starts with one reference and the successful QueryInterface added a second; the
    // refused one added none. The releases therefore return 1 and then 0.
    EXPECT_EQ(source->Release(), 1u);
    EXPECT_EQ(source->Release(), 0u);

    auto* data = new CDragDropStringObject("SQ,cu1205");
    win::FORMATETC f{win::CF_TEXT, nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&f), win::S_OK);
    win::FORMATETC wrong = f;
    wrong.tymed = win::TYMED_FILE;
    EXPECT_EQ(data->QueryGetData(&wrong), win::DV_E_FORMATETC);
    EXPECT_EQ(data->QueryGetData(nullptr), win::E_INVALIDARG);
    win::STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&f, &m), win::S_OK);
    // The text needs only 10 bytes, but the block has 64, the room for the longest accepted text
    // of 63 characters and its NUL.
    EXPECT_EQ(win::GlobalSize(m.hGlobal), 64u);
    EXPECT_STREQ(static_cast<const char*>(win::GlobalLock(m.hGlobal)), "SQ,cu1205");
    win::GlobalUnlock(m.hGlobal);
    // The caller owns the medium that GetData filled and has to release it.
    win::ReleaseStgMedium(&m);
    EXPECT_EQ(data->SetData(&f, &m, 0), win::E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(nullptr, 0, nullptr, nullptr), win::OLE_E_ADVISENOTSUPPORTED);

    // The target writes the hand-over file and posts its number with the point.
    auto* target = new CReportViewDropTarget(nullptr);
    win::DWORD effect = win::DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(data, 0, win::POINTL{0, 0}, &effect), win::S_OK);
    EXPECT_EQ(effect, win::DROPEFFECT_COPY);
    EXPECT_EQ(target->Drop(data, 0, win::POINTL{12, 34}, &effect), win::S_OK);
    EXPECT_EQ(effect, win::DROPEFFECT_COPY);
    win::MSG msg{};
    // The target was made without a window, so the message is fetched with a null window as well.
    ASSERT_TRUE(win::PeekMessageA(&msg, nullptr, UM_CONTRACT_DROPPED, UM_CONTRACT_DROPPED, win::PM_REMOVE));
    // x is in the low word and y in the high word.
    EXPECT_EQ(msg.lParam, win::LPARAM(12 | (34 << 16)));
    STKPTR got;
    ASSERT_TRUE(ReadHandOverFile(unsigned(msg.wParam), got));
    EXPECT_EQ(got, Stk("SQ", "cu1205"));
    target->Release();
    data->Release();

    // A text without a comma is not handed over.
    auto* bare = new CDragDropStringObject("nocomma");
    auto* t2 = new CReportViewDropTarget(nullptr);
    EXPECT_EQ(t2->Drop(bare, 0, win::POINTL{1, 1}, &effect), win::E_INVALIDARG);
    EXPECT_EQ(effect, win::DROPEFFECT_NONE);
    // PM_REMOVE took the first drop's message off the queue, so an empty queue here shows that the
    // refused drop posted nothing.
    EXPECT_FALSE(win::PeekMessageA(&msg, nullptr, UM_CONTRACT_DROPPED, UM_CONTRACT_DROPPED, win::PM_REMOVE));
    t2->Release();
    bare->Release();
}

}  // namespace
