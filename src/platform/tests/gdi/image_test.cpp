// Image files: BMP headers and round trips at every depth, damaged BMPs, PNG round trip,
// JPEG and GIF output, ICO decoding, LoadImageA from a DOS path, icons drawn with their mask.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kernel/dospath.h"
#include "plat/test_gdi.h"
#include "win/gdi.h"

using namespace win;
using plat::gdi::Surface;

namespace {

std::shared_ptr<Surface> Sample(int w, int h) {
    auto s = plat::gdi::CreateSurface(w, h, 32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s->put(x, y, (x * 37 & 0xFF) << 16 | (y * 53 & 0xFF) << 8 | ((x + y) * 11 & 0xFF));
    s->put(0, 0, 0xFFFFFF);
    s->put(1, 0, 0x000000);
    return s;
}

std::filesystem::path TempDir() {
    auto d = std::filesystem::temp_directory_path() / ("zq_gdi_image_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(GdiImages, BmpHeadersAndRoundTripAtEachDepth) {
    auto s = Sample(13, 5);
    struct Case {
        int bpp;
        uint32_t offBits;
        bool exact;  // colours survive unchanged
    } cases[] = {{24, 54, true}, {32, 54, true}, {8, 54 + 1024, false}, {4, 54 + 64, false}, {1, 54 + 8, false}};
    for (const auto& k : cases) {
        auto bytes = plat::gdi::EncodeBmp(*s, k.bpp);
        BITMAPFILEHEADER fh;
        BITMAPINFOHEADER ih;
        std::memcpy(&fh, bytes.data(), 14);
        std::memcpy(&ih, bytes.data() + 14, 40);
        uint32_t stride = static_cast<uint32_t>(((13 * k.bpp + 31) / 32) * 4);
        // Copies: the packed header's fields cannot bind to references.
        uint32_t type = fh.bfType, off = fh.bfOffBits, fileSize = fh.bfSize;
        EXPECT_EQ(type, 0x4D42u);
        EXPECT_EQ(off, k.offBits) << k.bpp;
        EXPECT_EQ(fileSize, k.offBits + stride * 5) << k.bpp;
        EXPECT_EQ(bytes.size(), fileSize);
        EXPECT_EQ(ih.biSize, 40u);
        EXPECT_EQ(ih.biHeight, 5);  // bottom-up
        EXPECT_EQ(ih.biBitCount, k.bpp);
        EXPECT_EQ(ih.biCompression, BI_RGB);
        auto back = plat::gdi::DecodeImage(bytes.data(), bytes.size());
        ASSERT_TRUE(back) << k.bpp;
        ASSERT_EQ(back->width(), 13);
        ASSERT_EQ(back->height(), 5);
        EXPECT_EQ(back->get(0, 0), 0xFFFFFFu) << k.bpp;
        EXPECT_EQ(back->get(1, 0), 0u) << k.bpp;
        if (k.exact) {
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 13; ++x) ASSERT_EQ(back->get(x, y), s->get(x, y)) << k.bpp;
        }
    }
}

TEST(GdiImages, DamagedBmpsAreRejected) {
    auto good = plat::gdi::EncodeBmp(*Sample(8, 8), 8);
    std::string err;
    // Cut inside the pixels, inside the colour table, inside the header; an absurd size.
    for (size_t cut : {good.size() - 40, size_t{54 + 100}, size_t{30}}) {
        EXPECT_EQ(plat::gdi::DecodeImage(good.data(), cut, &err), nullptr) << cut;
        EXPECT_FALSE(err.empty());
    }
    auto huge = good;
    int32_t w = 0x7FFFFFFF;
    std::memcpy(huge.data() + 18, &w, 4);
    EXPECT_EQ(plat::gdi::DecodeImage(huge.data(), huge.size()), nullptr);
    auto badOff = good;
    uint32_t off = 0xFFFFFF00u;
    std::memcpy(badOff.data() + 10, &off, 4);
    EXPECT_EQ(plat::gdi::DecodeImage(badOff.data(), badOff.size()), nullptr);
    // RLE8 runs that run past the image stop at its edge.
    std::vector<uint8_t> rle = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    BITMAPINFOHEADER ih{};
    ih.biSize = 40;
    ih.biWidth = 4;
    ih.biHeight = 2;
    ih.biPlanes = 1;
    ih.biBitCount = 8;
    ih.biCompression = BI_RLE8;
    ih.biClrUsed = 2;
    rle.resize(14 + 40);
    std::memcpy(rle.data() + 14, &ih, 40);
    uint8_t pal[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    rle.insert(rle.end(), pal, pal + 8);
    uint32_t pixOff = static_cast<uint32_t>(rle.size());
    std::memcpy(rle.data() + 10, &pixOff, 4);
    uint8_t runs[] = {200, 1, 0, 0, 2, 0, 0, 1};  // 200 white pixels, end of line, 2 black, end
    rle.insert(rle.end(), runs, runs + sizeof(runs));
    auto img = plat::gdi::DecodeImage(rle.data(), rle.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->get(3, 1), 0xFFFFFFu);  // first stored row is the bottom one
    EXPECT_EQ(img->get(0, 0), 0u);
}

TEST(GdiImages, PngJpegGifFiles) {
    auto dir = TempDir();
    auto s = Sample(20, 10);
    ASSERT_TRUE(plat::gdi::SaveSurface(*s, (dir / "a.png").string(), plat::gdi::ImageFormat::Png));
    auto back = plat::gdi::LoadImageFile((dir / "a.png").string());
    ASSERT_TRUE(back);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(back->get(x, y), s->get(x, y));
    ASSERT_TRUE(plat::gdi::SaveSurface(*s, (dir / "a.jpg").string(), plat::gdi::ImageFormat::Jpeg));
    auto jpg = ReadAll(dir / "a.jpg");
    ASSERT_GT(jpg.size(), 4u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    ASSERT_TRUE(plat::gdi::SaveSurface(*s, (dir / "a.gif").string(), plat::gdi::ImageFormat::Gif));
    auto gif = ReadAll(dir / "a.gif");
    ASSERT_GT(gif.size(), 6u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 3), "GIF");
    EXPECT_FALSE(plat::gdi::SaveSurface(*s, (dir / "no" / "such" / "x.png").string(), plat::gdi::ImageFormat::Png));
    std::filesystem::remove_all(dir);
}

TEST(GdiImages, IconFileAndDrawIconExMask) {
    // A 2x2 32-bpp-less icon (24 bpp) with an AND mask: the right column is transparent.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0};
    uint8_t entry[16] = {2, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    BITMAPINFOHEADER ih{};
    ih.biSize = 40;
    ih.biWidth = 2;
    ih.biHeight = 4;  // colour rows + mask rows
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    std::vector<uint8_t> img(40);
    std::memcpy(img.data(), &ih, 40);
    uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0,  // bottom row: red, green
                        255, 0, 0, 0, 0, 0, 0, 0};      // top row: blue, black
    img.insert(img.end(), rows, rows + 16);
    uint8_t mask[8] = {0x40, 0, 0, 0, 0x40, 0, 0, 0};  // x = 1 transparent in both rows
    img.insert(img.end(), mask, mask + 8);
    uint32_t size = static_cast<uint32_t>(img.size());
    std::memcpy(entry + 8, &size, 4);
    ico.insert(ico.end(), entry, entry + 16);
    ico.insert(ico.end(), img.begin(), img.end());

    plat::gdi::IconParts parts;
    ASSERT_TRUE(plat::gdi::DecodeIcon(ico.data(), ico.size(), 0, 0, &parts));
    EXPECT_EQ(parts.color->get(0, 0), 0x0000FFu);  // blue at the top left
    EXPECT_EQ(parts.color->get(0, 1), 0xFF0000u);  // red at the bottom left
    EXPECT_FALSE(plat::gdi::DecodeIcon(ico.data(), 30, 0, 0, &parts));

    // LoadImageA through the DOS view of the file, then draw it over grey.
    auto dir = TempDir();
    auto path = dir / "t.ico";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
    }
    std::string dos = plat::HostToDos(path.string());
    HICON icon = static_cast<HICON>(LoadImageA(nullptr, dos.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT r{0, 0, 2, 2};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(128, 128, 128));  // mask 1, colour black: transparent
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(128, 127, 128));  // mask 1, colour green: inverts
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_EQ(LoadImageA(nullptr, "C:\\no\\such\\file.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);

    // A BMP loaded as a DIB section is 24 bpp bottom-up.
    ASSERT_TRUE(plat::gdi::SaveSurface(*Sample(3, 2), (dir / "s.bmp").string(), plat::gdi::ImageFormat::Bmp));
    std::string bdos = plat::HostToDos((dir / "s.bmp").string());
    HBITMAP lb = static_cast<HBITMAP>(LoadImageA(nullptr, bdos.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(lb, nullptr);
    BITMAP bm{};
    GetObjectA(lb, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_NE(bm.bmBits, nullptr);
    DeleteObject(lb);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    std::filesystem::remove_all(dir);
}
