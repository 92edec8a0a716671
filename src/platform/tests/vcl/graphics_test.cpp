// Graphics: font sizes, bitmap scan lines, picture files (.bmp, .ico, .png, .jpg, .gif), image lists and
// canvas drawing modes.
#include "plat/gdi_surface.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;

namespace {

// Builds fonts, bitmaps, pictures, icons and image lists as local objects, draws through their
// canvases, and reads the result back by another route: canvas pixels, raw scan line bytes,
// GetObjectA, a reloaded file or a screenshot. Pixel values are compared exactly except for the
// .jpg, where the class and the size are enough. Several tests depend on call order, because a
// later step reuses the bitmap, the font or the change counter that an earlier one left behind.
auto* const kGraphicsTestEnv = plat::test::installEnv();

class GraphicsObjects : public vcltest::VclFixture {};

TEST_F(GraphicsObjects, FontSizeAndHeightAt96Dpi) {
    TFont f;
    EXPECT_EQ(f.Height(), -12);
    EXPECT_EQ(f.Size(), 9);
    // Height is minus the size times 96/72, rounded to the nearest pixel: 10 gives 13.33 and so
    // -13, 14 gives 18.67 and so -19. Reading the size back has to round as well, since 13 * 72 /
    // 96 is 9.75 and must come out as 10.
    struct {
        int size, height;
    } const rows[] = {{9, -12}, {10, -13}, {12, -16}, {14, -19}, {8, -11}};
    for (auto r : rows) {
        f.SetSize(r.size);
        EXPECT_EQ(f.Height(), r.height) << r.size;
        EXPECT_EQ(f.Size(), r.size) << r.size;
    }
    int changes = 0;
    // Hooked after the size loop, so the counter sees the style change alone.
    f.OnChange = [&](TObject*) { ++changes; };
    HFONT h1 = f.Handle();
    f.SetStyle({fsBold});
    EXPECT_EQ(changes, 1);
    // The handle is asked for again because the one taken before SetStyle belongs to the font
    // without bold. The LOGFONT read from it shows that the new style reached the GDI font and
    // that the height was kept.
    HFONT h2 = f.Handle();
    LOGFONTA lf{};
    ASSERT_GT(GetObjectA(h2, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfHeight, f.Height());
    (void)h1;
    TFont copy;
    // The loop left f at size 8, height -11, while a new TFont starts at -12, so equal heights
    // prove that Assign carried the value over.
    copy.Assign(&f);
    EXPECT_EQ(copy.Height(), f.Height());
    EXPECT_TRUE(copy.Style().Contains(fsBold));
}

TEST_F(GraphicsObjects, BitmapScanLinesRunOverABottomUpDib) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    b.SetPixelFormat(pf24bit);
    b.SetSize(10, 3);
    // The pointers below are dereferenced, so a bitmap without pixels has to end the test here.
    ASSERT_FALSE(b.Empty());
    // The row pointers stay in use across the canvas calls that follow, so canvas and scan lines
    // must work on the same memory. They are not used again once SetSize has changed the bitmap.
    auto* r0 = static_cast<uint8_t*>(b.ScanLine(0));
    auto* r1 = static_cast<uint8_t*>(b.ScanLine(1));
    auto* r2 = static_cast<uint8_t*>(b.ScanLine(2));
    // 10 pixels take 30 bytes, and DIB rows are padded to a multiple of 4, which gives 32. The
    // difference is positive because row 0 has the highest address.
    EXPECT_EQ(r0 - r1, 32);  // stride of 10 pixels at 24 bits, row 0 last in memory
    EXPECT_EQ(r1 - r2, 32);
    b.Canvas()->SetPixels(0, 0, static_cast<TColor>(RGB(1, 2, 3)));
    b.Canvas()->SetPixels(9, 2, static_cast<TColor>(RGB(4, 5, 6)));
    EXPECT_EQ(r0[0], 3);  // blue, green, red
    EXPECT_EQ(r0[1], 2);
    EXPECT_EQ(r0[2], 1);
    // Pixel 9 starts at byte 9 * 3 = 27, and its first byte is blue.
    EXPECT_EQ(r2[27], 6);
    r1[3] = 0x40;  // (1, 1) blue byte written through the scan line
    EXPECT_EQ(GetBValue(static_cast<COLORREF>(b.Canvas()->Pixels(1, 1))), 0x40);
    // Valid rows are 0 to 2, so 3 is the first index out of range.
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
    // Growing keeps the picture.
    b.SetSize(20, 5);
    // Growing from 10x3 to 20x5 changes the stride from 32 to 60 bytes and moves row 0 from third
    // to fifth in memory, so the old pixels can't be kept by copying them as one block.
    EXPECT_EQ(static_cast<COLORREF>(b.Canvas()->Pixels(0, 0)), RGB(1, 2, 3));
}

TEST_F(GraphicsObjects, PicturesRoundTripThroughBmpIcoAndPng) {
    auto tree = plat::test::makeInstallTree();
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(16, 16);
    // Red runs with x and green with y in steps of 16, up to 240, so each of the 256 pixels has
    // its own colour and a flipped or shifted picture can't pass. 256 is also the most that one
    // GIF colour table holds, which is why the .gif can be exact.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) src.Canvas()->SetPixels(x, y, static_cast<TColor>(RGB(x * 16, y * 16, 100)));
    auto samePixels = [&](TCanvas* c) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (static_cast<COLORREF>(c->Pixels(x, y)) != RGB(x * 16, y * 16, 100)) return false;
        return true;
    };
    // .bmp
    src.SaveToFile(tree.dos("pic.bmp"));
    TPicture p;
    p.LoadFromFile(tree.dos("pic.bmp"));
    // Checked before the pixels are read, so that samePixels is known to look at the graphic the
    // file produced.
    ASSERT_NE(dynamic_cast<TBitmap*>(p.Graphic()), nullptr);
    EXPECT_EQ(p.Width(), 16);
    EXPECT_TRUE(samePixels(p.Bitmap()->Canvas()));
    // .png
    p.SaveToFile(tree.dos("pic.png"));
    TPicture q;
    q.LoadFromFile(tree.dos("pic.png"));
    ASSERT_NE(dynamic_cast<TBitmap*>(q.Graphic()), nullptr);
    EXPECT_TRUE(samePixels(q.Bitmap()->Canvas()));
    // .jpg (close, not exact) and .gif (exact: few colours)
    p.SaveToFile(tree.dos("pic.jpg"));
    TPicture j;
    // Saved as pic.jpg and loaded as pic.JPG, so neither finding the file nor choosing the format
    // may depend on case.
    j.LoadFromFile(tree.dos("pic.JPG"));
    ASSERT_NE(dynamic_cast<TBitmap*>(j.Graphic()), nullptr);
    EXPECT_EQ(j.Width(), 16);
    EXPECT_EQ(j.Height(), 16);
    p.SaveToFile(tree.dos("pic.gif"));
    TPicture g;
    g.LoadFromFile(tree.dos("pic.gif"));
    EXPECT_TRUE(samePixels(g.Bitmap()->Canvas()));
    // .ico: an icon made from the bitmap with a mask that clears the left half.
    TBitmap mask;
    mask.SetPixelFormat(pf1bit);
    mask.SetSize(16, 16);
    mask.Canvas()->Brush()->SetColor(clBlack);
    mask.Canvas()->FillRect(TRect(0, 0, 16, 16));
    // A set mask bit, drawn white, keeps the background and a clear one, drawn black, shows the
    // colour bitmap. Columns 0 to 7 become transparent and 8 to 15 opaque.
    mask.Canvas()->Brush()->SetColor(clWhite);
    mask.Canvas()->FillRect(TRect(0, 0, 8, 16));
    // TRUE asks for an icon, not a cursor, so the two hot spot zeros have no effect.
    // CreateIconIndirect copies both bitmaps, and mask and src keep their own handles.
    ICONINFO ii{TRUE, 0, 0, mask.Handle(), src.Handle()};
    TIcon icon;
    icon.SetHandle(CreateIconIndirect(&ii));
    ASSERT_FALSE(icon.Empty());
    icon.SaveToFile(tree.dos("pic.ico"));
    TPicture r;
    r.LoadFromFile(tree.dos("pic.ico"));
    auto* loaded = dynamic_cast<TIcon*>(r.Graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width(), 16);
    EXPECT_EQ(loaded->Height(), 16);
    // The reloaded icon draws exactly as the original over the same background.
    auto drawn = [](TGraphic* g) {
        auto* b = new TBitmap;
        b->SetSize(16, 16);
        b->Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(90, 90, 90)));
        b->Canvas()->FillRect(TRect(0, 0, 16, 16));
        b->Canvas()->Draw(0, 0, g);
        return std::unique_ptr<TBitmap>(b);
    };
    auto a = drawn(&icon), b = drawn(loaded);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(a->Canvas()->Pixels(x, y), b->Canvas()->Pixels(x, y)) << x << "," << y;
    // Column 12 is in the opaque half, so the source colour RGB(192, 80, 100) must show. The left
    // half gets no fixed value and is only compared between the two icons.
    EXPECT_EQ(static_cast<COLORREF>(b->Canvas()->Pixels(12, 5)), RGB(12 * 16, 5 * 16, 100));  // opaque half
    // No pic.xyz was ever written, yet the error is about the graphic: the extension is judged
    // before the file is opened. A known extension with no file gives EFOpenError instead.
    EXPECT_THROW(r.LoadFromFile(tree.dos("pic.xyz")), EInvalidGraphic);
    EXPECT_THROW(r.LoadFromFile(tree.dos("missing.bmp")), EFOpenError);
    // The text begins with the "BM" signature, so checking those two bytes is not enough to reject
    // the file.
    tree.writeFile("bad.bmp", "BM not really");
    EXPECT_THROW(r.LoadFromFile(tree.dos("bad.bmp")), EInvalidGraphic);
}

TEST_F(GraphicsObjects, ATransparentBitmapDrawsWithoutItsBottomLeftColour) {
    TBitmap b;
    b.SetSize(4, 4);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(TRect(0, 0, 4, 4));
    b.Canvas()->SetPixels(1, 1, clRed);
    b.SetTransparent(true);
    // The bottom-left pixel (0, 3) still has the white fill; the red dot at (1, 1) doesn't
    // influence the choice.
    EXPECT_EQ(b.TransparentColor(), clWhite);
    TBitmap dst;
    dst.SetSize(4, 4);
    dst.Canvas()->Brush()->SetColor(clBlue);
    dst.Canvas()->FillRect(TRect(0, 0, 4, 4));
    // White source pixels are skipped: (2, 2) keeps the blue of the target, while (1, 1) is copied
    // as red.
    dst.Canvas()->Draw(0, 0, &b);
    EXPECT_EQ(static_cast<COLORREF>(dst.Canvas()->Pixels(1, 1)), ColorToRGB(clRed));
    EXPECT_EQ(static_cast<COLORREF>(dst.Canvas()->Pixels(2, 2)), ColorToRGB(clBlue));
}

TEST_F(GraphicsObjects, XorPenTwiceRestoresTheBitmap) {
    TBitmap b;
    b.SetSize(20, 20);
    b.Canvas()->Brush()->SetColor(static_cast<TColor>(RGB(10, 200, 30)));
    b.Canvas()->FillRect(TRect(0, 0, 20, 20));
    TColor before = b.Canvas()->Pixels(5, 5);
    // XOR with white flips all the bits: (10, 200, 30) becomes (245, 55, 225), and a second pass
    // flips it back.
    b.Canvas()->Pen()->SetMode(pmXor);
    b.Canvas()->Pen()->SetColor(clWhite);
    b.Canvas()->MoveTo(0, 5);
    b.Canvas()->LineTo(20, 5);
    EXPECT_NE(b.Canvas()->Pixels(5, 5), before);
    // LineTo left the pen position at (20, 5), so the second line needs its own MoveTo to cover
    // the same pixels.
    b.Canvas()->MoveTo(0, 5);
    b.Canvas()->LineTo(20, 5);
    EXPECT_EQ(b.Canvas()->Pixels(5, 5), before);
}

TEST_F(GraphicsObjects, AnImageSizesItselfToItsPictureAndStretches) {
    TForm* f = makeForm(200, 200);
    auto* img = new TImage(f);
    img->SetParent(f);
    img->SetBounds(10, 10, 50, 50);
    // Switched on before there is a picture, so it is SetGraphic that shrinks the control from
    // 50x50 to 8x6.
    img->SetAutoSize(true);
    TBitmap b;
    b.SetSize(8, 6);
    b.Canvas()->Brush()->SetColor(clRed);
    b.Canvas()->FillRect(TRect(0, 0, 8, 6));
    img->Picture()->SetGraphic(&b);
    EXPECT_EQ(img->Width(), 8);
    EXPECT_EQ(img->Height(), 6);
    // Turned off first, so the 40x30 bounds below are not tied to the 8x6 picture.
    img->SetAutoSize(false);
    img->SetBounds(10, 10, 40, 30);
    img->SetStretch(true);
    f->Show();
    plat::test::vclPump();
    plat::test::Image shot = plat::test::screenshot(f->Handle(), false);
    // The control covers x 10 to 49 and y 10 to 39, so (49, 39) is its last pixel. Without
    // stretching the picture would end at (17, 15). The next check, at x 51, is already on the
    // form.
    EXPECT_EQ(plat::test::pixel(shot, 10 + 39, 10 + 29), ColorToRGB(clRed));
    EXPECT_EQ(plat::test::pixel(shot, 10 + 41, 10 + 10), ColorToRGB(clBtnFace));
    // Drawing on the image's canvas draws on its bitmap.
    img->Canvas()->SetPixels(0, 0, clBlue);
    EXPECT_EQ(static_cast<COLORREF>(img->Picture()->Bitmap()->Canvas()->Pixels(0, 0)), ColorToRGB(clBlue));
}

class ImageLists : public vcltest::VclFixture {};

TEST_F(ImageLists, DrawTransparentDisabledAndOutOfRange) {
    TImageList list(nullptr);
    list.SetWidth(4);
    list.SetHeight(4);
    int changes = 0;
    TChangeLink link;
    link.OnChange = [&](TObject*) { ++changes; };
    list.RegisterChanges(&link);
    TBitmap strip;
    strip.SetSize(8, 4);  // two images
    strip.Canvas()->Brush()->SetColor(clFuchsia);
    strip.Canvas()->FillRect(TRect(0, 0, 8, 4));
    strip.Canvas()->SetPixels(1, 1, clBlack);
    strip.Canvas()->SetPixels(2, 2, clWhite);
    // x 5 belongs to the second image, at 5 - 4 = 1, so the red dot is that image's (1, 1).
    strip.Canvas()->SetPixels(5, 1, clRed);
    // The result is the index of the first image added. Two images arrive in one call, and the
    // link is told once.
    EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changes, 1);
    TBitmap dst;
    dst.SetSize(12, 12);
    auto fill = [&] {
        dst.Canvas()->Brush()->SetColor(clBlue);
        dst.Canvas()->FillRect(TRect(0, 0, 12, 12));
    };
    auto px = [&](int x, int y) { return static_cast<COLORREF>(dst.Canvas()->Pixels(x, y)); };
    fill();
    list.Draw(dst.Canvas(), 2, 2, 1, true);
    EXPECT_EQ(px(3, 3), ColorToRGB(clRed));
    EXPECT_EQ(px(2, 2), ColorToRGB(clBlue));  // the mask colour is transparent
    fill();
    // Disabled drawing takes the black dot (1, 1) as the shape. The white dot (2, 2) also lands on
    // (4, 4) and must not turn into shadow there.
    list.Draw(dst.Canvas(), 2, 2, 0, false);
    EXPECT_EQ(px(3, 3), ColorToRGB(clBtnShadow));     // the shape
    EXPECT_EQ(px(4, 4), ColorToRGB(clBtnHighlight));  // its highlight, one pixel down and right
    EXPECT_EQ(px(2, 2), ColorToRGB(clBlue));
    fill();
    // The list holds images 0 and 1, so 5 and -1 lie beyond either end and the fresh blue fill
    // must stay untouched.
    list.Draw(dst.Canvas(), 2, 2, 5, true);  // no such image: nothing
    list.Draw(dst.Canvas(), 2, 2, -1, true);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(px(x, y), ColorToRGB(clBlue));
    TBitmap out;
    list.GetBitmap(1, &out);
    EXPECT_EQ(out.Width(), 4);
    EXPECT_EQ(static_cast<COLORREF>(out.Canvas()->Pixels(1, 1)), ColorToRGB(clRed));
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(changes, 2);
    // Unregistered before Clear, so emptying the list no longer reaches the counter and it stays
    // at 2: one for AddMasked, one for Delete.
    list.UnRegisterChanges(&link);
    list.Clear();
    EXPECT_EQ(changes, 2);
}

TEST_F(ImageLists, AChangeLinkOutlivingItsListIsLeftHarmless) {
    TChangeLink link;
    {
        // The inner scope destroys the list while the link lives on. The list has to clear Sender
        // as it goes, or the link would be left pointing at a dead object when its own destructor
        // runs.
        TImageList list(nullptr);
        list.RegisterChanges(&link);
        EXPECT_EQ(link.Sender, &list);
    }
    EXPECT_EQ(link.Sender, nullptr);
}

}  // namespace
