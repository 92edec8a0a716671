// The login download sequence: after an accepted login, on the login thread and while the
// quote/info client is still synchronous, the market information, the configuration files
// the server lists, the block files and the bond information are brought up to date, and the
// program version is checked. Each step is reported to the login window with WM_USER+1707
// (wParam 0, lParam the step).
//
// Files the server names are written only under plain names into ..\cfg\ (an
// "<short name>_option.xml" moves into the data folder of that market); every file is
// replaced whole, never left half written.
#pragma once

#include <cstdint>
#include <string>

#include "network/synclink.h"
#include "win/base.h"

class TNormalClnt;

constexpr unsigned kDownloadStepMsg = 0x0400 + 1707;

// Steps of the login window's status line (from kStepConfigFiles on: "更新配置文件 %d").
enum DownloadStep : int {
    kStepMarkets = 0,
    kStepMarketInfo = 1,
    kStepFileList = 2,
    kStepBrokerFileList = 4,
    kStepFirstFixedFile = 3,
    kStepBlocks = 12,
    kStepBonds = 13,
    kStepConfigFiles = 14,
};

extern const char* const kSysFileListPath;   // "..\cfg\sysdnlst.ini"
extern const char* const kConfigFolder;      // "..\cfg"
extern const char* const kBondsInfoPath;     // "..\cfg\BondsInfo.dat"
extern const char* const kMarketInfoFailedText;  // "市场信息下载失败"

// The whole sequence: 0 when done (single file failures are not reported), 2 when the market
// information could not be downloaded (error text "市场信息下载失败").
int SyncSystemData(SyncLink& link, win::HWND loginWindow);
int SyncSystemData(TNormalClnt& client, win::HWND loginWindow);

// Market information into ..\cfg\mkinfo.cfg: the market count written, 0 when the local file
// is current, -1 on a failed exchange (or when the file cannot be written).
int DownloadMarketInfo(SyncLink& link);

// Posts step `step` to the login window, then DownloadFile into ..\cfg.
bool DownloadSystemFile(SyncLink& link, win::HWND loginWindow, const char* name, int step, bool withoutBroker);

// One configuration file in parts of at most 32,768 bytes a reply, stamped with the server's
// time (UTC) once complete. False only when the name is not a plain file name, the file cannot
// be written, a request cannot be sent, a part cannot be read, or a part has the wrong code or
// is shorter than its head. A file the server says is current (or lacks) stays as it is.
bool DownloadFile(SyncLink& link, const char* name, const char* folder, bool withoutBroker);

// Every file of the list's [SYSCFG] section, with steps from firstStep + 1 on; entries that
// are not plain names are skipped and logged. Returns the number of entries fetched.
int DownloadFileList(SyncLink& link, win::HWND loginWindow, const char* listPath, int firstStep,
                     bool withoutBroker);

// The block files under ..\cfg\Block: type index, the index of each type, the changed or
// missing blocks in batches of 10. False when an exchange failed (the step then stops).
bool DownloadBlocks(SyncLink& link);
bool DownloadBlockTypes(SyncLink& link);

// ..\cfg\BondsInfo.dat, replaced only when the whole reply has arrived. True when bonds are
// switched off, the file cannot be written or the exchange completes; false on a failed
// exchange (the old file then stays).
bool DownloadBondsInfo(SyncLink& link);

// Compares .\version.txt with the server's version and starts the silent updater when the
// installed one is older: 1 started, 2 not started, 0 up to date or no version reply, -1 a
// failed exchange.
int CheckLiveUpdate(SyncLink& link);
int CheckLiveUpdate(TNormalClnt& client);

// True when ..\cfg\mkinfo.cfg holds a market of that short name (ASCII case ignored); the
// spelling found there goes to *spelling.
bool IsKnownMarketShortName(const char* shortName, std::string* spelling = nullptr);
