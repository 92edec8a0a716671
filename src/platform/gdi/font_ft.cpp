// The real font source: fontconfig finds the mapped family, FreeType renders hinted glyphs
// (mono for NONANTIALIASED_QUALITY, grey otherwise), synthesises bold and italic, and falls
// back per glyph to WenQuanYi Micro Hei. Glyphs are cached per instance; instances are
// shared between fonts of the same face, size and style.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gdi/gdi_internal.h"

using namespace win;

namespace plat {

namespace {

// Guards FreeType and the caches below. It has to be recursive: open holds it while a new instance
// locks it again in OpenFace, and glyph holds it while asking the fallback instance for a glyph.
std::recursive_mutex g_ftMu;

// Initialised on first use and kept for the life of the process. A failure is kept too: OpenFace
// then returns null, and instances fall back to metrics worked out from the em alone.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// The bold and italic flags say what the file already provides, so that the instance synthesises
// only what is missing. The index picks a face inside a collection file.
struct FaceFile {
    std::string path;
    int index = 0;
    bool bold = false, italic = false;
};

// The font file for a family through fontconfig; the WQY faces are pinned by file when present.
FaceFile FindFace(const std::string& family, bool bold, bool italic) {
    // Takes no lock itself and relies on its callers holding g_ftMu. Failed lookups are stored as
    // well, with an empty path.
    static std::map<std::tuple<std::string, bool, bool>, FaceFile> cache;
    auto key = std::make_tuple(family, bold, italic);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    FaceFile out;
    const char* wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    // A prefix test, so it catches the Mono family too; the index below tells the two apart. Bold
    // and italic stay false, which makes the instance synthesise both styles.
    if (family.rfind("WenQuanYi Micro Hei", 0) == 0) {
        if (FILE* f = std::fopen(wqy, "rb")) {
            std::fclose(f);
            out.path = wqy;
            out.index = family == "WenQuanYi Micro Hei Mono" ? 1 : 0;
            cache[key] = out;
            return out;
        }
    }
    static bool once = [] {
        FcInit();
        std::atexit([] { FcFini(); });
        return true;
    }();
    (void)once;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Fontconfig needs both substitutions applied to the pattern before it is matched.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    // The match is the closest font, not necessarily the one asked for, so its real weight and
    // slant are read back below.
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    if (m) {
        FcChar8* file = nullptr;
        int idx = 0, weight = 0, slant = 0;
        // The string belongs to the matched pattern, so it is copied before that pattern is
        // destroyed.
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out.path = reinterpret_cast<char*>(file);
        if (FcPatternGetInteger(m, FC_INDEX, 0, &idx) == FcResultMatch) out.index = idx;
        if (FcPatternGetInteger(m, FC_WEIGHT, 0, &weight) == FcResultMatch) out.bold = weight >= FC_WEIGHT_DEMIBOLD;
        if (FcPatternGetInteger(m, FC_SLANT, 0, &slant) == FcResultMatch) out.italic = slant != FC_SLANT_ROMAN;
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    cache[key] = out;
    return out;
}

class FtInstance : public IFontInstance {
public:
    // The order matters: the face gives the ratio of cell to em, the ratio gives the em size, and
    // the scaled metrics can be read only after that size is set on the face.
    FtInstance(const LOGFONTA& lf, const std::string& family) : family_(family) {
        bool wantBold = lf.lfWeight >= FW_SEMIBOLD;
        bool wantItalic = lf.lfItalic != 0;
        mono_ = lf.lfQuality == NONANTIALIASED_QUALITY;
        FaceFile ff = FindFace(family, wantBold, wantItalic);
        emboldenBy_ = wantBold && !ff.bold;
        shear_ = wantItalic && !ff.italic;
        face_ = OpenFace(ff);
        if (!face_ && family != "WenQuanYi Micro Hei") face_ = OpenFace(FindFace("WenQuanYi Micro Hei", false, false));
        double cellPerEm = 1.0;
        if (face_) {
            TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
            double units = face_->units_per_EM ? face_->units_per_EM : 1000;
            // A positive lfHeight asks for a cell height, so the em is found by dividing. Ascent
            // 1900 plus descent 500 over 2048 units is about 1.17, and an lfHeight of 16 gives an
            // em of 14. A negative lfHeight is the em itself.
            double cell = os2 && (os2->usWinAscent + os2->usWinDescent) > 0 ? os2->usWinAscent + os2->usWinDescent
                                                                            : face_->ascender - face_->descender;
            cellPerEm = cell / units;
        }
        em_ = EmPixelsFor(lf.lfHeight, cellPerEm);
        if (face_) {
            // lfWidth is an average character width, taken as half an em, so 8 asks for an em 16
            // wide. Zero lets FreeType use the height for both directions.
            int xs = lf.lfWidth > 0 ? std::min(lf.lfWidth * 2, 4000) : 0;
            FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(xs), static_cast<FT_UInt>(em_));
            TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
            double scale = em_ / static_cast<double>(face_->units_per_EM ? face_->units_per_EM : 1000);
            if (os2 && (os2->usWinAscent + os2->usWinDescent) > 0) {
                // The small subtraction keeps a rounding error just above a whole number from
                // adding a pixel.
                m_.ascent = static_cast<int>(std::ceil(os2->usWinAscent * scale - 0.01));
                m_.descent = static_cast<int>(std::ceil(os2->usWinDescent * scale - 0.01));
            } else {
                // FreeType sizes are in 1/64 pixel, and adding 63 rounds up: 833 becomes 14.
                m_.ascent = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
                m_.descent = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
            }
            m_.internalLeading = std::max(0, m_.ascent + m_.descent - em_);
            // The font stores the position as negative below the baseline, so the sign is turned
            // and at least one pixel is kept.
            m_.underlinePos = std::max(1, static_cast<int>(std::lround(-face_->underline_position * scale)));
            m_.underlineThickness = std::max(1, static_cast<int>(std::lround(face_->underline_thickness * scale)));
            m_.strikePos = std::max(1, (m_.ascent - m_.internalLeading) / 3);
            m_.fixedPitch = FT_IS_FIXED_WIDTH(face_);
            m_.maxCharWidth = static_cast<int>((face_->size->metrics.max_advance + 63) >> 6);
        } else {
            // Without any face the ascent is seven eighths of the em: 14 and 2 for an em of 16.
            m_.ascent = (em_ * 7 + 4) / 8;
            m_.descent = em_ - m_.ascent;
        }
        m_.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
        // The 宋体 family keeps "one GBK byte = half a CJK glyph" whatever the face's own
        // advances at this size, as layouts measured for it rely on.
        halfWidth_ = family == "WenQuanYi Micro Hei Mono";
        m_.aveCharWidth = advance('x');
        if (m_.maxCharWidth <= 0) m_.maxCharWidth = em_;
        // The Micro Hei families get no fallback, which also ends the chain, as the fallback
        // instance is itself Micro Hei.
        if (family != "WenQuanYi Micro Hei" && family != "WenQuanYi Micro Hei Mono") {
            LOGFONTA f = lf;
            fallbackLf_ = f;
            wantFallback_ = true;
        }
    }
    ~FtInstance() override {
        // FreeType requires opening and closing faces on one library to be serialised.
        std::lock_guard<std::recursive_mutex> lk(g_ftMu);
        if (face_) FT_Done_Face(face_);
    }
    const FontMetrics& metrics() const override { return m_; }
    std::string family() const override { return family_; }

    // The returned reference stays valid as long as the instance lives. Code points from 0x10000
    // up have no page and go through the lock on every call.
    const GlyphImage& glyph(char32_t cp) override {
        // Glyphs already rendered come from the page index without the lock: entries are
        // published once, after the glyph is complete, and never change or move.
        if (cp < 0x10000) {
            // The high byte picks the page and the low byte the slot, so U+4E2D is slot 2D of page
            // 4E. Acquire pairs with the release stores below, so a reader that sees a pointer
            // also sees the finished object behind it.
            const Page* pg = pages_[cp >> 8].load(std::memory_order_acquire);
            if (pg) {
                const GlyphImage* g = pg->e[cp & 0xFF].load(std::memory_order_acquire);
                if (g) return *g;
            }
        }
        std::lock_guard<std::recursive_mutex> lk(g_ftMu);
        // Looked up again under the lock, since another thread may have rendered the glyph in the
        // meantime.
        auto it = cache_.find(cp);
        if (it != cache_.end()) return it->second;
        GlyphImage g;
        if (face_ && FT_Get_Char_Index(face_, cp) == 0 && cp >= 0x80 && wantFallback_) {
            // A CJK glyph missing from a Latin face: take it from Micro Hei at the same em.
            if (!fallback_) {
                LOGFONTA f = fallbackLf_;
                // A negative height sets the em directly, so the borrowed glyph matches this face
                // whatever cell ratio Micro Hei has.
                f.lfHeight = -em_;
                f.lfWidth = 0;
                fallback_ = std::make_unique<FtInstance>(f, "WenQuanYi Micro Hei");
            }
            g = fallback_->glyph(cp);
        } else {
            g = Render(cp);
        }
        const GlyphImage& out = cache_.emplace(cp, std::move(g)).first->second;
        if (cp < 0x10000) {
            // Relaxed is enough here because pages are stored only under the lock.
            Page* pg = pages_[cp >> 8].load(std::memory_order_relaxed);
            if (!pg) {
                owned_.push_back(std::make_unique<Page>());
                pg = owned_.back().get();
                // The page may become visible before its slot is filled; a reader then finds null
                // and takes the locked path.
                pages_[cp >> 8].store(pg, std::memory_order_release);
            }
            pg->e[cp & 0xFF].store(&out, std::memory_order_release);
        }
        return out;
    }

private:
    static FT_Face OpenFace(const FaceFile& ff) {
        if (ff.path.empty() || !Library()) return nullptr;
        std::lock_guard<std::recursive_mutex> lk(g_ftMu);
        FT_Face f = nullptr;
        if (FT_New_Face(Library(), ff.path.c_str(), ff.index, &f) != 0) return nullptr;
        FT_Select_Charmap(f, FT_ENCODING_UNICODE);
        return f;
    }

    // Gives an advance even on failure, so text still moves on; the bitmap is simply left empty.
    GlyphImage Render(char32_t cp) {
        GlyphImage g;
        if (!face_) {
            g.advance = cp < 0x80 ? em_ / 2 : em_;
            return g;
        }
        FT_UInt gi = FT_Get_Char_Index(face_, cp);
        // A missing character shows as a question mark or the replacement character. If the face
        // has neither, index 0 is loaded, the font's own missing-glyph shape.
        if (gi == 0) gi = FT_Get_Char_Index(face_, cp < 0x80 ? U'?' : 0xFFFD);
        if (gi == 0) gi = FT_Get_Char_Index(face_, U'?');
        if (shear_) {
            // 0x3800 out of 0x10000 is about 0.22, so a point 16 pixels above the baseline moves
            // 3.5 to the right.
            FT_Matrix mtx{0x10000, 0x3800, 0, 0x10000};  // about 12 degrees
            FT_Set_Transform(face_, &mtx, nullptr);
        } else {
            FT_Set_Transform(face_, nullptr, nullptr);
        }
        FT_Int32 flags = FT_LOAD_DEFAULT | (mono_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(face_, gi, flags) != 0) {
            g.advance = em_ / 2;
            return g;
        }
        FT_GlyphSlot slot = face_->glyph;
        if (emboldenBy_) FT_GlyphSlot_Embolden(slot);
        // Read after emboldening, which widens the advance. Adding 32 rounds to the nearest pixel.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (halfWidth_) {
            // The half is rounded up first and then doubled, so two narrow characters exactly
            // match one wide one: an em of 13 gives 7 and 14.
            int half = (em_ + 1) / 2;
            g.advance = (cp < 0x80 || cp == 0x20AC) ? half : 2 * half;
        }
        if (FT_Render_Glyph(slot, mono_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return g;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.height = static_cast<int>(bm.rows);
        g.alpha.assign(static_cast<size_t>(g.width) * g.height, 0);
        for (int y = 0; y < g.height; ++y) {
            // Rows are stepped by pitch because it can differ from the width.
            const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x) {
                // Mono bitmaps pack eight pixels to a byte, leftmost in the highest bit: x = 10 is
                // byte 1 shifted right by 5. They are widened to 0 or 255 so both modes yield one
                // byte per pixel.
                uint8_t a = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0) : row[x];
                g.alpha[static_cast<size_t>(y) * g.width + x] = a;
            }
        }
        return g;
    }

    std::string family_;
    FT_Face face_ = nullptr;
    bool mono_ = false, emboldenBy_ = false, shear_ = false, halfWidth_ = false;
    int em_ = 12;
    FontMetrics m_;
    std::unordered_map<char32_t, GlyphImage> cache_;  // nodes stay put: the index points into it
    // Made only when a glyph in its range is first needed; owned_ frees the pages, while pages_
    // holds plain pointers for the readers.
    struct Page {
        std::atomic<const GlyphImage*> e[256] = {};
    };
    std::atomic<Page*> pages_[256] = {};
    std::vector<std::unique_ptr<Page>> owned_;
    bool wantFallback_ = false;
    LOGFONTA fallbackLf_{};
    std::unique_ptr<FtInstance> fallback_;
};

class FtSource : public IFontSource {
public:
    std::shared_ptr<IFontInstance> open(const LOGFONTA& lf) override {
        std::lock_guard<std::recursive_mutex> lk(g_ftMu);
        std::string fam = MappedFamily(lf.lfFaceName);
        // Built from the mapped family, so different face names that lead to the same family share
        // an instance.
        auto key = std::make_tuple(fam, lf.lfHeight, lf.lfWidth, lf.lfWeight >= FW_SEMIBOLD, lf.lfItalic != 0,
                                   lf.lfQuality == NONANTIALIASED_QUALITY);
        auto it = cache_.find(key);
        if (it != cache_.end()) {
            // The entry may have expired, in which case a new instance replaces it below.
            if (auto sp = it->second.lock()) return Keep(sp);
        }
        auto inst = std::make_shared<FtInstance>(lf, fam);
        cache_[key] = inst;
        return Keep(inst);
    }

private:
    // The instances opened last stay alive with their glyphs, so that a font made and
    // deleted on every paint does not lay out its glyphs again each time.
    static constexpr size_t kKeptInstances = 32;
    std::shared_ptr<FtInstance> Keep(const std::shared_ptr<FtInstance>& inst) {
        auto at = std::find(kept_.begin(), kept_.end(), inst);
        if (at != kept_.end()) {
            std::rotate(kept_.begin(), at, at + 1);  // to the front
        } else {
            // Drops the instance unused for longest. It survives if a font still holds it, and
            // open can then find it again through the weak reference.
            if (kept_.size() == kKeptInstances) kept_.pop_back();
            kept_.insert(kept_.begin(), inst);
        }
        return inst;
    }

    std::map<std::tuple<std::string, int, int, bool, bool, bool>, std::weak_ptr<FtInstance>> cache_;
    std::vector<std::shared_ptr<FtInstance>> kept_;  // most recently opened first
};

}  // namespace

std::shared_ptr<IFontSource> MakeRealFontSource() { return std::make_shared<FtSource>(); }

}  // namespace plat
