// zq_fuzz_seeds OUT: writes the seed corpora, OUT/<entry>/<name>, from the project's own
// writers: the fixture writers' installation (configuration, market information, data files,
// option.xml), the image, saved-text, news-index and WMC15 writers, and a login and the
// download exchanges against the in-process simulator, recorded as the entries read them.
// Seeds are cut to a few kilobytes: the corpus is checked in.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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
#include "public/savedtext.h"
#include "trade/traderrecords.h"
#include "views/pagefile.h"
#include "views/reportdrop.h"
#include "win/fileapi.h"
#include "zqfix/bytes.h"
#include "zqfix/files.h"
#include "zqfix/wmc15.h"
#include "zqfix/world.h"
#include "zqsim/simulator.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path g_out;
int g_written = 0;

constexpr size_t kCut = 4096;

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
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReadHost(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first file under root whose name ends with suffix (sorted walk).
fs::path FirstEnding(const fs::path& root, const std::string& suffix) {
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) all.push_back(e.path());
    std::sort(all.begin(), all.end());
    for (const fs::path& p : all) {
        const std::string n = p.filename().string();
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) return p;
    }
    return {};
}

// Records each reply part in the scripted link's form: [code][part count][length][body].
class RecordingLink : public SyncLink {
public:
    explicit RecordingLink(SyncLink& inner) : inner_(inner) {}
    bool Send(InfoRequest& r) override { return inner_.Send(r); }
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
        b.insert(b.begin(), static_cast<uint8_t>(0x20 | k.pick));
        Seed("data_files", std::string("series") + k.suffix, b, 2048);
        // The trend view's chosen date over the same history trend: the night market, chart
        // size 460 x 240.
        if (k.pick == 3) {
            Bytes t = ReadHost(p);
            t.insert(t.begin(), {0, 100, 100});
            Seed("trend_history", "night_day.ot4", t, 2048);
        }
    }
    // Market information: the stamp, a count of 2 and the first two records.
    Bytes mk = ReadHost(root / "cfg" / "mkinfo.cfg");
    if (mk.size() >= 10 + 2 * 1743) {
        mk.resize(10 + 2 * 1743);
        mk[8] = 2;
        mk[9] = 0;
        Seed("mkinfo_cfg", "two-markets", mk, mk.size());
    }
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
    for (const auto& e : fs::recursive_directory_iterator(root / "data"))
        if (e.is_regular_file() && e.path().filename() == "option.xml" && e.path() != option && options < 4)
            Seed("options_xml", "option-" + e.path().parent_path().filename().string() + ".xml", ReadHost(e.path()), 16384),
                ++options;
    const fs::path his = root / "cfg" / "HisInfos.xml";
    if (fs::exists(his)) Seed("hisinfos_xml", "world.xml", ReadHost(his), 16384);
}

void WriterSeeds() {
    // Hand-over files as a board's drop writes them: known contracts, an unknown code, the
    // longest text a chart takes.
    const std::pair<const char*, const char*> handOvers[] = {
        {"futures", "SQ,CU1501"}, {"stock", "SH,600000"}, {"unknown", "SQ,NOSUCH"},
        {"long", "SQ,CU1501 and more text up to the longest a chart takes......................."}};
    for (const auto& [name, text] : handOvers) {
        unsigned n = 0;
        if (!WriteHandOverFile(text, &n, kHandOverMaxBytes)) continue;
        STKPTR ignored;
        const std::string path = HandOverPath(n);
        Bytes bytes;
        if (win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                             win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
            h != win::INVALID_HANDLE_VALUE) {
            uint8_t buffer[128];
            win::DWORD got = 0;
            if (win::ReadFile(h, buffer, sizeof buffer, &got, nullptr)) bytes.assign(buffer, buffer + got);
            win::CloseHandle(h);
        }
        ReadHandOverFile(n, ignored);  // deletes it
        if (!bytes.empty()) Seed("hand_over", name, bytes);
    }
    // Images and icons from the image writer.
    auto s = plat::gdi::CreateSurface(5, 3, 32, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) s->put(x, y, static_cast<uint32_t>(x * 50 << 16 | y * 80 << 8 | (x + y) * 30));
    for (int bpp : {1, 4, 8, 24, 32}) Seed("image", "bmp" + std::to_string(bpp), plat::gdi::EncodeBmp(*s, bpp));
    const fs::path png = fs::temp_directory_path() / "zq_fuzz_seed.png";
    plat::gdi::SaveSurface(*s, png.string(), plat::gdi::ImageFormat::Png);
    const Bytes pngBytes = ReadHost(png);
    fs::remove(png);
    Seed("image", "png", pngBytes);
    // An icon of the 24-bit DIB (height doubled for the mask), and one of the PNG.
    auto icon = [](const Bytes& image, uint8_t bpp) {
        Bytes ico = {0, 0, 1, 0, 1, 0, 5, 3, 0, 0, 1, 0, bpp, 0};
        zqfix::put_u32(ico, static_cast<uint32_t>(image.size()));
        zqfix::put_u32(ico, 22);
        return Cat({ico, image});
    };
    Bytes dib = plat::gdi::EncodeBmp(*s, 24);
    dib.erase(dib.begin(), dib.begin() + 14);
    zqfix::set_u32(dib.data() + 8, 6);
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
    for (int i = 0; i < 600; ++i) plain.push_back(static_cast<uint8_t>("CU1707 cu1708 SR709 "[i % 20]));
    Seed("wmc15", "text", zqfix::wmc15::encode(plain));
    Bytes ramp;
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
        PaneNode* leaf = page.Top();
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
        right->paneData = std::make_unique<MVCDATA_17>(*leaf->paneData);
        top->first = std::move(left);
        top->second = std::move(right);
        page.root.first = std::move(top);
        const std::string two = page.BuildPageBytes(title);
        Seed("page_list", "two-panes", Cat({Bytes{0, 0}, Bytes(two.begin(), two.end())}), 32768);
        zqfuzz::RemoveMarkets();
    }

    // Small hand-made inputs where the project has no writer.
    Seed("dos_path", "cfg", "..\\cfg\\Setting.ini");
    Seed("dos_path", "drive", "C:\\Windows\\..\\DATA\\sq\\tick\\cu1707.tk1");
    Seed("dos_path", "unc", "\\\\server\\share\\..\\..\\x");
    Seed("usermarket_xml", "tree",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><FileInfo><MenuName>M</MenuName><Code>UM</Code></FileInfo>"
         "<Nodes><Node Category=\"Branch\"><MenuName>B</MenuName><Nodes><Node Category=\"Leaf\"><MenuName>L</MenuName>"
         "<Block Identity=\"IDX\" Title=\"3\" Type=\"Mix\"><Name>N</Name></Block><Alias><Name>IF</Name></Alias><Rules>"
         "<Rule Category=\"Market\" MarketID=\"1000\"/><Rule Category=\"MarketAndGroup\" MarketID=\"2000\" GroupCode=\"CU\"/>"
         "<Rule Category=\"MarketAndCode\" MarketID=\"2000\"><Code Category=\"Wildcards\">cu*</Code></Rule></Rules></Node>"
         "<Node Category=\"Splitter\"/><Node Category=\"BlockRef\"><Block Identity=\"B\"><Name>R</Name></Block></Node>"
         "<Node Category=\"Hidden\"><Block Identity=\"H\" Type=\"Group\"/></Node></Nodes></Node></Nodes></Root>\n");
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
    ntp[0] = 0x1C;
    ntp[1] = 2;
    for (int i = 0; i < 8; ++i) ntp[24 + i] = ntp[32 + i] = ntp[40 + i] = static_cast<uint8_t>(0xE0 + i);
    ntp[47] = 0x10;
    Seed("sntp_reply", "sound", Cat({Bytes{1}, ntp}));
    Seed("sntp_reply", "stale", Cat({Bytes{0}, ntp}));
    // WAV images: 16-bit mono PCM and 32-bit float stereo.
    auto wav = [](uint16_t format, uint16_t channels, uint16_t bits, const Bytes& samples) {
        Bytes b = Text("RIFF");
        zqfix::put_u32(b, static_cast<uint32_t>(36 + samples.size()));
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        zqfix::put_u32(b, 16);
        zqfix::put_u16(b, format);
        zqfix::put_u16(b, channels);
        zqfix::put_u32(b, 8000);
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
        for (int i = 0; i < 5; ++i) {
            real.bid[i] = {last - i * 2 - 1, static_cast<uint32_t>(10 + i)};
            real.ask[i] = {last + i * 2 + 1, static_cast<uint32_t>(20 + i)};
        }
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
    Seed("ladder_quote", "limits", ladder(1, 1, 3100, 2900, 3050, {2950.5, 3101, 2899, 3050}));
    Seed("ladder_quote", "no-limits", ladder(1, 1, 0, 0, 0, {0, 1}));
    Seed("ladder_quote", "fine-tick", ladder(0.0001, 10000, 90000000, 1, 45000000, {4500.00005, 1e300}));
    Seed("ladder_quote", "reversed", ladder(2, 10, 29000, 31000, 30000, {3000, -1}));

    // The chart marks: records of the stores, and the companion's datagrams.
    auto put = [](Bytes& b, const void* p, size_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    };
    {
        Bytes b{0, 4, 0xFF, 0xFF, 2, 3};
        for (char dir : {'2', '3'}) {
            InvestorPosition_Lite p{};
            std::strcpy(p.InstrumentID, "rb505");
            p.PosiDirection = dir;
            p.HedgeFlag = '1';
            p.Part = 2;
            p.Volume = 3;
            p.OpenPrice = 3500.5;
            put(b, &p, offsetof(InvestorPosition_Lite, Stops));
            const TradeHandle h{1, 2, 7};
            put(b, &h, sizeof h);
        }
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
            o.LimitPrice = 3500.4999999;
            o.Volume = 2;
            put(b, &o, sizeof o);
        }
        Seed("chart_marks", "stores", b);
    }
    {
        Bytes b{1, 4, 8, 0};
        auto datagram = [&](const char* tag, Bytes body) {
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
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    io.series = true;
    zqfix::install(sim.world(), zqfuzz::TreeRoot(), io);
    ConfigureMgr::GetInstance()->MakeFolders();
    ConfigureMgr::GetInstance()->ClearCache();
    FileSeeds(zqfuzz::TreeRoot());

    zqfuzz::TapRelay tap(sim.ports().info);
    TNormalClnt client;
    LoginSession session{};
    if (client.Create() != 1 || client.ConnectServer("127.0.0.1", tap.port()) != 0 || client.Login(session) != 0) {
        std::fprintf(stderr, "zq_fuzz_seeds: no login at the simulator: %s\n", client.errorText());
        return;
    }
    const Bytes login = tap.fromTarget();
    if (login.size() >= kInfoHeadSize) {
        InfoHead head;
        std::memcpy(&head, login.data(), kInfoHeadSize);
        const size_t n = std::min<size_t>(head.bodyLength, login.size() - kInfoHeadSize);
        Bytes body(login.begin() + kInfoHeadSize, login.begin() + static_cast<long>(kInfoHeadSize + n));
        if (head.flags & kInfoPackedFlag) {
            InfoFramer framer;
            const int d = framer.Unpack(body.data(), static_cast<int>(body.size()));
            if (d >= 0) body.assign(framer.decoded(), framer.decoded() + d);
        }
        Seed("login_reply", "accepted", Cat({Bytes{head.code}, body}));
        Seed("info_frames", "login", login);
        Bytes beat = {'&', 1, 1, 0, 0, 0, 0, 0, 0, 0};
        Bytes notice = {'&', 52, 1, 0, 148, 0, 0, 0, 0, 0};
        Bytes text(148, 0);
        text[0] = 7;
        std::memcpy(text.data() + 20, "kicked", 6);
        Seed("info_frames", "heartbeat-notice", Cat({beat, notice, text, login}));
        Seed("login_paths", "direct", Cat({Bytes{0}, login}));
        Seed("login_paths", "relay", Cat({Bytes{1}, Text("HTTP/1.0 200 OK\r\n\r\n"), login}));
        Seed("login_paths", "socks5", Cat({Bytes{2, 5, 0, 5, 0, 0, 1, 127, 0, 0, 1, 0x35, 0xE0}, login}));
        Seed("login_paths", "socks5-auth", Cat({Bytes{2 | 8, 5, 2, 1, 0, 5, 0, 0, 1, 127, 0, 0, 1, 0x35, 0xE0}, login}));
        Seed("login_paths", "socks4", Cat({Bytes{3, 0, 0x5A, 0x35, 0xE0, 127, 0, 0, 1}, login}));
        Seed("login_paths", "http", Cat({Bytes{4}, Text("HTTP/1.1 200 Connection established\r\n\r\n"), login}));
    }

    // The download sequence, then the market tables of the entry's own markets.
    {
        ClientSyncLink inner(client);
        RecordingLink link(inner);
        SyncSystemData(link, nullptr);
        Seed("sync", "sequence", link.bytes, 32768);
    }
    {
        zqfuzz::InstallMarkets();
        ClientSyncLink inner(client);
        RecordingLink link(inner);
        DownloadNameTableHeads(link, true);
        DownloadNameTable(link, 0);
        DownloadNameTable(link, 1);
        DownloadFinance(link, 1);
        DownloadBondValues(link, 1000);
        Seed("market_tables", "tables", link.bytes, 32768);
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
    g_out = fs::absolute(argv[1]);
    zqfuzz::Prepare();
    plat::test::netLoopbackOnly();
    SimulatorSeeds();
    WriterSeeds();
    std::printf("%d seeds written under %s\n", g_written, g_out.string().c_str());
    return 0;
}
