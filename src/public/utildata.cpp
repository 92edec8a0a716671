/*
 * Prepares the process-wide state at start-up and holds the loaders and savers behind it: user
 * folder, colours, fonts, period order, hot keys and detail items. The TUtilData constructor fixes
 * the order of the steps: the working directory first, because the relative paths depend on it,
 * then the user folder, then the settings store that is told this folder, and last the settings.
 * The results land in global tables that other functions read directly; HotKeyCommandOfKey, for
 * one, looks a pressed key up in the table LoadHotKeys filled. The destructor releases the store
 * and the record buffer.
 */
#include "public/utildata.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "public/clockcheck.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/logger.h"
#include "public/savedtextkey.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/messages.h"
#include "win/profile.h"
#include "win/user.h"
#include "win/winsock.h"

// Holds the path with its closing backslash, because UserFile appends a file name directly.
char UserFolder[260];
int LastTheme = 0;
int AveragePriceOverride = -1;
int BarLimit = 15000;
// ServerBaseTime is defined with the exchange time zones (refermgr.cpp).
uint32_t SystemColorTable[kUserColorCount];
UserFont UserFontTable[kUserFontCount];
// Pairs of period id and shown flag in cycling order. Id 0 starts hidden and the rest shown, until
// LoadCycleOrder replaces the table.
PeriodCycleEntry PeriodCycleOrder[kPeriodCount] = {
    {0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
    {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1},
};
HotKeyEntry HotKeyTable[kHotKeyTableSize];
int OnlineSrvMode = 3;
int GrapPriceMode = 0;
bool NightResortTrade = true;
int NightBeginMinute = 1200;

namespace {

constexpr uint8_t kFileClrFont = 2;
constexpr uint8_t kFileDefUi = 3;
constexpr uint8_t kFileSetting = 4;
constexpr uint8_t kFileUserSetting = 7;

// Made on the first GetDataRecordBuffer call and freed by the TUtilData destructor.
void* g_recordBuffer = nullptr;
// Read once in the TUtilData constructor, so a change has to come before that object is made.
bool g_clockCheck = true;

// The index is the period id. Some codes begin with another one, such as "1", "15" and "120",
// which ParseCycleOrder has to tell apart.
const char* const kPeriodCodes[kPeriodCount] = {"T", "1", "3", "Y", "5", "15", "30", "60",
                                                "D", "W", "M", "S", "X", "120", "240"};

// code is the command that a key lookup returns, row the place in display order, and text the
// default key used when the user's file has no entry.
struct BuiltinHotKey {
    uint16_t code;
    uint16_t row;
    const char* text;
    const char* name;
};

// The codes run from 1 to 84 without a gap, because LoadHotKeys uses code - 1 as the table index.
// Rows are independent of that: code 82 sits in row 1, right after code 1 in row 0.
const BuiltinHotKey kBuiltinHotKeys[kHotKeyCount] = {
    {1, 0, "0+ENTER", "闪电图"},        {2, 2, "1+ENTER", "1分钟线"},
    {3, 3, "", "3分钟线"},              {4, 4, "2+ENTER", "5分钟线"},
    {5, 5, "3+ENTER", "15分钟线"},      {6, 6, "4+ENTER", "30分钟线"},
    {7, 7, "5+ENTER", "60分钟线"},      {8, 8, "", "120分钟线"},
    {9, 9, "", "240分钟线"},            {10, 10, "6+ENTER", "日线"},
    {11, 11, "7+ENTER", "周线"},        {12, 12, "8+ENTER", "月线"},
    {13, 13, "9+ENTER", "季线"},        {14, 14, "M+ENTER", "任意分钟"},
    {15, 15, "D+ENTER", "任意天"},      {16, 16, "1+ENTER", "上证Ａ股"},
    {17, 17, "2+ENTER", "上证Ｂ股"},    {18, 18, "5+ENTER", "上证国债"},
    {19, 19, "3+ENTER", "深证Ａ股"},    {20, 20, "4+ENTER", "深证Ｂ股"},
    {21, 21, "6+ENTER", "深证国债"},    {22, 22, "61+ENTER", "上证Ａ股涨幅"},
    {23, 23, "62+ENTER", "上证Ｂ股涨幅"}, {24, 24, "65+ENTER", "上证国债涨幅"},
    {25, 25, "63+ENTER", "深证Ａ股涨幅"}, {26, 26, "64+ENTER", "深证Ｂ股涨幅"},
    {27, 27, "66+ENTER", "深证国债涨幅"}, {28, 28, "F1", "成交明细"},
    {29, 29, "01+ENTER", "成交明细"},   {30, 30, "F2", "价量分布"},
    {31, 31, "02+ENTER", "价量分布"},   {32, 32, "F3", "上证领先指标"},
    {33, 33, "03+ENTER", "上证领先指标"}, {34, 34, "F4", "深证领先指标"},
    {35, 35, "04+ENTER", "深证领先指标"}, {36, 36, "F5", "图形切换"},
    {37, 37, "05+ENTER", "图形切换"},   {38, 38, "F6", "自选品种"},
    {39, 39, "06+ENTER", "自选品种"},   {40, 40, "F7", "窗口缩放"},
    {41, 41, "07+ENTER", "窗口缩放"},   {42, 42, "F8", "周期循环"},
    {43, 43, "08+ENTER", "周期循环"},   {44, 45, "F9", "新闻资讯"},
    {45, 46, "09+ENTER", "新闻资讯"},   {46, 47, "F10", "基本面资料"},
    {47, 48, "10+ENTER", "基本面资料"}, {48, 50, "F12", "网上交易"},
    {49, 51, "", ""},                   {50, 52, "", ""},
    {51, 53, "", ""},                   {52, 54, "81+ENTER", "沪Ａ综合排名"},
    {53, 55, "82+ENTER", "沪Ｂ综合排名"}, {54, 56, "85+ENTER", "沪国债综合排名"},
    {55, 57, "83+ENTER", "深Ａ综合排名"}, {56, 58, "84+ENTER", "深Ｂ综合排名"},
    {57, 59, "86+ENTER", "深国债综合排名"}, {58, 61, "-", "循环报价"},
    {59, 62, "CTRL+P", "全屏"},         {60, 63, "CTRL+F4", "关闭窗口"},
    {61, 64, "CTRL+S", "页面循环"},     {62, 66, "", "数据刷新"},
    {63, 67, "CTRL+M", "添加板块"},     {64, 68, "CTRL+C", "关闭板块"},
    {65, 69, "CTRL+Z", "加入自选"},     {66, 70, "CTRL+L", "信息窗口"},
    {67, 71, "CTRL+O", "商品叠加"},     {68, 72, "CTRL+A", "套利分析"},
    {69, 73, "ALT+F12", "画线工具"},    {70, 74, "CTRL+V", "前复权"},
    {71, 75, "CTRL+B", "后复权"},       {72, 76, "CTRL+F", "指标管理"},
    {73, 77, "CTRL+R", "坐标反转"},     {74, 44, "SHIFT+F8", "反向周期循环"},
    {75, 65, "SHIFT+CTRL+S", "反向页面循环"}, {76, 83, "ALT+F4", "退出"},
    {77, 78, "/", "指标上翻"},          {78, 79, "HOME", "指标上翻"},
    {79, 80, "*", "指标下翻"},          {80, 81, "END", "指标下翻"},
    {81, 82, "", "预警设置"},           {82, 1, "", "分时图"},
    {83, 49, "F11", "第三方交易"},      {84, 60, "810+ENTER", "期货热点排名"},
};

ConfigureMgr* Store() { return ConfigureMgr::GetInstance(); }

std::string UserFile(const char* name) { return std::string(UserFolder) + name; }

// True for folders as well as files, since only the attributes are asked for.
bool UtildataPathExists(const char* path) { return win::GetFileAttributesA(path) != win::INVALID_FILE_ATTRIBUTES; }

void SetUserFolderText(const std::string& folder) {
    std::snprintf(UserFolder, sizeof(UserFolder), "%s", folder.c_str());
}

// Tests by really creating a scratch file and deleting it. The folder must end in a backslash, or
// the probe would land beside it under a joined name.
bool ProbeWritable(const std::string& folder) {
    const std::string probe = folder + "___wt___.dat";
    win::HANDLE h = win::CreateFileA(probe.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                     win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE || h == nullptr) return false;
    // The handle has to be closed before the delete, as it was opened without sharing for
    // deletion.
    win::CloseHandle(h);
    win::DeleteFileA(probe.c_str());
    return true;
}

}  // namespace

// Keeps only the last folder name and puts it two levels above the working directory:
// "D:\Data\Desk1\" becomes "..\..\Desk1\". A text without an inner backslash, or none at all,
// gives just the two levels up.
std::string UserFolderFallback(const char* configured) {
    std::string text = configured ? configured : "";
    while (!text.empty() && text.back() == '\\') text.pop_back();
    const size_t slash = text.rfind('\\');
    std::string fallback = "..\\..\\";
    if (slash != std::string::npos) fallback += text.substr(slash + 1) + "\\";
    return fallback;
}

namespace {

// Picks the user folder from the INI file: the default when none is set, the configured one when
// it can be made and written to, else the fallback. A default or fallback is written back, so that
// the next start reads the same choice.
void SettleUserFolder() {
    const char* file = "..\\CFG\\UserPath.INI";
    char value[260] = {};
    win::GetPrivateProfileStringA("Path", "UserPath", "", value, sizeof(value), file);
    std::string folder = value;
    if (folder.empty()) {
        folder = "..\\..\\ZorqUser\\";
        MakeDirs(folder.c_str());
        win::WritePrivateProfileStringA("Path", "UserPath", folder.c_str(), file);
    } else {
        if (folder.back() != '\\') folder += '\\';
        // A failed MakeDirs is accepted when the folder is there; otherwise the emptied text leads
        // to the fallback below.
        if (!MakeDirs(folder.c_str()) && !IsFolder(folder.c_str())) folder.clear();
        if (folder.empty() || !ProbeWritable(folder)) {
            // Built from the value as read, because folder may have been emptied by now.
            folder = UserFolderFallback(value);
            MakeDirs(folder.c_str());
            win::WritePrivateProfileStringA("Path", "UserPath", folder.c_str(), file);
        }
    }
    SetUserFolderText(folder);
}

void EnsureBlocksFile() {
    const std::string path = UserFile("blocks.ini");
    // An existing file is left alone, since it holds the user's own blocks.
    if (UtildataPathExists(path.c_str())) return;
    static const char kBootstrap[] = "[FileInfo]\r\nVersion=1\r\n\r\n[我的板块]\r\n";
    int f = FileOpen(path.c_str(), "wb");
    if (f == kNoFile) return;
    // One byte less than the array, so that the terminating zero stays out of the file.
    FileWrite(f, kBootstrap, 1, sizeof(kBootstrap) - 1);
    FileClose(f);
}

// The file holds one record of 260 bytes with the path of the last page. If it is missing, empty
// or names a page that does not exist, it is rewritten with the default page.
void CheckLastPage() {
    const std::string path = UserFile("LP3.DAT");
    char record[260] = {};
    bool good = false;
    int f = FileOpen(path.c_str(), "rb");
    if (f != kNoFile) {
        const uint32_t got = FileRead(f, record, 1, sizeof(record));
        FileClose(f);
        // The file may hold 260 bytes without a zero, so the end is forced before record is used
        // as a path.
        record[sizeof(record) - 1] = 0;
        good = got > 0 && record[0] && UtildataPathExists(record);
    }
    if (good) return;
    // Clears what was read, so that no bytes of the old path follow the new one in the record.
    std::memset(record, 0, sizeof(record));
    std::strcpy(record, "..\\cfg\\zqpage0.ppg");
    f = FileOpen(path.c_str(), "wb");
    if (f == kNoFile) return;
    FileWrite(f, record, 1, sizeof(record));
    FileTruncate(f, sizeof(record));
    FileClose(f);
}

std::string CutText(const std::string& text, size_t max) { return text.size() > max ? text.substr(0, max) : text; }

}  // namespace

// ---- settings ----------------------------------------------------------------------------------

const char* PeriodCode(int id) { return id >= 0 && id < kPeriodCount ? kPeriodCodes[id] : ""; }

// Has to run before the first GetDataRecordBuffer call, which sizes its one allocation by this
// limit.
void LoadBarLimit() { BarLimit = Store()->GetInt(kFileSetting, "Parameter", "MaxDataRecords", 15000); }

void* GetDataRecordBuffer() {
    if (!g_recordBuffer) {
        // Computed in 64 bits so that a large limit cannot overflow; the default of 15000 gives
        // 720100 bytes and a negative limit counts as 0.
        const int64_t bytes = static_cast<int64_t>(BarLimit > 0 ? BarLimit : 0) * 48 + 100;
        // A size beyond the int range is not requested and the caller gets null. The largest limit
        // that still fits is 44739240.
        if (bytes <= 0x7FFFFFFF) g_recordBuffer = GuardedAlloc(static_cast<int>(bytes));
    }
    return g_recordBuffer;
}

void UpdateDateStamp() {
    win::SYSTEMTIME st{};
    // UTC, not local time; the seconds are not passed on.
    win::GetSystemTime(&st);
    ServerBaseTime = PACKED_DATETIME::Make(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
}

namespace {

constexpr char kUtilBackupClrFont[] = "..\\cfg\\backup\\clrfont.ini";

// The built-in scheme (the dark board): what a colour gets when neither the colour file nor
// its backup holds a readable value for it, so that no text is drawn in its background.
const uint32_t* UtilDefaultColors() {
    // The lambda runs once, on the first call, and fills a static array that later calls share.
    static const uint32_t* table = [] {
        // Red goes into the lowest byte, as in a Windows COLORREF, so yellow is 0x00FFFF.
        auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; };
        // One slot more than there are colours, so that the indexes below equal the numbers in the
        // COLORnn keys. They reach 64, so kUserColorCount must not be smaller than that.
        static uint32_t c[kUserColorCount + 1];
        // Grey goes in everywhere first; the lines after it replace single entries, so they have
        // to follow.
        for (uint32_t& v : c) v = rgb(192, 192, 192);
        const uint32_t white = rgb(255, 255, 255), yellow = rgb(255, 255, 0);
        for (int k : {1, 17, 27, 56, 62}) c[k] = 0;  // backgrounds
        c[19] = rgb(0, 230, 0);
        c[20] = rgb(220, 220, 220);
        c[21] = rgb(255, 60, 57);
        c[23] = c[24] = c[47] = c[48] = c[50] = c[60] = yellow;
        c[25] = rgb(0, 0, 160);
        c[26] = c[32] = rgb(96, 0, 0);
        c[34] = rgb(24, 24, 24);
        c[36] = rgb(128, 255, 128);
        c[37] = c[42] = c[52] = white;
        c[38] = rgb(255, 160, 160);
        c[39] = rgb(255, 255, 160);
        c[46] = c[59] = rgb(220, 220, 220);
        c[49] = rgb(0, 255, 255);
        c[54] = rgb(0, 0, 96);
        c[57] = rgb(0, 0, 128);  // the news type tabs (fill and text, swapped for the chosen one)
        c[63] = rgb(12, 12, 12);
        c[64] = rgb(0, 0, 128);
        return c + 1;  // COLOR01 first
    }();
    return table;
}

// A colour value as written: decimal digits (a colour reference, at most 0xFFFFFF), or false.
bool UtilParseColor(const std::string& text, uint32_t* out) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t\r");
    if (b == std::string::npos) return false;
    uint64_t v = 0;
    for (size_t i = b; i <= e; ++i) {
        // e - b is one less than the length, so ten or more characters are refused and v cannot
        // overflow. A blank between digits also fails here.
        if (text[i] < '0' || text[i] > '9' || e - b >= 9) return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // The largest value accepted is 16777215.
    if (v > 0xFFFFFFu) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

void LoadUserColors(int theme) {
    char section[32], key[16];
    std::snprintf(section, sizeof(section), "Color%d", theme);
    const uint32_t* defaults = UtilDefaultColors();
    for (int i = 0; i < kUserColorCount; ++i) {
        std::snprintf(key, sizeof(key), "COLOR%02d", i + 1);
        // A missing, empty or damaged value: the backup file's, else the built-in one.
        uint32_t colour = 0;
        // The store is asked with an empty default, so a missing key fails the parse in the same
        // way as a damaged value and leads on to the backup.
        if (UtilParseColor(Store()->GetString(kFileClrFont, section, key, ""), &colour)) {
            SystemColorTable[i] = colour;
            continue;
        }
        char backup[32] = {};
        // Read directly from the backup file, past the store.
        win::GetPrivateProfileStringA(section, key, "", backup, sizeof(backup), kUtilBackupClrFont);
        SystemColorTable[i] = UtilParseColor(backup, &colour) ? colour : defaults[i];
    }
}

void LoadUserFonts(int theme) {
    char section[32], key[16];
    std::snprintf(section, sizeof(section), "Font%d", theme);
    for (int i = 0; i < kUserFontCount; ++i) {
        std::snprintf(key, sizeof(key), "FONT%02d", i + 1);
        const std::string text = Store()->GetString(kFileClrFont, section, key, "0,12,宋体");
        int style = 0, size = 12;
        char face[15] = {};
        UserFont& font = UserFontTable[i];
        // Clearing the entry first also supplies the zero that ends face, since the copy below
        // leaves its last byte untouched.
        std::memset(&font, 0, sizeof(font));
        // Style and size are enough; the face name may be missing and then stays empty. The width
        // of 14 matches the 15-byte buffer with its terminator.
        if (std::sscanf(text.c_str(), "%d,%d,%14s", &style, &size, face) >= 2) {
            font.style = static_cast<uint8_t>(style);
            font.size = size;
        } else {
            font.size = 12;
        }
        // Reads as many bytes as font.face holds less one, so font.face must not grow beyond 16
        // bytes while the local buffer has 15.
        std::memcpy(font.face, face, sizeof(font.face) - 1);
    }
}

// Reads a comma-separated list in which each entry is a flag character followed by a period code.
// "1D,05,1X" puts id 8 first and shown, id 4 next and hidden, then id 12 shown; the ids not named
// follow as hidden.
void ParseCycleOrder(const char* source) {
    // A list of all 15 periods takes 51 characters, so the cut at 63 does not touch it.
    const std::string text = CutText(source ? source : "", 63);
    int count = 0;
    size_t pos = 0;
    while (pos < text.size() && count < kPeriodCount) {
        const int shown = text[pos] != '0';
        // May equal the text length when a flag ends the text; compare accepts that position and
        // simply finds no match.
        const size_t at = pos + 1;
        int found = -1;
        size_t length = 0;
        for (int id = 0; id < kPeriodCount && found < 0; ++id) {
            const size_t n = std::strlen(kPeriodCodes[id]);
            // The code must be followed by a comma or the end, or else "1" would match the start
            // of "15".
            if (text.compare(at, n, kPeriodCodes[id]) == 0 && (at + n == text.size() || text[at + n] == ',')) {
                found = id;
                length = n;
            }
        }
        if (found < 0) {
            // Moves on by one character until an entry fits again, so a damaged part does not lose
            // the rest of the list.
            ++pos;
            continue;
        }
        // Written provisionally: for an id already in the table count stays put, and the next
        // entry or the filling loop overwrites this slot. The first mention of a period therefore
        // wins.
        PeriodCycleOrder[count] = {found, shown};
        bool repeated = false;
        for (int i = 0; i < count; ++i) repeated = repeated || PeriodCycleOrder[i].id == found;
        if (!repeated) ++count;
        pos = at + length + 1;
    }
    // Appends the periods not mentioned, hidden, so that the table ends up with each id exactly
    // once.
    for (int id = 0; id < kPeriodCount && count < kPeriodCount; ++id) {
        bool present = false;
        for (int i = 0; i < count; ++i) present = present || PeriodCycleOrder[i].id == id;
        if (!present) PeriodCycleOrder[count++] = {id, 0};
    }
}

void LoadCycleOrder() {
    ParseCycleOrder(Store()->GetString(kFileSetting, "Parameter", "CycleOrder", kDefaultCycleOrder).c_str());
}

void FormatCycleOrder(char* out, int size) {
    if (!out || size <= 0) return;
    std::string text;
    for (const auto& e : PeriodCycleOrder) {
        text += e.shown ? '1' : '0';
        text += PeriodCode(e.id);
        text += ',';
    }
    // Removes the comma after the last entry, which keeps the text in the form ParseCycleOrder
    // reads.
    text.pop_back();
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

void SaveCycleOrder() {
    char text[80];
    FormatCycleOrder(text, sizeof(text));
    Store()->WriteString(kFileSetting, "Parameter", "CycleOrder", text);
}

void LoadHotKeys() {
    // A code of 0 marks an unused slot; saving and key lookup both rely on it.
    std::memset(HotKeyTable, 0, sizeof(HotKeyTable));
    const std::string file = UserFile("HotKey.ini");
    for (const auto& b : kBuiltinHotKeys) {
        char key[16];
        std::snprintf(key, sizeof(key), "h%u", static_cast<unsigned>(b.code));
        char text[256] = {};
        // The built-in text applies only when the key is missing. An entry that is present but
        // empty stays empty, so a user can leave a command without a key.
        win::GetPrivateProfileStringA("HotKey", key, b.text, text, sizeof(text), file.c_str());
        HotKeyEntry& e = HotKeyTable[b.code - 1];
        e.row = b.row;
        e.code = b.code;
        ParseHotkeyText(&e, text);
        std::snprintf(e.name, sizeof(e.name), "%s", b.name);
    }
}

// The whole [HotKey] section in one rewrite (the profile writer replaces the file atomically),
// so that a kill during the save leaves the old or the new table.
void SaveHotKeys() {
    const std::string file = UserFile("HotKey.ini");
    std::string section;
    // Stops at the first unused slot, which is enough because the loader fills the table from the
    // front without gaps.
    for (int i = 0; i < kHotKeyTableSize && HotKeyTable[i].code != 0; ++i) {
        char line[64], text[kHotKeyTextMax + 1];
        FormatHotkeyText(&HotKeyTable[i], text);
        std::snprintf(line, sizeof(line), "h%u=%s", static_cast<unsigned>(HotKeyTable[i].code), text);
        section.append(line);
        // The profile function expects lines that each end in a zero, with one more zero after the
        // last.
        section.push_back('\0');
    }
    section.push_back('\0');
    win::WritePrivateProfileSectionA("HotKey", section.c_str(), file.c_str());
}

void LoadUserSettings() {
    // Has to be read first, because the colour and font sections are chosen by this number.
    LastTheme = Store()->GetInt(kFileSetting, "Parameter", "LastTheme", 0);
    LoadBarLimit();
    LoadUserColors(LastTheme);
    LoadUserFonts(LastTheme);
    LoadCycleOrder();
    LoadHotKeys();
}

void LoadDetailItemsOfKind(int kind, uint8_t* items, bool systemOnly) {
    if (!items) return;
    char key[32];
    std::snprintf(key, sizeof(key), "DetailItem3%i", kind);
    const std::string text = CutText(
        Store()->GetString(kFileDefUi, "UI", key,
                           "31,30,29,28,27,17,18,19,20,21,1,2,3,4,5,6,7,8,9,10,37,38,11,12,13,14", systemOnly),
        1023);
    // The caller's array must have 128 bytes. The zeros left behind the last item mark the end for
    // SaveDetailItemsOfKind.
    std::memset(items, 0, 128);
    int n = 0;
    size_t pos = 0;
    while (pos <= text.size() && n < 128) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string part = text.substr(pos, comma - pos);
        // Empty parts are skipped, so "31,,30" gives 31 and 30. Each number is cut to one byte.
        if (!part.empty()) items[n++] = static_cast<uint8_t>(std::atoi(part.c_str()));
        pos = comma + 1;
    }
}

void SaveDetailItemsOfKind(int kind, const uint8_t* items) {
    if (!items) return;
    std::string text;
    // Ends at the first zero or after 128 items, so a completely filled array needs no end mark.
    for (int i = 0; i < 128 && items[i]; ++i) text += std::to_string(items[i]) + ",";
    if (!text.empty()) text.pop_back();
    char key[32];
    std::snprintf(key, sizeof(key), "DetailItem3%i", kind);
    Store()->WriteString(kFileDefUi, "UI", key, text.c_str());
}

// ---- the key lookup ----------------------------------------------------------------------------

namespace hotkeyinternal {
short KeyState(int vk);
}

// Works in two steps: the key becomes either a flag bit or a character, then the table is searched
// in display order for an entry with the same key and modifiers. Returns 0 when nothing matches,
// which no entry can mean since a code of 0 marks an unused slot.
int HotKeyCommandOfKey(win::UINT vk) {
    using namespace win;
    // The low bit of the state is the toggle, while the 0x8000 bit tested further down means that
    // the key is held.
    const bool numLock = hotkeyinternal::KeyState(static_cast<int>(VK_NUMLOCK)) & 1;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        const int digit = static_cast<int>(vk - VK_NUMPAD0);
        if (numLock) {
            // With Num Lock on, a keypad digit counts as the same digit of the main row.
            vk = '0' + static_cast<UINT>(digit);
        } else {
            static const UINT kMoves[10] = {VK_INSERT, VK_END, VK_DOWN, VK_NEXT, VK_LEFT, 0, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
            // With Num Lock off the 5 has no movement key, so it finds no command.
            if (digit == 5) return 0;
            vk = kMoves[digit];
        }
    }
    uint32_t bit = 0;
    char ch = 0;
    switch (vk) {
    case VK_BACK: bit = HK_BACKSPACE; break;
    case VK_TAB: bit = HK_TAB; break;
    case VK_RETURN: bit = HK_ENTER; break;
    case VK_ESCAPE: bit = HK_ESC; break;
    case VK_SPACE: bit = HK_SPACE; break;
    case VK_PRIOR: bit = HK_PAGEUP; break;
    case VK_NEXT: bit = HK_PAGEDOWN; break;
    case VK_END: bit = HK_END; break;
    case VK_HOME: bit = HK_HOME; break;
    case VK_LEFT: bit = HK_LEFT; break;
    case VK_UP: bit = HK_UP; break;
    case VK_RIGHT: bit = HK_RIGHT; break;
    case VK_DOWN: bit = HK_DOWN; break;
    case VK_INSERT: bit = HK_INSERT; break;
    case VK_DELETE: bit = HK_DELETE; break;
    case VK_MULTIPLY: ch = '*'; break;
    case VK_ADD: ch = '+'; break;
    case VK_SUBTRACT: case VK_OEM_MINUS: ch = '-'; break;
    case VK_DECIMAL: case VK_OEM_PERIOD: ch = '.'; break;
    case VK_DIVIDE: case VK_OEM_2: ch = '/'; break;
    case VK_OEM_1: ch = ';'; break;
    case VK_OEM_PLUS: ch = '='; break;
    case VK_OEM_COMMA: ch = ','; break;
    case VK_OEM_3: ch = '`'; break;
    case VK_OEM_4: ch = '['; break;
    case VK_OEM_5: ch = '\\'; break;
    case VK_OEM_6: ch = ']'; break;
    case VK_OEM_7: ch = '\''; break;
    default:
        // Relies on the flag bits for F1 to F12 being consecutive: F3 is HK_F1 shifted left by 2.
        if (vk >= VK_F1 && vk <= VK_F12) bit = HK_F1 << (vk - VK_F1);
        else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) ch = static_cast<char>(vk);
        break;
    }
    if (!bit && !ch) return 0;
    uint32_t down = 0;
    if (hotkeyinternal::KeyState(static_cast<int>(VK_CONTROL)) & 0x8000) down |= HK_CTRL;
    if (hotkeyinternal::KeyState(static_cast<int>(VK_SHIFT)) & 0x8000) down |= HK_SHIFT;
    if (hotkeyinternal::KeyState(static_cast<int>(VK_MENU)) & 0x8000) down |= HK_ALT;

    // Display order: entries by their row.
    const HotKeyEntry* byRow[kHotKeyTableSize] = {};
    // Collects only the used slots, so count bounds the sort and the search.
    int count = 0;
    for (int i = 0; i < kHotKeyTableSize; ++i)
        if (HotKeyTable[i].code) byRow[count++] = &HotKeyTable[i];
    // An insertion sort by row. It matters when two entries share a key, because the search
    // returns the one displayed first.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && byRow[j]->row < byRow[j - 1]->row; --j) std::swap(byRow[j], byRow[j - 1]);

    for (int i = 0; i < count; ++i) {
        const HotKeyEntry& e = *byRow[i];
        // Bounded by the array size, so the text may fill keys without a terminating zero.
        const size_t n = strnlen(e.keys, sizeof(e.keys));
        // Skips entries that take more than one key press, such as "61+ENTER" or "1+ENTER"; a
        // single key must not trigger them. "-" and "/" pass.
        if (n > 1 || (n == 1 && (e.flags & HK_ENTER))) continue;
        const bool match = bit ? (e.flags & bit) != 0 : (n == 1 && e.keys[0] == ch);
        // The modifiers must be equal, not merely included: with the built-in keys, SHIFT+F8 finds
        // command 74 and not 42, which is F8 alone.
        if (match && (e.flags & HK_MODIFIERS) == down) return e.code;
    }
    return 0;
}

// ---- start-up ----------------------------------------------------------------------------------

void TUtilData::SetClockCheckEnabled(bool on) { g_clockCheck = on; }

TUtilData::TUtilData() {
    char module[1024] = {};
    win::GetModuleFileNameA(nullptr, module, sizeof(module));
    if (char* slash = std::strrchr(module, '\\')) {
        // Cuts the module path after its last backslash, which leaves the program's folder. The
        // "..\cfg" paths used from here on are resolved against it.
        slash[1] = 0;
        win::SetCurrentDirectoryA(module);
    }
    win::WSADATA wsa{};
    win::WSAStartup(0x0202, &wsa);
    if (g_clockCheck) StartClockCheck();
    // The trade journal's logger library is built in; the trade window binds it later.
    RegisterLoggerStandIn();

    SettleUserFolder();
    // The store needs the folder settled just above, and it is told before the first Store() call
    // of this constructor.
    ConfigureMgr::SetUserFolder(UserFolder);
    Store()->MakeFolders();
    // Comes before the settings are read, so that the loads below see the migrated values.
    Store()->MigrateUserSettings();
    LoadSavedTextKeySetting();

    // This and the next step work inside UserFolder, so they cannot move above SettleUserFolder.
    EnsureBlocksFile();
    CheckLastPage();
    // The system start page is part of the installation: without it the page loader falls back
    // to its built-in board, and the trader is told that the installed page is gone.
    if (!UtildataPathExists("..\\cfg\\zqpage0.ppg"))
        win::MessageBoxA(nullptr, "文件 Zqpage0.ppg 不存在，页面无法正常显示。  ", "错误",
                         win::MB_TOPMOST | win::MB_ICONERROR);
    UpdateDateStamp();
    LoadUserSettings();

    OnlineSrvMode = Store()->GetInt(kFileUserSetting, "Parameter", "OnlineSrvMode", 3);
    GrapPriceMode = static_cast<int>(win::GetPrivateProfileIntA("Option", "GrapPriceMode", 0, "..\\cfg\\Trading.ini"));
    NightResortTrade = win::GetPrivateProfileIntA("Option", "ResortTrade", 1, "..\\cfg\\NightTrade.ini") != 0;
    NightBeginMinute = static_cast<int>(win::GetPrivateProfileIntA("Option", "BeginMinute", 1200, "..\\cfg\\NightTrade.ini"));
}

TUtilData::~TUtilData() {
    ConfigureMgr::ReleaseInstance();
    if (g_recordBuffer) {
        GuardedFree(g_recordBuffer);
        // Reset so that a later GetDataRecordBuffer call allocates again instead of returning
        // freed memory.
        g_recordBuffer = nullptr;
    }
}
