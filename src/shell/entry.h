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

#include <cstdint>
#include <string>

#include "win/exception.h"

// The top-level exception filter of the crash dump (the platform's handler writes the report,
// dump\<exe>_<yyyymmddHHMMSS>.dmp under the program folder, and ends the process).
win::LONG TopLevelExceptionFilter(win::PEXCEPTION_POINTERS pointers);
// Arms the crash handler when Setting.ini [Debug] SaveCrashDump is non-zero and .\dbghelp.dll
// loads, with [Debug] DumpFullMemory noted in the report. True when armed.
bool ArmCrashHandler();

// The number of a fixed file version (its fourth part is not used).
int VersionNumber(uint32_t versionMS, uint32_t versionLS);
// Reads the program's version resource into ProgramVersion (the login sends it): 1, or 0 when it cannot be read.
int ReadProgramVersion();

// The free-space warning text for a folder (its first two characters name the drive) with
// that many free bytes, or empty when no warning is due (50 MB or more).
std::string FreeSpaceWarning(const char* folder, uint64_t freeBytes);

// Deletes the trader library's logs VUZererU2V<yyyymmdd>.klg of the current folder that are
// more than 30 days older than the given day. Returns the number of files deleted.
int CleanTraderLogs(int year, int month, int day);

// Removes the temporary files "<name>.tmp.<pid>" that a killed writer left in the program,
// configuration, block, data, market data and user folders, when their process no longer
// runs. Returns the number removed.
int CleanStaleTempFiles();

// The update hand-off: when .\update\update.ini [Update] Result is 1 and .\vantrel.exe exists,
// starts it with "-start:<exe name>". True when it was started (this instance then ends).
bool StartPendingUpdate(const char* exeName);

// The application's title (usersetting.ini [AppTitle] Title, default "澄岳终端") and, when
// .\zorqico.ico exists, its icon.
void ApplyApplicationTitleAndIcon();

// The forced restart after the main window closed for it: the program again from its own
// path, without arguments, as a process of its own. False when it could not be started.
bool RestartProgram();
