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

namespace {

// A BMP file of the given header fields, colour table and pixel bytes.
std::vector<uint8_t> BmpFile(int32_t w, int32_t h, int bpp, uint32_t comp, const std::vector<uint8_t>& palette,
                             const std::vector<uint8_t>& pixels) {
    BITMAPINFOHEADER ih{};
    ih.biSize = 40;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<WORD>(bpp);
    ih.biCompression = comp;
    ih.biClrUsed = static_cast<DWORD>(palette.size() / 4);
    std::vector<uint8_t> out(14 + 40);
    out[0] = 'B';
    out[1] = 'M';
    uint32_t off = static_cast<uint32_t>(out.size() + palette.size());
    std::memcpy(out.data() + 10, &off, 4);
    std::memcpy(out.data() + 14, &ih, 40);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A 68-byte PNG declaring 16384 x 16384 RGBA with 11 bytes of compressed data.
const uint8_t kHugePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x08, 0x06, 0x00, 0x00, 0x00, 0xa9, 0xc8, 0x10, 0x84, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x40, 0x05, 0x00, 0x00, 0x10, 0x00,
    0x01, 0xaa, 0x19, 0xf8, 0x82, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// An icon file of one entry holding `entry` (its directory sizes say 0, i.e. 256).
std::vector<uint8_t> IconFile(const std::vector<uint8_t>& entry) {
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    uint32_t size = static_cast<uint32_t>(entry.size());
    std::memcpy(ico.data() + 6 + 8, &size, 4);
    ico.insert(ico.end(), entry.begin(), entry.end());
    return ico;
}

}  // namespace

TEST(GdiImages, HostileSizesAreRefusedBeforeAnythingIsAllocated) {
    const std::vector<uint8_t> white = {255, 255, 255, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        // Heights and widths whose negation or product overflows.
        {"height INT_MIN", BmpFile(1, INT32_MIN, 24, BI_RGB, {}, {0, 0, 255, 0})},
        {"width INT_MIN", BmpFile(INT32_MIN, 1, 24, BI_RGB, {}, {0, 0, 255, 0})},
        {"height beyond 2^28", BmpFile(1, (1 << 28) + 1, 24, BI_RGB, {}, {0, 0, 255, 0})},
        // 63 bytes of RLE8 claiming a 16384 x 16384 picture: one run and the end.
        {"tiny RLE8 of 16384 x 16384", BmpFile(16384, 16384, 8, BI_RLE8, white, {255, 0, 0, 1, 0})},
        {"uncompressed rows missing", BmpFile(16384, 16384, 24, BI_RGB, {}, std::vector<uint8_t>(4096))},
        // 8193 x 8192 is just over 64 megapixels; the codes present could fill it.
        {"over 64 megapixels", BmpFile(8193, 8192, 8, BI_RLE8, white, std::vector<uint8_t>(530000))},
        {"tiny PNG of 16384 x 16384", std::vector<uint8_t>(kHugePng, kHugePng + sizeof kHugePng)},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(plat::gdi::DecodeImage(c.file.data(), c.file.size(), &err), nullptr) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
    }
    EXPECT_EQ(BmpFile(16384, 16384, 8, BI_RLE8, white, {255, 0, 0, 1, 0}).size(), 63u);

    // An icon's PNG entry is held to the icon limit of 1024 a side, read from its header.
    plat::gdi::IconParts parts;
    std::string err;
    EXPECT_FALSE(plat::gdi::DecodeIcon(IconFile(std::vector<uint8_t>(kHugePng, kHugePng + sizeof kHugePng)).data(),
                                       22 + sizeof kHugePng, 0, 0, &parts, &err));
    EXPECT_EQ(err, "bad icon size");

    // What the checks let through: RLE that covers its picture with long runs, and a large
    // PNG of one colour, compressed as far as zlib goes.
    std::vector<uint8_t> runs;
    for (int row = 0; row < 600; ++row) {
        for (int k = 0; k < 4; ++k) runs.insert(runs.end(), {255, 0});
        runs.insert(runs.end(), {0, 0});
    }
    runs.insert(runs.end(), {0, 1});
    auto rle = BmpFile(1020, 600, 8, BI_RLE8, white, runs);
    auto img = plat::gdi::DecodeImage(rle.data(), rle.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->get(1019, 599), 0xFFFFFFu);
    auto dir = TempDir();
    auto plain = plat::gdi::CreateSurface(1500, 1500, 32, false);
    ASSERT_TRUE(plat::gdi::SaveSurface(*plain, (dir / "plain.png").string(), plat::gdi::ImageFormat::Png));
    EXPECT_LT(std::filesystem::file_size(dir / "plain.png"), 1500u * 1500u * 3u / 500u);
    auto back = plat::gdi::LoadImageFile((dir / "plain.png").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 1500);
    std::filesystem::remove_all(dir);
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
