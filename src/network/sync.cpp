/*
 * Brings the client's local files up to date after login, one exchange at a time over a SyncLink.
 * Each request goes through RunExchange, whose callback checks the part's code, gathers its bytes
 * and returns false once it wants no more; captured flags then tell a failed exchange from a reply
 * that held nothing to store. SyncSystemData sets the order: the market file comes first because
 * the option.xml files fetched later are sorted into folders by the markets it names, then come
 * configuration files, blocks and bonds. CheckLiveUpdate stands outside that sequence and needs
 * nothing from it but a link.
 */
#include "network/sync.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/datafiles.h"
#include "marketdata/dataio.h"
#include "network/normalclnt.h"
#include "network/request.h"
#include "network/sysfiles.h"
#include "plat/atomic_file.h"
#include "plat/shell_launcher.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/workday.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/user.h"

const char* const kSysFileListPath = "..\\cfg\\sysdnlst.ini";
const char* const kConfigFolder = "..\\cfg";
const char* const kBondsInfoPath = "..\\cfg\\BondsInfo.dat";
const char* const kMarketInfoFailedText = "市场信息下载失败";

namespace {

constexpr const char* kBlockFolder = "..\\cfg\\Block";
constexpr const char* kListName = "sysdnlst.ini";
constexpr const char* kVersionFile = ".\\version.txt";
constexpr const char* kDefaultUpdateCmd = ".\\ZQUpd.exe -Silently -runbyzorq";

// A null window skips the message, so the sequence also runs without a login window. PostMessageA
// only queues the step, so the download doesn't wait for the window to handle it.
void PostStep(win::HWND window, int step) {
    if (window) win::PostMessageA(window, kDownloadStepMsg, 0, static_cast<win::LPARAM>(step));
}

void SyncLog(const std::string& text) { win::OutputDebugStringA(text.c_str()); }

// True for a folder as well as a file, since only the attribute lookup has to succeed.
bool Exists(const char* path) { return win::GetFileAttributesA(path) != win::INVALID_FILE_ATTRIBUTES; }

// Stamps a file with a UTC date (YYYYMMDD) and time (HHMM), seconds 0.
void SetLastWriteUtc(const char* path, uint32_t date, uint32_t hhmm) {
    win::SYSTEMTIME st{};
    // The numbers are split by decimal places: 20240315 gives year 2024, month 3, day 15, and 930
    // gives 9:30.
    st.wYear = static_cast<win::WORD>(date / 10000);
    st.wMonth = static_cast<win::WORD>(date / 100 % 100);
    st.wDay = static_cast<win::WORD>(date % 100);
    st.wHour = static_cast<win::WORD>(hhmm / 100);
    st.wMinute = static_cast<win::WORD>(hhmm % 100);
    win::FILETIME ft{};
    // An impossible date, such as one with month 0, fails here and the file keeps the time it got
    // when it was written.
    if (!win::SystemTimeToFileTime(&st, &ft)) return;
    win::HANDLE h = win::CreateFileA(path, win::GENERIC_WRITE, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return;
    // The null arguments leave creation and access time unchanged; only the last write time is
    // set.
    win::SetFileTime(h, nullptr, nullptr, &ft);
    win::CloseHandle(h);
}

// Moves a downloaded "<short name>_option.xml" from ..\cfg\ into ..\data\<short name>\option.xml.
void RelocateOptionXml(const std::string& name) {
    // Empty for a name that is no option file, which lets DownloadFileList pass each fetched entry
    // through here.
    const std::string shortName = OptionXmlShortName(name);
    if (shortName.empty()) return;
    std::string spelling;
    // The folder takes its spelling from the market file, not from the downloaded name:
    // "sh_option.xml" goes to "SH" if the market is stored that way. That spelling becomes part of
    // a path too, so it has to pass the path check as well.
    if (!IsKnownMarketShortName(shortName.c_str(), &spelling) || !SafePathComponent(spelling, 10)) {
        SyncLog("option.xml of an unknown market left in place: " + name);
        return;
    }
    const std::string source = std::string(kConfigFolder) + "\\" + name;
    std::vector<uint8_t> bytes;
    // Nothing to move when the download left no file in ..\cfg, for example because the server had
    // none to send.
    if (!SysReadFile(source.c_str(), bytes)) return;
    const std::string folder = std::string(kDataRoot) + "data\\" + spelling;
    MakeDirs(folder.c_str());
    const std::string target = folder + "\\option.xml";
    // The source goes only after the target is written, so a failed write still leaves the
    // downloaded copy in ..\cfg.
    if (plat::AtomicWriteFile(target.c_str(), bytes.data(), bytes.size())) win::DeleteFileA(source.c_str());
}

// Reads every part of a reply of `code` into `out`; false on a failed exchange. *matched tells
// whether every part had that code.
bool CollectReply(SyncLink& link, InfoRequest& request, uint8_t code, std::vector<uint8_t>& out, bool* matched) {
    out.clear();
    *matched = true;
    return RunExchange(link, request, [&](const ReplyPart& part) {
        // A foreign code stops the collecting, not the exchange: the result can still be true
        // while `out` holds just the parts before it. Callers therefore test *matched before they
        // use the bytes.
        if (part.head.code != code) {
            *matched = false;
            return false;
        }
        out.insert(out.end(), part.body, part.body + part.length);
        return true;
    });
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    return plat::AtomicWriteFile(path.c_str(), bytes.data(), bytes.size());
}

std::string BlockFilePath(uint32_t id) {
    // The largest id, 4294967295, makes a path of 27 characters, well within the 64 bytes.
    char path[64];
    std::snprintf(path, sizeof(path), "..\\cfg\\Block\\%u.dat", id);
    return path;
}

// 1 when the type's index was current or fully refreshed, 0 when its exchange failed.
bool DownloadBlockType(SyncLink& link, uint8_t type) {
    InfoRequest index{};
    index.kind = kReqBlockIndex;
    index.subKind = type;
    std::vector<uint8_t> fresh;
    bool matched = false;
    if (!CollectReply(link, index, 114, fresh, &matched)) return false;
    // A reply of another code, or one too short for an index head, leaves the stored index and
    // blocks alone and counts as success, so the next type is still asked for.
    if (!matched || fresh.size() < kBlockIndexHeadSize) return true;  // this type is current

    std::vector<uint8_t> stale;
    SysReadFile(BlockIndexFilePath(type).c_str(), stale);
    // Without a stored index `stale` is empty and so are the old entries, which makes every block
    // of the new index count as changed.
    const std::vector<BlockIndexEntry> oldEntries = BlockIndexEntries(stale, true);
    const std::vector<BlockIndexEntry> newEntries = BlockIndexEntries(fresh);
    const std::vector<uint32_t> wanted = BlocksToFetch(oldEntries, newEntries, [](uint32_t id) {
        // Reading just the head is enough to tell a missing or truncated file; what follows the
        // head isn't looked at.
        std::vector<uint8_t> head = SysReadFileHead(BlockFilePath(id).c_str(), kBlockFileHeadSize);
        return head.size() >= kBlockFileHeadSize;
    });
    for (const std::vector<uint8_t>& batch : BlockBatches(type, wanted)) {
        InfoRequest data{};
        data.kind = kReqBlockData;
        // The request points into `batch`, which lives until the end of this pass and so outlasts
        // the exchange. count3 is the length of that body in bytes, not the number of blocks.
        data.rawBody = batch.data();
        data.count3 = static_cast<uint16_t>(batch.size());
        std::vector<uint8_t> files;
        bool ok = true;
        const bool sent = RunExchange(link, data, [&](const ReplyPart& part) {
            if (part.head.code != 111 || part.length < kBlockFileHeadSize) {
                ok = false;
                return false;
            }
            // A block file may run across two parts, so the parts are joined first and cut into
            // files after the exchange.
            files.insert(files.end(), part.body, part.body + part.length);
            return true;
        });
        // Leaving here keeps the old index on disk. The next run compares with it again and asks
        // once more for the blocks whose versions differ.
        if (!sent || !ok) return false;
        for (const BlockFileSpan& span : SplitBlockFiles(files)) {
            const std::vector<uint8_t> file(files.begin() + static_cast<long>(span.offset),
                                            files.begin() + static_cast<long>(span.offset + span.size));
            WriteWhole(BlockFilePath(span.id), file);
        }
    }
    // The index goes last, after every batch has been answered. Written earlier, it would list new
    // versions for blocks whose exchange then failed, and an old block file would pass as current.
    WriteWhole(BlockIndexFilePath(type), fresh);
    return true;
}

}  // namespace

bool IsKnownMarketShortName(const char* shortName, std::string* spelling) {
    if (!shortName) return false;
    std::vector<uint8_t> image;
    // The file is read anew on each call, so a market file replaced a moment ago counts at once.
    // One that is missing or shorter than the full image yields no names and the answer is false.
    if (!SysReadFile(kMarketInfoPath, image, kMarketInfoFileSize)) return false;
    for (const std::string& name : MarketShortNamesOf(image)) {
        // Unused name fields are passed over, so an empty short name can't match one of them.
        if (!name.empty() && GbkEqualsNoCase(name, shortName)) {
            if (spelling) *spelling = name;
            return true;
        }
    }
    return false;
}

// ---- market information ---------------------------------------------------------------------

int DownloadMarketInfo(SyncLink& link) {
    InfoRequest request{};
    request.kind = kReqMarketInfo;
    MarketInfoCollector collector;
    bool first = true;
    bool current = false;
    bool foreign = false;
    const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
        if (part.head.code != 60) {
            // A reply of another code, or one whose parts change code on the way: either way
            // the markets announced did not all arrive, and a file written from part of them
            // would carry the server's stamp and be taken as current at every later login.
            foreign = true;
            return false;
        }
        if (first) {
            first = false;
            // Only the first part carries the stamp and the market count. Begin refuses it when no
            // markets are announced, which is taken to mean that the local file is current.
            if (!collector.Begin(part.body, part.length)) {
                current = true;
                return false;
            }
            return true;
        }
        collector.Append(part.body, part.length);
        return true;
    });
    // Failures are tested before `current`: if the first part announces nothing but a later part
    // can't be read, the result is -1, because the link has failed.
    if (!ok || foreign) return -1;
    if (current) return 0;
    if (collector.dropped()) SyncLog("market information beyond its cap dropped");
    unsigned written = 0;
    // The count comes from the image, not from the server's announcement, and is lower when the
    // data ends before the last market.
    const std::vector<uint8_t> image = collector.BuildImage(&written);
    if (!WriteWhole(kMarketInfoPath, image)) return -1;
    return static_cast<int>(written);
}

// ---- configuration files ------------------------------------------------------------------

bool DownloadFile(SyncLink& link, const char* name, const char* folder, bool withoutBroker) {
    // The name is joined to the folder as it stands, so it must be plain before it gets near a
    // path. The list it comes from was sent by the server.
    if (!name || !IsPlainConfigFileName(name) || !folder) {
        SyncLog(std::string("configuration file refused: ") + (name ? name : ""));
        return false;
    }
    const bool protocol1 = link.Protocol() == 1;
    // The protocol settles the request kind, the reply code and the head layout together: 206 has
    // one combined stamp, 207 a separate date and time. Mixing them would misread the head.
    const uint8_t expected = protocol1 ? 206 : 207;
    // The broker number is -1 when the file is asked for without a broker; otherwise it is the
    // configured id, or 0 if none is set.
    int32_t broker = -1;
    if (!withoutBroker) broker = ConfigureMgr::GetInstance()->GetInt(kServerIni, "Identity", "BrokerID", 0);
    const std::string target = std::string(folder) + "\\" + name;

    // Opened before the first request, so a target that can't be written costs no exchange. The
    // existing file is replaced only by the commit further down.
    plat::AtomicWriter writer(target.c_str());
    if (!writer.ok()) return false;
    uint32_t received = 0;
    FilePartHead last;
    // Each round asks for the rest of the file from offset `received` on and sends back the size
    // and time of the last part seen. With 32,768 bytes a reply, a file of 70,000 bytes takes
    // three rounds, at offsets 0, 32768 and 65536.
    for (;;) {
        InfoRequest request{};
        request.kind = protocol1 ? kReqFile1 : kReqFile2;
        // The copy leaves the last byte of the field alone, and request{} has zeroed it, so the
        // name stays terminated.
        std::strncpy(request.fileName, name, sizeof(request.fileName) - 1);
        request.subKind = static_cast<int32_t>(received);
        request.param1 = last.size;
        request.param3 = static_cast<int32_t>(protocol1 ? last.stamp : last.date);
        request.param4 = last.time;
        request.param5 = broker;
        bool bad = false, nothing = false, complete = false;
        const uint32_t before = received;
        const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
            FilePartHead head;
            if (part.head.code != expected || !ParseFilePartHead(part.body, part.length, protocol1, head)) {
                bad = true;
                return false;
            }
            const size_t headSize = protocol1 ? kFileHeadSize206 : kFileHeadSize207;
            // ParseFilePartHead has already refused parts shorter than the head, so this
            // subtraction can't wrap.
            const size_t data = part.length - headSize;
            if (data == 0 || head.size == 0) {
                nothing = true;
                return false;
            }
            if (!writer.write(part.body + headSize, data)) {
                nothing = true;
                return false;
            }
            received += static_cast<uint32_t>(data);
            // Kept for the next request and, at the end, for the file's time stamp.
            last = head;
            // Returning false here ends the writing but not the reading: RunExchange still takes
            // the remaining parts off the link.
            if (received >= head.size) {
                complete = true;
                return false;
            }
            return true;
        });
        // Tested first, so that a reply with a bad part isn't committed even if earlier parts were
        // fine.
        if (!ok || bad) return false;
        if (nothing) return true;  // current, unknown to the server, or not writable: nothing replaced
        if (complete) {
            // The time is set after the commit, because only then does the new file stand under
            // the target name. A failed commit leaves the old file with its old time.
            if (writer.commit()) SetLastWriteUtc(target.c_str(), last.date, last.time);
            return true;
        }
        // A round has to add bytes, or the same request would be sent for ever.
        if (received == before) return false;
    }
}

bool DownloadSystemFile(SyncLink& link, win::HWND loginWindow, const char* name, int step, bool withoutBroker) {
    // Posted before the transfer, so the window shows the file being fetched rather than the one
    // just finished.
    PostStep(loginWindow, step);
    return DownloadFile(link, name, kConfigFolder, withoutBroker);
}

int DownloadFileList(SyncLink& link, win::HWND loginWindow, const char* listPath, int firstStep,
                     bool withoutBroker) {
    std::vector<std::string> keys;
    // The keys serve only to find the entries; the file names are their values. All keys are read
    // before the first download starts.
    ConfigureMgr::GetKeyNamesOf(listPath, "SYSCFG", keys);
    int count = 0;
    for (const std::string& key : keys) {
        const std::string value = ConfigureMgr::ReadString("SYSCFG", key.c_str(), "", listPath);
        if (value.size() >= 259) continue;
        // The list doesn't fetch itself, which would replace the file being read in this loop.
        // Values over 31 characters are passed over without a log line.
        if (GbkEqualsNoCase(value, kListName) || value.size() > 31) continue;
        if (!IsPlainConfigFileName(value)) {
            SyncLog("configuration file list entry refused: " + value);
            continue;
        }
        // Counted before the download and whatever its result, so steps have no gaps: with
        // firstStep 14 the first file shows step 15. The count is also the offset for a second
        // list's steps.
        ++count;
        DownloadSystemFile(link, loginWindow, value.c_str(), firstStep + count, withoutBroker);
        // Has to follow the download, which puts the file into ..\cfg, and does nothing for names
        // other than option files.
        RelocateOptionXml(value);
    }
    return count;
}

// ---- blocks ---------------------------------------------------------------------------------

bool DownloadBlockTypes(SyncLink& link) {
    InfoRequest request{};
    request.kind = kReqBlockTypes;
    std::vector<uint8_t> types;
    bool matched = false;
    if (!CollectReply(link, request, 113, types, &matched)) return false;
    // At least one complete type entry is required, so an empty answer doesn't wipe the stored
    // list. The result stays true because the exchange itself worked.
    if (matched && types.size() >= kBlockTypesHeadSize + kBlockTypeEntrySize) WriteWhole(kBlockTypeIndexFile, types);
    return true;
}

bool DownloadBlocks(SyncLink& link) {
    MakeDirs(kBlockFolder);
    if (!DownloadBlockTypes(link)) return false;
    std::vector<uint8_t> types;
    // The types come from the file rather than the reply, so a reply that brought no new list
    // still has the types known from before checked for changes.
    SysReadFile(kBlockTypeIndexFile, types);
    // Each type once, in file order: a damaged index that repeats its types (megabytes of
    // them) asks for each type's blocks a single time, so the cost stays that of reading it.
    bool asked[256] = {};
    for (const uint8_t type : BlockTypeNumbers(types)) {
        if (asked[type]) continue;
        asked[type] = true;
        // Types finished before the failure keep their new files; those after it are not asked for
        // in this run.
        if (!DownloadBlockType(link, type)) return false;
    }
    return true;
}

// ---- bonds ----------------------------------------------------------------------------------

bool DownloadBondsInfo(SyncLink& link) {
    if (ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "EnableBonds", 1) == 0) return true;
    plat::AtomicWriter writer(kBondsInfoPath);
    // Leaving before the request is sent keeps the link free of a reply nobody reads.
    if (!writer.ok()) return true;
    InfoRequest request{};
    request.kind = kReqBondsInfo;
    // Records are held by key: a later one with the same key overwrites the earlier one in its
    // place, so the file gets one record per key in the order first seen.
    KeyedRecordFile records(kBondInfoRecordSize);
    bool whole = true;
    const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
        if (part.head.code != 121) {
            whole = false;
            return false;
        }
        // A part with nothing behind its head is valid; it adds no records and the parts after it
        // are still taken.
        if (part.length <= kBondInfoHeadSize) return true;
        // Each part has its own head and is cut into records on its own; an incomplete record at
        // its end is left out.
        const size_t n = (part.length - kBondInfoHeadSize) / kBondInfoRecordSize;
        for (size_t i = 0; i < n; ++i) records.Put(part.body + kBondInfoHeadSize + i * kBondInfoRecordSize);
        return true;
    });
    if (!ok) return false;
    // A reply cut short by a foreign part keeps the old file.
    if (whole && writer.write(records.bytes().data(), records.bytes().size())) writer.commit();
    return true;
}

// ---- the sequence ---------------------------------------------------------------------------

int SyncSystemData(SyncLink& link, win::HWND loginWindow) {
    // The sequence writes its files as one step: each folder is synced once at the end.
    plat::AtomicWriteBatch batch;
    PostStep(loginWindow, kStepMarketInfo);
    // The one step whose failure ends the sequence. A result of 0, file already current, goes on
    // just like a fresh download.
    if (DownloadMarketInfo(link) < 0) {
        link.SetErrorText(kMarketInfoFailedText);
        return 2;
    }
    if (link.Protocol() != 1) {
        // Deleted first, so that the Exists test below tells whether this download delivered a
        // list, not whether one was left from an earlier run.
        win::DeleteFileA(kSysFileListPath);
        int n = 0;
        DownloadSystemFile(link, loginWindow, kListName, kStepFileList, true);
        if (Exists(kSysFileListPath)) n = DownloadFileList(link, loginWindow, kSysFileListPath, kStepConfigFiles, true);
        // Both lists use the same path. If the first one stayed, a failed fetch of the broker's
        // list would run the first list again as if it were the broker's.
        win::DeleteFileA(kSysFileListPath);
        DownloadSystemFile(link, loginWindow, kListName, kStepBrokerFileList, false);
        // Steps go on where the first list ended: after 5 files with steps 15 to 19, the broker's
        // files start at 20.
        if (Exists(kSysFileListPath)) DownloadFileList(link, loginWindow, kSysFileListPath, kStepConfigFiles + n, false);
    } else {
        static const char* const kFixed[] = {"daylight.ini", "holiday.ini",  "exwkday.ini",
                                             "forfur.ini",   "forex.ini",    "hs300w.ini",
                                             "usrmkt.dat",   "mktcfgEx.ini", "FridayEx.ini"};
        win::DeleteFileA(kSysFileListPath);
        const bool fetched = DownloadSystemFile(link, loginWindow, kListName, kStepFileList, true);
        // Without a list from the server the fixed names are fetched instead. The nine of them
        // take steps 3 to 11, just below kStepBlocks, so adding a name would run into that step.
        if (!fetched || !Exists(kSysFileListPath)) {
            int step = kStepFirstFixedFile;
            for (const char* name : kFixed) DownloadSystemFile(link, loginWindow, name, step++, true);
        } else {
            DownloadFileList(link, loginWindow, kSysFileListPath, kStepConfigFiles, true);
        }
    }
    win::DeleteFileA(kSysFileListPath);
    PostStep(loginWindow, kStepBlocks);
    // The results of the block and bond steps are dropped: a failure there still lets the login go
    // on with the files already on disk.
    DownloadBlocks(link);
    PostStep(loginWindow, kStepBonds);
    if (ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "EnableBonds", 1) > 0) DownloadBondsInfo(link);
    // Called after the downloads above, which may have brought a new holiday.ini.
    LoadHolidayTables();
    return 0;
}

int SyncSystemData(TNormalClnt& client, win::HWND loginWindow) {
    // The link only refers to the client, which stays the caller's and must outlive this call.
    ClientSyncLink link(client);
    return SyncSystemData(link, loginWindow);
}

// ---- version check --------------------------------------------------------------------------

int CheckLiveUpdate(SyncLink& link) {
    InfoRequest request{};
    request.kind = kReqVersion;
    bool isVersion = false;
    uint32_t server = 0;
    const bool ok = RunExchange(link, request, [&](const ReplyPart& part) {
        // A part with another code or fewer than 4 bytes leaves isVersion false and ends as 0, no
        // update. The callback returns false either way, so just the first part is looked at.
        if (part.head.code == 70 && part.length >= 4) {
            std::memcpy(&server, part.body, 4);
            isVersion = true;
        }
        return false;
    });
    if (!ok) return -1;
    if (!isVersion) return 0;
    // Eleven bytes have room for the longest 32-bit number, ten digits. strtoul stops at the first
    // character that is no digit, and a missing or empty file gives 0, which is older than any
    // server version above 0.
    const std::vector<uint8_t> text = SysReadFileHead(kVersionFile, 11);
    const std::string digits(text.begin(), text.end());
    const unsigned long installed = std::strtoul(digits.c_str(), nullptr, 10);
    if (installed >= server) return 0;
    const std::string command =
        ConfigureMgr::GetInstance()->GetString(kSettingIni, "LiveUpdate", "SilentUpdateCmd", kDefaultUpdateCmd);
    std::vector<std::string> args = plat::SplitCommandLine(command);
    if (args.empty()) return 2;
    // The first word of the command is the program, the rest are its arguments.
    const std::string program = args.front();
    args.erase(args.begin());
    win::HANDLE process = plat::SpawnProcess(program.c_str(), args, nullptr);
    if (!process) return 2;
    // Closing the handle doesn't end the updater. The result 1 says that it was started, not that
    // it has finished.
    win::CloseHandle(process);
    return 1;
}

int CheckLiveUpdate(TNormalClnt& client) {
    ClientSyncLink link(client);
    return CheckLiveUpdate(link);
}
