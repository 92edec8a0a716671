// The program entry of the terminal.
#pragma once

// Runs the terminal: the installation checks, Winsock, the display, the main window and the
// message loop. Options: --headless (no display), --screenshot PNG (headless runs: write the
// screen once the main window is up, then close it). Returns the process exit code.
int ZorqMain(int argc, char** argv);

// The program-folder checks of the entry: the module path into a 1024-byte buffer, the
// program folder made current, the folder proved writable with .\___wt___.dat. 0 when all
// passed, else the text of the box that stops the program (set in *text).
int CheckInstallFolder(const char** text);
