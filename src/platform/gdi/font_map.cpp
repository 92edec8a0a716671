// Font sources: the face map from Windows face names to packaged families, the process-wide
// source switch, and the two test sources (fixed metrics and box glyphs).
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "gdi/gdi_internal.h"
#include "plat/platform_ini.h"

using namespace win;

namespace plat {

std::shared_ptr<IFontSource> MakeRealFontSource();

namespace {

std::mutex g_srcMu;
std::shared_ptr<IFontSource> g_src;
std::atomic<uint32_t> g_gen{1};

bool FaceIs(const char* face, const char* name) {
    // ASCII case folding only; GBK bytes compare exactly.
    for (; *face && *name; ++face, ++name) {
        unsigned char a = static_cast<unsigned char>(*face), b = static_cast<unsigned char>(*name);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return *face == 0 && *name == 0;
}

// Metrics-only fonts: single-byte characters em/2 wide, double-byte ones em wide.
class FixedInstance : public IFontInstance {
public:
    FixedInstance(const LOGFONTA& lf, bool boxes) : boxes_(boxes), lf_(lf) {
        em_ = EmPixelsFor(lf.lfHeight, 1.0);
        m_.ascent = (em_ * 7 + 4) / 8;
        m_.descent = em_ - m_.ascent;
        m_.aveCharWidth = lf.lfWidth > 0 ? lf.lfWidth : em_ / 2;
        m_.maxCharWidth = em_;
        m_.underlinePos = std::max(1, m_.descent / 2);
        m_.strikePos = m_.ascent / 3;
        m_.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
        m_.underlineThickness = m_.weight >= FW_SEMIBOLD ? 2 : 1;
    }
    const FontMetrics& metrics() const override { return m_; }
    int advance(char32_t cp) override { return single(cp) ? half() : em_; }
    const GlyphImage& glyph(char32_t cp) override {
        std::lock_guard<std::mutex> lk(mu_);
        auto it = cache_.find(cp);
        if (it != cache_.end()) return it->second;
        GlyphImage g;
        g.advance = advance(cp);
        if (boxes_ && cp > 0x20 && cp != 0x3000) {
            // A box one pixel inside the advance, from below the cell top to the baseline;
            // the replacement character is a filled box, bold boxes have 2-pixel sides.
            g.left = 0;
            g.width = std::max(1, g.advance - 1);
            g.top = m_.ascent - 1;
            g.height = std::max(1, m_.ascent - 1);
            g.alpha.assign(static_cast<size_t>(g.width) * g.height, 0);
            int t = m_.weight >= FW_SEMIBOLD ? 2 : 1;
            bool filled = cp == 0xFFFD;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    bool edge = x < t || y < t || x >= g.width - t || y >= g.height - t;
                    if (edge || filled) g.alpha[static_cast<size_t>(y) * g.width + x] = 255;
                }
        }
        return cache_.emplace(cp, std::move(g)).first->second;
    }
    std::string family() const override { return boxes_ ? "Boxes" : "Fixed"; }

private:
    static bool single(char32_t cp) { return cp < 0x80 || cp == 0x20AC || cp == 0xFFFD; }
    int half() const { return lf_.lfWidth > 0 ? lf_.lfWidth : std::max(1, em_ / 2); }
    bool boxes_;
    LOGFONTA lf_;
    int em_;
    FontMetrics m_;
    std::mutex mu_;
    std::map<char32_t, GlyphImage> cache_;  // entries never move, so references stay valid
};

class FixedSource : public IFontSource {
public:
    explicit FixedSource(bool boxes) : boxes_(boxes) {}
    std::shared_ptr<IFontInstance> open(const LOGFONTA& lf) override {
        return std::make_shared<FixedInstance>(lf, boxes_);
    }

private:
    bool boxes_;
};

}  // namespace

int EmPixelsFor(int lfHeight, double cellPerEm) {
    if (lfHeight == 0) return 12;
    if (lfHeight < 0) return std::min(-static_cast<int64_t>(lfHeight), int64_t{2000});
    if (cellPerEm <= 0) cellPerEm = 1.0;
    int em = static_cast<int>(std::lround(std::min(lfHeight, 2000) / cellPerEm));
    return std::max(1, em);
}

std::string MappedFamily(const char* face) {
    if (!face) face = "";
    // platform.ini [Fonts] maps a face name to another family (宋体=AR PL UMing CN).
    // A font is opened on many paints: the faces' entries are kept until a copy of the file
    // changes, so that an open costs two stats rather than two reads of the files.
    if (*face) {
        // Never destroyed: a font may still be opened while the process exits.
        struct FaceMemo {
            std::mutex mu;
            uint64_t stamp = 0;
            std::map<std::string, std::string> entries;
        };
        static FaceMemo* const memo = new FaceMemo;
        const uint64_t stamp = PlatformIniStamp();
        std::string over;
        {
            std::lock_guard<std::mutex> lk(memo->mu);
            if (stamp != memo->stamp || memo->entries.size() > 256) {
                memo->entries.clear();
                memo->stamp = stamp;
            }
            auto it = memo->entries.find(face);
            if (it != memo->entries.end()) over = it->second;
            else over = memo->entries[face] = PlatformIniString("Fonts", face, "");
        }
        if (!over.empty()) return over;
    }
    static const char* const kMono[] = {"宋体", "新宋体", "SimSun", "NSimSun", "System", "Fixedsys",
                                        "MS Sans Serif", "宋体-18030", ""};
    static const char* const kHei[] = {"黑体", "SimHei", "隶书", "LiSu", "楷体_GB2312", "仿宋_GB2312",
                                       "微软雅黑", "Microsoft YaHei", "楷体", "仿宋", "幼圆"};
    static const char* const kSans[] = {"Arial", "Tahoma", "Verdana", "Helvetica", "MS Shell Dlg",
                                        "MS Shell Dlg 2", "Segoe UI"};
    static const char* const kMonoLatin[] = {"Courier New", "Courier", "Lucida Console", "Consolas"};
    static const char* const kSerif[] = {"Times New Roman", "Times"};
    for (const char* n : kMono)
        if (FaceIs(face, n)) return "WenQuanYi Micro Hei Mono";
    for (const char* n : kHei)
        if (FaceIs(face, n)) return "WenQuanYi Micro Hei";
    for (const char* n : kSans)
        if (FaceIs(face, n)) return "Liberation Sans";
    for (const char* n : kMonoLatin)
        if (FaceIs(face, n)) return "Liberation Mono";
    for (const char* n : kSerif)
        if (FaceIs(face, n)) return "Liberation Serif";
    return "WenQuanYi Micro Hei";
}

std::shared_ptr<IFontSource> MakeFontSource(FontSourceKind kind) {
    switch (kind) {
        case FontSourceKind::FixedMetrics: return std::make_shared<FixedSource>(false);
        case FontSourceKind::Boxes: return std::make_shared<FixedSource>(true);
        default: return MakeRealFontSource();
    }
}

void SetFontSource(std::shared_ptr<IFontSource> src) {
    std::lock_guard<std::mutex> lk(g_srcMu);
    g_src = std::move(src);
    g_gen.fetch_add(1);
}

void SetFontSource(FontSourceKind kind) { SetFontSource(MakeFontSource(kind)); }

std::shared_ptr<IFontSource> CurrentFontSource() {
    std::lock_guard<std::mutex> lk(g_srcMu);
    if (!g_src) g_src = MakeRealFontSource();
    return g_src;
}

uint32_t FontSourceGeneration() { return g_gen.load(); }

}  // namespace plat
