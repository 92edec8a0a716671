// Text drawing speed: 2,000 short GBK labels of a quote board (contract names, prices and
// changes in 宋体 12) drawn into a 1920x1080 32 bpp memory bitmap, through TextOutA and, in
// the same run, through a direct FreeType loop written here as the reference: the same face
// and size, glyph bitmaps rendered once into a cache indexed by GBK code and blitted with
// an integer blend, no clipping beyond the surface. Run by hand:
//   build/release/src/platform/tools/plat_text_bench
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/text_gbk.h"
#include "win/gdi.h"

using namespace win;

namespace {

constexpr int kW = 1920, kH = 1080, kLabels = 2000;

struct Label {
    int x, y;
    std::string text;  // GBK
    COLORREF color;
};

const std::vector<Label>& Labels() {
    static const std::vector<Label> labels = [] {
        static const char* const kNames[] = {"沪铜1707", "沪铝1708", "黄金1712", "螺纹1710", "橡胶1709",
                                             "豆粕1709", "玉米1801", "白糖1709", "棉花1709", "铁矿1709",
                                             "焦炭1709", "IF1706",   "IH1707",   "TF1709",   "甲醇709"};
        std::mt19937 rng(20170615u);
        std::vector<Label> out;
        char buf[32];
        for (int i = 0; i < kLabels; ++i) {
            Label l;
            l.x = static_cast<int>(rng() % (kW - 80));
            l.y = static_cast<int>(rng() % (kH - 16));
            switch (i % 3) {
                case 0: l.text = kNames[rng() % 15]; break;
                case 1:
                    std::snprintf(buf, sizeof buf, "%u.%u", static_cast<unsigned>(1000 + rng() % 60000), static_cast<unsigned>(rng() % 10));
                    l.text = buf;
                    break;
                default:
                    std::snprintf(buf, sizeof buf, "%c%u.%02u%%", (rng() & 1) ? '+' : '-', static_cast<unsigned>(rng() % 10), static_cast<unsigned>(rng() % 100));
                    l.text = buf;
            }
            l.color = (i & 1) ? RGB(255, 60, 60) : RGB(0, 230, 0);
            out.push_back(std::move(l));
        }
        return out;
    }();
    return labels;
}

struct Board {
    HDC screen = nullptr, dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ oldBmp = nullptr, oldFont = nullptr;
    HFONT font = nullptr;
    Board() {
        screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        dc = CreateCompatibleDC(screen);
        bmp = CreateCompatibleBitmap(screen, kW, kH);
        oldBmp = SelectObject(dc, bmp);
        font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, DEFAULT_QUALITY, 0, "宋体");
        oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    ~Board() {
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBmp);
        DeleteObject(font);
        DeleteObject(bmp);
        DeleteDC(dc);
        DeleteDC(screen);
    }
};

void BM_TextOutA(benchmark::State& state) {
    Board b;
    const auto& labels = Labels();
    for (const Label& l : labels) TextOutA(b.dc, l.x, l.y, l.text.data(), static_cast<int>(l.text.size()));  // warm
    for (auto _ : state) {
        for (const Label& l : labels) {
            SetTextColor(b.dc, l.color);
            TextOutA(b.dc, l.x, l.y, l.text.data(), static_cast<int>(l.text.size()));
        }
        benchmark::DoNotOptimize(GetPixel(b.dc, 960, 540));
    }
    state.counters["labels/s"] = benchmark::Counter(double(kLabels), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- the reference: FreeType and a glyph cache, nothing else -------------------------------
struct RefGlyph {
    bool ready = false;
    int advance = 0, left = 0, top = 0, w = 0, h = 0;
    std::vector<uint8_t> a;
};

class RefText {
public:
    RefText() {
        if (FT_Init_FreeType(&lib_) != 0) return;
        if (FT_New_Face(lib_, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 1, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        FT_Set_Pixel_Sizes(face_, 0, 12);
        glyphs_.resize(65536);
    }
    ~RefText() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    bool ok() const { return face_ != nullptr; }
    // Draws GBK text with its top-left cell corner at (x, y), baseline at y + ascent.
    void draw(uint32_t* bits, int stride, int x, int y, int ascent, const std::string& s, uint32_t color) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        size_t i = 0, n = s.size();
        const uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
        while (i < n) {
            unsigned code = p[i];
            size_t used = 1;
            if (code >= 0x81 && i + 1 < n) {
                code = (code << 8) | p[i + 1];
                used = 2;
            }
            RefGlyph& g = glyphs_[code];
            if (!g.ready) load(g, p + i, used);
            int gx0 = x + g.left, gy0 = y + ascent - g.top;
            for (int gy = 0; gy < g.h; ++gy) {
                int yy = gy0 + gy;
                if (yy < 0 || yy >= kH) continue;
                uint32_t* row = bits + static_cast<size_t>(yy) * static_cast<size_t>(stride);
                const uint8_t* src = g.a.data() + static_cast<size_t>(gy) * g.w;
                for (int gx = 0; gx < g.w; ++gx) {
                    int xx = gx0 + gx;
                    uint32_t a = src[gx];
                    if (!a || xx < 0 || xx >= kW) continue;
                    uint32_t d = row[xx];
                    uint32_t na = 255 - a;
                    uint32_t r = (cr * a + ((d >> 16) & 0xFF) * na + 127) / 255;
                    uint32_t gg = (cg * a + ((d >> 8) & 0xFF) * na + 127) / 255;
                    uint32_t b = (cb * a + (d & 0xFF) * na + 127) / 255;
                    row[xx] = (r << 16) | (gg << 8) | b;
                }
            }
            x += g.advance;
            i += used;
        }
    }

private:
    void load(RefGlyph& g, const unsigned char* s, size_t len) {
        g.ready = true;
        char32_t cp = 0;
        if (plat::GbkDecodeChar(s, len, &cp) <= 0) cp = '?';
        FT_UInt gi = FT_Get_Char_Index(face_, cp);
        if (FT_Load_Glyph(face_, gi, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return;
        if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
        const FT_Bitmap& bm = face_->glyph->bitmap;
        g.advance = cp < 0x80 ? 6 : 12;  // the half-width rule of the 宋体 face
        g.left = face_->glyph->bitmap_left;
        g.top = face_->glyph->bitmap_top;
        g.w = static_cast<int>(bm.width);
        g.h = static_cast<int>(bm.rows);
        g.a.resize(static_cast<size_t>(g.w) * g.h);
        for (int r = 0; r < g.h; ++r)
            std::memcpy(g.a.data() + static_cast<size_t>(r) * g.w, bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch,
                        static_cast<size_t>(g.w));
    }

    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    std::vector<RefGlyph> glyphs_;
};

void BM_FreeTypeReference(benchmark::State& state) {
    RefText ref;
    if (!ref.ok()) {
        state.SkipWithError("wqy-microhei.ttc not installed");
        return;
    }
    Board b;  // the same surface size; the ascent as the GDI reports it
    TEXTMETRICA tm{};
    GetTextMetricsA(b.dc, &tm);
    std::vector<uint32_t> bits(static_cast<size_t>(kW) * kH, 0);
    const auto& labels = Labels();
    for (const Label& l : labels) ref.draw(bits.data(), kW, l.x, l.y, tm.tmAscent, l.text, 0);  // warm
    for (auto _ : state) {
        for (const Label& l : labels) {
            uint32_t px = ((l.color & 0xFF) << 16) | (l.color & 0xFF00) | ((l.color >> 16) & 0xFF);
            ref.draw(bits.data(), kW, l.x, l.y, tm.tmAscent, l.text, px);
        }
        benchmark::DoNotOptimize(bits[540 * kW + 960]);
    }
    state.counters["labels/s"] = benchmark::Counter(double(kLabels), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// --iterations=N runs each case exactly N times (for instruction counts under callgrind).
int main(int argc, char** argv) {
    int iterations = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--iterations=", 13) == 0) iterations = std::atoi(argv[i] + 13);
    for (auto [name, fn] : {std::pair{"TextOutA", &BM_TextOutA}, std::pair{"FreeTypeReference", &BM_FreeTypeReference}}) {
        auto* b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond);
        if (iterations > 0) b->Iterations(iterations);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
