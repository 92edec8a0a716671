// Image lists: images with masks, drawn enabled or greyed, and the change links of the
// controls that use them.
#include <algorithm>

#include "plat/gdi_surface.h"
#include "vcl/controls.h"

namespace vcl {

using namespace win;

// Keeps a row of equally sized images, each a w_ by h_ array of 24-bit pixels with a parallel mask
// in which 1 means transparent, and tells the registered links when the images change. Bitmaps
// come in through cut, shared by Add, AddMasked and Replace, and go out pixel by pixel through
// Draw and GetBitmap. A link and its list point at one another, so whichever is destroyed first
// clears the other's reference. A new cell size throws the images away, so set the size before
// adding.
TChangeLink::~TChangeLink() {
    if (Sender) Sender->UnRegisterChanges(this);
}

void TChangeLink::Change() {
    if (OnChange) OnChange(Sender);
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList() {
    for (TChangeLink* l : links_) l->Sender = nullptr;
    links_.clear();
}

void TCustomImageList::Change() {
    // Walks a copy, because a link's handler may register or unregister links, and that would
    // invalidate iterators into links_.
    std::vector<TChangeLink*> links = links_;
    for (TChangeLink* l : links) l->Change();
    if (OnChange) OnChange(this);
}

void TCustomImageList::RegisterChanges(TChangeLink* link) {
    // A second registration of the same link is ignored; otherwise it would be told twice, and one
    // UnRegisterChanges would leave an entry behind.
    if (!link || std::find(links_.begin(), links_.end(), link) != links_.end()) return;
    link->Sender = this;
    links_.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link) {
    auto it = std::find(links_.begin(), links_.end(), link);
    if (it == links_.end()) return;
    links_.erase(it);
    link->Sender = nullptr;
}

void TCustomImageList::SetWidth(int v) {
    if (v == w_ || v <= 0) return;
    w_ = v;
    // Stored pixels are indexed as y * w_ + x, so images cut at the old width would be misread.
    images_.clear();
    Change();
}

void TCustomImageList::SetHeight(int v) {
    if (v == h_ || v <= 0) return;
    h_ = v;
    images_.clear();
    Change();
}

TCustomImageList::Image TCustomImageList::cut(TBitmap* image, TBitmap* mask, int col, bool useColor,
                                              COLORREF maskColor) const {
    Image img;
    img.px.assign(static_cast<size_t>(w_ * h_), 0);
    // Cells start fully transparent, so pixels beyond the edge of a small bitmap stay see-through.
    img.mask.assign(static_cast<size_t>(w_ * h_), 1);
    auto surf = plat::gdi::SurfaceOf(image->Handle());
    auto msurf = mask && !mask->Empty() ? plat::gdi::SurfaceOf(mask->Handle()) : nullptr;
    if (!surf) return img;
    uint32_t key = plat::gdi::PixelOf(maskColor);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // Picks the cell out of a horizontal strip: with w_ 16, column 2 and x 3, the source
            // pixel is 35.
            int sx = col * w_ + x;
            if (sx >= surf->width() || y >= surf->height()) continue;
            uint32_t p = surf->get(sx, y) & 0xFFFFFF;
            size_t i = static_cast<size_t>(y * w_ + x);
            img.px[i] = p;
            bool transparent = false;
            if (useColor) transparent = p == key;
            else if (msurf && sx < msurf->width() && y < msurf->height())
                transparent = (msurf->get(sx, y) & 0xFFFFFF) != 0;  // white in the mask
            img.mask[i] = transparent ? 1 : 0;
        }
    return img;
}

int TCustomImageList::addImages(TBitmap* image, TBitmap* mask, bool useColor, COLORREF maskColor) {
    if (!image || image->Empty()) return -1;
    // A strip 40 wide with w_ 16 gives 2 images and drops the last 8 columns; one 10 wide still
    // gives 1, padded with transparent pixels.
    int n = std::max(1, image->Width() / w_);
    int first = Count();
    for (int c = 0; c < n; ++c) images_.push_back(cut(image, mask, c, useColor, maskColor));
    Change();
    return first;
}

int TCustomImageList::Add(TBitmap* image, TBitmap* mask) { return addImages(image, mask, false, 0); }

int TCustomImageList::AddMasked(TBitmap* image, TColor maskColor) {
    return addImages(image, nullptr, true, ColorToRGB(maskColor));
}

void TCustomImageList::Replace(int index, TBitmap* image, TBitmap* mask) {
    if (index < 0 || index >= Count() || !image || image->Empty()) return;
    images_[static_cast<size_t>(index)] = cut(image, mask, 0, false, 0);
    Change();
}

void TCustomImageList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    images_.erase(images_.begin() + index);
    Change();
}

void TCustomImageList::Clear() {
    if (images_.empty()) return;
    images_.clear();
    Change();
}

void TCustomImageList::GetBitmap(int index, TBitmap* bmp) {
    if (!bmp || index < 0 || index >= Count()) return;
    bmp->SetSize(w_, h_);
    const Image& img = images_[static_cast<size_t>(index)];
    TCanvas* c = bmp->Canvas();
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            size_t i = static_cast<size_t>(y * w_ + x);
            if (img.mask[i]) {
                // With BkColor at clNone a transparent pixel is not written and keeps what the
                // bitmap held after SetSize.
                if (BkColor != clNone) c->SetPixels(x, y, BkColor);
                continue;
            }
            c->SetPixels(x, y, static_cast<TColor>(plat::gdi::ColorOf(img.px[i])));
        }
}

void TCustomImageList::Draw(TCanvas* canvas, int x, int y, int index, bool enabled) {
    if (!canvas || index < 0 || index >= Count()) return;
    const Image& img = images_[static_cast<size_t>(index)];
    HDC dc = canvas->Handle();
    if (!dc) return;
    bool masked = Masked;
    if (enabled) {
        for (int py = 0; py < h_; ++py)
            for (int px = 0; px < w_; ++px) {
                size_t i = static_cast<size_t>(py * w_ + px);
                // With Masked off, transparent pixels are drawn in their stored colour like the
                // rest.
                if (img.mask[i] && masked) {
                    if (BkColor != clNone) SetPixelV(dc, x + px, y + py, ColorToRGB(BkColor));
                    continue;
                }
                SetPixelV(dc, x + px, y + py, plat::gdi::ColorOf(img.px[i]));
            }
        return;
    }
    // Greyed: the shape (every opaque pixel that is not white) embossed, highlight one pixel
    // down and right, shadow on top.
    COLORREF hi = ColorToRGB(clBtnHighlight), sh = ColorToRGB(clBtnShadow);
    auto shape = [&](int px, int py) {
        size_t i = static_cast<size_t>(py * w_ + px);
        return !img.mask[i] && (img.px[i] & 0xFFFFFF) != 0xFFFFFF;
    };
    // A shape pixel at (2, 3) puts its highlight at (3, 4). The shadow pass comes second and
    // covers highlights that fall inside the shape, leaving them visible along its lower right
    // edges.
    for (int py = 0; py < h_; ++py)
        for (int px = 0; px < w_; ++px)
            if (shape(px, py)) SetPixelV(dc, x + px + 1, y + py + 1, hi);
    for (int py = 0; py < h_; ++py)
        for (int px = 0; px < w_; ++px)
            if (shape(px, py)) SetPixelV(dc, x + px, y + py, sh);
}

}  // namespace vcl
