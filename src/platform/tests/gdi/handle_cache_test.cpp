// Handle lookups go through a per-thread cache and the DC's cache of its selected objects:
// more objects in turn than the cache has entries still draw with their own colours, and a
// deleted handle is never found again, whichever thread deleted it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plat/gdi_surface.h"
#include "win/gdi.h"

using namespace win;

namespace {

COLORREF ColourOf(int i) { return RGB(i * 3, 255 - i * 2, (i * 37) & 255); }

TEST(GdiHandleCache, ManyObjectsInTurnDrawWithTheirOwnColours) {
    constexpr int kCount = 150;  // well past the lookup cache, so its entries are shared
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 2 * kCount, kCount);
    ASSERT_NE(bmp, nullptr);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    std::vector<HPEN> pens;
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < kCount; ++i) {
        pens.push_back(CreatePen(PS_SOLID, 1, ColourOf(i)));
        brushes.push_back(CreateSolidBrush(ColourOf(kCount - 1 - i)));
    }
    HGDIOBJ oldPen = SelectObject(dc, pens[0]);
    // Three rounds, each in another order, so every object is looked up after others took
    // its place; row i: pen i on the left half, brush i on the right half.
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < kCount; ++k) {
            const int i = round == 1 ? kCount - 1 - k : (k * 7 + round) % kCount;
            SelectObject(dc, pens[static_cast<size_t>(i)]);
            MoveToEx(dc, 0, i, nullptr);
            LineTo(dc, kCount, i);
            RECT r{kCount, i, 2 * kCount, i + 1};
            FillRect(dc, &r, brushes[static_cast<size_t>(i)]);
        }
    auto surf = plat::gdi::SurfaceOf(bmp);
    int wrong = 0;
    for (int i = 0; i < kCount; ++i) {
        const uint32_t pen = plat::gdi::PixelOf(ColourOf(i)), brush = plat::gdi::PixelOf(ColourOf(kCount - 1 - i));
        for (int x : {0, kCount / 2, kCount - 1})
            if (surf->get(x, i) != pen && wrong++ < 5) ADD_FAILURE() << "row " << i << " pen pixel " << x;
        for (int x : {kCount, 2 * kCount - 1})
            if (surf->get(x, i) != brush && wrong++ < 5) ADD_FAILURE() << "row " << i << " brush pixel " << x;
    }
    EXPECT_EQ(wrong, 0);
    SelectObject(dc, oldPen);
    for (HPEN p : pens) DeleteObject(p);
    for (HBRUSH b : brushes) DeleteObject(b);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteDC(screen);
}

TEST(GdiHandleCache, ADeletedHandleIsNotFoundAgain) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (bool otherThread : {false, true}) {
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
        HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
        // Looked up just before: both are in this thread's cache and the DC's.
        ASSERT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        // Selected again (the DC's cache answers without a lookup) and filled with (the
        // DC's cache of the last fill brush), so that both caches hold them when deleted.
        EXPECT_EQ(SelectObject(dc, pen), oldPen);
        EXPECT_EQ(SelectObject(dc, pen), pen);
        RECT first{0, 0, 1, 1};
        EXPECT_EQ(FillRect(dc, &first, brush), 1);
        auto drop = [&] {
            EXPECT_TRUE(DeleteObject(pen));
            EXPECT_TRUE(DeleteObject(brush));
        };
        if (otherThread) std::thread(drop).join();
        else drop();
        EXPECT_EQ(GetObjectType(pen), 0u) << (otherThread ? "deleted on another thread" : "deleted here");
        EXPECT_EQ(GetObjectType(brush), 0u);
        EXPECT_EQ(SelectObject(dc, pen), nullptr);
        RECT r{0, 0, 1, 1};
        EXPECT_EQ(FillRect(dc, &r, brush), 0);
        EXPECT_FALSE(DeleteObject(pen));
        SelectObject(dc, oldPen);
    }
    DeleteDC(dc);
}

}  // namespace
