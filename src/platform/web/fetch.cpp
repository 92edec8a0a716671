// The web view's fetcher over libcurl, with redirects followed here (each hop checked and
// counted) and every socket's address asked of the net policy before it connects.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "kernel/dospath.h"
#include "plat/net_policy.h"
#include "plat/platform_ini.h"
#include "plat/web_fetch.h"

namespace plat::web {

namespace {

// Fetches a page or one of its resources, from a local file or over HTTP, and returns body,
// status, charset and error text in one result. Fetch sends file addresses to FetchFile and runs
// each HTTP hop as a separate curl transfer, whose callbacks fill a Transfer. A redirect's target
// goes through ResolveUrl and back to the top of the loop, so the scheme, form and host checks run
// again on the new address. The CA file path is shared between calls under a mutex and read on
// each hop, so a change applies from the next hop on.
std::mutex g_caMu;
std::string g_caFile;

// Changes only ASCII A to Z, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The prefix p must already be lower case, since only s is folded. An s shorter than p gives
// false.
bool StartsNoCase(const std::string& s, const char* p) { return Lower(s.substr(0, std::strlen(p))) == p; }

struct Parsed {
    std::string scheme, host, path;  // path from the first '/' after the authority
    int port = 0;
};

bool ParseUrl(const std::string& url, Parsed* out) {
    size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    out->scheme = Lower(url.substr(0, colon));
    size_t a = colon + 3;
    size_t slash = url.find_first_of("/?#", a);
    std::string auth = url.substr(a, slash == std::string::npos ? std::string::npos : slash - a);
    out->path = slash == std::string::npos ? "/" : url.substr(slash);
    // The last '@' ends the user info, and this runs before the port search so that the colon in
    // "u:p@" is not taken for a port.
    if (auto at = auth.rfind('@'); at != std::string::npos) auth = auth.substr(at + 1);
    size_t pc = auth.rfind(':');
    out->port = out->scheme == "https" ? 443 : 80;
    if (pc != std::string::npos && auth.find(']') == std::string::npos) {
        out->port = std::atoi(auth.c_str() + pc + 1);
        auth.resize(pc);
    }
    out->host = Lower(auth);
    return !out->host.empty() || out->scheme == "file";
}

// Asks no DNS: a name counts as loopback only if it is "localhost" or the override table maps it
// to a loopback address.
bool IsLoopbackHost(const std::string& host) {
    in_addr a{};
    if (host == "localhost") return true;
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) return net::IsLoopbackAddress(a.s_addr);
    uint32_t over = 0;
    return net::LookupHostOverride(host.c_str(), &over) && net::IsLoopbackAddress(over);
}

// What one hop's callbacks collect. The flags record why a callback stopped the transfer, because
// curl itself reports only a write error.
struct Transfer {
    std::string body, contentType, location, error;
    bool tooBig = false, headerTooLong = false;
};

size_t OnBody(char* p, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // Tested before appending, so the body never grows past kMaxBody. Returning fewer bytes than
    // were handed over makes curl abort the transfer.
    if (t->body.size() + len > kMaxBody) {
        t->tooBig = true;
        return 0;
    }
    t->body.append(p, len);
    return len;
}

size_t OnHeader(char* p, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    if (len > kMaxHeaderLine) {
        t->headerTooLong = true;
        return 0;
    }
    // curl's header data has no terminating NUL, so the length must be given.
    std::string line(p, len);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (StartsNoCase(line, "http/")) {
        // A new response (after a 100 Continue or through a proxy): its headers start over.
        t->contentType.clear();
        t->location.clear();
    }
    // Takes the value from the original line, not a lowered copy, because the case of a redirect's
    // path can matter. A value of blanks only becomes empty.
    auto value = [&](const char* name) {
        size_t k = std::strlen(name);
        std::string v = line.substr(k);
        size_t s = v.find_first_not_of(" \t");
        return s == std::string::npos ? std::string() : v.substr(s);
    };
    if (StartsNoCase(line, "content-type:")) t->contentType = value("content-type:");
    if (StartsNoCase(line, "location:")) t->location = value("location:");
    return len;
}

// The open-socket callback: the net policy decides before anything connects.
curl_socket_t OnOpenSocket(void*, curlsocktype, curl_sockaddr* addr) {
    // IPv4 only. CURL_SOCKET_BAD makes curl fail the connection.
    if (addr->family != AF_INET) return CURL_SOCKET_BAD;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr->addr);
    // Sees the address after name resolution, so a permitted name that resolves to a refused
    // address is stopped here.
    if (!net::CheckOutbound(in->sin_addr.s_addr)) return CURL_SOCKET_BAD;
    return ::socket(addr->family, addr->socktype, addr->protocol);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The DOS path of a file URL or DOS path: %XX decoded (%20 and friends), slashes as
// backslashes. False when a decoded byte is a control character (a NUL would cut the path).
bool FilePathOf(const std::string& url, std::string* out) {
    std::string path = url;
    if (StartsNoCase(path, "file:///")) path = path.substr(8);
    else if (StartsNoCase(path, "file://")) path = path.substr(7);
    out->clear();
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        // A '%' without two hex digits after it stays as it is, so "100%.htm" keeps its name.
        // Decoding happens once: "%2541" becomes "%41", not "A".
        if (c == '%' && i + 2 < path.size() && HexDigit(path[i + 1]) >= 0 && HexDigit(path[i + 2]) >= 0) {
            c = static_cast<char>(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2]));
            i += 2;
        }
        // The unsigned cast keeps bytes from 0x80 up, negative where char is signed, from counting
        // as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        *out += c == '/' ? '\\' : c;
    }
    return true;
}

FetchResult FetchFile(const std::string& url) {
    FetchResult r;
    r.url = url;
    std::string dec;
    if (!FilePathOf(url, &dec)) {
        r.error = "无效的文件地址";
        return r;
    }
    std::string host = ResolveDosPath(dec.c_str(), Resolve::Existing);
    std::ifstream in(host, std::ios::binary);
    if (host.empty() || !in) {
        r.error = "找不到文件 " + dec;
        return r;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which would turn into a huge size without the clamp to 0.
    auto size = static_cast<size_t>(std::max<std::streamoff>(0, in.tellg()));
    if (size > kMaxBody) {
        r.error = "文件过大";
        return r;
    }
    in.seekg(0);
    r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reports the HTTP success code, so callers can treat files and web pages alike.
    r.status = 200;
    r.ok = true;
    r.charset = DetectCharset("", r.body);
    return r;
}

}  // namespace

// An empty path leaves curl on its default certificates.
void SetCaFile(const std::string& pemPath) {
    std::lock_guard<std::mutex> lock(g_caMu);
    g_caFile = pemPath;
}

// The Content-Type header wins, then the first meta tag naming a charset, then GBK. The GB names
// all become "GBK" and both UTF-8 spellings "UTF-8"; other names come back in lower case.
std::string DetectCharset(const std::string& contentType, const std::string& body) {
    auto find = [](const std::string& s) -> std::string {
        std::string l = Lower(s);
        size_t k = l.find("charset=");
        if (k == std::string::npos) return "";
        // Steps over the 8 characters of "charset=", then over quotes and blanks, so
        // charset="utf-8" yields utf-8.
        k += 8;
        while (k < l.size() && (l[k] == '"' || l[k] == '\'' || l[k] == ' ')) ++k;
        size_t e = k;
        while (e < l.size() && (std::isalnum(static_cast<unsigned char>(l[e])) || l[e] == '-' || l[e] == '_')) ++e;
        return e > k ? l.substr(k, e - k) : "";
    };
    std::string cs = find(contentType);
    if (cs.empty()) {
        // A meta line in the head: <meta charset=...> or http-equiv content.
        std::string head = Lower(body.substr(0, 4096));
        for (size_t m = head.find("<meta"); m != std::string::npos; m = head.find("<meta", m + 5)) {
            size_t end = head.find('>', m);
            std::string tag = head.substr(m, end == std::string::npos ? std::string::npos : end - m);
            std::string c = find(tag.find("charset=") != std::string::npos ? tag : "");
            if (!c.empty()) {
                cs = c;
                break;
            }
        }
    }
    if (cs.empty() || cs == "gb2312" || cs == "gbk" || cs == "gb18030" || cs == "cp936") return "GBK";
    if (cs == "utf-8" || cs == "utf8") return "UTF-8";
    return cs;
}

std::string ResolveUrl(const std::string& base, const std::string& refIn) {
    std::string ref = refIn;
    std::replace(ref.begin(), ref.end(), '\\', '/');
    // Must come before the scheme test's fallthrough to the join: a drive letter has only one
    // character before its colon, and that test wants at least two.
    if (ref.size() >= 2 && std::isalpha(static_cast<unsigned char>(ref[0])) && ref[1] == ':') return "file:///" + ref;
    // Absolute: a scheme (a letter, then letters, digits, '+', '-' or '.') and ':'. A "://"
    // further on is part of a relative reference ("go?to=http://x").
    size_t s = 0;
    while (s < ref.size() && (std::isalnum(static_cast<unsigned char>(ref[s])) || ref[s] == '+' || ref[s] == '-' || ref[s] == '.')) ++s;
    if (s > 1 && s < ref.size() && ref[s] == ':' && std::isalpha(static_cast<unsigned char>(ref[0]))) return ref;
    std::string b = base;
    std::replace(b.begin(), b.end(), '\\', '/');
    if (b.size() >= 2 && std::isalpha(static_cast<unsigned char>(b[0])) && b[1] == ':') b = "file:///" + b;
    size_t schemeEnd = b.find("://");
    if (schemeEnd == std::string::npos) return ref;
    size_t pathStart = b.find('/', schemeEnd + 3);
    if (StartsNoCase(b, "file:///")) pathStart = 7;
    std::string root = pathStart == std::string::npos ? b : b.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : b.substr(pathStart);
    // Cut before the folder is looked for, or a slash inside the base's query would count as a
    // path separator.
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    // "//host/x" takes only the base's scheme and colon. It has to be caught before the
    // single-slash case below, which would keep the base's host.
    if (ref.rfind("//", 0) == 0) return b.substr(0, schemeEnd + 1) + ref;
    std::string joined;
    if (!ref.empty() && ref[0] == '/') {
        joined = ref;
    } else if (!ref.empty() && (ref[0] == '?' || ref[0] == '#')) {
        return root + path + ref;
    } else {
        joined = path.substr(0, path.rfind('/') + 1) + ref;
    }
    std::string tail;
    // The query and fragment are set aside so that dots and slashes in them are not resolved as
    // path segments.
    if (auto q = joined.find_first_of("?#"); q != std::string::npos) {
        tail = joined.substr(q);
        joined.resize(q);
    }
    // Dot segments.
    std::vector<std::string> parts;
    size_t i = 1;
    // The "<=" gives a path ending in '/' one more round: "/a/" has size 3 and at i = 3 adds an
    // empty segment, which keeps the final slash.
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        std::string seg = joined.substr(i, j == std::string::npos ? std::string::npos : j - i);
        bool last = j == std::string::npos;
        // A ".." at the root is dropped. One at the end leaves an empty segment, so "/a/b/.."
        // becomes "/a/".
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
            if (last) parts.push_back("");
        } else if (seg == ".") {
            if (last) parts.push_back("");
        } else {
            parts.push_back(seg);
        }
        if (last) break;
        i = j + 1;
    }
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) out += "/" + parts[k];
    if (out.empty()) out = "/";
    return root + out + tail;
}

// A page from a file may load http(s) addresses and files from its own folder or below; other
// pages may load http(s) only. Expects resourceUrl to be absolute already.
bool ResourceAllowed(const std::string& pageUrl, const std::string& resourceUrl) {
    std::string page = ResolveUrl(pageUrl, "");
    if (StartsNoCase(page, "file:")) {
        if (!StartsNoCase(resourceUrl, "file:")) return StartsNoCase(resourceUrl, "http://") || StartsNoCase(resourceUrl, "https://");
        // Both as the file reader sees them (%XX decoded, backslashes as separators), then
        // "." and ".." resolved: "%2e%2e/" and "..%5c" are ".." too.
        std::string pagePath, resPath;
        if (!FilePathOf(page, &pagePath) || !FilePathOf(resourceUrl, &resPath)) return false;
        page = Lower(ResolveUrl(pagePath, ""));
        // Keeps the final slash, so a folder "c:/ab/" does not match the prefix "c:/a/".
        std::string folder = page.substr(0, page.rfind('/') + 1);
        // With an empty reference this yields the resource's folder, not its full path, so two
        // folders are compared.
        std::string res = Lower(ResolveUrl(resPath, ""));
        return res.rfind(folder, 0) == 0 && res.find("/../") == std::string::npos;
    }
    return StartsNoCase(resourceUrl, "http://") || StartsNoCase(resourceUrl, "https://");
}

FetchResult Fetch(const FetchRequest& req) {
    static std::once_flag init;
    // curl's global setup must run once before any handle is made, even when several threads fetch
    // at the same time.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FetchResult r;
    std::string url = req.url;
    std::replace(url.begin(), url.end(), '\\', '/');
    if (url.size() >= 2 && std::isalpha(static_cast<unsigned char>(url[0])) && url[1] == ':') url = "file:///" + url;
    if (StartsNoCase(url, "file:")) return FetchFile(url);
    // Stays true for the whole chain, even after a redirect turns the method into GET, so a later
    // hop to plain http on another host is still refused.
    const bool post = req.method == "POST";
    std::string method = req.method;
    for (int hop = 0;; ++hop) {
        r.url = url;
        Parsed p;
        if (!ParseUrl(url, &p) || (p.scheme != "http" && p.scheme != "https")) {
            r.error = "不支持的地址 " + url;
            return r;
        }
        // Credentials go only over https, or to a loopback host over http.
        if (post && p.scheme == "http" && !IsLoopbackHost(p.host)) {
            r.error = "没有发送：表单只经 https 提交（" + url + "）";
            return r;
        }
        in_addr numeric{};
        uint32_t over = 0;
        bool isNumeric = inet_pton(AF_INET, p.host.c_str(), &numeric) == 1;
        bool hasOverride = !isNumeric && net::LookupHostOverride(p.host.c_str(), &over);
        // Only a name that needs a real lookup is refused here, before curl asks DNS. Numeric and
        // overridden hosts go on to the socket check.
        if (!isNumeric && !hasOverride && !net::Policy().allowResolve()) {
            r.refused = true;
            r.error = "不允许访问的主机 " + p.host;
            return r;
        }
        CURL* c = curl_easy_init();
        if (!c) {
            r.error = "无法开始下载";
            return r;
        }
        Transfer t;
        curl_slist* headers = nullptr;
        for (const auto& h : req.headers) {
            // curl adds its own line ends, so trailing ones are removed, and a line left empty is
            // skipped.
            std::string line = h;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (!line.empty()) headers = curl_slist_append(headers, line.c_str());
        }
        // An empty "Expect:" stops curl from announcing larger POST bodies and waiting for a 100
        // Continue.
        headers = curl_slist_append(headers, "Expect:");
        curl_slist* resolve = nullptr;
        if (hasOverride) {
            char ip[INET_ADDRSTRLEN];
            in_addr a{};
            a.s_addr = over;
            inet_ntop(AF_INET, &a, ip, sizeof ip);
            // The entry has the form host:port:address and applies to that port only, hence the
            // port from ParseUrl.
            resolve = curl_slist_append(resolve, (p.host + ":" + std::to_string(p.port) + ":" + ip).c_str());
            curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
        }
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
        // Counts for each hop, not for the whole redirect chain.
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        // Stops early when the server declares too large a size; OnBody covers responses that
        // declare none.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        {
            // curl copies string options, so the lock need not last through the transfer.
            std::lock_guard<std::mutex> lock(g_caMu);
            if (!g_caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, g_caFile.c_str());
        }
        if (PlatformIniInt("Proxy", "Enable", 0) != 0) {
            std::string server = PlatformIniString("Proxy", "Server", "");
            if (!server.empty()) curl_easy_setopt(c, CURLOPT_PROXY, ("http://" + server).c_str());
        } else {
            // An empty string, unlike leaving the option unset, also makes curl ignore proxy
            // environment variables.
            curl_easy_setopt(c, CURLOPT_PROXY, "");
        }
        if (method == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            // curl keeps only the pointer, so req.body must outlive the transfer. The explicit
            // size lets the body contain NUL bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        }
        char errbuf[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        // Compared after the transfer to tell a refusal by the policy from an ordinary connection
        // failure.
        const uint64_t refusedBefore = net::RefusedCount();
        CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // The status is read before this, as the handle is gone afterwards. The lists are freed
        // last because curl does not copy them.
        curl_easy_cleanup(c);
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
        r.status = static_cast<int>(status);
        // The size flags are tested before the general rc check, which would otherwise report an
        // abort by our own callbacks as a plain write error.
        if (t.tooBig || rc == CURLE_FILESIZE_EXCEEDED) {
            r.error = "网页过大（超过 16 MB），已停止下载";
            return r;
        }
        if (t.headerTooLong) {
            r.error = "服务器的应答头过长，已停止下载";
            return r;
        }
        if (rc != CURLE_OK && net::RefusedCount() != refusedBefore) {
            r.refused = true;
            r.error = "不允许访问的主机 " + p.host;
            return r;
        }
        if (rc != CURLE_OK) {
            r.error = std::string("无法打开网页：") + (errbuf[0] ? errbuf : curl_easy_strerror(rc));
            return r;
        }
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && !t.location.empty()) {
            // With a limit of 5, say, hops 0 to 4 may redirect and a redirect at hop 5 ends the
            // fetch.
            if (hop + 1 > kMaxRedirects) {
                r.error = "重定向次数过多";
                r.redirects = hop;
                return r;
            }
            url = ResolveUrl(url, t.location);
            // 307 and 308 keep the method, so a POST is sent again with its body.
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) method = "GET";
            r.redirects = hop + 1;
            continue;
        }
        // Means that a response arrived, not that it was a success: a 404 ends here too, as does a
        // redirect without a Location, so callers must look at status.
        r.ok = true;
        r.contentType = t.contentType;
        r.body = std::move(t.body);
        r.charset = DetectCharset(r.contentType, r.body);
        return r;
    }
}

}  // namespace plat::web
