// The environment the entries share: one private install tree for the whole process, the
// platform's test doubles for what must not happen for real (message boxes, programs started,
// sound), and the entry table.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "entries.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "support/testmarkets.h"
#include "plat/audio.h"
#include "plat/test_clock.h"
#include "plat/test_dialogs.h"
#include "plat/test_files.h"
#include "plat/test_msgbox.h"
#include "plat/test_net.h"
#include "plat/test_shell.h"

namespace zqfuzz {

// Declared by hand so the table below can take their addresses. They stand outside the unnamed
// namespace because that would make them new functions private to this file, and the definitions
// elsewhere, such as FuzzWebPage in web_pages.cpp, would no longer match. A definition with other
// parameter types is a different overload, so it fails at link time. A new entry needs a
// declaration here and a row in kEntries.
void FuzzImage(const uint8_t*, size_t);
void FuzzIcon(const uint8_t*, size_t);
void FuzzWav(const uint8_t*, size_t);
void FuzzDosPath(const uint8_t*, size_t);
void FuzzProfile(const uint8_t*, size_t);
void FuzzGbk(const uint8_t*, size_t);
void FuzzUserMarketXml(const uint8_t*, size_t);
void FuzzHisInfosXml(const uint8_t*, size_t);
void FuzzOptionsXml(const uint8_t*, size_t);
void FuzzSntpReply(const uint8_t*, size_t);
void FuzzSavedText(const uint8_t*, size_t);
void FuzzWmc15(const uint8_t*, size_t);
void FuzzDataFiles(const uint8_t*, size_t);
void FuzzMkinfoCfg(const uint8_t*, size_t);
void FuzzNewsIndex(const uint8_t*, size_t);
void FuzzCodeMap(const uint8_t*, size_t);
void FuzzCalendars(const uint8_t*, size_t);
void FuzzInfoFrames(const uint8_t*, size_t);
void FuzzLoginReply(const uint8_t*, size_t);
void FuzzLoginPaths(const uint8_t*, size_t);
void FuzzMarketTables(const uint8_t*, size_t);
void FuzzSync(const uint8_t*, size_t);
void FuzzPageList(const uint8_t*, size_t);
void FuzzForeignUnit(const uint8_t*, size_t);
void FuzzPushFrames(const uint8_t*, size_t);
void FuzzOptionShortcutFile(const uint8_t*, size_t);
void FuzzAccountReply(const uint8_t*, size_t);
void FuzzSmartKB(const uint8_t*, size_t);
void FuzzTraderReplies(const uint8_t*, size_t);
void FuzzTradeFiles(const uint8_t*, size_t);
void FuzzTradeLists(const uint8_t*, size_t);
void FuzzOrderArea(const uint8_t*, size_t);
void FuzzFormula(const uint8_t*, size_t);
void FuzzFormulaFiles(const uint8_t*, size_t);
void FuzzFormulaImport(const uint8_t*, size_t);
void FuzzAlarmSet(const uint8_t*, size_t);
void FuzzBlocks(const uint8_t*, size_t);
void FuzzWebNewsList(const uint8_t*, size_t);
void FuzzHttpGet(const uint8_t*, size_t);
void FuzzLocalLink(const uint8_t*, size_t);
void FuzzSkin(const uint8_t*, size_t);
void FuzzTrendHistory(const uint8_t*, size_t);
void FuzzLineFile(const uint8_t*, size_t);
void FuzzRefLineFile(const uint8_t*, size_t);
void FuzzTStlSortReply(const uint8_t*, size_t);
void FuzzOpCTableDef(const uint8_t*, size_t);
void FuzzScreenerReply(const uint8_t*, size_t);
void FuzzStatusRows(const uint8_t*, size_t);
void FuzzConsignColumns(const uint8_t*, size_t);
void FuzzWebMenu(const uint8_t*, size_t);
void FuzzStatementText(const uint8_t*, size_t);
void FuzzStatementCache(const uint8_t*, size_t);
void FuzzF10Reply(const uint8_t*, size_t);
void FuzzNewsTypes(const uint8_t*, size_t);
void FuzzInteSortReply(const uint8_t*, size_t);
void FuzzLadderQuote(const uint8_t*, size_t);
void FuzzChartMarks(const uint8_t*, size_t);
void FuzzStopFileDialog(const uint8_t*, size_t);
void FuzzDropHandOver(const uint8_t*, size_t);
void FuzzConditionOrderRecord(const uint8_t*, size_t);
void FuzzExecReplies(const uint8_t*, size_t);
void FuzzTraderSeats(const uint8_t*, size_t);
void FuzzWeightFiles(const uint8_t*, size_t);
void FuzzBondData(const uint8_t*, size_t);
void FuzzSvrMgrFile(const uint8_t*, size_t);
void FuzzColumnSchemes(const uint8_t*, size_t);
void FuzzF10Info(const uint8_t*, size_t);
void FuzzSysMsgFiles(const uint8_t*, size_t);
void FuzzLineStyles(const uint8_t*, size_t);
void FuzzTraderStandIn(const uint8_t*, size_t);
void FuzzJpeg(const uint8_t*, size_t);
void FuzzWebNewsDownload(const uint8_t*, size_t);
void FuzzSendersFiles(const uint8_t*, size_t);
void FuzzServerHosts(const uint8_t*, size_t);
void FuzzLocalLine(const uint8_t*, size_t);
void FuzzSortedImport(const uint8_t*, size_t);
void FuzzQueryReplyFiles(const uint8_t*, size_t);
void FuzzEquityChart(const uint8_t*, size_t);
void FuzzRichEditText(const uint8_t*, size_t);
void FuzzPageTitle(const uint8_t*, size_t);
void FuzzWebPage(const uint8_t*, size_t);
void FuzzWebLocalPage(const uint8_t*, size_t);
void FuzzWebStyle(const uint8_t*, size_t);

namespace {

// A row holds the name an entry is asked for by, its function and a text on what it covers. The
// name need not follow the function: "option_keys" runs FuzzOptionShortcutFile. Names have to stay
// unique, since FindEntry stops at the first match and a second row of the same name could not be
// reached by it.
const Entry kEntries[] = {
    {"image", FuzzImage, "DecodeImage: BMP and PNG files"},
    {"icon", FuzzIcon, "DecodeIcon: ICO and CUR files (DIB and PNG entries)"},
    {"wav", FuzzWav, "ParseWav: RIFF/WAVE images"},
    {"dos_path", FuzzDosPath, "ResolveDosPath: DOS paths onto the host tree"},
    {"profile", FuzzProfile, "GetPrivateProfile*/WritePrivateProfileString over an INI file"},
    {"gbk", FuzzGbk, "MultiByteToWideChar/WideCharToMultiByte/CharNextA: GBK and UTF-8"},
    {"usermarket_xml", FuzzUserMarketXml, "UserMarketXMLParser: cfg\\UserMarket.xml"},
    {"hisinfos_xml", FuzzHisInfosXml, "HisInfoXMLParser: cfg\\HisInfos.xml"},
    {"options_xml", FuzzOptionsXml, "OptionsXMLParser: a market's option.xml"},
    {"sntp_reply", FuzzSntpReply, "SntpClient::GetServerTime against a loopback time server"},
    {"saved_text", FuzzSavedText, "DecryptSavedText: the saved-password form"},
    {"wmc15", FuzzWmc15, "LCompressLite::Decompress: WMC15 reply bodies"},
    {"data_files", FuzzDataFiles, "tick, trend, history-trend, bar and name-table files of a market"},
    {"mkinfo_cfg", FuzzMkinfoCfg, "ReadMarketInfoFile: cfg\\mkinfo.cfg"},
    {"news_index", FuzzNewsIndex, "TNewsIndex::Load and its queries: data\\info\\news.ntl"},
    {"code_map", FuzzCodeMap, "code mapping, LXIDX, fast overlap and short names from their INI files"},
    {"calendars", FuzzCalendars, "CWorkdayMgr and CReferMgr: holiday, extra-workday, Friday, zone and daylight files"},
    {"info_frames", FuzzInfoFrames, "InfoFramer and TNormalClnt::DispatchReply: a reply stream"},
    {"login_reply", FuzzLoginReply, "ParseLoginReply: one login reply"},
    {"login_paths", FuzzLoginPaths, "ConnectByPaths and TNormalClnt::Login against a scripted peer"},
    {"market_tables", FuzzMarketTables, "the market table downloads over a scripted link"},
    {"sync", FuzzSync, "SyncSystemData, the login download sequence, over a scripted link"},
    {"page_list", FuzzPageList, "LoadPageList, ReadLastPagePath and PageModel::LoadPageFile: zqpage.idx, LP3.DAT, .ppg"},
    {"foreign_unit", FuzzForeignUnit, "ParseForeignUnit: a forfur.ini value and a forex.ini rate"},
    {"push_frames", FuzzPushFrames, "TRealDataClnt framing, unpacking and item handlers: a push stream"},
    {"option_keys", FuzzOptionShortcutFile, "OptionShortcuts::Load, Get and Set: an account's OptionShortcut.dat"},
    {"account_reply", FuzzAccountReply, "ParseAccountReply: the account service's password-change reply line"},
    {"smartkb", FuzzSmartKB, "TSmartKB::LoadPyLevel2 and Search: Setting.ini [PYLEVEL2] and the typed text"},
    {"trader_replies", FuzzTraderReplies, "TradeSession::OnTraderReply: trader-library replies at any login step"},
    {"trade_files", FuzzTradeFiles, "stop files, stopordr.ini, Pending.dat, DEALLIST.SET and Dealed.dat of an account"},
    {"trade_lists", FuzzTradeLists, "the trade window's lists: replies into the stores, a classic panel, refills, export, draw"},
    {"order_area_files", FuzzOrderArea, "the order area's [UI] tab texts and menu choices, list-area ratios and layouts, the quick panel's price box and split, DEALLIST.SET, Dealed.dat and Pending.dat under the check list and condition lists"},
    {"formula", FuzzFormula, "_QFCalc_Compile, a user formula added and calculated over the test bars"},
    {"formula_files", FuzzFormulaFiles, "_QFCalc_Init over sysformulas.fml, userformulas.fml and formulaparams.ini"},
    {"formula_import", FuzzFormulaImport, "ManageDialogModel::Import and Export: a .fml file the user picked to import"},
    {"alarm_set", FuzzAlarmSet, "TAlarm::Load, its checks and Save: ALARM.SET (ZQAS03 and ZQAS04)"},
    {"blocks", FuzzBlocks, "ReloadAllBlocks: cfg\\Block index and member files, both blocks.ini"},
    {"webnews_list", FuzzWebNewsList, "CheckWebNewsList: a downloaded web-news server list"},
    {"http_get", FuzzHttpGet, "HttpGetFile against a loopback proxy, with and without the list check"},
    {"local_link", FuzzLocalLink, "the local link's receiver: datagrams on loopback from the companion and others"},
    {"skin", FuzzSkin, "LoadSkinFolder: a skin folder's skin.ini and tool bar picture"},
    {"trend_history", FuzzTrendHistory, "the trend view's chosen date: a history-trend file loaded, gaps filled, laid out"},
    {"line_files", FuzzLineFile, "ParseLineFile: the chart's linerec.dat of drawn figures"},
    {"refline_files", FuzzRefLineFile, "ParseRefFile and RefValuesOf: the chart's RefLine.dat of reference values"},
    {"tstl_sort_reply", FuzzTStlSortReply, "TStlBoard::ReadSortReply and FinishSort: a T-board's server sort file"},
    {"opctabledef", FuzzOpCTableDef, "TStlBoard::LoadColumnDefs, layout and SaveColumnDefs: Setting.ini [OpCTableDef]"},
    {"screener_reply", FuzzScreenerReply, "OptionScreener::ReadSortDataFile: the screener's sorted-data files"},
    {"status_rows", FuzzStatusRows, "the display settings' status-bar rows: Setting.ini [StatusBar] loaded and written"},
    {"consign_columns", FuzzConsignColumns, "the trade lists' column page: ConsignSetting.ini filled, validated and saved"},
    {"web_menu", FuzzWebMenu, "the web menu: usersetting.ini [WEB] trees built into menu items"},
    {"statement_text", FuzzStatementText, "StatementParser::ParseStatementFile: a settlement statement and clear.ini"},
    {"statement_cache", FuzzStatementCache, "UnpackStatementFile and the cache format: a file of settle\\"},
    {"f10_reply", FuzzF10Reply, "ReadF10Titles and ReadF10Content: a cached F10 reply (XML, UTF-8 text)"},
    {"news_types", FuzzNewsTypes, "LoadNewsTypes and ParseNewsBranch: NewsType.INI types, branches and Filter"},
    {"intesort_reply", FuzzInteSortReply, "TInteSort::ReadSortReply: a sort reply of the ranking view's fields"},
    {"ladder_quote", FuzzLadderQuote, "the mouse panel's price ladder over pushed name and quote records: layout, paint, rows of prices"},
    {"chart_marks", FuzzChartMarks, "GetChartOrderMarks over order and position records of the stores, or the local link's datagrams while logged out"},
    {"stop_file_dialog", FuzzStopFileDialog, "a position's .sto file into the stop dialog's model: rows, edits, 保存"},
    {"drop_handover", FuzzDropHandOver, "ReadHandOverFile: a contract dropped on a chart, as its text or its hand-over file"},
    {"condition_order_record", FuzzConditionOrderRecord, "a 128-byte condition order into the condition dialog's model, then 确定"},
    {"exec_replies", FuzzExecReplies, "exercise replies (kinds 45-48) into the store, the frozen volumes and the 行权 page's lists"},
    {"trader_seats", FuzzTraderSeats, "TraderSeatMgr::Reload and ActivateSeat: TraderSeat.ini's seats and their settings files"},
    {"weight_files", FuzzWeightFiles, "ReadWeightFile, AdjustBarsForward and AdjustBarsBackward: a contract's weight file over bars"},
    {"bond_data", FuzzBondData, "BondsDataCenter::Load: BondsInfo.dat, BondValue.dat and ChangeFactor.csv"},
    {"svrmgr_file", FuzzSvrMgrFile, "the server manager's SvrMgr.ini through the bound library: groups, servers, status"},
    {"column_schemes", FuzzColumnSchemes, "LoadTableDefs, the column editor and SaveTableDefs: Setting.ini [TableDef1-16]"},
    {"f10_info", FuzzF10Info, "F10Option::Reload and F10ServerHosts: cfg\\F10Info.ini"},
    {"sysmsg_files", FuzzSysMsgFiles, "ReadServerMessages and the page addresses: SYSMSG.TMP and RTMSG.TMP"},
    {"line_styles", FuzzLineStyles, "TDrawView::ReadLineStyle and CreateLinePen: clrfont.ini's order and position lines, drawn"},
    {"trader_stand_in", FuzzTraderStandIn, "the simulator's trader library: RoroTrader.ini and the back end's byte stream"},
    {"jpeg", FuzzJpeg, "DecodeImage on JPEG files (libjpeg): baseline, progressive, grey, YCbCr, RGB"},
    {"webnews_download", FuzzWebNewsDownload, "DownloadWebNewsList: GroupHosts of webnews.ini, each server's answer through a loopback proxy"},
    {"senders_files", FuzzSendersFiles, "the request senders' looks at the local bar, weight, tick and trend files (ReadHead, ReadAt, MinuteBack)"},
    {"server_hosts", FuzzServerHosts, "ConfiguredServerHosts and PrepareServerAllowList: Server.ini, webnews.ini and F10Info.ini"},
    {"local_line", FuzzLocalLine, "LocalLineListenerProc: the account library's line to the password change's listener"},
    {"sorted_import", FuzzSortedImport, "ReportModel::ImportSortedData: a quote board's sort result file"},
    {"query_reply_files", FuzzQueryReplyFiles, "QpTakeFileText through the query page: the library's statement and history files"},
    {"equity_chart", FuzzEquityChart, "ComputeEquityChart and TTongJiDlg::DrawEquityChart: the equity curve over Sample.bmp"},
    {"richedit_text", FuzzRichEditText, "TRichEdit: a text or an RTF file (RtfToText) shown, formatted, painted, printed and asked"},
    {"page_title", FuzzPageTitle, "PageFileTitle: the title of a page file's header"},
    {"web_page", FuzzWebPage, "the page engine's load and paint: a fetched page, its style sheets and images, LimitNesting and PageResourceLinks"},
    {"web_local_page", FuzzWebLocalPage, "the page engine's load and paint: a page file with its style sheet and picture beside it"},
    {"web_style", FuzzWebStyle, "the page engine's load and paint: a style sheet under a report page, StyleSheetLinks"},
};

// Null until Prepare has finished, so it also serves as the mark that the environment is set up.
// It has no lock around it, so the first Prepare has to return before a second thread calls in
// here.
std::unique_ptr<plat::test::TempInstallTree> g_tree;
// Atomic, so an entry may set it from a thread other than the one that takes it.
std::atomic<bool> g_reached{false};

}  // namespace

// An entry calls this once its input has got as far as it wants to see; WebFuzzShow does so when
// the laid-out page has a height above 0. It is a flag and not a count, so further calls for the
// same input change nothing.
void Reached() { g_reached.store(true); }

// Reads and clears in one step, so a mark set between a separate read and clear cannot be lost.
// After one Reached the first call gives true and the next false. A mark nobody took stays set and
// would be credited to a later input, so a caller that judges single inputs takes it around each
// run.
bool TakeReached() { return g_reached.exchange(false); }

// The count comes from the array's size, so a new row is counted without further change. The
// pointer must not be null, as it is written unchecked.
const Entry* Entries(size_t* count) {
    *count = sizeof kEntries / sizeof kEntries[0];
    // The table has static storage, so the pointer and the rows behind it stay valid for the whole
    // run and are not the caller's to free.
    return kEntries;
}

// The whole name has to match, case included: "web_page" gives the row of FuzzWebPage, while "web"
// or "Web_page" gives nothing.
const Entry* FindEntry(const std::string& name) {
    // A walk over the rows in table order, which is also the order Entries hands out.
    for (const Entry& e : kEntries)
        if (name == e.name) return &e;
    // An unknown name gives null, so the caller has to test the result before running it.
    return nullptr;
}

// Sets up the environment on the first call and returns at once on later ones, so entries and the
// helpers below can call it freely without agreeing on who goes first. What one input leaves in
// the tree or the test doubles is not reset here; an entry that needs a fresh start clears it
// itself, as FuzzWebLocalPage does with ClearTreeFolder.
void Prepare() {
    if (g_tree) return;
    // A fixed zone keeps local times the same on every host, so an input that depends on them
    // behaves alike wherever it is replayed.
    plat::test::setTz("Asia/Shanghai");
    // A real box would wait for a click and stall the run.
    plat::test::useScriptedMessageBoxes();
    // Which boxes come up depends on the input's bytes, so an entry cannot announce them all
    // beforehand; strict mode is therefore off here, as for the file dialogs below.
    plat::test::setStrictMessageBoxes(false);
    // A file dialog an entry did not expect is cancelled.
    plat::test::useScriptedDialogs();
    plat::test::setStrictDialogs(false);
    plat::test::useShellRecorder();  // nothing an entry does starts a real program
    // Loopback has to stay open, because several entries run against a scripted server or proxy
    // there.
    plat::test::netLoopbackOnly();
    plat::setAudioDevice(&plat::nullAudioDevice());
    // Comes last because a set g_tree makes later calls return early. If building the tree throws,
    // g_tree stays null and the next call goes through the whole setup again.
    g_tree = std::make_unique<plat::test::TempInstallTree>(plat::test::makeInstallTree());
    // Exit handlers run in reverse order, so the tree goes before static objects that were
    // complete when this was registered, and g_tree's own destructor then finds it empty. The
    // lambda captures nothing because atexit takes a plain function pointer. A run that ends in a
    // trap or abort skips the handler, and the tree object is then not destroyed.
    std::atexit([] { g_tree.reset(); });
}

// Callers append a relative path directly, as FuzzWebLocalPage does with
// "data/webpage/page/page.htm", so the root has to end in a separator.
const std::string& TreeRoot() {
    Prepare();
    return g_tree->root();
}

// Puts one file into the tree, or takes it away when data is null, whatever size says. Null and
// empty differ: a non-null pointer with size 0 leaves a file of no bytes. In FuzzWebLocalPage an
// input of "A" and a NUL splits into "A" and an empty part, so style.css exists but is empty;
// without the NUL it is not written.
void WriteTreeFile(const std::string& rel, const uint8_t* data, size_t size) {
    // Has to precede the use of g_tree, which is null until then.
    Prepare();
    const std::filesystem::path path = g_tree->host(rel);
    std::error_code ec;
    if (!data) {
        // Removing a file that is not there is no error, so an entry can ask for absence without
        // checking first. The folders above it stay.
        std::filesystem::remove(path, ec);
        return;
    }
    // An output stream does not create folders, so the missing ones are made first; those already
    // there are no error.
    std::filesystem::create_directories(path.parent_path(), ec);
    // Truncating keeps the tail of a longer earlier input out of a shorter one, and binary mode
    // keeps line-end bytes as they are given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Leaves the folder present but empty. An entry that writes some files only for longer inputs
// needs this, or a style.css from an earlier input would still lie beside a page that came without
// one.
void ClearTreeFolder(const std::string& rel) {
    Prepare();
    std::error_code ec;
    // A folder that does not exist yet is no error here, so the first call works like later ones.
    std::filesystem::remove_all(g_tree->host(rel), ec);
    std::filesystem::create_directories(g_tree->host(rel), ec);
}

// Builds the same small world each time: a futures market at index 0 and a stock market at index
// 1, with two contracts each. The steps depend on each other: configuration first, then the
// markets, then the clocks and contracts that refer to them by index.
void InstallMarkets() {
    Prepare();
    // Drops what an earlier input left, so that markets do not pile up and the configuration
    // starts from a new instance.
    RemoveMarkets();
    // Set ahead of MakeFolders, which makes the folders for the user folder chosen here.
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::GetInstance()->MakeFolders();
    // Sessions are pairs of minutes since midnight: "cu" trades 540 to 690 and 810 to 900, that is
    // 9:00 to 11:30 and 13:30 to 15:00, and "sr" 1260 to 1380, 21:00 to 23:00.
    MARKETINFO futures = testmarkets::Info(2000, 1, "SQ", 64,
                                           {testmarkets::Category(100, "cu", {{540, 690}, {810, 900}}),
                                            testmarkets::Category(10, "sr", {{1260, 1380}})});
    // 540 is 9:00, the start of the day session of "cu", although the 21:00 session of "sr"
    // belongs to the same market.
    futures.openMinute = 540;
    // 570 to 690 and 780 to 900 are 9:30 to 11:30 and 13:00 to 15:00, so this market opens half an
    // hour after the futures one.
    MARKETINFO stocks = testmarkets::Info(1000, 0, "SH", 64, {testmarkets::Category(0, "", {{570, 690}, {780, 900}})});
    stocks.openMinute = 570;
    // The order of this list fixes the indexes used below: futures become g_Markets[0] and stocks
    // g_Markets[1].
    testmarkets::Install({futures, stocks});
    // 10:15 on the fixture world's reference day; the futures market's trading day began the
    // evening before, so its clock reads 34:15 of that day.
    g_Markets[0]->clock.Set(2017, 6, 14, 34, 15, 0);
    // The same moment as the other clock: 34:15 on the 14th less 24 hours is 10:15 on the 15th.
    // That is minute 615, inside the first session of both "cu" and the stocks. Moving one clock
    // means moving the other.
    g_Markets[1]->clock.Set(2017, 6, 15, 10, 15, 0);
    // The bound equals the number of markets installed above and has to grow with that list.
    for (unsigned m = 0; m < 2; ++m) g_Markets[m]->status = 2;
    // The last argument picks the category by its place in the market's list, so CU1501 gets the
    // "cu" sessions and SR605 the evening one of "sr". The stock market has a single category,
    // hence 0 for both of its contracts.
    testmarkets::AddContract(0, "CU1501", 0);
    testmarkets::AddContract(0, "SR605", 1);
    testmarkets::AddContract(1, "600000", 0);
    testmarkets::AddContract(1, "000300", 0);
}

// Takes down in the reverse of the order InstallMarkets builds in, markets before configuration.
// It has to work with nothing installed too, since InstallMarkets calls it first even on its first
// run. The install tree and the files in it are left alone.
void RemoveMarkets() {
    DestroyAllMarkets();
    ConfigureMgr::ReleaseInstance();
}

}  // namespace zqfuzz
