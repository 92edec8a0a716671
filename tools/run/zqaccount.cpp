// Prints the remembered-password form (Server.ini [Server] SafePwd) of a password under the
// default saved-text key, for the run script's fresh installation trees.
//
//   zqaccount PASSWORD
#include <cstdio>

#include "public/savedtext.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zqaccount PASSWORD\n", stderr);
        return 2;
    }
    std::printf("%s\n", EncryptSavedText(argv[1]).c_str());
    return 0;
}
