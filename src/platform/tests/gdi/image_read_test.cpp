// JPEG and GIF reading (our writers' files, hand-made GIFs, damaged and hostile files) and the
// BMP converter of the capture export.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kernel/dospath.h"
#include "plat/gdi_surface.h"
#include "win/gdi.h"
#include "win/kernel.h"

using plat::gdi::Surface;

namespace {

// Paints 16 x 16 tiles whose colour index grows by one per tile to the right or down, so (40, 20)
// gets (2 + 1) % 6 = 3, white. Tile edges fall on multiples of 8, the JPEG block size, so no block
// mixes two colours and the loss stays small. At most six colours occur, which a GIF palette holds
// without rounding.
std::shared_ptr<Surface> Bands(int w, int h) {
    auto s = plat::gdi::CreateSurface(w, h, 32, false);
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808000};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s->put(x, y, kColours[(x / 16 + y / 16) % 6]);
    return s;
}

// The process id keeps test programs running at the same time apart, but the tests within one
// process share this path, so each removes the directory at its end. A failed ASSERT returns
// before that and leaves the files behind.
std::filesystem::path ReadDir() {
    auto d = std::filesystem::temp_directory_path() / ("zq_gdi_read_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Averages the absolute difference over the three low bytes of each pixel; the top byte is not
// compared. One channel off by 30 in every pixel gives 30 / 3 = 10. The loops follow a's size, so
// b must be at least as large, and a must not be empty or the division is by zero.
double MeanError(const Surface& a, const Surface& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            uint32_t p = a.get(x, y), q = b.get(x, y);
            for (int sh = 0; sh < 24; sh += 8) sum += std::abs(int((p >> sh) & 0xFF) - int((q >> sh) & 0xFF));
        }
    return sum / (a.width() * a.height() * 3.0);
}

// A 3x2 GIF89a: global table of 4 colours, a graphic control block making index 3
// transparent, one image (LZW minimum code size 2) of indices 0 1 2 / 3 0 1.
std::vector<uint8_t> TinyGif(bool interlaced = false) {
    // Offsets the damage cases rely on: screen size at 6 to 9, flags at 10, colour table at 13 to
    // 24, graphic control at 25, image descriptor at 33. In the flags, 0x80 announces a global
    // table and the low three bits give its size: 1 means 2^(1+1) = 4 entries.
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0x81, 0, 0,
                              0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x21, 0xF9, 4, 1, 0, 0, 3, 0,
                              0x2C, 0, 0, 0, 0, 3, 0, 2, 0, static_cast<uint8_t>(interlaced ? 0x40 : 0)};
    // LZW (code size 3 bits): clear 4, then 0 1 2 3 0 1 as literals, then end 5. The third
    // literal adds entry 7, so the codes after it are 4 bits, packed least significant bit first.
    const int codes[][2] = {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {0, 4}, {1, 4}, {5, 4}};
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    for (auto& c : codes) {
        // Each code goes in above the bits still waiting, and full bytes leave from the bottom.
        // The eight codes take 4 * 3 + 4 * 4 = 28 bits and pack to 44 34 10 05 in hex.
        acc |= static_cast<uint32_t>(c[0]) << bits;
        bits += c[1];
        while (bits >= 8) {
            packed.push_back(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    // 28 bits fill three bytes and leave four bits over; without this flush the end code would be
    // lost.
    if (bits) packed.push_back(acc & 0xFF);
    g.push_back(2);
    // A sub-block's length is a single byte, so this holds for up to 255 packed bytes; here it is
    // 4. The zero pushed after the data ends the chain of sub-blocks, and 0x3B ends the file.
    g.push_back(static_cast<uint8_t>(packed.size()));
    g.insert(g.end(), packed.begin(), packed.end());
    g.push_back(0);
    g.push_back(0x3B);
    return g;
}

}  // namespace

TEST(GdiImageRead, JpegOfOurWriterDecodesCloseToTheSource) {
    auto dir = ReadDir();
    auto s = Bands(64, 40);
    ASSERT_TRUE(plat::gdi::SaveSurface(*s, (dir / "a.jpg").string(), plat::gdi::ImageFormat::Jpeg));
    std::string err;
    auto back = plat::gdi::LoadImageFile((dir / "a.jpg").string(), &err);
    ASSERT_TRUE(back) << err;
    ASSERT_EQ(back->width(), 64);
    ASSERT_EQ(back->height(), 40);
    // JPEG is lossy, so the check is a mean per channel, not equality. The sizes are asserted
    // first because MeanError reads both surfaces over the same range.
    EXPECT_LT(MeanError(*s, *back), 10.0);
    // LoadImageA reads it by its DOS path too.
    std::string dos = plat::HostToDos((dir / "a.jpg").string());
    auto bmp = static_cast<win::HBITMAP>(win::LoadImageA(nullptr, dos.c_str(), win::IMAGE_BITMAP, 0, 0, win::LR_LOADFROMFILE));
    ASSERT_TRUE(bmp);
    win::BITMAP info{};
    win::GetObjectA(bmp, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 64);
    win::DeleteObject(bmp);
    std::filesystem::remove_all(dir);
}

TEST(GdiImageRead, GifOfOurWriterKeepsItsColoursExactly) {
    auto dir = ReadDir();
    // 50 x 30 covers tile sums 0 to 4, so five colours, and the palette can hold each one exactly.
    auto s = Bands(50, 30);
    ASSERT_TRUE(plat::gdi::SaveSurface(*s, (dir / "a.gif").string(), plat::gdi::ImageFormat::Gif));
    std::string err;
    auto back = plat::gdi::LoadImageFile((dir / "a.gif").string(), &err);
    ASSERT_TRUE(back) << err;
    ASSERT_EQ(back->width(), 50);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(back->get(x, y), s->get(x, y)) << x << "," << y;
    std::filesystem::remove_all(dir);
}

TEST(GdiImageRead, HandMadeGifWithTransparencyAndInterlace) {
    for (bool inter : {false, true}) {
        auto g = TinyGif(inter);
        std::string err;
        auto s = plat::gdi::DecodeImage(g.data(), g.size(), &err);
        ASSERT_TRUE(s) << err;
        ASSERT_EQ(s->width(), 3);
        ASSERT_EQ(s->height(), 2);
        // Two rows: interlaced order is pass 1 (row 0) then pass 4 (row 1), the same here.
        EXPECT_EQ(s->get(0, 0), 0xFF0000u);
        EXPECT_EQ(s->get(1, 0), 0x00FF00u);
        EXPECT_EQ(s->get(2, 0), 0x0000FFu);
        // Byte 3 of a row is the alpha of its first pixel, and row 1 starts with index 3, the
        // transparent one. The colour checks use get(), whose expected values carry no alpha.
        EXPECT_EQ(s->row(1)[3], 0) << "transparent index has alpha 0";
        EXPECT_EQ(s->row(0)[3], 0xFF);
        EXPECT_EQ(s->get(1, 1), 0xFF0000u);
    }
}

TEST(GdiImageRead, DamagedAndHostileFilesFailCleanly) {
    auto dir = ReadDir();
    auto s = Bands(64, 40);
    ASSERT_TRUE(plat::gdi::SaveSurface(*s, (dir / "a.jpg").string(), plat::gdi::ImageFormat::Jpeg));
    auto jpg = Bytes(dir / "a.jpg");
    auto gif = TinyGif();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The last cut drops only the final 40 bytes: a picture that is nearly complete must still be
    // refused, not returned in part.
    for (size_t cut : {size_t{12}, jpg.size() / 3, jpg.size() - 40})
        cases.push_back({"jpeg cut", std::vector<uint8_t>(jpg.begin(), jpg.begin() + static_cast<long>(cut))});
    {
        // The frame header claims 30000 x 30000: refused from the header alone.
        auto big = jpg;
        // Looks for the baseline frame marker FF C0, starting after the two-byte start marker.
        // Length (2 bytes) and precision (1) follow it, so height is at i + 5 and width at i + 7,
        // high byte first: 0x7530 = 30000. Were the marker absent, the bytes would stay valid and
        // the case would fail below.
        for (size_t i = 2; i + 9 < big.size(); ++i)
            if (big[i] == 0xFF && big[i + 1] == 0xC0) {
                big[i + 5] = 0x75, big[i + 6] = 0x30, big[i + 7] = 0x75, big[i + 8] = 0x30;
                break;
            }
        cases.push_back({"jpeg huge frame", big});
        auto zero = jpg;
        for (size_t i = 2; i + 9 < zero.size(); ++i)
            if (zero[i] == 0xFF && zero[i + 1] == 0xC0) {
                // Only the height is cleared; the width stays 64.
                zero[i + 5] = 0, zero[i + 6] = 0;
                break;
            }
        cases.push_back({"jpeg zero height", zero});
    }
    // The cuts fall in the screen descriptor, in the colour table, just before the first LZW byte
    // (51 - 6 = 45), and after three of the four LZW bytes.
    for (size_t cut : {size_t{10}, size_t{20}, gif.size() - 6, gif.size() - 3})
        cases.push_back({"gif cut", std::vector<uint8_t>(gif.begin(), gif.begin() + static_cast<long>(cut))});
    {
        auto g = gif;
        // GIF stores sizes low byte first, so FF 7F reads as 0x7FFF.
        g[6] = 0xFF, g[7] = 0x7F, g[8] = 0xFF, g[9] = 0x7F;  // screen 32767 x 32767
        cases.push_back({"gif huge screen", g});
        auto o = gif;
        o[33 + 1] = 2;  // image left 2: 2 + 3 > the screen's 3
        cases.push_back({"gif image outside", o});
        auto n = gif;
        n[10] = 0;  // no global table, no local one
        // The 12 table bytes go along with the flag; left in place they would be read as blocks,
        // and the file would fail for another reason.
        n.erase(n.begin() + 13, n.begin() + 25);
        cases.push_back({"gif no colours", n});
        auto i = gif;
        i[10] = 0x80;  // a 2-entry table: indices 2 and 3 are beyond it
        // Keeps the first two colours (13 to 18) and removes the last two, so the blocks after the
        // table still start where a 2-entry table ends.
        i.erase(i.begin() + 19, i.begin() + 25);
        i[25 + 6] = 0;  // (graphic control moved by 6) no transparency
        cases.push_back({"gif index past table", i});
    }
    for (const auto& c : cases) {
        // A fresh string for each case, so a message from an earlier one cannot satisfy the check.
        // EXPECT lets the remaining cases run after a failure.
        std::string err;
        EXPECT_FALSE(plat::gdi::DecodeImage(c.bytes.data(), c.bytes.size(), &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
    }
    std::filesystem::remove_all(dir);
}

TEST(GdiImageRead, ConvertImageFileByExtension) {
    auto dir = ReadDir();
    auto src = Bands(40, 24);
    // A grey 8-bit BMP and a 24-bit one.
    auto grey = plat::gdi::CreateSurface(40, 24, 32, false);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            // x * 6 reaches at most 39 * 6 = 234, so the mask cuts nothing and the 40 columns get
            // 40 different greys.
            uint32_t v = static_cast<uint32_t>((x * 6) & 0xFF);
            grey->put(x, y, v << 16 | v << 8 | v);
        }
    ASSERT_TRUE(plat::gdi::SaveSurface(*src, (dir / "c24.bmp").string(), plat::gdi::ImageFormat::Bmp, 24));
    ASSERT_TRUE(plat::gdi::SaveSurface(*grey, (dir / "c8.bmp").string(), plat::gdi::ImageFormat::Bmp, 8));
    auto dos = [&](const char* name) { return plat::HostToDos((dir / name).string()); };
    for (const char* bmp : {"c24.bmp", "c8.bmp"}) {
        // The reference is the BMP as read back, not the surface it was saved from, so any change
        // made by writing 8 bits is not blamed on the converter.
        auto ref = plat::gdi::LoadImageFile((dir / bmp).string());
        ASSERT_TRUE(ref);
        // The mixed case checks that the extension is matched without regard to case.
        for (const char* out : {"o.PNG", "o.gif", "o.Jpg"}) {
            // Both BMPs use the same output names; a file left from the first round could
            // otherwise pass for the second's result.
            std::filesystem::remove(dir / out);
            ASSERT_TRUE(win::ConvertImageFile(dos(bmp).c_str(), dos(out).c_str())) << bmp << " " << out;
            auto back = plat::gdi::LoadImageFile((dir / out).string());
            ASSERT_TRUE(back) << out;
            ASSERT_EQ(back->width(), 40);
            // Character 2 follows "o.", so only "o.Jpg" matches. PNG and GIF must be exact, which
            // GIF can manage because both pictures have far fewer than 256 colours.
            if (out[2] == 'J') {
                EXPECT_LT(MeanError(*ref, *back), 10.0) << bmp;
            } else {
                for (int y = 0; y < 24; ++y)
                    for (int x = 0; x < 40; ++x) ASSERT_EQ(back->get(x, y), ref->get(x, y)) << bmp << out << x << y;
            }
        }
    }
    // Anything else: FALSE and no file, and no temporary file left beside it.
    EXPECT_FALSE(win::ConvertImageFile(dos("c24.bmp").c_str(), dos("o.tif").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.tif"));
    // 8 and 24 bits convert above; a 32-bit BMP must be refused.
    ASSERT_TRUE(plat::gdi::SaveSurface(*src, (dir / "c32.bmp").string(), plat::gdi::ImageFormat::Bmp, 32));
    EXPECT_FALSE(win::ConvertImageFile(dos("c32.bmp").c_str(), dos("p.png").c_str()));
    EXPECT_FALSE(win::ConvertImageFile(dos("missing.bmp").c_str(), dos("q.png").c_str()));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // conversion. It begins with the BMP signature, so the refusal has to come from what follows
    // it.
    std::ofstream(dir / "junk.bmp") << "BM not really";
    EXPECT_FALSE(win::ConvertImageFile(dos("junk.bmp").c_str(), dos("r.png").c_str()));
    for (const char* n : {"p.png", "q.png", "r.png"}) EXPECT_FALSE(std::filesystem::exists(dir / n)) << n;
    // Runs after the successes and the failures, so it covers leftovers of both.
    for (auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
    std::filesystem::remove_all(dir);
}
