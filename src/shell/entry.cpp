#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "plat/backend.h"
#include "plat/gdi_surface.h"
#include "plat/msgbox_presenter.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsock.h"

using namespace vcl;

namespace {

const char kPathTooDeep[] = "安装路径太深，无法正常运行。  ";
const char kNotWritable[] = "安装目录不可写，无法正常运行。  ";

// A headless run has nobody to answer a box: each one is answered with its default button
// and its text goes to the error stream.
class HeadlessBoxes : public plat::IMessageBoxPresenter {
public:
    int show(const plat::MessageBoxRequest& box) override {
        std::fprintf(stderr, "zorq: box [%s] %s\n", box.caption.c_str(), box.text.c_str());
        return plat::DefaultButtonOf(box.type);
    }
};

bool SaveScreen(const std::string& path) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!plat::backend().readFrame(&px, &w, &h) || w <= 0 || h <= 0) {
        const plat::ScreenImage img = plat::headlessScreen();
        w = img.width;
        h = img.height;
        px = img.px;
    }
    if (w <= 0 || h <= 0) return false;
    plat::gdi::Surface s(w, h, 32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.put(x, y, px[static_cast<size_t>(y) * w + x]);
    return plat::gdi::SaveSurface(s, path, plat::gdi::ImageFormat::Png);
}

}  // namespace

int CheckInstallFolder(const char** text) {
    char path[1024] = {};
    const win::DWORD n = win::GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) {
        *text = kPathTooDeep;
        return 1;
    }
    if (char* slash = std::strrchr(path, '\\')) slash[1] = 0;
    win::SetCurrentDirectoryA(path);
    win::HANDLE f = win::CreateFileA(".\\___wt___.dat", win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == win::INVALID_HANDLE_VALUE) {
        *text = kNotWritable;
        return 2;
    }
    win::CloseHandle(f);
    win::DeleteFileA(".\\___wt___.dat");
    return 0;
}

int ZorqMain(int argc, char** argv) {
    bool headless = false;
    std::string screenshot;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) headless = true;
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
    }
    HeadlessBoxes boxes;
    if (headless) {
        setenv("PLAT_DISPLAY", "headless", 1);
        plat::setMessageBoxPresenter(&boxes);
    }
    const char* stop = nullptr;
    if (CheckInstallFolder(&stop) != 0) {
        win::MessageBoxA(nullptr, stop, "澄岳终端", win::MB_OK | win::MB_ICONERROR);
        return 1;
    }
    win::WSADATA wsa{};
    if (win::WSAStartup(0x0202, &wsa) != 0) return 1;
    plat::installDisplayBackend();
    int code = 0;
    {
        // Built once the program folder is current: it reads the configuration relative to it.
        TUtilData utilData;
        Application->Initialize();
        Application->SetTitle("澄岳终端");
        TMFrame* frame = nullptr;
        bool shotOk = true;
        Application->CreateForm(frame);
        if (frame->loginOutcome() == LoginOutcome::Quit) {
            std::fprintf(stderr, "zorq: login failed (%d) %s\n", frame->loginResult(), frame->loginError().c_str());
            code = 3;
        } else {
            frame->Show();
            if (headless || !screenshot.empty()) {
                frame->onStarted = [&] {
                    win::UpdateWindow(frame->Handle());
                    if (!screenshot.empty()) shotOk = SaveScreen(screenshot);
                    if (headless) frame->Close();
                };
            }
            Application->Run();
            if (!shotOk) {
                std::fprintf(stderr, "zorq: screenshot %s not written\n", screenshot.c_str());
                code = 4;
            }
        }
        delete frame;
    }
    plat::shutdownDisplayBackend();
    if (headless) plat::setMessageBoxPresenter(nullptr);
    win::WSACleanup();
    return code;
}
