// zq_fuzz_seeds OUT: writes the seed corpora, OUT/<entry>/<name>, from the project's own
// writers: the fixture writers' installation (configuration, market information, data files,
// option.xml), the image, saved-text, news-index and WMC15 writers, and a login and the
// download exchanges against the in-process simulator, recorded as the entries read them.
// Seeds are cut to a few kilobytes: the corpus is checked in.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "marketdata/market.h"
#include "marketdata/newsindex.h"
#include "network/infoframe.h"
#include "network/locallink.h"
#include "network/login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/request.h"
#include "network/sync.h"
#include "network/synclink.h"
#include "peer.h"
#include "plat/gdi_surface.h"
#include "plat/test_net.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/packedtime.h"
#include "public/savedtext.h"
#include "trade/traderrecords.h"
#include "network/barmerge.h"
#include "network/dialogs/sysmsg.h"
#include "views/pagefile.h"
#include "zqfix/bytes.h"
#include "zqfix/files.h"
#include "zqfix/wmc15.h"
#include "zqfix/world.h"
#include "zqsim/broker_wire.h"
#include "zqsim/simulator.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Set once by main, as an absolute path, before the first Seed call.
fs::path g_out;
int g_written = 0;

// Default size limit of a seed in bytes. The text overload of Seed has no cut parameter, so
// strings are held to this limit.
constexpr size_t kCut = 4096;

// Drops the bytes past cut and never pads. The cut includes selector bytes put in front, so a
// limit of 2048 with one selector leaves 2047 bytes of the file. Writing the same entry and name
// again replaces the earlier file, and g_written still goes up, so it counts writes.
void Seed(const std::string& entry, const std::string& name, Bytes bytes, size_t cut = kCut) {
    if (bytes.size() > cut) bytes.resize(cut);
    fs::create_directories(g_out / entry);
    std::ofstream out(g_out / entry / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++g_written;
}
void Seed(const std::string& entry, const std::string& name, const std::string& text) {
    Seed(entry, name, Bytes(text.begin(), text.end()));
}
// Copies the parts in order; an empty part adds nothing. The list holds copies, so out = Cat({out,
// more}) is a valid way to append.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file that cannot be opened gives an empty result, the same as an empty file. Callers that must
// tell the two apart test fs::exists first.
Bytes ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first file under root whose name ends with suffix (sorted walk).
fs::path FirstEnding(const fs::path& root, const std::string& suffix) {
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) all.push_back(e.path());
    // Directory iteration has no fixed order; sorting the paths makes the same tree give the same
    // file on every run.
    std::sort(all.begin(), all.end());
    for (const fs::path& p : all) {
        const std::string n = p.filename().string();
        // The length test keeps n.size() - suffix.size() from wrapping below zero. A suffix may be
        // a whole name: "real.zq" matches a file called just that. With no match the caller gets
        // an empty path.
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) return p;
    }
    return {};
}

// Records each reply part in the scripted link's form: [code][part count][length][body].
class RecordingLink : public SyncLink {
public:
    // Wraps a working link and holds only a reference, so the inner link must outlive it. Callers
    // run a download through it and then take the public bytes.
    explicit RecordingLink(SyncLink& inner) : inner_(inner) {}
    bool Send(InfoRequest& r) override { return inner_.Send(r); }
    // Only a part that the inner link delivered is recorded; a failed read adds nothing. The
    // length goes low byte first in two bytes: code 60, part count 2 and 300 body bytes give 3C 02
    // 2C 01 and then the body. The part index is not kept, so FramesOfCodes has to count it again.
    bool ReadPart(InfoHead& head, const uint8_t** body, int* length) override {
        if (!inner_.ReadPart(head, body, length)) return false;
        bytes.push_back(head.code);
        bytes.push_back(head.partCount);
        bytes.push_back(static_cast<uint8_t>(*length));
        bytes.push_back(static_cast<uint8_t>(*length >> 8));
        bytes.insert(bytes.end(), *body, *body + *length);
        return true;
    }
    void SetErrorText(const char* t) override { inner_.SetErrorText(t); }
    int Protocol() override { return inner_.Protocol(); }
    Bytes bytes;

private:
    SyncLink& inner_;
};

void FileSeeds(const fs::path& root) {
    // Data files of a contract: the entry's first byte picks the kind (status 2).
    const struct {
        const char* suffix;
        uint8_t pick;
    } kinds[] = {{".tk1", 0}, {".nt2", 1}, {".tr4", 2}, {".ot4", 3}, {".m12", 4}, {".mi2", 5},
                 {".hr2", 6}, {".da2", 7}, {"nametbl.zq", 8}, {"nametble.zq", 9}, {"real.zq", 10}, {"Finance.zq", 11}};
    for (const auto& k : kinds) {
        const fs::path p = FirstEnding(root / "data", k.suffix);
        if (p.empty()) continue;
        Bytes b = ReadHost(p);
        // The high four bits hold the status and the low four the kind: an .ot4 file, pick 3,
        // starts with 0x23.
        b.insert(b.begin(), static_cast<uint8_t>(0x20 | k.pick));
        Seed("data_files", std::string("series") + k.suffix, b, 2048);
        // The trend view's chosen date over the same history trend: the night market, chart
        // size 460 x 240.
        if (k.pick == 3) {
            Bytes t = ReadHost(p);
            t.insert(t.begin(), {0, 100, 100});
            // Whole records only (a file of a part record is damaged and loads nothing).
            Seed("trend_history", "night_day.ot4", t, 3 + 49 + 52 * 38);
        }
    }
    // Market information: the stamp, a count of 2 and the first two records.
    Bytes mk = ReadHost(root / "cfg" / "mkinfo.cfg");
    // The stamp takes 8 bytes and the count 2, and a record is 1743 bytes, so the seed is 10 +
    // 3486 = 3496 bytes. A shorter file cannot fill two records and gives no seed. The count at
    // bytes 8-9 is rewritten, low byte first, to agree with the records kept.
    if (mk.size() >= 10 + 2 * 1743) {
        mk.resize(10 + 2 * 1743);
        mk[8] = 2;
        mk[9] = 0;
        Seed("mkinfo_cfg", "two-markets", mk, mk.size());
    }
    // The same files feed two entries, since both read ini text.
    for (const char* ini : {"Setting.ini", "spconfig.ini", "Trading.ini"}) {
        const fs::path p = root / "cfg" / ini;
        if (fs::exists(p)) Seed("profile", ini, ReadHost(p));
        if (fs::exists(p)) Seed("code_map", ini, ReadHost(p));
    }
    for (const char* ini : {"holiday.ini", "exwkday.ini", "FridayEx.ini", "TimeZone.ini", "daylight.ini"}) {
        const fs::path p = root / "cfg" / ini;
        if (fs::exists(p)) Seed("calendars", ini, ReadHost(p));
    }
    const fs::path server = root / "bin" / "Server.ini";
    if (fs::exists(server)) Seed("profile", "Server.ini", ReadHost(server));
    const fs::path option = FirstEnding(root / "data", "option.xml");
    if (!option.empty()) Seed("options_xml", "option.xml", ReadHost(option), 8192);
    // Every market's option.xml and the session tables the fixture world writes.
    int options = 0;
    // Takes at most four more files and leaves out the one already written as option.xml. The
    // market's folder name goes into the seed name, because the files themselves share one name.
    // The comma keeps the write and the count under the same if.
    for (const auto& e : fs::recursive_directory_iterator(root / "data"))
        if (e.is_regular_file() && e.path().filename() == "option.xml" && e.path() != option && options < 4)
            Seed("options_xml", "option-" + e.path().parent_path().filename().string() + ".xml", ReadHost(e.path()), 16384),
                ++options;
    const fs::path his = root / "cfg" / "HisInfos.xml";
    if (fs::exists(his)) Seed("hisinfos_xml", "world.xml", ReadHost(his), 16384);
}

// Low byte first, keeping only 16 bits: 300 becomes 2C 01. A size above 65535 would lose its high
// part, so callers of Counted keep their blocks below that.
Bytes U16(size_t n) { return Bytes{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}; }
Bytes Counted(const Bytes& b) { return Cat({U16(b.size()), b}); }
template <class T>
Bytes Raw(const T& v) {
    // Copies the object as it lies in memory, padding and host byte order included, so T must be
    // trivially copyable. The argument's type sets the field width, which is why callers spell out
    // uint16_t{0} or int32_t{3000}.
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return Bytes(p, p + sizeof v);
}
// One frame of the info link: head (tag, code, part count, part index, body length, sequence,
// flags) and the body, unpacked.
Bytes Frame(uint8_t code, uint8_t index, uint8_t count, const Bytes& body) {
    // Zero initialisation leaves the sequence and the flags at 0, so kInfoPackedFlag is clear and
    // the body is taken as plain. Mind the order of the arguments: the index comes before the
    // count, while the head lists the count first. The body must fit the 16-bit length.
    InfoHead h{};
    h.tag = kInfoTag;
    h.code = code;
    h.partCount = count;
    h.partIndex = index;
    h.bodyLength = static_cast<uint16_t>(body.size());
    return Cat({Raw(h), body});
}
// A fixed-width text field padded with zeros. At most width - 1 characters are copied, so a NUL
// always ends it: "CU1501" in 23 bytes is 6 characters and 17 zeros. A width of 0 is not allowed.
Bytes Code(const char* code, size_t width) {
    Bytes b(width, 0);
    std::memcpy(b.data(), code, std::min(std::strlen(code), width - 1));
    return b;
}

// The parts of some codes in a recorded exchange ([code][part count][length][body] each) as info
// frames of the reply stream, at most `each` parts of a code.
Bytes FramesOfCodes(const Bytes& recorded, std::initializer_list<uint8_t> codes, int each) {
    Bytes out;
    std::map<uint8_t, int> taken, index;
    // Each round needs a full 4-byte record head; a shorter tail ends the loop.
    for (size_t i = 0; i + 4 <= recorded.size();) {
        const uint8_t code = recorded[i], count = recorded[i + 1];
        const size_t n = size_t(recorded[i + 2]) | size_t(recorded[i + 3]) << 8;
        i += 4;
        // A part count of 0 or a body running past the recording ends the scan, and the frames
        // built so far are returned.
        if (count == 0 || i + n > recorded.size()) break;
        const Bytes body(recorded.begin() + long(i), recorded.begin() + long(i + n));
        i += n;
        // The recording has no part index, so it is counted for each code and returns to 0 after
        // the last part. With a count of 2 the parts get 0, then 1, and the next reply of that
        // code starts at 0 again.
        const uint8_t at = static_cast<uint8_t>(index[code]);
        index[code] = at + 1 >= count ? 0 : at + 1;
        // The index has already moved on at this point, so a part skipped here does not shift the
        // numbers of later ones. The limit counts parts and not replies, so a long reply may be
        // kept without its last parts.
        if (std::find(codes.begin(), codes.end(), code) == codes.end() || n > kMaxInfoBody || taken[code] >= each) continue;
        ++taken[code];
        out = Cat({out, Frame(code, at, count, body)});
    }
    return out;
}

// Seeds of the entries whose files the installation writes.
void InstallTreeSeeds(const fs::path& root) {
    // The seed takes the file's own name; a file that is not there is passed over.
    const auto copy = [&](const char* entry, const char* rel, size_t cut = 16384) {
        const fs::path p = root / rel;
        if (fs::exists(p)) Seed(entry, fs::path(rel).filename().string(), ReadHost(p), cut);
    };
    copy("svrmgr_file", "bin/SvrMgr.ini");
    copy("f10_info", "cfg/F10Info.ini");
    copy("line_styles", "cfg/clrfont.ini", 65536);
    copy("page_title", "cfg/zqpage0.ppg", 4096);
    copy("column_schemes", "cfg/Setting.ini", 65536);
    // The bond files: both records files (cut to whole records) and the factors.
    {
        Bytes info = ReadHost(root / "cfg" / "BondsInfo.dat"), values = ReadHost(root / "cfg" / "BondValue.dat");
        // Keeps at most 24 records, 2808 bytes of info and 1416 of values. The minimum matters,
        // since resize would otherwise pad a shorter file with zeros.
        info.resize(std::min<size_t>(info.size(), 24 * 117));
        values.resize(std::min<size_t>(values.size(), 24 * 59));
        Bytes factors = ReadHost(root / "cfg" / "ChangeFactor.csv");
        factors.resize(std::min<size_t>(factors.size(), 4096));
        // The two records blocks carry their lengths; the factors come last and run to the end of
        // the seed.
        Seed("bond_data", "installed", Cat({Counted(info), Counted(values), factors}), 65536);
        // The first records of both files renamed to the entry's stock 600000 of market 1000,
        // so that they resolve to a contract.
        if (info.size() >= 117 && values.size() >= 59) {
            Bytes one(info.begin(), info.begin() + 117), value(values.begin(), values.begin() + 59);
            const int16_t market = 1000;
            // Both records start with a 2-byte market id followed by the code, but the code field
            // is 21 bytes in the info record and 25 in the value record. It is cleared first, so
            // the six digits copied without a NUL still end in zeros and nothing of the old code
            // remains.
            for (Bytes* r : {&one, &value}) {
                std::memcpy(r->data(), &market, 2);
                std::memset(r->data() + 2, 0, r == &one ? 21 : 25);
                std::memcpy(r->data() + 2, "600000", 6);
            }
            Seed("bond_data", "entry_stock", Cat({Counted(one), Counted(value), factors}), 65536);
        }
    }
    // A weight file of the installation over bars of the days around its events.
    const fs::path wgt = FirstEnding(root / "data", ".wgt");
    if (!wgt.empty()) {
        const Bytes w = ReadHost(wgt);
        // The first byte is the number of bars and must agree with the loop below. Each bar is 20
        // bytes, a 4-byte date and four 4-byte prices, so the weight records begin at byte 1 + 40
        // * 20 = 801.
        Bytes bars{40};
        for (int i = 0; i < 40; ++i) {
            uint32_t date = w.size() >= 36 ? 0 : 0;
            // Goes round the file's 36-byte records and takes the date at the start of each. With
            // two records, bars 0, 1 and 2 use records 0, 1 and 0. A file shorter than one record
            // is not read, which also avoids a modulo by zero.
            if (w.size() >= 36) std::memcpy(&date, w.data() + 36 * (size_t(i) % (w.size() / 36)), 4);
            date = (date & ~0x7FFu) + (uint32_t(i % 3) << 11);  // the event's day and the two after it
            // The second price is the highest of the four and the third the lowest, so every bar
            // is consistent in itself.
            const int32_t p[4] = {1000 + i, 1100 + i, 900 + i, 1050 + i};
            bars.insert(bars.end(), reinterpret_cast<const uint8_t*>(&date), reinterpret_cast<const uint8_t*>(&date) + 4);
            bars.insert(bars.end(), reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + 16);
        }
        Seed("weight_files", "installed", Cat({bars, w}), 65536);
        Seed("senders_files", "weight", Cat({Bytes{1 | 4, 0}, w}));
        // Same records as the seed above; only bit 8 of the first byte differs.
        Seed("senders_files", "weight-stale", Cat({Bytes{1 | 4 | 8, 0}, w}));
    }
    // The request senders' files of the installation: a bar file of each kind, a tick and a
    // trend file (the futures market).
    const struct {
        const char* suffix;
        uint8_t pick, how;
    } sends[] = {{".da2", 0, 0}, {".m12", 0, 1 | 0x10}, {".mi2", 0, 2 | 0x20}, {".hr2", 0, 3 | 0x30},
                 {".da2", 8, 8}, {".m12", 8, 1 | 4}, {".tk1", 2, 0}, {".tr4", 3, 0}};
    int n = 0;
    for (const auto& k : sends) {
        const fs::path p = FirstEnding(root / "data", k.suffix);
        if (p.empty()) continue;
        // The number keeps apart the kinds that stand twice in the table, such as .da2. It counts
        // files found, so a missing kind moves the later numbers down by one.
        Seed("senders_files", std::string("series") + std::to_string(n++) + k.suffix, Cat({Bytes{k.pick, k.how}, ReadHost(p)}), 8192);
    }
    // The allow-list's hosts: the program's Server.ini with the F10 servers.
    {
        const Bytes server = ReadHost(root / "bin" / "Server.ini"), f10 = ReadHost(root / "cfg" / "F10Info.ini");
        const Bytes news = Text("[Group1]\r\ns1=127.0.0.1\r\ns2=http://127.0.0.2/x\r\n[Group2]\r\ns1=10.0.0.7\r\n");
        // Three texts in a fixed order; the first two carry a length and the last runs to the end.
        Seed("server_hosts", "installed", Cat({Counted(server), Counted(news), Counted(f10)}));
    }
    // The report's background picture under an equity curve of a week.
    {
        Bytes curve;
        const char* const days[] = {"20170608", "20170609", "20170612", "20170613", "20170614"};
        const double equity[] = {1000000, 1012000.5, 998000, 1030000, 1029999.99};
        for (int i = 0; i < 5; ++i) {
            // A point of the curve is 16 bytes: eight date digits without a NUL, then the equity
            // as a double. Five points take 80 bytes.
            curve.insert(curve.end(), days[i], days[i] + 8);
            curve.insert(curve.end(), reinterpret_cast<const uint8_t*>(&equity[i]), reinterpret_cast<const uint8_t*>(&equity[i]) + 8);
        }
        const Bytes sample = ReadHost(root / "bin" / "images" / "Sample.bmp");
        // A picture over 60000 bytes is replaced by an empty one, because Counted can only express
        // 65535. At the limit the seed is 2 + 60000 + 80 bytes, which the cut leaves whole.
        Seed("equity_chart", "sample", Cat({Counted(sample.size() <= 60000 ? sample : Bytes()), curve}), 65536);
        Seed("equity_chart", "no-picture", Cat({U16(0), curve}));
    }
    copy("trader_stand_in", "bin/RoroTrader.ini");
}

// Seeds written from the entries' own record layouts.
void Round3WriterSeeds() {
    // Broker seats: plain seats, a seat of four items, one naming files outside ..\cfg\.
    Seed("trader_seats", "seats", std::string("[SeatList]\r\nb1=B,乙席位,RoroTrader.dll,ca.ini,ka.ini\r\n"
                                              "a2=A,甲席位,RoroTrader.dll,ka.ini,ca.ini\r\nc3=C,four,items,only\r\n"
                                              "[User]\r\nSelectSeat=A\r\n"));
    Seed("trader_seats", "missing-files", std::string("[SeatList]\r\nx=X,席位,RoroTrader.dll,none.ini,ka.ini,extra\r\n"));
    // SYSMSG.TMP and RTMSG.TMP.
    {
        Bytes system;
        for (uint32_t i = 1; i <= 2; ++i) {
            ServerMessage m{};
            m.number = i;
            std::snprintf(m.path, sizeof m.path, "news/%u.htm", i);
            system = Cat({system, Raw(m)});
        }
        const Bytes url = Text("127.0.0.1:8080\r\n");
        // Overwrites 16 bytes of the first message from offset 4, line end included, so the block
        // must already hold that message.
        std::memcpy(system.data() + 4, url.data(), url.size());  // [News] URL from the first line
        ServerMessage rt{};
        rt.number = 9;
        std::memset(rt.path, 'p', sizeof rt.path);  // a path without its NUL
        // The first block carries its length, so the reader can tell where it ends and the two
        // equal messages after it begin.
        Seed("sysmsg_files", "messages", Cat({Counted(system), Raw(rt), Raw(rt)}));
    }
    // The order-line styles of every kind.
    Seed("line_styles", "every-style",
         std::string("[BuyCommisionLine]\r\nStyle=Dash\r\nWidth=3\r\nColor=ff0000\r\n[SellCommisionLine]\r\nStyle=DashDotDot\r\n"
                     "Width=1\r\n[BuyPositionLine]\r\nStyle=Dot\r\nWidth=5\r\n[SellPositionLine]\r\nStyle=DashDot\r\nColor=zz\r\n"));
    // The server manager's list: two groups, one private cloud, a server without a port.
    Seed("svrmgr_file", "groups", std::string("[Options]\r\nMACAddr=00-11-22-33-44-55\r\n[Groups]\r\nCount=2\r\n"
                                             "[Group1]\r\nName=电信\r\nISP=电信\r\nKind=1\r\nServers=s1, s2,s1\r\n"
                                             "[Group2]\r\nName=私有云\r\nKind=2\r\nServers=s3,s4\r\n[Server s1]\r\nName=主站\r\n"
                                             "Address=127.0.0.1\r\nPort=13792\r\nSpeed=12\r\n[Server s2]\r\nName=备站\r\nAddress=quote.example\r\n"
                                             "[Server s3]\r\nAddress=bad host\r\nPort=99999\r\n[Server s4]\r\nAddress=10.0.0.4\r\nLoad=7\r\n"));
    // F10Info.ini with a broken map entry and many servers.
    {
        std::string f10 = "[MktMap]\r\n1000=1\r\nx=2\r\n2000=0\r\n70000=3\r\n[Server]\r\n";
        for (int i = 0; i < 20; ++i) f10 += "Address" + std::to_string(i) + "=10.0.0." + std::to_string(i) + "\r\nNetwork" + std::to_string(i) + "=" + std::to_string(1 + i % 2) + "\r\n";
        f10 += "[F10]\r\nLicense=" + std::string(80, 'L') + "\r\n";
        Seed("f10_info", "many-servers", f10);
    }
    // Column schemes: a scheme of every kind of entry, widths out of range.
    Seed("column_schemes", "schemes", std::string("[TableDef1]\r\nCount=4\r\nFixedCol=9\r\nId=0,9,6,200\r\nColWidth=8,0,999999999,-3\r\nName=我的\r\n"
                                                 "[TableDef2]\r\nCount=0\r\n[TableDef16]\r\nCount=300\r\nId=1,2,3\r\n"));
    // JPEG files of the image writer: colour and grey.
    {
        // 9 x 7 is not a multiple of JPEG's 8 x 8 blocks, so the edge blocks are only partly
        // filled by the picture.
        auto s = plat::gdi::CreateSurface(9, 7, 32, false);
        // The factors keep each channel within a byte, so none spills into its neighbour: the
        // largest values are 8 * 28 = 224, 6 * 36 = 216 and 14 * 14 = 196.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) s->put(x, y, static_cast<uint32_t>(x * 28 << 16 | y * 36 << 8 | (x + y) * 14));
        const std::string path = zqfuzz::TreeRoot() + "seed.jpg";
        if (plat::gdi::SaveSurface(*s, path, plat::gdi::ImageFormat::Jpeg)) Seed("jpeg", "colour", ReadHost(path));
        // Multiplying by 0x010101 puts the same value in all three channels. It reaches at most 8
        // * 20 + 6 = 166, so there is no carry between them.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) s->put(x, y, static_cast<uint32_t>(0x010101u * uint32_t(x * 20 + y)));
        if (plat::gdi::SaveSurface(*s, path, plat::gdi::ImageFormat::Jpeg)) Seed("jpeg", "grey", ReadHost(path));
        // Both pictures went through this one scratch file in the tree; each was read back before
        // the next save, so it can go now.
        fs::remove(path);
    }
    // The web-news servers: a list naming loopback, answered with a valid list naming it.
    {
        const std::string list = "[Group1]\r\ns1=127.0.0.1\r\ns2=127.0.0.2\r\n[Group2]\r\ns1=127.0.0.3\r\n";
        const std::string body = "[Group1]\r\ns1=127.0.0.1\r\n[Group2]\r\ns1=127.0.0.3\r\n";
        // Content-Length is taken from the body itself, so the answer stays valid when the list is
        // edited.
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        Seed("webnews_download", "answered", Cat({Counted(Text(list)), Bytes{1}, Text(answer)}));
        Seed("webnews_download", "refused", Cat({Counted(Text(list)), Bytes{2}, Text("HTTP/1.0 404 Not Found\r\n\r\n")}));
    }
    // Weight records (bonus, rights at a price, a dividend, a transfer, shares only) and day
    // bars before, between and after them.
    {
        Bytes events;
        // Two events fall on 3 March, so a reader meets a repeated date, one with a dividend and a
        // transfer and one with only a total.
        const struct {
            int m, d;
            uint32_t bonus, rights, price, dividend, transfer, total;
        } ev[] = {{1, 10, 10000, 0, 0, 50, 0, 0}, {2, 20, 0, 20000, 800, 0, 0, 0}, {3, 3, 0, 0, 0, 100, 5000, 0},
                  {3, 3, 0, 0, 0, 0, 0, 120000}, {6, 1, 3000, 1000, 650, 20, 2000, 0}};
        for (const auto& e : ev) {
            // A record is nine 32-bit values, 36 bytes: the date, the six table columns, half the
            // total and a zero. The fourth event gives 120000 and 60000. The order must stay the
            // one the file layout uses.
            uint32_t r[9] = {PACKED_DATETIME::Make(2017, e.m, e.d).Value(), e.bonus, e.rights, e.price, e.dividend, e.transfer,
                             e.total, e.total / 2, 0};
            events.insert(events.end(), reinterpret_cast<const uint8_t*>(r), reinterpret_cast<const uint8_t*>(r) + 36);
        }
        Bytes bars{30};
        for (int i = 0; i < 30; ++i) {
            // The month is always odd and the day stays within 1-28, so every date exists. Bar 0
            // is 2016-11-01, bar 1 is 2017-01-02, bar 3 is 2017-03-04 and bar 13 is 2018-01-14,
            // which places bars on both sides of the 2017 events.
            const uint32_t date = PACKED_DATETIME::Make(2016 + (i + 11) / 12, 1 + (i + 11) % 12 / 2 * 2 % 12, 1 + i % 28).Value();
            const int32_t p[4] = {1000 + i * 7, 1100 + i * 7, 900 + i * 7, 1050 + i * 7};
            bars.insert(bars.end(), reinterpret_cast<const uint8_t*>(&date), reinterpret_cast<const uint8_t*>(&date) + 4);
            bars.insert(bars.end(), reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + 16);
        }
        Seed("weight_files", "events", Cat({bars, events}));
        // No bars at all, and after the five whole events 20 more bytes, too few for another
        // 36-byte record.
        Seed("weight_files", "no-bars", Cat({Bytes{0}, events, Bytes(20, 1)}));
        Seed("senders_files", "weight", Cat({Bytes{1 | 4, 0}, events}));
        Seed("senders_files", "weight-stale", Cat({Bytes{1 | 4 | 8, 0}, events}));
    }
    // The password change's local line, whole and cut.
    Seed("local_line", "line", Cat({Bytes{7}, Text("KX|0|ok\n")}));
    // The text has no line end, unlike the one above.
    Seed("local_line", "no-end", Cat({Bytes{63}, Text(std::string(200, 'x'))}));
    // A sort result of the board's four contracts (market id, contract index, values).
    {
        Bytes records;
        const uint16_t ids[2] = {2000, 1000};
        for (uint16_t m = 0; m < 2; ++m)
            for (uint16_t c = 0; c < 2; ++c) {
                // The first value follows the contract index, 3000 or 3010, and the second is
                // always 2990. With two 2-byte ids and three 4-byte values a record is 16 bytes,
                // four of them 64. The seeds below share these records and differ only in their
                // first byte.
                const int32_t a = 3000 + 10 * c, b = 2990;
                records = Cat({records, Raw(ids[m]), Raw(c), Raw(a), Raw(b), Raw(a)});
            }
        Seed("sorted_import", "price", Cat({Bytes{4}, records}));
        Seed("sorted_import", "change", Cat({Bytes{10}, records}));
        Seed("sorted_import", "amount", Cat({Bytes{8}, records}));
    }
    // The query page: a statement and a money history through the dispatcher, a failure text.
    Seed("query_reply_files", "replies",
         Cat({Bytes{0}, Counted(Text("交易结算单\r\n客户号:00001234\r\n")), Bytes{1}, Counted(Text("出入金明细\n")), Bytes{5},
              Counted(Text("错误")), Bytes{4}, Counted(Bytes(300, 'a'))}));
    // The trader library's stand-in: a login answered, the session, replies of every form, the end.
    {
        using namespace zqwire;
        // Builds the answer to a call: the result, a one-byte count of texts and the texts. corr
        // is the number of the call being answered, 1 and 2 in the stream below, while the frames
        // that answer no call carry 0.
        auto result = [](uint32_t corr, int32_t r, std::vector<std::string> outs) {
            Out o;
            o.i32(r).u8(static_cast<uint8_t>(outs.size()));
            for (auto& s : outs) o.text(s);
            return frame(RESULT, corr, o.b);
        };
        // rest is appended as it is, without a length, so its layout has to suit the form given.
        auto reply = [](uint16_t kind, uint16_t status, uint8_t form, const std::string& rest) {
            Out o;
            o.u16(kind).u16(status).u8(form);
            o.b += rest;
            return frame(REPLY, 0, o.b);
        };
        Out session;
        session.text("00001234").text("模拟客户").text("20170614").text("token").text("SHFE,DCE,CZCE").i32(0);
        Out value;
        value.i64(1);
        // The order is that of a session: the answer to call 1, the session data, replies of
        // different forms, the answer to call 2 and the closing frame.
        std::string stream = result(1, 0, {}) + frame(SESSION, 0, session.b) + reply(2, 0, F_VALUE, value.b) +
                             reply(3, 0, F_TEXT, "正在登录") + reply(9, 0, F_LOGIN, std::string(32, '1') + "通知") +
                             reply(11, 0, F_RECORD, std::string(120, '\0')) + reply(4, 0, F_FILE, "结算单") +
                             reply(10, 0, F_FUNDS_FILE, std::string(136, '\0') + "资金") + reply(14, 0, F_INT, "\x05\0\0\0") +
                             reply(30, 0, F_BROKER_NOTE, "broker note") + reply(7, 1, F_TEXT, "0000000012345撤单失败") +
                             result(2, 0, {"a", "b"}) + frame(BYE, 0, "");
        // The configuration text comes first with its length, and the frames fill the rest. The
        // two seeds below give a length of 0, so their frames start right after it.
        Seed("trader_stand_in", "session", Cat({Counted(Text("[System]\r\nName=模拟\r\nShortName=SIM\r\n[Servers]\r\nCount=2\r\nName0=主\r\nName1=备\r\n[Test]\r\nShortCancelRefusals=1\r\n")),
                                                  Text(stream)}));
        Seed("trader_stand_in", "refused", Cat({U16(0), Text(result(1, 3, {"", "密码错误"}))}));
        Seed("trader_stand_in", "long-frame", Cat({U16(0), Bytes{0xFF, 0xFF, 0xFF, 0x7F, 3, 0}}));
    }
    // Data replies of every code the program registers, over the entry's markets: a trend of the
    // futures contract (two parts), second ticks, ticks, day bars, weights, a history trend, the
    // extended names, a sort result, server messages and both bond files in two parts.
    {
        const Bytes sq = Raw(uint16_t{2000}), sh = Raw(uint16_t{1000});
        Bytes stream;
        // 10: id, code 23, kind, then the 24-byte head on the first part, 44-byte records.
        {
            // Only the first part has the 24-byte head: 2 + 23 + 1 + 24 = 50 bytes and two records
            // make 138. The second repeats the id, code and kind, 26 bytes, and adds one record
            // for 70. The price sits at offset 0 and the volume, a double, at offset 8.
            Bytes head = Cat({sq, Code("CU1501", 23), Bytes{1}, Bytes(24, 0)});
            Bytes rec(44, 0);
            const int32_t price = 30000;
            std::memcpy(rec.data(), &price, 4);
            const double vol = 5;
            std::memcpy(rec.data() + 8, &vol, 8);
            stream = Cat({stream, Frame(10, 0, 2, Cat({head, rec, rec})), Frame(10, 1, 2, Cat({sq, Code("CU1501", 23), Bytes{1}, rec}))});
        }
        // One 21-byte tick serves both replies below, but their heads differ: code 11 has a
        // 25-byte code field, while code 20 has 27 bytes and a 4-byte number before the ticks.
        Bytes tick(21, 0);
        tick[0] = 1;
        stream = Cat({stream, Frame(11, 0, 1, Cat({sq, Code("CU1501", 25), tick, tick}))});
        stream = Cat({stream, Frame(20, 0, 1, Cat({sq, Code("CU1501", 27), Raw(uint32_t{3}), tick, tick}))});
        {
            Bytes bar(kWireBarSize, 0);
            PackedTime48 t(PACKED_DATETIME::Make(2017, 6, 13).Value());
            std::memcpy(bar.data(), t.bytes, 6);
            // 28 bytes stand before the bars: the leading byte, the id, a 21-byte code and a
            // 4-byte number. The bars start with a 6-byte time, not the 4-byte date of the bar
            // files above.
            Bytes head = Cat({Bytes{8}, sq, Code("CU1501", 21), Raw(uint32_t{500})});
            stream = Cat({stream, Frame(12, 0, 1, Cat({head, bar, bar}))});
        }
        {
            // Same 36-byte layout as the weight events above, with the date at 0 and the bonus at
            // 4. Here the id is followed by four zero bytes before the code.
            Bytes w(36, 0);
            const uint32_t d = PACKED_DATETIME::Make(2017, 6, 1).Value(), bonus = 10000;
            std::memcpy(w.data(), &d, 4);
            std::memcpy(w.data() + 4, &bonus, 4);
            stream = Cat({stream, Frame(18, 0, 1, Cat({sh, Bytes(4, 0), Code("600000", 21), w}))});
        }
        {
            Bytes head = Cat({sq, Code("CU1501", 21), Raw(PACKED_DATETIME::Make(2017, 6, 13).Value()), Bytes{1}, Bytes(20, 0)});
            // Records here are 36 bytes with the volume at offset 12, unlike the 44-byte trend
            // records, which have it at 8.
            Bytes rec(36, 0);
            const int32_t price = 30010;
            std::memcpy(rec.data(), &price, 4);
            const double v = 3;
            std::memcpy(rec.data() + 12, &v, 8);
            stream = Cat({stream, Frame(31, 0, 1, Cat({head, rec, rec}))});
        }
        {
            Bytes names = Cat({sq, Bytes(4, 0), Code("CU1501", 21), Code("沪铜1501", 21)});
            stream = Cat({stream, Frame(34, 0, 1, names)});
        }
        {
            Bytes sortHead(7, 0);
            // After the leading byte, a record is 12 bytes: market id, contract index and two
            // 4-byte values.
            Bytes recs = Cat({sq, Raw(uint16_t{0}), Raw(int32_t{3000}), Raw(int32_t{2990})});
            stream = Cat({stream, Frame(101, 0, 1, Cat({Bytes{1}, recs}))});
        }
        {
            ServerMessage m{};
            m.number = 3;
            std::snprintf(m.path, sizeof m.path, "%s", "msg/3.htm");
            stream = Cat({stream, Frame(120, 0, 1, Cat({Raw(uint16_t{1}), Bytes(6, 0), Raw(uint32_t{1}), Raw(m)}))});
        }
        {
            // The same market and code go into both records, so the info and the values belong to
            // one bond.
            Bytes info(117, 0), value(59, 0);
            std::memcpy(info.data(), sh.data(), 2);
            std::memcpy(info.data() + 2, "019547", 6);
            std::memcpy(value.data(), sh.data(), 2);
            std::memcpy(value.data() + 2, "019547", 6);
            stream = Cat({stream, Frame(121, 0, 2, Cat({Bytes(28, 0), info})), Frame(121, 1, 2, Cat({Bytes(28, 0), info, info}))});
            // Both parts of this reply repeat the 24-byte head, and the market id stands at offset
            // 1. The info reply likewise repeats its 28 bytes in each part.
            Bytes valueHead(24, 0);
            std::memcpy(valueHead.data() + 1, sh.data(), 2);
            stream = Cat({stream, Frame(123, 0, 2, Cat({valueHead, value})), Frame(123, 1, 2, Cat({valueHead, value}))});
        }
        // The frames lie back to back with no separator, so the body length in each head is the
        // only mark of where the next one starts. The larger cut keeps the default limit from
        // splitting a frame.
        Seed("info_frames", "data-replies", stream, 32768);
    }
}

void WriterSeeds() {
    // Images and icons from the image writer.
    auto s = plat::gdi::CreateSurface(5, 3, 32, false);
    // Channel values peak at 200, 160 and 180, so each stays within its byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) s->put(x, y, static_cast<uint32_t>(x * 50 << 16 | y * 80 << 8 | (x + y) * 30));
    for (int bpp : {1, 4, 8, 24, 32}) Seed("image", "bmp" + std::to_string(bpp), plat::gdi::EncodeBmp(*s, bpp));
    // SaveSurface writes to a path, so the PNG takes a detour through a temporary file, whereas
    // EncodeBmp returns its bytes directly. The bytes are kept for the icon below.
    const fs::path png = fs::temp_directory_path() / "zq_fuzz_seed.png";
    plat::gdi::SaveSurface(*s, png.string(), plat::gdi::ImageFormat::Png);
    const Bytes pngBytes = ReadHost(png);
    fs::remove(png);
    Seed("image", "png", pngBytes);
    // An icon of the 24-bit DIB (height doubled for the mask), and one of the PNG.
    auto icon = [](const Bytes& image, uint8_t bpp) {
        // The 6-byte icon directory (type 1, one image) and the start of its 16-byte entry: width
        // 5, height 3, one plane and the depth. The size follows and then the offset 22, which is
        // 6 + 16, the place where the image begins. The size 5 x 3 is fixed here and must match
        // the surface.
        Bytes ico = {0, 0, 1, 0, 1, 0, 5, 3, 0, 0, 1, 0, bpp, 0};
        zqfix::put_u32(ico, static_cast<uint32_t>(image.size()));
        zqfix::put_u32(ico, 22);
        return Cat({ico, image});
    };
    Bytes dib = plat::gdi::EncodeBmp(*s, 24);
    // An icon stores its bitmap without the 14-byte file header. After the erase offset 8 is the
    // height field, and it is set to 6, the 3 colour rows plus the 3 mask rows.
    dib.erase(dib.begin(), dib.begin() + 14);
    zqfix::set_u32(dib.data() + 8, 6);
    // A mask row of 5 pixels at one bit each is padded to 4 bytes, so three rows take 12. Zero
    // bits leave every pixel opaque.
    dib.insert(dib.end(), 3 * 4, 0x00);  // the AND mask rows
    Seed("icon", "dib24", Cat({Bytes{0}, icon(dib, 24)}));
    Seed("icon", "png", Cat({Bytes{16}, icon(pngBytes, 32)}));

    // Account service replies to a password change.
    Seed("account_reply", "success", std::string("KX|0|ok\n"));
    Seed("account_reply", "failure", std::string("KX| -1 | wrong password |x\n"));
    Seed("account_reply", "one-field", std::string("KX\n"));

    // Saved-password texts from the writer.
    Seed("saved_text", "demo", EncryptSavedText("demo"));
    Seed("saved_text", "full", EncryptSavedText("0123456789abcdef0123456789abcdef"));
    Seed("saved_text", "first-block", EncryptSavedText("short").substr(0, 32));

    // WMC15 bodies from the simulator's encoder.
    Bytes plain;
    // The pattern is 20 characters long, so 600 bytes repeat it 30 times and give the encoder many
    // matches.
    for (int i = 0; i < 600; ++i) plain.push_back(static_cast<uint8_t>("CU1707 cu1708 SR709 "[i % 20]));
    Seed("wmc15", "text", zqfix::wmc15::encode(plain));
    Bytes ramp;
    // The low byte of (i * 7) ^ (i >> 3); for i = 8 that is 56 ^ 1 = 57. The shifting term keeps
    // the sequence from being a plain repeat every 256 bytes.
    for (int i = 0; i < 3000; ++i) ramp.push_back(static_cast<uint8_t>(i * 7 ^ i >> 3));
    zqfix::wmc15::Options small;
    small.limit = 300;
    Seed("wmc15", "reset", zqfix::wmc15::encode(ramp, small));

    // A news index from its own writer.
    {
        zqfuzz::Prepare();
        TNewsIndex index;
        index.SetPath("..\\data\\info\\seed.ntl");
        for (int i = 0; i < 4; ++i) {
            NEWSINDEXITEM item{};
            // Gives the four items different flags: 0, 3, 4 and 1.
            item.typeFlag = (i % 3) * 2 + (i & 1);
            std::snprintf(item.key, sizeof item.key, "key%d", i);
            index.Add(item);
        }
        index.Save();
        index.changed = 0;
        Seed("news_index", "four", ReadHost(zqfuzz::TreeRoot() + "data/info/seed.ntl"));
    }

    // Text in the GBK code page from the fixture writers' converter, and raw UTF-8.
    const std::string chinese = "上海期货 沪铜 CU1707，深圳证券：A股「指数」";
    Seed("gbk", "gbk", zqfix::utf8_to_gbk(chinese));
    Seed("gbk", "utf8", chinese);

    // The page list: a 16-bit length, the index (it also stands as LP3.DAT), then a page file
    // from the page writer: the default layout, and a page of two panes split left and right.
    {
        zqfuzz::InstallMarkets();
        // Four bytes, the first of them 1, and three path slots of 260 bytes make 784, so the
        // length in front is 10 03. The first path comes back as the third slot, a duplicate. Each
        // slot starts zeroed, so the copied path keeps its NUL.
        Bytes index(4, 0);
        index[0] = 1;
        for (const char* path : {"..\\user\\zqpage0.ppg", "..\\cfg\\zqpage1.ppg", "..\\user\\zqpage0.ppg"}) {
            Bytes slot(260, 0);
            std::memcpy(slot.data(), path, std::strlen(path));
            index.insert(index.end(), slot.begin(), slot.end());
        }
        const Bytes length{static_cast<uint8_t>(index.size() & 0xFF), static_cast<uint8_t>(index.size() >> 8)};
        const char title[64] = "seed";
        PageModel page;
        page.LoadPageFile("..\\user\\none.ppg");
        const std::string one = page.BuildPageBytes(title);
        Seed("page_list", "default-page", Cat({length, index, Bytes(one.begin(), one.end())}), 16384);
        // Taken before the tree is rebuilt. Moving a unique_ptr hands over ownership but leaves
        // the node where it is, so the pointer can still be read for the copy below.
        PaneNode* leaf = page.Top();
        // Puts a new node between the root and its old child and gives that child a sibling.
        // Parent pointers are plain and must be set by hand at each step. The root's first child
        // is empty from the move until top is stored there, so the page must not be built in
        // between.
        auto top = std::make_unique<PaneNode>();
        top->parent = &page.root;
        top->splitKind = 1;
        top->share = 1.0f;
        std::unique_ptr<PaneNode> left = std::move(page.root.first);
        left->parent = top.get();
        left->splitKind = 1;
        left->share = 0.5f;
        auto right = std::make_unique<PaneNode>();
        right->parent = top.get();
        right->leaf = true;
        right->splitKind = 2;
        right->share = 0.5f;
        right->attr = leaf->attr;
        // A copy, because each node owns its pane data through its own unique_ptr. The two shares
        // of 0.5 add up to the 1.0 of the node above.
        right->paneData = std::make_unique<MVCDATA_17>(*leaf->paneData);
        top->first = std::move(left);
        top->second = std::move(right);
        page.root.first = std::move(top);
        const std::string two = page.BuildPageBytes(title);
        // A length of 0 means no index, so the page bytes start at byte 2.
        Seed("page_list", "two-panes", Cat({Bytes{0, 0}, Bytes(two.begin(), two.end())}), 32768);
        zqfuzz::RemoveMarkets();
    }

    // Small hand-made inputs where the project has no writer.
    Seed("dos_path", "cfg", "..\\cfg\\Setting.ini");
    Seed("dos_path", "drive", "C:\\Windows\\..\\DATA\\sq\\tick\\cu1707.tk1");
    Seed("dos_path", "unc", "\\\\server\\share\\..\\..\\x");
    // One tree with the node kinds Branch, Leaf, Splitter, BlockRef and Hidden, and rules by
    // market, by group and by code wildcard.
    Seed("usermarket_xml", "tree",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><FileInfo><MenuName>M</MenuName><Code>UM</Code></FileInfo>"
         "<Nodes><Node Category=\"Branch\"><MenuName>B</MenuName><Nodes><Node Category=\"Leaf\"><MenuName>L</MenuName>"
         "<Block Identity=\"IDX\" Title=\"3\" Type=\"Mix\"><Name>N</Name></Block><Alias><Name>IF</Name></Alias><Rules>"
         "<Rule Category=\"Market\" MarketID=\"1000\"/><Rule Category=\"MarketAndGroup\" MarketID=\"2000\" GroupCode=\"CU\"/>"
         "<Rule Category=\"MarketAndCode\" MarketID=\"2000\"><Code Category=\"Wildcards\">cu*</Code></Rule></Rules></Node>"
         "<Node Category=\"Splitter\"/><Node Category=\"BlockRef\"><Block Identity=\"B\"><Name>R</Name></Block></Node>"
         "<Node Category=\"Hidden\"><Block Identity=\"H\" Type=\"Group\"/></Node></Nodes></Node></Nodes></Root>\n");
    // The first record has a session from 21:00 to 02:30, which crosses midnight, and one rule
    // that also carries a regex. The second has neither a date nor a session.
    Seed("hisinfos_xml", "records",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><FileInfo><Code>HI</Code></FileInfo>"
         "<HisInfo ExpireDate=\"2014-12-26\"><TradeFields><TradeField Start=\"09:00\" End=\"10:15\"/>"
         "<TradeField Start=\"21:00\" End=\"02:30\"/></TradeFields><Rules><Rule Category=\"MarketAndGroup\" MarketID=\"3\" "
         "GroupCode=\"IF\"/><Rule Category=\"Market\" MarketID=\"5\"><Code Category=\"Regex\">IF\\d+</Code></Rule></Rules>"
         "</HisInfo><HisInfo><TradeFields/></HisInfo></Root>\n");
    Seed("code_map", "sections",
         zqfix::utf8_to_gbk("[CodeMapping]\r\n2000,cu1707=CU1707\r\n[MarketCodeMapRule]\r\n2000=0,1,3\r\n[Option]\r\n"
                            "ContractMapByZQCode=2000,1000\r\n[LXIDX]\r\n1=1000,600000\r\n[FastOverlap]\r\ncu=2000,CU1501\r\n"
                            "[Parameter]\r\nShowShortStockName=1\r\n[SH]\r\n600000=浦发银行\r\n"));
    // A sound SNTP reply (version 3, server, stratum 2; the originate time echoed), and one
    // that answers another request.
    Bytes ntp(48, 0);
    // 0x1C is 00 011 100 in bits: no leap warning, version 3, mode 4 for a server.
    ntp[0] = 0x1C;
    ntp[1] = 2;
    // Fills the originate (24-31), receive (32-39) and transmit (40-47) times with the same bytes,
    // E0 to E7. The line after changes the last transmit byte to 10, so that time differs from the
    // other two. Both seeds hold these 48 bytes and differ only in the byte in front.
    for (int i = 0; i < 8; ++i) ntp[24 + i] = ntp[32 + i] = ntp[40 + i] = static_cast<uint8_t>(0xE0 + i);
    ntp[47] = 0x10;
    Seed("sntp_reply", "sound", Cat({Bytes{1}, ntp}));
    Seed("sntp_reply", "stale", Cat({Bytes{0}, ntp}));
    // WAV images: 16-bit mono PCM and 32-bit float stereo.
    auto wav = [](uint16_t format, uint16_t channels, uint16_t bits, const Bytes& samples) {
        Bytes b = Text("RIFF");
        // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes, so 36 plus the
        // samples remain.
        zqfix::put_u32(b, static_cast<uint32_t>(36 + samples.size()));
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        zqfix::put_u32(b, 16);
        zqfix::put_u16(b, format);
        zqfix::put_u16(b, channels);
        zqfix::put_u32(b, 8000);
        // Bytes per second, then bytes per sample frame: 16000 and 2 for 16-bit mono, 64000 and 8
        // for 32-bit stereo. Both follow from the arguments, so the header always agrees with
        // itself.
        zqfix::put_u32(b, 8000u * channels * bits / 8);
        zqfix::put_u16(b, static_cast<uint16_t>(channels * bits / 8));
        zqfix::put_u16(b, bits);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        zqfix::put_u32(b, static_cast<uint32_t>(samples.size()));
        return Cat({b, samples});
    };
    Seed("wav", "pcm16", wav(1, 1, 16, Bytes(64, 0x11)));
    Seed("wav", "float", wav(3, 2, 32, Bytes(64, 0)));

    // The mouse panel's ladder: the tick, a contract's name and quote records, prices to find.
    auto ladder = [](double tick, uint32_t scale, int32_t up, int32_t down, int32_t last,
                     std::initializer_list<double> prices) {
        IDS ids{};
        std::strcpy(ids.code, "rb2505");
        ids.priceScale = scale;
        ids.unitsPerHand = 10;
        REALDATA real{};
        real.limitUp = up;
        real.limitDown = down;
        real.lastPrice = last;
        // Five levels on each side, two apart. For a last price of 3050 the bids run from 3049
        // down to 3041 and the asks from 3051 up to 3059; for 0 the bids are negative.
        for (int i = 0; i < 5; ++i) {
            real.bid[i] = {last - i * 2 - 1, static_cast<uint32_t>(10 + i)};
            real.ask[i] = {last + i * 2 + 1, static_cast<uint32_t>(20 + i)};
        }
        // The layout is the tick, the two records as they lie in memory, and then as many 8-byte
        // prices as follow. A change to either struct changes the seeds.
        Bytes b(sizeof tick + sizeof ids + sizeof real);
        std::memcpy(b.data(), &tick, sizeof tick);
        std::memcpy(b.data() + sizeof tick, &ids, sizeof ids);
        std::memcpy(b.data() + sizeof tick + sizeof ids, &real, sizeof real);
        for (double p : prices) {
            const auto* q = reinterpret_cast<const uint8_t*>(&p);
            b.insert(b.end(), q, q + sizeof p);
        }
        return b;
    };
    // The prices are one between two ticks, one above the upper limit, one below the lower limit
    // and the last price itself.
    Seed("ladder_quote", "limits", ladder(1, 1, 3100, 2900, 3050, {2950.5, 3101, 2899, 3050}));
    Seed("ladder_quote", "no-limits", ladder(1, 1, 0, 0, 0, {0, 1}));
    // With a scale of 10000 the last price is 4500, and 4500.00005 lies half a tick above it.
    // 1e300 is far beyond what a 32-bit price can hold.
    Seed("ladder_quote", "fine-tick", ladder(0.0001, 10000, 90000000, 1, 45000000, {4500.00005, 1e300}));
    // The upper limit, 29000, is below the lower one, 31000.
    Seed("ladder_quote", "reversed", ladder(2, 10, 29000, 31000, 30000, {3000, -1}));

    // The chart marks: records of the stores, and the companion's datagrams.
    auto put = [](Bytes& b, const void* p, size_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    };
    {
        // The last two bytes match the two positions and three orders written below; change them
        // together.
        Bytes b{0, 4, 0xFF, 0xFF, 2, 3};
        for (char dir : {'2', '3'}) {
            InvestorPosition_Lite p{};
            std::strcpy(p.InstrumentID, "rb505");
            p.PosiDirection = dir;
            p.HedgeFlag = '1';
            p.Part = 2;
            p.Volume = 3;
            p.OpenPrice = 3500.5;
            // Copies only the fields that stand before Stops, so that member and anything after it
            // stay out of the seed. The position's handle follows each copy directly.
            put(b, &p, offsetof(InvestorPosition_Lite, Stops));
            const TradeHandle h{1, 2, 7};
            put(b, &h, sizeof h);
        }
        // One contract in two spellings, with different case and year digits. Order 1 has the
        // opposite direction and order 2 another status.
        const char* codes[3] = {"rb2505", "RB505", "rb2505"};
        for (int i = 0; i < 3; ++i) {
            CZorqOrderField o{};
            std::strcpy(o.ExchangeID, "SHFE");
            std::strcpy(o.InstrumentID, codes[i]);
            std::snprintf(o.OrderRef, sizeof o.OrderRef, "%d", 11 + i);
            o.Direction = i % 2 ? '1' : '0';
            o.Offset = '0';
            o.OrderStatus = i == 2 ? '0' : '3';
            o.SubmitStatus = '3';
            // Just under the positions' 3500.5, so an exact comparison of the two prices fails.
            o.LimitPrice = 3500.4999999;
            o.Volume = 2;
            put(b, &o, sizeof o);
        }
        Seed("chart_marks", "stores", b);
    }
    {
        Bytes b{1, 4, 8, 0};
        auto datagram = [&](const char* tag, Bytes body) {
            // The 4-byte tag is part of the datagram, so the 16-bit length in front counts the tag
            // and the body together.
            Bytes d(tag, tag + 4);
            d.insert(d.end(), body.begin(), body.end());
            const uint16_t n = static_cast<uint16_t>(d.size());
            put(b, &n, sizeof n);
            b.insert(b.end(), d.begin(), d.end());
        };
        LocalPositionRecord pos{};
        pos.total = 1;
        std::strcpy(pos.code, "rb2505");
        pos.side = '0';
        pos.volume = 2;
        pos.averagePrice = 3500500;
        Bytes body(sizeof pos);
        std::memcpy(body.data(), &pos, sizeof pos);
        datagram("POS|", body);
        LocalOrderRecord odr{};
        odr.total = 1;
        std::strcpy(odr.code, "RB505");
        odr.reference = 77;
        odr.direction = '1';
        odr.volume1 = 1;
        odr.price = 3501000;
        odr.senderIndex = 5;
        // The body is used again at the new record's size. That is fine because datagram takes it
        // by value and has already appended the first one.
        body.assign(sizeof odr, 0);
        std::memcpy(body.data(), &odr, sizeof odr);
        datagram("ODR|", body);
        Seed("chart_marks", "link", b);
    }
}

// A login and the download exchanges against the simulator.
void SimulatorSeeds() {
    plat::test::WinsockScope winsock;
    CreateSocketWindow();
    zqsim::Config cfg;
    zqsim::Simulator sim(cfg);
    sim.start();
    // The configuration is a shared instance. It is released before the folder is set and the tree
    // installed; GetInstance is called again only after install has written the files.
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqfix::InstallOptions io;
    // Needs the started simulator, whose ports go into the installed configuration so that the
    // files match this run.
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    io.series = true;
    zqfix::install(sim.world(), zqfuzz::TreeRoot(), io);
    ConfigureMgr::GetInstance()->MakeFolders();
    ConfigureMgr::GetInstance()->ClearCache();
    // Both functions read the installed tree, so they must run after install. They come before the
    // login, so their seeds are written even if it fails.
    FileSeeds(zqfuzz::TreeRoot());
    InstallTreeSeeds(zqfuzz::TreeRoot());

    // Sits between the client and the simulator's info port. It is declared before the client, so
    // on leaving the function the client is destroyed first and the relay's thread is joined after
    // it.
    zqfuzz::TapRelay tap(sim.ports().info);
    TNormalClnt client;
    LoginSession session{};
    // Create reports success with 1, the other two with 0. The chain stops at the first failure,
    // and the seeds that need a login are then left out.
    if (client.Create() != 1 || client.ConnectServer("127.0.0.1", tap.port()) != 0 || client.Login(session) != 0) {
        std::fprintf(stderr, "zq_fuzz_seeds: no login at the simulator: %s\n", client.errorText());
        return;
    }
    // The relay stores bytes before passing them on, so after a successful Login the whole answer
    // is here.
    const Bytes login = tap.fromTarget();
    if (login.size() >= kInfoHeadSize) {
        InfoHead head;
        std::memcpy(&head, login.data(), kInfoHeadSize);
        // The recording may hold more than the first reply or less than its stated length; the
        // smaller size keeps the copy in bounds.
        const size_t n = std::min<size_t>(head.bodyLength, login.size() - kInfoHeadSize);
        Bytes body(login.begin() + kInfoHeadSize, login.begin() + static_cast<long>(kInfoHeadSize + n));
        // login_reply gets the unpacked body, while info_frames and login_paths get the stream
        // exactly as recorded. If unpacking returns a negative number, the body stays packed.
        if (head.flags & kInfoPackedFlag) {
            InfoFramer framer;
            const int d = framer.Unpack(body.data(), static_cast<int>(body.size()));
            if (d >= 0) body.assign(framer.decoded(), framer.decoded() + d);
        }
        Seed("login_reply", "accepted", Cat({Bytes{head.code}, body}));
        Seed("info_frames", "login", login);
        Bytes beat = {'&', 1, 1, 0, 0, 0, 0, 0, 0, 0};
        // Heads written by hand, 10 bytes each as tag, code, part count, part index, length,
        // sequence and flags. The length 148 must equal the size of the text below.
        Bytes notice = {'&', 52, 1, 0, 148, 0, 0, 0, 0, 0};
        Bytes text(148, 0);
        text[0] = 7;
        std::memcpy(text.data() + 20, "kicked", 6);
        Seed("info_frames", "heartbeat-notice", Cat({beat, notice, text, login}));
        // The first byte picks the way to the server. What a proxy would answer comes next, and
        // the recorded login follows as if it had passed through the tunnel.
        Seed("login_paths", "direct", Cat({Bytes{0}, login}));
        Seed("login_paths", "relay", Cat({Bytes{1}, Text("HTTP/1.0 200 OK\r\n\r\n"), login}));
        Seed("login_paths", "socks5", Cat({Bytes{2, 5, 0, 5, 0, 0, 1, 127, 0, 0, 1, 0x35, 0xE0}, login}));
        // Here the proxy picks method 2, user name and password, and 1 0 accepts them before the
        // same connect reply.
        Seed("login_paths", "socks5-auth", Cat({Bytes{2 | 8, 5, 2, 1, 0, 5, 0, 0, 1, 127, 0, 0, 1, 0x35, 0xE0}, login}));
        // SOCKS4 answers in 8 bytes: a zero, 0x5A for granted, then the port before the address.
        Seed("login_paths", "socks4", Cat({Bytes{3, 0, 0x5A, 0x35, 0xE0, 127, 0, 0, 1}, login}));
        Seed("login_paths", "http", Cat({Bytes{4}, Text("HTTP/1.1 200 Connection established\r\n\r\n"), login}));
    }

    // The download sequence, then the market tables of the entry's own markets.
    Bytes infoTables;
    {
        ClientSyncLink inner(client);
        RecordingLink link(inner);
        SyncSystemData(link, nullptr);
        Seed("sync", "sequence", link.bytes, 32768);
        // Taken while the recording still exists; it is joined to the contract tables in the next
        // block. Only the first six parts of code 60 are kept.
        infoTables = FramesOfCodes(link.bytes, {60}, 6);
    }
    {
        zqfuzz::InstallMarkets();
        ClientSyncLink inner(client);
        RecordingLink link(inner);
        // The recording keeps the order of these calls: heads, both name tables, finance, bonds.
        // The first three kinds go by table index, but the bond values take the market id 1000.
        // The markets must stay installed until they are done.
        DownloadNameTableHeads(link, true);
        DownloadNameTable(link, 0);
        DownloadNameTable(link, 1);
        DownloadFinance(link, 1);
        DownloadBondValues(link, 1000);
        Seed("market_tables", "tables", link.bytes, 32768);
        // The contract tables and the market information as replies of the running link.
        Seed("info_frames", "tables-and-market-information", Cat({FramesOfCodes(link.bytes, {51}, 6), infoTables}), 32768);
        zqfuzz::RemoveMarkets();
    }
    sim.stop();
    DestroySocketWindow();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zq_fuzz_seeds OUT (the corpus folder, fuzz/corpus)\n");
        return 2;
    }
    // Made absolute at once, so the seeds do not depend on the working directory from here on.
    g_out = fs::absolute(argv[1]);
    zqfuzz::Prepare();
    // Must come before SimulatorSeeds, the first step that opens connections.
    plat::test::netLoopbackOnly();
    // Later steps win when two write the same entry and name, so the order of these three calls
    // decides which seed remains.
    SimulatorSeeds();
    WriterSeeds();
    Round3WriterSeeds();
    std::printf("%d seeds written under %s\n", g_written, g_out.string().c_str());
    return 0;
}
