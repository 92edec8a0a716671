// Contracts dropped on a chart: the drop target registered for the view's window, the
// hand-over file it writes (a free number, texts of up to 83 bytes with a comma) and the
// view's switch to the contract it names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charts/view/drawdrop.h"
#include "charts/view/drawview.h"
#include "plat/test_pump.h"
#include "support/viewworld.h"
#include "views/reportdrop.h"
#include "win/ole.h"
#include "win/user.h"

namespace {

using viewtest::ChartViewTest;

// A data object offering one text as CF_TEXT (or, with `text` false, nothing in that format).
class DdTextObject : public win::IDataObject {
public:
    DdTextObject(std::string s, bool text) : text_(std::move(s)), offersText_(text) {}
    win::HRESULT QueryInterface(win::REFIID riid, void** object) override {
        if (!object) return win::E_INVALIDARG;
        if (win::IsEqualIID(riid, win::IID_IUnknown) || win::IsEqualIID(riid, win::IID_IDataObject)) {
            AddRef();
            *object = this;
            return win::S_OK;
        }
        *object = nullptr;
        return win::E_NOINTERFACE;
    }
    win::ULONG AddRef() override { return win::ULONG(++refs_); }
    // The count is kept but never deletes the object, because the tests hold it on the stack; it
    // starts at 1 for the test itself.
    win::ULONG Release() override { return win::ULONG(--refs_); }
    win::HRESULT GetData(win::FORMATETC* f, win::STGMEDIUM* m) override {
        // QueryGetData already refuses a null format, so nothing is allocated for a request that
        // will fail.
        if (QueryGetData(f) != win::S_OK || !m) return win::DV_E_FORMATETC;
        // One byte more than the text, so the terminator is copied too: "SQS,cu1509" takes 11
        // bytes, and an empty text still gives a valid one-byte block holding only the NUL.
        win::HGLOBAL g = win::GlobalAlloc(win::GMEM_ZEROINIT, text_.size() + 1);
        std::memcpy(win::GlobalLock(g), text_.c_str(), text_.size() + 1);
        win::GlobalUnlock(g);
        m->tymed = win::TYMED_HGLOBAL;
        m->hGlobal = g;
        // A null release object means the receiver owns the block and must free it.
        m->pUnkForRelease = nullptr;
        return win::S_OK;
    }
    win::HRESULT GetDataHere(win::FORMATETC*, win::STGMEDIUM*) override { return win::E_NOTIMPL; }
    win::HRESULT QueryGetData(win::FORMATETC* f) override {
        // Only the clipboard format is compared; the medium and aspect asked for play no part.
        return offersText_ && f && f->cfFormat == win::CF_TEXT ? win::S_OK : win::DV_E_FORMATETC;
    }
    win::HRESULT GetCanonicalFormatEtc(win::FORMATETC*, win::FORMATETC*) override { return win::E_NOTIMPL; }
    win::HRESULT SetData(win::FORMATETC*, win::STGMEDIUM*, win::BOOL) override { return win::E_NOTIMPL; }
    win::HRESULT EnumFormatEtc(win::DWORD, win::IEnumFORMATETC**) override { return win::E_NOTIMPL; }
    win::HRESULT DAdvise(win::FORMATETC*, win::DWORD, win::IAdviseSink*, win::DWORD*) override {
        return win::OLE_E_ADVISENOTSUPPORTED;
    }
    win::HRESULT DUnadvise(win::DWORD) override { return win::OLE_E_ADVISENOTSUPPORTED; }
    win::HRESULT EnumDAdvise(win::IEnumSTATDATA**) override { return win::OLE_E_ADVISENOTSUPPORTED; }

private:
    std::string text_;
    bool offersText_;
    int refs_ = 1;
};

class DrawViewDrop : public ChartViewTest {
protected:
    TTechForm* Open() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(80));
        // 60 bars here against 80 for cu1505, so the bar count alone tells which contract a chart
        // has loaded.
        world->writeDayFile("SQS", "cu1509", viewtest::WaveBars(60, 30000));
        TTechForm* c = OpenChart(world->futures());
        if (c) Resize(c, 400, 300);
        return c;
    }
    static std::string DdFile(unsigned n) { return "tmp/" + std::to_string(n) + ".txt"; }
    // Drops the text on the chart's target; the number posted to the chart, or -1.
    static long long DropText(TTechForm* c, const std::string& text) {
        DdTextObject data(text, true);
        win::DWORD effect = win::DROPEFFECT_COPY;
        // The target answers E_INVALIDARG and no effect even for a text it accepts, so neither
        // tells the outcome; only the posted message does.
        EXPECT_EQ(c->DropTarget->Drop(&data, 0, win::POINTL{5, 6}, &effect), win::E_INVALIDARG);
        EXPECT_EQ(effect, win::DROPEFFECT_NONE);
        win::MSG m{};
        // PM_NOREMOVE leaves the message in the queue, so a caller can look at the hand-over file
        // before its own Pump lets the view act on it.
        if (!win::PeekMessageA(&m, c->Handle(), chartmsg::UM_CONTRACT_DROPPED, chartmsg::UM_CONTRACT_DROPPED, win::PM_NOREMOVE))
            return -1;
        return static_cast<long long>(m.wParam);
    }
};

TEST_F(DrawViewDrop, TheViewShowsTheDroppedContract) {
    TTechForm* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->DropTarget, nullptr);
    // Registered for the view's window: a second registration is refused.
    auto* other = new CDrawViewDropTarget(c->Handle());
    EXPECT_EQ(win::RegisterDragDrop(c->Handle(), other), win::DRAGDROP_E_ALREADYREGISTERED);
    other->Release();

    // Over the view: text is accepted, another format shows no drop.
    DdTextObject text("SQS,cu1509", true), image("", false);
    win::DWORD effect = win::DROPEFFECT_COPY;
    EXPECT_EQ(c->DropTarget->DragEnter(&text, 0, win::POINTL{0, 0}, &effect), win::S_OK);
    EXPECT_EQ(effect, win::DROPEFFECT_COPY);
    EXPECT_EQ(c->DropTarget->DragOver(0, win::POINTL{1, 1}, &effect), win::S_OK);
    // DragOver gets no data object, so it has to repeat the verdict of the latest DragEnter:
    // accepted above, refused from here on.
    EXPECT_EQ(c->DropTarget->DragEnter(&image, 0, win::POINTL{0, 0}, &effect), win::E_INVALIDARG);
    EXPECT_EQ(effect, win::DROPEFFECT_NONE);
    EXPECT_EQ(c->DropTarget->DragOver(0, win::POINTL{1, 1}, &effect), win::E_INVALIDARG);
    EXPECT_EQ(c->DropTarget->DragLeave(), win::S_OK);

    // The file of the next number exists already: the one after it is written.
    unsigned probe = 0;
    // The probe is there to learn where the running number stands. If it gets 7, "keep" goes into
    // tmp/8.txt and the drop must skip to 9.
    ASSERT_TRUE(WriteHandOverFile("SQS,x", &probe));
    STKPTR ignored;
    ReadHandOverFile(probe, ignored);
    world->tree.writeFile(DdFile(probe + 1), "keep");
    const long long n = DropText(c, "SQS,cu1509");
    ASSERT_EQ(n, static_cast<long long>(probe) + 2);
    // The comma has become a NUL and a second NUL ends the name: 3 + 1 + 6 + 1 = 11 bytes. The
    // explicit length is needed, since a string built from the literal alone would stop after
    // "SQS".
    EXPECT_EQ(world->tree.readFile(DdFile(unsigned(n))), std::string("SQS\0cu1509\0", 11));
    Pump();
    EXPECT_EQ(c->contract, world->futures2());
    // Handling the message uses up the view's own file, while the file that occupied the skipped
    // number stays as it was.
    EXPECT_FALSE(world->tree.exists(DdFile(unsigned(n))));
    EXPECT_EQ(world->tree.readFile(DdFile(probe + 1)), "keep");
    // The contract has changed by the end of Pump, but the bars may arrive later, so their count
    // is waited for.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return c->BarCount == 60; }, 60000));
}

TEST_F(DrawViewDrop, BadTextsAndUnknownContractsChangeNothing) {
    TTechForm* c = Open();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->DropTarget, nullptr);
    // "SQS," is 4 bytes and 79 more make 83, the longest text taken; the case with one "y" added
    // has 84 and is refused.
    const std::string t83 = "SQS," + std::string(79, 'x');
    ASSERT_EQ(t83.size(), 83u);
    struct Case {
        std::string text;
        bool handedOver;
    };
    // A missing comma, 84 bytes and an empty text are stopped at the target, with no message
    // posted. The others have a valid form, so they are handed over and it is the view that finds
    // no such contract.
    for (const Case& k : {Case{"SQScu1509", false}, Case{t83 + "y", false}, Case{t83, true}, Case{"SQS,zz9999", true},
                          Case{"XXX,cu1509", true}, Case{"", false}}) {
        SCOPED_TRACE(k.text);
        const long long n = DropText(c, k.text);
        // DropText gives -1 when nothing was posted, so any number from 0 up counts as handed
        // over.
        EXPECT_EQ(n >= 0, k.handedOver);
        Pump();
        // The file is removed even when the contract in it is unknown.
        if (n >= 0) EXPECT_FALSE(world->tree.exists(DdFile(unsigned(n))));
        EXPECT_EQ(c->contract, world->futures());
    }
    // A hand-over number without a file changes nothing either.
    win::SendMessageA(c->Handle(), chartmsg::UM_CONTRACT_DROPPED, 4000000000u, 0);
    EXPECT_EQ(c->contract, world->futures());
}

TEST_F(DrawViewDrop, TheTargetLeavesWithTheView) {
    TTechForm* c = Open();
    ASSERT_NE(c, nullptr);
    // Kept before closing, because the window is registered again after FormClose.
    const win::HWND h = c->Handle();
    vcl::TCloseAction a = vcl::caNone;
    c->FormClose(c, a);
    EXPECT_EQ(c->DropTarget, nullptr);
    // Revoked: the window can take another target.
    auto* other = new CDrawViewDropTarget(h);
    // The same call gave DRAGDROP_E_ALREADYREGISTERED while the view was open; S_OK now shows that
    // FormClose revoked its target.
    EXPECT_EQ(win::RegisterDragDrop(h, other), win::S_OK);
    EXPECT_EQ(win::RevokeDragDrop(h), win::S_OK);
    other->Release();
}

}  // namespace
