/*
 * Hands the process arguments to ZorqMain and returns its exit code.
 */
#include "shell/entry.h"

int main(int argc, char** argv) { return ZorqMain(argc, argv); }
