// The skin folder's reader: skin.ini (colours, fonts, sizes) and the tool bar's picture of
// .\skin\<layout>\<skin>\, loaded as the main window loads them, without a window.
#include <string>

#include "controls/skin.h"
#include "entries.h"
#include "shell/skinloader.h"

namespace zqfuzz {

// A 16-bit length n, n bytes of skin.ini, and the rest toolbar.bmp. The menu bar's pictures
// are left out: without a menu bar the loader would have nowhere to keep them.
void FuzzSkin(const uint8_t* data, size_t size) {
    Prepare();
    CurrentSkinLayout = 0;
    CurrentSkin = 0;
    ClearTreeFolder("bin/skin/0/0");
    Reader in(data, size);
    const uint8_t* p = nullptr;
    const size_t n = in.take(in.u16(), &p);
    WriteTreeFile("bin/skin/0/0/skin.ini", p, n);
    WriteTreeFile("bin/skin/0/0/toolbar.bmp", in.rest(), in.left());
    MainWindowSkin skin;
    LoadSkinFolder(skin);
    // Reached when the picture or a colour of the folder's skin.ini was taken.
    if (skin.ToolBarBitmap || skin.ToolBarTopColor != 16777215 || skin.ToolBarBottomColor != 16777215) Reached();
    FreeSkinPictures(skin);
    ClearTreeFolder("bin/skin/0/0");
}

}  // namespace zqfuzz
