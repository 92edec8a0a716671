/*
 * Fills a MainWindowSkin record from the current skin folder and arranges the main window's bars
 * and status panels. LoadSkinFolder reads pictures, colours, fonts and sizes, hands them to the
 * controls and, near its end, has the status bar's picture rebuilt, directly or through the resize
 * it causes. ResizeStatusBarPicture and SizeLightPanel both finish with the same panel layout,
 * whose arithmetic sits in LayOutStatusPanels and touches no control. ApplySkinLayout goes by
 * CurrentSkinLayout and the active view's kind. Pictures stay in the record until they are
 * replaced or FreeSkinPictures deletes them.
 */
#include "shell/skinloader.h"

#include <algorithm>
#include <cstring>

#include "controls/skin.h"
#include "public/gbktext.h"
#include "vcl/comctrls.h"

using namespace win;

namespace {

// Loads at the file's own size. The result is null when the file cannot be loaded; otherwise the
// caller owns the bitmap and must delete it.
HBITMAP loadPicture(const char* name) {
    char path[MAX_PATH];
    SkinFilePath(path, sizeof path, name);
    return static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

// The slot is assigned even when loading fails, so it ends up null and never keeps the handle just
// deleted.
void replacePicture(HBITMAP& slot, const char* name) {
    if (slot) DeleteObject(slot);
    slot = loadPicture(name);
}

// A null bitmap counts as 0 by 0, so callers can work with the size without testing the handle.
SIZE pictureSize(HBITMAP b) {
    BITMAP bm{};
    if (!b || !GetObjectA(b, sizeof bm, &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// The status panels' widths for the bar's width (the panels' own widths stand in for the wishes
// not set). The bar's alignment places them; the widths are set with its alignment held, so
// that no intermediate layout is drawn.
void skinLayOutStatusPanels(MainWindowSkin& s) {
    if (!s.StatusBar) return;
    // A width above 0 is taken as it stands; otherwise the panel's present width is used, or 0
    // when there is no panel.
    auto wish = [](int w, vcl::TControl* c) { return w > 0 ? w : (c ? c->Width() : 0); };
    const StatusPanelWidths w =
        ::LayOutStatusPanels(s.StatusBar->Width(), wish(s.StatusLightWidth, s.Panel5), wish(s.StatusClockWidth, s.Panel6),
                             wish(s.StatusTitleWidth, s.Panel3));
    // Holding the alignment needs a windowed control; for any other kind the cast gives null and
    // the widths are set without the hold.
    auto* bar = dynamic_cast<vcl::TWinControl*>(s.StatusBar);
    if (bar) bar->DisableAlign();
    const std::pair<vcl::TControl*, int> sizes[] = {
        {s.Panel6, w.clock}, {s.Panel5, w.light}, {s.Panel3, w.title}, {s.Panel2, w.indexes}, {s.Panel1, w.ticker}};
    for (const auto& [panel, width] : sizes)
        if (panel) panel->SetWidth(width);
    // Must pair with DisableAlign above: the alignment held back until now runs with the new
    // widths in place.
    if (bar) bar->EnableAlign();
}

// Reads skin.ini of the current skin. The path is worked out once, when the object is made, and
// serves each read after that.
struct SkinIni {
    char path[MAX_PATH];
    SkinIni() { SkinFilePath(path, sizeof path, "skin.ini"); }
    int Int(const char* section, const char* key, int def) const {
        return static_cast<int>(GetPrivateProfileIntA(section, key, def, path));
    }
    // The file holds a colour as one COLORREF number with red in the lowest byte, so 255 is pure
    // red and 16777215 is white.
    COLORREF Color(const char* key, COLORREF def) const {
        return static_cast<COLORREF>(GetPrivateProfileIntA("Color", key, static_cast<INT>(def), path));
    }
    // Reads into a larger buffer first; GbkCopyTruncated then fits the text to the caller's size.
    void Text(const char* section, const char* key, const char* def, char* out, size_t size) const {
        char buffer[256];
        GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, path);
        GbkCopyTruncated(out, size, buffer);
    }
};

// The horizontal tool bar's height (its buttons and their margin).
constexpr int kSkinToolBarThickness = 26;

void invalidate(vcl::TControl* c) {
    if (c) c->Invalidate();
}

void setAlign(vcl::TControl* c, vcl::TAlign a) {
    if (c) c->SetAlign(a);
}

void applyBar(SkinToolBar& bar) {
    if (bar.apply) bar.apply(bar);
}

// Each channel l - trunc((l - r) * t), kept in 8 bits.
COLORREF blend(COLORREF l, COLORREF r, double t) {
    // t = 0 gives l and t = 1 gives r. The cast drops the fraction towards zero, so rounding leans
    // to the left colour both ways: from 10 to 13 at 0.5 the step is -1.5, cut to -1, giving 11.
    auto ch = [t](int a, int b) { return static_cast<BYTE>(a - static_cast<int>((a - b) * t)); };
    return RGB(ch(GetRValue(l), GetRValue(r)), ch(GetGValue(l), GetGValue(r)), ch(GetBValue(l), GetBValue(r)));
}

}  // namespace

void ApplySkinLayout(MainWindowSkin& s) {
    const int layout = CurrentSkinLayout;
    if (layout == 0 || layout == 1) {
        const bool vertical = layout == 0;
        setAlign(s.ToolBar1.control, vertical ? vcl::alLeft : vcl::alTop);
        // A vertical bar breaks after each button and so forms one column. The page bar below
        // takes the opposite setting, as it runs across the other way.
        s.ToolBar1.wrapEveryButton = vertical;
        applyBar(s.ToolBar1);
        // Across its edge the tool bar is one button thick, with the margin of the horizontal
        // bar: an aligned control keeps that size from one alignment to the other, so a bar
        // that was stretched along the top would otherwise cover the page on the left.
        if (auto* tb = dynamic_cast<vcl::TToolBar*>(s.ToolBar1.control)) {
            // With buttons 28 wide and 22 high the margin is 26 - 22 = 4, so the vertical bar is
            // 32 wide. Buttons higher than 26 give a margin of 0, not a negative one.
            const int margin = std::max(0, kSkinToolBarThickness - tb->ButtonHeight());
            if (vertical) tb->SetWidth(tb->ButtonWidth() + margin);
            else tb->SetHeight(kSkinToolBarThickness);
        }
        if (s.ToolButton2) s.ToolButton2->SetVisible(vertical);
        if (s.ToolButton3) s.ToolButton3->SetVisible(vertical);
        if (s.PagePanel) {
            // Aligned first: an aligned panel keeps the size it is given across its edge.
            if (vertical) {
                s.PagePanel->SetAlign(vcl::alTop);
                s.PagePanel->SetHeight(26);
            } else {
                s.PagePanel->SetAlign(vcl::alLeft);
                s.PagePanel->SetWidth(26);
            }
        }
        if (s.PageLeftPanel) {
            if (vertical) {
                s.PageLeftPanel->SetAlign(vcl::alLeft);
                // Copies the tool bar's width, which is why the tool bar is sized before this.
                if (s.ToolBar1.control) s.PageLeftPanel->SetWidth(s.ToolBar1.control->Width());
            } else {
                s.PageLeftPanel->SetAlign(vcl::alNone);
                // Unaligned here, the panel is put by hand at PagePanel's right edge; PagePanel
                // has its new place and width by now.
                s.PageLeftPanel->SetLeft(s.PagePanel ? s.PagePanel->Left() + s.PagePanel->Width() : 0);
            }
        }
        s.PageBar.wrapEveryButton = !vertical;
        // The settings reach the page bar's buttons only through applyBar below, so they are made
        // before it.
        s.PageBar.buttonWidth = vertical ? 80 : 26;
        s.PageBar.buttonHeight = vertical ? 26 : 82;
        setAlign(s.PageBar.control, vcl::alClient);
        applyBar(s.PageBar);
    }
    // From here on the work is done for any layout number, also for those that leave the bars
    // alone.
    if (s.menuBar) s.menuBar->CalcItemRects();
    if (s.ShowToolGroup) {
        // Without a page the kind is 0, which is none of the four chart kinds, so the period
        // buttons are hidden.
        const int kind = s.ActiveViewKind ? s.ActiveViewKind() : 0;
        s.ShowToolGroup(2, kind == 0x1001 || kind == 0x1002 || kind == 0x2001 || kind == 0x2006);
    }
}

void LoadSkinFolder(MainWindowSkin& s) {
    SkinIni ini;
    // Takes the menu bar's pictures and colours when there is no menu bar, so the loading below
    // needs no second path. Its bitmaps belong to nobody else and are deleted at the end.
    MenuBarSkin scratch;
    MenuBarSkin& mb = s.menuBar ? s.menuBar->skin : scratch;
    replacePicture(mb.leftEnd, "lefttop.bmp");
    replacePicture(mb.rightEnd, "righttop.bmp");
    replacePicture(mb.minimise, "minnormal.bmp");
    replacePicture(mb.maximise, "maxnormal.bmp");
    replacePicture(mb.restore, "restorenormal.bmp");
    replacePicture(mb.close, "closenormal.bmp");
    replacePicture(s.ToolBarBitmap, "toolbar.bmp");

    mb.menuText = ini.Color("MenuText", 0);
    mb.highlightText = ini.Color("HighLightText", 0);
    mb.ctrlBorder = ini.Color("CtrlBorder", 0);
    mb.hotBackground = ini.Color("HotBackground", 13041111);
    mb.captionText = ini.Color("CaptionText", 255);
    ini.Text("Font", "Name", "宋体", mb.fontName, sizeof mb.fontName);
    mb.fontSize = ini.Int("Font", "Size", 12);
    ini.Text("CaptionFont", "Name", "隶书", mb.captionFontName, sizeof mb.captionFontName);
    mb.captionFontSize = ini.Int("CaptionFont", "Size", 14);
    mb.captionFontStyle = ini.Int("CaptionFont", "Style", 0);

    // Needs the left end picture loaded above: the top strip takes that picture's height.
    if (s.Panel9) s.Panel9->SetHeight(pictureSize(mb.leftEnd).cy);

    TabSetColor = ini.Color("TabSet", 0);
    TabSetLightColor = ini.Color("TabSetLight", 16777215);
    TabSetCaptionColor = ini.Color("TabSetCaption", 16777215);
    TabSetColColor = ini.Color("TabSetCol", 16777215);
    TabSetHotColor = ini.Color("TabSetHot", 16777215);
    TabSetHotLightColor = ini.Color("TabSetHotLight", 0);
    TabSetHotCaptionColor = ini.Color("TabSetHotCaption", 0);
    MenuDarkColor = ini.Color("MenuDark", 8937485);
    MenuLightColor = ini.Color("MenuLight", 13680799);
    if (s.SetPageBorderColors)
        s.SetPageBorderColors(ini.Color("ActiveSubWndBorder", 0), ini.Color("SubWndBorder", 0),
                              ini.Color("SubWndBorderInner", 0));

    s.ToolBarTopColor = ini.Color("ToolBarTop", 16777215);
    s.ToolBarBottomColor = ini.Color("ToolBarBottom", 16777215);
    s.ToolBarMaskColor = ini.Color("ToolBarMask", 16777215);
    s.PageBarTopColor = ini.Color("PageBarTop", 16777215);
    s.PageBarBottomColor = ini.Color("PageBarBottom", 16777215);
    s.PageBarSelectedTopColor = ini.Color("PageBarSelectedTop", 16777215);
    s.PageBarSelectedBottomColor = ini.Color("PageBarSelectedBottom", 16777215);
    s.PageBarNormalTopColor = ini.Color("PageBarNormalTop", 16777215);
    s.PageBarNormalBottomColor = ini.Color("PageBarNormalBottom", 16777215);
    s.PageBarTextColor = ini.Color("PageBarText", 0);
    s.PageBarHotTextColor = ini.Color("PageBarHotText", 0);
    s.StatusColColor = ini.Color("StatusCol", 0);
    s.StatusTextColor = ini.Color("StatusText", 0);
    s.StatusTextRedColor = ini.Color("StatusTextRed", 0);
    s.StatusTextGreenColor = ini.Color("StatusTextGreen", 0);
    s.StatusTextYellowColor = ini.Color("StatusTextYellow", 0);
    s.SplitterColor = ini.Color("Splitter", 16777215);
    // HotBackground and CtrlBorder are read a second time for the record, with the same defaults
    // as for the menu bar, so the two copies agree.
    s.HotBackgroundColor = ini.Color("HotBackground", 13041111);
    s.CtrlBorderColor = ini.Color("CtrlBorder", 0);
    s.WindowBorderOuterColor = ini.Color("WindowBorderOuter", 0);
    s.WindowBorderMiddleColor = ini.Color("WindowBorderMiddle", 16777215);
    s.WindowBorderInnerColor = ini.Color("WindowBorderInner", 16777215);

    // SWP_FRAMECHANGED makes Windows work out and redraw the window's frame without moving or
    // sizing it. The visibility test matters because SWP_SHOWWINDOW would bring up a window that
    // is still hidden.
    if (s.form && s.form->HandleAllocated() && IsWindowVisible(s.form->Handle()))
        SetWindowPos(s.form->Handle(), nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_SHOWWINDOW |
                         SWP_NOOWNERZORDER | SWP_NOSENDCHANGING);
    for (vcl::TControl* sp : {s.Splitter1, s.Splitter2})
        if (sp) sp->SetColor(static_cast<vcl::TColor>(s.SplitterColor));

    // In this section 0 stands for a missing bar size, and the control then keeps the size it has.
    const int toolBarWidth = ini.Int("UI", "ToolBarWidth", 0);
    if (toolBarWidth) {
        if (s.ToolBar1.control) s.ToolBar1.control->SetWidth(toolBarWidth);
        if (s.PageLeftPanel) s.PageLeftPanel->SetWidth(toolBarWidth);
    }
    const int toolBarHeight = ini.Int("UI", "ToolBarHeight", 0);
    if (toolBarHeight && s.ToolBar1.control) s.ToolBar1.control->SetHeight(toolBarHeight);
    s.ToolBar1.buttonWidth = ini.Int("UI", "ToolBarButtonWidth", 28);
    s.ToolBar1.buttonHeight = ini.Int("UI", "ToolBarButtonHeight", 22);
    // Button sizes sit idle in the record until apply passes them on, so this follows both
    // assignments.
    applyBar(s.ToolBar1);
    s.ToolBarImageWidth = ini.Int("UI", "ToolBarImageWidth", 16);
    s.ToolBarImageHeight = ini.Int("UI", "ToolBarImageHeight", 16);
    const int pageBarWidth = ini.Int("UI", "PageBarWidth", 0);
    const int pageBarHeight = ini.Int("UI", "PageBarHeight", 0);
    if (pageBarWidth) {
        if (s.PagePanel) s.PagePanel->SetWidth(pageBarWidth);
        s.PageBar.buttonWidth = pageBarWidth;
    }
    if (pageBarHeight) {
        if (s.PagePanel) s.PagePanel->SetHeight(pageBarHeight);
        s.PageBar.buttonHeight = pageBarHeight;
    }
    // Skipped when the skin names neither size, since the button sizes are then unchanged.
    if (pageBarWidth || pageBarHeight) applyBar(s.PageBar);

    // Dropped even if the bar's width stays the same: ResizeStatusBarPicture keeps a picture of
    // matching width and would go on showing the former skin.
    if (s.StatusBarBitmap) DeleteObject(s.StatusBarBitmap);
    s.StatusBarBitmap = nullptr;
    // An unchanged height brings no resize, so in that case, or when no height is given, the
    // picture is built by a direct call.
    const int statusBarHeight = ini.Int("UI", "StatusBarHeight", 0);
    // A new height resizes the status bar, whose OnResize builds the picture.
    if (statusBarHeight && s.StatusBar && statusBarHeight != s.StatusBar->Height()) s.StatusBar->SetHeight(statusBarHeight);
    else ResizeStatusBarPicture(s);

    for (vcl::TControl* c : {s.Panel2, s.Panel1, s.Panel5, s.Panel6, s.ToolBar1.control, s.pageWindow}) invalidate(c);
    if (s.menuBar) {
        // The cached background was made for the former skin, so it is dropped before the repaint
        // is asked for.
        s.menuBar->ResetBackgroundCache();
        if (s.menuBar->GetHandle()) InvalidateRect(s.menuBar->GetHandle(), nullptr, FALSE);
    } else {
        // Frees the six menu pictures held in scratch. The tool bar's picture went into the record
        // and stays there.
        for (HBITMAP b : {scratch.leftEnd, scratch.rightEnd, scratch.minimise, scratch.maximise, scratch.restore, scratch.close})
            if (b) DeleteObject(b);
    }
}

void ResizeStatusBarPicture(MainWindowSkin& s) {
    if (!s.StatusBar) return;
    const int W = s.StatusBar->Width(), H = s.StatusBar->Height();
    // A picture as wide as the bar is kept; one of another width is deleted, and the null slot is
    // what starts the rebuild below.
    if (s.StatusBarBitmap && pictureSize(s.StatusBarBitmap).cx != W) {
        DeleteObject(s.StatusBarBitmap);
        s.StatusBarBitmap = nullptr;
    }
    HBITMAP left = nullptr, right = nullptr;
    if (!s.StatusBarBitmap && W > 0 && H > 0) {
        left = loadPicture("leftbottom.bmp");
        right = loadPicture("rightbottom.bmp");
    }
    // Without either end picture the status bar has no picture.
    if (left || right) {
        const SIZE ls = pictureSize(left), rs = pictureSize(right);
        // The bitmap is made from the screen's context because a new memory context holds a
        // monochrome bitmap, and one compatible with it would have no colours.
        HDC screen = GetDC(nullptr);
        HBITMAP picture = CreateCompatibleBitmap(screen, W, H);
        HDC mem = CreateCompatibleDC(screen), src = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        HGDIOBJ oldMem = SelectObject(mem, picture);
        if (left) {
            HGDIOBJ o = SelectObject(src, left);
            BitBlt(mem, 0, 0, ls.cx, ls.cy, src, 0, 0, SRCCOPY);
            // Puts the former object back, since a bitmap still selected into a context cannot be
            // deleted, and the end pictures are deleted below.
            SelectObject(src, o);
        }
        if (right) {
            HGDIOBJ o = SelectObject(src, right);
            // Starts at W - rs.cx, so the picture ends flush with the bar's right edge.
            BitBlt(mem, W - rs.cx, 0, rs.cx, rs.cy, src, 0, 0, SRCCOPY);
            SelectObject(src, o);
        }
        if (left) DeleteObject(left);
        if (right) DeleteObject(right);
        // With W = 1000 and ends 200 and 150 wide, the gap runs from 200 to 849 and the
        // denominator is 649, so t is 0 at x = 200 and exactly 1 at x = 849.
        const int from = ls.cx, to = W - rs.cx;  // the gap: from .. to - 1
        const int denominator = to - from - 1;
        for (int y = 0; y < ls.cy; ++y) {
            // Each row blends from the last column of the left picture to the first column of the
            // right one, so the fill meets both ends in their own colours.
            const COLORREF l = GetPixel(mem, from - 1, y), r = GetPixel(mem, to, y);
            for (int x = from; x <= to - 1; ++x) {
                // A gap of one pixel or none has no span: the left colour.
                const double t = denominator > 0 ? static_cast<double>(x - from) / denominator : 0.0;
                SetPixelV(mem, x, y, blend(l, r, t));
            }
        }
        // The picture outlives this context, so it is taken out before the context is deleted and
        // then handed to the record.
        SelectObject(mem, oldMem);
        DeleteDC(mem);
        DeleteDC(src);
        s.StatusBarBitmap = picture;
    }
    // Runs even when no picture was built or the old one was kept, as the panels must fit the
    // bar's width either way.
    skinLayOutStatusPanels(s);
}

StatusPanelWidths LayOutStatusPanels(int barWidth, int lightWidth, int clockWidth, int titleWidth) {
    StatusPanelWidths w;
    // A negative width counts as 0, which keeps the upper bound of the clamps below from falling
    // under their lower bound.
    const int W = std::max(0, barWidth);
    // The clock is served first, so a narrow bar cuts the light before it: with W = 100, clock 60
    // and light 90, the light gets 40 and the other panels 0.
    w.clock = std::clamp(clockWidth, 0, W);
    w.light = std::clamp(lightWidth, 0, W - w.clock);
    // At W = 803 with light and clock taking 117, room is exactly 686, so the strip does not jump
    // in width when the bar grows past 803.
    const int room = W - w.clock - w.light;
    // The strip's fixed 686 pixels presume a light and a clock of at most 117 together; a wider
    // pair takes its place from the strip, which is cut at its right edge.
    w.indexes = std::clamp(W > 803 ? 686 : room, 0, room);
    const int rest = room - w.indexes;
    w.title = std::clamp(titleWidth, 0, rest);
    // Being the remainder, the ticker makes the sum exact. For W = 1000, light 90, clock 60 and
    // title 150: room 850, strip 686, rest 164, title 150, ticker 14.
    w.ticker = rest - w.title;
    return w;
}

void SizeLightPanel(MainWindowSkin& s, const std::string& brandText) {
    // Without a window handle GetDC gets null and gives the screen's context, so the text can be
    // measured before the form's window exists.
    HWND window = s.form && s.form->HandleAllocated() ? s.form->Handle() : nullptr;
    HDC dc = GetDC(window);
    SIZE size{0, 0};
    if (dc) {
        HFONT font = CreateFontA(16, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        if (!brandText.empty()) GetTextExtentPoint32A(dc, brandText.data(), static_cast<int>(brandText.size()), &size);
        // The font must be out of the context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(window, dc);
    }
    // An empty text leaves size.cx at 0 and asks for 51; a text 100 wide asks for 151. The wish is
    // stored, so later layouts use it too.
    s.StatusLightWidth = size.cx + 51;
    skinLayOutStatusPanels(s);
}

void FreeSkinPictures(MainWindowSkin& s) {
    // Setting the slots to null keeps a second call, or a later load of a skin, from deleting the
    // same handle twice.
    for (HBITMAP* b : {&s.ToolBarBitmap, &s.StatusBarBitmap}) {
        if (*b) DeleteObject(*b);
        *b = nullptr;
    }
    if (!s.menuBar) return;
    MenuBarSkin& mb = s.menuBar->skin;
    for (HBITMAP* b : {&mb.leftEnd, &mb.rightEnd, &mb.minimise, &mb.maximise, &mb.restore, &mb.close}) {
        if (*b) DeleteObject(*b);
        *b = nullptr;
    }
    // Comes after the pictures are gone, so that no background made from them stays cached.
    s.menuBar->ResetBackgroundCache();
}
