// Where the GDI gets glyphs and metrics from. Real FreeType faces for the product; fixed
// metrics (single-byte = em/2, double-byte = em, no ink) and box glyphs (the same metrics,
// each glyph a box) for tests that must not depend on font files or versions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace plat {

// One rendered glyph: coverage 0..255, left/top of the image relative to the pen position
// on the baseline (top grows upwards), and the hinted advance in pixels.
struct GlyphImage {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;  // width * height
};

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlinePos = 0;        // pixels below the baseline
    int underlineThickness = 1;
    int strikePos = 0;           // pixels above the baseline
    int weight = 400;
    bool fixedPitch = false;
};

// A font at one size and style. glyph() results stay valid for the instance's lifetime.
class IFontInstance {
public:
    virtual ~IFontInstance() = default;
    virtual const FontMetrics& metrics() const = 0;
    virtual const GlyphImage& glyph(char32_t cp) = 0;
    virtual int advance(char32_t cp) { return glyph(cp).advance; }
    virtual std::string family() const = 0;
};

class IFontSource {
public:
    virtual ~IFontSource() = default;
    virtual std::shared_ptr<IFontInstance> open(const win::LOGFONTA& lf) = 0;
};

enum class FontSourceKind { Real, FixedMetrics, Boxes };

std::shared_ptr<IFontSource> MakeFontSource(FontSourceKind kind);
// Installs the process-wide source (fonts re-open their instances on next use).
void SetFontSource(std::shared_ptr<IFontSource> src);
void SetFontSource(FontSourceKind kind);
std::shared_ptr<IFontSource> CurrentFontSource();
// Bumped by every SetFontSource; fonts compare it to know that their instance is stale.
uint32_t FontSourceGeneration();

// The em size in pixels for a LOGFONT height (negative = em, positive = cell height given
// ascent+descent per em of the face, 0 = the default 12 px).
int EmPixelsFor(int lfHeight, double cellPerEm);

// Face map: the fontconfig family for a LOGFONT face name (GBK), e.g. "宋体" ->
// "WenQuanYi Micro Hei Mono"; "Arial" -> "Liberation Sans".
std::string MappedFamily(const char* gbkFace);

}  // namespace plat
