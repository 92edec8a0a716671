// crashmsg <report path>: the error-report box the crash handler starts in its own process,
// since nothing of the crashed program may run any more. It names the report file and ends
// when the box is closed.
#include <cstdio>
#include <string>

#include "kernel/dospath.h"
#include "plat/backend.h"
#include "win/user.h"

using namespace win;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: crashmsg <report path>\n");
        return 2;
    }
    std::string where = argv[1][0] ? plat::HostToDos(argv[1]) : std::string("（未能写出错误报告文件）");
    std::string text = "程序运行出现了无法恢复的错误，必须关闭。\r\n错误报告文件已写在：\r\n" + where;
    plat::installDisplayBackend();
    MessageBoxA(nullptr, text.c_str(), "程序运行出现错误", MB_OK | MB_ICONERROR | MB_TOPMOST);
    plat::shutdownDisplayBackend();
    return 0;
}
